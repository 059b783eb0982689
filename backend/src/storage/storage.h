#pragma once
// The server's storage: one SQLite file in the data folder by default, or a
// PostgreSQL database given by URL. Each thread gets a connection of its own.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <type_traits>

namespace backend {

// The application_name of the server's PostgreSQL connections.
inline constexpr const char *kPostgresApplicationName = "tarvesa-server";

struct StorageOptions {
  QString dataDir;     // SQLite: <dataDir>/tarvesa.db
  QString databaseUrl; // postgresql://user:password@host:port/name (empty: SQLite)
  // PostgreSQL: the password when the address has none (from the
  // configuration); without either, libpq's PGPASSFILE or ~/.pgpass.
  QString databasePassword;
  int statementTimeoutMs = 10000; // PostgreSQL: statement_timeout of every connection
};

// The time budget of one method call on the calling thread: while one is
// active, SQLite statements are interrupted once it has run out (a progress
// handler watches it), and the statement fails with StorageError.
class CallBudget {
public:
  explicit CallBudget(int ms); // ms <= 0: no budget
  ~CallBudget();
  CallBudget(const CallBudget &) = delete;
  CallBudget &operator=(const CallBudget &) = delete;
  static bool expired();
  // Whether a statement of the current call was interrupted for the budget.
  static bool exceeded();
};

// Why Qt's database driver `driver` ("QPSQL", "QSQLITE") cannot be used
// here (its plugin, and the Debian package that ships it, is missing), or
// empty when it can.
QString sqlDriverProblem(const QString &driver);

class Storage {
public:
  explicit Storage(StorageOptions options);
  ~Storage();
  Storage(const Storage &) = delete;
  Storage &operator=(const Storage &) = delete;

  // Connects once and brings the schema to the current version.
  bool open(QString *error);
  bool isPostgres() const { return postgres_; }
  QString describe() const; // for logs: the file or host/database
  const StorageOptions &options() const { return options_; }
  // SQLite: the database file.
  QString sqliteFile() const;

  // The calling thread's connection, opened on first use. Raises
  // std::runtime_error when the database cannot be reached.
  QSqlDatabase db();

  int schemaVersion();

  // The dialect's spelling of a few types and clauses, for schema scripts:
  // {ID} (auto-numbered primary key), {REAL}, {BLOB}, {BINARY} (text compared
  // byte by byte, whatever the database's collation).
  QString dialect(QString sql) const;

private:
  QSqlDatabase openConnection(const QString &name, QString *error);
  bool migrate(QString *error);

  StorageOptions options_;
  bool postgres_ = false;
  QString prefix_; // connection names of this instance
  static std::atomic<int> instances_;
};

// Raised by the helpers below when a statement fails; the method layer turns
// it into a "server" error after the transaction rolled back.
class StorageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Binds positional values; a null QString binds as empty text.
void bindAll(QSqlQuery &query, const QVariantList &binds);

// Prepares and runs one statement with positional bindings; raises
// StorageError when it fails. The query is positioned before the first row.
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
// The first column of the first row, or an invalid QVariant when no row.
QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});

// The wall-clock time as rows store it: yyyy-MM-ddTHH:mm:ss, local time.
QString storedNow();

// `text` with the LIKE wildcards escaped with "\\" (for LIKE ... ESCAPE '\\').
QString likeEscaped(const QString &text);

// Transactions. On SQLite they take the write lock at the start (BEGIN
// IMMEDIATE), so concurrent writers wait for each other within the busy
// time-out instead of failing when a read lock cannot be upgraded.
void beginTransaction(QSqlDatabase &db);
void commitTransaction(QSqlDatabase &db);
void rollbackTransaction(QSqlDatabase &db);
// How long a transaction on SQLite waits for its database's turn among the
// process's writers before it fails as "database is locked" (10 s, as long
// as SQLite's own busy time-out); for tests.
void setSqliteWriterWait(std::chrono::milliseconds wait);

// Runs `work` inside a transaction on `db`: commits when it returns, rolls
// back when it throws (and rethrows).
template <class Work> auto inTransaction(QSqlDatabase db, Work &&work)
{
  beginTransaction(db);
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      commitTransaction(db);
    } else {
      auto result = work();
      commitTransaction(db);
      return result;
    }
  } catch (...) {
    rollbackTransaction(db);
    throw;
  }
}

} // namespace backend
