#pragma once
// The one error the readers throw: what went wrong, in which file and on
// which line, so an import can print "FILE:LINE: reason".

#include <QString>

#include <stdexcept>

namespace sheets {

class ReadError : public std::runtime_error {
public:
  // `line` is the 1-based line (a sheet's row number) the error is about;
  // 0 when it is about the whole file.
  ReadError(const QString &file, int line, const QString &message);

  const QString &file() const { return file_; }
  int line() const { return line_; }
  const QString &message() const { return message_; }

private:
  QString file_;
  int line_;
  QString message_;
};

} // namespace sheets
