#pragma once
// The parts catalogue's search engine over the search list
// (storage/stocklist.h): the stock search and its answer written straight
// from the list's cells, the new and the campaign items, the exact look-up
// by keys.

#include "storage/storage.h"

#include <wire/tablemap.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace backend {

// A sample of the search list kept in memory for the search.
class StockSample;
std::shared_ptr<StockSample> newStockSample();

// What the search works on: the storage and the sample of its list.
struct CatalogContext {
  Storage &storage;
  std::shared_ptr<StockSample> stockSample = newStockSample();
};

bool dealerGetsCampaigns(CatalogContext &context, int carino);
// Items whose search text holds every word of `text`, and items one of whose
// keys equals the whole text folded: exact keys first, then codes and first
// OEM numbers that start with the text, then by name and stock number; at
// most `maxRows` of them.
wire::TableMap searchStock(CatalogContext &context, const QString &text, bool campaignsAllowed,
                           int maxRows = 10000);
// The same search as the method answers it: the table's CBOR as
// TableMap::toCbor writes it, each row written once, straight from the
// database's cells. When the answer holds more than `firstRows` rows (and
// `sendFirst` is given), the table of its first `firstRows` rows goes to
// `sendFirst` as soon as they are read, before the rest are.
QByteArray searchStockAnswer(CatalogContext &context, const QString &text, bool campaignsAllowed,
                             int maxRows = 10000, qint64 firstRows = 0,
                             const std::function<void(const QByteArray &)> &sendFirst = {});
// The new items, newest first, and the campaign items by name (none when
// `campaigns` is false), as tables and, written straight from the list's
// cells, as the methods answer them (with first rows as searchStockAnswer).
wire::TableMap newItems(CatalogContext &context, bool campaignsAllowed);
QByteArray newItemsAnswer(CatalogContext &context, bool campaignsAllowed, qint64 firstRows = 0,
                          const std::function<void(const QByteArray &)> &sendFirst = {});
wire::TableMap campaignItems(CatalogContext &context, bool campaigns);
QByteArray campaignItemsAnswer(CatalogContext &context, bool campaigns, qint64 firstRows = 0,
                               const std::function<void(const QByteArray &)> &sendFirst = {});
// The items found exactly by each key: for every key (as compactForSearch
// folds it) that equals an item's own code, barcode, OEM number (oem_no,
// oem1..oem4) or finish code, the stock numbers of those items in ascending
// order; several numbers mean the key is ambiguous. A key that finds nothing
// is absent from the answer. A thousand keys take one statement.
QHash<QString, QList<int>> stockNumbersByKeys(CatalogContext &context, const QStringList &compactKeys);

} // namespace backend
