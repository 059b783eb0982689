#pragma once
// The threads that run method calls. Each keeps its database connection for
// its whole life. Calls wait in one queue per lane. `maxSlow` of the threads
// run slow calls (searches, reports, documents), at a lower scheduling
// priority, and quick calls when no slow one waits; the others run only
// quick calls, so a burst of searches never holds every worker nor the
// processor.

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace backend {

enum class CallLane {
  Inline, // needs no storage: runs on the connection's I/O thread
  Quick,  // basket, counters, history, login, ...
  Slow,   // searches, reports, documents, pictures
};

class WorkerPool {
public:
  WorkerPool(int threads, int maxSlow);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Queues a job; an Inline lane is treated as Quick. Jobs queued after
  // stop() are dropped.
  void submit(CallLane lane, std::function<void()> job);
  // Drops what is still queued, waits for the running jobs, ends the threads.
  void stop();

  int threads() const { return int(threads_.size()); }
  int maxSlow() const { return maxSlow_; }

private:
  void run(bool slowThread);

  const int maxSlow_;
  std::mutex mutex_;
  std::condition_variable quickWake_; // threads that run only quick calls
  std::condition_variable slowWake_;  // threads that run slow calls too
  int idleQuick_ = 0;
  int idleSlow_ = 0;
  std::deque<std::function<void()>> quick_;
  std::deque<std::function<void()>> slow_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace backend
