#pragma once
// The pieces under an order's lines that the order detail and the balance
// orders windows share: the order's footer labels, the two note boxes and
// the five totals.

#include <QWidget>

#include <array>

class QFont;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QBoxLayout;
class QPushButton;
class TSiparisDipAyrinti;
struct SiparisToplami;
class QString;

// A titled group of five captioned, selectable value labels, named `names`,
// which fill `labels`.
QGroupBox *BilgiGrubu(const QString &title, const std::array<const char *, 5> &captions,
                      const std::array<const char *, 5> &names, const std::array<QLabel **, 5> &labels,
                      int minimumWidth);
// "Sipariş Bilgileri": status, delivery kind, cargo kind, cargo, placed by.
// Fills the five labels (named _sipdurun, _teslimcinsi, _kargocinsi, _kargo,
// _veren).
QGroupBox *SiparisBilgileriGrubu(const std::array<QLabel **, 5> &labels, int minimumWidth);
// A read-only note box, and a titled group around it.
QPlainTextEdit *NotKutusu(const char *name);
QGroupBox *NotGrubu(const QString &title, QPlainTextEdit *memo);
// "Tutar": Toplam, İndirim Toplam, Ara Toplam, Vergi and Genel Toplam (bold)
// right-aligned. Fills the five labels (named aratoplaml, indiriml,
// nettutarl, vergil, geneltoplaml).
QGroupBox *ToplamGrubu(const QFont &font, int width, const std::array<QLabel **, 5> &labels);

// The footer panel under an order's lines (object name "alt"): "Sipariş
// Bilgileri", "Mesajınız:", "Siparişi Alanın Notu:", "Tutar", and the buttons
// "Excel Kaydet" and "Kapat". The order detail and the balance orders windows
// both show it.
class SiparisDipPaneli : public QWidget {
  Q_OBJECT
public:
  // `bilgiGenisligi` is the least width of "Sipariş Bilgileri",
  // `tutarGenisligi` the width of "Tutar"; the buttons get the object names
  // given.
  SiparisDipPaneli(const QFont &font, int bilgiGenisligi, int tutarGenisligi, const char *excelAdi,
                   const char *kapatAdi);

  // The five totals (the grand total in the grand-total format).
  void ToplamlariYaz(const SiparisToplami &t);
  // A further button above "Excel Kaydet", in the same size.
  void DugmeEkle(QPushButton *dugme);
  // The order's footer; `alanNotu` is the text of "Siparişi Alanın Notu:".
  void DipYaz(const TSiparisDipAyrinti &dip, const QString &alanNotu);

  QLabel *_sipdurun = nullptr;
  QLabel *_teslimcinsi = nullptr;
  QLabel *_kargocinsi = nullptr;
  QLabel *_kargo = nullptr;
  QLabel *_veren = nullptr;
  QPlainTextEdit *_sizin = nullptr;
  QPlainTextEdit *_bizim = nullptr;
  QLabel *aratoplaml = nullptr;
  QLabel *indiriml = nullptr;
  QLabel *nettutarl = nullptr;
  QLabel *vergil = nullptr;
  QLabel *geneltoplaml = nullptr;
  QPushButton *excelKaydet = nullptr; // "Excel Kaydet"
  QPushButton *kapat = nullptr;       // "Kapat"

private:
  QBoxLayout *dugmeler_ = nullptr;
};
