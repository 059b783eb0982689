/*
 * Column widths for the list grids, by one of two rules. One rule makes them proportional to
 * weights. The other raises given widths to each column's need and takes the cost back from
 * columns that have room. AgirlikliKullan picks the rule by width.
 */
#include "widgets/kolongenislik.h"

QList<int> AgirlikliGenislikler(const QList<int> &weights, int gridWidth)
{
  int sum = 0;
  for (int w : weights)
    sum += qMax(0, w);
  if (sum <= 0 || gridWidth <= 30)
    return {};
  // With weights 2 and 1 in a 330-pixel grid, the unit is (330 − 30) / 3 = 100, giving 200 and
  // 100; any remainder of the division stays unused.
  const int unit = (gridWidth - 30) / sum;
  QList<int> widths;
  widths.reserve(weights.size());
  for (int w : weights)
    widths.append(qMax(0, w) * unit);
  return widths;
}

QList<int> GereksinimeGore(const QList<int> &widths, const QList<int> &needs, int available)
{
  QList<int> result = widths;
  qint64 total = 0, spare = 0;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const int need = needs.value(i);
    if (result[i] < need)
      result[i] = need;
    else
      spare += result[i] - need;
    total += result[i];
  }
  const qint64 excess = total - qMax(0, available);
  if (excess <= 0 || spare <= 0)
    return result;
  // Each column with room to spare gives its share, rounded down; the
  // pixels the rounding leaves come from the first ones that still can.
  const qint64 take = qMin(excess, spare);
  qint64 taken = 0;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const int room = result[i] - needs.value(i);
    if (room <= 0)
      continue;
    const int share = int(room * take / spare);
    result[i] -= share;
    taken += share;
  }
  // Take widths 10, 10, 10 with needs 0 and 28 pixels available: each share is 10 × 2 / 30 = 0, so
  // this loop takes one pixel from each of the first two, giving 9, 9, 10.
  for (qsizetype i = 0; i < result.size() && taken < take; ++i)
    if (result[i] > needs.value(i)) {
      --result[i];
      ++taken;
    }
  return result;
}

bool AgirlikliKullan(int width)
{
  return width > kGenisEkranSiniri;
}
