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
  exec(db, QStringLiteral("INSERT INTO notifications (created_at, message) VALUES (?, ?)"),
       {QDateTime::currentDateTime().toString(Qt::ISODate), text});
  if (storage.isPostgres())
    exec(db, QStringLiteral("NOTIFY tarvesa_notify"));
}

void postSessionsEnded(Storage &storage)
{
  postNotification(storage, kSessionsEndedMessage);
}

} // namespace backend
