/*
 * Keeps a notification channel to the server open on a thread of its own. run repeats serveOnce,
 * which connects, sends the hello, registers the channel name and serves messages; between tries
 * the pause doubles from firstRetryMs up to lastRetryMs. While serving, a notify is acknowledged
 * before onNotify_ runs, pings are answered, and after quietPingMs of silence a ping goes out that
 * must be answered within pongWaitMs. onNotify_ and onLinkChange_ run on the channel thread.
 */
#include "server/bildirimkanali.h"
#include "server/logging.h"

#include "server/serverconnection.h"
#include "server/transport.h"

#include <wire/frame.h>
#include <wire/value.h>

#include <QCborMap>
#include <QDeadlineTimer>
#include <QThread>

#include <optional>

namespace {
// The longest one receive waits, and so how often the serving loop sees the stop flag; the pause
// between tries polls every 50 ms.
constexpr int kPollMs = 200;
}

BildirimKanali::~BildirimKanali()
{
  stop();
}

void BildirimKanali::start(Ayarlar ayarlar, std::function<void()> onNotify)
{
  // The old thread is joined before the settings and callback it reads are replaced.
  stop();
  ayarlar_ = std::move(ayarlar);
  onNotify_ = std::move(onNotify);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void BildirimKanali::stop()
{
  // The thread sees the flag at its next poll, but join may also wait out a blocking connect or
  // send of up to 5000 ms.
  stopping_ = true;
  if (thread_.joinable())
    thread_.join();
  registered_ = false;
}

void BildirimKanali::run()
{
  int pause = ayarlar_.firstRetryMs;
  while (!stopping_) {
    // With firstRetryMs 500 and lastRetryMs 8000, failing tries wait 500, 1000, 2000, 4000, 8000,
    // 8000 ms; after a registered session the next wait is 500 again.
    if (serveOnce())
      pause = ayarlar_.firstRetryMs; // it worked for a while: start over with short pauses
    // exchange clears the flag, so each registration's loss is reported once, and never while
    // stopping.
    if (registered_.exchange(false) && !stopping_) {
      qCInfo(lcServer, "notification channel dropped; reconnecting");
      if (onLinkChange_)
        onLinkChange_(false);
    }
    // Wait before the next attempt, watching the stop flag.
    QDeadlineTimer wait(pause);
    while (!stopping_ && !wait.hasExpired())
      QThread::msleep(kPollMs / 4);
    pause = qMin(pause * 2, ayarlar_.lastRetryMs);
  }
}

bool BildirimKanali::serveOnce()
{
  TransportError error;
  const std::unique_ptr<ServerLink> link =
      ConnectToServer(ayarlar_.host, ayarlar_.port, ayarlar_.tls, 5000, &error);
  if (!link)
    return false;
  wire::FramedChannel channel(link->device());
  channel.setFlush([l = link.get()] { l->flush(); });
  QCborMap hello;
  hello.insert(QStringLiteral("hello"), QStringLiteral("tarvesa-b2b"));
  hello.insert(QStringLiteral("version"), 1);
  hello.insert(QStringLiteral("role"), QStringLiteral("channel"));
  hello.insert(QStringLiteral("computer"), ayarlar_.computerId);
  // An empty token in the settings falls back to OturumAnahtari().
  hello.insert(QStringLiteral("token"), ayarlar_.token.isEmpty() ? OturumAnahtari() : ayarlar_.token);
  if (!channel.send(hello, 5000))
    return false;
  const auto welcome = channel.receive(5000);
  // No reply within 5 s, or a reply carrying "error", counts as failure, so the pause keeps
  // growing.
  if (!welcome || welcome->contains(QStringLiteral("error")))
    return false;
  QCborMap registration;
  registration.insert(QStringLiteral("register"), ayarlar_.channelName);
  registration.insert(QStringLiteral("channel"), ayarlar_.channelName);
  registration.insert(QStringLiteral("manager"), ayarlar_.managerId);
  if (!channel.send(registration, 5000))
    return false;
  const auto registered = channel.receive(5000);
  // The server must echo the channel name under "registered".
  if (!registered || registered->value(QStringLiteral("registered")).toString() != ayarlar_.channelName)
    return false;
  registered_ = true;
  ++connections_;
  qCInfo(lcServer, "notification channel registered");
  if (onLinkChange_)
    onLinkChange_(true);

  qint64 pingValue = 0;
  // Restarted on every message received, so a ping is sent only after quietPingMs with nothing
  // coming in.
  QDeadlineTimer quiet(ayarlar_.quietPingMs);
  std::optional<QDeadlineTimer> awaitingPong;
  while (!stopping_) {
    const auto message = channel.receive(kPollMs);
    if (!message) {
      // timedOut tells a quiet poll from a broken link; anything else ends the session.
      if (!channel.timedOut())
        return true; // broken or closed: reconnect
      // A pong that has not come within pongWaitMs ends the session, and run reconnects.
      if (awaitingPong && awaitingPong->hasExpired())
        return true;
      if (!awaitingPong && quiet.hasExpired()) {
        QCborMap ping;
        // The ping values count from 1 on each connection.
        ping.insert(QStringLiteral("ping"), ++pingValue);
        if (!channel.send(ping, 5000))
          return true;
        awaitingPong = QDeadlineTimer(ayarlar_.pongWaitMs);
      }
      continue;
    }
    quiet.setRemainingTime(ayarlar_.quietPingMs);
    if (message->contains(QStringLiteral("notify"))) {
      // Answer true at once, then hand the refresh on; the value is not read.
      QCborMap ack;
      ack.insert(QStringLiteral("ack"), message->value(QStringLiteral("seq")));
      // The result is always the JSON literal true, whatever the notification held.
      ack.insert(QStringLiteral("result"), wire::embedJson("true"));
      if (!channel.send(ack, 5000))
        return true;
      if (onNotify_)
        onNotify_();
    } else if (message->contains(QStringLiteral("ping"))) {
      QCborMap pong;
      pong.insert(QStringLiteral("pong"), message->value(QStringLiteral("ping")));
      if (!channel.send(pong, 5000))
        return true;
    } else if (message->contains(QStringLiteral("pong"))) {
      // Any pong clears the wait; its value is not compared with the ping sent.
      awaitingPong.reset();
    }
  }
  QCborMap bye;
  bye.insert(QStringLiteral("unregister"), ayarlar_.channelName);
  // A best effort: the send's result is ignored and it waits at most one second.
  channel.send(bye, 1000);
  return true;
}
