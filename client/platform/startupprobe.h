#pragma once
// Start-up diagnostics: with TARVESA_STARTUP_PROBE set, the program ends with
// exit code 0 the moment its first window is on screen (exposed), so that
// the time from start to the first window can be measured from outside
// (bench/bench_startup). Header-only: the bare dialog it is compared with
// uses the same probe.

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

class StartupProbe : public QObject {
public:
  using QObject::QObject;
  // Installs the probe on the application when the variable is set.
  static void installIfAsked(QCoreApplication &app)
  {
    if (qEnvironmentVariableIsSet("TARVESA_STARTUP_PROBE"))
      app.installEventFilter(new StartupProbe(&app));
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() == QEvent::Expose) {
      auto *window = qobject_cast<QWindow *>(watched);
      if (window && window->isExposed()) {
        std::fflush(nullptr);
        std::_Exit(0);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};
