// Stock search and key look-ups on the server side, on a database of any
// size: per query kind, the time from the text to the encoded answer (the
// search plus its CBOR, as the method sends it), p50 and p99, against one
// item read by its number measured in the same run.
//
//   build/bench/bench_searchdb (--data-dir DIR | --database URL) [RUNS] [KIND]
//
// The database must hold a catalogue (bench_fill or the server's --items
// make one); RUNS searches per kind (default 50), each for another item;
// KIND measures only the kinds whose name holds it (for profiling one).
//
// Each kind's first search is timed apart ("first") and left out of p50 and
// p99: it is the first time this database connection touches those pages
// (on PostgreSQL, a new backend maps the shared buffers it reads page by
// page), which the server's long-lived connections pay once.

#include "methods/common.h"
#include "catalog/stocksearch.h"
#include "storage/storage.h"
#include "base/textfold.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

struct Figures {
  double first = 0, p50 = 0, p99 = 0;
  qsizetype rows = 0;
};

// `runs` timed runs after a first one timed apart.
Figures measure(int runs, const std::function<qsizetype(int run)> &work)
{
  std::vector<double> ms;
  qsizetype rows = 0;
  for (int run = 0; run <= runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    rows = work(run);
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  const double first = ms.front();
  ms.erase(ms.begin());
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  return {first, at(0.5), at(0.99), rows};
}

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  backend::StorageOptions options;
  if (args.size() >= 3 && args[1] == QLatin1String("--data-dir"))
    options.dataDir = args[2];
  else if (args.size() >= 3 && args[1] == QLatin1String("--database"))
    options.databaseUrl = args[2];
  else {
    std::fprintf(stderr, "usage: bench_searchdb (--data-dir DIR | --database URL) [RUNS]\n");
    return 2;
  }
  const int runs = qMax(1, args.value(3, QStringLiteral("50")).toInt());
  options.statementTimeoutMs = 0;
  backend::Storage storage(options);
  QString error;
  if (!storage.open(&error)) {
    std::fprintf(stderr, "bench_searchdb: %s\n", qPrintable(error));
    return 1;
  }
  backend::ServerContext context{storage};
  QSqlDatabase db = storage.db();
  const int items = backend::scalar(db, QStringLiteral("SELECT COUNT(*) FROM stock_items")).toInt();
  const int highest = backend::scalar(db, QStringLiteral("SELECT MAX(stokno) FROM stock_items")).toInt();
  if (items == 0) {
    std::fprintf(stderr, "bench_searchdb: the catalogue is empty\n");
    return 1;
  }
  std::mt19937 random(7);
  auto anyItem = [&] { return 1 + int(random() % quint32(highest)); };
  auto fieldOf = [&](int stokno, const char *column) {
    return backend::scalar(
               db, QStringLiteral("SELECT %1 FROM stock_items WHERE stokno = ?").arg(QLatin1String(column)),
               {stokno})
        .toString();
  };
  // Items that have the field at all.
  auto textsOf = [&](const char *column) {
    QStringList texts;
    while (texts.size() < runs) {
      const QString text = fieldOf(anyItem(), column);
      if (!text.isEmpty())
        texts << text;
    }
    return texts;
  };

  std::printf("%s, %d items, %d runs per kind\n", qPrintable(storage.describe()), items, runs);
  QElapsedTimer first;
  first.start();
  backend::searchStock(context, QStringLiteral("HAVA FILTRESI"), true);
  std::printf("first search (reads the name order): %.0f ms\n\n", double(first.nsecsElapsed()) / 1e6);

  const Figures base = measure(runs, [&](int) {
    return backend::scalar(db, QStringLiteral("SELECT name FROM stock_items WHERE stokno = ?"), {anyItem()})
                   .isValid()
               ? 1
               : 0;
  });
  std::printf("%-34s %8s %9s %9s %9s %9s %9s\n", "kind", "rows", "first ms", "p50 ms", "p99 ms", "p50/base",
              "goal p99");
  std::printf("%-34s %8lld %9.3f %9.3f %9.3f %9s %9s\n", "baseline: one item by its number",
              qlonglong(base.rows), base.first, base.p50, base.p99, "1", "");
  const QString only = args.value(4);
  const auto printRow = [&](const char *kind, const Figures &f, const char *goal) {
    std::printf("%-34s %8lld %9.2f %9.2f %9.2f %9.0f %9s\n", kind, qlonglong(f.rows), f.first, f.p50, f.p99,
                f.p50 / base.p50, goal);
  };
  // Times `count` encoded answers of a kind; the rows are the last one's.
  const auto timeAnswers = [&](const char *kind, int count, const std::function<QByteArray(int run)> &answer,
                               const char *goal) {
    if (!QString::fromUtf8(kind).contains(only))
      return;
    QByteArray last;
    Figures f = measure(count, [&](int run) {
      last = answer(run);
      return last.size();
    });
    f.rows = QCborValue::fromCbor(last).toMap().value(QStringLiteral("rows")).toArray().size();
    printRow(kind, f, goal);
  };
  const auto search = [&](const char *kind, const QStringList &texts, const char *goal) {
    timeAnswers(
        kind, runs,
        [&](int run) { return backend::searchStockAnswer(context, texts[run % texts.size()], true); }, goal);
  };
  search("barcode", textsOf("barcode"), "5");
  search("code", textsOf("code"), "5");
  search("OEM number (as written)", textsOf("oem_no"), "5");
  search("first OEM number", textsOf("oem1"), "5");
  search("finish code", textsOf("finish_code"), "5");
  search("one word: AMORTİSÖR", {QStringLiteral("AMORTİSÖR")}, "100");
  search("one word: KLİMA", {QStringLiteral("KLİMA")}, "100");
  search("two words, one short: AMORTİSÖR ÖN", {QStringLiteral("AMORTİSÖR ÖN")}, "100");
  search("three words: FREN DİSKİ DOBLO", {QStringLiteral("FREN DİSKİ DOBLO")}, "100");
  search("three words: ön amortisör clio", {QStringLiteral("ön amortisör clio")}, "100");
  search("bound: FİLTRE", {QStringLiteral("FİLTRE")}, "100");
  search("bound: BOSCH", {QStringLiteral("BOSCH")}, "100");
  search("nothing: QXZQ", {QStringLiteral("QXZQ")}, "100");

  // The tabs' lists, whole: as the methods write them, and through the
  // reference tables (rows built as values, then encoded).
  const auto list = [&](const char *kind, const std::function<QByteArray()> &answer) {
    timeAnswers(
        kind, qMin(runs, 10), [&](int) { return answer(); }, "");
  };
  list("list: new items", [&] { return backend::newItemsAnswer(context, true); });
  list("list: new items, reference", [&] { return backend::newItems(context, true).toCbor().toCbor(); });
  list("list: campaign items", [&] { return backend::campaignItemsAnswer(context, true); });
  list("list: campaign items, reference",
       [&] { return backend::campaignItems(context, true).toCbor().toCbor(); });

  // 1,000 keys in one call: barcodes, codes and OEM numbers of random items.
  std::vector<QStringList> keySets;
  for (int run = 0; run < qMin(runs, 20); ++run) {
    QStringList keys;
    for (int i = 0; i < 1000; ++i)
      keys << backend::compactForSearch(fieldOf(anyItem(), i % 3 == 0   ? "barcode"
                                                           : i % 3 == 1 ? "code"
                                                                        : "oem_no"));
    keySets.push_back(keys);
  }
  const Figures keys = measure(int(keySets.size()), [&](int run) {
    return qsizetype(backend::stockNumbersByKeys(context, keySets[size_t(run) % keySets.size()]).size());
  });
  printRow("1,000 keys (stockNumbersByKeys)", keys, "~50");
  return 0;
}
