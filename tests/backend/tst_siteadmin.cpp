// The site administrator's commands: accounts and their sessions (through
// the program, as an administrator runs them), the audit trail, backups
// under write load and their restore, the pruning of nightly backups.

#include "admin/backup.h"
#include "admin/demodata.h"
#include "app/checkconfig.h"
#include "methods/common.h"
#include "security/passwords.h"
#include "security/sessiontokens.h"
#include "storage/audit.h"
#include "storage/storage.h"
#include "web/adminlistener.h"

#include <wire/catalogue.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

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
    static const QRegularExpression type("^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter)$");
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
      QVERIFY2(declared.contains(m.captured(1)), qPrintable(line));
      values.insert(line.section(' ', 0, 0), line.section(' ', 1));
    }
    QCOMPARE(values.value("tarvesa_up"), "1");
    QCOMPARE(values.value("tarvesa_logins_refused_total"), "1");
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
