// The values of cells: number forms and their ambiguities, money to the
// kuruş, whole numbers, yes/no and dates, each wrong form with its reason.

#include <sheets/values.h>

#include <QtTest>

using sheets::DecimalMark;

// Registers DecimalMark as a metatype so it can serve as a column of the numbers_data table.
Q_DECLARE_METATYPE(DecimalMark)

class TestValues : public QObject {
  Q_OBJECT

private slots:
  void numbers_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<DecimalMark>("mark");
    QTest::addColumn<QString>("expected"); // the value 'g' 15, "absent", or "error: part of the reason"
    const auto U = DecimalMark::Unknown, C = DecimalMark::Comma, P = DecimalMark::Point;
    QTest::newRow("whole") << "42" << U << "42";
    QTest::newRow("decimal comma") << "-12,5" << U << "-12.5";
    QTest::newRow("Turkish grouping") << "1.234,56" << U << "1234.56";
    QTest::newRow("English grouping") << "1,234.56" << U << "1234.56";
    QTest::newRow("decimal point") << "1234.56" << U << "1234.56";
    QTest::newRow("grouping only, dots") << "1.000.000" << U << "1000000";
    QTest::newRow("grouping only, commas") << "1,000,000" << U << "1000000";
    // With no mark known, a lone dot before exactly three digits is taken as grouping, but a lone
    // comma is taken as a decimal. So "1.000" is 1000 and "2,500" is 2.5.
    QTest::newRow("lone dot before three digits: thousands") << "1.000" << U << "1000";
    QTest::newRow("lone comma before three digits: decimal") << "2,500" << U << "2.5";
    // Once the mark is given, the ambiguous form follows it. With Comma, "12.345" is 12345. With
    // Point, it stays 12.345.
    QTest::newRow("ambiguous dot, file of commas") << "12.345" << C << "12345";
    QTest::newRow("ambiguous dot, file of points") << "12.345" << P << "12.345";
    QTest::newRow("ambiguous comma, file of points") << "12,345" << P << "12345";
    // In these rows a lone dot is not read as grouping: a leading zero, four digits before the
    // dot, or four after it.
    QTest::newRow("leading zero is no group") << "0.125" << U << "0.125";
    QTest::newRow("four integer digits is no group") << "1234.567" << U << "1234.567";
    QTest::newRow("four decimals") << "1.2345" << U << "1.2345";
    QTest::newRow("blanks around, plus") << "  +7,25 " << U << "7.25";
    QTest::newRow("no-break blank") << QString::fromUtf8("\u00A03,5") << U << "3.5";
    QTest::newRow("leading decimal mark") << ",5" << U << "0.5";
    // The result is compared through its 'g' text, and negative zero would print as "-0". So
    // "-0,00" must come back as plain zero.
    QTest::newRow("minus zero is zero") << "-0,00" << U << "0";
    QTest::newRow("empty is absent") << "" << U << "absent";
    QTest::newRow("blank is absent") << "   " << U << "absent";
    QTest::newRow("junk after digits") << "12a" << U << "error: \"12a\" is not a number";
    // Grouped digits must come in threes after the first group, so "1,2,3" and "1.23" are refused.
    QTest::newRow("comma groups that are no groups") << "1,2,3" << U << "error: in threes";
    QTest::newRow("bad groups before a decimal") << "1.23,4" << U << "error: in threes";
    QTest::newRow("two decimal marks") << "1,2.3,4" << U << "error: more than one decimal mark";
    QTest::newRow("grouping after the decimal mark")
        << "1,234.5.6" << U << "error: more than one decimal mark";
    QTest::newRow("trailing mark") << "5," << U << "error: not a number";
    QTest::newRow("sign alone") << "-" << U << "error: not a number";
    QTest::newRow("currency text") << "12 TL" << U << "error: not a number";
    QTest::newRow("exponent") << "1E5" << U << "error: not a number";
    QTest::newRow("a decimal point in a file of commas")
        << "12.5" << C << "error: written with a decimal point";
    QTest::newRow("Turkish grouping in a file of points")
        << "1.234,5" << P << "error: written with a decimal comma";
    QTest::newRow("too many digits") << "1234567890123456" << U << "error: too large";
  }
  void numbers()
  {
    QFETCH(QString, text);
    QFETCH(DecimalMark, mark);
    QFETCH(QString, expected);
    // Only the row's mark is given; in the Unknown rows the text alone decides the reading.
    const auto n = sheets::parseNumber(text, mark);
    if (expected == QLatin1String("absent")) {
      QVERIFY(n.absent());
    } else if (expected.startsWith(QLatin1String("error: "))) {
      QVERIFY(!n.ok());
      // An error carries no value, so a caller cannot use a half-read number.
      QVERIFY(!n.value);
      QVERIFY2(n.error.contains(expected.mid(7)), qPrintable(n.error));
    } else {
      QVERIFY2(n.ok(), qPrintable(n.error));
      // Compared as text with 15 significant digits, so "1234.56" matches as written rather than
      // by its exact binary value.
      QCOMPARE(QString::number(*n.value, 'g', 15), expected);
    }
  }

  void money_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<qint64>("minor");
    // rounded is the expected result of parseDecimal at the same decimals; -1.0 skips that check.
    QTest::addColumn<double>("rounded");
    QTest::newRow("kuruş") << "1.234,56" << 2 << qint64(123456) << 1234.56;
    QTest::newRow("fewer decimals") << "-12,5" << 2 << qint64(-1250) << -12.5;
    // "2,675" at two decimals drops a 5, so 267 hundredths round up to 268. Likewise "-0,005"
    // rounds away from zero to -1.
    QTest::newRow("half rounds away from zero") << "2,675" << 2 << qint64(268) << 2.68;
    QTest::newRow("negative half") << "-0,005" << 2 << qint64(-1) << -0.01;
    QTest::newRow("below half") << "0,0049" << 2 << qint64(0) << 0.0;
    // 999999.5 hundredths round up to 1000000, with the carry running through every nine.
    QTest::newRow("carry through nines") << "9.999,995" << 2 << qint64(1000000) << 10000.0;
    QTest::newRow("three decimals") << "1,0005" << 3 << qint64(1001) << 1.001;
    QTest::newRow("whole") << "7" << 0 << qint64(7) << 7.0;
    // Sixteen nines plus two decimals still parse as minor units. rounded is -1.0 because a double
    // cannot hold that many digits exactly.
    QTest::newRow("largest") << "9999999999999999,99" << 2 << qint64(999999999999999999LL) << -1.0;
  }
  void money()
  {
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(qint64, minor);
    QFETCH(double, rounded);
    const auto m = sheets::parseMinorUnits(text, decimals);
    QVERIFY2(m.ok(), qPrintable(m.error));
    QCOMPARE(*m.value, minor);
    if (rounded != -1.0) {
      const auto d = sheets::parseDecimal(text, decimals);
      QVERIFY2(d.ok(), qPrintable(d.error));
      QCOMPARE(*d.value, rounded);
    }
  }

  // Sums of minor units are exact where sums of doubles are not.
  void minorUnitsSumExactly()
  {
    qint64 sum = 0;
    double doubles = 0;
    for (int i = 0; i < 1000; ++i) {
      // "0,10" gives 10 hundredths each time, so a thousand of them sum to exactly 10000. The
      // thousand doubles of 0.1 drift away from 100.0.
      sum += *sheets::parseMinorUnits(QStringLiteral("0,10"), 2).value;
      doubles += *sheets::parseNumber(QStringLiteral("0,10")).value;
    }
    QCOMPARE(sum, qint64(10000));
    QVERIFY(doubles != 100.0);
    // One integer digit more than the "largest" row is refused.
    QVERIFY(!sheets::parseMinorUnits(QStringLiteral("12345678901234567,00"), 2).ok());
  }

  void integers_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "15"
                           << "15";
    QTest::newRow("grouped") << "1.000"
                             << "1000";
    // "3,00" counts as whole because its decimals are zero, unlike "3,5".
    QTest::newRow("zero decimals") << "3,00"
                                   << "3";
    QTest::newRow("negative") << "-4"
                              << "-4";
    QTest::newRow("a fraction") << "3,5"
                                << "error: not a whole number";
    QTest::newRow("a word") << "beş"
                            << "error: not a number";
    QTest::newRow("empty") << ""
                           << "absent";
  }
  void integers()
  {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto n = sheets::parseInteger(text);
    if (expected == QLatin1String("absent"))
      QVERIFY(n.absent());
    else if (expected.startsWith(QLatin1String("error: ")))
      QVERIFY2(!n.ok() && n.error.contains(expected.mid(7)), qPrintable(n.error));
    else
      QCOMPARE(QString::number(n.value.value_or(-999)), expected);
  }

  void booleans_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // 1, 0, -1 absent, -2 error
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("0") << " 0 " << 0;
    // Case does not matter, including the dotless capital in "HAYIR". Letters, Turkish words and
    // English words are all accepted.
    QTest::newRow("E") << "e" << 1;
    QTest::newRow("H") << "H" << 0;
    QTest::newRow("Evet") << "Evet" << 1;
    QTest::newRow("Hayır") << "Hayır" << 0;
    QTest::newRow("HAYIR") << "HAYIR" << 0;
    QTest::newRow("true") << "true" << 1;
    QTest::newRow("FALSE") << "FALSE" << 0;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("2") << "2" << -2;
    QTest::newRow("yes") << "belki" << -2;
  }
  void booleans()
  {
    QFETCH(QString, text);
    QFETCH(int, expected);
    const auto b = sheets::parseBool(text);
    if (expected == -1)
      QVERIFY(b.absent());
    else if (expected == -2)
      QVERIFY(!b.ok() && !b.error.isEmpty());
    else
      QCOMPARE(b.value.value_or(!expected), bool(expected));
  }

  void dates_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: an error; null text: absent
    QTest::newRow("dd.MM.yyyy") << "13.12.2026" << QDate(2026, 12, 13);
    QTest::newRow("d.M.yyyy") << "3.2.2026" << QDate(2026, 2, 3);
    QTest::newRow("slashes") << "03/02/2026" << QDate(2026, 2, 3);
    QTest::newRow("ISO") << "2026-02-03" << QDate(2026, 2, 3);
    QTest::newRow("ISO date-time") << "2026-02-03T14:30:05" << QDate(2026, 2, 3);
    QTest::newRow("with a zone") << "2026-02-03T23:30:00+03:00" << QDate(2026, 2, 3);
    QTest::newRow("Turkish with a time") << "13.12.2026 00:00:00" << QDate(2026, 12, 13);
    QTest::newRow("leap day") << "29.02.2024" << QDate(2024, 2, 29);
    // These rows are refused as impossible or unaccepted forms. "12/31/2026" fails because the
    // day-first reading would need month 31.
    QTest::newRow("no leap day") << "29.02.2026" << QDate();
    QTest::newRow("month 13") << "01.13.2026" << QDate();
    QTest::newRow("two-digit year") << "01.02.26" << QDate();
    QTest::newRow("month first") << "12/31/2026" << QDate();
    QTest::newRow("mixed separators") << "01.02/2026" << QDate();
    QTest::newRow("bad time") << "2026-02-03T25:00" << QDate();
    QTest::newRow("trailing junk") << "2026-02-03x" << QDate();
    QTest::newRow("a word") << "bugün" << QDate();
  }
  void dates()
  {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const auto d = sheets::parseDate(text);
    if (date.isValid()) {
      QVERIFY2(d.ok(), qPrintable(d.error));
      QCOMPARE(*d.value, date);
    } else {
      QVERIFY(!d.ok());
      QVERIFY2(d.error.contains(QStringLiteral("is not a date")), qPrintable(d.error));
    }
    // A blank text is absent, not an error.
    QVERIFY(sheets::parseDate(QStringLiteral(" ")).absent());
  }

  void dateTimes()
  {
    const auto zoned = sheets::parseDateTime(QStringLiteral("2026-02-03T23:30:00.25+03:00"));
    QVERIFY2(zoned.ok(), qPrintable(zoned.error));
    // The +03:00 offset is applied, so 23:30:00.25 becomes 20:30:00.250 UTC, with the fraction
    // kept as milliseconds.
    QCOMPARE(zoned.value->toUTC(), QDateTime(QDate(2026, 2, 3), QTime(20, 30, 0, 250), Qt::UTC));
    const auto utc = sheets::parseDateTime(QStringLiteral("2026-02-03T10:00Z"));
    QCOMPARE(utc.value->toUTC(), QDateTime(QDate(2026, 2, 3), QTime(10, 0), Qt::UTC));
    const auto local = sheets::parseDateTime(QStringLiteral("03.02.2026"));
    // A date with no time or zone becomes local midnight.
    QCOMPARE(*local.value, QDateTime(QDate(2026, 2, 3), QTime(0, 0)));
  }

  // A file's decimal mark is learnt from its first value that shows one.
  void conventionLearnsTheFilesMark()
  {
    sheets::NumberConvention commas;
    // The second argument is the line number used in messages. "1.000" is read as a thousand but
    // teaches no mark, since it is ambiguous.
    QCOMPARE(*commas.number(QStringLiteral("1.000"), 2).value, 1000.0);
    QCOMPARE(commas.mark(), DecimalMark::Unknown);
    // "12,5" shows a comma, so the mark becomes Comma. After that, "2.500" is grouping and "3.75"
    // is refused.
    QCOMPARE(*commas.number(QStringLiteral("12,5"), 3).value, 12.5);
    QCOMPARE(commas.mark(), DecimalMark::Comma);
    QCOMPARE(*commas.number(QStringLiteral("2.500"), 4).value, 2500.0);
    const auto mixed = commas.number(QStringLiteral("3.75"), 5);
    QVERIFY(!mixed.ok());
    QVERIFY2(mixed.error.contains(QStringLiteral("decimal comma")), qPrintable(mixed.error));

    sheets::NumberConvention points;
    // "1234.56" cannot be grouping, so the mark becomes Point. Then "1.000" is one, "2,500" is
    // 250000 hundredths and "1,000" is the integer 1000.
    QCOMPARE(*points.number(QStringLiteral("1234.56"), 2).value, 1234.56);
    QCOMPARE(points.mark(), DecimalMark::Point);
    QCOMPARE(*points.number(QStringLiteral("1.000"), 3).value, 1.0);
    QCOMPARE(*points.minorUnits(QStringLiteral("2,500"), 2, 4).value, qint64(250000));
    QCOMPARE(*points.integer(QStringLiteral("1,000"), 5).value, qint64(1000));
  }

  // An ambiguous value read as Turkish before a decimal point showed the
  // file is written otherwise: refused, naming both lines' values.
  void conventionRefusesAnEarlierWrongReading()
  {
    sheets::NumberConvention file;
    QCOMPARE(*file.number(QStringLiteral("7"), 2).value, 7.0);
    QCOMPARE(*file.number(QStringLiteral("1.000"), 3).value, 1000.0);
    const auto proof = file.number(QStringLiteral("12.5"), 9);
    QVERIFY(!proof.ok());
    QVERIFY2(proof.error.contains(QStringLiteral("line 3")) &&
                 proof.error.contains(QStringLiteral("\"1.000\"")),
             qPrintable(proof.error));

    // A given mark is never relearnt.
    sheets::NumberConvention given(DecimalMark::Point);
    // Built with Point, "1.000" is one and "1,5" is refused.
    QCOMPARE(*given.number(QStringLiteral("1.000"), 2).value, 1.0);
    QVERIFY(!given.number(QStringLiteral("1,5"), 3).ok());
  }
};

QTEST_GUILESS_MAIN(TestValues)
#include "tst_sheets_values.moc"
