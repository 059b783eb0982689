/*
 * Runs an I/O thread's event loop on one epoll set. processEvents sends posted events and due
 * timers, waits in epoll_wait, passes the owner's entries to its handler in one batch and turns
 * the rest into SockAct events for Qt's socket notifiers. Entries added here carry kOwnerLimit in
 * their epoll data: the eventfd exactly that value, a notifier's descriptor ORed into it. Any
 * smaller value belongs to the owner.
 */
#include "net/epolldispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace backend {

namespace {

// The eventfd and the notifiers' descriptors carry the top bit; the
// notifiers' also their descriptor.
constexpr quint64 kWake = EpollDispatcher::kOwnerLimit;

// Nanoseconds on CLOCK_MONOTONIC, which setting the wall clock does not move; every timer deadline
// is kept on it.
qint64 nowNs()
{
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

EpollDispatcher::EpollDispatcher()
{
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // If either descriptor fails, the eventfd stays out of the set; with no set at all,
  // processEvents waits on nothing.
  if (epoll_ >= 0 && wake_ >= 0) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = kWake;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
  }
}

EpollDispatcher::~EpollDispatcher()
{
  if (wake_ >= 0)
    ::close(wake_);
  if (epoll_ >= 0)
    ::close(epoll_);
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
  // Cleared first, so an interrupt() that comes while posted events or timers run still keeps the
  // wait below from blocking.
  interrupted_.store(false, std::memory_order_relaxed);
  emit awake();
  QCoreApplication::sendPostedEvents();

  bool handled = fireTimers();
  int timeout = 0;
  // It blocks only when asked to and nothing ran yet; otherwise the timeout stays 0 and epoll_wait
  // just collects what is ready. Without timers nextTimeout gives -1, which blocks until a
  // descriptor or the eventfd wakes it.
  if ((flags & QEventLoop::WaitForMoreEvents) && !handled && !interrupted_.load(std::memory_order_relaxed)) {
    timeout = nextTimeout();
    emit aboutToBlock();
  }
  epoll_event ready[64];
  int n = epoll_ >= 0 ? ::epoll_wait(epoll_, ready, 64, timeout) : 0;
  if (n < 0)
    n = 0; // EINTR: the loop comes round again

  // The owner's events go to its handler in one batch, gathered at the front
  // of `ready` behind the others, which are handled here one by one.
  int owner = 0;
  for (int i = 0; i < n; ++i) {
    const quint64 data = ready[i].data.u64;
    if (data < kOwnerLimit) {
      // owner never passes i, so compacting in place overwrites only entries already read.
      ready[owner++] = ready[i];
      continue;
    }
    handled = true;
    if (data == kWake) {
      eventfd_t value;
      ::eventfd_read(wake_, &value);
      wakePending_.store(false, std::memory_order_release);
      continue;
    }
    if (flags & QEventLoop::ExcludeSocketNotifiers)
      continue;
    const int fd = int(data & 0xffffffffu);
    const quint32 events = ready[i].events;
    // A notifier's handler may end another notifier: each is looked up anew.
    auto send = [&](QSocketNotifier *Watched::*which) {
      const auto it = watched_.find(fd);
      if (it == watched_.end() || !(it->second.*which))
        return;
      QEvent event(QEvent::SockAct);
      QCoreApplication::sendEvent(it->second.*which, &event);
    };
    // Hang-up and error go to both the read and the write notifier, so whichever acts next meets
    // the failure.
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
      send(&Watched::read);
    if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))
      send(&Watched::write);
    if (events & EPOLLPRI)
      send(&Watched::exception);
  }
  if (owner > 0 && handler_) {
    handled = true;
    handler_(ready, owner);
  }
  // Timers that fell due while the events were handled fire in this same round.
  if (n > 0 && fireTimers())
    handled = true;
  return handled;
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
  Watched &w = watched_[int(notifier->socket())];
  switch (notifier->type()) {
  case QSocketNotifier::Read:
    w.read = notifier;
    break;
  case QSocketNotifier::Write:
    w.write = notifier;
    break;
  case QSocketNotifier::Exception:
    w.exception = notifier;
    break;
  }
  rewatch(int(notifier->socket()));
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
  const auto it = watched_.find(int(notifier->socket()));
  if (it == watched_.end())
    return;
  for (QSocketNotifier **n : {&it->second.read, &it->second.write, &it->second.exception})
    if (*n == notifier)
      *n = nullptr;
  rewatch(int(notifier->socket()));
}

void EpollDispatcher::rewatch(int fd)
{
  const auto it = watched_.find(fd);
  if (it == watched_.end())
    return;
  const Watched &w = it->second;
  epoll_event e{};
  e.events = (w.read ? quint32(EPOLLIN) : 0u) | (w.write ? quint32(EPOLLOUT) : 0u) |
             (w.exception ? quint32(EPOLLPRI) : 0u);
  e.data.u64 = kOwnerLimit | quint32(fd);
  // With no notifier left, the descriptor leaves both the epoll set and watched_.
  if (e.events == 0) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &e);
    watched_.erase(it);
    return;
  }
  // MOD first and ADD when the set does not hold the descriptor yet (ENOENT), so one path serves
  // the first registration and later changes.
  if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) != 0 && errno == ENOENT)
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
}

void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
  // interval is in ms and the deadline in ns: 250 ms from t gives t + 250,000,000.
  timers_.push_back({timerId, interval, timerType, object, nowNs() + interval * 1'000'000});
}

bool EpollDispatcher::unregisterTimer(int timerId)
{
  return std::erase_if(timers_, [timerId](const Timer &t) { return t.id == timerId; }) > 0;
}

bool EpollDispatcher::unregisterTimers(QObject *object)
{
  return std::erase_if(timers_, [object](const Timer &t) { return t.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(QObject *object) const
{
  QList<TimerInfo> list;
  for (const Timer &t : timers_)
    if (t.object == object)
      list.append(TimerInfo(t.id, int(t.interval), t.type));
  return list;
}

int EpollDispatcher::remainingTime(int timerId)
{
  const auto it =
      std::find_if(timers_.begin(), timers_.end(), [timerId](const Timer &t) { return t.id == timerId; });
  if (it == timers_.end())
    return -1;
  // Rounded up to whole ms and never negative: 1.2 ms left gives 2, an overdue timer gives 0.
  return int(std::max<qint64>(0, (it->deadline - nowNs() + 999'999) / 1'000'000));
}

void EpollDispatcher::wakeUp()
{
  if (!wakePending_.exchange(true, std::memory_order_acq_rel))
    ::eventfd_write(wake_, 1);
}

void EpollDispatcher::interrupt()
{
  interrupted_.store(true, std::memory_order_relaxed);
  wakeUp();
}

bool EpollDispatcher::fireTimers()
{
  if (timers_.empty())
    return false;
  const qint64 now = nowNs();
  std::vector<int> due;
  for (const Timer &t : timers_)
    if (t.deadline <= now)
      due.push_back(t.id);
  // A timer's event may stop or start timers: each is looked up anew.
  for (const int id : due) {
    const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer &t) { return t.id == id; });
    if (it == timers_.end())
      continue;
    const qint64 step = it->interval * 1'000'000;
    // A PreciseTimer keeps its cadence: with deadline 100 and interval 50, firing at 130 gives
    // 150. Firing at 170 gives 170, one more firing next round rather than a catch-up. Other types
    // count from now: 130 + 50 = 180.
    it->deadline = it->type == Qt::PreciseTimer ? std::max(it->deadline + step, now) : now + step;
    QObject *object = it->object;
    QTimerEvent event(id);
    QCoreApplication::sendEvent(object, &event);
  }
  return !due.empty();
}

int EpollDispatcher::nextTimeout() const
{
  if (timers_.empty())
    return -1;
  qint64 next = timers_.front().deadline;
  for (const Timer &t : timers_)
    next = std::min(next, t.deadline);
  const qint64 wait = next - nowNs();
  if (wait <= 0)
    return 0;
  // Rounded up so the wait does not end before the deadline (1.5 ms left gives 2), and capped to
  // fit epoll_wait's int.
  return int(std::min<qint64>((wait + 999'999) / 1'000'000, INT_MAX));
}

} // namespace backend
