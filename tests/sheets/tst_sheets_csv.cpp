// Separated values as ERPs and Excel write them: separators, quoting,
// line ends, encodings, line numbers, and every error with its line.

#include <sheets/csv.h>
#include <sheets/error.h>

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

using sheets::CsvReader;
using sheets::Encoding;

namespace {

// Every record as "LINE:field|field|...".
QStringList allRecords(CsvReader &csv)
{
  // line() is where the record started, so a record spanning lines shows its first line.
  QStringList out;
  while (csv.next())
    out << QStringLiteral("%1:%2").arg(csv.line()).arg(csv.texts().join(QLatin1Char('|')));
  return out;
}

QStringList read(const QByteArray &bytes, CsvReader::Options options = {})
{
  // "t.csv" is the name any error from these reads would carry.
  const auto csv = CsvReader::fromBytes(bytes, QStringLiteral("t.csv"), options);
  return allRecords(*csv);
}

} // namespace

class TestCsv : public QObject {
  Q_OBJECT

private slots:
  void records_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    // Each expected item is the record's start line and its fields joined by "|".
    QTest::newRow("semicolons, CRLF") << QByteArray("KOD;ADI\r\nA1;Disk\r\nA2;Balata\r\n")
                                      << QStringList{"1:KOD|ADI", "2:A1|Disk", "3:A2|Balata"};
    QTest::newRow("commas, LF, no last line end")
        << QByteArray("KOD,ADI\nA1,Disk") << QStringList{"1:KOD|ADI", "2:A1|Disk"};
    QTest::newRow("tabs") << QByteArray("KOD\tADI\nA1\tDisk, ön\n")
                          << QStringList{"1:KOD|ADI", "2:A1|Disk, ön"};
    // The separator is chosen from the header line, so the data's commas stay inside ADI and
    // FIYAT.
    QTest::newRow("separator from the header, not the data")
        << QByteArray("KOD;ADI;FIYAT\nA1;Disk, ön, sol;1,5\n")
        << QStringList{"1:KOD|ADI|FIYAT", "2:A1|Disk, ön, sol|1,5"};
    // Separators inside quotes are not counted, so the header's one unquoted comma decides.
    QTest::newRow("quoted separators in the header do not count")
        << QByteArray("\"A;B;C\",D\n1,2\n") << QStringList{"1:A;B;C|D", "2:1|2"};
    QTest::newRow("quoted separator, doubled quotes")
        << QByteArray("KOD;ADI\n\"A;1\";\"12\"\" jant \"\"x\"\"\"\n")
        << QStringList{"1:KOD|ADI", "2:A;1|12\" jant \"x\""};
    QTest::newRow("line break inside quotes: the next record's line counts it")
        << QByteArray("KOD;ADI\nA1;\"iki\nsatır\"\nA2;x\n")
        << QStringList{"1:KOD|ADI", "2:A1|iki\nsatır", "4:A2|x"};
    QTest::newRow("CRLF inside quotes becomes LF") << QByteArray("KOD;ADI\r\nA1;\"a\r\nb\"\r\nA2;x\r\n")
                                                   << QStringList{"1:KOD|ADI", "2:A1|a\nb", "4:A2|x"};
    QTest::newRow("empty fields and a trailing separator")
        << QByteArray("A;B;C\n;;\n1;;3;\n") << QStringList{"1:A|B|C", "2:||", "3:1||3|"};
    QTest::newRow("blank lines are skipped, lines still counted")
        << QByteArray("A;B\n\n1;2\r\n\r\n3;4\n") << QStringList{"1:A|B", "3:1|2", "5:3|4"};
    QTest::newRow("a lone CR ends a line") << QByteArray("A;B\r1;2\r") << QStringList{"1:A|B", "2:1|2"};
    // After a closing quote the rest of the field is kept: "\"12\" cm" reads as "12 cm".
    QTest::newRow("text after a closing quote is kept, as Excel does")
        << QByteArray("A;B\n\"12\" cm;x\n") << QStringList{"1:A|B", "2:12 cm|x"};
    QTest::newRow("a quote inside a field is a character")
        << QByteArray("A;B\n12\" jant;x\n") << QStringList{"1:A|B", "2:12\" jant|x"};
    QTest::newRow("an empty quoted field") << QByteArray("A;B\n\"\";x\n") << QStringList{"1:A|B", "2:|x"};
    // Empty input gives no record at all, not one empty record.
    QTest::newRow("empty file") << QByteArray() << QStringList{};
  }
  void records()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QCOMPARE(read(bytes), expected);
  }

  void encodings_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("used");
    QTest::addColumn<QString>("text");
    const QString turkish = QStringLiteral("ĞÜŞİÖÇ ğüşıöç €");
    const QByteArray utf8 = turkish.toUtf8();
    const QByteArray cp1254("\xD0\xDC\xDE\xDD\xD6\xC7 \xF0\xFC\xFE\xFD\xF6\xE7 \x80");
    QTest::newRow("UTF-8") << utf8 << int(Encoding::Auto) << int(Encoding::Utf8) << turkish;
    QTest::newRow("UTF-8 with a byte order mark")
        << "\xEF\xBB\xBF" + utf8 << int(Encoding::Auto) << int(Encoding::Utf8) << turkish;
    QTest::newRow("Windows-1254 detected")
        << cp1254 << int(Encoding::Auto) << int(Encoding::Windows1254) << turkish;
    QTest::newRow("Windows-1254 asked")
        << cp1254 << int(Encoding::Windows1254) << int(Encoding::Windows1254) << turkish;
    QTest::newRow("a byte order mark wins over the asked encoding")
        << "\xEF\xBB\xBF" + utf8 << int(Encoding::Windows1254) << int(Encoding::Utf8) << turkish;
    // The UTF-16 sample already ends in ";x\n", because appending single bytes would break its
    // code units; encodings() checks the byte order mark and skips its own append.
    const QString utf16le = turkish + QStringLiteral(";x\n");
    QByteArray le("\xFF\xFE");
    le.append(reinterpret_cast<const char *>(utf16le.utf16()), utf16le.size() * 2);
    // The reader reports Encoding::Utf8 for this UTF-16 file.
    QTest::newRow("UTF-16 with a byte order mark")
        << le << int(Encoding::Auto) << int(Encoding::Utf8) << turkish;
    // Pure ASCII is reported as UTF-8.
    QTest::newRow("ASCII") << QByteArray("Kod") << int(Encoding::Auto) << int(Encoding::Utf8) << "Kod";
  }
  void encodings()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(int, asked);
    QFETCH(int, used);
    QFETCH(QString, text);
    CsvReader::Options options;
    options.encoding = Encoding(asked);
    const bool utf16 = bytes.startsWith("\xFF\xFE");
    // Every sample gets a second field "x", so text(1) checks that the separator and line end were
    // also read right.
    const auto csv = CsvReader::fromBytes(utf16 ? bytes : bytes + ";x\n", "t.csv", options);
    QCOMPARE(int(csv->encoding()), used);
    QVERIFY(csv->next());
    QCOMPARE(csv->text(0), text);
    QCOMPARE(csv->text(1), QString("x"));
  }

  // One wrong byte deep in a file makes the whole file Windows-1254.
  void detectionLooksAtTheWholeFile()
  {
    QByteArray bytes = "KOD;ADI\n";
    // 50000 ASCII lines precede the one 0xDE byte, so detection that sampled only the start would
    // pick UTF-8.
    for (int i = 0; i < 50000; ++i)
      bytes += "A" + QByteArray::number(i) + ";ABC\n";
    bytes += "B;\xDE"
             "AFT\n";
    const auto csv = CsvReader::fromBytes(bytes, "t.csv");
    QCOMPARE(csv->encoding(), Encoding::Windows1254);
    QString last;
    while (csv->next())
      last = csv->text(1);
    // The last field shows the whole file was decoded as Windows-1254.
    QCOMPARE(last, QStringLiteral("ŞAFT"));
  }

  // Our table of code page 1254 agrees with ICU's, where Qt has ICU.
  void windows1254AgreesWithIcu()
  {
    QStringDecoder icu("windows-1254");
    if (!icu.isValid())
      QSKIP("Qt was built without ICU");
    QByteArray all;
    // Bytes 1 to 255; byte 0 is left out.
    for (int b = 1; b < 256; ++b)
      all.append(char(b));
    QCOMPARE(sheets::decodeWindows1254(all), icu.decode(all));
  }

  void utf8Validation_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("firstInvalid"); // -1: valid
    QTest::newRow("ASCII and Turkish") << QStringLiteral("abc ğüşİ 12345678901234567890").toUtf8() << -1;
    QTest::newRow("four-byte") << QByteArray("\xF0\x9F\x98\x80") << -1;
    QTest::newRow("cp1254 letter") << QByteArray("abcdefghij\xFD") << 10;
    QTest::newRow("overlong") << QByteArray("a\xC0\xAF") << 1;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << 0;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << 0;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 0;
    QTest::newRow("cut short at the end") << QByteArray("ab\xC4") << 2;
    QTest::newRow("continuation alone") << QByteArray("\x80") << 0;
  }
  void utf8Validation()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(int, firstInvalid);
    // at starts at -2 so the test sees it was written: valid input sets it to the size, invalid
    // input to the offset of the first bad byte, e.g. 1 for "a\xC0\xAF", where the overlong
    // sequence begins.
    qsizetype at = -2;
    QCOMPARE(sheets::isValidUtf8(bytes, &at), firstInvalid < 0);
    QCOMPARE(at, firstInvalid < 0 ? bytes.size() : qsizetype(firstInvalid));
  }

  void errors_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    // The error names the line where the quoted field opened (3), not the end of the file.
    QTest::newRow("unterminated quote: the line where it opened")
        << QByteArray("A;B\n1;2\n3;\"abc\n\ndef\n") << int(Encoding::Auto) << 3 << "no closing quote";
    QTest::newRow("not UTF-8 when UTF-8 was asked")
        << QByteArray("A;B\n1;2\n3;\xDE\n") << int(Encoding::Utf8) << 3 << "not valid UTF-8";
    // The explicit length of 9 keeps the NUL byte that would otherwise end the literal.
    QTest::newRow("a NUL byte") << QByteArray("A;B\n1;2\0\n", 9) << int(Encoding::Auto) << 2
                                << "not a text file";
  }
  void errors()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(int, line);
    QFETCH(QString, message);
    CsvReader::Options options;
    options.encoding = Encoding(encoding);
    try {
      const auto csv = CsvReader::fromBytes(bytes, "liste.csv", options);
      while (csv->next()) {
      }
      QFAIL("no error");
    } catch (const sheets::ReadError &e) {
      QCOMPARE(e.line(), line);
      QVERIFY2(e.message().contains(message), e.what());
      // what() starts with "name:line: ", for the first row "liste.csv:3: ".
      QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("liste.csv:%1: ").arg(line)), e.what());
    }
  }

  // Lenient reading (a dealer's list): an open quote takes the rest, blank
  // lines come as empty records.
  void lenient()
  {
    CsvReader::Options options;
    options.lenient = true;
    QCOMPARE(read("A;B\n\n\"x\ny", options), (QStringList{"1:A|B", "2:", "3:x\ny"}));
  }

  void separatorCanBeGiven()
  {
    CsvReader::Options options;
    // A given separator is used as is, so semicolons become plain characters.
    options.separator = ',';
    QCOMPARE(read("A;B,C\n1;2,3\n", options), (QStringList{"1:A;B|C", "2:1;2|3"}));
  }

  // Raw bytes of fields stay valid until the next record, copied or not.
  void rawFields()
  {
    const auto csv = CsvReader::fromBytes("A;B;C\n\"1,5\";\"x\"\"y\";2\n", "t.csv");
    QVERIFY(csv->next());
    QVERIFY(csv->next());
    // raw gives the field's bytes without the quotes and with the doubled quote collapsed; an
    // index past the last field gives an empty view.
    QCOMPARE(csv->raw(0), QByteArrayView("1,5"));
    QCOMPARE(csv->raw(1), QByteArrayView("x\"y"));
    QCOMPARE(csv->raw(2), QByteArrayView("2"));
    QCOMPARE(csv->raw(3), QByteArrayView());
    QVERIFY(!csv->next());
  }

  // Files are mapped; a file that cannot be opened names itself.
  void files()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("cari.csv");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("CARIKOD;UNVAN\r\n120.01;\"Yıldız Oto; Ltd.\"\r\n");
    f.close();
    const auto csv = CsvReader::open(path);
    // The quoted semicolon stays inside UNVAN; name() is the file name without its directory.
    QCOMPARE(allRecords(*csv), (QStringList{"1:CARIKOD|UNVAN", "2:120.01|Yıldız Oto; Ltd."}));
    QCOMPARE(csv->name(), QString("cari.csv"));
    // A file that cannot be opened throws ReadError.
    QVERIFY_THROWS_EXCEPTION(sheets::ReadError, CsvReader::open(dir.filePath("yok.csv")));
  }
};

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_sheets_csv.moc"
