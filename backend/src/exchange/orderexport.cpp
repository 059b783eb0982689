/*
 * Turns stored orders into files for ERPs. readOrder loads one order's header, joined with dealer,
 * delivery and cargo names, plus its lines with amounts from lineAmounts. openTransOrder or
 * csvOrder then renders them, and orderDocument ties those steps together for one order.
 * exportOrders picks orders, either those not yet exported or, with again, those since a time. For
 * each it writes the document through writeDurably, stamps exported_at, and at the end records one
 * exchange_runs row; both formats share decimal's number trimming.
 */
#include "exchange/orderexport.h"

#include "catalog/pricing.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace backend {

namespace {

// Header of one order as readOrder fills it; delivery, cargoKind and cargoFirm come from left
// joins through COALESCE, so they are empty when the order has no such choice.
struct OrderHead {
  int number = 0;
  QDateTime placed;
  QString dealerCode, dealerName, address1, address2, district, city, phone, email;
  QString delivery, cargoKind, cargoFirm, message;
};

// One order line. line is its 1-based position rather than its stored number, discounts holds
// disc1 to disc4 in order, and amounts is what lineAmounts returns for quantity, unitPrice,
// discounts and vatRate.
struct OrderLine {
  int line = 0;
  QString code, barcode, name, unit;
  double quantity = 0, unitPrice = 0, vatRate = 0;
  std::array<double, 4> discounts{};
  LineAmounts amounts;
};

// Fills head and lines for order. It returns false, leaving both untouched, when no order has that
// number or its dealer row is missing, since the header query inner-joins dealers. Lines are
// appended, so callers pass an empty list.
bool readOrder(Storage &storage, int order, OrderHead *head, QList<OrderLine> *lines)
{
  QSqlDatabase db = storage.db();
  QSqlQuery q =
      exec(db,
           QStringLiteral("SELECT o.sirano, o.created_at, d.code, d.name, d.address1, d.address2, "
                          "d.district, d.city, d.phone1, d.email, COALESCE(dk.name, '') AS delivery, "
                          "COALESCE(ck.name, '') AS cargo_kind, COALESCE(cf.name, '') AS cargo_firm, "
                          "o.message FROM orders o JOIN dealers d ON d.carino = o.carino "
                          "LEFT JOIN delivery_kinds dk ON dk.id = o.delivery_id "
                          "LEFT JOIN cargo_kinds ck ON ck.id = o.cargo_kind_id "
                          "LEFT JOIN cargo_firms cf ON cf.sirano = o.cargo_firm_id WHERE o.sirano = ?"),
           {order});
  if (!q.next())
    return false;
  {
    const RowReader in(q);
    head->number = in.toInt("sirano");
    // created_at is parsed with a fixed pattern; a stored value in another shape gives an invalid
    // date, which later prints as an empty string.
    head->placed = QDateTime::fromString(in.toString("created_at"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    head->dealerCode = in.toString("code");
    head->dealerName = in.toString("name");
    head->address1 = in.toString("address1");
    head->address2 = in.toString("address2");
    head->district = in.toString("district");
    head->city = in.toString("city");
    head->phone = in.toString("phone1");
    head->email = in.toString("email");
    head->delivery = in.toString("delivery");
    head->cargoKind = in.toString("cargo_kind");
    head->cargoFirm = in.toString("cargo_firm");
    head->message = in.toString("message");
  }
  // Releases the header query before the line query runs on the same connection.
  q.finish();
  // The inner join on stock_items leaves out any line whose stock item no longer exists.
  QSqlQuery l = exec(db,
                     QStringLiteral("SELECT l.sirano, s.code, l.barcode, l.stock_name, s.unit, l.quantity, "
                                    "l.unit_price, l.disc1, l.disc2, l.disc3, l.disc4, l.vat_rate "
                                    "FROM order_lines l JOIN stock_items s ON s.stokno = l.stokno "
                                    "WHERE l.order_id = ? ORDER BY l.sirano"),
                     {order});
  const RowReader in(l);
  int number = 0;
  while (l.next()) {
    OrderLine line;
    line.line = ++number;
    line.code = in.toString("code");
    line.barcode = in.toString("barcode");
    line.name = in.toString("stock_name");
    line.unit = in.toString("unit");
    line.quantity = in.toDouble("quantity");
    line.unitPrice = in.toDouble("unit_price");
    line.discounts = {in.toDouble("disc1"), in.toDouble("disc2"), in.toDouble("disc3"), in.toDouble("disc4")};
    line.vatRate = in.toDouble("vat_rate");
    line.amounts = lineAmounts(line.quantity, line.unitPrice, line.discounts, line.vatRate);
    lines->append(line);
  }
  return true;
}

// Numbers as XML and the ERPs' parsers read them: a decimal point, no
// thousands, at most the digits the value has.
QString decimal(double value, int digits = 2)
{
  // Fixed notation never gives an exponent. Trailing zeros and then a bare point are cut: 12.50
  // becomes 12.5 and 3.00 becomes 3.
  QString text = QString::number(value, 'f', digits);
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0')))
      text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
      text.chop(1);
  }
  // Rounding can leave a negative zero: -0.001 gives -0.00, which is trimmed to -0 and returned as
  // 0.
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// An order in openTRANS 2.1: header with the dealer as the buyer party (by
// its code), the delivery and cargo choices and the message as remarks; one
// item per line with its code, barcode, quantity, unit price, its cascaded
// discounts as allowances and its VAT; the summary.
QByteArray openTransOrder(const OrderHead &head, const QList<OrderLine> &lines)
{
  // Elements written with this namespace get the bmecat prefix; the others fall in the openTRANS
  // default namespace.
  const QString bmecat = QStringLiteral("http://www.bmecat.org/bmecat/2005");
  QByteArray out;
  QXmlStreamWriter x(&out);
  x.setAutoFormatting(true);
  x.setAutoFormattingIndent(1);
  x.writeStartDocument();
  x.writeNamespace(bmecat, QStringLiteral("bmecat"));
  x.writeDefaultNamespace(QStringLiteral("http://www.opentrans.org/XMLSchema/2.1"));
  x.writeStartElement(QStringLiteral("ORDER"));
  x.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
  x.writeAttribute(QStringLiteral("type"), QStringLiteral("standard"));
  x.writeStartElement(QStringLiteral("ORDER_HEADER"));
  x.writeStartElement(QStringLiteral("CONTROL_INFO"));
  x.writeTextElement(QStringLiteral("GENERATOR_INFO"), QStringLiteral("tarvesa-server"));
  // GENERATION_DATE is the moment of rendering, so two renderings of one order differ here.
  x.writeTextElement(QStringLiteral("GENERATION_DATE"), storedNow());
  x.writeEndElement();
  x.writeStartElement(QStringLiteral("ORDER_INFO"));
  x.writeTextElement(QStringLiteral("ORDER_ID"), QString::number(head.number));
  x.writeTextElement(QStringLiteral("ORDER_DATE"),
                     head.placed.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
  x.writeStartElement(QStringLiteral("PARTIES"));
  x.writeStartElement(QStringLiteral("PARTY"));
  x.writeStartElement(bmecat, QStringLiteral("PARTY_ID"));
  x.writeAttribute(QStringLiteral("type"), QStringLiteral("supplier_specific"));
  x.writeCharacters(head.dealerCode);
  x.writeEndElement();
  x.writeTextElement(QStringLiteral("PARTY_ROLE"), QStringLiteral("buyer"));
  x.writeStartElement(QStringLiteral("ADDRESS"));
  x.writeTextElement(bmecat, QStringLiteral("NAME"), head.dealerName);
  x.writeTextElement(bmecat, QStringLiteral("STREET"),
                     (head.address1 + QLatin1Char(' ') + head.address2).trimmed());
  x.writeTextElement(bmecat, QStringLiteral("CITY"),
                     (head.district + QLatin1Char(' ') + head.city).trimmed());
  // Country here and currency below are fixed for every order, not read from the dealer.
  x.writeTextElement(bmecat, QStringLiteral("COUNTRY_CODED"), QStringLiteral("TR"));
  if (!head.phone.isEmpty())
    x.writeTextElement(bmecat, QStringLiteral("PHONE"), head.phone);
  if (!head.email.isEmpty())
    x.writeTextElement(bmecat, QStringLiteral("EMAIL"), head.email);
  x.writeEndElement(); // ADDRESS
  x.writeEndElement(); // PARTY
  x.writeEndElement(); // PARTIES
  x.writeStartElement(QStringLiteral("ORDER_PARTIES_REFERENCE"));
  x.writeStartElement(bmecat, QStringLiteral("BUYER_IDREF"));
  x.writeAttribute(QStringLiteral("type"), QStringLiteral("supplier_specific"));
  x.writeCharacters(head.dealerCode);
  x.writeEndElement();
  x.writeEndElement();
  x.writeTextElement(bmecat, QStringLiteral("CURRENCY"), QStringLiteral("TRY"));
  // Writes a REMARKS element of the given type, or nothing for empty text; the transport remark is
  // left out only when both cargo kind and firm are empty.
  auto remark = [&](const char *type, const QString &text) {
    if (text.isEmpty())
      return;
    x.writeStartElement(QStringLiteral("REMARKS"));
    x.writeAttribute(QStringLiteral("type"), QLatin1String(type));
    x.writeCharacters(text);
    x.writeEndElement();
  };
  remark("delivery", head.delivery);
  remark("transport", (head.cargoKind + QLatin1Char(' ') + head.cargoFirm).trimmed());
  remark("order", head.message);
  x.writeEndElement(); // ORDER_INFO
  x.writeEndElement(); // ORDER_HEADER

  // Totals are rounded to two digits after each line, so the summary is a sum of rounded steps
  // rather than one rounding of the exact sum.
  double net = 0, vat = 0;
  x.writeStartElement(QStringLiteral("ORDER_ITEM_LIST"));
  for (const OrderLine &line : lines) {
    net = round2(net + line.amounts.net);
    vat = round2(vat + line.amounts.vat);
    x.writeStartElement(QStringLiteral("ORDER_ITEM"));
    x.writeTextElement(QStringLiteral("LINE_ITEM_ID"), QString::number(line.line));
    x.writeStartElement(QStringLiteral("PRODUCT_ID"));
    x.writeTextElement(bmecat, QStringLiteral("SUPPLIER_PID"), line.code);
    // An empty barcode leaves out INTERNATIONAL_PID; a non-empty one is tagged gtin as it stands.
    if (!line.barcode.isEmpty()) {
      x.writeStartElement(bmecat, QStringLiteral("INTERNATIONAL_PID"));
      x.writeAttribute(QStringLiteral("type"), QStringLiteral("gtin"));
      x.writeCharacters(line.barcode);
      x.writeEndElement();
    }
    x.writeTextElement(bmecat, QStringLiteral("DESCRIPTION_SHORT"), line.name);
    x.writeEndElement(); // PRODUCT_ID
    x.writeTextElement(QStringLiteral("QUANTITY"), decimal(line.quantity, 3));
    x.writeTextElement(bmecat, QStringLiteral("ORDER_UNIT"),
                       line.unit.isEmpty() ? QStringLiteral("C62") : line.unit);
    x.writeStartElement(QStringLiteral("PRODUCT_PRICE_FIX"));
    x.writeTextElement(bmecat, QStringLiteral("PRICE_AMOUNT"), decimal(line.unitPrice));
    // ALLOW_OR_CHARGES_FIX is written only when some discount is non-zero. Zero discounts are
    // skipped but keep their place, so discounts 10, 0, 5, 0 give sequences 1 and 3.
    bool anyDiscount = false;
    for (double d : line.discounts)
      anyDiscount = anyDiscount || d != 0;
    if (anyDiscount) {
      x.writeStartElement(QStringLiteral("ALLOW_OR_CHARGES_FIX"));
      int sequence = 0;
      for (double d : line.discounts) {
        ++sequence;
        if (d == 0)
          continue;
        x.writeStartElement(QStringLiteral("ALLOW_OR_CHARGE"));
        x.writeAttribute(QStringLiteral("type"), QStringLiteral("allowance"));
        x.writeTextElement(QStringLiteral("ALLOW_OR_CHARGE_SEQUENCE"), QString::number(sequence));
        x.writeTextElement(QStringLiteral("ALLOW_OR_CHARGE_TYPE"), QStringLiteral("discount"));
        x.writeStartElement(QStringLiteral("ALLOW_OR_CHARGE_VALUE"));
        x.writeTextElement(QStringLiteral("AOC_PERCENTAGE_FACTOR"), decimal(d, 4));
        x.writeEndElement();
        x.writeEndElement();
      }
      x.writeEndElement(); // ALLOW_OR_CHARGES_FIX
    }
    x.writeStartElement(bmecat, QStringLiteral("TAX_DETAILS_FIX"));
    x.writeTextElement(bmecat, QStringLiteral("TAX_CATEGORY"), QStringLiteral("standard_rate"));
    x.writeTextElement(bmecat, QStringLiteral("TAX_TYPE"), QStringLiteral("vat"));
    // The rate is divided by 100: a vatRate of 18 is written as 0.18.
    x.writeTextElement(bmecat, QStringLiteral("TAX"), decimal(line.vatRate / 100, 4));
    x.writeEndElement();
    x.writeEndElement(); // PRODUCT_PRICE_FIX
    // The line amount is the net that lineAmounts computed, without VAT.
    x.writeTextElement(QStringLiteral("PRICE_LINE_AMOUNT"), decimal(line.amounts.net));
    x.writeEndElement(); // ORDER_ITEM
  }
  x.writeEndElement(); // ORDER_ITEM_LIST
  x.writeStartElement(QStringLiteral("ORDER_SUMMARY"));
  // TOTAL_ITEM_NUM counts lines, not quantities.
  x.writeTextElement(QStringLiteral("TOTAL_ITEM_NUM"), QString::number(lines.size()));
  x.writeTextElement(QStringLiteral("TOTAL_AMOUNT"), decimal(net));
  x.writeStartElement(QStringLiteral("TOTAL_TAX"));
  x.writeStartElement(QStringLiteral("TAX_AMOUNT"));
  x.writeTextElement(bmecat, QStringLiteral("TAX_TYPE"), QStringLiteral("vat"));
  x.writeTextElement(QStringLiteral("TAX_AMOUNT"), decimal(vat));
  x.writeEndElement();
  x.writeEndElement();
  x.writeEndElement(); // ORDER_SUMMARY
  x.writeEndElement(); // ORDER
  x.writeEndDocument();
  return out;
}

// A CSV field as Excel and the ERPs read it: quoted when it holds the
// separator, a quote or a line break.
QString csvField(const QString &text)
{
  // A field without ;, a quote or a line break passes unchanged. Otherwise quotes are doubled and
  // the whole field is quoted: a;b becomes "a;b".
  if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvNumber(double value, int digits = 2)
{
  // Trims like decimal, then swaps in a decimal comma: 1234.50 becomes 1234,5, with no thousands
  // separator added.
  return decimal(value, digits).replace(QLatin1Char('.'), QLatin1Char(','));
}

// An order as CSV: UTF-8 with a BOM, ";" between fields, decimal commas,
// the order's fields repeated on each of its lines.
QByteArray csvOrder(const OrderHead &head, const QList<OrderLine> &lines)
{
  // The header row and every data row end in CRLF; an order with no lines yields only the header
  // row.
  QString out = QStringLiteral("SIPARISNO;TARIH;CARIKOD;CARIADI;TESLIM;KARGO;ACIKLAMA;SATIR;KOD;BARKOD;ADI;"
                               "BIRIM;MIKTAR;BIRIMFIYAT;ISK1;ISK2;ISK3;ISK4;KDV;NETTUTAR;KDVTUTAR\r\n");
  for (const OrderLine &line : lines) {
    // The order's fields repeat on each row so every row stands alone; the date here is day first,
    // unlike the XML.
    const QStringList fields{QString::number(head.number),
                             head.placed.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                             head.dealerCode,
                             head.dealerName,
                             head.delivery,
                             (head.cargoKind + QLatin1Char(' ') + head.cargoFirm).trimmed(),
                             head.message,
                             QString::number(line.line),
                             line.code,
                             line.barcode,
                             line.name,
                             line.unit,
                             csvNumber(line.quantity, 3),
                             csvNumber(line.unitPrice),
                             csvNumber(line.discounts[0], 4),
                             csvNumber(line.discounts[1], 4),
                             csvNumber(line.discounts[2], 4),
                             csvNumber(line.discounts[3], 4),
                             csvNumber(line.vatRate, 4),
                             csvNumber(line.amounts.net),
                             csvNumber(line.amounts.vat)};
    QStringList quoted;
    for (const QString &f : fields)
      quoted.append(csvField(f));
    out += quoted.join(QLatin1Char(';')) + QStringLiteral("\r\n");
  }
  // These three bytes are the UTF-8 byte order mark, placed before the text encoded as UTF-8.
  return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}

[[noreturn]] void failWrite(const QString &what, const QString &path)
{
  // The message is what, then path, then the system text for the current errno, e.g. cannot write
  // /exports/.order-7.xml.part followed by that text.
  throw std::runtime_error(
      QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(errno))).toStdString());
}

// Writes `bytes` as `folder/name`: under a temporary name, synced, renamed
// into place, the folder synced, so the file is either whole or absent.
void writeDurably(const QString &folder, const QString &name, const QByteArray &bytes)
{
  const QString target = QDir(folder).filePath(name);
  // The temporary is a dot-prefixed .part name in the same folder, e.g. .order-7.xml.part, so the
  // rename stays on one file system and the final name never shows a partial file.
  const QString temporary = QDir(folder).filePath(QStringLiteral(".") + name + QStringLiteral(".part"));
  const QByteArray tmp = QFile::encodeName(temporary);
  // O_TRUNC empties a temporary left by an earlier failed run; new files get mode 0640.
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0)
    failWrite(QStringLiteral("cannot write"), temporary);
  qsizetype done = 0;
  // write may store fewer bytes than asked, so it loops. EINTR retries, while a failing or
  // zero-byte write removes the temporary and throws.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.constData());
      failWrite(QStringLiteral("cannot write"), temporary);
    }
    done += n;
  }
  // Syncing before the rename keeps the final name from pointing at data not yet on disk.
  if (::fsync(fd) != 0) {
    ::close(fd);
    ::unlink(tmp.constData());
    failWrite(QStringLiteral("cannot sync"), temporary);
  }
  ::close(fd);
  // rename replaces an existing target in one step, so re-exporting an order overwrites the older
  // file whole.
  if (::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0) {
    ::unlink(tmp.constData());
    failWrite(QStringLiteral("cannot rename into"), target);
  }
  // Syncing the folder makes the rename itself durable; if the folder cannot be opened this step
  // is skipped without an error.
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

} // namespace

QString orderFileName(int order, OrderFormat format)
{
  // Order 42 in CSV gives order-42.csv; any other format gives order-42.xml.
  return QStringLiteral("order-%1.%2").arg(order).arg(format == OrderFormat::Csv ? "csv" : "xml");
}

QByteArray orderDocument(Storage &storage, int order, OrderFormat format)
{
  OrderHead head;
  QList<OrderLine> lines;
  // An empty result means the order was not found; an order with no lines still renders a
  // non-empty document.
  if (!readOrder(storage, order, &head, &lines))
    return {};
  return format == OrderFormat::Csv ? csvOrder(head, lines) : openTransOrder(head, lines);
}

ExportResult exportOrders(Storage &storage, const ExportOptions &options)
{
  // mkpath also makes missing parent folders and succeeds when the folder already exists.
  if (!QDir().mkpath(options.folder))
    throw std::runtime_error(("cannot make the folder " + options.folder).toStdString());
  // Taken before the selection and stored as the run's started_at.
  const QString started = storedNow();
  QSqlDatabase db = storage.db();
  QList<int> orders;
  {
    // With again, orders created at or after since are picked whether exported or not; otherwise
    // only orders with no exported_at. Both lists are in order-number order.
    QSqlQuery q =
        options.again
            ? exec(db, QStringLiteral("SELECT sirano FROM orders WHERE created_at >= ? ORDER BY sirano"),
                   {options.since.toString(Qt::ISODate)})
            : exec(db, QStringLiteral("SELECT sirano FROM orders WHERE exported_at IS NULL ORDER BY sirano"));
    while (q.next())
      orders.append(q.value(QStringLiteral("sirano")).toInt());
  }
  ExportResult result;
  for (int order : orders) {
    const QByteArray document = orderDocument(storage, order, options.format);
    // An order that vanished between selection and reading is neither written, stamped nor
    // counted.
    if (document.isEmpty())
      continue;
    const QString name = orderFileName(order, options.format);
    // A failed write throws out of the loop. Orders written before it keep their exported_at, and
    // no exchange_runs row is added.
    writeDurably(options.folder, name, document);
    // The IS NULL condition keeps the first export time when again writes an order a second time.
    exec(db, QStringLiteral("UPDATE orders SET exported_at = ? WHERE sirano = ? AND exported_at IS NULL"),
         {storedNow(), order});
    ++result.written;
    result.files.append(name);
  }
  // file_name holds the folder and added holds the number of files written; a run that wrote
  // nothing is still recorded.
  exec(db,
       QStringLiteral(
           "INSERT INTO exchange_runs (started_at, finished_at, actor, direction, kind, file_name, added) "
           "VALUES (?, ?, ?, 'export', 'orders', ?, ?)"),
       {started, storedNow(), options.actor, options.folder, result.written});
  return result;
}

} // namespace backend
