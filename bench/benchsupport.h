#pragma once
// What the benchmarks share: connections to a server on loopback, the login
// against a server of one's own, the process's memory, its open-file limit.

#include "platform/config.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

// A connection to the server on 127.0.0.1:`port`, not yet open.
inline std::unique_ptr<ServerConnection>
LoopbackConnection(quint16 port, const QString &encryption = QStringLiteral("none"),
                   const QString &computer = QString(), const QString &token = QString())
{
  auto c = std::make_unique<ServerConnection>();
  c->setParam(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
  c->setParam(QStringLiteral("Port"), QString::number(port));
  c->setParam(QStringLiteral("ComputerId"), computer);
  c->setParam(QStringLiteral("SessionToken"), token);
  c->setParam(QStringLiteral("Encryption"), encryption);
  return c;
}

// The resident memory of process `pid` (0: this one) in KiB; -1 when unknown.
inline qint64 ResidentKiB(qint64 pid = 0)
{
  QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
  const auto match = rss.match(QString::fromLatin1(status.readAll()));
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// As many open files as the hard limit allows: thousands of connections.
inline void RaiseOpenFileLimit()
{
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The login of the benchmarks that run against a server of their own
// (HOST:PORT): the connection opened for `computer`, the session proven as
// TARVESA_USER / TARVESA_PASSWORD (the demo dealer's by default), the
// account's login record handed back. Null, with the reason printed, when
// any step fails.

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
