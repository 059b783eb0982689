// The login dialog against a real server: every path of an attempt, the
// settings file, and the upper-case typing.

#include "platform/sonlandir.h"
#include "server/serverconnection.h"
#include "ui/common/mesajgoster.h"
#include "ui/login/ayardosyasi.h"
#include "ui/login/girisform.h"

#include "demobackend.h"

#include <wire/baglantiu.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Drives the login dialog against a DemoBackend that runs for the whole class. Every dialog that
// would block or end the process is swapped for a hook that records what it was asked. The
// decision table at the end calls GirisKontrolEt directly, with no server.
class TestGirisForm : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  // Started in initTestCase and stopped in cleanupTestCase. Its port is the default for attempt()
  // and is also exported as TARVESA_SERVER.
  DemoBackend demo;

  // What one login attempt left behind, as seen through the hooks. The defaults mean "did not
  // happen". terminated starts at -1 because the hook records any exit code, including 0.
  struct Outcome {
    bool accepted = false;
    QStringList messages;
    int terminated = -1;
    QString requestAddress;
    int updateVersion = 0;
    bool dealerSelection = false;
    QString buttonText;
    QString token; // the session token the connection carries afterwards
  };

  // Runs one full login. It sets the computer id, installs hooks that write into a local Outcome,
  // points a fresh connection at the server, fills the fields and clicks the button. It then waits
  // until the dialog is accepted, shows a message or ends the program.
  Outcome attempt(const QString &computer, const QString &name, const QString &password, bool remember = true,
                  TSonucBilgisi *record = nullptr, quint16 port = 0)
  {
    Outcome outcome;
    qputenv("TARVESA_COMPUTER_ID", computer.toUtf8());
    // Every message box is answered with mrOk at once, so none waits for a user, and its text
    // becomes the first sign that the attempt finished.
    SetMesajGosterHook([&](const MessageRequest &r) {
      outcome.messages.append(r.text);
      return int(mrOk);
    });
    // The exit code is recorded instead of ending the test process. The request form path relies
    // on this.
    SetSonlandirHook([&](int code) { outcome.terminated = code; });
    Tgirisform::IstekFormuAcHook = [&](QWidget *, const QString &a) { outcome.requestAddress = a; };
    Tgirisform::GuncellemeAcHook = [&](QWidget *, int v, ServerConnection &) { outcome.updateVersion = v; };
    Tgirisform::CariSecHook = [&](QWidget *, ServerConnection &, TSonucBilgisi &) {
      outcome.dealerSelection = true;
      return true;
    };
    ServerConnection bagc;
    // A port of 0 means the demo server. noServerMeansNoLogin passes 1 and expects the connection
    // to fail there.
    bagc.setParam("Port", QString::number(port ? port : demo.port()));
    bagc.setParam("ComputerId", computer);
    TSonucBilgisi own;
    // A caller's record lets it inspect the account the login filled. Otherwise a local one is
    // used and dropped.
    TSonucBilgisi &bilgi = record ? *record : own;
    Tgirisform form(nullptr, bagc, bilgi);
    connect(&form, &QDialog::accepted, [&] { outcome.accepted = true; });
    form.adi->setText(name);
    form.sifre->setText(password);
    form.benihatirla->setChecked(remember);
    form.Button1Click();
    // The wait stops at the first of the three signs, or after 15 s with none of them. In that
    // case the callers' assertions fail on an empty Outcome.
    QTest::qWaitFor(
        [&] { return outcome.accepted || !outcome.messages.isEmpty() || outcome.terminated >= 0; }, 15000);
    // Read after the wait, so a refused attempt shows whether the button got its label back.
    outcome.buttonText = form.Button1->text();
    outcome.token = bagc.param("SessionToken");
    // Both global hooks capture this call's outcome by reference, so they are cleared before it
    // goes out of scope.
    SetMesajGosterHook(nullptr);
    SetSonlandirHook(nullptr);
    return outcome;
  }

  // An absent file gives an empty array. Comparisons against expected contents then fail instead
  // of erroring.
  QByteArray settingsFile()
  {
    QFile f(AyarDosyasiYolu());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

private slots:
  void initTestCase()
  {
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QString error;
    QVERIFY2(demo.start(100, 4, &error), qPrintable(error));
    // Loopback address with the demo's port, set after start() so the port is known.
    qputenv("TARVESA_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(demo.port()));
  }
  // Each test starts with no settings file, so neither the "nothing written" checks nor the
  // content comparisons see an earlier test's write.
  void init() { QFile::remove(AyarDosyasiYolu()); }
  void cleanupTestCase() { demo.stop(); }

  // With remembering on, the file keeps name, password and hatırla=1. The record itself ends up
  // with an empty password.
  void aDealerLogsIn()
  {
    TSonucBilgisi record;
    const Outcome o = attempt("DEMO-BAYI-3", "BAYI", "BAYI3", true, &record);
    QVERIFY(o.accepted);
    QVERIFY(o.messages.isEmpty());
    QCOMPARE(record.CARINO(), 1);
    QCOMPARE(record.MusteriTipi(), 3);
    QCOMPARE(record.Disip(), QStringLiteral("1212"));
    QCOMPARE(record.BILGISAYARID(), QStringLiteral("DEMO-BAYI-3"));
    QCOMPARE(settingsFile(), QByteArray("[kullanici]\nisim=BAYI\nsifre=BAYI3\nhatırla=1\n"));
    // The server proved the password without sending it; the connection now
    // carries the session token.
    QVERIFY(record.SIFRE().isEmpty());
    // The token is 64 characters, and the same value is returned globally by OturumAnahtari.
    QCOMPARE(o.token.size(), 64);
    QCOMPARE(OturumAnahtari(), o.token);
  }

  void aWrongPasswordIsRefusedAndNothingIsWritten()
  {
    const Outcome o = attempt("DEMO-BAYI-3", "BAYI", "YANLIS");
    QVERIFY(!o.accepted);
    QCOMPARE(o.messages, QStringList{"Kullanıcı Adı ve Şifre Hatalı Lütfen Tekrar Deneyiniz !"});
    QCOMPARE(o.buttonText, QStringLiteral("Giriş!"));
    QVERIFY(!QFile::exists(AyarDosyasiYolu()));
    QVERIFY(o.token.isEmpty());
  }

  // Unlike a wrong password, an inactive account passes the password check, so the settings are
  // written before the refusal. This matches the "inactive" row of decisionsInOrder.
  void anInactiveAccountIsRefusedAfterTheSettingsAreWritten()
  {
    const Outcome o = attempt("DEMO-PASIF", "PASIF", "PASIF");
    QVERIFY(!o.accepted);
    QCOMPARE(o.messages, QStringList{"Kullanıcı Adı ve Şifre Hatalı Lütfen Tekrar Deneyiniz !"});
    QVERIFY(QFile::exists(AyarDosyasiYolu()));
  }

  // An unknown computer ends the program with code 0 after the request form opens. The address
  // carries carino=0, a blank user and the computer id.
  void anUnknownComputerGetsTheRequestFormAndTheProgramEnds()
  {
    const Outcome o = attempt("YENI-BILGISAYAR", "BAYI", "BAYI3");
    QCOMPARE(o.terminated, 0);
    QVERIFY(o.requestAddress.endsWith("formmailgonder.aspx?carino=0&kullanici= &id=YENI-BILGISAYAR"));
    QVERIFY(!o.accepted);
    QVERIFY(o.messages.isEmpty());
  }

  // The version is put back to 5 before any check. A failing QCOMPARE returns from the test and
  // would otherwise leave 7 for the tests after it.
  void anotherVersionOpensTheUpdateEvenWithAWrongPassword()
  {
    backend::exec(demo.storage->db(), "UPDATE settings SET value = '7' WHERE name = 'client_version'");
    const Outcome o = attempt("DEMO-BAYI-3", "BAYI", "YANLIS");
    backend::exec(demo.storage->db(), "UPDATE settings SET value = '5' WHERE name = 'client_version'");
    QCOMPARE(o.updateVersion, 7);
    QCOMPARE(o.messages, QStringList{"Kullanıcı Adı ve Şifre Hatalı Lütfen Tekrar Deneyiniz !"});
  }

  void salesStaffGoOnToTheDealerSelection()
  {
    const Outcome o = attempt("DEMO-SATIS-1", "SATICI", "SATIS1");
    QVERIFY(o.dealerSelection);
    QVERIFY(o.accepted);
  }

  // Port 1 is expected to refuse. Removing the pauses keeps the retries fast.
  void noServerMeansNoLogin()
  {
    SetBaglantiKurPauseForTest(); // the eleven attempts without their pauses
    const Outcome o = attempt("DEMO-BAYI-3", "BAYI", "BAYI3", true, nullptr, 1);
    QCOMPARE(o.messages, QStringList{"Bağlantı Kurulamadı !"});
  }

  // A server that takes the connection and the hello but never answers the
  // login's call: the login ends with its message after its own call
  // time-out, not after the usual minutes of an ordinary call.
  void aServerThatNeverAnswersTheLoginEndsIt()
  {
    // Basic methods answer the connection and hello. BuyukGetir blocks on the semaphore for up to
    // 5 s, so the login call gets no answer within its own time-out.
    backend::MethodRegistry registry;
    backend::addBasicMethods(registry);
    QSemaphore release;
    registry.add("BuyukGetir", [&](backend::Session &, const QCborArray &) {
      release.tryAcquire(1, 5000);
      return QCborArray{QCborValue(QCborValue::Null)};
    });
    backend::ServerThread mute(registry, TestServerOptions());
    QVERIFY(mute.start());
    // CagriSuresiMs is static and shared. It is lowered to 800 ms for this attempt and restored
    // before any check can return early.
    const int before = Tgirisform::CagriSuresiMs;
    Tgirisform::CagriSuresiMs = 800;
    QElapsedTimer clock;
    clock.start();
    const Outcome o = attempt("DEMO-BAYI-3", "BAYI", "BAYI3", true, nullptr, mute.port());
    const qint64 took = clock.elapsed();
    Tgirisform::CagriSuresiMs = before;
    // Releasing the semaphore lets the blocked handler return at once, so stop() need not wait out
    // the rest of its 5 s.
    release.release();
    mute.stop();
    QCOMPARE(o.messages, QStringList{"Bağlantı Kurulamadı !"}); // one message, not two
    QVERIFY(!o.accepted);
    // 800 ms time-out plus connecting must stay well under 4 s, and under the handler's 5 s block.
    QVERIFY2(took < 4000, qPrintable(QString::number(took)));
    // Checked last, after the restore: the untouched default is 10 s.
    QCOMPARE(before, 10000);
  }

  void rememberingOffKeepsNoPasswordAndFillsNothingNextTime()
  {
    // With remembering off, the password is blanked and hatırla=0 is written. A fresh dialog then
    // fills neither field and leaves the box unchecked.
    QVERIFY(attempt("DEMO-BAYI-3", "BAYI", "BAYI3", false).accepted);
    QCOMPARE(settingsFile(), QByteArray("[kullanici]\nisim=BAYI\nsifre=\nhatırla=0\n"));
    ServerConnection bagc;
    TSonucBilgisi record;
    Tgirisform next(nullptr, bagc, record);
    QVERIFY(next.adi->text().isEmpty());
    QVERIFY(next.sifre->text().isEmpty());
    QVERIFY(!next.benihatirla->isChecked());
  }

  // A file without the hatırla key is read as remembering on: both fields are filled and the box
  // is checked.
  void aSettingsFileWithoutTheRememberKeyFillsTheFields()
  {
    QFile f(AyarDosyasiYolu());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[kullanici]\nisim=BAYI\nsifre=BAYI3\n");
    f.close();
    ServerConnection bagc;
    TSonucBilgisi record;
    Tgirisform form(nullptr, bagc, record);
    QCOMPARE(form.adi->text(), QStringLiteral("BAYI"));
    QCOMPARE(form.sifre->text(), QStringLiteral("BAYI3"));
    QVERIFY(form.benihatirla->isChecked());
  }

  // The old file is 0644 and shares its inode with a second name. If the write were done in place,
  // second.ini would lose ESKI1. It keeps it, and the path ends up at 0600 with the new password.
  void theSettingsFileIsPrivateAndReplacedWhole()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("ayar.ini");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[kullanici]\nisim=ESKI\nsifre=ESKI1\nhatırla=1\n");
    old.close();
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // A second name for the old file: writing in place would change it too.
    const QString second = dir.filePath("second.ini");
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) == 0);

    QVERIFY(AyarDosyasiYaz(path, {"BAYI", "BAYI3", true}));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QCOMPARE(AyarDosyasiOku(path)->sifre, QStringLiteral("BAYI3"));
    QFile kept(second);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().contains("ESKI1"));
    // Nothing but the file itself (and the old name) is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // A folder that cannot be written keeps the old file and says so.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The folder is read and execute only. Permissions are restored before any check, so a failing
    // check still leaves a folder QTemporaryDir can remove.
    const bool written = AyarDosyasiYaz(path, {"YENI", "YENI1", true});
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) { // root writes anyway
      QVERIFY(!written);
      QCOMPARE(AyarDosyasiOku(path)->sifre, QStringLiteral("BAYI3"));
    }
  }

  // While the main window is hidden the login is the program's window: a
  // normal window, no tool window and no transient of the hidden owner, so
  // the taskbar lists it.
  void theLoginIsAWindowOfItsOwn()
  {
    // An owner is passed, yet the form keeps no parent widget and no transient parent once shown.
    QWidget owner;
    ServerConnection bagc;
    TSonucBilgisi record;
    Tgirisform form(&owner, bagc, record);
    QCOMPARE(form.windowType(), Qt::Window);
    QVERIFY(!form.parentWidget());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.windowHandle()->transientParent());
    QCOMPARE(form.windowTitle(), QStringLiteral("Giriş"));
  }

  // Lower-case keys typed into either field arrive as upper case: "bayi3" reads "BAYI3".
  void lowerCaseTypingArrivesUpperCase()
  {
    ServerConnection bagc;
    TSonucBilgisi record;
    Tgirisform form(nullptr, bagc, record);
    form.adi->clear();
    QTest::keyClicks(form.adi, "bayi");
    QCOMPARE(form.adi->text(), QStringLiteral("BAYI"));
    form.sifre->clear();
    QTest::keyClicks(form.sifre, "bayi3");
    QCOMPARE(form.sifre->text(), QStringLiteral("BAYI3"));
  }

  void enterOnEmptyFieldsWarns_data()
  {
    QTest::addColumn<bool>("onName");
    QTest::addColumn<QString>("text");
    QTest::newRow("user name") << true << "Lütfen kullanıcı adını giriniz !";
    QTest::newRow("password") << false << "Lütfen kullanıcı şifresini giriniz !";
  }
  // A field holding only spaces counts as empty. Return gives exactly one warning with a non-empty
  // caption and leaves the button enabled.
  void enterOnEmptyFieldsWarns()
  {
    QFETCH(bool, onName);
    QFETCH(QString, text);
    ServerConnection bagc;
    TSonucBilgisi record;
    Tgirisform form(nullptr, bagc, record);
    QList<MessageRequest> seen;
    SetMesajGosterHook([&](const MessageRequest &r) {
      seen.append(r);
      return int(mrOk);
    });
    QLineEdit *edit = onName ? form.adi : form.sifre;
    edit->setText("   ");
    QTest::keyClick(edit, Qt::Key_Return);
    SetMesajGosterHook(nullptr);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().text, text);
    QVERIFY(!seen.first().caption.isEmpty()); // the application's title, not "Uyarı"
    QVERIFY(form.Button1->isEnabled());
  }

  // Inputs are fetched, known, version, active, type and proven. Expected outputs are sonuc,
  // update and write. The rows trace the order of decisions: no fetch beats all, an unknown
  // computer comes before the password, and a wrong password still reports an update.
  void decisionsInOrder_data()
  {
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("proven");
    QTest::addColumn<int>("sonuc");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("write");
    QTest::newRow("no account") << false << true << 5 << 1 << 3 << true << int(GirisSonucu::BaglantiYok)
                                << false << false;
    QTest::newRow("unknown, other version")
        << true << false << 7 << 1 << 3 << true << int(GirisSonucu::IstekFormu) << true << false;
    QTest::newRow("wrong password") << true << true << 5 << 1 << 3 << false << int(GirisSonucu::Hatali)
                                    << false << false;
    QTest::newRow("wrong password, other version")
        << true << true << 6 << 1 << 3 << false << int(GirisSonucu::Hatali) << true << false;
    QTest::newRow("inactive") << true << true << 5 << 0 << 3 << true << int(GirisSonucu::Pasif) << false
                              << true;
    QTest::newRow("salesperson") << true << true << 5 << 1 << 2 << true << int(GirisSonucu::CariSecimi)
                                 << false << true;
    QTest::newRow("dealer") << true << true << 5 << 1 << 4 << true << int(GirisSonucu::Tamam) << false
                            << true;
    // A release of the same major (5.1) reaches a 5.0 client; an older
    // version never takes a client back.
    QTest::newRow("newer minor") << true << true << 5001000 << 1 << 4 << true << int(GirisSonucu::Tamam)
                                 << (kBuSurum < 5001000) << true;
    QTest::newRow("older version") << true << true << 4 << 1 << 4 << true << int(GirisSonucu::Tamam) << false
                                   << true;
  }
  void decisionsInOrder()
  {
    QFETCH(bool, fetched);
    QFETCH(bool, known);
    QFETCH(int, version);
    QFETCH(int, active);
    QFETCH(int, type);
    QFETCH(bool, proven);
    QFETCH(int, sonuc);
    QFETCH(bool, update);
    QFETCH(bool, write);
    TSonucBilgisi account;
    account.SetVarmi(known);
    account.SetVersion(version);
    account.SetAKTIF(active);
    account.SetMusteriTipi(type);
    // A pure decision from the three inputs, so each row needs no server or dialog.
    const GirisKarari karar = GirisKontrolEt(fetched, account, proven);
    QCOMPARE(int(karar.sonuc), sonuc);
    QCOMPARE(karar.guncelleme, update);
    QCOMPARE(karar.ayarYaz, write);
  }

private:
  static void SetBaglantiKurPauseForTest();
};

#include "server/baglantikur.h"
// Defined after baglantikur.h is included. The no-op pause makes the connection retries run back
// to back.
void TestGirisForm::SetBaglantiKurPauseForTest()
{
  SetBaglantiKurPause([](int) {});
}

// The slots run in declaration order, with init() deleting the settings file before each one.
QTEST_MAIN(TestGirisForm)
#include "tst_girisform.moc"
