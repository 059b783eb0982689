#pragma once
// The dealers' orders out to the wholesaler's ERP: one file per order,
// openTRANS 2.1 ORDER or CSV, each order written exactly once.

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

namespace backend {

class Storage;

enum class OrderFormat { OpenTrans, Csv };

struct ExportOptions {
  QString folder;
  OrderFormat format = OrderFormat::OpenTrans;
  // Recovery: the orders placed on or after `since` again, whether exported
  // or not (and nothing else).
  bool again = false;
  QDate since;
  QString actor = QStringLiteral("admin"); // who runs it, for the record of runs
};

struct ExportResult {
  int written = 0;
  QStringList files;
};

// The file of one order as `format` writes it; empty when there is no such
// order.
QByteArray orderDocument(Storage &storage, int order, OrderFormat format);
// Its file name in the export folder: order-<number>.xml or .csv.
QString orderFileName(int order, OrderFormat format);

// Writes every order not yet exported (or, with `again`, those since the
// date) into the folder. Each file is written under a temporary name, synced
// and renamed into place; only then is its order marked exported, so a run
// cut short writes the same file again the next time, never a second order.
// Raises std::runtime_error (with the reason) when the folder cannot be
// written; the orders written until then stay marked.
ExportResult exportOrders(Storage &storage, const ExportOptions &options);

} // namespace backend
