#pragma once
// The server methods both sides agree on, each declared once: name,
// parameters in declared order (inputs and outputs) with their kinds and
// bounds, result kind, and how the server runs it (lane, whether it needs a
// session, whether it writes). The client class is written against it; the
// server registers a handler for each, runs it on its lane and checks every
// call's parameters against it before the handler runs.

#include "wire/value.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace wire {

// Texts without a bound in their declaration hold at most this many characters.
inline constexpr qsizetype kDefaultTextChars = 255;

struct MethodParam {
  QString name;
  ValueKind kind;
  QString className; // for objects: the transfer class, e.g. "TSonucBilgisi"
  bool out = false;
  // Bounds of an input: a text's length in characters ("name:text(50)"), a
  // double's range ("name:double(1..10000)"; always finite).
  qsizetype maxChars = kDefaultTextChars;
  double min = std::numeric_limits<double>::lowest();
  double max = std::numeric_limits<double>::max();
};

// Where the server runs a method's calls: on the connection's I/O thread (no
// storage), among the quick calls, or among the slow ones (whose cost grows
// with the catalogue or the history, or that draw or mail).
enum class MethodLane { Inline, Quick, Slow };

struct MethodSignature {
  QString name;                    // e.g. "SepetEkle2"
  QList<MethodParam> params;       // declared order
  std::optional<ValueKind> result; // none for a method without a result
  QString resultClass;             // for object results
  bool recordSet = false;          // a table result is a record set (else a data packet)
  MethodLane lane = MethodLane::Quick;
  bool open = false;   // callable without a proven login
  bool writes = false; // changes what the server stores (or sends a mail)

  QList<MethodParam> inputs() const;
  QList<MethodParam> outputs() const;
  // The position of input `name` among inputs(), or -1.
  qsizetype inputIndex(QStringView name) const;
};

// Command texts are this prefix followed by the method name.
inline const QString kCommandPrefix = QStringLiteral("TServerMethods1.");

// The declarations in name order of declaration; a malformed declaration
// raises std::logic_error at first use.
const QList<MethodSignature> &methodCatalogue();
// The largest call frame any declared method's bounds allow (texts at
// three bytes a character, objects at their 64 KiB, numbers and the call's
// own keys), in bytes.
quint32 largestCallBytes();
// Parses one declaration (for tests of the notation); raises std::logic_error.
MethodSignature parseMethodDeclaration(const QString &line);
const MethodSignature *findMethod(const QString &name);

} // namespace wire
