#pragma once
// The embedded browser engine module (tarvesa-browser), loaded on first use.
// It is looked for beside the program (the build tree) and in the install's
// library folder (../lib/tarvesa from the program's folder); the environment
// variable TARVESA_BROWSER_MODULE names another file.

#include <QList>

class QSslCertificate;
class QString;
class QUrl;
class QWidget;

// Whether a site presenting `chain` (its certificate first) as `host` is
// trusted.
using SertifikaKarari = bool (*)(const QList<QSslCertificate> *chain, const QString *host);

struct BrowserEngine {
  QWidget *(*create)(QWidget *parent);              // a web view
  void (*load)(QWidget *view, const QUrl *address); // opens an address in a view of `create`
  const char *(*chromiumVersion)();                 // "108.0.5359.220"
  // The engine verifies certificates against its own list of roots; a page
  // it refuses opens only when `decision` trusts its chain (none: never).
  void (*setCertificateDecision)(SertifikaKarari decision);
};

// The engine, loaded the first time it is asked for; null when the build has
// none or the module cannot be loaded (the reason is logged).
const BrowserEngine *TarayiciMotoru();
