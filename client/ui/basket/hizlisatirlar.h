#pragma once
// The lines of a quick order as the dealer brings them: pasted from a
// spreadsheet, a mail or a barcode scanner, typed, or read from a file; and
// what the server's matching made of them.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The message of a quantity that is no whole number from 1 to 10,000.
extern const QString kAdetUyarisi; // "Lütfen 1 ile 10.000 arasında bir adet giriniz !"

struct HizliSatir {
  QString kod;      // the code as written
  QString miktar;   // the quantity as written ("" orders one)
  double adet = 1;  // the quantity read; valid when `gecerli`
  bool gecerli = true;
  // The first line, whose quantity is no number: a header ("Kod;Miktar")
  // when its code names no item either, which only the matching tells.
  bool baslikOlabilir = false;
};

// The window's note when the first line was dropped as a header.
extern const QString kBaslikNotu; // "İlk satır başlık olarak alındı."

// A quantity as a dealer writes it: "3", "1.000" (a thousand), "2,0" or
// "2.0" (two), "2,5". Nothing when it is no number.
std::optional<double> MiktarOku(const QString &metin);

// A line of `kod` and `miktar`, its quantity read and checked (a whole number
// from 1 to 10,000; an empty quantity orders one).
HizliSatir HizliSatirYap(const QString &kod, const QString &miktar);

// Pasted or typed text, one item a line: a code and a quantity separated by
// a tab, a semicolon, blanks or a comma. A line of a code alone orders one.
// Between blanks the last word is the quantity when it is a number as a
// whole ("FEB-106891 2,5" is the code "FEB-106891" and the quantity 2,5; a
// comma just before it separates too: "1K0 615 301, 2"); only a line without
// blanks is split at a comma before a whole number ("ABC-12,3").
// Empty lines are skipped. A first line whose quantity field is a word
// ("Kod;Miktar") is kept, marked `baslikOlabilir`: the matching drops it as
// a header when its code names nothing.
QList<HizliSatir> HizliSatirlariAyir(const QString &metin);

// The rows of a file: the code and quantity columns are found by their
// header ("Kod", "Stok Kodu", "Barkod", "OEM", "Miktar", "Adet", ...) in the
// first row, or are the first two columns (a first row whose quantity is a
// word is then marked `baslikOlabilir`, as a pasted one is).
QList<HizliSatir> HizliSatirlariTablodan(const QList<QStringList> &satirlar);

// How the server's matching ended for one line.
enum class EslesmeSonucu {
  Bekliyor,    // not matched yet (new or changed)
  Bulundu,     // exactly one item
  Secilecek,   // several items: the dealer picks one
  Bulunamadi,  // no item
  SatistaDegil // the one item is no longer sold
};
QString EslesmeMetni(EslesmeSonucu sonuc, int adaySayisi);

// An item the server named for a line.
struct HizliAday {
  int stokno = 0;
  QString kod, barkod, adi, marka;
  double kdv = 0, fiyat = 0, netFiyat = 0;
  std::array<double, 4> indirimler{}; // the cascaded discount rates
  QString indirimYazi;
  int durum = 0;
  bool satisDisi = false;
};

struct HizliSiparisSatiri {
  HizliSatir girdi;
  EslesmeSonucu sonuc = EslesmeSonucu::Bekliyor;
  int adaySayisi = 0;         // items the code names (may be more than listed)
  QList<HizliAday> adaylar;   // the listed ones
  int secilen = -1;           // the chosen candidate; -1 none

  const HizliAday *parca() const { return secilen >= 0 ? &adaylar.at(secilen) : nullptr; }
  // Matched to one item that is sold, with a valid quantity.
  bool hazir() const;
};

namespace wire {
struct TableMap;
}

// The lines of the quick order window and their matching: the window shows
// them, the server matches them; nothing here talks to either.
class HizliSiparisListesi {
public:
  // A quick order holds at most this many lines.
  static constexpr int kEnCokSatir = 2000;

  // Appends lines up to the limit; returns how many did not fit.
  int ekle(const QList<HizliSatir> &satirlar);
  int size() const { return int(satirlar_.size()); }
  const HizliSiparisSatiri &at(int i) const { return satirlar_.at(i); }
  void temizle()
  {
    satirlar_.clear();
    baslikAlindi_ = false;
  }
  void sil(int i);

  // A changed code is matched again; a changed quantity is only checked.
  void kodDegistir(int i, const QString &kod);
  void miktarDegistir(int i, const QString &miktar);
  // Picks candidate `aday` of an ambiguous line.
  void adaySec(int i, int aday);

  // The lines waiting for the server, and their codes one a line (the
  // request's text).
  QList<int> bekleyenler() const;
  static QString eslesmeIstegi(const QList<HizliSiparisSatiri> &satirlar, const QList<int> &hangileri);
  QString eslesmeIstegi(const QList<int> &hangileri) const { return eslesmeIstegi(satirlar_, hangileri); }
  // The server's answer (rows of SATIR = index into `hangileri`) applied to
  // the lines asked for. A line marked `baslikOlabilir` that matched nothing
  // is removed as a header (ozet() then says so); returns whether one was.
  bool eslesmeleriUygula(const QList<int> &hangileri, const wire::TableMap &cevap);

  // The ready lines, and the basket request of them ("stokno<TAB>quantity").
  QList<int> hazirlar() const;
  QString sepetIstegi(const QList<int> &hangileri) const;
  // Removes the lines given (after they went into the basket).
  void kaldir(QList<int> hangileri);

  // The lines as the grid shows them: SIRA, KOD, MIKTAR, SONUC, STOKKODU,
  // BARKOD, STOKADI, MARKA, FIYAT, INDIRIMYAZI, NETFIYAT, NETTUTAR, DURUM.
  wire::TableMap tablo() const;
  // "Bulunan: 3   Seçilecek: 1   Bulunamayan: 2" and the like, and the
  // header note of the last lines added.
  QString ozet() const;

private:
  QList<HizliSiparisSatiri> satirlar_;
  bool baslikAlindi_ = false; // the last lines added began with a header
};
