#include "catalog/pricing.h"

#include <wire/decimal.h>

#include <QStringList>

#include <cmath>

namespace backend {

double round2(double value)
{
  // The client's rounding, digit for digit: 1.005 gives 1.01 as the display
  // does (rounding value × 100 in binary gave 1.00).
  return wire::roundDecimal(value, 2);
}

QString discountText(const std::array<double, 4> &discounts)
{
  QStringList parts;
  for (double d : discounts)
    if (d > 0)
      parts.append(QString::number(d, 'g', 6));
  return parts.isEmpty() ? QStringLiteral("0") : parts.join(QLatin1Char('+'));
}

QString campaignText(const Quote &quote)
{
  const double off =
      quote.listPrice > 0 ? std::round((1.0 - quote.campaignPrice / quote.listPrice) * 100.0) : 0.0;
  return QStringLiteral("%%1").arg(off, 0, 'f', 0);
}

Quote quote(const CatalogPrice &catalog, bool campaignsAllowed, bool withText)
{
  Quote q;
  q.listPrice = round2(catalog.listPrice);
  q.campaign = campaignsAllowed && catalog.campaignPrice > 0;
  if (q.campaign) {
    q.campaignPrice = round2(catalog.campaignPrice);
    q.price = q.campaignPrice;
  } else {
    q.price = q.listPrice;
    q.discounts = catalog.discounts;
  }
  if (withText)
    q.discountText = q.campaign ? campaignText(q) : discountText(q.discounts);
  // One item's line: the same cents as a basket line of quantity 1.
  const LineAmounts one = lineAmounts(1, q.price, q.discounts, catalog.vatRate);
  q.netPrice = one.net;
  q.grossPrice = one.total;
  return q;
}

} // namespace backend
