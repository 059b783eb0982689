#include "storage/operationkeys.h"

#include "storage/storage.h"

#include <QDateTime>
#include <QSqlQuery>

#include <atomic>

namespace backend {

namespace {

// Raised inside the transaction when the key is there already, so that it
// is rolled back before the first answer is read.
struct AlreadyRun {};

void dropOldKeys(const QSqlDatabase &db)
{
  // Once every ten minutes per process is plenty for a table of this size.
  static std::atomic<qint64> lastDropMs{0};
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  qint64 last = lastDropMs.load();
  if (now - last < 10 * 60 * 1000 || !lastDropMs.compare_exchange_strong(last, now))
    return;
  const QString cutoff = QDateTime::currentDateTime().addDays(-kOperationKeyDays).toString(Qt::ISODate);
  exec(db, QStringLiteral("DELETE FROM operation_keys WHERE created_at < ?"), {cutoff});
}

} // namespace

QByteArray runOnce(QSqlDatabase db, const OperationKey &operation, const std::function<QByteArray()> &work,
                   bool *repeated)
{
  if (repeated)
    *repeated = false;
  try {
    return inTransaction(db, [&] {
      dropOldKeys(db);
      // The key is claimed first: a second call with it, on another
      // connection at the same moment, waits here for this transaction and
      // then finds the key taken.
      QSqlQuery claim = exec(db,
                             QStringLiteral("INSERT INTO operation_keys (op_key, owner, method, created_at) "
                                            "VALUES (?, ?, ?, ?) ON CONFLICT (op_key) DO NOTHING"),
                             {operation.key, operation.owner, operation.method, storedNow()});
      if (claim.numRowsAffected() == 0)
        throw AlreadyRun{};
      const QByteArray answer = work();
      exec(db, QStringLiteral("UPDATE operation_keys SET answer = ? WHERE op_key = ?"),
           {answer, operation.key});
      return answer;
    });
  } catch (const AlreadyRun &) {
  }
  QSqlQuery first =
      exec(db, QStringLiteral("SELECT owner, method, answer FROM operation_keys WHERE op_key = ?"),
           {operation.key});
  if (!first.next())
    throw StorageError("an operation key vanished while it was read");
  if (first.value(0).toString() != operation.owner || first.value(1).toString() != operation.method)
    throw OperationKeyTaken("the operation key belongs to another call");
  if (repeated)
    *repeated = true;
  return first.value(2).toByteArray();
}

} // namespace backend
