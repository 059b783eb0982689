/*
 * Runs the administrator's storage commands for listing accounts, binding a computer, setting the
 * expected client version and sending a refresh. Each returns 0 on success, 2 for unusable
 * arguments, and 1 when no account has the name or the database throws. Results go to standard
 * output through QTextStream and errors go to the admin log. The binding changes its rows in one
 * inTransaction call and calls postSessionsEnded from inside it. The version is parsed by
 * wire::clientVersionNumber and printed back through wire::clientVersionText.
 */
#include "admin/admin.h"

#include "base/logging.h"
#include "storage/notifications.h"
#include "storage/storage.h"

#include <wire/clientversion.h>

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextStream>

namespace backend {

int printAccounts(Storage &storage)
{
  try {
    QSqlQuery q =
        exec(storage.db(), QStringLiteral("SELECT a.username, a.user_type, a.active, COALESCE(d.code, ''), "
                                          "COALESCE(d.name, ''), COALESCE(a.computer_id, '') FROM accounts a "
                                          "LEFT JOIN dealers d ON d.carino = a.carino ORDER BY a.sirano"));
    // Passwords are stored only as hashes and never printed.
    QTextStream out(stdout);
    // Every cell but the last is padded to its width and followed by a space; padding never cuts,
    // so only the name is trimmed, to 36, below.
    const auto row = [&out](const QString &user, const QString &type, const QString &active,
                            const QString &dealer, const QString &name, const QString &computer) {
      out << user.leftJustified(12) << ' ' << type.leftJustified(4) << ' ' << active.leftJustified(6) << ' '
          << dealer.leftJustified(12) << ' ' << name.leftJustified(36) << ' ' << computer << '\n';
    };
    row(QStringLiteral("USER"), QStringLiteral("TYPE"), QStringLiteral("ACTIVE"), QStringLiteral("DEALER"),
        QStringLiteral("NAME"), QStringLiteral("COMPUTER"));
    // Rows come in a.sirano order, and COALESCE turns a missing dealer or computer into an empty
    // cell.
    while (q.next())
      row(q.value(0).toString(), QString::number(q.value(1).toInt()),
          q.value(2).toInt() ? QStringLiteral("yes") : QStringLiteral("no"), q.value(3).toString(),
          q.value(4).toString().left(36), q.value(5).toString());
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "%s", e.what());
    return 1;
  }
  return 0;
}

int bindComputer(Storage &storage, const QString &computer, const QString &user)
{
  if (computer.trimmed().isEmpty() || user.trimmed().isEmpty()) {
    qCCritical(lcAdmin, "bind needs --computer ID and --user NAME");
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    const bool found = inTransaction(db, [&] {
      if (scalar(db, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE username = ?"), {user}).toInt() == 0)
        return false;
      // A new binding ends the sessions of both accounts concerned.
      exec(db,
           QStringLiteral("DELETE FROM sessions WHERE account_sirano IN "
                          "(SELECT sirano FROM accounts WHERE computer_id = ? OR username = ?)"),
           {computer, user});
      // The previous holder's sessions were deleted above because that subquery finds the holder
      // through computer_id, which this update clears.
      exec(db, QStringLiteral("UPDATE accounts SET computer_id = NULL WHERE computer_id = ?"), {computer});
      exec(db, QStringLiteral("UPDATE accounts SET computer_id = ? WHERE username = ?"), {computer, user});
      // Called inside the transaction, after the deletes and both updates, once per binding.
      postSessionsEnded(storage);
      return true;
    });
    if (!found) {
      qCCritical(lcAdmin, "no account named %s", qPrintable(user));
      return 1;
    }
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "%s", e.what());
    return 1;
  }
  QTextStream(stdout) << computer << " is bound to " << user << '\n';
  return 0;
}

int setClientVersion(Storage &storage, const QString &version)
{
  // N (a major version) or N.M[.P] (a release), as the login carries it.
  static const QRegularExpression form(QStringLiteral("^[0-9]+(\\.[0-9]+){0,2}$"));
  // A text outside the pattern gives 0. A number below 1 from wire::clientVersionNumber is refused
  // in the same way; both exit with 2.
  const int value = form.match(version.trimmed()).hasMatch() ? wire::clientVersionNumber(version) : 0;
  if (value < 1) {
    qCCritical(lcAdmin, "set-version needs a version: N, N.M or N.M.P (N from 1 to 2146, M and P below "
                        "1000), or a client PACKAGE.deb");
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    inTransaction(db, [&] {
      // Deleting and then inserting in one transaction replaces any earlier client_version row
      // with the new one.
      exec(db, QStringLiteral("DELETE FROM settings WHERE name = 'client_version'"));
      exec(db, QStringLiteral("INSERT INTO settings (name, value) VALUES ('client_version', ?)"),
           {QString::number(value)});
    });
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "%s", e.what());
    return 1;
  }
  // clientVersionText turns the stored number back into the version text shown.
  QTextStream(stdout) << "the server now expects client version " << wire::clientVersionText(value)
                      << "; older clients update to it\n";
  return 0;
}

int sendNotification(Storage &storage)
{
  try {
    // An exception from postNotification is logged and gives exit code 1.
    postNotification(storage, QStringLiteral("refresh"));
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "%s", e.what());
    return 1;
  }
  QTextStream(stdout) << "a refresh goes to every registered client\n";
  return 0;
}

} // namespace backend
