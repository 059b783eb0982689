// The stock detail dialog: the line calculation, the four opening modes
// against a real server (what the dialog shows, what reaches the basket),
// who may type a price, and the picture from the picture service.

#include "data/clientdataset.h"
#include "platform/config.h"
#include "server/baglantikur.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/basket/stokayarinti.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/sepet.h"
#include "widgets/paraedit.h"

#include "demobackend.h"
#include "demologin.h"
#include "pricecases.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <optional>

// Lets std::optional<int> be a QTest data column and a QFETCH type in quantitySent.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The quantity box's text as a user leaves it, bypassing its validator.
void adetYaz(Tstokayarinti &d, const QString &text)
{
  // Writing into the spin box's inner QLineEdit lets texts such as "" or "abc" reach the dialog,
  // which typing through the box would not allow.
  d.adet->findChild<QLineEdit *>()->setText(text);
}

// Moves to the first row for which `ok` holds; false when none does.
template <class Pred> bool satiraGit(ClientDataSet &ds, Pred ok)
{
  // On success the cursor stays on the matching row; when nothing matches it ends at Eof.
  for (ds.First(); !ds.Eof(); ds.Next())
    if (ok())
      return true;
  return false;
}

// No test expects a message unless it says so.
int beklenmeyen(const MessageRequest &r)
{
  // The default message hook. It logs the message and answers mrOk so no modal box blocks the run.
  // Tests that expect a message swap it in and restore it afterwards.
  qWarning("unexpected message: %s", qPrintable(r.text));
  return mrOk;
}

} // namespace

// Also runs a local HTTP picture service. `pictures` and `statuses` are keyed by the `id` query
// value; an unknown id gets an empty body with status 200. pictureRequests counts every request.
class TestStokAyarinti : public QObject {
  Q_OBJECT

  DemoBackend demo;
  QHttpServer http;
  QMap<int, QByteArray> pictures; // picture service answers by stock number
  QMap<int, int> statuses;
  int pictureRequests = 0;

  // A login plus its record. islem() builds the SepetIslemi the code under test receives, and its
  // reload callback only counts. The lambda captures `this`, so the Oturum must outlive that
  // SepetIslemi.
  struct Oturum {
    ServerConnection bagc;
    TSonucBilgisi sbilgi;
    int reloads = 0;
    SepetIslemi islem()
    {
      return {nullptr, bagc, sbilgi, [this] { ++reloads; }};
    }
  };

  // Logs in as `computer` and reads its record with BuyukGetir. Returns nullptr when the
  // connection cannot open, and leaves the connection closed. A nonzero carino overrides the
  // record's dealer number, e.g. 999 in serverErrorPropagates.
  std::unique_ptr<Oturum> oturum(const QString &computer, int carino = 0)
  {
    auto o = std::make_unique<Oturum>();
    o->bagc.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(o->bagc, computer);
    if (!o->bagc.open())
      return nullptr;
    {
      TServerMethods1Client client(o->bagc);
      o->sbilgi.Kopyala(*client.BuyukGetir(computer));
    }
    o->bagc.close();
    if (carino)
      o->sbilgi.SetCARINO(carino);
    return o;
  }

  // Each fetch helper opens the connection, reads one table and closes it again, leaving the
  // connection in the closed state oturum returned it in.
  wire::TableMap sepetVer(Oturum &o)
  {
    o.bagc.openOrThrow();
    TServerMethods1Client client(o.bagc);
    wire::TableMap t = client.SepetVer2(o.sbilgi.CARINO());
    o.bagc.close();
    return t;
  }
  wire::TableMap yenilerVer(Oturum &o)
  {
    o.bagc.openOrThrow();
    TServerMethods1Client client(o.bagc);
    wire::TableMap t = client.YenilerVer2(o.sbilgi.CARINO());
    o.bagc.close();
    return t;
  }
  wire::TableMap kampanyaVer(Oturum &o)
  {
    o.bagc.openOrThrow();
    TServerMethods1Client client(o.bagc);
    wire::TableMap t = client.KampanyaliVer2(o.sbilgi.CARINO(), o.sbilgi.MusteriTipi());
    o.bagc.close();
    return t;
  }
  // Stock rows that are not yet in the dealer's basket.
  void sepetteOlmayanaGit(Oturum &o, ClientDataSet &stok)
  {
    ClientDataSet sepet;
    sepet.SetData(sepetVer(o));
    QVERIFY(satiraGit(stok, [&] {
      return stok.FieldByName("K")->AsInteger() == 0 &&
             !sepet.Locate("STOKNO", stok.FieldByName("STOK_STOKNO")->AsInteger());
    }));
  }

private slots:
  void initTestCase()
  {
    QString error;
    // Handlers are installed once for all tests: beklenmeyen for messages and a route that answers
    // with the bytes and status stored for the requested id.
    QVERIFY2(demo.start(200, 3, &error), qPrintable(error));
    SetMesajGosterHook(beklenmeyen);
    http.route("/resimgoster.ashx", [this](const QHttpServerRequest &request) {
      ++pictureRequests;
      const int id = request.query().queryItemValue("id").toInt();
      return QHttpServerResponse("image/png", pictures.value(id),
                                 QHttpServerResponse::StatusCode(statuses.value(id, 200)));
    });
    // Port 0 lets the system choose a free port; a return of 0 means listening failed.
    const quint16 port = http.listen(QHostAddress::LocalHost, 0);
    QVERIFY(port);
    // The variable is set before WebHostBase() is called, so the picture address points at this
    // local server.
    qputenv("TARVESA_WEB", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    SetAdresler(WebHostBase() + QStringLiteral("resimgoster.ashx?id="), WebHostBase());
  }
  void cleanupTestCase()
  {
    SetMesajGosterHook(nullptr);
    demo.stop();
  }
  // Cleared after every test, because hooks capture locals of the test that set them.
  void cleanup() { Tstokayarinti::ExecHook = nullptr; }

  // The dialog shows the figures of the shared table, box by box.
  void calculation_data() { addPriceCases(); }
  // The same cases are checked twice, first through SatirHesapla and then through the dialog's
  // boxes. The amounts list is ordered gross, discount, net, netUnit, vat, total, totalUnit:
  // kdvDahil is compared with index 6 and genel with index 5.
  void calculation()
  {
    QFETCH(int, quantity);
    QFETCH(double, price);
    QFETCH(QList<double>, rates);
    QFETCH(double, vatRate);
    QFETCH(QList<double>, amounts); // gross, discount, net, netUnit, vat, total, totalUnit
    const SatirTutari t =
        SatirHesapla(QString::number(quantity), price, {rates[0], rates[1], rates[2], rates[3]}, vatRate);
    QCOMPARE(QList<double>({t.brut, t.indirim, t.net, t.birim, t.kdvDahil, t.genel}),
             QList<double>({amounts[0], amounts[1], amounts[2], amounts[3], amounts[6], amounts[5]}));
    Tstokayarinti d(nullptr);
    d.ind1 = rates[0];
    d.ind2 = rates[1];
    d.ind3 = rates[2];
    d.ind4 = rates[3];
    d.kdvoran = vatRate;
    d.birimfiyat->setValue(price);
    d.adet->setValue(quantity);
    d.Hesapla();
    QCOMPARE(d.indtutar->value(), amounts[1]);
    QCOMPARE(d.kdvdahiltutar->value(), amounts[6]);
    QCOMPARE(d.geneltutar->value(), amounts[5]);
  }

  void quantityText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("counted");
    QTest::newRow("not a number counts as 1") << "abc" << 1;
    QTest::newRow("empty counts as 1") << "" << 1;
    QTest::newRow("fraction counts as 1") << "2.5" << 1;
    QTest::newRow("blanks around") << " 4 " << 4;
    QTest::newRow("zero") << "0" << 0;
  }
  void quantityText()
  {
    QFETCH(QString, text);
    QFETCH(int, counted);
    // Text that is not a whole number counts as 1: "abc", "" and "2.5" all price like "1". " 4 "
    // counts as 4 and "0" as 0, so brut is 100 times the counted quantity.
    const SatirTutari t = SatirHesapla(text, 100, {10, 0, 0, 0}, 18);
    QCOMPARE(t.genel, SatirHesapla(QString::number(counted), 100, {10, 0, 0, 0}, 18).genel);
    QCOMPARE(t.brut, 100.0 * counted);
  }

  void quantitySent_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int>>("sent");
    QTest::newRow("whole number") << " 7 " << std::optional<int>(7);
    QTest::newRow("upper bound") << "10000" << std::optional<int>(10000);
    QTest::newRow("zero") << "0" << std::optional<int>();
    QTest::newRow("above the box") << "10001" << std::optional<int>();
    QTest::newRow("empty") << "" << std::optional<int>();
    QTest::newRow("letters") << "5a" << std::optional<int>();
  }
  void quantitySent()
  {
    QFETCH(QString, text);
    QFETCH(std::optional<int>, sent);
    // Only a trimmed whole number from 1 to 10000 is sent; 0, 10001, empty and "5a" give no value.
    QCOMPARE(GonderilecekAdet(text), sent);
  }

  void theBoxesFollowQuantityAndTypedPrice()
  {
    Tstokayarinti d(nullptr);
    d.ind1 = 10;
    d.ind2 = 5;
    d.kdvoran = 18;
    d.birimfiyat->setValue(100);
    d.adet->setValue(2);
    // Setting the values recalculates without calling Hesapla. For quantity 2, price 100, rates 10
    // and 5, and VAT 18: gross 200, then 180, then 171, so the discount is 29; 171 × 1.18 = 201.78
    // in total, 100.89 per unit.
    QCOMPARE(d.indtutar->text(), QStringLiteral("29.00"));
    QCOMPARE(d.kdvdahiltutar->text(), QStringLiteral("100.89"));
    QCOMPARE(d.geneltutar->text(), QStringLiteral("201.78"));
    // A price typed by staff counts from the next key release on.
    d.birimfiyat->setEditable(true);
    d.birimfiyat->setFocus();
    d.birimfiyat->selectAll();
    // The group separator is accepted, so "1,000.5" reads as 1000.5 and the total follows the
    // typed price.
    QTest::keyClicks(d.birimfiyat, "1,000.5");
    QCOMPARE(d.birimfiyat->value(), 1000.5);
    QCOMPARE(d.geneltutar->value(), SatirHesapla("2", 1000.5, {10, 5, 0, 0}, 18).genel);
    // Letters are not taken.
    QTest::keyClicks(d.birimfiyat, "x");
    QCOMPARE(d.birimfiyat->value(), 1000.5);
  }

  void enterInTheQuantityConfirms()
  {
    Tstokayarinti d(nullptr);
    d.birimfiyat->setEditable(true);
    d.birimfiyat->setValue(12.5);
    d.show();
    // Return in the price box leaves the dialog open; only Return in the quantity box accepts.
    QTest::keyClick(d.birimfiyat, Qt::Key_Return);
    QVERIFY(d.isVisible());
    QTest::keyClick(d.adet, Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
  }

  // A quantity the server would not take is not confirmed in silence.
  void aQuantityOfZeroIsRefusedWithAReason()
  {
    Tstokayarinti d(nullptr);
    d.show();
    QStringList seen;
    SetMesajGosterHook([&](const MessageRequest &r) {
      seen.append(r.text);
      return int(mrOk);
    });
    d.adet->selectAll();
    // "0" replaces the selected text, and Return then shows the range message instead of closing.
    QTest::keyClicks(d.adet, "0");
    QTest::keyClick(d.adet, Qt::Key_Return);
    SetMesajGosterHook(beklenmeyen);
    QCOMPARE(seen, QStringList{"Lütfen 1 ile 10.000 arasında bir adet giriniz !"});
    QVERIFY(d.isVisible());
    // The box now reads "03", which counts as 3, so the second Return accepts.
    QTest::keyClicks(d.adet, "3");
    QTest::keyClick(d.adet, Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.adet->value(), 3);
  }

  // Staff who type a price of 0 are told so; the server would otherwise put
  // the catalogue's price on the line, not the one the amounts showed.
  void aTypedPriceOfZeroIsRefusedWithAReason()
  {
    Tstokayarinti d(nullptr);
    d.birimfiyat->setEditable(true);
    d.birimfiyat->setValue(0);
    d.show();
    QStringList seen;
    SetMesajGosterHook([&](const MessageRequest &r) {
      seen.append(r.text);
      return int(mrOk);
    });
    QTest::keyClick(d.adet, Qt::Key_Return);
    SetMesajGosterHook(beklenmeyen);
    QCOMPARE(seen, QStringList{"Lütfen sıfırdan büyük bir fiyat giriniz !"});
    QVERIFY(d.isVisible());
    // After the message, focus moves to the price box, so the next keys go into the price.
    QCOMPARE(d.focusWidget(), static_cast<QWidget *>(d.birimfiyat));
    QTest::keyClicks(d.birimfiyat, "7");
    QTest::keyClick(d.adet, Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // A dealer's read-only box may well hold 0: the server prices the line.
    Tstokayarinti dealer(nullptr);
    dealer.birimfiyat->setValue(0);
    dealer.show();
    QTest::keyClick(dealer.adet, Qt::Key_Return);
    QCOMPARE(dealer.result(), int(QDialog::Accepted));
  }

  void changeModeWritesTheLine()
  {
    auto o = oturum("DEMO-BAYI-3");
    QVERIFY(o);
    ClientDataSet sepet;
    sepet.SetData(sepetVer(*o));
    QVERIFY(sepet.RecordCount() >= 2);
    // The second basket row, so the test can check that the dialog did not move the cursor.
    sepet.SetRecNo(2);
    const int sirano = sepet.FieldByName("SIRANO")->AsInteger();
    const int miktar = sepet.FieldByName("MIKTAR")->AsInteger();
    const double fiyat = sepet.FieldByName("BIRIMFIYAT")->AsFloat();
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      // The checks run inside an immediately called lambda, so a failing QCOMPARE returns only
      // from that lambda and the hook still writes the quantity and answers.
      [&] {
        QCOMPARE(d.adet->value(), miktar);
        QCOMPARE(d.birimfiyat->value(), fiyat);
        QCOMPARE(d.adi->text(), sepet.FieldByName("STOKADI")->DisplayText());
        QCOMPARE(d.stokno, sepet.FieldByName("STOKNO")->AsInteger());
        QCOMPARE(d.ind1, sepet.FieldByName("INDIRIMORANI1")->AsFloat());
        QCOMPARE(d.Label2->text(), QStringLiteral("Fiyat:"));
        QCOMPARE(d.indirimoran->text(),
                 QStringLiteral("İndirim: %") + sepet.FieldByName("INDIRIMYAZI")->DisplayText());
        QCOMPARE(sepet.RecNo(), 2);
      }();
      adetYaz(d, QString::number(miktar + 4));
      return int(QDialog::Accepted);
    };
    SatirDegistir(o->islem(), sepet);
    // SatirDegistir calls the reload callback twice on an accepted change.
    QCOMPARE(o->reloads, 2); // after the change and once more
    ClientDataSet sonra;
    sonra.SetData(sepetVer(*o));
    QVERIFY(sonra.Locate("SIRANO", sirano));
    QCOMPARE(sonra.FieldByName("MIKTAR")->AsInteger(), miktar + 4);
    // The line is found again by SIRANO: the quantity grew by 4 and the price is unchanged.
    QCOMPARE(sonra.FieldByName("BIRIMFIYAT")->AsFloat(), fiyat);
  }

  void addFromStockList_data()
  {
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("added");
    QTest::newRow("confirmed") << "3" << int(QDialog::Accepted) << true;
    QTest::newRow("cancelled") << "3" << int(QDialog::Rejected) << false;
    QTest::newRow("quantity emptied") << "" << int(QDialog::Accepted) << false;
    // An emptied quantity or 0 adds no line even when confirmed, and nothing is reloaded.
    QTest::newRow("quantity 0") << "0" << int(QDialog::Accepted) << false;
  }
  void addFromStockList()
  {
    QFETCH(QString, quantity);
    QFETCH(int, answer);
    QFETCH(bool, added);
    auto o = oturum("DEMO-BAYI-3");
    QVERIFY(o);
    ClientDataSet stok;
    stok.SetData(yenilerVer(*o));
    sepetteOlmayanaGit(*o, stok);
    const int stokno = stok.FieldByName("STOK_STOKNO")->AsInteger();
    const int before = sepetVer(*o).rows.size();
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      adetYaz(d, quantity);
      return answer;
    };
    StokListesindenEkle(o->islem(), stok);
    ClientDataSet sepet;
    sepet.SetData(sepetVer(*o));
    QCOMPARE(sepet.RecordCount(), before + (added ? 1 : 0));
    QCOMPARE(o->reloads, added ? 1 : 0);
    QCOMPARE(sepet.Locate("STOKNO", stokno), added);
    if (added)
      QCOMPARE(sepet.FieldByName("MIKTAR")->AsInteger(), quantity.toInt());
  }

  // Staff type a price in the add mode: that price reaches the basket, and
  // the basket line, its totals and the dialog show the same figures.
  void aTypedPriceIsSentAndTheBasketAgreesWithTheDialog_data() { addPriceCases(); }
  void aTypedPriceIsSentAndTheBasketAgreesWithTheDialog()
  {
    QFETCH(int, quantity);
    QFETCH(double, price);
    QFETCH(QList<double>, rates);
    QFETCH(double, vatRate);
    QFETCH(QList<double>, amounts); // gross, discount, net, netUnit, vat, total, totalUnit
    // The rates are written into the demo database below, and the server does not accept a
    // negative one.
    if (*std::min_element(rates.begin(), rates.end()) < 0)
      QSKIP("the server takes no negative rate");
    const int carino = 3;
    auto o = oturum("DEMO-SATIS-1", carino);
    QVERIFY(o);
    // An item with the case's rates and VAT, a list price the typed one replaces.
    QSqlDatabase db = demo.storage->db();
    QSqlQuery q(db);
    // Emptying this dealer's basket directly in the demo storage makes the added line the only
    // one, so SepetToplamHesapla sums it alone.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM basket_lines WHERE carino = %1").arg(carino)));
    ClientDataSet stok;
    stok.SetData(yenilerVer(*o));
    QVERIFY(stok.RecordCount() > 0);
    const int stokno = stok.FieldByName("STOK_STOKNO")->AsInteger();
    // Gives the item the case's rates and VAT and a list price of 9.99, different from the typed
    // price, with a campaign price of 0. The values are bound in the order of the question marks.
    QVERIFY(
        q.prepare(QStringLiteral("UPDATE stock_items SET list_price = 9.99, campaign_price = 0, disc1 = ?, "
                                 "disc2 = ?, disc3 = ?, disc4 = ?, vat_rate = ? WHERE stokno = ?")));
    for (const QVariant &v : {QVariant(rates[0]), QVariant(rates[1]), QVariant(rates[2]), QVariant(rates[3]),
                              QVariant(vatRate), QVariant(stokno)})
      q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // Reloaded so the stock row carries the updated price and rates the dialog is filled from.
    stok.SetData(yenilerVer(*o));
    QVERIFY(stok.Locate("STOK_STOKNO", stokno));
    QCOMPARE(stok.FieldByName("FIYAT")->AsFloat(), 9.99);

    double shown = -1;
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      d.birimfiyat->setValue(price);
      d.adet->setValue(quantity);
      d.Hesapla();
      shown = d.geneltutar->value();
      return int(QDialog::Accepted);
    };
    StokListesindenEkle(o->islem(), stok);
    // What the dialog showed must equal the case's total.
    QCOMPARE(shown, amounts[5]);
    ClientDataSet sepet;
    sepet.SetData(sepetVer(*o));
    QVERIFY(sepet.Locate("STOKNO", stokno));
    QCOMPARE(sepet.FieldByName("BIRIMFIYAT")->AsFloat(), price);
    QCOMPARE(sepet.FieldByName("MIKTAR")->AsInteger(), quantity);
    QCOMPARE(QList<double>(
                 {sepet.FieldByName("TUTAR")->AsFloat(), sepet.FieldByName("INDIRIMTUTAR")->AsFloat(),
                  sepet.FieldByName("NETTUTAR")->AsFloat(), sepet.FieldByName("NETBIRIMFIYAT")->AsFloat(),
                  sepet.FieldByName("VERGITUTARI")->AsFloat()}),
             amounts.mid(0, 5));
    // The basket's own total must agree with the dialog's total.
    QCOMPARE(SepetToplamHesapla(sepet).genel, shown);
  }

  // The new-item mode gets the stock number and the discount rates as the
  // stock list mode does, and the picture from the server.
  void newItemModeGetsNumberRatesAndPicture()
  {
    auto o = oturum("DEMO-BAYI-3");
    QVERIFY(o);
    ClientDataSet yeniler;
    yeniler.SetData(yenilerVer(*o));
    // A row with a nonzero first discount and RESIM 1, so the rates and the picture can both be
    // checked.
    QVERIFY(satiraGit(yeniler, [&] {
      return yeniler.FieldByName("IND1")->AsFloat() > 0 && yeniler.FieldByName("RESIM")->AsInteger() == 1;
    }));
    bool seen = false;
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      seen = true;
      [&] {
        QCOMPARE(d.stokno, yeniler.FieldByName("STOK_STOKNO")->AsInteger());
        QCOMPARE(d.ind1, yeniler.FieldByName("IND1")->AsFloat());
        QCOMPARE(d.ind2, yeniler.FieldByName("IND2")->AsFloat());
        QCOMPARE(d.ind3, yeniler.FieldByName("IND3")->AsFloat());
        QCOMPARE(d.ind4, yeniler.FieldByName("IND4")->AsFloat());
        QVERIFY(d.indtutar->value() > 0);
        QVERIFY(d.ResimVar());
      }();
      // Rejecting lets the test inspect the dialog without adding anything.
      return int(QDialog::Rejected);
    };
    YenilerdenEkle(o->islem(), yeniler);
    QVERIFY(seen);
  }

  // A server error while adding reaches the caller; nothing is reloaded and
  // the connection is closed again.
  void serverErrorPropagates()
  {
    // Staff logged in for dealer 999, with stock rows taken from a dealer session; the accepted
    // add then fails on the server.
    auto o = oturum("DEMO-SATIS-1", 999); // no such dealer
    QVERIFY(o);
    auto bayi = oturum("DEMO-BAYI-3");
    QVERIFY(bayi);
    ClientDataSet stok;
    stok.SetData(yenilerVer(*bayi));
    Tstokayarinti::ExecHook = [](Tstokayarinti &) { return int(QDialog::Accepted); };
    QVERIFY_THROWS_EXCEPTION(RemoteError, StokListesindenEkle(o->islem(), stok));
    QCOMPARE(o->reloads, 0);
    // The connection must be closed again even though the call threw.
    QVERIFY(!o->bagc.isOpen());
  }

  // A picture call that fails is told once and the dialog still opens
  // without the picture: a call the server refuses is reported as
  // "<class>: <message>"; the call carries the hello, so a session the
  // server no longer knows is told in the server's words.
  void aFailedPictureIsToldOnceAndTheDialogOpens_data()
  {
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("startsWith");
    QTest::addColumn<QString>("contains");
    QTest::newRow("the call refused") << "ComputerId"
                                      << "BILINMEYEN-PC"
                                      << "RemoteError: " << QString();
    QTest::newRow("the hello refused") << "SessionToken"
                                       << "bilinmeyen-oturum" << QString() << "Oturumunuz sona erdi.";
  }
  void aFailedPictureIsToldOnceAndTheDialogOpens()
  {
    QFETCH(QString, param);
    QFETCH(QString, value);
    QFETCH(QString, startsWith);
    QFETCH(QString, contains);
    auto o = oturum("DEMO-BAYI-3");
    QVERIFY(o);
    ClientDataSet yeniler;
    yeniler.SetData(yenilerVer(*o));
    // Changed after login so the next call fails: a wrong ComputerId is refused by the call, a
    // wrong SessionToken by the hello.
    o->bagc.setParam(param, value);
    // A no-op pause, so retries do not wait.
    SetBaglantiKurPause([](int) {});
    QStringList shown;
    SetMesajGosterHook([&](const MessageRequest &r) {
      shown << r.text;
      return int(mrOk);
    });
    bool opened = false;
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      opened = !d.ResimVar();
      return int(QDialog::Rejected);
    };
    KampanyadanEkle(o->islem(), yeniler);
    SetMesajGosterHook(beklenmeyen);
    SetBaglantiKurPause(nullptr);
    QVERIFY(opened);
    // A null QString is a prefix and a substring of every text, so each data row effectively
    // checks only one of startsWith and contains.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.at(0).startsWith(startsWith), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(0).contains(contains), qPrintable(shown.at(0)));
    QVERIFY(!o->bagc.isOpen());
  }

  void captionsAndPriceRights_data()
  {
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("priceCaption");
    QTest::addColumn<QString>("discountPrefix");
    QTest::newRow("dealer, stock list") << "DEMO-BAYI-3"
                                        << "stok" << false << "Fiyat:"
                                        << "İndirim: %";
    QTest::newRow("dealer, change") << "DEMO-BAYI-3"
                                    << "sepet" << false << "Fiyat:"
                                    << "İndirim: %";
    QTest::newRow("dealer, new items") << "DEMO-BAYI-3"
                                       << "yeni" << false << "Fiyat:"
                                       << "İndirim:  % ";
    QTest::newRow("dealer, campaign") << "DEMO-BAYI-3"
                                      << "kampanya" << false << "Kampanyalı Fiyat:"
                                      << "Kampanyalı ";
    QTest::newRow("staff, stock list") << "DEMO-SATIS-1"
                                       << "stok" << true << "Fiyat:"
                                       << "İndirim: %";
    QTest::newRow("staff, change") << "DEMO-SATIS-1"
                                   << "sepet" << true << "Fiyat:"
                                   << "İndirim: %";
    QTest::newRow("staff, new items") << "DEMO-SATIS-1"
                                      << "yeni" << true << "Fiyat:"
                                      << "İndirim:  % ";
    // Even staff cannot type a price in campaign mode; dealers never can.
    QTest::newRow("staff, campaign") << "DEMO-SATIS-1"
                                     << "kampanya" << false << "Kampanyalı Fiyat:"
                                     << "Kampanyalı ";
  }
  void captionsAndPriceRights()
  {
    QFETCH(QString, computer);
    QFETCH(QString, mode);
    QFETCH(bool, editable);
    QFETCH(QString, priceCaption);
    QFETCH(QString, discountPrefix);
    auto o = oturum(computer, 1);
    QVERIFY(o);
    ClientDataSet rows;
    // The stock list and new-items modes both read YenilerVer2 rows, and both move to a row with K
    // 0 first.
    rows.SetData(mode == "sepet" ? sepetVer(*o) : mode == "kampanya" ? kampanyaVer(*o) : yenilerVer(*o));
    QVERIFY(rows.RecordCount() > 0);
    if (mode == "stok" || mode == "yeni")
      QVERIFY(satiraGit(rows, [&] { return rows.FieldByName("K")->AsInteger() == 0; }));
    bool seen = false;
    Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
      seen = true;
      [&] {
        QCOMPARE(d.birimfiyat->isEditable(), editable);
        QVERIFY(!d.indtutar->isEditable());
        QVERIFY(!d.geneltutar->isEditable());
        QCOMPARE(d.Label2->text(), priceCaption);
        QCOMPARE(d.indirimoran->text(), discountPrefix + rows.FieldByName("INDIRIMYAZI")->DisplayText());
      }();
      return int(QDialog::Rejected);
    };
    const SepetIslemi islem = o->islem();
    if (mode == "sepet")
      SatirDegistir(islem, rows);
    else if (mode == "stok")
      StokListesindenEkle(islem, rows);
    else if (mode == "yeni")
      YenilerdenEkle(islem, rows);
    else
      KampanyadanEkle(islem, rows);
    QVERIFY(seen);
    // Every hook rejects, so nothing is reloaded.
    QCOMPARE(o->reloads, 0);
  }

  void pictureService_data()
  {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");
    // The size threshold: 1199 bytes is not shown, 1200 is, and an error status hides even 5000
    // bytes.
    QTest::newRow("1199 bytes") << 1199 << 200 << false;
    QTest::newRow("1200 bytes") << 1200 << 200 << true;
    QTest::newRow("error status") << 5000 << 404 << false;
  }
  void pictureService()
  {
    QFETCH(int, size);
    QFETCH(int, status);
    QFETCH(bool, shown);
    // A small picture padded with zeros: it decodes at either size, so only
    // the length decides.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    QVERIFY(png.size() < 1199);
    // Pads the picture up to exactly `size` bytes; the check above keeps the padding length
    // non-negative.
    png.append(QByteArray(size - png.size(), '\0'));
    QVERIFY(!QImage::fromData(png).isNull());
    // Distinct ids for the three rows (6399, 6400 and 10404), so they never share a stored picture
    // or status.
    const int stokno = 5000 + size + status;
    pictures[stokno] = png;
    statuses[stokno] = status;

    Tstokayarinti d(nullptr);
    d.stokno = stokno;
    // Showing the dialog starts the fetch. QTRY waits for a request newer than this count; when no
    // picture is expected, the 300 ms wait lets the reply be handled before checking that nothing
    // was shown.
    const int requests = pictureRequests;
    d.show();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QTRY_VERIFY(pictureRequests > requests);
    if (shown) {
      QTRY_VERIFY(d.ResimVar());
    } else {
      QTest::qWait(300);
      QVERIFY(!d.ResimVar());
    }
  }
};

// Creates the application and runs every private slot of TestStokAyarinti.
QTEST_MAIN(TestStokAyarinti)
#include "tst_stokayarinti.moc"
