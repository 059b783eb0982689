#pragma once
// The server's logging: one category per area, debug output off unless
// QT_LOGGING_RULES turns it on ("tarvesa.server.*.debug=true"), and a message
// handler that writes every message as one line with its level, so that
// journald (and a terminal) shows each as one entry.

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcNet)     // "tarvesa.server.net": listening, connections, TLS
Q_DECLARE_LOGGING_CATEGORY(lcStorage) // "tarvesa.server.storage": the database
Q_DECLARE_LOGGING_CATEGORY(lcMethods) // "tarvesa.server.methods": failed method calls
Q_DECLARE_LOGGING_CATEGORY(lcWeb)     // "tarvesa.server.web": the web host
Q_DECLARE_LOGGING_CATEGORY(lcAdmin)   // "tarvesa.server.admin": start-up, configuration, admin commands
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)  // "tarvesa.server.update": signing and publishing the update

namespace backend {

enum class LogStyle {
  Terminal, // "tarvesa-server: warning: text"
  Journal,  // "<4>tarvesa.server.net: text": the sd-daemon priority prefix journald reads
};

// One message as one line (without the newline): line breaks inside become
// blanks; info messages carry no level word on a terminal.
QString formatLogLine(QtMsgType type, const char *category, const QString &message, LogStyle style);

// Installs the handler that writes formatLogLine to standard error; the
// journal's style when standard error is the journal (JOURNAL_STREAM).
void installLogHandler();

} // namespace backend
