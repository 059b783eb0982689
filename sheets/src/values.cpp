#include <sheets/header.h>
#include <sheets/values.h>

#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <string>

namespace sheets {

namespace {

// wrong sets only the error and good sets only the value; a Parsed with neither is the blank
// result.
template <typename T> Parsed<T> wrong(const QString &why)
{
  Parsed<T> p;
  p.error = why;
  return p;
}

template <typename T> Parsed<T> good(T value)
{
  Parsed<T> p;
  p.value = std::move(value);
  return p;
}

QString quoted(QStringView text)
{
  return QLatin1Char('"') + text.toString() + QLatin1Char('"');
}

QString markName(DecimalMark mark)
{
  return mark == DecimalMark::Comma ? QStringLiteral("decimal comma") : QStringLiteral("decimal point");
}

// Whether `group` is the first group of a grouped number: 1-3 digits, no
// leading zero.
bool firstGroup(QStringView group)
{
  return !group.isEmpty() && group.size() <= 3 && group[0] != u'0';
}

// The digits of integer.fraction rounded to `decimals` places, half away
// from zero.
void roundDigits(QString &integer, QString &fraction, int decimals)
{
  // Decimals are clamped to 0..18, and missing places are padded with zeros, so integer "1" with
  // fraction "5" at 3 places gives fraction "500".
  decimals = std::clamp(decimals, 0, 18);
  if (fraction.size() <= decimals) {
    fraction += QString(decimals - fraction.size(), u'0');
    return;
  }
  // Only the first dropped digit decides, so .2449 at 2 places gives .24. The sign lives apart in
  // NumberText, which makes this rounding half away from zero.
  const bool up = fraction[decimals] >= u'5';
  fraction.truncate(decimals);
  if (!up)
    return;
  // The carry runs over integer and fraction as one digit string. For example, "9" and "995" at 2
  // places becomes "999", every 9 turns to 0, i ends at -1 and a 1 is prepended, giving "1000",
  // which splits back into "10" and "00".
  QString all = integer + fraction;
  qsizetype i = all.size() - 1;
  for (; i >= 0; --i) {
    if (all[i] == u'9') {
      all[i] = u'0';
    } else {
      all[i] = QChar(all[i].unicode() + 1);
      break;
    }
  }
  if (i < 0)
    all.prepend(u'1');
  integer = all.left(all.size() - decimals);
  fraction = all.right(decimals);
  // Leading zeros are dropped to match splitNumber, where zero is the empty integer: "" and "5" at
  // 0 places becomes "1" and "".
  while (integer.startsWith(u'0'))
    integer.remove(0, 1);
}

constexpr int kMostIntegerDigits = 15;

// Reads at least `least` and at most `most` digits from i into out, advancing i even when it
// fails. It also fails when another digit follows, so "12345" with most 4 is refused rather than
// cut.
bool readDigits(QStringView s, qsizetype &i, int least, int most, int &out)
{
  qsizetype start = i;
  out = 0;
  while (i < s.size() && i - start < most && s[i] >= u'0' && s[i] <= u'9')
    out = out * 10 + (s[i++].unicode() - '0');
  return i - start >= least && (i >= s.size() || !(s[i] >= u'0' && s[i] <= u'9'));
}

// offsetSeconds counts only when hasZone is set; a "Z" leaves it at 0.
struct DateParts {
  QDate date;
  QTime time;
  bool hasTime = false;
  bool hasZone = false;
  int offsetSeconds = 0;
};

// Accepts year-first text with dashes, or day-first text where '.', '/' or '-' is used twice alike
// and the year has exactly four digits. A time may follow after a space or 'T': H:mm, optional
// :ss, optional fraction, optional zone. The whole text must be consumed, and QDate and QTime must
// accept the values, so a day 31 in February is refused.
std::optional<DateParts> splitDate(QStringView t)
{
  DateParts parts;
  qsizetype i = 0;
  int a = 0, b = 0, c = 0;
  const qsizetype firstStart = i;
  if (!readDigits(t, i, 1, 4, a) || i >= t.size() + 1)
    return std::nullopt;
  const qsizetype firstLength = i - firstStart;
  if (i >= t.size())
    return std::nullopt;
  const QChar sep = t[i];
  // The first number's length picks the form: four digits before a dash mean year first, one or
  // two mean day first, and three digits match neither.
  if (firstLength == 4 && sep == u'-') {
    ++i;
    if (!readDigits(t, i, 1, 2, b) || i >= t.size() || t[i] != u'-')
      return std::nullopt;
    ++i;
    if (!readDigits(t, i, 1, 2, c))
      return std::nullopt;
    parts.date = QDate(a, b, c);
  } else if (firstLength <= 2 && (sep == u'.' || sep == u'/' || sep == u'-')) {
    ++i;
    if (!readDigits(t, i, 1, 2, b) || i >= t.size() || t[i] != sep)
      return std::nullopt;
    ++i;
    const qsizetype yearStart = i;
    if (!readDigits(t, i, 4, 4, c) || i - yearStart != 4)
      return std::nullopt;
    parts.date = QDate(c, b, a);
  } else {
    return std::nullopt;
  }
  if (!parts.date.isValid())
    return std::nullopt;
  if (i == t.size())
    return parts;
  if (t[i] != u' ' && t[i] != u'T')
    return std::nullopt;
  ++i;
  int h = 0, m = 0, s = 0, ms = 0;
  if (!readDigits(t, i, 1, 2, h) || i >= t.size() || t[i] != u':')
    return std::nullopt;
  ++i;
  if (!readDigits(t, i, 2, 2, m))
    return std::nullopt;
  if (i < t.size() && t[i] == u':') {
    ++i;
    if (!readDigits(t, i, 2, 2, s))
      return std::nullopt;
    // Fraction digits past the third are read but dropped, not rounded, and fewer digits are
    // scaled up: ".5" gives 500 ms and ".1239" gives 123 ms.
    if (i < t.size() && (t[i] == u'.' || t[i] == u',')) {
      ++i;
      const qsizetype start = i;
      int digits = 0;
      while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
        if (digits < 3) {
          ms = ms * 10 + (t[i].unicode() - '0');
          ++digits;
        }
        ++i;
      }
      if (i == start)
        return std::nullopt;
      for (; digits < 3; ++digits)
        ms *= 10;
    }
  }
  parts.time = QTime(h, m, s, ms);
  if (!parts.time.isValid())
    return std::nullopt;
  parts.hasTime = true;
  if (i < t.size() && t[i] == u'Z') {
    parts.hasZone = true;
    ++i;
  } else if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
    const int sign = t[i] == u'-' ? -1 : 1;
    ++i;
    int zh = 0, zm = 0;
    if (!readDigits(t, i, 2, 2, zh))
      return std::nullopt;
    // The zone's colon is optional, and so are its minutes at the end of the text: "+03", "+0300"
    // and "+03:00" all give 10800 seconds.
    if (i < t.size() && t[i] == u':')
      ++i;
    if (i < t.size() && !readDigits(t, i, 2, 2, zm))
      return std::nullopt;
    if (zh > 14 || zm > 59)
      return std::nullopt;
    parts.hasZone = true;
    parts.offsetSeconds = sign * (zh * 3600 + zm * 60);
  }
  if (i != t.size())
    return std::nullopt;
  return parts;
}

} // namespace

// Strips whitespace and one sign, then allows only digits, commas and dots, with at least one
// digit and no mark at the end. When both marks appear, the later one is the decimal: "1.234,5"
// has a decimal comma. A single kind that repeats groups thousands. A lone mark is ambiguous only
// with exactly three digits after it and a valid first group before it, as in "1.234"; "0.234" and
// "1.23" are decimals. Ambiguous marks follow `mark`, and with no mark a comma is the decimal.
Parsed<NumberText> splitNumber(QStringView text, DecimalMark mark)
{
  const QStringView t = text.trimmed();
  if (t.isEmpty())
    return {};
  NumberText n;
  QStringView body = t;
  if (body[0] == u'-' || body[0] == u'+') {
    n.negative = body[0] == u'-';
    body = body.sliced(1);
  }
  auto notANumber = [t] { return QStringLiteral("%1 is not a number").arg(quoted(t)); };
  int commas = 0, dots = 0, digits = 0;
  qsizetype lastComma = -1, lastDot = -1;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const QChar c = body[i];
    if (c >= u'0' && c <= u'9') {
      ++digits;
    } else if (c == u',') {
      ++commas;
      lastComma = i;
    } else if (c == u'.') {
      ++dots;
      lastDot = i;
    } else {
      return wrong<NumberText>(notANumber());
    }
  }
  if (digits == 0 || body.endsWith(u',') || body.endsWith(u'.'))
    return wrong<NumberText>(notANumber());

  QChar decimal, group; // null when none
  if (commas && dots) {
    decimal = lastComma > lastDot ? u',' : u'.';
    group = lastComma > lastDot ? u'.' : u',';
    if ((decimal == u',' ? commas : dots) > 1)
      return wrong<NumberText>(QStringLiteral("%1 has more than one decimal mark").arg(quoted(t)));
    n.shows = decimal == u',' ? DecimalMark::Comma : DecimalMark::Point;
  } else if (commas + dots > 1) {
    group = commas ? u',' : u'.';
    n.shows = group == u'.' ? DecimalMark::Comma : DecimalMark::Point;
  } else if (commas + dots == 1) {
    const QChar m = commas ? u',' : u'.';
    const qsizetype at = commas ? lastComma : lastDot;
    const bool ambiguous = body.size() - at - 1 == 3 && firstGroup(body.left(at));
    if (!ambiguous) {
      decimal = m;
      n.shows = m == u',' ? DecimalMark::Comma : DecimalMark::Point;
    } else {
      n.ambiguous = true;
      const bool isDecimal =
          mark == DecimalMark::Unknown ? m == u',' : (m == u',') == (mark == DecimalMark::Comma);
      (isDecimal ? decimal : group) = m;
    }
  }
  // Only a number that shows its mark can conflict here; ambiguous ones were already resolved by
  // `mark` above.
  if (mark != DecimalMark::Unknown && n.shows != DecimalMark::Unknown && n.shows != mark)
    return wrong<NumberText>(QStringLiteral("%1 is written with a %2, but this file writes a %3")
                                 .arg(quoted(t), markName(n.shows), markName(mark)));

  const qsizetype at = decimal.isNull() ? -1 : body.lastIndexOf(decimal);
  QStringView integer = at < 0 ? body : body.left(at);
  if (at >= 0)
    n.fraction = body.sliced(at + 1).toString();
  // Groups are checked on the integer part only: "12.345.678" passes, while "1.23.456" and
  // "1234.567" fail.
  if (!group.isNull()) {
    const auto groups = integer.split(group);
    bool fine = firstGroup(groups.first());
    for (qsizetype g = 1; g < groups.size() && fine; ++g)
      fine = groups[g].size() == 3;
    if (!fine)
      return wrong<NumberText>(
          QStringLiteral("%1: the digits between thousands marks must come in threes").arg(quoted(t)));
  }
  // Group marks and leading zeros are dropped, so "0,5" and "000" both leave the integer empty,
  // which the converters read as zero.
  n.integer.reserve(integer.size());
  for (QChar c : integer)
    if (c != group && !(n.integer.isEmpty() && c == u'0'))
      n.integer.append(c);
  return good(std::move(n));
}

Parsed<double> toDouble(const NumberText &number, int decimals)
{
  // The size is checked on the raw digits and again after rounding, since rounding can add a
  // digit: fifteen nines with ".5" at 0 places become sixteen digits.
  if (number.integer.size() > kMostIntegerDigits)
    return wrong<double>(QStringLiteral("the number is too large (over %1 digits)").arg(kMostIntegerDigits));
  QString integer = number.integer, fraction = number.fraction;
  if (decimals >= 0)
    roundDigits(integer, fraction, decimals);
  if (integer.size() > kMostIntegerDigits)
    return wrong<double>(QStringLiteral("the number is too large (over %1 digits)").arg(kMostIntegerDigits));
  // The digits are rebuilt as plain "integer.fraction" text so std::from_chars, which ignores
  // locale, can read them.
  std::string s = integer.isEmpty() ? std::string("0") : integer.toStdString();
  if (!fraction.isEmpty())
    s += '.' + fraction.toStdString();
  double value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  // The value != 0 test keeps "-0", or "-0,001" rounded to 2 places, from giving negative zero.
  if (number.negative && value != 0)
    value = -value;
  return good(value);
}

Parsed<qint64> toMinorUnits(const NumberText &number, int decimals)
{
  // Gives the number times 10^decimals as an integer: "12,345" at 2 places rounds to "12" and
  // "35", giving 1235.
  QString integer = number.integer, fraction = number.fraction;
  roundDigits(integer, fraction, decimals);
  const QString all = integer + fraction;
  // Eighteen digits stay below the qint64 maximum, so the loop below cannot overflow.
  if (all.size() > 18)
    return wrong<qint64>(QStringLiteral("the number is too large (over 18 digits)"));
  qint64 value = 0;
  for (QChar c : all)
    value = value * 10 + (c.unicode() - '0');
  return good(number.negative ? -value : value);
}

// These three wrappers run splitNumber with the caller's mark and pass its error, or its blank
// result, through unchanged.
Parsed<double> parseNumber(QStringView text, DecimalMark mark)
{
  const auto n = splitNumber(text, mark);
  return n.value ? toDouble(*n.value) : Parsed<double>{std::nullopt, n.error};
}

Parsed<double> parseDecimal(QStringView text, int decimals, DecimalMark mark)
{
  const auto n = splitNumber(text, mark);
  return n.value ? toDouble(*n.value, decimals) : Parsed<double>{std::nullopt, n.error};
}

Parsed<qint64> parseMinorUnits(QStringView text, int decimals, DecimalMark mark)
{
  const auto n = splitNumber(text, mark);
  return n.value ? toMinorUnits(*n.value, decimals) : Parsed<qint64>{std::nullopt, n.error};
}

namespace {

// A nonzero fraction digit refuses the text, so "5,00" gives 5 and "5,01" gives an error; a blank
// or failed split passes through.
Parsed<qint64> wholeNumber(const Parsed<NumberText> &n, QStringView text)
{
  if (!n.value)
    return {std::nullopt, n.error};
  for (QChar c : n.value->fraction)
    if (c != u'0')
      return wrong<qint64>(QStringLiteral("%1 is not a whole number").arg(quoted(text.trimmed())));
  return toMinorUnits(*n.value, 0);
}

} // namespace

Parsed<qint64> parseInteger(QStringView text, DecimalMark mark)
{
  return wholeNumber(splitNumber(text, mark), text);
}

// The text is folded by foldHeader and matched against four spellings for true and four for false;
// blank folded text gives neither a value nor an error.
Parsed<bool> parseBool(QStringView text)
{
  const QString t = foldHeader(text);
  if (t.isEmpty())
    return {};
  if (t == QLatin1String("1") || t == QLatin1String("E") || t == QLatin1String("EVET") ||
      t == QLatin1String("TRUE"))
    return good(true);
  if (t == QLatin1String("0") || t == QLatin1String("H") || t == QLatin1String("HAYIR") ||
      t == QLatin1String("FALSE"))
    return good(false);
  return wrong<bool>(
      QStringLiteral("%1 is not yes or no (1/0, E/H, EVET/HAYIR, TRUE/FALSE)").arg(quoted(text.trimmed())));
}

// splitDate also accepts a trailing time, which is dropped here.
Parsed<QDate> parseDate(QStringView text)
{
  const QStringView t = text.trimmed();
  if (t.isEmpty())
    return {};
  const auto parts = splitDate(t);
  if (!parts)
    return wrong<QDate>(QStringLiteral("%1 is not a date (dd.MM.yyyy or yyyy-MM-dd)").arg(quoted(t)));
  return good(parts->date);
}

Parsed<QDateTime> parseDateTime(QStringView text)
{
  const QStringView t = text.trimmed();
  if (t.isEmpty())
    return {};
  const auto parts = splitDate(t);
  if (!parts)
    return wrong<QDateTime>(
        QStringLiteral("%1 is not a date (dd.MM.yyyy or yyyy-MM-dd, a time may follow)").arg(quoted(t)));
  const QTime time = parts->hasTime ? parts->time : QTime(0, 0);
  // A zone gives a fixed-offset QTimeZone, with "Z" as offset zero; without a zone the QDateTime
  // is built in local time, and a missing time means midnight.
  if (parts->hasZone)
    return good(QDateTime(parts->date, time, QTimeZone(parts->offsetSeconds)));
  return good(QDateTime(parts->date, time));
}

NumberConvention::NumberConvention(DecimalMark mark) : mark_(mark) {}

// With a known mark_, results pass through untouched. Otherwise the first number that shows its
// mark fixes mark_, so every later call is checked by splitNumber itself. The first ambiguous
// number's line and text are kept so a later error can name them. A failed split changes no state.
// Feed lines in file order, since each line is judged by those split before it.
Parsed<NumberText> NumberConvention::split(QStringView text, int line)
{
  auto n = splitNumber(text, mark_);
  if (!n.value || mark_ != DecimalMark::Unknown)
    return n;
  if (n.value->shows != DecimalMark::Unknown) {
    // Until now the ambiguous form was read as Turkish files write it: a
    // decimal point proves that reading wrong.
    if (ambiguousLine_ > 0 && n.value->shows == DecimalMark::Point)
      return wrong<NumberText>(
          QStringLiteral("%1 is written with a decimal point, but line %2 read %3 as a "
                         "decimal comma or a thousands dot; write the file's numbers one "
                         "way, or give its decimal mark")
              .arg(quoted(text.trimmed()))
              .arg(ambiguousLine_)
              .arg(quoted(ambiguousText_)));
    // A decimal comma, or a decimal point with no ambiguous number before it, fixes the file's
    // mark from here on.
    mark_ = n.value->shows;
  } else if (n.value->ambiguous && ambiguousLine_ == 0) {
    ambiguousLine_ = line;
    ambiguousText_ = text.trimmed().toString();
  }
  return n;
}

// These four mirror the free parse functions but go through split, so each call both uses and
// updates the learned mark.
Parsed<double> NumberConvention::number(QStringView text, int line)
{
  const auto n = split(text, line);
  return n.value ? toDouble(*n.value) : Parsed<double>{std::nullopt, n.error};
}

Parsed<double> NumberConvention::decimal(QStringView text, int decimals, int line)
{
  const auto n = split(text, line);
  return n.value ? toDouble(*n.value, decimals) : Parsed<double>{std::nullopt, n.error};
}

Parsed<qint64> NumberConvention::minorUnits(QStringView text, int decimals, int line)
{
  const auto n = split(text, line);
  return n.value ? toMinorUnits(*n.value, decimals) : Parsed<qint64>{std::nullopt, n.error};
}

Parsed<qint64> NumberConvention::integer(QStringView text, int line)
{
  return wholeNumber(split(text, line), text);
}

} // namespace sheets
