#pragma once
// The "Yeni Stoklar" and "Kampanyalı Stoklar" tabs: the new items (`cxGrid6`
// over `YENILER`) or the campaign items (`cxkampanyali` over `kampstok`),
// reloaded each time the tab is shown; a double click opens a row for the
// basket as in the stock list. The column tables are in icerik.h.

#include "data/clientdataset.h"
#include "ui/main/mainpage.h"

class DataGrid;
class ListLoader;
enum class StokKaynagi;

class ItemListPage : public MainPage {
  Q_OBJECT
public:
  enum class Kind { NewItems, CampaignItems };
  ItemListPage(const MainWindowContext &context, Kind kind);
  ~ItemListPage() override;

  DataGrid *grid() const { return grid_; }
  ClientDataSet &rows() { return rows_; }
  bool isLoading() const;

  void activated() override { load(); }
  void applyUserType(int musteriTipi) override;
  void load(); // syenilerShow / skampanyaliShow: the list in the background

private:
  Kind kind_;
  DataGrid *grid_;     // cxGrid6 or cxkampanyali
  ClientDataSet rows_; // YENILER or kampstok
  ListLoader *loader_;
};
