// Quick order, ordering again and the credit warning through the client's
// windows against a real server: a pasted block of matched, ambiguous and
// unknown lines corrected and sent to the basket; a file import; an earlier
// order with a part no longer sold put back into the basket; the order
// confirmation past the credit limit.

#include "server/async.h"
#include "server/baglantikur.h"
#include "server/servermethods.h"
#include "ui/account/ayrinti_siparis.h"
#include "ui/account/orderhistorypage.h"
#include "ui/account/tekrarsiparis.h"
#include "ui/basket/hizlisiparis.h"
#include "ui/basket/onaysip.h"
#include "ui/common/excelyaz.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"
#include "widgets/sayaclitabwidget.h"

#include "demobackend.h"
#include "storage/stocklist.h"
#include "demologin.h"
#include "formlogin.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class TestHizliSiparis : public QObject {
  Q_OBJECT

  DemoBackend demo;
  QStringList messages;
  QStringList errors;
  int answer = mrOk;

  void exec(const QString &sql, const QVariantList &binds = {}) { backend::exec(demo.storage->db(), sql, binds); }
  QVariant scalar(const QString &sql, const QVariantList &binds = {})
  {
    return backend::scalar(demo.storage->db(), sql, binds);
  }
  QMap<int, double> basket(int carino)
  {
    QMap<int, double> lines;
    QSqlQuery q =
        backend::exec(demo.storage->db(), "SELECT stokno, quantity FROM basket_lines WHERE carino = ?", {carino});
    while (q.next())
      lines.insert(q.value(0).toInt(), q.value(1).toDouble());
    return lines;
  }
  static QString column(THizliSiparis &w, int row, const char *key)
  {
    return w.grid()->cellText(row, w.grid()->columnIndex(QString::fromLatin1(key)));
  }

private slots:
  void initTestCase()
  {
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QString error;
    QVERIFY2(demo.start(200, 3, &error), qPrintable(error));
    SetBaglantiKurPause([](int) {});
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r.text);
      return answer;
    });
    SetTopLevelErrorHandler([this](const QString &text) { errors.append(text); });
    exec("UPDATE stock_items SET code = 'QA-' || stokno, discontinued = 0");
    exec("UPDATE stock_items SET oem_no = 'OEM-SHARED' WHERE stokno IN (11, 12)");
    // Whoever writes the catalogue writes its keys.
    QSqlDatabase db = demo.storage->db();
    backend::inTransaction(db, [&] { backend::rebuildStockKeys(db); });
  }
  void init()
  {
    messages.clear();
    errors.clear();
    answer = mrOk;
    exec("DELETE FROM basket_lines");
  }
  void cleanup()
  {
    THizliSiparis::ExecHook = nullptr;
    THizliSiparis::DosyaSecHook = nullptr;
    THizliSiparis::AdaySecHook = nullptr;
    TTekrarSiparis::ExecHook = nullptr;
    TONAYSIP::ExecHook = nullptr;
  }
  void cleanupTestCase()
  {
    SetMesajGosterHook(nullptr);
    SetTopLevelErrorHandler(nullptr);
    SetBaglantiKurPause(nullptr);
    demo.stop();
  }

  // Pasted from a mail: one matched line, one OEM number two parts share, an
  // unknown code. The dealer picks a part, corrects the unknown code and a
  // quantity in place, and "Sepete Ekle" puts all three into the basket,
  // which the basket tab then shows.
  void pastedBlockReachesTheBasket()
  {
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    form.resize(1400, 900);
    const int carino = form.loginRecord().CARINO();
    bool ran = false;
    THizliSiparis::AdaySecHook = [](const QList<HizliAday> &adaylar) {
      return adaylar.at(1).stokno == 12 ? 1 : 0;
    };
    const auto drive = [&](THizliSiparis &w) {
      ran = true;
      w.pasteBox()->setPlainText("qa-5 3\nOEM-SHARED;2\nNO-SUCH-CODE\t1\n");
      w.ListeyeEkle();
      [&] { QTRY_VERIFY_WITH_TIMEOUT(!w.isMatching(), 20000); }();
      QCOMPARE(w.lines().size(), 3);
      QCOMPARE(column(w, 0, "SONUC"), QString("Bulundu"));
      QCOMPARE(column(w, 0, "STOKKODU"), QString("QA-5"));
      QCOMPARE(column(w, 1, "SONUC"), QString("2 parça: seçiniz"));
      QCOMPARE(column(w, 2, "SONUC"), QString("Bulunamadı"));
      QCOMPARE(w.summary(), QString("Satır: 3   Bulunan: 1   Seçilecek: 1   Bulunamayan: 1"));
      // The ambiguous line has the focus; opening it picks a part.
      QCOMPARE(w.grid()->focusedRow(), 1);
      emit w.grid()->rowDoubleClicked(1, "SONUC");
      QCOMPARE(column(w, 1, "STOKKODU"), QString("QA-12"));
      // Corrections in place: the code is matched again, the quantity checked.
      emit w.grid()->cellEdited(0, "MIKTAR", "0");
      emit w.grid()->cellEdited(2, "KOD", "QA-7");
      [&] { QTRY_VERIFY_WITH_TIMEOUT(w.lines().at(2).sonuc == EslesmeSonucu::Bulundu, 20000); }();
      [&] { QTRY_VERIFY_WITH_TIMEOUT(!w.isMatching(), 20000); }();
      QCOMPARE(messages, QStringList{"Lütfen 1 ile 10.000 arasında bir adet giriniz !"});
      QCOMPARE(column(w, 0, "SONUC"), QString("Miktar hatalı"));
      emit w.grid()->cellEdited(0, "MIKTAR", "1.000");
      QTest::qWait(0);
      QCOMPARE(w.lines().hazirlar().size(), 3);
      w.SepeteEkle();
    };
    THizliSiparis::ExecHook = [&](THizliSiparis &w) {
      drive(w);
      return 0;
    };
    QAction *menu = form.findChild<QAction *>("HizliSiparis1");
    QVERIFY(menu);
    QCOMPARE(menu->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    menu->trigger();
    QVERIFY(ran);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QCOMPARE(messages.last(), QString("3 satır sepete eklendi !"));
    QCOMPARE(basket(carino), (QMap<int, double>{{5, 1000}, {7, 1}, {12, 2}}));
    QCOMPARE(form.tabs()->currentWidget(), form.basket());
    QTRY_COMPARE_WITH_TIMEOUT(form.basket()->rows().RecordCount(), 3, 20000);
  }

  // With unmatched lines left, the dealer is asked; the matched lines go and
  // the others stay for correction. A server refusal keeps every line.
  void unmatchedLinesStay()
  {
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    const int carino = form.loginRecord().CARINO();
    const auto drive = [&](THizliSiparis &w) {
      w.pasteBox()->setPlainText("QA-20\nQA-21 2\nZZZ");
      w.ListeyeEkle();
      [&] { QTRY_VERIFY_WITH_TIMEOUT(!w.isMatching(), 20000); }();
      // A part taken off sale meanwhile: the server refuses, nothing is lost.
      exec("UPDATE stock_items SET discontinued = 1 WHERE stokno = 21");
      answer = mrYes;
      RunGuarded([&] { w.SepeteEkle(); });
      [&] { QCOMPARE(w.lines().size(), 3); }();
      [&] { QCOMPARE(errors.size(), 1); }();
      [&] { QVERIFY2(errors.first().contains("satıştan kalkmıştır"), qPrintable(errors.first())); }();
      exec("UPDATE stock_items SET discontinued = 0");
      messages.clear();
      w.SepeteEkle();
      [&] { QCOMPARE(w.lines().size(), 1); }();
      [&] { QCOMPARE(w.lines().at(0).girdi.kod, QString("ZZZ")); }();
    };
    THizliSiparis::ExecHook = [&](THizliSiparis &w) {
      drive(w);
      return 0;
    };
    HizliSiparisAc({&form, form.connection(), form.loginRecord(), [] {}});
    QCOMPARE(messages.first(),
             QString("1 satır eşleşmedi ya da hatalı; bu satırlar listede kalacak. Eşleşen 2 satır sepete eklensin mi ?"));
    QCOMPARE(basket(carino), (QMap<int, double>{{20, 1}, {21, 2}}));
  }

  // A pasted header is dropped and the window says so; a first line whose
  // code names a part stays, its quantity reported. The total under the
  // lines grows with them and stays readable whole.
  void headersAndTheTotal()
  {
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    const auto drive = [&](THizliSiparis &w) {
      w.show();
      w.pasteBox()->setPlainText("Kod;Miktar\nQA-5;9000\nQA-6;9000\nQA-7 9000");
      w.ListeyeEkle();
      [&] { QTRY_VERIFY_WITH_TIMEOUT(!w.isMatching(), 20000); }();
      [&] { QCOMPARE(w.lines().size(), 3); }();
      [&] { QVERIFY2(w.summary().endsWith("İlk satır başlık olarak alındı."), qPrintable(w.summary())); }();
      QFont bold = w.grid()->font();
      bold.setBold(true);
      const QString total = w.grid()->footerText("NETTUTAR");
      [&] { QVERIFY(total.size() >= 12); }(); // "1.234.567,89"
      [&] {
        QVERIFY2(w.grid()->columnWidth("NETTUTAR") >= QFontMetrics(bold).horizontalAdvance(total),
                 qPrintable(total));
      }();
      w.pasteBox()->setPlainText("QA-8;2 adet");
      w.ListeyeEkle();
      [&] { QTRY_VERIFY_WITH_TIMEOUT(!w.isMatching(), 20000); }();
      [&] { QCOMPARE(w.lines().size(), 4); }();
      [&] { QCOMPARE(column(w, 3, "SONUC"), QString("Miktar hatalı")); }();
      [&] { QVERIFY(!w.summary().contains("başlık")); }();
    };
    THizliSiparis::ExecHook = [&](THizliSiparis &w) {
      drive(w);
      return 0;
    };
    HizliSiparisAc({&form, form.connection(), form.loginRecord(), [] {}});
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
  }

  // A spreadsheet with a header row in its own order of columns.
  void fileImport()
  {
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    QTemporaryDir dir;
    const QString path = dir.filePath("siparis.xlsx");
    ExcelTablo tablo;
    tablo.kolonlar = {{"Açıklama", {}}, {"Adet", {}}, {"Parça Kodu", {}}};
    tablo.satirlar = {{"Disk", 4, "QA-30"}, {"Balata", 2, "QA-31"}};
    ExcelDosyasiYaz(path, tablo);
    THizliSiparis::DosyaSecHook = [path] { return path; };
    const auto drive = [&](THizliSiparis &w) {
      w.DosyadanAl();
      [&] { QTRY_VERIFY_WITH_TIMEOUT(!w.isMatching(), 20000); }();
      [&] { QCOMPARE(w.lines().hazirlar().size(), 2); }();
      [&] { QCOMPARE(column(w, 0, "MIKTAR"), QString("4")); }();
      // A file that is no spreadsheet: a message, the list unchanged.
      QFile bad(dir.filePath("bozuk.xls"));
      bad.open(QIODevice::WriteOnly);
      bad.write("not a workbook");
      bad.close();
      w.DosyadanAl(bad.fileName());
      [&] { QCOMPARE(w.lines().size(), 2); }();
      [&] { QCOMPARE(messages, QStringList{"bozuk.xls bir Excel 97-2003 (.xls) dosyası değil."}); }();
    };
    THizliSiparis::ExecHook = [&](THizliSiparis &w) {
      drive(w);
      return 0;
    };
    HizliSiparisAc({&form, form.connection(), form.loginRecord(), [] {}});
  }

  // An order of the history with a part no longer sold: the summary says so,
  // that line cannot be marked, the others go into the basket at today's
  // prices.
  void reorderSkipsDiscontinuedParts()
  {
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    form.resize(1400, 900);
    const int carino = form.loginRecord().CARINO();
    const int order = scalar("SELECT o.sirano FROM orders o WHERE o.carino = ? AND (SELECT COUNT(DISTINCT "
                             "l.stokno) FROM order_lines l WHERE l.order_id = o.sirano) >= 3 ORDER BY o.sirano "
                             "LIMIT 1",
                             {carino})
                          .toInt();
    QVERIFY(order > 0);
    QMap<int, double> ordered;
    QSqlQuery q = backend::exec(demo.storage->db(), "SELECT stokno, quantity FROM order_lines WHERE order_id = ?",
                                {order});
    while (q.next())
      ordered[q.value(0).toInt()] += q.value(1).toDouble();
    q.finish();
    const int gone = ordered.firstKey();
    exec("UPDATE stock_items SET discontinued = 1 WHERE stokno = ?", {gone});

    form.tabs()->setCurrentWidget(form.orderHistory());
    QTRY_VERIFY_WITH_TIMEOUT(!form.orderHistory()->isLoading(), 20000);
    ClientDataSet &orders = form.orderHistory()->rows();
    QVERIFY(orders.Locate("IDNO", order));
    form.orderHistory()->grid()->focusRow(orders.RecNo() - 1);
    const auto drive = [&](TTekrarSiparis &w) {
      [&] { QVERIFY2(w.summary().contains("1 parça satıştan kalktı"), qPrintable(w.summary())); }();
      const int row = [&] {
        for (int r = 0; r < w.rows().RecordCount(); ++r)
          if (w.rows().CellValue(r, w.rows().FieldByName("STOKNO")->Index()).toInt() == gone)
            return r;
        return -1;
      }();
      const int sec = w.rows().FieldByName("SEC")->Index();
      [&] { QCOMPARE(w.rows().CellValue(row, sec).toInt(), 0); }();
      w.SecimDegistir(row);
      [&] { QCOMPARE(w.rows().CellValue(row, sec).toInt(), 0); }();
      [&] { QCOMPARE(messages, QStringList{"Bu parça satıştan kalkmıştır !"}); }();
      if (w.SepeteEkle())
        w.accept();
    };
    TTekrarSiparis::ExecHook = [&](TTekrarSiparis &w) {
      drive(w);
      return w.result();
    };
    form.orderHistory()->TekrarSiparisClick();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    ordered.remove(gone);
    QCOMPARE(basket(carino), ordered);
    QCOMPARE(form.tabs()->currentWidget(), form.basket());
    exec("UPDATE stock_items SET discontinued = 0");
  }

  // The order detail window offers ordering again for the lines selected.
  void reorderSelectedLinesFromTheDetail()
  {
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    const int carino = form.loginRecord().CARINO();
    const int order = scalar("SELECT o.sirano FROM orders o WHERE o.carino = ? AND (SELECT COUNT(DISTINCT "
                             "l.stokno) FROM order_lines l WHERE l.order_id = o.sirano) >= 3 ORDER BY o.sirano "
                             "LIMIT 1",
                             {carino})
                          .toInt();
    int added = 0;
    QSet<int> marked;
    Tayrinti_siparis::ExecHook = [&](Tayrinti_siparis &w) {
      [&] { QVERIFY(w.tekrarSiparis->isVisible() || !w.tekrarSiparis->isHidden()); }();
      // Ctrl+click on the first and the third line.
      QTableView *view = w.cxGrid2->view();
      view->selectionModel()->clearSelection();
      view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      TTekrarSiparis::ExecHook = [&](TTekrarSiparis &t) {
        const int sec = t.rows().FieldByName("SEC")->Index();
        const int sirano = t.rows().FieldByName("SIRANO")->Index();
        for (int r = 0; r < t.rows().RecordCount(); ++r)
          if (t.rows().CellValue(r, sec).toInt() == 1)
            marked.insert(t.rows().CellValue(r, sirano).toInt());
        return int(QDialog::Rejected);
      };
      w.tekrarSiparis->click();
      return 0;
    };
    SiparisAyrintisiAc(&form, form.connection(), form.loginRecord(), order, [&] { ++added; });
    Tayrinti_siparis::ExecHook = nullptr;
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QCOMPARE(marked.size(), 2);
    QCOMPARE(added, 0);
    QVERIFY(basket(carino).isEmpty());
  }

  // Past the credit limit the confirmation shows the position, warns, and
  // sends only when asked again.
  void creditWarningBeforeSending()
  {
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    const int carino = form.loginRecord().CARINO();
    exec("INSERT INTO basket_lines (carino, stokno, quantity, vat_rate, unit_price, sec, created_at) "
         "VALUES (?, 40, 10, 20, 1000, 1, '2026-01-01T10:00:00')",
         {carino});
    const double balance =
        scalar("SELECT COALESCE(SUM(debit - credit), 0) FROM account_movements WHERE carino = ?", {carino}).toDouble();
    exec("UPDATE dealers SET credit_limit = ? WHERE carino = ?", {std::max(1000.0, balance + 100000), carino});
    QVERIFY(form.basket()->SepetiYenile());
    QString shown, warning;
    TONAYSIP::ExecHook = [&](TONAYSIP &d) {
      shown = d.krediLabel->isHidden() ? QString() : d.krediLabel->text();
      warning = d.limitUyari->isHidden() ? QString() : d.limitUyari->text();
      return int(QDialog::Rejected);
    };
    form.basket()->Button1Click();
    QVERIFY2(shown.contains("Limit    : "), qPrintable(shown));
    QVERIFY(warning.isEmpty()); // 12,000 fits under the limit

    exec("UPDATE dealers SET credit_limit = ? WHERE carino = ?", {std::max(1.0, balance + 1000), carino});
    bool asked = false;
    TONAYSIP::ExecHook = [&](TONAYSIP &d) {
      warning = d.limitUyari->isHidden() ? QString() : d.limitUyari->text();
      // The first delivery and cargo kind, the kind's first firm.
      d.teslimSecim->buttons().at(0)->click();
      d.kargoSecim->buttons().at(0)->click();
      d.kargocombo->setCurrentIndex(1);
      answer = mrNo;
      d.Button1Click();
      asked = messages.contains("Sipariş tutarı kredi limitinizi aşıyor. Yine de göndermek istiyor musunuz ?");
      return d.result();
    };
    form.basket()->Button1Click();
    QVERIFY(warning.startsWith("Bu sipariş ile kredi limitiniz "));
    QVERIFY(warning.endsWith(" TL aşılıyor !"));
    QVERIFY(asked);
    QCOMPARE(basket(carino).size(), 1); // not sent
  }
};

QTEST_MAIN(TestHizliSiparis)
#include "tst_hizlisiparis.moc"
