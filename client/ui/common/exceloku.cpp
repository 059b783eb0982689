/*
 * Turns a spreadsheet or a separated-values file into rows of cell texts. TabloDosyasiOku checks
 * that the file opens and stays under the size cap, then picks a reader by extension. For xlsx, a
 * minizip archive wrapper supplies the shared strings and the first sheet for one XML pass. For
 * xls, FreeXL supplies the first worksheet. Anything else is decoded to text and split by
 * AyrilmisDegerleriOku. Numbers are formatted by sayiMetni, trailing blank cells are dropped by
 * sondakiBoslariAt, and every failure surfaces as a std::runtime_error carrying a Turkish message
 * for the user.
 */
#include "ui/common/exceloku.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <freexl.h>
#include <minizip/unzip.h>

#include <cmath>
#include <stdexcept>

namespace {

// A list file is small: anything larger is refused before it is read.
constexpr qint64 kEnBuyukDosya = 32 * 1024 * 1024;
// The most one part of a workbook may unpack to (a zip bomb stops here).
constexpr quint64 kEnBuyukParca = 256 * 1024 * 1024;

// Every failure leaves through here, so callers see one exception type whose what() holds the
// message as UTF-8.
[[noreturn]] void hata(const QString &metin)
{
  throw std::runtime_error(metin.toStdString());
}

// Whole values below 1e15 in magnitude print as plain digits, so 1234567890123.0 gives
// "1234567890123" and -3.0 gives "-3"; others keep up to 15 significant digits with the point
// turned into a comma, so 12.5 gives "12,5"; NaN and infinities give an empty text.
QString sayiMetni(double deger)
{
  if (!std::isfinite(deger))
    return {};
  if (deger == std::floor(deger) && std::fabs(deger) < 1e15)
    return QString::number(qint64(deger));
  QString metin = QString::number(deger, 'g', 15);
  metin.replace(QLatin1Char('.'), QLatin1Char(','));
  return metin;
}

// Cells are dropped from the end while they are blank after trimming, so a row of only spaces
// becomes an empty list; blanks in the middle stay, so later cells keep their column positions.
void sondakiBoslariAt(QStringList &satir)
{
  while (!satir.isEmpty() && satir.last().trimmed().isEmpty())
    satir.removeLast();
}

// ---- Office Open XML ----

class ZipArsiv {
public:
  // A failed open leaves zip_ null; callers check acik() before calling oku, which uses the handle
  // directly.
  explicit ZipArsiv(const QString &dosyaAdi) : zip_(unzOpen64(QFile::encodeName(dosyaAdi).constData())) {}
  ~ZipArsiv()
  {
    if (zip_)
      unzClose(zip_);
  }
  ZipArsiv(const ZipArsiv &) = delete;
  ZipArsiv &operator=(const ZipArsiv &) = delete;

  bool acik() const { return zip_ != nullptr; }

  // The unpacked content of part `ad`; nothing when the archive lacks it.
  std::optional<QByteArray> oku(const QString &ad)
  {
    if (unzLocateFile(zip_, ad.toUtf8().constData(), 0) != UNZ_OK)
      return std::nullopt;
    unz_file_info64 bilgi{};
    // The declared size is refused above the cap before anything is unpacked, and the buffer is
    // reserved from it.
    if (unzGetCurrentFileInfo64(zip_, &bilgi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        bilgi.uncompressed_size > kEnBuyukParca || unzOpenCurrentFile(zip_) != UNZ_OK)
      return std::nullopt;
    QByteArray veri;
    veri.reserve(qsizetype(bilgi.uncompressed_size));
    char tampon[65536];
    int okunan = 0;
    while ((okunan = unzReadCurrentFile(zip_, tampon, sizeof tampon)) > 0) {
      // The header's size need not match what really unpacks, so the running total is checked as
      // well; crossing the cap breaks out with okunan still positive.
      if (quint64(veri.size()) + quint64(okunan) > kEnBuyukParca)
        break;
      veri.append(tampon, okunan);
    }
    // Success needs the read to have ended at zero (not an error below zero, not a cap break) and
    // the close to succeed; minizip's close also reports a CRC mismatch after a full read.
    const bool tamam = okunan == 0 && unzCloseCurrentFile(zip_) == UNZ_OK;
    if (!tamam)
      return std::nullopt;
    return veri;
  }

private:
  unzFile zip_;
};

// Collects the shared strings in document order, one per si item, so a type-s cell can index them;
// the t texts of an item's runs are joined, and t elements inside rPh phonetic runs are skipped by
// counting the open rPh elements.
QStringList paylasilanMetinler(const QByteArray &xml)
{
  QStringList metinler;
  QXmlStreamReader r(xml);
  QString metin;
  int fonetik = 0;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (r.name() == QLatin1String("si"))
        metin.clear();
      else if (r.name() == QLatin1String("rPh"))
        ++fonetik;
      else if (r.name() == QLatin1String("t") && fonetik == 0)
        metin += r.readElementText();
    } else if (r.isEndElement()) {
      if (r.name() == QLatin1String("si"))
        metinler.append(metin);
      else if (r.name() == QLatin1String("rPh"))
        --fonetik;
    }
  }
  return metinler;
}

// The part of the workbook's first sheet, from the workbook and its links.
QString ilkSayfa(ZipArsiv &zip)
{
  const QString varsayilan = QStringLiteral("xl/worksheets/sheet1.xml");
  const auto kitap = zip.oku(QStringLiteral("xl/workbook.xml"));
  const auto baglar = zip.oku(QStringLiteral("xl/_rels/workbook.xml.rels"));
  if (!kitap || !baglar)
    return varsayilan;
  QString kimlik;
  QXmlStreamReader r(*kitap);
  // Only the first sheet element matters, and the loop stops once its id is found;
  // QXmlStreamAttribute::name() is the local name, so the prefixed r:id attribute matches "id".
  while (!r.atEnd() && kimlik.isEmpty()) {
    r.readNext();
    if (r.isStartElement() && r.name() == QLatin1String("sheet"))
      for (const QXmlStreamAttribute &a : r.attributes())
        if (a.name() == QLatin1String("id"))
          kimlik = a.value().toString();
  }
  QXmlStreamReader b(*baglar);
  while (!b.atEnd()) {
    b.readNext();
    if (b.isStartElement() && b.name() == QLatin1String("Relationship") &&
        b.attributes().value(QStringLiteral("Id")) == kimlik) {
      const QString hedef = b.attributes().value(QStringLiteral("Target")).toString();
      // A Target starting with '/' is relative to the package root; any other Target is relative
      // to the xl folder, so "worksheets/sheet3.xml" becomes "xl/worksheets/sheet3.xml".
      return hedef.startsWith(QLatin1Char('/')) ? hedef.mid(1) : QStringLiteral("xl/") + hedef;
    }
  }
  return varsayilan;
}

// "BC12" → column 54 (0-based), -1 when the reference has no letters.
int kolonNo(QStringView referans)
{
  int kolon = 0;
  qsizetype i = 0;
  // The letters are read in base 26 with A=1: for BC12, B gives 2 and then 2*26+3 = 55, so the
  // result is 54; the first digit ends the scan.
  for (; i < referans.size() && referans[i].isLetter(); ++i)
    kolon = kolon * 26 + (referans[i].toUpper().unicode() - 'A' + 1);
  return i == 0 ? -1 : kolon - 1;
}

// The sheet is read as a stream, and rows and cells are placed by their references, so gaps in the
// sheet become empty rows and empty cells.
QList<QStringList> xlsxOku(const QString &dosyaAdi, int enCokSatir)
{
  ZipArsiv zip(dosyaAdi);
  if (!zip.acik())
    hata(QStringLiteral("%1 bir Excel (.xlsx) dosyası değil.").arg(QFileInfo(dosyaAdi).fileName()));
  // A workbook without shared strings parses an empty document, which leaves the list empty, so
  // type-s cells read as empty text.
  const QStringList metinler = paylasilanMetinler(zip.oku(QStringLiteral("xl/sharedStrings.xml")).value_or(""));
  const auto sayfa = zip.oku(ilkSayfa(zip));
  if (!sayfa)
    hata(QStringLiteral("%1 içinde çalışma sayfası bulunamadı.").arg(QFileInfo(dosyaAdi).fileName()));

  QList<QStringList> satirlar;
  QXmlStreamReader r(*sayfa);
  int satirNo = -1;
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement())
      continue;
    if (r.name() == QLatin1String("row")) {
      bool tamam = false;
      const int no = r.attributes().value(QStringLiteral("r")).toInt(&tamam) - 1;
      // The r attribute is 1-based. A missing, unreadable or non-increasing number falls back to
      // the row after the last one: r="1" then r="4" give indices 0 and 3 with two empty rows
      // between, and a later r="2" becomes 4.
      satirNo = tamam && no > satirNo ? no : satirNo + 1;
      // Row indices never go down, so once one passes the limit no later row could fall inside it.
      if (satirNo >= enCokSatir)
        break;
      while (satirlar.size() <= satirNo)
        satirlar.append(QStringList());
    } else if (r.name() == QLatin1String("c") && satirNo >= 0) {
      const QString tur = r.attributes().value(QStringLiteral("t")).toString();
      int kolon = kolonNo(r.attributes().value(QStringLiteral("r")));
      QStringList &satir = satirlar[satirNo];
      // A cell without a usable reference goes to the end of the row as read so far.
      if (kolon < 0)
        kolon = int(satir.size());
      // 16383 is the highest 0-based column of a worksheet (XFD); anything beyond it is skipped,
      // so a bad reference cannot grow the row without bound.
      if (kolon > 16383)
        continue;
      QString deger;
      // v holds the value or the shared-string index; is holds an inline string whose text is
      // either a plain t or split over rich runs r; other children, such as a formula, are
      // skipped.
      while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("v")) {
          deger = r.readElementText();
        } else if (r.name() == QLatin1String("is")) {
          while (r.readNextStartElement()) {
            if (r.name() == QLatin1String("t"))
              deger += r.readElementText();
            else if (r.name() == QLatin1String("r"))
              while (r.readNextStartElement())
                r.name() == QLatin1String("t") ? void(deger += r.readElementText()) : r.skipCurrentElement();
            else
              r.skipCurrentElement();
          }
        } else {
          r.skipCurrentElement();
        }
      }
      QString metin;
      // An s index out of range gives empty text; str, inlineStr and e keep their text; b keeps
      // its trimmed value; any other type that parses as a number goes through sayiMetni, and
      // otherwise the raw text is kept.
      if (tur == QLatin1String("s")) {
        bool tamam = false;
        const int i = deger.toInt(&tamam);
        metin = tamam && i >= 0 && i < metinler.size() ? metinler[i] : QString();
      } else if (tur == QLatin1String("str") || tur == QLatin1String("inlineStr") ||
                 tur == QLatin1String("e")) {
        metin = deger;
      } else if (tur == QLatin1String("b")) {
        metin = deger.trimmed();
      } else {
        bool tamam = false;
        const double sayi = deger.toDouble(&tamam);
        metin = tamam ? sayiMetni(sayi) : deger;
      }
      // Padding with empty cells puts the value at its own column; a later cell with a lower
      // column overwrites in place.
      while (satir.size() <= kolon)
        satir.append(QString());
      satir[kolon] = metin;
    }
  }
  // A truncated sheet keeps the rows read so far; any other XML error rejects the file.
  if (r.hasError() && r.error() != QXmlStreamReader::PrematureEndOfDocumentError)
    hata(QStringLiteral("%1 okunamadı: çalışma sayfası bozuk.").arg(QFileInfo(dosyaAdi).fileName()));
  for (QStringList &satir : satirlar)
    sondakiBoslariAt(satir);
  return satirlar;
}

// ---- Excel 97-2003 ----

QList<QStringList> xlsOku(const QString &dosyaAdi, int enCokSatir)
{
  const void *kitap = nullptr;
  // FreeXL may return a handle even when the open fails, so it is closed before throwing.
  if (freexl_open(QFile::encodeName(dosyaAdi).constData(), &kitap) != FREEXL_OK) {
    if (kitap)
      freexl_close(kitap);
    hata(QStringLiteral("%1 bir Excel 97-2003 (.xls) dosyası değil.").arg(QFileInfo(dosyaAdi).fileName()));
  }
  // Closes the workbook on every exit from here on, including the exceptions hata throws.
  struct Kapat {
    const void *k;
    ~Kapat() { freexl_close(k); }
  } kapat{kitap};
  unsigned int satirSayisi = 0;
  unsigned short kolonSayisi = 0;
  if (freexl_select_active_worksheet(kitap, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(kitap, &satirSayisi, &kolonSayisi) != FREEXL_OK)
    hata(QStringLiteral("%1 içinde çalışma sayfası bulunamadı.").arg(QFileInfo(dosyaAdi).fileName()));
  QList<QStringList> satirlar;
  for (unsigned int s = 0; s < satirSayisi && int(s) < enCokSatir; ++s) {
    QStringList satir;
    for (unsigned short k = 0; k < kolonSayisi; ++k) {
      FreeXL_CellValue hucre{};
      QString metin;
      if (freexl_get_cell_value(kitap, s, k, &hucre) == FREEXL_OK) {
        switch (hucre.type) {
        case FREEXL_CELL_INT:
          metin = QString::number(hucre.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          metin = sayiMetni(hucre.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          metin = QString::fromUtf8(hucre.value.text_value);
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
          // FreeXL gives dates as ISO text. The first ten characters hold the date, so a datetime
          // loses its time, and "yyyy-MM-dd" becomes "dd.MM.yyyy"; text that is no valid date
          // gives an empty cell.
          metin = QDate::fromString(QString::fromUtf8(hucre.value.text_value).left(10), Qt::ISODate)
                      .toString(QStringLiteral("dd.MM.yyyy"));
          break;
        case FREEXL_CELL_TIME:
          metin = QString::fromUtf8(hucre.value.text_value);
          break;
        // Empty and other cell types, and cells FreeXL fails to read, stay empty but still take
        // their column slot.
        default:
          break;
        }
      }
      satir.append(metin);
    }
    sondakiBoslariAt(satir);
    satirlar.append(satir);
  }
  return satirlar;
}

// ---- Separated values ----

QString metneCevir(const QByteArray &veri)
{
  // A UTF-8 byte-order mark is cut first, so it never joins the first cell's text.
  QByteArray govde = veri;
  if (govde.startsWith("\xEF\xBB\xBF"))
    govde.remove(0, 3);
  // One call decodes the whole buffer, so hasError tells whether all of it was valid UTF-8.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString metin = utf8(govde);
  if (!utf8.hasError())
    return metin;
  // The Windows Turkish codec is only valid when Qt's build provides it; Latin-1, which decodes
  // any bytes, is the last resort.
  QStringDecoder turkce("windows-1254");
  if (turkce.isValid())
    return turkce(govde);
  return QString::fromLatin1(govde);
}

} // namespace

// Parses in one pass after choosing the separator. A quote opens a quoted field only at the start
// of a field, a doubled quote inside is one literal quote, and line ends inside quotes stay in the
// field; so "a ""b""",c gives the fields a "b" and c.
QList<QStringList> AyrilmisDegerleriOku(const QString &metin, int enCokSatir)
{
  // The first record, up to the first line end outside quotes.
  qsizetype ilkSatirSonu = 0;
  // Quotes toggle the state, so a line end inside a quoted header cell does not end the first
  // record.
  for (bool tirnak = false; ilkSatirSonu < metin.size(); ++ilkSatirSonu) {
    if (metin[ilkSatirSonu] == QLatin1Char('"'))
      tirnak = !tirnak;
    else if (metin[ilkSatirSonu] == QLatin1Char('\n') && !tirnak)
      break;
  }
  const QStringView ilkSatir = QStringView(metin).left(ilkSatirSonu);
  QChar ayirac = QLatin1Char('\t');
  // Tab is the default and wins ties; semicolon and comma each take over only with strictly more
  // occurrences, so a;b,c;d picks ';' with 2 against 1.
  qsizetype enCok = ilkSatir.count(ayirac);
  for (QChar aday : {QLatin1Char(';'), QLatin1Char(',')}) {
    if (ilkSatir.count(aday) > enCok) {
      ayirac = aday;
      enCok = ilkSatir.count(aday);
    }
  }

  QList<QStringList> satirlar;
  QStringList satir;
  QString alan;
  bool tirnakta = false;
  bool alanBasi = true;
  // The field being built becomes the record's last cell and trailing blanks are cut, so an empty
  // line yields an empty list.
  auto satirBitir = [&] {
    satir.append(alan);
    alan.clear();
    sondakiBoslariAt(satir);
    satirlar.append(satir);
    satir.clear();
    alanBasi = true;
  };
  // Stops once the limit is reached; the record that has just ended leaves the field and the row
  // empty, so the final check adds no extra row.
  for (qsizetype i = 0; i < metin.size() && satirlar.size() < enCokSatir; ++i) {
    const QChar c = metin[i];
    if (tirnakta) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < metin.size() && metin[i + 1] == QLatin1Char('"')) {
          alan += c;
          ++i;
        } else {
          tirnakta = false;
        }
      } else {
        alan += c;
      }
    } else if (c == QLatin1Char('"') && alanBasi) {
      tirnakta = true;
      alanBasi = false;
    } else if (c == ayirac) {
      satir.append(alan);
      alan.clear();
      alanBasi = true;
    } else if (c == QLatin1Char('\n')) {
      satirBitir();
    } else if (c == QLatin1Char('\r')) {
      // Windows line ends: the line ends at the '\n' that follows.
    } else {
      alan += c;
      alanBasi = false;
    }
  }
  // A last record without a line end is still kept, and text ending in a line end adds no empty
  // row.
  if (!alan.isEmpty() || !satir.isEmpty())
    satirBitir();
  return satirlar;
}

// The extension decides the reader, in any letter case; the file is opened here so that unreadable
// or oversized files are reported before any reader runs.
QList<QStringList> TabloDosyasiOku(const QString &dosyaAdi, int enCokSatir)
{
  const QFileInfo bilgi(dosyaAdi);
  QFile dosya(dosyaAdi);
  if (!dosya.open(QIODevice::ReadOnly))
    hata(QStringLiteral("%1 açılamadı.").arg(bilgi.fileName()));
  if (dosya.size() > kEnBuyukDosya)
    hata(QStringLiteral("%1 çok büyük (en çok 32 MB).").arg(bilgi.fileName()));
  const QString uzanti = bilgi.suffix().toLower();
  if (uzanti == QLatin1String("xlsx"))
    return xlsxOku(dosyaAdi, enCokSatir);
  if (uzanti == QLatin1String("xls"))
    return xlsOku(dosyaAdi, enCokSatir);
  const QByteArray veri = dosya.readAll();
  // A zero byte means binary content; UTF-16 text contains zero bytes too and is refused as well.
  if (veri.contains('\0'))
    hata(QStringLiteral("%1 bir metin dosyası değil.").arg(bilgi.fileName()));
  return AyrilmisDegerleriOku(metneCevir(veri), enCokSatir);
}
