#include "server/baglantikur.h"

#include "server/logging.h"
#include "server/serverconnection.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>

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
  // Operations that run side by side fail together when the server cannot
  // be reached: the user is told once, not once for each of them.
  static std::atomic<bool> reporting{false};
  if (!reporter || reporting.exchange(true))
    return;
  reporter(kind);
  reporting = false;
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

// One BaglantiKur: its attempts share one time budget, so that a server that
// accepts but never answers holds an attempt only for what is left of it and
// fails about as soon as a refused port does.
struct Attempts {
  QDeadlineTimer budget{kBaglantiSuresiMs};
  int made = 0;
  int report = 0;
};

// Makes the attempts left; `afterFailure` when the last one has just failed.
// With `withFirstCall` an attempt ends when the hello is written; a hello
// that then fails goes on here, inside the first call.
bool attemptOpen(ServerConnection &connection, const std::shared_ptr<Attempts> &attempts, bool withFirstCall,
                 bool afterFailure)
{
  const int ownTimeout = connection.openTimeoutMs();
  for (;;) {
    if (afterFailure) {
      connection.close();
      if (connection.certificateRefused()) {
        // Another attempt would meet the same certificate.
        qCWarning(lcServer) << "the server's certificate was refused";
        if (attempts->report == 1)
          reportFailure(BaglantiHatasi::Sertifika);
        return false;
      }
      if (attempts->budget.hasExpired())
        break;
      pauseFor(kBaglantiBeklemeMs);
      if (attempts->made >= kBaglantiDenemeSayisi)
        break;
    }
    afterFailure = true;
    ++attempts->made;
    connection.setOpenTimeoutMs(
        int(qMax<qint64>(1, qMin<qint64>(attempts->budget.remainingTime(), ownTimeout))));
    const bool opened =
        withFirstCall ? connection.openWithFirstCall(nullptr,
                                                     [&connection, attempts](const QString &) {
                                                       return attemptOpen(connection, attempts, false, true);
                                                     })
                      : connection.open();
    connection.setOpenTimeoutMs(ownTimeout);
    if (opened)
      return true;
  }
  qCWarning(lcServer) << "no connection after" << attempts->made << "attempts";
  if (attempts->report == 1)
    reportFailure(BaglantiHatasi::Kurulamadi);
  return false;
}

bool openWithAttempts(ServerConnection &connection, int report, bool withFirstCall)
{
  connection.close();
  auto attempts = std::make_shared<Attempts>();
  attempts->report = report;
  return attemptOpen(connection, attempts, withFirstCall, false);
}
} // namespace

bool BaglantiKur(ServerConnection &connection, int report)
{
  return openWithAttempts(connection, report, false);
}

bool BaglantiKurIlkCagriyla(ServerConnection &connection, int report)
{
  return openWithAttempts(connection, report, true);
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
