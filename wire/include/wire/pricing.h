#pragma once
// The amounts of a basket or order line and the sums of several lines, the
// one computation behind the stock dialog, the basket totals and the server's
// stored figures. Every amount is rounded with roundDecimal to two places, so
// a line shows the same cents wherever it is computed.

#include <array>

namespace wire {

// Up to four cascaded discount rates in percent; a rate <= 0 is skipped.
using DiscountRates = std::array<double, 4>;

// The amount after the cascaded discounts, each applied to what the previous
// ones left (not rounded).
double afterDiscounts(double amount, const DiscountRates &rates);

struct LineAmounts {
  double gross = 0;     // quantity x unit price
  double discount = 0;  // gross - net
  double net = 0;       // gross after the discounts
  double netUnit = 0;   // net / quantity; 0 for quantity 0
  double vat = 0;       // net x VAT rate, rounded once for the line
  double total = 0;     // net + VAT
  double totalUnit = 0; // total / quantity; 0 for quantity 0
};
LineAmounts lineAmounts(double quantity, double unitPrice, const DiscountRates &rates, double vatRate);

// Sums of lines, each step rounded; net and total follow from the sums.
struct AmountTotals {
  double gross = 0;
  double discount = 0;
  double vat = 0;
  void add(double lineGross, double lineDiscount, double lineVat);
  void add(const LineAmounts &line) { add(line.gross, line.discount, line.vat); }
  double net() const;
  double total() const;
};

} // namespace wire
