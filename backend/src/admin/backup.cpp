#include "admin/backup.h"

#include "base/logging.h"
#include "storage/audit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace backend {

namespace {

// Reads errno at call time, so it must come right after the failing call, before another call can
// change errno.
QString systemError()
{
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes the file's (or folder's) data to the disk.
bool syncPath(const QString &path)
{
  // Opening read-only is enough for fsync and works for folders too; a failed open or fsync
  // returns false.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool renameInto(const QString &from, const QString &to, QString *error)
{
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    *error = QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, systemError());
    return false;
  }
  // Syncing the folder makes the new name itself durable. Its result is not checked, so the rename
  // counts as done either way.
  syncPath(QFileInfo(to).absolutePath());
  return true;
}

// pg_dump's and pg_restore's connection: the URL without its password, which
// goes through the environment (never on a command line, which every user of
// the machine can read).
struct PgConnection {
  // url carries no password; env carries it as PGPASSWORD when one is known, together with
  // PGAPPNAME.
  QString url;
  QProcessEnvironment env;
};

PgConnection pgConnection(const StorageOptions &options, const QString &applicationName)
{
  QUrl url(options.databaseUrl);
  // A password inside the URL takes precedence over options.databasePassword, and either way it is
  // removed from the URL.
  const QString password = url.password().isEmpty() ? options.databasePassword : url.password();
  url.setPassword(QString());
  PgConnection c;
  c.url = url.toString();
  c.env = QProcessEnvironment::systemEnvironment();
  if (!password.isEmpty())
    c.env.insert(QStringLiteral("PGPASSWORD"), password);
  // PGAPPNAME sets the tool's connection application_name to the given label.
  c.env.insert(QStringLiteral("PGAPPNAME"), applicationName);
  return c;
}

bool runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env, QString *error,
             QByteArray *output = nullptr)
{
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  // Only the start is bounded, at 30 seconds; after that the tool may run as long as it needs.
  if (!process.waitForStarted(30000)) {
    *error = QStringLiteral("cannot run %1: %2 (is the postgresql-client package installed?)")
                 .arg(program, process.errorString());
    return false;
  }
  // Standard output and standard error are read only after the tool has ended.
  process.waitForFinished(-1);
  if (output)
    *output = process.readAllStandardOutput();
  // A crash or a nonzero exit counts as failure, with the tool's standard error, trimmed, as the
  // message.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    *error = QStringLiteral("%1 failed: %2")
                 .arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return false;
  }
  return true;
}

QString temporaryName(const QString &file)
{
  // The process id in the suffix, as in backup.db.partial-4242, keeps two concurrent backups into
  // the same file from sharing a temporary name.
  return file + QStringLiteral(".partial-%1").arg(::getpid());
}

// Numbers checkSqliteFile's temporary connection names, so that calls from several threads each
// get their own.
std::atomic<int> checkConnections{0};

} // namespace

DataFolderLock::~DataFolderLock()
{
  // Closing the descriptor releases the flock.
  if (fd_ >= 0)
    ::close(fd_);
}

QString DataFolderLock::fileName(const QString &dataDir)
{
  return QDir(dataDir).filePath(QStringLiteral("tarvesa-server.lock"));
}

bool DataFolderLock::lockShared(const QString &dataDir, QString *error)
{
  return lock(dataDir, false, error);
}

bool DataFolderLock::lockExclusive(const QString &dataDir, QString *error)
{
  return lock(dataDir, true, error);
}

// The descriptor is opened once and kept, so a later call on the same object changes the lock's
// mode instead of opening the file again. LOCK_NB makes a conflict fail at once instead of
// waiting.
bool DataFolderLock::lock(const QString &dataDir, bool exclusive, QString *error)
{
  const QString path = fileName(dataDir);
  QDir().mkpath(dataDir);
  if (fd_ < 0)
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  if (fd_ < 0) {
    *error = QStringLiteral("cannot open %1: %2").arg(path, systemError());
    return false;
  }
  // EWOULDBLOCK means another holder conflicts: for an exclusive request the error text blames a
  // running server, for a shared one a restore.
  if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK
                 ? (exclusive ? QStringLiteral("a server runs on %1 (it holds %2): stop it first")
                              : QStringLiteral("a restore runs on %1 (it holds %2)"))
                       .arg(dataDir, path)
                 : QStringLiteral("cannot lock %1: %2").arg(path, systemError());
    return false;
  }
  return true;
}

bool checkSqliteFile(const QString &path, QString *error)
{
  // Every call gets its own connection name, such as tarvesa-check-0 and then tarvesa-check-1, so
  // it never reuses another call's connection.
  const QString name = QStringLiteral("tarvesa-check-%1").arg(checkConnections.fetch_add(1));
  bool ok = false;
  {
    // Everything that uses the connection lives in this block, so no handle remains when
    // removeDatabase runs below.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // The file is opened read-only, so checking a backup never writes to it.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!QFileInfo(path).isFile()) {
      *error = QStringLiteral("%1 is no file").arg(path);
    } else if (!db.open()) {
      *error = QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text());
    } else {
      QSqlQuery q(db);
      QStringList problems;
      // integrity_check returns a single "ok" row for a sound file and otherwise one row per
      // problem.
      if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        *error = QStringLiteral("%1 is no SQLite database: %2").arg(path, q.lastError().text());
      } else {
        while (q.next())
          problems << q.value(0).toString();
        // Anything other than the single row "ok" fails, quoting at most five problems. A sound
        // file also needs a schema_version table whose highest version is 1 or more.
        if (problems != QStringList{QStringLiteral("ok")}) {
          *error = QStringLiteral("%1 fails the integrity check: %2")
                       .arg(path, problems.mid(0, 5).join(QStringLiteral("; ")));
        } else if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next() ||
                   q.value(0).toInt() < 1) {
          *error = QStringLiteral("%1 is no tarvesa-server database").arg(path);
        } else {
          ok = true;
        }
      }
      // finish releases the query's statement before the connection closes.
      q.finish();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

bool backupDatabase(Storage &storage, const QString &file, QString *error)
{
  // The temporary file sits next to the target, so the final rename stays within one file system.
  // A leftover with the same name is removed first.
  const QString partial = temporaryName(file);
  QFile::remove(partial);
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
    *error = QStringLiteral("cannot make the folder of %1").arg(file);
    return false;
  }
  if (storage.isPostgres()) {
    const PgConnection c = pgConnection(storage.options(), QStringLiteral("tarvesa-server backup"));
    QByteArray list;
    // The custom-format dump is read back with pg_restore --list. It counts only when its table of
    // contents has TABLE DATA entries and it has been synced to disk.
    if (!runTool(QStringLiteral("pg_dump"),
                 {QStringLiteral("--format=custom"), QStringLiteral("--file=") + partial,
                  QStringLiteral("--dbname=") + c.url},
                 c.env, error) ||
        !runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), partial}, c.env, error, &list) ||
        !list.contains("TABLE DATA") || !syncPath(partial)) {
      // An empty error here means both tools succeeded but the list check or the sync did not
      // pass.
      if (error->isEmpty())
        *error = QStringLiteral("the dump %1 holds no tables").arg(partial);
      QFile::remove(partial);
      return false;
    }
    return renameInto(partial, file, error);
  }
  // VACUUM INTO writes the copy to partial, which was removed above.
  try {
    // One read transaction: the copy holds every transaction committed
    // before it began, and none of those after; writers go on meanwhile.
    exec(storage.db(), QStringLiteral("VACUUM INTO ?"), {partial});
  } catch (const std::exception &e) {
    *error = QStringLiteral("cannot copy the database: %1").arg(QString::fromUtf8(e.what()));
    QFile::remove(partial);
    return false;
  }
  // The copy is flushed, then reopened read-only and checked. An empty error afterwards means the
  // sync failed, and errno describes why.
  if (!syncPath(partial) || !checkSqliteFile(partial, error)) {
    if (error->isEmpty())
      *error = QStringLiteral("cannot write %1 to the disk: %2").arg(partial, systemError());
    QFile::remove(partial);
    return false;
  }
  return renameInto(partial, file, error);
}

int backupCommand(Storage &storage, const AdminCaller &caller, const QString &file)
{
  // An existing folder is refused as a target; an existing file is replaced by the rename.
  if (file.isEmpty() || QFileInfo(file).isDir()) {
    qCCritical(lcAdmin, "usage: tarvesa-server backup FILE (a file, not a folder)");
    return 2;
  }
  const QString absolute = QFileInfo(file).absoluteFilePath();
  // For SQLite, a target equal to the live database file is refused. Both paths are absolute here,
  // so "./tarvesa.db" and its full path compare equal.
  if (!storage.isPostgres() && absolute == QFileInfo(storage.sqliteFile()).absoluteFilePath()) {
    qCCritical(lcAdmin, "the backup cannot replace the database itself");
    return 2;
  }
  QString error;
  if (!backupDatabase(storage, absolute, &error)) {
    qCCritical(lcAdmin, "backup into %s failed: %s", qPrintable(absolute), qPrintable(error));
    return 1;
  }
  // The size is read after the rename. The audit record goes to the live storage after the copy is
  // made, so the backup itself does not hold it.
  const qint64 size = QFileInfo(absolute).size();
  auditAdminCommand(storage, caller, QStringLiteral("backup"), absolute, QString(),
                    QStringLiteral("%1 bytes").arg(size));
  QTextStream(stdout) << "backup written to " << absolute << " (" << size << " bytes"
                      << (storage.isPostgres() ? ", pg_dump custom format" : ", integrity checked") << ")\n";
  return 0;
}

int restoreCommand(const StorageOptions &options, const AdminCaller &caller, const QString &file)
{
  // Exits with 2 unless the file exists, is a regular file and is readable.
  if (file.isEmpty() || !QFileInfo(file).isFile() || !QFileInfo(file).isReadable()) {
    qCCritical(lcAdmin, "usage: tarvesa-server restore FILE (a readable backup): %s", qPrintable(file));
    return 2;
  }
  const QString absolute = QFileInfo(file).absoluteFilePath();
  // A database URL in the options selects PostgreSQL; otherwise the SQLite file in dataDir is
  // replaced.
  const bool postgres = !options.databaseUrl.isEmpty();
  QString error;
  // Declared outside the branches, so the SQLite lock stays held until the function returns,
  // through the audit write.
  DataFolderLock lock;
  if (postgres) {
    // Servers on other machines hold no lock here: the database tells who
    // is connected.
    Storage probe(options);
    if (!probe.open(&error)) {
      qCCritical(lcAdmin, "cannot open %s: %s", qPrintable(probe.describe()), qPrintable(error));
      return 1;
    }
    try {
      // Counts connections to the same database under the server's application name, leaving out
      // this probe's own backend.
      const int others = scalar(probe.db(),
                                QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                                               "current_database() AND application_name = ? AND pid <> "
                                               "pg_backend_pid()"),
                                {QLatin1String(kPostgresApplicationName)})
                             .toInt();
      if (others > 0) {
        qCCritical(lcAdmin, "%d connections of a tarvesa-server are open on %s: stop every server first",
                   others, qPrintable(probe.describe()));
        return 1;
      }
    } catch (const std::exception &e) {
      qCCritical(lcAdmin, "%s", e.what());
      return 1;
    }
    const PgConnection c = pgConnection(options, QStringLiteral("tarvesa-server restore"));
    // --single-transaction with --exit-on-error makes a failing restore leave the database
    // unchanged. --clean with --if-exists drops the existing objects first, and --no-owner skips
    // the dump's ownership commands.
    if (!runTool(QStringLiteral("pg_restore"),
                 {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--no-owner"),
                  QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
                  QStringLiteral("--dbname=") + c.url, absolute},
                 c.env, &error)) {
      qCCritical(lcAdmin, "restore from %s failed, the database is as it was: %s", qPrintable(absolute),
                 qPrintable(error));
      return 1;
    }
  } else {
    // Fails at once while another process holds the folder's lock.
    if (!lock.lockExclusive(options.dataDir, &error)) {
      qCCritical(lcAdmin, "%s", qPrintable(error));
      return 1;
    }
    // The backup is checked before anything in the data folder is touched.
    if (!checkSqliteFile(absolute, &error)) {
      qCCritical(lcAdmin, "%s; nothing was changed", qPrintable(error));
      return 1;
    }
    // restoring is the new file being prepared; before-restore keeps the database it replaces.
    const QString database = QDir(options.dataDir).filePath(QStringLiteral("tarvesa.db"));
    const QString restoring = database + QStringLiteral(".restoring");
    const QString before = database + QStringLiteral(".before-restore");
    QFile::remove(restoring);
    // The copy is flushed to disk before it takes the database's name.
    if (!QFile::copy(absolute, restoring) || !syncPath(restoring)) {
      qCCritical(lcAdmin, "cannot copy %s into %s", qPrintable(absolute), qPrintable(options.dataDir));
      QFile::remove(restoring);
      return 1;
    }
    // The restored file is readable and writable by its owner and readable by its group, nothing
    // more.
    QFile::setPermissions(restoring, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // The database it replaces is kept, with its log, as it was.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
      // Any earlier before-restore file is removed, so only the most recently replaced database is
      // kept.
      QFile::remove(before + suffix);
      // A file that does not exist is skipped; a failed rename stops the restore before the new
      // file is moved in.
      if (QFileInfo::exists(database + suffix) && !renameInto(database + suffix, before + suffix, &error)) {
        qCCritical(lcAdmin, "%s", qPrintable(error));
        return 1;
      }
    }
    // The old log's shared-memory index is deleted, as it does not belong to the new database.
    QFile::remove(database + QStringLiteral("-shm"));
    // The new file takes the database's name last, after the old file and its log are out of the
    // way.
    if (!renameInto(restoring, database, &error)) {
      qCCritical(lcAdmin, "%s", qPrintable(error));
      return 1;
    }
  }
  // The restored database takes the record of its restore.
  Storage restored(options);
  // A restored database that fails to open only draws a warning; the command still returns 0.
  if (restored.open(&error))
    auditAdminCommand(restored, caller, QStringLiteral("restore"), absolute);
  else
    qCWarning(lcAdmin, "the restored database does not open: %s", qPrintable(error));
  QTextStream(stdout) << "restored " << (postgres ? restored.describe() : QDir(options.dataDir).path())
                      << " from " << absolute << '\n';
  return 0;
}

QString nightlyBackupName(const QDateTime &at, bool postgres)
{
  // For example, 03:00:00 on a day gives tarvesa-YYYYMMDD-030000.db, or .dump for PostgreSQL;
  // pruneBackups recognizes exactly this form.
  return QStringLiteral("tarvesa-%1.%2")
      .arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss")),
           postgres ? QStringLiteral("dump") : QStringLiteral("db"));
}

QStringList pruneBackups(const QString &folder, int keep)
{
  // Only names of nightlyBackupName's form count, so other files in the folder are never removed.
  static const QRegularExpression pattern(QStringLiteral("^tarvesa-\\d{8}-\\d{6}\\.(db|dump)$"));
  // The sort below compares names from the eighth character on, past "tarvesa-", so the time
  // decides and, at equal times, .db sorts before .dump.
  QStringList names;
  for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
    if (pattern.match(name).hasMatch())
      names << name;
  // The time in the name sorts them; the newest come last.
  std::sort(names.begin(), names.end(),
            [](const QString &a, const QString &b) { return a.mid(8) < b.mid(8); });
  QStringList removed;
  // A keep below 1 counts as 1, so the newest backup always stays. With five backups and keep 2,
  // indices 0 to 2, the three oldest, are removed. A file that cannot be removed is left out of
  // the returned list.
  for (qsizetype i = 0; i + qMax(keep, 1) < names.size(); ++i)
    if (QFile::remove(QDir(folder).filePath(names[i])))
      removed << names[i];
  return removed;
}

QDateTime nextNightlyBackup(const QDateTime &now)
{
  // Starts from 3:00 today in now's time spec. If now is at or past that time, the next day's 3:00
  // is used: 02:59 gives 3:00 the same day, and 3:00 exactly gives 3:00 the next day.
  QDateTime next(now.date(), QTime(3, 0), now.timeSpec());
  if (next <= now)
    next = next.addDays(1);
  return next;
}

} // namespace backend
