/*
 * Writes audit rows and reads them back, building the WHERE clause from whichever filter fields
 * are set and binding every value as a positional parameter.
 */
#include "storage/audit.h"

#include "storage/rows.h"
#include "storage/storage.h"

namespace backend {

void recordAudit(const QSqlDatabase &db, AuditRecord record)
{
  if (record.at.isEmpty())
    record.at = storedNow();
  exec(db,
       QStringLiteral("INSERT INTO audit (at, actor, address, kind, subject, before, after) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?)"),
       {record.at, record.actor, record.address, record.kind, record.subject, record.before, record.after});
}

QList<AuditRecord> readAudit(const QSqlDatabase &db, const AuditFilter &filter)
{
  QString sql =
      QStringLiteral("SELECT at, actor, address, kind, subject, before, after FROM audit WHERE 1 = 1");
  QVariantList binds;
  if (filter.since.isValid()) {
    sql += QStringLiteral(" AND at >= ?");
    // The date's ISO text sorts before every "yyyy-MM-ddTHH:mm:ss" of that day, so the whole day
    // is included.
    binds << filter.since.toString(Qt::ISODate);
  }
  if (!filter.actor.isEmpty()) {
    sql += QStringLiteral(" AND actor = ?");
    binds << filter.actor;
  }
  if (!filter.kind.isEmpty()) {
    sql += QStringLiteral(" AND (kind = ? OR kind LIKE ? ESCAPE '\\')");
    // Kind "account" matches "account" itself or anything starting "account.", such as
    // "account.add", but not "accounts".
    binds << filter.kind << likeEscaped(filter.kind) + QStringLiteral(".%");
  }
  // Ordering by id returns rows in insertion order.
  sql += QStringLiteral(" ORDER BY id");
  QSqlQuery q = exec(db, sql, binds);
  const RowReader in(q);
  QList<AuditRecord> records;
  while (q.next())
    records.append({in.toString("at"), in.toString("actor"), in.toString("address"), in.toString("kind"),
                    in.toString("subject"), in.toString("before"), in.toString("after")});
  return records;
}

} // namespace backend
