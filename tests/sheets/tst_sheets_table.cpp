// Header rows matched by name and files read by column name: folding,
// any order, unknown and missing columns, rows wider than the header.

#include <sheets/csv.h>
#include <sheets/error.h>
#include <sheets/table.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using sheets::Column;
using sheets::CsvReader;
using sheets::Table;

namespace {

// A column is given as a name, a required flag and other accepted names. KOD and ADI must be
// present, and a header that folds to STOKKODU also fills KOD, as "stok kodu" does in headerMap.
const QList<Column> kParts = {
    {"KOD", true, {"STOKKODU"}}, {"ADI", true}, {"BARKOD"}, {"ISK1"}, {"LISTEFIYAT"}, {"URETICIKODU"}};

// Every reader is named parca.csv, which errors() expects back from ReadError::file().
std::unique_ptr<sheets::RowSource> csv(const QByteArray &bytes)
{
  return CsvReader::fromBytes(bytes, QStringLiteral("parca.csv"));
}

} // namespace

class TestTable : public QObject {
  Q_OBJECT

private slots:
  // Folding upper-cases the name, maps Turkish letters and the circumflex onto plain A to Z, and
  // drops blanks, underscores, dashes and dots. For example, "Üretici Kodu" becomes URETICIKODU.
  void folding_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folded");
    QTest::newRow("lower") << "kod"
                           << "KOD";
    QTest::newRow("mixed") << "Barkod"
                           << "BARKOD";
    QTest::newRow("dotted capital I") << "İSK1"
                                      << "ISK1";
    QTest::newRow("dotless i") << "ıskonto"
                               << "ISKONTO";
    QTest::newRow("Turkish letters") << "Üretici Kodu"
                                     << "URETICIKODU";
    QTest::newRow("ş ğ ç ö") << "şoğçö"
                             << "SOGCO";
    QTest::newRow("circumflex") << "Kâr"
                                << "KAR";
    QTest::newRow("blanks, underscore, dash, dot") << " Liste_Fiyat-1. "
                                                   << "LISTEFIYAT1";
  }
  void folding()
  {
    QFETCH(QString, name);
    QFETCH(QString, folded);
    QCOMPARE(sheets::foldHeader(name), folded);
  }

  void headerMap()
  {
    sheets::HeaderMap map(kParts);
    // map() returns the list of problems, which is empty here. Fields are matched by folded name,
    // so "stok kodu" fills KOD at field 3 and "İsk 1" fills ISK1 at field 2. The blank field is
    // neither a column nor unknown.
    QVERIFY(map.map({"Adı", "Not", "İsk 1", "stok kodu", "", "Renk"}).isEmpty());
    QCOMPARE(map.index(u"KOD"), 3);
    // index() folds its argument too, so "kod" finds the same field as "KOD".
    QCOMPARE(map.index(u"kod"), 3);
    QCOMPARE(map.index(u"ADI"), 0);
    QCOMPARE(map.index(u"ISK1"), 2);
    // BARKOD is a known column, but it is absent from this header, so it gets -1 just like an
    // unknown name.
    QCOMPARE(map.index(u"BARKOD"), -1);
    QCOMPARE(map.index(u"YOK"), -1);
    // present() follows the header's order (ADI at 0, ISK1 at 2, KOD at 3), not the order of
    // kParts.
    QCOMPARE(map.present(), (QStringList{"ADI", "ISK1", "KOD"}));
    QCOMPARE(map.unknown(), (QStringList{"Not", "Renk"}));
    // width() counts every header field, including the blank and the unknown ones.
    QCOMPARE(map.width(), 6);

    // Mapping again replaces the earlier result. This header lacks both required columns and names
    // BARKOD twice, which gives one problem for each.
    const QStringList problems = map.map({"Barkod", "BARKOD", "Liste Fiyat"});
    QCOMPARE(problems.size(), 2);
    // All missing required columns are named together in a single message, in kParts order.
    QVERIFY2(problems[0].contains(QStringLiteral("KOD, ADI")), qPrintable(problems[0]));
    QVERIFY2(problems[1].contains(QStringLiteral("BARKOD is named twice (fields 1 and 2)")),
             qPrintable(problems[1]));
    QCOMPARE(map.missing(), (QStringList{"KOD", "ADI"}));
  }

  // Rows are read by column name whatever the order, blank rows skipped,
  // texts trimmed, absent columns empty.
  void readsByName()
  {
    // "Fiyat Listesi" folds to FIYATLISTESI, which matches no column, so LISTEFIYAT stays absent
    // even though the file has prices.
    Table table(csv("Fiyat Listesi;adı;KOD;Renk\n"
                    "1.234,5; Disk ;A1;mavi\n"
                    ";;;\n"
                    "\n"
                    "12,5;Balata;A2;\n"),
                kParts);
    QCOMPARE(table.headerLine(), 1);
    QCOMPARE(table.unknownColumns(), (QStringList{"Fiyat Listesi", "Renk"}));
    QVERIFY(!table.has(u"LISTEFIYAT"));
    QVERIFY(table.next());
    QCOMPARE(table.line(), 2);
    QCOMPARE(table.text(u"KOD"), QString("A1"));
    QCOMPARE(table.text(u"ADI"), QString("Disk"));
    QCOMPARE(table.text(u"BARKOD"), QString());
    QVERIFY(table.next());
    QCOMPARE(table.line(), 5);
    // column() gives an index that text() also accepts, so a name can be looked up once and
    // reused.
    QCOMPARE(table.text(table.column(u"KOD")), QString("A2"));
    QCOMPARE(table.text(u"Renk"), QString()); // unknown columns are not read
    QVERIFY(!table.next());
  }

  void errors_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    // A rowsBefore of -1 means the constructor threw, because rows is set to 0 only after the
    // table is built.
    QTest::addColumn<int>("rowsBefore"); // rows read before the error
    QTest::newRow("required column missing, before any row")
        << QByteArray("KOD;BARKOD\nA1;1\n") << 1 << "the required column ADI is missing" << -1;
    QTest::newRow("header after blank lines")
        << QByteArray("\n\nADI;BARKOD\n") << 3 << "KOD is missing" << -1;
    QTest::newRow("a column named twice") << QByteArray("KOD;ADI;Kod\n") << 1 << "KOD is named twice" << -1;
    QTest::newRow("empty file") << QByteArray("\n\n") << 0 << "no header row" << -1;
    QTest::newRow("a row wider than the header")
        << QByteArray("KOD;ADI\nA1;x\nA2;y;fazla\n") << 3 << "field 3 holds \"fazla\"" << 1;
    QTest::newRow("a line broken outside quotes") << QByteArray("KOD;ADI;BARKOD\nA1;x;1\nA2;FREN\nDISKI;2\n")
                                                  << 3 << "only 2 fields, but the header has 3" << 1;
    QTest::newRow("an unterminated quote deep inside")
        << QByteArray("KOD;ADI\nA1;x\nA2;\"y\nA3;z\n") << 3 << "no closing quote" << 1;
  }
  void errors()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, message);
    QFETCH(int, rowsBefore);
    int rows = -1;
    try {
      Table table(csv(bytes), kParts);
      rows = 0;
      while (table.next())
        ++rows;
      QFAIL("no error");
    } catch (const sheets::ReadError &e) {
      QCOMPARE(e.line(), line);
      QCOMPARE(e.file(), QString("parca.csv"));
      QVERIFY2(e.message().contains(message), e.what());
    }
    // Checked after the catch, so the number of rows read before the error is compared as well.
    QCOMPARE(rows, rowsBefore);
  }

  // Trailing empty fields past the header (Excel writes them) are fine; so
  // is a header's trailing separator.
  void emptyFieldsPastTheHeader()
  {
    // The row "A1;x;;" has four fields against a header of two. It is accepted because the extra
    // fields are empty.
    Table table(csv("KOD;ADI\nA1;x;;\n"), kParts);
    QVERIFY(table.next());
    QCOMPARE(table.text(u"ADI"), QString("x"));
    Table trailing(csv("KOD;ADI;\nA1;x\n"), kParts);
    QVERIFY(trailing.next());
    QCOMPARE(trailing.text(u"ADI"), QString("x"));
  }

  // A table's numbers follow the file's decimal mark.
  void numbersOfTheFile()
  {
    Table table(csv("KOD,ADI,LISTEFIYAT\nA1,x,1.000\nA2,y,12.5\n"), kParts);
    QVERIFY(table.next());
    QCOMPARE(*table.numbers().number(table.text(u"LISTEFIYAT"), table.line()).value, 1000.0);
    QVERIFY(table.next());
    const auto proof = table.numbers().number(table.text(u"LISTEFIYAT"), table.line());
    QVERIFY2(!proof.ok() && proof.error.contains(QStringLiteral("line 2")), qPrintable(proof.error));

    // With the Point mark given up front, "1.000" is read as one, not a thousand.
    Table given(csv("KOD,ADI,LISTEFIYAT\nA1,x,1.000\n"), kParts, sheets::DecimalMark::Point);
    QVERIFY(given.next());
    QCOMPARE(*given.numbers().number(given.text(u"LISTEFIYAT"), given.line()).value, 1.0);
  }

  // The sample files of docs/exchange: the two text files (Windows-1254 with
  // ';' and decimal commas, UTF-8 with a mark, ',' and decimal points) and
  // the BMEcat catalogue give the same parts.
  void samplesAgree()
  {
    // Each row becomes one slash-joined string: KOD, the first line of ADI, BARKOD, OEMNO, the
    // price in hundredths and KDV. An absent or failed value shows as -1, and any parse error is
    // listed before its row. A single QCOMPARE then checks a whole file against another.
    const QList<Column> columns = {{"KOD", true}, {"ADI", true},  {"BARKOD"},
                                   {"OEMNO"},     {"LISTEFIYAT"}, {"KDV"}};
    auto parts = [&](const QString &file) {
      sheets::Table table(sheets::openRows(QStringLiteral(TARVESA_SOURCE_DIR "/docs/exchange/") + file),
                          columns);
      QStringList out;
      while (table.next()) {
        const auto price = table.numbers().minorUnits(table.text(u"LISTEFIYAT"), 2, table.line());
        const auto vat = table.numbers().integer(table.text(u"KDV"), table.line());
        if (!price.ok() || !vat.ok())
          out << table.name() + QStringLiteral(":%1: ").arg(table.line()) + price.error + vat.error;
        out << QStringList{table.text(u"KOD"),
                           table.text(u"ADI").section(QLatin1Char('\n'), 0, 0),
                           table.text(u"BARKOD"),
                           table.text(u"OEMNO"),
                           QString::number(price.value.value_or(-1)),
                           QString::number(vat.value.value_or(-1))}
                   .join(QLatin1Char('/'));
      }
      return out;
    };
    const QStringList cp1254 = parts(QStringLiteral("parts-cp1254-semicolon.csv"));
    QCOMPARE(cp1254.size(), 12);
    // 123450 is a price of 1234.50 held as hundredths.
    QCOMPARE(cp1254.first(),
             QStringLiteral("FR-1001/FREN DİSKİ ÖN HAVALANDIRMALI/8690000000011/1K0615301AA/123450/20"));
    QCOMPARE(parts(QStringLiteral("parts-utf8-bom-comma.csv")), cp1254);
    QCOMPARE(parts(QStringLiteral("parts-bmecat.xml")), cp1254);
  }

  // openRows tells the kinds apart by their bytes, not their names.
  void openRowsByContent()
  {
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
      QFile f(dir.filePath(name));
      f.open(QIODevice::WriteOnly);
      f.write(bytes);
      return f.fileName();
    };
    // A .xml name with text content opens as a CsvReader. A .csv name whose content is XML behind
    // leading bytes opens as some other reader.
    const auto text = sheets::openRows(write("a.xml", "KOD;ADI\nA;B\n"));
    QVERIFY(dynamic_cast<CsvReader *>(text.get()));
    const auto xml = sheets::openRows(write("a.csv", "\xEF\xBB\xBF<?xml version=\"1.0\"?><BMECAT/>"));
    QVERIFY(!dynamic_cast<CsvReader *>(xml.get()));
    sheets::OpenOptions options;
    options.encoding = sheets::Encoding::Windows1254;
    // The encoding is forced, and the tab is taken as the separator for this one-line file.
    const auto cp = sheets::openRows(write("b.csv", "KOD\t\xDD\n"), options);
    QVERIFY(cp->next());
    QCOMPARE(cp->texts(), (QStringList{"KOD", "İ"}));
    // A missing file throws ReadError from openRows itself, before any next() call.
    QVERIFY_THROWS_EXCEPTION(sheets::ReadError, sheets::openRows(dir.filePath("yok.csv")));
  }
};

QTEST_GUILESS_MAIN(TestTable)
#include "tst_sheets_table.moc"
