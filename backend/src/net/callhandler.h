#pragma once
// What the listener asks of the methods it serves: how to run one call, on
// which lane, and whether a channel's hello may stay. The method layer
// implements it (MethodRegistry); the listener knows no method by name.

#include "net/workerpool.h"

#include <QCborArray>
#include <QString>
#include <QStringView>

#include <stdexcept>
#include <vector>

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

class CallHandler {
public:
  virtual ~CallHandler() = default;

  // Runs one call given by its command text; returns the output parameters
  // followed by the result. Raises MethodError only.
  virtual QCborArray dispatch(Session &session, const QString &commandText,
                              const QCborArray &params) const = 0;
  // The lane of a method given by its name (without the command prefix);
  // Quick for a name it does not know (the call is refused on a worker).
  virtual CallLane lane(QStringView methodName) const = 0;
  // Whether channels' hellos are checked (admitHello, on a worker).
  virtual bool hasHelloCheck() const = 0;
  // Runs after a channel's hello, on a worker, before the channel is served;
  // returns false with `refusal` set to close it.
  virtual bool admitHello(Session &session, QString *refusal) const = 0;
  // Which of the channels' sessions may stay open (their token, account and
  // binding still hold), one answer per session in order; runs on a worker.
  // Without a check every one stays.
  virtual std::vector<bool> sessionsValid(const std::vector<const Session *> &sessions) const
  {
    return std::vector<bool>(sessions.size(), true);
  }
};

} // namespace backend
