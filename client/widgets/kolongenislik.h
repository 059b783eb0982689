#pragma once
// The weighted column widths of the list grids: above a screen width of
// 1152 pixels every visible column gets weight × trunc((grid width − 30) /
// sum of the visible weights); at 1152 or less the grid fits its columns to
// their content instead.

#include <QList>

inline constexpr int kGenisEkranSiniri = 1152;

// Widths for the visible columns' weights; empty when the weights sum to 0
// (nothing to divide) or the grid is too narrow.
QList<int> AgirlikliGenislikler(const QList<int> &weights, int gridWidth);
// `widths` raised to each column's `needs` (its caption, its numbers), the
// pixels that takes given back by the columns wider than their need, in
// proportion to what they have to spare, so that the total stays within
// `available` whenever the needs allow. When they do not, every column gets
// its need and the grid scrolls.
QList<int> GereksinimeGore(const QList<int> &widths, const QList<int> &needs, int available);
// Whether the weighted rule applies at this screen (or window) width.
bool AgirlikliKullan(int width);
