#pragma once
// The server's certificate: loaded from the files a site gives, or made on
// first start (a P-256 key and a self-signed certificate in the data folder).

#include <QSslConfiguration>
#include <QString>
#include <QStringList>

namespace backend {

// A server configuration (TLS 1.2 or newer) from a PEM certificate file,
// which may hold the chain after the server's own certificate, and a PEM key.
bool loadServerTls(const QString &certificateFile, const QString &keyFile, QSslConfiguration *configuration,
                   QString *error);

// Makes `dir`/server.key (mode 0600) and `dir`/server.crt unless both exist.
// The certificate names localhost, the loopback addresses and `hostNames`.
// `created` tells whether new files were written.
bool ensureSelfSignedCertificate(const QString &dir, const QStringList &hostNames, QString *certificateFile,
                                 QString *keyFile, bool *created, QString *error);

// The site's own authority and the serving certificate it issues, made in
// `dir` on first start unless server.crt and server.key exist (a folder from
// before the authority keeps its self-signed certificate, which its clients
// trust): ca.crt (what the clients trust: the site file tarvesa-ca.pem),
// ca.key (mode 0600), server.key (0600) and server.crt (the serving
// certificate, about two years, then ca.crt). `created` tells whether new
// files were written.
bool ensureSiteCertificate(const QString &dir, const QStringList &hostNames, QString *certificateFile,
                           QString *keyFile, bool *created, QString *error);
// A new serving certificate from the authority in `dir` (server.crt and
// server.key replaced): a renewal that touches no client.
bool renewSiteCertificate(const QString &dir, const QStringList &hostNames, QString *error);

// "AB:CD:..." of the certificate's SHA-256 digest, as browsers show it.
QString sha256Fingerprint(const QSslCertificate &certificate);

} // namespace backend
