// The server's PDF documents: Turkish alphabetical order and cells that wrap
// instead of being cut.

#include "documents/documents.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>

// Data-driven checks of backend::turkishLess and backend::wrapCell, plus one check that a long
// table comes out as a PDF of more than one page.
class TestDocuments : public QObject {
  Q_OBJECT
private slots:
  // Each row gives a pair whose first string must sort strictly before its second; the row name
  // says which letters decide it.
  void turkishAlphabeticalOrder_data()
  {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("C before Ç") << "Ceylan Oto"
                                << "Çelik Oto";
    QTest::newRow("Ç before D") << "Çelik Oto"
                                << "Demir Ticaret";
    QTest::newRow("Ç before Y") << "Çınar Yedek Parça"
                                << "Yıldız Oto";
    QTest::newRow("G before Ğ before H") << "Gül"
                                         << "Ğ Harfi";
    QTest::newRow("I before İ") << "Ilgaz Oto"
                                << "İnce Otomotiv";
    QTest::newRow("ı before i") << "ılık"
                                << "ilik";
    QTest::newRow("O before Ö before P") << "Öztürk Oto"
                                         << "Pamuk Ltd.";
    QTest::newRow("S before Ş before T") << "Şahin Oto"
                                         << "Tekin Parça";
    QTest::newRow("U before Ü before V") << "Uysal"
                                         << "Ünal Oto";
    // Lower-case "ceylan" must still come before "Çelik", so C before Ç wins even when the two
    // strings differ in case.
    QTest::newRow("case blind") << "ceylan"
                                << "Çelik";
    // A plain character comparison would put "10" before "9" because '1' < '9'; this row needs the
    // numbers compared by value.
    QTest::newRow("numbers by value") << "Şube 9"
                                      << "Şube 10";
  }
  void turkishAlphabeticalOrder()
  {
    QFETCH(QString, before);
    QFETCH(QString, after);
    // Together these three checks ask for a strict order: true one way, false the other way, and
    // false for equal strings.
    QVERIFY(backend::turkishLess(before, after));
    QVERIFY(!backend::turkishLess(after, before));
    QVERIFY(!backend::turkishLess(before, before));
  }

  void cellsWrapAndAreNeverCut_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::newRow("fits") << "Çelik Oto" << 400 << 1;
    // Empty text still gives exactly one line, which is the empty string.
    QTest::newRow("empty") << "" << 100 << 1;
    QTest::newRow("long dealer name")
        << "Öztürk Otomotiv Yedek Parça Sanayi ve Ticaret LTD. ŞTİ." << 120 << -1;
    // A single word wider than the column has no blank to break at, so it must be split inside the
    // word for every line to fit.
    QTest::newRow("one word wider than the column") << "KARDEŞLEROTOMOTİVSANAYİTİCARET" << 60 << -1;
    // The join check below gives back both double blanks, so wrapping may not collapse or drop
    // spaces at a break.
    QTest::newRow("double blanks kept") << "İKİ  BOŞLUK  ARALI" << 70 << -1;
  }
  void cellsWrapAndAreNeverCut()
  {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, lines);
    // Widths are in pixels of this font, so line counts depend on these metrics.
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 8));
    const QStringList wrapped = backend::wrapCell(text, metrics, width);
    // Joining the lines with no separator must rebuild the text exactly, so wrapping only splits
    // and never drops or adds characters.
    QCOMPARE(wrapped.join(QString()), text);
    // A positive count is an exact line count; -1 only asks for more than one line.
    if (lines > 0)
      QCOMPARE(wrapped.size(), lines);
    else
      QVERIFY(wrapped.size() > 1);
    // Each line is measured trimmed, so a blank left at a break may stick out past the width.
    for (const QString &line : wrapped)
      QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= width, qPrintable(line));
  }

  void aLongTableRunsOverSeveralPages()
  {
    backend::PdfTable table;
    table.headers = {"Cari Kod", "Cari Adı", "Bakiye"};
    table.rightAligned = {2};
    table.weights = {15, 60, 25};
    for (int i = 0; i < 200; ++i)
      table.rows.append({QStringLiteral("120.01.%1").arg(i),
                         QStringLiteral("Öztürk Otomotiv Yedek Parça Sanayi ve Ticaret LTD. ŞTİ. %1").arg(i),
                         backend::turkishMoney(1234567.5 + i)});
    const QByteArray pdf = backend::renderPdf(QStringLiteral("Cari Toplu Alacak Vadeleri"), {}, table);
    QVERIFY(pdf.startsWith("%PDF"));
    // Page objects are counted with whatever follows "/Type /Page": newline, return, space or
    // slash. This leaves out "/Type /Pages", where the next character is 's'. More than one page
    // must result.
    QVERIFY(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page ") +
                pdf.count("/Type /Page/") >
            1);
  }
};

int main(int argc, char *argv[])
{
  // QFont and QFontMetrics need a GUI application object, so this test uses QGuiApplication and
  // not a core one.
  QGuiApplication app(argc, argv);
  TestDocuments test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_documents.moc"
