/*
 * Checks a server config file without starting the server. It first checks the text: syntax, keys
 * given twice, number ranges and a few fixed values. Then it checks what the values point to:
 * files, folders, and whether the database answers and with which schema version. configProblems
 * fills the values map that configResourceProblems reads, so it must run first. Each problem tied
 * to a line starts with "line N: ". checkConfigCommand prints the problems behind the path and
 * exits 0 with none, 1 with some and 2 when the file cannot be read.
 */
#include "app/checkconfig.h"

#include "app/serverconfig.h"
#include "storage/schema.h"
#include "storage/storage.h"
#include "web/adminlistener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <unistd.h>

namespace backend {

namespace {

// The range is inclusive at both ends.
struct NumberRule {
  const char *key;
  int least;
  int most;
};
// A value outside its range, or one that is not a whole number, is reported: "port 70000" or
// "backup-keep 0" is refused.
const NumberRule kNumbers[] = {
    {"port", 0, 65535},
    {"http-port", 0, 65535},
    {"items", 1, 5000000},
    {"max-sessions", 1, 1000000},
    {"max-sessions-per-address", 1, 1000000},
    {"max-channels", 1, 1000000},
    {"max-channels-per-address", 1, 1000000},
    {"worker-threads", 1, 1000000},
    {"export-interval", 1, 86400},
    {"backup-keep", 1, 10000},
};

QString at(const ConfigLine &line, const QString &problem)
{
  return line.line > 0 ? QStringLiteral("line %1: %2").arg(line.line).arg(problem) : problem;
}

// Whether this process may write into `folder`, or make it.
QString folderProblem(const QString &folder)
{
  QFileInfo info(folder);
  if (info.exists())
    return !info.isDir()        ? QStringLiteral("%1 is no folder").arg(folder)
           : !info.isWritable() ? QStringLiteral("%1 is not writable by this user").arg(folder)
                                : QString();
  // The nearest folder that exists must let it be made.
  QDir parent(info.absoluteFilePath());
  // Walks up until a folder exists. cdUp fails at the root, which ends the loop. For /srv/a/b
  // where only /srv exists, /srv must be writable.
  while (!parent.exists() && parent.cdUp()) {
  }
  if (!QFileInfo(parent.path()).isWritable())
    return QStringLiteral("%1 does not exist and cannot be made here").arg(folder);
  return QString();
}

QString fileProblem(const QString &file)
{
  QFile f(file);
  // A regular file is required, and it is opened to prove it can be read; the QFile closes when
  // the function returns.
  if (!QFileInfo(file).isFile())
    return QStringLiteral("%1 is no file").arg(file);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
  return QString();
}

} // namespace

// Each line is parsed on its own, so an error names its line and the later lines are still
// checked. section(": ", 1) drops what comes before the first ": " in the parser's message. When a
// key is given twice, the first value is kept.
QStringList configProblems(const QByteArray &text, const QStringList &knownKeys,
                           QHash<QString, ConfigLine> *values)
{
  QStringList problems;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QHash<QString, QString> one;
    QString error;
    if (!parseServerConfig(lines[i], knownKeys, &one, &error)) {
      problems << QStringLiteral("line %1: %2").arg(i + 1).arg(error.section(QStringLiteral(": "), 1));
      continue;
    }
    for (auto it = one.cbegin(); it != one.cend(); ++it) {
      if (values->contains(it.key())) {
        problems << QStringLiteral("line %1: \"%2\" is given twice (first on line %3)")
                        .arg(i + 1)
                        .arg(it.key())
                        .arg(values->value(it.key()).line);
        continue;
      }
      // Line numbers count from 1.
      values->insert(it.key(), {int(i + 1), it.value()});
    }
  }
  for (const NumberRule &rule : kNumbers) {
    const QString key = QLatin1String(rule.key);
    if (!values->contains(key))
      continue;
    bool ok = false;
    // toInt fails on values such as "8k" or an empty string, and these are reported like values
    // out of range.
    const int n = values->value(key).value.toInt(&ok);
    if (!ok || n < rule.least || n > rule.most)
      problems << at(
          values->value(key),
          QStringLiteral("%1 must be a number from %2 to %3").arg(key).arg(rule.least).arg(rule.most));
  }
  if (values->contains(QStringLiteral("demo"))) {
    // "True" and " false " are accepted: the value is trimmed and compared in lower case.
    const QString demo = values->value(QStringLiteral("demo")).value.trimmed().toLower();
    if (demo != QLatin1String("true") && demo != QLatin1String("false"))
      problems << at(values->value(QStringLiteral("demo")), QStringLiteral("demo must be true or false"));
  }
  if (values->contains(QStringLiteral("admin-listen"))) {
    const ConfigLine listen = values->value(QStringLiteral("admin-listen"));
    QHostAddress address;
    quint16 port = 0;
    // "off" in any case turns the admin listener off; anything else must parse as HOST:PORT.
    if (listen.value.trimmed().toLower() != QLatin1String("off") &&
        !parseListenAddress(listen.value.trimmed(), &address, &port))
      problems << at(listen, QStringLiteral("admin-listen must be HOST:PORT or off"));
  }
  if (values->contains(QStringLiteral("database"))) {
    const ConfigLine db = values->value(QStringLiteral("database"));
    // Only the scheme is checked here. Whether the database answers is tested by
    // configResourceProblems.
    if (!db.value.startsWith(QLatin1String("postgresql://")) &&
        !db.value.startsWith(QLatin1String("postgres://")))
      problems << at(db, QStringLiteral("database must be a postgresql:// address"));
  }
  // Problems are told in the order of their lines.
  std::stable_sort(problems.begin(), problems.end(), [](const QString &a, const QString &b) {
    // Sorts by the number between "line " and ":". A problem with no line prefix reads as 0, so
    // those come first, and the stable sort keeps their order among themselves.
    return a.section(QLatin1Char(' '), 1, 1).section(QLatin1Char(':'), 0, 0).toInt() <
           b.section(QLatin1Char(' '), 1, 1).section(QLatin1Char(':'), 0, 0).toInt();
  });
  return problems;
}

QStringList configResourceProblems(const QHash<QString, ConfigLine> &values, const QString &defaultDataDir)
{
  QStringList problems;
  const auto has = [&](const char *key) { return values.contains(QLatin1String(key)); };
  const auto line = [&](const char *key) { return values.value(QLatin1String(key)); };
  for (const char *key : {"tls-cert", "tls-key", "database-password-file", "setup"})
    if (has(key)) {
      const QString problem = fileProblem(line(key).value);
      if (!problem.isEmpty())
        problems << at(line(key), QStringLiteral("%1: %2").arg(QLatin1String(key), problem));
    }
  // Reported when exactly one of the pair is given.
  if (has("tls-cert") != has("tls-key"))
    problems << at(line(has("tls-cert") ? "tls-cert" : "tls-key"),
                   QStringLiteral("tls-cert and tls-key go together"));
  const QString dataDir = has("data-dir") ? line("data-dir").value : defaultDataDir;
  for (const char *key : {"data-dir", "update-dir", "export-dir", "backup-dir"})
    if (has(key) || QByteArray(key) == "data-dir") {
      const QString problem = folderProblem(has(key) ? line(key).value : dataDir);
      if (!problem.isEmpty())
        problems << at(line(key), QStringLiteral("%1: %2").arg(QLatin1String(key), problem));
    }

  // The database: PostgreSQL must answer; a SQLite file, when there is one,
  // must be readable. Nothing is created or upgraded.
  StorageOptions options{dataDir, has("database") ? line("database").value : QString()};
  // Errors from reading the password file are not reported here; the file itself was already
  // checked in the loop above.
  if (has("database-password-file")) {
    QString error;
    readPasswordFile(line("database-password-file").value, &options.databasePassword, &error);
  } else {
    options.databasePassword = line("database-password").value;
  }
  // The newest schema version this server knows is the number of its migrations.
  const int known = int(schemaMigrations().size());
  // With no database URL the SQLite file in the data folder is used. Only an existing file is
  // checked, so a missing one is no problem.
  if (options.databaseUrl.isEmpty()) {
    const QString file = QDir(dataDir).filePath(QStringLiteral("tarvesa.db"));
    if (QFileInfo::exists(file) && fileProblem(file).size())
      problems << QStringLiteral("database: %1").arg(fileProblem(file));
  } else if (options.databaseUrl.startsWith(QLatin1String("postgres"))) {
    Storage storage(options);
    try {
      const QVariant version =
          scalar(storage.db(), QStringLiteral("SELECT MAX(version) FROM schema_version"));
      // A schema version above the known count means a newer server has upgraded this database.
      if (version.toInt() > known)
        problems << at(line("database"), QStringLiteral("database: schema %1 is newer than this server's %2")
                                             .arg(version.toInt())
                                             .arg(known));
    } catch (const std::exception &e) {
      const QString text = QString::fromUtf8(e.what());
      // A new database has no schema yet: it answers, and the server makes it.
      if (!text.contains(QLatin1String("schema_version")))
        problems << at(
            line("database"),
            QStringLiteral("database %1 does not answer: %2").arg(storage.describe(), text.simplified()));
    }
  }
  return problems;
}

int checkConfigCommand(const QString &path, const QStringList &knownKeys, const QString &defaultDataDir)
{
  QFile file(path);
  QTextStream out(stdout);
  if (!file.open(QIODevice::ReadOnly)) {
    out << path << ": cannot read: " << file.errorString() << '\n';
    return 2;
  }
  QHash<QString, ConfigLine> values;
  // At most 1 MiB (1 << 20 bytes) of the file is read.
  QStringList problems = configProblems(file.read(1 << 20), knownKeys, &values);
  problems << configResourceProblems(values, defaultDataDir);
  for (const QString &problem : problems)
    out << path << ':'
        << (problem.startsWith(QLatin1String("line ")) ? problem.mid(5) : QStringLiteral(" ") + problem)
        << '\n';
  out << path << ": "
      << (problems.isEmpty() ? QStringLiteral("no problems found")
                             : QStringLiteral("%1 problems").arg(problems.size()))
      << '\n';
  return problems.isEmpty() ? 0 : 1;
}

} // namespace backend
