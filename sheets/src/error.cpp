/*
 * Builds ReadError, whose what() text is "file:line: message", or "file: message" when line is 0
 * or less, or the bare message when the file name is also empty.
 */
#include <sheets/error.h>

namespace sheets {

namespace {

QString location(const QString &file, int line)
{
  if (line > 0)
    return QStringLiteral("%1:%2: ").arg(file).arg(line);
  return file.isEmpty() ? QString() : file + QStringLiteral(": ");
}

} // namespace

ReadError::ReadError(const QString &file, int line, const QString &message)
    : std::runtime_error((location(file, line) + message).toStdString()), file_(file), line_(line),
      message_(message)
{
}

} // namespace sheets
