/*
 * Carries out the administrator's account and session commands. Each command first checks its
 * arguments and exits with 2 when they are unusable. It then finds the account with findAccount
 * and changes its rows inside inTransaction, together with an auditAdminCommand record naming the
 * caller; a missing account or a database exception gives 1. New passwords come from
 * obtainPassword, which reads them from the terminal without echo, from standard input's first
 * line or from generatePassword, and checks them with passwordProblem; only hashPassword's result
 * reaches the database. Commands that delete sessions call postSessionsEnded inside the same
 * transaction, and the listings print fixed-width columns to standard output.
 */
#include "admin/accounts.h"

#include "base/logging.h"
#include "security/passwords.h"
#include "security/sessiontokens.h"
#include "storage/notifications.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace backend {

namespace {

// The login's bounds (GirisKontrol: adi text(50), sifre text(128)).
constexpr int kMaxUserName = 50;
// passwordProblem counts both bounds in QString's UTF-16 units, so a character outside the Basic
// Multilingual Plane counts as two.
constexpr int kMinPassword = 8;
constexpr int kMaxPassword = 128;

// One line of standard input without its line end; false at its end.
bool readLine(QByteArray *line)
{
  // getline allocates and grows the buffer itself; size receives its capacity, and the wipe below
  // clears all of it.
  char *buffer = nullptr;
  size_t size = 0;
  const ssize_t n = ::getline(&buffer, &size, stdin);
  // A negative count means end of input or a read error; both count as no line.
  if (n < 0) {
    std::free(buffer);
    return false;
  }
  *line = QByteArray(buffer, n);
  ::explicit_bzero(buffer, size);
  // The buffer held the typed line, possibly a password, so it is wiped before free hands it back
  // to the heap.
  std::free(buffer);
  // Trailing line ends of either kind are dropped: "secret\r\n" becomes "secret", and a line
  // holding only "\n" becomes empty.
  while (line->endsWith('\n') || line->endsWith('\r'))
    line->chop(1);
  return true;
}

// Echo off on the terminal while it lives.
class NoEcho {
public:
  // When standard input is no terminal, tcgetattr fails, nothing changes and active_ stays false.
  NoEcho()
  {
    if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~tcflag_t(ECHO);
      // TCSAFLUSH applies the change after pending output is written and drops input typed but not
      // yet read, so keystrokes made before the prompt do not become part of the password.
      active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  // The saved settings are written back only when they were changed, so a failed switch never
  // writes settings.
  ~NoEcho()
  {
    if (active_)
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  // Copying is refused so that the one saved state is restored once.
  NoEcho(const NoEcho &) = delete;
  NoEcho &operator=(const NoEcho &) = delete;

private:
  termios saved_{};
  bool active_ = false;
};

// Password means a line was read; NoInput means standard input ended before any line; Failed means
// the terminal entries were missing or differed.
enum class ReadResult { Password, NoInput, Failed };

// The new password: asked twice on the terminal without echo, or standard
// input's first line when it is no terminal (nothing there: NoInput).
ReadResult readNewPassword(QString *password, QString *error)
{
  QByteArray first;
  // Piped input gives one line with no retyping. An empty line still counts as a password, which
  // passwordProblem then refuses for being shorter than 8.
  if (!::isatty(STDIN_FILENO)) {
    if (!readLine(&first))
      return ReadResult::NoInput;
    *password = QString::fromUtf8(first);
    return ReadResult::Password;
  }
  QByteArray second;
  bool read = false;
  {
    // Echo stays off only within this block, so the messages below appear with the terminal
    // restored.
    NoEcho noEcho;
    // Prompts go to standard error so that standard output holds only the command's result.
    std::fputs("New password: ", stderr);
    std::fflush(stderr);
    read = readLine(&first);
    // A newline is printed because, with echo off, the Enter key left the cursor on the prompt
    // line.
    std::fputs("\nRetype the new password: ", stderr);
    std::fflush(stderr);
    // The second line is read only when the first one was.
    read = read && readLine(&second);
    std::fputs("\n", stderr);
  }
  if (!read) {
    *error = QStringLiteral("no password was typed");
    return ReadResult::Failed;
  }
  if (first != second) {
    *error = QStringLiteral("the two passwords differ");
    return ReadResult::Failed;
  }
  *password = QString::fromUtf8(first);
  return ReadResult::Password;
}

// One account as findAccount reads it. sirano keys the updates and the session deletes, and
// describe gives the before and after texts of the audit record.
struct AccountRow {
  int sirano = 0;
  int type = 0;
  bool active = false;
  QString dealer;
  QString salesperson;
  QString email;
  // The dealer is its code, empty for an account without one; salesperson is empty when the column
  // is null.
  QString describe() const
  {
    return QStringLiteral("type=%1 active=%2 dealer=%3 salesperson=%4 email=%5")
        .arg(type)
        .arg(active ? 1 : 0)
        .arg(dealer, salesperson, email);
  }
};

// No row for the name gives nullopt, which the callers report as an unknown account.
std::optional<AccountRow> findAccount(const QSqlDatabase &db, const QString &user)
{
  QSqlQuery q = exec(db,
                     QStringLiteral("SELECT a.sirano, a.user_type, a.active, COALESCE(d.code, '') AS dealer, "
                                    "a.salesperson_id, a.email FROM accounts a "
                                    "LEFT JOIN dealers d ON d.carino = a.carino WHERE a.username = ?"),
                     {user});
  if (!q.next())
    return std::nullopt;
  const RowReader in(q);
  AccountRow row;
  row.sirano = in.toInt("sirano");
  row.type = in.toInt("user_type");
  // Only a stored 1 counts as active; listAccounts applies the same rule when it selects inactive
  // rows with active <> 1.
  row.active = in.toInt("active") == 1;
  row.dealer = in.toString("dealer");
  // A null salesperson_id becomes an empty string rather than 0.
  row.salesperson = in.isNull("salesperson_id") ? QString() : QString::number(in.toInt("salesperson_id"));
  row.email = in.toString("email");
  return row;
}

QString shownTime(qint64 secondsSinceEpoch)
{
  // The seconds are shown in the machine's local time zone, day first, down to the second.
  return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// The password a command sets: `source`'s, checked. Empty with `*none` when
// standard input held nothing.
bool obtainPassword(PasswordSource source, QString *password, bool *none)
{
  *none = false;
  // A generated password skips passwordProblem, since its 20 characters from generatePassword's
  // alphabet always pass it.
  if (source == PasswordSource::Generate) {
    *password = generatePassword();
    return true;
  }
  QString error;
  switch (readNewPassword(password, &error)) {
  // Returns true with an empty password and *none set. addAccount then stores an unusable hash,
  // while setAccountPassword refuses.
  case ReadResult::NoInput:
    *none = true;
    return true;
  // The reason from readNewPassword is logged here; callers see only false and exit with 2.
  case ReadResult::Failed:
    qCCritical(lcAdmin, "%s", qPrintable(error));
    return false;
  case ReadResult::Password:
    break;
  }
  // Typed or piped passwords must pass the length and control-character checks before anything is
  // hashed.
  const QString problem = passwordProblem(*password);
  if (!problem.isEmpty()) {
    qCCritical(lcAdmin, "%s", qPrintable(problem));
    return false;
  }
  return true;
}

// Shared ending of every command's catch: the exception text goes to the admin log and the exit
// code is 1.
int failed(const std::exception &e)
{
  qCCritical(lcAdmin, "%s", e.what());
  return 1;
}

} // namespace

QString generatePassword()
{
  // The alphabet has 56 characters, leaving out l, o, I, O, 0 and 1. sizeof counts the closing
  // null, hence the minus one, and bounded(56) picks an index from 0 to 55 from the system
  // generator. Twenty picks give about 20 × log2(56) ≈ 116 bits.
  static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  QString password;
  for (int i = 0; i < 20; ++i)
    password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
  return password;
}

// The first failing rule wins, checked in this order: too short, too long, a control character.
// "abc" fails with the minimum message, and a 9-character password holding a tab fails on the tab.
QString passwordProblem(const QString &password)
{
  if (password.size() < kMinPassword)
    return QStringLiteral("a password needs at least %1 characters").arg(kMinPassword);
  if (password.size() > kMaxPassword)
    return QStringLiteral("a password has at most %1 characters").arg(kMaxPassword);
  // Other_Control is Unicode category Cc, which covers tabs, line ends and the other C0 and C1
  // codes.
  for (const QChar c : password)
    if (c.category() == QChar::Other_Control)
      return QStringLiteral("a password holds no control characters");
  return QString();
}

int addAccount(Storage &storage, const AdminCaller &caller, const AccountSpec &spec, PasswordSource source)
{
  // The name is taken as typed. Surrounding blanks are refused rather than trimmed, so every added
  // name equals its trimmed form.
  const QString user = spec.user;
  if (user.isEmpty() || user != user.trimmed() || user.size() > kMaxUserName ||
      user.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")))) {
    qCCritical(lcAdmin, "a user name has 1 to %d characters, no control characters and no blanks at its ends",
               kMaxUserName);
    return 2;
  }
  bool ok = false;
  const int type = spec.type.toInt(&ok);
  if (!ok || type < 1 || type > 4) {
    qCCritical(lcAdmin, "--type must be 1 (salesperson), 2 (salesperson with price rights), 3 (dealer) or "
                        "4 (dealer without campaigns)");
    return 2;
  }
  // Types 3 and 4 belong to a dealer and need --dealer; types 1 and 2 must not have one.
  const bool dealerAccount = type >= 3;
  if (dealerAccount && spec.dealer.isEmpty()) {
    qCCritical(lcAdmin, "a dealer's account (type %d) needs --dealer CARIKOD", type);
    return 2;
  }
  if (!dealerAccount && !spec.dealer.isEmpty()) {
    qCCritical(lcAdmin, "a staff account (type %d) serves every dealer: no --dealer", type);
    return 2;
  }
  int salesperson = 0;
  // The comma expression parses only when --salesperson is given: "12" gives 12, while "0" or "x"
  // exit with 2. When it is absent, the value stays 0, which means none below.
  if (!spec.salesperson.isEmpty() && ((salesperson = spec.salesperson.toInt(&ok)), !ok || salesperson < 1)) {
    qCCritical(lcAdmin, "--salesperson takes the salesperson's number");
    return 2;
  }
  static const QRegularExpression mail(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  if (!spec.email.isEmpty() && !mail.match(spec.email).hasMatch()) {
    qCCritical(lcAdmin, "--email %s is no mail address", qPrintable(spec.email));
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    // The cheap checks come before the password is asked for.
    if (findAccount(db, user)) {
      qCCritical(lcAdmin, "an account named %s exists already", qPrintable(user));
      return 1;
    }
    QVariant carino;
    if (dealerAccount) {
      // An invalid result means no dealer row has the code; a valid one is the carino stored in
      // the account.
      carino = scalar(db, QStringLiteral("SELECT carino FROM dealers WHERE code = ?"), {spec.dealer});
      if (!carino.isValid()) {
        qCCritical(lcAdmin, "no dealer has the code %s", qPrintable(spec.dealer));
        return 1;
      }
    }
    // Only a given salesperson number is looked up; 0 means none was given.
    if (salesperson &&
        scalar(db, QStringLiteral("SELECT COUNT(*) FROM salespeople WHERE id = ?"), {salesperson}).toInt() ==
            0) {
      qCCritical(lcAdmin, "no salesperson has the number %d", salesperson);
      return 1;
    }
    QString password;
    bool none = false;
    if (!obtainPassword(source, &password, &none))
      return 2;
    // Without a password the account gets the hash of a random secret no one
    // knows: no password opens it, and the start-up's hashing of plain
    // passwords leaves it alone.
    const QString stored = hashPassword(none ? generatePassword() + generatePassword() : password);
    // This text is printed on success and is also the audit record's after state; the salesperson
    // appears as typed and may be empty.
    const QString after = QStringLiteral("type=%1 active=1 dealer=%2 salesperson=%3 email=%4")
                              .arg(type)
                              .arg(spec.dealer, spec.salesperson, spec.email);
    inTransaction(db, [&] {
      // An absent dealer or salesperson is bound as a typed null integer, so the column gets NULL
      // rather than an empty string or 0.
      exec(db,
           QStringLiteral(
               "INSERT INTO accounts (username, password, user_type, active, carino, salesperson_id, "
               "email) VALUES (?, ?, ?, 1, ?, ?, ?)"),
           {user, stored, type, carino.isValid() ? carino : QVariant(QMetaType(QMetaType::Int)),
            salesperson ? QVariant(salesperson) : QVariant(QMetaType(QMetaType::Int)), spec.email});
      // The audit record has no before state, since the account did not exist.
      auditAdminCommand(db, caller, QStringLiteral("account.add"), user, QString(), after);
    });
    QTextStream out(stdout);
    out << "account " << user << " added (" << after << ")\n";
    // A generated password is shown only here, once.
    if (source == PasswordSource::Generate)
      out << "password: " << password << '\n';
    else if (none)
      out << "it has no password yet: set one with \"tarvesa-server account passwd " << user << "\"\n";
    // The insert sets no computer_id; the hint names the command that does.
    out << "bind it to its computer with \"tarvesa-server bind --computer ID --user " << user << "\"\n";
    return 0;
  } catch (const std::exception &e) {
    return failed(e);
  }
}

int setAccountPassword(Storage &storage, const AdminCaller &caller, const QString &user,
                       PasswordSource source)
{
  // Exits with 2 for a missing name, 1 for an unknown account, and 2 when no acceptable password
  // is obtained.
  if (user.isEmpty()) {
    qCCritical(lcAdmin, "usage: tarvesa-server account passwd USER [--generate]");
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    // The account is checked before the password is asked for, and again inside the transaction
    // because it may be removed in between.
    if (!findAccount(db, user)) {
      qCCritical(lcAdmin, "no account named %s", qPrintable(user));
      return 1;
    }
    QString password;
    bool none = false;
    if (!obtainPassword(source, &password, &none))
      return 2;
    // Unlike addAccount, an empty standard input is an error here, since there would be no
    // password to set.
    if (none) {
      qCCritical(lcAdmin, "no password on standard input");
      return 2;
    }
    // The hash is computed before the transaction opens, so the transaction does not stay open
    // during the hashing.
    const QString stored = hashPassword(password);
    int ended = 0;
    const bool found = inTransaction(db, [&] {
      const std::optional<AccountRow> row = findAccount(db, user);
      if (!row)
        return false;
      exec(db, QStringLiteral("UPDATE accounts SET password = ? WHERE sirano = ?"), {stored, row->sirano});
      // Every session of the account is deleted, so logins made with the old password end with the
      // change.
      ended = exec(db, QStringLiteral("DELETE FROM sessions WHERE account_sirano = ?"), {row->sirano})
                  .numRowsAffected();
      postSessionsEnded(storage);
      // numRowsAffected can be -1 when the driver cannot tell, so qMax(0, ended) keeps the
      // recorded count at 0 or above.
      auditAdminCommand(db, caller, QStringLiteral("account.passwd"), user, QString(),
                        QStringLiteral("password changed, %1 sessions ended").arg(qMax(0, ended)));
      return true;
    });
    if (!found) {
      qCCritical(lcAdmin, "no account named %s", qPrintable(user));
      return 1;
    }
    QTextStream out(stdout);
    out << "the password of " << user << " is changed";
    // Nothing about sessions is printed when none ended or the count is unknown.
    if (ended > 0)
      out << "; its " << ended << " sessions ended";
    out << '\n';
    if (source == PasswordSource::Generate)
      out << "password: " << password << '\n';
    return 0;
  } catch (const std::exception &e) {
    return failed(e);
  }
}

int setAccountActive(Storage &storage, const AdminCaller &caller, const QString &user, bool active)
{
  // verb fills in both the usage text and the audit action, account.enable or account.disable.
  const char *verb = active ? "enable" : "disable";
  if (user.isEmpty()) {
    qCCritical(lcAdmin, "usage: tarvesa-server account %s USER", verb);
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    int ended = 0;
    bool changed = false;
    const bool found = inTransaction(db, [&] {
      const std::optional<AccountRow> row = findAccount(db, user);
      if (!row)
        return false;
      // Disabling a disabled account, or enabling an enabled one, updates nothing and writes no
      // audit record.
      changed = row->active != active;
      if (changed) {
        exec(db, QStringLiteral("UPDATE accounts SET active = ? WHERE sirano = ?"),
             {active ? 1 : 0, row->sirano});
        AccountRow now = *row;
        now.active = active;
        // The audit record holds the describe() texts from before and after, which differ only in
        // active.
        auditAdminCommand(db, caller, QStringLiteral("account.%1").arg(QLatin1String(verb)), user,
                          row->describe(), now.describe());
      }
      // A disabled account's sessions end: its open connections stop at
      // their next check of the token, its channels are closed by every
      // server at once.
      if (!active) {
        // Sessions are deleted on every disable, including when the account was already disabled,
        // so any left-over sessions end too.
        ended = exec(db, QStringLiteral("DELETE FROM sessions WHERE account_sirano = ?"), {row->sirano})
                    .numRowsAffected();
        postSessionsEnded(storage);
      }
      return true;
    });
    if (!found) {
      qCCritical(lcAdmin, "no account named %s", qPrintable(user));
      return 1;
    }
    QTextStream out(stdout);
    // changed chooses between "is now" and "was already"; for example, enabling an active account
    // prints "USER was already enabled".
    out << user << (changed ? " is now " : " was already ") << (active ? "enabled" : "disabled");
    if (ended > 0)
      out << "; its " << ended << " sessions ended";
    out << '\n';
    return 0;
  } catch (const std::exception &e) {
    return failed(e);
  }
}

int listAccounts(Storage &storage, const QString &type, bool inactiveOnly)
{
  // WHERE 1 = 1 lets each filter below append its own AND clause without checking whether it is
  // the first.
  QString sql = QStringLiteral("SELECT a.username, a.user_type, a.active, COALESCE(d.code, '') AS dealer, "
                               "COALESCE(d.name, '') AS dealer_name, a.salesperson_id, a.email, "
                               "COALESCE(a.computer_id, '') AS computer FROM accounts a "
                               "LEFT JOIN dealers d ON d.carino = a.carino WHERE 1 = 1");
  // binds follows the order of the ? placeholders appended to sql; only the type filter adds one.
  QVariantList binds;
  if (!type.isEmpty()) {
    bool ok = false;
    const int value = type.toInt(&ok);
    // "--type 5" or "--type x" exits with 2 before the database is queried.
    if (!ok || value < 1 || value > 4) {
      qCCritical(lcAdmin, "--type must be a number from 1 to 4");
      return 2;
    }
    sql += QStringLiteral(" AND a.user_type = ?");
    binds << value;
  }
  // Inactive means any stored value other than 1, matching findAccount's rule.
  if (inactiveOnly)
    sql += QStringLiteral(" AND a.active <> 1");
  sql += QStringLiteral(" ORDER BY a.username");
  try {
    QSqlQuery q = exec(storage.db(), sql, binds);
    const RowReader in(q);
    QTextStream out(stdout);
    const auto row = [&out](const QStringList &cells) {
      // Seven widths serve eight cells: the last cell, the computer, is printed unpadded, and
      // every other cell gets its width plus a space. leftJustified only pads, so a cell longer
      // than its width pushes the rest of the line along; only the dealer name is cut, to 30,
      // below.
      static const int widths[] = {16, 4, 6, 12, 30, 11, 28};
      for (int i = 0; i < cells.size(); ++i)
        out << (i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) + QLatin1Char(' ') : cells[i]);
      out << '\n';
    };
    // Passwords are stored only as hashes and never printed.
    row({QStringLiteral("USER"), QStringLiteral("TYPE"), QStringLiteral("ACTIVE"), QStringLiteral("DEALER"),
         QStringLiteral("NAME"), QStringLiteral("SALESPERSON"), QStringLiteral("EMAIL"),
         QStringLiteral("COMPUTER")});
    // Rows come sorted by user name; a null salesperson shows as an empty cell.
    while (q.next())
      row({in.toString("username"), QString::number(in.toInt("user_type")),
           in.toInt("active") == 1 ? QStringLiteral("yes") : QStringLiteral("no"), in.toString("dealer"),
           in.toString("dealer_name").left(30),
           in.isNull("salesperson_id") ? QString() : QString::number(in.toInt("salesperson_id")),
           in.toString("email"), in.toString("computer")});
    return 0;
  } catch (const std::exception &e) {
    return failed(e);
  }
}

int listSessions(Storage &storage, const QString &user)
{
  try {
    QSqlDatabase db = storage.db();
    // When a name is given, an unknown account fails with 1 instead of printing an empty list.
    if (!user.isEmpty() && !findAccount(db, user)) {
      qCCritical(lcAdmin, "no account named %s", qPrintable(user));
      return 1;
    }
    // The name is bound to both placeholders. With no name, the comparison with '' holds for every
    // row; otherwise only that account's sessions match.
    QSqlQuery q =
        exec(db,
             QStringLiteral("SELECT a.username, s.computer_id, s.address, s.created_at, s.last_used "
                            "FROM sessions s JOIN accounts a ON a.sirano = s.account_sirano "
                            "WHERE ? = '' OR a.username = ? ORDER BY a.username, s.created_at"),
             {user, user});
    const RowReader in(q);
    QTextStream out(stdout);
    const auto row = [&out](const QStringList &cells) {
      // Cells are padded to 16, 24, 20 and 19 characters, 19 being the length of a dd.MM.yyyy
      // HH:mm:ss time; the last column is unpadded.
      out << cells[0].leftJustified(16) << ' ' << cells[1].leftJustified(24) << ' '
          << cells[2].leftJustified(20) << ' ' << cells[3].leftJustified(19) << ' ' << cells[4] << '\n';
    };
    row({QStringLiteral("USER"), QStringLiteral("COMPUTER"), QStringLiteral("ADDRESS"),
         QStringLiteral("SINCE"), QStringLiteral("LAST CALL")});
    // Sessions are listed by user, then by start time; a missing address shows as "-".
    while (q.next())
      row({in.toString("username"), in.toString("computer_id"),
           in.toString("address").isEmpty() ? QStringLiteral("-") : in.toString("address"),
           shownTime(in.toLongLong("created_at")), shownTime(in.toLongLong("last_used"))});
    return 0;
  } catch (const std::exception &e) {
    return failed(e);
  }
}

int logoutAccounts(Storage &storage, const AdminCaller &caller, const QString &user, bool all)
{
  // Exactly one of a user name and --all must be given. --all with no name, or a name without
  // --all, passes; both, or neither, exit with 2.
  if (all == !user.isEmpty()) {
    qCCritical(lcAdmin, "usage: tarvesa-server account logout USER | --all");
    return 2;
  }
  try {
    QSqlDatabase db = storage.db();
    int ended = 0;
    const bool found = inTransaction(db, [&] {
      // --all deletes every session of every account without looking up any account.
      if (all) {
        ended = exec(db, QStringLiteral("DELETE FROM sessions")).numRowsAffected();
      } else {
        const std::optional<AccountRow> row = findAccount(db, user);
        if (!row)
          return false;
        ended = exec(db, QStringLiteral("DELETE FROM sessions WHERE account_sirano = ?"), {row->sirano})
                    .numRowsAffected();
      }
      // postSessionsEnded runs on both paths, even when the count is 0.
      postSessionsEnded(storage);
      // The audit target is "*" for --all and the user name otherwise.
      auditAdminCommand(db, caller, QStringLiteral("account.logout"), all ? QStringLiteral("*") : user,
                        QString(), QStringLiteral("%1 sessions ended").arg(qMax(0, ended)));
      return true;
    });
    if (!found) {
      qCCritical(lcAdmin, "no account named %s", qPrintable(user));
      return 1;
    }
    // The printed count is clamped at 0 like the audited one, and " of USER" is added only for a
    // single account.
    QTextStream(stdout) << qMax(0, ended) << " sessions ended"
                        << (all ? QString() : QStringLiteral(" of ") + user)
                        << "; their connections and channels stop within a second on every server\n";
    return 0;
  } catch (const std::exception &e) {
    return failed(e);
  }
}

} // namespace backend
