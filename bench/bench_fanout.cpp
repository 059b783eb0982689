// Notification fan-out: N registered channels, one notification, the time
// until each channel has it; and the server's memory per channel.
//
//   build/bench/bench_fanout [channels...]      (default: 1000 10000 1000, plain TCP then TLS)
//
// The channels are held by a second process (forked at start, before any
// thread exists) with plain non-blocking sockets in one epoll loop, so that
// neither process needs more than ~10,000 descriptors and the server's
// figures are its own. Both read CLOCK_MONOTONIC. Every count runs over plain
// TCP, then over TLS (the channels' handshakes are made before the clock
// starts).

#include "benchsupport.h"

#include "server/serverconnection.h"

#include "net/appserver.h"
#include "methods/methodregistry.h"
#include "net/notifier.h"
#include "net/tlsfiles.h"

#include <wire/frame.h>

#include <openssl/ssl.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

qint64 monotonicNs()
{
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool readAll(int fd, void *data, size_t size)
{
  auto *p = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0)
      return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool writeAll(int fd, const void *data, size_t size)
{
  const auto *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0)
      return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// The channel holder (child process). Commands: {port, count, opening bytes
// size, opening bytes}; it answers 1 when every channel is registered, then
// the arrival time of the first notification on each channel (0: none within
// 10 s), and closes them all.
struct Channel {
  int fd = -1;
  SSL *ssl = nullptr; // over TLS
  std::vector<char> buffer;
  int frames = 0;
  qint64 arrived = 0;
};

// Counts whole frames in `c`'s buffer, dropping them.
void countFrames(Channel &c)
{
  for (;;) {
    if (c.buffer.size() < 4)
      return;
    const quint32 length = (quint32(quint8(c.buffer[0])) << 24) | (quint32(quint8(c.buffer[1])) << 16) |
                           (quint32(quint8(c.buffer[2])) << 8) | quint32(quint8(c.buffer[3]));
    if (c.buffer.size() < 4 + size_t(length))
      return;
    c.buffer.erase(c.buffer.begin(), c.buffer.begin() + 4 + length);
    ++c.frames;
  }
}

int holder(int commands, int answers)
{
  for (;;) {
    quint16 port = 0;
    int count = 0;
    int tls = 0;
    quint32 size = 0;
    if (!readAll(commands, &port, sizeof port) || !readAll(commands, &count, sizeof count) ||
        !readAll(commands, &tls, sizeof tls) || !readAll(commands, &size, sizeof size))
      return 0;
    static SSL_CTX *ctx = [] {
      SSL_CTX *c = SSL_CTX_new(TLS_client_method());
      SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr); // the bench trusts its own server
      return c;
    }();
    std::vector<char> opening(size);
    if (!readAll(commands, opening.data(), size))
      return 1;

    const int ep = ::epoll_create1(0);
    std::vector<Channel> channels(static_cast<size_t>(count));
    int registered = 0;
    int next = 0;
    auto pump = [&](int timeoutMs, int framesWanted, int *reached) {
      epoll_event events[512];
      const int n = ::epoll_wait(ep, events, 512, timeoutMs);
      char chunk[4096];
      for (int i = 0; i < n; ++i) {
        Channel &c = channels[size_t(events[i].data.u32)];
        for (;;) {
          const ssize_t got =
              c.ssl ? ::SSL_read(c.ssl, chunk, sizeof chunk) : ::read(c.fd, chunk, sizeof chunk);
          if (got <= 0)
            break;
          if (c.frames >= 2 && c.arrived == 0)
            c.arrived = monotonicNs();
          c.buffer.insert(c.buffer.end(), chunk, chunk + got);
        }
        const int before = c.frames;
        countFrames(c);
        if (before < framesWanted && c.frames >= framesWanted)
          ++*reached;
      }
    };
    // Open in waves no deeper than the listen backlog.
    while (registered < count) {
      while (next < count && next - registered < 512) {
        Channel &c = channels[size_t(next)];
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(c.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
          std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
          return 1;
        }
        const int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (tls) {
          c.ssl = SSL_new(ctx);
          SSL_set_fd(c.ssl, c.fd);
          if (SSL_connect(c.ssl) != 1 || SSL_write(c.ssl, opening.data(), int(opening.size())) <= 0) {
            std::fprintf(stderr, "TLS handshake failed\n");
            return 1;
          }
        } else {
          writeAll(c.fd, opening.data(), opening.size());
        }
        ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = quint32(next);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
        ++next;
      }
      pump(1000, 2, &registered);
    }
    const char ready = 1;
    writeAll(answers, &ready, 1);

    int notified = 0;
    const qint64 deadline = monotonicNs() + 10'000'000'000LL;
    while (notified < count && monotonicNs() < deadline)
      pump(100, 3, &notified);
    std::vector<qint64> arrivals;
    arrivals.reserve(size_t(count));
    for (Channel &c : channels) {
      arrivals.push_back(c.frames >= 3 ? c.arrived : 0);
      SSL_free(c.ssl);
      ::close(c.fd);
    }
    ::close(ep);
    writeAll(answers, arrivals.data(), arrivals.size() * sizeof(qint64));
  }
}

} // namespace

int main(int argc, char *argv[])
{
  RaiseOpenFileLimit();
  int toHolder[2], fromHolder[2];
  if (::pipe(toHolder) != 0 || ::pipe(fromHolder) != 0)
    return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(toHolder[1]);
    ::close(fromHolder[0]);
    ::_exit(holder(toHolder[0], fromHolder[1]));
  }
  ::close(toHolder[0]);
  ::close(fromHolder[1]);

  QCoreApplication app(argc, argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i)
    counts.push_back(std::max(1, atoi(argv[i])));
  if (counts.empty())
    counts = {1000, 10000, 1000};

  backend::MethodRegistry registry;
  backend::Notifier notifier;
  backend::ServerOptions options{QHostAddress::LocalHost, 0};
  options.plainTcp = true;
  options.notifier = &notifier;
  options.limits.channelsPerAddress = 100000;
  options.limits.channels = 100000;
  options.limits.pendingPerAddress = 2048;
  options.limits.pending = 2048;
  options.channelPingMs = 600000; // no pings while thousands of channels register
  options.log = [](const QString &) {};
  backend::ServerThread server(registry, options);
  // The same over TLS, with a certificate made here.
  QTemporaryDir tlsDir;
  QString certFile, keyFile, error;
  bool created = false;
  backend::ServerOptions tlsOptions = options;
  tlsOptions.plainTcp = false;
  tlsOptions.limits.sessionsPerAddress = 100000;
  tlsOptions.limits.sessions = 100000;
  if (!backend::ensureSelfSignedCertificate(tlsDir.path(), {}, &certFile, &keyFile, &created, &error) ||
      !backend::loadServerTls(certFile, keyFile, &tlsOptions.tls, &error))
    return 1;
  qputenv("TARVESA_CA", certFile.toUtf8());
  backend::ServerThread tlsServer(registry, tlsOptions);
  if (!server.start() || !tlsServer.start())
    return 1;

  QCborMap hello;
  hello.insert(QStringLiteral("hello"), QStringLiteral("tarvesa-b2b"));
  hello.insert(QStringLiteral("version"), 1);
  hello.insert(QStringLiteral("role"), QStringLiteral("channel"));
  hello.insert(QStringLiteral("computer"), QStringLiteral("BENCH"));
  QCborMap registration;
  registration.insert(QStringLiteral("register"), QStringLiteral("Kelmora"));
  const QByteArray opening = wire::encodeFrame(hello) + wire::encodeFrame(registration);

  std::printf("Notification fan-out on loopback, %ld cores\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  const long baseRss = ResidentKiB();
  for (const int tls : {0, 1})
    for (const int count : counts) {
      ::malloc_trim(0);
      const long roundRss = ResidentKiB();
      const quint16 port = tls ? tlsServer.port() : server.port();
      const quint32 size = quint32(opening.size());
      writeAll(toHolder[1], &port, sizeof port);
      writeAll(toHolder[1], &count, sizeof count);
      writeAll(toHolder[1], &tls, sizeof tls);
      writeAll(toHolder[1], &size, sizeof size);
      writeAll(toHolder[1], opening.constData(), opening.size());
      char ready = 0;
      if (!readAll(fromHolder[0], &ready, 1))
        return 1;
      while (notifier.channelCount() < count)
        ::usleep(1000);
      const long heldRss = ResidentKiB();

      const qint64 start = monotonicNs();
      notifier.notifyAll(QCborValue(QStringLiteral("yenile")));
      std::vector<qint64> arrivals(static_cast<size_t>(count));
      if (!readAll(fromHolder[0], arrivals.data(), arrivals.size() * sizeof(qint64)))
        return 1;
      std::vector<double> ms;
      int missed = 0;
      for (qint64 t : arrivals) {
        if (t == 0)
          ++missed;
        else
          ms.push_back(double(t - start) / 1e6);
      }
      std::sort(ms.begin(), ms.end());
      const auto at = [&](double p) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * ms.size()))];
      };
      std::printf("  %6d channels %-5s: first %.1f ms, p50 %.1f ms, p99 %.1f ms, all %.1f ms, missed %d;"
                  " server RSS %+.1f MB (%.1f KB per channel)\n",
                  count, tls ? "TLS" : "plain", at(0), at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back(),
                  missed, double(heldRss - roundRss) / 1024, double(heldRss - roundRss) / count);
      while (notifier.channelCount() > 0)
        ::usleep(1000);
    }
  // Memory after every channel has gone: back near where it started once
  // the allocator returns its free pages?
  ::malloc_trim(0);
  std::printf("  server RSS after the channels closed: %+.1f MB against the start\n",
              double(ResidentKiB() - baseRss) / 1024);
  ::close(toHolder[1]);
  ::waitpid(child, nullptr, 0);
  server.stop();

  // Memory of TLS method sessions: idle sessions opened from this process,
  // so the figure holds both ends (an upper bound of the server's share).
  constexpr int kTlsSessions = 1000;
  ::malloc_trim(0);
  const long before = ResidentKiB();
  std::vector<std::unique_ptr<ServerConnection>> sessions;
  for (int i = 0; i < kTlsSessions; ++i) {
    auto c = std::make_unique<ServerConnection>();
    c->setParam(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
    c->setParam(QStringLiteral("Port"), QString::number(tlsServer.port()));
    if (!c->open(&error)) {
      std::fprintf(stderr, "TLS session: %s\n", qPrintable(error));
      return 1;
    }
    sessions.push_back(std::move(c));
  }
  const long held = ResidentKiB();
  std::printf(
      "  %d idle TLS sessions (both ends in one process): RSS %+.1f MB (%.1f KB per connection pair)\n",
      kTlsSessions, double(held - before) / 1024, double(held - before) / kTlsSessions);
  sessions.clear();
  tlsServer.stop();
  return 0;
}
