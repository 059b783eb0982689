/*
 * Reads "key = value" settings into a hash, checking each key against the caller's list. A line
 * without "=", an unknown key or a repeated key fails with a 1-based line number. readServerConfig
 * reads at most 1 MiB from a file and puts the path in front of any parse error. readPasswordFile
 * keeps only the file's first line.
 */
#include "app/serverconfig.h"

#include <QFile>

namespace backend {

bool parseServerConfig(const QByteArray &text, const QStringList &knownKeys, QHash<QString, QString> *values,
                       QString *error)
{
  // Collects into a local hash so `values` is left untouched when any later line fails.
  QHash<QString, QString> found;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
      continue;
    const auto fail = [&](const QString &why) {
      *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
      return false;
    };
    // Only the first "=" splits, so "a = b=c" gives key "a" and value "b=c".
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
      return fail(QStringLiteral("\"%1\" is not key = value").arg(line));
    const QString key = line.left(equals).trimmed();
    QString value = line.mid(equals + 1).trimmed();
    if (!knownKeys.contains(key))
      return fail(QStringLiteral("unknown key \"%1\"").arg(key));
    if (found.contains(key))
      return fail(QStringLiteral("\"%1\" is given twice").arg(key));
    // Strips only a matching pair: "\"\"" becomes empty, while a lone "\"" stays as it is.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    found.insert(key, value);
  }
  *values = found;
  return true;
}

bool readServerConfig(const QString &path, const QStringList &knownKeys, QHash<QString, QString> *values,
                      QString *error)
{
  constexpr qint64 kMaxSize = 1 << 20;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return false;
  }
  // Reading one byte past the limit tells a file of exactly 1048576 bytes from a larger one.
  const QByteArray text = file.read(kMaxSize + 1);
  if (text.size() > kMaxSize) {
    *error = QStringLiteral("%1 is larger than 1 MiB").arg(path);
    return false;
  }
  if (!parseServerConfig(text, knownKeys, values, error)) {
    *error = path + QStringLiteral(", ") + *error;
    return false;
  }
  return true;
}

bool readPasswordFile(const QString &path, QString *password, QString *error)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
    return false;
  }
  QByteArray line = file.readLine(4096);
  // Chops every trailing \r and \n, so "pw\r\n" gives "pw", and a line of only "\r\n" counts as
  // empty.
  while (line.endsWith('\n') || line.endsWith('\r'))
    line.chop(1);
  if (line.isEmpty()) {
    *error = QStringLiteral("the password file %1 is empty").arg(path);
    return false;
  }
  *password = QString::fromUtf8(line);
  return true;
}

} // namespace backend
