/*
 * Serves one accepted socket on its I/O thread. Raw bytes are read, decrypted when TLS is on, and
 * cut into frames. Each frame is handled by phase: Hello (or HelloCheck while a worker checks a
 * token), then Methods for a method session, or Register and then Channel for a channel, and
 * finally Closing. A call that needs storage goes to the worker pool, and its answer comes back
 * through a queued call on the hub's thread; `busy_` holds further frames in the reader until
 * then, so a session runs one call at a time. Output goes straight to the kernel while nothing is
 * queued, otherwise into `unsent_`, which writeUnsent drains. sweep applies the timeouts, and
 * every way out ends in end().
 */
#include "net/connection.h"

#include "base/metrics.h"
#include "net/callhandler.h"
#include "net/notifier.h"
#include "net/workerpool.h"

#include <wire/catalogue.h>
#include <wire/compression.h>
#include <wire/value.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace backend {

namespace {

// 64 KiB per recv; a read that fills it may leave more in the socket, so readAvailable loops and
// reads again.
constexpr qint64 kReadChunk = 64 * 1024;
// 1 MiB: notify drops a channel once more than this waits unsent, so a client that stops reading
// cannot grow the queue without bound.
constexpr qint64 kChannelWriteBacklog = 1024 * 1024; // unsent bytes before a channel is dropped
// How long a Closing connection gets for its error answer to leave before sweep drops it.
constexpr qint64 kClosingGraceMs = 2000;

// Hands the kernel what it takes of `size` bytes without blocking: how many
// it took (0 when the socket is full), or -1 with `error` set.
qsizetype sendSome(int fd, const char *data, qsizetype size, int *error)
{
  // Retries on EINTR. MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE, and MSG_DONTWAIT
  // keeps the I/O thread from blocking.
  for (;;) {
    const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    // A full socket is not an error: 0 tells the caller to queue the rest.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return 0;
    *error = errno;
    return -1;
  }
}

} // namespace

// The id is left out when undefined, as for protocol errors that answer no particular call.
QCborMap errorAnswer(const QString &text, const QString &code, const QCborValue &id)
{
  QCborMap answer;
  if (!id.isUndefined())
    answer.insert(QStringLiteral("id"), id);
  answer.insert(QStringLiteral("error"), text);
  answer.insert(QStringLiteral("code"), code);
  return answer;
}

void Connection::writeToPeer(const QByteArray &bytes)
{
  if (bytes.isEmpty() || fd_ < 0)
    return;
  qsizetype sent = 0;
  // Bytes go straight to the kernel only while nothing is queued; otherwise they would overtake
  // queued bytes and reorder the stream.
  if (bytesToWrite() == 0) {
    int error = 0;
    sent = sendSome(fd_, bytes.constData(), bytes.size(), &error);
    if (sent < 0) {
      // Reported on the next turn of the event loop, not inside a handler.
      QMetaObject::invokeMethod(
          this, [this, error] { socketFailed(error); }, Qt::QueuedConnection);
      return;
    }
    // The kernel took everything, so nothing is queued and the watched events stay as they are.
    if (sent == bytes.size())
      return;
    // The queue was empty, so it restarts at offset 0. For example, a 100-byte frame of which the
    // kernel takes 60 leaves 40 bytes in `unsent_` at offset 0.
    unsent_.clear();
    unsentOffset_ = 0;
  }
  unsent_.append(bytes.constData() + sent, bytes.size() - sent);
  // The watched events are set again so that they follow the new backlog.
  watch();
}

void Connection::writeUnsent()
{
  if (fd_ < 0)
    return;
  // The loop advances `unsentOffset_` instead of erasing the sent front, so a partial send copies
  // nothing.
  while (bytesToWrite() > 0) {
    int error = 0;
    const qsizetype n = sendSome(fd_, unsent_.constData() + unsentOffset_, bytesToWrite(), &error);
    if (n < 0) {
      socketFailed(error);
      return;
    }
    if (n == 0)
      return; // the socket is full: the next EPOLLOUT goes on
    unsentOffset_ += n;
    // sweep uses this time to drop a peer that reads none of its answers.
    lastWriteProgress_ = nowMs();
  }
  unsent_.clear();
  unsentOffset_ = 0;
  watch();
  // Set by closeWithError so that the connection ends only after the error answer has left.
  if (closeWhenSent_) {
    end();
    return;
  }
  // A session that waited for its answers to leave reads on.
  if (phase_ == Phase::Methods && !busy_) {
    // processFrames stops while writes are backlogged, so the frames waiting in the reader and in
    // the socket are taken up again here.
    Batch batch(*this);
    processFrames();
    readAvailable();
  }
}

// The connection failed (reset, broken pipe): ends it; only unexpected
// failures are worth a line.
void Connection::socketFailed(int error)
{
  // A failure posted through the queued call may arrive after the connection has already ended.
  if (ended_)
    return;
  // Resets and broken pipes are how peers usually vanish, and a Closing connection is expected to
  // fail, so neither gets a log line.
  if (error != ECONNRESET && error != EPIPE && phase_ != Phase::Closing)
    server_.log(QStringLiteral("%1: %2").arg(session_->peer, QString::fromLocal8Bit(strerror(error))));
  end();
}

void Connection::closeDescriptor()
{
  if (fd_ < 0)
    return;
  ::close(fd_); // leaves the epoll set
  // -1 marks the descriptor closed; every read and write path checks it.
  fd_ = -1;
}

void Connection::readAvailable()
{
  if (ended_ || phase_ == Phase::Closing || fd_ < 0)
    return;
  Batch batch(*this);
  // While a call runs its session's frames wait in the reader, up to a
  // bound; then the descriptor is read no more and TCP holds the peer back.
  static thread_local char buffer[kReadChunk];
  while (!ended_ && phase_ != Phase::Closing) {
    // Once reads are held, watch() stops reading; processFrames calls it again when the hold
    // lifts.
    if (readHeld()) {
      watch();
      break;
    }
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    // recv returning 0 means an orderly shutdown from the peer.
    if (n == 0) {
      end(); // the peer closed
      return;
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // EAGAIN means the socket is drained; the next readiness event brings more.
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        socketFailed(errno);
      break;
    }
    // Any bytes during the hello, even a partial TLS handshake, mark the connection as heard and
    // fresh.
    if (phase_ == Phase::Hello) {
      // A handshake or hello under way keeps its place (see ConnectionTracker::admit).
      state_->heard = true;
      state_->lastActive = nowMs();
    }
    if (tls_) {
      QByteArray plain;
      const bool ok = tls_->receive(buffer, n, &plain);
      // TLS can produce records to send (handshake data, alerts) even when it yields no plaintext.
      // They go out before `ok` is checked, so the peer still gets an alert.
      const QByteArray outgoing = tls_->takeOutgoing();
      if (!outgoing.isEmpty())
        writeToPeer(outgoing);
      if (!ok) {
        // A clean close from the peer ends the connection without a log line; any other TLS error
        // is logged.
        drop(tls_->peerClosed() ? QString() : tls_->error());
        return;
      }
      reader_.feed(plain);
    } else {
      reader_.feed(buffer, n);
    }
    processFrames();
    // A short read means the socket had no more.
    if (n < qsizetype(sizeof buffer))
      break; // all there was; the notifier tells of more
  }
}

void Connection::processFrames()
{
  // Frames stay in the reader while a call runs, while answers back up, or once the connection is
  // closing.
  while (!busy_ && !writeBacklogged() && !ended_ && phase_ != Phase::Closing) {
    QByteArray payload;
    const auto result = reader_.next(&payload);
    if (result == wire::FrameReader::Result::Error) {
      closeWithError(reader_.error(), QStringLiteral("protocol"));
      return;
    }
    if (result == wire::FrameReader::Result::NeedMore)
      break;
    // This is the fast path. A payload that decodeCall rejects falls through to the full decode,
    // and handleCall then gives the precise protocol error.
    if (phase_ == Phase::Methods) {
      // A call as the client writes it is read without building its map.
      qint64 id = 0;
      QString call;
      QCborArray params;
      qint64 firstRows = 0;
      QString key;
      if (wire::decodeCall(payload, &id, &call, &params, &firstRows, &key)) {
        state_->lastActive = nowMs();
        runCall(id, call, params, firstRows, key);
        continue;
      }
    }
    QString error;
    const auto message = wire::decodeMessage(payload, &error);
    if (!message) {
      closeWithError(error, QStringLiteral("protocol"));
      return;
    }
    state_->lastActive = nowMs();
    switch (phase_) {
    case Phase::Hello:
      handleHello(*message);
      break;
    case Phase::Methods:
      handleCall(*message);
      break;
    case Phase::Register:
    case Phase::Channel:
      handleChannelMessage(*message);
      break;
    case Phase::HelloCheck:
    case Phase::Closing:
      break;
    }
  }
  // A frame counts as begun once its session reads again.
  if (reader_.buffered() == 0 || busy_)
    frameSince_ = -1;
  else if (frameSince_ < 0)
    frameSince_ = nowMs();
  // Turns reading back on once the hold that stopped it has lifted.
  if (!(watched_ & EPOLLIN) && !readHeld())
    watch();
}

// The hello: its shape and version here, on the I/O thread; what needs
// storage (a session token) in ServerOptions::checkHello, on a worker.
void Connection::handleHello(const QCborMap &hello)
{
  if (hello.value(QStringLiteral("hello")).toString() != kHello) {
    closeWithError(QStringLiteral("the first message must be a hello"), QStringLiteral("protocol"));
    return;
  }
  if (hello.value(QStringLiteral("version")).toInteger(-1) != 1) {
    closeWithError(QStringLiteral("protocol version %1 is not spoken here")
                       .arg(hello.value(QStringLiteral("version")).toInteger(-1)),
                   QStringLiteral("version"));
    return;
  }
  session_->role = hello.value(QStringLiteral("role")).toString();
  session_->computer = hello.value(QStringLiteral("computer")).toString();
  session_->token = hello.value(QStringLiteral("token")).toString();
  // Compression is used only when the client names exactly wire::kCompression.
  session_->compress =
      hello.value(QStringLiteral("compress")).toString() == QLatin1String(wire::kCompression);
  const bool channel = session_->role == QLatin1String("channel");
  if (!channel && session_->role != QLatin1String("methods")) {
    closeWithError(QStringLiteral("role \"%1\" is not served").arg(session_->role),
                   QStringLiteral("protocol"));
    return;
  }
  if (channel && !server_.options_.notifier) {
    closeWithError(QStringLiteral("this server has no notification channel"), QStringLiteral("protocol"));
    return;
  }
  // A hello that needs no storage is welcomed at once on the I/O thread.
  if (!server_.helloNeedsStorage(hello)) {
    welcome();
    return;
  }
  // The HelloCheck phase and `busy_` hold later frames in the reader until the check returns.
  phase_ = Phase::HelloCheck;
  busy_ = true;
  state_->busy = true;
  IoHub *hub = &hub_;
  const quint64 id = state_->id;
  // The task captures the hub and the connection id, not `this`; the refusal is posted back to the
  // hub's thread, which passes it on by id.
  server_.pool_->submit(CallLane::Quick, [hub, id, session = session_, hello, &server = server_] {
    QCborMap refusal = server.checkHello(*session, hello);
    QMetaObject::invokeMethod(
        hub, [hub, id, refusal] { hub->helloChecked(id, refusal); }, Qt::QueuedConnection);
  });
}

void Connection::helloChecked(const QCborMap &refusal)
{
  Batch batch(*this);
  busy_ = false;
  state_->busy = false;
  // A non-empty map refuses the connection, using the error text and code that checkHello
  // returned.
  if (!refusal.isEmpty()) {
    phase_ = Phase::Hello;
    closeWithError(refusal.value(QStringLiteral("error")).toString(),
                   refusal.value(QStringLiteral("code")).toString());
    return;
  }
  welcome();
  // Frames the client sent right after its hello waited during the check and are handled now.
  processFrames();
  readAvailable();
}

void Connection::welcome()
{
  const bool channel = session_->role == QLatin1String("channel");
  std::vector<ConnectionTracker::Ptr> evict;
  QString refusal;
  state_->loggedIn = !session_->token.isEmpty();
  // The tracker moves the connection out of the not-yet-hello count into sessions or channels. It
  // may name older idle connections to evict, or refuse with a reason, which is answered with code
  // "busy".
  if (!server_.tracker_->promote(state_, channel ? ConnectionKind::Channel : ConnectionKind::Session, &evict,
                                 &refusal)) {
    closeWithError(refusal, QStringLiteral("busy"));
    return;
  }
  server_.evict(evict, QStringLiteral("closed for a newer connection from the same address"));
  // The hub holds prebuilt welcome frames, one of them compressing, so no welcome is encoded per
  // connection.
  write(session_->compress ? hub_.welcomeCompressing_ : hub_.welcome_);
  // Only a method session that carries a token gets the methods' larger frame bound; the others
  // keep the reader's bound.
  if (!channel && !session_->token.isEmpty())
    reader_.setMaxFrameSize(wire::largestCallBytes());
  phase_ = channel ? Phase::Register : Phase::Methods;
  // The clock restarts, so a channel's registration gets its own helloTimeoutMs.
  phaseSince_ = nowMs();
}

void Connection::handleCall(const QCborMap &request)
{
  const QCborValue id = request.value(QStringLiteral("id"));
  const QCborValue call = request.value(QStringLiteral("call"));
  const QCborValue params = request.value(QStringLiteral("params"));
  const QCborValue type = request.value(QStringLiteral("type"));
  // "type" may be absent, but when present it must be exactly "DataSnap.ServerMethod".
  if (!id.isInteger() || !call.isString() || !params.isArray() ||
      (!type.isUndefined() && type.toString() != QLatin1String("DataSnap.ServerMethod"))) {
    closeWithError(QStringLiteral("a call needs \"id\", \"call\" and \"params\""),
                   QStringLiteral("protocol"));
    return;
  }
  const qint64 firstRows = wire::firstRowsOf(request);
  if (firstRows < 0) {
    closeWithError(
        QStringLiteral("a call's \"first\" is a number of rows from 1 to %1").arg(wire::kMaxFirstRows),
        QStringLiteral("protocol"));
    return;
  }
  const std::optional<QString> key = wire::operationKeyOf(request);
  if (!key) {
    closeWithError(QStringLiteral("a call's \"key\" is 16 to 64 letters, digits, '-' or '_'"),
                   QStringLiteral("protocol"));
    return;
  }
  runCall(id.toInteger(), call.toString(), params.toArray(), firstRows, *key);
}

void Connection::runCall(qint64 id, const QString &text, const QCborArray &params, qint64 firstRows,
                         const QString &key)
{
  const qsizetype prefix = wire::kCommandPrefix.size();
  // A call text without the command prefix is answered inline. With the prefix, the handler picks
  // the lane from the name after it, so prefix + "X" asks lane("X").
  const CallLane lane = text.startsWith(wire::kCommandPrefix)
                            ? server_.handler_.lane(QStringView(text).mid(prefix))
                            : CallLane::Inline;
  const qint64 startNs = metrics::steadyNs();
  if (lane == CallLane::Inline) {
    // Needs no storage: answered here, without a trip to a worker.
    write(server_.answerCall(*session_, id, text, params));
    metrics::server().callDuration[size_t(metrics::Lane::Inline)].observeNs(metrics::steadyNs() - startNs);
    return;
  }
  // `busy_` keeps each session to one call at a time; frames sent after it wait in the reader.
  busy_ = true;
  state_->busy = true;
  IoHub *hub = &hub_;
  const quint64 connectionId = state_->id;
  server_.pool_->submit(lane, [hub, connectionId, session = session_, id, text, params, firstRows, key, lane,
                               startNs, &server = server_] {
    // The first rows go out as they are ready, on the connection's thread
    // and so ahead of the answer.
    session->firstRows = firstRows;
    const bool compress = session->compress;
    // Each ready table becomes an {"id", "first"} frame posted to the hub. The answer is posted
    // later through the same queue, so the first rows arrive ahead of it.
    session->sendFirstRows = [hub, connectionId, id, compress](const QByteArray &table) {
      QByteArray frame = wire::encodeAnswerFrame(QCborMap{
          {QStringLiteral("id"), id}, {QStringLiteral("first"), QCborArray{wire::preEncoded(table)}}});
      if (compress)
        frame = wire::compressFrame(frame);
      QMetaObject::invokeMethod(
          hub, [hub, connectionId, frame] { hub->deliverAhead(connectionId, frame); }, Qt::QueuedConnection);
    };
    session->operationKey = key;
    QByteArray frame = server.answerCall(*session, id, text, params);
    session->operationKey.clear();
    // From the frame read to the answer ready, the wait for a worker included.
    metrics::server()
        .callDuration[size_t(lane == CallLane::Slow ? metrics::Lane::Slow : metrics::Lane::Quick)]
        .observeNs(metrics::steadyNs() - startNs);
    // Compression comes after the measurement, so the call duration leaves it out.
    if (compress)
      frame = wire::compressFrame(frame);
    session->firstRows = 0;
    session->sendFirstRows = nullptr;
    QMetaObject::invokeMethod(
        hub, [hub, connectionId, frame] { hub->deliver(connectionId, frame); }, Qt::QueuedConnection);
  });
}

void Connection::deliver(const QByteArray &frame)
{
  Batch batch(*this);
  busy_ = false;
  state_->busy = false;
  // The idle timeout counts from the answer, not from the call.
  state_->lastActive = nowMs();
  // A login proven on this session lifts its frame bound to the methods'
  // own, as a hello with the token does.
  if (!session_->token.isEmpty())
    reader_.setMaxFrameSize(wire::largestCallBytes());
  write(frame);
  // Takes up the frames held while the call ran, then reads the socket again.
  processFrames();
  readAvailable();
}

void Connection::handleChannelMessage(const QCborMap &message)
{
  if (phase_ == Phase::Register) {
    // A channel's first message must be a register, and its value is echoed back in "registered".
    if (!message.value(QStringLiteral("register")).isString()) {
      closeWithError(QStringLiteral("a channel must register first"), QStringLiteral("protocol"));
      return;
    }
    QCborMap registered;
    registered.insert(QStringLiteral("registered"), message.value(QStringLiteral("register")));
    send(registered);
    phase_ = Phase::Channel;
    hub_.channels_.push_back(state_->id);
    server_.options_.notifier->channelRegistered();
    return;
  }
  if (message.contains(QStringLiteral("pong"))) {
    // Clears the outstanding ping, so sweep will not drop the channel.
    awaitingPongSince_ = -1;
  } else if (message.contains(QStringLiteral("ack"))) {
    // The client has the notification; nothing more to do.
  } else if (message.contains(QStringLiteral("ping"))) {
    QCborMap pong;
    pong.insert(QStringLiteral("pong"), message.value(QStringLiteral("ping")));
    send(pong);
  } else if (message.contains(QStringLiteral("unregister"))) {
    // An unregister closes the channel quietly, without a log line.
    drop(QString());
  } else {
    closeWithError(QStringLiteral("unknown channel message"), QStringLiteral("protocol"));
  }
}

void Connection::notify(const QCborValue &notification)
{
  // Notifications before registration or after closing are not sent.
  if (phase_ != Phase::Channel)
    return;
  if (bytesToWrite() > kChannelWriteBacklog) {
    drop(QStringLiteral("channel dropped, it reads no notifications"));
    return;
  }
  QCborMap message;
  message.insert(QStringLiteral("notify"), notification);
  // Sequence numbers rise by one per notification, starting at 1.
  message.insert(QStringLiteral("seq"), ++seq_);
  send(message);
}

void Connection::sweep(qint64 now)
{
  const ServerOptions &o = server_.options_;
  switch (phase_) {
  case Phase::Hello:
  case Phase::Register:
    // Hello and Register each get helloTimeoutMs, counted from the start of their phase.
    if (now - phaseSince_ > o.helloTimeoutMs) {
      drop(QStringLiteral("closed after %1 ms without a %2")
               .arg(o.helloTimeoutMs)
               .arg(phase_ == Phase::Hello ? "hello" : "registration"));
      return;
    }
    break;
  case Phase::Methods:
    // Idleness counts only when no call runs and no frame is half received.
    if (!busy_ && frameSince_ < 0 && now - state_->lastActive.load() > o.idleTimeoutMs) {
      drop(QStringLiteral("closed after %1 ms without a call").arg(o.idleTimeoutMs));
      return;
    }
    break;
  case Phase::Channel: {
    const qint64 quiet = now - state_->lastActive.load();
    // With the defaults, 30 s of quiet sends a ping, and with no pong 30 s later the channel is
    // dropped: about 60 s of silence in all. Any message resets `lastActive`.
    if (awaitingPongSince_ >= 0 && now - awaitingPongSince_ > o.channelDropMs) {
      drop(QStringLiteral("channel dropped, no pong"));
      return;
    }
    if (awaitingPongSince_ < 0 && quiet > o.channelPingMs) {
      QCborMap ping;
      ping.insert(QStringLiteral("ping"), ++pingValue_);
      send(ping);
      awaitingPongSince_ = now;
    }
    break;
  }
  case Phase::HelloCheck:
    break;
  case Phase::Closing:
    // A closing connection returns here and skips the write and frame checks below.
    if (now - phaseSince_ > kClosingGraceMs)
      drop(QString());
    return;
  }
  // sweep drops the connection when its queued answers have made no progress for frameTimeoutMs.
  if (bytesToWrite() > 0 && now - lastWriteProgress_ > o.frameTimeoutMs) {
    drop(QStringLiteral("closed, it read nothing of its answers for %1 ms").arg(o.frameTimeoutMs));
    return;
  }
  // A frame that began arriving but stayed incomplete for frameTimeoutMs while the server was
  // ready to read.
  if (!busy_ && !writeBacklogged() && frameSince_ >= 0 && now - frameSince_ > o.frameTimeoutMs)
    drop(QStringLiteral("closed, a frame did not arrive whole within %1 ms").arg(o.frameTimeoutMs));
}

// Sends a protocol error and closes once it has left.
void Connection::closeWithError(const QString &text, const QString &code)
{
  if (ended_ || phase_ == Phase::Closing)
    return;
  server_.log(QStringLiteral("%1: %2").arg(session_->peer, text));
  // The channel's end is counted here because end() will then see Closing and not count it again.
  if (phase_ == Phase::Channel)
    server_.options_.notifier->channelEnded();
  phase_ = Phase::Closing;
  phaseSince_ = nowMs();
  // Removed from the tracker now, so a closing connection holds no slot during its grace.
  server_.tracker_->remove(state_);
  flushBatch();
  writeNow(wire::encodeFrame(errorAnswer(text, code)));
  // With TLS the error is followed by a close notice, queued behind the error frame.
  if (tls_) {
    tls_->shutdown();
    writeToPeer(tls_->takeOutgoing());
  }
  // Closes once the answer has left (the sweep drops it after a grace).
  if (bytesToWrite() == 0)
    end();
  else
    closeWhenSent_ = true;
}

void Connection::drop(const QString &reason)
{
  if (ended_)
    return;
  if (!reason.isEmpty())
    server_.log(QStringLiteral("%1: %2").arg(session_->peer, reason));
  end();
}

void Connection::end()
{
  if (ended_)
    return;
  // Set first, so that a drop or socket failure reached again during ending does nothing.
  ended_ = true;
  if (phase_ == Phase::Channel)
    server_.options_.notifier->channelEnded();
  phase_ = Phase::Closing;
  server_.tracker_->remove(state_);
  batch_.clear();
  closeDescriptor();
  hub_.forget(this);
}

} // namespace backend
