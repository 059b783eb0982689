#pragma once
// Server methods by name. Each method is declared once, in the shared
// catalogue (wire/catalogue.h: parameters with their kinds and bounds,
// result, lane, whether it needs a session, whether it writes); the registry
// pairs each declaration with its handler, checks every call against the
// declaration before the handler runs, and hands the handler its parameters
// by name.

#include "base/metrics.h"
#include "net/callhandler.h"

#include <wire/catalogue.h>

#include <QCborArray>
#include <QCborValue>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace backend {

struct Session;

// A call's input parameters, read by the names their declaration gives them.
// A name the declaration does not have is a fault of the handler and raises
// std::logic_error (answered as a plain "server" error).
class CallParams {
public:
  CallParams(const wire::MethodSignature &signature, const QCborArray &values)
      : signature_(signature), values_(values)
  {
  }
  QCborValue operator[](QStringView name) const;
  QString text(QStringView name) const { return (*this)[name].toString(); }
  int int32(QStringView name) const { return int((*this)[name].toInteger()); }
  qint64 int64(QStringView name) const { return (*this)[name].toInteger(); }
  // A double parameter (a client may send a whole number as an integer).
  double number(QStringView name) const;
  bool boolean(QStringView name) const { return (*this)[name].toBool(); }

  // All inputs in declared order (the echo methods, tests).
  const QCborArray &values() const { return values_; }
  operator const QCborArray &() const { return values_; }

private:
  const wire::MethodSignature &signature_;
  const QCborArray &values_;
};

// Returns the output parameters followed by the result.
using MethodHandler = std::function<QCborArray(Session &session, const CallParams &params)>;

class MethodRegistry : public CallHandler {
public:
  // `name` without the "TServerMethods1." prefix; it must be in the catalogue.
  void add(const QString &name, MethodHandler handler);
  bool contains(const QString &name) const { return methods_.contains(name); }
  QStringList names() const { return methods_.keys(); }

  // Runs before every handler of a method that needs a session (after the
  // parameter check); raises MethodError("auth") to refuse the call.
  using Guard = std::function<void(Session &session, const QString &name)>;
  void setGuard(Guard guard) { guard_ = std::move(guard); }

  // Runs after a channel's hello, on a worker, before the channel is served
  // (it may read storage); returns false with `refusal` set to close it.
  using HelloCheck = std::function<bool(Session &session, QString *refusal)>;
  void setHelloCheck(HelloCheck check) { helloCheck_ = std::move(check); }
  bool admitHello(Session &session, QString *refusal) const override;
  bool hasHelloCheck() const override { return bool(helloCheck_); }

  // Runs a writing method's handler (given as `work`) for a call that carries
  // an operation key (Session::operationKey), so that a repeat of the key
  // gets the first answer and changes nothing; runs after the guard. Without
  // one, such calls run as any other.
  using OnceRunner = std::function<QCborArray(Session &session, const QString &name,
                                              const std::function<QCborArray()> &work)>;
  void setOnceRunner(OnceRunner runner) { onceRunner_ = std::move(runner); }
  // Which open channels' sessions still hold (CallHandler::sessionsValid).
  using SessionsCheck = std::function<std::vector<bool>(const std::vector<const Session *> &sessions)>;
  void setSessionsCheck(SessionsCheck check) { sessionsCheck_ = std::move(check); }
  std::vector<bool> sessionsValid(const std::vector<const Session *> &sessions) const override
  {
    return sessionsCheck_ ? sessionsCheck_(sessions) : CallHandler::sessionsValid(sessions);
  }

  // The time budget of one call (0: none); see CallBudget.
  void setCallBudgetMs(int ms) { callBudgetMs_ = ms; }

  // Runs one call given by its command text. Raises MethodError only: any
  // other failure of a handler is logged and answered with a plain "server"
  // error that carries no statement, path or stack text.
  QCborArray dispatch(Session &session, const QString &commandText, const QCborArray &params) const override;
  CallLane lane(QStringView methodName) const override;

private:
  // A method as a call finds it: the handler and its declaration.
  struct Method {
    MethodHandler handler;
    const wire::MethodSignature *signature;
    QList<wire::MethodParam> inputs;
    metrics::MethodCalls *calls; // its figures for /metrics
  };
  QCborArray run(const Method &method, Session &session, const QCborArray &params) const;
  QHash<QString, Method> methods_;
  Guard guard_;
  HelloCheck helloCheck_;
  OnceRunner onceRunner_;
  SessionsCheck sessionsCheck_;
  int callBudgetMs_ = 0;
};

// Registers the methods that need no storage (EchoString, ReverseString).
void addBasicMethods(MethodRegistry &registry);

} // namespace backend
