// The stock list as a user sees it: from Enter in the search box to the grid
// showing the rows, for searches of about 100, 1,000 and 10,000 rows, and the
// client's memory for the 10,000-row list.
//
//   build/bench/bench_stoklistesi [ITEMS] [RUNS] [DATA_DIR]
//
// Starts a server in the process on a temporary database of ITEMS parts
// (default 200,000; filling takes a while), or on the demo database in
// DATA_DIR when given (a folder, or a postgresql:// address; ITEMS is then not
// used), logs in as the demo dealer and drives the main window offscreen.

#include "benchsupport.h"

#include "server/servermethods.h"
#include "ui/account/balancespage.h"
#include "ui/account/orderhistorypage.h"
#include "ui/main/announcementspage.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "ui/main/itemlistpage.h"
#include "ui/main/paymentpage.h"
#include "ui/main/stocklistpage.h"
#include "widgets/browserview.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"
#include "widgets/kayanyazi.h"
#include "widgets/sayaclitabwidget.h"

#include "../tests/support/demobackend.h"
#include "../tests/support/formlogin.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Bytes malloc has handed out and not taken back, in every arena: the rows
// are decoded on a loader thread, whose arena mallinfo2() (the main arena
// only) does not see. From malloc_info's totals: the arenas' memory less
// their free chunks, plus the chunks mapped on their own.
double heapInUse()
{
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  if (!out)
    return 0;
  malloc_info(0, out);
  std::fclose(out);
  const QString xml = QString::fromUtf8(text, qsizetype(size));
  std::free(text);
  // The last of each are the totals over all arenas.
  const auto last = [&](const QString &pattern) {
    double value = 0;
    for (const QRegularExpressionMatch &m : QRegularExpression(pattern).globalMatch(xml))
      value = m.captured(1).toDouble();
    return value;
  };
  return last(QStringLiteral("<system type=\"current\" size=\"(\\d+)\"")) -
         last(QStringLiteral("<total type=\"fast\" count=\"\\d+\" size=\"(\\d+)\"")) -
         last(QStringLiteral("<total type=\"rest\" count=\"\\d+\" size=\"(\\d+)\"")) +
         last(QStringLiteral("<total type=\"mmap\" count=\"\\d+\" size=\"(\\d+)\""));
}

// Enter in the search box until the grid has painted the first page of rows
// of the whole list; `firstMs` gets the time until it first painted rows (a
// long list shows its first rows before the rest are read).
double searchMs(TForm1 &form, const QString &text, int *rows, double *firstMs = nullptr)
{
  form.searchBox()->setText(text);
  QAbstractItemView *view = form.stockList()->grid()->view();
  QElapsedTimer timer;
  timer.start();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form.searchBox(), &enter);
  double first = -1;
  // Sleeps until the next event: a wait with a time limit would spin, and
  // take a core from the worker and the server on this machine.
  while (!form.searchBox()->isEnabled()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (first < 0 && view->model()->rowCount() > 0) {
      view->viewport()->repaint();
      first = timer.nsecsElapsed() / 1e6;
    }
  }
  view->viewport()->repaint();
  const double ms = timer.nsecsElapsed() / 1e6;
  *rows = view->model()->rowCount();
  if (firstMs)
    *firstMs = first < 0 ? ms : first;
  return ms;
}

} // namespace

int main(int argc, char *argv[])
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const int items = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

  DemoBackend demo;
  QString error;
  if (argc > 3) {
    std::printf("opening %s...\n", argv[3]);
    std::fflush(stdout);
    if (!demo.open(QString::fromLocal8Bit(argv[3]), &error)) {
      std::fprintf(stderr, "server: %s\n", qPrintable(error));
      return 1;
    }
  } else {
    std::printf("filling %d parts...\n", items);
    std::fflush(stdout);
    if (!demo.start(items, 5, &error)) {
      std::fprintf(stderr, "server: %s\n", qPrintable(error));
      return 1;
    }
  }
  TForm1 form;
  const QString computer = QStringLiteral("DEMO-BAYI-3");
  FormGirisYap(form, demo.port(), computer);
  form.resize(1920, 1080);
  form.show();
  QApplication::processEvents();

  // Find texts near each size among the catalogue's words.
  const QStringList candidates = {QStringLiteral("FREN BALATASI ARKA FIAT DOBLO"),
                                  QStringLiteral("FREN BALATASI ARKA"),
                                  QStringLiteral("AMORTISOR ON"),
                                  QStringLiteral("FILTRE"),
                                  QStringLiteral("FREN"),
                                  QStringLiteral("POLEN FILTRESI"),
                                  QStringLiteral("DOBLO"),
                                  QStringLiteral("YAG FILTRESI CLIO"),
                                  QStringLiteral("BOSCH"),
                                  QStringLiteral("ARKA"),
                                  QStringLiteral("SOL")};
  struct Found {
    QString text;
    int rows = 0;
  };
  std::vector<Found> found;
  for (const QString &text : candidates) {
    int rows = 0;
    searchMs(form, text, &rows);
    found.push_back({text, rows});
  }
  ServerConnection direct;
  direct.setParam(QStringLiteral("Port"), QString::number(demo.port()));
  DemoGirisYap(direct, computer);
  direct.openOrThrow();
  TServerMethods1Client directClient(direct);
  // The server's share: the same search called directly, without the window.
  const auto serverMs = [&](const QString &text) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      auto bilgi = std::make_unique<TSonucBilgisi>();
      bilgi->Kopyala(form.loginRecord());
      QElapsedTimer t;
      t.start();
      directClient.StokAraGetirTarvesa(text, std::move(bilgi));
      times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  std::printf("%-32s %8s %10s %10s %10s %12s %14s\n", "search", "rows", "p50 ms", "min ms", "max ms",
              "server p50", "first rows p50");
  for (int target : {100, 1000, 10000}) {
    const auto best = std::min_element(found.begin(), found.end(), [&](const Found &a, const Found &b) {
      return std::abs(std::log(double(std::max(a.rows, 1)) / target)) <
             std::abs(std::log(double(std::max(b.rows, 1)) / target));
    });
    std::vector<double> times, firsts;
    int rows = 0;
    for (int i = 0; i < runs; ++i) {
      double first = 0;
      times.push_back(searchMs(form, best->text, &rows, &first));
      firsts.push_back(first);
    }
    std::sort(times.begin(), times.end());
    std::sort(firsts.begin(), firsts.end());
    std::printf("%-32s %8d %10.1f %10.1f %10.1f %12.1f %14.1f\n", qPrintable(best->text), rows,
                times[times.size() / 2], times.front(), times.back(), serverMs(best->text),
                firsts[firsts.size() / 2]);
    std::fflush(stdout);
  }
  // Memory of the largest list: the process with the list emptied, then
  // with it shown again (the server's caches are warm by now).
  const Found largest = *std::max_element(found.begin(), found.end(),
                                          [](const Found &a, const Found &b) { return a.rows < b.rows; });
  form.SpeedButton1Click();
  QApplication::processEvents();
  const double heapBefore = heapInUse();
  const long before = ResidentKiB();
  int rows = 0;
  searchMs(form, largest.text, &rows);
  const double heapAfter = heapInUse();
  const long after = ResidentKiB();
  std::printf(
      "memory of the %d-row list: %.1f MiB of heap in use (process RSS %ld KiB empty, %ld KiB shown)\n", rows,
      (heapAfter - heapBefore) / (1024.0 * 1024.0), before, after);
  std::fflush(stdout);
  // The new items' tab, the longest list a dealer opens (every new item of
  // the catalogue): from the load to the whole list in the dataset, and the
  // heap it holds then.
  ItemListPage *newItems = form.newItems();
  const double listBefore = heapInUse();
  QElapsedTimer timer;
  timer.start();
  newItems->load();
  while (newItems->isLoading())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double listMs = timer.nsecsElapsed() / 1e6;
  const double listAfter = heapInUse();
  const int listRows = newItems->rows().RecordCount();
  std::printf(
      "new items' list: %d rows in %.0f ms, %.1f MiB of heap in use (%.0f bytes a row), process RSS %ld "
      "KiB\n",
      listRows, listMs, (listAfter - listBefore) / (1024.0 * 1024.0),
      listRows > 0 ? (listAfter - listBefore) / listRows : 0.0, ResidentKiB());
  demo.stop();
  return 0;
}
