// The client's share of a large stock answer: from the frame's bytes to the
// rows in the list's dataset, step by step, for a 10,000-row answer shaped
// as the stock search's (40 columns: numbers, prices and texts).
//
//   build/bench/bench_decode [ROWS] [RUNS]
//
// Prints p50 and min per step: the frame read as the client reads an answer
// (its tables straight from the bytes), beside the frame decoded into a CBOR
// tree and the tree read into a table; then the table handed to a dataset
// (the previous one freed). Twice: every text of the table different, then
// the texts repeating as a catalogue's do (a search for "AMORTİSÖR" on a
// million parts: 115 names, 22 brands, 26 models, one unit, a few groups,
// OEM2-4 mostly empty; barcodes, codes and first OEM numbers all different).

#include "data/clientdataset.h"

#include <wire/answer.h>
#include <wire/frame.h>
#include <wire/tablemap.h>

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using wire::ColumnType;

wire::TableMap stockLikeTable(int rows, bool repeating)
{
  wire::TableMap table;
  const char *const texts[] = {"BARKOD",      "ADI",     "MARKA",       "MODEL",    "FINISHKOD",
                               "INDIRIMYAZI", "DEPO2",   "OEM1",        "OEM2",     "OEM3",
                               "OEM4",        "OEMNO",   "URETICIKODU", "DIGERADI", "BIRIM",
                               "ANAGRUP",     "OZELKOD", "DPKOD",       "PKOD"};
  const char *const doubles[] = {"KDV",      "FIYAT",         "LISTEFIYAT1",    "KAMPFIYAT", "NETFIYAT",
                                 "KDVDAHIL", "IND1",          "IND2",           "IND3",      "IND4",
                                 "KALAN",    "ALINANSIPARIS", "VERILENSIPARIS", "ESKIFIYAT", "INDIRIM"};
  const char *const ints[] = {"STOK_STOKNO", "K", "Y", "DURUM", "RESIM", "BARKOD_BARKODNO"};
  for (const char *name : ints)
    table.columns.append({QString::fromLatin1(name), ColumnType::Int32});
  for (const char *name : doubles)
    table.columns.append({QString::fromLatin1(name), ColumnType::Double});
  for (const char *name : texts)
    table.columns.append({QString::fromLatin1(name), ColumnType::Text, 30});
  table.rows.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    wire::Row row;
    row.reserve(table.columns.size());
    for (qsizetype i = 0; i < qsizetype(std::size(ints)); ++i)
      row.append(r * 7 + int(i));
    for (qsizetype i = 0; i < qsizetype(std::size(doubles)); ++i)
      row.append(1234.56 + r * 0.25 + double(i));
    for (qsizetype i = 0; i < qsizetype(std::size(texts)); ++i) {
      if (!repeating) {
        row.append(i == 1 ? QStringLiteral("FREN DİSKİ ÖN FİAT DOBLO 1.3 MJET %1").arg(r)
                          : QStringLiteral("BOŞ-%1-%2").arg(r).arg(i));
        continue;
      }
      // Per column: how many different texts it holds in the search's rows
      // (0: each row its own), and in how many rows of four it is empty.
      static constexpr int kKinds[] = {0, 115, 22, 26, 0, 3, 2, 0, 0, 0, 1, 0, 0, 2, 1, 9, 2, 15, 0};
      static constexpr int kEmptyOfFour[] = {0, 0, 0, 0, 2, 0, 0, 0, 2, 3, 4, 0, 0, 2, 0, 0, 0, 0, 0};
      if (r % 4 < kEmptyOfFour[i])
        row.append(QString());
      else if (kKinds[i] == 0)
        row.append(QStringLiteral("%1-%2").arg(i).arg(100000 + r));
      else if (i == 1)
        row.append(QStringLiteral("AMORTİSÖR ÖN SAĞ FİAT DOBLO 1.3 MJET %1").arg(r % kKinds[i]));
      else
        row.append(QStringLiteral("DEĞER %1-%2").arg(i).arg(r % kKinds[i]));
    }
    table.rows.append(std::move(row));
  }
  return table;
}

struct Step {
  const char *name;
  std::vector<double> ms;
};

void print(const Step &step)
{
  std::vector<double> v = step.ms;
  std::sort(v.begin(), v.end());
  std::printf("%-36s %9.1f %9.1f\n", step.name, v[v.size() / 2], v.front());
}

int measure(int rows, int runs, bool repeating)
{
  QCborMap answer;
  answer.insert(QStringLiteral("id"), 1);
  answer.insert(QStringLiteral("out"), QCborArray{stockLikeTable(rows, repeating).toCbor()});
  const QByteArray frame = wire::encodeFrame(answer);
  const QByteArray payload = frame.mid(4);
  std::printf("\n%d rows, %s, %lld bytes a frame, %d runs\n", rows,
              repeating ? "texts repeating as a catalogue's" : "every text different",
              qlonglong(frame.size()), runs);

  Step direct{"frame -> table (decodeAnswer)", {}};
  Step decode{"frame -> CBOR tree (decodeMessage)", {}};
  Step table{"CBOR tree -> table (fromCbor)", {}};
  Step take{"table -> dataset (old rows freed)", {}};
  ClientDataSet dataSet;
  dataSet.SetData(stockLikeTable(rows, repeating));
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    {
      auto answer = wire::decodeAnswer(payload, nullptr);
      const auto read = wire::takeTable(answer->message.value(QStringLiteral("out")).toArray().at(0),
                                        answer->tables, nullptr);
      direct.ms.push_back(timer.nsecsElapsed() / 1e6);
      if (!read || read->rows.size() != rows)
        return 1;
    }
    timer.restart();
    const auto message = wire::decodeMessage(payload, nullptr);
    decode.ms.push_back(timer.nsecsElapsed() / 1e6);
    timer.restart();
    QString error;
    auto decoded = wire::TableMap::fromCbor(message->value(QStringLiteral("out")).toArray().at(0), &error);
    table.ms.push_back(timer.nsecsElapsed() / 1e6);
    if (!decoded) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
    timer.restart();
    dataSet.SetData(std::move(*decoded));
    take.ms.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::printf("%-36s %9s %9s\n", "step", "p50 ms", "min ms");
  for (const Step *step : {&direct, &decode, &table, &take})
    print(*step);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  for (const bool repeating : {false, true})
    if (const int failed = measure(rows, runs, repeating))
      return failed;
  return 0;
}
