/*
 * One tab page listing either new items or campaign items, chosen by Kind. The constructor builds
 * the grid from the icerik column table, binds it to rows_ and hands loading to a ListLoader. load
 * asks the server for the table, fills rows_, and puts the row count in the tab caption. A double
 * click opens the current row in the basket page.
 */
#include "ui/main/itemlistpage.h"

#include "server/async.h"
#include "server/servermethods.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/basketpage.h"
#include "ui/main/icerik.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>

#include <QVBoxLayout>

// The object name is the tab sheet's component name.
ItemListPage::ItemListPage(const MainWindowContext &context, Kind kind)
    : MainPage(context, kind == Kind::NewItems ? "syeniler" : "skampanyali"), kind_(kind)
{
  grid_ = new DataGrid;
  grid_->setObjectName(kind == Kind::NewItems ? QStringLiteral("cxGrid6") : QStringLiteral("cxkampanyali"));
  SetUpListGrid(*grid_, 40, QStringLiteral("Tahoma"));
  grid_->setColumns(kind == Kind::NewItems ? YeniKolonlari() : KampanyaKolonlari());
  // The grid reads rows_ in place, which is why the destructor detaches it before rows_ is
  // destroyed.
  grid_->setDataSet(&rows_);
  loader_ = new ListLoader(this, grid_, busyIndicator());
  connect(grid_, &DataGrid::rowDoubleClicked, this, [this] {
    RunGuarded([this] {
      // The source tag tells the basket page which list the row was opened from.
      basket()->StokSatiriAc(grid_, rows_,
                             kind_ == Kind::NewItems ? StokKaynagi::Yeniler : StokKaynagi::Kampanya);
    });
  });
  connect(grid_, &DataGrid::resized, this, [this] {
    // While the grid is disabled a resize leaves the widths as they are. The load's end handler
    // applies the rule again.
    if (grid_->isEnabled())
      grid_->applyWidthRule(screenWidth());
  });
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
}

// The dataset is a member and goes before the grid does: the grid lets go of
// it first.
ItemListPage::~ItemListPage()
{
  grid_->setDataSet(nullptr);
}

bool ItemListPage::isLoading() const
{
  return loader_->isLoading();
}

void ItemListPage::applyUserType(int musteriTipi)
{
  // Availability is only ever switched, never reset. A second call with another type keeps what
  // the first one changed; other types change nothing.
  if (musteriTipi == 1 || musteriTipi == 2)
    grid_->setColumnsAvailable({"KALAN", "ALINANSIPARIS", "VERILENSIPARIS"}, true);
  else if (musteriTipi == 4 && kind_ == Kind::NewItems)
    grid_->setColumnsAvailable({"KAMPFIYAT", "K"}, false);
}

void ItemListPage::load()
{
  // A second activation during a load is dropped, so switching tabs does not stack requests.
  if (loader_->isLoading())
    return; // a load of this list is running
  // Copied as plain values, so the request lambda does not reach into the login record.
  const qint32 carino = sbilgi().CARINO();
  const qint32 tip = sbilgi().MusteriTipi();
  const bool yeni = kind_ == Kind::NewItems;
  // Appended to the count, so 125 rows give the caption "125=Yeni Stoklar".
  const QString title = yeni ? QStringLiteral("=Yeni Stoklar") : QStringLiteral("=Kampanyalı");
  // A long list shows its first rows while the rest are read; the tab's
  // count follows the whole list.
  const auto take = [this](wire::TableMap &&table) {
    rows_.SetData(std::move(table));
    ParaBicimiUygula(rows_);
  };
  // Arguments in order: the request, the handler for early partial tables, the handler for the
  // complete table, and the end handler.
  loader_->loadTable(
      bagc(),
      [yeni, carino, tip](TServerMethods1Client &client) {
        // The campaign call also takes the user type; the new-item call takes only the account
        // number.
        return yeni ? client.YenilerVer2(carino) : client.KampanyaliVer2(carino, tip);
      },
      take,
      [this, title, take](wire::TableMap &&table) {
        take(std::move(table));
        setCaption(QString::number(rows_.RecordCount()) + title);
      },
      [this](const ListLoader::Outcome &outcome) {
        // Widths are set again after every load, failed or not. The error message appears only on
        // failure.
        grid_->applyWidthRule(screenWidth());
        if (!outcome.ok)
          MesajGoster(ListLoader::message(outcome), mtError, msgButtons({mbOK}), 0, mbOK);
      });
}
