/*
 * Formats every Qt message as a single line and writes it to standard error, in one of two styles
 * chosen when the handler is installed. The terminal style prefixes the program name and a level
 * word. The journal style prefixes a syslog priority in angle brackets and the category.
 * installLogHandler decides the style once, stores it in the file-wide logStyle, and then routes
 * all later messages through handler. A fatal message is flushed before the process aborts.
 */
#include "base/logging.h"

#include <QByteArray>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcNet, "tarvesa.server.net", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStorage, "tarvesa.server.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMethods, "tarvesa.server.methods", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeb, "tarvesa.server.web", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAdmin, "tarvesa.server.admin", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "tarvesa.server.update", QtInfoMsg)

namespace backend {

namespace {

// Read by handler on every message; stays Terminal until installLogHandler sets it.
LogStyle logStyle = LogStyle::Terminal;

// systemd names the journal's stream in JOURNAL_STREAM as "device:inode";
// it is ours only when standard error is that very stream.
bool standardErrorIsJournal()
{
  const QByteArray stream = qgetenv("JOURNAL_STREAM");
  const int colon = stream.indexOf(':');
  // A missing variable gives an index of -1, and an empty device part gives 0; both mean not the
  // journal.
  if (colon <= 0)
    return false;
  struct stat st {};
  // Descriptor 2 is standard error; if it cannot be examined, it is treated as not the journal.
  if (::fstat(2, &st) != 0)
    return false;
  bool okDev = false;
  bool okIno = false;
  const qulonglong dev = stream.left(colon).toULongLong(&okDev);
  const qulonglong ino = stream.mid(colon + 1).toULongLong(&okIno);
  // Both parts must parse, so "8:12345" matches only a stream on device 8 with inode 12345.
  return okDev && okIno && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
  // formatLogLine returns the line without its newline, so the newline is appended here before the
  // single write.
  const QByteArray line = formatLogLine(type, context.category, message, logStyle).toUtf8() + '\n';
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  // The abort comes after the flush, so the fatal line is already out when the process ends.
  if (type == QtFatalMsg)
    std::abort();
}

} // namespace

QString formatLogLine(QtMsgType type, const char *category, const QString &message, LogStyle style)
{
  QString text = message;
  // "\r\n" is replaced before the lone characters, so "a\r\nb" becomes "a b" rather than "a  b".
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  // syslog priorities: 2 critical, 3 error, 4 warning, 6 info, 7 debug.
  int priority = 6;
  // Info keeps priority 6 and no level word.
  const char *level = "";
  switch (type) {
  case QtDebugMsg:
    priority = 7;
    level = "debug: ";
    break;
  case QtInfoMsg:
    break;
  case QtWarningMsg:
    priority = 4;
    level = "warning: ";
    break;
  case QtCriticalMsg:
    priority = 3;
    level = "error: ";
    break;
  case QtFatalMsg:
    priority = 2;
    level = "fatal: ";
    break;
  }
  // A null, empty or "default" category gives no area prefix.
  const QString area =
      category && *category && qstrcmp(category, "default") != 0 ? QString::fromLatin1(category) : QString();
  // A warning "port busy" in lcNet becomes "<4>tarvesa.server.net: port busy" in the journal and
  // "tarvesa-server: warning: port busy" on a terminal.
  if (style == LogStyle::Journal)
    return QStringLiteral("<%1>%2%3")
        .arg(priority)
        .arg(area.isEmpty() ? QString() : area + QStringLiteral(": "), text);
  return QStringLiteral("tarvesa-server: %1%2").arg(QLatin1String(level), text);
}

void installLogHandler()
{
  logStyle = standardErrorIsJournal() ? LogStyle::Journal : LogStyle::Terminal;
  qInstallMessageHandler(handler);
}

} // namespace backend
