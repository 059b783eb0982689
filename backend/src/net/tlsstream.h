#pragma once
// TLS for the server's connections without a socket of its own: one OpenSSL
// context per server (so every connection shares its certificate, its key
// and its session-ticket keys, and costs only its own session state), and
// per connection a stream that turns the peer's bytes into plain bytes and
// plain bytes into records to send, over memory buffers.

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <mutex>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace backend {

class TlsContext {
public:
  // TLS 1.2 or newer with the certificate (and chain) and key of `configuration`.
  static std::shared_ptr<TlsContext> create(const QSslConfiguration &configuration, QString *error);
  ~TlsContext();
  TlsContext(const TlsContext &) = delete;
  TlsContext &operator=(const TlsContext &) = delete;

  SSL_CTX *handle() const { return ctx_; }

  // Session tickets are sealed with a key made here that is replaced every
  // `kTicketKeyLifetimeS` seconds; tickets of the key before are still taken
  // (and renewed), older ones are not. So a resumed session (TLS 1.2
  // resumes without a new key exchange) can be opened with a key taken from
  // the server's memory for two hours at most.
  static constexpr qint64 kTicketKeyLifetimeS = 3600;

private:
  struct TicketKey {
    unsigned char name[16];
    unsigned char aes[32];
    unsigned char hmac[32];
    qint64 made = 0;
  };
  TlsContext() = default;
  static int ticketKeyCallback(SSL *ssl, unsigned char name[16], unsigned char *iv, EVP_CIPHER_CTX *cipher,
                               EVP_MAC_CTX *mac, int encrypt);

  SSL_CTX *ctx_ = nullptr;
  std::mutex keysMutex_;
  TicketKey current_{};
  TicketKey previous_{};
};

class TlsStream {
public:
  explicit TlsStream(std::shared_ptr<TlsContext> context);
  ~TlsStream();
  TlsStream(const TlsStream &) = delete;
  TlsStream &operator=(const TlsStream &) = delete;

  // Takes bytes from the peer and appends what they decrypt to (nothing
  // during the handshake). False on a failed handshake, a broken record or
  // the peer's close; error() says which.
  bool receive(const char *data, qsizetype size, QByteArray *plain);
  // Encrypts bytes for the peer; call only once established().
  void send(const QByteArray &plain);
  // Announces the end of the stream to the peer.
  void shutdown();
  // What is to be written to the peer now: handshake records, data, alerts.
  QByteArray takeOutgoing();

  bool established() const { return established_; }
  bool peerClosed() const { return peerClosed_; }
  QString error() const { return error_; }

private:
  bool fail(const QString &what);

  std::shared_ptr<TlsContext> context_;
  SSL *ssl_ = nullptr;
  bool established_ = false;
  bool peerClosed_ = false;
  QString error_;
};

} // namespace backend
