// The basket on the server, the delivery and cargo choices, and the order
// save that turns the marked lines into an order.

#include "base/metrics.h"
#include "catalog/pricing.h"
#include "methods/common.h"

#include <QSqlQuery>

#include <optional>

namespace backend {

namespace {

using wire::ColumnType;

// Columns of a basket line, from the line columns it shares with order lines
// (its document key is a double and its note column a number, as clients
// have always read them).
const QList<wire::Column> &basketColumns()
{
  // The column list is built once, on the first call, and shared by every basket read after that.
  // lineColumnsNamed throws for any name it does not know, so a misspelt name fails on that first
  // call.
  static const QList<wire::Column> columns = [] {
    QList<wire::Column> c = lineColumnsNamed(
        {"SIRANO",        "SEC",           "STOKNO",        "STOK_STOKNO",   "BARKOD",        "STOKADI",
         "MARKA",         "MODEL",         "FINISHKOD",     "OEMNO",         "MIKTAR",        "BIRIMFIYAT",
         "KDV",           "INDIRIMORANI1", "INDIRIMORANI2", "INDIRIMORANI3", "INDIRIMORANI4", "INDIRIMYAZI",
         "NETBIRIMFIYAT", "TUTAR",         "INDIRIMTUTAR",  "VERGITUTARI",   "NETTUTAR",      "KDVLITUTAR",
         "VERILISTARIHI", "TARIH",         "SAAT",          "VEREN",         "VERENIDNO",     "VERENSIRANO",
         "DURUM",         "SIPARISNO",     "IDNO",          "KUR",           "KURTL",         "AKTAR",
         "ACIKLAMA",      "TESLIMID",      "KARGOID",       "CARINO",        "CARIKOD",       "CARIADI",
         "OEM1",          "OEM2",          "OEM3",          "OEM4",          "DIGERADI",      "DPKOD",
         "PKOD",          "ANAGRUP",       "OZELKOD",       "URETICIKODU",   "KALAN"});
    // Only two columns differ from the shared line dictionary. IDNO keeps its size but becomes a
    // Double. ACIKLAMA is replaced by a new Int32 column that keeps only the name, so its text
    // size of 150 is not carried over.
    for (wire::Column &column : c) {
      if (column.name == QLatin1String("IDNO"))
        column.type = ColumnType::Double;
      else if (column.name == QLatin1String("ACIKLAMA"))
        column = {column.name, ColumnType::Int32};
    }
    return c;
  }();
  return columns;
}

// Reads dealer carino's basket lines in sirano order. Several columns are constants in the query
// (SIPARISNO 0, IDNO 0.0, KUR 'TL', KURTL 1.0, empty DPKOD and PKOD). The stock and dealer joins
// are inner joins, so a line whose stock item or dealer row is missing is left out. The account
// join is a LEFT join, so a line with no giver still appears, with an empty VEREN and 0 giver
// numbers.
wire::TableMap basketOf(ServerContext &context, int carino)
{
  QSqlQuery q = exec(
      context.storage.db(),
      QStringLiteral(
          "SELECT b.sirano AS SIRANO, b.sec AS SEC, b.stokno AS STOKNO, b.stokno AS STOK_STOKNO, "
          "b.barcode AS BARKOD, b.stock_name AS STOKADI, s.brand AS MARKA, s.model AS MODEL, "
          "s.finish_code AS FINISHKOD, s.oem_no AS OEMNO, b.quantity AS MIKTAR, b.unit_price AS BIRIMFIYAT, "
          "b.vat_rate AS KDV, b.disc1 AS INDIRIMORANI1, b.disc2 AS INDIRIMORANI2, b.disc3 AS INDIRIMORANI3, "
          "b.disc4 AS INDIRIMORANI4, b.created_at AS VERILISTARIHI, b.created_at AS TARIH, "
          "COALESCE(a.username, '') AS VEREN, COALESCE(b.giver_id, 0) AS VERENIDNO, "
          "COALESCE(b.giver_id, 0) AS VERENSIRANO, s.status1 AS DURUM, 0 AS SIPARISNO, 0.0 AS IDNO, "
          "'TL' AS KUR, 1.0 AS KURTL, 0 AS AKTAR, 0 AS ACIKLAMA, 0 AS TESLIMID, 0 AS KARGOID, "
          "b.carino AS CARINO, d.code AS CARIKOD, d.name AS CARIADI, s.oem1 AS OEM1, s.oem2 AS OEM2, "
          "s.oem3 AS OEM3, s.oem4 AS OEM4, s.other_name AS DIGERADI, '' AS DPKOD, '' AS PKOD, "
          "s.main_group AS ANAGRUP, s.special_code AS OZELKOD, s.manufacturer_code AS URETICIKODU, "
          "s.on_hand AS KALAN, b.campaign "
          "FROM basket_lines b JOIN stock_items s ON s.stokno = b.stokno "
          "JOIN dealers d ON d.carino = b.carino LEFT JOIN accounts a ON a.sirano = b.giver_id "
          "WHERE b.carino = ? ORDER BY b.sirano"),
      {carino});
  // The callback fills the columns the query does not select: the amounts, INDIRIMYAZI and SAAT.
  // The amounts come from lineAmounts, using quantity, unit price, the four discount rates and
  // VAT. The extra campaign column is read here but is not one of the declared columns.
  return bindTable(q, basketColumns(), [](const RowReader &in, RowCells &out) {
    const std::array<double, 4> discounts{in.toDouble("INDIRIMORANI1"), in.toDouble("INDIRIMORANI2"),
                                          in.toDouble("INDIRIMORANI3"), in.toDouble("INDIRIMORANI4")};
    const LineAmounts amounts =
        lineAmounts(in.toDouble("MIKTAR"), in.toDouble("BIRIMFIYAT"), discounts, in.toDouble("KDV"));
    // The stored creation time is parsed with a fixed ISO-like format. Text in any other form
    // gives an invalid QDateTime, and then SAAT becomes an empty string, because an invalid QTime
    // prints as empty.
    const QDateTime placed =
        QDateTime::fromString(in.toString("VERILISTARIHI"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const QString discount = discountText(discounts);
    // A campaign line whose discount text is exactly "0" shows "Kampanya" instead. A campaign line
    // that carries discounts shows its discount text as usual.
    out.set("INDIRIMYAZI", in.toInt("campaign") == 1 && discount == QLatin1String("0")
                               ? QStringLiteral("Kampanya")
                               : discount);
    out.set("NETBIRIMFIYAT", amounts.netUnit);
    out.set("TUTAR", amounts.gross);
    out.set("INDIRIMTUTAR", amounts.discount);
    out.set("VERGITUTARI", amounts.vat);
    out.set("NETTUTAR", amounts.net);
    out.set("KDVLITUTAR", amounts.total);
    out.set("SAAT", placed.time().toString(QStringLiteral("HH:mm")));
  });
}

// Accepts 1 through 10000 inclusive. The test is written as !(quantity >= 1), so NaN fails as
// well. For example, 0.5 and 10000.5 are rejected and 10000 is accepted.
void checkQuantity(double quantity)
{
  if (!(quantity >= 1) || quantity > 10000)
    throw MethodError(QStringLiteral("params"), QStringLiteral("Miktar 1 ile 10000 arasında olmalı."));
}

// The dealer that owns basket line `sirano`, checked against the session.
int basketLineDealer(ServerContext &context, Session &session, int sirano)
{
  // Returns 0 when no line has this sirano. Otherwise the line's dealer goes through
  // authorizeDealer, which throws if the caller may not act for it. A nonzero result therefore
  // means the line exists and the caller is allowed to reach it.
  const QVariant carino = scalar(
      context.storage.db(), QStringLiteral("SELECT carino FROM basket_lines WHERE sirano = ?"), {sirano});
  if (carino.isNull())
    return 0;
  return authorizeDealer(context, session, carino.toInt());
}
} // namespace

// Prices an item and puts it in the dealer's basket, either as a new line or by adding to the
// existing line for the same item. SepetEkle2 calls it inside inTransaction, so the lookups and
// the write happen together.
void addBasketItem(ServerContext &context, const Account &account, int carino, int stokno, double quantity,
                   const std::optional<GivenPrice> &given)
{
  checkQuantity(quantity);
  QSqlDatabase db = context.storage.db();
  QSqlQuery item =
      exec(db,
           QStringLiteral("SELECT barcode, name, list_price, campaign_price, disc1, disc2, disc3, "
                          "disc4, vat_rate, discontinued, code FROM stock_items WHERE stokno = ?"),
           {stokno});
  // An unknown stokno and a discontinued item both throw. When that happens, nothing is written.
  if (!item.next())
    throw MethodError(QStringLiteral("server"), QStringLiteral("Stok bulunamadı: %1").arg(stokno));
  const RowReader in(item);
  if (in.toInt("discontinued") != 0)
    throw MethodError(
        QStringLiteral("server"),
        QStringLiteral("%1 %2 satıştan kalkmıştır.").arg(in.toString("code"), in.toString("name")));
  CatalogPrice catalog;
  catalog.listPrice = in.toDouble("list_price");
  catalog.campaignPrice = in.toDouble("campaign_price");
  catalog.discounts = {in.toDouble("disc1"), in.toDouble("disc2"), in.toDouble("disc3"),
                       in.toDouble("disc4")};
  catalog.vatRate = in.toDouble("vat_rate");
  const QString barcode = in.toString("barcode");
  const QString name = in.toString("name");
  // Finishes the stock query before the following statements run on the same connection. Every
  // value it needs has already been copied out above.
  item.finish();
  // quote chooses the catalogue price and discounts. dealerGetsCampaigns decides whether campaign
  // pricing may apply to this dealer. price.campaign is later stored as the line's campaign flag.
  const Quote price = quote(catalog, dealerGetsCampaigns(context, carino));
  double unitPrice = price.price;
  std::array<double, 4> discounts = price.discounts;
  // A given price of 0 or less keeps the catalogue unit price. The given discounts, however,
  // always replace the catalogue's, even when they are all zero. Example: price 0 with discounts
  // {10,0,0,0} gives the catalogue price with a single 10% discount.
  if (given) {
    if (given->price > 0)
      unitPrice = round2(given->price);
    discounts = given->discounts;
  }
  // Only the lowest-sirano line for this dealer and item is considered. A merge changes only the
  // quantity, so the price and discounts worked out above are dropped when the item is already in
  // the basket.
  const QVariant existing = scalar(db,
                                   QStringLiteral("SELECT sirano FROM basket_lines WHERE carino = ? AND "
                                                  "stokno = ? ORDER BY sirano LIMIT 1"),
                                   {carino, stokno});
  if (!existing.isNull()) {
    const double current =
        scalar(db, QStringLiteral("SELECT quantity FROM basket_lines WHERE sirano = ?"), {existing})
            .toDouble();
    // checkQuantity only limits this one addition; this check limits the combined total. Example:
    // 9995 in the basket plus 10 gives 10005, which is refused, and the line stays unchanged.
    if (current + quantity > 10000)
      throw MethodError(
          QStringLiteral("params"),
          QStringLiteral("%1 için sepetteki miktarla birlikte en çok 10000 adet olabilir.").arg(barcode));
    exec(db, QStringLiteral("UPDATE basket_lines SET quantity = ? WHERE sirano = ?"),
         {current + quantity, existing});
    return;
  }
  // A new line starts marked (sec 1), so the next SiparisKaydet includes it. It records the
  // calling account as giver and takes the VAT rate from the catalogue row.
  exec(db,
       QStringLiteral("INSERT INTO basket_lines (carino, stokno, barcode, stock_name, quantity, vat_rate, "
                      "unit_price, disc1, disc2, disc3, disc4, campaign, giver_id, sec, created_at) "
                      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,1,?)"),
       {carino, stokno, barcode, name, quantity, catalog.vatRate, unitPrice, discounts[0], discounts[1],
        discounts[2], discounts[3], price.campaign ? 1 : 0, account.sirano, nowText()});
}

void addBasketMethods(MethodRegistry &registry, ServerContext &context)
{
  // Returns the dealer's basket as a single table inside a one-element array. authorizeDealer
  // refuses a dealer the caller may not reach.
  registry.add(QStringLiteral("SepetVer2"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    return QCborArray{basketOf(context, carino).toCbor()};
  });

  // Adds an item. Dealers always get the catalogue's price and discounts;
  // sales staff may give their own price. The same item already in the
  // basket gets the quantity added to its line.
  registry.add(QStringLiteral("SepetEkle2"), [&context](Session &session, const CallParams &params) {
    // The login record only has to be present and readable; its contents are not used here.
    loginRecordParam(params[u"bilgim"]);
    const Account account = requireAccount(context, session);
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    std::optional<GivenPrice> given;
    // Only staff accounts get a given price. For dealers `given` stays empty, so catalogue pricing
    // applies. Each discount must be between 0 and 100 inclusive. The price is not checked here; a
    // price of 0 or less falls back to the catalogue price in addBasketItem.
    if (account.isStaff()) {
      given = GivenPrice{
          params.number(u"fiyat"),
          {params.number(u"ind1"), params.number(u"ind2"), params.number(u"ind3"), params.number(u"ind4")}};
      for (double d : given->discounts)
        if (d < 0 || d > 100)
          throw MethodError(QStringLiteral("params"),
                            QStringLiteral("İndirim oranı 0 ile 100 arasında olmalı."));
    }
    QSqlDatabase db = context.storage.db();
    inTransaction(db, [&] {
      addBasketItem(context, account, carino, params.int32(u"stokno"), params.number(u"miktar"), given);
    });
    // Success is always reported as 1; every refusal is thrown as a MethodError.
    return QCborArray{1};
  });

  // Changes the quantity of a line (and, for sales staff, its price).
  registry.add(QStringLiteral("SepetGuncelle2"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"bilgim"]);
    const Account account = requireAccount(context, session);
    const int sirano = params.int32(u"_sepetsirano");
    // The line must exist and must also belong to the carino the client names. Otherwise the call
    // answers 0 and changes nothing.
    const int carino = basketLineDealer(context, session, sirano);
    if (carino == 0 || carino != params.int32(u"carino"))
      return QCborArray{0};
    const double quantity = params.number(u"miktar");
    // Unlike an addition, this replaces the quantity outright, and the same 1 to 10000 range
    // applies.
    checkQuantity(quantity);
    QSqlDatabase db = context.storage.db();
    // Staff sending a positive price also replace the unit price, rounded to two decimals.
    // Discounts are never changed by this method.
    if (account.isStaff() && params.number(u"fiyat") > 0)
      exec(db, QStringLiteral("UPDATE basket_lines SET quantity = ?, unit_price = ? WHERE sirano = ?"),
           {quantity, round2(params.number(u"fiyat")), sirano});
    else
      exec(db, QStringLiteral("UPDATE basket_lines SET quantity = ? WHERE sirano = ?"), {quantity, sirano});
    return QCborArray{1};
  });

  // Marks or unmarks a line for the next order save; any secim other than 1 unmarks it. An unknown
  // line is silently ignored, and the answer is always an empty array.
  registry.add(QStringLiteral("SepetSecimGuncelle"), [&context](Session &session, const CallParams &params) {
    const int sirano = params.int32(u"sirano");
    if (basketLineDealer(context, session, sirano) != 0)
      exec(context.storage.db(), QStringLiteral("UPDATE basket_lines SET sec = ? WHERE sirano = ?"),
           {params.int64(u"secim") == 1 ? 1 : 0, sirano});
    return QCborArray{};
  });

  // Deletes a line of the dealer the record acts for; a line of another
  // dealer (a number held from an older list) is left alone.
  registry.add(QStringLiteral("SepetSatirSil"), [&context](Session &session, const CallParams &params) {
    // Here the dealer comes from the login record's CARINO, not from a separate parameter. The
    // deleted line must belong to that dealer.
    const auto record = loginRecordParam(params[u"bilgi"]);
    const int sirano = params.int32(u"satirno");
    const int carino = basketLineDealer(context, session, sirano);
    if (carino == 0 || carino != record->CARINO())
      return QCborArray{0};
    exec(context.storage.db(), QStringLiteral("DELETE FROM basket_lines WHERE sirano = ?"), {sirano});
    return QCborArray{1};
  });

  registry.add(QStringLiteral("SepetHepsiniSil"), [&context](Session &session, const CallParams &params) {
    const auto record = loginRecordParam(params[u"bilgi"]);
    // Empties the whole basket of the record's dealer, marked and unmarked lines alike, once
    // authorizeDealer accepts that dealer.
    const int carino = authorizeDealer(context, session, record->CARINO());
    exec(context.storage.db(), QStringLiteral("DELETE FROM basket_lines WHERE carino = ?"), {carino});
    return QCborArray{1};
  });

  // TeslimVer and KargoVer return the delivery kinds and cargo kinds, ordered by id, with names
  // limited to 50 characters. Neither reads anything from the session or the parameters.
  registry.add(QStringLiteral("TeslimVer"), [&context](Session &, const CallParams &) {
    QSqlQuery q = exec(context.storage.db(),
                       QStringLiteral("SELECT id AS ID, name AS ADI FROM delivery_kinds ORDER BY id"));
    return QCborArray{bindTable(q, {{"ID", ColumnType::Int32}, {"ADI", ColumnType::Text, 50}}).toCbor()};
  });
  registry.add(QStringLiteral("KargoVer"), [&context](Session &, const CallParams &) {
    QSqlQuery q = exec(context.storage.db(),
                       QStringLiteral("SELECT id AS ID, name AS ADI FROM cargo_kinds ORDER BY id"));
    return QCborArray{bindTable(q, {{"ID", ColumnType::Int32}, {"ADI", ColumnType::Text, 50}}).toCbor()};
  });
  // Lists the cargo firms of the kind given in gn. The SIRANO it returns is what SiparisKaydet
  // expects as _kargoyeni, together with that kind as _kargo.
  registry.add(QStringLiteral("KargolarVer"), [&context](Session &, const CallParams &params) {
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral(
                 "SELECT sirano AS SIRANO, name AS ADI, note AS UYARI FROM cargo_firms WHERE kind_id = ? "
                 "ORDER BY sirano"),
             {params.int64(u"gn")});
    return QCborArray{bindTable(q, {{"SIRANO", ColumnType::Int32},
                                    {"ADI", ColumnType::Text, 50},
                                    {"UYARI", ColumnType::Text, 250}})
                          .toCbor()};
  });

  // Moves the marked lines of the dealer's basket into a new order, in one
  // transaction. False when no line is marked; unmarked lines stay.
  registry.add(QStringLiteral("SiparisKaydet"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"BB"]);
    const Account account = requireAccount(context, session);
    const int carino = authorizeDealer(context, session, params.int32(u"_carino"));
    const int delivery = params.int32(u"_teslim");
    const int cargoKind = params.int32(u"_kargo");
    const QString message = params.text(u"_aciklama");
    const int cargoFirm = params.int32(u"_kargoyeni");
    QSqlDatabase db = context.storage.db();
    // The delivery and cargo choices are checked before the transaction starts. The firm must
    // belong to the kind that was sent: for example, firm 7 of kind 2 is refused when it arrives
    // with kind 3.
    if (scalar(db, QStringLiteral("SELECT COUNT(*) FROM delivery_kinds WHERE id = ?"), {delivery}).toInt() ==
        0)
      throw MethodError(QStringLiteral("params"), QStringLiteral("Geçersiz teslim durumu."));
    if (scalar(db, QStringLiteral("SELECT COUNT(*) FROM cargo_firms WHERE sirano = ? AND kind_id = ?"),
               {cargoFirm, cargoKind})
            .toInt() == 0)
      throw MethodError(QStringLiteral("params"), QStringLiteral("Geçersiz kargo seçimi."));
    // The marked count, the order insert, the line copy and the delete all run inside one
    // inTransaction call. When no line is marked the lambda returns false before anything is
    // written.
    const bool saved = inTransaction(db, [&] {
      if (scalar(db, QStringLiteral("SELECT COUNT(*) FROM basket_lines WHERE carino = ? AND sec = 1"),
                 {carino})
              .toInt() == 0)
        return false;
      const QString now = nowText();
      // The new order gets status 1 and the calling account as giver. RETURNING sirano supplies
      // the order number that the copied lines point to.
      const int order = scalar(db,
                               QStringLiteral("INSERT INTO orders (carino, created_at, status, delivery_id, "
                                              "cargo_kind_id, cargo_firm_id, message, giver_id) "
                                              "VALUES (?,?,1,?,?,?,?,?) RETURNING sirano"),
                               {carino, now, delivery, cargoKind, cargoFirm, message, account.sirano})
                            .toInt();
      // Both first_price and unit_price come from the basket's unit price. basket_line keeps the
      // source line's sirano, and the lines are copied in sirano order.
      exec(db,
           QStringLiteral(
               "INSERT INTO order_lines (order_id, stokno, barcode, stock_name, quantity, first_price, "
               "unit_price, disc1, disc2, disc3, disc4, vat_rate, campaign, giver_id, basket_line, "
               "created_at) SELECT ?, stokno, barcode, stock_name, quantity, unit_price, unit_price, "
               "disc1, disc2, disc3, disc4, vat_rate, campaign, giver_id, sirano, created_at "
               "FROM basket_lines WHERE carino = ? AND sec = 1 ORDER BY sirano"),
           {order, carino});
      // Uses the same condition as the copy, so the lines that were copied are the ones removed.
      // Unmarked lines stay in the basket.
      exec(db, QStringLiteral("DELETE FROM basket_lines WHERE carino = ? AND sec = 1"), {carino});
      return true;
    });
    // The metric counts only saved orders; a call with no marked line is not counted.
    if (saved)
      metrics::server().ordersSaved.add();
    return QCborArray{saved};
  });
}

} // namespace backend
