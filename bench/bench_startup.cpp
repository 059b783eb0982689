// Start-up as a user waits for it:
//  1. start -> the login window on screen, for the real program against a
//     bare Qt dialog (bench_bare_dialog), both ended by the start-up probe
//     (TARVESA_STARTUP_PROBE) when their first window is exposed; the runs
//     alternate, so the machine's load falls on both alike.
//  2. with DATA_DIR (a server data folder, e.g. of 1,000,000 parts): login
//     accepted -> the main window filled (header, news line, banners,
//     counters; the moment the opening advertisements are offered), in the
//     process against a server on that folder.
//
//   build/bench/bench_startup [RUNS] [DATA_DIR]
//
// The platform is QT_QPA_PLATFORM's (offscreen when unset).

#include "ui/content/acilisreklam.h"
#include "ui/main/form1.h"

#include "../tests/support/formlogin.h"
#include "../tests/support/testtls.h"

#include "net/appserver.h"
#include "methods/common.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Wall time from starting `program` until it ends; -1 when it did not end
// with code 0 (no probe, or a failure).
double timedRun(const QString &program, const QProcessEnvironment &env)
{
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProgram(program);
  QElapsedTimer t;
  t.start();
  p.start();
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return -1;
  return t.nsecsElapsed() / 1e6;
}

void startToLogin(int runs)
{
  const QString dir = QCoreApplication::applicationDirPath();
  const QString client = qEnvironmentVariable("TARVESA_CLIENT_BIN", dir + QStringLiteral("/../bin/tarvesa"));
  const QString bare = dir + QStringLiteral("/bench_bare_dialog");
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TARVESA_STARTUP_PROBE"), QStringLiteral("1"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("TARVESA_SERVER"), QStringLiteral("127.0.0.1:1"));
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  std::vector<double> ours, baseline;
  timedRun(client, env); // warm the file cache for both
  timedRun(bare, env);
  for (int i = 0; i < runs; ++i) {
    const double a = timedRun(client, env);
    const double b = timedRun(bare, env);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a run failed (%s: %.0f, %s: %.0f)\n", qPrintable(client), a, qPrintable(bare), b);
      return;
    }
    ours.push_back(a);
    baseline.push_back(b);
  }
  const double o = median(ours), b = median(baseline);
  std::printf("start -> login window (%s, %d runs): tarvesa p50 %.1f ms, bare Qt dialog p50 %.1f ms, ratio "
              "%.2f (goal <= 1.5)\n",
              qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), runs, o, b, o / b);
}

void loginToFilledWindow(int runs, const QString &dataDir)
{
  backend::Storage storage(backend::StorageOptions{dataDir, {}});
  QString error;
  if (!storage.open(&error)) {
    std::fprintf(stderr, "storage: %s\n", qPrintable(error));
    return;
  }
  backend::ServerContext context{storage};
  backend::MethodRegistry registry;
  backend::addAllMethods(registry, context);
  backend::ServerThread server(registry, TestServerOptions());
  if (!server.start(&error)) {
    std::fprintf(stderr, "server: %s\n", qPrintable(error));
    return;
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    double filled = -1;
    Tacilisreklam::ExecHook = [&](Tacilisreklam &) {
      filled = t.nsecsElapsed() / 1e6;
      return int(QDialog::Rejected);
    };
    {
      TForm1 form;
      FormGirisYap(form, server.port(), QStringLiteral("DEMO-BAYI-3"));
      t.start(); // the login has been accepted
      form.resize(1920, 1080);
      form.show();
      form.BaslangicYuklemesi();
      // Sleeps until the next event (a wait with a time limit would spin);
      // the timer wakes the loop to check the time limit.
      QTimer wake;
      wake.start(100);
      while (filled < 0 && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Tacilisreklam::ExecHook = nullptr;
    if (filled < 0) {
      std::fprintf(stderr, "the main window was not filled within 20 s (no advertisements?)\n");
      return;
    }
    times.push_back(filled);
  }
  std::printf("login -> filled main window (%s, %d runs): p50 %.1f ms, min %.1f, max %.1f (goal <= 300)\n",
              qPrintable(dataDir), runs, median(times), *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()));
}

} // namespace

int main(int argc, char *argv[])
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  startToLogin(runs);
  std::fflush(stdout);
  if (argc > 2)
    loginToFilledWindow(runs, QString::fromLocal8Bit(argv[2]));
  return 0;
}
