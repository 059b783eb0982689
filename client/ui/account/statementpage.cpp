/*
 * Shows one dealer's account statement in a list grid bound to the EKSTRE dataset. Each activation
 * calls sccariekstreShow, which fetches the rows through the ListLoader in the background. When
 * the load ends, it recomputes the running balance and applies money formats and widths. The
 * context menu and a double click both run H1Click, which reads the focused row's type name and id
 * and opens the matching collection or invoice window.
 */
#include "ui/account/statementpage.h"

#include "server/async.h"
#include "server/servermethods.h"
#include "ui/account/ayrinti_fatura.h"
#include "ui/account/ayrinti_tahsilat.h"
#include "ui/account/ekstre.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

StatementPage::StatementPage(const MainWindowContext &context) : MainPage(context, "sccariekstre")
{
  cxGrid5 = new DataGrid;
  cxGrid5->setObjectName(QStringLiteral("cxGrid5"));
  SetUpListGrid(*cxGrid5, 40, QStringLiteral("Tahoma"));
  cxGrid5->setColumns(EkstreKolonlari());
  cxGrid5->setDataSet(&EKSTRE);
  // The rows stay in the server's order, the order the balance runs in.
  cxGrid5->setSortingEnabled(false);
  loader_ = new ListLoader(this, cxGrid5, busyIndicator());

  popekstre = new QMenu(this);
  popekstre->setAccessibleName(QStringLiteral("Cari Ekstre Menüsü"));
  H1 = popekstre->addAction(QStringLiteral("Hareket İncele"));
  H1->setObjectName(QStringLiteral("H1"));
  connect(H1, &QAction::triggered, this, [this] { RunGuarded([this] { H1Click(); }); });
  connect(cxGrid5, &DataGrid::rowDoubleClicked, this, [this] { RunGuarded([this] { H1Click(); }); });
  // The menu entry is disabled when no row is focused; H1Click still checks the row again on its
  // own.
  connect(cxGrid5, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) {
    H1->setEnabled(cxGrid5->focusedRow() >= 0);
    popekstre->exec(at);
  });
  // A disabled grid skips the width rule on resize.
  connect(cxGrid5, &DataGrid::resized, this, [this] {
    if (cxGrid5->isEnabled())
      cxGrid5->applyWidthRule(screenWidth());
  });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cxGrid5);
}

// The dataset is a member and goes before the grid does: the grid lets go of
// it first.
StatementPage::~StatementPage()
{
  cxGrid5->setDataSet(nullptr);
}

bool StatementPage::isLoading() const
{
  return loader_->isLoading();
}

void StatementPage::sccariekstreShow()
{
  // The dealer number is captured when the load starts, so the completion compares against the
  // dealer that was asked for, not whoever is logged in by then.
  const qint32 carino = sbilgi().CARINO();
  loader_->load<wire::TableMap>(
      bagc(),
      [carino](TServerMethods1Client &client) {
        ClientRef<DBXReader> reader = client.CariEkstreVer(carino);
        return reader ? reader->table() : wire::TableMap{};
      },
      [this, carino](wire::TableMap &&table) {
        EKSTRE.SetData(std::move(table));
        ekstreCarino_ = carino;
      },
      [this, carino](const ListLoader::Outcome &outcome) {
        // A failed load never leaves another dealer's statement on screen.
        if (!outcome.ok && EKSTRE.Active() && ekstreCarino_ != carino)
          EKSTRE.EmptyDataSet();
        // Balance, formats and widths run on every outcome, including a failure that kept the same
        // dealer's earlier rows.
        BakiyeHesapla(EKSTRE);
        ParaBicimiUygula(EKSTRE);
        cxGrid5->applyWidthRule(screenWidth());
        if (!outcome.ok)
          MesajGoster(ListLoader::message(outcome), mtError, msgButtons({mbOK}), 0, mbOK);
      });
}

void StatementPage::H1Click()
{
  // A detached grid counts as no focused row. Nothing opens unless the row lies within EKSTRE's
  // records and both TURADI and IDNO exist.
  const int row = cxGrid5->isAttached() ? cxGrid5->focusedRow() : -1;
  const Field *tur = EKSTRE.FindField(QStringLiteral("TURADI"));
  const Field *idno = EKSTRE.FindField(QStringLiteral("IDNO"));
  if (row < 0 || !tur || !idno || row >= EKSTRE.RecordCount())
    return;
  const QString turAdi = EKSTRE.CellValue(row, tur->Index()).toString();
  const qint32 n = EKSTRE.CellValue(row, idno->Index()).toInt();
  // Movement types that EvrakPenceresiBul maps to Yok open nothing.
  switch (EvrakPenceresiBul(turAdi)) {
  case EvrakPenceresi::Tahsilat:
    TahsilatAyrintisiAc(window(), bagc(), n);
    break;
  case EvrakPenceresi::Fatura:
    FaturaAyrintisiAc(window(), bagc(), sbilgi(), n);
    break;
  case EvrakPenceresi::Yok:
    break;
  }
}
