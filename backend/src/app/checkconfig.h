#pragma once
// tarvesa-server check-config: every problem of the configuration file at
// once, each with its line, then whether the files and folders it names can
// be used and whether the database answers. Nothing is changed.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace backend {

struct ConfigLine {
  int line = 0;
  QString value;
};

// The problems of `text` as "line N: ..." (syntax, unknown and repeated keys,
// values of the wrong form); `values` gets every well-formed key.
QStringList configProblems(const QByteArray &text, const QStringList &knownKeys,
                           QHash<QString, ConfigLine> *values);

// The problems of the files, folders and database `values` name, as
// "line N: ..." where a line gave them.
QStringList configResourceProblems(const QHash<QString, ConfigLine> &values, const QString &defaultDataDir);

// The command: prints each problem as "FILE:LINE: ..." and a last line;
// 0 when there is none, 1 otherwise, 2 when the file cannot be read.
int checkConfigCommand(const QString &path, const QStringList &knownKeys, const QString &defaultDataDir);

} // namespace backend
