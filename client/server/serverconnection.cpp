#include "server/serverconnection.h"

#include "server/operationkeys.h"
#include "server/remoteerror.h"
#include "server/transport.h"

#include <wire/answer.h>
#include <wire/catalogue.h>
#include <wire/frame.h>

#include <QCborMap>
#include <QDeadlineTimer>

#include <mutex>
#include <utility>

namespace {
const QString kHello = QStringLiteral("tarvesa-b2b");
constexpr int kProtocolVersion = 1;

std::mutex tokenMutex;
QString &processToken()
{
  static QString token;
  return token;
}
} // namespace

QString OturumAnahtari()
{
  std::lock_guard lock(tokenMutex);
  return processToken();
}

void SetOturumAnahtari(const QString &token)
{
  std::lock_guard lock(tokenMutex);
  processToken() = token;
}

ServerConnection::ServerConnection()
{
  params_ = {
      {QStringLiteral("CommunicationProtocol"), QStringLiteral("tcp/ip")},
      {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("Port"), QStringLiteral("9090")},
      {QStringLiteral("DatasnapContext"), QStringLiteral("datasnap/")},
      {QStringLiteral("DSProxyPort"), QStringLiteral("8090")},
      {QStringLiteral("Filters"), QStringLiteral("{}")},
      {QStringLiteral("Encryption"), QStringLiteral("tls")},
  };
}

ServerConnection::~ServerConnection()
{
  close();
}

std::unique_ptr<ServerConnection> ServerConnection::clone() const
{
  auto copy = std::make_unique<ServerConnection>();
  copy->params_ = params_;
  copy->hello_ = hello_;
  copy->openTimeoutMs_ = openTimeoutMs_;
  copy->callTimeoutMs_ = callTimeoutMs_;
  return copy;
}

bool ServerConnection::open(QString *error)
{
  const QDeadlineTimer deadline(openTimeoutMs_);
  if (!connectLink(deadline, error))
    return false;
  if (!channel_->sendEncoded(helloFrame(), int(qMax<qint64>(1, deadline.remainingTime())))) {
    if (error)
      *error = channel_->error();
    close();
    return false;
  }
  return awaitHello(deadline, error);
}

bool ServerConnection::openWithFirstCall(QString *error, std::function<bool(const QString &)> helloFailed)
{
  const QDeadlineTimer deadline(openTimeoutMs_);
  if (!connectLink(deadline, error))
    return false;
  pendingHello_ = helloFrame();
  helloDeadline_ = deadline;
  helloFailed_ = std::move(helloFailed);
  return true;
}

// TCP connect and TLS handshake, within `deadline`.
bool ServerConnection::connectLink(QDeadlineTimer deadline, QString *error)
{
  close();
  ++openAttempts_;
  certificateRefused_ = false;
  bool portOk = false;
  const int port = param(QStringLiteral("Port")).toInt(&portOk);
  if (!portOk || port <= 0 || port > 65535) {
    if (error)
      *error = QStringLiteral("invalid port \"%1\"").arg(param(QStringLiteral("Port")));
    return false;
  }
  TransportError transportError;
  const TlsVersion version =
      param(QStringLiteral("Encryption")) == QLatin1String("tls1.3") ? TlsVersion::Tls13 : TlsVersion::Tls12;
  link_ = ConnectToServer(param(QStringLiteral("HostName")), quint16(port), usesTls(),
                          int(qMax<qint64>(1, deadline.remainingTime())), &transportError, version);
  if (!link_) {
    certificateRefused_ = transportError.certificate;
    if (error)
      *error = transportError.text;
    close();
    return false;
  }
  channel_ = std::make_unique<wire::FramedChannel>(link_->device());
  channel_->setFlush([link = link_.get()] { link->flush(); });
  return true;
}

const QByteArray &ServerConnection::helloFrame()
{
  if (!hello_.isEmpty())
    return hello_;
  QCborMap hello;
  hello.insert(QStringLiteral("hello"), kHello);
  hello.insert(QStringLiteral("version"), kProtocolVersion);
  hello.insert(QStringLiteral("role"), QStringLiteral("methods"));
  hello.insert(QStringLiteral("computer"), param(QStringLiteral("ComputerId")));
  if (const QString token = param(QStringLiteral("SessionToken")); !token.isEmpty())
    hello.insert(QStringLiteral("token"), token);
  hello_ = wire::encodeFrame(hello);
  return hello_;
}

// Reads the hello's answer; on failure closes and sets `error`.
bool ServerConnection::awaitHello(QDeadlineTimer deadline, QString *error)
{
  auto fail = [&](const QString &text) {
    if (error)
      *error = text;
    close();
    return false;
  };
  const auto answer = channel_->receive(int(qMax<qint64>(1, deadline.remainingTime())));
  if (!answer)
    return fail(channel_->error());
  if (answer->contains(QStringLiteral("error")))
    return fail(answer->value(QStringLiteral("error")).toString());
  if (answer->value(QStringLiteral("hello")).toString() != kHello ||
      answer->value(QStringLiteral("version")).toInteger() != kProtocolVersion)
    return fail(QStringLiteral("the server did not answer the hello"));
  serverName_ = answer->value(QStringLiteral("server")).toString();
  return true;
}

void ServerConnection::openOrThrow()
{
  QString error;
  if (!open(&error))
    throwOpenError(error);
}

void ServerConnection::throwOpenError(const QString &error)
{
  throw RemoteError(QStringLiteral("connection"), QStringLiteral("Sunucuya bağlanılamadı: %1").arg(error));
}

void ServerConnection::close()
{
  pendingHello_.clear();
  helloFailed_ = nullptr;
  channel_.reset();
  link_.reset();
}

bool ServerConnection::isOpen() const
{
  return link_ && channel_ && link_->isConnected();
}

bool ServerConnection::tlsResumed() const
{
  return link_ && link_->resumed();
}

void ServerConnection::failTransport(const QString &code, const QString &text)
{
  close();
  throw RemoteError(code, QStringLiteral("Sunucu ile bağlantı kesildi: %1").arg(text));
}

QCborArray ServerConnection::call(const QString &commandText, const QCborArray &params)
{
  // A hello not written yet fails (and is made good) with the call.
  if (pendingHello_.isEmpty() && !isOpen())
    failTransport(QStringLiteral("connection"), QStringLiteral("the connection is not open"));
  const qint64 id = nextId_++;
  // More than a call may ask for is not asked: the server's tables sent
  // ahead (a search's) are never that long.
  const qint64 ahead = firstRows_ && firstRows_->rows <= wire::kMaxFirstRows ? firstRows_->rows : 0;
  // A writing call carries its operation key (see operationkeys.h).
  QByteArray keyedCall;
  QString key;
  if (commandText.startsWith(wire::kCommandPrefix)) {
    const wire::MethodSignature *method = wire::findMethod(commandText.mid(wire::kCommandPrefix.size()));
    if (method && method->writes)
      key = OperationKeys::keyFor(commandText, params, &keyedCall);
  }
  const QByteArray request = wire::encodeRequest(id, commandText, params, ahead, key);
  if (!pendingHello_.isEmpty())
    sendFirstCall(request);
  else if (!channel_->sendEncoded(request, callTimeoutMs_))
    failTransport(QStringLiteral("connection"), channel_->error());
  answerTables_.clear();
  // A server that has a long table's first rows ready sends them ahead of
  // the answer; one that does not (an older server) is read as before, and
  // the client then shows them as it reads the answer.
  const wire::FirstRows *first = firstRows_.get();
  std::optional<wire::DecodedAnswer> decoded;
  for (;;) {
    const auto payload = channel_->receivePayload(callTimeoutMs_);
    if (!payload)
      failTransport(channel_->isProtocolError() ? QStringLiteral("protocol") : QStringLiteral("connection"),
                    channel_->error());
    // The tables among the outputs are read straight from the bytes.
    QString decodeError;
    decoded = wire::decodeAnswer(*payload, &decodeError, first);
    if (!decoded)
      failTransport(QStringLiteral("protocol"), decodeError);
    const QCborValue ahead = decoded->message.value(QStringLiteral("first"));
    if (ahead.isUndefined())
      break;
    // Only a call that asked gets its first rows ahead, once, as one table.
    QString tableError;
    std::optional<wire::TableMap> start;
    if (first && decoded->message.value(QStringLiteral("id")).toInteger(-1) == id && ahead.isArray() &&
        ahead.toArray().size() == 1)
      start = wire::takeTable(ahead.toArray().at(0), decoded->tables, &tableError);
    if (!start)
      failTransport(QStringLiteral("protocol"), QStringLiteral("first rows the call did not ask for"));
    std::exchange(first, nullptr)->show(std::move(*start));
  }
  answerTables_ = std::move(decoded->tables);
  const QCborMap *answer = &decoded->message;
  if (answer->value(QStringLiteral("id")).toInteger(-1) != id) {
    // A protocol error about the whole session comes without our id.
    if (answer->contains(QStringLiteral("error")))
      failTransport(QStringLiteral("protocol"), answer->value(QStringLiteral("error")).toString());
    failTransport(QStringLiteral("protocol"), QStringLiteral("answer for another call"));
  }
  if (!keyedCall.isEmpty())
    OperationKeys::answered(keyedCall);
  if (answer->contains(QStringLiteral("error")))
    throw RemoteError(answer->value(QStringLiteral("code")).toString(),
                      answer->value(QStringLiteral("error")).toString());
  const QCborValue out = answer->value(QStringLiteral("out"));
  if (!out.isArray())
    failTransport(QStringLiteral("protocol"), QStringLiteral("answer without \"out\""));
  return out.toArray();
}

void ServerConnection::showFirstRows(wire::FirstRows first)
{
  firstRows_ = std::make_unique<wire::FirstRows>(std::move(first));
}

std::optional<wire::TableMap> ServerConnection::takeTable(const QCborValue &output, QString *error)
{
  return wire::takeTable(output, answerTables_, error);
}

// The hello and the first call in one write, then the hello's answer. A
// refused hello ends the connection before the server reads the call.
void ServerConnection::sendFirstCall(const QByteArray &request)
{
  auto helloFailed = std::exchange(helloFailed_, nullptr);
  QString error;
  const QByteArray both = std::exchange(pendingHello_, {}) + request;
  if (!channel_->sendEncoded(both, int(qMax<qint64>(1, helloDeadline_.remainingTime()))))
    error = channel_->error();
  else if (awaitHello(helloDeadline_, &error))
    return;
  close();
  if (!helloFailed || !helloFailed(error))
    throw HelloFailed{error};
  // Opened again, hello answered: the call goes out on the new session.
  if (!channel_->sendEncoded(request, callTimeoutMs_))
    failTransport(QStringLiteral("connection"), channel_->error());
}
