#pragma once
// The event dispatcher of an I/O thread: the thread sleeps in one epoll_wait
// on one set that holds the sockets its owner adds (whose events go to the
// owner's handler, without a notifier or a second wait in between), the
// socket notifiers Qt registers and an eventfd that wakes it for posted
// events. Timers are kept in a list by deadline.
//
// The owner's descriptors carry their own epoll data, any value below
// kOwnerLimit.

#include <QAbstractEventDispatcher>

#include <atomic>
#include <functional>
#include <unordered_map>
#include <vector>

struct epoll_event;

namespace backend {

class EpollDispatcher : public QAbstractEventDispatcher {
public:
  static constexpr quint64 kOwnerLimit = quint64(1) << 63;
  using Handler = std::function<void(const epoll_event *events, int count)>;

  EpollDispatcher();
  ~EpollDispatcher() override;

  // The epoll set, for the owner's descriptors; -1 when it could not be
  // made (errno tells).
  int epollDescriptor() const { return epoll_; }
  // Receives the events of the owner's descriptors, on the dispatcher's thread.
  void setHandler(Handler handler) { handler_ = std::move(handler); }

  bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
  void registerSocketNotifier(QSocketNotifier *notifier) override;
  void unregisterSocketNotifier(QSocketNotifier *notifier) override;
  void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
  bool unregisterTimer(int timerId) override;
  bool unregisterTimers(QObject *object) override;
  QList<TimerInfo> registeredTimers(QObject *object) const override;
  int remainingTime(int timerId) override;
  void wakeUp() override;
  void interrupt() override;

private:
  struct Watched {
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    QSocketNotifier *exception = nullptr;
  };
  struct Timer {
    int id;
    qint64 interval; // ms
    Qt::TimerType type;
    QObject *object;
    qint64 deadline; // ns on the monotonic clock
  };

  void rewatch(int fd);
  // Sends the timers that are due their events; true when any was.
  bool fireTimers();
  // Milliseconds to the next timer, rounded up; -1 without timers.
  int nextTimeout() const;

  int epoll_ = -1;
  int wake_ = -1;
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> interrupted_{false};
  Handler handler_;
  std::unordered_map<int, Watched> watched_;
  std::vector<Timer> timers_;
};

} // namespace backend
