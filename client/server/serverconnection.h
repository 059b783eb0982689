#pragma once
// The configured connection to the application server (the program's `bagc`)
// and the session it opens: TCP connect, hello, then method calls, one at a
// time, on one socket.

#include <QCborArray>
#include <QDeadlineTimer>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ServerLink;
namespace wire {
class FramedChannel;
struct AnswerTable;
struct TableMap;
struct FirstRows;
} // namespace wire

// The session token of this program's login, for connections that are not
// clones of the main connection (the notification channel). Thread-safe.
QString OturumAnahtari();
void SetOturumAnahtari(const QString &token);

// Thrown by call() when the hello written with it (openWithFirstCall) failed
// and was not made good: the call was not run. Not a std::exception, so that
// a call's own error handling never takes it for the call's failure; the
// call patterns turn it into the failed open it stands for.
struct HelloFailed {
  QString error;
};

class ServerConnection {
public:
  ServerConnection();
  ~ServerConnection();
  ServerConnection(const ServerConnection &) = delete;
  ServerConnection &operator=(const ServerConnection &) = delete;

  // Settings by name: "HostName", "Port", "CommunicationProtocol",
  // "DatasnapContext", "DSProxyPort", "Filters", "ComputerId" and
  // "SessionToken" (sent in the hello; the token after a proven login) and
  // "Compression": "zstd" (the default: answers may come compressed) or
  // "none";
  // "Encryption": "tls" (the default: TLS 1.2, sessions resumed), "tls1.3"
  // (TLS 1.3 only) or "none" (plain TCP, for tests of the framing against a
  // server started without TLS).
  QString param(const QString &name) const { return params_.value(name); }
  void setParam(const QString &name, const QString &value)
  {
    params_[name] = value;
    hello_.clear();
  }
  const QMap<QString, QString> &params() const { return params_; }
  QString connectionName() const { return QStringLiteral("DataSnapCONNECTION"); }
  QString driverName() const { return QStringLiteral("DataSnap"); }

  // Time allowed for connect + hello + answer.
  int openTimeoutMs() const { return openTimeoutMs_; }
  void setOpenTimeoutMs(int ms) { openTimeoutMs_ = ms; }
  // Time allowed for one call's answer.
  int callTimeoutMs() const { return callTimeoutMs_; }
  void setCallTimeoutMs(int ms) { callTimeoutMs_ = ms; }

  // A new connection with the same settings, not open, owned by the caller.
  std::unique_ptr<ServerConnection> clone() const;

  // Opens a session. Returns false and sets `error` when the server cannot be
  // reached or does not answer the hello within the open time-out. The socket
  // belongs to the calling thread until close().
  bool open(QString *error = nullptr);
  // The same, raising a RemoteError on failure.
  void openOrThrow();
  // Opens as open() does, but only writes the hello: its answer is read by
  // the first call(), whose request goes out in the same write (a round trip
  // less). When that hello fails (refused, unanswered within the open
  // time-out, the connection closed) the call is not run: the connection is
  // closed and `helloFailed` is asked with open()'s error text; it may open
  // the connection again (open()) and return true, and the call then goes
  // out on the new session; else call() throws HelloFailed.
  bool openWithFirstCall(QString *error, std::function<bool(const QString &error)> helloFailed);
  // Connections are kept open between operations: close() keeps an idle
  // session's link, and open() / openWithFirstCall() with the same settings
  // (address, encryption, computer, token) take it without a new handshake
  // or hello. A kept link found closed by the server at the next call is
  // replaced by a new connection and the call sent again (see call()).
  // dropKeptLinks() closes every kept link (the session has ended);
  // setKeepLinks(false) keeps none from now on (tests of the connection
  // itself).
  static void dropKeptLinks();
  static void setKeepLinks(bool keep);
  // Raises the RemoteError of an openOrThrow() that failed with `error`.
  [[noreturn]] static void throwOpenError(const QString &error);
  void close();
  bool isOpen() const;

  // Sends one method call and waits for its answer; returns the "out" array.
  // A server error answer raises RemoteError with the server's code; a broken
  // or garbled connection raises RemoteError("connection"/"protocol") and
  // closes the session.
  QCborArray call(const QString &commandText, const QCborArray &params);
  // The table an output of the last call's answer holds (its rows were read
  // straight from the frame); false with `error` set when it is not a valid
  // table or was taken already.
  std::optional<wire::TableMap> takeTable(const QCborValue &output, QString *error);
  // From now on, the first rows of a long table in an answer go to
  // `first.show` on the calling thread as soon as they are read, while
  // call() reads the rest (see wire::FirstRows). Not copied by clone().
  void showFirstRows(wire::FirstRows first);

  bool usesTls() const { return param(QStringLiteral("Encryption")) != QLatin1String("none"); }
  // Whether the last open() failed because the server's certificate was not
  // trusted (retrying cannot help then).
  bool certificateRefused() const { return certificateRefused_; }

  // Whether the open session's TLS handshake resumed an earlier session.
  bool tlsResumed() const;

  int openAttempts() const { return openAttempts_; }
  QString serverName() const { return serverName_; }

private:
  [[noreturn]] void failTransport(const QString &code, const QString &text);
  bool connectLink(QDeadlineTimer deadline, QString *error);
  bool openFresh(QString *error);
  bool takeKeptLink();
  QByteArray keptLinkSettings();
  const QByteArray &helloFrame();
  bool awaitHello(QDeadlineTimer deadline, QString *error);
  void sendFirstCall(const QByteArray &request);

  QMap<QString, QString> params_;
  QByteArray hello_; // the hello these settings make, once made
  int openTimeoutMs_ = 5000;
  int callTimeoutMs_ = 300000;
  std::unique_ptr<ServerLink> link_;
  std::unique_ptr<wire::FramedChannel> channel_;
  std::vector<wire::AnswerTable> answerTables_; // of the last answer
  std::unique_ptr<wire::FirstRows> firstRows_;
  // A hello not written yet (openWithFirstCall), with its deadline and what
  // makes its failure good.
  QByteArray pendingHello_;
  QDeadlineTimer helloDeadline_;
  std::function<bool(const QString &)> helloFailed_;
  qint64 nextId_ = 1;
  bool idle_ = false;     // open, no call under way: close() may keep the link
  bool keptLink_ = false; // the link was kept from an earlier operation
  int openAttempts_ = 0;
  bool certificateRefused_ = false;
  QString serverName_;
};
