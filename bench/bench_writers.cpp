// Short write transactions from many threads on one SQLite database, the
// way basket and order calls write: each thread on its own connection,
// ROWS rows per transaction. Prints the latency of a transaction (begin to
// commit) with the writers taking turns in the process (inTransaction), and
// with SQLite's busy handler alone (BEGIN IMMEDIATE on the connection), the
// two kinds of run taking turns.
//
//   build/bench/bench_writers [threads=8] [transactions=300] [rows=20]

#include "storage/storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Figures {
  double p50 = 0, p99 = 0, max = 0, perSecond = 0;
  int failures = 0;
};

// `write` runs one transaction on the thread's connection.
template <class Write> Figures run(backend::Storage &storage, int threads, int transactions, Write &&write)
{
  std::vector<std::vector<double>> times{size_t(threads)};
  std::atomic<int> failures{0};
  QElapsedTimer wall;
  wall.start();
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&, t] {
      QSqlDatabase db = storage.db();
      for (int i = 0; i < transactions; ++i) {
        QElapsedTimer timer;
        timer.start();
        try {
          write(db);
        } catch (const std::exception &) {
          ++failures;
        }
        times[size_t(t)].push_back(double(timer.nsecsElapsed()) / 1e6);
      }
    });
  for (std::thread &writer : writers)
    writer.join();
  const double seconds = double(wall.nsecsElapsed()) / 1e9;
  std::vector<double> all;
  for (const auto &own : times)
    all.insert(all.end(), own.begin(), own.end());
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all[std::min(all.size() - 1, size_t(q * double(all.size())))]; };
  return {at(0.5), at(0.99), all.back(), double(all.size()) / seconds, failures.load()};
}

void print(const char *what, const Figures &f)
{
  std::printf("  %-34s %8.0f /s   p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms   failed %d\n", what,
              f.perSecond, f.p50, f.p99, f.max, f.failures);
}

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const int threads = argc > 1 ? std::max(2, atoi(argv[1])) : 8;
  const int transactions = argc > 2 ? std::max(10, atoi(argv[2])) : 300;
  const int rows = argc > 3 ? std::max(1, atoi(argv[3])) : 20;
  QTemporaryDir dir;
  backend::StorageOptions options;
  options.dataDir = dir.path();
  backend::Storage storage(options);
  QString error;
  if (!storage.open(&error)) {
    std::fprintf(stderr, "bench_writers: %s\n", qPrintable(error));
    return 1;
  }
  QSqlDatabase db = storage.db();
  backend::exec(db, "CREATE TABLE bench_lines (id INTEGER PRIMARY KEY, thread INTEGER, amount REAL)");
  const auto insert = [rows](QSqlDatabase &connection) {
    for (int row = 0; row < rows; ++row)
      backend::exec(connection, "INSERT INTO bench_lines (thread, amount) VALUES (?, ?)", {row, 2.5});
  };
  std::printf("%d threads, %d transactions of %d rows each, one SQLite database (WAL)\n", threads,
              transactions, rows);
  for (int round = 0; round < 2; ++round) {
    print("taking turns (inTransaction)", run(storage, threads, transactions, [&](QSqlDatabase &connection) {
            backend::inTransaction(connection, [&] { insert(connection); });
          }));
    print("SQLite's busy handler alone", run(storage, threads, transactions, [&](QSqlDatabase &connection) {
            backend::exec(connection, "BEGIN IMMEDIATE");
            try {
              insert(connection);
              backend::exec(connection, "COMMIT");
            } catch (...) {
              backend::exec(connection, "ROLLBACK");
              throw;
            }
          }));
  }
  return 0;
}
