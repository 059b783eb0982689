/*
 * Formats doubles by the pattern language described with FormatFloat: parsePattern reduces a
 * pattern to four numbers, wire::toDecimal turns the value into decimal digit strings, and
 * FormatFloat trims, pads, groups and joins those digits with the locale's separators. The other
 * functions set the default locale that the one-locale form of FormatFloat reads, pass rounding to
 * wire::roundDecimal and percent-encode addresses through QUrl.
 */
#include "data/formats.h"

#include <wire/decimal.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

struct Pattern {
  bool grouping = false;
  int minInteger = 0;  // integer digits always shown
  int minDecimals = 0; // decimals always shown
  int maxDecimals = 0; // decimals shown at most
};

// For "#,###,##0.00" the comma sets grouping, counting starts at the final integer '0' so
// minInteger is 1, and the two fraction '0's give minDecimals = maxDecimals = 2; "0.0#" gives
// minDecimals 1 and maxDecimals 2.
Pattern parsePattern(QStringView pattern)
{
  Pattern p;
  const qsizetype point = pattern.indexOf(u'.');
  const QStringView integer = point < 0 ? pattern : pattern.left(point);
  const QStringView fraction = point < 0 ? QStringView() : pattern.mid(point + 1);
  p.grouping = integer.contains(u',');
  bool required = false;
  for (const QChar c : integer) {
    required = required || c == u'0';
    if (required && (c == u'0' || c == u'#'))
      ++p.minInteger;
  }
  for (const QChar c : fraction) {
    if (c == u'0' || c == u'#')
      ++p.maxDecimals;
    if (c == u'0')
      p.minDecimals = p.maxDecimals;
  }
  return p;
}

} // namespace

QString FormatFloat(const QString &pattern, double value)
{
  return FormatFloat(pattern, value, QLocale());
}

void TurkceYerelAyarla()
{
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

QString FormatFloat(const QString &pattern, double value, const QLocale &locale)
{
  if (!std::isfinite(value))
    return locale.toString(value);
  if (pattern.isEmpty()) {
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    // -0.0 compares equal to zero and is mapped to 0.0, so no "-0" is shown.
    return plain.toString(value == 0 ? 0.0 : value, 'g', 15);
  }

  const Pattern p = parsePattern(pattern);
  const wire::Decimal d = wire::toDecimal(value, p.maxDecimals);
  size_t decimals = d.fraction.size();
  while (decimals > size_t(p.minDecimals) && d.fraction[decimals - 1] == '0')
    --decimals;
  std::string integer = d.integer;
  if (integer.size() < size_t(p.minInteger))
    integer.insert(0, size_t(p.minInteger) - integer.size(), '0');

  const QString groupSeparator = p.grouping ? locale.groupSeparator() : QString();
  QString text;
  text.reserve(qsizetype(integer.size() + decimals) + 8);
  if (value < 0 && !d.isZero())
    text += locale.negativeSign();
  for (size_t i = 0; i < integer.size(); ++i) {
    // A separator goes before each digit that has a multiple of three digits after it: 1234567
    // becomes 1.234.567 in Turkish.
    if (p.grouping && i > 0 && (integer.size() - i) % 3 == 0)
      text += groupSeparator;
    text += QLatin1Char(integer[i]);
  }
  if (decimals > 0) {
    text += locale.decimalPoint();
    text += QLatin1String(d.fraction.data(), qsizetype(decimals));
  }
  return text;
}

double IkiHaneYuvarla(double value)
{
  return wire::roundDecimal(value, 2);
}

double UcHaneYuvarla(double value)
{
  return wire::roundDecimal(value, 3);
}

QString UrlKodla(const QString &address)
{
  return QUrl(address, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}
