#pragma once
// The look every list grid of the program shares.

#include <QString>

class DataGrid;

// Headers 40 pixels high, rows `rowHeight`; with a `fontFamily` the grid gets
// its own 13-pixel font of that family, otherwise it keeps its window's.
void SetUpListGrid(DataGrid &grid, int rowHeight = 40, const QString &fontFamily = QString());
