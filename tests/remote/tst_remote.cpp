// The client's call layer against a real listener over TCP: connecting with
// retries, the method frame, ownership of parameters and results.

#include "testtls.h"

#include "server/baglantikur.h"
#include "server/callpatterns.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/common/mesajgoster.h"

#include "net/appserver.h"
#include "methods/methodregistry.h"

#include <wire/catalogue.h>
#include <wire/jsonform.h>
#include <wire/value.h>

#include <QCborMap>
#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <climits>

namespace {

// Listening on port 0 lets the system pick a free local port; the probe closes when it goes out of
// scope, so nothing listens on the returned port and connects to it are refused.
quint16 freePort()
{
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// A default answer of the right shape for every catalogued method.
QCborValue defaultValue(wire::ValueKind kind, const QString &className)
{
  // The values are fixed so tests can compare them: Text gives "metin", both integer kinds 3,
  // Bytes four bytes (the size 4 the stream tests expect), and Table two columns with two rows.
  switch (kind) {
  case wire::ValueKind::Text:
    return QStringLiteral("metin");
  case wire::ValueKind::Int32:
  case wire::ValueKind::Int64:
    return 3;
  case wire::ValueKind::Double:
    return 1.5;
  case wire::ValueKind::Bool:
    return true;
  case wire::ValueKind::Bytes:
    return QByteArray("PDF!");
  case wire::ValueKind::Object: {
    // Class names starting with TS or TT are created under "baglantiu.", all others under
    // "mobilstokunit."; the new object is sent as embedded JSON.
    auto object = wire::createTransferObject(
        (className.startsWith("TS") || className.startsWith("TT") ? "baglantiu." : "mobilstokunit.") +
        className);
    return wire::embedJson(wire::toJson(object.get()));
  }
  case wire::ValueKind::JsonArray:
    return wire::embedJson("[]");
  case wire::ValueKind::Table: {
    wire::TableMap table;
    table.columns = {{"SIRANO", wire::ColumnType::Int32}, {"ADI", wire::ColumnType::Text, 50}};
    table.rows = {{1, QStringLiteral("Bir")}, {2, QStringLiteral("İki")}};
    return table.toCbor();
  }
  }
  // Reached only for a kind the switch does not list, and gives an undefined CBOR value.
  return {};
}

// Server side of the tests: every catalogued method gets a handler that records what it was sent
// and answers with default values, so a test can check both what the client wrote and what it
// reads back.
struct FakeServer {
  backend::MethodRegistry registry;
  // The mutex guards received and runs, which handlers write and the test reads through paramsOf
  // and runsOf.
  QMutex mutex;
  QHash<QString, QCborArray> received; // last parameters per method
  QHash<QString, int> runs;            // calls per method

  FakeServer()
  {
    backend::addBasicMethods(registry);
    // Methods that addBasicMethods already registered keep their own handler; only the rest get
    // the recording one below.
    for (const wire::MethodSignature &m : wire::methodCatalogue()) {
      if (registry.contains(m.name))
        continue;
      // m is captured by value so each handler keeps its own signature after the loop moves on.
      registry.add(m.name, [this, m](backend::Session &, const QCborArray &params) {
        {
          // The inner block holds the lock only for the bookkeeping and releases it before the
          // answer is built.
          QMutexLocker lock(&mutex);
          received.insert(m.name, params);
          ++runs[m.name];
        }
        // An empty first parameter to BuyukGetir answers with a single null, which
        // aNullObjectResultGivesNoObject expects to arrive as no object.
        if (m.name == "BuyukGetir" && params.at(0).toString().isEmpty())
          return QCborArray{QCborValue(QCborValue::Null)};
        // A negative account number makes CariDurumVer fail with code "server" and this text, as
        // callErrorsReachTheCallerAndTheSessionGoesOn checks.
        if (m.name == "CariDurumVer" && params.at(0).toInteger() < 0)
          throw backend::MethodError("server", "Cari bulunamadı");
        // Output parameters come first in catalogue order: text outputs get "metin" and every
        // other kind 4 (hence anahtar == "metin" and size == 4 later); the result, if the method
        // has one, is appended last.
        QCborArray out;
        for (const wire::MethodParam &p : m.outputs())
          out.append(p.kind == wire::ValueKind::Text ? defaultValue(p.kind, {}) : QCborValue(4));
        if (m.result)
          out.append(defaultValue(*m.result, m.resultClass));
        return out;
      });
    }
  }
  // Gives an empty array for a method never called, which everyMethodMatchesTheCatalogue uses to
  // tell called from uncalled methods.
  QCborArray paramsOf(const QString &name)
  {
    QMutexLocker lock(&mutex);
    return received.value(name);
  }
  // Zero for a method that never ran.
  int runsOf(const QString &name)
  {
    QMutexLocker lock(&mutex);
    return runs.value(name);
  }
};

} // namespace

// All test functions share one FakeServer, the server thread started in initTestCase and the
// connection bagc; the message hook counts reports in messages and keeps the latest in
// lastMessage.
class TestRemote : public QObject {
  Q_OBJECT

  FakeServer fake;
  std::unique_ptr<backend::ServerThread> server;
  ServerConnection bagc;
  int messages = 0;
  MessageRequest lastMessage;

  // A server that refuses the first `refusals` hellos carrying a token.
  std::unique_ptr<backend::ServerThread> helloCheckingServer(std::atomic<int> &hellos, int refusals)
  {
    // hellos counts every hello: with refusals = 1 the first hello (count 0) is refused and the
    // second (count 1) accepted, while INT_MAX refuses all; the lambda holds hellos by reference,
    // so the caller's counter must outlive the server, and each caller stops it before returning.
    backend::ServerOptions o = TestServerOptions();
    o.checkHello = [&hellos, refusals](backend::Session &, const QCborMap &) {
      if (hellos++ >= refusals)
        return QCborMap();
      // A non-empty map refuses the hello; its error text reaches the client, as "Sunucuya
      // bağlanılamadı: Oturum geçersiz." in the no-retry case shows.
      QCborMap refusal;
      refusal.insert(QStringLiteral("error"), QStringLiteral("Oturum geçersiz."));
      refusal.insert(QStringLiteral("code"), QStringLiteral("auth"));
      return refusal;
    };
    auto s = std::make_unique<backend::ServerThread>(fake.registry, o);
    if (!s->start())
      qFatal("cannot start the server");
    return s;
  }
  // Setting a token makes the hello carry one, so checkHello decides on it; the token's value
  // itself is not checked here.
  static void withToken(ServerConnection &c, backend::ServerThread &s)
  {
    c.setParam("HostName", "127.0.0.1");
    c.setParam("Port", QString::number(s.port()));
    c.setParam("ComputerId", "TEST-PC");
    c.setParam("SessionToken", "kötü");
  }

private slots:
  void initTestCase()
  {
    // The fake registry is used so the recording handlers answer the calls.
    server = std::make_unique<backend::ServerThread>(fake.registry, TestServerOptions());
    QVERIFY(server->start());
    bagc.setParam("HostName", "127.0.0.1");
    bagc.setParam("Port", QString::number(server->port()));
    bagc.setParam("ComputerId", "TEST-PC");
    // The hook stands in for the message box: it counts and keeps each request and answers mrOk,
    // so nothing waits for a user.
    SetMesajGosterHook([this](const MessageRequest &request) {
      ++messages;
      lastMessage = request;
      return int(mrOk);
    });
  }
  void init()
  {
    // Reset before every test function so message counts and pause hooks do not carry over; with a
    // null pause, BaglantiKur pauses for real.
    messages = 0;
    SetBaglantiKurPause(nullptr);
  }
  void cleanupTestCase()
  {
    // Both hooks are cleared before the shared server stops.
    SetMesajGosterHook(nullptr);
    SetBaglantiKurPause(nullptr);
    server->stop();
  }

  void baglantiKurGivesUpAfterElevenAttempts_data()
  {
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("expectedMessages");
    QTest::newRow("reporting") << 1 << 1;
    QTest::newRow("silent") << 0 << 0;
  }
  // The pause hook records each pause instead of sleeping, so eleven failed attempts, each
  // followed by a 500 ms pause, show as eleven entries without waiting 5.5 s; report 1 gives one
  // error message with only an OK button, report 0 none.
  void baglantiKurGivesUpAfterElevenAttempts()
  {
    QFETCH(int, report);
    QFETCH(int, expectedMessages);
    QList<int> pauses;
    SetBaglantiKurPause([&](int ms) { pauses.append(ms); });
    ServerConnection closed;
    // Only the port is set, and nothing listens on it.
    closed.setParam("Port", QString::number(freePort()));
    QVERIFY(!BaglantiKur(closed, report));
    QCOMPARE(closed.openAttempts(), 11);
    QCOMPARE(pauses, QList<int>(11, 500));
    QCOMPARE(messages, expectedMessages);
    if (expectedMessages) {
      QCOMPARE(lastMessage.text, QStringLiteral("Bağlantı Kurulamıyor Lütfen Tekrar Deneyin ...!"));
      QCOMPARE(lastMessage.kind, mtError);
      QCOMPARE(lastMessage.buttons, msgButtons({mbOK}));
    }
    QVERIFY(!closed.isOpen());
  }

  // A server that accepts the connection and never answers, and a port
  // nobody listens on, both give up within the attempts' time budget.
  void baglantiKurEndsWithinItsTime_data()
  {
    QTest::addColumn<bool>("silentServer");
    QTest::newRow("accepts, never answers") << true;
    QTest::newRow("refused") << false;
  }
  void baglantiKurEndsWithinItsTime()
  {
    QFETCH(bool, silentServer);
    QTcpServer silent; // the kernel accepts; nobody ever reads or writes
    quint16 port = 0;
    if (silentServer) {
      QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
      port = silent.serverPort();
    } else {
      port = freePort();
    }
    ServerConnection connection;
    connection.setParam("Port", QString::number(port));
    QElapsedTimer clock;
    clock.start();
    // No pause hook is set here, so the real pauses count toward the elapsed time.
    QVERIFY(!BaglantiKur(connection, 1));
    const qint64 took = clock.elapsed();
    QCOMPARE(messages, 1);
    QCOMPARE(lastMessage.text, QStringLiteral("Bağlantı Kurulamıyor Lütfen Tekrar Deneyin ...!"));
    // Generous against a loaded machine; without the budget the silent
    // server held every attempt for its whole open time-out (about a minute).
    QVERIFY2(took < kBaglantiSuresiMs + 2500, qPrintable(QString::number(took)));
    QCOMPARE(connection.openTimeoutMs(), 5000); // its own time-out is given back
  }

  void baglantiKurUsesAServerThatAcceptsOnTheSecondAttempt()
  {
    const quint16 port = freePort();
    std::unique_ptr<backend::ServerThread> late;
    // The first pause starts a server on the port the first attempt failed on, so the second
    // attempt finds it; QVERIFY inside the lambda returns only from the lambda.
    SetBaglantiKurPause([&](int) {
      if (!late) {
        late = std::make_unique<backend::ServerThread>(fake.registry, TestServerOptions(port));
        QVERIFY(late->start());
      }
    });
    ServerConnection connection;
    connection.setParam("Port", QString::number(port));
    QVERIFY(BaglantiKur(connection, 1));
    // Two attempts and no message: a success after a failed attempt is not reported.
    QCOMPARE(connection.openAttempts(), 2);
    QCOMPARE(messages, 0);
    TServerMethods1Client client(connection);
    // A call answered by the late server shows the connection really is open.
    QCOMPARE(client.EchoString("ikinci"), QStringLiteral("ikinci"));
    connection.close();
    late->stop();
  }

  // The patterns write the hello with the first call. A refused hello fails
  // the pattern as a failed connect did before: same attempts, pauses, report
  // and error text, and the call written with it never runs.
  void aRefusedHelloFailsThePatternAndItsCallNeverRuns_data()
  {
    QTest::addColumn<QString>("pattern");
    QTest::newRow("main connection") << "main";
    QTest::newRow("main connection, no retry") << "noRetry";
    QTest::newRow("clone") << "clone";
  }
  void aRefusedHelloFailsThePatternAndItsCallNeverRuns()
  {
    QFETCH(QString, pattern);
    // Counts hellos across every attempt of this test; with INT_MAX refusals no hello is ever
    // accepted.
    std::atomic<int> hellos{0};
    std::unique_ptr<backend::ServerThread> refusing = helloCheckingServer(hellos, INT_MAX);
    ServerConnection c;
    withToken(c, *refusing);
    QList<int> pauses;
    SetBaglantiKurPause([&](int ms) { pauses.append(ms); });
    const int runsBefore = fake.runsOf("CariVadeGunGecmismiBul");
    bool reached = false;
    // work runs because the hello goes out with its first call; that call throws once the hello is
    // refused, so QFAIL is never reached.
    auto work = [&](TServerMethods1Client &client) {
      reached = true;
      client.CariVadeGunGecmismiBul(1);
      QFAIL("the call ran");
    };
    if (pattern == "main") {
      // Each of the eleven attempts writes one hello, so hellos equals the attempt count.
      QVERIFY(!CallOnMainConnection(c, work));
      QCOMPARE(messages, 1);
      QCOMPARE(lastMessage.text, QStringLiteral("Bağlantı Kurulamıyor Lütfen Tekrar Deneyin ...!"));
      QCOMPARE(c.openAttempts(), 11);
      QCOMPARE(pauses, QList<int>(11, 500));
      QCOMPARE(hellos.load(), 11);
    } else if (pattern == "noRetry") {
      QString openFailure;
      // openOrThrow makes one attempt (hello 1) and CallOnMainConnectionNoRetry one more (hello
      // 2), hence hellos == 2; both give the same refusal text, the second under code
      // "connection".
      try {
        c.openOrThrow();
      } catch (const RemoteError &e) {
        openFailure = e.message();
      }
      QCOMPARE(openFailure, QStringLiteral("Sunucuya bağlanılamadı: Oturum geçersiz."));
      try {
        CallOnMainConnectionNoRetry(c, work);
        QFAIL("no error raised");
      } catch (const RemoteError &e) {
        QCOMPARE(e.code(), QStringLiteral("connection"));
        QCOMPARE(e.message(), openFailure);
      }
      QCOMPARE(hellos.load(), 2);
    } else {
      QString error;
      // The clone pattern reports nothing: it fills error and returns false.
      QVERIFY(!CallOnClone(c, work, 0, &error));
      QCOMPARE(error, QStringLiteral("no connection to the server"));
      QCOMPARE(messages, 0);
    }
    QVERIFY(reached);
    // The handler's run count is unchanged, so no call written with a refused hello reached the
    // method.
    QCOMPARE(fake.runsOf("CariVadeGunGecmismiBul"), runsBefore);
    // Every pattern leaves the connection closed.
    QVERIFY(!c.isOpen());
    refusing->stop();
  }

  // A hello refused once (a server busy for a moment): the next attempt
  // opens the session and the call goes out on it, once.
  void aHelloRefusedOnceIsMadeGoodByTheNextAttempt()
  {
    std::atomic<int> hellos{0};
    std::unique_ptr<backend::ServerThread> server = helloCheckingServer(hellos, 1);
    ServerConnection c;
    withToken(c, *server);
    QList<int> pauses;
    SetBaglantiKurPause([&](int ms) { pauses.append(ms); });
    const int runsBefore = fake.runsOf("CariVadeGunGecmismiBul");
    QString answer;
    // The first attempt's hello is refused; the second is accepted, its call runs and the
    // follow-up EchoString uses the same session.
    QVERIFY(CallOnMainConnection(c, [&](TServerMethods1Client &client) {
      answer = client.CariVadeGunGecmismiBul(1);
      QCOMPARE(client.EchoString("sonra"), QStringLiteral("sonra"));
    }));
    QCOMPARE(answer, QStringLiteral("metin"));
    // Only the accepted attempt's call reaches the handler, so the run count grows by exactly one.
    QCOMPARE(fake.runsOf("CariVadeGunGecmismiBul"), runsBefore + 1);
    QCOMPARE(c.openAttempts(), 2);
    // One failed attempt gives one 500 ms pause.
    QCOMPARE(pauses, QList<int>{500});
    QCOMPARE(messages, 0);
    server->stop();
  }

  void textTravelsBothWays()
  {
    QVERIFY(BaglantiKur(bagc, 1));
    TServerMethods1Client client(bagc);
    // Turkish letters, an emoji outside the BMP, quotes and a newline must come back unchanged.
    const QString text = QStringLiteral("Çağrı İĞÜŞÖ ığüşö 🚗 \"x\"\n");
    QCOMPARE(client.EchoString(text), text);
    // Reversal keeps the emoji's surrogate pair together: "abç🚗" becomes "🚗çba".
    QCOMPARE(client.ReverseString(QStringLiteral("abç🚗")), QStringLiteral("🚗çba"));
    bagc.close();
  }

  void aCommandIsPreparedOncePerClient()
  {
    QVERIFY(BaglantiKur(bagc, 1));
    {
      TServerMethods1Client client(bagc);
      // A repeated method reuses its prepared command and a new method adds one; a fresh client on
      // the same connection starts again from zero, so preparation is per client.
      client.EchoString("1");
      client.EchoString("2");
      QCOMPARE(client.PreparedCommandCount(), 1);
      client.ReverseString("3");
      QCOMPARE(client.PreparedCommandCount(), 2);
    }
    TServerMethods1Client fresh(bagc);
    fresh.EchoString("4");
    QCOMPARE(fresh.PreparedCommandCount(), 1);
    bagc.close();
  }

  void aMissingObjectIsSentAsNull()
  {
    // CallOnMainConnection opens bagc itself and closes it afterwards, as the last check shows.
    QVERIFY(CallOnMainConnection(bagc, [](TServerMethods1Client &c) { c.BalonGetir(nullptr); }));
    const QCborArray params = fake.paramsOf("BalonGetir");
    QCOMPARE(params.size(), 1);
    QVERIFY(params.at(0).isNull());
    QVERIFY(!bagc.isOpen());
  }

  void aConsumedCopyLeavesTheLiveRecordUnchanged()
  {
    TSonucBilgisi live;
    live.SetCARINO(1203);
    live.SetADI("AHMET");
    live.SetMusteriTipi(3);
    const QByteArray before = wire::toJson(&live);

    // The copy is moved into the call; the test then checks that the call took ownership, that the
    // live record's JSON is untouched and that the server received exactly that JSON.
    auto copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(live);
    QVERIFY(
        CallOnMainConnection(bagc, [&](TServerMethods1Client &c) { c.SepetHepsiniSil(std::move(copy)); }));
    QVERIFY(!copy); // the call took it
    QCOMPARE(wire::toJson(&live), before);
    QByteArray sent;
    QVERIFY(wire::extractJson(fake.paramsOf("SepetHepsiniSil").at(0), &sent));
    QCOMPARE(sent, before);
  }

  void resultsLiveAsLongAsTheirClient()
  {
    QVERIFY(BaglantiKur(bagc, 1));
    // ClientRef results turn false once the client that produced them is destroyed.
    ClientRef<DBXReader> reader;
    ClientRef<TSiparisDipAyrinti> footer;
    {
      TServerMethods1Client client(bagc);
      reader = client.OncekiSiparisler(5);
      footer = client.SiparisAytintisiDip(0, 9);
      // A second call through the same prepared command leaves the earlier reader usable: it still
      // yields the default table's two rows, "Bir" first.
      client.OncekiSiparisler(6); // a second call through the same command
      QVERIFY(reader);
      QVERIFY(reader->Next());
      QCOMPARE(reader->Value("ADI").toString(), QStringLiteral("Bir"));
      QVERIFY(reader->Next());
      QVERIFY(!reader->Next());
      QVERIFY(footer);
    }
    QVERIFY(!reader);
    QVERIFY(!footer);
    // Using a reader whose client is gone throws std::logic_error instead of reading.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, reader->Next());
    bagc.close();
  }

  void aNullObjectResultGivesNoObject()
  {
    QVERIFY(CallOnMainConnection(bagc, [](TServerMethods1Client &c) {
      // An empty key gives the null result and so no object; a known key gives the default object
      // of the result class.
      QVERIFY(!c.BuyukGetir(""));
      auto account = c.BuyukGetir("BILINEN");
      QVERIFY(account);
      QCOMPARE(account->MusteriTipi(), 1);
    }));
  }

  void callErrorsReachTheCallerAndTheSessionGoesOn()
  {
    QVERIFY(BaglantiKur(bagc, 1));
    TServerMethods1Client client(bagc);
    try {
      // The server's MethodError keeps its code and text on the client side, and the next call on
      // the same client still succeeds.
      client.CariDurumVer(-1);
      QFAIL("no error raised");
    } catch (const RemoteError &e) {
      QCOMPARE(e.code(), QStringLiteral("server"));
      QCOMPARE(e.message(), QStringLiteral("Cari bulunamadı"));
    }
    QCOMPARE(client.CariDurumVer(1), QStringLiteral("metin"));

    // Sends a raw command on the connection and returns the error code it raised, or an empty
    // string if it succeeded.
    auto codeOf = [&](const QString &command, const QCborArray &params) {
      try {
        bagc.call(command, params);
      } catch (const RemoteError &e) {
        return e.code();
      }
      return QString();
    };
    // An unknown method or class gives "method"; a missing parameter, an int for text, 1.5 for an
    // integer and a string for an object give "params"; none of them closes the session.
    QCOMPARE(codeOf("TServerMethods1.Yok", {}), QStringLiteral("method"));
    QCOMPARE(codeOf("Baska.EchoString", {"x"}), QStringLiteral("method"));
    QCOMPARE(codeOf("TServerMethods1.EchoString", {}), QStringLiteral("params"));
    QCOMPARE(codeOf("TServerMethods1.EchoString", {1}), QStringLiteral("params"));
    QCOMPARE(codeOf("TServerMethods1.CariDurumVer", {1.5}), QStringLiteral("params"));
    QCOMPARE(codeOf("TServerMethods1.SepetSayisi", {"{}"}), QStringLiteral("params"));
    QVERIFY(bagc.isOpen());
    QCOMPARE(client.EchoString("hala açık"), QStringLiteral("hala açık"));
    bagc.close();
  }

  void patternBTurnsEveryFailureIntoFalse()
  {
    // CallOnClone returns true when work finishes and false when a call throws a server error.
    QVERIFY(CallOnClone(bagc, [](TServerMethods1Client &c) { QCOMPARE(c.KayanYaziGetir(), "metin"); }));
    QVERIFY(!CallOnClone(bagc, [](TServerMethods1Client &c) { c.CariDurumVer(-1); }));
    // Pauses do nothing here, so the failing connect below does not wait.
    SetBaglantiKurPause([](int) {});
    ServerConnection down;
    down.setParam("Port", QString::number(freePort()));
    bool ran = false;
    // An unreachable server makes it return false before work runs, and without any message.
    QVERIFY(!CallOnClone(down, [&](TServerMethods1Client &) { ran = true; }));
    QVERIFY(!ran);
    QCOMPARE(messages, 0);
  }

  // Every method of the client class, with parameters the server checks
  // against the catalogue: count, order and kind.
  void everyMethodMatchesTheCatalogue()
  {
    QVERIFY(BaglantiKur(bagc, 1));
    TServerMethods1Client c(bagc);
    // Each call consumes its record, so rec makes a new one every time.
    auto rec = [] { return std::make_unique<TSonucBilgisi>(); };
    qint64 size = 0;
    QVERIFY(c.AcilisEkranlarVer2());
    QCOMPARE(c.AcilisReklamAdet(), 3);
    QVERIFY(c.AcilisREklamVer(1));
    QCOMPARE(c.BakiyeDegistir(rec(), 1, 2, 3, 1.0, 2.0, "B"), 3);
    QCOMPARE(c.BakiyeDuzenle(rec(), 1, 2, 3, 1.0, 2.0, "B"), 3);
    QCOMPARE(c.BakiyeFiyatDegistir(rec(), 1, 2, 3, 1.0, 2.0, "B", 9.5, 10.0), 3);
    QVERIFY(c.BakiyelerVer2(1));
    QVERIFY(c.BalonGetir(rec()));
    // The three banner methods return a stream and report its size through the out parameter; both
    // equal the four bytes of the default Bytes value.
    for (auto banner : {&TServerMethods1Client::BannerResimVer, &TServerMethods1Client::BannerResimVer2,
                        &TServerMethods1Client::BannerResimVer3}) {
      size = 0;
      auto stream = (c.*banner)(size);
      QCOMPARE(size, 4);
      QCOMPARE(stream->Size(), 4);
    }
    QVERIFY(c.BuyukGetir("X"));
    QVERIFY(c.CariAra(rec(), "oto"));
    QCOMPARE(c.CariDurumVer(1), QStringLiteral("metin"));
    QVERIFY(c.CariLimitVer(1));
    QVERIFY(c.CariEkstreVer(1));
    QVERIFY(c.CariSepetVer(rec(), 7));
    QCOMPARE(c.CariVadeGunGecmismiBul(1), QStringLiteral("metin"));
    QVERIFY(c.FaturaAltGetir(1));
    QVERIFY(c.FaturaGetir(1, 2));
    QString anahtar;
    // GirisKontrol's text out parameter is filled with the default text.
    QVERIFY(c.GirisKontrol("X", "A", "S", anahtar));
    QCOMPARE(anahtar, QStringLiteral("metin"));
    QVERIFY(c.HizliSiparisEsle(rec(), "A\nB\n"));
    // Table results carry the default two rows and two columns.
    QCOMPARE(c.KampanyaliVer2(1, 4).rows.size(), 2);
    QVERIFY(c.KargolarVer(0));
    QVERIFY(c.KargoVer());
    QCOMPARE(c.KayanYaziGetir(), QStringLiteral("metin"));
    QCOMPARE(c.MailGonserCari("id", "b", "f", "a1", "a2", "i", "s", "t", "fx", "vd", "vn", "y", "k", "s", "m",
                              "ka"),
             3);
    QCOMPARE(c.MailGonserCariNormal("id", "b", "f", "a1", "a2", "i", "s", "t", "fx", "vd", "vn", "y", "k",
                                    "s", "m", "ka", "konu"),
             3);
    QVERIFY(c.MobilCariBilgisiGetir(1, "id"));
    QVERIFY(c.OncekiSiparisler(1));
    c.OturumKapat();
    QVERIFY(c.RaporAlinanSiparisler(rec(), 46000.0, 46100.0));
    QVERIFY(c.RaporEnCokSatilanStoklar(rec(), 46000.0, 46100.0));
    size = 0;
    QVERIFY(c.RaporGetir(6, 1, 2, 3, "SATICI", 46000.0, 46100.0, size));
    QCOMPARE(size, 4);
    QVERIFY(c.ResimVer5(1, size));
    QVERIFY(c.SAnalPosPdfVer(1, size));
    QCOMPARE(c.SanalPosBiletVer(1), QStringLiteral("metin"));
    QCOMPARE(c.SanalposSiranoVer(1), 3);
    QCOMPARE(c.SepetEkle2(rec(), 1, 2, "B", "ADI", 1.0, 18.0, 10.0, 5.0, 7, 0, 0.0, 0.0, 0.0), 3);
    QCOMPARE(c.SepeteTopluEkle(rec(), 1, "2\t1\n"), 3);
    QCOMPARE(c.SepetGuncelle2(rec(), 1, 2, "B", "ADI", 1.0, 18.0, 10.0, 5.0, 7, 11, 0.0, 0.0, 0.0), 3);
    QCOMPARE(c.SepetHepsiniSil(rec()), 3);
    QCOMPARE(c.SepetSatirSil(rec(), 4, "not"), 3);
    QCOMPARE(c.SepetSayisi(rec()), 3);
    c.SepetSecimGuncelle(4, 1);
    QCOMPARE(c.SepetVer2(1).columns.size(), 2);
    QVERIFY(c.SiparisAyrintisi2(1, 2));
    QVERIFY(c.SiparisAytintisiDip(0, 2));
    QVERIFY(c.SiparisKaydet(rec(), 1, 2, 3, "mesaj", 7, 4));
    QVERIFY(c.SiparisTekrarOzeti(1, 2));
    QCOMPARE(c.StokAraGetirTarvesa("BALATA", rec()).rows.size(), 2);
    QVERIFY(c.Tahsilat(1));
    QVERIFY(c.TeslimVer());
    QVERIFY(c.TumSiparislerVer(1, 2));
    QVERIFY(c.TusSonuclariVer(rec()));
    QCOMPARE(c.YenilerVer2(1).rows.size(), 2);
    // Each distinct method called on this client prepared one command, the banner loop counting
    // three.
    QCOMPARE(c.PreparedCommandCount(), 56);
    bagc.close();

    // Every catalogued method with inputs, apart from the two basic ones, must have reached the
    // fake server with parameters.
    for (const wire::MethodSignature &m : wire::methodCatalogue())
      if (m.name != "EchoString" && m.name != "ReverseString")
        QVERIFY2(!fake.paramsOf(m.name).isEmpty() || m.inputs().isEmpty(), qPrintable(m.name));
    // Positional order: SepetGuncelle2's line number is its eleventh input.
    QCOMPARE(fake.paramsOf("SepetGuncelle2").at(10).toInteger(), 11);
    // Index 4 is SiparisKaydet's fifth input, the "mesaj" text passed above.
    QCOMPARE(fake.paramsOf("SiparisKaydet").at(4).toString(), QStringLiteral("mesaj"));
  }
};

QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"
