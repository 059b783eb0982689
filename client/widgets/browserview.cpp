#include "widgets/browserview.h"

#include "platform/kabuk.h"

#include <QLabel>
#include <QVBoxLayout>

#ifdef TARVESA_HAVE_WEBENGINE_WIDGETS
#include <QSslConfiguration>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

BrowserView::BrowserView(QWidget *parent) : QWidget(parent)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
#ifdef TARVESA_HAVE_WEBENGINE_WIDGETS
  auto *view = new QWebEngineView(this);
  // The browser engine keeps its own list of trusted roots. A certificate the
  // program itself trusts (the site's certificate file, which the program
  // entry makes the default configuration's) is accepted; any other error
  // stands and the page does not open.
  connect(view->page(), &QWebEnginePage::certificateError, view, [](QWebEngineCertificateError error) {
    const QList<QSslCertificate> chain = error.certificateChain();
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    if (!chain.isEmpty() && trusted.contains(chain.constFirst()))
      error.acceptCertificate();
    else
      error.rejectCertificate();
  });
  view_ = view;
#else
  auto *notice = new QLabel(QStringLiteral("Sayfa tarayıcınızda açıldı."), this);
  notice->setAlignment(Qt::AlignCenter);
  view_ = notice;
#endif
  layout->addWidget(view_);
}

bool BrowserView::hasEngine()
{
#ifdef TARVESA_HAVE_WEBENGINE_WIDGETS
  return true;
#else
  return false;
#endif
}

void BrowserView::Navigate(const QString &address)
{
  url_ = QUrl(address, QUrl::TolerantMode);
#ifdef TARVESA_HAVE_WEBENGINE_WIDGETS
  static_cast<QWebEngineView *>(view_)->load(url_);
#else
  KabuktaAc(address);
#endif
}
