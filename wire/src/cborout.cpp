/*
 * Writes CBOR straight into a caller's QByteArray through CborOut. head packs a major type and its
 * argument into the shortest form, and value walks a QCborValue recursively into heads and
 * payloads. Byte strings wrapped by preEncoded carry already encoded CBOR, which encodeAnswerFrame
 * splices in unchanged. Frames keep four bytes at the front that are filled with the big-endian
 * payload length once the payload is written.
 */
#include "wire/cborout.h"

#include <QCborArray>
#include <QtEndian>

#include <cstring>

namespace wire {

namespace {
// Marks a byte string holding an encoded item; never sent as such.
constexpr QCborTag kPreEncodedTag = QCborTag(0x7476707265ull); // "tvpre"

// A tag whose content is not a byte array is not treated as pre-encoded; it is written as an
// ordinary tagged item.
bool isPreEncoded(const QCborValue &value)
{
  return value.isTag() && value.tag() == kPreEncodedTag && value.taggedValue().isByteArray();
}

void appendValue(CborOut &out, const QCborValue &value)
{
  if (isPreEncoded(value))
    out.raw(value.taggedValue().toByteArray());
  else
    out.value(value);
}
} // namespace

// Arguments under 24 go in the low five bits of the first byte; otherwise additional information
// 24 to 27 announces 1, 2, 4 or 8 big-endian bytes. For example, head(2, 300) writes three bytes:
// type|25, then 0x01 0x2c.
void CborOut::head(int major, quint64 value)
{
  const char type = char(major << 5);
  if (value < 24) {
    *grow(1) = char(type | char(value));
  } else if (value <= 0xff) {
    char *bytes = grow(2);
    bytes[0] = char(type | 24);
    bytes[1] = char(value);
  } else if (value <= 0xffff) {
    char *bytes = grow(3);
    bytes[0] = char(type | 25);
    qToBigEndian<quint16>(quint16(value), bytes + 1);
  } else if (value <= 0xffffffffull) {
    char *bytes = grow(5);
    bytes[0] = char(type | 26);
    qToBigEndian<quint32>(quint32(value), bytes + 1);
  } else {
    char *bytes = grow(9);
    bytes[0] = char(type | 27);
    qToBigEndian<quint64>(value, bytes + 1);
  }
}

// The bytes at `offset` must already hold a cell exactly as long as the one real() writes for
// `value`; otherwise the copy runs into the items that follow.
void CborOut::patchReal(qsizetype offset, double value)
{
  QByteArray cell;
  CborOut(&cell).real(value);
  std::memcpy(out_->data() + offset, cell.constData(), size_t(cell.size()));
}

// Each lead byte sets how many continuation bytes follow and the smallest code point that length
// may carry. For example, C0 80 decodes to 0, which is below 0x80, so it is rejected as overlong,
// and ED A0 80 decodes to U+D800, a surrogate.
bool isUtf8(std::string_view bytes)
{
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const auto *const end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    quint64 eight;
    // memcpy avoids an unaligned load; the mask is zero only when no byte of the eight has its
    // high bit set.
    if (end - p >= 8 && (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080ull) == 0)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    int more = 0;
    unsigned min = 0;
    unsigned code = 0;
    if ((*p & 0xe0) == 0xc0) {
      more = 1, min = 0x80, code = *p & 0x1f;
    } else if ((*p & 0xf0) == 0xe0) {
      more = 2, min = 0x800, code = *p & 0x0f;
    } else if ((*p & 0xf8) == 0xf0) {
      more = 3, min = 0x10000, code = *p & 0x07;
    } else {
      return false;
    }
    // The bytes left must cover the lead byte plus `more`, so a three-byte form with only two
    // bytes left fails.
    if (end - p <= more)
      return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xc0) != 0x80)
        return false;
      code = (code << 6) | (p[i] & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < min || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
      return false;
    p += more + 1;
  }
  return true;
}

void CborOut::value(const QCborValue &value)
{
  switch (value.type()) {
  case QCborValue::Integer:
    integer(value.toInteger());
    break;
  case QCborValue::Double:
    real(value.toDouble());
    break;
  case QCborValue::String: {
    const QByteArray utf8 = value.toString().toUtf8();
    text(std::string_view(utf8.constData(), size_t(utf8.size())));
    break;
  }
  case QCborValue::ByteArray: {
    const QByteArray data = value.toByteArray();
    bytes(std::string_view(data.constData(), size_t(data.size())));
    break;
  }
  case QCborValue::False:
  case QCborValue::True:
  case QCborValue::Null:
  case QCborValue::Undefined:
    // In Qt these four types are SimpleType plus simple values 20 to 23, so subtracting gives the
    // simple value number.
    head(7, quint64(value.type() - QCborValue::SimpleType));
    break;
  case QCborValue::Tag:
    head(6, quint64(value.tag()));
    this->value(value.taggedValue());
    break;
  case QCborValue::Array: {
    const QCborArray items = value.toArray();
    arrayHead(quint64(items.size()));
    for (const QCborValue &item : items)
      this->value(item);
    break;
  }
  case QCborValue::Map: {
    const QCborMap map = value.toMap();
    mapHead(quint64(map.size()));
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      this->value(it.key());
      this->value(it.value());
    }
    break;
  }
  default:
    // Any other kind, such as Qt's extended types or other simple values, uses QCborValue's own
    // encoding.
    raw(value.toCbor());
    break;
  }
}

// The bytes must be one complete encoded item; they are written out without any check.
QCborValue preEncoded(QByteArray cbor)
{
  return QCborValue(kPreEncodedTag, QCborValue(std::move(cbor)));
}

// Array values are unrolled one level so that each item may itself be pre-encoded; keys always use
// QCborValue's own encoding.
QByteArray encodeAnswerFrame(const QCborMap &message)
{
  QByteArray frame(4, Qt::Uninitialized);
  CborOut out(&frame);
  out.mapHead(quint64(message.size()));
  for (auto it = message.constBegin(); it != message.constEnd(); ++it) {
    out.raw(it.key().toCbor());
    const QCborValue value = it.value();
    if (value.isArray()) {
      const QCborArray items = value.toArray();
      out.arrayHead(quint64(items.size()));
      for (const QCborValue &item : items)
        appendValue(out, item);
    } else {
      appendValue(out, value);
    }
  }
  qToBigEndian<quint32>(quint32(frame.size() - 4), frame.data());
  return frame;
}

} // namespace wire
