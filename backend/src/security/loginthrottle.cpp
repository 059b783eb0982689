/*
 * Counts failures per key in a hash guarded by one mutex, and turns those counts into waits and
 * locks. attempt() counts a failure before the check runs and forgive() takes it back on success;
 * failed() and succeeded() count after the check instead. countFailure does the arithmetic and, on
 * each call, may sweep stale entries. RateLimiter keeps per-key timestamp lists for sliding
 * windows.
 */
#include "security/loginthrottle.h"

#include "base/metrics.h"

#include <QDateTime>

namespace backend {

namespace {
qint64 nowMs()
{
  return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

// Counts kept under the old figures are dropped rather than reinterpreted.
void LoginThrottle::setOptions(const ThrottleOptions &options)
{
  std::lock_guard lock(mutex_);
  options_ = options;
  entries_.clear();
}

// Runs only from countFailure, under the lock. It sweeps at most once a minute, unless the table
// has reached 100000 keys. Entries are kept while a wait or lock is still running.
void LoginThrottle::forgetOld(qint64 now)
{
  if (now - lastSweep_ < 60000 && entries_.size() < 100000)
    return;
  lastSweep_ = now;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->lastFailure > options_.forgetMs && now >= it->notBefore)
      it = entries_.erase(it);
    else
      ++it;
  }
}

qint64 LoginThrottle::waitMs(const QString &key)
{
  std::lock_guard lock(mutex_);
  const auto it = entries_.constFind(key);
  if (it == entries_.constEnd())
    return 0;
  return qMax<qint64>(0, it->notBefore - nowMs());
}

// A key that is only delayed, with fewer than lockAfter failures, is not reported as locked.
bool LoginThrottle::locked(const QString &key)
{
  std::lock_guard lock(mutex_);
  const auto it = entries_.constFind(key);
  return it != entries_.constEnd() && it->failures >= options_.lockAfter && it->notBefore > nowMs();
}

// While the key waits, the remaining time is returned and no failure is counted, so refused tries
// never lengthen the wait.
qint64 LoginThrottle::attempt(const QString &key)
{
  std::lock_guard lock(mutex_);
  const qint64 now = nowMs();
  const auto it = entries_.constFind(key);
  if (it != entries_.constEnd() && it->notBefore > now)
    return it->notBefore - now;
  countFailure(key, now);
  return 0;
}

void LoginThrottle::forgive(const QString &key)
{
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end())
    return;
  // Only the count goes down; the entry goes once the count reaches zero.
  if (--it->failures <= 0)
    entries_.erase(it);
}

void LoginThrottle::failed(const QString &key)
{
  std::lock_guard lock(mutex_);
  countFailure(key, nowMs());
}

void LoginThrottle::countFailure(const QString &key, qint64 now)
{
  forgetOld(now);
  Entry &e = entries_[key];
  // Failures older than forgetMs start the count again from zero.
  if (e.failures > 0 && now - e.lastFailure > options_.forgetMs)
    e = Entry();
  ++e.failures;
  e.lastFailure = now;
  // With the identity figures {3, 1000, 60000, 10, ...}: failures 1 to 3 cause no wait, the 4th
  // waits 1 s, the 5th 2 s, up to 32 s at the 9th, and the 10th locks for 15 minutes.
  if (e.failures >= options_.lockAfter) {
    // The metric counts a lock only when it starts, not when a failure during the lock extends it.
    if (e.notBefore <= now)
      metrics::server().loginLocks.add();
    e.notBefore = now + options_.lockMs;
  } else if (e.failures > options_.freeFailures) {
    // The cap of 30 keeps the shift from overflowing; maxDelayMs caps the delay itself.
    const int doublings = qMin(e.failures - options_.freeFailures - 1, 30);
    e.notBefore = now + qMin(options_.maxDelayMs, options_.firstDelayMs << doublings);
  }
}

void LoginThrottle::succeeded(const QString &key)
{
  std::lock_guard lock(mutex_);
  entries_.remove(key);
}

bool RateLimiter::allow(const QString &key, int limit, qint64 windowMs)
{
  std::lock_guard lock(mutex_);
  const qint64 now = nowMs();
  // Keys with no event inside the window are swept at most once per window.
  if (now - lastSweep_ > windowMs) {
    lastSweep_ = now;
    for (auto it = events_.begin(); it != events_.end();) {
      if (it->isEmpty() || now - it->last() > windowMs)
        it = events_.erase(it);
      else
        ++it;
    }
  }
  QList<qint64> &times = events_[key];
  while (!times.isEmpty() && now - times.first() > windowMs)
    times.removeFirst();
  // With limit 10 in one hour, an 11th event is refused until the oldest of the ten is more than
  // an hour old.
  if (times.size() >= limit)
    return false;
  times.append(now);
  return true;
}

void RateLimiter::clear()
{
  std::lock_guard lock(mutex_);
  events_.clear();
}

} // namespace backend
