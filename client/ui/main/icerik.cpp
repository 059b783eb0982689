/*
 * Builds the column tables of the two item-list grids: a shared identity block, then the price
 * columns of each list. YeniKolonlari serves the new-item list and KampanyaKolonlari the campaign
 * list; ItemListPage picks one by its kind. The campaign table also gets a picture column inside
 * the identity block.
 */
#include "ui/main/icerik.h"
#include "ui/common/fielddictionary.h"

namespace {
using K = CellKind;

// The identity columns both lists open with.
QList<GridColumn> kimlikKolonlari(bool resim)
{
  // When resim is true, RESIM goes in between STOK_STOKNO and FINISHKOD. The block is 23 columns
  // without it and 24 with it.
  QList<GridColumn> c = {
      Kolon("OEM1", {.caption = "Oem1", .shown = false, .weight = 2}),
      Kolon("OEM2", {.caption = "Oem2", .shown = false, .weight = 2}),
      Kolon("OEM3", {.caption = "Oem3", .shown = false, .weight = 2}),
      Kolon("BARKOD", {.kind = K::WrappedText, .footer = FooterKind::Count}),
      Kolon("ADI"),
      Kolon("OEM4", {.caption = "Oem4", .shown = false, .weight = 2}),
      Kolon("STOK_STOKNO", {.shown = false, .offered = false}),
  };
  if (resim)
    c.append(Kolon("RESIM"));
  // KALAN, ALINANSIPARIS and VERILENSIPARIS start neither shown nor offered.
  // ItemListPage::applyUserType makes them available for user types 1 and 2.
  c += {
      Kolon("FINISHKOD", {.caption = "Finish Kod", .kind = K::WrappedText}),
      Kolon("URETICIKODU", {.caption = "Üretici Kod", .shown = false, .weight = 2}),
      Kolon("BARKOD_BARKODNO", {.shown = false, .offered = false}),
      Kolon("DIGERADI", {.caption = "Diğer Adı", .shown = false, .weight = 3}),
      Kolon("DPKOD", {.shown = false, .offered = false, .weight = 2}),
      Kolon("OEMNO", {.caption = "Oem No", .shown = false}),
      Kolon("BIRIM"),
      Kolon("MARKA", {.weight = 2, .kind = K::WrappedText}),
      Kolon("MODEL", {.weight = 2, .kind = K::WrappedText}),
      Kolon("ANAGRUP", {.shown = false, .weight = 2}),
      Kolon("OZELKOD", {.shown = false, .weight = 2}),
      Kolon("KALAN", {.caption = "", .shown = false, .offered = false}),
      Kolon("PKOD", {.shown = false, .offered = false}),
      Kolon("KDV", {.shown = false}),
      Kolon("ALINANSIPARIS", {.shown = false, .offered = false}),
      Kolon("VERILENSIPARIS", {.shown = false, .offered = false}),
  };
  return c;
}
} // namespace

QList<GridColumn> YeniKolonlari()
{
  // 23 identity columns plus these 8 make 31. KAMPFIYAT and K are the two that applyUserType
  // withdraws for user type 4 on this list.
  QList<GridColumn> c = kimlikKolonlari(false);
  c += {
      Kolon("FIYAT", {.shown = false}),
      Kolon("K", {.kind = K::YesIcon}),
      Kolon("LISTEFIYAT1"),
      Kolon("KAMPFIYAT"),
      Kolon("INDIRIMYAZI", {.caption = "Indirim Oran"}),
      Kolon("INDIRIM", {.shown = false, .offered = false}),
      Kolon("NETFIYAT"),
      Kolon("KDVDAHIL"),
  };
  return c;
}

QList<GridColumn> KampanyaKolonlari()
{
  // 24 identity columns plus these 9 make 33. Here FIYAT is shown as "Kampanyalı Fiyatı", and
  // DURUM is the only searchable column in either table.
  QList<GridColumn> c = kimlikKolonlari(true);
  c += {
      Kolon("ESKIFIYAT"),
      Kolon("FIYAT", {.caption = "Kampanyalı Fiyatı"}),
      Kolon("Y"),
      Kolon("K"),
      Kolon("INDIRIM", {.shown = false, .offered = false}),
      Kolon("INDIRIMYAZI", {.caption = "İndirim Oran"}),
      Kolon("NETFIYAT"),
      Kolon("KDVDAHIL"),
      Kolon("DURUM", {.searchable = true}),
  };
  return c;
}
