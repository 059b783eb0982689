#pragma once
// The login of the benchmarks that run against a server of their own
// (HOST:PORT): the connection opened for `computer`, the session proven as
// TARVESA_USER / TARVESA_PASSWORD (the demo dealer's by default), the
// account's login record handed back. Null, with the reason printed, when
// any step fails.

#include "platform/config.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include <cstdio>
#include <memory>

inline std::unique_ptr<TSonucBilgisi> BenchGirisYap(ServerConnection &connection,
                                                    const ServerAddress &address, const QString &computer)
{
  const QString user = qEnvironmentVariable("TARVESA_USER", QStringLiteral("BAYI"));
  const QString password = qEnvironmentVariable("TARVESA_PASSWORD", QStringLiteral("BAYI3"));
  connection.setParam(QStringLiteral("HostName"), address.host);
  connection.setParam(QStringLiteral("Port"), QString::number(address.port));
  connection.setParam(QStringLiteral("ComputerId"), computer);
  QString error;
  if (!connection.open(&error)) {
    std::fprintf(stderr, "cannot connect: %s\n", qPrintable(error));
    return nullptr;
  }
  TServerMethods1Client client(connection);
  auto account = client.BuyukGetir(computer);
  if (!account || !account->Varmi()) {
    std::fprintf(stderr, "%s has no account on this server\n", qPrintable(computer));
    return nullptr;
  }
  QString token;
  if (!client.GirisKontrol(computer, user, password, token) || token.isEmpty()) {
    std::fprintf(stderr, "the login as %s is refused (TARVESA_USER, TARVESA_PASSWORD)\n", qPrintable(user));
    return nullptr;
  }
  connection.setParam(QStringLiteral("SessionToken"), token);
  auto record = std::make_unique<TSonucBilgisi>();
  record->Kopyala(*account);
  return record;
}
