/*
 * Loads the embedded browser engine at run time: moduleCandidates lists the files to try, and load
 * opens each with QLibrary and resolves four exported functions into a BrowserEngine, keeping the
 * first module that has all of them. TarayiciMotoru runs load once through a function-local
 * static, so a failed load is also kept and later calls do not retry.
 */
#include "platform/browserengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBrowser, "tarvesa.platform.browser", QtInfoMsg)

namespace {

QStringList moduleCandidates()
{
  QStringList candidates;
  // The file named by the environment variable is tried before the built-in folders.
  const QString named = qEnvironmentVariable("TARVESA_BROWSER_MODULE");
  if (!named.isEmpty())
    candidates << named;
  const QString dir = QCoreApplication::applicationDirPath();
  // Beside the program (the build tree), then where the install puts it.
  QStringList folders{dir};
#ifdef TARVESA_BROWSER_DIR_FROM_BIN
  folders << dir + QStringLiteral("/" TARVESA_BROWSER_DIR_FROM_BIN);
#endif
  for (const QString &folder : folders)
    candidates << QDir::cleanPath(folder + QStringLiteral("/tarvesa-browser"));
  return candidates;
}

BrowserEngine *load()
{
#ifndef TARVESA_HAVE_WEBENGINE
  return nullptr;
#else
  for (const QString &candidate : moduleCandidates()) {
    auto *library = new QLibrary(candidate); // stays loaded for the program's life
    if (!library->load()) {
      delete library;
      continue;
    }
    auto *engine = new BrowserEngine{
        reinterpret_cast<QWidget *(*)(QWidget *)>(library->resolve("tarvesaBrowserCreate")),
        reinterpret_cast<void (*)(QWidget *, const QUrl *)>(library->resolve("tarvesaBrowserLoad")),
        reinterpret_cast<const char *(*)()>(library->resolve("tarvesaBrowserChromiumVersion")),
        reinterpret_cast<void (*)(SertifikaKarari)>(
            library->resolve("tarvesaBrowserSetCertificateDecision"))};
    // A module that lacks any of the four functions is unloaded, and the next candidate is tried.
    if (engine->create && engine->load && engine->chromiumVersion && engine->setCertificateDecision) {
      qCInfo(lcBrowser) << "browser engine loaded from" << library->fileName();
      return engine;
    }
    qCWarning(lcBrowser) << library->fileName() << "is no browser engine module";
    delete engine;
    library->unload();
    delete library;
  }
  qCWarning(lcBrowser) << "no browser engine module found; pages open in the user's browser";
  return nullptr;
#endif
}

} // namespace

const BrowserEngine *TarayiciMotoru()
{
  static BrowserEngine *const engine = load();
  return engine;
}
