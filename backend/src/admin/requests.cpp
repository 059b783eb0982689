/*
 * Reads the access requests, which are outbox rows of kind 'request'. It either prints them as a
 * fixed-width table or turns one request number into its computer id so that the computer can be
 * bound. A LEFT JOIN with accounts on computer_id decides whether a request is still open: once an
 * account holds that computer, the request counts as handled. Exit codes are 0 for success, 1 for
 * no such request or a database failure, and 2 for a malformed number.
 */
#include "admin/requests.h"

#include "base/logging.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTextStream>

namespace backend {

int listRequests(Storage &storage, bool all)
{
  try {
    // The computer_id <> '' condition stops blank computers from matching accounts whose
    // computer_id is also blank, and COALESCE turns "no match" into ''. A computer bound to
    // several accounts yields one row per account.
    QSqlQuery q =
        exec(storage.db(), QStringLiteral("SELECT o.id, o.created_at, o.computer_id, o.body, "
                                          "COALESCE(a.username, '') AS bound_to FROM outbox o "
                                          "LEFT JOIN accounts a ON a.computer_id = o.computer_id "
                                          "AND o.computer_id <> '' WHERE o.kind = 'request' ORDER BY o.id"));
    const RowReader in(q);
    QTextStream out(stdout);
    out << "ID     WHEN                 COMPUTER                 FIRM                           USER         "
           "CONTACT                        CITY"
        << (all ? "             BOUND TO" : "") << '\n';
    int shown = 0;
    while (q.next()) {
      const QString boundTo = in.toString("bound_to");
      const QString computer = in.toString("computer_id");
      // Unless `all` is set, requests that are already bound are skipped, and so are requests with
      // no computer, since those cannot be granted by binding.
      if (!all && (!boundTo.isEmpty() || computer.trimmed().isEmpty()))
        continue;
      // The form's fields (a request by the client method carries the same
      // names); the password asked for is never shown.
      const QJsonObject body = QJsonDocument::fromJson(in.toString("body").toUtf8()).object();
      // simplified() folds newlines and runs of spaces, which keeps each request on one output
      // line.
      const auto field = [&body](const char *name) {
        return body.value(QLatin1String(name)).toString().simplified();
      };
      // Contact is the phone, the mail, or both joined by ", ".
      QString contact = field("telefon");
      if (!field("mail").isEmpty())
        contact += (contact.isEmpty() ? QString() : QStringLiteral(", ")) + field("mail");
      // A created_at that does not parse as ISO is printed raw.
      const QDateTime at = QDateTime::fromString(in.toString("created_at"), Qt::ISODate);
      out << in.toString("id").leftJustified(6) << ' '
          << (at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : in.toString("created_at"))
                 .leftJustified(20)
          << ' ' << computer.leftJustified(24) << ' ' << field("firmaadi").leftJustified(30) << ' '
          << field("kullaniciadi").leftJustified(12) << ' ' << contact.leftJustified(30) << ' '
          << field("sehir");
      // Pads the city to 16 columns so that BOUND TO lines up. qMax stops a city longer than 16
      // characters from giving a negative length, so it simply gets no padding.
      if (all)
        out << QString(qMax<qsizetype>(0, 16 - field("sehir").size()), QLatin1Char(' ')) << ' '
            << (boundTo.isEmpty() ? QStringLiteral("-") : boundTo);
      out << '\n';
      ++shown;
    }
    if (shown == 0)
      out << (all ? "no requests\n" : "no open requests\n");
    return 0;
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "%s", e.what());
    return 1;
  }
}

int requestComputer(Storage &storage, const QString &id, QString *computer, QString *error)
{
  bool ok = false;
  const qint64 number = id.toLongLong(&ok);
  // "abc", "0" and "-3" all exit with 2. Only positive numbers can be outbox ids.
  if (!ok || number < 1) {
    *error = QStringLiteral("--request takes a request's number as \"tarvesa-server requests\" lists it");
    return 2;
  }
  QSqlQuery q =
      exec(storage.db(), QStringLiteral("SELECT computer_id FROM outbox WHERE id = ? AND kind = 'request'"),
           {number});
  if (!q.next()) {
    *error = QStringLiteral("there is no request %1").arg(number);
    return 1;
  }
  *computer = q.value(0).toString().trimmed();
  if (computer->isEmpty()) {
    *error = QStringLiteral("request %1 names no computer").arg(number);
    return 1;
  }
  return 0;
}

} // namespace backend
