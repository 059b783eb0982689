/*
 * Runs the dealer-facing web site and the ERP API on a thread of its own. Each accepted connection
 * passes through CappedServer, which limits connections in total and per peer, adds TLS when a
 * certificate is set, and installs capRequestBodies, whose handler sees every byte before
 * QHttpServer and refuses oversized headers and bodies itself. Routes serve stock pictures, the
 * API (imports on the thread pool), a sign-up form stored in the outbox, a ticket-gated card
 * payment page booking through recordCardPayment in one transaction, and the client setup and
 * update files with signatures. listen starts the thread; setTls and the destructor hand their
 * work to it through blocking queued calls on the anchor object that parents everything.
 */
#include "web/webhost.h"

#include "base/logging.h"
#include "catalog/pricing.h"
#include "documents/documents.h"
#include "exchange/exchangeapi.h"
#include "methods/common.h"
#include "methods/paramlimits.h"
#include "security/paymenttickets.h"
#include "security/sessiontokens.h"
#include "security/updatesigning.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <sys/socket.h>
#include <unistd.h>

namespace backend {

namespace {

// The title is escaped and fills both %1 places, page title and header; the body goes in as given,
// so every caller escapes any user text it puts there.
QHttpServerResponse html(const QString &title, const QString &body,
                         QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok)
{
  const QString page =
      QStringLiteral(
          "<!DOCTYPE html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>%1</title>"
          "<style>body{font-family:Tahoma,sans-serif;background:#f6f7f9;color:#434c58;margin:0}"
          "header{background:#f6d338;padding:16px 24px;font-weight:bold;font-size:20px}"
          "main{padding:24px;max-width:720px}label{display:block;margin-top:10px}"
          "input,textarea{width:100%;padding:6px;font-size:15px;box-sizing:border-box}"
          "button{margin-top:16px;padding:10px 24px;font-size:16px;font-weight:bold}"
          ".error{color:#b00020;font-weight:bold}.ok{color:#1b6e20;font-weight:bold}.busy{font-weight:bold}"
          "</style></head><body><header>Tarvesa Otomotiv &mdash; %1</header><main>%2</main>"
          "</body></html>")
          .arg(title.toHtmlEscaped(), body);
  QHttpServerResponse response("text/html; charset=utf-8", page.toUtf8(), status);
  return response;
}

// Only label and value are escaped; name and type go in unescaped, and every caller here passes
// literals for them.
QString field(const QString &name, const QString &label, const QString &value = {},
              const QString &type = "text")
{
  return QStringLiteral("<label>%1<input type=\"%4\" name=\"%2\" value=\"%3\"></label>")
      .arg(label.toHtmlEscaped(), name, value.toHtmlEscaped(), type);
}

// Query values as sent: the payment page's dealer name may hold "&" unencoded,
// so "firmasi" runs up to "&bakiye=".
QString rawQueryValue(const QString &query, const QString &key, const QString &until = {})
{
  const QString start = key + QLatin1Char('=');
  // The key counts only at the start of the query or right after an ampersand, so a longer key
  // that merely ends in it does not match.
  int from = query.startsWith(start) ? 0 : query.indexOf(QLatin1Char('&') + start);
  if (from < 0)
    return {};
  // Skips the key and its equals sign, plus the leading ampersand when the match was not at the
  // start.
  from += query.startsWith(start) && from == 0 ? start.size() : start.size() + 1;
  // With until set, the value runs to that marker instead of the next ampersand: in
  // a=1&firmasi=X&Y&bakiye=5, firmasi with until &bakiye= gives X&Y.
  int end = until.isEmpty() ? query.indexOf(QLatin1Char('&'), from) : query.indexOf(until, from);
  if (end < 0)
    end = query.size();
  // Percent escapes are decoded first, then '+' is read as a space, as form encoding sends spaces.
  return QUrl::fromPercentEncoding(query.mid(from, end - from).toUtf8())
      .replace(QLatin1Char('+'), QLatin1Char(' '));
}

// Luhn check from the rightmost digit, doubling every second one and subtracting 9 from doubles
// above 9: 79927398713 sums to 70 and passes. The caller checks for digits only beforehand;
// digitValue would give -1 otherwise.
bool luhn(const QString &digits)
{
  int sum = 0;
  bool twice = false;
  for (int i = int(digits.size()) - 1; i >= 0; --i) {
    int d = digits[i].digitValue();
    if (twice) {
      d *= 2;
      if (d > 9)
        d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

// carino 0 marks a dealer not found: findDealer returns this default when no row matches, and
// callers test for it.
struct Dealer {
  int carino = 0;
  QString code, name;
};

Dealer findDealer(ServerContext &context, int carino)
{
  Dealer d;
  QSqlQuery q = exec(context.storage.db(),
                     QStringLiteral("SELECT carino, code, name FROM dealers WHERE carino = ?"), {carino});
  if (q.next())
    d = {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
  return d;
}

// A positive balance is the dealer's debt, labelled so and prefilled as the amount; a credit shows
// its absolute value with its own label and leaves the amount empty. message is prepended
// unescaped, so callers pass markup they built and escaped; the ticket rides in a hidden field so
// the post names the same ticket.
QString paymentForm(const Dealer &dealer, double balance, const QString &ticket, const QString &message = {})
{
  return message +
         QStringLiteral("<p><b>Cari:</b> %1 %2<br><b>Bakiye:</b> %3 TL%4</p>"
                        "<form method=\"post\" action=\"sanalpos.aspx\">"
                        "<input type=\"hidden\" name=\"bilet\" value=\"%5\">")
             .arg(dealer.code.toHtmlEscaped(), dealer.name.toHtmlEscaped(), turkishMoney(qAbs(balance)),
                  balance > 0   ? QStringLiteral(" (Borç)")
                  : balance < 0 ? QStringLiteral(" (Alacak)")
                                : QString(),
                  ticket.toHtmlEscaped()) +
         field("tutar", "Ödenecek tutar (TL)", balance > 0 ? QString::number(balance, 'f', 2) : QString()) +
         field("kartsahibi", "Kart üzerindeki isim") + field("kartno", "Kart numarası") +
         field("skt", "Son kullanma (AA/YY)") + field("cvc", "Güvenlik kodu", {}, "password") +
         field("taksit", "Taksit", "1") +
         QStringLiteral(
             "<button type=\"submit\" id=\"ode\">Ödeme Yap</button>"
             "<p id=\"isleniyor\" class=\"busy\" hidden>Ödemeniz işleniyor, lütfen bekleyiniz…</p></form>"
             // While the bank books it (several seconds) the page says so and the
             // button takes no second press.
             "<script>document.querySelector('form').addEventListener('submit',function(e){"
             "var b=document.getElementById('ode');if(b.disabled){e.preventDefault();return;}"
             "b.disabled=true;b.textContent='İşleniyor…';"
             "document.getElementById('isleniyor').hidden=false;});</script>");
}

// The page after a booking: the same for the first post and for any repeat
// of its ticket (a second press, a reload), so a dealer is never told to pay
// again for what was paid.
QString paymentDone(int payment, double amount, double balance)
{
  // Payment number first, then paid amount and new balance; a repeat of the ticket rebuilds this
  // page from the stored row.
  return QStringLiteral("<p class=\"ok\">Ödemeniz alındı. Ödeme no: %1</p><p>Ödenen tutar: %2 TL</p>"
                        "<p>Yeni bakiye: %3 TL</p>"
                        "<p>Dekontunuzu Cari Ekstre sekmesinde tahsilat hareketinden alabilirsiniz.</p>")
      .arg(payment)
      .arg(turkishMoney(amount), turkishMoney(balance));
}

// The payment a ticket booked, if it booked one.
struct BookedPayment {
  int sirano = 0;
  int carino = 0;
  double amount = 0;
};
// Looks the booking up by the ticket's hash, the only form stored; an empty ticket returns nothing
// without touching the database.
std::optional<BookedPayment> paymentOfTicket(ServerContext &context, const QString &ticket)
{
  if (ticket.isEmpty())
    return std::nullopt;
  QSqlQuery q =
      exec(context.storage.db(),
           QStringLiteral("SELECT sirano, carino, amount FROM online_payments WHERE ticket_hash = ?"),
           {tokenHash(ticket)});
  if (!q.next())
    return std::nullopt;
  const RowReader in(q);
  return BookedPayment{in.toInt("sirano"), in.toInt("carino"), in.toDouble("amount")};
}

// Shown with 403 for a ticket that cannot be opened or booked and has no recorded booking.
const QString kExpiredTicket =
    QStringLiteral("<p class=\"error\">Bu ödeme bağlantısı geçersiz ya da süresi dolmuş. Lütfen programdaki "
                   "Sanal Pos sekmesini yeniden açınız.</p>");

// Request bodies are watched before the HTTP server reads them; with a
// certificate the connections are HTTPS (the watch then sees the decrypted
// bytes).
// Connections are counted per peer address and in total: a newcomer over
// either limit is closed at once, before its TLS handshake, so idle or
// half-open connections cannot take the process's descriptors.
class CappedServer final : public QTcpServer {
public:
  // `options` are the web host's, which outlive it; their certificate may
  // change (WebHost::setTls) on this server's thread.
  CappedServer(const WebHostOptions &options) : options_(options) {}

protected:
  // Runs on the web host's thread for each accepted descriptor, before any Qt socket owns it, so a
  // refused one is closed directly; the limits are read from options_ each time.
  void incomingConnection(qintptr descriptor) override
  {
    const QString address = peerAddressOf(int(descriptor));
    // Refused when the total already reaches maxConnections or the address already holds
    // maxConnectionsPerAddress; value() gives 0 for an address not seen yet.
    if (total_ >= options_.maxConnections ||
        perAddress_.value(address) >= options_.maxConnectionsPerAddress) {
      ::close(int(descriptor));
      return;
    }
    QTcpSocket *socket = nullptr;
    const QSslConfiguration &tls_ = options_.tls;
    // TLS follows the certificate present at accept time; a certificate changed by setTls reaches
    // later connections only, each socket taking its own configuration.
    if (!tls_.localCertificate().isNull()) {
      auto *ssl = new QSslSocket(this);
      // Nothing was counted yet, so a failed takeover needs no undo.
      if (!ssl->setSocketDescriptor(descriptor)) {
        delete ssl;
        return;
      }
      ssl->setSslConfiguration(tls_);
      ssl->startServerEncryption();
      socket = ssl;
    } else {
      socket = new QTcpSocket(this);
      if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
      }
    }
    // Counted only once a socket holds the descriptor; the socket's destruction gives the slots
    // back.
    ++total_;
    ++perAddress_[address];
    QObject::connect(socket, &QObject::destroyed, this, [this, address] {
      --total_;
      // An address whose count falls to zero is removed, so the hash holds only peers with open
      // connections.
      if (--perAddress_[address] <= 0)
        perAddress_.remove(address);
    });
    // Installed before addPendingConnection hands the socket to the HTTP server, so its readyRead
    // handler is connected first.
    capRequestBodies(socket, options_.maxBodyBytes, options_.requestTimeoutMs);
    addPendingConnection(socket);
  }

private:
  // Reads the peer straight from the descriptor; on failure the empty string is the key, so all
  // such peers share one count. An IPv4-mapped IPv6 peer is turned into its IPv4 form, so a client
  // counts under one key whether it arrives over an IPv4 or a dual-stack socket.
  static QString peerAddressOf(int descriptor)
  {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
      return {};
    QHostAddress address(reinterpret_cast<const sockaddr *>(&peer));
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return (mapped ? QHostAddress(v4) : address).toString();
  }

  const WebHostOptions &options_;
  // Open connections in all; perAddress_ splits them by the key peerAddressOf gives.
  int total_ = 0;
  QHash<QString, int> perAddress_;
};

// Where a connection stands between requests.
struct RequestWatch {
  QByteArray header;   // the header block read so far
  qint64 bodyLeft = 0; // bytes of the current body still to come
  // Once set, every later byte is drained unread while the connection closes.
  bool refused = false;
};

// Limit on one header block, request line included; more without the blank line ending it is
// refused with 431.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

// Answers directly on the socket, past the HTTP server, and asks to close once written; callers
// drain the read buffer first so the server never parses the refused request.
void refuse(QTcpSocket *socket, RequestWatch &watch, int status, const char *reason)
{
  watch.refused = true;
  const QByteArray body = QStringLiteral("<!DOCTYPE html><html lang=\"tr\"><meta charset=\"utf-8\"><p>İstek "
                                         "çok büyük (en çok izin verilen boyut aşıldı).</p></html>")
                              .toUtf8();
  socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  socket->disconnectFromHost();
}

} // namespace

void capRequestBodies(QTcpSocket *socket, qint64 maxBodyBytes, int requestTimeoutMs)
{
  // Shared by the handler's copies and kept alive by them for the connection's life.
  auto watch = std::make_shared<RequestWatch>();
  // A connection must finish its TLS handshake and each header block within
  // the time-out (from the accept, then from the last complete header).
  auto *deadline = new QTimer(socket);
  // A child of the socket, so it dies with it; abort drops the connection without waiting for
  // pending writes.
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
  // A zero or negative time-out leaves the connection without any deadline.
  if (requestTimeoutMs > 0)
    deadline->start(requestTimeoutMs);
  // Connected before the HTTP server's own handler, so it sees every byte
  // first; what it refuses it takes out of the socket.
  QObject::connect(socket, &QTcpSocket::readyRead, socket,
                   [socket, watch, maxBodyBytes, requestTimeoutMs, deadline] {
                     if (watch->refused) {
                       socket->readAll();
                       return;
                     }
                     // peek leaves the bytes in the socket for the HTTP server's own handler; only
                     // refusals take them out.
                     const QByteArray chunk = socket->peek(socket->bytesAvailable());
                     qsizetype at = 0;
                     while (at < chunk.size()) {
                       // Body bytes of the current request are passed over, counted down across
                       // chunks, up to the next header block.
                       if (watch->bodyLeft > 0) {
                         const qsizetype n = qsizetype(qMin<qint64>(watch->bodyLeft, chunk.size() - at));
                         watch->bodyLeft -= n;
                         at += n;
                         continue;
                       }
                       // before is how much of the block came in earlier chunks; the whole rest of
                       // this chunk is appended, body bytes possibly included, and the block is
                       // cleared below once complete.
                       const qsizetype before = watch->header.size();
                       watch->header.append(chunk.mid(at));
                       const qsizetype end = watch->header.indexOf("\r\n\r\n");
                       if (end < 0) {
                         // Still no blank line: the request waits for more bytes unless the
                         // partial block already exceeds the limit.
                         if (watch->header.size() > kMaxHeaderBytes) {
                           socket->readAll();
                           refuse(socket, *watch, 431, "Request Header Fields Too Large");
                         }
                         return;
                       }
                       // A block that did end but ran longer than the limit is refused the same
                       // way.
                       if (end > kMaxHeaderBytes) {
                         socket->readAll();
                         refuse(socket, *watch, 431, "Request Header Fields Too Large");
                         return;
                       }
                       // Each complete header block restarts the deadline, so the next block, the
                       // body before it included, must follow within the time-out.
                       if (requestTimeoutMs > 0)
                         deadline->start(requestTimeoutMs);
                       // The header block is whole: what follows it is body.
                       const QByteArray headers = watch->header.left(end).toLower();
                       // Moves past the blank line inside this chunk: with 10 block bytes from
                       // earlier chunks and the blank line at end 20, the terminator ends at byte
                       // 24 of the block, so the body starts at byte 14 of this chunk.
                       at += end + 4 - before;
                       watch->header.clear();
                       qint64 length = 0;
                       // Lower-cased above, so header names match in any case; a Content-Length
                       // that does not parse reads as 0, and any transfer coding but identity,
                       // chunked included, gives the unknown length refused below.
                       for (const QByteArray &line : headers.split('\n')) {
                         const QByteArray l = line.trimmed();
                         if (l.startsWith("content-length:"))
                           length = l.mid(15).trimmed().toLongLong();
                         else if (l.startsWith("transfer-encoding:") && !l.contains("identity"))
                           length = -1; // a body of unknown length
                       }
                       // An ERP connector's import brings a whole file.
                       const qint64 cap = headers.startsWith("post /api/v1/import/")
                                              ? qMax(maxBodyBytes, kMaxApiImportBytes)
                                              : maxBodyBytes;
                       if (length < 0 || length > cap) {
                         socket->readAll();
                         refuse(socket, *watch, 413, "Payload Too Large");
                         return;
                       }
                       // A body of 0 leaves bodyLeft at 0, and the loop goes straight on to the
                       // next header block.
                       watch->bodyLeft = length;
                     }
                   });
}

// Validates dealer, amount, holder, card number, expiry, security code and installments in that
// order, returning 0 with the first failure's message in error; on success it books the payment in
// one transaction and returns its sirano. Spaces and dashes are dropped from the number before the
// 15-to-19-digit and Luhn checks.
int recordCardPayment(ServerContext &context, int carino, double amount, const QString &holder,
                      const QString &cardNumber, const QString &expiry, const QString &cvc, int installments,
                      QString *error, const QString &ticket)
{
  auto fail = [error](const QString &text) {
    if (error)
      *error = text;
    return 0;
  };
  QString digits = cardNumber;
  digits.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
  if (findDealer(context, carino).carino == 0)
    return fail(QStringLiteral("Cari bulunamadı."));
  // !(amount >= 1) also catches NaN; amounts from 1 up to 1,000,000 pass.
  if (!std::isfinite(amount) || !(amount >= 1) || amount > 1000000)
    return fail(QStringLiteral("Tutar 1 ile 1.000.000 TL arasında olmalı."));
  if (holder.trimmed().isEmpty())
    return fail(QStringLiteral("Kart üzerindeki ismi giriniz."));
  static const QRegularExpression allDigits(QStringLiteral("^[0-9]{15,19}$"));
  if (!allDigits.match(digits).hasMatch() || !luhn(digits))
    return fail(QStringLiteral("Kart numarası geçersiz."));
  static const QRegularExpression expiryForm(QStringLiteral("^(0[1-9]|1[0-2])/([0-9]{2})$"));
  const auto match = expiryForm.match(expiry.trimmed());
  if (!match.hasMatch())
    return fail(QStringLiteral("Son kullanma tarihi AA/YY biçiminde olmalı."));
  // The card is good through the last day of its month: the first of the month, plus one month,
  // minus one day, so 02/YY ends on 28 or 29 February of 20YY.
  const QDate lastDay =
      QDate(2000 + match.captured(2).toInt(), match.captured(1).toInt(), 1).addMonths(1).addDays(-1);
  if (lastDay < QDate::currentDate())
    return fail(QStringLiteral("Kartın son kullanma tarihi geçmiş."));
  static const QRegularExpression cvcForm(QStringLiteral("^[0-9]{3,4}$"));
  if (!cvcForm.match(cvc).hasMatch())
    return fail(QStringLiteral("Güvenlik kodu geçersiz."));
  if (installments < 1 || installments > 12)
    return fail(QStringLiteral("Taksit 1 ile 12 arasında olmalı."));

  QSqlDatabase db = context.storage.db();
  // Rounded to cents once, so the movement and the payment row hold the same figure.
  const double paid = round2(amount);
  return inTransaction(db, [&] {
    const QString today = todayText();
    // The movement credits the dealer's account with the paid amount; its document number is SP
    // followed by the last eight digits of the current milliseconds.
    const int movement =
        scalar(db,
               QStringLiteral(
                   "INSERT INTO account_movements (carino, doc_date, due_date, kind, doc_no, description, "
                   "debit, credit) VALUES (?,?,?,2,?,?,0,?) RETURNING id"),
               {carino, today, today,
                QStringLiteral("SP%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000),
                QStringLiteral("Sanal pos ödemesi"), paid})
            .toInt();
    // The collection keeps only the card's last four digits.
    exec(db,
         QStringLiteral("INSERT INTO collections (movement_id, method, bank, reference) VALUES (?,?,?,?)"),
         {movement, QStringLiteral("Kredi Kartı"), QStringLiteral("Sanal Pos"), digits.right(4)});
    // The ticket is used up by this booking, once.
    if (!ticket.isEmpty() &&
        exec(db,
             QStringLiteral(
                 "UPDATE payment_tickets SET used_at = ? WHERE ticket_hash = ? AND used_at IS NULL"),
             {QDateTime::currentSecsSinceEpoch(), tokenHash(ticket)})
                .numRowsAffected() != 1)
      throw StorageError("the payment ticket was used meanwhile");
    // The payment row stores the holder upper-cased and the number masked to its first and last
    // four digits; without a ticket, ticket_hash is a NULL typed as text.
    return scalar(db,
                  QStringLiteral(
                      "INSERT INTO online_payments (movement_id, carino, amount, card_holder, card_masked, "
                      "installments, created_at, ticket_hash) VALUES (?,?,?,?,?,?,?,?) RETURNING sirano"),
                  {movement, carino, paid, holder.trimmed().toUpper(),
                   digits.left(4) + QStringLiteral(" **** **** ") + digits.right(4), installments, nowText(),
                   ticket.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(tokenHash(ticket))})
        .toInt();
  });
}

// A shell script that appends the time and its arguments to a log and installs nothing; served and
// signed when no setup program is configured, both from this one function so the bytes and the
// signature match.
QByteArray demoSetupProgram()
{
  return QByteArrayLiteral("#!/bin/sh\n"
                           "# Tarvesa Otomotiv B2B demo setup: records that it ran, installs nothing.\n"
                           "log=\"${XDG_DATA_HOME:-$HOME/.local/share}/Tarvesa/setup-ran.log\"\n"
                           "mkdir -p \"$(dirname \"$log\")\"\n"
                           "echo \"$(date '+%Y-%m-%d %H:%M:%S') TarvesaSetup $*\" >> \"$log\"\n");
}

WebHost::WebHost(ServerContext &context, WebHostOptions options)
    : context_(context), options_(std::move(options)), thread_(std::make_unique<QThread>())
{
  thread_->setObjectName(QStringLiteral("web host"));
}

WebHost::~WebHost()
{
  // A host that never listened has neither a running thread nor an anchor. Otherwise the anchor is
  // deleted on its own thread, taking along the HTTP server, the listening servers and their
  // sockets parented under it, before the thread is stopped.
  if (thread_->isRunning()) {
    QMetaObject::invokeMethod(
        anchor_, [this] { delete anchor_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
  }
}

bool WebHost::setTls(const QSslConfiguration &tls, QString *error)
{
  // A plain-HTTP host cannot start serving TLS this way, and a new configuration needs both
  // certificate and private key.
  if (options_.tls.localCertificate().isNull() || tls.localCertificate().isNull() ||
      tls.privateKey().isNull()) {
    if (error)
      *error = QStringLiteral("the web host serves plain HTTP, or the new certificate or key is missing");
    return false;
  }
  // Before the first listen no thread reads the options, so they are set directly.
  if (!anchor_) {
    options_.tls = tls;
    return true;
  }
  // On the web host's thread, where connections take it.
  QMetaObject::invokeMethod(
      anchor_, [this, tls] { options_.tls = tls; }, Qt::BlockingQueuedConnection);
  return true;
}

bool WebHost::listen(const QHostAddress &address, quint16 port, QString *error)
{
  // The first call creates the anchor and starts the thread; later calls add listeners on the same
  // thread.
  if (!thread_->isRunning()) {
    anchor_ = new QObject;
    anchor_->moveToThread(thread_.get());
    thread_->start();
  }
  // The server, its routes and its sockets live on the web host's thread.
  QMetaObject::invokeMethod(
      anchor_,
      [&] {
        // Routes are added once, on the first listen; each further listen binds another server to
        // the same routes.
        if (!http_) {
          http_ = new QHttpServer(anchor_);
          addRoutes();
        }
        auto *tcp = new CappedServer(options_);
        // Parented to the anchor, so deleting the anchor in the destructor removes it with its
        // sockets.
        tcp->setParent(anchor_);
        if (!tcp->listen(address, port)) {
          if (error)
            *error = QStringLiteral("cannot listen on port %1: %2").arg(port).arg(tcp->errorString());
          delete tcp;
          return;
        }
        http_->bind(tcp);
        // serverPort gives the bound port, so asking for port 0 records the port the system
        // picked.
        port_ = tcp->serverPort();
      },
      Qt::BlockingQueuedConnection);
  return port_ != 0;
}

void WebHost::addRoutes()
{
  // A missing or non-numeric id, a failed lookup or an empty picture all give the same plain-text
  // answer with status 200.
  http_->route(QStringLiteral("/resimgoster.ashx"), [this](const QHttpServerRequest &request) {
    bool ok = false;
    const int id = request.query().queryItemValue(QStringLiteral("id")).toInt(&ok);
    QByteArray jpeg;
    try {
      if (ok)
        jpeg = stockPicture(context_, id);
    } catch (const std::exception &) {
    }
    if (jpeg.isEmpty())
      return QHttpServerResponse("text/plain; charset=utf-8", QByteArrayLiteral("Resim yok"));
    return QHttpServerResponse("image/jpeg", jpeg);
  });

  // ERP connectors (exchange/exchangeapi.h): the answer is made there.
  const auto callOf = [](const QHttpServerRequest &request) {
    // Only POST and GET are told apart; any other method reaches the API as OTHER. The request's
    // fields are copied into ApiRequest, so the call can outlive the request object.
    return ApiRequest{request.method() == QHttpServerRequest::Method::Post  ? QByteArray("POST")
                      : request.method() == QHttpServerRequest::Method::Get ? QByteArray("GET")
                                                                            : QByteArray("OTHER"),
                      request.url().path(),
                      request.query(),
                      request.value("Authorization"),
                      request.body(),
                      request.remoteAddress().toString()};
  };
  const auto respond = [](const ApiAnswer &answer) {
    QHttpServerResponse response(answer.type, answer.body, QHttpServerResponse::StatusCode(answer.status));
    // A 401 carries a Bearer challenge.
    if (answer.status == 401)
      response.addHeader("WWW-Authenticate", "Bearer");
    return response;
  };
  const auto api = [this, callOf, respond](const QHttpServerRequest &request) {
    return respond(answerApi(context_.storage, context_.security->requests, callOf(request)));
  };
  // Drops the captured path segment, since answerApi receives the whole path.
  const auto withArg = [api](const QString &, const QHttpServerRequest &request) { return api(request); };
  // An import runs on a thread of the pool, so the pages and pictures are
  // served meanwhile.
  http_->route(QStringLiteral("/api/v1/import/<arg>"),
               [this, callOf, respond](const QString &, const QHttpServerRequest &request) {
                 // The call is copied into the task, and the route returns a future that the HTTP
                 // server answers when it completes.
                 return QtConcurrent::run([this, respond, call = callOf(request)] {
                   return respond(answerApi(context_.storage, context_.security->requests, call));
                 });
               });
  http_->route(QStringLiteral("/api/v1/orders/<arg>/exported"), withArg);
  http_->route(QStringLiteral("/api/v1/orders/<arg>"), withArg);
  http_->route(QStringLiteral("/api/v1/orders"), api);

  http_->route(QStringLiteral("/formmailgonder.aspx"), QHttpServerRequest::Method::Get,
               [](const QHttpServerRequest &request) {
                 const QUrlQuery query = request.query();
                 // The computer id goes into a hidden field, escaped, so the post names the same
                 // computer.
                 const QString id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
                 return html(
                     QStringLiteral("Kullanıcı İstek Formu"),
                     QStringLiteral("<p>Bu bilgisayar sistemimizde kayıtlı değil. Bayi hesabı açmak için "
                                    "formu doldurun; temsilcimiz sizinle iletişime geçecek.</p>"
                                    "<form method=\"post\" action=\"formmailgonder.aspx\">"
                                    "<input type=\"hidden\" name=\"id\" value=\"%1\">")
                             .arg(id.toHtmlEscaped()) +
                         field("firmaadi", "Firma adı") + field("adres1", "Adres") + field("ilce", "İlçe") +
                         field("sehir", "Şehir") + field("telefon", "Telefon") + field("fax", "Faks") +
                         field("vd", "Vergi dairesi") + field("vn", "Vergi no") +
                         field("yetkili", "Yetkili") + field("kullaniciadi", "İstenen kullanıcı adı") +
                         field("mail", "E-posta") + field("kargoambar", "Kargo / ambar") +
                         QStringLiteral("<button type=\"submit\">Gönder</button></form>"));
               });

  http_->route(
      QStringLiteral("/formmailgonder.aspx"), QHttpServerRequest::Method::Post,
      [this](const QHttpServerRequest &request) {
        // '+' becomes a space before parsing, since QUrlQuery keeps it as a plus; an encoded %2B
        // still decodes to a plus afterwards.
        const QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
        auto value = [&](const char *key) {
          return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
        };
        auto refused = [](const QString &text, QHttpServerResponse::StatusCode status) {
          return html(QStringLiteral("Kullanıcı İstek Formu"),
                      QStringLiteral("<p class=\"error\">%1</p>").arg(text.toHtmlEscaped()), status);
        };
        // The same bounds as the request method's parameters.
        for (const char *key : {"id", "firmaadi", "adres1", "ilce", "sehir", "telefon", "fax", "vd", "vn",
                                "yetkili", "kullaniciadi", "mail", "kargoambar"}) {
          // The form's id is limited as the method's idsi parameter; every other name is the same
          // in both.
          const QString name =
              QLatin1String(key) == QLatin1String("id") ? QStringLiteral("idsi") : QString::fromLatin1(key);
          // One field over its limit refuses the whole form with 400, before the rate limit is
          // consulted or anything is stored.
          if (value(key).size() > declaredTextLimit(QStringLiteral("MailGonserCari"), name))
            return refused(QStringLiteral("Bir alan çok uzun."), QHttpServerResponse::StatusCode::BadRequest);
        }
        // Consulted after the length check and before the required fields.
        if (!context_.security->allowRequest(value("id"), request.remoteAddress().toString()))
          return refused(QStringLiteral("Çok fazla istek gönderildi. Lütfen daha sonra tekrar deneyiniz."),
                         QHttpServerResponse::StatusCode::TooManyRequests);
        // A company name and at least one of telephone or e-mail are required.
        if (value("firmaadi").isEmpty() || (value("telefon").isEmpty() && value("mail").isEmpty()))
          return html(QStringLiteral("Kullanıcı İstek Formu"),
                      QStringLiteral("<p class=\"error\">Firma adı ile telefon ya da e-posta gerekli.</p>"
                                     "<p><a href=\"javascript:history.back()\">Geri</a></p>"),
                      QHttpServerResponse::StatusCode::BadRequest);
        // All thirteen fields, empty ones included, go into the outbox row as compact JSON under
        // their form names.
        QJsonObject body;
        for (const char *key : {"id", "firmaadi", "adres1", "ilce", "sehir", "telefon", "fax", "vd", "vn",
                                "yetkili", "kullaniciadi", "mail", "kargoambar"})
          body.insert(QLatin1String(key), value(key));
        try {
          exec(context_.storage.db(),
               QStringLiteral("INSERT INTO outbox (created_at, kind, computer_id, subject, body) "
                              "VALUES (?,?,?,?,?)"),
               {nowText(), QStringLiteral("request"), value("id"), QStringLiteral("Yeni kullanıcı isteği"),
                QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))});
        } catch (const std::exception &) {
          return html(QStringLiteral("Kullanıcı İstek Formu"),
                      QStringLiteral("<p class=\"error\">İsteğiniz kaydedilemedi, lütfen tekrar "
                                     "deneyiniz.</p>"),
                      QHttpServerResponse::StatusCode::InternalServerError);
        }
        return html(QStringLiteral("Kullanıcı İstek Formu"),
                    QStringLiteral("<p class=\"ok\">İsteğiniz alındı. Teşekkür ederiz.</p>"));
      });

  // The payment page opens only with a ticket the client asked for over its
  // logged-in connection; the dealer is the ticket's, whatever else the
  // address says.
  http_->route(QStringLiteral("/sanalpos.aspx"), QHttpServerRequest::Method::Get,
               [this](const QHttpServerRequest &request) {
                 // The fully encoded query is read by hand with rawQueryValue rather than
                 // QUrlQuery, so the ticket is taken as sent.
                 const QString query = request.url().query(QUrl::FullyEncoded);
                 const QString ticket = rawQueryValue(query, QStringLiteral("bilet"));
                 try {
                   // A ticket that cannot be opened and a dealer no longer found both give the
                   // expired-link page with 403; only a thrown database error gives 503.
                   const std::optional<int> carino = openPaymentTicket(context_.storage, ticket);
                   const Dealer dealer = carino ? findDealer(context_, *carino) : Dealer();
                   if (dealer.carino == 0)
                     return html(QStringLiteral("Sanal Pos"), kExpiredTicket,
                                 QHttpServerResponse::StatusCode::Forbidden);
                   return html(QStringLiteral("Sanal Pos"),
                               paymentForm(dealer, dealerBalance(context_, dealer.carino), ticket));
                 } catch (const std::exception &) {
                   return html(QStringLiteral("Sanal Pos"),
                               QStringLiteral("<p class=\"error\">Şu anda ödeme alınamıyor.</p>"),
                               QHttpServerResponse::StatusCode::ServiceUnavailable);
                 }
               });

  http_->route(
      QStringLiteral("/sanalpos.aspx"), QHttpServerRequest::Method::Post,
      [this](const QHttpServerRequest &request) {
        const QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
        auto value = [&](const char *key) {
          return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
        };
        // Only the posted ticket decides the dealer; no dealer number is read from the form.
        const QString ticket = value("bilet");
        const int maxFailures = context_.security->options.paymentTicketAttempts;
        std::optional<int> carino;
        try {
          // A database failure here counts as an unbookable ticket.
          carino = bookablePaymentTicket(context_.storage, ticket, maxFailures);
        } catch (const std::exception &) {
        }
        // Renders the booking a ticket already made, if any; used both when the ticket is no
        // longer bookable and when a booking collided with another.
        const auto alreadyPaid = [&]() -> std::optional<QHttpServerResponse> {
          try {
            if (const std::optional<BookedPayment> booked = paymentOfTicket(context_, ticket))
              return html(QStringLiteral("Sanal Pos"), paymentDone(booked->sirano, booked->amount,
                                                                   dealerBalance(context_, booked->carino)));
          } catch (const std::exception &) {
          }
          return std::nullopt;
        };
        // A ticket that already booked a payment shows that payment again; any other unbookable
        // ticket gets 403.
        if (!carino) {
          if (std::optional<QHttpServerResponse> done = alreadyPaid())
            return std::move(*done);
          return html(QStringLiteral("Sanal Pos"), kExpiredTicket,
                      QHttpServerResponse::StatusCode::Forbidden);
        }
        QString error;
        int payment = 0;
        try {
          // Inputs are cut to fixed lengths before validation; a decimal comma is read as a point,
          // so 125,50 gives 125.5, and an empty installment field means 1.
          payment = recordCardPayment(
              context_, *carino, value("tutar").replace(QLatin1Char(','), QLatin1Char('.')).toDouble(),
              value("kartsahibi").left(100), value("kartno").left(40), value("skt").left(10),
              value("cvc").left(10), value("taksit").isEmpty() ? 1 : value("taksit").toInt(), &error, ticket);
          // A validation failure is recorded against the ticket through paymentTicketFailed.
          if (payment == 0)
            paymentTicketFailed(context_.storage, ticket);
        } catch (const std::exception &) {
          // A second press that waited for the first one's booking finds the
          // ticket used: it shows that booking.
          if (std::optional<QHttpServerResponse> done = alreadyPaid())
            return std::move(*done);
          // Any other storage failure shows the form again with a retry message.
          error = QStringLiteral("Ödeme kaydedilemedi, lütfen tekrar deneyiniz.");
        }
        const Dealer dealer = findDealer(context_, *carino);
        // The form returns with the error above it and the same ticket, so the dealer can correct
        // and post again.
        if (payment == 0)
          return html(QStringLiteral("Sanal Pos"),
                      paymentForm(dealer, dealerBalance(context_, *carino), ticket,
                                  QStringLiteral("<p class=\"error\">%1</p>").arg(error.toHtmlEscaped())),
                      QHttpServerResponse::StatusCode::BadRequest);
        // The amount shown is read back from the stored payment, the rounded figure, as on any
        // repeat of the ticket; 0 if that read finds nothing.
        const std::optional<BookedPayment> booked = paymentOfTicket(context_, ticket);
        return html(QStringLiteral("Sanal Pos"),
                    paymentDone(payment, booked ? booked->amount : 0, dealerBalance(context_, *carino)));
      });

  http_->route(QStringLiteral("/exe/TarvesaSetup.exe"), [this](const QHttpServerRequest &) {
    QByteArray program;
    // The configured program is read whole on each request; an unreadable one gives 404 rather
    // than falling back to the demo.
    if (options_.setupProgram.isEmpty()) {
      program = demoSetupProgram();
    } else {
      QFile file(options_.setupProgram);
      if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
      program = file.readAll();
    }
    return QHttpServerResponse("application/octet-stream", program);
  });

  // The detached signature of the setup program: the demo program is signed
  // with the demo key, a site's program by "tarvesa-server sign-update".
  http_->route(QStringLiteral("/exe/TarvesaSetup.exe.sig"), [this](const QHttpServerRequest &) {
    // The demo program is signed with the demo key on each request; a site program's signature is
    // read from the file beside it, at most 1024 bytes.
    if (options_.setupProgram.isEmpty())
      return QHttpServerResponse("application/octet-stream",
                                 signDetached(demoSigningSecretKey(), demoSetupProgram()));
    QFile file(options_.setupProgram + QStringLiteral(".sig"));
    if (!file.open(QIODevice::ReadOnly))
      return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    return QHttpServerResponse("application/octet-stream", file.read(1024));
  });

  // The client packages published by "tarvesa-server set-version PACKAGE"
  // and their signatures; no other name is looked up in the folder.
  http_->route(QStringLiteral("/exe/<arg>"), [this](const QString &name, const QHttpServerRequest &) {
    // Only names isUpdateFileName accepts are looked up, and only when an update folder is set;
    // anything else is 404.
    if (options_.updateDir.isEmpty() || !isUpdateFileName(name))
      return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    QFile file(QDir(options_.updateDir).filePath(name));
    // A directory of that name or an unreadable file is also 404.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
      return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    qCDebug(lcWeb, "serving %s", qPrintable(name));
    // Packages go out with the Debian package type; signatures are capped at 1024 bytes, like the
    // setup program's.
    return QHttpServerResponse(name.endsWith(QLatin1String(".deb"))
                                   ? QByteArrayLiteral("application/vnd.debian.binary-package")
                                   : QByteArrayLiteral("application/octet-stream"),
                               name.endsWith(QLatin1String(".sig")) ? file.read(1024) : file.readAll());
  });
}

bool isUpdateFileName(const QString &name)
{
  // Accepts the fixed prefix, then lowercase letters or digits, then .deb with an optional .sig; a
  // slash, a dot or a capital letter in the middle does not match, so no other path in or outside
  // the folder is reached.
  static const QRegularExpression pattern(QStringLiteral("^tarvesa_[a-z0-9]+\\.deb(\\.sig)?$"));
  return pattern.match(name).hasMatch();
}

} // namespace backend
