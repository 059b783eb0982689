#pragma once
// The order confirmation "Sipariş Onay": delivery kind, cargo kind and firm,
// a message for the wholesaler, who orders for whom and the total; and the
// sending of the basket that opens it.

#include "data/clientdataset.h"
#include "ui/basket/sepetislemi.h"

#include <QDialog>

#include <functional>
#include <optional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The dealer's credit position the confirmation shows beside the order.
struct KrediDurumu {
  double limit = 0;       // the credit limit; 0: none
  double bakiye = 0;      // the account balance (debit − credit)
  double acikSiparis = 0; // open order lines not yet delivered, VAT included
};
// How much an order of `tutar` would pass the limit by; 0 when it does not
// (or there is no limit).
double LimitAsimi(const KrediDurumu &durum, double tutar);
// The lines under the summary: balance, open orders, limit, lined up as the
// summary is ("Bakiye   : 1.234,56 TL").
QString KrediDurumuMetni(const KrediDurumu &durum);
// "Bu sipariş ile kredi limitiniz 1.234,56 TL aşılıyor !"
QString LimitUyarisi(double asim);

class TONAYSIP : public QDialog {
  Q_OBJECT
public:
  // Fills the delivery and cargo kinds from the server (empty lists when it
  // cannot be reached). `mesaj` is the warning shown above the question.
  TONAYSIP(QWidget *AOwner, ServerConnection &_c, const QString &mesaj, const TSonucBilgisi &_sbilgi,
           const QString &_toplam);
  ~TONAYSIP() override;

  // Test seam: when set, SiparisGonder calls it instead of exec().
  static std::function<int(TONAYSIP &)> ExecHook;

  // The choices, valid after "Evet": delivery kind, cargo kind, cargo firm.
  int td = 0;
  int kt = 0;
  int KN = 0;
  ClientDataSet kargo; // the firms of the chosen cargo kind: ADI, SIRANO, UYARI

  QGroupBox *teslimbox = nullptr;      // "Teslim Durumu"
  QButtonGroup *teslimSecim = nullptr; // its radio buttons
  QGroupBox *boxkargo = nullptr;       // "Kargo Türleri"
  QButtonGroup *kargoSecim = nullptr;  // its radio buttons
  QGroupBox *GroupBox1 = nullptr;      // "Kargo"
  QComboBox *kargocombo = nullptr;
  QLabel *uyarikargo = nullptr;
  QGroupBox *GroupBox2 = nullptr; // "Mesaj"
  QPlainTextEdit *aciklamagir = nullptr;
  QLabel *Label2 = nullptr;       // user, dealer, total
  QLabel *Label3 = nullptr;       // the warning
  QLabel *Label1 = nullptr;       // the question
  QLabel *krediLabel = nullptr;   // balance, open orders, limit (hidden without a limit)
  QLabel *limitUyari = nullptr;   // the limit warning (hidden when the order fits)
  QPushButton *Button1 = nullptr; // "Evet"
  QPushButton *Button2 = nullptr; // "Hayır"

  // The id of the checked radio button of a group; nothing when none is.
  static std::optional<int> SeciliKimlik(const QButtonGroup *group);

  // The credit position (read from the server when the dialog opens; nothing
  // when it could not be read) and the order's grand total it is measured
  // against.
  std::optional<KrediDurumu> kredi;
  void SiparisTutari(double tutar);
  double limitAsimi() const;

  void boxkargoClick();
  void kargocomboChange();
  void Button1Click();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void SecenekleriDoldur();
  double tutar_ = 0;

  ServerConnection &bagc;
  int islemCarino_; // the dealer the order is for
};

// "Gönder": checks the basket, asks for confirmation, saves the order. Returns
// true when an order was saved.
bool SiparisGonder(const SepetIslemi &islem, ClientDataSet &sepet, const QString &uyari,
                   const QString &toplam);
