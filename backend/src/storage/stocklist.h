#pragma once
// The search list and its keys: stock_list (the items in name order with
// their search texts and answer cells), stock_keys (the exact look-up keys)
// and stock_number_suffixes (the number-search rows), derived from
// stock_items. The schema's upgrades build them; triggers note each changed
// item and refreshStockList brings the list up to date.

#include "storage/storage.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace backend {

// The kinds of key a stock item is found by exactly (stock_keys.kind).
enum class StockKeyKind {
  Code = 1,
  Barcode = 2,
  OemNo = 3,
  Oem1 = 4,
  Oem2 = 5,
  Oem3 = 6,
  Oem4 = 7,
  FinishCode = 8,
  ManufacturerCode = 9,
};

// Writes the stock_keys rows of every item of stock_items (their own code,
// barcode, OEM numbers and finish code folded with compactForSearch; empty
// keys are left out), after removing any there were. For a schema step or a
// bulk load, inside the caller's transaction.
void rebuildStockKeys(QSqlDatabase &db);

// Builds stock_list (the search list in name order, with its search index)
// from every item of stock_items, after removing what it held, and forgets
// the noted changes. For a schema step or a bulk load, inside the caller's
// transaction.
void rebuildStockList(QSqlDatabase &db);

// Copies the cells of the items `chosen` (an SQL query of stoknos) from
// stock_items into their rows of stock_list in place and forgets their noted
// changes: for changes that leave their search texts and names as they were
// (prices, discounts, stock), so their places and search rows stay. Inside
// the caller's transaction.
void updateStockListRows(QSqlDatabase &db, const QString &chosen);

// Whether the items holding `word` in their search text are found through
// stock_number_suffixes: plain ASCII, six characters or more, a digit.
bool isNumberWord(const QString &word);

// Writes the stock_number_suffixes rows of every item of stock_list, after
// removing any there were (see schema version 10). For a schema step or a
// bulk load, inside the caller's transaction.
void rebuildNumberSuffixes(QSqlDatabase &db);

// Brings stock_list up to date with the items whose changes were noted in
// stock_list_changes, in a transaction of its own; returns whether there
// were any. The search calls it before it reads.
bool refreshStockList(QSqlDatabase &db);

// Runs `load` inside the caller's transaction with the secondary indexes and
// the triggers of `tables` set aside, and puts them back afterwards, so that
// a bulk load builds every index once instead of row by row. What the
// triggers would have written is the load's to write.
void withIndexesAside(QSqlDatabase &db, const QStringList &tables, const std::function<void()> &load);

// Encodes the cells of every row of the list (see stockcells.h); a schema step.
void fillStockCells(QSqlDatabase &db);

// The texts a part is found by: its search text is their folded words, with
// its code and first OEM number once more without blanks and marks.
struct StockTexts {
  QString code, name, oem, oem1, oem2, oem3, barcode, brand, manufacturer, finish;
};
QString stockSearchText(const StockTexts &texts);

} // namespace backend
