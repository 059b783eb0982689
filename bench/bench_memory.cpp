// The server's memory over many calls: a tarvesa-server process on a new
// demo database, CLIENTS threads calling it (mostly on open sessions, every
// 50th call on a connection of its own, as the program's calls are), and
// the server's resident memory printed every tenth of the calls.
//
//   build/bench/bench_memory [calls=1000000] [clients=8] [items=20000]

#include "benchsupport.h"

#include "server/serverconnection.h"
#include "server/servermethods.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Fewer than 1000 calls is raised to 1000, so each of the ten report steps below covers at least
  // 100 calls.
  const qint64 calls = std::max<qint64>(1000, args.value(1, QStringLiteral("1000000")).toLongLong());
  const int clients = std::max(1, args.value(2, QStringLiteral("8")).toInt());
  const QString items = args.value(3, QStringLiteral("20000"));
  const QString program = QDir(app.applicationDirPath()).filePath(QStringLiteral("../bin/tarvesa-server"));

  // The demo database lives in this temporary directory, which QTemporaryDir removes when main
  // returns.
  QTemporaryDir dir;
  QProcess server;
  server.setProcessChannelMode(QProcess::MergedChannels);
  // With port 0 the server picks its own port, so the real one is read back from the server's
  // merged output below.
  server.start(program, {"--config", "/dev/null", "--data-dir", dir.path(), "--items", items, "--port", "0",
                         "--http-port", "0", "--plain-tcp"});
  static const QRegularExpression serving(QStringLiteral("serving methods on port (\\d+)"));
  QString output;
  quint16 port = 0;
  QElapsedTimer wait;
  wait.start();
  // Output is collected for up to 120 seconds until the "serving methods on port N" line appears;
  // the loop also ends as soon as the process exits, which leaves port at 0 and reports the
  // collected output.
  while (port == 0 && wait.elapsed() < 120000 && server.state() != QProcess::NotRunning) {
    server.waitForReadyRead(500);
    output += QString::fromUtf8(server.readAll());
    const auto match = serving.match(output);
    if (match.hasMatch())
      port = quint16(match.captured(1).toUInt());
  }
  if (port == 0) {
    std::fprintf(stderr, "bench_memory: the server does not start: %s\n", qPrintable(output));
    return 1;
  }
  // The process id is what ResidentKiB reads the resident memory from at each step.
  const qint64 pid = server.processId();
  QString token;
  TSonucBilgisi login;
  {
    auto c = LoopbackConnection(port, QStringLiteral("none"), QStringLiteral("DEMO-BAYI-3"));
    c->openOrThrow();
    TServerMethods1Client m(*c);
    if (!m.GirisKontrol(QStringLiteral("DEMO-BAYI-3"), QStringLiteral("BAYI"), QStringLiteral("BAYI3"),
                        token)) {
      std::fprintf(stderr, "bench_memory: the demo login is refused\n");
      return 1;
    }
    c->setParam(QStringLiteral("SessionToken"), token);
    // The login record is fetched once; each call then gets its own copy, because the methods take
    // it by unique_ptr and consume it.
    login.Kopyala(*m.BuyukGetir(QStringLiteral("DEMO-BAYI-3")));
  }

  std::printf("%lld calls, %d clients, %s parts; the server's resident memory:\n", qlonglong(calls), clients,
              qPrintable(items));
  std::printf("%12s %10s %10s %9s\n", "calls", "RSS MB", "vs first", "calls/s");
  std::atomic<qint64> done{0};
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      std::unique_ptr<ServerConnection> session;
      const QString text(32, QLatin1Char('x'));
      // The atomic post-increment hands every call index to exactly one thread; each thread stops
      // once the index it draws reaches calls.
      for (qint64 n = done++; n < calls; n = done++) {
        try {
          // Every 50th index (0, 50, 100, ...) opens a fresh connection and drops it after the
          // call. Since n % 50 == 0 implies n % 10 == 0, these calls are always the stock search.
          const bool ownConnection = n % 50 == 0;
          if (!session || ownConnection) {
            session = LoopbackConnection(port, QStringLiteral("none"), QStringLiteral("DEMO-BAYI-3"), token);
            session->openOrThrow();
          }
          TServerMethods1Client m(*session);
          auto copy = std::make_unique<TSonucBilgisi>();
          copy->Kopyala(login);
          // The mix of every ten indexes is 1 search, 2 BalonGetir, 1 basket, 1 order history, 1
          // KayanYaziGetir and 4 echoes.
          switch (n % 10) {
          case 0:
            m.StokAraGetirTarvesa(QStringLiteral("FREN BALATASI SOL"), std::move(copy));
            break;
          case 1:
          case 2:
            m.BalonGetir(std::move(copy));
            break;
          case 3:
            m.SepetVer2(login.CARINO());
            break;
          case 4:
            m.OncekiSiparisler(login.CARINO());
            break;
          case 5:
            m.KayanYaziGetir();
            break;
          default:
            m.EchoString(text);
          }
          if (ownConnection)
            session.reset();
        } catch (const std::exception &) {
          ++errors;
          session.reset();
        }
      }
      (void)c;
    });
  QElapsedTimer timer;
  timer.start();
  qint64 first = -1, lastCalls = 0;
  qint64 lastMs = 0;
  for (int step = 1; step <= 10; ++step) {
    // For example, calls=1000000 at step 3 gives a mark of 300000.
    const qint64 mark = calls * step / 10;
    // The counter holds indexes handed out, so a mark is met once that many calls have started,
    // not finished; the wait also stops if the server dies.
    while (done.load() < mark && server.state() == QProcess::Running)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const qint64 kb = ResidentKiB(pid);
    // The first reading is the baseline for the "vs first" ratio.
    if (first < 0)
      first = kb;
    const qint64 ms = timer.elapsed();
    std::printf("%12lld %10.1f %10.2f %9.0f\n", qlonglong(mark), double(kb) / 1024,
                double(kb) / double(first),
                double(mark - lastCalls) * 1000.0 / double(std::max<qint64>(1, ms - lastMs)));
    std::fflush(stdout);
    lastCalls = mark;
    lastMs = ms;
  }
  // The threads are joined only after the last report, so the remaining tail of calls finishes
  // before the errors are printed.
  for (std::thread &t : threads)
    t.join();
  std::printf("errors %d\n", errors.load());
  server.terminate();
  server.waitForFinished(5000);
  return 0;
}
