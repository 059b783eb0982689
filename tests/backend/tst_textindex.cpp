// The in-memory text index: the rows holding every word, found through the
// trigrams of the words, must be exactly the rows a scan of every text finds,
// in order, and the visit must stop when asked.

#include "catalog/textindex.h"

#include <QtTest>

#include <algorithm>
#include <vector>

// Checks backend::TextIndex against a plain substring scan: each data row of findsWhatAScanFinds
// builds an index over the same fixed texts, collects every row forEachHolding visits while the
// callback returns true, and compares that list, order included, with what scanned() finds. The
// other two tests check that a false return ends the visit and that an index over no texts never
// calls back. The metatype declaration lets addColumn and QFETCH carry a vector of words.
Q_DECLARE_METATYPE(std::vector<QByteArray>)

class TestTextIndex : public QObject {
  Q_OBJECT

  static std::vector<QByteArray> texts()
  {
    // A row number is a position in this list, so reordering or inserting texts changes the rows
    // expected in theVisitStopsWhenAsked.
    return {"AMORTISOR ON SAG CLIO BOS-100777 0Z0 710 118 LC",
            "AMORTISOR ARKA DOBLO 8690000123452",
            "FREN DISKI ON DOBLO 710118",
            "",
            "HAVA FILTRESI BOSCH 1K0 615 301 AA",
            "KLIMA KOMPRESORU ŞANZIMAN ÖN",
            "AMORTISOR ON SOL CLIO",
            "ab",
            "BOSCHBOSCH"};
  }

  // What a scan of every text finds.
  static std::vector<size_t> scanned(const std::vector<QByteArray> &all, const std::vector<QByteArray> &words)
  {
    std::vector<size_t> rows;
    for (size_t row = 0; row < all.size(); ++row)
      if (std::all_of(words.begin(), words.end(), [&](const QByteArray &w) { return all[row].contains(w); }))
        rows.push_back(row);
    return rows;
  }

private slots:
  void findsWhatAScanFinds_data()
  {
    QTest::addColumn<std::vector<QByteArray>>("words");
    QTest::newRow("one word in several rows") << std::vector<QByteArray>{"AMORTISOR"};
    QTest::newRow("words in any order") << std::vector<QByteArray>{"CLIO", "ON", "AMORTISOR"};
    QTest::newRow("inside a longer word") << std::vector<QByteArray>{"MORT", "DOBL"};
    QTest::newRow("digits split and whole") << std::vector<QByteArray>{"710", "118"};
    QTest::newRow("a word across two words") << std::vector<QByteArray>{"0 710"};
    // Both words are shorter than three bytes.
    QTest::newRow("only short words: every row read") << std::vector<QByteArray>{"ON", "SA"};
    QTest::newRow("a short word beside a long one") << std::vector<QByteArray>{"LC", "0Z0"};
    QTest::newRow("a trigram no text holds") << std::vector<QByteArray>{"QXZ"};
    QTest::newRow("trigrams held, the word nowhere") << std::vector<QByteArray>{"ONSAG"};
    QTest::newRow("Turkish letters (UTF-8)") << std::vector<QByteArray>{QByteArray("ŞANZ"), QByteArray("ÖN")};
    QTest::newRow("a repeated word") << std::vector<QByteArray>{"BOSCH"};
    QTest::newRow("the whole text") << std::vector<QByteArray>{"ab"};
    QTest::newRow("no words: every row") << std::vector<QByteArray>{};
    QTest::newRow("an empty word") << std::vector<QByteArray>{""};
  }
  void findsWhatAScanFinds()
  {
    QFETCH(std::vector<QByteArray>, words);
    const backend::TextIndex index(texts());
    std::vector<size_t> found;
    index.forEachHolding(words, [&](size_t row) {
      found.push_back(row);
      return true;
    });
    QCOMPARE(found, scanned(texts(), words));
  }

  void theVisitStopsWhenAsked()
  {
    const backend::TextIndex index(texts());
    std::vector<size_t> found;
    index.forEachHolding({"AMORTISOR"}, [&](size_t row) {
      found.push_back(row);
      // After row 0 is pushed the size is 1, so this returns true; after row 1 it is 2 and returns
      // false, so only the first two AMORTISOR rows are found.
      return found.size() < 2;
    });
    QCOMPARE(found, (std::vector<size_t>{0, 1}));
  }

  void anEmptyIndexFindsNothing()
  {
    const backend::TextIndex index({});
    int visits = 0;
    // The callback always returns true and counts its calls, so zero visits means it was never
    // called.
    index.forEachHolding({}, [&](size_t) { return ++visits > 0; });
    index.forEachHolding({"ABC"}, [&](size_t) { return ++visits > 0; });
    QCOMPARE(visits, 0);
  }
};

QTEST_APPLESS_MAIN(TestTextIndex)
#include "tst_textindex.moc"
