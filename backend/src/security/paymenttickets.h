#pragma once
// One-time tickets of the payment page: the client asks for one over its
// logged-in connection and puts it in the page address instead of the dealer
// number. A ticket is good for one opening of the page and one booking, for
// a few minutes, and only for its dealer. Only its hash is stored.

#include <QString>

#include <optional>

namespace backend {

class Storage;

// `account` is the account that asked (0: none recorded).
QString newPaymentTicket(Storage &storage, int carino, int account, int validSeconds);

// The dealer of a ticket that may open the page now (unopened, unexpired);
// marks it opened.
std::optional<int> openPaymentTicket(Storage &storage, const QString &ticket);
// The dealer of a ticket whose page is open and that may still book (not
// used, unexpired, fewer than `maxFailures` refused posts).
std::optional<int> bookablePaymentTicket(Storage &storage, const QString &ticket, int maxFailures);
void paymentTicketFailed(Storage &storage, const QString &ticket);

} // namespace backend
