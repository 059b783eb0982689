#pragma once
// The notification hub: every registered channel gets every notification.
// Notifications come from inside the process (notifyAll) or from other
// processes through the notifications table, which pollStorage() reads.

#include <QCborValue>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace backend {

class Storage;

class Notifier {
public:
  // A server's way to its channels: called on the notifying thread for every
  // notification; it must only hand the payload on.
  using Sink = std::function<void(const QCborValue &payload)>;
  int addSink(Sink sink);
  void removeSink(int id);

  // Registered channels, counted by the servers that hold them.
  void channelRegistered() { ++channels_; }
  void channelEnded() { --channels_; }
  int channelCount() const { return channels_.load(); }

  void notifyAll(const QCborValue &payload);

  // Delivers the rows of the notifications table newer than the last seen;
  // the first call only takes note of where the table stands.
  void pollStorage(Storage &storage);

private:
  mutable std::mutex mutex_;
  std::map<int, Sink> sinks_;
  int nextSink_ = 1;
  std::atomic<int> channels_{0};
  qint64 lastSeen_ = -1;
};

// Adds a row to the notifications table (and, on PostgreSQL, NOTIFY), so that
// every serving process passes it on to its channels.
void postNotification(Storage &storage, const QString &text);

} // namespace backend
