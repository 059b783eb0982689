/*
 * Hashes and checks account passwords with libsodium's Argon2id string form. It also converts
 * accounts that still hold plain text: a cheap read decides whether any work is needed, and the
 * work is then redone inside a transaction. Every entry point starts libsodium first through
 * initSodium.
 */
#include "security/passwords.h"

#include "storage/storage.h"

#include <sodium.h>

#include <QSqlQuery>

#include <stdexcept>

namespace backend {

namespace {

void initSodium()
{
  // The static is initialised once, thread-safely. A failed start is remembered, so every later
  // call throws.
  static const bool ready = sodium_init() >= 0;
  if (!ready)
    throw std::runtime_error("libsodium cannot start");
}

} // namespace

PasswordCost interactivePasswordCost()
{
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost demoPasswordCost()
{
  // The minimum number of passes over 1 MiB of memory.
  return {crypto_pwhash_OPSLIMIT_MIN, 1024 * 1024};
}

QString hashPassword(const QString &password, PasswordCost cost)
{
  initSodium();
  const QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  // libsodium picks a random salt and writes a NUL-terminated ASCII string into out, so Latin-1
  // conversion loses nothing.
  if (crypto_pwhash_str_alg(out, utf8.constData(), utf8.size(), cost.ops, cost.memoryBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("not enough memory to hash a password");
  return QString::fromLatin1(out);
}

bool isPasswordHash(const QString &stored)
{
  return stored.startsWith(QLatin1String("$argon2id$"));
}

bool verifyPassword(const QString &stored, const QString &password)
{
  initSodium();
  // The stored string plus its terminator must fit in crypto_pwhash_STRBYTES, so longer strings
  // are refused before libsodium reads them.
  if (!isPasswordHash(stored) || stored.size() >= int(crypto_pwhash_STRBYTES))
    return false;
  const QByteArray hash = stored.toLatin1();
  const QByteArray utf8 = password.toUtf8();
  return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), utf8.size()) == 0;
}

int hashPlainPasswords(Storage &storage)
{
  QSqlDatabase db = storage.db();
  const auto plainPasswords = [&db] {
    QList<QPair<int, QString>> plain;
    QSqlQuery q = exec(db, QStringLiteral("SELECT sirano, password FROM accounts"));
    while (q.next())
      if (!isPasswordHash(q.value(1).toString()))
        plain.append({q.value(0).toInt(), q.value(1).toString()});
    return plain;
  };
  // Nothing to do, the usual case: no lock taken.
  if (plainPasswords().isEmpty())
    return 0;
  return inTransaction(db, [&] {
    // Servers started together on one PostgreSQL database take turns (the
    // schema's upgrade lock): the second waits however long the first hashes,
    // then finds nothing left to do.
    if (storage.isPostgres()) {
      // Lifts any statement timeout for this transaction only, so waiting on the lock is not cut
      // off.
      exec(db, QStringLiteral("SET LOCAL statement_timeout = 0"));
      exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(727272)"));
    }
    const QList<QPair<int, QString>> plain = plainPasswords();
    // The WHERE also matches the old plain value, so a password changed in the meantime is left
    // untouched.
    for (const auto &[sirano, password] : plain)
      exec(db, QStringLiteral("UPDATE accounts SET password = ? WHERE sirano = ? AND password = ?"),
           {hashPassword(password), sirano, password});
    // This is the number of plain rows found by the second read.
    return int(plain.size());
  });
}

} // namespace backend
