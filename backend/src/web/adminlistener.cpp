/*
 * Serves the monitoring endpoints over plain HTTP. listen builds a QHttpServer whose three routes
 * answer liveness with fixed text, readiness through readinessProblem and metrics through
 * metricsText, each querying storage on every request. metricsText writes the database probe and
 * the process start first, then the counters this process keeps, through writeProcessMetrics, and
 * only when the probe succeeded the figures read from the database. Database failures never escape
 * a route: readiness turns them into a message, metrics into a zero up gauge or a shorter list.
 */
#include "web/adminlistener.h"

#include "base/metrics.h"
#include "storage/rows.h"
#include "storage/schema.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTextStream>

namespace backend {

namespace {

// Evaluated during static initialization, so it holds the moment this code was loaded, near
// process start, and stays the same for every scrape.
const qint64 processStart = QDateTime::currentSecsSinceEpoch();

QString labelValue(QString text)
{
  // Backslashes are doubled first; done later, they would double the ones added for quotes and
  // newlines. A value a"b becomes a\"b.
  return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
      .replace(QLatin1Char('"'), QLatin1String("\\\""))
      .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString number(double value)
{
  // Fifteen significant digits in the shorter of fixed or exponent form, so a bound of 0.25 prints
  // as 0.25 without trailing zeros.
  return QString::number(value, 'g', 15);
}

void writeHistogram(QTextStream &out, const char *name, const QString &labels,
                    const metrics::Histogram::Snapshot &h)
{
  // Labels are joined ahead of le with a comma, or le stands alone when there are none.
  const QString prefix = labels.isEmpty() ? QString() : labels + QLatin1Char(',');
  // Snapshot buckets hold per-bucket counts, while each le line must count everything at or below
  // its bound, so they are summed as they go: counts 2, 3, 1 print 2, 5, 6.
  quint64 cumulative = 0;
  for (size_t i = 0; i < metrics::Histogram::kBounds.size(); ++i) {
    cumulative += h.buckets[i];
    out << name << "_bucket{" << prefix << "le=\"" << number(metrics::Histogram::kBounds[i]) << "\"} "
        << cumulative << '\n';
  }
  // The +Inf line takes the snapshot's total count rather than the running sum.
  out << name << "_bucket{" << prefix << "le=\"+Inf\"} " << h.count << '\n';
  // Sum and count lines carry the labels in braces, and no braces at all for an unlabelled
  // histogram such as the fan-out one.
  const QString braces = labels.isEmpty() ? QString() : QLatin1Char('{') + labels + QLatin1Char('}');
  out << name << "_sum" << braces << ' ' << number(h.sumSeconds) << '\n';
  out << name << "_count" << braces << ' ' << h.count << '\n';
}

// The figures this process counts itself: connections, calls, logins,
// orders, notifications.
void writeProcessMetrics(QTextStream &out)
{
  const metrics::ServerMetrics &m = metrics::server();
  const auto family = [&out](const char *name, const char *type, const char *help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  };
  family("tarvesa_connections_open", "gauge",
         "Connections of this server by kind: before their hello, method sessions, notification channels.");
  out << "tarvesa_connections_open{kind=\"pending\"} " << m.connectionsPending.value() << '\n';
  out << "tarvesa_connections_open{kind=\"session\"} " << m.sessionsOpen.value() << '\n';
  out << "tarvesa_connections_open{kind=\"channel\"} " << m.channelsOpen.value() << '\n';
  family("tarvesa_calls_total", "counter", "Method calls answered by this server, by method and outcome.");
  for (const metrics::MethodCalls *calls : m.methods()) {
    // Methods never called in this process are left out; once any outcome of a method is nonzero,
    // every outcome is written, zeros included, so its series stay present from then on.
    quint64 any = 0;
    for (const metrics::Counter &c : calls->outcomes)
      any += c.value();
    if (any == 0)
      continue;
    // The index doubles as the outcome, so the outcomes array must follow the order of
    // metrics::Outcome.
    for (size_t i = 0; i < calls->outcomes.size(); ++i)
      out << "tarvesa_calls_total{method=\"" << labelValue(calls->method) << "\",outcome=\""
          << metrics::outcomeName(metrics::Outcome(i)) << "\"} " << calls->outcomes[i].value() << '\n';
  }
  family("tarvesa_call_duration_seconds", "histogram",
         "Time from a call's frame read to its answer ready (the wait for a worker included), by lane.");
  // One labelled histogram per lane, the index converted to metrics::Lane for its name, as with
  // the outcomes above.
  for (size_t lane = 0; lane < m.callDuration.size(); ++lane)
    writeHistogram(out, "tarvesa_call_duration_seconds",
                   QStringLiteral("lane=\"%1\"").arg(QLatin1String(metrics::laneName(metrics::Lane(lane)))),
                   m.callDuration[lane].snapshot());
  family("tarvesa_logins_refused_total", "counter",
         "Logins refused by this server (wrong name or password, unknown computer).");
  out << "tarvesa_logins_refused_total " << m.loginsRefused.value() << '\n';
  family("tarvesa_login_locks_total", "counter",
         "Computers or addresses locked out of the login after too many failures.");
  out << "tarvesa_login_locks_total " << m.loginLocks.value() << '\n';
  family("tarvesa_orders_saved_total", "counter", "Orders saved through this server.");
  out << "tarvesa_orders_saved_total " << m.ordersSaved.value() << '\n';
  family("tarvesa_notifications_total", "counter", "Notifications this server passed on to its channels.");
  out << "tarvesa_notifications_total " << m.notifications.value() << '\n';
  family("tarvesa_notification_fanout_seconds", "histogram",
         "Time from a notification's arrival to its last channel written.");
  writeHistogram(out, "tarvesa_notification_fanout_seconds", QString(), m.notificationFanout.snapshot());
}

} // namespace

bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
  // The last colon splits host from port, so the colons of an IPv6 address stay in the host:
  // "[::1]:9091" gives [::1], unbracketed to ::1 below, and 9091. No colon, or one at position 0,
  // means no host and fails.
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0)
    return false;
  QString host = text.left(colon);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
    host = host.mid(1, host.size() - 2);
  bool ok = false;
  // An empty or non-numeric port fails toInt; 0 passes the range check.
  const int number = text.mid(colon + 1).toInt(&ok);
  QHostAddress parsed;
  if (!ok || number < 0 || number > 65535 || !parsed.setAddress(host))
    return false;
  *address = parsed;
  *port = quint16(number);
  return true;
}

QString readinessProblem(Storage &storage)
{
  try {
    // MAX over an empty table yields NULL, which toInt reads as 0.
    const int version =
        scalar(storage.db(), QStringLiteral("SELECT MAX(version) FROM schema_version")).toInt();
    const int known = int(schemaMigrations().size());
    // Ready only when the highest applied version equals the number of migrations this server
    // knows; a database behind or ahead of it both report the mismatch.
    if (version != known)
      return QStringLiteral("the database has schema %1, this server %2").arg(version).arg(known);
    return QString();
  } catch (const std::exception &e) {
    // simplified() folds the driver's newlines so the 503 body stays one line.
    return QStringLiteral("the database does not answer: %1").arg(QString::fromUtf8(e.what()).simplified());
  }
}

QByteArray metricsText(Storage &storage)
{
  QByteArray text;
  QTextStream out(&text);
  const auto family = [&out](const char *name, const char *type, const char *help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  };
  // Announced before the probe and written after it, so a failure at db() or at the statement both
  // leave the gauge at 0.
  family("tarvesa_up", "gauge", "Whether the database answered this scrape (1) or not (0).");
  QSqlDatabase db;
  double roundTrip = 0;
  bool up = false;
  try {
    db = storage.db();
    QElapsedTimer clock;
    clock.start();
    scalar(db, QStringLiteral("SELECT 1"));
    // Only the trivial statement is timed, not obtaining the connection.
    roundTrip = clock.nsecsElapsed() / 1e9;
    up = true;
  } catch (const std::exception &) {
  }
  out << "tarvesa_up " << (up ? 1 : 0) << '\n';
  family("tarvesa_process_start_time_seconds", "gauge",
         "Start of the server process, seconds since the epoch.");
  out << "tarvesa_process_start_time_seconds " << processStart << '\n';
  // Process counters come before the database section, so they appear even when the database is
  // down.
  writeProcessMetrics(out);
  // Without a database every further figure would fail, so the scrape ends here; QTextStream
  // buffers, and without the flush the array would miss its tail.
  if (!up) {
    out.flush();
    return text;
  }
  family("tarvesa_database_roundtrip_seconds", "gauge",
         "Time of one trivial statement on the database, measured by this scrape.");
  out << "tarvesa_database_roundtrip_seconds " << QString::number(roundTrip, 'f', 6) << '\n';
  try {
    family("tarvesa_schema_version", "gauge", "Schema version of the database.");
    out << "tarvesa_schema_version "
        << scalar(db, QStringLiteral("SELECT MAX(version) FROM schema_version")).toInt() << '\n';
    family("tarvesa_session_tokens", "gauge",
           "Logged-in sessions of the site (every server of the database).");
    out << "tarvesa_session_tokens "
        << scalar(db, QStringLiteral("SELECT COUNT(*) FROM sessions")).toLongLong() << '\n';
    family("tarvesa_accounts", "gauge", "Accounts of the site by state.");
    out << "tarvesa_accounts{state=\"active\"} "
        << scalar(db, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE active = 1")).toLongLong() << '\n';
    out << "tarvesa_accounts{state=\"disabled\"} "
        << scalar(db, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE active <> 1")).toLongLong() << '\n';
    family("tarvesa_orders", "gauge", "Orders in the database.");
    out << "tarvesa_orders " << scalar(db, QStringLiteral("SELECT COUNT(*) FROM orders")).toLongLong()
        << '\n';
    family("tarvesa_exchange_runs_total", "counter",
           "Imports and exports run on the site (every server and command), by direction and kind.");
    // Grouped and ordered, so each direction and kind is one series and they come out in the same
    // order every scrape.
    QSqlQuery q = exec(db, QStringLiteral("SELECT direction, kind, COUNT(*) AS runs FROM exchange_runs "
                                          "GROUP BY direction, kind ORDER BY direction, kind"));
    const RowReader in(q);
    while (q.next())
      out << "tarvesa_exchange_runs_total{direction=\"" << labelValue(in.toString("direction"))
          << "\",kind=\"" << labelValue(in.toString("kind")) << "\"} " << in.toLongLong("runs") << '\n';
  } catch (const std::exception &) {
    // The figures read so far stand; the scrape still parses.
  }
  // As above, the array is complete only once the stream's buffer is written.
  out.flush();
  return text;
}

AdminListener::AdminListener(Storage &storage) : storage_(storage) {}

// Defined here because QHttpServer is only forward-declared in the header, and unique_ptr needs
// the full type to delete it.
AdminListener::~AdminListener() = default;

bool AdminListener::listen(const QHostAddress &address, quint16 port, QString *error)
{
  // Each call builds a new server with fresh routes, replacing any earlier one; it lives in http_,
  // so it goes with the listener whose storage_ the routes use.
  http_ = std::make_unique<QHttpServer>();
  http_->route(QStringLiteral("/healthz"),
               [] { return QHttpServerResponse("text/plain; charset=utf-8", QByteArrayLiteral("ok\n")); });
  http_->route(QStringLiteral("/readyz"), [this] {
    const QString problem = readinessProblem(storage_);
    if (problem.isEmpty())
      return QHttpServerResponse("text/plain; charset=utf-8", QByteArrayLiteral("ready\n"));
    return QHttpServerResponse("text/plain; charset=utf-8", problem.toUtf8() + '\n',
                               QHttpServerResponse::StatusCode::ServiceUnavailable);
  });
  http_->route(QStringLiteral("/metrics"), [this] {
    return QHttpServerResponse("text/plain; version=0.0.4; charset=utf-8", metricsText(storage_));
  });
  // listen returns the bound port, or 0 on failure; asking for port 0 takes a free port, which
  // port() then reports.
  port_ = http_->listen(address, port);
  if (port_ == 0) {
    if (error)
      *error = QStringLiteral("cannot listen on %1 port %2").arg(address.toString()).arg(port);
    // The failed server is dropped, so a later listen starts afresh.
    http_.reset();
    return false;
  }
  return true;
}

} // namespace backend
