// tarvesa-server: the application server of the ordering client.
//
//   tarvesa-server [serve] [--config FILE] [--data-dir DIR | --database URL] [--port N] [--http-port N]
//                  [--items N] [--tls-cert FILE --tls-key FILE | --plain-tcp] [--update-dir DIR]
//   tarvesa-server accounts   [--data-dir DIR | --database URL]
//   tarvesa-server account add|passwd|disable|enable|list|sessions|logout ... (account --help)
//   tarvesa-server audit [--since DATE] [--user U] [--kind K]
//   tarvesa-server backup FILE | restore FILE
//   tarvesa-server check-config [--config FILE]
//   tarvesa-server requests [--all]
//   tarvesa-server bind (--computer ID | --request N) --user NAME [--data-dir DIR | --database URL]
//   tarvesa-server set-version VERSION|PACKAGE.deb [--data-dir DIR | --database URL]
//   tarvesa-server notify [--data-dir DIR | --database URL]
//   tarvesa-server make-signing-key --key FILE
//   tarvesa-server sign-update FILE --key FILE
//
// Serving runs in the foreground until SIGTERM or SIGINT. The configuration
// file (--config, default /etc/tarvesa/server.conf when it exists) gives the
// long options' values; the command line overrides it.

#include "admin/admin.h"
#include "admin/backup.h"
#include "admin/commands.h"
#include "admin/demodata.h"
#include "admin/requests.h"
#include "admin/updatecommands.h"
#include "app/checkconfig.h"
#include "app/serverconfig.h"
#include "base/logging.h"
#include "base/shutdown.h"
#include "exchange/orderexport.h"
#include "methods/common.h"
#include "net/appserver.h"
#include "net/notifier.h"
#include "net/tlsfiles.h"
#include "security/passwords.h"
#include "security/updatesigning.h"
#include "storage/notifications.h"
#include "storage/storage.h"
#include "web/adminlistener.h"
#include "web/webhost.h"

#include <tarvesa/version.h>

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Socket pair between the signal handlers and the event loop: handlers write one byte into end 1,
// and a notifier reads end 0. A byte of 1 means stop and a byte of 2 means read the certificate
// again. Both ends stay -1 until installSignalHandlers creates the pair.
int signalPipe[2] = {-1, -1};

// A stop takes at most this long: work still running then (a long search
// list refresh, an import, a backup) is abandoned, its transaction rolled
// back by the database, and the process ends.
constexpr unsigned kStopDeadlineSeconds = 8;
// Written by the deadline's handler, made before any signal can come.
char deadlineMessage[160];
// Count of bytes of deadlineMessage the handlers write. It stays 0 until installSignalHandlers
// fills the buffer, so a handler that ran before then would write nothing.
size_t deadlineMessageSize = 0;
// Number of SIGTERM/SIGINT deliveries so far. volatile sig_atomic_t is the type a handler may read
// and write with defined behaviour.
volatile sig_atomic_t stopSignals = 0;

// Uses raw write(2), which is async-signal-safe, unlike stdio or Qt logging, because it is called
// from handlers. A failed or short write is ignored: nothing useful can be done about it inside a
// handler.
void writeStderr(const char *text, size_t size)
{
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, size);
}

// The first SIGTERM/SIGINT asks the event loop to stop and arms the
// deadline; a second one ends the process at once.
void onSignal(int)
{
  // Every stop signal asks for the stop, the second one included, before the count decides between
  // exiting and arming the deadline.
  backend::requestStop();
  // Example: the first signal reads 0, stores 1, arms the alarm and writes byte 1. A second signal
  // reads 1, writes the deadline message and exits.
  const sig_atomic_t earlier = stopSignals;
  stopSignals = earlier + 1;
  if (earlier > 0) {
    // _exit skips destructors and atexit handlers, so a shutdown stuck in the event loop or in
    // storage cannot hold the process.
    writeStderr(deadlineMessage, deadlineMessageSize);
    ::_exit(0);
  }
  ::alarm(kStopDeadlineSeconds);
  // Byte 1 is anything but 2, so the notifier lambda takes the quit path rather than the reload
  // path.
  const char byte = 1;
  // The handler does no Qt work itself. QCoreApplication::quit runs later on the event loop when
  // the notifier sees this byte.
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGHUP: the certificate and key are read again (on the event loop).
void onHangup(int)
{
  // Byte 2 is the only value the notifier lambda treats as a reload request.
  const char byte = 2;
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGALRM handler. The alarm is armed by the first stop signal, so this runs kStopDeadlineSeconds
// later if main has not returned by then. The process ends with status 0 like a normal stop.
void onDeadline(int)
{
  writeStderr(deadlineMessage, deadlineMessageSize);
  ::_exit(0);
}

// Accepts whole numbers from 0 to 65535, 0 included. Example: "9090" stores 9090. "70000" or "abc"
// returns false and leaves *port unchanged.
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
// only notes the stop, arms its deadline (SIGALRM) and writes one byte.
bool installSignalHandlers(QObject *context, std::function<void()> reload)
{
  // If the pair cannot be made, no handler is installed. main then reports errno from this call
  // and exits with 1.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
    return false;
  // The notifier is parented to context, the application object in main, so it is deleted with it.
  auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [reload] {
    char byte = 0;
    // One byte per activation. Byte 2 reloads and returns. A failed read, byte 1 or any other byte
    // falls through to quit.
    if (::read(signalPipe[0], &byte, 1) == 1 && byte == 2) {
      reload();
      return;
    }
    // quit makes app.exec() in main return, and main then runs the stop sequence under the alarm's
    // deadline.
    QCoreApplication::quit();
  });
  // The message is built here, outside any handler, because handlers must not allocate. When
  // JOURNAL_STREAM is set, stderr is connected to the systemd journal, which reads a leading "<4>"
  // as warning priority.
  const QByteArray message =
      QByteArray(qEnvironmentVariableIsEmpty("JOURNAL_STREAM") ? "" : "<4>") +
      QByteArrayLiteral("tarvesa-server: work still running after the stop was asked for is abandoned "
                        "(its transaction rolled back); stopped\n");
  // Truncated to the 160-byte buffer so the copy cannot overrun it. No terminating zero is needed
  // because the size is passed to write.
  deadlineMessageSize = size_t(qMin<qsizetype>(message.size(), qsizetype(sizeof deadlineMessage)));
  std::memcpy(deadlineMessage, message.constData(), deadlineMessageSize);
  // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
  // EINTR. The empty mask blocks no further signals while a handler runs.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction hangup {};
  hangup.sa_handler = onHangup;
  sigemptyset(&hangup.sa_mask);
  hangup.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &hangup, nullptr);
  // SIGALRM gets no SA_RESTART: its handler always ends the process, so nothing interrupted needs
  // to resume.
  struct sigaction deadline {};
  deadline.sa_handler = onDeadline;
  sigemptyset(&deadline.sa_mask);
  sigaction(SIGALRM, &deadline, nullptr);
  // With SIGPIPE ignored, writing to a socket whose peer has closed fails with EPIPE instead of
  // killing the server.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

// Thousands of channels need as many descriptors: take the hard limit.
void raiseOpenFileLimit()
{
  // Raises the soft limit to the hard one only when it is lower. A failing getrlimit or setrlimit
  // is ignored, and the server goes on with the current limit.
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
  // Copies, because with no site files ensureSiteCertificate fills them with the paths of the
  // files it made or found.
  QString cert = certFile;
  QString key = keyFile;
  QString error;
  // Exactly one of the two given is an error. Both empty uses the data folder's certificate, and
  // both given uses the site's files as they are.
  if (cert.isEmpty() != key.isEmpty()) {
    qCCritical(lcNet, "--tls-cert and --tls-key go together");
    return false;
  }
  if (cert.isEmpty()) {
    bool created = false;
    // The generated authority and serving certificate live under DATA/tls. renew-certificate in
    // main renews them in the same folder.
    const QString dir = QDir(dataDir).filePath(QStringLiteral("tls"));
    // The certificate is issued for this machine's host name.
    if (!backend::ensureSiteCertificate(dir, {QHostInfo::localHostName()}, &cert, &key, &created, &error)) {
      qCCritical(lcNet, "cannot make a certificate: %s", qPrintable(error));
      return false;
    }
    // created is true only when a new authority was made. Clients must then be given ca.crt, so
    // its path is logged.
    if (created)
      qCInfo(lcNet, "made the site authority %s and a serving certificate from it; clients trust %s",
             qPrintable(QDir(dir).filePath(QStringLiteral("ca.crt"))),
             qPrintable(QDir(dir).filePath(QStringLiteral("ca.crt"))));
  }
  // Both the site's files and the generated ones are loaded and checked here. A failure ends
  // start-up, or keeps the old certificate on SIGHUP.
  if (!backend::loadServerTls(cert, key, tls, &error)) {
    qCCritical(lcNet, "%s", qPrintable(error));
    return false;
  }
  // The fingerprint is logged so it can be compared with what a client sees.
  qCInfo(lcNet, "certificate %s, SHA-256 fingerprint %s", qPrintable(cert),
         qPrintable(backend::sha256Fingerprint(tls->localCertificate())));
  return true;
}

// Qt's offscreen platform asks for a runtime folder; without XDG_RUNTIME_DIR
// (admin commands from a root shell, cron) it would warn on every start. The
// server makes a private one in the temporary folder instead, and uses it only
// when it is a folder of this user's alone.
void ensureRuntimeDir()
{
  // An existing non-empty XDG_RUNTIME_DIR is kept as it is.
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    return;
  // One folder per user id, for example /tmp/runtime-tarvesa-server-1000 for uid 1000 when the
  // temporary folder is /tmp.
  const QByteArray dir =
      QFile::encodeName(QDir::tempPath()) + "/runtime-tarvesa-server-" + QByteArray::number(::getuid());
  // EEXIST is accepted so later starts reuse the folder. Any other mkdir failure leaves the
  // variable unset, and Qt then warns as it would have.
  if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
    return;
  struct stat st {};
  // lstat does not follow a symbolic link at that path. The variable is set only for a real folder
  // owned by this uid with permission bits exactly 0700, so a folder made by someone else is not
  // used.
  if (::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 0777) == 0700)
    qputenv("XDG_RUNTIME_DIR", dir);
}

} // namespace

int main(int argc, char *argv[])
{
  // Runs first, before the application object exists and before any thread is started.
  backend::readTimeZoneOnce();
  // Pictures and PDF documents are drawn without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must come before the QGuiApplication is constructed, because the offscreen platform it loads
  // looks for the runtime folder then.
  ensureRuntimeDir();
  // Installed before the application object, so messages from its construction already pass
  // through the handler.
  backend::installLogHandler();
  // A GUI application object rather than a core one, because drawing pictures and PDF documents
  // needs the platform plugin chosen above.
  QGuiApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarvesa-server"));
  // The text --version prints.
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kTarvesaVersion));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Tarvesa Otomotiv B2B application server"));
  // These two returned options are kept because help and version are handled before any command is
  // dispatched.
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
  parser.addPositionalArgument(
      QStringLiteral("command"),
      QStringLiteral(
          "serve (default), account, accounts, requests, bind, set-version VERSION|PACKAGE, "
          "notify, import, imports, export, audit, backup FILE, restore FILE, make-signing-key, "
          "sign-update FILE, renew-certificate (COMMAND --help tells more of account, audit, backup, "
          "restore, requests, bind and renew-certificate)"));
  // Used for --config when none is given. It is read only when it exists, except by check-config,
  // which always gets a path.
  const QString defaultConfig = QDir(QString::fromLatin1(kTarvesaSiteConfigDir)).filePath("server.conf");
  const QCommandLineOption config(
      QStringLiteral("config"),
      QStringLiteral("Configuration file: the long options below as \"key = value\" lines, overridden by the "
                     "command line (default: %1 when it exists).")
          .arg(defaultConfig),
      QStringLiteral("FILE"));
  // For a normal user on Linux this is typically ~/.local/share/tarvesa-server.
  const QString defaultData = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                  .filePath(QStringLiteral("tarvesa-server"));
  // The default counts only when neither the command line nor the configuration file names a
  // folder, because setting() prefers the file over a value that is merely defaulted.
  const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Folder of the server's data."),
                                   QStringLiteral("DIR"), defaultData);
  const QCommandLineOption database(
      QStringLiteral("database"),
      QStringLiteral("PostgreSQL database instead of SQLite: postgresql://user@host:port/name (the password "
                     "from database-password-file, database-password in the configuration file, or "
                     "PGPASSFILE)."),
      QStringLiteral("URL"));
  const QCommandLineOption databasePasswordFile(
      QStringLiteral("database-password-file"),
      QStringLiteral("File whose first line is the PostgreSQL password."), QStringLiteral("FILE"));
  // Defaults are strings and are parsed later by parsePort, like values from the file.
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port of the method server (9090)."),
                                QStringLiteral("N"), QStringLiteral("9090"));
  const QCommandLineOption httpPort(QStringLiteral("http-port"),
                                    QStringLiteral("Port of the web host (8080)."), QStringLiteral("N"),
                                    QStringLiteral("8080"));
  const QCommandLineOption items(QStringLiteral("items"),
                                 QStringLiteral("Size of a new demo catalogue (20000)."), QStringLiteral("N"),
                                 QStringLiteral("20000"));
  // Checked later: after trimming and lower-casing it must be "true" or "false".
  const QCommandLineOption demoSet(
      QStringLiteral("demo"),
      QStringLiteral("Whether a new, empty database is filled with the demo data set and its published "
                     "logins: true (without a configuration file) or false (the installed server.conf)."),
      QStringLiteral("BOOL"), QStringLiteral("true"));
  const QCommandLineOption noDemo(
      QStringLiteral("no-demo"),
      QStringLiteral("A new, empty database stays empty (the same as demo = false)."));
  const QCommandLineOption dryRun(
      QStringLiteral("dry-run"),
      QStringLiteral("import: check the file and say what would change, change nothing."));
  const QCommandLineOption fullImport(
      QStringLiteral("full"),
      QStringLiteral("import parts: the parts the file does not name stop being sold."));
  const QCommandLineOption encoding(
      QStringLiteral("encoding"),
      QStringLiteral("import: the text file's encoding, utf-8 or cp1254 (default: detected)."),
      QStringLiteral("NAME"));
  const QCommandLineOption passwordsOut(
      QStringLiteral("passwords-out"),
      QStringLiteral("import accounts: a new file (mode 0600) for the new accounts' one-time passwords, one "
                     "USER;PASSWORD line each; without it they get no password until one is set."),
      QStringLiteral("FILE"));
  const QCommandLineOption exportTo(QStringLiteral("to"),
                                    QStringLiteral("Folder the orders are exported into (export orders)."),
                                    QStringLiteral("DIR"));
  const QCommandLineOption exportFormat(
      QStringLiteral("format"), QStringLiteral("Format of the exported orders: opentrans (default) or csv."),
      QStringLiteral("FORMAT"), QStringLiteral("opentrans"));
  const QCommandLineOption exportSince(
      QStringLiteral("since"),
      QStringLiteral("With --again: the orders placed on or after this date (yyyy-MM-dd)."),
      QStringLiteral("DATE"));
  const QCommandLineOption exportAgain(
      QStringLiteral("again"),
      QStringLiteral("Export the orders since --since again, exported or not (recovery)."));
  const QCommandLineOption exportDir(QStringLiteral("export-dir"),
                                     QStringLiteral("Folder into which serve exports new orders by itself."),
                                     QStringLiteral("DIR"));
  const QCommandLineOption exportInterval(
      QStringLiteral("export-interval"),
      QStringLiteral("Seconds between serve's own order exports into export-dir (60)."), QStringLiteral("N"),
      QStringLiteral("60"));
  const QCommandLineOption computer(QStringLiteral("computer"), QStringLiteral("Computer identity (bind)."),
                                    QStringLiteral("ID"));
  const QCommandLineOption setup(
      QStringLiteral("setup"),
      QStringLiteral("Setup program served as /exe/TarvesaSetup.exe (default: a demo one)."),
      QStringLiteral("FILE"));
  const QCommandLineOption updateDir(
      QStringLiteral("update-dir"),
      QStringLiteral("Folder of the client packages the web host serves under /exe/ (default: update in the "
                     "data folder); set-version PACKAGE publishes into it."),
      QStringLiteral("DIR"));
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
  // The limit options have no default value. They overwrite the ServerOptions defaults only when
  // given.
  const QCommandLineOption sessions(QStringLiteral("max-sessions"),
                                    QStringLiteral("Method sessions at most (4096)."), QStringLiteral("N"));
  const QCommandLineOption sessionsPerAddress(QStringLiteral("max-sessions-per-address"),
                                              QStringLiteral("Method sessions of one address at most (128)."),
                                              QStringLiteral("N"));
  const QCommandLineOption channels(QStringLiteral("max-channels"),
                                    QStringLiteral("Notification channels at most (20000)."),
                                    QStringLiteral("N"));
  const QCommandLineOption channelsPerAddress(
      QStringLiteral("max-channels-per-address"),
      QStringLiteral("Notification channels of one address at most (512)."), QStringLiteral("N"));
  const QCommandLineOption workers(QStringLiteral("worker-threads"),
                                   QStringLiteral("Threads that run method calls (8)."), QStringLiteral("N"));

  // account, audit
  const QCommandLineOption accountType(QStringLiteral("type"),
                                       QStringLiteral("account add, list: the user type, 1 to 4."),
                                       QStringLiteral("N"));
  const QCommandLineOption accountDealer(QStringLiteral("dealer"),
                                         QStringLiteral("account add: the dealer's code (types 3 and 4)."),
                                         QStringLiteral("CARIKOD"));
  const QCommandLineOption accountSalesperson(QStringLiteral("salesperson"),
                                              QStringLiteral("account add: the salesperson's number."),
                                              QStringLiteral("N"));
  const QCommandLineOption accountEmail(
      QStringLiteral("email"), QStringLiteral("account add: the mail address."), QStringLiteral("ADDRESS"));
  const QCommandLineOption generate(QStringLiteral("generate"),
                                    QStringLiteral("account add, passwd: a random password, printed once."));
  const QCommandLineOption inactive(QStringLiteral("inactive"),
                                    QStringLiteral("account list: the disabled accounts only."));
  const QCommandLineOption allSessions(
      QStringLiteral("all"),
      QStringLiteral("account logout: the sessions of every account; requests: granted ones too."));
  const QCommandLineOption request(QStringLiteral("request"),
                                   QStringLiteral("bind: the computer of this request (see requests)."),
                                   QStringLiteral("N"));
  const QCommandLineOption auditKind(
      QStringLiteral("kind"),
      QStringLiteral("audit: the records of this kind (account.add) or group (account)."),
      QStringLiteral("KIND"));
  const QCommandLineOption backupDir(
      QStringLiteral("backup-dir"),
      QStringLiteral("Folder into which serve writes a backup every night at 03:00."), QStringLiteral("DIR"));
  const QCommandLineOption adminListen(
      QStringLiteral("admin-listen"),
      QStringLiteral("Address of the admin listener (plain HTTP: /healthz, /readyz, /metrics; keep it on the "
                     "loopback), or \"off\" (127.0.0.1:9091)."),
      QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:9091"));
  const QCommandLineOption backupKeep(QStringLiteral("backup-keep"),
                                      QStringLiteral("Nightly backups kept in backup-dir (7)."),
                                      QStringLiteral("N"), QStringLiteral("7"));

  const QCommandLineOption signingKey(
      QStringLiteral("key"),
      QStringLiteral("Update signing key (make-signing-key, sign-update, set-version PACKAGE); it has no "
                     "default place: keep it off the serving machine."),
      QStringLiteral("FILE"));

  // The options a configuration file may give.
  const QList<QCommandLineOption> configurable{
      dataDir,   database,   databasePasswordFile, port,     httpPort,           items,
      demoSet,   exportDir,  exportInterval,       setup,    updateDir,          tlsCert,
      tlsKey,    sessions,   sessionsPerAddress,   channels, channelsPerAddress, workers,
      backupDir, backupKeep, adminListen};
  // Only these options may appear in the configuration file. Their first names, such as "data-dir"
  // or "port", are its keys.
  parser.addOptions(configurable);
  // These options come from the command line only. --key in particular can never come from the
  // configuration file.
  parser.addOptions({config,   computer,     user,          plainTcp,           signingKey,   noDemo,
                     exportTo, exportFormat, exportSince,   exportAgain,        dryRun,       fullImport,
                     encoding, accountType,  accountDealer, accountSalesperson, accountEmail, generate,
                     inactive, allSessions,  auditKind,     passwordsOut,       request});
  // --help after a command with a usage of its own shows that one.
  if (!parser.parse(QCoreApplication::arguments())) {
    // A parse error, such as an unknown option or a missing value, exits with 2 before anything
    // else runs.
    QTextStream(stderr) << parser.errorText() << "\n";
    return 2;
  }
  // showVersion prints the version and ends the process.
  if (parser.isSet(versionOption))
    parser.showVersion();
  // The help option registers "help-all" as well, so both show the usage.
  if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
    // An empty usage means the command has none of its own. showHelp then prints the general help
    // and ends the process.
    const QString usage = backend::commandUsage(parser.positionalArguments());
    if (usage.isEmpty())
      parser.showHelp();
    QTextStream(stdout) << usage;
    return 0;
  }

  // The configuration file, then the command line. A missing default file
  // is no configuration; a named one must be read.
  QStringList keys{QStringLiteral("database-password")};
  // The keys are database-password, which has no command-line option and so can only come from the
  // file, followed by each configurable option's first name.
  for (const QCommandLineOption &option : configurable)
    keys << option.names().constFirst();
  // check-config is dispatched before the file is read here, so a broken file is reported problem
  // by problem instead of stopping at the first one.
  if (parser.positionalArguments().value(0) == QLatin1String("check-config")) {
    // Any positional argument after check-config prints its usage and exits with 2.
    if (parser.positionalArguments().size() > 1) {
      QTextStream(stderr) << backend::commandUsage({QStringLiteral("check-config")});
      return 2;
    }
    // The data folder comes from the command line or the built-in default, never from the file
    // under check.
    return backend::checkConfigCommand(parser.isSet(config) ? parser.value(config) : defaultConfig, keys,
                                       parser.value(dataDir));
  }
  // Key-to-value map from the configuration file. It stays empty when there is no file.
  QHash<QString, QString> configured;
  {
    QString error;
    const QString path = parser.isSet(config) ? parser.value(config) : defaultConfig;
    // A named file must be read. The default one is read only when it exists.
    if ((parser.isSet(config) || QFileInfo::exists(path)) &&
        !backend::readServerConfig(path, keys, &configured, &error)) {
      // A read failure of a named file exits with 2. A failure of the default file is only a
      // warning.
      if (parser.isSet(config)) {
        qCCritical(lcAdmin, "%s", qPrintable(error));
        return 2;
      }
      qCWarning(lcAdmin, "%s; going on without it", qPrintable(error));
      // Emptied so nothing from a failed read is used.
      configured.clear();
    }
  }
  // The command line wins, then the file, then the option's default. Example: with no --port and
  // "port = 9443" in the file this yields "9443". With neither it yields "9090".
  const auto setting = [&](const QCommandLineOption &option) {
    const QString key = option.names().constFirst();
    if (parser.isSet(option) || !configured.contains(key))
      return parser.value(option);
    return configured.value(key);
  };
  // True when the command line or the file names the option. An option's built-in default does not
  // count.
  const auto given = [&](const QCommandLineOption &option) {
    return parser.isSet(option) || configured.contains(option.names().constFirst());
  };

  const QStringList args = parser.positionalArguments();
  // Without a positional argument the command is serve.
  const QString command = args.value(0, QStringLiteral("serve"));
  const QString dataFolder = setting(dataDir);

  // The update signing commands need no storage. The key has no default
  // place: whoever holds the serving machine would hold it too.
  const QString keyPath = parser.value(signingKey);
  if (command == QLatin1String("make-signing-key") || command == QLatin1String("sign-update")) {
    if (keyPath.isEmpty()) {
      // The key's former default place. It is mentioned in the message only if a file exists
      // there.
      const QString former = QDir(dataFolder).filePath(QStringLiteral("update-signing.key"));
      qCCritical(lcUpdate,
                 "%s needs --key FILE: the update signing key has no default place; keep it off the "
                 "serving machine (an offline machine, a removable disk)%s",
                 qPrintable(command),
                 QFileInfo::exists(former)
                     ? qPrintable(QStringLiteral(". The key found at %1 (the former default) should move "
                                                 "there too")
                                      .arg(former))
                     : "");
      return 2;
    }
    if (command == QLatin1String("make-signing-key")) {
      // Makes the key's parent folder. The result is not checked here, so a failure shows up in
      // makeSigningKeyCommand.
      QDir().mkpath(QFileInfo(keyPath).path());
      return backend::makeSigningKeyCommand(keyPath);
    }
    // The file is the second positional argument, or an empty string when none is given.
    return backend::signUpdateCommand(keyPath, args.value(1));
  }

  // A new serving certificate from the site authority: no storage, and no
  // file for the clients.
  if (command == QLatin1String("renew-certificate")) {
    // Any extra argument prints the command's usage and exits with 2.
    if (args.size() != 1) {
      QTextStream(stderr) << backend::commandUsage({command});
      return 2;
    }
    // given() also sees tls-cert in the configuration file, so site files named there refuse a
    // renewal too.
    if (given(tlsCert)) {
      qCCritical(lcNet, "renew-certificate renews the certificate the server made itself; the site's own "
                        "files (--tls-cert) are renewed where they come from");
      return 2;
    }
    QString error;
    const QString dir = QDir(dataFolder).filePath(QStringLiteral("tls"));
    // Renews the certificate in the same DATA/tls folder that setUpTls uses when no site files are
    // given.
    if (!backend::renewSiteCertificate(dir, {QHostInfo::localHostName()}, &error)) {
      qCCritical(lcNet, "cannot renew the certificate: %s", qPrintable(error));
      return 1;
    }
    // server.crt is read back only for the log line. An empty chain leaves the fingerprint and
    // date blank, and the command still returns 0.
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(QDir(dir).filePath(QStringLiteral("server.crt")), QSsl::Pem);
    qCInfo(lcNet, "renewed %s (SHA-256 fingerprint %s, until %s); a running server takes it on SIGHUP",
           qPrintable(QDir(dir).filePath(QStringLiteral("server.crt"))),
           qPrintable(chain.isEmpty() ? QString() : backend::sha256Fingerprint(chain.first())),
           qPrintable(chain.isEmpty() ? QString() : chain.first().expiryDate().toString(Qt::ISODate)));
    return 0;
  }

  // The data folder and the database URL, both resolved through command line, file and default.
  backend::StorageOptions storageOptions{dataFolder, setting(database)};
  // A password file, wherever named, takes precedence over database-password in the configuration
  // file. A file that cannot be read exits with 1.
  if (given(databasePasswordFile)) {
    QString error;
    if (!backend::readPasswordFile(setting(databasePasswordFile), &storageOptions.databasePassword, &error)) {
      qCCritical(lcStorage, "%s", qPrintable(error));
      return 1;
    }
  } else {
    storageOptions.databasePassword = configured.value(QStringLiteral("database-password"));
  }
  // A restore replaces the database: before anything opens it.
  if (command == QLatin1String("restore")) {
    // Needs exactly the command and the backup file. Anything else prints the usage and exits with
    // 2.
    if (args.size() != 2) {
      QTextStream(stderr) << backend::commandUsage({command});
      return 2;
    }
    return backend::restoreCommand(storageOptions, backend::currentAdminCaller(), args.value(1));
  }
  backend::Storage storage(storageOptions);
  QString error;
  // Every command from here on needs an open database. describe() names it in the error.
  if (!storage.open(&error)) {
    qCCritical(lcStorage, "cannot open %s: %s", qPrintable(storage.describe()), qPrintable(error));
    return 1;
  }

  // Databases from before hashed passwords are brought up to date.
  try {
    // Returns how many passwords were changed. A count of 0 is not logged, and an exception ends
    // the process with 1.
    if (const int changed = backend::hashPlainPasswords(storage))
      qCInfo(lcStorage, "%d plain-text passwords replaced by their hashes", changed);
  } catch (const std::exception &e) {
    qCCritical(lcStorage, "cannot hash the stored passwords: %s", e.what());
    return 1;
  }

  // The default is DATA/update. Both set-version PACKAGE and the web host use this folder.
  const QString updateFolder =
      given(updateDir) ? setting(updateDir) : QDir(dataFolder).filePath(QStringLiteral("update"));
  if (command == QLatin1String("accounts"))
    return backend::printAccounts(storage);
  // The parser is passed on so each admin command can read its own options.
  if (backend::isAdminCommand(command))
    return backend::runAdminCommand(storage, args, parser);
  // The commands below leave their record in the audit trail when they succeed.
  const auto audited = [&storage](int result, const QString &kind, const QString &subject,
                                  const QString &after = {}) {
    if (result == 0)
      backend::auditAdminCommand(storage, backend::currentAdminCaller(), kind, subject, QString(), after);
    return result;
  };
  if (command == QLatin1String("bind")) {
    // A request's computer, as "requests" lists it, or the one named.
    QString computerId = parser.value(computer);
    QString granted;
    if (parser.isSet(request)) {
      if (parser.isSet(computer)) {
        qCCritical(lcAdmin, "bind takes --computer ID or --request N, not both");
        return 2;
      }
      // Starts at 1 so an exception counts as failure: the exit code is 1 and the message is
      // e.what().
      int found = 1;
      try {
        found = backend::requestComputer(storage, parser.value(request), &computerId, &error);
      } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
      }
      // A non-zero result from requestComputer becomes the exit code itself.
      if (found != 0) {
        qCCritical(lcAdmin, "%s", qPrintable(error));
        return found;
      }
      // Added to the audit's "after" text. Example: "computer=ABC request=12" for --request " 12".
      granted = QStringLiteral(" request=") + parser.value(request).trimmed();
    }
    return audited(backend::bindComputer(storage, computerId, parser.value(user)), QStringLiteral("bind"),
                   parser.value(user), QStringLiteral("computer=") + computerId + granted);
  }
  if (command == QLatin1String("set-version")) {
    // A case-sensitive ".deb" ending selects publishing a package. Any other argument is taken as
    // a version text.
    if (args.value(1).endsWith(QLatin1String(".deb")))
      return audited(backend::publishClientPackage(storage, args.value(1), updateFolder,
                                                   parser.isSet(signingKey) ? keyPath : QString()),
                     QStringLiteral("set-version"), args.value(1));
    return audited(backend::setClientVersion(storage, args.value(1)), QStringLiteral("set-version"),
                   args.value(1));
  }
  if (command == QLatin1String("notify"))
    return audited(backend::sendNotification(storage), QStringLiteral("notify"), QStringLiteral("refresh"));
  // Any name not handled above exits with 2.
  if (command != QLatin1String("serve")) {
    qCCritical(lcAdmin, "unknown command \"%s\"", qPrintable(command));
    return 2;
  }

  // While it serves, the data folder's lock keeps a restore out.
  backend::DataFolderLock folderLock;
  // Shared lock on the data folder, held until main returns and folderLock is destroyed.
  if (!folderLock.lockShared(dataFolder, &error)) {
    qCCritical(lcAdmin, "%s", qPrintable(error));
    return 1;
  }

  backend::ServerOptions options;
  // Plain TCP comes from the command line only. It skips certificate set-up entirely.
  options.plainTcp = parser.isSet(plainTcp);
  if (!options.plainTcp && !setUpTls(setting(tlsCert), setting(tlsKey), dataFolder, &options.tls))
    return 1;
  // Raised before any listener opens, so every later connection benefits.
  raiseOpenFileLimit();
  quint16 httpPortNumber = 0;
  bool itemsOk = false;
  backend::DemoOptions demo;
  // items matters only for the demo fill. It is validated even when no fill happens.
  demo.items = setting(items).toInt(&itemsOk);
  // Both ports are checked together, and 0 is accepted. Either one failing exits with 2.
  if (!parsePort(setting(port), &options.port) || !parsePort(setting(httpPort), &httpPortNumber)) {
    qCCritical(lcAdmin, "a port must be a number from 0 to 65535");
    return 2;
  }
  // Range 1 to 5000000. A non-number also fails through itemsOk.
  if (!itemsOk || demo.items < 1 || demo.items > 5000000) {
    qCCritical(lcAdmin, "--items must be a number from 1 to 5000000");
    return 2;
  }
  // " True " and "FALSE" are accepted after trimming and lower-casing.
  const QString demoText = setting(demoSet).trimmed().toLower();
  if (demoText != QLatin1String("true") && demoText != QLatin1String("false")) {
    qCCritical(lcAdmin, "demo must be true or false");
    return 2;
  }
  // --no-demo overrides the setting. Example: demo = true in the file plus --no-demo gives no demo
  // data.
  const bool fillDemo = demoText == QLatin1String("true") && !parser.isSet(noDemo);
  // Limits: a positive number each, where given.
  const std::pair<const QCommandLineOption *, int *> limits[] = {
      {&sessions, &options.limits.sessions},
      {&sessionsPerAddress, &options.limits.sessionsPerAddress},
      {&channels, &options.limits.channels},
      {&channelsPerAddress, &options.limits.channelsPerAddress},
      {&workers, &options.workerThreads}};
  for (const auto &[option, target] : limits) {
    // Options not given leave the field's default from ServerOptions.
    if (!given(*option))
      continue;
    bool ok = false;
    const int value = setting(*option).toInt(&ok);
    // Each given limit must be a number from 1 to 1000000. One bad value exits with 2.
    if (!ok || value < 1 || value > 1000000) {
      qCCritical(lcAdmin, "--%s must be a number from 1 to 1000000",
                 qPrintable(option->names().constFirst()));
      return 2;
    }
    *target = value;
  }
  // Clamps slowWorkers to between 1 and workerThreads - 1. Example: worker-threads = 2 gives
  // min(s, 1), then max(1, ...), which is 1 whatever the default was. With 1 worker thread the
  // result is still 1.
  options.slowWorkers = qMax(1, qMin(options.slowWorkers, options.workerThreads - 1));
  // Exactly one of the two fills runs: the demo data set or the order choices.
  if (fillDemo && !backend::fillDemoDataIfEmpty(storage, demo, &error)) {
    qCCritical(lcStorage, "cannot fill the demo data: %s", qPrintable(error));
    return 1;
  }
  if (!fillDemo && !backend::fillOrderChoicesIfEmpty(storage, &error)) {
    qCCritical(lcStorage, "cannot write the order choices: %s", qPrintable(error));
    return 1;
  }

  // Given to the server through options by pointer. It is declared before the server, so it is
  // destroyed after it.
  backend::Notifier notifier;
  backend::ServerContext context{storage};
  backend::MethodRegistry registry;
  // The registry is filled before the server is constructed from it.
  backend::addAllMethods(registry, context);
  options.notifier = &notifier;

  // Notifications posted by "tarvesa-server notify" (or by another server on
  // the same database) reach this server's channels within a second.
  backend::NotificationReader notifications;
  // Sessions ended by an administrator (on any server of the database)
  // close this server's channels of them at once.
  backend::AppServer *serving = nullptr;
  // serving is null until the server has started and again after the event loop ends. A
  // sessions-ended message at those times is dropped.
  const auto deliver = [&notifier, &serving](const QString &message) {
    // Sessions-ended is a control message: it triggers a recheck of this server's channels instead
    // of being sent to clients. Every other message goes to all channels.
    if (message == backend::kSessionsEndedMessage) {
      if (serving)
        serving->recheckChannels();
      return;
    }
    notifier.notifyAll(QCborValue(message));
  };
  // One poll at start-up, run directly before the timers exist.
  notifications.poll(storage, deliver);
  // Timed and NOTIFY-driven polls log exceptions as warnings, so a failing poll does not end the
  // event loop.
  auto poll = [&] {
    try {
      notifications.poll(storage, deliver);
    } catch (const std::exception &e) {
      qCWarning(lcStorage, "notifications: %s", e.what());
    }
  };
  // Orders go to the ERP's folder by themselves, when the site names one.
  QTimer exportTimer;
  if (given(exportDir)) {
    bool ok = false;
    const int seconds = setting(exportInterval).toInt(&ok);
    // From 1 second to 86400, one day. Anything else exits with 2 before serving starts.
    if (!ok || seconds < 1 || seconds > 86400) {
      qCCritical(lcAdmin, "export-interval must be a number of seconds from 1 to 86400");
      return 2;
    }
    backend::ExportOptions exportOptions;
    exportOptions.folder = setting(exportDir);
    exportOptions.actor = QStringLiteral("serve");
    // Runs on the event loop thread. It captures the options by value and storage by reference,
    // which stays valid because the timer is destroyed before storage.
    QObject::connect(&exportTimer, &QTimer::timeout, &app, [&storage, exportOptions] {
      try {
        const backend::ExportResult result = backend::exportOrders(storage, exportOptions);
        // Only ticks that wrote orders are logged.
        if (result.written > 0)
          qCInfo(lcAdmin, "export orders into %s: %d written", qPrintable(exportOptions.folder),
                 result.written);
      } catch (const std::exception &e) {
        qCWarning(lcAdmin, "export orders: %s", e.what());
      }
    });
    // Example: the default 60 seconds gives a 60000 ms interval. The largest allowed value, 86400
    // seconds, is 86400000 ms, which still fits an int.
    exportTimer.start(seconds * 1000);
  }
  // A backup every night, when the site names a folder; the oldest beyond
  // backup-keep are deleted after each one that succeeded.
  QTimer backupTimer;
  // Single-shot: each run computes the next nightly time anew instead of repeating a fixed
  // interval.
  backupTimer.setSingleShot(true);
  if (given(backupDir)) {
    bool ok = false;
    // From 1 to 10000 backups kept. Anything else exits with 2.
    const int keep = setting(backupKeep).toInt(&ok);
    if (!ok || keep < 1 || keep > 10000) {
      qCCritical(lcAdmin, "backup-keep must be a number from 1 to 10000");
      return 2;
    }
    // The folder is made if missing and must be writable. Otherwise serving never starts and the
    // process exits with 2.
    const QString folder = QDir(setting(backupDir)).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
      qCCritical(lcAdmin, "backup-dir %s is no folder this server may write into", qPrintable(folder));
      return 2;
    }
    // Delay until nextNightlyBackup(now). Example: at 22:00 with the next run at 03:00 this is 5
    // h, or 18000000 ms.
    const auto schedule = [&backupTimer] {
      const QDateTime now = QDateTime::currentDateTime();
      backupTimer.start(std::chrono::milliseconds(now.msecsTo(backend::nextNightlyBackup(now))));
    };
    QObject::connect(&backupTimer, &QTimer::timeout, &app, [&storage, folder, keep, schedule] {
      // Rescheduled before the backup starts, so the next night is set even if this one fails.
      schedule();
      // On a pool thread (a connection of its own), so the event loop goes on.
      QThreadPool::globalInstance()->start([&storage, folder, keep] {
        const QString file = QDir(folder).filePath(
            backend::nightlyBackupName(QDateTime::currentDateTime(), storage.isPostgres()));
        QString error;
        // A failed backup logs a warning and is neither audited nor followed by pruning.
        if (!backend::backupDatabase(storage, file, &error)) {
          qCWarning(lcAdmin, "nightly backup into %s failed: %s", qPrintable(file), qPrintable(error));
          return;
        }
        qCInfo(lcAdmin, "nightly backup written to %s", qPrintable(file));
        // The audit records serve as the actor and local as the origin.
        backend::auditAdminCommand(storage, {QStringLiteral("serve"), QStringLiteral("local")},
                                   QStringLiteral("backup"), file);
        // Pruning runs only after a backup that succeeded, and each deleted file is logged.
        for (const QString &name : backend::pruneBackups(folder, keep))
          qCInfo(lcAdmin, "old backup %s deleted", qPrintable(name));
      });
    });
    // The first run is scheduled at start. From then on each timeout schedules the next.
    schedule();
  }
  QTimer pollTimer;
  QObject::connect(&pollTimer, &QTimer::timeout, &app, poll);
  // Polls every second unless a PostgreSQL subscription below lengthens the interval.
  pollTimer.start(1000);
  // On PostgreSQL, NOTIFY from any server wakes this one at once; the timer
  // stays as a safety net.
  if (storage.isPostgres()) {
    QSqlDriver *driver = storage.db().driver();
    // If the subscription fails, the poll stays at one second. If it succeeds, notifications poll
    // at once and the timer drops to 10 s.
    if (driver->subscribeToNotification(QStringLiteral("tarvesa_notify"))) {
      QObject::connect(driver, &QSqlDriver::notification, &app, poll);
      pollTimer.setInterval(10000);
    }
  }

  // Constructed from the filled registry and from options, which hold the TLS settings, limits and
  // notifier.
  backend::AppServer server(registry, options);
  if (!server.start(&error)) {
    qCCritical(lcNet, "cannot listen on port %u: %s", unsigned(options.port), qPrintable(error));
    return 1;
  }
  // Set only after the server listens, so deliver never rechecks the channels of a server that
  // failed to start.
  serving = &server;
  // The web host gets the same TLS configuration as the method port, and the update folder
  // resolved above.
  backend::WebHost web(context, {setting(setup), options.tls, 64 * 1024, updateFolder});
  // Listens on every address. Failure exits with 1.
  if (!web.listen(QHostAddress::Any, httpPortNumber, &error)) {
    qCCritical(lcWeb, "web host: %s", qPrintable(error));
    return 1;
  }
  // The admin listener; a port already taken (another server on this
  // machine) leaves the server serving without it.
  backend::AdminListener adminListener(storage);
  // "off" in any case, with spaces around it, leaves the admin listener closed.
  if (setting(adminListen).trimmed().toLower() != QLatin1String("off")) {
    QHostAddress adminAddress;
    quint16 adminPort = 0;
    // A malformed address exits with 2. A port that is taken, below, is only a warning.
    if (!backend::parseListenAddress(setting(adminListen).trimmed(), &adminAddress, &adminPort)) {
      qCCritical(lcAdmin, "admin-listen must be HOST:PORT or off");
      return 2;
    }
    if (adminListener.listen(adminAddress, adminPort, &error))
      qCInfo(lcAdmin, "admin listener on %s port %u (/healthz, /readyz, /metrics)",
             qPrintable(adminAddress.toString()), unsigned(adminListener.port()));
    else
      qCWarning(lcAdmin, "admin listener: %s; serving without it", qPrintable(error));
  }
  qCInfo(lcNet, "tarvesa-server %s serving methods on port %u (%s)", kTarvesaVersion, unsigned(server.port()),
         qPrintable(storage.describe()));
  qCInfo(lcWeb, "web host on port %u (%s), updates from %s", unsigned(web.port()),
         options.plainTcp ? "HTTP" : "HTTPS", qPrintable(updateFolder));
  qCInfo(lcNet, "methods over %s", options.plainTcp ? "plain TCP" : "TLS");
  // SIGHUP: a renewed certificate and key (the files replaced) are taken
  // for new connections; open sessions and channels go on with theirs.
  const auto reloadTls = [&] {
    if (options.plainTcp) {
      qCWarning(lcNet, "SIGHUP: plain TCP, no certificate to read again");
      return;
    }
    QSslConfiguration tls;
    QString problem;
    // Any of the three steps failing logs the warning. problem stays empty when setUpTls failed,
    // since setUpTls logged its own error.
    if (!setUpTls(setting(tlsCert), setting(tlsKey), dataFolder, &tls) || !server.reloadTls(tls, &problem) ||
        !web.setTls(tls, &problem)) {
      qCWarning(lcNet, "SIGHUP: the certificate in use stays%s%s", problem.isEmpty() ? "" : ": ",
                qPrintable(problem));
      return;
    }
    qCInfo(lcNet, "SIGHUP: new connections take the certificate above; open ones go on");
  };
  // Handlers are installed only after every listener is open. Until then SIGTERM and SIGINT keep
  // their default action and end the process at once.
  if (!installSignalHandlers(&app, reloadTls)) {
    qCCritical(lcAdmin, "socketpair: %s", std::strerror(errno));
    return 1;
  }
  // Returns after quit(), when the notifier has seen a stop byte.
  const int result = app.exec();
  qCInfo(lcAdmin, "stopping (at most %u s)", kStopDeadlineSeconds);
  // Cleared first so a notification arriving during the stop does not reach the server being
  // stopped.
  serving = nullptr;
  server.stop();
  // A nightly backup under way ends before the storage does.
  QThreadPool::globalInstance()->waitForDone();
  qCInfo(lcAdmin, "stopped");
  // The exit code is whatever exec returned. Locals are then destroyed in reverse order, server
  // before notifier, storage and the folder lock.
  return result;
}
