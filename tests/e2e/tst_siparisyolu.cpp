// The road of an order through the client's own code against a real server:
// search, open a row, add it, open the same item again (change), mark it,
// send it with a delivery kind, cargo kind and firm, then see the basket
// reloaded and the order among the previous orders.

#include "data/formats.h"
#include "server/async.h"
#include "server/servermethods.h"
#include "ui/account/balancespage.h"
#include "ui/account/orderhistorypage.h"
#include "ui/basket/onaysip.h"
#include "ui/basket/stokayarinti.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/announcementspage.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "ui/main/itemlistpage.h"
#include "ui/main/paymentpage.h"
#include "ui/main/stocklistpage.h"
#include "widgets/browserview.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"
#include "widgets/kayanyazi.h"
#include "widgets/sayaclitabwidget.h"

#include "demobackend.h"
#include "demologin.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

// Drives a real TForm1 against a DemoBackend started once for the whole case; each test builds its
// own form and logs it in, and the message and error hooks stand in for dialogs so every run is
// unattended.
class TestSiparisYolu : public QObject {
  Q_OBJECT

  DemoBackend demo;
  // Text of every message the hook receives; init clears it before each test, so comparisons see
  // only that test's messages.
  QStringList messages;
  // Top-level error texts; never cleared, so a check that it is empty also covers every test run
  // before.
  QStringList errors;

  // Logs the form's own connection in, then uses a second, separate connection to fetch the
  // dealer's record with BuyukGetir. A failing QVERIFY here returns only from this helper, not
  // from the calling test.
  void login(TForm1 &form, const QString &computer)
  {
    form.connection().setParam("Port", QString::number(demo.port()));
    DemoGirisYap(form.connection(), computer);
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, computer);
    c.openOrThrow();
    TServerMethods1Client client(c);
    auto record = client.BuyukGetir(computer);
    QVERIFY(record);
    // The record is copied into the form first, so KullaniciTipiUygula runs on this dealer's
    // record.
    form.loginRecord().Kopyala(*record);
    form.KullaniciTipiUygula();
  }

  // Enter in the search box, then wait until the search has ended.
  void search(TForm1 &form, const QString &text)
  {
    form.searchBox()->setFocus();
    form.searchBox()->setText(text);
    QTest::keyClick(form.searchBox(), Qt::Key_Return);
    // Waits up to 20 s for the search box to be enabled again; the search is taken as finished
    // only then.
    QTRY_VERIFY_WITH_TIMEOUT(form.searchBox()->isEnabled(), 20000);
  }

private slots:
  void initTestCase()
  {
    // The Turkish locale makes numbers use a decimal comma, as in the "0,00" compared in
    // roadOfAnOrder.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QString error;
    // A failed start reports its error text as the failure message.
    QVERIFY2(demo.start(500, 3, &error), qPrintable(error));
    // Answers Yes whenever Yes is among the offered buttons and Ok otherwise, so confirmations go
    // ahead without a dialog.
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r.text);
      return int(r.buttons & msgButtons({mbYes}) ? mrYes : mrOk);
    });
    SetTopLevelErrorHandler([this](const QString &text) { errors.append(text); });
  }
  void init() { messages.clear(); }
  void cleanupTestCase()
  {
    SetMesajGosterHook(nullptr);
    // The exec hooks are cleared here together with the message hook, before the demo server
    // stops.
    Tstokayarinti::ExecHook = nullptr;
    TONAYSIP::ExecHook = nullptr;
    demo.stop();
  }

  void roadOfAnOrder()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    form.resize(1600, 900);
    form.show();

    // Search: typed letters are folded, the tab counts the rows.
    form.tabs()->setCurrentWidget(form.basket());
    // Switching to the basket tab loads it; the wait ends once its rows are active.
    QTRY_VERIFY(form.basket()->rows().Active());
    search(form, "fren diski");
    // A finished search switches the form to the stock list tab.
    QCOMPARE(form.tabs()->currentWidget(), form.stockList());
    QVERIFY(messages.isEmpty());
    QVERIFY(form.stockList()->rows().RecordCount() > 0);
    // The caption carries the row count before the name, e.g. 12 rows give "12=Stok Listesi".
    QCOMPARE(form.tabs()->caption(form.stockList()),
             QString::number(form.stockList()->rows().RecordCount()) + "=Stok Listesi");
    QCOMPARE(form.stockList()->grid()->view()->model()->rowCount(), form.stockList()->rows().RecordCount());

    // A row not yet in the basket opens in add mode.
    int row = -1;
    // Stops at the first stock row whose STOK_STOKNO is not found under STOKNO in the basket.
    for (int r = 0; r < form.stockList()->rows().RecordCount() && row < 0; ++r) {
      const QVariant no =
          form.stockList()->rows().CellValue(r, form.stockList()->rows().FieldByName("STOK_STOKNO")->Index());
      if (!form.basket()->rows().Locate("STOKNO", no))
        row = r;
    }
    QVERIFY(row >= 0);
    const int stokno = form.stockList()
                           ->rows()
                           .CellValue(row, form.stockList()->rows().FieldByName("STOK_STOKNO")->Index())
                           .toInt();
    const int linesBefore = form.basket()->rows().RecordCount();
    form.stockList()->grid()->focusRow(row);
    int shownQuantity = 0;
    // Stands in for the quantity dialog: records the quantity it opened with, sets 3 and accepts.
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      shownQuantity = d.adet->value();
      d.adet->setValue(3);
      return int(QDialog::Accepted);
    };
    form.basket()->StokSatiriAc(form.stockList()->grid(), form.stockList()->rows(), StokKaynagi::StokListesi);
    // In add mode the dialog opens with a quantity of 1.
    QCOMPARE(shownQuantity, 1);
    QCOMPARE(form.basket()->rows().RecordCount(), linesBefore + 1);
    QVERIFY(form.basket()->rows().Locate("STOKNO", stokno));
    QCOMPARE(form.basket()->rows().FieldByName("MIKTAR")->AsFloat(), 3.0);
    QCOMPARE(form.tabs()->caption(form.basket()), QString::number(linesBefore + 1) + "=Sepet");

    // The same item again: change mode on its basket line, no second line.
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      shownQuantity = d.adet->value();
      d.adet->setValue(5);
      return int(QDialog::Accepted);
    };
    form.stockList()->grid()->focusRow(row);
    form.basket()->StokSatiriAc(form.stockList()->grid(), form.stockList()->rows(), StokKaynagi::StokListesi);
    // In change mode the dialog opens with the line's current quantity, the 3 set in the step
    // before.
    QCOMPARE(shownQuantity, 3);
    QCOMPARE(form.basket()->rows().RecordCount(), linesBefore + 1);
    QVERIFY(form.basket()->rows().Locate("STOKNO", stokno));
    QCOMPARE(form.basket()->rows().FieldByName("MIKTAR")->AsFloat(), 5.0);

    // Mark only the new line: none, then a double click on its "Seç" cell.
    form.basket()->HepsiniSec(0);
    QCOMPARE(form.basket()->totalText("geneltoplaml"), QString("0,00"));
    QVERIFY(form.basket()->totalText("indiriml").isEmpty());
    QVERIFY(form.basket()->rows().Locate("STOKNO", stokno));
    // RecNo is 1-based and, after Locate, is the found line's number; minus one gives the grid
    // row.
    const int lineRow = form.basket()->rows().RecNo() - 1;
    form.basket()->SepetSatiriCiftTik(lineRow, "SEC");
    QCOMPARE(form.basket()->rows().FieldByName("SEC")->AsInteger(), 1);
    // With only this line marked, the grand total is its net plus its tax; e.g. 100 and 18 give
    // 118, formatted with kParaBicimi.
    const double expected = form.basket()->rows().FieldByName("NETTUTAR")->AsFloat() +
                            form.basket()->rows().FieldByName("VERGITUTARI")->AsFloat();
    QCOMPARE(form.basket()->totalText("geneltoplaml"), FormatFloat(kParaBicimi, expected));

    // Send with a delivery kind, a cargo kind and a firm.
    QString shownTotal;
    bool preselected = false;
    // Stands in for the confirmation dialog. It reads the total label and the delivery
    // preselection before touching anything, then picks the first cargo kind and calls
    // boxkargoClick itself, because a programmatic click is not taken to run that handler. It then
    // picks a firm, writes the note and presses the send button.
    TONAYSIP::ExecHook = [&](TONAYSIP &d) {
      shownTotal = d.Label2->text();
      preselected = TONAYSIP::SeciliKimlik(d.teslimSecim).has_value();
      d.kargoSecim->buttons().first()->click();
      d.boxkargoClick();
      // An index of 0 or below covers both no selection (-1) and the first entry, so the second
      // entry is chosen.
      if (d.kargocombo->currentIndex() <= 0)
        d.kargocombo->setCurrentIndex(1);
      // The note is what later finds this order among the previous orders.
      d.aciklamagir->setPlainText("Acil lütfen");
      d.Button1Click();
      return d.result();
    };
    form.basket()->Button1Click();
    QVERIFY2(preselected, "a delivery kind is preselected");
    // On failure, every message seen is printed, separated by " | ".
    QVERIFY2(messages.contains("Siparişiniz Gönderildi !"), qPrintable(messages.join(" | ")));
    QVERIFY2(shownTotal.endsWith("Tutar    : " + FormatFloat(kParaBicimi, expected)), qPrintable(shownTotal));

    // The basket kept the unmarked lines only; the order is on the server.
    QCOMPARE(form.basket()->rows().RecordCount(), linesBefore);
    QVERIFY(!form.basket()->rows().Locate("STOKNO", stokno));
    QCOMPARE(form.tabs()->caption(form.basket()), QString::number(linesBefore) + "=Sepet");
    // A separate connection reads the orders, independently of the form's state.
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-BAYI-3");
    c.openOrThrow();
    TServerMethods1Client client(c);
    ClientDataSet orders;
    orders.CopyFromTable(client.OncekiSiparisler(form.loginRecord().CARINO())->table());
    bool found = false;
    // found keeps the result of the last order with this note. The 0.011 margin allows rounding of
    // about one hundredth between client and server totals.
    for (orders.First(); !orders.Eof(); orders.Next())
      if (orders.FieldByName("VERENINNOTU")->AsString() == "Acil lütfen")
        found = qAbs(orders.FieldByName("NETTUTAR")->AsFloat() + orders.FieldByName("VERGI")->AsFloat() -
                     expected) < 0.011;
    QVERIFY2(found, "the order is among the previous orders with its total");
    QVERIFY(errors.isEmpty());
  }

  // Two letters, even padded with spaces, get the warning. The form still switches to the stock
  // tab from the order history, and the box is left enabled.
  void shortSearchWarnsOnTheStockTab()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    form.tabs()->setCurrentWidget(form.orderHistory());
    form.searchBox()->setText("  ab  ");
    // Starts the search through SpeedButton2Click rather than a Return key press.
    form.SpeedButton2Click();
    QCOMPARE(messages, QStringList{"Lütfen en az 3 harf giriniz !"});
    QCOMPARE(form.tabs()->currentWidget(), form.stockList());
    QVERIFY(form.searchBox()->isEnabled());
  }

  void failedSearchEmptiesTheList()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    search(form, "FREN");
    QVERIFY(form.stockList()->rows().RecordCount() > 0);
    // Only the form's connection moves to port 1; the earlier results are still in the list.
    form.connection().setParam("Port", "1"); // nothing listens there
    search(form, "FREN");
    QCOMPARE(messages.last(), kBaglantiKurulamiyor);
    // A failed search leaves the list empty and drops the count from the caption.
    QCOMPARE(form.stockList()->rows().RecordCount(), 0);
    QCOMPARE(form.tabs()->caption(form.stockList()), QString("Stok Listesi"));
  }

  void deletingAskesFirst()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-4");
    QVERIFY(form.basket()->SepetiYenile());
    // Two lines to work with.
    search(form, "FILTRE");
    // Accepts every quantity dialog as it opens.
    Tstokayarinti::ExecHook = [](Tstokayarinti &) { return int(QDialog::Accepted); };
    for (int r = 0; r < 2; ++r) {
      form.stockList()->grid()->focusRow(r);
      form.basket()->StokSatiriAc(form.stockList()->grid(), form.stockList()->rows(),
                                  StokKaynagi::StokListesi);
    }
    const int lines = form.basket()->rows().RecordCount();
    QVERIFY(lines >= 2);

    // "Hayır" leaves the basket as it was.
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r.text);
      return int(r.buttons & msgButtons({mbYes}) ? mrNo : mrOk);
    });
    form.basket()->grid()->focusRow(0);
    form.basket()->SatirSil();
    form.basket()->HepsiniSil();
    QCOMPARE(form.basket()->rows().RecordCount(), lines);
    // The expected texts keep their trailing spaces; the comparison is exact.
    QCOMPARE(messages, (QStringList{"Satırı silmek istiyor musunuz ", "Tüm Sepeti Silmek İstiyor musunuz "}));

    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r.text);
      return int(r.buttons & msgButtons({mbYes}) ? mrYes : mrOk);
    });
    messages.clear();
    form.basket()->grid()->focusRow(0);
    form.basket()->SatirSil();
    QCOMPARE(form.basket()->rows().RecordCount(), lines - 1);
    QCOMPARE(messages.last(), QString("Satır silindi !"));
    form.basket()->HepsiniSil();
    QCOMPARE(form.basket()->rows().RecordCount(), 0);
    QCOMPARE(messages.last(), QString("Sepet Silindi !"));
    QCOMPARE(form.tabs()->caption(form.basket()), QString("0=Sepet"));
    messages.clear();
    // With nothing in the basket, HepsiniSil shows no confirmation.
    form.basket()->HepsiniSil(); // empty basket: asks nothing
    QVERIFY(messages.isEmpty());
  }

  void basketShownTwiceEndsUsable()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    // Two loads overlap. The waits below check that the grid ends enabled, attached and updating,
    // and that it matches the rows.
    form.basket()->ssepetShow();
    form.basket()->ssepetShow(); // the tab left and shown again before the first load ended
    QTRY_VERIFY(form.basket()->grid()->isEnabled());
    QVERIFY(form.basket()->grid()->isAttached());
    QVERIFY(form.basket()->grid()->view()->updatesEnabled());
    QCOMPARE(form.basket()->grid()->view()->model()->rowCount(), form.basket()->rows().RecordCount());
    QCOMPARE(form.tabs()->caption(form.basket()),
             QString::number(form.basket()->rows().RecordCount()) + "=Sepet");
    // The account warning can arrive after the grid is ready, hence the wait.
    QTRY_VERIFY(!form.basket()->accountWarning().isEmpty()); // the demo dealer has overdue payments
  }

  // Each row gives the name typed in the save dialog, the file expected on disk, and a Python
  // script printing three lines.
  void basketExportsAsSpreadsheet_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>(
        "reader"); // prints rows, the caption of column 6, whether cell (2, 7) is a number
    // A name without an extension is written with .xls appended.
    QTest::newRow("no extension: legacy workbook")
        << "sepet"
        << "sepet.xls"
        << "import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
           "print(s.nrows); print(s.cell_value(0, 5)); print(s.cell_type(1, 6) == xlrd.XL_CELL_NUMBER)";
    QTest::newRow("xlsx: Office Open XML workbook")
        << "sepet.xlsx"
        << "sepet.xlsx"
        << "import sys, openpyxl; s = openpyxl.load_workbook(sys.argv[1]).worksheets[0];"
           "print(s.max_row); print(s.cell(1, 6).value); print(isinstance(s.cell(2, 7).value, (int, float)))";
  }
  void basketExportsAsSpreadsheet()
  {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, reader);
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    QVERIFY(form.basket()->SepetiYenile());
    QVERIFY(form.basket()->rows().RecordCount() > 0);
    QTemporaryDir dir;
    QString asked;
    // Stands in for the save dialog: records the filter it was given and returns a path in the
    // temporary directory. It is removed right after the export.
    SetKayitDialoguHook([&](QWidget *, const QString &filter) {
      asked = filter;
      return dir.filePath(typed);
    });
    form.basket()->Button2Click();
    SetKayitDialoguHook(nullptr);
    QCOMPARE(asked, QString("Excel (*.xls*)"));
    QVERIFY(QFile::exists(dir.filePath(written)));
    // Debian's python3 with python3-xlrd and python3-openpyxl; a python3 of
    // the user's own may lack them.
    const QString interpreter = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    QProcess python;
    python.start(interpreter, {"-c", reader, dir.filePath(written)});
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    // Both readers count the header row, hence one more than the basket's records. xlrd cell (0,
    // 5) is 0-based and openpyxl cell(1, 6) is 1-based, so both read the sixth header caption.
    QCOMPARE(out.value(0).toInt(), form.basket()->rows().RecordCount() + 1);
    QCOMPARE(out.value(1), QString("Stok Açıklama"));
    QCOMPARE(out.value(2), QString("True")); // MIKTAR stays a number
  }
};

int main(int argc, char *argv[])
{
  // Qt requires this attribute to be set before the application object is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // qExec runs the private slots in their declared order, each data-driven one once per data row.
  TestSiparisYolu test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_siparisyolu.moc"
