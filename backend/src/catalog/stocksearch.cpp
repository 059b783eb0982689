// The parts catalogue's search engine: the search, the new and the campaign
// items, and the exact look-up by keys, over the search list.

#include "catalog/stocksearch.h"

#include "base/textfold.h"
#include "catalog/pricing.h"
#include "catalog/textindex.h"
#include "storage/directquery.h"
#include "storage/stockcells.h"
#include "storage/stocklist.h"

#include <wire/cborout.h>

#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace backend {

namespace {

using wire::ColumnType;

const QList<wire::Column> &stockColumns()
{
  static const QList<wire::Column> columns{
      {"STOK_STOKNO", ColumnType::Int32},
      {"BARKOD", ColumnType::Text, 30},
      {"ADI", ColumnType::Text, 150},
      {"MARKA", ColumnType::Text, 50},
      {"MODEL", ColumnType::Text, 50},
      {"FINISHKOD", ColumnType::Text, 30},
      {"KDV", ColumnType::Double},
      {"FIYAT", ColumnType::Double},
      {"LISTEFIYAT1", ColumnType::Double},
      {"KAMPFIYAT", ColumnType::Double},
      {"NETFIYAT", ColumnType::Double},
      {"KDVDAHIL", ColumnType::Double},
      {"IND1", ColumnType::Double},
      {"IND2", ColumnType::Double},
      {"IND3", ColumnType::Double},
      {"IND4", ColumnType::Double},
      {"INDIRIMYAZI", ColumnType::Text, 30},
      {"K", ColumnType::Int32},
      {"Y", ColumnType::Int32},
      {"DURUM", ColumnType::Int32},
      {"DEPO2", ColumnType::Text, 3},
      {"RESIM", ColumnType::Int32},
      {"OEM1", ColumnType::Text, 30},
      {"OEM2", ColumnType::Text, 30},
      {"OEM3", ColumnType::Text, 30},
      {"OEM4", ColumnType::Text, 30},
      {"OEMNO", ColumnType::Text, 30},
      {"URETICIKODU", ColumnType::Text, 30},
      {"DIGERADI", ColumnType::Text, 150},
      {"BIRIM", ColumnType::Text, 10},
      {"ANAGRUP", ColumnType::Text, 30},
      {"OZELKOD", ColumnType::Text, 30},
      {"KALAN", ColumnType::Double},
      {"ALINANSIPARIS", ColumnType::Double},
      {"VERILENSIPARIS", ColumnType::Double},
      {"BARKOD_BARKODNO", ColumnType::Int32},
      {"DPKOD", ColumnType::Text, 30},
      {"PKOD", ColumnType::Text, 30},
      {"ESKIFIYAT", ColumnType::Double}, // the list price before a campaign
      {"INDIRIM", ColumnType::Double},   // the first discount rate
  };
  return columns;
}

// The catalogue columns the rows are built from, in this order; stock_items
// and stock_list name them alike. The quantity on open orders follows.
const QByteArray kStockCells = QByteArrayLiteral(
    "SELECT s.stokno, s.barcode, s.name, s.brand, s.model, s.finish_code, s.vat_rate, s.list_price, "
    "s.campaign_price, s.disc1, s.disc2, s.disc3, s.disc4, s.is_new, s.status1, s.status2, s.has_picture, "
    "s.oem1, s.oem2, s.oem3, s.oem4, s.oem_no, s.manufacturer_code, s.other_name, s.unit, s.main_group, "
    "s.special_code, s.on_hand, s.on_order, s.barcode_no, s.sub_group, s.code");
const QString kStockColumns =
    QString::fromLatin1(kStockCells) +
    QStringLiteral(", (SELECT COALESCE(SUM(l.quantity - l.delivered - l.cancelled), 0) FROM order_lines l "
                   "JOIN orders o ON o.sirano = l.order_id WHERE l.stokno = s.stokno AND o.status < 6) ");
const QString kStockSelect = kStockColumns + QStringLiteral("FROM stock_items s ");
// The list's rows carry their rank after the cells.
const QString kListSelect = kStockColumns + QStringLiteral(", s.rank FROM stock_list s ");
constexpr int kListRankColumn = 33;
// The answer's rows, read directly: the cells kept encoded (see
// stockcells.h), the columns of the prices, and the rank. The open orders
// are summed for all rows at once.
const QByteArray kListCells = QByteArrayLiteral(
    "SELECT s.stokno, s.cells, s.vat_rate, s.list_price, s.campaign_price, s.disc1, s.disc2, "
    "s.disc3, s.disc4, s.rank FROM stock_list s ");
constexpr int kCellsRankColumn = 9;

// The cells of the item the query stands on, as a table row.
wire::Row stockCells(QSqlQuery &q, bool campaignsAllowed)
{
  {
    CatalogPrice catalog;
    catalog.vatRate = q.value(6).toDouble();
    catalog.listPrice = q.value(7).toDouble();
    catalog.campaignPrice = q.value(8).toDouble();
    for (int i = 0; i < 4; ++i)
      catalog.discounts[size_t(i)] = q.value(9 + i).toDouble();
    const Quote price = quote(catalog, campaignsAllowed);
    return wire::Row{q.value(0).toInt(),
                     q.value(1).toString(),
                     q.value(2).toString(),
                     q.value(3).toString(),
                     q.value(4).toString(),
                     q.value(5).toString(),
                     catalog.vatRate,
                     price.price,
                     price.listPrice,
                     price.campaignPrice,
                     price.netPrice,
                     price.grossPrice,
                     price.discounts[0],
                     price.discounts[1],
                     price.discounts[2],
                     price.discounts[3],
                     price.discountText,
                     price.campaign ? 1 : 0,
                     q.value(13).toInt(),
                     q.value(14).toInt(),
                     q.value(15).toInt() == 1 ? QStringLiteral("VAR") : QStringLiteral("YOK"),
                     q.value(16).toInt(),
                     q.value(17).toString(),
                     q.value(18).toString(),
                     q.value(19).toString(),
                     q.value(20).toString(),
                     q.value(21).toString(),
                     q.value(22).toString(),
                     q.value(23).toString(),
                     q.value(24).toString(),
                     q.value(25).toString(),
                     q.value(26).toString(),
                     q.value(27).toDouble(),
                     q.value(32).toDouble(),
                     q.value(28).toDouble(),
                     q.value(29).toInt(),
                     q.value(30).toString(),
                     q.value(31).toString(),
                     price.listPrice,
                     price.discounts[0]};
  }
}

wire::TableMap stockRows(QSqlQuery &q, bool campaignsAllowed)
{
  wire::TableMap table;
  table.columns = stockColumns();
  while (q.next())
    table.rows.append(stockCells(q, campaignsAllowed));
  return table;
}

// The words of a search as the engines look for them.
struct WordQuery {
  QStringList indexed;      // looked up in the trigram index
  QStringList checkedWhole; // long numbers, checked whole (by their end in the index)
  QStringList filtered;     // words too short for the index
};

WordQuery wordQuery(const QStringList &words)
{
  // Digit runs repeat their trigrams all over the catalogue (every barcode
  // starts 869000...): a long word with digits is looked up in the index by
  // its last six characters, the most telling part of a number, and checked
  // whole outside the index.
  constexpr int kNumberWindow = 6;
  WordQuery query;
  for (const QString &word : words) {
    if (word.size() < 3) {
      query.filtered.append(word);
    } else if (word.size() > kNumberWindow &&
               std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); })) {
      query.indexed.append(word.right(kNumberWindow));
      query.checkedWhole.append(word);
    } else {
      query.indexed.append(word);
    }
  }
  return query;
}

QString likePattern(const QString &word)
{
  return QLatin1Char('%') + likeEscaped(word) + QLatin1Char('%');
}

} // namespace

// A sample of the search list held in memory (PostgreSQL): how many items
// hold the words of a search, and where in the name order, is told by the
// sample before the index is asked, so that a common word is looked for only
// among the first items of the order. The sample is read again when the
// catalogue version moved.
class StockSample {
public:
  struct Taken {
    qint64 version = -1;
    double fraction = 1;       // sample rows per list row
    std::vector<qint64> ranks; // ascending
    TextIndex texts;           // the search texts, row for row with the ranks
  };

  std::shared_ptr<const Taken> sample(QSqlDatabase &db, qint64 version)
  {
    std::lock_guard lock(mutex_);
    if (current_ && current_->version == version)
      return current_;
    constexpr double kRows = 20000;
    const double total =
        scalar(db, QStringLiteral("SELECT reltuples FROM pg_class WHERE oid = 'stock_list_text'::regclass"))
            .toDouble();
    // At most about kRows rows: the sample's trigram index takes some 550
    // bytes per row.
    const bool whole = total <= kRows;
    // Rows drawn one by one (BERNOULLI, one pass over the table: 35 ms for
    // 1,000,000 items): the list is in name order, so the items holding a
    // word stand together, and a sample of whole pages (SYSTEM) hits or
    // misses them in clusters; its estimate of where the matches end missed
    // by more than the margin (half as many again) often enough to cost a
    // second query.
    QSqlQuery q =
        exec(db, whole ? QStringLiteral("SELECT rank, search_text FROM stock_list_text ORDER BY rank")
                       : QStringLiteral("SELECT rank, search_text FROM stock_list_text TABLESAMPLE "
                                        "BERNOULLI (%1) ORDER BY rank")
                             .arg(100.0 * kRows / total));
    std::vector<qint64> ranks;
    std::vector<QByteArray> texts;
    while (q.next()) {
      ranks.push_back(q.value(0).toLongLong());
      texts.push_back(q.value(1).toString().toUtf8());
    }
    const double fraction = whole ? 1.0 : std::min(1.0, double(ranks.size()) / total);
    current_ = std::make_shared<const Taken>(
        Taken{version, fraction, std::move(ranks), TextIndex(std::move(texts))});
    return current_;
  }

private:
  std::mutex mutex_;
  std::shared_ptr<const Taken> current_;
};

std::shared_ptr<StockSample> newStockSample()
{
  return std::make_shared<StockSample>();
}

namespace {

using Values = std::vector<DirectQuery::Value>;

// The reads of one search see one state of the database. The statement
// that opens it reads the catalogue's version and whether the search list
// has changes to take in (one round trip on PostgreSQL).
class ReadSnapshot {
public:
  ReadSnapshot(QSqlDatabase db, bool postgres) : db_(std::move(db))
  {
    // On PostgreSQL the trigram index finds the candidates and the rank
    // bounds them (bitmaps); walking the rank index instead would read
    // every item before the first match. A search runs in its own process:
    // starting parallel workers costs more than they save, and takes cores
    // from the other calls. The statements kept prepared are planned for
    // their values every time: a plan for any values, once taken, would be
    // kept for good, and without index scans it may read a whole table.
    const QByteArray state =
        "SELECT version, CASE WHEN EXISTS (SELECT 1 FROM stock_list_changes) THEN 1 ELSE 0 "
        "END FROM catalogue_state WHERE id = 1";
    try {
      if (!postgres)
        directExec(db_, "BEGIN");
      DirectQuery q(
          db_, postgres ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL "
                          "enable_indexscan = off; SET LOCAL max_parallel_workers_per_gather = 0; SET LOCAL "
                          "plan_cache_mode = force_custom_plan; " +
                              state
                        : state);
      if (q.next()) {
        version_ = q.integer(0);
        listChanged_ = q.integer(1) != 0;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }
  ~ReadSnapshot() { rollback(); }
  ReadSnapshot(const ReadSnapshot &) = delete;
  ReadSnapshot &operator=(const ReadSnapshot &) = delete;

  qint64 catalogueVersion() const { return version_; }
  bool listChanged() const { return listChanged_; } // see refreshStockList

private:
  void rollback()
  {
    try {
      directExec(db_, "ROLLBACK");
    } catch (const StorageError &) {
      // Nothing was written; a lost connection ends the transaction anyway.
    }
  }

  QSqlDatabase db_;
  qint64 version_ = 0;
  bool listChanged_ = false;
};

std::vector<qint64> rankColumn(const QSqlDatabase &db, const QByteArray &sql, const Values &binds = {},
                               DirectQuery::Plan plan = DirectQuery::Plan::PerValues)
{
  DirectQuery q(db, sql, binds, plan);
  std::vector<qint64> values;
  while (q.next())
    values.push_back(q.integer(0));
  return values;
}

// The numbers as one array value: JSON for SQLite's json_each, an array
// literal for PostgreSQL.
QByteArray numberList(const std::vector<qint64> &numbers, bool postgres)
{
  QByteArray list(1, postgres ? '{' : '[');
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0)
      list += ',';
    list += QByteArray::number(numbers[i]);
  }
  list += postgres ? '}' : ']';
  return list;
}

// "l.rank IN (the numbers bound as one value)".
QByteArray inNumbers(const char *column, bool postgres)
{
  return QByteArray(column) + (postgres ? QByteArrayLiteral(" = ANY(CAST(? AS bigint[]))")
                                        : QByteArrayLiteral(" IN (SELECT value FROM json_each(?))"));
}

// PostgreSQL's trigram index over stock_list_text holds each text's block
// of the name order as well, (rank >> 42) with these bits (1,024 items of a
// list just built; the expression of the index, schema version 14).
constexpr int kRankBlockShift = 42;

// Where the items holding every word are looked for in the name order.
struct RankSpan {
  std::optional<qint64> after;   // ranks above this
  std::optional<qint64> through; // ranks up to this
};

// The ranks of the items of stock_list whose search text holds every word, in
// the name order, at most `limit` (0: all). SQLite finds words of three
// letters and more in its trigram index, one MATCH for all of them, each word
// a phrase (so a word is found as it is written, wildcards and all), whose
// rowids come in rank order, and checks shorter words in the texts kept
// apart (stock_list_text); PostgreSQL's trigram index serves LIKE.
std::vector<qint64> ranksWithWords(QSqlDatabase &db, bool postgres, const WordQuery &words, qint64 limit,
                                   const RankSpan &span = {})
{
  Values binds;
  QByteArray sql;
  QByteArray rank;
  QStringList filtered = words.filtered;
  if (postgres) {
    rank = "t.rank";
    sql = "SELECT t.rank FROM stock_list_text t WHERE 1 = 1";
    filtered += words.indexed;
    for (const QString &word : words.checkedWhole) {
      sql += " AND strpos(t.search_text, ?) > 0";
      binds.push_back(word.toUtf8());
    }
    for (const QString &word : filtered) {
      sql += " AND t.search_text LIKE ? ESCAPE '\\'";
      binds.push_back(likePattern(word).toUtf8());
    }
  } else {
    filtered += words.checkedWhole;
    if (!words.indexed.isEmpty()) {
      QStringList phrases;
      for (QString word : words.indexed)
        phrases << QLatin1Char('"') + word.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                       QLatin1Char('"');
      rank = "stock_list_search.rowid";
      sql = filtered.isEmpty() ? "SELECT rowid FROM stock_list_search WHERE 1 = 1"
                               : "SELECT stock_list_search.rowid FROM stock_list_search CROSS JOIN "
                                 "stock_list_text l ON l.rank = stock_list_search.rowid WHERE 1 = 1";
      sql += " AND stock_list_search MATCH ?";
      binds.push_back(phrases.join(QLatin1Char(' ')).toUtf8());
    } else {
      rank = "l.rank";
      sql = "SELECT l.rank FROM stock_list_text l WHERE 1 = 1";
    }
    for (const QString &word : filtered) {
      sql += " AND l.search_text LIKE ? ESCAPE '\\'";
      binds.push_back(likePattern(word).toUtf8());
    }
  }
  // On PostgreSQL the trigram index holds each text's block of the name
  // order (see kRankBlockShift): the span goes to the index as blocks, and
  // is checked to the rank on the rows the blocks hold. "+ 0" keeps the
  // planner from intersecting the rank's own index, for a third of the list,
  // with the candidates.
  const auto bound = [&](const char *blockOp, const char *rankOp, qint64 value) {
    if (postgres) {
      sql += " AND (t.rank >> " + QByteArray::number(kRankBlockShift) + ") " + blockOp + " ?";
      binds.push_back(value >> kRankBlockShift);
    }
    sql += " AND " + rank + (postgres ? " + 0 " : " ") + rankOp + " ?";
    binds.push_back(value);
  };
  if (span.after)
    bound(">=", ">", *span.after);
  if (span.through)
    bound("<=", "<=", *span.through);
  sql += " ORDER BY " + rank;
  if (limit > 0)
    sql += " LIMIT " + QByteArray::number(limit);
  return rankColumn(db, sql, binds);
}

// The ranks of the items of the list whose `column` is one of `numbers` and
// whose search text holds every word, in rank order, at most `limit` (0:
// all): items checked one by one.
std::vector<qint64> checkedRanks(QSqlDatabase &db, bool postgres, const char *column,
                                 const std::vector<qint64> &numbers, const QStringList &words,
                                 qint64 limit = 0)
{
  QByteArray sql = "SELECT l.rank FROM stock_list l WHERE " + inNumbers(column, postgres);
  Values binds{numberList(numbers, postgres)};
  for (const QString &word : words) {
    sql += " AND l.search_text LIKE ? ESCAPE '\\'";
    binds.push_back(likePattern(word).toUtf8());
  }
  sql += " ORDER BY l.rank";
  if (limit > 0)
    sql += " LIMIT " + QByteArray::number(limit);
  // The numbers lead (an index), the words filter what they find.
  return rankColumn(db, sql, binds, DirectQuery::Plan::Reused);
}

// The first `limit` ranks of items holding every word, when one of them is
// a number word (see isNumberWord) held by few items: those are found
// through stock_number_suffixes (the range of the ends of words that start
// with it) and checked for every word. Nothing when there is no such word,
// or when it is held by too many items to check them one by one.
std::optional<std::vector<qint64>> ranksByNumberWord(QSqlDatabase &db, bool postgres,
                                                     const QStringList &words, qint64 limit)
{
  constexpr qint64 kCandidates = 4096;
  const QString *number = nullptr;
  for (const QString &word : words)
    if (isNumberWord(word) && (!number || word.size() > number->size()))
      number = &word;
  if (!number)
    return std::nullopt;
  QByteArray next = number->toLatin1();
  const QByteArray key = next;
  ++next.back(); // ASCII: the first text after every text starting with the word
  std::vector<qint64> items =
      rankColumn(db,
                 "SELECT stokno FROM stock_number_suffixes WHERE suffix >= ? AND suffix < ? LIMIT " +
                     QByteArray::number(kCandidates + 1),
                 {key, next}, DirectQuery::Plan::Reused);
  if (qint64(items.size()) > kCandidates)
    return std::nullopt;
  if (items.empty())
    return std::vector<qint64>{};
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return checkedRanks(db, postgres, "l.stokno", items, words, limit);
}

// The first `limit` ranks of items holding every word (PostgreSQL), looked
// for first among the items before the rank where the sample says there are
// enough of them, then, when that was too few, after it.
std::vector<qint64> firstRanksWithWords(QSqlDatabase &db, const StockSample::Taken &sample,
                                        const QStringList &words, const WordQuery &query, qint64 limit)
{
  std::vector<QByteArray> needles;
  for (const QString &word : words)
    needles.push_back(word.toUtf8());
  // Enough sample matches for half as many again as wanted, and some more.
  const qint64 wantedInSample = qint64(std::ceil((double(limit) * 1.5 + 100) * sample.fraction));
  std::optional<qint64> cut;
  qint64 seen = 0;
  sample.texts.forEachHolding(needles, [&](size_t row) {
    if (++seen < wantedInSample)
      return true;
    cut = sample.ranks[row];
    return false;
  });
  std::vector<qint64> ranks = ranksWithWords(db, true, query, limit, {std::nullopt, cut});
  if (cut && qint64(ranks.size()) < limit) {
    const std::vector<qint64> more =
        ranksWithWords(db, true, query, limit - qint64(ranks.size()), {cut, std::nullopt});
    ranks.insert(ranks.end(), more.begin(), more.end());
  }
  return ranks;
}

// Where each rank of an answer goes, and the ranks in the order they are
// read in (rank order, so that neighbours on disk are read together).
struct RankPlaces {
  explicit RankPlaces(std::span<const qint64> ranks) : sorted(ranks.begin(), ranks.end())
  {
    place.reserve(ranks.size());
    for (size_t i = 0; i < ranks.size(); ++i)
      place.emplace(ranks[i], i);
    std::sort(sorted.begin(), sorted.end());
  }
  std::unordered_map<qint64, size_t> place;
  std::vector<qint64> sorted;
};

// The stock rows of the list at `ranks`, in that order, read through Qt (the
// reference the answer's direct reading is checked against).
std::vector<wire::Row> rowsInOrder(QSqlDatabase &db, bool postgres, const std::vector<qint64> &ranks,
                                   bool campaignsAllowed)
{
  std::vector<wire::Row> rows(ranks.size());
  const RankPlaces places(ranks);
  const QString sql =
      kListSelect + (postgres ? QStringLiteral("WHERE s.rank = ANY('%1'::bigint[])")
                              : QStringLiteral("WHERE s.rank IN (SELECT value FROM json_each('%1'))"));
  QSqlQuery q = exec(db, sql.arg(QString::fromLatin1(numberList(places.sorted, postgres))));
  while (q.next()) {
    const auto it = places.place.find(q.value(kListRankColumn).toLongLong());
    if (it != places.place.end())
      rows[it->second] = stockCells(q, campaignsAllowed);
  }
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const wire::Row &row) { return row.isEmpty(); }),
             rows.end());
  return rows;
}

} // namespace

bool dealerGetsCampaigns(CatalogContext &context, int carino)
{
  return scalar(context.storage.db(),
                QStringLiteral("SELECT COUNT(*) FROM accounts WHERE carino = ? AND user_type = 4"), {carino})
             .toInt() == 0;
}

// Escapes LIKE wildcards in user text (with "\" as the escape character).

namespace {

// The price cells of the answer's rows. The discount text is written once
// per set of rates met.
class PriceCells {
public:
  explicit PriceCells(bool campaignsAllowed) : campaignsAllowed_(campaignsAllowed) {}

  // FIYAT .. K (the cells after KDV) for the row's prices; returns the quote.
  Quote write(wire::CborOut &out, const CatalogPrice &catalog)
  {
    const Quote price = quote(catalog, campaignsAllowed_, false);
    out.real(price.price);
    out.real(price.listPrice);
    out.real(price.campaignPrice);
    out.real(price.netPrice);
    out.real(price.grossPrice);
    for (const double discount : price.discounts)
      out.real(discount);
    if (price.campaign) {
      const QByteArray text = campaignText(price).toUtf8();
      out.text({text.constData(), size_t(text.size())});
    } else {
      std::array<quint64, 4> key;
      std::memcpy(key.data(), price.discounts.data(), sizeof key);
      auto it = discountTexts_.find(key);
      if (it == discountTexts_.end())
        it = discountTexts_.emplace(key, discountText(price.discounts).toUtf8()).first;
      out.text({it->second.constData(), size_t(it->second.size())});
    }
    out.integer(price.campaign ? 1 : 0);
    return price;
  }

private:
  struct KeyHash {
    size_t operator()(const std::array<quint64, 4> &key) const { return qHashRange(key.begin(), key.end()); }
  };
  bool campaignsAllowed_;
  std::unordered_map<std::array<quint64, 4>, QByteArray, KeyHash> discountTexts_;
};

// Reads the answer's rows of the list at `ranks`, in that order, straight
// from the database into CBOR (one array per row) after `out`; returns how
// many there were. The quantity on open orders is summed for all rows in
// one statement and written into their cells afterwards. The rows are
// written as they come, and put in the answer's order afterwards unless
// they came in it (as they mostly do: in rank order, with no exact or
// prefix items ahead).
qsizetype writeRowsInOrder(QSqlDatabase &db, bool postgres, std::span<const qint64> ranks,
                           bool campaignsAllowed, QByteArray *out)
{
  const RankPlaces places(ranks);
  struct Written {
    qsizetype from = -1, to = 0; // offsets in `read`
  };
  std::vector<Written> rows(ranks.size());
  std::unordered_map<qint64, qsizetype> openOrdersCell; // stokno -> offset
  openOrdersCell.reserve(ranks.size());
  QByteArray &read = *out;
  const qsizetype base = read.size();
  read.reserve(base + qsizetype(ranks.size()) * 512);
  wire::CborOut cells(&read);
  PriceCells prices(campaignsAllowed);
  // PostgreSQL plans "= ANY" of a value it knows element by element (some
  // milliseconds for ten thousand); the plan for any value is the same
  // bitmap scan of the rank index, and is taken here alone.
  const bool generic = postgres && ranks.size() >= 100;
  if (generic)
    directExec(db, "SET LOCAL plan_cache_mode = force_generic_plan");
  {
    DirectQuery q(db, kListCells + "WHERE " + inNumbers("s.rank", postgres),
                  {numberList(places.sorted, postgres)}, DirectQuery::Plan::Reused);
    while (q.next()) {
      const auto it = places.place.find(q.integer(kCellsRankColumn));
      if (it == places.place.end())
        continue;
      Written &row = rows[it->second];
      const auto runs = splitStockCells(q.text(1));
      if (!runs)
        throw StorageError("the stock list's row of item " + std::to_string(q.integer(0)) +
                           " holds damaged cells");
      row.from = read.size();
      CatalogPrice catalog;
      catalog.vatRate = q.real(2);
      catalog.listPrice = q.real(3);
      catalog.campaignPrice = q.real(4);
      for (int i = 0; i < 4; ++i)
        catalog.discounts[size_t(i)] = q.real(5 + i);
      cells.arrayHead(40);
      cells.raw(runs->head);
      const Quote price = prices.write(cells, catalog);
      cells.raw(runs->middle);
      openOrdersCell.emplace(qint32(q.integer(0)), read.size());
      cells.real(0);
      cells.raw(runs->tail);
      cells.real(price.listPrice);
      cells.real(price.discounts[0]);
      row.to = read.size();
    }
  }
  if (generic)
    directExec(db, "SET LOCAL plan_cache_mode = force_custom_plan");
  if (!openOrdersCell.empty()) {
    std::vector<qint64> stoknos;
    stoknos.reserve(openOrdersCell.size());
    for (const auto &[stokno, offset] : openOrdersCell)
      stoknos.push_back(stokno);
    std::sort(stoknos.begin(), stoknos.end());
    // The numbers as a table joined with the lines: PostgreSQL plans "= ANY"
    // of ten thousand constants element by element.
    DirectQuery q(db,
                  QByteArray("SELECT l.stokno, SUM(l.quantity - l.delivered - l.cancelled) FROM ") +
                      (postgres ? "unnest(CAST(? AS int[])) AS c(stokno)"
                                : "(SELECT value AS stokno FROM json_each(?)) c") +
                      " JOIN order_lines l ON l.stokno = c.stokno JOIN orders o ON o.sirano = l.order_id "
                      "WHERE o.status < 6 GROUP BY l.stokno",
                  {numberList(stoknos, postgres)}, DirectQuery::Plan::Reused);
    while (q.next()) {
      const auto it = openOrdersCell.find(q.integer(0));
      if (it != openOrdersCell.end())
        cells.patchReal(it->second, q.real(1));
    }
  }
  // Rows gone since the ranks were read (not within one snapshot) were not
  // written.
  qsizetype count = 0;
  qsizetype next = base; // where the next row starts if they came in order
  for (const Written &row : rows) {
    if (row.from < 0)
      continue;
    if (next >= 0)
      next = row.from == next ? row.to : -1;
    ++count;
  }
  if (next < 0) {
    const QByteArray written = read.mid(base);
    read.truncate(base);
    for (const Written &row : rows)
      if (row.from >= 0)
        read.append(written.constData() + (row.from - base), row.to - row.from);
  }
  return count;
}

// A snapshot of the list that holds the catalogue's changes: the list takes
// them in first (a write), then the reads see a snapshot of their own.
std::unique_ptr<ReadSnapshot> listSnapshot(QSqlDatabase &db, bool postgres)
{
  auto snapshot = std::make_unique<ReadSnapshot>(db, postgres);
  if (snapshot->listChanged()) {
    snapshot.reset();
    refreshStockList(db);
    snapshot = std::make_unique<ReadSnapshot>(db, postgres);
  }
  return snapshot;
}

// Chooses the answer's items for `text` and hands their ranks, in the
// answer's order, to `read`, inside the snapshot they were chosen in.
template <class Read> void searchRanks(CatalogContext &context, const QString &text, int maxRows, Read &&read)
{
  const QStringList words = foldForSearch(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty() || maxRows <= 0)
    return;
  const QString compact = compactForSearch(text);
  const bool postgres = context.storage.isPostgres();
  QSqlDatabase db = context.storage.db();
  const WordQuery query = wordQuery(words);
  const qint64 bound = maxRows;
  const auto snapshot = listSnapshot(db, postgres);
  // Exact keys rank first, and are found even when the text is written
  // otherwise than the search text holds them ("bos 100777"); codes and
  // first OEM numbers that start with the text rank next when they hold the
  // words.
  std::vector<qint64> exact, prefix;
  if (!compact.isEmpty()) {
    // One statement for both: an exact key's range holds the key itself (a
    // rank may come twice, exact and prefix).
    QString next = compact;
    next[next.size() - 1] = QChar(next.back().unicode() + 1);
    const QByteArray key = compact.toUtf8();
    DirectQuery q(db,
                  "SELECT DISTINCT l.rank, CASE WHEN k.key = ? THEN 1 ELSE 0 END FROM stock_keys k JOIN "
                  "stock_list l ON l.stokno = k.stokno WHERE k.key >= ? AND k.key < ? AND (k.key = ? OR "
                  "k.kind IN (" +
                      QByteArray::number(int(StockKeyKind::Code)) + ", " +
                      QByteArray::number(int(StockKeyKind::Oem1)) + "))",
                  {key, key, next.toUtf8(), key}, DirectQuery::Plan::Reused);
    while (q.next())
      (q.integer(1) ? exact : prefix).push_back(q.integer(0));
    exact.erase(std::unique((std::sort(exact.begin(), exact.end()), exact.begin()), exact.end()),
                exact.end());
    std::sort(prefix.begin(), prefix.end());
    std::vector<qint64> prefixOnly;
    std::set_difference(prefix.begin(), prefix.end(), exact.begin(), exact.end(),
                        std::back_inserter(prefixOnly));
    prefix.swap(prefixOnly);
  }
  const auto isExact = [&](qint64 rank) { return std::binary_search(exact.begin(), exact.end(), rank); };
  const auto isPrefix = [&](qint64 rank) { return std::binary_search(prefix.begin(), prefix.end(), rank); };
  std::vector<qint64> second, third; // prefix items holding the words, then the rest
  constexpr size_t kPrefixChecked = 4096;
  if (prefix.size() <= kPrefixChecked) {
    // Few prefix items: checked one by one for the words; the first of the
    // other items holding them follow in the name order.
    if (!prefix.empty())
      second = checkedRanks(db, postgres, "l.rank", prefix, words);
    const qint64 wanted = bound - qint64(exact.size() + second.size());
    if (wanted > 0) {
      const qint64 limit = wanted + qint64(exact.size() + second.size());
      std::optional<std::vector<qint64>> ranks = ranksByNumberWord(db, postgres, words, limit);
      if (!ranks)
        ranks = postgres
                    ? firstRanksWithWords(db, *context.stockSample->sample(db, snapshot->catalogueVersion()),
                                          words, query, limit)
                    : ranksWithWords(db, false, query, limit);
      for (const qint64 rank : *ranks)
        if (qint64(third.size()) < wanted && !isExact(rank) && !isPrefix(rank))
          third.push_back(rank);
    }
  } else {
    // Many prefix items (the start of a code): every item holding the words,
    // in the name order, until the exact and prefix items alone fill the
    // bound.
    for (const qint64 rank : ranksWithWords(db, postgres, query, 0)) {
      if (isExact(rank))
        continue;
      if (isPrefix(rank))
        second.push_back(rank);
      else if (qint64(third.size()) < bound)
        third.push_back(rank);
      if (qint64(exact.size() + second.size()) >= bound)
        break;
    }
  }
  std::vector<qint64> chosen = exact;
  chosen.insert(chosen.end(), second.begin(), second.end());
  chosen.insert(chosen.end(), third.begin(), third.end());
  if (qint64(chosen.size()) > bound)
    chosen.resize(size_t(bound));
  if (!chosen.empty())
    read(db, postgres, chosen);
}

} // namespace

wire::TableMap searchStock(CatalogContext &context, const QString &text, bool campaignsAllowed, int maxRows)
{
  wire::TableMap table;
  table.columns = stockColumns();
  searchRanks(context, text, maxRows, [&](QSqlDatabase &db, bool postgres, const std::vector<qint64> &ranks) {
    for (wire::Row &row : rowsInOrder(db, postgres, ranks, campaignsAllowed))
      table.rows.append(std::move(row));
  });
  return table;
}

namespace {

// The method's table of stock rows for the ranks `choose` hands to the
// reader it is given (see searchRanks), written straight from the list's
// cells; the first `firstRows` rows go to `sendFirst` ahead when there are
// more.
template <class Choose>
QByteArray stockAnswer(bool campaignsAllowed, qint64 firstRows,
                       const std::function<void(const QByteArray &)> &sendFirst, Choose &&choose)
{
  // {"columns": [...], "rows": [...]}, as TableMap::toCbor writes it.
  static const QByteArray head = [] {
    wire::TableMap empty;
    empty.columns = stockColumns();
    QByteArray cbor;
    wire::CborOut out(&cbor);
    out.mapHead(2);
    out.text("columns");
    out.raw(empty.toCbor().toMap().value(QStringLiteral("columns")).toCbor());
    out.text("rows");
    return cbor;
  }();
  // The rows are written after room for the longest head of their array;
  // the map's head and the array's, once the count is known, end where the
  // rows start, and the room before them is dropped (no copy of the rows).
  constexpr qsizetype kRoom = 9;
  const auto table = [](QByteArray &cbor, qsizetype count) {
    QByteArray arrayHead;
    wire::CborOut(&arrayHead).arrayHead(quint64(count));
    const qsizetype start = kRoom - arrayHead.size();
    std::memcpy(cbor.data() + start, head.constData(), size_t(head.size()));
    std::memcpy(cbor.data() + start + head.size(), arrayHead.constData(), size_t(arrayHead.size()));
    cbor.remove(0, start);
  };
  QByteArray answer(head.size() + kRoom, Qt::Uninitialized);
  qsizetype count = 0;
  choose([&](QSqlDatabase &db, bool postgres, const std::vector<qint64> &ranks) {
    std::span<const qint64> rest(ranks);
    if (sendFirst && firstRows > 0 && qint64(ranks.size()) > firstRows) {
      // The first rows are read on their own and sent; the rest follow them
      // in the answer, which then holds each row once.
      count = writeRowsInOrder(db, postgres, rest.first(size_t(firstRows)), campaignsAllowed, &answer);
      QByteArray start = answer;
      table(start, count);
      sendFirst(start);
      rest = rest.subspan(size_t(firstRows));
    }
    count += writeRowsInOrder(db, postgres, rest, campaignsAllowed, &answer);
  });
  table(answer, count);
  return answer;
}

// The ranks `sql` reads from the list, in its order, handed to `read`
// inside their snapshot.
template <class Read> void listRanks(CatalogContext &context, const QByteArray &sql, Read &&read)
{
  const bool postgres = context.storage.isPostgres();
  QSqlDatabase db = context.storage.db();
  const auto snapshot = listSnapshot(db, postgres);
  // The items' indexes give them in the answer's order: walking them is
  // what the snapshot turns off for the words of a search.
  if (postgres)
    directExec(db, "SET LOCAL enable_indexscan = on");
  const std::vector<qint64> ranks = rankColumn(db, sql);
  if (postgres)
    directExec(db, "SET LOCAL enable_indexscan = off");
  if (!ranks.empty())
    read(db, postgres, ranks);
}

} // namespace

QByteArray searchStockAnswer(CatalogContext &context, const QString &text, bool campaignsAllowed, int maxRows,
                             qint64 firstRows, const std::function<void(const QByteArray &)> &sendFirst)
{
  return stockAnswer(campaignsAllowed, firstRows, sendFirst,
                     [&](auto &&read) { searchRanks(context, text, maxRows, read); });
}

wire::TableMap newItems(CatalogContext &context, bool campaignsAllowed)
{
  QSqlQuery q =
      exec(context.storage.db(), kStockSelect + QStringLiteral("WHERE s.is_new = 1 ORDER BY s.stokno DESC"));
  return stockRows(q, campaignsAllowed);
}

QByteArray newItemsAnswer(CatalogContext &context, bool campaignsAllowed, qint64 firstRows,
                          const std::function<void(const QByteArray &)> &sendFirst)
{
  return stockAnswer(campaignsAllowed, firstRows, sendFirst, [&](auto &&read) {
    listRanks(context, "SELECT rank FROM stock_list WHERE is_new = 1 ORDER BY stokno DESC", read);
  });
}

wire::TableMap campaignItems(CatalogContext &context, bool campaigns)
{
  // Dealers without campaigns get an empty list.
  QSqlQuery q =
      exec(context.storage.db(),
           kStockSelect + QStringLiteral("WHERE s.campaign_price > 0 AND %1 ORDER BY s.name, s.stokno")
                              .arg(campaigns ? QStringLiteral("1 = 1") : QStringLiteral("1 = 0")));
  return stockRows(q, campaigns);
}

QByteArray campaignItemsAnswer(CatalogContext &context, bool campaigns, qint64 firstRows,
                               const std::function<void(const QByteArray &)> &sendFirst)
{
  return stockAnswer(campaigns, firstRows, sendFirst, [&](auto &&read) {
    if (campaigns)
      listRanks(context, "SELECT rank FROM stock_list WHERE campaign_price > 0 ORDER BY rank", read);
  });
}

QHash<QString, QList<int>> stockNumbersByKeys(CatalogContext &context, const QStringList &compactKeys)
{
  // The keys travel as one JSON array, which both engines unfold into a set
  // the key index is probed with.
  QHash<QString, QStringList> asked; // folded key -> the keys given for it
  QJsonArray folded;
  for (const QString &key : compactKeys) {
    const QString f = compactForSearch(key);
    if (f.isEmpty())
      continue;
    QStringList &given = asked[f];
    if (given.isEmpty())
      folded.append(f);
    if (!given.contains(key))
      given.append(key);
  }
  QHash<QString, QList<int>> found;
  if (folded.isEmpty())
    return found;
  const QString keys = QString::fromUtf8(QJsonDocument(folded).toJson(QJsonDocument::Compact));
  const QString sql =
      context.storage.isPostgres()
          ? QStringLiteral("SELECT DISTINCT key, stokno FROM stock_keys WHERE key IN "
                           "(SELECT json_array_elements_text(CAST(? AS json))) ORDER BY key, stokno")
          : QStringLiteral("SELECT DISTINCT key, stokno FROM stock_keys WHERE key IN "
                           "(SELECT value FROM json_each(?)) ORDER BY key, stokno");
  QSqlQuery q = exec(context.storage.db(), sql, {keys});
  while (q.next()) {
    const int stokno = q.value(1).toInt();
    for (const QString &key : asked.value(q.value(0).toString()))
      found[key].append(stokno);
  }
  return found;
}

} // namespace backend
