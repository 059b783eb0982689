/*
 * Gives a DataGrid the shared header height and row height, and its own font only when a family is
 * named.
 */
#include "ui/common/gridsetup.h"

#include "widgets/datagrid.h"

void SetUpListGrid(DataGrid &grid, int rowHeight, const QString &fontFamily)
{
  if (!fontFamily.isEmpty()) {
    QFont font(fontFamily);
    font.setPixelSize(13);
    grid.setFont(font);
  }
  grid.setHeaderHeight(40);
  grid.setRowHeight(rowHeight);
}
