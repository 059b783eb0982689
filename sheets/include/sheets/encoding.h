#pragma once
// The text encodings of the files Turkish ERPs and Excel write: UTF-8 (with
// or without a byte order mark) and Windows Turkish (code page 1254).

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace sheets {

enum class Encoding {
  Auto, // UTF-8 when the bytes are valid UTF-8, else Windows-1254
  Utf8,
  Windows1254,
};

// "utf-8", "utf8", "cp1254", "windows-1254" (any case); nothing for others.
std::optional<Encoding> encodingFromName(QStringView name);
// "utf-8" or "windows-1254".
QString encodingName(Encoding encoding);

// Code page 1254: the Latin-1 layout with Ğ İ Ş ğ ı ş at 0xD0, 0xDD, 0xDE,
// 0xF0, 0xFD, 0xFE and the Windows block at 0x80-0x9F (its five unassigned
// bytes give the control characters of the same number, as Windows does).
// Every byte decodes, so decoding never fails.
char16_t windows1254ToUnicode(unsigned char byte);
QString decodeWindows1254(QByteArrayView bytes);
// Appends the decoded bytes to `out` (no allocation when it has the room).
void appendWindows1254(QString &out, QByteArrayView bytes);

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF). `firstInvalid` receives the offset of the
// first byte that is not, or the size when all are.
bool isValidUtf8(QByteArrayView bytes, qsizetype *firstInvalid = nullptr);

} // namespace sheets
