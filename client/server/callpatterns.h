#pragma once
// The two ways every feature calls the server.
//
// Pattern A, on the user-interface thread with the main connection:
//   if (!CallOnMainConnection(bagc, [&](TServerMethods1Client &c) { ... })) return;
// connects with retries and reports a failure itself; errors of the call
// itself propagate to the caller (and so to the top-level error handler).
//
// Pattern B, on a worker with a clone of the main connection:
//   bool ok = CallOnClone(bagc, [&](TServerMethods1Client &c) { ... });
// never raises: any failure (no connection, a call error) gives false, is
// logged under "tarvesa.server", and its text goes to `error` when given.
// With report 1 the connection failure is reported by the connect step.
//
// The hello goes out with the first call of `work` (BaglantiKurIlkCagriyla,
// ServerConnection::openWithFirstCall): when it fails, that call is not run
// and the pattern ends as a failed connect would have, before `work`.

#include "server/baglantikur.h"
#include "server/logging.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include <memory>

// `report` is BaglantiKur's: 1 shows the connection message (the user-
// interface thread only), 0 stays silent (a worker).
template <class Work> bool CallOnMainConnection(ServerConnection &bagc, Work &&work, int report = 1)
{
  if (!BaglantiKurIlkCagriyla(bagc, report))
    return false;
  struct CloseOnExit {
    ServerConnection &c;
    ~CloseOnExit() { c.close(); }
  } closer{bagc};
  try {
    TServerMethods1Client client(bagc);
    work(client);
  } catch (const HelloFailed &) {
    return false; // reported by the attempts, as BaglantiKur reports
  }
  return true;
}

// Plain open without retries or message, for the dialogs that want the open
// failure itself to reach the top-level error handler.
template <class Work> void CallOnMainConnectionNoRetry(ServerConnection &bagc, Work &&work)
{
  QString error;
  if (!bagc.openWithFirstCall(&error, nullptr))
    ServerConnection::throwOpenError(error);
  struct CloseOnExit {
    ServerConnection &c;
    ~CloseOnExit() { c.close(); }
  } closer{bagc};
  try {
    TServerMethods1Client client(bagc);
    work(client);
  } catch (const HelloFailed &failed) {
    ServerConnection::throwOpenError(failed.error);
  }
}

// `bagc` is only read (to clone its settings), so a worker may call this while
// the user-interface thread keeps using its own connection.
template <class Work>
bool CallOnClone(const ServerConnection &bagc, Work &&work, int report = 0, QString *error = nullptr)
{
  std::unique_ptr<ServerConnection> clone = bagc.clone();
  auto noConnection = [error] {
    if (error)
      *error = QStringLiteral("no connection to the server");
    return false;
  };
  if (!BaglantiKurIlkCagriyla(*clone, report))
    return noConnection();
  QString text;
  try {
    TServerMethods1Client client(*clone);
    work(client);
    return true;
  } catch (const HelloFailed &) {
    return noConnection();
  } catch (const RemoteError &e) {
    text = e.code() + QStringLiteral(": ") + e.message();
  } catch (const std::exception &e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("unknown error");
  }
  qCWarning(lcServer) << "background call failed:" << text;
  if (error)
    *error = text;
  return false;
}
