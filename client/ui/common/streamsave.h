#pragma once
// Saving a document the server sends as a byte stream with its declared size
// (reports, payment receipts).

#include <QString>

class MemoryStream;

// Reads `stream` from its start in blocks of 1024 bytes, stopping after the
// first short read, and writes what was read to `path` only when it is exactly
// `size` bytes (size 0 saves nothing). The file is written whole or not at
// all. True when the file was written.
bool AkisiKaydet(MemoryStream *stream, qint64 size, const QString &path);
