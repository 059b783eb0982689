#pragma once
// Operation keys of writing calls. A writing call goes out with a key of its
// own; when it ends without an answer (the line dropped, perhaps after the
// server had done the work), the key is kept, and the same call made again
// (the same method with the same parameters: the user's second click, or an
// operation's own next attempt) carries the same key, so the server does the
// work once and answers the repeat with its first answer. An answer, a result
// or the server's error, ends the key.

#include <QByteArray>
#include <QCborArray>
#include <QString>

namespace OperationKeys {

// The key for a call of `commandText` with `params`: the kept one of the
// same call when there is one, else a new one (kept until answered()).
// `*call` gets what answered() takes.
QString keyFor(const QString &commandText, const QCborArray &params, QByteArray *call);
// The call `call` (from keyFor) got an answer: its key is not used again.
void answered(const QByteArray &call);

} // namespace OperationKeys
