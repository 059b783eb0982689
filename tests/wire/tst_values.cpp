/*
 * Checks the value helpers that client and server share. roundDecimal is tested on fixed cases and
 * on generated amounts against a reference built from toDecimal's digits. The file also covers OLE
 * date conversion in both directions, matchesKind, TableMap's CBOR round trip and its refusals of
 * malformed maps, and the size and a few entries of the method catalogue. Each _data slot feeds
 * rows to the test slot of the same name.
 */
#include <wire/catalogue.h>
#include <wire/decimal.h>
#include <wire/tablemap.h>
#include <wire/value.h>

#include <QCborArray>
#include <QCborMap>
#include <QtTest>

#include <cmath>
#include <random>
#include <string>

using wire::ColumnType;

class TestValues : public QObject {
  Q_OBJECT

private slots:
  // Client and server round amounts with this one function.
  void decimalRounding_data()
  {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("rounded");
    // The double nearest 1.005 lies slightly below it, yet the result is 1.01: rounding follows
    // the decimal digits, not the binary value.
    QTest::newRow("half a cent just below in binary") << 1.005 << 2 << 1.01;
    QTest::newRow("0.285 rounds up") << 0.285 << 2 << 0.29;
    QTest::newRow("2.675 rounds up") << 2.675 << 2 << 2.68;
    QTest::newRow("negative halves away from zero") << -1.005 << 2 << -1.01;
    QTest::newRow("tiny becomes zero") << 0.004 << 2 << 0.0;
    QTest::newRow("negative tiny is plain zero") << -0.004 << 2 << 0.0;
    // 9.995 rounds to 10.00, carrying into the integer part.
    QTest::newRow("carry into the integer") << 9.995 << 2 << 10.0;
    QTest::newRow("three decimals") << 0.0005 << 3 << 0.001;
    QTest::newRow("large amount") << 1234567.125 << 2 << 1234567.13;
  }
  void decimalRounding()
  {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, rounded);
    const double r = wire::roundDecimal(value, decimals);
    QCOMPARE(r, rounded);
    // A zero result must not carry the sign bit.
    QVERIFY(!std::signbit(r) || r != 0);
  }

  // The rounding of any amount is the one its digits give (toDecimal):
  // amounts already rounded, amounts after discounts and VAT, halves,
  // negative and large ones.
  void decimalRoundingFollowsTheDigits()
  {
    // The fixed seed 11 makes every run draw the same amounts.
    std::mt19937_64 random(11);
    // Cents from -100,000,000 to 100,000,000, which is ±1,000,000.00 after dividing by 100.
    std::uniform_int_distribution<qint64> cents(-100000000, 100000000);
    std::uniform_real_distribution<double> rate(0, 40);
    // The reference rebuilds a double from toDecimal's integer and fraction digit strings. A zero
    // Decimal gives +0, and empty integer digits become "0", so the text reads like "0.29".
    auto reference = [](double value, int decimals) {
      const wire::Decimal d = wire::toDecimal(value, decimals);
      if (d.isZero())
        return 0.0;
      const std::string text =
          (value < 0 ? "-" : "") + (d.integer.empty() ? std::string("0") : d.integer) + "." + d.fraction;
      return std::stod(text);
    };
    // Fixed edge values: both zeros, halves, a tiny value, large values where halves need many
    // digits, and the extremes.
    QList<double> values{0.0, -0.0, 0.005, 0.015, 1e-9, 999999999999.995, 1e15 + 0.5, 1e300, -1e-300};
    for (int i = 0; i < 20000; ++i) {
      const double amount = double(cents(random)) / 100.0;
      // Alongside each amount: up to a 40% discount, 18% of it, a third of it, and a three-decimal
      // value plus half a thousandth.
      values << amount << amount * (1 - rate(random) / 100.0) << amount * 0.18 << amount / 3
             << double(cents(random)) / 1000.0 + 0.0005;
      // Next to a half of the last kept place, a few ulps either side,
      // where the digits and the binary value may round apart.
      const double half = (double(cents(random)) * 10.0 + 5.0) / 1000.0;
      // Steps 1 or 3 ulps below and above that half using nextafter.
      for (const int steps : {-3, -1, 1, 3}) {
        double near = half;
        for (int s = 0; s < std::abs(steps); ++s)
          near = std::nextafter(near, steps < 0 ? -INFINITY : INFINITY);
        values << near;
      }
      // ldexp scales the cents by 2^-60, giving very small magnitudes.
      const double tiny = std::ldexp(double(cents(random)), -60);
      values << tiny << amount * 1e6 + 0.005;
    }
    // Every value is checked at 0, 2, 3, 8 and 12 places; the failure message prints 17
    // significant digits so both results show exactly.
    for (const double value : values)
      for (const int decimals : {0, 2, 3, 8, 12})
        if (wire::roundDecimal(value, decimals) != reference(value, decimals))
          QFAIL(qPrintable(QStringLiteral("%1 to %2 places: %3, its digits give %4")
                               .arg(value, 0, 'g', 17)
                               .arg(decimals)
                               .arg(wire::roundDecimal(value, decimals), 0, 'g', 17)
                               .arg(reference(value, decimals), 0, 'g', 17)));
  }

  void oleDates_data()
  {
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<double>("days");
    // OLE days count from 1899-12-30: 1900-01-01 is day 2, and noon adds 0.5.
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("1900-01-01") << QDateTime(QDate(1900, 1, 1), QTime(0, 0)) << 2.0;
    QTest::newRow("noon 2026-12-10") << QDateTime(QDate(2026, 12, 10), QTime(12, 0)) << 46366.5;
    // Before the epoch the time fraction still counts forward from the day's midnight, so 06:00 on
    // the day before is -1.25 rather than -0.75.
    QTest::newRow("before the epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
  }
  void oleDates()
  {
    QFETCH(QDateTime, dateTime);
    QFETCH(double, days);
    QCOMPARE(wire::toOleDate(dateTime), days);
    QCOMPARE(wire::fromOleDate(days), dateTime);
  }

  void kinds_data()
  {
    QTest::addColumn<QCborValue>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("matches");
    QTest::newRow("int32") << QCborValue(7) << int(wire::ValueKind::Int32) << true;
    // 2^31 is one past the largest int32.
    QTest::newRow("int32 too big") << QCborValue(qint64(1) << 31) << int(wire::ValueKind::Int32) << false;
    // An integer is accepted where a Double is expected.
    QTest::newRow("double from integer") << QCborValue(7) << int(wire::ValueKind::Double) << true;
    QTest::newRow("text for int") << QCborValue(QStringLiteral("7")) << int(wire::ValueKind::Int32) << false;
    QTest::newRow("null object") << QCborValue(QCborValue::Null) << int(wire::ValueKind::Object) << true;
    // Only embedJson's tagged value counts as an object; the plain text "{}" on the next row does
    // not.
    QTest::newRow("tagged object") << wire::embedJson("{}") << int(wire::ValueKind::Object) << true;
    QTest::newRow("untagged text object")
        << QCborValue(QStringLiteral("{}")) << int(wire::ValueKind::Object) << false;
    QTest::newRow("bool") << QCborValue(false) << int(wire::ValueKind::Bool) << true;
  }
  void kinds()
  {
    QFETCH(QCborValue, value);
    QFETCH(int, kind);
    QFETCH(bool, matches);
    QCOMPARE(wire::matchesKind(value, wire::ValueKind(kind)), matches);
  }

  void tableRoundTripsEveryType()
  {
    wire::TableMap table;
    // One column of each ColumnType; ADI also carries a size of 100.
    table.columns = {{"STOKNO", ColumnType::Int32},  {"BUYUK", ColumnType::Int64},
                     {"FIYAT", ColumnType::Double},  {"ADI", ColumnType::Text, 100},
                     {"VAR", ColumnType::Bool},      {"TARIH", ColumnType::Date},
                     {"SAAT", ColumnType::DateTime}, {"RESIM", ColumnType::Bytes}};
    table.rows = {
        {12, qlonglong(1) << 40, 1234.5, QStringLiteral("Fren Balatası Ön"), true, QDate(2026, 1, 31),
         QDateTime(QDate(2026, 1, 31), QTime(23, 59, 58)), QByteArray("\x00\xff", 2)},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
    };
    QString error;
    // Goes through encoded bytes and back, so both the encoding and the parsing are covered.
    const auto back = wire::TableMap::fromCbor(QCborValue::fromCbor(table.toCbor().toCbor()), &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->columns.size(), 8);
    QCOMPARE(back->columns[3].size, 100);
    QCOMPARE(back->rows[0], table.rows[0]);
    for (const QVariant &cell : back->rows[1])
      QVERIFY(!cell.isValid());
    // "fiyat" finds the column FIYAT at index 2, so the lookup ignores case.
    QCOMPARE(back->columnIndex("fiyat"), 2);
  }

  void tableRefusesMalformedMaps_data()
  {
    QTest::addColumn<QCborValue>("value");
    // A single valid int32 column, reused by several rows below.
    const QCborArray column{QCborMap{{"name", "A"}, {"type", "int32"}}};
    QTest::newRow("not a map") << QCborValue(QCborArray{});
    QTest::newRow("no rows") << QCborValue(QCborMap{{"columns", column}});
    QTest::newRow("unknown type") << QCborValue(QCborMap{
        {"columns", QCborArray{QCborMap{{"name", "A"}, {"type", "money"}}}}, {"rows", QCborArray{}}});
    QTest::newRow("nameless column") << QCborValue(
        QCborMap{{"columns", QCborArray{QCborMap{{"type", "text"}}}}, {"rows", QCborArray{}}});
    // A row with fewer cells than there are columns.
    QTest::newRow("short row") << QCborValue(
        QCborMap{{"columns", column}, {"rows", QCborArray{QCborArray{}}}});
    // A text cell in an int32 column.
    QTest::newRow("cell of another type")
        << QCborValue(QCborMap{{"columns", column}, {"rows", QCborArray{QCborArray{"x"}}}});
    // Month 13 and day 40 cannot form a date.
    QTest::newRow("bad date") << QCborValue(
        QCborMap{{"columns", QCborArray{QCborMap{{"name", "T"}, {"type", "date"}}}},
                 {"rows", QCborArray{QCborArray{"2026-13-40"}}}});
  }
  void tableRefusesMalformedMaps()
  {
    QFETCH(QCborValue, value);
    QString error;
    QVERIFY(!wire::TableMap::fromCbor(value, &error));
    QVERIFY(!error.isEmpty());
  }

  void catalogueHoldsTheCalledMethods()
  {
    // 49 methods the client calls, the login's proof and end, the payment
    // page ticket, the quick order, reorder and credit methods, plus
    // EchoString and ReverseString.
    QCOMPARE(wire::methodCatalogue().size(), 58);
    const wire::MethodSignature *add = wire::findMethod("SepetEkle2");
    QVERIFY(add);
    QCOMPARE(add->inputs().size(), 14);
    // The first of SepetEkle2's 14 inputs is an object of the class TSonucBilgisi.
    QCOMPARE(add->inputs().first().className, QStringLiteral("TSonucBilgisi"));
    QCOMPARE(add->inputs().at(10).name, QStringLiteral("k"));
    const wire::MethodSignature *report = wire::findMethod("RaporGetir");
    QCOMPARE(report->inputs().size(), 7);
    QCOMPARE(report->outputs().size(), 1);
    QCOMPARE(report->outputs().first().kind, wire::ValueKind::Int64);
    // RaporGetir declares a result, so it can be dereferenced; SepetSecimGuncelle on the next line
    // declares none.
    QCOMPARE(*report->result, wire::ValueKind::Bytes);
    QVERIFY(!wire::findMethod("SepetSecimGuncelle")->result);
    QVERIFY(wire::findMethod("BalonGetir")->recordSet);
    QVERIFY(!wire::findMethod("SepetVer2")->recordSet);
  }
};

// Runs the test slots without creating an application object.
QTEST_APPLESS_MAIN(TestValues)
#include "tst_values.moc"
