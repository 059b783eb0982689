// Guessing limits under attempts that run side by side: an attempt counts
// before its slow password check, so parallel guesses get no more checks
// than sequential ones.

#include "security/loginthrottle.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class TstLoginThrottle : public QObject {
  Q_OBJECT

private slots:
  void parallelAttemptsGetNoMoreChecksThanTheRuleAllows()
  {
    backend::ThrottleOptions options; // 3 free failures, then a wait
    backend::LoginThrottle throttle(options);
    std::atomic<int> checked{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
      threads.emplace_back([&] {
        if (throttle.attempt(QStringLiteral("PC-1")) == 0)
          ++checked; // the slow password check would run here, and fail
      });
    for (std::thread &t : threads)
      t.join();
    QCOMPARE(checked.load(), options.freeFailures + 1);
    QVERIFY(throttle.waitMs(QStringLiteral("PC-1")) > 0);
  }

  void aRightPasswordTakesItsAttemptBack()
  {
    backend::LoginThrottle throttle;
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(throttle.attempt(QStringLiteral("10.0.0.1")), 0);
      throttle.forgive(QStringLiteral("10.0.0.1"));
    }
    // Three right logins leave no failure behind: three wrong ones are free.
    for (int i = 0; i < 3; ++i)
      QCOMPARE(throttle.attempt(QStringLiteral("10.0.0.1")), 0);
    QCOMPARE(throttle.waitMs(QStringLiteral("10.0.0.1")), 0);
  }

  void aLockedKeyIsRefusedWithoutCounting()
  {
    backend::ThrottleOptions options;
    options.freeFailures = 1;
    options.lockAfter = 2;
    backend::LoginThrottle throttle(options);
    QCOMPARE(throttle.attempt(QStringLiteral("k")), 0);
    QCOMPARE(throttle.attempt(QStringLiteral("k")), 0);
    QVERIFY(throttle.locked(QStringLiteral("k")));
    QVERIFY(throttle.attempt(QStringLiteral("k")) > 0);
  }
};

QTEST_GUILESS_MAIN(TstLoginThrottle)
#include "tst_loginthrottle.moc"
