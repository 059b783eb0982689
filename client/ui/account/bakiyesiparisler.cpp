/*
 * Shows a dealer's outstanding order balances and lets staff delete a balance, change its quantity
 * or change its price. BakiyeSiparisleriAc sets the connection and login record, applies the
 * columns, loads with BakiyeAlalim and shows the dialog modally; Gom turns the same window into an
 * embedded widget. BakiyeAlalim replaces the lines, rewrites the totals, restores focus and loads
 * the footer of the focused line's order through DipYukle. Each menu action reads the focused
 * line, calls the server through bagim with a copy of bilgi, then reloads the list with
 * BakiyeAlalim. yukleniyor_ keeps focus changes during a reload from fetching footers.
 */
#include "ui/account/bakiyesiparisler.h"

#include "data/formats.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/account/bakiyedegistir.h"
#include "ui/account/fiyatdegistir.h"
#include "ui/account/siparisdip.h"
#include "ui/account/siparisler.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "widgets/datagrid.h"
#include "widgets/durumaciklamasi.h"

#include <wire/baglantiu.h>

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

std::function<int(Tbakiyesiparisler &)> Tbakiyesiparisler::ExecHook;

Tbakiyesiparisler::Tbakiyesiparisler(QWidget *owner)
    : QDialog(owner), asagi(std::make_unique<TSiparisDipAyrinti>())
{
  setObjectName(QStringLiteral("Tbakiyesiparisler"));
  setWindowTitle(QStringLiteral("Bakiye Siparişler"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  cxGrid2 = new DataGrid;
  cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
  cxGrid2->setColumns(BakiyeKolonlari());
  cxGrid2->setDataSet(&bakiyesepet);
  SetUpListGrid(*cxGrid2);
  connect(cxGrid2, &DataGrid::resized, this, &Tbakiyesiparisler::cxGrid2Resize);
  // Focus moves while the lines are replaced would each fetch a footer; they are skipped, and
  // BakiyeAlalim loads one footer at the end.
  connect(cxGrid2, &DataGrid::focusedRowChanged, this, [this](int row) {
    if (!yukleniyor_)
      RunGuarded([this, row] { DipYukle(row); });
  });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setAccessibleName(QStringLiteral("Bakiyeler Menüsü"));
  B1 = PopupMenu1->addAction(QStringLiteral("Bakiyeyi Sil"));
  PopupMenu1->addSeparator();
  B2 = PopupMenu1->addAction(QStringLiteral("Bakiye Değiştir"));
  PopupMenu1->addSeparator();
  F1 = PopupMenu1->addAction(QStringLiteral("Fiyat Değiştir"));
  // Hidden until KolonlariUygula finds price rights.
  F1->setVisible(false);
  connect(B1, &QAction::triggered, this, [this] { RunGuarded([this] { B1Click(); }); });
  connect(B2, &QAction::triggered, this, [this] { RunGuarded([this] { B2Click(); }); });
  connect(F1, &QAction::triggered, this, [this] { RunGuarded([this] { F1Click(); }); });
  // The menu opens only over a focused line.
  connect(cxGrid2, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) {
    if (cxGrid2->focusedRow() >= 0)
      PopupMenu1->exec(at);
  });

  // Button2 and Button1 are the panel's export and close buttons under the names this window uses.
  alt = new SiparisDipPaneli(font, 260, 280, "Button2", "Button1");
  Button2 = alt->excelKaydet;
  Button1 = alt->kapat;
  connect(Button2, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button2Click(); }); });
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(cxGrid2, 1);
  layout->addWidget(DurumAciklamasi());
  layout->addWidget(alt);
  resize(1000, 600);
}

// The lines go before the grid does: the grid lets go of them first.
Tbakiyesiparisler::~Tbakiyesiparisler()
{
  cxGrid2->setDataSet(nullptr);
}

void Tbakiyesiparisler::Gom()
{
  gomulu_ = true;
  // Qt::Widget drops the dialog's own window so the main window can hold it; the close button is
  // hidden and reject is ignored.
  setWindowFlags(Qt::Widget);
  Button1->hide();
  // The main window shows the status legend under every tab already.
  if (QWidget *legend = findChild<QWidget *>(QStringLiteral("Panel3")))
    legend->hide();
}

void Tbakiyesiparisler::reject()
{
  // Embedded, a reject such as Escape must not close the contents the main window holds.
  if (!gomulu_)
    QDialog::reject();
}

void Tbakiyesiparisler::KolonlariUygula(BakiyeAcilisi acilis, int musteriTipi)
{
  F1->setVisible(BakiyeKolonlariUygula(*cxGrid2, acilis, musteriTipi));
  // Kept so the quantity dialog shows stock on hand only where the grid offers that column.
  eldekiGoster = cxGrid2->column(QStringLiteral("ELDEKI"))->offered;
}

std::unique_ptr<TSonucBilgisi> Tbakiyesiparisler::kopya() const
{
  // A fresh copy of the login record for each server call, built from the record the opener lent.
  auto k = std::make_unique<TSonucBilgisi>();
  k->Kopyala(*bilgi);
  return k;
}

std::optional<BakiyeSatiri> Tbakiyesiparisler::odakliSatir() const
{
  if (!cxGrid2->isAttached())
    return std::nullopt;
  return BakiyeSatiriOku(bakiyesepet, cxGrid2->focusedRow());
}

void Tbakiyesiparisler::BakiyeAlalim()
{
  // The line focused before stays focused when it is still open.
  const std::optional<BakiyeSatiri> onceki = odakliSatir();
  // The whole list arrives before any of it replaces the shown one.
  wire::TableMap table;
  ListLoader(this, cxGrid2, nullptr).loadHere([&] {
    CallOnMainConnectionNoRetry(*bagim, [&](TServerMethods1Client &client) {
      ClientRef<DBXReader> reader = client.BakiyelerVer2(bilgi->CARINO());
      if (reader)
        table = reader->table();
    });
  });
  // From here, focus changes caused by the new data fetch no footer; LoadEnd clears the flag even
  // when an exception leaves the method early.
  yukleniyor_ = true;
  struct LoadEnd {
    bool &flag;
    ~LoadEnd() { flag = false; }
  } loadEnd{yukleniyor_};
  {
    const ControlsOff controlsOff(bakiyesepet);
    bakiyesepet.SetData(std::move(table));
    ParaBicimiUygula(bakiyesepet);
  }
  toplamlariYaz();
  if (bakiyesepet.RecordCount() > 0) {
    // Example: the focused line had STOKHAR_NO 42; if 42 is still in the new list it stays
    // focused, otherwise the first line is.
    if (!onceki || !bakiyesepet.Locate(QStringLiteral("STOKHAR_NO"), onceki->stokharNo))
      bakiyesepet.First();
  }
  yukleniyor_ = false;
  cxGrid2Resize();
  // One footer for whichever line ended up focused; a row that reads as no line blanks the footer.
  DipYukle(cxGrid2->focusedRow());
}

void Tbakiyesiparisler::toplamlariYaz()
{
  // The lines' own VAT, as the order list and the order detail count it.
  alt->ToplamlariYaz(SiparisToplamHesapla(bakiyesepet));
}

void Tbakiyesiparisler::DipYukle(int row)
{
  const std::optional<BakiyeSatiri> satir = BakiyeSatiriOku(bakiyesepet, row);
  // The new footer replaces asagi whole, so a line without a positive IDNO or an unreachable
  // server leaves the panel blank.
  auto dip = std::make_unique<TSiparisDipAyrinti>();
  if (satir && satir->idno > 0) {
    CallOnMainConnectionNoRetry(*bagim, [&](TServerMethods1Client &client) {
      // No footer for the order: the footer shows nothing rather than
      // another line's order.
      if (ClientRef<TSiparisDipAyrinti> gelen = client.SiparisAytintisiDip(0, satir->idno))
        dip->Kopyala(*gelen);
    });
  }
  asagi = std::move(dip);
  dipYaz();
}

void Tbakiyesiparisler::dipYaz()
{
  alt->DipYaz(*asagi, asagi->BizimMesaj());
}

void Tbakiyesiparisler::Goster()
{
  // Example: a 1920×1080 screen gives 1820×930 at y 75; sizes never go below 640×420, and without
  // a known screen a 1280×800 area is assumed.
  const QScreen *s = parentWidget() ? parentWidget()->screen() : screen();
  const QRect area = s ? s->geometry() : QRect(0, 0, 1280, 800);
  const QSize size(qMax(640, area.width() - 100), qMax(420, area.height() - 150));
  setGeometry(area.left() + 50, area.top() + qMax(0, (area.height() - size.height()) / 2), size.width(),
              size.height());
}

void Tbakiyesiparisler::cxGrid2Resize()
{
  // The screen's width is passed so that on a narrow screen the columns fit their content and the
  // grid scrolls.
  SatirGenislikleriUygula(*cxGrid2, screen() ? screen()->geometry().width() : width());
}

void Tbakiyesiparisler::B1Click()
{
  const std::optional<BakiyeSatiri> s = odakliSatir();
  if (!s)
    return;
  // Deleting defaults to No, unlike changing the quantity below.
  if (MesajGoster(QStringLiteral("Sipariş Bakiyesini Silmek İstiyor musunuz ?"), mtConfirmation,
                  msgButtons({mbYes, mbNo}), 0, mbNo) != mrYes)
    return;
  CallOnMainConnectionNoRetry(*bagim, [&](TServerMethods1Client &client) {
    // The line's current quantity and remainder are sent as they are; the list is reloaded
    // afterwards.
    client.BakiyeDuzenle(kopya(), s->stokno, s->sirano, s->stokharNo, s->miktar, s->kalan, s->barkod);
  });
  BakiyeAlalim();
}

void Tbakiyesiparisler::B2Click()
{
  const std::optional<BakiyeSatiri> s = odakliSatir();
  if (!s)
    return;
  if (MesajGoster(QStringLiteral("Sipariş Bakiyesini Değiştirmek İstiyor musunuz ?"), mtConfirmation,
                  msgButtons({mbYes, mbNo}), 0, mbYes) != mrYes)
    return;
  Tbakiyedegistir dialog(this);
  dialog.SatiriYaz(*s, eldekiGoster);
  if (dialog.calistir() != QDialog::Accepted)
    return;
  // The new quantity is sent both as the quantity and as the remainder.
  const double q = dialog.adet->value();
  CallOnMainConnectionNoRetry(*bagim, [&](TServerMethods1Client &client) {
    client.BakiyeDegistir(kopya(), s->stokno, s->sirano, s->stokharNo, q, q, s->barkod);
  });
  BakiyeAlalim();
  MesajGoster(QStringLiteral("Bakiye Değiştirildi !"), mtInformation, msgButtons({mbOK}), 0, mbOK);
}

void Tbakiyesiparisler::F1Click()
{
  // Only sales staff with price rights see the item; a hidden item does nothing.
  if (!F1->isVisible())
    return;
  const std::optional<BakiyeSatiri> s = odakliSatir();
  if (!s)
    return;
  Tfiyatdegistir dialog(this);
  dialog.Ac(s->birimFiyat, s->indirimOrani, s->kdv);
  if (dialog.calistir() != QDialog::Accepted)
    return;
  const double fiyat = dialog.yeniFiyat;
  const double ind = dialog.yeniIndirimOrani;
  CallOnMainConnectionNoRetry(*bagim, [&](TServerMethods1Client &client) {
    // The stock number goes as 0 here, and the current quantity twice, with the new price and
    // discount.
    client.BakiyeFiyatDegistir(kopya(), 0, s->sirano, s->stokharNo, s->miktar, s->miktar, s->barkod, fiyat,
                               ind);
  });
  BakiyeAlalim();
  MesajGoster(QStringLiteral("Fiyat Değiştirildi !"), mtInformation, msgButtons({mbOK}), 0, mbOK);
}

void Tbakiyesiparisler::Button2Click()
{
  ExcelKaydet(this, *cxGrid2);
}

void BakiyeSiparisleriAc(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi,
                         BakiyeAcilisi acilis, int musteriTipi, bool tamEkran)
{
  Tbakiyesiparisler window(owner);
  // Both must be set before BakiyeAlalim, which dereferences them.
  window.bagim = &bagc;
  window.bilgi = &bilgi;
  window.KolonlariUygula(acilis, musteriTipi);
  window.BakiyeAlalim();
  // Maximised when asked, otherwise placed by Goster.
  if (tamEkran)
    window.setWindowState(Qt::WindowMaximized);
  else
    window.Goster();
  if (Tbakiyesiparisler::ExecHook)
    Tbakiyesiparisler::ExecHook(window);
  else
    window.exec();
}
