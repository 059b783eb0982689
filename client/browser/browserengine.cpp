// The embedded browser engine, a module of its own. The program loads it when
// a page is first shown (platform/browserengine.h), so that Qt WebEngine and
// the OpenGL stack it brings along cost nothing before: linked into the
// program, the engine's start-up code made Qt create an OpenGL context, and
// load the software renderer, before the login window.

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

// Qt's own: the context every OpenGL context of the program shares with.
// Normally made when the application starts; here when the engine first
// needs it.
void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// The program's trust decision (the method connection's trust), handed in
// before the first view.
using CertificateDecision = bool (*)(const QList<QSslCertificate> *chain, const QString *host);
CertificateDecision decision = nullptr;

// What the program would have set up before the application object, set up
// before the engine's first view: the OpenGL scene graph and one shared
// OpenGL context.
void prepareSharing()
{
  static bool prepared = false;
  if (prepared)
    return;
  prepared = true;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
  if (!QOpenGLContext::globalShareContext()) {
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace

extern "C" {

Q_DECL_EXPORT QWidget *tarvesaBrowserCreate(QWidget *parent)
{
  prepareSharing();
  auto *view = new QWebEngineView(parent);
  // The engine keeps its own list of trusted roots. A chain it refuses is
  // accepted only when it verifies against what the program's connection to
  // its server trusts (the site's certificate file, else the system's roots)
  // and names the page's host; any other error stands and the page does not
  // open.
  QObject::connect(view->page(), &QWebEnginePage::certificateError, view, [](QWebEngineCertificateError error) {
    const QList<QSslCertificate> chain = error.certificateChain();
    const QString host = error.url().host();
    if (error.isOverridable() && decision && decision(&chain, &host))
      error.acceptCertificate();
    else
      error.rejectCertificate();
  });
  return view;
}

Q_DECL_EXPORT void tarvesaBrowserLoad(QWidget *view, const QUrl *url)
{
  static_cast<QWebEngineView *>(view)->load(*url);
}

Q_DECL_EXPORT void tarvesaBrowserSetCertificateDecision(CertificateDecision d)
{
  decision = d;
}

Q_DECL_EXPORT const char *tarvesaBrowserChromiumVersion()
{
  return qWebEngineChromiumVersion();
}
}
