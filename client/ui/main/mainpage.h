#pragma once
// The base of the main window's tab pages. Each page is the widget its tab
// shows (its object name is the tab sheet's component name) and owns its
// grid, its dataset, its menus and its busy indicator; the main window keeps
// the header, the search bar, the tab control, the legend and the banners.

#include <QWidget>

class BasketPage;
class BusyIndicator;
class QLineEdit;
class SayacliTabWidget;
class ServerConnection;
class TSonucBilgisi;

// What the pages share with the main window.
struct MainWindowContext {
  ServerConnection *bagc = nullptr; // the main connection (its settings)
  TSonucBilgisi *sbilgi = nullptr;  // the login record
  SayacliTabWidget *tabs = nullptr; // for captions and switching pages
  QLineEdit *araedit = nullptr;     // the search box
  BasketPage *basket = nullptr;     // where stock rows are opened for the basket
};

class MainPage : public QWidget {
  Q_OBJECT
public:
  MainPage(const MainWindowContext &context, const char *objectName, QWidget *parent = nullptr);

  // The busy animation of this page's loads; the main window shows it in the
  // search bar.
  BusyIndicator *busyIndicator() const { return busy_; }

  // The page's tab became the current one / stopped being it.
  virtual void activated() {}
  virtual void deactivated() {}
  // Columns and actions by the user type of the login record (1, 2 sales
  // staff, 3 dealer, 4 dealer without campaigns).
  virtual void applyUserType(int /*musteriTipi*/) {}

protected:
  ServerConnection &bagc() const { return *context_.bagc; }
  TSonucBilgisi &sbilgi() const { return *context_.sbilgi; }
  QLineEdit *araedit() const { return context_.araedit; }
  SayacliTabWidget *tabs() const { return context_.tabs; }
  BasketPage *basket() const { return context_.basket; }
  void setCaption(const QString &caption);
  // The width the grids' width rule goes by: the screen's, or the window's
  // when there is no screen.
  int screenWidth() const;

private:
  const MainWindowContext &context_;
  BusyIndicator *busy_;
};
