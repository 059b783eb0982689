/*
 * Holds the stock list's rules that need no window: folding of search text, the column list, the
 * text of the combined price cell and the width-based layout. StockListPage passes its row reader
 * to StokKolonlari, which hangs it on the Fiyat Bilgisi column. StockListPage also calls
 * StokDuzeniUygula on each resize with the window's width and its campaign flag.
 */
#include "ui/main/stoklistesi.h"

#include "data/formats.h"
#include "ui/common/fielddictionary.h"
#include "widgets/kolongenislik.h"

#include <QString>

// Folds the Turkish letters ğ, ü, ş, ö, ç, ı and İ, in either case, to their plain capitals and
// upper-cases every other character, one character out for each one in. For example, "şaft çıkış"
// becomes "SAFT CIKIS".
QString AramaHarfi(const QString &typed)
{
  QString out;
  out.reserve(typed.size());
  for (const QChar c : typed) {
    switch (c.unicode()) {
    case u'ğ':
    case u'Ğ':
      out += QLatin1Char('G');
      break;
    case u'ü':
    case u'Ü':
      out += QLatin1Char('U');
      break;
    case u'ş':
    case u'Ş':
      out += QLatin1Char('S');
      break;
    case u'ö':
    case u'Ö':
      out += QLatin1Char('O');
      break;
    case u'ç':
    case u'Ç':
      out += QLatin1Char('C');
      break;
    case u'İ':
    case u'ı':
      out += QLatin1Char('I');
      break;
    default:
      out += c.toUpper();
    }
  }
  return out;
}

QList<GridColumn> StokKolonlari(std::function<QString(int row)> fiyatBilgisi)
{
  using K = CellKind;
  // The Fiyat Bilgisi entry has no dataset field behind it; its text comes from the callback
  // installed below. KALAN and the two order columns start neither shown nor offered, and
  // applyUserType may make them available.
  QList<GridColumn> c = {
      Kolon("OEM1", {.caption = "Oem1", .shown = false, .weight = 2, .kind = K::WrappedText}),
      Kolon("OEM2", {.caption = "Oem2", .shown = false, .weight = 2, .kind = K::WrappedText}),
      Kolon("OEM3", {.caption = "Oem3", .shown = false, .weight = 2, .kind = K::WrappedText}),
      Kolon("BARKOD", {.kind = K::WrappedText, .footer = FooterKind::Count}),
      Kolon("ADI"),
      Kolon("OEM4", {.caption = "Oem4", .shown = false, .weight = 2}),
      Kolon("STOK_STOKNO", {.shown = false, .offered = false}),
      Kolon("FINISHKOD", {.caption = "Finish Kod", .shown = false}),
      Kolon("URETICIKODU", {.caption = "Üretici Kod", .shown = false, .weight = 2}),
      Kolon("RESIM"),
      Kolon("BARKOD_BARKODNO", {.shown = false, .offered = false}),
      Kolon("DIGERADI", {.caption = "Diğer Adı", .shown = false, .weight = 3}),
      Kolon("DPKOD", {.shown = false, .offered = false, .weight = 2}),
      Kolon("OEMNO", {.caption = "Oem No", .shown = false}),
      Kolon("BIRIM", {.shown = false}),
      Kolon("MARKA", {.weight = 2}),
      Kolon("MODEL", {.weight = 2}),
      Kolon("ANAGRUP", {.shown = false, .weight = 2}),
      Kolon("OZELKOD", {.weight = 2}),
      Kolon("KALAN", {.caption = "", .shown = false, .offered = false}),
      Kolon("PKOD", {.shown = false, .offered = false}),
      Kolon("KDV", {.shown = false}),
      Kolon("ALINANSIPARIS", {.shown = false, .offered = false}),
      Kolon("VERILENSIPARIS", {.shown = false, .offered = false}),
      Kolon("LISTEFIYAT1", {.shown = false}),
      Kolon("KAMPFIYAT", {.caption = "Kampanyalı Fiyat", .shown = false}),
      Kolon("FIYAT", {.caption = "Liste Fiyatı", .shown = false}),
      Kolon("Y"),
      Kolon("K"),
      Kolon("INDIRIMYAZI", {.caption = "İndirim Oran"}),
      Kolon("NETFIYAT", {.shown = false}),
      Kolon("KDVDAHIL", {.weight = 3}),
      {.name = kFiyatBilgisi, .caption = "Fiyat Bilgisi", .weight = 2, .kind = K::OwnerDrawn},
      Kolon("DURUM", {.caption = "Depo1", .searchable = true}),
      Kolon("DEPO2"),
  };
  // The callback is moved into the column whose key is kFiyatBilgisi; only that column gets it.
  for (GridColumn &column : c)
    if (column.key() == QLatin1String(kFiyatBilgisi))
      column.text = std::move(fiyatBilgisi);
  return c;
}

QString FiyatBilgisiYazisi(double listeFiyat, double kampanyaFiyat, double netFiyat, double kdvDahil)
{
  const QString crlf = QStringLiteral("\r\n");
  // Every line ends with CR LF, and every amount goes through kParaBicimi. Without a campaign the
  // cell has three lines: Liste Fiyatı, NetFiyat and KDV li Fiyat.
  QString text = QStringLiteral("Liste Fiyatı: ") + FormatFloat(kParaBicimi, listeFiyat) + crlf;
  // A campaign price of 0 or less means no campaign, so its line is left out.
  if (kampanyaFiyat > 0)
    text += QStringLiteral("Kampanyalı Fiyat: ") + FormatFloat(kParaBicimi, kampanyaFiyat) + crlf;
  text += QStringLiteral("NetFiyat: ") + FormatFloat(kParaBicimi, netFiyat) + crlf;
  text += QStringLiteral("KDV li Fiyat: ") + FormatFloat(kParaBicimi, kdvDahil) + crlf;
  return text;
}

void StokDuzeniUygula(DataGrid &grid, int windowWidth, bool kampanyaGizli)
{
  // lockView and unlockView bracket every change below so they are applied to the grid together.
  grid.lockView();
  // The layout is narrow when AgirlikliKullan refuses the window's width.
  const bool dar = !AgirlikliKullan(windowWidth);
  for (const char *key : {"KDVDAHIL", "NETFIYAT", "LISTEFIYAT1"})
    grid.setColumnShown(QString::fromLatin1(key), !dar);
  // KAMPFIYAT needs both a wide layout and a dealer whose campaigns are not hidden.
  grid.setColumnShown(QStringLiteral("KAMPFIYAT"), !dar && !kampanyaGizli);
  grid.setColumnShown(QString::fromLatin1(kFiyatBilgisi), dar);
  // A narrow row is 100 tall to fit the multi-line price cell. A wide row is 60, the height the
  // page's constructor sets.
  grid.setRowHeight(dar ? 100 : 60);
  grid.applyWeightedWidths(grid.width());
  // The fixed widths come after the weighted ones, so they override them for the OEM columns and
  // the price-info column.
  if (dar) {
    for (const char *key : {"OEM1", "OEM2", "OEM3"})
      grid.setColumnWidth(QString::fromLatin1(key), 80);
    grid.setColumnWidth(QString::fromLatin1(kFiyatBilgisi), 150);
  }
  grid.unlockView();
}
