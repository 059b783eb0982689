// The account statement: running balance and letter, routing of a movement
// to its document window, invoice totals, the receipt download, and the tab
// and both windows against a real server.

#include "demobackend.h"
#include "demologin.h"
#include "formlogin.h"

#include "data/formats.h"
#include "platform/kabuk.h"
#include "server/async.h"
#include "server/baglantikur.h"
#include "server/memorystream.h"
#include "server/servermethods.h"
#include "ui/account/ayrinti_fatura.h"
#include "ui/account/ayrinti_tahsilat.h"
#include "ui/account/ekstre.h"
#include "ui/account/statementpage.h"
#include "ui/common/mesajgoster.h"
#include "ui/common/streamsave.h"
#include "ui/main/form1.h"
#include "ui/main/stocklistpage.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"
#include "widgets/sayaclitabwidget.h"

#include <wire/baglantiu.h>

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// A statement as the server sends it: one movement per (debit, credit);
// NaN stands for an empty cell.
wire::TableMap hareketler(const QList<std::pair<double, double>> &rows)
{
  using wire::ColumnType;
  // Every row is created with BAKIYE 0.0 and D a single space. The checks therefore show that
  // BakiyeHesapla overwrites both.
  wire::TableMap t;
  t.columns = {{"BORC", ColumnType::Double},
               {"ALACAK", ColumnType::Double},
               {"BAKIYE", ColumnType::Double},
               {"D", ColumnType::Text, 1}};
  // A NaN debit or credit becomes a null QVariant, standing for an empty cell.
  for (const auto &[borc, alacak] : rows)
    t.rows.append(wire::Row{std::isnan(borc) ? QVariant() : QVariant(borc),
                            std::isnan(alacak) ? QVariant() : QVariant(alacak), 0.0, QStringLiteral(" ")});
  return t;
}

} // namespace

// The demo server runs once for all tests. messages, errors and opened collect what the hooks
// receive and are cleared before each test.
class TestEkstre : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  DemoBackend demo;
  QStringList messages;
  QStringList errors;
  QStringList opened;

  void login(TForm1 &form, const QString &computer) { FormGirisYap(form, demo.port(), computer); }

  void showStatement(TForm1 &form)
  {
    // Switching to the stock list first makes the statement become current anew on every call. The
    // load, checked by isLoading() next, then starts even if the statement was already showing.
    form.tabs()->setCurrentWidget(form.stockList());
    form.tabs()->setCurrentWidget(form.statement());
    QVERIFY(form.statement()->isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!form.statement()->isLoading(), 20000);
    QVERIFY(form.statement()->grid()->isEnabled());
    QVERIFY(form.statement()->grid()->isAttached());
  }

  // Focuses the first statement row whose type name satisfies `pick`; false
  // when there is none.
  bool focusMovement(TForm1 &form, const std::function<bool(const QString &, int)> &pick)
  {
    // Rows are scanned in record order, and pick gets each row's type name and IDNO until it
    // returns true. pick may record the id as it goes, as the callers do.
    ClientDataSet &ekstre = form.statement()->rows();
    const int tur = ekstre.FindField("TURADI")->Index();
    const int idno = ekstre.FindField("IDNO")->Index();
    for (int r = 0; r < ekstre.RecordCount(); ++r)
      if (pick(ekstre.CellValue(r, tur).toString(), ekstre.CellValue(r, idno).toInt())) {
        form.statement()->grid()->focusRow(r);
        return true;
      }
    return false;
  }

private slots:
  void initTestCase()
  {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", home.filePath("Belgeler").toUtf8());
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QString error;
    QVERIFY2(demo.start(300, 3, &error), qPrintable(error));
    SetBaglantiKurPause([](int) {});
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    SetTopLevelErrorHandler([this](const QString &text) { errors.append(text); });
    // The hook records each path and reports success, so no outside program is opened and tests
    // can check which file would have been shown.
    SetKabuktaAcHook([this](const QString &path) {
      opened.append(path);
      return true;
    });
  }
  void init()
  {
    messages.clear();
    errors.clear();
    opened.clear();
  }
  void cleanup()
  {
    // Both ExecHooks are reset after every test, so a hook that captured a finished test's locals
    // is never called again.
    Tayrinti_fatura::ExecHook = nullptr;
    Tayrinti_tahsilat::ExecHook = nullptr;
  }
  void cleanupTestCase()
  {
    SetKabuktaAcHook(nullptr);
    SetMesajGosterHook(nullptr);
    SetBaglantiKurPause(nullptr);
    demo.stop();
  }

  void runningBalance_data()
  {
    QTest::addColumn<QList<std::pair<double, double>>>("rows");
    QTest::addColumn<QList<double>>("balances");
    QTest::addColumn<QStringList>("letters");
    const double none = std::nan("");
    QTest::newRow("debits then a credit to zero")
        << QList<std::pair<double, double>>{{100, 0}, {50, 0}, {0, 150}} << QList<double>{100, 150, 0}
        << QStringList{"B", "B", " "};
    QTest::newRow("a credit first") << QList<std::pair<double, double>>{{0, 20}} << QList<double>{-20}
                                    << QStringList{"A"};
    QTest::newRow("the letter follows the balance, not the row")
        << QList<std::pair<double, double>>{{100, 0}, {0, 30}} << QList<double>{100, 70}
        << QStringList{"B", "B"};
    // In doubles, 0.1 + 0.2 - 0.3 is about 5.55e-17, not 0. The balance is rounded to two places,
    // so it comes out exactly 0 with no letter.
    QTest::newRow("cents that cancel out leave no letter")
        << QList<std::pair<double, double>>{{0.1, 0}, {0.2, 0}, {0, 0.3}} << QList<double>{0.1, 0.3, 0}
        << QStringList{"B", "B", " "};
    // An empty debit or credit counts as 0: 0 - 10 = -10, then -10 + 25 = 15.
    QTest::newRow("empty amounts count as zero") << QList<std::pair<double, double>>{{none, 10}, {25, none}}
                                                 << QList<double>{-10, 15} << QStringList{"A", "B"};
  }
  void runningBalance()
  {
    QFETCH(QList<double>, balances);
    QFETCH(QStringList, letters);
    using Rows = QList<std::pair<double, double>>;
    QFETCH(Rows, rows);
    ClientDataSet ekstre;
    ekstre.SetData(hareketler(rows));
    BakiyeHesapla(ekstre);
    // After the computation the cursor is left on the first record.
    QCOMPARE(ekstre.RecNo(), 1);
    for (int r = 0; r < balances.size(); ++r) {
      QCOMPARE(ekstre.CellValue(r, ekstre.FindField("BAKIYE")->Index()).toDouble(), balances.at(r));
      QCOMPARE(ekstre.CellValue(r, ekstre.FindField("D")->Index()).toString(), letters.at(r));
    }
  }

  void documentWindowByTypeName_data()
  {
    QTest::addColumn<QString>("turAdi");
    QTest::addColumn<int>("window");
    QTest::newRow("Tahsilat") << "Tahsilat" << int(EvrakPenceresi::Tahsilat);
    QTest::newRow("Tediye") << "Tediye" << int(EvrakPenceresi::Tahsilat);
    // The match is case-sensitive and exact for Tahsilat and Tediye, so "tahsilat" and "Tahsilat
    // İade" open nothing.
    QTest::newRow("tahsilat in lower case") << "tahsilat" << int(EvrakPenceresi::Yok);
    QTest::newRow("Tahsilat with more") << "Tahsilat İade" << int(EvrakPenceresi::Yok);
    QTest::newRow("Satış Faturası") << "Satış Faturası" << int(EvrakPenceresi::Fatura);
    QTest::newRow("İade Faturası") << "İade Faturası" << int(EvrakPenceresi::Fatura);
    // "Fatura" anywhere in the name picks the invoice window, but only with a capital F.
    QTest::newRow("Fatura inside") << "XFaturaY" << int(EvrakPenceresi::Fatura);
    QTest::newRow("fatura in lower case") << "satış faturası" << int(EvrakPenceresi::Yok);
    QTest::newRow("Virman") << "Virman" << int(EvrakPenceresi::Yok);
    QTest::newRow("empty") << "" << int(EvrakPenceresi::Yok);
  }
  void documentWindowByTypeName()
  {
    QFETCH(QString, turAdi);
    QFETCH(int, window);
    QCOMPARE(int(EvrakPenceresiBul(turAdi)), window);
  }

  void invoiceTotalsFromTheirFirstRow()
  {
    using wire::ColumnType;
    wire::TableMap t;
    t.columns = {{"TOPLAM", ColumnType::Double},
                 {"TOPLAMINDIRIM", ColumnType::Double},
                 {"MATRAH", ColumnType::Double},
                 {"KDVTUTAR", ColumnType::Double},
                 {"KDVDAHIL", ColumnType::Double}};
    ClientDataSet alt;
    alt.SetData(wire::TableMap(t));
    // An invoice with no total rows reads as all zeros.
    FaturaToplami none = FaturaToplamiOku(alt);
    QCOMPARE(none.toplam + none.indirim + none.matrah + none.kdv + none.genel, 0.0);
    // Only the first row is read, with the columns taken by name.
    t.rows.append(wire::Row{1000.0, 150.0, 850.0, 170.0, 1020.0});
    alt.SetData(std::move(t));
    const FaturaToplami f = FaturaToplamiOku(alt);
    QCOMPARE(f.toplam, 1000.0);
    QCOMPARE(f.indirim, 150.0);
    QCOMPARE(f.matrah, 850.0);
    QCOMPARE(f.kdv, 170.0);
    QCOMPARE(f.genel, 1020.0);
  }

  void receiptSavedOnlyWhenWhole_data()
  {
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("declared");
    QTest::addColumn<bool>("saved");
    QTest::newRow("1024 bytes, two reads") << 1024 << qint64(1024) << true;
    QTest::newRow("3000 bytes") << 3000 << qint64(3000) << true;
    // A receipt is saved only when the stream's length equals the declared size and is above zero.
    // Anything else is refused.
    QTest::newRow("shorter than declared") << 700 << qint64(1500) << false;
    QTest::newRow("longer than declared") << 2048 << qint64(2000) << false;
    QTest::newRow("size 0") << 0 << qint64(0) << false;
  }
  void receiptSavedOnlyWhenWhole()
  {
    QFETCH(int, length);
    QFETCH(qint64, declared);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    // The "sub" directory does not exist yet, so a successful save must create it.
    const QString path = dir.filePath("sub/sanalposodeme7.pdf");
    MemoryStream stream(QByteArray(length, 'x'));
    stream.Seek(length); // the stream is read from its start whatever its position
    QCOMPARE(AkisiKaydet(&stream, declared, path), saved);
    // A refused receipt leaves no file behind, not even a partial one.
    QCOMPARE(QFile::exists(path), saved);
    if (saved) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.size(), qint64(length));
    }
  }

  void statementTabComputesTheBalanceInTheServersOrder()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    form.resize(1600, 900);
    showStatement(form);
    ClientDataSet &ekstre = form.statement()->rows();
    QVERIFY(ekstre.RecordCount() > 2);
    QCOMPARE(form.tabs()->caption(form.statement()), QString("Cari Ekstre"));
    // The balance is recomputed in the server's row order, rounded to two places at every step as
    // the statement does, and compared exactly.
    double b = 0;
    const int borc = ekstre.FindField("BORC")->Index(), alacak = ekstre.FindField("ALACAK")->Index();
    for (int r = 0; r < ekstre.RecordCount(); ++r) {
      b = IkiHaneYuvarla(b + ekstre.CellValue(r, borc).toDouble() - ekstre.CellValue(r, alacak).toDouble());
      QCOMPARE(ekstre.CellValue(r, ekstre.FindField("BAKIYE")->Index()).toDouble(), b);
    }
    DataGrid *grid = form.statement()->grid();
    QCOMPARE(ekstre.FieldByName("BORC")->DisplayFormat(), kParaBicimi);
    QVERIFY(!grid->column("IDNO")->offered);
    QCOMPARE(grid->column("D")->title(), QString("D"));
    QVERIFY(!grid->footerText("BORC").isEmpty());
    // Every cell a left-aligned label, numbers too.
    const QModelIndex cell = grid->view()->model()->index(0, grid->columnIndex("BORC"));
    QCOMPARE(Qt::Alignment(cell.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
    // A click on a header leaves the server's order.
    const QString first = grid->cellText(grid->rowAt(0), grid->columnIndex("EVRAK"));
    QVERIFY(!grid->isSortingEnabled());
    // The click lands 5 px inside the BORC header. Because sorting is off, row 0 and its EVRAK
    // text stay the same.
    QTest::mouseClick(
        grid->view()->horizontalHeader()->viewport(), Qt::LeftButton, {},
        QPoint(grid->view()->horizontalHeader()->sectionViewportPosition(grid->columnIndex("BORC")) + 5, 10));
    QCOMPARE(grid->rowAt(0), 0);
    QCOMPARE(grid->cellText(grid->rowAt(0), grid->columnIndex("EVRAK")), first);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(" | ")));
  }

  void failedLoadNeverShowsAnotherDealersStatement()
  {
    TForm1 form;
    login(form, "DEMO-SATIS-1");
    // A salesperson's statement follows the CARINO set on the login record. Here it is dealer 1.
    form.loginRecord().SetCARINO(1);
    showStatement(form);
    QVERIFY(form.statement()->rows().RecordCount() > 0);
    // Another dealer chosen, and the server gone.
    form.loginRecord().SetCARINO(2);
    // Nothing listens on port 1, so the second load fails. The grid must then be empty, not still
    // showing dealer 1's rows, and exactly one connection message is shown.
    form.connection().setParam("Port", "1");
    showStatement(form);
    QCOMPARE(form.statement()->rows().RecordCount(), 0);
    QCOMPARE(messages, QStringList{kBaglantiKurulamiyor});
  }

  // A server that refuses the load says why in its own words, not with the
  // connection message: a dealer's record pointing at another dealer.
  void aRefusedLoadShowsTheServersText()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    // Picks a CARINO other than the dealer's own, which the server refuses.
    form.loginRecord().SetCARINO(form.loginRecord().CARINO() == 1 ? 2 : 1);
    showStatement(form);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first() != kBaglantiKurulamiyor);
    QCOMPARE(messages.first(), QStringLiteral("Başka bir carinin bilgilerine erişemezsiniz."));
    QCOMPARE(form.statement()->rows().RecordCount(), 0);
  }

  void invoiceWindowShowsLinesHeaderAndTotals()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    showStatement(form);
    int idno = 0;
    // idno is assigned for every row visited, so after a match it holds the matching row's id.
    QVERIFY(focusMovement(form, [&](const QString &tur, int id) {
      idno = id;
      return tur.contains("Fatura");
    }));
    bool shown = false;
    Tayrinti_fatura::ExecHook = [&](Tayrinti_fatura &w) {
      shown = true;
      // A separate connection fetches the invoice totals directly, as the reference for the
      // window's labels.
      ServerConnection c;
      c.setParam("Port", QString::number(demo.port()));
      DemoGirisYap(c, "DEMO-BAYI-3");
      c.openOrThrow();
      TServerMethods1Client client(c);
      const wire::TableMap totals = client.FaturaAltGetir(idno)->table();
      // Formats the named column of the first total row as the window does. It returns an empty
      // string if the column is missing.
      const auto total = [&](const char *name) {
        for (int i = 0; i < totals.columns.size(); ++i)
          if (totals.columns.at(i).name == QLatin1String(name))
            return FormatFloat(kParaBicimi, totals.rows.at(0).at(i).toDouble());
        return QString();
      };
      // The checks run in a lambda called at once. A failing QCOMPARE then only leaves this
      // lambda, and the hook still returns a dialog result.
      [&] {
        QCOMPARE(w.windowTitle(), QString("Evrak Ayrıntısı"));
        QVERIFY(w.fatura.RecordCount() > 0);
        QCOMPARE(w.aratoplaml->text(), total("TOPLAM"));
        QCOMPARE(w.indiriml->text(), total("TOPLAMINDIRIM"));
        QCOMPARE(w.nettutarl->text(), total("MATRAH"));
        QCOMPARE(w.vergil->text(), total("KDVTUTAR"));
        QCOMPARE(w.geneltoplaml->text(), total("KDVDAHIL"));
        QVERIFY(!w._evrakno->text().isEmpty());
        QVERIFY(!w._tarih->text().isEmpty());
        QCOMPARE(w.cxGrid1->footerText("OEMNO"), QString::number(w.fatura.RecordCount()));
        QCOMPARE(w.fatura.FieldByName("STOKHAR_NETTLTUTAR")->DisplayFormat(), kParaBicimi);
      }();
      return int(QDialog::Rejected);
    };
    // H1Click opens the window for the focused row, and ExecHook runs in place of the window's own
    // dialog loop.
    form.statement()->H1Click();
    QVERIFY(shown);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
  }

  void collectionWindowWithAndWithoutAPayment()
  {
    // A salesperson looks through the dealers for a plain collection and an
    // online card payment.
    TForm1 form;
    login(form, "DEMO-SATIS-1");
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-SATIS-1");
    c.openOrThrow();
    TServerMethods1Client client(c);
    // The first pass looks for a collection without an online payment, the second for one with it.
    for (const bool online : {false, true}) {
      int sirano = 0;
      bool found = false;
      // Dealers 1 to 3 are tried until one has a matching collection.
      for (int carino = 1; carino <= 3 && !found; ++carino) {
        form.loginRecord().SetCARINO(carino);
        showStatement(form);
        found = focusMovement(form, [&](const QString &tur, int id) {
          if (tur != "Tahsilat")
            return false;
          // A SanalposSiranoVer result above 0 marks an online card payment.
          sirano = client.SanalposSiranoVer(id);
          return (sirano > 0) == online;
        });
      }
      QVERIFY2(found, online ? "no online payment in the demo data" : "no plain collection in the demo data");
      bool shown = false;
      Tayrinti_tahsilat::ExecHook = [&](Tayrinti_tahsilat &w) {
        shown = true;
        [&] {
          QCOMPARE(w.windowTitle(), QString("Evrak Ayrıntı"));
          QCOMPARE(w.TAH.RecordCount(), 1);
          // The receipt button is shown only for an online payment.
          QCOMPARE(w.belgeyaz->isVisibleTo(&w), online);
          QCOMPARE(w.sirano, sirano);
          if (online) {
            const QString path = MakbuzDosyasi(sirano);
            // The click saves the receipt at MakbuzDosyasi(sirano) and opens it through the hook,
            // which records the path.
            w.belgeyazClick();
            QCOMPARE(opened, QStringList{path});
            QFile pdf(path);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QVERIFY(pdf.read(5) == "%PDF-");
            // Fetched again, the file is replaced.
            w.belgeyazClick();
            // The second click fetches again and opens the file once more.
            QCOMPARE(opened.size(), 2);
          }
        }();
        return int(QDialog::Rejected);
      };
      form.statement()->H1Click();
      QVERIFY(shown);
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
  }
};

QTEST_MAIN(TestEkstre)
#include "tst_ekstre.moc"
