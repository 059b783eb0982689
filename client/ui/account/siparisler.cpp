/*
 * Builds the column tables of the order grids and the order rules that need no window.
 * SiparisSatiriKolonlari is the shared visible core. The detail and movement tables give it a
 * different discount field and then append hidden columns through GizliEkle: optional ones with
 * true, key fields with false. SiparisToplamHesapla walks a dataset's rows to total an order. The
 * grid helpers adjust widths and column availability on a DataGrid that already has its columns.
 */
#include "ui/account/siparisler.h"

#include "data/clientdataset.h"
#include "data/formats.h"
#include "ui/common/fielddictionary.h"

#include <QFontMetrics>

namespace {

using K = CellKind;

} // namespace

// Only the discount column's field varies between callers: the detail passes INDIRIMYAZI and the
// movements pass INDIRIMORANI1, so the rest of both tables stays the same.
QList<GridColumn> SiparisSatiriKolonlari(const char *indirimAlani)
{
  return {
      Kolon("VERILISTARIHI", {.footer = FooterKind::Count}),
      Kolon("BARKOD"),
      Kolon("FINISHKOD"),
      Kolon("OEMNO"),
      Kolon("STOKADI"),
      Kolon("MIKTAR", {.footer = FooterKind::Sum}),
      Kolon("BIRIMFIYAT"),
      Kolon("TUTAR"),
      Kolon(indirimAlani),
      Kolon("NETBIRIMFIYAT"),
      Kolon("KDV"),
      Kolon("VERGITUTARI"),
      Kolon("NETTUTAR"),
      Kolon("VEREN"),
      Kolon("TESLIMEDILEN"),
      Kolon("KALAN", {.footer = FooterKind::Sum}),
  };
}

void SecmeliSatirKolonlariEkle(QList<GridColumn> &c)
{
  GizliEkle(c,
            {"TARIH", "KUR", "SAAT", "ACIKLAMA", "OEM1", "OEM2", "OEM3", "OEM4", "DIGERADI", "DPKOD", "MARKA",
             "MODEL", "ANAGRUP", "OZELKOD", "PKOD"},
            true);
}

void SatirAnahtarlariEkle(QList<GridColumn> &c)
{
  GizliEkle(c,
            {"SIRANO", "CARINO", "AKTAR", "STOKNO", "INDIRIMTUTAR", "KURTL", "VERENIDNO", "TESLIMID",
             "KARGOID", "IDNO", "VERENSIRANO", "CARIKOD", "CARIADI", "STOK_STOKNO", "URETICIKODU", "TESLIM",
             "KARGO"},
            false);
}

QList<GridColumn> OncekiKolonlari()
{
  QList<GridColumn> c = {
      Kolon("CARINO", {.shown = false, .offered = false}),
      Kolon("IDNO", {.caption = "Sipariş No", .footer = FooterKind::Count}),
      Kolon("TARIH"),
      Kolon("KUR", {.shown = false, .offered = false}),
      Kolon("KURTL", {.caption = "Kur TL", .shown = false, .offered = false}),
      Kolon("VERENIDNO", {.shown = false, .offered = false}),
      Kolon("KARGO", {.caption = "Kargo Türü"}),
      Kolon("TESLIM", {.caption = "Teslim"}),
      Kolon("VEREN"),
      Kolon("CARIKOD", {.caption = "Cari Kod", .shown = false}),
      Kolon("CARIADI", {.caption = "Cari Adı", .shown = false}),
      Kolon("VERGI", {.footer = FooterKind::Sum}),
      Kolon("NETTUTAR", {.footer = FooterKind::Sum}),
      Kolon("TUTAR", {.footer = FooterKind::Sum}),
      Kolon("DURUM", {.kind = K::Text}),
      Kolon("KARGOADI"),
      Kolon("VERENINNOTU"),
      Kolon("ALANNOTU"),
  };
  return c;
}

QList<GridColumn> SiparisAyrintiKolonlari()
{
  QList<GridColumn> c = SiparisSatiriKolonlari("INDIRIMYAZI");
  c.append(Kolon("SIPARISNO", {.shown = false, .weight = 0}));
  // Here all four discount rates are optional hidden columns. The movements table instead shows
  // INDIRIMORANI1 and adds only rates 2 and 3, as unoffered keys.
  GizliEkle(c, {"INDIRIMORANI1", "INDIRIMORANI2", "INDIRIMORANI3", "INDIRIMORANI4"}, true);
  SecmeliSatirKolonlariEkle(c);
  SatirAnahtarlariEkle(c);
  return c;
}

QList<GridColumn> SiparisHareketKolonlari()
{
  QList<GridColumn> c = SiparisSatiriKolonlari("INDIRIMORANI1");
  c.append(Kolon("DURUM"));
  SecmeliSatirKolonlariEkle(c);
  GizliEkle(c, {"ILKFIYAT", "ELDEKI", "ALINANSIPARIS", "VERILENSIPARIS"}, false);
  GizliEkle(c, {"SIPARISNO", "INDIRIMORANI2", "INDIRIMORANI3", "STOKHAR_NO"}, false);
  SatirAnahtarlariEkle(c);
  return c;
}

SiparisToplami SiparisToplamHesapla(ClientDataSet &sepet)
{
  SiparisToplami t;
  if (sepet.Active()) {
    // Each field is looked up once and a missing one reads as zero. VERGITUTARI is the exception:
    // when it is missing, each line's tax is computed from KDV instead.
    const Field *tutar = sepet.FindField(QStringLiteral("TUTAR"));
    const Field *indirim = sepet.FindField(QStringLiteral("INDIRIMTUTAR"));
    const Field *vergi = sepet.FindField(QStringLiteral("VERGITUTARI"));
    const Field *kdv = sepet.FindField(QStringLiteral("KDV"));
    sepet.DisableControls();
    for (sepet.First(); !sepet.Eof(); sepet.Next()) {
      const double satirTutari = tutar ? tutar->AsFloat() : 0;
      const double satirIndirimi = indirim ? indirim->AsFloat() : 0;
      // Every addition is rounded to two decimals, so the totals equal a running sum of rounded
      // amounts rather than one rounded sum.
      t.toplam = IkiHaneYuvarla(t.toplam + satirTutari);
      t.indirim = IkiHaneYuvarla(t.indirim + satirIndirimi);
      // Each line's own VAT, as the basket and the order list count it.
      const double satirVergisi = vergi ? vergi->AsFloat()
                                        : IkiHaneYuvarla(IkiHaneYuvarla(satirTutari - satirIndirimi) *
                                                         (kdv ? kdv->AsFloat() : 0) / 100.0);
      // Without VERGITUTARI the line tax is rounded twice. TUTAR 100, INDIRIMTUTAR 10 and KDV 20
      // give round(90 × 20 / 100) = 18, and the order then has net 90 and genel 108.
      t.vergi = IkiHaneYuvarla(t.vergi + satirVergisi);
    }
    sepet.EnableControls();
  }
  // net and genel are derived after the loop, so a closed dataset returns all zeros.
  t.net = IkiHaneYuvarla(t.toplam - t.indirim);
  t.genel = IkiHaneYuvarla(t.net + t.vergi);
  return t;
}

QString AlanNotuYazisi(const QString &bizimMesaj, const QString &saticiNotu)
{
  // A note of only blanks returns our message untouched. Otherwise an empty message of ours is
  // skipped, so the text starts at the separator; the salesperson's note itself is appended
  // untrimmed.
  if (saticiNotu.trimmed().isEmpty())
    return bizimMesaj;
  QStringList lines;
  if (!bizimMesaj.isEmpty())
    lines.append(bizimMesaj);
  lines << QStringLiteral("----------------------") << QStringLiteral("Satıcı Notu:") << saticiNotu;
  return lines.join(QLatin1Char('\n'));
}

void AltToplamlariSigdir(DataGrid &grid)
{
  grid.fitNumbers();
}

void SatirGenislikleriUygula(DataGrid &grid, int screenWidth)
{
  // The view stays locked across both width passes. fitNumbers runs after applyWidthRule, so
  // footer widening is applied to the widths the rule has just set.
  grid.lockView();
  grid.applyWidthRule(screenWidth);
  AltToplamlariSigdir(grid);
  grid.unlockView();
}

void HareketKolonlariUygula(DataGrid &grid, int musteriTipi)
{
  // Only user types 1, 2 and 3 change the grid. Any other value leaves availability as
  // SiparisHareketKolonlari built it.
  switch (musteriTipi) {
  case 1:
  case 2:
    grid.setColumnsAvailable({"ELDEKI"}, true);
    break;
  case 3:
    grid.setColumnsAvailable({"DURUM"}, false);
    break;
  default:
    break;
  }
}
