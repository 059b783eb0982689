#pragma once
// A real tarvesa server for tests: a temporary SQLite database filled with
// demo data, every method registered, listening with TLS on a free loopback
// port; the client code of the test trusts its certificate.

#include "net/appserver.h"
#include "admin/demodata.h"
#include "methods/common.h"
#include "net/notifier.h"
#include "storage/storage.h"

#include "testtls.h"

#include <QTemporaryDir>

#include <memory>

struct DemoBackend {
  QTemporaryDir dir;
  std::unique_ptr<backend::Storage> storage;
  std::unique_ptr<backend::ServerContext> context;
  backend::MethodRegistry registry;
  std::unique_ptr<backend::ServerThread> server;
  backend::Notifier *notifier = nullptr; // set before start() to serve channels

  // Opens the database, fills `items` parts and `dealers` dealers, starts
  // the server. False with `error` set when any step fails.
  bool start(int items, int dealers, QString *error)
  {
    storage = std::make_unique<backend::Storage>(backend::StorageOptions{dir.path(), {}});
    if (!storage->open(error))
      return false;
    backend::DemoOptions demo;
    demo.items = items;
    demo.dealers = dealers;
    if (!backend::fillDemoDataIfEmpty(*storage, demo, error))
      return false;
    return serve(error);
  }
  // The same on a demo database that exists (the benchmarks' big ones): a
  // data folder, or a PostgreSQL address.
  bool open(const QString &dataDir, QString *error)
  {
    storage = std::make_unique<backend::Storage>(dataDir.startsWith(QLatin1String("postgresql://"))
                                                     ? backend::StorageOptions{dir.path(), dataDir}
                                                     : backend::StorageOptions{dataDir, {}});
    return storage->open(error) && serve(error);
  }
  bool serve(QString *error)
  {
    context = std::make_unique<backend::ServerContext>(backend::ServerContext{*storage});
    backend::addAllMethods(registry, *context);
    backend::ServerOptions options = TestServerOptions();
    options.notifier = notifier;
    server = std::make_unique<backend::ServerThread>(registry, options);
    return server->start(error);
  }
  quint16 port() const { return server->port(); }
  void stop()
  {
    if (server)
      server->stop();
  }
};
