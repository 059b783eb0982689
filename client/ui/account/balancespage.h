#pragma once
// The "Bakiyeler" tab: the balance orders window (`Tbakiyesiparisler`) made
// afresh inside the tab each time it is shown, and freed when another tab is.

#include "ui/main/mainpage.h"

class Tbakiyesiparisler;

class BalancesPage : public MainPage {
  Q_OBJECT
public:
  explicit BalancesPage(const MainWindowContext &context);
  ~BalancesPage() override;

  // The window while the tab shows, else null.
  Tbakiyesiparisler *window() const { return benimbakiyesiparisler; }

  void activated() override { sTabbakiyelerShow(); }
  void deactivated() override { sTabbakiyelerHide(); }
  void sTabbakiyelerShow(); // the balance orders window inside the tab, loaded afresh
  void sTabbakiyelerHide(); // frees it

private:
  Tbakiyesiparisler *benimbakiyesiparisler = nullptr;
};
