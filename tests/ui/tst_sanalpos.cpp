// The online payment tab: the page's address for the dealer, the page itself
// over the site's TLS from the first moment after the login, and a balance
// that cannot be read.

#include "platform/browsers.h"
#include "platform/kabuk.h"
#include "server/servermethods.h"
#include "server/transport.h"
#include "ui/account/balancespage.h"
#include "ui/account/orderhistorypage.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/announcementspage.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "ui/main/itemlistpage.h"
#include "ui/main/paymentpage.h"
#include "ui/main/sanalpos.h"
#include "ui/main/stocklistpage.h"
#include "widgets/browserview.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"
#include "widgets/kayanyazi.h"
#include "widgets/sayaclitabwidget.h"

#include "demobackend.h"
#include "demologin.h"
#include "formlogin.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSslServer>
#include <QSslSocket>
#include <QUrlQuery>
#include <QtTest>

// A web host of one page over TLS with the test certificate: every request
// gets it.
class TestPageServer : public QSslServer {
public:
  explicit TestPageServer(const QSslConfiguration &tls)
  {
    setSslConfiguration(tls);
    // The handler drains every queued connection, because one signal can stand for several of
    // them; the loop ends when nextPendingConnection returns null.
    connect(this, &QSslServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket *socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // Reads pile up in request_ until the blank line that ends HTTP headers arrives, so a
          // request split across several reads gets one answer, sent once "\r\n\r\n" is there.
          request_ += socket->readAll();
          if (!request_.contains("\r\n\r\n"))
            return;
          // The buffer is emptied before replying so the next request starts fresh; any body after
          // the headers is dropped.
          request_.clear();
          ++requests;
          // The title "Sanal Pos" is what the test later expects from the view's title property.
          const QByteArray page = "<html><head><title>Sanal Pos</title></head><body>Kart</body></html>";
          // Content-Length is page.size(), the byte count of the literal, and "Connection: close"
          // goes with closing the socket right after, so the browser knows where the body ends.
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(page.size()) + "\r\n\r\n" + page);
          socket->disconnectFromHost();
        });
        // Each socket is freed with deleteLater once it disconnects, not while its own readyRead
        // handler is still running.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  // Counts answered header blocks; the test reads it to prove the browser really reached this
  // server.
  int requests = 0;

private:
  // One buffer held by the server, not one per socket.
  QByteArray request_;
};

class TestSanalPos : public QObject {
  Q_OBJECT

  DemoBackend demo;

private slots:
  void initTestCase()
  {
    QString error;
    // The backend runs for the whole test case; if it fails to start, its error text becomes the
    // failure message.
    QVERIFY2(demo.start(50, 3, &error), qPrintable(error));
  }
  void cleanupTestCase() { demo.stop(); }

  // First thing after the login, before anything else of the program has
  // downloaded: the payment page of a site whose certificate the dealer
  // trusts the documented way (TARVESA_CA here) opens in the tab.
  void thePaymentPageOpensOverTheSitesTlsAtOnce()
  {
    if (!BrowserView::hasEngine())
      QSKIP("built without an embedded browser");
    TestPageServer web(TestCertificate().server);
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    QVERIFY(web.listen(QHostAddress::LocalHost, 0));
    const QByteArray web0 = qgetenv("TARVESA_WEB");
    qputenv("TARVESA_WEB", QStringLiteral("https://127.0.0.1:%1/").arg(web.serverPort()).toUtf8());
    // The scope guard puts TARVESA_WEB back to its old value even when a QVERIFY below returns
    // early.
    const auto restore = qScopeGuard([&] { qputenv("TARVESA_WEB", web0); });
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    form.resize(1200, 800);
    form.show();
    form.tabs()->setCurrentWidget(form.payment());
    // The first QWidget child of the browser is taken as the engine's view; its signal and title
    // are reached by name, since only QWidget is known here.
    QWidget *view = form.payment()->browser()->findChild<QWidget *>();
    QVERIFY(view);
    // A SIGNAL() string is used because the view's real type is not visible through QWidget.
    QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
    // Waits up to 60 seconds; false means no loadFinished came at all.
    QVERIFY(loaded.wait(60000));
    // A true argument means the load succeeded, so the TLS handshake with the test certificate was
    // accepted.
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(web.requests > 0);
    // QTRY_COMPARE polls, since the title may be set after loadFinished.
    QTRY_COMPARE(view->property("title").toString(), QString("Sanal Pos"));
    // A screen reader names the page.
    QCOMPARE(QAccessible::queryAccessibleInterface(form.payment()->browser())->text(QAccessible::Name),
             QString("Sanal Pos Ödeme Sayfası"));
  }

  // The browser's decision: a chain the method connection would trust, for
  // the host it names; nothing else.
  void pagesTrustWhatTheServerConnectionTrusts_data()
  {
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("caFile");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the site's, by address") << "server"
                                            << "127.0.0.1" << true << true;
    QTest::newRow("the site's, by name") << "server"
                                         << "localhost" << true << true;
    QTest::newRow("the site's, for another host") << "server"
                                                  << "b2b.example.com" << true << false;
    QTest::newRow("another certificate") << "other"
                                         << "127.0.0.1" << true << false;
    QTest::newRow("none presented") << ""
                                    << "127.0.0.1" << true << false;
    // With caFile false, TARVESA_CA is emptied, so only system roots remain and the test
    // certificate is expected to be refused.
    QTest::newRow("the site's, without its file: the system's roots") << "server"
                                                                      << "127.0.0.1" << false << false;
  }
  void pagesTrustWhatTheServerConnectionTrusts()
  {
    QFETCH(QString, certificate);
    QFETCH(QString, host);
    QFETCH(bool, caFile);
    QFETCH(bool, trusted);
    if (!caFile)
      qputenv("TARVESA_CA", "");
    QList<QSslCertificate> chain;
    if (!certificate.isEmpty())
      chain = QSslCertificate::fromPath(TestCertificate(certificate).certificateFile);
    // The decision is taken before TrustTestServer runs, so that call cannot change the value
    // compared below.
    const bool decided = SunucuZinciriGuvenilir(chain, host);
    TrustTestServer();
    QCOMPARE(decided, trusted);
  }

  void address_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("balance");
    QTest::newRow("plain") << "TUNA OTO"
                           << "1.234,50 B";
    QTest::newRow("ampersand and hash stay in the name") << "A&B #1 OTO"
                                                         << "-12,00 A";
    QTest::newRow("Turkish letters") << "KARADENİZ ŞİŞLİ"
                                     << "0,00";
  }
  void address()
  {
    QFETCH(QString, name);
    QFETCH(QString, balance);
    // The ticket "a1+b/c=" holds '+', '/' and '=', which must be encoded in the address to come
    // back unchanged.
    const QString text = SanalPosAdresi("https://b2b.example.com/sanalpos.aspx", "a1+b/c=", name, balance);
    const QUrl url(text);
    QCOMPARE(url.path(), QString("/sanalpos.aspx"));
    const QUrlQuery query(url);
    // Fully decoded, the ticket must equal the input exactly, so its special characters survived
    // the round trip.
    QCOMPARE(query.queryItemValue("bilet", QUrl::FullyDecoded), QString("a1+b/c="));
    QVERIFY(!query.hasQueryItem("carino")); // the dealer comes from the ticket alone
    QCOMPARE(query.queryItemValue("sube"), QString("MERKEZ"));
    // Names with '&', '#' or Turkish letters must decode back whole, not split the query or cut
    // the address.
    QCOMPARE(query.queryItemValue("firmasi", QUrl::FullyDecoded), name);
    QCOMPARE(query.queryItemValue("bakiye", QUrl::FullyDecoded), balance);
    // Exactly four items: bilet, sube, firmasi and bakiye; any extra parameter fails here.
    QCOMPARE(query.queryItems().size(), 4);
  }

  void balanceLeadsToThePage()
  {
    if (!BrowserView::hasEngine())
      QSKIP("built without an embedded browser");
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    form.tabs()->setCurrentWidget(form.payment());
    const QUrlQuery query(form.payment()->browser()->url());
    QCOMPARE(form.payment()->browser()->url().path(), QString("/sanalpos.aspx"));
    QVERIFY(!query.queryItemValue("bilet").isEmpty());
    QVERIFY(!query.hasQueryItem("carino"));
    // A separate connection asks the server for the same dealer's balance, to compare with what
    // the page address carries.
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-BAYI-3");
    c.openOrThrow();
    TServerMethods1Client client(c);
    // CARINO from the form's login record picks the dealer whose balance the address must match.
    QCOMPARE(query.queryItemValue("bakiye", QUrl::FullyDecoded),
             client.CariDurumVer(form.loginRecord().CARINO()));
  }

  void whereThePageOpens_data()
  {
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("chrome");
    QTest::addColumn<int>("where");
    // An engine version of 87 with a Chrome path opens in the tab, 14 with Chrome opens Chrome,
    // and 0 with no path falls to the default browser.
    QTest::newRow("new engine") << 87 << "/usr/bin/chromium" << int(OdemeTarayicisi::Sekme);
    QTest::newRow("old engine, Chrome") << 14 << "/usr/bin/chromium" << int(OdemeTarayicisi::Chrome);
    QTest::newRow("neither") << 0 << "" << int(OdemeTarayicisi::Varsayilan);
  }
  void whereThePageOpens()
  {
    QFETCH(int, engine);
    QFETCH(QString, chrome);
    QFETCH(int, where);
    // The enum is compared as int because the data column stores it as int.
    QCOMPARE(int(OdemeTarayicisiSec(engine, chrome)), where);
  }

  // Without an engine and without Chrome the page opens in the desktop's
  // default browser; the warning shows only when that cannot open it.
  void withoutEngineOrChromeTheDesktopBrowserOpensIt_data()
  {
    QTest::addColumn<bool>("opens");
    QTest::newRow("opened") << true;
    QTest::newRow("no browser at all") << false;
  }
  void withoutEngineOrChromeTheDesktopBrowserOpensIt()
  {
    QFETCH(bool, opens);
    // With Chrome found, the choice would not fall to the desktop browser, so the case cannot be
    // reached here.
    if (!ChromeYoluAl().isEmpty())
      QSKIP("Chrome is installed here");
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    QStringList opened, messages;
    // The engine version is forced to 0, so no embedded engine is used whatever the build has.
    SetMotorSurumuHook([] { return 0; });
    SetKabuktaAcHook([&](const QString &address) {
      opened.append(address);
      // The hook records the address and reports success or failure as the data row says.
      return opens;
    });
    SetMesajGosterHook([&](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    form.tabs()->setCurrentWidget(form.payment());
    // The hooks are cleared right after the tab switch and before any check, so a failing check
    // cannot leave them installed for later tests.
    SetMesajGosterHook(nullptr);
    SetKabuktaAcHook(nullptr);
    SetMotorSurumuHook(nullptr);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(QUrl(opened.at(0)).path(), QString("/sanalpos.aspx"));
    QVERIFY(!QUrlQuery(QUrl(opened.at(0))).queryItemValue("bilet").isEmpty());
    // No embedded browser widget exists when the page went to the desktop.
    QVERIFY(!form.payment()->browser());
    if (opens)
      QVERIFY(messages.isEmpty());
    else
      QCOMPARE(
          messages,
          QStringList{"Sisteminiz Güvenli Değil\r\nÖdeme Alamıyoruz !\r\nLütfen Windows'u güncelleyiniz"});
  }

  void noBalanceGoesBackToTheStockList()
  {
    TForm1 form;
    // Nothing listens on port 1, so fetching the balance fails.
    form.connection().setParam("Port", "1"); // nothing listens there
    QStringList messages;
    SetMesajGosterHook([&](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    form.tabs()->setCurrentWidget(form.payment());
    SetMesajGosterHook(nullptr);
    QCOMPARE(messages, QStringList{"Bağlantı Hatası \r\nLütfen Sonra Tekrar Deneyiniz !"});
    // After the error the tab goes back to the stock list instead of staying on the payment tab.
    QCOMPARE(form.tabs()->currentWidget(), form.stockList());
  }
};

int main(int argc, char *argv[])
{
  // This attribute has to be set before the QApplication below is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestSanalPos test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_sanalpos.moc"
