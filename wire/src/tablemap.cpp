/*
 * Converts a TableMap of typed columns and rows of QVariant cells to a CBOR map holding "columns"
 * and "rows" arrays, and parses that form back. Column types travel as names from one shared
 * table, and dates travel as fixed-format strings. Writing pads short rows with nulls. Reading
 * rejects a table at its first malformed column, row or cell and can report why.
 */
#include "wire/tablemap.h"

#include <QCborArray>
#include <QCborMap>
#include <QDate>
#include <QDateTime>

#include <array>
#include <limits>

namespace wire {

namespace {
// Both columnTypeName and columnTypeFromName scan this table, so a new ColumnType needs an entry
// here to be written or read.
constexpr std::array<std::pair<ColumnType, const char *>, 8> kTypeNames{{
    {ColumnType::Int32, "int32"},
    {ColumnType::Int64, "int64"},
    {ColumnType::Double, "double"},
    {ColumnType::Text, "text"},
    {ColumnType::Bool, "bool"},
    {ColumnType::Date, "date"},
    {ColumnType::DateTime, "datetime"},
    {ColumnType::Bytes, "bytes"},
}};

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// An invalid or null QVariant becomes CBOR null whatever the column type, and Int32 and Int64 are
// both written as a 64-bit integer.
QCborValue cellToCbor(const QVariant &cell, ColumnType type)
{
  if (!cell.isValid() || cell.isNull())
    return QCborValue(QCborValue::Null);
  switch (type) {
  case ColumnType::Int32:
  case ColumnType::Int64:
    return QCborValue(cell.toLongLong());
  case ColumnType::Double:
    return QCborValue(cell.toDouble());
  case ColumnType::Text:
    return QCborValue(cell.toString());
  case ColumnType::Bool:
    return QCborValue(cell.toBool());
  case ColumnType::Date:
    return QCborValue(cell.toDate().toString(kDateFormat));
  case ColumnType::DateTime:
    return QCborValue(cell.toDateTime().toString(kDateTimeFormat));
  case ColumnType::Bytes:
    return QCborValue(cell.toByteArray());
  }
  // Reached only for a type value outside the enumerators.
  return QCborValue(QCborValue::Null);
}

} // namespace

// Null is accepted for every type and yields an invalid QVariant. Any other value must match the
// column type, and on a false return out is left unwritten.
bool cellFromCbor(const QCborValue &value, ColumnType type, QVariant *out)
{
  if (value.isNull()) {
    *out = QVariant();
    return true;
  }
  switch (type) {
  case ColumnType::Int32:
    // A wire integer of 3000000000 is rejected here because it exceeds the qint32 range.
    if (!value.isInteger() || value.toInteger() < std::numeric_limits<qint32>::min() ||
        value.toInteger() > std::numeric_limits<qint32>::max())
      return false;
    *out = int(value.toInteger());
    return true;
  case ColumnType::Int64:
    if (!value.isInteger())
      return false;
    *out = qlonglong(value.toInteger());
    return true;
  case ColumnType::Double:
    // An integer is accepted for a Double column, so 3 reads back as 3.0.
    if (!value.isDouble() && !value.isInteger())
      return false;
    *out = value.toDouble();
    return true;
  case ColumnType::Text:
    if (!value.isString())
      return false;
    *out = value.toString();
    return true;
  case ColumnType::Bool:
    if (!value.isBool())
      return false;
    *out = value.toBool();
    return true;
  case ColumnType::Date: {
    // A non-string value converts to an empty string, which never parses, so the check below
    // rejects it either way.
    const QDate date = QDate::fromString(value.toString(), kDateFormat);
    if (!value.isString() || !date.isValid())
      return false;
    *out = date;
    return true;
  }
  case ColumnType::DateTime: {
    QDateTime dateTime = QDateTime::fromString(value.toString(), kDateTimeFormat);
    if (!value.isString() || !dateTime.isValid())
      return false;
    *out = dateTime;
    return true;
  }
  case ColumnType::Bytes:
    if (!value.isByteArray())
      return false;
    *out = value.toByteArray();
    return true;
  }
  return false;
}

// Returns an empty string for a type missing from kTypeNames.
QString columnTypeName(ColumnType type)
{
  for (const auto &[t, name] : kTypeNames)
    if (t == type)
      return QString::fromLatin1(name);
  return {};
}

// Matching is case-sensitive, unlike columnIndex.
std::optional<ColumnType> columnTypeFromName(const QString &name)
{
  for (const auto &[t, n] : kTypeNames)
    if (name == QLatin1String(n))
      return t;
  return std::nullopt;
}

// Returns the first column whose name matches ignoring case, or -1 when none does.
int TableMap::columnIndex(const QString &name) const
{
  for (int i = 0; i < columns.size(); ++i)
    if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QCborValue TableMap::toCbor() const
{
  QCborArray cols;
  for (const Column &c : columns) {
    QCborMap m;
    m.insert(QStringLiteral("name"), c.name);
    m.insert(QStringLiteral("type"), columnTypeName(c.type));
    // Size is written only for Text columns with a positive size; on reading, an absent size
    // becomes 0.
    if (c.type == ColumnType::Text && c.size > 0)
      m.insert(QStringLiteral("size"), c.size);
    cols.append(m);
  }
  QCborArray rowArray;
  for (const Row &row : rows) {
    QCborArray r;
    for (int i = 0; i < columns.size(); ++i)
      r.append(cellToCbor(i < row.size() ? row[i] : QVariant(), columns[i].type));
    rowArray.append(r);
  }
  QCborMap map;
  map.insert(QStringLiteral("columns"), cols);
  map.insert(QStringLiteral("rows"), rowArray);
  return map;
}

std::optional<TableMap> TableMap::fromCbor(const QCborValue &value, QString *error)
{
  // Stores the message only when the caller passed an error pointer.
  auto fail = [error](const QString &text) {
    if (error)
      *error = text;
    return std::nullopt;
  };
  if (!value.isMap())
    return fail(QStringLiteral("table is not a map"));
  const QCborMap map = value.toMap();
  const QCborValue cols = map.value(QStringLiteral("columns"));
  const QCborValue rowsValue = map.value(QStringLiteral("rows"));
  if (!cols.isArray() || !rowsValue.isArray())
    return fail(QStringLiteral("table needs the arrays \"columns\" and \"rows\""));
  TableMap table;
  for (const QCborValue &c : cols.toArray()) {
    // A non-map entry yields an empty map here, so its name check below still fails.
    const QCborMap cm = c.toMap();
    const QCborValue name = cm.value(QStringLiteral("name"));
    const auto type = columnTypeFromName(cm.value(QStringLiteral("type")).toString());
    if (!c.isMap() || !name.isString() || name.toString().isEmpty() || !type)
      return fail(QStringLiteral("column %1 lacks a name or a known type").arg(table.columns.size()));
    const QCborValue size = cm.value(QStringLiteral("size"));
    // An absent size is allowed; a present one must be an integer from 0 to 2^30.
    if (!size.isUndefined() && (!size.isInteger() || size.toInteger() < 0 || size.toInteger() > (1 << 30)))
      return fail(QStringLiteral("column %1 has a bad size").arg(name.toString()));
    table.columns.append(Column{name.toString(), *type, int(size.toInteger(0))});
  }
  const QCborArray rows = rowsValue.toArray();
  table.rows.reserve(rows.size());
  for (qsizetype r = 0; r < rows.size(); ++r) {
    const QCborValue rowValue = rows.at(r);
    // Unlike toCbor, reading needs exactly one cell per column, with no padding.
    if (!rowValue.isArray() || rowValue.toArray().size() != table.columns.size())
      return fail(QStringLiteral("row %1 does not have %2 cells").arg(r).arg(table.columns.size()));
    const QCborArray cells = rowValue.toArray();
    Row row;
    row.resize(cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
      // One cell of the wrong type rejects the whole table, and the message names the row index,
      // the column name and the type name.
      if (!cellFromCbor(cells.at(i), table.columns[i].type, &row[i]))
        return fail(QStringLiteral("row %1, column %2: not a value of type %3")
                        .arg(r)
                        .arg(table.columns[i].name, columnTypeName(table.columns[i].type)));
    }
    table.rows.append(std::move(row));
  }
  return table;
}

} // namespace wire
