/*
 * Runs the admin commands of the ERP exchange: file import, the list of recorded exchange runs,
 * order export and integration keys. Each function takes the already split command line, with
 * args[0] as the command and its operands after it, and returns the process exit code: 0 when
 * done, 1 when the work failed and 2 for a usage error. Import and export print their results to
 * stdout and then write an audit line through auditAdminCommand. Integration key actions only log.
 * A std::exception thrown by the exchange code is logged and becomes exit code 1.
 */
#include "admin/exchangecommands.h"

#include "base/logging.h"
#include "exchange/importer.h"
#include "exchange/integrationkeys.h"
#include "exchange/orderexport.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace backend {

int importCommand(Storage &storage, const AdminCaller &caller, const QStringList &args,
                  const QCommandLineParser &parser)
{
  // All options are read from the operands and flags before anything is checked, so that the usage
  // test below sees the whole call.
  ImportOptions importOptions;
  importOptions.kind = args.value(1);
  importOptions.file = args.value(2);
  importOptions.dryRun = parser.isSet(QStringLiteral("dry-run"));
  importOptions.full = parser.isSet(QStringLiteral("full"));
  importOptions.encoding = parser.value(QStringLiteral("encoding"));
  importOptions.passwordsOut = parser.value(QStringLiteral("passwords-out"));
  importOptions.actor = caller.actor;
  // Exit 2 when KIND is not one that importKinds lists, when FILE is missing, or when there are
  // extra operands; "import KIND a.csv b.csv" has four args and is refused.
  if (!importKinds().contains(importOptions.kind) || importOptions.file.isEmpty() || args.size() > 3) {
    qCCritical(lcAdmin,
               "usage: tarvesa-server import KIND FILE|DIR [--dry-run] [--full] [--encoding utf-8|cp1254] "
               "[--passwords-out FILE]; KIND is one of %s",
               qPrintable(importKinds().join(QStringLiteral(", "))));
    return 2;
  }
  // Checked before storage is touched, so an unreadable path ends as a usage error (2) rather than
  // a failed run (1). FILE may also be a folder, as the usage text says.
  if (!QFileInfo(importOptions.file).isReadable()) {
    qCCritical(lcAdmin, "cannot read %s", qPrintable(importOptions.file));
    return 2;
  }
  // Progress on a terminal only: the phase, its rows so far and their rate,
  // and the time since the start, on one line.
  const bool terminal = ::isatty(STDERR_FILENO);
  QElapsedTimer clock, phaseClock;
  clock.start();
  phaseClock.start();
  QString lastPhase;
  // importFile calls this with each phase and its row count. A new phase name restarts phaseClock,
  // so the rate counts only that phase: 50000 rows after 2000 ms give 25000 rows/s. The qMax keeps
  // the divisor at 1 ms or more, and the trailing spaces cover a longer line printed before it,
  // since \r only returns to the start of the line.
  const auto progress = [&](const QString &phase, qint64 rows) {
    if (!terminal)
      return;
    if (phase != lastPhase) {
      lastPhase = phase;
      phaseClock.restart();
    }
    if (rows > 0)
      fprintf(stderr, "\r%s: %lld rows, %.0f rows/s, %.0f s          ", qPrintable(phase),
              static_cast<long long>(rows), rows * 1000.0 / qMax<qint64>(1, phaseClock.elapsed()),
              clock.elapsed() / 1000.0);
    else
      fprintf(stderr, "\r%s, %.0f s                              ", qPrintable(phase),
              clock.elapsed() / 1000.0);
  };
  QTextStream out(stdout);
  try {
    const ImportSummary summary = importFile(storage, importOptions, progress);
    // Blanks the progress line, 79 columns wide, so that the results printed to stdout do not land
    // on top of it.
    if (terminal)
      fprintf(stderr, "\r%79s\r", "");
    for (const QString &column : summary.unknownColumns)
      out << "ignored column " << column << '\n';
    for (const QString &error : summary.errors)
      out << error << '\n';
    // A refused import exits with 1 after its errors are printed, and it writes no audit line.
    if (!summary.ok()) {
      out << "nothing was changed\n";
      out.flush();
      qCWarning(lcAdmin, "import %s %s refused: %lld errors", qPrintable(importOptions.kind),
                qPrintable(importOptions.file), static_cast<long long>(summary.errors.size()));
      return 1;
    }
    // Only a dry run lists each change; a real run prints just the summary line.
    if (importOptions.dryRun)
      for (const QString &change : summary.changes)
        out << change << '\n';
    // Unchanged rows do not count here, so a file that matches the database exactly reports
    // "nothing to change".
    if (summary.added + summary.changed + summary.withdrawn == 0)
      out << "nothing to change\n";
    // The same summary line goes into the audit trail below, so dry runs are recorded too, marked
    // by the "dry run: " prefix.
    out << (importOptions.dryRun ? "dry run: " : "") << summary.line() << '\n';
    // The command's log line, with the file's hash.
    auditAdminCommand(storage, caller, QStringLiteral("import"),
                      importOptions.kind + QLatin1Char(' ') + importOptions.file, QString(),
                      (importOptions.dryRun ? QStringLiteral("dry run: ") : QString()) + summary.line() +
                          QStringLiteral(", sha256 ") + summary.sha256);
    return 0;
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "import %s: %s", qPrintable(importOptions.kind), e.what());
    return 1;
  }
}

// Prints one tab-separated line per recorded run, in id order, with only the first 16 characters
// of its sha256. This command has no try block, unlike the others.
int listExchangeRuns(Storage &storage)
{
  QSqlQuery q = exec(storage.db(),
                     QStringLiteral("SELECT started_at, actor, direction, kind, file_name, sha256, dry_run, "
                                    "added, changed, unchanged, withdrawn FROM exchange_runs ORDER BY id"));
  QTextStream out(stdout);
  const RowReader in(q);
  while (q.next())
    out << in.toString("started_at") << '\t' << in.toString("actor") << '\t' << in.toString("direction")
        << ' ' << in.toString("kind") << (in.toInt("dry_run") ? " (dry run)" : "") << '\t'
        << in.toString("file_name") << '\t' << in.toString("sha256").left(16) << "\tadded "
        << in.toInt("added") << ", changed " << in.toInt("changed") << ", unchanged " << in.toInt("unchanged")
        << ", withdrawn " << in.toInt("withdrawn") << '\n';
  return 0;
}

int exportCommand(Storage &storage, const AdminCaller &caller, const QStringList &args,
                  const QCommandLineParser &parser)
{
  // The only export kind is "orders", and --to is required.
  if (args.value(1) != QLatin1String("orders") || !parser.isSet(QStringLiteral("to"))) {
    qCCritical(lcAdmin, "usage: tarvesa-server export orders --to DIR [--format opentrans|csv] "
                        "[--since DATE --again]");
    return 2;
  }
  ExportOptions exportOptions;
  exportOptions.folder = parser.value(QStringLiteral("to"));
  const QString format = parser.value(QStringLiteral("format")).toLower();
  // The format is compared in lower case, so "CSV" is accepted; any other value is a usage error.
  if (format != QLatin1String("opentrans") && format != QLatin1String("csv")) {
    qCCritical(lcAdmin, "--format must be opentrans or csv");
    return 2;
  }
  exportOptions.format = format == QLatin1String("csv") ? OrderFormat::Csv : OrderFormat::OpenTrans;
  exportOptions.again = parser.isSet(QStringLiteral("again"));
  // A missing or malformed --since gives an invalid QDate, which the next check catches.
  exportOptions.since = QDate::fromString(parser.value(QStringLiteral("since")), Qt::ISODate);
  // --again and --since must both be given or both be left out, and with --again the date must
  // parse as yyyy-MM-dd. Either flag alone, or a date in any other form, exits with 2.
  if (exportOptions.again != parser.isSet(QStringLiteral("since")) ||
      (exportOptions.again && !exportOptions.since.isValid())) {
    qCCritical(lcAdmin, "--again and --since go together, the date as yyyy-MM-dd");
    return 2;
  }
  exportOptions.actor = caller.actor;
  try {
    const ExportResult result = exportOrders(storage, exportOptions);
    QTextStream(stdout) << "written " << result.written << '\n';
    auditAdminCommand(storage, caller, QStringLiteral("export"),
                      QStringLiteral("orders into ") + exportOptions.folder, QString(),
                      QStringLiteral("%1 written").arg(result.written));
    return 0;
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "export orders: %s", e.what());
    return 1;
  }
}

// Dispatches on args[1]. Each action needs an exact operand count: create and revoke take a name
// (three args), list takes none (two args). Any other call falls through to the usage message at
// the end.
int integrationKeyCommand(Storage &storage, const AdminCaller &caller, const QStringList &args)
{
  const QString action = args.value(1), name = args.value(2);
  QTextStream out(stdout);
  try {
    if (action == QLatin1String("create") && !name.isEmpty() && args.size() == 3) {
      out << createIntegrationKey(storage, name) << '\n'; // shown this once only
      qCInfo(lcAdmin, "integration key %s made by %s", qPrintable(name), qPrintable(caller.actor));
      return 0;
    }
    if (action == QLatin1String("list") && args.size() == 2) {
      // An empty lastUsedAt prints as "never" and an empty revokedAt as "valid", so the columns
      // are never blank.
      for (const IntegrationKey &key : integrationKeys(storage))
        out << key.name << "\tmade " << key.createdAt << "\tused "
            << (key.lastUsedAt.isEmpty() ? QStringLiteral("never") : key.lastUsedAt) << '\t'
            << (key.revokedAt.isEmpty() ? QStringLiteral("valid")
                                        : QStringLiteral("revoked ") + key.revokedAt)
            << '\n';
      return 0;
    }
    if (action == QLatin1String("revoke") && !name.isEmpty() && args.size() == 3) {
      // revokeIntegrationKey returns false when no valid key has that name; this exits 1, not 2.
      if (!revokeIntegrationKey(storage, name)) {
        qCCritical(lcAdmin, "no valid integration key is named %s", qPrintable(name));
        return 1;
      }
      qCInfo(lcAdmin, "integration key %s revoked by %s", qPrintable(name), qPrintable(caller.actor));
      return 0;
    }
  } catch (const std::exception &e) {
    qCCritical(lcAdmin, "integration-key %s: %s", qPrintable(action), e.what());
    return 1;
  }
  // Reached for an unknown action or a wrong operand count, for example "create" with no name.
  qCCritical(lcAdmin, "usage: tarvesa-server integration-key create NAME | list | revoke NAME");
  return 2;
}

} // namespace backend
