// The new-item, campaign and announcement tabs against a real server.

#include "server/async.h"
#include "server/baglantikur.h"
#include "server/servermethods.h"
#include "ui/account/balancespage.h"
#include "ui/account/orderhistorypage.h"
#include "ui/basket/stokayarinti.h"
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
#include "formlogin.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// TestIcerik drives a full TForm1 logged in to one DemoBackend, which is started once for the
// whole case. Message boxes are recorded in messages instead of being shown.
class TestIcerik : public QObject {
  Q_OBJECT

  DemoBackend demo;
  // Texts of every message box raised since the last init(); each test compares this list to what
  // it expects to have been shown.
  QStringList messages;

  // Logs form in through FormGirisYap, on the demo server's port, as the given computer.
  void login(TForm1 &form, const QString &computer) { FormGirisYap(form, demo.port(), computer); }

private slots:
  void initTestCase()
  {
    QString error;
    // Starts the demo server once for every test; the arguments 300 and 4 are passed to
    // DemoBackend::start as they are. On failure, error carries the reason into the test log.
    QVERIFY2(demo.start(300, 4, &error), qPrintable(error));
    // The hook records the text and answers mrOk, so no box waits for a click.
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    // A pause callback that does nothing; it stays in place until cleanupTestCase.
    SetBaglantiKurPause([](int) {});
  }
  // Each test starts with no recorded messages.
  void init() { messages.clear(); }
  void cleanupTestCase()
  {
    // Every hook set during the run is removed. This includes the Tstokayarinti hook that
    // newItemsOpenForTheBasket installs, which captures that test's locals by reference.
    SetMesajGosterHook(nullptr);
    SetBaglantiKurPause(nullptr);
    Tstokayarinti::ExecHook = nullptr;
    demo.stop();
  }

  void newItemsOpenForTheBasket()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    // The grid is polled until it is enabled again and the rows are active, which marks the end of
    // the load that follows the tab switch.
    form.tabs()->setCurrentWidget(form.newItems());
    QTRY_VERIFY(form.newItems()->grid()->isEnabled() && form.newItems()->rows().Active());
    QVERIFY(form.newItems()->rows().RecordCount() > 0);
    // The caption is the row count, "=", then the tab's title; for example, 12 rows give "12=Yeni
    // Stoklar".
    QCOMPARE(form.tabs()->caption(form.newItems()),
             QString::number(form.newItems()->rows().RecordCount()) + "=Yeni Stoklar");
    // The BARKOD footer shows the number of rows.
    QCOMPARE(form.newItems()->grid()->footerText("BARKOD"),
             QString::number(form.newItems()->rows().RecordCount()));
    QVERIFY(messages.isEmpty());

    // The basket is loaded first, so the search below sees what it already holds.
    QVERIFY(form.basket()->SepetiYenile());
    int row = -1;
    const int key = form.newItems()->rows().FieldByName("STOK_STOKNO")->Index();
    // Picks the first new item whose STOK_STOKNO is not among the basket's STOKNO values; the loop
    // stops as soon as row is set.
    for (int r = 0; r < form.newItems()->rows().RecordCount() && row < 0; ++r)
      if (!form.basket()->rows().Locate("STOKNO", form.newItems()->rows().CellValue(r, key)))
        row = r;
    QVERIFY(row >= 0);
    const int stokno = form.newItems()->rows().CellValue(row, key).toInt();
    int dialogStokno = -1;
    // Stands in for the dialog's exec: it records the stokno the dialog was given and accepts, so
    // StokSatiriAc goes on with the line.
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      dialogStokno = d.stokno;
      return int(QDialog::Accepted);
    };
    // The row is focused before StokSatiriAc, which is handed the grid, its rows and
    // StokKaynagi::Yeniler.
    form.newItems()->grid()->focusRow(row);
    form.basket()->StokSatiriAc(form.newItems()->grid(), form.newItems()->rows(), StokKaynagi::Yeniler);
    QCOMPARE(dialogStokno, stokno); // the new-item mode knows its item
    // Accepting the dialog puts the item into the basket rows.
    QVERIFY(form.basket()->rows().Locate("STOKNO", stokno));
  }

  // Two dealer computers, one with campaigns and one without.
  void campaignsFollowTheDealerType_data()
  {
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("campaigns");
    QTest::newRow("dealer") << "DEMO-BAYI-3" << true;
    QTest::newRow("dealer without campaigns") << "DEMO-BAYI-4" << false;
  }
  void campaignsFollowTheDealerType()
  {
    QFETCH(QString, computer);
    QFETCH(bool, campaigns);
    TForm1 form;
    login(form, computer);
    // Both the visibility of KAMPFIYAT and whether column K is offered follow the dealer type.
    QCOMPARE(form.newItems()->grid()->isColumnShown("KAMPFIYAT"), campaigns);
    QCOMPARE(form.newItems()->grid()->column("K")->offered, campaigns);
    // load() is called directly here rather than through a tab switch.
    form.campaignItems()->load();
    QTRY_VERIFY(form.campaignItems()->grid()->isEnabled() && form.campaignItems()->rows().Active());
    // Only the dealer with campaigns gets campaign rows; the other gets an active but empty list.
    QCOMPARE(form.campaignItems()->rows().RecordCount() > 0, campaigns);
    if (campaigns) {
      // The price before the campaign comes with every row.
      const double before = form.campaignItems()->rows().FieldByName("ESKIFIYAT")->AsFloat();
      QVERIFY(before >= form.campaignItems()->rows().FieldByName("FIYAT")->AsFloat());
      QVERIFY(!form.campaignItems()
                   ->grid()
                   ->cellText(0, form.campaignItems()->grid()->columnIndex("ESKIFIYAT"))
                   .isEmpty());
    }
    // Same caption rule as the new items tab; with no rows the caption starts with "0=".
    QCOMPARE(form.tabs()->caption(form.campaignItems()),
             QString::number(form.campaignItems()->rows().RecordCount()) + "=Kampanyalı");
  }

  void staffSeeTheQuantities()
  {
    TForm1 form;
    login(form, "DEMO-SATIS-1");
    // A staff computer sees the three quantity columns in both item grids.
    for (DataGrid *grid : {form.newItems()->grid(), form.campaignItems()->grid()})
      for (const char *key : {"KALAN", "ALINANSIPARIS", "VERILENSIPARIS"})
        QVERIFY2(grid->isColumnShown(key), key);
  }

  void announcementsLeadWhereTheySay()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    form.tabs()->setCurrentWidget(form.announcements());
    // Waits until the list is enabled and holds at least one entry.
    QTRY_VERIFY(form.announcements()->list()->isEnabled() && form.announcements()->list()->count() > 0);
    // A separate connection, logged in the same way, asks the server for its own count, which the
    // list is checked against.
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-BAYI-3");
    c.openOrThrow();
    TServerMethods1Client client(c);
    QCOMPARE(form.announcements()->list()->count(), client.AcilisReklamAdet());
    // The first entry carries an icon.
    QVERIFY(!form.announcements()->list()->item(0)->icon().isNull());
    // Each search text leads to a tab: "#KAMPANYA#" goes to the campaign tab and "#YENİ#" to the
    // new items tab. Any other text goes to the stock list, with the text put into the search box.
    form.AramaMetniniIzle("#KAMPANYA#");
    QCOMPARE(form.tabs()->currentWidget(), form.campaignItems());
    form.AramaMetniniIzle("#YENİ#");
    QCOMPARE(form.tabs()->currentWidget(), form.newItems());
    form.AramaMetniniIzle("FREN");
    QCOMPARE(form.tabs()->currentWidget(), form.stockList());
    QCOMPARE(form.searchBox()->text(), QString("FREN"));
    // The search box stays disabled while the search runs; the check polls until it is enabled and
    // rows have come back.
    QTRY_VERIFY(form.searchBox()->isEnabled() && form.stockList()->rows().RecordCount() > 0);
    // Blank text leaves the current tab as it is.
    form.AramaMetniniIzle("   "); // a blank text leads nowhere
    QCOMPARE(form.tabs()->currentWidget(), form.stockList());
  }

  void unreachableServerKeepsTheListAndSaysSo()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    // The first load goes against the running server, so there are rows to keep.
    form.newItems()->load();
    QTRY_VERIFY(form.newItems()->grid()->isEnabled() && form.newItems()->rows().Active());
    const int rows = form.newItems()->rows().RecordCount();
    // The form's connection is pointed at port 1, where the demo server does not listen, so the
    // second load cannot connect.
    form.connection().setParam("Port", "1");
    form.newItems()->load();
    QTRY_VERIFY(form.newItems()->grid()->isEnabled());
    // Exactly one message, the connection failure text; the previous rows are kept both in the
    // data set and in the view's model.
    QCOMPARE(messages, QStringList{kBaglantiKurulamiyor});
    QCOMPARE(form.newItems()->rows().RecordCount(), rows);
    QCOMPARE(form.newItems()->grid()->view()->model()->rowCount(), rows);
  }
};

int main(int argc, char *argv[])
{
  // Shared OpenGL contexts must be requested before the QApplication is created, so main is
  // written out here instead of using QTEST_MAIN.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestIcerik test;
  // qExec runs every private slot in declaration order, calling init before each test.
  return QTest::qExec(&test, argc, argv);
}
#include "tst_icerik.moc"
