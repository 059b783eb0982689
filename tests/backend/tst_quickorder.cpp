// Quick order, ordering again and the credit position over the wire: codes
// of every kind matched in one call, many lines into the basket all or none,
// an old order beside today's prices, the dealer's limit, balance and open
// orders; each for the dealer the session may act for only.

#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "demobackend.h"
#include "storage/stocklist.h"
#include "demologin.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

QVariant cell(const wire::TableMap &table, int row, const char *column)
{
  return table.rows.at(row).at(table.columnIndex(QLatin1String(column)));
}

} // namespace

class TestQuickOrder : public QObject {
  Q_OBJECT

  DemoBackend demo;

  std::unique_ptr<ServerConnection> as(const QString &computer)
  {
    auto c = std::make_unique<ServerConnection>();
    c->setParam("Port", QString::number(demo.port()));
    DemoGirisYap(*c, computer);
    c->openOrThrow();
    return c;
  }
  std::unique_ptr<TSonucBilgisi> record(TServerMethods1Client &client, const QString &computer)
  {
    auto r = std::make_unique<TSonucBilgisi>();
    r->Kopyala(*client.BuyukGetir(computer));
    return r;
  }
  static QString errorOf(const std::function<void()> &call)
  {
    try {
      call();
    } catch (const RemoteError &e) {
      return e.code() + QLatin1Char(':') + e.message();
    }
    return {};
  }
  QVariant scalar(const QString &sql, const QVariantList &binds = {})
  {
    return backend::scalar(demo.storage->db(), sql, binds);
  }
  void exec(const QString &sql, const QVariantList &binds = {}) { backend::exec(demo.storage->db(), sql, binds); }
  QList<std::pair<int, double>> basket(int carino)
  {
    QList<std::pair<int, double>> lines;
    QSqlQuery q = backend::exec(demo.storage->db(),
                                "SELECT stokno, quantity FROM basket_lines WHERE carino = ? ORDER BY stokno", {carino});
    while (q.next())
      lines.append({q.value(0).toInt(), q.value(1).toDouble()});
    return lines;
  }

private slots:
  void initTestCase()
  {
    QString error;
    QVERIFY2(demo.start(300, 5, &error), qPrintable(error));
  }
  void cleanupTestCase() { demo.stop(); }
  void init() { exec("DELETE FROM basket_lines"); }

  // Own code, barcode, OEM number, finish code and manufacturer code, typed in any case, with
  // or without blanks, dashes and Turkish letters; an OEM number two parts
  // share gives both; an unknown code and an empty line give nothing.
  void everyKindOfCodeIsMatched()
  {
    exec("UPDATE stock_items SET code = 'ÇİĞ-100', finish_code = 'FN 77' WHERE stokno = 10");
    exec("UPDATE stock_items SET manufacturer_code = 'ORJ286012' WHERE stokno = 40");
    exec("UPDATE stock_items SET oem_no = '1K0 615 301', oem1 = '' WHERE stokno IN (20, 21)");
    // Whoever writes the catalogue writes its keys.
    QSqlDatabase db = demo.storage->db();
    backend::inTransaction(db, [&] { backend::rebuildStockKeys(db); });
    const QString barcode = scalar("SELECT barcode FROM stock_items WHERE stokno = 30").toString();
    auto c = as("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    const wire::TableMap t = client
                                 .HizliSiparisEsle(record(client, "DEMO-BAYI-3"),
                                                   "cig100\n" + barcode + "\n1k0-615-301\nfn77\nYOK-BOYLE-KOD\n\norj 286012\n")
                                 ->table();
    QMultiHash<int, int> found;
    for (int r = 0; r < t.rows.size(); ++r)
      found.insert(cell(t, r, "SATIR").toInt(), cell(t, r, "STOKNO").toInt());
    QCOMPARE(found.values(0), QList<int>{10});
    QCOMPARE(found.values(1), QList<int>{30});
    QList<int> shared = found.values(2);
    std::sort(shared.begin(), shared.end());
    QCOMPARE(shared, (QList<int>{20, 21}));
    QCOMPARE(found.values(3), QList<int>{10});
    QVERIFY(!found.contains(4));
    QVERIFY(!found.contains(5));
    QCOMPARE(found.values(6), QList<int>{40}); // the manufacturer's code, as the search finds it
    // Each row carries the price the dealer would pay and the stock status.
    for (int r = 0; r < t.rows.size(); ++r) {
      QVERIFY(cell(t, r, "NETFIYAT").toDouble() > 0);
      QCOMPARE(cell(t, r, "ADAY").toInt(), found.values(cell(t, r, "SATIR").toInt()).size());
    }
  }

  void tooMuchInputIsRefused_data()
  {
    QTest::addColumn<QString>("codes");
    QTest::newRow("2,001 lines") << QString("A\n").repeated(2001);
    QTest::newRow("a code of 101 characters") << QString("A").repeated(101);
  }
  void tooMuchInputIsRefused()
  {
    QFETCH(QString, codes);
    auto c = as("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    QVERIFY(errorOf([&] { client.HizliSiparisEsle(record(client, "DEMO-BAYI-3"), codes); }).startsWith("params:"));
  }

  // Lines go in at the catalogue's price, merged with the basket's own line
  // of the item and with each other.
  void linesGoIntoTheBasketMerged()
  {
    auto c = as("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    auto r = record(client, "DEMO-BAYI-3");
    const int carino = r->CARINO();
    auto copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(*r);
    QCOMPARE(client.SepetEkle2(std::move(copy), carino, 5, "", "", 2, 20, 0, 0, r->Sirano(), 0, 0, 0, 0), 1);
    copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(*r);
    QCOMPARE(client.SepeteTopluEkle(std::move(copy), carino, "5\t3\n6\t1\n6\t4\n"), 2);
    QCOMPARE(basket(carino), (QList<std::pair<int, double>>{{5, 5}, {6, 5}}));
    const double price = scalar("SELECT unit_price FROM basket_lines WHERE stokno = 6").toDouble();
    QVERIFY(price > 0);
  }

  // Any bad line leaves the basket as it was: a part no longer sold, an
  // unknown part, a quantity past 10,000 with the basket's own, a malformed
  // line.
  void oneBadLineWritesNothing_data()
  {
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("error");
    QTest::newRow("discontinued") << "7\t1\n8\t1\n" << "satıştan kalkmıştır";
    QTest::newRow("unknown item") << "7\t1\n999999\t1\n" << "Stok bulunamadı";
    QTest::newRow("past 10,000 with the basket") << "7\t1\n9\t9999\n" << "10000";
    QTest::newRow("a fraction") << "7\t1,5\n" << "Satır 1";
    QTest::newRow("no quantity") << "7\n" << "Satır 1";
    QTest::newRow("nothing") << "" << "satır yok";
  }
  void oneBadLineWritesNothing()
  {
    QFETCH(QString, lines);
    QFETCH(QString, error);
    exec("UPDATE stock_items SET discontinued = CASE WHEN stokno = 8 THEN 1 ELSE 0 END");
    auto c = as("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    auto r = record(client, "DEMO-BAYI-3");
    const int carino = r->CARINO();
    exec("INSERT INTO basket_lines (carino, stokno, quantity, vat_rate, unit_price, created_at) "
         "VALUES (?, 9, 2, 20, 10, '2026-01-01T10:00:00')",
         {carino});
    const QString message = errorOf([&] { client.SepeteTopluEkle(std::move(r), carino, lines); });
    QVERIFY2(message.contains(error), qPrintable(message));
    QCOMPARE(basket(carino), (QList<std::pair<int, double>>{{9, 2}}));
    exec("UPDATE stock_items SET discontinued = 0");
  }

  void anotherDealersBasketIsRefused()
  {
    auto c = as("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    auto r = record(client, "DEMO-BAYI-3");
    const int other = r->CARINO() + 1;
    QVERIFY(errorOf([&] { client.SepeteTopluEkle(std::move(r), other, "5\t1\n"); }).startsWith("auth:"));
    QVERIFY(basket(other).isEmpty());
  }

  // The summary of an old order: its quantity and price then, today's net
  // price, stock status, and the parts no longer sold.
  void reorderSummaryShowsWhatChanged()
  {
    auto c = as("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    const int carino = record(client, "DEMO-BAYI-3")->CARINO();
    const int order =
        scalar("SELECT o.sirano FROM orders o WHERE o.carino = ? AND (SELECT COUNT(*) FROM order_lines l WHERE "
               "l.order_id = o.sirano) >= 2 ORDER BY o.sirano LIMIT 1",
               {carino})
            .toInt();
    QVERIFY(order > 0);
    QSqlQuery lines = backend::exec(demo.storage->db(),
                                    "SELECT sirano, stokno, quantity FROM order_lines WHERE order_id = ? ORDER BY sirano",
                                    {order});
    QList<std::tuple<int, int, double>> expected;
    while (lines.next())
      expected.append({lines.value(0).toInt(), lines.value(1).toInt(), lines.value(2).toDouble()});
    lines.finish();
    const int gone = std::get<1>(expected.first());
    exec("UPDATE stock_items SET discontinued = 1 WHERE stokno = ?", {gone});

    const wire::TableMap t = client.SiparisTekrarOzeti(carino, order)->table();
    QCOMPARE(t.rows.size(), expected.size());
    for (int r = 0; r < t.rows.size(); ++r) {
      QCOMPARE(cell(t, r, "SIRANO").toInt(), std::get<0>(expected.at(r)));
      QCOMPARE(cell(t, r, "STOKNO").toInt(), std::get<1>(expected.at(r)));
      QCOMPARE(cell(t, r, "MIKTAR").toDouble(), std::get<2>(expected.at(r)));
      QCOMPARE(cell(t, r, "SATISDISI").toInt(), std::get<1>(expected.at(r)) == gone ? 1 : 0);
      QVERIFY(cell(t, r, "ESKIFIYAT").toDouble() > 0);
    }
    exec("UPDATE stock_items SET discontinued = 0");

    // Another dealer's order number tells nothing.
    auto other = as("PC-BAYI-4");
    TServerMethods1Client otherClient(*other);
    QCOMPARE(otherClient.SiparisTekrarOzeti(4, order)->table().rows.size(), 0);
    QVERIFY(errorOf([&] { otherClient.SiparisTekrarOzeti(carino, order); }).startsWith("auth:"));
  }

  // The credit position: the card's limit, the account balance and the open
  // order lines not yet delivered, VAT included.
  void creditPositionAddsUp()
  {
    auto c = as("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    const int carino = record(client, "DEMO-BAYI-3")->CARINO();
    exec("UPDATE dealers SET credit_limit = 75000 WHERE carino = ?", {carino});
    const double balance =
        scalar("SELECT COALESCE(SUM(debit - credit), 0) FROM account_movements WHERE carino = ?", {carino}).toDouble();
    double open = 0;
    QSqlQuery q = backend::exec(demo.storage->db(),
                                "SELECT l.quantity - l.delivered - l.cancelled, l.unit_price, l.disc1, l.disc2, "
                                "l.disc3, l.disc4, l.vat_rate FROM order_lines l JOIN orders o ON o.sirano = "
                                "l.order_id WHERE o.carino = ? AND o.status < 6",
                                {carino});
    while (q.next()) {
      if (q.value(0).toDouble() <= 0)
        continue;
      const backend::LineAmounts a = backend::lineAmounts(
          q.value(0).toDouble(), q.value(1).toDouble(),
          {q.value(2).toDouble(), q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble()},
          q.value(6).toDouble());
      open += a.net + a.vat;
    }
    const wire::TableMap t = client.CariLimitVer(carino)->table();
    QCOMPARE(t.rows.size(), 1);
    QCOMPARE(cell(t, 0, "KREDILIMITI").toDouble(), 75000.0);
    QCOMPARE(cell(t, 0, "BAKIYE").toDouble(), backend::round2(balance));
    QVERIFY(std::fabs(cell(t, 0, "ACIKSIPARIS").toDouble() - open) < 0.05);
    QVERIFY(errorOf([&] { client.CariLimitVer(carino + 1); }).startsWith("auth:"));
  }
};

QTEST_MAIN(TestQuickOrder)
#include "tst_quickorder.moc"
