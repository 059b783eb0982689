/*
 * Shows the opening advertisements in a modal dialog, one at a time. REsimGoster fetches the
 * advertisement count and the advertisement at position sirasi on a worker, through the dialog's
 * own cloned connection. The result comes back on the user-interface thread through Await, guarded
 * by a QPointer. The previous and next buttons and the arrow keys move sirasi, but only while no
 * load runs. The decoded picture is kept in resim_, and resmiOlcekle rescales it on every zoom
 * change, resize and new picture. A click on the picture ends the dialog with OK or Cancel
 * depending on the advertisement's search text.
 */
#include "ui/content/acilisreklam.h"

#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/content/resimmetni.h"
#include "widgets/busyindicator.h"

#include <wire/mobilstokunit.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <stdexcept>

// Empty unless set, so calistir falls back to exec().
std::function<int(Tacilisreklam &)> Tacilisreklam::ExecHook;

Tacilisreklam::Tacilisreklam(QWidget *AOwner, const ServerConnection &_c, const TSonucBilgisi &_b)
    : QDialog(AOwner), con(_c.clone())
{
  setObjectName(QStringLiteral("Tacilisreklam"));
  setWindowTitle(QStringLiteral("Duyurular"));
  Bilgim.Kopyala(_b);
  resize(606, 480);

  Label1 = new QLabel;
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  QFont baslikFont(QStringLiteral("Tahoma"));
  baslikFont.setPixelSize(18);
  baslikFont.setBold(true);
  Label1->setFont(baslikFont);
  cxImage1 = new QLabel;
  cxImage1->setObjectName(QStringLiteral("cxImage1"));
  cxImage1->setAlignment(Qt::AlignCenter);
  cxImage1->setCursor(Qt::PointingHandCursor);
  // With the Ignored policy the pixmap's size does not push the scroll area or the dialog larger;
  // the label's size comes only from setMinimumSize in resmiOlcekle.
  cxImage1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // Lets eventFilter see clicks on the picture.
  cxImage1->installEventFilter(this);
  resimAlani = new QScrollArea;
  resimAlani->setObjectName(QStringLiteral("resimAlani"));
  resimAlani->setFrameShape(QFrame::NoFrame);
  resimAlani->setFocusPolicy(Qt::NoFocus);
  resimAlani->setAlignment(Qt::AlignCenter);
  resimAlani->setWidgetResizable(true);
  resimAlani->setWidget(cxImage1);
  // Wheel events reach the viewport, not the label, so the viewport is filtered for Ctrl+wheel
  // zoom.
  resimAlani->viewport()->installEventFilter(this);
  zoom = new QSlider(Qt::Horizontal);
  zoom->setObjectName(QStringLiteral("zoom"));
  // The value is a percentage: olcek divides it by 100, so 100 is the fitted size and 400 is four
  // times that.
  zoom->setRange(100, 400);
  zoom->setSingleStep(10);
  zoom->setPageStep(50);
  zoom->setValue(100);
  zoom->setFixedWidth(140);
  zoom->setToolTip(QStringLiteral("Yakınlaştır"));
  auto *zoomSimge = new QLabel;
  zoomSimge->setPixmap(QIcon(QStringLiteral(":/icons/ara.svg")).pixmap(16, 16));
  Button1 = new QPushButton(QIcon(QStringLiteral(":/icons/onceki.svg")), QString());
  Button2 = new QPushButton(QIcon(QStringLiteral(":/icons/sonraki.svg")), QString());
  Button1->setToolTip(QStringLiteral("Önceki"));
  Button2->setToolTip(QStringLiteral("Sonraki"));
  gifstokara = new BusyIndicator;
  Label2 = new QLabel;
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setAlignment(Qt::AlignCenter);
  Button1xxx = new QPushButton(QStringLiteral("Kapat"));
  // The dialog takes the keys itself: arrows move, any other key closes.
  zoom->setFocusPolicy(Qt::NoFocus);
  // No button takes focus and none is a default button, so keyPressEvent gets every key, including
  // Return.
  for (QPushButton *b : {Button1, Button2, Button1xxx}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    b->setMinimumSize(48, 36);
  }
  setFocusPolicy(Qt::StrongFocus);

  auto *bottom = new QHBoxLayout;
  bottom->addWidget(Button1);
  bottom->addWidget(Button2);
  bottom->addWidget(gifstokara);
  bottom->addStretch();
  bottom->addWidget(Label2);
  bottom->addStretch();
  bottom->addWidget(zoomSimge);
  bottom->addWidget(zoom);
  bottom->addSpacing(12);
  bottom->addWidget(Button1xxx);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(resimAlani, 1);
  layout->addLayout(bottom);

  connect(Button1, &QPushButton::clicked, this, &Tacilisreklam::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tacilisreklam::Button2Click);
  connect(Button1xxx, &QPushButton::clicked, this, &QDialog::reject);
  connect(zoom, &QSlider::valueChanged, this, &Tacilisreklam::resmiOlcekle);
}

Tacilisreklam::~Tacilisreklam() = default;

// With the hook set there is no show, so showEvent never starts the first load; it is started here
// instead. REsimGoster clears ilkYukleme_, so a later show does not load again.
int Tacilisreklam::calistir()
{
  if (ExecHook) {
    REsimGoster(sirasi); // as showing the dialog does
    return ExecHook(*this);
  }
  return exec();
}

// The indicator runs from REsimGoster until the Await callback stops it, so it doubles as the
// "load in flight" flag.
bool Tacilisreklam::Yukleniyor() const
{
  return gifstokara->isRunning();
}

// Only the first show loads; setFocus gives the dialog the keys its buttons refuse.
void Tacilisreklam::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  setFocus();
  if (ilkYukleme_) {
    ilkYukleme_ = false;
    REsimGoster(sirasi);
  }
}

// For example, sirasi 3 and adet 7 give "3 / 7".
void Tacilisreklam::sayaciYaz()
{
  Label2->setText(QString::number(sirasi) + QStringLiteral(" / ") + QString::number(adet));
}

// Both buttons stay disabled until the Await callback runs, whether the load succeeded or not. The
// worker captures only the connection, the index and the shared result, never this, so it can
// finish after the dialog is gone.
void Tacilisreklam::REsimGoster(int i)
{
  ilkYukleme_ = false;
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  gifstokara->start();
  struct Sonuc {
    int adet = 0;
    bool yuklendi = false;
    QString baslik;
    QString arama;
    QImage resim;
  };
  auto sonuc = std::make_shared<Sonuc>();
  std::shared_ptr<ServerConnection> c = con; // alive as long as the load runs
  QPointer<Tacilisreklam> self(this);
  Async([c, i, sonuc] {
    CallOnMainConnection(
        *c,
        [&](TServerMethods1Client &client) {
          sonuc->adet = client.AcilisReklamAdet();
          // Positions are 1-based in the dialog and 0-based on the server: position 1 asks for
          // index 0.
          ClientRef<TAcilisEkran> ekran = client.AcilisREklamVer(i - 1);
          if (!ekran)
            return; // the advertisement went away meanwhile: keep what is shown
          QImage image;
          // A failing decode throws before any field except adet is filled, so yuklendi stays
          // false.
          if (!image.loadFromData(ResimMetniCoz(ekran->Resim()), "JPEG"))
            throw std::runtime_error("Duyuru resmi bir JPEG resmi değil");
          sonuc->baslik = ekran->Baslik();
          sonuc->arama = ekran->Arama();
          sonuc->resim = image;
          sonuc->yuklendi = true;
          // A worker shows no box: a load that cannot connect keeps what is shown.
        },
        0);
  })->Await([self, sonuc] {
    if (!self)
      return; // the dialog closed meanwhile
    // Only a positive count replaces adet. A failed or empty count keeps the previous one, which
    // Button2Click uses as its upper bound.
    self->adet = sonuc->adet > 0 ? sonuc->adet : self->adet;
    if (sonuc->yuklendi) {
      self->Label1->setText(sonuc->baslik);
      self->resim_ = QPixmap::fromImage(sonuc->resim);
      // Each advertisement starts fitted to the window.
      if (self->zoom->value() != 100)
        self->zoom->setValue(100); // scales the new picture
      else
        self->resmiOlcekle();
      // arama changes only when a picture arrives, so after a failed load a click on the picture
      // still uses the search text of the picture shown.
      self->arama = sonuc->arama;
      self->sayaciYaz();
    }
    // Re-enabled on every outcome, so navigation works again after a failed load.
    self->Button1->setEnabled(true);
    self->Button2->setEnabled(true);
    self->gifstokara->stop();
  });
}

// The counter shows the new position at once; the picture follows when the load ends.
void Tacilisreklam::Button1Click()
{
  if (Yukleniyor() || sirasi <= 1)
    return;
  --sirasi;
  sayaciYaz();
  REsimGoster(sirasi);
}

void Tacilisreklam::Button2Click()
{
  // Before the first count arrives adet is 0, so next does nothing (1 >= 0).
  if (Yukleniyor() || sirasi >= adet)
    return;
  ++sirasi;
  sayaciYaz();
  REsimGoster(sirasi);
}

void Tacilisreklam::keyPressEvent(QKeyEvent *event)
{
  // Every key other than the two arrows closes the dialog, Escape and Return included.
  if (event->key() == Qt::Key_Left)
    Button1Click();
  else if (event->key() == Qt::Key_Right)
    Button2Click();
  else
    reject();
}

bool Tacilisreklam::eventFilter(QObject *watched, QEvent *event)
{
  // Ctrl and the wheel zoom as the slider does; the plain wheel scrolls.
  if (watched == resimAlani->viewport() && event->type() == QEvent::Wheel) {
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      // With page step 50 each notch moves the zoom by 25, so 100 becomes 125 on a notch up; the
      // slider keeps the value within 100..400.
      zoom->setValue(zoom->value() + (wheel->angleDelta().y() > 0 ? 1 : -1) * zoom->pageStep() / 2);
      return true;
    }
  }
  if (watched == cxImage1 && event->type() == QEvent::MouseButtonRelease) {
    // A blank search text gives the caller nothing to follow, so the dialog is cancelled instead.
    if (arama.trimmed().isEmpty())
      reject();
    else
      accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void Tacilisreklam::resizeEvent(QResizeEvent *event)
{
  QDialog::resizeEvent(event);
  resmiOlcekle();
}

double Tacilisreklam::olcek() const
{
  return zoom->value() / 100.0;
}

void Tacilisreklam::resmiOlcekle()
{
  // Nothing to scale before the first picture arrives.
  if (resim_.isNull())
    return;
  const QSize alan = resimAlani->maximumViewportSize();
  // Before the first layout the viewport can be empty, and scaling to a zero size would give an
  // empty pixmap.
  if (alan.width() <= 0 || alan.height() <= 0)
    return;
  // At 100 the picture fits the window; above it grows from that size and
  // the area scrolls. The scroll position keeps the middle in sight.
  sigdirilmis_ = resim_.size().scaled(alan, Qt::KeepAspectRatio);
  // Example: a 1200x800 picture in a 600x500 viewport fits at 600x400; at zoom 150 it is shown at
  // 900x600.
  const QSize shown = sigdirilmis_ * olcek();
  const double dpr = devicePixelRatioF();
  // The pixmap is scaled in device pixels and tagged with the ratio, so at a ratio of 2 it holds
  // 1800x1200 pixels yet is laid out at 900x600.
  QPixmap scaled = resim_.scaled(shown * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(dpr);
  QScrollBar *h = resimAlani->horizontalScrollBar();
  QScrollBar *v = resimAlani->verticalScrollBar();
  // The fraction is the middle of the visible part over the whole length, the maximum plus one
  // page. For example, value 150, maximum 300 and page 600 give (150+300)/900 = 0.5. Without a
  // scroll range the middle is 0.5.
  const double hMiddle =
      h->maximum() > 0 ? (h->value() + h->pageStep() / 2.0) / (h->maximum() + h->pageStep()) : 0.5;
  const double vMiddle =
      v->maximum() > 0 ? (v->value() + v->pageStep() / 2.0) / (v->maximum() + v->pageStep()) : 0.5;
  // Above 100 the minimum size makes the label larger than the viewport, so scroll bars appear; at
  // 100 it may shrink again under the Ignored policy.
  cxImage1->setMinimumSize(zoom->value() > 100 ? shown : QSize(0, 0));
  cxImage1->setPixmap(scaled);
  resimAlani->widget()->adjustSize();
  // The layout request is handled at once so the scroll bar ranges match the new size before the
  // positions are restored.
  QCoreApplication::sendPostedEvents(resimAlani, QEvent::LayoutRequest);
  // This inverts the fraction on the new range. For example, 0.5 with maximum 900 and page 600
  // gives 0.5*1500 - 300 = 450.
  h->setValue(qRound(hMiddle * (h->maximum() + h->pageStep()) - h->pageStep() / 2.0));
  v->setValue(qRound(vMiddle * (v->maximum() + v->pageStep()) - v->pageStep() / 2.0));
}
