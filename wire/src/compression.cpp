#include "wire/compression.h"

#include "wire/frame.h"

#include <QtEndian>

#include <zstd.h>

#include <string_view>

namespace wire {

namespace {

// The head of a compressed frame's payload: a map of one entry, the text
// "zstd", then a byte string's head.
constexpr std::string_view kMapHead("\xa1\x64zstd", 6);

// Fast enough for a search's answer of several megabytes (about a
// millisecond a megabyte); tables of repeated texts shrink 5-10 times.
constexpr int kLevel = 1;

} // namespace

QByteArray compressFrame(const QByteArray &frame)
{
  const qsizetype payloadSize = frame.size() - 4;
  if (payloadSize < kCompressFromBytes)
    return frame;
  const size_t bound = ZSTD_compressBound(size_t(payloadSize));
  QByteArray out;
  // Frame length, map head, byte string head (at most 9 bytes), the data.
  const qsizetype head = 4 + qsizetype(kMapHead.size()) + 9;
  out.resize(head + qsizetype(bound));
  // One context per thread, kept: a frame then allocates nothing more.
  struct Context {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    Context()
    {
      ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, kLevel);
      // A frame damaged on the way fails to expand instead of expanding wrong.
      ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    }
    ~Context() { ZSTD_freeCCtx(cctx); }
  };
  thread_local Context context;
  if (!context.cctx)
    return frame;
  const size_t written =
      ZSTD_compress2(context.cctx, out.data() + head, bound, frame.constData() + 4, size_t(payloadSize));
  if (ZSTD_isError(written) || qsizetype(written) + head >= frame.size())
    return frame;
  // The byte string's head in its shortest form, moved up against the map head.
  char lengthHead[9];
  int lengthBytes = 0;
  const quint64 n = written;
  if (n < 24) {
    lengthHead[0] = char(0x40 | n);
    lengthBytes = 1;
  } else if (n <= 0xff) {
    lengthHead[0] = char(0x58);
    lengthHead[1] = char(n);
    lengthBytes = 2;
  } else if (n <= 0xffff) {
    lengthHead[0] = char(0x59);
    qToBigEndian<quint16>(quint16(n), lengthHead + 1);
    lengthBytes = 3;
  } else if (n <= 0xffffffffu) {
    lengthHead[0] = char(0x5a);
    qToBigEndian<quint32>(quint32(n), lengthHead + 1);
    lengthBytes = 5;
  } else {
    lengthHead[0] = char(0x5b);
    qToBigEndian<quint64>(n, lengthHead + 1);
    lengthBytes = 9;
  }
  const qsizetype dataAt = 4 + qsizetype(kMapHead.size()) + lengthBytes;
  memmove(out.data() + dataAt, out.constData() + head, written);
  memcpy(out.data() + 4, kMapHead.data(), kMapHead.size());
  memcpy(out.data() + 4 + kMapHead.size(), lengthHead, size_t(lengthBytes));
  out.resize(dataAt + qsizetype(written));
  qToBigEndian<quint32>(quint32(out.size() - 4), out.data());
  return out;
}

bool expandPayload(QByteArray *payload, quint32 maxSize, QString *error)
{
  const std::string_view bytes(payload->constData(), size_t(payload->size()));
  if (bytes.substr(0, kMapHead.size()) != kMapHead)
    return true;
  // The byte string that holds the Zstandard frame, to the payload's end.
  size_t at = kMapHead.size();
  if (at >= bytes.size()) {
    *error = QStringLiteral("a compressed frame without its data");
    return false;
  }
  const unsigned char first = static_cast<unsigned char>(bytes[at]);
  const int info = first & 0x1f;
  if ((first >> 5) != 2 || info > 27) {
    *error = QStringLiteral("a compressed frame whose data is not a byte string");
    return false;
  }
  quint64 length = 0;
  const int extra = info < 24 ? 0 : 1 << (info - 24);
  if (at + 1 + size_t(extra) > bytes.size()) {
    *error = QStringLiteral("a compressed frame cut short");
    return false;
  }
  if (info < 24)
    length = quint64(info);
  else
    for (int i = 0; i < extra; ++i)
      length = (length << 8) | static_cast<unsigned char>(bytes[at + 1 + size_t(i)]);
  at += 1 + size_t(extra);
  if (length != bytes.size() - at) {
    *error = QStringLiteral("a compressed frame with bytes after its data, or too few");
    return false;
  }
  const unsigned long long size = ZSTD_getFrameContentSize(bytes.data() + at, size_t(length));
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size == 0 || size > maxSize) {
    *error = QStringLiteral("a compressed frame of no or too large a size");
    return false;
  }
  QByteArray expanded(qsizetype(size), Qt::Uninitialized);
  const size_t got = ZSTD_decompress(expanded.data(), size_t(size), bytes.data() + at, size_t(length));
  if (ZSTD_isError(got) || got != size) {
    *error = QStringLiteral("a compressed frame that does not expand: %1")
                 .arg(QString::fromLatin1(ZSTD_isError(got) ? ZSTD_getErrorName(got) : "wrong size"));
    return false;
  }
  *payload = std::move(expanded);
  return true;
}

} // namespace wire
