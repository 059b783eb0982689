/*
 * Maps query columns to indexes by name and turns query rows into a wire::TableMap. bindTable
 * fills each declared column from the selected column of the same name, converted by cellOfType,
 * then lets an optional fill callback set the rest through RowCells, which marks the columns it
 * sets. After the first row, a declared column that is neither selected nor set raises
 * logic_error.
 */
#include "storage/rows.h"

#include <QDate>
#include <QDateTime>
#include <QSqlRecord>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace backend {

int RowReader::index(const char *column) const
{
  // Earlier lookups are searched linearly; only a miss asks the query's record, and its answer is
  // remembered.
  for (const auto &[name, at] : cache_)
    if (name == column)
      return at;
  const int at = query_.record().indexOf(QString::fromUtf8(column));
  // A missing column is a programming error, so it raises logic_error rather than a storage error.
  if (at < 0)
    throw std::logic_error(std::string("the query has no column ") + column);
  cache_.append({column, at});
  return at;
}

qsizetype columnIndex(const QList<wire::Column> &columns, const char *name)
{
  // Names match case-insensitively, so "Name" finds a column declared as "name".
  for (qsizetype i = 0; i < columns.size(); ++i)
    if (columns[i].name.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
      return i;
  throw std::logic_error(std::string("the answer declares no column ") + name);
}

int TableBinder::column(const char *name)
{
  for (const auto &[known, at] : cache_)
    if (known == name)
      return at;
  const int at = int(columnIndex(columns_, name));
  cache_.append({name, at});
  return at;
}

void RowCells::set(const char *column, QVariant value)
{
  const int at = binder_.column(column);
  (*row_)[at] = std::move(value);
  // The mark lets bindTable's first-row check accept a column the query did not select.
  binder_.setByFill[at] = true;
}

QVariant cellOfType(const QVariant &v, wire::ColumnType type)
{
  // A null number, text or flag is read as the row readers always read it
  // (0, empty); a null date stays null rather than an invalid date.
  if (v.isNull() && (type == wire::ColumnType::Date || type == wire::ColumnType::DateTime ||
                     type == wire::ColumnType::Bytes))
    return QVariant();
  switch (type) {
  case wire::ColumnType::Int32:
    return v.toInt();
  case wire::ColumnType::Int64:
    return v.toLongLong();
  case wire::ColumnType::Double:
    return v.toDouble();
  case wire::ColumnType::Text:
    return v.toString();
  case wire::ColumnType::Bool:
    return v.toInt() != 0;
  case wire::ColumnType::Date:
    // left(10) keeps the date part of stored "yyyy-MM-ddTHH:mm:ss" text.
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
  case wire::ColumnType::DateTime:
    // left(19) drops anything after the seconds, such as a fraction, so the fixed format can parse
    // it.
    return QDateTime::fromString(v.toString().left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  case wire::ColumnType::Bytes:
    return v.toByteArray();
  }
  return v;
}

wire::TableMap bindTable(QSqlQuery &query, const QList<wire::Column> &columns, const RowFill &fill)
{
  wire::TableMap table;
  table.columns = columns;
  const int count = int(columns.size());
  // Which declared column each selected one fills, found by name once.
  const QSqlRecord record = query.record();
  QVarLengthArray<int, 64> selected(count);
  for (int i = 0; i < count; ++i)
    selected[i] = record.indexOf(columns[i].name);
  TableBinder binder(columns);
  binder.setByFill.resize(count);
  std::fill(binder.setByFill.begin(), binder.setByFill.end(), false);
  RowReader in(query);
  bool first = true;
  while (query.next()) {
    wire::Row row(count);
    for (int i = 0; i < count; ++i)
      if (selected[i] >= 0)
        row[i] = cellOfType(query.value(selected[i]), columns[i].type);
    if (fill) {
      RowCells out(row, binder);
      fill(in, out);
    }
    // The check runs on the first row only, so an empty result never raises it.
    if (first) {
      for (int i = 0; i < count; ++i)
        if (selected[i] < 0 && !binder.setByFill[i])
          throw std::logic_error("the answer's column " + columns[i].name.toStdString() +
                                 " is neither selected nor set");
      first = false;
    }
    table.rows.append(std::move(row));
  }
  return table;
}

} // namespace backend
