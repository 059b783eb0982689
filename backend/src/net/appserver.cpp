/*
 * Runs the network front of the server. It holds a listening socket, a connection tracker, a
 * worker pool, and several I/O threads, each with an epoll dispatcher and an IoHub. start builds
 * these in order (TLS context, tracker, listener, pool, hubs), and stop removes them from the
 * newest back. Hubs call back into accept, helloNeedsStorage, checkHello and answerCall, while
 * work aimed at a hub is queued onto its thread with invokeMethod. Notifier messages fan out to
 * every hub. ServerThread hosts an AppServer on its own thread and blocks while it starts and
 * stops.
 */
#include "net/appserver.h"

#include "base/logging.h"
#include "base/metrics.h"
#include "net/callhandler.h"
#include "net/connection.h"
#include "net/connectiontracker.h"
#include "net/epolldispatcher.h"
#include "net/iohub.h"
#include "net/notifier.h"
#include "net/session.h"
#include "net/tlsstream.h"
#include "net/workerpool.h"

#include <wire/cborout.h>
#include <wire/frame.h>
#include <wire/value.h>

#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace backend {

AppServer::AppServer(const CallHandler &handler, ServerOptions options)
    : handler_(handler), options_(std::move(options))
{
}

AppServer::~AppServer()
{
  stop();
}

bool AppServer::start(QString *error)
{
  // TLS is the default: start fails with tlsError when no certificate is set, unless plain TCP was
  // requested.
  if (!options_.plainTcp) {
    QString tlsError = QStringLiteral("no certificate for TLS (plain TCP must be asked for)");
    if (!options_.tls.localCertificate().isNull())
      tlsContext_ = TlsContext::create(options_.tls, &tlsError);
    if (!tlsContext_) {
      if (error)
        *error = tlsError;
      return false;
    }
  }
  tracker_ = std::make_unique<ConnectionTracker>(options_.limits);
  listener_ = std::make_unique<QTcpServer>();
  listener_->setListenBacklogSize(options_.listenBacklog);
  if (!listener_->listen(options_.address, options_.port)) {
    if (error)
      *error = listener_->errorString();
    // The listener is reset after a failed listen, so port() then reports 0.
    listener_.reset();
    return false;
  }
  listener_->pauseAccepting(); // the I/O threads accept
  {
    // Accepted sockets take TCP_NODELAY over from the listening one (Linux
    // copies it into each), which saves a system call per connection.
    const int one = 1;
    ::setsockopt(int(listener_->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  pool_ = std::make_unique<WorkerPool>(options_.workerThreads, options_.slowWorkers);
  // At least one I/O thread is created, even when the option is zero or negative.
  for (int i = 0; i < qMax(1, options_.ioThreads); ++i) {
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("io-%1").arg(i));
    auto *dispatcher = new EpollDispatcher; // the thread's from now on
    thread->setEventDispatcher(dispatcher);
    auto *hub = new IoHub(*this, i, *dispatcher);
    hub->moveToThread(thread);
    thread->start();
    // The call blocks until begin has run on the hub's own thread, so every hub is ready before
    // start returns. start must not be called from one of these threads.
    QMetaObject::invokeMethod(
        hub, [hub] { hub->begin(); }, Qt::BlockingQueuedConnection);
    ioThreads_.push_back(thread);
    hubs_.push_back(hub);
  }
  if (options_.notifier) {
    sinkId_ = options_.notifier->addSink([this](const QCborValue &payload) {
      // Encoded once; every channel gets it with its own sequence number.
      const QCborValue notification =
          wire::embedJson(QJsonDocument(QJsonObject{{QStringLiteral("message"), payload.toString()}})
                              .toJson(QJsonDocument::Compact));
      // The fan-out lasts until the last I/O thread has written to its
      // channels.
      struct FanOut {
        qint64 startNs = metrics::steadyNs();
        std::atomic<int> hubsLeft{0};
      };
      auto fanOut = std::make_shared<FanOut>();
      // Each hub decrements the counter once, and the one whose fetch_sub returns 1 records the
      // latency. With four hubs, that is the fourth to finish. The shared_ptr keeps the counter
      // alive until the last queued lambda has run.
      fanOut->hubsLeft = int(hubs_.size());
      metrics::server().notifications.add();
      for (IoHub *hub : hubs_)
        QMetaObject::invokeMethod(
            hub,
            [hub, notification, fanOut] {
              hub->notifyChannels(notification);
              if (fanOut->hubsLeft.fetch_sub(1) == 1)
                metrics::server().notificationFanout.observeNs(metrics::steadyNs() - fanOut->startNs);
            },
            Qt::QueuedConnection);
    });
  }
  return true;
}

quint16 AppServer::port() const
{
  return listener_ ? listener_->serverPort() : 0;
}

int AppServer::activeConnections() const
{
  return tracker_ ? tracker_->total() : 0;
}

// A failed reload leaves the current context in place. Whoever holds an earlier tlsContext()
// result keeps the old context alive through its shared_ptr.
bool AppServer::reloadTls(const QSslConfiguration &tls, QString *error)
{
  if (options_.plainTcp) {
    if (error)
      *error = QStringLiteral("the server runs plain TCP");
    return false;
  }
  QString problem;
  std::shared_ptr<TlsContext> context = TlsContext::create(tls, &problem);
  if (!context) {
    if (error)
      *error = problem;
    return false;
  }
  std::lock_guard lock(tlsMutex_);
  tlsContext_ = std::move(context);
  return true;
}

std::shared_ptr<TlsContext> AppServer::tlsContext() const
{
  std::lock_guard lock(tlsMutex_);
  return tlsContext_;
}

void AppServer::recheckChannels()
{
  for (IoHub *hub : hubs_)
    QMetaObject::invokeMethod(
        hub, [hub] { hub->recheckChannels(); }, Qt::QueuedConnection);
}

// The sink is removed first so no notification is queued to hubs that are about to be deleted.
// Each thread is joined before its hub is deleted. A second call finds every member empty or reset
// and does nothing more.
void AppServer::stop()
{
  if (sinkId_ >= 0) {
    options_.notifier->removeSink(sinkId_);
    sinkId_ = -1;
  }
  for (IoHub *hub : hubs_)
    QMetaObject::invokeMethod(
        hub, [hub] { hub->closeAll(); }, Qt::BlockingQueuedConnection);
  if (listener_) {
    listener_->close();
    listener_.reset();
  }
  if (pool_) {
    pool_->stop();
    pool_.reset();
  }
  for (size_t i = 0; i < hubs_.size(); ++i) {
    ioThreads_[i]->quit();
    ioThreads_[i]->wait();
    delete hubs_[i];
    delete ioThreads_[i];
  }
  hubs_.clear();
  ioThreads_.clear();
}

void AppServer::accept(qintptr descriptor, const void *peerAddress, IoHub &hub)
{
  auto state = std::make_shared<ConnectionState>();
  state->id = nextId_++;
  state->since = nowMs();
  state->lastActive = state->since;
  state->hub = hub.index_;
  quint16 peerPort = 0;
  {
    // The peer address, before the connection counts.
    const auto *peer = static_cast<const sockaddr_storage *>(peerAddress);
    if (peer->ss_family == AF_INET || peer->ss_family == AF_INET6) {
      QHostAddress address(reinterpret_cast<const sockaddr *>(peer));
      bool mapped = false;
      const quint32 v4 = address.toIPv4Address(&mapped);
      state->address = (mapped ? QHostAddress(v4) : address).toString();
      peerPort = ntohs(peer->ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(peer)->sin6_port
                                                   : reinterpret_cast<const sockaddr_in *>(peer)->sin_port);
    }
  }
  std::vector<ConnectionTracker::Ptr> evict;
  // admit may pick older connections to make room. They are closed only after this one has been
  // admitted.
  if (!tracker_->admit(state, &evict, state->since)) {
    // Refused early and cheaply: the peer tries again, as after a lost SYN.
    ::close(int(descriptor));
    return;
  }
  this->evict(evict, QStringLiteral("closed without a hello for a newer connection"));
  hub.adopt(int(descriptor), peerPort, std::move(state));
}

// Each close is queued to the hub that owns the connection, found by the hub index stored in its
// state, and the connection is named by its id.
void AppServer::evict(const std::vector<std::shared_ptr<ConnectionState>> &connections, const QString &reason)
{
  for (const auto &c : connections) {
    IoHub *hub = hubs_[size_t(c->hub)];
    QMetaObject::invokeMethod(
        hub, [hub, id = c->id, reason] { hub->closeConnection(id, reason); }, Qt::QueuedConnection);
  }
}

// A channel needs a valid session token, checked against storage. A method
// session's token is looked up on its first call that needs an account, so
// its hello is answered here at once (unless the options add a check).
bool AppServer::helloNeedsStorage(const QCborMap &hello) const
{
  const bool token = hello.contains(QStringLiteral("token"));
  const bool channel = hello.value(QStringLiteral("role")).toString() == QLatin1String("channel");
  // A storage check is needed when the options add a hello check and the hello carries a token, or
  // when the handler checks hellos and the role is channel.
  return (options_.checkHello && token) || (handler_.hasHelloCheck() && channel);
}

// An empty map accepts the hello. The options' check runs before the handler's channel admission,
// and any exception becomes a server error answer.
QCborMap AppServer::checkHello(Session &session, const QCborMap &hello) const
{
  try {
    if (options_.checkHello) {
      QCborMap refusal = options_.checkHello(session, hello);
      if (!refusal.isEmpty())
        return refusal;
    }
    QString refusal;
    if (session.role == QLatin1String("channel") && !handler_.admitHello(session, &refusal))
      return errorAnswer(refusal, QStringLiteral("auth"));
    return {};
  } catch (const std::exception &e) {
    return errorAnswer(QString::fromUtf8(e.what()), QStringLiteral("server"));
  }
}

QByteArray AppServer::answerCall(Session &session, qint64 id, const QString &call,
                                 const QCborArray &params) const
{
  try {
    const QCborArray out = handler_.dispatch(session, call, params);
    // A pre-encoded output (the stock search's answer) goes into the frame as
    // it is.
    for (const QCborValue &item : out)
      if (item.isTag())
        return wire::encodeAnswerFrame(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("out"), out}});
    return wire::encodeAnswer(id, out);
  } catch (const MethodError &e) {
    return wire::encodeFrame(errorAnswer(e.message, e.code, id));
  } catch (const std::exception &e) {
    return wire::encodeFrame(errorAnswer(QString::fromUtf8(e.what()), QStringLiteral("server"), id));
  }
}

void AppServer::log(const QString &line) const
{
  if (options_.log)
    options_.log(line);
  else
    qCInfo(lcNet, "%s", qPrintable(line));
}

ServerThread::ServerThread(const CallHandler &handler, ServerOptions options)
    : thread_(std::make_unique<QThread>()), server_(std::make_unique<AppServer>(handler, std::move(options)))
{
  server_->moveToThread(thread_.get());
}

ServerThread::~ServerThread()
{
  stop();
}

// The thread is started first so that AppServer::start can run on it. The caller waits for the
// result.
bool ServerThread::start(QString *error)
{
  thread_->start();
  bool ok = false;
  QMetaObject::invokeMethod(
      server_.get(), [&] { ok = server_->start(error); }, Qt::BlockingQueuedConnection);
  return ok;
}

quint16 ServerThread::port() const
{
  return server_->port();
}

void ServerThread::stop()
{
  // Returns early when the thread is not running, whether it never started or was already stopped.
  if (!thread_->isRunning())
    return;
  QMetaObject::invokeMethod(
      server_.get(), [&] { server_->stop(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

void readTimeZoneOnce()
{
  // An existing TZ is left alone. The leading colon makes glibc read the zone from that file path.
  if (!qEnvironmentVariableIsSet("TZ"))
    qputenv("TZ", ":/etc/localtime");
}

} // namespace backend
