// The data grid over a client dataset: what it shows, its footer, filters,
// detaching while the dataset is refilled, the focus following the cursor
// and back, incremental search and the width rules.

#include "data/clientdataset.h"
#include "data/formats.h"
#include "widgets/datagrid.h"
#include "widgets/kolongenislik.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using wire::ColumnType;

namespace {

wire::TableMap parts(int count)
{
  wire::TableMap t;
  t.columns = {{"STOKNO", ColumnType::Int32}, {"ADI", ColumnType::Text, 60}, {"MARKA", ColumnType::Text, 20},
               {"FIYAT", ColumnType::Double}, {"DURUM", ColumnType::Int32},  {"SEC", ColumnType::Int32}};
  for (int n = 1; n <= count; ++n)
    t.rows.append({n, QStringLiteral("PARÇA %1").arg(n, 3, 10, QLatin1Char('0')),
                   n % 2 ? QStringLiteral("BOSCH") : QStringLiteral("VALEO"), 1000.25 * n, n % 6, n % 2});
  return t;
}

QList<GridColumn> columns()
{
  return {
      {.field = "STOKNO", .shown = false, .offered = false},
      {.field = "ADI",
       .caption = "Açıklama",
       .weight = 3,
       .kind = CellKind::WrappedText,
       .footer = FooterKind::Count},
      {.field = "MARKA", .caption = "Marka", .weight = 2},
      {.field = "FIYAT", .caption = "Fiyat", .weight = 2, .kind = CellKind::Money, .footer = FooterKind::Sum},
      {.field = "DURUM", .caption = "Depo1", .kind = CellKind::StatusIcon},
      {.field = "SEC", .caption = "Seç", .kind = CellKind::CheckBox, .searchable = false},
      {.name = "OZET", .caption = "Özet", .kind = CellKind::OwnerDrawn},
  };
}

} // namespace

class TestDataGrid : public QObject {
  Q_OBJECT

  ClientDataSet ds;
  std::unique_ptr<DataGrid> grid;

private slots:
  void init()
  {
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    ds.CopyFromTable(parts(10));
    ParaBicimiUygula(ds);
    grid = std::make_unique<DataGrid>();
    QList<GridColumn> cols = columns();
    cols.last().text = [this](int row) { return QStringLiteral("Fiyat: ") + ds.CellText(row, 3); };
    grid->setColumns(cols);
    grid->setDataSet(&ds);
    grid->resize(1000, 500);
  }
  void cleanup() { grid.reset(); }

  void showsTheColumnTable()
  {
    QCOMPARE(grid->view()->model()->rowCount(), 10);
    QVERIFY(!grid->isColumnShown("STOKNO"));
    QVERIFY(grid->isColumnShown("ADI"));
    QCOMPARE(grid->view()->model()->headerData(1, Qt::Horizontal).toString(), QString("Açıklama"));
    QCOMPARE(grid->view()->model()->headerData(0, Qt::Horizontal).toString(), QString("STOKNO"));
    QCOMPARE(grid->cellText(1, grid->columnIndex("FIYAT")), QString("2.000,50"));
    QCOMPARE(grid->cellValue(1, grid->columnIndex("FIYAT")).toDouble(), 2000.5);
    QCOMPARE(grid->cellText(0, grid->columnIndex("OZET")), QString("Fiyat: 1.000,25"));
    QVERIFY(grid->isMoneyColumn(grid->columnIndex("FIYAT")));
    QVERIFY(!grid->isMoneyColumn(grid->columnIndex("MARKA")));
  }

  void footerCountsAndSumsWhatTheFilterLeaves()
  {
    QCOMPARE(grid->footerText("ADI"), QString("10"));
    QCOMPARE(grid->footerText("FIYAT"), FormatFloat(kParaBicimi, 1000.25 * 55));
    grid->setFilter("MARKA", "BOSCH");
    QVERIFY(grid->isFiltered());
    QCOMPARE(grid->visibleRowCount(), 5);
    QCOMPARE(grid->footerText("ADI"), QString("5"));
    QCOMPARE(grid->footerText("FIYAT"), FormatFloat(kParaBicimi, 1000.25 * 25));
    grid->setFilter("DURUM", "1");        // icon columns filter on their value
    QCOMPARE(grid->visibleRowCount(), 2); // rows 1 and 7
    grid->clearFilter();
    QCOMPARE(grid->visibleRowCount(), 10);
  }

  void detachedGridReadsNothingWhileTheDataSetIsRefilled()
  {
    QSignalSpy resets(grid->view()->model(), &QAbstractItemModel::modelReset);
    grid->detach();
    QCOMPARE(grid->view()->model()->rowCount(), 0);
    const int before = resets.count();
    ds.CopyFromTable(parts(25));
    QCOMPARE(resets.count(), before); // no notification reached the view
    grid->attach();
    QCOMPARE(grid->view()->model()->rowCount(), 25);
    QCOMPARE(grid->footerText("ADI"), QString("25"));
  }

  void focusAndCursorFollowEachOther()
  {
    grid->focusRow(4);
    QCOMPARE(ds.RecNo(), 5);
    QVERIFY(ds.Locate("STOKNO", 8));
    QCOMPARE(grid->focusedRow(), 7);
    // While the controls are off (a loop over the rows) the focus stays.
    ds.DisableControls();
    ds.First();
    QCOMPARE(grid->focusedRow(), 7);
    ds.EnableControls();
  }

  void valueChangesRepaintAndUpdateTheFooter()
  {
    QVERIFY(ds.Locate("STOKNO", 1));
    ds.Edit();
    ds.FieldByName("FIYAT")->SetAsFloat(0);
    ds.Post();
    QCOMPARE(grid->footerText("FIYAT"), FormatFloat(kParaBicimi, 1000.25 * 54));
  }

  // A posted edit that takes the focused row out of the filter moves the
  // focus, but the dataset's cursor stays on the row just written: the
  // caller goes on reading that row's fields.
  void postThatLeavesTheFilterKeepsTheCursor()
  {
    grid->setFilter("SEC", "1");
    QVERIFY(ds.Locate("STOKNO", 3));
    QCOMPARE(grid->focusedRow(), 2);
    ds.Edit();
    ds.FieldByName("SEC")->SetAsInteger(0);
    ds.Post();
    QCOMPARE(grid->visibleRowCount(), 4);
    QCOMPARE(ds.RecNo(), 3);
    QCOMPARE(ds.FieldByName("STOKNO")->AsInteger(), 3);
  }

  void incrementalSearchUsesTheFocusedColumn()
  {
    grid->focusRow(0, "ADI");
    grid->view()->keyboardSearch("PARÇA 007");
    QCOMPARE(grid->focusedRow(), 6);
    grid->focusRow(0, "SEC");
    grid->view()->keyboardSearch("1");
    QCOMPARE(grid->focusedRow(), 0); // the check column takes no part
  }

  void sortingKeepsDataSetRowsAddressable()
  {
    const int price = grid->columnIndex("FIYAT");
    grid->view()->sortByColumn(price, Qt::DescendingOrder);
    QCOMPARE(grid->rowAt(0), 9);
    QCOMPARE(grid->cellValue(grid->rowAt(0), price).toDouble(), 10002.5);
    grid->view()->setCurrentIndex(grid->view()->model()->index(0, price));
    QCOMPARE(grid->focusedRow(), 9);
    QCOMPARE(ds.RecNo(), 10);
  }

  void doubleClickNamesRowAndColumn()
  {
    QSignalSpy spy(grid.get(), &DataGrid::rowDoubleClicked);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    const QModelIndex index = grid->view()->model()->index(2, grid->columnIndex("SEC"));
    const QRect rect = grid->view()->visualRect(index);
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(grid->view()->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 2);
    QCOMPARE(spy.at(0).at(1).toString(), QString("SEC"));
  }

  // The keyboard: Enter opens the focused row as a double click does; Tab
  // leaves the grid instead of walking its cells.
  void enterOpensTheRowAndTabLeavesTheGrid()
  {
    QWidget window;
    auto *before = new QLineEdit(&window);
    grid->setParent(&window);
    auto *after = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(grid.get());
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy spy(grid.get(), &DataGrid::rowDoubleClicked);
    grid->focusRow(4, "ADI");
    grid->view()->setFocus();
    QTest::keyClick(grid->view(), Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 4);
    QCOMPARE(spy.at(0).at(1).toString(), QString("ADI"));
    QTest::keyClick(grid->view(), Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    grid->setParent(nullptr);
  }

  void weightedWidths()
  {
    grid->applyWeightedWidths(1230);
    // visible weights 3+2+2+1+1+1 = 10 → unit 120
    QCOMPARE(grid->columnWidth("ADI"), 360);
    QCOMPARE(grid->columnWidth("MARKA"), 240);
    QCOMPARE(grid->columnWidth("SEC"), 120);
    grid->setColumnShown("MARKA", false);
    grid->applyWeightedWidths(1230); // 8 → 150
    QCOMPARE(grid->columnWidth("ADI"), 450);
  }

  // On a narrow grid the weighted widths would cut amounts: money columns and
  // footer sums keep the room their text needs, and the grid scrolls.
  void numbersAreNeverCut()
  {
    ds.Edit();
    ds.FieldByName("FIYAT")->SetAsFloat(1809970.76);
    ds.Post();
    grid->show();
    grid->applyWeightedWidths(200); // 20 pixels a weight
    const int price = grid->columnIndex("FIYAT");
    const QString text = grid->cellText(ds.RecNo() - 1, price);
    QCOMPARE(text, QString("1.809.970,76"));
    QVERIFY(grid->columnWidth("FIYAT") >= grid->fontMetrics().horizontalAdvance(text));
    // Text columns keep their weighted share, or what their caption needs.
    QFont header = grid->view()->horizontalHeader()->font();
    header.setBold(true);
    QVERIFY(grid->columnWidth("ADI") <= qMax(60, QFontMetrics(header).horizontalAdvance("Açıklama") + 30));
    QFont bold = grid->font();
    bold.setBold(true);
    QVERIFY(grid->columnWidth("FIYAT") >= QFontMetrics(bold).horizontalAdvance(grid->footerText("FIYAT")));
  }

  // Columns raised to their needs take the pixels from those with room to
  // spare, in proportion to it; the total stays within the grid while the
  // needs allow.
  void widthsMakeWayForNeeds_data()
  {
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("needs");
    QTest::addColumn<int>("available");
    QTest::addColumn<QList<int>>("fitted");
    QTest::newRow("all fit") << QList<int>{100, 200, 100} << QList<int>{50, 50, 50} << 400
                             << QList<int>{100, 200, 100};
    QTest::newRow("one short, taken by spare")
        << QList<int>{100, 200, 100} << QList<int>{160, 50, 50} << 400 << QList<int>{160, 155, 85};
    QTest::newRow("room left over") << QList<int>{100, 100} << QList<int>{150, 10} << 400
                                    << QList<int>{150, 100};
    QTest::newRow("needs alone pass the width")
        << QList<int>{100, 100} << QList<int>{150, 300} << 200 << QList<int>{150, 300};
    QTest::newRow("every spare pixel given")
        << QList<int>{50, 50, 50} << QList<int>{149, 0, 0} << 150 << QList<int>{149, 0, 1};
  }
  void widthsMakeWayForNeeds()
  {
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, needs);
    QFETCH(int, available);
    QFETCH(QList<int>, fitted);
    QCOMPARE(GereksinimeGore(widths, needs, available), fitted);
  }

  // A long caption on a light column and an amount wider than its share:
  // both show whole, and the grid does not scroll sideways while the
  // columns fit in it ("Kalan Bakiye" past the grid's edge).
  void captionsAndAmountsFitWithoutScrolling()
  {
    ClientDataSet balances;
    wire::TableMap t;
    t.columns = {
        {"ADI", ColumnType::Text, 60}, {"MIKTAR", ColumnType::Double}, {"KALAN", ColumnType::Double}};
    for (int i = 0; i < 30; ++i)
      t.rows.append(wire::Row{QStringLiteral("FREN DİSKİ %1").arg(i), 1.0, 1234567.89});
    balances.SetData(t);
    balances.FieldByName("KALAN")->SetDisplayFormat("#,###,##0.00");
    DataGrid g;
    g.setColumns({{.field = "ADI", .caption = "Stok Adı", .weight = 10},
                  {.field = "MIKTAR", .caption = "Miktar", .weight = 1},
                  {.field = "KALAN",
                   .caption = "Kalan Bakiye",
                   .weight = 1,
                   .kind = CellKind::Money,
                   .footer = FooterKind::Sum}});
    g.setDataSet(&balances);
    g.resize(600, 400);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.applyWeightedWidths(g.width());
    QFont bold = g.view()->horizontalHeader()->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // "Miktar" has no blank to wrap at; "Kalan Bakiye" may take two lines.
    QVERIFY(g.columnWidth("MIKTAR") >= metrics.horizontalAdvance("Miktar") + 16);
    QVERIFY(g.columnWidth("KALAN") >= metrics.horizontalAdvance("Bakiye") + 16);
    QVERIFY(g.columnWidth("KALAN") >= metrics.horizontalAdvance(g.footerText("KALAN")));
    QVERIFY(g.columnWidth("ADI") + g.columnWidth("MIKTAR") + g.columnWidth("KALAN") <= g.width() - 30);
    QApplication::processEvents();
    QCOMPARE(g.view()->horizontalScrollBar()->maximum(), 0);
    g.setDataSet(nullptr);
  }

  // Dates count as numbers: "12.12.2026 14:35" is never shown as "12.12.2…".
  void datesAreNeverCut()
  {
    ClientDataSet dates;
    wire::TableMap t;
    t.columns = {{"TARIH", ColumnType::DateTime}, {"ADI", ColumnType::Text, 60}};
    t.rows = {{QDateTime(QDate(2026, 12, 12), QTime(14, 35)), QStringLiteral("FREN DİSKİ")}};
    dates.SetData(t);
    DataGrid g;
    g.setColumns({{.field = "TARIH", .footer = FooterKind::Count}, {.field = "ADI", .weight = 10}});
    g.setDataSet(&dates);
    g.show();
    g.applyWeightedWidths(200);
    const QString text = g.cellText(0, g.columnIndex("TARIH"));
    QVERIFY(text.startsWith(QStringLiteral("12.12.2026")));
    QVERIFY(g.columnWidth("TARIH") >= g.fontMetrics().horizontalAdvance(text));
    QVERIFY(g.columnWidth("ADI") <= 200);
  }

  // The longest amounts may lie far down a long list, past any sample of
  // its first rows: the column still keeps room for them, sign and all.
  void amountsFarDownAreNeverCut()
  {
    ClientDataSet amounts;
    wire::TableMap t;
    t.columns = {{"TUTAR", ColumnType::Double}, {"ADI", ColumnType::Text, 60}};
    for (int i = 0; i < 5000; ++i)
      t.rows.append(wire::Row{1.5, QStringLiteral("FREN DİSKİ")});
    t.rows[4000][0] = -987654321.1;
    t.rows[4500][0] = 12345678.5;
    amounts.SetData(t);
    amounts.FieldByName("TUTAR")->SetDisplayFormat("#,###,##0.00");
    DataGrid g;
    g.setColumns({{.field = "TUTAR", .kind = CellKind::Money}, {.field = "ADI", .weight = 10}});
    g.setDataSet(&amounts);
    g.resize(400, 300);
    g.show();
    g.applyWeightedWidths(200);
    const int column = g.columnIndex("TUTAR");
    for (const int row : {4000, 4500}) {
      const QString text = g.cellText(row, column);
      QVERIFY2(g.columnWidth("TUTAR") >= g.view()->fontMetrics().horizontalAdvance(text), qPrintable(text));
    }
    QCOMPARE(g.cellText(4000, column), QString("-987.654.321,10"));
    // Sorted, the lowest amount is last, off the screen.
    g.view()->sortByColumn(column, Qt::DescendingOrder);
    g.applyWeightedWidths(200);
    QVERIFY(g.columnWidth("TUTAR") >= g.view()->fontMetrics().horizontalAdvance(QString("-987.654.321,10")));
  }

  // Fitted to their content, columns keep room for their footer's sum too,
  // which is wider than any of its cells.
  void bestFitKeepsTheFooterWhole()
  {
    ClientDataSet amounts;
    wire::TableMap t;
    t.columns = {{"TUTAR", ColumnType::Double}};
    for (int i = 0; i < 40; ++i)
      t.rows.append(wire::Row{99999.99});
    amounts.SetData(t);
    amounts.FieldByName("TUTAR")->SetDisplayFormat("#,###,##0.00");
    DataGrid g;
    g.setColumns({{.field = "TUTAR", .kind = CellKind::Money, .footer = FooterKind::Sum}});
    g.setDataSet(&amounts);
    g.show();
    g.bestFit();
    QCOMPARE(g.footerText("TUTAR"), QString("3.999.999,60"));
    QFont bold = g.font();
    bold.setBold(true);
    QVERIFY(g.columnWidth("TUTAR") >= QFontMetrics(bold).horizontalAdvance(g.footerText("TUTAR")));
    g.setDataSet(nullptr);
  }

  // A barcode is a number too: its column keeps room for its 13 digits.
  void codesKeepTheirDigits()
  {
    DataGrid g;
    g.setColumns({{.field = "BARKOD", .digits = 13}, {.field = "ADI", .weight = 10}});
    g.show();
    g.applyWeightedWidths(200);
    QVERIFY(g.columnWidth("BARKOD") >= g.view()->fontMetrics().horizontalAdvance("8690000052481"));
  }

  void emptyOrClosedDataSetShowsNothing()
  {
    ClientDataSet closed;
    grid->setDataSet(&closed);
    QCOMPARE(grid->view()->model()->rowCount(), 0);
    QCOMPARE(grid->focusedRow(), -1);
    QCOMPARE(grid->footerText("ADI"), QString("0"));
    grid->setDataSet(nullptr);
    QCOMPARE(grid->view()->model()->rowCount(), 0);
  }
};

QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
