// The catalogue's look-ups on real storage, on SQLite and (when
// TARVESA_TEST_PG_URL names a database it may empty) on PostgreSQL: items
// found by their folded keys, and a database of the previous schema upgraded
// with its keys.

#include <demo/demodata.h>
#include <methods/common.h>
#include <methods/stock.h>
#include <storage/storage.h>
#include <textfold.h>

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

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
    // The later schema's columns first: SQLite checks every trigger when a
    // column goes.
    QStringList drops{"ALTER TABLE dealers DROP COLUMN credit_limit",
                      "ALTER TABLE stock_items DROP COLUMN discontinued",
                      "DROP TABLE stock_keys",           "DROP TABLE catalogue_state",
                      "DROP INDEX stock_items_name",     "DROP INDEX stock_items_new",
                      "DROP INDEX stock_items_campaign", "DELETE FROM schema_version WHERE version >= 7"};
    if (storage.isPostgres())
      drops << "DROP FUNCTION stock_keys_forget CASCADE"
            << "DROP FUNCTION stock_order_changed CASCADE"
            << "DROP INDEX IF EXISTS stock_items_search";
    else
      drops << "DROP TRIGGER stock_keys_delete"
            << "DROP TRIGGER stock_order_insert"
            << "DROP TRIGGER stock_order_update";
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
  }
};

QTEST_MAIN(TestStockSearch)
#include "tst_stocksearch.moc"
