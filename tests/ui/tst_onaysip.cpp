// The order confirmation against a real server: the kinds and firms it
// offers, the checks of "Evet", and the sending of the basket.

#include "data/clientdataset.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/basket/onaysip.h"
#include "ui/common/mesajgoster.h"

#include "demobackend.h"
#include "demologin.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Returns the group's first button whose text matches exactly, or null when none does.
QAbstractButton *secenek(QButtonGroup *group, const QString &text)
{
  for (QAbstractButton *b : group->buttons())
    if (b->text() == text)
      return b;
  return nullptr;
}

// The combo's item texts in order, for whole-list comparisons.
QStringList ogeler(const QComboBox *combo)
{
  QStringList items;
  for (int i = 0; i < combo->count(); ++i)
    items << combo->itemText(i);
  return items;
}

} // namespace

// TONAYSIP is tested on its own and through SiparisGonder. In the latter, TONAYSIP::ExecHook takes
// the place of the dialog's exec, and cleanup() removes it after every test.
class TestOnaySip : public QObject {
  Q_OBJECT

  DemoBackend demo;
  // The shared connection, which sunucuda opens and closes around each direct server call.
  ServerConnection bagc;
  // Login record of "DEMO-BAYI-3", copied from the server in initTestCase.
  TSonucBilgisi sbilgi;
  QStringList messages;
  // Counts calls of the callback that islem() passes; a sent order calls it once.
  int reloads = 0;

  SepetIslemi islem()
  {
    // The SepetIslemi has no parent, uses the shared connection and record, and gets a callback
    // that counts into reloads.
    return {nullptr, bagc, sbilgi, [this] { ++reloads; }};
  }

  template <class Work> void sunucuda(Work work)
  {
    // Opens the shared connection, runs work with a client on it, then closes it again.
    bagc.openOrThrow();
    TServerMethods1Client client(bagc);
    work(client);
    bagc.close();
  }
  // The dealer's basket as the server holds it at this moment.
  wire::TableMap sepetVer()
  {
    wire::TableMap t;
    sunucuda([&](TServerMethods1Client &c) { t = c.SepetVer2(sbilgi.CARINO()); });
    return t;
  }
  // The dealer's previous orders as a table.
  wire::TableMap siparisler()
  {
    wire::TableMap t;
    sunucuda([&](TServerMethods1Client &c) { t = c.OncekiSiparisler(sbilgi.CARINO())->table(); });
    return t;
  }
  // Writes secim as the selection of every basket line on the server, by SIRANO;
  // refusedSaveReportsAnError uses 0 to unmark all lines and 1 to mark them again.
  void secimleriYaz(int secim)
  {
    const wire::TableMap sepet = sepetVer();
    const int sirano = sepet.columnIndex("SIRANO");
    sunucuda([&](TServerMethods1Client &c) {
      for (const wire::Row &row : sepet.rows)
        c.SepetSecimGuncelle(row.at(sirano).toInt(), secim);
    });
  }
  // Chooses the cargo kind by name, as a click does.
  static void kargoTuruSec(TONAYSIP &d, const QString &name)
  {
    // A failed QVERIFY returns from this helper only; the test is already marked failed.
    QAbstractButton *b = secenek(d.kargoSecim, name);
    QVERIFY(b);
    // click() emits the button's signals as a user click would, so the dialog refills its firm
    // list.
    b->click();
  }

private slots:
  void initTestCase()
  {
    QString error;
    QVERIFY2(demo.start(100, 3, &error), qPrintable(error));
    bagc.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(bagc, "DEMO-BAYI-3");
    sunucuda([&](TServerMethods1Client &c) { sbilgi.Kopyala(*c.BuyukGetir("DEMO-BAYI-3")); });
    // The record is for customer type 3, and the checks below depend on that.
    QCOMPARE(sbilgi.MusteriTipi(), 3);
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages << r.text;
      return int(mrOk);
    });
  }
  void init()
  {
    messages.clear();
    reloads = 0;
  }
  void cleanup() { TONAYSIP::ExecHook = nullptr; }
  void cleanupTestCase()
  {
    SetMesajGosterHook(nullptr);
    demo.stop();
  }

  void opensWithTheSecondDeliveryKind()
  {
    // The last two arguments are the warning that Label3 shows and the amount text put into
    // Label2.
    TONAYSIP d(nullptr, bagc, "uyarı", sbilgi, "1.234,50");
    QCOMPARE(d.teslimSecim->buttons().size(), 4);
    // Of the four delivery buttons, the second is checked at start, and SeciliKimlik reports its
    // id as 2.
    QCOMPARE(d.teslimSecim->checkedButton(), d.teslimSecim->buttons().at(1));
    QCOMPARE(TONAYSIP::SeciliKimlik(d.teslimSecim), std::optional<int>(2));
    QCOMPARE(d.kargoSecim->buttons().size(), 3);
    // No cargo kind is chosen at start, so the firm list is empty.
    QCOMPARE(d.kargoSecim->checkedButton(), nullptr);
    QCOMPARE(d.kargocombo->count(), 0);
    // The Label2 lines are joined with "\r\n" and padded so their colons line up.
    QCOMPARE(d.Label2->text(), QStringLiteral("Kullanıcı: BAYI\r\nCari     : ") + sbilgi.CariAdi() +
                                   QStringLiteral("\r\nTutar    : 1.234,50"));
    QCOMPARE(d.Label3->text(), QStringLiteral("uyarı"));
    QVERIFY(messages.isEmpty());
  }

  void cargoKindFillsTheFirms()
  {
    TONAYSIP d(nullptr, bagc, "", sbilgi, "0");
    // Choosing a kind fills the combo with a blank first entry followed by that kind's firms. For
    // "Anlaşmalı Kargo" the single firm is selected at once and a note is shown.
    kargoTuruSec(d, "Anlaşmalı Kargo");
    QCOMPARE(ogeler(d.kargocombo), (QStringList{" ", "Tarvesa Anlaşmalı Kargo"}));
    QCOMPARE(d.kargocombo->currentIndex(), 1);
    QCOMPARE(d.uyarikargo->text(),
             QStringLiteral("Anlaşmalı kargo ile 2.000 TL üzeri siparişlerde kargo ücretsizdir."));
    // Another kind: the note goes, the list is replaced, nothing is chosen.
    kargoTuruSec(d, "Alıcı Ödemeli");
    QCOMPARE(d.uyarikargo->text(), QString());
    QCOMPARE(ogeler(d.kargocombo), (QStringList{" ", "Yurtiçi Kargo", "Aras Kargo", "MNG Kargo"}));
    QCOMPARE(d.kargocombo->currentIndex(), 0);
    // A chosen firm can bring its own note; index 2 here is "Aras Kargo".
    d.kargocombo->setCurrentIndex(2);
    QCOMPARE(d.uyarikargo->text(), QStringLiteral("Saat 16:00'dan sonraki siparişler ertesi gün çıkar."));
    QVERIFY(messages.isEmpty());
  }

  void evetChecksInOrder_data()
  {
    QTest::addColumn<bool>("delivery");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("firm");
    QTest::addColumn<QString>("message");
    // Each row leaves out one choice: Evet checks the delivery kind, then the cargo kind, then the
    // firm, and shows only the first warning that applies.
    QTest::newRow("no delivery kind") << false << "Alıcı Ödemeli"
                                      << "Aras Kargo"
                                      << "Lütfen Teslim Durumu Seçiniz !";
    QTest::newRow("no cargo kind") << true << ""
                                   << ""
                                   << "Lütfen Kargo Türünü Seçiniz !";
    QTest::newRow("blank firm") << true << "Alıcı Ödemeli"
                                << " "
                                << "Lütfen Kargo  Seçiniz !";
    QTest::newRow("all chosen") << true << "Alıcı Ödemeli"
                                << "Aras Kargo"
                                << "";
  }
  void evetChecksInOrder()
  {
    QFETCH(bool, delivery);
    QFETCH(QString, kind);
    QFETCH(QString, firm);
    QFETCH(QString, message);
    TONAYSIP d(nullptr, bagc, "", sbilgi, "0");
    if (!delivery) {
      // A checked button in an exclusive QButtonGroup cannot be unchecked, so exclusivity is
      // lifted for a moment to leave no delivery kind chosen.
      d.teslimSecim->setExclusive(false);
      d.teslimSecim->checkedButton()->setChecked(false);
      d.teslimSecim->setExclusive(true);
    }
    if (!kind.isEmpty())
      kargoTuruSec(d, kind);
    if (!firm.isEmpty())
      d.kargocombo->setCurrentIndex(d.kargocombo->findText(firm));
    d.show();
    d.Button1->click();
    // On a warning the dialog stays open with result Rejected; for the blank firm, focus also
    // moves to the combo.
    if (!message.isEmpty()) {
      QCOMPARE(messages, QStringList{message});
      QVERIFY(d.isVisible());
      QCOMPARE(d.result(), int(QDialog::Rejected));
      if (firm == " ")
        QCOMPARE(d.focusWidget(), d.kargocombo);
      return;
    }
    QVERIFY(messages.isEmpty());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // With all chosen: td holds delivery id 2, kt cargo kind 1 and KN firm 2.
    QCOMPARE(d.td, 2);
    QCOMPARE(d.kt, 1);
    QCOMPARE(d.KN, 2); // Aras Kargo
  }

  void nothingToSend_data()
  {
    QTest::addColumn<QString>("basket");
    // Three baskets with nothing to send: never loaded, loaded with no rows, and loaded with SEC
    // set to 0 on every row.
    QTest::newRow("not loaded") << "inactive";
    QTest::newRow("no lines") << "empty";
    QTest::newRow("no line marked") << "unmarked";
  }
  void nothingToSend()
  {
    QFETCH(QString, basket);
    ClientDataSet sepet;
    if (basket != "inactive") {
      wire::TableMap t = sepetVer();
      QVERIFY(!t.rows.isEmpty());
      if (basket == "empty")
        t.rows.clear();
      sepet.SetData(t);
      // Clears SEC on every row; with the rows cleared, the loop body never runs.
      for (sepet.First(); !sepet.Eof(); sepet.Next()) {
        sepet.Edit();
        sepet.FieldByName("SEC")->SetAsInteger(0);
        sepet.Post();
      }
    }
    bool opened = false;
    // The hook only sets opened, so the test can tell that the dialog never came up.
    TONAYSIP::ExecHook = [&](TONAYSIP &) {
      opened = true;
      return int(QDialog::Accepted);
    };
    // SiparisGonder refuses before opening the dialog and shows one message.
    QVERIFY(!SiparisGonder(islem(), sepet, "", "0"));
    QVERIFY(!opened);
    QCOMPARE(messages, QStringList{"Gönderilecek Parça Yok "});
  }

  // Tab leaves the message box without writing into it; Return on a
  // focused button presses it.
  void keyboardLeavesTheMessageAndPressesButtons_data()
  {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("Return on Hayır") << "Button2" << int(Qt::Key_Return);
    QTest::newRow("Enter on Hayır") << "Button2" << int(Qt::Key_Enter);
    QTest::newRow("Return on Evet") << "Button1" << int(Qt::Key_Return);
  }
  void keyboardLeavesTheMessageAndPressesButtons()
  {
    QFETCH(QString, button);
    QFETCH(int, key);
    TONAYSIP d(nullptr, bagc, "", sbilgi, "0");
    d.show();
    // Key events reach the widgets only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.aciklamagir->setFocus();
    QTest::keyClicks(d.aciklamagir, "Not");
    // Tab moves focus out of the note box instead of typing a tab, and the Backtab after it must
    // not type one either.
    QTest::keyClick(d.aciklamagir, Qt::Key_Tab);
    QCOMPARE(d.aciklamagir->toPlainText(), QStringLiteral("Not"));
    QVERIFY(!d.aciklamagir->hasFocus());
    QTest::keyClick(d.aciklamagir, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(!d.aciklamagir->toPlainText().contains(QLatin1Char('\t')));

    auto *b = d.findChild<QPushButton *>(button);
    QVERIFY(b);
    int clicks = 0;
    // Counts clicks, so one key press must give exactly one click.
    connect(b, &QPushButton::clicked, &d, [&] { ++clicks; });
    b->setFocus();
    QTest::keyClick(b, Qt::Key(key));
    QCOMPARE(clicks, 1);
    // Hayır rejects the dialog; Evet with no cargo kind raises a warning instead.
    if (button == "Button2")
      QCOMPARE(d.result(), int(QDialog::Rejected));
    else // no cargo kind chosen yet: Evet warns and the dialog stays
      QVERIFY(!messages.isEmpty());
  }

  // Under the program's style sheet the focused button wears a frame of
  // its own colour, and its size does not change.
  void focusIsVisibleOnButtons()
  {
    // The style sheet comes from resources and is applied only for the two grabs. It is removed
    // again before the checks, so later tests run without it.
    QFile qss(QStringLiteral(":/auric.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    TONAYSIP d(nullptr, bagc, "", sbilgi, "0");
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.aciklamagir->setFocus();
    // Focus is put on the note box first, so the plain grab shows the button unfocused.
    const QImage plain = d.Button2->grab().toImage();
    d.Button2->setFocus();
    QVERIFY(d.Button2->hasFocus());
    const QImage focused = d.Button2->grab().toImage();
    qApp->setStyleSheet(QString());
    QCOMPARE(focused.size(), plain.size());
    // A pixel at the middle of the top edge, one row in, where the focus frame is drawn.
    const QPoint edge(focused.width() / 2, 1);
    // The frame is exactly RGB 0,102,204 when focused, and the unfocused button has another colour
    // at that pixel.
    QCOMPARE(focused.pixelColor(edge), QColor(0, 102, 204));
    QVERIFY(plain.pixelColor(edge) != QColor(0, 102, 204));
  }

  void hayirSendsNothing()
  {
    ClientDataSet sepet;
    sepet.SetData(sepetVer());
    const int orders = siparisler().rows.size();
    // QCOMPARE can only be used in a function returning void, so the check sits in an inner lambda
    // while the hook returns the result.
    TONAYSIP::ExecHook = [](TONAYSIP &d) {
      [&] { QCOMPARE(d.Label3->text(), QStringLiteral("Dikkat")); }();
      // Hayır closes with Rejected, and the hook returns that as the dialog's result.
      d.Button2->click();
      return d.result();
    };
    // Nothing is sent: no message, no reload callback and no new order.
    QVERIFY(!SiparisGonder(islem(), sepet, "Dikkat", "0"));
    QVERIFY(messages.isEmpty());
    QCOMPARE(reloads, 0);
    QCOMPARE(siparisler().rows.size(), orders);
  }

  // Marked on screen but no longer on the server: the save fails, the basket
  // stays as it is.
  void refusedSaveReportsAnError()
  {
    ClientDataSet sepet;
    sepet.SetData(sepetVer());
    // Unmarks every line on the server while the local copy still has them marked, so the save
    // made on Evet is refused.
    secimleriYaz(0);
    TONAYSIP::ExecHook = [](TONAYSIP &d) {
      kargoTuruSec(d, "Anlaşmalı Kargo");
      d.Button1->click();
      return d.result();
    };
    QVERIFY(!SiparisGonder(islem(), sepet, "", "0"));
    // Marks every line again on the server, so later tests find the basket as before.
    secimleriYaz(1);
    // The refused save shows one error message and does not call the reload callback.
    QCOMPARE(messages, QStringList{"Sipariş Göndermede Hata"});
    QCOMPARE(reloads, 0);
  }

  // Declared last, so it runs last: it empties the dealer's basket on the server, which the other
  // tests read.
  void savedOrderReachesTheServer()
  {
    ClientDataSet sepet;
    sepet.SetData(sepetVer());
    const int lines = sepet.RecordCount();
    QVERIFY(lines > 0);
    const int orders = siparisler().rows.size();
    // Picks the agreed cargo kind, whose single firm is selected at once, adds a two-line note and
    // presses Evet.
    TONAYSIP::ExecHook = [](TONAYSIP &d) {
      kargoTuruSec(d, "Anlaşmalı Kargo");
      d.aciklamagir->setPlainText("Öğleden önce\nlütfen");
      d.Button1->click();
      return d.result();
    };
    // On success the message is shown, the reload callback is called once and the server's basket
    // is left empty.
    QVERIFY(SiparisGonder(islem(), sepet, "", "0"));
    QCOMPARE(messages, QStringList{"Siparişiniz Gönderildi !"});
    QCOMPARE(reloads, 1);
    QCOMPARE(sepetVer().rows.size(), 0);
    ClientDataSet yeni;
    yeni.SetData(siparisler());
    QCOMPARE(yeni.RecordCount(), orders + 1);
    // Locate moves to the new order, so the fields read below belong to it: the note with its line
    // break, the firm name and the delivery text.
    QVERIFY(yeni.Locate("VERENINNOTU", "Öğleden önce\nlütfen"));
    QCOMPARE(yeni.FieldByName("KARGOADI")->AsString(), QStringLiteral("Tarvesa Anlaşmalı Kargo"));
    QCOMPARE(yeni.FieldByName("TESLIM")->AsString(), QStringLiteral("Kargo ile Gönder"));
  }
};

QTEST_MAIN(TestOnaySip)
#include "tst_onaysip.moc"
