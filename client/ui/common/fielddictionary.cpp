/*
 * Holds a fixed table that maps field names to column defaults (caption, cell kind, weight and
 * minimum digits) and builds grid columns from it. Kolon looks a field up once, copies the entry's
 * defaults into a GridColumn, then lets a KolonFarki replace what it sets; GizliEkle uses Kolon to
 * append hidden columns in bulk. Lookups are exact and case-sensitive. A field absent from the
 * table keeps only its name and GridColumn's own defaults before the overrides apply.
 */
#include "ui/common/fielddictionary.h"

#include <QHash>

namespace {

// Members left out of an entry's initializer keep the defaults below, so {"Miktar"} means plain
// text, weight 1 and no minimum digits.
struct Entry {
  // Kolon converts this literal as UTF-8; an empty literal gives the column an empty caption
  // unless the caller supplies one.
  const char *caption;
  CellKind kind = CellKind::Text;
  // Copied into GridColumn::weight unless the caller overrides it; the table uses values from 1 to
  // 5.
  int weight = 1;
  // Only the table sets this; Kolon offers no override for it, so BARKOD keeps 13 whatever the
  // caller passes.
  int digits = 0; // never narrower than this many digits
};

using K = CellKind;

// Built once, on the first call, as a function-local static, which C++ initialises only once even
// across threads; it is returned by reference, so lookups copy nothing.
const QHash<QString, Entry> &dictionary()
{
  // Keys match exactly: TARIH and Tarih, or TUTAR and Tutar, are different entries, and Tutar is
  // Money with an empty caption while TUTAR has a caption. A field listed with an empty caption is
  // known but captionless, unlike an unknown field, which keeps GridColumn's default caption.
  // Several fields share a caption, for example MIKTAR and STOKHAR_MIKTAR, or INDIRIMYAZI and
  // INDIRIMORANI1.
  static const QHash<QString, Entry> entries = {
      // An order line.
      {QStringLiteral("VERILISTARIHI"), {"Sipariş Tarihi", K::WrappedText}},
      {QStringLiteral("BARKOD"), {"Barkod", K::Text, 2, 13}}, // EAN-13
      {QStringLiteral("FINISHKOD"), {"FinishKod", K::Text, 2}},
      {QStringLiteral("OEMNO"), {"OEMNo", K::Text, 2}},
      {QStringLiteral("STOKADI"), {"Stok Açıklama", K::WrappedText, 3}},
      {QStringLiteral("MIKTAR"), {"Miktar"}},
      {QStringLiteral("BIRIMFIYAT"), {"Birim Fiyat", K::Money}},
      {QStringLiteral("TUTAR"), {"Tutar", K::Money}},
      {QStringLiteral("INDIRIMYAZI"), {"İn.Oranı%", K::Centered, 2}},
      {QStringLiteral("INDIRIMORANI1"), {"İn.Oranı%", K::Centered}},
      {QStringLiteral("NETBIRIMFIYAT"), {"Net Fiyat", K::Money}},
      {QStringLiteral("KDV"), {""}},
      {QStringLiteral("VERGITUTARI"), {"Vergi Tutarı", K::Money}},
      {QStringLiteral("NETTUTAR"), {"Net Tutar", K::Money}},
      {QStringLiteral("VEREN"), {"Veren"}},
      {QStringLiteral("TESLIMEDILEN"), {"Teslim Edilen"}},
      {QStringLiteral("KALAN"), {"Kalan Bakiye"}},
      {QStringLiteral("DURUM"), {"Durum", K::StatusIcon}},
      {QStringLiteral("SIPARISNO"), {"Sipariş No"}},
      {QStringLiteral("ILKFIYAT"), {"İlk Fiyat", K::Money}},
      {QStringLiteral("ELDEKI"), {"Eldeki"}},
      // What a user may add to an order line grid.
      {QStringLiteral("TARIH"), {"Tarih"}},
      {QStringLiteral("KUR"), {"Kur"}},
      {QStringLiteral("SAAT"), {"Saat"}},
      {QStringLiteral("ACIKLAMA"), {"Açıklama"}},
      {QStringLiteral("MARKA"), {"Marka"}},
      {QStringLiteral("MODEL"), {"Model"}},
      {QStringLiteral("ANAGRUP"), {"Ana Grup"}},
      {QStringLiteral("OZELKOD"), {"Özel Kod"}},
      // The other lists: stock items, the statement and its documents, the
      // dealers, quick order lines.
      {QStringLiteral("INDIRIMORANI2"), {""}},
      {QStringLiteral("INDIRIMORANI3"), {""}},
      {QStringLiteral("INDIRIMORANI4"), {""}},
      {QStringLiteral("OEM1"), {""}},
      {QStringLiteral("OEM2"), {""}},
      {QStringLiteral("OEM3"), {""}},
      {QStringLiteral("OEM4"), {""}},
      {QStringLiteral("DIGERADI"), {""}},
      {QStringLiteral("DPKOD"), {""}},
      {QStringLiteral("PKOD"), {""}},
      {QStringLiteral("ALINANSIPARIS"), {""}},
      {QStringLiteral("VERILENSIPARIS"), {""}},
      {QStringLiteral("STOKHAR_NO"), {""}},
      {QStringLiteral("SIRANO"), {""}},
      {QStringLiteral("CARINO"), {""}},
      {QStringLiteral("AKTAR"), {""}},
      {QStringLiteral("STOKNO"), {""}},
      {QStringLiteral("INDIRIMTUTAR"), {""}},
      {QStringLiteral("KURTL"), {""}},
      {QStringLiteral("VERENIDNO"), {""}},
      {QStringLiteral("TESLIMID"), {""}},
      {QStringLiteral("KARGOID"), {""}},
      {QStringLiteral("IDNO"), {""}},
      {QStringLiteral("VERENSIRANO"), {""}},
      {QStringLiteral("CARIKOD"), {""}},
      {QStringLiteral("CARIADI"), {""}},
      {QStringLiteral("STOK_STOKNO"), {""}},
      {QStringLiteral("URETICIKODU"), {""}},
      {QStringLiteral("TESLIM"), {""}},
      {QStringLiteral("KARGO"), {""}},
      {QStringLiteral("TURADI"), {"Tür Adı", K::Label}},
      {QStringLiteral("EVRAK"), {"Evrak No", K::Label}},
      {QStringLiteral("BORC"), {"Borç", K::Label}},
      {QStringLiteral("ALACAK"), {"Alacak", K::Label}},
      {QStringLiteral("BAKIYE"), {"Bakiye", K::Label}},
      {QStringLiteral("D"), {"", K::Label}},
      {QStringLiteral("BIRIM"), {"Birim"}},
      {QStringLiteral("STOKHAR_MIKTAR"), {"Miktar"}},
      {QStringLiteral("STOKHAR_TLBIRIMFIYATI"), {"Birim Fiyat", K::Money}},
      {QStringLiteral("STOKHAR_TLTUTAR"), {"Tutar", K::Money}},
      {QStringLiteral("STOKHAR_INDIRIM1"), {"%İnd1 "}},
      {QStringLiteral("STOKHAR_INDIRIM2"), {"%İnd2"}},
      {QStringLiteral("STOKHAR_TOPLAMINDIRIM"), {"İndirim Tutarı", K::Money}},
      {QStringLiteral("STOKHAR_TOPLAMMASRAF"), {"Masraf Toplamı", K::Money}},
      {QStringLiteral("STOKHAR_NETTLBIRIMFIYATI"), {"Net Birim Fiyat", K::Money}},
      {QStringLiteral("STOKHAR_NETTLTUTAR"), {"Net Tutar", K::Money}},
      {QStringLiteral("STOKHAR_HAREKETTARIHI"), {"Tarih"}},
      {QStringLiteral("STOKHAR_HAREKETTIPI2"), {"Türü"}},
      {QStringLiteral("EVRAKNO"), {"Evrak No"}},
      {QStringLiteral("STOKHAR_TLVERGI"), {"Vergi"}},
      {QStringLiteral("IRSALIYEEVRAKNO"), {"İrsaliye No"}},
      {QStringLiteral("STOKHAR_IRSTARIHI"), {"İrsaliye Tarihi"}},
      {QStringLiteral("SATIRACIKLMASI"), {"Açıklama"}},
      {QStringLiteral("STOKHAR_SAAT"), {"Saat"}},
      {QStringLiteral("STOKHAR_VADE"), {"Vade(Gün)"}},
      {QStringLiteral("SIPARISEVRAKNO"), {"Sipariş EvrakNo"}},
      {QStringLiteral("SIPARISTARIHI"), {"Sipariş Tarihi"}},
      {QStringLiteral("IRSALIYETIP2"), {"İrsaliye Tipi"}},
      {QStringLiteral("STOKHAR_INDIRIM3"), {"%İnd3"}},
      {QStringLiteral("STOKHAR_INDIRIM4"), {"%İnd4"}},
      {QStringLiteral("STOKHAR_INDIRIM5"), {"%İnd5"}},
      {QStringLiteral("STOKHAR_INDIRIM6"), {"%İnd6"}},
      {QStringLiteral("STOKHAR_INDIRIM7"), {"%İnd7"}},
      {QStringLiteral("STOKHAR_INDIRIM8"), {"%İnd8"}},
      {QStringLiteral("STOKHAR_DOVIZBIRIMFIYATI"), {"Döviz Birim Fiyat"}},
      {QStringLiteral("STOKHAR_DOVIZVERGI"), {"Döviz Vergi"}},
      {QStringLiteral("STOKHAR_DOVIZTUTAR"), {"Döviz Tutar"}},
      {QStringLiteral("STOKHAR_PARTI"), {"Parti"}},
      {QStringLiteral("STOKHAR_BEDEN"), {"Beden"}},
      {QStringLiteral("STOKHAR_RENK"), {"Renk"}},
      {QStringLiteral("STOKHAR_MASRAF1"), {"%Masraf1"}},
      {QStringLiteral("STOKHAR_MASRAF2"), {"%Masraf2"}},
      {QStringLiteral("STOKHAR_DOVIZTOPLAMINDIRIM"), {"Döviz İndirim Tutar"}},
      {QStringLiteral("STOKHAR_DOVIZTOPLAMMASRAF"), {"Döviz Masraf Tutarı"}},
      {QStringLiteral("STOKHAR_NETDOVIZBIRIMFIYATI"), {"Net Döviz Birim Fiyat"}},
      {QStringLiteral("STOKHAR_NETDOVIZTUTAR"), {"Net Döviz Tutar"}},
      {QStringLiteral("STOKHAR_KURTL"), {"KurTL"}},
      {QStringLiteral("SIPARISTIPI"), {""}},
      {QStringLiteral("IRSALIYETIPINO"), {""}},
      {QStringLiteral("STOKCARIKOD"), {""}},
      {QStringLiteral("SUBE_NO"), {""}},
      {QStringLiteral("STOKHAR_CARINO"), {""}},
      {QStringLiteral("KUR_KURSIMGE"), {""}},
      {QStringLiteral("SATICIADI"), {"Satıcısı"}},
      {QStringLiteral("ENADI"), {""}},
      {QStringLiteral("BELGENO"), {""}},
      {QStringLiteral("Tarih"), {""}},
      {QStringLiteral("Türü"), {""}},
      {QStringLiteral("Cins"), {""}},
      {QStringLiteral("Vade"), {""}},
      {QStringLiteral("Tutar"), {"", K::Money}},
      {QStringLiteral("Açıklama"), {"", K::Text, 3}},
      {QStringLiteral("EvrakNo"), {""}},
      {QStringLiteral("Ref"), {""}},
      {QStringLiteral("Saat"), {""}},
      {QStringLiteral("Kur"), {""}},
      {QStringLiteral("KurTL"), {""}},
      {QStringLiteral("Döviz Tutar"), {""}},
      {QStringLiteral("VERGI"), {"Vergi Tutarı", K::Money}},
      {QStringLiteral("KARGOADI"), {"Kargo Adı"}},
      {QStringLiteral("VERENINNOTU"), {"Verenin Notu", K::WrappedText}},
      {QStringLiteral("ALANNOTU"), {"Alanın Notu", K::WrappedText}},
      {QStringLiteral("ADI"), {"Açıklama", K::WrappedText, 3}},
      {QStringLiteral("BARKOD_BARKODNO"), {""}},
      {QStringLiteral("FIYAT"), {"Liste Fiyatı2", K::Money, 2}},
      {QStringLiteral("K"), {"Kampanyalı", K::YesNoIcon}},
      {QStringLiteral("LISTEFIYAT1"), {"Liste Fiyatı", K::Money, 2}},
      {QStringLiteral("KAMPFIYAT"), {"Kampanyalı Fiyatı", K::Money, 2}},
      {QStringLiteral("INDIRIM"), {"İndirim Oran"}},
      {QStringLiteral("NETFIYAT"), {"Net Fiyatı", K::Money, 2}},
      {QStringLiteral("KDVDAHIL"), {"KDV Dahil Fiyat", K::Money, 2}},
      {QStringLiteral("RESIM"), {"Resim", K::PictureMarker}},
      {QStringLiteral("ESKIFIYAT"), {"Liste Fiyatı", K::Money, 2}},
      {QStringLiteral("Y"), {"Yeni", K::YesNoIcon}},
      {QStringLiteral("SEC"), {"Seç", K::CheckBox}},
      {QStringLiteral("DEPO2"), {"Depo2", K::StoreIcon}},
      {QStringLiteral("SATICISI"), {""}},
      {QStringLiteral("TLBAKIYE"), {""}},
      {QStringLiteral("SEPET"), {""}},
      {QStringLiteral("ALINDI"), {""}},
      {QStringLiteral("ONAYLANDI"), {""}},
      {QStringLiteral("GORULDU"), {""}},
      {QStringLiteral("HAZIRLANDI"), {""}},
      {QStringLiteral("PARCALIHAZIRLANDI"), {""}},
      {QStringLiteral("KOD1"), {""}},
      {QStringLiteral("KOD2"), {""}},
      {QStringLiteral("KOD3"), {""}},
      {QStringLiteral("KOD4"), {""}},
      {QStringLiteral("KOD5"), {""}},
      {QStringLiteral("TEL1"), {""}},
      {QStringLiteral("TEL2"), {""}},
      {QStringLiteral("ILCE"), {""}},
      {QStringLiteral("IL"), {""}},
      {QStringLiteral("GSM"), {""}},
      {QStringLiteral("YETKILI"), {""}},
      {QStringLiteral("VADE"), {""}},
      {QStringLiteral("VADEKONTROLGUN"), {""}},
      {QStringLiteral("VADEKONTROLAY"), {""}},
      {QStringLiteral("VERGIDAIRESI"), {""}},
      {QStringLiteral("VERGINO"), {""}},
      {QStringLiteral("ADRES1"), {""}},
      {QStringLiteral("ADRES2"), {""}},
      {QStringLiteral("ALTGRUP"), {""}},
      {QStringLiteral("FAX1"), {""}},
      {QStringLiteral("FAX2"), {""}},
      {QStringLiteral("EMAIL"), {""}},
      {QStringLiteral("YENIFIYAT"), {"Bugünkü Fiyat", K::Money, 2}},
      {QStringLiteral("DEGISIM"), {"Değişim", K::Centered, 2}},
      {QStringLiteral("SIRA"), {"Sıra", K::Text, 3}},
      {QStringLiteral("KOD"), {"Kod", K::Text, 5}},
      {QStringLiteral("SONUC"), {"Sonuç", K::Text, 5}},
      {QStringLiteral("STOKKODU"), {"Stok Kodu", K::Text, 5}},
      {QStringLiteral("DEPARTMAN"), {""}},
      {QStringLiteral("TLVERGI"), {"", K::Money}},
  };
  return entries;
}

} // namespace

// The order matters: the table's defaults come first, then the caller's overrides, then
// searchable, which is worked out from the final kind.
GridColumn Kolon(const char *field, const KolonFarki &fark)
{
  // Designated initialisation sets only the field name; every other member starts at GridColumn's
  // default until the lookup fills it.
  GridColumn c{.field = QString::fromUtf8(field)};
  const auto it = dictionary().constFind(c.field);
  // An unknown field skips this block and keeps GridColumn's defaults for caption, kind, weight
  // and digits; only the overrides below can change them.
  if (it != dictionary().cend()) {
    c.caption = QString::fromUtf8(it->caption);
    c.kind = it->kind;
    c.weight = it->weight;
    c.digits = it->digits;
  }
  // Caption, weight and kind replace the table's values only when fark sets them; shown, offered,
  // footer and editable always come from fark, and digits only from the table. Kolon("BARKOD", {})
  // therefore gives caption Barkod, kind Text, weight 2 and digits 13.
  c.caption = fark.caption.value_or(c.caption);
  c.shown = fark.shown;
  c.offered = fark.offered;
  c.weight = fark.weight.value_or(c.weight);
  c.kind = fark.kind.value_or(c.kind);
  c.footer = fark.footer;
  // Status icons have no text to search in.
  c.searchable = fark.searchable.value_or(c.kind != K::StatusIcon);
  c.editable = fark.editable;
  return c;
}

// Appends one hidden column per name, in the given order; each still takes its caption, kind,
// weight and digits from the table, and names missing from it are added all the same.
void GizliEkle(QList<GridColumn> &columns, std::initializer_list<const char *> fields, bool offered)
{
  // Only shown and offered are set in the difference; every other override stays at KolonFarki's
  // default, so the table decides the rest.
  for (const char *field : fields)
    columns.append(Kolon(field, {.shown = false, .offered = offered}));
}
