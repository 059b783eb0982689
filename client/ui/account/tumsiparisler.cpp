/*
 * Shows the order movements of one dealer and stock number in a dialog. SiparisHareketleriAc first
 * sets bilgi, stokno and a cloned connection bagim. It then adapts the columns to the user type,
 * loads the rows with Getir, sizes the window with Goster and runs it. Getir reads bilgi and
 * bagim, so it must come after they are set.
 */
#include "ui/account/tumsiparisler.h"

#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/account/siparisler.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

// Empty by default, so SiparisHareketleriAc runs exec().
std::function<int(Ttumsiparisler &)> Ttumsiparisler::ExecHook;

Ttumsiparisler::Ttumsiparisler(QWidget *owner) : QDialog(owner)
{
  setObjectName(QStringLiteral("Ttumsiparisler"));
  setWindowTitle(QStringLiteral("Sipariş Hareketleri"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  cxGrid1 = new DataGrid;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  cxGrid1->setColumns(SiparisHareketKolonlari());
  cxGrid1->setDataSet(&bakiyesepet);
  SetUpListGrid(*cxGrid1);
  // The columns share the grid's width on a wide screen and fit their
  // content on a narrow one.
  connect(cxGrid1, &DataGrid::resized, this,
          [this] { SatirGenislikleriUygula(*cxGrid1, screen() ? screen()->geometry().width() : width()); });

  excelKaydet = new QPushButton(QIcon(QStringLiteral(":/icons/excel.svg")), QStringLiteral("Excel Kaydet"));
  kapat = new QPushButton(QIcon(QStringLiteral(":/icons/hayir.svg")), QStringLiteral("Kapat"));
  for (QPushButton *b : {excelKaydet, kapat}) {
    b->setFixedSize(150, 42);
    b->setIconSize(QSize(24, 24));
    b->setAutoDefault(false);
  }
  connect(excelKaydet, &QPushButton::clicked, this, [this] { RunGuarded([this] { ExcelKaydetClick(); }); });
  connect(kapat, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 4, 4, 4);
  buttons->addStretch();
  buttons->addWidget(excelKaydet);
  buttons->addWidget(kapat);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(cxGrid1, 1);
  layout->addLayout(buttons);
  resize(1000, 600);
}

// The lines go before the grid does: the grid lets go of them first.
Ttumsiparisler::~Ttumsiparisler()
{
  cxGrid1->setDataSet(nullptr);
}

void Ttumsiparisler::Getir()
{
  ListLoader(this, cxGrid1, nullptr).loadHere([this] {
    // A single attempt on the window's own connection. A null reader leaves the previous rows in
    // place, but money formats are still applied.
    CallOnMainConnectionNoRetry(*bagim, [this](TServerMethods1Client &client) {
      ClientRef<DBXReader> reader = client.TumSiparislerVer(bilgi->CARINO(), stokno);
      // ControlsOff restores the controls when the lambda ends, so both the copy and the format
      // pass run with them off.
      const ControlsOff controlsOff(bakiyesepet);
      if (reader)
        bakiyesepet.CopyFromTable(reader->table());
      ParaBicimiUygula(bakiyesepet);
    });
  });
}

void Ttumsiparisler::Goster()
{
  // The parent's screen comes first; with no screen at all, a 1280×800 area is assumed. On a
  // 1920×1080 screen at the origin the window gets x 50, y 50, width 1820 and height 930. Width
  // never drops below 640, height never below 420.
  const QScreen *s = parentWidget() ? parentWidget()->screen() : screen();
  const QRect area = s ? s->geometry() : QRect(0, 0, 1280, 800);
  setGeometry(area.left() + 50, area.top() + 50, qMax(640, area.width() - 100),
              qMax(420, area.height() - 150));
}

void Ttumsiparisler::ExcelKaydetClick()
{
  ExcelKaydet(this, *cxGrid1);
}

void SiparisHareketleriAc(QWidget *owner, const ServerConnection &bagc, const TSonucBilgisi &bilgi,
                          int stokno)
{
  Ttumsiparisler window(owner);
  window.bilgi = &bilgi;
  window.stokno = stokno;
  window.bagim = bagc.clone();
  // ELDEKI or DURUM availability follows MusteriTipi and is set before the rows are loaded.
  HareketKolonlariUygula(*window.cxGrid1, bilgi.MusteriTipi());
  window.Getir();
  window.Goster();
  if (Ttumsiparisler::ExecHook)
    Ttumsiparisler::ExecHook(window);
  else
    window.exec();
}
