/*
 * A dealer-selection dialog. The search edit, the all button and seven status buttons each refill
 * CARILER from a different server query through listeyiKur, which then focuses the first row and
 * refreshes the card. Focus changes in the grid rewrite the card labels from the focused row. Seç
 * copies the focused dealer's number, code and name into the caller's bilgim and accepts, while
 * Vazgeç ends the whole program. The grid's context menu fetches report PDFs through RaporAl and
 * opens them with the shell.
 */
#include "ui/sales/seccari.h"

#include "ui/common/streamsave.h"

#include "data/formats.h"
#include "platform/identity.h"
#include "platform/kabuk.h"
#include "platform/sonlandir.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/account/bakiyesiparisler.h"
#include "ui/common/fielddictionary.h"
#include "ui/common/listloader.h"
#include "ui/sales/tarihsec.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>
#include <wire/value.h>

#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

// Empty unless a test sets it; calistir checks it on every call.
std::function<int(Tseccari &)> Tseccari::ExecHook;

QString CariAramaMetni(const QString &typed)
{
  // Only the dotless ı is mapped, and then outer blanks are trimmed: "  Kırık " becomes "Kirik".
  QString text = typed;
  text.replace(QChar(u'ı'), QLatin1Char('i'));
  return text.trimmed();
}

QString SepetTusuYazisi(int count)
{
  // Zero and negative counts both give an empty caption, so an empty basket shows no number; 5
  // gives "5".
  return count < 1 ? QString() : QString::number(count);
}

QString RaporDosyasi(int raporno, int carino)
{
  return BelgelerKlasoruAl() + QStringLiteral("/rapor") + QString::number(raporno) + QLatin1Char('-') +
         QString::number(carino) + QStringLiteral(".pdf");
}

namespace {

// Headers show the field names.
QList<GridColumn> cariKolonlari()
{
  using K = CellKind;
  // Only the first eleven columns are shown; the card and odakliCarino read hidden fields such as
  // CARINO from the dataset by name, not through these columns. The CARIKOD footer counts the
  // rows.
  return {
      Kolon("CARIKOD", {.footer = FooterKind::Count}),
      Kolon("CARIADI"),
      Kolon("SATICISI"),
      Kolon("TLBAKIYE"),
      Kolon("DURUM", {.caption = "", .kind = K::Text}),
      Kolon("SEPET"),
      Kolon("ALINDI"),
      Kolon("ONAYLANDI"),
      Kolon("GORULDU"),
      Kolon("HAZIRLANDI"),
      Kolon("PARCALIHAZIRLANDI"),
      Kolon("CARINO", {.shown = false}),
      Kolon("OZELKOD", {.caption = "", .shown = false}),
      Kolon("KOD1", {.shown = false}),
      Kolon("KOD2", {.shown = false}),
      Kolon("KOD3", {.shown = false}),
      Kolon("KOD4", {.shown = false}),
      Kolon("KOD5", {.shown = false}),
      Kolon("TEL1", {.shown = false}),
      Kolon("TEL2", {.shown = false}),
      Kolon("ILCE", {.shown = false}),
      Kolon("IL", {.shown = false}),
      Kolon("GSM", {.shown = false}),
      Kolon("YETKILI", {.shown = false}),
      Kolon("INDIRIM", {.caption = "", .shown = false}),
      Kolon("VADE", {.shown = false}),
      Kolon("VADEKONTROLGUN", {.shown = false}),
      Kolon("VADEKONTROLAY", {.shown = false}),
      Kolon("VERGIDAIRESI", {.shown = false}),
      Kolon("VERGINO", {.shown = false}),
      Kolon("ADRES1", {.shown = false}),
      Kolon("ADRES2", {.shown = false}),
      Kolon("ANAGRUP", {.caption = "", .shown = false}),
      Kolon("ALTGRUP", {.shown = false}),
      Kolon("FAX1", {.shown = false}),
      Kolon("FAX2", {.shown = false}),
      Kolon("EMAIL", {.shown = false}),
  };
}

// Builds one status button with its hint and the shared object name; the caption, a count, is set
// later by TusSonuclari or SepetSayisiYaz.
QToolButton *durumTusu(const QString &hint)
{
  auto *button = new QToolButton;
  button->setToolTip(hint);
  button->setMinimumSize(56, 32);
  button->setObjectName(QStringLiteral("durumtusu"));
  return button;
}

} // namespace

Tseccari::Tseccari(QWidget *owner, ServerConnection &bag_, TSonucBilgisi &bilgim_)
    : QDialog(owner), bag(bag_), bilgim(bilgim_)
{
  setObjectName(QStringLiteral("Tseccari"));
  setWindowTitle(QStringLiteral("Cari Seçimi"));

  sBitBtn2 = new QToolButton;
  sBitBtn2->setToolTip(QStringLiteral("Tüm Carileri Listeler"));
  sBitBtn2->setIcon(QIcon(QStringLiteral(":/icons/ara.svg")));
  sBitBtn2->setText(QStringLiteral("Tümü"));
  sBitBtn2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  sBitBtn2->setMinimumHeight(32);
  sepettus = durumTusu(QStringLiteral("Sipariş sepetinde \r\nstok olan carileri listeler."));
  alinditus = durumTusu(QStringLiteral("Yeni Alınan \r\nSiparişleri Listeler"));
  onaylanditus = durumTusu(QStringLiteral("Onaylanan Siparişler"));
  goruldutus = durumTusu(QStringLiteral("Görülen Siparişler"));
  // Goruldu starts with "0", while the other status buttons start without a caption.
  goruldutus->setText(QStringLiteral("0"));
  parcalihazirlandi = durumTusu(QStringLiteral("Eksik Hazırlanan siparişler"));
  hazirlanditus = durumTusu(QStringLiteral("Hazırlanan Siparişler"));
  sevktus = durumTusu(QStringLiteral("Sevk Edilen Siparişler"));
  NEdit1 = new QLineEdit;
  NEdit1->setObjectName(QStringLiteral("NEdit1"));
  NEdit1->setMinimumWidth(300);
  // The filter catches Enter here so that a search runs instead of the dialog handling the key.
  NEdit1->installEventFilter(this);
  // textEdited fires only for typing, not for the setText below, so forcing upper case does not
  // loop. The cursor is put back because setText moves it to the end.
  connect(NEdit1, &QLineEdit::textEdited, NEdit1, [this](const QString &text) {
    const QString upper = text.toUpper();
    if (upper != text) {
      const int cursor = NEdit1->cursorPosition();
      NEdit1->setText(upper);
      NEdit1->setCursorPosition(cursor);
    }
  });
  auto *top = new QHBoxLayout;
  top->addWidget(sBitBtn2);
  // Codes 1 to 7 follow the buttons' order and go unchanged to DurumListesi.
  const std::pair<QToolButton *, int> lists[] = {{sepettus, 1},   {alinditus, 2},         {onaylanditus, 3},
                                                 {goruldutus, 4}, {parcalihazirlandi, 5}, {hazirlanditus, 6},
                                                 {sevktus, 7}};
  for (const auto &[button, code] : lists) {
    top->addWidget(button);
    // code is copied into the outer lambda, so the inner lambda may capture it by reference during
    // the guarded call.
    connect(button, &QToolButton::clicked, this, [this, code] { RunGuarded([&] { DurumListesi(code); }); });
  }
  top->addSpacing(12);
  top->addWidget(NEdit1, 1);
  connect(sBitBtn2, &QToolButton::clicked, this, [this] { RunGuarded([this] { sBitBtn2Click(); }); });

  cxGrid1 = new DataGrid;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  cxGrid1->setColumns(cariKolonlari());
  cxGrid1->setDataSet(&CARILER);
  cxGrid1->setRowHeight(30);
  // Double-click acts as Seç; focusing another row rewrites the card.
  connect(cxGrid1, &DataGrid::rowDoubleClicked, this, [this] { Button1Click(); });
  connect(cxGrid1, &DataGrid::focusedRowChanged, this, &Tseccari::KartiYaz);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setAccessibleName(QStringLiteral("Cari Seçimi Menüsü"));
  C1 = PopupMenu1->addAction(QStringLiteral("Cari Özeti Göster"));
  PopupMenu1->addSeparator();
  B1 = PopupMenu1->addAction(QStringLiteral("Bakiyelerini Göster"));
  PopupMenu1->addSeparator();
  CariAlSatTablosuSatcl1 = PopupMenu1->addAction(QStringLiteral("Cari Alış Satış Tablosu (Satıcılı)"));
  CariTopluAlacakVadeleri1 = PopupMenu1->addAction(QStringLiteral("Cari Toplu Alacak Vadeleri"));
  connect(C1, &QAction::triggered, this, [this] { RunGuarded([this] { C1Click(); }); });
  connect(B1, &QAction::triggered, this, [this] { RunGuarded([this] { B1Click(); }); });
  connect(CariAlSatTablosuSatcl1, &QAction::triggered, this,
          [this] { RunGuarded([this] { CariAlSatTablosuSatcl1Click(); }); });
  connect(CariTopluAlacakVadeleri1, &QAction::triggered, this,
          [this] { RunGuarded([this] { CariTopluAlacakVadeleri1Click(); }); });
  // The menu opens at the point the grid reports; the dealer actions read the row that is focused
  // when they are chosen.
  connect(cxGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) { PopupMenu1->exec(at); });

  kart = new QGroupBox(QStringLiteral("Cari Bilgileri"));
  kart->setObjectName(QStringLiteral("kart"));
  kart->setFixedWidth(340);
  auto *card = new QGridLayout(kart);
  int row = 0;
  // Adds the caption in column 0 and one label per value in column 1, advancing row once per
  // value. E.g. "Adres:" takes three rows for adres1, adres2 and ilce, and its caption sits beside
  // the first of them.
  const auto satir = [&](const char *caption, std::initializer_list<QLabel **> values) {
    auto *c = new QLabel(QString::fromUtf8(caption));
    c->setAlignment(Qt::AlignRight | Qt::AlignTop);
    card->addWidget(c, row, 0);
    for (QLabel **value : values) {
      *value = new QLabel;
      (*value)->setWordWrap(true);
      (*value)->setTextInteractionFlags(Qt::TextSelectableByMouse);
      card->addWidget(*value, row++, 1);
    }
  };
  satir("CariKod:", {&carikod});
  satir("Cari Adı:", {&cariadi});
  satir("Yetkili:", {&yetkili});
  satir("Özel Kod:", {&ozelkod});
  satir("Ana Grup:", {&anagrup});
  satir("Alt Grup:", {&altgrup});
  satir("Adres:", {&adres1, &adres2, &ilce});
  satir("Telefon:", {&telefon1, &telefon2});
  satir("Fax:", {&fax1, &fax2});
  satir("Gsm:", {&gsm});
  satir("Vergi D.:", {&vergi});
  satir("E-mail:", {&email});
  satir("Bakiye:", {&bakiye});
  satir("İndirim %:", {&indirim});
  satir("Vade (Gün):", {&vade});
  // Only the balance is right-aligned, as an amount.
  bakiye->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // The stretch row after the last label keeps the labels packed at the top of the card.
  card->setRowStretch(row, 1);
  card->setColumnStretch(1, 1);
  // The card stays hidden until KartiYaz finds a focused row.
  kart->hide();

  Button1 = new QPushButton(QStringLiteral("Seç"));
  Button2 = new QPushButton(QStringLiteral("Vazgeç"));
  for (QPushButton *b : {Button1, Button2}) {
    // With autoDefault off, a focused button does not become the default button that Enter would
    // press.
    b->setAutoDefault(false);
    b->setMinimumSize(120, 40);
  }
  connect(Button1, &QPushButton::clicked, this, &Tseccari::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tseccari::Button2Click);

  auto *middle = new QHBoxLayout;
  middle->addWidget(cxGrid1, 1);
  middle->addWidget(kart);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(Button1);
  bottom->addWidget(Button2);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);
}

Tseccari::~Tseccari()
{
  cxGrid1->setDataSet(nullptr); // the grid lets go before the dataset goes
}

int Tseccari::calistir()
{
  return ExecHook ? ExecHook(*this) : exec();
}

void Tseccari::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  if (const QScreen *s = screen()) {
    const QRect area = s->availableGeometry();
    // Fills the screen's available area less 50 on each side: on a 1920×1040 area the dialog is
    // 1820×940 at (50, 50). This is set after the base showEvent, so it overrides any earlier
    // size.
    setGeometry(area.left() + 50, area.top() + 50, area.width() - 100, area.height() - 100);
  }
  NEdit1->setFocus();
}

bool Tseccari::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == NEdit1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Returning true keeps the key from reaching the edit and the dialog.
      RunGuarded([this] { Ara(); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Tseccari::SepetSayisiYaz()
{
  auto bil = std::make_unique<TSonucBilgisi>();
  bil->Kopyala(bilgim);
  int count = 0;
  // Runs without retry. If the call fails, count stays 0 and the button shows no number.
  CallOnMainConnectionNoRetry(
      bag, [&](TServerMethods1Client &client) { count = client.SepetSayisi(std::move(bil)); });
  sepettus->setText(SepetTusuYazisi(count));
}

void Tseccari::TusSonuclari()
{
  auto bil = std::make_unique<TSonucBilgisi>();
  bil->Kopyala(bilgim);
  TTusSonuclari sonuc;
  // A null answer leaves sonuc as constructed, and its counts are shown anyway.
  CallOnMainConnectionNoRetry(bag, [&](TServerMethods1Client &client) {
    if (ClientRef<TTusSonuclari> r = client.TusSonuclariVer(std::move(bil)))
      sonuc.Kopyala(*r);
  });
  alinditus->setText(QString::number(sonuc.Alindi()));
  onaylanditus->setText(QString::number(sonuc.Onaylandi()));
  goruldutus->setText(QString::number(sonuc.Goruldu()));
  parcalihazirlandi->setText(QString::number(sonuc.ParcaliHazirlandi()));
  hazirlanditus->setText(QString::number(sonuc.Hazirlandi()));
  sevktus->setText(QString::number(sonuc.SevkEdildi()));
}

void Tseccari::listeyiKur(const std::function<ClientRef<DBXReader>(TServerMethods1Client &)> &fetch)
{
  // Loads inside ListLoader for the grid; DisableControls and EnableControls bracket SetData so
  // the grid is not updated while the data is replaced. A null reader yields an empty list.
  ListLoader(this, cxGrid1, nullptr).loadHere([&] {
    CallOnMainConnectionNoRetry(bag, [&](TServerMethods1Client &client) {
      ClientRef<DBXReader> reader = fetch(client);
      CARILER.DisableControls();
      CARILER.SetData(reader ? wire::TableMap(reader->table()) : wire::TableMap{});
      ParaBicimiUygula(CARILER);
      CARILER.EnableControls();
    });
  });
  // Runs after every load: with no rows the first row is not focused, and KartiYaz hides the card
  // when no row is focused.
  cxGrid1->bestFit();
  if (CARILER.RecordCount() > 0)
    cxGrid1->focusRow(0);
  KartiYaz();
}

void Tseccari::Ara()
{
  auto bil = std::make_unique<TSonucBilgisi>();
  bil->Kopyala(bilgim);
  const QString aranan = CariAramaMetni(NEdit1->text());
  // bil is moved into the call, so each search builds a new copy of bilgim.
  listeyiKur([&](TServerMethods1Client &client) { return client.CariAra(std::move(bil), aranan); });
  NEdit1->selectAll();
  NEdit1->setFocus();
}

void Tseccari::sBitBtn2Click()
{
  // Clearing first makes Ara send an empty search text.
  NEdit1->clear();
  Ara();
}

void Tseccari::DurumListesi(int n)
{
  auto bil = std::make_unique<TSonucBilgisi>();
  bil->Kopyala(bilgim);
  listeyiKur([&](TServerMethods1Client &client) { return client.CariSepetVer(std::move(bil), n); });
  // Only the basket list (code 1) hands focus back to the search edit.
  if (n == 1) {
    NEdit1->selectAll();
    NEdit1->setFocus();
  }
}

QString Tseccari::odakliDeger(const char *field) const
{
  const int row = cxGrid1->focusedRow();
  const Field *f = CARILER.FindField(QString::fromLatin1(field));
  // Empty text when no row is focused or the field is absent.
  return row < 0 || !f ? QString() : CARILER.CellText(row, f->Index());
}

int Tseccari::odakliCarino() const
{
  const int row = cxGrid1->focusedRow();
  const Field *f = CARILER.FindField(QStringLiteral("CARINO"));
  // Gives 0 when no row is focused, when CARINO is missing or when the value is not numeric;
  // callers treat 0 as no dealer.
  return row < 0 || !f ? 0 : CARILER.CellValue(row, f->Index()).toInt();
}

void Tseccari::KartiYaz()
{
  // With no focused row the card is hidden rather than left showing the previous dealer.
  if (cxGrid1->focusedRow() < 0) {
    kart->hide();
    return;
  }
  const auto d = [this](const char *field) { return odakliDeger(field); };
  carikod->setText(d("CARIKOD"));
  cariadi->setText(d("CARIADI"));
  yetkili->setText(d("YETKILI"));
  ozelkod->setText(d("OZELKOD"));
  anagrup->setText(d("ANAGRUP"));
  altgrup->setText(d("ALTGRUP"));
  adres1->setText(d("ADRES1"));
  adres2->setText(d("ADRES2"));
  // ILCE and IL share one label joined by "/"; an empty field still leaves the slash, as with
  // VERGIDAIRESI and VERGINO below.
  ilce->setText(d("ILCE") + QStringLiteral("/") + d("IL"));
  vergi->setText(d("VERGIDAIRESI") + QStringLiteral("/") + d("VERGINO"));
  telefon1->setText(d("TEL1"));
  telefon2->setText(d("TEL2"));
  fax1->setText(d("FAX1"));
  fax2->setText(d("FAX2"));
  gsm->setText(d("GSM"));
  email->setText(d("EMAIL"));
  const Field *tl = CARILER.FindField(QStringLiteral("TLBAKIYE"));
  const double balance = tl ? CARILER.CellValue(cxGrid1->focusedRow(), tl->Index()).toDouble() : 0.0;
  // The balance is formatted from the raw cell value, not the cell text, and is followed by the
  // DURUM text.
  bakiye->setText(FormatFloat(kParaBicimi, balance) + QStringLiteral(" ") + d("DURUM"));
  vade->setText(d("VADE"));
  indirim->setText(d("INDIRIM"));
  kart->show();
}

void Tseccari::Button1Click()
{
  // Nothing happens without a focused row or with a dealer number of 0 or less, so double-clicking
  // an empty grid does not accept.
  if (cxGrid1->focusedRow() < 0)
    return;
  const int carino = odakliCarino();
  if (carino <= 0)
    return;
  // These setters change the caller's record itself before the dialog closes.
  bilgim.SetCARINO(carino);
  bilgim.Setcarikod(odakliDeger("CARIKOD"));
  bilgim.SetCariAdi(odakliDeger("CARIADI"));
  accept();
}

void Tseccari::B1Click()
{
  if (cxGrid1->focusedRow() < 0)
    return;
  const int carino = odakliCarino();
  if (carino <= 0)
    return;
  // The focused dealer's balances; the login record itself stays as it is.
  TSonucBilgisi bilgi;
  bilgi.Kopyala(bilgim);
  bilgi.SetCARINO(carino);
  BakiyeSiparisleriAc(this, bag, bilgi, BakiyeAcilisi::CariSecimi, bilgim.MusteriTipi(), true);
}

void Tseccari::Button2Click()
{
  ProgramiSonlandir(0);
  reject(); // reached only under the termination test hook
}

void Tseccari::C1Click()
{
  const int carino = odakliCarino();
  if (carino <= 0)
    return;
  // TekTarih leaves a single date to pick, and that day serves as both ends of report 6's range.
  Ttarihsec tarih(this);
  tarih.TekTarih();
  if (tarih.calistir() != QDialog::Accepted)
    return;
  const QDate gun = tarih.DateTimePicker1->date();
  // The salesperson name comes from the focused row's SATICISI.
  RaporAl(6, carino, odakliDeger("SATICISI"), gun, gun);
}

void Tseccari::CariAlSatTablosuSatcl1Click()
{
  const int carino = odakliCarino();
  if (carino <= 0)
    return;
  Ttarihsec tarih(this);
  // Without TekTarih both pickers are used, giving report 7 a start and an end date.
  if (tarih.calistir() != QDialog::Accepted)
    return;
  // The focused dealer's table: the report is asked for the row the user
  // chose, not for the dealer served before.
  RaporAl(7, carino, odakliDeger("SATICISI"), tarih.DateTimePicker1->date(), tarih.DateTimePicker2->date());
}

void Tseccari::CariTopluAlacakVadeleri1Click()
{
  // Needs no focused dealer: it requests report 6 with dealer 0. The salesperson is the user's own
  // ADI when MusteriTipi is 1, and "." otherwise.
  Ttarihsec tarih(this);
  tarih.TekTarih();
  if (tarih.calistir() != QDialog::Accepted)
    return;
  const QDate gun = tarih.DateTimePicker1->date();
  RaporAl(6, 0, bilgim.MusteriTipi() == 1 ? bilgim.ADI() : QStringLiteral("."), gun, gun);
}

void Tseccari::RaporAl(int raporno, int carino, const QString &saticiadi, const QDate &tarih1,
                       const QDate &tarih2)
{
  const QString path = RaporDosyasi(raporno, carino);
  // A file that cannot be removed would be opened stale: then nothing opens.
  if (QFile::exists(path) && !QFile::remove(path))
    return;
  QDir().mkpath(QFileInfo(path).absolutePath()); // a fresh account may have no documents folder yet
  // Runs without retry. Any std::exception from the fetch or the save is swallowed, so a failure
  // just leaves no file.
  CallOnMainConnectionNoRetry(bag, [&](TServerMethods1Client &client) {
    try {
      qint64 size = 0;
      ClientRef<MemoryStream> stream =
          client.RaporGetir(raporno, raporno, bilgim.Sirano(), carino, saticiadi,
                            wire::toOleDate(tarih1.startOfDay()), wire::toOleDate(tarih2.startOfDay()), size);
      AkisiKaydet(stream.get(), size, path); // an incomplete report is not saved
    } catch (const std::exception &) {
      // A report that cannot be fetched simply is not opened.
    }
  });
  // Because any earlier file was removed above, an existing file here was written by this call.
  if (QFile::exists(path))
    KabuktaAc(path);
}
