/*
 * Issues, checks and ends session tokens, storing only their SHA-256 hex. randomToken draws 32
 * bytes, and tokenHash is the one key used by every query. checkSessionToken serves a single call:
 * it deletes a token that has gone idle and refreshes last_used at most every 30 seconds.
 * sessionsStillHold is a batched, read-only check over many (token, computer) pairs.
 * looksLikeSessionToken screens every token before any query.
 */
#include "security/sessiontokens.h"

#include "storage/storage.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

namespace backend {

QString tokenHash(const QString &token)
{
  // The hex digest is 64 lower-case characters.
  return QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}

QString randomToken()
{
  // sodium_init reports a value below zero only on failure; repeated calls are harmless.
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium cannot start");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  const QString token =
      QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
  // The raw bytes are wiped once the hex copy exists.
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

namespace {

qint64 nowSeconds()
{
  return QDateTime::currentSecsSinceEpoch();
}

// A used token's time is written again only after this many seconds, so that
// a burst of calls does not write once per call.
constexpr qint64 kTouchAfterSeconds = 30;

} // namespace

bool looksLikeSessionToken(const QString &token)
{
  // Only the lower-case form that toHex produces is accepted; upper-case hex is refused.
  if (token.size() != 64)
    return false;
  for (const QChar c : token)
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
      return false;
  return true;
}

QString newSessionToken(Storage &storage, int account, const QString &computer, int idleSeconds,
                        const QString &address)
{
  const QString token = randomToken();
  const qint64 now = nowSeconds();
  QSqlDatabase db = storage.db();
  inTransaction(db, [&] {
    // Purges idle sessions of every account: with idleSeconds 14400 at now 100000, rows with
    // last_used below 85600 go.
    exec(db, QStringLiteral("DELETE FROM sessions WHERE last_used < ?"), {now - idleSeconds});
    exec(db,
         QStringLiteral(
             "INSERT INTO sessions (token_hash, account_sirano, computer_id, created_at, last_used, address) "
             "VALUES (?,?,?,?,?,?)"),
         {tokenHash(token), account, computer, now, now, address});
  });
  return token;
}

std::optional<int> checkSessionToken(Storage &storage, const QString &token, const QString &computer,
                                     int idleSeconds)
{
  if (!looksLikeSessionToken(token))
    return std::nullopt;
  const QString hash = tokenHash(token);
  QSqlDatabase db = storage.db();
  QSqlQuery q = exec(db,
                     QStringLiteral("SELECT s.account_sirano, s.computer_id, s.last_used, a.computer_id "
                                    "FROM sessions s JOIN accounts a ON a.sirano = s.account_sirano "
                                    "WHERE s.token_hash = ?"),
                     {hash});
  if (!q.next())
    return std::nullopt;
  const int account = q.value(0).toInt();
  const QString issuedTo = q.value(1).toString();
  const qint64 lastUsed = q.value(2).toLongLong();
  const QString boundTo = q.value(3).toString();
  // Releases the result before further statements run on the same connection.
  q.finish();
  const qint64 now = nowSeconds();
  if (now - lastUsed > idleSeconds) {
    // An idle token is deleted, not just refused; a computer mismatch below only refuses.
    exec(db, QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {hash});
    return std::nullopt;
  }
  // Both the computer the token was issued to and the account's current binding must match.
  if (issuedTo != computer || boundTo != computer)
    return std::nullopt;
  if (now - lastUsed > kTouchAfterSeconds)
    exec(db, QStringLiteral("UPDATE sessions SET last_used = ? WHERE token_hash = ?"), {now, hash});
  return account;
}

std::vector<bool> sessionsStillHold(Storage &storage,
                                    const std::vector<std::pair<QString, QString>> &sessions)
{
  // Malformed and unknown tokens stay false.
  std::vector<bool> hold(sessions.size(), false);
  // Hash -> the sessions that carry it (a token may serve several channels).
  QHash<QString, std::vector<size_t>> byHash;
  for (size_t i = 0; i < sessions.size(); ++i)
    if (looksLikeSessionToken(sessions[i].first))
      byHash[tokenHash(sessions[i].first)].push_back(i);
  const QStringList hashes = byHash.keys();
  // 500 placeholders per statement: 1200 distinct hashes take three queries of 500, 500 and 200.
  constexpr qsizetype kBatch = 500;
  QSqlDatabase db = storage.db();
  for (qsizetype from = 0; from < hashes.size(); from += kBatch) {
    const QStringList batch = hashes.mid(from, kBatch);
    QVariantList binds;
    for (const QString &h : batch)
      binds << h;
    QStringList marks(batch.size(), QStringLiteral("?"));
    QSqlQuery q =
        exec(db,
             QStringLiteral("SELECT s.token_hash, s.computer_id AS issued_to, a.computer_id AS bound_to, "
                            "a.active FROM sessions s JOIN accounts a ON a.sirano = s.account_sirano "
                            "WHERE s.token_hash IN (%1)")
                 .arg(marks.join(QLatin1Char(','))),
             binds);
    while (q.next()) {
      const QString issuedTo = q.value(1).toString();
      const QString boundTo = q.value(2).toString();
      const bool active = q.value(3).toInt() == 1;
      // One row answers every session that shares its hash, each compared with its own computer;
      // active must be exactly 1.
      for (const size_t i : byHash.value(q.value(0).toString()))
        hold[i] = active && issuedTo == sessions[i].second && boundTo == sessions[i].second;
    }
  }
  return hold;
}

void endSessionToken(Storage &storage, const QString &token)
{
  // Malformed tokens are ignored without a query.
  if (!looksLikeSessionToken(token))
    return;
  exec(storage.db(), QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {tokenHash(token)});
}

void endAccountSessions(Storage &storage, int account)
{
  exec(storage.db(), QStringLiteral("DELETE FROM sessions WHERE account_sirano = ?"), {account});
}

} // namespace backend
