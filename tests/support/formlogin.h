#pragma once
// Logs the main window in as a demo account against a test server, as the
// login dialog leaves it: the connection on the server's port with a proven
// session, the account's login record, the columns and actions of its user
// type. `carino`, when given, is the dealer a salesperson chose.

#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/main/form1.h"

#include "demologin.h"

#include <QtTest>

#include <memory>

inline void FormGirisYap(TForm1 &form, quint16 port, const QString &computer, int carino = 0)
{
  form.connection().setParam("Port", QString::number(port));
  DemoGirisYap(form.connection(), computer);
  std::unique_ptr<ServerConnection> c = form.connection().clone();
  c->openOrThrow();
  TServerMethods1Client client(*c);
  auto record = client.BuyukGetir(computer);
  if (!record)
    qFatal("no login record for %s", qPrintable(computer));
  form.loginRecord().Kopyala(*record);
  if (carino != 0)
    form.loginRecord().SetCARINO(carino);
  form.KullaniciTipiUygula();
}
