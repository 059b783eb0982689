#pragma once
// The notifications table: how a message reaches the channels of every
// server process that shares the database.

#include <QString>

#include <functional>

namespace backend {

class Storage;

// Adds a row to the notifications table (and, on PostgreSQL, NOTIFY), so that
// every serving process passes it on to its channels.
void postNotification(Storage &storage, const QString &text);

// The message that asks every serving process to check its channels'
// sessions at once (an administrator ended sessions, disabled an account or
// moved a binding). Servers act on it and never pass it on to a client.
inline const QString kSessionsEndedMessage = QStringLiteral("\u0001sessions-ended");
void postSessionsEnded(Storage &storage);

// Reads the rows other processes added, in order.
class NotificationReader {
public:
  // Hands `deliver` the messages of the rows newer than the last seen; the
  // first call only takes note of where the table stands.
  void poll(Storage &storage, const std::function<void(const QString &message)> &deliver);

private:
  qint64 lastSeen_ = -1;
};

} // namespace backend
