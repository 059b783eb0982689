#include "ui/account/ekstre.h"

#include "data/clientdataset.h"
#include "data/formats.h"
#include "platform/identity.h"

#include <QDir>

namespace {
using K = CellKind;

GridColumn gizli(const char *field, const char *caption, bool offered)
{
  return {.field = field, .caption = QString::fromUtf8(caption), .shown = false, .offered = offered};
}
} // namespace

QList<GridColumn> EkstreKolonlari()
{
  QList<GridColumn> c = {
      gizli("CARINO", "", false),
      {.field = "TARIH", .caption = "Tarih", .kind = K::Label},
      {.field = "TURADI", .caption = "Tür Adı", .kind = K::Label},
      {.field = "EVRAK", .caption = "Evrak No", .kind = K::Label},
      {.field = "BORC", .caption = "Borç", .kind = K::Label, .footer = FooterKind::Sum},
      {.field = "ALACAK", .caption = "Alacak", .kind = K::Label, .footer = FooterKind::Sum},
      {.field = "KUR", .caption = "Kur", .kind = K::Label},
      {.field = "BAKIYE", .caption = "Bakiye", .kind = K::Label},
      {.field = "D", .kind = K::Label},
      gizli("IDNO", "", false),
      {.field = "ACIKLAMA", .caption = "Açıklama", .weight = 3, .kind = K::Label},
  };
  return c;
}

QList<GridColumn> FaturaKolonlari()
{
  QList<GridColumn> c = {
      {.field = "OEMNO", .caption = "Oem No", .footer = FooterKind::Count},
      {.field = "STOKADI", .caption = "Açıklama", .weight = 3, .kind = K::WrappedText},
      {.field = "FINISHKOD", .caption = "Finish Kod"},
      {.field = "MARKA", .caption = "Marka"},
      {.field = "MODEL", .caption = "Model"},
      {.field = "ANAGRUP", .caption = "Ana Grup"},
      {.field = "BIRIM", .caption = "Birim"},
      {.field = "STOKHAR_MIKTAR", .caption = "Miktar", .footer = FooterKind::Sum},
      {.field = "STOKHAR_TLBIRIMFIYATI", .caption = "Birim Fiyat", .kind = K::Money},
      {.field = "STOKHAR_TLTUTAR", .caption = "Tutar", .kind = K::Money},
      {.field = "STOKHAR_INDIRIM1", .caption = "%İnd1 "},
      {.field = "STOKHAR_INDIRIM2", .caption = "%İnd2"},
      {.field = "KDV", .caption = "Kdv"},
      {.field = "STOKHAR_TOPLAMINDIRIM", .caption = "İndirim Tutarı", .kind = K::Money},
      {.field = "STOKHAR_TOPLAMMASRAF", .caption = "Masraf Toplamı", .kind = K::Money},
      {.field = "STOKHAR_NETTLBIRIMFIYATI", .caption = "Net Birim Fiyat", .kind = K::Money},
      {.field = "STOKHAR_NETTLTUTAR", .caption = "Net Tutar", .kind = K::Money},
  };
  static const char *const offered[][2] = {
      {"OZELKOD", "Özel Kod"},
      {"BARKOD", "Barkod"},
      {"STOKHAR_HAREKETTARIHI", "Tarih"},
      {"STOKHAR_HAREKETTIPI2", "Türü"},
      {"EVRAKNO", "Evrak No"},
      {"STOKHAR_TLVERGI", "Vergi"},
      {"IRSALIYEEVRAKNO", "İrsaliye No"},
      {"STOKHAR_IRSTARIHI", "İrsaliye Tarihi"},
      {"SATIRACIKLMASI", "Açıklama"},
      {"STOKHAR_SAAT", "Saat"},
      {"STOKHAR_VADE", "Vade(Gün)"},
      {"SIPARISEVRAKNO", "Sipariş EvrakNo"},
      {"SIPARISTARIHI", "Sipariş Tarihi"},
      {"IRSALIYETIP2", "İrsaliye Tipi"},
  };
  for (const auto &o : offered)
    c.append(gizli(o[0], o[1], true));
  static const char *const hidden[][2] = {
      {"STOKHAR_INDIRIM3", "%İnd3"},
      {"STOKHAR_INDIRIM4", "%İnd4"},
      {"STOKHAR_INDIRIM5", "%İnd5"},
      {"STOKHAR_INDIRIM6", "%İnd6"},
      {"STOKHAR_INDIRIM7", "%İnd7"},
      {"STOKHAR_INDIRIM8", "%İnd8"},
      {"STOKHAR_DOVIZBIRIMFIYATI", "Döviz Birim Fiyat"},
      {"STOKHAR_DOVIZVERGI", "Döviz Vergi"},
      {"STOKHAR_DOVIZTUTAR", "Döviz Tutar"},
      {"STOKHAR_PARTI", "Parti"},
      {"STOKHAR_BEDEN", "Beden"},
      {"STOKHAR_RENK", "Renk"},
      {"STOKHAR_MASRAF1", "%Masraf1"},
      {"STOKHAR_MASRAF2", "%Masraf2"},
      {"STOKHAR_DOVIZTOPLAMINDIRIM", "Döviz İndirim Tutar"},
      {"STOKHAR_DOVIZTOPLAMMASRAF", "Döviz Masraf Tutarı"},
      {"STOKHAR_NETDOVIZBIRIMFIYATI", "Net Döviz Birim Fiyat"},
      {"STOKHAR_NETDOVIZTUTAR", "Net Döviz Tutar"},
      {"STOKHAR_KURTL", "KurTL"},
      {"SIPARISTIPI", ""},
      {"IRSALIYETIPINO", ""},
      {"STOKCARIKOD", ""},
      {"SUBE_NO", ""},
      {"STOKHAR_CARINO", ""},
      {"KUR_KURSIMGE", ""},
      {"SATICIADI", "Satıcısı"},
      {"URETICIKODU", ""},
      {"DPKOD", ""},
      {"ENADI", ""},
      {"PKOD", ""},
      {"BELGENO", ""},
      {"IDNO", ""},
  };
  for (const auto &h : hidden)
    c.append(gizli(h[0], h[1], false));
  return c;
}

QList<GridColumn> TahsilatKolonlari()
{
  QList<GridColumn> c;
  for (const char *field : {"Tarih", "Türü", "Cins", "Vade"})
    c.append({.field = QString::fromUtf8(field)});
  c.append({.field = "Tutar", .kind = K::Money, .footer = FooterKind::Sum});
  c.append({.field = QString::fromUtf8("Açıklama"), .weight = 3});
  for (const char *field : {"EvrakNo", "Ref", "Saat"})
    c.append(gizli(field, "", true));
  for (const char *field : {"Kur", "KurTL", "Döviz Tutar"})
    c.append({.field = QString::fromUtf8(field), .shown = false, .offered = false});
  return c;
}

void BakiyeHesapla(ClientDataSet &ekstre)
{
  if (!ekstre.Active())
    return;
  Field *borc = ekstre.FindField(QStringLiteral("BORC"));
  Field *alacak = ekstre.FindField(QStringLiteral("ALACAK"));
  Field *bakiye = ekstre.FindField(QStringLiteral("BAKIYE"));
  Field *d = ekstre.FindField(QStringLiteral("D"));
  if (!borc || !alacak || !bakiye || !d)
    return;
  ekstre.DisableControls();
  struct ControlsOn {
    ClientDataSet &ds;
    ~ControlsOn() { ds.EnableControls(); }
  } controlsOn{ekstre};
  double b = 0;
  for (ekstre.First(); !ekstre.Eof(); ekstre.Next()) {
    b = IkiHaneYuvarla(
        b + ((borc->IsNull() ? 0.0 : borc->AsFloat()) - (alacak->IsNull() ? 0.0 : alacak->AsFloat())));
    ekstre.Edit();
    bakiye->SetAsFloat(b);
    d->SetAsString(b > 0 ? QStringLiteral("B") : b < 0 ? QStringLiteral("A") : QStringLiteral(" "));
    ekstre.Post();
  }
  ekstre.First();
}

EvrakPenceresi EvrakPenceresiBul(const QString &turAdi)
{
  if (turAdi == QLatin1String("Tediye") || turAdi == QLatin1String("Tahsilat"))
    return EvrakPenceresi::Tahsilat;
  if (turAdi.contains(QLatin1String("Fatura"), Qt::CaseSensitive))
    return EvrakPenceresi::Fatura;
  return EvrakPenceresi::Yok;
}

FaturaToplami FaturaToplamiOku(ClientDataSet &alt)
{
  FaturaToplami t;
  if (!alt.Active() || alt.RecordCount() == 0)
    return t;
  alt.First();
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
  return QDir(BelgelerKlasoruAl())
      .filePath(QStringLiteral("sanalposodeme") + QString::number(sirano) + QStringLiteral(".pdf"));
}
