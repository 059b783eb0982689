#include "server/transport.h"

#include <tarvesa/version.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QSslSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// The site's certificate files: TARVESA_CA, then the first tarvesa-ca.pem
// beside the program (the build tree, a bundle), in the site's configuration
// folder or among the installed data files.
QStringList trustFiles(const QString &caFile)
{
  QStringList existing;
  if (!caFile.isEmpty() && QFile::exists(caFile))
    existing << caFile;
  if (QCoreApplication::instance()) {
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral("tarvesa-ca.pem");
    for (const QString &file : {bin.filePath(name), QDir(QLatin1String(kTarvesaSiteConfigDir)).filePath(name),
                                QDir(bin.filePath(QLatin1String(kTarvesaDataDirFromBin))).filePath(name)})
      if (QFile::exists(file)) {
        existing << QDir::cleanPath(file);
        break;
      }
  }
  return existing;
}

// Makes the verification expect `host`: an IPv4 or IPv6 address, a name, or
// an address with a scope. Returns whether `host` is a name.
bool expectPeer(X509_VERIFY_PARAM *param, const QString &host)
{
  const QByteArray name = host.toUtf8();
  unsigned char address[16];
  if (::inet_pton(AF_INET, name.constData(), address) == 1) {
    X509_VERIFY_PARAM_set1_ip(param, address, 4);
  } else if (::inet_pton(AF_INET6, name.constData(), address) == 1) {
    X509_VERIFY_PARAM_set1_ip(param, address, 16);
  } else if (QHostAddress(host).isNull()) {
    X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size()));
    return true;
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()); // an address with a scope
  }
  return false;
}

// One OpenSSL context for every connection of the process with the same
// trust; the sessions it receives are kept per server.
class ClientContext {
public:
  ClientContext(const QString &caFile, TlsVersion version)
  {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (version == TlsVersion::Tls13) {
      SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
    } else {
      // TLS 1.2 with ephemeral ECDH and AEAD ciphers only. A resumed 1.2
      // session costs a fifth of a resumed 1.3 one here (OpenSSL 3.0 derives
      // the 1.3 key schedule through many provider look-ups, and 1.3 resumes
      // with a fresh key exchange), and every operation resumes one.
      SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
      SSL_CTX_set_cipher_list(ctx_, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                                    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384");
    }
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx_, SSL_MODE_RELEASE_BUFFERS);
    const QStringList files = trustFiles(caFile);
    if (files.isEmpty()) {
      SSL_CTX_set_default_verify_paths(ctx_);
    } else {
      X509_STORE *store = SSL_CTX_get_cert_store(ctx_);
      for (const QString &file : files)
        for (const QSslCertificate &c : QSslCertificate::fromPath(file, QSsl::Pem)) {
          const QByteArray pem = c.toPem();
          BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
          if (X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(store, x);
            X509_free(x);
          }
          BIO_free(bio);
        }
    }
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_app_data(ctx_, this);
    SSL_CTX_sess_set_new_cb(ctx_, [](SSL *ssl, SSL_SESSION *session) {
      auto *self = static_cast<ClientContext *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
      const auto *key = static_cast<const QString *>(SSL_get_app_data(ssl));
      if (!self || !key)
        return 0;
      self->keep(*key, session);
      return 1; // the session is ours now
    });
  }
  ~ClientContext()
  {
    for (SSL_SESSION *s : std::as_const(sessions_))
      SSL_SESSION_free(s);
    SSL_CTX_free(ctx_);
  }

  SSL_CTX *handle() const { return ctx_; }

  // A new reference to the kept session of `key`, or null.
  SSL_SESSION *session(const QString &key)
  {
    QMutexLocker lock(&mutex_);
    SSL_SESSION *s = sessions_.value(key);
    if (s)
      SSL_SESSION_up_ref(s);
    return s;
  }
  void keep(const QString &key, SSL_SESSION *session)
  {
    QMutexLocker lock(&mutex_);
    if (SSL_SESSION *old = sessions_.value(key))
      SSL_SESSION_free(old);
    sessions_.insert(key, session);
  }

private:
  SSL_CTX *ctx_ = nullptr;
  QMutex mutex_;
  QHash<QString, SSL_SESSION *> sessions_;
};

QMutex contextMutex;
std::shared_ptr<ClientContext> contexts[2];
QString contextFor[2]; // TARVESA_CA each context was built with

std::shared_ptr<ClientContext> clientContext(TlsVersion version)
{
  const QString caFile = qEnvironmentVariable("TARVESA_CA");
  const int i = int(version);
  QMutexLocker lock(&contextMutex);
  if (!contexts[i] || caFile != contextFor[i]) {
    contexts[i] = std::make_shared<ClientContext>(caFile, version);
    contextFor[i] = caFile;
  }
  return contexts[i];
}

// A TCP connection of our own, used blocking on the thread that connected.
// (A QTcpSocket per operation costs its socket engine, notifiers and
// event-dispatcher wake-ups on every write; an operation needs none of
// them.) Bytes to send are queued and handed to the system without waiting;
// the rest waits for room. An answer is waited for in the read itself, with
// the descriptor's receive time-out as the deadline: one system call where
// poll() and a read would be two.
class Socket {
public:
  Socket() = default;
  ~Socket()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;

  // Tries every address of `host` (a name or an address) in turn until one
  // accepts, all before `deadline`.
  bool connect(const QString &host, quint16 port, QDeadlineTimer deadline, QString *error)
  {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (const int r = ::getaddrinfo(name.constData(), service.constData(), &hints, &addresses); r != 0) {
      *error = r == EAI_NONAME ? QStringLiteral("Host not found") : QString::fromLocal8Bit(::gai_strerror(r));
      return false;
    }
    *error = QStringLiteral("Host not found");
    for (const addrinfo *a = addresses; a; a = a->ai_next) {
      if (tryAddress(a, deadline, error))
        break;
      if (deadline.hasExpired())
        break;
    }
    ::freeaddrinfo(addresses);
    return fd_ >= 0;
  }

  bool broken() const { return broken_; }
  QString error() const { return error_; }
  // Open with nothing arrived: no bytes, no end of the stream (a server that
  // closed an idle connection has sent its end by now).
  bool quiet() const
  {
    if (broken_ || pending() > 0)
      return false;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do
      r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r == 0;
  }

  void queue(const char *data, qsizetype size) { out_.append(data, size); }
  qsizetype pending() const { return out_.size() - sent_; }

  // Hands queued bytes to the system as far as it takes them now.
  void flush()
  {
    while (pending() > 0 && !broken_) {
      const ssize_t n = ::send(fd_, out_.constData() + sent_, size_t(pending()), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent_ += n;
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
      fail(errno);
    }
    if (pending() == 0) {
      out_.clear();
      sent_ = 0;
    }
  }
  // Waits until everything queued has been handed over.
  bool waitSent(int msecs)
  {
    const QDeadlineTimer deadline(msecs);
    for (;;) {
      flush();
      if (pending() == 0)
        return true;
      if (broken_ || !wait(POLLOUT, deadline))
        return false;
    }
  }
  // Appends what has arrived to `in`, waiting up to `msecs` when nothing
  // has. False when nothing came: a time-out, or the connection ended
  // (broken() tells).
  bool receive(QByteArray *in, int msecs)
  {
    const QDeadlineTimer deadline(msecs);
    bool got = false;
    char buffer[65536];
    while (!broken_) {
      // Until something has come, a caller that may wait sleeps in the read.
      const bool wait = !got && msecs != 0;
      if (wait && !setReceiveTimeout(deadline))
        return false;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
      if (n > 0) {
        in->append(buffer, n);
        got = true;
        if (size_t(n) < sizeof buffer)
          return true;
        continue;
      }
      if (n == 0) {
        broken_ = true;
        error_ = QStringLiteral("The remote host closed the connection");
        break;
      }
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        fail(errno);
        break;
      }
      if (!wait)
        return got;
      // The receive time-out passed; the deadline may still be ahead of it.
    }
    return got;
  }

private:
  bool tryAddress(const addrinfo *a, QDeadlineTimer deadline, QString *error)
  {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      *error = QString::fromLocal8Bit(::strerror(errno));
      return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      do
        r = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
      while (r < 0 && errno == EINTR);
      if (r == 0) {
        ::close(fd);
        *error = QStringLiteral("Socket operation timed out");
        return false;
      }
      int code = 0;
      socklen_t length = sizeof code;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length);
      errno = code;
      r = code == 0 ? 0 : -1;
    }
    if (r != 0) {
      *error = QString::fromLocal8Bit(::strerror(errno));
      ::close(fd);
      return false;
    }
    // Connected: blocking from now on (writes say MSG_DONTWAIT). O_NONBLOCK
    // is the only status flag the descriptor was made with.
    ::fcntl(fd, F_SETFL, 0);
    fd_ = fd;
    return true;
  }
  // Sets the descriptor's receive time-out to what is left before
  // `deadline`, unless the one set already ends at most a little before it
  // (the read then times out a little early and the loop reads on). False,
  // with the error set, once the deadline has passed.
  bool setReceiveTimeout(QDeadlineTimer deadline)
  {
    qint64 left = deadline.remainingTime(); // -1: forever
    if (left == 0) {
      error_ = QStringLiteral("Socket operation timed out");
      return false;
    }
    if (left < 0)
      left = 0; // no time-out
    const bool close = left > 0 && receiveTimeoutMs_ > 0 && receiveTimeoutMs_ <= left &&
                       receiveTimeoutMs_ >= left - qMax<qint64>(20, left / 16);
    if (close || left == receiveTimeoutMs_)
      return true;
    timeval t{};
    t.tv_sec = time_t(left / 1000);
    t.tv_usec = suseconds_t((left % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) {
      fail(errno);
      return false;
    }
    receiveTimeoutMs_ = left;
    return true;
  }
  bool wait(short events, QDeadlineTimer deadline)
  {
    pollfd p{fd_, events, 0};
    for (;;) {
      const int r = ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
      if (r > 0)
        return true;
      if (r == 0) {
        error_ = QStringLiteral("Socket operation timed out");
        return false;
      }
      if (errno != EINTR) {
        fail(errno);
        return false;
      }
    }
  }
  void fail(int code)
  {
    broken_ = true;
    error_ = QString::fromLocal8Bit(::strerror(code));
  }

  int fd_ = -1;
  qint64 receiveTimeoutMs_ = 0; // the descriptor's receive time-out; 0: none
  QByteArray out_;
  qsizetype sent_ = 0;
  bool broken_ = false;
  QString error_;
};

// Bytes over the socket as a sequential device, for blocking use on the
// socket's thread: what the subclass makes of the arrived bytes (`fill`)
// waits in `in_` to be read.
class SocketDevice : public QIODevice {
public:
  explicit SocketDevice(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return in_.size() + QIODevice::bytesAvailable(); }
  qint64 bytesToWrite() const override { return socket_->pending(); }
  bool waitForBytesWritten(int msecs) override
  {
    const bool ok = socket_->waitSent(msecs);
    if (!ok)
      setErrorString(socket_->error());
    return ok;
  }
  bool waitForReadyRead(int msecs) override
  {
    const QDeadlineTimer deadline(msecs);
    while (in_.isEmpty())
      if (!fill(int(qMax<qint64>(0, deadline.remainingTime()))))
        return false;
    return true;
  }
  void flushSocket() { socket_->flush(); }
  bool isConnected() const { return !socket_->broken() && !broken_; }
  bool quiet() const { return isConnected() && in_.isEmpty() && socket_->quiet(); }

protected:
  // Adds to `in_` what has arrived, waiting up to `msecs` when nothing has;
  // false, with the error string set, when nothing came.
  virtual bool fill(int msecs) = 0;
  qint64 readData(char *data, qint64 maxSize) override
  {
    if (in_.isEmpty())
      fill(0);
    const qint64 n = qMin<qint64>(maxSize, in_.size());
    memcpy(data, in_.constData(), size_t(n));
    in_.remove(0, n);
    if (n == 0 && !isConnected())
      return -1;
    return n;
  }

  std::unique_ptr<Socket> socket_;
  QByteArray in_;
  bool broken_ = false; // the stream above the socket broke (a bad TLS record)
};

// Plain bytes over the socket.
class PlainDevice final : public SocketDevice {
public:
  explicit PlainDevice(std::unique_ptr<Socket> socket) : SocketDevice(std::move(socket))
  {
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
  }

protected:
  bool fill(int msecs) override
  {
    if (socket_->receive(&in_, msecs))
      return true;
    setErrorString(socket_->error());
    return false;
  }
  qint64 writeData(const char *data, qint64 size) override
  {
    if (socket_->broken()) {
      setErrorString(socket_->error());
      return -1;
    }
    socket_->queue(data, size);
    return size;
  }
};

class PlainLink final : public ServerLink {
public:
  explicit PlainLink(std::unique_ptr<Socket> socket) : device_(std::move(socket)) {}
  QIODevice *device() override { return &device_; }
  void flush() override { device_.flushSocket(); }
  bool isConnected() const override { return device_.isConnected(); }
  bool reusable() const override { return device_.quiet(); }

private:
  PlainDevice device_;
};

// TLS records over the socket, as a sequential device of plain bytes;
// blocking use only, on the socket's thread.
class TlsDevice final : public SocketDevice {
public:
  TlsDevice(std::unique_ptr<Socket> socket, std::shared_ptr<ClientContext> context, const QString &key)
      : SocketDevice(std::move(socket)), context_(std::move(context)), key_(key)
  {
    ssl_ = SSL_new(context_->handle());
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_app_data(ssl_, &key_);
    SSL_set_connect_state(ssl_);
  }
  ~TlsDevice() override
  {
    // A session is resumable later only after a proper close.
    if (established_ && !socket_->broken()) {
      SSL_shutdown(ssl_);
      queueOutgoing();
      socket_->flush();
    }
    SSL_free(ssl_);
  }

  // Verifies `host` (a name or an address) and shakes hands within the deadline.
  bool handshake(const QString &host, QDeadlineTimer deadline, TransportError *error)
  {
    if (expectPeer(SSL_get0_param(ssl_), host))
      SSL_set_tlsext_host_name(ssl_, host.toUtf8().constData());
    if (SSL_SESSION *session = context_->session(key_)) {
      SSL_set_session(ssl_, session);
      SSL_SESSION_free(session);
    }
    for (;;) {
      const int r = SSL_do_handshake(ssl_);
      queueOutgoing();
      // The last flight of a resumed handshake leaves with the first frame.
      if (r == 1)
        break;
      socket_->flush();
      const int e = SSL_get_error(ssl_, r);
      if (e != SSL_ERROR_WANT_READ) {
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
          *error = {QStringLiteral("the server's certificate is not trusted: %1")
                        .arg(QString::fromUtf8(X509_verify_cert_error_string(verify))),
                    true};
        } else {
          char text[256] = "connection closed";
          if (const unsigned long code = ERR_get_error())
            ERR_error_string_n(code, text, sizeof text);
          *error = {QStringLiteral("TLS handshake failed: %1").arg(QString::fromLatin1(text)), false};
        }
        ERR_clear_error();
        return false;
      }
      if (!receive(int(qMax<qint64>(1, deadline.remainingTime())))) {
        *error = {deadline.hasExpired() ? QStringLiteral("TLS handshake timed out")
                                        : QStringLiteral("connection closed during the TLS handshake"),
                  false};
        return false;
      }
    }
    established_ = true;
    return open(QIODevice::ReadWrite | QIODevice::Unbuffered);
  }

  // Whether TLS records (or their plain bytes) wait inside the TLS state.
  bool holdsRecords() const { return SSL_pending(ssl_) > 0 || BIO_ctrl_pending(SSL_get_rbio(ssl_)) > 0; }
  bool resumed() const { return SSL_session_reused(ssl_) == 1; }

protected:
  bool fill(int msecs) override { return receive(msecs) && decrypt(); }
  qint64 writeData(const char *data, qint64 size) override
  {
    qint64 offset = 0;
    while (offset < size) {
      const int n = SSL_write(ssl_, data + offset, int(qMin<qint64>(size - offset, 1 << 30)));
      if (n <= 0) {
        ERR_clear_error();
        setErrorString(QStringLiteral("TLS write failed"));
        return -1;
      }
      offset += n;
    }
    queueOutgoing();
    return size;
  }

private:
  // Moves what has arrived into OpenSSL, waiting up to `msecs` when nothing has.
  bool receive(int msecs)
  {
    QByteArray bytes;
    if (!socket_->receive(&bytes, msecs)) {
      setErrorString(socket_->error());
      return false;
    }
    BIO_write(SSL_get_rbio(ssl_), bytes.constData(), int(bytes.size()));
    return true;
  }
  // Decrypts what OpenSSL holds into in_.
  bool decrypt()
  {
    char buffer[16384];
    for (;;) {
      const int n = SSL_read(ssl_, buffer, int(sizeof buffer));
      if (n > 0) {
        in_.append(buffer, n);
        continue;
      }
      const int e = SSL_get_error(ssl_, n);
      queueOutgoing();
      socket_->flush();
      if (e == SSL_ERROR_WANT_READ)
        return true;
      ERR_clear_error();
      broken_ = true;
      setErrorString(e == SSL_ERROR_ZERO_RETURN ? QStringLiteral("the server closed the connection")
                                                : QStringLiteral("broken TLS record"));
      return !in_.isEmpty();
    }
  }
  // Queues the records OpenSSL has written for the peer.
  void queueOutgoing()
  {
    BIO *out = SSL_get_wbio(ssl_);
    char buffer[16384];
    int n;
    while (BIO_ctrl_pending(out) > 0 && (n = BIO_read(out, buffer, int(sizeof buffer))) > 0)
      socket_->queue(buffer, n);
  }

  std::shared_ptr<ClientContext> context_;
  QString key_; // "host:port", the session cache's key
  SSL *ssl_ = nullptr;
  bool established_ = false;
};

class TlsLink final : public ServerLink {
public:
  explicit TlsLink(std::unique_ptr<TlsDevice> device) : device_(std::move(device)) {}
  QIODevice *device() override { return device_.get(); }
  void flush() override { device_->flushSocket(); }
  bool isConnected() const override { return device_->isConnected(); }
  bool resumed() const override { return device_->resumed(); }
  bool reusable() const override { return device_->quiet() && !device_->holdsRecords(); }

private:
  std::unique_ptr<TlsDevice> device_;
};

} // namespace

QSslConfiguration ClientTlsConfiguration()
{
  QSslConfiguration c = QSslConfiguration::defaultConfiguration();
  QList<QSslCertificate> trusted;
  for (const QString &file : trustFiles(qEnvironmentVariable("TARVESA_CA")))
    trusted += QSslCertificate::fromPath(file, QSsl::Pem);
  if (!trusted.isEmpty())
    c.setCaCertificates(trusted);
  c.setProtocol(QSsl::TlsV1_2OrLater);
  c.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return c;
}

void UseClientTlsForDownloads()
{
  static std::once_flag once;
  std::call_once(once, [] { QSslConfiguration::setDefaultConfiguration(ClientTlsConfiguration()); });
}

bool SunucuZinciriGuvenilir(const QList<QSslCertificate> &chain, const QString &host)
{
  if (chain.isEmpty() || host.isEmpty())
    return false;
  const auto x509 = [](const QSslCertificate &certificate) -> X509 * {
    const QByteArray der = certificate.toDer();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    return der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, long(der.size()));
  };
  X509 *leaf = x509(chain.constFirst());
  if (!leaf)
    return false;
  STACK_OF(X509) *sent = sk_X509_new_null();
  for (qsizetype i = 1; i < chain.size(); ++i)
    if (X509 *c = x509(chain.at(i)))
      sk_X509_push(sent, c);
  // The very store of the method connection's context: the same files, or
  // the same system roots.
  const std::shared_ptr<ClientContext> context = clientContext(TlsVersion::Tls12);
  X509_STORE_CTX *verification = X509_STORE_CTX_new();
  bool trusted = false;
  if (verification &&
      X509_STORE_CTX_init(verification, SSL_CTX_get_cert_store(context->handle()), leaf, sent) == 1) {
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(verification);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    expectPeer(param, host);
    trusted = X509_verify_cert(verification) == 1;
  }
  X509_STORE_CTX_free(verification);
  sk_X509_pop_free(sent, X509_free);
  X509_free(leaf);
  ERR_clear_error();
  return trusted;
}

std::unique_ptr<ServerLink> ConnectToServer(const QString &host, quint16 port, bool tls, int timeoutMs,
                                            TransportError *error, TlsVersion version)
{
  QDeadlineTimer deadline(timeoutMs);
  auto socket = std::make_unique<Socket>();
  if (!socket->connect(host, port, deadline, &error->text)) {
    error->certificate = false;
    return nullptr;
  }
  if (!tls)
    return std::make_unique<PlainLink>(std::move(socket));
  auto device = std::make_unique<TlsDevice>(std::move(socket), clientContext(version),
                                            QStringLiteral("%1:%2").arg(host).arg(port));
  if (!device->handshake(host, deadline, error))
    return nullptr;
  return std::make_unique<TlsLink>(std::move(device));
}
