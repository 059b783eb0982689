#include "wire/answer.h"

#include "cborhead.h"
#include "wire/frame.h"

#include <QCborArray>
#include <QCborValue>
#include <QFloat16>
#include <QSemaphore>
#include <QStringDecoder>
#include <QThreadPool>

#include <bit>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wire {

namespace {

// Marks a table read aside in the decoded message; a peer's own tag of this
// number among the outputs is refused.
constexpr quint64 kTableReference = 0x74616231;

// The bytes of an answer read for the shapes the server sends (definite
// lengths, text keys). Anything else, malformed bytes included, makes `ok`
// false: the caller then reads through QCborValue, whose errors are reported.
struct Bytes {
  const uchar *p;
  const uchar *end;
  bool ok = true;

  bool fail() { return ok = false; }

  // An item's head: its major type and its argument; indefinite lengths and
  // the "break" stop are not read here.
  bool head(int *major, quint64 *value)
  {
    qsizetype at = 0;
    if (!ok || !readCborHead(std::string_view(reinterpret_cast<const char *>(p), size_t(end - p)), &at, major,
                             value))
      return fail();
    p += at;
    return true;
  }

  // A text or byte string's bytes after its head.
  bool take(quint64 size, const char **data)
  {
    if (quint64(end - p) < size)
      return fail();
    *data = reinterpret_cast<const char *>(p);
    p += size;
    return true;
  }

  bool text(QByteArrayView *out)
  {
    int major = 0;
    quint64 size = 0;
    const char *data = nullptr;
    if (!head(&major, &size) || major != 3 || !take(size, &data))
      return fail();
    *out = QByteArrayView(data, qsizetype(size));
    return true;
  }

  bool skip(int depth = 0)
  {
    constexpr int kMaxDepth = 1024;
    int major = 0;
    quint64 value = 0;
    if (depth > kMaxDepth || !head(&major, &value))
      return fail();
    const char *data = nullptr;
    switch (major) {
    case 2:
    case 3:
      return take(value, &data);
    case 4:
      for (quint64 i = 0; i < value && ok; ++i)
        skip(depth + 1);
      return ok;
    case 5:
      for (quint64 i = 0; i < value && ok; ++i)
        skip(depth + 1) && skip(depth + 1);
      return ok;
    case 6:
      return skip(depth + 1);
    default:
      return true;
    }
  }

  // The next item as a QCborValue.
  QCborValue value()
  {
    const uchar *start = p;
    if (!skip())
      return {};
    QCborParserError error;
    QCborValue v = QCborValue::fromCbor(
        QByteArray::fromRawData(reinterpret_cast<const char *>(start), qsizetype(p - start)), &error);
    if (error.error != QCborError::NoError)
      fail();
    return v;
  }
};

// The texts of one column, each decoded once while they repeat: brands,
// units, groups and discount texts come again row after row, and a shared
// QString costs neither a decode nor an allocation. A column whose texts
// seldom repeat (numbers, barcodes) stops being looked up after a while.
class ColumnTexts {
public:
  QString text(QByteArrayView bytes, QStringDecoder &utf8)
  {
    if (!active_ || bytes.size() > kLongest)
      return utf8(bytes);
    const std::string_view key(bytes.data(), size_t(bytes.size()));
    ++lookups_;
    if (const auto it = known_.find(key); it != known_.end()) {
      ++hits_;
      return it->second;
    }
    QString text = utf8(bytes);
    if (lookups_ >= kTrial && hits_ * 4 < lookups_) {
      active_ = false; // mostly new texts: not worth the look-ups
      known_ = {};
    } else if (known_.size() < kMostKept) {
      known_.emplace(key, text);
    }
    return text;
  }

private:
  static constexpr qsizetype kLongest = 64;
  static constexpr quint64 kTrial = 256;
  static constexpr size_t kMostKept = 4096;
  bool active_ = true;
  quint64 lookups_ = 0, hits_ = 0;
  std::unordered_map<std::string_view, QString> known_; // keys point into the answer's bytes
};

// One cell straight from the bytes; false for anything but the plain kinds
// of the column's type (null, integers, floating-point numbers, texts,
// booleans, byte strings), which QCborValue then judges.
bool readCell(Bytes &in, ColumnType type, QStringDecoder &utf8, ColumnTexts &texts, QVariant *out)
{
  constexpr quint64 kInt64Max = quint64(std::numeric_limits<qint64>::max());
  if (in.p >= in.end)
    return false;
  const int info = *in.p & 31;
  int major = 0;
  quint64 value = 0;
  if (!in.head(&major, &value))
    return false;
  switch (major) {
  case 0:
  case 1: {
    if (value > kInt64Max)
      return false;
    const qint64 integer = major == 0 ? qint64(value) : -1 - qint64(value);
    if (type == ColumnType::Int32) {
      if (integer < std::numeric_limits<qint32>::min() || integer > std::numeric_limits<qint32>::max())
        return false;
      *out = int(integer);
    } else if (type == ColumnType::Int64) {
      *out = qlonglong(integer);
    } else if (type == ColumnType::Double) {
      *out = double(integer);
    } else {
      return false;
    }
    return true;
  }
  case 2:
  case 3: {
    const char *data = nullptr;
    if (!in.take(value, &data))
      return false;
    const QByteArrayView bytes(data, qsizetype(value));
    if (major == 2) {
      if (type != ColumnType::Bytes)
        return false;
      *out = bytes.toByteArray();
      return true;
    }
    if (type == ColumnType::Text) {
      *out = texts.text(bytes, utf8);
      return true;
    }
    return (type == ColumnType::Date || type == ColumnType::DateTime) &&
           cellFromCbor(QCborValue(QString(utf8(bytes))), type, out);
  }
  case 7:
    if (info == 22) {
      *out = QVariant();
      return true;
    }
    if ((info == 20 || info == 21) && type == ColumnType::Bool) {
      *out = info == 21;
      return true;
    }
    if (type != ColumnType::Double)
      return false;
    if (info == 27) {
      *out = std::bit_cast<double>(value);
      return true;
    }
    if (info == 26) {
      *out = double(std::bit_cast<float>(quint32(value)));
      return true;
    }
    if (info == 25) {
      const auto half = std::bit_cast<qfloat16>(quint16(value));
      *out = double(float(half));
      return true;
    }
    return false;
  default:
    return false;
  }
}

// The threads that read the second half of long tables: their own, so that
// a reader never waits behind work of the pool it may run in, and kept, so
// that the memory they allocate from stays mapped.
QThreadPool &halfReaders()
{
  static QThreadPool *const pool = [] {
    auto *readers = new QThreadPool;
    readers->setMaxThreadCount(2);
    readers->setExpiryTimeout(-1);
    return readers;
  }();
  return *pool;
}

// `count` rows of `columns` read from `in` and appended to `rows`; false
// when a row or cell is not plain or a text not UTF-8.
bool readRows(Bytes &in, const QList<Column> &columns, quint64 count, QList<Row> *rows)
{
  const qsizetype width = columns.size();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  std::vector<ColumnTexts> texts(static_cast<size_t>(width));
  for (quint64 r = 0; r < count; ++r) {
    int major = 0;
    quint64 cells = 0;
    if (!in.head(&major, &cells) || major != 4 || cells != quint64(width))
      return false;
    Row row;
    row.resize(width);
    for (qsizetype i = 0; i < width; ++i)
      if (!readCell(in, columns[i].type, utf8, texts[size_t(i)], &row[i]))
        return false;
    rows->append(std::move(row));
  }
  return !utf8.hasError();
}

// `count` rows read from `in` and appended to `rows` as readRows does; a long
// run is read in two halves at once: where the second starts is found by
// skipping the first half's rows, which costs a tenth of reading them.
bool readRun(Bytes &in, const QList<Column> &columns, quint64 count, QList<Row> *rows)
{
  constexpr quint64 kHalvedFrom = 2000;
  if (count < kHalvedFrom)
    return readRows(in, columns, count, rows);
  const quint64 firstHalf = count / 2;
  Bytes second = in;
  for (quint64 r = 0; r < firstHalf && second.ok; ++r)
    second.skip();
  if (!second.ok)
    return false;
  const uchar *const middle = second.p;
  QList<Row> later;
  later.reserve(qsizetype(count - firstHalf));
  bool laterRead = false;
  QSemaphore done;
  halfReaders().start([&] {
    laterRead = readRows(second, columns, count - firstHalf, &later);
    done.release();
  });
  const bool firstRead = readRows(in, columns, firstHalf, rows);
  done.acquire();
  if (!firstRead || !laterRead || in.p != middle)
    return false;
  in.p = second.p;
  rows->append(std::move(later));
  return true;
}

// The rows at the bytes read into a table of `columns`; false, with the
// bytes left anywhere, when a row or cell is not plain, or the table not
// valid (QCborValue and TableMap::fromCbor then judge it). With `first`, a
// table longer than its rows shows them first and is then read on.
bool readTable(Bytes &in, const QCborValue &columns, quint64 rowCount, TableMap *table,
               const FirstRows *&first)
{
  QCborMap head;
  head.insert(QStringLiteral("columns"), columns);
  head.insert(QStringLiteral("rows"), QCborArray());
  auto checked = TableMap::fromCbor(head, nullptr);
  if (!checked || rowCount > quint64(in.end - in.p))
    return false;
  *table = std::move(*checked);
  table->rows.reserve(qsizetype(rowCount));
  quint64 shown = 0;
  if (first && first->show && first->rows > 0 && rowCount > quint64(first->rows)) {
    shown = quint64(first->rows);
    if (!readRows(in, table->columns, shown, &table->rows))
      return false;
    TableMap start;
    start.columns = table->columns;
    start.rows.reserve(table->rows.size());
    for (const Row &row : std::as_const(table->rows))
      start.rows.append(row); // shares the cells; the table keeps its room for the rest
    std::exchange(first, nullptr)->show(std::move(start)); // once an answer
  }
  return readRun(in, table->columns, rowCount - shown, &table->rows);
}

// One output: a map that starts with "columns" and "rows" and is a valid
// table is read into `tables` and comes back as a reference to it; anything
// else comes back as it is.
QCborValue readOutput(Bytes &in, std::vector<AnswerTable> &tables, const FirstRows *&first)
{
  const uchar *start = in.p;
  int major = 0;
  quint64 pairs = 0;
  QByteArrayView key;
  if (in.head(&major, &pairs) && major == 5 && pairs >= 2 && in.text(&key) && key == "columns") {
    const QCborValue columns = in.value();
    quint64 rowCount = 0;
    TableMap table;
    if (in.ok && in.text(&key) && key == "rows" && in.head(&major, &rowCount) && major == 4 &&
        readTable(in, columns, rowCount, &table, first)) {
      for (quint64 i = 2; i < pairs && in.ok; ++i)
        in.skip() && in.skip();
      if (in.ok) {
        tables.push_back({std::move(table)});
        return QCborValue(QCborTag(kTableReference), qint64(tables.size() - 1));
      }
    }
  }
  in.ok = true;
  in.p = start;
  QCborValue value = in.value();
  if (value.isTag() && value.tag() == QCborTag(kTableReference))
    in.fail();
  return value;
}

// The answer read with its tables aside; nullopt when it is not in the
// shapes read here.
std::optional<DecodedAnswer> readAnswer(const QByteArray &payload, const FirstRows *first)
{
  Bytes in{reinterpret_cast<const uchar *>(payload.constData()),
           reinterpret_cast<const uchar *>(payload.constData()) + payload.size()};
  DecodedAnswer answer;
  int major = 0;
  quint64 pairs = 0;
  if (!in.head(&major, &pairs) || major != 5)
    return std::nullopt;
  for (quint64 i = 0; i < pairs && in.ok; ++i) {
    QByteArrayView key;
    if (!in.text(&key))
      return std::nullopt;
    const QString name = QString::fromUtf8(key);
    quint64 count = 0;
    const uchar *valueStart = in.p;
    if ((key == "out" || key == "first") && in.head(&major, &count) && major == 4) {
      QCborArray out;
      for (quint64 o = 0; o < count && in.ok; ++o)
        out.append(readOutput(in, answer.tables, first));
      answer.message.insert(name, out);
    } else {
      in.ok = true;
      in.p = valueStart;
      answer.message.insert(name, in.value());
    }
  }
  if (!in.ok || in.p != in.end)
    return std::nullopt;
  return answer;
}

} // namespace

std::optional<DecodedAnswer> decodeAnswer(const QByteArray &payload, QString *error, const FirstRows *first)
{
  if (auto answer = readAnswer(payload, first))
    return answer;
  auto message = decodeMessage(payload, error);
  if (!message)
    return std::nullopt;
  return DecodedAnswer{std::move(*message), {}};
}

std::optional<TableMap> takeTable(const QCborValue &output, std::vector<AnswerTable> &tables, QString *error)
{
  if (!output.isTag() || output.tag() != QCborTag(kTableReference))
    return TableMap::fromCbor(output, error);
  const qint64 index = output.taggedValue().toInteger(-1);
  if (index < 0 || index >= qint64(tables.size()) || !tables[size_t(index)].table) {
    if (error)
      *error = QStringLiteral("the table of this output was already taken");
    return std::nullopt;
  }
  std::optional<TableMap> table = std::move(tables[size_t(index)].table);
  tables[size_t(index)].table.reset();
  return table;
}

} // namespace wire
