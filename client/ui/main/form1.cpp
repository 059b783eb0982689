/*
 * Holds the program's main window, TForm1. FormCreate fills the login record from the machine,
 * points the connection at the server and runs the login dialog. It then builds the window if it
 * is not built yet, applies the customer type, starts the content load and opens the notification
 * channel. The pages share a MainWindowContext holding the connection, the login record, the
 * search box, the tab widget and the basket page. IcerikYukle fetches the news line, the three
 * banners, the advertisement count and the tab counters in parallel, each on its own connection,
 * and hands UI work to the window's thread. Refreshes caused by notifications run one at a time
 * through `yenileniyor_` and `yenilemeBekliyor_` and end in yenilemeBitti, which may show the
 * opening advertisements. An event filter on the whole application handles the search box keys and
 * records when the user last pressed a key or clicked.
 */
#include "ui/main/form1.h"

#include "platform/config.h"
#include "platform/identity.h"
#include "platform/kabuk.h"
#include "platform/sonlandir.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "server/oturum.h"
#include "ui/account/balancespage.h"
#include "ui/account/orderhistorypage.h"
#include "ui/account/statementpage.h"
#include "ui/common/mesajgoster.h"
#include "ui/content/acilisreklam.h"
#include "ui/content/banner.h"
#include "ui/content/resimmetni.h"
#include "ui/login/girisform.h"
#include "ui/main/announcementspage.h"
#include "ui/main/basketpage.h"
#include "ui/main/itemlistpage.h"
#include "ui/main/mainpage.h"
#include "ui/main/paymentpage.h"
#include "ui/main/stocklistpage.h"
#include "ui/main/stoklistesi.h"
#include "ui/messaging/kullanicikayit.h"
#include "ui/messaging/mailform.h"
#include "ui/sales/raporform.h"
#include "ui/sales/seccari.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"
#include "widgets/durumaciklamasi.h"
#include "widgets/kayanyazi.h"
#include "widgets/sayaclitabwidget.h"

#include <wire/mobilstokunit.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <future>
#include <vector>

// Up to 15 significant digits with trailing zeros dropped: 1250.50 gives "1250.5" and 1e20 gives
// "1e+20".
QString KisaSayi(double value)
{
  return QString::number(value, 'g', 15);
}

namespace {

QLabel *caption(const QString &text)
{
  auto *label = new QLabel(text);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

} // namespace

TForm1::TForm1(QWidget *parent, Pages pages)
    : QMainWindow(parent), context_(std::make_unique<MainWindowContext>())
{
  setObjectName(QStringLiteral("TForm1"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  font.setBold(true);
  setFont(font);
  // Otherwise the window is built by FormCreate, after the login succeeds.
  if (pages == Pages::Now)
    buildWindow();
}

void TForm1::buildWindow()
{
  // Runs only once; FormCreate calls it even when the constructor already built the window.
  if (centralWidget())
    return;
  auto *central = new QWidget;
  auto *layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setCentralWidget(central);

  buildHeader();
  buildSearchBar();
  RxGIFAnimator2 = new QLabel;
  RxGIFAnimator2->setObjectName(QStringLiteral("RxGIFAnimator2"));
  RxGIFAnimator2->setFixedHeight(0); // the upper banner fills it
  RxGIFAnimator2->setAlignment(Qt::AlignCenter);
  buildPages();
  Panel3 = DurumAciklamasi();
  buildNewsLine();

  layout->addWidget(Panel1);
  layout->addWidget(Panel2);
  layout->addWidget(RxGIFAnimator2);
  layout->addWidget(sPageControl1, 1);
  layout->addWidget(Panel3);
  layout->addWidget(Panel5);
}

// The pages work with the connection and the login record, which are members:
// they go first.
TForm1::~TForm1()
{
  delete sPageControl1;
}

void TForm1::buildHeader()
{
  Panel1 = new QWidget;
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAttribute(Qt::WA_StyledBackground);
  Panel1->setFixedHeight(100);
  Image1 = new QLabel;
  Image1->setPixmap(QIcon(QStringLiteral(":/icons/logo.svg")).pixmap(QSize(220, 80)));
  Image1->setFixedSize(224, 84);
  kullanicilbl = new QLabel;
  cariadilbl = new QLabel;
  saticilbl = new QLabel;
  for (QLabel *value : {kullanicilbl, cariadilbl, saticilbl})
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // long texts give way to the banner
  kullanicilbl->setObjectName(QStringLiteral("kullanicilbl"));
  cariadilbl->setObjectName(QStringLiteral("cariadilbl"));
  saticilbl->setObjectName(QStringLiteral("saticilbl"));
  auto *grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->addWidget(caption(QStringLiteral("Kullanıcı: ")), 0, 0);
  grid->addWidget(kullanicilbl, 0, 1);
  grid->addWidget(caption(QStringLiteral("Firma: ")), 1, 0);
  grid->addWidget(cariadilbl, 1, 1);
  grid->addWidget(caption(QStringLiteral("Temsilci: ")), 2, 0);
  grid->addWidget(saticilbl, 2, 1);
  grid->setColumnStretch(1, 1);

  GifResim1 = new QLabel;
  GifResim1->setObjectName(QStringLiteral("GifResim1"));
  // The header banner, with the default picture until the server sends one.
  GifResim1->setFixedSize(409, 100);
  GifResim1->setPixmap(QIcon(QStringLiteral(":/icons/banner-varsayilan.svg")).pixmap(QSize(409, 100)));

  Genelmenu = new QMenu(this);
  Genelmenu->setAccessibleName(QStringLiteral("Genel Menü"));
  // "Hızlı Sipariş" answers its shortcut anywhere in the window, the stock
  // list included.
  HizliSiparis1 =
      Genelmenu->addAction(QIcon(QStringLiteral(":/icons/tab-sepet.svg")), QStringLiteral("Hızlı Sipariş"));
  HizliSiparis1->setObjectName(QStringLiteral("HizliSiparis1"));
  HizliSiparis1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  HizliSiparis1->setShortcutContext(Qt::WindowShortcut);
  addAction(HizliSiparis1);
  connect(HizliSiparis1, &QAction::triggered, this,
          [this] { RunGuarded([this] { ssepet->HizliSiparis(); }); });
  Genelmenu->addSeparator();
  M1 = Genelmenu->addAction(QStringLiteral("Mail Gönder"));
  Genelmenu->addSeparator();
  N4 = Genelmenu->addAction(QStringLiteral("Şifre Değiştirme İsteği"));
  Genelmenu->addSeparator();
  // The action's text is the web address that it opens; FormCreate sets it again after the login.
  webSitesi = Genelmenu->addAction(WebHostBase());
  Genelmenu->addSeparator();
  G1 = Genelmenu->addAction(QStringLiteral("Çıkış"));
  Genelmenu->addSeparator();
  R1 = Genelmenu->addAction(QStringLiteral("Raporlar"));
  // Hidden until KullaniciTipiUygula shows it for customer types 1 and 2.
  R1->setVisible(false);
  R1->setObjectName(QStringLiteral("R1"));
  connect(M1, &QAction::triggered, this, [this] { RunGuarded([this] { M1Click(); }); });
  connect(N4, &QAction::triggered, this, [this] { RunGuarded([this] { N4Click(); }); });
  connect(R1, &QAction::triggered, this, [this] { RunGuarded([this] { R1Click(); }); });
  connect(webSitesi, &QAction::triggered, this, [this] {
    KabuktaAc(webSitesi->text());
    araedit->selectAll();
    araedit->setFocus();
  });
  // "Çıkış" goes through close(), so closeEvent's confirmation applies to it too.
  connect(G1, &QAction::triggered, this, &QWidget::close);

  Button3 = new QToolButton;
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setFixedSize(84, 94);
  Button3->setIcon(QIcon(QStringLiteral(":/icons/menu.svg")));
  Button3->setIconSize(QSize(56, 56));
  Button3->setMenu(Genelmenu);
  Button3->setPopupMode(QToolButton::MenuButtonPopup);
  Button3->setAccessibleName(QStringLiteral("Genel Menü"));
  Button3->setToolTip(QStringLiteral("Genel Menü"));

  auto *header = new QHBoxLayout(Panel1);
  // The banner takes the panel's whole height; the rest is centred in it.
  header->setContentsMargins(8, 0, 8, 0);
  header->addWidget(Image1);
  header->addSpacing(16);
  header->addLayout(grid, 1);
  header->addWidget(GifResim1);
  header->addWidget(Button3);
}

void TForm1::buildSearchBar()
{
  Panel2 = new QWidget;
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setAttribute(Qt::WA_StyledBackground);
  Panel2->setFixedHeight(35);
  auto *icon = new QLabel;
  icon->setPixmap(QIcon(QStringLiteral(":/icons/ara.svg")).pixmap(QSize(24, 24)));
  araedit = new QLineEdit;
  araedit->setObjectName(QStringLiteral("araedit"));
  araedit->setAccessibleName(QStringLiteral("Stok Arama"));
  araedit->setFixedWidth(340);
  // Keys and clicks anywhere in the window tell that the user is at work;
  // the same filter sees the search box's keys.
  qApp->installEventFilter(this);
  // Pasted text is not folded, but shows in upper case too.
  connect(araedit, &QLineEdit::textEdited, araedit, [this](const QString &text) {
    // setText moves the cursor to the end, so the position is put back. After typing "a" at
    // position 2 of "XY", the text becomes "XAY" with the cursor at 3. textEdited is not emitted
    // for setText, so this does not loop.
    const QString upper = text.toUpper();
    if (upper != text) {
      const int cursor = araedit->cursorPosition();
      araedit->setText(upper);
      araedit->setCursorPosition(cursor);
    }
  });
  SpeedButton2 = new QToolButton;
  SpeedButton2->setToolTip(QStringLiteral("Ara"));
  SpeedButton2->setAccessibleName(QStringLiteral("Ara"));
  SpeedButton2->setIcon(QIcon(QStringLiteral(":/icons/ara.svg")));
  SpeedButton1 = new QToolButton;
  SpeedButton1->setToolTip(QStringLiteral("Temizle"));
  SpeedButton1->setAccessibleName(QStringLiteral("Temizle"));
  SpeedButton1->setIcon(QIcon(QStringLiteral(":/icons/temizle.svg")));
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  musteritus = new QPushButton(QStringLiteral("Başka Cari Seç"));
  musteritus->setObjectName(QStringLiteral("musteritus"));
  musteritus->setFixedWidth(149);
  // Shown only for customer types 1 and 2, by KullaniciTipiUygula.
  musteritus->setVisible(false);
  connect(musteritus, &QPushButton::clicked, this, &TForm1::musteritusClick);
  auto *bar = new QHBoxLayout(Panel2);
  bar->setContentsMargins(6, 1, 6, 1);
  bar->setSpacing(4);
  bar->addWidget(icon);
  bar->addWidget(araedit);
  bar->addWidget(SpeedButton2);
  bar->addWidget(SpeedButton1);
  bar->addWidget(musteritus);
  bar->addStretch(); // the pages' busy animations go before it
}

void TForm1::buildPages()
{
  // The context lives behind a unique_ptr, so the pointers held by the pages stay valid while the
  // window lives.
  context_->bagc = &bagc;
  context_->sbilgi = &sbilgi;
  context_->araedit = araedit;
  sPageControl1 = new SayacliTabWidget;
  sPageControl1->setObjectName(QStringLiteral("sPageControl1"));
  sPageControl1->setIconSize(QSize(24, 24));
  context_->tabs = sPageControl1;

  ssepet = new BasketPage(*context_);
  // Set before the other pages are made, since they get the same context.
  context_->basket = ssepet;
  sstoklistesi = new StockListPage(*context_);
  sonceki = new OrderHistoryPage(*context_);
  sccariekstre = new StatementPage(*context_);
  syeniler = new ItemListPage(*context_, ItemListPage::Kind::NewItems);
  skampanyali = new ItemListPage(*context_, ItemListPage::Kind::CampaignItems);
  sTabSheetduyuru = new AnnouncementsPage(*context_);
  sTabbakiyeler = new BalancesPage(*context_);
  ss = new PaymentPage(*context_);

  // The tab order here is not the order of pages(); that one is used for the busy indicators and
  // for applyUserType.
  const struct {
    QWidget *page;
    const char *caption;
    const char *icon;
  } tabs[] = {
      {sstoklistesi, "Stok Listesi", "tab-stok"},
      {ssepet, "Sepet", "tab-sepet"},
      {sonceki, "Önceki Siparişler", "tab-onceki"},
      {sccariekstre, "Cari Ekstre", "tab-ekstre"},
      {syeniler, "Yeni Stoklar", "tab-yeni"},
      {skampanyali, "Kampanyalı Stoklar", "tab-kampanya"},
      {sTabSheetduyuru, "Duyurular", "tab-duyuru"},
      {sTabbakiyeler, "Bakiyeler", "tab-bakiye"},
      {ss, "Sanal Pos", "tab-sanalpos"},
  };
  for (const auto &t : tabs)
    sPageControl1->addTab(t.page, QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(t.icon))),
                          QString::fromUtf8(t.caption));
  sPageControl1->setCurrentWidget(sstoklistesi);

  // The busy animations of the pages' loads show in the search bar.
  auto *bar = static_cast<QHBoxLayout *>(Panel2->layout());
  for (MainPage *page : pages())
    bar->insertWidget(bar->count() - 1, page->busyIndicator());

  // The stock list is the first tab and already current, and this connection comes after it, so
  // its first showing calls no activated().
  QWidget *previous = sstoklistesi;
  connect(sPageControl1, &SayacliTabWidget::currentChanged, this, [this, previous](int index) mutable {
    QWidget *current = sPageControl1->widget(index);
    // Leaving a page calls deactivated() on it and then activated() on the new page.
    if (auto *page = qobject_cast<MainPage *>(previous); page && page != current)
      page->deactivated();
    previous = current;
    if (auto *page = qobject_cast<MainPage *>(current))
      page->activated();
  });
  // Ctrl+Tab and Ctrl+PgDn go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp
  // to the previous one.
  for (const auto &[keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
    auto *shortcut = new QShortcut(keys, this);
    // The step is copied into the lambda because C++17 lambdas cannot capture structured bindings.
    connect(shortcut, &QShortcut::activated, this, [this, step = step] { sPageControl1->stepCurrent(step); });
  }
  connect(sstoklistesi, &StockListPage::balanceOrdersRequested, this,
          [this] { sPageControl1->setCurrentWidget(sTabbakiyeler); });
  connect(sTabSheetduyuru, &AnnouncementsPage::searchTextChosen, this,
          [this](const QString &arama) { RunGuarded([&] { AramaMetniniIzle(arama); }); });
  connect(ss, &PaymentPage::leaveRequested, this, [this] { sPageControl1->setCurrentWidget(sstoklistesi); });
}

QList<MainPage *> TForm1::pages() const
{
  return {sstoklistesi, syeniler,      skampanyali, sTabSheetduyuru, sonceki, sccariekstre,
          ssepet,       sTabbakiyeler, ss};
}

void TForm1::buildNewsLine()
{
  Panel5 = new QWidget;
  Panel5->setObjectName(QStringLiteral("Panel5"));
  Panel5->setFixedHeight(40);
  // The lower banner above the news line; both scroll.
  RealTimeMarquee1 = new KayanYazi;
  RealTimeMarquee1->setObjectName(QStringLiteral("RealTimeMarquee1"));
  RealTimeMarquee1->setFixedHeight(0);
  RealTimeMarquee1->hide();
  kayanyazi = new KayanYazi;
  kayanyazi->setObjectName(QStringLiteral("kayanyazi"));
  kayanyazi->setFixedHeight(40);
  kayanyazi->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  kayanyazi->start();
  auto *newsLayout = new QVBoxLayout(Panel5);
  newsLayout->setContentsMargins(0, 0, 0, 0);
  newsLayout->setSpacing(0);
  newsLayout->addWidget(RealTimeMarquee1);
  newsLayout->addWidget(kayanyazi);
}

bool TForm1::FormCreate()
{
  // Reset before anything is loaded, so no advertisement shows until AcilisReklamAdetAl has
  // counted them.
  _acilisadet = 0;
  _acilisgoruldu = false;
  setWindowTitle(QStringLiteral("Tarvesa Otomotiv B2B Programı"));

  sbilgi.SetBilgiSayarAdi(BilgisayarAdiAl());
  sbilgi.SetBilgisayarKullanici(KullaniciAdiAl());
  sbilgi.SetIcip(IcIpAl());
  sbilgi.SetBILGISAYARID(BilgisayarIdAl());

  const ServerAddress address = ApplicationServer();
  bagc.setParam(QStringLiteral("HostName"), address.host);
  bagc.setParam(QStringLiteral("Port"), QString::number(address.port));
  bagc.setParam(QStringLiteral("ComputerId"), sbilgi.BILGISAYARID());
  {
    Tgirisform giris(this, bagc, sbilgi);
    // A cancelled login, or one that leaves Disip blank, ends the program.
    if (giris.exec() != QDialog::Accepted || sbilgi.Disip().trimmed().isEmpty()) {
      ProgramiSonlandir(0);
      return false;
    }
  }
  buildWindow();
  webSitesi->setText(WebHostBase());
  KullaniciTipiUygula();
  // The content load starts before the notification channel opens, and counts as a refresh, so an
  // early notification waits for it.
  BaslangicYuklemesi();
  BildirimKaydet();
  return true;
}

void TForm1::KullaniciTipiUygula()
{
  const int tip = sbilgi.MusteriTipi();
  // Types 1 and 2 get the dealer choice button and the reports menu. Type 4 loses the campaign
  // tab. Every page then applies the type itself.
  musteritus->setVisible(tip == 1 || tip == 2);
  R1->setVisible(tip == 1 || tip == 2);
  if (tip == 4)
    sPageControl1->setTabVisible(sPageControl1->indexOf(skampanyali), false);
  for (MainPage *page : pages())
    page->applyUserType(tip);
}

void TForm1::AnaBilgiAl()
{
  kullanicilbl->setText(sbilgi.ADI());
  cariadilbl->setText(sbilgi.CariAdi());
  saticilbl->setText(sbilgi.SaticiAdi() + QStringLiteral(" Telefonu: ") + sbilgi.SaticiTelefon() +
                     QStringLiteral(" email: ") + sbilgi.SaticiMail());
}

void TForm1::KayanYaziAl()
{
  QString text;
  // Runs on a thread of IcerikYukle, so widget changes go through RunOnUiThreadAndWait.
  if (!CallOnClone(
          bagc, [&](TServerMethods1Client &client) { text = client.KayanYaziGetir(); }, 1))
    return; // the old news line stays
  RunOnUiThreadAndWait([&] {
    kayanyazi->stop();
    kayanyazi->clear();
    if (!text.trimmed().isEmpty())
      kayanyazi->addText(text, true);
    // The marquee starts again even when the server sent no text.
    kayanyazi->start(); // runs also without an item
  });
}

namespace {
// An animated picture of `bytes` on `label`; false when the bytes are no
// picture. The movie and its buffer belong to the label.
bool animasyonYukle(QLabel *label, const QByteArray &bytes)
{
  auto *buffer = new QBuffer;
  buffer->setData(bytes);
  // The buffer belongs to the movie and the movie to the label. Deleting an invalid movie also
  // frees its buffer.
  auto *movie = new QMovie(buffer, QByteArray(), label);
  buffer->setParent(movie);
  if (!movie->isValid()) {
    delete movie;
    return false;
  }
  // The old movie is deleted later rather than at once, because the label still shows it until
  // setMovie.
  if (QMovie *old = label->movie())
    old->deleteLater();
  label->setMovie(movie);
  movie->start();
  return true;
}
} // namespace

void TForm1::BannerREsimAl()
{
  const std::optional<QByteArray> bytes = BannerIndir(bagc, &TServerMethods1Client::BannerResimVer);
  // A failed call or an empty answer leaves the header banner as it is.
  if (!bytes || bytes->isEmpty())
    return;
  // A picture that cannot be shown leaves the one there was.
  RunOnUiThreadAndWait([&] { animasyonYukle(GifResim1, *bytes); });
}

void TForm1::BannerREsimAlUst()
{
  const std::optional<QByteArray> bytes = BannerIndir(bagc, &TServerMethods1Client::BannerResimVer2);
  if (!bytes)
    return;
  RunOnUiThreadAndWait([&] {
    // An empty or unreadable picture clears the upper banner and folds it to zero height; a failed
    // call leaves it unchanged.
    if (bytes->isEmpty() || !animasyonYukle(RxGIFAnimator2, *bytes)) {
      if (QMovie *old = RxGIFAnimator2->movie())
        old->deleteLater();
      RxGIFAnimator2->clear();
      RxGIFAnimator2->setFixedHeight(0);
      return;
    }
    // The banner takes the height of the movie's frame.
    RxGIFAnimator2->setFixedHeight(RxGIFAnimator2->movie()->frameRect().height());
  });
}

void TForm1::BannerREsimAlAlt()
{
  const std::optional<QByteArray> bytes = BannerIndir(bagc, &TServerMethods1Client::BannerResimVer3);
  if (!bytes)
    return;
  RunOnUiThreadAndWait([&] {
    // An empty answer hides the lower banner and leaves the 40-pixel news line alone.
    if (bytes->isEmpty()) {
      RealTimeMarquee1->stop();
      RealTimeMarquee1->hide();
      RealTimeMarquee1->setFixedHeight(0);
      Panel5->setFixedHeight(40); // the news line alone
      return;
    }
    QPixmap bitmap;
    // Fewer than 11 bytes, or bytes that do not read as a BMP, leave the lower banner as it was.
    if (bytes->size() < 11 || !bitmap.loadFromData(*bytes, "BMP"))
      return;
    RealTimeMarquee1->clear();
    RealTimeMarquee1->addPixmap(bitmap);
    RealTimeMarquee1->setFixedHeight(bitmap.height());
    RealTimeMarquee1->show();
    RealTimeMarquee1->start();
    // The panel holds the picture above the news line: a 60-pixel bitmap gives a height of 100.
    Panel5->setFixedHeight(bitmap.height() + 40);
  });
}

void TForm1::AcilisReklamAdetAl()
{
  // Zeroed first, so if the call fails no advertisement is offered.
  _acilisadet = 0;
  int adet = 0;
  if (!CallOnClone(
          bagc, [&](TServerMethods1Client &client) { adet = client.AcilisReklamAdet(); }, 1))
    return;
  RunOnUiThreadAndWait([&] {
    _acilisadet = adet;
    // For example, a count of 3 gives the caption "3=Duyurular".
    sPageControl1->setCaption(sTabSheetduyuru, QString::number(adet) + QStringLiteral("=Duyurular"));
  });
}

namespace {
// A key or a click in the main window this recently means the user is at
// work there: the advertisements wait.
constexpr int kYaziyorMs = 1500;
} // namespace

bool TForm1::kullaniciYaziyor() const
{
  // The timer is invalid until the first key or click, so until then the user counts as not at
  // work.
  return sonAramaTusu_.isValid() && sonAramaTusu_.elapsed() < kYaziyorMs;
}

void TForm1::AcilisReklamGoster()
{
  // Nothing to show when they were already seen or there are none.
  if (_acilisgoruldu || _acilisadet == 0)
    return;
  if (kullaniciYaziyor()) {
    if (!reklamBekletme_) {
      reklamBekletme_ = new QTimer(this);
      reklamBekletme_->setSingleShot(true);
      connect(reklamBekletme_, &QTimer::timeout, this, [this] {
        // Offered as a refresh's end is: a refresh running meanwhile offers
        // them itself, and notifications wait for the window.
        if (yenileniyor_)
          return;
        yenileniyor_ = true;
        yenilemeBitti();
      });
    }
    // Waits out what is left of the quiet time plus 50 ms. A key 400 ms ago gives 1500 - 400 + 50
    // = 1150 ms.
    reklamBekletme_->start(int(kYaziyorMs - sonAramaTusu_.elapsed()) + 50);
    return;
  }
  if (reklamBekletme_)
    reklamBekletme_->stop();
  if (acikReklam_)
    return; // one window at most: the open one stays
  // With the hook set, the advertisement runs modally here and only its accepted result is
  // followed.
  if (Tacilisreklam::ExecHook) {
    QString arama;
    {
      Tacilisreklam reklam(this, bagc, sbilgi);
      if (reklam.calistir() != QDialog::Accepted)
        return;
      arama = reklam.arama;
    }
    AramaMetniniIzle(arama);
    return;
  }
  // Shown without taking the focus: the keys go on to where the user types
  // until they click the window; then any key closes it and goes nowhere else.
  auto *reklam = new Tacilisreklam(this, bagc, sbilgi);
  reklam->setAttribute(Qt::WA_ShowWithoutActivating);
  reklam->setModal(false);
  acikReklam_ = reklam;
  connect(reklam, &QDialog::finished, this, [this, reklam](int result) {
    // deleteLater keeps the dialog alive through this handler, so `arama` can still be read.
    reklam->deleteLater();
    if (result == QDialog::Accepted)
      AramaMetniniIzle(reklam->arama);
  });
  reklam->show();
}

void TForm1::AramaMetniniIzle(const QString &arama)
{
  // AramaMetniYonu picks the campaign tab, the new items tab, a stock search for the text, or
  // nothing.
  switch (AramaMetniYonu(arama)) {
  case AramaYonu::Kampanya:
    sPageControl1->setCurrentWidget(skampanyali);
    break;
  case AramaYonu::Yeni:
    sPageControl1->setCurrentWidget(syeniler);
    break;
  case AramaYonu::StokArama:
    araedit->setText(arama);
    SpeedButton2Click();
    break;
  case AramaYonu::Hicbiri:
    break;
  }
}

void TForm1::IcerikYukle()
{
  // The loads need nothing of each other: they run side by side, each on a
  // connection of its own, and the refresh ends when the last one has.
  std::vector<std::future<void>> loads;
  // Both callers run this inside Async, off the window's thread; the loads reach that thread
  // through RunOnUiThreadAndWait while this thread waits on them.
  for (void (TForm1::*load)() : {&TForm1::KayanYaziAl, &TForm1::BannerREsimAl, &TForm1::BannerREsimAlUst,
                                 &TForm1::BannerREsimAlAlt, &TForm1::AcilisReklamAdetAl, &TForm1::BalonYaz})
    loads.push_back(std::async(std::launch::async, [this, load] { (this->*load)(); }));
  // Each is waited for, whatever the others did; the first error goes on.
  std::exception_ptr failure;
  // Every future is waited for, so no load is left running when this returns or throws.
  for (std::future<void> &load : loads) {
    try {
      load.get();
    } catch (...) {
      if (!failure)
        failure = std::current_exception();
    }
  }
  if (failure)
    std::rethrow_exception(failure);
}

void TForm1::BalonYaz()
{
  auto copy = std::make_unique<TSonucBilgisi>();
  copy->Kopyala(sbilgi);
  // A connection of its own, so this can run beside the other loads.
  std::unique_ptr<ServerConnection> clone = bagc.clone();
  CallOnMainConnection(*clone, [&](TServerMethods1Client &client) {
    ClientRef<DBXReader> reader = client.BalonGetir(std::move(copy));
    while (reader && reader->Next()) {
      const int sepet = reader->Value(0).toInt();
      const int yeni = reader->Value(1).toInt();
      const int kampanya = reader->Value(2).toInt();
      const double bakiye = reader->Value(4).toDouble();
      // Every row read rewrites the four captions, so the last row wins. A balance of 1250.5 gives
      // "1250.5=Bakiyeler".
      RunOnUiThreadAndWait([&] {
        sPageControl1->setCaption(ssepet, QString::number(sepet) + QStringLiteral("=Sepet"));
        sPageControl1->setCaption(syeniler, QString::number(yeni) + QStringLiteral("=Yeni Stoklar"));
        sPageControl1->setCaption(skampanyali, QString::number(kampanya) + QStringLiteral("=Kampanyalı"));
        sPageControl1->setCaption(sTabbakiyeler, KisaSayi(bakiye) + QStringLiteral("=Bakiyeler"));
      });
    }
  });
}

void TForm1::BaslangicYuklemesi()
{
  // The start-up load counts as a refresh: a notification meanwhile waits.
  yenileniyor_ = true;
  Async([this] {
    // The header texts are written on the window's thread before the loads begin.
    RunOnUiThreadAndWait([this] { AnaBilgiAl(); });
    IcerikYukle();
  })->Await(this, [this] {
    // A minimized window is maximized when the first load ends.
    if (isMinimized())
      showMaximized();
    yenilemeBitti();
  });
}

void TForm1::BildirimKaydet()
{
  BildirimKanali::Ayarlar ayarlar;
  ayarlar.host = bagc.param(QStringLiteral("HostName"));
  ayarlar.port = quint16(bagc.param(QStringLiteral("Port")).toUInt());
  ayarlar.computerId = sbilgi.BILGISAYARID();
  ayarlar.channelName = CallbackChannelName();
  ayarlar.tls = bagc.usesTls();
  ayarlar.token = bagc.param(QStringLiteral("SessionToken"));
  // The channel calls back from elsewhere; each callback moves to the window's thread and does
  // nothing once the window is gone.
  QPointer<TForm1> self(this);
  kanal.setOnLinkChange([self](bool up) {
    PostToUiThread([self, up] {
      if (self)
        self->BaglantiDurumu(up);
    });
  });
  kanal.start(ayarlar, [self] {
    PostToUiThread([self] {
      if (self)
        self->GeriBildirimAlQue();
    });
  });
}

void TForm1::BaglantiDurumu(bool up)
{
  if (!up) {
    baglantiKesik_ = true;
    statusBar()->showMessage(QStringLiteral("Sunucu bağlantısı kesildi, yeniden bağlanılıyor..."));
  } else if (std::exchange(baglantiKesik_, false)) {
    statusBar()->showMessage(QStringLiteral("Sunucu bağlantısı yeniden kuruldu."), 5000);
  }
}

void TForm1::GeriBildirimAlQue()
{
  // Refreshes run one after another, never inside each other; the opening
  // advertisements are part of the refresh, so one window of them at most.
  if (yenileniyor_) {
    yenilemeBekliyor_ = true;
    return;
  }
  yenileniyor_ = true;
  // Called here on the window's thread, unlike BaslangicYuklemesi, which posts it.
  AnaBilgiAl();
  Async([this] { IcerikYukle(); })->Await(this, [this] { yenilemeBitti(); });
}

void TForm1::yenilemeBitti()
{
  // A notification that came during the load makes another one at once; the
  // advertisements wait for the last.
  if (!yenilemeBekliyor_)
    AcilisReklamGoster();
  yenileniyor_ = false;
  if (yenilemeBekliyor_) {
    // The flag is cleared before GeriBildirimAlQue, so the waiting refresh starts rather than
    // queueing itself again.
    yenilemeBekliyor_ = false;
    GeriBildirimAlQue();
  }
}

void TForm1::closeEvent(QCloseEvent *event)
{
  // "Evet" is the default button here.
  if (MesajGoster(QStringLiteral("Programdan Çıkmak İstiyor musunuz ?"), mtConfirmation,
                  msgButtons({mbYes, mbNo}), 0, mbYes) == mrYes) {
    OturumuKapat(bagc); // the session token ends with the program
    ProgramiSonlandir(0);
    event->accept(); // reached only under a test hook
    return;
  }
  event->ignore();
}

// ---- Search bar ----

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
  // The filter is on the whole application, so it counts keys and clicks only in widgets of this
  // window; dialogs, being windows of their own, do not count.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this)
      sonAramaTusu_.start();
  }
  if (watched == araedit && event->type() == QEvent::KeyPress)
    return araeditKeyPress(static_cast<QKeyEvent *>(event));
  return QMainWindow::eventFilter(watched, event);
}

bool TForm1::araeditKeyPress(QKeyEvent *event)
{
  // Enter searches and is not passed on to the box.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    sstoklistesi->StokAra();
    return true;
  }
  // Down goes from the search box to the list, on its focused row (the
  // first after a search), where Enter opens the row.
  if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_PageDown) &&
      event->modifiers() == Qt::NoModifier && sstoklistesi->grid()->visibleRowCount() > 0) {
    // With no focused row (-1), row 0 is focused.
    sPageControl1->setCurrentWidget(sstoklistesi);
    DataGrid *grid = sstoklistesi->grid();
    grid->focusRow(qMax(0, grid->focusedRow()));
    grid->view()->setFocus();
    return true;
  }
  const QString text = event->text();
  // Printable text without Ctrl, Alt or Meta goes through AramaHarfi into the box; Shift is
  // allowed. Other keys reach the box as usual.
  if (text.isEmpty() || !text.at(0).isPrint() ||
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  // The converted text is inserted here and the key is consumed, so the box never sees the raw
  // character.
  araedit->insert(AramaHarfi(text));
  return true;
}

void TForm1::SpeedButton2Click()
{
  // A disabled search box starts no search.
  if (araedit->isEnabled())
    sstoklistesi->StokAra();
}

void TForm1::SpeedButton1Click()
{
  if (!araedit->isEnabled())
    return;
  // The stock list is emptied along with the search text.
  sstoklistesi->clear();
  araedit->clear();
  araedit->selectAll();
  araedit->setFocus();
}

void TForm1::musteritusClick()
{
  {
    // The dialog is in its own scope, so it is destroyed before the window is refreshed.
    Tseccari seccari(this, bagc, sbilgi);
    RunGuarded([&] {
      seccari.SepetSayisiYaz();
      seccari.TusSonuclari();
    });
    seccari.calistir();
  }
  // Whatever was chosen, the window now shows the dealer of the login record,
  // its counters too.
  AnaBilgiAl();
  // The tab counters are fetched in the background; nothing runs when they finish.
  Async([this] { BalonYaz(); })->Await(this, [] {});
  RunGuarded([this] { ssepet->SepetiYenile(); });
  // The stock list is emptied for the new dealer, and the window goes back to it with the search
  // box focused.
  sstoklistesi->emptyForNewDealer();
  sPageControl1->setCurrentWidget(sstoklistesi);
  araedit->selectAll();
  araedit->setFocus();
}

// ---- General menu ----

void TForm1::M1Click()
{
  Tmailform form(this, bagc, sbilgi);
  form.exec();
}

void TForm1::N4Click()
{
  // Ac builds the password request window, and exec runs it modally.
  std::unique_ptr<Tkullanicikayit> form = Tkullanicikayit::Ac(this, bagc, sbilgi);
  form->exec();
}

void TForm1::R1Click()
{
  Traporform form(this, bagc, sbilgi);
  // The reports window opens maximized.
  form.setWindowState(Qt::WindowMaximized);
  form.exec();
}
