#include "storage/stocklist.h"

#include "base/logging.h"
#include "base/shutdown.h"
#include "base/textfold.h"
#include "storage/stockcells.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace backend {

void rebuildStockKeys(QSqlDatabase &db)
{
  exec(db, QStringLiteral("DELETE FROM stock_keys"));
  // Items are read in slices of their numbers, so that neither engine holds
  // the whole catalogue at once; keys go in as multi-row inserts.
  constexpr int kSlice = 20000;
  constexpr int kRowsPerInsert = 500;
  const QString insertHead = QStringLiteral("INSERT INTO stock_keys (key, stokno, kind) VALUES ");
  QString fullInsert = insertHead;
  for (int i = 0; i < kRowsPerInsert; ++i)
    fullInsert += i ? QStringLiteral(",(?,?,?)") : QStringLiteral("(?,?,?)");
  QSqlQuery full(db);
  if (!full.prepare(fullInsert))
    throw StorageError(("cannot prepare the key insert: " + full.lastError().text()).toStdString());
  QVariantList pending;
  pending.reserve(kRowsPerInsert * 3);
  auto flush = [&](bool all) {
    while (pending.size() >= kRowsPerInsert * 3 || (all && !pending.isEmpty())) {
      const qsizetype rows = qMin<qsizetype>(pending.size() / 3, kRowsPerInsert);
      const QVariantList slice = pending.mid(0, rows * 3);
      pending.remove(0, rows * 3);
      if (rows == kRowsPerInsert) {
        bindAll(full, slice);
        if (!full.exec())
          throw StorageError(("key insert failed: " + full.lastError().text()).toStdString());
      } else {
        QString sql = insertHead;
        for (qsizetype i = 0; i < rows; ++i)
          sql += i ? QStringLiteral(",(?,?,?)") : QStringLiteral("(?,?,?)");
        exec(db, sql, slice);
      }
    }
  };
  int after = std::numeric_limits<int>::min();
  for (;;) {
    QSqlQuery q = exec(
        db,
        QStringLiteral(
            "SELECT stokno, code, barcode, oem_no, oem1, oem2, oem3, oem4, finish_code, manufacturer_code "
            "FROM stock_items WHERE stokno > ? ORDER BY stokno LIMIT %1")
            .arg(kSlice),
        {after});
    int read = 0;
    while (q.next()) {
      ++read;
      const int stokno = q.value(0).toInt();
      after = stokno;
      // Columns 1..9 are in the order of StockKeyKind.
      for (int column = 1; column <= 9; ++column) {
        const QString key = compactForSearch(q.value(column).toString());
        if (!key.isEmpty())
          pending << key << stokno << column;
      }
    }
    q.finish();
    flush(false);
    if (read < kSlice)
      break;
  }
  flush(true);
}

namespace {

// The columns stock_list copies from stock_items, in both tables' names.
const char *const kStockListColumns =
    "stokno, code, name, other_name, barcode, barcode_no, oem_no, oem1, oem2, oem3, oem4, "
    "manufacturer_code, finish_code, brand, model, main_group, sub_group, special_code, unit, list_price, "
    "campaign_price, disc1, disc2, disc3, disc4, vat_rate, status1, status2, on_hand, on_order, has_picture, "
    "is_new, search_text";

// Neighbouring items are this far apart in a list just built: an item put
// between two halves their gap, so some thirty items fit between any two
// before their surroundings are spread again.
constexpr qint64 kRankStep = qint64(1) << 32;

bool isPostgres(const QSqlDatabase &db)
{
  return db.driverName() == QLatin1String("QPSQL");
}

bool hasStockCells(QSqlDatabase &db)
{
  return scalar(db, isPostgres(db)
                        ? QStringLiteral("SELECT COUNT(*) FROM pg_attribute WHERE attrelid = "
                                         "to_regclass('stock_list') AND attname = 'cells' AND NOT "
                                         "attisdropped")
                        : QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('stock_list') WHERE "
                                         "name = 'cells'"))
             .toInt() > 0;
}

// How rows of stock_list are written: its columns, and what they are made
// of from stock_items; `cells` last when the list keeps its cells encoded
// (see stockcells.h; a schema step before that builds the list without).
struct StockListColumns {
  explicit StockListColumns(QSqlDatabase &db)
      : columns(QString::fromLatin1(kStockListColumns)), fromItems(columns)
  {
    if (hasStockCells(db)) {
      columns += QStringLiteral(", cells");
      fromItems += QStringLiteral(", ") + stockCellsOfRow();
    }
  }
  QString columns;
  QString fromItems;
};

std::optional<qint64> optionalRank(QSqlQuery q)
{
  if (!q.next() || q.value(0).isNull())
    return std::nullopt;
  return q.value(0).toLongLong();
}

// Spreads the ranks of the rows around `around` (a few hundred rows, more
// when their span has no room either) evenly over their span, so that the
// gap an item is put into has room again.
void spreadRanks(QSqlDatabase &db, qint64 around, const StockListColumns &list)
{
  for (qint64 reach = 64;; reach *= 4) {
    const auto ranks = [&](const char *sql) {
      std::vector<qint64> found;
      QSqlQuery q = exec(db, QString::fromLatin1(sql).arg(reach + 1), {around});
      while (q.next())
        found.push_back(q.value(0).toLongLong());
      return found;
    };
    const std::vector<qint64> below =
        ranks("SELECT rank FROM stock_list WHERE rank <= ? ORDER BY rank DESC LIMIT %1");
    const std::vector<qint64> above =
        ranks("SELECT rank FROM stock_list WHERE rank > ? ORDER BY rank LIMIT %1");
    // The rows strictly between `from` and `to` are renumbered; where the
    // list ends first, the span reaches beyond its end a step per row.
    const bool lowEnd = qint64(below.size()) <= reach;
    const bool highEnd = qint64(above.size()) <= reach;
    const qint64 from =
        lowEnd ? (below.empty() ? around : below.back()) - kRankStep * (reach + 1) : below.back();
    const qint64 to =
        highEnd ? (above.empty() ? around : above.back()) + kRankStep * (reach + 1) : above.back();
    const qint64 rows = qint64(below.size() + above.size()) - (lowEnd ? 0 : 1) - (highEnd ? 0 : 1);
    const qint64 step = (to - from) / (rows + 1);
    if (step < 1024 && !(lowEnd && highEnd))
      continue;
    if (step < 2)
      throw StorageError("the stock list has no room left for its ranks");
    // Moved through a copy, so that no new rank meets an old one.
    const QString span = QStringLiteral("rank > %1 AND rank < %2").arg(from).arg(to);
    exec(db,
         QStringLiteral("CREATE TEMP TABLE stock_list_moved AS SELECT * FROM stock_list WHERE %1").arg(span));
    exec(db, QStringLiteral("DELETE FROM stock_list WHERE %1").arg(span));
    exec(db, QStringLiteral(
                 "INSERT INTO stock_list (rank, %1) SELECT %2 + ROW_NUMBER() OVER (ORDER BY rank) * %3, "
                 "%1 FROM stock_list_moved")
                 .arg(list.columns)
                 .arg(from)
                 .arg(step));
    exec(db, QStringLiteral("DROP TABLE stock_list_moved"));
    return;
  }
}

// Puts the item `stokno` of stock_items into the list at its place in the
// name order (it is not in the list).
void placeInStockList(QSqlDatabase &db, int stokno, const StockListColumns &list)
{
  QSqlQuery item = exec(db, QStringLiteral("SELECT name FROM stock_items WHERE stokno = ?"), {stokno});
  if (!item.next())
    return; // deleted
  const QString name = item.value(0).toString();
  item.finish();
  for (int attempt = 0;; ++attempt) {
    const std::optional<qint64> below =
        optionalRank(exec(db,
                          QStringLiteral("SELECT rank FROM stock_list WHERE (name, stokno) < (?, ?) "
                                         "ORDER BY name DESC, stokno DESC LIMIT 1"),
                          {name, stokno}));
    const std::optional<qint64> above = optionalRank(
        exec(db,
             QStringLiteral(
                 "SELECT rank FROM stock_list WHERE (name, stokno) > (?, ?) ORDER BY name, stokno LIMIT 1"),
             {name, stokno}));
    qint64 rank = 0;
    if (below && above) {
      if (*above - *below < 2) {
        if (attempt > 0)
          throw StorageError("the stock list has no room left for its ranks");
        spreadRanks(db, *below, list);
        continue;
      }
      rank = *below + (*above - *below) / 2;
    } else if (below) {
      rank = *below + kRankStep;
    } else if (above) {
      rank = *above - kRankStep;
    }
    exec(db,
         QStringLiteral("INSERT INTO stock_list (rank, %1) SELECT ?, %2 FROM stock_items WHERE stokno = ?")
             .arg(list.columns, list.fromItems),
         {rank, stokno});
    return;
  }
}

// The rows of stock_number_suffixes for the items of stock_list `l` that
// `where` (a condition on l) chooses: "suffix, stokno" for every end of
// six characters and more of each blank-separated word of six
// characters and more with a digit.
QString numberSuffixesSql(bool postgres, const QString &where)
{
  if (postgres)
    return QStringLiteral("SELECT substr(w.word, i) AS suffix, l.stokno FROM stock_list l CROSS JOIN "
                          "string_to_table(l.search_text, ' ') AS w(word) CROSS JOIN generate_series(1, "
                          "length(w.word) - 5) AS i WHERE length(w.word) >= 6 AND w.word ~ '[0-9]' AND %1")
        .arg(where);
  return QStringLiteral(
             "WITH RECURSIVE words(stokno, word, rest) AS (SELECT l.stokno, '', l.search_text || ' ' "
             "FROM stock_list l WHERE %1 UNION ALL SELECT stokno, substr(rest, 1, instr(rest, ' ') - "
             "1), substr(rest, instr(rest, ' ') + 1) FROM words WHERE rest <> ''), suffixes(stokno, "
             "suffix) AS (SELECT stokno, word FROM words WHERE length(word) >= 6 AND word GLOB "
             "'*[0-9]*' UNION ALL SELECT stokno, substr(suffix, 2) FROM suffixes WHERE "
             "length(suffix) > 6) SELECT suffix, stokno FROM suffixes")
      .arg(where);
}

bool hasTable(QSqlDatabase &db, const QString &table)
{
  return scalar(db,
                isPostgres(db) ? QStringLiteral("SELECT to_regclass(?) IS NOT NULL")
                               : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                                "AND name = ?"),
                {table})
      .toBool();
}

// The item's rows of stock_number_suffixes, for its search text in the list.
void addNumberSuffixes(QSqlDatabase &db, int stokno)
{
  exec(db,
       QStringLiteral("INSERT INTO stock_number_suffixes (suffix, stokno) ") +
           numberSuffixesSql(isPostgres(db), QStringLiteral("l.stokno = ?")),
       {stokno});
}
void removeNumberSuffixes(QSqlDatabase &db, int stokno)
{
  exec(
      db,
      QStringLiteral("DELETE FROM stock_number_suffixes WHERE stokno = ? AND suffix IN (SELECT s.suffix FROM "
                     "(%1) s)")
          .arg(numberSuffixesSql(isPostgres(db), QStringLiteral("l.stokno = ?"))),
      {stokno, stokno});
}

} // namespace

void fillStockCells(QSqlDatabase &db)
{
  exec(db, QStringLiteral("UPDATE stock_list SET cells = ") + stockCellsOfRow());
}

bool isNumberWord(const QString &word)
{
  if (word.size() < 6)
    return false;
  bool digit = false;
  for (const QChar c : word) {
    if (c.unicode() >= 0x80)
      return false;
    digit = digit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
  }
  return digit;
}

namespace {

// SQLite: the rows of numberSuffixesSql made here rather than by a recursive
// query (several times faster on a large catalogue), each suffix once per
// item, written as multi-row inserts.
void insertNumberSuffixes(QSqlDatabase &db)
{
  constexpr int kRowsPerInsert = 500;
  QString sql = QStringLiteral("INSERT INTO stock_number_suffixes (suffix, stokno) VALUES ");
  for (int i = 0; i < kRowsPerInsert; ++i)
    sql += i ? QStringLiteral(",(?,?)") : QStringLiteral("(?,?)");
  QSqlQuery insert(db);
  if (!insert.prepare(sql))
    throw StorageError(("cannot prepare the suffix insert: " + insert.lastError().text()).toStdString());
  QVariantList pending;
  auto flush = [&](bool all) {
    if (pending.size() == kRowsPerInsert * 2) {
      bindAll(insert, pending);
      if (!insert.exec())
        throw StorageError(("suffix insert failed: " + insert.lastError().text()).toStdString());
      pending.clear();
    } else if (all && !pending.isEmpty()) {
      QString tail = QStringLiteral("INSERT INTO stock_number_suffixes (suffix, stokno) VALUES ");
      for (qsizetype i = 0; i < pending.size() / 2; ++i)
        tail += i ? QStringLiteral(",(?,?)") : QStringLiteral("(?,?)");
      exec(db, tail, pending);
      pending.clear();
    }
  };
  QSqlQuery q = exec(db, QStringLiteral("SELECT stokno, search_text FROM stock_list"));
  QSet<QStringView> seen;
  while (q.next()) {
    const QVariant stokno = q.value(0);
    const QString text = q.value(1).toString();
    seen.clear();
    for (const QStringView word : QStringView(text).split(QLatin1Char(' '))) {
      // As the query: six characters and more, a digit among them.
      if (word.size() < 6 ||
          std::none_of(word.begin(), word.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; }))
        continue;
      for (qsizetype i = 0; i + 6 <= word.size(); ++i) {
        const QStringView suffix = word.mid(i);
        if (seen.contains(suffix))
          continue;
        seen.insert(suffix);
        pending << suffix.toString() << stokno;
        flush(false);
      }
    }
  }
  flush(true);
}

} // namespace

void rebuildNumberSuffixes(QSqlDatabase &db)
{
  QElapsedTimer clock;
  clock.start();
  // The time of each step, for the debug log (tarvesa.server.storage.debug).
  auto mark = [&clock](const char *step) {
    qCDebug(lcStorage, "search list: %s in %lld ms", step, clock.restart());
  };
  withIndexesAside(db, {QStringLiteral("stock_number_suffixes")}, [&] {
    exec(db, QStringLiteral("DELETE FROM stock_number_suffixes"));
    if (isPostgres(db))
      exec(db, QStringLiteral("INSERT INTO stock_number_suffixes (suffix, stokno) ") +
                   numberSuffixesSql(true, QStringLiteral("1 = 1")));
    else
      insertNumberSuffixes(db);
    mark("suffix rows");
  });
  mark("suffix index");
}

void rebuildStockList(QSqlDatabase &db)
{
  const bool postgres = isPostgres(db);
  const StockListColumns list(db);
  QStringList tables{QStringLiteral("stock_list")};
  // A schema step before version 13 builds an SQLite list without its texts
  // apart (that step copies them).
  const bool texts = postgres || hasTable(db, QStringLiteral("stock_list_text"));
  if (texts)
    tables << QStringLiteral("stock_list_text");
  QElapsedTimer clock;
  clock.start();
  // The time of each step, for the debug log (tarvesa.server.storage.debug).
  auto mark = [&clock](const char *step) {
    qCDebug(lcStorage, "search list: %s in %lld ms", step, clock.restart());
  };
  withIndexesAside(db, tables, [&] {
    mark("drop");
    exec(db, QStringLiteral("DELETE FROM stock_list"));
    exec(db, QStringLiteral("DELETE FROM stock_list_changes"));
    exec(db, QStringLiteral(
                 "INSERT INTO stock_list (rank, %1) SELECT ROW_NUMBER() OVER (ORDER BY name, stokno) * "
                 "%2, %3 FROM stock_items ORDER BY name, stokno")
                 .arg(list.columns)
                 .arg(kRankStep)
                 .arg(list.fromItems));
    mark("list insert");
    if (texts) {
      exec(db, QStringLiteral("DELETE FROM stock_list_text"));
      exec(db, QStringLiteral("INSERT INTO stock_list_text (rank, search_text) SELECT rank, search_text FROM "
                              "stock_list ORDER BY rank"));
    }
    mark("texts");
    if (!postgres)
      exec(db, QStringLiteral("INSERT INTO stock_list_search(stock_list_search) VALUES ('rebuild')"));
    mark("fts");
  });
  mark("indexes");
  // A schema step before version 10 builds the list without its numbers.
  if (hasTable(db, QStringLiteral("stock_number_suffixes")))
    rebuildNumberSuffixes(db);
  mark("suffixes");
}

void updateStockListRows(QSqlDatabase &db, const QString &chosen)
{
  const StockListColumns list(db);
  // Every column but the number and the search text: updating those would
  // make the search rows over again (the list's triggers).
  QStringList columns = list.columns.split(QStringLiteral(", "));
  QStringList values = list.fromItems.split(QStringLiteral(", "));
  if (columns.size() != values.size()) // cells: one expression with commas inside
    values = values.mid(0, columns.size() - 1) << stockCellsOfRow();
  for (const QString &skip : {QStringLiteral("stokno"), QStringLiteral("search_text")}) {
    const qsizetype at = columns.indexOf(skip);
    columns.removeAt(at);
    values.removeAt(at);
  }
  exec(db, QStringLiteral("UPDATE stock_list SET (%1) = (SELECT %2 FROM stock_items i WHERE i.stokno = "
                          "stock_list.stokno) WHERE stokno IN (%3)")
               .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), chosen));
  exec(db, QStringLiteral("DELETE FROM stock_list_changes WHERE stokno IN (%1)").arg(chosen));
}

bool refreshStockList(QSqlDatabase &db)
{
  if (!scalar(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM stock_list_changes)")).toBool())
    return false;
  const StockListColumns list(db);
  // A batch of notes at a time, each in a transaction of its own: what is
  // done stays done when the process stops half way (the rest waits in
  // stock_list_changes for the next refresh), and a stopping process leaves
  // between two batches.
  for (bool more = true; more && !stopRequested();) {
    inTransaction(db, [&] {
      // Servers sharing a PostgreSQL database bring the list up to date one
      // batch at a time (SQLite's writers queue anyway).
      if (isPostgres(db))
        exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(727273)"));
      QList<qint64> ids;
      std::vector<int> stoknos;
      {
        QSqlQuery q =
            exec(db, QStringLiteral("SELECT id, stokno FROM stock_list_changes ORDER BY id LIMIT 2000"));
        while (q.next()) {
          ids << q.value(0).toLongLong();
          stoknos.push_back(q.value(1).toInt());
        }
      }
      if (ids.isEmpty()) {
        more = false;
        return;
      }
      std::sort(stoknos.begin(), stoknos.end());
      stoknos.erase(std::unique(stoknos.begin(), stoknos.end()), stoknos.end());
      // Every noted item leaves the list and comes back as it is now, with
      // its numbers.
      for (const int stokno : stoknos) {
        removeNumberSuffixes(db, stokno);
        exec(db, QStringLiteral("DELETE FROM stock_list WHERE stokno = ?"), {stokno});
      }
      for (const int stokno : stoknos) {
        placeInStockList(db, stokno, list);
        addNumberSuffixes(db, stokno);
      }
      // Only the notes read: one written meanwhile is for the next refresh.
      QStringList numbers;
      for (const qint64 id : ids)
        numbers << QString::number(id);
      exec(db, QStringLiteral("DELETE FROM stock_list_changes WHERE id IN (%1)")
                   .arg(numbers.join(QLatin1Char(','))));
    });
  }
  return true;
}

void withIndexesAside(QSqlDatabase &db, const QStringList &tables, const std::function<void()> &load)
{
  const bool postgres = db.driverName() == QLatin1String("QPSQL");
  QStringList creates; // indexes first, then triggers
  QStringList drops;
  for (const QString &table : tables) {
    if (postgres) {
      // A table that holds rows keeps its indexes on PostgreSQL: dropping one
      // locks every reader of the table out until the commit, and the
      // dealers go on searching while a catalogue is imported. (Its
      // triggers are set aside all the same: that lets readers in.)
      if (scalar(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"%1\")").arg(table)).toBool())
        continue;
      QSqlQuery q = exec(db,
                         QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE tablename = ? AND "
                                        "schemaname = current_schema() AND indexname NOT IN "
                                        "(SELECT conname FROM pg_constraint)"),
                         {table});
      while (q.next()) {
        drops << QStringLiteral("DROP INDEX \"%1\"").arg(q.value(0).toString());
        creates << q.value(1).toString();
      }
    } else {
      QSqlQuery q =
          exec(db,
               QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? AND type "
                              "IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY type"),
               {table});
      while (q.next()) {
        drops << QStringLiteral("DROP %1 \"%2\"").arg(q.value(0).toString().toUpper(), q.value(1).toString());
        creates << q.value(2).toString();
      }
    }
  }
  for (const QString &drop : drops)
    exec(db, drop);
  // A large page cache while the indexes are built (SQLite); on PostgreSQL
  // more memory for the builds and no statement time-out for this
  // transaction (a trigram index over a large catalogue takes minutes).
  if (postgres) {
    exec(db, QStringLiteral("SET LOCAL statement_timeout = 0"));
    exec(db, QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"));
  } else {
    exec(db, QStringLiteral("PRAGMA cache_size=-262144"));
  }
  if (postgres)
    for (const QString &table : tables)
      exec(db, QStringLiteral("ALTER TABLE \"%1\" DISABLE TRIGGER USER").arg(table));
  load();
  for (const QString &create : creates)
    exec(db, create);
  if (!postgres)
    exec(db, QStringLiteral("PRAGMA cache_size=-16384"));
  if (postgres)
    for (const QString &table : tables) {
      exec(db, QStringLiteral("ALTER TABLE \"%1\" ENABLE TRIGGER USER").arg(table));
      exec(db, QStringLiteral("ANALYZE \"%1\"").arg(table));
    }
}

QString stockSearchText(const StockTexts &t)
{
  return foldForSearch(QStringList{t.code, t.name, t.oem, t.oem1, t.oem2, t.oem3, t.barcode, t.brand,
                                   t.manufacturer, t.finish}
                           .join(QLatin1Char(' '))) +
         QLatin1Char(' ') + compactForSearch(t.oem) + QLatin1Char(' ') + compactForSearch(t.code);
}

} // namespace backend
