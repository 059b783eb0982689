/*
 * Pairs a SayacliTabBar with a QStackedWidget whose page indexes match the tab indexes, because
 * addTab appends to both. The bar holds the current and visible state. Its currentChanged drives
 * the stack and is then re-emitted.
 */
#include "widgets/sayaclitabwidget.h"

#include "widgets/sayaclitabbar.h"

#include <QIcon>
#include <QStackedWidget>
#include <QVBoxLayout>

SayacliTabWidget::SayacliTabWidget(QWidget *parent) : QWidget(parent)
{
  bar_ = new SayacliTabBar;
  stack_ = new QStackedWidget;
  stack_->setObjectName(QStringLiteral("sayfalar"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(stack_, 1);
  connect(bar_, &SayacliTabBar::currentChanged, this, [this](int index) {
    stack_->setCurrentIndex(index);
    emit currentChanged(index);
  });
}

int SayacliTabWidget::addTab(QWidget *page, const QString &caption)
{
  return addTab(page, QIcon(), caption);
}

int SayacliTabWidget::addTab(QWidget *page, const QIcon &icon, const QString &caption)
{
  // The page goes into the stack before the tab is added: the first tab becomes current at once,
  // and the stack must already hold its page.
  stack_->addWidget(page);
  // The page is called as its tab is, for a screen reader.
  if (page->accessibleName().isEmpty())
    page->setAccessibleName(TabBasligiCoz(caption).baslik);
  return bar_->addTab(icon, caption);
}

int SayacliTabWidget::count() const
{
  return bar_->count();
}

QWidget *SayacliTabWidget::widget(int index) const
{
  return stack_->widget(index);
}

int SayacliTabWidget::indexOf(QWidget *page) const
{
  return stack_->indexOf(page);
}

int SayacliTabWidget::currentIndex() const
{
  return bar_->currentIndex();
}

QWidget *SayacliTabWidget::currentWidget() const
{
  // An index out of range gives nullptr from QStackedWidget.
  return stack_->widget(bar_->currentIndex());
}

void SayacliTabWidget::setCurrentIndex(int index)
{
  // Hidden and out-of-range indexes are ignored, so a page not in the stack (index -1) leaves the
  // current tab as it is.
  if (bar_->isTabVisible(index))
    bar_->setCurrentIndex(index);
}

void SayacliTabWidget::setCurrentWidget(QWidget *page)
{
  setCurrentIndex(indexOf(page));
}

bool SayacliTabWidget::isTabVisible(int index) const
{
  return bar_->isTabVisible(index);
}

void SayacliTabWidget::setTabVisible(int index, bool visible)
{
  bar_->setTabVisible(index, visible);
}

QString SayacliTabWidget::tabText(int index) const
{
  return bar_->tabText(index);
}

void SayacliTabWidget::setTabText(int index, const QString &caption)
{
  bar_->setTabText(index, caption);
}

void SayacliTabWidget::setIconSize(const QSize &size)
{
  bar_->setIconSize(size);
}

void SayacliTabWidget::setCaption(QWidget *page, const QString &caption)
{
  setTabText(indexOf(page), caption);
}

QString SayacliTabWidget::caption(QWidget *page) const
{
  return tabText(indexOf(page));
}

void SayacliTabWidget::stepCurrent(int step)
{
  const int n = count();
  if (n == 0)
    return;
  int index = currentIndex();
  for (int tried = 0; tried < n; ++tried) {
    // The double modulo keeps negative steps in range: with 5 tabs, index 0 and step -1 give ((−1
    // % 5) + 5) % 5 = 4. At most n candidates are tried before giving up.
    index = ((index + step) % n + n) % n;
    if (isTabVisible(index)) {
      setCurrentIndex(index);
      return;
    }
  }
}
