/*
 * Runs the login from the typed name and password to the decision whether the program may go on.
 * Button1Click fetches an address on a worker, and Devamet then points the connection at the
 * server. HesapGetir runs on a worker over a clone of the connection; it fetches this computer's
 * account and asks the server to check the name and password, leaving the answer in kimlikDogru
 * and anahtar. Bitir, back on the user-interface thread, passes both to GirisKontrolEt and acts on
 * the decision: the session token, an update, the request form, messages, the settings file, the
 * dealer selection or accept(). The static hooks replace the windows opened from here.
 */
#include "ui/login/girisform.h"

#include "platform/config.h"
#include "platform/identity.h"
#include "platform/sonlandir.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/common/mesajgoster.h"
#include "ui/login/ayardosyasi.h"
#include "ui/messaging/formistekyeni.h"
#include "ui/sales/seccari.h"
#include "ui/update/dosyaindir.h"
#include "widgets/browserview.h"
#include "widgets/busyindicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

// The checks run in a fixed order. For example, a fetched, known account with a matching name and
// password, AKTIF 1 and MusteriTipi 2 gives CariSecimi with ayarYaz set. No fetched account gives
// BaglantiYok with no update.
GirisKarari GirisKontrolEt(bool hesapAlindi, const TSonucBilgisi &hesap, bool kimlikDogru)
{
  GirisKarari karar;
  if (!hesapAlindi)
    return karar;
  // Only a newer version than this one is fetched; every newer one is.
  karar.guncelleme = wire::clientUpdateDue(hesap.Version(), kBuSurum);
  // An unknown computer goes to the request form before the name and password count, and no
  // settings are written.
  if (!hesap.Varmi()) {
    karar.sonuc = GirisSonucu::IstekFormu;
    return karar;
  }
  if (!kimlikDogru) {
    karar.sonuc = GirisSonucu::Hatali;
    return karar;
  }
  // From here on the name and password matched, so the settings are written for every remaining
  // outcome, Pasif included.
  karar.ayarYaz = true;
  if (hesap.AKTIF() != 1)
    karar.sonuc = GirisSonucu::Pasif;
  else if (hesap.MusteriTipi() == 1 || hesap.MusteriTipi() == 2)
    karar.sonuc = GirisSonucu::CariSecimi;
  else
    karar.sonuc = GirisSonucu::Tamam;
  return karar;
}

std::function<void(QWidget *, int, ServerConnection &)> Tgirisform::GuncellemeAcHook;
std::function<void(QWidget *, const QString &)> Tgirisform::IstekFormuAcHook;
std::function<bool(QWidget *, ServerConnection &, TSonucBilgisi &)> Tgirisform::CariSecHook;
// 10000 ms, that is ten seconds for each call of the login.
int Tgirisform::CagriSuresiMs = 10000;

namespace {

const QString kHataliGiris = QStringLiteral("Kullanıcı Adı ve Şifre Hatalı Lütfen Tekrar Deneyiniz !");

// Every letter typed shows and is kept in upper case.
void upperCaseInput(QLineEdit *edit)
{
  // textEdited fires only on the user's edits, not on setText, so this handler does not call
  // itself. The cursor is put back because setText moves it to the end. The password is
  // upper-cased as well, and it is saved that way.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
    const QString upper = text.toUpper();
    if (upper != text) {
      const int cursor = edit->cursorPosition();
      edit->setText(upper);
      edit->setCursorPosition(cursor);
    }
  });
}

} // namespace

Tgirisform::Tgirisform(QWidget *owner, ServerConnection &bagim_, TSonucBilgisi &bilgim_)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      sahip_(owner), bagim(bagim_), Bilgim(bilgim_)
{
  setWindowTitle(QStringLiteral("Giriş"));
  setObjectName(QStringLiteral("Tgirisform"));
  setFixedSize(349, 550);
  QFont font(QStringLiteral("Tahoma"));
  font.setBold(true);
  setFont(font);

  auto *contact = new QLabel(QStringLiteral("TARVESA OTOMOTİV\nYedek Parça Toptan Satış\n"
                                            "Sanayi Sitesi 12. Blok No: 4, İstanbul\n"
                                            "Tel: 0212 555 00 00   b2b@tarvesa.com.tr"));
  contact->setAlignment(Qt::AlignCenter);
  contact->setObjectName(QStringLiteral("contact"));

  adi = new QLineEdit;
  adi->setObjectName(QStringLiteral("adi"));
  sifre = new QLineEdit;
  sifre->setObjectName(QStringLiteral("sifre"));
  sifre->setEchoMode(QLineEdit::Password);
  upperCaseInput(adi);
  upperCaseInput(sifre);
  benihatirla = new QCheckBox(QStringLiteral("Beni hatırla"));
  benihatirla->setChecked(true);
  Button1 = new QPushButton(QStringLiteral("Giriş"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Vazgeç"));
  Button2->setObjectName(QStringLiteral("Button2"));
  // Return in the fields is left to eventFilter and is not taken by a button.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  busy = new BusyIndicator;

  auto *form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral(" Kullanıcı Adı:")), 0, 0);
  form->addWidget(adi, 1, 0, 1, 2);
  form->addWidget(new QLabel(QStringLiteral(" Şifre:")), 2, 0);
  form->addWidget(sifre, 3, 0, 1, 2);
  form->addWidget(benihatirla, 4, 0, 1, 2);
  form->addWidget(Button1, 5, 0);
  form->addWidget(Button2, 5, 1);
  form->setVerticalSpacing(6);

  auto *layout = new QVBoxLayout(this);
  // The top margin of 150 keeps the form below the 120-pixel band that paintEvent draws.
  layout->setContentsMargins(28, 150, 28, 20);
  layout->addLayout(form);
  layout->addWidget(busy, 0, Qt::AlignHCenter);
  layout->addStretch();
  layout->addWidget(contact);

  // Tab order: Giriş, Vazgeç, Beni hatırla, user name, password.
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, benihatirla);
  setTabOrder(benihatirla, adi);
  setTabOrder(adi, sifre);

  connect(Button1, &QPushButton::clicked, this, &Tgirisform::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tgirisform::Button2Click);
  adi->installEventFilter(this);
  sifre->installEventFilter(this);
  // The computer id and the saved settings are read before the user types.
  FormCreate();
  adi->setFocus();
}

void Tgirisform::FormCreate()
{
  idsi = BilgisayarIdAl();
  AyarOku();
}

void Tgirisform::AyarOku()
{
  const auto ayarlar = AyarDosyasiOku(AyarDosyasiYolu());
  if (!ayarlar)
    return;
  // The name and password are filled only when the file has "remember me" on.
  benihatirla->setChecked(ayarlar->hatirla);
  if (benihatirla->isChecked()) {
    adi->setText(ayarlar->isim);
    sifre->setText(ayarlar->sifre);
  }
}

void Tgirisform::AyarYaz()
{
  // The initializer fills isim, sifre and hatirla in that order.
  AyarDosyasiYaz(AyarDosyasiYolu(), {adi->text(), sifre->text(), benihatirla->isChecked()});
}

void Tgirisform::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  // Centred on the screen, whatever the (still hidden) owner is.
  if (QScreen *screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

void Tgirisform::paintEvent(QPaintEvent *)
{
  // The background: the firm's yellow band with its name over a light field.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient field(0, 0, 0, height());
  field.setColorAt(0, QColor(250, 250, 250));
  field.setColorAt(1, QColor(226, 230, 236));
  p.fillRect(rect(), field);
  // The band spans y 0..120; the title is drawn at 20..70 and the subtitle at 68..98, both inside
  // it.
  p.fillRect(QRect(0, 0, width(), 120), QColor(246, 211, 56));
  p.setPen(QColor(67, 76, 88));
  QFont title(QStringLiteral("Tahoma"), 22, QFont::Bold);
  p.setFont(title);
  p.drawText(QRect(0, 20, width(), 50), Qt::AlignCenter, QStringLiteral("TARVESA"));
  QFont sub(QStringLiteral("Tahoma"), 10, QFont::Bold);
  p.setFont(sub);
  p.drawText(QRect(0, 68, width(), 30), Qt::AlignCenter, QStringLiteral("Otomotiv B2B"));
}

bool Tgirisform::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto *key = static_cast<QKeyEvent *>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
    return QDialog::eventFilter(watched, event);
  // In the name field, Return either warns about an empty name or moves on to the password.
  if (watched == adi) {
    if (adi->text().trimmed().isEmpty()) {
      QApplication::beep();
      PlatformUyarisi(QStringLiteral("Lütfen kullanıcı adını giriniz !"));
      adi->selectAll();
      adi->setFocus();
    } else {
      sifre->selectAll();
      sifre->setFocus();
    }
    return true;
  }
  if (watched == sifre) {
    if (sifre->text().trimmed().isEmpty()) {
      QApplication::beep();
      PlatformUyarisi(QStringLiteral("Lütfen kullanıcı şifresini giriniz !"));
      sifre->selectAll();
      sifre->setFocus();
    } else if (Button1->isEnabled()) {
      Button1Click();
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void Tgirisform::Button2Click()
{
  ProgramiSonlandir(0);
  reject(); // reached only under a test hook
}

QString Tgirisform::DisAdresAl()
{
  return QStringLiteral("1212");
}

void Tgirisform::Button1Click()
{
  // The button stays disabled until a failure path calls focusUserName or re-enables it in
  // Devamet.
  Button1->setText(QStringLiteral("Bağlanıyor..."));
  Button1->setEnabled(false);
  busy->start();
  auto address = std::make_shared<QString>();
  Async([address] { *address = DisAdresAl(); })->Await([this, address] {
    Button1->setText(QStringLiteral("Giriş!"));
    busy->stop();
    Devamet(*address);
  });
}

void Tgirisform::Devamet(const QString &address)
{
  // An empty address ends the attempt here and lets the user try again.
  if (address.trimmed().isEmpty()) {
    MesajGoster(QStringLiteral("Bağlantı Kurulamıyor Lütfen Tekrar Deneyiniz !"), mtError, msgButtons({mbOK}),
                0, mbOK);
    Button1->setEnabled(true);
    return;
  }
  Bilgim.SetDisip(address);
  // The connection's host and the web addresses are set before the account fetch, which clones
  // this connection.
  const ServerAddress server = ApplicationServer();
  bagim.setParam(QStringLiteral("HostName"), server.host);
  SetAdresler(WebHostBase() + QStringLiteral("resimgoster.ashx?id="), WebHostBase());
  busy->start();
  auto sonuc = std::make_shared<bool>(false);
  // The name and password are copied on the user-interface thread, so the worker never reads the
  // widgets.
  Async([this, sonuc, girilenAdi = adi->text(), girilenSifre = sifre->text()] {
    *sonuc = HesapGetir(girilenAdi, girilenSifre);
  })->Await([this, sonuc] { Bitir(*sonuc); });
}

bool Tgirisform::HesapGetir(const QString &girilenAdi, const QString &girilenSifre)
{
  // Cleared first so a failed attempt cannot reuse the answer or token of an earlier one.
  kimlikDogru = false;
  anahtar.clear();
  // The clone carries this computer's id and an empty token, so the main connection keeps its
  // parameters until Bitir decides.
  std::unique_ptr<ServerConnection> clone = bagim.clone();
  clone->setParam(QStringLiteral("ComputerId"), idsi);
  clone->setParam(QStringLiteral("SessionToken"), QString());
  clone->setCallTimeoutMs(CagriSuresiMs);
  bool hesapVar = false;
  try {
    const bool connected = CallOnMainConnection(
        *clone,
        [&](TServerMethods1Client &client) {
          auto hesap = client.BuyukGetir(idsi);
          // No account leaves hesapVar false, and the function returns false, which GirisKontrolEt
          // turns into BaglantiYok.
          if (!hesap)
            return;
          hesapVar = true;
          Bilgim.Kopyala(*hesap);
          // The name and password are compared by the server, which never
          // sends the password; a match opens the session.
          if (Bilgim.Varmi())
            kimlikDogru = client.GirisKontrol(idsi, girilenAdi, girilenSifre, anahtar);
        },
        0);
    if (!connected || !hesapVar)
      return false;
  } catch (const RemoteError &e) {
    // A connection lost or a call not answered in time is "Bağlantı
    // Kurulamadı !"; what the server refused is shown in its own words.
    if (e.code() != QLatin1String("connection"))
      PlatformMesaji(e.message());
    return false;
  }
  // The server's record holds its own idea of these; this computer's count.
  Bilgim.SetBilgiSayarAdi(BilgisayarAdiAl());
  Bilgim.SetBilgisayarKullanici(KullaniciAdiAl());
  Bilgim.SetIcip(IcIpAl());
  Bilgim.SetBILGISAYARID(BilgisayarIdAl());
  Bilgim.SetDisip(DisAdresAl());
  return true;
}

void Tgirisform::focusUserName()
{
  // Re-enables the login button after a refused or failed attempt.
  Button1->setEnabled(true);
  adi->selectAll();
  adi->setFocus();
}

void Tgirisform::Bitir(bool hesapAlindi)
{
  busy->stop();
  const GirisKarari karar = GirisKontrolEt(hesapAlindi, Bilgim, kimlikDogru);
  // The token is taken only when the name and password matched and the server sent a non-empty
  // key.
  if (karar.ayarYaz && !anahtar.isEmpty()) {
    // Every later connection (the clones of the main connection and the
    // notification channel) carries the session token in its hello.
    bagim.setParam(QStringLiteral("ComputerId"), idsi);
    bagim.setParam(QStringLiteral("SessionToken"), anahtar);
    SetOturumAnahtari(anahtar);
  }
  if (karar.sonuc == GirisSonucu::BaglantiYok) {
    MesajGoster(QStringLiteral("Bağlantı Kurulamadı !"), mtError, msgButtons({mbOK}), 0, mbOK);
    focusUserName();
    return;
  }
  // The update window opens before every outcome except BaglantiYok, including the request form
  // and a wrong password.
  if (karar.guncelleme)
    GuncellemeAc();
  if (karar.sonuc == GirisSonucu::IstekFormu) {
    IstekFormuAc();
    // The request form is the end of the program for an unknown computer.
    ProgramiSonlandir(0);
    return;
  }
  if (karar.sonuc == GirisSonucu::Hatali) {
    MesajGoster(kHataliGiris, mtWarning, msgButtons({mbOK}), 0, mbOK);
    focusUserName();
    return;
  }
  // The settings are written before the Pasif check, so an inactive account still saves the name.
  if (karar.ayarYaz)
    AyarYaz();
  if (karar.sonuc == GirisSonucu::Pasif) {
    MesajGoster(kHataliGiris, mtWarning, msgButtons({mbOK}), 0, mbOK);
    focusUserName();
    return;
  }
  // A false result means the program has already been ended.
  if (karar.sonuc == GirisSonucu::CariSecimi && !CariSec())
    return; // the program has ended
  accept();
}

void Tgirisform::GuncellemeAc()
{
  if (GuncellemeAcHook) {
    GuncellemeAcHook(this, Bilgim.Version(), bagim);
    return;
  }
  Tdosyaindir dosyaindir(this, Bilgim.Version());
  // The download dialog uses the main connection, which by now carries the session token when one
  // was given.
  dosyaindir.bag = &bagim;
  dosyaindir.exec();
}

void Tgirisform::IstekFormuAc()
{
  // The address is built from the web address and this computer's id.
  const QString address = IstekFormuAdresi(WebAdresi(), BilgisayarIdAl());
  if (IstekFormuAcHook) {
    IstekFormuAcHook(this, address);
    return;
  }
  Tformistekyeni form(this);
  form.setWindowTitle(QStringLiteral("Tarvesa Otomotiv B2B İstek Formu"));
  form.sitem->Navigate(address);
  form.exec();
}

bool Tgirisform::CariSec()
{
  if (CariSecHook) {
    // When the hook returns false the program ends, just as it does when the dialog is left
    // without a choice.
    if (CariSecHook(this, bagim, Bilgim))
      return true;
    ProgramiSonlandir(0);
    return false;
  }
  // The salesperson chooses the dealer to work for; leaving without a
  // choice ends the program.
  Tseccari seccari(sahip_, bagim, Bilgim);
  RunGuarded([&] {
    // The basket count and button states are prepared before the dialog is shown.
    seccari.SepetSayisiYaz();
    seccari.TusSonuclari();
  });
  if (seccari.calistir() == QDialog::Accepted)
    return true;
  ProgramiSonlandir(0);
  return false;
}
