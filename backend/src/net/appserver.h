#pragma once
// The listener: accepts connections on the method port (TLS unless asked
// for plain TCP) and multiplexes them on a few I/O threads, each with its own
// event loop. Method calls that need storage run on a bounded worker pool with
// a queue per lane (quick calls never wait behind searches); channels stay on
// their I/O thread and get notifications pushed to them.

#include <QCborMap>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTcpServer;
class QThread;
class QCborValue;

namespace backend {

class CallHandler;
class Notifier;
class WorkerPool;
class IoHub;
class TlsContext;
class ConnectionTracker;
struct Session;
struct ConnectionState;

// Connections are counted per peer address and in total, apart for those
// that have not said hello yet, method sessions and channels. A newcomer
// over a hello or session limit closes the oldest silent connection (the
// longest idle session) in its place, so idle and half-open connections can
// never shut users out; channels over their limits are refused.
struct ConnectionLimits {
  int pendingPerAddress = 32;
  int pending = 1024;
  int sessionsPerAddress = 128;
  int sessions = 4096;
  int channelsPerAddress = 512;
  int channels = 20000;
};

// Local time from the system's zone file, read once: with TZ unset, glibc
// looks at /etc/localtime again on every conversion, and the order history
// converts each order's date (its calls took 2.5 times as long). A TZ the
// process is given stays. Call before any thread runs.
void readTimeZoneOnce();

struct ServerOptions {
  QHostAddress address = QHostAddress::Any;
  quint16 port = 9090;
  // Certificate and key of the method port and the channel. Without them the
  // server refuses to start unless `plainTcp` is set (tests of the framing).
  QSslConfiguration tls;
  bool plainTcp = false;
  int helloTimeoutMs = 10000;        // from the connect (and TLS handshake) to the hello
  int frameTimeoutMs = 15000;        // a frame that has begun must arrive whole within this
  int idleTimeoutMs = 5 * 60 * 1000; // a quiet method session is closed after this
  int ioThreads = 2;
  int workerThreads = 8; // threads that run method calls, each with its own database connection
  int slowWorkers = 3;   // this many of them run slow calls (searches, reports), at a lower priority
  int listenBacklog = 1024;
  ConnectionLimits limits;
  int channelPingMs = 30000;          // a quiet channel is pinged after this
  int channelDropMs = 30000;          // and dropped when no pong follows within this
  // The channels' sessions are checked again this often (0: only when
  // recheckChannels is called), so that a channel whose token, account or
  // binding ended closes even without a word from the ending side.
  int channelRecheckMs = 5000;
  class Notifier *notifier = nullptr; // channels are refused without one
  // Checks of a hello that need storage (a session token): run on a quick
  // worker for every hello that carries a "token". Returns an error answer
  // ({"error", "code"}) to refuse the connection, or an empty map.
  std::function<QCborMap(Session &session, const QCborMap &hello)> checkHello;
  QString productName = QStringLiteral("tarvesa-server");
  // Where connection errors go (one line each, from any I/O thread);
  // default: standard error.
  std::function<void(const QString &)> log;
};

class AppServer : public QObject {
  Q_OBJECT
public:
  AppServer(const CallHandler &handler, ServerOptions options);
  ~AppServer() override;

  // Starts listening; call on a thread with an event loop. Returns false and
  // sets `error` when the port cannot be bound or no certificate was given.
  bool start(QString *error = nullptr);
  quint16 port() const;
  // Stops accepting, ends every connection and waits for running calls.
  void stop();

  int activeConnections() const;

  // Takes a new certificate and key (a renewed certificate, SIGHUP) for the
  // connections accepted from now on; open connections keep theirs and go
  // on. Safe from any thread. False with `error` when they make no TLS
  // context (the one before stays), or the server runs plain TCP.
  bool reloadTls(const QSslConfiguration &tls, QString *error = nullptr);
  // The TLS context new connections take; null on plain TCP.
  std::shared_ptr<TlsContext> tlsContext() const;

  // Checks the sessions of the open channels again (CallHandler::
  // sessionsValid) and closes those whose token, account or binding has
  // ended. Safe from any thread; the check runs on a worker.
  void recheckChannels();

private:
  // Whether the hello goes to a worker for ServerOptions::checkHello.
  bool helloNeedsStorage(const QCborMap &hello) const;
  QCborMap checkHello(Session &session, const QCborMap &hello) const;

  friend class Connection;
  friend class IoHub;

  // A connection accepted by `hub` from `peer` (a sockaddr), served there.
  void accept(qintptr descriptor, const void *peer, IoHub &hub);
  void evict(const std::vector<std::shared_ptr<ConnectionState>> &connections, const QString &reason);
  // Runs a call; its answer (or error) as a frame.
  QByteArray answerCall(Session &session, qint64 id, const QString &call, const QCborArray &params) const;
  void log(const QString &line) const;

  const CallHandler &handler_;
  ServerOptions options_;
  std::unique_ptr<QTcpServer> listener_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<ConnectionTracker> tracker_;
  mutable std::mutex tlsMutex_;
  std::shared_ptr<TlsContext> tlsContext_; // shared by every connection; null on plain TCP
  std::vector<QThread *> ioThreads_;
  std::vector<IoHub *> hubs_;
  std::atomic<quint64> nextId_{1};
  int sinkId_ = -1;
};

// Runs an AppServer on a thread of its own: for tests, benchmarks and any
// program that wants the listener beside its own event loop.
class ServerThread {
public:
  ServerThread(const CallHandler &handler, ServerOptions options);
  ~ServerThread();
  bool start(QString *error = nullptr);
  quint16 port() const;
  void stop();
  AppServer &server() { return *server_; }

private:
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<AppServer> server_;
};

} // namespace backend
