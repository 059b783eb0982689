/*
 * Brings one kind of data from a spreadsheet file, or from a folder of images, into the database:
 * parts, prices and stock into stock_items; salespeople, dealers, ledger movements and invoice
 * lines through a table of field descriptions; accounts; order responses; and part pictures.
 * importFile checks the kind, lifts PostgreSQL's statement time-out, opens the file as a
 * sheets::Table with the kind's columns and hands it to one importer. Each importer first reads
 * and checks every row into the summary's errors, then compares the rows with what is stored, and
 * writes only when there is no error and it is not a dry run. A successful run is recorded in
 * exchange_runs, and one that changed anything posts a "refresh" notification.
 */
#include "exchange/importer.h"

#include "base/logging.h"
#include "base/textfold.h"
#include "catalog/pricing.h"
#include "security/passwords.h"
#include "security/sessiontokens.h"
#include "storage/notifications.h"
#include "storage/rows.h"
#include "storage/stocklist.h"
#include "storage/storage.h"

#include <sheets/error.h>
#include <sheets/table.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentMap>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

namespace backend {

namespace {

// Error lists hold at most 100 entries. The readers that check Errors::full stop reading rows
// there, so a bad file reports its first 100 errors.
constexpr int kMaxErrors = 100;
// Only the first 20 changes are described in summary.changes. The added, changed and unchanged
// counts keep counting past that.
constexpr int kMaxChanges = 20;
// Above this many changed parts the search list is rebuilt whole, set-based,
// in the import's transaction; below it each part is put back in its place.
constexpr int kRebuildAbove = 2000;
// The upper bound of a part's money cells: ten million, checked with two decimals.
constexpr double kMaxAmount = 10'000'000;

// Collects a file's errors, FILE:LINE: column NAME: reason, up to the bound.
struct Errors {
  // Points into the summary's error list, so the errors land in the summary. An Errors must not
  // outlive that summary.
  QStringList *list;
  QString file;
  void add(int line, const QString &column, const QString &reason)
  {
    // Past the bound, further errors are dropped. A kept one reads, for example, "parts:12: column
    // ADI: empty", where the file part is the file name without its folder.
    if (list->size() < kMaxErrors)
      list->append(column.isEmpty()
                       ? QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(reason)
                       : QStringLiteral("%1:%2: column %3: %4").arg(file).arg(line).arg(column, reason));
  }
  bool full() const { return list->size() >= kMaxErrors; }
};

// How a part's cell is read and stored.
enum class Cell { Text, Money, Percent, Quantity, Status, Flag, NotSold };

// One part column: its name in the file, its column in stock_items and how its cell is read. The
// order of kPartFields is the order of every PartValues array.
struct PartField {
  const char *column; // the file's name (the stock list's field name)
  const char *stored; // stock_items' column
  Cell cell;
  // Only text fields use maxChars. Other fields leave it 0.
  int maxChars = 0; // texts
};

// The part columns a file may carry, beside KOD. BARKOD may hold several
// barcodes separated by '|': the first is the part's barcode, all of them
// find it by its search text.
const PartField kPartFields[] = {
    {"ADI", "name", Cell::Text, 150},
    {"DIGERADI", "other_name", Cell::Text, 150},
    {"BARKOD", "barcode", Cell::Text, 200},
    {"OEMNO", "oem_no", Cell::Text, 30},
    {"OEM1", "oem1", Cell::Text, 30},
    {"OEM2", "oem2", Cell::Text, 30},
    {"OEM3", "oem3", Cell::Text, 30},
    {"OEM4", "oem4", Cell::Text, 30},
    {"URETICIKODU", "manufacturer_code", Cell::Text, 30},
    {"FINISHKOD", "finish_code", Cell::Text, 30},
    {"MARKA", "brand", Cell::Text, 50},
    {"MODEL", "model", Cell::Text, 50},
    {"ANAGRUP", "main_group", Cell::Text, 30},
    {"ALTGRUP", "sub_group", Cell::Text, 30},
    {"OZELKOD", "special_code", Cell::Text, 30},
    {"BIRIM", "unit", Cell::Text, 10},
    {"LISTEFIYAT", "list_price", Cell::Money},
    {"KAMPFIYAT", "campaign_price", Cell::Money},
    {"ISK1", "disc1", Cell::Percent},
    {"ISK2", "disc2", Cell::Percent},
    {"ISK3", "disc3", Cell::Percent},
    {"ISK4", "disc4", Cell::Percent},
    {"KDV", "vat_rate", Cell::Percent},
    {"KALAN", "on_hand", Cell::Quantity},
    {"VERILENSIPARIS", "on_order", Cell::Quantity},
    {"DURUM", "status1", Cell::Status},
    {"YENI", "is_new", Cell::Flag},
    {"KAMPANYA", "is_campaign", Cell::Flag},
    {"SATISTA", "discontinued", Cell::NotSold},
};
constexpr int kPartFieldCount = int(std::size(kPartFields));
using PartValues = std::array<QVariant, kPartFieldCount>;

// A linear search over kPartFields. A name that is not in the table throws std::logic_error, not a
// file error.
int fieldIndex(const char *column)
{
  for (int i = 0; i < kPartFieldCount; ++i)
    if (qstrcmp(kPartFields[i].column, column) == 0)
      return i;
  throw std::logic_error(std::string("no part field ") + column);
}

// Two stored values are the same (numbers to the precision they are kept).
bool sameValue(const QVariant &a, const QVariant &b, Cell cell)
{
  // Money is compared in whole cents, and percents and quantities in ten-thousandths. For example
  // money 10.004 and 10.001 both round to 1000 cents and count as the same, so a file that differs
  // only past the kept precision changes nothing.
  switch (cell) {
  case Cell::Text:
    return a.toString() == b.toString();
  case Cell::Money:
    return std::llround(a.toDouble() * 100) == std::llround(b.toDouble() * 100);
  case Cell::Percent:
  case Cell::Quantity:
    return std::llround(a.toDouble() * 10000) == std::llround(b.toDouble() * 10000);
  case Cell::Status:
  case Cell::Flag:
  case Cell::NotSold:
    return a.toInt() == b.toInt();
  }
  // Reached only for a value outside the enum.
  return false;
}

struct PartRow {
  int line = 0;
  QString code;
  PartValues values;
};

// Reads one part cell; an error names the column and why.
std::optional<QVariant> readPartCell(sheets::Table &table, const PartField &field, const QString &text,
                                     QString *error)
{
  // Parses the text with the table's number format at the given decimals. An empty cell has no
  // value and reads as 0.0. A value outside min to max is an error that names the range.
  auto number = [&](int decimals, double min, double max) -> std::optional<QVariant> {
    const sheets::Parsed<double> v = table.numbers().decimal(text, decimals, table.line());
    if (!v.ok()) {
      *error = v.error;
      return std::nullopt;
    }
    if (!v.value)
      return QVariant(0.0);
    if (*v.value < min || *v.value > max) {
      *error = QStringLiteral("%1 is outside %2 to %3").arg(text).arg(min).arg(max, 0, 'f', 0);
      return std::nullopt;
    }
    return QVariant(*v.value);
  };
  switch (field.cell) {
  case Cell::Text:
    // A text longer than its field's maxChars is refused. For example, 151 characters in ADI
    // against its 150.
    if (text.size() > field.maxChars) {
      *error = QStringLiteral("longer than %1 characters").arg(field.maxChars);
      return std::nullopt;
    }
    return QVariant(text);
  case Cell::Money:
    return number(2, 0, kMaxAmount);
  case Cell::Percent:
    return number(4, 0, 100);
  case Cell::Quantity:
    return number(3, -1'000'000'000, 1'000'000'000);
  // An empty status reads as 0. Otherwise the status must be a whole number from 0 to 5.
  case Cell::Status: {
    const sheets::Parsed<qint64> v = table.numbers().integer(text, table.line());
    if (!v.ok() || (v.value && (*v.value < 0 || *v.value > 5))) {
      *error = v.ok() ? QStringLiteral("%1 is no stock status 0 to 5").arg(text) : v.error;
      return std::nullopt;
    }
    return QVariant(int(v.value.value_or(0)));
  }
  case Cell::Flag:
  case Cell::NotSold: {
    const sheets::Parsed<bool> v = sheets::parseBool(text);
    if (!v.ok()) {
      *error = v.error;
      return std::nullopt;
    }
    const bool yes = v.value.value_or(field.cell == Cell::NotSold); // an empty SATISTA: on sale
    // SATISTA is stored inverted as discontinued: yes gives 0, no gives 1, and empty gives 0. The
    // other flags store yes as 1, and an empty one as 0.
    return QVariant(field.cell == Cell::NotSold ? int(!yes) : int(yes));
  }
  }
  return std::nullopt;
}

// Hashes the file in a stream rather than reading it whole. If the file cannot be opened, the
// result is the hash of no bytes.
QString sha256Of(const QString &path)
{
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (file.open(QIODevice::ReadOnly))
    hash.addData(&file);
  return QString::fromLatin1(hash.result().toHex());
}

// An empty encoding keeps the reader's default. An unknown name throws, listing the names that are
// accepted.
sheets::OpenOptions openOptions(const ImportOptions &options)
{
  sheets::OpenOptions open;
  if (!options.encoding.isEmpty()) {
    const std::optional<sheets::Encoding> encoding = sheets::encodingFromName(options.encoding);
    if (!encoding)
      throw std::runtime_error("unknown encoding " + options.encoding.toStdString() + " (utf-8 or cp1254)");
    open.encoding = *encoding;
  }
  return open;
}

// The stored cells of a part, as a new one gets them where the file is silent.
PartValues defaultPart()
{
  // Texts start empty, the stock status at 1, flags at 0 (so the part is on sale), and numbers at
  // 0.0. Then BIRIM is set to "ADET" and KDV to 20.
  PartValues v;
  for (int i = 0; i < kPartFieldCount; ++i) {
    switch (kPartFields[i].cell) {
    case Cell::Text:
      v[size_t(i)] = QString();
      break;
    case Cell::Status:
      v[size_t(i)] = 1;
      break;
    case Cell::Flag:
    case Cell::NotSold:
      v[size_t(i)] = 0;
      break;
    default:
      v[size_t(i)] = 0.0;
    }
  }
  v[size_t(fieldIndex("BIRIM"))] = QStringLiteral("ADET");
  v[size_t(fieldIndex("KDV"))] = 20.0;
  return v;
}

// Replaces all of a part's search keys: its rows are deleted, then each non-empty compacted key is
// inserted with its kind. Only the first barcode before '|' is a key, so "123|456" keys 123 alone.
void writeKeys(QSqlDatabase &db, int stokno, const QString &code, const PartValues &v)
{
  exec(db, QStringLiteral("DELETE FROM stock_keys WHERE stokno = ?"), {stokno});
  const std::pair<StockKeyKind, QString> keys[] = {
      {StockKeyKind::Code, code},
      {StockKeyKind::Barcode, v[size_t(fieldIndex("BARKOD"))].toString().section(QLatin1Char('|'), 0, 0)},
      {StockKeyKind::OemNo, v[size_t(fieldIndex("OEMNO"))].toString()},
      {StockKeyKind::Oem1, v[size_t(fieldIndex("OEM1"))].toString()},
      {StockKeyKind::Oem2, v[size_t(fieldIndex("OEM2"))].toString()},
      {StockKeyKind::Oem3, v[size_t(fieldIndex("OEM3"))].toString()},
      {StockKeyKind::Oem4, v[size_t(fieldIndex("OEM4"))].toString()},
      {StockKeyKind::FinishCode, v[size_t(fieldIndex("FINISHKOD"))].toString()},
      {StockKeyKind::ManufacturerCode, v[size_t(fieldIndex("URETICIKODU"))].toString()},
  };
  for (const auto &[kind, text] : keys) {
    // A text that compacts to nothing, such as an empty OEM column, gets no key row.
    const QString key = compactForSearch(text);
    if (!key.isEmpty())
      exec(db, QStringLiteral("INSERT INTO stock_keys (key, stokno, kind) VALUES (?, ?, ?)"),
           {key, stokno, int(kind)});
  }
}

// Builds the search text from the code and the part's texts. Every barcode is in it: "123||456"
// becomes "123 456", because the empty piece is skipped.
QString partSearchText(const QString &code, const PartValues &v)
{
  auto f = [&](const char *column) { return v[size_t(fieldIndex(column))].toString(); };
  StockTexts texts;
  texts.code = code;
  texts.name = f("ADI");
  texts.oem = f("OEMNO");
  texts.oem1 = f("OEM1");
  texts.oem2 = f("OEM2");
  texts.oem3 = f("OEM3");
  texts.barcode = f("BARKOD").split(QLatin1Char('|'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
  texts.brand = f("MARKA");
  texts.manufacturer = f("URETICIKODU");
  texts.finish = f("FINISHKOD");
  return stockSearchText(texts);
}

// Puts `stoknos` into a temporary table of the connection and returns the
// query that selects them, for statements on many parts at once.
QString chosenParts(QSqlDatabase &db, const std::vector<int> &stoknos)
{
  // The temporary table belongs to this connection and is emptied first, so numbers from an
  // earlier call are not selected again.
  exec(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS import_parts (stokno INTEGER PRIMARY KEY)"));
  exec(db, QStringLiteral("DELETE FROM import_parts"));
  // Numbers are inserted 500 to a statement. For example 1,234 numbers take three statements of
  // 500, 500 and 234.
  constexpr size_t kPerInsert = 500;
  for (size_t at = 0; at < stoknos.size(); at += kPerInsert) {
    QVariantList binds;
    QStringList marks;
    for (size_t i = at; i < std::min(stoknos.size(), at + kPerInsert); ++i) {
      binds << stoknos[i];
      marks << QStringLiteral("(?)");
    }
    exec(db, QStringLiteral("INSERT INTO import_parts (stokno) VALUES %1").arg(marks.join(u',')), binds);
  }
  // The caller embeds this SELECT in its own statement, so it must run on the same connection that
  // filled the table.
  return QStringLiteral("SELECT stokno FROM import_parts");
}

// parts, prices, stock: the catalogue by KOD.
ImportSummary importParts(Storage &storage, const ImportOptions &options, sheets::Table &table,
                          const std::function<void(const QString &, qint64)> &progress)
{
  ImportSummary summary;
  // The time of each step, for the debug log (tarvesa.server.admin.debug).
  QElapsedTimer clock;
  clock.start();
  auto mark = [&](const char *step) {
    qCDebug(lcAdmin, "import %s: %s in %lld ms", qPrintable(options.kind), step, clock.restart());
  };
  summary.unknownColumns = table.unknownColumns();
  Errors errors{&summary.errors, QFileInfo(options.file).fileName()};
  // Only the parts kind creates parts. The prices and stock kinds update stored codes only, and a
  // code that is not stored is an error.
  const bool adds = options.kind == QLatin1String("parts");
  // fieldOf is each part field's column in the file, negative where the file has no such column.
  std::array<int, kPartFieldCount> fieldOf{};
  for (int i = 0; i < kPartFieldCount; ++i)
    fieldOf[size_t(i)] = table.column(QString::fromLatin1(kPartFields[i].column));
  const int codeField = table.column(u"KOD");

  // Every row is read and checked before anything changes.
  std::deque<PartRow> rows; // grows without moving its rows; changes point into it
  // Maps each code to the line where it was last seen, so a repeated code names its previous line.
  // It also tells --full which stored codes the file names.
  QHash<QString, int> lineOfCode;
  qint64 read = 0;
  while (table.next()) {
    // Reports progress every 10,000 rows read.
    if (progress && ++read % 10000 == 0)
      progress(QStringLiteral("reading"), read);
    PartRow row;
    row.line = table.line();
    row.code = table.text(codeField);
    // A row with an empty KOD is dropped without its cells being read.
    if (row.code.isEmpty()) {
      errors.add(row.line, QStringLiteral("KOD"), QStringLiteral("empty"));
      continue;
    }
    // A row with a bad KOD is still checked and kept, so errors in its other cells are reported
    // too. Any error returns before the database is read.
    if (row.code.size() > 50)
      errors.add(row.line, QStringLiteral("KOD"), QStringLiteral("longer than 50 characters"));
    if (const auto it = lineOfCode.constFind(row.code); it != lineOfCode.constEnd())
      errors.add(row.line, QStringLiteral("KOD"),
                 QStringLiteral("%1 is also on line %2").arg(row.code).arg(*it));
    lineOfCode.insert(row.code, row.line);
    for (int i = 0; i < kPartFieldCount; ++i) {
      if (fieldOf[size_t(i)] < 0)
        continue;
      QString error;
      const std::optional<QVariant> v =
          readPartCell(table, kPartFields[i], table.text(fieldOf[size_t(i)]), &error);
      if (!v)
        errors.add(row.line, QLatin1String(kPartFields[i].column), error);
      else
        row.values[size_t(i)] = *v;
    }
    // For the parts kind, every row needs ADI, even a row whose code is already stored.
    if (adds && table.text(fieldOf[size_t(fieldIndex("ADI"))]).isEmpty())
      errors.add(row.line, QStringLiteral("ADI"), QStringLiteral("empty"));
    rows.push_back(std::move(row));
    if (errors.full())
      break;
  }
  mark("read");
  // Any error in the file returns before the database is read or written.
  if (!summary.errors.isEmpty())
    return summary;

  // What the database holds of these parts.
  QSqlDatabase db = storage.db();
  struct Existing {
    int stokno = 0;
    PartValues values;
  };
  // The cells read and written: the file's, and every text when it has
  // any (a part's search text and keys are made of them), and whether it
  // is sold where --full may withdraw parts. A price file reads and writes
  // its few columns only.
  std::array<bool, kPartFieldCount> loaded{};
  // texts is true when the file carries at least one text column.
  const bool texts = std::any_of(std::begin(kPartFields), std::end(kPartFields), [&](const PartField &f) {
    return f.cell == Cell::Text && fieldOf[size_t(&f - kPartFields)] >= 0;
  });
  // For example, a prices file with LISTEFIYAT and ISK1 loads those two fields only. A parts file
  // with ADI loads every text field, and --full also loads SATISTA.
  for (int i = 0; i < kPartFieldCount; ++i)
    loaded[size_t(i)] = fieldOf[size_t(i)] >= 0 || (texts && kPartFields[i].cell == Cell::Text) ||
                        (options.full && kPartFields[i].cell == Cell::NotSold);
  // By code: the first of a code kept twice stands for it. The stored
  // cells are kept in a vector, the hash only finds them.
  std::vector<Existing> storedParts;
  QHash<QString, int> existing;
  {
    QStringList columns;
    std::vector<int> fields;
    for (int i = 0; i < kPartFieldCount; ++i)
      if (loaded[size_t(i)]) {
        columns << QLatin1String(kPartFields[i].stored);
        fields.push_back(i);
      }
    // The row count only sizes the containers ahead of the read.
    const int count = scalar(db, QStringLiteral("SELECT COUNT(*) FROM stock_items")).toInt();
    storedParts.reserve(size_t(count));
    existing.reserve(count);
    // Ordered by number, so when a code is stored twice the lowest number stands for it.
    QSqlQuery q =
        exec(db, QStringLiteral("SELECT stokno, code%1 FROM stock_items ORDER BY stokno")
                     .arg(columns.isEmpty() ? QString() : QStringLiteral(", ") + columns.join(", ")));
    while (q.next()) {
      const QString code = q.value(1).toString();
      // Later rows of a code that is already held are skipped.
      if (existing.contains(code))
        continue;
      Existing &e = storedParts.emplace_back();
      e.stokno = q.value(0).toInt();
      for (size_t c = 0; c < fields.size(); ++c)
        e.values[size_t(fields[c])] = q.value(int(c) + 2);
      existing.insert(code, int(storedParts.size()) - 1);
    }
  }

  mark("existing");
  // The rows become the changes in place: a new part takes the defaults
  // where the file is silent, a changed one its stored cells.
  const bool catalogueWasEmpty = existing.isEmpty();
  struct Change {
    int stokno = 0; // 0: a new part
    PartRow *row = nullptr;
    // False when only numbers or flags changed. Such parts can be updated in place in the search
    // list.
    bool searched = true; // its search texts or name (its place in the list) may change
  };
  QList<Change> changes;
  // The defaults are built once and shared by every call.
  static const PartValues defaults = defaultPart();
  for (PartRow &row : rows) {
    const auto found = existing.constFind(row.code);
    // storedParts does not change during this loop, so the pointer stays valid.
    const Existing *it = found == existing.constEnd() ? nullptr : &storedParts[size_t(*found)];
    if (!it) {
      // A code that is not stored is an error for prices and stock. The loop goes on, so every
      // unknown code is reported.
      if (!adds) {
        errors.add(row.line, QStringLiteral("KOD"), QStringLiteral("no part %1").arg(row.code));
        continue;
      }
      // A new part takes the defaults only for the columns the file lacks. The cells the file
      // gives are kept as read.
      for (int i = 0; i < kPartFieldCount; ++i)
        if (fieldOf[size_t(i)] < 0)
          row.values[size_t(i)] = defaults[size_t(i)];
      // The Change points into the deque, which does not move its rows as it grows.
      changes.append({0, &row, true});
      ++summary.added;
      if (summary.changes.size() < kMaxChanges)
        summary.changes
            << QStringLiteral("add %1 %2").arg(row.code, row.values[size_t(fieldIndex("ADI"))].toString());
      continue;
    }
    QStringList what;
    bool differs = false, searched = false;
    for (int i = 0; i < kPartFieldCount; ++i) {
      // Columns the file lacks and cells equal to the stored ones take the stored value. The row
      // then holds what will be written, and only the loaded fields are bound for an update.
      if (fieldOf[size_t(i)] < 0 ||
          sameValue(it->values[size_t(i)], row.values[size_t(i)], kPartFields[i].cell)) {
        row.values[size_t(i)] = it->values[size_t(i)];
        continue;
      }
      differs = true;
      // A change to any text field marks the part as searched, because its search text, keys or
      // place in the list may move.
      searched = searched || kPartFields[i].cell == Cell::Text;
      // Each difference is described as, for example, "LISTEFIYAT 10 -> 12". Descriptions stop
      // once 20 changes are listed.
      if (summary.changes.size() < kMaxChanges)
        what << QStringLiteral("%1 %2 -> %3")
                    .arg(QLatin1String(kPartFields[i].column), it->values[size_t(i)].toString(),
                         row.values[size_t(i)].toString());
    }
    if (!differs) {
      ++summary.unchanged;
      continue;
    }
    changes.append({it->stokno, &row, searched});
    ++summary.changed;
    if (summary.changes.size() < kMaxChanges)
      summary.changes << QStringLiteral("change %1: %2").arg(row.code, what.join(QStringLiteral(", ")));
  }
  // Unknown codes found while comparing stop the import here, before any write.
  if (!summary.errors.isEmpty())
    return summary;

  // With --full, the parts the file does not name stop being sold; none is
  // deleted (orders, baskets and movements refer to them).
  QList<int> withdrawn;
  // --full withdraws only with the parts kind: every stored code that the file does not name and
  // that is still on sale gets discontinued set to 1.
  if (options.full && adds) {
    const int notSold = fieldIndex("SATISTA");
    for (auto it = existing.constBegin(); it != existing.constEnd(); ++it)
      if (!lineOfCode.contains(it.key()) && storedParts[size_t(*it)].values[size_t(notSold)].toInt() == 0) {
        withdrawn.append(storedParts[size_t(*it)].stokno);
        if (summary.changes.size() < kMaxChanges)
          summary.changes << QStringLiteral("withdraw %1").arg(it.key());
      }
    summary.withdrawn = int(withdrawn.size());
  }
  mark("compare");
  // A dry run, or a file that changes nothing, returns its counts without writing or notifying.
  if (options.dryRun || (changes.isEmpty() && withdrawn.isEmpty()))
    return summary;
  // The stored copies and the code map are freed before writing. rows must stay, because each
  // Change points into it.
  existing.clear();
  std::vector<Existing>().swap(storedParts);
  lineOfCode.clear();

  if (progress)
    progress(QStringLiteral("writing"), 0);
  // The insert names every part column, with one placeholder each.
  QStringList stored;
  QStringList marks;
  for (const PartField &f : kPartFields) {
    stored << QLatin1String(f.stored);
    marks << QStringLiteral("?");
  }
  const int onHand = fieldIndex("KALAN");
  QStringList assignments;
  // An update assigns only the loaded fields. status2 follows KALAN, and search_text follows the
  // texts.
  for (int i = 0; i < kPartFieldCount; ++i)
    if (loaded[size_t(i)])
      assignments << QStringLiteral("%1 = ?").arg(QLatin1String(kPartFields[i].stored));
  if (loaded[size_t(onHand)])
    assignments << QStringLiteral("status2 = ?");
  if (texts)
    assignments << QStringLiteral("search_text = ?");
  // More than 2000 changes and withdrawals together switch the search list from per-part updates
  // to a whole rebuild.
  const bool rebuild = changes.size() + withdrawn.size() > kRebuildAbove;
  // Only prices, discounts, stock and flags changed: the search list keeps
  // its texts and order, and its rows take the new cells in place.
  const bool inPlace = rebuild && withdrawn.isEmpty() &&
                       std::none_of(changes.cbegin(), changes.cend(),
                                    [](const Change &c) { return c.stokno == 0 || c.searched; });
  // A catalogue loaded whole (or into an empty one on PostgreSQL, whose
  // searches would wait for dropped indexes) is written with its indexes and
  // triggers set aside and its keys and indexes built once after.
  const bool bulk = rebuild && !inPlace && (!storage.isPostgres() || catalogueWasEmpty);
  // RETURNING stokno is added only without a rebuild, because only then are keys written part by
  // part and each new part's number needed. The new row gets barcode_no 0 and has_picture 0.
  const QString insert =
      QStringLiteral("INSERT INTO stock_items (code, %1, barcode_no, status2, has_picture, search_text) "
                     "VALUES (?, %2, 0, ?, 0, ?)%3")
          .arg(stored.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
               rebuild ? QString() : QStringLiteral(" RETURNING stokno"));
  // "stokno = stokno" keeps the statement valid when no column is assigned.
  const QString update = QStringLiteral("UPDATE stock_items SET %1 WHERE stokno = ?")
                             .arg(assignments.isEmpty() ? QStringLiteral("stokno = stokno")
                                                        : assignments.join(QStringLiteral(", ")));
  // Statements are prepared once and bound per part. A failed prepare throws StorageError with the
  // SQL text.
  auto prepared = [&](const QString &sql) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
      throw StorageError(
          QStringLiteral("cannot prepare \"%1\": %2").arg(sql, q.lastError().text()).toStdString());
    return q;
  };
  auto run = [](QSqlQuery &q) {
    if (!q.exec())
      throw StorageError(QStringLiteral("statement failed: %1").arg(q.lastError().text()).toStdString());
  };
  // Values are bound in placeholder order: the code (insert only), then the field values (all of
  // them for an insert, the loaded ones for an update), status2, search_text, and last the number
  // (update only).
  auto writeParts = [&] {
    QSqlQuery inserting = prepared(insert);
    QSqlQuery updating = prepared(update);
    QSqlQuery withdrawing =
        prepared(QStringLiteral("UPDATE stock_items SET discontinued = 1 WHERE stokno = ?"));
    qint64 written = 0;
    for (Change &c : changes) {
      const bool adding = c.stokno == 0;
      QSqlQuery &q = adding ? inserting : updating;
      int at = 0;
      if (adding)
        q.bindValue(at++, c.row->code);
      for (int i = 0; i < kPartFieldCount; ++i) {
        if (!adding && !loaded[size_t(i)])
          continue;
        const QVariant &v = c.row->values[size_t(i)];
        // A null string is bound as '' so that text columns get an empty string, not NULL.
        q.bindValue(at++, v.typeId() == QMetaType::QString && v.toString().isNull()
                              ? QVariant(QStringLiteral(""))
                              : v);
      }
      if (adding || loaded[size_t(onHand)])
        q.bindValue(at++, c.row->values[size_t(onHand)].toDouble() > 0 ? 1 : 0);
      if (adding || texts)
        q.bindValue(at++, partSearchText(c.row->code, c.row->values));
      if (c.stokno != 0)
        q.bindValue(at++, c.stokno);
      run(q);
      // A new part's number comes from RETURNING. It is needed for its keys and for the in-place
      // list update.
      if (c.stokno == 0 && !rebuild) {
        if (!q.next())
          throw StorageError("a new part got no number");
        c.stokno = q.value(0).toInt();
        q.finish();
      }
      // Without a rebuild, keys are rewritten per part only for new parts or files with text
      // columns.
      if (!rebuild && (adding || texts))
        writeKeys(db, c.stokno, c.row->code, c.row->values);
      if (progress && ++written % 10000 == 0)
        progress(QStringLiteral("writing"), written);
    }
    // Withdrawals run after the changes, each as its own statement.
    for (int stokno : withdrawn) {
      withdrawing.bindValue(0, stokno);
      run(withdrawing);
    }
  };
  // All writes, keys and list work run inside one inTransaction call.
  inTransaction(db, [&] {
    if (bulk) {
      withIndexesAside(db, {QStringLiteral("stock_items"), QStringLiteral("stock_keys")}, [&] {
        writeParts();
        mark("write");
        // What the triggers set aside would have done.
        exec(db, QStringLiteral("UPDATE catalogue_state SET version = version + 1 WHERE id = 1"));
        if (progress)
          progress(QStringLiteral("search keys"), 0);
        // Keys are rebuilt once for the whole catalogue, not part by part.
        rebuildStockKeys(db);
        mark("keys");
      });
      mark("indexes");
    } else {
      writeParts();
      mark("write");
    }
    // Only the list rows of the changed parts get their new cells, through the temporary table of
    // their numbers.
    if (inPlace) {
      if (progress)
        progress(QStringLiteral("search list"), 0);
      std::vector<int> stoknos;
      stoknos.reserve(size_t(changes.size()));
      for (const Change &c : changes)
        stoknos.push_back(c.stokno);
      updateStockListRows(db, chosenParts(db, stoknos));
      mark("list in place");
    } else if (rebuild) {
      if (progress)
        progress(QStringLiteral("search list"), 0);
      if (!bulk)
        rebuildStockKeys(db);
      rebuildStockList(db);
      mark("list");
    }
  });
  mark("commit");
  // A few parts are put back in the list at once, so the first search after
  // the import finds them as fast as any other.
  if (!rebuild)
    refreshStockList(db);
  return summary;
}

// order-responses: what the ERP did with an order, line by line.
ImportSummary importOrderResponses(Storage &storage, const ImportOptions &options, sheets::Table &table)
{
  ImportSummary summary;
  summary.unknownColumns = table.unknownColumns();
  Errors errors{&summary.errors, QFileInfo(options.file).fileName()};
  // A state can be named instead of numbered: the position in this list plus one is its number, so
  // the third name is state 3.
  static const QStringList statusNames{QStringLiteral("ALINDI"),     QStringLiteral("ONAYLANDI"),
                                       QStringLiteral("GORULDU"),    QStringLiteral("PARCALIHAZIRLANDI"),
                                       QStringLiteral("HAZIRLANDI"), QStringLiteral("SEVKEDILDI"),
                                       QStringLiteral("IPTALEDILDI")};
  // hasDelivered, hasStatus and hasNote say whether the file has that column at all. A missing
  // column is never compared or written.
  struct Response {
    int line, order, stokno, orderLine;
    double delivered;
    int status;
    QString note;
    bool hasDelivered, hasStatus, hasNote;
  };
  QList<Response> responses;
  QSqlDatabase db = storage.db();
  QSet<QString> seen;
  while (table.next()) {
    Response r{table.line(),          0, 0, 0, 0, 0, {}, table.has(u"TESLIMEDILEN"), table.has(u"DURUM"),
               table.has(u"ALANNOTU")};
    // A row whose SIPARISNO is empty or unreadable is reported and skipped.
    const sheets::Parsed<qint64> order = table.numbers().integer(table.text(u"SIPARISNO"), r.line);
    if (!order.ok() || !order.value) {
      errors.add(r.line, QStringLiteral("SIPARISNO"), order.ok() ? QStringLiteral("empty") : order.error);
      continue;
    }
    r.order = int(*order.value);
    const QString code = table.text(u"KOD");
    // The key joins the order and the code, so naming one part twice for the same order is an
    // error.
    const QString key = QStringLiteral("%1|%2").arg(r.order).arg(code);
    if (seen.contains(key))
      errors.add(r.line, QStringLiteral("KOD"),
                 QStringLiteral("%1 of order %2 is named twice").arg(code).arg(r.order));
    seen.insert(key);
    // Finds the order's line for the part by its code. If several lines match, the lowest line
    // number is used.
    QSqlQuery q =
        exec(db,
             QStringLiteral("SELECT l.sirano, l.quantity, l.cancelled FROM order_lines l JOIN stock_items s "
                            "ON s.stokno = l.stokno WHERE l.order_id = ? AND s.code = ? ORDER BY l.sirano"),
             {r.order, code});
    // A second query tells a missing order apart from an order that has no line for this part.
    if (!q.next()) {
      errors.add(
          r.line, QStringLiteral("KOD"),
          scalar(db, QStringLiteral("SELECT COUNT(*) FROM orders WHERE sirano = ?"), {r.order}).toInt() == 0
              ? QStringLiteral("no order %1").arg(r.order)
              : QStringLiteral("order %1 has no line of %2").arg(r.order).arg(code));
      continue;
    }
    const RowReader in(q);
    r.orderLine = in.toInt("sirano");
    const double quantity = in.toDouble("quantity");
    if (r.hasDelivered) {
      // The delivered amount has 3 decimals and must lie between 0 and the ordered quantity. For
      // example, with 5 ordered, 6 is refused. An empty cell reads as 0.
      const sheets::Parsed<double> d = table.numbers().decimal(table.text(u"TESLIMEDILEN"), 3, r.line);
      if (!d.ok() || (d.value && (*d.value < 0 || *d.value > quantity)))
        errors.add(r.line, QStringLiteral("TESLIMEDILEN"),
                   d.ok() ? QStringLiteral("%1 is outside 0 to the ordered %2")
                                .arg(table.text(u"TESLIMEDILEN"))
                                .arg(quantity)
                          : d.error);
      r.delivered = d.value.value_or(0);
    }
    if (r.hasStatus) {
      const QString text = table.text(u"DURUM");
      const sheets::Parsed<qint64> n = sheets::parseInteger(text);
      // The number 1 to 7 is tried first, then the folded name's position.
      const int byName = int(statusNames.indexOf(sheets::foldHeader(text))) + 1;
      if (n.ok() && n.value && *n.value >= 1 && *n.value <= 7)
        r.status = int(*n.value);
      else if (byName > 0)
        r.status = byName;
      else
        errors.add(r.line, QStringLiteral("DURUM"), QStringLiteral("%1 is no order state 1 to 7").arg(text));
    }
    r.note = table.text(u"ALANNOTU");
    // A note is limited to 500 characters.
    if (r.note.size() > 500)
      errors.add(r.line, QStringLiteral("ALANNOTU"), QStringLiteral("longer than 500 characters"));
    responses.append(r);
    if (errors.full())
      break;
  }
  if (!summary.errors.isEmpty())
    return summary;
  // apply runs twice: first without writing, to count changes and build the summary, then inside a
  // transaction to write. unchanged is counted only in the first pass.
  auto apply = [&](bool write) {
    for (const Response &r : responses) {
      QSqlQuery q =
          exec(db,
               QStringLiteral("SELECT l.delivered, o.status, o.our_message FROM order_lines l JOIN orders o "
                              "ON o.sirano = l.order_id WHERE l.sirano = ?"),
               {r.orderLine});
      q.next();
      const RowReader in(q);
      const bool deliveredChanges =
          r.hasDelivered && std::llround(in.toDouble("delivered") * 1000) != std::llround(r.delivered * 1000);
      const bool statusChanges = r.hasStatus && in.toInt("status") != r.status;
      const bool noteChanges = r.hasNote && in.toString("our_message") != r.note;
      q.finish();
      if (!deliveredChanges && !statusChanges && !noteChanges) {
        summary.unchanged += write ? 0 : 1;
        continue;
      }
      if (!write) {
        ++summary.changed;
        if (summary.changes.size() < kMaxChanges)
          summary.changes << QStringLiteral("order %1 line %2").arg(r.order).arg(r.orderLine);
        continue;
      }
      if (deliveredChanges)
        exec(db, QStringLiteral("UPDATE order_lines SET delivered = ? WHERE sirano = ?"),
             {r.delivered, r.orderLine});
      if (statusChanges)
        exec(db, QStringLiteral("UPDATE orders SET status = ? WHERE sirano = ?"), {r.status, r.order});
      if (noteChanges)
        exec(db, QStringLiteral("UPDATE orders SET our_message = ? WHERE sirano = ?"), {r.note, r.order});
    }
  };
  apply(false);
  // Writes only when something changed and this is not a dry run. The write pass changes only the
  // rows the first pass counted.
  if (!options.dryRun && summary.changed > 0)
    inTransaction(db, [&] { apply(true); });
  return summary;
}

// salespeople, dealers, ledger: rows of one table found by a key, each cell
// read, checked and compared as its field says.
enum class Value {
  Text,
  Money,
  Whole,
  Date,
  MovementKind,
  Salesperson,
  Invoice,
  Part,
  Rate,
  Quantity,
  LineNo
};

// One column of a table kind. key fields together find the stored row, forNew fields must be
// present for a new row, and fallback names the stored column whose value a new row copies.
struct TableField {
  const char *column; // the file's name
  const char *stored; // the table's column
  Value value;
  int maxChars = 0;               // texts
  bool key = false;               // part of the row's key
  bool forNew = false;            // a new row needs it
  const char *fallback = nullptr; // stored column whose value a new row takes when the file is silent
};

// One table kind: its kind name, its table, the id column that updates target, and its fields,
// given in the order of the stored columns.
struct TableKind {
  const char *kind;
  const char *table;
  const char *id;
  QList<TableField> fields;
};

// Rows of another table by their codes (the query selects number, code),
// for the cells that name them.
QHash<QString, int> numbersByCode(const QSqlDatabase &db, const QString &sql)
{
  // Maps each code to its number. If two rows share a code, the row read last overwrites the
  // earlier one in the hash.
  QHash<QString, int> numbers;
  QSqlQuery q = exec(db, sql);
  while (q.next())
    numbers.insert(q.value(1).toString(), q.value(0).toInt());
  return numbers;
}

// Fields are listed as column, stored column, value kind, maxChars, key, forNew and fallback. For
// example, a new ledger movement without VADE takes its TARIH as due date.
const QList<TableKind> &tableKinds()
{
  static const QList<TableKind> kinds{
      {"salespeople",
       "salespeople",
       "id",
       {{"SATICI", "code", Value::Text, 30, true},
        {"ADI", "name", Value::Text, 100, false, true},
        {"EPOSTA", "email", Value::Text, 100},
        {"TELEFON", "phone", Value::Text, 30}}},
      {"dealers",
       "dealers",
       "carino",
       {{"CARIKOD", "code", Value::Text, 30, true},
        {"ADI", "name", Value::Text, 100, false, true},
        {"SATICI", "salesperson_id", Value::Salesperson},
        {"LIMIT", "credit_limit", Value::Money},
        {"VADE", "payment_days", Value::Whole},
        {"ADRES1", "address1", Value::Text, 100},
        {"ADRES2", "address2", Value::Text, 100},
        {"ILCE", "district", Value::Text, 50},
        {"IL", "city", Value::Text, 50},
        {"TELEFON", "phone1", Value::Text, 30},
        {"TELEFON2", "phone2", Value::Text, 30},
        {"GSM", "gsm", Value::Text, 30},
        {"FAX", "fax1", Value::Text, 30},
        {"EPOSTA", "email", Value::Text, 100},
        {"VERGIDAIRESI", "tax_office", Value::Text, 50},
        {"VERGINO", "tax_number", Value::Text, 20},
        {"YETKILI", "contact", Value::Text, 50},
        {"ANAGRUP", "main_group", Value::Text, 30},
        {"ALTGRUP", "sub_group", Value::Text, 30},
        {"OZELKOD", "special_code", Value::Text, 30}}},
      {"ledger",
       "account_movements",
       "id",
       {{"CARIKOD", "carino", Value::Text, 30, true},
        {"BELGENO", "doc_no", Value::Text, 30, true},
        {"TUR", "kind", Value::MovementKind, 0, true},
        {"TARIH", "doc_date", Value::Date, 0, false, true},
        {"VADE", "due_date", Value::Date, 0, false, false, "doc_date"},
        {"BORC", "debit", Value::Money},
        {"ALACAK", "credit", Value::Money},
        {"ACIKLAMA", "description", Value::Text, 200}}},
      {"invoice-lines",
       "invoice_lines",
       "id",
       {{"BELGENO", "movement_id", Value::Invoice, 30, true},
        {"SATIR", "line_no", Value::LineNo, 0, true},
        {"KOD", "stokno", Value::Part},
        {"BARKOD", "barcode", Value::Text, 50},
        {"ADI", "stock_name", Value::Text, 150},
        {"MIKTAR", "quantity", Value::Quantity, 0, false, true},
        {"BIRIMFIYAT", "unit_price", Value::Money, 0, false, true},
        {"ISKONTO", "discount_rate", Value::Rate},
        {"KDV", "vat_rate", Value::Rate, 0, false, true}}},
  };
  return kinds;
}

// Returns null for kinds that this table does not describe (parts, prices, stock, accounts, order
// responses, pictures).
const TableKind *tableKind(const QString &kind)
{
  for (const TableKind &k : tableKinds())
    if (kind == QLatin1String(k.kind))
      return &k;
  return nullptr;
}

// Numbers that name rows are compared with their nulls, so an empty link and 0 differ. Dates and
// texts are compared as strings.
bool sameStored(const QVariant &a, const QVariant &b, Value value)
{
  switch (value) {
  case Value::Money:
    return std::llround(a.toDouble() * 100) == std::llround(b.toDouble() * 100);
  case Value::Rate:
  case Value::Quantity:
    return std::llround(a.toDouble() * 10000) == std::llround(b.toDouble() * 10000);
  case Value::Whole:
  case Value::MovementKind:
  case Value::Salesperson:
  case Value::Invoice:
  case Value::Part:
  case Value::LineNo:
    return a.isNull() == b.isNull() && a.toLongLong() == b.toLongLong();
  default:
    return a.toString() == b.toString();
  }
}

ImportSummary importTable(Storage &storage, const ImportOptions &options, sheets::Table &table,
                          const TableKind &kind)
{
  ImportSummary summary;
  summary.unknownColumns = table.unknownColumns();
  Errors errors{&summary.errors, QFileInfo(options.file).fileName()};
  QSqlDatabase db = storage.db();
  const bool ledger = qstrcmp(kind.kind, "ledger") == 0;

  // Dealers and salespeople by their codes, for the cells that name them.
  const QHash<QString, int> dealers = numbersByCode(db, QStringLiteral("SELECT carino, code FROM dealers"));
  const QHash<QString, int> salespeople =
      numbersByCode(db, QStringLiteral("SELECT id, code FROM salespeople WHERE code <> ''"));
  // Invoices (sales and return invoices) by their document number, and parts
  // by their code, for the lines of an invoice.
  QMultiHash<QString, qint64> invoices;
  QHash<QString, int> parts;
  QHash<int, std::pair<QString, QString>> partTexts; // name, barcode
  // Invoices and parts are loaded only for invoice lines. Invoices are movements of kinds 1 and 4
  // that have a document number.
  if (qstrcmp(kind.kind, "invoice-lines") == 0) {
    QSqlQuery q = exec(
        db, QStringLiteral("SELECT id, doc_no FROM account_movements WHERE kind IN (1, 4) AND doc_no <> ''"));
    while (q.next())
      invoices.insert(q.value(1).toString(), q.value(0).toLongLong());
    QSqlQuery p =
        exec(db, QStringLiteral("SELECT stokno, code, name, barcode FROM stock_items ORDER BY stokno DESC"));
    while (p.next()) {
      parts.insert(p.value(1).toString(), p.value(0).toInt()); // the first of a code kept twice stands for it
      partTexts.insert(p.value(0).toInt(),
                       {p.value(2).toString(), p.value(3).toString().section(QLatin1Char('|'), 0, 0)});
    }
  }
  // Movement kinds may be named: the position plus one is the kind, so TAHSILAT is 2.
  static const QStringList movementNames{QStringLiteral("SATISFATURASI"), QStringLiteral("TAHSILAT"),
                                         QStringLiteral("TEDIYE"), QStringLiteral("IADEFATURASI")};
  const int count = int(kind.fields.size());
  QList<int> fieldOf;
  for (const TableField &f : kind.fields)
    fieldOf.append(table.column(QString::fromLatin1(f.column)));

  struct Row {
    int line;
    QString key;
    QString shown;       // the key as the file writes it
    QVariantList values; // per field; invalid where the file is silent
  };
  QList<Row> rows;
  QHash<QString, int> lineOfKey;
  while (table.next()) {
    // values starts with one invalid QVariant per field. An invalid value means the file said
    // nothing for that field.
    Row row{table.line(), {}, {}, QVariantList(count)};
    bool bad = false;
    for (int i = 0; i < count; ++i) {
      const TableField &f = kind.fields[i];
      if (fieldOf[i] < 0)
        continue;
      const QString text = table.text(fieldOf[i]);
      const QString column = QString::fromLatin1(f.column);
      auto fail = [&](const QString &reason) {
        errors.add(row.line, column, reason);
        bad = true;
      };
      // An empty key cell is an error. An empty forNew cell that is not money stays absent: a
      // stored row keeps its value and a new row is refused later. An empty forNew money cell is
      // parsed as 0.
      if (text.isEmpty() && (f.key || (f.forNew && f.value != Value::Money))) {
        if (f.key)
          fail(QStringLiteral("empty"));
        continue;
      }
      switch (f.value) {
      case Value::Text:
        if (text.size() > f.maxChars)
          fail(QStringLiteral("longer than %1 characters").arg(f.maxChars));
        else if (ledger && qstrcmp(f.column, "CARIKOD") == 0 && !dealers.contains(text))
          fail(QStringLiteral("no dealer %1").arg(text));
        else
          row.values[i] =
              ledger && qstrcmp(f.column, "CARIKOD") == 0 ? QVariant(dealers.value(text)) : QVariant(text);
        break;
      case Value::Money: {
        const sheets::Parsed<double> v = table.numbers().decimal(text, 2, row.line);
        if (!v.ok())
          fail(v.error);
        else if (v.value && (*v.value < 0 || *v.value > 1e12))
          fail(QStringLiteral("%1 is outside 0 to 1.000.000.000.000").arg(text));
        else
          row.values[i] = v.value.value_or(0);
        break;
      }
      case Value::Whole: {
        const sheets::Parsed<qint64> v = table.numbers().integer(text, row.line);
        // Whole numbers must lie between 0 and 3650.
        if (!v.ok() || (v.value && (*v.value < 0 || *v.value > 3650)))
          fail(v.ok() ? QStringLiteral("%1 is outside 0 to 3650").arg(text) : v.error);
        else
          row.values[i] = v.value.value_or(0);
        break;
      }
      case Value::Date: {
        if (text.isEmpty())
          break; // absent: a new row takes its fallback, a stored one keeps its date
        const sheets::Parsed<QDate> v = sheets::parseDate(text);
        if (!v.ok() || !v.value)
          fail(v.ok() ? QStringLiteral("empty") : v.error);
        else
          row.values[i] = v.value->toString(Qt::ISODate);
        break;
      }
      case Value::MovementKind: {
        const sheets::Parsed<qint64> n = sheets::parseInteger(text);
        const int byName = int(movementNames.indexOf(sheets::foldHeader(text))) + 1;
        // The number 1 to 4 is tried first, then the folded name.
        if (n.ok() && n.value && *n.value >= 1 && *n.value <= 4)
          row.values[i] = int(*n.value);
        else if (byName > 0)
          row.values[i] = byName;
        else
          fail(QStringLiteral(
                   "%1 is no movement kind 1 to 4 (Satış Faturası, Tahsilat, Tediye, İade Faturası)")
                   .arg(text));
        break;
      }
      case Value::Salesperson:
      case Value::Part: {
        // A cell that names a row of another table by its code; empty: none.
        const bool salesperson = f.value == Value::Salesperson;
        const QHash<QString, int> &known = salesperson ? salespeople : parts;
        // An empty link cell becomes an invalid value. Below, it is still written, so the link is
        // cleared.
        if (text.isEmpty())
          row.values[i] = QVariant();
        else if (!known.contains(text))
          fail(QStringLiteral("no %1 %2").arg(salesperson ? "salesperson" : "part", text));
        else
          row.values[i] = known.value(text);
        break;
      }
      case Value::Invoice: {
        // A document number shared by two invoices is refused, not guessed.
        const QList<qint64> ids = invoices.values(text);
        if (ids.isEmpty())
          fail(QStringLiteral("no invoice %1 (a sales or return invoice of the ledger)").arg(text));
        else if (ids.size() > 1)
          fail(QStringLiteral("%1 is the number of %2 invoices").arg(text).arg(ids.size()));
        else
          row.values[i] = ids.first();
        break;
      }
      case Value::Rate:
      case Value::Quantity: {
        const bool rate = f.value == Value::Rate;
        // Rates have 4 decimals and lie between 0 and 100. Quantities have 3 decimals and lie
        // between -1e9 and 1e9.
        const double min = rate ? 0 : -1e9, max = rate ? 100 : 1e9;
        const sheets::Parsed<double> v = table.numbers().decimal(text, rate ? 4 : 3, row.line);
        if (!v.ok())
          fail(v.error);
        else if (v.value && (*v.value < min || *v.value > max))
          fail(QStringLiteral("%1 is outside %2 to %3").arg(text).arg(min).arg(max, 0, 'f', 0));
        else
          row.values[i] = v.value.value_or(0);
        break;
      }
      case Value::LineNo: {
        const sheets::Parsed<qint64> v = table.numbers().integer(text, row.line);
        // Line numbers run from 1 to 1,000,000. An empty cell is refused.
        if (!v.ok() || !v.value || *v.value < 1 || *v.value > 1'000'000)
          fail(v.ok() ? QStringLiteral("%1 is outside 1 to 1000000").arg(text) : v.error);
        else
          row.values[i] = *v.value;
        break;
      }
      }
    }
    // A row with a bad cell is not keyed or kept, and reading stops once 100 errors are reached.
    if (bad) {
      if (errors.full())
        break;
      continue;
    }
    // An invoice line of a part with an empty name or barcode shows the
    // part's (a new line's missing columns take them when it is written).
    if (!partTexts.isEmpty()) {
      // Fills empty name and barcode cells from the part named in the row, only where the file has
      // those columns.
      for (int i = 0; i < count; ++i) {
        if (kind.fields[i].value != Value::Part || row.values[i].isNull())
          continue;
        const auto &[name, barcode] = partTexts.value(row.values[i].toInt());
        for (int j = 0; j < count; ++j) {
          const bool isName = qstrcmp(kind.fields[j].stored, "stock_name") == 0;
          if ((isName || qstrcmp(kind.fields[j].stored, "barcode") == 0) && fieldOf[j] >= 0 &&
              row.values[j].toString().isEmpty())
            row.values[j] = isName ? name : barcode;
        }
      }
    }
    // The key joins the key fields' read values with 0x1F. Named values are already converted, so
    // a movement kind of "2" and one of "TAHSILAT" make the same key.
    QStringList keyParts, shownParts;
    for (int i = 0; i < count; ++i)
      if (kind.fields[i].key) {
        keyParts << row.values[i].toString();
        shownParts << table.text(fieldOf[i]);
      }
    row.key = keyParts.join(QChar(0x1F));
    row.shown = shownParts.join(QLatin1Char(' '));
    // A key repeated in the file is an error, and the later row is dropped.
    if (const auto it = lineOfKey.constFind(row.key); it != lineOfKey.constEnd()) {
      errors.add(row.line, QString(), QStringLiteral("the same %1 as line %2").arg(row.shown).arg(*it));
      continue;
    }
    lineOfKey.insert(row.key, row.line);
    rows.append(row);
  }
  if (!summary.errors.isEmpty())
    return summary;

  // What the table holds, by key.
  QStringList stored;
  for (const TableField &f : kind.fields)
    stored << QString::fromLatin1(f.stored);
  struct Existing {
    qint64 id;
    QVariantList values;
  };
  QHash<QString, Existing> existing;
  {
    // The whole table is read. Its keys are joined like the file's, from the stored columns.
    QSqlQuery q = exec(db, QStringLiteral("SELECT %1, %2 FROM %3")
                               .arg(QLatin1String(kind.id), stored.join(", "), QLatin1String(kind.table)));
    while (q.next()) {
      Existing e{q.value(0).toLongLong(), {}};
      QStringList keyParts;
      for (int i = 0; i < count; ++i) {
        e.values.append(q.value(i + 1));
        if (kind.fields[i].key)
          keyParts << q.value(i + 1).toString();
      }
      existing.insert(keyParts.join(QChar(0x1F)), e);
    }
  }
  struct Write {
    qint64 id; // 0: new
    QStringList columns;
    QVariantList values;
  };
  QList<Write> writes;
  for (const Row &row : rows) {
    const auto it = existing.constFind(row.key);
    // id 0 marks a row that no stored key matches.
    Write w{it == existing.constEnd() ? 0 : it->id, {}, {}};
    for (int i = 0; i < count; ++i) {
      const TableField &f = kind.fields[i];
      // Fields the file says nothing about are skipped, except an emptied salesperson or part
      // link, which clears the stored link.
      if (!row.values[i].isValid() &&
          !(fieldOf[i] >= 0 && (f.value == Value::Salesperson || f.value == Value::Part)))
        continue;
      // A stored row writes only the cells that differ.
      if (w.id != 0 && sameStored(it->values[i], row.values[i], f.value))
        continue;
      w.columns << QString::fromLatin1(f.stored);
      w.values << row.values[i];
    }
    if (w.id == 0) {
      for (int i = 0; i < count; ++i) {
        const TableField &f = kind.fields[i];
        // A new row without a forNew field is refused. A field with a fallback copies the value of
        // the fallback's stored column, found by index, since fields and stored columns share an
        // order.
        if (f.forNew && !row.values[i].isValid()) {
          errors.add(row.line, QString::fromLatin1(f.column), QStringLiteral("a new row needs it"));
        } else if (f.fallback && !row.values[i].isValid()) {
          const int from = int(stored.indexOf(QString::fromLatin1(f.fallback)));
          w.columns << QString::fromLatin1(f.stored);
          w.values << row.values[from];
        }
      }
      // A new invoice line of a part shows the part's name and barcode where
      // the file gives none.
      if (const qsizetype part = w.columns.indexOf(QStringLiteral("stokno"));
          part >= 0 && !partTexts.isEmpty()) {
        const auto &[name, barcode] = partTexts.value(w.values[part].toInt());
        for (const auto &[column, text] :
             {std::pair{QStringLiteral("stock_name"), name}, std::pair{QStringLiteral("barcode"), barcode}}) {
          const qsizetype at = w.columns.indexOf(column);
          if (at < 0) {
            w.columns << column;
            w.values << text;
          } else if (w.values[at].toString().isEmpty()) {
            w.values[at] = text;
          }
        }
      }
      ++summary.added;
      if (summary.changes.size() < kMaxChanges)
        summary.changes << QStringLiteral("add %1").arg(row.shown);
    } else if (w.columns.isEmpty()) {
      ++summary.unchanged;
      continue;
    } else {
      ++summary.changed;
      if (summary.changes.size() < kMaxChanges)
        summary.changes << QStringLiteral("change %1: %2").arg(row.shown, w.columns.join(", "));
    }
    writes.append(w);
  }
  // Nothing is written when there are errors, on a dry run, or when no row differs.
  if (!summary.errors.isEmpty() || options.dryRun || writes.isEmpty())
    return summary;
  inTransaction(db, [&] {
    for (const Write &w : writes) {
      QVariantList binds = w.values;
      // New rows insert only the columns they name. Stored rows update the differing columns, with
      // the id bound last.
      if (w.id == 0) {
        QStringList marks;
        for (qsizetype i = 0; i < w.columns.size(); ++i)
          marks << QStringLiteral("?");
        exec(db,
             QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(QLatin1String(kind.table), w.columns.join(", "), marks.join(", ")),
             binds);
      } else {
        QStringList sets;
        for (const QString &c : w.columns)
          sets << c + QStringLiteral(" = ?");
        binds << w.id;
        exec(db,
             QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                 .arg(QLatin1String(kind.table), sets.join(", "), QLatin1String(kind.id)),
             binds);
      }
    }
    // A dealer is found by its code, name and city.
    if (qstrcmp(kind.kind, "dealers") == 0) {
      QSqlQuery q = exec(db, QStringLiteral("SELECT carino, code, name, city FROM dealers"));
      QList<std::pair<int, QString>> texts;
      while (q.next())
        texts.append({q.value(0).toInt(),
                      foldForSearch(q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString() +
                                    QLatin1Char(' ') + q.value(3).toString())});
      q.finish();
      for (const auto &[carino, text] : texts)
        exec(db, QStringLiteral("UPDATE dealers SET search_text = ? WHERE carino = ? AND search_text <> ?"),
             {text, carino, text});
    }
  });
  return summary;
}

// A one-time password a person can read out and type: 14 letters and digits
// without the ones easily mistaken (0/O, 1/I), 70 random bits.
QString oneTimePassword()
{
  static const char alphabet[] =
      "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"; // 32: a byte's five low bits pick one evenly
  // Uses the first 14 bytes of randomToken's decoded hex, each giving 5 bits, so 14 times 5 makes
  // 70.
  const QByteArray bytes = QByteArray::fromHex(randomToken().toLatin1());
  QString password;
  for (int i = 0; i < 14; ++i)
    password += QLatin1Char(alphabet[uchar(bytes[i]) % 32]);
  return password;
}

// Creates `path` for the new accounts' passwords: readable by its owner
// alone, and never over a file that is there already.
int createPasswordsFile(const QString &path)
{
  // O_EXCL makes the call fail when the path exists, and mode 0600 keeps the file to its owner. On
  // failure the error text carries the reason.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error(path.toStdString() + ": " + std::strerror(errno) +
                             (errno == EEXIST ? " (a passwords file is never overwritten)" : ""));
  return fd;
}

// accounts: the logins, by KULLANICI. Passwords never come from a file: a new
// account gets a one-time password written to --passwords-out, or none.
ImportSummary importAccounts(Storage &storage, const ImportOptions &options, sheets::Table &table)
{
  ImportSummary summary;
  summary.unknownColumns = table.unknownColumns();
  Errors errors{&summary.errors, QFileInfo(options.file).fileName()};
  QSqlDatabase db = storage.db();
  // An existing passwords file refuses the run before any row is read.
  if (!options.passwordsOut.isEmpty() && QFileInfo::exists(options.passwordsOut))
    throw std::runtime_error(options.passwordsOut.toStdString() +
                             " exists (a passwords file is never overwritten)");

  const QHash<QString, int> dealers = numbersByCode(db, QStringLiteral("SELECT carino, code FROM dealers"));
  const QHash<QString, int> salespeople =
      numbersByCode(db, QStringLiteral("SELECT id, code FROM salespeople WHERE code <> ''"));
  struct Account {
    int id = 0; // 0: new
    int type = 0;
    QVariant carino, salesperson; // null when none
    QString email;
    int active = 1;
  };
  // Stored accounts by user name. A new name reads as a default Account, whose id is 0.
  QHash<QString, Account> existing;
  {
    QSqlQuery q =
        exec(db, QStringLiteral("SELECT sirano, username, user_type, carino, salesperson_id, email, active "
                                "FROM accounts"));
    const RowReader in(q);
    while (q.next())
      existing.insert(
          in.toString("username"),
          {in.toInt("sirano"), in.toInt("user_type"),
           in.value("carino").isNull() ? QVariant() : QVariant(in.toInt("carino")),
           in.value("salesperson_id").isNull() ? QVariant() : QVariant(in.toInt("salesperson_id")),
           in.toString("email"), in.toInt("active")});
  }
  // A missing column keeps every account's stored value for that field.
  const bool hasType = table.has(u"TIP"), hasDealer = table.has(u"CARIKOD"),
             hasSalesperson = table.has(u"SATICI"), hasEmail = table.has(u"EPOSTA"),
             hasActive = table.has(u"AKTIF");
  struct Write {
    QString user;
    Account account;
    bool endSessions = false;
  };
  QList<Write> writes;
  QHash<QString, int> lineOfUser;
  while (table.next()) {
    const int line = table.line();
    const QString user = table.text(u"KULLANICI");
    if (user.isEmpty()) {
      errors.add(line, QStringLiteral("KULLANICI"), QStringLiteral("empty"));
      continue;
    }
    if (user.size() > 50)
      errors.add(line, QStringLiteral("KULLANICI"), QStringLiteral("longer than 50 characters"));
    if (const auto it = lineOfUser.constFind(user); it != lineOfUser.constEnd())
      errors.add(line, QStringLiteral("KULLANICI"),
                 QStringLiteral("%1 is also on line %2").arg(user).arg(*it));
    lineOfUser.insert(user, line);
    const auto stored = existing.constFind(user);
    const Account before = stored == existing.constEnd() ? Account{} : *stored;
    Account after = before;
    const QString typeText = hasType ? table.text(u"TIP") : QString();
    // TIP must be 1 to 4. An empty TIP keeps the stored type, and a new account cannot leave it
    // empty.
    if (!typeText.isEmpty()) {
      const sheets::Parsed<qint64> n = table.numbers().integer(typeText, line);
      if (!n.ok() || !n.value || *n.value < 1 || *n.value > 4)
        errors.add(line, QStringLiteral("TIP"),
                   n.ok() ? QStringLiteral("%1 is no account type 1 to 4").arg(typeText) : n.error);
      else
        after.type = int(*n.value);
    } else if (before.id == 0) {
      errors.add(line, QStringLiteral("TIP"), QStringLiteral("a new account needs it"));
    }
    const QString dealer = hasDealer ? table.text(u"CARIKOD") : QString();
    // An unknown dealer is an error, an empty cell clears the dealer, and a missing column keeps
    // the stored one.
    if (!dealer.isEmpty() && !dealers.contains(dealer))
      errors.add(line, QStringLiteral("CARIKOD"), QStringLiteral("no dealer %1").arg(dealer));
    else if (hasDealer)
      after.carino = dealer.isEmpty() ? QVariant() : QVariant(dealers.value(dealer));
    const QString salesperson = hasSalesperson ? table.text(u"SATICI") : QString();
    if (!salesperson.isEmpty() && !salespeople.contains(salesperson))
      errors.add(line, QStringLiteral("SATICI"), QStringLiteral("no salesperson %1").arg(salesperson));
    else if (hasSalesperson)
      after.salesperson = salesperson.isEmpty() ? QVariant() : QVariant(salespeople.value(salesperson));
    if (hasEmail) {
      after.email = table.text(u"EPOSTA");
      if (after.email.size() > 100)
        errors.add(line, QStringLiteral("EPOSTA"), QStringLiteral("longer than 100 characters"));
    }
    // An empty AKTIF keeps the stored value. A new account starts active.
    if (hasActive && !table.text(u"AKTIF").isEmpty()) {
      const sheets::Parsed<bool> v = sheets::parseBool(table.text(u"AKTIF"));
      if (!v.ok())
        errors.add(line, QStringLiteral("AKTIF"), v.error);
      else
        after.active = *v.value ? 1 : 0;
    }
    // Staff (1, 2) work for every dealer as a salesperson; a dealer's
    // accounts (3, 4) belong to one dealer.
    if (after.type >= 3) {
      if (!salesperson.isEmpty())
        errors.add(line, QStringLiteral("SATICI"),
                   QStringLiteral("a dealer's account (TIP 3 or 4) has no salesperson"));
      if (after.carino.isNull() && dealer.isEmpty())
        errors.add(line, QStringLiteral("CARIKOD"),
                   QStringLiteral("a dealer's account (TIP 3 or 4) needs its dealer"));
      after.salesperson = QVariant();
    } else if (after.type >= 1) {
      if (!dealer.isEmpty())
        errors.add(line, QStringLiteral("CARIKOD"),
                   QStringLiteral("a staff account (TIP 1 or 2) has no dealer"));
      after.carino = QVariant();
    }
    if (errors.full())
      break;
    // Once any error is found, later rows are still checked for errors but are not compared.
    if (!summary.errors.isEmpty())
      continue;
    // Two links are the same when both are null or both hold the same number.
    auto same = [](const QVariant &a, const QVariant &b) {
      return a.isNull() == b.isNull() && a.toInt() == b.toInt();
    };
    QStringList what;
    if (before.id != 0) {
      if (after.type != before.type)
        what << QStringLiteral("TIP %1 -> %2").arg(before.type).arg(after.type);
      if (!same(after.carino, before.carino))
        what << QStringLiteral("CARIKOD");
      if (!same(after.salesperson, before.salesperson))
        what << QStringLiteral("SATICI");
      if (after.email != before.email)
        what << QStringLiteral("EPOSTA");
      if (after.active != before.active)
        what << QStringLiteral("AKTIF %1 -> %2").arg(before.active).arg(after.active);
      if (what.isEmpty()) {
        ++summary.unchanged;
        continue;
      }
      ++summary.changed;
    } else {
      ++summary.added;
    }
    if (summary.changes.size() < kMaxChanges)
      summary.changes << (before.id == 0 ? QStringLiteral("add %1 (TIP %2)").arg(user).arg(after.type)
                                         : QStringLiteral("change %1: %2").arg(user, what.join(", ")));
    // Whoever holds a session of an account whose kind, dealer or use ends
    // must log in again.
    const bool endSessions =
        before.id != 0 && (after.type != before.type || !same(after.carino, before.carino) ||
                           (before.active == 1 && after.active == 0));
    writes.append({user, after, endSessions});
  }
  if (!summary.errors.isEmpty() || options.dryRun || writes.isEmpty())
    return summary;

  // New accounts' passwords, hashed before the transaction (each hash takes
  // a moment); the file holds them before anything is committed.
  QHash<QString, QString> hashes;
  QByteArray passwordLines;
  // Without --passwords-out, no password is made and a new account is inserted with an empty hash.
  if (!options.passwordsOut.isEmpty()) {
    struct NewPassword {
      QString user, password, hash;
    };
    QList<NewPassword> made;
    for (const Write &w : writes)
      if (w.account.id == 0)
        made.append({w.user, oneTimePassword(), {}});
    // A one-time password is 70 random bits: no guessing gets through that,
    // so its hash needs no work factor against guessing (one pass over
    // 8 MiB, as a session token needs none), and a file of hundreds of
    // dealers' accounts takes seconds, not minutes at a chosen password's
    // cost. A password its user sets later gets the full cost.
    static constexpr PasswordCost kOneTimeCost{1, 8 * 1024 * 1024};
    // The hashes are computed in parallel, before the transaction starts.
    QtConcurrent::blockingMap(made, [](NewPassword &p) { p.hash = hashPassword(p.password, kOneTimeCost); });
    for (const NewPassword &p : made) {
      hashes.insert(p.user, p.hash);
      // Each line reads user;password.
      passwordLines += (p.user + QLatin1Char(';') + p.password + QLatin1Char('\n')).toUtf8();
    }
  }
  int fd = -1;
  // The file is written and synced before the database changes. A failed write or sync deletes it
  // and throws.
  if (!passwordLines.isEmpty()) {
    fd = createPasswordsFile(options.passwordsOut);
    const bool written =
        ::write(fd, passwordLines.constData(), size_t(passwordLines.size())) == passwordLines.size() &&
        ::fsync(fd) == 0;
    // errno is kept before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(QFile::encodeName(options.passwordsOut).constData());
      throw std::runtime_error(options.passwordsOut.toStdString() + ": " + std::strerror(error));
    }
  }
  try {
    // If the transaction throws, the passwords file is deleted, so no file lists passwords that
    // were never stored.
    inTransaction(db, [&] {
      for (const Write &w : writes) {
        const Account &a = w.account;
        if (a.id == 0)
          exec(db,
               QStringLiteral(
                   "INSERT INTO accounts (username, password, user_type, active, carino, salesperson_id, "
                   "email) VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {w.user, hashes.value(w.user), a.type, a.active,
                a.carino.isNull() ? QVariant(QMetaType::fromType<int>()) : a.carino,
                a.salesperson.isNull() ? QVariant(QMetaType::fromType<int>()) : a.salesperson, a.email});
        else
          exec(db,
               QStringLiteral(
                   "UPDATE accounts SET user_type = ?, active = ?, carino = ?, salesperson_id = ?, email = ? "
                   "WHERE sirano = ?"),
               {a.type, a.active, a.carino.isNull() ? QVariant(QMetaType::fromType<int>()) : a.carino,
                a.salesperson.isNull() ? QVariant(QMetaType::fromType<int>()) : a.salesperson, a.email,
                a.id});
      }
    });
  } catch (...) {
    if (fd >= 0)
      ::unlink(QFile::encodeName(options.passwordsOut).constData());
    throw;
  }
  // Sessions are ended only after the accounts are written.
  for (const Write &w : writes)
    if (w.endSessions)
      endAccountSessions(storage, w.account.id);
  return summary;
}

// pictures: image files named by the part's code, kept as JPEGs of at most
// 800 x 800 pixels; the picture service hands them out instead of the drawn
// placeholder.
constexpr int kPictureSide = 800;
// Picture files larger than 64 MiB are refused before they are read.
constexpr qint64 kMaxPictureFile = 64 * 1024 * 1024;
constexpr qint64 kKeptPictureBytes = 256 * 1024 * 1024; // re-encoded pictures held between check and write

// Only larger images are scaled down, keeping the aspect ratio. For example 1600 x 1200 becomes
// 800 x 600. The image is drawn on white and saved as a JPEG at quality 85.
QByteArray pictureJpeg(const QImage &image)
{
  QImage fitted =
      image.width() > kPictureSide || image.height() > kPictureSide
          ? image.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          : image;
  QImage rgb(fitted.size(), QImage::Format_RGB32);
  rgb.fill(Qt::white); // a transparent PNG on white, as a page shows it
  {
    QPainter painter(&rgb);
    painter.drawImage(0, 0, fitted);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(85);
  if (!writer.write(rgb))
    throw std::runtime_error("cannot encode a JPEG: " + writer.errorString().toStdString());
  return jpeg;
}

ImportSummary importPictures(Storage &storage, const ImportOptions &options,
                             const std::function<void(const QString &, qint64)> &progress)
{
  ImportSummary summary;
  const QDir dir(options.file);
  // For pictures, options.file must be a folder.
  if (!QFileInfo(options.file).isDir())
    throw std::runtime_error(options.file.toStdString() + " is no folder");
  // Picture errors read NAME: reason, without a line, and are limited to 100.
  auto fail = [&](const QString &name, const QString &reason) {
    if (summary.errors.size() < kMaxErrors)
      summary.errors << QStringLiteral("%1: %2").arg(name, reason);
  };
  QSqlDatabase db = storage.db();
  // byCode holds the lowest number for each exact code. byFolded holds every part whose folded
  // code matches.
  QHash<QString, int> byCode;
  QHash<QString, QList<int>> byFolded;
  {
    QSqlQuery q = exec(db, QStringLiteral("SELECT stokno, code FROM stock_items ORDER BY stokno"));
    while (q.next()) {
      const QString code = q.value(1).toString();
      const int stokno = q.value(0).toInt();
      if (!byCode.contains(code))
        byCode.insert(code, stokno);
      QList<int> &folded = byFolded[foldForSearch(code)];
      if (!folded.contains(stokno))
        folded.append(stokno);
    }
  }
  // The source hash stored for each part's picture, used to skip files that have not changed.
  QHash<int, QString> storedHash;
  {
    QSqlQuery q = exec(db, QStringLiteral("SELECT stokno, source_sha256 FROM stock_pictures"));
    while (q.next())
      storedHash.insert(q.value(0).toInt(), q.value(1).toString());
  }
  struct Picture {
    QString name;
    int stokno;
    QString sha256;
    QByteArray jpeg; // empty: encoded again when written
  };
  QList<Picture> pictures;
  QHash<int, QString> fileOfPart;
  QCryptographicHash folderHash(QCryptographicHash::Sha256);
  qint64 kept = 0, read = 0;
  // Files, hidden ones included, sorted by name, so the folder hash follows a fixed order.
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString &name : names) {
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // A name with no dot, or with only a leading dot, has no suffix and is skipped. For example
    // "A-1.JPG" gives code "A-1", and ".png" is skipped.
    const QString suffix = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg") && suffix != QLatin1String("png"))
      continue; // not a picture: left alone
    if (progress && ++read % 1000 == 0)
      progress(QStringLiteral("reading"), read);
    const QString code = name.left(dot);
    // The exact code is tried first. A folded match is used only when it names exactly one part.
    int stokno = byCode.value(code);
    if (stokno == 0) {
      const QList<int> folded = byFolded.value(foldForSearch(code));
      if (folded.size() > 1) {
        fail(name, QStringLiteral("%1 names %2 parts (their codes differ only in case or Turkish letters)")
                       .arg(code)
                       .arg(folded.size()));
        continue;
      }
      stokno = folded.value(0);
    }
    if (stokno == 0) {
      fail(name, QStringLiteral("no part %1").arg(code));
      continue;
    }
    // Two files for the same part, such as A1.jpg and A1.png, refuse the second one.
    if (const auto it = fileOfPart.constFind(stokno); it != fileOfPart.constEnd()) {
      fail(name, QStringLiteral("the part of %1 has a picture in %2 too").arg(code, *it));
      continue;
    }
    fileOfPart.insert(stokno, name);
    QFile file(dir.filePath(name));
    if (file.size() > kMaxPictureFile) {
      fail(name, QStringLiteral("larger than 64 MiB"));
      continue;
    }
    if (!file.open(QIODevice::ReadOnly)) {
      fail(name, file.errorString());
      continue;
    }
    const QByteArray bytes = file.readAll();
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Every readable picture file enters the folder hash as "name sha256\n", unchanged ones
    // included.
    folderHash.addData((name + QLatin1Char(' ') + sha256 + QLatin1Char('\n')).toUtf8());
    // An unchanged source hash skips decoding the file.
    if (storedHash.value(stokno) == sha256) {
      ++summary.unchanged;
      continue;
    }
    const QImage image = QImage::fromData(bytes);
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
      fail(name, QStringLiteral("not a readable JPEG or PNG image"));
      continue;
    }
    Picture picture{name, stokno, sha256, {}};
    // Re-encoded JPEGs are kept until their total reaches 256 MiB. Later ones are read again,
    // hash-checked and encoded when they are written.
    if (kept < kKeptPictureBytes) {
      picture.jpeg = pictureJpeg(image);
      kept += picture.jpeg.size();
    }
    if (storedHash.contains(stokno))
      ++summary.changed;
    else
      ++summary.added;
    if (summary.changes.size() < kMaxChanges)
      summary.changes << QStringLiteral("%1 %2").arg(storedHash.contains(stokno) ? "change" : "add", name);
    pictures.append(std::move(picture));
  }
  summary.sha256 = QString::fromLatin1(folderHash.result().toHex());
  if (!summary.errors.isEmpty() || options.dryRun || pictures.isEmpty())
    return summary;
  // More than 2000 pictures rebuild the whole list in the transaction. Fewer refresh it after the
  // commit.
  const bool rebuild = pictures.size() > kRebuildAbove;
  const QString when = storedNow();
  inTransaction(db, [&] {
    for (Picture &p : pictures) {
      if (p.jpeg.isEmpty()) {
        QFile file(dir.filePath(p.name));
        // A file whose bytes no longer match the checked hash throws, and the transaction writes
        // nothing.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) !=
            p.sha256)
          throw std::runtime_error(p.name.toStdString() +
                                   " changed while it was imported; nothing was changed");
        p.jpeg = pictureJpeg(QImage::fromData(bytes));
      }
      if (storedHash.contains(p.stokno))
        exec(db,
             QStringLiteral(
                 "UPDATE stock_pictures SET source_sha256 = ?, jpeg = ?, updated_at = ? WHERE stokno = ?"),
             {p.sha256, p.jpeg, when, p.stokno});
      else
        exec(db,
             QStringLiteral(
                 "INSERT INTO stock_pictures (stokno, source_sha256, jpeg, updated_at) VALUES (?, ?, ?, ?)"),
             {p.stokno, p.sha256, p.jpeg, when});
      // Each JPEG is freed once it is stored.
      p.jpeg.clear();
      exec(db, QStringLiteral("UPDATE stock_items SET has_picture = 1 WHERE stokno = ? AND has_picture <> 1"),
           {p.stokno});
    }
    if (rebuild) {
      if (progress)
        progress(QStringLiteral("search list"), 0);
      rebuildStockList(db);
    }
  });
  if (!rebuild)
    refreshStockList(db);
  return summary;
}

// The second member of each column is true for key or required columns: KOD, and for the parts
// kind also ADI and LISTEFIYAT. ALINANSIPARIS is named but never read.
QList<sheets::Column> columnsOf(const QString &kind)
{
  QList<sheets::Column> columns;
  if (const TableKind *table = tableKind(kind)) {
    for (const TableField &f : table->fields)
      columns.append({QString::fromLatin1(f.column), f.key});
    return columns;
  }
  if (kind == QLatin1String("accounts"))
    return {{QStringLiteral("KULLANICI"), true}, {QStringLiteral("TIP")},    {QStringLiteral("CARIKOD")},
            {QStringLiteral("SATICI")},          {QStringLiteral("EPOSTA")}, {QStringLiteral("AKTIF")}};
  if (kind == QLatin1String("order-responses")) {
    columns = {{QStringLiteral("SIPARISNO"), true},
               {QStringLiteral("KOD"), true},
               {QStringLiteral("TESLIMEDILEN")},
               {QStringLiteral("DURUM")},
               {QStringLiteral("ALANNOTU")}};
    return columns;
  }
  const bool parts = kind == QLatin1String("parts");
  columns.append({QStringLiteral("KOD"), true});
  for (const PartField &f : kPartFields) {
    const bool required = parts && (qstrcmp(f.column, "ADI") == 0 || qstrcmp(f.column, "LISTEFIYAT") == 0);
    columns.append({QLatin1String(f.column), required});
  }
  // Computed from the dealers' open orders: named by the stock list, not stored.
  columns.append({QStringLiteral("ALINANSIPARIS")});
  return columns;
}

} // namespace

// Reads, for example, "added 3, changed 1, unchanged 0, withdrawn 0".
QString ImportSummary::line() const
{
  return QStringLiteral("added %1, changed %2, unchanged %3, withdrawn %4")
      .arg(added)
      .arg(changed)
      .arg(unchanged)
      .arg(withdrawn);
}

// The kinds in the order shown in the unknown-kind message.
QStringList importKinds()
{
  return {QStringLiteral("parts"),       QStringLiteral("prices"),        QStringLiteral("stock"),
          QStringLiteral("salespeople"), QStringLiteral("dealers"),       QStringLiteral("accounts"),
          QStringLiteral("ledger"),      QStringLiteral("invoice-lines"), QStringLiteral("order-responses"),
          QStringLiteral("pictures")};
}

ImportSummary importFile(Storage &storage, const ImportOptions &options,
                         const std::function<void(const QString &phase, qint64 rows)> &progress)
{
  if (!importKinds().contains(options.kind))
    throw std::runtime_error(
        ("unknown kind " + options.kind + " (" + importKinds().join(", ") + ")").toStdString());
  const QString started = storedNow();
  ImportSummary summary;
  const bool pictures = options.kind == QLatin1String("pictures");
  // A catalogue's statements run longer than a method call's: on
  // PostgreSQL the connection's statement time-out is lifted for the
  // import and put back after it.
  std::optional<QString> timeout;
  // The old statement time-out is read first, so it can be restored after the import.
  if (storage.isPostgres()) {
    timeout = scalar(storage.db(), QStringLiteral("SHOW statement_timeout")).toString();
    exec(storage.db(), QStringLiteral("SET statement_timeout = 0"));
  }
  // The guard restores the time-out on every exit, throws included. It uses a plain QSqlQuery, so
  // a failed restore does not throw.
  const auto restoreTimeout = qScopeGuard([&] {
    if (timeout)
      QSqlQuery(storage.db()).exec(QStringLiteral("SET statement_timeout = '%1'").arg(*timeout));
  });
  try {
    if (pictures) {
      summary = importPictures(storage, options, progress);
    } else {
      sheets::Table table(sheets::openRows(options.file, openOptions(options)), columnsOf(options.kind));
      // Kinds from tableKinds first, then accounts and order responses. Any other kind (parts,
      // prices, stock) goes to importParts.
      if (const TableKind *kind = tableKind(options.kind))
        summary = importTable(storage, options, table, *kind);
      else if (options.kind == QLatin1String("accounts"))
        summary = importAccounts(storage, options, table);
      else if (options.kind == QLatin1String("order-responses"))
        summary = importOrderResponses(storage, options, table);
      else
        summary = importParts(storage, options, table, progress);
    }
  } catch (const sheets::ReadError &e) {
    // A file that cannot be read becomes a single error, with its line when it has one, and the
    // run is not recorded.
    summary.errors.append(
        e.line() > 0
            ? QStringLiteral("%1:%2: %3").arg(QFileInfo(e.file()).fileName()).arg(e.line()).arg(e.message())
            : QStringLiteral("%1: %2").arg(QFileInfo(e.file()).fileName(), e.message()));
    return summary;
  }
  // Files are hashed as read. A picture import has already set its folder hash.
  if (!pictures)
    summary.sha256 = sha256Of(options.file);
  // A failed import is returned without a run row here. The API writes its own row.
  if (!summary.ok())
    return summary;
  // Dry runs are recorded too, marked with dry_run 1.
  exec(storage.db(),
       QStringLiteral(
           "INSERT INTO exchange_runs (started_at, finished_at, actor, direction, kind, file_name, sha256, "
           "dry_run, added, changed, unchanged, withdrawn) VALUES (?, ?, ?, 'import', ?, ?, ?, ?, ?, ?, ?, "
           "?)"),
       {started, storedNow(), options.actor, options.kind,
        QFileInfo(QDir::cleanPath(options.file)).fileName(), summary.sha256, options.dryRun ? 1 : 0,
        summary.added, summary.changed, summary.unchanged, summary.withdrawn});
  // Only a real run that added, changed or withdrew something posts the refresh notification.
  if (!options.dryRun && summary.added + summary.changed + summary.withdrawn > 0)
    postNotification(storage, QStringLiteral("refresh"));
  return summary;
}

} // namespace backend
