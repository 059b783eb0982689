/*
 * An application-wide filter: Return or Enter on a focused, enabled push or tool button, with no
 * modifier, clicks that button and is consumed; all other events pass on.
 */
#include "ui/common/dugmetusu.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

bool EnterIleBasar::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  auto *key = static_cast<QKeyEvent *>(event);
  // Only the keypad flag is ignored, so the numeric pad's Enter counts, while Shift, Ctrl or Alt
  // with the key let it pass through.
  if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
      (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return QObject::eventFilter(watched, event);
  QAbstractButton *button = qobject_cast<QPushButton *>(watched);
  if (!button)
    button = qobject_cast<QToolButton *>(watched);
  if (!button || !button->hasFocus() || !button->isEnabled())
    return QObject::eventFilter(watched, event);
  if (!key->isAutoRepeat()) // a held key presses once
    button->click();
  return true;
}

void EnterIleBasarKur(QCoreApplication &app)
{
  app.installEventFilter(new EnterIleBasar(&app));
}
