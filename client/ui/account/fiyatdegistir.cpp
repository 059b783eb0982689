/*
 * A small tool dialog for entering a new unit price and discount rate. Ac fills both boxes and the
 * VAT rate, then draws the preview. Every edit in either box recomputes the net and VAT-inclusive
 * labels through FiyatOnizle. Değiştir checks the text through FiyatKontrolEt, whose outputs go
 * into yeniFiyat and yeniIndirimOrani, and accepts only when no warning comes back.
 */
#include "ui/account/fiyatdegistir.h"

#include "data/formats.h"
#include "ui/account/bakiyeler.h"
#include "ui/common/mesajgoster.h"
#include "widgets/paraedit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Static: once set, it replaces exec() for every later instance until it is cleared.
std::function<int(Tfiyatdegistir &)> Tfiyatdegistir::ExecHook;

namespace {

// A number box with its unit after it.
QWidget *birimliKutu(ParaEdit *edit, const QString &unit)
{
  auto *box = new QWidget;
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  auto *label = new QLabel(unit);
  // The fixed unit width keeps the TL box and the % box the same width, so they line up.
  label->setFixedWidth(24);
  layout->addWidget(label);
  return box;
}

} // namespace

Tfiyatdegistir::Tfiyatdegistir(QWidget *owner) : QDialog(owner, Qt::Tool)
{
  setObjectName(QStringLiteral("Tfiyatdegistir"));
  setWindowTitle(QStringLiteral("Fiyat Değiştir"));
  setSizeGripEnabled(true);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  _fiyat = new ParaEdit;
  _fiyat->setObjectName(QStringLiteral("_fiyat"));
  _iskonto = new ParaEdit;
  _iskonto->setObjectName(QStringLiteral("_iskonto"));
  for (ParaEdit *e : {_fiyat, _iskonto}) {
    e->setDisplayFormat(QStringLiteral(",0.00"));
    e->setEditable(true);
    e->setMinimumWidth(160);
    // textEdited fires only on user edits, not on setValue, which is why Ac calls Hesapla itself.
    connect(e, &QLineEdit::textEdited, this, &Tfiyatdegistir::Hesapla);
  }
  QFont bold = font;
  bold.setBold(true);
  LBLNET = new QLabel;
  LBLNET->setObjectName(QStringLiteral("LBLNET"));
  LABELKDV = new QLabel;
  LABELKDV->setObjectName(QStringLiteral("LABELKDV"));
  for (QLabel *l : {LBLNET, LABELKDV}) {
    l->setFont(bold);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }

  auto *form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setHorizontalSpacing(10);
  form->setVerticalSpacing(8);
  form->addRow(QStringLiteral("Fiyat:"), birimliKutu(_fiyat, QStringLiteral("TL")));
  form->addRow(QStringLiteral("İndirim Oranı %:"), birimliKutu(_iskonto, QStringLiteral("%")));
  form->addRow(QStringLiteral("Net Fiyat:"), LBLNET);
  form->addRow(QStringLiteral("KDV Dahil Fiyat:"), LABELKDV);

  Button1 = new QPushButton(QIcon(QStringLiteral(":/icons/evet.svg")), QStringLiteral("Değiştir"));
  Button2 = new QPushButton(QIcon(QStringLiteral(":/icons/hayir.svg")), QStringLiteral("Vazgeç"));
  for (QPushButton *b : {Button1, Button2}) {
    b->setMinimumSize(120, 36);
    // No button is auto-default, so Enter in a box presses neither button.
    b->setAutoDefault(false);
  }
  connect(Button1, &QPushButton::clicked, this, &Tfiyatdegistir::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 12);
  layout->addLayout(form);
  layout->addStretch();
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setMinimumWidth(380);
}

int Tfiyatdegistir::calistir()
{
  // A set hook takes over completely: no sizing, no centring and no focus happen.
  if (ExecHook)
    return ExecHook(*this);
  adjustSize();
  if (const QWidget *owner = parentWidget()) // centred on its owner
    move(owner->mapToGlobal(owner->rect().center()) - rect().center());
  _fiyat->setFocus();
  // The price text is selected so that typing replaces it.
  _fiyat->selectAll();
  return exec();
}

void Tfiyatdegistir::Ac(double fiyat, double indirimOrani, double kdv)
{
  // Stored first because Hesapla reads it for the VAT-inclusive figure.
  kdvOrani = kdv;
  _fiyat->setValue(fiyat);
  _iskonto->setValue(indirimOrani);
  Hesapla();
}

void Tfiyatdegistir::Hesapla()
{
  double p = 0, d = 0;
  // Unparseable text counts as 0, so the labels show the preview for zero instead of keeping stale
  // values.
  if (!ParaEdit::parse(_fiyat->text(), &p))
    p = 0;
  if (!ParaEdit::parse(_iskonto->text(), &d))
    d = 0;
  const FiyatOnizlemesi o = FiyatOnizle(p, d, kdvOrani);
  LBLNET->setText(FormatFloat(kParaBicimi2, o.net));
  LABELKDV->setText(FormatFloat(kParaBicimi2, o.kdvDahil));
}

void Tfiyatdegistir::Button1Click()
{
  // An empty warning means the entry passed. Otherwise the warning is shown and the dialog stays
  // open for correction.
  const QString uyari = FiyatKontrolEt(_fiyat->text(), _iskonto->text(), &yeniFiyat, &yeniIndirimOrani);
  if (!uyari.isEmpty()) {
    MesajGoster(uyari, mtWarning, msgButtons({mbOK}), 0, mbOK);
    return;
  }
  accept();
}
