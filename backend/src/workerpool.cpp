#include "workerpool.h"

#include <QSet>

namespace backend {

CallLane laneOf(const QString &methodName)
{
  static const QSet<QString> inlineCalls{QStringLiteral("EchoString"), QStringLiteral("ReverseString")};
  // Calls whose cost grows with the catalogue or the history: a burst of
  // them must never hold every worker.
  static const QSet<QString> slowCalls{
      QStringLiteral("StokAraGetirTarvesa"),
      QStringLiteral("CariAra"),
      QStringLiteral("CariEkstreVer"),
      QStringLiteral("KampanyaliVer2"),
      QStringLiteral("YenilerVer2"),
      QStringLiteral("TumSiparislerVer"),
      QStringLiteral("RaporAlinanSiparisler"),
      QStringLiteral("RaporEnCokSatilanStoklar"),
      QStringLiteral("RaporGetir"),
      QStringLiteral("SAnalPosPdfVer"),
      QStringLiteral("ResimVer5"),
      QStringLiteral("BannerResimVer"),
      QStringLiteral("BannerResimVer2"),
      QStringLiteral("BannerResimVer3"),
      QStringLiteral("MailGonserCari"),
      QStringLiteral("MailGonserCariNormal"),
  };
  if (inlineCalls.contains(methodName))
    return CallLane::Inline;
  return slowCalls.contains(methodName) ? CallLane::Slow : CallLane::Quick;
}

WorkerPool::WorkerPool(int threads, int maxSlow) : maxSlow_(qBound(1, maxSlow, qMax(1, threads - 1)))
{
  threads_.reserve(size_t(qMax(1, threads)));
  for (int i = 0; i < qMax(1, threads); ++i)
    threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
  stop();
}

void WorkerPool::submit(CallLane lane, std::function<void()> job)
{
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    (lane == CallLane::Slow ? slow_ : quick_).push_back(std::move(job));
  }
  // Every waiting worker may be the one allowed to take this job (a slow job
  // only when fewer than maxSlow run), so a single notify could wake a worker
  // that must leave it queued; waking one more keeps the rule simple.
  wake_.notify_one();
  if (lane == CallLane::Slow)
    wake_.notify_one();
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
  wake_.notify_all();
  for (std::thread &t : threads_)
    if (t.joinable())
      t.join();
  threads_.clear();
}

void WorkerPool::run()
{
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(
        lock, [this] { return stopping_ || !quick_.empty() || (!slow_.empty() && runningSlow_ < maxSlow_); });
    if (stopping_)
      return;
    std::function<void()> job;
    bool slow = false;
    if (!quick_.empty()) {
      job = std::move(quick_.front());
      quick_.pop_front();
    } else if (!slow_.empty() && runningSlow_ < maxSlow_) {
      job = std::move(slow_.front());
      slow_.pop_front();
      slow = true;
      ++runningSlow_;
    }
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    if (slow) {
      --runningSlow_;
      if (!slow_.empty())
        wake_.notify_one();
    }
  }
}

} // namespace backend
