#include "storage.h"

#include "schema.h"
#include "stockcells.h"
#include "textfold.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <QSqlDriver>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

namespace backend {

std::atomic<int> Storage::instances_{0};

namespace {

// How long a writer waits for SQLite's write lock (and for its turn).
constexpr int kSqliteBusyTimeoutMs = 10000;

// Connections of one thread, removed when the thread ends.
struct ThreadConnections {
  std::unordered_map<std::string, QString> names; // storage prefix -> connection name
  ~ThreadConnections()
  {
    for (const auto &[prefix, name] : names) {
      {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
      }
      QSqlDatabase::removeDatabase(name);
    }
  }
};
thread_local ThreadConnections threadConnections;

// The calling thread's call budget: a deadline in steady-clock milliseconds
// (0 = none), and whether it interrupted a statement.
thread_local qint64 budgetDeadline = 0;
thread_local bool budgetExceeded = false;

qint64 steadyMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int progressHandler(void *)
{
  if (!CallBudget::expired())
    return 0;
  budgetExceeded = true;
  return 1; // interrupts the statement
}

} // namespace

CallBudget::CallBudget(int ms)
{
  budgetDeadline = ms > 0 ? steadyMs() + ms : 0;
  budgetExceeded = false;
}

CallBudget::~CallBudget()
{
  budgetDeadline = 0;
}

bool CallBudget::expired()
{
  return budgetDeadline != 0 && steadyMs() > budgetDeadline;
}

bool CallBudget::exceeded()
{
  return budgetExceeded;
}

void bindAll(QSqlQuery &query, const QVariantList &binds)
{
  for (qsizetype i = 0; i < binds.size(); ++i) {
    // A null QString means empty text here; SQL NULL is bound as QVariant().
    const QVariant &v = binds[i];
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
      query.bindValue(int(i), QStringLiteral(""));
    else
      query.bindValue(int(i), v);
  }
}

QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
  QSqlQuery query(db);
  query.setForwardOnly(true);
  // SQLite hands its floating-point values over as doubles, not as text to
  // be parsed again (the text form keeps only 15 digits).
  if (db.driverName() == QLatin1String("QSQLITE"))
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  // Statements without values run directly: PostgreSQL cannot prepare
  // utility statements (CREATE, DROP, NOTIFY).
  if (binds.isEmpty()) {
    if (!query.exec(sql))
      throw StorageError(QStringLiteral("statement failed: %1 (%2)")
                             .arg(query.lastError().text(), sql.simplified().left(120))
                             .toStdString());
    return query;
  }
  if (!query.prepare(sql))
    throw StorageError(
        QStringLiteral("cannot prepare \"%1\": %2").arg(sql, query.lastError().text()).toStdString());
  bindAll(query, binds);
  if (!query.exec())
    throw StorageError(QStringLiteral("statement failed: %1").arg(query.lastError().text()).toStdString());
  return query;
}

namespace {

// The writers of one SQLite database in this process take turns here before
// SQLite's own write lock, in the order they came: a writer that found the
// lock taken would sleep in SQLite's busy handler, in steps of up to 100 ms,
// long after the lock is free (while a worker it holds keeps quick calls
// waiting), and the writer that just committed would take the lock again
// before it. Another process writing the file still meets the busy handler.
class SqliteWriters {
public:
  // Waits for the database's turn and holds it for this connection; false
  // when the connection holds it already (a transaction begun inside its
  // own, which SQLite refuses). A thread may hold the turn through two
  // connections, the second of which meets the busy handler.
  bool enter(const QSqlDatabase &db)
  {
    const std::chrono::milliseconds wait = wait_.load();
    Turn *turn = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (holders_.count(db.connectionName()))
        return false;
      std::unique_ptr<Turn> &own = turns_[db.databaseName()];
      if (!own)
        own = std::make_unique<Turn>();
      turn = own.get();
    }
    {
      std::unique_lock lock(turn->mutex);
      if (turn->depth > 0 && turn->owner == std::this_thread::get_id()) {
        ++turn->depth;
      } else {
        const quint64 ticket = turn->next++;
        if (!turn->moved.wait_for(lock, wait, [&] { return turn->serving == ticket; })) {
          // As long as SQLite's busy handler would have waited: the
          // ticket is passed over when its turn comes.
          turn->abandoned.insert(ticket);
          throw StorageError("database is locked (a write took longer than the wait for it)");
        }
        turn->owner = std::this_thread::get_id();
        turn->depth = 1;
      }
    }
    std::lock_guard lock(mutex_);
    holders_[db.connectionName()] = turn;
    return true;
  }

  // Gives the turn back, when this connection holds it.
  void leave(const QSqlDatabase &db)
  {
    Turn *turn = nullptr;
    {
      std::lock_guard lock(mutex_);
      const auto it = holders_.find(db.connectionName());
      if (it == holders_.end())
        return;
      turn = it->second;
      holders_.erase(it);
    }
    std::lock_guard lock(turn->mutex);
    if (--turn->depth == 0) {
      turn->owner = {};
      ++turn->serving;
      while (turn->abandoned.erase(turn->serving) > 0)
        ++turn->serving;
      turn->moved.notify_all();
    }
  }

  void setWait(std::chrono::milliseconds wait) { wait_ = wait; }

private:
  struct Turn {
    std::mutex mutex;
    std::condition_variable moved;
    quint64 next = 0, serving = 0; // tickets
    std::set<quint64> abandoned;   // tickets whose writers stopped waiting
    std::thread::id owner;
    int depth = 0; // connections of the owner holding the turn
  };

  std::atomic<std::chrono::milliseconds> wait_{std::chrono::milliseconds(kSqliteBusyTimeoutMs)};
  std::mutex mutex_;
  std::map<QString, std::unique_ptr<Turn>> turns_; // by database file
  std::map<QString, Turn *> holders_;              // by connection
};

SqliteWriters &sqliteWriters()
{
  static SqliteWriters writers;
  return writers;
}

} // namespace

void setSqliteWriterWait(std::chrono::milliseconds wait)
{
  sqliteWriters().setWait(wait);
}

void beginTransaction(QSqlDatabase &db)
{
  if (db.driverName() == QLatin1String("QSQLITE")) {
    const bool took = sqliteWriters().enter(db);
    try {
      exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    } catch (...) {
      if (took)
        sqliteWriters().leave(db);
      throw;
    }
    return;
  }
  if (!db.transaction())
    throw StorageError("cannot begin a transaction: " + db.lastError().text().toStdString());
}

void commitTransaction(QSqlDatabase &db)
{
  if (db.driverName() == QLatin1String("QSQLITE")) {
    exec(db, QStringLiteral("COMMIT")); // a failed commit is rolled back, and the turn given there
    sqliteWriters().leave(db);
    return;
  }
  if (!db.commit())
    throw StorageError("commit failed: " + db.lastError().text().toStdString());
}

void rollbackTransaction(QSqlDatabase &db)
{
  if (db.driverName() == QLatin1String("QSQLITE")) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
    sqliteWriters().leave(db);
    return;
  }
  db.rollback();
}

QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
  QSqlQuery query = exec(db, sql, binds);
  return query.next() ? query.value(0) : QVariant();
}

Storage::Storage(StorageOptions options) : options_(std::move(options))
{
  postgres_ = options_.databaseUrl.startsWith(QLatin1String("postgres"));
  prefix_ = QStringLiteral("tarvesa-storage-%1").arg(++instances_);
}

Storage::~Storage()
{
  // Connections of other threads end with their threads; only this thread's
  // own connection can be removed here.
  const auto it = threadConnections.names.find(prefix_.toStdString());
  if (it != threadConnections.names.end()) {
    const QString name = it->second;
    threadConnections.names.erase(it);
    {
      QSqlDatabase db = QSqlDatabase::database(name, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
}

QString Storage::describe() const
{
  if (!postgres_)
    return QDir(options_.dataDir).filePath(QStringLiteral("tarvesa.db"));
  QUrl url(options_.databaseUrl);
  url.setPassword(QString());
  return url.toString();
}

QSqlDatabase Storage::openConnection(const QString &name, QString *error)
{
  QSqlDatabase db;
  if (postgres_) {
    db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    const QUrl url(options_.databaseUrl);
    const QUrlQuery query(url);
    QString host = url.host();
    if (host.isEmpty())
      host = query.queryItemValue(QStringLiteral("host"));
    if (!host.isEmpty())
      db.setHostName(host);
    if (url.port() > 0)
      db.setPort(url.port());
    db.setUserName(url.userName());
    db.setPassword(url.password().isEmpty() ? options_.databasePassword : url.password());
    db.setDatabaseName(url.path().mid(1));
  } else {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(describe());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
  }
  if (!db.open()) {
    if (error)
      *error = db.lastError().text();
    return db;
  }
  if (!postgres_) {
    for (const char *pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL",
          // Large catalogues: read the file through a memory map instead of a
          // system call per page, and sort search results in memory.
          "PRAGMA mmap_size=2147418112", "PRAGMA temp_store=MEMORY", "PRAGMA cache_size=-16384"}) {
      QSqlQuery q(db);
      q.exec(QString::fromLatin1(pragma));
    }
    // Statements of a method call stop when its budget has run out.
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
      if (sqlite3 *sqlite = *static_cast<sqlite3 *const *>(handle.data())) {
        sqlite3_progress_handler(sqlite, 10000, progressHandler, nullptr);
        registerStockCells(sqlite);
      }
  } else if (options_.statementTimeoutMs > 0) {
    QSqlQuery(db).exec(QStringLiteral("SET statement_timeout = %1").arg(options_.statementTimeoutMs));
  }
  return db;
}

QSqlDatabase Storage::db()
{
  const std::string key = prefix_.toStdString();
  const auto it = threadConnections.names.find(key);
  if (it != threadConnections.names.end()) {
    QSqlDatabase db = QSqlDatabase::database(it->second, false);
    if (db.isOpen())
      return db;
    if (db.open())
      return db;
    throw StorageError(("database unreachable: " + db.lastError().text()).toStdString());
  }
  const QString name = QStringLiteral("%1-%2").arg(prefix_).arg(quintptr(QThread::currentThreadId()));
  QString error;
  QSqlDatabase db = openConnection(name, &error);
  threadConnections.names.emplace(key, name);
  if (!db.isOpen())
    throw StorageError(("database unreachable: " + error).toStdString());
  return db;
}

QString Storage::dialect(QString sql) const
{
  if (postgres_) {
    sql.replace(QLatin1String("{ID}"), QLatin1String("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    sql.replace(QLatin1String("{REAL}"), QLatin1String("DOUBLE PRECISION"));
    sql.replace(QLatin1String("{BLOB}"), QLatin1String("BYTEA"));
    sql.replace(QLatin1String("{BINARY}"), QLatin1String("COLLATE \"C\""));
    sql.replace(QLatin1String("{RANK}"), QLatin1String("BIGINT PRIMARY KEY"));
  } else {
    sql.replace(QLatin1String("{ID}"), QLatin1String("INTEGER PRIMARY KEY"));
    sql.replace(QLatin1String("{REAL}"), QLatin1String("REAL"));
    sql.replace(QLatin1String("{BLOB}"), QLatin1String("BLOB"));
    sql.replace(QLatin1String("{BINARY}"), QString()); // SQLite compares text bytewise
    sql.replace(QLatin1String("{RANK}"), QLatin1String("INTEGER PRIMARY KEY"));
  }
  return sql;
}

bool Storage::open(QString *error)
{
  if (!postgres_ && !QDir().mkpath(options_.dataDir)) {
    if (error)
      *error = QStringLiteral("cannot create the data folder %1").arg(options_.dataDir);
    return false;
  }
  try {
    db();
  } catch (const std::exception &e) {
    if (error)
      *error = QString::fromUtf8(e.what());
    return false;
  }
  return migrate(error);
}

int Storage::schemaVersion()
{
  QSqlDatabase connection = db();
  exec(connection, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
  const QVariant v = scalar(connection, QStringLiteral("SELECT MAX(version) FROM schema_version"));
  return v.isNull() ? 0 : v.toInt();
}

namespace {

// Rebuilds a SQLite table so that its integer key is AUTOINCREMENT: a copy
// with the changed definition takes the rows, replaces the table under its
// name and gets the indexes back. Foreign keys must be off (the drop would
// cascade otherwise); references by name stay valid.
void rebuildWithAutoincrement(QSqlDatabase &connection, const QString &table)
{
  static const QRegularExpression plainName(QStringLiteral("^[a-z_]+$"));
  if (!plainName.match(table).hasMatch())
    throw StorageError("bad table name in a schema script");
  const QString create =
      scalar(connection, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"),
             {table})
          .toString();
  if (create.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
    return;
  const QString head = QStringLiteral("CREATE TABLE %1").arg(table);
  if (!create.startsWith(head) || !create.contains(QLatin1String("INTEGER PRIMARY KEY")))
    throw StorageError(("cannot rebuild table " + table).toStdString());
  QStringList indexes;
  QSqlQuery q = exec(connection,
                     QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND "
                                    "sql IS NOT NULL"),
                     {table});
  while (q.next())
    indexes.append(q.value(0).toString());
  q.finish();
  QString rebuilt = create;
  rebuilt.replace(0, head.size(), QStringLiteral("CREATE TABLE %1_rebuilt").arg(table));
  rebuilt.replace(rebuilt.indexOf(QLatin1String("INTEGER PRIMARY KEY")), 19,
                  QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
  exec(connection, rebuilt);
  exec(connection, QStringLiteral("INSERT INTO %1_rebuilt SELECT * FROM %1").arg(table));
  exec(connection, QStringLiteral("DROP TABLE %1").arg(table));
  exec(connection, QStringLiteral("ALTER TABLE %1_rebuilt RENAME TO %1").arg(table));
  for (const QString &index : indexes)
    exec(connection, index);
}

bool postgresOffers(QSqlDatabase &connection, const QString &extension)
{
  return scalar(connection, QStringLiteral("SELECT COUNT(*) FROM pg_available_extensions WHERE name = ?"),
                {extension})
             .toInt() > 0;
}

// Creates a PostgreSQL extension the server offers, unless it is there.
// Whether the role may is up to the site (the database's CREATE right for a
// trusted extension, or a superuser): when it may not, the transaction goes
// on without it and this returns false.
bool createExtensionIfAllowed(QSqlDatabase &connection, const QString &extension)
{
  if (!postgresOffers(connection, extension))
    return false;
  exec(connection, QStringLiteral("SAVEPOINT create_extension"));
  try {
    exec(connection, QStringLiteral("CREATE EXTENSION IF NOT EXISTS %1").arg(extension));
  } catch (const StorageError &) {
    exec(connection, QStringLiteral("ROLLBACK TO SAVEPOINT create_extension"));
    return false;
  }
  exec(connection, QStringLiteral("RELEASE SAVEPOINT create_extension"));
  return true;
}

} // namespace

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
    QSqlQuery q =
        exec(db,
             QStringLiteral("SELECT stokno, code, barcode, oem_no, oem1, oem2, oem3, oem4, finish_code "
                            "FROM stock_items WHERE stokno > ? ORDER BY stokno LIMIT %1")
                 .arg(kSlice),
             {after});
    int read = 0;
    while (q.next()) {
      ++read;
      const int stokno = q.value(0).toInt();
      after = stokno;
      // Columns 1..8 are in the order of StockKeyKind.
      for (int column = 1; column <= 8; ++column) {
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

// Encodes the cells of every row of the list (see stockcells.h).
void fillStockCells(QSqlDatabase &db)
{
  exec(db, QStringLiteral("UPDATE stock_list SET cells = ") + stockCellsOfRow());
}

} // namespace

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

void rebuildNumberSuffixes(QSqlDatabase &db)
{
  withIndexesAside(db, {QStringLiteral("stock_number_suffixes")}, [&] {
    exec(db, QStringLiteral("DELETE FROM stock_number_suffixes"));
    exec(db, QStringLiteral("INSERT INTO stock_number_suffixes (suffix, stokno) ") +
                 numberSuffixesSql(isPostgres(db), QStringLiteral("1 = 1")));
  });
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
  withIndexesAside(db, tables, [&] {
    exec(db, QStringLiteral("DELETE FROM stock_list"));
    exec(db, QStringLiteral("DELETE FROM stock_list_changes"));
    exec(db, QStringLiteral(
                 "INSERT INTO stock_list (rank, %1) SELECT ROW_NUMBER() OVER (ORDER BY name, stokno) * "
                 "%2, %3 FROM stock_items ORDER BY name, stokno")
                 .arg(list.columns)
                 .arg(kRankStep)
                 .arg(list.fromItems));
    if (texts) {
      exec(db, QStringLiteral("DELETE FROM stock_list_text"));
      exec(db, QStringLiteral("INSERT INTO stock_list_text (rank, search_text) SELECT rank, search_text FROM "
                              "stock_list ORDER BY rank"));
    }
    if (!postgres)
      exec(db, QStringLiteral("INSERT INTO stock_list_search(stock_list_search) VALUES ('rebuild')"));
  });
  // A schema step before version 10 builds the list without its numbers.
  if (hasTable(db, QStringLiteral("stock_number_suffixes")))
    rebuildNumberSuffixes(db);
}

bool refreshStockList(QSqlDatabase &db)
{
  if (!scalar(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM stock_list_changes)")).toBool())
    return false;
  inTransaction(db, [&] {
    // Servers sharing a PostgreSQL database bring the list up to date one at
    // a time (SQLite's writers queue anyway).
    if (isPostgres(db))
      exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(727273)"));
    const StockListColumns list(db);
    for (;;) {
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
      if (ids.isEmpty())
        break;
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
    }
  });
  return true;
}

void withIndexesAside(QSqlDatabase &db, const QStringList &tables, const std::function<void()> &load)
{
  const bool postgres = db.driverName() == QLatin1String("QPSQL");
  QStringList creates; // indexes first, then triggers
  QStringList drops;
  for (const QString &table : tables) {
    if (postgres) {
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

bool Storage::migrate(QString *error)
{
  try {
    QSqlDatabase connection = db();
    const QStringList &steps = schemaMigrations();
    // Tables are rebuilt with foreign keys off (the pragma is ignored inside
    // a transaction); they are back on when the migration ends either way.
    struct ForeignKeysOff {
      QSqlDatabase &connection;
      bool sqlite;
      ForeignKeysOff(QSqlDatabase &c, bool s) : connection(c), sqlite(s)
      {
        if (sqlite)
          exec(connection, QStringLiteral("PRAGMA foreign_keys=OFF"));
      }
      ~ForeignKeysOff()
      {
        if (sqlite)
          QSqlQuery(connection).exec(QStringLiteral("PRAGMA foreign_keys=ON"));
      }
    } foreignKeysOff(connection, !postgres_);
    inTransaction(connection, [&] {
      // Several servers may start on one PostgreSQL database at once. A
      // schema step may build an index over a large table: the statement
      // time-out of method calls does not apply.
      if (postgres_) {
        exec(connection, QStringLiteral("SELECT pg_advisory_xact_lock(727272)"));
        exec(connection, QStringLiteral("SET LOCAL statement_timeout = 0"));
      }
      exec(connection,
           QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
      const QVariant v = scalar(connection, QStringLiteral("SELECT MAX(version) FROM schema_version"));
      int current = v.isNull() ? 0 : v.toInt();
      if (current > steps.size())
        throw StorageError(QStringLiteral("the database has schema version %1; this server knows %2")
                               .arg(current)
                               .arg(steps.size())
                               .toStdString());
      std::optional<bool> btreeGin; // asked for at the first step that needs it
      for (; current < steps.size(); ++current) {
        static const QRegularExpression statementEnd(QStringLiteral(";\\s*\\n"));
        for (QString statement : dialect(steps[current]).split(statementEnd, Qt::SkipEmptyParts)) {
          statement = statement.trimmed();
          if (statement.startsWith(QLatin1String("{SQLITE}"))) {
            if (postgres_)
              continue;
            statement = statement.mid(8);
          }
          if (statement.startsWith(QLatin1String("{POSTGRES}"))) {
            if (!postgres_)
              continue;
            statement = statement.mid(10);
          }
          if (statement.startsWith(QLatin1String("{PG_TRGM}"))) {
            if (!postgres_ || !postgresOffers(connection, QStringLiteral("pg_trgm")))
              continue;
            statement = statement.mid(9);
          }
          if (statement.startsWith(QLatin1String("{PG_BTREE_GIN}"))) {
            if (!postgres_)
              continue;
            if (!btreeGin)
              btreeGin = postgresOffers(connection, QStringLiteral("pg_trgm")) &&
                         createExtensionIfAllowed(connection, QStringLiteral("btree_gin"));
            if (!*btreeGin)
              continue;
            statement = statement.mid(14);
          }
          if (statement == QLatin1String("{STOCK_KEYS}")) {
            rebuildStockKeys(connection);
            continue;
          }
          if (statement == QLatin1String("{STOCK_LIST}")) {
            rebuildStockList(connection);
            continue;
          }
          if (statement == QLatin1String("{STOCK_CELLS}")) {
            fillStockCells(connection);
            continue;
          }
          if (statement == QLatin1String("{NUMBER_SUFFIXES}")) {
            rebuildNumberSuffixes(connection);
            continue;
          }
          if (statement.startsWith(QLatin1String("{AUTOINCREMENT}"))) {
            if (!postgres_)
              rebuildWithAutoincrement(connection, statement.mid(15).trimmed());
            continue;
          }
          if (!statement.isEmpty())
            exec(connection, statement);
        }
        exec(connection, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {current + 1});
      }
    });
  } catch (const std::exception &e) {
    if (error)
      *error = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

} // namespace backend
