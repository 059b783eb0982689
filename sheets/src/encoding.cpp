/*
 * Maps encoding names to the Encoding enum and back, decodes Windows-1254 bytes to UTF-16 through
 * a 256-entry table built at compile time, and checks whether bytes are valid UTF-8. The decoder
 * and the validator both test eight bytes at a time for a set high bit, so runs of ASCII take a
 * fast path.
 */
#include <sheets/encoding.h>

#include <cstring>

namespace sheets {

namespace {

// 0x80-0x9F: the Windows block (unassigned bytes keep their number).
constexpr char16_t kWindowsBlock[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
};

// The table starts as the identity (Latin-1), then the 0x80-0x9F block and six letters are laid
// over it; because construction is constexpr, k1254 needs no setup at run time.
struct Table1254 {
  char16_t map[256];
  constexpr Table1254() : map()
  {
    for (int i = 0; i < 256; ++i)
      map[i] = char16_t(i);
    for (int i = 0; i < 32; ++i)
      map[0x80 + i] = kWindowsBlock[i];
    map[0xD0] = 0x011E; // Ğ
    map[0xDD] = 0x0130; // İ
    map[0xDE] = 0x015E; // Ş
    map[0xF0] = 0x011F; // ğ
    map[0xFD] = 0x0131; // ı
    map[0xFE] = 0x015F; // ş
  }
};

constexpr Table1254 k1254;

} // namespace

std::optional<Encoding> encodingFromName(QStringView name)
{
  // Matching ignores surrounding space and case: " UTF8 " gives Utf8.
  const QString n = name.trimmed().toString().toLower();
  if (n == QLatin1String("utf-8") || n == QLatin1String("utf8"))
    return Encoding::Utf8;
  if (n == QLatin1String("cp1254") || n == QLatin1String("windows-1254") || n == QLatin1String("win1254"))
    return Encoding::Windows1254;
  if (n == QLatin1String("auto"))
    return Encoding::Auto;
  return std::nullopt;
}

QString encodingName(Encoding encoding)
{
  switch (encoding) {
  case Encoding::Utf8:
    return QStringLiteral("utf-8");
  case Encoding::Windows1254:
    return QStringLiteral("windows-1254");
  case Encoding::Auto:
    break;
  }
  // Auto ends here, so its name goes back through encodingFromName to Auto.
  return QStringLiteral("auto");
}

char16_t windows1254ToUnicode(unsigned char byte)
{
  return k1254.map[byte];
}

void appendWindows1254(QString &out, QByteArrayView bytes)
{
  // Appends exactly one UTF-16 unit per byte, written in place after the resize.
  const qsizetype start = out.size();
  out.resize(start + bytes.size());
  char16_t *d = reinterpret_cast<char16_t *>(out.data()) + start;
  const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
  for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
    d[i] = k1254.map[s[i]];
}

QString decodeWindows1254(QByteArrayView bytes)
{
  // ASCII is Latin-1, whose conversion is vectorised.
  qsizetype i = 0;
  const qsizetype n = bytes.size();
  // Stops at the first 8-byte word with any high bit set; the byte loop below then finds the exact
  // byte or finishes a tail shorter than eight.
  for (; i + 8 <= n; i += 8) {
    quint64 word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ULL)
      break;
  }
  while (i < n && uchar(bytes[i]) < 0x80)
    ++i;
  // The table maps every byte below 0x80 to itself, so the Latin-1 result is identical.
  if (i == n)
    return QString::fromLatin1(bytes);
  // Otherwise the whole input is decoded through the table from byte 0, not just from the first
  // high byte.
  QString out;
  appendWindows1254(out, bytes);
  return out;
}

bool isValidUtf8(QByteArrayView bytes, qsizetype *firstInvalid)
{
  const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  auto fail = [&](qsizetype at) {
    if (firstInvalid)
      *firstInvalid = at;
    return false;
  };
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= n) {
      quint64 word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // lo and hi narrow the second byte: E0 needs A0-BF, so E0 80 80 fails; ED needs 80-9F; F0
    // needs 90-BF; F4 needs 80-8F. C0, C1, F5-FF and stray continuation bytes reach the else
    // branch and fail.
    int extra = 0;
    unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0)
        lo = 0xA0; // overlong
      else if (c == 0xED)
        hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0)
        lo = 0x90;
      else if (c == 0xF4)
        hi = 0x8F;
    } else {
      return fail(i);
    }
    // A truncated sequence fails at its lead byte: for "a\xC3", n is 2, and at i = 1 with extra 1
    // the test 2 >= 2 reports 1.
    if (i + extra >= n)
      return fail(i);
    if (s[i + 1] < lo || s[i + 1] > hi)
      return fail(i);
    for (int k = 2; k <= extra; ++k)
      if ((s[i + k] & 0xC0) != 0x80)
        return fail(i);
    i += extra + 1;
  }
  if (firstInvalid)
    *firstInvalid = n;
  return true;
}

} // namespace sheets
