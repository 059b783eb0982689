#pragma once
// The site administrator's commands beside serving: who runs them (for the
// audit trail and the log), their usage texts, and the dispatch of the
// commands that live in admin/ (account, audit, backup, the exchange's).

#include <QCommandLineParser>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace backend {

class Storage;

// Who runs an admin command and from where: the user behind sudo (else the
// user), and the SSH client's address (else "local").
struct AdminCaller {
  QString actor;
  QString address;
};
AdminCaller currentAdminCaller();

// One admin command done: its audit row on `db` (inside the caller's
// transaction, when there is one) and its log line. `before` and `after`
// never hold a secret.
void auditAdminCommand(const QSqlDatabase &db, const AdminCaller &caller, const QString &kind,
                       const QString &subject, const QString &before = QString(),
                       const QString &after = QString());
// The same for a command whose change is already done: a failure to record
// it is logged, not raised.
void auditAdminCommand(Storage &storage, const AdminCaller &caller, const QString &kind,
                       const QString &subject, const QString &before = QString(),
                       const QString &after = QString());

// The usage text of a command ("account", "account add", "backup" ...), for
// its --help; empty when the command has none of its own.
QString commandUsage(const QStringList &args);

// Whether `command` is run by runAdminCommand.
bool isAdminCommand(const QString &command);
// Runs account ..., audit, backup, import, imports or export with the
// positional `args` (the command first) and the options of `parser` ("type",
// "dealer", "salesperson", "email", "generate", "inactive", "all", "user",
// "since", "kind"; "dry-run", "full", "encoding"; "to", "format", "again"). Returns the
// program's exit code: 0 done, 1 failed, 2 bad usage.
int runAdminCommand(Storage &storage, const QStringList &args, const QCommandLineParser &parser);

} // namespace backend
