#pragma once
// The socket under a session with the application server: TLS (1.2 or newer)
// that verifies the server against the system's trusted roots and the
// certificates of the site, or plain TCP when a test of the framing asks
// for it. The TLS settings are built once per process; a TLS session of a
// server is kept and resumed by the next connection to it.

#include <QSslConfiguration>
#include <QString>

#include <memory>

class QTcpSocket;

// What the client trusts: the certificates of the PEM file named by
// TARVESA_CA and of tarvesa-ca.pem beside the program (a site install) when
// there are any, else the system's trusted roots. Read again only when
// TARVESA_CA changes.
QSslConfiguration ClientTlsConfiguration();

struct TransportError {
  QString text;
  bool certificate = false; // the server's certificate was refused
};

// Connects to host:port and, with `tls`, finishes the handshake, all within
// `timeoutMs`. Returns the connected socket, or null with `error` set.
std::unique_ptr<QTcpSocket> ConnectToServer(const QString &host, quint16 port, bool tls, int timeoutMs,
                                            TransportError *error);

// Keeps the socket's TLS session for the next connection to the same server;
// call before closing it.
void KeepTlsSession(QTcpSocket *socket);
