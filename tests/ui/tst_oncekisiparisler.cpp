// Order history against a real server: the previous orders tab, the order
// detail window with its totals and footer, the order movements window for
// the dealer and for one stock item, and the detail grid's export.

#include "data/formats.h"
#include "server/async.h"
#include "server/baglantikur.h"
#include "server/servermethods.h"
#include "ui/account/ayrinti_siparis.h"
#include "ui/account/balancespage.h"
#include "ui/account/orderhistorypage.h"
#include "ui/account/siparisdip.h"
#include "ui/account/siparisler.h"
#include "ui/account/tumsiparisler.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/announcementspage.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "ui/main/itemlistpage.h"
#include "ui/main/paymentpage.h"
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
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Lines = QList<std::array<double, 3>>;

// Lines of an order as the server sends them: one row per amount pair.
wire::TableMap satirlar(const Lines &tutarIndirimKdv)
{
  using wire::ColumnType;
  // Each triple fills TUTAR, INDIRIMTUTAR and KDV in that order; an empty list gives the three
  // columns and no rows.
  wire::TableMap t;
  t.columns = {
      {"TUTAR", ColumnType::Double}, {"INDIRIMTUTAR", ColumnType::Double}, {"KDV", ColumnType::Double}};
  for (const auto &[tutar, indirim, kdv] : tutarIndirimKdv)
    t.rows.append(wire::Row{tutar, indirim, kdv});
  return t;
}

QStringList shownCaptions(const DataGrid &grid)
{
  // Titles of the shown columns, in the order that shownColumns gives.
  QStringList captions;
  for (int i : grid.shownColumns())
    captions.append(grid.columns().at(i).title());
  return captions;
}

} // namespace

// Tests drive full TForm1 instances logged in to one DemoBackend. Message box texts go to messages
// and texts given to the top-level error handler go to errors; both are cleared before each test.
class TestOncekiSiparisler : public QObject {
  Q_OBJECT

  DemoBackend demo;
  QStringList messages;
  // Texts given to the top-level error handler, so a test can tell an error that reached the top
  // from one shown in a message box.
  QStringList errors;

  // Logs form in through FormGirisYap, on the demo server's port, as the given computer.
  void login(TForm1 &form, const QString &computer) { FormGirisYap(form, demo.port(), computer); }

  // Runs `work` with a client of its own for `computer`.
  template <class Work> void sunucuda(const QString &computer, Work &&work)
  {
    // Each call makes and opens its own connection, so direct server checks leave the form's
    // connection untouched.
    ServerConnection c;
    c.setParam("Port", QString::number(demo.port()));
    DemoGirisYap(c, computer);
    c.openOrThrow();
    TServerMethods1Client client(c);
    work(client);
  }

  // Shows the previous orders tab and waits until its load has ended.
  void showOrders(TForm1 &form)
  {
    // The busy indicator must be running right after the tab switch and must stop within 20
    // seconds, leaving the grid enabled and attached.
    form.tabs()->setCurrentWidget(form.orderHistory());
    QVERIFY(form.orderHistory()->busyIndicator()->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!form.orderHistory()->busyIndicator()->isRunning(), 20000);
    QVERIFY(form.orderHistory()->grid()->isEnabled());
    QVERIFY(form.orderHistory()->grid()->isAttached());
  }

  // The dealer's order with the most lines.
  int biggestOrder(TForm1 &form, int *lines = nullptr)
  {
    // Counts the dealer's order lines per SIPARISNO and keeps the number with the most lines. On a
    // tie, the first one the hash yields wins; with no lines, -1 is returned. *lines gets the
    // count when a pointer is given.
    int best = -1, most = -1;
    sunucuda("DEMO-BAYI-3", [&](TServerMethods1Client &c) {
      wire::TableMap all = c.TumSiparislerVer(form.loginRecord().CARINO(), 0)->table();
      QHash<int, int> counts;
      // Column 2 is taken as SIPARISNO, and the QCOMPARE below checks that before counting.
      const int col = 2; // SIPARISNO
      QCOMPARE(all.columns.at(col).name, QString("SIPARISNO"));
      for (const wire::Row &r : all.rows)
        ++counts[r.at(col).toInt()];
      for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
          most = it.value();
          best = it.key();
        }
    });
    if (lines)
      *lines = most;
    return best;
  }

private slots:
  void initTestCase()
  {
    // The expected texts below use Turkish separators, such as "1.234,50".
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QString error;
    // The arguments 500 and 3 are passed to DemoBackend::start as they are.
    QVERIFY2(demo.start(500, 3, &error), qPrintable(error));
    SetBaglantiKurPause([](int) {});
    SetMesajGosterHook([this](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    // movementsWithoutConnectionReachTheErrorHandler expects exactly one text here; the other
    // tests expect none.
    SetTopLevelErrorHandler([this](const QString &text) { errors.append(text); });
  }
  void init()
  {
    messages.clear();
    errors.clear();
  }
  void cleanup()
  {
    // The hooks set by a test capture its locals by reference, so each one is cleared after every
    // test.
    Tayrinti_siparis::ExecHook = nullptr;
    Ttumsiparisler::ExecHook = nullptr;
    SetKayitDialoguHook(nullptr);
  }
  void cleanupTestCase()
  {
    SetMesajGosterHook(nullptr);
    SetBaglantiKurPause(nullptr);
    demo.stop();
  }

  void orderListAfterShowingTheTab()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    form.resize(1600, 900);
    showOrders(form);
    int expected = 0;
    // The expected count comes straight from the server, on a connection of its own.
    sunucuda("DEMO-BAYI-3", [&](TServerMethods1Client &c) {
      expected = c.OncekiSiparisler(form.loginRecord().CARINO())->table().rows.size();
    });
    QVERIFY(expected > 0);
    QCOMPARE(form.orderHistory()->rows().RecordCount(), expected);
    // Every row is visible in the grid; none is filtered out.
    QCOMPARE(form.orderHistory()->grid()->visibleRowCount(), expected);
    QCOMPARE(shownCaptions(*form.orderHistory()->grid()),
             QStringList({"Sipariş No", "Tarih", "Kargo Türü", "Teslim", "Veren", "Vergi Tutarı", "Net Tutar",
                          "Tutar", "Durum", "Kargo Adı", "Verenin Notu", "Alanın Notu"}));
    // CARIKOD is offered for showing, while KURTL is not.
    QVERIFY(form.orderHistory()->grid()->column("CARIKOD")->offered);
    QVERIFY(!form.orderHistory()->grid()->column("KURTL")->offered);
    // The IDNO footer shows the row count.
    QCOMPARE(form.orderHistory()->grid()->footerText("IDNO"), QString::number(expected));
    const int durum = form.orderHistory()->grid()->columnIndex("DURUM");
    // DURUM is shown as one of these texts, not as a raw value.
    const QStringList statuses = {"Alındı",     "Onaylandı",   "Görüldü",     "Parçalı Hazırlandı",
                                  "Hazırlandı", "Sevk Edildi", "İptal Edildi"};
    QVERIFY2(statuses.contains(form.orderHistory()->grid()->cellText(0, durum)),
             qPrintable(form.orderHistory()->grid()->cellText(0, durum)));
    // NETTUTAR uses the shared money format kParaBicimi.
    QCOMPARE(form.orderHistory()->rows().FieldByName("NETTUTAR")->DisplayFormat(), kParaBicimi);
    QCOMPARE(form.orderHistory()->grid()->columnWidth("VERENINNOTU"), 200);
    QCOMPARE(form.orderHistory()->grid()->columnWidth("ALANNOTU"), 200);
    QVERIFY(messages.isEmpty());

    // Shown again, the tab loads again.
    form.orderHistory()->rows().EmptyDataSet();
    // The rows were emptied first, so the count below can only come from a fresh load when the tab
    // is shown again.
    form.tabs()->setCurrentWidget(form.stockList());
    showOrders(form);
    QCOMPARE(form.orderHistory()->rows().RecordCount(), expected);
  }

  void overlappingLoadsEndWithOneList()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    // Three loads started back to back must end with one list, every row shown and no message.
    form.orderHistory()->soncekiShow();
    form.orderHistory()->soncekiShow();
    form.orderHistory()->soncekiShow();
    QTRY_VERIFY_WITH_TIMEOUT(!form.orderHistory()->busyIndicator()->isRunning(), 20000);
    QVERIFY(form.orderHistory()->grid()->isEnabled());
    QVERIFY(form.orderHistory()->grid()->isAttached());
    QVERIFY(form.orderHistory()->rows().RecordCount() > 0);
    QCOMPARE(form.orderHistory()->grid()->visibleRowCount(), form.orderHistory()->rows().RecordCount());
    QVERIFY(messages.isEmpty());
  }

  void failedLoadLeavesTheGridUsable_data()
  {
    QTest::addColumn<bool>("otherDealer");
    QTest::addColumn<bool>("listKept");
    QTest::addColumn<QString>("message");
    // With no connection the loaded list stays. When the server refuses the request, the list is
    // emptied and the server's text is shown.
    QTest::newRow("no connection: the dealer's list stays") << false << true << kBaglantiKurulamiyor;
    // The server's refusal is shown in its own words.
    QTest::newRow("refused for another dealer: the old list goes")
        << true << false << QStringLiteral("Başka bir carinin bilgilerine erişemezsiniz.");
  }
  void failedLoadLeavesTheGridUsable()
  {
    QFETCH(bool, otherDealer);
    QFETCH(bool, listKept);
    QFETCH(QString, message);
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    showOrders(form);
    const int before = form.orderHistory()->rows().RecordCount();
    QVERIFY(before > 0);
    // The next CARINO belongs to no dealer of this login, and the server refuses it; port 1
    // instead makes the connection itself fail.
    if (otherDealer)
      form.loginRecord().SetCARINO(form.loginRecord().CARINO() + 1);
    else
      form.connection().setParam("Port", "1");
    // Leaving the tab and coming back starts the failing load.
    form.tabs()->setCurrentWidget(form.stockList());
    showOrders(form);
    QCOMPARE(messages, QStringList{message});
    // In both cases the grid shows exactly the rows left, and nothing reached the top-level error
    // handler.
    QCOMPARE(form.orderHistory()->rows().RecordCount(), listKept ? before : 0);
    QCOMPARE(form.orderHistory()->grid()->visibleRowCount(), form.orderHistory()->rows().RecordCount());
    QVERIFY(errors.isEmpty());
  }

  void openingAnOrderShowsItsLinesTotalsAndFooter()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    showOrders(form);
    int lines = 0;
    // The order with the most lines, so the totals are added over more than one line.
    const int idno = biggestOrder(form, &lines);
    QVERIFY(lines > 1);
    QVERIFY(form.orderHistory()->rows().Locate("IDNO", idno));
    const double gross = form.orderHistory()->rows().FieldByName("TUTAR")->AsFloat();
    // RecNo counts from 1 and focusRow from 0.
    form.orderHistory()->grid()->focusRow(form.orderHistory()->rows().RecNo() - 1);

    TSiparisDipAyrinti dip;
    // The order's footer is fetched directly for comparison with what the window shows; 0 is
    // passed as the first argument.
    sunucuda("DEMO-BAYI-3", [&](TServerMethods1Client &c) { dip.Kopyala(*c.SiparisAytintisiDip(0, idno)); });
    int shown = 0;
    // The hook takes the place of the window's exec: it checks the window and returns Rejected.
    // The checks sit in an inner lambda because QCOMPARE needs a function returning void.
    Tayrinti_siparis::ExecHook = [&](Tayrinti_siparis &w) {
      [&] {
        ++shown;
        QCOMPARE(w.windowTitle(), QString("Sipariş Ayrıntısı"));
        QCOMPARE(w.sepet.RecordCount(), lines);
        QCOMPARE(w.cxGrid2->visibleRowCount(), lines);
        QCOMPARE(shownCaptions(*w.cxGrid2),
                 QStringList({"Sipariş Tarihi", "Barkod", "FinishKod", "OEMNo", "Stok Açıklama", "Miktar",
                              "Birim Fiyat", "Tutar", "İn.Oranı%", "Net Fiyat", "KDV", "Vergi Tutarı",
                              "Net Tutar", "Veren", "Teslim Edilen", "Kalan Bakiye"}));
        // Every line belongs to the order.
        const Field *siparisno = w.sepet.FieldByName("SIPARISNO");
        for (int r = 0; r < lines; ++r)
          QCOMPARE(w.sepet.CellValue(r, siparisno->Index()).toInt(), idno);

        // Totals step by step from the lines themselves.
        double t = 0, i = 0, v = 0, miktar = 0, kalan = 0;
        // Adds the lines in order and rounds to two places after each addition; MIKTAR and KALAN
        // are summed without rounding.
        for (int r = 0; r < lines; ++r) {
          t = IkiHaneYuvarla(t + w.sepet.CellValue(r, w.sepet.FieldByName("TUTAR")->Index()).toDouble());
          i = IkiHaneYuvarla(i +
                             w.sepet.CellValue(r, w.sepet.FieldByName("INDIRIMTUTAR")->Index()).toDouble());
          v = IkiHaneYuvarla(v +
                             w.sepet.CellValue(r, w.sepet.FieldByName("VERGITUTARI")->Index()).toDouble());
          miktar += w.sepet.CellValue(r, w.sepet.FieldByName("MIKTAR")->Index()).toDouble();
          kalan += w.sepet.CellValue(r, w.sepet.FieldByName("KALAN")->Index()).toDouble();
        }
        // Net is the rounded total less the discount. The grand total is net plus tax, rounded and
        // shown in kParaBicimi2.
        const double n = IkiHaneYuvarla(t - i);
        // The subtotal equals both the order list's TUTAR and the sum of the lines.
        QCOMPARE(w.alt->aratoplaml->text(), FormatFloat(kParaBicimi, gross)); // as the order list has it
        QCOMPARE(w.alt->aratoplaml->text(), FormatFloat(kParaBicimi, t));
        QCOMPARE(w.alt->indiriml->text(), FormatFloat(kParaBicimi, i));
        QCOMPARE(w.alt->nettutarl->text(), FormatFloat(kParaBicimi, n));
        QCOMPARE(w.alt->vergil->text(), FormatFloat(kParaBicimi, v));
        QCOMPARE(w.alt->geneltoplaml->text(), FormatFloat(kParaBicimi2, IkiHaneYuvarla(n + v)));
        // All five rows show, whatever their amounts.
        for (QLabel *l :
             {w.alt->aratoplaml, w.alt->indiriml, w.alt->nettutarl, w.alt->vergil, w.alt->geneltoplaml})
          QVERIFY(!l->isHidden());

        // The footer under VERILISTARIHI is the line count; the MIKTAR and KALAN footers are their
        // sums.
        QCOMPARE(w.cxGrid2->footerText("VERILISTARIHI"), QString::number(lines));
        QCOMPARE(w.cxGrid2->footerText("MIKTAR"), FormatFloat(kParaBicimi, miktar));
        QCOMPARE(w.cxGrid2->footerText("KALAN"), FormatFloat(kParaBicimi, kalan));

        QCOMPARE(w.alt->_sipdurun->text(), dip.Durumu());
        QCOMPARE(w.alt->_teslimcinsi->text(), dip.TeslimCinsi());
        QCOMPARE(w.alt->_kargocinsi->text(), dip.KargoCinsi());
        QCOMPARE(w.alt->_kargo->text(), dip.Kargo());
        QCOMPARE(w.alt->_veren->text(), dip.Veren());
        QCOMPARE(w.alt->_sizin->toPlainText(), dip.SizinMesaj());
        // The right-hand note joins the taker's message and the seller's note through
        // AlanNotuYazisi, and is read-only.
        QCOMPARE(w.alt->_bizim->toPlainText(), AlanNotuYazisi(dip.BizimMesaj(), dip.SaticiNotu()));
        QVERIFY(w.alt->_bizim->isReadOnly());
      }();
      return int(QDialog::Rejected);
    };
    // The S1 action and a double click on the focused row each open the window once.
    form.findChild<QAction *>("S1")->trigger();
    QCOMPARE(shown, 1);
    // The double click opens the same order.
    emit form.orderHistory()->grid()->rowDoubleClicked(form.orderHistory()->grid()->focusedRow(), "IDNO");
    QCOMPARE(shown, 2);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    QVERIFY(messages.isEmpty());
  }

  void unknownOrderOpensEmpty()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    bool shown = false;
    Tayrinti_siparis::ExecHook = [&](Tayrinti_siparis &w) {
      [&] {
        shown = true;
        QCOMPARE(w.sepet.RecordCount(), 0);
        QCOMPARE(w.alt->geneltoplaml->text(), QString("00,00"));
        QCOMPARE(w.alt->_sipdurun->text(), QString());
        QCOMPARE(w.alt->_bizim->toPlainText(), QString());
      }();
      return int(QDialog::Rejected);
    };
    // 987654 matches no order: the window still opens, empty, with "00,00" as the grand total and
    // blank footer texts.
    SiparisAyrintisiAc(&form, form.connection(), form.loginRecord(), 987654);
    QVERIFY(shown);
    QVERIFY(errors.isEmpty());
  }

  void totals_data()
  {
    QTest::addColumn<Lines>("lines");       // TUTAR, INDIRIMTUTAR, KDV
    QTest::addColumn<QStringList>("texts"); // Toplam ... Genel Toplam
    // Each row gives the lines as TUTAR, INDIRIMTUTAR, KDV, then the five label texts. Tax is each
    // line's net at its own KDV rate: here 40 and 60 at 18 give 7.20 and 10.80, 18.00 in all.
    QTest::newRow("no discount") << Lines{{40, 0, 18}, {60, 0, 18}}
                                 << QStringList{"100,00", "0,00", "100,00", "18,00", "118,00"};
    // With no lines, every label shows zero, and the grand total in kParaBicimi2 reads "00,00".
    QTest::newRow("no lines") << Lines{} << QStringList{"0,00", "0,00", "0,00", "0,00", "00,00"};
    // Nets of 150 − 50 = 100 at 8 and 100 at 20 give 8 and 20, so 28 of tax and 228 in all.
    QTest::newRow("each line at its own VAT rate")
        << Lines{{150, 50, 8}, {100, 0, 20}} << QStringList{"250,00", "50,00", "200,00", "28,00", "228,00"};
    // 0.005 rounds to 0.01, then 0.01 + 0.005 rounds to 0.02; adding first and rounding once would
    // give 0.01.
    QTest::newRow("each step rounded")
        << Lines{{0.005, 0, 18}, {0.005, 0, 18}} << QStringList{"0,02", "0,00", "0,02", "0,00", "00,02"};
    // 1234.5 − 234.5 = 1000 net, 18 gives 180 tax, 1180 in all, shown with a thousands separator.
    QTest::newRow("thousands") << Lines{{1234.5, 234.5, 18}}
                               << QStringList{"1.234,50", "234,50", "1.000,00", "180,00", "1.180,00"};
  }
  void totals()
  {
    QFETCH(Lines, lines);
    QFETCH(QStringList, texts);
    Tayrinti_siparis w(nullptr);
    // The table goes straight into the window's data set, with no server involved.
    w.sepet.CopyFromTable(satirlar(lines));
    w.SepetHesapla();
    QCOMPARE(QStringList({w.alt->aratoplaml->text(), w.alt->indiriml->text(), w.alt->nettutarl->text(),
                          w.alt->vergil->text(), w.alt->geneltoplaml->text()}),
             texts);
    // SepetHesapla walks the rows and leaves the cursor past the last one.
    QVERIFY(w.sepet.Eof()); // past the last line
  }

  void takerNote_data()
  {
    QTest::addColumn<QString>("bizim");
    QTest::addColumn<QString>("satici");
    QTest::addColumn<QString>("shown");
    // The seller's note is appended under a dashed line and a "Satıcı Notu:" heading only when it
    // holds more than blanks. It is kept untrimmed, and no leading line break is added when the
    // message is empty.
    QTest::newRow("no note") << "Hazırlanıyor"
                             << ""
                             << "Hazırlanıyor";
    QTest::newRow("blank note") << "Hazırlanıyor"
                                << "   "
                                << "Hazırlanıyor";
    QTest::newRow("note") << "Hazırlanıyor"
                          << "Fiyat özel"
                          << "Hazırlanıyor\n----------------------\nSatıcı Notu:\nFiyat özel";
    QTest::newRow("note kept untrimmed") << ""
                                         << "  Acil  "
                                         << "----------------------\nSatıcı Notu:\n  Acil  ";
  }
  void takerNote()
  {
    QFETCH(QString, bizim);
    QFETCH(QString, satici);
    QFETCH(QString, shown);
    Tayrinti_siparis w(nullptr);
    // Set on asagi and read from alt's labels after SepetHesapla.
    w.asagi->SetBizimMesaj(bizim);
    w.asagi->SetSaticiNotu(satici);
    w.asagi->SetSizinMesaj("Acil lütfen");
    w.SepetHesapla();
    QCOMPARE(w.alt->_bizim->toPlainText(), shown);
    QCOMPARE(w.alt->_sizin->toPlainText(), QString("Acil lütfen"));
  }

  void lineGridWidths_data()
  {
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<bool>("weighted");
    // At 1920 the columns share the width by weight; at 1152 each column fits its content.
    QTest::newRow("wide screen: by weight") << 1920 << true;
    QTest::newRow("1152 screen: fitted to content") << 1152 << false;
  }
  void lineGridWidths()
  {
    QFETCH(int, screenWidth);
    QFETCH(bool, weighted);
    using wire::ColumnType;
    wire::TableMap t;
    // STOKADI is a text column of size 150. The rows bring long text and wide amounts, and the two
    // MIKTAR values add up to 246.913.579,00.
    t.columns = {
        {"STOKADI", ColumnType::Text, 150}, {"TUTAR", ColumnType::Double}, {"MIKTAR", ColumnType::Double}};
    t.rows = {wire::Row{"ALTERNATÖR KAYIŞI ARKA SAĞ", 1234567.89, 123456789.5},
              wire::Row{"TURBO HORTUMU", 99.26, 123456789.5}};
    ClientDataSet lines;
    lines.CopyFromTable(t);
    // Applies the money format to the amount fields, so a cell shows as "1.234.567,89".
    ParaBicimiUygula(lines);
    DataGrid grid;
    grid.setColumns(SiparisAyrintiKolonlari());
    grid.setDataSet(&lines);
    grid.resize(1500, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The second argument is the screen width the rule uses, not the grid's own width.
    SatirGenislikleriUygula(grid, screenWidth);
    if (weighted) {
      // The weighted shares, less what the wide amounts took from the
      // columns with room to spare: the grid does not scroll sideways.
      const int unit = (grid.view()->width() - 30) / 22;
      QVERIFY(grid.columnWidth("STOKADI") <= 3 * unit && grid.columnWidth("STOKADI") > 2 * unit);
      QVERIFY(grid.columnWidth("BARKOD") <= 2 * unit && grid.columnWidth("BARKOD") > unit);
      int total = 0;
      for (const int column : grid.shownColumns())
        total += grid.view()->columnWidth(column);
      // All shown columns fit into the view less 30 pixels, so there is no sideways scroll.
      QVERIFY(total <= grid.view()->width() - 30);
      // An amount wider than its weighted share widens its column, never cut.
      const int tutar = grid.columnIndex("TUTAR");
      QVERIFY(grid.columnWidth("TUTAR") >= unit);
      QVERIFY(grid.columnWidth("TUTAR") >=
              QFontMetrics(grid.font()).horizontalAdvance(grid.cellText(0, tutar)));
    } else {
      const int tutar = grid.columnIndex("TUTAR");
      // Under the fitted rule, TUTAR is wider than its widest text.
      QCOMPARE(grid.cellText(0, tutar), QString("1.234.567,89"));
      QVERIFY(grid.columnWidth("TUTAR") >
              QFontMetrics(grid.font()).horizontalAdvance(grid.cellText(0, tutar)));
    }
    // The sum under "Miktar" is never cut.
    QFont bold = grid.font();
    // The footer is measured in bold, and the MIKTAR column is at least that wide.
    bold.setBold(true);
    QCOMPARE(grid.footerText("MIKTAR"), QString("246.913.579,00"));
    QVERIFY(grid.columnWidth("MIKTAR") >= QFontMetrics(bold).horizontalAdvance(grid.footerText("MIKTAR")));

    // Only a weight-0 column left: nothing to divide, the width stays.
    for (const GridColumn &c : grid.columns())
      grid.setColumnShown(c.key(), c.key() == "SIPARISNO");
    grid.setColumnWidth("SIPARISNO", 77);
    SatirGenislikleriUygula(grid, 1920);
    QCOMPARE(grid.columnWidth("SIPARISNO"), 77);
  }

  void noFocusedRowDoesNothing()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    showOrders(form);
    // Clears the current index, so no row is focused.
    form.orderHistory()->grid()->view()->setCurrentIndex(QModelIndex());
    bool opened = false;
    Tayrinti_siparis::ExecHook = [&](Tayrinti_siparis &) { return opened = true, int(QDialog::Rejected); };
    Ttumsiparisler::ExecHook = [&](Ttumsiparisler &) { return opened = true, int(QDialog::Rejected); };
    // With no focused row, S1Click opens nothing; with no stock search yet, S3Click opens nothing
    // either. No message is shown.
    form.orderHistory()->S1Click();
    form.stockList()->S3Click(); // no stock search yet
    QVERIFY(!opened);
    QVERIFY(messages.isEmpty());
  }

  void connectionFailureOfTheDetailIsReportedOnce()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    showOrders(form);
    form.orderHistory()->grid()->focusRow(0);
    // The connection is broken after the list has loaded, so only the detail's fetch fails: the
    // window never opens and one message is shown.
    form.connection().setParam("Port", "1");
    bool opened = false;
    Tayrinti_siparis::ExecHook = [&](Tayrinti_siparis &) { return opened = true, int(QDialog::Rejected); };
    form.findChild<QAction *>("S1")->trigger();
    QVERIFY(!opened);
    QCOMPARE(messages, QStringList{kBaglantiKurulamiyor});
  }

  void movements_data()
  {
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("oneItem");
    QTest::addColumn<bool>("durumShown");
    QTest::addColumn<bool>("eldekiShown");
    // Rows give the computer, whether one item is chosen, and whether DURUM and ELDEKI are shown.
    QTest::newRow("dealer, every item") << "DEMO-BAYI-3" << false << false << false;
    QTest::newRow("dealer, one item") << "DEMO-BAYI-3" << true << false << false;
    QTest::newRow("salesperson, one item") << "DEMO-SATIS-1" << true << true << true;
  }
  void movements()
  {
    QFETCH(QString, computer);
    QFETCH(bool, oneItem);
    QFETCH(bool, durumShown);
    QFETCH(bool, eldekiShown);
    TForm1 form;
    login(form, computer);
    TForm1 dealer;
    login(dealer, "DEMO-BAYI-3");
    // The salesperson form takes the dealer's CARINO, as after choosing that dealer.
    form.loginRecord().SetCARINO(dealer.loginRecord().CARINO()); // the dealer a salesperson chose

    wire::TableMap all;
    sunucuda("DEMO-BAYI-3", [&](TServerMethods1Client &c) {
      all = c.TumSiparislerVer(dealer.loginRecord().CARINO(), 0)->table();
    });
    QVERIFY(all.rows.size() > 1);
    int stokno = 0, expected = all.rows.size();
    if (oneItem) {
      // Column 5 is taken as STOK_STOKNO. The expected count is the number of lines carrying the
      // first line's stock number.
      stokno = all.rows.at(0).at(5).toInt(); // STOK_STOKNO
      expected = int(std::count_if(all.rows.begin(), all.rows.end(),
                                   [&](const wire::Row &r) { return r.at(5).toInt() == stokno; }));
      // The stock list with that item focused.
      wire::TableMap stok;
      // A two-row stock list whose row 1 holds the item and is focused; row 0 holds another
      // number.
      stok.columns = {{"STOK_STOKNO", wire::ColumnType::Int32}, {"STOKADI", wire::ColumnType::Text, 50}};
      stok.rows = {wire::Row{stokno + 1, "Başka"}, wire::Row{stokno, "Bu"}};
      form.stockList()->rows().SetData(stok);
      form.stockList()->grid()->focusRow(1);
    }

    int shown = 0;
    Ttumsiparisler::ExecHook = [&](Ttumsiparisler &w) {
      [&] {
        ++shown;
        QCOMPARE(w.windowTitle(), QString("Sipariş Hareketleri"));
        QCOMPARE(w.stokno, stokno);
        QCOMPARE(w.bakiyesepet.RecordCount(), expected);
        QCOMPARE(w.cxGrid1->footerText("VERILISTARIHI"), QString::number(expected));
        const Field *key = w.bakiyesepet.FieldByName("STOK_STOKNO");
        // Only checked when one item is chosen; with stokno 0 the loop body never runs.
        for (int r = 0; r < expected && stokno; ++r)
          QCOMPARE(w.bakiyesepet.CellValue(r, key->Index()).toInt(), stokno);
        QCOMPARE(w.cxGrid1->isColumnShown("DURUM"), durumShown);
        QCOMPARE(w.cxGrid1->column("DURUM")->offered, durumShown);
        QCOMPARE(w.cxGrid1->isColumnShown("ELDEKI"), eldekiShown);
        // STOKHAR_NO is hidden in every case.
        QCOMPARE(w.cxGrid1->isColumnShown("STOKHAR_NO"), false);
        QCOMPARE(w.bakiyesepet.FieldByName("BIRIMFIYAT")->DisplayFormat(), kParaBicimi);
      }();
      return int(QDialog::Rejected);
    };
    // S3 opens the movements of the focused stock item; T1 opens those of every item.
    if (oneItem)
      form.findChild<QAction *>("S3")->trigger();
    else
      form.findChild<QAction *>("T1")->trigger();
    QCOMPARE(shown, 1);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
  }

  void movementColumnsByUserType_data()
  {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("eldeki");
    QTest::addColumn<bool>("durum");
    // The user type goes to HareketKolonlariUygula: 1 and 2 show both columns, 3 shows neither, 4
    // shows only DURUM; ILKFIYAT is never offered.
    QTest::newRow("salesperson") << 1 << true << true;
    QTest::newRow("salesperson with price rights") << 2 << true << true;
    QTest::newRow("dealer") << 3 << false << false;
    QTest::newRow("dealer without campaigns") << 4 << false << true;
  }
  void movementColumnsByUserType()
  {
    QFETCH(int, type);
    QFETCH(bool, eldeki);
    QFETCH(bool, durum);
    DataGrid grid;
    grid.setColumns(SiparisHareketKolonlari());
    HareketKolonlariUygula(grid, type);
    QCOMPARE(grid.isColumnShown("ELDEKI"), eldeki);
    QCOMPARE(grid.column("ELDEKI")->offered, eldeki);
    QCOMPARE(grid.isColumnShown("DURUM"), durum);
    QCOMPARE(grid.column("DURUM")->offered, durum);
    QVERIFY(!grid.column("ILKFIYAT")->offered);
  }

  void movementsWithoutConnectionReachTheErrorHandler()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    // With no connection the movements window does not open, and the failure goes once to the
    // top-level error handler rather than to a message box.
    form.connection().setParam("Port", "1");
    bool opened = false;
    Ttumsiparisler::ExecHook = [&](Ttumsiparisler &) { return opened = true, int(QDialog::Rejected); };
    form.findChild<QAction *>("T1")->trigger();
    QVERIFY(!opened);
    QCOMPARE(errors.size(), 1);
  }

  void detailExportsAsSpreadsheet()
  {
    TForm1 form;
    login(form, "DEMO-BAYI-3");
    int lines = 0;
    const int idno = biggestOrder(form, &lines);
    QTemporaryDir dir;
    QString asked;
    // The save dialog hook records the filter and returns a path with no extension; the file is
    // then expected with ".xls" added.
    SetKayitDialoguHook([&](QWidget *, const QString &filter) {
      asked = filter;
      return dir.filePath("siparis");
    });
    Tayrinti_siparis::ExecHook = [&](Tayrinti_siparis &w) {
      // Clicks the export button from inside exec, with the window filled.
      [&] { w.alt->excelKaydet->click(); }();
      return int(QDialog::Rejected);
    };
    SiparisAyrintisiAc(&form, form.connection(), form.loginRecord(), idno);
    QCOMPARE(asked, QString("Excel (*.xls*)"));
    const QString file = dir.filePath("siparis.xls");
    QVERIFY(QFile::exists(file));
    // Uses /usr/bin/python3 when it exists and otherwise python3 from PATH; the script reads the
    // file with xlrd.
    const QString interpreter = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    QProcess python;
    // Prints the row count, the column count, the text of the first row's fifth cell, and whether
    // row 1, column 5 holds a number.
    python.start(interpreter, {"-c",
                               "import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
                               "print(s.nrows); print(s.ncols); print(s.cell_value(0, 4));"
                               "print(s.cell_type(1, 5) == xlrd.XL_CELL_NUMBER)",
                               file});
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    // One header row plus one row per line. There are 16 columns, the same as the shown captions
    // of the detail grid, and column 4 is headed "Stok Açıklama".
    QCOMPARE(out.value(0).toInt(), lines + 1);
    QCOMPARE(out.value(1).toInt(), 16); // the shown columns only
    QCOMPARE(out.value(2), QString("Stok Açıklama"));
    QCOMPARE(out.value(3), QString("True")); // MIKTAR stays a number
    QVERIFY(errors.isEmpty());
  }
};

int main(int argc, char *argv[])
{
  // Shared OpenGL contexts must be requested before the QApplication is created, so main is
  // written out here instead of using QTEST_MAIN.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestOncekiSiparisler test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_oncekisiparisler.moc"
