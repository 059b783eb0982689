#pragma once
// The quick order window "Hızlı Sipariş": the dealer pastes or types lines of
// a code and a quantity, or brings a spreadsheet or CSV file; the server
// matches every code in one call; the lines show the part found, a choice of
// parts, or that nothing was found, and can be corrected in place; "Sepete
// Ekle" puts every matched line into the basket in one server transaction.
// The rules without a window are in hizlisatirlar.h.

#include "data/clientdataset.h"
#include "ui/basket/hizlisatirlar.h"

#include <QDialog>

#include <functional>

class BusyIndicator;
class DataGrid;
class ListLoader;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
struct SepetIslemi;

class THizliSiparis : public QDialog {
  Q_OBJECT
public:
  THizliSiparis(QWidget *owner, const SepetIslemi &islem);
  ~THizliSiparis() override;

  // Test seams: when set, HizliSiparisAc calls ExecHook instead of exec(),
  // and the import asks DosyaSecHook instead of the file dialog.
  static std::function<int(THizliSiparis &)> ExecHook;
  static std::function<QString()> DosyaSecHook;
  // Test seam: when set, ParcaSec asks it for the candidate's index (-1: none).
  static std::function<int(const QList<HizliAday> &)> AdaySecHook;
  // The candidate picker "Parça Seç": the index chosen, -1 when cancelled.
  static int AdaySec(QWidget *owner, const HizliSiparisSatiri &satir);

  DataGrid *grid() const { return cxGrid1; }
  QPlainTextEdit *pasteBox() const { return satirlarGir; }
  const HizliSiparisListesi &lines() const { return liste; }
  QString summary() const;
  bool isMatching() const;
  // How many lines went into the basket so far.
  int addedToBasket() const { return eklenen; }

  // "Listeye Ekle": the box's lines appended and matched.
  void ListeyeEkle();
  // "Dosyadan Al": lines from a .xlsx, .xls or .csv file.
  void DosyadanAl();
  void DosyadanAl(const QString &dosyaAdi);
  // "Listeyi Temizle".
  void Temizle();
  // "Sepete Ekle": the matched lines into the basket, all or none.
  void SepeteEkle();
  // A line's candidates to choose from (an ambiguous line).
  void ParcaSec(int satir);
  void SatirSil(int satir);
  void HucreDegisti(int satir, const QString &kolon, const QString &metin);

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  void eklenenleriEslestir(const QList<HizliSatir> &satirlar);
  void eslestir(); // the lines waiting, in the background
  void goster();   // the lines into the grid, the summary, the buttons
  void genislikler(); // the column widths, for the grid's width and its lines

  const SepetIslemi &islem_;
  HizliSiparisListesi liste;
  ClientDataSet satirlar; // what the grid shows
  int eklenen = 0;

  QPlainTextEdit *satirlarGir;
  QPushButton *listeyeEkle;  // "Listeye Ekle"
  QPushButton *dosyadanAl;   // "Dosyadan Al"
  QPushButton *temizle;      // "Listeyi Temizle"
  DataGrid *cxGrid1;
  BusyIndicator *mesgul;
  QLabel *ozetLabel;
  QPushButton *sepeteEkle;   // "Sepete Ekle"
  QPushButton *kapat;        // "Kapat"
  QMenu *satirMenusu;
  ListLoader *loader_;
};

// Opens the quick order window modally; the basket is reloaded when lines
// went into it. Returns how many lines did.
int HizliSiparisAc(const SepetIslemi &islem);
