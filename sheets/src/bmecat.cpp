/*
 * Reads a BMEcat XML catalogue as rows. The first record is a fixed header of program column
 * names, chosen by the transaction (a new catalogue or a price update); each later record is one
 * product's fields in that header's order. On its first call, next() runs readHeaderRow, which
 * checks the root, keeps the first CURRENCY and picks the columns. Each later call scans to the
 * next product start and hands it to readProduct, which fills fields_ and line_. Every XML step is
 * followed by checkXml, so a DTD or malformed XML becomes a ReadError with its line.
 */
#include <sheets/bmecat.h>
#include <sheets/error.h>

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace sheets {

namespace {

// The price columns both transactions carry, so LISTEFIYAT, NETFIYAT, TAVSIYEFIYAT, PARABIRIMI and
// KDV have a field in either header; readProduct indexes some of them without checking.
const QStringList kPriceColumns = {QStringLiteral("LISTEFIYAT"), QStringLiteral("NETFIYAT"),
                                   QStringLiteral("TAVSIYEFIYAT"), QStringLiteral("PARABIRIMI"),
                                   QStringLiteral("KDV")};

// True when the element name equals a, or b when it is given; used where a catalogue may name the
// same element two ways (PRODUCT or ARTICLE).
bool is(QStringView name, const char *a, const char *b = nullptr)
{
  return name == QLatin1String(a) || (b && name == QLatin1String(b));
}

// An xsd:decimal ("12.50", "-3", ".5"): its sign, integer and fraction
// digits; nothing when it is not one.
struct XsdDecimal {
  bool negative = false;
  QString integer, fraction;
};

// After trimming, only an optional sign, digits and at most one point are accepted; a second
// point, any other character, or no digits at all ("-", ".") gives nothing. Leading integer zeros
// are dropped, so "0.20" gives integer "" and fraction "20".
std::optional<XsdDecimal> xsdDecimal(QStringView text)
{
  const QStringView t = text.trimmed();
  XsdDecimal d;
  qsizetype i = 0;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
    d.negative = t[i++] == u'-';
  bool point = false;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c == u'.' && !point)
      point = true;
    else if (c >= u'0' && c <= u'9')
      (point ? d.fraction : d.integer).append(c);
    else
      return std::nullopt;
  }
  if (d.integer.isEmpty() && d.fraction.isEmpty())
    return std::nullopt;
  while (d.integer.startsWith(u'0'))
    d.integer.remove(0, 1);
  return d;
}

// As the other readers write numbers: "-1234,5".
QString commaText(XsdDecimal d)
{
  // Trailing fraction zeros go first, so "12.50" is written "12,5" and "3.00" is written "3"; an
  // empty integer part is written 0 (".5" gives "0,5").
  while (d.fraction.endsWith(u'0'))
    d.fraction.chop(1);
  QString out = d.integer.isEmpty() ? QStringLiteral("0") : d.integer;
  if (!d.fraction.isEmpty())
    out += QLatin1Char(',') + d.fraction;
  // Zero takes no sign: "-0.00" gives "0".
  if (d.negative && out != QLatin1String("0"))
    out.prepend(u'-');
  return out;
}

} // namespace

BmecatReader::BmecatReader() = default;
BmecatReader::~BmecatReader() = default;

// The header of a new catalogue; a product's fields_ follow this order, and column() looks names
// up in it.
QStringList BmecatReader::catalogueColumns()
{
  return QStringList{QStringLiteral("KOD"),    QStringLiteral("ADI"),         QStringLiteral("ACIKLAMA"),
                     QStringLiteral("BARKOD"), QStringLiteral("URETICIKODU"), QStringLiteral("MARKA"),
                     QStringLiteral("MODEL"),  QStringLiteral("OEMNO"),       QStringLiteral("OEM1"),
                     QStringLiteral("OEM2"),   QStringLiteral("OEM3"),        QStringLiteral("OEM4"),
                     QStringLiteral("BIRIM")} +
         kPriceColumns;
}

// The header of a price update: only the code and the price columns, so set() for any other column
// finds no field and does nothing.
QStringList BmecatReader::priceColumns()
{
  return QStringList{QStringLiteral("KOD")} + kPriceColumns;
}

// Errors name the file without its directory; the XML reader reads from the QFile the reader
// itself holds.
std::unique_ptr<BmecatReader> BmecatReader::open(const QString &path)
{
  std::unique_ptr<BmecatReader> reader(new BmecatReader);
  reader->name_ = QFileInfo(path).fileName();
  reader->file_ = std::make_unique<QFile>(path);
  if (!reader->file_->open(QIODevice::ReadOnly))
    throw ReadError(reader->name_, 0,
                    QStringLiteral("cannot be opened: %1").arg(reader->file_->errorString()));
  reader->xml_ = std::make_unique<QXmlStreamReader>(reader->file_.get());
  return reader;
}

// Reads XML already in memory; `name` is only what errors report.
std::unique_ptr<BmecatReader> BmecatReader::fromBytes(QByteArray bytes, const QString &name)
{
  std::unique_ptr<BmecatReader> reader(new BmecatReader);
  reader->name_ = name;
  reader->bytes_ = std::move(bytes);
  reader->xml_ = std::make_unique<QXmlStreamReader>(reader->bytes_);
  return reader;
}

void BmecatReader::fail(int line, const QString &message) const
{
  throw ReadError(name_, line, message);
}

// Stops at a DTD (before any of its entities could be used) and at
// malformed XML.
void BmecatReader::checkXml() const
{
  QXmlStreamReader &r = *xml_;
  if (r.tokenType() == QXmlStreamReader::DTD)
    fail(int(r.lineNumber()),
         QStringLiteral("a document type declaration (DTD) is not accepted in a catalogue"));
  // Any error the stream reader has recorded, an unfinished document included, is raised with the
  // line it reached.
  if (r.hasError())
    fail(int(r.lineNumber()), QStringLiteral("the XML is malformed: %1").arg(r.errorString()));
}

// The index of a program column in the current header, or -1 when this transaction's header lacks
// it (BARKOD in a price update).
int BmecatReader::column(const char *name) const
{
  return int(columns_.indexOf(QLatin1String(name)));
}

bool BmecatReader::next()
{
  // Once the catalogue has ended, every call returns false without reading further.
  if (ended_)
    return false;
  QXmlStreamReader &r = *xml_;
  // The first call yields the header row, with fields_ holding the column names, as the first
  // record of a RowSource must be.
  if (!headerDone_) {
    readHeaderRow();
    return true;
  }
  // Elements between products are passed over; only a product start or the transaction's end tag
  // stops the scan.
  while (!r.atEnd()) {
    r.readNext();
    checkXml();
    if (r.isStartElement() && is(r.name(), "PRODUCT", "ARTICLE")) {
      readProduct();
      return true;
    }
    if (r.isEndElement() && is(r.name(), "T_NEW_CATALOG", "T_UPDATE_PRICES")) {
      ended_ = true;
      return false;
    }
  }
  // Reached only when the input runs out before the transaction's end tag; an unfinished document
  // is raised here as an error.
  checkXml();
  ended_ = true;
  return false;
}

void BmecatReader::readHeaderRow()
{
  QXmlStreamReader &r = *xml_;
  // The first start element must be BMECAT; root records that it was seen.
  bool root = false;
  while (!r.atEnd()) {
    r.readNext();
    checkXml();
    if (!r.isStartElement())
      continue;
    const QStringView element = r.name();
    if (!root) {
      if (element != QLatin1String("BMECAT"))
        fail(int(r.lineNumber()),
             QStringLiteral("not a BMEcat catalogue (the document is <%1>)").arg(element));
      root = true;
    } else if (element == QLatin1String("CURRENCY") && currency_.isEmpty()) {
      currency_ = r.readElementText().trimmed();
      checkXml();
    } else if (element == QLatin1String("T_NEW_CATALOG") || element == QLatin1String("T_UPDATE_PRICES")) {
      transaction_ =
          element == QLatin1String("T_NEW_CATALOG") ? Transaction::NewCatalog : Transaction::UpdatePrices;
      // For the header row, fields_ is the column list itself and line_ is the transaction
      // element's line.
      columns_ = transaction_ == Transaction::NewCatalog ? catalogueColumns() : priceColumns();
      fields_ = columns_;
      line_ = int(r.lineNumber());
      headerDone_ = true;
      return;
    } else if (element.startsWith(QLatin1String("T_"))) {
      fail(int(r.lineNumber()),
           QStringLiteral("the transaction %1 is not read: send T_NEW_CATALOG or T_UPDATE_PRICES")
               .arg(element));
    }
  }
  // No transaction was found: a stream error is raised first; otherwise the message says whether a
  // root element was seen.
  checkXml();
  fail(int(r.lineNumber()), root ? QStringLiteral("the catalogue has no T_NEW_CATALOG or T_UPDATE_PRICES")
                                 : QStringLiteral("not a BMEcat catalogue (no XML element)"));
}

void BmecatReader::readProduct()
{
  QXmlStreamReader &r = *xml_;
  // line_ is the product element's line; fields_ starts with one empty field per column, so a
  // missing element leaves its field empty.
  line_ = int(r.lineNumber());
  fields_ = QStringList(columns_.size());
  QStringList barcodes, oems;
  bool nameInTurkish = false;
  // The PRODUCT_PRICE being collected; its parts are applied when its end tag arrives.
  struct Price {
    QString type, amount, currency, tax, lowerBound;
    int line = 0;
  } price;
  QStringList currencies;
  auto set = [&](const char *name, const QString &value) {
    const int c = column(name);
    if (c >= 0)
      fields_[c] = value;
  };
  // Reads an element's whole text, that of child elements included, up to and including its end
  // tag, so such elements never change depth.
  auto text = [&]() {
    const QString t = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    checkXml();
    return t;
  };
  // The product counts as depth 1. Only elements entered without reading to their end (a price, an
  // unknown wrapper) raise the depth, so the product's end tag brings it to 0.
  int depth = 1;
  while (depth > 0) {
    if (r.atEnd())
      break;
    r.readNext();
    checkXml();
    if (r.isEndElement()) {
      --depth;
      if (is(r.name(), "PRODUCT_PRICE", "ARTICLE_PRICE") && !price.type.isEmpty()) {
        // A quantity scale's higher steps are not the item's price.
        const auto bound = xsdDecimal(price.lowerBound);
        // Without LOWER_BOUND, or with a bound whose integer part is 0 or 1, a price is the first
        // step; a bound of "10" has a two-digit integer part and is skipped.
        const bool firstStep = price.lowerBound.isEmpty() ||
                               (bound && bound->integer.size() <= 1 && bound->integer.toInt() <= 1);
        // Only these three price types fill a column, and a column already filled keeps the
        // product's first price of that type.
        const char *target = price.type == QLatin1String("net_list")       ? "LISTEFIYAT"
                             : price.type == QLatin1String("net_customer") ? "NETFIYAT"
                             : price.type == QLatin1String("nrp")          ? "TAVSIYEFIYAT"
                                                                           : nullptr;
        if (target && firstStep && column(target) >= 0 && fields_[column(target)].isEmpty()) {
          // Only a price that is used must be a number; a dropped one is not checked.
          const auto amount = xsdDecimal(price.amount);
          if (!amount)
            fail(price.line, QStringLiteral("PRICE_AMOUNT \"%1\" is not a number").arg(price.amount));
          set(target, commaText(*amount));
          // Currencies are gathered only from prices actually used.
          if (!price.currency.isEmpty() && !currencies.contains(price.currency))
            currencies.append(price.currency);
          if (!price.tax.isEmpty()) {
            auto tax = xsdDecimal(price.tax);
            if (!tax || tax->negative || tax->integer.size() > 1 ||
                (tax->integer == QLatin1String("1") && tax->fraction.count(u'0') != tax->fraction.size()))
              fail(price.line, QStringLiteral("TAX \"%1\" is not a fraction between 0 and 1 (0.20 for 20 %)")
                                   .arg(price.tax));
            // The fraction as a percentage: two digits move before the mark.
            tax->fraction += QStringLiteral("00");
            // Worked for "0.20": integer "" and fraction "20" become fraction "2000", then integer
            // "20" and fraction "00", written "20"; "0.185" gives "18,5".
            tax->integer += tax->fraction.left(2);
            tax->fraction = tax->fraction.mid(2);
            // The zeros of an integer part of 0 go again: "0.05" yields "5", not "05".
            while (tax->integer.startsWith(u'0'))
              tax->integer.remove(0, 1);
            const QString kdv = commaText(*tax);
            const int c = column("KDV");
            // Equal rates from several prices agree; different ones are refused rather than one
            // being chosen.
            if (!fields_[c].isEmpty() && fields_[c] != kdv)
              fail(price.line, QStringLiteral("the prices of the product give two VAT rates (%1 and %2)")
                                   .arg(fields_[c], kdv));
            fields_[c] = kdv;
          }
        }
        // Reset after every price end, used or not, so the next price starts empty.
        price = Price();
      }
      continue;
    }
    if (!r.isStartElement())
      continue;
    const QStringView element = r.name();
    if (is(element, "SUPPLIER_PID", "SUPPLIER_AID")) {
      set("KOD", text());
    } else if (is(element, "DESCRIPTION_SHORT")) {
      const bool turkish =
          r.attributes().value(QStringLiteral("lang")).compare(QLatin1String("tur"), Qt::CaseInsensitive) ==
          0;
      const QString t = text();
      const int c = column("ADI");
      // A Turkish short description (lang "tur") replaces one in another language; otherwise the
      // first one wins.
      if (c >= 0 && (fields_[c].isEmpty() || (turkish && !nameInTurkish))) {
        fields_[c] = t;
        nameInTurkish = turkish;
      }
    } else if (is(element, "DESCRIPTION_LONG")) {
      // Only the first long description is kept; later ones are skipped whole.
      if (column("ACIKLAMA") >= 0 && fields_[column("ACIKLAMA")].isEmpty())
        set("ACIKLAMA", text());
      else
        r.skipCurrentElement();
    } else if (is(element, "INTERNATIONAL_PID", "EAN")) {
      // An oem or oe identifier goes to the OEM numbers; one with no type, gtin or ean goes to the
      // barcodes; other types are ignored.
      const QString type = r.attributes().value(QStringLiteral("type")).toString().trimmed().toLower();
      const QString t = text();
      // An empty identifier is dropped; its end tag has already been read.
      if (t.isEmpty())
        continue;
      if (type == QLatin1String("oem") || type == QLatin1String("oe"))
        oems.append(t);
      else if (type.isEmpty() || type == QLatin1String("gtin") || type == QLatin1String("ean"))
        barcodes.append(t);
    } else if (is(element, "MANUFACTURER_PID", "MANUFACTURER_AID")) {
      set("URETICIKODU", text());
    } else if (is(element, "MANUFACTURER_NAME")) {
      set("MARKA", text());
    } else if (is(element, "MANUFACTURER_TYPE_DESCR")) {
      set("MODEL", text());
    } else if (is(element, "ORDER_UNIT")) {
      set("BIRIM", text());
    } else if (is(element, "PRODUCT_PRICE", "ARTICLE_PRICE")) {
      // A price's children are read one by one, so its own end tag has to be counted.
      ++depth;
      price = Price();
      price.type = r.attributes().value(QStringLiteral("price_type")).toString().trimmed().toLower();
      price.line = int(r.lineNumber());
    } else if (is(element, "PRICE_AMOUNT")) {
      price.amount = text();
    } else if (is(element, "PRICE_CURRENCY")) {
      price.currency = text();
    } else if (is(element, "TAX")) {
      price.tax = text();
    } else if (is(element, "LOWER_BOUND")) {
      price.lowerBound = text();
    } else if (is(element, "PRODUCT_REFERENCE", "ARTICLE_REFERENCE") ||
               is(element, "MIME_INFO", "PRODUCT_FEATURES")) {
      // Other items' numbers, pictures and features: not this item's.
      r.skipCurrentElement();
      checkXml();
    } else {
      // An unknown element is entered, not skipped, so fields nested in wrapper elements are still
      // found.
      ++depth;
    }
  }
  // The input ended inside the product: a recorded stream error is raised; otherwise the product
  // is returned as far as it was read.
  if (r.atEnd() && depth > 0)
    checkXml();
  // Several barcodes share one field, joined with '|'.
  if (column("BARKOD") >= 0)
    set("BARKOD", barcodes.join(QLatin1Char('|')));
  if (column("OEMNO") >= 0) {
    // More than five OEM numbers is an error, not a silent cut.
    if (oems.size() > 5)
      fail(line_, QStringLiteral("the product has %1 OEM numbers; at most five are read (OEMNO, OEM1-OEM4)")
                      .arg(oems.size()));
    static const char *const kOem[] = {"OEMNO", "OEM1", "OEM2", "OEM3", "OEM4"};
    for (qsizetype i = 0; i < oems.size(); ++i)
      set(kOem[i], oems[i]);
  }
  if (currencies.size() > 1)
    fail(line_, QStringLiteral("the product's prices are in several currencies (%1)")
                    .arg(currencies.join(QStringLiteral(", "))));
  // PARABIRIMI is set only when the product has a price; the prices' own currency wins over the
  // header's.
  const bool priced = !fields_[column("LISTEFIYAT")].isEmpty() || !fields_[column("NETFIYAT")].isEmpty() ||
                      !fields_[column("TAVSIYEFIYAT")].isEmpty();
  if (priced)
    set("PARABIRIMI", currencies.isEmpty() ? currency_ : currencies.first());
}

} // namespace sheets
