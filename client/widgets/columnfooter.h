#pragma once
// A footer strip under an item view: bold texts standing right-aligned under
// the view's columns, following them as they are resized, moved or scrolled.
// What the texts say (counts, sums) is the owner's.

#include <QHash>
#include <QWidget>

class QAbstractItemView;
class QHeaderView;

class ColumnFooter : public QWidget {
public:
  // The strip sits directly under `view`, whose columns `header` lays out.
  ColumnFooter(QAbstractItemView *view, QHeaderView *header, QWidget *parent = nullptr);

  // Column index -> text.
  void setTexts(QHash<int, QString> texts);
  const QHash<int, QString> &texts() const { return texts_; }
  // The font the texts are drawn in.
  QFont textFont() const;

protected:
  void paintEvent(QPaintEvent *) override;

private:
  QAbstractItemView *view_;
  QHeaderView *header_;
  QHash<int, QString> texts_;
};
