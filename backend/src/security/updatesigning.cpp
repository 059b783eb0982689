/*
 * Wraps libsodium's Ed25519 routines for update signing. Key pairs come either from a fixed seed
 * or at random, and a random secret key is stored as one hex line in an owner-only file and read
 * back. Detached 64-byte signatures are made and checked against it. Each function that derives
 * keys or signs first runs initSodium, which throws when the library cannot start; readSigningKey
 * only parses the file.
 */
#include "security/updatesigning.h"

#include "base/logging.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <cstring>
#include <stdexcept>

namespace backend {

namespace {

void initSodium()
{
  // sodium_init returns 1 when the library is already initialised, so only a negative result is
  // treated as failure and repeated calls cost nothing.
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium cannot start");
}

} // namespace

QByteArray demoSigningSecretKey()
{
  initSodium();
  static const char seed[] = "tarvesa demo update signing seed";
  // The string without its terminating NUL must be exactly the seed length, so changing it to
  // another length fails to compile.
  static_assert(sizeof seed - 1 == crypto_sign_SEEDBYTES);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  QByteArray sk(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
  // The seed alone determines the pair, so every run yields the same secret; the public half
  // written to pk is discarded.
  crypto_sign_seed_keypair(pk, reinterpret_cast<unsigned char *>(sk.data()),
                           reinterpret_cast<const unsigned char *>(seed));
  return sk;
}

QByteArray publicKeyOf(const QByteArray &secretKey)
{
  initSodium();
  // A key of any other length gives an empty result instead of being read past its end.
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    return {};
  QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(pk.data()),
                               reinterpret_cast<const unsigned char *>(secretKey.constData()));
  return pk;
}

QByteArray makeSigningKey(const QString &path, QString *error)
{
  initSodium();
  // Existence is checked before a key is generated, so an existing file is left untouched.
  if (QFile::exists(path)) {
    *error = QStringLiteral("%1 already exists; a signing key is never overwritten").arg(path);
    return {};
  }
  QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
  QByteArray sk(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
  crypto_sign_keypair(reinterpret_cast<unsigned char *>(pk.data()),
                      reinterpret_cast<unsigned char *>(sk.data()));
  // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
  // leaves no partial key file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return {};
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(sk.toHex() + '\n');
  // The secret is wiped from memory once written; only the public key leaves this function.
  sodium_memzero(sk.data(), size_t(sk.size()));
  if (!file.commit() || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    *error = file.errorString();
    return {};
  }
  return pk;
}

QByteArray readSigningKey(const QString &path, QString *error)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return {};
  }
  // trimmed() drops the newline makeSigningKey appends; fromHex skips characters that are not hex
  // digits, so the length check is what rejects a file that holds no key (128 hex digits decode to
  // the 64 bytes required).
  const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
  if (key.size() != crypto_sign_SECRETKEYBYTES) {
    *error = QStringLiteral("%1 holds no signing key").arg(path);
    return {};
  }
  return key;
}

QByteArray signDetached(const QByteArray &secretKey, const QByteArray &data)
{
  initSodium();
  // Unlike publicKeyOf, a wrong-sized key here throws rather than returning empty.
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    throw std::invalid_argument("not a signing key");
  QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
  crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
                       reinterpret_cast<const unsigned char *>(secretKey.constData()));
  return signature;
}

bool verifyDetached(const QByteArray &publicKey, const QByteArray &data, const QByteArray &signature)
{
  initSodium();
  // A wrong-sized key or signature counts as a failed verification, not an error; true comes only
  // from libsodium returning 0.
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                     reinterpret_cast<const unsigned char *>(data.constData()),
                                     size_t(data.size()),
                                     reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

} // namespace backend
