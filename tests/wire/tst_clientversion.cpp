// The client version the login carries, and the update decision made of it:
// every published package reaches every older client, and no client takes
// one that is not newer than itself.

#include <wire/clientversion.h>

#include <QtTest>

// Checks wire::clientVersionNumber, which packs a version text into one integer,
// wire::clientVersionText, which turns the number back into text, and wire::clientUpdateDue, which
// decides from the expected and own numbers whether a client should update. The data rows fix the
// packing: major*1000000 + minor*1000 + patch, except that a version with minor 0 and no patch is
// the major alone; an epoch, revision or suffix is dropped, and anything that does not fit gives
// 0.
class TestClientVersion : public QObject {
  Q_OBJECT

private slots:
  void numbers_data()
  {
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("number");
    QTest::newRow("major.0 is the major alone") << "5.0" << 5;
    QTest::newRow("major alone") << "6" << 6;
    QTest::newRow("minor") << "5.1" << 5001000;
    // For example, 5.1.2 is 5*1000000 + 1*1000 + 2 = 5001002.
    QTest::newRow("patch") << "5.1.2" << 5001002;
    QTest::newRow("patch of .0") << "5.0.3" << 5000003;
    QTest::newRow("debian revision") << "5.1-2" << 5001000;
    QTest::newRow("epoch") << "1:5.2.0-1" << 5002000;
    QTest::newRow("suffix") << "5.1+b1" << 5001000;
    QTest::newRow("tilde") << "5.1~rc1" << 5001000;
    // 2146999999 is the largest accepted value; a part past 999, a major past 2146, a zero major,
    // a word or an empty text gives 0.
    QTest::newRow("largest") << "2146.999.999" << 2146999999;
    QTest::newRow("major too large") << "2147.0" << 0;
    QTest::newRow("minor too large") << "5.1000" << 0;
    QTest::newRow("patch too large") << "5.1.1000" << 0;
    QTest::newRow("zero") << "0.9" << 0;
    QTest::newRow("text") << "yeni" << 0;
    QTest::newRow("empty") << "" << 0;
  }
  void numbers()
  {
    QFETCH(QString, version);
    QFETCH(int, number);
    QCOMPARE(wire::clientVersionNumber(version), number);
    // Each positive number must survive a round trip through its text.
    if (number > 0)
      QCOMPARE(wire::clientVersionNumber(wire::clientVersionText(number)), number);
  }

  void decisions_data()
  {
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("update");
    QTest::newRow("5.1 reaches 5.0") << "5.1"
                                     << "5.0" << true;
    QTest::newRow("5.0.1 reaches 5.0") << "5.0.1"
                                       << "5.0" << true;
    QTest::newRow("5.10 reaches 5.9") << "5.10"
                                      << "5.9" << true;
    // "6" packs to 6, below 5.9.9's 5009009, and the update is still due, so the decision is not a
    // plain comparison of numbers.
    QTest::newRow("6 reaches 5.9.9") << "6"
                                     << "5.9.9" << true;
    QTest::newRow("6.1 reaches 5") << "6.1"
                                   << "5" << true;
    QTest::newRow("same") << "5.1"
                          << "5.1" << false;
    // "5" and "5.0" both pack to 5, so neither is newer.
    QTest::newRow("same major") << "5"
                                << "5.0" << false;
    QTest::newRow("older minor") << "5.0"
                                 << "5.1" << false;
    QTest::newRow("older major") << "4"
                                 << "5.1" << false;
    QTest::newRow("major alone below the client's release") << "5"
                                                            << "5.2" << false;
    // An empty expected version packs to 0 and never makes an update due.
    QTest::newRow("nothing expected") << ""
                                      << "5.0" << false;
  }
  void decisions()
  {
    QFETCH(QString, expected);
    QFETCH(QString, own);
    QFETCH(bool, update);
    QCOMPARE(wire::clientUpdateDue(wire::clientVersionNumber(expected), wire::clientVersionNumber(own)),
             update);
  }

  // A client of the earlier rule (equal or update) is reached by every
  // release other than its own major's first.
  void earlierClientsReached()
  {
    // None of these newer releases packs to 5, so a client at 5.0 that updates whenever the number
    // differs from its own is reached by every one of them.
    for (const char *version : {"5.0.1", "5.1", "5.2.3", "6", "6.1"})
      QVERIFY(wire::clientVersionNumber(QString::fromLatin1(version)) != 5);
    QCOMPARE(wire::clientVersionNumber(u"5.0"), 5);
  }

  void texts()
  {
    // A bare major comes back without ".0", and zero minor or patch parts are left out.
    QCOMPARE(wire::clientVersionText(6), "6");
    QCOMPARE(wire::clientVersionText(5001000), "5.1");
    QCOMPARE(wire::clientVersionText(5001002), "5.1.2");
  }
};

QTEST_GUILESS_MAIN(TestClientVersion)
#include "tst_clientversion.moc"
