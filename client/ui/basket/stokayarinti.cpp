/*
 * Shows one stock item in the "Sepete Ekle" dialog with its texts, picture, quantity and amounts,
 * then sends the result to the basket. The three add entry points go through ekle, while
 * SatirDegistir edits an existing basket line. Each one reads its row first, fills Tstokayarinti's
 * public fields, calls Hesapla and runs the dialog; on Evet it sends SepetEkle2 or SepetGuncelle2.
 * Hesapla recomputes the amounts through wire::lineAmounts whenever the quantity or an amount box
 * changes. Pictures come from the server before showing for some sources, and from the picture
 * service in the background once the window activates; ResmiGoster rescales whatever is held on
 * each resize.
 */
#include "ui/basket/stokayarinti.h"

#include "data/clientdataset.h"
#include "data/formats.h"
#include "platform/config.h"
#include "server/callpatterns.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "server/transport.h"
#include "ui/common/mesajgoster.h"
#include "widgets/paraedit.h"

#include <wire/pricing.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

SatirTutari SatirHesapla(const QString &adetMetni, double fiyat, const std::array<double, 4> &oranlar,
                         double kdvoran)
{
  bool ok = false;
  // Text that does not parse as an integer counts as 1, so half-typed input still shows amounts;
  // the range check is left to GonderilecekAdet.
  int q = adetMetni.trimmed().toInt(&ok);
  if (!ok)
    q = 1;
  // The server's own line computation, so the dialog shows the cents the
  // basket will show.
  const wire::LineAmounts a = wire::lineAmounts(q, fiyat, oranlar, kdvoran);
  return {a.gross, a.discount, a.net, a.netUnit, a.totalUnit, a.total};
}

std::optional<int> GonderilecekAdet(const QString &adetMetni)
{
  bool ok = false;
  const int q = adetMetni.trimmed().toInt(&ok);
  // Same bounds as the quantity spin box; "0", "12a" or an empty text give nullopt and nothing is
  // sent, while "10000" passes.
  if (!ok || q < 1 || q > 10000)
    return std::nullopt;
  return q;
}

// Empty by default, so goster runs exec(); a test sets it to answer without a window.
std::function<int(Tstokayarinti &)> Tstokayarinti::ExecHook;

namespace {

// Pictures of the picture service shorter than this are its "no picture" answer.
constexpr qsizetype kEnKucukResim = 1200;
const QColor kYaziRengi(67, 76, 88);

// A caption that keeps to its cell: a text wider than the cell is drawn
// with a smaller font instead of widening the dialog or being cut.
class SiganYazi : public QLabel {
public:
  using QLabel::QLabel;
  // Reports a narrow minimum width so a long caption never makes the layout widen the dialog;
  // paintEvent then shrinks the font to fit.
  QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    QFont f = font();
    const QRect area = contentsRect();
    // Shrinks one point at a time while the text is too wide, stopping at 8 points; a 20-point
    // caption too wide at 20 and 19 but fitting at 18 is drawn at 18, and at 8 points any excess
    // is cut with an ellipsis.
    while (f.pointSizeF() > 8 && QFontMetrics(f).horizontalAdvance(text()) > area.width())
      f.setPointSizeF(f.pointSizeF() - 1);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(area, int(alignment()), QFontMetrics(f).elidedText(text(), Qt::ElideRight, area.width()));
  }
};

// `sigdir` picks the shrinking SiganYazi, and every label gets the shared text colour through its
// palette.
QLabel *yazi(const QString &text, const QFont &font, const char *name = nullptr, bool sigdir = false)
{
  QLabel *label = sigdir ? new SiganYazi(text) : new QLabel(text);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kYaziRengi);
  label->setPalette(palette);
  if (name)
    label->setObjectName(QString::fromLatin1(name));
  return label;
}

ParaEdit *tutarKutusu(const QFont &font, const char *name)
{
  auto *edit = new ParaEdit;
  edit->setFont(font);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

bool enterTusu(QEvent *event)
{
  if (event->type() != QEvent::KeyPress)
    return false;
  const int key = static_cast<QKeyEvent *>(event)->key();
  // Both the main Return key and the keypad Enter count.
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

Tstokayarinti::Tstokayarinti(QWidget *owner) : QDialog(owner)
{
  setWindowTitle(QStringLiteral("Sepete Ekle"));
  setObjectName(QStringLiteral("Tstokayarinti"));
  setModal(true);
  resize(550, 631);

  const QFont kucuk(QStringLiteral("Tahoma"), 11);
  const QFont buyuk(QStringLiteral("Tahoma"), 20);

  // Top: the item's texts.
  auto *ust = new QWidget;
  ust->setObjectName(QStringLiteral("ustpanel"));
  auto *ustGrid = new QGridLayout(ust);
  ustGrid->setContentsMargins(12, 8, 12, 4);
  ustGrid->setHorizontalSpacing(10);
  ustGrid->setVerticalSpacing(2);
  barkod = yazi(QString(), kucuk, "barkod");
  adi = yazi(QString(), kucuk, "adi");
  finishkod = yazi(QString(), kucuk, "finishkod");
  marka = yazi(QString(), kucuk, "marka");
  model = yazi(QString(), kucuk, "model");
  adi->setWordWrap(true);
  // Caption and value pairs are laid out one per grid row, and the values are made
  // mouse-selectable so a barcode can be copied.
  const std::pair<const char *, QLabel *> satirlar[] = {{"Barkod:", barkod},
                                                        {"Açıklama:", adi},
                                                        {"Finish Kod:", finishkod},
                                                        {"Marka:", marka},
                                                        {"Model:", model}};
  int row = 0;
  for (const auto &[baslik, deger] : satirlar) {
    ustGrid->addWidget(yazi(QString::fromUtf8(baslik), kucuk), row, 0, Qt::AlignLeft | Qt::AlignTop);
    deger->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ustGrid->addWidget(deger, row, 1);
    ++row;
  }
  ustGrid->setColumnStretch(1, 1);

  // Middle: the picture.
  Image1 = new QLabel;
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setAlignment(Qt::AlignCenter);
  // Ignored policy: the label takes whatever space the layout gives it instead of growing to the
  // pixmap, and ResmiGoster scales the picture to that space.
  Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  Image1->setMinimumSize(64, 64);

  // Bottom: quantity and amounts, the buttons on the right.
  auto *alt = new QWidget;
  alt->setObjectName(QStringLiteral("altpanel"));
  alt->setFixedHeight(190);
  auto *tutarlar = new QGridLayout;
  tutarlar->setContentsMargins(0, 0, 0, 0);
  tutarlar->setHorizontalSpacing(8);
  tutarlar->setVerticalSpacing(2);
  adet = new QSpinBox;
  adet->setObjectName(QStringLiteral("adet"));
  adet->setFont(buyuk);
  // The same 1 to 10000 range that GonderilecekAdet enforces when sending.
  adet->setRange(1, 10000);
  adet->setValue(1);
  adet->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label2 = yazi(QStringLiteral("Fiyat:"), buyuk, "Label2", true);
  indirimoran = yazi(QStringLiteral("İndirim:"), buyuk, "indirimoran", true);
  Label3 = yazi(QStringLiteral("KDV Dahil:"), buyuk, "Label3", true);
  sLabel6 = yazi(QStringLiteral("Tutar:"), buyuk, "sLabel6", true);
  birimfiyat = tutarKutusu(buyuk, "birimfiyat");
  indtutar = tutarKutusu(buyuk, "indtutar");
  kdvdahiltutar = tutarKutusu(buyuk, "kdvdahiltutar");
  geneltutar = tutarKutusu(buyuk, "geneltutar");
  tutarlar->addWidget(yazi(QStringLiteral("Adet:"), buyuk, nullptr, true), 0, 0);
  tutarlar->addWidget(adet, 0, 1);
  tutarlar->addWidget(Label2, 1, 0);
  tutarlar->addWidget(birimfiyat, 1, 1);
  tutarlar->addWidget(indirimoran, 2, 0);
  tutarlar->addWidget(indtutar, 2, 1);
  tutarlar->addWidget(Label3, 3, 0);
  tutarlar->addWidget(kdvdahiltutar, 3, 1);
  tutarlar->addWidget(sLabel6, 4, 0);
  tutarlar->addWidget(geneltutar, 4, 1);
  tutarlar->setColumnStretch(0, 1);
  for (QWidget *box :
       {static_cast<QWidget *>(adet), static_cast<QWidget *>(birimfiyat), static_cast<QWidget *>(indtutar),
        static_cast<QWidget *>(kdvdahiltutar), static_cast<QWidget *>(geneltutar)})
    box->setFixedWidth(150);

  ParcaliTus1 = new QPushButton(QStringLiteral("Sipariş ekle"));
  ParcaliTus1->setObjectName(QStringLiteral("ParcaliTus1"));
  ParcaliTus2 = new QPushButton(QStringLiteral("Vazgeç"));
  ParcaliTus2->setObjectName(QStringLiteral("ParcaliTus2"));
  QFont tusFont(QStringLiteral("Tahoma"), 11, QFont::Bold);
  for (QPushButton *b : {ParcaliTus1, ParcaliTus2}) {
    b->setFont(tusFont);
    // No button becomes the default, so Enter reaches the event filter, which confirms only from
    // the quantity box.
    b->setAutoDefault(false);
    b->setFixedSize(132, 60);
  }
  auto *tuslar = new QVBoxLayout;
  tuslar->addStretch();
  tuslar->addWidget(ParcaliTus1);
  tuslar->addWidget(ParcaliTus2);
  tuslar->addStretch();

  auto *altLayout = new QHBoxLayout(alt);
  altLayout->setContentsMargins(12, 4, 12, 8);
  altLayout->setSpacing(12);
  altLayout->addLayout(tutarlar, 1);
  altLayout->addLayout(tuslar);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ust);
  layout->addWidget(Image1, 1);
  layout->addWidget(alt);

  connect(ParcaliTus1, &QPushButton::clicked, this, &Tstokayarinti::Onayla);
  connect(ParcaliTus2, &QPushButton::clicked, this, &QDialog::reject);
  // textChanged fires on each keystroke, so the amounts follow the typed quantity even before it
  // is a valid number.
  connect(adet, &QSpinBox::textChanged, this, [this] { Hesapla(); });
  // The filter handles Enter in the quantity and price boxes and recomputes after key releases in
  // the amount boxes.
  adet->installEventFilter(this);
  for (ParaEdit *box : {birimfiyat, indtutar, kdvdahiltutar, geneltutar})
    box->installEventFilter(this);
  // Shows the placeholder icon until a picture arrives.
  ResmiGoster();
}

Tstokayarinti::~Tstokayarinti() = default;

void Tstokayarinti::Hesapla()
{
  // The price is read from the box, so a price staff typed is used; the discount rates and VAT
  // come from the fields the caller set.
  const SatirTutari t = SatirHesapla(adet->text(), birimfiyat->value(), {ind1, ind2, ind3, ind4}, kdvoran);
  indtutar->setValue(t.indirim);
  kdvdahiltutar->setValue(t.kdvDahil);
  geneltutar->setValue(t.genel);
}

bool Tstokayarinti::event(QEvent *e)
{
  // QDialog handles the event first; on each activation the quantity is refocused and the picture
  // requested, and ResimIste ignores repeats.
  const bool result = QDialog::event(e);
  if (e->type() == QEvent::WindowActivate)
    FormActivate();
  return result;
}

void Tstokayarinti::FormActivate()
{
  adet->setFocus();
  // The whole quantity is selected so typing replaces the default 1.
  adet->selectAll();
  Hesapla();
  ResimIste();
}

void Tstokayarinti::Onayla()
{
  // The same check the senders apply after the dialog closes, so a bad quantity keeps the dialog
  // open instead of being dropped without a word.
  if (!GonderilecekAdet(adet->text())) {
    MesajGoster(QStringLiteral("Lütfen 1 ile 10.000 arasında bir adet giriniz !"), mtWarning,
                msgButtons({mbOK}), 0, mbOK);
    adet->setFocus();
    adet->selectAll();
    return;
  }
  // A price staff typed is sent as it stands; the server would take 0 for
  // "the catalogue's price", which is not what the amounts showed.
  if (birimfiyat->isEditable() && !(birimfiyat->value() > 0)) {
    MesajGoster(QStringLiteral("Lütfen sıfırdan büyük bir fiyat giriniz !"), mtWarning, msgButtons({mbOK}), 0,
                mbOK);
    birimfiyat->setFocus();
    birimfiyat->selectAll();
    return;
  }
  accept();
}

void Tstokayarinti::showEvent(QShowEvent *e)
{
  QDialog::showEvent(e);
  // Recomputes once more on showing, after the caller has set price, rates and quantity.
  Hesapla();
}

bool Tstokayarinti::eventFilter(QObject *watched, QEvent *e)
{
  // Enter in the quantity confirms, just as the "Sipariş ekle" button does.
  if (watched == adet && enterTusu(e)) {
    Onayla();
    return true;
  }
  // Enter in the price box is swallowed, so it neither confirms nor reaches the dialog.
  if (watched == birimfiyat && enterTusu(e))
    return true;
  // Recomputes on key release, after the box has taken the key; only the price feeds Hesapla, and
  // the other three boxes are overwritten by it.
  if (e->type() == QEvent::KeyRelease &&
      (watched == birimfiyat || watched == indtutar || watched == kdvdahiltutar || watched == geneltutar))
    Hesapla();
  return QDialog::eventFilter(watched, e);
}

void Tstokayarinti::resizeEvent(QResizeEvent *e)
{
  QDialog::resizeEvent(e);
  // The picture or placeholder is rescaled to the label's new size.
  ResmiGoster();
}

bool Tstokayarinti::ResimYukle(const QByteArray &bytes)
{
  QPixmap pixmap;
  // A payload Qt cannot decode returns false and keeps the previous picture or placeholder.
  if (!pixmap.loadFromData(bytes))
    return false;
  resim_ = pixmap;
  resimVar_ = true;
  ResmiGoster();
  return true;
}

void Tstokayarinti::ResmiGoster()
{
  if (!resimVar_) {
    // The placeholder is half the label's smaller side, bounded to 48..160 pixels; a 500×300 label
    // gives 150, and a 64×64 label gives 48.
    const int side = qBound(48, qMin(Image1->width(), Image1->height()) / 2, 160);
    Image1->setPixmap(QIcon(QStringLiteral(":/icons/resim.svg")).pixmap(QSize(side, side)));
    return;
  }
  // Scaled in device pixels so high-DPI screens get a sharp picture.
  const QSize area = Image1->size().boundedTo(Image1->maximumSize());
  // Before the first layout pass the label may have no size; nothing is drawn then, and the next
  // resize tries again.
  if (area.isEmpty())
    return;
  Image1->setPixmap(
      resim_.scaled(area * Image1->devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The item's picture from the picture service, in the background: an answer
// shorter than a real picture, an error or a picture arriving after the
// dialog closed changes nothing.
void Tstokayarinti::ResimIste()
{
  // At most one request is in flight and none is sent after a web picture has arrived; a picture
  // from the server does not stop the web request.
  if (webResmiGeldi_ || webResmiBekleniyor_)
    return;
  if (!ag_) {
    // Downloads from the web host trust what the method connection trusts:
    // the site's certificate file or the system's roots.
    UseClientTlsForDownloads();
    // Created once, with the dialog as its parent, and reused by later activations.
    ag_ = new QNetworkAccessManager(this);
  }
  // The stock number is appended to the service's base address.
  QNetworkRequest request(QUrl(ResimAdresTabani() + QString::number(stokno)));
  // After 30 seconds without data the transfer is aborted with an error, which the handler
  // ignores.
  request.setTransferTimeout(30000);
  QNetworkReply *reply = ag_->get(request);
  webResmiBekleniyor_ = true;
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    // Deleted later, since the reply is still emitting finished.
    reply->deleteLater();
    webResmiBekleniyor_ = false;
    if (reply->error() != QNetworkReply::NoError)
      return;
    const QByteArray body = reply->readAll();
    if (body.size() < kEnKucukResim || !isVisible())
      return;
    // Marked before decoding, so even an undecodable body stops further requests.
    webResmiGeldi_ = true;
    ResimYukle(body);
  });
}

namespace {

// "<class>: <message>" of an error, as the plain message shows it.
QString hataMetni(const std::exception &e)
{
  // Server errors show their message after a fixed class name.
  if (const auto *remote = dynamic_cast<const RemoteError *>(&e))
    return QStringLiteral("RemoteError: ") + remote->message();
  // Without demangling, this is typeid's implementation-defined name.
  QString cls = QString::fromLatin1(typeid(e).name());
#if defined(__GNUG__)
  int status = 0;
  // With GCC or Clang the mangled name becomes the readable class name; the buffer comes from
  // malloc and is released with free, which also accepts null.
  char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  if (status == 0 && name)
    cls = QString::fromLatin1(name);
  std::free(name);
#endif
  return cls + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

// The item's picture through the server, before the dialog shows. A missing
// connection opens the dialog without it; an error is shown and the dialog
// still opens.
void sunucudanResimYukle(Tstokayarinti &dialog, ServerConnection &bagc, int stokno)
{
  try {
    CallOnMainConnection(bagc, [&](TServerMethods1Client &client) {
      qint64 boy = 0;
      ClientRef<MemoryStream> stream = client.ResimVer5(stokno, boy);
      // `boy` is the size the server announces; no stream or a size of 0 means no picture.
      if (boy > 0 && stream) {
        QByteArray bytes;
        char block[1024];
        qint64 n = 0;
        // Reads 1 KiB blocks until a short block ends the loop; 2500 bytes arrive as 1024, 1024
        // and 452, while exactly 2048 takes a third read returning 0.
        do {
          n = stream->Read(block, sizeof block);
          bytes.append(block, n);
        } while (n == qint64(sizeof block));
        // A picture whose length differs from the announced size is dropped rather than shown in
        // part.
        if (bytes.size() == boy)
          dialog.ResimYukle(bytes);
      }
    });
  } catch (const std::exception &e) {
    MesajGoster(hataMetni(e), mtCustom, msgButtons({mbOK}), 0, mbOK);
  }
}

int goster(Tstokayarinti &dialog)
{
  return Tstokayarinti::ExecHook ? Tstokayarinti::ExecHook(dialog) : dialog.exec();
}

QString metin(const ClientDataSet &ds, const char *name)
{
  // A missing field gives an empty text, so optional columns may be absent; sayi and tamsayi use
  // FieldByName instead.
  const Field *field = ds.FindField(QString::fromLatin1(name));
  return field ? field->DisplayText() : QString();
}
double sayi(const ClientDataSet &ds, const char *name)
{
  return ds.FieldByName(QString::fromLatin1(name))->AsFloat();
}
int tamsayi(const ClientDataSet &ds, const char *name)
{
  return ds.FieldByName(QString::fromLatin1(name))->AsInteger();
}

bool satici(const TSonucBilgisi &sbilgi)
{
  // Only these two customer types get an editable price in the dialog.
  return sbilgi.MusteriTipi() == 1 || sbilgi.MusteriTipi() == 2;
}

// Where a row comes from decides the price caption, the discount caption, whether the price can be
// typed and whether the server picture is loaded.
enum class Kaynak { StokListesi, Yeniler, Kampanya };

// The add modes: the row's values are taken before the dialog shows, so
// whatever happens to the list meanwhile, the row that was opened is added.
void ekle(const SepetIslemi &islem, ClientDataSet &liste, Kaynak kaynak)
{
  const int stokno = tamsayi(liste, "STOK_STOKNO");
  const QString barkod = liste.FieldByName(QStringLiteral("BARKOD"))->AsString();
  const QString adi = liste.FieldByName(QStringLiteral("ADI"))->AsString();
  const double kdv = sayi(liste, "KDV");
  // VAT is read twice: as a rate for the amounts and as an integer for SepetEkle2.
  const int kdvTam = tamsayi(liste, "KDV");
  const double fiyat = sayi(liste, "FIYAT");
  const std::array<double, 4> ind{sayi(liste, "IND1"), sayi(liste, "IND2"), sayi(liste, "IND3"),
                                  sayi(liste, "IND4")};
  // Sent unchanged to SepetEkle2; a positive value also switches the captions to "Kampanyalı".
  const int k = tamsayi(liste, "K");
  const QString indirimYazi = metin(liste, "INDIRIMYAZI");

  QString adetMetni;
  double gonderilecekFiyat = fiyat;
  {
    Tstokayarinti dialog(islem.sahip);
    dialog.barkod->setText(metin(liste, "BARKOD"));
    dialog.adi->setText(metin(liste, "ADI"));
    dialog.marka->setText(metin(liste, "MARKA"));
    dialog.finishkod->setText(metin(liste, "FINISHKOD"));
    dialog.model->setText(metin(liste, "MODEL"));
    dialog.stokno = stokno;
    dialog.kdvoran = kdv;
    dialog.ind1 = ind[0];
    dialog.ind2 = ind[1];
    dialog.ind3 = ind[2];
    dialog.ind4 = ind[3];
    dialog.birimfiyat->setValue(fiyat);
    dialog.adet->setValue(1);
    if (kaynak == Kaynak::Kampanya || k > 0) {
      dialog.Label2->setText(QStringLiteral("Kampanyalı Fiyat:"));
      dialog.indirimoran->setText(QStringLiteral("Kampanyalı ") + indirimYazi);
    } else {
      dialog.Label2->setText(QStringLiteral("Fiyat:"));
      dialog.indirimoran->setText(kaynak == Kaynak::Yeniler ? QStringLiteral("İndirim:  % ") + indirimYazi
                                                            : QStringLiteral("İndirim: %") + indirimYazi);
    }
    // Campaign prices are never editable; elsewhere only the customer types satici accepts can
    // type a price.
    dialog.birimfiyat->setEditable(kaynak != Kaynak::Kampanya && satici(islem.sbilgi));
    // Stock list rows get only the web picture, while other sources also ask the server before
    // showing.
    if (kaynak != Kaynak::StokListesi)
      sunucudanResimYukle(dialog, islem.bagc, stokno);
    // The amounts are computed before exec, so the first paint already shows them.
    dialog.Hesapla();
    if (goster(dialog) != QDialog::Accepted)
      return;
    // Copied out before the dialog is destroyed at the end of the block.
    adetMetni = dialog.adet->text();
    // The price staff typed is the one they saw the amounts for.
    if (dialog.birimfiyat->isEditable())
      gonderilecekFiyat = dialog.birimfiyat->value();
  }
  const std::optional<int> miktar = GonderilecekAdet(adetMetni);
  if (!miktar)
    return;
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(islem.sbilgi);
  int sonuc = 0;
  // A failed call returns without reloading the basket.
  if (!CallOnMainConnection(islem.bagc, [&](TServerMethods1Client &client) {
        sonuc =
            client.SepetEkle2(std::move(copy), islem.sbilgi.CARINO(), stokno, barkod, adi, *miktar, kdvTam,
                              gonderilecekFiyat, ind[0], islem.sbilgi.Sirano(), k, ind[1], ind[2], ind[3]);
      }))
    return;
  // The basket reloads only when the server answers 1 and a callback was given.
  if (sonuc == 1 && islem.sepetiYenile)
    islem.sepetiYenile();
}

} // namespace

void SatirDegistir(const SepetIslemi &islem, ClientDataSet &sepet)
{
  // The line is read whole before the dialog shows: a basket reloaded
  // meanwhile cannot change which line is written.
  const QString barkod = metin(sepet, "BARKOD");
  const QString stokadi = metin(sepet, "STOKADI");
  const int kdvTam = tamsayi(sepet, "KDV");
  const std::array<double, 4> ind{sayi(sepet, "INDIRIMORANI1"), sayi(sepet, "INDIRIMORANI2"),
                                  sayi(sepet, "INDIRIMORANI3"), sayi(sepet, "INDIRIMORANI4")};
  const int sirano = tamsayi(sepet, "SIRANO");

  QString adetMetni;
  double fiyat = 0;
  {
    Tstokayarinti dialog(islem.sahip);
    dialog.barkod->setText(barkod);
    dialog.adi->setText(stokadi);
    dialog.marka->setText(metin(sepet, "MARKA"));
    dialog.finishkod->setText(metin(sepet, "FINISHKOD"));
    dialog.model->setText(metin(sepet, "MODEL"));
    dialog.stokno = tamsayi(sepet, "STOKNO");
    dialog.kdvoran = sayi(sepet, "KDV");
    dialog.ind1 = ind[0];
    dialog.ind2 = ind[1];
    dialog.ind3 = ind[2];
    dialog.ind4 = ind[3];
    // The dialog starts from the line's own unit price, not the catalogue's.
    dialog.birimfiyat->setValue(sayi(sepet, "BIRIMFIYAT"));
    // The stored quantity is rounded and bounded to the spin box's range; 2.6 shows as 3 and 0
    // shows as 1.
    dialog.adet->setValue(qBound(1, qRound(sayi(sepet, "MIKTAR")), 10000));
    dialog.Label2->setText(QStringLiteral("Fiyat:"));
    dialog.indirimoran->setText(QStringLiteral("İndirim: %") + metin(sepet, "INDIRIMYAZI"));
    // There is no campaign distinction here: any line's price is editable for the customer types
    // satici accepts.
    dialog.birimfiyat->setEditable(satici(islem.sbilgi));
    dialog.Hesapla();
    if (goster(dialog) != QDialog::Accepted)
      return;
    adetMetni = dialog.adet->text();
    // Unlike ekle, the box's price is always sent, whether it was editable or not.
    fiyat = dialog.birimfiyat->value();
  }
  const std::optional<int> miktar = GonderilecekAdet(adetMetni);
  if (!miktar)
    return;
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(islem.sbilgi);
  int sonuc = 0;
  if (!CallOnMainConnection(islem.bagc, [&](TServerMethods1Client &client) {
        sonuc =
            client.SepetGuncelle2(std::move(copy), islem.sbilgi.CARINO(), 0, barkod, stokadi, *miktar, kdvTam,
                                  fiyat, ind[0], islem.sbilgi.Sirano(), sirano, ind[1], ind[2], ind[3]);
      }))
    return;
  if (!islem.sepetiYenile)
    return;
  if (sonuc == 1)
    islem.sepetiYenile();
  islem.sepetiYenile();
}

void StokListesindenEkle(const SepetIslemi &islem, ClientDataSet &stok)
{
  // Each entry point passes its list with the source that picks captions, price editing and
  // picture handling.
  ekle(islem, stok, Kaynak::StokListesi);
}

void YenilerdenEkle(const SepetIslemi &islem, ClientDataSet &yeniler)
{
  ekle(islem, yeniler, Kaynak::Yeniler);
}

void KampanyadanEkle(const SepetIslemi &islem, ClientDataSet &kampstok)
{
  ekle(islem, kampstok, Kaynak::Kampanya);
}
