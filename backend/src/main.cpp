// tarvesa-server: the application server of the ordering client.
//
//   tarvesa-server [serve] [--data-dir DIR | --database URL] [--port N] [--http-port N] [--items N]
//                  [--tls-cert FILE --tls-key FILE | --plain-tcp]
//   tarvesa-server accounts   [--data-dir DIR | --database URL]
//   tarvesa-server bind --computer ID --user NAME [--data-dir DIR | --database URL]
//   tarvesa-server set-version N [--data-dir DIR | --database URL]
//   tarvesa-server notify [--data-dir DIR | --database URL]
//   tarvesa-server make-signing-key [--key FILE]
//   tarvesa-server sign-update FILE [--key FILE]
//
// Serving runs in the foreground until SIGTERM or SIGINT.

#include "admin.h"
#include "appserver.h"
#include "demo/demodata.h"
#include "methods/common.h"
#include "notifier.h"
#include "passwords.h"
#include "storage/storage.h"
#include "tlsfiles.h"
#include "updatesigning.h"
#include "webhost.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

bool parsePort(const QString &text, quint16 *port)
{
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < 0 || value > 65535)
    return false;
  *port = quint16(value);
  return true;
}

// SIGTERM/SIGINT end the event loop through a socket pair; the handler itself
// only writes one byte.
bool installSignalHandlers(QObject *context)
{
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
    return false;
  auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
    char byte;
    [[maybe_unused]] const auto r = ::read(signalPipe[0], &byte, 1);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

// Thousands of channels need as many descriptors: take the hard limit.
void raiseOpenFileLimit()
{
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The certificate of the method port, the channel and the web host: the
// site's own files, or one made in the data folder on first start.
bool setUpTls(const QString &certFile, const QString &keyFile, const QString &dataDir, QSslConfiguration *tls)
{
  QString cert = certFile;
  QString key = keyFile;
  QString error;
  if (cert.isEmpty() != key.isEmpty()) {
    std::fprintf(stderr, "tarvesa-server: --tls-cert and --tls-key go together\n");
    return false;
  }
  if (cert.isEmpty()) {
    bool created = false;
    if (!backend::ensureSelfSignedCertificate(QDir(dataDir).filePath(QStringLiteral("tls")),
                                              {QHostInfo::localHostName()}, &cert, &key, &created, &error)) {
      std::fprintf(stderr, "tarvesa-server: cannot make a certificate: %s\n", qPrintable(error));
      return false;
    }
    if (created)
      std::fprintf(stderr, "tarvesa-server: made a self-signed certificate %s\n", qPrintable(cert));
  }
  if (!backend::loadServerTls(cert, key, tls, &error)) {
    std::fprintf(stderr, "tarvesa-server: %s\n", qPrintable(error));
    return false;
  }
  std::fprintf(stderr, "tarvesa-server: certificate %s, SHA-256 fingerprint %s\n", qPrintable(cert),
               qPrintable(backend::sha256Fingerprint(tls->localCertificate())));
  return true;
}

} // namespace

int main(int argc, char *argv[])
{
  // Pictures and PDF documents are drawn without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarvesa-server"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Tarvesa Otomotiv B2B application server"));
  parser.addHelpOption();
  parser.addPositionalArgument(
      QStringLiteral("command"),
      QStringLiteral("serve (default), accounts, bind, set-version, notify, make-signing-key, "
                     "sign-update"));
  const QString defaultData = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                  .filePath(QStringLiteral("tarvesa-server"));
  const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Folder of the server's data."),
                                   QStringLiteral("DIR"), defaultData);
  const QCommandLineOption database(
      QStringLiteral("database"),
      QStringLiteral("PostgreSQL database instead of SQLite: postgresql://user:password@host:port/name"),
      QStringLiteral("URL"));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port of the method server (9090)."),
                                QStringLiteral("N"), QStringLiteral("9090"));
  const QCommandLineOption httpPort(QStringLiteral("http-port"),
                                    QStringLiteral("Port of the web host (8080)."), QStringLiteral("N"),
                                    QStringLiteral("8080"));
  const QCommandLineOption items(QStringLiteral("items"),
                                 QStringLiteral("Size of a new demo catalogue (20000)."), QStringLiteral("N"),
                                 QStringLiteral("20000"));
  const QCommandLineOption computer(QStringLiteral("computer"), QStringLiteral("Computer identity (bind)."),
                                    QStringLiteral("ID"));
  const QCommandLineOption setup(
      QStringLiteral("setup"),
      QStringLiteral("Setup program served as /exe/TarvesaSetup.exe (default: a demo one)."),
      QStringLiteral("FILE"));
  const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name (bind)."),
                                QStringLiteral("NAME"));
  const QCommandLineOption tlsCert(
      QStringLiteral("tls-cert"),
      QStringLiteral("PEM certificate (and chain) of the method port and web host; "
                     "default: a self-signed one made in the data folder."),
      QStringLiteral("FILE"));
  const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption plainTcp(
      QStringLiteral("plain-tcp"),
      QStringLiteral("No TLS: plain TCP and HTTP, for tests of the framing only."));

  const QCommandLineOption signingKey(
      QStringLiteral("key"),
      QStringLiteral("Update signing key (make-signing-key, sign-update; default: update-signing.key in the "
                     "data folder)."),
      QStringLiteral("FILE"));

  parser.addOptions({dataDir, database, port, httpPort, items, computer, user, setup, tlsCert, tlsKey,
                     plainTcp, signingKey});
  parser.process(app);

  const QStringList args = parser.positionalArguments();
  const QString command = args.value(0, QStringLiteral("serve"));

  // The update signing commands need no storage.
  const QString keyPath = parser.isSet(signingKey)
                              ? parser.value(signingKey)
                              : QDir(parser.value(dataDir)).filePath(QStringLiteral("update-signing.key"));
  if (command == QLatin1String("make-signing-key")) {
    QDir().mkpath(QFileInfo(keyPath).path());
    return backend::makeSigningKeyCommand(keyPath);
  }
  if (command == QLatin1String("sign-update"))
    return backend::signUpdateCommand(keyPath, args.value(1));

  backend::Storage storage({parser.value(dataDir), parser.value(database)});
  QString error;
  if (!storage.open(&error)) {
    std::fprintf(stderr, "tarvesa-server: cannot open %s: %s\n", qPrintable(storage.describe()),
                 qPrintable(error));
    return 1;
  }

  // Databases from before hashed passwords are brought up to date.
  try {
    if (const int changed = backend::hashPlainPasswords(storage))
      std::fprintf(stderr, "tarvesa-server: %d plain-text passwords replaced by their hashes\n", changed);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tarvesa-server: cannot hash the stored passwords: %s\n", e.what());
    return 1;
  }

  if (command == QLatin1String("accounts"))
    return backend::printAccounts(storage);
  if (command == QLatin1String("bind"))
    return backend::bindComputer(storage, parser.value(computer), parser.value(user));
  if (command == QLatin1String("set-version"))
    return backend::setClientVersion(storage, args.value(1));
  if (command == QLatin1String("notify"))
    return backend::sendNotification(storage);
  if (command != QLatin1String("serve")) {
    std::fprintf(stderr, "tarvesa-server: unknown command \"%s\"\n", qPrintable(command));
    return 2;
  }

  backend::ServerOptions options;
  options.plainTcp = parser.isSet(plainTcp);
  if (!options.plainTcp &&
      !setUpTls(parser.value(tlsCert), parser.value(tlsKey), parser.value(dataDir), &options.tls))
    return 1;
  raiseOpenFileLimit();
  quint16 httpPortNumber = 0;
  bool itemsOk = false;
  backend::DemoOptions demo;
  demo.items = parser.value(items).toInt(&itemsOk);
  if (!parsePort(parser.value(port), &options.port) || !parsePort(parser.value(httpPort), &httpPortNumber)) {
    std::fprintf(stderr, "tarvesa-server: a port must be a number from 0 to 65535\n");
    return 2;
  }
  if (!itemsOk || demo.items < 1 || demo.items > 5000000) {
    std::fprintf(stderr, "tarvesa-server: --items must be a number from 1 to 5000000\n");
    return 2;
  }
  if (!backend::fillDemoDataIfEmpty(storage, demo, &error)) {
    std::fprintf(stderr, "tarvesa-server: cannot fill the demo data: %s\n", qPrintable(error));
    return 1;
  }

  backend::Notifier notifier;
  backend::ServerContext context{storage};
  backend::MethodRegistry registry;
  backend::addAllMethods(registry, context);
  options.notifier = &notifier;

  // Notifications posted by "tarvesa-server notify" (or by another server on
  // the same database) reach this server's channels within a second.
  notifier.pollStorage(storage);
  auto poll = [&] {
    try {
      notifier.pollStorage(storage);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "tarvesa-server: notifications: %s\n", e.what());
    }
  };
  QTimer pollTimer;
  QObject::connect(&pollTimer, &QTimer::timeout, &app, poll);
  pollTimer.start(1000);
  // On PostgreSQL, NOTIFY from any server wakes this one at once; the timer
  // stays as a safety net.
  if (storage.isPostgres()) {
    QSqlDriver *driver = storage.db().driver();
    if (driver->subscribeToNotification(QStringLiteral("tarvesa_notify"))) {
      QObject::connect(driver, &QSqlDriver::notification, &app, poll);
      pollTimer.setInterval(10000);
    }
  }

  backend::AppServer server(registry, options);
  if (!server.start(&error)) {
    std::fprintf(stderr, "tarvesa-server: cannot listen on port %u: %s\n", unsigned(options.port),
                 qPrintable(error));
    return 1;
  }
  backend::WebHost web(context, {parser.value(setup), options.tls});
  if (!web.listen(QHostAddress::Any, httpPortNumber, &error)) {
    std::fprintf(stderr, "tarvesa-server: web host: %s\n", qPrintable(error));
    return 1;
  }
  std::fprintf(stderr, "tarvesa-server: serving methods on port %u (%s)\n", unsigned(server.port()),
               qPrintable(storage.describe()));
  std::fprintf(stderr, "tarvesa-server: web host on port %u (%s)\n", unsigned(web.port()),
               options.plainTcp ? "HTTP" : "HTTPS");
  std::fprintf(stderr, "tarvesa-server: methods over %s\n", options.plainTcp ? "plain TCP" : "TLS");
  if (!installSignalHandlers(&app)) {
    std::perror("tarvesa-server: socketpair");
    return 1;
  }
  const int result = app.exec();
  server.stop();
  std::fprintf(stderr, "tarvesa-server: stopped\n");
  return result;
}
