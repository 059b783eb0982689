/*
 * Shows the program's message boxes on the user-interface thread. MesajGoster and the plain-box
 * functions build a MessageRequest, and ask() passes it to the test hook when one is set, or to
 * showBox otherwise. A call from a worker thread blocks until the user-interface thread answers.
 * showBox turns the request's button bits into captions, roles and result codes through kButtons.
 */
#include "ui/common/mesajgoster.h"

#include "server/baglantikur.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QThread>

const QString kBaglantiKurulamiyor = QStringLiteral("Bağlantı Kurulamıyor Lütfen Tekrar Deneyin ...!");

namespace {

// The hook may be set and read from different threads, so both go through this mutex.
QMutex hookMutex;
MessageBoxHook messageHook;

// One row per button: its bit in the request, its caption, its layout role and the result returned
// when it is clicked.
struct ButtonInfo {
  TMsgDlgBtn button;
  const char *caption; // UTF-8
  QMessageBox::ButtonRole role;
  int result;
};

// Buttons in the order the box lays them out.
const ButtonInfo kButtons[] = {
    {mbYes, "Evet", QMessageBox::YesRole, mrYes},
    {mbNo, "Hayır", QMessageBox::NoRole, mrNo},
    {mbOK, "Tamam", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Vazgeç", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "İptal", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "Tekrar", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "Atla", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "All", QMessageBox::AcceptRole, 8},
    {mbNoToAll, "Tümüne Hayır", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, "Tümüne Evet", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, "Yardım", QMessageBox::HelpRole, mrNone},
    {mbClose, "Close", QMessageBox::RejectRole, mrCancel},
};

int showBox(const MessageRequest &request)
{
  QMessageBox box(QApplication::activeWindow());
  switch (request.kind) {
  case mtWarning:
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Uyarı"));
    break;
  case mtError:
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(QStringLiteral("Hata"));
    break;
  case mtInformation:
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Bilgi"));
    break;
  case mtConfirmation:
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("Soru"));
    break;
  case mtCustom:
    box.setWindowTitle(kUygulamaBasligi);
    break;
  }
  // A caption in the request replaces the kind's title; plainBox sets it to the application's
  // title.
  if (!request.caption.isEmpty())
    box.setWindowTitle(request.caption);
  box.setText(request.text);
  QApplication::beep();
  QHash<QAbstractButton *, int> results;
  for (const ButtonInfo &info : kButtons) {
    // A button is added only when its bit is set; msgButtons({mbYes, mbNo}) is 3 and adds Evet,
    // then Hayır.
    if (!(request.buttons & (1u << info.button)))
      continue;
    QPushButton *button = box.addButton(QString::fromUtf8(info.caption), info.role);
    results.insert(button, info.result);
    if (info.button == request.defaultButton) {
      box.setDefaultButton(button);
      button->setFocus();
    }
  }
  box.exec();
  // A clicked button missing from the map, or none at all, gives mrCancel; Yardım maps to mrNone.
  return results.value(box.clickedButton(), mrCancel);
}

int ask(const MessageRequest &request)
{
  // The hook is copied under the lock and called outside it, so a hook may itself call
  // SetMesajGosterHook without blocking on the mutex.
  MessageBoxHook hook;
  {
    QMutexLocker lock(&hookMutex);
    hook = messageHook;
  }
  return hook ? hook(request) : showBox(request);
}

} // namespace

int MesajGoster(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons, quint8 /*reserved*/,
                TMsgDlgBtn defaultButton)
{
  const MessageRequest request{text, kind, buttons, defaultButton, {}};
  QCoreApplication *app = QCoreApplication::instance();
  // Without an application object, or when already on its thread, the request is asked directly.
  if (!app || QThread::currentThread() == app->thread())
    return ask(request);
  // Boxes always open on the user-interface thread; a worker waits for the answer.
  int result = mrNone;
  // BlockingQueuedConnection keeps the worker waiting until the answer is set, which is why
  // request and result can be captured by reference.
  QMetaObject::invokeMethod(
      app, [&] { result = ask(request); }, Qt::BlockingQueuedConnection);
  return result;
}

static void plainBox(const QString &text, TMsgDlgType kind)
{
  // The caption forces the application's title whatever the kind, and the clicked result is
  // discarded.
  MessageRequest request{text, kind, msgButtons({mbOK}), mbOK, kUygulamaBasligi};
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread())
    ask(request);
  else
    QMetaObject::invokeMethod(
        app, [&] { ask(request); }, Qt::BlockingQueuedConnection);
}

void PlatformUyarisi(const QString &text)
{
  plainBox(text, mtWarning);
}
void PlatformMesaji(const QString &text)
{
  plainBox(text, mtCustom);
}
void PlatformHatasi(const QString &text)
{
  plainBox(text, mtError);
}

// An empty hook makes ask() show real boxes again.
void SetMesajGosterHook(MessageBoxHook hook)
{
  QMutexLocker lock(&hookMutex);
  messageHook = std::move(hook);
}

namespace {
// The connection layer reports a connection that could not be made through
// this box; it is installed when the program (or a test) links the box in.
void installConnectionFailureReport()
{
  // A certificate failure gets its own text; every other failure gets the shared connection
  // message.
  SetBaglantiHatasiBildirici([](BaglantiHatasi hata) {
    MesajGoster(hata == BaglantiHatasi::Sertifika ? QString::fromUtf8(kSertifikaDogrulanamadi)
                                                  : kBaglantiKurulamiyor,
                mtError, msgButtons({mbOK}), 0, mbOK);
  });
}
} // namespace
// Registers the report during static initialization, before any connection is made from main.
Q_CONSTRUCTOR_FUNCTION(installConnectionFailureReport)
