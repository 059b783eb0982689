#pragma once
// The "Sanal Pos" tab: the online payment page with the dealer's balance, in
// an embedded browser (`sitem`) made when the tab is first shown, so no other
// tab pays for starting the browser engine.

#include "ui/main/mainpage.h"

#include <functional>

class BrowserView;

// Where the payment page opens: in the tab when the embedded engine is new
// enough (major version above 14), else in an installed Chrome, else in the
// desktop's default browser.
enum class OdemeTarayicisi { Sekme, Chrome, Varsayilan };
OdemeTarayicisi OdemeTarayicisiSec(int motorSurumu, const QString &chromeYolu);
// Test seam: the engine's major version the tab goes by (default IEVersiyonuAl).
void SetMotorSurumuHook(std::function<int()> hook);

class PaymentPage : public MainPage {
  Q_OBJECT
public:
  explicit PaymentPage(const MainWindowContext &context);

  BrowserView *browser() const { return sitem; } // null until first shown

  void activated() override;
  void ssShow(); // asks for the balance and opens the page

signals:
  void leaveRequested(); // the balance could not be had: back to the stock list

private:
  BrowserView *sitem = nullptr;
};
