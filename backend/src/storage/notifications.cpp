#include "storage/notifications.h"

#include "storage/storage.h"

#include <QDateTime>
#include <QSqlQuery>

namespace backend {

void NotificationReader::poll(Storage &storage, const std::function<void(const QString &message)> &deliver)
{
  QSqlDatabase db = storage.db();
  if (lastSeen_ < 0) {
    lastSeen_ = scalar(db, QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM notifications")).toLongLong();
    return;
  }
  QSqlQuery q =
      exec(db, QStringLiteral("SELECT id, message FROM notifications WHERE id > ? ORDER BY id"), {lastSeen_});
  while (q.next()) {
    lastSeen_ = q.value(0).toLongLong();
    deliver(q.value(1).toString());
  }
}

void postNotification(Storage &storage, const QString &text)
{
  QSqlDatabase db = storage.db();
  const QDateTime now = QDateTime::currentDateTime();
  exec(db, QStringLiteral("INSERT INTO notifications (created_at, message) VALUES (?, ?)"),
       {now.toString(Qt::ISODate), text});
  // Every serving process has read a row within seconds; a day's rows are
  // kept, older ones go (each client's logout leaves one). The newest stays,
  // so that SQLite never hands a number out again and readers miss nothing.
  exec(db,
       QStringLiteral(
           "DELETE FROM notifications WHERE created_at < ? AND id < (SELECT MAX(id) FROM notifications)"),
       {now.addDays(-1).toString(Qt::ISODate)});
  if (storage.isPostgres())
    exec(db, QStringLiteral("NOTIFY tarvesa_notify"));
}

void postSessionsEnded(Storage &storage)
{
  postNotification(storage, kSessionsEndedMessage);
}

} // namespace backend
