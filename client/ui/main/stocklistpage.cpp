/*
 * Runs the stock search tab. The constructor builds the grid over the `stok` dataset, a ListLoader
 * that fetches rows through the server connection, and the pop-up menu. The menu's actions go to
 * the basket page, to the order movements window or to the balanceOrdersRequested signal. StokAra
 * hands the search to the loader, whose callbacks fill `stok` and then set the caption and the
 * layout. StokDuzeniUygula picks the layout on each grid resize, taking into account
 * kampanyaGizli_, which only applyUserType sets.
 */
#include "ui/main/stocklistpage.h"

#include "server/async.h"
#include "server/servermethods.h"
#include "ui/account/tumsiparisler.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/basketpage.h"
#include "ui/main/stoklistesi.h"
#include "widgets/datagrid.h"
#include "widgets/sayaclitabwidget.h"

#include <wire/baglantiu.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <stdexcept>

StockListPage::StockListPage(const MainWindowContext &context) : MainPage(context, "sstoklistesi")
{
  cxGrid1 = new DataGrid;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  SetUpListGrid(*cxGrid1, 60, QStringLiteral("Arial"));
  // The Fiyat Bilgisi cell's text is read per row from `stok`. A missing price field counts as 0
  // instead of failing the cell.
  cxGrid1->setColumns(StokKolonlari([this](int row) {
    const auto value = [&](const char *name) {
      const Field *f = stok.FindField(QString::fromLatin1(name));
      return f ? stok.CellValue(row, f->Index()).toDouble() : 0.0;
    };
    return FiyatBilgisiYazisi(value("LISTEFIYAT1"), value("KAMPFIYAT"), value("NETFIYAT"), value("KDVDAHIL"));
  }));
  cxGrid1->setDataSet(&stok);
  loader_ = new ListLoader(this, cxGrid1, busyIndicator());
  // The loader disables the search box along with the grid while it loads.
  loader_->setAlsoDisabled({araedit()});

  popstok = new QMenu(this);
  popstok->setAccessibleName(QStringLiteral("Stok Listesi Menüsü"));
  S2 = popstok->addAction(QStringLiteral("Sepete Ekle"));
  S2->setObjectName(QStringLiteral("S2"));
  popstok->addSeparator();
  B1 = popstok->addAction(QStringLiteral("Sipariş Bakiyeleriniz"));
  B1->setObjectName(QStringLiteral("B1"));
  popstok->addSeparator();
  S3 = popstok->addAction(QStringLiteral("Siparişleri Göster"));
  S3->setObjectName(QStringLiteral("S3"));
  popstok->addSeparator();
  QAction *hizli = popstok->addAction(QStringLiteral("Hızlı Sipariş\tCtrl+H"));
  hizli->setObjectName(QStringLiteral("HizliSiparis"));
  connect(hizli, &QAction::triggered, this, [this] { RunGuarded([this] { basket()->HizliSiparis(); }); });
  connect(S3, &QAction::triggered, this, [this] { RunGuarded([this] { S3Click(); }); });
  connect(S2, &QAction::triggered, this, [this] { RunGuarded([this] { openFocusedRow(); }); });
  // The dealer's open balance orders live on the balances tab.
  connect(B1, &QAction::triggered, this, &StockListPage::balanceOrdersRequested);
  connect(cxGrid1, &DataGrid::rowDoubleClicked, this, [this] { RunGuarded([this] { openFocusedRow(); }); });
  connect(cxGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) {
    // The menu opens only over a focused row, since its row actions need one.
    if (cxGrid1->focusedRow() >= 0)
      popstok->exec(at);
  });
  connect(cxGrid1, &DataGrid::resized, this, &StockListPage::cxGrid1Resize);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cxGrid1);
}

// The dataset is a member and goes before the grid does: the grid lets go of
// it first.
StockListPage::~StockListPage()
{
  cxGrid1->setDataSet(nullptr);
}

bool StockListPage::isSearching() const
{
  return loader_->isLoading();
}

void StockListPage::StokAra()
{
  // Results show on this tab, so the search brings the tab forward first.
  if (tabs()->currentWidget() != this)
    tabs()->setCurrentWidget(this);
  // The length is checked on the trimmed text: "  ab " has 2 letters and is refused.
  if (araedit()->text().trimmed().size() < 3) {
    MesajGoster(QStringLiteral("Lütfen en az 3 harf giriniz !"), mtWarning, msgButtons({mbOK}), 0, mbOK);
    return;
  }
  const QString kod = araedit()->text(); // as typed, blanks included
  cxGrid1->clearFilter();
  // The session info is copied once here. The worker lambda then gives each client call its own
  // fresh copy, because StokAraGetirTarvesa takes ownership of the one it gets.
  auto bilgi = std::make_shared<TSonucBilgisi>();
  bilgi->Kopyala(sbilgi());
  // The worker only talks to the server; the rows move into `stok` on the
  // user-interface thread, so no control can ever see a half-filled list. A
  // long list shows its first rows while the rest are read.
  const auto take = [this](wire::TableMap &&table) {
    stok.SetData(std::move(table));
    // IND1 is required. Without it the callback throws instead of applying the money formats.
    if (!stok.FindField(QStringLiteral("IND1")))
      throw std::runtime_error("the stock list has no discount column");
    ParaBicimiUygula(stok);
  };
  loader_->loadTable(
      bagc(),
      [kod, bilgi](TServerMethods1Client &client) {
        auto copy = std::make_unique<TSonucBilgisi>();
        copy->Kopyala(*bilgi);
        return client.StokAraGetirTarvesa(kod, std::move(copy));
      },
      take, take,
      [this](const ListLoader::Outcome &outcome) {
        // Whatever the outcome, the search text is selected and focused so the next search can be
        // typed straight over it.
        araedit()->selectAll();
        araedit()->setFocus();
        if (outcome.ok) {
          // The count leads the caption: 250 rows give "250=Stok Listesi". The width-based layout
          // is then applied to the new rows.
          setCaption(QString::number(stok.RecordCount()) + QStringLiteral("=Stok Listesi"));
          cxGrid1Resize();
          return;
        }
        // On failure, rows already taken from partial batches are dropped, so the grid shows
        // nothing rather than half a list.
        if (stok.Active())
          stok.EmptyDataSet();
        MesajGoster(ListLoader::message(outcome), mtError, msgButtons({mbOK}), 0, mbOK);
        setCaption(QStringLiteral("Stok Listesi"));
      });
}

void StockListPage::clear()
{
  // The caption is reset only when there was a list. The tab is shown and the filter cleared
  // either way.
  if (stok.Active()) {
    stok.EmptyDataSet();
    setCaption(QStringLiteral("Stok Listesi"));
  }
  tabs()->setCurrentWidget(this);
  cxGrid1->clearFilter();
}

void StockListPage::emptyForNewDealer()
{
  if (stok.Active())
    stok.EmptyDataSet();
  // Unlike clear, this always shows a zero count in the caption, even when no list was ever
  // loaded.
  setCaption(QStringLiteral("0=Stok Listesi"));
}

void StockListPage::cxGrid1Resize()
{
  // The layout is switched only while the search box is enabled. StokAra's completion calls this
  // again once the load is over.
  if (araedit()->isEnabled())
    StokDuzeniUygula(*cxGrid1, window()->width(), kampanyaGizli_);
}

void StockListPage::S3Click()
{
  // The row is -1 when the grid is not attached, and the next check turns that into a no-op.
  const int row = cxGrid1->isAttached() ? cxGrid1->focusedRow() : -1;
  const Field *key = stok.FindField(QStringLiteral("STOK_STOKNO"));
  if (row < 0 || !key || row >= stok.RecordCount())
    return;
  // A row without a stock number would ask for every item's movements.
  const QVariant stokno = stok.CellValue(row, key->Index());
  // A null stock number stops here, and so do values like 0 or -1.
  if (stokno.isNull() || stokno.toInt() <= 0)
    return;
  SiparisHareketleriAc(window(), bagc(), sbilgi(), stokno.toInt());
}

void StockListPage::openFocusedRow()
{
  // The basket page reads the focused row itself from the grid and `stok`.
  basket()->StokSatiriAc(cxGrid1, stok, StokKaynagi::StokListesi);
}

void StockListPage::applyUserType(int musteriTipi)
{
  // Types 1 and 2 may show the remaining-stock and order-count columns. Type 4 loses the campaign
  // columns. Any other type keeps the defaults.
  if (musteriTipi == 1 || musteriTipi == 2) {
    cxGrid1->setColumnsAvailable({"KALAN", "ALINANSIPARIS", "VERILENSIPARIS"}, true);
  } else if (musteriTipi == 4) {
    // Campaign prices stay hidden in both layouts of the stock list.
    kampanyaGizli_ = true;
    // Hiding the columns is not enough on its own: kampanyaGizli_, set just above, keeps
    // StokDuzeniUygula from showing KAMPFIYAT again on a wide layout.
    cxGrid1->setColumnsAvailable({"KAMPFIYAT", "K"}, false);
  }
}
