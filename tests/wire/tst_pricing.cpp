// The one line computation: the shared table, and sums of lines.

#include <wire/pricing.h>

#include "pricecases.h"

#include <QtTest>

class TestPricing : public QObject {
  Q_OBJECT

private slots:
  void lineAmounts_data() { addPriceCases(); }
  void lineAmounts()
  {
    QFETCH(int, quantity);
    QFETCH(double, price);
    QFETCH(QList<double>, rates);
    QFETCH(double, vatRate);
    QFETCH(QList<double>, amounts);
    const wire::LineAmounts a =
        wire::lineAmounts(quantity, price, {rates[0], rates[1], rates[2], rates[3]}, vatRate);
    QCOMPARE(QList<double>({a.gross, a.discount, a.net, a.netUnit, a.vat, a.total, a.totalUnit}), amounts);
  }

  void quantityZeroHasNoUnitPrices()
  {
    const wire::LineAmounts a = wire::lineAmounts(0, 100, {10, 0, 0, 0}, 18);
    QCOMPARE(a.total, 0.0);
    QCOMPARE(a.netUnit, 0.0);
    QCOMPARE(a.totalUnit, 0.0);
  }

  // The lines' totals add up to the sums: net is gross less discount, the
  // total net plus VAT, each sum rounded as it grows.
  void totals()
  {
    wire::AmountTotals sum;
    sum.add(wire::lineAmounts(999, 0.07, {33, 0, 0, 0}, 20));
    sum.add(wire::lineAmounts(3, 25.48, {0, 0, 0, 0}, 1));
    QCOMPARE(sum.gross, 146.37);
    QCOMPARE(sum.discount, 23.08);
    QCOMPARE(sum.net(), 123.29);
    QCOMPARE(sum.vat, 10.13);
    QCOMPARE(sum.total(), 133.42);
    QCOMPARE(sum.total(), 56.22 + 77.2);
    wire::AmountTotals halves;
    halves.add(0.005, 0, 0);
    halves.add(0.005, 0, 0);
    QCOMPARE(halves.gross, 0.02);
  }
};

QTEST_MAIN(TestPricing)
#include "tst_pricing.moc"
