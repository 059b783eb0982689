#pragma once
// The peak resident memory of a running process, for the tests and
// benchmarks that watch the server program work.

#include <QByteArray>
#include <QFile>
#include <QString>

// In KiB (0 once the process is gone).
inline qint64 peakKib(qint64 pid)
{
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return 0;
}
