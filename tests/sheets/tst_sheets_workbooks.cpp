// The spreadsheet reader moved from the client: .xlsx and .xls written by
// the client's own writers read back, as rows for an import and as the
// quick order's lists; text files; files that are not what they say.

#include <sheets/error.h>
#include <sheets/exceloku.h>
#include <sheets/table.h>

#include "ui/common/excelyaz.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <minizip/zip.h>

#include <stdexcept>

namespace {

// An .xlsx workbook made by hand: the parts given, each compressed.
void writeZip(const QString &path, const QList<std::pair<const char *, QByteArray>> &parts)
{
  // APPEND_STATUS_CREATE starts a new archive. The checks return from writeZip at the first
  // failing step.
  zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
  QVERIFY(zip);
  for (const auto &[name, bytes] : parts) {
    zip_fileinfo info{};
    // Each part is deflated at level 6 with zeroed file info, so the entries carry no dates or
    // attributes.
    QCOMPARE(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
    QCOMPARE(zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())), ZIP_OK);
    QCOMPARE(zipCloseFileInZip(zip), ZIP_OK);
  }
  QCOMPARE(zipClose(zip, nullptr), ZIP_OK);
}

// The sheet is reached only through relationship rId7, which points at worksheets/veri.xml.
const QByteArray kWorkbook = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId7\"/>"
                             "</sheets></workbook>";
const QByteArray kRels =
    "<Relationships><Relationship Id=\"rId7\" Target=\"worksheets/veri.xml\"/></Relationships>";
// Shared text 0 is KOD. Text 1 is split into the runs "Fren " and "Diski" and carries a phonetic
// run, and it must read as "Fren Diski" without the phonetic part.
const QByteArray kStrings = "<sst><si><t>KOD</t></si><si><r><t>Fren </t></r><r><t>Diski</t></r>"
                            "<rPh><t>ふりがな</t></rPh></si></sst>";
// The cell styles are used by index. Style 1 (custom 164) and style 3 (built-in 14) read as dates.
// Style 2 (custom 165) only quotes a d, and style 4 (built-in 20) keeps its number. The
// cellStyleXfs entry is not used by any cell.
const QByteArray kStyles =
    "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[$-41F]dd/mm/yyyy;@\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"&quot;d&quot;#,##0.00\"/></numFmts>"
    "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
    "<xf numFmtId=\"14\"/><xf numFmtId=\"20\"/></cellXfs></styleSheet>";

} // namespace

class TestWorkbooks : public QObject {
  Q_OBJECT

private slots:
  void workbooksAsRows_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("xlsx") << "parca.xlsx";
    QTest::newRow("xls") << "parca.xls";
  }
  void workbooksAsRows()
  {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    ExcelTablo tablo;
    tablo.kolonlar = {
        {"Stok Kodu", {}}, {"Adı", {}}, {"Liste Fiyatı", {"#,##0.00"}}, {"İSK1", {}}, {"Tarih", {}}};
    // The second row is empty, and the third leaves ISK1 and Tarih null.
    tablo.satirlar = {
        {QStringLiteral("ÇĞİ-ÖŞÜ 1"), QStringLiteral("Fren diski"), 1234.5, 10, QDate(2026, 12, 13)},
        {},
        {8690000000011LL, QStringLiteral("Balata"), 0.1, QVariant(), QVariant()}};
    // The same table is written once under each name in workbooksAsRows_data.
    ExcelDosyasiYaz(path, tablo);

    // "Stok Kodu" folds to STOKKODU and "Liste Fiyatı" to LISTEFIYATI, the other names of KOD and
    // LISTEFIYAT. So no header is left unknown.
    sheets::Table table(sheets::openRows(path), {{"KOD", true, {"STOKKODU"}},
                                                 {"ADI", true},
                                                 {"LISTEFIYAT", false, {"LISTEFIYATI"}},
                                                 {"ISK1"},
                                                 {"TARIH"}});
    QCOMPARE(table.name(), name);
    QVERIFY(table.unknownColumns().isEmpty());
    QVERIFY(table.next());
    QCOMPARE(table.line(), 2);
    QCOMPARE(table.text(u"KOD"), QStringLiteral("ÇĞİ-ÖŞÜ 1"));
    // The number cell comes back as text with a decimal comma, "1234,5", which minorUnits at two
    // decimals reads as 123450.
    QCOMPARE(table.text(u"LISTEFIYAT"), QString("1234,5"));
    QCOMPARE(*table.numbers().minorUnits(table.text(u"LISTEFIYAT"), 2, table.line()).value, qint64(123450));
    QCOMPARE(table.text(u"ISK1"), QString("10"));
    // The date cell comes back as text that parseDate accepts.
    QCOMPARE(*sheets::parseDate(table.text(u"TARIH")).value, QDate(2026, 12, 13));
    QVERIFY(table.next());
    QCOMPARE(table.line(), 4); // the empty row 3 is skipped, its number kept
    // The 13-digit number comes back as plain digits, with no grouping or exponent.
    QCOMPARE(table.text(u"KOD"), QString("8690000000011"));
    QCOMPARE(table.text(u"LISTEFIYAT"), QString("0,1"));
    QVERIFY(!table.next());
  }

  // The parts of a workbook as other programs write them: a sheet found
  // through the workbook's links, shared texts in runs (phonetic runs
  // left out), inline texts, formulas, yes/no cells, date styles (built-in
  // and the workbook's own, not a format that merely quotes a "d"), cells
  // with and without references, rows with gaps.
  void handMadeXlsx()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("el.xlsx");
    const QByteArray sheet =
        "<worksheet><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>ADI</t></is></c>"
        "<c r=\"D1\" t=\"inlineStr\"><is><r><t>TAR</t></r><r><t>IH</t></r></is></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>12.5</v></c><c r=\"B3\" t=\"s\"><v>1</v></c>"
        "<c r=\"C3\" t=\"b\"><v>1</v></c><c r=\"D3\" s=\"1\"><v>46369</v></c><c r=\"E3\" s=\"2\"><v>7</v></c>"
        "<c r=\"F3\" s=\"3\"><v>46369.75</v></c><c r=\"G3\" s=\"4\"><v>0.5</v></c></row>"
        "<row><c><f>1+1</f><v>2</v></c><c t=\"str\"><f>A1</f><v>KOD</v></c></row>"
        "</sheetData></worksheet>";
    writeZip(path, {{"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kRels},
                    {"xl/sharedStrings.xml", kStrings},
                    {"xl/styles.xml", kStyles},
                    {"xl/worksheets/veri.xml", sheet}});
    // The gap at C1 stays as an empty text, and the absent row 2 becomes an empty row. The inline
    // runs "TAR" and "IH" join into TARIH. The date serials 46369 and 46369.75 show the same day
    // with the time dropped. A row without a reference comes next as row 4, with the formulas
    // giving their stored values.
    QCOMPARE(sheets::TabloDosyasiOku(path),
             (QList<QStringList>{{"KOD", "ADI", "", "TARIH"},
                                 {},
                                 {"12,5", "Fren Diski", "1", "13.12.2026", "7", "13.12.2026", "0,5"},
                                 {"2", "KOD"}}));
    const auto rows = sheets::openRows(path);
    QStringList lines;
    while (rows->next())
      lines << QString::number(rows->line());
    // openRows skips the empty row but keeps the file's row numbers.
    QCOMPARE(lines, (QStringList{"1", "3", "4"}));
  }

  // A sheet cut short inside the archive is broken, not read in part.
  void truncatedSheetIsRefused()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("kesik.xlsx");
    QByteArray sheet = "<worksheet><sheetData>";
    // The sheet is never closed: no end tags follow the last of its 5000 rows. Only this part is
    // written, with no workbook or relationships.
    for (int i = 1; i <= 5000; ++i)
      sheet += "<row r=\"" + QByteArray::number(i) + "\"><c t=\"inlineStr\"><is><t>P" +
               QByteArray::number(i) + "</t></is></c></row>";
    writeZip(path, {{"xl/worksheets/sheet1.xml", sheet}});
    const auto rows = sheets::openRows(path);
    int read = 0;
    try {
      while (rows->next())
        ++read;
      QFAIL("no error");
    } catch (const sheets::ReadError &e) {
      // Every row is handed out before the broken end of the sheet raises the error.
      QCOMPARE(read, 5000);
      QCOMPARE(e.message(), QString("kesik.xlsx okunamadı: çalışma sayfası bozuk."));
    }
  }

  // Moved with the reader from the quick order's tests: text files.
  void separatedValues_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::newRow("semicolons, quotes, CRLF")
        << QByteArray("Kod;Miktar\r\n\"A;1\";2\r\n\"say \"\"hi\"\"\";3\r\n")
        << QList<QStringList>{{"Kod", "Miktar"}, {"A;1", "2"}, {"say \"hi\"", "3"}};
    QTest::newRow("commas, UTF-8 with a mark")
        << QByteArray("\xEF\xBB\xBFİĞ,1\nB,2") << QList<QStringList>{{"İĞ", "1"}, {"B", "2"}};
    QTest::newRow("Windows Turkish") << QByteArray("\xDD\xD0\xDE\t4\n") << QList<QStringList>{{"İĞŞ", "4"}};
    QTest::newRow("a quoted line break") << QByteArray("\"A\nB\";1") << QList<QStringList>{{"A\nB", "1"}};
    // Plain reading keeps blank and all-empty rows as empty lists, unlike Table, and drops only
    // trailing empty cells.
    QTest::newRow("blank lines stay, trailing empty cells go")
        << QByteArray("A;B\n\n;;\nC;;\n") << QList<QStringList>{{"A", "B"}, {}, {}, {"C"}};
    // An unclosed quote takes the rest of the file into one cell, with no error.
    QTest::newRow("an open quote takes the rest")
        << QByteArray("A;\"B\nC") << QList<QStringList>{{"A", "B\nC"}};
  }
  void separatedValues()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, rows);
    QTemporaryDir dir;
    QFile file(dir.filePath("liste.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(sheets::TabloDosyasiOku(file.fileName()), rows);
  }

  void rowLimit()
  {
    // The second argument caps the rows read, so the third line is left out.
    QCOMPARE(sheets::AyrilmisDegerleriOku(QStringLiteral("a\nb\nc\n"), 2),
             (QList<QStringList>{{"a"}, {"b"}}));
  }

  // A file that is not what its name says, or none at all, is refused with
  // the user's message naming it.
  void badFilesAreRefused_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("text named xlsx") << "a.xlsx" << QByteArray("Kod;Miktar")
                                     << "a.xlsx bir Excel (.xlsx) dosyası değil.";
    QTest::newRow("text named xls") << "b.xls" << QByteArray("Kod;Miktar")
                                    << "b.xls bir Excel 97-2003 (.xls) dosyası değil.";
    // The length 6 keeps the two zero bytes that a plain C string would cut off.
    QTest::newRow("binary named csv")
        << "c.csv" << QByteArray("PK\x03\x04\0\0", 6) << "c.csv bir metin dosyası değil.";
    // Empty bytes mean no file is written at all.
    QTest::newRow("missing") << "yok.csv" << QByteArray() << "yok.csv açılamadı.";
  }
  void badFilesAreRefused()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!bytes.isEmpty()) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    try {
      sheets::TabloDosyasiOku(path);
      QFAIL("no error");
    } catch (const std::runtime_error &e) {
      // The whole message is compared, decoded from what() as UTF-8.
      QCOMPARE(QString::fromUtf8(e.what()), message);
    }
  }

  // For an import, a broken workbook is a ReadError naming the file.
  void brokenWorkbookForAnImport()
  {
    QTemporaryDir dir;
    QFile file(dir.filePath("x.xlsx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Four leading bytes are followed by junk, so the file starts like an archive but cannot be
    // read as a workbook.
    file.write("PK\x03\x04garbage");
    file.close();
    try {
      sheets::openRows(file.fileName());
      QFAIL("no error");
    } catch (const sheets::ReadError &e) {
      // file() holds the bare file name, without the temporary directory.
      QCOMPARE(e.file(), QString("x.xlsx"));
    }
  }
};

QTEST_GUILESS_MAIN(TestWorkbooks)
#include "tst_sheets_workbooks.moc"
