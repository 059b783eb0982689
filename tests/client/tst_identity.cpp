/*
 * Tests how the client derives a computer identity and finds its site files. The identity is the
 * disk serial with every blank removed; without one it is the trimmed adapter address, and the
 * result is then mapped through an alias table read from a text file. Disk serials are read from a
 * temporary tree laid out like sysfs: a device's own serial file is tried before the udev answer,
 * and virtual, removable, USB and SD devices are skipped. Environment variables are changed only
 * under an EnvironmentGuard, so each test leaves them as it found them. Other cases cover the name
 * length limit, the settings folder, address formats, the order of site folders and the update key
 * file.
 */
#include "platform/config.h"
#include "platform/identity.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Puts an environment variable back as it was.
struct EnvironmentGuard {
  // Records both whether the variable was set and its value, so the destructor can tell an unset
  // variable from one set to an empty value.
  explicit EnvironmentGuard(const char *name)
      : name(name), wasSet(qEnvironmentVariableIsSet(name)), value(qgetenv(name))
  {
  }
  // Runs when the guard leaves scope, also after a failed check ends the test early, and either
  // restores the old value or removes a variable that did not exist before.
  ~EnvironmentGuard() { wasSet ? qputenv(name, value) : qunsetenv(name); }
  const char *name;
  bool wasSet;
  QByteArray value;
};
} // namespace

// The aliases table used by computerId maps two different disk serials to the same identity; the
// test rows either hit one of them or miss by a single character.
class TestIdentity : public QObject {
  Q_OBJECT

  const QHash<QString, QString> aliases{{"WD-WCC4N0XJ1A2B", "100000000001"},
                                        {"S3Z9NB0K123456X", "100000000001"}};

  // Creates every parent folder first, so a deep sysfs-like path can be written in one call;
  // opening WriteOnly replaces any earlier contents.
  static void write(const QString &path, const QByteArray &text)
  {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

private slots:
  void computerId_data()
  {
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("id");
    // Blanks are removed everywhere, not only at the ends: "  WD-WCC 4N0 XJ9  " becomes
    // "WD-WCC4N0XJ9".
    QTest::newRow("blanks at the ends and inside") << "  WD-WCC 4N0 XJ9  "
                                                   << ""
                                                   << "WD-WCC4N0XJ9";
    QTest::newRow("no disk serial: adapter address") << ""
                                                     << "00-1A-2B-3C-4D-5E"
                                                     << "00-1A-2B-3C-4D-5E";
    // A serial made only of blanks counts as none, so the adapter address is used, with its own
    // blanks trimmed.
    QTest::newRow("only blanks: adapter address") << "   "
                                                  << " 00-1A-2B-3C-4D-5E "
                                                  << "00-1A-2B-3C-4D-5E";
    QTest::newRow("first alias") << "WD-WCC4N0XJ1A2B"
                                 << ""
                                 << "100000000001";
    // Blanks are removed before the alias lookup, so " S3Z9NB0K 123456X" finds the second key.
    QTest::newRow("second alias, with blanks") << " S3Z9NB0K 123456X"
                                               << ""
                                               << "100000000001";
    // This differs from the first alias only in its last character, so an alias must match
    // exactly.
    QTest::newRow("not an alias") << "WD-WCC4N0XJ1A2C"
                                  << ""
                                  << "WD-WCC4N0XJ1A2C";
    QTest::newRow("nothing answers") << ""
                                     << ""
                                     << "";
  }
  void computerId()
  {
    QFETCH(QString, disk);
    QFETCH(QString, mac);
    QFETCH(QString, id);
    QCOMPARE(identity::computerId(disk, mac, aliases), id);
  }

  void aliasFile()
  {
    // Only two entries survive these lines. The comment, the empty line, the line without '=', the
    // line with an empty value and the line with an empty key are all dropped, and blanks around
    // '=' and the trailing carriage return are not kept.
    const auto parsed = identity::parseAliases("# site data\n\nWD-1 = 100000000001\r\nbroken line\n"
                                               "S3 Z9=100000000001\nNO-IDENTITY=\n=100000000002\n");
    QCOMPARE(parsed.size(), 2);
    QCOMPARE(parsed.value("WD-1"), QStringLiteral("100000000001"));
    QCOMPARE(parsed.value("S3Z9"), QStringLiteral("100000000001")); // compared as the identity is: no blanks

    QTemporaryDir dir;
    // A missing file yields an empty table rather than a failure.
    QCOMPARE(identity::loadAliases(dir.filePath("identity-aliases.txt")).size(), 0); // missing: no aliases
    write(dir.filePath("identity-aliases.txt"), "WD-1=100000000001\n");
    QCOMPARE(identity::loadAliases(dir.filePath("identity-aliases.txt")).value("WD-1"), "100000000001");
  }

  void namesOf16CharactersDoNotFit()
  {
    QCOMPARE(identity::fitName("MAGAZA-PC"), QStringLiteral("MAGAZA-PC"));
    QCOMPARE(identity::fitName("ABCDEFGHIJKLMNO"), QStringLiteral("ABCDEFGHIJKLMNO")); // 15
    // A 16-character name gives an empty string instead of being cut to 15 characters.
    QCOMPARE(identity::fitName("ABCDEFGHIJKLMNOP"), QString());                        // 16
  }

  void diskSerialFromSysfs()
  {
    QTemporaryDir root;
    // The udev lookup below is a lambda that answers from a table keyed by "major:minor", so no
    // real system device is read.
    const QString sys = root.path() + "/sys/block";
    // udev's answers by "major:minor"
    const QHash<QString, QString> udev{{"8:0", "wd-wcc4n0xj1a2b"}};
    const identity::UdevSerial fromUdev = [&](const QString &dev) { return udev.value(dev); };
    // Devices that are not physical disks come first by name and are passed over.
    for (const char *device : {"dm-0", "loop0", "md0", "nbd0", "ram0", "sr0", "zram0"})
      write(sys + "/" + device + "/serial", "NOT-A-DISK\n");
    // sda has no serial file, only a dev number, so its serial comes from the udev answer for
    // "8:0", upper-cased. sdb's serial is not used, because the first physical disk by name
    // decides.
    write(sys + "/sda/dev", "8:0\n");
    write(sys + "/sdb/device/serial", "SECOND\n");
    QCOMPARE(identity::diskSerial(sys, fromUdev), "WD-WCC4N0XJ1A2B"); // udev, upper case

    write(sys + "/sda/serial", "  s3z9nb0k123456x  \n"); // sysfs before udev
    QCOMPARE(identity::diskSerial(sys, fromUdev), "S3Z9NB0K123456X");

    write(sys + "/nvme0n1/device/serial", "NVME-1\n"); // sorts before sda
    // "nvme0n1" sorts before "sda" because 'n' < 's', and its device/serial file counts as a
    // serial.
    QCOMPARE(identity::diskSerial(sys, fromUdev), "NVME-1");

    QTemporaryDir bare;
    // Here sda has neither a serial nor a dev number, so the result is empty; sdb's serial is not
    // taken as a fallback.
    write(bare.path() + "/sda/size", "0\n"); // the first disk reports no serial
    write(bare.path() + "/sdb/serial", "SECOND\n");
    QCOMPARE(identity::diskSerial(bare.path(), fromUdev), QString());
    QCOMPARE(identity::diskSerial(root.path() + "/none", fromUdev), QString());
  }

  // A stick or card put in never changes the identity: removable media,
  // disks behind USB and SD cards are passed over, in a tree laid out as
  // sysfs lays it out (block entries linking into the device tree).
  void removableAndUsbDisksNeverCount_data()
  {
    QTest::addColumn<QString>("device");   // sorts before the fixed disk "sdb"
    QTest::addColumn<QString>("place");    // its folder in the device tree
    QTest::addColumn<QString>("file");     // a file that marks it, relative to that folder
    QTest::addColumn<QString>("contents"); // of that file
    QTest::newRow("removable media")
        << "sda"
        << "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sda"
        << "removable"
        << "1";
    QTest::newRow("USB stick, not flagged removable")
        << "sda"
        << "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sda"
        << "removable"
        << "0";
    QTest::newRow("SD card in a reader")
        << "mmcblk0"
        << "devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0"
        << "device/type"
        << "SD";
  }
  void removableAndUsbDisksNeverCount()
  {
    QFETCH(QString, device);
    QFETCH(QString, place);
    QFETCH(QString, file);
    QFETCH(QString, contents);
    QTemporaryDir root;
    const QString sys = root.path() + "/sys";
    // The fixed disk is a real folder deep in the device tree, and its block entry is a symbolic
    // link to it, the way sysfs lays it out.
    const QString fixed = sys + "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sdb";
    write(fixed + "/device/serial", "FIXED-1\n");
    write(fixed + "/removable", "0\n");
    QVERIFY(QDir().mkpath(sys + "/block"));
    QVERIFY(QFile::link(fixed, sys + "/block/sdb"));
    const identity::UdevSerial none = [](const QString &) { return QString(); };
    // With udev answering nothing, the serial comes from device/serial.
    QCOMPARE(identity::diskSerial(sys + "/block", none), "FIXED-1");

    // The card or stick is put in.
    write(sys + "/" + place + "/device/serial", "STICK-9\n");
    write(sys + "/" + place + "/" + file, (contents + "\n").toUtf8());
    QVERIFY(QFile::link(sys + "/" + place, sys + "/block/" + device));
    // The new device counts as not fixed because of the marker it carries: removable set to 1, a
    // path under a USB controller even when removable is 0, or an SD device type.
    QVERIFY(!identity::fixedDisk(sys + "/block", device));
    QVERIFY(identity::fixedDisk(sys + "/block", "sdb"));
    // The identity stays the same even though the new device sorts before sdb and has its own
    // serial.
    QCOMPARE(identity::diskSerial(sys + "/block", none), "FIXED-1");
  }

  void anOverrideReplacesTheIdentity()
  {
    // The guard is built before the variable is changed, so the value it restores is the one from
    // before the test.
    const EnvironmentGuard guard("TARVESA_COMPUTER_ID");
    qputenv("TARVESA_COMPUTER_ID", " DEMO-SATIS-2 ");
    QCOMPARE(BilgisayarIdAl(), QStringLiteral("DEMO-SATIS-2"));
    qunsetenv("TARVESA_COMPUTER_ID");
    // Once the variable is unset the override value does not come back, so the variable is read on
    // each call.
    QVERIFY(BilgisayarIdAl() != QLatin1String("DEMO-SATIS-2"));
  }

  void theSettingsFolderIsCreated()
  {
    QTemporaryDir home;
    const EnvironmentGuard homeGuard("HOME"), configGuard("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // The expected path lies under XDG_CONFIG_HOME, not under HOME, so that variable takes
    // precedence.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/config");
    const QString folder = AyarKlasoruAl();
    // A second call on a folder that already exists returns the same path.
    const QString again = AyarKlasoruAl(); // an existing folder is fine
    QCOMPARE(folder, home.path() + "/config/Tarvesa");
    QCOMPARE(again, folder);
    QVERIFY(QFileInfo(folder).isDir());
  }

  void localAddressIsDottedIPv4()
  {
    QVERIFY(QHostAddress(IcIpAl()).protocol() == QAbstractSocket::IPv4Protocol);
    const QString mac = MacAdresiAl();
    // Empty when no adapter address is found; otherwise six upper-case hex pairs joined by dashes,
    // the same form that computerId falls back to.
    QVERIFY(mac.isEmpty() || QRegularExpression("^([0-9A-F]{2}-){5}[0-9A-F]{2}$").match(mac).hasMatch());
  }

  // Site files: beside the program first, then the site's configuration
  // folder, then the installed data; the first found counts.
  void siteFilesAreLookedUpInOrder()
  {
    const QStringList folders = SiteKlasorleri();
    QCOMPARE(folders.size(), 3);
    QCOMPARE(folders[0], QCoreApplication::applicationDirPath());
    QCOMPARE(folders[1], QStringLiteral("/etc/tarvesa"));
    QCOMPARE(folders[2], QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tarvesa"));

    QTemporaryDir dir;
    const QStringList three{dir.filePath("bin"), dir.filePath("etc"), dir.filePath("share")};
    // No file exists yet, so the result is empty. Each later write goes into an earlier folder and
    // then wins over the files already written.
    QCOMPARE(SiteDosyasi(three, "identity-aliases.txt"), QString());
    write(dir.filePath("share/identity-aliases.txt"), "A=1\n");
    QCOMPARE(SiteDosyasi(three, "identity-aliases.txt"), dir.filePath("share/identity-aliases.txt"));
    write(dir.filePath("etc/identity-aliases.txt"), "A=2\n");
    QCOMPARE(SiteDosyasi(three, "identity-aliases.txt"), dir.filePath("etc/identity-aliases.txt"));
    write(dir.filePath("bin/identity-aliases.txt"), "A=3\n");
    QCOMPARE(SiteDosyasi(three, "identity-aliases.txt"), dir.filePath("bin/identity-aliases.txt"));
  }

  void updateKeyFile_data()
  {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // 64 hex digits decode to one 32-byte key.
    const QByteArray hex(64, 'a');
    QTest::newRow("64 digits") << hex << true;
    QTest::newRow("with a line break") << hex + "\n" << true;
    QTest::newRow("upper case") << hex.toUpper() << true;
    QTest::newRow("too short") << hex.left(62) << false;
    QTest::newRow("too long") << hex + "aa" << false;
    QTest::newRow("not hexadecimal") << QByteArray(64, 'g') << false;
    QTest::newRow("empty") << QByteArray() << false;
    // A site moving to a new key: the new one and the old one.
    const QByteArray second(64, 'b');
    // A file may carry several keys, one per line, with comments and blank lines skipped.
    QTest::newRow("two keys") << hex + "\n" + second + "\n" << true;
    QTest::newRow("two keys, a comment and a blank line")
        << "# the new key\n" + hex + "\n\n# the old key, until every package is signed anew\n" + second
        << true;
    // A single bad line rejects the whole file; an empty list is what marks the file invalid.
    QTest::newRow("a damaged second line") << hex + "\n" + second.left(60) << false;
    // One key more than kEnFazlaImzaAnahtari rejects the file as well.
    QTest::newRow("too many keys") << (hex + "\n").repeated(kEnFazlaImzaAnahtari + 1) << false;
    QTest::newRow("only a comment") << QByteArray("# none yet\n") << false;
  }
  void updateKeyFile()
  {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    write(dir.filePath("update-public-key"), text);
    const QList<QByteArray> keys = ImzaAnahtarlariDosyasi(dir.filePath("update-public-key"));
    QCOMPARE(!keys.isEmpty(), valid);
    for (const QByteArray &key : keys)
      QCOMPARE(key.size(), 32);
    if (valid)
      QCOMPARE(keys.first(), QByteArray::fromHex(QByteArray(64, 'a')));
    QVERIFY(ImzaAnahtarlariDosyasi(dir.filePath("missing")).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
