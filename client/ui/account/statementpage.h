#pragma once
// The "Cari Ekstre" tab: the account statement of the dealer in the login
// record in `cxGrid5` (over `EKSTRE`), reloaded each time the tab is shown,
// with the running balance the client computes; "Hareket İncele" (menu
// `popekstre`) and a double click open the movement's document. The rules
// without a window are in ekstre.h.

#include "data/clientdataset.h"
#include "ui/main/mainpage.h"

class DataGrid;
class ListLoader;
class QAction;
class QMenu;

class StatementPage : public MainPage {
  Q_OBJECT
public:
  explicit StatementPage(const MainWindowContext &context);
  ~StatementPage() override;

  DataGrid *grid() const { return cxGrid5; }
  ClientDataSet &rows() { return EKSTRE; }
  bool isLoading() const;

  void activated() override { sccariekstreShow(); }
  void sccariekstreShow(); // reloads the statement in the background
  void H1Click();          // "Hareket İncele": the focused movement's document

private:
  DataGrid *cxGrid5;
  ClientDataSet EKSTRE;
  QMenu *popekstre;
  QAction *H1; // "Hareket İncele"
  ListLoader *loader_;
  qint32 ekstreCarino_ = 0; // the dealer whose statement EKSTRE holds
};
