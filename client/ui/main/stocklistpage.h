#pragma once
// The "Stok Listesi" tab: the search results of the search box in `cxGrid1`
// (over `stok`), its pop-up menu `popstok` ("Sepete Ekle", "Sipariş
// Bakiyeleriniz", "Siparişleri Göster") and the layout switch by the
// window's width. The rules without a window are in stoklistesi.h.

#include "data/clientdataset.h"
#include "ui/main/mainpage.h"

class DataGrid;
class ListLoader;
class QAction;
class QMenu;

class StockListPage : public MainPage {
  Q_OBJECT
public:
  explicit StockListPage(const MainWindowContext &context);
  ~StockListPage() override;

  DataGrid *grid() const { return cxGrid1; }
  ClientDataSet &rows() { return stok; }
  bool isSearching() const;

  // Searches the text of the search box (at least three letters), in the
  // background.
  void StokAra();
  // "Temizle": empties the list and the search box.
  void clear();
  // Empties the list, as after a change of dealer ("0=Stok Listesi").
  void emptyForNewDealer();
  void cxGrid1Resize();  // the layout switch by the window's width
  void S3Click();        // "Siparişleri Göster": the focused item's order movements
  void openFocusedRow(); // "Sepete Ekle", a double click

  void applyUserType(int musteriTipi) override;

signals:
  void balanceOrdersRequested(); // "Sipariş Bakiyeleriniz"

private:
  DataGrid *cxGrid1;
  ClientDataSet stok;
  QMenu *popstok;
  QAction *S2; // "Sepete Ekle"
  QAction *B1; // "Sipariş Bakiyeleriniz"
  QAction *S3; // "Siparişleri Göster"
  ListLoader *loader_;
  bool kampanyaGizli_ = false; // dealers without campaigns
};
