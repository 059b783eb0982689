/*
 * Builds a modal dialog that lists one record's lines in a grid, with a panel of record details,
 * totals and two buttons below it. FaturaAyrintisiAc loads the lines into `fatura` and the totals
 * into `alt` over the main server connection. Only when both loads report success does it call
 * EnIyile to fill the labels and place the window. It then hands the window to ExecHook when one
 * is set, or runs exec.
 */
#include "ui/account/ayrinti_fatura.h"

#include "data/formats.h"
#include "server/callpatterns.h"
#include "ui/account/ekstre.h"
#include "ui/account/siparisdip.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Static and empty unless set elsewhere; when set it replaces exec, so the dialog is never shown
// modally and the hook decides what happens to it.
std::function<int(Tayrinti_fatura &)> Tayrinti_fatura::ExecHook;

Tayrinti_fatura::Tayrinti_fatura(QWidget *owner) : QDialog(owner)
{
  setObjectName(QStringLiteral("Tayrinti_fatura"));
  setWindowTitle(QStringLiteral("Evrak Ayrıntısı"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  cxGrid1 = new DataGrid;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  cxGrid1->setColumns(FaturaKolonlari());
  cxGrid1->setDataSet(&fatura);
  SetUpListGrid(*cxGrid1);
  // Column widths are recomputed from their weights on every grid resize, so they follow the
  // dialog's width.
  connect(cxGrid1, &DataGrid::resized, this, [this] { cxGrid1->applyWeightedWidths(cxGrid1->width()); });

  QGroupBox *bilgiler = BilgiGrubu(QStringLiteral("Evrak Bilgileri"),
                                   {"Tarih:", "Evrak Cinsi:", "Temsilci:", "Evrak No:", "Vade (Gün):"},
                                   {"_tarih", "_evrakcinsi", "_saticiadi", "_evrakno", "_vadegun"},
                                   {&_tarih, &_evrakcinsi, &_saticiadi, &_evrakno, &_vadegun}, 300);
  bilgiler->setObjectName(QStringLiteral("evrakbilgileri"));
  QGroupBox *tutar = ToplamGrubu(font, 300, {&aratoplaml, &indiriml, &nettutarl, &vergil, &geneltoplaml});

  excelKaydet = new QPushButton(QIcon(QStringLiteral(":/icons/excel.svg")), QStringLiteral("Excel Kaydet"));
  Kapat = new QPushButton(QIcon(QStringLiteral(":/icons/hayir.svg")), QStringLiteral("Kapat"));
  excelKaydet->setObjectName(QStringLiteral("excelKaydet"));
  Kapat->setObjectName(QStringLiteral("Kapat"));
  for (QPushButton *b : {excelKaydet, Kapat}) {
    b->setFixedSize(150, 52);
    b->setIconSize(QSize(24, 24));
    // Without this, a focused button would become the default, and Enter in the dialog would press
    // it.
    b->setAutoDefault(false);
  }
  connect(excelKaydet, &QPushButton::clicked, this, [this] { ExcelKaydetClick(); });
  connect(Kapat, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(excelKaydet);
  buttons->addWidget(Kapat);
  buttons->addStretch();

  auto *bottomPanel = new QWidget;
  bottomPanel->setObjectName(QStringLiteral("alt"));
  // The panel keeps its height, so the grid (stretch 1 below) takes every extra pixel when the
  // dialog grows.
  bottomPanel->setFixedHeight(160);
  auto *bottom = new QHBoxLayout(bottomPanel);
  bottom->setContentsMargins(4, 4, 4, 4);
  bottom->addWidget(bilgiler, 1);
  bottom->addStretch();
  bottom->addWidget(tutar);
  bottom->addLayout(buttons);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(cxGrid1, 1);
  layout->addWidget(bottomPanel);
  resize(1000, 600);
}

// The datasets go before the grid does: the grid lets go of them first.
Tayrinti_fatura::~Tayrinti_fatura()
{
  cxGrid1->setDataSet(nullptr);
}

void Tayrinti_fatura::EnIyile()
{
  cxGrid1->bestFit();
  // The totals come from `alt`, the second dataset, not from the lines in `fatura`.
  const FaturaToplami t = FaturaToplamiOku(alt);
  aratoplaml->setText(FormatFloat(kParaBicimi, t.toplam));
  indiriml->setText(FormatFloat(kParaBicimi, t.indirim));
  nettutarl->setText(FormatFloat(kParaBicimi, t.matrah));
  vergil->setText(FormatFloat(kParaBicimi, t.kdv));
  geneltoplaml->setText(FormatFloat(kParaBicimi, t.genel));
  // A closed or empty dataset gives blank labels instead of a failed field look-up; otherwise the
  // field is read from the current record, which First moves to the first line.
  const auto text = [this](const char *name) {
    if (!fatura.Active() || fatura.RecordCount() == 0)
      return QString();
    const Field *f = fatura.FindField(QString::fromLatin1(name));
    return f ? f->DisplayText() : QString();
  };
  if (fatura.Active() && fatura.RecordCount() > 0)
    fatura.First();
  _tarih->setText(text("STOKHAR_HAREKETTARIHI"));
  _evrakcinsi->setText(text("STOKHAR_HAREKETTIPI2"));
  _saticiadi->setText(text("SATICIADI"));
  _evrakno->setText(text("EVRAKNO"));
  _vadegun->setText(text("STOKHAR_VADE"));

  // 40 pixels from the left, the screen's width less 80 and height less 150.
  const QScreen *s = parentWidget() ? parentWidget()->screen() : screen();
  const QRect area = s ? s->geometry() : QRect(0, 0, 1280, 800);
  // A 1920x1080 screen gives 1840x930 at left+40 and top+75, centred vertically; below 720 pixels
  // wide or 570 high, the 640x420 minimum wins.
  const QSize size(qMax(640, area.width() - 80), qMax(420, area.height() - 150));
  setGeometry(area.left() + 40, area.top() + qMax(0, (area.height() - size.height()) / 2), size.width(),
              size.height());
  ParaBicimiUygula(fatura);
}

void Tayrinti_fatura::ExcelKaydetClick()
{
  ExcelKaydet(this, *cxGrid1);
}

void FaturaAyrintisiAc(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi, qint32 idno)
{
  // The dialog lives only for this call, so ExecHook must finish with it before returning.
  Tayrinti_fatura window(owner);
  const auto yukle = [](ClientDataSet &ds, ClientRef<DBXReader> reader) {
    const ControlsOff controlsOff(ds);
    // A null reader leaves the dataset as it was.
    if (reader)
      ds.CopyFromTable(reader->table());
  };
  // The lines and the totals each report a connection that cannot be made;
  // without them there is no window.
  bool lines = false, totals = false;
  ListLoader(&window, window.cxGrid1, nullptr).loadHere([&] {
    lines = CallOnMainConnection(bagc, [&](TServerMethods1Client &client) {
      yukle(window.fatura, client.FaturaGetir(bilgi.CARINO(), idno));
    });
    totals = CallOnMainConnection(
        bagc, [&](TServerMethods1Client &client) { yukle(window.alt, client.FaturaAltGetir(idno)); });
  });
  // The second call runs even when the first failed; either failure returns before the window is
  // shown.
  if (!lines || !totals)
    return;
  window.EnIyile();
  if (Tayrinti_fatura::ExecHook)
    Tayrinti_fatura::ExecHook(window);
  else
    window.exec();
}
