#pragma once
// The server's guards against guessing and abuse, with their figures
// (docs/protocol.md lists them). Tests shorten the figures.

#include "loginthrottle.h"

namespace backend {

struct SecurityOptions {
  // Failed logins and unknown identities, per computer identity and per
  // address (an address may hide a whole site, so it gets more room).
  ThrottleOptions identities{3, 1000, 60000, 10, 15 * 60 * 1000, 60 * 60 * 1000};
  ThrottleOptions addresses{10, 1000, 30000, 50, 15 * 60 * 1000, 60 * 60 * 1000};
  int sessionIdleSeconds = 4 * 60 * 60; // a session token unused this long ends
  int callBudgetMs = 10000;             // a method call's statements stop after this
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
  }

  SecurityOptions options;
  LoginThrottle identities;
  LoginThrottle addresses;
};

} // namespace backend
