#pragma once
// The admin commands of the self-update: signing keys, signatures, and the
// publishing of a client package.

#include <QString>

namespace backend {

class Storage;

// Admin commands: print the public key; write FILE.sig beside FILE.
int makeSigningKeyCommand(const QString &path);
int signUpdateCommand(const QString &keyPath, const QString &file);

// What "dpkg-deb --field" tells of a package.
struct PackageFields {
  QString package;
  QString version;
  QString architecture;
};
// The fields of the Debian package at `path`; false with `error` when it is
// not a package dpkg-deb can read.
bool readPackageFields(const QString &path, PackageFields *fields, QString *error);
// Debian's order of two package versions (through dpkg): <0, 0 or >0.
int compareDebianVersions(const QString &a, const QString &b);

// set-version PACKAGE: checks that `package` is the client's package, puts
// it into `updateDir` as tarvesa_ARCH.deb with its signature (signed with
// `keyPath` when given, else PACKAGE.sig beside it, made elsewhere with
// sign-update), keeps its full version (client_package_version) and makes
// the server expect its version (wire/clientversion.h), so that every client
// older than the package fetches it. A package older than the one
// published is refused. Nothing is replaced when a step fails.
int publishClientPackage(Storage &storage, const QString &package, const QString &updateDir,
                         const QString &keyPath);

} // namespace backend
