/*
 * Implements histogram bucketing and snapshots, the mapping between error codes and outcome
 * labels, and a registry of per-method call counters. Counting uses only relaxed atomics. Only
 * looking up or listing methods takes the mutex. The registry is a deque, so a reference from
 * method() stays valid while later methods are added. server() returns one function-local static
 * shared by every caller.
 */
#include "base/metrics.h"

#include <algorithm>

namespace backend::metrics {

void Histogram::observeNs(qint64 ns)
{
  // Negative durations are clamped to zero.
  const double seconds = double(qMax<qint64>(ns, 0)) / 1e9;
  // lower_bound finds the first bound not below the value, so a value equal to a bound counts in
  // that bound's bucket. For example, 3 ms (0.003) lands in index 3 (bound 0.005), and anything
  // over 10 s lands in index 14, the overflow bucket.
  const auto bucket = std::lower_bound(kBounds.begin(), kBounds.end(), seconds) - kBounds.begin();
  buckets_[size_t(bucket)].fetch_add(1, std::memory_order_relaxed);
  sumNs_.fetch_add(qMax<qint64>(ns, 0), std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::snapshot() const
{
  Snapshot s;
  for (size_t i = 0; i < buckets_.size(); ++i) {
    s.buckets[i] = buckets_[i].load(std::memory_order_relaxed);
    // The count is summed from the bucket values just read rather than kept separately.
    s.count += s.buckets[i];
  }
  s.sumSeconds = double(sumNs_.load(std::memory_order_relaxed)) / 1e9;
  return s;
}

Outcome outcomeOf(QStringView errorCode)
{
  if (errorCode.isEmpty())
    return Outcome::Ok;
  if (errorCode == u"method")
    return Outcome::Method;
  if (errorCode == u"params")
    return Outcome::Params;
  if (errorCode == u"auth")
    return Outcome::Auth;
  if (errorCode == u"server")
    return Outcome::Server;
  // Any other non-empty code is counted as Other.
  return Outcome::Other;
}

const char *outcomeName(Outcome outcome)
{
  switch (outcome) {
  case Outcome::Ok:
    return "ok";
  case Outcome::Method:
    return "method";
  case Outcome::Params:
    return "params";
  case Outcome::Auth:
    return "auth";
  case Outcome::Server:
    return "server";
  case Outcome::Other:
  // Count is not a real outcome, so it falls through to "other" like Other.
  case Outcome::Count:
    break;
  }
  return "other";
}

const char *laneName(Lane lane)
{
  switch (lane) {
  case Lane::Inline:
    return "inline";
  case Lane::Quick:
    return "quick";
  case Lane::Slow:
  case Lane::Count:
    break;
  }
  return "slow";
}

MethodCalls &ServerMetrics::method(const QString &name)
{
  std::lock_guard lock(mutex_);
  // A linear search with exact name comparison; an unknown name is appended and kept for the
  // process.
  for (MethodCalls &m : methods_)
    if (m.method == name)
      return m;
  return methods_.emplace_back(name);
}

std::vector<const MethodCalls *> ServerMetrics::methods() const
{
  std::lock_guard lock(mutex_);
  // The pointers stay valid after the lock is released, since deque elements are never moved or
  // removed.
  std::vector<const MethodCalls *> all;
  for (const MethodCalls &m : methods_)
    all.push_back(&m);
  return all;
}

ServerMetrics &server()
{
  static ServerMetrics metrics;
  return metrics;
}

} // namespace backend::metrics
