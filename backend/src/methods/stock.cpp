// The parts catalogue: search, new items, campaign items, pictures.

#include "stock.h"

#include "common.h"
#include "pictures.h"
#include "pricing.h"
#include "textfold.h"

#include <QCborMap>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <optional>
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
// and stock_list name them alike.
const char *const kStockColumns =
    "SELECT s.stokno, s.barcode, s.name, s.brand, s.model, s.finish_code, s.vat_rate, s.list_price, "
    "s.campaign_price, s.disc1, s.disc2, s.disc3, s.disc4, s.is_new, s.status1, s.status2, s.has_picture, "
    "s.oem1, s.oem2, s.oem3, s.oem4, s.oem_no, s.manufacturer_code, s.other_name, s.unit, s.main_group, "
    "s.special_code, s.on_hand, s.on_order, s.barcode_no, s.sub_group, s.code, "
    "(SELECT COALESCE(SUM(l.quantity - l.delivered - l.cancelled), 0) FROM order_lines l "
    "  JOIN orders o ON o.sirano = l.order_id WHERE l.stokno = s.stokno AND o.status < 6) ";
const QString kStockSelect = QString::fromLatin1(kStockColumns) + QStringLiteral("FROM stock_items s ");
// The list's rows carry their rank after the cells.
const QString kListSelect =
    QString::fromLatin1(kStockColumns) + QStringLiteral(", s.rank FROM stock_list s ");
constexpr int kListRankColumn = 33;

// The cells of the item the query stands on, as a table row (wire::Row) or
// straight as the CBOR the answer carries (QCborArray).
template <class Cells> Cells stockCells(QSqlQuery &q, bool campaignsAllowed)
{
  {
    CatalogPrice catalog;
    catalog.vatRate = q.value(6).toDouble();
    catalog.listPrice = q.value(7).toDouble();
    catalog.campaignPrice = q.value(8).toDouble();
    for (int i = 0; i < 4; ++i)
      catalog.discounts[size_t(i)] = q.value(9 + i).toDouble();
    const Quote price = quote(catalog, campaignsAllowed);
    return Cells{q.value(0).toInt(),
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
    table.rows.append(stockCells<wire::Row>(q, campaignsAllowed));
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
  struct Row {
    qint64 rank;
    QByteArray text; // search text, UTF-8
  };
  struct Taken {
    qint64 version = -1;
    double fraction = 1;   // sample rows per list row
    std::vector<Row> rows; // in rank order
  };

  std::shared_ptr<const Taken> sample(QSqlDatabase &db, qint64 version)
  {
    std::lock_guard lock(mutex_);
    if (current_ && current_->version == version)
      return current_;
    constexpr double kRows = 20000;
    auto taken = std::make_shared<Taken>();
    taken->version = version;
    const double total =
        scalar(db, QStringLiteral("SELECT reltuples FROM pg_class WHERE oid = 'stock_list_text'::regclass"))
            .toDouble();
    const bool whole = total < 4 * kRows;
    QSqlQuery q = exec(db, whole ? QStringLiteral("SELECT rank, search_text FROM stock_list_text")
                                 : QStringLiteral("SELECT rank, search_text FROM stock_list_text TABLESAMPLE "
                                                  "SYSTEM (%1)")
                                       .arg(100.0 * kRows / total));
    while (q.next())
      taken->rows.push_back({q.value(0).toLongLong(), q.value(1).toString().toUtf8()});
    std::sort(taken->rows.begin(), taken->rows.end(),
              [](const Row &a, const Row &b) { return a.rank < b.rank; });
    taken->fraction = whole ? 1.0 : std::min(1.0, double(taken->rows.size()) / total);
    current_ = std::move(taken);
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

// The reads of one search see one state of the database.
class ReadSnapshot {
public:
  ReadSnapshot(QSqlDatabase db, bool postgres) : db_(std::move(db))
  {
    // On PostgreSQL the trigram index finds the candidates and the rank
    // bounds them (bitmaps); walking the rank index instead would read every
    // item before the first match.
    exec(db_, postgres ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; "
                                        "SET LOCAL enable_indexscan = off")
                       : QStringLiteral("BEGIN"));
  }
  ~ReadSnapshot() { QSqlQuery(db_).exec(QStringLiteral("ROLLBACK")); }
  ReadSnapshot(const ReadSnapshot &) = delete;
  ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
  QSqlDatabase db_;
};

std::vector<qint64> rankColumn(QSqlQuery q)
{
  std::vector<qint64> values;
  while (q.next())
    values.push_back(q.value(0).toLongLong());
  return values;
}

QString numberList(const std::vector<qint64> &numbers, qsizetype from, qsizetype to, bool postgres)
{
  QString list = postgres ? QStringLiteral("{") : QStringLiteral("[");
  for (qsizetype i = from; i < to; ++i) {
    if (i > from)
      list += QLatin1Char(',');
    list += QString::number(numbers[size_t(i)]);
  }
  list += postgres ? QLatin1Char('}') : QLatin1Char(']');
  return list;
}

// Where the items holding every word are looked for in the name order.
struct RankSpan {
  std::optional<qint64> after;   // ranks above this
  std::optional<qint64> through; // ranks up to this
};

// The ranks of the items of stock_list whose search text holds every word, in
// the name order, at most `limit` (0: all). SQLite finds words of three
// letters and more in its trigram index, one MATCH for all of them, each word
// a phrase (so a word is found as it is written, wildcards and all), whose
// rowids come in rank order; PostgreSQL's trigram index serves LIKE.
std::vector<qint64> ranksWithWords(QSqlDatabase &db, bool postgres, const WordQuery &words, qint64 limit,
                                   const RankSpan &span = {})
{
  QVariantList binds;
  QString sql;
  QString rank;
  QStringList filtered = words.filtered;
  if (postgres) {
    rank = QStringLiteral("t.rank");
    sql = QStringLiteral("SELECT t.rank FROM stock_list_text t WHERE 1 = 1");
    filtered += words.indexed;
    for (const QString &word : words.checkedWhole) {
      sql += QStringLiteral(" AND strpos(t.search_text, ?) > 0");
      binds << word;
    }
    for (const QString &word : filtered) {
      sql += QStringLiteral(" AND t.search_text LIKE ? ESCAPE '\\'");
      binds << likePattern(word);
    }
  } else {
    filtered += words.checkedWhole;
    if (!words.indexed.isEmpty()) {
      QStringList phrases;
      for (QString word : words.indexed)
        phrases << QLatin1Char('"') + word.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                       QLatin1Char('"');
      rank = QStringLiteral("stock_list_search.rowid");
      sql = filtered.isEmpty()
                ? QStringLiteral("SELECT rowid FROM stock_list_search WHERE 1 = 1")
                : QStringLiteral("SELECT stock_list_search.rowid FROM stock_list_search CROSS JOIN "
                                 "stock_list l ON l.rank = stock_list_search.rowid WHERE 1 = 1");
      sql += QStringLiteral(" AND stock_list_search MATCH ?");
      binds << phrases.join(QLatin1Char(' '));
    } else {
      rank = QStringLiteral("l.rank");
      sql = QStringLiteral("SELECT l.rank FROM stock_list l WHERE 1 = 1");
    }
    for (const QString &word : filtered) {
      sql += QStringLiteral(" AND l.search_text LIKE ? ESCAPE '\\'");
      binds << likePattern(word);
    }
  }
  if (span.after) {
    sql += QStringLiteral(" AND %1 > ?").arg(rank);
    binds << *span.after;
  }
  if (span.through) {
    sql += QStringLiteral(" AND %1 <= ?").arg(rank);
    binds << *span.through;
  }
  sql += QStringLiteral(" ORDER BY %1").arg(rank);
  if (limit > 0)
    sql += QStringLiteral(" LIMIT %1").arg(limit);
  return rankColumn(exec(db, sql, binds));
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
  for (const StockSample::Row &row : sample.rows) {
    if (!std::all_of(needles.begin(), needles.end(),
                     [&](const QByteArray &needle) { return row.text.contains(needle); }))
      continue;
    if (++seen >= wantedInSample) {
      cut = row.rank;
      break;
    }
  }
  std::vector<qint64> ranks = ranksWithWords(db, true, query, limit, {std::nullopt, cut});
  if (cut && qint64(ranks.size()) < limit) {
    const std::vector<qint64> more =
        ranksWithWords(db, true, query, limit - qint64(ranks.size()), {cut, std::nullopt});
    ranks.insert(ranks.end(), more.begin(), more.end());
  }
  return ranks;
}

// The stock rows of the list at `ranks`, in that order.
template <class Cells>
std::vector<Cells> rowsInOrder(QSqlDatabase &db, bool postgres, const std::vector<qint64> &ranks,
                               bool campaignsAllowed)
{
  std::vector<Cells> rows(ranks.size());
  std::unordered_map<qint64, size_t> place;
  place.reserve(ranks.size());
  for (size_t i = 0; i < ranks.size(); ++i)
    place.emplace(ranks[i], i);
  // Read in rank order, so that neighbours on disk are read together.
  std::vector<qint64> sorted = ranks;
  std::sort(sorted.begin(), sorted.end());
  // The ranks are the database's own numbers and go into the statement as
  // text: one round trip, no statement prepared for one use.
  const QString sql =
      kListSelect + (postgres ? QStringLiteral("WHERE s.rank = ANY('%1'::bigint[])")
                              : QStringLiteral("WHERE s.rank IN (SELECT value FROM json_each('%1'))"));
  constexpr qsizetype kChunk = 2500;
  for (qsizetype from = 0; from < qsizetype(sorted.size()); from += kChunk) {
    const qsizetype to = qMin(qsizetype(sorted.size()), from + kChunk);
    QSqlQuery q = exec(db, sql.arg(numberList(sorted, from, to, postgres)));
    while (q.next()) {
      const auto it = place.find(q.value(kListRankColumn).toLongLong());
      if (it != place.end())
        rows[it->second] = stockCells<Cells>(q, campaignsAllowed);
    }
  }
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Cells &row) { return row.isEmpty(); }),
             rows.end());
  return rows;
}

} // namespace

bool dealerGetsCampaigns(ServerContext &context, int carino)
{
  return scalar(context.storage.db(),
                QStringLiteral("SELECT COUNT(*) FROM accounts WHERE carino = ? AND user_type = 4"), {carino})
             .toInt() == 0;
}

// Escapes LIKE wildcards in user text (with "\" as the escape character).
QString likeEscaped(const QString &text)
{
  QString out = text;
  out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  out.replace(QLatin1Char('%'), QLatin1String("\\%"));
  out.replace(QLatin1Char('_'), QLatin1String("\\_"));
  return out;
}

namespace {

template <class Cells>
std::vector<Cells> searchCells(ServerContext &context, const QString &text, bool campaignsAllowed,
                               int maxRows)
{
  const QStringList words = foldForSearch(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty() || maxRows <= 0)
    return {};
  const QString compact = compactForSearch(text);
  const bool postgres = context.storage.isPostgres();
  QSqlDatabase db = context.storage.db();
  refreshStockList(db);
  const WordQuery query = wordQuery(words);
  const qint64 bound = maxRows;
  std::vector<qint64> chosen;
  ReadSnapshot snapshot(db, postgres);
  {
    // Exact keys rank first, and are found even when the text is written
    // otherwise than the search text holds them ("bos 100777"); codes and
    // first OEM numbers that start with the text rank next when they hold
    // the words.
    std::vector<qint64> exact, prefix;
    if (!compact.isEmpty()) {
      // One statement for both: an exact key's range holds the key itself
      // (a rank may come twice, exact and prefix).
      QString next = compact;
      next[next.size() - 1] = QChar(next.back().unicode() + 1);
      QSqlQuery q =
          exec(db,
               QStringLiteral("SELECT DISTINCT l.rank, k.key = ? FROM stock_keys k JOIN stock_list l ON "
                              "l.stokno = k.stokno WHERE k.key >= ? AND k.key < ? AND (k.key = ? OR "
                              "k.kind IN (%1, %2))")
                   .arg(int(StockKeyKind::Code))
                   .arg(int(StockKeyKind::Oem1)),
               {compact, compact, next, compact});
      while (q.next())
        (q.value(1).toBool() ? exact : prefix).push_back(q.value(0).toLongLong());
      exact.erase(std::unique((std::sort(exact.begin(), exact.end()), exact.begin()), exact.end()),
                  exact.end());
      std::sort(exact.begin(), exact.end());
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
      if (!prefix.empty()) {
        const QString ranks = numberList(prefix, 0, qsizetype(prefix.size()), postgres);
        QString sql = QStringLiteral("SELECT l.rank FROM stock_list l WHERE l.rank IN (%1)")
                          .arg(postgres ? QStringLiteral("SELECT unnest('%1'::bigint[])").arg(ranks)
                                        : QStringLiteral("SELECT value FROM json_each('%1')").arg(ranks));
        QVariantList binds;
        for (const QString &word : words) {
          sql += QStringLiteral(" AND l.search_text LIKE ? ESCAPE '\\'");
          binds << likePattern(word);
        }
        second = rankColumn(exec(db, sql + QStringLiteral(" ORDER BY l.rank"), binds));
      }
      const qint64 wanted = bound - qint64(exact.size() + second.size());
      if (wanted > 0) {
        const qint64 limit = wanted + qint64(exact.size() + second.size());
        const std::vector<qint64> ranks =
            postgres ? firstRanksWithWords(db,
                                           *context.stockSample->sample(
                                               db, scalar(db, QStringLiteral("SELECT version FROM "
                                                                             "catalogue_state WHERE id = 1"))
                                                       .toLongLong()),
                                           words, query, limit)
                     : ranksWithWords(db, false, query, limit);
        for (const qint64 rank : ranks)
          if (qint64(third.size()) < wanted && !isExact(rank) && !isPrefix(rank))
            third.push_back(rank);
      }
    } else {
      // Many prefix items (the start of a code): every item holding the
      // words, in the name order, until the exact and prefix items alone
      // fill the bound.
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
    chosen = exact;
    chosen.insert(chosen.end(), second.begin(), second.end());
    chosen.insert(chosen.end(), third.begin(), third.end());
    if (qint64(chosen.size()) > bound)
      chosen.resize(size_t(bound));
    if (chosen.empty())
      return {};
    return rowsInOrder<Cells>(db, postgres, chosen, campaignsAllowed);
  }
}

} // namespace

wire::TableMap searchStock(ServerContext &context, const QString &text, bool campaignsAllowed, int maxRows)
{
  wire::TableMap table;
  table.columns = stockColumns();
  for (wire::Row &row : searchCells<wire::Row>(context, text, campaignsAllowed, maxRows))
    table.rows.append(std::move(row));
  return table;
}

QCborValue searchStockAnswer(ServerContext &context, const QString &text, bool campaignsAllowed, int maxRows)
{
  static const QCborMap head = [] {
    wire::TableMap empty;
    empty.columns = stockColumns();
    return empty.toCbor().toMap();
  }();
  QCborArray rows;
  for (QCborArray &row : searchCells<QCborArray>(context, text, campaignsAllowed, maxRows))
    rows.append(std::move(row));
  QCborMap answer = head;
  answer.insert(QStringLiteral("rows"), rows);
  return answer;
}

QHash<QString, QList<int>> stockNumbersByKeys(ServerContext &context, const QStringList &compactKeys)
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

// A JPEG of the item for the picture service: drawn from the item's data, so
// every item with a picture has one without storing it.
QByteArray stockPicture(ServerContext &context, int stokno)
{
  QSqlQuery q = exec(
      context.storage.db(),
      QStringLiteral("SELECT name, brand, code, has_picture FROM stock_items WHERE stokno = ?"), {stokno});
  if (!q.next() || q.value(3).toInt() != 1)
    return {};
  return renderStockPicture(stokno, q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
}

void addStockMethods(MethodRegistry &registry, ServerContext &context)
{
  registry.add(QStringLiteral("StokAraGetirTarvesa"), [&context](Session &session, const QCborArray &params) {
    const auto record = loginRecordParam(params.at(1));
    const Account account = requireAccount(context, session);
    const int carino = account.isStaff() ? record->CARINO() : account.carino;
    const bool campaigns = carino == 0 || dealerGetsCampaigns(context, carino);
    return QCborArray{searchStockAnswer(context, params.at(0).toString(), campaigns)};
  });

  registry.add(QStringLiteral("YenilerVer2"), [&context](Session &session, const QCborArray &params) {
    const int carino = authorizeDealer(context, session, int(params.at(0).toInteger()));
    QSqlQuery q = exec(context.storage.db(),
                       kStockSelect + QStringLiteral("WHERE s.is_new = 1 ORDER BY s.stokno DESC"));
    return QCborArray{stockRows(q, dealerGetsCampaigns(context, carino)).toCbor()};
  });

  registry.add(QStringLiteral("KampanyaliVer2"), [&context](Session &session, const QCborArray &params) {
    const int carino = authorizeDealer(context, session, int(params.at(0).toInteger()));
    const int userType = int(params.at(1).toInteger());
    // Dealers without campaigns get an empty list.
    const bool campaigns = userType != 4 && dealerGetsCampaigns(context, carino);
    QSqlQuery q =
        exec(context.storage.db(),
             kStockSelect + QStringLiteral("WHERE s.campaign_price > 0 AND %1 ORDER BY s.name")
                                .arg(campaigns ? QStringLiteral("1 = 1") : QStringLiteral("1 = 0")));
    return QCborArray{stockRows(q, campaigns).toCbor()};
  });

  registry.add(QStringLiteral("ResimVer5"), [&context](Session &, const QCborArray &params) {
    const QByteArray jpeg = stockPicture(context, int(params.at(0).toInteger()));
    return QCborArray{qint64(jpeg.size()), jpeg};
  });
}

} // namespace backend
