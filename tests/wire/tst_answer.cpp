// An answer read with its tables straight from the bytes gives what the CBOR
// tree and TableMap::fromCbor give: the same tables, the same errors, for the
// usual shape and for every other shape and fault a peer may send.

#include <wire/answer.h>
#include <wire/frame.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QDate>
#include <QDateTime>
#include <QtTest>

using wire::ColumnType;

namespace {

// Checks that wire::decodeAnswer, which may lift a table out of the message while it reads the
// bytes, gives the same result as decoding the whole message with wire::decodeMessage and then
// running TableMap::fromCbor on it. The helpers build payloads with QCborStreamWriter: answer
// wraps a table body in {"id": 7, "out": [table]}, writeColumns and writeRow write the table's
// parts, and usualTable and withCell give an eight-column table or one with a single chosen cell.
// readsAsTheTreeDoes sends every payload down both paths, with and without a FirstRows callback,
// and compares the tables with compareTables. The last two tests check concrete cell values and
// that a table lifted aside can be taken only once.
void writeColumns(QCborStreamWriter &w, const QList<std::pair<const char *, const char *>> &columns)
{
  w.startArray(quint64(columns.size()));
  for (const auto &[name, type] : columns) {
    w.startMap(2);
    w.append(QLatin1String("name"));
    w.append(QLatin1String(name));
    w.append(QLatin1String("type"));
    w.append(QLatin1String(type));
    w.endMap();
  }
  w.endArray();
}

// {"id": 7, "out": [table]} with the table written by `body`, which writes
// the table map's contents (its keys and values) after `pairs` is announced.
QByteArray answer(int pairs, const std::function<void(QCborStreamWriter &)> &body,
                  const QByteArray &tail = {})
{
  QByteArray bytes;
  QCborStreamWriter w(&bytes);
  w.startMap(2);
  w.append(QLatin1String("id"));
  w.append(7);
  w.append(QLatin1String("out"));
  w.startArray(1);
  // A negative `pairs` starts an indefinite-length map, so `body` may write any number of pairs
  // without announcing how many.
  if (pairs >= 0)
    w.startMap(quint64(pairs));
  else
    w.startMap();
  body(w);
  w.endMap();
  w.endArray();
  w.endMap();
  // `tail` goes after the complete message, so trailing bytes come after a well-formed answer.
  return bytes + tail;
}

// Eight columns with one column type each; writeRow's default count of 8 matches it.
const QList<std::pair<const char *, const char *>> kAllTypes{
    {"NO", "int32"}, {"BUYUK", "int64"}, {"FIYAT", "double"}, {"ADI", "text"},
    {"VAR", "bool"}, {"GUN", "date"},    {"AN", "datetime"},  {"VERI", "bytes"},
};

// `count` is the definite length announced for the row, so `cells` must write exactly that many
// items or the writer's CBOR is malformed.
void writeRow(QCborStreamWriter &w, const std::function<void(QCborStreamWriter &)> &cells, int count = 8)
{
  w.startArray(quint64(count));
  cells(w);
  w.endArray();
}

// The columns and the rows `a` has are those of `b`, value and type.
void compareTables(const wire::TableMap &a, const wire::TableMap &b)
{
  QCOMPARE(a.columns.size(), b.columns.size());
  for (qsizetype i = 0; i < a.columns.size(); ++i) {
    QCOMPARE(a.columns[i].name, b.columns[i].name);
    QCOMPARE(a.columns[i].type, b.columns[i].type);
  }
  // `a` may have fewer rows than `b`, so a first-rows snapshot can be checked against the whole
  // table; only the rows of `a` are compared.
  QVERIFY(a.rows.size() <= b.rows.size());
  for (qsizetype r = 0; r < a.rows.size(); ++r)
    for (qsizetype i = 0; i < a.columns.size(); ++i) {
      const QVariant &x = a.rows[r][i];
      const QVariant &y = b.rows[r][i];
      // The meta types are compared first because QVariant equality can convert, so an int against
      // a double of the same value would otherwise pass.
      QCOMPARE(x.metaType(), y.metaType());
      QCOMPARE(x, y);
    }
}

QByteArray usualTable()
{
  return answer(2, [](QCborStreamWriter &w) {
    w.append(QLatin1String("columns"));
    writeColumns(w, kAllTypes);
    w.append(QLatin1String("rows"));
    w.startArray(3);
    writeRow(w, [](QCborStreamWriter &w) {
      w.append(-42);
      w.append(qint64(1) << 40);
      w.append(1809970.76);
      w.append(QStringLiteral("FREN DİSKİ ÖN ĞÜŞİÖÇ"));
      w.append(true);
      w.append(QLatin1String("2026-12-12"));
      w.append(QLatin1String("2026-12-12T14:35:00"));
      w.append(QByteArray("\x00\xff", 2));
    });
    // The second row is all nulls, so each column's null handling is checked once.
    writeRow(w, [](QCborStreamWriter &w) {
      for (int i = 0; i < 8; ++i)
        w.appendNull();
    });
    // Edge values: the largest int32, an integer that has to be read as a double, an empty text,
    // empty bytes, and nulls for the date and datetime.
    writeRow(w, [](QCborStreamWriter &w) {
      w.append(2147483647);
      w.append(-9);
      w.append(3); // an integer in a double column
      w.append(QString());
      w.append(false);
      w.appendNull();
      w.appendNull();
      w.append(QByteArray());
    });
    w.endArray();
  });
}

// The usual table with one cell of its second row written by `cell`.
QByteArray withCell(int column, const std::function<void(QCborStreamWriter &)> &cell)
{
  return answer(2, [&](QCborStreamWriter &w) {
    w.append(QLatin1String("columns"));
    writeColumns(w, kAllTypes);
    w.append(QLatin1String("rows"));
    w.startArray(2);
    // The first row is all nulls, so only the second row's chosen cell can make reading fail.
    writeRow(w, [](QCborStreamWriter &w) {
      for (int i = 0; i < 8; ++i)
        w.appendNull();
    });
    writeRow(w, [&](QCborStreamWriter &w) {
      for (int i = 0; i < 8; ++i) {
        if (i == column)
          cell(w);
        else
          w.appendNull();
      }
    });
    w.endArray();
  });
}

} // namespace

class TestAnswer : public QObject {
  Q_OBJECT

private slots:
  void readsAsTheTreeDoes_data()
  {
    QTest::addColumn<QByteArray>("payload");
    // True when decodeAnswer is expected to put the table into `tables` rather than leave it in
    // the message; the test checks this at the size comparison.
    QTest::addColumn<bool>("readAside"); // the table's rows skip the tree

    QTest::newRow("usual table, every type") << usualTable() << true;
    QTest::newRow("float and half in a double column")
        << withCell(2, [](QCborStreamWriter &w) { w.append(2.5f); }) << true;
    QTest::newRow("half") << withCell(2, [](QCborStreamWriter &w) { w.append(qfloat16(1.5f)); }) << true;
    // Texts repeating down a column are decoded once and shared; a column
    // whose texts stop repeating, or repeat only later, keeps every value.
    const auto tableOf = [](int rows,
                            const std::function<void(QCborStreamWriter &, int row, int column)> &cell) {
      return answer(2, [&](QCborStreamWriter &w) {
        w.append(QLatin1String("columns"));
        writeColumns(w, {{"MARKA", "text"}, {"KOD", "text"}});
        w.append(QLatin1String("rows"));
        w.startArray(quint64(rows));
        for (int r = 0; r < rows; ++r)
          writeRow(
              w,
              [&](QCborStreamWriter &w) {
                for (int c = 0; c < 2; ++c)
                  cell(w, r, c);
              },
              2);
        w.endArray();
      });
    };
    // The same table with every cell a text from `text`, 900 rows unless given.
    const auto longTable = [&](const std::function<QString(int row, int column)> &text, int rows = 900) {
      return tableOf(rows, [&](QCborStreamWriter &w, int r, int c) { w.append(text(r, c)); });
    };
    QTest::newRow("texts repeating, then not, then again") << longTable([](int r, int c) {
      // Column 0 cycles through three texts for rows 0 to 299 and from 700 on, and is unique for
      // rows 300 to 699; column 1 is unique until row 600 and then alternates between two texts.
      const bool repeating = r < 300 || r >= 700;
      return c == 0
                 ? (repeating ? QStringLiteral("MARKA %1 ĞÜŞ").arg(r % 3) : QStringLiteral("YENİ %1").arg(r))
                 : (r >= 600 ? QStringLiteral("KOD %1").arg(r % 2) : QStringLiteral("KOD %1").arg(r));
    }) << true;
    QTest::newRow("a repeating text of 65 bytes and more")
        << longTable([](int r, int c) { return QString(64 + c + r % 2, QLatin1Char('A' + r % 3)); }) << true;
    // A long table is read in two halves at once.
    const auto mixed = [](int r, int c) {
      // Column 0 cycles through seven texts; column 1 is unique in every row.
      return c == 0 ? QStringLiteral("MARKA %1").arg(r % 7) : QStringLiteral("KOD-%1").arg(r);
    };
    QTest::newRow("a long table") << longTable(mixed, 4501) << true;
    QTest::newRow("a long table, a cell not plain in its second half")
        << tableOf(4501,
                   [&](QCborStreamWriter &w, int r, int c) {
                     // Row 4000 of 4501 lies in the second half; a tagged integer in a text column
                     // is not a plain cell, so the table is not read aside.
                     if (r == 4000 && c == 1) {
                       w.append(QCborTag(1));
                       w.append(5);
                     } else {
                       w.append(mixed(r, c));
                     }
                   })
        << false;
    QByteArray badInSecondHalf = tableOf(4501, [&](QCborStreamWriter &w, int r, int c) {
      // "ZZQ" appears in only this one cell, so the replace that follows changes nothing else.
      w.append(r == 4000 && c == 1 ? QStringLiteral("ZZQ") : mixed(r, c));
    });
    // The match includes the text head, so the whole three-byte item is swapped and its length
    // stays right.
    badInSecondHalf.replace("\x63ZZQ", "\x63\xc3\x28Q");
    QTest::newRow("a long table, invalid UTF-8 in its second half") << badInSecondHalf << false;
    // The rows come before the columns they need, so the table stays in the tree.
    QTest::newRow("rows before columns") << answer(2, [](QCborStreamWriter &w) {
      w.append(QLatin1String("rows"));
      w.startArray(1);
      writeRow(
          w, [](QCborStreamWriter &w) { w.append(5); }, 1);
      w.endArray();
      w.append(QLatin1String("columns"));
      writeColumns(w, {{"NO", "int32"}});
    }) << false;
    QTest::newRow("indefinite rows") << answer(2, [](QCborStreamWriter &w) {
      w.append(QLatin1String("columns"));
      writeColumns(w, {{"NO", "int32"}});
      w.append(QLatin1String("rows"));
      w.startArray();
      writeRow(
          w, [](QCborStreamWriter &w) { w.append(5); }, 1);
      w.endArray();
    }) << false;
    // A third pair with an unknown key still lets the table be read aside.
    QTest::newRow("extra key after the rows") << answer(3, [](QCborStreamWriter &w) {
      w.append(QLatin1String("columns"));
      writeColumns(w, {{"NO", "int32"}});
      w.append(QLatin1String("rows"));
      w.startArray(0);
      w.endArray();
      w.append(QLatin1String("not"));
      w.append(QLatin1String("a table key"));
    }) << true;
    QTest::newRow("text in an int column")
        << withCell(0, [](QCborStreamWriter &w) { w.append(QLatin1String("7")); }) << false;
    QTest::newRow("int32 out of range")
        << withCell(0, [](QCborStreamWriter &w) { w.append(qint64(1) << 31); }) << false;
    QTest::newRow("unsigned beyond int64")
        << withCell(1, [](QCborStreamWriter &w) { w.append(quint64(1) << 63); }) << false;
    QTest::newRow("bad date") << withCell(5, [](QCborStreamWriter &w) {
      w.append(QLatin1String("12.12.2026"));
    }) << false;
    QTest::newRow("number in a bool column")
        << withCell(4, [](QCborStreamWriter &w) { w.append(1); }) << false;
    QTest::newRow("undefined cell") << withCell(3, [](QCborStreamWriter &w) { w.appendUndefined(); })
                                    << false;
    QTest::newRow("tagged cell") << withCell(3, [](QCborStreamWriter &w) {
      w.append(QCborTag(32));
      w.append(QLatin1String("http://x"));
    }) << false;
    QTest::newRow("short row") << answer(2, [](QCborStreamWriter &w) {
      w.append(QLatin1String("columns"));
      writeColumns(w, {{"NO", "int32"}, {"ADI", "text"}});
      w.append(QLatin1String("rows"));
      w.startArray(1);
      writeRow(
          w, [](QCborStreamWriter &w) { w.append(5); }, 1);
      w.endArray();
    }) << false;
    QTest::newRow("unknown column type") << answer(2, [](QCborStreamWriter &w) {
      w.append(QLatin1String("columns"));
      writeColumns(w, {{"NO", "decimal"}});
      w.append(QLatin1String("rows"));
      w.startArray(0);
      w.endArray();
    }) << false;
    QByteArray badUtf8 = withCell(3, [](QCborStreamWriter &w) { w.append(QLatin1String("AB")); });
    // The text head and both letters are matched, so only a two-byte text "AB" is replaced.
    badUtf8.replace("\x62\x41\x42", "\x62\xc3\x28"); // "AB" becomes an invalid sequence
    QTest::newRow("invalid UTF-8 in a cell") << badUtf8 << false;
    QByteArray badRepeated =
        longTable([](int r, int c) { return c == 0 ? QStringLiteral("AB") : QString::number(r); });
    // QByteArray::replace changes every match, so every cell of column 0 gets the invalid
    // sequence.
    badRepeated.replace("\x62\x41\x42", "\x62\xc3\x28");
    QTest::newRow("invalid UTF-8 in a repeating text") << badRepeated << false;
    QTest::newRow("trailing bytes") << answer(
                                           2,
                                           [](QCborStreamWriter &w) {
                                             w.append(QLatin1String("columns"));
                                             writeColumns(w, {{"NO", "int32"}});
                                             w.append(QLatin1String("rows"));
                                             w.startArray(0);
                                             w.endArray();
                                           },
                                           QByteArray("\x01"))
                                    << false;
    // Dropping the last three bytes leaves the final row and the closing of the containers
    // incomplete.
    QTest::newRow("cut short") << usualTable().chopped(3) << false;
  }

  // Each answer is read twice: as it is, and with a first look at the first
  // 100 rows of a longer table, which must be what the whole table starts
  // with and change nothing of what the reading gives.
  void readsAsTheTreeDoes()
  {
    QFETCH(QByteArray, payload);
    QFETCH(bool, readAside);
    QString treeError;
    // The reference path: the whole message as a CBOR tree, then the table from its first output.
    const auto message = wire::decodeMessage(payload, &treeError);
    std::optional<wire::TableMap> fromTree;
    QString fromTreeError;
    if (message)
      fromTree =
          wire::TableMap::fromCbor(message->value(QStringLiteral("out")).toArray().at(0), &fromTreeError);
    // The first pass reads without a FirstRows, the second with one asking for 100 rows.
    for (const bool withFirst : {false, true}) {
      std::vector<wire::TableMap> shown;
      wire::FirstRows first{100, [&](wire::TableMap &&start) { shown.push_back(std::move(start)); }};
      QString answerError;
      auto answer = wire::decodeAnswer(payload, &answerError, withFirst ? &first : nullptr);
      // The callback runs at most once per read.
      QVERIFY(shown.size() <= 1);
      if (!shown.empty() && fromTree) {
        QCOMPARE(shown[0].rows.size(), 100);
        compareTables(shown[0], *fromTree);
        // A failing QCOMPARE inside compareTables returns only from that helper, so the test stops
        // here itself.
        if (QTest::currentTestFailed())
          return;
      }
      // Both paths must accept or reject the same payloads, and a rejected payload must give the
      // same error text.
      QCOMPARE(bool(answer), bool(message));
      if (!message) {
        QCOMPARE(answerError, treeError);
        continue;
      }
      QCOMPARE(answer->tables.size(), size_t(readAside ? 1 : 0));
      QString takenError;
      // takeTable gets the table for an output item, from `tables` when it was read aside or from
      // the tree otherwise, so its result and error must match fromCbor's.
      const auto taken = wire::takeTable(answer->message.value(QStringLiteral("out")).toArray().at(0),
                                         answer->tables, &takenError);
      QCOMPARE(bool(taken), bool(fromTree));
      QCOMPARE(takenError, fromTreeError);
      QCOMPARE(answer->message.value(QStringLiteral("id")), message->value(QStringLiteral("id")));
      if (!fromTree)
        continue;
      // A table read aside shows its first rows; one read as a tree may have
      // shown them before a later cell sent it there.
      if (withFirst && readAside && fromTree->rows.size() > 100)
        QCOMPARE(shown.size(), size_t(1));
      if (!withFirst || fromTree->rows.size() <= 100)
        QVERIFY(shown.empty());
      // Row counts are compared here because compareTables only checks that the taken table has no
      // more rows.
      QCOMPARE(taken->rows.size(), fromTree->rows.size());
      compareTables(*taken, *fromTree);
    }
  }

  void usualCellsKeepTheirValues()
  {
    // A null error pointer is accepted when no error text is needed.
    auto answer = wire::decodeAnswer(usualTable(), nullptr);
    QVERIFY(answer);
    auto table = wire::takeTable(answer->message.value(QStringLiteral("out")).toArray().at(0), answer->tables,
                                 nullptr);
    QVERIFY(table);
    const wire::Row &row = table->rows.at(0);
    QCOMPARE(row[0], QVariant(-42));
    QCOMPARE(row[1], QVariant(qlonglong(1) << 40));
    QCOMPARE(row[3], QVariant(QStringLiteral("FREN DİSKİ ÖN ĞÜŞİÖÇ")));
    // The datetime text has no zone, so it is compared with a QDateTime built from the date and
    // time alone.
    QCOMPARE(row[6], QVariant(QDateTime(QDate(2026, 12, 12), QTime(14, 35))));
    // A null cell gives an invalid QVariant, not an empty string.
    QVERIFY(!table->rows.at(1)[3].isValid());
  }

  // A table is handed over once; a second take, or a peer's output that
  // imitates a reference, is an error, never a crash or another table.
  void referencesAreTakenOnce()
  {
    auto answer = wire::decodeAnswer(usualTable(), nullptr);
    // Because usualTable is read aside, this output item is what takeTable resolves against
    // `tables`.
    const QCborValue output = answer->message.value(QStringLiteral("out")).toArray().at(0);
    QVERIFY(wire::takeTable(output, answer->tables, nullptr));
    QString error;
    QVERIFY(!wire::takeTable(output, answer->tables, &error));
    QVERIFY(!error.isEmpty());

    QCborMap forged;
    forged.insert(QStringLiteral("id"), 1);
    // Put into a new message, the same item arrives without any table behind it.
    forged.insert(QStringLiteral("out"), QCborArray{output});
    auto other = wire::decodeAnswer(forged.toCborValue().toCbor(), nullptr);
    QVERIFY(other);
    QVERIFY(other->tables.empty());
    QVERIFY(
        !wire::takeTable(other->message.value(QStringLiteral("out")).toArray().at(0), other->tables, &error));
  }
};

QTEST_GUILESS_MAIN(TestAnswer)
#include "tst_answer.moc"
