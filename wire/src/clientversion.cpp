/*
 * Converts client version text to one integer and back, and compares two such integers. A version
 * with minor and patch both zero stays a bare major number; any other version scales the major by
 * kClientVersionMajorUnit and adds minor times 1000 plus patch. fullForm lifts bare majors to the
 * same scale before comparing.
 */
#include "wire/clientversion.h"

#include <QRegularExpression>

namespace wire {

namespace {

// Major alone -> major.0.0 in the full form, for comparing.
qint64 fullForm(int number)
{
  return number < kClientVersionMajorUnit ? qint64(number) * kClientVersionMajorUnit : number;
}

} // namespace

int clientVersionNumber(QStringView version)
{
  // A leading "digits:" prefix is skipped, and anything after the third number is ignored, so
  // "2:3.4-beta" reads as 3.4.
  static const QRegularExpression form(
      QStringLiteral("^(?:[0-9]+:)?([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))?"));
  const QRegularExpressionMatch m = form.match(version.trimmed().toString());
  if (!m.hasMatch())
    return 0;
  bool ok = false;
  const qint64 major = m.capturedView(1).toLongLong(&ok);
  if (!ok || major < 1 || major > 2146)
    return 0;
  const qint64 minor = m.capturedView(2).isEmpty() ? 0 : m.capturedView(2).toLongLong(&ok);
  if (!ok || minor >= 1000)
    return 0;
  const qint64 patch = m.capturedView(3).isEmpty() ? 0 : m.capturedView(3).toLongLong(&ok);
  if (!ok || patch >= 1000)
    return 0;
  // "3", "3.0" and "3.0.0" all give 3.
  if (minor == 0 && patch == 0)
    return int(major);
  return int(major * kClientVersionMajorUnit + minor * 1000 + patch);
}

// An expected value of zero or less means no update is asked for.
bool clientUpdateDue(int expected, int own)
{
  if (expected <= 0)
    return false;
  return fullForm(expected) > fullForm(own);
}

QString clientVersionText(int number)
{
  // For larger numbers, the last three digits are the patch and the three before them the minor; a
  // zero patch prints only as "major.minor".
  if (number < kClientVersionMajorUnit)
    return QString::number(number);
  const int major = number / kClientVersionMajorUnit;
  const int minor = number / 1000 % 1000;
  const int patch = number % 1000;
  return patch == 0 ? QStringLiteral("%1.%2").arg(major).arg(minor)
                    : QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

} // namespace wire
