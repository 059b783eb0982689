// The catalogue's look-ups on real storage, on SQLite and (when
// TARVESA_TEST_PG_URL names a database it may empty) on PostgreSQL: items
// found by their folded keys, and a database of the previous schema upgraded
// with its keys.

#include "admin/demodata.h"
#include "base/textfold.h"
#include "catalog/stocksearch.h"
#include "methods/common.h"
#include "storage/directquery.h"
#include "storage/schema.h"
#include "storage/stocklist.h"
#include "storage/storage.h"
#include <wire/answer.h>
#include <wire/cborout.h>

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

class TestStockSearch : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  std::map<QString, std::unique_ptr<backend::Storage>> storages;
  std::map<QString, std::unique_ptr<backend::ServerContext>> contexts;

  static constexpr int kItems = 400;

  backend::ServerContext &context(const QString &engine) { return *contexts.at(engine); }
  QSqlDatabase db(const QString &engine) { return storages.at(engine)->db(); }

  QString field(const QString &engine, int stokno, const char *column)
  {
    return backend::scalar(
               db(engine),
               QStringLiteral("SELECT %1 FROM stock_items WHERE stokno = ?").arg(QLatin1String(column)),
               {stokno})
        .toString();
  }

  // The stock numbers the search finds for `text`, checked against a plain
  // reading of its rules over stock_items.
  QList<int> checkedSearch(const QString &engine, const QString &text, int bound)
  {
    const QStringList words = backend::foldForSearch(text).split(' ', Qt::SkipEmptyParts);
    const QString compact = backend::compactForSearch(text);
    QList<int> expected[3];
    QSqlQuery q = backend::exec(
        db(engine), "SELECT s.stokno, s.search_text, s.code, s.barcode, s.oem_no, s.oem1, s.oem2, "
                    "s.oem3, s.oem4, s.finish_code FROM stock_items s ORDER BY s.name, s.stokno");
    while (q.next()) {
      const QString searchText = q.value(1).toString();
      bool exact = false;
      for (int c = 2; c <= 9; ++c)
        exact = exact || (!compact.isEmpty() && backend::compactForSearch(q.value(c).toString()) == compact);
      const bool startsWith =
          !compact.isEmpty() && (backend::compactForSearch(q.value(2).toString()).startsWith(compact) ||
                                 backend::compactForSearch(q.value(5).toString()).startsWith(compact));
      bool all = !words.isEmpty();
      for (const QString &word : words)
        all = all && searchText.contains(word);
      if (exact)
        expected[0] << q.value(0).toInt();
      else if (all)
        expected[startsWith ? 1 : 2] << q.value(0).toInt();
    }
    const QList<int> wanted = (expected[0] + expected[1] + expected[2]).mid(0, bound);
    const wire::TableMap found = backend::searchStock(context(engine), text, true, bound);
    QList<int> got;
    for (const wire::Row &row : found.rows)
      got << row.at(found.columnIndex("STOK_STOKNO")).toInt();
    [&] { QCOMPARE(got, wanted); }();
    // The method's answer, written straight from the database's cells, is
    // the same table byte for byte, with campaigns and without.
    for (const bool campaigns : {true, false}) {
      const QByteArray answer = backend::searchStockAnswer(context(engine), text, campaigns, bound);
      const QByteArray reference =
          backend::searchStock(context(engine), text, campaigns, bound).toCbor().toCbor();
      [&] { QCOMPARE(answer, reference); }();
      // Asked for its first rows ahead, it sends the table of just those,
      // when it has more, and the answer is the same.
      const wire::TableMap whole = backend::searchStock(context(engine), text, campaigns, bound);
      for (const qint64 firstRows : {qint64(1), qint64(whole.rows.size() / 2), qint64(whole.rows.size())}) {
        if (firstRows < 1)
          continue;
        QList<QByteArray> sent;
        const QByteArray withFirst = backend::searchStockAnswer(
            context(engine), text, campaigns, bound, firstRows, [&](const QByteArray &t) { sent.append(t); });
        wire::TableMap start = whole;
        start.rows = whole.rows.mid(0, firstRows);
        [&] {
          QCOMPARE(withFirst, reference);
          QCOMPARE(sent.size(), whole.rows.size() > firstRows ? 1 : 0);
          if (!sent.isEmpty())
            QCOMPARE(sent[0], start.toCbor().toCbor());
        }();
      }
      // In its frame, the client reads it with its table aside, not through
      // a CBOR tree.
      QCborMap message;
      message.insert(QStringLiteral("id"), 1);
      message.insert(QStringLiteral("out"), QCborArray{wire::preEncoded(answer)});
      const auto read = wire::decodeAnswer(wire::encodeAnswerFrame(message).mid(4), nullptr);
      [&] {
        QVERIFY(read);
        QCOMPARE(read->tables.size(), size_t(1));
      }();
    }
    return got;
  }

  // One data row per engine.
  void engines()
  {
    QTest::addColumn<QString>("engine");
    for (const auto &[engine, storage] : storages)
      QTest::newRow(qPrintable(engine)) << engine;
  }

private slots:
  void initTestCase()
  {
    QString error;
    backend::DemoOptions demo;
    demo.items = kItems;
    demo.dealers = 5;
    auto open = [&](const QString &engine, backend::StorageOptions options) {
      auto storage = std::make_unique<backend::Storage>(options);
      QVERIFY2(storage->open(&error), qPrintable(error));
      QVERIFY2(backend::fillDemoDataIfEmpty(*storage, demo, &error), qPrintable(error));
      contexts[engine] = std::make_unique<backend::ServerContext>(backend::ServerContext{*storage});
      storages[engine] = std::move(storage);
    };
    open(QStringLiteral("sqlite"), {dir.path(), {}});
    const QString url = qEnvironmentVariable("TARVESA_TEST_PG_URL");
    if (url.startsWith(QLatin1String("postgresql://"))) {
      try {
        backend::Storage wipe({{}, url});
        QSqlDatabase wiped = wipe.db();
        backend::exec(wiped, "DROP SCHEMA public CASCADE");
        backend::exec(wiped, "CREATE SCHEMA public");
        // Taken away for a while by theBlockIndexNeedsTheRightToCreateIt.
        backend::exec(wiped, "DO $$ BEGIN EXECUTE format('GRANT CREATE ON DATABASE %I TO CURRENT_USER', "
                             "current_database()); END $$");
      } catch (const std::exception &e) {
        QFAIL(e.what());
      }
      open(QStringLiteral("postgres"), {{}, url});
    } else {
      qInfo("PostgreSQL is not available (TARVESA_TEST_PG_URL): SQLite only");
    }
  }

  void everyKeyFindsItsItem_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("compact"); // the key given folded, or as the item carries it
    for (const auto &[engine, storage] : storages)
      for (const char *column : {"code", "barcode", "oem_no", "oem1", "oem2", "oem3", "finish_code"})
        for (bool compact : {true, false})
          QTest::addRow("%s %s %s", qPrintable(engine), column, compact ? "folded" : "as written")
              << engine << QString::fromLatin1(column) << compact;
  }
  void everyKeyFindsItsItem()
  {
    QFETCH(QString, engine);
    QFETCH(QString, column);
    QFETCH(bool, compact);
    // The first item that has the key at all (OEM2, OEM3 and the finish code
    // are often empty).
    const int stokno = backend::scalar(db(engine), QStringLiteral("SELECT MIN(stokno) FROM stock_items "
                                                                  "WHERE %1 <> '' AND stokno > 100")
                                                       .arg(column))
                           .toInt();
    QVERIFY(stokno > 0);
    const QString written = field(engine, stokno, column.toLatin1().constData());
    const QString key = compact ? backend::compactForSearch(written) : written.toLower();
    const auto found = backend::stockNumbersByKeys(context(engine), {key});
    QCOMPARE(found.value(key), QList<int>{stokno});
  }

  void aThousandKeysInOneCall_data() { engines(); }
  void aThousandKeysInOneCall()
  {
    QFETCH(QString, engine);
    QStringList keys;
    QHash<QString, int> expected;
    QSqlQuery q = backend::exec(db(engine), QStringLiteral("SELECT stokno, barcode, code FROM stock_items"));
    while (q.next()) {
      keys << q.value(1).toString() << backend::compactForSearch(q.value(2).toString());
      expected.insert(q.value(1).toString(), q.value(0).toInt());
    }
    for (int i = 0; i < 200; ++i)
      keys << QStringLiteral("YOK%1").arg(i);   // unknown keys are left out of the answer
    keys << QString() << QStringLiteral("-/ "); // keys that fold to nothing too
    QCOMPARE(keys.size(), 2 * kItems + 202);
    const auto found = backend::stockNumbersByKeys(context(engine), keys);
    QCOMPARE(found.size(), 2 * kItems);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      QCOMPARE(found.value(it.key()), QList<int>{it.value()});
    QVERIFY(!found.contains(QStringLiteral("YOK1")));
    QVERIFY(backend::stockNumbersByKeys(context(engine), {}).isEmpty());
  }

  void aSharedKeyNamesEveryItem_data() { engines(); }
  void aSharedKeyNamesEveryItem()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    // Item 9 carries item 7's code as its fourth OEM number, item 8 as its
    // finish code written another way.
    const QString code = field(engine, 7, "code");
    backend::inTransaction(connection, [&] {
      backend::exec(connection, "UPDATE stock_items SET oem4 = ? WHERE stokno = 9", {code});
      backend::exec(connection, "UPDATE stock_items SET finish_code = ? WHERE stokno = 8",
                    {code.toLower().replace(QLatin1Char('-'), QLatin1Char(' '))});
      backend::rebuildStockKeys(connection);
    });
    const QString key = backend::compactForSearch(code);
    QCOMPARE(backend::stockNumbersByKeys(context(engine), {key}).value(key), (QList<int>{7, 8, 9}));
    backend::inTransaction(connection, [&] {
      backend::exec(connection, "UPDATE stock_items SET oem4 = '' WHERE stokno = 9");
      backend::exec(connection, "UPDATE stock_items SET finish_code = '' WHERE stokno = 8");
      backend::rebuildStockKeys(connection);
    });
    QCOMPARE(backend::stockNumbersByKeys(context(engine), {key}).value(key), QList<int>{7});
  }

  void aDeletedItemTakesItsKeys_data() { engines(); }
  void aDeletedItemTakesItsKeys()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    backend::exec(connection,
                  "INSERT INTO stock_items (stokno, code, name, barcode, list_price, search_text) "
                  "VALUES (90001, 'SIL-1', 'SİLİNECEK', '8690000090001', 1, 'SIL-1 SILINECEK')");
    backend::exec(connection, "INSERT INTO stock_keys (key, stokno, kind) VALUES ('SIL1', 90001, 1), "
                              "('8690000090001', 90001, 2)");
    QCOMPARE(backend::stockNumbersByKeys(context(engine), {"SIL1"}).value("SIL1"), QList<int>{90001});
    backend::exec(connection, "DELETE FROM stock_items WHERE stokno = 90001");
    QVERIFY(backend::stockNumbersByKeys(context(engine), {"SIL1", "8690000090001"}).isEmpty());
  }

  // The search against a plain reading of its rules: every word in the
  // search text, or the whole text an item's key; exact keys first, then
  // codes and first OEM numbers starting with the text, then by name (as the
  // database sorts names) and stock number; the bound cuts the end.
  void searchFollowsItsRules_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bound");
    for (const auto &[engine, storage] : storages) {
      const QString code = field(engine, 57, "code"); // "XXX-100057"
      const QString barcode = field(engine, 58, "barcode");
      const QString oem = field(engine, 59, "oem_no"); // "1A2 345 678 BC"
      const QByteArray name = engine.toLatin1();
      const char *e = name.constData();
      QTest::addRow("%s one word", e) << engine << "filtre" << 10000;
      QTest::addRow("%s one word, bounded", e) << engine << "FİLTRE" << 7;
      QTest::addRow("%s three words", e) << engine << "fren balatası sol" << 10000;
      QTest::addRow("%s words in any order", e) << engine << "DOBLO FREN" << 10000;
      QTest::addRow("%s a short word", e) << engine << "ÖN 1.3" << 10000;
      QTest::addRow("%s short words only", e) << engine << "a b" << 25;
      QTest::addRow("%s a code", e) << engine << code << 10000;
      QTest::addRow("%s a code written otherwise", e) << engine << code.toLower().replace('-', ' ') << 10000;
      QTest::addRow("%s the start of a code", e) << engine << code.left(7) << 30;
      QTest::addRow("%s a barcode", e) << engine << barcode << 10000;
      QTest::addRow("%s an OEM number", e) << engine << oem << 10000;
      QTest::addRow("%s an OEM number without blanks", e)
          << engine << backend::compactForSearch(oem) << 10000;
      // A long number is looked up by its end and checked whole.
      QTest::addRow("%s the middle of a number", e) << engine << field(engine, 60, "oem1").mid(1, 8) << 10000;
      QTest::addRow("%s a number ending like another", e)
          << engine << "9" + field(engine, 61, "barcode").right(7) << 10000;
      // Number words (six characters and more with a digit) are found
      // through the ends of the search text's words.
      QTest::addRow("%s a number inside a code", e) << engine << code.mid(2) << 10000;
      QTest::addRow("%s a number ending a barcode", e) << engine << barcode.right(6) << 10000;
      QTest::addRow("%s a finish code", e)
          << engine
          << backend::scalar(db(engine), "SELECT MIN(finish_code) FROM stock_items WHERE finish_code <> ''")
                 .toString()
          << 10000;
      QTest::addRow("%s leading zeros", e) << engine << barcode.mid(3) << 10000;
      QTest::addRow("%s a number every barcode starts with", e) << engine << barcode.left(7) << 10000;
      QTest::addRow("%s a number and a word", e) << engine << barcode.left(8) + " filtre" << 5;
      QTest::addRow("%s a number longer than any word", e) << engine << barcode + "0" << 10000;
      QTest::addRow("%s a number with a Turkish letter", e) << engine << "Ş" + barcode.right(7) << 10000;
      QTest::addRow("%s wildcards", e) << engine << "%%% _" << 10000;
      QTest::addRow("%s a quote", e) << engine << "FREN\" \"" << 10000;
      QTest::addRow("%s nothing", e) << engine << "ZZZZQ" << 10000;
      QTest::addRow("%s blanks", e) << engine << "   " << 10000;
    }
  }
  void searchFollowsItsRules()
  {
    QFETCH(QString, engine);
    QFETCH(QString, text);
    QFETCH(int, bound);
    const QList<int> got = checkedSearch(engine, text, bound);
    if (QTest::currentTestFailed())
      return;
    if (text == QLatin1String("filtre"))
      QVERIFY(got.size() > 3); // the words find something at all
  }

  // On PostgreSQL a common word is looked for up to the rank where the
  // sample of the list says enough items hold it, and past it when the
  // sample was wrong. Here the sample was taken while every item held the
  // word, and the first 300 lost it since: a change of search text alone
  // moves no item in the name order, so the sample is kept. Bound 7 finds
  // none before that rank, bound 150 some.
  void aStaleSampleStillFindsTheFirstItems_data() { engines(); }
  void aStaleSampleStillFindsTheFirstItems()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    const auto dropWord = [&](const QString &where) {
      backend::exec(connection,
                    "UPDATE stock_items SET search_text = replace(search_text, ' ZQWXV', '') " + where);
    };
    backend::exec(connection, "UPDATE stock_items SET search_text = search_text || ' ZQWXV'");
    QCOMPARE(checkedSearch(engine, "ZQWXV", 7).size(), 7);
    dropWord("WHERE stokno IN (SELECT stokno FROM stock_items ORDER BY name, stokno LIMIT 300)");
    for (const int bound : {7, 150})
      QCOMPARE(checkedSearch(engine, "ZQWXV", bound).size(), qMin(bound, kItems - 300));
    dropWord({});
    QVERIFY(checkedSearch(engine, "ZQWXV", 7).isEmpty());
  }

  // The engines' own interfaces read every kind of cell the search reads:
  // numbers of each width, doubles, truth values, Turkish text, nulls, and
  // values bound in order ("?" in quoted text is text); a failing statement
  // raises StorageError and leaves the connection usable.
  void directQueryReadsItsCells_data() { engines(); }
  void directQueryReadsItsCells()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    auto text = [](const backend::DirectQuery &q, int column) {
      return QByteArray(q.text(column).data(), qsizetype(q.text(column).size()));
    };
    backend::DirectQuery q(connection,
                           "SELECT 7, -2147483648, 9007199254740993, CAST(2.5 AS DOUBLE PRECISION), 1 = 1, "
                           "'İş ''?''', NULL, ?, ?, '?'",
                           {qint64(-5), QByteArray("ÖN ?")});
    QVERIFY(q.next());
    QCOMPARE(q.integer(0), 7);
    QCOMPARE(q.integer(1), qint64(-2147483648));
    QCOMPARE(q.integer(2), qint64(9007199254740993));
    QCOMPARE(q.real(3), 2.5);
    QCOMPARE(q.integer(4), 1);
    QCOMPARE(text(q, 5), QByteArray("İş '?'"));
    QVERIFY(q.isNull(6));
    QCOMPARE(q.integer(6), 0);
    QVERIFY(q.text(6).empty());
    QCOMPARE(q.integer(7), -5);
    QCOMPARE(text(q, 8), QByteArray("ÖN ?"));
    QCOMPARE(text(q, 9), QByteArray("?"));
    QVERIFY(!q.next());
    QVERIFY_THROWS_EXCEPTION(backend::StorageError, backend::DirectQuery(connection, "SELECT nosuchcolumn"));
    backend::DirectQuery again(connection, "SELECT COUNT(*) FROM stock_items WHERE stokno <= ?",
                               {qint64(10)});
    QVERIFY(again.next());
    QCOMPARE(again.integer(0), 10);
  }

  // The writers of one SQLite database take turns in the process: many at
  // once all land, one whose work fails gives its turn back, and a
  // transaction begun inside another on the same connection fails instead
  // of waiting for itself.
  void writersTakeTurns()
  {
    backend::Storage &storage = *storages.at(QStringLiteral("sqlite"));
    QSqlDatabase main = storage.db();
    backend::exec(main, "CREATE TABLE IF NOT EXISTS turns (n INTEGER)");
    std::atomic<int> faults{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
      writers.emplace_back([&] {
        try {
          QSqlDatabase db = storage.db();
          for (int i = 0; i < 25; ++i) {
            backend::inTransaction(db, [&] { backend::exec(db, "INSERT INTO turns VALUES (1)"); });
            try {
              backend::inTransaction(db, [&] {
                backend::exec(db, "INSERT INTO turns VALUES (2)");
                throw std::runtime_error("the work failed");
              });
            } catch (const std::runtime_error &) {
            }
          }
        } catch (...) {
          ++faults;
        }
      });
    for (std::thread &writer : writers)
      writer.join();
    QCOMPARE(faults.load(), 0);
    QCOMPARE(backend::scalar(main, "SELECT COUNT(*) FROM turns WHERE n = 1").toInt(), 100);
    QCOMPARE(backend::scalar(main, "SELECT COUNT(*) FROM turns WHERE n = 2").toInt(), 0);
    // A transaction inside another is a savepoint of it: its failure undoes
    // its own work only, and the outer one's commit keeps the rest.
    backend::inTransaction(main, [&] {
      backend::exec(main, "INSERT INTO turns VALUES (3)");
      try {
        backend::inTransaction(main, [&] {
          backend::exec(main, "INSERT INTO turns VALUES (4)");
          throw std::runtime_error("the inner work failed");
        });
      } catch (const std::runtime_error &) {
      }
      backend::inTransaction(main, [&] { backend::exec(main, "INSERT INTO turns VALUES (5)"); });
    });
    QCOMPARE(backend::scalar(main, "SELECT COUNT(*) FROM turns WHERE n IN (3, 5)").toInt(), 2);
    QCOMPARE(backend::scalar(main, "SELECT COUNT(*) FROM turns WHERE n = 4").toInt(), 0);
    std::thread after([&] {
      try {
        QSqlDatabase db = storage.db();
        backend::inTransaction(db, [&] { backend::exec(db, "DELETE FROM turns"); });
      } catch (...) {
        ++faults;
      }
    });
    after.join();
    QCOMPARE(faults.load(), 0);
    QCOMPARE(backend::scalar(main, "SELECT COUNT(*) FROM turns").toInt(), 0);

    // A writer that waits too long for its turn fails as "locked"; the
    // writers behind it are served when the turn passes.
    backend::setSqliteWriterWait(std::chrono::milliseconds(100));
    std::atomic<int> locked{0}, written{0};
    backend::inTransaction(main, [&] {
      backend::exec(main, "INSERT INTO turns VALUES (3)");
      std::thread impatient([&] {
        try {
          QSqlDatabase db = storage.db();
          backend::inTransaction(db, [&] { backend::exec(db, "INSERT INTO turns VALUES (4)"); });
        } catch (const backend::StorageError &) {
          ++locked;
        }
      });
      impatient.join();
    });
    backend::setSqliteWriterWait(std::chrono::seconds(10));
    std::thread next([&] {
      try {
        QSqlDatabase db = storage.db();
        backend::inTransaction(db, [&] { backend::exec(db, "INSERT INTO turns VALUES (5)"); });
        ++written;
      } catch (...) {
      }
    });
    next.join();
    QCOMPARE(locked.load(), 1);
    QCOMPARE(written.load(), 1);
    QCOMPARE(backend::scalar(main, "SELECT COUNT(*) FROM turns").toInt(), 2);
  }

  // Values reach the statement as they are, whether bound to a kept
  // statement or written into one planned for them.
  void valuesArriveAsTheyAre_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("reused");
    for (const auto &[engine, storage] : storages)
      for (const bool reused : {false, true})
        QTest::newRow(qPrintable(engine + (reused ? " kept" : " planned for its values")))
            << engine << reused;
  }
  void valuesArriveAsTheyAre()
  {
    QFETCH(QString, engine);
    QFETCH(bool, reused);
    const QByteArray texts[] = {"O'Reilly", "a\\b\\'c", "%_?", "'; DROP TABLE stock_items; --", "İş ÖN", ""};
    for (const QByteArray &value : texts) {
      backend::DirectQuery q(db(engine), "SELECT ?, 1 -?, ? || 'x'", {value, qint64(-3), value},
                             reused ? backend::DirectQuery::Plan::Reused
                                    : backend::DirectQuery::Plan::PerValues);
      QVERIFY(q.next());
      QCOMPARE(QByteArray(q.text(0).data(), qsizetype(q.text(0).size())), value);
      QCOMPARE(q.integer(1), 4);
      QCOMPARE(QByteArray(q.text(2).data(), qsizetype(q.text(2).size())), value + "x");
    }
    backend::DirectQuery count(db(engine), "SELECT COUNT(*) FROM stock_items");
    QVERIFY(count.next());
    QCOMPARE(count.integer(0), kItems);
  }

  // A statement kept prepared on the connection reads its new values each
  // time, survives a failed transaction, and is prepared again when the
  // server has dropped it.
  void reusedStatementsReadTheirValues_data() { engines(); }
  void reusedStatementsReadTheirValues()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    const QByteArray sql = "SELECT COUNT(*) FROM stock_items WHERE stokno <= ? AND stokno > ?";
    auto count = [&](qint64 through, qint64 after) {
      backend::DirectQuery q(connection, sql, {through, after}, backend::DirectQuery::Plan::Reused);
      return q.next() ? q.integer(0) : -1;
    };
    QCOMPARE(count(10, 0), 10);
    QCOMPARE(count(30, 25), 5);
    backend::directExec(connection, "BEGIN");
    QVERIFY_THROWS_EXCEPTION(backend::StorageError, backend::DirectQuery(connection, "SELECT nosuchcolumn"));
    backend::directExec(connection, "ROLLBACK");
    QCOMPARE(count(7, 3), 4);
    if (engine == QLatin1String("postgres"))
      backend::directExec(connection, "DEALLOCATE ALL");
    QCOMPARE(count(12, 2), 10);
    QVERIFY_THROWS_EXCEPTION(backend::StorageError,
                             backend::DirectQuery(connection,
                                                  "SELECT nosuchcolumn FROM stock_items WHERE stokno = ?",
                                                  {qint64(1)}, backend::DirectQuery::Plan::Reused));
    QCOMPARE(count(5, 0), 5);
  }

  // The answer's quantity on open orders follows the orders: lines of an
  // open order count what is neither delivered nor cancelled, an order
  // closed (status 6) no longer counts.
  void openOrdersFollowTheOrders_data() { engines(); }
  void openOrdersFollowTheOrders()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    const QString code = field(engine, 57, "code");
    auto openOrders = [&] {
      const QByteArray answer = backend::searchStockAnswer(context(engine), code, true, 1);
      [&] { QCOMPARE(answer, backend::searchStock(context(engine), code, true, 1).toCbor().toCbor()); }();
      const auto table = wire::TableMap::fromCbor(QCborValue::fromCbor(answer), nullptr);
      [&] {
        QVERIFY(table && table->rows.size() == 1);
        QCOMPARE(table->rows[0].at(table->columnIndex("STOK_STOKNO")).toInt(), 57);
      }();
      return table ? table->rows[0].at(table->columnIndex("ALINANSIPARIS")).toDouble() : -1.0;
    };
    const double before = openOrders();
    const int order = backend::inTransaction(connection, [&] {
      backend::exec(connection, "INSERT INTO orders (carino, created_at, status) VALUES "
                                "((SELECT MIN(carino) FROM dealers), '2026-01-02T10:00:00', 2)");
      const int sirano = backend::scalar(connection, "SELECT MAX(sirano) FROM orders").toInt();
      backend::exec(connection,
                    "INSERT INTO order_lines (order_id, stokno, quantity, delivered, cancelled, first_price, "
                    "unit_price, vat_rate, created_at) VALUES (?, 57, 5, 1, 1, 10, 10, 20, 'x'), "
                    "(?, 57, 2.5, 0, 0, 10, 10, 20, 'x')",
                    {sirano, sirano});
      return sirano;
    });
    QCOMPARE(openOrders(), before + 5.5);
    backend::exec(connection, "UPDATE orders SET status = 6 WHERE sirano = ?", {order});
    QCOMPARE(openOrders(), before);
    backend::exec(connection, "DELETE FROM orders WHERE sirano = ?", {order});
  }

  // A new, renamed or deleted item is in its place at the next search.
  void theNameOrderFollowsChanges_data() { engines(); }
  void theNameOrderFollowsChanges()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    auto names = [&] {
      const wire::TableMap found = backend::searchStock(context(engine), "SIRALAMA", true);
      QStringList list;
      for (const wire::Row &row : found.rows)
        list << row.at(found.columnIndex("ADI")).toString();
      return list;
    };
    auto add = [&](int stokno, const QString &name) {
      backend::exec(connection,
                    "INSERT INTO stock_items (stokno, code, name, barcode, list_price, search_text) "
                    "VALUES (?, ?, ?, ?, 1, ?)",
                    {stokno, QStringLiteral("SR-%1").arg(stokno), name, QStringLiteral("B%1").arg(stokno),
                     backend::foldForSearch(name)});
    };
    add(90101, "SIRALAMA B");
    QCOMPARE(names(), QStringList{"SIRALAMA B"});
    add(90102, "SIRALAMA A");
    QCOMPARE(names(), (QStringList{"SIRALAMA A", "SIRALAMA B"}));
    backend::exec(connection, "UPDATE stock_items SET name = 'SIRALAMA C' WHERE stokno = 90102");
    QCOMPARE(names(), (QStringList{"SIRALAMA B", "SIRALAMA C"}));
    backend::exec(connection, "DELETE FROM stock_items WHERE stokno IN (90101, 90102)");
    QCOMPARE(names(), QStringList{});
  }

  // An item's numbers follow its search text: a changed number is found by
  // its new value only, a deleted item by none.
  void numbersFollowTheSearchText_data() { engines(); }
  void numbersFollowTheSearchText()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    backend::exec(connection,
                  "INSERT INTO stock_items (stokno, code, name, barcode, list_price, search_text) VALUES "
                  "(90501, 'NO-1', 'NUMARALI', 'B90501', 1, 'NO-1 NUMARALI XY-0012345678  SON1234567')");
    QCOMPARE(checkedSearch(engine, "0012345678", 10000), QList<int>{90501});
    QCOMPARE(checkedSearch(engine, "1234567", 10000), QList<int>{90501});
    backend::exec(connection, "UPDATE stock_items SET search_text = 'NO-1 NUMARALI XY-0076543210' WHERE "
                              "stokno = 90501");
    QVERIFY(checkedSearch(engine, "0012345678", 10000).isEmpty());
    QCOMPARE(checkedSearch(engine, "Y-0076543210", 10000), QList<int>{90501});
    backend::exec(connection, "DELETE FROM stock_items WHERE stokno = 90501");
    QVERIFY(checkedSearch(engine, "0076543210", 10000).isEmpty());
    QCOMPARE(backend::scalar(connection, "SELECT COUNT(*) FROM stock_number_suffixes WHERE stokno = 90501")
                 .toInt(),
             0);
  }

  // Every change of the catalogue reaches the search list: many items put
  // into one gap of the name order (each after the last, all at once, and
  // each before the last, one at a time), a changed price, a renamed and a
  // deleted item.
  void theListFollowsEveryChange_data() { engines(); }
  void theListFollowsEveryChange()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    auto add = [&](int stokno) {
      backend::exec(connection,
                    "INSERT INTO stock_items (stokno, code, name, barcode, list_price, search_text) "
                    "VALUES (?, ?, 'AYNI SIRA PARCA', ?, 1, 'AYNI SIRA PARCA')",
                    {stokno, QStringLiteral("AS-%1").arg(stokno), QStringLiteral("B%1").arg(stokno)});
    };
    for (int stokno = 90200; stokno < 90280; ++stokno)
      add(stokno);
    QCOMPARE(checkedSearch(engine, "AYNI SIRA", 10000).size(), 80);
    for (int stokno = 90399; stokno >= 90320; --stokno) {
      add(stokno);
      QVERIFY(backend::refreshStockList(connection));
    }
    QVERIFY(!backend::refreshStockList(connection));
    QCOMPARE(checkedSearch(engine, "AYNI SIRA", 10000).size(), 160);
    // A word too short for the trigram index is checked in the texts kept
    // beside the list, which follow its ranks.
    QCOMPARE(checkedSearch(engine, "SIRA PA", 10000).size(), 160);
    if (QTest::currentTestFailed())
      return;

    backend::exec(connection, "UPDATE stock_items SET list_price = 123.5, campaign_price = 0, disc1 = 0, "
                              "disc2 = 0, disc3 = 0, disc4 = 0 WHERE stokno = 90330");
    backend::exec(connection, "UPDATE stock_items SET name = 'AYNI SIRA A', search_text = 'AYNI SIRA A ZQ' "
                              "WHERE stokno = 90390");
    backend::exec(connection, "DELETE FROM stock_items WHERE stokno BETWEEN 90240 AND 90249");
    QCOMPARE(checkedSearch(engine, "SIRA ZQ", 10000), QList<int>{90390});
    QCOMPARE(checkedSearch(engine, "SIRA PA", 10000).size(), 149);
    const QList<int> found = checkedSearch(engine, "AYNI SIRA", 10000);
    QCOMPARE(found.size(), 150);
    QCOMPARE(found.first(), 90390);
    const wire::TableMap table = backend::searchStock(context(engine), "AYNI SIRA", true);
    const int changed = found.indexOf(90330);
    QCOMPARE(table.rows[changed].at(table.columnIndex("LISTEFIYAT1")).toDouble(), 123.5);
    QCOMPARE(table.rows[0].at(table.columnIndex("ADI")).toString(), QStringLiteral("AYNI SIRA A"));

    backend::exec(connection, "DELETE FROM stock_items WHERE stokno BETWEEN 90200 AND 90399");
    QVERIFY(checkedSearch(engine, "AYNI SIRA", 10000).isEmpty());
    QVERIFY(checkedSearch(engine, "SIRA ZQ", 10000).isEmpty());
    QCOMPARE(backend::scalar(connection, "SELECT COUNT(*) FROM stock_list").toInt(), kItems);
  }

  // The texts kept beside the list follow a row of it changed in place too
  // (the list's own code deletes and inserts), rank or text; the change is
  // rolled back.
  void theTextsFollowAnUpdatedRow_data() { engines(); }
  void theTextsFollowAnUpdatedRow()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    const auto mirrored = [&] {
      return backend::scalar(connection,
                             "SELECT COUNT(*) FROM stock_list l JOIN stock_list_text t ON t.rank = "
                             "l.rank AND t.search_text = l.search_text")
                     .toInt() == kItems &&
             backend::scalar(connection, "SELECT COUNT(*) FROM stock_list_text").toInt() == kItems;
    };
    QVERIFY(connection.transaction());
    backend::exec(connection, "UPDATE stock_list SET search_text = search_text || ' QW' WHERE stokno = 3");
    const bool textFollowed = mirrored();
    backend::exec(connection, "UPDATE stock_list SET rank = rank + 1 WHERE stokno = 5");
    const bool rankFollowed = mirrored();
    QVERIFY(connection.rollback());
    QVERIFY(textFollowed);
    QVERIFY(rankFollowed);
    QVERIFY(mirrored());
  }

  // The new and the campaign items are answered straight from the list's
  // cells as their tables, byte for byte, with and without campaigns, and
  // follow a change of the catalogue at once; their first rows go ahead.
  void theListsAnswerAsTheirTables_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("newItems");
    for (const auto &[engine, storage] : storages)
      for (const bool newItems : {true, false})
        QTest::addRow("%s %s", qPrintable(engine), newItems ? "new items" : "campaign items")
            << engine << newItems;
  }
  void theListsAnswerAsTheirTables()
  {
    QFETCH(QString, engine);
    QFETCH(bool, newItems);
    backend::ServerContext &c = context(engine);
    const auto table = [&](bool campaigns) {
      return newItems ? backend::newItems(c, campaigns) : backend::campaignItems(c, campaigns);
    };
    const auto answer = [&](bool campaigns, qint64 firstRows, std::function<void(const QByteArray &)> send) {
      return newItems ? backend::newItemsAnswer(c, campaigns, firstRows, send)
                      : backend::campaignItemsAnswer(c, campaigns, firstRows, send);
    };
    const auto check = [&] {
      for (const bool campaigns : {true, false}) {
        const wire::TableMap whole = table(campaigns);
        const QByteArray reference = whole.toCbor().toCbor();
        QCOMPARE(answer(campaigns, 0, {}), reference);
        for (const qint64 firstRows : {qint64(1), qint64(whole.rows.size() / 2), qint64(whole.rows.size())}) {
          if (firstRows < 1)
            continue;
          QList<QByteArray> sent;
          QCOMPARE(answer(campaigns, firstRows, [&](const QByteArray &t) { sent.append(t); }), reference);
          QCOMPARE(sent.size(), whole.rows.size() > firstRows ? 1 : 0);
          wire::TableMap start = whole;
          start.rows = whole.rows.mid(0, firstRows);
          if (!sent.isEmpty())
            QCOMPARE(sent[0], start.toCbor().toCbor());
        }
      }
    };
    const wire::TableMap before = table(true);
    QVERIFY(before.rows.size() > 3);
    if (!newItems)
      QVERIFY(table(false).rows.isEmpty()); // no campaigns, no campaign items
    check();
    if (QTest::currentTestFailed())
      return;
    // An item joins the list and another leaves it; the answers follow.
    QSqlDatabase connection = db(engine);
    const int first = before.rows.first().at(before.columnIndex("STOK_STOKNO")).toInt();
    const int other =
        backend::scalar(connection, newItems ? "SELECT MIN(stokno) FROM stock_items WHERE is_new = 0"
                                             : "SELECT MIN(stokno) FROM stock_items WHERE "
                                               "campaign_price = 0 AND list_price > 10")
            .toInt();
    const char *join = newItems ? "UPDATE stock_items SET is_new = 1 WHERE stokno = ?"
                                : "UPDATE stock_items SET campaign_price = list_price / 2 WHERE stokno = ?";
    const char *leave = newItems ? "UPDATE stock_items SET is_new = 0 WHERE stokno = ?"
                                 : "UPDATE stock_items SET campaign_price = 0 WHERE stokno = ?";
    backend::inTransaction(connection, [&] {
      backend::exec(connection, join, {other});
      backend::exec(connection, leave, {first});
    });
    const wire::TableMap after = table(true);
    QCOMPARE(after.rows.size(), before.rows.size());
    QVERIFY(after.rows.first().at(after.columnIndex("STOK_STOKNO")).toInt() != first);
    check();
    backend::inTransaction(connection, [&] {
      backend::exec(connection, leave, {other});
      backend::exec(connection, join, {first});
    });
  }

  // The cells the list keeps encoded read as the columns do, for the values
  // at the edges of their encoding: texts of 23/24 and 255/256 bytes and
  // longer, Turkish letters, numbers below zero and past 16 and 32 bits,
  // the second stock state, and (SQLite) a text that is not UTF-8; after an
  // item changes, too.
  void cellsKeptEncodedReadAsTheColumns_data() { engines(); }
  void cellsKeptEncodedReadAsTheColumns()
  {
    QFETCH(QString, engine);
    QSqlDatabase connection = db(engine);
    const bool postgres = storages.at(engine)->isPostgres();
    backend::exec(
        connection,
        QStringLiteral(
            "INSERT INTO stock_items (stokno, code, name, brand, model, other_name, unit, oem1, oem2, "
            "barcode, barcode_no, is_new, status1, status2, has_picture, on_hand, on_order, "
            "list_price, search_text) VALUES (90601, 'UC-1', 'UÇ DEĞER ŞİŞ', ?, ?, ?, 'ADET', ?, ?, "
            "'B90601', ?, -1, -30000, 1, 70000, -2.5, 1e300, 10, 'UC-1 UC DEGER SIS') ")
            .arg(QString()),
        {QString(23, 'M'), QString(24, 'N'), QString(255, 'O'), QString(256, 'P'),
         QStringLiteral("ğüşiöç").repeated(100), postgres ? 2147483647 : qint64(5000000000)});
    if (!postgres)
      backend::exec(connection,
                    "UPDATE stock_items SET unit = CAST(X'41FF42C328' AS TEXT) WHERE stokno = 90601");
    QCOMPARE(checkedSearch(engine, "UC-1", 10), QList<int>{90601});
    backend::exec(connection,
                  "UPDATE stock_items SET status2 = 2, on_hand = 4, brand = 'YENİ MARKA', barcode_no "
                  "= -70000 WHERE stokno = 90601");
    QCOMPARE(checkedSearch(engine, "UC-1", 10), QList<int>{90601});
    if (postgres) {
      // A server of the version before, beside this one, writes the item
      // back into the list without its cells.
      backend::inTransaction(connection, [&] {
        backend::exec(connection,
                      "CREATE TEMP TABLE earlier ON COMMIT DROP AS SELECT * FROM stock_list WHERE "
                      "stokno = 90601");
        backend::exec(connection, "UPDATE earlier SET cells = NULL");
        backend::exec(connection, "DELETE FROM stock_list WHERE stokno = 90601");
        backend::exec(connection, "INSERT INTO stock_list SELECT * FROM earlier");
      });
      QCOMPARE(checkedSearch(engine, "UC-1", 10), QList<int>{90601});
    }
    backend::exec(connection, "DELETE FROM stock_items WHERE stokno = 90601");
  }

  // PostgreSQL's index of the texts by their blocks needs btree_gin. A role
  // that may not create it still gets its database upgraded, with the index
  // it had; one that may gets the new index.
  void theBlockIndexNeedsTheRightToCreateIt()
  {
    if (!storages.count(QStringLiteral("postgres")))
      QSKIP("PostgreSQL is not available (TARVESA_TEST_PG_URL)");
    QSqlDatabase connection = db(QStringLiteral("postgres"));
    const auto indexes = [](QSqlDatabase connection) {
      QStringList names;
      QSqlQuery q = backend::exec(
          connection, "SELECT indexname FROM pg_indexes WHERE tablename = 'stock_list_text' ORDER BY 1");
      while (q.next())
        names << q.value(0).toString();
      return names;
    };
    const auto reopen = [&] {
      QString error;
      backend::Storage reopened({{}, qEnvironmentVariable("TARVESA_TEST_PG_URL")});
      [&] { QVERIFY2(reopened.open(&error), qPrintable(error)); }();
      return indexes(reopened.db());
    };
    const auto grant = [&](const char *statement) {
      backend::exec(connection,
                    QStringLiteral("DO $$ BEGIN EXECUTE format('%1 CREATE ON DATABASE %I %2 "
                                   "CURRENT_USER', current_database()); END $$")
                        .arg(QLatin1String(statement), QLatin1String(statement[0] == 'G' ? "TO" : "FROM")));
    };
    const QStringList before = indexes(connection);
    QVERIFY(before.contains("stock_list_text_block"));
    // Back to the schema before, without the extension.
    backend::exec(connection, "DROP EXTENSION btree_gin CASCADE");
    backend::exec(
        connection,
        "CREATE INDEX stock_list_text_search ON stock_list_text USING gin (search_text gin_trgm_ops)");
    backend::exec(connection, "DELETE FROM schema_version WHERE version >= 14");
    grant("REVOKE");
    {
      // The right comes back whatever happens: the test database keeps it.
      const auto regrant = qScopeGuard([&] { grant("GRANT"); });
      QCOMPARE(reopen(), (QStringList{"stock_list_text_pkey", "stock_list_text_search"}));
    }
    QCOMPARE(storages.at(QStringLiteral("postgres"))->schemaVersion(),
             int(backend::schemaMigrations().size()));
    QCOMPARE(checkedSearch(QStringLiteral("postgres"), "filtre", 7).size(), 7);
    backend::exec(connection, "DELETE FROM schema_version WHERE version >= 14");
    QCOMPARE(reopen(), before);
  }

  // A database of the schema before the keys: the upgrade at the next start
  // adds them for the items already there and keeps everything else.
  void anOlderDatabaseGetsItsKeysOnUpgrade_data() { engines(); }
  void anOlderDatabaseGetsItsKeysOnUpgrade()
  {
    QFETCH(QString, engine);
    backend::Storage &storage = *storages.at(engine);
    QSqlDatabase connection = storage.db();
    const int version = storage.schemaVersion();
    const int orders = backend::scalar(connection, "SELECT COUNT(*) FROM orders").toInt();
    const QString barcode = field(engine, 123, "barcode");
    // The triggers first, then the later schema's columns: SQLite checks
    // every trigger when a column goes.
    QStringList drops{"DROP TABLE stock_list_text"};
    if (storage.isPostgres())
      drops << "DROP FUNCTION stock_list_mirror CASCADE"
            << "DROP FUNCTION stock_list_note CASCADE"
            << "DROP FUNCTION stock_keys_forget CASCADE"
            << "DROP FUNCTION stock_order_changed CASCADE"
            << "DROP INDEX IF EXISTS stock_items_search"
            << "DROP FUNCTION stock_list_cells CASCADE"
            << "DROP FUNCTION stock_cells"
            << "DROP FUNCTION cbor_text"
            << "DROP FUNCTION cbor_real"
            << "DROP FUNCTION cbor_int"
            << "DROP FUNCTION cbor_head";
    else
      drops << "DROP TABLE stock_list_search"
            << "DROP TRIGGER stock_list_item_insert"
            << "DROP TRIGGER stock_list_item_delete"
            << "DROP TRIGGER stock_list_item_update"
            << "DROP TRIGGER stock_keys_delete"
            << "DROP TRIGGER stock_order_insert"
            << "DROP TRIGGER stock_order_update";
    drops << "DROP TABLE stock_number_suffixes"
          << "DROP TABLE stock_list"
          << "DROP TABLE stock_list_changes"
          << "ALTER TABLE dealers DROP COLUMN credit_limit"
          << "ALTER TABLE stock_items DROP COLUMN discontinued"
          << "DROP TABLE stock_keys"
          << "DROP TABLE catalogue_state"
          << "DROP INDEX stock_items_name"
          << "DROP INDEX stock_items_new"
          << "DROP INDEX stock_items_campaign"
          << "DELETE FROM schema_version WHERE version >= 7";
    backend::inTransaction(connection, [&] {
      for (const QString &drop : drops)
        backend::exec(connection, drop);
    });
    QCOMPARE(storage.schemaVersion(), 6);

    QString error;
    backend::StorageOptions options;
    if (storage.isPostgres())
      options.databaseUrl = qEnvironmentVariable("TARVESA_TEST_PG_URL");
    else
      options.dataDir = dir.path();
    backend::Storage reopened(options);
    QVERIFY2(reopened.open(&error), qPrintable(error));
    QCOMPARE(reopened.schemaVersion(), version);
    QCOMPARE(backend::scalar(reopened.db(), "SELECT COUNT(*) FROM orders").toInt(), orders);
    QCOMPARE(backend::scalar(reopened.db(), "SELECT COUNT(*) FROM stock_items").toInt(), kItems);
    QCOMPARE(backend::stockNumbersByKeys(context(engine), {barcode}).value(barcode), QList<int>{123});
    // The search list was built from the items there were.
    QCOMPARE(backend::scalar(reopened.db(), "SELECT COUNT(*) FROM stock_list").toInt(), kItems);
    QCOMPARE(backend::scalar(reopened.db(), "SELECT COUNT(*) FROM stock_list_text").toInt(), kItems);
    QVERIFY(checkedSearch(engine, "filtre", 10000).size() > 3);
    QVERIFY(!checkedSearch(engine, "filtre ön", 10000).isEmpty()); // a short word, checked in the texts
    QCOMPARE(checkedSearch(engine, barcode.right(8), 10000), QList<int>{123});
  }
};

QTEST_MAIN(TestStockSearch)
#include "tst_stocksearch.moc"
