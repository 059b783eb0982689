#pragma once
// The web browsers the program can show a page in: the embedded engine and an
// installed Chrome or Chromium.

#include <QStringList>

#include <functional>

// Full path of an installed Chrome or Chromium, empty when none: the
// machine-wide installations first, the per-user one last.
QString ChromeYoluAl();
// The paths ChromeYoluAl looks at, in order.
QStringList chromeCandidates();
// The first of `candidates` for which `exists` is true; empty when none.
QString firstExisting(const QStringList &candidates, const std::function<bool(const QString &)> &exists);

// Major version of the embedded browser engine (its Chromium version); 0 when
// the program is built without one.
int IEVersiyonuAl();
