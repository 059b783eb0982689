#pragma once
// The notification hub: every registered channel gets every notification.
// Notifications come from inside the process or, read from the
// notifications table (storage/notifications.h), from other processes.

#include <QCborValue>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace backend {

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

private:
  mutable std::mutex mutex_;
  std::map<int, Sink> sinks_;
  int nextSink_ = 1;
  std::atomic<int> channels_{0};
};

} // namespace backend
