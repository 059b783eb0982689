#pragma once
// The wholesaler's own data in: a file of one kind (parts, prices, stock,
// order responses, ...) checked whole, then applied in one transaction, or
// nothing at all. See docs/exchange.md.

#include <QString>
#include <QStringList>

#include <functional>

namespace backend {

class Storage;

struct ImportOptions {
  QString kind; // parts, prices, stock, salespeople, dealers, accounts, ledger, invoice-lines,
                // order-responses, pictures
  QString file; // pictures: the folder
  bool dryRun = false;
  bool full = false;                       // parts: those missing from the file stop being sold
  QString encoding;                        // empty (detected), utf-8 or cp1254
  QString actor = QStringLiteral("admin"); // who runs it, for the record of runs
  // accounts: a new file (mode 0600) that gets one USER;PASSWORD line per new
  // account; without it new accounts have no password until one is set.
  QString passwordsOut;
};

struct ImportSummary {
  int added = 0, changed = 0, unchanged = 0, withdrawn = 0;
  // FILE:LINE: column NAME: reason, at most 100; the import changed nothing
  // when there are any.
  QStringList errors;
  QStringList unknownColumns; // named by the file, ignored
  QStringList changes;        // the first changes, for --dry-run
  QString sha256;
  bool ok() const { return errors.isEmpty(); }
  // "added N, changed N, unchanged N, withdrawn N"
  QString line() const;
};

// The kinds importFile() reads.
QStringList importKinds();

// Reads, checks and (unless dry) applies the file. Errors of the file are
// in the summary; a file that cannot be read at all, or a database that
// fails, raises std::runtime_error. Every run that gets past the checks is
// recorded in exchange_runs; the clients are told to refresh after a change.
// `progress` (may be empty) hears the rows read so far and the phase.
ImportSummary importFile(Storage &storage, const ImportOptions &options,
                         const std::function<void(const QString &phase, qint64 rows)> &progress = {});

} // namespace backend
