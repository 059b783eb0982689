// Quick order on a running server: 1,000 pasted lines (own codes, barcodes,
// OEM numbers of the catalogue, and some unknown codes) matched in one call,
// and what the window then does with the answer; beside it, the same codes
// looked up one by one with the stock search, as a dealer would without the
// quick order.
//
//   build/bench/bench_quickorder HOST:PORT [LINES] [RUNS]
//
// The account's name and password come from TARVESA_USER and
// TARVESA_PASSWORD (default: the demo dealer BAYI / BAYI3 on DEMO-BAYI-3).
// Start the server with a large catalogue first, e.g.
//   build/bin/tarvesa-server --config /dev/null --data-dir /tmp/big --items 1000000 --port 9191

#include "benchsupport.h"
#include "ui/basket/hizlisatirlar.h"

#include <wire/tablemap.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> values, double p)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[size_t(std::min<double>(values.size() - 1, p * values.size()))];
}

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  ServerAddress address;
  if (args.size() < 2 || !ParseServerAddress(args[1], &address)) {
    std::fprintf(stderr, "usage: bench_quickorder HOST:PORT [LINES] [RUNS]\n");
    return 2;
  }
  const int lineCount = args.value(2, QStringLiteral("1000")).toInt();
  const int runs = args.value(3, QStringLiteral("10")).toInt();
  const QString computer = QStringLiteral("DEMO-BAYI-3");

  ServerConnection connection;
  const std::unique_ptr<TSonucBilgisi> record = BenchGirisYap(connection, address, computer);
  if (!record)
    return 1;
  TServerMethods1Client client(connection);
  auto copy = [&] {
    auto r = std::make_unique<TSonucBilgisi>();
    r->Kopyala(*record);
    return r;
  };

  // The lines: barcodes, OEM numbers and finish codes of the catalogue taken
  // from a broad search, each kind
  // in turn, and one unknown code in twenty.
  const wire::TableMap pool = client.StokAraGetirTarvesa(QStringLiteral("FİLTRE"), copy());
  if (pool.rows.isEmpty()) {
    std::fprintf(stderr, "the catalogue gave no rows to take codes from\n");
    return 1;
  }
  const int kinds[] = {pool.columnIndex(QStringLiteral("BARKOD")), pool.columnIndex(QStringLiteral("OEMNO")),
                       pool.columnIndex(QStringLiteral("FINISHKOD"))};
  for (int kind : kinds)
    if (kind < 0) {
      std::fprintf(stderr, "the stock list lacks a key column\n");
      return 1;
    }
  QStringList codes;
  for (int i = 0; i < lineCount; ++i) {
    if (i % 20 == 19) {
      codes << QStringLiteral("YOK-%1").arg(i);
      continue;
    }
    const wire::Row &row = pool.rows.at((i * 7) % pool.rows.size());
    const QString key = row.at(kinds[i % 3]).toString();
    codes << (key.trimmed().isEmpty() ? row.at(kinds[0]).toString() : key);
  }
  QString pasted;
  for (int i = 0; i < codes.size(); ++i)
    pasted += codes[i] + QStringLiteral("\t%1\n").arg(1 + i % 5);

  std::vector<double> parse, call, apply;
  int matched = 0, ambiguous = 0, unknown = 0;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer t;
    t.start();
    HizliSiparisListesi liste;
    liste.ekle(HizliSatirlariAyir(pasted));
    const QList<int> pending = liste.bekleyenler();
    const QString request = liste.eslesmeIstegi(pending);
    parse.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    const wire::TableMap answer = client.HizliSiparisEsle(copy(), request)->table();
    call.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    liste.eslesmeleriUygula(pending, answer);
    const wire::TableMap shown = liste.tablo();
    apply.push_back(t.nsecsElapsed() / 1e6);
    matched = ambiguous = unknown = 0;
    for (int i = 0; i < liste.size(); ++i) {
      matched += liste.at(i).sonuc == EslesmeSonucu::Bulundu;
      ambiguous += liste.at(i).sonuc == EslesmeSonucu::Secilecek;
      unknown += liste.at(i).sonuc == EslesmeSonucu::Bulunamadi;
    }
    Q_UNUSED(shown);
  }

  // The same codes one by one through the stock search (a tenth of them,
  // scaled up: the full run would take minutes).
  const int sample = std::max(1, lineCount / 10);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < sample; ++i)
    client.StokAraGetirTarvesa(codes[i], copy());
  const double oneByOne = t.nsecsElapsed() / 1e6 * (double(lineCount) / sample);

  std::printf("%d lines (%d matched, %d ambiguous, %d not found), %d runs\n", lineCount, matched, ambiguous,
              unknown, runs);
  std::printf("  parse the pasted text         p50 %8.2f ms  p99 %8.2f ms\n", percentile(parse, 0.5),
              percentile(parse, 0.99));
  std::printf("  HizliSiparisEsle, one call    p50 %8.2f ms  p99 %8.2f ms\n", percentile(call, 0.5),
              percentile(call, 0.99));
  std::printf("  apply the answer, grid table  p50 %8.2f ms  p99 %8.2f ms\n", percentile(apply, 0.5),
              percentile(apply, 0.99));
  const double whole = percentile(parse, 0.5) + percentile(call, 0.5) + percentile(apply, 0.5);
  std::printf("  paste to lines shown (p50)        %8.2f ms  (goal < 1000 ms)\n", whole);
  std::printf("  the same codes one by one     est %8.0f ms  (%.0fx the quick order)\n", oneByOne,
              oneByOne / std::max(0.001, whole));
  return 0;
}
