// The connection core against hostile and crowded peers: certificates,
// floods of silent connections, half-sent frames, slow calls beside quick
// ones, and many channels.

#include "testtls.h"

#include "server/baglantikur.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"

#include "methods/methodregistry.h"
#include "net/appserver.h"
#include "net/notifier.h"
#include "net/session.h"
#include "net/tlsfiles.h"

#include <wire/answer.h>
#include <wire/frame.h>
#include <wire/tablemap.h>

#include <QCborArray>
#include <QCryptographicHash>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Builds the greeting a peer sends first. "methods" is the role of calling clients and "channel"
// is the role used for notification channels below; version 1 is the version the server welcomes.
QCborMap hello(const QString &role = QStringLiteral("methods"))
{
  QCborMap m;
  m.insert(QStringLiteral("hello"), QStringLiteral("tarvesa-b2b"));
  m.insert(QStringLiteral("version"), 1);
  m.insert(QStringLiteral("role"), role);
  m.insert(QStringLiteral("computer"), QStringLiteral("TEST"));
  return m;
}

// One call with id 1 asking the server's echo to return ["x"], which the tests look for in the
// answer's "out".
QCborMap echoCall()
{
  QCborMap m;
  m.insert(QStringLiteral("id"), 1);
  m.insert(QStringLiteral("call"), QStringLiteral("TServerMethods1.EchoString"));
  m.insert(QStringLiteral("params"), QCborArray{QStringLiteral("x")});
  return m;
}

// A raw peer speaking frames by hand over plain TCP, from any loopback address.
struct Peer {
  QTcpSocket socket;
  // Declared after socket, so the socket exists before the channel is built on its address.
  wire::FramedChannel channel{&socket};

  bool connect(quint16 port, const QString &from = QString())
  {
    if (!from.isEmpty() && !socket.bind(QHostAddress(from)))
      return false;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(3000);
  }
  // One request and one reply, each waiting up to 3 s; the optional is empty when no frame comes
  // back.
  std::optional<QCborMap> ask(const QCborMap &message)
  {
    channel.send(message, 3000);
    return channel.receive(3000);
  }
  // The state is read again after the wait, so a close that finished during it counts even when
  // the wait reports false.
  bool closedByServer(int ms = 3000)
  {
    if (socket.state() == QAbstractSocket::UnconnectedState)
      return true;
    return socket.waitForDisconnected(ms) || socket.state() == QAbstractSocket::UnconnectedState;
  }
};

// The returned pointer lets a caller chain configure(...)->open(). TLS stays on unless tls is
// false, which must match a server built with options(false).
ServerConnection *configure(ServerConnection &c, quint16 port, bool tls = true)
{
  c.setParam(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
  c.setParam(QStringLiteral("Port"), QString::number(port));
  c.setParam(QStringLiteral("ComputerId"), QStringLiteral("TEST"));
  if (!tls)
    c.setParam(QStringLiteral("Encryption"), QStringLiteral("none"));
  return &c;
}

// A hello check that takes the token "iyi" only.
QCborMap checkToken(const QCborMap &hello)
{
  // An empty map accepts the hello; a map with an error and code "auth" refuses it, and that is
  // the code the tests expect for a bad token.
  QCborMap refusal;
  if (hello.value(QStringLiteral("token")).toString() != QLatin1String("iyi")) {
    refusal.insert(QStringLiteral("error"), QStringLiteral("Oturum geçersiz."));
    refusal.insert(QStringLiteral("code"), QStringLiteral("auth"));
  }
  return refusal;
}

// A table of two rows, as a handler sends them ahead of its answer.
wire::TableMap twoRows()
{
  wire::TableMap table;
  table.columns = {{QStringLiteral("NO"), wire::ColumnType::Int32}};
  table.rows = {{1}, {2}};
  return table;
}

// Returns the "out" array that the server echoes back.
QCborArray echo(ServerConnection &c, const QString &text)
{
  return c.call(QStringLiteral("TServerMethods1.EchoString"), QCborArray{text});
}

} // namespace

class TestConnections : public QObject {
  Q_OBJECT

  backend::MethodRegistry registry;
  // Written by the server's log callback and read by logged(), each under logMutex.
  QStringList logLines;
  QMutex logMutex;

  // Starts from the test TLS settings. For plain TCP it also clears the TLS configuration, and
  // every set of options carries a log callback that appends to logLines.
  backend::ServerOptions options(bool tls)
  {
    backend::ServerOptions o = TestServerOptions();
    o.plainTcp = !tls;
    if (!tls)
      o.tls = QSslConfiguration();
    o.log = [this](const QString &line) {
      QMutexLocker lock(&logMutex);
      logLines.append(line);
    };
    return o;
  }
  // True when any log line so far contains part; tests poll it with QTRY_VERIFY because a line may
  // come after the event it reports.
  bool logged(const QString &part)
  {
    QMutexLocker lock(&logMutex);
    return std::any_of(logLines.begin(), logLines.end(), [&](const QString &l) { return l.contains(part); });
  }

private slots:
  // The pause hook given to SetBaglantiKurPause returns at once, so nothing in BaglantiKur sleeps
  // during these tests.
  void initTestCase()
  {
    backend::addBasicMethods(registry);
    SetBaglantiKurPause([](int) {});
  }

  void theServerIsVerifiedByItsCertificate_data()
  {
    QTest::addColumn<QString>("serverCertificate");
    QTest::addColumn<bool>("opens");
    QTest::newRow("the trusted certificate") << "server" << true;
    QTest::newRow("another certificate") << "other" << false;
  }
  // The client trusts one certificate only, so a server with the other one must fail the open and
  // set certificateRefused.
  void theServerIsVerifiedByItsCertificate()
  {
    QFETCH(QString, serverCertificate);
    QFETCH(bool, opens);
    backend::ServerOptions o = options(true);
    o.tls = TestCertificate(serverCertificate).server;
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());

    ServerConnection c;
    configure(c, server.port());
    QString error;
    QCOMPARE(c.open(&error), opens);
    QCOMPARE(c.certificateRefused(), !opens);
    if (opens) {
      QCOMPARE(echo(c, QStringLiteral("şifreli")), QCborArray{QStringLiteral("şifreli")});
    } else {
      QVERIFY2(error.contains(QStringLiteral("certificate")), qPrintable(error));
      // A refused certificate is not tried again.
      c.close();
      // openAttempts of 2 counts the open above plus a single attempt by BaglantiKur.
      QVERIFY(!BaglantiKur(c, 0));
      QCOMPARE(c.openAttempts(), 2);
    }
    server.stop();
  }

  // The server makes a site authority once and its serving certificate from
  // it; a renewal gives a new serving certificate that the clients trust with
  // nothing new on their side. A folder from before keeps its certificate.
  void aRenewedCertificateNeedsNothingNewOnTheClient()
  {
    QTemporaryDir dir;
    const QString tls = dir.filePath(QStringLiteral("tls"));
    QString cert, key, error;
    bool created = false;
    // Renewing before ensureSiteCertificate has made an authority must fail.
    QVERIFY2(backend::renewSiteCertificate(tls, {}, &error) == false, "no authority yet");
    QVERIFY2(
        backend::ensureSiteCertificate(tls, {QStringLiteral("bayi.example")}, &cert, &key, &created, &error),
        qPrintable(error));
    QVERIFY(created);
    // The authority's private key must be readable by neither group nor others.
    QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("tls/ca.key"))) &
                 (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());
    // Restores the test trust on scope exit, also when a failed check returns early.
    struct Restore {
      ~Restore() { TrustTestServer(); }
    } restore;
    // Each round starts a server with the current certificate files, records the serving
    // certificate's SHA-256 digest and makes one echo call.
    auto connectOnce = [&](QByteArray *fingerprint) {
      backend::ServerOptions o = options(true);
      // The clients trust the authority alone.
      qputenv("TARVESA_CA", QFile::encodeName(dir.filePath(QStringLiteral("tls/ca.crt"))));
      QVERIFY2(backend::loadServerTls(cert, key, &o.tls, &error), qPrintable(error));
      *fingerprint = o.tls.localCertificate().digest(QCryptographicHash::Sha256);
      QCOMPARE(o.tls.localCertificateChain().size(), 2); // the authority goes with it
      backend::ServerThread server(registry, o);
      QVERIFY(server.start());
      // With links not kept, the open makes its own connection to this server instead of reusing
      // an earlier one; the setting is put back before the server stops.
      ServerConnection::setKeepLinks(false);
      ServerConnection c;
      configure(c, server.port());
      QVERIFY2(c.open(&error), qPrintable(error));
      QCOMPARE(echo(c, QStringLiteral("yenilendi")), QCborArray{QStringLiteral("yenilendi")});
      c.close();
      ServerConnection::setKeepLinks(true);
      server.stop();
    };
    QByteArray first, renewed;
    connectOnce(&first);
    // The authority is read before renewal so the file can be compared byte for byte afterwards.
    const QByteArray authority = [&] {
      QFile f(dir.filePath(QStringLiteral("tls/ca.crt")));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY2(backend::renewSiteCertificate(tls, {}, &error), qPrintable(error));
    connectOnce(&renewed);
    // Renewal must change the serving certificate while ca.crt stays identical, which is why
    // clients need nothing new.
    QVERIFY(first != renewed);
    QFile f(dir.filePath(QStringLiteral("tls/ca.crt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), authority);
    // A second start changes nothing.
    QVERIFY(backend::ensureSiteCertificate(tls, {}, &cert, &key, &created, &error));
    QVERIFY(!created);

    // A folder with a self-signed certificate from before keeps it.
    QTemporaryDir old;
    const QString oldTls = old.filePath(QStringLiteral("tls"));
    QVERIFY(backend::ensureSelfSignedCertificate(oldTls, {}, &cert, &key, &created, &error));
    QVERIFY(backend::ensureSiteCertificate(oldTls, {}, &cert, &key, &created, &error));
    QVERIFY(!created);
    // The old folder gains no authority file.
    QVERIFY(!QFile::exists(old.filePath(QStringLiteral("tls/ca.crt"))));
  }

  // A new connection resumes the client's TLS session (no certificate sent
  // nor verified), by name or by address.
  void theNextConnectionResumesTheTlsSession_data()
  {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("encryption");
    QTest::newRow("TLS 1.2, by address") << "127.0.0.1"
                                         << "tls";
    QTest::newRow("TLS 1.3, by address") << "127.0.0.1"
                                         << "tls1.3";
    // localhost may name ::1 first, where nobody listens: the next address serves.
    QTest::newRow("TLS 1.2, by name") << "localhost"
                                      << "tls";
  }
  void theNextConnectionResumesTheTlsSession()
  {
    QFETCH(QString, host);
    QFETCH(QString, encryption);
    backend::ServerOptions o = options(true);
    o.tls = TestCertificate(QStringLiteral("resumption")).server;
    // The client trusts the resumption certificate alone; TrustTestServer at the end puts the
    // usual trust back.
    qputenv("TARVESA_CA", TestCertificate(QStringLiteral("resumption")).certificateFile.toUtf8());
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());
    // New connections, not the one the operation before kept open.
    ServerConnection::setKeepLinks(false);
    // Restores keeping links on scope exit, even when a check returns early.
    struct Restore {
      ~Restore() { ServerConnection::setKeepLinks(true); }
    } restore;
    ServerConnection c;
    configure(c, server.port());
    c.setParam(QStringLiteral("HostName"), host);
    c.setParam(QStringLiteral("Encryption"), encryption);
    // Also when the hello goes out with the first call.
    for (int i = 0; i < 4; ++i) {
      QString error;
      // Even rounds use open and odd rounds use openWithFirstCall. Only the first round makes a
      // full handshake, so tlsResumed is false there and true in each later round.
      QVERIFY2(i % 2 ? c.openWithFirstCall(&error, nullptr) : c.open(&error), qPrintable(error));
      QCOMPARE(c.tlsResumed(), i > 0);
      QCOMPARE(echo(c, QStringLiteral("yine")), QCborArray{QStringLiteral("yine")});
      c.close();
    }
    server.stop();
    TrustTestServer();
  }

  void theProgramMakesItsCertificateOnFirstStart()
  {
    // The server program's path comes from the environment; without it the test is skipped.
    const QString program = qEnvironmentVariable("TARVESA_SERVER_BIN");
    if (program.isEmpty())
      QSKIP("TARVESA_SERVER_BIN is not set");
    QTemporaryDir data;
    QByteArray firstFingerprint;
    for (int run = 0; run < 2; ++run) {
      QProcess process;
      // Port 0 for both ports lets the system choose them; the methods port is then read back from
      // the program's standard error.
      process.start(program, {"--config", "/dev/null", "--data-dir", data.path(), "--port", "0",
                              "--http-port", "0", "--items", "50"});
      QVERIFY(process.waitForStarted());
      QByteArray output;
      const QRegularExpression portLine("serving methods on port (\\d+)");
      QRegularExpressionMatch match;
      // Standard error is gathered until the port line appears, for up to 20 s; the comma
      // expression appends, matches and yields the match result on each try.
      QTRY_VERIFY_WITH_TIMEOUT(
          (output += process.readAllStandardError(), match = portLine.match(output), match.hasMatch()),
          20000);
      // A SHA-256 fingerprint is 32 bytes, written as 64 hex digits with 31 colons between pairs,
      // which is 95 characters.
      const QRegularExpressionMatch fingerprint =
          QRegularExpression("SHA-256 fingerprint ([0-9A-F:]{95})").match(output);
      QVERIFY2(fingerprint.hasMatch(), output.constData());
      // Only the first run, on an empty data folder, makes the authority; the second run must
      // report the same fingerprint.
      QCOMPARE(output.contains("made the site authority"), run == 0);
      if (run == 0)
        firstFingerprint = fingerprint.captured(1).toLatin1();
      else
        QCOMPARE(fingerprint.captured(1).toLatin1(), firstFingerprint); // kept, not made again
      // The clients trust the site authority.
      const QString certificate = data.filePath("tls/ca.crt");
      // Both private keys must be closed to group and others.
      for (const char *secret : {"tls/server.key", "tls/ca.key"})
        QCOMPARE(QFile::permissions(data.filePath(secret)) & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());

      // The previous trust setting in the environment is kept and put back once the client is
      // done, so later tests keep their trust.
      const QByteArray trusted = qgetenv("TARVESA_CA");
      qputenv("TARVESA_CA", certificate.toUtf8());
      ServerConnection c;
      configure(c, quint16(match.captured(1).toUInt()));
      QString error;
      QVERIFY2(c.open(&error), qPrintable(error));
      QCOMPARE(echo(c, QStringLiteral("merhaba")), QCborArray{QStringLiteral("merhaba")});
      c.close();
      qputenv("TARVESA_CA", trusted);
      // The program is asked to stop and must end within 5 s before the next run reuses the
      // folder.
      process.terminate();
      QVERIFY(process.waitForFinished(5000));
    }
  }

  void plainTcpIsNotSpokenOnATlsPort()
  {
    // A client speaking plain TCP gets no welcome from a TLS port. The server's short hello
    // time-out and the client's open time-out bound how long the failed open takes.
    backend::ServerOptions o = options(true);
    o.helloTimeoutMs = 500;
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());
    ServerConnection c;
    configure(c, server.port(), false);
    c.setOpenTimeoutMs(2000);
    QVERIFY(!c.open());
    server.stop();
  }

  void anIdleFloodDoesNotShutOutARealCall()
  {
    backend::ServerOptions o = options(true);
    // Limits are kept small so the floods below exceed each of them several times over.
    o.limits.pendingPerAddress = 8;
    o.limits.pending = 16;
    o.limits.sessionsPerAddress = 8;
    o.limits.sessions = 16;
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());

    // Silent connections from another address (no TLS handshake, no hello),
    // then idle sessions from ours, each flood well past its limits.
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < 40; ++i) {
      silent.push_back(std::make_unique<Peer>());
      QVERIFY(silent.back()->connect(server.port(), QStringLiteral("127.0.0.2")));
    }
    std::vector<std::unique_ptr<ServerConnection>> idle;
    // Thirty idle sessions whose opens must all succeed although the limits allow 8 per address
    // and 16 in all, so older connections have to give way.
    for (int i = 0; i < 30; ++i) {
      idle.push_back(std::make_unique<ServerConnection>());
      QVERIFY(configure(*idle.back(), server.port())->open());
    }
    // Then forty more silent connections, this time from the test's own address.
    for (int i = 0; i < 40; ++i) {
      silent.push_back(std::make_unique<Peer>());
      QVERIFY(silent.back()->connect(server.port()));
    }

    ServerConnection real;
    QString error;
    // A fresh client must still open and get its echo after all of this.
    QVERIFY2(configure(real, server.port())->open(&error), qPrintable(error));
    QCOMPARE(echo(real, QStringLiteral("hâlâ açık")), QCborArray{QStringLiteral("hâlâ açık")});
    // Open connections stay within pending plus sessions, 16 + 16 = 32, however many were made.
    QVERIFY(server.server().activeConnections() <= o.limits.pending + o.limits.sessions);
    // The oldest silent connections made room.
    QVERIFY(silent.front()->closedByServer());
    server.stop();
  }

  // Connections of one address whose hello is under way (bytes sent) keep
  // their places: a newcomer over the limit is closed at once, before any
  // work, and those under way finish. Silent ones still make room.
  void aHelloUnderWayIsNeverCut()
  {
    backend::ServerOptions o = options(false);
    o.limits.pendingPerAddress = 4;
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());
    const QByteArray frame = wire::encodeFrame(hello());
    std::vector<std::unique_ptr<Peer>> underWay;
    for (int i = 0; i < 4; ++i) {
      underWay.push_back(std::make_unique<Peer>());
      QVERIFY(underWay.back()->connect(server.port()));
      // Six bytes are the 4-byte length header plus two bytes of payload, enough to make each
      // hello under way.
      underWay.back()->socket.write(frame.left(6)); // half a hello
      QVERIFY(underWay.back()->socket.waitForBytesWritten(1000));
    }
    // The pause lets the server read the partial hellos before the newcomer arrives.
    QTest::qWait(200);
    Peer late;
    QVERIFY(late.connect(server.port()));
    // A fifth connection from the address is closed at once, since all four places hold hellos
    // under way.
    QVERIFY(late.closedByServer());
    for (auto &peer : underWay) {
      // The rest of each frame completes its hello, which must be welcomed.
      peer->socket.write(frame.mid(6));
      const auto answer = peer->channel.receive(3000);
      QVERIFY(answer && answer->value(QStringLiteral("hello")).toString() == QStringLiteral("tarvesa-b2b"));
    }
    // Past their hellos they no longer count: a newcomer is served, and a
    // silent connection makes room for the next.
    Peer silent;
    // One silent connection, then four more: five are waiting against a limit of four, and the
    // oldest silent one must be closed.
    QVERIFY(silent.connect(server.port()));
    std::vector<std::unique_ptr<Peer>> more;
    for (int i = 0; i < 4; ++i) {
      more.push_back(std::make_unique<Peer>());
      QVERIFY(more.back()->connect(server.port()));
    }
    QVERIFY(silent.closedByServer());
    // The last newcomer is still served.
    QVERIFY(more.back()->ask(hello()));
    server.stop();
  }

  // At the session limit an anonymous hello never pushes out a logged-in
  // idle session; a logged-in newcomer takes an anonymous one's place first.
  void anonymousHellosDoNotEvictLoggedInSessions()
  {
    backend::ServerOptions o = options(false);
    // Room for two sessions, per address and in all.
    o.limits.sessionsPerAddress = 2;
    o.limits.sessions = 2;
    // Hellos with the token "iyi" log in; a hello without a token is not checked and stays
    // anonymous.
    o.checkHello = [](backend::Session &, const QCborMap &hello) { return checkToken(hello); };
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());
    QCborMap withToken = hello();
    withToken.insert(QStringLiteral("token"), QStringLiteral("iyi"));
    Peer first, second, anonymous;
    QVERIFY(first.connect(server.port()));
    QVERIFY(first.ask(withToken));
    QVERIFY(second.connect(server.port()));
    QVERIFY(second.ask(withToken));
    QVERIFY(anonymous.connect(server.port()));
    // The anonymous hello finds both places held by logged-in sessions and is refused as busy
    // instead of evicting one.
    const auto refused = anonymous.ask(hello());
    QVERIFY(refused);
    QCOMPARE(refused->value(QStringLiteral("code")).toString(), QStringLiteral("busy"));
    QVERIFY(first.ask(echoCall()));
    QVERIFY(second.ask(echoCall()));

    // An anonymous session in a logged-in one's place goes first.
    second.socket.abort();
    // The wait gives the server time to see the abort and free the place.
    QTest::qWait(200);
    Peer anonymousIn, third;
    QVERIFY(anonymousIn.connect(server.port()));
    // The anonymous hello takes the freed place.
    QVERIFY(anonymousIn.ask(hello()));
    QVERIFY(third.connect(server.port()));
    // A logged-in newcomer at the limit is welcomed, the anonymous session is closed to make room,
    // and first keeps working.
    const auto welcome = third.ask(withToken);
    QVERIFY(welcome && !welcome->contains(QStringLiteral("error")));
    QVERIFY(anonymousIn.closedByServer());
    QVERIFY(first.ask(echoCall()));
    server.stop();
  }

  void slowPeersAreClosed_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logPart");
    // A length header announcing 100 bytes followed by only 10, so the frame never completes.
    QByteArray half(4, Qt::Uninitialized);
    qToBigEndian<quint32>(100, half.data());
    half += QByteArray(10, 'x');
    QTest::newRow("half-sent frame") << half << "did not arrive whole";
    // No bytes after the hello: the session simply never calls.
    QTest::newRow("idle session") << QByteArray() << "without a call";
  }
  void slowPeersAreClosed()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logPart);
    backend::ServerOptions o = options(false);
    // A 300 ms frame time-out and a 600 ms idle time-out, so the two cases can be told apart by
    // elapsed time.
    o.frameTimeoutMs = 300;
    o.idleTimeoutMs = 600;
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());

    Peer peer;
    QVERIFY(peer.connect(server.port()));
    QVERIFY(peer.ask(hello()));
    peer.socket.write(bytes);
    peer.socket.flush();
    QElapsedTimer waited;
    waited.start();
    QVERIFY(peer.closedByServer(5000));
    // Each case must leave its own log message.
    QTRY_VERIFY(logged(logPart));
    // Closed after its own time-out: a half frame before the idle time.
    if (!bytes.isEmpty())
      QVERIFY(waited.elapsed() < o.idleTimeoutMs);
    server.stop();
  }

  void aHelloWithATokenIsCheckedOnAWorker_data()
  {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("code"); // empty: welcomed
    // Without a token the hello is welcomed without calling the check hook.
    QTest::newRow("no token, not checked") << QString() << QString();
    QTest::newRow("a good token") << "iyi" << QString();
    QTest::newRow("a bad token") << "kötü"
                                 << "auth";
  }
  void aHelloWithATokenIsCheckedOnAWorker()
  {
    QFETCH(QString, token);
    QFETCH(QString, code);
    // Atomic because the hook may run on a thread other than the test's.
    std::atomic<int> checks{0};
    backend::ServerOptions o = options(false);
    o.checkHello = [&](backend::Session &, const QCborMap &hello) {
      ++checks;
      return checkToken(hello);
    };
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());
    Peer peer;
    QVERIFY(peer.connect(server.port()));
    QCborMap h = hello();
    if (!token.isEmpty())
      h.insert(QStringLiteral("token"), token);
    const auto answer = peer.ask(h);
    QVERIFY(answer);
    QCOMPARE(answer->value(QStringLiteral("code")).toString(), code);
    // The hook runs exactly once when a token is sent and never otherwise.
    QCOMPARE(checks.load(), token.isEmpty() ? 0 : 1);
    // A welcomed peer gets its echo; a refused one is closed.
    if (code.isEmpty())
      QCOMPARE(peer.ask(echoCall())->value(QStringLiteral("out")).toArray(), QCborArray{QStringLiteral("x")});
    else
      QVERIFY(peer.closedByServer());
    server.stop();
  }

  // A call written with the hello, in the same write, is read only once the
  // hello is accepted: answered after it then, never run when it is refused.
  void aCallWrittenWithTheHelloRunsOnlyAfterIt_data()
  {
    QTest::addColumn<QString>("token"); // checked on a worker
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("sessionsPerAddress");
    QTest::addColumn<QString>("code"); // empty: welcomed
    QTest::newRow("welcomed at once") << QString() << 1 << 128 << QString();
    QTest::newRow("welcomed after its check") << "iyi" << 1 << 128 << QString();
    QTest::newRow("a bad token") << "kötü" << 1 << 128 << "auth";
    QTest::newRow("another version") << QString() << 2 << 128 << "version";
    // Zero sessions per address leaves no room, so the hello is refused as busy.
    QTest::newRow("no room for a session") << QString() << 1 << 0 << "busy";
  }
  void aCallWrittenWithTheHelloRunsOnlyAfterIt()
  {
    QFETCH(QString, token);
    QFETCH(int, version);
    QFETCH(int, sessionsPerAddress);
    QFETCH(QString, code);
    std::atomic<int> runs{0};
    // The handler counts its runs, so a refused hello can be shown to have run nothing.
    backend::MethodRegistry counting;
    counting.add(QStringLiteral("CariDurumVer"), [&](backend::Session &, const QCborArray &) {
      ++runs;
      return QCborArray{QStringLiteral("durum")};
    });
    backend::ServerOptions o = options(false);
    o.limits.sessionsPerAddress = sessionsPerAddress;
    o.checkHello = [](backend::Session &, const QCborMap &hello) { return checkToken(hello); };
    backend::ServerThread server(counting, o);
    QVERIFY(server.start());
    Peer peer;
    QVERIFY(peer.connect(server.port()));
    QCborMap h = hello();
    h.insert(QStringLiteral("version"), version);
    if (!token.isEmpty())
      h.insert(QStringLiteral("token"), token);
    QCborMap call;
    call.insert(QStringLiteral("id"), 7);
    call.insert(QStringLiteral("call"), QStringLiteral("TServerMethods1.CariDurumVer"));
    call.insert(QStringLiteral("params"), QCborArray{1});
    // Both frames go out in one write, so they reach the server together.
    peer.socket.write(wire::encodeFrame(h) + wire::encodeFrame(call));
    const auto first = peer.channel.receive(3000);
    QVERIFY(first);
    if (code.isEmpty()) {
      QCOMPARE(first->value(QStringLiteral("hello")).toString(), QStringLiteral("tarvesa-b2b"));
      const auto answer = peer.channel.receive(3000);
      QVERIFY(answer);
      QCOMPARE(answer->value(QStringLiteral("id")).toInteger(), 7);
      QCOMPARE(answer->value(QStringLiteral("out")).toArray(), QCborArray{QStringLiteral("durum")});
      QCOMPARE(runs.load(), 1);
    } else {
      QCOMPARE(first->value(QStringLiteral("code")).toString(), code);
      // The refusal carries no id: it answers the hello, not the call.
      QVERIFY(!first->contains(QStringLiteral("id")));
      QVERIFY(!peer.channel.receive(3000)); // closed, nothing more
      QVERIFY(peer.closedByServer());
      server.stop(); // waits for any call a worker might run
      QCOMPARE(runs.load(), 0);
    }
    server.stop();
  }

  // A call may ask for a long table's first rows ahead of its answer: the
  // handler's rows come as {"id", "first": [table]} before the answer, only
  // to a call that asked; a "first" that is no number of rows is refused
  // before anything runs.
  void firstRowsComeAheadOfTheAnswer_data()
  {
    QTest::addColumn<QCborValue>("first"); // undefined: not asked
    QTest::addColumn<bool>("refused");
    QTest::newRow("not asked") << QCborValue() << false;
    QTest::newRow("asked for two") << QCborValue(2) << false;
    // Zero, 10001 and a number written as text must all be refused.
    QTest::newRow("asked for zero") << QCborValue(0) << true;
    QTest::newRow("asked for too many") << QCborValue(10001) << true;
    QTest::newRow("asked in text") << QCborValue(QStringLiteral("2")) << true;
  }
  void firstRowsComeAheadOfTheAnswer()
  {
    QFETCH(QCborValue, first);
    QFETCH(bool, refused);
    std::atomic<int> runs{0};
    // Starts at -1, so a handler that never ran is told apart from one that saw zero.
    std::atomic<qint64> asked{-1};
    const wire::TableMap table = twoRows();
    const QByteArray tableCbor = table.toCbor().toCbor();
    backend::MethodRegistry registry;
    // The handler records the session's firstRows and sends the table only when rows were asked
    // for and a sender is set.
    registry.add(QStringLiteral("CariDurumVer"), [&](backend::Session &session, const QCborArray &) {
      ++runs;
      asked = session.firstRows;
      if (session.firstRows > 0 && session.sendFirstRows)
        session.sendFirstRows(tableCbor);
      return QCborArray{QStringLiteral("durum")};
    });
    backend::ServerThread server(registry, options(false));
    QVERIFY(server.start());
    Peer peer;
    QVERIFY(peer.connect(server.port()));
    QVERIFY(peer.ask(hello()));
    QCborMap call;
    call.insert(QStringLiteral("id"), 7);
    call.insert(QStringLiteral("call"), QStringLiteral("TServerMethods1.CariDurumVer"));
    call.insert(QStringLiteral("params"), QCborArray{1});
    if (!first.isUndefined())
      call.insert(QStringLiteral("first"), first);
    const auto reply = peer.ask(call);
    QVERIFY(reply);
    if (refused) {
      // A refused "first" ends the session with code "protocol" before the handler runs.
      QCOMPARE(reply->value(QStringLiteral("code")).toString(), QStringLiteral("protocol"));
      QVERIFY(peer.closedByServer());
      server.stop();
      QCOMPARE(runs.load(), 0);
      return;
    }
    // When rows were asked for, the first reply is the rows frame, carrying the call's id, the
    // table inside an array and no "out"; the answer follows it.
    std::optional<QCborMap> answer = reply;
    if (!first.isUndefined()) {
      QCOMPARE(reply->value(QStringLiteral("id")).toInteger(), 7);
      QCOMPARE(reply->value(QStringLiteral("first")), QCborValue(QCborArray{table.toCbor()}));
      QVERIFY(!reply->contains(QStringLiteral("out")));
      answer = peer.channel.receive(3000);
      QVERIFY(answer);
    }
    QCOMPARE(answer->value(QStringLiteral("id")).toInteger(), 7);
    QCOMPARE(answer->value(QStringLiteral("out")).toArray(), QCborArray{QStringLiteral("durum")});
    // A call that does not ask leaves firstRows at 0.
    QCOMPARE(asked.load(), first.isUndefined() ? 0 : first.toInteger());
    // The next call on the session does not inherit the asking.
    call.remove(QStringLiteral("first"));
    call.insert(QStringLiteral("id"), 8);
    const auto next = peer.ask(call);
    QVERIFY(next);
    QCOMPARE(next->value(QStringLiteral("id")).toInteger(), 8);
    QVERIFY(next->contains(QStringLiteral("out")));
    QCOMPARE(asked.load(), 0);
    server.stop();
  }

  // The client shows first rows it asked for and reads the answer after
  // them; first rows it did not ask for end the session as a protocol error.
  void theClientTakesFirstRowsOnlyWhenItAsked()
  {
    const wire::TableMap table = twoRows();
    backend::MethodRegistry registry;
    registry.add(QStringLiteral("CariDurumVer"), [&](backend::Session &session, const QCborArray &) {
      session.sendFirstRows(table.toCbor().toCbor()); // whether asked or not
      return QCborArray{QStringLiteral("durum")};
    });
    backend::ServerThread server(registry, options(false));
    QVERIFY(server.start());
    ServerConnection asking;
    configure(asking, server.port(), false);
    QList<wire::TableMap> shown;
    // This client asks for 2 first rows and collects each table it is shown.
    asking.showFirstRows({2, [&](wire::TableMap &&start) { shown.append(std::move(start)); }});
    asking.openOrThrow();
    QCOMPARE(asking.call(QStringLiteral("TServerMethods1.CariDurumVer"), QCborArray{1}),
             QCborArray{QStringLiteral("durum")});
    // The rows are shown exactly once, alongside the answer that the call returns.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].rows, table.rows);

    ServerConnection notAsking;
    configure(notAsking, server.port(), false);
    notAsking.openOrThrow();
    QString code;
    // The client that did not ask gets a RemoteError with code "protocol", and its connection is
    // closed.
    try {
      notAsking.call(QStringLiteral("TServerMethods1.CariDurumVer"), QCborArray{1});
    } catch (const RemoteError &e) {
      code = e.code();
    }
    QCOMPARE(code, QStringLiteral("protocol"));
    QVERIFY(!notAsking.isOpen());
    server.stop();
  }

  // Frames that arrive in pieces, however cut, are read whole.
  void framesArrivingInPiecesAreReadWhole_data()
  {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("piece");
    QTest::newRow("byte by byte") << false << 1;
    QTest::newRow("pieces of 5 bytes") << false << 5;
    QTest::newRow("TLS, frames cut across records of 7 bytes") << true << 7;
  }
  void framesArrivingInPiecesAreReadWhole()
  {
    QFETCH(bool, tls);
    QFETCH(int, piece);
    backend::ServerThread server(registry, options(tls));
    QVERIFY(server.start());
    // One QSslSocket serves both cases; it stays unencrypted unless startClientEncryption is
    // called.
    QSslSocket socket;
    // LowDelayOption turns off Nagle's algorithm, so each small piece leaves on its own instead of
    // being merged.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    wire::FramedChannel channel(&socket);
    auto sendCut = [&](const QByteArray &bytes) {
      // Each piece is written out completely before the next one starts.
      for (qsizetype i = 0; i < bytes.size(); i += piece) {
        socket.write(bytes.mid(i, piece));
        QVERIFY(socket.waitForBytesWritten(3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // each piece a read of its own
      }
    };
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(3000));
    const QByteArray frames = wire::encodeFrame(hello()) + wire::encodeFrame(echoCall());
    if (tls) {
      QSslConfiguration c = QSslConfiguration::defaultConfiguration();
      // For TLS the client trusts only the test certificate and verifies the name localhost.
      c.setCaCertificates(QSslCertificate::fromPath(TestCertificate().certificateFile));
      socket.setSslConfiguration(c);
      socket.setPeerVerifyName(QStringLiteral("localhost"));
      socket.startClientEncryption();
      QVERIFY2(socket.waitForEncrypted(5000), qPrintable(socket.errorString()));
    }
    // The hello and the call go out together, cut up, and both replies must come back whole.
    sendCut(frames);
    const auto welcome = channel.receive(3000);
    QVERIFY(welcome);
    QCOMPARE(welcome->value(QStringLiteral("hello")).toString(), QStringLiteral("tarvesa-b2b"));
    const auto answer = channel.receive(3000);
    QVERIFY(answer);
    QCOMPARE(answer->value(QStringLiteral("out")).toArray(), QCborArray{QStringLiteral("x")});
    server.stop();
  }

  // The client waits for an answer up to its call time-out, however its
  // bytes come, and no longer; a server of our own decides when they come.
  void anAnswerIsAwaitedUpToTheCallTimeOut_data()
  {
    QTest::addColumn<int>("answerAfterMs"); // -1: never
    QTest::newRow("at once") << 0;
    QTest::newRow("in two pieces, the second late") << 150;
    QTest::newRow("never") << -1;
  }
  void anAnswerIsAwaitedUpToTheCallTimeOut()
  {
    QFETCH(int, answerAfterMs);
    // A 400 ms call time-out; the late case's 150 ms delay stays inside it.
    constexpr int kTimeoutMs = 400;
    // The server here is a raw POSIX socket on loopback; port 0 lets the system pick, and
    // getsockname reads the port back.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    // finished keeps the server thread holding the connection open until the client is done, so
    // the never case ends by time-out and not by a closed connection.
    std::atomic<bool> finished{false};
    std::thread server([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      wire::FrameReader reader;
      QByteArray payload;
      char buffer[4096];
      bool answered = false;
      // Bytes are fed to a FrameReader until one call has been handled; a frame that does not
      // decode as a call is taken as the hello and welcomed.
      while (!answered) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
          break;
        reader.feed(buffer, n);
        while (!answered && reader.next(&payload) == wire::FrameReader::Result::Frame) {
          qint64 id = 0;
          QString call;
          QCborArray params;
          if (!wire::decodeCall(payload, &id, &call, &params)) {
            const QByteArray welcome = wire::encodeFrame(QCborMap{
                {QStringLiteral("hello"), QStringLiteral("tarvesa-b2b")}, {QStringLiteral("version"), 1}});
            (void)!::write(fd, welcome.constData(), size_t(welcome.size()));
            continue;
          }
          answered = true;
          // In the never case the call is read but not answered.
          if (answerAfterMs < 0)
            break;
          const QByteArray answer = wire::encodeAnswer(id, params);
          // The late case writes the first half, sleeps, then writes the rest; the at-once case
          // writes everything first and the second write is empty.
          const size_t half = answerAfterMs > 0 ? size_t(answer.size() / 2) : size_t(answer.size());
          (void)!::write(fd, answer.constData(), half);
          std::this_thread::sleep_for(std::chrono::milliseconds(answerAfterMs));
          (void)!::write(fd, answer.constData() + half, size_t(answer.size()) - half);
        }
      }
      while (!finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(fd);
    });
    ServerConnection c;
    configure(c, ntohs(address.sin_port), false);
    c.setCallTimeoutMs(kTimeoutMs);
    QElapsedTimer elapsed;
    try {
      c.openOrThrow();
      // The clock starts after the open, so only the call is timed.
      elapsed.start();
      QCOMPARE(echo(c, QStringLiteral("çağrı")), QCborArray{QStringLiteral("çağrı")});
      QVERIFY(answerAfterMs >= 0);
    } catch (const RemoteError &e) {
      QVERIFY2(answerAfterMs < 0, qPrintable(e.message()));
      QCOMPARE(e.code(), QStringLiteral("connection"));
      QVERIFY2(e.message().contains(QStringLiteral("no answer within")), qPrintable(e.message()));
      // The call must have waited nearly the whole time-out, within 5 ms.
      QVERIFY(elapsed.elapsed() >= kTimeoutMs - 5);
    }
    // The server thread is released and joined, and only then is the listener closed.
    finished = true;
    server.join();
    ::close(listener);
  }

  // Before a hello with a session token a frame may be no larger than what
  // a hello and a login need: a peer announcing a huge one is closed at its
  // first four bytes, and the server buffers none of it. With a token the
  // frame may be as large as the methods' bounds allow.
  void framesBeforeTheLoginAreSmall()
  {
    backend::ServerOptions o = options(false);
    o.checkHello = [](backend::Session &, const QCborMap &hello) { return checkToken(hello); };
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());
    {
      Peer peer;
      QVERIFY(peer.connect(server.port()));
      // 0x03C00000 read big-endian is 62,914,560 bytes, which is 60 × 1,048,576.
      const char header[4] = {0x03, static_cast<char>(0xC0), 0, 0}; // 60 MiB
      peer.socket.write(header, 4);
      // The peer must be closed on the header alone.
      QVERIFY(peer.closedByServer());
    }
    {
      Peer peer;
      QVERIFY(peer.connect(server.port()));
      QVERIFY(peer.ask(hello()));
      QCborMap call = echoCall();
      // A parameter of 70 × 1024 characters after an anonymous hello is over the pre-login bound,
      // so the frame closes the connection.
      call.insert(QStringLiteral("params"), QCborArray{QString(70 * 1024, QLatin1Char('y'))});
      peer.socket.write(wire::encodeFrame(call));
      QVERIFY(peer.closedByServer());
    }
    {
      Peer peer;
      QVERIFY(peer.connect(server.port()));
      QCborMap withToken = hello();
      withToken.insert(QStringLiteral("token"), QStringLiteral("iyi"));
      // With the token the same frame is read, and the echo method itself refuses it with code
      // "params".
      QVERIFY(peer.ask(withToken));
      QCborMap call = echoCall();
      call.insert(QStringLiteral("params"), QCborArray{QString(70 * 1024, QLatin1Char('y'))});
      const auto answer = peer.ask(call);
      QVERIFY(answer);
      QCOMPARE(answer->value(QStringLiteral("code")).toString(),
               QStringLiteral("params")); // past the echo's bound
    }
  }

  void aPeerThatReadsNoAnswersIsHeldBackAndDropped()
  {
    backend::ServerOptions o = options(false);
    o.frameTimeoutMs = 500;
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());
    Peer peer;
    peer.socket.setReadBufferSize(1); // leaves the answers in the kernel
    QVERIFY(peer.connect(server.port()));
    QVERIFY(peer.ask(hello()));
    // 400 calls of 32 × 1024 characters each, about 12.5 MiB in all, so the answers the peer never
    // reads pile up.
    const QString big(32 * 1024, QLatin1Char('y'));
    for (int i = 0; i < 400; ++i) {
      QCborMap call = echoCall();
      call.insert(QStringLiteral("params"), QCborArray{big});
      peer.socket.write(wire::encodeFrame(call));
    }
    QElapsedTimer waited;
    waited.start();
    // waitForBytesWritten keeps the peer's own writes moving while the log is polled, for at most
    // 10 s.
    while (!logged(QStringLiteral("read nothing of its answers")) && waited.elapsed() < 10000)
      peer.socket.waitForBytesWritten(50);
    QVERIFY(logged(QStringLiteral("read nothing of its answers")));
    server.stop();
  }

  void quickCallsDoNotWaitBehindSlowOnes()
  {
    // Searches that block until released, more of them than workers.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> searching{0};
    backend::MethodRegistry slowRegistry;
    // Each search counts itself, then blocks until release is set.
    slowRegistry.add(QStringLiteral("StokAraGetirTarvesa"), [&](backend::Session &, const QCborArray &) {
      ++searching;
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
      return QCborArray{QCborMap()};
    });
    slowRegistry.add(QStringLiteral("KargoVer"),
                     [](backend::Session &, const QCborArray &) { return QCborArray{QCborMap()}; });
    backend::ServerOptions o = options(true);
    // Four workers, three of them for slow calls, which leaves one for quick calls.
    o.workerThreads = 4;
    o.slowWorkers = 3;
    backend::ServerThread server(slowRegistry, o);
    QVERIFY(server.start());

    std::vector<std::thread> searches;
    // Six searches, each on its own thread and connection, twice the slow lane's size.
    for (int i = 0; i < 6; ++i)
      searches.emplace_back([port = server.port()] {
        ServerConnection c;
        try {
          if (configure(c, port)->open())
            c.call(QStringLiteral("TServerMethods1.StokAraGetirTarvesa"),
                   QCborArray{QStringLiteral("FREN"), QCborValue(QCborValue::Null)});
        } catch (const std::exception &) {
          // counted by `searching` below
        }
      });
    QTRY_COMPARE(searching.load(), 3); // the slow lane is full, three searches wait
    ServerConnection quick;
    QVERIFY(configure(quick, server.port())->open());
    // The quick call is answered while every search is still blocked.
    QCOMPARE(quick.call(QStringLiteral("TServerMethods1.KargoVer"), {}).size(), 1);
    // No waiting search took the free worker.
    QCOMPARE(searching.load(), 3);
    {
      // release is set under the mutex and all waiters are then woken, so none misses it.
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
    for (std::thread &t : searches)
      t.join();
    // Once released, the three waiting searches run as well, six in all.
    QCOMPARE(searching.load(), 6);
    server.stop();
  }

  void manyChannelsReceiveANotification()
  {
    backend::Notifier notifier;
    backend::ServerOptions o = options(false);
    // The server reports channel registrations to this notifier.
    o.notifier = &notifier;
    backend::ServerThread server(registry, o);
    QVERIFY(server.start());

    constexpr int kChannels = 300;
    std::vector<std::unique_ptr<Peer>> channels;
    QCborMap registration;
    registration.insert(QStringLiteral("register"), QStringLiteral("Kelmora"));
    // Each of 300 peers says hello as a channel and registers, and expects a "registered" reply.
    for (int i = 0; i < kChannels; ++i) {
      channels.push_back(std::make_unique<Peer>());
      QVERIFY(channels.back()->connect(server.port()));
      QVERIFY(channels.back()->ask(hello(QStringLiteral("channel"))));
      const auto registered = channels.back()->ask(registration);
      QVERIFY(registered && registered->contains(QStringLiteral("registered")));
    }
    // The count is polled until the notifier knows all 300 channels.
    QTRY_COMPARE(notifier.channelCount(), kChannels);

    // One notification goes to all; each channel must receive it with sequence number 1 and a
    // tagged value.
    notifier.notifyAll(QCborValue(QStringLiteral("yenile")));
    for (auto &c : channels) {
      const auto notify = c->channel.receive(5000);
      QVERIFY2(notify, qPrintable(c->channel.error()));
      QCOMPARE(notify->value(QStringLiteral("seq")).toInteger(), 1);
      QVERIFY(notify->value(QStringLiteral("notify")).isTag());
    }
    // Destroying half the peers closes their sockets, and the notifier must drop those channels.
    channels.resize(kChannels / 2);
    QTRY_COMPARE(notifier.channelCount(), kChannels / 2);
    server.stop();
    // Once the server stops, no channel remains registered.
    QCOMPARE(notifier.channelCount(), 0);
  }
};

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
