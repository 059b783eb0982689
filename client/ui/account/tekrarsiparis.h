#pragma once
// "Tekrar Sipariş Ver": an earlier order, or some of its lines, put back into
// the basket at today's prices. The window shows each line with the price it
// was ordered at, today's price, the change, the stock status and whether the
// part is still sold; the dealer marks the lines to take ("Seç") and "Sepete
// Ekle" adds them in one server transaction.

#include "data/clientdataset.h"

#include <QDialog>
#include <QSet>

#include <functional>

class DataGrid;
class QLabel;
class QPushButton;
class ServerConnection;
class TSonucBilgisi;
namespace wire {
struct TableMap;
}

// The rules without a window.
//
// The server's summary (SiparisTekrarOzeti) with the columns the window adds:
// SEC (1 for the lines of `secili`, every line when it is empty; never a part
// no longer sold) and DEGISIM (the price change as text).
wire::TableMap TekrarTablosu(const wire::TableMap &ozet, const QSet<int> &secili);
// The change of a price as the window shows it: "" when unchanged,
// "+%5,00" / "-%3,20", "Satıştan kalktı" for a part no longer sold.
QString FiyatDegisimi(double eski, double yeni, bool satisDisi);
// "4 satır: 2 parçanın fiyatı değişti, 1 parça satıştan kalktı, 1 parça stokta yok."
QString TekrarOzetMetni(const ClientDataSet &satirlar);
// The marked lines as a basket request ("stokno<TAB>quantity" lines).
QString TekrarSepetIstegi(const ClientDataSet &satirlar);

class TTekrarSiparis : public QDialog {
  Q_OBJECT
public:
  TTekrarSiparis(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi);
  ~TTekrarSiparis() override;

  // Test seam: when set, TekrarSiparisVer calls it instead of exec().
  static std::function<int(TTekrarSiparis &)> ExecHook;

  DataGrid *grid() const { return cxGrid1; }
  ClientDataSet &rows() { return satirlar; }
  QString summary() const;

  // Loads order `siparis` (its lines of `secili` marked; all when empty);
  // false when the server could not be reached (the message was shown).
  bool Getir(int siparis, const QSet<int> &secili);
  void SecimDegistir(int satir); // toggles the mark of a line
  void HepsiniSec(int secim);
  // "Sepete Ekle": true when the lines went into the basket.
  bool SepeteEkle();

private:
  void ozetiYaz();

  ServerConnection &bagc_;
  const TSonucBilgisi &bilgi_;
  ClientDataSet satirlar;
  QLabel *ozetLabel;
  DataGrid *cxGrid1;
  QPushButton *hepsiniSec;      // "Hepsini Seç"
  QPushButton *secimleriKaldir; // "Seçimleri Kaldır"
  QPushButton *sepeteEkle;      // "Sepete Ekle"
  QPushButton *vazgec;          // "Vazgeç"
};

// Opens the summary of order `siparis` (the lines of `secili` marked, all
// when empty) and, when the dealer adds them, runs `sepeteEklendi`. Errors of
// the summary's call propagate and no window opens.
void TekrarSiparisVer(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi, int siparis,
                      const QSet<int> &secili, const std::function<void()> &sepeteEklendi);
