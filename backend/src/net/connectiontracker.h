#pragma once
// Counts the server's connections per peer address and in total, by kind, and
// picks the connections a newcomer replaces (ConnectionLimits).

#include "base/metrics.h"
#include "net/appserver.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace backend {

// Milliseconds on the server's steady clock.
inline qint64 nowMs()
{
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

enum class ConnectionKind { Pending, Session, Channel };

// atomics without a lock.
struct ConnectionState {
  quint64 id = 0;
  int hub = 0;
  QString address;
  qint64 since = 0;
  ConnectionKind kind = ConnectionKind::Pending; // guarded by the tracker's mutex
  bool counted = true;                           // guarded by the tracker's mutex
  std::atomic<qint64> lastActive{0};
  std::atomic<bool> busy{false};
  bool loggedIn = false; // its hello carried a session token; set before it is promoted
  // Bytes have come from the peer (a TLS handshake or a hello under way).
  std::atomic<bool> heard{false};
};

// A connection before its hello that has sent nothing, or nothing for this
// long, may make room for a newcomer; one whose handshake or hello is under
// way never does (it would come back with a full handshake).
inline constexpr qint64 kStalledPendingMs = 5000;

// Counts connections per address and in total, by kind, and picks the
// connections a newcomer replaces.
class ConnectionTracker {
public:
  explicit ConnectionTracker(const ConnectionLimits &limits) : limits_(limits) {}

  using Ptr = std::shared_ptr<ConnectionState>;

  // A new connection. Fills `evict` with connections to close in its place;
  // false when there is no room for it: every connection of its address (or
  // of all) before the hello is under way. The newcomer is then closed at
  // once, before any TLS work, and those admitted finish.
  bool admit(const Ptr &c, std::vector<Ptr> *evict, qint64 now)
  {
    std::lock_guard lock(mutex_);
    Address &a = addresses_[c->address];
    Ptr local, anywhere;
    if (a.count[int(ConnectionKind::Pending)] >= limits_.pendingPerAddress) {
      local = stalledPending(a.members, now);
      if (!local)
        return false;
    }
    if (total_[int(ConnectionKind::Pending)] - (local ? 1 : 0) >= limits_.pending) {
      for (const auto &[address, other] : addresses_) {
        Ptr candidate = stalledPending(other.members, now, local);
        if (candidate && (!anywhere || candidate->since < anywhere->since))
          anywhere = candidate;
      }
      if (!anywhere)
        return false;
    }
    takeVictim(local, evict);
    takeVictim(anywhere, evict);
    a.members.push_back(c);
    ++a.count[int(ConnectionKind::Pending)];
    ++total_[int(ConnectionKind::Pending)];
    gauge(ConnectionKind::Pending).add(1);
    return true;
  }

  // A connection that said hello becomes a session or a channel. Returns
  // false with `refusal` set when it cannot stay.
  bool promote(const Ptr &c, ConnectionKind to, std::vector<Ptr> *evict, QString *refusal)
  {
    std::lock_guard lock(mutex_);
    if (!c->counted)
      return false;
    Address &a = addresses_[c->address];
    const bool session = to == ConnectionKind::Session;
    const int perAddress = session ? limits_.sessionsPerAddress : limits_.channelsPerAddress;
    const int total = session ? limits_.sessions : limits_.channels;
    if (a.count[int(to)] >= perAddress) {
      Ptr victim = session ? oldest(a.members, ConnectionKind::Session, true, c->loggedIn) : nullptr;
      if (!victim) {
        *refusal = QStringLiteral("too many %1 from %2").arg(session ? "sessions" : "channels", c->address);
        return false;
      }
      takeVictim(victim, evict);
    }
    if (total_[int(to)] >= total) {
      Ptr victim = session ? oldestAnywhere(ConnectionKind::Session, true, c->loggedIn) : nullptr;
      if (!victim) {
        *refusal = QStringLiteral("too many %1").arg(session ? "sessions" : "channels");
        return false;
      }
      takeVictim(victim, evict);
    }
    --a.count[int(c->kind)];
    --total_[int(c->kind)];
    gauge(c->kind).add(-1);
    c->kind = to;
    ++a.count[int(to)];
    ++total_[int(to)];
    gauge(to).add(1);
    return true;
  }

  void remove(const Ptr &c)
  {
    std::lock_guard lock(mutex_);
    if (!c->counted)
      return;
    uncount(c);
  }

  int total() const
  {
    std::lock_guard lock(mutex_);
    return total_[0] + total_[1] + total_[2];
  }

private:
  struct Address {
    int count[3] = {0, 0, 0};
    std::vector<Ptr> members;
  };

  // The connection of `kind` quiet the longest; sessions running a call are
  // never chosen. Among sessions, those without a login go first; a
  // logged-in one is taken only for a newcomer that is logged in too
  // (`mayTakeLoggedIn`), so anonymous hellos never push out a dealer's idle
  // session.
  static Ptr oldest(const std::vector<Ptr> &members, ConnectionKind kind, bool byActivity,
                    bool mayTakeLoggedIn = true)
  {
    Ptr best;
    for (const Ptr &m : members) {
      if (m->kind != kind || (byActivity && m->busy.load()) || (m->loggedIn && !mayTakeLoggedIn))
        continue;
      if (!best || earlier(m, best, byActivity))
        best = m;
    }
    return best;
  }
  // Whether `a` goes before `b`: anonymous before logged in, then the quiet
  // longest (or the oldest).
  static bool earlier(const Ptr &a, const Ptr &b, bool byActivity)
  {
    if (a->loggedIn != b->loggedIn)
      return !a->loggedIn;
    return byActivity ? a->lastActive.load() < b->lastActive.load() : a->since < b->since;
  }
  // The connection before its hello that makes room: one that has sent
  // nothing first, the oldest; else one quiet for kStalledPendingMs.
  static Ptr stalledPending(const std::vector<Ptr> &members, qint64 now, const Ptr &except = nullptr)
  {
    Ptr silent, quiet;
    for (const Ptr &m : members) {
      if (m->kind != ConnectionKind::Pending || m == except)
        continue;
      if (!m->heard.load()) {
        if (!silent || m->since < silent->since)
          silent = m;
      } else if (now - m->lastActive.load() >= kStalledPendingMs) {
        if (!quiet || m->lastActive.load() < quiet->lastActive.load())
          quiet = m;
      }
    }
    return silent ? silent : quiet;
  }
  Ptr oldestAnywhere(ConnectionKind kind, bool byActivity, bool mayTakeLoggedIn = true) const
  {
    Ptr best;
    for (const auto &[address, a] : addresses_) {
      Ptr candidate = oldest(a.members, kind, byActivity, mayTakeLoggedIn);
      if (candidate && (!best || earlier(candidate, best, byActivity)))
        best = candidate;
    }
    return best;
  }
  void takeVictim(const Ptr &victim, std::vector<Ptr> *evict)
  {
    if (!victim)
      return;
    uncount(victim);
    evict->push_back(victim);
  }
  void uncount(const Ptr &c)
  {
    c->counted = false;
    auto it = addresses_.find(c->address);
    if (it == addresses_.end())
      return;
    --it->second.count[int(c->kind)];
    --total_[int(c->kind)];
    gauge(c->kind).add(-1);
    std::erase(it->second.members, c);
    if (it->second.members.empty())
      addresses_.erase(it);
  }

  // The process's figure of connections of `kind` (/metrics).
  static metrics::Gauge &gauge(ConnectionKind kind)
  {
    metrics::ServerMetrics &m = metrics::server();
    return kind == ConnectionKind::Pending   ? m.connectionsPending
           : kind == ConnectionKind::Session ? m.sessionsOpen
                                             : m.channelsOpen;
  }

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<QString, Address> addresses_;
  int total_[3] = {0, 0, 0};
};

} // namespace backend
