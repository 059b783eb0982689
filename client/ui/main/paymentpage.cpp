/*
 * Showing the payment tab asks the server for the account status and a one-time ticket, then
 * builds the virtual POS address. The address opens in an embedded view, in Chrome, or in the
 * desktop's browser, as OdemeTarayicisiSec decides. The engine version comes from the hook when
 * one is set, otherwise from IEVersiyonuAl. A missing value emits leaveRequested.
 */
#include "ui/main/paymentpage.h"

#include "data/formats.h"
#include "platform/browsers.h"
#include "platform/config.h"
#include "platform/kabuk.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/sanalpos.h"
#include "widgets/browserview.h"

#include <wire/baglantiu.h>

#include <QVBoxLayout>

namespace {
std::function<int()> &motorSurumuHook()
{
  // Empty until SetMotorSurumuHook stores a function.
  static std::function<int()> hook;
  return hook;
}
} // namespace

OdemeTarayicisi OdemeTarayicisiSec(int motorSurumu, const QString &chromeYolu)
{
  // 15 gives Sekme whatever the path is. 14 or 11 gives Chrome with a path and Varsayilan with an
  // empty one.
  if (motorSurumu > 14)
    return OdemeTarayicisi::Sekme;
  return chromeYolu.isEmpty() ? OdemeTarayicisi::Varsayilan : OdemeTarayicisi::Chrome;
}

void SetMotorSurumuHook(std::function<int()> hook)
{
  motorSurumuHook() = std::move(hook);
}

PaymentPage::PaymentPage(const MainWindowContext &context) : MainPage(context, "ss")
{
  // The layout starts empty; the browser view is added on the first show.
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void PaymentPage::activated()
{
  RunGuarded([this] { ssShow(); });
}

void PaymentPage::ssShow()
{
  QString bakiye;
  QString bilet;
  const qint32 carino = sbilgi().CARINO();
  // The page opens only with a one-time ticket for this dealer, asked for
  // over the logged-in connection.
  CallOnClone(bagc(), [&](TServerMethods1Client &client) {
    bakiye = client.CariDurumVer(carino);
    bilet = client.SanalPosBiletVer(carino);
  });
  // Either value being empty counts as a connection failure.
  if (bakiye.isEmpty() || bilet.isEmpty()) {
    MesajGoster(QStringLiteral("Bağlantı Hatası \r\nLütfen Sonra Tekrar Deneyiniz !"), mtError,
                msgButtons({mbOK}), 0, mbOK);
    emit leaveRequested();
    return;
  }
  const QString adres =
      SanalPosAdresi(WebHostBase() + QStringLiteral("sanalpos.aspx"), bilet, sbilgi().CariAdi(), bakiye);
  const QString chrome = ChromeYoluAl();
  const int motor = motorSurumuHook() ? motorSurumuHook()() : IEVersiyonuAl();
  switch (OdemeTarayicisiSec(motor, chrome)) {
  case OdemeTarayicisi::Sekme:
    // Created once and reused; each later show only navigates to a new address with a fresh
    // ticket.
    if (!sitem) {
      sitem = new BrowserView;
      sitem->setObjectName(QStringLiteral("sitem"));
      sitem->setPageName(QStringLiteral("Sanal Pos Ödeme Sayfası"));
      layout()->addWidget(sitem);
    }
    sitem->Navigate(adres);
    return;
  case OdemeTarayicisi::Chrome:
    // The address goes URL-encoded as Chrome's only argument.
    ProgramBaslat(chrome, {UrlKodla(adres)});
    return;
  case OdemeTarayicisi::Varsayilan:
    // Whatever browser the desktop uses; the warning only when none opens.
    if (KabuktaAc(adres))
      return;
    break;
  }
  // Reached only when the desktop could not open the address.
  MesajGoster(
      QStringLiteral("Sisteminiz Güvenli Değil\r\nÖdeme Alamıyoruz !\r\nLütfen Windows'u güncelleyiniz"),
      mtWarning, msgButtons({mbOK}), 0, mbOK);
}
