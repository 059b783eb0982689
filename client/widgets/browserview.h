#pragma once
// An embedded web page: the browser engine module (loaded when the first
// view is made) when there is one; otherwise a notice, and the address opens
// in the user's browser.

#include <QUrl>
#include <QWidget>

class BrowserView : public QWidget {
  Q_OBJECT
public:
  explicit BrowserView(QWidget *parent = nullptr);
  // The page's name for a screen reader, on the view and the engine's page.
  void setPageName(const QString &name);
  // Opens `address` as given (blanks and all), in the view or outside it.
  void Navigate(const QString &address);
  QUrl url() const { return url_; }
  // Loads the engine module when it is not loaded yet.
  static bool hasEngine();

private:
  QWidget *view_ = nullptr;
  QUrl url_;
};
