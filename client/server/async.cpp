/*
 * Runs background work and reports errors that nothing caught. Async wraps the work in a TAwait;
 * Await runs it on the global thread pool, turns any escaping exception into an exception_ptr, and
 * chains a continuation on the context's thread that queues `then` followed by the error report.
 * ReportUncaughtError copies the handler under a mutex and, off the user-interface thread,
 * re-posts itself there.
 */
#include "server/async.h"

#include "server/logging.h"

#include "server/remoteerror.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// Guards topLevelHandler, which may be set and read from any thread.
QMutex handlerMutex;
std::function<void(const QString &)> topLevelHandler;

// Rethrows to pick the text: a RemoteError's message, a std::exception's what() as UTF-8,
// otherwise a fixed text.
QString describe(std::exception_ptr error)
{
  try {
    std::rethrow_exception(error);
  } catch (const RemoteError &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Bilinmeyen hata");
  }
}

class TAwait final : public IAwait {
public:
  explicit TAwait(std::function<void()> async) : FAsync(std::move(async)) {}

  void Await(std::function<void()> then) override { Await(QCoreApplication::instance(), std::move(then)); }

  void Await(QObject *context, std::function<void()> then) override
  {
    QFuture<std::exception_ptr> done =
        QtConcurrent::run(QThreadPool::globalInstance(), [work = std::move(FAsync)]() -> std::exception_ptr {
          try {
            work();
          } catch (...) {
            // The exception becomes a value, so the future completes normally and its continuation
            // still runs.
            return std::current_exception();
          }
          return {};
        });
    // The continuation runs in the context's thread, or not at all when the
    // context is gone; it is queued once more so that it never runs inside
    // Await, even when the work has already ended.
    done.then(context, [context, then = std::move(then)](std::exception_ptr error) {
      QMetaObject::invokeMethod(
          context,
          [then, error] {
            // `then` runs first and the work's error is reported after it; an exception from
            // `then` itself also reaches the handler through RunGuarded.
            RunGuarded(then);
            if (error)
              ReportUncaughtError(describe(error));
          },
          Qt::QueuedConnection);
    });
  }

private:
  std::function<void()> FAsync;
};

bool onUiThread()
{
  QCoreApplication *app = QCoreApplication::instance();
  // With no application object, every thread counts as the user-interface thread.
  return !app || QThread::currentThread() == app->thread();
}

} // namespace

std::shared_ptr<IAwait> Async(std::function<void()> work)
{
  return std::make_shared<TAwait>(std::move(work));
}

void SetTopLevelErrorHandler(std::function<void(const QString &)> handler)
{
  QMutexLocker lock(&handlerMutex);
  topLevelHandler = std::move(handler);
}

void ReportUncaughtError(const QString &text)
{
  // The handler is copied under the lock and called outside it, so the handler may call
  // SetTopLevelErrorHandler without deadlocking.
  std::function<void(const QString &)> handler;
  {
    QMutexLocker lock(&handlerMutex);
    handler = topLevelHandler;
  }
  if (!onUiThread()) {
    // The copy taken above is dropped; the re-posted call reads the handler again on the
    // user-interface thread.
    PostToUiThread([text] { ReportUncaughtError(text); });
    return;
  }
  if (handler)
    handler(text);
  else
    qCWarning(lcServer, "%s", qPrintable(text));
}

void RunGuarded(const std::function<void()> &action)
{
  try {
    action();
  } catch (...) {
    ReportUncaughtError(describe(std::current_exception()));
  }
}

void RunOnUiThreadAndWait(const std::function<void()> &change)
{
  if (onUiThread()) {
    change();
    return;
  }
  // The caller is blocked until `change` has run on the user-interface thread; the onUiThread test
  // above keeps a call from blocking on its own thread.
  QMetaObject::invokeMethod(QCoreApplication::instance(), change, Qt::BlockingQueuedConnection);
}

void PostToUiThread(std::function<void()> change)
{
  // Nothing runs until the user-interface event loop takes the queued call.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(change), Qt::QueuedConnection);
}
