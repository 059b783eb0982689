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
