/*
 * Builds and reads length-prefixed CBOR frames: four big-endian bytes holding the payload length,
 * then the payload. Encoders write through CborOut behind room reserved for the length. decodeCall
 * first matches the exact byte layout that encodeRequest writes, then falls back to a stream read
 * that accepts the keys in any order. FrameReader cuts complete payloads out of bytes fed to it.
 * FramedChannel drives a QIODevice: sends write the frame and wait for it to drain, and receives
 * pull chunks into the reader until a frame arrives, which decodeMessage then checks is a map with
 * text keys. The channel's error text and its timeout and protocol flags describe the last call
 * that failed.
 */
#include "wire/frame.h"

#include "cborhead.h"

#include "wire/cborout.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <string_view>

namespace wire {

namespace {

// A frame whose CBOR `write` writes straight behind the room left for its
// length, in a buffer of `reserve` bytes to begin with.
template <class Write> QByteArray writeFrame(qsizetype reserve, Write write)
{
  QByteArray frame;
  frame.reserve(reserve);
  // The four bytes are left uninitialized here and overwritten with the length once `write` has
  // finished.
  frame.resize(4);
  CborOut out(&frame);
  write(out);
  qToBigEndian<quint32>(quint32(frame.size() - 4), frame.data());
  return frame;
}

void appendArray(CborOut &out, const QCborArray &items)
{
  out.arrayHead(quint64(items.size()));
  for (const QCborValue &item : items)
    out.value(item);
}

} // namespace

QByteArray encodeFrame(const QCborMap &message)
{
  return writeFrame(64, [&](CborOut &out) { out.value(message.toCborValue()); });
}

bool isOperationKey(QStringView key)
{
  // Apart from the length bounds, only ASCII letters, digits, '-' and '_' pass, so "job_7" is
  // accepted when its length is in range and "job 7" fails on the space.
  if (key.size() < kMinOperationKeyChars || key.size() > kMaxOperationKeyChars)
    return false;
  return std::all_of(key.begin(), key.end(), [](QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_';
  });
}

QByteArray encodeRequest(qint64 id, const QString &call, const QCborArray &params, qint64 firstRows,
                         const QString &key)
{
  // A UTF-16 unit takes at most three UTF-8 bytes, and a Latin-1 key takes one byte per character.
  return writeFrame(96 + call.size() * 3 + key.size(), [&](CborOut &out) {
    // The count must match the entries written below. For example, firstRows 0 with an empty key
    // gives 4, and both present give 6.
    out.mapHead(4 + (firstRows > 0 ? 1 : 0) + (key.isEmpty() ? 0 : 1));
    out.text("id");
    out.integer(id);
    out.text("type");
    out.text("DataSnap.ServerMethod");
    out.text("call");
    const QByteArray utf8 = call.toUtf8();
    out.text(std::string_view(utf8.constData(), size_t(utf8.size())));
    out.text("params");
    appendArray(out, params);
    if (firstRows > 0) {
      out.text("first");
      out.integer(firstRows);
    }
    if (!key.isEmpty()) {
      out.text("key");
      const QByteArray latin = key.toLatin1();
      out.text(std::string_view(latin.constData(), size_t(latin.size())));
    }
  });
}

QByteArray encodeAnswer(qint64 id, const QCborArray &out)
{
  return writeFrame(64, [&](CborOut &writer) {
    writer.mapHead(2);
    writer.text("id");
    writer.integer(id);
    writer.text("out");
    appendArray(writer, out);
  });
}

namespace {

// Reads a text item whole; false for anything else.
bool readText(QCborStreamReader &reader, QString *text)
{
  // Text may arrive in several chunks; they are joined until EndOfString, and an Error status
  // yields false.
  if (!reader.isString())
    return false;
  text->clear();
  auto chunk = reader.readString();
  while (chunk.status == QCborStreamReader::Ok) {
    *text += chunk.data;
    chunk = reader.readString();
  }
  return chunk.status == QCborStreamReader::EndOfString;
}

// Walks a payload that is one map of distinct text keys, each of `keys`
// (at most 8), with nothing after it; `read(index, reader)` reads the value
// of keys[index]. False for anything else.
template <class Read>
bool readMap(const QByteArray &payload, std::initializer_list<QLatin1StringView> keys, Read read)
{
  // `seen` holds one bit per key index. An unknown key gets index keys.size(), and a repeated key
  // finds its bit already set; both reject the payload.
  QCborStreamReader reader(payload);
  if (!reader.isMap() || !reader.enterContainer())
    return false;
  unsigned seen = 0;
  QString key;
  while (reader.hasNext()) {
    if (!readText(reader, &key))
      return false;
    int index = 0;
    for (const QLatin1StringView k : keys) {
      if (key == k)
        break;
      ++index;
    }
    if (index == int(keys.size()) || (seen & (1u << index)))
      return false;
    seen |= 1u << index;
    // `read` must move the reader past the value. The lastError check also catches malformed data
    // that the callback did not report.
    if (!read(index, reader) || reader.lastError() != QCborError::NoError)
      return false;
  }
  // After the map is left, its end must be the payload's end, so trailing bytes reject the
  // payload.
  return reader.leaveContainer() && reader.lastError() == QCborError::NoError &&
         reader.currentOffset() == payload.size();
}

// Only unsigned integers up to the qint64 maximum are accepted, so negative ids fail. next() moves
// past the value.
bool readId(QCborStreamReader &reader, qint64 *id)
{
  if (!reader.isUnsignedInteger() || reader.toUnsignedInteger() > quint64(std::numeric_limits<qint64>::max()))
    return false;
  *id = qint64(reader.toUnsignedInteger());
  return reader.next();
}

bool readArray(QCborStreamReader &reader, QCborArray *array)
{
  if (!reader.isArray())
    return false;
  // fromCbor consumes the whole array, nested items included; the result is not an array when
  // decoding failed.
  const QCborValue value = QCborValue::fromCbor(reader);
  *array = value.toArray();
  return value.isArray();
}

// A definite-length head of major type `major` at `*at`, its argument in
// `value`; false for anything else or too few bytes.
bool readHead(std::string_view bytes, qsizetype *at, int major, quint64 *value)
{
  int found = -1;
  return readCborHead(bytes, at, &found, value) && found == major;
}

bool skipBytes(std::string_view bytes, qsizetype *at, std::string_view expected)
{
  // The offset is clamped to the size so that substr never throws when `*at` is past the end.
  if (bytes.substr(size_t(std::min<qsizetype>(*at, qsizetype(bytes.size()))), expected.size()) != expected)
    return false;
  *at += qsizetype(expected.size());
  return true;
}

// A call exactly as encodeRequest writes it, read by its bytes up to the
// parameters: the keys in their order, the id, the type, the call as UTF-8
// text. False for any other shape.
bool decodeRequest(const QByteArray &payload, qint64 *id, QString *call, QCborArray *params)
{
  // Any payload not byte for byte in this layout, whether its keys are reordered, its heads are
  // longer or it carries extra entries, returns false, and decodeCall then uses the general
  // reader.
  const std::string_view bytes(payload.constData(), size_t(payload.size()));
  qsizetype at = 0;
  quint64 value = 0;
  if (!skipBytes(bytes, &at, "\xa4\x62id") || !readHead(bytes, &at, 0, &value) ||
      value > quint64(std::numeric_limits<qint64>::max()) ||
      !skipBytes(bytes, &at,
                 "\x64type\x75"
                 "DataSnap.ServerMethod\x64"
                 "call"))
    return false;
  const qint64 requestId = qint64(value);
  // Checking the text length against the bytes left keeps the substr and the offset inside the
  // payload.
  if (!readHead(bytes, &at, 3, &value) || value > quint64(bytes.size() - size_t(at)))
    return false;
  const std::string_view text = bytes.substr(size_t(at), size_t(value));
  at += qsizetype(value);
  if (!isUtf8(text) || !skipBytes(bytes, &at, "\x66params"))
    return false;
  QCborStreamReader reader(payload.constData() + at, payload.size() - at);
  QCborArray array;
  // The parameter array must end exactly where the payload ends.
  if (!readArray(reader, &array) || reader.lastError() != QCborError::NoError ||
      reader.currentOffset() != payload.size() - at)
    return false;
  *id = requestId;
  *call = QString::fromUtf8(text.data(), qsizetype(text.size()));
  *params = std::move(array);
  return true;
}

bool isFirstRows(qint64 rows)
{
  return rows >= 1 && rows <= kMaxFirstRows;
}

} // namespace

bool decodeCall(const QByteArray &payload, qint64 *id, QString *call, QCborArray *params, qint64 *firstRows,
                QString *key)
{
  // The optional outputs are cleared first, so a fast-path match leaves no first-rows value and no
  // key.
  if (firstRows)
    *firstRows = 0;
  if (key)
    key->clear();
  if (decodeRequest(payload, id, call, params))
    return true;
  unsigned found = 0;
  QString type;
  qint64 first = 0;
  QString operationKey;
  const bool ok =
      readMap(payload,
              {QLatin1StringView("id"), QLatin1StringView("type"), QLatin1StringView("call"),
               QLatin1StringView("params"), QLatin1StringView("first"), QLatin1StringView("key")},
              [&](int index, QCborStreamReader &reader) {
                found |= 1u << index;
                switch (index) {
                case 0:
                  // In this path, id, call and params are written as they are read, so a rejected
                  // payload can leave them partly set.
                  return readId(reader, id);
                case 1:
                  return readText(reader, &type) && type == QLatin1StringView("DataSnap.ServerMethod");
                case 2:
                  return readText(reader, call);
                case 3:
                  return readArray(reader, params);
                case 4:
                  // When present, the row count must lie between 1 and kMaxFirstRows; 0 is
                  // rejected.
                  return readId(reader, &first) && isFirstRows(first);
                default:
                  return readText(reader, &operationKey) && isOperationKey(operationKey);
                }
              });
  // Bits 0, 2 and 3 stand for id, call and params, which are required; a type entry may be absent
  // but must match when present. For example, a map with only id and call gives 0b0101 and fails.
  if (!ok || (found & 0b1101) != 0b1101)
    return false;
  if (firstRows)
    *firstRows = first;
  if (key)
    *key = std::move(operationKey);
  return true;
}

// An absent key gives an empty string, and a key that is present but not valid gives nullopt, so
// callers can tell the two cases apart.
std::optional<QString> operationKeyOf(const QCborMap &request)
{
  const QCborValue key = request.value(QStringLiteral("key"));
  if (key.isUndefined())
    return QString();
  if (!key.isString() || !isOperationKey(key.toString()))
    return std::nullopt;
  return key.toString();
}

qint64 firstRowsOf(const QCborMap &request)
{
  const QCborValue first = request.value(QStringLiteral("first"));
  if (first.isUndefined())
    return 0;
  // The value is 0 when absent, -1 for a non-integer or out-of-range value (a double such as 2.5
  // gives -1), and otherwise the row count.
  const qint64 rows = first.toInteger(-1);
  return first.isInteger() && isFirstRows(rows) ? rows : -1;
}

std::optional<QCborMap> decodeMessage(const QByteArray &payload, QString *error)
{
  auto fail = [error](const QString &text) {
    if (error)
      *error = text;
    return std::nullopt;
  };
  if (payload.isEmpty())
    return fail(QStringLiteral("empty frame"));
  QCborStreamReader reader(payload);
  if (!reader.isMap())
    return fail(QStringLiteral("frame does not hold a CBOR map"));
  const QCborValue value = QCborValue::fromCbor(reader);
  if (reader.lastError() != QCborError::NoError)
    return fail(QStringLiteral("malformed CBOR: %1").arg(reader.lastError().toString()));
  // fromCbor reads exactly one item, so any bytes left after it mean trailing data.
  if (reader.currentOffset() != payload.size())
    return fail(QStringLiteral("trailing bytes after the CBOR map"));
  if (!value.isMap())
    return fail(QStringLiteral("frame does not hold a CBOR map"));
  const QCborMap map = value.toMap();
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    if (!it.key().isString())
      return fail(QStringLiteral("map key is not text"));
  }
  return map;
}

FrameReader::FrameReader(quint32 maxFrameSize) : maxFrameSize_(maxFrameSize) {}

void FrameReader::feed(const char *data, qsizetype size)
{
  // Consumed bytes are dropped only once they make up at least half the buffer, which spreads the
  // cost of moving data. For example, with 100 bytes buffered and offset 60, the first 60 are
  // removed before appending.
  if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  buffer_.append(data, size);
}

// With 10 bytes buffered and a length of 20, this returns 20 + 4 - 10 = 14. It returns 0 for a
// length that next() will reject.
qsizetype FrameReader::pendingBytes() const
{
  const qsizetype have = buffer_.size() - offset_;
  if (have < 4)
    return 4 - have;
  const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + offset_);
  if (length == 0 || length > maxFrameSize_)
    return 0;
  return qMax<qsizetype>(0, qsizetype(length) + 4 - have);
}

FrameReader::Result FrameReader::next(QByteArray *payload)
{
  // Errors are sticky: once one is set, every later call reports Error without reading further.
  if (!error_.isEmpty())
    return Result::Error;
  const qsizetype have = buffer_.size() - offset_;
  if (have < 4)
    return Result::NeedMore;
  const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + offset_);
  if (length == 0) {
    error_ = QStringLiteral("frame of length 0");
    return Result::Error;
  }
  if (length > maxFrameSize_) {
    error_ = QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes").arg(length).arg(maxFrameSize_);
    return Result::Error;
  }
  // On NeedMore nothing is consumed, and the length prefix is read again on the next call.
  if (have < qsizetype(length) + 4)
    return Result::NeedMore;
  *payload = buffer_.mid(offset_ + 4, length);
  offset_ += 4 + length;
  // Clearing a fully consumed buffer avoids compacting it later in feed.
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  }
  return Result::Frame;
}

FramedChannel::FramedChannel(QIODevice *device, quint32 maxFrameSize) : device_(device), reader_(maxFrameSize)
{
}

bool FramedChannel::send(const QCborMap &message, int timeoutMs)
{
  return sendEncoded(encodeFrame(message), timeoutMs);
}

bool FramedChannel::sendEncoded(const QByteArray &frame, int timeoutMs)
{
  // A device that accepts only part of the frame counts as a failure.
  if (device_->write(frame) != frame.size()) {
    error_ = QStringLiteral("write failed: %1").arg(device_->errorString());
    return false;
  }
  // Hand the frame to the kernel without waiting; only a frame larger than
  // the socket's send buffer leaves bytes behind to wait for.
  if (flush_)
    flush_();
  if (device_->bytesToWrite() == 0)
    return true;
  QDeadlineTimer deadline(timeoutMs);
  while (device_->bytesToWrite() > 0) {
    // The wait is never 0 ms, so a deadline that has already expired still gets one short wait.
    if (!device_->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
      // Checking the deadline after the failed wait tells a timeout apart from a device error.
      error_ = deadline.hasExpired() ? QStringLiteral("write timed out")
                                     : QStringLiteral("write failed: %1").arg(device_->errorString());
      timedOut_ = deadline.hasExpired();
      return false;
    }
  }
  return true;
}

std::optional<QCborMap> FramedChannel::receive(int timeoutMs)
{
  const auto payload = receivePayload(timeoutMs);
  if (!payload)
    return std::nullopt;
  // The reader has already consumed the bad frame, so the next receive starts with the frame after
  // it.
  auto message = decodeMessage(*payload, &error_);
  if (!message)
    protocolError_ = true;
  return message;
}

std::optional<QByteArray> FramedChannel::receivePayload(int timeoutMs)
{
  protocolError_ = false;
  timedOut_ = false;
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    QByteArray payload;
    // Frames already buffered are returned without touching the device.
    switch (reader_.next(&payload)) {
    case FrameReader::Result::Frame:
      return payload;
    case FrameReader::Result::Error:
      error_ = reader_.error();
      protocolError_ = true;
      return std::nullopt;
    case FrameReader::Result::NeedMore:
      break;
    }
    // Wait only when nothing has arrived; then take all that has, in bounded
    // chunks (the reader keeps only bytes that really arrived).
    if (device_->bytesAvailable() <= 0) {
      if (deadline.hasExpired()) {
        error_ = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
        timedOut_ = true;
        return std::nullopt;
      }
      // A failed wait before the deadline means the device closed or failed.
      if (!device_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
        if (deadline.hasExpired()) {
          error_ = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
          timedOut_ = true;
        } else {
          error_ = QStringLiteral("connection closed: %1").arg(device_->errorString());
        }
        return std::nullopt;
      }
    }
    // Reading is capped at 1 MiB per pass; frame size limits are enforced by the reader, not here.
    const QByteArray chunk = device_->read(qMin<qint64>(device_->bytesAvailable(), 1 << 20));
    // An empty read on a closed device with nothing left ends the loop; otherwise the loop tries
    // again.
    if (chunk.isEmpty() && device_->bytesAvailable() <= 0 && !device_->isOpen()) {
      error_ = QStringLiteral("connection closed");
      return std::nullopt;
    }
    reader_.feed(chunk);
  }
}

} // namespace wire
