// Filling the demo catalogue against a bulk load of the same rows (SQLite).
//
//   build/bench/bench_fill [ITEMS] [DIR]
//
// Fills a new database of ITEMS parts (default 200,000) in DIR (default: a
// temporary folder; give one to keep the database for other benchmarks),
// then loads the same catalogue rows into new databases two ways, each with
// the same indexes, keys and trigram index built once after:
// - bulk insert: the rows, already made and held in memory, inserted with
//   prepared multi-row statements in one transaction (the clock runs only
//   while they are inserted, not while they are read from the first file);
// - copy: one INSERT ... SELECT per table from the first file, the floor of
//   what SQLite can do.
// Prints the times and the ratios of the fill to each.

#include "admin/demodata.h"
#include "storage/stocklist.h"
#include "storage/storage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <tuple>

namespace {

// Loads stock_items and stock_keys of `source` (a filled database file) into
// the empty catalogue of `db`; returns the seconds spent inserting.
double bulkInsert(QSqlDatabase &db, const QString &source)
{
  backend::exec(db, QStringLiteral("ATTACH DATABASE '%1' AS src").arg(source));
  double seconds = 0;
  QElapsedTimer timer;
  backend::inTransaction(db, [&] {
    timer.start();
    backend::withIndexesAside(db, {QStringLiteral("stock_items"), QStringLiteral("stock_keys")}, [&] {
      for (const auto &[table, rowsPerInsert] :
           {std::pair{QStringLiteral("stock_items"), 100}, std::pair{QStringLiteral("stock_keys"), 300}}) {
        // As many values a row as the table has columns, whatever the schema.
        const int columns =
            backend::scalar(db,
                            QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1', 'src')").arg(table))
                .toInt();
        QString row = QStringLiteral("(?");
        for (int i = 1; i < columns; ++i)
          row += QStringLiteral(",?");
        row += QLatin1Char(')');
        auto statement = [&](qsizetype rows) {
          QString sql = QStringLiteral("INSERT INTO main.%1 VALUES ").arg(table);
          for (qsizetype i = 0; i < rows; ++i)
            sql += i ? QLatin1Char(',') + row : row;
          return sql;
        };
        QSqlQuery full(db);
        full.prepare(statement(rowsPerInsert));
        constexpr int kSlice = 20000;
        for (qint64 offset = 0;; offset += kSlice) {
          seconds += double(timer.nsecsElapsed()) / 1e9;
          QVariantList values; // read with the clock stopped
          {
            QSqlQuery q =
                backend::exec(db, QStringLiteral("SELECT * FROM src.%1 ORDER BY rowid LIMIT %2 OFFSET %3")
                                      .arg(table)
                                      .arg(kSlice)
                                      .arg(offset));
            while (q.next())
              for (int c = 0; c < columns; ++c)
                values.append(q.value(c));
          }
          timer.restart();
          const qsizetype rows = values.size() / columns;
          qsizetype done = 0;
          for (; done + rowsPerInsert <= rows; done += rowsPerInsert) {
            backend::bindAll(full, values.mid(done * columns, rowsPerInsert * columns));
            if (!full.exec())
              throw backend::StorageError(full.lastError().text().toStdString());
          }
          if (done < rows)
            backend::exec(db, statement(rows - done), values.mid(done * columns));
          if (rows < kSlice)
            break;
        }
      }
    });
    backend::rebuildStockList(db);
  });
  backend::exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  seconds += double(timer.nsecsElapsed()) / 1e9;
  return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
  // The demo pictures are drawn with the GUI module, without a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int items = args.value(1, QStringLiteral("200000")).toInt();
  QTemporaryDir scratch;
  const QString fillDir = args.size() > 2 ? args[2] : scratch.filePath(QStringLiteral("fill"));
  const QString loadDir = scratch.filePath(QStringLiteral("load"));
  const QString insertDir = scratch.filePath(QStringLiteral("insert"));
  if (items < 1 || QFile::exists(QDir(fillDir).filePath(QStringLiteral("tarvesa.db")))) {
    std::fprintf(stderr, "usage: bench_fill [ITEMS] [DIR] (DIR must hold no database yet)\n");
    return 2;
  }
  QString error;
  try {
    backend::Storage fill({fillDir, {}, 0});
    if (!fill.open(&error))
      throw std::runtime_error(error.toStdString());
    backend::DemoOptions demo;
    demo.items = items;
    QElapsedTimer timer;
    timer.start();
    if (!backend::fillDemoDataIfEmpty(fill, demo, &error))
      throw std::runtime_error(error.toStdString());
    const double fillS = double(timer.nsecsElapsed()) / 1e9;

    const QString source = QDir(fillDir).filePath(QStringLiteral("tarvesa.db"));
    backend::Storage insert({insertDir, {}, 0});
    if (!insert.open(&error))
      throw std::runtime_error(error.toStdString());
    QSqlDatabase insertDb = insert.db();
    const double insertS = bulkInsert(insertDb, source);

    backend::Storage load({loadDir, {}, 0});
    if (!load.open(&error))
      throw std::runtime_error(error.toStdString());
    QSqlDatabase db = load.db();
    backend::exec(db, QStringLiteral("ATTACH DATABASE '%1' AS src").arg(source));
    timer.restart();
    backend::inTransaction(db, [&] {
      backend::withIndexesAside(db, {QStringLiteral("stock_items"), QStringLiteral("stock_keys")}, [&] {
        backend::exec(db, QStringLiteral("INSERT INTO stock_items SELECT * FROM src.stock_items"));
        backend::exec(db, QStringLiteral("INSERT INTO stock_keys SELECT * FROM src.stock_keys"));
      });
      backend::rebuildStockList(db);
    });
    backend::exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const double loadS = double(timer.nsecsElapsed()) / 1e9;

    std::printf("items %d\n", items);
    std::printf("demo fill (whole, with dealers and history) %8.1f s\n", fillS);
    std::printf("bulk insert of the same catalogue rows      %8.1f s\n", insertS);
    std::printf("copy of the same rows (INSERT ... SELECT)   %8.1f s\n", loadS);
    std::printf("fill / bulk insert                          %8.2f   (goal <= 1.5)\n", fillS / insertS);
    std::printf("fill / copy                                 %8.2f\n", fillS / loadS);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_fill: %s\n", e.what());
    return 1;
  }
  return 0;
}
