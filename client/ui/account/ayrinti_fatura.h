#pragma once
// The invoice window "Evrak Ayrıntısı": the lines of one invoice of the
// statement, its header ("Evrak Bilgileri") and its five totals; export as a
// spreadsheet.

#include "data/clientdataset.h"

#include <QDialog>

#include <functional>

class DataGrid;
class QLabel;
class QPushButton;
class ServerConnection;
class TSonucBilgisi;

class Tayrinti_fatura : public QDialog {
  Q_OBJECT
public:
  explicit Tayrinti_fatura(QWidget *owner);
  ~Tayrinti_fatura() override;

  // Test seam: when set, FaturaAyrintisiAc calls it instead of exec().
  static std::function<int(Tayrinti_fatura &)> ExecHook;

  ClientDataSet fatura; // the invoice lines, each with the document's header fields
  ClientDataSet alt;    // the invoice totals (first row)

  DataGrid *cxGrid1 = nullptr;
  QLabel *_tarih = nullptr;
  QLabel *_evrakcinsi = nullptr;
  QLabel *_saticiadi = nullptr;
  QLabel *_evrakno = nullptr;
  QLabel *_vadegun = nullptr;
  QLabel *aratoplaml = nullptr;
  QLabel *indiriml = nullptr;
  QLabel *nettutarl = nullptr;
  QLabel *vergil = nullptr;
  QLabel *geneltoplaml = nullptr;
  QPushButton *Kapat = nullptr;       // "Kapat"
  QPushButton *excelKaydet = nullptr; // "Excel Kaydet"

  // Fits the columns, fills header and totals, places the window and gives
  // the lines' amounts the money format.
  void EnIyile();
  void ExcelKaydetClick(); // "Excel Kaydet"
};

// Opens invoice `idno` of the dealer in the login record: its lines and its
// totals over `bagc` (each step with the connection message when the server
// cannot be reached, and then no window), shown modally.
void FaturaAyrintisiAc(QWidget *owner, ServerConnection &bagc, const TSonucBilgisi &bilgi, qint32 idno);
