#pragma once
// Bounds of every input parameter as its method's declaration gives them
// (wire/catalogue.h), checked once where a call is decoded (after the kind
// check, before any handler): texts by length, numbers finite and inside
// their range, objects by size. A parameter out of
// bounds is answered with code "params" and a Turkish message; nothing
// unchecked reaches a handler or storage.

#include <QCborArray>
#include <QList>

namespace wire {
struct MethodParam;
}

namespace backend {

// Objects (transfer classes as JSON) are at most this large.
inline constexpr qsizetype kMaxObjectBytes = 64 * 1024;

// The length bound a method's declaration gives its text parameter (for the
// web forms that carry the same fields); raises std::logic_error when the
// declaration has no such parameter.
qsizetype declaredTextLimit(const QString &method, const QString &param);

// Raises MethodError("params") for the first parameter out of bounds.
void checkParamLimits(const QString &method, const QList<wire::MethodParam> &inputs,
                      const QCborArray &params);

} // namespace backend
