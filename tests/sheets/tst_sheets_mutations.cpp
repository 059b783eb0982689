// Bad input never crashes a reader nor hangs it: the sample files of
// docs/exchange with bytes changed, cut short and spliced, read through
// every reader; each either reads or throws ReadError (a fixed seed, so a
// failure repeats).

#include <sheets/bmecat.h>
#include <sheets/csv.h>
#include <sheets/error.h>
#include <sheets/table.h>

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Reads a sample from the source tree's docs/exchange folder. A file that cannot be opened gives
// an empty array, which readers() refuses with its isEmpty check rather than mutating nothing.
QByteArray sample(const char *name)
{
  QFile f(QStringLiteral(TARVESA_SOURCE_DIR "/docs/exchange/") + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes one to eight random edits to its own copy of the bytes: overwrite or insert one byte from
// kBytes, remove 1 to 20 bytes, truncate, or splice in up to 200 bytes copied from elsewhere in
// the same array. The loop stops once the array is empty, because every edit needs a position
// inside it.
QByteArray mutate(QByteArray bytes, QRandomGenerator &random)
{
  static const char kBytes[] = "\";,\t\r\n<>&/=!?[]-.0123456789\xEF\xBB\xBF\xC4\xDD\x80\xFF";
  const int edits = 1 + random.bounded(8);
  for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
    const qsizetype at = random.bounded(bytes.size());
    switch (random.bounded(5)) {
    case 0:
      // sizeof counts the terminating zero, so subtracting one keeps the pick among the listed
      // bytes.
      bytes[at] = kBytes[random.bounded(int(sizeof kBytes) - 1)];
      break;
    case 1:
      bytes.insert(at, kBytes[random.bounded(int(sizeof kBytes) - 1)]);
      break;
    case 2:
      bytes.remove(at, 1 + random.bounded(20));
      break;
    case 3:
      bytes.truncate(at);
      break;
    default:
      // bounded(200) can give 0, and mid near the end returns fewer bytes, so this edit may insert
      // little or nothing.
      bytes.insert(at, bytes.mid(random.bounded(bytes.size()), random.bounded(200)));
      break;
    }
  }
  return bytes;
}

// Only KOD is required, so a mutated header that loses KOD ends up among the refused files, while
// losing any other column does not.
const QList<sheets::Column> kColumns = {{"KOD", true}, {"ADI"}, {"LISTEFIYAT"}, {"KDV"}, {"BARKOD"}};

// Reads everything there is to read; counts the outcomes.
template <typename Make> void readAll(Make make, int &read, int &refused)
{
  // A ReadError counts as refused whether it comes from the constructor or from next(). The parsed
  // values are discarded because only crashes, hangs and other kinds of exception matter here.
  try {
    sheets::Table table(make(), kColumns);
    while (table.next()) {
      (void)table.numbers().minorUnits(table.text(u"LISTEFIYAT"), 2, table.line());
      (void)table.numbers().integer(table.text(u"KDV"), table.line());
      // A failing QVERIFY returns from readAll without counting the file, and the test function
      // still records the failure.
      QVERIFY(table.line() > 0);
    }
    ++read;
  } catch (const sheets::ReadError &e) {
    QVERIFY(!e.message().isEmpty());
    ++refused;
  }
}

} // namespace

class TestMutations : public QObject {
  Q_OBJECT

private slots:
  void readers_data()
  {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("xml");
    QTest::newRow("cp1254 ;") << sample("parts-cp1254-semicolon.csv") << false;
    QTest::newRow("UTF-8 ,") << sample("parts-utf8-bom-comma.csv") << false;
    QTest::newRow("BMEcat catalogue") << sample("parts-bmecat.xml") << true;
    QTest::newRow("BMEcat prices") << sample("prices-bmecat.xml") << true;
  }
  void readers()
  {
    QFETCH(QByteArray, file);
    QFETCH(bool, xml);
    QVERIFY(!file.isEmpty());
    // The fixed seed 27 gives the same 3000 mutations on every run, so a failing input repeats.
    QRandomGenerator random(27);
    int read = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
      const QByteArray bytes = mutate(file, random);
      if (xml) {
        readAll([&] { return sheets::BmecatReader::fromBytes(bytes, QStringLiteral("m.xml")); }, read,
                refused);
      } else {
        // Each text input is read twice: strictly through Table, and below leniently as raw rows.
        readAll([&] { return sheets::CsvReader::fromBytes(bytes, QStringLiteral("m.csv")); }, read, refused);
        sheets::CsvReader::Options lenient;
        lenient.lenient = true;
        // No try surrounds the lenient read, so any exception it throws ends the test as a
        // failure.
        const auto csv = sheets::CsvReader::fromBytes(bytes, QStringLiteral("m.csv"), lenient);
        while (csv->next())
          (void)csv->texts();
      }
    }
    // Both outcomes happen: the mutations reach the errors and the rows.
    QVERIFY2(read > 20 && refused > 20,
             qPrintable(QStringLiteral("%1 read, %2 refused").arg(read).arg(refused)));
  }
};

QTEST_GUILESS_MAIN(TestMutations)
#include "tst_sheets_mutations.moc"
