#pragma once
// BMEcat 2005 catalogues (and the 1.2 names of the same elements), read as
// the rows of a table so an import treats them as any other file. The first
// record is the header; then one record per PRODUCT (ARTICLE in 1.2), its
// line the line of the element.
//
// T_NEW_CATALOG gives the columns
//   KOD           SUPPLIER_PID (SUPPLIER_AID)
//   ADI           DESCRIPTION_SHORT (the one with lang="tur" when there are several)
//   ACIKLAMA      DESCRIPTION_LONG
//   BARKOD        INTERNATIONAL_PID type="gtin" or "ean" (or without a type), EAN; several joined by '|'
//   URETICIKODU   MANUFACTURER_PID (MANUFACTURER_AID)
//   MARKA         MANUFACTURER_NAME
//   MODEL         MANUFACTURER_TYPE_DESCR
//   OEMNO, OEM1-OEM4  INTERNATIONAL_PID type="oem" (or "oe"), in file order; more than five is an error
//   BIRIM         ORDER_UNIT
//   and the price columns below;
// T_UPDATE_PRICES gives KOD and the price columns:
//   LISTEFIYAT    PRODUCT_PRICE price_type="net_list"
//   NETFIYAT      PRODUCT_PRICE price_type="net_customer"
//   TAVSIYEFIYAT  PRODUCT_PRICE price_type="nrp" (recommended retail price)
//   PARABIRIMI    their PRICE_CURRENCY (else the header's CURRENCY)
//   KDV           their TAX as a percentage (0.20 -> 20)
// Prices of a quantity scale (LOWER_BOUND over 1) are not read; of several
// price details the first price of each type counts. Amounts are written as
// the other readers write numbers: decimal comma, no grouping ("1234,5").
//
// Safety: a document type declaration is refused (no entity of a DTD is
// ever expanded: no external entities, no entity bombs); the XML reader
// resolves no external resource.

#include <sheets/rowsource.h>

#include <QByteArray>
#include <QStringList>

#include <memory>

class QFile;
class QXmlStreamReader;

namespace sheets {

class BmecatReader final : public RowSource {
public:
  enum class Transaction { None, NewCatalog, UpdatePrices };

  // Throws ReadError when the file cannot be opened.
  static std::unique_ptr<BmecatReader> open(const QString &path);
  static std::unique_ptr<BmecatReader> fromBytes(QByteArray bytes, const QString &name);
  ~BmecatReader() override;

  // Throws ReadError with the line for malformed XML, a DTD, a document
  // that is no BMEcat catalogue, an unsupported transaction or a wrong
  // value (an amount that is not a number, a TAX over 1).
  bool next() override;
  int line() const override { return line_; }
  qsizetype size() const override { return fields_.size(); }
  QString text(qsizetype i) const override { return fields_.value(i); }
  QString name() const override { return name_; }

  // Known once the header has been read.
  Transaction transaction() const { return transaction_; }

  static QStringList catalogueColumns();
  static QStringList priceColumns();

private:
  BmecatReader();
  [[noreturn]] void fail(int line, const QString &message) const;
  void checkXml() const;
  void readHeaderRow();
  void readProduct();
  int column(const char *name) const;

  QString name_;
  std::unique_ptr<QFile> file_;
  QByteArray bytes_;
  std::unique_ptr<QXmlStreamReader> xml_;
  Transaction transaction_ = Transaction::None;
  QStringList columns_;
  QStringList fields_;
  QString currency_; // the header's CURRENCY
  int line_ = 0;
  bool headerDone_ = false;
  bool ended_ = false;
};

} // namespace sheets
