#pragma once
// The server's configuration file (/etc/tarvesa/server.conf): the long
// options of the command line as "key = value" lines, read before the
// command line, which overrides it. Blank lines and lines starting with "#"
// or ";" are skipped; blanks around key and value are trimmed; a value may
// stand in double quotes.

#include <QHash>
#include <QString>
#include <QStringList>

namespace backend {

// Parses `text`. An unknown key, a line without "=" or a key given twice
// fails with `error` naming the line; nothing is returned then.
bool parseServerConfig(const QByteArray &text, const QStringList &knownKeys, QHash<QString, QString> *values,
                       QString *error);
// The file at `path` (at most 1 MiB), parsed; false with `error` when it
// cannot be read or does not parse.
bool readServerConfig(const QString &path, const QStringList &knownKeys, QHash<QString, QString> *values,
                      QString *error);

// The database password kept in a file: its first line without the line
// break. False with `error` when the file cannot be read or is empty.
bool readPasswordFile(const QString &path, QString *password, QString *error);

} // namespace backend
