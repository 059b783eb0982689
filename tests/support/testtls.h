#pragma once
// TLS for tests: one self-signed certificate per test program, which the
// servers the tests start present and the client code trusts (TARVESA_CA).

#include "net/appserver.h"
#include "net/tlsfiles.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

struct TestTls {
  QString certificateFile;
  QString keyFile;
  QSslConfiguration server;
};

// Makes (once) a certificate in a temporary folder, named `name` there, and
// returns it. A second name gives a second, unrelated certificate.
inline const TestTls &TestCertificate(const QString &name = QStringLiteral("server"))
{
  static QTemporaryDir dir;
  static std::map<QString, TestTls> made;
  auto it = made.find(name);
  if (it != made.end())
    return it->second;
  TestTls tls;
  bool created = false;
  QString error;
  if (!backend::ensureSelfSignedCertificate(dir.filePath(name), {}, &tls.certificateFile, &tls.keyFile,
                                            &created, &error) ||
      !backend::loadServerTls(tls.certificateFile, tls.keyFile, &tls.server, &error)) {
    std::fprintf(stderr, "test certificate: %s\n", qPrintable(error));
    std::abort();
  }
  return made.emplace(name, tls).first->second;
}

// The client code of this process trusts the test certificate from now on.
inline void TrustTestServer()
{
  qputenv("TARVESA_CA", TestCertificate().certificateFile.toUtf8());
}

// Options of a TLS server on loopback with the test certificate; the client
// trusts it.
inline backend::ServerOptions TestServerOptions(quint16 port = 0)
{
  TrustTestServer();
  backend::ServerOptions options{QHostAddress::LocalHost, port};
  options.tls = TestCertificate().server;
  return options;
}
