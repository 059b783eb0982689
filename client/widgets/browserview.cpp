/*
 * Builds the embedded page widget. When TarayiciMotoru yields an engine, that engine makes the
 * view, and its certificate checks go through sunucuGibiGuven to SunucuZinciriGuvenilir. Otherwise
 * a centred notice label stands in, and Navigate passes the address to KabuktaAc. The view fills
 * the widget edge to edge, and setPageName names both the widget and its view.
 */
#include "widgets/browserview.h"

#include "platform/browserengine.h"
#include "platform/kabuk.h"
#include "server/transport.h"

#include <QLabel>
#include <QSslCertificate>
#include <QVBoxLayout>

namespace {

// A plain function taking pointers, in the shape setCertificateDecision takes. It dereferences
// both, so the engine must pass a non-null chain and host.
bool sunucuGibiGuven(const QList<QSslCertificate> *chain, const QString *host)
{
  return SunucuZinciriGuvenilir(*chain, *host);
}

} // namespace

BrowserView::BrowserView(QWidget *parent) : QWidget(parent)
{
  // A page trusts what the connection to the server trusts, from the
  // first page on.
  UseClientTlsForDownloads();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (const BrowserEngine *engine = TarayiciMotoru()) {
    engine->setCertificateDecision(&sunucuGibiGuven);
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
  // url_ is stored whether or not an engine exists, so url() gives the last address asked for in
  // both cases.
  url_ = QUrl(address, QUrl::TolerantMode);
  if (const BrowserEngine *engine = TarayiciMotoru())
    engine->load(view_, &url_);
  else
    KabuktaAc(address);
}
