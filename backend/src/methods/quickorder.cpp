// Quick order entry, ordering again from the history, and the dealer's credit
// position before an order: typed codes matched to catalogue items in one
// call, many basket lines written in one transaction, an old order summarised
// at today's prices.

#include "base/textfold.h"
#include "catalog/pricing.h"
#include "catalog/stocksearch.h"
#include "methods/common.h"

#include <QSqlQuery>

#include <algorithm>
#include <map>

namespace backend {

namespace {

using wire::ColumnType;

// A quick order holds at most this many lines; a line's code at most
// kMaxQuickCodeChars characters.
constexpr qsizetype kMaxQuickLines = 2000;
constexpr qsizetype kMaxQuickCodeChars = 100;
// Candidates listed for a code that names several items.
constexpr int kMaxCandidates = 20;

[[noreturn]] void refuse(const QString &text)
{
  throw MethodError(QStringLiteral("params"), text);
}

QStringList quickLines(const QString &text)
{
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  if (lines.size() > kMaxQuickLines)
    refuse(QStringLiteral("En çok %1 satır gönderilebilir.").arg(kMaxQuickLines));
  return lines;
}

// The catalogue facts of the items a quick order or a reorder shows.
struct ItemFacts {
  QString code, barcode, name, brand, oem, finishCode;
  double vatRate = 0;
  Quote price;
  int status = 0;
  bool discontinued = false;
};

QHash<int, ItemFacts> itemFacts(ServerContext &context, const QList<int> &stoknos, bool campaigns)
{
  QHash<int, ItemFacts> facts;
  // Bound in slices: every database takes a few hundred parameters.
  constexpr qsizetype kSlice = 400;
  for (qsizetype from = 0; from < stoknos.size(); from += kSlice) {
    const QList<int> slice = stoknos.mid(from, kSlice);
    QString marks;
    QVariantList binds;
    for (int stokno : slice) {
      marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
      binds.append(stokno);
    }
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral("SELECT stokno, code, barcode, name, brand, oem_no, finish_code, vat_rate, "
                            "list_price, campaign_price, disc1, disc2, disc3, disc4, status1, "
                            "discontinued FROM stock_items WHERE stokno IN (%1)")
                 .arg(marks),
             binds);
    const RowReader in(q);
    while (q.next()) {
      ItemFacts f;
      f.code = in.toString("code");
      f.barcode = in.toString("barcode");
      f.name = in.toString("name");
      f.brand = in.toString("brand");
      f.oem = in.toString("oem_no");
      f.finishCode = in.toString("finish_code");
      f.vatRate = in.toDouble("vat_rate");
      CatalogPrice catalog;
      catalog.vatRate = f.vatRate;
      catalog.listPrice = in.toDouble("list_price");
      catalog.campaignPrice = in.toDouble("campaign_price");
      catalog.discounts = {in.toDouble("disc1"), in.toDouble("disc2"), in.toDouble("disc3"),
                           in.toDouble("disc4")};
      f.price = quote(catalog, campaigns);
      f.status = in.toInt("status1");
      f.discontinued = in.toInt("discontinued") != 0;
      facts.insert(in.toInt("stokno"), f);
    }
  }
  return facts;
}

const QList<wire::Column> &matchColumns()
{
  static const QList<wire::Column> columns{
      {"SATIR", ColumnType::Int32}, // the line's index in the request, from 0
      {"ADAY", ColumnType::Int32},  // how many items the line's code names
      {"STOKNO", ColumnType::Int32},       {"STOKKODU", ColumnType::Text, 50},
      {"BARKOD", ColumnType::Text, 50},    {"STOKADI", ColumnType::Text, 200},
      {"MARKA", ColumnType::Text, 50},     {"OEMNO", ColumnType::Text, 50},
      {"FINISHKOD", ColumnType::Text, 50}, {"KDV", ColumnType::Double},
      {"FIYAT", ColumnType::Double},       {"INDIRIMYAZI", ColumnType::Text, 30},
      {"NETFIYAT", ColumnType::Double},    {"KAMPANYA", ColumnType::Int32},
      {"DURUM", ColumnType::Int32},        {"SATISDISI", ColumnType::Int32},
      {"IND1", ColumnType::Double},        {"IND2", ColumnType::Double},
      {"IND3", ColumnType::Double},        {"IND4", ColumnType::Double},
  };
  return columns;
}

int actingDealer(ServerContext &context, Session &session, const TSonucBilgisi &record)
{
  const Account account = requireAccount(context, session);
  if (!account.isStaff())
    return account.carino;
  // Sales staff before choosing a dealer see the catalogue's own prices.
  return record.CARINO() == 0 ? 0 : authorizeDealer(context, session, record.CARINO());
}

// "stokno<TAB>quantity" lines, the same item's quantities added together, in
// the order the items first appear.
QList<std::pair<int, double>> basketRequest(const QString &text)
{
  QList<std::pair<int, double>> items;
  QHash<int, qsizetype> at;
  const QStringList lines = quickLines(text);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringList parts = lines[i].split(QLatin1Char('\t'));
    bool stockOk = false, quantityOk = false;
    const int stokno = parts.size() == 2 ? parts[0].toInt(&stockOk) : 0;
    const double quantity = parts.size() == 2 ? parts[1].toDouble(&quantityOk) : 0;
    if (!stockOk || !quantityOk || stokno <= 0)
      refuse(QStringLiteral("Satır %1 okunamadı.").arg(i + 1));
    if (!(quantity >= 1) || quantity > 10000 || quantity != std::floor(quantity))
      refuse(QStringLiteral("Satır %1: miktar 1 ile 10000 arasında bir tam sayı olmalı.").arg(i + 1));
    const auto found = at.constFind(stokno);
    if (found == at.constEnd()) {
      at.insert(stokno, items.size());
      items.append({stokno, quantity});
    } else {
      items[*found].second += quantity;
    }
  }
  if (items.isEmpty())
    refuse(QStringLiteral("Sepete eklenecek satır yok."));
  return items;
}

} // namespace

void addQuickOrderMethods(MethodRegistry &registry, ServerContext &context)
{
  // Matches one code a line (own code, barcode, OEM numbers, finish code,
  // folded as the stock search folds) and answers one row per candidate item
  // of each line: none for a code nothing matches, several for one that
  // names more than one item.
  registry.add(QStringLiteral("HizliSiparisEsle"), [&context](Session &session, const CallParams &params) {
    const auto record = loginRecordParam(params[u"bilgi"]);
    const int carino = actingDealer(context, session, *record);
    const bool campaigns = carino == 0 || dealerGetsCampaigns(context, carino);
    const QStringList lines = quickLines(params.text(u"kodlar"));
    QStringList keys(lines.size());
    QStringList distinct;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (lines[i].size() > kMaxQuickCodeChars)
        refuse(
            QStringLiteral("Satır %1: kod en çok %2 karakter olabilir.").arg(i + 1).arg(kMaxQuickCodeChars));
      keys[i] = compactForSearch(lines[i]);
      if (!keys[i].isEmpty())
        distinct.append(keys[i]);
    }
    distinct.removeDuplicates();
    const QHash<QString, QList<int>> found = stockNumbersByKeys(context, distinct);
    QList<int> stoknos;
    for (const QList<int> &numbers : found)
      for (int stokno : numbers.mid(0, kMaxCandidates))
        stoknos.append(stokno);
    std::sort(stoknos.begin(), stoknos.end());
    stoknos.erase(std::unique(stoknos.begin(), stoknos.end()), stoknos.end());
    const QHash<int, ItemFacts> facts = itemFacts(context, stoknos, campaigns);

    wire::TableMap table;
    table.columns = matchColumns();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QList<int> numbers = found.value(keys[i]);
      for (int stokno : numbers.mid(0, kMaxCandidates)) {
        const auto f = facts.constFind(stokno);
        if (f == facts.constEnd())
          continue;
        table.rows.append(wire::Row{int(i),
                                    int(numbers.size()),
                                    stokno,
                                    f->code,
                                    f->barcode,
                                    f->name,
                                    f->brand,
                                    f->oem,
                                    f->finishCode,
                                    f->vatRate,
                                    f->price.price,
                                    f->price.discountText,
                                    f->price.netPrice,
                                    f->price.campaign ? 1 : 0,
                                    f->status,
                                    f->discontinued ? 1 : 0,
                                    f->price.discounts[0],
                                    f->price.discounts[1],
                                    f->price.discounts[2],
                                    f->price.discounts[3]});
      }
    }
    return QCborArray{table.toCbor()};
  });

  // Adds every line ("stokno<TAB>quantity", one a line) to the dealer's
  // basket at the catalogue's prices, all or none.
  registry.add(QStringLiteral("SepeteTopluEkle"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"bilgi"]);
    const Account account = requireAccount(context, session);
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    const QList<std::pair<int, double>> items = basketRequest(params.text(u"satirlar"));
    QSqlDatabase db = context.storage.db();
    inTransaction(db, [&] {
      for (const auto &[stokno, quantity] : items)
        addBasketItem(context, account, carino, stokno, quantity);
    });
    return QCborArray{qint64(items.size())};
  });

  // The lines of an order beside today's prices, stock status and whether
  // the item is still on sale: what ordering it again would change.
  registry.add(QStringLiteral("SiparisTekrarOzeti"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    const int order = params.int32(u"idnosu");
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral("SELECT l.sirano, l.stokno, l.quantity, l.unit_price, l.disc1, l.disc2, "
                            "l.disc3, l.disc4, l.vat_rate FROM order_lines l JOIN orders o ON "
                            "o.sirano = l.order_id WHERE o.sirano = ? AND o.carino = ? ORDER BY l.sirano"),
             {order, carino});
    struct Line {
      int sirano, stokno;
      double quantity, oldNet;
    };
    QList<Line> lines;
    QList<int> stoknos;
    const RowReader in(q);
    while (q.next()) {
      const std::array<double, 4> discounts{in.toDouble("disc1"), in.toDouble("disc2"), in.toDouble("disc3"),
                                            in.toDouble("disc4")};
      lines.append({in.toInt("sirano"), in.toInt("stokno"), in.toDouble("quantity"),
                    lineAmounts(1, in.toDouble("unit_price"), discounts, in.toDouble("vat_rate")).netUnit});
      stoknos.append(in.toInt("stokno"));
    }
    q.finish();
    const QHash<int, ItemFacts> facts = itemFacts(context, stoknos, dealerGetsCampaigns(context, carino));
    wire::TableMap table;
    table.columns = {{"SIRANO", ColumnType::Int32},     {"STOKNO", ColumnType::Int32},
                     {"BARKOD", ColumnType::Text, 50},  {"STOKADI", ColumnType::Text, 200},
                     {"MARKA", ColumnType::Text, 50},   {"MIKTAR", ColumnType::Double},
                     {"ESKIFIYAT", ColumnType::Double}, {"YENIFIYAT", ColumnType::Double},
                     {"DURUM", ColumnType::Int32},      {"SATISDISI", ColumnType::Int32},
                     {"NETTUTAR", ColumnType::Double}};
    for (const Line &line : lines) {
      const ItemFacts f = facts.value(line.stokno);
      // Today's net line amount, as the basket will compute it; nothing for
      // a part no longer sold.
      const double net =
          f.discontinued ? 0.0 : lineAmounts(line.quantity, f.price.price, f.price.discounts, f.vatRate).net;
      table.rows.append(wire::Row{line.sirano, line.stokno, f.barcode, f.name, f.brand, line.quantity,
                                  round2(line.oldNet), f.price.netPrice, f.status, f.discontinued ? 1 : 0,
                                  net});
    }
    return QCborArray{table.toCbor()};
  });

  // The dealer's credit limit (0: none), account balance and the value of
  // the open order lines not yet delivered, VAT included.
  registry.add(QStringLiteral("CariLimitVer"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    QSqlDatabase db = context.storage.db();
    const double limit =
        scalar(db, QStringLiteral("SELECT credit_limit FROM dealers WHERE carino = ?"), {carino}).toDouble();
    QSqlQuery q =
        exec(db,
             QStringLiteral(
                 "SELECT l.quantity - l.delivered - l.cancelled AS open_quantity, l.unit_price, l.disc1, "
                 "l.disc2, l.disc3, l.disc4, l.vat_rate FROM order_lines l JOIN orders o "
                 "ON o.sirano = l.order_id WHERE o.carino = ? AND o.status < 6 AND "
                 "l.quantity - l.delivered - l.cancelled > 0"),
             {carino});
    double open = 0;
    const RowReader in(q);
    while (q.next()) {
      const LineAmounts amounts = lineAmounts(
          in.toDouble("open_quantity"), in.toDouble("unit_price"),
          {in.toDouble("disc1"), in.toDouble("disc2"), in.toDouble("disc3"), in.toDouble("disc4")},
          in.toDouble("vat_rate"));
      open = round2(open + amounts.net + amounts.vat);
    }
    wire::TableMap table;
    table.columns = {{"KREDILIMITI", ColumnType::Double},
                     {"BAKIYE", ColumnType::Double},
                     {"ACIKSIPARIS", ColumnType::Double}};
    table.rows.append(wire::Row{round2(limit), dealerBalance(context, carino), open});
    return QCborArray{table.toCbor()};
  });
}

} // namespace backend
