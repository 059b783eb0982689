// The exchange with the wholesaler's ERP: the orders out, each exactly once.

#include "admin/demodata.h"
#include "exchange/orderexport.h"
#include "storage/storage.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

namespace {

struct ParsedOrder {
  QString id, buyer;
  int items = 0;
  double lineTotal = 0, totalAmount = 0;
  QStringList codes;
};

// Reads an openTRANS order the way an ERP's XML parser would.
ParsedOrder parseOpenTrans(const QByteArray &xml)
{
  ParsedOrder order;
  QXmlStreamReader r(xml);
  QStringList path;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      path.append(r.name().toString());
      const QString p = path.join(QLatin1Char('/'));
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
      path.removeLast();
    }
  }
  if (r.hasError())
    order.id = QStringLiteral("error: ") + r.errorString();
  return order;
}

} // namespace

class TstExchange : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<backend::Storage> storage_;

  int unexported()
  {
    return backend::scalar(storage_->db(), QStringLiteral("SELECT COUNT(*) FROM orders WHERE exported_at IS NULL"))
        .toInt();
  }

private slots:
  void initTestCase()
  {
    storage_ = std::make_unique<backend::Storage>(backend::StorageOptions{dir_.filePath("db"), {}});
    QString error;
    QVERIFY2(storage_->open(&error), qPrintable(error));
    backend::DemoOptions demo;
    demo.items = 200;
    demo.dealers = 3;
    QVERIFY2(backend::fillDemoDataIfEmpty(*storage_, demo, &error), qPrintable(error));
    QVERIFY(unexported() > 0);
  }

  // Every order goes out once, as an openTRANS file an XML parser reads
  // with its lines and totals; a second run writes nothing.
  void ordersGoOutOnce()
  {
    const int orders = unexported();
    backend::ExportOptions options;
    options.folder = dir_.filePath("out");
    const backend::ExportResult first = backend::exportOrders(*storage_, options);
    QCOMPARE(first.written, orders);
    QCOMPARE(unexported(), 0);
    QCOMPARE(QDir(options.folder).entryList(QDir::Files).size(), orders);
    QVERIFY(QDir(options.folder).entryList(QDir::Hidden | QDir::Files).filter(".part").isEmpty());

    const int order = backend::scalar(storage_->db(), QStringLiteral("SELECT MIN(sirano) FROM orders")).toInt();
    QFile file(QDir(options.folder).filePath(backend::orderFileName(order, backend::OrderFormat::OpenTrans)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ParsedOrder parsed = parseOpenTrans(file.readAll());
    QCOMPARE(parsed.id, QString::number(order));
    QCOMPARE(parsed.buyer, backend::scalar(storage_->db(), QStringLiteral("SELECT d.code FROM orders o JOIN dealers "
                                                                         "d ON d.carino = o.carino WHERE o.sirano = ?"),
                                           {order})
                               .toString());
    const int lines =
        backend::scalar(storage_->db(), QStringLiteral("SELECT COUNT(*) FROM order_lines WHERE order_id = ?"), {order})
            .toInt();
    QCOMPARE(parsed.items, lines);
    QCOMPARE(parsed.codes.size(), lines);
    QVERIFY(parsed.totalAmount > 0);
    QVERIFY(qAbs(parsed.lineTotal - parsed.totalAmount) < 0.005 * lines + 0.001);

    QCOMPARE(backend::exportOrders(*storage_, options).written, 0);
  }

  // A run cut short after the file was renamed into place and before its
  // order was marked writes the same file again, never a second order.
  void aCutRunWritesTheSameFileAgain()
  {
    backend::ExportOptions options;
    options.folder = dir_.filePath("cut");
    backend::exportOrders(*storage_, options); // nothing new: empty folder
    const int order = backend::scalar(storage_->db(), QStringLiteral("SELECT MAX(sirano) FROM orders")).toInt();
    options.again = true;
    options.since = QDate(2000, 1, 1);
    QVERIFY(backend::exportOrders(*storage_, options).written > 0);
    const QStringList before = QDir(options.folder).entryList(QDir::Files);
    backend::exec(storage_->db(), QStringLiteral("UPDATE orders SET exported_at = NULL WHERE sirano = ?"), {order});
    options.again = false;
    const backend::ExportResult again = backend::exportOrders(*storage_, options);
    QCOMPARE(again.written, 1);
    QCOMPARE(again.files, QStringList{backend::orderFileName(order, backend::OrderFormat::OpenTrans)});
    QCOMPARE(QDir(options.folder).entryList(QDir::Files), before);
  }

  void csvHasAHeaderAndOneLinePerOrderLine()
  {
    const int order = backend::scalar(storage_->db(), QStringLiteral("SELECT MIN(sirano) FROM orders")).toInt();
    const QByteArray csv = backend::orderDocument(*storage_, order, backend::OrderFormat::Csv);
    QVERIFY(csv.startsWith("\xEF\xBB\xBFSIPARISNO;TARIH;CARIKOD;"));
    const int lines =
        backend::scalar(storage_->db(), QStringLiteral("SELECT COUNT(*) FROM order_lines WHERE order_id = ?"), {order})
            .toInt();
    QCOMPARE(csv.count("\r\n"), lines + 1);
    QVERIFY(backend::orderDocument(*storage_, 999999, backend::OrderFormat::Csv).isEmpty());
  }

  void anUnwritableFolderIsAnErrorAndMarksNothing()
  {
    backend::exec(storage_->db(), QStringLiteral("UPDATE orders SET exported_at = NULL"));
    const int orders = unexported();
    QFile blocker(dir_.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    backend::ExportOptions options;
    options.folder = dir_.filePath("blocker/out"); // a file stands where the folder would be
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, backend::exportOrders(*storage_, options));
    QCOMPARE(unexported(), orders);
  }
};

QTEST_MAIN(TstExchange)
#include "tst_exchange.moc"
