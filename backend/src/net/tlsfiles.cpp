/*
 * Makes and loads the server's TLS files with OpenSSL and Qt. ensureSiteCertificate and
 * ensureSelfSignedCertificate first ask servingFiles whether server.crt and server.key are both
 * present. Only when one or both are missing do they call makeCertificate, which builds a P-256
 * key and a signed certificate, and write the PEM results through writeFile. Under a site
 * authority, issueServingCertificate reads ca.crt and ca.key back from disk and signs with them,
 * so the authority must be written before it runs; renewSiteCertificate repeats just that step.
 * loadServerTls turns the finished files into a Qt TLS configuration.
 */
#include "net/tlsfiles.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace backend {

namespace {

// Lets unique_ptr release OpenSSL objects through their own free function, so every early return
// below frees what was already made.
template <class T, void (*Free)(T *)> struct Deleter {
  void operator()(T *p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

QByteArray bioBytes(BIO *bio)
{
  char *data = nullptr;
  // BIO_get_mem_data points into the BIO's own buffer; the QByteArray copies those bytes, so the
  // result outlives the BIO that the caller frees.
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, int(size));
}

bool addExtension(X509 *cert, int nid, const QByteArray &value, X509 *issuer = nullptr)
{
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Extensions that refer to the issuer, such as the authority key identifier, read the signing
  // certificate, or the certificate itself when it signs itself.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
  if (!ext)
    return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions,
               QString *error)
{
  // QSaveFile writes to a temporary file and replaces `path` only on commit, so any failed step
  // leaves the old file in place. The permissions are set before any of the contents is written.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) ||
      file.write(bytes) != bytes.size() || !file.commit()) {
    *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

// The names a serving certificate carries: localhost, the loopback
// addresses and `hostNames`.
QByteArray subjectAltNames(const QStringList &hostNames)
{
  QStringList altNames{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1"),
                       QStringLiteral("IP:::1")};
  for (const QString &host : hostNames) {
    if (host.isEmpty())
      continue;
    const QString entry =
        QHostAddress(host).isNull() ? QStringLiteral("DNS:") + host : QStringLiteral("IP:") + host;
    if (!altNames.contains(entry))
      altNames << entry;
  }
  return altNames.join(QLatin1Char(',')).toUtf8();
}

// A new P-256 key and a certificate for it named `commonName`, valid for
// `days`, with `extensions`, signed by `issuer` (its certificate and key) or
// by itself.
struct Made {
  PKey key;
  Cert cert;
};
std::optional<Made> makeCertificate(const char *commonName, long days,
                                    const std::vector<std::pair<int, QByteArray>> &extensions, X509 *issuer,
                                    EVP_PKEY *issuerKey, QString *error)
{
  Made made{PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")), Cert(X509_new())};
  if (!made.key || !made.cert) {
    *error = QStringLiteral("cannot make a key");
    return std::nullopt;
  }
  X509 *cert = made.cert.get();
  // Version numbers count from zero, so 2 makes an X.509 v3 certificate, which extensions need.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 128-bit random serial positive as a DER integer.
  serial[0] &= 0x7f;
  BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Valid from an hour ago, so a client whose clock runs a little behind still accepts a
  // certificate made just now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), days * 24 * 3600);
  X509_set_pubkey(cert, made.key.get());
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Tarvesa"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName),
                             -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  // The public key and the names are set before the extensions, because the subject key identifier
  // "hash" is computed from the key.
  for (const auto &[nid, value] : extensions)
    if (!addExtension(cert, nid, value, issuer)) {
      *error = QStringLiteral("cannot make the certificate's extensions");
      return std::nullopt;
    }
  // A self-signed certificate is signed with its own new key, an issued one with the issuer's key.
  if (X509_sign(cert, issuerKey ? issuerKey : made.key.get(), EVP_sha256()) == 0) {
    *error = QStringLiteral("cannot sign the certificate");
    return std::nullopt;
  }
  return made;
}

QByteArray pemOf(X509 *cert)
{
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return bioBytes(bio.get());
}

QByteArray pemOf(EVP_PKEY *key)
{
  Bio bio(BIO_new(BIO_s_mem()));
  // Written without a cipher or passphrase, so only the file's mode protects the key.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return bioBytes(bio.get());
}

// Private files are owner read/write only (0600); public ones add read for group and others
// (0644).
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPublic =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The serving certificate's and key's paths in `dir`: HasFiles when both
// are there; else the folder is made for them (Empty), or cannot be (Failed,
// with `error` set).
enum class Folder { HasFiles, Empty, Failed };
Folder servingFiles(const QString &dir, QString *certificateFile, QString *keyFile, bool *created,
                    QString *error)
{
  *certificateFile = QDir(dir).filePath(QStringLiteral("server.crt"));
  *keyFile = QDir(dir).filePath(QStringLiteral("server.key"));
  *created = false;
  // Both files are needed: with only one present, the folder counts as Empty and both are made
  // again.
  if (QFile::exists(*certificateFile) && QFile::exists(*keyFile))
    return Folder::HasFiles;
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(dir)) {
    *error = QStringLiteral("cannot make the folder %1").arg(dir);
    return Folder::Failed;
  }
  return Folder::Empty;
}

// A new serving certificate from the site authority in `dir`: server.key,
// and server.crt with the authority's certificate after it.
bool issueServingCertificate(const QString &dir, const QStringList &hostNames, QString *error)
{
  QFile caCertFile(QDir(dir).filePath(QStringLiteral("ca.crt")));
  QFile caKeyFile(QDir(dir).filePath(QStringLiteral("ca.key")));
  if (!caCertFile.open(QIODevice::ReadOnly) || !caKeyFile.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1 has no site authority (ca.crt, ca.key)").arg(dir);
    return false;
  }
  const QByteArray caPem = caCertFile.readAll();
  const QByteArray caKeyPem = caKeyFile.readAll();
  Bio certBio(BIO_new_mem_buf(caPem.constData(), int(caPem.size())));
  Bio keyBio(BIO_new_mem_buf(caKeyPem.constData(), int(caKeyPem.size())));
  Cert ca(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  PKey caKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  // The key must match the certificate, or the serving certificate would name an authority whose
  // key did not sign it.
  if (!ca || !caKey || X509_check_private_key(ca.get(), caKey.get()) != 1) {
    *error = QStringLiteral("the site authority in %1 cannot be read, or its key does not match").arg(dir);
    return false;
  }
  // About two years: a renewal now and then, never a new file on a client.
  const auto serving = makeCertificate("tarvesa-server", 825,
                                       {{NID_basic_constraints, "critical,CA:FALSE"},
                                        {NID_key_usage, "critical,digitalSignature"},
                                        {NID_ext_key_usage, "serverAuth"},
                                        {NID_subject_key_identifier, "hash"},
                                        {NID_authority_key_identifier, "keyid:always"},
                                        {NID_subject_alt_name, subjectAltNames(hostNames)}},
                                       ca.get(), caKey.get(), error);
  if (!serving)
    return false;
  // The key is written first. server.crt holds the new certificate followed by the authority's
  // PEM, which is the chain that loadServerTls reads back.
  return writeFile(QDir(dir).filePath(QStringLiteral("server.key")), pemOf(serving->key.get()), kPrivate,
                   error) &&
         writeFile(QDir(dir).filePath(QStringLiteral("server.crt")), pemOf(serving->cert.get()) + caPem,
                   kPublic, error);
}

} // namespace

bool ensureSiteCertificate(const QString &dir, const QStringList &hostNames, QString *certificateFile,
                           QString *keyFile, bool *created, QString *error)
{
  // A folder from before the site authority keeps its self-signed
  // certificate: the clients trust that one.
  if (const auto state = servingFiles(dir, certificateFile, keyFile, created, error); state != Folder::Empty)
    return state == Folder::HasFiles;
  // Reached only when the serving pair is incomplete. An existing ca.crt is reused as the
  // authority and a new one is made only when it is missing; issueServingCertificate then reads
  // both authority files back from disk.
  const QString caCert = QDir(dir).filePath(QStringLiteral("ca.crt"));
  if (!QFile::exists(caCert)) {
    // pathlen:0 lets this authority sign serving certificates but no further authority. It signs
    // itself and is valid for twenty years.
    const auto ca = makeCertificate("Tarvesa site authority", 20L * 365,
                                    {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                     {NID_subject_key_identifier, "hash"}},
                                    nullptr, nullptr, error);
    if (!ca ||
        !writeFile(QDir(dir).filePath(QStringLiteral("ca.key")), pemOf(ca->key.get()), kPrivate, error) ||
        !writeFile(caCert, pemOf(ca->cert.get()), kPublic, error))
      return false;
  }
  // `created` is set only after the serving files are written; on failure it stays false, as
  // servingFiles left it.
  if (!issueServingCertificate(dir, hostNames, error))
    return false;
  *created = true;
  return true;
}

// Skips the presence check, so an existing server.crt and server.key are always replaced. It fails
// when ca.crt or ca.key is missing or unreadable.
bool renewSiteCertificate(const QString &dir, const QStringList &hostNames, QString *error)
{
  return issueServingCertificate(dir, hostNames, error);
}

bool loadServerTls(const QString &certificateFile, const QString &keyFile, QSslConfiguration *configuration,
                   QString *error)
{
  // fromPath yields every certificate in the file in order: the first is the server's own, and any
  // after it form the chain sent to clients.
  const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
  if (chain.isEmpty() || chain.first().isNull()) {
    *error = QStringLiteral("%1 holds no PEM certificate").arg(certificateFile);
    return false;
  }
  QFile file(keyFile);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: %2").arg(keyFile, file.errorString());
    return false;
  }
  const QByteArray pem = file.readAll();
  // The file does not say which key type it holds, so EC is tried first, the type made here, and
  // RSA second for a key that a site supplies.
  QSslKey key(pem, QSsl::Ec, QSsl::Pem);
  if (key.isNull())
    key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
  if (key.isNull()) {
    *error = QStringLiteral("%1 holds no PEM EC or RSA private key").arg(keyFile);
    return false;
  }
  // Starts from Qt's defaults, so only the chain, the key, the protocol floor and peer
  // verification differ from them.
  QSslConfiguration c = QSslConfiguration::defaultConfiguration();
  c.setLocalCertificateChain(chain);
  c.setPrivateKey(key);
  c.setProtocol(QSsl::TlsV1_2OrLater);
  c.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are known by their hello, not by certificates
  *configuration = c;
  return true;
}

bool ensureSelfSignedCertificate(const QString &dir, const QStringList &hostNames, QString *certificateFile,
                                 QString *keyFile, bool *created, QString *error)
{
  // Same presence check as the site path: existing files are kept, and a failed mkpath fails here.
  if (const auto state = servingFiles(dir, certificateFile, keyFile, created, error); state != Folder::Empty)
    return state == Folder::HasFiles;
  // Clients trust this certificate itself, so it is its own authority.
  const auto made = makeCertificate("tarvesa-server", 10L * 365,
                                    {{NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                     {NID_ext_key_usage, "serverAuth"},
                                     {NID_subject_key_identifier, "hash"},
                                     {NID_subject_alt_name, subjectAltNames(hostNames)}},
                                    nullptr, nullptr, error);
  // The files go to the paths that servingFiles filled in, the key first.
  if (!made || !writeFile(*keyFile, pemOf(made->key.get()), kPrivate, error) ||
      !writeFile(*certificateFile, pemOf(made->cert.get()), kPublic, error))
    return false;
  *created = true;
  return true;
}

QString sha256Fingerprint(const QSslCertificate &certificate)
{
  // A SHA-256 digest is 32 bytes, so 64 hex digits split into 32 pairs: bytes AB CD ... give
  // "AB:CD:...".
  const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
  QStringList pairs;
  for (qsizetype i = 0; i < hex.size(); i += 2)
    pairs << QString::fromLatin1(hex.mid(i, 2));
  return pairs.join(QLatin1Char(':'));
}

} // namespace backend
