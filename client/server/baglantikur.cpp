#include "server/baglantikur.h"

#include "server/logging.h"
#include "server/serverconnection.h"

#include <QDeadlineTimer>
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
  // The attempts share one time budget: a server that accepts but never
  // answers holds an attempt only for what is left of it, so it fails about
  // as soon as a refused port does.
  const QDeadlineTimer budget(kBaglantiSuresiMs);
  const int ownTimeout = connection.openTimeoutMs();
  int attempts = 0;
  while (attempts < kBaglantiDenemeSayisi) {
    ++attempts;
    connection.setOpenTimeoutMs(int(qMax<qint64>(1, qMin<qint64>(budget.remainingTime(), ownTimeout))));
    const bool opened = connection.open();
    connection.setOpenTimeoutMs(ownTimeout);
    if (opened)
      return true;
    connection.close();
    if (connection.certificateRefused()) {
      // Another attempt would meet the same certificate.
      qCWarning(lcServer) << "the server's certificate was refused";
      if (report == 1)
        reportFailure(BaglantiHatasi::Sertifika);
      return false;
    }
    if (budget.hasExpired())
      break;
    pauseFor(kBaglantiBeklemeMs);
  }
  qCWarning(lcServer) << "no connection after" << attempts << "attempts";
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
