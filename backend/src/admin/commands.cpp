/*
 * Works out who runs an admin command and from where, records each command in the audit trail and
 * in the admin log, and holds the usage texts and the dispatch of the admin commands. The command
 * functions get the caller from currentAdminCaller and, once their change is made, record it with
 * auditAdminCommand. runAdminCommand routes on the first positional argument. runAccount and
 * runAudit read their own options from the shared QCommandLineParser. Every path returns the
 * program's exit code: 0 done, 1 failed, 2 bad usage.
 */
#include "admin/commands.h"

#include "admin/accounts.h"
#include "admin/backup.h"
#include "admin/exchangecommands.h"
#include "admin/requests.h"
#include "base/logging.h"
#include "storage/audit.h"
#include "storage/storage.h"

#include <QHash>
#include <QTextStream>

#include <unistd.h>

namespace backend {

// The variables are tried in order and an empty one is skipped. SUDO_USER comes first, so a
// command run through sudo is put down to the user who called sudo rather than the account sudo
// switched to.
AdminCaller currentAdminCaller()
{
  AdminCaller caller;
  for (const char *name : {"SUDO_USER", "USER", "LOGNAME"})
    if (!qEnvironmentVariableIsEmpty(name)) {
      caller.actor = qEnvironmentVariable(name);
      break;
    }
  // With none of the three set, the numeric id stands in: getuid 1000 gives "uid 1000".
  if (caller.actor.isEmpty())
    caller.actor = QStringLiteral("uid %1").arg(::getuid());
  // "address port ..." of the SSH connection the command came through.
  for (const char *name : {"SSH_CLIENT", "SSH_CONNECTION"}) {
    // Only the first space-separated field of the value is kept, which is the client address
    // without the ports that follow it.
    const QString value = qEnvironmentVariable(name).section(QLatin1Char(' '), 0, 0);
    if (!value.isEmpty()) {
      caller.address = value;
      break;
    }
  }
  // An empty result, from neither variable being set or from a value that starts with a space,
  // counts as a local run.
  if (caller.address.isEmpty())
    caller.address = QStringLiteral("local");
  return caller;
}

// Writes the audit row through recordAudit and then the log line. For example, kind "backup",
// subject "/x.db", actor "admin" and address "local" with an empty `after` log "backup /x.db by
// admin from local"; with `after` "type 3" the line ends ": type 3". `before` goes to the row
// only, not to the log.
void auditAdminCommand(const QSqlDatabase &db, const AdminCaller &caller, const QString &kind,
                       const QString &subject, const QString &before, const QString &after)
{
  recordAudit(db, {QString(), caller.actor, caller.address, kind, subject, before, after});
  qCInfo(lcAdmin, "%s %s by %s from %s%s%s", qPrintable(kind), qPrintable(subject), qPrintable(caller.actor),
         qPrintable(caller.address), after.isEmpty() ? "" : ": ", qPrintable(after));
}

// Any exception from opening the connection or writing the row is caught and only logged. The
// command's change is already done, so its exit code does not turn on the audit write.
void auditAdminCommand(Storage &storage, const AdminCaller &caller, const QString &kind,
                       const QString &subject, const QString &before, const QString &after)
{
  try {
    auditAdminCommand(storage.db(), caller, kind, subject, before, after);
  } catch (const std::exception &e) {
    qCWarning(lcAdmin, "cannot record %s %s in the audit trail: %s", qPrintable(kind), qPrintable(subject),
              e.what());
  }
}

namespace {

const char *const kAccountUsage =
    "Usage: tarvesa-server account COMMAND [options] [--config FILE] [--data-dir DIR | --database URL]\n"
    "\n"
    "  account add USER --type 1..4 [--dealer CARIKOD] [--salesperson N] [--email ADDRESS] [--generate]\n"
    "      A new account: type 1 salesperson, 2 salesperson with price rights (both serve every dealer,\n"
    "      no --dealer), 3 dealer, 4 dealer without campaigns (both need --dealer, the dealer's code).\n"
    "      The password as for passwd; with nothing on standard input the account has none until passwd.\n"
    "  account passwd USER [--generate]\n"
    "      A new password: typed twice on the terminal (not shown), or the first line of standard input\n"
    "      when it is no terminal; never on the command line. --generate makes a random one and prints\n"
    "      it once. The account's sessions end.\n"
    "  account disable USER | account enable USER\n"
    "      A disabled account cannot log in; its sessions end within a second.\n"
    "  account list [--type N] [--inactive]\n"
    "      The accounts (never their passwords).\n"
    "  account sessions [USER]\n"
    "      The open sessions: computer, address, since, last call.\n"
    "  account logout USER | --all\n"
    "      Ends the sessions: their connections stop within a second on every server of the database.\n"
    "\n"
    "Exit status: 0 done, 1 failed (an unknown account, dealer ...), 2 bad usage.\n";

const char *const kAuditUsage =
    "Usage: tarvesa-server audit [--since yyyy-MM-dd] [--user NAME] [--kind KIND]\n"
    "                            [--config FILE] [--data-dir DIR | --database URL]\n"
    "\n"
    "Lists the audit trail, oldest first: when, who, from where, what, on what, before and after.\n"
    "--user is the site user who ran an admin command or the account of a call; --kind a kind\n"
    "(account.add) or its group (account). Kinds: account.add, account.passwd, account.enable,\n"
    "account.disable, account.logout, bind, set-version, notify, import, export, backup, restore,\n"
    "login.refused.\n";

const char *const kBackupUsage =
    "Usage: tarvesa-server backup FILE [--config FILE] [--data-dir DIR | --database URL]\n"
    "\n"
    "A consistent copy of the database while the server serves. SQLite: the copy is written beside\n"
    "FILE, checked (integrity_check) and only then renamed to FILE. PostgreSQL: pg_dump in its\n"
    "custom format with the configured connection (the password through the environment, never on\n"
    "the command line). Exit status 0 only when FILE is complete and checked.\n";

const char *const kRestoreUsage =
    "Usage: tarvesa-server restore FILE [--config FILE] [--data-dir DIR | --database URL]\n"
    "\n"
    "Puts a backup back into a stopped site. SQLite: the copy is checked, then replaces the database\n"
    "file (the one it replaces is kept as tarvesa.db.before-restore); refused while a server runs on\n"
    "the data folder. PostgreSQL: pg_restore --clean --if-exists into the configured database;\n"
    "refused while another tarvesa-server is connected to it.\n";

const char *const kRequestsUsage =
    "Usage: tarvesa-server requests [--all] [--config FILE] [--data-dir DIR | --database URL]\n"
    "\n"
    "Lists the access requests of unknown computers (the request form the client opens on a computer\n"
    "no account is bound to), oldest first: number, when, computer, firm, the user name asked for,\n"
    "phone and mail, city. Only those whose computer is bound to no account yet; --all lists every\n"
    "request with the account its computer is bound to now. Grant one with\n"
    "  tarvesa-server bind --request N --user USER\n";

const char *const kBindUsage =
    "Usage: tarvesa-server bind (--computer ID | --request N) --user USER\n"
    "                           [--config FILE] [--data-dir DIR | --database URL]\n"
    "\n"
    "Binds a computer identity to the account USER: the computer named, or that of request N as\n"
    "\"tarvesa-server requests\" lists it. Another account bound to that computer loses it; the\n"
    "sessions and channels of both accounts end within a second on every server of the database.\n"
    "Exit status: 0 done, 1 an unknown account or request, 2 bad usage.\n";

const char *const kCheckConfigUsage =
    "Usage: tarvesa-server check-config [--config FILE]\n"
    "\n"
    "Checks the configuration file (default /etc/tarvesa/server.conf) and changes nothing: every line\n"
    "that is not \"key = value\", an unknown or repeated key, a value of the wrong form, a file it\n"
    "names that cannot be read, a folder that cannot be written, a database that does not answer.\n"
    "Each problem is told as FILE:LINE: ...; exit status 0 without problems, 1 with, 2 when the file\n"
    "cannot be read.\n";

} // namespace

// Unlike the other usage texts, this one sits outside the anonymous namespace, so other
// translation units can reach it through an extern declaration.
const char *const kRenewCertificateUsage =
    "Usage: tarvesa-server renew-certificate [--config FILE] [--data-dir DIR]\n"
    "\n"
    "Issues a new serving certificate (DIR/tls/server.crt and server.key) from the site authority\n"
    "the server made on its first start (DIR/tls/ca.crt, the file the clients trust as\n"
    "tarvesa-ca.pem). The clients need nothing new. A running server takes the new certificate on\n"
    "SIGHUP (systemctl reload tarvesa-server); open sessions go on. A site that gives its own\n"
    "certificate (--tls-cert) renews it where it comes from.\n"
    "Exit status: 0 done, 1 no site authority or a file that cannot be written, 2 bad usage.\n";

// Chooses by the first argument only, so "account add" gets the whole account text. Commands with
// no text of their own here (import, export, imports, integration-key) get an empty string.
QString commandUsage(const QStringList &args)
{
  const QString command = args.value(0);
  if (command == QLatin1String("account"))
    return QString::fromUtf8(kAccountUsage);
  if (command == QLatin1String("audit"))
    return QString::fromUtf8(kAuditUsage);
  if (command == QLatin1String("backup"))
    return QString::fromUtf8(kBackupUsage);
  if (command == QLatin1String("restore"))
    return QString::fromUtf8(kRestoreUsage);
  if (command == QLatin1String("check-config"))
    return QString::fromUtf8(kCheckConfigUsage);
  if (command == QLatin1String("requests"))
    return QString::fromUtf8(kRequestsUsage);
  if (command == QLatin1String("bind"))
    return QString::fromUtf8(kBindUsage);
  if (command == QLatin1String("renew-certificate"))
    return QString::fromUtf8(kRenewCertificateUsage);
  return QString();
}

// Must list exactly the commands that runAdminCommand branches on. One accepted here but missing
// there ends as "unknown command" with exit status 2.
bool isAdminCommand(const QString &command)
{
  return command == QLatin1String("account") || command == QLatin1String("audit") ||
         command == QLatin1String("backup") || command == QLatin1String("import") ||
         command == QLatin1String("imports") || command == QLatin1String("export") ||
         command == QLatin1String("integration-key") || command == QLatin1String("requests");
}

namespace {

// Usage texts go to standard error, and the return value is the bad-usage exit code.
int usage(const char *text)
{
  QTextStream(stderr) << text;
  return 2;
}

// The positional arguments are "account", then the subcommand, then the user. --generate is read
// once and serves both add and passwd.
int runAccount(Storage &storage, const QStringList &args, const QCommandLineParser &parser)
{
  const QString sub = args.value(1);
  const QString user = args.value(2);
  const AdminCaller caller = currentAdminCaller();
  const PasswordSource source =
      parser.isSet(QStringLiteral("generate")) ? PasswordSource::Generate : PasswordSource::Input;
  // `most` is the largest number of positional arguments allowed, counting "account" and the
  // subcommand. "account passwd U extra" has 4 > 3, so it is refused, the log says "no more than 1
  // arguments", and the caller returns 2.
  const auto onlyUser = [&](int most) {
    if (args.size() > most) {
      qCCritical(lcAdmin, "account %s takes no more than %d arguments", qPrintable(sub), most - 2);
      return false;
    }
    return true;
  };
  // Only add checks for the user and --type here. The other subcommands pass the user as given,
  // even when empty, and leave any further check to their callee.
  if (sub == QLatin1String("add")) {
    if (user.isEmpty() || !onlyUser(3) || !parser.isSet(QStringLiteral("type")))
      return usage("usage: tarvesa-server account add USER --type 1..4 [--dealer CARIKOD] [--salesperson N] "
                   "[--email ADDRESS] [--generate]\n");
    return addAccount(storage, caller,
                      {user, parser.value(QStringLiteral("type")), parser.value(QStringLiteral("dealer")),
                       parser.value(QStringLiteral("salesperson")), parser.value(QStringLiteral("email"))},
                      source);
  }
  if (sub == QLatin1String("passwd"))
    return onlyUser(3) ? setAccountPassword(storage, caller, user, source) : 2;
  if (sub == QLatin1String("disable") || sub == QLatin1String("enable"))
    return onlyUser(3) ? setAccountActive(storage, caller, user, sub == QLatin1String("enable")) : 2;
  // list takes no user, so it allows just two positionals.
  if (sub == QLatin1String("list"))
    return onlyUser(2) ? listAccounts(storage, parser.value(QStringLiteral("type")),
                                      parser.isSet(QStringLiteral("inactive")))
                       : 2;
  if (sub == QLatin1String("sessions"))
    return onlyUser(3) ? listSessions(storage, user) : 2;
  if (sub == QLatin1String("logout"))
    return onlyUser(3) ? logoutAccounts(storage, caller, user, parser.isSet(QStringLiteral("all"))) : 2;
  // An unknown subcommand is logged before the usage text; a missing one only shows the usage.
  // Both exit with 2.
  if (!sub.isEmpty())
    qCCritical(lcAdmin, "unknown account command \"%s\"", qPrintable(sub));
  return usage(kAccountUsage);
}

// Accepts no positional argument besides "audit". An invalid --since is refused with 2 before any
// query runs.
int runAudit(Storage &storage, const QStringList &args, const QCommandLineParser &parser)
{
  if (args.size() > 1)
    return usage(kAuditUsage);
  AuditFilter filter;
  if (parser.isSet(QStringLiteral("since"))) {
    filter.since = QDate::fromString(parser.value(QStringLiteral("since")), Qt::ISODate);
    if (!filter.since.isValid()) {
      qCCritical(lcAdmin, "--since takes a date as yyyy-MM-dd");
      return 2;
    }
  }
  filter.actor = parser.value(QStringLiteral("user"));
  filter.kind = parser.value(QStringLiteral("kind"));
  try {
    QTextStream out(stdout);
    // The column widths below (20, 16, 16, 17) line up with this header. Because the header is
    // printed before the query, a failing read leaves the header on standard output and the error
    // in the log.
    out << "WHEN                 WHO              FROM             WHAT              ON  (BEFORE -> AFTER)\n";
    for (const AuditRecord &r : readAudit(storage.db(), filter)) {
      // A time that does not parse as ISO is printed as stored rather than reformatted.
      const QDateTime at = QDateTime::fromString(r.at, Qt::ISODate);
      out << (at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : r.at).leftJustified(20)
          << ' ' << r.actor.leftJustified(16) << ' ' << r.address.leftJustified(16) << ' '
          << r.kind.leftJustified(17) << ' ' << r.subject;
      // "(before -> after)" is shown when there is a before value, "(after)" when only after is
      // set, and nothing when both are empty.
      if (!r.before.isEmpty())
        out << "  (" << r.before << " -> " << r.after << ')';
      else if (!r.after.isEmpty())
        out << "  (" << r.after << ')';
      out << '\n';
    }
    return 0;
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "%s", e.what());
    return 1;
  }
}

} // namespace

// backup needs exactly FILE and requests takes no extra positional. The other commands receive all
// of `args` and check them themselves.
int runAdminCommand(Storage &storage, const QStringList &args, const QCommandLineParser &parser)
{
  const QString command = args.value(0);
  if (command == QLatin1String("account"))
    return runAccount(storage, args, parser);
  if (command == QLatin1String("audit"))
    return runAudit(storage, args, parser);
  if (command == QLatin1String("backup")) {
    if (args.size() != 2)
      return usage(kBackupUsage);
    return backupCommand(storage, currentAdminCaller(), args.value(1));
  }
  if (command == QLatin1String("import"))
    return importCommand(storage, currentAdminCaller(), args, parser);
  if (command == QLatin1String("imports"))
    return listExchangeRuns(storage);
  if (command == QLatin1String("requests")) {
    if (args.size() != 1)
      return usage(kRequestsUsage);
    return listRequests(storage, parser.isSet(QStringLiteral("all")));
  }
  if (command == QLatin1String("export"))
    return exportCommand(storage, currentAdminCaller(), args, parser);
  if (command == QLatin1String("integration-key"))
    return integrationKeyCommand(storage, currentAdminCaller(), args);
  qCCritical(lcAdmin, "unknown command \"%s\"", qPrintable(command));
  return 2;
}

} // namespace backend
