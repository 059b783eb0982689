#pragma once
// The order detail window "Sipariş Ayrıntısı": the lines of one order with
// their footer sums, the order's totals, status, delivery, cargo, who placed
// it and the two messages; export as a spreadsheet.

#include "data/clientdataset.h"

#include <QDialog>
#include <QSet>

#include <functional>
#include <memory>

class DataGrid;
class QLabel;
class SiparisDipPaneli;
class QPlainTextEdit;
class QPushButton;
class ServerConnection;
class TSiparisDipAyrinti;
class TSonucBilgisi;

class Tayrinti_siparis : public QDialog {
  Q_OBJECT
public:
  explicit Tayrinti_siparis(QWidget *owner);
  ~Tayrinti_siparis() override;

  // Test seam: when set, SiparisAyrintisiAc calls it instead of exec().
  static std::function<int(Tayrinti_siparis &)> ExecHook;

  ClientDataSet sepet;                       // the order's lines
  std::unique_ptr<TSiparisDipAyrinti> asagi; // the order's footer, a copy of the server's

  DataGrid *cxGrid2 = nullptr;
  SiparisDipPaneli *alt = nullptr; // the footer panel: order information, notes, totals, buttons
  QPushButton *tekrarSiparis = nullptr; // "Tekrar Sipariş Ver"; shown when ordering again is offered

  // "Tekrar Sipariş Ver": the selected lines (every line when at most one
  // is selected) to the summary of ordering again. Set by the opener.
  std::function<void(const QSet<int> &satirlar)> tekrarSiparisVer;
  void TekrarSiparisClick();

  // Totals of the lines, then the footer, then the window's place and size.
  void SepetHesapla();
  // The column widths by weight over the grid's width.
  void cxGrid2Resize();
  // "Excel Kaydet".
  void ExcelKaydetClick();
};

// Opens one order of the dealer in the login record: loads its lines and
// footer over `bagc` and shows the window modally. When the server cannot be
// reached the connection message is shown (once) and no window opens; errors
// of the calls themselves propagate to the caller.
// With `sepeteEklendi`, the window offers "Tekrar Sipariş Ver" and runs it
// after lines of the order went into the basket.
void SiparisAyrintisiAc(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi, qint32 idno,
                        const std::function<void()> &sepeteEklendi = {});
