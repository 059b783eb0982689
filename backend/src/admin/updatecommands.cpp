/*
 * Runs the admin commands of the client self-update: making a signing key, writing a detached
 * signature beside a file, and publishing a client .deb. Package fields and version order come
 * from running dpkg-deb and dpkg as child processes. Publishing checks everything it can first:
 * the package fields, that the version is not older than the published one, and that a signature
 * is available. Only then does it write the files into the update folder, store the full version
 * in settings, and finally call setClientVersion, whose result is the exit code.
 */
#include "admin/updatecommands.h"

#include "admin/admin.h"
#include "base/logging.h"
#include "security/updatesigning.h"
#include "storage/storage.h"

#include <wire/clientversion.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

namespace backend {

int makeSigningKeyCommand(const QString &path)
{
  QString error;
  // makeSigningKey gives the public key, or an empty array with `error` set.
  const QByteArray pk = makeSigningKey(path, &error);
  if (pk.isEmpty()) {
    qCCritical(lcUpdate, "%s", qPrintable(error));
    return 1;
  }
  QTextStream out(stdout);
  out << "signing key written to " << path << " (keep it secret)\n";
  out << "public key: " << pk.toHex() << '\n';
  out << "write it to /etc/tarvesa/update-public-key on the clients; while they move from an older key, "
         "put it on a line above the older one\n";
  return 0;
}

// Exits 1 when the key or the .sig cannot be handled and 2 when FILE is empty or unreadable. The
// whole file is read into memory to be signed.
int signUpdateCommand(const QString &keyPath, const QString &path)
{
  QString error;
  const QByteArray key = readSigningKey(keyPath, &error);
  if (key.isEmpty()) {
    qCCritical(lcUpdate, "%s", qPrintable(error));
    return 1;
  }
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    qCCritical(lcUpdate, "sign-update needs a readable FILE: %s", qPrintable(path));
    return 2;
  }
  const QByteArray signature = signDetached(key, file.readAll());
  // QSaveFile writes to a temporary file and renames it only on commit, so an existing .sig is
  // kept unless the new one was written in full.
  QSaveFile out(path + QStringLiteral(".sig"));
  if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit()) {
    qCCritical(lcUpdate, "cannot write %s.sig", qPrintable(path));
    return 1;
  }
  QTextStream(stdout) << path << ".sig written (public key " << publicKeyOf(key).toHex() << ")\n";
  return 0;
}

bool readPackageFields(const QString &path, PackageFields *fields, QString *error)
{
  QProcess dpkg;
  dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), path, QStringLiteral("Package"),
                                          QStringLiteral("Version"), QStringLiteral("Architecture")});
  // Fails when dpkg-deb is not done within 60 s, crashes, or exits non-zero. The message gives
  // dpkg-deb's stderr, or when that is empty QProcess's errorString, for instance when the program
  // could not be started.
  if (!dpkg.waitForFinished(60000) || dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0) {
    const QString detail = QString::fromUtf8(dpkg.readAllStandardError()).trimmed();
    *error = QStringLiteral("%1 is not a Debian package dpkg-deb can read%2")
                 .arg(path, detail.isEmpty() ? dpkg.errorString().prepend(QStringLiteral(": "))
                                             : QStringLiteral(": ") + detail);
    return false;
  }
  PackageFields found;
  // Each output line is "Key: value". Lines with no colon, or with one at the start, are skipped.
  // The split is at the first colon, so an epoch version such as "1:2.0" keeps its own colon.
  for (const QByteArray &line : dpkg.readAllStandardOutput().split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
      continue;
    const QByteArray key = line.left(colon).trimmed();
    const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
    if (key == "Package")
      found.package = value;
    else if (key == "Version")
      found.version = value;
    else if (key == "Architecture")
      found.architecture = value;
  }
  *fields = found;
  return true;
}

// Runs dpkg at most twice: first "eq", then "lt". If dpkg fails or times out, both checks are
// false and the result is 1.
int compareDebianVersions(const QString &a, const QString &b)
{
  // dpkg's own ordering (epochs, tildes, revisions), not a reading of ours.
  const auto holds = [&](const char *relation) {
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), a, QLatin1String(relation), b});
    return dpkg.waitForFinished(30000) && dpkg.exitStatus() == QProcess::NormalExit && dpkg.exitCode() == 0;
  };
  if (holds("eq"))
    return 0;
  return holds("lt") ? -1 : 1;
}

int publishClientPackage(Storage &storage, const QString &package, const QString &updateDir,
                         const QString &keyPath)
{
  QString error;
  PackageFields fields;
  if (!readPackageFields(package, &fields, &error)) {
    qCCritical(lcUpdate, "%s", qPrintable(error));
    return 1;
  }
  // The architecture becomes part of the file name tarvesa_ARCH.deb, so only lower-case letters
  // and digits are allowed, as in "amd64".
  static const QRegularExpression arch(QStringLiteral("^[a-z0-9]+$"));
  // A number below 1 means the version cannot be read as a client version.
  const int number = wire::clientVersionNumber(fields.version);
  if (fields.package != QLatin1String("tarvesa") || !arch.match(fields.architecture).hasMatch() ||
      number < 1) {
    qCCritical(lcUpdate, "%s is not a client package (package %s, version %s, architecture %s)",
               qPrintable(package), qPrintable(fields.package), qPrintable(fields.version),
               qPrintable(fields.architecture));
    return 1;
  }
  // A package older than the one published would take every client back.
  QString published;
  try {
    published = scalar(storage.db(),
                       QStringLiteral("SELECT value FROM settings WHERE name = 'client_package_version'"))
                    .toString();
  } catch (const std::exception &e) {
    qCCritical(lcUpdate, "%s", e.what());
    return 1;
  }
  // An empty setting means nothing has been published yet, so any version is accepted.
  if (!published.isEmpty() && compareDebianVersions(fields.version, published) < 0) {
    qCCritical(lcUpdate, "%s is version %s, older than the published %s: nothing was changed",
               qPrintable(package), qPrintable(fields.version), qPrintable(published));
    return 1;
  }
  // Clients know their version without its Debian revision: a package that
  // differs from the published one only there reaches no client of it.
  if (!published.isEmpty() && compareDebianVersions(fields.version, published) > 0 &&
      wire::clientVersionNumber(published) == number)
    qCWarning(lcUpdate,
              "%s differs from the published %s only after its version number %s: clients of %s do not "
              "take it (raise the version number to reach them)",
              qPrintable(fields.version), qPrintable(published), qPrintable(wire::clientVersionText(number)),
              qPrintable(wire::clientVersionText(number)));
  QFile in(package);
  if (!in.open(QIODevice::ReadOnly)) {
    qCCritical(lcUpdate, "cannot read %s: %s", qPrintable(package), qPrintable(in.errorString()));
    return 1;
  }
  const QByteArray bytes = in.readAll();
  QByteArray signature;
  // With --key the package is signed now. Otherwise PACKAGE.sig must hold exactly 64 bytes;
  // reading at most 1024 means a longer file also fails the size test.
  if (!keyPath.isEmpty()) {
    const QByteArray key = readSigningKey(keyPath, &error);
    if (key.isEmpty()) {
      qCCritical(lcUpdate, "%s", qPrintable(error));
      return 1;
    }
    signature = signDetached(key, bytes);
  } else {
    QFile sig(package + QStringLiteral(".sig"));
    if (!sig.open(QIODevice::ReadOnly) || (signature = sig.read(1024)).size() != 64) {
      qCCritical(lcUpdate,
                 "%s.sig is missing or is no signature: sign the package with sign-update, or give --key",
                 qPrintable(package));
      return 1;
    }
  }
  // The published name depends only on the architecture, so each publish replaces the previous
  // package of the same architecture.
  const QString name = QStringLiteral("tarvesa_%1.deb").arg(fields.architecture);
  const QDir folder(updateDir);
  QSaveFile debOut(folder.filePath(name));
  QSaveFile sigOut(folder.filePath(name + QStringLiteral(".sig")));
  // Both files are written in full before either replaces the old one.
  if (!QDir().mkpath(updateDir) || !debOut.open(QIODevice::WriteOnly) ||
      debOut.write(bytes) != bytes.size() || !sigOut.open(QIODevice::WriteOnly) ||
      sigOut.write(signature) != signature.size() || !sigOut.commit() || !debOut.commit()) {
    qCCritical(lcUpdate, "cannot write into %s", qPrintable(updateDir));
    return 1;
  }
  // The files are already in place when the settings are updated below. If that update fails, the
  // command exits 1 and the new files stay.
  QTextStream(stdout) << "published " << fields.package << ' ' << fields.version << " ("
                      << fields.architecture << ") as " << folder.filePath(name) << '\n';
  try {
    QSqlDatabase db = storage.db();
    // Delete and insert run in one transaction. This works whether or not the row existed, and
    // readers never see the setting missing.
    inTransaction(db, [&] {
      exec(db, QStringLiteral("DELETE FROM settings WHERE name = 'client_package_version'"));
      exec(db, QStringLiteral("INSERT INTO settings (name, value) VALUES ('client_package_version', ?)"),
           {fields.version});
    });
  } catch (const std::exception &e) {
    qCCritical(lcUpdate, "%s", e.what());
    return 1;
  }
  // Clients get the version without its Debian revision, in the text form from clientVersionText.
  return setClientVersion(storage, wire::clientVersionText(number));
}

} // namespace backend
