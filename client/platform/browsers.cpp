/*
 * Finds an installed Chrome or Chromium by testing fixed candidate paths in order through
 * firstExisting, and reads the embedded engine's major version.
 */
#include "platform/browsers.h"

#include "platform/browserengine.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "platform/identity.h"
#endif

QStringList chromeCandidates()
{
#ifdef Q_OS_WIN
  return {QStringLiteral("C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe"),
          QStringLiteral("C:\\Program Files (x86)\\Google\\Application\\chrome.exe"),
          QStringLiteral("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"),
          QStringLiteral("C:\\Program Files\\Google\\Chrome\\chrome.exe"),
          QStringLiteral("C:\\Users\\") + KullaniciAdiAl() +
              QStringLiteral("\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe")};
#else
  return {QStringLiteral("/usr/bin/google-chrome-stable"),
          QStringLiteral("/usr/bin/google-chrome"),
          QStringLiteral("/usr/bin/chromium"),
          QStringLiteral("/usr/bin/chromium-browser"),
          QStringLiteral("/snap/bin/chromium"),
          QDir::homePath() + QStringLiteral("/.local/bin/google-chrome")};
#endif
}

// The first match wins; later candidates are not tested.
QString firstExisting(const QStringList &candidates, const std::function<bool(const QString &)> &exists)
{
  for (const QString &path : candidates)
    if (exists(path))
      return path;
  return {};
}

QString ChromeYoluAl()
{
  return firstExisting(chromeCandidates(), [](const QString &path) {
    // A path counts only when it is a regular file the user may execute; a folder of that name is
    // skipped.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
  });
}

int IEVersiyonuAl()
{
  const BrowserEngine *engine = TarayiciMotoru();
  // "108.0.5359.220" gives "108" and so 108; without an engine, or with a non-numeric first part,
  // the result is 0.
  return engine ? QString::fromLatin1(engine->chromiumVersion()).section(QLatin1Char('.'), 0, 0).toInt() : 0;
}
