// Limits on every input, over the wire against a real server: texts too
// long, numbers not finite or out of range are refused with "params" and a
// Turkish message before anything reaches storage; a call's statements stop
// when its time budget runs out; error answers carry no SQL.

#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "demobackend.h"
#include "demologin.h"

#include <wire/jsonform.h>
#include <wire/value.h>

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <limits>

// TestLimits shares one demo backend and one salesperson session across all its test functions.
// The slots run in the order they are declared, so initTestCase must fill staff and staffRecord
// before any other test reads them.
class TestLimits : public QObject {
  Q_OBJECT

  DemoBackend demo;
  // The session stays open through every refused call. Each data row of
  // inputsOutOfBoundsAreRefused checks that the connection is still open after its refusal.
  std::unique_ptr<ServerConnection> staff;
  QCborValue staffRecord; // the salesperson's login record, acting for dealer 1

  // A Refusal with an empty code means the call went through. call() returns a default-constructed
  // Refusal when nothing is thrown.
  struct Refusal {
    QString code;
    QString text;
  };
  // The call prefixes the method with the server class name and sends the parameters raw. A
  // RemoteError becomes its code and message. Any other exception is not caught and fails the
  // test, and the answer of a successful call is discarded.
  Refusal call(const QString &method, const QCborArray &params)
  {
    try {
      staff->call(QStringLiteral("TServerMethods1.") + method, params);
    } catch (const RemoteError &e) {
      return {e.code(), e.message()};
    }
    return {};
  }
  // The count is read straight from storage, past the server, so a test can prove that a refused
  // call wrote no basket line.
  int basketLines()
  {
    return backend::scalar(demo.storage->db(), "SELECT COUNT(*) FROM basket_lines").toInt();
  }

private slots:
  // The record fetched with BuyukGetir is switched to CARINO 1 and turned into embedded JSON. That
  // gives a login record that can travel as the first raw element of any parameter array below.
  void initTestCase()
  {
    QString error;
    QVERIFY2(demo.start(200, 4, &error), qPrintable(error));
    staff = std::make_unique<ServerConnection>();
    staff->setParam("Port", QString::number(demo.port()));
    DemoGirisYap(*staff, "DEMO-SATIS-2");
    QVERIFY(staff->open());
    TServerMethods1Client client(*staff);
    TSonucBilgisi record;
    record.Kopyala(*client.BuyukGetir("DEMO-SATIS-2"));
    record.SetCARINO(1);
    staffRecord = wire::embedJson(wire::toJson(&record));
  }
  // The connection is dropped before the demo server is stopped.
  void cleanupTestCase()
  {
    staff.reset();
    demo.stop();
  }

  // Each row gives a method, a raw parameter array and a fragment the error text must contain. The
  // lambdas keep every field valid except the one under test. For example, add(10001, 10, 0) puts
  // 10001 in the quantity slot and leaves the price at 10 and the discount at 0, both inside their
  // ranges.
  void inputsOutOfBoundsAreRefused_data()
  {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The slots match the successful SepetEkle2 call in boundsStillAcceptTheUsualValues: quantity
    // sixth, price eighth, first discount ninth.
    auto add = [&](double miktar, double fiyat, double ind1) {
      return QCborArray{staffRecord, 1, 5, "B", "ADI", miktar, 20.0, fiyat, ind1, 1, 0, 0.0, 0.0, 0.0};
    };
    auto price = [&](double fiyat, double ind) {
      return QCborArray{staffRecord, 0, 0, 1, 1.0, 1.0, "B", fiyat, ind};
    };
    // The same value fills both numeric slots of the balance call.
    auto balance = [&](double bakiye) { return QCborArray{staffRecord, 0, 0, 1, bakiye, bakiye, "B"}; };
    QTest::addColumn<QString>("method");
    QTest::addColumn<QCborArray>("params");
    QTest::addColumn<QString>("mentions");
    // 200 KiB is 204800 characters, far past the 100-character limit named in the expected text.
    QTest::newRow("a 200 KiB search") << "StokAraGetirTarvesa" << QCborArray{QString(200 * 1024, 'A'), staffRecord}
                                    << "en çok 100 karakter";
    // 1e-300 is finite and positive but below 1, so it has to fail the range check, not the
    // finiteness check that inf and NaN hit.
    QTest::newRow("a quantity of 1e-300") << "SepetEkle2" << add(1e-300, 10, 0) << "1 ile 10000 arasında";
    QTest::newRow("a quantity of inf") << "SepetEkle2" << add(inf, 10, 0) << "geçerli bir sayı değil";
    QTest::newRow("a quantity of NaN") << "SepetEkle2" << add(nan, 10, 0) << "geçerli bir sayı değil";
    QTest::newRow("a quantity above 10,000") << "SepetEkle2" << add(10001, 10, 0) << "1 ile 10000";
    QTest::newRow("a staff price of 1e308") << "SepetEkle2" << add(1, 1e308, 0) << "0 ile 10000000";
    QTest::newRow("a discount of 101 %") << "SepetEkle2" << add(1, 10, 101) << "0 ile 100";
    QTest::newRow("a line price of inf")
        << "BakiyeFiyatDegistir" << price(inf, 0) << "geçerli bir sayı değil";
    QTest::newRow("a negative line price") << "BakiyeFiyatDegistir" << price(-1, 0) << "0 ile 10000000";
    QTest::newRow("a balance of 1e308") << "BakiyeDegistir" << balance(1e308) << "0 ile 10000";
    QTest::newRow("a negative balance") << "BakiyeDegistir" << balance(-5) << "0 ile 10000";
    QTest::newRow("a report date of NaN")
        << "RaporAlinanSiparisler" << QCborArray{staffRecord, nan, 46000.0} << "geçerli bir sayı değil";
    QTest::newRow("a long dealer search")
        << "CariAra" << QCborArray{staffRecord, QString(5000, 'x')} << "100";
    QTest::newRow("a long order note")
        << "SiparisKaydet" << QCborArray{staffRecord, 1, 1, 1, QString(5000, 'x'), 1, 1} << "1000";
    // The 100000 leading spaces make the record large even though the JSON inside is only an empty
    // object, so the refusal can rest on size alone.
    QTest::newRow("a huge login record")
        << "SepetSayisi" << QCborArray{wire::embedJson(QByteArray(100000, ' ') + "{}")} << "çok büyük";
  }
  void inputsOutOfBoundsAreRefused()
  {
    QFETCH(QString, method);
    QFETCH(QCborArray, params);
    QFETCH(QString, mentions);
    // The basket count is taken before the call and compared after it.
    const int lines = basketLines();
    QElapsedTimer clock;
    clock.start();
    const Refusal r = call(method, params);
    QCOMPARE(r.code, QStringLiteral("params"));
    QVERIFY2(r.text.contains(mentions), qPrintable(r.text));
    // The 2000 ms bound fails the row if the check runs only after slow work, such as a full
    // search on 200 KiB of text.
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(basketLines(), lines);
    QVERIFY(staff->isOpen()); // the session goes on
  }

  // These are the upper edges: quantity 10000, price 9999999 and discount 100 are accepted, and so
  // is a 100-character search. One new basket line proves the add reached storage.
  void boundsStillAcceptTheUsualValues()
  {
    const int lines = basketLines();
    QCOMPARE(call("SepetEkle2",
                  {staffRecord, 1, 6, "B", "ADI", 10000.0, 20.0, 9999999.0, 100.0, 1, 0, 0.0, 0.0, 0.0})
                 .code,
             QString());
    QCOMPARE(basketLines(), lines + 1);
    QCOMPARE(call("StokAraGetirTarvesa", {QString(100, 'A'), staffRecord}).code, QString());
  }

  // The table is renamed back before any assertion runs, so a failing QCOMPARE cannot leave
  // banners missing for the tests that follow.
  void errorAnswersCarryNoStatement()
  {
    // A storage failure inside a call: the answer says so in Turkish and
    // carries neither the statement nor the table.
    backend::exec(demo.storage->db(), "ALTER TABLE banners RENAME TO banners_away");
    const Refusal r = call("BannerResimVer", {});
    backend::exec(demo.storage->db(), "ALTER TABLE banners_away RENAME TO banners");
    QCOMPARE(r.code, QStringLiteral("server"));
    // Rejecting "/" keeps file paths out of the answer, as well as the table name and the SELECT
    // text.
    QVERIFY2(!r.text.contains("banners") && !r.text.contains("SELECT", Qt::CaseInsensitive) &&
                 !r.text.contains("/"),
             qPrintable(r.text));
    QVERIFY(r.text.contains("Sunucuda bir hata oluştu"));
  }

  // The recursive query never ends by itself. Only the 200 ms budget can stop it, which surfaces
  // as a StorageError.
  void aCallsStatementsStopWhenItsBudgetRunsOut()
  {
    QSqlDatabase db = demo.storage->db();
    const QString endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                            "SELECT COUNT(*) FROM n";
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    {
      // The budget lives only inside these braces. It is gone by the time the final SELECT 1 runs.
      const backend::CallBudget budget(200);
      try {
        backend::scalar(db, endless);
      } catch (const backend::StorageError &) {
        failed = true;
      }
      // exceeded() is static and is read while the budget still exists.
      QVERIFY(backend::CallBudget::exceeded());
    }
    QVERIFY(failed);
    // The 3000 ms bound leaves room above the 200 ms budget but catches a query that ignored it.
    QVERIFY(clock.elapsed() < 3000);
    // Without a budget the connection works as before.
    QCOMPARE(backend::scalar(db, "SELECT 1").toInt(), 1);
  }
};

QTEST_MAIN(TestLimits)
#include "tst_limits.moc"
