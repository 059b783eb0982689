#pragma once
// The audit trail: who did what, from where and when, with the state before
// and after a change. Rows are only ever added; nothing in the program
// updates or deletes them.

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace backend {

struct AuditRecord {
  QString at;      // "yyyy-MM-ddTHH:mm:ss" local time; set by recordAudit when empty
  QString actor;   // the site user who ran an admin command, or the account a call came from
  QString address; // where from: an SSH client's address, "local", or a client's address
  QString kind;    // "account.add", "login.refused", "backup", ...
  QString subject; // what it concerns: an account, a file, a computer
  QString before;  // the state before a change, as "key=value" pairs, when it has one
  QString after;   // the state after it
};

// Adds `record` on `db` (inside the caller's transaction, when there is one).
// Raises StorageError when the row cannot be written.
void recordAudit(const QSqlDatabase &db, AuditRecord record);

struct AuditFilter {
  QDate since;   // invalid: from the start
  QString actor; // empty: everyone
  QString kind;  // empty: every kind; "account" also matches "account.add" ...
};
// The records that pass `filter`, oldest first.
QList<AuditRecord> readAudit(const QSqlDatabase &db, const AuditFilter &filter);

} // namespace backend
