#pragma once
// "Raporlar": received orders grouped by salesperson and sold stock items,
// for a date range, computed by the server.

#include "data/clientdataset.h"

#include <QDialog>

#include <memory>

class ColumnFooter;
class DataGrid;
class QDateTimeEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ServerConnection;
class TSonucBilgisi;

// The received orders of one salesperson: the rows of `siparis` in the order
// they came, their sum of TUTAR and their count.
struct SaticiGrubu {
  QString satici;
  QList<int> satirlar;
  double tutar = 0;
};
// The received orders grouped by SATICIADI, the groups in Turkish alphabetical
// order (Ç after C, Ö after O, Ş after S, İ after I).
QList<SaticiGrubu> SaticiGruplari(const ClientDataSet &siparis);

class Traporform : public QDialog {
  Q_OBJECT
public:
  Traporform(QWidget *owner, const ServerConnection &bagc, const TSonucBilgisi &sbilgi);
  ~Traporform() override;

  std::unique_ptr<ServerConnection> bag;
  const TSonucBilgisi &sbilgi;
  ClientDataSet siparis;
  ClientDataSet stok;

  QDateTimeEdit *tarih1 = nullptr;
  QDateTimeEdit *tarih2 = nullptr;
  QPushButton *Button1 = nullptr; // "Göster"
  QTabWidget *sayfalar = nullptr;
  QWidget *tabsiparis = nullptr;
  QWidget *tabstok = nullptr;
  // Received orders: per salesperson a group row (collapsed) followed by its
  // footer row with the count under TARIH and the sum under TUTAR.
  QTreeWidget *cxGrid1 = nullptr;
  ColumnFooter *siparisToplam = nullptr; // the footer over all rows, under the grid's columns
  DataGrid *cxGrid2 = nullptr;           // sold stock items

  void Button1Click();

  // The group row of a salesperson and its footer row; null when not shown.
  QTreeWidgetItem *grupSatiri(const QString &satici) const;
  QTreeWidgetItem *grupAltBilgisi(const QString &satici) const;
  // What the footer over all rows shows in a column (TARIH, TUTAR).
  QString toplamMetni(const QString &alan) const;

private:
  void siparisleriGoster();
};
