/*
 * Computes invoice line amounts and running totals, rounding every stored figure to two decimals
 * via roundDecimal; each line's discount is derived from its rounded gross and net.
 */
#include <wire/decimal.h>
#include <wire/pricing.h>

namespace wire {

namespace {
double round2(double value)
{
  return roundDecimal(value, 2);
}
} // namespace

// Discounts compound, and non-positive rates are skipped: 100 with rates 10 and 5 gives 90, then
// 85.5.
double afterDiscounts(double amount, const DiscountRates &rates)
{
  double n = amount;
  for (double r : rates)
    if (r > 0)
      n -= n * r / 100.0;
  return n;
}

LineAmounts lineAmounts(double quantity, double unitPrice, const DiscountRates &rates, double vatRate)
{
  LineAmounts a;
  a.gross = round2(quantity * unitPrice);
  a.net = round2(afterDiscounts(a.gross, rates));
  // Taking discount as gross minus net keeps net plus discount equal to gross.
  a.discount = round2(a.gross - a.net);
  a.vat = round2(a.net * vatRate / 100.0);
  a.total = round2(a.net + a.vat);
  // With zero quantity the per-unit fields keep their LineAmounts defaults.
  if (quantity != 0) {
    a.netUnit = round2(a.net / quantity);
    a.totalUnit = round2(a.total / quantity);
  }
  return a;
}

void AmountTotals::add(double lineGross, double lineDiscount, double lineVat)
{
  gross = round2(gross + lineGross);
  discount = round2(discount + lineDiscount);
  vat = round2(vat + lineVat);
}

// Net is derived from the summed gross and discount rather than stored.
double AmountTotals::net() const
{
  return round2(gross - discount);
}

double AmountTotals::total() const
{
  return round2(vat + net());
}

} // namespace wire
