#pragma once
// Return or Enter on a focused push or tool button presses it, as the space
// bar does, in every window: dialogs do it for their own buttons, but the
// main window's pages and tool windows would not.

#include <QObject>

class QCoreApplication;

class EnterIleBasar : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};

// Installs one filter on the application for the buttons of every window.
void EnterIleBasarKur(QCoreApplication &app);
