/*
 * Maps method names to their handlers and catalogue declarations, and runs each call through a
 * fixed sequence of checks. add pairs a handler with its declaration when the method is
 * registered. dispatch strips the command prefix, finds the method and counts the call's outcome
 * for metrics. run checks the parameter count, kinds and limits, then applies the guard, then
 * calls the handler directly or through the once-runner. Failures that are not MethodError reach
 * the caller only as a generic "server" error.
 */
#include "methods/methodregistry.h"

#include "base/logging.h"
#include "methods/paramlimits.h"
#include "net/session.h"
#include "storage/storage.h"

#include <wire/catalogue.h>

#include <algorithm>

namespace backend {

// A name missing from the catalogue throws, so a mistaken name fails at registration rather than
// at call time. The method's metrics counter is looked up once here, not on every call.
void MethodRegistry::add(const QString &name, MethodHandler handler)
{
  const wire::MethodSignature *signature = wire::findMethod(name);
  if (!signature)
    throw std::logic_error("method not in the catalogue: " + name.toStdString());
  methods_.insert(
      name, Method{std::move(handler), signature, signature->inputs(), &metrics::server().method(name)});
}

QCborValue CallParams::operator[](QStringView name) const
{
  // A negative index means the declaration has no such input, which is a fault of the handler.
  const qsizetype index = signature_.inputIndex(name);
  if (index < 0 || index >= values_.size())
    throw std::logic_error(signature_.name.toStdString() + " has no parameter " +
                           name.toString().toStdString());
  return values_.at(index);
}

double CallParams::number(QStringView name) const
{
  const QCborValue v = (*this)[name];
  // A client may send 3 as an integer; it is read as 3.0, while 2.5 is read as it stands.
  return v.isInteger() ? double(v.toInteger()) : v.toDouble();
}

CallLane MethodRegistry::lane(QStringView methodName) const
{
  // Looked up in place: a call allocates nothing for its method's name.
  const auto method = methods_.constFind(QString::fromRawData(methodName.data(), methodName.size()));
  // Unknown names take the quick lane; dispatch then refuses them with a "method" error.
  if (method == methods_.constEnd())
    return CallLane::Quick;
  switch (method->signature->lane) {
  case wire::MethodLane::Inline:
    return CallLane::Inline;
  case wire::MethodLane::Slow:
    return CallLane::Slow;
  case wire::MethodLane::Quick:
    break;
  }
  return CallLane::Quick;
}

QCborArray MethodRegistry::dispatch(Session &session, const QString &commandText,
                                    const QCborArray &params) const
{
  // Looked up in place: a call allocates nothing for its method's name.
  const qsizetype prefix = wire::kCommandPrefix.size();
  // The key is the text after the prefix, so "TServerMethods1.EchoString" finds "EchoString". Text
  // without the prefix matches no method.
  const auto method = commandText.startsWith(wire::kCommandPrefix)
                          ? methods_.constFind(QString::fromRawData(commandText.constData() + prefix,
                                                                    commandText.size() - prefix))
                          : methods_.constEnd();
  if (method == methods_.constEnd()) {
    // Static, so all unknown names share one counter that is looked up once.
    static metrics::MethodCalls &unknown = metrics::server().method(QStringLiteral("(unknown)"));
    unknown.count(metrics::Outcome::Method);
    throw MethodError(QStringLiteral("method"), QStringLiteral("Bilinmeyen komut: %1").arg(commandText));
  }
  try {
    // Each call is counted exactly once: as Ok, by its MethodError code, or as Server. The
    // exception is then rethrown unchanged.
    QCborArray out = run(*method, session, params);
    method->calls->count(metrics::Outcome::Ok);
    return out;
  } catch (const MethodError &e) {
    method->calls->count(metrics::outcomeOf(e.code));
    throw;
  } catch (...) {
    method->calls->count(metrics::Outcome::Server);
    throw;
  }
}

QCborArray MethodRegistry::run(const Method &method, Session &session, const QCborArray &params) const
{
  const QString &name = method.signature->name;
  const QList<wire::MethodParam> &inputs = method.inputs;
  // The count is checked first so that params.at(i) in the kind loop stays in range.
  if (params.size() != inputs.size())
    throw MethodError(QStringLiteral("params"), QStringLiteral("%1: %2 parametre bekleniyordu, %3 geldi")
                                                    .arg(name)
                                                    .arg(inputs.size())
                                                    .arg(params.size()));
  for (qsizetype i = 0; i < inputs.size(); ++i) {
    if (!wire::matchesKind(params.at(i), inputs[i].kind))
      throw MethodError(QStringLiteral("params"), QStringLiteral("%1: parametre %2 (%3) %4 olmalı")
                                                      .arg(name)
                                                      .arg(i)
                                                      .arg(inputs[i].name, wire::kindName(inputs[i].kind)));
  }
  // Limits are checked only after every value has the declared kind.
  checkParamLimits(name, inputs, params);
  // The budget stays in scope through the handler and the catch blocks, where exceeded() is read.
  const CallBudget budget(callBudgetMs_);
  try {
    // Methods declared open skip the guard. A refusal is a MethodError, which passes through
    // unchanged.
    if (guard_ && !method.signature->open)
      guard_(session, name);
    const CallParams callParams(*method.signature, params);
    // The once-runner applies only when one is installed, the method writes, and the call carries
    // an operation key.
    if (onceRunner_ && method.signature->writes && !session.operationKey.isEmpty())
      return onceRunner_(session, name, [&] { return method.handler(session, callParams); });
    return method.handler(session, callParams);
  } catch (const MethodError &) {
    throw;
  } catch (const std::exception &e) {
    // The detail (a statement, a file) stays in the server's log.
    qCWarning(lcMethods, "%s: %s", qPrintable(name), e.what());
    // A failure that comes after the budget has run out is reported as taking too long instead of
    // as a general error.
    if (CallBudget::exceeded())
      throw MethodError(QStringLiteral("server"),
                        QStringLiteral("İşlem çok uzun sürdü ve durduruldu. Lütfen aramanızı daraltıp tekrar "
                                       "deneyiniz."));
    throw MethodError(QStringLiteral("server"),
                      QStringLiteral("Sunucuda bir hata oluştu, işlem yapılamadı. Lütfen tekrar deneyiniz."));
  }
}

bool MethodRegistry::admitHello(Session &session, QString *refusal) const
{
  if (!helloCheck_)
    return true;
  try {
    // A check that throws closes the channel with a fixed refusal text instead of propagating.
    return helloCheck_(session, refusal);
  } catch (const std::exception &) {
    *refusal = QStringLiteral("Sunucu oturumu doğrulayamadı.");
    return false;
  }
}

void addBasicMethods(MethodRegistry &registry)
{
  // These lambdas take a QCborArray; CallParams reaches them through its conversion operator.
  registry.add(QStringLiteral("EchoString"),
               [](Session &, const QCborArray &params) { return QCborArray{params.at(0)}; });
  registry.add(QStringLiteral("ReverseString"), [](Session &, const QCborArray &params) {
    // Reverse by code points so characters outside the BMP stay whole.
    QList<uint> codePoints = params.at(0).toString().toUcs4();
    std::reverse(codePoints.begin(), codePoints.end());
    return QCborArray{
        QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size())};
  });
}

} // namespace backend
