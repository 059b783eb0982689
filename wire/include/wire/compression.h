#pragma once
// Compressed frames. When the hello asks for it ("compress": "zstd") and the
// server's answer agrees, the server may send any frame as {"zstd": bytes},
// the bytes one Zstandard frame holding the payload (the CBOR map) the frame
// would otherwise carry, its size written in the Zstandard frame's header.

#include <QByteArray>
#include <QString>

namespace wire {

inline constexpr char kCompression[] = "zstd";

// Frames smaller than this are sent as they are: compressing them saves
// less than it costs.
inline constexpr qsizetype kCompressFromBytes = 2048;

// `frame` (length header and payload) as a compressed frame, when that is
// smaller; else `frame` itself.
QByteArray compressFrame(const QByteArray &frame);

// When `payload` is a compressed frame's, replaces it by the payload it
// holds and returns true; returns true and leaves it alone when it is not
// one. False with `error` set for a compressed frame that is malformed or
// holds more than `maxSize` bytes (nothing is expanded beyond that).
bool expandPayload(QByteArray *payload, quint32 maxSize, QString *error);

} // namespace wire
