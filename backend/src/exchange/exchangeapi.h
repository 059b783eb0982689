#pragma once
// The exchange over HTTPS for ERP connectors that cannot drop files: the
// imports, the orders and their export marks, each call authenticated by an
// integration key (Authorization: Bearer KEY), rate-limited per address and
// recorded in exchange_runs. The web host routes /api/v1/... here; this part
// knows no HTTP server, so it is tested as a plain function.

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

namespace backend {

class RateLimiter;
class Storage;

struct ApiRequest {
  QByteArray method; // GET, POST
  QString path;      // /api/v1/...
  QUrlQuery query;
  QByteArray authorization; // the Authorization header
  QByteArray body;
  QString address; // the peer's
};

struct ApiAnswer {
  int status = 200;
  QByteArray type = "application/json";
  QByteArray body;
};

// Calls per address and minute (failed keys count too).
constexpr int kApiCallsPerMinute = 120;
// The body an import may send (the other routes keep the web host's cap).
constexpr qint64 kMaxApiImportBytes = 256LL * 1024 * 1024;

ApiAnswer answerApi(Storage &storage, RateLimiter &limiter, const ApiRequest &request);

} // namespace backend
