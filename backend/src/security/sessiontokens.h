#pragma once
// Session tokens: 256 random bits handed to a client after a proven login,
// kept in the database only as their SHA-256 (so every server on one
// PostgreSQL database knows them), bound to the account and the computer
// identity, ended by the client's quit or after an idle time.

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace backend {

class Storage;

// A new token for `account` on `computer` (logged in from `address`), as 64
// hexadecimal digits. Ends the expired tokens of every account on the way.
QString newSessionToken(Storage &storage, int account, const QString &computer, int idleSeconds,
                        const QString &address = QString());

// The account a token stands for, when it is known, unexpired, issued to
// `computer`, and the account is still bound to that computer. A valid use
// keeps the token alive.
std::optional<int> checkSessionToken(Storage &storage, const QString &token, const QString &computer,
                                     int idleSeconds);

// Of each (token, computer): whether the token is still known, issued to
// that computer, and its account active and still bound there. Unlike
// checkSessionToken it neither ends nor keeps alive an idle token; it reads
// in batches, for the many open notification channels.
std::vector<bool> sessionsStillHold(Storage &storage,
                                    const std::vector<std::pair<QString, QString>> &sessions);

void endSessionToken(Storage &storage, const QString &token);
// Ends every token of an account (a new binding, a new password).
void endAccountSessions(Storage &storage, int account);

bool looksLikeSessionToken(const QString &token);

// 256 random bits as 64 lower-case hexadecimal digits, and the SHA-256 (hex)
// under which such a token is stored.
QString randomToken();
QString tokenHash(const QString &token);

} // namespace backend
