/*
 * Runs SQL straight through sqlite3 or libpq on the handle behind a QSqlDatabase connection.
 * DirectQuery's constructor picks an Engine by the driver handle's type name, and every row
 * accessor forwards to it. SqliteEngine prepares and binds in its constructor and steps one row
 * per next(); PostgresEngine runs the whole statement in its constructor, keeps the complete
 * result and walks it by index. On PostgreSQL, Reused statements are prepared once per connection
 * through a process-wide, mutex-guarded cache that is reset when the server process changes or the
 * server reports an unknown statement name.
 */
#include "storage/directquery.h"

#include "storage/storage.h"

#include <QSqlDriver>
#include <QtEndian>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

namespace backend {

// Each engine runs or prepares its statement on construction and raises StorageError on failure;
// next() must have returned true before any cell is read.
class DirectQuery::Engine {
public:
  virtual ~Engine() = default;
  virtual bool next() = 0;
  virtual bool isNull(int column) const = 0;
  virtual qint64 integer(int column) const = 0;
  virtual double real(int column) const = 0;
  virtual std::string_view text(int column) const = 0;
};

namespace {

// The driver's handle when it has one of the type names.
template <class Handle>
Handle *driverHandle(const QSqlDatabase &db, std::initializer_list<const char *> typeNames)
{
  // A connection without a driver or without a handle gives nullptr, which leads the constructor
  // to "the connection is not open".
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  if (!handle.isValid())
    return nullptr;
  for (const char *typeName : typeNames)
    if (qstrcmp(handle.typeName(), typeName) == 0)
      return *static_cast<Handle *const *>(handle.data());
  return nullptr;
}

[[noreturn]] void fail(const char *what, const char *message, const QByteArray &sql)
{
  // The statement is collapsed to one line and cut to 120 characters so the message stays short.
  throw StorageError(std::string(what) + ": " + message + " (" + sql.simplified().left(120).toStdString() +
                     ")");
}

class SqliteEngine final : public DirectQuery::Engine {
public:
  SqliteEngine(sqlite3 *db, const QByteArray &sql, const std::vector<DirectQuery::Value> &binds)
      : db_(db), sql_(sql)
  {
    // With a null tail pointer SQLite compiles only the first statement of sql; any text after it
    // is not run.
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &statement_, nullptr) != SQLITE_OK)
      fail("cannot prepare", sqlite3_errmsg(db_), sql_);
    for (size_t i = 0; i < binds.size(); ++i) {
      const int place = int(i) + 1;
      const int rc = std::holds_alternative<qint64>(binds[i])
                         ? sqlite3_bind_int64(statement_, place, std::get<qint64>(binds[i]))
                         : sqlite3_bind_text(statement_, place, std::get<QByteArray>(binds[i]).constData(),
                                             int(std::get<QByteArray>(binds[i]).size()), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK)
        fail("cannot bind", sqlite3_errmsg(db_), sql_);
    }
  }
  ~SqliteEngine() override { sqlite3_finalize(statement_); }

  bool next() override
  {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    // Any result other than a row or the end throws; fail never returns, so no value is needed
    // here.
    fail("statement failed", sqlite3_errmsg(db_), sql_);
  }
  bool isNull(int column) const override { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  qint64 integer(int column) const override { return sqlite3_column_int64(statement_, column); }
  double real(int column) const override { return sqlite3_column_double(statement_, column); }
  std::string_view text(int column) const override
  {
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement_, column));
    // SQLite gives a null pointer for a NULL cell, read here as empty text; the byte count is
    // taken after the text call so it matches the UTF-8 form.
    return data ? std::string_view(data, size_t(sqlite3_column_bytes(statement_, column)))
                : std::string_view();
  }

private:
  sqlite3 *db_;
  QByteArray sql_;
  sqlite3_stmt *statement_ = nullptr;
};

// PostgreSQL's type numbers (pg_type.oid) of the cells read here.
enum PgType : Oid {
  kBool = 16,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kFloat4 = 700,
  kFloat8 = 701,
};

bool isNumber(Oid type)
{
  // Only these types are decoded from binary; every other column is read through text().
  return type == kBool || type == kInt2 || type == kInt4 || type == kInt8 || type == kFloat4 ||
         type == kFloat8;
}

// The statements prepared on each PostgreSQL connection, by their text. A
// connection is told apart from a later one at the same address by its
// server process; a statement the server no longer knows is prepared again.
class PreparedStatements {
public:
  // The name `sql` is prepared under on `conn`, preparing it first when
  // needed; empty when the connection holds as many as it may.
  QByteArray nameFor(PGconn *conn, const QByteArray &numberedSql, QByteArray *error)
  {
    // A new connection may reuse a freed PGconn address, so the server process id is what tells
    // them apart.
    const int server = PQbackendPID(conn);
    QByteArray name;
    {
      std::lock_guard lock(mutex_);
      Statements &known = connections_[conn];
      if (known.server != server)
        known = Statements{server, {}};
      const auto it = known.names.find(numberedSql);
      if (it != known.names.end())
        return it->second;
      // At 64 names an empty name is returned with no error, which makes the engine run the
      // statement unprepared.
      if (known.names.size() >= kMostPerConnection)
        return {};
      // The counter is shared by all connections, so names never repeat within the process; the
      // round trip to prepare runs outside the lock so other connections are not held up.
      name = "tarvesa_" + QByteArray::number(++counter_);
    }
    PGresult *prepared = PQprepare(conn, name.constData(), numberedSql.constData(), 0, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    if (!ok)
      *error = prepared ? PQresultErrorMessage(prepared) : PQerrorMessage(conn);
    PQclear(prepared);
    if (!ok)
      return {};
    std::lock_guard lock(mutex_);
    Statements &known = connections_[conn];
    // If the entry was forgotten or reset meanwhile, operator[] recreates it with server 0, the
    // ids differ, and the name is not recorded.
    if (known.server == server)
      known.names.emplace(numberedSql, name);
    return name;
  }

  // Forgets what `conn` holds (the server said it does not know a name).
  void forget(PGconn *conn)
  {
    std::lock_guard lock(mutex_);
    // Dropping the whole entry means every statement on conn is prepared again under a new name.
    connections_.erase(conn);
  }

private:
  static constexpr size_t kMostPerConnection = 64;
  struct Statements {
    int server = 0;
    std::unordered_map<QByteArray, QByteArray> names;
  };
  std::mutex mutex_;
  std::unordered_map<PGconn *, Statements> connections_;
  quint64 counter_ = 0;
};

PreparedStatements &preparedStatements()
{
  static PreparedStatements statements;
  return statements;
}

// SQLSTATE invalid_sql_statement_name: a prepared statement's name unknown.
bool unknownStatement(const PGresult *result)
{
  const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state && std::strcmp(state, "26000") == 0;
}

class PostgresEngine final : public DirectQuery::Engine {
public:
  PostgresEngine(PGconn *conn, const QByteArray &sql, const std::vector<DirectQuery::Value> &binds,
                 DirectQuery::Plan plan)
      : sql_(sql)
  {
    // A statement without values that merely contains a semicolon, even inside quoted text, also
    // takes this path; PQexec returns only the last result, in text format.
    if (binds.empty() && sql.contains(';')) {
      // A script: run in one round trip, its last result read (as text).
      result_ = PQexec(conn, sql.constData());
    } else {
      // "?" becomes "$1", "$2", ... outside quoted text and names.
      QByteArray numbered;
      numbered.reserve(sql.size() + 16);
      int place = 0;
      char quote = 0;
      // Quote tracking keeps literal question marks: "SELECT '?', ?" becomes "SELECT '?', $1". A
      // doubled quote closes and reopens, leaving the state unchanged.
      for (const char c : sql) {
        if (quote) {
          quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
          quote = c;
        } else if (c == '?') {
          numbered += '$' + QByteArray::number(++place);
          continue;
        }
        numbered += c;
      }
      // A count mismatch throws before anything is sent to the server.
      if (size_t(place) != binds.size())
        fail("cannot prepare", "the values do not match the placeholders", sql_);
      std::vector<QByteArray> texts;
      std::vector<const char *> values;
      std::vector<int> lengths;
      texts.reserve(binds.size());
      for (const DirectQuery::Value &bind : binds)
        texts.push_back(std::holds_alternative<qint64>(bind) ? QByteArray::number(std::get<qint64>(bind))
                                                             : std::get<QByteArray>(bind));
      for (const QByteArray &text : texts) {
        values.push_back(text.constData());
        lengths.push_back(int(text.size()));
      }
      // Values go as text (the server infers their types); rows come back
      // binary: numbers are not printed and parsed again. A statement
      // whose plan does not depend on its values is prepared once per
      // connection and then only run.
      QByteArray prepareError;
      // At most two tries: the second happens only after the first found its prepared name unknown
      // and the cache was forgotten.
      for (int attempt = 0; attempt < 2 && !result_; ++attempt) {
        const QByteArray name = plan == DirectQuery::Plan::Reused
                                    ? preparedStatements().nameFor(conn, numbered, &prepareError)
                                    : QByteArray();
        if (!prepareError.isEmpty())
          fail("cannot prepare", prepareError.constData(), sql_);
        if (name.isEmpty()) {
          // A null formats array sends every value as text; the final 1 asks for binary results.
          result_ = PQexecParams(conn, numbered.constData(), int(binds.size()), nullptr, values.data(),
                                 lengths.data(), nullptr, 1);
          break;
        }
        result_ = PQexecPrepared(conn, name.constData(), int(binds.size()), values.data(), lengths.data(),
                                 nullptr, 1);
        // On the second try an unknown-name result is kept and fails in the status check below.
        if (unknownStatement(result_) && attempt == 0) {
          PQclear(result_);
          result_ = nullptr;
          preparedStatements().forget(conn);
        }
      }
    }
    const ExecStatusType status = PQresultStatus(result_);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      // A null result, as when the connection is lost, has no message of its own, so the
      // connection's message is used.
      const std::string message = result_ ? PQresultErrorMessage(result_) : PQerrorMessage(conn);
      PQclear(result_);
      result_ = nullptr;
      fail("statement failed", message.c_str(), sql_);
    }
    // The whole result is in memory at this point; next() only moves an index.
    rows_ = PQntuples(result_);
  }
  ~PostgresEngine() override { PQclear(result_); }

  // row_ starts at -1, so with two rows next() returns true, true, then false.
  bool next() override { return ++row_ < rows_; }
  bool isNull(int column) const override { return PQgetisnull(result_, row_, column); }

  qint64 integer(int column) const override
  {
    if (isNull(column))
      return 0;
    const char *data = PQgetvalue(result_, row_, column);
    // A script's cells, and values of no number type, are text to parse.
    if (PQfformat(result_, column) == 0 || !isNumber(PQftype(result_, column))) {
      const std::string_view cell = text(column);
      if (cell == "t" || cell == "f")
        return cell == "t";
      qint64 value = 0;
      if (std::from_chars(cell.data(), cell.data() + cell.size(), value).ec != std::errc())
        return qint64(real(column));
      return value;
    }
    switch (PQftype(result_, column)) {
    case kBool:
      return data[0] != 0;
    case kInt2:
      // Binary integers arrive in network byte order.
      return qFromBigEndian<qint16>(data);
    case kInt4:
      return qFromBigEndian<qint32>(data);
    case kInt8:
      return qFromBigEndian<qint64>(data);
    case kFloat4:
    case kFloat8:
      // Conversion truncates toward zero: 2.9 gives 2, -2.9 gives -2.
      return qint64(real(column));
    }
    unreadable(column);
  }

  double real(int column) const override
  {
    if (isNull(column))
      return 0;
    const char *data = PQgetvalue(result_, row_, column);
    if (PQfformat(result_, column) == 0 || !isNumber(PQftype(result_, column))) {
      const std::string_view cell = text(column);
      if (cell == "Infinity" || cell == "-Infinity")
        return cell[0] == '-' ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
      double value = 0;
      // On a parse error from_chars leaves value untouched, so unparsable text reads as 0.
      std::from_chars(cell.data(), cell.data() + cell.size(), value);
      return value;
    }
    switch (PQftype(result_, column)) {
    case kFloat8: {
      const quint64 bits = qFromBigEndian<quint64>(data);
      double value;
      // memcpy reinterprets the decoded bits as a double without breaking aliasing rules.
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case kFloat4: {
      const quint32 bits = qFromBigEndian<quint32>(data);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
      // Integer and boolean columns are widened from integer()'s result.
      return double(integer(column));
    }
    unreadable(column);
  }

  std::string_view text(int column) const override
  {
    // Binary text is the text's bytes; numbers are read with integer/real.
    if (PQfformat(result_, column) != 0 && isNumber(PQftype(result_, column)))
      unreadable(column);
    // libpq gives an empty string of length 0 for a NULL cell, so a null reads as empty text.
    return {PQgetvalue(result_, row_, column), size_t(PQgetlength(result_, row_, column))};
  }

private:
  [[noreturn]] void unreadable(int column) const
  {
    const std::string what =
        "column " + std::to_string(column) + " of type " + std::to_string(PQftype(result_, column));
    fail("cannot read", what.c_str(), sql_);
  }

  QByteArray sql_;
  PGresult *result_ = nullptr;
  int rows_ = 0;
  int row_ = -1;
};

} // namespace

DirectQuery::DirectQuery(const QSqlDatabase &db, const QByteArray &sql, const std::vector<Value> &binds,
                         Plan plan)
{
  if (sqlite3 *sqlite = driverHandle<sqlite3>(db, {"sqlite3*"}))
    engine_ = std::make_unique<SqliteEngine>(sqlite, sql, binds);
  else if (PGconn *conn = driverHandle<PGconn>(db, {"pg_conn*", "PGconn*"})) // Qt 6.4 names the struct
    engine_ = std::make_unique<PostgresEngine>(conn, sql, binds, plan);
  else
    throw StorageError("the connection is not open");
}

DirectQuery::~DirectQuery() = default;

bool DirectQuery::next()
{
  return engine_->next();
}

bool DirectQuery::isNull(int column) const
{
  return engine_->isNull(column);
}

qint64 DirectQuery::integer(int column) const
{
  return engine_->integer(column);
}

double DirectQuery::real(int column) const
{
  return engine_->real(column);
}

std::string_view DirectQuery::text(int column) const
{
  return engine_->text(column);
}

// Stepping through every row makes SQLite run the statement to completion; on PostgreSQL the
// constructor has already run it.
void directExec(const QSqlDatabase &db, const QByteArray &sql, const std::vector<DirectQuery::Value> &binds)
{
  DirectQuery query(db, sql, binds);
  while (query.next()) {
  }
}

} // namespace backend
