#pragma once
// Keys an ERP connector authenticates with over HTTPS (Authorization: Bearer
// KEY): 256 random bits shown once when made, kept only as their SHA-256 as
// session tokens are, found and revoked by their name.

#include <QList>
#include <QString>

#include <optional>

namespace backend {

class Storage;

struct IntegrationKey {
  QString name;
  QString createdAt;
  QString lastUsedAt; // empty: never used
  QString revokedAt;  // empty: valid
};

// A new key named `name`, as 64 hexadecimal digits; raises
// std::runtime_error when a valid key has that name already.
QString createIntegrationKey(Storage &storage, const QString &name);
// Every key ever made, oldest first.
QList<IntegrationKey> integrationKeys(Storage &storage);
// Revokes the valid key named `name`; false when there is none.
bool revokeIntegrationKey(Storage &storage, const QString &name);
// The name of the valid key `key` is, and notes its use; none otherwise.
std::optional<QString> checkIntegrationKey(Storage &storage, const QString &key);

} // namespace backend
