/*
 * Runs list loads numbered by begin(). The fetch runs on a worker through call() over a cloned
 * connection, and finish() applies only the newest number's result. running_ counts the loads in
 * flight, so the grid, busy indicator and extra widgets are taken by the first and given back by
 * the last. loadTable adds showFirst, and viewGiven_ records that showFirst already gave the view
 * back.
 */
#include "ui/common/listloader.h"

#include "server/async.h"
#include "server/baglantikur.h"
#include "server/remoteerror.h"
#include "server/serverconnection.h"
#include "server/servermethods.h"
#include "ui/common/mesajgoster.h"
#include "widgets/busyindicator.h"
#include "widgets/datagrid.h"

#include <wire/answer.h>

#include <QLoggingCategory>
#include <QPointer>

#include <utility>

Q_LOGGING_CATEGORY(lcLists, "tarvesa.ui.lists", QtInfoMsg)

ListLoader::ListLoader(QObject *owner, DataGrid *grid, BusyIndicator *busy)
    : QObject(owner), grid_(grid), busy_(busy)
{
}

QString ListLoader::message(const Outcome &outcome)
{
  // A failed connect, a transport error or a local exception leaves fromServer false, so the user
  // sees the connection message instead of that raw text.
  return outcome.fromServer && !outcome.error.isEmpty() ? outcome.error : kBaglantiKurulamiyor;
}

int ListLoader::begin()
{
  // Only the first of overlapping loads takes the widgets; a second load started while one runs
  // just moves running_ from 1 to 2.
  if (running_++ == 0) {
    if (busy_)
      busy_->start();
    if (grid_) {
      grid_->setEnabled(false);
      grid_->detach();
      grid_->lockView();
    }
    for (QWidget *w : std::as_const(alsoDisabled_))
      w->setEnabled(false);
  }
  // Clearing newestDone_ lets the new load's first rows be shown.
  newestDone_ = false;
  return ++newest_;
}

ListLoader::Outcome ListLoader::call(const ServerConnection &connection, int report,
                                     const std::function<void(TServerMethods1Client &)> &call,
                                     const wire::FirstRows *first)
{
  Outcome outcome;
  // The worker gets its own clone, so showFirstRows and the connect step change only that copy.
  std::unique_ptr<ServerConnection> own = connection.clone();
  if (first)
    own->showFirstRows(*first);
  auto noConnection = [&outcome] {
    outcome.connected = false;
    outcome.error = QStringLiteral("no connection to the server");
    return outcome;
  };
  // A failed connect and a HelloFailed give the same connected=false outcome; `report` lets the
  // connect step show its own message.
  if (!BaglantiKurIlkCagriyla(*own, report))
    return noConnection();
  try {
    TServerMethods1Client client(*own);
    call(client);
    outcome.ok = true;
  } catch (const HelloFailed &) {
    return noConnection();
  } catch (const RemoteError &e) {
    // A transport error counts as unreachable; only other RemoteErrors carry the server's own
    // text.
    outcome.connected = !e.isTransportError();
    outcome.fromServer = outcome.connected;
    outcome.error = e.message();
  } catch (const std::exception &e) {
    outcome.error = QString::fromUtf8(e.what());
  } catch (...) {
    outcome.error = QStringLiteral("unknown error");
  }
  return outcome;
}

void ListLoader::run(std::shared_ptr<const ServerConnection> connection,
                     std::function<void(TServerMethods1Client &)> fetch, std::function<void()> apply, int no,
                     std::function<void(const Outcome &)> settled,
                     std::shared_ptr<const wire::FirstRows> first)
{
  // `call` catches every error, so nothing escapes the work; Await hands the
  // outcome over in the loader's context, and never inside load().
  const int report = report_;
  // The worker fills the shared outcome and the handler reads it once the work has ended; report_
  // was copied so a later setConnectionReport does not touch this load.
  auto outcome = std::make_shared<Outcome>();
  Async([connection, report, fetch = std::move(fetch), outcome, first] {
    *outcome = call(*connection, report, fetch, first.get());
  })->Await(this, [this, no, apply = std::move(apply), settled = std::move(settled), outcome] {
    finish(no, *outcome, apply, settled);
  });
}

void ListLoader::loadTable(const ServerConnection &bagc,
                           std::function<wire::TableMap(TServerMethods1Client &)> fetch,
                           std::function<void(wire::TableMap &&)> preview,
                           std::function<void(wire::TableMap &&)> apply,
                           std::function<void(const Outcome &)> settled, int firstRows)
{
  // The first rows are posted before the worker returns, so they arrive
  // ahead of the whole table; showFirst still drops them once it is there.
  auto first = std::make_shared<wire::FirstRows>();
  first->rows = firstRows;
  // start() calls begin(), which increments newest_, so newest_ + 1 is this load's number; the
  // QPointer drops the rows if the loader is gone.
  first->show = [loader = QPointer<ListLoader>(this), no = newest_ + 1, // the number start() gives the load
                 preview = std::move(preview)](wire::TableMap &&rows) {
    PostToUiThread([loader, no, preview, rows = std::move(rows)]() mutable {
      if (loader)
        loader->showFirst(no, preview, std::move(rows));
    });
  };
  start<wire::TableMap>(bagc, std::move(fetch), std::move(apply), std::move(settled), std::move(first));
}

void ListLoader::showFirst(int no, const std::function<void(wire::TableMap &&)> &preview,
                           wire::TableMap &&rows)
{
  // Rows of a superseded load, or rows arriving after finish() handed over the newest result, are
  // dropped.
  if (no != newest_ || newestDone_)
    return;
  try {
    preview(std::move(rows));
  } catch (const std::exception &e) {
    // The whole table is judged again when it comes.
    qCWarning(lcLists) << parent() << "first rows not shown:" << e.what();
    // After a failed preview the grid stays detached and locked until finish().
    return;
  }
  if (grid_ && !viewGiven_) {
    grid_->attach();
    grid_->unlockView();
    viewGiven_ = true;
  }
}

void ListLoader::finish(int no, Outcome outcome, const std::function<void()> &apply,
                        const std::function<void(const Outcome &)> &settled)
{
  // Only the newest load applies. With loads 1 and 2 running, load 1 ending first skips this block
  // and only moves running_ from 2 to 1.
  if (no == newest_) {
    newestDone_ = true;
    if (outcome.ok) {
      try {
        apply();
      } catch (const std::exception &e) {
        // An apply that throws turns the load into a failure, so settled sees ok=false with the
        // exception's text.
        outcome.ok = false;
        outcome.error = QString::fromUtf8(e.what());
      }
    }
    if (!outcome.ok)
      qCWarning(lcLists) << parent() << "list load failed:" << outcome.error;
    newestOutcome_ = outcome;
  }
  // `settled` here is the callback of whichever load ends last, and it gets the stored outcome of
  // the newest load.
  if (--running_ > 0)
    return; // a newer load gives the list back when it ends
  if (grid_) {
    grid_->attach();
    // The view is unlocked only if showFirst has not done so; exchange also clears the flag for
    // the next load.
    if (!std::exchange(viewGiven_, false))
      grid_->unlockView();
    grid_->setEnabled(true);
  }
  for (QWidget *w : std::as_const(alsoDisabled_))
    w->setEnabled(true);
  if (busy_)
    busy_->stop();
  if (settled)
    settled(newestOutcome_);
}

void ListLoader::finishHere(int no, const QString &error)
{
  Outcome outcome;
  outcome.ok = error.isEmpty();
  outcome.error = error;
  // `work` already filled the list, so apply is empty and no settled runs.
  finish(no, outcome, [] {}, {});
}
