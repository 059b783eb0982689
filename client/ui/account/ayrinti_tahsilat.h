#pragma once
// The collection window "Evrak Ayrıntı": the lines of one collection or
// payment of the statement and, for an online card payment, "PDF Al", which
// fetches the payment receipt into the documents folder and opens it.

#include "data/clientdataset.h"

#include <QDialog>

#include <functional>

class DataGrid;
class QPushButton;
class ServerConnection;

class Tayrinti_tahsilat : public QDialog {
  Q_OBJECT
public:
  Tayrinti_tahsilat(QWidget *owner, ServerConnection &bagc);
  ~Tayrinti_tahsilat() override;

  // Test seam: when set, TahsilatAyrintisiAc calls it instead of exec().
  static std::function<int(Tayrinti_tahsilat &)> ExecHook;

  ClientDataSet TAH; // the collection's lines
  int sirano = 0;    // the online payment behind it; 0 or less: none
  ServerConnection &bagc;

  DataGrid *cxGrid1 = nullptr;
  QPushButton *belgeyaz = nullptr;    // "PDF Al"
  QPushButton *Kapat = nullptr;       // "Kapat"
  QPushButton *excelKaydet = nullptr; // "Excel Kaydet"

  void EnIyile();          // the money format
  void belgeyazClick();    // "PDF Al"
  void ExcelKaydetClick(); // "Excel Kaydet"
};

// Opens collection `idno`: its lines and its online payment number over
// `bagc`; when the server cannot be reached, after the connection message,
// the window opens empty and without "PDF Al". Shown modally.
void TahsilatAyrintisiAc(QWidget *owner, ServerConnection &bagc, qint32 idno);
