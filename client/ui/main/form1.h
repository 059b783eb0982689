#pragma once
// The main window: header with who is logged in and the general menu, the
// search bar, the tab control with one page class per tab, the status
// legend, the banners and the news line, and the refresh a server
// notification asks for. The pages live in their own files (stocklistpage,
// basketpage, itemlistpage, announcementspage, paymentpage here;
// orderhistorypage and balancespage under ui/account).

#include "server/bildirimkanali.h"
#include "server/serverconnection.h"

#include <wire/baglantiu.h>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class AnnouncementsPage;
class BalancesPage;
class BasketPage;
class ItemListPage;
class KayanYazi;
class MainPage;
class OrderHistoryPage;
class PaymentPage;
class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class Tacilisreklam;
class SayacliTabWidget;
class StatementPage;
class StockListPage;
struct MainWindowContext;

// The number as the balances tab counter shows it: the shortest general
// form, no thousands separator (3 → "3", 2.5 → "2.5").
QString KisaSayi(double value);

class TForm1 : public QMainWindow {
  Q_OBJECT
public:
  // When the window's contents (header, search bar, pages, legend, news line)
  // are built: at once, or by FormCreate once the login has been accepted, so
  // that the login window shows without waiting for them.
  enum class Pages { Now, AfterLogin };
  explicit TForm1(QWidget *parent = nullptr, Pages pages = Pages::Now);
  ~TForm1() override;

  // The connection and the login record every page works with.
  ServerConnection &connection() { return bagc; }
  TSonucBilgisi &loginRecord() { return sbilgi; }

  SayacliTabWidget *tabs() const { return sPageControl1; }
  QLineEdit *searchBox() const { return araedit; }
  StockListPage *stockList() const { return sstoklistesi; }
  BasketPage *basket() const { return ssepet; }
  OrderHistoryPage *orderHistory() const { return sonceki; }
  ItemListPage *newItems() const { return syeniler; }
  ItemListPage *campaignItems() const { return skampanyali; }
  AnnouncementsPage *announcements() const { return sTabSheetduyuru; }
  BalancesPage *balances() const { return sTabbakiyeler; }
  PaymentPage *payment() const { return ss; }
  StatementPage *statement() const { return sccariekstre; }
  int openingAdvertisementCount() const { return _acilisadet; }

  // The creation handler: login record, connection, login, user-type
  // adaptation, start-up load. False when the program has ended (reached
  // only under the termination test hook).
  bool FormCreate();

  void KullaniciTipiUygula(); // the user-type adaptation
  void AnaBilgiAl();          // header labels from the login record; user-interface thread
  void BalonYaz();            // tab counters; runs on a worker
  void KayanYaziAl();         // news line text; runs on a worker
  void BannerREsimAl();       // header banner; runs on a worker
  void BannerREsimAlUst();    // upper banner strip; runs on a worker
  void BannerREsimAlAlt();    // lower scrolling banner; runs on a worker
  void AcilisReklamAdetAl();  // advertisement count and the announcements counter; runs on a worker
  // Offers the opening advertisements; user-interface thread. While the user
  // is typing into the search box they wait until the typing pauses.
  void AcilisReklamGoster();
  // News line, banners, advertisement count, tab counters; runs on a worker.
  void IcerikYukle();
  // Where a search text of an announcement or advertisement leads: the
  // campaign or new-item tab, or a stock search.
  void AramaMetniniIzle(const QString &arama);
  void BaslangicYuklemesi(); // the start-up load in the background
  void BildirimKaydet();     // registers the notification callback
  void GeriBildirimAlQue();  // the refresh a notification asks for; user-interface thread
  // The notification channel's link went down (false) or is up again (true):
  // said in the status bar while the channel reconnects by itself; the
  // session goes on without a new login. User-interface thread.
  void BaglantiDurumu(bool up);

  // Search bar.
  bool araeditKeyPress(QKeyEvent *event); // letter folding, Enter searches; true when handled
  void SpeedButton2Click();               // "Ara"
  void SpeedButton1Click();               // "Temizle"
  void musteritusClick();                 // "Başka Cari Seç"

  // General menu.
  void M1Click(); // "Mail Gönder"
  void N4Click(); // "Şifre Değiştirme İsteği"
  void R1Click(); // "Raporlar"

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildHeader();
  void buildSearchBar();
  void buildPages();
  void buildWindow(); // the window's contents, once
  void buildNewsLine();
  QList<MainPage *> pages() const;
  void yenilemeBitti(); // a refresh's end: the advertisements, then a waiting refresh

  TSonucBilgisi sbilgi;
  ServerConnection bagc;
  BildirimKanali kanal;
  std::unique_ptr<MainWindowContext> context_;
  int _acilisadet = 0;
  bool _acilisgoruldu = false;
  bool baglantiKesik_ = false;    // the status bar says the link is down
  bool yenileniyor_ = false;      // a refresh is running
  bool yenilemeBekliyor_ = false; // another notification came meanwhile
  // The advertisements wait while the user types into the search box, so
  // that no key of theirs is taken by the window.
  QElapsedTimer sonAramaTusu_;
  QTimer *reklamBekletme_ = nullptr;
  QPointer<Tacilisreklam> acikReklam_; // the advertisement window while it is open
  bool kullaniciYaziyor() const;

  // Header.
  QWidget *Panel1 = nullptr;
  QLabel *Image1 = nullptr;
  QLabel *kullanicilbl = nullptr;
  QLabel *cariadilbl = nullptr;
  QLabel *saticilbl = nullptr;
  QLabel *GifResim1 = nullptr; // the header banner
  QToolButton *Button3 = nullptr;
  QMenu *Genelmenu = nullptr;
  QAction *HizliSiparis1 = nullptr; // "Hızlı Sipariş" (Ctrl+H)
  QAction *M1 = nullptr;
  QAction *N4 = nullptr;
  QAction *webSitesi = nullptr;
  QAction *G1 = nullptr;
  QAction *R1 = nullptr;

  // Search bar.
  QWidget *Panel2 = nullptr;
  QLineEdit *araedit = nullptr;
  QToolButton *SpeedButton2 = nullptr; // "Ara"
  QToolButton *SpeedButton1 = nullptr; // "Temizle"
  QPushButton *musteritus = nullptr;
  QLabel *RxGIFAnimator2 = nullptr; // the upper banner

  // Tabs.
  SayacliTabWidget *sPageControl1 = nullptr;
  StockListPage *sstoklistesi = nullptr;
  BasketPage *ssepet = nullptr;
  OrderHistoryPage *sonceki = nullptr;
  StatementPage *sccariekstre = nullptr;
  ItemListPage *syeniler = nullptr;
  ItemListPage *skampanyali = nullptr;
  AnnouncementsPage *sTabSheetduyuru = nullptr;
  BalancesPage *sTabbakiyeler = nullptr;
  PaymentPage *ss = nullptr;

  // Legend, lower banner and news line.
  QWidget *Panel3 = nullptr;
  QWidget *Panel5 = nullptr;
  KayanYazi *kayanyazi = nullptr;        // the news line
  KayanYazi *RealTimeMarquee1 = nullptr; // the lower banner
};
