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

// The kinds of key a stock item is found by exactly (stock_keys.kind).
enum class StockKeyKind {
  Code = 1,
  Barcode = 2,
  OemNo = 3,
  Oem1 = 4,
  Oem2 = 5,
  Oem3 = 6,
  Oem4 = 7,
  FinishCode = 8,
};

// Writes the stock_keys rows of every item of stock_items (their own code,
// barcode, OEM numbers and finish code folded with compactForSearch; empty
// keys are left out), after removing any there were. For a schema step or a
// bulk load, inside the caller's transaction.
void rebuildStockKeys(QSqlDatabase &db);

// Builds stock_list (the search list in name order, with its search index)
// from every item of stock_items, after removing what it held, and forgets
// the noted changes. For a schema step or a bulk load, inside the caller's
// transaction.
void rebuildStockList(QSqlDatabase &db);

// Whether the items holding `word` in their search text are found through
// stock_number_suffixes: plain ASCII, six characters or more, a digit.
bool isNumberWord(const QString &word);

// Writes the stock_number_suffixes rows of every item of stock_list, after
// removing any there were (see schema version 10). For a schema step or a
// bulk load, inside the caller's transaction.
void rebuildNumberSuffixes(QSqlDatabase &db);

// Brings stock_list up to date with the items whose changes were noted in
// stock_list_changes, in a transaction of its own; returns whether there
// were any. The search calls it before it reads.
bool refreshStockList(QSqlDatabase &db);

// Runs `load` inside the caller's transaction with the secondary indexes and
// the triggers of `tables` set aside, and puts them back afterwards, so that
// a bulk load builds every index once instead of row by row. What the
// triggers would have written is the load's to write.
void withIndexesAside(QSqlDatabase &db, const QStringList &tables, const std::function<void()> &load);

} // namespace backend
