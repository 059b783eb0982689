#include "ui/account/ayrinti_siparis.h"

#include "data/formats.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/account/siparisdip.h"
#include "ui/account/siparisler.h"
#include "ui/account/tekrarsiparis.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

std::function<int(Tayrinti_siparis &)> Tayrinti_siparis::ExecHook;

Tayrinti_siparis::Tayrinti_siparis(QWidget *owner)
    : QDialog(owner), asagi(std::make_unique<TSiparisDipAyrinti>())
{
  setObjectName(QStringLiteral("Tayrinti_siparis"));
  setWindowTitle(QStringLiteral("Sipariş Ayrıntısı"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  cxGrid2 = new DataGrid;
  cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
  cxGrid2->setColumns(SiparisAyrintiKolonlari());
  cxGrid2->setDataSet(&sepet);
  SetUpListGrid(*cxGrid2);
  connect(cxGrid2, &DataGrid::resized, this, &Tayrinti_siparis::cxGrid2Resize);

  alt = new SiparisDipPaneli(font, 300, 300, "excelKaydet", "kapat");
  connect(alt->excelKaydet, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { ExcelKaydetClick(); }); });
  connect(alt->kapat, &QPushButton::clicked, this, &QDialog::reject);
  tekrarSiparis =
      new QPushButton(QIcon(QStringLiteral(":/icons/tab-sepet.svg")), QStringLiteral("Tekrar Sipariş Ver"));
  tekrarSiparis->setObjectName(QStringLiteral("tekrarSiparis"));
  tekrarSiparis->hide();
  alt->DugmeEkle(tekrarSiparis);
  connect(tekrarSiparis, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { TekrarSiparisClick(); }); });
  cxGrid2->setMultiSelection(true);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(cxGrid2, 1);
  layout->addWidget(alt);
  resize(1000, 600);
}

// The lines go before the grid does: the grid lets go of them first.
Tayrinti_siparis::~Tayrinti_siparis()
{
  cxGrid2->setDataSet(nullptr);
}

void Tayrinti_siparis::SepetHesapla()
{
  alt->ToplamlariYaz(SiparisToplamHesapla(sepet));
  alt->DipYaz(*asagi, AlanNotuYazisi(asagi->BizimMesaj(), asagi->SaticiNotu()));

  // Nearly the whole screen, 50 pixels in from the left, centred vertically.
  const QScreen *s = parentWidget() ? parentWidget()->screen() : screen();
  const QRect area = s ? s->geometry() : QRect(0, 0, 1280, 800);
  const QSize size(qMax(640, area.width() - 100), qMax(420, area.height() - 150));
  setGeometry(area.left() + 50, area.top() + qMax(0, (area.height() - size.height()) / 2), size.width(),
              size.height());
  cxGrid2Resize();
}

void Tayrinti_siparis::cxGrid2Resize()
{
  // On a narrow screen the weighted widths would cut amounts short: the
  // columns fit their content there and the grid scrolls. Weights that add up
  // to 0 (only weight-0 columns shown) leave the widths as they are.
  SatirGenislikleriUygula(*cxGrid2, screen() ? screen()->geometry().width() : width());
}

void Tayrinti_siparis::ExcelKaydetClick()
{
  ExcelKaydet(this, *cxGrid2);
}

void Tayrinti_siparis::TekrarSiparisClick()
{
  if (!tekrarSiparisVer)
    return;
  QSet<int> satirlar;
  const QList<int> secili = cxGrid2->selectedRows();
  // The order line's own number (SIRANO is the basket line it came from).
  const Field *sirano = sepet.FindField(QStringLiteral("STOKHAR_NO"));
  if (secili.size() > 1 && sirano)
    for (int row : secili)
      satirlar.insert(sepet.CellValue(row, sirano->Index()).toInt());
  tekrarSiparisVer(satirlar);
}

void SiparisAyrintisiAc(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi, qint32 idno,
                        const std::function<void()> &sepeteEklendi)
{
  Tayrinti_siparis window(owner);
  if (sepeteEklendi) {
    window.tekrarSiparis->show();
    window.tekrarSiparisVer = [&window, &bagc, &bilgi, idno, sepeteEklendi](const QSet<int> &satirlar) {
      bool eklendi = false;
      TekrarSiparisVer(&window, bagc, bilgi, idno, satirlar, [&eklendi] { eklendi = true; });
      if (eklendi) {
        window.accept();
        sepeteEklendi();
      }
    };
  }
  // One connection message is enough: without the lines there is no window.
  bool lines = false;
  ListLoader(&window, window.cxGrid2, nullptr).loadHere([&] {
    lines = CallOnMainConnection(bagc, [&](TServerMethods1Client &client) {
      ClientRef<DBXReader> reader = client.SiparisAyrintisi2(bilgi.CARINO(), idno);
      const ControlsOff controlsOff(window.sepet);
      if (reader)
        window.sepet.CopyFromTable(reader->table());
      ParaBicimiUygula(window.sepet);
    });
  });
  if (!lines)
    return;
  if (!CallOnMainConnection(bagc, [&](TServerMethods1Client &client) {
        // No footer (the server knows no such order): the footer stays empty.
        if (ClientRef<TSiparisDipAyrinti> dip = client.SiparisAytintisiDip(0, idno))
          window.asagi->Kopyala(*dip);
      }))
    return;
  window.SepetHesapla();
  if (Tayrinti_siparis::ExecHook)
    Tayrinti_siparis::ExecHook(window);
  else
    window.exec();
}
