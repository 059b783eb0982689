/*
 * Paints a fixed 26-pixel strip of bold, right-aligned texts, each under the column whose index is
 * its key in texts_. Changes to the header's section sizes, order or geometry, and moves of the
 * view's horizontal scroll bar, only schedule a repaint. Every position is worked out again in
 * paintEvent from the header, so nothing about the layout is stored. setTexts replaces the whole
 * map at once.
 */
#include "widgets/columnfooter.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

ColumnFooter::ColumnFooter(QAbstractItemView *view, QHeaderView *header, QWidget *parent)
    : QWidget(parent), view_(view), header_(header)
{
  setFixedHeight(26);
  // paintEvent fills its whole rect itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
  connect(header, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
  connect(header, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
  connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

void ColumnFooter::setTexts(QHash<int, QString> texts)
{
  texts_ = std::move(texts);
  update();
}

QFont ColumnFooter::textFont() const
{
  QFont f = font();
  f.setBold(true);
  return f;
}

void ColumnFooter::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.fillRect(rect(), QColor(232, 235, 239));
  painter.setPen(QColor(200, 204, 210));
  painter.drawLine(0, 0, width(), 0);
  painter.setPen(QColor(67, 76, 88));
  painter.setFont(textFont());
  // The columns start where the view's viewport does (after its frame and
  // any row header).
  const int offset = view_->viewport()->geometry().x();
  for (auto it = texts_.cbegin(); it != texts_.cend(); ++it) {
    if (header_->isSectionHidden(it.key()))
      continue;
    const int x = offset + header_->sectionViewportPosition(it.key());
    // The text is inset 4 pixels on each side. For example, a 100-pixel section at viewport
    // position 30 with offset 2 gives x 36 and width 92.
    const QRect r(x + 4, 0, header_->sectionSize(it.key()) - 8, height());
    // ElideLeft keeps the right end of the text, where a right-aligned number's last digits stand.
    painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(it.value(), Qt::ElideLeft, r.width()));
  }
}
