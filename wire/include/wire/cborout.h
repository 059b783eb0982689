#pragma once
// CBOR written by hand into a byte array, for answers encoded straight from
// their source (database rows) instead of through QCborValue: the same bytes
// QCborValue::toCbor writes for the same values (shortest heads, doubles in
// eight bytes, text as UTF-8, containers of known length).
//
// A value written this way travels to the frame inside a QCborValue made by
// preEncoded(); encodeAnswerFrame() writes it into the frame as it is.

#include <QByteArray>
#include <QCborMap>

#include <cstring>
#include <string_view>

namespace wire {

class CborOut {
public:
  explicit CborOut(QByteArray *out) : out_(out) {}

  void arrayHead(quint64 size) { head(4, size); }
  void mapHead(quint64 size) { head(5, size); }
  void integer(qint64 value)
  {
    if (value >= 0)
      head(0, quint64(value));
    else
      head(1, quint64(-1 - value));
  }
  void real(double value)
  {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char *bytes = grow(9);
    bytes[0] = char(0xfb);
    for (int i = 0; i < 8; ++i)
      bytes[8 - i] = char(bits >> (8 * i));
  }
  // `utf8` must be well-formed UTF-8 (see isUtf8).
  void text(std::string_view utf8)
  {
    head(3, utf8.size());
    if (!utf8.empty())
      std::memcpy(grow(qsizetype(utf8.size())), utf8.data(), utf8.size());
  }
  void bytes(std::string_view data)
  {
    head(2, data.size());
    if (!data.empty())
      std::memcpy(grow(qsizetype(data.size())), data.data(), data.size());
  }
  // Any value, as its toCbor() writes it; the usual kinds (text, numbers,
  // byte arrays, simple values, tags, arrays and maps of them) without a
  // writer of their own.
  void value(const QCborValue &value);
  void raw(const QByteArray &cbor) { out_->append(cbor); }
  void raw(std::string_view cbor)
  {
    if (!cbor.empty())
      std::memcpy(grow(qsizetype(cbor.size())), cbor.data(), cbor.size());
  }
  qsizetype size() const { return out_->size(); }

  // Overwrites the double written at `offset` (by real()).
  void patchReal(qsizetype offset, double value);

private:
  void head(int major, quint64 value);
  // Room for `bytes` more at the end (the array grows by doubling).
  char *grow(qsizetype bytes)
  {
    const qsizetype at = out_->size();
    if (out_->capacity() < at + bytes)
      out_->reserve(qMax(2 * out_->capacity(), at + bytes));
    out_->resize(at + bytes);
    return out_->data() + at;
  }
  QByteArray *out_;
};

// Whether `bytes` is well-formed UTF-8, as a CBOR reader checks text.
bool isUtf8(std::string_view bytes);

// A value already encoded as CBOR (one complete item), carried in a method's
// output until encodeAnswerFrame() writes the frame.
QCborValue preEncoded(QByteArray cbor);

// encodeFrame(), with the pre-encoded items among the map's values and their
// arrays' items written as they are.
QByteArray encodeAnswerFrame(const QCborMap &message);

} // namespace wire
