/*
 * Builds and runs the order confirmation. The constructor lays out the delivery and cargo kind
 * radio groups, a cargo firm combo, a message box and the summary labels. It then fetches both
 * kinds lists and the dealer's credit position from the server. Choosing a cargo kind reloads
 * `kargo` with that kind's firms and refills the combo from it, and choosing a firm shows that
 * firm's UYARI text. SiparisTutari is called after construction to show the credit lines and limit
 * warning. Button1Click checks the three choices, asks again past the limit and stores td, kt and
 * KN before accepting, and SiparisGonder reads them after exec to send SiparisKaydet.
 */
#include "ui/basket/onaysip.h"

#include "data/formats.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/common/dugmetusu.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/sepet.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

// Empty by default, so SiparisGonder runs exec(); a test assigns it to answer the dialog without
// showing a window.
std::function<int(TONAYSIP &)> TONAYSIP::ExecHook;

// Enabled from info level up, so the warning logged when the credit position cannot be read is
// printed by default.
Q_LOGGING_CATEGORY(lcOnay, "tarvesa.ui.order", QtInfoMsg)

namespace {

// Set on each radio button by secenekleriEkle and read back by SeciliKimlik, so the server's id
// travels with the button rather than its position.
const char *const kKimlik = "kimlik"; // the server's id of a radio item

// Creates a titled, named group box; a width of 0 leaves the size policy untouched so the box may
// stretch, as the message box does.
QGroupBox *secimKutusu(const QString &title, int width, const char *name)
{
  auto *box = new QGroupBox(title);
  box->setObjectName(QString::fromLatin1(name));
  // At least the given width; wider only when a kind's name needs it.
  if (width > 0) {
    box->setMinimumWidth(width);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  return box;
}

// One radio button per row of a kinds list: id in column 0, name in column 1.
void secenekleriEkle(QGroupBox *box, QButtonGroup *group, const DBXReader &kaynak)
{
  // A separate reader over the source's table is walked, so `kaynak` itself is never advanced.
  DBXReader reader(kaynak.table());
  // The cast relies on the box already holding a QVBoxLayout, which the constructor gives both
  // kind boxes before SecenekleriDoldur runs.
  auto *layout = static_cast<QVBoxLayout *>(box->layout());
  while (reader.Next()) {
    auto *radio = new QRadioButton(reader.Value(1).toString());
    radio->setProperty(kKimlik, reader.Value(0).toInt());
    group->addButton(radio);
    // Inserted before the last layout item, the stretch added in the constructor, so buttons stay
    // in server order at the top with the stretch below them.
    layout->insertWidget(layout->count() - 1, radio);
  }
}

void uyar(const QString &text)
{
  MesajGoster(text, mtWarning, msgButtons({mbOK}), 0, mbOK);
}

// The row of `kargo` whose ADI equals `adi`; -1 when none does.
int firmaSatiri(const ClientDataSet &kargo, const QString &adi)
{
  // Without an open dataset or an ADI column there is nothing to match, so the lookup answers no
  // row.
  const Field *ad = kargo.Active() ? kargo.FindField(QStringLiteral("ADI")) : nullptr;
  if (!ad)
    return -1;
  // A linear scan where the first row with an equal name wins, so duplicate firm names resolve to
  // the earliest row.
  for (int row = 0; row < kargo.RecordCount(); ++row)
    if (kargo.CellValue(row, ad->Index()).toString() == adi)
      return row;
  return -1;
}

} // namespace

// The dealer number is kept here because SecenekleriDoldur, run at the end of construction, asks
// for that dealer's credit position.
TONAYSIP::TONAYSIP(QWidget *AOwner, ServerConnection &_c, const QString &mesaj, const TSonucBilgisi &_sbilgi,
                   const QString &_toplam)
    : QDialog(AOwner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), bagc(_c),
      islemCarino_(_sbilgi.CARINO())
{
  setWindowTitle(QStringLiteral("Sipariş Onay"));
  setObjectName(QStringLiteral("TONAYSIP"));
  setModal(true);
  resize(894, 526);
  setFont(QFont(QStringLiteral("Tahoma"), 11));

  // The choices.
  auto *secimler = new QWidget;
  secimler->setFixedHeight(171);
  auto *secimLayout = new QHBoxLayout(secimler);
  secimLayout->setContentsMargins(0, 0, 0, 0);
  secimLayout->setSpacing(4);

  teslimbox = secimKutusu(QStringLiteral("Teslim Durumu"), 135, "teslimbox");
  teslimSecim = new QButtonGroup(this);
  boxkargo = secimKutusu(QStringLiteral("Kargo Türleri"), 208, "boxkargo");
  kargoSecim = new QButtonGroup(this);
  for (QGroupBox *box : {teslimbox, boxkargo}) {
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 4, 4, 4);
    layout->setSpacing(2);
    layout->addStretch();
  }

  GroupBox1 = secimKutusu(QStringLiteral("Kargo"), 224, "GroupBox1");
  kargocombo = new QComboBox;
  kargocombo->setObjectName(QStringLiteral("kargocombo"));
  kargocombo->setEditable(false);
  uyarikargo = new QLabel;
  uyarikargo->setObjectName(QStringLiteral("uyarikargo"));
  uyarikargo->setFixedSize(210, 59);
  uyarikargo->setWordWrap(true);
  uyarikargo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto *kargoLayout = new QVBoxLayout(GroupBox1);
  kargoLayout->setContentsMargins(6, 4, 6, 4);
  kargoLayout->addWidget(kargocombo);
  kargoLayout->addWidget(uyarikargo);
  kargoLayout->addStretch();

  GroupBox2 = secimKutusu(QStringLiteral("Mesaj"), 0, "GroupBox2");
  aciklamagir = new QPlainTextEdit;
  aciklamagir->setObjectName(QStringLiteral("aciklamagir"));
  aciklamagir->setFont(QFont(QStringLiteral("Tahoma"), 11, QFont::Bold));
  aciklamagir->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background-color: rgb(246, 249, 251); color: black; }"));
  aciklamagir->setTabChangesFocus(true); // Tab moves on; the message gets no tab characters
  auto *mesajLayout = new QVBoxLayout(GroupBox2);
  mesajLayout->setContentsMargins(6, 4, 6, 6);
  mesajLayout->addWidget(aciklamagir);

  secimLayout->addWidget(teslimbox);
  secimLayout->addWidget(boxkargo);
  secimLayout->addWidget(GroupBox1);
  // Stretch factor 1: the message box takes all the width the three fixed-width boxes leave.
  secimLayout->addWidget(GroupBox2, 1);

  // Who orders, for whom, how much; the warning; the question.
  QFont sabit(QStringLiteral("Courier New"), 16, QFont::Bold);
  sabit.setStyleHint(QFont::Monospace);
  sabit.setFixedPitch(true);
  Label2 = new QLabel(QStringLiteral("Kullanıcı: ") + _sbilgi.ADI() + QStringLiteral("\r\n") +
                      QStringLiteral("Cari     : ") + _sbilgi.CariAdi() + QStringLiteral("\r\n") +
                      QStringLiteral("Tutar    : ") + _toplam);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setFont(sabit);
  Label3 = new QLabel(mesaj);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setFont(sabit);
  Label3->setWordWrap(true);
  QPalette kirmizi = Label3->palette();
  kirmizi.setColor(QPalette::WindowText, Qt::red);
  Label3->setPalette(kirmizi);
  krediLabel = new QLabel;
  krediLabel->setObjectName(QStringLiteral("krediLabel"));
  krediLabel->setFont(sabit);
  // Stays hidden unless SiparisTutari finds a credit position with a positive limit.
  krediLabel->hide();
  limitUyari = new QLabel;
  limitUyari->setObjectName(QStringLiteral("limitUyari"));
  limitUyari->setFont(QFont(QStringLiteral("Tahoma"), 14, QFont::Bold));
  limitUyari->setWordWrap(true);
  limitUyari->setStyleSheet(
      QStringLiteral("QLabel { color: white; background-color: rgb(192, 0, 0); padding: 4px; }"));
  limitUyari->hide();
  Label1 = new QLabel(QStringLiteral("Yukarıda bilgileri verilen siparişi onaylıyor musunuz ?"));
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(QFont(QStringLiteral("Tahoma"), 20, QFont::Bold));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);

  Button1 = new QPushButton(QStringLiteral("Evet"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Hayır"));
  Button2->setObjectName(QStringLiteral("Button2"));
  for (QPushButton *b : {Button1, Button2}) {
    b->setFixedSize(128, 75);
    b->setFont(QFont(QStringLiteral("Tahoma"), 16, QFont::Bold));
    // No button becomes the default, so Enter pressed elsewhere in the dialog does not confirm the
    // order.
    b->setAutoDefault(false);
  }
  auto *tusaBasar = new EnterIleBasar(this);
  Button1->installEventFilter(tusaBasar);
  Button2->installEventFilter(tusaBasar);
  auto *tuslar = new QHBoxLayout;
  tuslar->addWidget(Button1);
  tuslar->addStretch();
  tuslar->addWidget(Button2);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  layout->addWidget(secimler);
  layout->addWidget(Label2);
  layout->addWidget(krediLabel);
  layout->addWidget(limitUyari);
  layout->addWidget(Label3);
  layout->addStretch();
  layout->addWidget(Label1);
  layout->addLayout(tuslar);

  connect(Button1, &QPushButton::clicked, this, &TONAYSIP::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(kargoSecim, &QButtonGroup::buttonClicked, this,
          [this] { RunGuarded([this] { boxkargoClick(); }); });
  connect(kargocombo, &QComboBox::currentIndexChanged, this, [this] { kargocomboChange(); });

  // Runs last, because it fills the radio groups and layouts built above.
  SecenekleriDoldur();
}

TONAYSIP::~TONAYSIP() = default;

void TONAYSIP::SecenekleriDoldur()
{
  std::unique_ptr<ServerConnection> clone = bagc.clone();
  // `connected` is false when the call could not be made; the radio groups then stay empty and no
  // default is checked.
  const bool connected = CallOnMainConnection(*clone, [&](TServerMethods1Client &client) {
    ClientRef<DBXReader> teslim = client.TeslimVer();
    if (teslim)
      secenekleriEkle(teslimbox, teslimSecim, *teslim);
    ClientRef<DBXReader> kargolar = client.KargoVer();
    if (kargolar)
      secenekleriEkle(boxkargo, kargoSecim, *kargolar);
    // The credit position is a help, not a condition: a server that cannot
    // tell it leaves it out.
    try {
      ClientRef<DBXReader> limit = client.CariLimitVer(islemCarino_);
      if (limit) {
        DBXReader reader(limit->table());
        // Only the first row is read, with columns 0, 1 and 2 going to limit, balance and open
        // orders in KrediDurumu's field order.
        if (reader.Next())
          kredi =
              KrediDurumu{reader.Value(0).toDouble(), reader.Value(1).toDouble(), reader.Value(2).toDouble()};
      }
    } catch (const std::exception &e) {
      qCWarning(lcOnay) << "credit position unavailable:" << e.what();
    }
  });
  if (!connected)
    return;
  // The default delivery kind is the second one.
  const QList<QAbstractButton *> teslimler = teslimSecim->buttons();
  // With one kind that one is checked; with none nothing is, and Button1Click then asks for a
  // delivery kind.
  if (teslimler.size() >= 2)
    teslimler.at(1)->setChecked(true);
  else if (teslimler.size() == 1)
    teslimler.at(0)->setChecked(true);
}

// A group with no checked button, an empty group included, gives nullopt.
std::optional<int> TONAYSIP::SeciliKimlik(const QButtonGroup *group)
{
  const QAbstractButton *button = group->checkedButton();
  if (!button)
    return std::nullopt;
  return button->property(kKimlik).toInt();
}

void TONAYSIP::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  // Centres on the owner's top-level window rather than on the owner widget itself; without a
  // parent the platform's placement stays.
  if (QWidget *owner = parentWidget())
    move(owner->window()->frameGeometry().center() - rect().center());
}

void TONAYSIP::boxkargoClick()
{
  uyarikargo->clear();
  // The firms of the previous kind go first: a firm must never be sent with
  // another kind, also when the new list cannot be fetched.
  kargocombo->clear();
  if (kargo.Active())
    kargo.Close();
  const std::optional<int> kind = SeciliKimlik(kargoSecim);
  if (!kind)
    return;
  // When the call fails the combo stays empty and `kargo` closed, so Evet refuses until a firm
  // list loads.
  if (!CallOnMainConnection(bagc, [&](TServerMethods1Client &client) {
        ClientRef<DBXReader> firmalar = client.KargolarVer(*kind);
        if (firmalar)
          kargo.CopyFromTable(firmalar->table());
      }))
    return;
  // Index 0 is a blank entry meaning no firm; Button1Click treats index 0 as unchosen, and firms
  // start at index 1.
  kargocombo->addItem(QStringLiteral(" "));
  const Field *ad = kargo.Active() ? kargo.FindField(QStringLiteral("ADI")) : nullptr;
  if (!ad)
    return;
  for (int row = 0; row < kargo.RecordCount(); ++row)
    kargocombo->addItem(kargo.CellValue(row, ad->Index()).toString());
  // A kind with a single firm chooses it at once and shows its warning directly.
  if (kargo.RecordCount() == 1) {
    kargocombo->setCurrentIndex(1);
    kargocomboChange();
  }
}

void TONAYSIP::kargocomboChange()
{
  // Matches by name, not by combo index, which is also how Button1Click finds the firm's row.
  const int row = firmaSatiri(kargo, kargocombo->currentText());
  const Field *uyari = kargo.Active() ? kargo.FindField(QStringLiteral("UYARI")) : nullptr;
  // The blank entry or a missing UYARI column leaves the current text; boxkargoClick clears it on
  // each kind change.
  if (row < 0 || !uyari)
    return;
  uyarikargo->setText(kargo.CellValue(row, uyari->Index()).toString());
}

void TONAYSIP::SiparisTutari(double tutar)
{
  // Stored even without a limit, so limitAsimi always has the latest total; the credit lines
  // appear only for a positive limit.
  tutar_ = tutar;
  if (!kredi || kredi->limit <= 0)
    return;
  krediLabel->setText(KrediDurumuMetni(*kredi));
  krediLabel->show();
  const double asim = limitAsimi();
  limitUyari->setText(LimitUyarisi(asim));
  limitUyari->setVisible(asim > 0);
  // Grows the dialog, never shrinks it, so the labels just shown fit.
  resize(width(), qMax(height(), sizeHint().height()));
}

double TONAYSIP::limitAsimi() const
{
  return kredi ? LimitAsimi(*kredi, tutar_) : 0;
}

double LimitAsimi(const KrediDurumu &durum, double tutar)
{
  if (durum.limit <= 0)
    return 0;
  // Rounded to cents before the sign test. Example: limit 10000, balance 7000.50, open orders
  // 1500, order 2000 gives 10500.50 − 10000 = 500.50 over; an order of 1499.50 sums to exactly
  // 10000 and gives 0.
  const double asim = std::round((durum.bakiye + durum.acikSiparis + tutar - durum.limit) * 100) / 100;
  return asim > 0 ? asim : 0;
}

QString KrediDurumuMetni(const KrediDurumu &durum)
{
  const QString bicim = QStringLiteral("#,###,##0.00");
  return QStringLiteral("Bakiye   : ") + FormatFloat(bicim, durum.bakiye) + QStringLiteral(" TL\r\n") +
         QStringLiteral("Açık Sip.: ") + FormatFloat(bicim, durum.acikSiparis) + QStringLiteral(" TL\r\n") +
         QStringLiteral("Limit    : ") + FormatFloat(bicim, durum.limit) + QStringLiteral(" TL");
}

QString LimitUyarisi(double asim)
{
  return QStringLiteral("Bu sipariş ile kredi limitiniz ") +
         FormatFloat(QStringLiteral("#,###,##0.00"), asim) + QStringLiteral(" TL aşılıyor !");
}

// Checks run in the order the form reads (delivery, cargo kind, firm), and each failure warns and
// keeps the dialog open.
void TONAYSIP::Button1Click()
{
  const std::optional<int> teslim = SeciliKimlik(teslimSecim);
  if (!teslim) {
    uyar(QStringLiteral("Lütfen Teslim Durumu Seçiniz !"));
    return;
  }
  const std::optional<int> kargoTuru = SeciliKimlik(kargoSecim);
  if (!kargoTuru) {
    uyar(QStringLiteral("Lütfen Kargo Türünü Seçiniz !"));
    return;
  }
  // Index 0 is the blank entry, so it counts as no firm even when a firm's name would match its
  // text.
  const int row = kargocombo->currentIndex() > 0 ? firmaSatiri(kargo, kargocombo->currentText()) : -1;
  const Field *sirano = kargo.Active() ? kargo.FindField(QStringLiteral("SIRANO")) : nullptr;
  // SIRANO is the value stored as KN, so without that column no firm can be sent.
  if (row < 0 || !sirano) {
    uyar(QStringLiteral("Lütfen Kargo  Seçiniz !"));
    kargocombo->setFocus();
    return;
  }
  // Past the limit the order may still go, but only when asked again.
  if (limitAsimi() > 0 &&
      MesajGoster(
          QStringLiteral("Sipariş tutarı kredi limitinizi aşıyor. Yine de göndermek istiyor musunuz ?"),
          mtConfirmation, msgButtons({mbYes, mbNo}), 0, mbNo) != mrYes)
    return;
  // Set only here, just before accept(), so td, kt and KN are meaningful exactly when exec returns
  // Accepted.
  KN = kargo.CellValue(row, sirano->Index()).toInt();
  td = *teslim;
  kt = *kargoTuru;
  accept();
}

bool SiparisGonder(const SepetIslemi &islem, ClientDataSet &sepet, const QString &uyari,
                   const QString &toplam)
{
  // A basket without a marked line has nothing to send: the server would
  // refuse it after all the questions.
  if (!SeciliSatiraGit(sepet) || sepet.Eof()) {
    uyar(QStringLiteral("Gönderilecek Parça Yok "));
    return false;
  }
  int td = 0;
  int kt = 0;
  int KN = 0;
  QString mesaj;
  {
    TONAYSIP onay(islem.sahip, islem.bagc, uyari, islem.sbilgi, toplam);
    onay.Label3->setText(uyari);
    // The limit is measured against the basket's computed grand total, not against the `toplam`
    // text shown in the summary.
    onay.SiparisTutari(SepetToplamHesapla(sepet).genel);
    const int sonuc = TONAYSIP::ExecHook ? TONAYSIP::ExecHook(onay) : onay.exec();
    if (sonuc != QDialog::Accepted)
      return false;
    td = onay.td;
    kt = onay.kt;
    KN = onay.KN;
    mesaj = onay.aciklamagir->toPlainText();
  }
  // SiparisKaydet takes ownership of a copy, leaving islem.sbilgi in place for its CARINO and
  // Sirano arguments.
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(islem.sbilgi);
  bool kaydedildi = false;
  // The call's own result is not checked; a failed call leaves `kaydedildi` false and the error
  // message is shown.
  CallOnMainConnection(islem.bagc, [&](TServerMethods1Client &client) {
    kaydedildi = client.SiparisKaydet(std::move(copy), islem.sbilgi.CARINO(), td, kt, mesaj,
                                      islem.sbilgi.Sirano(), KN);
  });
  if (!kaydedildi) {
    MesajGoster(QStringLiteral("Sipariş Göndermede Hata"), mtError, msgButtons({mbOK}), 0, mbOK);
    return false;
  }
  MesajGoster(QStringLiteral("Siparişiniz Gönderildi !"), mtInformation, msgButtons({mbOK}), 0, mbOK);
  // The basket is reloaded only after a successful save, and only when the caller gave a reload
  // callback.
  if (islem.sepetiYenile)
    islem.sepetiYenile();
  return true;
}
