// Going live at a wholesaler's size: an ERP export of PARTS parts (30
// columns, Windows-1254, ';', decimal commas; bench/make_erp_export.py)
// imported by the server program into an empty database, side by side with
// the engine's own bulk loader putting the same rows into a plain table
// (sqlite3 .import; PostgreSQL COPY through psql with --database), and then:
//   - the daily prices file (every part, 5 % changed),
//   - the first search after each commit against the searches after it,
//   - dealers searching while an import rewrites much of the catalogue:
//     their searches' latencies and failures.
// Prints wall and CPU time and peak memory of each step, and the ratio of
// the import to the bulk loader. Figures only: nothing is asserted.
//
//   build/bench/bench_exchange [PARTS] [--database URL]
//
// PARTS: 400000 by default. TARVESA_ERP_DIR: files written before (else they
// are written into a temporary folder). --database: a PostgreSQL database
// the benchmark may empty (never a shared one). The server program is
// TARVESA_SERVER_BIN, else build/bin/tarvesa-server beside this program.

#include "catalog/stocksearch.h"
#include "storage/storage.h"

#include "../tests/support/peakmemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const char *const kColumns[] = {
    "KOD",         "ADI",           "BARKOD",         "OEMNO", "OEM1",      "OEM2",     "OEM3",    "OEM4",
    "URETICIKODU", "DIGERADI",      "MARKA",          "MODEL", "FINISHKOD", "ANAGRUP",  "ALTGRUP", "OZELKOD",
    "BIRIM",       "LISTEFIYAT",    "KAMPFIYAT",      "ISK1",  "ISK2",      "ISK3",     "ISK4",    "KDV",
    "KALAN",       "ALINANSIPARIS", "VERILENSIPARIS", "DURUM", "YENI",      "KAMPANYA", "SATISTA"};

double childCpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Step {
  double wallS = 0, cpuS = 0;
  qint64 peakMib = 0;
  int exitCode = -1;
  QString out;
};

// Runs a program to its end, feeding it `input`; its wall time, CPU time and
// peak memory.
Step runProgram(const QString &program, const QStringList &args, const QByteArray &input = {})
{
  Step step;
  QProcess p;
  const double cpu = childCpuSeconds();
  QElapsedTimer clock;
  clock.start();
  p.start(program, args);
  if (!p.waitForStarted())
    return step;
  if (!input.isEmpty()) {
    p.write(input);
    p.closeWriteChannel();
  }
  qint64 peak = 0;
  while (!p.waitForFinished(50))
    peak = std::max(peak, peakKib(p.processId()));
  step.wallS = double(clock.nsecsElapsed()) / 1e9;
  step.cpuS = childCpuSeconds() - cpu;
  step.peakMib = peak / 1024;
  step.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  step.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  if (step.exitCode != 0)
    std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
  return step;
}

void print(const char *what, const Step &s, const char *goal = "")
{
  std::printf("%-44s %8.1f s wall %8.1f s CPU %6lld MiB  %s  %s\n", what, s.wallS, s.cpuS, s.peakMib,
              qPrintable(s.out.section(QLatin1Char('\n'), -1)), goal);
  std::fflush(stdout);
}

struct Latencies {
  std::vector<double> ms;
  int failures = 0;
  void report(const char *what)
  {
    if (ms.empty()) {
      std::printf("%-44s no searches\n", what);
      return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    const auto slow = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 100; });
    std::printf("%-44s %zu searches: p50 %.1f ms, p99 %.1f ms, max %.1f ms, %lld over 100 ms, %d failed\n",
                what, ms.size(), at(0.5), at(0.99), ms.back(), qlonglong(slow), failures);
    std::fflush(stdout);
  }
};

// Searches for `texts` one after another on a connection of this thread,
// until `stop`; every search's time.
Latencies searchWhile(backend::Storage &storage, const QStringList &texts, const std::atomic<bool> &stop)
{
  Latencies l;
  backend::CatalogContext context{storage};
  for (int i = 0; !stop.load(); ++i) {
    QElapsedTimer clock;
    clock.start();
    try {
      backend::searchStockAnswer(context, texts[i % texts.size()], true, 200);
      l.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    } catch (const std::exception &e) {
      ++l.failures;
      if (l.failures <= 3)
        std::fprintf(stderr, "search failed: %s\n", e.what());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return l;
}

// The first search after a commit, and the median of the next ones.
void firstAndOthers(backend::Storage &storage, const QStringList &texts, const char *after)
{
  backend::CatalogContext context{storage};
  std::vector<double> ms;
  for (const QString &text : texts) {
    QElapsedTimer clock;
    clock.start();
    backend::searchStockAnswer(context, text, true, 200);
    ms.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  const double first = ms.front();
  ms.erase(ms.begin());
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s first %.1f ms, the next %zu: median %.1f ms, max %.1f ms\n", after, first, ms.size(),
              ms[ms.size() / 2], ms.back());
  std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString pgUrl;
  if (const qsizetype at = args.indexOf(QStringLiteral("--database")); at >= 0) {
    pgUrl = args.value(at + 1);
    args.remove(at, 2);
  }
  const int parts = args.value(0, QStringLiteral("400000")).toInt();
  QString server = qEnvironmentVariable("TARVESA_SERVER_BIN");
  if (server.isEmpty())
    server = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/tarvesa-server");
  QTemporaryDir work;
  QString files = qEnvironmentVariable("TARVESA_ERP_DIR");
  if (files.isEmpty()) {
    files = work.filePath(QStringLiteral("erp"));
    const Step gen =
        runProgram(QStringLiteral("python3"), {QStringLiteral(TARVESA_SOURCE_DIR "/bench/make_erp_export.py"),
                                               files, QStringLiteral("--parts"), QString::number(parts)});
    print("writing the export (make_erp_export.py)", gen);
    if (gen.exitCode != 0)
      return 1;
  }
  const QString partsFile = QDir(files).filePath(QStringLiteral("parts.csv"));
  QFile json(QDir(files).filePath(QStringLiteral("expected.json")));
  if (!json.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "no expected.json in %s\n", qPrintable(files));
    return 1;
  }
  const QJsonObject expected = QJsonDocument::fromJson(json.readAll()).object();
  QStringList searches; // codes, barcodes and names of the sample parts
  for (const QJsonValue &v : expected.value(QStringLiteral("samples")).toArray()) {
    const QJsonObject o = v.toObject();
    searches << o.value(QStringLiteral("code")).toString()
             << o.value(QStringLiteral("barcodes")).toArray().first().toString()
             << o.value(QStringLiteral("name")).toString().section(QLatin1Char('\n'), 0, 0);
  }
  std::printf("%d parts, %.0f MB, %s\n\n", expected.value(QStringLiteral("parts")).toInt(),
              double(QFileInfo(partsFile).size()) / 1e6, qPrintable(files));

  QStringList columns;
  for (const char *c : kColumns)
    columns << QString::fromLatin1(c) + QStringLiteral(" TEXT");
  const QString createPlain =
      QStringLiteral("CREATE TABLE parts_plain (%1);").arg(columns.join(QStringLiteral(", ")));

  // The engine's own bulk loader into a plain table.
  Step plain;
  const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
  if (sqlite3.isEmpty()) {
    std::printf("sqlite3 is not installed (apt-get install sqlite3): no bulk loader to compare with\n");
  } else {
    plain = runProgram(
        sqlite3, {work.filePath(QStringLiteral("plain.db"))},
        (QStringLiteral("PRAGMA journal_mode=WAL;\n%1\n.mode csv\n.separator ;\n.import --skip 1 %2 "
                        "parts_plain\nSELECT COUNT(*) FROM parts_plain;\n")
             .arg(createPlain, partsFile))
            .toUtf8());
    print("sqlite3 .import into a plain table", plain);
  }

  // The import into an empty site.
  const QString site = work.filePath(QStringLiteral("site"));
  const QStringList base{QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--no-demo"),
                         QStringLiteral("--data-dir"), site};
  const Step imported =
      runProgram(server, base + QStringList{QStringLiteral("import"), QStringLiteral("parts"), partsFile});
  print("tarvesa-server import parts (empty SQLite)", imported);
  if (imported.exitCode != 0)
    return 1;
  if (plain.wallS > 0)
    std::printf("%-44s %.2f x wall, %.2f x CPU (goal 1.5 x)\n", "import / bulk loader",
                imported.wallS / plain.wallS, imported.cpuS / std::max(0.01, plain.cpuS));

  backend::StorageOptions options;
  options.dataDir = site;
  backend::Storage storage(options);
  QString error;
  if (!storage.open(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  firstAndOthers(storage, searches, "searches after the import's commit:");

  const Step prices =
      runProgram(server, base + QStringList{QStringLiteral("import"), QStringLiteral("prices"),
                                            QDir(files).filePath(QStringLiteral("prices.csv"))});
  print("tarvesa-server import prices (5 % changed)", prices, "(goal 15 s)");
  firstAndOthers(storage, searches, "searches after the prices' commit:");

  // Dealers search while an import rewrites the unit of much of the catalogue
  // (the search list is made again whole).
  {
    QFile in(partsFile);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    bytes.replace(";ADET;", ";ADT;");
    QFile out(work.filePath(QStringLiteral("parts-units.csv")));
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
  }
  {
    std::atomic<bool> stop{false};
    Latencies latencies;
    std::thread searcher([&] { latencies = searchWhile(storage, searches, stop); });
    const Step step =
        runProgram(server, base + QStringList{QStringLiteral("import"), QStringLiteral("parts"),
                                              work.filePath(QStringLiteral("parts-units.csv"))});
    stop = true;
    searcher.join();
    print("import parts, units changed, while searching", step);
    latencies.report("  searches meanwhile:");
    firstAndOthers(storage, searches, "searches after that commit:");
  }

  if (!pgUrl.isEmpty()) {
    std::printf("\nPostgreSQL %s\n", qPrintable(pgUrl));
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty()) {
      std::printf("psql is not installed\n");
      return 0;
    }
    runProgram(psql, {pgUrl, QStringLiteral("-qc"),
                      QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public; ") + createPlain});
    const Step copy =
        runProgram(psql, {pgUrl, QStringLiteral("-qc"),
                          QStringLiteral("\\copy parts_plain FROM '%1' WITH (FORMAT csv, DELIMITER ';', "
                                         "HEADER true, ENCODING 'WIN1254')")
                              .arg(partsFile)});
    print("psql \\copy (COPY) into a plain table", copy);
    runProgram(psql, {pgUrl, QStringLiteral("-qc"),
                      QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public")});
    const QStringList pgBase{QStringLiteral("--config"), QStringLiteral("/dev/null"),
                             QStringLiteral("--no-demo"), QStringLiteral("--database"), pgUrl};
    const Step pgImport = runProgram(
        server, pgBase + QStringList{QStringLiteral("import"), QStringLiteral("parts"), partsFile});
    print("tarvesa-server import parts (empty PostgreSQL)", pgImport);
    if (copy.wallS > 0)
      std::printf("%-44s %.2f x wall\n", "import / COPY", pgImport.wallS / copy.wallS);
    backend::StorageOptions pgOptions;
    pgOptions.databaseUrl = pgUrl;
    pgOptions.dataDir = work.path();
    backend::Storage pg(pgOptions);
    if (!pg.open(&error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
    firstAndOthers(pg, searches, "searches after the import's commit:");
    const Step pgPrices =
        runProgram(server, pgBase + QStringList{QStringLiteral("import"), QStringLiteral("prices"),
                                                QDir(files).filePath(QStringLiteral("prices.csv"))});
    print("tarvesa-server import prices (5 % changed)", pgPrices, "(goal 15 s)");
    std::atomic<bool> stop{false};
    Latencies latencies;
    std::thread searcher([&] { latencies = searchWhile(pg, searches, stop); });
    const Step step =
        runProgram(server, pgBase + QStringList{QStringLiteral("import"), QStringLiteral("parts"),
                                                work.filePath(QStringLiteral("parts-units.csv"))});
    stop = true;
    searcher.join();
    print("import parts, units changed, while searching", step);
    latencies.report("  searches meanwhile:");
  }
  return 0;
}
