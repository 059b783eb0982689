/*
 * Runs four administrator commands directly against the storage: listing accounts, binding a
 * computer to an account, setting the expected client version and sending a refresh. Each returns
 * a process exit code: 0 on success, 2 when its arguments are unusable and 1 when no account has
 * the name or the database throws. Results go to standard output, and errors go to standard error
 * prefixed with the program name. The binding groups its statements in one inTransaction call, and
 * so does the version.
 */
#include "admin.h"

#include "notifier.h"
#include "storage/storage.h"

#include <QSqlQuery>

#include <cstdio>

namespace backend {

// Columns are padded with printf widths but never cut, except the dealer name, which left(36)
// trims to its column; a user name longer than 12 characters shifts the rest of its line.
int printAccounts(Storage &storage)
{
  try {
    QSqlQuery q =
        exec(storage.db(), QStringLiteral("SELECT a.username, a.user_type, a.active, COALESCE(d.code, ''), "
                                          "COALESCE(d.name, ''), COALESCE(a.computer_id, '') FROM accounts a "
                                          "LEFT JOIN dealers d ON d.carino = a.carino ORDER BY a.sirano"));
    // Passwords are stored only as hashes and never printed.
    std::printf("%-12s %-4s %-6s %-12s %-36s %s\n", "USER", "TYPE", "ACTIVE", "DEALER", "NAME", "COMPUTER");
    // Rows follow a.sirano order. COALESCE turns a missing dealer or computer into an empty cell,
    // and any nonzero active value prints as yes.
    while (q.next())
      std::printf("%-12s %-4d %-6s %-12s %-36s %s\n", qPrintable(q.value(0).toString()), q.value(1).toInt(),
                  q.value(2).toInt() ? "yes" : "no", qPrintable(q.value(3).toString()),
                  qPrintable(q.value(4).toString().left(36)), qPrintable(q.value(5).toString()));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tarvesa-server: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Exits with 2 when either argument is blank after trimming, and with 1 when no account has the
// name or the database throws.
int bindComputer(Storage &storage, const QString &computer, const QString &user)
{
  if (computer.trimmed().isEmpty() || user.trimmed().isEmpty()) {
    std::fprintf(stderr, "tarvesa-server: bind needs --computer ID and --user NAME\n");
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    // The lambda returns false when no account has the name; nothing is changed then.
    const bool found = inTransaction(db, [&] {
      if (scalar(db, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE username = ?"), {user}).toInt() == 0)
        return false;
      // A new binding ends the sessions of both accounts concerned.
      exec(db,
           QStringLiteral("DELETE FROM sessions WHERE account_sirano IN "
                          "(SELECT sirano FROM accounts WHERE computer_id = ? OR username = ?)"),
           {computer, user});
      // Sessions are deleted before this line because the subquery finds the computer's previous
      // holder by computer_id, which this update clears. In the other order, that account's
      // sessions would survive.
      exec(db, QStringLiteral("UPDATE accounts SET computer_id = NULL WHERE computer_id = ?"), {computer});
      exec(db, QStringLiteral("UPDATE accounts SET computer_id = ? WHERE username = ?"), {computer, user});
      return true;
    });
    if (!found) {
      std::fprintf(stderr, "tarvesa-server: no account named %s\n", qPrintable(user));
      return 1;
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tarvesa-server: %s\n", e.what());
    return 1;
  }
  std::printf("%s is bound to %s\n", qPrintable(computer), qPrintable(user));
  return 0;
}

// Only a whole number of 1 or more is accepted: "7" stores 7, while "0", "-3" or "7.1" exit with
// 2.
int setClientVersion(Storage &storage, const QString &version)
{
  bool ok = false;
  const int value = version.toInt(&ok);
  if (!ok || value < 1) {
    std::fprintf(stderr, "tarvesa-server: set-version needs a positive number\n");
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    inTransaction(db, [&] {
      // Deleting and then inserting replaces any earlier client_version row, whether or not one
      // existed.
      exec(db, QStringLiteral("DELETE FROM settings WHERE name = 'client_version'"));
      exec(db, QStringLiteral("INSERT INTO settings (name, value) VALUES ('client_version', ?)"),
           {QString::number(value)});
    });
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tarvesa-server: %s\n", e.what());
    return 1;
  }
  std::printf("the server now expects client version %d\n", value);
  return 0;
}

int sendNotification(Storage &storage)
{
  try {
    // An exception from postNotification becomes exit code 1.
    postNotification(storage, QStringLiteral("refresh"));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tarvesa-server: %s\n", e.what());
    return 1;
  }
  std::printf("a refresh goes to every registered client\n");
  return 0;
}

} // namespace backend
