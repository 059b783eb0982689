// The exchange with the wholesaler's ERP: the orders out, each exactly once.

#include "admin/demodata.h"
#include "exchange/exchangeapi.h"
#include "exchange/importer.h"
#include "exchange/integrationkeys.h"
#include "exchange/orderexport.h"
#include "methods/common.h"
#include "security/loginthrottle.h"
#include "security/passwords.h"
#include "security/sessiontokens.h"
#include "storage/storage.h"
#include "web/webhost.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <memory>

namespace {

// Writes `text` as a file an ERP would: Windows-1254, ';' between fields,
// decimal commas.
QString writeCp1254(const QTemporaryDir &dir, const QString &name, const QString &text)
{
  // Each character becomes exactly one byte, so the file is single-byte throughout.
  QByteArray bytes;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    // A few Turkish letters above 255 get the fixed bytes listed here. Any other code point below
    // 256 is written as its own value, and anything else becomes '?'.
    bytes.append(u == 0x11E   ? '\xD0'
                 : u == 0x11F ? '\xF0'
                 : u == 0x130 ? '\xDD'
                 : u == 0x131 ? '\xFD'
                 : u == 0x15E ? '\xDE'
                 : u == 0x15F ? '\xFE'
                              : char(u < 256 ? u : '?'));
  }
  const QString path = dir.filePath(name);
  QFile file(path);
  // The file is written without checking the open, and the path is returned so callers can pass it
  // straight to importKind.
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

// dryRun and full default to false, so most calls make a normal, partial import.
backend::ImportSummary importKind(backend::Storage &storage, const QString &kind, const QString &file,
                                  bool dryRun = false, bool full = false)
{
  backend::ImportOptions options;
  options.kind = kind;
  options.file = file;
  options.dryRun = dryRun;
  options.full = full;
  return backend::importFile(storage, options);
}

// A site without the demo: a salesperson, two dealers, two parts, and a sales
// invoice F1, a return invoice I1 and a collection T1 of dealer C-1.
std::unique_ptr<backend::Storage> siteWithDealers(const QTemporaryDir &dir)
{
  // The database goes under the temporary folder, and the options' second member is left empty.
  auto storage = std::make_unique<backend::Storage>(backend::StorageOptions{dir.filePath("db"), {}});
  QString error;
  // qFatal and not QVERIFY, because QVERIFY's hidden return does not compile in a function that
  // returns a value.
  if (!storage->open(&error))
    qFatal("%s", qPrintable(error));
  // The order matters. Dealers name salesperson S1, and the ledger names dealer C-1, so each kind
  // must already exist when the next one comes in.
  const char *files[][2] = {
      {"salespeople", "SATICI;ADI\nS1;AYŞE YILMAZ\n"},
      {"dealers", "CARIKOD;ADI;SATICI\nC-1;ÖZ OTO;S1\nC-2;ŞEN OTO;S1\n"},
      {"parts", "KOD;ADI;LISTEFIYAT\nFR-1;FREN DİSKİ ÖN;1234,50\nYG-2;YAĞ FİLTRESİ;99,90\n"},
      {"ledger", "CARIKOD;BELGENO;TUR;TARIH;BORC;ALACAK\nC-1;F1;1;01.02.2026;2719,00;0\n"
                 "C-1;I1;4;02.02.2026;0;1234,50\nC-1;T1;2;03.02.2026;0;500\n"},
  };
  // Each kind is written to its own "<kind>.csv" in Windows-1254 and imported under that kind.
  for (const auto &[kind, text] : files) {
    const backend::ImportSummary summary =
        importKind(*storage, QString::fromLatin1(kind),
                   writeCp1254(dir, QString::fromLatin1(kind) + ".csv", QString::fromUtf8(text)));
    // A failed import stops the whole run and prints the importer's errors for that kind.
    if (!summary.ok())
      qFatal("%s: %s", kind, qPrintable(summary.errors.join('\n')));
  }
  return storage;
}

// Only what the tests compare: the order number, the buyer's code, the count of items, their
// codes, and the sum of line amounts next to the stated total.
struct ParsedOrder {
  QString id, buyer;
  int items = 0;
  double lineTotal = 0, totalAmount = 0;
  QStringList codes;
};

// Reads an openTRANS order the way an ERP's XML parser would.
ParsedOrder parseOpenTrans(const QByteArray &xml)
{
  // path is a stack of the open element names, joined with '/' to match where in the document the
  // reader is.
  ParsedOrder order;
  QXmlStreamReader r(xml);
  QStringList path;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      // The start element is pushed before matching, so p ends with its own name. For example,
      // <ORDER><ORDER_HEADER><ORDER_INFO><ORDER_ID> gives
      // "ORDER/ORDER_HEADER/ORDER_INFO/ORDER_ID".
      path.append(r.name().toString());
      const QString p = path.join(QLatin1Char('/'));
      // readElementText reads up to and including the end element, so no EndElement event arrives
      // for it. Each such branch pops the name itself to keep the stack in step.
      if (p == QLatin1String("ORDER/ORDER_HEADER/ORDER_INFO/ORDER_ID"))
        order.id = r.readElementText(), path.removeLast();
      else if (p.endsWith(QLatin1String("ORDER_PARTIES_REFERENCE/BUYER_IDREF")))
        order.buyer = r.readElementText(), path.removeLast();
      else if (p == QLatin1String("ORDER/ORDER_ITEM_LIST/ORDER_ITEM"))
        ++order.items;
      else if (p.endsWith(QLatin1String("ORDER_ITEM/PRODUCT_ID/SUPPLIER_PID")))
        order.codes.append(r.readElementText()), path.removeLast();
      else if (p.endsWith(QLatin1String("ORDER_ITEM/PRICE_LINE_AMOUNT")))
        order.lineTotal += r.readElementText().toDouble(), path.removeLast();
      else if (p == QLatin1String("ORDER/ORDER_SUMMARY/TOTAL_AMOUNT"))
        order.totalAmount = r.readElementText().toDouble(), path.removeLast();
    } else if (r.isEndElement()) {
      // Pops the name pushed for this element's start, so the stack stays in step for elements
      // that are not read as text.
      path.removeLast();
    }
  }
  // On a parse error the id holds the message, so a later comparison with the order number fails
  // and shows why.
  if (r.hasError())
    order.id = QStringLiteral("error: ") + r.errorString();
  return order;
}

} // namespace

// The slots share one demo database, and some depend on earlier ones. ordersGoOutOnce marks every
// order exported, aCutRunWritesTheSameFileAgain expects that, and later slots clear exported_at
// again themselves.
class TstExchange : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // Opened once in initTestCase under dir_, and used by every slot that does not make its own
  // database.
  std::unique_ptr<backend::Storage> storage_;

  // The count of orders with no export mark, the figure the export tests follow.
  int unexported()
  {
    return backend::scalar(storage_->db(),
                           QStringLiteral("SELECT COUNT(*) FROM orders WHERE exported_at IS NULL"))
        .toInt();
  }

private slots:
  void initTestCase()
  {
    storage_ = std::make_unique<backend::Storage>(backend::StorageOptions{dir_.filePath("db"), {}});
    QString error;
    QVERIFY2(storage_->open(&error), qPrintable(error));
    // Demo data with 200 items and 3 dealers; it is filled only into an empty database.
    backend::DemoOptions demo;
    demo.items = 200;
    demo.dealers = 3;
    QVERIFY2(backend::fillDemoDataIfEmpty(*storage_, demo, &error), qPrintable(error));
    // The export tests need at least one order waiting, or their counts would prove nothing.
    QVERIFY(unexported() > 0);
  }

  // Every order goes out once, as an openTRANS file an XML parser reads
  // with its lines and totals; a second run writes nothing.
  void ordersGoOutOnce()
  {
    const int orders = unexported();
    backend::ExportOptions options;
    options.folder = dir_.filePath("out");
    // One file per order that has no mark, and after the run none is left without a mark.
    const backend::ExportResult first = backend::exportOrders(*storage_, options);
    QCOMPARE(first.written, orders);
    QCOMPARE(unexported(), 0);
    QCOMPARE(QDir(options.folder).entryList(QDir::Files).size(), orders);
    // Hidden files are listed too, so no file with ".part" in its name is left behind, not even
    // one whose name starts with a dot.
    QVERIFY(QDir(options.folder).entryList(QDir::Hidden | QDir::Files).filter(".part").isEmpty());

    const int order =
        backend::scalar(storage_->db(), QStringLiteral("SELECT MIN(sirano) FROM orders")).toInt();
    // The file name comes from the same orderFileName the export uses, so this opens the file
    // written for the lowest order number.
    QFile file(QDir(options.folder).filePath(backend::orderFileName(order, backend::OrderFormat::OpenTrans)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ParsedOrder parsed = parseOpenTrans(file.readAll());
    QCOMPARE(parsed.id, QString::number(order));
    // The buyer reference in the XML must be the dealer's code, reached through the order's
    // carino.
    QCOMPARE(parsed.buyer, backend::scalar(storage_->db(),
                                           QStringLiteral("SELECT d.code FROM orders o JOIN dealers "
                                                          "d ON d.carino = o.carino WHERE o.sirano = ?"),
                                           {order})
                               .toString());
    // Each order line must appear as one ORDER_ITEM with one supplier part code.
    const int lines =
        backend::scalar(storage_->db(), QStringLiteral("SELECT COUNT(*) FROM order_lines WHERE order_id = ?"),
                        {order})
            .toInt();
    QCOMPARE(parsed.items, lines);
    QCOMPARE(parsed.codes.size(), lines);
    QVERIFY(parsed.totalAmount > 0);
    // The tolerance is half a kuruş per line plus 0.001. With 4 lines that is 0.021, which takes
    // up rounding of each line amount.
    QVERIFY(qAbs(parsed.lineTotal - parsed.totalAmount) < 0.005 * lines + 0.001);

    // Every order now has its mark, so a second run writes no file.
    QCOMPARE(backend::exportOrders(*storage_, options).written, 0);
  }

  // A run cut short after the file was renamed into place and before its
  // order was marked writes the same file again, never a second order.
  void aCutRunWritesTheSameFileAgain()
  {
    backend::ExportOptions options;
    options.folder = dir_.filePath("cut");
    // ordersGoOutOnce already marked every order, so this run writes nothing and only makes the
    // empty "cut" folder.
    backend::exportOrders(*storage_, options); // nothing new: empty folder
    const int order =
        backend::scalar(storage_->db(), QStringLiteral("SELECT MAX(sirano) FROM orders")).toInt();
    // again with a date far in the past writes orders that already have a mark, filling the folder
    // with every order's file.
    options.again = true;
    options.since = QDate(2000, 1, 1);
    QVERIFY(backend::exportOrders(*storage_, options).written > 0);
    const QStringList before = QDir(options.folder).entryList(QDir::Files);
    // Clearing the mark on one order copies the state where its file was written but the mark was
    // not.
    backend::exec(storage_->db(), QStringLiteral("UPDATE orders SET exported_at = NULL WHERE sirano = ?"),
                  {order});
    options.again = false;
    const backend::ExportResult again = backend::exportOrders(*storage_, options);
    QCOMPARE(again.written, 1);
    // The normal run takes only the order whose mark was cleared. It uses the same file name, and
    // the folder's listing stays as it was, so the file is overwritten and not added.
    QCOMPARE(again.files, QStringList{backend::orderFileName(order, backend::OrderFormat::OpenTrans)});
    QCOMPARE(QDir(options.folder).entryList(QDir::Files), before);
  }

  void csvHasAHeaderAndOneLinePerOrderLine()
  {
    const int order =
        backend::scalar(storage_->db(), QStringLiteral("SELECT MIN(sirano) FROM orders")).toInt();
    const QByteArray csv = backend::orderDocument(*storage_, order, backend::OrderFormat::Csv);
    // The CSV starts with the exact byte prefix shown, followed by the header fields SIPARISNO,
    // TARIH, CARIKOD.
    QVERIFY(csv.startsWith("\xEF\xBB\xBFSIPARISNO;TARIH;CARIKOD;"));
    const int lines =
        backend::scalar(storage_->db(), QStringLiteral("SELECT COUNT(*) FROM order_lines WHERE order_id = ?"),
                        {order})
            .toInt();
    // One CRLF for the header and one for each order line, so every line ends in CRLF and no other
    // CRLF appears.
    QCOMPARE(csv.count("\r\n"), lines + 1);
    // An order number that does not exist gives an empty document and no exception.
    QVERIFY(backend::orderDocument(*storage_, 999999, backend::OrderFormat::Csv).isEmpty());
  }

  // A fresh database takes an ERP's parts file: Windows-1254, ';', decimal
  // commas; the search finds the parts by code, barcode and OEM number at
  // once; the same file again changes nothing.
  void partsComeInOnceAndAreFoundAtOnce()
  {
    QTemporaryDir dir;
    backend::Storage storage(backend::StorageOptions{dir.filePath("db"), {}});
    QString error;
    QVERIFY2(storage.open(&error), qPrintable(error));
    // The header mixes cases and dotted letters ("Kod", "Adı", "LİSTEFİYAT"). The first row has
    // two barcodes joined by '|' and a price with a dot for thousands. The second has a quoted
    // name with a ';' inside. Lines end in CRLF.
    const QString file = writeCp1254(
        dir, "parts.csv",
        "Kod;Adı;BARKOD;OEMNO;MARKA;LİSTEFİYAT;ISK1;KDV;KALAN;DURUM;RENK\r\n"
        "FR-1;FREN DİSKİ ÖN;8690000000011|4047024000011;1K0615301AA;BOSCH;1.234,50;10;20;14;1;KIRMIZI\r\n"
        "YG-2;\"YAĞ FİLTRESİ; UZUN\";8690000000028;03L115562;MANN;99,9;0;20;0;0;\r\n");
    backend::ImportSummary first = importKind(storage, "parts", file);
    QVERIFY2(first.ok(), qPrintable(first.errors.join('\n')));
    // RENK matches no known column, so it is reported and otherwise ignored rather than failing
    // the file.
    QCOMPARE(first.line(), QStringLiteral("added 2, changed 0, unchanged 0, withdrawn 0"));
    QCOMPARE(first.unknownColumns, QStringList{"RENK"});
    QSqlDatabase db = storage.db();
    // "1.234,50" is read with the dot as a thousands mark and the comma as the decimal one, giving
    // 1234.5.
    QCOMPARE(backend::scalar(db, "SELECT list_price FROM stock_items WHERE code = 'FR-1'").toDouble(),
             1234.5);
    QCOMPARE(backend::scalar(db, "SELECT name FROM stock_items WHERE code = 'YG-2'").toString(),
             QStringLiteral("YAĞ FİLTRESİ; UZUN"));
    QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM stock_list").toInt(), 2);
    // Each of these search keys finds the part exactly once: the code without its hyphen, the
    // first barcode, and the OEM number.
    for (const char *key : {"FR1", "8690000000011", "1K0615301AA"})
      QCOMPARE(
          backend::scalar(db, "SELECT COUNT(*) FROM stock_keys WHERE key = ?", {QString::fromLatin1(key)})
              .toInt(),
          1);
    // Nothing is left in the change queue after the commit, so the search list is already current.
    QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM stock_list_changes").toInt(), 0);

    const backend::ImportSummary again = importKind(storage, "parts", file);
    QCOMPARE(again.line(), QStringLiteral("added 0, changed 0, unchanged 2, withdrawn 0"));

    // A price file changes only the columns it has.
    const QString prices = writeCp1254(dir, "prices.csv", "KOD;LISTEFIYAT\nFR-1;1.300,00\nYG-2;99,90\n");
    // YG-2's "99,90" equals the stored 99.9, so only FR-1 counts as changed; the comparison is by
    // number and not by text.
    const backend::ImportSummary priced = importKind(storage, "prices", prices);
    QCOMPARE(priced.line(), QStringLiteral("added 0, changed 1, unchanged 1, withdrawn 0"));
    QCOMPARE(backend::scalar(db, "SELECT list_price FROM stock_items WHERE code = 'FR-1'").toDouble(),
             1300.0);
    // The price file has no ISK1 column, so FR-1 keeps the discount of 10 from the parts file.
    QCOMPARE(backend::scalar(db, "SELECT disc1 FROM stock_items WHERE code = 'FR-1'").toDouble(), 10.0);

    // With --full the parts the file does not name stop being sold.
    const QString one = writeCp1254(dir, "one.csv", "KOD;ADI;LISTEFIYAT\nFR-1;FREN DİSKİ ÖN;1.300,00\n");
    // full=true withdraws every part the file does not name: here YG-2.
    const backend::ImportSummary full = importKind(storage, "parts", one, false, true);
    QCOMPARE(full.withdrawn, 1);
    QCOMPARE(backend::scalar(db, "SELECT discontinued FROM stock_items WHERE code = 'YG-2'").toInt(), 1);
    // A withdrawn part is kept and marked discontinued, not deleted, so both rows remain.
    QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM stock_items").toInt(), 2);
  }

  // Past 2,000 changed parts: a price file changes the search list's rows in
  // place (their places and search rows stay), a file of new names makes the
  // list again; either way the list is current at the commit.
  void manyChangesKeepTheSearchListCurrent()
  {
    QTemporaryDir dir;
    backend::Storage storage(backend::StorageOptions{dir.filePath("db"), {}});
    QString error;
    QVERIFY2(storage.open(&error), qPrintable(error));
    // For P-7 the files give: parts at 7,50 with discount 5 and 1 on hand; prices 8,50 with
    // discount 7,5 and 0 on hand; names "YENİ PARÇA 2993" at 8,50.
    QString parts = "KOD;ADI;LISTEFIYAT;ISK1;KALAN\n", prices = "KOD;LISTEFIYAT;ISK1;KALAN\n",
            names = "KOD;ADI;LISTEFIYAT\n";
    for (int i = 1; i <= 2500; ++i) {
      parts += QStringLiteral("P-%1;PARÇA %1;%1,50;5;1\n").arg(i);
      prices += QStringLiteral("P-%1;%2,50;7,5;0\n").arg(i).arg(i + 1);
      names += QStringLiteral("P-%1;YENİ PARÇA %2;%3,50\n").arg(i).arg(3000 - i).arg(i + 1);
    }
    QVERIFY(importKind(storage, "parts", writeCp1254(dir, "parts.csv", parts)).ok());
    QSqlDatabase db = storage.db();
    auto listed = [&](const char *sql) { return backend::scalar(db, QString::fromLatin1(sql)); };
    // The rank and the count of text rows are taken now, so the checks below can show that the
    // price run updated rows in place.
    const qint64 rank = listed("SELECT rank FROM stock_list WHERE code = 'P-7'").toLongLong();
    const qint64 texts = listed("SELECT COUNT(*) FROM stock_list_text").toLongLong();

    const backend::ImportSummary priced =
        importKind(storage, "prices", writeCp1254(dir, "prices.csv", prices));
    QCOMPARE(priced.line(), QStringLiteral("added 0, changed 2500, unchanged 0, withdrawn 0"));
    // P-7 now shows 8.5 and discount 7.5, and the 0 on hand shows as status2 0.
    QCOMPARE(listed("SELECT list_price FROM stock_list WHERE code = 'P-7'").toDouble(), 8.5);
    QCOMPARE(listed("SELECT disc1 FROM stock_list WHERE code = 'P-7'").toDouble(), 7.5);
    QCOMPARE(listed("SELECT status2 FROM stock_list WHERE code = 'P-7'").toInt(), 0);
    // No list row shows a price that differs from its stock item.
    QCOMPARE(
        listed("SELECT COUNT(*) FROM stock_list WHERE list_price <> (SELECT i.list_price FROM stock_items i "
               "WHERE i.stokno = stock_list.stokno)")
            .toInt(),
        0);
    // The list's cached cells must equal stock_cells recomputed from the current item row, so
    // cells were refreshed along with the price.
    QCOMPARE(
        listed("SELECT cells FROM stock_list WHERE code = 'P-7'"),
        listed(
            "SELECT stock_cells(stokno, barcode, name, brand, model, finish_code, vat_rate, is_new, status1, "
            "status2, has_picture, oem1, oem2, oem3, oem4, oem_no, manufacturer_code, other_name, unit, "
            "main_group, special_code, on_hand, on_order, barcode_no, sub_group, code) FROM stock_items "
            "WHERE code = 'P-7'"));
    // The rank and the count of text rows did not move, so the price run kept rows in place and
    // did not rebuild the list.
    QCOMPARE(listed("SELECT rank FROM stock_list WHERE code = 'P-7'").toLongLong(), rank);
    QCOMPARE(listed("SELECT COUNT(*) FROM stock_list_text").toLongLong(), texts);
    QCOMPARE(listed("SELECT COUNT(*) FROM stock_list_changes").toInt(), 0);

    const backend::ImportSummary renamed = importKind(storage, "parts", writeCp1254(dir, "names.csv", names));
    QCOMPARE(renamed.line(), QStringLiteral("added 0, changed 2500, unchanged 0, withdrawn 0"));
    QCOMPARE(listed("SELECT COUNT(*) FROM stock_list_changes").toInt(), 0);
    // The new names run from 500 to 2999. The first row by rank is P-2000's "YENİ PARÇA 1000", so
    // the rebuilt list follows the new names.
    QCOMPARE(listed("SELECT name FROM stock_list ORDER BY rank LIMIT 1").toString(),
             QStringLiteral("YENİ PARÇA 1000"));
    // The names file has P-7's price as 8,50, the same as the price run gave it.
    QCOMPARE(listed("SELECT list_price FROM stock_list WHERE code = 'P-7'").toDouble(), 8.5);
    // The full-text search is asked with letters that have no Turkish marks and finds P-7's new
    // name once, so the search text is folded.
    QCOMPARE(
        listed("SELECT COUNT(*) FROM stock_list_search WHERE stock_list_search MATCH '\"YENI PARCA 2993\"'")
            .toInt(),
        1);
  }

  // One bad row deep inside stops the whole file, names its line and
  // column, and changes nothing; so does a missing required column.
  void aBadRowChangesNothing_data()
  {
    QTest::addColumn<QString>("badRow");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative price") << "X-250;PARÇA;-5"
                                    << "parts.csv:251: column LISTEFIYAT:";
    QTest::newRow("not a number") << "X-250;PARÇA;12a"
                                  << "parts.csv:251: column LISTEFIYAT:";
    QTest::newRow("duplicate code") << "X-7;PARÇA;5"
                                    << "parts.csv:251: column KOD: X-7 is also on line 8";
    // A name of 151 characters is too long for ADI.
    QTest::newRow("name too long") << "X-250;" + QString(151, 'A') + ";5"
                                   << "parts.csv:251: column ADI:";
    QTest::newRow("empty code") << ";PARÇA;5"
                                << "parts.csv:251: column KOD: empty";
  }
  void aBadRowChangesNothing()
  {
    QFETCH(QString, badRow);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    backend::Storage storage(backend::StorageOptions{dir.filePath("db"), {}});
    QString error;
    QVERIFY2(storage.open(&error), qPrintable(error));
    QString text = "KOD;ADI;LISTEFIYAT\n";
    // 400 rows, all valid except row 250, so any row imported before the error would show in the
    // count below.
    for (int i = 1; i <= 400; ++i)
      text += i == 250 ? badRow + "\n" : QStringLiteral("X-%1;PARÇA %1;%1,50\n").arg(i);
    const backend::ImportSummary summary = importKind(storage, "parts", writeCp1254(dir, "parts.csv", text));
    QVERIFY(!summary.ok());
    QVERIFY2(summary.errors.first().startsWith(expected), qPrintable(summary.errors.first()));
    // The bad row sits deep in the file, yet no stock item exists, so the import keeps all of the
    // file or none of it.
    QCOMPARE(backend::scalar(storage.db(), "SELECT COUNT(*) FROM stock_items").toInt(), 0);

    const backend::ImportSummary noName =
        importKind(storage, "parts", writeCp1254(dir, "noname.csv", "KOD;LISTEFIYAT\nA;1\n"));
    QVERIFY(!noName.ok());
    // The file has no ADI column at all, and the error names that column.
    QVERIFY2(noName.errors.first().contains("ADI"), qPrintable(noName.errors.first()));
  }

  // Salespeople, then their dealers, then a year of movements: a dealer's
  // balance is the file's movements to the kuruş; again, nothing changes.
  void dealersAndTheirLedgerComeIn()
  {
    QTemporaryDir dir;
    backend::Storage storage(backend::StorageOptions{dir.filePath("db"), {}});
    QString error;
    QVERIFY2(storage.open(&error), qPrintable(error));
    const QString people =
        writeCp1254(dir, "salespeople.csv", "SATICI;ADI;EPOSTA\nS1;AYŞE YILMAZ;ayse@x.com\n");
    QCOMPARE(importKind(storage, "salespeople", people).line(),
             QStringLiteral("added 1, changed 0, unchanged 0, withdrawn 0"));
    const QString dealers =
        writeCp1254(dir, "dealers.csv",
                    "CARIKOD;ADI;SATICI;LIMIT;IL\nC-1;ÖZ OTO;S1;50.000,00;İZMİR\nC-2;ŞEN OTO;;0;BURSA\n");
    backend::ImportSummary d = importKind(storage, "dealers", dealers);
    QVERIFY2(d.ok(), qPrintable(d.errors.join('\n')));
    QCOMPARE(d.added, 2);
    QSqlDatabase db = storage.db();
    QCOMPARE(backend::scalar(db, "SELECT credit_limit FROM dealers WHERE code = 'C-1'").toDouble(), 50000.0);
    QCOMPARE(backend::scalar(db, "SELECT s.code FROM dealers d JOIN salespeople s ON s.id = d.salesperson_id "
                                 "WHERE d.code = 'C-1'")
                 .toString(),
             QStringLiteral("S1"));
    // ŞEN OTO's search text holds the folded "SEN OTO".
    QVERIFY(backend::scalar(db, "SELECT search_text FROM dealers WHERE code = 'C-2'")
                .toString()
                .contains("SEN OTO"));

    QString ledger = "CARIKOD;BELGENO;TUR;TARIH;VADE;BORC;ALACAK;ACIKLAMA\n";
    // The expected balance is added up in whole kuruş, so the check does not rest on
    // floating-point sums.
    qint64 kurus = 0;
    for (int i = 1; i <= 365; ++i) {
      // Row i debits i*1234+7 kuruş, and every third row also credits i*999. For i = 3 that is
      // debit 3709, written "37,09", and credit 2997, written "29,97".
      const int debit = i * 1234 + 7, credit = i % 3 == 0 ? i * 999 : 0;
      kurus += debit - credit;
      ledger += QStringLiteral("C-1;F%1;%2;%3;;%4;%5;Fatura %1\n")
                    .arg(i)
                    .arg(i % 3 == 0 ? "Tahsilat" : "1")
                    .arg(QDate(2026, 1, 1).addDays(i - 1).toString("dd.MM.yyyy"))
                    .arg(QString::number(debit / 100) + "," +
                         QStringLiteral("%1").arg(debit % 100, 2, 10, QLatin1Char('0')))
                    .arg(QString::number(credit / 100) + "," +
                         QStringLiteral("%1").arg(credit % 100, 2, 10, QLatin1Char('0')));
    }
    const QString ledgerFile = writeCp1254(dir, "ledger.csv", ledger);
    backend::ImportSummary l = importKind(storage, "ledger", ledgerFile);
    QVERIFY2(l.ok(), qPrintable(l.errors.join('\n')));
    QCOMPARE(l.added, 365);
    const int carino = backend::scalar(db, "SELECT carino FROM dealers WHERE code = 'C-1'").toInt();
    // The stored sum is turned back into kuruş with llround, so the small error of a double does
    // not break the exact comparison.
    const qint64 stored = std::llround(
        backend::scalar(db, "SELECT SUM(debit - credit) FROM account_movements WHERE carino = ?", {carino})
            .toDouble() *
        100);
    QCOMPARE(stored, kurus);
    // F1's VADE is empty, and its due date comes out as its document date of 1 January 2026.
    QCOMPARE(backend::scalar(db, "SELECT due_date FROM account_movements WHERE doc_no = 'F1'").toString(),
             QStringLiteral("2026-01-01"));
    // Importing the same ledger again finds every movement unchanged and adds no duplicates.
    QCOMPARE(importKind(storage, "ledger", ledgerFile).line(),
             QStringLiteral("added 0, changed 0, unchanged 365, withdrawn 0"));
    QCOMPARE(importKind(storage, "dealers", dealers).line(),
             QStringLiteral("added 0, changed 0, unchanged 2, withdrawn 0"));

    const backend::ImportSummary unknown =
        importKind(storage, "ledger",
                   writeCp1254(dir, "bad.csv", "CARIKOD;BELGENO;TUR;TARIH;BORC\nC-9;X1;1;01.02.2026;5\n"));
    QVERIFY(!unknown.ok());
    QVERIFY2(unknown.errors.first().startsWith("bad.csv:2: column CARIKOD: no dealer C-9"),
             qPrintable(unknown.errors.first()));
  }

  // What the ERP did with an order reaches its lines and state.
  void orderResponsesCloseTheLoop()
  {
    QSqlDatabase db = storage_->db();
    // A line with at least 2 ordered means that delivering 1 is only part of it. Only orders with
    // status below 6 are picked.
    QSqlQuery q = backend::exec(
        db, "SELECT l.order_id, s.code, l.quantity, l.sirano FROM order_lines l JOIN stock_items s "
            "ON s.stokno = l.stokno JOIN orders o ON o.sirano = l.order_id "
            "WHERE l.quantity >= 2 AND o.status < 6 ORDER BY l.sirano LIMIT 1");
    QVERIFY(q.next());
    const int order = q.value(0).toInt();
    const QString code = q.value(1).toString();
    const int line = q.value(3).toInt();
    // The result query is closed before the import runs on the same database.
    q.finish();
    QTemporaryDir dir;
    const QString file =
        writeCp1254(dir, "responses.csv",
                    QStringLiteral("SIPARISNO;KOD;TESLIMEDILEN;DURUM;ALANNOTU\n%1;%2;1;Parçalı "
                                   "Hazırlandı;Kalanı yarın\n")
                        .arg(order)
                        .arg(code));
    const backend::ImportSummary summary = importKind(*storage_, "order-responses", file);
    QVERIFY2(summary.ok(), qPrintable(summary.errors.join('\n')));
    // The row that matches by order number and part code is counted as one change.
    QCOMPARE(summary.changed, 1);
    QCOMPARE(backend::scalar(db, "SELECT delivered FROM order_lines WHERE sirano = ?", {line}).toDouble(),
             1.0);
    // The DURUM text "Parçalı Hazırlandı" becomes order status 4, and ALANNOTU goes to the order's
    // message.
    QCOMPARE(backend::scalar(db, "SELECT status FROM orders WHERE sirano = ?", {order}).toInt(), 4);
    QCOMPARE(backend::scalar(db, "SELECT our_message FROM orders WHERE sirano = ?", {order}).toString(),
             QStringLiteral("Kalanı yarın"));
    // The same responses again change nothing.
    QCOMPARE(importKind(*storage_, "order-responses", file).line(),
             QStringLiteral("added 0, changed 0, unchanged 1, withdrawn 0"));
    const backend::ImportSummary wrong = importKind(
        *storage_, "order-responses",
        writeCp1254(dir, "wrong.csv",
                    QStringLiteral("SIPARISNO;KOD;TESLIMEDILEN\n%1;%2;99999\n").arg(order).arg(code)));
    QVERIFY(!wrong.ok());
    QVERIFY2(wrong.errors.first().contains("column TESLIMEDILEN"), qPrintable(wrong.errors.first()));
  }

  // Accounts come in without passwords in the file: new ones get a one-time
  // password in a file only its owner reads, which logs them in; the same
  // file again changes nothing; a passwords file is never overwritten; an
  // account that stops or moves loses its sessions, one whose e-mail changes
  // keeps them.
  void accountsComeInWithOneTimePasswords()
  {
    QTemporaryDir dir;
    const std::unique_ptr<backend::Storage> storage = siteWithDealers(dir);
    QSqlDatabase db = storage->db();
    // TIP 1 is a staff account with salesperson S1, 3 is tied to dealer C-1 and 4 to C-2. AKTIF is
    // "1", empty and "E".
    const QString file = writeCp1254(dir, "accounts.csv",
                                     "KULLANICI;TIP;CARIKOD;SATICI;EPOSTA;AKTIF\n"
                                     "AYSE;1;;S1;ayse@x.com;1\n"
                                     "OZOTO;3;C-1;;oz@x.com;\n"
                                     "SENOTO;4;C-2;;;E\n");
    backend::ImportOptions options;
    options.kind = "accounts";
    options.file = file;
    // Passwords are written only when passwordsOut is set, to the path given there.
    options.passwordsOut = dir.filePath("passwords.txt");
    const backend::ImportSummary summary = backend::importFile(*storage, options);
    QVERIFY2(summary.ok(), qPrintable(summary.errors.join('\n')));
    QCOMPARE(summary.line(), QStringLiteral("added 3, changed 0, unchanged 0, withdrawn 0"));
    QFile passwords(options.passwordsOut);
    // No read or write bit for group or others may be set on the passwords file.
    QCOMPARE(passwords.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(passwords.open(QIODevice::ReadOnly));
    // Each line is "user;password". The password must be at least 12 characters and must check
    // against the hash stored for that user.
    const QStringList lines = QString::fromUtf8(passwords.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (const QString &line : lines) {
      const QString user = line.section(';', 0, 0), password = line.section(';', 1);
      QVERIFY(password.size() >= 12);
      QVERIFY(backend::verifyPassword(
          backend::scalar(db, "SELECT password FROM accounts WHERE username = ?", {user}).toString(),
          password));
    }
    QCOMPARE(backend::scalar(db, "SELECT d.code FROM accounts a JOIN dealers d ON d.carino = a.carino "
                                 "WHERE a.username = 'OZOTO'")
                 .toString(),
             QStringLiteral("C-1"));
    QCOMPARE(backend::scalar(db,
                             "SELECT s.code FROM accounts a JOIN salespeople s ON s.id = a.salesperson_id "
                             "WHERE a.username = 'AYSE'")
                 .toString(),
             QStringLiteral("S1"));
    // OZOTO's AKTIF was empty, and a new account still comes out active.
    QCOMPARE(backend::scalar(db, "SELECT active FROM accounts WHERE username = 'OZOTO'").toInt(), 1);

    // Again: nothing changes, and an existing passwords file stops the run.
    QCOMPARE(importKind(*storage, "accounts", file).line(),
             QStringLiteral("added 0, changed 0, unchanged 3, withdrawn 0"));
    // The same options again name a passwords file that now exists, so the run throws and does not
    // overwrite it.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, backend::importFile(*storage, options));

    // Without --passwords-out a new account cannot log in yet.
    QCOMPARE(
        importKind(*storage, "accounts", writeCp1254(dir, "new.csv", "KULLANICI;TIP;CARIKOD\nYENI;3;C-1\n"))
            .added,
        1);
    // Added without passwordsOut, the account has no password it can log in with, not even the
    // empty one.
    QVERIFY(!backend::verifyPassword(
        backend::scalar(db, "SELECT password FROM accounts WHERE username = 'YENI'").toString(), QString()));

    // Gives the account a computer id of "PC-<id>" and a session token for that id lasting 3600
    // seconds. It returns the token and the computer id for the checks below.
    auto session = [&](const char *user) {
      const int id =
          backend::scalar(db, "SELECT sirano FROM accounts WHERE username = ?", {QString::fromLatin1(user)})
              .toInt();
      backend::exec(db, "UPDATE accounts SET computer_id = ? WHERE sirano = ?",
                    {QStringLiteral("PC-%1").arg(id), id});
      return std::pair{backend::newSessionToken(*storage, id, QStringLiteral("PC-%1").arg(id), 3600),
                       QStringLiteral("PC-%1").arg(id)};
    };
    const auto oz = session("OZOTO"), sen = session("SENOTO"), ayse = session("AYSE");
    // The header has no TIP, which existing accounts don't need. OZOTO stops (AKTIF 0), SENOTO
    // moves to dealer C-1, and AYSE changes only her e-mail.
    const backend::ImportSummary changed = importKind(*storage, "accounts",
                                                      writeCp1254(dir, "changes.csv",
                                                                  "KULLANICI;CARIKOD;EPOSTA;AKTIF\n"
                                                                  "OZOTO;C-1;oz@x.com;0\n"
                                                                  "SENOTO;C-1;;\n"
                                                                  "AYSE;;yeni@x.com;\n"));
    QVERIFY2(changed.ok(), qPrintable(changed.errors.join('\n')));
    QCOMPARE(changed.changed, 3);
    // Stopping OZOTO and moving SENOTO end their sessions, while AYSE's change of e-mail leaves
    // hers valid.
    QVERIFY(!backend::checkSessionToken(*storage, oz.first, oz.second, 3600));
    QVERIFY(!backend::checkSessionToken(*storage, sen.first, sen.second, 3600));
    QVERIFY(backend::checkSessionToken(*storage, ayse.first, ayse.second, 3600));
  }

  void aBadAccountChangesNothing_data()
  {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown dealer") << "B;3;C-9;"
                                    << "accounts.csv:3: column CARIKOD: no dealer C-9";
    QTest::newRow("dealer without a dealer") << "B;4;;"
                                             << "accounts.csv:3: column CARIKOD: a dealer's account";
    QTest::newRow("staff with a dealer") << "B;1;C-1;S1"
                                         << "accounts.csv:3: column CARIKOD: a staff account";
    QTest::newRow("dealer with a salesperson") << "B;3;C-1;S1"
                                               << "accounts.csv:3: column SATICI: a dealer's account";
    QTest::newRow("unknown salesperson") << "B;2;;S9"
                                         << "accounts.csv:3: column SATICI: no salesperson S9";
    QTest::newRow("type 5") << "B;5;C-1;"
                            << "accounts.csv:3: column TIP: 5 is no account type 1 to 4";
    QTest::newRow("new without a type") << "B;;C-1;"
                                        << "accounts.csv:3: column TIP: a new account needs it";
    QTest::newRow("twice") << "A;3;C-1;"
                           << "accounts.csv:3: column KULLANICI: A is also on line 2";
    QTest::newRow("no name") << ";3;C-1;"
                             << "accounts.csv:3: column KULLANICI: empty";
  }
  void aBadAccountChangesNothing()
  {
    QFETCH(QString, row);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const std::unique_ptr<backend::Storage> storage = siteWithDealers(dir);
    const backend::ImportSummary summary =
        importKind(*storage, "accounts",
                   writeCp1254(dir, "accounts.csv", "KULLANICI;TIP;CARIKOD;SATICI\nA;3;C-1;\n" + row + "\n"));
    QVERIFY(!summary.ok());
    QVERIFY2(summary.errors.first().startsWith(expected), qPrintable(summary.errors.first()));
    QCOMPARE(backend::scalar(storage->db(), "SELECT COUNT(*) FROM accounts").toInt(), 0);
  }

  // An invoice's lines come in by its document number and their line
  // number; a line without a part (labour) is kept; again, nothing changes.
  void invoiceLinesComeIn()
  {
    QTemporaryDir dir;
    const std::unique_ptr<backend::Storage> storage = siteWithDealers(dir);
    QSqlDatabase db = storage->db();
    const QString file = writeCp1254(dir, "lines.csv",
                                     "BELGENO;SATIR;KOD;BARKOD;ADI;MIKTAR;BIRIMFIYAT;ISKONTO;KDV\n"
                                     "F1;1;FR-1;8690000000011;FREN DİSKİ ÖN;2;1.234,50;10;20\n"
                                     "F1;2;;;İŞÇİLİK;1;250;;20\n"
                                     "I1;1;FR-1;;;1;1.234,50;10;20\n");
    backend::ImportSummary summary = importKind(*storage, "invoice-lines", file);
    QVERIFY2(summary.ok(), qPrintable(summary.errors.join('\n')));
    QCOMPARE(summary.added, 3);
    QSqlQuery q = backend::exec(
        db, "SELECT l.stokno, l.stock_name, l.quantity, l.unit_price, l.discount_rate, l.vat_rate "
            "FROM invoice_lines l JOIN account_movements m ON m.id = l.movement_id "
            "WHERE m.doc_no = 'F1' ORDER BY l.line_no");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(),
             backend::scalar(db, "SELECT stokno FROM stock_items WHERE code = 'FR-1'").toInt());
    QCOMPARE(q.value(1).toString(), QStringLiteral("FREN DİSKİ ÖN"));
    QCOMPARE(q.value(2).toDouble(), 2.0);
    QCOMPARE(q.value(3).toDouble(), 1234.5);
    QCOMPARE(q.value(4).toDouble(), 10.0);
    QVERIFY(q.next());
    // The labour line keeps no part, and its empty discount is stored as 0.
    QVERIFY(q.value(0).isNull());
    QCOMPARE(q.value(4).toDouble(), 0.0);
    q.finish();
    // I1's line gave no name, so it takes the name of part FR-1.
    QCOMPARE(backend::scalar(db, "SELECT l.stock_name FROM invoice_lines l JOIN account_movements m ON "
                                 "m.id = l.movement_id WHERE m.doc_no = 'I1'")
                 .toString(),
             QStringLiteral("FREN DİSKİ ÖN")); // the part's name where the file gives none
    QCOMPARE(importKind(*storage, "invoice-lines", file).line(),
             QStringLiteral("added 0, changed 0, unchanged 3, withdrawn 0"));
    const backend::ImportSummary price = importKind(
        *storage, "invoice-lines", writeCp1254(dir, "price.csv", "BELGENO;SATIR;BIRIMFIYAT\nF1;2;300\n"));
    QCOMPARE(price.line(), QStringLiteral("added 0, changed 1, unchanged 0, withdrawn 0"));
  }

  void aBadInvoiceLineChangesNothing_data()
  {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown invoice") << "F9;1;FR-1;1;5;20"
                                     << "lines.csv:3: column BELGENO: no invoice F9";
    // T1 is a collection in the ledger, not an invoice, so lines cannot hang on it.
    QTest::newRow("a collection is no invoice") << "T1;1;FR-1;1;5;20"
                                                << "lines.csv:3: column BELGENO: no invoice T1";
    QTest::newRow("unknown part") << "F1;2;XX;1;5;20"
                                  << "lines.csv:3: column KOD: no part XX";
    QTest::newRow("line 0") << "F1;0;FR-1;1;5;20"
                            << "lines.csv:3: column SATIR:";
    QTest::newRow("VAT over 100") << "F1;2;FR-1;1;5;120"
                                  << "lines.csv:3: column KDV: 120 is outside 0 to 100";
    QTest::newRow("no quantity") << "F1;2;FR-1;;5;20"
                                 << "lines.csv:3: column MIKTAR: a new row needs it";
    QTest::newRow("twice") << "F1;1;FR-1;1;5;20"
                           << "lines.csv:3: the same";
  }
  void aBadInvoiceLineChangesNothing()
  {
    QFETCH(QString, row);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const std::unique_ptr<backend::Storage> storage = siteWithDealers(dir);
    const backend::ImportSummary summary =
        importKind(*storage, "invoice-lines",
                   writeCp1254(dir, "lines.csv",
                               "BELGENO;SATIR;KOD;MIKTAR;BIRIMFIYAT;KDV\nF1;1;FR-1;1;5;20\n" + row + "\n"));
    QVERIFY(!summary.ok());
    QVERIFY2(summary.errors.first().startsWith(expected), qPrintable(summary.errors.first()));
    QCOMPARE(backend::scalar(storage->db(), "SELECT COUNT(*) FROM invoice_lines").toInt(), 0);
  }

  // Pictures named by the part's code (exactly, else folded) are kept as
  // JPEGs of at most 800 x 800 and handed out instead of the placeholder;
  // the same folder again changes nothing, a changed file changes its part.
  void picturesComeInAndAreServed()
  {
    QTemporaryDir dir;
    const std::unique_ptr<backend::Storage> storage = siteWithDealers(dir);
    QSqlDatabase db = storage->db();
    QVERIFY(QDir(dir.path()).mkdir("pictures"));
    const QString folder = dir.filePath("pictures");
    // A 1600 x 1200 red JPEG is larger than the 800 x 800 limit and must be scaled down.
    QImage wide(1600, 1200, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QVERIFY(wide.save(folder + "/FR-1.jpg", "JPEG"));
    // A fully transparent 40 x 30 PNG, named with mixed case and an upper-case extension, has to
    // be matched to YG-2 by folding.
    QImage clear(40, 30, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QVERIFY(clear.save(folder + "/Yg-2.PNG", "PNG")); // the part's code is YG-2
    // A file that is not a picture sits in the folder, and the import still adds only the 2
    // pictures.
    QFile notes(folder + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    const int fr1 = backend::scalar(db, "SELECT stokno FROM stock_items WHERE code = 'FR-1'").toInt();
    backend::ServerContext context(*storage);
    // The placeholder is fetched before the import, to compare with what is served afterwards.
    const QByteArray placeholder = backend::stockPicture(context, fr1);

    backend::ImportSummary summary = importKind(*storage, "pictures", folder);
    QVERIFY2(summary.ok(), qPrintable(summary.errors.join('\n')));
    QCOMPARE(summary.line(), QStringLiteral("added 2, changed 0, unchanged 0, withdrawn 0"));
    const QByteArray served = backend::stockPicture(context, fr1);
    QVERIFY(served != placeholder);
    const QImage stored = QImage::fromData(served, "JPEG");
    // 1600 x 1200 scaled to fit 800 x 800 keeps its 4:3 shape, giving 800 x 600.
    QCOMPARE(stored.size(), QSize(800, 600));
    // JPEG is lossy, so the colour is checked with margins and not as exact red.
    QVERIFY(qRed(stored.pixel(400, 300)) > 200 && qGreen(stored.pixel(400, 300)) < 60);
    const QImage onWhite = QImage::fromData(backend::stockPicture(
        context, backend::scalar(db, "SELECT stokno FROM stock_items WHERE code = 'YG-2'").toInt()));
    // Smaller than the limit, it keeps its own size. Its transparent pixels come out near white,
    // since JPEG has no alpha channel.
    QCOMPARE(onWhite.size(), QSize(40, 30));
    QVERIFY(qGray(onWhite.pixel(20, 15)) > 240);
    // The picture flag is set both on the stock items and in the search list.
    QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM stock_items WHERE has_picture = 1").toInt(), 2);
    QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM stock_list WHERE has_picture = 1").toInt(), 2);

    // An unchanged folder changes nothing, and a changed FR-1.jpg counts as one change.
    QCOMPARE(importKind(*storage, "pictures", folder).line(),
             QStringLiteral("added 0, changed 0, unchanged 2, withdrawn 0"));
    wide.fill(Qt::blue);
    QVERIFY(wide.save(folder + "/FR-1.jpg", "JPEG"));
    QCOMPARE(importKind(*storage, "pictures", folder).line(),
             QStringLiteral("added 0, changed 1, unchanged 1, withdrawn 0"));
    QVERIFY(qBlue(QImage::fromData(backend::stockPicture(context, fr1)).pixel(10, 10)) > 200);
  }

  void aBadPictureChangesNothing_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not an image") << "YG-2.jpg" << QByteArray("not a picture") << "YG-2.jpg: not a readable";
    // The file holds only the eight header bytes given and no image data after them.
    QTest::newRow("cut short") << "YG-2.png" << QByteArray("\x89PNG\r\n\x1a\n", 8)
                               << "YG-2.png: not a readable";
    // An empty bytes value means a valid PNG is written under the row's name.
    QTest::newRow("no such part") << "NOPE.jpg" << QByteArray() << "NOPE.jpg: no part NOPE";
    QTest::newRow("two files of a part")
        << "fr-1.png" << QByteArray() << "fr-1.png: the part of fr-1 has a picture in FR-1.jpg";
  }
  void aBadPictureChangesNothing()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const std::unique_ptr<backend::Storage> storage = siteWithDealers(dir);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    // FR-1.jpg is always written as a valid picture, so the checks below show that even it is not
    // kept.
    QVERIFY(image.save(dir.filePath("FR-1.jpg"), "JPEG"));
    if (bytes.isEmpty())
      QVERIFY(image.save(dir.filePath(name), "PNG"));
    else {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    const backend::ImportSummary summary = importKind(*storage, "pictures", dir.path());
    QVERIFY(!summary.ok());
    QVERIFY2(summary.errors.first().startsWith(expected), qPrintable(summary.errors.join('\n')));
    // With one bad file the valid FR-1.jpg is not stored either, and no part is flagged.
    QCOMPARE(backend::scalar(storage->db(), "SELECT COUNT(*) FROM stock_pictures").toInt(), 0);
    QCOMPARE(backend::scalar(storage->db(), "SELECT COUNT(*) FROM stock_items WHERE has_picture = 1").toInt(),
             0);
  }

  // A connector's key is shown once, kept only as its hash, and stops
  // working when revoked; its name may then be given to a new key.
  void integrationKeysAreHashedAndRevocable()
  {
    QTemporaryDir dir;
    backend::Storage storage(backend::StorageOptions{dir.filePath("db"), {}});
    QString error;
    QVERIFY2(storage.open(&error), qPrintable(error));
    const QString key = backend::createIntegrationKey(storage, "LOGO");
    QCOMPARE(backend::checkIntegrationKey(storage, key), std::optional<QString>("LOGO"));
    // No row stores the key itself as its hash.
    QCOMPARE(backend::scalar(storage.db(), "SELECT COUNT(*) FROM integration_keys WHERE key_hash = ?", {key})
                 .toInt(),
             0);
    // A second key under a name that still has an active key throws.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, backend::createIntegrationKey(storage, "LOGO"));
    QString wrong = key;
    // Changing only the first character gives a key of the same length that differs from the real
    // one.
    wrong[0] = key[0] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
    QVERIFY(!backend::checkIntegrationKey(storage, wrong));
    QVERIFY(!backend::checkIntegrationKey(storage, QString()));
    QVERIFY(backend::revokeIntegrationKey(storage, "LOGO"));
    QVERIFY(!backend::checkIntegrationKey(storage, key));
    // Revoking returns true only while an active key of that name exists.
    QVERIFY(!backend::revokeIntegrationKey(storage, "LOGO"));
    QVERIFY(backend::createIntegrationKey(storage, "LOGO") != key);
    const QList<backend::IntegrationKey> keys = backend::integrationKeys(storage);
    QCOMPARE(keys.size(), 2);
    // The revoked key was used by the checks above, so it has a last-use time. The new key has
    // been neither used nor revoked.
    QVERIFY(!keys[0].revokedAt.isEmpty() && !keys[0].lastUsedAt.isEmpty());
    QVERIFY(keys[1].revokedAt.isEmpty() && keys[1].lastUsedAt.isEmpty());
  }

  // A connector without a valid key is refused before anything is read;
  // calls from one address beyond the minute's figure are refused too.
  void connectorsNeedAValidKey_data()
  {
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("none") << QByteArray();
    QTest::newRow("not a bearer") << QByteArray("Basic dXNlcjpwYXNz");
    QTest::newRow("unknown key") << QByteArray("Bearer ") + QByteArray(64, 'a');
    // "revoked" is a marker, not a header value: the test replaces it with a real key it has just
    // revoked.
    QTest::newRow("revoked key") << QByteArray("revoked");
  }
  void connectorsNeedAValidKey()
  {
    QFETCH(QByteArray, authorization);
    if (authorization == "revoked") {
      authorization = "Bearer " + backend::createIntegrationKey(*storage_, "OLD").toLatin1();
      QVERIFY(backend::revokeIntegrationKey(*storage_, "OLD"));
    }
    // Each row gets its own limiter, so one row's calls don't count against the next.
    backend::RateLimiter limiter;
    backend::ApiRequest request{"GET", "/api/v1/orders", {}, authorization, {}, "10.0.0.9"};
    // This turns off the web warnings while refused calls are made, and the scope guard turns them
    // back on when the slot ends.
    QLoggingCategory::setFilterRules(QStringLiteral("tarvesa.server.web.warning=false"));
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    const backend::ApiAnswer answer = backend::answerApi(*storage_, limiter, request);
    QCOMPARE(answer.status, 401);
    QVERIFY(answer.body.contains("integration key"));
    // Together with the refused call above, this makes kApiCallsPerMinute calls from 10.0.0.9. The
    // next one gets 429, so refused calls count against the limit too.
    for (int i = 1; i < backend::kApiCallsPerMinute; ++i)
      backend::answerApi(*storage_, limiter, request);
    QCOMPARE(backend::answerApi(*storage_, limiter, request).status, 429);
  }

  // With a key: an import by body (dry, then for real, then a bad file that
  // changes nothing), the orders not yet exported, one of them as openTRANS,
  // and its export mark; every call recorded under the key's name.
  void connectorsImportAndTakeOrders()
  {
    const QString key = backend::createIntegrationKey(*storage_, "ERP");
    backend::RateLimiter limiter;
    // The target is split into path and query. A JSON answer is parsed, and any other answer is
    // wrapped as {"document": body} so callers always get an object.
    auto call = [&](const QByteArray &method, const QString &target, const QByteArray &body = {}) {
      const QUrl url(target);
      backend::ApiRequest request{method, url.path(), QUrlQuery(url), "Bearer " + key.toLatin1(),
                                  body,   "10.0.0.1"};
      const backend::ApiAnswer answer = backend::answerApi(*storage_, limiter, request);
      return std::pair{answer.status, answer.type.contains("json")
                                          ? QJsonDocument::fromJson(answer.body).object()
                                          : QJsonObject{{"document", QString::fromUtf8(answer.body)}}};
    };
    QSqlDatabase db = storage_->db();
    const QString code =
        backend::scalar(db, "SELECT code FROM stock_items ORDER BY stokno LIMIT 1").toString();
    const double price =
        backend::scalar(db, "SELECT list_price FROM stock_items WHERE code = ?", {code}).toDouble();
    // The file raises the first part's price by 1 and writes it with a decimal comma.
    const QByteArray file =
        ("KOD;LISTEFIYAT\n" + code + ";" + QString::number(price + 1, 'f', 2).replace('.', ',') + "\n")
            .toUtf8();
    // dry-run=1 reports the change and its details but leaves the stored price as it was.
    auto [status, answer] = call("POST", "/api/v1/import/prices?dry-run=1", file);
    QCOMPARE(status, 200);
    QCOMPARE(answer["changed"].toInt(), 1);
    QVERIFY(!answer["changes"].toArray().isEmpty());
    QCOMPARE(backend::scalar(db, "SELECT list_price FROM stock_items WHERE code = ?", {code}).toDouble(),
             price);
    std::tie(status, answer) = call("POST", "/api/v1/import/prices", file);
    QCOMPARE(status, 200);
    QCOMPARE(answer["summary"].toString(), QStringLiteral("added 0, changed 1, unchanged 0, withdrawn 0"));
    QCOMPARE(backend::scalar(db, "SELECT list_price FROM stock_items WHERE code = ?", {code}).toDouble(),
             price + 1);
    std::tie(status, answer) = call("POST", "/api/v1/import/prices", "KOD;LISTEFIYAT\nNOPE;1\n");
    QCOMPARE(status, 422);
    // A body import names the kind in place of a file name, so the error reads "prices:2".
    QCOMPARE(answer["errors"].toArray().first().toString(),
             QStringLiteral("prices:2: column KOD: no part NOPE"));
    // Pictures cannot be imported by body, and GET on an import path is 405.
    QCOMPARE(call("POST", "/api/v1/import/pictures", "x").first, 404);
    QCOMPARE(call("GET", "/api/v1/import/prices").first, 405);

    // exported_at is cleared on all orders, so the pending list below has every order.
    backend::exec(db, "UPDATE orders SET exported_at = NULL");
    std::tie(status, answer) = call("GET", "/api/v1/orders?after=0&pending=1");
    QCOMPARE(status, 200);
    const QJsonArray orders = answer["orders"].toArray();
    QCOMPARE(orders.size(), unexported());
    const int order = orders.first().toObject()["number"].toInt();
    std::tie(status, answer) = call("GET", QStringLiteral("/api/v1/orders/%1").arg(order));
    QCOMPARE(status, 200);
    QCOMPARE(parseOpenTrans(answer["document"].toString().toUtf8()).id, QString::number(order));
    QCOMPARE(call("POST", QStringLiteral("/api/v1/orders/%1/exported").arg(order)).first, 200);
    // Marking one order exported takes exactly that one out of the pending orders.
    QCOMPARE(unexported(), orders.size() - 1);
    QCOMPARE(call("GET", QStringLiteral("/api/v1/orders?after=%1&pending=1").arg(order))
                 .second["orders"]
                 .toArray()
                 .size(),
             orders.size() - 1);
    QCOMPARE(call("POST", "/api/v1/orders/999999/exported").first, 404);
    QCOMPARE(call("GET", "/api/v1/orders?after=abc").first, 400);
    // The calls are recorded under actor "api:ERP", after the key's name.
    QCOMPARE(backend::scalar(
                 db, "SELECT COUNT(*) FROM exchange_runs WHERE actor = 'api:ERP' AND direction = 'api'")
                 .toInt(),
             7);
  }

  // Over HTTP: an import's body may be larger than the forms' 64 KiB, no
  // other call's; a refused key is told how to authenticate.
  void connectorsOverHttp()
  {
    backend::ServerContext context(*storage_);
    backend::WebHost web(context, backend::WebHostOptions{});
    QString error;
    // Port 0 lets the system pick a free port, which web.port() then reports.
    QVERIFY2(web.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    const QString key = backend::createIntegrationKey(*storage_, "HTTP");
    QNetworkAccessManager network;
    auto post = [&](const QString &path, const QByteArray &body, bool withKey = true) {
      QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(web.port()).arg(path)));
      r.setHeader(QNetworkRequest::ContentTypeHeader, "text/csv");
      if (withKey)
        r.setRawHeader("Authorization", "Bearer " + key.toLatin1());
      QNetworkReply *reply = network.post(r, body);
      // QSignalSpy::wait runs an event loop for up to 20 seconds, which the network reply needs to
      // finish.
      QSignalSpy finished(reply, &QNetworkReply::finished);
      finished.wait(20000);
      const std::tuple<int, QByteArray, QByteArray> answer{
          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
          reply->rawHeader("WWW-Authenticate"), reply->readAll()};
      reply->deleteLater();
      return answer;
    };
    QByteArray big = "KOD;KALAN;NOT\n";
    QSqlQuery codes =
        backend::exec(storage_->db(), "SELECT DISTINCT code FROM stock_items ORDER BY code LIMIT 200");
    while (codes.next())
      big += codes.value(0).toString().toUtf8() + ";5;" + QByteArray(500, 'x') + "\n";
    codes.finish();
    QVERIFY(big.size() > 64 * 1024);
    const auto [status, authenticate, body] = post("/api/v1/import/stock", big);
    QCOMPARE(status, 200);
    QVERIFY2(body.contains("\"ok\":true"), body.constData());
    // Another call announcing as large a body is refused before it is sent.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, web.port());
    QVERIFY(socket.waitForConnected(3000));
    // A non-import call announces 102400 bytes but sends no body. A 413 answer can then only come
    // from the headers.
    socket.write("POST /api/v1/orders/1/exported HTTP/1.1\r\nHost: x\r\nContent-Length: 102400\r\n\r\n");
    QVERIFY(socket.waitForReadyRead(5000));
    QVERIFY(socket.readLine().startsWith("HTTP/1.1 413"));
    const auto refused = post("/api/v1/import/stock", "KOD;KALAN\n", false);
    QCOMPARE(std::get<0>(refused), 401);
    // With no key the answer is 401, and WWW-Authenticate names the Bearer scheme.
    QCOMPARE(std::get<1>(refused), QByteArray("Bearer"));
  }

  void anUnwritableFolderIsAnErrorAndMarksNothing()
  {
    backend::exec(storage_->db(), QStringLiteral("UPDATE orders SET exported_at = NULL"));
    const int orders = unexported();
    // A plain file named "blocker" stands where a parent folder is needed, so the export cannot
    // make "blocker/out".
    QFile blocker(dir_.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    backend::ExportOptions options;
    options.folder = dir_.filePath("blocker/out"); // a file stands where the folder would be
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, backend::exportOrders(*storage_, options));
    // The export throws, and every order keeps having no mark.
    QCOMPARE(unexported(), orders);
  }
};

QTEST_MAIN(TstExchange)
#include "tst_exchange.moc"
