// The opening advertisements against a real server, the picture text and
// the search-text routing.

#include "server/async.h"
#include "server/baglantikur.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/common/mesajgoster.h"
#include "ui/content/acilisreklam.h"
#include "ui/content/banner.h"
#include "ui/content/resimmetni.h"

#include "demobackend.h"
#include "demologin.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest>

// Exercises the advertisement dialog, the hex picture-text decoder, the search-text router and the
// banner download against one DemoBackend started for the whole program. Every test shares one
// logged-in connection and one list of reported errors.
class TestAcilisReklam : public QObject {
  Q_OBJECT

  DemoBackend demo;
  // Logged in as DEMO-BAYI-3 in initTestCase. Each dialog and banner download is built on this
  // connection, so the session token travels with it.
  ServerConnection bagc;
  // Handed to every dialog together with the connection. No test fills or reads it.
  TSonucBilgisi bilgi;
  // Texts that reached the top-level error handler. init clears them, so each test asserts only on
  // what its own run reported.
  QStringList errors;

private slots:
  void initTestCase()
  {
    QString error;
    // 50 items and 3 dealers are enough demo data. On failure the test case stops with the storage
    // or server message.
    QVERIFY2(demo.start(50, 3, &error), qPrintable(error));
    bagc.setParam("Port", QString::number(demo.port()));
    // The port must be set first, because DemoGiris clones this connection to reach the server. A
    // refused login ends the whole program.
    DemoGirisYap(bagc, "DEMO-BAYI-3");
    // Errors are collected in the list instead of being shown. A failure of an asynchronous load
    // then becomes a visible test failure rather than a popup.
    SetTopLevelErrorHandler([this](const QString &text) { errors.append(text); });
  }
  void init() { errors.clear(); }
  void cleanupTestCase() { demo.stop(); }

  void pictureText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Each row pairs a hex text with the bytes it must decode to. With an odd length, the last
    // lone digit becomes a byte of its own, as the two expected bytes of "414" show. An empty text
    // gives an empty array.
    QTest::newRow("GIF signature") << "474946" << QByteArray("GIF");
    QTest::newRow("lower case digits") << "ffd8" << QByteArray("\xff\xd8", 2);
    QTest::newRow("odd length ends with one digit") << "414" << QByteArray("A\x04", 2);
    QTest::newRow("empty") << "" << QByteArray();
  }
  void pictureText()
  {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ResimMetniCoz(text), bytes);
  }

  void pictureTextNotHexIsAnError_data()
  {
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "47GZ";
    QTest::newRow("sign") << "+1";
    QTest::newRow("blank") << "4 ";
  }
  // Any character that is not a hex digit must throw std::runtime_error instead of being skipped;
  // this includes a sign or a trailing blank.
  void pictureTextNotHexIsAnError()
  {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ResimMetniCoz(text));
  }

  void routing_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("route");
    // The markers must match exactly and case-sensitively; #YENİ# needs the dotted capital İ. Any
    // other non-blank text is a stock search, and whitespace only routes nowhere.
    QTest::newRow("campaigns") << "#KAMPANYA#" << int(AramaYonu::Kampanya);
    QTest::newRow("new items, dotted capital I") << "#YENİ#" << int(AramaYonu::Yeni);
    QTest::newRow("undotted is a search") << "#YENI#" << int(AramaYonu::StokArama);
    QTest::newRow("blank leads nowhere") << "   " << int(AramaYonu::Hicbiri);
    QTest::newRow("a part to search") << "FREN DİSKİ" << int(AramaYonu::StokArama);
    QTest::newRow("case matters") << "#kampanya#" << int(AramaYonu::StokArama);
  }
  void routing()
  {
    QFETCH(QString, text);
    QFETCH(int, route);
    // The enum is compared as int because the data column was declared as int.
    QCOMPARE(int(AramaMetniYonu(text)), route);
  }

  void bannersDownloadWhole()
  {
    // The three banner methods and the image format each must deliver. QImageReader detects the
    // format from the bytes themselves, so a wrong or truncated download fails here.
    const std::pair<BannerMetodu, QByteArray> banners[] = {{&TServerMethods1Client::BannerResimVer, "gif"},
                                                           {&TServerMethods1Client::BannerResimVer2, "gif"},
                                                           {&TServerMethods1Client::BannerResimVer3, "bmp"}};
    for (const auto &[method, format] : banners) {
      const std::optional<QByteArray> bytes = BannerIndir(bagc, method);
      QVERIFY(bytes && !bytes->isEmpty());
      QBuffer buffer;
      buffer.setData(*bytes);
      QImageReader reader(&buffer);
      QCOMPARE(reader.format(), format);
      QVERIFY(!reader.read().isNull());
    }
  }

  void bannerWithoutServerIsNothing()
  {
    ServerConnection nowhere;
    // Aims at loopback port 1. The test expects no connection to be made there.
    nowhere.setParam("Port", "1");
    QStringList messages;
    // Records every message text and answers OK, so nothing waits for a user.
    SetMesajGosterHook([&](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    // Replaces the pause with one that returns at once, so the failing connection attempt does not
    // stall the test.
    SetBaglantiKurPause([](int) {});
    QVERIFY(!BannerIndir(nowhere, &TServerMethods1Client::BannerResimVer));
    // The hooks are reset before the comparison, so a failing QCOMPARE does not leave them set for
    // later tests.
    SetMesajGosterHook(nullptr);
    SetBaglantiKurPause(nullptr);
    // Exactly one message, kBaglantiKurulamiyor, is expected, and BannerIndir returns an empty
    // optional instead of throwing.
    QCOMPARE(messages, QStringList{kBaglantiKurulamiyor});
  }

  void browsesTheAdvertisements()
  {
    Tacilisreklam dialog(nullptr, bagc, bilgi);
    // REsimGoster starts loading advertisement 1 asynchronously. QTRY_VERIFY spins the event loop
    // until the load ends.
    dialog.REsimGoster(1);
    QTRY_VERIFY(!dialog.Yukleniyor());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    // At least two advertisements are needed, so that moving to the next one and back can be
    // checked.
    QVERIFY(dialog.adet >= 2);
    QCOMPARE(dialog.Label2->text(), "1 / " + QString::number(dialog.adet));
    QVERIFY(!dialog.Label1->text().isEmpty());
    const QString first = dialog.Label1->text();
    dialog.Button1Click(); // no advertisement before the first
    QCOMPARE(dialog.sirasi, 1);
    // Button2 starts loading the next advertisement. The second click comes while that load runs
    // and must be ignored, so sirasi ends at 2, not 3.
    dialog.Button2Click();
    QVERIFY(dialog.Yukleniyor());
    dialog.Button2Click(); // ignored while loading
    QTRY_VERIFY(!dialog.Yukleniyor());
    QCOMPARE(dialog.sirasi, 2);
    QCOMPARE(dialog.Label2->text(), "2 / " + QString::number(dialog.adet));
    QVERIFY(dialog.Label1->text() != first);
    // The Left key goes back one advertisement, and the first picture text returns.
    QTest::keyClick(&dialog, Qt::Key_Left);
    QTRY_VERIFY(!dialog.Yukleniyor());
    QCOMPARE(dialog.sirasi, 1);
    QCOMPARE(dialog.Label1->text(), first);
  }

  void theZoomSliderEnlargesAndTheAreaScrolls()
  {
    Tacilisreklam dialog(nullptr, bagc, bilgi);
    dialog.show();
    QTRY_VERIFY(!dialog.Yukleniyor());
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto shownWidth = [&] {
      const QPixmap p = dialog.cxImage1->pixmap();
      // Divides by the device pixel ratio, so the width is in logical pixels and comparable with
      // the viewport width on high-DPI screens.
      return p.width() / p.devicePixelRatio();
    };
    const double fitted = shownWidth();
    QVERIFY(fitted > 0);
    QVERIFY(fitted <= dialog.resimAlani->viewport()->width());
    // At zoom 100 the picture is fitted into the viewport, so there is nothing to scroll
    // horizontally.
    QCOMPARE(dialog.resimAlani->horizontalScrollBar()->maximum(), 0);
    dialog.zoom->setValue(200);
    QCOMPARE(shownWidth(), 2 * fitted);
    // Doubling the zoom doubles the width at once, but the scroll bars update only later, hence
    // QTRY.
    QTRY_VERIFY(dialog.resimAlani->horizontalScrollBar()->maximum() > 0);
    QTRY_VERIFY(dialog.resimAlani->verticalScrollBar()->maximum() > 0);
    // Zoomed in, the middle of the picture stays in sight.
    const QScrollBar *h = dialog.resimAlani->horizontalScrollBar();
    // Allows two pixels of rounding around the centre of the scroll range.
    QVERIFY(qAbs(h->value() - h->maximum() / 2) <= 2);
    // Ctrl and the wheel over the picture zoom out again.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(dialog.resimAlani->viewport(), &wheel);
    // One wheel notch down (-120) with Control lowers the zoom by one step: 200 to 175.
    QCOMPARE(dialog.zoom->value(), 175);
    // The next advertisement is fitted again.
    dialog.Button2Click();
    QTRY_VERIFY(!dialog.Yukleniyor());
    // Moving to another advertisement resets the zoom to 100 and the width to the fitted one.
    QCOMPARE(dialog.zoom->value(), 100);
    QCOMPARE(shownWidth(), fitted);
    // A click on a zoomed picture still follows its search text.
    dialog.zoom->setValue(300);
    dialog.arama = QStringLiteral("#KAMPANYA#");
    QTest::mouseClick(dialog.cxImage1, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  void closing_data()
  {
    QTest::addColumn<QString>("search");
    // how: 0 clicks the picture, 1 presses Escape, 2 clicks Button1xxx.
    QTest::addColumn<int>("how"); // 0 click on the picture, 1 another key, 2 "Kapat"
    QTest::addColumn<int>("result");
    QTest::newRow("picture with a search text") << "#KAMPANYA#" << 0 << int(QDialog::Accepted);
    QTest::newRow("picture with a blank search text") << "  " << 0 << int(QDialog::Rejected);
    QTest::newRow("another key") << "#KAMPANYA#" << 1 << int(QDialog::Rejected);
    QTest::newRow("Kapat") << "#KAMPANYA#" << 2 << int(QDialog::Rejected);
  }
  void closing()
  {
    QFETCH(QString, search);
    QFETCH(int, how);
    QFETCH(int, result);
    Tacilisreklam dialog(nullptr, bagc, bilgi);
    dialog.show();
    QTRY_VERIFY(!dialog.Yukleniyor());
    dialog.arama = search;
    if (how == 0)
      QTest::mouseClick(dialog.cxImage1, Qt::LeftButton);
    else if (how == 1)
      QTest::keyClick(&dialog, Qt::Key_Escape);
    else
      dialog.Button1xxx->click();
    // Only a click on the picture with a non-blank search text accepts. Every other way rejects,
    // and each way hides the dialog.
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
  }

  void closingDuringALoadIsSafe()
  {
    // Held in a unique_ptr so the dialog can be destroyed while its load is still running.
    auto dialog = std::make_unique<Tacilisreklam>(nullptr, bagc, bilgi);
    dialog->REsimGoster(1);
    dialog.reset(); // the load still runs and must not touch the freed dialog
    // Gives the pending load time to finish after the dialog is gone. Anything it reports lands in
    // errors.
    QTest::qWait(500);
    QVERIFY(errors.isEmpty());
  }
};

QTEST_MAIN(TestAcilisReklam)
#include "tst_acilisreklam.moc"
