// The main window: tab captions with counters, the column-width rule, the
// user-type adaptation, the counters from the server, and the quit question.

#include "data/formats.h"
#include "platform/sonlandir.h"
#include "server/async.h"
#include "server/baglantikur.h"
#include "ui/account/balancespage.h"
#include "ui/account/orderhistorypage.h"
#include "ui/common/mesajgoster.h"
#include "ui/content/acilisreklam.h"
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
#include "widgets/kolongenislik.h"
#include "widgets/sayaclitabbar.h"
#include "widgets/sayaclitabwidget.h"

#include "demobackend.h"
#include "demologin.h"
#include "net/notifier.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

// A basket of three unmarked lines as the server sends it; `drop` names a
// column the packet lacks.
wire::TableMap sepetTablosu(const QString &drop = QString())
{
  using wire::ColumnType;
  wire::TableMap t;
  const QList<wire::Column> columns = {{"SIRANO", ColumnType::Int32},
                                       {"SEC", ColumnType::Int32},
                                       {"TUTAR", ColumnType::Double},
                                       {"INDIRIMTUTAR", ColumnType::Double},
                                       {"VERGITUTARI", ColumnType::Double}};
  for (const wire::Column &c : columns)
    if (c.name != drop)
      t.columns.append(c);
  for (int n = 1; n <= 3; ++n) {
    wire::Row row;
    for (const wire::Column &c : std::as_const(t.columns))
      row.append(c.name == "SIRANO" ? QVariant(n) : c.name == "SEC" ? QVariant(0) : QVariant(100.0 * n));
    t.rows.append(row);
  }
  return t;
}

} // namespace

class TestForm1 : public QObject {
  Q_OBJECT

private slots:
  void captions_data()
  {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("title");
    QTest::newRow("zero counter") << "0=Stok Listesi" << 0 << "Stok Listesi";
    QTest::newRow("basket with 7") << "7=Sepet" << 7 << "Sepet";
    QTest::newRow("no equals sign") << "Önceki Siparişler" << 0 << "Önceki Siparişler";
    QTest::newRow("fraction") << "2.5=Bakiyeler" << 2 << "Bakiyeler";
    QTest::newRow("not a number") << "abc=Sepet" << 0 << "Sepet";
    QTest::newRow("empty counter") << "=Sepet" << 0 << "Sepet";
    QTest::newRow("second equals sign kept") << "3=a=b" << 3 << "a=b";
    QTest::newRow("title cut at 100") << "1=" + QString(120, 'x') << 1 << QString(100, 'x');
    QTest::newRow("huge number") << "99999999999=Sepet" << 0 << "Sepet";
  }
  void captions()
  {
    QFETCH(QString, caption);
    QFETCH(int, counter);
    QFETCH(QString, title);
    const TSonuc s = TabBasligiCoz(caption);
    QCOMPARE(s.sayi, counter);
    QCOMPARE(s.baslik, title);
  }

  // Before the server's banner arrives the header shows the default one,
  // at the banner's size.
  void headerBannerHasADefaultPicture()
  {
    TForm1 form;
    const QLabel *banner = form.findChild<QLabel *>("GifResim1");
    QVERIFY(banner);
    QCOMPARE(banner->size(), QSize(409, 100));
    QVERIFY(!banner->pixmap().isNull());
    QVERIFY(!banner->isHidden());
  }

  void paintingACounterDoesNotBreak()
  {
    SayacliTabWidget tabs;
    tabs.addTab(new QWidget, "2.75=Bakiyeler");
    tabs.addTab(new QWidget, "7=Sepet");
    tabs.addTab(new QWidget, QString(150, 'y'));
    tabs.resize(600, 200);
    QImage image(tabs.size(), QImage::Format_ARGB32);
    tabs.render(&image);
    QVERIFY(!image.isNull());
  }

  void tabsWrapIntoRows_data()
  {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rows");
    QTest::newRow("all nine in one row") << 1200 << 1;
    QTest::newRow("1024 pixels: two rows") << 1024 << 2;
    QTest::newRow("narrow: one tab a row") << 100 << 9;
  }
  void tabsWrapIntoRows()
  {
    QFETCH(int, width);
    QFETCH(int, rows);
    SayacliTabBar bar;
    for (int i = 0; i < 9; ++i)
      bar.addTab(QIcon(), QString::number(i) + "=Sekme");
    QCOMPARE(bar.heightForWidth(width), rows * SayacliTabBar::kTabHeight + (rows - 1) * 2);
    bar.resize(width, bar.heightForWidth(width));
    QCOMPARE(bar.tabRect(8).top(), (rows - 1) * (SayacliTabBar::kTabHeight + 2));
    QCOMPARE(bar.tabRect(0).size(), QSize(SayacliTabBar::kTabWidth, SayacliTabBar::kTabHeight));
  }

  void hiddenTabsGiveWayAndClicksSelect()
  {
    SayacliTabWidget tabs;
    QWidget *pages[3] = {new QWidget, new QWidget, new QWidget};
    for (QWidget *page : pages)
      tabs.addTab(page, "Sekme");
    tabs.resize(800, 300);
    QSignalSpy changed(&tabs, &SayacliTabWidget::currentChanged);
    tabs.setCurrentWidget(pages[1]);
    QCOMPARE(tabs.currentWidget(), pages[1]);
    tabs.setTabVisible(1, false); // the current tab hidden: the next one takes over
    QCOMPARE(tabs.currentWidget(), pages[2]);
    QVERIFY(tabs.tabBar()->tabRect(1).isNull());
    QCOMPARE(tabs.tabBar()->tabRect(2).left(), SayacliTabBar::kTabWidth + 2); // moved up beside the first
    tabs.setCurrentWidget(pages[1]);                                          // a hidden tab cannot be chosen
    QCOMPARE(tabs.currentWidget(), pages[2]);
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(0).center());
    QCOMPARE(tabs.currentWidget(), pages[0]);
    QCOMPARE(changed.count(), 3);
  }

  // Ctrl+Tab and Ctrl+PgDn step to the next visible tab, Ctrl+Shift+Tab and
  // Ctrl+PgUp back, wrapping at the ends and passing hidden tabs by.
  void keysStepThroughTheVisibleTabs()
  {
    SetMesajGosterHook([](const MessageRequest &) { return int(mrOk); });
    SetBaglantiKurPause([](int) {});
    {
      TForm1 form;
      form.connection().setParam("Port", "1"); // the pages' loads fail at once
      form.loginRecord().SetMusteriTipi(4);    // no campaign tab
      form.KullaniciTipiUygula();
      SayacliTabWidget *tabs = form.tabs();
      tabs->setTabVisible(tabs->indexOf(form.payment()), false);
      form.show();
      form.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&form));
      QCOMPARE(tabs->currentWidget(), form.stockList());
      QTest::keyClick(&form, Qt::Key_Tab, Qt::ControlModifier);
      QCOMPARE(tabs->currentWidget(), form.basket());
      QTest::keyClick(&form, Qt::Key_PageDown, Qt::ControlModifier);
      QCOMPARE(tabs->currentWidget(), form.orderHistory());
      QTest::keyClick(&form, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
      QCOMPARE(tabs->currentWidget(), form.basket());
      tabs->setCurrentWidget(form.newItems());
      QTest::keyClick(&form, Qt::Key_PageDown, Qt::ControlModifier);
      QCOMPARE(tabs->currentWidget(), form.announcements()); // the hidden campaign tab is passed by
      tabs->setCurrentWidget(form.stockList());
      QTest::keyClick(&form, Qt::Key_PageUp, Qt::ControlModifier);
      QCOMPARE(tabs->currentWidget(), form.balances()); // wraps to the last visible tab
    }
    // The loads the tabs started end before the hooks go.
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    SetBaglantiKurPause(nullptr);
    SetMesajGosterHook(nullptr);
  }

  void downGoesFromTheSearchBoxToTheList()
  {
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.searchBox()->setFocus();
    QTest::keyClick(form.searchBox(), Qt::Key_Down); // an empty list: the box keeps the focus
    QCOMPARE(QApplication::focusWidget(), form.searchBox());
    wire::TableMap found;
    found.columns = {{"STOK_STOKNO", wire::ColumnType::Int32}, {"ADI", wire::ColumnType::Text, 100}};
    for (int n = 1; n <= 3; ++n)
      found.rows.append({n, QStringLiteral("FREN DİSKİ %1").arg(n)});
    form.stockList()->rows().SetData(found);
    QTest::keyClick(form.searchBox(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), form.stockList()->grid()->view());
    QCOMPARE(form.stockList()->grid()->focusedRow(), 0);
  }

  void columnWidths_data()
  {
    QTest::addColumn<QList<int>>("weights");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("weights 1, 2, 3 on 630") << QList<int>{1, 2, 3} << 630 << QList<int>{100, 200, 300};
    QTest::newRow("truncates the unit") << QList<int>{1, 1, 1} << 130 << QList<int>{33, 33, 33};
    QTest::newRow("no weights") << QList<int>{0, 0} << 500 << QList<int>{};
    QTest::newRow("too narrow") << QList<int>{1} << 20 << QList<int>{};
  }
  void columnWidths()
  {
    QFETCH(QList<int>, weights);
    QFETCH(int, width);
    QFETCH(QList<int>, widths);
    QCOMPARE(AgirlikliGenislikler(weights, width), widths);
  }

  void weightedOnlyAboveTheNarrowScreen()
  {
    QVERIFY(!AgirlikliKullan(1152));
    QVERIFY(AgirlikliKullan(1153));
  }

  void shortNumbers()
  {
    QCOMPARE(KisaSayi(3), QStringLiteral("3"));
    QCOMPARE(KisaSayi(2.5), QStringLiteral("2.5"));
    QCOMPARE(KisaSayi(0), QStringLiteral("0"));
  }

  void userTypes_data()
  {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("otherDealer");
    QTest::addColumn<bool>("reports");
    QTest::addColumn<bool>("campaignTab");
    QTest::newRow("salesperson") << 1 << true << true << true;
    QTest::newRow("salesperson with price rights") << 2 << true << true << true;
    QTest::newRow("dealer") << 3 << false << false << true;
    QTest::newRow("dealer without campaigns") << 4 << false << false << false;
  }
  void userTypes()
  {
    QFETCH(int, type);
    QFETCH(bool, otherDealer);
    QFETCH(bool, reports);
    QFETCH(bool, campaignTab);
    TForm1 form;
    form.loginRecord().SetMusteriTipi(type);
    form.KullaniciTipiUygula();
    QCOMPARE(form.findChild<QPushButton *>("musteritus")->isVisibleTo(&form), otherDealer);
    QCOMPARE(form.findChild<QAction *>("R1")->isVisible(), reports);
    QCOMPARE(form.tabs()->isTabVisible(form.tabs()->indexOf(form.campaignItems())), campaignTab);
    // The grids' columns follow the user type.
    const bool staff = type <= 2;
    QCOMPARE(form.stockList()->grid()->isColumnShown("KALAN"), staff);
    QCOMPARE(form.stockList()->grid()->column("VERILENSIPARIS")->offered, staff);
    QCOMPARE(form.basket()->grid()->isColumnShown("KALAN"), staff);
    QCOMPARE(form.basket()->grid()->isColumnShown("DURUM"), type != 3);
    QCOMPARE(form.basket()->grid()->column("DURUM")->offered, type != 3);
    QCOMPARE(form.stockList()->grid()->column("KAMPFIYAT")->offered, campaignTab);
    QCOMPARE(form.stockList()->grid()->isColumnShown("K"), campaignTab);
    // The wide layout brings the price columns back, but not campaign prices
    // for dealers without campaigns.
    form.resize(1600, 900);
    form.stockList()->cxGrid1Resize();
    QCOMPARE(form.stockList()->grid()->isColumnShown("KAMPFIYAT"), campaignTab);
    QVERIFY(form.stockList()->grid()->isColumnShown("KDVDAHIL"));
  }

  // A screen reader and desktop automation find every tab and every button
  // of the main window by its name in the accessibility tree, the menus
  // too, and can press a tab.
  void everyTabAndButtonHasItsAccessibleName()
  {
    TForm1 form;
    form.loginRecord().SetMusteriTipi(2);
    form.KullaniciTipiUygula();
    QList<QAccessibleInterface *> tree;
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
      tree.append(node);
      if (node->role() == QAccessible::Table)
        return; // its cells are its rows'
      for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface *child = node->child(i))
          walk(child);
    };
    walk(QAccessible::queryAccessibleInterface(&form));
    const auto named = [&](QAccessible::Role role, const QString &name) -> QAccessibleInterface * {
      for (QAccessibleInterface *node : std::as_const(tree))
        if (node->role() == role && node->text(QAccessible::Name) == name)
          return node;
      return nullptr;
    };
    // Every tab, by its title; its counter is its description.
    SayacliTabWidget *tabs = form.tabs();
    QVERIFY(named(QAccessible::PageTabList, "Sekmeler"));
    for (int i = 0; i < tabs->count(); ++i) {
      const QString title = TabBasligiCoz(tabs->tabText(i)).baslik;
      QAccessibleInterface *tab = named(QAccessible::PageTab, title);
      QVERIFY2(tab, qPrintable(title));
      QCOMPARE(tab->state().invisible, !tabs->isTabVisible(i));
      QCOMPARE(tab->state().selected, tabs->currentIndex() == i);
      QCOMPARE(QAccessible::queryAccessibleInterface(tabs->widget(i))->text(QAccessible::Name), title);
    }
    tabs->setCaption(form.basket(), "12=Sepet");
    QCOMPARE(named(QAccessible::PageTab, "Sepet")->text(QAccessible::Description), QString("12"));
    // Every button the window shows, the header's menu button among them.
    int buttons = 0;
    for (QAbstractButton *button : form.findChildren<QAbstractButton *>()) {
      // A table's corner button is part of the table.
      if (!button->isVisibleTo(&form) || qobject_cast<QTableView *>(button->parentWidget()))
        continue;
      QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
      QString path;
      for (QObject *o = button; o; o = o->parent())
        path += QString::fromLatin1(o->metaObject()->className()) + ":" + o->objectName() + " ";
      QVERIFY2(tree.contains(node), qPrintable(path + button->text()));
      QVERIFY2(!node->text(QAccessible::Name).isEmpty(),
               qPrintable(button->objectName() + " " + button->toolTip()));
      ++buttons;
    }
    QVERIFY(buttons >= 4);
    QAccessibleInterface *menuButton =
        QAccessible::queryAccessibleInterface(form.findChild<QWidget *>("Button3"));
    QCOMPARE(menuButton->text(QAccessible::Name), QString("Genel Menü"));
    QVERIFY(tree.contains(menuButton));
    QVERIFY(named(QAccessible::EditableText, "Stok Arama"));
    // The menus, the pages' context menus among them.
    const QList<QMenu *> menus = form.findChildren<QMenu *>();
    QVERIFY(menus.size() >= 5);
    for (QMenu *menu : menus) {
      QAccessibleInterface *node = QAccessible::queryAccessibleInterface(menu);
      QCOMPARE(node->role(), QAccessible::PopupMenu);
      QVERIFY2(!node->text(QAccessible::Name).isEmpty(), qPrintable(menu->parent()->objectName()));
    }
    // Pressed, a tab shows its page (pages of their own here: the window's
    // would load from the server).
    SayacliTabWidget pages;
    auto *first = new QWidget, *second = new QWidget;
    pages.addTab(first, "Bir");
    pages.addTab(second, "3=İki");
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(pages.tabBar());
    QCOMPARE(row->childCount(), 2);
    QAccessibleInterface *two = row->child(1);
    QCOMPARE(two->text(QAccessible::Name), QString("İki"));
    QCOMPARE(two->parent(), row);
    QCOMPARE(row->indexOfChild(two), 1);
    QVERIFY(!two->state().selected);
    two->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(pages.currentWidget(), second);
    QVERIFY(two->state().selected);
  }

  // The notification channel's drops and returns are said in the status bar;
  // a first connection says nothing.
  void theStatusBarTellsOfTheLink()
  {
    TForm1 form;
    form.BaglantiDurumu(true);
    QVERIFY(!form.findChild<QStatusBar *>() || form.statusBar()->currentMessage().isEmpty());
    form.BaglantiDurumu(false);
    QCOMPARE(form.statusBar()->currentMessage(),
             QStringLiteral("Sunucu bağlantısı kesildi, yeniden bağlanılıyor..."));
    form.BaglantiDurumu(false);
    QCOMPARE(form.statusBar()->currentMessage(),
             QStringLiteral("Sunucu bağlantısı kesildi, yeniden bağlanılıyor..."));
    form.BaglantiDurumu(true);
    QCOMPARE(form.statusBar()->currentMessage(), QStringLiteral("Sunucu bağlantısı yeniden kuruldu."));
  }

  // The real channel: registered after the login, its drop said in the
  // status bar when the server goes, its return when it is back.
  void theStatusBarFollowsTheRealChannel()
  {
    backend::Notifier notifier;
    DemoBackend demo;
    demo.notifier = &notifier;
    QString error;
    QVERIFY2(demo.start(50, 3, &error), qPrintable(error));
    const quint16 port = demo.port();
    TForm1 form;
    form.connection().setParam("Port", QString::number(port));
    DemoGirisYap(form.connection(), "DEMO-BAYI-3");
    form.loginRecord().SetBILGISAYARID("DEMO-BAYI-3");
    form.show();
    form.BildirimKaydet();
    QTRY_COMPARE_WITH_TIMEOUT(notifier.channelCount(), 1, 10000);
    demo.stop();
    QTRY_COMPARE_WITH_TIMEOUT(form.statusBar()->currentMessage(),
                              QStringLiteral("Sunucu bağlantısı kesildi, yeniden bağlanılıyor..."), 10000);
    demo.server.reset();
    backend::ServerOptions options = TestServerOptions(port);
    options.notifier = &notifier;
    demo.server = std::make_unique<backend::ServerThread>(demo.registry, options);
    QVERIFY(demo.server->start(&error));
    QTRY_COMPARE_WITH_TIMEOUT(form.statusBar()->currentMessage(),
                              QStringLiteral("Sunucu bağlantısı yeniden kuruldu."), 15000);
    demo.stop();
  }

  void headerAndCountersComeFromTheServer()
  {
    DemoBackend demo;
    QString error;
    QVERIFY2(demo.start(100, 3, &error), qPrintable(error));

    TForm1 form;
    form.connection().setParam("Port", QString::number(demo.port()));
    DemoGirisYap(form.connection(), "DEMO-BAYI-3");
    form.loginRecord().SetMusteriTipi(3);
    form.loginRecord().SetCARINO(1);
    form.loginRecord().SetADI("BAYI");
    form.loginRecord().SetCariAdi("KARADENİZ OTO");
    form.loginRecord().SetSaticiAdi("Mehmet");
    form.loginRecord().SetSaticiTelefon("0532");
    form.loginRecord().SetSaticiMail("m@t");
    int offered = 0;
    Tacilisreklam::ExecHook = [&](Tacilisreklam &d) {
      ++offered;
      d.arama = "#KAMPANYA#"; // as a click on a campaign advertisement
      return int(QDialog::Accepted);
    };
    form.BaslangicYuklemesi();
    QTRY_VERIFY(offered == 1); // offered once the load has ended
    // Notifications while the advertisements are open wait for them: one
    // window at a time, and the refreshes one after another.
    int open = 0, mostOpen = 0;
    Tacilisreklam::ExecHook = [&](Tacilisreklam &) {
      mostOpen = qMax(mostOpen, ++open);
      ++offered;
      if (offered == 2) {
        form.GeriBildirimAlQue();
        form.GeriBildirimAlQue();
        QTest::qWait(300); // the window stays open while they arrive
      }
      --open;
      return int(QDialog::Rejected);
    };
    form.GeriBildirimAlQue();
    QTRY_COMPARE(offered, 3); // the refresh, then the one the notifications asked for
    QTest::qWait(300);
    QCOMPARE(offered, 3);
    QCOMPARE(mostOpen, 1);
    Tacilisreklam::ExecHook = nullptr;
    QCOMPARE(form.tabs()->currentWidget(), form.campaignItems());
    QVERIFY(form.openingAdvertisementCount() > 0);
    QCOMPARE(form.tabs()->caption(form.announcements()),
             QString::number(form.openingAdvertisementCount()) + "=Duyurular");
    // A dealer typing into the search box keeps every key: the
    // advertisements wait until the typing pauses.
    offered = 0;
    Tacilisreklam::ExecHook = [&](Tacilisreklam &) {
      ++offered;
      return int(QDialog::Rejected);
    };
    form.searchBox()->clear();
    QTest::keyClicks(form.searchBox(), "fren");
    form.AcilisReklamGoster();
    QCOMPARE(offered, 0);
    QTest::qWait(700);
    QTest::keyClicks(form.searchBox(), " diski");
    QTest::qWait(1000);
    QCOMPARE(offered, 0);
    QTRY_COMPARE(offered, 1);
    QCOMPARE(form.searchBox()->text(), QStringLiteral("FREN DISKI"));
    // A key elsewhere in the window, in the list, holds them back as well.
    QTest::keyClick(form.stockList()->grid()->view(), Qt::Key_Down);
    form.AcilisReklamGoster();
    QTest::qWait(1000);
    QCOMPARE(offered, 1);
    QTRY_COMPARE(offered, 2);
    Tacilisreklam::ExecHook = nullptr;
    // The window itself takes no focus and no key: typing goes on into the
    // search box; a key given to the window closes it and goes nowhere else.
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.searchBox()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(form.findChildren<Tacilisreklam *>().isEmpty(), 3000);
    QTest::qWait(1600); // past the typing pause
    form.AcilisReklamGoster();
    QPointer<Tacilisreklam> ad = form.findChild<Tacilisreklam *>();
    QVERIFY(ad);
    QVERIFY(ad->isVisible());
    QVERIFY(!ad->isModal());
    QCOMPARE(QApplication::activeWindow(), &form);
    form.AcilisReklamGoster();
    QCOMPARE(form.findChildren<Tacilisreklam *>().size(), 1); // one window at most
    QTest::keyClicks(form.searchBox(), " x");
    QCOMPARE(form.searchBox()->text(), QStringLiteral("FREN DISKI X"));
    QTest::keyClick(ad, Qt::Key_Y);
    QTRY_VERIFY(!ad);
    QCOMPARE(form.searchBox()->text(), QStringLiteral("FREN DISKI X"));
    // News line, header banner, upper strip and lower banner from the server.
    QCOMPARE(form.findChild<KayanYazi *>("kayanyazi")->itemCount(), 1);
    QVERIFY(form.findChild<KayanYazi *>("kayanyazi")->isRunning());
    QVERIFY(form.findChild<QLabel *>("GifResim1")->movie() &&
            form.findChild<QLabel *>("GifResim1")->movie()->isValid());
    QVERIFY(form.findChild<QLabel *>("RxGIFAnimator2")->height() > 0 ||
            form.findChild<QLabel *>("RxGIFAnimator2")->maximumHeight() > 0);
    QVERIFY(!form.findChild<KayanYazi *>("RealTimeMarquee1")->isHidden());
    QCOMPARE(form.findChild<QWidget *>("Panel5")->maximumHeight(),
             form.findChild<KayanYazi *>("RealTimeMarquee1")->maximumHeight() + 40);
    QTRY_VERIFY(form.tabs()->caption(form.basket()).endsWith("=Sepet"));
    QCOMPARE(form.tabs()->caption(form.basket()), QStringLiteral("3=Sepet"));
    QVERIFY(form.tabs()->caption(form.newItems()).endsWith("=Yeni Stoklar"));
    QVERIFY(form.tabs()->caption(form.campaignItems()).endsWith("=Kampanyalı"));
    QVERIFY(form.tabs()->caption(form.balances()).endsWith("=Bakiyeler"));
    QCOMPARE(form.findChild<QLabel *>("kullanicilbl")->text(), QStringLiteral("BAYI"));
    QCOMPARE(form.findChild<QLabel *>("saticilbl")->text(),
             QStringLiteral("Mehmet Telefonu: 0532 email: m@t"));
    demo.stop();
  }

  // The server keeps the marks and orders the lines it has marked, so a
  // mark it could not store must not show (nor count in the totals); an
  // unreachable server is reported once, not once per line.
  void marksTheServerDidNotStoreStayOff_data()
  {
    QTest::addColumn<bool>("all");
    QTest::newRow("Hepsini Seç") << true;
    QTest::newRow("double click on Seç") << false;
  }
  void marksTheServerDidNotStoreStayOff()
  {
    QFETCH(bool, all);
    TForm1 form;
    form.connection().setParam("Port", "1"); // nothing listens there
    form.basket()->rows().CopyFromTable(sepetTablosu());
    QStringList messages;
    SetMesajGosterHook([&](const MessageRequest &r) {
      messages.append(r.text);
      return int(mrOk);
    });
    SetBaglantiKurPause([](int) {});
    if (all)
      form.findChild<QPushButton *>("Button4")->click();
    else
      form.basket()->SepetSatiriCiftTik(1, "SEC");
    SetBaglantiKurPause(nullptr);
    SetMesajGosterHook(nullptr);
    QCOMPARE(messages, QStringList{kBaglantiKurulamiyor});
    for (int row = 0; row < form.basket()->rows().RecordCount(); ++row)
      QCOMPARE(
          form.basket()->rows().CellValue(row, form.basket()->rows().FieldByName("SEC")->Index()).toInt(), 0);
    QCOMPARE(form.basket()->totalText("aratoplaml"), FormatFloat(kParaBicimi, 0));
  }

  // A basket packet without the columns marking needs: the buttons do
  // nothing, and the grid keeps following the basket.
  void markingAMalformedBasketChangesNothing_data()
  {
    QTest::addColumn<QString>("missing");
    QTest::newRow("no SEC") << "SEC";
    QTest::newRow("no SIRANO") << "SIRANO";
  }
  void markingAMalformedBasketChangesNothing()
  {
    QFETCH(QString, missing);
    TForm1 form;
    form.basket()->rows().CopyFromTable(sepetTablosu(missing));
    QStringList errors;
    SetTopLevelErrorHandler([&](const QString &text) { errors.append(text); });
    form.findChild<QPushButton *>("Button4")->click();
    form.findChild<QPushButton *>("Button5")->click();
    SetTopLevelErrorHandler(nullptr);
    QVERIFY(!form.basket()->rows().ControlsDisabled());
    QVERIFY(errors.isEmpty());
    QCOMPARE(form.basket()->grid()->visibleRowCount(), 3);
  }

  void quitAsksFirst_data()
  {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ends");
    QTest::newRow("Hayır") << int(mrNo) << false;
    QTest::newRow("Evet") << int(mrYes) << true;
  }
  void quitAsksFirst()
  {
    QFETCH(int, answer);
    QFETCH(bool, ends);
    TForm1 form;
    form.show();
    MessageRequest asked;
    SetMesajGosterHook([&](const MessageRequest &r) {
      asked = r;
      return answer;
    });
    int ended = -1;
    SetSonlandirHook([&](int code) { ended = code; });
    form.close();
    SetMesajGosterHook(nullptr);
    SetSonlandirHook(nullptr);
    QCOMPARE(asked.text, QStringLiteral("Programdan Çıkmak İstiyor musunuz ?"));
    QCOMPARE(asked.kind, mtConfirmation);
    QCOMPARE(asked.defaultButton, mbYes);
    QCOMPARE(ended, ends ? 0 : -1);
    QCOMPARE(form.isVisible(), !ends);
  }
};

int main(int argc, char *argv[])
{
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestForm1 test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_form1.moc"
