// Stock search on a running server: time per search and rows returned, and
// the time until the first 1,000 rows of a longer answer have been read (the
// client asks for them ahead of the answer, as the stock list does); then
// the same for the new and the campaign items' lists.
//
//   build/bench/bench_search HOST:PORT [COMPUTER-ID] [TEXT...]
//
// The account's name and password come from TARVESA_USER and
// TARVESA_PASSWORD (default: the demo dealer BAYI / BAYI3).
//
// Start the server with a large catalogue first, e.g.
//   build/bin/tarvesa-server --config /dev/null --data-dir /tmp/big --items 1000000 --port 9191

#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <wire/answer.h>
#include <wire/tablemap.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: bench_search HOST:PORT [COMPUTER-ID] [TEXT...]\n");
    return 2;
  }
  ServerAddress address;
  if (!ParseServerAddress(args[1], &address)) {
    std::fprintf(stderr, "bad address %s\n", qPrintable(args[1]));
    return 2;
  }
  const QString computer = args.value(2, QStringLiteral("DEMO-BAYI-3"));
  QStringList texts = args.mid(3);
  if (texts.isEmpty())
    texts = {QStringLiteral("869000012345"), QStringLiteral("BOS-100777"), QStringLiteral("FREN DİSKİ DOBLO"),
             QStringLiteral("AMORTİSÖR"), QStringLiteral("FİLTRE")};

  ServerConnection connection;
  const std::unique_ptr<TSonucBilgisi> login = BenchGirisYap(connection, address, computer);
  if (!login)
    return 1;
  const TSonucBilgisi &record = *login;
  TServerMethods1Client client(connection);
  QElapsedTimer timer;
  double firstMs = -1;
  connection.showFirstRows({1000, [&](wire::TableMap &&) { firstMs = double(timer.nsecsElapsed()) / 1e6; }});
  std::printf("%-24s %8s %10s %10s %16s\n", "search", "rows", "best ms", "median ms", "first rows med.");
  const auto measure = [&](const QString &name, const std::function<qsizetype()> &call) {
    std::vector<double> ms, firsts;
    qsizetype rows = 0;
    for (int run = 0; run < 11; ++run) {
      firstMs = -1;
      timer.start();
      rows = call();
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
      firsts.push_back(firstMs < 0 ? ms.back() : firstMs);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(firsts.begin(), firsts.end());
    std::printf("%-24s %8lld %10.1f %10.1f %16.1f\n", qPrintable(name), qlonglong(rows), ms.front(),
                ms[ms.size() / 2], firsts[firsts.size() / 2]);
  };
  for (const QString &text : texts)
    measure(text, [&] {
      auto copy = std::make_unique<TSonucBilgisi>();
      copy->Kopyala(record);
      return client.StokAraGetirTarvesa(text, std::move(copy)).rows.size();
    });
  // The two tabs' lists, whole (the catalogue's new and campaign items).
  measure(QStringLiteral("(new items)"), [&] { return client.YenilerVer2(record.CARINO()).rows.size(); });
  measure(QStringLiteral("(campaign items)"),
          [&] { return client.KampanyaliVer2(record.CARINO(), record.MusteriTipi()).rows.size(); });
  return 0;
}
