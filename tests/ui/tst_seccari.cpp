// The dealer selection of sales staff against a real server: the counts,
// the lists, the card, choosing, leaving, and the reports as PDF files.

#include "data/formats.h"
#include "platform/kabuk.h"
#include "platform/sonlandir.h"
#include "server/async.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/account/balancespage.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "ui/main/stocklistpage.h"
#include "ui/sales/raporform.h"
#include "ui/sales/seccari.h"
#include "ui/sales/tarihsec.h"
#include "widgets/columnfooter.h"
#include "widgets/datagrid.h"
#include "widgets/sayaclitabwidget.h"

#include <wire/tablemap.h>

#include "demobackend.h"
#include "demologin.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

// Tests of Tseccari and Traporform against DemoBackend. Most tests build a Tseccari on the shared
// bagc connection with a local copy of satici, so a test that changes its copy leaves the record
// the next test starts from untouched.
class TestSecCari : public QObject {
  Q_OBJECT

  DemoBackend demo;
  // Set as HOME in initTestCase, so anything written under the home folder during the run lands in
  // a directory QTemporaryDir removes when the test object is destroyed.
  QTemporaryDir home;
  // Configured with the demo port and login in initTestCase but never opened here; each form
  // receives it by reference.
  ServerConnection bagc;
  // Login record fetched once from the server with BuyukGetir; tests copy it with Kopyala instead
  // of passing it directly.
  TSonucBilgisi satici;
  // Paths handed to the Kabukta hook instead of being opened; cleared before every test.
  QStringList opened;
  // Texts that reached the top-level error handler; a test that expects no failure checks it is
  // empty.
  QStringList errors;

  // The caller owns the returned client. Callers declare `c` before the unique_ptr holding the
  // client, so the client is destroyed first and the connection after it.
  TServerMethods1Client *direct(ServerConnection &c)
  {
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-SATIS-1");
    c.openOrThrow();
    return new TServerMethods1Client(c);
  }

  // The balances tab's caption for dealer `carino`, as the server counts.
  QString balancesCaption(int carino)
  {
    // A separate connection, so working out the expected caption does not touch the connection the
    // form under test uses.
    ServerConnection c;
    std::unique_ptr<TServerMethods1Client> client(direct(c));
    auto bilgi = std::make_unique<TSonucBilgisi>();
    bilgi->Kopyala(satici);
    bilgi->SetCARINO(carino);
    ClientRef<DBXReader> reader = client->BalonGetir(std::move(bilgi));
    // Column 4 of the first BalonGetir row, shortened with KisaSayi and suffixed with
    // "=Bakiyeler", is the text compared with the tab caption; no reader or no row gives an empty
    // string.
    return reader && reader->Next() ? KisaSayi(reader->Value(4).toDouble()) + "=Bakiyeler" : QString();
  }

private slots:
  // HOME is redirected before anything else runs. The two hooks record instead of acting, so
  // report files and top-level errors become observable lists.
  void initTestCase()
  {
    qputenv("HOME", home.path().toUtf8());
    QString error;
    QVERIFY2(demo.start(200, 6, &error), qPrintable(error));
    bagc.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(bagc, "DEMO-SATIS-1");
    ServerConnection c;
    std::unique_ptr<TServerMethods1Client> client(direct(c));
    satici.Kopyala(*client->BuyukGetir("DEMO-SATIS-1"));
    QCOMPARE(satici.MusteriTipi(), 1);
    // Returning true reports the file as opened, although nothing is launched.
    SetKabuktaAcHook([this](const QString &path) {
      opened.append(path);
      return true;
    });
    SetTopLevelErrorHandler([this](const QString &text) { errors.append(text); });
  }
  // Runs before every test function and every data row, so each one sees only its own opened files
  // and errors.
  void init()
  {
    opened.clear();
    errors.clear();
  }
  // The hooks capture `this`, so they are cleared before the test object goes away.
  void cleanupTestCase()
  {
    SetKabuktaAcHook(nullptr);
    Ttarihsec::ExecHook = nullptr;
    demo.stop();
  }

  void searchText_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("dotless i becomes i") << "KARADENıZ"
                                         << "KARADENiZ";
    QTest::newRow("blanks around dropped") << "  OTO  "
                                           << "OTO";
    QTest::newRow("empty lists every dealer") << "   "
                                              << "";
  }
  void searchText()
  {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    // CariAramaMetni turns the typed text into what is sent: the dotless ı becomes i, surrounding
    // blanks are trimmed, and blanks alone give an empty search.
    QCOMPARE(CariAramaMetni(typed), sent);
  }

  void basketButtonCaption()
  {
    // Zero and negative basket counts give an empty caption; a positive count gives its number,
    // e.g. 3 gives "3".
    QCOMPARE(SepetTusuYazisi(0), QString());
    QCOMPARE(SepetTusuYazisi(-1), QString());
    QCOMPARE(SepetTusuYazisi(3), QString("3"));
    // RaporDosyasi(report, carino) ends in "/rapor<report>-<carino>.pdf". The pairs (7, 99) and
    // (6, 100) must yield different paths.
    QVERIFY(RaporDosyasi(6, 100).endsWith("/rapor6-100.pdf"));
    QVERIFY(RaporDosyasi(7, 99) != RaporDosyasi(6, 100)); // once both rapor106.pdf
  }

  // A report file that cannot be replaced is never opened stale.
  void aReportThatCannotBeReplacedIsNotOpened()
  {
    TSonucBilgisi bilgi;
    bilgi.Kopyala(satici);
    Tseccari form(nullptr, bagc, bilgi);
    const QString path = RaporDosyasi(7, 1);
    QFile::remove(path);
    // QFile::remove fails on a directory, so RaporAl cannot replace the file at this path.
    QVERIFY(QDir().mkpath(path)); // a folder in the file's place cannot be removed as a file
    form.RaporAl(7, 1, QString(), QDate::currentDate(), QDate::currentDate());
    // With the old file still in place, the shell hook must not be called.
    QVERIFY(opened.isEmpty());
    // Frees the path again for later runs.
    QDir(path).removeRecursively();
  }

  void countsComeFromTheServer()
  {
    TSonucBilgisi bilgi;
    bilgi.Kopyala(satici);
    Tseccari form(nullptr, bagc, bilgi);
    form.SepetSayisiYaz();
    form.TusSonuclari();
    ServerConnection c;
    std::unique_ptr<TServerMethods1Client> client(direct(c));
    auto copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(satici);
    // The expected captions come from a fresh direct query. A new TSonucBilgisi copy is made for
    // each call because the previous one was moved into the call.
    QCOMPARE(form.sepettus->text(), SepetTusuYazisi(client->SepetSayisi(std::move(copy))));
    copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(satici);
    ClientRef<TTusSonuclari> counts = client->TusSonuclariVer(std::move(copy));
    QCOMPARE(form.alinditus->text(), QString::number(counts->Alindi()));
    QCOMPARE(form.sevktus->text(), QString::number(counts->SevkEdildi()));
  }

  void searchShowsDealersAndTheirCard()
  {
    TSonucBilgisi bilgi;
    bilgi.Kopyala(satici);
    Tseccari form(nullptr, bagc, bilgi);
    // The dealer card stays hidden until a search fills the list.
    QVERIFY(!form.kart->isVisibleTo(&form));
    form.sBitBtn2Click();
    QVERIFY(form.CARILER.RecordCount() >= 6);
    QCOMPARE(form.cxGrid1->focusedRow(), 0);
    QVERIFY(form.kart->isVisibleTo(&form));
    // Focusing row 0 fills the card from that row: carikod matches CARIKOD, bakiye ends with " "
    // plus DURUM, and the CARIKOD column footer shows the row count.
    QCOMPARE(form.carikod->text(), form.CARILER.FieldByName("CARIKOD")->AsString());
    QVERIFY(form.bakiye->text().endsWith(" " + form.CARILER.FieldByName("DURUM")->AsString()));
    QCOMPARE(form.cxGrid1->footerText("CARIKOD"), QString::number(form.CARILER.RecordCount()));
    // A narrower search; a status list.
    form.NEdit1->setText(form.CARILER.FieldByName("CARIKOD")->AsString());
    form.Ara();
    // Searching for a code taken from the list leaves exactly one row.
    QCOMPARE(form.CARILER.RecordCount(), 1);
    // Only checked to leave the dataset active and to report no error.
    form.DurumListesi(2);
    QVERIFY(form.CARILER.Active());
    QVERIFY(errors.isEmpty());
  }

  void choosingWritesTheLoginRecord()
  {
    TSonucBilgisi bilgi;
    bilgi.Kopyala(satici);
    Tseccari form(nullptr, bagc, bilgi);
    form.sBitBtn2Click();
    form.cxGrid1->focusRow(1);
    const int carino = form.CARILER.FieldByName("CARINO")->AsInteger();
    const QString name = form.CARILER.FieldByName("CARIADI")->AsString();
    QVERIFY(carino > 0);
    form.Button1Click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The form writes the chosen row's CARINO, CARIADI and CARIKOD into the bilgi passed to its
    // constructor, so the caller's record changes.
    QCOMPARE(bilgi.CARINO(), carino);
    QCOMPARE(bilgi.CariAdi(), name);
    QCOMPARE(bilgi.carikod(), form.CARILER.FieldByName("CARIKOD")->AsString());
  }

  void aRowWithoutDealerNumberIsNotChosen()
  {
    TSonucBilgisi bilgi;
    bilgi.Kopyala(satici);
    Tseccari form(nullptr, bagc, bilgi);
    wire::TableMap t;
    t.columns = {{"CARINO", wire::ColumnType::Int32}, {"CARIKOD", wire::ColumnType::Text, 20}};
    t.rows.append({0, QString("BOŞ")});
    // Replaces the server rows with a single row whose CARINO is 0.
    form.CARILER.SetData(std::move(t));
    form.cxGrid1->focusRow(0);
    form.Button1Click();
    // A row with CARINO 0 neither accepts nor rejects the dialog (result stays 0), and bilgi keeps
    // the original dealer number.
    QCOMPARE(form.result(), 0);
    QCOMPARE(bilgi.CARINO(), satici.CARINO());
  }

  void leavingEndsTheProgram()
  {
    TSonucBilgisi bilgi;
    Tseccari form(nullptr, bagc, bilgi);
    int ended = -1;
    // The hook receives the exit code instead of ending the process; it is cleared right after, so
    // no later test ends the run.
    SetSonlandirHook([&](int code) { ended = code; });
    form.Button2Click();
    SetSonlandirHook(nullptr);
    QCOMPARE(ended, 0);
  }

  void reportsArriveAsPdf_data()
  {
    QTest::addColumn<int>("menu"); // 0 summary, 1 purchase/sales table, 2 collective due dates
    QTest::addColumn<int>("report");
    QTest::addColumn<bool>("rowDealer");
    // The "report" column is the first argument of RaporDosyasi. When rowDealer is false the file
    // is named for carino 0: the third row expects RaporDosyasi(6, 0).
    QTest::newRow("Cari Özeti Göster") << 0 << 6 << true;
    QTest::newRow("Cari Alış Satış Tablosu (Satıcılı)") << 1 << 7 << true;
    QTest::newRow("Cari Toplu Alacak Vadeleri") << 2 << 6 << false;
  }
  void reportsArriveAsPdf()
  {
    QFETCH(int, menu);
    QFETCH(int, report);
    QFETCH(bool, rowDealer);
    TSonucBilgisi bilgi;
    bilgi.Kopyala(satici);
    Tseccari form(nullptr, bagc, bilgi);
    form.sBitBtn2Click();
    form.cxGrid1->focusRow(2);
    const int carino = rowDealer ? form.CARILER.FieldByName("CARINO")->AsInteger() : 0;
    bool twoDates = false;
    // Replaces the modal run of the date dialog. It records whether the second date picker is
    // visible and accepts; only the purchase/sales table (menu 1) asks for two dates.
    Ttarihsec::ExecHook = [&](Ttarihsec &d) {
      twoDates = d.DateTimePicker2->isVisibleTo(&d);
      return int(QDialog::Accepted);
    };
    const QString path = RaporDosyasi(report, carino);
    // Removing the old file first ensures the bytes read below come from this run.
    QFile::remove(path);
    if (menu == 0)
      form.C1Click();
    else if (menu == 1)
      form.CariAlSatTablosuSatcl1Click();
    else
      form.CariTopluAlacakVadeleri1Click();
    QCOMPARE(twoDates, menu == 1);
    // Exactly one open request is expected, for exactly this path.
    QCOMPARE(opened, QStringList{path});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file starts with the five bytes "%PDF-".
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(errors.isEmpty());
  }

  void switchingTheDealerRefreshesTheMainWindow()
  {
    // A full main window on its own connection. The search is started with Return, and QTRY_VERIFY
    // waits until the search box is enabled again before the stock rows are counted.
    TForm1 form;
    form.connection().setParam("Port", QString::number(demo.port()));
    DemoGirisYap(form.connection(), "DEMO-SATIS-1");
    form.loginRecord().Kopyala(satici);
    form.KullaniciTipiUygula();
    QVERIFY(form.findChild<QPushButton *>("musteritus")->isVisibleTo(&form));
    form.searchBox()->setText("FREN");
    QTest::keyClick(form.searchBox(), Qt::Key_Return);
    QTRY_VERIFY(form.searchBox()->isEnabled());
    QVERIFY(form.stockList()->rows().RecordCount() > 0);
    // The counters of the dealer worked for so far.
    form.BalonYaz();
    // The caption of the dealer worked for so far, kept to show that switching changes it.
    const QString balancesBefore = form.tabs()->caption(form.balances());
    QString chosen;
    // Drives the dealer dialog in place of its modal run. It focuses the first row whose
    // server-computed balances caption differs from the current one. If no row differs, focus
    // stays on the last row and the inequality check below fails.
    Tseccari::ExecHook = [&](Tseccari &d) {
      d.sBitBtn2Click();
      // A dealer with another number of balances than the one before.
      int row = 0;
      for (; row < d.CARILER.RecordCount(); ++row) {
        d.cxGrid1->focusRow(row);
        if (balancesCaption(d.CARILER.FieldByName("CARINO")->AsInteger()) != balancesBefore)
          break;
      }
      chosen = d.CARILER.FieldByName("CARIADI")->AsString();
      d.Button1Click();
      return d.result();
    };
    // Opens the dealer dialog through the hook, then refreshes the main window. The stock list is
    // emptied and selected, the basket is reloaded for the chosen dealer, and the balances caption
    // changes. QTRY_COMPARE waits because that caption may arrive later.
    form.musteritusClick();
    Tseccari::ExecHook = nullptr;
    QCOMPARE(form.loginRecord().CariAdi(), chosen);
    QCOMPARE(form.findChild<QLabel *>("cariadilbl")->text(), chosen);
    QCOMPARE(form.stockList()->rows().RecordCount(), 0);
    QCOMPARE(form.tabs()->caption(form.stockList()), QString("0=Stok Listesi"));
    QCOMPARE(form.tabs()->currentWidget(), form.stockList());
    QVERIFY(form.basket()->rows().Active()); // the chosen dealer's basket
    QCOMPARE(form.tabs()->caption(form.basket()),
             QString::number(form.basket()->rows().RecordCount()) + "=Sepet");
    // The balances' counter is the new dealer's.
    const QString balances = balancesCaption(form.loginRecord().CARINO());
    QVERIFY(balances != balancesBefore);
    QTRY_COMPARE(form.tabs()->caption(form.balances()), balances);
  }

  void reportsOfReceivedOrdersAndSoldItems()
  {
    Traporform form(nullptr, bagc, satici);
    // Both dates start at today. Moving tarih1 back one year widens the range so the demo orders
    // fall inside it.
    QCOMPARE(form.tarih1->date(), QDate::currentDate());
    QCOMPARE(form.tarih2->date(), QDate::currentDate());
    form.tarih1->setDate(QDate::currentDate().addYears(-1));
    form.Button1Click();
    QVERIFY(errors.isEmpty());
    QVERIFY(form.siparis.RecordCount() > 0);
    // Button1Click loads only the tab on show, so the stock dataset stays inactive.
    QVERIFY(!form.stok.Active()); // the other tab waits for its own "Göster"
    const QList<SaticiGrubu> groups = SaticiGruplari(form.siparis);
    QVERIFY(!groups.isEmpty());
    // Each salesperson group contributes two top-level items, its group row and its footer, so
    // three groups give six items.
    QCOMPARE(form.cxGrid1->topLevelItemCount(), 2 * groups.size());
    int orders = 0;
    double total = 0;
    for (const SaticiGrubu &g : groups) {
      QTreeWidgetItem *group = form.grupSatiri(g.satici);
      QVERIFY(group);
      QVERIFY(!group->isExpanded());
      double sum = 0;
      for (int c = 0; c < group->childCount(); ++c)
        sum = IkiHaneYuvarla(sum + QLocale().toDouble(group->child(c)->text(3)));
      QTreeWidgetItem *footer = form.grupAltBilgisi(g.satici);
      QVERIFY(footer);
      QCOMPARE(footer->text(3), FormatFloat(kParaBicimi, sum));
      QCOMPARE(footer->text(0), QString::number(group->childCount()));
      QVERIFY(group->text(0).endsWith(QStringLiteral("(%1)").arg(group->childCount())));
      orders += group->childCount();
      total = IkiHaneYuvarla(total + sum);
    }
    QCOMPARE(form.toplamMetni("TARIH"), QString::number(orders));
    QCOMPARE(form.toplamMetni("TUTAR"), FormatFloat(kParaBicimi, total));
    // The totals stand whole under their columns.
    QFont bold = form.siparisToplam->font();
    bold.setBold(true);
    // Columns 0 and 3 must be wider than their bold total text, so the totals are not cut off.
    for (int column : {0, 3})
      QVERIFY(form.cxGrid1->header()->sectionSize(column) >
              QFontMetrics(bold).horizontalAdvance(form.toplamMetni(column == 0 ? "TARIH" : "TUTAR")));
    QCOMPARE(orders, form.siparis.RecordCount());
    // Switching to the stock tab and pressing the same button loads the stock dataset, with the
    // cursor on the first record.
    form.sayfalar->setCurrentWidget(form.tabstok);
    form.Button1Click();
    QVERIFY(form.stok.RecordCount() > 0);
    QCOMPARE(form.stok.RecNo(), 1);
    QVERIFY(!form.cxGrid2->footerText("TUTAR").isEmpty());
  }

  void salespeopleGroupInTurkishAlphabeticalOrder()
  {
    ClientDataSet siparis;
    wire::TableMap table;
    table.columns = {{"SATICIADI", wire::ColumnType::Text, 50}, {"TUTAR", wire::ColumnType::Double}};
    // Nine rows but eight names: "Çağla Er" appears at rows 2 and 6.
    for (const auto &[name, amount] :
         std::initializer_list<std::pair<const char *, double>>{{"Zeynep Kaya", 10.10},
                                                                {"Şule Ak", 1},
                                                                {"Çağla Er", 2.2},
                                                                {"Ayşe Demir", 3},
                                                                {"İsmail Su", 4},
                                                                {"Ceyda Ok", 5},
                                                                {"Çağla Er", 0.005},
                                                                {"Ilgın Tan", 6},
                                                                {"Öykü Can", 7}})
      table.rows.append({QString::fromUtf8(name), amount});
    siparis.SetData(table);
    QStringList order;
    for (const SaticiGrubu &g : SaticiGruplari(siparis))
      order << g.satici;
    QCOMPARE(order, QStringList({"Ayşe Demir", "Ceyda Ok", "Çağla Er", "Ilgın Tan", "İsmail Su", "Öykü Can",
                                 "Şule Ak", "Zeynep Kaya"}));
    const SaticiGrubu cagla = SaticiGruplari(siparis).at(2);
    QCOMPARE(cagla.satirlar, QList<int>({2, 6})); // rows keep the order they came in
    // The group's tutar is 2.2 + 0.005, compared as 2.21.
    QCOMPARE(cagla.tutar, 2.21);
  }

  void cancelledDateSendsNothing()
  {
    TSonucBilgisi bilgi;
    bilgi.Kopyala(satici);
    Tseccari form(nullptr, bagc, bilgi);
    form.sBitBtn2Click();
    // Cancelling the date dialog must stop both reports before any file is opened.
    Ttarihsec::ExecHook = [](Ttarihsec &) { return int(QDialog::Rejected); };
    form.C1Click();
    form.CariTopluAlacakVadeleri1Click();
    QVERIFY(opened.isEmpty());
  }
};

int main(int argc, char *argv[])
{
  // This attribute has to be set before QApplication is constructed, which is why main is written
  // out instead of using QTEST_MAIN.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestSecCari test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_seccari.moc"
