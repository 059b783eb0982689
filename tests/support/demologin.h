#pragma once
// Logs a client connection in as a demo account, the way the login dialog
// does: the server proves name and password, and the session token goes into
// the connection's settings, so the connection and its clones speak for that
// account. Also makes it the program's token (the notification channel's).

#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "admin/demodata.h"

#include <QString>

// User name and password of the demo account bound to `computer`.
inline bool DemoHesabi(const QString &computer, QString *user, QString *password)
{
  for (const backend::DemoAccount &a : backend::kDemoAccounts)
    if (computer == QLatin1String(a.computerId)) {
      *user = QString::fromLatin1(a.username);
      *password = QString::fromLatin1(a.password);
      return true;
    }
  if (computer.startsWith(QLatin1String("PC-BAYI-"))) {
    const int carino = computer.mid(8).toInt();
    *user = QStringLiteral("CARI%1").arg(carino, 3, 10, QLatin1Char('0'));
    *password = backend::demoDealerPassword(carino);
    return true;
  }
  return false;
}

// `connection` has its host and port; sets "ComputerId" and "SessionToken".
// False when the login is refused (an unknown or inactive account keeps no
// token, and the connection then speaks for nobody).
inline bool DemoGiris(ServerConnection &connection, const QString &computer)
{
  connection.setParam(QStringLiteral("ComputerId"), computer);
  connection.setParam(QStringLiteral("SessionToken"), QString());
  QString user, password;
  if (!DemoHesabi(computer, &user, &password))
    return false;
  auto clone = connection.clone();
  if (!clone->open())
    return false;
  QString token;
  try {
    TServerMethods1Client client(*clone);
    if (!client.GirisKontrol(computer, user, password, token) || token.isEmpty())
      return false;
  } catch (const RemoteError &) {
    return false;
  }
  connection.setParam(QStringLiteral("SessionToken"), token);
  SetOturumAnahtari(token);
  return true;
}

// The same for test set-up: a failed login ends the test program.
inline void DemoGirisYap(ServerConnection &connection, const QString &computer)
{
  if (!DemoGiris(connection, computer))
    qFatal("the demo login as %s failed", qPrintable(computer));
}
