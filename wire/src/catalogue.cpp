/*
 * Turns the fixed list of method declaration lines into MethodSignature records, which callers can
 * list, look up by name or use to bound a call's size. methodCatalogue() parses every line once,
 * on its first call. findMethod() and largestCallBytes() each build their own static result from
 * that catalogue on their first call. A malformed declaration throws std::logic_error out of that
 * first call to methodCatalogue(), so a bad line in the table shows up when the catalogue is first
 * used, not when a call arrives.
 */
#include "wire/catalogue.h"

#include <QHash>

#include <stdexcept>
#include <string>

namespace wire {

namespace {

// One method a line: Name(param:kind, out param:kind, ...) -> result [flags]
// Kinds: text int32 int64 double bool bytes recordset packet, or a class name;
// an input text may carry its length bound, text(50), and an input double its
// range, double(1..10000). Flags: the lane (inline, quick or slow), `open`
// (no login needed) and `writes` (changes what is stored, or mails).
const char *const kSignatures[] = {
    "AcilisEkranlarVer2() -> TAcilisEkranlariki [quick]",
    "AcilisReklamAdet() -> int32 [quick]",
    "AcilisREklamVer(sira:int32) -> TAcilisEkran [quick]",
    "BakiyeDegistir(k:TSonucBilgisi, stokno:int32, sepetsirano:int32, siparissirano:int32, "
    "Adet:double(0..10000), Bakiye:double(0..10000), barkod:text(50)) -> int32 [quick, writes]",
    "BakiyeDuzenle(k:TSonucBilgisi, stokno:int32, sepetsirano:int32, siparissirano:int32, "
    "Adet:double(0..10000), Bakiye:double(0..10000), barkod:text(50)) -> int32 [quick, writes]",
    "BakiyeFiyatDegistir(k:TSonucBilgisi, stokno:int32, sepetsirano:int32, siparissirano:int32, "
    "Adet:double(0..10000), Bakiye:double(0..10000), barkod:text(50), fiyat:double(0..10000000), "
    "ind:double(0..100)) -> int32 [quick, writes]",
    "BakiyelerVer2(carino:int32) -> recordset [quick]",
    "BalonGetir(bil:TSonucBilgisi) -> recordset [quick]",
    "BannerResimVer(out size:int64) -> bytes [quick]",
    "BannerResimVer2(out size:int64) -> bytes [quick]",
    "BannerResimVer3(out size:int64) -> bytes [quick]",
    "BuyukGetir(idsi:text(64)) -> TSonucBilgisi [quick, open]",
    "CariAra(bil:TSonucBilgisi, aranan:text(100)) -> recordset [slow]",
    "CariDurumVer(carino:int32) -> text [quick]",
    "CariLimitVer(carino:int32) -> recordset [quick]",
    "CariEkstreVer(carino:int32) -> recordset [slow]",
    "CariSepetVer(bil:TSonucBilgisi, n:int32) -> recordset [quick]",
    "CariVadeGunGecmismiBul(carino:int32) -> text [quick]",
    "EchoString(Value:text(65536)) -> text [inline, open]",
    "FaturaAltGetir(idnosu:int32) -> recordset [quick]",
    "FaturaGetir(carino:int32, idnosu:int32) -> recordset [quick]",
    "GirisKontrol(idsi:text(64), adi:text(50), sifre:text(128), out anahtar:text) -> bool [quick, open, "
    "writes]",
    "HizliSiparisEsle(bilgi:TSonucBilgisi, kodlar:text(202000)) -> recordset [slow]",
    "KampanyaliVer2(cario:int32, satici:int32) -> packet [slow]",
    "KargolarVer(gn:int32) -> recordset [quick]",
    "KargoVer() -> recordset [quick]",
    "KayanYaziGetir() -> text [quick]",
    "MailGonserCari(idsi:text(64), baslik:text(200), firmaadi:text(200), adres1:text(200), "
    "adres2:text(200), ilce:text(100), sehir:text(100), telefon:text(50), fax:text(50), vd:text(100), "
    "vn:text(50), yetkili:text(100), kullaniciadi:text(50), sifre:text(128), mail:text(200), "
    "kargoambar:text(200)) -> int32 [slow, open, writes]",
    "MailGonserCariNormal(idsi:text(64), baslik:text(200), firmaadi:text(200), adres1:text(200), "
    "adres2:text(200), ilce:text(100), sehir:text(100), telefon:text(50), fax:text(50), vd:text(100), "
    "vn:text(50), yetkili:text(100), kullaniciadi:text(50), sifre:text(128), mail:text(200), "
    "kargoambar:text(200), konu:text(20000)) -> int32 [slow, writes]",
    "MobilCariBilgisiGetir(sirano:int32, _idsi:text(64)) -> TMobilCariBilgisi [quick]",
    "OncekiSiparisler(carino:int32) -> recordset [quick]",
    "OturumKapat() -> none [quick, writes]",
    "RaporAlinanSiparisler(bilgi:TSonucBilgisi, tarih1:double(0..2958465), tarih2:double(0..2958465)) -> "
    "recordset [slow]",
    "RaporEnCokSatilanStoklar(bilgi:TSonucBilgisi, tarih1:double(0..2958465), tarih2:double(0..2958465)) "
    "-> recordset [slow]",
    "RaporGetir(raporno:int32, bolum:int32, idno:int32, carino:int32, saticiadi:text(100), "
    "tarih1:double(0..2958465), tarih2:double(0..2958465), out size:int64) -> bytes [slow]",
    "ResimVer5(stokno:int32, out boy:int64) -> bytes [slow]",
    "ReverseString(Value:text(65536)) -> text [inline, open]",
    "SAnalPosPdfVer(sirano:int32, out boy:int64) -> bytes [slow]",
    "SanalPosBiletVer(carino:int32) -> text [quick, writes]",
    "SanalposSiranoVer(idnosu:int32) -> int32 [quick]",
    "SepetEkle2(bilgim:TSonucBilgisi, carino:int32, stokno:int32, barkod:text(50), stokadi:text(200), "
    "miktar:double(1..10000), kdv:double(0..100), fiyat:double(0..10000000), ind1:double(0..100), "
    "verenid:int32, k:int32, ind2:double(0..100), ind3:double(0..100), ind4:double(0..100)) -> int32 "
    "[quick, writes]",
    "SepeteTopluEkle(bilgi:TSonucBilgisi, carino:int32, satirlar:text(48000)) -> int32 [slow, writes]",
    "SepetGuncelle2(bilgim:TSonucBilgisi, carino:int32, stokno:int32, barkod:text(50), stokadi:text(200), "
    "miktar:double(1..10000), kdv:double(0..100), fiyat:double(0..10000000), ind1:double(0..100), "
    "verenid:int32, _sepetsirano:int32, ind2:double(0..100), ind3:double(0..100), ind4:double(0..100)) -> "
    "int32 [quick, writes]",
    "SepetHepsiniSil(bilgi:TSonucBilgisi) -> int32 [quick, writes]",
    "SepetSatirSil(bilgi:TSonucBilgisi, satirno:int32, aciklamam:text(500)) -> int32 [quick, writes]",
    "SepetSayisi(bil:TSonucBilgisi) -> int32 [quick]",
    "SepetSecimGuncelle(sirano:int32, secim:int32) -> none [quick, writes]",
    "SepetVer2(carino:int32) -> packet [quick]",
    "SiparisAyrintisi2(carino:int32, idnosu:int32) -> recordset [quick]",
    "SiparisAytintisiDip(carino:int32, siranosu:int32) -> TSiparisDipAyrinti [quick]",
    "SiparisTekrarOzeti(carino:int32, idnosu:int32) -> recordset [quick]",
    "SiparisKaydet(BB:TSonucBilgisi, _carino:int32, _teslim:int32, _kargo:int32, _aciklama:text(1000), "
    "_verenid:int32, _kargoyeni:int32) -> bool [quick, writes]",
    "StokAraGetirTarvesa(kod:text(100), bilgi:TSonucBilgisi) -> packet [slow]",
    "Tahsilat(idnosu:int32) -> recordset [quick]",
    "TeslimVer() -> recordset [quick]",
    "TumSiparislerVer(carino:int32, stokno:int32) -> recordset [slow]",
    "TusSonuclariVer(bil:TSonucBilgisi) -> TTusSonuclari [quick]",
    "YenilerVer2(carino:int32) -> packet [slow]",
};

// Every parse error ends here; the message carries the whole declaration line so the bad entry can
// be found in the table.
[[noreturn]] void malformed(const QString &line, const char *what)
{
  throw std::logic_error(std::string("method declaration ") + what + ": " + line.toStdString());
}

// Resolves a kind word; class names give an object.
ValueKind parseKind(const QString &word, QString *className, bool *recordSet)
{
  // Both "recordset" and "packet" map to Table; only the recordSet flag set below tells them
  // apart.
  static const QHash<QString, ValueKind> kinds{
      {QStringLiteral("text"), ValueKind::Text},       {QStringLiteral("int32"), ValueKind::Int32},
      {QStringLiteral("int64"), ValueKind::Int64},     {QStringLiteral("double"), ValueKind::Double},
      {QStringLiteral("bool"), ValueKind::Bool},       {QStringLiteral("bytes"), ValueKind::Bytes},
      {QStringLiteral("recordset"), ValueKind::Table}, {QStringLiteral("packet"), ValueKind::Table},
  };
  // This is set before the lookup, so it is false for every other word, class names included.
  if (recordSet)
    *recordSet = word == QLatin1String("recordset");
  const auto it = kinds.constFind(word);
  if (it != kinds.constEnd())
    return *it;
  *className = word;
  return ValueKind::Object;
}

// "text(50)" or "double(1..10000)" into the parameter's bounds.
void parseBounds(const QString &line, const QString &bounds, MethodParam *p)
{
  // A text bound must be a whole number of at least 1: "50" gives maxChars 50, while "1..5" fails
  // toLongLong and is reported as a bad text bound.
  bool ok = false;
  if (p->kind == ValueKind::Text) {
    p->maxChars = bounds.toLongLong(&ok);
    if (!ok || p->maxChars < 1)
      malformed(line, "has a bad text bound");
    return;
  }
  // Only doubles take a range. An int32 or bool with bounds, or a double with a single number like
  // "(5)", is rejected here.
  const qsizetype dots = bounds.indexOf(QLatin1String(".."));
  if (p->kind != ValueKind::Double || dots < 0)
    malformed(line, "has bounds on a kind that takes none");
  bool minOk = false, maxOk = false;
  // The range is split at the first "..": "0..2958465" gives min 0 and max 2958465. An inverted
  // range such as "10..1" is refused.
  p->min = bounds.left(dots).toDouble(&minOk);
  p->max = bounds.mid(dots + 2).toDouble(&maxOk);
  if (!minOk || !maxOk || p->min > p->max)
    malformed(line, "has a bad range");
}

} // namespace

// Each part is found by position: the first '(', the first ") ->", and the last '['. For
// "KargoVer() -> recordset [quick]", open is 8, close is 9, the name is "KargoVer", and the result
// word is the trimmed text from close + 4 up to the '['.
MethodSignature parseMethodDeclaration(const QString &line)
{
  MethodSignature m;
  const qsizetype open = line.indexOf(QLatin1Char('('));
  const qsizetype close = line.indexOf(QLatin1String(") ->"));
  const qsizetype flagsAt = line.lastIndexOf(QLatin1Char('['));
  // An open of 0 means an empty name. The '[' must come after the arrow, and the line must end in
  // ']'.
  if (open <= 0 || close < open || flagsAt < close || !line.endsWith(QLatin1Char(']')))
    malformed(line, "is not Name(params) -> result [flags]");
  m.name = line.left(open);
  const QString resultWord = line.mid(close + 4, flagsAt - close - 4).trimmed();
  if (resultWord.isEmpty())
    malformed(line, "has no result");
  // For "none", m.result is not assigned here.
  if (resultWord != QLatin1String("none"))
    m.result = parseKind(resultWord, &m.resultClass, &m.recordSet);
  bool laneGiven = false;
  // The flags are the text between the '[' and the final ']', split on commas and trimmed one by
  // one.
  for (const QString &flag : line.mid(flagsAt + 1, line.size() - flagsAt - 2).split(QLatin1Char(','))) {
    const QString f = flag.trimmed();
    const bool lane =
        f == QLatin1String("inline") || f == QLatin1String("quick") || f == QLatin1String("slow");
    // Any second lane word is refused, even a repeat like "[quick, quick]". "open" and "writes"
    // may repeat harmlessly.
    if (lane && laneGiven)
      malformed(line, "has two lanes");
    if (f == QLatin1String("inline"))
      m.lane = MethodLane::Inline;
    else if (f == QLatin1String("quick"))
      m.lane = MethodLane::Quick;
    else if (f == QLatin1String("slow"))
      m.lane = MethodLane::Slow;
    else if (f == QLatin1String("open"))
      m.open = true;
    else if (f == QLatin1String("writes"))
      m.writes = true;
    else
      malformed(line, "has an unknown flag");
    // This is updated after the check above, so the first lane word passes it.
    laneGiven = laneGiven || lane;
  }
  if (!laneGiven)
    malformed(line, "has no lane");
  // The parameters are the text between '(' and ") ->". SkipEmptyParts makes "()" give no
  // parameters. Bounds never contain commas, so splitting on commas keeps each parameter whole.
  const QString inner = line.mid(open + 1, close - open - 1);
  for (QString part : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    part = part.trimmed();
    MethodParam p;
    // An "out " prefix marks an output parameter; it still needs a name and a kind.
    if (part.startsWith(QLatin1String("out "))) {
      p.out = true;
      part = part.mid(4);
    }
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    // A missing colon (-1) or an empty name (0) is refused.
    if (colon <= 0)
      malformed(line, "has a parameter without a kind");
    p.name = part.left(colon);
    QString kind = part.mid(colon + 1);
    QString bounds;
    if (const qsizetype paren = kind.indexOf(QLatin1Char('(')); paren >= 0) {
      if (!kind.endsWith(QLatin1Char(')')))
        malformed(line, "has unclosed bounds");
      // For "text(50)", paren is 4 and the size is 8, so mid(5, 2) gives "50", and the kind is cut
      // to "text".
      bounds = kind.mid(paren + 1, kind.size() - paren - 2);
      kind.truncate(paren);
    }
    // Parameters pass no recordSet pointer: the recordset/packet distinction is kept only for
    // results.
    p.kind = parseKind(kind, &p.className, nullptr);
    // Empty parentheses, as in "text()", leave the parameter without bounds.
    if (!bounds.isEmpty())
      parseBounds(line, bounds, &p);
    // Names are compared exactly, across inputs and outputs alike.
    for (const MethodParam &other : m.params)
      if (other.name == p.name)
        malformed(line, "names a parameter twice");
    m.params.append(p);
  }
  return m;
}

// inputs() and outputs() keep the declaration order, so an input's position here matches what
// inputIndex() returns.
QList<MethodParam> MethodSignature::inputs() const
{
  QList<MethodParam> list;
  for (const MethodParam &p : params)
    if (!p.out)
      list.append(p);
  return list;
}

QList<MethodParam> MethodSignature::outputs() const
{
  QList<MethodParam> list;
  for (const MethodParam &p : params)
    if (p.out)
      list.append(p);
  return list;
}

// The index counts only inputs. For GirisKontrol, "idsi" is 0, "sifre" is 2, and the output
// "anahtar" gives -1, as does any unknown or differently cased name.
qsizetype MethodSignature::inputIndex(QStringView name) const
{
  qsizetype index = 0;
  for (const MethodParam &p : params) {
    if (p.out)
      continue;
    if (p.name == name)
      return index;
    ++index;
  }
  return -1;
}

const QList<MethodSignature> &methodCatalogue()
{
  // This is a function-local static: the table is parsed once, and later calls share the same
  // list, which is never changed afterwards.
  static const QList<MethodSignature> catalogue = [] {
    QList<MethodSignature> list;
    for (const char *line : kSignatures)
      list.append(parseMethodDeclaration(QString::fromUtf8(line)));
    return list;
  }();
  return catalogue;
}

// This gives an upper bound, in bytes, on the encoded size of any catalogued call, computed once
// from the input parameters.
quint32 largestCallBytes()
{
  static const quint32 largest = [] {
    qint64 most = 0;
    for (const MethodSignature &m : methodCatalogue()) {
      // Each input then adds its worst case. A text adds up to 3 UTF-8 bytes per character plus a
      // 9-byte head, an object adds 64 KiB + 16, and any other kind adds 9. For example,
      // HizliSiparisEsle gives 1024 + 65552 + (202000 × 3 + 9) = 672585.
      qint64 bytes = 1024; // the call's id, method name and keys
      for (const MethodParam &p : m.inputs())
        bytes += p.kind == ValueKind::Text     ? p.maxChars * 3 + 9
                 : p.kind == ValueKind::Object ? 64 * 1024 + 16
                                               : 9;
      // The sum is kept in qint64 and narrowed to quint32 only at the end.
      most = qMax(most, bytes);
    }
    return quint32(most);
  }();
  return largest;
}

const MethodSignature *findMethod(const QString &name)
{
  // The pointers point into the static catalogue, which never changes after it is built, so they
  // stay valid for the program's life. If two methods shared a name, insert would keep the later
  // one.
  static const QHash<QString, const MethodSignature *> index = [] {
    QHash<QString, const MethodSignature *> map;
    for (const MethodSignature &m : methodCatalogue())
      map.insert(m.name, &m);
    return map;
  }();
  // An unknown name, or one differing only in case, gives nullptr.
  return index.value(name, nullptr);
}

} // namespace wire
