/*
 * Defines the basket grid's columns and totals the basket's selected lines. SepetKolonlari lists
 * the visible columns first and the hidden ones after them, with a footer count and footer sums.
 * SepetToplamHesapla walks every record of the basket dataset and feeds each line whose SEC is 1
 * to wire::AmountTotals. It then copies that object's gross, discount, VAT, net and total into a
 * SepetToplami.
 */
#include "ui/main/sepet.h"

#include "data/clientdataset.h"
#include "ui/common/fielddictionary.h"

#include <wire/pricing.h>

QList<GridColumn> SepetKolonlari()
{
  using K = CellKind;
  // SEC is the selection mark that SepetToplamHesapla reads. It is kept out of the offered columns
  // and out of search. VERILISTARIHI's footer counts the lines, while MIKTAR and NETTUTAR are
  // summed.
  QList<GridColumn> c = {
      Kolon("SEC", {.offered = false, .searchable = false}),
      Kolon("VERILISTARIHI", {.kind = K::Text, .footer = FooterKind::Count}),
      Kolon("BARKOD"),
      Kolon("FINISHKOD"),
      Kolon("OEMNO"),
      Kolon("STOKADI", {.kind = K::Text}),
      Kolon("MIKTAR", {.footer = FooterKind::Sum}),
      Kolon("BIRIMFIYAT"),
      Kolon("TUTAR"),
      Kolon("INDIRIMYAZI", {.caption = "İndirim Oran"}),
      Kolon("NETBIRIMFIYAT"),
      Kolon("NETTUTAR", {.footer = FooterKind::Sum}),
      Kolon("VEREN"),
      Kolon("DURUM", {.searchable = true}),
  };
  // Hidden: the user may show the first ones; the rest are the line's keys.
  c += {
      Kolon("SIPARISNO", {.shown = false}),
      Kolon("TARIH", {.shown = false}),
      Kolon("KDV", {.shown = false}),
      Kolon("VERGITUTARI", {.shown = false, .kind = K::Text}),
      Kolon("KUR", {.shown = false}),
      Kolon("SAAT", {.shown = false}),
      Kolon("ACIKLAMA", {.shown = false}),
      Kolon("OEM1", {.shown = false}),
      Kolon("OEM2", {.shown = false}),
      Kolon("OEM3", {.shown = false}),
      Kolon("OEM4", {.shown = false}),
      Kolon("DIGERADI", {.shown = false}),
      Kolon("DPKOD", {.shown = false}),
      Kolon("MARKA", {.shown = false}),
      Kolon("MODEL", {.shown = false}),
      Kolon("ANAGRUP", {.shown = false}),
      Kolon("OZELKOD", {.shown = false}),
      Kolon("PKOD", {.shown = false}),
      Kolon("INDIRIMORANI4", {.shown = false}),
      Kolon("SIRANO", {.shown = false, .offered = false}),
      Kolon("CARINO", {.shown = false, .offered = false}),
      Kolon("AKTAR", {.shown = false, .offered = false}),
      Kolon("STOKNO", {.shown = false, .offered = false}),
      Kolon("INDIRIMORANI1",
            {.caption = "İndirim Oranı %", .shown = false, .offered = false, .kind = K::Text}),
      Kolon("INDIRIMORANI2", {.shown = false, .offered = false}),
      Kolon("INDIRIMORANI3", {.shown = false, .offered = false}),
      Kolon("INDIRIMTUTAR", {.caption = "İndirim Tutar", .shown = false, .offered = false}),
      Kolon("KURTL", {.shown = false, .offered = false}),
      Kolon("VERENIDNO", {.shown = false, .offered = false}),
      Kolon("TESLIMID", {.shown = false, .offered = false}),
      Kolon("KARGOID", {.shown = false, .offered = false}),
      Kolon("IDNO", {.shown = false, .offered = false}),
      Kolon("VERENSIRANO", {.shown = false, .offered = false}),
      Kolon("CARIKOD", {.caption = "Cari Kod", .shown = false, .offered = false}),
      Kolon("CARIADI", {.caption = "Cari Adı", .shown = false, .offered = false}),
      Kolon("STOK_STOKNO", {.shown = false, .offered = false}),
      Kolon("URETICIKODU", {.shown = false, .offered = false}),
      Kolon("KALAN", {.caption = "Kalan", .shown = false, .offered = false}),
  };
  return c;
}

SepetToplami SepetToplamHesapla(ClientDataSet &sepet)
{
  SepetToplami t;
  // An inactive dataset gives a default SepetToplami, and no record is touched.
  if (!sepet.Active())
    return t;
  // Any of these fields may be missing. A missing amount counts as 0. Without SEC no line counts
  // at all, so every total comes out as for an empty basket.
  const Field *sec = sepet.FindField(QStringLiteral("SEC"));
  const Field *tutar = sepet.FindField(QStringLiteral("TUTAR"));
  const Field *indirim = sepet.FindField(QStringLiteral("INDIRIMTUTAR"));
  const Field *vergi = sepet.FindField(QStringLiteral("VERGITUTARI"));
  // Controls are detached during the walk so a bound grid does not follow every record move. They
  // are turned back on only after the focused record is restored.
  sepet.DisableControls();
  const int recNo = sepet.RecNo();
  wire::AmountTotals sum; // the server sums an order's lines the same way
  sepet.First();
  while (!sepet.Eof()) {
    // Only lines marked 1 count. With two lines of TUTAR 100 and 50, discounts 10 and 0, and only
    // the first one marked, the sums are 100 gross and 10 discount.
    if (sec && sec->AsInteger() == 1)
      sum.add(tutar ? tutar->AsFloat() : 0, indirim ? indirim->AsFloat() : 0, vergi ? vergi->AsFloat() : 0);
    sepet.Next();
  }
  sepet.SetRecNo(recNo); // the focused line stays focused
  sepet.EnableControls();
  // net and total are AmountTotals' own results; they are not worked out here.
  t.toplam = sum.gross;
  t.indirim = sum.discount;
  t.vergi = sum.vat;
  t.net = sum.net();
  t.genel = sum.total();
  return t;
}
