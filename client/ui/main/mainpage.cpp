/*
 * The page base keeps a reference to the main window's context, which must therefore outlive each
 * page. It creates the busy indicator and sends captions to the tab control.
 */
#include "ui/main/mainpage.h"

#include "widgets/busyindicator.h"
#include "widgets/sayaclitabwidget.h"

#include <QScreen>

MainPage::MainPage(const MainWindowContext &context, const char *objectName, QWidget *parent)
    : QWidget(parent), context_(context), busy_(new BusyIndicator)
{
  setObjectName(QString::fromLatin1(objectName));
}

void MainPage::setCaption(const QString &caption)
{
  tabs()->setCaption(this, caption);
}

int MainPage::screenWidth() const
{
  return screen() ? screen()->geometry().width() : window()->width();
}
