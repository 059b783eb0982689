#pragma once
// Statements run through the database's own C interface (sqlite3, libpq) on
// a connection of Storage: cells are read as the engine hands them over
// (numbers as numbers, text as UTF-8 bytes) with no QVariant or QString per
// cell, and on PostgreSQL a statement with values is one round trip (Qt's
// driver prepares, runs and deallocates each one). For the hot read paths;
// everything else uses exec().
//
// Values are bound to "?" placeholders, numbers as numbers and text as
// UTF-8. No QSqlQuery of the connection may be active meanwhile.

#include <QByteArray>
#include <QSqlDatabase>

#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace backend {

class DirectQuery {
public:
  using Value = std::variant<qint64, QByteArray>;

  // Whether the statement's text comes again with other values. On
  // PostgreSQL a Reused statement is prepared once per connection (at most
  // 64 of them) and then only run; whether its plan is kept follows the
  // transaction's plan_cache_mode. SQLite prepares every statement anew.
  enum class Plan { PerValues, Reused };

  // Runs `sql` (one statement; several without values on PostgreSQL, whose
  // last result is read). Raises StorageError when it fails.
  DirectQuery(const QSqlDatabase &db, const QByteArray &sql, const std::vector<Value> &binds = {},
              Plan plan = Plan::PerValues);
  ~DirectQuery();
  DirectQuery(const DirectQuery &) = delete;
  DirectQuery &operator=(const DirectQuery &) = delete;

  // Moves to the next row; false after the last.
  bool next();

  // The current row's cells. A null cell reads as 0 or empty text; a text
  // cell read as a number as 0.
  bool isNull(int column) const;
  qint64 integer(int column) const;
  double real(int column) const;
  std::string_view text(int column) const; // valid until next()

  class Engine; // one per database kind

private:
  std::unique_ptr<Engine> engine_;
};

// Runs a statement that returns nothing (or whose rows are not wanted).
void directExec(const QSqlDatabase &db, const QByteArray &sql,
                const std::vector<DirectQuery::Value> &binds = {});

} // namespace backend
