#pragma once
// Length-prefixed CBOR frames: a 4-byte big-endian length, then exactly that
// many bytes holding one CBOR map with text keys.

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace wire {

inline constexpr quint32 kMaxFrameSize = 64u * 1024u * 1024u;

// Wraps a map into one frame (header + CBOR bytes).
QByteArray encodeFrame(const QCborMap &message);

// The most rows a call may ask to have early (a search's bound).
inline constexpr qint64 kMaxFirstRows = 10000;

// A method call as one frame: {"id": id, "type": "DataSnap.ServerMethod",
// "call": call, "params": params}, written straight into the frame; with
// `firstRows` (1 to kMaxFirstRows) also "first": firstRows, which asks the
// server for a long table's first rows ahead of the answer; with an operation
// `key` (see isOperationKey) also "key": key.
QByteArray encodeRequest(qint64 id, const QString &call, const QCborArray &params, qint64 firstRows = 0,
                         const QString &key = {});

// An operation key: what a client puts on a writing call so that a repeat of
// the call (its answer lost on the way) gets the first answer and changes
// nothing. 16 to 64 characters of A-Z, a-z, 0-9, '-' and '_'.
inline constexpr qsizetype kMinOperationKeyChars = 16;
inline constexpr qsizetype kMaxOperationKeyChars = 64;
bool isOperationKey(QStringView key);

// An answer as one frame: {"id": id, "out": out}.
QByteArray encodeAnswer(qint64 id, const QCborArray &out);

// The parts of a call, {"id", "type"?, "call", "params", "first"?, "key"?},
// read from a payload without building its map: false unless the payload is
// a well-formed map of just these distinct keys, an id from 0 to 2^63 - 1,
// the type (when there is one) "DataSnap.ServerMethod", a text call, an array
// of parameters, (when there is one) a number of first rows from 1 to
// kMaxFirstRows, which `firstRows` gets (0 without), and (when there is one)
// an operation key, which `key` gets (empty without). Anything else is for
// decodeMessage to judge.
bool decodeCall(const QByteArray &payload, qint64 *id, QString *call, QCborArray *params,
                qint64 *firstRows = nullptr, QString *key = nullptr);
// The "first" of a call's map read as decodeCall reads it: 0 when absent,
// -1 when not a number of first rows.
qint64 firstRowsOf(const QCborMap &request);
// The "key" of a call's map: empty when absent, nullopt when not an
// operation key.
std::optional<QString> operationKeyOf(const QCborMap &request);

// Decodes one frame payload. The payload must be exactly one well-formed CBOR
// map whose keys are all text; anything else sets `error` and returns nullopt.
std::optional<QCborMap> decodeMessage(const QByteArray &payload, QString *error);

// Splits an incoming byte stream into frame payloads. It keeps only bytes that
// have arrived: a header announcing a large frame never makes it reserve the
// announced size up front.
class FrameReader {
public:
  explicit FrameReader(quint32 maxFrameSize = kMaxFrameSize);
  // The largest frame taken from now on (a frame already taken stays).
  void setMaxFrameSize(quint32 maxFrameSize) { maxFrameSize_ = maxFrameSize; }

  enum class Result { NeedMore, Frame, Error };

  void feed(const char *data, qsizetype size);
  void feed(const QByteArray &data) { feed(data.constData(), data.size()); }

  // Takes the next complete payload when one is buffered.
  Result next(QByteArray *payload);

  // How many payload bytes the reader still waits for before the current frame
  // is complete (0 when no header is pending). Callers use it to read no more
  // than needed from their device.
  qsizetype pendingBytes() const;

  QString error() const { return error_; }
  qsizetype buffered() const { return buffer_.size() - offset_; }

private:
  QByteArray buffer_;
  qsizetype offset_ = 0;
  quint32 maxFrameSize_;
  QString error_;
};

// A frame stream over an open device (a socket), read and written blocking.
// Used by both the client's sessions and the server's connection handlers.
class FramedChannel {
public:
  explicit FramedChannel(QIODevice *device, quint32 maxFrameSize = kMaxFrameSize);

  // How the device hands buffered bytes to the system without blocking
  // (a socket's flush()). Without it every send waits until its frame has
  // left the process.
  void setFlush(std::function<void()> flush) { flush_ = std::move(flush); }

  // Writes one frame; waits only while bytes of it are still in the
  // device's buffer after the flush.
  bool send(const QCborMap &message, int timeoutMs);
  // The same for frames already encoded (one or more, written at once).
  bool sendEncoded(const QByteArray &frames, int timeoutMs);

  // Waits up to timeoutMs for the next message. On failure returns nullopt and
  // error() says why; isProtocolError() tells a malformed stream from a
  // timeout or a closed peer.
  std::optional<QCborMap> receive(int timeoutMs);
  // The same, the payload of the next frame left undecoded.
  std::optional<QByteArray> receivePayload(int timeoutMs);

  QString error() const { return error_; }
  bool isProtocolError() const { return protocolError_; }
  bool timedOut() const { return timedOut_; }
  // Whether bytes of a frame not yet taken are buffered here.
  bool holdsBytes() const { return reader_.buffered() > 0; }

private:
  QIODevice *device_;
  std::function<void()> flush_;
  FrameReader reader_;
  QString error_;
  bool protocolError_ = false;
  bool timedOut_ = false;
};

} // namespace wire
