#pragma once
// The admin listener: plain HTTP for the site's monitoring, meant for the
// loopback address (admin-listen, default 127.0.0.1:9091). /healthz says the
// process serves; /readyz that the database answers and its schema is this
// server's (503 otherwise); /metrics gives the Prometheus text format.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <memory>

class QHttpServer;

namespace backend {

class Storage;

// "HOST:PORT" ("[::1]:9091" for IPv6); false when it is not one.
bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port);

// Why the server is not ready (the database does not answer, its schema is
// not this server's), or empty when it is.
QString readinessProblem(Storage &storage);

// The metrics in the Prometheus text format (version 0.0.4). Figures of the
// database are the site's, whichever server of it is asked.
QByteArray metricsText(Storage &storage);

class AdminListener {
public:
  explicit AdminListener(Storage &storage);
  ~AdminListener();
  // Listens on the calling thread, whose event loop serves the requests.
  bool listen(const QHostAddress &address, quint16 port, QString *error);
  quint16 port() const { return port_; }

private:
  Storage &storage_;
  std::unique_ptr<QHttpServer> http_;
  quint16 port_ = 0;
};

} // namespace backend
