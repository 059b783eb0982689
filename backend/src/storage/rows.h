#pragma once
// Rows by name. A query's cells are read by the names its SELECT gives them
// (RowReader), and an answer's table is filled by the names of the columns
// declared once for it (bindTable): a column the SQL adds or moves cannot
// shift the answer, and a declared column the query neither selects nor the
// code sets is an error, not an empty cell.
//
// Names match case-insensitively (PostgreSQL folds unquoted aliases to lower
// case). A name the query does not have is a fault of the code and raises
// std::logic_error.

#include <wire/tablemap.h>

#include <QSqlQuery>
#include <QVarLengthArray>
#include <QVariant>

#include <functional>
#include <utility>

namespace backend {

// Reads the current row of a query by column name. Each name is looked up
// once per query (names are string literals: the cache keys on their
// addresses), so reading by name costs a row no more than by position.
class RowReader {
public:
  explicit RowReader(const QSqlQuery &query) : query_(query) {}

  QVariant value(const char *column) const { return query_.value(index(column)); }
  bool isNull(const char *column) const { return query_.isNull(index(column)); }
  int toInt(const char *column) const { return value(column).toInt(); }
  qint64 toLongLong(const char *column) const { return value(column).toLongLong(); }
  double toDouble(const char *column) const { return value(column).toDouble(); }
  QString toString(const char *column) const { return value(column).toString(); }
  bool toBool(const char *column) const { return value(column).toInt() != 0; }

  // The position of `column` in the query; raises std::logic_error when the
  // query has no such column.
  int index(const char *column) const;

private:
  const QSqlQuery &query_;
  mutable QVarLengthArray<std::pair<const char *, int>, 48> cache_;
};

class TableBinder;

// The cells of one row of an answer being built, set by column name.
class RowCells {
public:
  // Sets `column`'s cell; raises std::logic_error for a column the answer
  // does not declare. The value is taken as it is (the caller gives the
  // column's type).
  void set(const char *column, QVariant value);

  RowCells(wire::Row &row, TableBinder &binder) : row_(&row), binder_(binder) {}

private:
  wire::Row *row_;
  TableBinder &binder_;
};

// Fills a table of declared columns from a query: every declared column the
// query selects under the same name is copied (converted to the column's
// type: dates and date-times from their ISO texts, flags from numbers); the
// others are set by `fill` for each row. After the first row, a declared
// column that was neither selected nor set raises std::logic_error.
using RowFill = std::function<void(const RowReader &in, RowCells &out)>;
wire::TableMap bindTable(QSqlQuery &query, const QList<wire::Column> &columns, const RowFill &fill = {});

// The position of the declared column `name`; raises std::logic_error when
// the table has none.
qsizetype columnIndex(const QList<wire::Column> &columns, const char *name);

// The converter bindTable uses for one cell: a null number, text or flag
// gives 0 or empty text, a null date, date-time or byte string stays null.
QVariant cellOfType(const QVariant &value, wire::ColumnType type);

// Column positions of a declared table by name (see RowReader's cache).
class TableBinder {
public:
  explicit TableBinder(const QList<wire::Column> &columns) : columns_(columns) {}
  // Raises std::logic_error for a name the table does not declare.
  int column(const char *name);
  QVarLengthArray<bool, 64> setByFill; // per column: set by the row fill

private:
  const QList<wire::Column> &columns_;
  QVarLengthArray<std::pair<const char *, int>, 64> cache_;
};

} // namespace backend
