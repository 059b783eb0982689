#pragma once
// The values of the files' cells: numbers as Turkish ERPs, Excel and others
// write them, whole numbers, money to the kuruş, yes/no and dates. Pure
// functions; an empty (or blank) cell is absent, never zero; a wrong one
// says why.
//
// Numbers. Blanks around the text are ignored; a sign '-' or '+' may lead;
// then digits with at most one decimal mark and grouping marks between
// groups of three digits ("1.234.567,89", "1,234,567.89"). Which of '.' and
// ',' is the decimal mark:
//   - both appear: the last one is the decimal mark ("1.234,56", "1,234.56");
//   - one appears more than once: it groups thousands ("1.000.000") and the
//     number has no decimals ("1,2,3" is no number);
//   - one appears once before exactly three digits, after one to three
//     digits that do not start with 0 ("1.000", "12,345"): ambiguous; read
//     with the file's decimal mark when it is known, else a ',' as the
//     decimal comma and a '.' as the thousands dot (as Turkish programs write
//     them: "1.000" is a thousand, "2,500" is two and a half);
//   - one appears once otherwise: it is the decimal mark ("12,5", "1234.56",
//     "0.125", "1234,567").
// A text whose marks show the other decimal mark than the file's is wrong
// ("12.5" in a file of decimal commas). NumberConvention applies these
// rules across a whole file: the first value that shows a decimal mark
// fixes it for the rest, and a file whose earlier ambiguous value was read
// the other way is refused at the line that proves it, naming that value's
// line; nothing is silently read two ways.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace sheets {

template <typename T> struct Parsed {
  std::optional<T> value; // nothing when the text is empty or wrong
  QString error;          // why the text is wrong; empty otherwise

  bool ok() const { return error.isEmpty(); }
  bool absent() const { return error.isEmpty() && !value; }
};

enum class DecimalMark {
  Unknown, // not known yet: decided per value by the rules above
  Comma,
  Point,
};

// A number's digits as written, without grouping marks.
struct NumberText {
  bool negative = false;
  QString integer;  // digits, leading zeros removed ("" for 0)
  QString fraction; // the digits after the decimal mark
  // The decimal mark the text shows by itself; Unknown when it shows none
  // (no mark, or the ambiguous form).
  DecimalMark shows = DecimalMark::Unknown;
  // The ambiguous form ("1.000"): its reading came from `mark` (or the
  // default for an unknown mark).
  bool ambiguous = false;
};

Parsed<NumberText> splitNumber(QStringView text, DecimalMark mark = DecimalMark::Unknown);

// The number as a double (the nearest to its decimal digits).
Parsed<double> parseNumber(QStringView text, DecimalMark mark = DecimalMark::Unknown);
// The number rounded to `decimals` places, half away from zero, on its
// digits (so "2,675" with 2 gives 2.68, whatever the double of 2.675 is).
Parsed<double> parseDecimal(QStringView text, int decimals, DecimalMark mark = DecimalMark::Unknown);
// The number in minor units (kuruş with 2 decimals): "1.234,56" -> 123456,
// "-12,5" -> -1250, "0,005" -> 1; exact, so sums are exact. At most 18
// digits in all.
Parsed<qint64> parseMinorUnits(QStringView text, int decimals, DecimalMark mark = DecimalMark::Unknown);
// A whole number: "1.000" -> 1000, "3,00" -> 3; "3,5" is wrong.
Parsed<qint64> parseInteger(QStringView text, DecimalMark mark = DecimalMark::Unknown);

// Yes/no: 1/0, E/H, EVET/HAYIR, TRUE/FALSE (any case, Turkish letters
// folded: "Hayır", "evet").
Parsed<bool> parseBool(QStringView text);

// Dates: dd.MM.yyyy and d.M.yyyy (also with '/' or '-' between), yyyy-MM-dd,
// each optionally followed by a time ("13.12.2026 14:30", ISO
// "2026-12-13T14:30:00", with seconds, fractions and a zone 'Z' or
// "+03:00"). parseDate keeps the date and drops the time.
Parsed<QDate> parseDate(QStringView text);
// The date and time; a text without a zone is local time, without a time
// the start of the day.
Parsed<QDateTime> parseDateTime(QStringView text);

// The decimal mark of one file, learnt from its values (see above).
class NumberConvention {
public:
  explicit NumberConvention(DecimalMark mark = DecimalMark::Unknown);

  DecimalMark mark() const { return mark_; }

  // As the functions above, with the file's mark; `line` is the value's
  // line, named in a later error.
  Parsed<double> number(QStringView text, int line);
  Parsed<double> decimal(QStringView text, int decimals, int line);
  Parsed<qint64> minorUnits(QStringView text, int decimals, int line);
  Parsed<qint64> integer(QStringView text, int line);

private:
  Parsed<NumberText> split(QStringView text, int line);

  DecimalMark mark_;
  int ambiguousLine_ = 0; // the first ambiguous value read before the mark was known
  QString ambiguousText_;
};

// Converting a split number (for callers that split once and read twice).
Parsed<double> toDouble(const NumberText &number, int decimals = -1);
Parsed<qint64> toMinorUnits(const NumberText &number, int decimals);

} // namespace sheets
