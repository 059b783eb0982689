#pragma once
// Header rows matched by name. A file's header names its columns in any
// order and in any case, with or without Turkish letters: "Kod", "KOD" and
// "kod" are one column, so are "İSK1", "Isk 1" and "ISK1", "Barkod" and
// "BARKOD", "Ürün Adı" and "URUNADI".

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace sheets {

// A header name as it is compared: letters without their marks (Ç Ğ İ Ö Ş
// Ü and the dotless ı as C G I O S U and I, â as A), upper case, without
// blanks, '_', '-' and '.'.
QString foldHeader(QStringView name);

struct Column {
  QString name; // the name the program reads it by, e.g. "KOD"
  bool required = false;
  QStringList aliases; // other names a file may give it ("STOKKODU")
};

class HeaderMap {
public:
  HeaderMap() = default;
  explicit HeaderMap(QList<Column> columns);

  // Maps a header row to the known columns. Returns what is wrong with it,
  // one message each (required columns missing, a known column named
  // twice); empty when it can be read.
  QStringList map(const QStringList &header);

  // The field of a known column (by its name or an alias, folded); -1 when
  // the file lacks it or the name is not a known column.
  int index(QStringView column) const;
  bool has(QStringView column) const { return index(column) >= 0; }

  // The known columns the file has (their program names, in file order).
  QStringList present() const;
  // The required columns it lacks.
  QStringList missing() const;
  // The file's header texts that name no known column, as written; they are
  // ignored.
  QStringList unknown() const { return unknown_; }
  // The fields of the header row.
  qsizetype width() const { return width_; }

  const QList<Column> &columns() const { return columns_; }

private:
  int columnNumber(QStringView name) const;

  QList<Column> columns_;
  QHash<QString, int> byName_; // folded names and aliases -> column number
  QList<int> fieldOf_;         // per column: its field, or -1
  QStringList unknown_;
  qsizetype width_ = 0;
};

} // namespace sheets
