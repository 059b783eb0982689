#pragma once
// A file read by column name, whatever its kind, the way an import reads it:
//
//   sheets::Table table(sheets::openRows(path, options),
//                       {{"KOD", true}, {"ADI"}, {"LISTEFIYAT"}, ...}); // throws ReadError
//   report(table.unknownColumns());                 // ignored
//   const int kod = table.column("KOD"), fiyat = table.column("LISTEFIYAT");
//   while (table.next()) {                          // throws ReadError
//     const QString code = table.text(kod);
//     const auto price = table.numbers().minorUnits(table.text(fiyat), 2, table.line());
//     if (!price.ok()) error(table.name(), table.line(), "LISTEFIYAT", price.error);
//   }

#include <sheets/encoding.h>
#include <sheets/header.h>
#include <sheets/rowsource.h>
#include <sheets/values.h>

#include <memory>

namespace sheets {

struct OpenOptions {
  Encoding encoding = Encoding::Auto; // separated values only
  char separator = 0;                 // separated values only; 0: detected
};

// Opens a file by what its bytes are: an .xlsx workbook (a zip archive), an
// .xls workbook (a compound file), a BMEcat catalogue (XML), else separated
// values. Throws ReadError when it cannot be read. `path` names a file (its
// first bytes are read twice); bytes from a pipe or a request go to
// CsvReader::fromBytes or BmecatReader::fromBytes.
std::unique_ptr<RowSource> openRows(const QString &path, const OpenOptions &options = {});

class Table {
public:
  // Reads and maps the header row (the first record that is not blank).
  // Throws ReadError, with the header's line, when the file has no header,
  // a required column is missing or a known column is named twice.
  Table(std::unique_ptr<RowSource> source, QList<Column> columns, DecimalMark mark = DecimalMark::Unknown);

  // The next data row; rows whose fields are all blank are skipped. Throws
  // ReadError when the file is broken there, a field past the header's
  // columns holds a value, or a text file's record has fewer fields than
  // the header names (a line broken outside quotes would otherwise give two
  // rows of the wrong fields).
  bool next();
  int line() const { return source_->line(); }
  QString name() const { return source_->name(); }
  int headerLine() const { return headerLine_; }

  const HeaderMap &header() const { return header_; }
  QStringList unknownColumns() const { return header_.unknown(); }
  // The field of a column (by name or alias); -1 when the file lacks it.
  int column(QStringView name) const { return header_.index(name); }
  bool has(QStringView name) const { return header_.has(name); }

  // A field's text without the blanks around it; empty for a column the
  // file lacks (-1) or a short row.
  QString text(int field) const;
  QString text(QStringView column) const { return text(header_.index(column)); }

  // The file's decimal mark, learnt from its values (values.h).
  NumberConvention &numbers() { return numbers_; }
  RowSource &source() { return *source_; }

private:
  std::unique_ptr<RowSource> source_;
  HeaderMap header_;
  NumberConvention numbers_;
  int headerLine_ = 0;
  qsizetype named_ = 0; // the header's fields up to its last name
};

} // namespace sheets
