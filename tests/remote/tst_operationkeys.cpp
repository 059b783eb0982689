// Writing calls run once per operation key: a line that drops after the
// server committed and before the answer arrived, followed by the user's
// second click, changes what is stored once. Tried through a relay that cuts
// the link at the answer, on SQLite and (when the tests have one) PostgreSQL.

#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "admin/demodata.h"
#include "methods/common.h"
#include "net/appserver.h"
#include "storage/storage.h"

#include "demologin.h"
#include "loopbackrelay.h"

#include <wire/baglantiu.h>
#include <wire/catalogue.h>
#include <wire/frame.h>
#include <wire/jsonform.h>
#include <wire/value.h>

#include <QPointer>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <memory>

namespace {

// A loopback relay in front of a server. Armed, it cuts the next connection
// that gets a call's answer: the answer is not passed on and both ends are
// closed, as a line that drops at that moment.
class CuttingRelay : public LoopbackRelay {
public:
  explicit CuttingRelay(quint16 target) : LoopbackRelay(target) {}
  ~CuttingRelay() override { stopRelay(); }
  void arm() { armed_ = true; }
  int cuts() const { return cuts_.load(); }
  int accepted() const { return accepted_.load(); }
  // Ends every connection through the relay, as a server that closed its
  // idle sessions would.
  void closeAll()
  {
    QMetaObject::invokeMethod(
        threadObject(),
        [this] {
          for (const QPointer<QTcpSocket> &client : std::as_const(clients_))
            if (client)
              client->disconnectFromHost();
        },
        Qt::BlockingQueuedConnection);
  }

private:
  void relay(QTcpSocket *client) override
  {
    ++accepted_;
    clients_.append(client);
    auto *server = new QTcpSocket(client);
    auto fromServer = std::make_shared<QByteArray>();
    auto framesSeen = std::make_shared<int>(0);
    server->connectToHost(QHostAddress::LocalHost, target_);
    QObject::connect(client, &QTcpSocket::readyRead, server, [client, server] {
      if (server->state() == QAbstractSocket::ConnectedState)
        server->write(client->readAll());
    });
    QObject::connect(server, &QTcpSocket::connected, server,
                     [client, server] { server->write(client->readAll()); });
    QObject::connect(server, &QTcpSocket::readyRead, client, [this, client, server, fromServer, framesSeen] {
      fromServer->append(server->readAll());
      // Whole frames only: the first is the hello's answer, later ones answer calls.
      while (fromServer->size() >= 4) {
        const qsizetype length = 4 + qFromBigEndian<quint32>(fromServer->constData());
        if (fromServer->size() < length)
          break;
        const QByteArray frame = fromServer->left(length);
        fromServer->remove(0, length);
        if ((*framesSeen)++ > 0 && armed_.exchange(false)) {
          ++cuts_;
          server->abort();
          client->abort();
          client->deleteLater();
          return;
        }
        client->write(frame);
      }
    });
    auto end = [client] { client->disconnectFromHost(); };
    QObject::connect(server, &QTcpSocket::disconnected, client, end);
    QObject::connect(client, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
  }

  std::atomic<bool> armed_{false};
  std::atomic<int> cuts_{0};
  std::atomic<int> accepted_{0};
  QList<QPointer<QTcpSocket>> clients_; // the relay thread's
};

// One engine with demo data, its methods and a plain-TCP server.
struct Site {
  std::unique_ptr<backend::Storage> storage;
  std::unique_ptr<backend::ServerContext> context;
  backend::MethodRegistry registry;
  std::unique_ptr<backend::ServerThread> server;
};

constexpr int kDealer = 5;
constexpr int kStock = 7;

// The login record the calls carry: the dealer's.
std::unique_ptr<TSonucBilgisi> loginRecord()
{
  auto record = std::make_unique<TSonucBilgisi>();
  record->SetCARINO(kDealer);
  return record;
}

double basketQuantity(TServerMethods1Client &client)
{
  const wire::TableMap basket = client.SepetVer2(kDealer);
  const int stockColumn = basket.columnIndex(QStringLiteral("STOKNO"));
  const int quantityColumn = basket.columnIndex(QStringLiteral("MIKTAR"));
  double total = 0;
  for (const auto &row : basket.rows)
    if (row.at(stockColumn).toInt() == kStock)
      total += row.at(quantityColumn).toDouble();
  return total;
}

qint32 addTwo(TServerMethods1Client &client)
{
  return client.SepetEkle2(loginRecord(), kDealer, kStock, QString(), QString(), 2.0, 0, 0, 0, 0, 0, 0, 0, 0);
}

backend::Session loggedIn(backend::MethodRegistry &registry, const QString &computer)
{
  QString user, password;
  DemoHesabi(computer, &user, &password);
  backend::Session session;
  session.peer = QStringLiteral("127.0.0.1:1");
  session.computer = computer;
  session.role = QStringLiteral("methods");
  session.token = registry
                      .dispatch(session, wire::kCommandPrefix + QStringLiteral("GirisKontrol"),
                                QCborArray{computer, user, password})
                      .at(0)
                      .toString();
  return session;
}

QCborArray addCall(int stokno)
{
  QCborArray params;
  params << wire::embedJson(wire::toJson(loginRecord().get())) << kDealer << stokno << QString() << QString()
         << 2.0 << 0.0 << 0.0 << 0.0 << 0 << 0 << 0.0 << 0.0 << 0.0;
  return params;
}

} // namespace

class TstOperationKeys : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  Site sqlite_;
  std::unique_ptr<Site> postgres_;

  static void serve(Site &site)
  {
    site.context = std::make_unique<backend::ServerContext>(*site.storage);
    backend::addAllMethods(site.registry, *site.context);
    backend::ServerOptions options{QHostAddress::LocalHost, 0};
    options.plainTcp = true;
    site.server = std::make_unique<backend::ServerThread>(site.registry, options);
    QString error;
    QVERIFY2(site.server->start(&error), qPrintable(error));
  }

  Site *site(bool postgres)
  {
    if (postgres && !postgres_)
      return nullptr;
    return postgres ? postgres_.get() : &sqlite_;
  }

  void engines()
  {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }

private slots:
  void initTestCase()
  {
    backend::DemoOptions demo;
    demo.items = 50;
    demo.dealers = 6;
    QString error;
    sqlite_.storage = std::make_unique<backend::Storage>(backend::StorageOptions{dir_.path(), {}});
    QVERIFY2(sqlite_.storage->open(&error), qPrintable(error));
    QVERIFY2(backend::fillDemoDataIfEmpty(*sqlite_.storage, demo, &error), qPrintable(error));
    serve(sqlite_);

    const QString url = qEnvironmentVariable("TARVESA_TEST_PG_URL");
    if (url.startsWith(QLatin1String("postgresql://"))) {
      {
        backend::Storage wipe({{}, url});
        QSqlDatabase db = wipe.db();
        backend::exec(db, "DROP SCHEMA public CASCADE");
        backend::exec(db, "CREATE SCHEMA public");
      }
      postgres_ = std::make_unique<Site>();
      postgres_->storage = std::make_unique<backend::Storage>(backend::StorageOptions{{}, url});
      QVERIFY2(postgres_->storage->open(&error), qPrintable(error));
      QVERIFY2(backend::fillDemoDataIfEmpty(*postgres_->storage, demo, &error), qPrintable(error));
      serve(*postgres_);
    }
  }

  void cleanupTestCase()
  {
    for (Site *s : {&sqlite_, postgres_.get()})
      if (s && s->server)
        s->server->stop();
  }

  // The answer of a basket addition is cut after the commit. On a new
  // connection the call fails, and the user's second click carries the same
  // key and adds nothing more; on a connection kept from an earlier
  // operation the call is sent again on a new one by itself, with the same
  // effect. Once answered, the same addition again is a new operation.
  void lostAnswerIsNotDoubled_data()
  {
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<bool>("keptLinks");
    QTest::newRow("sqlite, new connections") << false << false;
    QTest::newRow("sqlite, kept connections") << false << true;
    QTest::newRow("postgres, new connections") << true << false;
    QTest::newRow("postgres, kept connections") << true << true;
  }
  void lostAnswerIsNotDoubled()
  {
    QFETCH(bool, postgres);
    QFETCH(bool, keptLinks);
    Site *s = site(postgres);
    if (!s)
      QSKIP("PostgreSQL is not available: set TARVESA_TEST_PG_URL");
    CuttingRelay relay(s->server->port());
    const quint16 port = relay.startRelay();
    ServerConnection::setKeepLinks(keptLinks);
    struct Restore {
      ~Restore() { ServerConnection::setKeepLinks(true); }
    } restore;

    ServerConnection connection;
    connection.setParam(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
    connection.setParam(QStringLiteral("Port"), QString::number(port));
    connection.setParam(QStringLiteral("Encryption"), QStringLiteral("none"));
    DemoGirisYap(connection, QStringLiteral("PC-BAYI-%1").arg(kDealer));

    double before = -1;
    {
      auto c = connection.clone();
      QVERIFY(c->open());
      TServerMethods1Client client(*c);
      client.SepetHepsiniSil(loginRecord());
      before = basketQuantity(client);
    }
    QCOMPARE(before, 0.0);

    {
      auto c = connection.clone();
      QVERIFY(c->open());
      TServerMethods1Client client(*c);
      relay.arm();
      if (keptLinks) {
        QCOMPARE(addTwo(client), 1);
      } else {
        try {
          addTwo(client);
          QFAIL("the answer should have been cut");
        } catch (const RemoteError &e) {
          QCOMPARE(e.code(), QStringLiteral("connection"));
        }
      }
    }
    QCOMPARE(relay.cuts(), 1);
    {
      auto c = connection.clone();
      QVERIFY(c->open());
      TServerMethods1Client client(*c);
      QCOMPARE(basketQuantity(client), 2.0); // the server did commit, once
      if (!keptLinks) {
        QCOMPARE(addTwo(client), 1); // the second click: the first answer
        QCOMPARE(basketQuantity(client), 2.0);
      }
      QCOMPARE(addTwo(client), 1); // answered before: a new addition
      QCOMPARE(basketQuantity(client), 4.0);
    }
  }

  // An operation takes the connection the one before left open; one the
  // server has closed meanwhile is not taken.
  void keptConnections()
  {
    CuttingRelay relay(sqlite_.server->port());
    const quint16 port = relay.startRelay();
    ServerConnection connection;
    connection.setParam(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
    connection.setParam(QStringLiteral("Port"), QString::number(port));
    connection.setParam(QStringLiteral("Encryption"), QStringLiteral("none"));
    DemoGirisYap(connection, QStringLiteral("PC-BAYI-%1").arg(kDealer));
    QCOMPARE(relay.accepted(), 1); // the login's own, kept as the token's
    auto operation = [&] {
      auto c = connection.clone();
      QVERIFY(c->open());
      TServerMethods1Client client(*c);
      basketQuantity(client);
    };
    for (int i = 0; i < 3; ++i)
      operation();
    QCOMPARE(relay.accepted(), 1);
    relay.closeAll();
    QThread::msleep(50);
    operation();
    QCOMPARE(relay.accepted(), 2);
    // Several at once: each its own connection, all kept for the next ones.
    {
      auto a = connection.clone(), b = connection.clone();
      QVERIFY(a->open());
      QVERIFY(b->open());
      TServerMethods1Client ca(*a), cb(*b);
      basketQuantity(ca);
      basketQuantity(cb);
    }
    QCOMPARE(relay.accepted(), 3);
    operation();
    operation();
    QCOMPARE(relay.accepted(), 3);
  }

  // The server's side of the rule: a key belongs to its account and method,
  // and a call that fails records nothing.
  void keyRules_data() { engines(); }
  void keyRules()
  {
    QFETCH(bool, postgres);
    Site *s = site(postgres);
    if (!s)
      QSKIP("PostgreSQL is not available: set TARVESA_TEST_PG_URL");
    const QString add = wire::kCommandPrefix + QStringLiteral("SepetEkle2");
    backend::Session dealer = loggedIn(s->registry, QStringLiteral("PC-BAYI-%1").arg(kDealer));
    const QString key = QStringLiteral("keyrules-%1-0123456789").arg(postgres ? "pg" : "lite");

    // An unknown part fails: the key stays free for the call that works.
    dealer.operationKey = key;
    QVERIFY_THROWS_EXCEPTION(backend::MethodError, s->registry.dispatch(dealer, add, addCall(999999)));
    QCOMPARE(s->registry.dispatch(dealer, add, addCall(kStock)), QCborArray{1});
    QCOMPARE(s->registry.dispatch(dealer, add, addCall(kStock)), QCborArray{1});
    const int rows =
        backend::scalar(s->storage->db(),
                        QStringLiteral("SELECT COUNT(*) FROM operation_keys WHERE op_key = ?"), {key})
            .toInt();
    QCOMPARE(rows, 1);

    // Another account, or another method, with the same key is refused.
    backend::Session staff = loggedIn(s->registry, QStringLiteral("DEMO-SATIS-2"));
    staff.operationKey = key;
    try {
      s->registry.dispatch(staff, add, addCall(kStock));
      QFAIL("another account's key was taken");
    } catch (const backend::MethodError &e) {
      QCOMPARE(e.code, QStringLiteral("params"));
    }
    try {
      s->registry.dispatch(dealer, wire::kCommandPrefix + QStringLiteral("SepetSecimGuncelle"), {1, 1});
      QFAIL("the key of another method was taken");
    } catch (const backend::MethodError &e) {
      QCOMPARE(e.code, QStringLiteral("params"));
    }
  }
};

QTEST_MAIN(TstOperationKeys)
#include "tst_operationkeys.moc"
