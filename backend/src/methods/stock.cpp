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
#include <climits>
#include <mutex>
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

// The catalogue columns the rows are built from, in this order.
const char *const kStockSelect =
    "SELECT s.stokno, s.barcode, s.name, s.brand, s.model, s.finish_code, s.vat_rate, s.list_price, "
    "s.campaign_price, s.disc1, s.disc2, s.disc3, s.disc4, s.is_new, s.status1, s.status2, s.has_picture, "
    "s.oem1, s.oem2, s.oem3, s.oem4, s.oem_no, s.manufacturer_code, s.other_name, s.unit, s.main_group, "
    "s.special_code, s.on_hand, s.on_order, s.barcode_no, s.sub_group, s.code, "
    "(SELECT COALESCE(SUM(l.quantity - l.delivered - l.cancelled), 0) FROM order_lines l "
    "  JOIN orders o ON o.sirano = l.order_id WHERE l.stokno = s.stokno AND o.status < 6) "
    "FROM stock_items s ";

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

// The place of every item in the catalogue's name order (ORDER BY name,
// stokno as the database sorts), read at one catalogue version.
struct NameRanks {
  qint64 version = -1;
  std::vector<int> dense; // by stock number, when the numbers are dense
  std::unordered_map<int, int> sparse;
  int rankOf(int stokno) const
  {
    if (!dense.empty())
      return stokno >= 0 && size_t(stokno) < dense.size() ? dense[size_t(stokno)] : -1;
    const auto it = sparse.find(stokno);
    return it == sparse.end() ? -1 : it->second;
  }
};

// The words of a search and what the whole text is as a key.
struct SearchText {
  QStringList words; // folded, split at blanks
  QString compact;   // the whole text as compactForSearch folds it
};

} // namespace

// Holds the name order of the last catalogue version a search saw: a search
// of a common word sorts its matches by their place instead of reading and
// comparing their names. A change that moves items in the order (a new,
// deleted or renamed item) counts up catalogue_state, and the next search
// reads the order again.
class StockOrder {
public:
  std::shared_ptr<const NameRanks> ranks(QSqlDatabase &db, qint64 version)
  {
    std::lock_guard lock(mutex_);
    if (current_ && current_->version == version)
      return current_;
    auto ranks = std::make_shared<NameRanks>();
    ranks->version = version;
    std::vector<int> order;
    int highest = 0;
    {
      QSqlQuery q = exec(db, QStringLiteral("SELECT stokno FROM stock_items ORDER BY name, stokno"));
      while (q.next()) {
        order.push_back(q.value(0).toInt());
        highest = qMax(highest, order.back());
      }
    }
    const bool dense =
        order.empty() || (qint64(highest) <= 4 * qint64(order.size()) + 1024 &&
                          std::all_of(order.begin(), order.end(), [](int n) { return n >= 0; }));
    if (dense)
      ranks->dense.assign(size_t(highest) + 1, -1);
    for (size_t i = 0; i < order.size(); ++i) {
      if (dense)
        ranks->dense[size_t(order[i])] = int(i);
      else
        ranks->sparse.emplace(order[i], int(i));
    }
    current_ = std::move(ranks);
    return current_;
  }

private:
  std::mutex mutex_;
  std::shared_ptr<const NameRanks> current_;
};

std::shared_ptr<StockOrder> newStockOrder()
{
  return std::make_shared<StockOrder>();
}

namespace {

// The reads of one search see one state of the database.
class ReadSnapshot {
public:
  ReadSnapshot(QSqlDatabase db, bool postgres) : db_(std::move(db))
  {
    exec(db_, postgres ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                       : QStringLiteral("BEGIN"));
  }
  ~ReadSnapshot() { QSqlQuery(db_).exec(QStringLiteral("ROLLBACK")); }
  ReadSnapshot(const ReadSnapshot &) = delete;
  ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
  QSqlDatabase db_;
};

std::vector<int> intColumn(QSqlQuery q)
{
  std::vector<int> values;
  while (q.next())
    values.push_back(q.value(0).toInt());
  return values;
}

// The items whose search text holds every word. SQLite finds words of three
// letters and more in its trigram index (one MATCH for all of them, each
// word a phrase, so a word is found as it is written, wildcards and all);
// PostgreSQL's planner takes its trigram index for LIKE.
std::vector<int> itemsWithWords(QSqlDatabase &db, bool postgres, const QStringList &words)
{
  // Digit runs repeat their trigrams all over the catalogue (every barcode
  // starts 869000...): a long word with digits is looked up in the index by
  // its last six characters, the most telling part of a number, and checked
  // whole outside the index (PostgreSQL: strpos, which the trigram index
  // does not take up).
  constexpr int kNumberWindow = 6;
  QStringList indexed, filtered, checkedWhole;
  for (const QString &word : words) {
    if (word.size() < 3) {
      filtered.append(word);
    } else if (word.size() > kNumberWindow &&
               std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); })) {
      indexed.append(word.right(kNumberWindow));
      checkedWhole.append(word);
    } else {
      indexed.append(word);
    }
  }
  QVariantList binds;
  QString sql;
  if (postgres) {
    sql = QStringLiteral("SELECT stokno FROM stock_items WHERE 1 = 1");
    filtered += indexed;
    for (const QString &word : checkedWhole) {
      sql += QStringLiteral(" AND strpos(search_text, ?) > 0");
      binds << word;
    }
  } else {
    filtered += checkedWhole;
    if (!indexed.isEmpty()) {
      QStringList phrases;
      for (QString word : indexed)
        phrases << QLatin1Char('"') + word.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                       QLatin1Char('"');
      sql = QStringLiteral("SELECT rowid FROM stock_search WHERE stock_search MATCH ?");
      binds << phrases.join(QLatin1Char(' '));
    } else {
      sql = QStringLiteral("SELECT stokno FROM stock_items WHERE 1 = 1");
    }
  }
  for (const QString &word : filtered) {
    sql += QStringLiteral(" AND search_text LIKE ? ESCAPE '\\'");
    binds << QLatin1Char('%') + likeEscaped(word) + QLatin1Char('%');
  }
  return intColumn(exec(db, sql, binds));
}

// The stock rows of `stoknos`, in that order.
template <class Cells>
std::vector<Cells> rowsInOrder(QSqlDatabase &db, bool postgres, const std::vector<int> &stoknos,
                               bool campaignsAllowed)
{
  std::vector<Cells> rows(stoknos.size());
  QHash<int, size_t> place;
  place.reserve(qsizetype(stoknos.size()));
  for (size_t i = 0; i < stoknos.size(); ++i)
    place.insert(stoknos[i], i);
  constexpr size_t kChunk = 2000;
  for (size_t from = 0; from < stoknos.size(); from += kChunk) {
    QStringList numbers;
    for (size_t i = from; i < qMin(stoknos.size(), from + kChunk); ++i)
      numbers << QString::number(stoknos[i]);
    const QString where = postgres ? QStringLiteral("WHERE s.stokno = ANY(CAST(? AS integer[]))")
                                   : QStringLiteral("WHERE s.stokno IN (SELECT value FROM json_each(?))");
    const QString list = postgres ? QLatin1Char('{') + numbers.join(QLatin1Char(',')) + QLatin1Char('}')
                                  : QLatin1Char('[') + numbers.join(QLatin1Char(',')) + QLatin1Char(']');
    QSqlQuery q = exec(db, QString::fromLatin1(kStockSelect) + where, {list});
    while (q.next())
      rows[place.value(q.value(0).toInt())] = stockCells<Cells>(q, campaignsAllowed);
  }
  // An item that went away between the reads leaves no empty row.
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
  std::vector<int> chosen;
  ReadSnapshot snapshot(db, postgres);
  {
    const qint64 version =
        scalar(db, QStringLiteral("SELECT version FROM catalogue_state WHERE id = 1")).toLongLong();
    std::vector<int> found = itemsWithWords(db, postgres, words);
    // Exact keys rank first, and are found even when the text is written
    // otherwise than the search text holds them ("bos 100777"); codes and
    // first OEM numbers that start with the text rank next.
    std::vector<int> exact, prefix;
    if (!compact.isEmpty()) {
      exact = intColumn(
          exec(db, QStringLiteral("SELECT DISTINCT stokno FROM stock_keys WHERE key = ?"), {compact}));
      QString next = compact;
      next[next.size() - 1] = QChar(next.back().unicode() + 1);
      prefix = intColumn(
          exec(db,
               QStringLiteral("SELECT stokno FROM stock_keys WHERE key >= ? AND key < ? AND kind IN "
                              "(%1, %2)")
                   .arg(int(StockKeyKind::Code))
                   .arg(int(StockKeyKind::Oem1)),
               {compact, next}));
      std::sort(exact.begin(), exact.end());
      std::sort(prefix.begin(), prefix.end());
      found.insert(found.end(), exact.begin(), exact.end());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.empty())
      return {};
    const auto ranks = context.stockOrder->ranks(db, version);
    // Sorted by (tier, place in the name order); the bound is a partial sort.
    std::vector<std::pair<quint64, int>> keyed;
    keyed.reserve(found.size());
    for (const int stokno : found) {
      const quint64 tier = std::binary_search(exact.begin(), exact.end(), stokno)     ? 0
                           : std::binary_search(prefix.begin(), prefix.end(), stokno) ? 1
                                                                                      : 2;
      const int rank = ranks->rankOf(stokno);
      keyed.emplace_back(tier << 32 | quint32(rank < 0 ? INT_MAX : rank), stokno);
    }
    const size_t bound = qMin(keyed.size(), size_t(maxRows));
    std::partial_sort(keyed.begin(), keyed.begin() + qsizetype(bound), keyed.end());
    chosen.reserve(bound);
    for (size_t i = 0; i < bound; ++i)
      chosen.push_back(keyed[i].second);
  }
  return rowsInOrder<Cells>(db, postgres, chosen, campaignsAllowed);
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
    QSqlQuery q = exec(context.storage.db(), QString::fromLatin1(kStockSelect) +
                                                 QStringLiteral("WHERE s.is_new = 1 ORDER BY s.stokno DESC"));
    return QCborArray{stockRows(q, dealerGetsCampaigns(context, carino)).toCbor()};
  });

  registry.add(QStringLiteral("KampanyaliVer2"), [&context](Session &session, const QCborArray &params) {
    const int carino = authorizeDealer(context, session, int(params.at(0).toInteger()));
    const int userType = int(params.at(1).toInteger());
    // Dealers without campaigns get an empty list.
    const bool campaigns = userType != 4 && dealerGetsCampaigns(context, carino);
    QSqlQuery q = exec(context.storage.db(),
                       QString::fromLatin1(kStockSelect) +
                           QStringLiteral("WHERE s.campaign_price > 0 AND %1 ORDER BY s.name")
                               .arg(campaigns ? QStringLiteral("1 = 1") : QStringLiteral("1 = 0")));
    return QCborArray{stockRows(q, campaigns).toCbor()};
  });

  registry.add(QStringLiteral("ResimVer5"), [&context](Session &, const QCborArray &params) {
    const QByteArray jpeg = stockPicture(context, int(params.at(0).toInteger()));
    return QCborArray{qint64(jpeg.size()), jpeg};
  });
}

} // namespace backend
