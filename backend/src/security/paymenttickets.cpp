/*
 * Keeps payment page tickets in payment_tickets, keyed by the SHA-256 of a random token. A ticket
 * moves through its columns: created with an expiry, marked opened once, then checked for booking
 * against used_at, expires_at and failed_attempts. paymentTicketFailed raises that count after
 * each refused post.
 */
#include "security/paymenttickets.h"

#include "security/sessiontokens.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QSqlQuery>

namespace backend {

QString newPaymentTicket(Storage &storage, int carino, int account, int validSeconds)
{
  // Tickets have the same 64-hex-digit form as session tokens, which lets looksLikeSessionToken
  // screen them.
  const QString ticket = randomToken();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  QSqlDatabase db = storage.db();
  inTransaction(db, [&] {
    // Expired, unused tickets are purged on each issue, in the same transaction as the insert.
    exec(db, QStringLiteral("DELETE FROM payment_tickets WHERE expires_at < ? AND used_at IS NULL"), {now});
    exec(db,
         QStringLiteral("INSERT INTO payment_tickets (ticket_hash, carino, account_sirano, created_at, "
                        "expires_at) VALUES (?,?,?,?,?)"),
         {tokenHash(ticket), carino, account > 0 ? QVariant(account) : QVariant(QMetaType::fromType<int>()),
          now, now + validSeconds});
  });
  return ticket;
}

std::optional<int> openPaymentTicket(Storage &storage, const QString &ticket)
{
  // Malformed input returns without any query.
  if (!looksLikeSessionToken(ticket))
    return std::nullopt;
  QSqlDatabase db = storage.db();
  return inTransaction(db, [&]() -> std::optional<int> {
    const QVariant carino =
        scalar(db,
               QStringLiteral("SELECT carino FROM payment_tickets WHERE ticket_hash = ? AND opened = 0 AND "
                              "used_at IS NULL AND expires_at >= ?"),
               {tokenHash(ticket), QDateTime::currentSecsSinceEpoch()});
    if (carino.isNull())
      return std::nullopt;
    // Marking it opened makes a second open find opened = 1 and get nothing.
    exec(db, QStringLiteral("UPDATE payment_tickets SET opened = 1 WHERE ticket_hash = ?"),
         {tokenHash(ticket)});
    return carino.toInt();
  });
}

std::optional<int> bookablePaymentTicket(Storage &storage, const QString &ticket, int maxFailures)
{
  if (!looksLikeSessionToken(ticket))
    return std::nullopt;
  // A read only: nothing is marked here. With maxFailures 5, a ticket with 5 refused posts fails
  // "failed_attempts < 5".
  const QVariant carino =
      scalar(storage.db(),
             QStringLiteral("SELECT carino FROM payment_tickets WHERE ticket_hash = ? AND opened = 1 AND "
                            "used_at IS NULL AND expires_at >= ? AND failed_attempts < ?"),
             {tokenHash(ticket), QDateTime::currentSecsSinceEpoch(), maxFailures});
  if (carino.isNull())
    return std::nullopt;
  return carino.toInt();
}

void paymentTicketFailed(Storage &storage, const QString &ticket)
{
  // A hash that matches no row changes nothing.
  exec(storage.db(),
       QStringLiteral(
           "UPDATE payment_tickets SET failed_attempts = failed_attempts + 1 WHERE ticket_hash = ?"),
       {tokenHash(ticket)});
}

} // namespace backend
