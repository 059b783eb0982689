#pragma once
// The link under a session with the application server: TLS (1.2 or newer)
// that verifies the server against the certificates of the site or the
// system's trusted roots, or plain TCP when a test of the framing asks for
// it, over a socket of its own used blocking on one thread. The TLS context
// (trust, session cache) is built once per process; the TLS session of a
// server is kept and resumed by the next connection to it, which then
// neither receives nor verifies the certificate again.

#include <QSslConfiguration>
#include <QString>

#include <memory>

class QIODevice;

// What the client trusts: the certificates of the PEM file named by
// TARVESA_CA and of the site's tarvesa-ca.pem (beside the program, in
// /etc/tarvesa or in share/tarvesa) when
// there are any, else the system's trusted roots. As a Qt configuration, for
// the program's HTTPS downloads.
QSslConfiguration ClientTlsConfiguration();
// Makes ClientTlsConfiguration the default of the program's HTTPS downloads.
// The first call does it and later ones nothing; the downloads call it, so
// that the program's start does not wait for the certificates.
void UseClientTlsForDownloads();
// Whether a server presenting `chain` (its certificate first, then the
// certificates it sent along) as `host` (a name or an address) would be
// trusted on the method connection: the chain verifies against exactly what
// that connection trusts (ClientTlsConfiguration's files, else the system's
// roots) and the certificate names `host`. For the embedded browser, whose
// engine keeps its own list of roots.
bool SunucuZinciriGuvenilir(const QList<QSslCertificate> &chain, const QString &host);

struct TransportError {
  QString text;
  bool certificate = false; // the server's certificate was refused
};

// An open connection: frames are read from and written to device(), which
// is used (blocking) on the thread that connected.
class ServerLink {
public:
  virtual ~ServerLink() = default;
  virtual QIODevice *device() = 0;
  // Hands written bytes to the system without waiting.
  virtual void flush() = 0;
  virtual bool isConnected() const = 0;
  // Whether the TLS handshake resumed a kept session (no certificate sent
  // nor verified); false on plain TCP.
  virtual bool resumed() const { return false; }
  // Whether the connection may carry another operation: open, nothing
  // unread on it, nothing waiting to be sent, and the server has not closed
  // it meanwhile (as far as can be seen without waiting).
  virtual bool reusable() const = 0;
};

// Which TLS the client speaks: 1.2 with session tickets (the default: a
// connection per operation resumes cheaply), or 1.3 only.
enum class TlsVersion { Tls12, Tls13 };

// Connects to host:port and, with `tls`, finishes the handshake, all within
// `timeoutMs`. Returns the link, or null with `error` set.
std::unique_ptr<ServerLink> ConnectToServer(const QString &host, quint16 port, bool tls, int timeoutMs,
                                            TransportError *error, TlsVersion version = TlsVersion::Tls12);
