/*
 * Keeps integration keys in integration_keys as tokenHash values of a randomToken. Creating a key
 * returns the plain key once and stores only its hash. A check looks that hash up among unrevoked
 * rows and stamps last_used_at, revoking stamps revoked_at, and the listing returns every row in
 * id order. At creation at most one unrevoked key may carry a name; revoked keys may repeat it.
 */
#include "exchange/integrationkeys.h"

#include "security/sessiontokens.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QSqlQuery>

#include <stdexcept>

namespace backend {

namespace {

} // namespace

QString createIntegrationKey(Storage &storage, const QString &name)
{
  // A name of only whitespace is refused, but the length limit counts the untrimmed name, and that
  // untrimmed name is what gets stored.
  if (name.trimmed().isEmpty() || name.size() > 100)
    throw std::runtime_error("a key's name is 1 to 100 characters");
  QSqlDatabase db = storage.db();
  const QString key = randomToken();
  // The duplicate count and the insert run in one inTransaction call, so they are applied
  // together.
  inTransaction(db, [&] {
    if (scalar(db,
               QStringLiteral("SELECT COUNT(*) FROM integration_keys WHERE name = ? AND revoked_at IS NULL"),
               {name})
            .toInt() > 0)
      throw std::runtime_error("a valid key is named " + name.toStdString() + " already (revoke it first)");
    exec(db, QStringLiteral("INSERT INTO integration_keys (name, key_hash, created_at) VALUES (?, ?, ?)"),
         {name, tokenHash(key), storedNow()});
  });
  // The plain key exists only in this return value; the table holds its hash, so it cannot be
  // shown again.
  return key;
}

QList<IntegrationKey> integrationKeys(Storage &storage)
{
  QSqlQuery q = exec(storage.db(), QStringLiteral("SELECT name, created_at, last_used_at, revoked_at FROM "
                                                  "integration_keys ORDER BY id"));
  const RowReader in(q);
  QList<IntegrationKey> keys;
  while (q.next())
    keys.append({in.toString("name"), in.toString("created_at"), in.toString("last_used_at"),
                 in.toString("revoked_at")});
  return keys;
}

bool revokeIntegrationKey(Storage &storage, const QString &name)
{
  QSqlQuery q =
      exec(storage.db(),
           QStringLiteral("UPDATE integration_keys SET revoked_at = ? WHERE name = ? AND revoked_at IS NULL"),
           {storedNow(), name});
  // Keys already revoked are left alone, so revoking a name twice returns false the second time
  // and keeps the first time.
  return q.numRowsAffected() > 0;
}

std::optional<QString> checkIntegrationKey(Storage &storage, const QString &key)
{
  // A string not shaped like a token is refused before any hashing or query.
  if (!looksLikeSessionToken(key))
    return std::nullopt;
  QSqlDatabase db = storage.db();
  const QString hash = tokenHash(key);
  const QVariant name = scalar(
      db, QStringLiteral("SELECT name FROM integration_keys WHERE key_hash = ? AND revoked_at IS NULL"),
      {hash});
  if (!name.isValid() || name.isNull())
    return std::nullopt;
  // Each successful check writes last_used_at, so a check is also a database write.
  exec(db, QStringLiteral("UPDATE integration_keys SET last_used_at = ? WHERE key_hash = ?"),
       {storedNow(), hash});
  return name.toString();
}

} // namespace backend
