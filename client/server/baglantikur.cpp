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
std::function<void(BaglantiHatasi)> &failureReporter()
{
  static std::function<void(BaglantiHatasi)> reporter;
  return reporter;
}

void reportFailure(BaglantiHatasi kind)
{
  std::function<void(BaglantiHatasi)> reporter;
  {
    QMutexLocker lock(&pauseMutex);
    reporter = failureReporter();
  }
  if (reporter)
    reporter(kind);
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
    if (connection.certificateRefused()) {
      // Another attempt would meet the same certificate.
      qCWarning(lcServer) << "the server's certificate was refused";
      if (report == 1)
        reportFailure(BaglantiHatasi::Sertifika);
      return false;
    }
    pauseFor(kBaglantiBeklemeMs);
  }
  qCWarning(lcServer) << "no connection after" << kBaglantiDenemeSayisi << "attempts";
  if (report == 1)
    reportFailure(BaglantiHatasi::Kurulamadi);
  return false;
}

void SetBaglantiKurPause(std::function<void(int)> pause)
{
  QMutexLocker lock(&pauseMutex);
  pauseHook = std::move(pause);
}

void SetBaglantiHatasiBildirici(std::function<void(BaglantiHatasi)> report)
{
  QMutexLocker lock(&pauseMutex);
  failureReporter() = std::move(report);
}
