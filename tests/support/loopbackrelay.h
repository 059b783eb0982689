#pragma once
// A relay on loopback in front of a server, on a thread of its own: each
// connection it accepts goes to relay() on that thread, which plays a line
// (cut, delayed, narrow) between the client and the server at `target`.

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

class LoopbackRelay : public QThread {
public:
  ~LoopbackRelay() override { stopRelay(); }
  // Starts the relay's thread; returns the port to dial.
  quint16 startRelay()
  {
    start();
    while (port_.load() == 0)
      QThread::msleep(5);
    return port_.load();
  }

protected:
  explicit LoopbackRelay(quint16 target) : target_(target) {}
  // Ends the thread and its connections; a subclass calls it first in its
  // destructor, while what relay() uses still stands.
  void stopRelay()
  {
    quit();
    wait();
  }
  // A new connection from a client, on the relay's thread.
  virtual void relay(QTcpSocket *client) = 0;
  // An object of the relay's thread, to run work there (invokeMethod).
  QObject *threadObject() const { return listener_.load(); }

  const quint16 target_;

private:
  void run() override
  {
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
      while (QTcpSocket *client = listener.nextPendingConnection())
        relay(client);
    });
    listener_ = &listener;
    port_ = listener.serverPort();
    exec();
    listener_ = nullptr;
  }

  std::atomic<quint16> port_{0};
  std::atomic<QObject *> listener_{nullptr};
};
