// Reading an ERP export: a generated parts file of 400,000 rows and 30
// columns, Windows-1254, ';' between fields, decimal commas, some quoted
// fields (with separators, doubled quotes and line breaks), read three ways:
//   parse  records split into fields (the bytes of every field touched),
//   decode every field made a QString as well,
//   table  through Table by column name, five number columns parsed with
//          the file's decimal mark (the import's path).
// Prints time, rows/s and MB/s of each, and the process's peak memory.
//
//   build/bench/bench_sheets [ROWS] [RUNS]

#include <sheets/csv.h>
#include <sheets/table.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each row that appendRow writes has exactly this many fields, matching the header's names one for
// one, so Table can find every column by name.
constexpr int kColumns = 30;

const char *const kHeader[kColumns] = {
    "KOD",         "ADI",           "BARKOD",         "OEMNO", "OEM1",      "OEM2",    "OEM3",    "OEM4",
    "URETICIKODU", "DIGERADI",      "MARKA",          "MODEL", "FINISHKOD", "ANAGRUP", "ALTGRUP", "OZELKOD",
    "BIRIM",       "LISTEFIYAT",    "KAMPFIYAT",      "ISK1",  "ISK2",      "ISK3",    "ISK4",    "KDV",
    "KALAN",       "ALINANSIPARIS", "VERILENSIPARIS", "DURUM", "YENI",      "SATISTA"};

// One row in Windows-1254 ("ŞĞİ" as 0xDE 0xD0 0xDD ...).
void appendRow(QByteArray &out, int i)
{
  const QByteArray n = QByteArray::number(i);
  out += "P" + n + ';';
  // The quoted cases are checked in order, so a row divisible by both 50 and 997 (49,850) gets
  // only the first: a name with doubled quotes and a ';' inside quotes. A row such as 997 gets a
  // line break inside quotes, which makes that record span two lines.
  if (i % 50 == 0)
    out += "\"AMORT\xDDS\xD6R \"\"\xD6N\"\"; SA\xD0\"";
  else if (i % 997 == 0)
    out += "\"FREN D\xDDSK\xDD\nHAVALANDIRMALI\"";
  else
    out += "FREN D\xDDSK\xDD \xD6N HAVALANDIRMALI 312 MM " + n;
  // The barcode field holds two 13-digit numbers joined by '|'; for row 1 that is
  // 8690000000001|4047024000001.
  out += ';' + QByteArray::number(8690000000000LL + i) + '|' + QByteArray::number(4047024000000LL + i) +
         ";1K0" + n + "AA;5Q0" + n + ";3C0" + n + ";;;";
  out += "0986" + n +
         ";BALATA TAKIMI \xC7\xDD"
         "FT TARAFLI SENS\xD6RL\xDC;BOSCH;GOLF VII 1.6 TD\xDD;F" +
         n + ";FREN S\xDDSTEM\xDD;D\xDDSK VE KAMPANA;OZ" + n + ";ADET;";
  // The list price always has two fraction digits after a decimal comma, because 10 + i % 90 runs
  // from 10 to 99; for row 5 it is "1005,15".
  out += QByteArray::number(1000 + i % 90000) + ',' + QByteArray::number(10 + i % 90) + ';';
  // Every tenth row's campaign price has a '.' thousands mark as well as the decimal comma.
  out += i % 10 == 0 ? QByteArray("1.234,50") : QByteArray("0");
  out += ";10;5;0;0;20;" + QByteArray::number(i % 300) + ";0;0;1;0;1\r\n";
}

// Rates come from the fastest run, and every run's time is listed after them; 400,000 rows in 800
// ms prints 500,000 rows/s.
void print(const char *what, const std::vector<double> &ms, qint64 rows, qint64 bytes)
{
  const double best = *std::min_element(ms.begin(), ms.end());
  std::printf("%-7s best %8.1f ms  %10.0f rows/s  %7.1f MB/s  (runs:", what, best, rows / (best / 1000.0),
              bytes / 1e6 / (best / 1000.0));
  for (double m : ms)
    std::printf(" %.0f", m);
  std::printf(")\n");
}

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 400000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("parts.csv"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      return 1;
    QByteArray chunk;
    for (int c = 0; c < kColumns; ++c)
      chunk += QByteArray(kHeader[c]) + (c + 1 < kColumns ? ";" : "\r\n");
    for (int i = 1; i <= rows; ++i) {
      appendRow(chunk, i);
      // The buffer goes to the file once it passes 1 MiB (1,048,576 bytes), which keeps memory
      // flat however many rows are asked for.
      if (chunk.size() > (1 << 20)) {
        file.write(chunk);
        chunk.clear();
      }
    }
    file.write(chunk);
  }
  const qint64 bytes = QFileInfo(path).size();
  std::printf("%d rows x %d columns, %.1f MB, Windows-1254, ';', decimal commas\n", rows, kColumns,
              bytes / 1e6);

  std::vector<double> parse, decode, table;
  qint64 check = 0;
  // Each run reads the file three times in the same order, so the later passes find its pages
  // already cached.
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer t;
    t.start();
    {
      const auto csv = sheets::CsvReader::open(path);
      qint64 n = 0, touched = 0;
      while (csv->next()) {
        ++n;
        for (qsizetype f = 0; f < csv->size(); ++f)
          touched += csv->raw(f).size();
      }
      // The record count includes the header line, because the raw reader does not skip it.
      check = n;
      if (touched == 0)
        return 1;
    }
    parse.push_back(t.nsecsElapsed() / 1e6);

    t.restart();
    {
      const auto csv = sheets::CsvReader::open(path);
      qint64 chars = 0;
      while (csv->next())
        for (qsizetype f = 0; f < csv->size(); ++f)
          chars += csv->text(f).size();
      if (chars == 0)
        return 1;
    }
    decode.push_back(t.nsecsElapsed() / 1e6);

    t.restart();
    {
      QList<sheets::Column> columns;
      for (const char *name : kHeader)
        columns.append({QString::fromLatin1(name), QByteArrayView(name) == "KOD"});
      sheets::Table tbl(sheets::openRows(path), columns);
      const int kod = tbl.column(u"KOD"), liste = tbl.column(u"LISTEFIYAT"), kamp = tbl.column(u"KAMPFIYAT"),
                isk1 = tbl.column(u"ISK1"), kdv = tbl.column(u"KDV"), kalan = tbl.column(u"KALAN");
      qint64 sum = 0, n = 0, errors = 0;
      while (tbl.next()) {
        ++n;
        if (tbl.text(kod).isEmpty())
          ++errors;
        for (int c : {liste, kamp}) {
          const auto v = tbl.numbers().minorUnits(tbl.text(c), 2, tbl.line());
          errors += !v.ok();
          // Failed parses add to errors and count as 0 in the sum, and one error is enough to stop
          // the benchmark.
          sum += v.value.value_or(0);
        }
        for (int c : {isk1, kdv, kalan}) {
          const auto v = tbl.numbers().integer(tbl.text(c), tbl.line());
          errors += !v.ok();
          sum += v.value.value_or(0);
        }
      }
      // Table consumes the header, so a whole read gives one row fewer than the parse's count.
      if (errors || n + 1 != check) { // the parse counted the header too
        std::printf("table: %lld rows, %lld errors\n", n, errors);
        return 1;
      }
    }
    table.push_back(t.nsecsElapsed() / 1e6);
  }
  print("parse", parse, check, bytes);
  print("decode", decode, check, bytes);
  print("table", table, check, bytes);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory %.1f MB (the file is mapped, its pages count while read)\n",
              usage.ru_maxrss / 1024.0);
  return 0;
}
