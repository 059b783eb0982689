#pragma once
// The server's own figures for monitoring: counters, gauges and histograms
// counted in process with relaxed atomics (no lock on a call's path), read by
// the admin listener's /metrics. Every server of a process counts into the
// same figures.

#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

namespace backend::metrics {

// Nanoseconds on a steady clock, for durations.
inline qint64 steadyNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Counter {
public:
  void add(quint64 n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  quint64 value() const { return value_.load(std::memory_order_relaxed); }

private:
  std::atomic<quint64> value_{0};
};

class Gauge {
public:
  void add(qint64 n) { value_.fetch_add(n, std::memory_order_relaxed); }
  qint64 value() const { return value_.load(std::memory_order_relaxed); }

private:
  std::atomic<qint64> value_{0};
};

// Durations over fixed bounds, in seconds (a millisecond to ten seconds).
class Histogram {
public:
  static constexpr std::array<double, 14> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,    0.25,  0.5,    1,     2.5,  5,     10};
  void observeNs(qint64 ns);

  struct Snapshot {
    std::array<quint64, kBounds.size() + 1> buckets{}; // each bound's own, then above the last
    quint64 count = 0;
    double sumSeconds = 0;
  };
  // Buckets are read one by one while others count: the count is their sum,
  // so the cumulative figures never fall short of it.
  Snapshot snapshot() const;

private:
  std::array<std::atomic<quint64>, kBounds.size() + 1> buckets_{};
  std::atomic<qint64> sumNs_{0};
};

// How a call ended: answered, or refused with its error code.
enum class Outcome { Ok, Method, Params, Auth, Server, Other, Count };
Outcome outcomeOf(QStringView errorCode);
const char *outcomeName(Outcome outcome);

// The calls of one method by outcome.
struct MethodCalls {
  explicit MethodCalls(QString name) : method(std::move(name)) {}
  void count(Outcome outcome) { outcomes[size_t(outcome)].add(); }
  const QString method;
  std::array<Counter, size_t(Outcome::Count)> outcomes;
};

enum class Lane { Inline, Quick, Slow, Count };
const char *laneName(Lane lane);

struct ServerMetrics {
  // Connections open now, by kind (counted by the connection limits).
  Gauge connectionsPending, sessionsOpen, channelsOpen;
  // From a call's frame read to its answer ready, by lane.
  std::array<Histogram, size_t(Lane::Count)> callDuration;
  Counter loginsRefused;
  Counter loginLocks; // a computer or an address locked after too many failures
  Counter ordersSaved;
  Counter notifications;
  // From a notification given to the hub to its last channel written.
  Histogram notificationFanout;

  // The figures of a method (made on first use, kept for the process).
  // Takes a lock: look a method up once, when it is registered.
  MethodCalls &method(const QString &name);
  std::vector<const MethodCalls *> methods() const;

private:
  mutable std::mutex mutex_;
  std::deque<MethodCalls> methods_;
};

ServerMetrics &server();

} // namespace backend::metrics
