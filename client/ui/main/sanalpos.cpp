/*
 * Builds the payment page address by appending the ticket, the fixed branch, the dealer's name and
 * the balance as query values, each one percent-encoded through kodla.
 */
#include "ui/main/sanalpos.h"

#include <QUrl>

namespace {
QString kodla(const QString &value)
{
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

QString SanalPosAdresi(const QString &base, const QString &bilet, const QString &cariAdi,
                       const QString &bakiye)
{
  return base + QStringLiteral("?bilet=") + kodla(bilet) + QStringLiteral("&sube=MERKEZ&firmasi=") +
         kodla(cariAdi) + QStringLiteral("&bakiye=") + kodla(bakiye);
}
