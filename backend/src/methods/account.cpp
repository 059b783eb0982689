// The dealer's account: statement, invoices, collections, online payment
// receipts, the account warning and the status text of the payment page.

#include "catalog/pricing.h"
#include "documents/documents.h"
#include "methods/common.h"
#include "security/paymenttickets.h"

#include <QDate>
#include <QSqlQuery>

namespace backend {

namespace {

using wire::ColumnType;

// The dealer owning account movement `id`, checked against the session; 0
// when there is no such movement.
int movementDealer(ServerContext &context, Session &session, int id)
{
  const QVariant carino =
      scalar(context.storage.db(), QStringLiteral("SELECT carino FROM account_movements WHERE id = ?"), {id});
  return carino.isNull() ? 0 : authorizeDealer(context, session, carino.toInt());
}

struct InvoiceLine {
  double quantity, unitPrice, discountRate, vatRate;
  LineAmounts amounts() const { return lineAmounts(quantity, unitPrice, {discountRate, 0, 0, 0}, vatRate); }
};

} // namespace

QString movementKindName(int kind)
{
  switch (kind) {
  case 1:
    return QStringLiteral("Satış Faturası");
  case 2:
    return QStringLiteral("Tahsilat");
  case 3:
    return QStringLiteral("Tediye");
  case 4:
    return QStringLiteral("İade Faturası");
  }
  return QStringLiteral("Virman");
}

double dealerBalance(ServerContext &context, int carino)
{
  return round2(scalar(context.storage.db(),
                       QStringLiteral(
                           "SELECT COALESCE(SUM(debit - credit), 0) FROM account_movements WHERE carino = ?"),
                       {carino})
                    .toDouble());
}

QString overdueWarning(ServerContext &context, int carino)
{
  // Debits whose due date has passed, not yet covered by the credits.
  QSqlDatabase db = context.storage.db();
  const double overdue =
      scalar(db,
             QStringLiteral("SELECT COALESCE(SUM(debit), 0) FROM account_movements WHERE carino = ? "
                            "AND due_date < ?"),
             {carino, todayText()})
          .toDouble();
  const double credits =
      scalar(db, QStringLiteral("SELECT COALESCE(SUM(credit), 0) FROM account_movements WHERE carino = ?"),
             {carino})
          .toDouble();
  const double open = round2(overdue - credits);
  if (open <= 0)
    return {};
  const QString since =
      scalar(db,
             QStringLiteral("SELECT MIN(due_date) FROM account_movements WHERE carino = ? AND "
                            "debit > 0 AND due_date < ?"),
             {carino, todayText()})
          .toString();
  const int days = int(QDate::fromString(since, Qt::ISODate).daysTo(QDate::currentDate()));
  return QStringLiteral("Vadesi geçmiş %1 TL borcunuz bulunmaktadır (en eski %2 gün). Lütfen ödeme yapınız.")
      .arg(turkishMoney(open))
      .arg(days);
}

void addAccountMethods(MethodRegistry &registry, ServerContext &context)
{
  registry.add(QStringLiteral("CariEkstreVer"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    QSqlQuery q = exec(context.storage.db(),
                       QStringLiteral("SELECT carino AS CARINO, doc_date AS TARIH, kind, doc_no AS EVRAK, "
                                      "debit AS BORC, credit AS ALACAK, 1.0 AS KUR, 0.0 AS BAKIYE, ' ' AS D, "
                                      "id AS IDNO, description AS ACIKLAMA "
                                      "FROM account_movements WHERE carino = ? ORDER BY doc_date, id"),
                       {carino});
    static const QList<wire::Column> columns{
        {"CARINO", ColumnType::Int32},   {"TARIH", ColumnType::Date},        {"TURADI", ColumnType::Text, 30},
        {"EVRAK", ColumnType::Text, 30}, {"BORC", ColumnType::Double},       {"ALACAK", ColumnType::Double},
        {"KUR", ColumnType::Double},     {"BAKIYE", ColumnType::Double},     {"D", ColumnType::Text, 1},
        {"IDNO", ColumnType::Int32},     {"ACIKLAMA", ColumnType::Text, 200}};
    const wire::TableMap table = bindTable(q, columns, [](const RowReader &in, RowCells &out) {
      out.set("TURADI", movementKindName(in.toInt("kind")));
    });
    return QCborArray{table.toCbor()};
  });

  registry.add(QStringLiteral("FaturaGetir"), [&context](Session &session, const CallParams &params) {
    const int id = params.int32(u"idnosu");
    const int carino = movementDealer(context, session, id);
    QSqlQuery q = exec(
        context.storage.db(),
        QStringLiteral(
            "SELECT s.oem_no AS OEMNO, l.stock_name AS STOKADI, s.finish_code AS FINISHKOD, "
            "s.brand AS MARKA, s.model AS MODEL, s.main_group AS ANAGRUP, s.unit AS BIRIM, "
            "l.quantity AS STOKHAR_MIKTAR, l.unit_price AS STOKHAR_TLBIRIMFIYATI, "
            "l.discount_rate AS STOKHAR_INDIRIM1, 0.0 AS STOKHAR_INDIRIM2, l.vat_rate AS KDV, "
            "0.0 AS STOKHAR_TOPLAMMASRAF, s.special_code AS OZELKOD, l.barcode AS BARKOD, "
            "m.doc_date AS STOKHAR_HAREKETTARIHI, m.doc_date AS STOKHAR_IRSTARIHI, m.kind, "
            "m.doc_no AS EVRAKNO, m.doc_no AS BELGENO, m.due_date, '' AS SATIRACIKLMASI, "
            "'10:00' AS STOKHAR_SAAT, '' AS SIPARISEVRAKNO, NULL AS SIPARISTARIHI, "
            "'Satış İrsaliyesi' AS IRSALIYETIP2, 1.0 AS STOKHAR_KURTL, COALESCE(p.name, '') AS SATICIADI, "
            "s.manufacturer_code AS URETICIKODU, m.carino AS STOKHAR_CARINO, 'TL' AS KUR_KURSIMGE, "
            "m.id AS IDNO FROM invoice_lines l JOIN account_movements m ON m.id = l.movement_id "
            "LEFT JOIN stock_items s ON s.stokno = l.stokno JOIN dealers d ON d.carino = m.carino "
            "LEFT JOIN salespeople p ON p.id = d.salesperson_id "
            "WHERE m.id = ? AND m.carino = ? ORDER BY l.id"),
        {id, carino});
    static const QList<wire::Column> columns{
        {"OEMNO", ColumnType::Text, 30},
        {"STOKADI", ColumnType::Text, 150},
        {"FINISHKOD", ColumnType::Text, 30},
        {"MARKA", ColumnType::Text, 50},
        {"MODEL", ColumnType::Text, 50},
        {"ANAGRUP", ColumnType::Text, 30},
        {"BIRIM", ColumnType::Text, 10},
        {"STOKHAR_MIKTAR", ColumnType::Double},
        {"STOKHAR_TLBIRIMFIYATI", ColumnType::Double},
        {"STOKHAR_TLTUTAR", ColumnType::Double},
        {"STOKHAR_INDIRIM1", ColumnType::Double},
        {"STOKHAR_INDIRIM2", ColumnType::Double},
        {"KDV", ColumnType::Double},
        {"STOKHAR_TOPLAMINDIRIM", ColumnType::Double},
        {"STOKHAR_TOPLAMMASRAF", ColumnType::Double},
        {"STOKHAR_NETTLBIRIMFIYATI", ColumnType::Double},
        {"STOKHAR_NETTLTUTAR", ColumnType::Double},
        {"OZELKOD", ColumnType::Text, 30},
        {"BARKOD", ColumnType::Text, 30},
        {"STOKHAR_HAREKETTARIHI", ColumnType::Date},
        {"STOKHAR_HAREKETTIPI2", ColumnType::Text, 30},
        {"EVRAKNO", ColumnType::Text, 30},
        {"STOKHAR_TLVERGI", ColumnType::Double},
        {"IRSALIYEEVRAKNO", ColumnType::Text, 30},
        {"STOKHAR_IRSTARIHI", ColumnType::Date},
        {"SATIRACIKLMASI", ColumnType::Text, 100},
        {"STOKHAR_SAAT", ColumnType::Text, 8},
        {"STOKHAR_VADE", ColumnType::Int32},
        {"SIPARISEVRAKNO", ColumnType::Text, 30},
        {"SIPARISTARIHI", ColumnType::Date},
        {"IRSALIYETIP2", ColumnType::Text, 30},
        {"STOKHAR_KURTL", ColumnType::Double},
        {"SATICIADI", ColumnType::Text, 50},
        {"URETICIKODU", ColumnType::Text, 30},
        {"STOKHAR_CARINO", ColumnType::Int32},
        {"KUR_KURSIMGE", ColumnType::Text, 5},
        {"BELGENO", ColumnType::Text, 30},
        {"IDNO", ColumnType::Int32},
    };
    const wire::TableMap table = bindTable(q, columns, [](const RowReader &in, RowCells &out) {
      const InvoiceLine line{in.toDouble("STOKHAR_MIKTAR"), in.toDouble("STOKHAR_TLBIRIMFIYATI"),
                             in.toDouble("STOKHAR_INDIRIM1"), in.toDouble("KDV")};
      const LineAmounts a = line.amounts();
      const QDate date = QDate::fromString(in.toString("STOKHAR_HAREKETTARIHI"), Qt::ISODate);
      const QDate due = QDate::fromString(in.toString("due_date"), Qt::ISODate);
      out.set("STOKHAR_TLTUTAR", a.gross);
      out.set("STOKHAR_TOPLAMINDIRIM", a.discount);
      out.set("STOKHAR_NETTLBIRIMFIYATI", a.netUnit);
      out.set("STOKHAR_NETTLTUTAR", a.net);
      out.set("STOKHAR_HAREKETTIPI2", movementKindName(in.toInt("kind")));
      out.set("STOKHAR_TLVERGI", a.vat);
      out.set("IRSALIYEEVRAKNO", QStringLiteral("IRS-") + in.toString("EVRAKNO"));
      out.set("STOKHAR_VADE", int(date.daysTo(due)));
    });
    return QCborArray{table.toCbor()};
  });

  registry.add(QStringLiteral("FaturaAltGetir"), [&context](Session &session, const CallParams &params) {
    const int id = params.int32(u"idnosu");
    const int carino = movementDealer(context, session, id);
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral("SELECT quantity, unit_price, discount_rate, vat_rate FROM invoice_lines "
                            "WHERE movement_id = ? ORDER BY id"),
             {carino ? id : -1});
    double gross = 0, discount = 0, net = 0, vat = 0;
    bool any = false;
    const RowReader in(q);
    while (q.next()) {
      any = true;
      const LineAmounts a = InvoiceLine{in.toDouble("quantity"), in.toDouble("unit_price"),
                                        in.toDouble("discount_rate"), in.toDouble("vat_rate")}
                                .amounts();
      gross = round2(gross + a.gross);
      discount = round2(discount + a.discount);
      net = round2(net + a.net);
      vat = round2(vat + a.vat);
    }
    wire::TableMap table;
    table.columns = {{"TOPLAM", ColumnType::Double},
                     {"TOPLAMINDIRIM", ColumnType::Double},
                     {"MATRAH", ColumnType::Double},
                     {"KDVTUTAR", ColumnType::Double},
                     {"KDVDAHIL", ColumnType::Double}};
    if (any)
      table.rows.append(wire::Row{gross, discount, net, vat, round2(net + vat)});
    return QCborArray{table.toCbor()};
  });

  registry.add(QStringLiteral("Tahsilat"), [&context](Session &session, const CallParams &params) {
    const int id = params.int32(u"idnosu");
    const int carino = movementDealer(context, session, id);
    QSqlQuery q =
        exec(context.storage.db(),
             QStringLiteral(
                 "SELECT m.doc_date AS Tarih, m.kind, COALESCE(c.method, '') AS Cins, m.due_date AS Vade, "
                 "m.debit + m.credit AS Tutar, m.description, m.doc_no AS EvrakNo, "
                 "COALESCE(c.reference, '') AS Ref, COALESCE(c.bank, '') AS bank, '12:00' AS Saat, "
                 "1.0 AS Kur, 1.0 AS KurTL FROM account_movements m "
                 "LEFT JOIN collections c ON c.movement_id = m.id WHERE m.id = ? AND m.carino = ?"),
             {id, carino});
    static const QList<wire::Column> columns{
        {"Tarih", ColumnType::Date},       {"Türü", ColumnType::Text, 30},
        {"Cins", ColumnType::Text, 30},    {"Vade", ColumnType::Date},
        {"Tutar", ColumnType::Double},     {"Açıklama", ColumnType::Text, 200},
        {"EvrakNo", ColumnType::Text, 30}, {"Ref", ColumnType::Text, 30},
        {"Saat", ColumnType::Text, 8},     {"Kur", ColumnType::Double},
        {"KurTL", ColumnType::Double},     {"Döviz Tutar", ColumnType::Double}};
    const wire::TableMap table = bindTable(q, columns, [](const RowReader &in, RowCells &out) {
      QString description = in.toString("description");
      if (!in.toString("bank").isEmpty())
        description += QStringLiteral(" (%1)").arg(in.toString("bank"));
      out.set("Türü", movementKindName(in.toInt("kind")));
      out.set("Açıklama", description);
      out.set("Döviz Tutar", 0.0);
    });
    return QCborArray{table.toCbor()};
  });

  // A one-time ticket for the payment page of a dealer the caller may act for.
  registry.add(QStringLiteral("SanalPosBiletVer"), [&context](Session &session, const CallParams &params) {
    const Account account = requireAccount(context, session);
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    return QCborArray{newPaymentTicket(context.storage, carino, account.sirano,
                                       context.security->options.paymentTicketSeconds)};
  });

  registry.add(QStringLiteral("SanalposSiranoVer"), [&context](Session &session, const CallParams &params) {
    const int id = params.int32(u"idnosu");
    if (movementDealer(context, session, id) == 0)
      return QCborArray{0};
    const QVariant sirano =
        scalar(context.storage.db(),
               QStringLiteral("SELECT sirano FROM online_payments WHERE movement_id = ?"), {id});
    return QCborArray{sirano.isNull() ? 0 : sirano.toInt()};
  });

  registry.add(QStringLiteral("SAnalPosPdfVer"), [&context](Session &session, const CallParams &params) {
    const QByteArray pdf = paymentReceipt(context, session, params.int32(u"sirano"));
    return QCborArray{qint64(pdf.size()), pdf};
  });

  registry.add(QStringLiteral("CariVadeGunGecmismiBul"),
               [&context](Session &session, const CallParams &params) {
                 const int carino = authorizeDealer(context, session, params.int32(u"carino"));
                 return QCborArray{overdueWarning(context, carino)};
               });

  registry.add(QStringLiteral("CariDurumVer"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    const double balance = dealerBalance(context, carino);
    QString text = QStringLiteral("Bakiye: %1 TL").arg(turkishMoney(qAbs(balance)));
    if (balance > 0)
      text += QStringLiteral(" (Borç)");
    else if (balance < 0)
      text += QStringLiteral(" (Alacak)");
    return QCborArray{text};
  });
}

QByteArray paymentReceipt(ServerContext &context, Session &session, int sirano)
{
  QSqlQuery q =
      exec(context.storage.db(),
           QStringLiteral("SELECT p.carino, p.amount, p.card_holder, p.card_masked, p.installments, "
                          "p.created_at, m.doc_no, d.code, d.name FROM online_payments p "
                          "JOIN account_movements m ON m.id = p.movement_id "
                          "JOIN dealers d ON d.carino = p.carino WHERE p.sirano = ?"),
           {sirano});
  if (!q.next())
    return {};
  const RowReader in(q);
  authorizeDealer(context, session, in.toInt("carino"));
  const QDateTime when =
      QDateTime::fromString(in.toString("created_at"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  PdfTable table;
  table.headers = {QStringLiteral("Açıklama"), QStringLiteral("Değer")};
  table.rows = {{QStringLiteral("Ödeme No"), QString::number(sirano)},
                {QStringLiteral("Evrak No"), in.toString("doc_no")},
                {QStringLiteral("Tarih"), when.toString(QStringLiteral("dd.MM.yyyy HH:mm"))},
                {QStringLiteral("Kart Sahibi"), in.toString("card_holder")},
                {QStringLiteral("Kart No"), in.toString("card_masked")},
                {QStringLiteral("Taksit"), QString::number(in.toInt("installments"))},
                {QStringLiteral("Tutar"), turkishMoney(in.toDouble("amount")) + QStringLiteral(" TL")}};
  table.rightAligned = {1};
  return renderPdf(QStringLiteral("Sanal Pos Ödeme Dekontu"),
                   {QStringLiteral("Cari: %1 %2").arg(in.toString("code"), in.toString("name"))}, table,
                   {QStringLiteral("Ödemeniz için teşekkür ederiz.")});
}

} // namespace backend
