// Cost of a server call through our layer beside a bare TCP exchange of the
// same bytes on loopback, measured in the same run.
//
//   build/bench/bench_calls [iterations] [operation | tls-operation | tls-memory | call]
//
// The bare baseline is the cheapest honest exchange: raw blocking sockets
// with TCP_NODELAY on both ends, a server thread that answers each request
// with as many bytes as our answer frame has, and a client that sends as many
// bytes as our call frame has. "Bare connect + round trip + close" is
// socket, connect, that exchange and close.
//
// Prints calls per second and p50/p99 latency for:
//   bare round trip on an open socket            vs  a method call on an open session
//   bare connect + round trip + close            vs  one operation as the client does it
//                                                    (connect, TLS, hello, call, close)
// over plain TCP, over TLS 1.2 (the client's default, resuming its session)
// and, for comparison, over TLS 1.3 (also resuming). The scenarios take turns
// in rounds, so a load that comes and goes falls on all of them alike.
// Beside them, the TLS work of one operation without sockets: a resumed
// TLS 1.2 handshake, the call and the answer, and the close, between an
// OpenSSL client and the server's TlsStream over memory, both ends on one
// thread: what OpenSSL itself costs, which no socket handling can save.
// A second argument runs one operation scenario alone, for a profiler;
// "pinned" runs every scenario with the client on the first processor and
// every other thread (the servers, bare and ours) on the second.
//
// Why pinned: on loopback, a round trip between two threads that share a
// processor costs two context switches, and one between processors costs
// two wake-ups of another processor, about twice as much. Left to the
// scheduler, the bare pair lands either way from run to run (its round trip
// 12 or 28 us on a 2-core VM) while a server's I/O thread mostly does not,
// so the ratio says more about placement than about the server. Pinned,
// both sides of every scenario cross processors, as a remote client does.

#include "benchsupport.h"

#include "server/baglantikur.h"
#include "server/callpatterns.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"

#include "net/appserver.h"
#include "methods/methodregistry.h"
#include "net/tlsfiles.h"
#include "net/tlsstream.h"

#include <wire/catalogue.h>
#include <wire/frame.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kText(32, QLatin1Char('x'));

// The sizes of our call and answer frames for EchoString(kText).
qsizetype requestSize()
{
  QCborMap request;
  request.insert(QStringLiteral("id"), 1);
  request.insert(QStringLiteral("type"), QStringLiteral("DataSnap.ServerMethod"));
  request.insert(QStringLiteral("call"), QString(wire::kCommandPrefix + QStringLiteral("EchoString")));
  request.insert(QStringLiteral("params"), QCborArray{kText});
  return wire::encodeFrame(request).size();
}
qsizetype answerSize()
{
  QCborMap answer;
  answer.insert(QStringLiteral("id"), 1);
  answer.insert(QStringLiteral("out"), QCborArray{kText});
  return wire::encodeFrame(answer).size();
}

bool readExactly(int fd, char *buffer, qsizetype size)
{
  qsizetype got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size_t(size - got));
    if (n <= 0)
      return false;
    got += n;
  }
  return true;
}

// The bare server: one thread, blocking sockets, one connection at a time.
class BareServer {
public:
  BareServer(qsizetype request, qsizetype answer) : request_(request), answer_(answer)
  {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, 128) != 0)
      std::abort();
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~BareServer()
  {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  quint16 port() const { return port_; }

private:
  void run()
  {
    std::vector<char> in(static_cast<size_t>(request_));
    const std::vector<char> out(size_t(answer_), 'y');
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0)
        continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      while (readExactly(fd, in.data(), request_) &&
             ::write(fd, out.data(), out.size()) == ssize_t(answer_)) {
      }
      ::close(fd);
    }
  }

  const qsizetype request_;
  const qsizetype answer_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class BareClient {
public:
  BareClient(quint16 port, qsizetype request, qsizetype answer)
      : port_(port), request_(size_t(request), 'x'), answer_(size_t(answer))
  {
  }
  void connect()
  {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      std::abort();
  }
  void roundTrip()
  {
    if (::write(fd_, request_.data(), request_.size()) != qsizetype(request_.size()) ||
        !readExactly(fd_, answer_.data(), qsizetype(answer_.size())))
      std::abort();
  }
  void close()
  {
    ::close(fd_);
    fd_ = -1;
  }

private:
  quint16 port_;
  int fd_ = -1;
  std::vector<char> request_, answer_;
};

struct Scenario {
  const char *name;
  std::function<void()> operation;
  std::vector<qint64> ns;
  double seconds = 0;

  double p(double q) const
  {
    std::vector<qint64> v = ns;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(double(v.size()) * q))]) / 1000.0;
  }
  double p50() const { return p(0.5); }
  void print() const
  {
    std::printf("  %-46s %9.0f /s   p50 %8.1f us   p99 %8.1f us\n", name, double(ns.size()) / seconds, p50(),
                p(0.99));
  }
};

// Runs every scenario `iterations` times, in `rounds` turns of equal share.
void run(std::vector<Scenario *> scenarios, int iterations, int rounds = 10)
{
  for (Scenario *s : scenarios)
    for (int i = 0; i < std::max(5, iterations / 50); ++i) // warm-up
      s->operation();
  for (int r = 0; r < rounds; ++r)
    for (Scenario *s : scenarios) {
      QElapsedTimer total;
      total.start();
      for (int i = 0; i < iterations / rounds; ++i) {
        QElapsedTimer t;
        t.start();
        s->operation();
        s->ns.push_back(t.nsecsElapsed());
      }
      s->seconds += double(total.nsecsElapsed()) / 1e9;
    }
}

// connect, hello, EchoString, close, as the program's operations do it
// (CallOnMainConnection); counts the resumed TLS sessions.
std::function<void()> operation(ServerConnection &bagc, int *resumed)
{
  return [&bagc, resumed] {
    const bool connected = CallOnMainConnection(
        bagc,
        [&](TServerMethods1Client &client) {
          client.EchoString(kText);
          *resumed += bagc.tlsResumed() ? 1 : 0;
        },
        0);
    if (!connected)
      std::abort();
  };
}

// An OpenSSL client (TLS 1.2, resuming) and the server's TlsStream over
// memory: a handshake, a call of `request` bytes answered with `answer`
// bytes, and the close.
class TlsInMemory {
public:
  TlsInMemory(const QSslConfiguration &server, qsizetype request, qsizetype answer)
      : request_(size_t(request), 'x'), answer_(answer, 'y')
  {
    QString error;
    server_ = backend::TlsContext::create(server, &error);
    client_ = SSL_CTX_new(TLS_client_method());
    if (!server_ || !client_)
      std::abort();
    SSL_CTX_set_max_proto_version(client_, TLS1_2_VERSION);
    SSL_CTX_set_mode(client_, SSL_MODE_RELEASE_BUFFERS); // as the client's transport
    SSL_CTX_set_session_cache_mode(client_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    operation(); // a full handshake, for the session the others resume
  }
  ~TlsInMemory()
  {
    SSL_SESSION_free(session_);
    SSL_CTX_free(client_);
  }
  int resumed = 0;

  void operation()
  {
    SSL *c = SSL_new(client_);
    SSL_set_bio(c, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(c);
    if (session_)
      SSL_set_session(c, session_);
    backend::TlsStream server(server_);
    QByteArray plain;
    const auto toServer = [&] {
      char buffer[16384];
      int n;
      while ((n = BIO_read(SSL_get_wbio(c), buffer, int(sizeof buffer))) > 0)
        server.receive(buffer, n, &plain);
    };
    const auto toClient = [&] {
      const QByteArray bytes = server.takeOutgoing();
      BIO_write(SSL_get_rbio(c), bytes.constData(), int(bytes.size()));
    };
    while (SSL_do_handshake(c) != 1) {
      toServer();
      toClient();
    }
    SSL_write(c, request_.data(), int(request_.size()));
    toServer();
    if (plain.size() != qsizetype(request_.size()))
      std::abort();
    server.send(answer_);
    toClient();
    char in[256];
    if (SSL_read(c, in, int(sizeof in)) != int(answer_.size()))
      std::abort();
    resumed += SSL_session_reused(c);
    if (!session_)
      session_ = SSL_get1_session(c);
    SSL_shutdown(c);
    toServer();
    SSL_free(c);
  }

private:
  std::vector<char> request_;
  QByteArray answer_;
  std::shared_ptr<backend::TlsContext> server_;
  SSL_CTX *client_ = nullptr;
  SSL_SESSION *session_ = nullptr;
};

// Puts the calling thread on processor 0 and every other thread of the
// process on processor 1.
void pinThreads()
{
  const pid_t self = pid_t(::gettid());
  cpu_set_t client, servers;
  CPU_ZERO(&client);
  CPU_ZERO(&servers);
  CPU_SET(0, &client);
  CPU_SET(1, &servers);
  if (DIR *tasks = ::opendir("/proc/self/task")) {
    while (const dirent *task = ::readdir(tasks)) {
      const pid_t tid = pid_t(atoi(task->d_name));
      if (tid > 0 && tid != self)
        ::sched_setaffinity(tid, sizeof servers, &servers);
    }
    ::closedir(tasks);
  }
  ::sched_setaffinity(self, sizeof client, &client);
}

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const int iterations = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
  const int connectIterations = std::max(100, iterations / 10);

  backend::MethodRegistry registry;
  backend::addBasicMethods(registry);
  backend::ServerOptions plainOptions{QHostAddress::LocalHost, 0};
  plainOptions.plainTcp = true;
  backend::ServerThread server(registry, plainOptions);

  // The TLS server presents a certificate made here, which the client trusts.
  QTemporaryDir tlsDir;
  QString certFile, keyFile, error;
  bool created = false;
  backend::ServerOptions tlsOptions{QHostAddress::LocalHost, 0};
  if (!backend::ensureSelfSignedCertificate(tlsDir.path(), {}, &certFile, &keyFile, &created, &error) ||
      !backend::loadServerTls(certFile, keyFile, &tlsOptions.tls, &error)) {
    std::fprintf(stderr, "cannot make a certificate: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("TARVESA_CA", certFile.toUtf8());
  backend::ServerThread tlsServer(registry, tlsOptions);
  if (!server.start() || !tlsServer.start()) {
    std::fprintf(stderr, "cannot start the server\n");
    return 1;
  }
  const qsizetype request = requestSize(), answer = answerSize();
  BareServer bare(request, answer);

  auto plainOp = LoopbackConnection(server.port(), QStringLiteral("none"));
  auto tlsOp = LoopbackConnection(tlsServer.port(), QStringLiteral("tls"));
  auto tls13Op = LoopbackConnection(tlsServer.port(), QStringLiteral("tls1.3"));
  int resumed = 0, resumed13 = 0, unused = 0;
  Scenario operationPlain{"operation: connect, hello, EchoString, close", operation(*plainOp, &unused)};
  Scenario operationTls{"the same over TLS 1.2 (session resumed)", operation(*tlsOp, &resumed)};
  Scenario operationTls13{"the same over TLS 1.3 (session resumed)", operation(*tls13Op, &resumed13)};

  const bool pinned = argc > 2 && QByteArray(argv[2]) == "pinned";
  if (pinned)
    pinThreads();
  if (argc > 2 && !pinned) {
    // One scenario alone, for a profiler.
    const QByteArray which = argv[2];
    if (which == "call") {
      auto open = LoopbackConnection(server.port(), QStringLiteral("none"));
      if (!BaglantiKur(*open, 0))
        return 1;
      TServerMethods1Client session(*open);
      Scenario call{"EchoString on an open session", [&] { session.EchoString(kText); }};
      run({&call}, iterations, 1);
      call.print();
      return 0;
    }
    if (which == "tls-memory") {
      TlsInMemory work(tlsOptions.tls, requestSize(), answerSize());
      Scenario s{"TLS 1.2 work of one operation, in memory", [&] { work.operation(); }};
      run({&s}, connectIterations, 1);
      s.print();
      return 0;
    }
    Scenario &s = which == "tls-operation" ? operationTls : operationPlain;
    run({&s}, connectIterations, 1);
    s.print();
    return 0;
  }

  std::printf("Server calls on loopback (%d calls on open sockets, %d connect-call-close operations;\n"
              "bare exchanges of %lld request and %lld answer bytes, our frames' sizes)%s\n",
              iterations, connectIterations, qlonglong(request), qlonglong(answer),
              pinned ? ";\nclient on processor 0, servers on processor 1" : "");

  BareClient bareOpen(bare.port(), request, answer);
  bareOpen.connect();
  Scenario bareCall{"bare round trip, open socket", [&] { bareOpen.roundTrip(); }};
  auto openPlain = LoopbackConnection(server.port(), QStringLiteral("none"));
  auto openTls = LoopbackConnection(tlsServer.port(), QStringLiteral("tls"));
  if (!BaglantiKur(*openPlain, 0) || !BaglantiKur(*openTls, 0))
    return 1;
  TServerMethods1Client plainSession(*openPlain), tlsSession(*openTls);
  Scenario callPlain{"EchoString on an open session", [&] { plainSession.EchoString(kText); }};
  Scenario callTls{"EchoString on an open TLS session", [&] { tlsSession.EchoString(kText); }};
  run({&bareCall, &callPlain, &callTls}, iterations);
  bareOpen.close();

  BareClient bareConnect(bare.port(), request, answer);
  Scenario bareOperation{"bare connect + round trip + close", [&] {
                           bareConnect.connect();
                           bareConnect.roundTrip();
                           bareConnect.close();
                         }};
  TlsInMemory tlsWork(tlsOptions.tls, request, answer);
  Scenario tlsInMemory{"TLS 1.2 work of one operation, in memory", [&] { tlsWork.operation(); }};
  run({&bareOperation, &operationPlain, &operationTls, &operationTls13, &tlsInMemory}, connectIterations);

  for (const Scenario *s : {&bareCall, &callPlain, &callTls, &bareOperation, &operationPlain, &operationTls,
                            &operationTls13, &tlsInMemory})
    s->print();
  const int operations = int(operationTls.ns.size()) + std::max(5, connectIterations / 50);
  std::printf("  TLS sessions resumed: 1.2 %d of %d operations, 1.3 %d of %d\n", resumed, operations,
              resumed13, operations);
  std::printf("  open-session call: %.2fx bare round trip, TLS %.2fx (goal <= 1.3x)\n",
              callPlain.p50() / bareCall.p50(), callTls.p50() / bareCall.p50());
  std::printf("  operation: %.2fx bare connect+round trip+close (goal <= 2x), TLS 1.2 %.2fx (goal <= 3x), "
              "TLS 1.3 %.2fx\n",
              operationPlain.p50() / bareOperation.p50(), operationTls.p50() / bareOperation.p50(),
              operationTls13.p50() / bareOperation.p50());
  std::printf("  TLS 1.2 work alone (in memory, %d of %zu resumed): %.2fx bare connect+round trip+close; "
              "operation + that work: %.2fx\n",
              tlsWork.resumed, tlsInMemory.ns.size() + size_t(std::max(5, connectIterations / 50)),
              tlsInMemory.p50() / bareOperation.p50(),
              (operationPlain.p50() + tlsInMemory.p50()) / bareOperation.p50());

  server.stop();
  tlsServer.stop();
  return 0;
}
