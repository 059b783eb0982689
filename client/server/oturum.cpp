/*
 * Ends the server session on a short-lived clone, ignoring any RemoteError, then clears the token
 * from the connection and from the process.
 */
#include "server/oturum.h"

#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

void OturumuKapat(ServerConnection &connection)
{
  // Without a token there is no session to end; the clearing below still runs.
  if (!connection.param(QStringLiteral("SessionToken")).isEmpty()) {
    auto clone = connection.clone();
    clone->setOpenTimeoutMs(2000);
    clone->setCallTimeoutMs(2000);
    if (clone->open()) {
      try {
        TServerMethods1Client client(*clone);
        client.OturumKapat();
      } catch (const RemoteError &) {
      }
    }
  }
  connection.setParam(QStringLiteral("SessionToken"), QString());
  SetOturumAnahtari(QString());
  // The kept connections spoke for the ended session.
  ServerConnection::dropKeptLinks();
}
