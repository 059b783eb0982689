// Two server processes on one PostgreSQL database, over the wire: a login
// made on one holds on the other, a basket filled through one is sent as an
// order through the other, orders from both are one history, and a
// notification posted anywhere reaches the channels of both. Runs when
// TARVESA_TEST_PG_URL names a database it may empty and TARVESA_SERVER_BIN
// the server program.

#include "testtls.h"

#include "server/bildirimkanali.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "demologin.h"

#include "admin/demodata.h"
#include "net/notifier.h"
#include "storage/notifications.h"
#include "storage/storage.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A tarvesa-server process on the test database; its method port is read
// from the line it prints when it serves.
struct ServerProcess {
  QProcess process;
  quint16 port = 0;
  QString output;

  bool start(const QString &program, const QString &url)
  {
    const TestTls &tls = TestCertificate();
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {"--config", "/dev/null", "--database", url, "--port", "0", "--http-port", "0",
                            "--tls-cert", tls.certificateFile, "--tls-key", tls.keyFile});
    if (!process.waitForStarted())
      return false;
    static const QRegularExpression serving(QStringLiteral("serving methods on port (\\d+)"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && process.state() == QProcess::Running) {
      process.waitForReadyRead(200);
      output += QString::fromUtf8(process.readAll());
      const auto match = serving.match(output);
      if (match.hasMatch()) {
        port = quint16(match.captured(1).toUInt());
        return true;
      }
    }
    return false;
  }
  ~ServerProcess()
  {
    if (process.state() == QProcess::Running) {
      process.terminate();
      if (!process.waitForFinished(5000))
        process.kill();
      process.waitForFinished(2000);
    }
  }
};

} // namespace

class TestScaleOut : public QObject {
  Q_OBJECT

  QString url;
  ServerProcess servers[2];

  std::unique_ptr<ServerConnection> connect(int server, const QString &computer)
  {
    auto c = std::make_unique<ServerConnection>();
    c->setParam("HostName", "127.0.0.1");
    c->setParam("Port", QString::number(servers[server].port));
    c->setParam("ComputerId", computer);
    return c;
  }

  static std::unique_ptr<TSonucBilgisi> copyOf(const TSonucBilgisi &record)
  {
    auto copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(record);
    return copy;
  }

private slots:
  void initTestCase()
  {
    url = qEnvironmentVariable("TARVESA_TEST_PG_URL");
    const QString program = qEnvironmentVariable("TARVESA_SERVER_BIN");
    if (!url.startsWith(QLatin1String("postgresql://")) || program.isEmpty())
      QSKIP("needs TARVESA_TEST_PG_URL (.ci/run starts a PostgreSQL server) and TARVESA_SERVER_BIN");
    TrustTestServer();
    QString error;
    try {
      backend::Storage storage({{}, url});
      QSqlDatabase db = storage.db();
      backend::exec(db, "DROP SCHEMA public CASCADE");
      backend::exec(db, "CREATE SCHEMA public");
      QVERIFY2(storage.open(&error), qPrintable(error));
      backend::DemoOptions demo;
      demo.items = 300;
      demo.dealers = 5;
      QVERIFY2(backend::fillDemoDataIfEmpty(storage, demo, &error), qPrintable(error));
    } catch (const std::exception &e) {
      QFAIL(e.what());
    }
    for (ServerProcess &server : servers)
      QVERIFY2(server.start(program, url), qPrintable(server.output));
    QVERIFY(servers[0].port != servers[1].port);
  }

  void ordersThroughBothServersAreOneHistory()
  {
    // One login, made through the first server, speaks on the second too.
    auto first = connect(0, "DEMO-BAYI-3");
    QVERIFY(DemoGiris(*first, "DEMO-BAYI-3"));
    QVERIFY(first->open());
    auto second = connect(1, "DEMO-BAYI-3");
    second->setParam("SessionToken", first->param("SessionToken"));
    QVERIFY(second->open());
    TServerMethods1Client one(*first);
    TServerMethods1Client two(*second);
    auto record = std::make_unique<TSonucBilgisi>();
    record->Kopyala(*two.BuyukGetir("DEMO-BAYI-3"));
    QCOMPARE(record->CARINO(), 1);

    const int before = one.OncekiSiparisler(1)->table().rows.size();
    const wire::TableMap found = two.StokAraGetirTarvesa("fren", copyOf(*record));
    QVERIFY(found.rows.size() >= 2);
    const int stokno = found.rows[0].at(found.columnIndex("STOK_STOKNO")).toInt();
    // Filled through one server, sent through the other, in both directions.
    QCOMPARE(one.SepetHepsiniSil(copyOf(*record)), 1);
    QCOMPARE(one.SepetEkle2(copyOf(*record), 1, stokno, "", "", 2, 20, 0, 0, record->Sirano(), 0, 0, 0, 0),
             1);
    QCOMPARE(two.SepetVer2(1).rows.size(), 1);
    QVERIFY(two.SiparisKaydet(copyOf(*record), 1, 1, 1, "birinci", record->Sirano(), 1));
    QCOMPARE(two.SepetEkle2(copyOf(*record), 1, stokno, "", "", 3, 20, 0, 0, record->Sirano(), 0, 0, 0, 0),
             1);
    QVERIFY(one.SiparisKaydet(copyOf(*record), 1, 1, 1, "ikinci", record->Sirano(), 1));
    QCOMPARE(one.SepetVer2(1).rows.size(), 0);

    for (TServerMethods1Client *client : {&one, &two}) {
      const wire::TableMap orders = client->OncekiSiparisler(1)->table();
      QCOMPARE(orders.rows.size(), before + 2);
      QStringList notes;
      QList<int> numbers;
      for (const wire::Row &row : orders.rows) {
        notes << row.at(orders.columnIndex("VERENINNOTU")).toString();
        numbers << row.at(orders.columnIndex("IDNO")).toInt();
      }
      QVERIFY(notes.contains("birinci"));
      QVERIFY(notes.contains("ikinci"));
      QCOMPARE(QSet<int>(numbers.begin(), numbers.end()).size(), numbers.size()); // no number twice
    }
  }

  void aNotificationReachesTheChannelsOfBothServers()
  {
    std::atomic<int> notified[2] = {0, 0};
    BildirimKanali channels[2];
    for (int s = 0; s < 2; ++s) {
      auto login = connect(s, "DEMO-BAYI-3");
      QVERIFY(DemoGiris(*login, "DEMO-BAYI-3"));
      BildirimKanali::Ayarlar settings;
      settings.host = QStringLiteral("127.0.0.1");
      settings.port = servers[s].port;
      settings.computerId = QStringLiteral("DEMO-BAYI-3");
      settings.token = login->param("SessionToken");
      settings.firstRetryMs = 100;
      channels[s].start(settings, [&notified, s] { ++notified[s]; });
    }
    QTRY_VERIFY_WITH_TIMEOUT(channels[0].registered() && channels[1].registered(), 10000);
    // Posted as "tarvesa-server notify" posts it, from a third process's
    // point of view: neither server made it.
    backend::Storage poster({{}, url});
    backend::postNotification(poster, QStringLiteral("refresh"));
    // LISTEN/NOTIFY wakes both at once; the poll behind it would take 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(notified[0] == 1 && notified[1] == 1, 5000);
    backend::postNotification(poster, QStringLiteral("refresh"));
    QTRY_VERIFY_WITH_TIMEOUT(notified[0] == 2 && notified[1] == 2, 5000);
    for (BildirimKanali &channel : channels)
      channel.stop();
  }

  // An administrator's logout, run as its own process, closes the
  // account's channels on both servers at once (NOTIFY wakes them), and
  // they cannot come back with the ended token.
  void aLogoutClosesTheChannelsOfBothServers()
  {
    BildirimKanali channels[2];
    auto login = connect(0, "DEMO-BAYI-3");
    QVERIFY(DemoGiris(*login, "DEMO-BAYI-3"));
    for (int s = 0; s < 2; ++s) {
      BildirimKanali::Ayarlar settings;
      settings.host = QStringLiteral("127.0.0.1");
      settings.port = servers[s].port;
      settings.computerId = QStringLiteral("DEMO-BAYI-3");
      settings.token = login->param("SessionToken");
      settings.firstRetryMs = 100;
      channels[s].start(settings, [] {});
    }
    QTRY_VERIFY_WITH_TIMEOUT(channels[0].registered() && channels[1].registered(), 10000);
    QProcess logout;
    logout.start(qEnvironmentVariable("TARVESA_SERVER_BIN"),
                 {"account", "logout", "BAYI", "--config", "/dev/null", "--database", url});
    QVERIFY(logout.waitForFinished(30000));
    QVERIFY2(logout.exitCode() == 0, logout.readAllStandardError().constData());
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!channels[0].registered() && !channels[1].registered(), 3000);
    QVERIFY(clock.elapsed() < 3000);
    QTest::qWait(1500); // its retries are refused
    QVERIFY(!channels[0].registered() && !channels[1].registered());
    for (BildirimKanali &channel : channels)
      channel.stop();
  }
};

QTEST_MAIN(TestScaleOut)
#include "tst_scaleout.moc"
