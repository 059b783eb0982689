// The self-update against a local HTTP server: a client package newer than
// this program whose detached signature verifies with the site's key (the
// site file update-public-key) is saved and handed to the installer command
// (a fake installer script here); a bad, missing or foreign signature (the
// demo key's too), a changed package, an older or the same version, another
// package, no site key, an error status, an empty answer or no server is
// reported and nothing is installed or saved; the program ends in every case.

#include "platform/config.h"
#include "platform/kabuk.h"
#include "platform/sonlandir.h"
#include "ui/common/mesajgoster.h"
#include "ui/update/dosyaindir.h"

#include "security/updatesigning.h"

#include <tarvesa/version.h>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// The fixture's members are what the route set up in initTestCase reads on each request: setup,
// status and signature. A test that changes them restores them before its checks, because a
// failing QVERIFY returns at once and would leave the next tests served the wrong package.
class TestDosyaIndir : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  QTemporaryDir site; // this test's site folder, holding the update key
  QByteArray siteKey; // its secret
  // The route lambda reads the fixture's members when a request arrives, not when it is
  // registered. A test can therefore change what is served just by assigning setup, status or
  // signature before run().
  QHttpServer http;
  quint16 port = 0;
  // Counts every request to /exe/..., the .sig file included. withoutASiteKeyThereIsNoUpdate sets
  // it to zero and expects it still zero, which proves no request left the program.
  int requests = 0;
  // The package bytes served as the update. In initTestCase it is a "tarvesa" 99.0 package with a
  // 300 KiB payload.
  QByteArray setup;
  // Any value other than 200 makes the package request answer "yok" with that status. The .sig
  // request ignores it.
  int status = 200;
  QByteArray signature; // served as the package's .sig; empty: 404
  QString installer;    // the fake installer: records its arguments and the package it was given

  // What the hooks saw during one run. terminated stays -1 if the program did not end within the
  // wait.
  struct Outcome {
    int terminated = -1;
    QStringList errors;
    QString started;
    QStringList arguments;
  };

  // Installs hooks that only record instead of ending the program, showing a message box or
  // starting a program. It then shows a fresh download dialog and waits up to 15 s for the end.
  // The hooks capture o by reference, so they are removed before o is returned and can never write
  // to a destroyed local.
  Outcome run()
  {
    Outcome o;
    SetSonlandirHook([&](int code) { o.terminated = code; });
    SetMesajGosterHook([&](const MessageRequest &r) {
      o.errors.append(r.text);
      // Answering mrOk makes every message box count as acknowledged, so the run never blocks on
      // one.
      return int(mrOk);
    });
    SetProgramBaslatHook([&](const QString &program, const QStringList &args) {
      o.started = program;
      o.arguments = args;
      // Reporting success without launching anything means the installer command is never actually
      // executed inside run().
      return true;
    });
    Tdosyaindir dialog(nullptr, 6);
    dialog.show();
    // The result of qWaitFor is not checked here. A timeout shows up in the caller as terminated
    // == -1.
    QTest::qWaitFor([&] { return o.terminated >= 0; }, 15000);
    SetSonlandirHook(nullptr);
    SetMesajGosterHook(nullptr);
    SetProgramBaslatHook(nullptr);
    return o;
  }

  // A Debian package as dpkg-deb builds it, with a file of `size` bytes.
  QByteArray package(const QString &name, const QString &version, int size = 1024)
  {
    // The package is built in a temporary directory that is deleted on return. Only the bytes read
    // back from p.deb survive.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("root/DEBIAN"));
    QDir().mkpath(dir.filePath("root/usr/share/t"));
    QFile control(dir.filePath("root/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
      return {};
    control.write(QStringLiteral("Package: %1\nVersion: %2\nArchitecture: all\nMaintainer: T <t@t.invalid>\n"
                                 "Description: t\n")
                      .arg(name, version)
                      .toUtf8());
    control.close();
    QFile payload(dir.filePath("root/usr/share/t/data"));
    if (!payload.open(QIODevice::WriteOnly))
      return {};
    // With -Znone below, the archive is stored uncompressed, so the .deb is at least as large as
    // this payload. That is why initTestCase can check setup.size() > 300 * 1024.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
      bytes[i] = char((i * 7919) >> 3); // little to compress
    payload.write(bytes);
    payload.close();
    QProcess dpkg;
    // --root-owner-group records root as the owner of every file, whoever runs the test.
    dpkg.start("dpkg-deb",
               {"--root-owner-group", "-Znone", "--build", dir.filePath("root"), dir.filePath("p.deb")});
    // A missing dpkg-deb, a build running past 60 s or a non-zero exit all yield an empty package.
    if (!dpkg.waitForFinished(60000) || dpkg.exitCode() != 0)
      return {};
    QFile deb(dir.filePath("p.deb"));
    return deb.open(QIODevice::ReadOnly) ? deb.readAll() : QByteArray();
  }

private slots:
  void initTestCase()
  {
    // XDG_DATA_HOME points into the temporary home. theUpdateIsThisBuildsClientPackage checks that
    // KurulumYolu() lies under it, so the downloaded package never lands in the user's real data
    // folder.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // The site's key, in this test's own site folder: the machine's
    // /etc/tarvesa never steers it.
    QString error;
    // The secret key is written to the file and the public key is returned. An empty result means
    // failure, with the reason in error.
    const QByteArray publicKey = backend::makeSigningKey(site.filePath("update-signing.key"), &error);
    QVERIFY2(!publicKey.isEmpty(), qPrintable(error));
    siteKey = backend::readSigningKey(site.filePath("update-signing.key"), &error);
    QFile keyFile(site.filePath("update-public-key"));
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    // The public key is stored as one hex line. eitherOfTwoSiteKeysVerifies reads this line back
    // and copies it into a two-key file.
    keyFile.write(publicKey.toHex() + "\n");
    keyFile.close();
    SetSiteKlasorleri({site.path()});
    setup = package("tarvesa", "99.0", 300 * 1024);
    QVERIFY(setup.size() > 300 * 1024);
    // The signature is made once, over the initial setup. Tests that serve another package either
    // re-sign it or keep this signature on purpose to make verification fail.
    signature = backend::signDetached(siteKey, setup);
    // <arg> captures the requested file name. The package name gets the package or an error
    // status, the name plus ".sig" gets the signature, and anything else gets 404. An empty
    // signature member therefore makes the .sig request a 404, which is the "missing signature"
    // case.
    http.route("/exe/<arg>", [this](const QString &name) {
      ++requests;
      if (name == KurulumDosyasi()) {
        if (status != 200)
          return QHttpServerResponse(QByteArray("yok"), QHttpServerResponse::StatusCode(status));
        return QHttpServerResponse("application/vnd.debian.binary-package", setup);
      }
      if (name == KurulumDosyasi() + ".sig" && !signature.isEmpty())
        return QHttpServerResponse("application/octet-stream", signature);
      return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    });
    // The script copies its first argument to installed.deb, then writes all its arguments to a
    // temporary file and renames it to installed.args. Because the rename comes last, the
    // appearance of installed.args means both files are complete.
    installer = home.filePath("fake-installer");
    QFile script(installer);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "out=\"$(dirname \"$0\")/installed\"\n"
                 "cp \"$1\" \"$out.deb\" && echo \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out.args\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // Port 0 lets the system pick a free port. listen() returns 0 on failure, which the next
    // QVERIFY catches.
    port = http.listen(QHostAddress::LocalHost, 0);
    QVERIFY(port);
    // Tests that point TARVESA_UPDATE elsewhere set it back to this port afterwards.
    qputenv("TARVESA_UPDATE", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
  }

  void theUpdateIsThisBuildsClientPackage()
  {
    QVERIFY(KurulumDosyasi().startsWith("tarvesa_"));
    QVERIFY(KurulumDosyasi().endsWith(".deb"));
    // The download URL is TARVESA_UPDATE, then "/exe/", then the file name, which is exactly the
    // route the local server answers.
    QCOMPARE(KurulumAdresi(), qEnvironmentVariable("TARVESA_UPDATE") + "/exe/" + KurulumDosyasi());
    QVERIFY(KurulumYolu().startsWith(home.path()));
    // The installer helper lies where the install puts it beside bin.
    QVERIFY(KurulumKomutu().first().endsWith("/libexec/tarvesa/tarvesa-install-update"));
  }

  void theNoticeNamesBothVersions()
  {
    Tdosyaindir dialog(nullptr, 6);
    QVERIFY(dialog.sLabel1->text().endsWith("Version: 6-5"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dosya İndir"));
    QCOMPARE(dialog.bilgi->text(), QStringLiteral("bilgi"));
  }

  void progressText()
  {
    // 27.3 MiB is 28626124.8 bytes, truncated to 28626124. Half of it is 14313062 bytes, which is
    // 13.65 of 27.30 Mb, or 50 %. The Turkish locale writes a decimal comma and puts % before the
    // number.
    const qint64 total = qint64(27.3 * 1024 * 1024);
    QCOMPARE(IlerlemeYazisi(total / 2, total, QLocale(QLocale::Turkish, QLocale::Turkey)),
             QStringLiteral("Bilgi: %50,00  İndirilen: 13,65/27,30 Mb"));
    // The C locale gives a decimal point instead: 1 MiB of 4 MiB is 25.00 %.
    QCOMPARE(IlerlemeYazisi(1024 * 1024, 4 * 1024 * 1024, QLocale::c()),
             QStringLiteral("Bilgi: %25.00  İndirilen: 1.00/4.00 Mb"));
  }

  // A site moving to a new key lists both: a package signed with either is
  // taken; one signed with neither is not.
  void eitherOfTwoSiteKeysVerifies()
  {
    QString error;
    QTemporaryDir rotating;
    const QByteArray newKey = backend::makeSigningKey(rotating.filePath("new.key"), &error);
    QVERIFY2(!newKey.isEmpty(), qPrintable(error));
    QVERIFY(!backend::makeSigningKey(rotating.filePath("stranger.key"), &error).isEmpty());
    QFile siteKeys(site.filePath("update-public-key"));
    QVERIFY(siteKeys.open(QIODevice::ReadOnly));
    const QByteArray oldLine = siteKeys.readAll().trimmed();
    siteKeys.close();
    QFile keyFile(rotating.filePath("update-public-key"));
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    // The file holds comment lines starting with #, the new key, then the old one. The size check
    // of 2 shows that the # lines are not taken as keys.
    keyFile.write("# new\n" + newKey.toHex() + "\n# old\n" + oldLine + "\n");
    keyFile.close();
    SetSiteKlasorleri({rotating.path()});
    QCOMPARE(GuncellemeImzaAnahtarlari().size(), 2);
    const QByteArray byNew =
        backend::signDetached(backend::readSigningKey(rotating.filePath("new.key"), &error), setup);
    QVERIFY(KurulumImzasiGecerli(setup, byNew, GuncellemeImzaAnahtarlari()));
    QVERIFY(KurulumImzasiGecerli(setup, signature, GuncellemeImzaAnahtarlari())); // the old key's
    const QByteArray byStranger =
        backend::signDetached(backend::readSigningKey(rotating.filePath("stranger.key"), &error), setup);
    QVERIFY(!KurulumImzasiGecerli(setup, byStranger, GuncellemeImzaAnahtarlari()));
    // The whole update with the package signed by the new key.
    const QByteArray oldSignature = signature;
    // status is reset because an earlier test may have left an error status.
    signature = byNew;
    status = 200;
    const Outcome o = run();
    // Signature and site folder are restored before any check, since a failing check returns at
    // once and would leave later tests served the new key.
    signature = oldSignature;
    SetSiteKlasorleri({site.path()});
    QVERIFY2(o.errors.isEmpty(), qPrintable(o.errors.join('\n')));
    QCOMPARE(o.started, KurulumKomutu().first());
  }

  void aDownloadIsSavedHandedToTheInstallerAndTheProgramEnds()
  {
    status = 200;
    // A stale file is placed at the download path first. The final comparison with setup then
    // proves the download replaces it rather than keeping or appending to it.
    QFile old(KurulumYolu());
    QDir().mkpath(QFileInfo(old).path());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const Outcome o = run();
    QCOMPARE(o.terminated, 0);
    QVERIFY(o.errors.isEmpty());
    QCOMPARE(o.started, KurulumKomutu().first());
    // The installer gets exactly one argument: the path of the saved package.
    QCOMPARE(o.arguments, QStringList{KurulumYolu()});
    QFile saved(KurulumYolu());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), setup);
  }

  // The installer really runs: a fake one in place of pkexec apt-get gets
  // the saved package, byte for byte what the server sent.
  void theFakeInstallerInstallsAGoodPackage()
  {
    status = 200;
    QFile::remove(home.filePath("installed.args"));
    // No program-start hook is installed in this test, so the fake installer script actually runs.
    SetKurulumKomutu({installer});
    int terminated = -1;
    SetSonlandirHook([&](int code) { terminated = code; });
    {
      Tdosyaindir dialog(nullptr, 6);
      dialog.show();
      QVERIFY(QTest::qWaitFor([&] { return terminated >= 0; }, 15000));
    }
    SetSonlandirHook(nullptr);
    QCOMPARE(terminated, 0);
    // The script can still be running after the program has ended. installed.args appears only
    // after its copy and its rename, so waiting for it waits for the whole script.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(home.filePath("installed.args")); }, 10000));
    SetKurulumKomutu({});
    QFile args(home.filePath("installed.args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll().trimmed(), KurulumYolu().toUtf8());
    QFile installed(home.filePath("installed.deb"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), setup);
  }

  // A package changed on the way (its signature no longer fits) never
  // reaches the installer.
  void aChangedPackageNeverReachesTheInstaller()
  {
    status = 200;
    QFile::remove(home.filePath("installed.args"));
    QFile::remove(KurulumYolu());
    const QByteArray good = setup;
    // One bit of the package at offset 100 is flipped, while the served signature still covers the
    // original bytes. Verification must therefore fail.
    setup[100] = char(setup[100] ^ 1);
    SetKurulumKomutu({installer});
    const Outcome o = run();
    SetKurulumKomutu({});
    // The original package is restored before the checks, so later tests are served the good
    // package even if a check fails.
    setup = good;
    QCOMPARE(o.terminated, 0);
    QVERIFY(o.started.isEmpty());
    QCOMPARE(o.errors.size(), 1);
    QVERIFY(o.errors.first().startsWith("Hata Oluştu !\r\nHata: Kurulum dosyasının imzası doğrulanamadı"));
    // A package that fails verification is not left on disk either.
    QVERIFY(!QFile::exists(KurulumYolu()));
  }

  void anUpdateWithoutAValidSignatureIsNeverStarted_data()
  {
    QTest::addColumn<QByteArray>("served");
    const QByteArray good = backend::signDetached(siteKey, setup);
    QByteArray flipped = good;
    // Flipping bit 0 of byte 10 leaves a signature of the same length that no longer matches.
    flipped[10] = char(flipped[10] ^ 1);
    QByteArray otherKey(64, Qt::Uninitialized);
    {
      QTemporaryDir dir;
      QString error;
      backend::makeSigningKey(dir.filePath("k"), &error);
      otherKey = backend::readSigningKey(dir.filePath("k"), &error);
    }
    QTest::newRow("a flipped bit") << flipped;
    QTest::newRow("another key") << backend::signDetached(otherKey, setup);
    // Its secret is in the source: a package signed with it is anybody's.
    QTest::newRow("the demo key") << backend::signDetached(backend::demoSigningSecretKey(), setup);
    // The right key, but it signed other content.
    QTest::newRow("another file's") << backend::signDetached(siteKey, "other");
    // A truncated signature: all but the last byte.
    QTest::newRow("too short") << good.left(63);
    // An empty signature makes the .sig request answer 404, so this row covers a missing
    // signature.
    QTest::newRow("none") << QByteArray();
  }
  void anUpdateWithoutAValidSignatureIsNeverStarted()
  {
    QFETCH(QByteArray, served);
    status = 200;
    // The served signature is swapped in for this row and put back before the checks.
    const QByteArray good = signature;
    signature = served;
    QFile::remove(KurulumYolu());
    const Outcome o = run();
    signature = good;
    QCOMPARE(o.terminated, 0);
    QVERIFY(o.started.isEmpty());
    QCOMPARE(o.errors.size(), 1);
    QVERIFY(o.errors.first().startsWith("Hata Oluştu !\r\nHata: Kurulum dosyasının imzası doğrulanamadı"));
    QVERIFY(!QFile::exists(KurulumYolu()));
  }

  // No key is built in: without the site's, nothing is downloaded and the
  // dealer is told why.
  void withoutASiteKeyThereIsNoUpdate()
  {
    // The empty folder has no update-public-key file, so the key list is empty.
    QTemporaryDir empty;
    SetSiteKlasorleri({empty.path()});
    QVERIFY(GuncellemeImzaAnahtarlari().isEmpty());
    status = 200;
    // requests is zeroed so the check at the end can prove the missing key was noticed before any
    // download began.
    requests = 0;
    QFile::remove(KurulumYolu());
    const Outcome o = run();
    SetSiteKlasorleri({site.path()});
    QCOMPARE(o.terminated, 0);
    QVERIFY(o.started.isEmpty());
    QCOMPARE(o.errors, QStringList{"Hata Oluştu !\r\nHata: " + kGuncellemeAnahtariYok});
    QVERIFY(kGuncellemeAnahtariYok.contains("güncelleme anahtarı kurulu değil"));
    QCOMPARE(requests, 0);
    QVERIFY(!QFile::exists(KurulumYolu()));
  }

  // Well signed, yet not to be installed: an older version (a downgrade
  // would bring back what a later version mended), this very version, or
  // another package of the site.
  void onlyANewerClientPackageIsInstalled_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("error");
    const QString mine = QString::fromLatin1(kTarvesaVersion);
    QTest::newRow("older") << "tarvesa"
                           << "0.1"
                           << "sürümü (0.1) bu programın sürümünden (" + mine + ") yeni değil";
    QTest::newRow("the same") << "tarvesa" << mine << "yeni değil";
    // By Debian ordering, a version followed by ~rc1 sorts before the plain version, so this
    // package counts as older.
    QTest::newRow("the same, older revision") << "tarvesa" << mine + "~rc1"
                                              << "yeni değil";
    // A newer version, but under another package name. It is rejected for the name alone.
    QTest::newRow("another package") << "tarvesa-server"
                                     << "99.0"
                                     << "bu programın paketi değil (tarvesa-server)";
  }
  void onlyANewerClientPackageIsInstalled()
  {
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, error);
    const QByteArray good = setup, goodSignature = signature;
    // Each row's package is correctly signed with the site key, so only the name or version check
    // can reject it.
    setup = package(name, version);
    QVERIFY(!setup.isEmpty());
    signature = backend::signDetached(siteKey, setup);
    status = 200;
    QFile::remove(KurulumYolu());
    const Outcome o = run();
    setup = good;
    signature = goodSignature;
    QCOMPARE(o.terminated, 0);
    QVERIFY(o.started.isEmpty());
    QCOMPARE(o.errors.size(), 1);
    QVERIFY2(o.errors.first().startsWith("Hata Oluştu !\r\nHata: İndirilen güncelleme") &&
                 o.errors.first().contains(error),
             qPrintable(o.errors.first()));
    QVERIFY(!QFile::exists(KurulumYolu()));
  }

  void debianVersionOrder_data()
  {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("minor") << "5.1"
                           << "5.0" << 1;
    QTest::newRow("a third part") << "5.0.1"
                                  << "5.0" << 1;
    // Parts are compared as numbers, not letters: 10 > 9, so 5.10 is newer.
    QTest::newRow("numbers, not letters") << "5.10"
                                          << "5.9" << 1;
    QTest::newRow("the same") << "5.0"
                              << "5.0" << 0;
    // Numeric parts ignore leading zeros: 00 and 0 are both zero.
    QTest::newRow("leading zeros") << "5.00"
                                   << "5.0" << 0;
    QTest::newRow("major") << "6.0"
                           << "5.99" << 1;
    QTest::newRow("older") << "0.1"
                           << "5.0" << -1;
    // ~ sorts before everything, even the end of the string, so 5.0~rc1 is older than 5.0.
    QTest::newRow("tilde before the release") << "5.0~rc1"
                                              << "5.0" << -1;
    QTest::newRow("a letter after") << "5.0a"
                                    << "5.0" << 1;
    // Letters sort before non-letters, so 'a' comes before '+' and 5.0a is the older one.
    QTest::newRow("a letter before other characters") << "5.0a"
                                                      << "5.0+" << -1;
    QTest::newRow("revision") << "5.0-2"
                              << "5.0-1" << 1;
    QTest::newRow("a revision after none") << "5.0-1"
                                           << "5.0" << 1;
    // The epoch is compared first. 1 beats the implied 0, whatever follows.
    QTest::newRow("epoch first") << "1:0.1"
                                 << "5.0" << 1;
    QTest::newRow("no epoch is 0") << "0:5.0"
                                   << "5.0" << 0;
  }
  void debianVersionOrder()
  {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(DebianSurumKarsilastir(a, b), order);
    // Comparing with the arguments swapped must give the negated order, and 0 for the equal rows.
    QCOMPARE(DebianSurumKarsilastir(b, a), -order);
  }

  // The update cannot be escaped: closing the window while it downloads ends
  // the program, and nothing is started.
  void closingTheWindowEndsTheProgram_data()
  {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Escape") << false;
    QTest::newRow("close box") << true;
  }
  void closingTheWindowEndsTheProgram()
  {
    QFETCH(bool, closeBox);
    // The silent server accepts the connection and never replies, so the download stays in
    // progress for as long as the test needs.
    QTcpServer silent; // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    qputenv("TARVESA_UPDATE", QByteArray("http://127.0.0.1:") + QByteArray::number(silent.serverPort()));
    int terminated = -1;
    QString started;
    SetSonlandirHook([&](int code) { terminated = code; });
    SetProgramBaslatHook([&](const QString &program, const QStringList &) {
      started = program;
      return true;
    });
    {
      Tdosyaindir dialog(nullptr, 6);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      QTest::qWait(100);
      // After 100 ms with no reply the program must still be running. Only closing the window ends
      // it.
      QCOMPARE(terminated, -1); // still downloading
      if (closeBox)
        dialog.close();
      else
        QTest::keyClick(&dialog, Qt::Key_Escape);
      // Checked right after the close or the key press with no wait, so the program ends
      // synchronously.
      QCOMPARE(terminated, 0);
    }
    // The update URL goes back to the local HTTP server for the tests that follow.
    qputenv("TARVESA_UPDATE", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    SetSonlandirHook(nullptr);
    SetProgramBaslatHook(nullptr);
    QVERIFY(started.isEmpty());
  }

  void failuresAreReportedAndNothingStarts_data()
  {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("error status") << 404 << true;
    QTest::newRow("server error") << 500 << true;
    QTest::newRow("no server") << 200 << false;
  }
  void failuresAreReportedAndNothingStarts()
  {
    QFETCH(int, answer);
    QFETCH(bool, serverUp);
    // Only the rows with the server up use this status. For "no server" the 200 is never served.
    status = answer;
    if (!serverUp) {
      // A free port is taken and released again, so nothing is listening there and the connection
      // is refused.
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      const quint16 closed = probe.serverPort();
      probe.close();
      qputenv("TARVESA_UPDATE", QByteArray("http://127.0.0.1:") + QByteArray::number(closed));
    }
    const Outcome o = run();
    qputenv("TARVESA_UPDATE", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    QCOMPARE(o.terminated, 0);
    QVERIFY(o.started.isEmpty());
    QCOMPARE(o.errors.size(), 1);
    QVERIFY(o.errors.first().startsWith("Hata Oluştu !\r\nHata: "));
  }
};

QTEST_MAIN(TestDosyaIndir)
#include "tst_dosyaindir.moc"
