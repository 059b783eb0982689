/*
 * Runs one I/O thread's share of the server. begin() builds the two welcome frames, starts the
 * sweep and channel-recheck timers and adds the shared listening socket to the thread's epoll set,
 * whose events the dispatcher hands to dispatch(). Accepted descriptors become Connections held by
 * id in connections_; every entry point looks the id up, since the connection may have ended.
 * forget() moves an ended Connection to ended_, and deleteEnded() frees it only after the handling
 * method has returned.
 */
#include "net/iohub.h"

#include "net/callhandler.h"
#include "net/connection.h"
#include "net/workerpool.h"

#include <wire/compression.h>
#include <wire/frame.h>

#include <QTcpServer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace backend {

void IoHub::begin()
{
  const ServerOptions &o = server_.options_;
  // The sweep runs at a quarter of the shortest time-out, kept between 10 ms and 1 s: a shortest
  // of 2,000 ms gives 500 ms, one of 20 ms gives 10 ms.
  const int shortest =
      std::min({o.helloTimeoutMs, o.frameTimeoutMs, o.idleTimeoutMs, o.channelPingMs, o.channelDropMs});
  // Both welcomes are encoded once per thread; the second is the first map plus the compress
  // field, for hellos that asked for compressed frames.
  QCborMap welcome;
  welcome.insert(QStringLiteral("hello"), kHello);
  welcome.insert(QStringLiteral("version"), 1);
  welcome.insert(QStringLiteral("server"), o.productName);
  welcome_ = wire::encodeFrame(welcome);
  welcome.insert(QStringLiteral("compress"), QLatin1String(wire::kCompression));
  welcomeCompressing_ = wire::encodeFrame(welcome);
  sweep_ = new QTimer(this);
  connect(sweep_, &QTimer::timeout, this, [this] { sweep(); });
  sweep_->start(std::clamp(shortest / 4, 10, 1000));
  if (o.channelRecheckMs > 0) {
    recheck_ = new QTimer(this);
    connect(recheck_, &QTimer::timeout, this, [this] { recheckChannels(); });
    recheck_->start(o.channelRecheckMs);
  }
  // The thread's sockets wait in the epoll set its event loop sleeps on:
  // a socket's event comes straight to dispatch(), without a notifier or
  // a second wait.
  epoll_ = dispatcher_.epollDescriptor();
  if (epoll_ < 0)
    server_.log(QStringLiteral("I/O thread %1 cannot watch sockets: %2")
                    .arg(index_)
                    .arg(QString::fromLocal8Bit(strerror(errno))));
  dispatcher_.setHandler([this](const epoll_event *ready, int count) { dispatch(ready, count); });
  // Every I/O thread accepts from the one listening socket itself: a
  // connection starts on the thread that serves it, without a hand-over;
  // each connection wakes one of them.
  listening_ = int(server_.listener_->socketDescriptor());
  acceptOn(true);
}
void IoHub::adopt(int descriptor, quint16 peerPort, std::shared_ptr<ConnectionState> state)
{
  const quint64 id = state->id;
  // The Connection's constructor adds its descriptor to the epoll set for reading, so it is served
  // from the next dispatch; the hub holds the raw pointer until forget().
  connections_.emplace(id,
                       new Connection(*this, std::move(state), descriptor, peerPort, server_.tlsContext()));
}

void IoHub::deliver(quint64 id, const QByteArray &frame)
{
  const auto it = connections_.find(id);
  if (it != connections_.end())
    it->second->deliver(frame);
  // deliver may end the connection; deleting afterwards keeps it alive for the whole call.
  deleteEnded();
}

void IoHub::deliverAhead(quint64 id, const QByteArray &frame)
{
  const auto it = connections_.find(id);
  if (it != connections_.end())
    it->second->deliverAhead(frame);
}

void IoHub::helloChecked(quint64 id, const QCborMap &refusal)
{
  const auto it = connections_.find(id);
  if (it != connections_.end())
    it->second->helloChecked(refusal);
  deleteEnded();
}

void IoHub::notifyChannels(const QCborValue &notification)
{
  std::erase_if(channels_, [this](quint64 id) { return !connections_.contains(id); });
  const std::vector<quint64> ids = channels_; // a failing write may end a channel
  for (const quint64 id : ids) {
    const auto it = connections_.find(id);
    if (it != connections_.end())
      it->second->notify(notification);
  }
  deleteEnded();
}

void IoHub::recheckChannels()
{
  // Only one recheck is in flight. A request meanwhile sets recheckAgain_, and endChannels starts
  // one more check when the answer comes, folding any number of requests into one.
  if (recheckRunning_) {
    recheckAgain_ = true;
    return;
  }
  std::erase_if(channels_, [this](quint64 id) { return !connections_.contains(id); });
  if (channels_.empty() || closed_)
    return;
  std::vector<quint64> ids;
  std::vector<std::shared_ptr<Session>> sessions;
  for (const quint64 id : channels_) {
    const auto it = connections_.find(id);
    if (it != connections_.end() && it->second->isChannel()) {
      ids.push_back(id);
      sessions.push_back(it->second->session());
    }
  }
  recheckRunning_ = true;
  recheckAgain_ = false;
  const CallHandler &handler = server_.handler_;
  // The worker holds the sessions by shared_ptr, so they outlive connections that end while the
  // check runs.
  server_.pool_->submit(CallLane::Quick, [this, &handler, ids = std::move(ids),
                                          sessions = std::move(sessions)] {
    std::vector<const Session *> view;
    for (const auto &s : sessions)
      view.push_back(s.get());
    std::vector<quint64> ended;
    try {
      const std::vector<bool> valid = handler.sessionsValid(view);
      // Results match ids by position; a shorter answer leaves the remaining channels open.
      for (size_t i = 0; i < ids.size() && i < valid.size(); ++i)
        if (!valid[i])
          ended.push_back(ids[i]);
    } catch (const std::exception &e) {
      // The database did not answer: the channels stay until the next check.
      server_.log(QStringLiteral("cannot check the channels' sessions: %1").arg(QString::fromUtf8(e.what())));
    }
    // The answer returns to the hub's thread as a queued call. It is also sent, with no ids, after
    // the check threw, so recheckRunning_ is cleared either way.
    QMetaObject::invokeMethod(
        this, [this, ended] { endChannels(ended); }, Qt::QueuedConnection);
  });
}

void IoHub::endChannels(const std::vector<quint64> &ids)
{
  recheckRunning_ = false;
  for (const quint64 id : ids) {
    const auto it = connections_.find(id);
    if (it != connections_.end() && it->second->isChannel())
      it->second->closeWithError(QStringLiteral("Oturumunuz sona erdi."), QStringLiteral("auth"));
  }
  deleteEnded();
  if (recheckAgain_)
    recheckChannels();
}

void IoHub::closeConnection(quint64 id, const QString &reason)
{
  const auto it = connections_.find(id);
  if (it != connections_.end())
    it->second->drop(reason);
  deleteEnded();
}

void IoHub::acceptPending()
{
  // A few at a time, so that a burst of connects does not starve the
  // connections already served; the notifier fires again for the rest.
  for (int i = 0; i < 32; ++i) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // accept4 makes the socket non-blocking and close-on-exec in the same call.
    const int descriptor =
        ::accept4(listening_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      server_.accept(descriptor, &peer, *this);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
      continue;
    // The listening socket would stay readable and wake the loop at once, so it leaves this
    // thread's set for 100 ms; closed_ keeps a shut hub from adding it back.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors: the connection waits in the backlog meanwhile.
      server_.log(
          QStringLiteral("cannot accept a connection: %1").arg(QString::fromLocal8Bit(strerror(errno))));
      acceptOn(false);
      QTimer::singleShot(100, this, [this] {
        if (!closed_)
          acceptOn(true);
      });
    }
    return; // EAGAIN: another I/O thread took it
  }
}

void IoHub::closeAll()
{
  // Timers and accepting stop first, and the handler is cleared, so no epoll event reaches
  // dispatch while connections are dropped.
  delete sweep_;
  sweep_ = nullptr;
  delete recheck_;
  recheck_ = nullptr;
  acceptOn(false);
  closed_ = true;
  dispatcher_.setHandler({});
  // A copy is iterated, so dropping a connection can change connections_ without breaking the
  // loop.
  const auto connections = connections_;
  for (const auto &[id, c] : connections)
    c->drop(QString());
  connections_.clear();
  channels_.clear();
  deleteEnded();
}

void IoHub::dispatch(const epoll_event *ready, int count)
{
  for (int i = 0; i < count; ++i) {
    const quint64 id = ready[i].data.u64;
    if (id == kListening) {
      acceptPending();
      continue;
    }
    // A connection ended earlier in this round is gone.
    auto it = connections_.find(id);
    if (it == connections_.end())
      continue;
    Connection *c = it->second;
    const quint32 events = ready[i].events;
    if (events & EPOLLOUT)
      c->writeUnsent();
    // epoll reports HUP and ERR even when EPOLLIN is not in the mask, so a connection with reading
    // held still learns that its peer is gone.
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
      if (c->reading())
        c->readAvailable();
      else
        c->drop(QString()); // gone while its reading was held
    }
  }
  deleteEnded();
}

void IoHub::forget(Connection *c)
{
  connections_.erase(c->id());
  ended_.push_back(c);
}

void IoHub::deleteEnded()
{
  for (Connection *c : std::exchange(ended_, {}))
    delete c;
}

void IoHub::sweep()
{
  const qint64 now = nowMs();
  // Pointers are gathered first because a connection's sweep may end it, and forget() then erases
  // it from connections_ mid-loop.
  std::vector<Connection *> all;
  all.reserve(connections_.size());
  for (const auto &[id, c] : connections_)
    all.push_back(c);
  for (Connection *c : all)
    c->sweep(now);
  deleteEnded();
}

} // namespace backend
