/*
 * Enforces the input bounds declared in the wire catalogue. checkParamLimits walks a method's
 * declared inputs beside the call's values by position and throws MethodError with code "params"
 * and a Turkish message at the first value out of bounds. declaredTextLimit reads one text
 * parameter's character limit from the same declaration, and throws std::logic_error when the
 * method or parameter is not declared.
 */
#include "methods/paramlimits.h"

#include "methods/methodregistry.h"

#include <wire/catalogue.h>
#include <wire/value.h>

#include <cmath>
#include <stdexcept>

namespace backend {

namespace {

QString numberText(double value)
{
  // Whole numbers print without decimals and others with two, so 100 gives "100" and 0.5 gives
  // "0.50" in the range message.
  return QString::number(value, 'f', value == std::floor(value) ? 0 : 2);
}

} // namespace

qsizetype declaredTextLimit(const QString &method, const QString &param)
{
  const wire::MethodSignature *signature = wire::findMethod(method);
  const qsizetype index = signature ? signature->inputIndex(param) : -1;
  if (index < 0)
    throw std::logic_error("no declared text " + method.toStdString() + "." + param.toStdString());
  return signature->inputs().at(index).maxChars;
}

void checkParamLimits(const QString &method, const QList<wire::MethodParam> &inputs, const QCborArray &params)
{
  auto refuse = [&](const QString &text) {
    throw MethodError(QStringLiteral("params"), method + QStringLiteral(": ") + text);
  };
  // Values beyond the declared inputs are not checked here, and neither are declared inputs the
  // call leaves out.
  for (qsizetype i = 0; i < inputs.size() && i < params.size(); ++i) {
    const wire::MethodParam &p = inputs[i];
    const QCborValue &v = params.at(i);
    switch (p.kind) {
    case wire::ValueKind::Text: {
      if (v.toString().size() > p.maxChars)
        refuse(QStringLiteral("\"%1\" en çok %2 karakter olabilir.").arg(p.name).arg(p.maxChars));
      break;
    }
    case wire::ValueKind::Double: {
      // CBOR integers are converted first so that an integer sent for a double parameter is
      // range-checked like any other number.
      const double value = v.isInteger() ? double(v.toInteger()) : v.toDouble();
      if (!std::isfinite(value))
        refuse(QStringLiteral("\"%1\" geçerli bir sayı değil.").arg(p.name));
      if (value < p.min || value > p.max)
        refuse(QStringLiteral("\"%1\" %2 ile %3 arasında olmalı.")
                   .arg(p.name, numberText(p.min), numberText(p.max)));
      break;
    }
    case wire::ValueKind::Object: {
      QByteArray json;
      // Only objects whose JSON wire::extractJson yields are measured; for any other value the
      // size check is skipped.
      if (wire::extractJson(v, &json) && json.size() > kMaxObjectBytes)
        refuse(QStringLiteral("\"%1\" çok büyük.").arg(p.name));
      break;
    }
    default:
      break;
    }
  }
}

} // namespace backend
