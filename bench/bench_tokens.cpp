// Cost of the session token: the check itself (a lookup of the token's hash
// bound to its account and computer), and what it adds to a call on an open
// session and to a whole operation (connect, hello, call, close), beside the
// same operations on a method that needs no login, in the same run.
//
//   build/bench/bench_tokens [iterations]

#include "server/baglantikur.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "../tests/support/demobackend.h"
#include "../tests/support/demologin.h"

#include "security/sessiontokens.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Throughput over the whole timed loop, and the median and 99th-percentile time of one operation
// in microseconds.
struct Figures {
  double perSecond;
  double p50us;
  double p99us;
};

// Runs `operation` iterations/20 times untimed, then times each run alone and the loop as a whole.
// The percentiles are read by index from the sorted samples, so 5000 samples give ns[2500] and
// ns[4950]. perSecond also counts the per-run timer overhead.
Figures measure(int iterations, const std::function<void()> &operation)
{
  std::vector<qint64> ns;
  ns.reserve(size_t(iterations));
  for (int i = 0; i < iterations / 20; ++i) // warm-up
    operation();
  QElapsedTimer total;
  total.start();
  for (int i = 0; i < iterations; ++i) {
    QElapsedTimer t;
    t.start();
    operation();
    ns.push_back(t.nsecsElapsed());
  }
  const double seconds = double(total.nsecsElapsed()) / 1e9;
  std::sort(ns.begin(), ns.end());
  return {iterations / seconds, double(ns[ns.size() / 2]) / 1000.0,
          double(ns[ns.size() * 99 / 100]) / 1000.0};
}

void print(const char *name, const Figures &f)
{
  std::printf("  %-52s %10.0f /s   p50 %8.1f us   p99 %8.1f us\n", name, f.perSecond, f.p50us, f.p99us);
}

} // namespace

int main(int argc, char *argv[])
{
  // The demo data draws pictures, without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // A count below 100, or text that atoi reads as 0, is raised to 100, so the percentile indices
  // always fall inside the samples.
  const int iterations = argc > 1 ? std::max(100, atoi(argv[1])) : 5000;
  // Whole operations open a connection each, so they run a fifth as often, and never fewer than
  // 100 times: 5000 calls give 1000 operations.
  const int connectIterations = std::max(100, iterations / 5);

  DemoBackend demo;
  QString error;
  if (!demo.start(100, 4, &error)) {
    std::fprintf(stderr, "server: %s\n", qPrintable(error));
    return 1;
  }
  ServerConnection bagc;
  bagc.setParam(QStringLiteral("Port"), QString::number(demo.port()));
  if (!DemoGiris(bagc, QStringLiteral("DEMO-BAYI-3"))) {
    std::fprintf(stderr, "the demo login failed\n");
    return 1;
  }
  // The token the demo login stored on the connection. It is checked directly below for the same
  // computer, with 3600 passed as the last argument.
  const QString token = bagc.param(QStringLiteral("SessionToken"));
  std::printf("Session token costs on loopback (%d calls, %d operations), SQLite\n", iterations,
              connectIterations);

  const Figures check = measure(iterations, [&] {
    // Aborting on a refused token keeps a failing check from being timed as a fast one.
    if (!backend::checkSessionToken(*demo.storage, token, QStringLiteral("DEMO-BAYI-3"), 3600))
      std::abort();
  });

  // One session is opened here and kept for both open-session runs. It is closed before the
  // per-operation runs reuse the same connection object.
  BaglantiKur(bagc, 0);
  TServerMethods1Client session(bagc);
  const QString text(32, QLatin1Char('x'));
  const Figures openEcho = measure(iterations, [&] { session.EchoString(text); });
  const Figures openGuarded = measure(iterations, [&] { session.KayanYaziGetir(); });
  bagc.close();

  // Each run connects the same `bagc` again, with its stored token parameters, so connect and
  // hello are paid on every operation.
  auto operation = [&](bool guarded) {
    return measure(connectIterations, [&] {
      if (!BaglantiKur(bagc, 0))
        std::abort();
      TServerMethods1Client client(bagc);
      if (guarded)
        client.KayanYaziGetir();
      else
        client.EchoString(text);
      bagc.close();
    });
  };
  const Figures echoOperation = operation(false);
  const Figures guardedOperation = operation(true);

  print("token check (hash lookup, account and computer)", check);
  print("EchoString on an open session (no login needed)", openEcho);
  print("KayanYaziGetir on an open session (token checked once)", openGuarded);
  print("connect, hello with token, EchoString, close", echoOperation);
  print("connect, hello with token, KayanYaziGetir, close", guardedOperation);
  // Both ratios divide medians by the median of the EchoString operation. A 5 us check beside a
  // 250 us operation prints 0.02.
  std::printf("  token check / operation without check: %.2f; guarded operation / open one: %.2fx\n",
              check.p50us / echoOperation.p50us, guardedOperation.p50us / echoOperation.p50us);
  demo.stop();
  return 0;
}
