/*
 * Reads separated values, from a file mapped or read whole or from bytes in memory, one record per
 * next() call, behind the RowSource interface. start() runs once from both factories. It settles
 * the encoding (UTF-16 becomes UTF-8; otherwise UTF-8 or Windows-1254), refuses NUL bytes and
 * picks the separator. Fields are not copied: each is an offset and length into the data, or into
 * scratch_ when quotes had to be undone. Both are cleared on every next(), so raw() and text()
 * hold only for the current record. Lines are counted as records are split, with CRLF, LF and a
 * lone CR each ending one line.
 */
#include <sheets/csv.h>
#include <sheets/error.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace sheets {

// Built on the virtual size() and text(), so it serves every reader.
QStringList RowSource::texts() const
{
  QStringList out;
  out.reserve(size());
  for (qsizetype i = 0; i < size(); ++i)
    out.append(text(i));
  return out;
}

int lineAt(QByteArrayView bytes, qsizetype offset)
{
  offset = std::min(offset, bytes.size());
  int line = 1;
  for (qsizetype i = 0; i < offset; ++i) {
    if (bytes[i] == '\n')
      ++line;
    else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
      ++line;
  }
  return line;
}

namespace {

// The separator the header line (the first line that is not empty) holds
// most outside quotes: tab, then ';', then ',' on a tie; tab when it holds
// none.
char detectSeparator(const char *d, qsizetype n)
{
  qsizetype tabs = 0, semicolons = 0, commas = 0;
  bool quoted = false;
  qsizetype i = 0;
  // Leading empty lines are skipped, so the header line is the one counted.
  while (i < n && (d[i] == '\n' || d[i] == '\r'))
    ++i;
  for (; i < n; ++i) {
    const char c = d[i];
    // A doubled quote toggles twice and so changes nothing; a line end inside quotes does not stop
    // the count.
    if (c == '"')
      quoted = !quoted;
    else if (quoted)
      continue;
    else if (c == '\n' || c == '\r')
      break;
    else if (c == '\t')
      ++tabs;
    else if (c == ';')
      ++semicolons;
    else if (c == ',')
      ++commas;
  }
  char best = '\t';
  qsizetype most = tabs;
  // Strict comparisons let ties go to the earlier candidate: "a;b,c" gives ';'.
  if (semicolons > most) {
    best = ';';
    most = semicolons;
  }
  if (commas > most)
    best = ',';
  return best;
}

} // namespace

CsvReader::~CsvReader() = default;

std::unique_ptr<CsvReader> CsvReader::open(const QString &path, const Options &options)
{
  std::unique_ptr<CsvReader> reader(new CsvReader);
  const QString name = QFileInfo(path).fileName();
  reader->file_ = std::make_unique<QFile>(path);
  if (!reader->file_->open(QIODevice::ReadOnly))
    throw ReadError(name, 0, QStringLiteral("cannot be opened: %1").arg(reader->file_->errorString()));
  const qint64 size = reader->file_->size();
  if (reader->file_->isSequential()) {
    // A pipe: read whole, as it cannot be mapped.
    reader->bytes_ = reader->file_->readAll();
  } else if (size > 0) {
    // A mapped file is read in place. An empty file is neither mapped nor read, and start() then
    // points data_ at the empty bytes_.
    if (const uchar *mapped = reader->file_->map(0, size)) {
      reader->data_ = reinterpret_cast<const char *>(mapped);
      reader->size_ = qsizetype(size);
    } else {
      reader->bytes_ = reader->file_->readAll();
      // A short read is refused rather than giving a cut-off list.
      if (reader->bytes_.size() != size)
        throw ReadError(name, 0, QStringLiteral("cannot be read: %1").arg(reader->file_->errorString()));
    }
  }
  reader->start(name, options);
  return reader;
}

std::unique_ptr<CsvReader> CsvReader::fromBytes(QByteArray bytes, const QString &name, const Options &options)
{
  std::unique_ptr<CsvReader> reader(new CsvReader);
  reader->bytes_ = std::move(bytes);
  reader->start(name, options);
  return reader;
}

void CsvReader::start(const QString &name, const Options &options)
{
  name_ = name;
  lenient_ = options.lenient;
  // data_ is already set only when open() mapped the file.
  if (!data_) {
    data_ = bytes_.constData();
    size_ = bytes_.size();
  }
  QByteArrayView all(data_, size_);

  // UTF-16 with a byte order mark (Excel's "Unicode text"): read as UTF-8.
  if (all.startsWith("\xFF\xFE") || all.startsWith("\xFE\xFF")) {
    const bool little = all.startsWith("\xFF\xFE");
    // The two BOM bytes are skipped and an odd last byte dropped: 7 bytes give 2 units.
    QString text(size_ / 2 - 1, Qt::Uninitialized);
    const auto *s = reinterpret_cast<const unsigned char *>(data_) + 2;
    for (qsizetype i = 0; i < text.size(); ++i)
      text[i] =
          QChar(little ? char16_t(s[2 * i] | s[2 * i + 1] << 8) : char16_t(s[2 * i] << 8 | s[2 * i + 1]));
    bytes_ = text.toUtf8();
    // The converted text is already in bytes_, so the file and its mapping can go; data_ is then
    // pointed at bytes_.
    if (file_) {
      file_->close();
      file_.reset();
    }
    data_ = bytes_.constData();
    size_ = bytes_.size();
    all = QByteArrayView(data_, size_);
    encoding_ = Encoding::Utf8;
  } else {
    const bool bom = all.startsWith("\xEF\xBB\xBF");
    // Reading starts after a UTF-8 BOM, so neither the separator count nor the first field sees
    // it.
    if (bom)
      pos_ = 3;
    const QByteArrayView body = all.sliced(pos_);
    qsizetype bad = 0;
    const bool utf8 = isValidUtf8(body, &bad);
    // With UTF-8 asked for, invalid text stops at the first bad byte, naming its line and value.
    if (options.encoding == Encoding::Utf8 && !utf8)
      fail(lineAt(all, pos_ + bad),
           QStringLiteral("the text is not valid UTF-8 (byte 0x%1); give its encoding "
                          "(windows-1254?)")
               .arg(uchar(body[bad]), 2, 16, QLatin1Char('0')));
    // With Windows-1254 asked for, a file is still read as UTF-8 when it has a UTF-8 BOM and is
    // valid. Otherwise, valid UTF-8 is read as UTF-8 and anything else as Windows-1254.
    if (options.encoding == Encoding::Windows1254 && !(bom && utf8))
      encoding_ = Encoding::Windows1254;
    else
      encoding_ = utf8 ? Encoding::Utf8 : Encoding::Windows1254;
  }
  // This runs after any UTF-16 conversion, so the zero bytes of UTF-16 text are gone by then.
  if (const void *nul = std::memchr(data_, 0, size_))
    fail(lineAt(all, static_cast<const char *>(nul) - data_), QStringLiteral("not a text file (a NUL byte)"));
  separator_ = options.separator ? options.separator : detectSeparator(data_ + pos_, size_ - pos_);
}

void CsvReader::fail(int line, const QString &message) const
{
  throw ReadError(name_, line, message);
}

bool CsvReader::next()
{
  // Both buffers are emptied for each record, which is why a field's bytes last only until the
  // next call.
  fields_.clear();
  scratch_.clear();
  const char *d = data_;
  const qsizetype n = size_;
  const char sep = separator_;
  while (pos_ < n) {
    // line_ is where the record starts; nextLine_ moves past every line end, those inside quoted
    // fields included.
    line_ = nextLine_;
    qsizetype p = pos_;
    // blank stays true only for a line with no character and no separator: an empty line.
    bool blank = true;
    for (;;) {
      if (p < n && d[p] == '"') {
        // A quoted field: up to the closing quote; text after it (Excel
        // keeps it) is added up to the next separator.
        blank = false;
        const int quoteLine = nextLine_;
        // run marks the bytes not yet copied. Copying starts only at the first escape, so a quoted
        // field without one stays a view into the data.
        qsizetype run = ++p; // start of the bytes not yet taken
        const qsizetype start = run;
        qsizetype copiedAt = -1;
        auto copy = [&](qsizetype upTo) {
          if (copiedAt < 0)
            copiedAt = scratch_.size();
          scratch_.append(d + run, upTo - run);
        };
        bool closed = false;
        while (p < n) {
          const char c = d[p];
          if (c == '"') {
            // For "a""b" the bytes up to and including the first quote are copied and the second
            // is skipped, so the field reads a"b.
            if (p + 1 < n && d[p + 1] == '"') {
              copy(p + 1); // one quote of the two
              p += 2;
              run = p;
              continue;
            }
            closed = true;
            break;
          }
          if (c == '\n') {
            ++nextLine_;
          } else if (c == '\r') {
            ++nextLine_;
            if (p + 1 < n && d[p + 1] == '\n') {
              copy(p); // CRLF inside a field becomes LF
              run = ++p;
            }
          }
          ++p;
        }
        // Strict reading refuses the field at the line where it opened; lenient reading takes the
        // rest of the data as the field.
        if (!closed) {
          if (!lenient_)
            fail(quoteLine, QStringLiteral("a quoted field has no closing quote"));
          if (copiedAt >= 0) {
            copy(p);
            fields_.push_back({copiedAt, scratch_.size() - copiedAt, true});
          } else {
            fields_.push_back({start, p - start, false});
          }
          break;
        }
        const qsizetype closing = p++;
        qsizetype after = p;
        while (after < n && d[after] != sep && d[after] != '\n' && d[after] != '\r')
          ++after;
        // Text after the closing quote forces a copy: "ab"c gives abc.
        if (after > p || copiedAt >= 0) {
          copy(closing);
          scratch_.append(d + p, after - p);
          fields_.push_back({copiedAt, scratch_.size() - copiedAt, true});
        } else {
          fields_.push_back({start, closing - start, false});
        }
        p = after;
      } else {
        const qsizetype start = p;
        while (p < n) {
          const char c = d[p];
          if (c == sep || c == '\n' || c == '\r')
            break;
          ++p;
        }
        if (p > start)
          blank = false;
        fields_.push_back({start, p - start, false});
      }
      if (p >= n)
        break;
      // A separator at the very end of the data still opens a last, empty field: "a," gives two
      // fields.
      if (d[p] == sep) {
        blank = false;
        ++p;
        if (p >= n) {
          fields_.push_back({p, 0, false});
          break;
        }
        continue;
      }
      // The line's end: CRLF, LF or a lone CR.
      if (d[p] == '\r' && p + 1 < n && d[p + 1] == '\n')
        ++p;
      ++p;
      ++nextLine_;
      break;
    }
    pos_ = p;
    // An empty line is skipped in strict reading; lenient reading returns it as a record without
    // fields.
    if (!blank)
      return true;
    fields_.clear();
    scratch_.clear();
    if (lenient_)
      return true;
  }
  // After a final line end pos_ is at the end, so no empty record follows it.
  return false;
}

QByteArrayView CsvReader::raw(qsizetype i) const
{
  // A field past the record's end, as in a short record, gives an empty view.
  if (i < 0 || i >= qsizetype(fields_.size()))
    return {};
  const Field &f = fields_[size_t(i)];
  return QByteArrayView((f.copied ? scratch_.constData() : data_) + f.offset, f.length);
}

bool CsvReader::isBlank(qsizetype i) const
{
  // Blank is judged on the raw bytes, without decoding; a no-break space in either encoding counts
  // as blank.
  const QByteArrayView bytes = raw(i);
  for (qsizetype k = 0; k < bytes.size(); ++k) {
    const unsigned char c = uchar(bytes[k]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
      continue;
    if (encoding_ == Encoding::Windows1254 && c == 0xA0)
      continue;
    if (encoding_ == Encoding::Utf8 && c == 0xC2 && k + 1 < bytes.size() && uchar(bytes[k + 1]) == 0xA0) {
      ++k;
      continue;
    }
    return false;
  }
  return true;
}

QString CsvReader::text(qsizetype i) const
{
  const QByteArrayView bytes = raw(i);
  if (bytes.isEmpty())
    return {};
  // Each call decodes again, with the encoding start() chose.
  if (encoding_ == Encoding::Windows1254)
    return decodeWindows1254(bytes);
  return QString::fromUtf8(bytes);
}

} // namespace sheets
