/*
 * The previous-orders tab: a grid over ONCEKILER that a ListLoader reloads in the background each
 * time the tab is activated, plus a context menu. The menu opens the focused order, puts it back
 * into the basket, or opens the balance orders or all-movements windows. Every action runs inside
 * RunGuarded. The two actions that need a row act on the focused row's IDNO and do nothing without
 * one.
 */
#include "ui/account/orderhistorypage.h"

#include "server/async.h"
#include "server/servermethods.h"
#include "ui/account/ayrinti_siparis.h"
#include "ui/account/bakiyeler.h"
#include "ui/account/bakiyesiparisler.h"
#include "ui/account/siparisler.h"
#include "ui/account/tekrarsiparis.h"
#include "ui/account/tumsiparisler.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/basketpage.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QVBoxLayout>

OrderHistoryPage::OrderHistoryPage(const MainWindowContext &context) : MainPage(context, "sonceki")
{
  cxGrid3 = new DataGrid;
  cxGrid3->setObjectName(QStringLiteral("cxGrid3"));
  SetUpListGrid(*cxGrid3, 40, QStringLiteral("Tahoma"));
  cxGrid3->setColumns(OncekiKolonlari());
  cxGrid3->setDataSet(&ONCEKILER);
  loader_ = new ListLoader(this, cxGrid3, busyIndicator());

  poponceki = new QMenu(this);
  poponceki->setAccessibleName(QStringLiteral("Önceki Siparişler Menüsü"));
  S1 = poponceki->addAction(QStringLiteral("Siparişi İncele"));
  S1->setObjectName(QStringLiteral("S1"));
  poponceki->addSeparator();
  SipariBakiyeleriniz1 = poponceki->addAction(QStringLiteral("Sipariş Bakiyeleriniz"));
  SipariBakiyeleriniz1->setObjectName(QStringLiteral("SipariBakiyeleriniz1"));
  poponceki->addSeparator();
  T1 = poponceki->addAction(QStringLiteral("Tüm Siparişler"));
  T1->setObjectName(QStringLiteral("T1"));
  poponceki->addSeparator();
  TekrarSiparis1 = poponceki->addAction(QIcon(QStringLiteral(":/icons/tab-sepet.svg")),
                                        QStringLiteral("Tekrar Sipariş Ver"));
  TekrarSiparis1->setObjectName(QStringLiteral("TekrarSiparis1"));
  connect(TekrarSiparis1, &QAction::triggered, this,
          [this] { RunGuarded([this] { TekrarSiparisClick(); }); });
  connect(S1, &QAction::triggered, this, [this] { RunGuarded([this] { S1Click(); }); });
  connect(T1, &QAction::triggered, this, [this] { RunGuarded([this] { T1Click(); }); });
  connect(SipariBakiyeleriniz1, &QAction::triggered, this,
          [this] { RunGuarded([this] { SipariBakiyeleriniz1Click(); }); });
  connect(cxGrid3, &DataGrid::rowDoubleClicked, this, [this] { RunGuarded([this] { S1Click(); }); });
  connect(cxGrid3, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) {
    // Checked on each opening: the two row-bound actions are disabled when no row has focus, and
    // the other two always stay enabled.
    S1->setEnabled(cxGrid3->focusedRow() >= 0);
    TekrarSiparis1->setEnabled(cxGrid3->focusedRow() >= 0);
    poponceki->exec(at);
  });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cxGrid3);
}

// The dataset is a member and goes before the grid does: the grid lets go of
// it first.
OrderHistoryPage::~OrderHistoryPage()
{
  cxGrid3->setDataSet(nullptr);
}

bool OrderHistoryPage::isLoading() const
{
  return loader_->isLoading();
}

void OrderHistoryPage::soncekiShow()
{
  // Captured by value, so every callback judges the answer against the dealer that was asked for,
  // even if the logged-in dealer changes before the answer arrives.
  const qint32 carino = sbilgi().CARINO();
  loader_->load<wire::TableMap>(
      bagc(),
      [carino](TServerMethods1Client &client) {
        ClientRef<DBXReader> reader = client.OncekiSiparisler(carino);
        // A null reader yields an empty table, and that empty table still replaces the list.
        return reader ? reader->table() : wire::TableMap{};
      },
      [this, carino](wire::TableMap &&table) {
        ONCEKILER.SetData(std::move(table));
        ParaBicimiUygula(ONCEKILER);
        // Set only on success, so it names the dealer whose rows are actually in ONCEKILER.
        oncekiCarino_ = carino;
      },
      [this, carino](const ListLoader::Outcome &outcome) {
        // A failed load keeps the list it had, unless that was another dealer's.
        if (!outcome.ok && ONCEKILER.Active() && oncekiCarino_ != carino)
          ONCEKILER.EmptyDataSet();
        // Runs after success and failure alike. The two note columns are set to 200 after the fit,
        // which overrides the fitted widths.
        cxGrid3->bestFit();
        cxGrid3->setColumnWidth(QStringLiteral("VERENINNOTU"), 200);
        cxGrid3->setColumnWidth(QStringLiteral("ALANNOTU"), 200);
        AltToplamlariSigdir(*cxGrid3);
        // The error appears only after the grid is laid out, so the list behind the message is
        // already final.
        if (!outcome.ok)
          MesajGoster(ListLoader::message(outcome), mtError, msgButtons({mbOK}), 0, mbOK);
      });
}

int OrderHistoryPage::focusedOrder() const
{
  // A grid with no dataset attached counts as having no focus.
  const int row = cxGrid3->isAttached() ? cxGrid3->focusedRow() : -1;
  const Field *idno = ONCEKILER.FindField(QStringLiteral("IDNO"));
  // Also covers a focus past the last record and a dataset without IDNO. Because 0 also means "no
  // order", a row whose IDNO is 0 is treated the same way.
  if (row < 0 || !idno || row >= ONCEKILER.RecordCount())
    return 0;
  return ONCEKILER.CellValue(row, idno->Index()).toInt();
}

void OrderHistoryPage::showBasket()
{
  basket()->showReloaded();
}

void OrderHistoryPage::S1Click()
{
  const int order = focusedOrder();
  if (order != 0)
    SiparisAyrintisiAc(window(), bagc(), sbilgi(), order, [this] { showBasket(); });
}

void OrderHistoryPage::TekrarSiparisClick()
{
  const int order = focusedOrder();
  if (order != 0)
    TekrarSiparisVer(window(), bagc(), sbilgi(), order, {}, [this] { showBasket(); });
}

void OrderHistoryPage::T1Click()
{
  SiparisHareketleriAc(window(), bagc(), sbilgi(), 0);
}

void OrderHistoryPage::SipariBakiyeleriniz1Click()
{
  // Opened with the order-menu columns, unlike the Sekme layout the balances tab uses.
  BakiyeSiparisleriAc(window(), bagc(), sbilgi(), BakiyeAcilisi::SiparisMenusu, sbilgi().MusteriTipi());
}
