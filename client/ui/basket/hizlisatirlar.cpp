/*
 * Turns pasted text or spreadsheet rows into quick-order lines and tracks them through matching.
 * HizliSatirlariAyir and HizliSatirlariTablodan produce code and quantity entries, each checked by
 * HizliSatirYap through MiktarOku. HizliSiparisListesi holds the window's lines: ekle adds them,
 * and bekleyenler and eslesmeIstegi build the server request. eslesmeleriUygula reads the reply
 * with that same index list, and adaySec settles lines with several candidates. hazirlar and
 * sepetIstegi produce the basket request, while tablo and ozet render the state.
 */
#include "ui/basket/hizlisatirlar.h"

#include <wire/pricing.h>
#include <wire/tablemap.h>

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

// The same 1 to 10,000 range that HizliSatirYap enforces.
const QString kAdetUyarisi = QStringLiteral("Lütfen 1 ile 10.000 arasında bir adet giriniz !");
const QString kBaslikNotu = QStringLiteral("İlk satır başlık olarak alındı.");

namespace {

// Thousands grouped with dots ("1.000", "12.500,5").
const QRegularExpression &gruplu()
{
  // Needs at least one dot group, so "1.500" reads as 1500 while "1.5" falls through to duz and
  // reads as 1.5.
  static const QRegularExpression re(QStringLiteral("^\\d{1,3}(\\.\\d{3})+(,\\d+)?$"));
  return re;
}
const QRegularExpression &duz()
{
  // Digits with at most one decimal part after a dot or comma. There is no sign, so negative
  // numbers are rejected.
  static const QRegularExpression re(QStringLiteral("^\\d+([.,]\\d+)?$"));
  return re;
}

QString katla(const QString &metin)
{
  // Uppercases with Turkish rules, folds Turkish letters to Latin and drops all but A–Z and
  // digits. "Sipariş Adedi" becomes "SIPARISADEDI" and "Parça No" becomes "PARCANO".
  QString k = QLocale(QLocale::Turkish, QLocale::Turkey).toUpper(metin.trimmed());
  const QString turkce = QStringLiteral("ÇĞİÖŞÜ");
  const QString latin = QStringLiteral("CGIOSU");
  for (QChar &c : k) {
    const qsizetype i = turkce.indexOf(c);
    if (i >= 0)
      c = latin[i];
  }
  k.remove(QRegularExpression(QStringLiteral("[^A-Z0-9]")));
  return k;
}

bool miktarBasligi(const QString &baslik)
{
  static const QStringList adlar{QStringLiteral("MIKTAR"), QStringLiteral("ADET"), QStringLiteral("ADEDI"),
                                 QStringLiteral("QTY"), QStringLiteral("QUANTITY"), QStringLiteral("SIPARISADEDI"),
                                 QStringLiteral("SIPARISMIKTARI")};
  return adlar.contains(katla(baslik));
}

bool kodBasligi(const QString &baslik)
{
  static const QStringList adlar{
      QStringLiteral("KOD"),       QStringLiteral("KODU"),      QStringLiteral("STOKKODU"),
      QStringLiteral("STOKKOD"),   QStringLiteral("PARCAKODU"), QStringLiteral("PARCANO"),
      QStringLiteral("URUNKODU"),  QStringLiteral("BARKOD"),    QStringLiteral("BARKODU"),
      QStringLiteral("OEM"),       QStringLiteral("OEMNO"),     QStringLiteral("FINISHKOD"),
      QStringLiteral("FINISHKODU"), QStringLiteral("CODE"),     QStringLiteral("PARTNO"),
      QStringLiteral("PARTNUMBER")};
  return adlar.contains(katla(baslik));
}

} // namespace

std::optional<double> MiktarOku(const QString &metin)
{
  QString m = metin.trimmed();
  if (m.isEmpty())
    return std::nullopt;
  // Grouping dots are removed first, then the decimal comma becomes a dot: "12.500,5" reads as
  // 12500.5 and "2,5" as 2.5. Empty or other text gives no value.
  if (gruplu().match(m).hasMatch()) {
    m.remove(QLatin1Char('.'));
  } else if (!duz().match(m).hasMatch()) {
    return std::nullopt;
  }
  m.replace(QLatin1Char(','), QLatin1Char('.'));
  bool tamam = false;
  const double deger = m.toDouble(&tamam);
  return tamam ? std::optional<double>(deger) : std::nullopt;
}

HizliSatir HizliSatirYap(const QString &kod, const QString &miktar)
{
  HizliSatir satir;
  satir.kod = kod.trimmed();
  satir.miktar = miktar.trimmed();
  if (satir.miktar.isEmpty()) {
    satir.adet = 1;
    satir.gecerli = true;
    return satir;
  }
  const std::optional<double> adet = MiktarOku(satir.miktar);
  satir.adet = adet.value_or(0);
  // Valid only for whole numbers from 1 to 10,000. "2,5" keeps adet 2.5 but is invalid, and
  // unreadable text gives adet 0; an empty quantity above counts as one valid piece.
  satir.gecerli = adet && *adet >= 1 && *adet <= 10000 && *adet == std::floor(*adet);
  return satir;
}

QList<HizliSatir> HizliSatirlariAyir(const QString &metin)
{
  QList<HizliSatir> satirlar;
  bool ilk = true;
  // Every line-ending style splits the text. Blank lines are skipped and do not use up the
  // first-line slot.
  for (QString satir : metin.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
    satir = satir.trimmed();
    if (satir.isEmpty())
      continue;
    const bool basta = ilk;
    ilk = false;
    QChar ayirac;
    // A tab wins over a semicolon, so a tab-separated line keeps any semicolons inside its fields.
    for (QChar aday : {QLatin1Char('\t'), QLatin1Char(';')})
      if (satir.contains(aday)) {
        ayirac = aday;
        break;
      }
    if (!ayirac.isNull()) {
      // Empty fields are dropped. The first remaining field is the code; with two or more fields
      // the last one is the quantity, and any middle fields are ignored.
      QStringList alanlar = satir.split(ayirac);
      for (QString &a : alanlar)
        a = a.trimmed();
      alanlar.removeAll(QString());
      if (alanlar.isEmpty())
        continue;
      const QString miktar = alanlar.size() > 1 ? alanlar.last() : QString();
      HizliSatir yeni = HizliSatirYap(alanlar.first(), miktar);
      // Only the first line can be a header, and only when its quantity is not a number, as in
      // "Kod;Adet".
      yeni.baslikOlabilir = basta && !miktar.isEmpty() && !MiktarOku(miktar);
      satirlar.append(yeni);
      continue;
    }
    // Blanks: the last word is the quantity when it is a number as a whole
    // ("FEB-106891 2,5", "ABC 1.000"); a comma just before it separates as
    // well ("1K0 615 301, 2"). Its own comma is never split off.
    static const QRegularExpression sonKelime(QStringLiteral("^(.*\\S)\\s+(\\S+)$"));
    static const QRegularExpression sondakiVirgul(QStringLiteral("\\s*,$"));
    const QRegularExpressionMatch m = sonKelime.match(satir);
    if (m.hasMatch() && MiktarOku(m.captured(2))) {
      // "1K0 615 301, 2" gives code "1K0 615 301" and quantity 2. If removing the comma leaves an
      // empty code, the next rule is tried.
      const QString kod = m.captured(1).remove(sondakiVirgul);
      if (!kod.isEmpty()) {
        satirlar.append(HizliSatirYap(kod, m.captured(2)));
        continue;
      }
    }
    // A comma before a whole number where no number follows a blank:
    // "ABC-12,3", "ABC-12 ,3". Quantities are whole, so such a comma
    // separates rather than decimates.
    static const QRegularExpression virgulSonrasi(QStringLiteral("^(.*\\S)\\s*,\\s*(\\d+)$"));
    const QRegularExpressionMatch v = virgulSonrasi.match(satir);
    if (v.hasMatch()) {
      satirlar.append(HizliSatirYap(v.captured(1), v.captured(2)));
      continue;
    }
    // No quantity was found: the whole line is the code and counts as one piece.
    satirlar.append(HizliSatirYap(satir, QString()));
  }
  return satirlar;
}

QList<HizliSatir> HizliSatirlariTablodan(const QList<QStringList> &satirlar)
{
  int kodKolonu = 0;
  int miktarKolonu = 1;
  qsizetype ilkVeri = 0;
  if (!satirlar.isEmpty()) {
    int bulunanKod = -1, bulunanMiktar = -1;
    const QStringList &baslik = satirlar.first();
    // A cell is tested for a code name before a quantity name, so a cell that matches a code name
    // is never taken as the quantity. The first hit of each kind wins.
    for (int i = 0; i < baslik.size(); ++i) {
      if (bulunanKod < 0 && kodBasligi(baslik[i]))
        bulunanKod = i;
      else if (bulunanMiktar < 0 && miktarBasligi(baslik[i]))
        bulunanMiktar = i;
    }
    // A recognised header row is skipped. With no code name, the code is in column 1 when the
    // quantity is in column 0, otherwise in column 0; with no quantity name, every line counts as
    // one piece. Example: ["Adet", "Parça Kodu"] gives code column 1 and quantity column 0. With
    // no recognised header, column 0 is the code and column 1 the quantity.
    if (bulunanKod >= 0 || bulunanMiktar >= 0) {
      ilkVeri = 1;
      kodKolonu = bulunanKod >= 0 ? bulunanKod : (bulunanMiktar == 0 ? 1 : 0);
      miktarKolonu = bulunanMiktar >= 0 ? bulunanMiktar : -1;
    }
  }
  QList<HizliSatir> sonuc;
  for (qsizetype s = ilkVeri; s < satirlar.size(); ++s) {
    const QStringList &satir = satirlar[s];
    // Short rows read missing cells as empty, and a row without a code is skipped.
    const QString kod = satir.value(kodKolonu).trimmed();
    if (kod.isEmpty())
      continue;
    HizliSatir yeni = HizliSatirYap(kod, miktarKolonu >= 0 ? satir.value(miktarKolonu) : QString());
    // A header of other names than ours: the matching tells.
    yeni.baslikOlabilir = s == 0 && !yeni.miktar.isEmpty() && !MiktarOku(yeni.miktar);
    sonuc.append(yeni);
  }
  return sonuc;
}

QString EslesmeMetni(EslesmeSonucu sonuc, int adaySayisi)
{
  switch (sonuc) {
  case EslesmeSonucu::Bekliyor:
    return QStringLiteral("Eşleştirilecek");
  case EslesmeSonucu::Bulundu:
    return QStringLiteral("Bulundu");
  case EslesmeSonucu::Secilecek:
    return QStringLiteral("%1 parça: seçiniz").arg(adaySayisi);
  case EslesmeSonucu::Bulunamadi:
    return QStringLiteral("Bulunamadı");
  case EslesmeSonucu::SatistaDegil:
    return QStringLiteral("Satıştan kalktı");
  }
  return {};
}

// ---- The window's lines ----

bool HizliSiparisSatiri::hazir() const
{
  return girdi.gecerli && sonuc == EslesmeSonucu::Bulundu && parca() && !parca()->satisDisi;
}

int HizliSiparisListesi::ekle(const QList<HizliSatir> &satirlar)
{
  baslikAlindi_ = false;
  int sigmayan = 0;
  for (const HizliSatir &s : satirlar) {
    // Lines beyond kEnCokSatir are counted instead of added, and that count is returned.
    if (satirlar_.size() >= kEnCokSatir) {
      ++sigmayan;
      continue;
    }
    HizliSiparisSatiri satir;
    satir.girdi = s;
    satirlar_.append(satir);
  }
  return sigmayan;
}

void HizliSiparisListesi::sil(int i)
{
  if (i >= 0 && i < satirlar_.size())
    satirlar_.removeAt(i);
}

void HizliSiparisListesi::kodDegistir(int i, const QString &kod)
{
  // An unchanged trimmed code keeps its match. A new code is reparsed with the old quantity, and
  // the line goes back to Bekliyor so bekleyenler picks it up again.
  if (i < 0 || i >= satirlar_.size() || kod.trimmed() == satirlar_[i].girdi.kod)
    return;
  HizliSiparisSatiri &satir = satirlar_[i];
  satir.girdi = HizliSatirYap(kod, satir.girdi.miktar);
  satir.sonuc = EslesmeSonucu::Bekliyor;
  satir.adaylar.clear();
  satir.adaySayisi = 0;
  satir.secilen = -1;
}

void HizliSiparisListesi::miktarDegistir(int i, const QString &miktar)
{
  if (i < 0 || i >= satirlar_.size())
    return;
  // Only the quantity fields change, so the code's match result stays.
  const HizliSatir yeni = HizliSatirYap(satirlar_[i].girdi.kod, miktar);
  satirlar_[i].girdi.miktar = yeni.miktar;
  satirlar_[i].girdi.adet = yeni.adet;
  satirlar_[i].girdi.gecerli = yeni.gecerli;
  satirlar_[i].girdi.baslikOlabilir = false; // the dealer's own quantity
}

void HizliSiparisListesi::adaySec(int i, int aday)
{
  if (i < 0 || i >= satirlar_.size() || aday < 0 || aday >= satirlar_[i].adaylar.size())
    return;
  HizliSiparisSatiri &satir = satirlar_[i];
  satir.secilen = aday;
  // A sold-out choice is recorded as SatistaDegil, which hazir rejects.
  satir.sonuc = satir.adaylar.at(aday).satisDisi ? EslesmeSonucu::SatistaDegil : EslesmeSonucu::Bulundu;
}

QList<int> HizliSiparisListesi::bekleyenler() const
{
  QList<int> sonuc;
  for (int i = 0; i < satirlar_.size(); ++i)
    if (satirlar_[i].sonuc == EslesmeSonucu::Bekliyor)
      sonuc.append(i);
  return sonuc;
}

QString HizliSiparisListesi::eslesmeIstegi(const QList<HizliSiparisSatiri> &satirlar, const QList<int> &hangileri)
{
  QString istek;
  for (int i : hangileri) {
    QString kod = satirlar.at(i).girdi.kod;
    // Line breaks inside a code become blanks, so each code stays on one request line. That line's
    // position is the SATIR the reply refers to. Codes are cut to 100 characters.
    kod.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    istek += kod.left(100) + QLatin1Char('\n');
  }
  return istek;
}

bool HizliSiparisListesi::eslesmeleriUygula(const QList<int> &hangileri, const wire::TableMap &cevap)
{
  const int satirKolonu = cevap.columnIndex(QStringLiteral("SATIR"));
  auto kolon = [&](const char *ad) { return cevap.columnIndex(QString::fromLatin1(ad)); };
  const int adayKolonu = kolon("ADAY"), stokno = kolon("STOKNO"), kod = kolon("STOKKODU"), barkod = kolon("BARKOD"),
            adi = kolon("STOKADI"), marka = kolon("MARKA"), kdv = kolon("KDV"), fiyat = kolon("FIYAT"),
            indirim = kolon("INDIRIMYAZI"), net = kolon("NETFIYAT"), durum = kolon("DURUM"),
            satisDisi = kolon("SATISDISI");
  const int indirimKolonlari[] = {kolon("IND1"), kolon("IND2"), kolon("IND3"), kolon("IND4")};
  // Every requested line is cleared first, so a line with no reply rows ends as Bulunamadi.
  for (int i : hangileri) {
    HizliSiparisSatiri &satir = satirlar_[i];
    satir.adaylar.clear();
    satir.adaySayisi = 0;
    satir.secilen = -1;
  }
  for (const wire::Row &row : cevap.rows) {
    const int sira = row.value(satirKolonu).toInt();
    // Reply rows whose SATIR is not a position in hangileri are ignored. hangileri must be the
    // list the request was built from, with the lines unchanged since then.
    if (sira < 0 || sira >= hangileri.size())
      continue;
    HizliSiparisSatiri &satir = satirlar_[hangileri.at(sira)];
    HizliAday aday;
    aday.stokno = row.value(stokno).toInt();
    aday.kod = row.value(kod).toString();
    aday.barkod = row.value(barkod).toString();
    aday.adi = row.value(adi).toString();
    aday.marka = row.value(marka).toString();
    aday.kdv = row.value(kdv).toDouble();
    aday.fiyat = row.value(fiyat).toDouble();
    aday.indirimYazi = row.value(indirim).toString();
    aday.netFiyat = row.value(net).toDouble();
    aday.durum = row.value(durum).toInt();
    aday.satisDisi = row.value(satisDisi).toInt() != 0;
    for (size_t k = 0; k < 4; ++k)
      aday.indirimler[k] = row.value(indirimKolonlari[k]).toDouble();
    // adaySayisi keeps the largest ADAY value, so it can exceed the candidates actually received.
    // The later pass raises it to at least their number.
    satir.adaySayisi = qMax(satir.adaySayisi, row.value(adayKolonu).toInt());
    satir.adaylar.append(aday);
  }
  for (int i : hangileri) {
    HizliSiparisSatiri &satir = satirlar_[i];
    satir.adaySayisi = qMax(satir.adaySayisi, int(satir.adaylar.size()));
    if (satir.adaylar.isEmpty()) {
      satir.sonuc = EslesmeSonucu::Bulunamadi;
    } else if (satir.adaylar.size() == 1) {
      // A single candidate is chosen at once, as Bulundu or SatistaDegil.
      adaySec(i, 0);
    } else {
      satir.sonuc = EslesmeSonucu::Secilecek;
    }
  }
  // A first line of words whose code names nothing is a header.
  QList<int> basliklar;
  for (int i : hangileri) {
    HizliSiparisSatiri &satir = satirlar_[i];
    if (satir.girdi.baslikOlabilir && satir.sonuc == EslesmeSonucu::Bulunamadi)
      basliklar.append(i);
    // The flag is cleared on each requested line, so a later rematch never drops that line as a
    // header.
    satir.girdi.baslikOlabilir = false;
  }
  kaldir(basliklar);
  baslikAlindi_ = baslikAlindi_ || !basliklar.isEmpty();
  // baslikAlindi_ stays set until the next ekle. True tells the caller that lines were removed and
  // later indexes have shifted.
  return !basliklar.isEmpty();
}

QList<int> HizliSiparisListesi::hazirlar() const
{
  QList<int> sonuc;
  for (int i = 0; i < satirlar_.size(); ++i)
    if (satirlar_[i].hazir())
      sonuc.append(i);
  return sonuc;
}

QString HizliSiparisListesi::sepetIstegi(const QList<int> &hangileri) const
{
  QString istek;
  for (int i : hangileri) {
    const HizliSiparisSatiri &satir = satirlar_.at(i);
    if (satir.hazir())
      istek += QStringLiteral("%1\t%2\n").arg(satir.parca()->stokno).arg(qint64(satir.girdi.adet));
  }
  return istek;
}

void HizliSiparisListesi::kaldir(QList<int> hangileri)
{
  // Removing from the highest index down keeps the remaining indexes valid: [1, 3] removes 3
  // first, then 1.
  std::sort(hangileri.begin(), hangileri.end(), std::greater<int>());
  for (int i : hangileri)
    sil(i);
}

wire::TableMap HizliSiparisListesi::tablo() const
{
  using wire::ColumnType;
  wire::TableMap t;
  // Each row below supplies these 13 values in this order.
  t.columns = {{"SIRA", ColumnType::Int32},        {"KOD", ColumnType::Text, 100},
               {"MIKTAR", ColumnType::Text, 20},   {"SONUC", ColumnType::Text, 40},
               {"STOKKODU", ColumnType::Text, 50}, {"BARKOD", ColumnType::Text, 50},
               {"STOKADI", ColumnType::Text, 200}, {"MARKA", ColumnType::Text, 50},
               {"FIYAT", ColumnType::Double},      {"INDIRIMYAZI", ColumnType::Text, 30},
               {"NETFIYAT", ColumnType::Double},   {"NETTUTAR", ColumnType::Double},
               {"DURUM", ColumnType::Int32}};
  t.rows.reserve(satirlar_.size());
  for (int i = 0; i < satirlar_.size(); ++i) {
    const HizliSiparisSatiri &s = satirlar_.at(i);
    const HizliAday *p = s.parca();
    // An invalid quantity overrides the match text, and an empty quantity shows as 1.
    const QString sonuc = !s.girdi.gecerli ? QStringLiteral("Miktar hatalı") : EslesmeMetni(s.sonuc, s.adaySayisi);
    const QString miktar = s.girdi.miktar.isEmpty() ? QStringLiteral("1") : s.girdi.miktar;
    // Lines without a part get blank cells. NETTUTAR is computed by wire::lineAmounts only for a
    // valid quantity, otherwise it is 0.
    if (p)
      t.rows.append(wire::Row{i + 1, s.girdi.kod, miktar, sonuc, p->kod, p->barkod, p->adi, p->marka, p->fiyat,
                              p->indirimYazi, p->netFiyat,
                              s.girdi.gecerli ? wire::lineAmounts(s.girdi.adet, p->fiyat, p->indirimler, p->kdv).net
                                              : 0.0,
                              p->durum});
    else
      t.rows.append(wire::Row{i + 1, s.girdi.kod, miktar, sonuc, QString(), QString(), QString(), QString(),
                              QVariant(), QString(), QVariant(), QVariant(), QVariant()});
  }
  return t;
}

QString HizliSiparisListesi::ozet() const
{
  int bulunan = 0, secilecek = 0, bulunamayan = 0, hatali = 0;
  for (const HizliSiparisSatiri &s : satirlar_) {
    // The tests run in order, so each line counts in one column at most. Lines still Bekliyor
    // count in none, so the numbers can add up to less than Satır.
    if (!s.girdi.gecerli)
      ++hatali;
    else if (s.hazir())
      ++bulunan;
    else if (s.sonuc == EslesmeSonucu::Secilecek)
      ++secilecek;
    else if (s.sonuc == EslesmeSonucu::Bulunamadi || s.sonuc == EslesmeSonucu::SatistaDegil)
      ++bulunamayan;
  }
  QString metin = QStringLiteral("Satır: %1   Bulunan: %2   Seçilecek: %3   Bulunamayan: %4")
                      .arg(satirlar_.size())
                      .arg(bulunan)
                      .arg(secilecek)
                      .arg(bulunamayan);
  if (hatali > 0)
    metin += QStringLiteral("   Hatalı miktar: %1").arg(hatali);
  // The header note shows until the next ekle clears baslikAlindi_.
  if (baslikAlindi_)
    metin += QStringLiteral("   ") + kBaslikNotu;
  return metin;
}
