#include "net/epolldispatcher.h"

#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

using backend::EpollDispatcher;

// A thread running its event loop on an EpollDispatcher, with an object
// living there to run code on it.
class LoopThread {
public:
  LoopThread()
  {
    dispatcher_ = new EpollDispatcher;
    thread_.setEventDispatcher(dispatcher_);
    context_.moveToThread(&thread_);
    thread_.start();
  }
  ~LoopThread()
  {
    stop();
    ::close(pair_[0]);
    ::close(pair_[1]);
  }
  void stop()
  {
    thread_.quit();
    QVERIFY(thread_.wait(5000));
  }
  // Runs `code` on the thread and waits for it.
  template <class Code> void run(Code code)
  {
    QMetaObject::invokeMethod(&context_, code, Qt::BlockingQueuedConnection);
  }
  // Runs `code` on the thread later, from here.
  template <class Code> void post(Code code)
  {
    QMetaObject::invokeMethod(&context_, code, Qt::QueuedConnection);
  }
  EpollDispatcher &dispatcher() { return *dispatcher_; }
  QObject &context() { return context_; }
  // A connected pair of stream sockets.
  int *pair()
  {
    if (pair_[0] < 0)
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair_);
    return pair_;
  }

private:
  QThread thread_;
  EpollDispatcher *dispatcher_;
  QObject context_;
  int pair_[2] = {-1, -1};
};

class TestEpollDispatcher : public QObject {
  Q_OBJECT

private slots:
  void postedCallsWakeTheSleepingThread()
  {
    LoopThread loop;
    QSemaphore done;
    // No timers: the thread sleeps until something is posted to it.
    for (int i = 0; i < 100; ++i) {
      loop.post([&] { done.release(); });
      QVERIFY(done.tryAcquire(1, 5000));
    }
  }

  void timersFireAndStop()
  {
    LoopThread loop;
    QSemaphore single, repeated;
    std::unique_ptr<QTimer> repeating;
    loop.run([&] {
      QTimer::singleShot(20, &loop.context(), [&] { single.release(); });
      repeating = std::make_unique<QTimer>();
      QObject::connect(repeating.get(), &QTimer::timeout, [&] { repeated.release(); });
      repeating->start(5);
    });
    QVERIFY(single.tryAcquire(1, 5000));
    QVERIFY(repeated.tryAcquire(3, 5000));
    loop.run([&] {
      QVERIFY(repeating->remainingTime() >= 0 && repeating->remainingTime() <= 5);
      repeating.reset();
    });
    repeated.acquire(repeated.available());
    QThread::msleep(50);
    QCOMPARE(repeated.available(), 0);
    QCOMPARE(single.available(), 0); // a single shot fires once
  }

  void socketNotifiersAreActivated()
  {
    LoopThread loop;
    int *pair = loop.pair();
    QSemaphore readable;
    std::unique_ptr<QSocketNotifier> notifier;
    loop.run([&] {
      notifier = std::make_unique<QSocketNotifier>(pair[0], QSocketNotifier::Read);
      QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
        char c;
        while (::read(pair[0], &c, 1) == 1)
          readable.release();
      });
    });
    QCOMPARE(::write(pair[1], "ab", 2), 2);
    QVERIFY(readable.tryAcquire(2, 5000));
    // Disabled, it hears nothing; enabled again, it hears what waited.
    loop.run([&] { notifier->setEnabled(false); });
    QCOMPARE(::write(pair[1], "c", 1), 1);
    QVERIFY(!readable.tryAcquire(1, 100));
    loop.run([&] { notifier->setEnabled(true); });
    QVERIFY(readable.tryAcquire(1, 5000));
    loop.run([&] { notifier.reset(); });
  }

  // The owner's descriptors come to its handler with their own data.
  void theOwnersEventsGoToItsHandler()
  {
    LoopThread loop;
    int *pair = loop.pair();
    std::atomic<quint64> seen{0};
    QSemaphore called;
    loop.run([&] {
      loop.dispatcher().setHandler([&](const epoll_event *events, int count) {
        for (int i = 0; i < count; ++i) {
          seen = events[i].data.u64;
          char c;
          while (::read(pair[0], &c, 1) == 1) {
          }
        }
        called.release();
      });
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u64 = 42;
      QCOMPARE(::epoll_ctl(loop.dispatcher().epollDescriptor(), EPOLL_CTL_ADD, pair[0], &e), 0);
    });
    QCOMPARE(::write(pair[1], "x", 1), 1);
    QVERIFY(called.tryAcquire(1, 5000));
    QCOMPARE(seen.load(), quint64(42));
    loop.run([&] { loop.dispatcher().setHandler({}); });
  }
};

QTEST_GUILESS_MAIN(TestEpollDispatcher)
#include "tst_epolldispatcher.moc"
