/*
 * Paints a row of fixed-size tabs that wrap into several rows. TabBasligiCoz splits each
 * "count=title" caption into a title and a yellow counter. Tabs are plain records in tabs_, not
 * widgets. layoutFor recomputes their rectangles from the current width for every paint, hit test
 * and size query, and hidden tabs get null rectangles. A factory installed by the first bar
 * exposes the row and its tabs to assistive technology.
 */
#include "widgets/sayaclitabbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

// For "12=Orders" the counter is 12 and the title "Orders"; without '=', the whole caption is the
// title and the counter keeps its default. Only the first '=' splits, so later ones stay in the
// title.
TSonuc TabBasligiCoz(const QString &caption)
{
  TSonuc sonuc;
  const int eq = int(caption.indexOf(QLatin1Char('=')));
  if (eq < 0) {
    sonuc.baslik = caption;
  } else {
    bool ok = false;
    const QString number = caption.left(eq).trimmed();
    sonuc.sayi = number.toInt(&ok);
    if (!ok) {
      // "3.5" or "3,5": the whole part; anything else: no counter.
      const double value = QString(number).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
      // The 2e9 bound keeps the cast within int: "3,5" gives 3, while "abc" or "5e12" give 0,
      // which paints no counter.
      sonuc.sayi = ok && std::isfinite(value) && std::fabs(value) < 2e9 ? int(value) : 0;
    }
    sonuc.baslik = caption.mid(eq + 1);
  }
  sonuc.baslik.truncate(100);
  return sonuc;
}

namespace {
constexpr int kGap = 2; // between tabs and between rows
const QColor kTab(67, 76, 88);
const QColor kTabSelected(98, 110, 125);
const QColor kTabHover(82, 93, 107);
const QColor kCounter(246, 211, 56);
} // namespace

// ---- What a screen reader and desktop automation see ----
// The tabs are painted, not widgets: the row tells of them as a page tab
// list whose children are the tabs, each named by its title (the counter is
// its description) and pressed to make it current.

namespace {

// The accessible view of one tab, addressed by its index; it has no object of its own, and the
// QPointer makes it invalid once the bar is gone.
class SekmeErisimi : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  SekmeErisimi(SayacliTabBar *bar, int index) : bar_(bar), index_(index) {}

  // Indexes come from SekmeSatiriErisimi::child, which rejects negatives, so the count is the
  // bound that can change.
  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
  QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override
  {
    if (!isValid())
      return {};
    const TSonuc sonuc = TabBasligiCoz(bar_->tabText(index_));
    if (t == QAccessible::Name)
      return sonuc.baslik;
    if (t == QAccessible::Description && sonuc.sayi > 0)
      return QString::number(sonuc.sayi);
    return {};
  }
  void setText(QAccessible::Text, const QString &) override {}
  QRect rect() const override
  {
    if (!isValid())
      return {};
    const QRect r = bar_->tabRect(index_);
    // tabRect is in the bar's coordinates and accessibility wants screen ones; a hidden tab's null
    // rectangle stays empty.
    return r.isNull() ? QRect() : QRect(bar_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override
  {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.selected = bar_->currentIndex() == index_;
    s.invisible = !bar_->isTabVisible(index_); // the row tells of its own
    s.disabled = !bar_->isEnabled();
    return s;
  }
  void *interface_cast(QAccessible::InterfaceType type) override
  {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString &name) override
  {
    // Hidden tabs cannot be chosen this way, as tabAt never reports them to a click either.
    if (name == pressAction() && isValid() && bar_->isTabVisible(index_))
      bar_->setCurrentIndex(index_);
  }
  QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
  QPointer<SayacliTabBar> bar_;
  int index_;
};

// The accessible view of the whole bar; it creates tab interfaces lazily and caches their ids, so
// a tab keeps the same interface between queries.
class SekmeSatiriErisimi : public QAccessibleWidget {
public:
  explicit SekmeSatiriErisimi(SayacliTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~SekmeSatiriErisimi() override
  {
    // Registered interfaces stay in Qt's registry until deleted by id, so each one this row made
    // is released here.
    for (const QAccessible::Id id : std::as_const(sekmeler_))
      QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return bar()->count(); }
  QAccessibleInterface *child(int index) const override
  {
    if (index < 0 || index >= bar()->count())
      return nullptr;
    if (const QAccessible::Id id = sekmeler_.value(index))
      return QAccessible::accessibleInterface(id);
    auto *sekme = new SekmeErisimi(bar(), index);
    // Registering gives an id that Qt can resolve later; the cache maps the tab index to that id.
    sekmeler_.insert(index, QAccessible::registerAccessibleInterface(sekme));
    return sekme;
  }
  int indexOfChild(const QAccessibleInterface *child) const override
  {
    for (auto it = sekmeler_.cbegin(); it != sekmeler_.cend(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child)
        return it.key();
    return -1;
  }
  QAccessibleInterface *childAt(int x, int y) const override
  {
    // Qt passes screen coordinates; gaps and hidden tabs give -1 and so no child.
    const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
    return index >= 0 ? child(index) : nullptr;
  }
  QString text(QAccessible::Text t) const override
  {
    const QString text = QAccessibleWidget::text(t);
    return t == QAccessible::Name && text.isEmpty() ? QStringLiteral("Sekmeler") : text;
  }

private:
  SayacliTabBar *bar() const { return static_cast<SayacliTabBar *>(object()); }
  mutable QHash<int, QAccessible::Id> sekmeler_;
};

// Qt calls this factory with the class name of each object that needs an interface; nullptr lets
// Qt fall back to its own interfaces for every other class.
QAccessibleInterface *erisimArayuzu(const QString &sinif, QObject *object)
{
  if (sinif == QLatin1String("SayacliTabBar") && object && object->isWidgetType())
    return new SekmeSatiriErisimi(static_cast<SayacliTabBar *>(object));
  return nullptr;
}

} // namespace

SayacliTabBar::SayacliTabBar(QWidget *parent) : QWidget(parent)
{
  // A function-local static is initialised once, so the factory is installed with the first bar
  // and never twice.
  static const bool kuruldu = [] {
    QAccessible::installFactory(erisimArayuzu);
    return true;
  }();
  Q_UNUSED(kuruldu);
  // Tracking gives move events without a pressed button, which the hover highlight needs.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(13);
  setFont(f);
}

int SayacliTabBar::addTab(const QIcon &icon, const QString &text)
{
  tabs_.append({icon, text, true});
  const int index = count() - 1;
  relayout();
  // While no tab is current, the tab added becomes current, which emits currentChanged.
  if (current_ < 0)
    setCurrentIndex(index);
  return index;
}

QString SayacliTabBar::tabText(int index) const
{
  return index >= 0 && index < count() ? tabs_.at(index).text : QString();
}

void SayacliTabBar::setTabText(int index, const QString &text)
{
  if (index < 0 || index >= count() || tabs_[index].text == text)
    return;
  tabs_[index].text = text;
  // Tab rectangles do not depend on captions, so only this tab is repainted and no relayout is
  // needed.
  update(tabRect(index));
}

bool SayacliTabBar::isTabVisible(int index) const
{
  return index >= 0 && index < count() && tabs_.at(index).visible;
}

void SayacliTabBar::setTabVisible(int index, bool visible)
{
  if (index < 0 || index >= count() || tabs_[index].visible == visible)
    return;
  tabs_[index].visible = visible;
  relayout();
  if (!visible && index == current_) {
    // The next visible tab, else the one before.
    for (int step = 1; step < count(); ++step) {
      if (isTabVisible(index + step)) {
        setCurrentIndex(index + step);
        return;
      }
      if (isTabVisible(index - step)) {
        setCurrentIndex(index - step);
        return;
      }
    }
  }
}

void SayacliTabBar::setCurrentIndex(int index)
{
  // Visibility is not checked here; every caller in this file passes a visible tab.
  if (index < 0 || index >= count() || index == current_)
    return;
  current_ = index;
  update();
  if (QAccessible::isActive())
    if (QAccessibleInterface *row = QAccessible::queryAccessibleInterface(this))
      if (QAccessibleInterface *tab = row->child(index)) {
        // Asking the row for the child creates and registers the tab's interface if needed, so the
        // Selection event has a target.
        QAccessibleEvent selected(tab, QAccessible::Selection);
        QAccessible::updateAccessibility(&selected);
      }
  emit currentChanged(index);
}

void SayacliTabBar::setIconSize(const QSize &size)
{
  iconSize_ = size;
  update();
}

QList<QRect> SayacliTabBar::layoutFor(int width) const
{
  // The gap added to the width covers the last tab in a row, which needs no gap after it. For tabs
  // 100 wide, 304 pixels give (304 + 2) / 102 = 3 per row; a narrower bar still gets one per row.
  const int perRow = qMax(1, (width + kGap) / (kTabWidth + kGap));
  QList<QRect> rects;
  int placed = 0;
  for (const Tab &tab : tabs_) {
    if (!tab.visible) {
      // Hidden tabs keep a null rectangle so the list stays indexed like tabs_.
      rects.append(QRect());
      continue;
    }
    const int row = placed / perRow;
    const int column = placed % perRow;
    rects.append(QRect(column * (kTabWidth + kGap), row * (kTabHeight + kGap), kTabWidth, kTabHeight));
    ++placed;
  }
  return rects;
}

int SayacliTabBar::heightForWidth(int width) const
{
  int bottom = 0;
  for (const QRect &r : layoutFor(width))
    if (!r.isNull())
      bottom = qMax(bottom, r.bottom() + 1);
  // Never lower than one tab, even when no tab is visible.
  return qMax(bottom, kTabHeight);
}

QSize SayacliTabBar::sizeHint() const
{
  int visible = 0;
  for (const Tab &tab : tabs_)
    visible += tab.visible ? 1 : 0;
  // Wide enough for every visible tab in one row; before the bar has a width, 10000 lays them out
  // as that single row.
  return {qMax(1, visible) * (kTabWidth + kGap), heightForWidth(width() > 0 ? width() : 10000)};
}

QSize SayacliTabBar::minimumSizeHint() const
{
  return {kTabWidth, heightForWidth(width() > 0 ? width() : kTabWidth)};
}

void SayacliTabBar::relayout()
{
  const int height = heightForWidth(width());
  // Only a height change needs the parent layout to ask again; repainting is needed either way
  // because tabs may have moved.
  if (height != this->height())
    updateGeometry();
  update();
}

void SayacliTabBar::resizeEvent(QResizeEvent *)
{
  // A new width can change the tabs per row and so the height.
  relayout();
}

QRect SayacliTabBar::tabRect(int index) const
{
  return index >= 0 && index < count() ? layoutFor(width()).at(index) : QRect();
}

int SayacliTabBar::tabAt(const QPoint &pos) const
{
  const QList<QRect> rects = layoutFor(width());
  for (int i = 0; i < rects.size(); ++i)
    if (!rects.at(i).isNull() && rects.at(i).contains(pos))
      return i;
  return -1;
}

void SayacliTabBar::mousePressEvent(QMouseEvent *event)
{
  const int index = tabAt(event->position().toPoint());
  // Other buttons, and presses on gaps or hidden tabs, change nothing.
  if (event->button() == Qt::LeftButton && index >= 0)
    setCurrentIndex(index);
}

void SayacliTabBar::mouseMoveEvent(QMouseEvent *event)
{
  const int index = tabAt(event->position().toPoint());
  if (index != hover_) {
    hover_ = index;
    update();
  }
}

void SayacliTabBar::leaveEvent(QEvent *)
{
  hover_ = -1;
  update();
}

void SayacliTabBar::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QList<QRect> rects = layoutFor(width());
  for (int i = 0; i < count(); ++i) {
    const QRect rect = rects.at(i);
    if (rect.isNull())
      continue;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0, 0, 0, 4), 4, 4); // square bottom: cut by the clip
    painter.save();
    painter.setClipRect(rect);
    painter.fillPath(shape, i == current_ ? kTabSelected : (i == hover_ ? kTabHover : kTab));
    painter.restore();

    const TSonuc caption = TabBasligiCoz(tabs_.at(i).text);
    QRect content = rect.adjusted(3, 5, -3, -5);
    if (!tabs_.at(i).icon.isNull()) {
      // The icon sits at the left, centred vertically in the content, and the text area then
      // starts 3 pixels past it.
      const QRect iconRect(content.left() + 3, content.center().y() - iconSize_.height() / 2,
                           iconSize_.width(), iconSize_.height());
      tabs_.at(i).icon.paint(&painter, iconRect, Qt::AlignCenter,
                             isEnabled() ? QIcon::Normal : QIcon::Disabled);
      content.setLeft(iconRect.right() + 3);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(content, Qt::AlignCenter | Qt::TextWordWrap, caption.baslik);
    if (caption.sayi > 0) {
      // The counter is drawn as "(n)" in the top-right corner of a rectangle 2 pixels narrower and
      // 3 taller on each side than the content.
      const QRect counter = content.adjusted(2, -3, -2, 3);
      painter.setPen(kCounter);
      painter.drawText(counter, Qt::AlignRight | Qt::AlignTop, QStringLiteral("(%1)").arg(caption.sayi));
    }
  }
}
