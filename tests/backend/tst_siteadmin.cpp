// The site administrator's commands: accounts and their sessions (through
// the program, as an administrator runs them), the audit trail, backups
// under write load and their restore, the pruning of nightly backups.

#include "admin/backup.h"
#include "admin/demodata.h"
#include "app/checkconfig.h"
#include "base/metrics.h"
#include "methods/common.h"
#include "net/tlsfiles.h"
#include "security/passwords.h"
#include "security/sessiontokens.h"
#include "storage/audit.h"
#include "storage/notifications.h"
#include "storage/stocklist.h"
#include "storage/storage.h"
#include "web/adminlistener.h"

#include <wire/baglantiu.h>
#include <wire/catalogue.h>
#include <wire/clientversion.h>
#include <wire/frame.h>
#include <wire/jsonform.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

#include <csignal>
#include <sys/types.h>

class TestSiteAdmin : public QObject {
  Q_OBJECT

  QTemporaryDir root;
  QString templateDb; // a demo database every test starts from
  QString dataDir;    // this test's data folder
  QString dealerCode;
  int testNumber = 0;

  struct Run {
    int exitCode = -1;
    QString out;
    QString err;
  };

  // tarvesa-server ARGS on this test's data folder, `input` on standard input.
  Run server(QStringList args, const QByteArray &input = {})
  {
    args << "--config"
         << "/dev/null"
         << "--data-dir" << dataDir;
    QProcess process;
    process.start(qEnvironmentVariable("TARVESA_SERVER_BIN"), args);
    process.write(input);
    process.closeWriteChannel();
    Run r;
    if (!process.waitForFinished(60000))
      return r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
  }

  QVariant value(const QString &sql, const QVariantList &binds = {})
  {
    backend::Storage storage({dataDir, {}, {}});
    QString error;
    if (!storage.open(&error))
      return {};
    return backend::scalar(storage.db(), sql, binds);
  }

  // tarvesa-server serving this test's data folder over plain TCP on ports
  // of its choice, read from its log.
  struct Serving {
    QProcess process;
    quint16 port = 0;
    quint16 adminPort = 0;
    QString log;
    ~Serving()
    {
      if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
      }
    }
  };
  // Over TLS with `tls` ({certificate, key}), else plain TCP.
  bool serve(Serving &s, const QStringList &tls = {})
  {
    s.process.setReadChannel(QProcess::StandardError);
    QStringList args{"serve", "--config",    "/dev/null", "--data-dir",     dataDir,       "--port",
                     "0",     "--http-port", "0",         "--admin-listen", "127.0.0.1:0", "--no-demo"};
    if (tls.isEmpty())
      args << "--plain-tcp";
    else
      args << "--tls-cert" << tls.value(0) << "--tls-key" << tls.value(1);
    s.process.start(qEnvironmentVariable("TARVESA_SERVER_BIN"), args);
    static const QRegularExpression methods("serving methods on port (\\d+)");
    static const QRegularExpression admin("admin listener on \\S+ port (\\d+)");
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && (s.port == 0 || s.adminPort == 0)) {
      if (s.process.state() == QProcess::NotRunning)
        break;
      s.process.waitForReadyRead(200);
      s.log += QString::fromUtf8(s.process.readAllStandardError());
      if (const auto m = methods.match(s.log); m.hasMatch())
        s.port = quint16(m.captured(1).toUInt());
      if (const auto m = admin.match(s.log); m.hasMatch())
        s.adminPort = quint16(m.captured(1).toUInt());
    }
    return s.port != 0 && s.adminPort != 0;
  }

  // A peer speaking frames by hand: a method session or a channel.
  struct Peer {
    QSslSocket socket;
    wire::FramedChannel channel{&socket};
    qint64 nextId = 1;
    bool tls = false; // the server's certificate is not checked: the test looks at it
    bool open(quint16 port, const QString &role, const QString &computer, const QString &token = {})
    {
      if (tls) {
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(5000))
          return false;
      } else {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(3000))
          return false;
      }
      QCborMap hello{{QStringLiteral("hello"), QStringLiteral("tarvesa-b2b")},
                     {QStringLiteral("version"), 1},
                     {QStringLiteral("role"), role},
                     {QStringLiteral("computer"), computer}};
      if (!token.isEmpty())
        hello.insert(QStringLiteral("token"), token);
      if (!channel.send(hello, 3000))
        return false;
      const auto welcome = channel.receive(5000);
      if (!welcome || welcome->contains(QStringLiteral("error")))
        return false;
      if (role != QLatin1String("channel"))
        return true;
      if (!channel.send(QCborMap{{QStringLiteral("register"), computer}}, 3000))
        return false;
      const auto registered = channel.receive(5000);
      return registered && registered->contains(QStringLiteral("registered"));
    }
    // The answer of one call: its map ("out" or "error").
    QCborMap call(const QString &method, const QCborArray &params, int timeoutMs = 10000)
    {
      channel.send(QCborMap{{QStringLiteral("id"), nextId++},
                            {QStringLiteral("call"), wire::kCommandPrefix + method},
                            {QStringLiteral("params"), params}},
                   3000);
      return channel.receive(timeoutMs).value_or(QCborMap());
    }
  };

  // The token of a proven login of `user` on `computer`, as a login makes it.
  QString tokenOf(const QString &user, const QString &computer)
  {
    backend::Storage storage({dataDir, {}, {}});
    QString error;
    if (!storage.open(&error))
      return {};
    const int sirano =
        backend::scalar(storage.db(), "SELECT sirano FROM accounts WHERE username = ?", {user}).toInt();
    return backend::newSessionToken(storage, sirano, computer, 3600, "127.0.0.1");
  }

  // The samples of a /metrics answer by their name and labels.
  static QHash<QString, double> samples(const QByteArray &text)
  {
    QHash<QString, double> values;
    for (const QByteArray &line : text.split('\n'))
      if (!line.isEmpty() && !line.startsWith('#'))
        values.insert(QString::fromUtf8(line.left(line.lastIndexOf(' '))),
                      line.mid(line.lastIndexOf(' ') + 1).toDouble());
    return values;
  }
  QByteArray scrape(quint16 port)
  {
    QNetworkAccessManager network;
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    reply->deleteLater();
    return reply->readAll();
  }
  // promtool's verdict on a scrape: empty when it accepts it, else what it
  // says; null when promtool is not installed.
  static QString promtoolProblems(const QByteArray &text)
  {
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (promtool.isEmpty())
      return QString();
    QProcess check;
    check.start(promtool, {"check", "metrics"});
    check.write(text);
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
      return QStringLiteral("promtool did not finish");
    const QString said = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    return check.exitCode() == 0 ? QStringLiteral("") : said;
  }

private slots:
  void initTestCase()
  {
    QVERIFY(root.isValid());
    const QString dir = root.filePath("template");
    backend::Storage storage({dir, {}, {}});
    QString error;
    QVERIFY2(storage.open(&error), qPrintable(error));
    QVERIFY2(backend::fillDemoDataIfEmpty(storage, {200, 5}, &error), qPrintable(error));
    dealerCode = backend::scalar(storage.db(), "SELECT code FROM dealers ORDER BY carino").toString();
    QVERIFY(!dealerCode.isEmpty());
    templateDb = root.filePath("template.db");
    QVERIFY2(backend::backupDatabase(storage, templateDb, &error), qPrintable(error));
  }

  void init()
  {
    dataDir = root.filePath(QStringLiteral("site%1").arg(++testNumber));
    QVERIFY(QDir().mkpath(dataDir));
    QVERIFY(QFile::copy(templateDb, dataDir + "/tarvesa.db"));
  }

  // Every bad input: a clear message, a non-zero exit, nothing changed.
  void refusals_data()
  {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("type outside") << QStringList{"account", "add", "ali", "--type", "5", "--generate"}
                                  << QByteArray() << 2 << "--type must be 1";
    QTest::newRow("type no number") << QStringList{"account", "add", "ali", "--type", "x", "--generate"}
                                    << QByteArray() << 2 << "--type must be 1";
    QTest::newRow("no type") << QStringList{"account", "add", "ali", "--generate"} << QByteArray() << 2
                             << "usage: tarvesa-server account add";
    QTest::newRow("dealer without code") << QStringList{"account", "add", "ali", "--type", "3", "--generate"}
                                         << QByteArray() << 2 << "needs --dealer";
    QTest::newRow("staff with dealer")
        << QStringList{"account", "add", "ali", "--type", "1", "--dealer", "X", "--generate"} << QByteArray()
        << 2 << "no --dealer";
    QTest::newRow("unknown dealer") << QStringList{"account", "add",      "ali",    "--type",
                                                   "3",       "--dealer", "NOPE-1", "--generate"}
                                    << QByteArray() << 1 << "no dealer has the code NOPE-1";
    QTest::newRow("unknown salesperson")
        << QStringList{"account", "add", "ali", "--type", "1", "--salesperson", "9999", "--generate"}
        << QByteArray() << 1 << "no salesperson has the number 9999";
    QTest::newRow("bad mail") << QStringList{"account", "add",     "ali",  "--type",
                                             "1",       "--email", "ali@", "--generate"}
                              << QByteArray() << 2 << "no mail address";
    QTest::newRow("blank name") << QStringList{"account", "add", " ali", "--type", "1", "--generate"}
                                << QByteArray() << 2 << "a user name has";
    QTest::newRow("short password") << QStringList{"account", "add", "ali", "--type", "1"}
                                    << QByteArray("kisa\n") << 2 << "at least 8 characters";
    QTest::newRow("passwd unknown") << QStringList{"account", "passwd", "kimse"}
                                    << QByteArray("uzunbirparola\n") << 1 << "no account named kimse";
    QTest::newRow("passwd no input") << QStringList{"account", "passwd", "SATICI"} << QByteArray() << 2
                                     << "no password on standard input";
    QTest::newRow("passwd long") << QStringList{"account", "passwd", "SATICI"} << QByteArray(129, 'a') << 2
                                 << "at most 128 characters";
    QTest::newRow("disable unknown") << QStringList{"account", "disable", "kimse"} << QByteArray() << 1
                                     << "no account named kimse";
    QTest::newRow("sessions unknown")
        << QStringList{"account", "sessions", "kimse"} << QByteArray() << 1 << "no account named kimse";
    QTest::newRow("logout nobody") << QStringList{"account", "logout"} << QByteArray() << 2
                                   << "account logout USER | --all";
    QTest::newRow("logout both") << QStringList{"account", "logout", "ali", "--all"} << QByteArray() << 2
                                 << "account logout USER | --all";
    QTest::newRow("list type") << QStringList{"account", "list", "--type", "0"} << QByteArray() << 2
                               << "--type must be a number from 1 to 4";
    QTest::newRow("unknown sub") << QStringList{"account", "remove", "ali"} << QByteArray() << 2
                                 << "unknown account command";
    QTest::newRow("extra argument") << QStringList{"account", "disable", "ali", "veli"} << QByteArray() << 2
                                    << "no more than";
    QTest::newRow("audit date") << QStringList{"audit", "--since", "13.12.2026"} << QByteArray() << 2
                                << "--since takes a date";
    QTest::newRow("unknown option") << QStringList{"account", "list", "--password", "x"} << QByteArray() << 2
                                    << "Unknown option";
    QTest::newRow("backup folder") << QStringList{"backup", QDir::tempPath()} << QByteArray() << 2
                                   << "not a folder";
    QTest::newRow("restore missing") << QStringList{"restore", "/nonexistent/x.db"} << QByteArray() << 2
                                     << "a readable backup";
    QTest::newRow("bind both") << QStringList{"bind", "--computer", "X", "--request", "1", "--user", "BAYI"}
                               << QByteArray() << 2 << "not both";
    QTest::newRow("bind no request") << QStringList{"bind", "--request", "999", "--user", "BAYI"}
                                     << QByteArray() << 1 << "there is no request 999";
    QTest::newRow("bind request text") << QStringList{"bind", "--request", "abc", "--user", "BAYI"}
                                       << QByteArray() << 2 << "--request takes a request's number";
    QTest::newRow("requests extra") << QStringList{"requests", "x"} << QByteArray() << 2
                                    << "Usage: tarvesa-server requests";
    QTest::newRow("version text") << QStringList{"set-version", "yeni"} << QByteArray() << 2
                                  << "set-version needs a version";
    QTest::newRow("version minor") << QStringList{"set-version", "5.1000"} << QByteArray() << 2
                                   << "set-version needs a version";
    // The update signing key has no default place (on the serving machine).
    QTest::newRow("signing key nowhere")
        << QStringList{"make-signing-key"} << QByteArray() << 2 << "make-signing-key needs --key FILE";
    QTest::newRow("signing without key")
        << QStringList{"sign-update", "/etc/hostname"} << QByteArray() << 2 << "sign-update needs --key FILE";
  }
  void refusals()
  {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const int accounts = value("SELECT COUNT(*) FROM accounts").toInt();
    const Run r = server(args, input);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(value("SELECT COUNT(*) FROM accounts").toInt(), accounts);
    QCOMPARE(value("SELECT COUNT(*) FROM audit").toInt(), 0);
  }

  void help_data()
  {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("account") << QStringList{"account", "--help"} << "account passwd USER";
    QTest::newRow("account add") << QStringList{"account", "add", "--help"} << "account add USER --type";
    QTest::newRow("audit") << QStringList{"audit", "--help"} << "--since yyyy-MM-dd";
    QTest::newRow("backup") << QStringList{"backup", "--help"} << "integrity_check";
    QTest::newRow("restore") << QStringList{"restore", "-h"} << "stopped site";
    QTest::newRow("requests") << QStringList{"requests", "--help"} << "bind --request N --user USER";
    QTest::newRow("bind") << QStringList{"bind", "--help"} << "(--computer ID | --request N)";
    QTest::newRow("program") << QStringList{"--help"} << "--backup-dir";
  }
  void help()
  {
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    const Run r = server(args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(text), qPrintable(r.out));
  }

  // An account's life: added with a password from standard input, bound,
  // logged in twice, its password changed, disabled, listed, enabled, its
  // sessions ended; the audit trail tells it all, and no password is ever
  // printed or recorded.
  void accountLife()
  {
    const QByteArray password = "Gizli-Parola-77";
    Run r = server(
        {"account", "add", "bayi9", "--type", "3", "--dealer", dealerCode, "--email", "bayi9@example.com"},
        password + "\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("account bayi9 added"));
    r = server({"account", "add", "bayi9", "--type", "3", "--dealer", dealerCode, "--generate"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains("exists already"));
    r = server({"bind", "--computer", "PC-BAYI9", "--user", "bayi9"});
    QCOMPARE(r.exitCode, 0);

    int sirano = 0;
    {
      backend::Storage storage({dataDir, {}, {}});
      QString error;
      QVERIFY(storage.open(&error));
      QSqlQuery q = backend::exec(
          storage.db(), "SELECT sirano, password, user_type, active, email FROM accounts WHERE username = ?",
          {"bayi9"});
      QVERIFY(q.next());
      sirano = q.value(0).toInt();
      QVERIFY(backend::isPasswordHash(q.value(1).toString()));
      QVERIFY(backend::verifyPassword(q.value(1).toString(), QString::fromUtf8(password)));
      QCOMPARE(q.value(2).toInt(), 3);
      QCOMPARE(q.value(3).toInt(), 1);
      QCOMPARE(q.value(4).toString(), "bayi9@example.com");
      backend::newSessionToken(storage, sirano, "PC-BAYI9", 3600, "192.0.2.7");
      backend::newSessionToken(storage, sirano, "PC-BAYI9", 3600, "192.0.2.8");
    }
    r = server({"account", "sessions", "bayi9"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("PC-BAYI9") && r.out.contains("192.0.2.7") && r.out.contains("192.0.2.8"));

    const QByteArray second = "Yeni-Parola-88";
    r = server({"account", "passwd", "bayi9"}, second + "\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("2 sessions ended"));
    QVERIFY(
        backend::verifyPassword(value("SELECT password FROM accounts WHERE sirano = ?", {sirano}).toString(),
                                QString::fromUtf8(second)));
    QCOMPARE(value("SELECT COUNT(*) FROM sessions WHERE account_sirano = ?", {sirano}).toInt(), 0);

    r = server({"account", "passwd", "bayi9", "--generate"});
    QCOMPARE(r.exitCode, 0);
    const QString generated = r.out.section("password: ", 1).trimmed();
    QCOMPARE(generated.size(), 20);
    QVERIFY(backend::verifyPassword(
        value("SELECT password FROM accounts WHERE sirano = ?", {sirano}).toString(), generated));

    {
      backend::Storage storage({dataDir, {}, {}});
      QString error;
      QVERIFY(storage.open(&error));
      backend::newSessionToken(storage, sirano, "PC-BAYI9", 3600);
    }
    r = server({"account", "disable", "bayi9"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("1 sessions ended"));
    QCOMPARE(value("SELECT active FROM accounts WHERE sirano = ?", {sirano}).toInt(), 0);
    QCOMPARE(value("SELECT COUNT(*) FROM sessions WHERE account_sirano = ?", {sirano}).toInt(), 0);
    r = server({"account", "list", "--inactive"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("bayi9") && r.out.contains("PASIF") && !r.out.contains("SATICI"));
    r = server({"account", "list", "--type", "3"});
    QVERIFY(r.out.contains("bayi9") && r.out.contains(dealerCode) && !r.out.contains("YONETICI"));
    r = server({"account", "enable", "bayi9"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(value("SELECT active FROM accounts WHERE sirano = ?", {sirano}).toInt(), 1);

    {
      backend::Storage storage({dataDir, {}, {}});
      QString error;
      QVERIFY(storage.open(&error));
      backend::newSessionToken(storage, sirano, "PC-BAYI9", 3600);
      const int other =
          backend::scalar(storage.db(), "SELECT MIN(sirano) FROM accounts WHERE sirano <> ?", {sirano})
              .toInt();
      backend::newSessionToken(storage, other, "PC-OTHER", 3600);
    }
    r = server({"account", "logout", "bayi9"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(value("SELECT COUNT(*) FROM sessions").toInt(), 1);
    r = server({"account", "logout", "--all"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(value("SELECT COUNT(*) FROM sessions").toInt(), 0);

    // The audit trail, in order, filtered.
    r = server({"audit", "--kind", "account"});
    QCOMPARE(r.exitCode, 0);
    const QStringList kinds{"account.add",    "account.passwd", "account.passwd", "account.disable",
                            "account.enable", "account.logout", "account.logout"};
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts).mid(1);
    QCOMPARE(lines.size(), kinds.size());
    for (int i = 0; i < kinds.size(); ++i)
      QVERIFY2(lines[i].contains(kinds[i]), qPrintable(lines[i]));
    r = server({"audit", "--kind", "bind"});
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), 2);
    QVERIFY(r.out.contains("computer=PC-BAYI9"));
    r = server({"audit", "--since", QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), 1);
    r = server({"audit", "--user", "nobody-at-all"});
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), 1);
    r = server({"audit"});
    QVERIFY(r.out.contains("active=1") && r.out.contains("active=0"));
    for (const QString &secret : {QString::fromUtf8(password), QString::fromUtf8(second), generated}) {
      QVERIFY(!r.out.contains(secret));
      QCOMPARE(value("SELECT COUNT(*) FROM audit WHERE before LIKE ? OR after LIKE ? OR subject LIKE ?",
                     {"%" + secret + "%", "%" + secret + "%", "%" + secret + "%"})
                   .toInt(),
               0);
    }
  }

  // A refused login leaves its record (never the password typed); a session
  // logged out by the administrator is refused its next call within a second,
  // and "account sessions" shows where it came from.
  void refusedLoginsAndLogout()
  {
    backend::Storage storage({dataDir, {}, {}});
    QString error;
    QVERIFY(storage.open(&error));
    backend::ServerContext context(storage);
    backend::MethodRegistry registry;
    backend::addAllMethods(registry, context);
    const QString login = wire::kCommandPrefix + QStringLiteral("GirisKontrol");
    const auto session = [](const QString &computer) {
      backend::Session s;
      s.peer = QStringLiteral("198.51.100.4:5555");
      s.computer = computer;
      s.role = QStringLiteral("methods");
      return s;
    };
    backend::Session wrong = session("DEMO-BAYI-3");
    QCOMPARE(
        registry.dispatch(wrong, login, QCborArray{"DEMO-BAYI-3", "BAYI", "yanlis-parola-1"}).at(1).toBool(),
        false);
    backend::Session stranger = session("PC-YOK");
    QCOMPARE(
        registry.dispatch(stranger, login, QCborArray{"PC-YOK", "KIMSE", "yanlis-parola-2"}).at(1).toBool(),
        false);
    const QList<backend::AuditRecord> refused = backend::readAudit(storage.db(), {{}, {}, "login.refused"});
    QCOMPARE(refused.size(), 2);
    QCOMPARE(refused[0].actor, "BAYI");
    QCOMPARE(refused[0].address, "198.51.100.4");
    QCOMPARE(refused[0].subject, "DEMO-BAYI-3");
    QCOMPARE(refused[0].after, "wrong name or password");
    QCOMPARE(refused[1].after, "unknown computer");
    QCOMPARE(backend::scalar(storage.db(),
                             "SELECT COUNT(*) FROM audit WHERE before || after || subject || actor "
                             "LIKE '%yanlis-parola%'")
                 .toInt(),
             0);

    backend::Session bayi = session("DEMO-BAYI-3");
    const QCborArray out = registry.dispatch(bayi, login, QCborArray{"DEMO-BAYI-3", "BAYI", "BAYI3"});
    QVERIFY(!out.at(0).toString().isEmpty());
    const QString basket = wire::kCommandPrefix + QStringLiteral("SepetVer2");
    registry.dispatch(bayi, basket, QCborArray{1});
    Run r = server({"account", "sessions"});
    QVERIFY2(r.out.contains("BAYI ") && r.out.contains("198.51.100.4"), qPrintable(r.out));
    r = server({"account", "logout", "BAYI"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("1 sessions ended"));
    QTest::qWait(1100);
    try {
      registry.dispatch(bayi, basket, QCborArray{1});
      QFAIL("a logged-out session went on");
    } catch (const backend::MethodError &e) {
      QCOMPARE(e.code, QStringLiteral("auth"));
    }
  }

  // Two servers starting at once on a database with plain passwords: one
  // hashes them, the other waits its turn and finds nothing left; the stored
  // hash is the one password's.
  void plainPasswordsHashedOnce()
  {
    {
      backend::Storage storage({dataDir, {}, {}});
      QString error;
      QVERIFY(storage.open(&error));
      backend::exec(storage.db(), "UPDATE accounts SET password = 'Duz-Parola-1' WHERE username = 'SATICI'");
    }
    std::atomic<int> changed{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> servers;
    for (int i = 0; i < 2; ++i)
      servers.emplace_back([&] {
        backend::Storage storage({dataDir, {}, {}});
        QString error;
        try {
          if (!storage.open(&error))
            throw std::runtime_error(error.toStdString());
          changed += backend::hashPlainPasswords(storage);
        } catch (const std::exception &) {
          ++failures;
        }
      });
    for (std::thread &t : servers)
      t.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(changed.load(), 1);
    QVERIFY(backend::verifyPassword(
        value("SELECT password FROM accounts WHERE username = 'SATICI'").toString(), "Duz-Parola-1"));
  }

  // An account added with nothing on standard input has no password that
  // opens it, and the start-up's hashing of plain passwords leaves it so.
  void accountWithoutPassword()
  {
    Run r = server({"account", "add", "satici9", "--type", "2"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("no password yet"));
    const QString stored = value("SELECT password FROM accounts WHERE username = 'satici9'").toString();
    QVERIFY(backend::isPasswordHash(stored));
    r = server({"account", "list", "--type", "2"});
    QVERIFY(r.out.contains("satici9"));
    QCOMPARE(value("SELECT password FROM accounts WHERE username = 'satici9'").toString(), stored);
    QVERIFY(!backend::verifyPassword(stored, ""));
  }

  // A backup taken while 16 writers save orders holds every order
  // acknowledged before it began, whole and once, and no order in part;
  // restored into another site it passes the integrity check.
  void backupUnderLoad()
  {
    const QString backupFile = root.filePath(QStringLiteral("load%1.db").arg(testNumber));
    std::vector<QString> acknowledged;
    std::mutex ackLock;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    {
      backend::Storage storage({dataDir, {}, {}});
      QString error;
      QVERIFY(storage.open(&error));
      const int carino = backend::scalar(storage.db(), "SELECT MIN(carino) FROM dealers").toInt();
      const int stokno = backend::scalar(storage.db(), "SELECT MIN(stokno) FROM stock_items").toInt();
      std::vector<std::thread> writers;
      for (int w = 0; w < 16; ++w)
        writers.emplace_back([&, w] {
          for (int n = 0; !stop; ++n) {
            const QString tag = QStringLiteral("w%1-%2").arg(w).arg(n);
            try {
              QSqlDatabase db = storage.db();
              backend::inTransaction(db, [&] {
                backend::exec(db,
                              "INSERT INTO orders (carino, created_at, message) VALUES (?, '2026-12-13', ?)",
                              {carino, tag});
                const QVariant order =
                    backend::scalar(db, "SELECT sirano FROM orders WHERE message = ?", {tag});
                for (int line = 0; line < 3; ++line)
                  backend::exec(
                      db,
                      "INSERT INTO order_lines (order_id, stokno, quantity, first_price, unit_price, "
                      "vat_rate, created_at) VALUES (?, ?, ?, 10, 10, 20, '2026-12-13')",
                      {order, stokno, line + 1});
              });
              std::lock_guard guard(ackLock);
              acknowledged.push_back(tag);
            } catch (const std::exception &) {
              ++failures;
            }
          }
        });
      QTest::qWait(400);
      std::vector<QString> before;
      {
        std::lock_guard guard(ackLock);
        before = acknowledged;
      }
      const bool ok = backend::backupDatabase(storage, backupFile, &error);
      QTest::qWait(200);
      stop = true;
      for (std::thread &t : writers)
        t.join();
      QVERIFY2(ok, qPrintable(error));
      QVERIFY(before.size() > 16);
      QVERIFY(acknowledged.size() > before.size()); // the writers went on during the backup
      QCOMPARE(failures.load(), 0);

      // Restored into a stopped site of its own.
      const QString restored = root.filePath(QStringLiteral("restored%1").arg(testNumber));
      QCOMPARE(backend::restoreCommand({restored, {}, {}}, {"test", "local"}, backupFile), 0);
      QVERIFY2(backend::checkSqliteFile(restored + "/tarvesa.db", &error), qPrintable(error));
      backend::Storage copy({restored, {}, {}});
      QVERIFY(copy.open(&error));
      QSqlDatabase db = copy.db();
      QHash<QString, int> linesOf;
      QSqlQuery q = backend::exec(db, "SELECT o.message, COUNT(l.sirano), SUM(l.quantity) FROM orders o "
                                      "LEFT JOIN order_lines l ON l.order_id = o.sirano "
                                      "WHERE o.message LIKE 'w%' GROUP BY o.sirano, o.message");
      while (q.next()) {
        QVERIFY2(!linesOf.contains(q.value(0).toString()), "an order twice");
        QCOMPARE(q.value(1).toInt(), 3); // whole, never in part
        QCOMPARE(q.value(2).toInt(), 6);
        linesOf.insert(q.value(0).toString(), q.value(1).toInt());
      }
      for (const QString &tag : before)
        QVERIFY2(linesOf.contains(tag), qPrintable(tag));
      QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM audit WHERE kind = 'restore'").toInt(), 1);
    }
    QVERIFY(!QFileInfo::exists(backupFile +
                               QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid())));
  }

  // restore refuses while a server holds the data folder, and a file that is
  // no sound database; the site stays as it was. A server refuses to start
  // while a restore holds the folder.
  void restoreRefusals()
  {
    const QString backupFile = root.filePath("refusal.db");
    QVERIFY(QFile::copy(templateDb, backupFile));
    const QByteArray original = [&] {
      QFile f(dataDir + "/tarvesa.db");
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
      backend::DataFolderLock serving;
      QString error;
      QVERIFY(serving.lockShared(dataDir, &error));
      backend::DataFolderLock another;
      QVERIFY(another.lockShared(dataDir, &error)); // several servers may share a folder
      const Run r = server({"restore", backupFile});
      QCOMPARE(r.exitCode, 1);
      QVERIFY2(r.err.contains("a server runs on"), qPrintable(r.err));
    }
    QFile junk(root.filePath("junk.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    Run r = server({"restore", junk.fileName()});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("nothing was changed"), qPrintable(r.err));
    QFile now(dataDir + "/tarvesa.db");
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(now.readAll(), original);

    {
      backend::DataFolderLock restoring;
      QString error;
      QVERIFY(restoring.lockExclusive(dataDir, &error));
      r = server({"serve", "--port", "0", "--http-port", "0", "--plain-tcp"});
      QCOMPARE(r.exitCode, 1);
      QVERIFY2(r.err.contains("a restore runs on"), qPrintable(r.err));
    }

    // Through the program, on a stopped site: the database it replaced is kept.
    r = server({"backup", root.filePath("fromprogram.db")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("integrity checked"));
    r = server({"restore", root.filePath("fromprogram.db")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QFileInfo::exists(dataDir + "/tarvesa.db.before-restore"));
    r = server({"audit", "--kind", "restore"});
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), 2);
  }

  // check-config tells every problem with its line, in the order of the
  // lines, and changes nothing.
  void checkConfig()
  {
    const QStringList keys{"port",    "http-port",   "demo",     "data-dir",  "tls-cert",
                           "tls-key", "backup-keep", "database", "backup-dir"};
    QHash<QString, backend::ConfigLine> values;
    const QStringList problems = backend::configProblems("# site\n"
                                                         "port = 99999\n"
                                                         "colour = blue\n"
                                                         "demo = maybe\n"
                                                         "just words\n"
                                                         "http-port = 8080\n"
                                                         "http-port = 8081\n"
                                                         "backup-keep = 0\n"
                                                         "database = mysql://x\n",
                                                         keys, &values);
    QCOMPARE(problems,
             (QStringList{"line 2: port must be a number from 0 to 65535", "line 3: unknown key \"colour\"",
                          "line 4: demo must be true or false", "line 5: \"just words\" is not key = value",
                          "line 7: \"http-port\" is given twice (first on line 6)",
                          "line 8: backup-keep must be a number from 1 to 10000",
                          "line 9: database must be a postgresql:// address"}));
    QCOMPARE(values.value("http-port").value, "8080");

    const QString conf = root.filePath(QStringLiteral("check%1.conf").arg(testNumber));
    QFile file(conf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("data-dir = " + dataDir.toUtf8() + "\ntls-cert = /nonexistent/site.crt\nbackup-dir = " +
               (dataDir + "/tarvesa.db").toUtf8() + "\n");
    file.close();
    QProcess process;
    process.start(qEnvironmentVariable("TARVESA_SERVER_BIN"), {"check-config", "--config", conf});
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(out.contains(conf + ":2: tls-cert: /nonexistent/site.crt is no file"), qPrintable(out));
    QVERIFY2(out.contains(conf + ":2: tls-cert and tls-key go together"), qPrintable(out));
    QVERIFY2(out.contains(conf + ":3: backup-dir: " + dataDir + "/tarvesa.db is no folder"), qPrintable(out));
    QVERIFY2(out.contains("3 problems"), qPrintable(out));

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("data-dir = " + dataDir.toUtf8() + "\nport = 9090\ndemo = false\n");
    file.close();
    process.start(qEnvironmentVariable("TARVESA_SERVER_BIN"), {"check-config", "--config", conf});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().contains("no problems found"));
  }

  // The admin listener: health, readiness (503 while the database does not
  // answer) and metrics in the Prometheus text format, each sample of a
  // family declared before it.
  void adminListener()
  {
    backend::Storage storage({dataDir, {}, {}});
    QString error;
    QVERIFY(storage.open(&error));
    backend::Storage unreachable({dataDir, "postgresql://nobody@127.0.0.1:1/none", {}});
    backend::AdminListener listener(storage);
    backend::AdminListener broken(unreachable);
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    QVERIFY2(broken.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    QNetworkAccessManager network;
    const auto get = [&](quint16 port, const QString &path) {
      QNetworkReply *reply =
          network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
      QSignalSpy finished(reply, &QNetworkReply::finished);
      finished.wait(10000);
      reply->deleteLater();
      return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    QCOMPARE(get(listener.port(), "/healthz").first, 200);
    QCOMPARE(get(listener.port(), "/readyz"), qMakePair(200, QByteArray("ready\n")));
    QCOMPARE(get(broken.port(), "/healthz").first, 200);
    const auto notReady = get(broken.port(), "/readyz");
    QCOMPARE(notReady.first, 503);
    QVERIFY(notReady.second.contains("does not answer"));
    QCOMPARE(get(listener.port(), "/nothing").first, 404);

    backend::exec(storage.db(), "INSERT INTO audit (at, actor, kind) VALUES ('2026-12-13T10:00:00', 'x', "
                                "'login.refused')");
    const auto metrics = get(listener.port(), "/metrics");
    QCOMPARE(metrics.first, 200);
    static const QRegularExpression sample(
        "^([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{[a-zA-Z_][a-zA-Z0-9_]*=\"(?:[^\"\\\\]|\\\\.)*\""
        "(?:,[a-zA-Z_][a-zA-Z0-9_]*=\"(?:[^\"\\\\]|\\\\.)*\")*\\})? -?[0-9][0-9.e+-]*$");
    static const QRegularExpression type("^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter|histogram)$");
    static const QRegularExpression histogramPart("_(bucket|sum|count)$");
    QSet<QString> declared;
    QHash<QString, QString> values;
    for (const QString &line : QString::fromUtf8(metrics.second).split('\n', Qt::SkipEmptyParts)) {
      if (line.startsWith("# HELP "))
        continue;
      const QRegularExpressionMatch t = type.match(line);
      if (t.hasMatch()) {
        QVERIFY2(!declared.contains(t.captured(1)), qPrintable(line));
        declared.insert(t.captured(1));
        continue;
      }
      const QRegularExpressionMatch m = sample.match(line);
      QVERIFY2(m.hasMatch(), qPrintable(line));
      QVERIFY2(declared.contains(m.captured(1)) ||
                   declared.contains(QString(m.captured(1)).remove(histogramPart)),
               qPrintable(line));
      values.insert(line.section(' ', 0, 0), line.section(' ', 1));
    }
    QCOMPARE(values.value("tarvesa_up"), "1");
    // Counted by this process (refusedLoginsAndLogout refused two).
    QCOMPARE(values.value("tarvesa_logins_refused_total"),
             QString::number(backend::metrics::server().loginsRefused.value()));
    QCOMPARE(values.value("tarvesa_accounts{state=\"disabled\"}"), "1"); // the demo's PASIF
    QVERIFY(values.contains("tarvesa_database_roundtrip_seconds"));
    const auto down = get(broken.port(), "/metrics");
    QCOMPARE(down.first, 200);
    QVERIFY(down.second.contains("\ntarvesa_up 0\n"));

    QHostAddress address;
    quint16 port = 0;
    QVERIFY(backend::parseListenAddress("[::1]:9091", &address, &port));
    QCOMPARE(address, QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(port, 9091);
    QVERIFY(!backend::parseListenAddress("127.0.0.1", &address, &port));
    QVERIFY(!backend::parseListenAddress("localhost:99999", &address, &port));
  }

  // /metrics of a running server: promtool accepts it, and the figures
  // move as calls are made, sessions and channels open, logins are refused
  // and notifications go out.
  void metricsOfARunningServer()
  {
    Serving serving;
    QVERIFY2(serve(serving), qPrintable(serving.log));
    const auto before = samples(scrape(serving.adminPort));
    QCOMPARE(before.value("tarvesa_up"), 1.0);
    QCOMPARE(before.value("tarvesa_connections_open{kind=\"session\"}"), 0.0);

    Peer session;
    QVERIFY(session.open(serving.port, "methods", "DEMO-BAYI-3"));
    for (int i = 0; i < 3; ++i)
      QCOMPARE(session.call("EchoString", {"x"}).value("out").toArray(), QCborArray{"x"});
    QCOMPARE(
        session.call("GirisKontrol", {"DEMO-BAYI-3", "BAYI", "yanlis-parola"}).value("out").toArray().at(1),
        QCborValue(false));
    QCOMPARE(session.call("YokBoyleBirSey", {}).value("code").toString(), "method");
    Peer channel;
    QVERIFY(channel.open(serving.port, "channel", "DEMO-BAYI-4", tokenOf("BAYIDORT", "DEMO-BAYI-4")));

    QByteArray text = scrape(serving.adminPort);
    auto now = samples(text);
    QCOMPARE(now.value("tarvesa_connections_open{kind=\"session\"}"), 1.0);
    QCOMPARE(now.value("tarvesa_connections_open{kind=\"channel\"}"), 1.0);
    QCOMPARE(now.value("tarvesa_calls_total{method=\"EchoString\",outcome=\"ok\"}"), 3.0);
    QCOMPARE(now.value("tarvesa_calls_total{method=\"GirisKontrol\",outcome=\"ok\"}"), 1.0);
    QCOMPARE(now.value("tarvesa_calls_total{method=\"(unknown)\",outcome=\"method\"}"), 1.0);
    QCOMPARE(now.value("tarvesa_logins_refused_total"), 1.0);
    QCOMPARE(now.value("tarvesa_call_duration_seconds_count{lane=\"inline\"}"), 3.0);
    QCOMPARE(now.value("tarvesa_call_duration_seconds_bucket{lane=\"inline\",le=\"+Inf\"}"), 3.0);
    QVERIFY(now.value("tarvesa_call_duration_seconds_count{lane=\"quick\"}") >= 2.0);
    QVERIFY(now.value("tarvesa_database_roundtrip_seconds") > 0);
    QString problems = promtoolProblems(text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems + "\n" + QString::fromUtf8(text)));

    // More calls, a refresh to the channels, a session gone.
    session.call("EchoString", {"y"});
    QVERIFY(server({"notify"}).exitCode == 0);
    const auto notice = channel.channel.receive(5000);
    QVERIFY(notice && notice->contains(QStringLiteral("notify")));
    session.socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(
        samples(scrape(serving.adminPort)).value("tarvesa_connections_open{kind=\"session\"}"), 0.0, 5000);
    text = scrape(serving.adminPort);
    now = samples(text);
    QCOMPARE(now.value("tarvesa_calls_total{method=\"EchoString\",outcome=\"ok\"}"), 4.0);
    QCOMPARE(now.value("tarvesa_notifications_total"), 1.0);
    QCOMPARE(now.value("tarvesa_notification_fanout_seconds_count"), 1.0);
    problems = promtoolProblems(text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems + "\n" + QString::fromUtf8(text)));
    if (QStandardPaths::findExecutable("promtool").isEmpty())
      QSKIP("promtool is not installed (Debian's prometheus package): the format was checked by hand only");
  }

  // Ending an account's sessions from another process (logout, disable, a
  // new binding) closes its open channels within a second or two, on the
  // serving process; another account's channel stays.
  void channelsEndWithTheirSessions_data()
  {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("logout") << QStringList{"account", "logout", "BAYI"};
    QTest::newRow("disable") << QStringList{"account", "disable", "BAYI"};
    QTest::newRow("bound elsewhere") << QStringList{"bind", "--computer", "PC-YENI", "--user", "BAYI"};
    QTest::newRow("new password") << QStringList{"account", "passwd", "BAYI", "--generate"};
    QTest::newRow("token ended on another connection") << QStringList{"OturumKapat"};
  }
  void channelsEndWithTheirSessions()
  {
    QFETCH(QStringList, command);
    Serving serving;
    QVERIFY2(serve(serving), qPrintable(serving.log));
    const QString token = tokenOf("BAYI", "DEMO-BAYI-3");
    Peer ended;
    QVERIFY(ended.open(serving.port, "channel", "DEMO-BAYI-3", token));
    Peer other;
    QVERIFY(other.open(serving.port, "channel", "DEMO-BAYI-4", tokenOf("BAYIDORT", "DEMO-BAYI-4")));
    QElapsedTimer clock;
    clock.start();
    if (command == QStringList{"OturumKapat"}) {
      Peer session;
      QVERIFY(session.open(serving.port, "methods", "DEMO-BAYI-3", token));
      QVERIFY(session.call("OturumKapat", {}).contains(QStringLiteral("out")));
    } else {
      const Run r = server(command);
      QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }
    const qint64 commandMs = clock.elapsed();
    const auto last = ended.channel.receive(5000);
    QVERIFY2(last, qPrintable(ended.channel.error()));
    QCOMPARE(last->value("code").toString(), "auth");
    QVERIFY2(clock.elapsed() - commandMs < 2500, qPrintable(QString::number(clock.elapsed() - commandMs)));
    QVERIFY(ended.socket.state() == QAbstractSocket::UnconnectedState ||
            ended.socket.waitForDisconnected(3000));
    QVERIFY(other.channel.send(QCborMap{{QStringLiteral("ping"), 7}}, 3000));
    const auto pong = other.channel.receive(3000);
    QVERIFY(pong);
    QCOMPARE(pong->value("pong").toInteger(), 7);
  }

  // A stop asked for while a long refresh of the search list runs: the
  // server ends within 10 s, and the batches it finished stay done.
  void stopsWhileBusy()
  {
    // A site of its own, its catalogue large enough for a refresh of many
    // seconds.
    QVERIFY(QFile::remove(dataDir + "/tarvesa.db"));
    {
      backend::Storage storage({dataDir, {}, {}});
      QString error;
      QVERIFY(storage.open(&error));
      QSqlDatabase db = storage.db();
      QVERIFY2(backend::fillDemoDataIfEmpty(storage, {8000, 5}, &error), qPrintable(error));
      backend::exec(db, "INSERT INTO stock_list_changes (stokno) SELECT stokno FROM stock_items");
    }
    const qint64 notes = value("SELECT COUNT(*) FROM stock_list_changes").toLongLong();
    Serving serving;
    QVERIFY2(serve(serving), qPrintable(serving.log));
    Peer session;
    QVERIFY(session.open(serving.port, "methods", "DEMO-BAYI-3", tokenOf("BAYI", "DEMO-BAYI-3")));
    TSonucBilgisi record;
    // The search takes the changes into its list first: a long job on a worker.
    session.channel.send(
        QCborMap{{QStringLiteral("id"), 1},
                 {QStringLiteral("call"), wire::kCommandPrefix + "StokAraGetirTarvesa"},
                 {QStringLiteral("params"), QCborArray{"FREN", wire::embedJson(wire::toJson(&record))}}},
        3000);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(value("SELECT COUNT(*) FROM stock_list_changes").toLongLong() < notes, 20000);
    qDebug("first batch after %lld ms", clock.restart());
    ::kill(pid_t(serving.process.processId()), SIGTERM);
    QVERIFY(serving.process.waitForFinished(15000));
    const qint64 stopMs = clock.elapsed();
    serving.log += QString::fromUtf8(serving.process.readAllStandardError());
    QVERIFY2(stopMs < 10000, qPrintable(QString::number(stopMs) + "\n" + serving.log));
    QCOMPARE(serving.process.exitStatus(), QProcess::NormalExit);
    const qint64 left = value("SELECT COUNT(*) FROM stock_list_changes").toLongLong();
    QVERIFY2(left < notes, "the finished batches were lost");
    QVERIFY2(left > 0, "the job ended before the stop: make it longer");
    // The next refresh takes the rest.
    backend::Storage storage({dataDir, {}, {}});
    QString error;
    QVERIFY(storage.open(&error));
    QSqlDatabase db = storage.db();
    clock.restart();
    QVERIFY(backend::refreshStockList(db));
    qDebug("the rest (%lld notes) in %lld ms", left, clock.elapsed());
    QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM stock_list_changes").toInt(), 0);
  }

  // The access requests of unknown computers: listed without what is
  // secret, granted with bind in one step, gone from the list then.
  void requestsListedAndGranted()
  {
    {
      backend::Storage storage({dataDir, {}, {}});
      QString error;
      QVERIFY(storage.open(&error));
      const auto add = [&](const QString &computer, const QString &firm) {
        backend::exec(
            storage.db(),
            "INSERT INTO outbox (created_at, kind, computer_id, subject, body) VALUES (?,?,?,?,?)",
            {"2026-12-13T09:30:00", "request", computer, "Yeni kullanıcı isteği",
             QStringLiteral("{\"id\":\"%1\",\"firmaadi\":\"%2\",\"kullaniciadi\":\"YENIBAYI\","
                            "\"telefon\":\"0212 555 11 22\",\"mail\":\"a@b.com.tr\",\"sehir\":\"İzmir\","
                            "\"sifre\":\"gizli-parola-9\"}")
                 .arg(computer, firm)});
      };
      add("PC-YENI-1", "Öztürk Oto Yedek Parça");
      add("DEMO-BAYI-3", "Bağlı Firma");
      backend::exec(storage.db(), "INSERT INTO outbox (created_at, kind, computer_id, subject, body) "
                                  "VALUES ('2026-12-13T09:31:00', 'mail', 'PC-MAIL', 'x', '{}')");
    }
    const int id = value("SELECT id FROM outbox WHERE computer_id = 'PC-YENI-1'").toInt();
    Run r = server({"requests"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("PC-YENI-1")) && r.out.contains(QStringLiteral("Öztürk Oto")) &&
                 r.out.contains("YENIBAYI") && r.out.contains("0212 555 11 22") &&
                 r.out.contains("13.12.2026"),
             qPrintable(r.out));
    QVERIFY(r.out.split('\n')[1].startsWith(QString::number(id) + ' '));
    QVERIFY(!r.out.contains("DEMO-BAYI-3") && !r.out.contains("PC-MAIL"));
    QVERIFY(!r.out.contains("gizli-parola"));
    r = server({"requests", "--all"});
    QVERIFY2(r.out.contains("DEMO-BAYI-3") && r.out.contains("BAYI\n"), qPrintable(r.out));
    QVERIFY(!r.out.contains("gizli-parola"));

    r = server({"bind", "--request", QString::number(id), "--user", "SATICI"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(value("SELECT computer_id FROM accounts WHERE username = 'SATICI'").toString(), "PC-YENI-1");
    QCOMPARE(value("SELECT after FROM audit WHERE kind = 'bind'").toString(),
             QStringLiteral("computer=PC-YENI-1 request=%1").arg(id));
    r = server({"requests"});
    QVERIFY2(r.out.contains("no open requests"), qPrintable(r.out));
  }

  // The version a published client carries to the login: every package
  // reaches every older client; a client never takes one that is not newer.
  void publishedVersionReachesOlderClients()
  {
    Run r = server({"set-version", "5.1"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const int expected = value("SELECT value FROM settings WHERE name = 'client_version'").toInt();
    QCOMPARE(expected, 5001000);
    QVERIFY(expected != 5);                      // a 5.0 client of the earlier rule updates
    QVERIFY(wire::clientUpdateDue(expected, 5)); // and one of this rule
    QVERIFY(!wire::clientUpdateDue(expected, 5001000));
    r = server({"set-version", "6"});
    QCOMPARE(value("SELECT value FROM settings WHERE name = 'client_version'").toInt(), 6);
  }

  // A database driver that is not installed is named, with its package.
  void missingDriverNamed()
  {
    QVERIFY(backend::sqlDriverProblem("QSQLITE").isEmpty());
    const QString problem = backend::sqlDriverProblem("QNOSUCH");
    QVERIFY2(problem.contains("QNOSUCH database driver is not installed") && problem.contains("QSQLITE"),
             qPrintable(problem));
    if (!QSqlDatabase::isDriverAvailable("QPSQL"))
      QVERIFY(backend::sqlDriverProblem("QPSQL").contains("libqt6sql6-psql"));
  }

  // SIGHUP: a replaced certificate and key are taken for new connections,
  // and a session open before goes on; files that do not load leave the
  // certificate in use.
  void sighupTakesARenewedCertificate()
  {
    QString certificate[2], key[2], error;
    bool created = false;
    for (int i = 0; i < 2; ++i)
      QVERIFY2(backend::ensureSelfSignedCertificate(
                   root.filePath(QStringLiteral("tls%1-%2").arg(testNumber).arg(i)), {"localhost"},
                   &certificate[i], &key[i], &created, &error),
               qPrintable(error));
    const QString certFile = root.filePath(QStringLiteral("site%1/server.pem").arg(testNumber));
    const QString keyFile = root.filePath(QStringLiteral("site%1/server.key").arg(testNumber));
    const auto install = [&](int which) {
      QFile::remove(certFile);
      QFile::remove(keyFile);
      return QFile::copy(certificate[which], certFile) && QFile::copy(key[which], keyFile);
    };
    const auto fingerprintOf = [](const QString &file) {
      QFile in(file);
      return in.open(QIODevice::ReadOnly) ? QSslCertificate(in.readAll()).digest(QCryptographicHash::Sha256)
                                          : QByteArray();
    };
    QVERIFY(install(0));
    Serving serving;
    QVERIFY2(serve(serving, {certFile, keyFile}), qPrintable(serving.log));
    Peer before;
    before.tls = true;
    QVERIFY(before.open(serving.port, "methods", "DEMO-BAYI-3"));
    QCOMPARE(before.socket.peerCertificate().digest(QCryptographicHash::Sha256),
             fingerprintOf(certificate[0]));

    const auto hangUp = [&](const QString &expected) {
      ::kill(pid_t(serving.process.processId()), SIGHUP);
      QDeadlineTimer deadline(10000);
      while (!deadline.hasExpired() && !serving.log.contains(expected)) {
        serving.process.waitForReadyRead(100);
        serving.log += QString::fromUtf8(serving.process.readAllStandardError());
      }
      return serving.log.contains(expected);
    };
    QVERIFY(install(1));
    QVERIFY2(hangUp("new connections take the certificate"), qPrintable(serving.log));
    Peer after;
    after.tls = true;
    QVERIFY(after.open(serving.port, "methods", "DEMO-BAYI-3"));
    QCOMPARE(after.socket.peerCertificate().digest(QCryptographicHash::Sha256),
             fingerprintOf(certificate[1]));
    QCOMPARE(before.call("EchoString", {"hala"}).value("out").toArray(), QCborArray{"hala"});
    QCOMPARE(after.call("EchoString", {"yeni"}).value("out").toArray(), QCborArray{"yeni"});

    // A damaged file: the certificate in use stays.
    {
      QFile damaged(certFile);
      QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
      damaged.write("-----BEGIN CERTIFICATE-----\nbozuk\n");
    }
    QVERIFY2(hangUp("the certificate in use stays"), qPrintable(serving.log));
    Peer third;
    third.tls = true;
    QVERIFY(third.open(serving.port, "methods", "DEMO-BAYI-3"));
    QCOMPARE(third.socket.peerCertificate().digest(QCryptographicHash::Sha256),
             fingerprintOf(certificate[1]));
    QCOMPARE(serving.process.state(), QProcess::Running);
  }

  // The notifications table keeps a day's rows; the newest always stays,
  // so numbers only grow and a reader that saw the last one misses nothing.
  void oldNotificationsGo()
  {
    backend::Storage storage({dataDir, {}, {}});
    QString error;
    QVERIFY(storage.open(&error));
    const QString old = QDateTime::currentDateTime().addDays(-2).toString(Qt::ISODate);
    backend::exec(storage.db(), "INSERT INTO notifications (created_at, message) VALUES (?, 'eski')", {old});
    backend::exec(storage.db(), "INSERT INTO notifications (created_at, message) VALUES (?, 'eski')", {old});
    const qint64 last = backend::scalar(storage.db(), "SELECT MAX(id) FROM notifications").toLongLong();
    backend::NotificationReader reader;
    QStringList seen;
    reader.poll(storage, [&](const QString &m) { seen << m; });
    backend::postNotification(storage, "refresh");
    QCOMPARE(backend::scalar(storage.db(), "SELECT COUNT(*) FROM notifications").toInt(), 1);
    QVERIFY(backend::scalar(storage.db(), "SELECT MAX(id) FROM notifications").toLongLong() > last);
    reader.poll(storage, [&](const QString &m) { seen << m; });
    QCOMPARE(seen, QStringList{"refresh"});
  }

  void pruneBackups()
  {
    const QString folder = root.filePath(QStringLiteral("nightly%1").arg(testNumber));
    QVERIFY(QDir().mkpath(folder));
    const QStringList names{"tarvesa-20261201-030000.db",
                            "tarvesa-20261130-030000.db",
                            "tarvesa-20261202-030001.db",
                            "tarvesa-20261203-030000.db",
                            "keep-me.db",
                            "tarvesa-20261203-030000.db.partial-77"};
    for (const QString &name : names) {
      QFile f(QDir(folder).filePath(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(backend::pruneBackups(folder, 2),
             (QStringList{"tarvesa-20261130-030000.db", "tarvesa-20261201-030000.db"}));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             (QStringList{"keep-me.db", "tarvesa-20261202-030001.db", "tarvesa-20261203-030000.db",
                          "tarvesa-20261203-030000.db.partial-77"}));
    QVERIFY(backend::pruneBackups(folder, 2).isEmpty());
    QCOMPARE(backend::pruneBackups(folder, 0).size(), 1); // the newest always stays

    const QDateTime evening(QDate(2026, 12, 13), QTime(22, 0));
    QCOMPARE(backend::nextNightlyBackup(evening), QDateTime(QDate(2026, 12, 14), QTime(3, 0)));
    QCOMPARE(backend::nextNightlyBackup(QDateTime(QDate(2026, 12, 13), QTime(2, 59))),
             QDateTime(QDate(2026, 12, 13), QTime(3, 0)));
    QCOMPARE(backend::nightlyBackupName(evening, false), "tarvesa-20261213-220000.db");
  }
};

QTEST_MAIN(TestSiteAdmin)
#include "tst_siteadmin.moc"
