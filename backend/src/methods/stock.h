#pragma once
// Catalogue look-ups other parts of the server build on.

#include <QHash>
#include <QList>
#include <QStringList>

namespace backend {

struct ServerContext;

// The items found exactly by each key: for every key (as compactForSearch
// folds it) that equals an item's own code, barcode, OEM number (oem_no,
// oem1..oem4) or finish code, the stock numbers of those items in ascending
// order; several numbers mean the key is ambiguous. A key that finds nothing
// is absent from the answer. A thousand keys take one statement.
QHash<QString, QList<int>> stockNumbersByKeys(ServerContext &context, const QStringList &compactKeys);

} // namespace backend
