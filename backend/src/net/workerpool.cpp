#include "net/workerpool.h"

#include <QtGlobal>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace backend {

WorkerPool::WorkerPool(int threads, int maxSlow) : maxSlow_(qBound(1, maxSlow, qMax(1, threads - 1)))
{
  const int count = qMax(2, threads);
  threads_.reserve(size_t(count));
  for (int i = 0; i < count; ++i)
    threads_.emplace_back([this, slow = i < maxSlow_] { run(slow); });
}

WorkerPool::~WorkerPool()
{
  stop();
}

void WorkerPool::submit(CallLane lane, std::function<void()> job)
{
  std::lock_guard lock(mutex_);
  if (stopping_)
    return;
  // Wake one thread that may take the job, never all: every wake-up costs a
  // switch, and on a few cores the quick call waits for them.
  if (lane == CallLane::Slow) {
    slow_.push_back(std::move(job));
    if (idleSlow_ > 0)
      slowWake_.notify_one();
  } else {
    quick_.push_back(std::move(job));
    if (idleQuick_ > 0)
      quickWake_.notify_one();
    else if (idleSlow_ > 0)
      slowWake_.notify_one();
  }
}

void WorkerPool::stop()
{
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty())
      return;
    stopping_ = true;
    // Calls not yet started are dropped: their connections end with the server.
    quick_.clear();
    slow_.clear();
  }
  quickWake_.notify_all();
  slowWake_.notify_all();
  for (std::thread &t : threads_)
    if (t.joinable())
      t.join();
  threads_.clear();
}

void WorkerPool::run(bool slowThread)
{
  if (slowThread) {
    // Searches and reports yield the processor to quick calls.
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
  }
  std::condition_variable &wake = slowThread ? slowWake_ : quickWake_;
  int &idle = slowThread ? idleSlow_ : idleQuick_;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle;
    wake.wait(lock, [&] { return stopping_ || !quick_.empty() || (slowThread && !slow_.empty()); });
    --idle;
    if (stopping_)
      return;
    std::deque<std::function<void()>> &queue = slowThread && !slow_.empty() ? slow_ : quick_;
    std::function<void()> job = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

} // namespace backend
