#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace backend {

// The account a computer identity is bound to.
struct Account {
  int sirano = 0;
  QString username;
  QString password;
  int userType = 0; // 1, 2 sales staff; 3, 4 dealers
  bool active = false;
  int carino = 0; // the dealer of a dealer account; 0 for sales staff
  int salespersonId = 0;
  QString email;
  QString computerId;

  bool isStaff() const { return userType == 1 || userType == 2; }
};

// What the server knows about one connection.
struct Session {
  QString peer;          // "address:port", for the log
  QString computer;      // computer identity from the hello
  QString role;          // "methods" or "channel"
  QString token;         // session token from the hello; empty before a login
  bool compress = false; // the hello asked for compressed frames (wire/compression.h)

  // The peer's address without its port: the key of per-address limits.
  QString address() const { return peer.left(peer.lastIndexOf(QLatin1Char(':'))); }

  // Of the call running: how many first rows of a long table the client
  // asked to have early (0: none), and what sends them ahead of the answer
  // (the rows as a pre-encoded table map).
  qint64 firstRows = 0;
  std::function<void(const QByteArray &table)> sendFirstRows;
  // The operation key the call carries (empty: none); a writing call with
  // one is run once per key (see MethodRegistry::setOnceRunner).
  QString operationKey;

  // The account `token` stands for (issued to `computer`), looked up on the
  // first call that needs it and again on a call a second or more after the
  // last look-up, so that an ended token, a disabled account or a moved
  // binding stops the calls of open connections too; none without a valid
  // token.
  bool accountLoaded = false;
  qint64 accountCheckedMs = 0; // steady clock

  std::optional<Account> account;
};

} // namespace backend
