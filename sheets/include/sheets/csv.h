#pragma once
// Separated values as ERPs and Excel write them: ';', ',' or tab between
// fields (detected from the header line, outside quotes), fields quoted with
// '"' holding separators, doubled quotes and line breaks, CRLF or LF line
// ends (a lone CR ends a line too), UTF-8 with or without a byte order mark,
// Windows-1254, or UTF-16 with a byte order mark (Excel's "Unicode text").
//
// The file is mapped, not read (a pipe is read whole): a record is split
// into spans of the file's bytes and a field becomes a QString only when
// asked for, so a file of any size costs one record's fields at a time.
//
//   auto csv = sheets::CsvReader::open(path);      // throws ReadError
//   while (csv->next())
//     use(csv->line(), csv->text(0), csv->raw(1));

#include <sheets/encoding.h>
#include <sheets/rowsource.h>

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

class QFile;

namespace sheets {

class CsvReader final : public RowSource {
public:
  struct Options {
    Encoding encoding = Encoding::Auto;
    // 0: the one of tab, ';' and ',' that the header line holds most
    // (outside quotes; tab, then ';' on a tie); else this one.
    char separator = 0;
    // Lenient reading for lists a user brings: an unterminated quote takes
    // the rest of the file, blank lines come as records without fields.
    // Strict (the default): an unterminated quote is an error, blank lines
    // are skipped.
    bool lenient = false;
  };

  // Maps the file. Throws ReadError when it cannot be opened, holds NUL
  // bytes (not text) or is not valid UTF-8 when UTF-8 was asked for.
  static std::unique_ptr<CsvReader> open(const QString &path, const Options &options);
  static std::unique_ptr<CsvReader> open(const QString &path) { return open(path, Options()); }
  // Reads bytes already in memory (a request body, a test); `name` is used
  // in error messages.
  static std::unique_ptr<CsvReader> fromBytes(QByteArray bytes, const QString &name, const Options &options);
  static std::unique_ptr<CsvReader> fromBytes(QByteArray bytes, const QString &name)
  {
    return fromBytes(std::move(bytes), name, Options());
  }
  ~CsvReader() override;

  bool next() override;
  int line() const override { return line_; }
  qsizetype size() const override { return qsizetype(fields_.size()); }
  QString text(qsizetype i) const override;
  QString name() const override { return name_; }
  bool isBlank(qsizetype i) const override;
  bool shortRecordsAllowed() const override { return lenient_; }

  // Field `i` as the file's bytes (quotes removed, doubled quotes undone,
  // CRLF inside quotes as LF), valid until the next call of next(). Digits,
  // signs and marks are ASCII in every encoding read here, so numbers can
  // be parsed from these without decoding.
  QByteArrayView raw(qsizetype i) const;

  Encoding encoding() const { return encoding_; }
  char separator() const { return separator_; }

private:
  CsvReader() = default;
  void start(const QString &name, const Options &options);
  [[noreturn]] void fail(int line, const QString &message) const;

  struct Field {
    qsizetype offset; // in the file, or in scratch_ when `copied`
    qsizetype length;
    bool copied;
  };

  QString name_;
  std::unique_ptr<QFile> file_;
  QByteArray bytes_; // the file's bytes when not mapped
  const char *data_ = nullptr;
  qsizetype size_ = 0;
  qsizetype pos_ = 0;
  int nextLine_ = 1;
  int line_ = 0;
  Encoding encoding_ = Encoding::Utf8;
  char separator_ = ',';
  bool lenient_ = false;
  std::vector<Field> fields_;
  QByteArray scratch_;
};

// Counts the lines before `offset` of `bytes` (1-based line of the offset).
int lineAt(QByteArrayView bytes, qsizetype offset);

} // namespace sheets
