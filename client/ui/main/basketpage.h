#pragma once
// The "Sepet" tab: the dealer's basket in `cxGrid2` (over `sepet`), marking
// lines ("Hepsini Seç", "Seçimleri Kaldır", a double click on "Seç"), the
// totals of the marked lines, the pop-up menu `PopupMenu1` ("Satır
// Değiştir", "Satır Sil", "Hepsini Sil"), the account warning, "Gönder" and
// "Excel Kaydet". Stock rows of every tab are opened for the basket here.
// The rules without a window are in sepet.h.

#include "data/clientdataset.h"
#include "ui/main/mainpage.h"

class DataGrid;
class ListLoader;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
struct SepetIslemi;
namespace wire {
class TableMap;
}

// Which list a stock row comes from.
enum class StokKaynagi { StokListesi, Yeniler, Kampanya };

class BasketPage : public MainPage {
  Q_OBJECT
public:
  explicit BasketPage(const MainWindowContext &context);
  ~BasketPage() override;

  DataGrid *grid() const { return cxGrid2; }
  ClientDataSet &rows() { return sepet; }
  // The account warning of the dealer ("lbluyarbakiye").
  QString accountWarning() const;
  // The shown text of a totals value: "aratoplaml", "indiriml", "nettutarl",
  // "vergil" or "geneltoplaml"; empty when that row is hidden.
  QString totalText(const QString &label) const;

  void activated() override { ssepetShow(); }
  void applyUserType(int musteriTipi) override;

  void ssepetShow();   // reloads the basket and the account warning in the background
  bool SepetiYenile(); // reloads at once; false when the server could not be reached
  void ToplamlariYaz();
  void HepsiniSec(int secim); // "Hepsini Seç" (1), "Seçimleri Kaldır" (0)
  void SepetSatiriCiftTik(int row, const QString &column);
  void SatirDegistir();
  void SatirSil();
  void HepsiniSil();
  void HesapUyarisiAl(); // the account warning, in the background
  void Button1Click();   // "Gönder"
  void Button2Click();   // "Excel Kaydet"
  // Shows the basket tab with the basket reloaded (after lines were added
  // from another window).
  void showReloaded();
  // "Hızlı Sipariş": the quick order window; the basket shows what it added.
  void HizliSiparis();

  // Opens the focused row of a stock grid: the basket line when the item is
  // in the basket, otherwise the item to add.
  void StokSatiriAc(DataGrid *grid, ClientDataSet &dataSet, StokKaynagi kaynak);

private:
  SepetIslemi islem();
  void sepetUygula(wire::TableMap &&table); // a loaded basket into `sepet`, caption, totals
  void refocusSearch();

  DataGrid *cxGrid2;
  ClientDataSet sepet;
  QMenu *PopupMenu1;
  QAction *Deitir1;     // "Satır Değiştir"
  QAction *SatrSil1;    // "Satır Sil"
  QAction *HepsiniSil1; // "Hepsini Sil"
  QWidget *panelsec;
  QPushButton *Button4; // "Hepsini Seç"
  QPushButton *Button5; // "Seçimleri Kaldır"
  QLabel *lbluyarbakiye;
  QWidget *Panel4;
  QLabel *Label4; // "İndirim Toplam:"
  QLabel *Label6; // "Vergi:"
  QLabel *aratoplaml;
  QLabel *indiriml;
  QLabel *nettutarl;
  QLabel *vergil;
  QLabel *geneltoplaml;
  QPushButton *Button1; // "Gönder"
  QPushButton *Button2; // "Excel Kaydet"
  ListLoader *loader_;
  int hesapUyarisiNo_ = 0; // the latest account warning request
};
