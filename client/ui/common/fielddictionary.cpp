#include "ui/common/fielddictionary.h"

#include <QHash>

namespace {

struct Entry {
  const char *caption;
  CellKind kind = CellKind::Text;
  int weight = 1;
};

using K = CellKind;

const QHash<QString, Entry> &dictionary()
{
  static const QHash<QString, Entry> entries = {
      // An order line.
      {QStringLiteral("VERILISTARIHI"), {"Sipariş Tarihi", K::WrappedText}},
      {QStringLiteral("BARKOD"), {"Barkod", K::Text, 2}},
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
  };
  return entries;
}

} // namespace

GridColumn Kolon(const char *field, FooterKind footer)
{
  GridColumn c{.field = QString::fromLatin1(field), .footer = footer};
  const auto it = dictionary().constFind(c.field);
  if (it != dictionary().cend()) {
    c.caption = QString::fromUtf8(it->caption);
    c.kind = it->kind;
    c.weight = it->weight;
  }
  // Status icons have no text to search in.
  c.searchable = c.kind != K::StatusIcon;
  return c;
}

void GizliEkle(QList<GridColumn> &columns, std::initializer_list<const char *> fields, bool offered)
{
  for (const char *field : fields) {
    GridColumn c = Kolon(field);
    c.shown = false;
    c.offered = offered;
    columns.append(c);
  }
}
