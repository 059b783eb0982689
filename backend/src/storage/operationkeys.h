#pragma once
// Writing calls run once per operation key. A client puts a key of its own
// making on each writing call and sends the same key again when it repeats a
// call whose answer it never got (the line dropped after the server had
// committed). The key is recorded in the transaction of the write, with the
// answer, so a repeat finds either nothing (the write never happened: it
// runs now) or the first answer (it is sent again and nothing changes).

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <stdexcept>

namespace backend {

// Raised when a key is already recorded for another owner or method: the
// call is refused, the other's answer never shown.
class OperationKeyTaken : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct OperationKey {
  QString key;    // as the client sent it
  QString owner;  // whom it belongs to (the account, or the computer before a login)
  QString method; // the method's name
};

// How long a key is kept: a repeat later than this runs as a new call.
inline constexpr int kOperationKeyDays = 2;

// Runs `work` (which returns the encoded answer) inside one transaction on
// `db` together with the record of `operation`, unless the key is recorded
// already; returns the answer of the key's first run, and sets `*repeated`
// when that run was an earlier call's. A failure of `work` rolls everything
// back, the key included, and is raised. Keys older than kOperationKeyDays are
// dropped now and then.
QByteArray runOnce(QSqlDatabase db, const OperationKey &operation, const std::function<QByteArray()> &work,
                   bool *repeated = nullptr);

} // namespace backend
