#pragma once
// An item's head read by its bytes, for the readers that take the usual
// shapes of frames without QCborStreamReader.

#include <QtGlobal>

#include <string_view>

namespace wire {

// The definite-length head at `*at`: its major type and argument, with `*at`
// moved past it; false for an indefinite length, a reserved value or too few
// bytes.
inline bool readCborHead(std::string_view bytes, qsizetype *at, int *major, quint64 *value)
{
  if (*at >= qsizetype(bytes.size()))
    return false;
  const auto first = quint8(bytes[size_t(*at)]);
  *major = first >> 5;
  const int info = first & 0x1f;
  if (info < 24) {
    *value = quint64(info);
    ++*at;
    return true;
  }
  if (info > 27)
    return false;
  const int length = 1 << (info - 24);
  if (*at + 1 + length > qsizetype(bytes.size()))
    return false;
  quint64 v = 0;
  for (int i = 0; i < length; ++i)
    v = (v << 8) | quint8(bytes[size_t(*at + 1 + i)]);
  *value = v;
  *at += 1 + length;
  return true;
}

} // namespace wire
