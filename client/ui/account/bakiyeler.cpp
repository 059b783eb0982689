/*
 * Shared logic behind the outstanding-balance list: its column set, which columns each way of
 * opening and each customer type may see, reading one grid row into a BakiyeSatiri, and the
 * arithmetic and input checks of a price change. BakiyeKolonlari builds the columns once, and
 * BakiyeKolonlariUygula then makes some of them available and reports whether prices may be
 * changed. The balance window's row actions go through BakiyeSatiriOku, so a row without a
 * positive STOKHAR_NO yields no line. FiyatOnizle and FiyatKontrolEt compute and validate the
 * values entered when a price is changed.
 */
#include "ui/account/bakiyeler.h"

#include "data/clientdataset.h"
#include "data/formats.h"
#include "ui/account/siparisler.h"
#include "ui/common/fielddictionary.h"
#include "widgets/paraedit.h"

#include <cmath>

QList<GridColumn> BakiyeKolonlari()
{
  // ILKFIYAT, ELDEKI and the two order counts are added with false; these are the ones
  // BakiyeKolonlariUygula later makes available by customer type and opening.
  QList<GridColumn> c = SiparisSatiriKolonlari("INDIRIMYAZI");
  c.append(Kolon("DURUM"));
  GizliEkle(c, {"TARIH", "INDIRIMORANI1", "INDIRIMORANI2", "INDIRIMORANI3", "INDIRIMORANI4"}, true);
  GizliEkle(c,
            {"KUR", "SAAT", "ACIKLAMA", "OEM1", "OEM2", "OEM3", "OEM4", "DIGERADI", "DPKOD", "MARKA", "MODEL",
             "ANAGRUP", "OZELKOD", "PKOD"},
            true);
  GizliEkle(c, {"ILKFIYAT", "ELDEKI", "ALINANSIPARIS", "VERILENSIPARIS"}, false);
  GizliEkle(c, {"SIPARISNO", "STOKHAR_NO"}, false);
  SatirAnahtarlariEkle(c);
  return c;
}

bool BakiyeKolonlariUygula(DataGrid &grid, BakiyeAcilisi acilis, int musteriTipi)
{
  // Example: type 3 opened as a tab gets no stock columns and loses DURUM; type 2 from the order
  // menu gets ILKFIYAT and ELDEKI.
  const bool satici = musteriTipi == 1 || musteriTipi == 2;
  const bool fiyatYetkisi = musteriTipi == 2;
  if (fiyatYetkisi)
    grid.setColumnsAvailable({"ILKFIYAT"}, true);
  switch (acilis) {
  case BakiyeAcilisi::Sekme:
    if (satici)
      grid.setColumnsAvailable({"ELDEKI", "ALINANSIPARIS", "VERILENSIPARIS"}, true);
    if (musteriTipi == 3)
      grid.setColumnsAvailable({"DURUM"}, false);
    break;
  case BakiyeAcilisi::SiparisMenusu:
    if (satici)
      grid.setColumnsAvailable({"ELDEKI"}, true);
    if (musteriTipi == 3)
      grid.setColumnsAvailable({"DURUM"}, false);
    break;
  case BakiyeAcilisi::CariSecimi:
    // Opened from customer selection, all three stock columns become available whatever the type,
    // and DURUM stays.
    grid.setColumnsAvailable({"ELDEKI", "ALINANSIPARIS", "VERILENSIPARIS"}, true);
    break;
  }
  // The window shows or hides its price-change menu item by this result.
  return fiyatYetkisi;
}

std::optional<BakiyeSatiri> BakiyeSatiriOku(const ClientDataSet &ds, int row)
{
  // Out-of-range rows, such as a negative row when nothing is focused, give no line.
  if (row < 0 || row >= ds.RecordCount())
    return std::nullopt;
  auto value = [&](const char *name) {
    const Field *f = ds.FindField(QString::fromLatin1(name));
    return f ? ds.CellValue(row, f->Index()) : QVariant();
  };
  const QVariant stokhar = value("STOKHAR_NO");
  // A missing, null or non-positive STOKHAR_NO gives no line; other missing fields read as 0 or
  // empty through the null QVariant.
  if (stokhar.isNull() || stokhar.toInt() <= 0)
    return std::nullopt;
  BakiyeSatiri s;
  s.stokno = value("STOK_STOKNO").toInt();
  s.sirano = value("SIRANO").toInt();
  s.stokharNo = stokhar.toInt();
  s.idno = value("IDNO").toInt();
  s.miktar = value("MIKTAR").toDouble();
  s.kalan = value("KALAN").toDouble();
  s.teslimEdilen = value("TESLIMEDILEN").toDouble();
  s.birimFiyat = value("BIRIMFIYAT").toDouble();
  s.indirimOrani = value("INDIRIMORANI1").toDouble();
  s.kdv = value("KDV").toDouble();
  s.barkod = value("BARKOD").toString();
  s.aciklama = value("ACIKLAMA").toString();
  s.finishKod = value("FINISHKOD").toString();
  s.marka = value("MARKA").toString();
  s.model = value("MODEL").toString();
  const QVariant eldeki = value("ELDEKI");
  // ELDEKI may arrive as a number or as text; numbers go through BakiyeSayisi, so 0.1 + 0.2 reads
  // "0.3".
  s.eldeki = eldeki.typeId() == QMetaType::Double ? BakiyeSayisi(eldeki.toDouble()) : eldeki.toString();
  return s;
}

QString BakiyeSayisi(double value)
{
  // Fifteen significant digits: 2.5 gives "2.5", 1e20 gives "1e+20".
  return QString::number(value, 'g', 15);
}

FiyatOnizlemesi FiyatOnizle(double fiyat, double indirimOrani, double kdvOrani)
{
  FiyatOnizlemesi o;
  // Example: price 200 with discount 10 gives net 180, and at VAT 20 the price with VAT is 216. A
  // zero or negative discount leaves the price unchanged.
  o.net = indirimOrani > 0 ? fiyat - indirimOrani * fiyat / 100.0 : fiyat;
  o.kdvDahil = o.net * (1.0 + kdvOrani / 100.0);
  return o;
}

QString FiyatKontrolEt(const QString &fiyatYazisi, const QString &indirimYazisi, double *fiyat,
                       double *indirimOrani)
{
  double f = 0, d = 0;
  // The price must parse, be finite and not be negative; zero is accepted.
  if (!ParaEdit::parse(fiyatYazisi, &f) || !std::isfinite(f) || f < 0)
    return QStringLiteral("Lütfen geçerli bir fiyat giriniz !");
  const QString indirim = indirimYazisi.trimmed();
  // An empty discount is not parsed and stays 0.
  if (!indirim.isEmpty() && (!ParaEdit::parse(indirim, &d) || !std::isfinite(d)))
    return QStringLiteral("Lütfen geçerli bir indirim oranı giriniz !");
  // The range is checked on the parsed value, so empty text passes as 0.
  if (d < 0 || d > 100)
    return QStringLiteral("İndirim oranı 0 ile 100 arasında olmalıdır !");
  *fiyat = f;
  *indirimOrani = d;
  // An empty message means valid; the outputs are written only on this path.
  return {};
}
