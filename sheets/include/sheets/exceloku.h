#pragma once
// Reading a list from a file the dealer brings: an Excel 97-2003 workbook
// (.xls), an Office Open XML workbook (.xlsx) or a text file of separated
// values (.csv, .txt). The counterpart of the client's excelyaz.h; shared by
// the client (its quick order) and the server (its imports).

#include <sheets/rowsource.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace sheets {

// The cells of the first worksheet (of the file's one table), row by row,
// each as the text a user would type: numbers without grouping, a decimal
// comma, whole numbers without decimals (so a barcode stays its digits),
// dates as "dd.MM.yyyy". Trailing empty cells are dropped; empty rows stay
// empty lists. At most `enCokSatir` rows are read.
//
// Text files are read as UTF-8, or as Windows Turkish (1254) when they are
// not valid UTF-8; the separator is the one of tab, semicolon and comma that
// the first line holds most; fields may be quoted with '"'.
//
// Throws std::runtime_error with a message for the user when the file cannot
// be opened, is larger than a list file can be (32 MiB), or is not of the
// kind its extension says.
QList<QStringList> TabloDosyasiOku(const QString &dosyaAdi, int enCokSatir = 100000);

// Separated values from text already decoded (read leniently by CsvReader:
// an unterminated quote takes the rest, blank lines are empty rows).
QList<QStringList> AyrilmisDegerleriOku(const QString &metin, int enCokSatir = 100000);

// The first worksheet of an .xlsx or .xls workbook (by its bytes, whatever
// its name) as rows for an import: cells as TabloDosyasiOku gives them,
// line() the sheet's row number.
// An .xlsx sheet is unpacked and parsed as it is read, whatever its size
// (its shared texts are held, up to 256 MiB unpacked); an .xls workbook
// (65,536 rows at most) is read whole on open. Throws ReadError.
std::unique_ptr<RowSource> openWorkbook(const QString &dosyaAdi);

} // namespace sheets
