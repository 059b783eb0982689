// The server's methods on real storage, called through the client's own call
// layer over TCP: the road of an order, authorisation, agreeing figures,
// rollback, and the sales tools.

#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "demobackend.h"
#include "demologin.h"

#include <wire/jsonform.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Looks the column up by name and reads the value as a double. Integer ids are read this way too
// and cast back with int().
double cell(const wire::TableMap &table, int row, const char *column)
{
  return table.rows.at(row).at(table.columnIndex(QLatin1String(column))).toDouble();
}

// Uses the same name lookup as cell(), but returns the value as text.
QString text(const wire::TableMap &table, int row, const char *column)
{
  return table.rows.at(row).at(table.columnIndex(QLatin1String(column))).toString();
}

// A null reader gives an empty table, so a missing answer shows up as zero rows.
wire::TableMap readAll(const ClientRef<DBXReader> &reader)
{
  return reader ? reader->table() : wire::TableMap();
}

} // namespace

// Each test opens its own connections through as(), but storage carries over from test to test in
// declaration order. For example, theRoadOfAnOrder leaves an unmarked line in dealer 1's basket,
// and sendingWithNothingMarkedStoresNothing later unmarks whatever is there.
class TestMethods : public QObject {
  Q_OBJECT

  DemoBackend demo;

  // A connection speaking for one computer identity, logged in as its demo
  // account when it has one.
  std::unique_ptr<ServerConnection> as(const QString &computer)
  {
    // The connection uses the loopback address and the demo port, and DemoGiris sets the login
    // before open. A failed open stops the whole run with qFatal, since no later call could work.
    auto c = std::make_unique<ServerConnection>();
    c->setParam("HostName", "127.0.0.1");
    c->setParam("Port", QString::number(demo.port()));
    DemoGiris(*c, computer);
    if (!c->open())
      qFatal("cannot open");
    return c;
  }

  // The answer of BuyukGetir is copied into a record owned by the test, so copyOf can hand fresh
  // copies to the calls that take ownership.
  std::unique_ptr<TSonucBilgisi> login(TServerMethods1Client &client, const QString &computer)
  {
    auto record = std::make_unique<TSonucBilgisi>();
    record->Kopyala(*client.BuyukGetir(computer));
    return record;
  }

  // Calls that take a unique_ptr consume their record, so each call gets its own copy and the
  // original stays usable for reading Sirano or CARINO.
  static std::unique_ptr<TSonucBilgisi> copyOf(const TSonucBilgisi &record)
  {
    auto copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(record);
    return copy;
  }

  // An empty string means no RemoteError was thrown. The tests compare the result with "auth",
  // "params" or "server".
  static QString errorCode(const std::function<void()> &call)
  {
    try {
      call();
    } catch (const RemoteError &e) {
      return e.code();
    }
    return {};
  }

  // Counts come straight from storage, independent of the server's answers.
  int count(const QString &sql) { return backend::scalar(demo.storage->db(), sql).toInt(); }

private slots:
  void initTestCase()
  {
    QString error;
    QVERIFY2(demo.start(400, 8, &error), qPrintable(error));
  }
  void cleanupTestCase() { demo.stop(); }

  // A computer may read only its own login record; asking for another computer's record is refused
  // with "auth".
  void theLoginAnswersForTheOwnComputerOnly()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    auto record = client.BuyukGetir("DEMO-BAYI-3");
    QVERIFY(record);
    QCOMPARE(record->Varmi(), true);
    QCOMPARE(record->ADI(), QStringLiteral("BAYI"));
    QVERIFY(record->SIFRE().isEmpty()); // the password never leaves the server
    QCOMPARE(record->MusteriTipi(), 3);
    QCOMPARE(record->CARINO(), 1);
    QCOMPARE(record->Version(), 5);
    QVERIFY(!record->SaticiAdi().isEmpty());
    QCOMPARE(errorCode([&] { client.BuyukGetir("DEMO-SATIS-2"); }), QStringLiteral("auth"));
  }

  // An unknown computer may still send the form through MailGonserCari, which queues exactly one
  // outbox row for it. Basket and content calls are refused.
  void anUnknownComputerReachesOnlyTheLoginAndTheForms()
  {
    auto connection = as("YABANCI-PC");
    TServerMethods1Client client(*connection);
    auto record = client.BuyukGetir("YABANCI-PC");
    QVERIFY(record);
    QCOMPARE(record->Varmi(), false);
    QCOMPARE(client.MailGonserCari("YABANCI-PC", "Yeni Kullanıcı", "Firma", "", "", "", "", "", "", "", "",
                                   "", "", "", "", ""),
             1);
    QCOMPARE(errorCode([&] { client.SepetVer2(1); }), QStringLiteral("auth"));
    QCOMPARE(errorCode([&] { client.KayanYaziGetir(); }), QStringLiteral("auth"));
    QCOMPARE(count("SELECT COUNT(*) FROM outbox WHERE computer_id = 'YABANCI-PC'"), 1);
  }

  // An inactive account gets its login record, with AKTIF 0, but the basket call is refused.
  void anInactiveAccountCanOnlyLogIn()
  {
    auto connection = as("DEMO-PASIF");
    TServerMethods1Client client(*connection);
    QCOMPARE(client.BuyukGetir("DEMO-PASIF")->AKTIF(), 0);
    QCOMPARE(errorCode([&] { client.SepetVer2(3); }), QStringLiteral("auth"));
  }

  // Dealer 1 probes dealer 2's data four ways: by CARINO argument, by a record switched to CARINO
  // 2, by a basket line number and by an order number. The line and order numbers are read from
  // storage.
  void aDealerIsRefusedAnotherDealersAccount()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-BAYI-3");
    QCOMPARE(errorCode([&] { client.SepetVer2(2); }), QStringLiteral("auth"));
    QCOMPARE(errorCode([&] { client.CariEkstreVer(2); }), QStringLiteral("auth"));
    QCOMPARE(errorCode([&] { client.OncekiSiparisler(2); }), QStringLiteral("auth"));
    auto other = copyOf(*record);
    other->SetCARINO(2);
    QCOMPARE(errorCode([&] { client.SepetHepsiniSil(std::move(other)); }), QStringLiteral("auth"));
    const int foreignLine =
        backend::scalar(demo.storage->db(), "SELECT MIN(sirano) FROM basket_lines WHERE carino = 2").toInt();
    QCOMPARE(errorCode([&] { client.SepetSecimGuncelle(foreignLine, 0); }), QStringLiteral("auth"));
    const int foreignOrder =
        backend::scalar(demo.storage->db(), "SELECT MIN(sirano) FROM orders WHERE carino = 2").toInt();
    QCOMPARE(errorCode([&] { client.SiparisAytintisiDip(0, foreignOrder); }), QStringLiteral("auth"));
    QVERIFY(connection->isOpen()); // refused calls keep the session
    // Dealer 2 still has three basket lines, so the refused SepetHepsiniSil deleted nothing.
    // aSaveThatFailsMidwayLeavesEverythingAsItWas later relies on this basket.
    QCOMPARE(count("SELECT COUNT(*) FROM basket_lines WHERE carino = 2"), 3);
  }

  // Upper case and lower case with the dotless ı must return the same rows in the same order.
  // Every result name must start with the searched words.
  void searchFoldsTurkishLettersAndRanksExactCodesFirst()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-BAYI-3");
    const wire::TableMap upper = client.StokAraGetirTarvesa("FREN BALATASI", copyOf(*record));
    const wire::TableMap lower = client.StokAraGetirTarvesa("fren balatası", copyOf(*record));
    const wire::TableMap ascii = client.StokAraGetirTarvesa("FREN BALATASI", copyOf(*record));
    QVERIFY(upper.rows.size() > 0);
    QCOMPARE(lower.rows, upper.rows);
    QCOMPARE(ascii.rows, upper.rows);
    QVERIFY(upper.columnIndex("IND1") >= 0);
    for (int r = 0; r < upper.rows.size(); ++r)
      QVERIFY(text(upper, r, "ADI").startsWith("FREN BALATASI"));

    // A barcode search must put item 123 first. "%%%" must match nothing, so a percent sign cannot
    // act as a match-all wildcard.
    const QString barcode =
        backend::scalar(demo.storage->db(), "SELECT barcode FROM stock_items WHERE stokno = 123").toString();
    const wire::TableMap byBarcode = client.StokAraGetirTarvesa(barcode, copyOf(*record));
    QCOMPARE(byBarcode.rows.at(0).at(byBarcode.columnIndex("STOK_STOKNO")).toInt(), 123);
    QCOMPARE(client.StokAraGetirTarvesa("%%%", copyOf(*record)).rows.size(), 0);
  }

  // Each discount applies to what the previous one left. For example, FIYAT 100 with IND1 10 and
  // IND2 5 gives 90, then 85.5. With KDV 20, KDVDAHIL is 85.5 × 1.2 = 102.6.
  void pricesFollowTheCascadedDiscounts()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-BAYI-3");
    const wire::TableMap rows = client.StokAraGetirTarvesa("A", copyOf(*record));
    for (int r = 0; r < rows.rows.size(); ++r) {
      double net = cell(rows, r, "FIYAT");
      for (const char *c : {"IND1", "IND2", "IND3", "IND4"})
        net -= net * cell(rows, r, c) / 100.0;
      // Halves round up as the display shows them; the binary value may sit just below.
      QVERIFY(qAbs(cell(rows, r, "NETFIYAT") - net) <= 0.0051);
      QVERIFY(qAbs(cell(rows, r, "KDVDAHIL") - cell(rows, r, "NETFIYAT") * (1 + cell(rows, r, "KDV") / 100)) <
              0.006);
    }
  }

  // Starts from an empty basket for dealer 1 and adds the first two FILTRESI hits with quantities
  // 2 and 1. Basket row 0 is taken to be item A, so the basket is expected in insertion order.
  void theRoadOfAnOrder()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-BAYI-3");
    QCOMPARE(client.SepetHepsiniSil(copyOf(*record)), 1);
    QCOMPARE(client.SepetVer2(1).rows.size(), 0);

    const wire::TableMap found = client.StokAraGetirTarvesa("FILTRESI", copyOf(*record));
    QVERIFY(found.rows.size() >= 2);
    const int itemA = found.rows[0].at(found.columnIndex("STOK_STOKNO")).toInt();
    const int itemB = found.rows[1].at(found.columnIndex("STOK_STOKNO")).toInt();
    auto add = [&](int row, double quantity) {
      return client.SepetEkle2(
          copyOf(*record), 1, found.rows[row].at(found.columnIndex("STOK_STOKNO")).toInt(),
          text(found, row, "BARKOD"), text(found, row, "ADI"), quantity, cell(found, row, "KDV"),
          cell(found, row, "FIYAT"), cell(found, row, "IND1"), record->Sirano(), 0, cell(found, row, "IND2"),
          cell(found, row, "IND3"), cell(found, row, "IND4"));
    };
    QCOMPARE(add(0, 2), 1);
    QCOMPARE(add(1, 1), 1);
    wire::TableMap basket = client.SepetVer2(1);
    QCOMPARE(basket.rows.size(), 2);
    const int lineA = int(cell(basket, 0, "SIRANO"));
    const int lineB = int(cell(basket, 1, "SIRANO"));
    QCOMPARE(int(cell(basket, 0, "STOKNO")), itemA);
    QCOMPARE(int(cell(basket, 0, "SEC")), 1);
    // The line total is twice the price, rounded to cents. For example, a price of 12.345 gives
    // 24.69.
    QCOMPARE(cell(basket, 0, "TUTAR"), std::round(2 * cell(found, 0, "FIYAT") * 100) / 100);

    // Change the quantity of A, unmark B, send.
    QCOMPARE(client.SepetGuncelle2(copyOf(*record), 1, 0, text(basket, 0, "BARKOD"),
                                   text(basket, 0, "STOKADI"), 5, cell(basket, 0, "KDV"),
                                   cell(basket, 0, "BIRIMFIYAT"), 0, record->Sirano(), lineA, 0, 0, 0),
             1);
    client.SepetSecimGuncelle(lineB, 0);
    basket = client.SepetVer2(1);
    QCOMPARE(cell(basket, 0, "MIKTAR"), 5.0);
    QCOMPARE(int(cell(basket, 1, "SEC")), 0);
    // netA is the only marked line's total, so it must equal the NETTUTAR of the new order.
    const double netA = cell(basket, 0, "NETTUTAR");

    const int ordersBefore = count("SELECT COUNT(*) FROM orders WHERE carino = 1");
    // The note has Turkish letters and is read back from the footer.
    QVERIFY(client.SiparisKaydet(copyOf(*record), 1, 2, 1, "Öğleden önce lütfen", record->Sirano(), 1));
    QCOMPARE(count("SELECT COUNT(*) FROM orders WHERE carino = 1"), ordersBefore + 1);

    // The unmarked line stays in the basket; the order heads the history.
    basket = client.SepetVer2(1);
    QCOMPARE(basket.rows.size(), 1);
    QCOMPARE(int(cell(basket, 0, "STOKNO")), itemB);
    // The order history lists the newest order first, so row 0 is the order just saved.
    const wire::TableMap orders = readAll(client.OncekiSiparisler(1));
    const int order = int(cell(orders, 0, "IDNO"));
    QCOMPARE(cell(orders, 0, "NETTUTAR"), netA);
    QCOMPARE(text(orders, 0, "DURUM"), QStringLiteral("Alındı"));
    const wire::TableMap lines = readAll(client.SiparisAyrintisi2(1, order));
    QCOMPARE(lines.rows.size(), 1);
    QCOMPARE(cell(lines, 0, "MIKTAR"), 5.0);
    // On a fresh order, KALAN equals the ordered quantity of 5.
    QCOMPARE(cell(lines, 0, "KALAN"), 5.0);
    auto footer = client.SiparisAytintisiDip(0, order);
    QVERIFY(footer);
    QCOMPARE(footer->SizinMesaj(), QStringLiteral("Öğleden önce lütfen"));
    QCOMPARE(footer->Durumu(), QStringLiteral("Alındı"));
    QCOMPARE(footer->Veren(), QStringLiteral("BAYI"));
    QVERIFY(!footer->TeslimCinsi().isEmpty());
    // The new order must be one of the BakiyelerVer2 rows, matched by IDNO.
    const wire::TableMap balances = readAll(client.BakiyelerVer2(1));
    bool listed = false;
    for (int r = 0; r < balances.rows.size(); ++r)
      listed |= int(cell(balances, r, "IDNO")) == order;
    QVERIFY(listed);
  }

  // With every line unmarked, SiparisKaydet returns false and no order row appears. A 99 in the
  // third argument is refused with "params", not saved.
  void sendingWithNothingMarkedStoresNothing()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-BAYI-3");
    const wire::TableMap basket = client.SepetVer2(1);
    for (int r = 0; r < basket.rows.size(); ++r)
      client.SepetSecimGuncelle(int(cell(basket, r, "SIRANO")), 0);
    const int before = count("SELECT COUNT(*) FROM orders");
    QVERIFY(!client.SiparisKaydet(copyOf(*record), 1, 1, 1, "", record->Sirano(), 1));
    QCOMPARE(count("SELECT COUNT(*) FROM orders"), before);
    QCOMPARE(errorCode([&] { client.SiparisKaydet(copyOf(*record), 1, 99, 1, "", record->Sirano(), 1); }),
             QStringLiteral("params"));
  }

  // Dealer 4 is CARINO 2. A trigger aborts the insert of the last basket line's item, so the order
  // and its earlier lines are already written when the save fails. Equal counts and an identical
  // basket prove the whole save was undone.
  void aSaveThatFailsMidwayLeavesEverythingAsItWas()
  {
    auto connection = as("DEMO-BAYI-4");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-BAYI-4");
    QCOMPARE(record->CARINO(), 2);
    const wire::TableMap basketBefore = client.SepetVer2(2);
    QVERIFY(basketBefore.rows.size() >= 2);
    const int poisoned = int(cell(basketBefore, basketBefore.rows.size() - 1, "STOKNO"));
    // The last line's insert fails after the order and the first lines exist.
    backend::exec(demo.storage->db(),
                  QStringLiteral("CREATE TRIGGER fail_line BEFORE INSERT ON order_lines WHEN "
                                 "NEW.stokno = %1 BEGIN SELECT RAISE(ABORT, 'disk dolu'); END")
                      .arg(poisoned));
    const int orders = count("SELECT COUNT(*) FROM orders");
    const int lines = count("SELECT COUNT(*) FROM order_lines");
    QCOMPARE(errorCode([&] { client.SiparisKaydet(copyOf(*record), 2, 1, 1, "x", record->Sirano(), 1); }),
             QStringLiteral("server"));
    // The trigger is dropped before the asserts, so the final save, which must succeed, is not
    // blocked even if an assert fails.
    backend::exec(demo.storage->db(), QStringLiteral("DROP TRIGGER fail_line"));
    QCOMPARE(count("SELECT COUNT(*) FROM orders"), orders);
    QCOMPARE(count("SELECT COUNT(*) FROM order_lines"), lines);
    QCOMPARE(client.SepetVer2(2).rows, basketBefore.rows);
    QVERIFY(client.SiparisKaydet(copyOf(*record), 2, 1, 1, "x", record->Sirano(), 1)); // the session goes on
  }

  // The test sums BORC minus ALACAK over the statement rows to get the balance. Each invoice row
  // is checked against its totals and lines, and each collection row against its detail.
  void theStatementAgreesWithInvoicesAndCollections()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    const wire::TableMap statement = readAll(client.CariEkstreVer(1));
    QVERIFY(statement.rows.size() > 2);
    double balance = 0, invoices = 0;
    bool sawOnline = false;
    for (int r = 0; r < statement.rows.size(); ++r) {
      balance += cell(statement, r, "BORC") - cell(statement, r, "ALACAK");
      const int id = int(cell(statement, r, "IDNO"));
      const QString kind = text(statement, r, "TURADI");
      if (kind.contains("Fatura")) {
        const wire::TableMap totals = readAll(client.FaturaAltGetir(id));
        // A return invoice is a credit, every other invoice a debit.
        QCOMPARE(cell(totals, 0, "KDVDAHIL"),
                 cell(statement, r, kind == "İade Faturası" ? "ALACAK" : "BORC"));
        // KDVDAHIL must equal MATRAH plus KDVTUTAR rounded to cents. For example, 100 plus 20
        // gives 120.00.
        QCOMPARE(cell(totals, 0, "KDVDAHIL"),
                 std::round((cell(totals, 0, "MATRAH") + cell(totals, 0, "KDVTUTAR")) * 100) / 100);
        const wire::TableMap lines = readAll(client.FaturaGetir(1, id));
        QVERIFY(lines.rows.size() > 0);
        double net = 0;
        for (int l = 0; l < lines.rows.size(); ++l)
          net += cell(lines, l, "STOKHAR_NETTLTUTAR");
        // The 0.011 tolerance allows about a cent of drift from rounding each line on its own.
        QVERIFY(qAbs(net - cell(totals, 0, "MATRAH")) < 0.011);
        // Only BORC is added, so a return invoice, booked as a credit, adds nothing. The sum is
        // only required to be positive.
        invoices += cell(statement, r, "BORC");
      } else if (kind == "Tahsilat") {
        const wire::TableMap detail = readAll(client.Tahsilat(id));
        QCOMPARE(detail.rows.size(), 1);
        QCOMPARE(cell(detail, 0, "Tutar"), cell(statement, r, "ALACAK"));
        // A positive number links the collection to a payment record. Only the first such
        // payment's PDF is fetched and checked.
        const int payment = client.SanalposSiranoVer(id);
        if (payment > 0 && !sawOnline) {
          sawOnline = true;
          qint64 size = 0;
          auto pdf = client.SAnalPosPdfVer(payment, size);
          QVERIFY(size > 500);
          QCOMPARE(pdf->Size(), size);
          QVERIFY(pdf->bytes().startsWith("%PDF"));
        }
      }
    }
    QVERIFY(invoices > 0);
    // The card for the test's own computer must agree with the statement. For example, a summed
    // balance of 1234.567 must show as 1234.57.
    auto card = client.MobilCariBilgisiGetir(0, "DEMO-BAYI-3");
    QVERIFY(card);
    QCOMPARE(card->CARINO(), 1);
    QCOMPARE(card->KULLANICIADI(), QStringLiteral("BAYI"));
    QCOMPARE(errorCode([&] { client.MobilCariBilgisiGetir(0, "DEMO-BAYI-4"); }), QStringLiteral("auth"));
    QCOMPARE(card->TLBAKIYE(), std::round(balance * 100) / 100);
    QCOMPARE(card->TLBORC() - card->TLALACAK(), card->TLBAKIYE());
  }

  // A staff account (MusteriTipi 2) sees all 8 dealers. The counts it gets back must match direct
  // counts on storage: orders with status 1 to 6, dealers with basket lines, and dealers with
  // status-1 orders. Reports 6 and 7 must come back as PDFs.
  void salesStaffToolsAndReports()
  {
    auto connection = as("DEMO-SATIS-2");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-SATIS-2");
    QCOMPARE(record->MusteriTipi(), 2);
    const wire::TableMap all = readAll(client.CariAra(copyOf(*record), ""));
    QCOMPARE(all.rows.size(), 8);
    QVERIFY(readAll(client.CariAra(copyOf(*record), "120.01.003")).rows.size() == 1);
    auto counts = client.TusSonuclariVer(copyOf(*record));
    QCOMPARE(counts->Alindi() + counts->Onaylandi() + counts->Goruldu() + counts->ParcaliHazirlandi() +
                 counts->Hazirlandi() + counts->SevkEdildi(),
             count("SELECT COUNT(*) FROM orders WHERE status BETWEEN 1 AND 6"));
    QCOMPARE(client.SepetSayisi(copyOf(*record)), count("SELECT COUNT(DISTINCT carino) FROM basket_lines"));
    const wire::TableMap received = readAll(client.CariSepetVer(copyOf(*record), 2));
    QCOMPARE(received.rows.size(), count("SELECT COUNT(DISTINCT carino) FROM orders WHERE status = 1"));
    for (int report : {6, 7}) {
      qint64 size = 0;
      auto pdf =
          client.RaporGetir(report, report, record->Sirano(), report == 6 ? 0 : 1, ".", 46000, 47000, size);
      QVERIFY(size > 500);
      QCOMPARE(pdf->Size(), size);
      QVERIFY(pdf->bytes().startsWith("%PDF"));
    }
    // The 40000 to 60000 window must take in every stored order.
    const wire::TableMap orders = readAll(client.RaporAlinanSiparisler(copyOf(*record), 40000, 60000));
    QCOMPARE(orders.rows.size(), count("SELECT COUNT(*) FROM orders"));
    QCOMPARE(orders.columnIndex("SATICIADI"), 0);
    QVERIFY(readAll(client.RaporEnCokSatilanStoklar(copyOf(*record), 40000, 60000)).rows.size() > 0);
    // A dealer may not use the staff tools.
    auto dealer = as("DEMO-BAYI-3");
    TServerMethods1Client dealerClient(*dealer);
    // The staff record is sent over a dealer connection, so the refusal must rest on the
    // connection's login, not on the record passed in.
    QCOMPARE(errorCode([&] { dealerClient.CariAra(copyOf(*record), ""); }), QStringLiteral("auth"));
  }

  // Many dealers' clients at once, each adding to its basket and sending
  // orders: every call answers and the figures add up afterwards.
  void dealerListsFollowTheTurkishAlphabet()
  {
    // The database orders Ç, Ö, Ş and İ after Z; the list must not.
    const QStringList turkish{"Ceylan Oto",    "Çelik Oto",  "Demir Ticaret", "Ilgaz Oto",
                              "İnce Otomotiv", "Öztürk Oto", "Şahin Oto",     "Zafer Parça"};
    // The names are saved, replaced and restored before any assertion, so a failing compare cannot
    // leave the dealers renamed.
    QStringList saved;
    for (int carino = 1; carino <= 8; ++carino)
      saved << backend::scalar(demo.storage->db(),
                               QStringLiteral("SELECT name FROM dealers WHERE carino = %1").arg(carino))
                   .toString();
    // The names are spread over the dealers in shuffled order so the CARINO order cannot produce
    // the expected list by chance. For example, "Ceylan Oto" goes to dealer 6.
    const QList<int> shuffled{6, 2, 8, 4, 1, 7, 3, 5};
    for (int i = 0; i < 8; ++i)
      backend::exec(demo.storage->db(), "UPDATE dealers SET name = ? WHERE carino = ?",
                    {turkish.at(i), shuffled.at(i)});
    auto connection = as("DEMO-SATIS-2");
    TServerMethods1Client client(*connection);
    auto record = login(client, "DEMO-SATIS-2");
    const wire::TableMap all = readAll(client.CariAra(copyOf(*record), ""));
    for (int carino = 1; carino <= 8; ++carino)
      backend::exec(demo.storage->db(), "UPDATE dealers SET name = ? WHERE carino = ?",
                    {saved.at(carino - 1), carino});
    QStringList names;
    for (const wire::Row &row : all.rows)
      names << row.at(all.columnIndex("CARIADI")).toString();
    QCOMPARE(names, turkish);
  }

  // Six threads each run 5 rounds. Every round opens a new connection, logs in, adds item 1 +
  // round with quantity 1 and sends an order. Orders must grow by 6 × 5 = 30.
  void manyClientsAtOnce()
  {
    const int ordersBefore = count("SELECT COUNT(*) FROM orders");
    const QStringList computers{"DEMO-BAYI-3", "DEMO-BAYI-4", "PC-BAYI-4",
                                "PC-BAYI-5",   "PC-BAYI-6",   "PC-BAYI-7"};
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (const QString &computer : computers) {
      // The computer name is copied into each thread's lambda, while failures and this are shared.
      clients.emplace_back([&, computer] {
        try {
          for (int round = 0; round < 5; ++round) {
            auto connection = as(computer);
            TServerMethods1Client client(*connection);
            auto record = login(client, computer);
            client.SepetEkle2(copyOf(*record), record->CARINO(), 1 + round, "", "", 1, 20, 0, 0,
                              record->Sirano(), 0, 0, 0, 0);
            // A false return counts as a failure, and so does any exception. The counter is atomic
            // because all threads write to it.
            if (!client.SiparisKaydet(copyOf(*record), record->CARINO(), 1, 1, "yük", record->Sirano(), 1))
              ++failures;
          }
        } catch (const std::exception &e) {
          qWarning("%s", e.what());
          ++failures;
        }
      });
    }
    for (std::thread &t : clients)
      t.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM orders"), ordersBefore + int(computers.size()) * 5);
  }

  // The three banners must be a GIF, a GIF and a BMP, each of which decodes.
  void contentPicturesDecode()
  {
    auto connection = as("DEMO-BAYI-3");
    TServerMethods1Client client(*connection);
    const char *formats[] = {"gif", "gif", "bmp"};
    int slot = 0;
    for (auto banner : {&TServerMethods1Client::BannerResimVer, &TServerMethods1Client::BannerResimVer2,
                        &TServerMethods1Client::BannerResimVer3}) {
      qint64 size = 0;
      auto stream = (client.*banner)(size);
      QCOMPARE(stream->Size(), size);
      // QBuffer's constructor takes a non-const pointer, hence the const_cast.
      QBuffer buffer(const_cast<QByteArray *>(&stream->bytes()));
      QImageReader reader(&buffer);
      QCOMPARE(reader.format(), QByteArray(formats[slot++]));
      QVERIFY(!reader.read().isNull());
    }
    auto screens = client.AcilisEkranlarVer2();
    QCOMPARE(int(screens->Ekranlar().items.size()), client.AcilisReklamAdet());
    const auto &first = screens->Ekranlar().items.front();
    // Resim holds hex text, so it is turned back into bytes before decoding.
    QVERIFY(!QImage::fromData(QByteArray::fromHex(first->Resim().toLatin1())).isNull());
    // Positions count from 0 over the screens in their order.
    QCOMPARE(client.AcilisREklamVer(0)->Baslik(), first->Baslik());
    // This local count hides the member count() for the rest of the function.
    const int count = client.AcilisReklamAdet();
    QCOMPARE(client.AcilisREklamVer(count - 1)->Baslik(), screens->Ekranlar().items.back()->Baslik());
    // One past the last position, and also -1, must give no screen.
    QVERIFY(!client.AcilisREklamVer(count));
    QVERIFY(!client.AcilisREklamVer(-1));
    QVERIFY(!client.KayanYaziGetir().isEmpty());
    qint64 size = 0;
    const int pictured =
        backend::scalar(demo.storage->db(), "SELECT MIN(stokno) FROM stock_items WHERE has_picture = 1")
            .toInt();
    // The first stock item with has_picture set must give a JPEG of at least 1200 bytes.
    auto picture = client.ResimVer5(pictured, size);
    QVERIFY(size >= 1200);
    QVERIFY(!QImage::fromData(picture->bytes(), "JPEG").isNull());
  }
};

QTEST_MAIN(TestMethods)
#include "tst_methods.moc"
