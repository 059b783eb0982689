#pragma once
// One I/O thread of the server: its connections, their time-outs and its
// share of every notification.

#include "net/appserver.h"
#include "net/connectiontracker.h"
#include "net/epolldispatcher.h"

#include <QByteArray>
#include <QCborMap>
#include <QObject>
#include <QTimer>

#include <memory>
#include <unordered_map>
#include <vector>

#include <sys/epoll.h>

namespace backend {

// The hello a client opens with.
inline const QString kHello = QStringLiteral("tarvesa-b2b");

class Connection;

// One I/O thread's connections, its time-out sweep and its share of every
// notification. Lives on its I/O thread.
class IoHub : public QObject {
public:
  IoHub(AppServer &server, int index, EpollDispatcher &dispatcher)
      : server_(server), index_(index), dispatcher_(dispatcher)
  {
  }
  ~IoHub() override { deleteEnded(); }

  void begin();

  // Which of events (EPOLLIN, EPOLLOUT) connection `id` on `fd` waits for;
  // the first call adds it.
  void watch(int fd, quint64 id, quint32 events, bool added)
  {
    epoll_event e{};
    e.events = events;
    e.data.u64 = id;
    ::epoll_ctl(epoll_, added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e);
  }
  void acceptOn(bool on)
  {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    e.data.u64 = kListening;
    ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listening_, &e);
  }
  void dispatch(const epoll_event *ready, int count);
  void acceptPending();
  void adopt(int descriptor, quint16 peerPort, std::shared_ptr<ConnectionState> state);
  void deliver(quint64 id, const QByteArray &frame);
  void deliverAhead(quint64 id, const QByteArray &frame);
  void helloChecked(quint64 id, const QCborMap &refusal);
  void notifyChannels(const QCborValue &notification);
  // Asks a worker whether this thread's channels' sessions still hold and
  // closes the ones that do not (AppServer::recheckChannels).
  void recheckChannels();
  void endChannels(const std::vector<quint64> &ids);
  void closeConnection(quint64 id, const QString &reason);
  void closeAll();
  // An ended connection leaves the table at once and is deleted when the
  // hub's current event has been handled (no posted event, which would cost
  // the loop a wake-up of its own).
  void forget(Connection *c);
  void deleteEnded();
  void sweep();

  AppServer &server_;
  const int index_;
  std::unordered_map<quint64, Connection *> connections_;
  std::vector<quint64> channels_; // ids of registered channels, in registration order
  QTimer *sweep_ = nullptr;
  QTimer *recheck_ = nullptr;              // the channels' sessions checked again
  static constexpr quint64 kListening = 0; // connection ids start at 1
  EpollDispatcher &dispatcher_;            // the thread's, which owns the epoll set
  int epoll_ = -1;
  int listening_ = -1;
  bool closed_ = false;
  bool recheckRunning_ = false;   // a recheck's answer is awaited
  bool recheckAgain_ = false;     // and another was asked for meanwhile
  QByteArray welcome_;            // the answer to every accepted hello
  QByteArray welcomeCompressing_; // to one that asked for compressed frames
  std::vector<Connection *> ended_;
};

// One accepted connection, over its descriptor: read and written directly
// (a QTcpSocket per connection would cost its socket engine, a read buffer

} // namespace backend
