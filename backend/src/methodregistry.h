#pragma once
// Server methods by name. Every call is checked against the shared catalogue
// (count and kinds of the input parameters) before its handler runs.

#include <wire/catalogue.h>

#include <QCborArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>

namespace backend {

struct Session;

// A call failure answered with its code ("method", "params", "auth", "server").
class MethodError : public std::runtime_error {
public:
  MethodError(QString code, QString message)
      : std::runtime_error(message.toStdString()), code(std::move(code)), message(std::move(message))
  {
  }
  QString code;
  QString message;
};

// Returns the output parameters followed by the result.
using MethodHandler = std::function<QCborArray(Session &session, const QCborArray &params)>;

class MethodRegistry {
public:
  // `name` without the "TServerMethods1." prefix; it must be in the catalogue.
  void add(const QString &name, MethodHandler handler);
  bool contains(const QString &name) const { return methods_.contains(name); }

  // Runs before every handler (after the parameter check); raises
  // MethodError("auth") to refuse the call.
  using Guard = std::function<void(Session &session, const QString &name)>;
  void setGuard(Guard guard) { guard_ = std::move(guard); }

  // Runs after a channel's hello, on a worker, before the channel is served
  // (it may read storage); returns false with `refusal` set to close it.
  using HelloCheck = std::function<bool(Session &session, QString *refusal)>;
  void setHelloCheck(HelloCheck check) { helloCheck_ = std::move(check); }
  bool admitHello(Session &session, QString *refusal) const;
  bool hasHelloCheck() const { return bool(helloCheck_); }

  // The time budget of one call (0: none); see CallBudget.
  void setCallBudgetMs(int ms) { callBudgetMs_ = ms; }

  // Runs one call given by its command text. Raises MethodError only: any
  // other failure of a handler is logged and answered with a plain "server"
  // error that carries no statement, path or stack text.
  QCborArray dispatch(Session &session, const QString &commandText, const QCborArray &params) const;

private:
  // A method as a call finds it: the handler and the catalogue's inputs.
  struct Method {
    QString name;
    MethodHandler handler;
    QList<wire::MethodParam> inputs;
  };
  QHash<QString, Method> methods_;
  Guard guard_;
  HelloCheck helloCheck_;
  int callBudgetMs_ = 0;
};

// Registers the methods that need no storage (EchoString, ReverseString).
void addBasicMethods(MethodRegistry &registry);

} // namespace backend
