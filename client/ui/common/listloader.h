#pragma once
// The one way a list of the client is loaded from the server in the
// background:
//
//   busy indicator on; the grid disabled, detached and its view locked (and
//   any other widgets given disabled)  ->  the fetch on a worker, over a clone
//   of the connection  ->  the result applied on the user-interface thread,
//   but only when no newer load of the same list started meanwhile  ->  when
//   the last running load has ended, everything given back and `settled`
//   told how the newest load ended.
//
// The loader is a child of its window and the result is handed over in the
// loader's context, so a result never reaches a window that is gone. Failures
// are logged under "tarvesa.ui.lists" with the error's own text.

#include "server/serverconnection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BusyIndicator;
class DataGrid;
class QWidget;
class TServerMethods1Client;
namespace wire {
struct FirstRows;
struct TableMap;
} // namespace wire

class ListLoader : public QObject {
  Q_OBJECT
public:
  struct Outcome {
    bool ok = false;
    bool connected = true;   // false: the server could not be reached
    bool fromServer = false; // the server refused the call: `error` is its own text
    QString error;           // the error's own text when not ok
  };
  // What a failed load tells the user: the server's own text when the server
  // answered with an error, otherwise the connection message.
  static QString message(const Outcome &outcome);

  // `grid` and `busy` may be null (a list that is no grid).
  ListLoader(QObject *owner, DataGrid *grid, BusyIndicator *busy);

  // Widgets disabled while a load runs, besides the grid.
  void setAlsoDisabled(QList<QWidget *> widgets) { alsoDisabled_ = std::move(widgets); }
  // The connect step's report flag (1: it reports a connection failure
  // itself); 0 by default.
  void setConnectionReport(int report) { report_ = report; }
  bool isLoading() const { return running_ > 0; }
  // The list was filled another way: loads still on their way are stale.
  void supersede() { ++newest_; }

  // Fetches with `fetch` on a worker and applies the value with `apply` on
  // the user-interface thread when this load is still the newest. `apply` may
  // throw to mark the answer unusable. `settled` runs once the last running
  // load has ended, with the outcome of the newest one.
  template <class T>
  void load(const ServerConnection &bagc, std::function<T(TServerMethods1Client &)> fetch,
            std::function<void(T &&)> apply, std::function<void(const Outcome &)> settled = {})
  {
    start<T>(bagc, std::move(fetch), std::move(apply), std::move(settled), {});
  }

  // As load, for a table that may be long: as soon as its first `firstRows`
  // rows are read, and while the rest is read, `preview` gets them on the
  // user-interface thread (when this load is still the newest) and the grid
  // shows them, still disabled. `apply` then gets the whole table.
  void loadTable(const ServerConnection &bagc, std::function<wire::TableMap(TServerMethods1Client &)> fetch,
                 std::function<void(wire::TableMap &&)> preview, std::function<void(wire::TableMap &&)> apply,
                 std::function<void(const Outcome &)> settled = {}, int firstRows = 1000);

  // The same steps on the calling thread, for the windows whose lists are
  // filled before they show or while the user waits on the user-interface
  // thread: `work` fetches and fills. The grid is detached and locked meanwhile
  // and given back however `work` ends; a failure is logged and propagates to
  // the caller (and so to the top-level error handler) as it would without
  // the loader.
  template <class Work> void loadHere(Work &&work)
  {
    const int no = begin();
    try {
      work();
    } catch (const std::exception &e) {
      finishHere(no, QString::fromUtf8(e.what()));
      throw;
    } catch (const HelloFailed &failed) {
      finishHere(no, failed.error); // the connect step reports it
      throw;
    } catch (...) {
      finishHere(no, QStringLiteral("unknown error"));
      throw;
    }
    finishHere(no, QString());
  }

  // The worker's part, for callers with their own thread: connects over
  // `connection` and runs `call`, catching every error into the outcome.
  // With `first`, the first rows of a long table go to it while the rest
  // is read.
  static Outcome call(const ServerConnection &connection, int report,
                      const std::function<void(TServerMethods1Client &)> &call,
                      const wire::FirstRows *first = nullptr);

private:
  // load's steps; with `first`, a long table's first rows go to it.
  template <class T>
  void start(const ServerConnection &bagc, std::function<T(TServerMethods1Client &)> fetch,
             std::function<void(T &&)> apply, std::function<void(const Outcome &)> settled,
             std::shared_ptr<const wire::FirstRows> first)
  {
    const int no = begin();
    auto value = std::make_shared<std::optional<T>>();
    std::shared_ptr<const ServerConnection> connection = bagc.clone();
    run(
        connection,
        [fetch = std::move(fetch), value](TServerMethods1Client &client) { *value = fetch(client); },
        [value, apply = std::move(apply)] { apply(std::move(**value)); }, no, std::move(settled),
        std::move(first));
  }
  int begin();
  void run(std::shared_ptr<const ServerConnection> connection,
           std::function<void(TServerMethods1Client &)> fetch, std::function<void()> apply, int no,
           std::function<void(const Outcome &)> settled, std::shared_ptr<const wire::FirstRows> first);
  void showFirst(int no, const std::function<void(wire::TableMap &&)> &preview, wire::TableMap &&rows);
  void finish(int no, Outcome outcome, const std::function<void()> &apply,
              const std::function<void(const Outcome &)> &settled);
  void finishHere(int no, const QString &error); // empty error: it worked

  QPointer<DataGrid> grid_;
  QPointer<BusyIndicator> busy_;
  QList<QWidget *> alsoDisabled_;
  int report_ = 0;
  int newest_ = 0;          // number of the newest load
  int running_ = 0;         // loads still running
  bool newestDone_ = false; // the newest load's result was handed over
  bool viewGiven_ = false;  // first rows shown: the grid attached and its view unlocked
  Outcome newestOutcome_;
};
