// tarvesa: the ordering client's program entry.

#include "data/formats.h"
#include "platform/startupprobe.h"
#include "server/async.h"
#include "server/transport.h"
#include "ui/common/dugmetusu.h"
#include "ui/common/mesajgoster.h"
#include "ui/main/form1.h"

#include <tarvesa/version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLineEdit>
#include <QScreen>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The program's options: --help and --version print and end the program.
void addOptions(QCommandLineParser &parser)
{
  parser.setApplicationDescription(
      QStringLiteral("Tarvesa Otomotiv B2B: the ordering program of Tarvesa's dealers.\n\n"
                     "Environment: TARVESA_SERVER (host:port of the application server), TARVESA_WEB,\n"
                     "TARVESA_UPDATE, TARVESA_COMPUTER_ID, TARVESA_CA (see the README)."));
  parser.addHelpOption();
  parser.addVersionOption();
}

// --help and --version are answered before any window, and without a
// display: by a core application that ends the program after printing.
void answerHelpAndVersion(int argc, char *argv[])
{
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    asked = asked || arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all" ||
            arg == "--version" || arg == "-v";
  }
  if (!asked)
    return;
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarvesa"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kTarvesaVersion));
  QCommandLineParser parser;
  addOptions(parser);
  parser.process(core); // prints and exits
}

} // namespace

int main(int argc, char *argv[])
{
  answerHelpAndVersion(argc, argv);
  // The embedded browser, a module loaded when a page is first shown, needs
  // its sandbox off when run as root. It shares no OpenGL context with the
  // program: asking for that here would make Qt load the OpenGL stack before
  // the login window, a third of the start-up and 40 MB for nothing.
#ifdef Q_OS_UNIX
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
  QApplication app(argc, argv);
  StartupProbe::installIfAsked(app);
  QApplication::setApplicationName(QStringLiteral("Tarvesa"));
  QApplication::setApplicationVersion(QString::fromLatin1(kTarvesaVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tarvesa.Tarvesa"));
  {
    // Anything the program does not know ends it with a message on the
    // terminal; Qt's own options were taken by the application.
    QCommandLineParser parser;
    addOptions(parser);
    parser.process(app);
  }
  // Numbers and dates in Turkish form whatever the machine's locale.
  TurkceYerelAyarla();

  // The style "Auric".
  QApplication::setStyle(QStringLiteral("Fusion"));
  QFile auric(QStringLiteral(":/auric.qss"));
  if (auric.open(QIODevice::ReadOnly))
    app.setStyleSheet(QString::fromUtf8(auric.readAll()));

  // Return or Enter on a focused button presses it, in every window.
  EnterIleBasarKur(app);

  SetTopLevelErrorHandler(
      [](const QString &text) { MesajGoster(text, mtError, msgButtons({mbOK}), 0, mbOK); });

  // The login window first: the main window's pages are built once it is
  // through.
  TForm1 form(nullptr, TForm1::Pages::AfterLogin);
  if (!form.FormCreate())
    return 0;
  // Every download of the program (pictures, pages, the update) trusts what
  // the connection to the server trusts, from the first moment after the
  // login; before it, the windows that download set it up themselves.
  UseClientTlsForDownloads();
  // Maximised; without a window manager to do it, the screen's size.
  form.setGeometry(form.screen()->availableGeometry());
  form.showMaximized();
  form.searchBox()->setFocus(); // the search box takes the first keys
  return app.exec();
}
