// The list loader: the grid is held while the list is fetched and filled and
// given back however that ends; a long table shows its first rows while the
// rest is read, against a real server.

#include "server/servermethods.h"
#include "ui/common/listloader.h"
#include "widgets/datagrid.h"

#include "demobackend.h"
#include "demologin.h"

#include <wire/tablemap.h>

#include <QRegularExpression>
#include <QtTest>

#include <stdexcept>

// Each test makes its own ListLoader; the two network tests share one DemoBackend started in
// initTestCase.
class TestListLoader : public QObject {
  Q_OBJECT

  DemoBackend demo;

  // Runs a stock search for a logged-in dealer. It fetches the login record for "DEMO-BAYI-3",
  // copies it into a fresh TSonucBilgisi and hands ownership of the copy to StokAraGetirTarvesa.
  wire::TableMap search(TServerMethods1Client &client, const QString &text)
  {
    auto record = client.BuyukGetir(QStringLiteral("DEMO-BAYI-3"));
    // A missing record throws, and the loader sees that as a failed fetch.
    if (!record)
      throw std::runtime_error("no login record");
    auto copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(*record);
    return client.StokAraGetirTarvesa(text, std::move(copy));
  }

private slots:
  void initTestCase()
  {
    QString error;
    // The arguments 300 and 3 are passed to DemoBackend::start as they are.
    QVERIFY2(demo.start(300, 3, &error), qPrintable(error));
  }
  void cleanupTestCase() { demo.stop(); }

  // The first rows come once, before the whole table, with the grid attached
  // but still disabled; a load that a newer one replaced shows nothing.
  void aLongTableShowsItsFirstRowsFirst()
  {
    ServerConnection connection;
    connection.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(connection, QStringLiteral("DEMO-BAYI-3"));
    DataGrid grid;
    // The grid is passed as both the first and the second argument.
    ListLoader loader(&grid, &grid, nullptr);
    // What each preview callback saw: which load it came from, how many rows, and whether the grid
    // was attached and enabled at that moment.
    struct Seen {
      QString load;
      qsizetype rows;
      bool attached, enabled;
    };
    QList<Seen> previews;
    QList<wire::TableMap> wholes;
    QList<wire::TableMap> firsts;
    bool settled = false;
    // Starts a named load. The fetch runs the search; the first-rows callback records a preview;
    // the whole-table callback keeps the table; the outcome callback keeps ok. The last argument,
    // 10, is the number of first rows.
    auto start = [&](const QString &name, const QString &text) {
      loader.loadTable(
          connection, [this, text](TServerMethods1Client &client) { return search(client, text); },
          [&, name](wire::TableMap &&first) {
            previews.append({name, first.rows.size(), grid.isAttached(), grid.isEnabled()});
            firsts.append(std::move(first));
          },
          [&, name](wire::TableMap &&whole) {
            // When the whole table arrives, at most one preview has come before it.
            QVERIFY(previews.isEmpty() || previews.size() == 1);
            wholes.append(std::move(whole));
          },
          [&](const ListLoader::Outcome &outcome) { settled = outcome.ok; }, 10);
    };
    // Two loads with the same text back to back: the second replaces the first, so only "newer"
    // may deliver anything.
    start(QStringLiteral("older"), QStringLiteral("FİLTRE")); // replaced before it ends
    start(QStringLiteral("newer"), QStringLiteral("FİLTRE"));
    // Polls for up to 20 seconds until the loader is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isLoading(), 20000);
    QVERIFY(settled);
    QCOMPARE(wholes.size(), 1);
    // The table must be longer than 10 rows, or no preview would be sent at all.
    QVERIFY2(wholes[0].rows.size() > 10, "the search finds more than the first rows");
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews[0].load, QStringLiteral("newer"));
    // The preview holds exactly the first 10 rows and arrives while the grid is still disabled.
    QCOMPARE(previews[0].rows, 10);
    QVERIFY(!previews[0].enabled);
    // The preview has the same columns as the whole table, and its rows equal the whole table's
    // first 10.
    QCOMPARE(firsts[0].columns.size(), wholes[0].columns.size());
    for (qsizetype r = 0; r < 10; ++r)
      QCOMPARE(firsts[0].rows[r], wholes[0].rows[r]);
    // Once the load ends, the grid is attached and enabled again.
    QVERIFY(grid.isAttached());
    QVERIFY(grid.isEnabled());
  }

  // A table no longer than the first rows comes only whole.
  void aShortTableComesOnlyWhole()
  {
    ServerConnection connection;
    connection.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(connection, QStringLiteral("DEMO-BAYI-3"));
    // No grid here: the loader gets this object as its first argument and null for the other two.
    ListLoader loader(this, nullptr, nullptr);
    int previews = 0;
    qsizetype rows = -1;
    // With 100000 as the first-rows count the table is never longer, so the preview callback must
    // not run. The empty outcome callback is accepted.
    loader.loadTable(
        connection,
        [this](TServerMethods1Client &client) { return search(client, QStringLiteral("FİLTRE")); },
        [&](wire::TableMap &&) { ++previews; }, [&](wire::TableMap &&whole) { rows = whole.rows.size(); }, {},
        100000);
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isLoading(), 20000);
    QVERIFY(rows > 0);
    QCOMPARE(previews, 0);
  }

  void loadHereHoldsTheGridAndGivesItBack()
  {
    DataGrid grid;
    ListLoader loader(&grid, &grid, nullptr);
    bool heldInside = false;
    // loadHere runs the work at once, inside the call. While it runs, the grid is detached and
    // disabled and the loader reports loading.
    loader.loadHere([&] { heldInside = !grid.isAttached() && !grid.isEnabled() && loader.isLoading(); });
    // The lambda ran before loadHere returned.
    QVERIFY(heldInside);
    QVERIFY(grid.isAttached());
    QVERIFY(grid.isEnabled());
    QVERIFY(!loader.isLoading());
  }

  void aFailureIsLoggedPassedOnAndTheGridGivenBack()
  {
    DataGrid grid;
    ListLoader loader(&grid, &grid, nullptr);
    // The failure is logged as a warning that names the error text; ignoreMessage makes the test
    // expect that warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("list load failed.*Sunucu hatası"));
    bool passedOn = false;
    try {
      // The exception reaches the caller with its text unchanged.
      loader.loadHere([] { throw std::runtime_error("Sunucu hatası"); });
    } catch (const std::runtime_error &e) {
      passedOn = QString::fromUtf8(e.what()) == QStringLiteral("Sunucu hatası");
    }
    QVERIFY(passedOn);
    // Even after a throw, the grid is attached and enabled and the loader is idle.
    QVERIFY(grid.isAttached());
    QVERIFY(grid.isEnabled());
    QVERIFY(!loader.isLoading());
  }
};

QTEST_MAIN(TestListLoader)
#include "tst_listloader.moc"
