// Tools of the sales staff: dealer search and status lists, counts, the PDF
// reports of the customer selection and the two date-range reports.

#include "base/textfold.h"
#include "catalog/pricing.h"
#include "documents/documents.h"
#include "methods/common.h"

#include <wire/value.h>

#include <QSqlQuery>

#include <algorithm>

namespace backend {

namespace {

using wire::ColumnType;

// Order statuses 1..6 are the dealer list codes 2..7; code 1 is the basket.
constexpr int kShipped = 6;

// The fixed wire schema of every dealer list: names, types and text widths in the order the rows
// carry them. The SQL aliases in dealerRows must match these names. TLBAKIYE and DURUM are not
// selected; the row callback fills them from the selected balance column. The static list is built
// once and shared by every call.
const QList<wire::Column> &dealerColumns()
{
  static const QList<wire::Column> columns{
      {"CARINO", ColumnType::Int32},          {"CARIKOD", ColumnType::Text, 25},
      {"CARIADI", ColumnType::Text, 100},     {"SATICISI", ColumnType::Text, 50},
      {"TLBAKIYE", ColumnType::Double},       {"DURUM", ColumnType::Text, 30},
      {"SEPET", ColumnType::Int32},           {"ALINDI", ColumnType::Int32},
      {"ONAYLANDI", ColumnType::Int32},       {"GORULDU", ColumnType::Int32},
      {"HAZIRLANDI", ColumnType::Int32},      {"PARCALIHAZIRLANDI", ColumnType::Int32},
      {"OZELKOD", ColumnType::Text, 30},      {"KOD1", ColumnType::Text, 30},
      {"KOD2", ColumnType::Text, 30},         {"KOD3", ColumnType::Text, 30},
      {"KOD4", ColumnType::Text, 30},         {"KOD5", ColumnType::Text, 30},
      {"TEL1", ColumnType::Text, 30},         {"TEL2", ColumnType::Text, 30},
      {"ILCE", ColumnType::Text, 30},         {"IL", ColumnType::Text, 30},
      {"GSM", ColumnType::Text, 30},          {"YETKILI", ColumnType::Text, 50},
      {"INDIRIM", ColumnType::Double},        {"VADE", ColumnType::Int32},
      {"VADEKONTROLGUN", ColumnType::Int32},  {"VADEKONTROLAY", ColumnType::Int32},
      {"VERGIDAIRESI", ColumnType::Text, 50}, {"VERGINO", ColumnType::Text, 20},
      {"ADRES1", ColumnType::Text, 100},      {"ADRES2", ColumnType::Text, 100},
      {"ANAGRUP", ColumnType::Text, 30},      {"ALTGRUP", ColumnType::Text, 30},
      {"FAX1", ColumnType::Text, 30},         {"FAX2", ColumnType::Text, 30},
      {"EMAIL", ColumnType::Text, 60},
  };
  return columns;
}

// Builds a correlated subquery that counts one dealer's orders in one status. It refers to the
// outer alias d, so it only works inside a query that names dealers as d. For example,
// statusCount(3) yields "... AND o.status = 3)". The status is an int formatted in with arg, not
// caller text.
QString statusCount(int status)
{
  return QStringLiteral("(SELECT COUNT(*) FROM orders o WHERE o.carino = d.carino AND o.status = %1)")
      .arg(status);
}

// Runs the dealer select with the caller's fragment and returns rows in dealerColumns' shape. The
// fragment must be empty or begin with WHERE, and its placeholders must match binds in order. The
// balance is the sum of debit minus credit over all movements, with 0 when there are none. SEPET
// counts basket lines.
wire::TableMap dealerRows(ServerContext &context, const QString &where, const QVariantList &binds)
{
  // HAZIRLANDI takes status 5 and PARCALIHAZIRLANDI takes status 4, even though they appear in
  // that column order. This is the same mapping TusSonuclariVer uses.
  QSqlQuery q = exec(
      context.storage.db(),
      QStringLiteral("SELECT d.carino AS CARINO, d.code AS CARIKOD, d.name AS CARIADI, "
                     "COALESCE(s.name, '') AS SATICISI, "
                     "(SELECT COALESCE(SUM(m.debit - m.credit), 0) FROM account_movements m "
                     "WHERE m.carino = d.carino) AS balance, "
                     "(SELECT COUNT(*) FROM basket_lines b WHERE b.carino = d.carino) AS SEPET, ") +
          statusCount(1) + QStringLiteral(" AS ALINDI, ") + statusCount(2) +
          QStringLiteral(" AS ONAYLANDI, ") + statusCount(3) + QStringLiteral(" AS GORULDU, ") +
          statusCount(5) + QStringLiteral(" AS HAZIRLANDI, ") + statusCount(4) +
          QStringLiteral(
              " AS PARCALIHAZIRLANDI, d.special_code AS OZELKOD, '' AS KOD1, '' AS KOD2, '' AS KOD3, "
              "'' AS KOD4, '' AS KOD5, d.phone1 AS TEL1, d.phone2 AS TEL2, d.district AS ILCE, "
              "d.city AS IL, d.gsm AS GSM, d.contact AS YETKILI, 0.0 AS INDIRIM, d.payment_days AS VADE, "
              "d.payment_days AS VADEKONTROLGUN, 0 AS VADEKONTROLAY, d.tax_office AS VERGIDAIRESI, "
              "d.tax_number AS VERGINO, d.address1 AS ADRES1, d.address2 AS ADRES2, "
              "d.main_group AS ANAGRUP, d.sub_group AS ALTGRUP, d.fax1 AS FAX1, d.fax2 AS FAX2, "
              "d.email AS EMAIL FROM dealers d LEFT JOIN salespeople s ON s.id = d.salesperson_id ") +
          where + QStringLiteral(" ORDER BY d.carino"),
      binds);
  wire::TableMap table = bindTable(q, dealerColumns(), [](const RowReader &in, RowCells &out) {
    // The balance is rounded to cents before it is stored or classified. A positive value marks
    // the dealer as owing, a negative one as in credit, and exactly zero leaves DURUM empty. For
    // example, debits of 150 and credits of 200 give -50.
    const double balance = round2(in.toDouble("balance"));
    out.set("TLBAKIYE", balance);
    out.set("DURUM", balance > 0   ? QStringLiteral("Borçlu")
                     : balance < 0 ? QStringLiteral("Alacaklı")
                                   : QString());
  });
  // Names in Turkish alphabetical order, which the database's own order is
  // not (it puts Ç, Ö and Ş after Z); the same names in carino order.
  const qsizetype name = columnIndex(table.columns, "CARIADI");
  std::stable_sort(table.rows.begin(), table.rows.end(), [name](const wire::Row &a, const wire::Row &b) {
    return turkishLess(a.at(name).toString(), b.at(name).toString());
  });
  return table;
}

// Every sales method calls this before it touches data. It resolves the session's account through
// requireAccount, stops any non-staff account through failAuth, and returns the account.
Account requireStaff(ServerContext &context, Session &session)
{
  const Account account = requireAccount(context, session);
  if (!account.isStaff())
    failAuth(QStringLiteral("Bu işlem satış temsilcilerine açıktır."));
  return account;
}

// Turns an OLE Automation date (a day count with the time as its fraction) into a YYYY-MM-DD text.
// The queries compare doc_date and created_at against this text, so any time of day is dropped.
QString dayText(double oleDate)
{
  return wire::fromOleDate(oleDate).date().toString(Qt::ISODate);
}

// Report 6 for one dealer: its statement up to the date with the balance.
QByteArray dealerSummary(ServerContext &context, int carino, const QString &date)
{
  // The dealer's code, name and city go into the report header. An unknown carino returns an empty
  // array, which RaporGetir sends as size 0.
  QSqlQuery head = exec(context.storage.db(),
                        QStringLiteral("SELECT code, name, city FROM dealers WHERE carino = ?"), {carino});
  if (!head.next())
    return {};
  // The date bound is inclusive. Ordering by id within a day keeps same-day movements in entry
  // order, so the running balance column can be repeated.
  QSqlQuery q = exec(context.storage.db(),
                     QStringLiteral("SELECT doc_date, kind, doc_no, debit, credit FROM account_movements "
                                    "WHERE carino = ? AND doc_date <= ? ORDER BY doc_date, id"),
                     {carino, date});
  PdfTable table;
  table.headers = {"Tarih", "Tür", "Evrak No", "Borç", "Alacak", "Bakiye"};
  table.rightAligned = {3, 4, 5};
  // Running balance, rounded at every step so no float drift builds up. For example, a debit of
  // 100 and then a credit of 30.5 give 100 and then 69.5. The last value is the footer total.
  double balance = 0;
  const RowReader in(q);
  while (q.next()) {
    balance = round2(balance + in.toDouble("debit") - in.toDouble("credit"));
    table.rows.append(
        {QDate::fromString(in.toString("doc_date"), Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")),
         movementKindName(in.toInt("kind")), in.toString("doc_no"), turkishMoney(in.toDouble("debit")),
         turkishMoney(in.toDouble("credit")), turkishMoney(balance)});
  }
  // head was already advanced to its one row by the next() call above, so the reader sees the
  // dealer's fields.
  const RowReader dealer(head);
  return renderPdf(
      QStringLiteral("Cari Özeti"),
      {QStringLiteral("Cari: %1 %2 (%3)")
           .arg(dealer.toString("code"), dealer.toString("name"), dealer.toString("city")),
       QStringLiteral("Tarih: %1").arg(QDate::fromString(date, Qt::ISODate).toString("dd.MM.yyyy"))},
      table, {QStringLiteral("Bakiye: %1 TL").arg(turkishMoney(balance))});
}

// Report 6 for all dealers (of one salesperson, or "." for all): balances and
// the part of each that is overdue on the date.
QByteArray receivablesByDue(ServerContext &context, const QString &salesperson, const QString &date)
{
  // The three date placeholders come first and the three salesperson placeholders after, in that
  // order. balance counts movements up to the date. due sums the debits whose due_date is before
  // the date. paid sums all credits up to the date. "." selects every dealer. Any other value
  // matches a salesperson's name, or a login username linked to that salesperson.
  QSqlQuery q =
      exec(context.storage.db(),
           QStringLiteral(
               "SELECT d.code, d.name, COALESCE(s.name, '') AS salesperson, "
               "(SELECT COALESCE(SUM(m.debit - m.credit), 0) FROM account_movements m WHERE m.carino = "
               "d.carino AND m.doc_date <= ?) AS balance, "
               "(SELECT COALESCE(SUM(m.debit), 0) FROM account_movements m WHERE m.carino = d.carino AND "
               "m.due_date < ?) AS due, "
               "(SELECT COALESCE(SUM(m.credit), 0) FROM account_movements m WHERE m.carino = d.carino AND "
               "m.doc_date <= ?) AS paid "
               "FROM dealers d LEFT JOIN salespeople s ON s.id = d.salesperson_id "
               "WHERE ? = '.' OR s.name = ? OR EXISTS (SELECT 1 FROM accounts a WHERE "
               "a.salesperson_id = s.id AND a.username = ?) ORDER BY d.carino"),
           {date, date, date, salesperson, salesperson, salesperson});
  PdfTable table;
  table.headers = {"Cari Kod", "Cari Adı", "Temsilci", "Bakiye", "Vadesi Geçen"};
  table.rightAligned = {3, 4};
  // Relative column widths, which add up to 100.
  table.weights = {13, 37, 20, 15, 15};
  double total = 0, overdueTotal = 0;
  const RowReader in(q);
  while (q.next()) {
    const double balance = round2(in.toDouble("balance"));
    // The overdue part is the due debits minus everything paid, floored at zero. Due 500 and paid
    // 200 give 300, while due 500 and paid 700 give 0. The totals add the per-row values and are
    // rounded only for the footer.
    const double overdue = qMax(0.0, round2(in.toDouble("due") - in.toDouble("paid")));
    total += balance;
    overdueTotal += overdue;
    table.rows.append({in.toString("code"), in.toString("name"), in.toString("salesperson"),
                       turkishMoney(balance), turkishMoney(overdue)});
  }
  // In Turkish alphabetical order; the same names in carino order.
  std::stable_sort(table.rows.begin(), table.rows.end(),
                   [](const QStringList &a, const QStringList &b) { return turkishLess(a.at(1), b.at(1)); });
  return renderPdf(
      QStringLiteral("Cari Toplu Alacak Vadeleri"),
      {QStringLiteral("Temsilci: %1")
           .arg(salesperson == QLatin1String(".") ? QStringLiteral("Tümü") : salesperson),
       QStringLiteral("Tarih: %1").arg(QDate::fromString(date, Qt::ISODate).toString("dd.MM.yyyy"))},
      table,
      {QStringLiteral("Toplam bakiye: %1 TL").arg(turkishMoney(round2(total))),
       QStringLiteral("Vadesi geçen: %1 TL").arg(turkishMoney(round2(overdueTotal)))});
}

// Report 7: the dealer's purchases (invoices) and payments month by month.
QByteArray purchasesAndSales(ServerContext &context, int carino, const QString &salesperson,
                             const QString &from, const QString &to)
{
  // A carino of 0, or one that finds no dealer, labels the report "Tüm cariler".
  QSqlQuery head =
      exec(context.storage.db(), QStringLiteral("SELECT code, name FROM dealers WHERE carino = ?"), {carino});
  const RowReader headRow(head);
  const QString dealer = head.next() ? headRow.toString("code") + QLatin1Char(' ') + headRow.toString("name")
                                     : QStringLiteral("Tüm cariler");
  // A carino of 0 takes every dealer's movements. Months are the first seven characters of the ISO
  // date, so ordering by that text is chronological. Debits of kinds 1 and 3 count as sales and
  // credits of kinds 2 and 4 as payments. BETWEEN includes both end days.
  QSqlQuery q =
      exec(context.storage.db(),
           QStringLiteral(
               "SELECT SUBSTR(doc_date, 1, 7) AS month, "
               "SUM(CASE WHEN kind IN (1, 3) THEN debit ELSE 0 END) AS sales, "
               "SUM(CASE WHEN kind IN (2, 4) THEN credit ELSE 0 END) AS payments, COUNT(*) AS movements "
               "FROM account_movements WHERE (? = 0 OR carino = ?) AND doc_date BETWEEN ? AND ? "
               "GROUP BY SUBSTR(doc_date, 1, 7) ORDER BY 1"),
           {carino, carino, from, to});
  PdfTable table;
  table.headers = {"Ay", "Satış (Fatura)", "Tahsilat / İade", "Fark", "Hareket"};
  table.rightAligned = {1, 2, 3, 4};
  double sales = 0, payments = 0;
  const RowReader in(q);
  while (q.next()) {
    // Each month is rounded before it is added to the totals. Fark is that month's sales minus
    // payments: 1200 and 800 give 400. The salesperson appears only in the header and does not
    // filter any rows.
    const double s = round2(in.toDouble("sales"));
    const double p = round2(in.toDouble("payments"));
    sales += s;
    payments += p;
    table.rows.append({in.toString("month"), turkishMoney(s), turkishMoney(p), turkishMoney(round2(s - p)),
                       QString::number(in.toInt("movements"))});
  }
  return renderPdf(QStringLiteral("Cari Alış Satış Tablosu"),
                   {QStringLiteral("Cari: %1").arg(dealer), QStringLiteral("Temsilci: %1").arg(salesperson),
                    QStringLiteral("Tarih aralığı: %1 - %2")
                        .arg(QDate::fromString(from, Qt::ISODate).toString("dd.MM.yyyy"),
                             QDate::fromString(to, Qt::ISODate).toString("dd.MM.yyyy"))},
                   table,
                   {QStringLiteral("Toplam satış: %1 TL").arg(turkishMoney(round2(sales))),
                    QStringLiteral("Toplam tahsilat: %1 TL").arg(turkishMoney(round2(payments)))});
}

} // namespace

// Registers the staff-only methods. Each lambda keeps context by reference, so the context must
// outlive the registry.
void addSalesMethods(MethodRegistry &registry, ServerContext &context)
{
  registry.add(QStringLiteral("CariAra"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"bil"]);
    requireStaff(context, session);
    // Every space-separated word of the folded search text must occur somewhere in search_text,
    // because the conditions are joined with AND. LIKE wildcards inside a word are escaped with a
    // backslash. For example, "ali  oto" gives two conditions bound to "%ali%" and "%oto%". Empty
    // text leaves no WHERE, so every dealer is listed.
    const QStringList words =
        foldForSearch(params.text(u"aranan")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString where;
    QVariantList binds;
    for (const QString &word : words) {
      where += where.isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral(" AND ");
      where += QStringLiteral("d.search_text LIKE ? ESCAPE '\\'");
      binds.append(QLatin1Char('%') + likeEscaped(word) + QLatin1Char('%'));
    }
    return QCborArray{dealerRows(context, where, binds).toCbor()};
  });

  registry.add(QStringLiteral("CariSepetVer"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"bil"]);
    requireStaff(context, session);
    const int n = params.int32(u"n");
    // n is validated before it is formatted into the SQL. Code 1 lists dealers with basket lines.
    // Codes 2 to 7 list dealers with at least one order in status n - 1, so n = 7 gives status 6.
    if (n < 1 || n > 7)
      throw MethodError(QStringLiteral("params"), QStringLiteral("Liste kodu 1 ile 7 arasında olmalı."));
    const QString where =
        n == 1 ? QStringLiteral("WHERE EXISTS (SELECT 1 FROM basket_lines b WHERE b.carino = d.carino)")
               : QStringLiteral(
                     "WHERE EXISTS (SELECT 1 FROM orders o WHERE o.carino = d.carino AND o.status = %1)")
                     .arg(n - 1);
    return QCborArray{dealerRows(context, where, {}).toCbor()};
  });

  registry.add(QStringLiteral("SepetSayisi"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"bil"]);
    requireStaff(context, session);
    // Counts distinct dealers that have basket lines, not the lines themselves.
    return QCborArray{
        scalar(context.storage.db(), QStringLiteral("SELECT COUNT(DISTINCT carino) FROM basket_lines"))
            .toInt()};
  });

  registry.add(QStringLiteral("TusSonuclariVer"), [&context](Session &session, const CallParams &params) {
    loginRecordParam(params[u"bil"]);
    requireStaff(context, session);
    // One grouped query counts every status. Statuses outside 1 to 6 are skipped. A status that
    // has no orders never calls its setter, so that count keeps the default of TTusSonuclari.
    QSqlQuery q = exec(context.storage.db(),
                       QStringLiteral("SELECT status, COUNT(*) AS orders FROM orders GROUP BY status"));
    TTusSonuclari counts;
    const RowReader in(q);
    while (q.next()) {
      const int n = in.toInt("orders");
      switch (in.toInt("status")) {
      case 1:
        counts.SetAlindi(n);
        break;
      case 2:
        counts.SetOnaylandi(n);
        break;
      case 3:
        counts.SetGoruldu(n);
        break;
      case 4:
        counts.SetParcaliHazirlandi(n);
        break;
      case 5:
        counts.SetHazirlandi(n);
        break;
      case kShipped:
        counts.SetSevkEdildi(n);
        break;
      }
    }
    return QCborArray{objectResult(&counts)};
  });

  // Unlike the other methods here, this one reads no login record. Report 6 uses only tarih1: a
  // carino above 0 gives that dealer's statement, otherwise the receivables of saticiadi. Report 7
  // uses both dates.
  registry.add(QStringLiteral("RaporGetir"), [&context](Session &session, const CallParams &params) {
    requireStaff(context, session);
    const int report = params.int32(u"raporno");
    const int carino = params.int32(u"carino");
    const QString salesperson = params.text(u"saticiadi");
    const QString from = dayText(params.number(u"tarih1"));
    const QString to = dayText(params.number(u"tarih2"));
    QByteArray pdf;
    if (report == 6)
      pdf = carino > 0 ? dealerSummary(context, carino, from) : receivablesByDue(context, salesperson, from);
    else if (report == 7)
      pdf = purchasesAndSales(context, carino, salesperson, from, to);
    else
      throw MethodError(QStringLiteral("params"), QStringLiteral("Bilinmeyen rapor: %1").arg(report));
    // The answer is the byte count followed by the PDF bytes. An unknown dealer gives [0, empty].
    return QCborArray{qint64(pdf.size()), pdf};
  });

  registry.add(QStringLiteral("RaporAlinanSiparisler"), [&context](Session &session,
                                                                   const CallParams &params) {
    loginRecordParam(params[u"bilgi"]);
    requireStaff(context, session);
    // The same fragment and binds feed orderSums and the listing, so both see the same orders. The
    // date part is the first ten characters of created_at.
    const QString where = QStringLiteral("SUBSTR(o.created_at, 1, 10) BETWEEN ? AND ?");
    const QVariantList range{dayText(params.number(u"tarih1")), dayText(params.number(u"tarih2"))};
    const QHash<int, OrderSums> sums = orderSums(context, where, range);
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral("SELECT COALESCE(s.name, '') AS SATICIADI, o.sirano AS IDNO, o.carino AS CARINO, "
                            "o.created_at AS TARIH, 'TL' AS KUR, 1.0 AS KURTL, "
                            "COALESCE(o.giver_id, 0) AS VERENIDNO, COALESCE(ck.name, '') AS KARGO, "
                            "COALESCE(dk.name, '') AS TESLIM, COALESCE(a.username, '') AS VEREN, "
                            "d.code AS CARIKOD, d.name AS CARIADI, o.status, "
                            "COALESCE(cf.name, '') AS KARGOADI "
                            "FROM orders o JOIN dealers d ON d.carino = o.carino "
                            "LEFT JOIN salespeople s ON s.id = d.salesperson_id "
                            "LEFT JOIN cargo_kinds ck ON ck.id = o.cargo_kind_id "
                            "LEFT JOIN delivery_kinds dk ON dk.id = o.delivery_id "
                            "LEFT JOIN cargo_firms cf ON cf.sirano = o.cargo_firm_id "
                            "LEFT JOIN accounts a ON a.sirano = o.giver_id WHERE ") +
                 where + QStringLiteral(" ORDER BY o.sirano"),
             range);
    static const QList<wire::Column> columns{
        {"SATICIADI", ColumnType::Text, 50}, {"IDNO", ColumnType::Double},
        {"CARINO", ColumnType::Int32},       {"TARIH", ColumnType::Date},
        {"KUR", ColumnType::Text, 5},        {"KURTL", ColumnType::Double},
        {"VERENIDNO", ColumnType::Int32},    {"KARGO", ColumnType::Text, 50},
        {"TESLIM", ColumnType::Text, 50},    {"VEREN", ColumnType::Text, 50},
        {"CARIKOD", ColumnType::Text, 25},   {"CARIADI", ColumnType::Text, 100},
        {"DURUM", ColumnType::Text, 100},    {"KARGOADI", ColumnType::Text, 50},
        {"VERGI", ColumnType::Double},       {"NETTUTAR", ColumnType::Double},
        {"TUTAR", ColumnType::Double}};
    // Orders that orderSums did not return get a value-initialized OrderSums from QHash::value.
    // IDNO is read as an int to serve as the lookup key.
    const wire::TableMap table = bindTable(q, columns, [&sums](const RowReader &in, RowCells &out) {
      const OrderSums sum = sums.value(in.toInt("IDNO"));
      out.set("DURUM", orderStatusText(in.toInt("status")));
      out.set("VERGI", sum.vat);
      out.set("NETTUTAR", sum.net);
      out.set("TUTAR", sum.gross);
    });
    return QCborArray{table.toCbor()};
  });

  registry.add(QStringLiteral("RaporEnCokSatilanStoklar"), [&context](Session &session,
                                                                      const CallParams &params) {
    loginRecordParam(params[u"bilgi"]);
    requireStaff(context, session);
    // The query selects invoice lines of kind-1 movements within the date range, ordered by stock
    // number. The grouping happens below, in C++.
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral("SELECT s.barcode, s.code, s.name, s.main_group, l.quantity, l.unit_price, "
                            "l.discount_rate, l.vat_rate, s.stokno FROM invoice_lines l "
                            "JOIN account_movements m ON m.id = l.movement_id "
                            "JOIN stock_items s ON s.stokno = l.stokno "
                            "WHERE m.kind = 1 AND m.doc_date BETWEEN ? AND ? ORDER BY s.stokno"),
             {dayText(params.number(u"tarih1")), dayText(params.number(u"tarih2"))});
    // Per-item accumulator. head holds the four descriptive cells taken from the item's first
    // line, and the sums add up the line amounts.
    struct Sold {
      wire::Row head;
      double quantity = 0, net = 0, vat = 0;
    };
    // A QMap keyed by stokno returns its values in ascending stock number order. The stable sort
    // by quantity (highest first) keeps that order for ties.
    QMap<int, Sold> sold;
    const RowReader in(q);
    while (q.next()) {
      Sold &s = sold[in.toInt("stokno")];
      if (s.head.isEmpty())
        s.head = {in.toString("barcode"), in.toString("code"), in.toString("name"),
                  in.toString("main_group")};
      // Only the first discount slot gets the line's discount_rate; the other three are zero.
      const LineAmounts a = lineAmounts(in.toDouble("quantity"), in.toDouble("unit_price"),
                                        {in.toDouble("discount_rate"), 0, 0, 0}, in.toDouble("vat_rate"));
      s.quantity += in.toDouble("quantity");
      s.net += a.net;
      s.vat += a.vat;
    }
    QList<Sold> ranked = sold.values();
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Sold &a, const Sold &b) { return a.quantity > b.quantity; });
    wire::TableMap table;
    table.columns = {{"BARKOD", ColumnType::Text, 50}, {"KOD", ColumnType::Text, 50},
                     {"ADI", ColumnType::Text, 100},   {"DEPARTMAN", ColumnType::Text, 50},
                     {"MIKTAR", ColumnType::Double},   {"NETTUTAR", ColumnType::Double},
                     {"TLVERGI", ColumnType::Double},  {"TUTAR", ColumnType::Double}};
    for (const Sold &s : ranked)
      table.rows.append(s.head + wire::Row{s.quantity, round2(s.net), round2(s.vat), round2(s.net + s.vat)});
    return QCborArray{table.toCbor()};
  });
}

} // namespace backend
