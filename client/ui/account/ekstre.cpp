/*
 * Helpers for the account statement that need no window: three column tables for the grids, a
 * running-balance pass that rewrites BAKIYE and D in place, the choice of document window from a
 * movement's type name, invoice totals read from a footer dataset, and the receipt's PDF path.
 * None keeps state of its own. The two dataset functions move the caller's cursor.
 */
#include "ui/account/ekstre.h"

#include "data/clientdataset.h"
#include "data/formats.h"
#include "platform/identity.h"
#include "ui/common/fielddictionary.h"

#include <QDir>

namespace {
using K = CellKind;
} // namespace

QList<GridColumn> EkstreKolonlari()
{
  // Shown columns come first, in grid order. CARINO and IDNO travel with the data but are neither
  // shown nor offered.
  QList<GridColumn> c = {
      Kolon("CARINO", {.shown = false, .offered = false}),
      Kolon("TARIH", {.kind = K::Label}),
      Kolon("TURADI"),
      Kolon("EVRAK"),
      Kolon("BORC", {.footer = FooterKind::Sum}),
      Kolon("ALACAK", {.footer = FooterKind::Sum}),
      Kolon("KUR", {.kind = K::Label}),
      Kolon("BAKIYE"),
      Kolon("D"),
      Kolon("IDNO", {.shown = false, .offered = false}),
      Kolon("ACIKLAMA", {.weight = 3, .kind = K::Label}),
  };
  return c;
}

QList<GridColumn> FaturaKolonlari()
{
  // Seventeen columns shown by default, with a hidden block appended after them. OEMNO's footer
  // counts the lines, while STOKHAR_MIKTAR's sums the quantity.
  QList<GridColumn> c = {
      Kolon("OEMNO", {.caption = "Oem No", .weight = 1, .footer = FooterKind::Count}),
      Kolon("STOKADI", {.caption = "Açıklama"}),
      Kolon("FINISHKOD", {.caption = "Finish Kod", .weight = 1}),
      Kolon("MARKA"),
      Kolon("MODEL"),
      Kolon("ANAGRUP"),
      Kolon("BIRIM"),
      Kolon("STOKHAR_MIKTAR", {.footer = FooterKind::Sum}),
      Kolon("STOKHAR_TLBIRIMFIYATI"),
      Kolon("STOKHAR_TLTUTAR"),
      Kolon("STOKHAR_INDIRIM1"),
      Kolon("STOKHAR_INDIRIM2"),
      Kolon("KDV", {.caption = "Kdv"}),
      Kolon("STOKHAR_TOPLAMINDIRIM"),
      Kolon("STOKHAR_TOPLAMMASRAF"),
      Kolon("STOKHAR_NETTLBIRIMFIYATI"),
      Kolon("STOKHAR_NETTLTUTAR"),
  };
  // Hidden: the user may show the first ones.
  c += {
      Kolon("OZELKOD", {.shown = false}),
      Kolon("BARKOD", {.shown = false, .weight = 1}),
      Kolon("STOKHAR_HAREKETTARIHI", {.shown = false}),
      Kolon("STOKHAR_HAREKETTIPI2", {.shown = false}),
      Kolon("EVRAKNO", {.shown = false}),
      Kolon("STOKHAR_TLVERGI", {.shown = false}),
      Kolon("IRSALIYEEVRAKNO", {.shown = false}),
      Kolon("STOKHAR_IRSTARIHI", {.shown = false}),
      Kolon("SATIRACIKLMASI", {.shown = false}),
      Kolon("STOKHAR_SAAT", {.shown = false}),
      Kolon("STOKHAR_VADE", {.shown = false}),
      Kolon("SIPARISEVRAKNO", {.shown = false}),
      Kolon("SIPARISTARIHI", {.shown = false}),
      Kolon("IRSALIYETIP2", {.shown = false}),
      Kolon("STOKHAR_INDIRIM3", {.shown = false, .offered = false}),
      Kolon("STOKHAR_INDIRIM4", {.shown = false, .offered = false}),
      Kolon("STOKHAR_INDIRIM5", {.shown = false, .offered = false}),
      Kolon("STOKHAR_INDIRIM6", {.shown = false, .offered = false}),
      Kolon("STOKHAR_INDIRIM7", {.shown = false, .offered = false}),
      Kolon("STOKHAR_INDIRIM8", {.shown = false, .offered = false}),
      Kolon("STOKHAR_DOVIZBIRIMFIYATI", {.shown = false, .offered = false}),
      Kolon("STOKHAR_DOVIZVERGI", {.shown = false, .offered = false}),
      Kolon("STOKHAR_DOVIZTUTAR", {.shown = false, .offered = false}),
      Kolon("STOKHAR_PARTI", {.shown = false, .offered = false}),
      Kolon("STOKHAR_BEDEN", {.shown = false, .offered = false}),
      Kolon("STOKHAR_RENK", {.shown = false, .offered = false}),
      Kolon("STOKHAR_MASRAF1", {.shown = false, .offered = false}),
      Kolon("STOKHAR_MASRAF2", {.shown = false, .offered = false}),
      Kolon("STOKHAR_DOVIZTOPLAMINDIRIM", {.shown = false, .offered = false}),
      Kolon("STOKHAR_DOVIZTOPLAMMASRAF", {.shown = false, .offered = false}),
      Kolon("STOKHAR_NETDOVIZBIRIMFIYATI", {.shown = false, .offered = false}),
      Kolon("STOKHAR_NETDOVIZTUTAR", {.shown = false, .offered = false}),
      Kolon("STOKHAR_KURTL", {.shown = false, .offered = false}),
      Kolon("SIPARISTIPI", {.shown = false, .offered = false}),
      Kolon("IRSALIYETIPINO", {.shown = false, .offered = false}),
      Kolon("STOKCARIKOD", {.shown = false, .offered = false}),
      Kolon("SUBE_NO", {.shown = false, .offered = false}),
      Kolon("STOKHAR_CARINO", {.shown = false, .offered = false}),
      Kolon("KUR_KURSIMGE", {.shown = false, .offered = false}),
      Kolon("SATICIADI", {.shown = false, .offered = false}),
      Kolon("URETICIKODU", {.shown = false, .offered = false}),
      Kolon("DPKOD", {.shown = false, .offered = false}),
      Kolon("ENADI", {.shown = false, .offered = false}),
      Kolon("PKOD", {.shown = false, .offered = false}),
      Kolon("BELGENO", {.shown = false, .offered = false}),
      Kolon("IDNO", {.shown = false, .offered = false}),
  };
  return c;
}

QList<GridColumn> TahsilatKolonlari()
{
  // Only Tutar has a footer sum. The last three columns are neither shown nor offered.
  return {
      Kolon("Tarih"),
      Kolon("Türü"),
      Kolon("Cins"),
      Kolon("Vade"),
      Kolon("Tutar", {.footer = FooterKind::Sum}),
      Kolon("Açıklama"),
      Kolon("EvrakNo", {.shown = false}),
      Kolon("Ref", {.shown = false}),
      Kolon("Saat", {.shown = false}),
      Kolon("Kur", {.shown = false, .offered = false}),
      Kolon("KurTL", {.shown = false, .offered = false}),
      Kolon("Döviz Tutar", {.shown = false, .offered = false}),
  };
}

void BakiyeHesapla(ClientDataSet &ekstre)
{
  // An inactive dataset is left untouched, and so is one that lacks any of the four fields.
  if (!ekstre.Active())
    return;
  Field *borc = ekstre.FindField(QStringLiteral("BORC"));
  Field *alacak = ekstre.FindField(QStringLiteral("ALACAK"));
  Field *bakiye = ekstre.FindField(QStringLiteral("BAKIYE"));
  Field *d = ekstre.FindField(QStringLiteral("D"));
  if (!borc || !alacak || !bakiye || !d)
    return;
  const ControlsOff controlsOff(ekstre);
  // b carries the running balance from row to row, so the result follows the dataset's current
  // order.
  double b = 0;
  for (ekstre.First(); !ekstre.Eof(); ekstre.Next()) {
    // The sum is rounded at every step, not only at the end. Example: BORC 0.1, then BORC 0.2,
    // then ALACAK 0.3 gives 0.1 "B", then 0.3 "B", then 0.3 − 0.3 = 0 " ". Unrounded, 0.1 + 0.2 −
    // 0.3 leaves a tiny positive remainder and the last row would read "B".
    b = IkiHaneYuvarla(
        b + ((borc->IsNull() ? 0.0 : borc->AsFloat()) - (alacak->IsNull() ? 0.0 : alacak->AsFloat())));
    // Each row is edited and posted on its own, so BAKIYE and D are stored before the cursor moves
    // on.
    ekstre.Edit();
    bakiye->SetAsFloat(b);
    d->SetAsString(b > 0 ? QStringLiteral("B") : b < 0 ? QStringLiteral("A") : QStringLiteral(" "));
    ekstre.Post();
  }
  ekstre.First();
}

EvrakPenceresi EvrakPenceresiBul(const QString &turAdi)
{
  // The exact, case-sensitive matches are tested before the substring test. Example: "Satış
  // Faturası" gives Fatura, while "tahsilat" in lower case matches neither test and gives Yok.
  if (turAdi == QLatin1String("Tediye") || turAdi == QLatin1String("Tahsilat"))
    return EvrakPenceresi::Tahsilat;
  if (turAdi.contains(QLatin1String("Fatura"), Qt::CaseSensitive))
    return EvrakPenceresi::Fatura;
  return EvrakPenceresi::Yok;
}

FaturaToplami FaturaToplamiOku(ClientDataSet &alt)
{
  FaturaToplami t;
  // An inactive or empty dataset returns the default FaturaToplami with every total at zero.
  if (!alt.Active() || alt.RecordCount() == 0)
    return t;
  // Only the first row is read, and the cursor stays there afterwards.
  alt.First();
  // A missing field or a null cell reads as 0, so a partial answer still yields five numbers.
  const auto value = [&](const char *name) {
    const Field *f = alt.FindField(QString::fromLatin1(name));
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
  };
  t.toplam = value("TOPLAM");
  t.indirim = value("TOPLAMINDIRIM");
  t.matrah = value("MATRAH");
  t.kdv = value("KDVTUTAR");
  t.genel = value("KDVDAHIL");
  return t;
}

QString MakbuzDosyasi(int sirano)
{
  // QDir::filePath joins the name to the folder with a separator. For sirano 42 the name is
  // sanalposodeme42.pdf, and for -1 it is sanalposodeme-1.pdf.
  return QDir(BelgelerKlasoruAl())
      .filePath(QStringLiteral("sanalposodeme") + QString::number(sirano) + QStringLiteral(".pdf"));
}
