#pragma once
// The wholesaler's web host: stock pictures, the registration request form,
// the online payment page and the setup program download. It serves on a
// thread of its own, so a slow page never holds up the method port, and
// every request body is capped.

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <memory>

class QHttpServer;
class QObject;
class QTcpSocket;
class QThread;

namespace backend {

struct ServerContext;

struct WebHostOptions {
  QString setupProgram;            // file served as /exe/TarvesaSetup.exe; empty: the demo one
  QSslConfiguration tls;           // certificate and key: HTTPS; none: plain HTTP
  qint64 maxBodyBytes = 64 * 1024; // a larger request body is answered 413 unread
  // Folder of the client packages served as /exe/tarvesa_ARCH.deb with their
  // signatures (.sig); empty: none.
  QString updateDir;
  // Connections at most, in all and from one address; more are closed at
  // once (nginx's worker_connections is 512 by default).
  int maxConnections = 1024;
  int maxConnectionsPerAddress = 64;
  // A connection that has not finished its TLS handshake or a header block
  // within this is closed (nginx: client_header_timeout 60 s).
  int requestTimeoutMs = 30000;
};

// Whether `name` is the name of a client package or its signature served
// from the update folder: "tarvesa_ARCH.deb" or "tarvesa_ARCH.deb.sig".
bool isUpdateFileName(const QString &name);

// Watches the requests arriving on `socket` (before the HTTP server reads
// them): a body announced larger than `maxBodyBytes`, a body without a length
// or a header block over 64 KiB (arriving in pieces or whole) is answered
// 413 (431) and the connection closed, without reading the body; a
// connection that has not finished its TLS handshake or its next header
// block within `requestTimeoutMs` (0: none) is closed. Call on each
// accepted socket.
void capRequestBodies(QTcpSocket *socket, qint64 maxBodyBytes, int requestTimeoutMs = 0);

class WebHost {
public:
  WebHost(ServerContext &context, WebHostOptions options);
  ~WebHost();
  // Starts the web host's thread and listens there; 0 picks a free port.
  bool listen(const QHostAddress &address, quint16 port, QString *error);
  quint16 port() const { return port_; }
  // The certificate and key of the connections accepted from now on (a
  // renewed certificate, SIGHUP); open connections keep theirs. False when
  // the web host serves plain HTTP.
  bool setTls(const QSslConfiguration &tls, QString *error = nullptr);

private:
  void addRoutes();

  ServerContext &context_;
  WebHostOptions options_;
  std::unique_ptr<QThread> thread_;
  QObject *anchor_ = nullptr;   // lives on the thread; owns the HTTP server
  QHttpServer *http_ = nullptr; // created on the thread
  quint16 port_ = 0;
};

// Checks and records a card payment towards a dealer's balance: a collection
// in the statement with its online payment record. Returns the payment
// number, or 0 with `error` set.
// `ticket` (when given) is the payment page's ticket: it is used up by the
// booking and recorded with it.
int recordCardPayment(ServerContext &context, int carino, double amount, const QString &holder,
                      const QString &cardNumber, const QString &expiry, const QString &cvc, int installments,
                      QString *error, const QString &ticket = {});

// The demo setup program: a script that only records that it ran.
QByteArray demoSetupProgram();

} // namespace backend
