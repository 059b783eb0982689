/*
 * Runs the re-order dialog and its helpers that need no window. TekrarTablosu turns the server's
 * summary into the dialog's rows by adding a SEC mark and a DEGISIM text. TekrarOzetMetni and
 * TekrarSepetIstegi read those rows back for the label and for the basket request. Getir loads the
 * rows; SecimDegistir and HepsiniSec edit SEC, and each of these ends in ozetiYaz, which keeps the
 * label and the "Sepete Ekle" button in step with the marks. TekrarSiparisVer runs Getir before
 * the dialog is shown and reports success only on acceptance.
 */
#include "ui/account/tekrarsiparis.h"

#include "data/formats.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "server/servermethods.h"
#include "ui/common/fielddictionary.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>
#include <wire/tablemap.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

// Empty by default, so TekrarSiparisVer falls back to exec().
std::function<int(TTekrarSiparis &)> TTekrarSiparis::ExecHook;

namespace {

int alan(const ClientDataSet &ds, const char *ad)
{
  const Field *f = ds.FindField(QString::fromLatin1(ad));
  // -1 when the dataset has no such field.
  return f ? f->Index() : -1;
}

} // namespace

QString FiyatDegisimi(double eski, double yeni, bool satisDisi)
{
  // A sold-out part always gets its note, whatever the prices. A difference below half a cent, or
  // no positive old price to divide by, gives an empty change. Example: eski 125 and yeni 121 give
  // (121 − 125) / 125 × 100 = −3.2, shown as "-%" followed by 3.2 with two decimals.
  if (satisDisi)
    return QStringLiteral("Satıştan kalktı");
  if (std::fabs(yeni - eski) < 0.005 || eski <= 0)
    return {};
  const double yuzde = (yeni - eski) / eski * 100;
  return (yuzde > 0 ? QStringLiteral("+%") : QStringLiteral("-%")) +
         FormatFloat(QStringLiteral("#,##0.00"), std::fabs(yuzde));
}

wire::TableMap TekrarTablosu(const wire::TableMap &ozet, const QSet<int> &secili)
{
  using wire::ColumnType;
  wire::TableMap t;
  t.columns = ozet.columns;
  // SEC goes first and DEGISIM last, matching the prepend and append done on each row below, so
  // every row lines up with the widened column list.
  t.columns.prepend({QStringLiteral("SEC"), ColumnType::Int32});
  t.columns.append({QStringLiteral("DEGISIM"), ColumnType::Text, 30});
  // Indexes come from ozet, before the widening, because they are read from the server's unshifted
  // rows.
  const int sirano = ozet.columnIndex(QStringLiteral("SIRANO"));
  const int eski = ozet.columnIndex(QStringLiteral("ESKIFIYAT"));
  const int yeni = ozet.columnIndex(QStringLiteral("YENIFIYAT"));
  const int satisDisi = ozet.columnIndex(QStringLiteral("SATISDISI"));
  for (const wire::Row &row : ozet.rows) {
    const bool kalkti = row.value(satisDisi).toInt() != 0;
    // A sold-out line is never marked. Otherwise an empty secili marks every line, and a non-empty
    // one marks only the lines whose SIRANO it holds.
    const bool sec = !kalkti && (secili.isEmpty() || secili.contains(row.value(sirano).toInt()));
    wire::Row yeniSatir = row;
    yeniSatir.prepend(sec ? 1 : 0);
    yeniSatir.append(FiyatDegisimi(row.value(eski).toDouble(), row.value(yeni).toDouble(), kalkti));
    t.rows.append(yeniSatir);
  }
  return t;
}

QString TekrarOzetMetni(const ClientDataSet &satirlar)
{
  const int degisim = alan(satirlar, "DEGISIM"), durum = alan(satirlar, "DURUM"),
            satisDisi = alan(satirlar, "SATISDISI");
  int degisen = 0, kalkan = 0, stoktaYok = 0;
  for (int r = 0; r < satirlar.RecordCount(); ++r) {
    // A sold-out line counts only as sold out. Any other line may count both as changed and as out
    // of stock (DURUM 0), so the parts need not add up to the line total.
    if (satirlar.CellValue(r, satisDisi).toInt() != 0) {
      ++kalkan;
      continue;
    }
    if (!satirlar.CellValue(r, degisim).toString().isEmpty())
      ++degisen;
    if (satirlar.CellValue(r, durum).toInt() == 0)
      ++stoktaYok;
  }
  QStringList parcalar;
  if (degisen > 0)
    parcalar << QStringLiteral("%1 parçanın fiyatı değişti").arg(degisen);
  if (kalkan > 0)
    parcalar << QStringLiteral("%1 parça satıştan kalktı").arg(kalkan);
  if (stoktaYok > 0)
    parcalar << QStringLiteral("%1 parça stokta yok").arg(stoktaYok);
  if (parcalar.isEmpty())
    parcalar << QStringLiteral("fiyatlarda değişiklik yok");
  return QStringLiteral("%1 satır: %2.").arg(satirlar.RecordCount()).arg(parcalar.join(QStringLiteral(", ")));
}

QString TekrarSepetIstegi(const ClientDataSet &satirlar)
{
  const int sec = alan(satirlar, "SEC"), stokno = alan(satirlar, "STOKNO"), miktar = alan(satirlar, "MIKTAR"),
            satisDisi = alan(satirlar, "SATISDISI");
  QString istek;
  // Only marked lines that are still sold enter the request. Quantities are rounded to the nearest
  // whole number, so 2.5 becomes 3; an empty result means there is nothing to add.
  for (int r = 0; r < satirlar.RecordCount(); ++r)
    if (satirlar.CellValue(r, sec).toInt() == 1 && satirlar.CellValue(r, satisDisi).toInt() == 0)
      istek += QStringLiteral("%1\t%2\n")
                   .arg(satirlar.CellValue(r, stokno).toInt())
                   .arg(qint64(std::llround(satirlar.CellValue(r, miktar).toDouble())));
  return istek;
}

TTekrarSiparis::TTekrarSiparis(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi)
    : QDialog(owner), bagc_(bagc), bilgi_(bilgi)
{
  setObjectName(QStringLiteral("TTekrarSiparis"));
  setWindowTitle(QStringLiteral("Tekrar Sipariş Ver"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  ozetLabel = new QLabel;
  ozetLabel->setObjectName(QStringLiteral("ozetLabel"));
  QFont kalin = font;
  kalin.setPixelSize(16);
  kalin.setBold(true);
  ozetLabel->setFont(kalin);
  ozetLabel->setWordWrap(true);
  auto *ipucu =
      new QLabel(QStringLiteral("Sepete eklenecek satırları \"Seç\" ile işaretleyiniz. Parçalar bugünkü "
                                "fiyatlarıyla eklenir."));

  cxGrid1 = new DataGrid;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  cxGrid1->setColumns({
      Kolon("SEC", {.offered = false, .searchable = false}),
      Kolon("BARKOD"),
      Kolon("STOKADI", {.weight = 4}),
      Kolon("MARKA", {.weight = 2}),
      Kolon("MIKTAR", {.footer = FooterKind::Sum}),
      Kolon("ESKIFIYAT", {.caption = "Sipariş Fiyatı"}),
      Kolon("YENIFIYAT"),
      Kolon("DEGISIM"),
      Kolon("NETTUTAR", {.weight = 2, .footer = FooterKind::Sum}),
      Kolon("DURUM", {.caption = "Depo1", .searchable = true}),
  });
  cxGrid1->setDataSet(&satirlar);
  cxGrid1->setSortingEnabled(false);
  SetUpListGrid(*cxGrid1);
  // The columns share the grid's width on a wide screen and fit their content on a narrow one.
  connect(cxGrid1, &DataGrid::resized, this,
          [this] { cxGrid1->applyWidthRule(screen() ? screen()->geometry().width() : width()); });
  connect(cxGrid1, &DataGrid::rowDoubleClicked, this,
          [this](int row, const QString &) { SecimDegistir(row); });

  auto dugme = [](const QString &ikon, const QString &metin) {
    auto *b = new QPushButton(QIcon(ikon), metin);
    b->setFixedSize(150, 42);
    b->setIconSize(QSize(24, 24));
    // Off, so Enter does not press a dialog button.
    b->setAutoDefault(false);
    return b;
  };
  hepsiniSec = dugme(QStringLiteral(":/icons/evet.svg"), QStringLiteral("Hepsini Seç"));
  secimleriKaldir = dugme(QStringLiteral(":/icons/hayir.svg"), QStringLiteral("Seçimleri Kaldır"));
  sepeteEkle = dugme(QStringLiteral(":/icons/evet.svg"), QStringLiteral("Sepete Ekle"));
  sepeteEkle->setObjectName(QStringLiteral("sepeteEkle"));
  vazgec = dugme(QStringLiteral(":/icons/hayir.svg"), QStringLiteral("Vazgeç"));
  connect(hepsiniSec, &QPushButton::clicked, this, [this] { HepsiniSec(1); });
  connect(secimleriKaldir, &QPushButton::clicked, this, [this] { HepsiniSec(0); });
  // The dialog closes as accepted only when SepeteEkle returns true; a warning or a failed call
  // leaves it open.
  connect(sepeteEkle, &QPushButton::clicked, this, [this] {
    RunGuarded([this] {
      if (SepeteEkle())
        accept();
    });
  });
  connect(vazgec, &QPushButton::clicked, this, &QDialog::reject);
  auto *dugmeler = new QHBoxLayout;
  dugmeler->addWidget(hepsiniSec);
  dugmeler->addWidget(secimleriKaldir);
  dugmeler->addStretch();
  dugmeler->addWidget(sepeteEkle);
  dugmeler->addWidget(vazgec);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(ozetLabel);
  layout->addWidget(ipucu);
  layout->addWidget(cxGrid1, 1);
  layout->addLayout(dugmeler);
  resize(1200, 600);
}

// The lines go before the grid does: the grid lets go of them first.
TTekrarSiparis::~TTekrarSiparis()
{
  cxGrid1->setDataSet(nullptr);
}

QString TTekrarSiparis::summary() const
{
  return ozetLabel->text();
}

bool TTekrarSiparis::Getir(int siparis, const QSet<int> &secili)
{
  bool alindi = false;
  // alindi is read right after loadHere returns. It stays false when the call failed, and then the
  // rows are left as they were.
  ListLoader(this, cxGrid1, nullptr).loadHere([&] {
    wire::TableMap ozet;
    alindi = CallOnMainConnection(bagc_, [&](TServerMethods1Client &client) {
      ClientRef<DBXReader> reader = client.SiparisTekrarOzeti(bilgi_.CARINO(), siparis);
      if (reader)
        ozet = reader->table();
    });
    if (!alindi)
      return;
    // The data and the three price formats are set with controls off. FieldByName expects the
    // summary to carry these columns.
    satirlar.DisableControls();
    satirlar.SetData(TekrarTablosu(ozet, secili));
    for (const char *ad : {"ESKIFIYAT", "YENIFIYAT", "NETTUTAR"})
      satirlar.FieldByName(QString::fromLatin1(ad))->SetDisplayFormat(QStringLiteral("#,###,##0.00"));
    satirlar.EnableControls();
  });
  if (!alindi)
    return false;
  ozetiYaz();
  cxGrid1->focusRow(0);
  return true;
}

void TTekrarSiparis::ozetiYaz()
{
  ozetLabel->setText(TekrarOzetMetni(satirlar));
  // Enabled only while at least one marked line is still sold, which is the same test SepeteEkle
  // repeats.
  sepeteEkle->setEnabled(!TekrarSepetIstegi(satirlar).isEmpty());
}

void TTekrarSiparis::SecimDegistir(int satir)
{
  if (satir < 0 || satir >= satirlar.RecordCount())
    return;
  // SetRecNo is one-based, hence satir + 1.
  satirlar.SetRecNo(satir + 1);
  // A sold-out line shows a warning and keeps the 0 mark that TekrarTablosu gave it.
  if (satirlar.FieldByName(QStringLiteral("SATISDISI"))->AsInteger() != 0) {
    MesajGoster(QStringLiteral("Bu parça satıştan kalkmıştır !"), mtWarning, msgButtons({mbOK}), 0, mbOK);
    return;
  }
  Field *sec = satirlar.FieldByName(QStringLiteral("SEC"));
  satirlar.Edit();
  // Any mark other than 1 becomes 1.
  sec->SetAsInteger(sec->AsInteger() == 1 ? 0 : 1);
  satirlar.Post();
  ozetiYaz();
}

void TTekrarSiparis::HepsiniSec(int secim)
{
  const int sec = alan(satirlar, "SEC"), satisDisi = alan(satirlar, "SATISDISI");
  satirlar.DisableControls();
  for (int r = 0; r < satirlar.RecordCount(); ++r) {
    // Sold-out lines are skipped, so "Hepsini Seç" never marks them.
    if (satirlar.CellValue(r, satisDisi).toInt() != 0)
      continue;
    satirlar.SetRecNo(r + 1);
    satirlar.Edit();
    satirlar.Fields(sec)->SetAsInteger(secim);
    satirlar.Post();
  }
  satirlar.EnableControls();
  ozetiYaz();
}

bool TTekrarSiparis::SepeteEkle()
{
  const QString istek = TekrarSepetIstegi(satirlar);
  // This is the same request that enables the button; an empty one shows a warning and keeps the
  // dialog open.
  if (istek.isEmpty()) {
    MesajGoster(QStringLiteral("Sepete eklenecek satır seçilmedi !"), mtWarning, msgButtons({mbOK}), 0, mbOK);
    return false;
  }
  qint32 eklenen = 0;
  // The call takes its own copy of the login record, and bilgi_ stays in place for the CARINO
  // argument.
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(bilgi_);
  if (!CallOnMainConnection(bagc_, [&](TServerMethods1Client &client) {
        eklenen = client.SepeteTopluEkle(std::move(copy), bilgi_.CARINO(), istek);
      }))
    return false;
  // eklenen is the count the server returns.
  MesajGoster(QStringLiteral("%1 satır sepete eklendi !").arg(eklenen), mtInformation, msgButtons({mbOK}), 0,
              mbOK);
  return true;
}

void TekrarSiparisVer(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi, int siparis,
                      const QSet<int> &secili, const std::function<void()> &sepeteEklendi)
{
  TTekrarSiparis window(owner, bagc, bilgi);
  if (!window.Getir(siparis, secili))
    return; // the connection message was shown
  // sepeteEklendi runs only on Accepted, which comes from a successful SepeteEkle or from an
  // ExecHook returning Accepted.
  const int sonuc = TTekrarSiparis::ExecHook ? TTekrarSiparis::ExecHook(window) : window.exec();
  if (sonuc == QDialog::Accepted && sepeteEklendi)
    sepeteEklendi();
}
