#include "storage/stockcells.h"

#include <wire/cborout.h>

#include <QString>

#include <sqlite3.h>

#include <array>

namespace backend {

namespace {

// The arguments of stock_cells(), in order.
const char *const kStockCellsArguments =
    "stokno, barcode, name, brand, model, finish_code, vat_rate, is_new, status1, status2, has_picture, "
    "oem1, oem2, oem3, oem4, oem_no, manufacturer_code, other_name, unit, main_group, special_code, on_hand, "
    "on_order, barcode_no, sub_group, code";

// What each argument of stock_cells() becomes, in order.
enum class Cell { Integer, Text, Real, Stocked };
constexpr std::array<Cell, 26> kCells{
    Cell::Integer, Cell::Text,    Cell::Text,    Cell::Text,    Cell::Text, Cell::Text, Cell::Real,
    Cell::Integer, Cell::Integer, Cell::Stocked, Cell::Integer, Cell::Text, Cell::Text, Cell::Text,
    Cell::Text,    Cell::Text,    Cell::Text,    Cell::Text,    Cell::Text, Cell::Text, Cell::Text,
    Cell::Real,    Cell::Real,    Cell::Integer, Cell::Text,    Cell::Text};
// How many items each run holds.
constexpr int kHeadItems = 7;
constexpr int kMiddleItems = 15;
constexpr int kTailItems = 4;
static_assert(kHeadItems + kMiddleItems + kTailItems == int(kCells.size()));

// Writes a text cell; bytes that are not UTF-8 (SQLite does not check) are
// written as Qt reads them.
void writeTextCell(wire::CborOut &out, std::string_view bytes)
{
  if (wire::isUtf8(bytes)) {
    out.text(bytes);
    return;
  }
  const QByteArray text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8();
  out.text({text.constData(), size_t(text.size())});
}

void stockCellsFunction(sqlite3_context *context, int count, sqlite3_value **values)
{
  if (count != int(kCells.size())) {
    sqlite3_result_error(context, "stock_cells() takes 26 values", -1);
    return;
  }
  QByteArray cells;
  cells.reserve(512);
  wire::CborOut out(&cells);
  for (int i = 0; i < count; ++i) {
    sqlite3_value *value = values[i];
    switch (kCells[size_t(i)]) {
    case Cell::Integer:
      // As the columns are read for an answer: 32-bit numbers.
      out.integer(qint32(sqlite3_value_int64(value)));
      break;
    case Cell::Real:
      out.real(sqlite3_value_double(value));
      break;
    case Cell::Stocked:
      out.text(qint32(sqlite3_value_int64(value)) == 1 ? "VAR" : "YOK");
      break;
    case Cell::Text: {
      const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
      writeTextCell(out,
                    text ? std::string_view(text, size_t(sqlite3_value_bytes(value))) : std::string_view());
      break;
    }
    }
  }
  sqlite3_result_blob(context, cells.constData(), int(cells.size()), SQLITE_TRANSIENT);
}

// The size of the item at `p`: an integer, a text, or a double in eight
// bytes; 0 for anything else or bytes cut short.
size_t itemSize(const unsigned char *p, const unsigned char *end)
{
  if (p >= end)
    return 0;
  const int major = *p >> 5;
  const int info = *p & 31;
  if (major == 7)
    return info == 27 && end - p >= 9 ? 9 : 0;
  if (major != 0 && major != 1 && major != 3)
    return 0;
  size_t head = 1;
  quint64 argument = quint64(info);
  if (info >= 24) {
    if (info > 27)
      return 0;
    const size_t bytes = size_t(1) << (info - 24);
    if (size_t(end - p) < 1 + bytes)
      return 0;
    argument = 0;
    for (size_t i = 0; i < bytes; ++i)
      argument = (argument << 8) | p[1 + i];
    head += bytes;
  }
  const size_t size = head + (major == 3 ? argument : 0);
  if (major == 3 && (argument > quint64(end - p) || size > size_t(end - p)))
    return 0;
  return size;
}

// The bytes of the next `items` items of `rest`, taken off its front.
std::optional<std::string_view> takeItems(std::string_view &rest, int items)
{
  const auto *begin = reinterpret_cast<const unsigned char *>(rest.data());
  const auto *end = begin + rest.size();
  const auto *p = begin;
  for (int i = 0; i < items; ++i) {
    const size_t size = itemSize(p, end);
    if (size == 0)
      return std::nullopt;
    p += size;
  }
  const std::string_view taken = rest.substr(0, size_t(p - begin));
  rest.remove_prefix(taken.size());
  return taken;
}

} // namespace

std::optional<StockCellRuns> splitStockCells(std::string_view cells)
{
  StockCellRuns runs;
  const auto head = takeItems(cells, kHeadItems);
  const auto middle = head ? takeItems(cells, kMiddleItems) : std::nullopt;
  const auto tail = middle ? takeItems(cells, kTailItems) : std::nullopt;
  if (!tail || !cells.empty())
    return std::nullopt;
  return StockCellRuns{*head, *middle, *tail};
}

QString stockCellsOfRow()
{
  return QStringLiteral("stock_cells(%1)").arg(QString::fromLatin1(kStockCellsArguments));
}

void registerStockCells(sqlite3 *db)
{
  sqlite3_create_function_v2(db, "stock_cells", int(kCells.size()), SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                             nullptr, stockCellsFunction, nullptr, nullptr, nullptr);
}

} // namespace backend
