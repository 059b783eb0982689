/*
 * Builds the shared order footer. Free helpers make the captioned groups and hand their labels
 * back through out-pointers, and SiparisDipPaneli lays these groups out with the two notes, the
 * totals and a column of buttons. ToplamlariYaz and DipYaz only set text, so they can be called
 * again at any time. DugmeEkle adds to the button column the constructor made.
 */
#include "ui/account/siparisdip.h"

#include "data/formats.h"
#include "ui/account/siparisler.h"

#include <wire/baglantiu.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QGroupBox *BilgiGrubu(const QString &title, const std::array<const char *, 5> &captions,
                      const std::array<const char *, 5> &names, const std::array<QLabel **, 5> &labels,
                      int minimumWidth)
{
  auto *group = new QGroupBox(title);
  auto *form = new QGridLayout(group);
  form->setContentsMargins(8, 4, 8, 6);
  form->setHorizontalSpacing(8);
  form->setVerticalSpacing(2);
  // Captions, names and label slots pair up by index. Each slot receives its new value label, so
  // the caller's pointers are valid as soon as this returns.
  for (size_t r = 0; r < 5; ++r) {
    auto *value = new QLabel;
    value->setObjectName(QString::fromLatin1(names[r]));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // long names give way
    *labels[r] = value;
    // The captions are read as UTF-8 because they carry Turkish letters. The object names are
    // ASCII and are read as Latin-1.
    auto *caption = new QLabel(QString::fromUtf8(captions[r]));
    caption->setStyleSheet(QStringLiteral("font-weight: bold"));
    form->addWidget(caption, int(r), 0);
    form->addWidget(value, int(r), 1);
  }
  // Only the value column stretches, so the captions keep their natural width.
  form->setColumnStretch(1, 1);
  group->setMinimumWidth(minimumWidth);
  return group;
}

QGroupBox *SiparisBilgileriGrubu(const std::array<QLabel **, 5> &labels, int minimumWidth)
{
  return BilgiGrubu(QStringLiteral("Sipariş Bilgileri"),
                    {"Sipariş Durumu:", "Teslim Cinsi:", "Kargo Cinsi:", "Kargo:", "Veren:"},
                    {"_sipdurun", "_teslimcinsi", "_kargocinsi", "_kargo", "_veren"}, labels, minimumWidth);
}

QPlainTextEdit *NotKutusu(const char *name)
{
  auto *memo = new QPlainTextEdit;
  memo->setObjectName(QString::fromLatin1(name));
  memo->setReadOnly(true); // shown only; nothing typed here goes anywhere
  return memo;
}

QGroupBox *NotGrubu(const QString &title, QPlainTextEdit *memo)
{
  auto *group = new QGroupBox(title);
  auto *layout = new QVBoxLayout(group);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->addWidget(memo);
  return group;
}

QGroupBox *ToplamGrubu(const QFont &font, int width, const std::array<QLabel **, 5> &labels)
{
  auto *tutar = new QGroupBox(QStringLiteral("Tutar"));
  tutar->setObjectName(QStringLiteral("tutar"));
  // The fixed width stops the totals column from moving as the window resizes.
  tutar->setFixedWidth(width);
  auto *totals = new QGridLayout(tutar);
  totals->setContentsMargins(10, 4, 10, 6);
  totals->setVerticalSpacing(1);
  static const char *const captions[] = {
      "Toplam:", "İndirim Toplam:", "Ara Toplam:", "Vergi:", "Genel Toplam:"};
  // Pairs with the captions by index: "Toplam:" fills aratoplaml and "Ara Toplam:" fills
  // nettutarl, which matches what ToplamlariYaz writes into each.
  static const char *const names[] = {"aratoplaml", "indiriml", "nettutarl", "vergil", "geneltoplaml"};
  for (int r = 0; r < 5; ++r) {
    auto *caption = new QLabel(QString::fromUtf8(captions[r]));
    auto *value = new QLabel;
    value->setObjectName(QString::fromLatin1(names[r]));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    *labels[size_t(r)] = value;
    totals->addWidget(caption, r, 0);
    totals->addWidget(value, r, 1);
    // Only the last row, Genel Toplam, is bold, using a bold copy of the font passed in.
    if (r == 4) {
      QFont bold = font;
      bold.setBold(true);
      caption->setFont(bold);
      value->setFont(bold);
    }
  }
  return tutar;
}

SiparisDipPaneli::SiparisDipPaneli(const QFont &font, int bilgiGenisligi, int tutarGenisligi,
                                   const char *excelAdi, const char *kapatAdi)
{
  setObjectName(QStringLiteral("alt"));
  // The panel's height is fixed at 160, so it never grows with its window.
  setFixedHeight(160);
  QGroupBox *bilgiler =
      SiparisBilgileriGrubu({&_sipdurun, &_teslimcinsi, &_kargocinsi, &_kargo, &_veren}, bilgiGenisligi);
  _sizin = NotKutusu("_sizin");
  _bizim = NotKutusu("_bizim");
  QGroupBox *tutar =
      ToplamGrubu(font, tutarGenisligi, {&aratoplaml, &indiriml, &nettutarl, &vergil, &geneltoplaml});

  excelKaydet = new QPushButton(QIcon(QStringLiteral(":/icons/excel.svg")), QStringLiteral("Excel Kaydet"));
  kapat = new QPushButton(QIcon(QStringLiteral(":/icons/hayir.svg")), QStringLiteral("Kapat"));
  excelKaydet->setObjectName(QString::fromLatin1(excelAdi));
  kapat->setObjectName(QString::fromLatin1(kapatAdi));
  for (QPushButton *b : {excelKaydet, kapat}) {
    b->setFixedSize(150, 52);
    b->setIconSize(QSize(24, 24));
    b->setAutoDefault(false);
  }
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(excelKaydet);
  buttons->addWidget(kapat);
  buttons->addStretch();
  // Kept so that DugmeEkle can insert into this same column later.
  dugmeler_ = buttons;

  auto *bottom = new QHBoxLayout(this);
  bottom->setContentsMargins(4, 4, 4, 4);
  // The 3:2:2 stretch shares the free width among the info group and the two note groups, while
  // Tutar keeps its fixed width.
  bottom->addWidget(bilgiler, 3);
  bottom->addWidget(NotGrubu(QStringLiteral("Mesajınız:"), _sizin), 2);
  bottom->addWidget(NotGrubu(QStringLiteral("Siparişi Alanın Notu:"), _bizim), 2);
  bottom->addWidget(tutar);
  bottom->addLayout(buttons);
}

void SiparisDipPaneli::ToplamlariYaz(const SiparisToplami &t)
{
  aratoplaml->setText(FormatFloat(kParaBicimi, t.toplam));
  indiriml->setText(FormatFloat(kParaBicimi, t.indirim));
  nettutarl->setText(FormatFloat(kParaBicimi, t.net));
  vergil->setText(FormatFloat(kParaBicimi, t.vergi));
  geneltoplaml->setText(FormatFloat(kParaBicimi2, t.genel));
}

void SiparisDipPaneli::DipYaz(const TSiparisDipAyrinti &dip, const QString &alanNotu)
{
  _sipdurun->setText(dip.Durumu());
  _teslimcinsi->setText(dip.TeslimCinsi());
  _kargocinsi->setText(dip.KargoCinsi());
  _kargo->setText(dip.Kargo());
  _veren->setText(dip.Veren());
  _sizin->setPlainText(dip.SizinMesaj());
  // The second note comes from the caller's argument, not from dip.
  _bizim->setPlainText(alanNotu);
}

void SiparisDipPaneli::DugmeEkle(QPushButton *dugme)
{
  // Same size and Enter behaviour as the constructor's two buttons.
  dugme->setFixedSize(150, 52);
  dugme->setIconSize(QSize(24, 24));
  dugme->setAutoDefault(false);
  // Index 0 puts the new button at the top. After two calls, A then B, the column reads B, A,
  // Excel Kaydet, Kapat.
  dugmeler_->insertWidget(0, dugme);
}
