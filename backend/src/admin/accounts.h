#pragma once
// Accounts and their sessions, for the site administrator: add, password,
// disable and enable, list, the open sessions and their end. Every change is
// recorded in the audit trail in the same transaction.

#include "admin/commands.h"

#include <QString>

namespace backend {

class Storage;

struct AccountSpec {
  QString user;
  QString type;        // "1".."4": 1, 2 staff; 3, 4 dealer
  QString dealer;      // the dealer's code (carikod); dealers' accounts only
  QString salesperson; // the salesperson's number, optional
  QString email;
};

// Where a new password comes from.
enum class PasswordSource {
  Input,    // the terminal (twice, without echo), else standard input's first line
  Generate, // a random one, printed once
};

// account add: refuses a name in use, a type outside 1-4, an unknown dealer
// or salesperson, a dealer's account without a dealer and a staff account
// with one. The password comes from `source`; an empty standard input leaves
// the account without a usable password until "account passwd".
int addAccount(Storage &storage, const AdminCaller &caller, const AccountSpec &spec, PasswordSource source);
// account passwd: the new password's hash replaces the old one, and the
// account's sessions end.
int setAccountPassword(Storage &storage, const AdminCaller &caller, const QString &user,
                       PasswordSource source);
// account disable / enable; disabling ends the account's sessions.
int setAccountActive(Storage &storage, const AdminCaller &caller, const QString &user, bool active);
// account list [--type N] [--inactive]
int listAccounts(Storage &storage, const QString &type, bool inactiveOnly);
// account sessions [USER]
int listSessions(Storage &storage, const QString &user);
// account logout USER | --all: the sessions' tokens are deleted; every server
// of the database refuses their next call (a session's token is checked
// again at most a second after its last check).
int logoutAccounts(Storage &storage, const AdminCaller &caller, const QString &user, bool all);

// A random password of 20 letters and digits (no look-alikes), about 115 bits.
QString generatePassword();
// Why `password` cannot be an account's password, or empty when it can.
QString passwordProblem(const QString &password);

} // namespace backend
