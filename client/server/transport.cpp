#include "server/transport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSslSocket>

namespace {

// A kept TLS session lets the server skip its certificate and signature on
// the next connection (tarvesa-server shares its ticket keys across
// connections); the client pays decoding it, so the saving is the server's.
constexpr bool kResumeSessions = true;

QMutex mutex;
QSslConfiguration configuration;
bool built = false;
QString builtFor;                    // TARVESA_CA the configuration was built with
QHash<QString, QByteArray> sessions; // "host:port" -> TLS session ticket

// A site that gives its own certificate file trusts exactly what the file
// holds; otherwise the system's roots are trusted, looked up by OpenSSL as a
// handshake needs them (a list of every root would be copied into every
// connection).
QSslConfiguration build(const QString &caFile)
{
  QSslConfiguration c = QSslConfiguration::defaultConfiguration();
  QStringList files;
  if (!caFile.isEmpty())
    files << caFile;
  if (QCoreApplication::instance())
    files << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvesa-ca.pem"));
  QList<QSslCertificate> trusted;
  for (const QString &file : files)
    if (QFile::exists(file))
      trusted += QSslCertificate::fromPath(file, QSsl::Pem);
  if (!trusted.isEmpty())
    c.setCaCertificates(trusted);
  c.setProtocol(QSsl::TlsV1_2OrLater);
  c.setPeerVerifyMode(QSslSocket::VerifyPeer);
  c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
  c.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
  return c;
}

QString sessionKey(const QTcpSocket *socket)
{
  return QStringLiteral("%1:%2").arg(socket->peerName()).arg(socket->peerPort());
}

} // namespace

QSslConfiguration ClientTlsConfiguration()
{
  const QString caFile = qEnvironmentVariable("TARVESA_CA");
  QMutexLocker lock(&mutex);
  if (!built || caFile != builtFor) {
    configuration = build(caFile);
    builtFor = caFile;
    built = true;
    sessions.clear();
  }
  return configuration;
}

std::unique_ptr<QTcpSocket> ConnectToServer(const QString &host, quint16 port, bool tls, int timeoutMs,
                                            TransportError *error)
{
  QDeadlineTimer deadline(timeoutMs);
  auto remaining = [&] { return int(qMax<qint64>(1, deadline.remainingTime())); };
  if (!tls) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, port);
    if (!socket->waitForConnected(remaining())) {
      *error = {socket->errorString(), false};
      return nullptr;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
  }

  auto socket = std::make_unique<QSslSocket>();
  QSslConfiguration c = ClientTlsConfiguration();
  if (kResumeSessions) {
    QMutexLocker lock(&mutex);
    const QByteArray ticket = sessions.value(QStringLiteral("%1:%2").arg(host).arg(port));
    if (!ticket.isEmpty())
      c.setSessionTicket(ticket);
  }
  socket->setSslConfiguration(c);
  socket->connectToHostEncrypted(host, port);
  if (!socket->waitForEncrypted(remaining())) {
    const QList<QSslError> errors = socket->sslHandshakeErrors();
    if (!errors.isEmpty()) {
      QStringList reasons;
      for (const QSslError &e : errors)
        reasons << e.errorString();
      reasons.removeDuplicates();
      *error = {QStringLiteral("the server's certificate is not trusted: %1")
                    .arg(reasons.join(QStringLiteral("; "))),
                true};
    } else {
      *error = {socket->errorString(), false};
    }
    return nullptr;
  }
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return socket;
}

void KeepTlsSession(QTcpSocket *socket)
{
  if (!kResumeSessions)
    return;
  auto *ssl = qobject_cast<QSslSocket *>(socket);
  if (!ssl || !ssl->isEncrypted())
    return;
  const QByteArray ticket = ssl->sslConfiguration().sessionTicket();
  if (ticket.isEmpty())
    return;
  QMutexLocker lock(&mutex);
  sessions.insert(sessionKey(ssl), ticket);
}
