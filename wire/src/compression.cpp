#include "wire/compression.h"

#include "cborhead.h"

#include "wire/cborout.h"

#include <QtEndian>

#include <zstd.h>

#include <string_view>

namespace wire {

namespace {

// The head of a compressed frame's payload: a map of one entry, the text
// "zstd", then a byte string's head.
constexpr std::string_view kMapHead("\xa1\x64zstd", 6);

// Fast enough for a search's answer of several megabytes (about 3 ms a
// megabyte); a search's rows shrink about three times.
constexpr int kLevel = 1;

} // namespace

QByteArray compressFrame(const QByteArray &frame)
{
  const qsizetype payloadSize = frame.size() - 4;
  if (payloadSize < kCompressFromBytes)
    return frame;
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
  QByteArray data(qsizetype(ZSTD_compressBound(size_t(payloadSize))), Qt::Uninitialized);
  const size_t written = ZSTD_compress2(context.cctx, data.data(), size_t(data.size()), frame.constData() + 4,
                                        size_t(payloadSize));
  // Frame length, map head, key and byte string head take at most 20 bytes.
  if (ZSTD_isError(written) || qsizetype(written) + 20 >= frame.size())
    return frame;
  QByteArray out;
  out.reserve(qsizetype(written) + 20);
  out.resize(4);
  CborOut cbor(&out);
  cbor.mapHead(1);
  cbor.text(kCompression);
  cbor.bytes(std::string_view(data.constData(), written));
  qToBigEndian<quint32>(quint32(out.size() - 4), out.data());
  return out;
}

bool expandPayload(QByteArray *payload, quint32 maxSize, QString *error)
{
  const std::string_view bytes(payload->constData(), size_t(payload->size()));
  if (bytes.substr(0, kMapHead.size()) != kMapHead)
    return true;
  // The byte string that holds the Zstandard frame, to the payload's end.
  qsizetype at = qsizetype(kMapHead.size());
  int major = -1;
  quint64 length = 0;
  if (!readCborHead(bytes, &at, &major, &length) || major != 2) {
    *error = QStringLiteral("a compressed frame whose data is not a byte string");
    return false;
  }
  if (length != quint64(payload->size() - at)) {
    *error = QStringLiteral("a compressed frame with bytes after its data, or too few");
    return false;
  }
  const char *data = payload->constData() + at;
  const unsigned long long size = ZSTD_getFrameContentSize(data, size_t(length));
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size == 0 || size > maxSize) {
    *error = QStringLiteral("a compressed frame of no or too large a size");
    return false;
  }
  QByteArray expanded(qsizetype(size), Qt::Uninitialized);
  const size_t got = ZSTD_decompress(expanded.data(), size_t(size), data, size_t(length));
  if (ZSTD_isError(got) || got != size) {
    *error = QStringLiteral("a compressed frame that does not expand: %1")
                 .arg(QString::fromLatin1(ZSTD_isError(got) ? ZSTD_getErrorName(got) : "wrong size"));
    return false;
  }
  *payload = std::move(expanded);
  return true;
}

} // namespace wire
