#pragma once
// Slows down guessing: failed logins and unknown computer identities are
// counted per key (an identity, an address). After a few free failures each
// further one makes the key wait a doubling delay before its next attempt;
// after `lockAfter` failures the key is locked for `lockMs`. Attempts made
// while a key waits are refused unchecked, so no worker thread ever sleeps.

#include <QHash>
#include <QString>

#include <mutex>

namespace backend {

struct ThrottleOptions {
  int freeFailures = 3;       // failures without any delay
  qint64 firstDelayMs = 1000; // the delay after the first counted failure, doubling
  qint64 maxDelayMs = 60000;
  int lockAfter = 10; // failures that lock the key
  qint64 lockMs = 15 * 60 * 1000;
  qint64 forgetMs = 60 * 60 * 1000; // failures are forgotten this long after the last one
};

class LoginThrottle {
public:
  explicit LoginThrottle(ThrottleOptions options = {}) : options_(options) {}

  void setOptions(const ThrottleOptions &options);
  // Milliseconds `key` must still wait before its next attempt; 0 = now.
  qint64 waitMs(const QString &key);
  bool locked(const QString &key);
  void failed(const QString &key);
  void succeeded(const QString &key);
  // An attempt that is about to be checked: 0 and counted as a failure at
  // once (so that attempts running side by side cannot pass the limits
  // together), or the milliseconds to wait, nothing counted.
  qint64 attempt(const QString &key);
  // Takes back the failure an attempt counted (it succeeded).
  void forgive(const QString &key);

private:
  struct Entry {
    int failures = 0;
    qint64 lastFailure = 0;
    qint64 notBefore = 0;
  };
  void forgetOld(qint64 now);
  void countFailure(const QString &key, qint64 now); // under the lock

  std::mutex mutex_;
  ThrottleOptions options_;
  QHash<QString, Entry> entries_;
  qint64 lastSweep_ = 0;
};

// A bounded rate: at most `limit` events per key within a sliding window.
class RateLimiter {
public:
  // Records the event and returns true when the key is still within its
  // limit; false (nothing recorded) otherwise.
  bool allow(const QString &key, int limit, qint64 windowMs);
  void clear();

private:
  std::mutex mutex_;
  QHash<QString, QList<qint64>> events_;
  qint64 lastSweep_ = 0;
};

} // namespace backend
