#pragma once
// Prices as the wholesaler quotes them: list price, campaign price, up to
// four cascaded discounts, VAT. Amounts are rounded to two decimals, halves
// away from zero.

#include <wire/pricing.h>

#include <QString>

#include <array>

namespace backend {

double round2(double value);

struct CatalogPrice {
  double listPrice = 0;
  double campaignPrice = 0; // 0: no campaign
  std::array<double, 4> discounts{};
  double vatRate = 20;
};

struct Quote {
  bool campaign = false;             // K
  double price = 0;                  // FIYAT: the unit price a basket line starts with
  double listPrice = 0;              // LISTEFIYAT1
  double campaignPrice = 0;          // KAMPFIYAT (0 when none)
  std::array<double, 4> discounts{}; // IND1..IND4
  QString discountText;              // INDIRIMYAZI
  double netPrice = 0;               // NETFIYAT
  double grossPrice = 0;             // KDVDAHIL
};

// `campaignsAllowed` is false for dealers without campaigns: they see list
// prices and their discounts only. Without `withText` the discount text is
// left empty, for callers that write it themselves (discountText of the
// discounts, or campaignText).
Quote quote(const CatalogPrice &catalog, bool campaignsAllowed, bool withText = true);

// The discount text of a campaign quote: "%25", the campaign's discount on
// the list price.
QString campaignText(const Quote &quote);

// "20+5+3", or "0" when there is no discount.
QString discountText(const std::array<double, 4> &discounts);

// A line's amounts and the discounts, computed as the client computes them.
using wire::afterDiscounts;
using wire::LineAmounts;
using wire::lineAmounts;

} // namespace backend
