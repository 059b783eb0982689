// The web host over real HTTP: pictures, the request form, the payment page
// (opened only with a one-time ticket), the setup download, and the attacks
// on it: payments without a ticket or for another dealer, oversized bodies,
// request floods, a busy caller thread.

#include "admin/admin.h"
#include "admin/demodata.h"
#include "methods/common.h"
#include "security/paymenttickets.h"
#include "security/sessiontokens.h"
#include "storage/storage.h"
#include "admin/updatecommands.h"
#include "security/updatesigning.h"
#include "web/webhost.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// The tests share one storage, server context and web host, all built in initTestCase; Qt Test
// runs the private slots in declaration order. Later tests depend on database rows the earlier
// ones left, such as balances, outbox rows and tickets.
class TestWebHost : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // The members are destroyed in reverse order: web, then context, then storage, then the
  // temporary directory. The web host is built on *context and the context on *storage, so each is
  // gone before the object it refers to.
  std::unique_ptr<backend::Storage> storage;
  std::unique_ptr<backend::ServerContext> context;
  std::unique_ptr<backend::WebHost> web;
  QNetworkAccessManager network;

  // status stays 0 when the reply carries no HTTP status attribute, for example when the request
  // never finished within the wait.
  struct Answer {
    int status = 0;
    QByteArray type;
    QByteArray body;
  };

  Answer request(const QString &path, const QByteArray &post = {}, bool isPost = false)
  {
    QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(web->port()).arg(path)));
    QNetworkReply *reply;
    if (isPost) {
      r.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
      reply = network.post(r, post);
    } else {
      reply = network.get(r);
    }
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
             reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    // deleteLater only marks the reply for deletion on a later event-loop turn, so the values read
    // just above stay valid.
    reply->deleteLater();
    return a;
  }

  // Reads the first column of a one-value query as an int. It serves both row counts and numeric
  // settings such as client_version.
  int count(const QString &sql) { return backend::scalar(storage->db(), sql).toInt(); }

  // Issues a fresh ticket for the given dealer. thePaymentPageNeedsAValidTicket shows that posting
  // such a ticket is refused with 403 until it has been opened once with a GET of the page.
  QString ticketFor(int carino) { return backend::newPaymentTicket(*storage, carino, 0, 60); }
  // The ticket goes in the bilet field and the amount in tutar. Tests make a bad card by calling
  // replace() on the returned text to swap the card number or the date.
  QString payment(const QString &ticket, const QString &amount = "100")
  {
    return QStringLiteral("bilet=%1&tutar=%2&kartsahibi=A&kartno=4111111111111111&skt=12/40&cvc=123")
        .arg(ticket, amount);
  }

  // A raw request on a socket of its own; the answer's first line.
  QByteArray rawStatus(const QByteArray &request, int waitMs = 5000)
  {
    // A socket of its own lets a test send malformed or unfinished requests, such as a body that
    // is announced but never sent, which QNetworkAccessManager would not produce. On a failed
    // connection the result is empty.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, web->port());
    if (!socket.waitForConnected(3000))
      return {};
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Reading stops at the first CRLF, at the overall waitMs deadline, or when a single wait
    // returns no data.
    while (!answer.contains("\r\n") && clock.elapsed() < waitMs && socket.waitForReadyRead(waitMs))
      answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
  }

private slots:
  // Demo data gives 200 items and 5 dealers. Port 0 lets the system choose a free port, which
  // every request reads back through web->port().
  void initTestCase()
  {
    storage = std::make_unique<backend::Storage>(backend::StorageOptions{dir.path(), {}});
    QString error;
    QVERIFY2(storage->open(&error), qPrintable(error));
    backend::DemoOptions demo;
    demo.items = 200;
    demo.dealers = 5;
    QVERIFY2(backend::fillDemoDataIfEmpty(*storage, demo, &error), qPrintable(error));
    context = std::make_unique<backend::ServerContext>(backend::ServerContext{*storage});
    web = std::make_unique<backend::WebHost>(*context, backend::WebHostOptions{});
    QVERIFY2(web->listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
  }

  // A body of at least 1200 bytes counts as a real JPEG picture. An item without a picture, a
  // non-numeric id and an unknown id must all come back smaller than that.
  void picturesFollowTheSizeRule()
  {
    const int with = count("SELECT MIN(stokno) FROM stock_items WHERE has_picture = 1");
    const int without = count("SELECT MIN(stokno) FROM stock_items WHERE has_picture = 0");
    const Answer picture = request(QStringLiteral("/resimgoster.ashx?id=%1").arg(with));
    QCOMPARE(picture.status, 200);
    QCOMPARE(picture.type, QByteArray("image/jpeg"));
    QVERIFY(picture.body.size() >= 1200);
    QVERIFY(!QImage::fromData(picture.body, "JPEG").isNull());
    for (const QString &id : {QString::number(without), QStringLiteral("abc"), QStringLiteral("999999")})
      QVERIFY(request(QStringLiteral("/resimgoster.ashx?id=") + id).body.size() < 1200);
  }

  // The GET echoes the computer id into the form. A POST with an empty firmaadi is refused with
  // 400. In the accepted POST, "+" must be read as a blank and the percent bytes as UTF-8 for the
  // outbox body to contain the name checked below.
  void theRequestFormPostsIntoTheOutbox()
  {
    const Answer form = request(QStringLiteral("/formmailgonder.aspx?carino=0&kullanici= &id=YENI-PC"));
    QCOMPARE(form.status, 200);
    QVERIFY(form.body.contains("name=\"firmaadi\""));
    QVERIFY(form.body.contains("value=\"YENI-PC\""));
    QCOMPARE(request("/formmailgonder.aspx", "id=YENI-PC&firmaadi=", true).status, 400);
    const Answer sent =
        request("/formmailgonder.aspx",
                "id=YENI-PC&firmaadi=%C3%96ZG%C3%9CR+OTO&telefon=0212+555&mail=a%40b.com", true);
    QCOMPARE(sent.status, 200);
    QSqlQuery q = backend::exec(storage->db(), "SELECT body FROM outbox WHERE computer_id = 'YENI-PC'");
    QVERIFY(q.next());
    QVERIFY(q.value(0).toString().contains(QStringLiteral("ÖZGÜR OTO")));
  }

  // Covers one ticket's whole life: the page is opened, bad cards are refused, one payment is
  // booked, a receipt is made, and the ticket is then used up.
  void aCardPaymentBecomesACollectionWithAReceipt()
  {
    const double before = backend::dealerBalance(*context, 2);
    const QString ticket = ticketFor(2);
    // The bare "&" inside firmasi splits that query value in two; the page must still answer 200
    // and echo the ticket.
    const Answer page =
        request(QStringLiteral("/sanalpos.aspx?bilet=%1&sube=MERKEZ&firmasi=A & B OTO&bakiye=x").arg(ticket));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("name=\"kartno\""));
    QVERIFY(page.body.contains(ticket.toLatin1()));

    // A bad card is refused and records nothing; the page may try again.
    const int movements = count("SELECT COUNT(*) FROM account_movements");
    // A changed card number and an expiry of 01/20 are both refused. The ticket still works
    // afterwards, because the payment below succeeds with it.
    QCOMPARE(request("/sanalpos.aspx",
                     payment(ticket).replace("4111111111111111", "4111111111111112").toUtf8(), true)
                 .status,
             400);
    QCOMPARE(request("/sanalpos.aspx", payment(ticket).replace("12/40", "01/20").toUtf8(), true).status, 400);
    QCOMPARE(count("SELECT COUNT(*) FROM account_movements"), movements);

    // The amount uses a decimal comma ("150,25") and the card number has "+" blanks; both must be
    // accepted. For example, a balance of 1000.00 drops to 849.75.
    const Answer paid =
        request("/sanalpos.aspx",
                QStringLiteral(
                    "bilet=%1&tutar=150,25&kartsahibi=Ali+Veli&kartno=4111+1111+1111+1111&skt=12/40&cvc=123")
                    .arg(ticket)
                    .toUtf8(),
                true);
    QCOMPARE(paid.status, 200);
    // round2 absorbs the binary residue left by subtracting doubles, so an exact comparison can
    // hold.
    QCOMPARE(backend::dealerBalance(*context, 2), backend::round2(before - 150.25));
    // Sorting by sirano in descending order makes the first row the payment just booked. It is
    // joined to its movement and its collection, and its ticket_hash is compared with tokenHash of
    // the ticket.
    QSqlQuery q = backend::exec(
        storage->db(),
        "SELECT p.sirano, m.kind, c.method, p.ticket_hash FROM online_payments p JOIN account_movements m ON "
        "m.id = p.movement_id JOIN collections c ON c.movement_id = m.id ORDER BY p.sirano DESC");
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toInt(), 2);
    QCOMPARE(q.value(2).toString(), QStringLiteral("Kredi Kartı"));
    QCOMPARE(q.value(3).toString(), backend::tokenHash(ticket)); // recorded with its ticket
    // paymentReceipt needs a session for the dealer's own computer. Its token is made from that
    // computer's accounts sirano, read as an int through count.
    backend::Session session;
    session.computer = "DEMO-BAYI-4"; // dealer 2, logged in
    session.token = backend::newSessionToken(
        *storage, count("SELECT sirano FROM accounts WHERE computer_id = 'DEMO-BAYI-4'"), session.computer,
        60);
    const QByteArray pdf = backend::paymentReceipt(*context, session, q.value(0).toInt());
    QVERIFY(pdf.startsWith("%PDF"));

    // The ticket is used up: a second press books nothing and shows the
    // first booking (never "pay again"); no second look at the form.
    const int booked = count("SELECT COUNT(*) FROM online_payments");
    // A repeated POST with the used ticket answers 200 with the first payment's number and amount.
    // The payment count and the balance stay as they were, and a GET with the ticket is now 403.
    const Answer again = request("/sanalpos.aspx", payment(ticket).toUtf8(), true);
    QCOMPARE(again.status, 200);
    QVERIFY2(again.body.contains("Ödemeniz alındı. Ödeme no: " + q.value(0).toByteArray()), again.body.constData());
    QVERIFY(again.body.contains("150,25 TL"));
    QCOMPARE(count("SELECT COUNT(*) FROM online_payments"), booked);
    QCOMPARE(backend::dealerBalance(*context, 2), backend::round2(before - 150.25));
    QCOMPARE(request(QStringLiteral("/sanalpos.aspx?bilet=") + ticket).status, 403);
  }

  // Every variant here ends in 403: no ticket at all, a 64-character made-up ticket, a real ticket
  // that was never opened with a GET, and an expired ticket. The movement count must stay
  // unchanged throughout.
  void thePaymentPageNeedsAValidTicket()
  {
    const int movements = count("SELECT COUNT(*) FROM account_movements");
    // The dealer number alone shows nothing and books nothing.
    const Answer page = request("/sanalpos.aspx?carino=2&sube=MERKEZ&firmasi=X&bakiye=x");
    QCOMPARE(page.status, 403);
    QVERIFY(!page.body.contains("Bakiye"));
    QCOMPARE(request("/sanalpos.aspx",
                     "carino=2&tutar=1000000&kartsahibi=A&kartno=4111111111111111&skt=12/40&"
                     "cvc=123",
                     true)
                 .status,
             403);
    // A made-up ticket, or a real one not opened through the page.
    QCOMPARE(request("/sanalpos.aspx?bilet=" + QString(64, 'a')).status, 403);
    QCOMPARE(request("/sanalpos.aspx", payment(ticketFor(2)).toUtf8(), true).status, 403);
    // An expired ticket.
    const QString old = ticketFor(2);
    // This shifts the expires_at of every stored ticket back by 3600, so old is past its expiry.
    // Later tests issue new tickets, so they are not affected.
    backend::exec(storage->db(), "UPDATE payment_tickets SET expires_at = expires_at - 3600");
    QCOMPARE(request("/sanalpos.aspx?bilet=" + old).status, 403);
    QCOMPARE(count("SELECT COUNT(*) FROM account_movements"), movements);
  }

  // The ticket is issued for dealer 1. The carino=2 added to both the GET and the POST must be
  // ignored, so only dealer 1 is debited, by 10, and dealer 2's balance stays unchanged.
  void aTicketBooksOnlyForItsDealer()
  {
    const double first = backend::dealerBalance(*context, 1);
    const double second = backend::dealerBalance(*context, 2);
    const QString ticket = ticketFor(1);
    QCOMPARE(request("/sanalpos.aspx?bilet=" + ticket + "&carino=2").status, 200);
    QCOMPARE(request("/sanalpos.aspx", ("carino=2&" + payment(ticket, "10")).toUtf8(), true).status, 200);
    QCOMPARE(backend::dealerBalance(*context, 1), backend::round2(first - 10));
    QCOMPARE(backend::dealerBalance(*context, 2), second);
  }

  // "0,5" is refused just like "0", so being positive is not enough. "1000001" lies beyond the
  // bound, and the non-numeric and non-finite spellings are refused as well.
  void amountsArePositiveAndBounded_data()
  {
    QTest::addColumn<QString>("amount");
    for (const char *a : {"0", "-100", "0,5", "1000001", "1e308", "inf", "nan", "abc"})
      QTest::newRow(a) << QString::fromLatin1(a);
  }
  // Each row uses a fresh ticket, so its one refusal never adds up toward the attempt limit tested
  // next.
  void amountsArePositiveAndBounded()
  {
    QFETCH(QString, amount);
    const int movements = count("SELECT COUNT(*) FROM account_movements");
    const QString ticket = ticketFor(2);
    QCOMPARE(request("/sanalpos.aspx?bilet=" + ticket).status, 200);
    QCOMPARE(request("/sanalpos.aspx", payment(ticket, amount).toUtf8(), true).status, 400);
    QCOMPARE(count("SELECT COUNT(*) FROM account_movements"), movements);
  }

  void aTicketIsVoidAfterRepeatedRefusals()
  {
    const QString ticket = ticketFor(2);
    QCOMPARE(request("/sanalpos.aspx?bilet=" + ticket).status, 200);
    // After exactly paymentTicketAttempts refusals the ticket is void, and even a valid payment
    // gets 403. With a limit of 0 the loop is skipped and the first POST must already be 403.
    for (int i = 0; i < context->security->options.paymentTicketAttempts; ++i)
      QCOMPARE(request("/sanalpos.aspx", payment(ticket, "0").toUtf8(), true).status, 400);
    QCOMPARE(request("/sanalpos.aspx", payment(ticket).toUtf8(), true).status, 403);
  }

  // Each rawStatus call may wait up to 5 s. The total elapsed check below shows that the host
  // answers the size limits without waiting for data that never comes.
  void everyBodyIsCapped()
  {
    QElapsedTimer clock;
    clock.start();
    // A 256 MiB body is announced; the answer comes before any of it is sent.
    QCOMPARE(rawStatus("POST /formmailgonder.aspx HTTP/1.1\r\nHost: x\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nContent-Length: 268435456\r\n\r\nfirmaadi=A"),
             QByteArray("HTTP/1.1 413 Payload Too Large"));
    // A chunked body is refused with 413 after only its first chunk-size line.
    QCOMPARE(rawStatus("POST /sanalpos.aspx HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n"),
             QByteArray("HTTP/1.1 413 Payload Too Large"));
    // Here the header line never ends, so 431 must come from the bytes already received. The next
    // request sends the whole oversized block at once.
    QCOMPARE(rawStatus("GET /x HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(100 * 1024, 'a')),
             QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
    // The same bound for a whole header block sent in one piece.
    QCOMPARE(rawStatus("GET /resimgoster.ashx?id=0 HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(65 * 1024, 'a') +
                       "\r\n\r\n"),
             QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
    QVERIFY(clock.elapsed() < 5000);
    // A small request still works.
    QCOMPARE(rawStatus("GET /resimgoster.ashx?id=0 HTTP/1.1\r\nHost: x\r\n\r\n"),
             QByteArray("HTTP/1.1 200 OK"));
    // About 70 KB of form data with an honest Content-Length is over the body limit. Nothing may
    // reach the outbox.
    const QByteArray body = "id=CAP-PC&firmaadi=" + QByteArray(70000, 'A');
    QCOMPARE(rawStatus("POST /formmailgonder.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n\r\n" + body),
             QByteArray("HTTP/1.1 413 Payload Too Large"));
    QCOMPARE(count("SELECT COUNT(*) FROM outbox WHERE computer_id = 'CAP-PC'"), 0);
  }

  // Connections are capped per address and in total, and one that sends no
  // complete header block in time is closed.
  void connectionsAreCappedAndTimed()
  {
    // A host of its own with a limit of 3 per address and a 500 ms time-out, so the shared host's
    // settings are left as they were. It is destroyed at the end of the test.
    backend::WebHostOptions options;
    options.maxConnectionsPerAddress = 3;
    options.requestTimeoutMs = 500;
    backend::WebHost host(*context, options);
    QString error;
    QVERIFY2(host.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 5; ++i) {
      idle.push_back(std::make_unique<QTcpSocket>());
      idle.back()->connectToHost(QHostAddress::LocalHost, host.port());
      QVERIFY(idle.back()->waitForConnected(3000));
      // Without the blank line that ends the headers, each request stays incomplete and can only
      // end at the time-out.
      idle.back()->write("GET / HTTP/1.1\r\nHost: x\r\n"); // half a header
    }
    // The two over the limit are closed at once, the others at the time-out.
    QElapsedTimer clock;
    clock.start();
    int closed = 0;
    while (clock.elapsed() < 300) {
      closed = 0;
      for (auto &s : idle) {
        // waitForReadyRead lets the socket notice the server's close. It otherwise gives up after
        // 20 ms.
        s->waitForReadyRead(20);
        closed += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
      }
      // The loop leaves as soon as exactly two sockets are closed. If more closed early, it runs
      // on to 300 ms and the comparison fails.
      if (closed == 2)
        break;
    }
    QCOMPARE(closed, 2);
    while (clock.elapsed() < 3000 && closed < 5) {
      closed = 0;
      for (auto &s : idle) {
        s->waitForReadyRead(20);
        closed += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
      }
    }
    QCOMPARE(closed, 5);
    // At least 400 ms must pass, so the three sockets within the limit were closed by the 500 ms
    // time-out and not at once.
    QVERIFY(clock.elapsed() >= 400);
    // Their places are free again.
    QTcpSocket fresh;
    fresh.connectToHost(QHostAddress::LocalHost, host.port());
    QVERIFY(fresh.waitForConnected(3000));
    fresh.write("GET /resimgoster.ashx?id=0 HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(fresh.waitForReadyRead(3000));
    QVERIFY(fresh.readAll().startsWith("HTTP/1.1 200"));
  }

  // A firmaadi of 201 characters is refused with 400 before the rate limits are configured.
  void requestFormsAreBoundedInSizeAndRate()
  {
    QCOMPARE(
        request("/formmailgonder.aspx", "id=UZUN-PC&telefon=1&firmaadi=" + QByteArray(201, 'A'), true).status,
        400);
    backend::SecurityOptions o;
    o.requestsPerComputer = 3;
    o.requestsPerAddress = 5;
    context->security->configure(o);
    const int before = count("SELECT COUNT(*) FROM outbox");
    for (int i = 0; i < 3; ++i)
      QCOMPARE(request("/formmailgonder.aspx", "id=SEL-PC&firmaadi=F&telefon=1", true).status, 200);
    // SEL-PC's three accepted posts plus those of DIGER-PC and UCUNCU-PC make the address's five.
    // The refused fourth SEL-PC post is not among them, as the outbox growth of 5 confirms.
    QCOMPARE(request("/formmailgonder.aspx", "id=SEL-PC&firmaadi=F&telefon=1", true).status, 429);
    // Another computer from the same address gets the rest of the address's share.
    QCOMPARE(request("/formmailgonder.aspx", "id=DIGER-PC&firmaadi=F&telefon=1", true).status, 200);
    QCOMPARE(request("/formmailgonder.aspx", "id=UCUNCU-PC&firmaadi=F&telefon=1", true).status, 200);
    QCOMPARE(request("/formmailgonder.aspx", "id=DORDUNCU-PC&firmaadi=F&telefon=1", true).status, 429);
    QCOMPARE(count("SELECT COUNT(*) FROM outbox"), before + 5);
    // Restoring the default options keeps the limits of 3 and 5 from refusing later tests' posts.
    context->security->configure({});
  }

  // The main thread sleeps for 1.5 s without running its event loop. The asker thread uses its own
  // socket and gets its answer within 3 s, so the host must serve requests from a thread of its
  // own.
  void aBusyCallerThreadNeverStallsTheWebHost()
  {
    // The caller's thread is blocked while another thread asks the web host:
    // the answer still comes, from the web host's own thread.
    QByteArray status;
    std::thread asker(
        [&] { status = rawStatus("GET /resimgoster.ashx?id=0 HTTP/1.1\r\nHost: x\r\n\r\n", 3000); });
    QThread::msleep(1500);
    asker.join();
    QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
  }

  // With default options the host serves a setup script together with a detached signature that
  // verifies under the demo key's public key.
  void theSetupProgramDownloads()
  {
    const Answer setup = request("/exe/TarvesaSetup.exe");
    QCOMPARE(setup.status, 200);
    QVERIFY(setup.body.startsWith("#!/bin/sh"));
    // With its signature under the demo key.
    const Answer signature = request("/exe/TarvesaSetup.exe.sig");
    QCOMPARE(signature.status, 200);
    QVERIFY(backend::verifyDetached(backend::publicKeyOf(backend::demoSigningSecretKey()), setup.body,
                                    signature.body));
  }

  void aSitesSetupIsServedWithTheSignatureItsAdminMade()
  {
    QTemporaryDir site;
    const QString key = site.filePath("update-signing.key");
    const QString program = site.filePath("TarvesaSetup.exe");
    // The first call creates the key and returns 0. The second finds the file in place and returns
    // 1, and the key file must not be readable by group or others.
    QCOMPARE(backend::makeSigningKeyCommand(key), 0);
    QCOMPARE(backend::makeSigningKeyCommand(key), 1); // never overwritten
    QCOMPARE(QFile::permissions(key) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the site's setup program");
    file.close();
    // The host is built before the program is signed, yet it serves the signature afterwards, so
    // the .sig file is looked up per request.
    backend::WebHost siteHost(*context, backend::WebHostOptions{program});
    QString error;
    QVERIFY2(siteHost.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    auto get = [&](const char *path) {
      QNetworkReply *reply = network.get(
          QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(siteHost.port()).arg(path))));
      QSignalSpy finished(reply, &QNetworkReply::finished);
      finished.wait(10000);
      reply->deleteLater();
      return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    QCOMPARE(get("/exe/TarvesaSetup.exe.sig").first, 404); // not signed yet
    QCOMPARE(backend::signUpdateCommand(key, program), 0);
    const auto signature = get("/exe/TarvesaSetup.exe.sig");
    QCOMPARE(signature.first, 200);
    const QByteArray publicKey = backend::publicKeyOf(backend::readSigningKey(key, &error));
    QVERIFY(backend::verifyDetached(publicKey, "the site's setup program", signature.second));
    QVERIFY(!backend::verifyDetached(publicKey, "another program", signature.second));
  }

  // A client package as dpkg-deb builds it; `name` its Package field.
  static QString makePackage(const QString &folder, const QString &name, const QString &version)
  {
    const QString root = folder + "/root-" + name + version;
    QDir().mkpath(root + "/DEBIAN");
    QDir().mkpath(root + "/usr/bin");
    QFile control(root + "/DEBIAN/control");
    if (!control.open(QIODevice::WriteOnly))
      return {};
    control.write(
        QStringLiteral("Package: %1\nVersion: %2\nArchitecture: amd64\nMaintainer: T <t@t.invalid>\n"
                       "Description: test package\n")
            .arg(name, version)
            .toUtf8());
    control.close();
    QFile program(root + "/usr/bin/" + name);
    if (!program.open(QIODevice::WriteOnly))
      return {};
    program.write("#!/bin/sh\n");
    program.close();
    const QString deb = folder + "/" + name + "_" + version + ".deb";
    QProcess dpkg;
    dpkg.start("dpkg-deb", {"--root-owner-group", "--build", root, deb});
    if (!dpkg.waitForFinished(60000) || dpkg.exitCode() != 0)
      return {};
    return deb;
  }

  // set-version PACKAGE puts the client package and its signature into the
  // update folder and makes the server expect its version (6.1 as 6001000,
  // which every older client takes); the web
  // host serves both and nothing else from the folder.
  void aPublishedClientPackageIsServedWithItsSignature()
  {
    QTemporaryDir site;
    const QString key = site.filePath("update-signing.key");
    QCOMPARE(backend::makeSigningKeyCommand(key), 0);
    const QString deb = makePackage(site.path(), "tarvesa", "6.1");
    QVERIFY(!deb.isEmpty());
    const QString updates = site.filePath("update");
    // The package is published from tarvesa_6.1.deb but served as tarvesa_amd64.deb, so the served
    // name carries the architecture, not the version.
    QCOMPARE(backend::publishClientPackage(*storage, deb, updates, key), 0);
    QCOMPARE(count("SELECT value FROM settings WHERE name = 'client_version'"), 6001000);

    backend::WebHostOptions options;
    options.updateDir = updates;
    backend::WebHost siteHost(*context, options);
    QString error;
    QVERIFY2(siteHost.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    auto get = [&](const QString &path) {
      QNetworkReply *reply = network.get(
          QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(siteHost.port()).arg(path))));
      QSignalSpy finished(reply, &QNetworkReply::finished);
      finished.wait(10000);
      reply->deleteLater();
      return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    QFile original(deb);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const auto package = get("/exe/tarvesa_amd64.deb");
    QCOMPARE(package.first, 200);
    QCOMPARE(package.second, bytes);
    const auto signature = get("/exe/tarvesa_amd64.deb.sig");
    QCOMPARE(signature.first, 200);
    QVERIFY(backend::verifyDetached(backend::publicKeyOf(backend::readSigningKey(key, &error)), bytes,
                                    signature.second));
    // Only package names are looked up, never another file of the folder.
    QFile other(updates + "/notes.txt");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    // A different architecture, a different letter case, a partial-file suffix and an encoded
    // "../" path must all get 404, as must a plain file in the folder.
    for (const char *path : {"/exe/notes.txt", "/exe/tarvesa_arm64.deb", "/exe/tarvesa_AMD64.deb",
                             "/exe/tarvesa_amd64.deb.part", "/exe/..%2Fupdate-signing.key"})
      QCOMPARE(get(path).first, 404);
  }

  // The rows cover a different package name, major version 0, no key and no .sig beside the
  // package, and an archive header followed by junk.
  void aPackageThatCannotBePublishedChangesNothing_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<bool>("notAPackage");
    QTest::newRow("another package") << "tarvesa-server"
                                     << "7.0" << true << false;
    QTest::newRow("major version 0") << "tarvesa"
                                     << "0.9" << true << false;
    QTest::newRow("neither key nor signature") << "tarvesa"
                                               << "7.0" << false << false;
    QTest::newRow("not a package") << "tarvesa"
                                   << "7.0" << true << true;
  }
  // Each case must return 1, leave client_version at the preset 5, and put no files in the update
  // folder. entryList is also empty when the folder was never created.
  void aPackageThatCannotBePublishedChangesNothing()
  {
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(bool, withKey);
    QFETCH(bool, notAPackage);
    QTemporaryDir site;
    const QString key = site.filePath("update-signing.key");
    QCOMPARE(backend::makeSigningKeyCommand(key), 0);
    QString deb = makePackage(site.path(), name, version);
    QVERIFY(!deb.isEmpty());
    if (notAPackage) {
      QFile file(deb);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write("!<arch>\nnot really");
    }
    QCOMPARE(backend::setClientVersion(*storage, "5"), 0);
    const QString updates = site.filePath("update");
    QCOMPARE(backend::publishClientPackage(*storage, deb, updates, withKey ? key : QString()), 1);
    QCOMPARE(count("SELECT value FROM settings WHERE name = 'client_version'"), 5);
    QVERIFY(QDir(updates).entryList(QDir::Files).isEmpty());
  }

  void aSignatureMadeElsewhereIsPublishedWithThePackage()
  {
    QTemporaryDir site;
    const QString key = site.filePath("offline.key");
    QCOMPARE(backend::makeSigningKeyCommand(key), 0);
    // The version carries an epoch and a revision. signUpdateCommand writes deb + ".sig", which is
    // published byte for byte without a key.
    const QString deb = makePackage(site.path(), "tarvesa", "1:8.0-2");
    QVERIFY(!deb.isEmpty());
    QCOMPARE(backend::signUpdateCommand(key, deb), 0); // on the signing machine
    const QString updates = site.filePath("update");
    QCOMPARE(backend::publishClientPackage(*storage, deb, updates, QString()), 0);
    QCOMPARE(count("SELECT value FROM settings WHERE name = 'client_version'"), 8);
    QFile sig(deb + ".sig");
    QFile published(updates + "/tarvesa_amd64.deb.sig");
    QVERIFY(sig.open(QIODevice::ReadOnly) && published.open(QIODevice::ReadOnly));
    QCOMPARE(published.readAll(), sig.readAll());
  }

  // The full version of the package published is kept, and an older one is
  // refused (Debian's order: epochs, revisions, tildes).
  void anOlderPackageIsRefused()
  {
    QTemporaryDir site;
    const QString key = site.filePath("update-signing.key");
    QCOMPARE(backend::makeSigningKeyCommand(key), 0);
    const QString updates = site.filePath("update");
    // Each package is built in its own temporary folder, which is removed afterwards. A failed
    // build gives -1, which keeps it apart from the refusal code 1.
    const auto publish = [&](const QString &version) {
      QTemporaryDir build;
      const QString deb = makePackage(build.path(), "tarvesa", version);
      return deb.isEmpty() ? -1 : backend::publishClientPackage(*storage, deb, updates, key);
    };
    QCOMPARE(publish("3:5.1-1"), 0);
    // In Debian's order a "~" sorts before the release, so 5.1~rc1 is older than 5.1-1 and is
    // refused, as is 5.0.9.
    QCOMPARE(publish("3:5.1~rc1"), 1);
    QCOMPARE(publish("3:5.0.9"), 1);
    QCOMPARE(
        backend::scalar(storage->db(), "SELECT value FROM settings WHERE name = 'client_package_version'")
            .toString(),
        "3:5.1-1");
    // A higher revision of the same upstream version is newer and is accepted. The full version
    // string is stored, while client_version stays 5001000 for both revisions.
    QCOMPARE(publish("3:5.1-2"), 0);
    QCOMPARE(
        backend::scalar(storage->db(), "SELECT value FROM settings WHERE name = 'client_package_version'")
            .toString(),
        "3:5.1-2");
    QCOMPARE(count("SELECT value FROM settings WHERE name = 'client_version'"), 5001000);
    // 5.10 compares above 5.9 because numeric parts are compared as numbers, and an epoch of 1
    // outranks no epoch whatever the upstream version.
    QCOMPARE(backend::compareDebianVersions("5.10", "5.9"), 1);
    QCOMPARE(backend::compareDebianVersions("1:5.0", "6.0"), 1);
    QCOMPARE(backend::compareDebianVersions("6.0~beta", "6.0"), -1);
    QCOMPARE(backend::compareDebianVersions("6.0-1", "6.0-1"), 0);
  }
};

// QTEST_MAIN creates an application object whose event loop the network manager, the sockets and
// the signal spies need.
QTEST_MAIN(TestWebHost)
#include "tst_webhost.moc"
