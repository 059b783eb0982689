#pragma once
// One accepted connection of the method port: TLS, hello, calls or the
// notification channel, as a state machine over its descriptor.

#include "net/connectiontracker.h"
#include "net/iohub.h"
#include "net/session.h"
#include "net/tlsstream.h"

#include <wire/cborout.h>
#include <wire/frame.h>

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QObject>

#include <memory>
#include <utility>

#include <sys/epoll.h>

namespace backend {

constexpr qint64 kSocketReadBuffer = 1024 * 1024;    // unread bytes a busy session may hold
constexpr qint64 kSessionWriteBacklog = 1024 * 1024; // unsent answers before a session reads on
// The largest frame read before a hello with a session token: what a hello,
// the login and the request form need, with room (PostgreSQL bounds its
// start-up packet at 10,000 bytes, OpenSSH its packets before the login at
// 256 KiB). After it, the largest call any method's bounds allow.
constexpr quint32 kFrameBytesBeforeLogin = 64 * 1024;

// An error answer ({"id", "error", "code"}).
QCborMap errorAnswer(const QString &text, const QString &code, const QCborValue &id = QCborValue());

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
  const std::shared_ptr<Session> &session() const { return session_; }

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
  void runCall(qint64 id, const QString &text, const QCborArray &params, qint64 firstRows = 0,
               const QString &key = {});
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
  wire::FrameReader reader_{kFrameBytesBeforeLogin};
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

} // namespace backend
