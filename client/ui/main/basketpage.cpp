/*
 * Builds the basket tab: a grid over the member dataset `sepet`, a bar for marking lines, a totals
 * box with "Gönder" and "Excel Kaydet", and a pop-up menu whose actions each run through
 * RunGuarded. The basket arrives in two ways. ssepetShow loads it in the background through
 * `loader_`. SepetiYenile fetches it at once on a cloned connection and supersedes any background
 * load still running. Both paths end in sepetUygula, which fills `sepet`, sets the tab caption and
 * rewrites the totals. A mark goes to the server first and reaches `sepet` only when stored; the
 * account warning is fetched on its own, and only the latest request writes the label.
 */
#include "ui/main/basketpage.h"

#include "data/formats.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/basket/hizlisiparis.h"
#include "ui/basket/onaysip.h"
#include "ui/basket/sepetislemi.h"
#include "ui/basket/stokayarinti.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/sepet.h"
#include "widgets/datagrid.h"
#include "widgets/sayaclitabwidget.h"

#include <wire/baglantiu.h>

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

BasketPage::BasketPage(const MainWindowContext &context) : MainPage(context, "ssepet")
{
  cxGrid2 = new DataGrid;
  cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
  SetUpListGrid(*cxGrid2, 40, QStringLiteral("Tahoma"));
  cxGrid2->setColumns(SepetKolonlari());
  // The grid shows `sepet` itself, so every change to the dataset's records or cursor is what the
  // grid draws; the destructor takes this pointer back.
  cxGrid2->setDataSet(&sepet);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setAccessibleName(QStringLiteral("Sepet Menüsü"));
  Deitir1 = PopupMenu1->addAction(QStringLiteral("Satır Değiştir"));
  Deitir1->setObjectName(QStringLiteral("Deitir1"));
  PopupMenu1->addSeparator();
  SatrSil1 = PopupMenu1->addAction(QStringLiteral("Satır Sil"));
  SatrSil1->setObjectName(QStringLiteral("SatrSil1"));
  PopupMenu1->addSeparator();
  HepsiniSil1 = PopupMenu1->addAction(QStringLiteral("Hepsini Sil"));
  HepsiniSil1->setObjectName(QStringLiteral("HepsiniSil1"));
  connect(Deitir1, &QAction::triggered, this, [this] { RunGuarded([this] { SatirDegistir(); }); });
  connect(SatrSil1, &QAction::triggered, this, [this] { RunGuarded([this] { SatirSil(); }); });
  connect(HepsiniSil1, &QAction::triggered, this, [this] { RunGuarded([this] { HepsiniSil(); }); });
  connect(cxGrid2, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) { PopupMenu1->exec(at); });
  connect(cxGrid2, &DataGrid::rowDoubleClicked, this,
          [this](int row, const QString &column) { RunGuarded([&] { SepetSatiriCiftTik(row, column); }); });
  // The width rule follows the screen width on each resize; a disabled grid is left alone, and the
  // end of a load in ssepetShow applies the rule again.
  connect(cxGrid2, &DataGrid::resized, this, [this] {
    if (cxGrid2->isEnabled())
      cxGrid2->applyWidthRule(screenWidth());
  });

  panelsec = new QWidget;
  panelsec->setObjectName(QStringLiteral("panelsec"));
  panelsec->setFixedHeight(41);
  Button4 = new QPushButton(QIcon(QStringLiteral(":/icons/evet.svg")), QStringLiteral("Hepsini Seç"));
  Button5 = new QPushButton(QIcon(QStringLiteral(":/icons/hayir.svg")), QStringLiteral("Seçimleri Kaldır"));
  Button4->setObjectName(QStringLiteral("Button4"));
  Button5->setObjectName(QStringLiteral("Button5"));
  for (QPushButton *b : {Button4, Button5})
    b->setFixedWidth(150);
  lbluyarbakiye = new QLabel;
  lbluyarbakiye->setObjectName(QStringLiteral("lbluyarbakiye"));
  lbluyarbakiye->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto *sec = new QHBoxLayout(panelsec);
  sec->setContentsMargins(4, 3, 4, 3);
  sec->addWidget(Button4);
  sec->addWidget(Button5);
  sec->addSpacing(12);
  sec->addWidget(lbluyarbakiye, 1);
  connect(Button4, &QPushButton::clicked, this, [this] { RunGuarded([this] { HepsiniSec(1); }); });
  connect(Button5, &QPushButton::clicked, this, [this] { RunGuarded([this] { HepsiniSec(0); }); });

  Panel4 = new QWidget;
  Panel4->setObjectName(QStringLiteral("Panel4"));
  Panel4->setFixedHeight(131);
  auto *bilgi = new QGroupBox(QStringLiteral("Bilgi"));
  bilgi->setObjectName(QStringLiteral("bilgi"));
  bilgi->setFixedWidth(360);
  auto *totals = new QGridLayout(bilgi);
  totals->setContentsMargins(10, 4, 10, 4);
  totals->setVerticalSpacing(1);
  // Puts a caption in column 0 and a right-aligned value label in column 1 of row `r`, stores the
  // value label through the reference, and returns the caption so that ToplamlariYaz can hide the
  // discount and tax captions together with their values.
  const auto row = [&](int r, const QString &caption, QLabel *&value, const char *name) {
    auto *c = new QLabel(caption);
    value = new QLabel;
    value->setObjectName(QString::fromLatin1(name));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(c, r, 0);
    totals->addWidget(value, r, 1);
    return c;
  };
  row(0, QStringLiteral("Toplam:"), aratoplaml, "aratoplaml");
  Label4 = row(1, QStringLiteral("İndirim Toplam:"), indiriml, "indiriml");
  row(2, QStringLiteral("Ara Toplam:"), nettutarl, "nettutarl");
  Label6 = row(3, QStringLiteral("Vergi:"), vergil, "vergil");
  QLabel *genel = row(4, QStringLiteral("Genel Toplam:"), geneltoplaml, "geneltoplaml");
  // The caption gets its own name, apart from the value "geneltoplaml" that totalText looks up by
  // name.
  genel->setObjectName(QStringLiteral("genelbaslik"));
  Button1 = new QPushButton(QIcon(QStringLiteral(":/icons/gonder.svg")), QStringLiteral("Gönder"));
  Button2 = new QPushButton(QIcon(QStringLiteral(":/icons/excel.svg")), QStringLiteral("Excel Kaydet"));
  Button1->setObjectName(QStringLiteral("gonder"));
  for (QPushButton *b : {Button1, Button2}) {
    b->setFixedSize(150, 52);
    b->setIconSize(QSize(24, 24));
  }
  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button2Click(); }); });
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto *bottom = new QHBoxLayout(Panel4);
  bottom->setContentsMargins(4, 2, 8, 4);
  bottom->addStretch(1);
  bottom->addWidget(bilgi);
  bottom->addLayout(buttons);
  // Written once over the dataset as it is now, so the labels hold text before any load.
  ToplamlariYaz();

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(cxGrid2, 1);
  layout->addWidget(panelsec);
  layout->addWidget(Panel4);

  // The loader is handed the grid and this tab's busy indicator, which TForm1 places in the search
  // bar.
  loader_ = new ListLoader(this, cxGrid2, busyIndicator());
  loader_->setAlsoDisabled({panelsec, Panel4});
  loader_->setConnectionReport(1); // the connect step reports a failure; nothing more is said
}

// The dataset is a member and goes before the grid does: the grid lets go of
// it first.
BasketPage::~BasketPage()
{
  cxGrid2->setDataSet(nullptr);
}

QString BasketPage::accountWarning() const
{
  return lbluyarbakiye->text();
}

QString BasketPage::totalText(const QString &label) const
{
  // The lookup is by object name among Panel4's children. An unknown name, or a discount or tax
  // row that ToplamlariYaz hid, gives an empty string.
  const auto *value = Panel4->findChild<QLabel *>(label);
  return value && !value->isHidden() ? value->text() : QString();
}

SepetIslemi BasketPage::islem()
{
  // Built anew on each call from the window, the connection and the login record; its callback
  // reloads the basket at once through SepetiYenile.
  return {window(), bagc(), sbilgi(), [this] { SepetiYenile(); }};
}

void BasketPage::showReloaded()
{
  // Becoming the current tab reloads the basket; the current tab reloads here.
  if (tabs()->currentWidget() == this)
    ssepetShow();
  else
    tabs()->setCurrentWidget(this);
}

void BasketPage::HizliSiparis()
{
  // After a quick order the basket tab is brought forward reloaded, not only reloaded in place.
  const SepetIslemi sonra{window(), bagc(), sbilgi(), [this] { showReloaded(); }};
  HizliSiparisAc(sonra);
}

void BasketPage::applyUserType(int musteriTipi)
{
  // Types 1 and 2 get the "KALAN" column and type 3 loses "DURUM"; any other type leaves the
  // columns as they are.
  if (musteriTipi == 1 || musteriTipi == 2)
    cxGrid2->setColumnsAvailable({"KALAN"}, true);
  else if (musteriTipi == 3)
    cxGrid2->setColumnsAvailable({"DURUM"}, false);
}

namespace {
// The dealer's basket from the server on a connection of its own; nothing
// when the server cannot be reached (the connection message was shown).
std::optional<wire::TableMap> SepetVerisiAl(const ServerConnection &bagc, qint32 carino)
{
  std::optional<wire::TableMap> table;
  // `table` is only set inside the call, so a failed connection returns an empty optional.
  CallOnClone(
      bagc, [&](TServerMethods1Client &client) { table = client.SepetVer2(carino); }, 1);
  return table;
}
} // namespace

void BasketPage::ssepetShow()
{
  // Cleared first so that the previous warning does not stay while HesapUyarisiAl fetches the new
  // one beside the basket load.
  lbluyarbakiye->clear();
  HesapUyarisiAl();
  // The dealer number is copied before the load so the server call holds its own value.
  const qint32 carino = sbilgi().CARINO();
  // A loaded table goes through sepetUygula; whatever the outcome, the grid's width rule is
  // applied again.
  loader_->load<wire::TableMap>(
      bagc(), [carino](TServerMethods1Client &client) { return client.SepetVer2(carino); },
      [this](wire::TableMap &&table) { sepetUygula(std::move(table)); },
      [this](const ListLoader::Outcome &) { cxGrid2->applyWidthRule(screenWidth()); });
}

bool BasketPage::SepetiYenile()
{
  loader_->supersede(); // a background load still on its way is now stale
  std::optional<wire::TableMap> table = SepetVerisiAl(bagc(), sbilgi().CARINO());
  // On failure `sepet` keeps what it had and the caller learns that nothing was reloaded.
  if (!table)
    return false;
  sepetUygula(std::move(*table));
  return true;
}

void BasketPage::sepetUygula(wire::TableMap &&table)
{
  // The money format is applied after SetData because it works on the fields of the new table. The
  // caption carries the record count, for example "3=Sepet" for three lines.
  sepet.SetData(std::move(table));
  ParaBicimiUygula(sepet);
  setCaption(QString::number(sepet.RecordCount()) + QStringLiteral("=Sepet"));
  ToplamlariYaz();
}

void BasketPage::ToplamlariYaz()
{
  const SepetToplami t = SepetToplamHesapla(sepet);
  aratoplaml->setText(FormatFloat(kParaBicimi, t.toplam));
  indiriml->setText(FormatFloat(kParaBicimi, t.indirim));
  nettutarl->setText(FormatFloat(kParaBicimi, t.net));
  vergil->setText(FormatFloat(kParaBicimi, t.vergi));
  geneltoplaml->setText(FormatFloat(kParaBicimi, t.genel));
  // The discount and tax rows show only when ToplamSatiriGoster allows their amount; hidden rows
  // make totalText return empty.
  Label4->setVisible(ToplamSatiriGoster(t.indirim));
  indiriml->setVisible(ToplamSatiriGoster(t.indirim));
  Label6->setVisible(ToplamSatiriGoster(t.vergi));
  vergil->setVisible(ToplamSatiriGoster(t.vergi));
}

namespace {
// Stores the mark of one line on its own connection; false when it could not
// be stored. The server orders the lines it has marked, so a line shows the
// new mark only once the server holds it.
bool secimSakla(const ServerConnection &bagc, qint32 sirano, qint32 secim)
{
  return CallOnClone(
      bagc, [&](TServerMethods1Client &client) { client.SepetSecimGuncelle(sirano, secim); }, 1);
}

// Moves the basket to the line a grid row shows; false when there is none.
bool satiraGit(ClientDataSet &sepet, int row)
{
  // A grid row is turned into the dataset line with the same SIRANO, because the edits after this
  // work on the current record. With three records, row 2 is found and row 3 gives false.
  const Field *sirano = sepet.FindField(QStringLiteral("SIRANO"));
  if (row < 0 || !sirano || row >= sepet.RecordCount())
    return false;
  return sepet.Locate(QStringLiteral("SIRANO"), sepet.CellValue(row, sirano->Index()));
}
} // namespace

void BasketPage::refocusSearch()
{
  // A disabled search box is left as it is.
  if (araedit()->isEnabled()) {
    araedit()->selectAll();
    araedit()->setFocus();
  }
}

void BasketPage::HepsiniSec(int secim)
{
  Field *sec = sepet.FindField(QStringLiteral("SEC"));
  const Field *sirano = sepet.FindField(QStringLiteral("SIRANO"));
  // Needs at least one record and both fields; without them only the totals are rewritten.
  if (KayitVarmi(sepet) && sec && sirano) {
    // The record number is kept so that the focused line is the same after the run walks every
    // line.
    const int recNo = sepet.RecNo();
    const ControlsOff controlsOff(sepet);
    sepet.First();
    // The first line that cannot be stored ends the run (the server is
    // gone); the lines after it keep their marks.
    while (!sepet.Eof() && secimSakla(bagc(), sirano->AsInteger(), secim)) {
      // The local mark follows only after the server stored it, so `sepet` never shows a mark the
      // server lacks.
      sepet.Edit();
      sec->SetAsInteger(secim);
      sepet.Post();
      sepet.Next();
    }
    sepet.SetRecNo(recNo);
  }
  // Rewritten even when nothing was marked, so the totals always match `sepet`.
  ToplamlariYaz();
  refocusSearch();
}

void BasketPage::SepetSatiriCiftTik(int row, const QString &column)
{
  if (!satiraGit(sepet, row))
    return;
  if (column == QLatin1String("SEC")) {
    Field *sec = sepet.FieldByName(QStringLiteral("SEC"));
    // Toggles: 0 becomes 1, and any other value becomes 0.
    const int secim = sec->AsInteger() == 0 ? 1 : 0;
    // If the server did not store the mark, the line and the totals stay unchanged.
    if (!secimSakla(bagc(), sepet.FieldByName(QStringLiteral("SIRANO"))->AsInteger(), secim))
      return;
    sepet.Edit();
    sec->SetAsInteger(secim);
    sepet.Post();
    ToplamlariYaz();
    return;
  }
  ::SatirDegistir(islem(), sepet);
}

void BasketPage::SatirDegistir()
{
  if (satiraGit(sepet, cxGrid2->focusedRow()))
    ::SatirDegistir(islem(), sepet);
}

void BasketPage::SatirSil()
{
  if (!satiraGit(sepet, cxGrid2->focusedRow()))
    return;
  // "Hayır" is the default button; any answer but "Evet" ends here.
  if (MesajGoster(QStringLiteral("Satırı silmek istiyor musunuz "), mtConfirmation, msgButtons({mbYes, mbNo}),
                  0, mbNo) != mrYes)
    return;
  // Read before the call, because the reload afterwards replaces the records. The description is
  // "BARKOD-STOKADI".
  const qint32 sirano = sepet.FieldByName(QStringLiteral("SIRANO"))->AsInteger();
  const QString aciklama = sepet.FieldByName(QStringLiteral("BARKOD"))->DisplayText() + QStringLiteral("-") +
                           sepet.FieldByName(QStringLiteral("STOKADI"))->DisplayText();
  // The call takes its own copy of the login record, moved into it.
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(sbilgi());
  // If the call fails, there is no reload and no message.
  if (!CallOnMainConnection(bagc(), [&](TServerMethods1Client &client) {
        client.SepetSatirSil(std::move(copy), sirano, aciklama);
      }))
    return;
  SepetiYenile();
  MesajGoster(QStringLiteral("Satır silindi !"), mtInformation, msgButtons({mbOK}), 0, mbOK);
}

void BasketPage::HepsiniSil()
{
  if (!KayitVarmi(sepet))
    return;
  if (MesajGoster(QStringLiteral("Tüm Sepeti Silmek İstiyor musunuz "), mtConfirmation,
                  msgButtons({mbYes, mbNo}), 0, mbNo) != mrYes)
    return;
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(sbilgi());
  if (!CallOnMainConnection(bagc(),
                            [&](TServerMethods1Client &client) { client.SepetHepsiniSil(std::move(copy)); }))
    return;
  // Unlike SatirSil, the message comes before the reload here.
  MesajGoster(QStringLiteral("Sepet Silindi !"), mtInformation, msgButtons({mbOK}), 0, mbOK);
  SepetiYenile();
}

void BasketPage::HesapUyarisiAl()
{
  // Each request gets the next number, and an answer is written only while its number is still the
  // latest. If requests 1 and 2 are sent and answer 1 arrives after request 2 was made, answer 1
  // is dropped.
  const int no = ++hesapUyarisiNo_;
  const qint32 carino = sbilgi().CARINO();
  // The cloned connection and the text are shared pointers, so the background task keeps them
  // alive after this method returns.
  std::shared_ptr<const ServerConnection> ayar = bagc().clone();
  auto text = std::make_shared<QString>();
  Async([ayar, carino, text] {
    CallOnClone(*ayar, [&](TServerMethods1Client &client) { *text = client.CariVadeGunGecmismiBul(carino); });
  })->Await(this, [this, no, text] {
    if (no == hesapUyarisiNo_)
      lbluyarbakiye->setText(*text);
  });
}

void BasketPage::Button1Click()
{
  // The order is sent with the warning and the grand total exactly as the labels show them.
  SiparisGonder(islem(), sepet, lbluyarbakiye->text(), geneltoplaml->text());
}

void BasketPage::Button2Click()
{
  ExcelKaydet(window(), *cxGrid2);
}

void BasketPage::StokSatiriAc(DataGrid *grid, ClientDataSet &dataSet, StokKaynagi kaynak)
{
  // The stock number comes from the focused grid row. The stock dataset is then moved to that row,
  // because the add functions below work on its current record.
  const int row = grid->focusedRow();
  const Field *stoknoField = dataSet.FindField(QStringLiteral("STOK_STOKNO"));
  if (row < 0 || !stoknoField)
    return;
  const QVariant stokno = dataSet.CellValue(row, stoknoField->Index());
  dataSet.Locate(QStringLiteral("STOK_STOKNO"), stokno);
  // A basket never loaded is fetched at once, so that an item already in it is found.
  if (!sepet.Active())
    SepetiYenile();
  if (sepet.Active() && sepet.FindField(QStringLiteral("STOKNO")) &&
      sepet.Locate(QStringLiteral("STOKNO"), stokno)) {
    ::SatirDegistir(islem(), sepet);
    return;
  }
  // The item is not in the basket: it is added by the window that belongs to the list it came
  // from.
  switch (kaynak) {
  case StokKaynagi::Yeniler:
    YenilerdenEkle(islem(), dataSet);
    break;
  case StokKaynagi::Kampanya:
    KampanyadanEkle(islem(), dataSet);
    break;
  case StokKaynagi::StokListesi:
    StokListesindenEkle(islem(), dataSet);
    break;
  }
}
