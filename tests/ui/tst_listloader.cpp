// The list loader's steps on the calling thread: the grid is held while the
// list is fetched and filled and given back however that ends.

#include "ui/common/listloader.h"
#include "widgets/datagrid.h"

#include <QRegularExpression>
#include <QtTest>

#include <stdexcept>

class TestListLoader : public QObject {
  Q_OBJECT
private slots:
  void loadHereHoldsTheGridAndGivesItBack()
  {
    DataGrid grid;
    ListLoader loader(&grid, &grid, nullptr);
    bool heldInside = false;
    loader.loadHere([&] { heldInside = !grid.isAttached() && !grid.isEnabled() && loader.isLoading(); });
    QVERIFY(heldInside);
    QVERIFY(grid.isAttached());
    QVERIFY(grid.isEnabled());
    QVERIFY(!loader.isLoading());
  }

  void aFailureIsLoggedPassedOnAndTheGridGivenBack()
  {
    DataGrid grid;
    ListLoader loader(&grid, &grid, nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("list load failed.*Sunucu hatası"));
    bool passedOn = false;
    try {
      loader.loadHere([] { throw std::runtime_error("Sunucu hatası"); });
    } catch (const std::runtime_error &e) {
      passedOn = QString::fromUtf8(e.what()) == QStringLiteral("Sunucu hatası");
    }
    QVERIFY(passedOn);
    QVERIFY(grid.isAttached());
    QVERIFY(grid.isEnabled());
    QVERIFY(!loader.isLoading());
  }
};

QTEST_MAIN(TestListLoader)
#include "tst_listloader.moc"
