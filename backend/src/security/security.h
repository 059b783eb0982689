#pragma once
// The server's guards against guessing and abuse, with their figures
// (docs/protocol.md lists them). Tests shorten the figures.

#include "security/loginthrottle.h"

namespace backend {

struct SecurityOptions {
  // Failed logins and unknown identities, per computer identity and per
  // address (an address may hide a whole site, so it gets more room).
  ThrottleOptions identities{3, 1000, 60000, 10, 15 * 60 * 1000, 60 * 60 * 1000};
  ThrottleOptions addresses{10, 1000, 30000, 50, 15 * 60 * 1000, 60 * 60 * 1000};
  int sessionIdleSeconds = 4 * 60 * 60; // a session token unused this long ends
  int callBudgetMs = 10000;             // a method call's statements stop after this
  // Mails and request forms (methods and web form together).
  int requestsPerComputer = 10;
  int requestsPerAddress = 30;
  qint64 requestWindowMs = 60 * 60 * 1000;
  int paymentTicketSeconds = 15 * 60; // a payment page ticket is good for this long
  int paymentTicketAttempts = 5;      // failed card posts before a ticket is void
};

struct Security {
  explicit Security(const SecurityOptions &o = {})
      : options(o), identities(o.identities), addresses(o.addresses)
  {
  }
  void configure(const SecurityOptions &o)
  {
    options = o;
    identities.setOptions(o.identities);
    addresses.setOptions(o.addresses);
    requests.clear();
  }
  // Whether one more mail or request may go out from this computer and
  // address (recorded when it may). Requests of a proven login and
  // anonymous ones (the request form, mails before a login) count apart, so
  // that forms naming a dealer's computer cannot use up that dealer's own
  // mails.
  bool allowRequest(const QString &computer, const QString &address, bool loggedIn = false)
  {
    const QString kind = loggedIn ? QStringLiteral("user:") : QStringLiteral("anon:");
    if (!requests.allow(kind + QStringLiteral("pc:") + computer, options.requestsPerComputer,
                        options.requestWindowMs))
      return false;
    return requests.allow(kind + QStringLiteral("ip:") + address, options.requestsPerAddress,
                          options.requestWindowMs);
  }

  SecurityOptions options;
  LoginThrottle identities;
  LoginThrottle addresses;
  RateLimiter requests;
};

} // namespace backend
