// The server's configuration file and its order with the command line, the
// database password outside the command line, one log line per message,
// and --help/--version of both programs (the client's without a display).

#include "base/logging.h"
#include "app/serverconfig.h"

#include <tarvesa/version.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class TestServerConfig : public QObject {
  Q_OBJECT

  QTemporaryDir dir;

  struct Run {
    int exitCode = -1;
    QString out;
    QString err;
  };

  static Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {})
  {
    QProcess process;
    process.setProcessEnvironment(env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env);
    process.start(program, args);
    Run r;
    if (!process.waitForFinished(60000))
      return r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
  }
  static Run server(const QStringList &args) { return run(qEnvironmentVariable("TARVESA_SERVER_BIN"), args); }

  QString writeConfig(const QString &name, const QByteArray &text)
  {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
      return {};
    file.write(text);
    return file.fileName();
  }

  // The client version stored in the SQLite database of `dataDir`.
  static int storedVersion(const QString &dataDir)
  {
    int version = 0;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe");
      db.setDatabaseName(dataDir + "/tarvesa.db");
      if (db.open()) {
        QSqlQuery q(db);
        if (q.exec("SELECT value FROM settings WHERE name = 'client_version'") && q.next())
          version = q.value(0).toInt();
      }
    }
    QSqlDatabase::removeDatabase("probe");
    return version;
  }

private slots:
  void parsing_data()
  {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("key = value") << QByteArray("port = 9191\n") << true << "9191"
                                 << "";
    QTest::newRow("comments and blanks")
        << QByteArray("# a comment\n; another\n\n  port=1  \n") << true << "1"
        << "";
    QTest::newRow("quoted") << QByteArray("port = \"77\"\r\n") << true << "77"
                            << "";
    QTest::newRow("empty value") << QByteArray("port =\n") << true << ""
                                 << "";
    QTest::newRow("an equals sign in the value")
        << QByteArray("database = postgresql://u@h/n?x=1\nport=2\n") << true << "2"
        << "";
    QTest::newRow("unknown key") << QByteArray("port = 1\nprot = 2\n") << false << ""
                                 << "line 2: unknown key";
    QTest::newRow("no equals sign") << QByteArray("\nport 1\n") << false << ""
                                    << "line 2:";
    QTest::newRow("twice") << QByteArray("port = 1\nport = 2\n") << false << ""
                           << "given twice";
  }
  void parsing()
  {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, port);
    QFETCH(QString, errorPart);
    QHash<QString, QString> values;
    QString error;
    QCOMPARE(backend::parseServerConfig(text, {"port", "database"}, &values, &error), ok);
    if (ok)
      QCOMPARE(values.value("port"), port);
    else
      QVERIFY2(error.contains(errorPart), qPrintable(error));
  }

  void passwordFile()
  {
    QString password;
    QString error;
    QVERIFY(backend::readPasswordFile(writeConfig("pw", "s3cret word\n"), &password, &error));
    QCOMPARE(password, QStringLiteral("s3cret word"));
    QVERIFY(!backend::readPasswordFile(writeConfig("empty", "\n"), &password, &error));
    QVERIFY(!backend::readPasswordFile(dir.filePath("missing"), &password, &error));
    QVERIFY(error.contains("missing"));
  }

  void oneLinePerMessage_data()
  {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("journal");
    QTest::addColumn<QString>("line");
    QTest::newRow("info, terminal") << int(QtInfoMsg) << false << "tarvesa-server: a b c";
    QTest::newRow("warning, terminal") << int(QtWarningMsg) << false << "tarvesa-server: warning: a b c";
    QTest::newRow("error, terminal") << int(QtCriticalMsg) << false << "tarvesa-server: error: a b c";
    QTest::newRow("info, journal") << int(QtInfoMsg) << true << "<6>tarvesa.server.net: a b c";
    QTest::newRow("warning, journal") << int(QtWarningMsg) << true << "<4>tarvesa.server.net: a b c";
    QTest::newRow("error, journal") << int(QtCriticalMsg) << true << "<3>tarvesa.server.net: a b c";
    QTest::newRow("debug, journal") << int(QtDebugMsg) << true << "<7>tarvesa.server.net: a b c";
  }
  void oneLinePerMessage()
  {
    QFETCH(int, type);
    QFETCH(bool, journal);
    QFETCH(QString, line);
    QCOMPARE(backend::formatLogLine(QtMsgType(type), "tarvesa.server.net", "a\nb\r\nc",
                                    journal ? backend::LogStyle::Journal : backend::LogStyle::Terminal),
             line);
  }

  void debugIsOffByDefault() { QVERIFY(!lcNet().isDebugEnabled() && lcNet().isInfoEnabled()); }

  // The file gives what the command line leaves out; the command line wins.
  void theCommandLineOverridesTheConfigurationFile()
  {
    const QString a = dir.filePath("a");
    const QString b = dir.filePath("b");
    const QString config = writeConfig("server.conf", "# site\ndata-dir = " + a.toUtf8() + "\nport = 1\n");
    Run r = server({"set-version", "7", "--config", config});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(storedVersion(a), 7);
    r = server({"set-version", "8", "--config", config, "--data-dir", b});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(storedVersion(b), 8);
    QCOMPARE(storedVersion(a), 7);
  }

  void aBadConfigurationFileStopsTheServer_data()
  {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown key") << QByteArray("port = 1\nfoo = 2\n") << QStringList() << 2
                                 << "line 2: unknown key \"foo\"";
    QTest::newRow("bad limit") << QByteArray("max-sessions = none\n") << QStringList() << 2
                               << "--max-sessions must be a number";
    QTest::newRow("bad port") << QByteArray("http-port = 70000\n") << QStringList() << 2
                              << "a port must be a number";
    QTest::newRow("password file missing")
        << QByteArray("database-password-file = /nonexistent/pw\n") << QStringList() << 1
        << "cannot read the password file /nonexistent/pw";
  }
  void aBadConfigurationFileStopsTheServer()
  {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString config = writeConfig("bad.conf", text);
    const Run r = server(QStringList{"serve", "--config", config, "--data-dir", dir.filePath("bad"), "--port",
                                     "0", "--plain-tcp", "--items", "50"} +
                         extra);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
  }

  // PostgreSQL without the password on the command line: from the file the
  // configuration names, from the configuration itself, or from PGPASSFILE.
  void theDatabasePasswordStaysOffTheCommandLine_data()
  {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("right");
    QTest::newRow("password file") << "file" << true;
    QTest::newRow("in the configuration") << "config" << true;
    QTest::newRow("PGPASSFILE") << "pgpass" << true;
    QTest::newRow("a wrong password") << "file" << false;
  }
  void theDatabasePasswordStaysOffTheCommandLine()
  {
    QFETCH(QString, how);
    QFETCH(bool, right);
    const QUrl url(qEnvironmentVariable("TARVESA_TEST_PG_URL"));
    if (!url.isValid() || url.password().isEmpty())
      QSKIP("PostgreSQL is not available: set TARVESA_TEST_PG_URL to postgresql://user:password@...");
    const QString password = right ? url.password() : url.password() + "-wrong";
    QUrl bare = url;
    bare.setPassword({});
    QByteArray config = "database = " + bare.toString().toUtf8() + "\n";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PGPASSWORD");
    env.insert("PGPASSFILE", dir.filePath("no-pgpass"));
    if (how == "file") {
      config += "database-password-file = " + writeConfig("pw", password.toUtf8() + "\n").toUtf8() + "\n";
    } else if (how == "config") {
      config += "database-password = " + password.toUtf8() + "\n";
    } else {
      const QString pgpass = writeConfig("pgpass", QStringLiteral("%1:%2:%3:%4:%5\n")
                                                       .arg(url.host())
                                                       .arg(url.port(5432))
                                                       .arg(url.path().mid(1), url.userName(), password)
                                                       .toUtf8());
      QFile::setPermissions(pgpass, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      env.insert("PGPASSFILE", pgpass);
    }
    const Run r = run(qEnvironmentVariable("TARVESA_SERVER_BIN"),
                      {"accounts", "--config", writeConfig("pg.conf", config)}, env);
    if (right) {
      QVERIFY2(r.exitCode == 0, qPrintable(r.err));
      QVERIFY(r.out.startsWith("USER"));
    } else {
      QCOMPARE(r.exitCode, 1);
      QVERIFY2(r.err.contains("cannot open"), qPrintable(r.err));
    }
  }

  void aNamedConfigurationFileMustExist()
  {
    const Run r = server({"accounts", "--config", dir.filePath("nowhere.conf"), "--data-dir", dir.path()});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("cannot read") && r.err.contains("nowhere.conf"), qPrintable(r.err));
  }

  void versionAndHelp_data()
  {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("server") << "TARVESA_SERVER_BIN"
                            << "tarvesa-server";
    QTest::newRow("client") << "TARVESA_CLIENT_BIN"
                            << "tarvesa";
  }
  void versionAndHelp()
  {
    QFETCH(QString, program);
    QFETCH(QString, name);
    // Without a display: the client must not open a window for these.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    const QString bin = qEnvironmentVariable(program.toLatin1());
    Run r = run(bin, {"--version"}, env);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), name + " " + kTarvesaVersion);
    r = run(bin, {"--help"}, env);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("--version") && r.out.contains("--help"), qPrintable(r.out));
  }

  // The program starts up to its login window (the start-up probe ends it
  // there), with no server to reach.
  void theClientReachesItsLoginWindow()
  {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TARVESA_STARTUP_PROBE", "1");
    env.insert("HOME", home.path());
    env.insert("TARVESA_SERVER", "127.0.0.1:1");
    const Run r = run(qEnvironmentVariable("TARVESA_CLIENT_BIN"), {}, env);
    QCOMPARE(r.exitCode, 0);
  }

  void theClientRefusesAnUnknownOption()
  {
    const Run r = run(qEnvironmentVariable("TARVESA_CLIENT_BIN"), {"--no-such-option"});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains("no-such-option"), qPrintable(r.err));
  }
};

QTEST_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
