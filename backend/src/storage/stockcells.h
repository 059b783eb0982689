#pragma once
// The cells of a stock answer row that do not depend on the dealer, kept
// encoded in the search list (stock_list.cells) when its row is written, so
// that a search copies them into its answer instead of reading and encoding
// some thirty columns per row.
//
// stock_list.cells is a sequence of CBOR items, in the answer row's order,
// in three runs between which the dealer's cells go:
//   head:   STOK_STOKNO, BARKOD, ADI, MARKA, MODEL, FINISHKOD, KDV
//   (the price cells FIYAT .. K)
//   middle: Y, DURUM, DEPO2, RESIM, OEM1 .. OZELKOD, KALAN
//   (ALINANSIPARIS, the quantity on open orders)
//   tail:   VERILENSIPARIS, BARKOD_BARKODNO, DPKOD, PKOD
//   (ESKIFIYAT, INDIRIM)
// Both engines compute it with the SQL function stock_cells(...) over the
// row's columns (stockCellsOfRow): SQLite's is registered on every
// connection (registerStockCells), PostgreSQL's is created by the schema.

#include <QString>

#include <optional>
#include <string_view>

struct sqlite3;

namespace backend {

// "stock_cells(...)" over the columns of the row at hand, of stock_items or
// stock_list, which name them alike.
QString stockCellsOfRow();

struct StockCellRuns {
  std::string_view head, middle, tail;
};

// The three runs of a row's stock_list.cells; nullopt when the bytes are not
// such a sequence.
std::optional<StockCellRuns> splitStockCells(std::string_view cells);

// Makes stock_cells() known to an SQLite connection.
void registerStockCells(sqlite3 *db);

} // namespace backend
