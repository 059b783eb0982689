/*
 * Resolves where the client connects and where it finds site files. Built-in addresses can each be
 * overridden by an environment variable, and host:port text is parsed. A lazily built pair of web
 * addresses can be replaced by SetAdresler, and a folder list by SetSiteKlasorleri. Update signing
 * keys are loaded from a site file found in those folders.
 */
#include "platform/config.h"

#include "platform/logging.h"

#include <tarvesa/version.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtGlobal>

namespace {
constexpr quint16 kDefaultPort = 9090;
// The wholesaler's addresses, built in (CMake TARVESA_SERVER_HOST,
// TARVESA_WEB_BASE, TARVESA_UPDATE_BASE).
const char *const kDefaultHost = TARVESA_SERVER_HOST;
const char *const kDefaultWeb = TARVESA_WEB_BASE;
const char *const kDefaultUpdate = TARVESA_UPDATE_BASE;
} // namespace

// Accepts "host", "host:port", "[v6]" and "[v6]:port"; text with two or more colons and no
// brackets is taken whole as the host. `address` is written only on success: "[::1]:8080" gives
// host ::1 and port 8080, "shop" gives port 9090, and "shop:0" fails.
bool ParseServerAddress(const QString &text, ServerAddress *address)
{
  QString host = text.trimmed();
  QString port;
  if (host.startsWith(QLatin1Char('['))) {
    const int close = host.indexOf(QLatin1Char(']'));
    if (close < 0)
      return false;
    port = host.mid(close + 1);
    host = host.mid(1, close - 1);
    if (!port.isEmpty() && !port.startsWith(QLatin1Char(':')))
      return false;
    port = port.mid(1);
  } else if (host.count(QLatin1Char(':')) == 1) {
    port = host.section(QLatin1Char(':'), 1);
    host = host.section(QLatin1Char(':'), 0, 0);
  }
  if (host.isEmpty())
    return false;
  quint16 number = kDefaultPort;
  if (!port.isEmpty()) {
    bool ok = false;
    const uint value = port.toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
      return false;
    number = quint16(value);
  }
  address->host = host;
  address->port = number;
  return true;
}

ServerAddress ApplicationServer()
{
  ServerAddress address{QString::fromLatin1(kDefaultHost), kDefaultPort};
  const QString value = qEnvironmentVariable("TARVESA_SERVER");
  // A failed parse leaves the built-in address in place.
  if (!value.isEmpty() && !ParseServerAddress(value, &address))
    qCWarning(lcPlatform, "TARVESA_SERVER \"%s\" is not host:port; using %s:%u", qPrintable(value),
              kDefaultHost, unsigned(kDefaultPort));
  return address;
}

QString WebHostBase()
{
  QString value = qEnvironmentVariable("TARVESA_WEB", QString::fromUtf8(kDefaultWeb));
  // The trailing slash lets callers append a page name directly, as Adresler does.
  if (!value.endsWith(QLatin1Char('/')))
    value += QLatin1Char('/');
  return value;
}

QString UpdateServer()
{
  QString value = qEnvironmentVariable("TARVESA_UPDATE", QString::fromUtf8(kDefaultUpdate));
  while (value.endsWith(QLatin1Char('/')))
    value.chop(1);
  return value;
}

QString CallbackChannelName()
{
  return QStringLiteral("Kelmora");
}

namespace {
struct Adresler {
  // Built on first use from WebHostBase, so TARVESA_WEB is read at that moment; SetAdresler
  // overwrites both values afterwards.
  QString resim = WebHostBase() + QStringLiteral("resimgoster.ashx?id=");
  QString web = WebHostBase();
};
Adresler &adresler()
{
  static Adresler a;
  return a;
}
} // namespace

QString ResimAdresTabani()
{
  return adresler().resim;
}
QString WebAdresi()
{
  return adresler().web;
}
void SetAdresler(const QString &resimAdresTabani, const QString &webAdresi)
{
  adresler().resim = resimAdresTabani;
  adresler().web = webAdresi;
}

namespace {
QStringList &siteKlasorleriYerine()
{
  static QStringList folders;
  return folders;
}
} // namespace

void SetSiteKlasorleri(const QStringList &folders)
{
  siteKlasorleriYerine() = folders;
}

QStringList SiteKlasorleri()
{
  if (!siteKlasorleriYerine().isEmpty())
    return siteKlasorleriYerine();
  // Without a QCoreApplication the current folder is used in place of the program's folder;
  // SiteDosyasi searches the three folders in this order.
  const QDir bin(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath());
  return {bin.path(), QString::fromLatin1(kTarvesaSiteConfigDir),
          QDir::cleanPath(bin.filePath(QLatin1String(kTarvesaDataDirFromBin)))};
}

QString SiteDosyasi(const QString &name)
{
  return SiteDosyasi(SiteKlasorleri(), name);
}

QString SiteDosyasi(const QStringList &folders, const QString &name)
{
  // The first folder holding the file wins; the result is empty when none does.
  for (const QString &folder : folders) {
    const QString path = QDir(folder).filePath(name);
    if (QFile::exists(path))
      return path;
  }
  return {};
}

QList<QByteArray> GuncellemeImzaAnahtarlari()
{
  // Only the site's own keys, installed by the site: none is built in, whose
  // secret anyone with the program could have. A file that does not hold
  // keys gives none, so nothing verifies.
  const QString file = SiteDosyasi(QStringLiteral("update-public-key"));
  if (file.isEmpty())
    return {};
  const QList<QByteArray> keys = ImzaAnahtarlariDosyasi(file);
  if (keys.isEmpty())
    qCWarning(lcPlatform, "%s holds no update key (64 hexadecimal digits a line, at most %d)",
              qPrintable(file), kEnFazlaImzaAnahtari);
  return keys;
}

QList<QByteArray> ImzaAnahtarlariDosyasi(const QString &file)
{
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    return {};
  QList<QByteArray> keys;
  // Only the first 4096 bytes are read. Blank lines and lines starting with '#' are skipped.
  for (const QByteArray &line : in.read(4096).split('\n')) {
    const QByteArray text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#'))
      continue;
    const QByteArray key = QByteArray::fromHex(text);
    // Any line that is not exactly 64 hex digits, or a key beyond kEnFazlaImzaAnahtari, rejects
    // the whole file. Comparing toHex with the lowercased line catches characters that fromHex
    // would skip, such as a space inside the digits.
    if (key.size() != 32 || key.toHex() != text.toLower() || keys.size() == kEnFazlaImzaAnahtari)
      return {};
    keys.append(key);
  }
  return keys;
}
