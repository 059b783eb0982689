#pragma once
// The "Sanal Pos" tab: the online payment page with the dealer's balance, in
// an embedded browser (`sitem`) made when the tab is first shown, so no other
// tab pays for starting the browser engine.

#include "ui/main/mainpage.h"

class BrowserView;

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
