/*
 * Downloads a newer client installer, verifies it and hands it over, ending the program on every
 * path. On first activation the dialog fetches the installer into memory, then its detached
 * signature, and checks it with libsodium against the configured public keys before writing
 * anything to disk. On Windows the saved setup is started; elsewhere dpkg-deb must report the
 * expected package with a version newer than this build, compared by Debian's rules, before an
 * install helper is launched. Every failure is logged, shown and ends the program.
 */
#include "ui/update/dosyaindir.h"

#include "platform/config.h"
#include "platform/identity.h"
#include "platform/kabuk.h"
#include "platform/sonlandir.h"
#include "server/transport.h"
#include "ui/common/mesajgoster.h"
#include "ui/login/girisform.h"

#include <tarvesa/version.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QVBoxLayout>

#include <sodium.h>

#include <utility>

Q_LOGGING_CATEGORY(lcGuncelleme, "tarvesa.ui.update", QtInfoMsg)

QString IlerlemeYazisi(qint64 received, qint64 total, const QLocale &locale)
{
  // The caller guarantees total > 0. E.g. 5242880 of 20971520 bytes gives 25 percent and, in a
  // Turkish locale, "Bilgi: %25,00  İndirilen: 5,00/20,00 Mb".
  const double percent = double(received) / double(total) * 100.0;
  return QStringLiteral("Bilgi: %") +
         QStringLiteral("%1  İndirilen: %2/%3")
             .arg(locale.toString(percent, 'f', 2), locale.toString(received / 1024.0 / 1024.0, 'f', 2),
                  locale.toString(total / 1024.0 / 1024.0, 'f', 2)) +
         QStringLiteral(" Mb");
}

QString GuncellemeNotu(int serverVersion)
{
  // Shows the server's version first, then this build's kBuSurum, both formatted through
  // clientVersionText.
  return QStringLiteral(
             "Tarvesa Otomotiv B2B Programının\r\nYeni versiyonu indirilecektir\r\nLütfen Bekleyiniz...!\r\n"
             "Version: %1-%2")
      .arg(wire::clientVersionText(serverVersion), wire::clientVersionText(kBuSurum));
}

namespace {
QStringList &kurulumKomutu()
{
  // A function-local static; an empty list means no override is set.
  static QStringList command;
  return command;
}
} // namespace

QString KurulumDosyasi()
{
#ifdef Q_OS_WIN
  return QStringLiteral("TarvesaSetup.exe");
#else
  return QStringLiteral("tarvesa_%1.deb").arg(QLatin1String(kTarvesaDebianArch));
#endif
}

QStringList KurulumKomutu()
{
  // An override from SetKurulumKomutu wins. Otherwise the helper is found relative to the running
  // binary's folder, so the result depends on where the program is installed.
  if (!kurulumKomutu().isEmpty())
    return kurulumKomutu();
  const QDir bin(QCoreApplication::applicationDirPath());
  return {QDir::cleanPath(
      bin.filePath(QLatin1String(kTarvesaLibexecDirFromBin) + QStringLiteral("/tarvesa-install-update")))};
}

void SetKurulumKomutu(const QStringList &command)
{
  // Setting an empty list returns to the default helper.
  kurulumKomutu() = command;
}

QString KurulumAdresi()
{
  return UpdateServer() + QStringLiteral("/exe/") + KurulumDosyasi();
}

QString KurulumYolu()
{
#ifdef Q_OS_WIN
  return QDir(YerelVeriKlasoruAl()).filePath(KurulumDosyasi());
#else
  // Outside Windows the file goes one folder deeper, under a subfolder of the local data folder.
  return QDir(YerelVeriKlasoruAl()).filePath(QStringLiteral("Tarvesa/") + KurulumDosyasi());
#endif
}

bool KurulumImzasiGecerli(const QByteArray &dosya, const QByteArray &imza, const QByteArray &anahtar)
{
  // Wrong lengths or a failed library init reject before verifying, so an empty signature always
  // fails.
  if (sodium_init() < 0 || imza.size() != crypto_sign_BYTES || anahtar.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(imza.constData()),
                                     reinterpret_cast<const unsigned char *>(dosya.constData()),
                                     qulonglong(dosya.size()),
                                     reinterpret_cast<const unsigned char *>(anahtar.constData())) == 0;
}

bool KurulumImzasiGecerli(const QByteArray &dosya, const QByteArray &imza,
                          const QList<QByteArray> &anahtarlar)
{
  // Valid if any one key verifies; an empty key list verifies nothing.
  return std::any_of(anahtarlar.begin(), anahtarlar.end(),
                     [&](const QByteArray &anahtar) { return KurulumImzasiGecerli(dosya, imza, anahtar); });
}

namespace {

// The weight of a character in Debian's comparison: "~" before the end,
// the end before letters, letters before the other characters.
int surumKarakteri(QChar c)
{
  // The end of a part weighs 0, as does a digit, which also ends a non-digit run. "~" weighs less
  // than the end, so "1.0~rc1" sorts before "1.0".
  if (c.isNull())
    return 0;
  if (c == QLatin1Char('~'))
    return -1;
  if (c.isDigit())
    return 0;
  if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
    return c.unicode();
  // Non-letters are shifted past every letter.
  return c.unicode() + 256;
}

bool rakam(QChar c)
{
  // Accepts ASCII digits only, unlike the QChar::isDigit used in surumKarakteri.
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One part (upstream or revision): runs of other characters compared by
// their weights, runs of digits as numbers, in turn.
int parcaKarsilastir(const QString &a, const QString &b)
{
  qsizetype i = 0, j = 0;
  const auto at = [](const QString &s, qsizetype k) { return k < s.size() ? s.at(k) : QChar(); };
  while (i < a.size() || j < b.size()) {
    // Steps both strings together while either is in a non-digit run; a string already at a digit
    // or at its end weighs 0 here.
    while ((i < a.size() && !rakam(a.at(i))) || (j < b.size() && !rakam(b.at(j)))) {
      const int x = surumKarakteri(at(a, i)), y = surumKarakteri(at(b, j));
      if (x != y)
        return x < y ? -1 : 1;
      ++i;
      ++j;
    }
    // Leading zeros are skipped, so "007" and "7" compare equal.
    while (i < a.size() && a.at(i) == QLatin1Char('0'))
      ++i;
    while (j < b.size() && b.at(j) == QLatin1Char('0'))
      ++j;
    int fark = 0;
    // Walks both digit runs together and keeps the first differing digit. A run that continues
    // after the other ends is the larger number; only runs of equal length fall back to that first
    // difference. E.g. for "10" against "9", fark is -8, but "10" has a digit left, so the result
    // is 1.
    while (i < a.size() && j < b.size() && rakam(a.at(i)) && rakam(b.at(j))) {
      if (fark == 0)
        fark = a.at(i).unicode() - b.at(j).unicode();
      ++i;
      ++j;
    }
    if (i < a.size() && rakam(a.at(i)))
      return 1;
    if (j < b.size() && rakam(b.at(j)))
      return -1;
    if (fark != 0)
      return fark < 0 ? -1 : 1;
  }
  return 0;
}

struct DebianSurumu {
  qint64 epoch = 0;
  QString upstream, revision;
};

DebianSurumu surumAyir(const QString &metin)
{
  // E.g. "2:1.4-3" gives epoch 2, upstream "1.4" and revision "3". The epoch ends at the first
  // colon, the revision starts after the last hyphen, and an epoch that is not a number reads as
  // 0.
  DebianSurumu s;
  QString kalan = metin.trimmed();
  const qsizetype iki = kalan.indexOf(QLatin1Char(':'));
  if (iki >= 0) {
    s.epoch = kalan.left(iki).toLongLong();
    kalan = kalan.mid(iki + 1);
  }
  const qsizetype tire = kalan.lastIndexOf(QLatin1Char('-'));
  if (tire >= 0) {
    s.revision = kalan.mid(tire + 1);
    kalan = kalan.left(tire);
  }
  s.upstream = kalan;
  return s;
}

} // namespace

int DebianSurumKarsilastir(const QString &a, const QString &b)
{
  const DebianSurumu x = surumAyir(a), y = surumAyir(b);
  // The epoch decides first, then the upstream part, then the revision; each step returns -1, 0 or
  // 1.
  if (x.epoch != y.epoch)
    return x.epoch < y.epoch ? -1 : 1;
  if (const int u = parcaKarsilastir(x.upstream, y.upstream))
    return u;
  return parcaKarsilastir(x.revision, y.revision);
}

const QString kGuncellemeAnahtariYok = QStringLiteral(
    "Bu bilgisayarda güncelleme anahtarı kurulu değil (update-public-key), güncelleme yapılamıyor. "
    "Lütfen sistem yöneticinize başvurunuz.");

// Returns empty when the package may be installed, and otherwise the message to show.
QString KurulumPaketiKusuru(const QString &dosya)
{
  // What dpkg-deb reads of the package's control file; the package was
  // signed as a whole, so its fields are the site's too.
  QProcess dpkg;
  dpkg.start(QStringLiteral("dpkg-deb"),
             {QStringLiteral("--field"), dosya, QStringLiteral("Package"), QStringLiteral("Version")});
  // A run still going after 30 seconds, a crash or a nonzero exit all count as not a package.
  if (!dpkg.waitForFinished(30000) || dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0)
    return QStringLiteral("İndirilen güncelleme bir kurulum paketi değil; kurulmadı.");
  QString paket, surum;
  for (const QString &satir : QString::fromUtf8(dpkg.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    // Both prefixes are 8 characters long, so mid(8) takes the value after the colon.
    if (satir.startsWith(QLatin1String("Package:")))
      paket = satir.mid(8).trimmed();
    else if (satir.startsWith(QLatin1String("Version:")))
      surum = satir.mid(8).trimmed();
  }
  if (paket != QLatin1String("tarvesa"))
    return QStringLiteral("İndirilen güncelleme bu programın paketi değil (%1); kurulmadı.").arg(paket);
  // A missing Version field is refused, and so is an equal version: only a strictly newer one
  // passes.
  if (surum.isEmpty() || DebianSurumKarsilastir(surum, QLatin1String(kTarvesaVersion)) <= 0)
    return QStringLiteral(
               "İndirilen güncellemenin sürümü (%1) bu programın sürümünden (%2) yeni değil; kurulmadı.")
        .arg(surum, QLatin1String(kTarvesaVersion));
  return {};
}

Tdosyaindir::Tdosyaindir(QWidget *owner, int _y)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      network_(new QNetworkAccessManager(this))
{
  // Called before any request is made through network_.
  UseClientTlsForDownloads();
  setWindowTitle(QStringLiteral("Dosya İndir"));
  setFixedSize(543, 309);
  sLabel1 = new QLabel(GuncellemeNotu(_y));
  sLabel1->setAlignment(Qt::AlignCenter);
  sLabel1->setWordWrap(true);
  sLabel1->setStyleSheet(QStringLiteral("font: 27px Tahoma; color: rgb(67, 76, 88)"));
  bilgi = new QLabel(QStringLiteral("bilgi"));
  bilgi->setStyleSheet(QStringLiteral("font: bold 13px Tahoma"));
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setTextVisible(false);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(sLabel1, 1);
  layout->addWidget(bilgi);
  layout->addWidget(ProgressBar1);
}

void Tdosyaindir::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  // Queued so that FormActivate runs after the show event is done. showEvent and the
  // WindowActivate branch in event can both queue it, and basladi makes only the first call do
  // anything.
  QMetaObject::invokeMethod(this, &Tdosyaindir::FormActivate, Qt::QueuedConnection);
}

bool Tdosyaindir::event(QEvent *event)
{
  if (event->type() == QEvent::WindowActivate)
    QMetaObject::invokeMethod(this, &Tdosyaindir::FormActivate, Qt::QueuedConnection);
  return QDialog::event(event);
}

void Tdosyaindir::FormActivate()
{
  if (basladi)
    return;
  basladi = true;
  // An installer left from an earlier run is deleted before anything else happens.
  QFile::remove(KurulumYolu());
  // Without the site's key nothing could verify: nothing is downloaded.
  if (GuncellemeImzaAnahtarlari().isEmpty()) {
    RequestError(kGuncellemeAnahtariYok);
    return;
  }
  QNetworkReply *reply = Indir(KurulumAdresi());
  connect(reply, &QNetworkReply::downloadProgress, this, &Tdosyaindir::ReceiveData);
  // reply is captured so that Finished receives the reply that finished.
  connect(reply, &QNetworkReply::finished, this, [this, reply] { Finished(reply); });
}

QNetworkReply *Tdosyaindir::Indir(const QString &address)
{
  QNetworkRequest request{QUrl(address)};
  request.setRawHeader(
      "Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8");
  // Accept-Encoding is left to the network layer: it asks for gzip and
  // deflate itself and unpacks the answer, which a hand-set header would stop.
  request.setRawHeader("Accept-Language", "en-US,tr-TR;q=0.8,tr;q=0.6,en;q=0.4");
  request.setRawHeader("User-Agent",
                       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/60.0.3112.32 Safari/537.36");
  // A transfer that stalls for 60 seconds is aborted; redirects to a less secure scheme are not
  // followed, and cookies from the reply are not stored.
  request.setTransferTimeout(60000);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  return network_->get(request);
}

void Tdosyaindir::ReceiveData(qint64 received, qint64 total)
{
  // An unknown size (-1) or 0 is ignored, which also keeps IlerlemeYazisi from dividing by zero.
  if (total <= 0)
    return;
  bilgi->setText(IlerlemeYazisi(received, total, QLocale()));
  // QProgressBar takes int, so sizes above INT_MAX are clamped.
  ProgressBar1->setMaximum(int(qMin<qint64>(total, INT_MAX)));
  ProgressBar1->setValue(int(qMin<qint64>(received, INT_MAX)));
}

void Tdosyaindir::Finished(QNetworkReply *reply)
{
  // deleteLater defers the deletion to the event loop, so reply can still be read below.
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    RequestError(reply->errorString());
    return;
  }
  // Only a real download is started: an error page or an empty answer is
  // reported instead.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray body = reply->readAll();
  // A missing status (0) passes this check; only statuses of 300 and above and empty bodies are
  // refused.
  if (status >= 300 || body.isEmpty()) {
    RequestError(body.isEmpty() ? QStringLiteral("Sunucu boş bir dosya gönderdi (HTTP %1).").arg(status)
                                : QStringLiteral("Sunucu hata döndürdü (HTTP %1).").arg(status));
    return;
  }
  // The program is kept in memory until its signature is checked.
  kurulum_ = body;
  // The signature sits at the installer's address with ".sig" appended.
  QNetworkReply *signature = Indir(KurulumAdresi() + QStringLiteral(".sig"));
  connect(signature, &QNetworkReply::finished, this, [this, signature] { SignatureFinished(signature); });
}

void Tdosyaindir::SignatureFinished(QNetworkReply *reply)
{
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // At most 1024 bytes are read. On an error or a status of 300 or above the signature is empty
  // and fails verification.
  const QByteArray signature =
      reply->error() == QNetworkReply::NoError && status < 300 ? reply->read(1024) : QByteArray();
  // Nothing that does not verify is saved or started.
  if (!KurulumImzasiGecerli(kurulum_, signature, GuncellemeImzaAnahtarlari())) {
    kurulum_.clear();
    RequestError(QStringLiteral("Kurulum dosyasının imzası doğrulanamadı; dosya çalıştırılmadı."));
    return;
  }
  // Takes the bytes out of kurulum_, leaving it empty.
  const QByteArray body = std::exchange(kurulum_, QByteArray());
  QFile file(KurulumYolu());
  QDir().mkpath(QFileInfo(file).path());
  if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
    MesajGoster(QStringLiteral("Kurulum dosyası kaydedilemedi: %1").arg(file.errorString()), mtError,
                msgButtons({mbOK}), 0, mbOK);
    return; // the dialog stays open; closing it returns to the login
  }
  file.close();
#ifdef Q_OS_WIN
  // The Windows setup gets "/silent", and whether it starts is not checked.
  ProgramBaslat(KurulumYolu(), {QStringLiteral("/silent")});
#else
  // Only a newer version of this program: an older one, however well
  // signed, would bring back what a later version mended.
  const QString kusur = KurulumPaketiKusuru(KurulumYolu());
  if (!kusur.isEmpty()) {
    // A refused package is deleted before the error ends the program.
    QFile::remove(KurulumYolu());
    RequestError(kusur);
    return;
  }
  // The package goes to the system's installer; the helper outlives this
  // program, asks for the administrator's password and starts the new client.
  QStringList command = KurulumKomutu();
  // The first entry is the program and the rest are its arguments, with the package path appended
  // last.
  const QString program = command.takeFirst();
  if (!ProgramBaslat(program, command << KurulumYolu()))
    qCWarning(lcGuncelleme, "the installer %s did not start", qPrintable(program));
#endif
  // bitti_ is set before ending the program so that reject, if reached, does not end it a second
  // time.
  bitti_ = true;
  ProgramiSonlandir(0);
  accept(); // reached only under a test hook
}

void Tdosyaindir::RequestError(const QString &error)
{
  // The log names the installer address even when the failing request was the signature.
  qCWarning(lcGuncelleme, "update from %s failed: %s", qPrintable(KurulumAdresi()), qPrintable(error));
  PlatformHatasi(QStringLiteral("Hata Oluştu !\r\nHata: ") + error);
  bitti_ = true;
  ProgramiSonlandir(0);
  reject(); // reached only under a test hook
}

void Tdosyaindir::reject()
{
  // Closing the dialog before the work is done also ends the program, and only once.
  if (!bitti_) {
    bitti_ = true;
    ProgramiSonlandir(0);
  }
  QDialog::reject(); // reached only under a test hook
}
