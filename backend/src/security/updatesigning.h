#pragma once
// Signing of the self-update: an Ed25519 key pair (libsodium); the update
// host serves the setup program with a detached signature beside it
// ("TarvesaSetup.exe.sig", 64 bytes), and the client starts the program only
// when the signature verifies with the public key it was built with.

#include <QByteArray>
#include <QString>

namespace backend {

// The demo key: its secret comes from a seed everybody can read, so it only
// serves the demo setup program. A site makes its own with
// make-signing-key and builds the client with the public key it prints.
QByteArray demoSigningSecretKey(); // 64 bytes
QByteArray publicKeyOf(const QByteArray &secretKey);

// Makes a key pair; the secret key goes to `path` (hex, mode 0600, never
// overwritten). Returns the public key, empty with `error` set on failure.
QByteArray makeSigningKey(const QString &path, QString *error);
// The secret key stored at `path`, empty with `error` set when unreadable.
QByteArray readSigningKey(const QString &path, QString *error);

QByteArray signDetached(const QByteArray &secretKey, const QByteArray &data); // 64 bytes
bool verifyDetached(const QByteArray &publicKey, const QByteArray &data, const QByteArray &signature);

} // namespace backend
