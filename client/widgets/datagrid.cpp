/*
 * Shows a ClientDataSet as a table. DataGridModel exposes records through a list of GridColumn,
 * each mapped to a field index. DataGridProxy filters rows on exact per-column text and sorts on
 * raw values, and DataGridDelegate paints icons, checkboxes and text. DataGridHeader adds a filter
 * triangle to each section, and DataGridFooter shows counts and sums over the rows the filter
 * leaves. DataGrid wires these together and keeps the view's focused row and the dataset's
 * one-based RecNo in step both ways, guarded by syncing_ and the model's noticing flag.
 */
#include "widgets/datagrid.h"

#include "data/clientdataset.h"
#include "data/formats.h"
#include "widgets/columnfooter.h"
#include "widgets/kolongenislik.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCollator>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Row backgrounds painted by the delegate; kSelected is the same colour as
// selection-background-color in the view's style sheet.
const QColor kSelected(210, 240, 249);
const QColor kEvenRow(241, 241, 241);
// Pixels kept free at the right of each header section for the filter triangle. The header's
// painting, its click test and the filter menu's position all use this width.
constexpr int kFilterButton = 16;
// Role giving a cell's raw dataset value, or an owner-drawn column's text. The proxy sorts on it,
// so numbers and dates sort by value rather than by their shown text.
constexpr int kRawRole = Qt::UserRole + 1;

// Kinds drawn as a picture instead of text. They show no display text, filter on the raw value and
// are skipped by type-to-search.
bool isIconKind(CellKind kind)
{
  switch (kind) {
  case CellKind::StatusIcon:
  case CellKind::YesNoIcon:
  case CellKind::YesIcon:
  case CellKind::PictureMarker:
  case CellKind::StoreIcon:
  case CellKind::CheckBox:
    return true;
  default:
    return false;
  }
}

// Numeric variant types; a column of an ordinary kind right-aligns cells holding one of these.
bool isNumber(const QVariant &value)
{
  switch (value.typeId()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Double:
  case QMetaType::Float:
  case QMetaType::Short:
  case QMetaType::UShort:
    return true;
  default:
    return false;
  }
}

// Loads each named icon once, from the resources as :/icons/<name>.svg, and keeps it in a static
// cache for later calls.
const QIcon &icon(const char *name)
{
  static QHash<QByteArray, QIcon> cache;
  auto it = cache.find(name);
  if (it == cache.end())
    it = cache.insert(name, QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))));
  return *it;
}

// The icon a cell of an icon column shows, or null for none.
const QIcon *cellIcon(CellKind kind, const QVariant &value)
{
  switch (kind) {
  case CellKind::StatusIcon: {
    bool ok = false;
    const int code = value.toInt(&ok);
    if (!ok)
      return nullptr;
    static const char *names[] = {"durum-yok",   "durum-var",  "durum-telefon",
                                  "durum-yolda", "durum-ozel", "durum-tedarik"};
    // Codes 0 to 5 pick one of the six status icons; any other number, or a value that is not a
    // number, shows nothing.
    return code >= 0 && code <= 5 ? &icon(names[code]) : nullptr;
  }
  case CellKind::YesNoIcon:
    // A null value shows no icon, while any non-null value other than 1 shows the "hayir" icon.
    if (value.isNull())
      return nullptr;
    return value.toInt() == 1 ? &icon("evet") : &icon("hayir");
  case CellKind::YesIcon:
    return value.toInt() == 1 ? &icon("evet") : nullptr;
  case CellKind::PictureMarker:
    return value.toInt() == 1 ? &icon("resim") : nullptr;
  case CellKind::StoreIcon: {
    // The text is trimmed and upper-cased before comparing, so " var " shows the depo-var icon;
    // any other text shows none.
    const QString text = value.toString().trimmed().toUpper();
    if (text == QLatin1String("VAR"))
      return &icon("depo-var");
    if (text == QLatin1String("YOK"))
      return &icon("depo-yok");
    return nullptr;
  }
  default:
    return nullptr;
  }
}

} // namespace

// ---- Model: the dataset seen through the column table ----

class DataGridModel : public QAbstractTableModel, public DataSetObserver {
public:
  using QAbstractTableModel::QAbstractTableModel;
  // Leaves the dataset's observers before the model is destroyed.
  ~DataGridModel() override { setDataSet(nullptr); }

  // One entry per model column, in model column order; fields_ holds the matching field index at
  // the same position.
  QList<GridColumn> columns;
  std::function<void(int)> onCursor; // the dataset's current row moved
  bool noticing = false;             // handling a notice of the dataset

  // Replaces the columns inside a reset and rebuilds fields_ there, so field indexes always match
  // the new list.
  void setColumns(const QList<GridColumn> &list)
  {
    beginResetModel();
    columns = list;
    mapFields();
    endResetModel();
  }

  // Moves the observer registration to the new dataset (only while attached) and maps the fields
  // again by name. Passing the current dataset again does nothing.
  void setDataSet(ClientDataSet *dataSet)
  {
    if (dataSet == ds_)
      return;
    beginResetModel();
    if (ds_ && attached_)
      ds_->RemoveObserver(this);
    ds_ = dataSet;
    if (ds_ && attached_)
      ds_->AddObserver(this);
    mapFields();
    endResetModel();
  }
  ClientDataSet *dataSet() const { return ds_; }

  // A detached model stops observing and reports no rows, because live() is false. Attaching again
  // resets the model and reads the dataset afresh.
  void setAttached(bool attached)
  {
    if (attached == attached_)
      return;
    beginResetModel();
    attached_ = attached;
    if (ds_) {
      if (attached_)
        ds_->AddObserver(this);
      else
        ds_->RemoveObserver(this);
    }
    mapFields();
    endResetModel();
  }
  bool attached() const { return attached_; }

  // Rows exist only with a dataset that is set, attached and active; every reader below checks
  // this first.
  bool live() const { return ds_ && attached_ && ds_->Active(); }

  int rowCount(const QModelIndex &parent = {}) const override
  {
    // Model rows are the dataset's records in record order: row r is RecNo r+1.
    return parent.isValid() || !live() ? 0 : ds_->RecordCount();
  }
  int columnCount(const QModelIndex &parent = {}) const override
  {
    return parent.isValid() ? 0 : int(columns.size());
  }

  QVariant raw(int row, int column) const
  {
    // A column with no matching field maps to -1 and yields an empty variant.
    const int field = fields_.value(column, -1);
    if (field < 0 || !live() || row < 0 || row >= ds_->RecordCount())
      return {};
    return ds_->CellValue(row, field);
  }

  QString text(int row, int column) const
  {
    const GridColumn &c = columns.at(column);
    // Owner-drawn columns get their text from the column's text callback, not from a field.
    if (c.kind == CellKind::OwnerDrawn)
      return c.text && live() ? c.text(row) : QString();
    const int field = fields_.value(column, -1);
    if (field < 0 || !live())
      return {};
    return ds_->CellText(row, field);
  }

  // What a filter compares: the text, or for icon columns the value itself.
  QString filterText(int row, int column) const
  {
    return isIconKind(columns.at(column).kind) ? raw(row, column).toString() : text(row, column);
  }

  QVariant data(const QModelIndex &index, int role) const override
  {
    if (!index.isValid() || !live())
      return {};
    const GridColumn &c = columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
      // Icon columns have no display text; their picture comes from the delegate alone.
      return isIconKind(c.kind) ? QVariant() : QVariant(text(index.row(), index.column()));
    case Qt::EditRole:
      // Only editable columns give an edit value, which the editor starts from.
      return c.editable ? QVariant(text(index.row(), index.column())) : QVariant();
    case kRawRole:
      return c.kind == CellKind::OwnerDrawn ? QVariant(text(index.row(), index.column()))
                                            : raw(index.row(), index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(alignment(index.row(), index.column()));
    default:
      return {};
    }
  }

  Qt::Alignment alignment(int row, int column) const
  {
    const GridColumn &c = columns.at(column);
    switch (c.kind) {
    case CellKind::Centered:
      return Qt::AlignCenter;
    case CellKind::Money:
    case CellKind::OwnerDrawn:
      return Qt::AlignRight | Qt::AlignVCenter;
    case CellKind::WrappedText:
    case CellKind::Label:
      return Qt::AlignLeft | Qt::AlignVCenter;
    default:
      if (isIconKind(c.kind))
        return Qt::AlignCenter;
      // Other kinds align by the cell's value. For example, an Int cell aligns right and a string
      // cell aligns left.
      return isNumber(raw(row, column)) ? Qt::AlignRight | Qt::AlignVCenter
                                        : Qt::AlignLeft | Qt::AlignVCenter;
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override
  {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size())
      return {};
    if (role == Qt::DisplayRole)
      return columns.at(section).title();
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex &index) const override
  {
    if (!index.isValid())
      return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return columns.at(index.column()).editable ? flags | Qt::ItemIsEditable : flags;
  }

  std::function<void(int row, int column, const QString &text)> onEdit;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override
  {
    // The model stores nothing itself. A change reaches the dataset only through onEdit, and only
    // when the new text differs from the current one. An unchanged text is still accepted.
    if (role != Qt::EditRole || !index.isValid() || !columns.at(index.column()).editable || !onEdit)
      return false;
    if (value.toString() != text(index.row(), index.column()))
      onEdit(index.row(), index.column(), value.toString());
    return true;
  }

  // A number format for the field of a column, empty when it has none.
  QString displayFormat(int column) const
  {
    const int field = fields_.value(column, -1);
    if (field < 0 || !ds_)
      return {};
    const Field *f = ds_->Fields(field);
    // Only float fields carry a display format here; any other field returns empty.
    return f->IsFloat() ? f->DisplayFormat() : QString();
  }
  bool isFloat(int column) const
  {
    const int field = fields_.value(column, -1);
    return field >= 0 && ds_ && ds_->Fields(field)->IsFloat();
  }
  bool isDate(int column) const
  {
    const int field = fields_.value(column, -1);
    if (field < 0 || !ds_)
      return false;
    const wire::ColumnType type = ds_->Fields(field)->DataType();
    return type == wire::ColumnType::Date || type == wire::ColumnType::DateTime;
  }

  // Handles dataset notices. A reset maps the fields again and resets the model, a value change
  // repaints the current record's row, and a cursor move passes the zero-based row to onCursor.
  void dataSetChanged(ClientDataSet &, Change change) override
  {
    // The dataset is in the middle of a change (a post, a move): a focus
    // that moves meanwhile (the row left the filter) must not move its cursor.
    const QScopedValueRollback<bool> guard(noticing, true);
    switch (change) {
    case Change::Reset:
      beginResetModel();
      mapFields();
      endResetModel();
      break;
    case Change::Values:
      // RecNo is one-based and 0 with no current record, so a row is touched only when RecNo is
      // above 0. For example, RecNo 3 updates model row 2.
      if (ds_->RecNo() > 0 && columns.size() > 0)
        emit dataChanged(index(ds_->RecNo() - 1, 0), index(ds_->RecNo() - 1, int(columns.size()) - 1));
      break;
    case Change::Cursor:
      if (onCursor && ds_->RecNo() > 0)
        onCursor(ds_->RecNo() - 1);
      break;
    }
  }

private:
  // Looks each column's field up by name in the current dataset. An empty name, a missing field or
  // no dataset gives -1.
  void mapFields()
  {
    fields_.clear();
    for (const GridColumn &c : columns) {
      const Field *f = (ds_ && !c.field.isEmpty()) ? ds_->FindField(c.field) : nullptr;
      fields_.append(f ? f->Index() : -1);
    }
  }

  ClientDataSet *ds_ = nullptr;
  // Models start attached, so setDataSet begins observing at once.
  bool attached_ = true;
  QList<int> fields_;
};

// ---- Filtering and sorting ----

class DataGridProxy : public QSortFilterProxyModel {
public:
  explicit DataGridProxy(DataGridModel *model, QObject *parent) : QSortFilterProxyModel(parent), model_(model)
  {
    setSourceModel(model);
    // Sorting reads kRawRole and compares strings by the locale.
    setSortRole(kRawRole);
    setSortLocaleAware(true);
  }
  // Maps a column index to the exact filter text a row must show in that column; a row passes only
  // if it matches every entry.
  QHash<int, QString> filters;
  // Filters is edited directly and not observed, so each edit must be followed by this call to
  // recheck the rows.
  void refilter() { invalidateRowsFilter(); }

protected:
  // Rows are compared through filterText, so an icon column matches on its raw value; for example,
  // filter "1" on a yes/no column.
  bool filterAcceptsRow(int row, const QModelIndex &) const override
  {
    for (auto it = filters.cbegin(); it != filters.cend(); ++it)
      if (model_->filterText(row, it.key()) != it.value())
        return false;
    return true;
  }

private:
  DataGridModel *model_;
};

// ---- Painting of the cells ----

class DataGridDelegate : public QStyledItemDelegate {
public:
  DataGridDelegate(DataGridModel *model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}

  // Draws the whole cell itself: background, then a style checkbox, a centred icon or aligned
  // text. The view hands proxy indexes, so model calls use the mapped source row and column.
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    const bool selected = option.state & QStyle::State_Selected;
    const int visualRow = index.row();
    // Stripes follow the shown row, so they keep alternating after sorting or filtering: shown
    // rows 0, 2 and 4 get the grey.
    painter->fillRect(option.rect,
                      selected ? kSelected : (visualRow % 2 == 0 ? kEvenRow : QColor(Qt::white)));
    const QModelIndex source = static_cast<const QSortFilterProxyModel *>(index.model())->mapToSource(index);
    const GridColumn &c = model_->columns.at(source.column());
    painter->save();
    painter->setPen(selected ? QColor(Qt::black) : option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    if (c.kind == CellKind::CheckBox) {
      QStyleOptionButton box;
      const int side = 18;
      // An 18-pixel box centred in the cell, checked when the raw value is 1.
      box.rect = QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
      box.state =
          QStyle::State_Enabled |
          (model_->raw(source.row(), source.column()).toInt() == 1 ? QStyle::State_On : QStyle::State_Off);
      const QWidget *widget = option.widget;
      (widget ? widget->style() : QApplication::style())
          ->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    } else if (isIconKind(c.kind)) {
      if (const QIcon *i = cellIcon(c.kind, model_->raw(source.row(), source.column()))) {
        // The icon side is at most 24 and 4 less than the row height: 24 in a 40-pixel row, 16 in
        // a 20-pixel row.
        const int side = qMin(24, option.rect.height() - 4);
        i->paint(painter,
                 QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side));
      }
    } else {
      const QString text = model_->text(source.row(), source.column());
      QRect r = option.rect.adjusted(4, 1, -4, -1);
      int flags = int(model_->alignment(source.row(), source.column()));
      // Wrapped and owner-drawn text wraps over lines; other text stays on one line, cut with an
      // ellipsis at the right.
      if (c.kind == CellKind::WrappedText || c.kind == CellKind::OwnerDrawn)
        flags |= Qt::TextWordWrap;
      if (c.kind == CellKind::OwnerDrawn)
        r = option.rect.adjusted(10, 0, -10, 0);
      if (c.kind == CellKind::OwnerDrawn || c.kind == CellKind::WrappedText)
        painter->drawText(r, flags, text);
      else
        painter->drawText(r, flags, option.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    const QModelIndex source = static_cast<const QSortFilterProxyModel *>(index.model())->mapToSource(index);
    const GridColumn &c = model_->columns.at(source.column());
    if (isIconKind(c.kind))
      return {36, 28};
    const QString text = model_->text(source.row(), source.column());
    // The margins match paint: 2×4 for text and 2×10 for owner-drawn cells. Icon cells ask a fixed
    // 36 by 28.
    const int margin = c.kind == CellKind::OwnerDrawn ? 20 : 8;
    QSize size = option.fontMetrics.size(0, text);
    return {size.width() + margin, size.height() + 4};
  }

private:
  DataGridModel *model_;
};

// ---- Header with a filter button in each section ----

class DataGridHeader : public QHeaderView {
public:
  DataGridHeader(DataGridProxy *proxy, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), proxy_(proxy)
  {
    // paintSection draws the caption itself, with its own alignment.
    setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    setSectionsClickable(true);
    setHighlightSections(false);
  }
  std::function<void(int)> onFilterButton;

protected:
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
  {
    // The section without its text, then the caption: wrapped over the
    // lines it needs, or cut with an ellipsis when a word is wider than the
    // section (a narrow column must not show the middle of its caption).
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    const QString text = opt.text;
    // The caption is removed so the style draws only the section's background and frame; the
    // caption is drawn again below in bold.
    opt.text.clear();
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    painter->save();
    QFont f = font();
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(QColor(67, 76, 88));
    // The text area leaves kFilterButton pixels free at the right for the triangle.
    const QRect textRect = rect.adjusted(4, 2, -kFilterButton, -2);
    const QFontMetrics metrics(f);
    const QRect needed = metrics.boundingRect(textRect, Qt::AlignCenter | Qt::TextWordWrap, text);
    // The caption wraps only if the whole wrapped text fits in both width and height. Otherwise it
    // is one elided line.
    if (needed.width() <= textRect.width() && needed.height() <= textRect.height())
      painter->drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, text);
    else
      painter->drawText(textRect, Qt::AlignCenter,
                        metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
    // A 9 by 8 downward triangle near the right edge, blue when this column has a filter and grey
    // otherwise.
    const QRect button(rect.right() - kFilterButton + 2, rect.center().y() - 4, 9, 8);
    const bool filtered = proxy_->filters.contains(logicalIndex);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(filtered ? QColor(33, 110, 200) : QColor(140, 146, 154));
    const QPointF points[] = {button.topLeft(), button.topRight(),
                              QPointF(button.center().x(), button.bottom())};
    painter->drawPolygon(points, 3);
    painter->restore();
  }

  void mousePressEvent(QMouseEvent *event) override
  {
    const int section = logicalIndexAt(event->position().toPoint());
    if (section >= 0 && event->button() == Qt::LeftButton) {
      const int right = sectionViewportPosition(section) + sectionSize(section);
      // A left click within kFilterButton pixels of the section's right edge is taken for the
      // filter instead of sorting. It is consumed even when onFilterButton is unset.
      if (event->position().x() >= right - kFilterButton) {
        if (onFilterButton)
          onFilterButton(section);
        event->accept();
        return;
      }
    }
    QHeaderView::mousePressEvent(event);
  }

private:
  DataGridProxy *proxy_;
};

// ---- The table view: incremental search skips columns that opt out ----

class DataGridView : public QTableView {
public:
  DataGridView(DataGridModel *model, QWidget *parent) : QTableView(parent), model_(model) {}

  // Type-to-search does nothing while the current cell is in a non-searchable or icon column. With
  // no current cell it searches as usual.
  void keyboardSearch(const QString &search) override
  {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
      const int column = static_cast<QSortFilterProxyModel *>(this->model())->mapToSource(current).column();
      if (!model_->columns.at(column).searchable || isIconKind(model_->columns.at(column).kind))
        return;
    }
    QTableView::keyboardSearch(search);
  }
  // Makes the protected sizeHintForColumn available; it measures the rows through the delegate's
  // sizeHint.
  int contentWidth(int column) const { return sizeHintForColumn(column); }

  // Enter on a row opens it as a double click does.
  std::function<void(const QModelIndex &)> onActivate;

protected:
  void keyPressEvent(QKeyEvent *event) override
  {
    // Return or Enter with no modifiers edits an editable cell and otherwise activates the row.
    // The key is taken over only while onActivate is set.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && currentIndex().isValid() && onActivate) {
      if (currentIndex().flags() & Qt::ItemIsEditable)
        edit(currentIndex());
      else
        onActivate(currentIndex());
      event->accept();
      return;
    }
    QTableView::keyPressEvent(event);
  }

private:
  DataGridModel *model_;
};

// ---- Footer row: record count and sums under their columns ----

class DataGridFooter : public ColumnFooter {
public:
  DataGridFooter(DataGridModel *model, DataGridProxy *proxy, QTableView *view, QWidget *parent)
      : ColumnFooter(view, view->horizontalHeader(), parent), model_(model), proxy_(proxy)
  {
  }

  // Rebuilds every footer text from the rows the proxy leaves. Count gives the shown row count;
  // Sum adds each shown row's raw value, where a value that is not a number adds 0.
  void refresh()
  {
    QHash<int, QString> texts;
    for (int c = 0; c < model_->columns.size(); ++c) {
      const GridColumn &column = model_->columns.at(c);
      if (column.footer == FooterKind::Count) {
        texts.insert(c, QString::number(proxy_->rowCount()));
      } else if (column.footer == FooterKind::Sum) {
        double sum = 0;
        for (int r = 0; r < proxy_->rowCount(); ++r)
          sum += model_->raw(proxy_->mapToSource(proxy_->index(r, 0)).row(), c).toDouble();
        // A display format wins. Another float column shows up to 15 significant digits, and any
        // other column is rounded to a whole number: a sum of 10.6 shows 11.
        const QString format = model_->displayFormat(c);
        if (!format.isEmpty())
          texts.insert(c, FormatFloat(format, sum));
        else if (model_->isFloat(c))
          texts.insert(c, QLocale().toString(sum, 'g', 15));
        else
          texts.insert(c, QLocale().toString(qint64(std::llround(sum))));
      }
    }
    setTexts(std::move(texts));
  }

private:
  DataGridModel *model_;
  DataGridProxy *proxy_;
};

// ---- The grid ----

DataGrid::DataGrid(QWidget *parent) : QWidget(parent)
{
  // The proxy sits between model and view, so every view index is a proxy index and must go
  // through mapToSource before reaching the model.
  model_ = new DataGridModel(this);
  proxy_ = new DataGridProxy(model_, this);
  view_ = new DataGridView(model_, this);
  // The header needs the proxy to tell which sections are filtered.
  auto *header = new DataGridHeader(proxy_, view_);
  view_->setHorizontalHeader(header);
  view_->setModel(proxy_);
  view_->setItemDelegate(new DataGridDelegate(model_, view_));
  // Editing starts off; setColumns turns the triggers on when any column is editable.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setWordWrap(true);
  view_->setTextElideMode(Qt::ElideRight);
  view_->setGridStyle(Qt::SolidLine);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->setObjectName(QStringLiteral("DataGridView"));
  view_->setStyleSheet(QStringLiteral(
      "QTableView { gridline-color: silver; background: white; selection-background-color: rgb(210,240,249);"
      " selection-color: black; border: 1px solid rgb(190,195,202); }"
      "QHeaderView::section:horizontal { background: rgb(232,235,239); color: rgb(67,76,88);"
      " border: none; border-right: 1px solid silver; border-bottom: 1px solid silver; padding: 2px 16px 2px "
      "4px;"
      " font-weight: bold; }"
      "QHeaderView::section:vertical { background: rgb(66,66,66); border: none; }"));
  QHeaderView *rows = view_->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(40);
  // The row header is only a 5-pixel strip.
  rows->setFixedWidth(5);
  header->setFixedHeight(40);
  // No sort column at first. Being clearable, a further click on the sorted section can remove the
  // sort.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setSortIndicatorClearable(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->setSortingEnabled(true);

  footer_ = new DataGridFooter(model_, proxy_, view_, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(footer_);

  header->onFilterButton = [this](int section) { showFilterMenu(section); };
  connect(header, &QWidget::customContextMenuRequested, this,
          [this, header](const QPoint &pos) { showColumnChooser(header->mapToGlobal(pos)); });
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    const QModelIndex index = view_->indexAt(pos);
    // A right click on a cell moves the focus there first, so the menu's owner reads the row
    // clicked on.
    if (index.isValid())
      view_->setCurrentIndex(index);
    emit contextMenuRequested(view_->viewport()->mapToGlobal(pos));
  });
  const auto activate = [this](const QModelIndex &index) {
    if (!index.isValid())
      return;
    const QModelIndex source = proxy_->mapToSource(index);
    // Reports the dataset row (source row) and the column's key, not the shown position.
    emit rowDoubleClicked(source.row(), model_->columns.at(source.column()).key());
  };
  connect(view_, &QAbstractItemView::doubleClicked, this, [activate](const QModelIndex &index) {
    // A double click on an editable cell edits it instead of activating the row.
    if (!(index.flags() & Qt::ItemIsEditable))
      activate(index);
  });
  model_->onEdit = [this](int row, int column, const QString &text) {
    const QString key = model_->columns.at(column).key();
    // Queued, so handlers of cellEdited run after setData has returned rather than inside the
    // model's edit.
    QMetaObject::invokeMethod(
        this, [this, row, key, text] { emit cellEdited(row, key, text); }, Qt::QueuedConnection);
  };
  view_->onActivate = activate;
  // Tab leaves the grid instead of walking its cells.
  view_->setTabKeyNavigation(false);
  auto refreshFooter = [this] { footer_->refresh(); };
  // The footer is recomputed on every change to the proxy's rows or values, so its counts and sums
  // follow the filter.
  connect(proxy_, &QAbstractItemModel::modelReset, this, refreshFooter);
  connect(proxy_, &QAbstractItemModel::layoutChanged, this, refreshFooter);
  connect(proxy_, &QAbstractItemModel::rowsInserted, this, refreshFooter);
  connect(proxy_, &QAbstractItemModel::rowsRemoved, this, refreshFooter);
  connect(proxy_, &QAbstractItemModel::dataChanged, this, refreshFooter);
  // After a reset the focus shows the dataset's current row, as before it.
  connect(proxy_, &QAbstractItemModel::modelReset, this, [this] {
    ClientDataSet *ds = model_->dataSet();
    // Skipped when no row is shown, when there is no dataset or current record (RecNo 0), or while
    // a sync is already running.
    if (proxy_->rowCount() == 0 || syncing_ || !ds || ds->RecNo() == 0)
      return;
    syncing_ = true;
    focusRow(ds->RecNo() - 1);
    syncing_ = false;
  });
  // A cursor move in the dataset moves the focus, unless the grid is itself moving the cursor.
  model_->onCursor = [this](int row) {
    if (!syncing_)
      focusRow(row);
  };
  // A focus change moves the dataset's cursor, then reports the new source row, or -1 for none.
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    syncCursorToFocus();
    emit focusedRowChanged(focusedRow());
  });
  // A reset may leave no row focused without the selection saying so.
  connect(proxy_, &QAbstractItemModel::modelReset, this, [this] { emit focusedRowChanged(focusedRow()); });
}

DataGrid::~DataGrid()
{
  // Stops observing the dataset before the child models are destroyed.
  model_->setDataSet(nullptr);
}

void DataGrid::setMultiSelection(bool on)
{
  view_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<int> DataGrid::selectedRows() const
{
  QList<int> rows;
  if (!view_->selectionModel())
    return rows;
  QModelIndexList selected = view_->selectionModel()->selectedRows();
  // Sorted by shown row, so the result follows the order on screen, not dataset order.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
  for (const QModelIndex &index : selected)
    rows.append(proxy_->mapToSource(index).row());
  return rows;
}

void DataGrid::setColumns(const QList<GridColumn> &columns)
{
  // Filters are keyed by column index, so they are dropped before the columns change.
  proxy_->filters.clear();
  model_->setColumns(columns);
  const bool editable =
      std::any_of(columns.cbegin(), columns.cend(), [](const GridColumn &c) { return c.editable; });
  // If any column is editable, double click, F2 and typing become edit triggers for the whole
  // view; flags still keep the other columns read-only.
  view_->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
  applyHidden();
  footer_->refresh();
}

const QList<GridColumn> &DataGrid::columns() const
{
  return model_->columns;
}

// Keys match without regard to case; the result is -1 when none matches.
int DataGrid::columnIndex(const QString &key) const
{
  for (int i = 0; i < model_->columns.size(); ++i)
    if (model_->columns.at(i).key().compare(key, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

const GridColumn *DataGrid::column(const QString &key) const
{
  const int i = columnIndex(key);
  // The pointer points into the column list and holds only until that list is next changed.
  return i < 0 ? nullptr : &model_->columns.at(i);
}

void DataGrid::applyHidden()
{
  // Hides each column whose shown flag is off and shows the rest; widths are left as they are.
  for (int i = 0; i < model_->columns.size(); ++i)
    view_->setColumnHidden(i, !model_->columns.at(i).shown);
}

void DataGrid::setColumnShown(const QString &key, bool shown)
{
  const int i = columnIndex(key);
  if (i < 0)
    return;
  // The column's flag and the view are set together, so a later applyHidden keeps this choice.
  model_->columns[i].shown = shown;
  view_->setColumnHidden(i, !shown);
  footer_->update();
}

// Shows and offers each key together, or hides it and withdraws it from the column chooser.
void DataGrid::setColumnsAvailable(std::initializer_list<const char *> keys, bool available)
{
  for (const char *key : keys) {
    setColumnShown(QString::fromLatin1(key), available);
    setColumnOffered(QString::fromLatin1(key), available);
  }
}

void DataGrid::setColumnOffered(const QString &key, bool offered)
{
  const int i = columnIndex(key);
  // offered only decides whether the column chooser lists the column.
  if (i >= 0)
    model_->columns[i].offered = offered;
}

bool DataGrid::isColumnShown(const QString &key) const
{
  const int i = columnIndex(key);
  return i >= 0 && !view_->isColumnHidden(i);
}

void DataGrid::setColumnWidth(const QString &key, int width)
{
  const int i = columnIndex(key);
  if (i >= 0)
    view_->setColumnWidth(i, width);
}

int DataGrid::columnWidth(const QString &key) const
{
  const int i = columnIndex(key);
  return i < 0 ? 0 : view_->columnWidth(i);
}

void DataGrid::setDataSet(ClientDataSet *dataSet)
{
  // Filters belong to the old data's columns and are dropped with it; the model's reset refilters
  // the rows.
  proxy_->filters.clear();
  model_->setDataSet(dataSet);
}

ClientDataSet *DataGrid::dataSet() const
{
  return model_->dataSet();
}

void DataGrid::detach()
{
  model_->setAttached(false);
}

void DataGrid::attach()
{
  model_->setAttached(true);
}

bool DataGrid::isAttached() const
{
  return model_->attached();
}

void DataGrid::lockView()
{
  // Locks nest. Only the first turns painting off, and only the last unlock turns it on again and
  // repaints view and footer.
  if (locks_++ == 0) {
    view_->setUpdatesEnabled(false);
    footer_->setUpdatesEnabled(false);
  }
}

void DataGrid::unlockView()
{
  // An unlock with no lock held does nothing.
  if (locks_ > 0 && --locks_ == 0) {
    view_->setUpdatesEnabled(true);
    footer_->setUpdatesEnabled(true);
    view_->viewport()->update();
    footer_->update();
  }
}

// The dataset row of the focused cell, or -1 when nothing is focused.
int DataGrid::focusedRow() const
{
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? proxy_->mapToSource(current).row() : -1;
}

QString DataGrid::focusedColumn() const
{
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? model_->columns.at(proxy_->mapToSource(current).column()).key() : QString();
}

void DataGrid::focusRow(int row, const QString &columnKey)
{
  // Picks the column to focus: the given key, else the current column, else the first shown column
  // in visual order (0 if none is shown).
  int column = columnKey.isEmpty() ? -1 : columnIndex(columnKey);
  if (column < 0) {
    const QModelIndex current = view_->currentIndex();
    column = current.isValid() ? proxy_->mapToSource(current).column() : -1;
  }
  if (column < 0 || view_->isColumnHidden(column)) {
    const QList<int> shown = shownColumns();
    column = shown.isEmpty() ? 0 : shown.first();
  }
  // A row hidden by the filter maps to an invalid index, and the focus stays where it was.
  const QModelIndex index = proxy_->mapFromSource(model_->index(row, column));
  if (!index.isValid())
    return;
  view_->setCurrentIndex(index);
  view_->scrollTo(index);
}

int DataGrid::visibleRowCount() const
{
  return proxy_->rowCount();
}

void DataGrid::syncCursorToFocus()
{
  ClientDataSet *ds = model_->dataSet();
  const int row = focusedRow();
  // Does nothing while the dataset is notifying, during another sync, while detached or inactive,
  // with its controls disabled, or with no focused row.
  if (syncing_ || model_->noticing || !ds || !model_->live() || ds->ControlsDisabled() || row < 0)
    return;
  syncing_ = true;
  // The record number is row+1: focused row 0 sets RecNo 1.
  if (ds->RecNo() != row + 1)
    ds->SetRecNo(row + 1);
  syncing_ = false;
}

void DataGrid::setFilter(const QString &key, const QString &value)
{
  const int i = columnIndex(key);
  if (i < 0)
    return;
  // The value must equal the column's filter text exactly. The header repaints afterwards so its
  // triangle turns blue.
  proxy_->filters.insert(i, value);
  proxy_->refilter();
  view_->horizontalHeader()->viewport()->update();
}

void DataGrid::clearFilter()
{
  if (proxy_->filters.isEmpty())
    return;
  proxy_->filters.clear();
  proxy_->refilter();
  view_->horizontalHeader()->viewport()->update();
}

bool DataGrid::isFiltered() const
{
  return !proxy_->filters.isEmpty();
}

void DataGrid::showFilterMenu(int section)
{
  QSet<QString> seen;
  QStringList values;
  // Values come from every model row, not just the shown ones, so other filters do not hide
  // choices. Collecting stops at 500 distinct values.
  const int rows = model_->rowCount();
  for (int r = 0; r < rows && values.size() < 500; ++r) {
    const QString v = model_->filterText(r, section);
    if (!seen.contains(v)) {
      seen.insert(v);
      values.append(v);
    }
  }
  // Numeric collation puts "9" before "10".
  QCollator collator;
  collator.setNumericMode(true);
  std::sort(values.begin(), values.end(), collator);
  QMenu menu(this);
  menu.setAccessibleName(QStringLiteral("%1 Süzgeci").arg(model_->columns.at(section).title()));
  QAction *all = menu.addAction(QStringLiteral("(Tümü)"));
  menu.addSeparator();
  const QString current = proxy_->filters.value(section);
  for (const QString &v : values) {
    // An empty value is listed as "(Boş)" but keeps the empty text as its filter.
    QAction *a = menu.addAction(v.isEmpty() ? QStringLiteral("(Boş)") : v);
    a->setData(v);
    a->setCheckable(true);
    // Only the value this column is filtered on is checked.
    a->setChecked(proxy_->filters.contains(section) && current == v);
  }
  QHeaderView *header = view_->horizontalHeader();
  // The menu opens just below the section's filter triangle.
  const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) - kFilterButton,
                  header->height());
  QAction *chosen = menu.exec(header->viewport()->mapToGlobal(at));
  if (!chosen)
    return;
  // "(Tümü)" removes only this column's filter.
  if (chosen == all) {
    proxy_->filters.remove(section);
    proxy_->refilter();
    header->viewport()->update();
  } else {
    setFilter(model_->columns.at(section).key(), chosen->data().toString());
  }
}

void DataGrid::showColumnChooser(const QPoint &globalPos)
{
  QMenu menu(this);
  menu.setAccessibleName(QStringLiteral("Kolonlar"));
  for (int i = 0; i < model_->columns.size(); ++i) {
    const GridColumn &c = model_->columns.at(i);
    if (!c.offered)
      continue;
    QAction *a = menu.addAction(c.title());
    a->setCheckable(true);
    a->setChecked(!view_->isColumnHidden(i));
    a->setData(i);
  }
  if (menu.isEmpty())
    return;
  QAction *chosen = menu.exec(globalPos);
  if (!chosen)
    return;
  // The action's data holds the column index, and the click has already toggled isChecked.
  setColumnShown(model_->columns.at(chosen->data().toInt()).key(), chosen->isChecked());
  emit resized(); // owners re-run their width rule over the new set of columns
}

void DataGrid::setSortingEnabled(bool enabled)
{
  // Turning sorting off also clears the indicator and returns the proxy to dataset order.
  if (!enabled) {
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    proxy_->sort(-1);
  }
  view_->setSortingEnabled(enabled);
}

bool DataGrid::isSortingEnabled() const
{
  return view_->isSortingEnabled();
}

void DataGrid::setRowHeight(int height)
{
  view_->verticalHeader()->setDefaultSectionSize(height);
}

int DataGrid::rowHeight() const
{
  return view_->verticalHeader()->defaultSectionSize();
}

void DataGrid::setHeaderHeight(int height)
{
  view_->horizontalHeader()->setFixedHeight(height);
}

void DataGrid::applyWeightedWidths(int gridWidth)
{
  QList<int> visible;
  QList<int> weights;
  for (int i = 0; i < model_->columns.size(); ++i)
    if (!view_->isColumnHidden(i)) {
      visible.append(i);
      weights.append(model_->columns.at(i).weight);
    }
  // The weights split gridWidth over the shown columns. If AgirlikliGenislikler returns nothing,
  // the columns are only widened for their numbers.
  const QList<int> widths = AgirlikliGenislikler(weights, gridWidth);
  if (widths.isEmpty()) {
    fitNumbers();
    return;
  }
  // Captions and numbers show whole; the columns with room to spare make
  // way for them, so that the grid scrolls only when it cannot hold them all.
  QList<int> needs;
  needs.reserve(visible.size());
  for (const int i : std::as_const(visible))
    needs.append(qMax(captionWidth(i), numbersWidth(i, true)));
  // Each shown column needs the wider of its caption and its numbers. GereksinimeGore fits the
  // weighted widths to these needs within gridWidth less 30 pixels.
  const QList<int> fitted = GereksinimeGore(widths, needs, gridWidth - 30);
  for (qsizetype k = 0; k < fitted.size(); ++k)
    view_->setColumnWidth(visible.at(k), fitted.at(k));
}

void DataGrid::fitNumbers()
{
  widenForNumbers(true);
}

// Only widens: a column already wider than its need keeps its width.
void DataGrid::widenForNumbers(bool measureCells)
{
  for (int i = 0; i < model_->columns.size(); ++i) {
    if (view_->isColumnHidden(i))
      continue;
    const int need = numbersWidth(i, measureCells);
    if (view_->columnWidth(i) < need)
      view_->setColumnWidth(i, need);
  }
}

// The need is the largest of: the measured cells (money or date columns, only when asked and
// attached); c.digits zeros plus 16; and the current footer text in bold plus 16.
int DataGrid::numbersWidth(int i, bool measureCells) const
{
  const GridColumn &c = model_->columns.at(i);
  int need = 0;
  if (measureCells && (isMoneyColumn(i) || model_->isDate(i)) && isAttached())
    need = numberCellsWidth(i);
  if (c.digits > 0)
    need = qMax(need, view_->fontMetrics().horizontalAdvance(QString(c.digits, QLatin1Char('0'))) + 16);
  if (c.footer != FooterKind::None)
    need = qMax(need, QFontMetrics(footer_->textFont()).horizontalAdvance(footerText(c.key())) + 16);
  return need;
}

// The width a caption needs to show whole in the header: its widest word,
// when the words wrap within the header's height, else its whole line; and
// the filter button beside it.
int DataGrid::captionWidth(int column) const
{
  const QHeaderView *header = view_->horizontalHeader();
  const QString text = header->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  if (text.isEmpty())
    return 0;
  QFont bold = header->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  int width = 0;
  for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    width = qMax(width, metrics.horizontalAdvance(word));
  // The header's usable height, 4 less than its height.
  const int lines = header->height() - 4;
  // If the caption, wrapped at its widest word, needs more height than that, it must stay on one
  // line, so the whole text's width is needed.
  if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::AlignCenter | Qt::TextWordWrap, text).height() >
      lines)
    width = metrics.horizontalAdvance(text);
  // Adds the 4-pixel left inset, the filter button and 2 more pixels.
  return width + 4 + kFilterButton + 2;
}

// The width the cells of an amount or date column need: those on screen and
// the column's smallest and largest values, whose texts are the longest (a
// digit is as wide as any other), rather than the first thousand rows laid out
// one by one, which took long on a large list and missed an amount further down.
int DataGrid::numberCellsWidth(int column) const
{
  const int shown = proxy_->rowCount();
  if (shown == 0)
    return 0;
  const bool date = model_->isDate(column);
  const auto less = [date](const QVariant &a, const QVariant &b) {
    return date ? a.toDateTime() < b.toDateTime() : a.toDouble() < b.toDouble();
  };
  // With every row shown (no filter) the model's rows are read in their own
  // order: the extremes do not depend on it, and mapping each row through
  // the proxy cost more than reading its cell.
  const bool everyRow = shown == model_->rowCount();
  int lowest = -1, highest = -1;
  QVariant low, high;
  for (int r = 0; r < shown; ++r) {
    // With a filter, r is a shown row mapped to its source row, so lowest and highest are already
    // shown rows.
    const QVariant value = model_->raw(everyRow ? r : rowAt(r), column);
    if (!value.isValid() || value.isNull())
      continue;
    // Empty and null values are skipped; the first real value starts both extremes.
    if (lowest < 0 || less(value, low))
      lowest = r, low = value;
    if (highest < 0 || less(high, value))
      highest = r, high = value;
  }
  // Without a filter, lowest and highest are source rows and are turned into shown rows here.
  if (everyRow) {
    const auto shownRow = [&](int row) {
      return row < 0 ? row : proxy_->mapFromSource(model_->index(row, column)).row();
    };
    lowest = shownRow(lowest);
    highest = shownRow(highest);
  }
  QList<int> measured{lowest, highest};
  const int top = view_->rowAt(0);
  const int bottom = view_->rowAt(view_->viewport()->height() - 1);
  // Adds the rows on screen. When no row reaches the viewport's bottom, it measures up to the
  // first 50 shown rows instead.
  for (int r = qMax(top, 0); r <= (bottom < 0 ? qMin(shown, 50) - 1 : bottom); ++r)
    measured.append(r);
  int width = 0;
  for (const int r : measured)
    if (r >= 0)
      width = qMax(width, view_->sizeHintForIndex(proxy_->index(r, column)).width());
  // One pixel more for the grid line when it is shown.
  return view_->showGrid() ? width + 1 : width;
}

void DataGrid::bestFit()
{
  // Each shown column gets the wider of its content and its header hint.
  for (int i = 0; i < model_->columns.size(); ++i)
    if (!view_->isColumnHidden(i))
      view_->setColumnWidth(i, qMax(view_->contentWidth(i), view_->horizontalHeader()->sectionSizeHint(i)));
  // The cells are measured already; a footer's sum may be wider than any.
  widenForNumbers(false);
}

void DataGrid::applyWidthRule(int width)
{
  lockView();
  // AgirlikliKullan decides from width whether weights apply; the weights then split the view's
  // own width. Updates are held meanwhile, so the columns repaint once.
  if (AgirlikliKullan(width))
    applyWeightedWidths(view_->width());
  else
    bestFit();
  unlockView();
}

QString DataGrid::footerText(const QString &key) const
{
  // Empty when the key is unknown or the column has no footer text.
  return footer_->texts().value(columnIndex(key));
}

QList<int> DataGrid::shownColumns() const
{
  QList<int> order;
  const QHeaderView *header = view_->horizontalHeader();
  // Walks the header in visual order, since the user may have moved sections.
  for (int v = 0; v < header->count(); ++v) {
    const int i = header->logicalIndex(v);
    if (!view_->isColumnHidden(i))
      order.append(i);
  }
  return order;
}

int DataGrid::rowAt(int shownRow) const
{
  // Maps a shown row to its dataset row through column 0; a row out of range gives -1.
  return proxy_->mapToSource(proxy_->index(shownRow, 0)).row();
}

QVariant DataGrid::cellValue(int row, int column) const
{
  // Owner-drawn columns have no field, so their value is their text.
  return model_->columns.at(column).kind == CellKind::OwnerDrawn ? QVariant(model_->text(row, column))
                                                                 : model_->raw(row, column);
}

QString DataGrid::cellText(int row, int column) const
{
  return model_->text(row, column);
}

bool DataGrid::isMoneyColumn(int column) const
{
  // Counts a Money column and any float field with a display format.
  return model_->columns.at(column).kind == CellKind::Money || !model_->displayFormat(column).isEmpty();
}

QTableView *DataGrid::view() const
{
  return view_;
}

void DataGrid::resizeEvent(QResizeEvent *event)
{
  QWidget::resizeEvent(event);
  // Owners listen to resized to run their width rule again.
  emit resized();
}
