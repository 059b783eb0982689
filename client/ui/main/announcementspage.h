#pragma once
// The "Duyurular" tab: one large picture a row in `cxGridduyuru`, reloaded
// each time the tab is shown; a double click follows the announcement's
// search text.

#include "ui/main/mainpage.h"

class ListLoader;
class QListWidget;

class AnnouncementsPage : public MainPage {
  Q_OBJECT
public:
  explicit AnnouncementsPage(const MainWindowContext &context);

  QListWidget *list() const { return cxGridduyuru; }
  bool isLoading() const;

  void activated() override { sTabSheetduyuruShow(); }
  void sTabSheetduyuruShow(); // the announcements in the background

signals:
  void searchTextChosen(const QString &arama);

private:
  QListWidget *cxGridduyuru;
  ListLoader *loader_;
};
