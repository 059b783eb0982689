/*
 * An in-memory table of rows, with a cursor, an edit buffer and per-field display formats, filled
 * from a wire::TableMap. Field objects are handles that hold only the dataset and a column index.
 * Every read and write goes through defAt, currentValue and setBufferValue, so a field reads the
 * edit buffer in Edit or Insert and the current row otherwise. Writes are converted to the
 * column's type by convertTo, which throws DataSetError. Cursor moves first post any pending edit,
 * and observers hear Reset, Cursor or Values changes unless controls are disabled.
 */
#include "data/clientdataset.h"

#include "data/formats.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using wire::ColumnType;

namespace {

// currentValue hands this out by reference when there are no rows, so it has to outlive every
// caller.
const QVariant kNull;
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Int32, Int64 and Double count as numbers for Locate and display formats; Bool does not.
bool isNumber(ColumnType type)
{
  return type == ColumnType::Int32 || type == ColumnType::Int64 || type == ColumnType::Double;
}

// Rows of a large table are freed on a pool thread: freeing a 10,000-row
// search answer (400,000 cells) takes the user-interface thread several
// milliseconds. Rows shared with another table only lose a reference.
void release(QList<wire::Row> &&rows)
{
  // Only a list of 2000 rows or more that no other table shares goes to the pool thread. Smaller
  // or shared lists are dropped on the calling thread.
  constexpr qsizetype kFreedHere = 2000;
  if (rows.size() < kFreedHere || !rows.isDetached()) {
    rows = {};
    return;
  }
  // The list moves into the task, so the caller's `rows` is left moved-from, and each caller
  // clears it afterwards.
  QThreadPool::globalInstance()->start([doomed = std::move(rows)]() mutable {
    doomed = {};
#ifdef __GLIBC__
    // The rows were allocated by the threads that read them, each from its
    // own arena; memory freed there inside the heap stays with the process
    // unless it is handed back, and one long list after another would keep
    // growing it.
    malloc_trim(0);
#endif
  });
}

bool isNull(const QVariant &value)
{
  // An invalid QVariant and a valid but null one both count as null.
  return !value.isValid() || value.isNull();
}

QDateTime parseDateTime(const QString &text)
{
  // Formats are tried in order: date with seconds, date only, date with hours and minutes, then
  // ISO 8601. A text with minutes but no seconds fails the first two and parses with the third.
  for (const QString &format : {kDateTimeFormat, kDateFormat, QStringLiteral("dd.MM.yyyy HH:mm")}) {
    const QDateTime parsed = QDateTime::fromString(text, format);
    if (parsed.isValid())
      return parsed;
  }
  return QDateTime::fromString(text, Qt::ISODate);
}

[[noreturn]] void conversionFailed(const QVariant &value, const QString &fieldName)
{
  throw DataSetError(QStringLiteral("'%1' is not a valid value for the field %2")
                         .arg(value.toString(), fieldName)
                         .toStdString());
}

// `value` as a cell of a field of `type`; DataSetError when it cannot be one.
QVariant convertTo(const QVariant &value, ColumnType type, const QString &fieldName)
{
  // Null stays null for every type.
  if (isNull(value))
    return {};
  const int id = value.metaType().id();
  const bool text = id == QMetaType::QString;
  const QString trimmed = text ? value.toString().trimmed() : QString();
  // Blank or whitespace-only text becomes null for every type except Text, where it is kept
  // untouched.
  if (text && type != ColumnType::Text && trimmed.isEmpty())
    return {};

  switch (type) {
  case ColumnType::Int32:
  case ColumnType::Int64: {
    qint64 number = 0;
    bool ok = false;
    if (text) {
      // Text is trimmed and parsed as a whole integer, so "12.5" throws instead of rounding.
      number = trimmed.toLongLong(&ok);
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
      const double d = value.toDouble();
      // The bound keeps the rounded value inside qint64. For example, 2.6 becomes 3, and NaN or
      // 1e19 throws.
      ok = std::isfinite(d) && std::fabs(d) < 9.2e18;
      number = ok ? qRound64(d) : 0;
    } else if (id == QMetaType::Bool) {
      number = value.toBool() ? 1 : 0;
      ok = true;
    } else {
      number = value.toLongLong(&ok);
    }
    if (!ok)
      conversionFailed(value, fieldName);
    if (type == ColumnType::Int64)
      return qlonglong(number);
    // An Int32 field throws on values outside int, so 3000000000 is rejected rather than
    // truncated.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
      conversionFailed(value, fieldName);
    return int(number);
  }
  case ColumnType::Double: {
    bool ok = false;
    double number = 0;
    if (text) {
      // The current locale's number form is tried first, then the C form with a point as decimal
      // separator.
      number = QLocale().toDouble(trimmed, &ok);
      if (!ok)
        number = trimmed.toDouble(&ok);
    } else {
      number = value.toDouble(&ok);
    }
    // NaN and infinity are rejected even when they parse.
    if (!ok || !std::isfinite(number))
      conversionFailed(value, fieldName);
    return number;
  }
  case ColumnType::Text:
    return value.toString();
  case ColumnType::Bool: {
    if (id == QMetaType::Bool)
      return value;
    if (text) {
      // Only true/false in any case, or 1/0, is accepted as text, so "yes" throws. A non-text
      // number is true when non-zero.
      if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || trimmed == QLatin1String("1"))
        return true;
      if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || trimmed == QLatin1String("0"))
        return false;
      conversionFailed(value, fieldName);
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok)
      conversionFailed(value, fieldName);
    return number != 0;
  }
  case ColumnType::Date: {
    QDate date;
    // A QDateTime loses its time. Text goes through parseDateTime, and any other type leaves the
    // date invalid, which throws.
    if (id == QMetaType::QDate)
      date = value.toDate();
    else if (id == QMetaType::QDateTime)
      date = value.toDateTime().date();
    else if (text)
      date = parseDateTime(trimmed).date();
    if (!date.isValid())
      conversionFailed(value, fieldName);
    return date;
  }
  case ColumnType::DateTime: {
    QDateTime dateTime;
    if (id == QMetaType::QDateTime)
      dateTime = value.toDateTime();
    else if (id == QMetaType::QDate)
      dateTime = value.toDate().startOfDay();
    else if (text)
      dateTime = parseDateTime(trimmed);
    if (!dateTime.isValid())
      conversionFailed(value, fieldName);
    return dateTime;
  }
  case ColumnType::Bytes:
    if (id == QMetaType::QByteArray)
      return value;
    if (text)
      return value.toString().toUtf8();
    conversionFailed(value, fieldName);
  }
  // Reached only for a type value outside the enum.
  conversionFailed(value, fieldName);
}

QString asString(const QVariant &value, ColumnType type)
{
  if (isNull(value))
    return {};
  switch (type) {
  case ColumnType::Int32:
  case ColumnType::Int64:
    return QString::number(value.toLongLong());
  case ColumnType::Double:
    // Doubles go through FormatFloat with an empty format; Bool is written as True/False.
    return FormatFloat(QString(), value.toDouble());
  case ColumnType::Bool:
    return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case ColumnType::Date:
    return value.toDate().toString(kDateFormat);
  case ColumnType::DateTime: {
    const QDateTime dateTime = value.toDateTime();
    // A midnight time prints as a date only, so a value set from a QDate reads back as date text.
    return dateTime.time() == QTime(0, 0) ? dateTime.date().toString(kDateFormat)
                                          : dateTime.toString(kDateTimeFormat);
  }
  case ColumnType::Text:
  case ColumnType::Bytes:
    break;
  }
  return value.toString();
}

QString displayText(const QVariant &value, ColumnType type, const QString &format)
{
  if (isNull(value))
    return {};
  // Bytes show a placeholder. A number with a display format is formatted as a double, even for
  // integer columns.
  if (type == ColumnType::Bytes)
    return QStringLiteral("(BLOB)");
  if (isNumber(type) && !format.isEmpty())
    return FormatFloat(format, value.toDouble());
  return asString(value, type);
}

} // namespace

// ---- Field ----

const QString &Field::FieldName() const
{
  // Every accessor resolves through index_. defAt throws once the dataset has fewer columns than
  // that index, so a stale handle fails rather than reading another column.
  return dataSet_.defAt(index_).column.name;
}

ColumnType Field::DataType() const
{
  return dataSet_.defAt(index_).column.type;
}

int Field::Size() const
{
  return dataSet_.defAt(index_).column.size;
}

const QString &Field::DisplayFormat() const
{
  return dataSet_.defAt(index_).displayFormat;
}

void Field::SetDisplayFormat(const QString &format)
{
  // The format lives in the dataset's FieldDef, so each CopyFromTable resets it to empty.
  dataSet_.defAt(index_).displayFormat = format;
}

QVariant Field::Value() const
{
  return dataSet_.currentValue(index_);
}

bool Field::IsNull() const
{
  return isNull(dataSet_.currentValue(index_));
}

int Field::AsInteger() const
{
  // These are plain QVariant conversions: a null or unconvertible cell gives 0 or false.
  return dataSet_.currentValue(index_).toInt();
}

qint64 Field::AsLargeInt() const
{
  return dataSet_.currentValue(index_).toLongLong();
}

double Field::AsFloat() const
{
  return dataSet_.currentValue(index_).toDouble();
}

bool Field::AsBoolean() const
{
  return dataSet_.currentValue(index_).toBool();
}

QDateTime Field::AsDateTime() const
{
  const QVariant &value = dataSet_.currentValue(index_);
  // Only dates, date-times and text convert; numbers and other types give an invalid QDateTime.
  switch (value.metaType().id()) {
  case QMetaType::QDate:
    return value.toDate().startOfDay();
  case QMetaType::QDateTime:
    return value.toDateTime();
  case QMetaType::QString:
    return parseDateTime(value.toString().trimmed());
  default:
    return {};
  }
}

QString Field::AsString() const
{
  return asString(dataSet_.currentValue(index_), DataType());
}

QString Field::DisplayText() const
{
  const ClientDataSet::FieldDef &def = dataSet_.defAt(index_);
  return displayText(dataSet_.currentValue(index_), def.column.type, def.displayFormat);
}

void Field::SetValue(const QVariant &value)
{
  // Throws unless the dataset is in Edit or Insert, and converts the value to the column's type.
  dataSet_.setBufferValue(index_, value);
}

void Field::SetAsInteger(int value)
{
  SetValue(value);
}

void Field::SetAsLargeInt(qint64 value)
{
  SetValue(qlonglong(value));
}

void Field::SetAsFloat(double value)
{
  SetValue(value);
}

void Field::SetAsString(const QString &value)
{
  SetValue(value);
}

void Field::SetAsBoolean(bool value)
{
  SetValue(value);
}

void Field::Clear()
{
  SetValue(QVariant());
}

// ---- ClientDataSet ----

ClientDataSet::~ClientDataSet() = default;

const ClientDataSet::FieldDef &ClientDataSet::defAt(int index) const
{
  // This range check is what makes a Field handle from a wider earlier table throw.
  if (index < 0 || index >= int(defs_.size()))
    throw DataSetError("the field no longer belongs to the dataset");
  return defs_[size_t(index)];
}

ClientDataSet::FieldDef &ClientDataSet::defAt(int index)
{
  // The non-const overload reuses the const one's check.
  return const_cast<FieldDef &>(std::as_const(*this).defAt(index));
}

void ClientDataSet::CopyFromTable(const wire::TableMap &table)
{
  // The copy shares its rows with `table`; a row is only duplicated when it is resized below.
  wire::TableMap copy = table; // shares the rows until one is changed
  takeTable(std::move(copy));
}

void ClientDataSet::CopyFromTable(wire::TableMap &&table)
{
  takeTable(std::move(table));
}

void ClientDataSet::takeTable(wire::TableMap &&table)
{
  // Column definitions are moved out of `table`, and every display format restarts empty.
  defs_.clear();
  defs_.reserve(size_t(table.columns.size()));
  for (wire::Column &column : table.columns)
    defs_.push_back({std::move(column), QString()});
  // fields_ only grows. Field objects for columns beyond the new count stay allocated, so pointers
  // handed out earlier remain valid and throw through defAt.
  while (fields_.size() < defs_.size())
    fields_.push_back(std::unique_ptr<Field>(new Field(*this, int(fields_.size()))));

  // Installs the new rows and hands the old ones to release.
  release(std::exchange(rows_, std::move(table.rows)));
  table.rows.clear();
  const qsizetype width = qsizetype(defs_.size());
  // Short rows are padded with null cells and long ones cut, so every row has one cell per field.
  // Reading through std::as_const avoids detaching shared rows that already fit.
  for (qsizetype i = 0; i < rows_.size(); ++i)
    if (std::as_const(rows_)[i].size() != width)
      rows_[i].resize(width);

  // A pending edit is discarded, not posted. The cursor goes to row 0 with Bof set, and Eof is set
  // only when there are no rows.
  buffer_.clear();
  state_ = State::Browse;
  current_ = 0;
  bof_ = true;
  eof_ = rows_.isEmpty();
  notify(DataSetObserver::Change::Reset);
}

void ClientDataSet::Close()
{
  // Column definitions and Field objects survive; only rows, buffer and cursor are dropped.
  state_ = State::Inactive;
  release(std::move(rows_));
  rows_.clear();
  buffer_.clear();
  current_ = 0;
  bof_ = eof_ = true;
  notify(DataSetObserver::Change::Reset);
}

void ClientDataSet::EmptyDataSet()
{
  release(std::move(rows_));
  rows_.clear();
  buffer_.clear();
  // A closed dataset stays Inactive; an open one returns to Browse, discarding any edit.
  if (state_ != State::Inactive)
    state_ = State::Browse;
  current_ = 0;
  bof_ = eof_ = true;
  notify(DataSetObserver::Change::Reset);
}

Field *ClientDataSet::Fields(int index) const
{
  // Called only for its range check.
  defAt(index);
  return fields_[size_t(index)].get();
}

Field *ClientDataSet::FindField(const QString &name) const
{
  // Names are matched case-insensitively, and the first match wins.
  for (size_t i = 0; i < defs_.size(); ++i)
    if (defs_[i].column.name.compare(name, Qt::CaseInsensitive) == 0)
      return fields_[i].get();
  return nullptr;
}

Field *ClientDataSet::FieldByName(const QString &name) const
{
  Field *field = FindField(name);
  if (!field)
    throw DataSetError(QStringLiteral("Field '%1' not found").arg(name).toStdString());
  return field;
}

void ClientDataSet::checkBrowseMode()
{
  // Every cursor move posts a pending edit or insert first, and Post may notify observers.
  if (state_ == State::Edit || state_ == State::Insert)
    Post();
}

void ClientDataSet::moveTo(int row, bool bof, bool eof)
{
  // Observers hear Cursor only when the row index changes, so setting Eof on the last row notifies
  // nothing.
  const bool moved = row != current_;
  current_ = row;
  bof_ = bof || rows_.isEmpty();
  eof_ = eof || rows_.isEmpty();
  if (moved)
    notify(DataSetObserver::Change::Cursor);
}

void ClientDataSet::SetRecNo(int recNo)
{
  checkBrowseMode();
  if (rows_.isEmpty())
    return;
  // RecNo is 1-based and clamped: with 5 rows, SetRecNo(9) lands on index 4 and SetRecNo(0) on
  // index 0. An empty dataset ignores it.
  moveTo(std::clamp(recNo - 1, 0, int(rows_.size()) - 1), false, false);
}

void ClientDataSet::First()
{
  checkBrowseMode();
  moveTo(0, true, false);
}

void ClientDataSet::Last()
{
  checkBrowseMode();
  // On an empty dataset this is row 0 with Bof and Eof both set.
  moveTo(std::max(0, int(rows_.size()) - 1), false, true);
}

void ClientDataSet::Next()
{
  checkBrowseMode();
  // At the last row the cursor stays and Eof is set, so a `while (!Eof()) Next()` loop visits the
  // last row exactly once.
  if (current_ + 1 < rows_.size())
    moveTo(current_ + 1, false, false);
  else
    moveTo(current_, false, true); // stays on the last row, past the end
}

void ClientDataSet::Prior()
{
  checkBrowseMode();
  if (current_ > 0)
    moveTo(current_ - 1, false, false);
  else
    moveTo(current_, true, false);
}

bool ClientDataSet::Locate(const QString &fieldName, const QVariant &value, LocateOptions options)
{
  const Field *field = FindField(fieldName);
  // An unknown field returns false without posting a pending edit. When nothing matches, the
  // cursor stays where it was.
  if (!field)
    return false;
  checkBrowseMode();
  const int index = field->Index();
  const ColumnType type = field->DataType();

  // The key in the field's terms; a key that cannot be one matches nothing.
  double number = 0;
  QString text;
  QVariant key;
  if (!isNull(value)) {
    if (isNumber(type)) {
      bool ok = false;
      // Numeric keys compare as doubles, so the text "7" matches an Int32 cell 7 and a Double cell
      // 7.0. An unparsable key matches nothing.
      number = value.metaType().id() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                           : value.toDouble(&ok);
      if (!ok)
        return false;
    } else if (type == ColumnType::Text) {
      text = value.toString();
    } else {
      try {
        // Other types are converted as a write would be, so the text "1" finds a Bool true. A
        // failed conversion matches nothing.
        key = convertTo(value, type, fieldName);
      } catch (const DataSetError &) {
        return false;
      }
    }
  }

  const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (int row = 0; row < rows_.size(); ++row) {
    const QVariant &cell = rows_.at(row).at(index);
    bool match = false;
    // A null key finds only null cells, and a non-null key never matches a null cell.
    if (isNull(cell) || isNull(value))
      match = isNull(cell) && isNull(value);
    else if (isNumber(type))
      match = cell.toDouble() == number;
    else if (type == ColumnType::Text)
      match =
          options.partialKey ? cell.toString().startsWith(text, cs) : cell.toString().compare(text, cs) == 0;
    else
      match = cell == key;
    if (match) {
      moveTo(row, false, false);
      return true;
    }
  }
  return false;
}

void ClientDataSet::Edit()
{
  if (state_ == State::Inactive)
    throw DataSetError("cannot edit a closed dataset");
  if (state_ == State::Edit || state_ == State::Insert)
    return;
  // Edit on an empty dataset starts an append instead. Otherwise the buffer is a copy of the
  // current row.
  if (rows_.isEmpty()) {
    Append();
    return;
  }
  buffer_ = rows_.at(current_);
  state_ = State::Edit;
}

void ClientDataSet::Append()
{
  if (state_ == State::Inactive)
    throw DataSetError("cannot append to a closed dataset");
  checkBrowseMode();
  // The new buffer holds one null cell per field. The cursor does not move until Post.
  buffer_ = wire::Row(qsizetype(defs_.size()));
  state_ = State::Insert;
}

void ClientDataSet::Post()
{
  // An edit overwrites the current row and sends Values. An insert appends at the end, moves the
  // cursor there and sends Reset. In Browse, Post does nothing.
  if (state_ == State::Edit) {
    rows_[current_] = std::move(buffer_);
    buffer_.clear();
    state_ = State::Browse;
    notify(DataSetObserver::Change::Values);
  } else if (state_ == State::Insert) {
    rows_.append(std::move(buffer_));
    buffer_.clear();
    state_ = State::Browse;
    current_ = int(rows_.size()) - 1;
    bof_ = eof_ = false;
    notify(DataSetObserver::Change::Reset);
  }
}

void ClientDataSet::Cancel()
{
  // The buffer is dropped without notifying anyone.
  if (state_ == State::Edit || state_ == State::Insert) {
    state_ = State::Browse;
    buffer_.clear();
  }
}

void ClientDataSet::Delete()
{
  if (state_ == State::Insert) { // the new row was never added
    Cancel();
    return;
  }
  if (state_ == State::Inactive || rows_.isEmpty())
    return;
  // A pending edit is discarded first. The cursor keeps its index, so it lands on the following
  // row: with 3 rows, deleting index 2 leaves the cursor at 1.
  Cancel();
  rows_.removeAt(current_);
  current_ = std::min(current_, std::max(0, int(rows_.size()) - 1));
  bof_ = eof_ = rows_.isEmpty();
  notify(DataSetObserver::Change::Reset);
}

void ClientDataSet::EnableControls()
{
  // Disabling is counted. Only the call that brings the count to zero sends one Reset, which
  // covers every change silenced meanwhile; extra calls are ignored.
  if (disabled_ == 0)
    return;
  if (--disabled_ == 0)
    notify(DataSetObserver::Change::Reset);
}

void ClientDataSet::AddObserver(DataSetObserver *observer)
{
  // Null and duplicate observers are ignored.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void ClientDataSet::RemoveObserver(DataSetObserver *observer)
{
  std::erase(observers_, observer);
}

void ClientDataSet::notify(DataSetObserver::Change change)
{
  if (disabled_ > 0 || observers_.empty())
    return;
  // Observers added during this round are not called. Those removed by an earlier observer are
  // skipped by the membership check.
  const auto observers = observers_; // an observer may add or remove observers
  for (DataSetObserver *observer : observers)
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
      observer->dataSetChanged(*this, change);
}

// Returns a reference into the buffer or the row, valid only until the dataset next changes.
const QVariant &ClientDataSet::currentValue(int field) const
{
  defAt(field);
  if (state_ == State::Edit || state_ == State::Insert)
    return buffer_.at(field);
  if (rows_.isEmpty())
    return kNull;
  return rows_.at(current_).at(field);
}

void ClientDataSet::setBufferValue(int field, const QVariant &value)
{
  const FieldDef &def = defAt(field);
  if (state_ != State::Edit && state_ != State::Insert)
    throw DataSetError(
        QStringLiteral("the dataset is not in edit mode (field %1)").arg(def.column.name).toStdString());
  // The value is converted before storing, so a failed conversion leaves the buffer unchanged.
  buffer_[field] = convertTo(value, def.column.type, def.column.name);
}

QString ClientDataSet::CellText(int row, int field) const
{
  const FieldDef &def = defAt(field);
  // Reads a stored row directly, bypassing the edit buffer and cursor; only the field index is
  // checked.
  return displayText(rows_.at(row).at(field), def.column.type, def.displayFormat);
}

// ---- Shared dataset helpers ----

void ParaBicimiUygula(ClientDataSet &dataSet)
{
  // Only fields that IsFloat reports get the money format; the others keep theirs.
  for (int i = 0; i < dataSet.FieldCount(); ++i)
    if (dataSet.Fields(i)->IsFloat())
      dataSet.Fields(i)->SetDisplayFormat(kParaBicimi);
}

bool KayitVarmi(const ClientDataSet &dataSet)
{
  return dataSet.Active() && dataSet.RecordCount() > 0;
}

// Moves to the first row whose SEC is 1. Without a SEC field or a match, it ends on the last row
// with Eof set, and it still returns true whenever there are rows.
bool SeciliSatiraGit(ClientDataSet &dataSet)
{
  if (!KayitVarmi(dataSet))
    return false;
  const Field *sec = dataSet.FindField(QStringLiteral("SEC"));
  dataSet.First();
  while (!dataSet.Eof() && !(sec && sec->AsInteger() == 1))
    dataSet.Next();
  return true;
}
