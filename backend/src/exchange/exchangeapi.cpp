/*
 * Answers the exchange calls over HTTPS as one plain function. answerApi first limits calls per
 * peer address, then checks the Bearer integration key, then routes the path to one of four
 * handlers: an import of the request body, a page of orders, one order's document, or an export
 * mark on an order. Each handler builds its ApiAnswer through json or error and writes a row to
 * exchange_runs through record, with the actor "api:" followed by the key's name. A std::exception
 * thrown while routing is logged and answered with a 500.
 */
#include "exchange/exchangeapi.h"

#include "base/logging.h"
#include "exchange/importer.h"
#include "exchange/integrationkeys.h"
#include "exchange/orderexport.h"
#include "security/loginthrottle.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

namespace backend {

namespace {

// The body is compact JSON, and the status is 200 unless the caller gives another.
ApiAnswer json(const QJsonObject &object, int status = 200)
{
  return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// Every refusal has the same shape, {"error": text}, so a client reads one field whatever the
// status.
ApiAnswer error(int status, const QString &text)
{
  return json({{QStringLiteral("error"), text}}, status);
}

QJsonArray array(const QStringList &list)
{
  QJsonArray a;
  for (const QString &s : list)
    a.append(s);
  return a;
}

// Started and finished get the same timestamp because the row is written once the call's work is
// done. The direction is fixed to 'api', and the counts default to zero for calls that change
// nothing.
void record(Storage &storage, const QString &actor, const QString &kind, const QString &what, int added = 0,
            int changed = 0, int unchanged = 0, int withdrawn = 0)
{
  const QString when = storedNow();
  exec(storage.db(),
       QStringLiteral(
           "INSERT INTO exchange_runs (started_at, finished_at, actor, direction, kind, file_name, added, "
           "changed, unchanged, withdrawn) VALUES (?, ?, ?, 'api', ?, ?, ?, ?, ?, ?)"),
       {when, when, actor, kind, what, added, changed, unchanged, withdrawn});
}

// A flag is on only for 1, true or yes, in any letter case. For example dry-run=TRUE is on, while
// dry-run=on or a missing flag is off.
bool yes(const QUrlQuery &query, const char *key)
{
  const QString v = query.queryItemValue(QLatin1String(key)).toLower();
  return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes");
}

ApiAnswer importBody(Storage &storage, const ApiRequest &request, const QString &kind, const QString &actor)
{
  // Pictures are refused here although they are an import kind, because their import reads a
  // folder and a request carries a single body.
  if (kind == QLatin1String("pictures") || !importKinds().contains(kind))
    return error(404, QStringLiteral("no import kind %1").arg(kind));
  // The size is checked before anything is written to the temporary folder.
  if (request.body.size() > kMaxApiImportBytes)
    return error(413, QStringLiteral("a file of at most 256 MiB"));
  // The file under the kind's name, so that its errors read KIND:LINE: ...
  QTemporaryDir dir;
  if (!dir.isValid())
    return error(500, QStringLiteral("no temporary folder"));
  const QString path = dir.filePath(kind);
  {
    QFile file(path);
    // The inner scope closes the file before importFile opens it by path. A short write or a
    // failed flush refuses the call, so a truncated body is never imported.
    if (!file.open(QIODevice::WriteOnly) || file.write(request.body) != request.body.size() || !file.flush())
      return error(500, QStringLiteral("cannot keep the file: %1").arg(file.errorString()));
  }
  ImportOptions options;
  options.kind = kind;
  options.file = path;
  // dry-run, full and encoding come from the query string. An empty encoding leaves the reader's
  // default.
  options.dryRun = yes(request.query, "dry-run");
  options.full = yes(request.query, "full");
  options.encoding = request.query.queryItemValue(QStringLiteral("encoding"));
  options.actor = actor;
  ImportSummary summary;
  try {
    // importFile throws for an unknown encoding and for failures it does not turn into row errors.
    // Such a call is answered 400 and is still recorded as refused.
    summary = importFile(storage, options);
  } catch (const std::exception &e) {
    record(storage, actor, QStringLiteral("import ") + kind, QStringLiteral("refused"));
    return error(400, QString::fromStdString(e.what()));
  }
  // The run row's file name holds the body's SHA-256 when the import succeeded and "refused"
  // otherwise, since the body has no name of its own.
  record(storage, actor, QStringLiteral("import ") + kind,
         summary.ok() ? summary.sha256 : QStringLiteral("refused"), summary.added, summary.changed,
         summary.unchanged, summary.withdrawn);
  // Row errors give a 422 with the same JSON shape as a success. The list of changes is filled
  // only for dry runs.
  return json({{QStringLiteral("ok"), summary.ok()},
               {QStringLiteral("dryRun"), options.dryRun},
               {QStringLiteral("added"), summary.added},
               {QStringLiteral("changed"), summary.changed},
               {QStringLiteral("unchanged"), summary.unchanged},
               {QStringLiteral("withdrawn"), summary.withdrawn},
               {QStringLiteral("summary"), summary.line()},
               {QStringLiteral("errors"), array(summary.errors)},
               {QStringLiteral("unknownColumns"), array(summary.unknownColumns)},
               {QStringLiteral("changes"), array(options.dryRun ? summary.changes : QStringList())},
               {QStringLiteral("sha256"), summary.sha256}},
              summary.ok() ? 200 : 422);
}

ApiAnswer orderList(Storage &storage, const ApiRequest &request, const QString &actor)
{
  bool ok = true;
  const QString afterText = request.query.queryItemValue(QStringLiteral("after"));
  // An empty after lists from the start. A non-number or a negative value is a 400. For example
  // after=42 lists orders numbered 43 and up, at most 500 per call, so a client pages by passing
  // the last number it got.
  const qint64 after = afterText.isEmpty() ? 0 : afterText.toLongLong(&ok);
  if (!ok || after < 0)
    return error(400, QStringLiteral("after is an order number"));
  // With pending only orders that have never been marked exported are listed.
  const bool pending = yes(request.query, "pending");
  QSqlQuery q =
      exec(storage.db(),
           QStringLiteral("SELECT o.sirano, o.created_at, d.code, o.exported_at FROM orders o JOIN dealers d "
                          "ON d.carino = o.carino WHERE o.sirano > ?%1 ORDER BY o.sirano LIMIT 500")
               .arg(pending ? QStringLiteral(" AND o.exported_at IS NULL") : QString()),
           {after});
  const RowReader in(q);
  QJsonArray orders;
  while (q.next())
    orders.append(QJsonObject{{QStringLiteral("number"), in.value("sirano").toLongLong()},
                              {QStringLiteral("date"), in.toString("created_at")},
                              {QStringLiteral("dealer"), in.toString("code")},
                              {QStringLiteral("exported"), !in.value("exported_at").isNull()}});
  // The SELECT is finished before record writes on the same connection.
  q.finish();
  // The run row counts the listed orders under unchanged. For example a full page records
  // unchanged = 500.
  record(storage, actor, QStringLiteral("orders"), QStringLiteral("after %1").arg(after), 0, 0,
         int(orders.size()));
  return json({{QStringLiteral("orders"), orders}});
}

} // namespace

ApiAnswer answerApi(Storage &storage, RateLimiter &limiter, const ApiRequest &request)
{
  // The limit is checked before the key, so calls with wrong keys also use up the address's 120
  // calls per 60,000 ms.
  if (!limiter.allow(QStringLiteral("api:") + request.address, kApiCallsPerMinute, 60'000))
    return error(429, QStringLiteral("too many calls; wait a minute"));
  const QByteArray bearer = "bearer ";
  std::optional<QString> keyName;
  // The scheme is matched in any case ("Bearer ", "bearer "), and the header must be longer than
  // the prefix, so a bare "Bearer " is refused without a lookup.
  if (request.authorization.size() > bearer.size() &&
      request.authorization.left(bearer.size()).toLower() == bearer)
    keyName =
        checkIntegrationKey(storage, QString::fromLatin1(request.authorization.mid(bearer.size()).trimmed()));
  if (!keyName) {
    qCWarning(lcWeb, "%s %s from %s refused: no valid integration key", request.method.constData(),
              qPrintable(request.path), qPrintable(request.address));
    return error(401, QStringLiteral("a valid integration key is needed (Authorization: Bearer KEY)"));
  }
  const QString actor = QStringLiteral("api:") + *keyName;
  try {
    // The static patterns are compiled once. Import kinds are lower-case letters and hyphens, and
    // order numbers are 1 to 12 digits with an optional /exported.
    static const QRegularExpression importPath(QStringLiteral("^/api/v1/import/([a-z-]+)$"));
    static const QRegularExpression orderPath(QStringLiteral("^/api/v1/orders/([0-9]{1,12})(/exported)?$"));
    if (const QRegularExpressionMatch m = importPath.match(request.path); m.hasMatch()) {
      if (request.method != "POST")
        return error(405, QStringLiteral("POST the file"));
      return importBody(storage, request, m.captured(1), actor);
    }
    if (request.path == QLatin1String("/api/v1/orders")) {
      if (request.method != "GET")
        return error(405, QStringLiteral("GET the list"));
      return orderList(storage, request, actor);
    }
    if (const QRegularExpressionMatch m = orderPath.match(request.path); m.hasMatch()) {
      const qint64 order = m.captured(1).toLongLong();
      if (m.captured(2).isEmpty()) {
        if (request.method != "GET")
          return error(405, QStringLiteral("GET the order"));
        const bool csv = request.query.queryItemValue(QStringLiteral("format")) == QLatin1String("csv");
        const QByteArray document =
            orderDocument(storage, int(order), csv ? OrderFormat::Csv : OrderFormat::OpenTrans);
        // An empty document is answered as an unknown order.
        if (document.isEmpty())
          return error(404, QStringLiteral("no order %1").arg(order));
        record(storage, actor, QStringLiteral("order"), QString::number(order));
        return {200, csv ? "text/csv; charset=utf-8" : "application/xml", document};
      }
      if (request.method != "POST")
        return error(405, QStringLiteral("POST the mark"));
      // Marked once: a repeated mark keeps the first time.
      QSqlQuery q =
          exec(storage.db(),
               QStringLiteral("UPDATE orders SET exported_at = COALESCE(exported_at, ?) WHERE sirano = ?"),
               {storedNow(), order});
      // No row with that number means the order does not exist.
      if (q.numRowsAffected() < 1)
        return error(404, QStringLiteral("no order %1").arg(order));
      record(storage, actor, QStringLiteral("exported"), QString::number(order), 0, 1);
      return json({{QStringLiteral("order"), order}, {QStringLiteral("exported"), true}});
    }
    return error(404, QStringLiteral("no such call"));
  } catch (const std::exception &e) {
    qCWarning(lcWeb, "%s %s: %s", request.method.constData(), qPrintable(request.path), e.what());
    return error(500, QStringLiteral("the server failed; see its log"));
  }
}

} // namespace backend
