#pragma once
// The field dictionary: for each dataset field a grid shows, its header
// caption, how its cells are drawn and its width weight. Column tables pick
// their columns from here and state only what they do differently (hidden,
// not offered, a footer, another caption).

#include "widgets/datagrid.h"

#include <initializer_list>
#include <optional>

// What one grid's column does differently from the dictionary's.
struct KolonFarki {
  std::optional<QString> caption;
  bool shown = true;
  bool offered = true;
  std::optional<int> weight;
  std::optional<CellKind> kind;
  FooterKind footer = FooterKind::None;
  std::optional<bool> searchable; // the dictionary's: everything but status icons
  bool editable = false;
};

// The column of `field` as the dictionary has it, with a grid's own
// differences; a field the dictionary does not know gets a plain text column
// captioned with its name.
GridColumn Kolon(const char *field, const KolonFarki &fark = {});

// Appends hidden columns for `fields`; `offered` lists them in the column
// chooser.
void GizliEkle(QList<GridColumn> &columns, std::initializer_list<const char *> fields, bool offered);
