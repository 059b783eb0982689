#pragma once
// The exchange with the wholesaler's ERP as admin commands: import, imports
// (the runs recorded) and export orders. Each run that changes something is
// recorded in the audit trail.

#include "admin/commands.h"

namespace backend {

class Storage;

// import KIND FILE [--dry-run] [--full] [--encoding utf-8|cp1254]
int importCommand(Storage &storage, const AdminCaller &caller, const QStringList &args,
                  const QCommandLineParser &parser);
// imports: every import and export run recorded.
int listExchangeRuns(Storage &storage);
// integration-key create NAME | list | revoke NAME (the key is printed once)
int integrationKeyCommand(Storage &storage, const AdminCaller &caller, const QStringList &args);
// export orders --to DIR [--format opentrans|csv] [--since DATE --again]
int exportCommand(Storage &storage, const AdminCaller &caller, const QStringList &args,
                  const QCommandLineParser &parser);

} // namespace backend
