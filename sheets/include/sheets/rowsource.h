#pragma once
// A file read one record at a time, whatever its kind: separated values, a
// worksheet or a BMEcat catalogue. The first record is the header row.

#include <QString>
#include <QStringList>

namespace sheets {

class RowSource {
public:
  virtual ~RowSource() = default;

  // Moves to the next record; false at the end of the file. Throws
  // ReadError when the file is broken there.
  virtual bool next() = 0;
  // The 1-based line where the current record starts (a worksheet's row
  // number; a catalogue's line of the product's element).
  virtual int line() const = 0;
  // The fields of the current record.
  virtual qsizetype size() const = 0;
  // Field `i` as text; empty past size().
  virtual QString text(qsizetype i) const = 0;
  // The name errors are reported with (the file's name, or what the bytes
  // were called).
  virtual QString name() const = 0;

  // Whether field `i` is empty or blanks only.
  virtual bool isBlank(qsizetype i) const { return text(i).trimmed().isEmpty(); }

  // Whether a record may have fewer fields than the header (a worksheet's
  // rows end at their last cell); a text file's records may not, since a
  // short record is most often a line broken outside quotes.
  virtual bool shortRecordsAllowed() const { return true; }

  // All fields of the current record.
  QStringList texts() const;
};

} // namespace sheets
