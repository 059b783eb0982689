#include "server/serverconnection.h"

#include "server/operationkeys.h"
#include "server/remoteerror.h"
#include "server/transport.h"

#include <wire/answer.h>
#include <wire/catalogue.h>
#include <wire/compression.h>
#include <wire/frame.h>

#include <QCborMap>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {
const QString kHello = QStringLiteral("tarvesa-b2b");
const QString kLoginCommand = QStringLiteral("TServerMethods1.GirisKontrol");
const QString kLogoutCommand = QStringLiteral("TServerMethods1.OturumKapat");
constexpr int kProtocolVersion = 1;

std::mutex tokenMutex;
QString &processToken()
{
  static QString token;
  return token;
}
// Connections kept open between operations: a closed ServerConnection whose
// session is idle (its last answer read whole) leaves its link here, under
// the settings it was opened with (address, encryption and the hello, which
// names the computer and the token), and the next operation with the same
// settings takes it instead of connecting, shaking hands and saying hello
// again: one round trip per operation instead of three on a real line.
constexpr int kKeptPerSettings = 4;
// A link idle for longer is closed rather than reused: a line or a router
// may have dropped it without a word (the server closes idle sessions
// after five minutes).
constexpr qint64 kKeptMs = 90 * 1000;

struct KeptLink {
  std::unique_ptr<ServerLink> link;
  std::unique_ptr<wire::FramedChannel> channel;
  QString serverName;
  qint64 nextId = 1;
  QElapsedTimer idle;
};

class LinkPool {
public:
  void put(const QByteArray &settings, KeptLink kept)
  {
    std::vector<KeptLink> expired;
    std::lock_guard lock(mutex_);
    if (!enabled_)
      return;
    std::vector<KeptLink> &links = kept_[settings];
    if (links.size() >= size_t(kKeptPerSettings)) {
      expired.push_back(std::move(links.front()));
      links.erase(links.begin());
    }
    kept.idle.start();
    links.push_back(std::move(kept));
  }
  std::optional<KeptLink> take(const QByteArray &settings)
  {
    std::vector<KeptLink> expired; // closed after the lock is left
    std::lock_guard lock(mutex_);
    auto it = kept_.find(settings);
    if (it == kept_.end())
      return std::nullopt;
    std::vector<KeptLink> &links = it->second;
    std::optional<KeptLink> found;
    while (!links.empty() && !found) {
      KeptLink last = std::move(links.back());
      links.pop_back();
      if (last.idle.elapsed() < kKeptMs && last.link->reusable())
        found = std::move(last);
      else
        expired.push_back(std::move(last));
    }
    if (links.empty())
      kept_.erase(it);
    return found;
  }
  void drop(const QByteArray &settings)
  {
    std::vector<KeptLink> dropped;
    std::lock_guard lock(mutex_);
    auto it = kept_.find(settings);
    if (it == kept_.end())
      return;
    dropped.swap(it->second);
    kept_.erase(it);
  }
  void clear()
  {
    std::map<QByteArray, std::vector<KeptLink>> all;
    std::lock_guard lock(mutex_);
    all.swap(kept_);
  }
  void setEnabled(bool enabled)
  {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }

private:
  std::mutex mutex_;
  std::map<QByteArray, std::vector<KeptLink>> kept_;
  bool enabled_ = true;
};

// Never destroyed: links still kept when the program ends are closed with
// it, after the TLS library may have gone.
LinkPool &linkPool()
{
  static LinkPool *pool = new LinkPool;
  return *pool;
}

} // namespace

void ServerConnection::dropKeptLinks()
{
  linkPool().clear();
}

void ServerConnection::setKeepLinks(bool keep)
{
  linkPool().setEnabled(keep);
  if (!keep)
    linkPool().clear();
}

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

QByteArray ServerConnection::keptLinkSettings()
{
  return param(QStringLiteral("HostName")).toUtf8() + '\n' + param(QStringLiteral("Port")).toUtf8() + '\n' +
         param(QStringLiteral("Encryption")).toUtf8() + '\n' + helloFrame();
}

bool ServerConnection::takeKeptLink()
{
  std::optional<KeptLink> kept = linkPool().take(keptLinkSettings());
  if (!kept)
    return false;
  close();
  link_ = std::move(kept->link);
  channel_ = std::move(kept->channel);
  serverName_ = kept->serverName;
  nextId_ = kept->nextId;
  keptLink_ = true;
  idle_ = true;
  return true;
}

bool ServerConnection::open(QString *error)
{
  if (takeKeptLink())
    return true;
  return openFresh(error);
}

bool ServerConnection::openFresh(QString *error)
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
  if (!awaitHello(deadline, error))
    return false;
  idle_ = true;
  return true;
}

bool ServerConnection::openWithFirstCall(QString *error, std::function<bool(const QString &)> helloFailed)
{
  if (takeKeptLink())
    return true;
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
  if (param(QStringLiteral("Compression")) != QLatin1String("none"))
    hello.insert(QStringLiteral("compress"), QLatin1String(wire::kCompression));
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
  // An idle session goes on to the next operation with these settings.
  if (idle_ && pendingHello_.isEmpty() && link_ && channel_ && link_->isConnected() &&
      !channel_->holdsBytes() && link_->reusable())
    linkPool().put(keptLinkSettings(),
                   KeptLink{std::move(link_), std::move(channel_), serverName_, nextId_, {}});
  idle_ = false;
  keptLink_ = false;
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
  idle_ = false;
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
  idle_ = false;
  // A kept link the server or the line has closed meanwhile fails before
  // anything comes back: the call then goes out once more on a new
  // connection. Safe for a writing call too: a repeat of its key changes
  // nothing.
  bool retryOnNewLink = std::exchange(keptLink_, false);
  auto sendAgainOnNewLink = [&] {
    retryOnNewLink = false;
    QString error;
    link_.reset();
    channel_.reset();
    if (!openFresh(&error))
      failTransport(QStringLiteral("connection"), error);
    idle_ = false;
    if (!channel_->sendEncoded(request, callTimeoutMs_))
      failTransport(QStringLiteral("connection"), channel_->error());
  };
  if (!pendingHello_.isEmpty())
    sendFirstCall(request);
  else if (!channel_->sendEncoded(request, callTimeoutMs_)) {
    if (!retryOnNewLink)
      failTransport(QStringLiteral("connection"), channel_->error());
    sendAgainOnNewLink();
  }
  idle_ = false;
  answerTables_.clear();
  // A server that has a long table's first rows ready sends them ahead of
  // the answer; one that does not (an older server) is read as before, and
  // the client then shows them as it reads the answer.
  const wire::FirstRows *first = firstRows_.get();
  std::optional<wire::DecodedAnswer> decoded;
  for (;;) {
    auto payload = channel_->receivePayload(callTimeoutMs_);
    if (!payload && retryOnNewLink && !channel_->isProtocolError() && !channel_->timedOut()) {
      sendAgainOnNewLink();
      continue;
    }
    retryOnNewLink = false;
    if (!payload)
      failTransport(channel_->isProtocolError() ? QStringLiteral("protocol") : QStringLiteral("connection"),
                    channel_->error());
    QString expandError;
    if (!wire::expandPayload(&*payload, wire::kMaxFrameSize, &expandError))
      failTransport(QStringLiteral("protocol"), expandError);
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
  // The answer is read whole: the session may carry another operation.
  idle_ = true;
  if (answer->contains(QStringLiteral("error")))
    throw RemoteError(answer->value(QStringLiteral("code")).toString(),
                      answer->value(QStringLiteral("error")).toString());
  const QCborValue out = answer->value(QStringLiteral("out"));
  if (!out.isArray())
    failTransport(QStringLiteral("protocol"), QStringLiteral("answer without \"out\""));
  // An ended session is not kept, nor are the others kept for its token.
  if (commandText == kLogoutCommand) {
    idle_ = false;
    linkPool().drop(keptLinkSettings());
  }
  // A proven login makes this session the token's (the server logs the
  // connection in): it is kept for the operations that carry the token.
  if (commandText == kLoginCommand && out.toArray().at(1).toBool() &&
      !out.toArray().at(0).toString().isEmpty()) {
    params_[QStringLiteral("SessionToken")] = out.toArray().at(0).toString();
    hello_.clear();
  }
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
