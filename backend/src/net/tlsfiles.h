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

// "AB:CD:..." of the certificate's SHA-256 digest, as browsers show it.
QString sha256Fingerprint(const QSslCertificate &certificate);

} // namespace backend
