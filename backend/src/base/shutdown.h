#pragma once
// Whether the process has been asked to stop (SIGTERM, SIGINT). Long work
// looks at it between its steps, each of which commits what it did, and
// leaves the rest for the next start. Set from a signal handler: a lock-free
// atomic only.

#include <atomic>

namespace backend {

inline std::atomic<bool> stopRequestedFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

inline bool stopRequested()
{
  return stopRequestedFlag.load(std::memory_order_relaxed);
}
inline void requestStop()
{
  stopRequestedFlag.store(true, std::memory_order_relaxed);
}

} // namespace backend
