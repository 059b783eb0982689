#include "widgets/browserview.h"

#include "platform/browserengine.h"
#include "platform/kabuk.h"

#include <QLabel>
#include <QVBoxLayout>

BrowserView::BrowserView(QWidget *parent) : QWidget(parent)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (const BrowserEngine *engine = TarayiciMotoru()) {
    view_ = engine->create(this);
  } else {
    auto *notice = new QLabel(QStringLiteral("Sayfa tarayıcınızda açıldı."), this);
    notice->setAlignment(Qt::AlignCenter);
    view_ = notice;
  }
  layout->addWidget(view_);
  setPageName(QStringLiteral("Web Sayfası"));
}

void BrowserView::setPageName(const QString &name)
{
  setAccessibleName(name);
  view_->setAccessibleName(name);
}

bool BrowserView::hasEngine()
{
  return TarayiciMotoru() != nullptr;
}

void BrowserView::Navigate(const QString &address)
{
  url_ = QUrl(address, QUrl::TolerantMode);
  if (const BrowserEngine *engine = TarayiciMotoru())
    engine->load(view_, &url_);
  else
    KabuktaAc(address);
}
