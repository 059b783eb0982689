/*
 * The quick order window: the dealer pastes or types lines, or picks a spreadsheet or CSV file,
 * and they are parsed into HizliSatir values and appended to `liste`. The lines waiting for a
 * match are sent to the server through `loader_`, and its answer is applied back to `liste`. Every
 * change ends in goster(), which rebuilds the `satirlar` data set the grid shows from `liste`.
 * Ambiguous lines are settled in a candidate picker, and SepeteEkle moves the ready lines into the
 * basket. HizliSiparisAc runs the window and refreshes the basket when anything was added.
 */
#include "ui/basket/hizlisiparis.h"

#include "server/async.h"
#include "server/callpatterns.h"
#include "server/servermethods.h"
#include "ui/basket/sepetislemi.h"
#include "ui/common/fielddictionary.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"

#include <sheets/exceloku.h>
#include <wire/baglantiu.h>

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <stdexcept>

// Empty by default, so the modal exec, the file dialog and the candidate picker run; static, so
// one setting applies to every window.
std::function<int(THizliSiparis &)> THizliSiparis::ExecHook;
std::function<QString()> THizliSiparis::DosyaSecHook;
std::function<int(const QList<HizliAday> &)> THizliSiparis::AdaySecHook;

namespace {

using K = CellKind;

// The columns of the fields liste.tablo() fills; only KOD and MIKTAR are editable, and their edits
// come back through cellEdited to HucreDegisti.
QList<GridColumn> satirKolonlari()
{
  return {
      Kolon("SIRA", {.searchable = false}),
      Kolon("KOD", {.editable = true}),
      Kolon("MIKTAR", {.weight = 3, .editable = true}),
      Kolon("SONUC"),
      Kolon("STOKKODU"),
      Kolon("BARKOD", {.weight = 5}),
      Kolon("STOKADI", {.weight = 10}),
      Kolon("MARKA", {.weight = 4}),
      Kolon("FIYAT", {.caption = "Birim Fiyat", .weight = 3}),
      Kolon("INDIRIMYAZI", {.caption = "İndirim Oran", .weight = 3}),
      Kolon("NETFIYAT", {.caption = "Net Fiyat", .weight = 3}),
      Kolon("NETTUTAR", {.weight = 3, .footer = FooterKind::Sum}),
      Kolon("DURUM", {.caption = "Depo1", .weight = 3, .searchable = true}),
  };
}

// Buttons share one fixed height of 42 pixels; autoDefault is off so that Enter in the dialog does
// not press whichever button last had focus.
QPushButton *dugme(const QString &ikon, const QString &metin, int genislik)
{
  auto *b = new QPushButton(QIcon(ikon), metin);
  b->setFixedSize(genislik, 42);
  b->setIconSize(QSize(24, 24));
  b->setAutoDefault(false);
  return b;
}

} // namespace

THizliSiparis::THizliSiparis(QWidget *owner, const SepetIslemi &islem) : QDialog(owner), islem_(islem)
{
  setObjectName(QStringLiteral("THizliSiparis"));
  setWindowTitle(QStringLiteral("Hızlı Sipariş"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  auto *ipucu = new QLabel(QStringLiteral(
      "Her satıra bir parça kodu ve adedini yazınız ya da yapıştırınız (Excel, e-posta, barkod okuyucu). "
      "Kod olarak stok kodu, barkod, OEM numarası veya finish kodu yazılabilir."));
  ipucu->setWordWrap(true);
  satirlarGir = new QPlainTextEdit;
  satirlarGir->setObjectName(QStringLiteral("satirlarGir"));
  satirlarGir->setPlaceholderText(QStringLiteral("1K0615301 2\n8691234567890;5\nW712/75\t10"));
  satirlarGir->setTabChangesFocus(true);
  satirlarGir->setFixedHeight(110);
  listeyeEkle = dugme(QStringLiteral(":/icons/evet.svg"), QStringLiteral("Listeye Ekle"), 170);
  listeyeEkle->setObjectName(QStringLiteral("listeyeEkle"));
  listeyeEkle->setToolTip(QStringLiteral("Ctrl+Enter"));
  dosyadanAl = dugme(QStringLiteral(":/icons/excel.svg"), QStringLiteral("Dosyadan Al"), 170);
  dosyadanAl->setObjectName(QStringLiteral("dosyadanAl"));
  temizle = dugme(QStringLiteral(":/icons/temizle.svg"), QStringLiteral("Listeyi Temizle"), 170);
  temizle->setObjectName(QStringLiteral("temizle"));
  auto *girisDugmeleri = new QVBoxLayout;
  girisDugmeleri->setSpacing(2);
  girisDugmeleri->addWidget(listeyeEkle);
  girisDugmeleri->addWidget(dosyadanAl);
  girisDugmeleri->addWidget(temizle);
  girisDugmeleri->addStretch();
  auto *giris = new QHBoxLayout;
  giris->addWidget(satirlarGir, 1);
  giris->addLayout(girisDugmeleri);

  // The grid shows the `satirlar` data set, which goster() refills from `liste` on every change;
  // sorting stays off because grid rows are used as indexes into `liste`.
  cxGrid1 = new DataGrid;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  cxGrid1->setColumns(satirKolonlari());
  cxGrid1->setDataSet(&satirlar);
  cxGrid1->setSortingEnabled(false);
  SetUpListGrid(*cxGrid1);
  // The columns share the grid's width on a wide screen and fit their content
  // on a narrow one; again when the lines change, so that the total stays whole.
  connect(cxGrid1, &DataGrid::resized, this, &THizliSiparis::genislikler);
  connect(cxGrid1, &DataGrid::cellEdited, this, [this](int row, const QString &key, const QString &text) {
    RunGuarded([&] { HucreDegisti(row, key, text); });
  });
  connect(cxGrid1, &DataGrid::rowDoubleClicked, this,
          [this](int row, const QString &) { RunGuarded([&] { ParcaSec(row); }); });
  satirMenusu = new QMenu(this);
  satirMenusu->setAccessibleName(QStringLiteral("Satır Menüsü"));
  QAction *sec = satirMenusu->addAction(QStringLiteral("Parça Seç"));
  satirMenusu->addSeparator();
  QAction *sil = satirMenusu->addAction(QStringLiteral("Satır Sil"));
  connect(sec, &QAction::triggered, this,
          [this] { RunGuarded([this] { ParcaSec(cxGrid1->focusedRow()); }); });
  connect(sil, &QAction::triggered, this, [this] { SatirSil(cxGrid1->focusedRow()); });
  // The menu opens only over a focused row, so Parça Seç and Satır Sil get a real index; both
  // handlers still check the range themselves.
  connect(cxGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) {
    if (cxGrid1->focusedRow() >= 0)
      satirMenusu->exec(at);
  });

  mesgul = new BusyIndicator;
  ozetLabel = new QLabel;
  ozetLabel->setObjectName(QStringLiteral("ozetLabel"));
  QFont ozetFont = font;
  ozetFont.setBold(true);
  ozetLabel->setFont(ozetFont);
  sepeteEkle = dugme(QStringLiteral(":/icons/evet.svg"), QStringLiteral("Sepete Ekle"), 150);
  sepeteEkle->setObjectName(QStringLiteral("sepeteEkle"));
  kapat = dugme(QStringLiteral(":/icons/hayir.svg"), QStringLiteral("Kapat"), 150);
  kapat->setObjectName(QStringLiteral("kapat"));
  auto *alt = new QHBoxLayout;
  alt->setContentsMargins(4, 4, 4, 4);
  alt->addWidget(mesgul);
  alt->addWidget(ozetLabel, 1);
  alt->addWidget(sepeteEkle);
  alt->addWidget(kapat);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(ipucu);
  layout->addLayout(giris);
  layout->addWidget(cxGrid1, 1);
  layout->addLayout(alt);

  // The loader drives the grid and busy indicator while a match runs; the entry box and every
  // button but Kapat are handed to it too, so the dealer cannot add, clear or send lines
  // mid-match.
  loader_ = new ListLoader(this, cxGrid1, mesgul);
  loader_->setAlsoDisabled({satirlarGir, listeyeEkle, dosyadanAl, temizle, sepeteEkle});
  connect(listeyeEkle, &QPushButton::clicked, this, [this] { RunGuarded([this] { ListeyeEkle(); }); });
  connect(dosyadanAl, &QPushButton::clicked, this, [this] { RunGuarded([this] { DosyadanAl(); }); });
  // Not run through RunGuarded; Temizle returns by itself while a match is loading.
  connect(temizle, &QPushButton::clicked, this, &THizliSiparis::Temizle);
  connect(sepeteEkle, &QPushButton::clicked, this, [this] { RunGuarded([this] { SepeteEkle(); }); });
  connect(kapat, &QPushButton::clicked, this, &QDialog::reject);

  // As large as its lines want, within the screen.
  const QRect alan = screen() ? screen()->availableGeometry() : QRect(0, 0, 1400, 760);
  // For example, an available area of 1280×720 gives a window of 1240×680; a 1920×1040 one is
  // capped at 1400×760.
  resize(qMin(1400, alan.width() - 40), qMin(760, alan.height() - 40));
  // On the empty list this shows no rows, an empty summary and a disabled Sepete Ekle.
  goster();
  satirlarGir->setFocus();
}

// The lines go before the grid does: the grid lets go of them first.
THizliSiparis::~THizliSiparis()
{
  cxGrid1->setDataSet(nullptr);
}

QString THizliSiparis::summary() const
{
  return ozetLabel->text();
}

bool THizliSiparis::isMatching() const
{
  return loader_->isLoading();
}

void THizliSiparis::keyPressEvent(QKeyEvent *event)
{
  // Ctrl+Enter in the box adds its lines; Enter alone is a new line there.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & Qt::ControlModifier)) {
    RunGuarded([this] { ListeyeEkle(); });
    return;
  }
  // Delete in the grid removes the focused line.
  if (event->key() == Qt::Key_Delete && cxGrid1->isAncestorOf(focusWidget())) {
    SatirSil(cxGrid1->focusedRow());
    return;
  }
  // Other keys, Escape included, keep the dialog's own handling.
  QDialog::keyPressEvent(event);
}

// Text that yields no line, such as blank lines only, stays in the box; otherwise the box is
// emptied before the lines are added and matched.
void THizliSiparis::ListeyeEkle()
{
  const QList<HizliSatir> yeni = HizliSatirlariAyir(satirlarGir->toPlainText());
  if (yeni.isEmpty()) {
    satirlarGir->setFocus();
    return;
  }
  satirlarGir->clear();
  eklenenleriEslestir(yeni);
}

void THizliSiparis::DosyadanAl()
{
  const QString dosyaAdi =
      DosyaSecHook ? DosyaSecHook()
                   : QFileDialog::getOpenFileName(this, QStringLiteral("Dosyadan Al"), QString(),
                                                  QStringLiteral("Excel ve CSV (*.xlsx *.xls *.csv *.txt)"));
  if (!dosyaAdi.isEmpty())
    DosyadanAl(dosyaAdi);
}

// Only a std::runtime_error from reading the file is shown to the dealer; a file that yields no
// line gets a warning, and neither case changes the list.
void THizliSiparis::DosyadanAl(const QString &dosyaAdi)
{
  QList<HizliSatir> yeni;
  try {
    yeni = HizliSatirlariTablodan(sheets::TabloDosyasiOku(dosyaAdi, HizliSiparisListesi::kEnCokSatir + 1));
  } catch (const std::runtime_error &e) {
    MesajGoster(QString::fromStdString(e.what()), mtError, msgButtons({mbOK}), 0, mbOK);
    return;
  }
  if (yeni.isEmpty()) {
    MesajGoster(QStringLiteral("Dosyada sipariş satırı bulunamadı !"), mtWarning, msgButtons({mbOK}), 0,
                mbOK);
    return;
  }
  eklenenleriEslestir(yeni);
}

// ekle fills up to kEnCokSatir: with 1990 lines held and 25 added, 10 fit and the warning reports
// 15. goster() runs first so the new lines appear as waiting before the warning and the match.
void THizliSiparis::eklenenleriEslestir(const QList<HizliSatir> &yeni)
{
  const int sigmayan = liste.ekle(yeni);
  goster();
  if (sigmayan > 0)
    MesajGoster(QStringLiteral("Listeye en çok %1 satır eklenebilir; %2 satır eklenmedi !")
                    .arg(HizliSiparisListesi::kEnCokSatir)
                    .arg(sigmayan),
                mtWarning, msgButtons({mbOK}), 0, mbOK);
  eslestir();
}

// Only waiting lines are sent. `hangileri` is captured by value so the answer's SATIR indexes map
// back to the same lines, and the request text is built before loading starts.
void THizliSiparis::eslestir()
{
  const QList<int> hangileri = liste.bekleyenler();
  if (hangileri.isEmpty())
    return;
  const QString istek = liste.eslesmeIstegi(hangileri);
  const TSonucBilgisi &bilgi = islem_.sbilgi;
  loader_->load<wire::TableMap>(
      islem_.bagc,
      [istek, &bilgi](TServerMethods1Client &client) {
        // HizliSiparisEsle takes its TSonucBilgisi by unique_ptr, so each call gets a fresh copy
        // and `bilgi` itself stays in place.
        auto copy = std::make_unique<TSonucBilgisi>();
        copy->Kopyala(bilgi);
        ClientRef<DBXReader> reader = client.HizliSiparisEsle(std::move(copy), istek);
        // With no reader an empty table is applied.
        return reader ? reader->table() : wire::TableMap();
      },
      [this, hangileri](wire::TableMap &&cevap) { liste.eslesmeleriUygula(hangileri, cevap); },
      [this](const ListLoader::Outcome &outcome) {
        goster();
        if (!outcome.ok)
          MesajGoster(ListLoader::message(outcome), mtError, msgButtons({mbOK}), 0, mbOK);
        // A line of several parts waits for the dealer's choice.
        for (int i = 0; i < liste.size(); ++i)
          if (liste.at(i).sonuc == EslesmeSonucu::Secilecek) {
            cxGrid1->focusRow(i, QStringLiteral("SONUC"));
            cxGrid1->setFocus();
            return;
          }
      });
}

void THizliSiparis::goster()
{
  // SetData replaces the rows, so focus is saved and restored only when its index still exists:
  // focus on row 5 is dropped once the list holds 5 lines (rows 0 to 4).
  const int odak = cxGrid1->focusedRow();
  // The grid hears of the new lines once, with their money formats.
  satirlar.DisableControls();
  satirlar.SetData(liste.tablo());
  ParaBicimiUygula(satirlar);
  satirlar.EnableControls();
  if (odak >= 0 && odak < satirlar.RecordCount())
    cxGrid1->focusRow(odak);
  genislikler();
  ozetLabel->setText(liste.ozet());
  // Enabled only when no match is running and at least one line is ready.
  sepeteEkle->setEnabled(!loader_->isLoading() && !liste.hazirlar().isEmpty());
}

// Sized by the screen's width, not the window's; without a screen the window's width is used.
void THizliSiparis::genislikler()
{
  cxGrid1->applyWidthRule(screen() ? screen()->geometry().width() : width());
}

// Ignored while matching: the answer is applied by position to the lines asked for, and clearing
// them would leave those positions pointing nowhere.
void THizliSiparis::Temizle()
{
  if (loader_->isLoading())
    return;
  liste.temizle();
  goster();
  satirlarGir->setFocus();
}

void THizliSiparis::SatirSil(int satir)
{
  if (loader_->isLoading() || satir < 0 || satir >= liste.size())
    return;
  liste.sil(satir);
  goster();
}

// Ignored while matching, as in Temizle. A blanked code is dropped and the line keeps its old one;
// a new code makes the line wait again, and eslestir sends just that line. A new quantity is only
// checked: an invalid one warns with kAdetUyarisi and leaves the line not ready.
void THizliSiparis::HucreDegisti(int satir, const QString &kolon, const QString &metin)
{
  if (loader_->isLoading() || satir < 0 || satir >= liste.size())
    return;
  if (kolon == QLatin1String("KOD")) {
    if (metin.trimmed().isEmpty())
      return;
    liste.kodDegistir(satir, metin);
    goster();
    eslestir();
  } else if (kolon == QLatin1String("MIKTAR")) {
    liste.miktarDegistir(satir, metin);
    goster();
    if (!liste.at(satir).girdi.gecerli)
      MesajGoster(kAdetUyarisi, mtWarning, msgButtons({mbOK}), 0, mbOK);
  }
}

void THizliSiparis::ParcaSec(int satir)
{
  if (loader_->isLoading() || satir < 0 || satir >= liste.size())
    return;
  const HizliSiparisSatiri &s = liste.at(satir);
  // Only a line with two or more candidates has a choice to make; a single match or no match is
  // left alone.
  if (s.adaylar.size() < 2)
    return;
  const int secilen = AdaySecHook ? AdaySecHook(s.adaylar) : AdaySec(this, s);
  // A negative index means the picker was cancelled, and the line is unchanged.
  if (secilen < 0)
    return;
  liste.adaySec(satir, secilen);
  goster();
  if (liste.at(satir).sonuc == EslesmeSonucu::SatistaDegil)
    MesajGoster(QStringLiteral("Seçilen parça satıştan kalkmıştır !"), mtWarning, msgButtons({mbOK}), 0,
                mbOK);
}

// With 10 lines of which 7 are ready, the dealer is asked to send 7 and keep 3; No sends nothing.
// When every line is ready, no question is asked.
void THizliSiparis::SepeteEkle()
{
  if (loader_->isLoading())
    return;
  const QList<int> hazir = liste.hazirlar();
  if (hazir.isEmpty()) {
    MesajGoster(QStringLiteral("Sepete eklenecek eşleşmiş satır yok !"), mtWarning, msgButtons({mbOK}), 0,
                mbOK);
    return;
  }
  const int kalan = liste.size() - int(hazir.size());
  if (kalan > 0 &&
      MesajGoster(
          QStringLiteral("%1 satır eşleşmedi ya da hatalı; bu satırlar listede kalacak. Eşleşen %2 satır "
                         "sepete eklensin mi ?")
              .arg(kalan)
              .arg(hazir.size()),
          mtConfirmation, msgButtons({mbYes, mbNo}), 0, mbYes) != mrYes)
    return;
  const QString istek = liste.sepetIstegi(hazir);
  qint32 yazilan = 0;
  // SepeteTopluEkle takes its TSonucBilgisi by unique_ptr, so a copy is made while islem_.sbilgi
  // still supplies CARINO().
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(islem_.sbilgi);
  // When the call does not go through, the lines stay in the list and nothing is counted.
  if (!CallOnMainConnection(islem_.bagc, [&](TServerMethods1Client &client) {
        yazilan = client.SepeteTopluEkle(std::move(copy), islem_.sbilgi.CARINO(), istek);
      }))
    return;
  // `eklenen` adds up over every send while the window is open; the window closes itself once no
  // line is left.
  eklenen += int(hazir.size());
  liste.kaldir(hazir);
  goster();
  MesajGoster(QStringLiteral("%1 satır sepete eklendi !").arg(hazir.size()), mtInformation,
              msgButtons({mbOK}), 0, mbOK);
  Q_UNUSED(yazilan);
  if (liste.size() == 0)
    accept();
}

// Picks one of the line's candidates and returns its index in satir.adaylar, or -1 when Vazgeç is
// pressed or the window is closed.
int THizliSiparis::AdaySec(QWidget *owner, const HizliSiparisSatiri &satir)
{
  // The candidates outlive the window and its grid.
  ClientDataSet adaylar;
  QDialog pencere(owner);
  pencere.setWindowTitle(QStringLiteral("Parça Seç"));
  auto *baslik = new QLabel(
      QStringLiteral("\"%1\" birden fazla parçayla eşleşti. Lütfen birini seçiniz:").arg(satir.girdi.kod));
  using wire::ColumnType;
  wire::TableMap tablo;
  tablo.columns = {{"STOKKODU", ColumnType::Text, 50}, {"BARKOD", ColumnType::Text, 50},
                   {"STOKADI", ColumnType::Text, 200}, {"MARKA", ColumnType::Text, 50},
                   {"NETFIYAT", ColumnType::Double},   {"DURUM", ColumnType::Int32}};
  // Rows are in the order of satir.adaylar, so the grid row picked is the candidate index adaySec
  // expects; a candidate no longer sold is marked in its name.
  for (const HizliAday &a : satir.adaylar)
    tablo.rows.append(wire::Row{a.kod, a.barkod,
                                a.satisDisi ? a.adi + QStringLiteral(" (satıştan kalktı)") : a.adi, a.marka,
                                a.netFiyat, a.durum});
  adaylar.SetData(std::move(tablo));
  ParaBicimiUygula(adaylar);
  auto *grid = new DataGrid;
  grid->setColumns({Kolon("STOKKODU", {.weight = 2}), Kolon("BARKOD"),
                    Kolon("STOKADI", {.weight = 4, .kind = K::Text}), Kolon("MARKA", {.weight = 2}),
                    Kolon("NETFIYAT", {.caption = "Net Fiyat", .weight = 1}),
                    Kolon("DURUM", {.caption = "Depo1", .searchable = true})});
  grid->setDataSet(&adaylar);
  SetUpListGrid(*grid);
  int secilen = -1;
  // A double-click picks its row at once; Seç takes the focused row and keeps the window open when
  // there is none.
  QObject::connect(grid, &DataGrid::rowDoubleClicked, &pencere, [&](int row, const QString &) {
    secilen = row;
    pencere.accept();
  });
  auto *sec = dugme(QStringLiteral(":/icons/evet.svg"), QStringLiteral("Seç"), 120);
  auto *vazgec = dugme(QStringLiteral(":/icons/hayir.svg"), QStringLiteral("Vazgeç"), 120);
  QObject::connect(sec, &QPushButton::clicked, &pencere, [&] {
    secilen = grid->focusedRow();
    if (secilen >= 0)
      pencere.accept();
  });
  QObject::connect(vazgec, &QPushButton::clicked, &pencere, &QDialog::reject);
  // The button and grid widgets are created without a parent and are reparented to `pencere`
  // through its layout, so they are deleted with it.
  auto *dugmeler = new QHBoxLayout;
  dugmeler->addStretch();
  dugmeler->addWidget(sec);
  dugmeler->addWidget(vazgec);
  auto *layout = new QVBoxLayout(&pencere);
  layout->addWidget(baslik);
  layout->addWidget(grid, 1);
  layout->addLayout(dugmeler);
  pencere.resize(900, 420);
  grid->focusRow(0);
  grid->setFocus();
  return pencere.exec() == QDialog::Accepted ? secilen : -1;
}

// Opens the window on the stack and runs it modally, or through ExecHook when set; the basket is
// refreshed only if something went into it and the caller supplied sepetiYenile.
int HizliSiparisAc(const SepetIslemi &islem)
{
  THizliSiparis pencere(islem.sahip, islem);
  if (THizliSiparis::ExecHook)
    THizliSiparis::ExecHook(pencere);
  else
    pencere.exec();
  if (pencere.addedToBasket() > 0 && islem.sepetiYenile)
    islem.sepetiYenile();
  return pencere.addedToBasket();
}
