// A dealer on a real line: the client's own code (the main window, its
// pages and dialogs) against a real server, through a loopback relay that
// delays every byte by half the round trip, sends at most the line's
// bandwidth each way, and holds a new connection's first bytes for one more
// round trip (its TCP handshake). For each step of one login and one order it
// prints the time, the time in round trips and the bytes each way:
//   login -> the main window filled (header, counters, news line, banners),
//   search Enter -> first rows, and -> the whole list,
//   open a stock row (its dialog on screen), add it to the basket,
//   show the basket, mark a line, "Gönder" -> the confirmation dialog,
//   confirm -> the order saved and the basket reloaded.
//
//   build/bench/bench_line [ITEMS | DATA_DIR] [SEARCH] [--per-operation]
//
// ITEMS: demo parts of a new database (default 20000); DATA_DIR: a server
// data folder (e.g. of 1,000,000 parts). --per-operation: a connection per
// operation and no compression, as the client connected before.

#include "server/async.h"
#include "server/serverconnection.h"
#include "ui/basket/onaysip.h"
#include "ui/basket/stokayarinti.h"
#include "ui/common/mesajgoster.h"
#include "ui/content/acilisreklam.h"
#include "ui/main/basketpage.h"
#include "ui/main/form1.h"
#include "ui/main/stocklistpage.h"
#include "widgets/datagrid.h"
#include "widgets/sayaclitabwidget.h"

#include "../tests/support/demobackend.h"
#include "../tests/support/formlogin.h"
#include "../tests/support/loopbackrelay.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>

namespace {

struct Line {
  const char *name;
  int rttMs = 0;
  double downBitsPerSecond = 0; // 0: as fast as loopback
  double upBitsPerSecond = 0;
};

QElapsedTimer &clock()
{
  static QElapsedTimer timer;
  if (!timer.isValid())
    timer.start();
  return timer;
}

// One direction of one connection: bytes leave in order, each once the
// line is free and half the round trip after it was sent.
class Pipe : public QObject {
public:
  Pipe(QTcpSocket *from, QTcpSocket *to, double bitsPerSecond, int oneWayMs, int firstExtraMs,
       std::atomic<qint64> *counter)
      : from_(from), to_(to), bitsPerSecond_(bitsPerSecond), oneWayNs_(qint64(oneWayMs) * 1000000),
        firstExtraNs_(qint64(firstExtraMs) * 1000000), counter_(counter)
  {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { release(); });
    connect(from_, &QTcpSocket::readyRead, this, [this] { take(); });
  }
  void take()
  {
    const QByteArray data = from_->readAll();
    if (data.isEmpty())
      return;
    *counter_ += data.size();
    const qint64 now = clock().nsecsElapsed();
    const qint64 sending = bitsPerSecond_ > 0 ? qint64(data.size() * 8 * 1e9 / bitsPerSecond_) : 0;
    lineFreeNs_ = qMax(now, lineFreeNs_) + sending;
    qint64 due = lineFreeNs_ + oneWayNs_ + std::exchange(firstExtraNs_, 0);
    due = qMax(due, lastDueNs_);
    lastDueNs_ = due;
    queue_.push_back({due, data});
    schedule();
  }
  bool idle() const { return queue_.empty(); }

private:
  void schedule()
  {
    if (queue_.empty() || timer_.isActive())
      return;
    const qint64 wait = queue_.front().dueNs - clock().nsecsElapsed();
    timer_.start(int(qMax<qint64>(0, (wait + 999999) / 1000000)));
  }
  void release()
  {
    const qint64 now = clock().nsecsElapsed();
    while (!queue_.empty() && queue_.front().dueNs <= now) {
      to_->write(queue_.front().data);
      queue_.pop_front();
    }
    schedule();
  }

  struct Pending {
    qint64 dueNs;
    QByteArray data;
  };
  QTcpSocket *from_;
  QTcpSocket *to_;
  double bitsPerSecond_;
  qint64 oneWayNs_;
  qint64 firstExtraNs_;
  std::atomic<qint64> *counter_;
  std::deque<Pending> queue_;
  qint64 lineFreeNs_ = 0;
  qint64 lastDueNs_ = 0;
  QTimer timer_;
};

class LineRelay : public LoopbackRelay {
public:
  explicit LineRelay(quint16 target) : LoopbackRelay(target) {}
  ~LineRelay() override { stopRelay(); }
  void setLine(const Line &line)
  {
    QMutexLocker lock(&mutex_);
    line_ = line;
  }
  qint64 up() const { return up_.load(); }
  qint64 down() const { return down_.load(); }
  int connections() const { return connections_.load(); }

private:
  void relay(QTcpSocket *client) override
  {
    Line line;
    {
      QMutexLocker lock(&mutex_);
      line = line_;
    }
    ++connections_;
    auto *server = new QTcpSocket(client);
    server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    server->connectToHost(QHostAddress::LocalHost, target_);
    const int oneWay = line.rttMs / 2;
    auto *up = new Pipe(client, server, line.upBitsPerSecond, oneWay, line.rttMs, &up_);
    auto *down = new Pipe(server, client, line.downBitsPerSecond, oneWay, 0, &down_);
    up->setParent(client);
    down->setParent(client);
    // Bytes that came before the server side was connected are written on.
    QObject::connect(server, &QTcpSocket::connected, client, [up] { up->take(); });
    auto end = [client, server, up, down] {
      // Whatever is still on its way arrives first.
      auto *drain = new QTimer(client);
      QObject::connect(drain, &QTimer::timeout, client, [=] {
        if (!up->idle() || !down->idle())
          return;
        drain->stop();
        server->disconnectFromHost();
        client->disconnectFromHost();
        client->deleteLater();
      });
      drain->start(5);
    };
    QObject::connect(server, &QTcpSocket::disconnected, client, end);
    QObject::connect(client, &QTcpSocket::disconnected, client, end);
  }

  QMutex mutex_;
  Line line_{"loopback"};
  std::atomic<qint64> up_{0};
  std::atomic<qint64> down_{0};
  std::atomic<int> connections_{0};
};

// Runs the event loop until `done` or 60 s; false on the time limit.
bool waitFor(const std::function<bool()> &done)
{
  QElapsedTimer t;
  t.start();
  QTimer wake;
  wake.start(2);
  while (!done()) {
    if (t.elapsed() > 60000)
      return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

class Steps {
public:
  Steps(const Line &line, LineRelay &relay) : line_(line), relay_(relay) {}
  void begin()
  {
    startNs_ = clock().nsecsElapsed();
    up_ = relay_.up();
    down_ = relay_.down();
    connections_ = relay_.connections();
  }
  // Prints the step begun last, up to now.
  void end(const char *step)
  {
    const double ms = (clock().nsecsElapsed() - startNs_) / 1e6;
    const QString rtts = line_.rttMs > 0 ? QString::number(ms / line_.rttMs, 'f', 1) : QStringLiteral("-");
    std::printf("  %-42s %8.1f ms %6s RTT %9lld B up %10lld B down %3d conn\n", step, ms, qPrintable(rtts),
                relay_.up() - up_, relay_.down() - down_, relay_.connections() - connections_);
  }

private:
  Line line_;
  LineRelay &relay_;
  qint64 startNs_ = 0;
  qint64 up_ = 0, down_ = 0;
  int connections_ = 0;
};

bool roadOfAnOrder(const Line &line, LineRelay &relay, quint16 port, const QString &searchText,
                   bool perOperation)
{
  relay.setLine(line);
  std::printf("%s (round trip %d ms, %s):\n", line.name, line.rttMs,
              line.downBitsPerSecond > 0 ? qPrintable(QStringLiteral("%1 / %2 Mbit/s down / up")
                                                          .arg(line.downBitsPerSecond / 1e6)
                                                          .arg(line.upBitsPerSecond / 1e6))
                                         : "no bandwidth limit");
  ServerConnection::dropKeptLinks();
  Steps steps(line, relay);
  TForm1 form;
  if (perOperation)
    form.connection().setParam(QStringLiteral("Compression"), QStringLiteral("none"));

  bool filled = false;
  Tacilisreklam::ExecHook = [&](Tacilisreklam &) {
    filled = true;
    return int(QDialog::Rejected);
  };
  steps.begin();
  FormGirisYap(form, port, QStringLiteral("DEMO-BAYI-3"));
  form.resize(1920, 1080);
  form.show();
  form.BaslangicYuklemesi();
  if (!waitFor([&] { return filled; })) {
    std::fprintf(stderr, "the main window was not filled (no advertisements?)\n");
    return false;
  }
  steps.end("login -> filled main window");
  Tacilisreklam::ExecHook = nullptr;

  steps.begin();
  form.searchBox()->setFocus();
  form.searchBox()->setText(searchText);
  QTest::keyClick(form.searchBox(), Qt::Key_Return);
  if (!waitFor([&] { return form.stockList()->grid()->view()->model()->rowCount() > 0; }))
    return false;
  steps.end("search Enter -> first rows");
  if (!waitFor([&] { return form.searchBox()->isEnabled(); }))
    return false;
  steps.end(qPrintable(QStringLiteral("  -> all %1 rows").arg(form.stockList()->rows().RecordCount())));

  // A row not yet in the basket.
  ClientDataSet &rows = form.stockList()->rows();
  const int stockColumn = rows.FieldByName(QStringLiteral("STOK_STOKNO"))->Index();
  int row = -1;
  for (int r = 0; r < rows.RecordCount() && row < 0; ++r)
    if (!form.basket()->rows().Locate(QStringLiteral("STOKNO"), rows.CellValue(r, stockColumn)))
      row = r;
  if (row < 0) {
    std::fprintf(stderr, "every row found is in the basket already\n");
    return false;
  }
  form.stockList()->grid()->focusRow(row);
  qint64 shownNs = 0;
  Tstokayarinti::ExecHook = [&](Tstokayarinti &d) {
    steps.end("open a stock row (its dialog)");
    d.adet->setValue(2);
    shownNs = clock().nsecsElapsed();
    steps.begin();
    return int(QDialog::Accepted);
  };
  steps.begin();
  form.basket()->StokSatiriAc(form.stockList()->grid(), form.stockList()->rows(), StokKaynagi::StokListesi);
  Tstokayarinti::ExecHook = nullptr;
  if (!shownNs)
    return false;
  steps.end("add it to the basket");

  steps.begin();
  form.tabs()->setCurrentWidget(form.basket());
  form.basket()->ssepetShow();
  if (!waitFor([&] { return form.basket()->grid()->isEnabled() && form.basket()->rows().Active(); }))
    return false;
  steps.end("show the basket");

  form.basket()->HepsiniSec(0);
  if (!form.basket()->rows().Locate(QStringLiteral("STOKNO"), rows.CellValue(row, stockColumn)))
    return false;
  steps.begin();
  form.basket()->SepetSatiriCiftTik(form.basket()->rows().RecNo() - 1, QStringLiteral("SEC"));
  if (!waitFor([&] { return form.basket()->rows().FieldByName(QStringLiteral("SEC"))->AsInteger() == 1; }))
    return false;
  steps.end("mark the line");

  bool confirmed = false;
  TONAYSIP::ExecHook = [&](TONAYSIP &d) {
    steps.end("\"Gönder\" -> the confirmation dialog");
    d.kargoSecim->buttons().first()->click();
    d.boxkargoClick();
    if (d.kargocombo->currentIndex() <= 0)
      d.kargocombo->setCurrentIndex(1);
    steps.begin();
    d.Button1Click();
    confirmed = true;
    return d.result();
  };
  steps.begin();
  form.basket()->Button1Click();
  TONAYSIP::ExecHook = nullptr;
  if (!confirmed)
    return false;
  steps.end("confirm -> order saved, basket reloaded");
  return true;
}

} // namespace

int main(int argc, char *argv[])
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  QStringList args = app.arguments().mid(1);
  const bool perOperation = args.removeAll(QStringLiteral("--per-operation")) > 0;
  const QString source = args.value(0, QStringLiteral("20000"));
  const QString searchText = args.value(1, QStringLiteral("FİLTRE"));

  DemoBackend demo;
  QString error;
  bool itemsOk = false;
  const int items = source.toInt(&itemsOk);
  if (!(itemsOk ? demo.start(items, 50, &error) : demo.open(source, &error))) {
    std::fprintf(stderr, "server: %s\n", qPrintable(error));
    return 1;
  }
  SetMesajGosterHook(
      [](const MessageRequest &r) { return int(r.buttons & msgButtons({mbYes}) ? mrYes : mrOk); });
  SetTopLevelErrorHandler([](const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
  if (perOperation)
    ServerConnection::setKeepLinks(false);
  std::printf("the road of an order through a line relay (%s, search \"%s\", %s)\n", qPrintable(source),
              qPrintable(searchText),
              perOperation ? "a connection per operation, uncompressed" : "kept connections, compressed");

  LineRelay relay(demo.port());
  const quint16 port = relay.startRelay();
  const Line lines[] = {
      {"loopback", 0},
      {"50 ms", 50},
      {"100 ms", 100},
      {"ADSL", 50, 2e6, 0.5e6},
  };
  for (const Line &line : lines) {
    if (!roadOfAnOrder(line, relay, port, searchText, perOperation)) {
      std::fprintf(stderr, "the road stopped on %s\n", line.name);
      return 1;
    }
    std::fflush(stdout);
  }
  demo.stop();
  return 0;
}
