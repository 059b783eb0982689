/*
 * Sinks sit in an id-keyed map under one mutex. addSink hands out rising ids, and notifyAll calls
 * each sink with the mutex held, so a sink must not add or remove sinks.
 */
#include "net/notifier.h"

namespace backend {

int Notifier::addSink(Sink sink)
{
  std::lock_guard lock(mutex_);
  sinks_.emplace(nextSink_, std::move(sink));
  return nextSink_++;
}

void Notifier::removeSink(int id)
{
  std::lock_guard lock(mutex_);
  sinks_.erase(id);
}

void Notifier::notifyAll(const QCborValue &payload)
{
  std::lock_guard lock(mutex_);
  for (const auto &[id, sink] : sinks_)
    sink(payload);
}

} // namespace backend
