#include "appserver.h"

#include "epolldispatcher.h"
#include "logging.h"
#include "methodregistry.h"
#include "notifier.h"
#include "session.h"
#include "tlsstream.h"
#include "workerpool.h"

#include <wire/catalogue.h>
#include <wire/cborout.h>
#include <wire/frame.h>
#include <wire/value.h>

#include <QCborMap>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace backend {

namespace {

const QString kHello = QStringLiteral("tarvesa-b2b");
constexpr qint64 kReadChunk = 64 * 1024;
constexpr qint64 kSocketReadBuffer = 1024 * 1024;    // unread bytes a busy session may hold
constexpr qint64 kChannelWriteBacklog = 1024 * 1024; // unsent bytes before a channel is dropped
constexpr qint64 kSessionWriteBacklog = 1024 * 1024; // unsent answers before a session reads on
constexpr qint64 kClosingGraceMs = 2000;

qint64 nowMs()
{
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

QCborMap errorAnswer(const QString &text, const QString &code, const QCborValue &id = QCborValue())
{
  QCborMap answer;
  if (!id.isUndefined())
    answer.insert(QStringLiteral("id"), id);
  answer.insert(QStringLiteral("error"), text);
  answer.insert(QStringLiteral("code"), code);
  return answer;
}

enum class Kind { Pending, Session, Channel };

} // namespace

// What the tracker knows of one connection; the I/O thread updates the
// atomics without a lock.
struct ConnectionState {
  quint64 id = 0;
  int hub = 0;
  QString address;
  qint64 since = 0;
  Kind kind = Kind::Pending; // guarded by the tracker's mutex
  bool counted = true;       // guarded by the tracker's mutex
  std::atomic<qint64> lastActive{0};
  std::atomic<bool> busy{false};
};

// Counts connections per address and in total, by kind, and picks the
// connections a newcomer replaces.
class ConnectionTracker {
public:
  explicit ConnectionTracker(const ConnectionLimits &limits) : limits_(limits) {}

  using Ptr = std::shared_ptr<ConnectionState>;

  // A new connection. Fills `evict` with connections to close in its place.
  void admit(const Ptr &c, std::vector<Ptr> *evict)
  {
    std::lock_guard lock(mutex_);
    Address &a = addresses_[c->address];
    if (a.count[int(Kind::Pending)] >= limits_.pendingPerAddress)
      takeVictim(oldest(a.members, Kind::Pending, false), evict);
    if (total_[int(Kind::Pending)] >= limits_.pending)
      takeVictim(oldestAnywhere(Kind::Pending, false), evict);
    a.members.push_back(c);
    ++a.count[int(Kind::Pending)];
    ++total_[int(Kind::Pending)];
  }

  // A connection that said hello becomes a session or a channel. Returns
  // false with `refusal` set when it cannot stay.
  bool promote(const Ptr &c, Kind to, std::vector<Ptr> *evict, QString *refusal)
  {
    std::lock_guard lock(mutex_);
    if (!c->counted)
      return false;
    Address &a = addresses_[c->address];
    const bool session = to == Kind::Session;
    const int perAddress = session ? limits_.sessionsPerAddress : limits_.channelsPerAddress;
    const int total = session ? limits_.sessions : limits_.channels;
    if (a.count[int(to)] >= perAddress) {
      Ptr victim = session ? oldest(a.members, Kind::Session, true) : nullptr;
      if (!victim) {
        *refusal = QStringLiteral("too many %1 from %2").arg(session ? "sessions" : "channels", c->address);
        return false;
      }
      takeVictim(victim, evict);
    }
    if (total_[int(to)] >= total) {
      Ptr victim = session ? oldestAnywhere(Kind::Session, true) : nullptr;
      if (!victim) {
        *refusal = QStringLiteral("too many %1").arg(session ? "sessions" : "channels");
        return false;
      }
      takeVictim(victim, evict);
    }
    --a.count[int(c->kind)];
    --total_[int(c->kind)];
    c->kind = to;
    ++a.count[int(to)];
    ++total_[int(to)];
    return true;
  }

  void remove(const Ptr &c)
  {
    std::lock_guard lock(mutex_);
    if (!c->counted)
      return;
    uncount(c);
  }

  int total() const
  {
    std::lock_guard lock(mutex_);
    return total_[0] + total_[1] + total_[2];
  }

private:
  struct Address {
    int count[3] = {0, 0, 0};
    std::vector<Ptr> members;
  };

  // The connection of `kind` quiet the longest; sessions running a call are
  // never chosen.
  static Ptr oldest(const std::vector<Ptr> &members, Kind kind, bool byActivity)
  {
    Ptr best;
    qint64 bestTime = 0;
    for (const Ptr &m : members) {
      if (m->kind != kind || (byActivity && m->busy.load()))
        continue;
      const qint64 t = byActivity ? m->lastActive.load() : m->since;
      if (!best || t < bestTime) {
        best = m;
        bestTime = t;
      }
    }
    return best;
  }
  Ptr oldestAnywhere(Kind kind, bool byActivity) const
  {
    Ptr best;
    for (const auto &[address, a] : addresses_) {
      Ptr candidate = oldest(a.members, kind, byActivity);
      if (candidate && (!best || (byActivity ? candidate->lastActive.load() < best->lastActive.load()
                                             : candidate->since < best->since)))
        best = candidate;
    }
    return best;
  }
  void takeVictim(const Ptr &victim, std::vector<Ptr> *evict)
  {
    if (!victim)
      return;
    uncount(victim);
    evict->push_back(victim);
  }
  void uncount(const Ptr &c)
  {
    c->counted = false;
    auto it = addresses_.find(c->address);
    if (it == addresses_.end())
      return;
    --it->second.count[int(c->kind)];
    --total_[int(c->kind)];
    std::erase(it->second.members, c);
    if (it->second.members.empty())
      addresses_.erase(it);
  }

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<QString, Address> addresses_;
  int total_[3] = {0, 0, 0};
};

class Connection;

// One I/O thread's connections, its time-out sweep and its share of every
// notification. Lives on its I/O thread.
class IoHub : public QObject {
public:
  IoHub(AppServer &server, int index, EpollDispatcher &dispatcher)
      : server_(server), index_(index), dispatcher_(dispatcher)
  {
  }
  ~IoHub() override { deleteEnded(); }

  void begin()
  {
    const ServerOptions &o = server_.options_;
    const int shortest =
        std::min({o.helloTimeoutMs, o.frameTimeoutMs, o.idleTimeoutMs, o.channelPingMs, o.channelDropMs});
    QCborMap welcome;
    welcome.insert(QStringLiteral("hello"), kHello);
    welcome.insert(QStringLiteral("version"), 1);
    welcome.insert(QStringLiteral("server"), o.productName);
    welcome_ = wire::encodeFrame(welcome);
    sweep_ = new QTimer(this);
    connect(sweep_, &QTimer::timeout, this, [this] { sweep(); });
    sweep_->start(std::clamp(shortest / 4, 10, 1000));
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
  // Which of events (EPOLLIN, EPOLLOUT) connection `id` on `fd` waits for;
  // the first call adds it.
  void watch(int fd, quint64 id, quint32 events, bool added)
  {
    epoll_event e{};
    e.events = events;
    e.data.u64 = id;
    ::epoll_ctl(epoll_, added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e);
  }
  void acceptOn(bool on)
  {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    e.data.u64 = kListening;
    ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listening_, &e);
  }
  void dispatch(const epoll_event *ready, int count);
  void acceptPending();
  void adopt(int descriptor, quint16 peerPort, std::shared_ptr<ConnectionState> state);
  void deliver(quint64 id, const QByteArray &frame);
  void deliverAhead(quint64 id, const QByteArray &frame);
  void helloChecked(quint64 id, const QCborMap &refusal);
  void notifyChannels(const QCborValue &notification);
  void closeConnection(quint64 id, const QString &reason);
  void closeAll();
  // An ended connection leaves the table at once and is deleted when the
  // hub's current event has been handled (no posted event, which would cost
  // the loop a wake-up of its own).
  void forget(Connection *c);
  void deleteEnded();
  void sweep();

  AppServer &server_;
  const int index_;
  std::unordered_map<quint64, Connection *> connections_;
  std::vector<quint64> channels_; // ids of registered channels, in registration order
  QTimer *sweep_ = nullptr;
  static constexpr quint64 kListening = 0; // connection ids start at 1
  EpollDispatcher &dispatcher_;            // the thread's, which owns the epoll set
  int epoll_ = -1;
  int listening_ = -1;
  bool closed_ = false;
  QByteArray welcome_; // the answer to every accepted hello
  std::vector<Connection *> ended_;
};

// One accepted connection, over its descriptor: read and written directly
// (a QTcpSocket per connection would cost its socket engine, a read buffer
// copied once more and event-loop wake-ups of its own on every write).
class Connection : public QObject {
public:
  Connection(IoHub &hub, std::shared_ptr<ConnectionState> state, int descriptor, quint16 peerPort,
             std::shared_ptr<TlsContext> tls)
      : hub_(hub), server_(hub.server_), state_(std::move(state)), fd_(descriptor),
        session_(std::make_shared<Session>())
  {
    if (tls)
      tls_ = std::make_unique<TlsStream>(std::move(tls));
    session_->peer = QStringLiteral("%1:%2").arg(state_->address).arg(peerPort);
    state_->lastActive = nowMs();
    hub_.watch(fd_, state_->id, watched_, false);
  }

  ~Connection() override { closeDescriptor(); } // ended connections have closed it already

  quint64 id() const { return state_->id; }
  bool isChannel() const { return phase_ == Phase::Channel; }

  void readAvailable();
  void writeUnsent();
  bool reading() const { return watched_ & EPOLLIN; }
  void deliver(const QByteArray &frame);
  // A frame of the running call sent ahead of its answer (a table's first
  // rows): the call still runs.
  void deliverAhead(const QByteArray &frame)
  {
    if (!ended_ && phase_ != Phase::Closing)
      write(frame);
  }
  void helloChecked(const QCborMap &refusal);
  void notify(const QCborValue &notification);
  void sweep(qint64 now);
  void closeWithError(const QString &text, const QString &code);
  void drop(const QString &reason);
  void end();

private:
  enum class Phase { Hello, HelloCheck, Methods, Register, Channel, Closing };

  // Answers written while frames are handled go out together when the
  // outermost batch ends: one write (one TLS record) for a hello's answer and
  // the answer of the call that came with it.
  class Batch {
  public:
    explicit Batch(Connection &c) : c_(c) { ++c_.batching_; }
    ~Batch()
    {
      if (--c_.batching_ == 0)
        c_.flushBatch();
    }

  private:
    Connection &c_;
  };

  void processFrames();
  void handleHello(const QCborMap &hello);
  void welcome();
  void handleCall(const QCborMap &request);
  void runCall(qint64 id, const QString &text, const QCborArray &params, qint64 firstRows = 0);
  void handleChannelMessage(const QCborMap &message);
  qint64 bytesToWrite() const { return unsent_.size() - unsentOffset_; }
  // A session whose peer does not read its answers reads no more calls.
  bool writeBacklogged() const { return phase_ == Phase::Methods && bytesToWrite() > kSessionWriteBacklog; }
  // Frames wait in the reader while none can be handled, up to a bound.
  bool readHeld() const { return (busy_ || writeBacklogged()) && reader_.buffered() >= kSocketReadBuffer; }
  void send(const QCborMap &message) { write(wire::encodeFrame(message)); }
  void write(const QByteArray &frame)
  {
    if (batching_ > 0)
      batch_ += frame;
    else
      writeNow(frame);
  }
  void flushBatch()
  {
    if (!batch_.isEmpty() && fd_ >= 0)
      writeNow(std::exchange(batch_, {}));
  }
  void writeNow(const QByteArray &frame)
  {
    if (bytesToWrite() == 0)
      lastWriteProgress_ = nowMs();
    if (tls_) {
      tls_->send(frame);
      writeToPeer(tls_->takeOutgoing());
    } else {
      writeToPeer(frame);
    }
  }
  // Bytes go straight to the kernel while none wait before them; what it
  // does not take waits for the descriptor to become writable.
  void writeToPeer(const QByteArray &bytes);
  void socketFailed(int error);
  // What the descriptor is watched for: reading unless held, writing while
  // bytes wait.
  void watch()
  {
    const quint32 events =
        (readHeld() ? 0u : quint32(EPOLLIN)) | (bytesToWrite() > 0 ? quint32(EPOLLOUT) : 0u);
    if (fd_ >= 0 && events != watched_) {
      hub_.watch(fd_, state_->id, events, true);
      watched_ = events;
    }
  }
  void closeDescriptor();

  IoHub &hub_;
  AppServer &server_;
  std::shared_ptr<ConnectionState> state_;
  int fd_;
  quint32 watched_ = EPOLLIN;
  QByteArray unsent_; // bytes the kernel has not taken yet, from unsentOffset_
  qsizetype unsentOffset_ = 0;
  bool closeWhenSent_ = false; // closing: the descriptor closes once unsent_ has left
  std::shared_ptr<Session> session_;
  std::unique_ptr<TlsStream> tls_; // null on plain TCP
  wire::FrameReader reader_;
  int batching_ = 0;
  QByteArray batch_;
  Phase phase_ = Phase::Hello;
  qint64 phaseSince_ = nowMs(); // hello, registration or closing began
  qint64 frameSince_ = -1;      // a partial frame is buffered since
  bool busy_ = false;           // a call or the hello check runs on a worker
  qint64 lastWriteProgress_ = nowMs();
  bool ended_ = false;
  // Channels.
  qint64 seq_ = 0;
  qint64 pingValue_ = 0;
  qint64 awaitingPongSince_ = -1;
};

namespace {

// Hands the kernel what it takes of `size` bytes without blocking: how many
// it took (0 when the socket is full), or -1 with `error` set.
qsizetype sendSome(int fd, const char *data, qsizetype size, int *error)
{
  for (;;) {
    const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return 0;
    *error = errno;
    return -1;
  }
}

} // namespace

void Connection::writeToPeer(const QByteArray &bytes)
{
  if (bytes.isEmpty() || fd_ < 0)
    return;
  qsizetype sent = 0;
  if (bytesToWrite() == 0) {
    int error = 0;
    sent = sendSome(fd_, bytes.constData(), bytes.size(), &error);
    if (sent < 0) {
      // Reported on the next turn of the event loop, not inside a handler.
      QMetaObject::invokeMethod(
          this, [this, error] { socketFailed(error); }, Qt::QueuedConnection);
      return;
    }
    if (sent == bytes.size())
      return;
    unsent_.clear();
    unsentOffset_ = 0;
  }
  unsent_.append(bytes.constData() + sent, bytes.size() - sent);
  watch();
}

void Connection::writeUnsent()
{
  if (fd_ < 0)
    return;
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
    lastWriteProgress_ = nowMs();
  }
  unsent_.clear();
  unsentOffset_ = 0;
  watch();
  if (closeWhenSent_) {
    end();
    return;
  }
  // A session that waited for its answers to leave reads on.
  if (phase_ == Phase::Methods && !busy_) {
    Batch batch(*this);
    processFrames();
    readAvailable();
  }
}

// The connection failed (reset, broken pipe): ends it; only unexpected
// failures are worth a line.
void Connection::socketFailed(int error)
{
  if (ended_)
    return;
  if (error != ECONNRESET && error != EPIPE && phase_ != Phase::Closing)
    server_.log(QStringLiteral("%1: %2").arg(session_->peer, QString::fromLocal8Bit(strerror(error))));
  end();
}

void Connection::closeDescriptor()
{
  if (fd_ < 0)
    return;
  ::close(fd_); // leaves the epoll set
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
    if (readHeld()) {
      watch();
      break;
    }
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) {
      end(); // the peer closed
      return;
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        socketFailed(errno);
      break;
    }
    if (tls_) {
      QByteArray plain;
      const bool ok = tls_->receive(buffer, n, &plain);
      const QByteArray outgoing = tls_->takeOutgoing();
      if (!outgoing.isEmpty())
        writeToPeer(outgoing);
      if (!ok) {
        drop(tls_->peerClosed() ? QString() : tls_->error());
        return;
      }
      reader_.feed(plain);
    } else {
      reader_.feed(buffer, n);
    }
    processFrames();
    if (n < qsizetype(sizeof buffer))
      break; // all there was; the notifier tells of more
  }
}

void Connection::processFrames()
{
  while (!busy_ && !writeBacklogged() && !ended_ && phase_ != Phase::Closing) {
    QByteArray payload;
    const auto result = reader_.next(&payload);
    if (result == wire::FrameReader::Result::Error) {
      closeWithError(reader_.error(), QStringLiteral("protocol"));
      return;
    }
    if (result == wire::FrameReader::Result::NeedMore)
      break;
    if (phase_ == Phase::Methods) {
      // A call as the client writes it is read without building its map.
      qint64 id = 0;
      QString call;
      QCborArray params;
      qint64 firstRows = 0;
      if (wire::decodeCall(payload, &id, &call, &params, &firstRows)) {
        state_->lastActive = nowMs();
        runCall(id, call, params, firstRows);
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
  if (!server_.helloNeedsStorage(hello)) {
    welcome();
    return;
  }
  phase_ = Phase::HelloCheck;
  busy_ = true;
  state_->busy = true;
  IoHub *hub = &hub_;
  const quint64 id = state_->id;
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
  if (!refusal.isEmpty()) {
    phase_ = Phase::Hello;
    closeWithError(refusal.value(QStringLiteral("error")).toString(),
                   refusal.value(QStringLiteral("code")).toString());
    return;
  }
  welcome();
  processFrames();
  readAvailable();
}

void Connection::welcome()
{
  const bool channel = session_->role == QLatin1String("channel");
  std::vector<ConnectionTracker::Ptr> evict;
  QString refusal;
  if (!server_.tracker_->promote(state_, channel ? Kind::Channel : Kind::Session, &evict, &refusal)) {
    closeWithError(refusal, QStringLiteral("busy"));
    return;
  }
  server_.evict(evict, QStringLiteral("closed for a newer connection from the same address"));
  write(hub_.welcome_);
  phase_ = channel ? Phase::Register : Phase::Methods;
  phaseSince_ = nowMs();
}

void Connection::handleCall(const QCborMap &request)
{
  const QCborValue id = request.value(QStringLiteral("id"));
  const QCborValue call = request.value(QStringLiteral("call"));
  const QCborValue params = request.value(QStringLiteral("params"));
  const QCborValue type = request.value(QStringLiteral("type"));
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
  runCall(id.toInteger(), call.toString(), params.toArray(), firstRows);
}

void Connection::runCall(qint64 id, const QString &text, const QCborArray &params, qint64 firstRows)
{
  const qsizetype prefix = wire::kCommandPrefix.size();
  const CallLane lane = text.startsWith(wire::kCommandPrefix)
                            ? laneOf(QString::fromRawData(text.constData() + prefix, text.size() - prefix))
                            : CallLane::Inline;
  if (lane == CallLane::Inline) {
    // Needs no storage: answered here, without a trip to a worker.
    write(server_.answerCall(*session_, id, text, params));
    return;
  }
  busy_ = true;
  state_->busy = true;
  IoHub *hub = &hub_;
  const quint64 connectionId = state_->id;
  server_.pool_->submit(lane, [hub, connectionId, session = session_, id, text, params, firstRows,
                               &server = server_] {
    // The first rows go out as they are ready, on the connection's thread
    // and so ahead of the answer.
    session->firstRows = firstRows;
    session->sendFirstRows = [hub, connectionId, id](const QByteArray &table) {
      const QByteArray frame = wire::encodeAnswerFrame(QCborMap{
          {QStringLiteral("id"), id}, {QStringLiteral("first"), QCborArray{wire::preEncoded(table)}}});
      QMetaObject::invokeMethod(
          hub, [hub, connectionId, frame] { hub->deliverAhead(connectionId, frame); }, Qt::QueuedConnection);
    };
    const QByteArray frame = server.answerCall(*session, id, text, params);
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
  state_->lastActive = nowMs();
  write(frame);
  processFrames();
  readAvailable();
}

void Connection::handleChannelMessage(const QCborMap &message)
{
  if (phase_ == Phase::Register) {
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
    awaitingPongSince_ = -1;
  } else if (message.contains(QStringLiteral("ack"))) {
    // The client has the notification; nothing more to do.
  } else if (message.contains(QStringLiteral("ping"))) {
    QCborMap pong;
    pong.insert(QStringLiteral("pong"), message.value(QStringLiteral("ping")));
    send(pong);
  } else if (message.contains(QStringLiteral("unregister"))) {
    drop(QString());
  } else {
    closeWithError(QStringLiteral("unknown channel message"), QStringLiteral("protocol"));
  }
}

void Connection::notify(const QCborValue &notification)
{
  if (phase_ != Phase::Channel)
    return;
  if (bytesToWrite() > kChannelWriteBacklog) {
    drop(QStringLiteral("channel dropped, it reads no notifications"));
    return;
  }
  QCborMap message;
  message.insert(QStringLiteral("notify"), notification);
  message.insert(QStringLiteral("seq"), ++seq_);
  send(message);
}

void Connection::sweep(qint64 now)
{
  const ServerOptions &o = server_.options_;
  switch (phase_) {
  case Phase::Hello:
  case Phase::Register:
    if (now - phaseSince_ > o.helloTimeoutMs) {
      drop(QStringLiteral("closed after %1 ms without a %2")
               .arg(o.helloTimeoutMs)
               .arg(phase_ == Phase::Hello ? "hello" : "registration"));
      return;
    }
    break;
  case Phase::Methods:
    if (!busy_ && frameSince_ < 0 && now - state_->lastActive.load() > o.idleTimeoutMs) {
      drop(QStringLiteral("closed after %1 ms without a call").arg(o.idleTimeoutMs));
      return;
    }
    break;
  case Phase::Channel: {
    const qint64 quiet = now - state_->lastActive.load();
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
    if (now - phaseSince_ > kClosingGraceMs)
      drop(QString());
    return;
  }
  if (bytesToWrite() > 0 && now - lastWriteProgress_ > o.frameTimeoutMs) {
    drop(QStringLiteral("closed, it read nothing of its answers for %1 ms").arg(o.frameTimeoutMs));
    return;
  }
  if (!busy_ && !writeBacklogged() && frameSince_ >= 0 && now - frameSince_ > o.frameTimeoutMs)
    drop(QStringLiteral("closed, a frame did not arrive whole within %1 ms").arg(o.frameTimeoutMs));
}

// Sends a protocol error and closes once it has left.
void Connection::closeWithError(const QString &text, const QString &code)
{
  if (ended_ || phase_ == Phase::Closing)
    return;
  server_.log(QStringLiteral("%1: %2").arg(session_->peer, text));
  if (phase_ == Phase::Channel)
    server_.options_.notifier->channelEnded();
  phase_ = Phase::Closing;
  phaseSince_ = nowMs();
  server_.tracker_->remove(state_);
  flushBatch();
  writeNow(wire::encodeFrame(errorAnswer(text, code)));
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
  ended_ = true;
  if (phase_ == Phase::Channel)
    server_.options_.notifier->channelEnded();
  phase_ = Phase::Closing;
  server_.tracker_->remove(state_);
  batch_.clear();
  closeDescriptor();
  hub_.forget(this);
}

void IoHub::adopt(int descriptor, quint16 peerPort, std::shared_ptr<ConnectionState> state)
{
  const quint64 id = state->id;
  connections_.emplace(id,
                       new Connection(*this, std::move(state), descriptor, peerPort, server_.tlsContext_));
}

void IoHub::deliver(quint64 id, const QByteArray &frame)
{
  const auto it = connections_.find(id);
  if (it != connections_.end())
    it->second->deliver(frame);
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
    const int descriptor =
        ::accept4(listening_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      server_.accept(descriptor, &peer, *this);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
      continue;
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
  delete sweep_;
  sweep_ = nullptr;
  acceptOn(false);
  closed_ = true;
  dispatcher_.setHandler({});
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
  std::vector<Connection *> all;
  all.reserve(connections_.size());
  for (const auto &[id, c] : connections_)
    all.push_back(c);
  for (Connection *c : all)
    c->sweep(now);
  deleteEnded();
}

AppServer::AppServer(const MethodRegistry &registry, ServerOptions options)
    : registry_(registry), options_(std::move(options))
{
}

AppServer::~AppServer()
{
  stop();
}

bool AppServer::start(QString *error)
{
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
  for (int i = 0; i < qMax(1, options_.ioThreads); ++i) {
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("io-%1").arg(i));
    auto *dispatcher = new EpollDispatcher; // the thread's from now on
    thread->setEventDispatcher(dispatcher);
    auto *hub = new IoHub(*this, i, *dispatcher);
    hub->moveToThread(thread);
    thread->start();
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
      for (IoHub *hub : hubs_)
        QMetaObject::invokeMethod(
            hub, [hub, notification] { hub->notifyChannels(notification); }, Qt::QueuedConnection);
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
  tracker_->admit(state, &evict);
  this->evict(evict, QStringLiteral("closed without a hello for a newer connection"));
  hub.adopt(int(descriptor), peerPort, std::move(state));
}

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
  return (options_.checkHello && token) || (registry_.hasHelloCheck() && channel);
}

QCborMap AppServer::checkHello(Session &session, const QCborMap &hello) const
{
  try {
    if (options_.checkHello) {
      QCborMap refusal = options_.checkHello(session, hello);
      if (!refusal.isEmpty())
        return refusal;
    }
    QString refusal;
    if (session.role == QLatin1String("channel") && !registry_.admitHello(session, &refusal))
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
    const QCborArray out = registry_.dispatch(session, call, params);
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

ServerThread::ServerThread(const MethodRegistry &registry, ServerOptions options)
    : thread_(std::make_unique<QThread>()), server_(std::make_unique<AppServer>(registry, std::move(options)))
{
  server_->moveToThread(thread_.get());
}

ServerThread::~ServerThread()
{
  stop();
}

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
  if (!thread_->isRunning())
    return;
  QMetaObject::invokeMethod(
      server_.get(), [&] { server_->stop(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

void readTimeZoneOnce()
{
  if (!qEnvironmentVariableIsSet("TZ"))
    qputenv("TZ", ":/etc/localtime");
}

} // namespace backend
