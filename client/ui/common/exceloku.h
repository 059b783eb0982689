#pragma once
// Reading a list from a file the dealer brings: an Excel 97-2003 workbook
// (.xls), an Office Open XML workbook (.xlsx) or a text file of separated
// values (.csv, .txt). The counterpart of excelyaz.h.

#include <QList>
#include <QString>
#include <QStringList>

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

// Separated values from text already decoded (the text file reader's core).
QList<QStringList> AyrilmisDegerleriOku(const QString &metin, int enCokSatir = 100000);
