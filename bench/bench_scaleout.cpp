// Scale-out: the throughput of two tarvesa-server processes on one
// PostgreSQL database against one, under the same load in the same run.
//
//   build/bench/bench_scaleout URL [clients=30] [seconds=10] [items=20000]
//
// URL names a PostgreSQL database this benchmark may empty (for example the
// one scripts/start-postgres prints). It is filled with ITEMS parts, then
// CLIENTS threads run a dealer's mix (searches, basket, counters, history,
// orders; every operation on a connection of its own, as the program does
// it) first against one server process, then spread evenly over two. All
// clients come from 127.0.0.1: past 32 connecting at once from one address
// a server evicts the oldest (the per-address limit), so more than 32
// clients measure the limit, not the servers.

#include "benchsupport.h"

#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "admin/demodata.h"
#include "storage/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Wraps one tarvesa-server process that is started on the shared PostgreSQL database. The
// process's listening port is parsed from its output, and the destructor stops the process, so
// returning from main stops every server already started.
struct Server {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  quint16 port = 0;

  bool start(const QString &program, const QString &url)
  {
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Both processes get the same database URL, which is what makes them a pair sharing one
    // PostgreSQL.
    process->start(program, {"--config", "/dev/null", "--database", url, "--port", "0", "--http-port", "0",
                             "--plain-tcp"});
    static const QRegularExpression serving(QStringLiteral("serving methods on port (\\d+)"));
    QString output;
    QElapsedTimer timer;
    timer.start();
    // Because `|` evaluates both sides, waitForReadyRead is always called, and the loop keeps
    // reading while new output arrived or the process still runs, for up to 60 seconds.
    while (timer.elapsed() < 60000 &&
           process->waitForReadyRead(500) | (process->state() == QProcess::Running)) {
      output += QString::fromUtf8(process->readAll());
      const auto match = serving.match(output);
      if (match.hasMatch()) {
        port = quint16(match.captured(1).toUInt());
        return true;
      }
    }
    std::fprintf(stderr, "%s", qPrintable(output));
    return false;
  }
  ~Server()
  {
    process->terminate();
    // Terminate is tried first; a process still alive after 5 seconds is killed.
    if (!process->waitForFinished(5000))
      process->kill();
  }
};

// Throughput counts only successful operations over the whole run; the latencies are in
// milliseconds.
struct Result {
  double perSecond = 0;
  double p50 = 0, p99 = 0;
  int errors = 0;
};

// `clients` threads, client i on ports[i % ports.size()], for `seconds`.
Result run(const std::vector<quint16> &ports, int clients, double seconds, const QString &token,
           const TSonucBilgisi &login)
{
  // Each thread checks this flag once per round, so a round already running when it is set still
  // completes.
  std::atomic<bool> stop{false};
  std::atomic<int> errors{0};
  std::mutex mutex;
  std::vector<qint64> ns;
  std::vector<std::thread> threads;
  const QStringList searches{QStringLiteral("FREN BALATASI"), QStringLiteral("AMORTİSÖR TAKOZU"),
                             QStringLiteral("BUJİ"), QStringLiteral("YAĞ FİLTRESİ CLIO")};
  QElapsedTimer total;
  total.start();
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      std::vector<qint64> mine;
      for (int round = 0; !stop; ++round) {
        QElapsedTimer timer;
        timer.start();
        try {
          // Client c uses ports[c % ports.size()]: with two ports, even clients go to the first
          // server and odd ones to the second, 15 each for 30 clients.
          auto conn = LoopbackConnection(ports[size_t(c) % ports.size()], QStringLiteral("none"),
                                         QStringLiteral("DEMO-BAYI-3"), token);
          conn->openOrThrow();
          TServerMethods1Client m(*conn);
          auto copy = std::make_unique<TSonucBilgisi>();
          copy->Kopyala(login);
          // For example, c=2 and round=3 gives 14+39=53, which falls in 35..54 and calls
          // BalonGetir. Since 13 and 100 share no factor, each client's picks run through all 100
          // values every 100 rounds, so the 15/20/20/15/10/20 percent mix holds exactly per
          // client.
          const int pick = (c * 7 + round * 13) % 100;
          if (pick < 15)
            m.StokAraGetirTarvesa(searches[(c + round) % searches.size()], std::move(copy));
          else if (pick < 35)
            m.SepetVer2(login.CARINO());
          else if (pick < 55)
            m.BalonGetir(std::move(copy));
          else if (pick < 70)
            m.OncekiSiparisler(login.CARINO());
          else if (pick < 80)
            m.KayanYaziGetir();
          else
            m.AcilisReklamAdet();
          conn->close();
          // Only successful operations are timed; a failed one is counted in errors and is left
          // out of both the latencies and the throughput.
          mine.push_back(timer.nsecsElapsed());
        } catch (const std::exception &) {
          ++errors;
        }
      }
      // The per-thread latencies are merged under the lock once, at thread end, so no lock is
      // taken per operation.
      std::lock_guard lock(mutex);
      ns.insert(ns.end(), mine.begin(), mine.end());
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000)));
  stop = true;
  for (std::thread &t : threads)
    t.join();
  Result r;
  // Elapsed time runs from before the threads start to after they join, so it includes the tail of
  // rounds that finish after stop.
  r.perSecond = double(ns.size()) / (double(total.nsecsElapsed()) / 1e9);
  std::sort(ns.begin(), ns.end());
  if (!ns.empty()) {
    r.p50 = double(ns[ns.size() / 2]) / 1e6;
    // For example, 1000 samples give index 990; the min keeps the index inside the vector.
    r.p99 = double(ns[std::min(ns.size() - 1, size_t(double(ns.size()) * 0.99))]) / 1e6;
  }
  r.errors = errors;
  return r;
}

} // namespace

int main(int argc, char *argv[])
{
  // The offscreen platform is set only when QT_QPA_PLATFORM is unset or empty, so QGuiApplication
  // can start without a display while a caller's own choice still wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2 || !args[1].startsWith(QLatin1String("postgres"))) {
    std::fprintf(stderr, "usage: bench_scaleout postgresql://... [clients] [seconds] [items]\n");
    return 2;
  }
  const QString url = args[1];
  // At least two clients are enforced, so the two-server run puts load on both ports.
  const int clients = std::max(2, args.value(2, QStringLiteral("30")).toInt());
  const double seconds = std::max(1.0, args.value(3, QStringLiteral("10")).toDouble());
  const int items = std::max(100, args.value(4, QStringLiteral("20000")).toInt());
  const QString program = QDir(app.applicationDirPath()).filePath(QStringLiteral("../bin/tarvesa-server"));

  QString error;
  try {
    backend::Storage storage({{}, url});
    QSqlDatabase db = storage.db();
    // Dropping and recreating the public schema empties the database before the demo data is
    // filled in.
    backend::exec(db, QStringLiteral("DROP SCHEMA public CASCADE"));
    backend::exec(db, QStringLiteral("CREATE SCHEMA public"));
    backend::DemoOptions demo;
    demo.items = items;
    // The failure text written to error is thrown and then printed by the catch below.
    if (!storage.open(&error) || !backend::fillDemoDataIfEmpty(storage, demo, &error))
      throw std::runtime_error(error.toStdString());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_scaleout: %s\n", e.what());
    return 1;
  }
  // If the second server fails to start, returning from main destroys the array, which stops the
  // first.
  Server servers[2];
  for (Server &server : servers)
    if (!server.start(program, url)) {
      std::fprintf(stderr, "bench_scaleout: %s does not start\n", qPrintable(program));
      return 1;
    }
  QString token;
  TSonucBilgisi login;
  {
    // Login happens on the first server only, and that token is then used against both processes.
    auto c = LoopbackConnection(servers[0].port, QStringLiteral("none"), QStringLiteral("DEMO-BAYI-3"));
    c->openOrThrow();
    TServerMethods1Client m(*c);
    if (!m.GirisKontrol(QStringLiteral("DEMO-BAYI-3"), QStringLiteral("BAYI"), QStringLiteral("BAYI3"),
                        token) ||
        token.isEmpty()) {
      std::fprintf(stderr, "bench_scaleout: the demo login is refused\n");
      return 1;
    }
    c->setParam(QStringLiteral("SessionToken"), token);
    login.Kopyala(*m.BuyukGetir(QStringLiteral("DEMO-BAYI-3")));
  }
  std::printf("%d clients, %.0f s each, %d parts, one PostgreSQL, %u cores shared by all\n", clients, seconds,
              items, std::thread::hardware_concurrency());
  // The one-second warm-up result is discarded.
  run({servers[0].port}, clients, 1, token, login); // warm-up
  const Result one = run({servers[0].port}, clients, seconds, token, login);
  const Result two = run({servers[0].port, servers[1].port}, clients, seconds, token, login);
  auto line = [](const char *name, const Result &r) {
    std::printf("  %-28s %8.0f ops/s   p50 %7.2f ms   p99 %7.2f ms   errors %d\n", name, r.perSecond, r.p50,
                r.p99, r.errors);
  };
  line("one server process", one);
  line("two server processes", two);
  // A value above 1 means the pair completed more operations per second than one process under the
  // same load.
  std::printf("  pair / one                   %8.2f\n", two.perSecond / one.perSecond);
  return 0;
}
