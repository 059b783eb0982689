#pragma once
// The self-update: downloads the current setup program (on Linux the client
// package) and its detached Ed25519 signature; only when the signature
// verifies with one of the site's update keys (GuncellemeImzaAnahtarlari) is it saved,
// and only a client package newer than this program is started (the setup
// program silently; the package through the installer command, which asks
// for the administrator's password); then this program ends. There is no
// way to go on with the old version.

#include <QDialog>
#include <QStringList>

class QLabel;
class QLocale;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class ServerConnection;

// The update's file on the update server: "TarvesaSetup.exe" on Windows, the
// client package of this build's architecture ("tarvesa_amd64.deb") on Linux.
QString KurulumDosyasi();
// The program and first arguments that install a downloaded package; its
// path is added last. By default the installer helper installed with the
// client (libexec/tarvesa/tarvesa-install-update: pkexec apt-get install, or
// PackageKit, then the new client is started).
QStringList KurulumKomutu();
// Test seam: another installer command; empty restores the default.
void SetKurulumKomutu(const QStringList &command);

// "Bilgi: %50,00  İndirilen: 13,65/27,30 Mb"
QString IlerlemeYazisi(qint64 received, qint64 total, const QLocale &locale);
// The notice for a server that expects version `serverVersion`.
QString GuncellemeNotu(int serverVersion);
// The download address on the update server.
QString KurulumAdresi();
// Where the setup program is saved: the local application data folder
// (on Linux its "Tarvesa" folder).
QString KurulumYolu();
// Whether `imza` (64 bytes) is the signature of `dosya` under `anahtar`.
bool KurulumImzasiGecerli(const QByteArray &dosya, const QByteArray &imza, const QByteArray &anahtar);
// The same with any of the site's keys (a site moving to a new key trusts
// both for a while).
bool KurulumImzasiGecerli(const QByteArray &dosya, const QByteArray &imza,
                          const QList<QByteArray> &anahtarlar);
// Debian's order of versions ([epoch:]upstream[-revision]; "~" before
// anything, "5.0.1" after "5.0", "5.10" after "5.9"): below 0 when `a` is
// older than `b`, 0 when they are the same version, above 0 when newer.
int DebianSurumKarsilastir(const QString &a, const QString &b);
// The message when this computer has no update key (the site file
// update-public-key): no update can be taken.
extern const QString kGuncellemeAnahtariYok;
// Why the downloaded client package at `dosya` may not be installed over
// this program (another package, not newer than this version, unreadable);
// empty when it may.
QString KurulumPaketiKusuru(const QString &dosya);

class Tdosyaindir : public QDialog {
  Q_OBJECT
public:
  // Yeni: `_y` is the version the server expects.
  Tdosyaindir(QWidget *owner, int _y);

  ServerConnection *bag = nullptr; // handed in by the login; the update does not use it
  QLabel *sLabel1 = nullptr;
  QLabel *bilgi = nullptr;
  QProgressBar *ProgressBar1 = nullptr;
  bool basladi = false;

  // The update is mandatory: a download window the user closes (Escape, the
  // close box) ends the program, so the old version never logs in.
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;

private:
  void FormActivate();
  void ReceiveData(qint64 received, qint64 total);
  QNetworkReply *Indir(const QString &address);
  void Finished(QNetworkReply *reply);
  void SignatureFinished(QNetworkReply *reply);
  void RequestError(const QString &error);

  QNetworkAccessManager *network_;
  QByteArray kurulum_; // the downloaded program, until its signature is checked
  bool bitti_ = false; // the program has been ended (started the update or failed)
};
