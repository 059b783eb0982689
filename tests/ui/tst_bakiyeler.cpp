// Balances against a real server: the balances tab with its list, totals and
// footer, deleting a balance, a new balance quantity and a new price reaching
// the server, refusals and answered questions changing nothing, what each
// user type sees, and the three ways the balance orders open.

#include "data/formats.h"
#include "server/async.h"
#include "server/baglantikur.h"
#include "server/servermethods.h"
#include "ui/account/bakiyedegistir.h"
#include "ui/account/bakiyeler.h"
#include "ui/account/bakiyesiparisler.h"
#include "ui/account/balancespage.h"
#include "ui/account/fiyatdegistir.h"
#include "ui/account/orderhistorypage.h"
#include "ui/account/siparisdip.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/announcementspage.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "ui/main/itemlistpage.h"
#include "ui/main/paymentpage.h"
#include "ui/main/stocklistpage.h"
#include "ui/sales/seccari.h"
#include "widgets/browserview.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"
#include "widgets/kayanyazi.h"
#include "widgets/paraedit.h"
#include "widgets/sayaclitabwidget.h"

#include "demobackend.h"
#include "demologin.h"
#include "formlogin.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

// Balances tests on one DemoBackend with 500 items and 3 dealers. The server keeps its data across
// tests, so a test that deletes or changes a line leaves that for the next test. Messages go
// through a hook that records them and answers with `answer`. The dialog exec hooks that tests set
// are cleared in cleanup.
class TestBakiyeler : public QObject {
  Q_OBJECT

  DemoBackend demo;
  // Every message request of the current test, in order. Cleared in init.
  QList<MessageRequest> messages;
  // The reply to messages that offer a Yes button; every other message gets mrOk. init resets it
  // to mrYes.
  int answer = mrYes;
  QStringList errors;
  // CARINO of DEMO-BAYI-3, read once in initTestCase. Salesperson logins choose it, and balances()
  // reads its lines.
  qint32 dealerCarino = 0;

  // A salesperson works for `dealerCarino`.
  void login(TForm1 &form, const QString &computer)
  {
    // Only DEMO-SATIS accounts get a chosen dealer. Dealer logins pass 0 and keep the CARINO from
    // their own login record.
    FormGirisYap(form, demo.port(), computer, computer.startsWith("DEMO-SATIS") ? dealerCarino : 0);
  }

  // The dealer's open balance lines as the server has them now.
  wire::TableMap balances()
  {
    wire::TableMap t;
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-BAYI-3");
    c.openOrThrow();
    TServerMethods1Client client(c);
    t = client.BakiyelerVer2(dealerCarino)->table();
    return t;
  }
  // Finds the column by name on every call. An unknown column gives an invalid QVariant, which
  // converts to 0.
  static QVariant cell(const wire::TableMap &t, int row, const QString &column)
  {
    for (int i = 0; i < t.columns.size(); ++i)
      if (t.columns.at(i).name == column)
        return t.rows.at(row).at(i);
    return {};
  }
  // Linear search for the line's STOKHAR_NO. Gives -1 once the line is gone, for example after a
  // delete.
  static int rowOfLine(const wire::TableMap &t, int stokharNo)
  {
    for (int r = 0; r < t.rows.size(); ++r)
      if (cell(t, r, "STOKHAR_NO").toInt() == stokharNo)
        return r;
    return -1;
  }
  QStringList messageTexts() const
  {
    QStringList texts;
    for (const MessageRequest &m : messages)
      texts.append(m.text);
    return texts;
  }

  Tbakiyesiparisler *showTab(TForm1 &form)
  {
    // Making the balances tab current creates its embedded window. window() is null if none was
    // created.
    form.tabs()->setCurrentWidget(form.balances());
    return form.balances()->window();
  }

private slots:
  void initTestCase()
  {
    // A Turkish locale, so parsed and shown amounts use a decimal comma and dot thousands, as in
    // "1.250,50".
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QString error;
    QVERIFY2(demo.start(500, 3, &error), qPrintable(error));
    // Connection pauses return at once, so refused connections do not slow the tests.
    SetBaglantiKurPause([](int) {});
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r);
      // Only questions offering Yes get `answer`. Notices and warnings get mrOk.
      return r.buttons & msgButtons({mbYes}) ? answer : int(mrOk);
    });
    SetTopLevelErrorHandler([this](const QString &text) { errors.append(text); });
    TForm1 dealer;
    dealer.connection().setParam("Port", QString::number(demo.port()));
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, "DEMO-BAYI-3");
    c.openOrThrow();
    TServerMethods1Client client(c);
    // The dealer's CARINO comes from its login record on the server.
    dealerCarino = client.BuyukGetir("DEMO-BAYI-3")->CARINO();
    QVERIFY(dealerCarino > 0);
    // Later tests delete lines, and the server keeps the deletions across tests, so enough open
    // lines must exist from the start.
    QVERIFY2(balances().rows.size() >= 3, "the demo dealer needs open balances");
  }
  void init()
  {
    messages.clear();
    errors.clear();
    answer = mrYes;
  }
  void cleanup()
  {
    // The exec hooks are static. Clearing them keeps one test's hook from answering another test's
    // dialogs.
    Tbakiyesiparisler::ExecHook = nullptr;
    Tbakiyedegistir::ExecHook = nullptr;
    Tfiyatdegistir::ExecHook = nullptr;
    Tseccari::ExecHook = nullptr;
  }
  void cleanupTestCase()
  {
    SetMesajGosterHook(nullptr);
    SetBaglantiKurPause(nullptr);
    demo.stop();
  }

  void tabShowsBalancesTotalsAndFooter()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    form.resize(1600, 900);
    Tbakiyesiparisler *w = showTab(form);
    QVERIFY(w);
    QVERIFY(w->parentWidget() == form.balances());
    QVERIFY(!w->isWindow());
    QVERIFY(w->Button1->isHidden()); // no "Kapat" in the tab
    const wire::TableMap t = balances();
    const int n = t.rows.size();
    QCOMPARE(w->bakiyesepet.RecordCount(), n);
    // The footer of the date column shows the row count.
    QCOMPARE(w->cxGrid2->footerText("VERILISTARIHI"), QString::number(n));
    double tutar = 0, indirim = 0, vergi = 0, miktar = 0, kalan = 0;
    for (int r = 0; r < n; ++r) {
      // Money totals are rounded to two places after each addition, while quantities are summed
      // unrounded. The expected labels follow the same order of rounding.
      tutar = IkiHaneYuvarla(tutar + cell(t, r, "TUTAR").toDouble());
      indirim = IkiHaneYuvarla(indirim + cell(t, r, "INDIRIMTUTAR").toDouble());
      vergi = IkiHaneYuvarla(vergi + cell(t, r, "VERGITUTARI").toDouble());
      miktar += cell(t, r, "MIKTAR").toDouble();
      kalan += cell(t, r, "KALAN").toDouble();
    }
    const double net = IkiHaneYuvarla(tutar - indirim);
    QCOMPARE(w->alt->aratoplaml->text(), FormatFloat(kParaBicimi, tutar));
    QCOMPARE(w->alt->indiriml->text(), FormatFloat(kParaBicimi, indirim));
    QCOMPARE(w->alt->nettutarl->text(), FormatFloat(kParaBicimi, net));
    QCOMPARE(w->alt->vergil->text(), FormatFloat(kParaBicimi, vergi)); // the lines' VAT, not 18 %
    // The grand total is net plus VAT, rounded once more and shown in kParaBicimi2.
    QCOMPARE(w->alt->geneltoplaml->text(), FormatFloat(kParaBicimi2, IkiHaneYuvarla(net + vergi)));
    QCOMPARE(w->cxGrid2->footerText("MIKTAR"), FormatFloat(kParaBicimi, miktar));
    QCOMPARE(w->cxGrid2->footerText("KALAN"), FormatFloat(kParaBicimi, kalan));
    QCOMPARE(w->bakiyesepet.FieldByName("BIRIMFIYAT")->DisplayFormat(), kParaBicimi);

    // The first line is focused and its order's footer shown.
    QCOMPARE(w->cxGrid2->focusedRow(), 0);
    TSiparisDipAyrinti dip;
    {
      ServerConnection c;
      c.setParam("Port", QString::number(demo.port()));
      DemoGirisYap(c, "DEMO-BAYI-3");
      c.openOrThrow();
      TServerMethods1Client client(c);
      // The first line's order details, fetched on a separate connection by that line's IDNO.
      dip.Kopyala(*client.SiparisAytintisiDip(0, cell(t, 0, "IDNO").toInt()));
    }
    // A non-empty status is required; otherwise equal empty labels would prove nothing.
    QVERIFY(!dip.Durumu().isEmpty());
    QCOMPARE(w->alt->_sipdurun->text(), dip.Durumu());
    QCOMPARE(w->alt->_teslimcinsi->text(), dip.TeslimCinsi());
    QCOMPARE(w->alt->_kargocinsi->text(), dip.KargoCinsi());
    QCOMPARE(w->alt->_kargo->text(), dip.Kargo());
    QCOMPARE(w->alt->_veren->text(), dip.Veren());
    QCOMPARE(w->alt->_sizin->toPlainText(), dip.SizinMesaj());
    QCOMPARE(w->alt->_bizim->toPlainText(), dip.BizimMesaj());

    // Escape does not close the embedded list; leaving the tab frees it,
    // coming back loads afresh.
    QTest::keyClick(w->cxGrid2->view(), Qt::Key_Escape);
    QVERIFY(!w->isHidden());
    // QPointer turns null when the window is deleted. This proves that leaving the tab frees the
    // window instead of hiding it.
    QPointer<Tbakiyesiparisler> old(w);
    form.tabs()->setCurrentWidget(form.stockList());
    QVERIFY(!old);
    QVERIFY(!form.balances()->window());
    QVERIFY(showTab(form));
    QCOMPARE(form.balances()->window()->bakiyesepet.RecordCount(), n);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    QVERIFY(messages.isEmpty());
  }

  void footerFollowsTheArrowKeys()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    Tbakiyesiparisler *w = showTab(form);
    QVERIFY(w);
    const wire::TableMap t = balances();
    QVERIFY(t.rows.size() >= 2);
    const int row = 0;
    w->cxGrid2->focusRow(row);
    // A marker status written into asagi. After the arrow key, a different status proves the
    // footer was fetched again for the new row.
    w->asagi->SetDurumu("eski");
    QTest::keyClick(w->cxGrid2->view(), Qt::Key_Down);
    QCOMPARE(w->cxGrid2->focusedRow(), row + 1);
    QVERIFY(w->asagi->Durumu() != "eski");
    QCOMPARE(w->alt->_sipdurun->text(), w->asagi->Durumu());
    w->asagi->SetDurumu("eski");
    QTest::keyClick(w->cxGrid2->view(), Qt::Key_Up);
    QCOMPARE(w->cxGrid2->focusedRow(), row);
    QVERIFY(w->alt->_sipdurun->text() != "eski");
    QVERIFY(errors.isEmpty());
  }

  void columnsByOpenerAndUserType_data()
  {
    QTest::addColumn<int>("opener");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ilkFiyat");
    QTest::addColumn<bool>("eldeki");
    QTest::addColumn<bool>("alinan");
    QTest::addColumn<bool>("durum");
    QTest::addColumn<bool>("fiyatDegistir");
    const int tab = int(BakiyeAcilisi::Sekme), menu = int(BakiyeAcilisi::SiparisMenusu),
              dealers = int(BakiyeAcilisi::CariSecimi);
    // Types as named in the rows: 1 salesperson, 2 price rights, 3 dealer, 4 dealer without
    // campaigns. Type 4 differs from type 3 only in DURUM. The menu opener hides the order columns
    // even from sales staff.
    QTest::newRow("tab, salesperson") << tab << 1 << false << true << true << true << false;
    QTest::newRow("tab, price rights") << tab << 2 << true << true << true << true << true;
    QTest::newRow("tab, dealer") << tab << 3 << false << false << false << false << false;
    QTest::newRow("tab, dealer without campaigns") << tab << 4 << false << false << false << true << false;
    QTest::newRow("menu, salesperson") << menu << 1 << false << true << false << true << false;
    QTest::newRow("menu, price rights") << menu << 2 << true << true << false << true << true;
    QTest::newRow("menu, dealer") << menu << 3 << false << false << false << false << false;
    QTest::newRow("dealer selection, salesperson") << dealers << 1 << false << true << true << true << false;
    QTest::newRow("dealer selection, price rights") << dealers << 2 << true << true << true << true << true;
  }
  void columnsByOpenerAndUserType()
  {
    QFETCH(int, opener);
    QFETCH(int, type);
    QFETCH(bool, ilkFiyat);
    QFETCH(bool, eldeki);
    QFETCH(bool, alinan);
    QFETCH(bool, durum);
    QFETCH(bool, fiyatDegistir);
    Tbakiyesiparisler w(nullptr);
    // Only the column rules are applied; no data is loaded and no server is involved.
    w.KolonlariUygula(BakiyeAcilisi(opener), type);
    const DataGrid &g = *w.cxGrid2;
    QCOMPARE(g.isColumnShown("ILKFIYAT"), ilkFiyat);
    // offered means the column may be chosen by the user. For ILKFIYAT, ELDEKI and DURUM it must
    // match whether the column is shown.
    QCOMPARE(g.column("ILKFIYAT")->offered, ilkFiyat);
    QCOMPARE(g.isColumnShown("ELDEKI"), eldeki);
    QCOMPARE(g.column("ELDEKI")->offered, eldeki);
    QCOMPARE(g.isColumnShown("ALINANSIPARIS"), alinan);
    QCOMPARE(g.isColumnShown("VERILENSIPARIS"), alinan);
    QCOMPARE(g.isColumnShown("DURUM"), durum);
    QCOMPARE(g.column("DURUM")->offered, durum);
    QCOMPARE(w.F1->isVisible(), fiyatDegistir);
    QCOMPARE(w.eldekiGoster, eldeki);
    QVERIFY(w.B1->isVisible() && w.B2->isVisible()); // every user type
    // STOKHAR_NO is never offered, and MARKA is offered but starts hidden.
    QVERIFY(!g.column("STOKHAR_NO")->offered);
    QVERIFY(g.column("MARKA")->offered && !g.isColumnShown("MARKA"));
  }

  // Each change for the first open line of the dealer, by a salesperson
  // with price rights.
  void changesReachTheServer_data()
  {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("dialogAccepts");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("texts");
    const QString silSoru = "Sipariş Bakiyesini Silmek İstiyor musunuz ?";
    const QString degSoru = "Sipariş Bakiyesini Değiştirmek İstiyor musunuz ?";
    // Delete asks only its question and opens no dialog. For a quantity change the question comes
    // first and the dialog follows only after Yes. A price change asks nothing; its dialog opens
    // directly, and it confirms with a notice.
    QTest::newRow("delete") << "sil" << int(mrYes) << true << true << QStringList{silSoru};
    QTest::newRow("delete, Hayır") << "sil" << int(mrNo) << true << false << QStringList{silSoru};
    QTest::newRow("quantity") << "adet" << int(mrYes) << true << true
                              << QStringList{degSoru, "Bakiye Değiştirildi !"};
    QTest::newRow("quantity, Hayır") << "adet" << int(mrNo) << true << false << QStringList{degSoru};
    QTest::newRow("quantity, Vazgeç") << "adet" << int(mrYes) << false << false << QStringList{degSoru};
    QTest::newRow("price") << "fiyat" << int(mrYes) << true << true << QStringList{"Fiyat Değiştirildi !"};
    QTest::newRow("price, Vazgeç") << "fiyat" << int(mrYes) << false << false << QStringList{};
  }
  void changesReachTheServer()
  {
    QFETCH(QString, action);
    QFETCH(int, answer);
    QFETCH(bool, dialogAccepts);
    QFETCH(bool, changed);
    QFETCH(QStringList, texts);
    // Copied into the member that the message hook answers with.
    this->answer = answer;
    TForm1 form;
    login(form, "DEMO-SATIS-2");
    // Type 2, the salesperson with price rights, is the only type shown with the price dialog.
    QCOMPARE(form.loginRecord().MusteriTipi(), 2);
    Tbakiyesiparisler *w = showTab(form);
    QVERIFY(w);
    // Focus the last line: a reload must not lose the focus to another one.
    const int row = w->bakiyesepet.RecordCount() - 1;
    w->cxGrid2->focusRow(row);
    const std::optional<BakiyeSatiri> line = BakiyeSatiriOku(w->bakiyesepet, row);
    QVERIFY(line);
    const wire::TableMap before = balances();
    const int serverRow = rowOfLine(before, line->stokharNo);
    QVERIFY(serverRow >= 0);
    // Two above the remaining amount, so a stored change is always different from the old KALAN.
    const double newQuantity = line->kalan + 2;

    int dialogs = 0;
    Tbakiyedegistir::ExecHook = [&](Tbakiyedegistir &d) {
      ++dialogs;
      // The checks sit in an inner void lambda because QCOMPARE and QVERIFY return on failure,
      // while the hook itself must return an int.
      [&] {
        QCOMPARE(d.adet->value(), 1); // whatever the old balance
        QCOMPARE(d.barkod->text(), line->barkod);
        QCOMPARE(d.eskibakiye->text(), BakiyeSayisi(line->kalan));
        QCOMPARE(d.alinansiparis->text(), BakiyeSayisi(line->miktar));
        QVERIFY(!d.elimizde->isHidden()); // sales staff see the stock on hand
      }();
      // The value is set even when the dialog is rejected. A Vazgeç row thus proves that a typed
      // quantity is discarded.
      d.adet->setValue(int(newQuantity));
      return dialogAccepts ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    Tfiyatdegistir::ExecHook = [&](Tfiyatdegistir &d) {
      ++dialogs;
      [&] {
        double start = 0;
        QVERIFY(ParaEdit::parse(d._fiyat->text(), &start));
        QCOMPARE(start, line->birimFiyat);
      }();
      // Typed with Turkish decimal commas; the server must end up with 123.45 and 7.5.
      d._fiyat->setText("123,45");
      d._iskonto->setText("7,5");
      if (dialogAccepts)
        d.Button1->click();
      // Without the Button1 click the result keeps QDialog's initial Rejected.
      return d.result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    if (action == "sil")
      w->B1->trigger();
    else if (action == "adet")
      w->B2->trigger();
    else
      w->F1->trigger();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    QCOMPARE(messageTexts(), texts);
    // The delete question defaults to No, the quantity question to Yes.
    if (action == "sil")
      QCOMPARE(messages.at(0).defaultButton, mbNo);
    if (action == "adet")
      QCOMPARE(messages.at(0).defaultButton, mbYes);
    // The dialog counts per row: delete 0; quantity 1 after Yes, 0 after Hayır; price always 1.
    QCOMPARE(dialogs, action != "sil" && (answer == mrYes || action == "fiyat") ? 1 : 0);

    const wire::TableMap after = balances();
    const int now = rowOfLine(after, line->stokharNo);
    if (!changed) {
      QCOMPARE(after.rows.size(), before.rows.size());
      // A refused or cancelled change leaves the server row identical, field for field.
      QCOMPARE(after.rows.at(now), before.rows.at(serverRow));
    } else if (action == "sil") {
      QCOMPARE(now, -1);
      QCOMPARE(after.rows.size(), before.rows.size() - 1);
    } else if (action == "adet") {
      QCOMPARE(cell(after, now, "KALAN").toDouble(), newQuantity);
    } else {
      QCOMPARE(cell(after, now, "BIRIMFIYAT").toDouble(), 123.45);
      QCOMPARE(cell(after, now, "INDIRIMORANI1").toDouble(), 7.5);
      // A price change must not touch the ordered quantity.
      QCOMPARE(cell(after, now, "MIKTAR"), cell(before, serverRow, "MIKTAR"));
    }
    // The window shows what the server has.
    QCOMPARE(w->bakiyesepet.RecordCount(), after.rows.size());
    if (now >= 0) {
      // After the reload the focus stays on the same line, found by STOKHAR_NO rather than by row
      // position.
      QCOMPARE(BakiyeSatiriOku(w->bakiyesepet, w->cxGrid2->focusedRow())->stokharNo, line->stokharNo);
      QCOMPARE(w->bakiyesepet.FieldByName("KALAN")->AsFloat(), cell(after, now, "KALAN").toDouble());
    }
  }

  // "Bakiyeyi Sil" and "Bakiye Değiştir" are offered to dealers too, and the
  // server lets a dealer change and delete the balances of its own open lines.
  void dealersChangeAndDeleteTheirOwnBalances()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    Tbakiyesiparisler *w = showTab(form);
    QVERIFY(w);
    QVERIFY(!w->F1->isVisible());
    const wire::TableMap before = balances();
    QVERIFY(before.rows.size() >= 2);
    answer = int(mrYes);
    bool dialog = false;
    Tbakiyedegistir::ExecHook = [&](Tbakiyedegistir &d) {
      dialog = true;
      // Dealers are not shown the stock on hand.
      [&] { QVERIFY(d.elimizde->isHidden()); }(); // no stock on hand for dealers
      d.adet->setValue(1);
      return int(QDialog::Accepted);
    };
    w->cxGrid2->focusRow(0);
    w->B2->trigger();
    QVERIFY(dialog);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    QVERIFY(messageTexts().contains("Bakiye Değiştirildi !"));
    const int kalan = w->bakiyesepet.FindField("KALAN")->Index();
    QCOMPARE(w->bakiyesepet.CellValue(0, kalan).toDouble(), 1.0);
    w->cxGrid2->focusRow(0);
    // The delete question is answered with Yes by `answer`. One line goes, both on the server and
    // in the window.
    w->B1->trigger();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    QCOMPARE(balances().rows.size(), before.rows.size() - 1);
    QCOMPARE(w->bakiyesepet.RecordCount(), before.rows.size() - 1);
    // A hidden "Fiyat Değiştir" does nothing even when called.
    Tfiyatdegistir::ExecHook = [&](Tfiyatdegistir &) { return dialog = false, int(QDialog::Accepted); };
    w->F1Click();
    QVERIFY(dialog);
  }

  void noConnectionReachesTheErrorHandler()
  {
    TForm1 form;
    login(form, "DEMO-SATIS-2");
    Tbakiyesiparisler *w = showTab(form);
    QVERIFY(w);
    const int n = w->bakiyesepet.RecordCount();
    // The port is broken only after the window has loaded, so the list exists and the next server
    // call fails.
    form.connection().setParam("Port", "1");
    Tbakiyedegistir::ExecHook = [](Tbakiyedegistir &) { return int(QDialog::Accepted); };
    w->B2->trigger();
    // Exactly one error is reported and there is no success message.
    QCOMPARE(errors.size(), 1);
    QVERIFY(!messageTexts().contains("Bakiye Değiştirildi !"));
    QCOMPARE(w->bakiyesepet.RecordCount(), n); // the list stays
  }

  void quantityDialogEnterCloses()
  {
    Tbakiyedegistir d(nullptr);
    // Quantities run from 1 to 1000 and start at 1.
    QCOMPARE(d.adet->minimum(), 1);
    QCOMPARE(d.adet->maximum(), 1000);
    QCOMPARE(d.adet->value(), 1);
    d.show();
    QTest::keyClick(d.adet, Qt::Key_Return);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.isHidden());
  }

  void pricePreview_data()
  {
    QTest::addColumn<QString>("fiyat");
    QTest::addColumn<QString>("iskonto");
    QTest::addColumn<double>("kdv");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("kdvDahil");
    // Net is price less discount percent, and the VAT-inclusive amount is net times one plus VAT
    // percent. For example, 100 less 10 % is 90,00, and with 18 % that is 106,20. An unreadable
    // price counts as 0 and shows as 00,00.
    QTest::newRow("no discount") << "100"
                                 << "0" << 18.0 << "100,00"
                                 << "118,00";
    QTest::newRow("10 percent") << "100"
                                << "10" << 18.0 << "90,00"
                                << "106,20";
    QTest::newRow("the line's own VAT") << "100"
                                        << "10" << 8.0 << "90,00"
                                        << "97,20";
    QTest::newRow("unreadable price counts as 0") << "abc"
                                                  << "10" << 18.0 << "00,00"
                                                  << "00,00";
    QTest::newRow("thousands") << "1.250,50"
                               << "" << 20.0 << "1.250,50"
                               << "1.500,60";
  }
  void pricePreview()
  {
    QFETCH(QString, fiyat);
    QFETCH(QString, iskonto);
    QFETCH(double, kdv);
    QFETCH(QString, net);
    QFETCH(QString, kdvDahil);
    Tfiyatdegistir d(nullptr);
    d.Ac(1, 0, kdv);
    // With 1 as Ac's first argument, the net already reads 01,00 before any typing.
    QCOMPARE(d.LBLNET->text(), QString("01,00")); // shown from the start
    d._fiyat->setText(fiyat);
    d._iskonto->setText(iskonto);
    // setText does not emit textEdited. The signal is sent by hand so the preview updates as it
    // would while typing.
    emit d._iskonto->textEdited(iskonto);
    QCOMPARE(d.LBLNET->text(), net);
    QCOMPARE(d.LABELKDV->text(), kdvDahil);
  }

  void badPriceIsRefused_data()
  {
    QTest::addColumn<QString>("fiyat");
    QTest::addColumn<QString>("iskonto");
    QTest::addColumn<QString>("warning");
    // The price is checked first; then the discount, which must be readable and lie between 0 and
    // 100. 100 itself is accepted, as the valid row shows.
    QTest::newRow("empty price") << ""
                                 << "5"
                                 << "Lütfen geçerli bir fiyat giriniz !";
    QTest::newRow("negative price") << "-5"
                                    << "5"
                                    << "Lütfen geçerli bir fiyat giriniz !";
    QTest::newRow("discount over 100") << "50"
                                       << "150"
                                       << "İndirim oranı 0 ile 100 arasında olmalıdır !";
    QTest::newRow("negative discount") << "50"
                                       << "-1"
                                       << "İndirim oranı 0 ile 100 arasında olmalıdır !";
    QTest::newRow("unreadable discount") << "50"
                                         << "x"
                                         << "Lütfen geçerli bir indirim oranı giriniz !";
    QTest::newRow("valid") << "50,25"
                           << "100"
                           << "";
  }
  void badPriceIsRefused()
  {
    QFETCH(QString, fiyat);
    QFETCH(QString, iskonto);
    QFETCH(QString, warning);
    Tfiyatdegistir d(nullptr);
    d.Ac(10, 0, 18);
    d.show();
    d._fiyat->setText(fiyat);
    d._iskonto->setText(iskonto);
    d.Button1->click();
    if (warning.isEmpty()) {
      QVERIFY(messages.isEmpty());
      QCOMPARE(d.result(), int(QDialog::Accepted));
      // Accepted values are kept in yeniFiyat and yeniIndirimOrani for the caller.
      QCOMPARE(d.yeniFiyat, 50.25);
      QCOMPARE(d.yeniIndirimOrani, 100.0);
    } else {
      QCOMPARE(messageTexts(), QStringList{warning});
      QCOMPARE(messages.at(0).kind, mtWarning);
      QVERIFY(d.isVisible()); // stays open with what was typed
      QCOMPARE(d._fiyat->text(), fiyat);
    }
  }

  void ordersMenuOpensTheDealersBalances()
  {
    TForm1 form;
    login(form, "DEMO-SATIS-1");
    QVERIFY(form.findChild<QAction *>("SipariBakiyeleriniz1")->isEnabled());
    int shown = 0;
    // The hook replaces exec. It runs the checks and returns Rejected, so no modal loop starts.
    Tbakiyesiparisler::ExecHook = [&](Tbakiyesiparisler &w) {
      ++shown;
      [&] {
        QVERIFY(w.isWindow());
        QVERIFY(!w.Button1->isHidden());
        QCOMPARE(w.bakiyesepet.RecordCount(), balances().rows.size());
        QVERIFY(w.cxGrid2->isColumnShown("ELDEKI"));
        QVERIFY(!w.cxGrid2->isColumnShown("ALINANSIPARIS"));
        QVERIFY(!w.F1->isVisible());
        // The window works on the form's own connection, not on a clone.
        QVERIFY(w.bagim == &form.connection());
      }();
      return int(QDialog::Rejected);
    };
    form.findChild<QAction *>("SipariBakiyeleriniz1")->trigger();
    QCOMPARE(shown, 1);
    QVERIFY(errors.isEmpty());
  }

  void dealerSelectionShowsTheFocusedDealersBalances()
  {
    TForm1 form;
    login(form, "DEMO-SATIS-2");
    // With CARINO 0, the dealer can only come from the selection list.
    form.loginRecord().SetCARINO(0); // no dealer chosen yet
    Tseccari seccari(&form, form.connection(), form.loginRecord());
    QVERIFY(seccari.B1->isEnabled());
    seccari.sBitBtn2Click();
    // After sBitBtn2Click the dealers list must contain dealerCarino, and Locate moves to that row
    // for B1.
    QVERIFY(seccari.CARILER.Locate("CARINO", dealerCarino));
    int shown = 0;
    Tbakiyesiparisler::ExecHook = [&](Tbakiyesiparisler &w) {
      ++shown;
      [&] {
        QCOMPARE(w.bilgi->CARINO(), dealerCarino);
        // The window gets its own record, carrying the focused dealer, instead of the form's login
        // record.
        QVERIFY(w.bilgi != &form.loginRecord());
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        QCOMPARE(w.bakiyesepet.RecordCount(), balances().rows.size());
        QVERIFY(w.cxGrid2->isColumnShown("ALINANSIPARIS"));
        QVERIFY(w.cxGrid2->isColumnShown("ILKFIYAT"));
        QVERIFY(w.F1->isVisible());
      }();
      return int(QDialog::Rejected);
    };
    seccari.B1->trigger();
    QCOMPARE(shown, 1);
    QCOMPARE(form.loginRecord().CARINO(), 0); // the login record is unchanged
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
  }

  void stockListItemShowsTheBalancesTab()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    // The form's B1 action switches to the balances tab and loads it.
    form.findChild<QAction *>("B1")->trigger();
    QCOMPARE(form.tabs()->currentWidget(), form.balances());
    QVERIFY(form.balances()->window());
    QCOMPARE(form.balances()->window()->bakiyesepet.RecordCount(), balances().rows.size());
  }
};

int main(int argc, char *argv[])
{
  // A QApplication is created here because the tests build widgets; QTest::qExec then runs every
  // private slot.
  QApplication app(argc, argv);
  TestBakiyeler test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_bakiyeler.moc"
