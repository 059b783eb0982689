#include "server/baglantikur.h"

#include "server/logging.h"
#include "server/serverconnection.h"

#include <QMutex>
#include <QThread>

namespace {
QMutex pauseMutex;
std::function<void(int)> pauseHook;
// A function-local static: the user interface installs its reporter while
// static objects are still being made, before a namespace-scope one would be.
std::function<void()> &failureReporter()
{
  static std::function<void()> reporter;
  return reporter;
}

void pauseFor(int ms)
{
  std::function<void(int)> hook;
  {
    QMutexLocker lock(&pauseMutex);
    hook = pauseHook;
  }
  if (hook)
    hook(ms);
  else
    QThread::msleep(ulong(ms));
}
} // namespace

bool BaglantiKur(ServerConnection &connection, int report)
{
  connection.close();
  for (int attempt = 0; attempt < kBaglantiDenemeSayisi; ++attempt) {
    if (connection.open())
      return true;
    connection.close();
    pauseFor(kBaglantiBeklemeMs);
  }
  qCWarning(lcServer) << "no connection after" << kBaglantiDenemeSayisi << "attempts";
  if (report == 1) {
    std::function<void()> reporter;
    {
      QMutexLocker lock(&pauseMutex);
      reporter = failureReporter();
    }
    if (reporter)
      reporter();
  }
  return false;
}

void SetBaglantiKurPause(std::function<void(int)> pause)
{
  QMutexLocker lock(&pauseMutex);
  pauseHook = std::move(pause);
}

void SetBaglantiHatasiBildirici(std::function<void()> report)
{
  QMutexLocker lock(&pauseMutex);
  failureReporter() = std::move(report);
}
