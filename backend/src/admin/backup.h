#pragma once
// Backups of a site's database while it serves, their restore into a stopped
// site, the nightly backup of a serving server and the pruning of old ones.

#include "admin/commands.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace backend {

// The data folder's lock file: a server holds it shared for its whole life
// (several may serve one folder), a restore holds it exclusively, so that a
// restore refuses while a server runs and a server refuses while a restore
// runs. Released when the object ends (or the process does).
class DataFolderLock {
public:
  DataFolderLock() = default;
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock &) = delete;
  DataFolderLock &operator=(const DataFolderLock &) = delete;
  // Takes the lock without waiting; false with `error` when another process
  // holds it in a way that excludes this one, or the file cannot be opened.
  bool lockShared(const QString &dataDir, QString *error);
  bool lockExclusive(const QString &dataDir, QString *error);
  static QString fileName(const QString &dataDir); // <dataDir>/tarvesa-server.lock

private:
  bool lock(const QString &dataDir, bool exclusive, QString *error);
  int fd_ = -1;
};

// A consistent copy of the database at `file`, checked before it takes that
// name (SQLite: VACUUM INTO a temporary file beside it, integrity_check,
// fsync, rename; PostgreSQL: pg_dump -Fc to a temporary file, read back by
// pg_restore --list, rename). Nothing is left at `file` when it fails.
bool backupDatabase(Storage &storage, const QString &file, QString *error);
// Whether the SQLite file at `path` passes integrity_check and holds this
// program's schema.
bool checkSqliteFile(const QString &path, QString *error);

// tarvesa-server backup FILE
int backupCommand(Storage &storage, const AdminCaller &caller, const QString &file);
// tarvesa-server restore FILE, before the storage is opened: SQLite into the
// data folder of `options` (refused while a server holds the folder's lock),
// PostgreSQL through pg_restore (refused while another server is connected).
int restoreCommand(const StorageOptions &options, const AdminCaller &caller, const QString &file);

// The nightly backups in `folder`: "tarvesa-YYYYMMDD-HHMMSS.db" (SQLite) or
// ".dump" (PostgreSQL).
QString nightlyBackupName(const QDateTime &at, bool postgres);
// Deletes the nightly backups in `folder` but the newest `keep` (by the time
// in their names); other files stay. Returns the names deleted.
QStringList pruneBackups(const QString &folder, int keep);
// The time of the next nightly backup after `now`: 03:00 local time.
QDateTime nextNightlyBackup(const QDateTime &now);

} // namespace backend
