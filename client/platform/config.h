#pragma once
// Built-in addresses of the wholesaler's services and their environment
// overrides (TARVESA_SERVER, TARVESA_WEB, TARVESA_UPDATE).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct ServerAddress {
  QString host;
  quint16 port = 0;
};

// Application server: 127.0.0.1:9090, or TARVESA_SERVER as "host:port"
// (a bare host keeps port 9090; "[::1]:9090" for IPv6).
ServerAddress ApplicationServer();
// Web host base address ending in "/": https://127.0.0.1:8080/ or TARVESA_WEB.
QString WebHostBase();
// Update download server without a trailing "/": https://127.0.0.1:8080 or TARVESA_UPDATE.
QString UpdateServer();
// The Ed25519 public keys (32 bytes each) the self-update's signature may
// verify with: the site file "update-public-key", one key of 64 hexadecimal
// digits per line (two while a site moves to a new key: the new one and the
// one the published package may still be signed with). None is built in:
// without the file, or with a file that holds no valid key, there is none
// and no update is taken.
QList<QByteArray> GuncellemeImzaAnahtarlari();

// Where the site's files (identity-aliases.txt, tarvesa-ca.pem,
// update-public-key) are looked for, in this order: beside the program (the
// build tree, a per-user bundle), the site's configuration folder
// (/etc/tarvesa), the installed data folder (share/tarvesa beside bin).
QStringList SiteKlasorleri();
// Test seam: the folders SiteKlasorleri gives instead (a test's own, so that
// the machine's /etc/tarvesa never steers it); empty restores the default.
void SetSiteKlasorleri(const QStringList &folders);
// The first of those folders' files named `name`; empty when none exists.
QString SiteDosyasi(const QString &name);
// The same over `folders`.
QString SiteDosyasi(const QStringList &folders, const QString &name);
// The keys an update-public-key file holds, 32 bytes each: one per line,
// blank lines and lines beginning with "#" left out, at most
// kEnFazlaImzaAnahtari. None when the file is unreadable or any other line is
// not 64 hexadecimal digits (a damaged file trusts nothing).
inline constexpr int kEnFazlaImzaAnahtari = 4;
QList<QByteArray> ImzaAnahtarlariDosyasi(const QString &file);
// Name of the server notification channel.
QString CallbackChannelName();

// Process-wide addresses the login sets: the picture service base (the web
// host + "resimgoster.ashx?id=") and the web base address (ending in "/").
// Both start with the built-in web host until the login replaces them.
QString ResimAdresTabani();
QString WebAdresi();
void SetAdresler(const QString &resimAdresTabani, const QString &webAdresi);

// Parses "host", "host:port" or "[v6]:port"; false for a bad port.
bool ParseServerAddress(const QString &text, ServerAddress *address);
