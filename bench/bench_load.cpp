// A load generator on the client's own call layer: N concurrent clients
// (threads, each doing what the program does) against tarvesa-server's core,
// beside a trivial echo server of the same framing as the ceiling, measured
// in the same run.
//
//   build/bench/bench_load [clients=64] [seconds=5] [items=20000] [echo|mix|mix-bytes]
//
// Scenarios:
//   connect-per-call EchoString (connect, hello, call, close): ours vs trivial, plain TCP, and ours over TLS
//   open-session EchoString: ours vs trivial
//   a realistic mix (search, basket, order, history, banners, counters) over
//   plain TCP and over TLS, each operation on a connection of its own as the program does it,
//   with per-method p50/p99; then the same with the search answers kept as
//   bytes, not decoded: the generator runs on the server's own cores here,
//   and reading the rows is the dealers' machines' work.

#include "benchsupport.h"

#include "server/callpatterns.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "server/transport.h"

#include "net/appserver.h"
#include "admin/demodata.h"
#include "methods/methodregistry.h"
#include "methods/common.h"
#include "storage/storage.h"
#include "net/tlsfiles.h"

#include <wire/baglantiu.h>
#include <wire/frame.h>
#include <wire/jsonform.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A search as the program makes it (connect, hello, call, close), with the
// answer kept as bytes: the generator shares the server's two cores here,
// and decoding thousands of rows is the dealer's machine's work, not the
// server's. False when the answer is not the call's rows.
bool searchKeptAsBytes(quint16 port, bool tls, const QString &computer, const QString &token,
                       const QCborArray &params)
{
  TransportError error;
  const auto link = ConnectToServer(QStringLiteral("127.0.0.1"), port, tls, 5000, &error);
  if (!link)
    return false;
  wire::FramedChannel channel(link->device());
  channel.setFlush([&link] { link->flush(); });
  QCborMap hello;
  hello.insert(QStringLiteral("hello"), QStringLiteral("tarvesa-b2b"));
  hello.insert(QStringLiteral("version"), 1);
  hello.insert(QStringLiteral("role"), QStringLiteral("methods"));
  hello.insert(QStringLiteral("computer"), computer);
  hello.insert(QStringLiteral("token"), token);
  if (!channel.sendEncoded(
          wire::encodeFrame(hello) +
              wire::encodeRequest(1, QStringLiteral("TServerMethods1.StokAraGetirTarvesa"), params),
          5000))
    return false;
  const auto welcome = channel.receivePayload(5000);
  const auto answer = channel.receivePayload(30000);
  return welcome && answer && answer->contains(QByteArrayView("\x63out", 4));
}

// The ceiling: hello and EchoString answered in the same framing by a few
// epoll threads (one listening socket each, SO_REUSEPORT), nothing else.
class TrivialServer {
public:
  explicit TrivialServer(int threads)
  {
    for (int i = 0; i < threads; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0)
        std::abort();
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
      port_ = ntohs(a.sin_port);
      threads_.emplace_back([this, fd] { run(fd); });
    }
  }
  ~TrivialServer()
  {
    stop_ = true;
    for (auto &t : threads_)
      t.join();
  }
  quint16 port() const { return port_; }

private:
  struct Peer {
    wire::FrameReader reader;
    bool hello = false;
  };

  void run(int listenFd)
  {
    const int ep = ::epoll_create1(0);
    epoll_event ev{EPOLLIN, {.fd = listenFd}};
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    std::map<int, Peer> peers;
    epoll_event events[256];
    char buffer[65536];
    while (!stop_) {
      const int n = ::epoll_wait(ep, events, 256, 50);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listenFd) {
          for (;;) {
            const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK);
            if (c < 0)
              break;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            epoll_event cev{EPOLLIN, {.fd = c}};
            ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
            peers[c];
          }
          continue;
        }
        Peer &peer = peers[fd];
        bool closed = false;
        for (;;) {
          const ssize_t got = ::read(fd, buffer, sizeof buffer);
          if (got > 0) {
            peer.reader.feed(buffer, got);
            continue;
          }
          closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
          break;
        }
        QByteArray payload;
        QByteArray out;
        while (!closed && peer.reader.next(&payload) == wire::FrameReader::Result::Frame) {
          const auto message = wire::decodeMessage(payload, nullptr);
          if (!message) {
            closed = true;
            break;
          }
          QCborMap answer;
          if (!peer.hello) {
            answer.insert(QStringLiteral("hello"), QStringLiteral("tarvesa-b2b"));
            answer.insert(QStringLiteral("version"), 1);
            answer.insert(QStringLiteral("server"), QStringLiteral("trivial"));
            peer.hello = true;
          } else {
            answer.insert(QStringLiteral("id"), message->value(QStringLiteral("id")));
            answer.insert(QStringLiteral("out"),
                          QCborArray{message->value(QStringLiteral("params")).toArray().at(0)});
          }
          out += wire::encodeFrame(answer);
        }
        if (!out.isEmpty() && ::write(fd, out.constData(), size_t(out.size())) != out.size())
          closed = true;
        if (closed) {
          ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
          ::close(fd);
          peers.erase(fd);
        }
      }
    }
    for (auto &[fd, p] : peers)
      ::close(fd);
    ::close(listenFd);
    ::close(ep);
  }

  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Result {
  double perSecond = 0;
  qint64 done = 0;
  double seconds = 0;
  int errors = 0;
  std::map<QString, std::vector<qint64>> ns; // latency per operation kind

  void add(const Result &other)
  {
    done += other.done;
    seconds += other.seconds;
    errors += other.errors;
    for (const auto &[k, v] : other.ns)
      ns[k].insert(ns[k].end(), v.begin(), v.end());
    perSecond = double(done) / seconds;
  }
};

double percentile(std::vector<qint64> &v, double p)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return double(v[std::min(v.size() - 1, size_t(double(v.size()) * p))]) / 1e6;
}

// Runs `operation` on `clients` threads for `seconds`; it returns the kind
// of what it did (for the per-kind figures) and may throw.
Result load(int clients, double seconds, const std::function<QString(int client, int round)> &operation)
{
  Result result;
  std::mutex mutex;
  std::atomic<bool> stop{false};
  std::atomic<qint64> done{0};
  std::vector<std::thread> threads;
  QElapsedTimer total;
  total.start();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::map<QString, std::vector<qint64>> mine;
      int errors = 0;
      for (int round = 0; !stop; ++round) {
        QElapsedTimer t;
        t.start();
        QString kind;
        try {
          kind = operation(c, round);
        } catch (const std::exception &e) {
          if (errors++ == 0 && c == 0)
            std::fprintf(stderr, "  (error: %s)\n", e.what());
          continue;
        }
        mine[kind].push_back(t.nsecsElapsed());
        ++done;
      }
      std::lock_guard lock(mutex);
      result.errors += errors;
      mine.erase(QStringLiteral("(first call)"));
      for (auto &[k, v] : mine)
        result.ns[k].insert(result.ns[k].end(), v.begin(), v.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000)));
  stop = true;
  for (auto &t : threads)
    t.join();
  result.done = done.load();
  result.seconds = double(total.nsecsElapsed()) / 1e9;
  result.perSecond = double(result.done) / result.seconds;
  return result;
}

void printLine(const char *name, Result &r)
{
  std::vector<qint64> all;
  for (auto &[k, v] : r.ns)
    all.insert(all.end(), v.begin(), v.end());
  std::printf("  %-52s %9.0f /s   p50 %7.2f ms   p99 %7.2f ms   errors %d\n", name, r.perSecond,
              percentile(all, 0.5), percentile(all, 0.99), r.errors);
}

} // namespace

int main(int argc, char *argv[])
{
  // The server's core runs in this process, set up as in tarvesa-server.
  backend::readTimeZoneOnce();
  // Banners and pictures are drawn without a display, as in tarvesa-server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  RaiseOpenFileLimit();
  // Every operation on a connection of its own, as a program that keeps
  // none open: the server's heaviest case.
  ServerConnection::setKeepLinks(false);
  const int clients = argc > 1 ? std::max(1, atoi(argv[1])) : 64;
  const double seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 5.0; // per scenario
  const int items = argc > 3 ? std::max(100, atoi(argv[3])) : 20000;
  const QString only = argc > 4 ? QString::fromLatin1(argv[4]) : QString(); // one part only

  // Our server: demo data, every method, plain and TLS listeners on one registry.
  QTemporaryDir dir;
  backend::Storage storage({dir.path(), {}});
  QString error;
  backend::DemoOptions demo;
  demo.items = items;
  if (!storage.open(&error) || !backend::fillDemoDataIfEmpty(storage, demo, &error)) {
    std::fprintf(stderr, "storage: %s\n", qPrintable(error));
    return 1;
  }
  backend::ServerContext context{storage};
  backend::MethodRegistry registry;
  backend::addAllMethods(registry, context);

  QString certFile, keyFile;
  bool created = false;
  backend::ServerOptions tlsOptions{QHostAddress::LocalHost, 0};
  if (!backend::ensureSelfSignedCertificate(dir.filePath(QStringLiteral("tls")), {}, &certFile, &keyFile,
                                            &created, &error) ||
      !backend::loadServerTls(certFile, keyFile, &tlsOptions.tls, &error)) {
    std::fprintf(stderr, "certificate: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("TARVESA_CA", certFile.toUtf8());
  auto configure = [clients](backend::ServerOptions &o) {
    o.limits.sessionsPerAddress = std::max(o.limits.sessionsPerAddress, clients * 2);
    o.limits.pendingPerAddress = std::max(o.limits.pendingPerAddress, clients * 2);
    o.log = [](const QString &) {};
  };
  backend::ServerOptions plainOptions{QHostAddress::LocalHost, 0};
  plainOptions.plainTcp = true;
  configure(plainOptions);
  configure(tlsOptions);
  // The same TLS server with the default limits: every client from one
  // address, as an office or a mobile operator's shared address.
  backend::ServerOptions oneAddressOptions = tlsOptions;
  oneAddressOptions.limits = backend::ConnectionLimits{};
  backend::ServerThread plain(registry, plainOptions);
  backend::ServerThread tls(registry, tlsOptions);
  backend::ServerThread oneAddress(registry, oneAddressOptions);
  if (!plain.start(&error) || !tls.start(&error) || !oneAddress.start(&error)) {
    std::fprintf(stderr, "server: %s\n", qPrintable(error));
    return 1;
  }
  TrivialServer trivial(2);

  std::printf("%d clients, %.0f s per scenario, %d parts, loopback, %u cores\n", clients, seconds, items,
              std::thread::hardware_concurrency());
  const QString text(32, QLatin1Char('x'));
  auto connectPerCall = [&](quint16 port, bool useTls) {
    return [&, port, useTls](int, int) {
      auto c = LoopbackConnection(port, useTls ? QStringLiteral("tls") : QStringLiteral("none"));
      CallOnMainConnectionNoRetry(*c, [&](TServerMethods1Client &client) { client.EchoString(text); });
      return QStringLiteral("EchoString");
    };
  };
  auto openSession = [&](quint16 port) {
    // Each client opens its session on its own thread, in its first round.
    auto sessions = std::make_shared<std::vector<std::unique_ptr<ServerConnection>>>(size_t(clients));
    return [&, port, sessions](int client, int round) {
      auto &session = (*sessions)[size_t(client)];
      if (round == 0) {
        session = LoopbackConnection(port, QStringLiteral("none"));
        session->openOrThrow();
      }
      session->call(QStringLiteral("TServerMethods1.EchoString"), QCborArray{text});
      if (round == 0)
        return QStringLiteral("(first call)");
      return QStringLiteral("EchoString");
    };
  };

  if (!only.startsWith(QLatin1String("mix"))) {
    // The scenarios take turns in short slices, so a load that comes and
    // goes on the machine falls on all of them alike.
    Result trivialConnect, oursConnect, tlsConnect, tlsOneAddress, trivialOpen, oursOpen;
    const auto trivialOpenSession = openSession(trivial.port());
    const auto oursOpenSession = openSession(plain.port());
    const int slices = 5;
    for (int i = 0; i < slices; ++i) {
      trivialConnect.add(load(clients, seconds / slices, connectPerCall(trivial.port(), false)));
      oursConnect.add(load(clients, seconds / slices, connectPerCall(plain.port(), false)));
      tlsConnect.add(load(clients, seconds / slices, connectPerCall(tls.port(), true)));
      tlsOneAddress.add(load(clients, seconds / slices, connectPerCall(oneAddress.port(), true)));
      trivialOpen.add(load(clients, seconds / slices, trivialOpenSession));
      oursOpen.add(load(clients, seconds / slices, oursOpenSession));
    }

    std::printf("\nEchoString\n");
    printLine("connect-per-call, trivial server (ceiling)", trivialConnect);
    printLine("connect-per-call, tarvesa-server", oursConnect);
    printLine("connect-per-call, tarvesa-server over TLS", tlsConnect);
    printLine("  the same, one address, default limits", tlsOneAddress);
    printLine("open session, trivial server (ceiling)", trivialOpen);
    printLine("open session, tarvesa-server", oursOpen);
    std::printf("  ratios: connect-per-call %.2fx the ceiling (TLS %.2fx); open session %.2fx the ceiling\n",
                oursConnect.perSecond / trivialConnect.perSecond,
                tlsConnect.perSecond / trivialConnect.perSecond, oursOpen.perSecond / trivialOpen.perSecond);
  }
  if (only == QLatin1String("echo"))
    return 0;

  // The realistic mix, as a dealer's program does it after its login: every
  // operation on a connection of its own carrying the session token, with a
  // fresh copy of the login record.
  const QString computer = QStringLiteral("DEMO-BAYI-3");
  std::unique_ptr<TSonucBilgisi> login;
  std::vector<int> stoknos;
  QString token;
  {
    auto c = LoopbackConnection(tls.port(), QStringLiteral("tls"), computer);
    c->openOrThrow();
    TServerMethods1Client client(*c);
    if (!client.GirisKontrol(computer, QStringLiteral("BAYI"), QStringLiteral("BAYI3"), token) ||
        token.isEmpty()) {
      std::fprintf(stderr, "the demo login is refused\n");
      return 1;
    }
  }
  {
    auto c = LoopbackConnection(tls.port(), QStringLiteral("tls"), computer, token);
    c->openOrThrow();
    TServerMethods1Client client(*c);
    login = std::make_unique<TSonucBilgisi>();
    login->Kopyala(*client.BuyukGetir(QStringLiteral("DEMO-BAYI-3")));
    auto record = std::make_unique<TSonucBilgisi>();
    record->Kopyala(*login);
    const wire::TableMap found = client.StokAraGetirTarvesa(QStringLiteral("FREN"), std::move(record));
    const int column = found.columnIndex(QStringLiteral("STOK_STOKNO"));
    for (const auto &row : found.rows)
      if (column >= 0 && stoknos.size() < 200)
        stoknos.push_back(row.at(column).toInt());
    if (stoknos.empty())
      stoknos.push_back(1);
  }
  const QStringList searches{QStringLiteral("FREN"), QStringLiteral("FİLTRE"), QStringLiteral("DİSK"),
                             QStringLiteral("AMORTİSÖR"), QStringLiteral("BALATA")};
  const int carino = login->CARINO();
  int cargoFirm = 0, cargoKind = 0;
  {
    QSqlQuery q =
        backend::exec(storage.db(), QStringLiteral("SELECT sirano, kind_id FROM cargo_firms LIMIT 1"));
    if (q.next()) {
      cargoFirm = q.value(0).toInt();
      cargoKind = q.value(1).toInt();
    }
  }
  auto copy = [&] {
    auto r = std::make_unique<TSonucBilgisi>();
    r->Kopyala(*login);
    return r;
  };
  const QCborValue loginParam = wire::embedJson(wire::toJson(login.get()));
  // `title` empty: a mix run for its effect alone, not printed.
  auto runMix = [&](quint16 port, bool useTls, bool decodeSearches, const char *title, int mixSeconds) {
    // Every mix starts from the same basket and history: all clients are
    // one dealer, and the lines and orders an earlier mix left would make
    // this one's basket and history calls dearer (its history twice as long).
    {
      auto c = LoopbackConnection(plain.port(), QStringLiteral("none"), computer, token);
      CallOnMainConnectionNoRetry(*c, [&](TServerMethods1Client &m) { m.SepetHepsiniSil(copy()); });
      const QString ofTheMix = QStringLiteral("(SELECT sirano FROM orders WHERE message = 'yük testi')");
      backend::exec(storage.db(), QStringLiteral("DELETE FROM order_lines WHERE order_id IN ") + ofTheMix);
      backend::exec(storage.db(), QStringLiteral("DELETE FROM orders WHERE sirano IN ") + ofTheMix);
    }
    Result mix = load(clients, mixSeconds, [&](int client, int round) {
      const int pick = (client * 7 + round * 13) % 100;
      const QString kindOfSearch = QStringLiteral("StokAraGetirTarvesa");
      if (pick < 20 && !decodeSearches) {
        const QString &text = searches[(client + round) % searches.size()];
        if (!searchKeptAsBytes(port, useTls, computer, token, {text, loginParam}))
          throw std::runtime_error("the search failed");
        return kindOfSearch;
      }
      auto c =
          LoopbackConnection(port, useTls ? QStringLiteral("tls") : QStringLiteral("none"), computer, token);
      QString kind;
      CallOnMainConnectionNoRetry(*c, [&](TServerMethods1Client &m) {
        const int stokno = stoknos[size_t((client + round) % int(stoknos.size()))];
        if (pick < 20) {
          m.StokAraGetirTarvesa(searches[(client + round) % searches.size()], copy());
          kind = kindOfSearch;
        } else if (pick < 30) {
          m.SepetEkle2(copy(), carino, stokno, QString(), QString(), 1, 18, 10, 0, login->Sirano(), 0, 0, 0,
                       0);
          kind = QStringLiteral("SepetEkle2");
        } else if (pick < 45) {
          m.SepetVer2(carino);
          kind = QStringLiteral("SepetVer2");
        } else if (pick < 55) {
          m.SiparisKaydet(copy(), carino, 1, cargoKind, QStringLiteral("yük testi"), login->Sirano(),
                          cargoFirm);
          kind = QStringLiteral("SiparisKaydet");
        } else if (pick < 65) {
          m.OncekiSiparisler(carino);
          kind = QStringLiteral("OncekiSiparisler");
        } else if (pick < 75) {
          m.BalonGetir(copy());
          kind = QStringLiteral("BalonGetir");
        } else if (pick < 80) {
          m.KayanYaziGetir();
          kind = QStringLiteral("KayanYaziGetir");
        } else if (pick < 85) {
          qint64 size = 0;
          m.BannerResimVer(size);
          kind = QStringLiteral("BannerResimVer");
        } else if (pick < 90) {
          m.AcilisReklamAdet();
          kind = QStringLiteral("AcilisReklamAdet");
        } else if (pick < 92) {
          m.SepetHepsiniSil(copy());
          kind = QStringLiteral("SepetHepsiniSil");
        } else {
          m.EchoString(text);
          kind = QStringLiteral("EchoString");
        }
      });
      return kind;
    });
    if (!*title)
      return;
    std::printf("\nRealistic mix %s, one connection per operation\n", title);
    printLine("all operations", mix);
    std::vector<qint64> outside;
    for (auto &[kind, v] : mix.ns) {
      if (kind != QLatin1String("StokAraGetirTarvesa"))
        outside.insert(outside.end(), v.begin(), v.end());
      std::printf("    %-24s %7zu calls   p50 %7.2f ms   p99 %7.2f ms\n", qPrintable(kind), v.size(),
                  percentile(v, 0.5), percentile(v, 0.99));
    }
    std::printf("    %-24s %7zu calls   p50 %7.2f ms   p99 %7.2f ms\n", "(all but searches)", outside.size(),
                percentile(outside, 0.5), percentile(outside, 0.99));
  };
  // A first mix, not measured, brings the server to the state a running
  // one is in: every worker's database connection open, its statements
  // prepared and its pages read. Each database grows with the orders and
  // basket lines of a mix, so the two kinds of mix are measured in
  // processes of their own.
  const bool decode = only != QLatin1String("mix-bytes");
  runMix(plain.port(), false, decode, "", 2);
  if (decode) {
    runMix(plain.port(), false, true, "over plain TCP", seconds);
    runMix(tls.port(), true, true, "over TLS", seconds);
  } else {
    runMix(plain.port(), false, false, "over plain TCP, search answers kept as bytes", seconds);
    runMix(tls.port(), true, false, "over TLS, search answers kept as bytes", seconds);
  }

  plain.stop();
  tls.stop();
  return 0;
}
