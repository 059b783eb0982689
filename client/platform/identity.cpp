/*
 * Gathers the facts the client identifies itself and its user with, plus the per-user folders. The
 * identity namespace holds the logic with its sources passed in, and the top-level functions feed
 * it the real ones: QHostInfo, QNetworkInterface, /sys/block, libudev and the site alias file.
 * BilgisayarIdAl takes TARVESA_COMPUTER_ID when set; otherwise diskSerial walks /sys/block,
 * keeping only devices fixedDisk accepts, and the hardware address stands in when no serial is
 * found. computerId then strips the blanks and maps the result through the table loadAliases and
 * parseAliases build.
 */
#include "platform/identity.h"

#include "platform/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif
#ifdef TARVESA_HAVE_LIBUDEV
#include <libudev.h>
#include <sys/sysmacros.h>
#endif

namespace {

// Drops every whitespace character, inside as well as at the ends, so "WD 12 34" and "WD1234" give
// the same key.
QString withoutBlanks(const QString &text)
{
  QString compact;
  compact.reserve(text.size());
  for (const QChar c : text)
    if (!c.isSpace())
      compact += c;
  return compact;
}

// Only a bounded first line is read and trimmed; a missing or unreadable file gives empty, which
// callers take as "unknown".
QString readLine(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readLine(256)).trimmed();
}

} // namespace

namespace identity {

QString fitName(const QString &name)
{
  // A 15-character name passes unchanged; a name of 16 or more characters gives empty rather than
  // being cut.
  return name.size() >= 16 ? QString() : name;
}

QString computerId(const QString &diskSerial, const QString &macAddress,
                   const QHash<QString, QString> &aliases)
{
  // Trimmed before the empty test, so a serial made only of spaces falls back to the hardware
  // address.
  QString id = diskSerial.trimmed();
  if (id.isEmpty())
    id = macAddress.trimmed();
  id = withoutBlanks(id);
  // The lookup key is the blank-free id; without an alias the id itself is returned.
  return aliases.value(id, id);
}

QHash<QString, QString> parseAliases(const QByteArray &text)
{
  QHash<QString, QString> aliases;
  for (const QByteArray &rawLine : text.split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    // The split is at the first '=', so the identity may itself contain '='. "WD 12 = SHOP-A" maps
    // "WD12" to "SHOP-A"; a later line with the same serial replaces an earlier one.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      continue;
    const QString serial = withoutBlanks(line.left(eq));
    const QString shared = line.mid(eq + 1).trimmed();
    if (!serial.isEmpty() && !shared.isEmpty())
      aliases.insert(serial, shared);
  }
  return aliases;
}

QHash<QString, QString> loadAliases(const QString &path)
{
  // Only the first MiB is read; anything past it is ignored, and the last line read may be cut
  // short.
  constexpr qint64 kMaxSize = 1 << 20; // a table of a few lines; more is not an alias file
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return parseAliases(file.read(kMaxSize));
}

bool fixedDisk(const QString &sysBlock, const QString &device)
{
  const QString base = sysBlock + QLatin1Char('/') + device;
  // readLine trims, so a file holding "1\n" matches.
  if (readLine(base + QStringLiteral("/removable")) == QLatin1String("1"))
    return false;
  // The block folder links to the device's place in the device tree; a disk
  // behind a USB port has a USB device on that path.
  const QString place = QFileInfo(base).canonicalFilePath();
  if (place.contains(QStringLiteral("/usb")))
    return false;
  // Card readers report SD cards as not removable: the card type tells.
  const QString mmcType = readLine(base + QStringLiteral("/device/type"));
  // A device without a device/type file reads as empty and so counts as fixed.
  return mmcType != QLatin1String("SD") && mmcType != QLatin1String("SDIO");
}

QString diskSerial(const QString &sysBlock, const UdevSerial &udevSerial)
{
  // Matched as name prefixes: loop, RAM, mapper, RAID and network block devices, optical drives
  // and floppies are never taken as the identity disk.
  static const QStringList skipped{"loop", "ram", "zram", "sr", "dm-", "md", "nbd", "fd"};
  // Sorted by name so the choice is stable across starts: "nvme0n1" comes before "sda".
  QStringList devices =
      QDir(sysBlock).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  for (const QString &device : devices) {
    if (std::any_of(skipped.begin(), skipped.end(), [&](const QString &p) { return device.startsWith(p); }))
      continue;
    if (!fixedDisk(sysBlock, device))
      continue; // a stick or card put in must not change the identity
    const QString base = sysBlock + QLatin1Char('/') + device;
    // Tried in order: device/serial, then the block folder's serial, then udev.
    QString serial = readLine(base + QStringLiteral("/device/serial"));
    if (serial.isEmpty())
      serial = readLine(base + QStringLiteral("/serial"));
    if (serial.isEmpty() && udevSerial) {
      // The dev file holds the numbers as text, such as "8:0".
      const QString dev = readLine(base + QStringLiteral("/dev")); // "major:minor"
      if (!dev.isEmpty())
        serial = udevSerial(dev).trimmed();
    }
    // Returning here means no later disk is tried, even when this serial is empty; BilgisayarIdAl
    // then falls back to the hardware address.
    return serial.toUpper(); // the first fixed disk decides, even without a serial
  }
  return {};
}

QString udevSerial(const QString &majorMinor)
{
#ifdef TARVESA_HAVE_LIBUDEV
  bool okMajor = false, okMinor = false;
  // "8:0" gives 8 and 0; "8" alone leaves the second section empty, toUInt fails, and the result
  // is empty.
  const unsigned major = majorMinor.section(QLatin1Char(':'), 0, 0).toUInt(&okMajor);
  const unsigned minor = majorMinor.section(QLatin1Char(':'), 1, 1).toUInt(&okMinor);
  if (!okMajor || !okMinor)
    return {};
  udev *context = udev_new();
  if (!context)
    return {};
  QString serial;
  // 'b' asks for a block device rather than a character device.
  if (udev_device *device = udev_device_new_from_devnum(context, 'b', makedev(major, minor))) {
    if (const char *value = udev_device_get_property_value(device, "ID_SERIAL_SHORT"))
      serial = QString::fromUtf8(value);
    udev_device_unref(device);
  }
  // The device reference is dropped before its context.
  udev_unref(context);
  return serial;
#else
  Q_UNUSED(majorMinor);
  return {};
#endif
}

} // namespace identity

QString BilgisayarAdiAl()
{
  return identity::fitName(QHostInfo::localHostName());
}

QString KullaniciAdiAl()
{
  QString name;
#ifdef Q_OS_UNIX
  // The effective user's entry in the password database comes first; USER, then USERNAME, are used
  // only when that gives nothing.
  if (const passwd *pw = getpwuid(geteuid()))
    name = QString::fromLocal8Bit(pw->pw_name);
#endif
  if (name.isEmpty())
    name = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
  return identity::fitName(name);
}

QString IcIpAl()
{
  // A lookup of the machine's own name; the first IPv4 address in the resolver's order wins and
  // IPv6 addresses are skipped.
  const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
  for (const QHostAddress &address : info.addresses())
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
      return address.toString();
  return QStringLiteral("127.0.0.1");
}

QString MacAdresiAl()
{
  QString found;
  for (const QNetworkInterface &adapter : QNetworkInterface::allInterfaces()) {
    if (adapter.flags().testFlag(QNetworkInterface::IsLoopBack))
      continue;
    // Qt gives "aa:bb:cc:dd:ee:ff"; upper case with dashes makes 17 characters for six bytes, so
    // other lengths are passed over.
    const QString address = adapter.hardwareAddress().toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
    if (address.size() != 17)
      continue;
    found = address;
    // An all-zero address is kept but later adapters are still asked; it is returned only when no
    // adapter has a better one.
    if (found != QLatin1String("00-00-00-00-00-00"))
      break;
  }
  return found;
}

QString DiskSeriAl()
{
  return identity::diskSerial(QStringLiteral("/sys/block"), identity::udevSerial);
}

QString BilgisayarIdAl()
{
  // The override is only trimmed: blanks inside it are kept and the alias table is not consulted.
  const QString forced = qEnvironmentVariable("TARVESA_COMPUTER_ID").trimmed();
  if (!forced.isEmpty())
    return forced;
  const QHash<QString, QString> aliases =
      identity::loadAliases(SiteDosyasi(QStringLiteral("identity-aliases.txt")));
  const QString serial = DiskSeriAl();
  // The adapters are enumerated only when there is no usable serial.
  return identity::computerId(serial, serial.trimmed().isEmpty() ? MacAdresiAl() : QString(), aliases);
}

QString AyarKlasoruAl()
{
#ifdef Q_OS_WIN
  QString base = qEnvironmentVariable("APPDATA");
  if (base.isEmpty())
    base = QDir::homePath() + QStringLiteral("/AppData/Roaming");
#else
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
  // cleanPath removes doubled separators; the folder is asked for on every call, and an existing
  // one is left as it is.
  const QString folder = QDir::cleanPath(base + QStringLiteral("/Tarvesa"));
  QDir().mkpath(folder);
  return QDir::toNativeSeparators(folder);
}

QString BelgelerKlasoruAl()
{
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// On Windows, when LOCALAPPDATA is unset, the folder is built from the home folder.
QString YerelVeriKlasoruAl()
{
#ifdef Q_OS_WIN
  const QString base = qEnvironmentVariable("LOCALAPPDATA");
  return base.isEmpty() ? QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/AppData/Local"))
                        : base;
#else
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}
