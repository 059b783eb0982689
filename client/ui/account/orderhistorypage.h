#pragma once
// The "Önceki Siparişler" tab: the dealer's orders in `cxGrid3` (over
// `ONCEKILER`), reloaded each time the tab is shown, and its pop-up menu
// `poponceki` ("Siparişi İncele", "Sipariş Bakiyeleriniz", "Tüm Siparişler").
// The rules without a window are in siparisler.h.

#include "data/clientdataset.h"
#include "ui/main/mainpage.h"

class DataGrid;
class ListLoader;
class QAction;
class QMenu;

class OrderHistoryPage : public MainPage {
  Q_OBJECT
public:
  explicit OrderHistoryPage(const MainWindowContext &context);
  ~OrderHistoryPage() override;

  DataGrid *grid() const { return cxGrid3; }
  ClientDataSet &rows() { return ONCEKILER; }
  bool isLoading() const;

  void activated() override { soncekiShow(); }

  void soncekiShow();               // reloads the order list in the background
  void S1Click();                   // "Siparişi İncele": opens the focused order
  void T1Click();                   // "Tüm Siparişler": the movements of every item
  void SipariBakiyeleriniz1Click(); // "Sipariş Bakiyeleriniz": the balance orders, modally
  void TekrarSiparisClick();        // "Tekrar Sipariş Ver": the focused order into the basket again

private:
  int focusedOrder() const; // IDNO of the focused order; 0 when none
  void showBasket();

  DataGrid *cxGrid3;
  ClientDataSet ONCEKILER;
  QMenu *poponceki;
  QAction *S1;                   // "Siparişi İncele"
  QAction *SipariBakiyeleriniz1; // "Sipariş Bakiyeleriniz"
  QAction *T1;                   // "Tüm Siparişler"
  QAction *TekrarSiparis1;       // "Tekrar Sipariş Ver"
  ListLoader *loader_;
  qint32 oncekiCarino_ = 0; // the dealer whose orders ONCEKILER holds
};
