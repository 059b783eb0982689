/*
 * Drives the message-box helper through real modal boxes. A timer armed before the box opens finds
 * it as the active modal widget, records its caption, buttons and default button, and presses a
 * key; the box's return code is then compared. The last case installs a hook that answers instead
 * of a box, then clears it again.
 */
#include "ui/common/mesajgoster.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestMesajGoster : public QObject {
  Q_OBJECT

  // Looks at the open box once it is shown, then presses `key` on it.
  int showAndPress(const std::function<int()> &open, Qt::Key key, QString *caption = nullptr,
                   QStringList *buttons = nullptr, QString *focused = nullptr)
  {
    // The timer must be armed before open(), because open() blocks in the box's modal loop. The
    // lambda's reference captures stay valid because showAndPress does not return until open()
    // does.
    QTimer::singleShot(50, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      QVERIFY(box);
      if (caption)
        *caption = box->windowTitle();
      if (buttons)
        for (QAbstractButton *b : box->buttons())
          buttons->append(b->text());
      // The default button is the one Return presses, so its text shows which answer Enter gives.
      if (focused && box->defaultButton())
        *focused = box->defaultButton()->text();
      QTest::keyClick(box, key);
    });
    return open();
  }

private slots:
  void aQuestionWithDefaultNoAnswersNoOnEnter()
  {
    QString caption, focused;
    QStringList buttons;
    const int result = showAndPress(
        [] {
          return MesajGoster("Satırı silmek istiyor musunuz ", mtConfirmation, msgButtons({mbYes, mbNo}), 0,
                             mbNo);
        },
        Qt::Key_Return, &caption, &buttons, &focused);
    // Return on a box whose default is No yields mrNo, not the answer of the first button.
    QCOMPARE(result, int(mrNo));
    QCOMPARE(caption, QStringLiteral("Soru"));
    QCOMPARE(focused, QStringLiteral("Hayır"));
    QVERIFY(buttons.contains("Evet") && buttons.contains("Hayır"));
  }

  void aQuestionWithDefaultYesAnswersYes()
  {
    const int result = showAndPress(
        [] {
          return MesajGoster("Programdan Çıkmak İstiyor musunuz ?", mtConfirmation, msgButtons({mbYes, mbNo}),
                             0, mbYes);
        },
        Qt::Key_Return);
    QCOMPARE(result, int(mrYes));
  }

  void anErrorNoticeHasOneTamamButton()
  {
    QString caption;
    QStringList buttons;
    const int result =
        showAndPress([] { return MesajGoster(kBaglantiKurulamiyor, mtError, msgButtons({mbOK}), 0, mbOK); },
                     Qt::Key_Return, &caption, &buttons);
    QCOMPARE(result, int(mrOk));
    QCOMPARE(caption, QStringLiteral("Hata"));
    QCOMPARE(buttons, QStringList{"Tamam"});
  }

  void captionsByKind_data()
  {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("warning") << int(mtWarning) << "Uyarı";
    QTest::newRow("information") << int(mtInformation) << "Bilgi";
    // The custom kind shows the application's title instead of a caption for the kind.
    QTest::newRow("custom: the application's title") << int(mtCustom) << "Tarvesa Otomotiv B2B";
  }
  void captionsByKind()
  {
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QString seen;
    showAndPress([&] { return MesajGoster("x", TMsgDlgType(kind), msgButtons({mbOK}), 0, mbOK); },
                 Qt::Key_Return, &seen);
    QCOMPARE(seen, caption);
  }

  // The plain boxes carry the application's title, and no display name is
  // set that the desktop would append to every window's caption.
  void plainBoxesCarryTheTitleAndNoSuffix()
  {
    QString seen;
    showAndPress(
        [] {
          PlatformUyarisi("x");
          return 0;
        },
        Qt::Key_Return, &seen);
    QCOMPARE(seen, QStringLiteral("Tarvesa Otomotiv B2B"));
    // The display name equals the application name, so the desktop adds nothing to window
    // captions.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  }

  void aHookAnswersInsteadOfABox()
  {
    SetMesajGosterHook(
        [](const MessageRequest &r) { return r.defaultButton == mbNo ? int(mrNo) : int(mrYes); });
    QCOMPARE(MesajGoster("?", mtConfirmation, msgButtons({mbYes, mbNo}), 0, mbNo), int(mrNo));
    // The hook is cleared so that later tests show real boxes again.
    SetMesajGosterHook(nullptr);
  }
};

QTEST_MAIN(TestMesajGoster)
#include "tst_mesajgoster.moc"
