#include <wire/decimal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace wire {

Decimal toDecimal(double value, int decimals)
{
  // "d.dddddddddddddde+XX": 15 significant digits, correctly rounded.
  char buffer[40];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14);
  const char *const begin = buffer;
  const char *const end = written.ptr;
  const char *const e = std::find(begin, end, 'e');
  std::string digits;
  digits.reserve(size_t(std::max(0, decimals)) + 32);
  digits.push_back(buffer[0]);
  digits.append(begin + 2, e);

  const char *exponentText = e + 1;
  const bool negativeExponent = *exponentText == '-';
  if (*exponentText == '+' || *exponentText == '-')
    ++exponentText;
  int exponent = 0;
  std::from_chars(exponentText, end, exponent);
  if (negativeExponent)
    exponent = -exponent;

  // The first digit has the weight 10^exponent: `point` digits stand before
  // the decimal point once the small values are padded with leading zeros.
  int point = exponent + 1;
  if (point <= 0) {
    digits.insert(0, size_t(1 - point), '0');
    point = 1;
  }
  const size_t keep = size_t(point) + size_t(std::max(0, decimals));
  if (digits.size() < keep + 1)
    digits.resize(keep + 1, '0');
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    size_t i = keep;
    while (i > 0 && digits[i - 1] == '9')
      digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++point;
    } else {
      ++digits[i - 1];
    }
  }

  Decimal result;
  result.integer = digits.substr(0, size_t(point));
  result.integer.erase(0, std::min(result.integer.find_first_not_of('0'), result.integer.size()));
  result.fraction = digits.substr(size_t(point));
  return result;
}

double roundDecimal(double value, int decimals)
{
  if (!std::isfinite(value))
    return value;
  static constexpr std::array<double, 9> kScales{1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  if (decimals >= 0 && decimals < int(kScales.size())) {
    // A value that is the double nearest to a decimal of `decimals` places
    // and at most 15 digits rounds to itself: its 15 digits are that
    // decimal's. Most amounts are already rounded.
    const double scale = kScales[size_t(decimals)];
    const double units = std::nearbyint(value * scale);
    if (std::fabs(units) < 1e15 && units / scale == value)
      return units == 0 ? 0.0 : value;
    // Away from a half, the digits and the binary value round alike: the
    // 15-digit decimal lies within half a unit of its last digit of the
    // value (a 1e-14 share of it, scaled), the product within half an ulp
    // of its exact value. Then the units are the product's, rounded half
    // up, and the nearest double to them over the scale is the division.
    const double scaled = std::fabs(value) * scale;
    if (scaled < 1e15) {
      const double whole = std::floor(scaled);
      const double fraction = scaled - whole;
      if (std::fabs(fraction - 0.5) > scaled * 1e-14 + 1e-9) {
        const double kept = fraction > 0.5 ? whole + 1 : whole;
        if (kept == 0)
          return 0.0;
        return value < 0 ? -(kept / scale) : kept / scale;
      }
    }
  }
  if (decimals < 0 || decimals > 40) {
    const Decimal d = toDecimal(value, decimals);
    if (d.isZero())
      return 0.0; // also turns -0 into 0
    const std::string text =
        (value < 0 ? "-" : "") + (d.integer.empty() ? std::string("0") : d.integer) + "." + d.fraction;
    double result = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
  }
  // toDecimal's steps on a buffer: the 15 significant digits, padded with
  // zeros to the kept places and one more, rounded half up on that one.
  char scientific[40];
  const auto written = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                     std::chars_format::scientific, 14);
  const char *const e = std::find(scientific, written.ptr, 'e');
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), written.ptr, exponent);
  std::array<char, 400> digits; // point (<= 309) + decimals (<= 40) + 1
  size_t count = 0;
  int point = exponent + 1;
  if (point <= 0) {
    for (int i = 0; i < 1 - point; ++i)
      digits[count++] = '0';
    point = 1;
  }
  digits[count++] = scientific[0];
  for (const char *d = scientific + 2; d < e; ++d)
    digits[count++] = *d;
  const size_t keep = size_t(point) + size_t(decimals);
  while (count < keep + 1)
    digits[count++] = '0';
  const bool up = digits[keep] >= '5';
  count = keep;
  if (up) {
    size_t i = keep;
    while (i > 0 && digits[i - 1] == '9')
      digits[--i] = '0';
    if (i == 0) {
      std::copy_backward(digits.begin(), digits.begin() + std::ptrdiff_t(count),
                         digits.begin() + std::ptrdiff_t(count) + 1);
      digits[0] = '1';
      ++point;
      ++count;
    } else {
      ++digits[i - 1];
    }
  }
  if (std::all_of(digits.begin(), digits.begin() + std::ptrdiff_t(count), [](char c) { return c == '0'; }))
    return 0.0; // also turns -0 into 0
  std::array<char, 404> text;
  size_t length = 0;
  if (value < 0)
    text[length++] = '-';
  std::copy(digits.begin(), digits.begin() + point, text.begin() + std::ptrdiff_t(length));
  length += size_t(point);
  text[length++] = '.';
  std::copy(digits.begin() + point, digits.begin() + std::ptrdiff_t(count),
            text.begin() + std::ptrdiff_t(length));
  length += count - size_t(point);
  double result = 0.0;
  std::from_chars(text.data(), text.data() + length, result);
  return result;
}

} // namespace wire
