#include "storage/storage.h"

#include "storage/schema.h"
#include "storage/stockcells.h"
#include "storage/stocklist.h"

#include <QDateTime>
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

namespace {

// How deep each of this thread's connections is in transactions: a
// transaction begun inside another is a savepoint of it, so that a handler's
// own transaction can run inside the one that records its operation key.
thread_local QHash<QString, int> transactionDepth;

QString savepointName(int depth)
{
  return QStringLiteral("nested_%1").arg(depth);
}

void beginOutermost(QSqlDatabase &db)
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

void commitOutermost(QSqlDatabase &db)
{
  if (db.driverName() == QLatin1String("QSQLITE")) {
    exec(db, QStringLiteral("COMMIT")); // a failed commit is rolled back, and the turn given there
    sqliteWriters().leave(db);
    return;
  }
  if (!db.commit())
    throw StorageError("commit failed: " + db.lastError().text().toStdString());
}

void rollbackOutermost(QSqlDatabase &db)
{
  if (db.driverName() == QLatin1String("QSQLITE")) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
    sqliteWriters().leave(db);
    return;
  }
  db.rollback();
}

} // namespace

void beginTransaction(QSqlDatabase &db)
{
  int &depth = transactionDepth[db.connectionName()];
  if (depth > 0) {
    exec(db, QStringLiteral("SAVEPOINT ") + savepointName(depth));
    ++depth;
    return;
  }
  beginOutermost(db);
  depth = 1;
}

void commitTransaction(QSqlDatabase &db)
{
  int &depth = transactionDepth[db.connectionName()];
  if (depth > 1) {
    exec(db, QStringLiteral("RELEASE SAVEPOINT ") + savepointName(depth - 1));
    --depth;
    return;
  }
  // A commit that fails leaves the depth for the rollback that follows it.
  commitOutermost(db);
  transactionDepth.remove(db.connectionName());
}

void rollbackTransaction(QSqlDatabase &db)
{
  int &depth = transactionDepth[db.connectionName()];
  if (depth > 1) {
    --depth;
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName(depth));
    q.exec(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(depth));
    return;
  }
  transactionDepth.remove(db.connectionName());
  rollbackOutermost(db);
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

QString Storage::sqliteFile() const
{
  return QDir(options_.dataDir).filePath(QStringLiteral("tarvesa.db"));
}

QString Storage::describe() const
{
  if (!postgres_)
    return sqliteFile();
  QUrl url(options_.databaseUrl);
  url.setPassword(QString());
  return url.toString();
}

QString sqlDriverProblem(const QString &driver)
{
  if (QSqlDatabase::isDriverAvailable(driver))
    return QString();
  const QString package = driver == QLatin1String("QPSQL")     ? QStringLiteral("libqt6sql6-psql")
                          : driver == QLatin1String("QSQLITE") ? QStringLiteral("libqt6sql6-sqlite")
                                                               : QString();
  return QStringLiteral("Qt's %1 database driver is not installed%2; the drivers there are: %3")
      .arg(driver, package.isEmpty() ? QString() : QStringLiteral(" (install the package %1)").arg(package),
           QSqlDatabase::drivers().isEmpty() ? QStringLiteral("none") : QSqlDatabase::drivers().join(u", "));
}

QSqlDatabase Storage::openConnection(const QString &name, QString *error)
{
  // A missing driver plugin says so, instead of Qt's "Driver not loaded".
  if (const QString problem =
          sqlDriverProblem(postgres_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"));
      !problem.isEmpty()) {
    if (error)
      *error = problem;
    return QSqlDatabase();
  }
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
    // Named in pg_stat_activity, so that a restore sees the servers still
    // connected.
    db.setConnectOptions(QStringLiteral("application_name=%1").arg(QLatin1String(kPostgresApplicationName)));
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
  if (!db.isValid()) // no driver: asked again on the next call
    throw StorageError(("database unreachable: " + error).toStdString());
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
          // A column a step adds that is there already (a step run again
          // on a database that has part of it) is left as it is; SQLite has
          // no ADD COLUMN IF NOT EXISTS.
          static const QRegularExpression addColumn(
              QStringLiteral("^\\s*ALTER TABLE (\\w+) ADD COLUMN (\\w+) "),
              QRegularExpression::CaseInsensitiveOption);
          if (const QRegularExpressionMatch m = addColumn.match(statement);
              !postgres_ && m.hasMatch() &&
              scalar(connection, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?"),
                     {m.captured(1), m.captured(2)})
                      .toInt() > 0)
            continue;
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

QString storedNow()
{
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString likeEscaped(const QString &text)
{
  QString out = text;
  out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  out.replace(QLatin1Char('%'), QLatin1String("\\%"));
  out.replace(QLatin1Char('_'), QLatin1String("\\_"));
  return out;
}

} // namespace backend
