// The attacks on the login, tried over the wire against a real server: the
// computer identity alone is no credential, passwords never leave the
// server, guessing is slowed down and then locked out, session tokens are
// bound to their computer and end with the quit or an idle time.

#include "server/oturum.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "demobackend.h"
#include "demologin.h"

#include "security/passwords.h"
#include "security/sessiontokens.h"

#include <wire/frame.h>

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtTest>

// One demo backend, started in initTestCase, serves every slot, so rows, sessions and bindings
// changed by one test stay in storage for later ones. init passes default-constructed security
// options before each test, so throttle figures set in one test do not carry into the next.
class TestSecurity : public QObject {
  Q_OBJECT

  backend::Notifier notifier;
  DemoBackend demo;

  // Opens an anonymous connection for a computer identity when token is empty, or one that
  // presents the token in its hello. Failing to open aborts the whole run through qFatal instead
  // of failing one check.
  std::unique_ptr<ServerConnection> connection(const QString &computer, const QString &token = {})
  {
    auto c = std::make_unique<ServerConnection>();
    c->setParam("Port", QString::number(demo.port()));
    c->setParam("ComputerId", computer);
    c->setParam("SessionToken", token);
    if (!c->open())
      qFatal("cannot open");
    return c;
  }

  // Returns the RemoteError code when the call throws one, and an empty string when it returns
  // normally; text receives the message only when a pointer is given. Other exception types pass
  // through. For example, a refused SepetVer2 gives "auth", and a served one gives "".
  static QString errorCode(const std::function<void()> &call, QString *text = nullptr)
  {
    try {
      call();
    } catch (const RemoteError &e) {
      if (text)
        *text = e.message();
      return e.code();
    }
    return {};
  }

  // Logs in through DemoGiris on a throwaway connection and returns the token it leaves in the
  // SessionToken parameter, or an empty string when the login fails. The connection is destroyed
  // on return, while the token keeps working for later connections.
  QString tokenFor(const QString &computer)
  {
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    return DemoGiris(c, computer) ? c.param("SessionToken") : QString();
  }

  // Tight figures so that the slowdown shows within a test.
  void fastThrottle(int free = 2, int delayMs = 300, int lockAfter = 5, int lockMs = 1500)
  {
    // The identity figures are the ones given. The address figures take 100 where identities take
    // free and 1000 where identities take lockAfter, so the address never slows or locks within
    // one of these tests and only per-identity throttling shows.
    backend::SecurityOptions o;
    o.identities = {free, delayMs, 60000, lockAfter, lockMs, 60000};
    o.addresses = {100, delayMs, 60000, 1000, lockMs, 60000};
    // Reconfigures the running server in place; nothing needs restarting.
    demo.context->security->configure(o);
  }

  // Returns whether GirisKontrol answered yes. code ends up empty when the server checked the
  // credentials, whether it said yes or no, and "auth" when it refused without checking. The token
  // is discarded.
  bool tryLogin(TServerMethods1Client &client, const QString &computer, const QString &user,
                const QString &password, QString *code)
  {
    QString token;
    bool ok = false;
    *code = errorCode([&] { ok = client.GirisKontrol(computer, user, password, token); });
    return ok;
  }

private slots:
  void initTestCase()
  {
    QString error;
    // Set before start so the backend is built with this notifier.
    demo.notifier = &notifier;
    QVERIFY2(demo.start(100, 6, &error), qPrintable(error));
  }
  // Runs before each test function and before each data row.
  void init() { demo.context->security->configure({}); }
  void cleanupTestCase() { demo.stop(); }

  void passwordsAreStoredAsArgon2idHashes()
  {
    // Reads every stored password, demo accounts included.
    QSqlQuery q = backend::exec(demo.storage->db(), "SELECT password FROM accounts");
    int rows = 0;
    while (q.next()) {
      ++rows;
      QVERIFY(q.value(0).toString().startsWith("$argon2id$"));
    }
    // More than five rows, so the prefix check above covers real data and not an empty table.
    QVERIFY(rows > 5);
    const QString hash = backend::hashPassword("BAYI3", backend::demoPasswordCost());
    QVERIFY(backend::verifyPassword(hash, "BAYI3"));
    QVERIFY(!backend::verifyPassword(hash, "bayi3"));
    // A stored plain-text password must not pass as a match.
    QVERIFY(!backend::verifyPassword("BAYI3", "BAYI3")); // plain text is no hash
  }

  void theIdentityAloneOpensNothing()
  {
    // Claiming a bound identity gives the account record without its
    // password, and no method beyond the login.
    auto c = connection("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    // This connection has no token, so only the identity is claimed.
    auto record = client.BuyukGetir("DEMO-BAYI-3");
    QVERIFY(record && record->Varmi());
    QVERIFY(record->SIFRE().isEmpty());
    // Each of these four methods needs a session; the claimed identity alone gets "auth".
    QCOMPARE(errorCode([&] { client.SepetVer2(1); }), QStringLiteral("auth"));
    QCOMPARE(errorCode([&] { client.CariDurumVer(1); }), QStringLiteral("auth"));
    QCOMPARE(errorCode([&] { client.MobilCariBilgisiGetir(0, "DEMO-BAYI-3"); }), QStringLiteral("auth"));
    QCOMPARE(errorCode([&] { client.KayanYaziGetir(); }), QStringLiteral("auth"));
  }

  void staffNeverReadPasswords()
  {
    auto c = connection("DEMO-SATIS-2", tokenFor("DEMO-SATIS-2"));
    TServerMethods1Client client(*c);
    // Reads the account number straight from storage, so the staff lookup targets a known account
    // with a password.
    const int sirano =
        backend::scalar(demo.storage->db(), "SELECT sirano FROM accounts WHERE username = 'SATICI'").toInt();
    auto card = client.MobilCariBilgisiGetir(sirano, "");
    QVERIFY(card);
    QVERIFY(card->SIFRE().isEmpty());
    // The record is the right one; only its password field is blanked.
    QCOMPARE(card->KULLANICIADI(), QStringLiteral("SATICI"));
  }

  void aProvenLoginOpensTheSession()
  {
    auto c = connection("DEMO-BAYI-3");
    TServerMethods1Client client(*c);
    QString token;
    QVERIFY(client.GirisKontrol("DEMO-BAYI-3", "BAYI", "BAYI3", token));
    // 64 characters, the same length as the made-up tokens used further down.
    QCOMPARE(token.size(), 64);
    // The connection that logged in is the session, and so is every
    // connection that carries the token.
    QVERIFY(!client.CariDurumVer(1).isEmpty());
    // A second connection that presents only the token gets the same session.
    auto later = connection("DEMO-BAYI-3", token);
    TServerMethods1Client laterClient(*later);
    QVERIFY(!laterClient.CariDurumVer(1).isEmpty());
    // Only the token's hash is stored.
    QCOMPARE(
        backend::scalar(demo.storage->db(), "SELECT COUNT(*) FROM sessions WHERE token_hash = ?", {token})
            .toInt(),
        0);
  }

  void wrongCredentialsAnswerNo_data()
  {
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // Each row should get a plain no, with no token and no session.
    QTest::newRow("wrong password") << "DEMO-BAYI-3"
                                    << "BAYI"
                                    << "BAYI4";
    QTest::newRow("lower case") << "DEMO-BAYI-3"
                                << "BAYI"
                                << "bayi3";
    QTest::newRow("another account's name") << "DEMO-BAYI-3"
                                            << "BAYIDORT"
                                            << "BAYI4";
    QTest::newRow("empty") << "DEMO-BAYI-3"
                           << ""
                           << "";
    // Valid credentials of another computer do not pass on an unknown computer.
    QTest::newRow("unknown computer") << "YOK-PC"
                                      << "BAYI"
                                      << "BAYI3";
  }
  void wrongCredentialsAnswerNo()
  {
    QFETCH(QString, computer);
    QFETCH(QString, user);
    QFETCH(QString, password);
    auto c = connection(computer);
    TServerMethods1Client client(*c);
    // Preset to a non-empty value so that clearing it on failure is visible.
    QString token = "x";
    QVERIFY(!client.GirisKontrol(computer, user, password, token));
    QVERIFY(token.isEmpty());
    // A refused login leaves this connection anonymous.
    QCOMPARE(errorCode([&] { client.SepetVer2(1); }), QStringLiteral("auth"));
  }

  void anInactiveAccountGetsNoToken()
  {
    auto c = connection("DEMO-PASIF");
    TServerMethods1Client client(*c);
    QString token = "x";
    // The call answers yes for this account, yet no token is issued.
    QVERIFY(client.GirisKontrol("DEMO-PASIF", "PASIF", "PASIF", token));
    QVERIFY(token.isEmpty());
    // Even after that yes, the connection holds no session.
    QCOMPARE(errorCode([&] { client.SepetVer2(3); }), QStringLiteral("auth"));
  }

  void aTokenIsBoundToItsComputer()
  {
    const QString token = tokenFor("DEMO-BAYI-3");
    QVERIFY(!token.isEmpty());
    // Another computer's hello with this token speaks for nobody.
    auto c = connection("DEMO-BAYI-4", token);
    TServerMethods1Client client(*c);
    // With another computer's token, neither account number 1 nor 2 is served.
    QCOMPARE(errorCode([&] { client.SepetVer2(1); }), QStringLiteral("auth"));
    QCOMPARE(errorCode([&] { client.SepetVer2(2); }), QStringLiteral("auth"));
    // A made-up token neither.
    auto forged = connection("DEMO-BAYI-3", QString(64, QLatin1Char('a')));
    TServerMethods1Client forgedClient(*forged);
    QCOMPARE(errorCode([&] { forgedClient.SepetVer2(1); }), QStringLiteral("auth"));
  }

  void theQuitEndsTheToken()
  {
    const QString token = tokenFor("DEMO-BAYI-3");
    {
      // Scoped so this connection is destroyed before the token is presented again on a fresh
      // hello.
      auto c = connection("DEMO-BAYI-3", token);
      TServerMethods1Client client(*c);
      client.OturumKapat();
    }
    auto c = connection("DEMO-BAYI-3", token);
    TServerMethods1Client client(*c);
    QString text;
    QCOMPARE(errorCode([&] { client.SepetVer2(1); }, &text), QStringLiteral("auth"));
    // The refusal's message text is checked as well as its code.
    QVERIFY(text.contains("Oturumunuz sona erdi"));
  }

  void theProgramsQuitEndsItsSession()
  {
    ServerConnection bagc;
    bagc.setParam("Port", QString::number(demo.port()));
    QVERIFY(DemoGiris(bagc, "DEMO-BAYI-3"));
    const QString token = bagc.param("SessionToken");
    // The program's own quit clears the token from the connection and from OturumAnahtari, and
    // ends it on the server too, as the refusal below shows.
    OturumuKapat(bagc);
    QVERIFY(bagc.param("SessionToken").isEmpty());
    QVERIFY(OturumAnahtari().isEmpty());
    auto c = connection("DEMO-BAYI-3", token);
    TServerMethods1Client client(*c);
    QCOMPARE(errorCode([&] { client.SepetVer2(1); }), QStringLiteral("auth"));
  }

  void anIdleTokenEnds()
  {
    const QString token = tokenFor("DEMO-BAYI-3");
    // Moves last_used back by one more than the configured idle limit for every stored session, so
    // the token is just past the limit without any waiting. Later tests fetch fresh tokens through
    // tokenFor.
    backend::exec(demo.storage->db(), "UPDATE sessions SET last_used = last_used - ?",
                  {demo.context->security->options.sessionIdleSeconds + 1});
    auto c = connection("DEMO-BAYI-3", token);
    TServerMethods1Client client(*c);
    QCOMPARE(errorCode([&] { client.SepetVer2(1); }), QStringLiteral("auth"));
  }

  void aNewBindingEndsTheSessions()
  {
    const QString token = tokenFor("PC-BAYI-5");
    QVERIFY(!token.isEmpty());
    // Binding the account to another computer ends the session made on the old one.
    backend::exec(demo.storage->db(),
                  "UPDATE accounts SET computer_id = 'PC-YENI' WHERE computer_id = 'PC-BAYI-5'");
    auto c = connection("PC-BAYI-5", token);
    TServerMethods1Client client(*c);
    QCOMPARE(errorCode([&] { client.SepetVer2(5); }), QStringLiteral("auth"));
    // Restores the binding, since storage is shared with later tests.
    backend::exec(demo.storage->db(),
                  "UPDATE accounts SET computer_id = 'PC-BAYI-5' WHERE computer_id = 'PC-YENI'");
  }

  void theChannelNeedsAToken()
  {
    auto helloAs = [&](const QString &token) {
      // The method port speaks TLS; this test is about the hello behind it.
      QSslSocket socket;
      // The server presents the test certificate, so peer verification is turned off for this raw
      // socket.
      socket.setPeerVerifyMode(QSslSocket::VerifyNone);
      socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), demo.port());
      // An empty map makes the comparisons below fail rather than hang.
      if (!socket.waitForEncrypted(3000))
        return QCborMap();
      wire::FramedChannel channel(&socket);
      QCborMap hello;
      hello.insert(QStringLiteral("hello"), QStringLiteral("tarvesa-b2b"));
      hello.insert(QStringLiteral("version"), 1);
      hello.insert(QStringLiteral("role"), QStringLiteral("channel"));
      hello.insert(QStringLiteral("computer"), QStringLiteral("DEMO-BAYI-3"));
      // Leaving the field out gives the no-token case.
      if (!token.isEmpty())
        hello.insert(QStringLiteral("token"), token);
      channel.send(hello, 3000);
      // Nothing received within 3 s gives an empty map, whose code is empty.
      return channel.receive(3000).value_or(QCborMap());
    };
    QCOMPARE(helloAs({}).value(QStringLiteral("code")).toString(), QStringLiteral("auth"));
    QCOMPARE(helloAs(QString(64, QLatin1Char('0'))).value(QStringLiteral("code")).toString(),
             QStringLiteral("auth"));
    // An accepted channel hello is answered with the same hello name.
    QCOMPARE(helloAs(tokenFor("DEMO-BAYI-3")).value(QStringLiteral("hello")).toString(),
             QStringLiteral("tarvesa-b2b"));
  }

  void guessingSlowsDownThenLocks()
  {
    // Two free failures, a 300 ms delay that doubles, a lock after the fifth checked failure, held
    // for 1500 ms.
    fastThrottle(2, 300, 5, 1500);
    auto c = connection("DEMO-BAYI-4");
    TServerMethods1Client client(*c);
    QString code;
    // Two free failures, then each one makes the identity wait.
    QVERIFY(!tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "A1", &code));
    QVERIFY(!tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "A2", &code));
    // Third failure: still checked, so code is empty, and it starts the 300 ms wait.
    QVERIFY(!tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "A3", &code));
    QCOMPARE(code, QString());
    // At once: refused unchecked, even with the right password.
    QVERIFY(!tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "BAYI4", &code));
    QCOMPARE(code, QStringLiteral("auth"));
    // 350 ms is past the 300 ms wait, so A4 is checked again, and the wait doubles to 600 ms.
    QTest::qWait(350);
    QVERIFY(!tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "A4", &code));
    QCOMPARE(code, QString());
    // The delay doubled: 300 ms is no longer enough.
    QTest::qWait(350);
    QVERIFY(!tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "BAYI4", &code));
    QCOMPARE(code, QStringLiteral("auth"));
    // 350 plus 300 is 650 ms, past the 600 ms wait, so A5 is checked. Refused attempts do not
    // count: A1 to A5 are the five checked failures that lock.
    QTest::qWait(300);
    QVERIFY(!tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "A5", &code));
    QCOMPARE(code, QString());
    // The fifth failure locks the identity; the right password waits too.
    QString text;
    QCOMPARE(errorCode(
                 [&] {
                   QString t;
                   client.GirisKontrol("DEMO-BAYI-4", "BAYIDORT", "BAYI4", t);
                 },
                 &text),
             QStringLiteral("auth"));
    QVERIFY2(text.contains("kilitlendi"), qPrintable(text));
    // Another identity from the same address is not locked by it.
    auto other = connection("DEMO-BAYI-3");
    TServerMethods1Client otherClient(*other);
    QString token;
    QVERIFY(otherClient.GirisKontrol("DEMO-BAYI-3", "BAYI", "BAYI3", token));
    // After the lock the right password works and clears the count.
    QTest::qWait(1600);
    QVERIFY(tryLogin(client, "DEMO-BAYI-4", "BAYIDORT", "BAYI4", &code));
  }

  void unknownIdentitiesAreSlowedPerAddress()
  {
    backend::SecurityOptions o;
    // Three free failures per address and a 500 ms delay. Identity figures stay at their defaults.
    o.addresses = {3, 500, 60000, 6, 60000, 60000};
    demo.context->security->configure(o);
    int refused = 0;
    QElapsedTimer clock;
    clock.start();
    // Twenty unknown identities, each on its own anonymous connection, arrive well within 500 ms.
    for (int i = 0; i < 20; ++i) {
      auto c = connection(QStringLiteral("TAHMIN-%1").arg(i));
      TServerMethods1Client client(*c);
      // Any error code counts as a refusal.
      if (!errorCode([&] { client.BuyukGetir(QStringLiteral("TAHMIN-%1").arg(i)); }).isEmpty())
        ++refused;
    }
    // Three free guesses, the fourth waits 500 ms: the rest of the burst is
    // refused without looking.
    QCOMPARE(refused, 16);
    // The address is slowed for bound identities too, so no guess gets through.
    auto c = connection("PC-BAYI-6");
    TServerMethods1Client client(*c);
    // PC-BAYI-6 is a bound identity, yet it is refused because the address is still waiting.
    QCOMPARE(errorCode([&] { client.BuyukGetir("PC-BAYI-6"); }), QStringLiteral("auth"));
  }

  void requestsSpeakOnlyForTheirSession()
  {
    // An unbound computer with no session.
    auto c = connection("YABANCI-PC");
    TServerMethods1Client client(*c);
    // In another computer's name: refused.
    QCOMPARE(errorCode([&] {
               client.MailGonserCari("DEMO-BAYI-3", "Şifre Değiştirme İsteği", "F", "A", "", "I", "S", "T",
                                     "", "", "", "", "BAYI", "YENI", "x@example.com", "");
             }),
             QStringLiteral("auth"));
    QCOMPARE(errorCode([&] {
               // Even in its own name, this kind of mail is refused on an anonymous connection.
               client.MailGonserCariNormal("YABANCI-PC", "Konu", "F", "", "", "", "", "", "", "", "", "", "",
                                           "", "", "", "Mail");
             }),
             QStringLiteral("auth"));
    // Its own request goes out without an account.
    QCOMPARE(client.MailGonserCari("YABANCI-PC", "B2B Yeni Kullanıcı İstek", "F", "A", "", "I", "S", "T", "",
                                   "", "", "", "", "", "", ""),
             1);
    // The request was stored with no account attached.
    QVERIFY(backend::scalar(demo.storage->db(),
                            "SELECT account_sirano FROM outbox WHERE computer_id = 'YABANCI-PC'")
                .isNull());
    // A logged-in request carries its account.
    auto own = connection("DEMO-BAYI-3", tokenFor("DEMO-BAYI-3"));
    TServerMethods1Client ownClient(*own);
    QCOMPARE(ownClient.MailGonserCari("DEMO-BAYI-3", "Şifre Değiştirme İsteği", "F", "A", "", "I", "S", "T",
                                      "", "", "", "", "BAYI", "", "", ""),
             1);
    // The logged-in request is stored with its session's account.
    QCOMPARE(backend::scalar(demo.storage->db(),
                             "SELECT a.username FROM outbox o JOIN accounts a ON a.sirano = o.account_sirano "
                             "WHERE o.computer_id = 'DEMO-BAYI-3'")
                 .toString(),
             QStringLiteral("BAYI"));
  }

  void paymentTicketsOnlyForTheOwnDealer()
  {
    auto c = connection("DEMO-BAYI-3", tokenFor("DEMO-BAYI-3"));
    TServerMethods1Client client(*c);
    // Account number 1 belongs to this dealer's session.
    const QString ticket = client.SanalPosBiletVer(1);
    QVERIFY(backend::looksLikeSessionToken(ticket));
    // Each call hands out a new ticket.
    QVERIFY(client.SanalPosBiletVer(1) != ticket);
    // Number 2 is another dealer's account.
    QCOMPARE(errorCode([&] { client.SanalPosBiletVer(2); }), QStringLiteral("auth"));
    auto anonymous = connection("DEMO-BAYI-3");
    TServerMethods1Client anonymousClient(*anonymous);
    QCOMPARE(errorCode([&] { anonymousClient.SanalPosBiletVer(1); }), QStringLiteral("auth"));
  }

  void mailsAreBoundedInRate()
  {
    backend::SecurityOptions o;
    // Only two requests per computer.
    o.requestsPerComputer = 2;
    demo.context->security->configure(o);
    auto c = connection("DEMO-BAYI-3", tokenFor("DEMO-BAYI-3"));
    TServerMethods1Client client(*c);
    auto send = [&] {
      return errorCode([&] {
        client.MailGonserCariNormal("DEMO-BAYI-3", "Konu", "F", "", "", "", "", "", "", "", "", "", "", "",
                                    "", "", "Mail");
      });
    };
    QCOMPARE(send(), QString());
    QCOMPARE(send(), QString());
    // The third send within the limit's window is refused.
    QCOMPARE(send(), QStringLiteral("auth"));
  }

  void aBasketLineNumberIsNeverHandedOutTwice()
  {
    auto staff = connection("DEMO-SATIS-1", tokenFor("DEMO-SATIS-1"));
    TServerMethods1Client client(*staff);
    TSonucBilgisi record;
    record.Kopyala(*client.BuyukGetir("DEMO-SATIS-1"));
    // The staff record with its account number set to the chosen dealer.
    auto forDealer = [&](int carino) {
      auto copy = std::make_unique<TSonucBilgisi>();
      copy->Kopyala(record);
      copy->SetCARINO(carino);
      return copy;
    };
    // The highest basket line number in storage, which is the line just added.
    auto lastLine = [&] {
      return backend::scalar(demo.storage->db(), "SELECT MAX(sirano) FROM basket_lines").toInt();
    };
    // The sales session adds a line for dealer 1 and deletes it again.
    QCOMPARE(client.SepetEkle2(forDealer(1), 1, 7, "", "", 1, 20, 0, 0, record.Sirano(), 0, 0, 0, 0), 1);
    const int held = lastLine();
    QCOMPARE(client.SepetSatirSil(forDealer(1), held, ""), 1);
    // Dealer 2's next line gets a new number, never the freed one.
    QCOMPARE(client.SepetEkle2(forDealer(2), 2, 8, "", "", 2, 20, 0, 0, record.Sirano(), 0, 0, 0, 0), 1);
    const int fresh = lastLine();
    // held was the highest number, so a plain max plus one would hand it out again once deleted;
    // AUTOINCREMENT keeps fresh above it.
    QVERIFY(fresh > held);
    // A number held for dealer 1 never reaches dealer 2's line.
    QCOMPARE(client.SepetSatirSil(forDealer(1), fresh, ""), 0);
    QCOMPARE(client.SepetGuncelle2(forDealer(1), 1, 8, "", "", 5, 20, 0, 0, record.Sirano(), fresh, 0, 0, 0),
             0);
    // The refused update left the quantity of 2 given when the line was added.
    QCOMPARE(
        backend::scalar(demo.storage->db(), "SELECT quantity FROM basket_lines WHERE sirano = ?", {fresh})
            .toDouble(),
        2.0);
    // Dealer 2 removes its own line, which also cleans up for later tests.
    QCOMPARE(client.SepetSatirSil(forDealer(2), fresh, ""), 1);
  }

  void orderAndDocumentNumbersAreNeverReused_data()
  {
    QTest::addColumn<QString>("table");
    for (const char *t :
         {"basket_lines", "orders", "order_lines", "account_movements", "invoice_lines", "online_payments"})
      QTest::newRow(t) << QString::fromLatin1(t);
  }
  void orderAndDocumentNumbersAreNeverReused()
  {
    QFETCH(QString, table);
    QSqlDatabase db = demo.storage->db();
    // The storage here is SQLite, so the table's CREATE statement is read from sqlite_master.
    const QString sql =
        backend::scalar(db, "SELECT sql FROM sqlite_master WHERE name = ?", {table}).toString();
    QVERIFY2(sql.contains("AUTOINCREMENT"), qPrintable(sql));
    // The rebuilt table kept its indexes.
    if (table == "orders")
      QCOMPARE(backend::scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'orders_dealer'").toInt(),
               1);
  }

  void staffChangeOnlyTheChosenDealersBalances()
  {
    auto staff = connection("DEMO-SATIS-2", tokenFor("DEMO-SATIS-2"));
    TServerMethods1Client client(*staff);
    TSonucBilgisi record;
    record.Kopyala(*client.BuyukGetir("DEMO-SATIS-2"));
    // The staff session acts for dealer 1.
    record.SetCARINO(1);
    // The lowest dealer 2 order line with undelivered quantity, so a change to it would show.
    const int foreignLine =
        backend::scalar(demo.storage->db(),
                        "SELECT MIN(l.sirano) FROM order_lines l JOIN orders o ON "
                        "o.sirano = l.order_id WHERE o.carino = 2 AND l.quantity > l.delivered")
            .toInt();
    QVERIFY(foreignLine > 0);
    // Cancelled amount and unit price joined into one string, compared after the three calls.
    const QString before =
        backend::scalar(demo.storage->db(),
                        "SELECT cancelled || '/' || unit_price FROM order_lines WHERE sirano = ?",
                        {foreignLine})
            .toString();
    auto copy = [&] {
      auto c = std::make_unique<TSonucBilgisi>();
      c->Kopyala(record);
      return c;
    };
    QCOMPARE(client.BakiyeDuzenle(copy(), 0, 0, foreignLine, 1, 1, ""), 0);
    QCOMPARE(client.BakiyeDegistir(copy(), 0, 0, foreignLine, 1, 1, ""), 0);
    QCOMPARE(client.BakiyeFiyatDegistir(copy(), 0, 0, foreignLine, 1, 1, "", 1, 0), 0);
    QCOMPARE(backend::scalar(demo.storage->db(),
                             "SELECT cancelled || '/' || unit_price FROM order_lines WHERE sirano = ?",
                             {foreignLine})
                 .toString(),
             before);
  }

  // The balance window offers "Bakiyeyi Sil" and "Bakiye Değiştir" to dealers
  // too: a dealer changes its own open lines, never another dealer's.
  void aDealerChangesItsOwnOpenBalancesOnly()
  {
    auto dealer = connection("DEMO-BAYI-3", tokenFor("DEMO-BAYI-3"));
    TServerMethods1Client client(*dealer);
    TSonucBilgisi record;
    record.Kopyala(*client.BuyukGetir("DEMO-BAYI-3"));
    QSqlDatabase db = demo.storage->db();
    // Returns the skip-th line, counting from 0, of the dealer's orders under status 6 with more
    // than one unit open, or 0 when there is none.
    const auto openLine = [&](int carino, int skip) {
      return backend::scalar(
                 db,
                 "SELECT l.sirano FROM order_lines l JOIN orders o ON o.sirano = l.order_id "
                 "WHERE o.carino = ? AND o.status < 6 AND l.quantity - l.delivered - l.cancelled > 1 "
                 "ORDER BY l.sirano LIMIT 1 OFFSET ?",
                 {carino, skip})
          .toInt();
    };
    // Two separate own lines, so the second call acts on a line the first left untouched.
    const int own = openLine(record.CARINO(), 0), own2 = openLine(record.CARINO(), 1);
    const int foreign = openLine(record.CARINO() == 1 ? 2 : 1, 0);
    QVERIFY(own > 0 && own2 > 0 && foreign > 0);
    const auto open = [&](int line) {
      return backend::scalar(db, "SELECT quantity - delivered - cancelled FROM order_lines WHERE sirano = ?",
                             {line})
          .toDouble();
    };
    auto copy = [&] {
      auto c = std::make_unique<TSonucBilgisi>();
      c->Kopyala(record);
      return c;
    };
    const double foreignBefore = open(foreign);
    // After BakiyeDegistir with 1, the line has exactly 1 unit open.
    QCOMPARE(client.BakiyeDegistir(copy(), 0, 0, own, 1, 1, ""), 1);
    QCOMPARE(open(own), 1.0);
    // After BakiyeDuzenle, the line has nothing open.
    QCOMPARE(client.BakiyeDuzenle(copy(), 0, 0, own2, 1, 1, ""), 1);
    QCOMPARE(open(own2), 0.0);
    // A line with nothing open left is not raised again.
    QCOMPARE(errorCode([&] { client.BakiyeDegistir(copy(), 0, 0, own2, 1, 5, ""); }),
             QStringLiteral("params"));
    QCOMPARE(open(own2), 0.0);
    // Another dealer's line: refused, unchanged.
    QCOMPARE(client.BakiyeDegistir(copy(), 0, 0, foreign, 1, 1, ""), 0);
    QCOMPARE(client.BakiyeDuzenle(copy(), 0, 0, foreign, 1, 1, ""), 0);
    QCOMPARE(open(foreign), foreignBefore);
    // Prices stay with the salespeople who have price rights.
    QCOMPARE(errorCode([&] { client.BakiyeFiyatDegistir(copy(), 0, 0, own, 1, 1, "", 1, 0); }),
             QStringLiteral("auth"));
  }
};

// Runs the private slots in declaration order, with init before each one.
QTEST_MAIN(TestSecurity)
#include "tst_security.moc"
