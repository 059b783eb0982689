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
#include <QTcpSocket>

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

// One OpenSSL context for every connection of the process with the same
// trust; the sessions it receives are kept per server.
class ClientContext {
public:
  explicit ClientContext(const QString &caFile)
  {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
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
std::shared_ptr<ClientContext> context;
QString contextFor; // TARVESA_CA the context was built with

std::shared_ptr<ClientContext> clientContext()
{
  const QString caFile = qEnvironmentVariable("TARVESA_CA");
  QMutexLocker lock(&contextMutex);
  if (!context || caFile != contextFor) {
    context = std::make_shared<ClientContext>(caFile);
    contextFor = caFile;
  }
  return context;
}

class PlainLink final : public ServerLink {
public:
  explicit PlainLink(std::unique_ptr<QTcpSocket> socket) : socket_(std::move(socket)) {}
  ~PlainLink() override { socket_->abort(); }
  QIODevice *device() override { return socket_.get(); }
  void flush() override { socket_->flush(); }
  bool isConnected() const override { return socket_->state() == QAbstractSocket::ConnectedState; }

private:
  std::unique_ptr<QTcpSocket> socket_;
};

// TLS records over a connected socket, as a sequential device of plain
// bytes; blocking use only, on the socket's thread.
class TlsDevice final : public QIODevice {
public:
  TlsDevice(std::unique_ptr<QTcpSocket> socket, std::shared_ptr<ClientContext> context, const QString &key)
      : socket_(std::move(socket)), context_(std::move(context)), key_(key)
  {
    ssl_ = SSL_new(context_->handle());
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_app_data(ssl_, &key_);
    SSL_set_connect_state(ssl_);
  }
  ~TlsDevice() override
  {
    if (established_) {
      SSL_shutdown(ssl_);
      sendOutgoing();
      socket_->flush();
    }
    socket_->abort();
    SSL_free(ssl_);
  }

  // Verifies `host` (a name or an address) and shakes hands within the deadline.
  bool handshake(const QString &host, QDeadlineTimer deadline, TransportError *error)
  {
    const QByteArray name = host.toUtf8();
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl_);
    if (QHostAddress(host).isNull()) {
      SSL_set_tlsext_host_name(ssl_, name.constData());
      X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size()));
    } else {
      X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    }
    if (SSL_SESSION *session = context_->session(key_)) {
      SSL_set_session(ssl_, session);
      SSL_SESSION_free(session);
    }
    for (;;) {
      const int r = SSL_do_handshake(ssl_);
      sendOutgoing();
      socket_->flush();
      if (r == 1)
        break;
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

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return plain_.size() + QIODevice::bytesAvailable(); }
  qint64 bytesToWrite() const override { return socket_->bytesToWrite(); }
  bool waitForBytesWritten(int msecs) override { return socket_->waitForBytesWritten(msecs); }
  bool waitForReadyRead(int msecs) override
  {
    QDeadlineTimer deadline(msecs);
    while (plain_.isEmpty()) {
      if (!receive(int(qMax<qint64>(0, deadline.remainingTime()))))
        return false;
      if (!decrypt())
        return false;
    }
    return true;
  }
  void flushSocket() { socket_->flush(); }
  bool isConnected() const { return socket_->state() == QAbstractSocket::ConnectedState && !broken_; }

protected:
  qint64 readData(char *data, qint64 maxSize) override
  {
    if (plain_.isEmpty() && socket_->bytesAvailable() > 0 && receive(0))
      decrypt();
    const qint64 n = qMin<qint64>(maxSize, plain_.size());
    memcpy(data, plain_.constData(), size_t(n));
    plain_.remove(0, n);
    if (n == 0 && broken_)
      return -1;
    return n;
  }
  qint64 writeData(const char *data, qint64 size) override
  {
    qint64 offset = 0;
    while (offset < size) {
      const int n = SSL_write(ssl_, data + offset, int(qMin<qint64>(size - offset, 1 << 30)));
      if (n <= 0) {
        setErrorString(QStringLiteral("TLS write failed"));
        return -1;
      }
      offset += n;
    }
    sendOutgoing();
    return size;
  }

private:
  // Moves what has arrived on the socket into OpenSSL, waiting up to
  // `msecs` when nothing has.
  bool receive(int msecs)
  {
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(msecs)) {
      setErrorString(socket_->errorString());
      return false;
    }
    const QByteArray bytes = socket_->readAll();
    BIO_write(SSL_get_rbio(ssl_), bytes.constData(), int(bytes.size()));
    return true;
  }
  // Decrypts what OpenSSL holds into plain_.
  bool decrypt()
  {
    char buffer[16384];
    for (;;) {
      const int n = SSL_read(ssl_, buffer, int(sizeof buffer));
      if (n > 0) {
        plain_.append(buffer, n);
        continue;
      }
      const int e = SSL_get_error(ssl_, n);
      sendOutgoing();
      if (e == SSL_ERROR_WANT_READ)
        return true;
      ERR_clear_error();
      broken_ = true;
      setErrorString(e == SSL_ERROR_ZERO_RETURN ? QStringLiteral("the server closed the connection")
                                                : QStringLiteral("broken TLS record"));
      return !plain_.isEmpty();
    }
  }
  void sendOutgoing()
  {
    BIO *out = SSL_get_wbio(ssl_);
    const size_t pending = BIO_ctrl_pending(out);
    if (pending == 0)
      return;
    QByteArray bytes(qsizetype(pending), Qt::Uninitialized);
    const int n = BIO_read(out, bytes.data(), int(pending));
    if (n > 0)
      socket_->write(bytes.constData(), n);
  }

  std::unique_ptr<QTcpSocket> socket_;
  std::shared_ptr<ClientContext> context_;
  QString key_; // "host:port", the session cache's key
  SSL *ssl_ = nullptr;
  QByteArray plain_;
  bool established_ = false;
  bool broken_ = false;
};

class TlsLink final : public ServerLink {
public:
  explicit TlsLink(std::unique_ptr<TlsDevice> device) : device_(std::move(device)) {}
  QIODevice *device() override { return device_.get(); }
  void flush() override { device_->flushSocket(); }
  bool isConnected() const override { return device_->isConnected(); }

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

std::unique_ptr<ServerLink> ConnectToServer(const QString &host, quint16 port, bool tls, int timeoutMs,
                                            TransportError *error)
{
  QDeadlineTimer deadline(timeoutMs);
  auto socket = std::make_unique<QTcpSocket>();
  socket->connectToHost(host, port);
  if (!socket->waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
    *error = {socket->errorString(), false};
    return nullptr;
  }
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  if (!tls)
    return std::make_unique<PlainLink>(std::move(socket));
  auto device = std::make_unique<TlsDevice>(std::move(socket), clientContext(),
                                            QStringLiteral("%1:%2").arg(host).arg(port));
  if (!device->handshake(host, deadline, error))
    return nullptr;
  return std::make_unique<TlsLink>(std::move(device));
}
