#pragma once
// Bounds of every input parameter, checked once where a call is decoded
// (after the catalogue's kind check, before any handler): texts by length,
// numbers finite and inside their range, objects by size. A parameter out of
// bounds is answered with code "params" and a Turkish message; nothing
// unchecked reaches a handler or storage.

#include <QCborArray>
#include <QList>

namespace wire {
struct MethodParam;
}

namespace backend {

struct TextLimit {
  qsizetype maxChars;
};
struct NumberLimit {
  double min, max;
};

// The bounds by parameter name (names are shared across methods with one
// meaning each). Texts without an entry get kDefaultTextChars.
inline constexpr qsizetype kDefaultTextChars = 255;
inline constexpr qsizetype kMaxObjectBytes = 64 * 1024;
TextLimit textLimit(const QString &param);
NumberLimit numberLimit(const QString &param);

// Raises MethodError("params") for the first parameter out of bounds.
void checkParamLimits(const QString &method, const QList<wire::MethodParam> &inputs,
                      const QCborArray &params);

} // namespace backend
