// The online payment tab: the page's address for the dealer, and a balance
// that cannot be read.

#include "platform/browsers.h"
#include "platform/kabuk.h"
#include "server/servermethods.h"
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

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest>

class TestSanalPos : public QObject {
  Q_OBJECT

  DemoBackend demo;

private slots:
  void initTestCase()
  {
    QString error;
    QVERIFY2(demo.start(50, 3, &error), qPrintable(error));
  }
  void cleanupTestCase() { demo.stop(); }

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
    const QString text = SanalPosAdresi("https://b2b.example.com/sanalpos.aspx", "a1+b/c=", name, balance);
    const QUrl url(text);
    QCOMPARE(url.path(), QString("/sanalpos.aspx"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue("bilet", QUrl::FullyDecoded), QString("a1+b/c="));
    QVERIFY(!query.hasQueryItem("carino")); // the dealer comes from the ticket alone
    QCOMPARE(query.queryItemValue("sube"), QString("MERKEZ"));
    QCOMPARE(query.queryItemValue("firmasi", QUrl::FullyDecoded), name);
    QCOMPARE(query.queryItemValue("bakiye", QUrl::FullyDecoded), balance);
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
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-BAYI-3");
    c.openOrThrow();
    TServerMethods1Client client(c);
    QCOMPARE(query.queryItemValue("bakiye", QUrl::FullyDecoded),
             client.CariDurumVer(form.loginRecord().CARINO()));
  }

  void whereThePageOpens_data()
  {
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("chrome");
    QTest::addColumn<int>("where");
    QTest::newRow("new engine") << 87 << "/usr/bin/chromium" << int(OdemeTarayicisi::Sekme);
    QTest::newRow("old engine, Chrome") << 14 << "/usr/bin/chromium" << int(OdemeTarayicisi::Chrome);
    QTest::newRow("neither") << 0 << "" << int(OdemeTarayicisi::Varsayilan);
  }
  void whereThePageOpens()
  {
    QFETCH(int, engine);
    QFETCH(QString, chrome);
    QFETCH(int, where);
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
    if (!ChromeYoluAl().isEmpty())
      QSKIP("Chrome is installed here");
    TForm1 form;
    FormGirisYap(form, demo.port(), "DEMO-BAYI-3");
    QStringList opened, messages;
    SetMotorSurumuHook([] { return 0; });
    SetKabuktaAcHook([&](const QString &address) {
      opened.append(address);
      return opens;
    });
    SetMesajGosterHook([&](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    form.tabs()->setCurrentWidget(form.payment());
    SetMesajGosterHook(nullptr);
    SetKabuktaAcHook(nullptr);
    SetMotorSurumuHook(nullptr);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(QUrl(opened.at(0)).path(), QString("/sanalpos.aspx"));
    QVERIFY(!QUrlQuery(QUrl(opened.at(0))).queryItemValue("bilet").isEmpty());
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
    form.connection().setParam("Port", "1"); // nothing listens there
    QStringList messages;
    SetMesajGosterHook([&](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    form.tabs()->setCurrentWidget(form.payment());
    SetMesajGosterHook(nullptr);
    QCOMPARE(messages, QStringList{"Bağlantı Hatası \r\nLütfen Sonra Tekrar Deneyiniz !"});
    QCOMPARE(form.tabs()->currentWidget(), form.stockList());
  }
};

int main(int argc, char *argv[])
{
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestSanalPos test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_sanalpos.moc"
