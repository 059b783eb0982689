// Return or Enter on a focused button presses it in any window, once.

#include "ui/common/dugmetusu.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

class TestDugmeTusu : public QObject {
  Q_OBJECT
private slots:
  // The Enter handling is installed once on the application, before any window exists. Every test
  // relies on it.
  void initTestCase() { EnterIleBasarKur(*QCoreApplication::instance()); }

  void returnPressesTheFocusedButtonOnce_data()
  {
    QTest::addColumn<bool>("inDialog");
    QTest::addColumn<bool>("toolButton");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::newRow("page button, Return") << false << false << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("page button, keypad Enter")
        << false << false << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("tool button, Return") << false << true << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("dialog button, Return") << true << false << int(Qt::Key_Return) << 0 << 1;
    // With Ctrl held the key is not treated as a press, so the expected count is 0.
    QTest::newRow("Ctrl+Return is left alone")
        << false << false << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
  }
  void returnPressesTheFocusedButtonOnce()
  {
    QFETCH(bool, inDialog);
    QFETCH(bool, toolButton);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, presses);
    // The QDialog row makes sure a dialog's own Return handling does not also fire. pressed would
    // then count 2, or otherPressed would rise.
    std::unique_ptr<QWidget> window(inDialog ? new QDialog : new QWidget);
    auto *layout = new QHBoxLayout(window.get());
    // The other button comes first in the layout, and its counter must stay 0: Return presses only
    // the focused button.
    auto *other = new QPushButton(QStringLiteral("Diğer"));
    QAbstractButton *button = toolButton ? static_cast<QAbstractButton *>(new QToolButton)
                                         : new QPushButton(QStringLiteral("Gönder"));
    // StrongFocus lets setFocus() take effect for the tool button as well as the push button.
    button->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(other);
    layout->addWidget(button);
    int pressed = 0, otherPressed = 0;
    connect(button, &QAbstractButton::clicked, [&] { ++pressed; });
    connect(other, &QAbstractButton::clicked, [&] { ++otherPressed; });
    window->show();
    // The window must be active before setFocus() and the key click, or the focus and the key
    // would not reach the button.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    button->setFocus();
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(pressed, presses);
    QCOMPARE(otherPressed, 0);
  }

  void aCheckBoxIsNotToggledByReturn()
  {
    QWidget window;
    auto *box = new QCheckBox(QStringLiteral("Beni hatırla"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    // Return must not toggle a focused check box, which is not a push or tool button.
    QVERIFY(!box->isChecked());
  }
};

QTEST_MAIN(TestDugmeTusu)
#include "tst_dugmetusu.moc"
