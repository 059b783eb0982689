// Previous orders, their lines and footer, order movements, and the open
// balances of order lines with their three changes.

#include "catalog/pricing.h"
#include "methods/common.h"

#include <QSqlQuery>

namespace backend {

namespace {

using wire::ColumnType;

// Every order line column, in the order of the answer.
const QList<wire::Column> &lineColumns()
{
  // Built once on first use and shared by every later call. KALAN, INDIRIMYAZI, NETBIRIMFIYAT,
  // TUTAR, INDIRIMTUTAR, VERGITUTARI, NETTUTAR and SAAT have no alias in kLineSelect and are
  // filled by lineRows(). The select's "cancelled" cell is not listed here; it is only read to
  // compute KALAN.
  static const QList<wire::Column> columns = lineColumnsNamed(
      {"STOKHAR_NO",    "SIRANO",        "SIPARISNO",      "IDNO",          "STOKNO",        "STOK_STOKNO",
       "BARKOD",        "STOKADI",       "ACIKLAMA",       "MARKA",         "MODEL",         "FINISHKOD",
       "OEMNO",         "MIKTAR",        "TESLIMEDILEN",   "KALAN",         "ILKFIYAT",      "BIRIMFIYAT",
       "KDV",           "INDIRIMORANI1", "INDIRIMORANI2",  "INDIRIMORANI3", "INDIRIMORANI4", "INDIRIMYAZI",
       "NETBIRIMFIYAT", "TUTAR",         "INDIRIMTUTAR",   "VERGITUTARI",   "NETTUTAR",      "VERILISTARIHI",
       "TARIH",         "SAAT",          "VEREN",          "VERENIDNO",     "VERENSIRANO",   "DURUM",
       "ELDEKI",        "ALINANSIPARIS", "VERILENSIPARIS", "TESLIM",        "KARGO",         "TESLIMID",
       "KARGOID",       "KUR",           "KURTL",          "AKTAR",         "CARINO",        "CARIKOD",
       "CARIADI",       "OEM1",          "OEM2",           "OEM3",          "OEM4",          "DIGERADI",
       "DPKOD",         "PKOD",          "ANAGRUP",        "OZELKOD",       "URETICIKODU"});
  return columns;
}

// The order lines' cells under their answer's names; lineRows() computes
// the amounts, the remainder and the time of day.
const char *const kLineSelect =
    "SELECT l.sirano AS STOKHAR_NO, l.basket_line AS SIRANO, o.sirano AS SIPARISNO, o.sirano AS IDNO, "
    "l.stokno AS STOKNO, l.stokno AS STOK_STOKNO, l.barcode AS BARKOD, l.stock_name AS STOKADI, "
    "l.stock_name AS ACIKLAMA, s.brand AS MARKA, s.model AS MODEL, s.finish_code AS FINISHKOD, "
    "s.oem_no AS OEMNO, l.quantity AS MIKTAR, l.delivered AS TESLIMEDILEN, l.cancelled AS cancelled, "
    "l.first_price AS ILKFIYAT, l.unit_price AS BIRIMFIYAT, l.vat_rate AS KDV, l.disc1 AS INDIRIMORANI1, "
    "l.disc2 AS INDIRIMORANI2, l.disc3 AS INDIRIMORANI3, l.disc4 AS INDIRIMORANI4, "
    "l.created_at AS VERILISTARIHI, l.created_at AS TARIH, COALESCE(a.username, '') AS VEREN, "
    "COALESCE(l.giver_id, 0) AS VERENIDNO, COALESCE(l.giver_id, 0) AS VERENSIRANO, s.status1 AS DURUM, "
    "s.on_hand AS ELDEKI, s.on_order AS VERILENSIPARIS, COALESCE(dk.name, '') AS TESLIM, "
    "COALESCE(cf.name, '') AS KARGO, COALESCE(o.delivery_id, 0) AS TESLIMID, "
    "COALESCE(o.cargo_firm_id, 0) AS KARGOID, 'TL' AS KUR, 1.0 AS KURTL, 0 AS AKTAR, d.carino AS CARINO, "
    "d.code AS CARIKOD, d.name AS CARIADI, s.oem1 AS OEM1, s.oem2 AS OEM2, s.oem3 AS OEM3, s.oem4 AS OEM4, "
    "s.other_name AS DIGERADI, '' AS DPKOD, '' AS PKOD, s.main_group AS ANAGRUP, "
    "s.special_code AS OZELKOD, s.manufacturer_code AS URETICIKODU, "
    "(SELECT COALESCE(SUM(x.quantity - x.delivered - x.cancelled), 0) FROM order_lines x JOIN orders y "
    "  ON y.sirano = x.order_id WHERE x.stokno = l.stokno AND y.status < 6) AS ALINANSIPARIS "
    "FROM order_lines l JOIN orders o ON o.sirano = l.order_id JOIN stock_items s ON s.stokno = l.stokno "
    "JOIN dealers d ON d.carino = o.carino LEFT JOIN accounts a ON a.sirano = l.giver_id "
    "LEFT JOIN delivery_kinds dk ON dk.id = o.delivery_id LEFT JOIN cargo_firms cf ON cf.sirano = "
    "o.cargo_firm_id ";

// Fills each row from kLineSelect's aliases through bindTable, then computes the derived cells
// from the row's own values. So any query passed here must select through kLineSelect, with only a
// WHERE/ORDER BY suffix added.
wire::TableMap lineRows(QSqlQuery &q)
{
  return bindTable(q, lineColumns(), [](const RowReader &in, RowCells &out) {
    // The four rates keep their order 1 to 4; lineAmounts and discountText both take them in that
    // order.
    const std::array<double, 4> discounts{in.toDouble("INDIRIMORANI1"), in.toDouble("INDIRIMORANI2"),
                                          in.toDouble("INDIRIMORANI3"), in.toDouble("INDIRIMORANI4")};
    const double quantity = in.toDouble("MIKTAR");
    const LineAmounts amounts =
        lineAmounts(quantity, in.toDouble("BIRIMFIYAT"), discounts, in.toDouble("KDV"));
    // The pattern must match the stored text exactly. A value in another format gives an invalid
    // QDateTime, and SAAT is then taken from that invalid value.
    const QDateTime placed =
        QDateTime::fromString(in.toString("VERILISTARIHI"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The remainder is floored at zero. With quantity 10, delivered 4 and cancelled 3, KALAN is 3;
    // with cancelled 8 it would be -2, so KALAN is 0.
    out.set("KALAN", qMax(0.0, quantity - in.toDouble("TESLIMEDILEN") - in.toDouble("cancelled")));
    out.set("INDIRIMYAZI", discountText(discounts));
    out.set("NETBIRIMFIYAT", amounts.netUnit);
    out.set("TUTAR", amounts.gross);
    out.set("INDIRIMTUTAR", amounts.discount);
    out.set("VERGITUTARI", amounts.vat);
    out.set("NETTUTAR", amounts.net);
    // Only hours and minutes are kept, so a stored time of 14:05:33 answers "14:05".
    out.set("SAAT", placed.time().toString(QStringLiteral("HH:mm")));
  });
}

// The dealer of an order line, checked against the session; 0 when none.
// The dealer of an order line when the caller may act on it and it belongs
// to the dealer the record `k` acts for; 0 otherwise.
int lineDealer(ServerContext &context, Session &session, int line, const QCborValue &k)
{
  const auto record = loginRecordParam(k);
  const QVariant carino = scalar(context.storage.db(),
                                 QStringLiteral("SELECT o.carino FROM order_lines l JOIN orders o ON "
                                                "o.sirano = l.order_id WHERE l.sirano = ?"),
                                 {line});
  // A missing line gives a null value. Both a missing line and a line on another dealer's order
  // return 0 before authorizeDealer is reached, so the record's dealer must match the line's order
  // first.
  if (carino.isNull() || carino.toInt() != record->CARINO())
    return 0;
  return authorizeDealer(context, session, carino.toInt());
}

// A dealer changes only the open balances of its own orders; sales staff any
// line of the dealer they act for.
void requireOpenLineForDealer(ServerContext &context, Session &session, int line)
{
  // Staff skip the open-balance test entirely; only dealer accounts are limited to open lines.
  if (requireAccount(context, session).isStaff())
    return;
  // Status 6 and above (shipped or cancelled in orderStatusText) has no open balance. Such an
  // order, or a missing line, yields null.
  const QVariant open = scalar(
      context.storage.db(),
      QStringLiteral("SELECT l.quantity - l.delivered - l.cancelled FROM order_lines l JOIN orders o ON "
                     "o.sirano = l.order_id WHERE l.sirano = ? AND o.status < 6"),
      {line});
  // A remainder of zero or less means the line is fully delivered or cancelled. For example,
  // quantity 5 with delivered 3 and cancelled 2 is refused.
  if (open.isNull() || open.toDouble() <= 0)
    throw MethodError(QStringLiteral("params"), QStringLiteral("Bu satırın açık bakiyesi yok."));
}

// With priceRights false, this only demands a staff account; with it true, the account's userType
// must also be 2.
void requireStaff(ServerContext &context, Session &session, bool priceRights)
{
  const Account account = requireAccount(context, session);
  if (!account.isStaff())
    failAuth(QStringLiteral("Bakiye değişikliği yalnızca satış temsilcilerine açıktır."));
  // A type-1 account is a sales representative too: what it lacks is the
  // right to change prices.
  if (priceRights && account.userType != 2)
    failAuth(QStringLiteral("Fiyat ve indirim değişikliği için fiyat yetkiniz yok."));
}

} // namespace

// `where` is appended raw after WHERE and may use the aliases l and o; `binds` fill its
// placeholders. Orders with no lines get no entry, so callers reading with value() get a
// default-constructed OrderSums.
QHash<int, OrderSums> orderSums(ServerContext &context, const QString &where, const QVariantList &binds)
{
  QSqlQuery q =
      exec(context.storage.db(),
           QStringLiteral("SELECT l.order_id, l.quantity, l.unit_price, l.disc1, l.disc2, l.disc3, l.disc4, "
                          "l.vat_rate FROM order_lines l JOIN orders o ON o.sirano = l.order_id WHERE ") +
               where,
           binds);
  QHash<int, OrderSums> sums;
  const RowReader in(q);
  while (q.next()) {
    const LineAmounts a =
        lineAmounts(in.toDouble("quantity"), in.toDouble("unit_price"),
                    {in.toDouble("disc1"), in.toDouble("disc2"), in.toDouble("disc3"), in.toDouble("disc4")},
                    in.toDouble("vat_rate"));
    // operator[] creates the order's entry on its first line, so no separate insert is needed.
    OrderSums &sum = sums[in.toInt("order_id")];
    // Each running total is rounded after every line. The total is therefore the sum of values
    // rounded step by step, not one rounding of the exact sum.
    sum.gross = round2(sum.gross + a.gross);
    sum.net = round2(sum.net + a.net);
    sum.vat = round2(sum.vat + a.vat);
  }
  return sums;
}

// Codes 1 to 7 map to fixed Turkish labels, and any other code answers "Bilinmiyor". Elsewhere in
// this file, a status below 6 marks an order as still open.
QString orderStatusText(int status)
{
  switch (status) {
  case 1:
    return QStringLiteral("Alındı");
  case 2:
    return QStringLiteral("Onaylandı");
  case 3:
    return QStringLiteral("Görüldü");
  case 4:
    return QStringLiteral("Parçalı Hazırlandı");
  case 5:
    return QStringLiteral("Hazırlandı");
  case 6:
    return QStringLiteral("Sevk Edildi");
  case 7:
    return QStringLiteral("İptal Edildi");
  }
  return QStringLiteral("Bilinmiyor");
}

// Registers eight methods. Each lambda captures `context` by reference, so the context must
// outlive the registry and every call made through it.
void addOrderMethods(MethodRegistry &registry, ServerContext &context)
{
  registry.add(QStringLiteral("OncekiSiparisler"), [&context](Session &session, const CallParams &params) {
    // The number authorizeDealer returns, not the raw parameter, scopes both the sums and the
    // order list.
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    // Totals come from a separate pass over the lines and are joined to the list by order number
    // in the row callback.
    const QHash<int, OrderSums> sums = orderSums(context, QStringLiteral("o.carino = ?"), {carino});
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral("SELECT o.carino AS CARINO, o.sirano AS IDNO, o.created_at AS TARIH, "
                            "'TL' AS KUR, 1.0 AS KURTL, COALESCE(o.giver_id, 0) AS VERENIDNO, "
                            "COALESCE(ck.name, '') AS KARGO, COALESCE(dk.name, '') AS TESLIM, "
                            "COALESCE(a.username, '') AS VEREN, d.code AS CARIKOD, d.name AS CARIADI, "
                            "o.status, COALESCE(cf.name, '') AS KARGOADI, o.message AS VERENINNOTU, "
                            "o.our_message AS ALANNOTU "
                            "FROM orders o JOIN dealers d ON d.carino = o.carino "
                            "LEFT JOIN cargo_kinds ck ON ck.id = o.cargo_kind_id "
                            "LEFT JOIN delivery_kinds dk ON dk.id = o.delivery_id "
                            "LEFT JOIN cargo_firms cf ON cf.sirano = o.cargo_firm_id "
                            "LEFT JOIN accounts a ON a.sirano = o.giver_id "
                            "WHERE o.carino = ? ORDER BY o.created_at DESC, o.sirano DESC"),
             {carino});
    // VERGI, NETTUTAR, TUTAR and DURUM have no alias in the query and are filled by the callback.
    // The query's raw "status" cell is only read to produce DURUM.
    static const QList<wire::Column> columns{
        {"CARINO", ColumnType::Int32},          {"IDNO", ColumnType::Int32},
        {"TARIH", ColumnType::DateTime},        {"KUR", ColumnType::Text, 5},
        {"KURTL", ColumnType::Double},          {"VERENIDNO", ColumnType::Int32},
        {"KARGO", ColumnType::Text, 50},        {"TESLIM", ColumnType::Text, 50},
        {"VEREN", ColumnType::Text, 50},        {"CARIKOD", ColumnType::Text, 30},
        {"CARIADI", ColumnType::Text, 100},     {"VERGI", ColumnType::Double},
        {"NETTUTAR", ColumnType::Double},       {"TUTAR", ColumnType::Double},
        {"DURUM", ColumnType::Text, 30},        {"KARGOADI", ColumnType::Text, 50},
        {"VERENINNOTU", ColumnType::Text, 500}, {"ALANNOTU", ColumnType::Text, 500}};
    const wire::TableMap table = bindTable(q, columns, [&sums](const RowReader &in, RowCells &out) {
      // An order with no lines is absent from sums, so its three amounts come from a default
      // OrderSums.
      const OrderSums sum = sums.value(in.toInt("IDNO"));
      out.set("VERGI", sum.vat);
      out.set("NETTUTAR", sum.net);
      out.set("TUTAR", sum.gross);
      out.set("DURUM", orderStatusText(in.toInt("status")));
    });
    return QCborArray{table.toCbor()};
  });

  registry.add(QStringLiteral("SiparisAyrintisi2"), [&context](Session &session, const CallParams &params) {
    // The dealer is checked only when the order exists. An unknown order number binds -1 instead,
    // so the answer is an empty table rather than an error.
    const int order = params.int32(u"idnosu");
    const QVariant owner =
        scalar(context.storage.db(), QStringLiteral("SELECT carino FROM orders WHERE sirano = ?"), {order});
    if (!owner.isNull())
      authorizeDealer(context, session, owner.toInt());
    QSqlQuery q =
        exec(context.storage.db(),
             QString::fromLatin1(kLineSelect) + QStringLiteral("WHERE o.sirano = ? ORDER BY l.sirano"),
             {owner.isNull() ? -1 : order});
    return QCborArray{lineRows(q).toCbor()};
  });

  // The footer is found by the order number alone; the dealer parameter is 0.
  registry.add(QStringLiteral("SiparisAytintisiDip"), [&context](Session &session, const CallParams &params) {
    // The order is fetched before any check, because the dealer to authorize is read from the
    // order row itself.
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral("SELECT o.carino, o.message, o.status, COALESCE(a.username, '') AS giver, "
                            "COALESCE(cf.name, '') AS cargo_firm, o.our_message, "
                            "COALESCE(dk.name, '') AS delivery, COALESCE(ck.name, '') AS cargo_kind, "
                            "o.salesperson_note FROM orders o "
                            "LEFT JOIN accounts a ON a.sirano = o.giver_id "
                            "LEFT JOIN cargo_firms cf ON cf.sirano = o.cargo_firm_id "
                            "LEFT JOIN delivery_kinds dk ON dk.id = o.delivery_id "
                            "LEFT JOIN cargo_kinds ck ON ck.id = o.cargo_kind_id WHERE o.sirano = ?"),
             {params.int64(u"siranosu")});
    // An unknown order answers a single null element instead of a footer object.
    if (!q.next())
      return QCborArray{QCborValue(QCborValue::Null)};
    const RowReader in(q);
    // Authorization happens before any footer field is set or returned.
    authorizeDealer(context, session, in.toInt("carino"));
    TSiparisDipAyrinti footer;
    footer.SetSizinMesaj(in.toString("message"));
    footer.SetDurumu(orderStatusText(in.toInt("status")));
    footer.SetVeren(in.toString("giver"));
    footer.SetKargo(in.toString("cargo_firm"));
    footer.SetBizimMesaj(in.toString("our_message"));
    footer.SetTeslimCinsi(in.toString("delivery"));
    footer.SetKargoCinsi(in.toString("cargo_kind"));
    footer.SetSaticiNotu(in.toString("salesperson_note"));
    return QCborArray{objectResult(&footer)};
  });

  // A stokno of 0 lists every line of the dealer's orders. It is bound twice because the filter
  // "(? = 0 OR l.stokno = ?)" has two placeholders. Lines come newest first.
  registry.add(QStringLiteral("TumSiparislerVer"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    const int stokno = params.int32(u"stokno");
    QSqlQuery q = exec(context.storage.db(),
                       QString::fromLatin1(kLineSelect) +
                           QStringLiteral("WHERE o.carino = ? AND (? = 0 OR l.stokno = ?) "
                                          "ORDER BY l.created_at DESC, l.sirano DESC"),
                       {carino, stokno, stokno});
    return QCborArray{lineRows(q).toCbor()};
  });

  // Only lines with a positive remainder on orders below status 6 are listed, oldest first,
  // matching the open balance that requireOpenLineForDealer demands.
  registry.add(QStringLiteral("BakiyelerVer2"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    QSqlQuery q =
        exec(context.storage.db(),
             QString::fromLatin1(kLineSelect) +
                 QStringLiteral("WHERE o.carino = ? AND o.status < 6 AND "
                                "l.quantity - l.delivered - l.cancelled > 0 ORDER BY l.created_at, l.sirano"),
             {carino});
    return QCborArray{lineRows(q).toCbor()};
  });

  // New balance quantity of a line (sales staff, or a dealer on its own open
  // lines).
  registry.add(QStringLiteral("BakiyeDegistir"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"k"]);
    const int line = params.int32(u"siparissirano");
    const double balance = params.number(u"Bakiye");
    // A line that does not exist, or belongs to another dealer, answers 0 without raising.
    if (lineDealer(context, session, line, params[u"k"]) == 0)
      return QCborArray{0};
    // Order of checks: dealer ownership, then the open balance (dealers only), then the sign of
    // the new balance.
    requireOpenLineForDealer(context, session, line);
    if (balance < 0)
      throw MethodError(QStringLiteral("params"), QStringLiteral("Bakiye eksi olamaz."));
    QSqlDatabase db = context.storage.db();
    // The read and the update share one transaction, so the update is computed from the quantities
    // just read.
    inTransaction(db, [&] {
      QSqlQuery q =
          exec(db, QStringLiteral("SELECT quantity, delivered FROM order_lines WHERE sirano = ?"), {line});
      q.next();
      const RowReader in(q);
      const double quantity = in.toDouble("quantity");
      // Example with quantity 10 and delivered 4. A balance of 3 gives 7, which is at most 10, so
      // cancelled becomes 3. A balance of 8 gives 12, so quantity becomes 12 and cancelled 0. A
      // balance of 0 sets cancelled to 6.
      const double delivered = in.toDouble("delivered");
      // A balance above what is open raises the ordered quantity.
      if (delivered + balance > quantity)
        exec(db, QStringLiteral("UPDATE order_lines SET quantity = ?, cancelled = 0 WHERE sirano = ?"),
             {delivered + balance, line});
      else
        exec(db, QStringLiteral("UPDATE order_lines SET cancelled = ? WHERE sirano = ?"),
             {quantity - delivered - balance, line});
    });
    // Success answers 1; the refused-dealer path above answers 0.
    return QCborArray{1};
  });

  // Deletes the open balance of a line (sales staff, or a dealer on its own
  // open lines).
  registry.add(QStringLiteral("BakiyeDuzenle"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"k"]);
    const int line = params.int32(u"siparissirano");
    if (lineDealer(context, session, line, params[u"k"]) == 0)
      return QCborArray{0};
    requireOpenLineForDealer(context, session, line);
    // Cancelling everything not yet delivered leaves an open balance of zero. For example,
    // quantity 10 with delivered 4 gets cancelled 6. Delivered quantities are untouched.
    exec(context.storage.db(),
         QStringLiteral("UPDATE order_lines SET cancelled = quantity - delivered WHERE sirano = ?"), {line});
    return QCborArray{1};
  });

  // New unit price and discount of a line (sales staff with price rights).
  registry.add(QStringLiteral("BakiyeFiyatDegistir"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"k"]);
    // Staff and price rights are checked before the line is looked up, so a dealer account is
    // refused even on its own lines.
    requireStaff(context, session, true);
    const int line = params.int32(u"siparissirano");
    const double price = params.number(u"fiyat");
    const double discount = params.number(u"ind");
    if (lineDealer(context, session, line, params[u"k"]) == 0)
      return QCborArray{0};
    // The discount must be a percentage from 0 to 100, and the price must not be negative.
    if (price < 0 || discount < 0 || discount > 100)
      throw MethodError(QStringLiteral("params"), QStringLiteral("Fiyat ve indirim oranı geçersiz."));
    // Only the price is rounded to two decimals. The single discount replaces all four rates: it
    // is stored in disc1 and disc2 to disc4 are cleared.
    exec(context.storage.db(),
         QStringLiteral("UPDATE order_lines SET unit_price = ?, disc1 = ?, disc2 = 0, disc3 = 0, disc4 = 0 "
                        "WHERE sirano = ?"),
         {round2(price), discount, line});
    return QCborArray{1};
  });
}

} // namespace backend
