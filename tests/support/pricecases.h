#pragma once
// Line amounts the stock dialog, the basket and the server must all show:
// one table, used by the tests of each.

#include <QList>
#include <QtTest>

// Columns: quantity, price, rates (four), vat, and the expected amounts
// gross, discount, net, netUnit, vat, total, totalUnit.
inline void addPriceCases()
{
  QTest::addColumn<int>("quantity");
  QTest::addColumn<double>("price");
  QTest::addColumn<QList<double>>("rates");
  QTest::addColumn<double>("vatRate");
  QTest::addColumn<QList<double>>("amounts"); // gross, discount, net, netUnit, vat, total, totalUnit
  QTest::newRow("two rates") << 2 << 100.0 << QList<double>{10, 5, 0, 0} << 18.0
                             << QList<double>{200, 29, 171, 85.5, 30.78, 201.78, 100.89};
  QTest::newRow("VAT on the line, not on a rounded unit")
      << 999 << 0.07 << QList<double>{33, 0, 0, 0} << 20.0
      << QList<double>{69.93, 23.08, 46.85, 0.05, 9.37, 56.22, 0.06};
  QTest::newRow("no unit rounding before the VAT")
      << 3 << 25.48 << QList<double>{0, 0, 0, 0} << 1.0
      << QList<double>{76.44, 0, 76.44, 25.48, 0.76, 77.2, 25.73};
  QTest::newRow("discount rounded on the line") << 3 << 33.33 << QList<double>{7, 0, 0, 0} << 8.0
                                                << QList<double>{99.99, 7, 92.99, 31, 7.44, 100.43, 33.48};
  QTest::newRow("zero and negative rates skipped") << 2 << 100.0 << QList<double>{0, -5, 10, 0} << 18.0
                                                   << QList<double>{200, 20, 180, 90, 32.4, 212.4, 106.2};
  QTest::newRow("all four in order") << 1 << 1000.0 << QList<double>{10, 10, 10, 10} << 20.0
                                     << QList<double>{1000, 343.9, 656.1, 656.1, 131.22, 787.32, 787.32};
  QTest::newRow("rate 100") << 3 << 50.0 << QList<double>{100, 5, 0, 0} << 18.0
                            << QList<double>{150, 150, 0, 0, 0, 0, 0};
  QTest::newRow("half a cent of VAT rounds up") << 1 << 0.25 << QList<double>{0, 0, 0, 0} << 10.0
                                                << QList<double>{0.25, 0, 0.25, 0.25, 0.03, 0.28, 0.28};
  QTest::newRow("large quantity and price")
      << 10000 << 1809.97 << QList<double>{0, 0, 0, 0} << 20.0
      << QList<double>{18099700, 0, 18099700, 1809.97, 3619940, 21719640, 2171.96};
}
