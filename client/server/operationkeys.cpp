/*
 * Gives each distinct call, identified by a SHA-256 of its command text and CBOR-encoded
 * parameters, one random 128-bit key, held in a mutex-guarded process-wide table until answered()
 * removes it or a day passes.
 */
#include "server/operationkeys.h"

#include <QCborValue>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>

#include <mutex>

namespace OperationKeys {

namespace {

// Kept keys are forgotten after a day; the server keeps them longer.
constexpr qint64 kKeptMs = 24 * 60 * 60 * 1000;

struct Kept {
  QString key;
  qint64 sinceMs = 0;
};

std::mutex keysMutex;
QHash<QByteArray, Kept> &keptKeys()
{
  static QHash<QByteArray, Kept> keys;
  return keys;
}

QString newKey()
{
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace

QString keyFor(const QString &commandText, const QCborArray &params, QByteArray *call)
{
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(commandText.toUtf8());
  hash.addData(QCborValue(params).toCbor());
  *call = hash.result();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::lock_guard lock(keysMutex);
  QHash<QByteArray, Kept> &keys = keptKeys();
  for (auto it = keys.begin(); it != keys.end();)
    it = now - it->sinceMs > kKeptMs ? keys.erase(it) : std::next(it);
  Kept &kept = keys[*call];
  // A new entry default-constructs with an empty key, which marks it as just made.
  if (kept.key.isEmpty())
    kept = Kept{newKey(), now};
  return kept.key;
}

void answered(const QByteArray &call)
{
  std::lock_guard lock(keysMutex);
  keptKeys().remove(call);
}

} // namespace OperationKeys
