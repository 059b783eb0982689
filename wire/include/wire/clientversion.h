#pragma once
// The client version as the login's account record carries it ("Version",
// a 32-bit number), and the update decision both sides make from it.
//
// A release major.minor.patch is major * 1,000,000 + minor * 1,000 + patch;
// a release whose minor and patch are both 0 is its major alone (5.0 is 5),
// which is also what "set-version N" and earlier servers send. So a client
// that compares the number only for equality (earlier releases) updates to
// every newer package, and a client of this code updates only to a newer one.

#include <QString>
#include <QStringView>

namespace wire {

inline constexpr int kClientVersionMajorUnit = 1000000;

// The number of a project or Debian version ("5.1", "5.1.2-1", "1:5.1+b1"):
// the epoch, the revision and anything after the numbers are left out. 0 when
// it does not begin with a number, or a part is out of range (major 1 to
// 2146, minor and patch below 1,000).
int clientVersionNumber(QStringView version);

// Whether a client of version number `own` is to update to `expected` (the
// login record's): only when `expected` is newer. 0 or a negative number
// expects nothing.
bool clientUpdateDue(int expected, int own);

// "5.1.2", "5.1" (patch 0) or "6" (a major alone), for messages.
QString clientVersionText(int number);

} // namespace wire
