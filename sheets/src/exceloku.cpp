/*
 * Reads spreadsheet rows as lists of cell texts from .xlsx workbooks (through minizip and
 * QXmlStreamReader), from .xls workbooks (through FreeXL) and from separated-value text (through
 * CsvReader). Numbers are written with a decimal comma, date-styled values as dd.MM.yyyy, and the
 * trailing blank cells of each row are dropped. TabloDosyasiOku and AyrilmisDegerleriOku return a
 * whole table capped at a row count. openWorkbook returns a RowSource instead: an .xlsx sheet is
 * then parsed row by row as its zip part is unpacked, while an .xls sheet is read whole first.
 * Helpers throw std::runtime_error, and the RowSource paths rethrow it as ReadError carrying the
 * file name.
 */
#include <sheets/csv.h>
#include <sheets/error.h>
#include <sheets/exceloku.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <freexl.h>
#include <minizip/unzip.h>

#include <cmath>
#include <stdexcept>

namespace sheets {

namespace {

// A list file is small: anything larger is refused before it is read.
constexpr qint64 kEnBuyukDosya = 32 * 1024 * 1024;
// The most rows a worksheet has (Excel's bound): a row number past it in a
// workbook is not read.
constexpr int kEnCokSatir = 1048576;
// The most one part of a workbook may unpack to (a zip bomb stops here).
constexpr quint64 kEnBuyukParca = 256 * 1024 * 1024;

// The message travels as UTF-8 in the runtime_error text, which XlsxKaynak and openWorkbook turn
// back into a QString.
[[noreturn]] void hata(const QString &metin)
{
  throw std::runtime_error(metin.toStdString());
}

// A whole number below 1e15 prints without a fraction, so 3.0 gives "3". Any other value uses up
// to 15 significant digits with a comma as the decimal mark, so 2.5 gives "2,5". NaN and
// infinities give an empty text.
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

// Only trailing empty or whitespace-only cells go; inner blanks stay, so column positions are
// kept.
void sondakiBoslariAt(QStringList &satir)
{
  while (!satir.isEmpty() && satir.last().trimmed().isEmpty())
    satir.removeLast();
}

// ---- Office Open XML ----

class ZipArsiv {
public:
  // A failed open leaves zip_ null; XlsxSatirlari checks acik() before any other call.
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
    // The size the archive declares is checked here, and the bytes actually unpacked are checked
    // again in the loop below.
    if (unzGetCurrentFileInfo64(zip_, &bilgi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        bilgi.uncompressed_size > kEnBuyukParca || unzOpenCurrentFile(zip_) != UNZ_OK)
      return std::nullopt;
    QByteArray veri;
    veri.reserve(qsizetype(bilgi.uncompressed_size));
    char tampon[65536];
    int okunan = 0;
    while ((okunan = unzReadCurrentFile(zip_, tampon, sizeof tampon)) > 0) {
      // Passing the cap leaves okunan positive, so tamam is false and the whole part is refused.
      if (quint64(veri.size()) + quint64(okunan) > kEnBuyukParca)
        break;
      veri.append(tampon, okunan);
    }
    // Closing the part is where minizip reports a checksum mismatch, so a part that unpacks fully
    // but is corrupt is refused too.
    const bool tamam = okunan == 0 && unzCloseCurrentFile(zip_) == UNZ_OK;
    if (!tamam)
      return std::nullopt;
    return veri;
  }

  // Opens part `ad` to be read piece by piece; false when the archive
  // lacks it.
  bool parcaAc(const QString &ad)
  {
    return unzLocateFile(zip_, ad.toUtf8().constData(), 0) == UNZ_OK && unzOpenCurrentFile(zip_) == UNZ_OK;
  }

  // The next piece of the open part; empty at its end (its checksum
  // verified); nothing when the part is broken.
  std::optional<QByteArray> parcaOku()
  {
    QByteArray tampon(65536, Qt::Uninitialized);
    const int okunan = unzReadCurrentFile(zip_, tampon.data(), int(tampon.size()));
    if (okunan < 0)
      return std::nullopt;
    // The empty array marks the end of the part, as distinct from nullopt for a failed read or
    // checksum.
    if (okunan == 0)
      return unzCloseCurrentFile(zip_) == UNZ_OK ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    tampon.truncate(okunan);
    return tampon;
  }

private:
  unzFile zip_;
};

QStringList paylasilanMetinler(const QByteArray &xml)
{
  QStringList metinler;
  QXmlStreamReader r(xml);
  QString metin;
  // Counts open rPh elements, so t text inside them at any depth is left out.
  int fonetik = 0;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      // Each si starts a new string and the t pieces inside it are joined, so a text made of
      // several runs becomes one entry. The entry is appended at si's end, so list positions match
      // the shared-text indexes that cells use.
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

// Whether a number format shows a date: the built-in date formats, or a
// format of the workbook's own with day, month or year letters outside
// quotes, brackets and escapes.
bool tarihBicimi(int no, const QString &kod)
{
  // Examples: code "dd.mm.yyyy" is a date; "[Red]0.00" is not, since the bracketed part is
  // skipped; a d inside double quotes is skipped as well.
  if ((no >= 14 && no <= 17) || no == 22)
    return true;
  if (no < 164)
    return false;
  bool tirnak = false;
  for (qsizetype i = 0; i < kod.size(); ++i) {
    const QChar c = kod[i];
    if (c == QLatin1Char('"')) {
      tirnak = !tirnak;
    } else if (tirnak) {
      continue;
    } else if (c == QLatin1Char('\\')) {
      // Skips the escaped character, so "\d" does not count as a day letter.
      ++i;
    } else if (c == QLatin1Char('[')) {
      const qsizetype son = kod.indexOf(QLatin1Char(']'), i);
      // An unclosed bracket makes the whole code count as no date.
      if (son < 0)
        return false;
      i = son;
    } else if (QStringLiteral("dDyY").contains(c)) {
      return true;
    }
  }
  return false;
}

// For each cell style of the workbook (the "s" of a cell), whether it shows
// a date.
QList<bool> tarihStilleri(const QByteArray &xml)
{
  // An xf only finds codes from numFmt elements read before it; built-in ids find none and get an
  // empty code.
  QHash<int, QString> kodlar;
  QList<bool> stiller;
  QXmlStreamReader r(xml);
  bool hucreStilleri = false;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (r.name() == QLatin1String("numFmt")) {
        kodlar.insert(r.attributes().value(QStringLiteral("numFmtId")).toInt(),
                      r.attributes().value(QStringLiteral("formatCode")).toString());
      } else if (r.name() == QLatin1String("cellXfs")) {
        hucreStilleri = true;
      } else if (r.name() == QLatin1String("xf") && hucreStilleri) {
        const int no = r.attributes().value(QStringLiteral("numFmtId")).toInt();
        stiller.append(tarihBicimi(no, kodlar.value(no)));
      }
    } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
      hucreStilleri = false;
    }
  }
  return stiller;
}

// An Excel date serial as "dd.MM.yyyy" (days from 30.12.1899; the time of
// day dropped); empty when it is no date Excel can show.
QString tarihMetni(double seri)
{
  // Serials below 1 or from 2958466 on give an empty text; 1.75 floors to 1 and gives 31.12.1899.
  if (!std::isfinite(seri) || seri < 1 || seri >= 2958466)
    return {};
  return QDate(1899, 12, 30).addDays(qint64(std::floor(seri))).toString(QStringLiteral("dd.MM.yyyy"));
}

// The part of the workbook's first sheet, from the workbook and its links.
QString ilkSayfa(ZipArsiv &zip)
{
  // Used when workbook.xml or its relationships part is missing or when no link matches.
  const QString varsayilan = QStringLiteral("xl/worksheets/sheet1.xml");
  const auto kitap = zip.oku(QStringLiteral("xl/workbook.xml"));
  const auto baglar = zip.oku(QStringLiteral("xl/_rels/workbook.xml.rels"));
  if (!kitap || !baglar)
    return varsayilan;
  QString kimlik;
  QXmlStreamReader r(*kitap);
  // Only the first sheet element counts; its attribute whose local name is id, whatever the
  // prefix, is the key sought in the relationships.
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
      // A target starting with '/' is taken from the archive root; otherwise it is relative to
      // xl/, so "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
      return hedef.startsWith(QLatin1Char('/')) ? hedef.mid(1) : QStringLiteral("xl/") + hedef;
    }
  }
  return varsayilan;
}

// "BC12" → column 54 (0-based), -1 when the reference has no letters.
int kolonNo(QStringView referans)
{
  // Letters count in base 26 with A as 1: "BC" is 2·26 + 3 = 55, minus one gives 54. Digits after
  // the letters are ignored.
  int kolon = 0;
  qsizetype i = 0;
  for (; i < referans.size() && referans[i].isLetter(); ++i)
    kolon = kolon * 26 + (referans[i].toUpper().unicode() - 'A' + 1);
  return i == 0 ? -1 : kolon - 1;
}

// The first worksheet of an .xlsx workbook, a row at a time: the sheet's
// part is unpacked and parsed as it is read, so a sheet of any size costs
// one row (and the workbook's shared texts).
class XlsxSatirlari {
public:
  // The shared texts and styles are read whole before parcaAc, because oku moves the archive's
  // current part and would break a part being streamed.
  explicit XlsxSatirlari(const QString &dosyaAdi) : ad_(QFileInfo(dosyaAdi).fileName()), zip_(dosyaAdi)
  {
    if (!zip_.acik())
      hata(QStringLiteral("%1 bir Excel (.xlsx) dosyası değil.").arg(ad_));
    metinler_ = paylasilanMetinler(zip_.oku(QStringLiteral("xl/sharedStrings.xml")).value_or(""));
    tarihler_ = tarihStilleri(zip_.oku(QStringLiteral("xl/styles.xml")).value_or(""));
    if (!zip_.parcaAc(ilkSayfa(zip_)))
      hata(QStringLiteral("%1 içinde çalışma sayfası bulunamadı.").arg(ad_));
  }

  // The next row: its number (0-based, growing) and its cells without the
  // empty ones at its end; false after the last.
  bool sonraki(int &no, QStringList &hucreler)
  {
    // The XML reader's position and the row and cell flags persist in members between calls; only
    // the output list is reset, so each call yields exactly one row.
    hucreler.clear();
    while (!bitti_) {
      r_.readNext();
      // The reader ran out of fed bytes rather than meeting bad XML, so another piece is fed and
      // reading resumes.
      if (r_.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
        besle();
        continue;
      }
      if (r_.hasError())
        bozuk();
      if (r_.isStartElement()) {
        const QStringView ad = r_.name();
        if (ad == QLatin1String("row")) {
          bool tamam = false;
          const int n = r_.attributes().value(QStringLiteral("r")).toInt(&tamam) - 1;
          // Row numbers always grow: a missing, unreadable or non-increasing r takes the previous
          // number plus one. After row 2 (satirNo_ 1), r="5" gives 4, and a following row without
          // r gives 5.
          satirNo_ = tamam && n > satirNo_ ? n : satirNo_ + 1;
          satirda_ = true;
        } else if (ad == QLatin1String("c") && satirda_) {
          hucrede_ = true;
          tur_ = r_.attributes().value(QStringLiteral("t")).toString();
          tarih_ = tarihler_.value(r_.attributes().value(QStringLiteral("s")).toInt(), false);
          kolon_ = kolonNo(r_.attributes().value(QStringLiteral("r")));
          // A cell without column letters goes right after the cells gathered so far in this row.
          if (kolon_ < 0)
            kolon_ = int(hucreler.size());
          deger_.clear();
        } else if (ad == QLatin1String("v") && hucrede_) {
          topla_ = true;
        } else if (ad == QLatin1String("is") && hucrede_) {
          satirIci_ = true;
        } else if (ad == QLatin1String("rPh")) {
          ++fonetik_;
        } else if (ad == QLatin1String("t") && satirIci_ && fonetik_ == 0) {
          topla_ = true;
        }
      } else if (r_.isCharacters()) {
        // A cell holds at most 32,767 characters in Excel.
        if (topla_ && deger_.size() < 32767)
          deger_ += r_.text().left(32767 - deger_.size());
      } else if (r_.isEndElement()) {
        const QStringView ad = r_.name();
        if (ad == QLatin1String("v") || ad == QLatin1String("t")) {
          topla_ = false;
        } else if (ad == QLatin1String("rPh")) {
          --fonetik_;
        } else if (ad == QLatin1String("is")) {
          satirIci_ = false;
        } else if (ad == QLatin1String("c") && hucrede_) {
          hucrede_ = false;
          // Cells past column index 16383 are dropped; gaps before a cell are filled with empty
          // texts, so a list index is the column.
          if (kolon_ <= 16383) {
            while (hucreler.size() <= kolon_)
              hucreler.append(QString());
            hucreler[kolon_] = hucreMetni();
          }
        } else if (ad == QLatin1String("row") && satirda_) {
          satirda_ = false;
          no = satirNo_;
          sondakiBoslariAt(hucreler);
          return true;
        } else if (ad == QLatin1String("sheetData")) {
          // After sheetData ends nothing more is parsed, so the rest of the part is never
          // unpacked.
          bitti_ = true;
        }
      } else if (r_.isEndDocument()) {
        bitti_ = true;
      }
    }
    return false;
  }

private:
  // More of the sheet's part for the XML reader; the part ending before the
  // document does is a broken sheet.
  void besle()
  {
    const auto parca = zip_.parcaOku();
    if (!parca || parca->isEmpty())
      bozuk();
    r_.addData(*parca);
  }

  [[noreturn]] void bozuk() { hata(QStringLiteral("%1 okunamadı: çalışma sayfası bozuk.").arg(ad_)); }

  QString hucreMetni() const
  {
    // Shared text by index; an index that is out of range or not a number gives an empty text.
    if (tur_ == QLatin1String("s")) {
      bool tamam = false;
      const int i = deger_.toInt(&tamam);
      return tamam && i >= 0 && i < metinler_.size() ? metinler_[i] : QString();
    }
    if (tur_ == QLatin1String("str") || tur_ == QLatin1String("inlineStr") || tur_ == QLatin1String("e"))
      return deger_;
    if (tur_ == QLatin1String("b"))
      return deger_.trimmed();
    // Other cell types are numbers: a date-styled number in range becomes dd.MM.yyyy, otherwise
    // its number text; text that does not parse as a number is returned as it stands.
    bool tamam = false;
    const double sayi = deger_.toDouble(&tamam);
    const QString gun = tamam && tarih_ ? tarihMetni(sayi) : QString();
    return !gun.isEmpty() ? gun : tamam ? sayiMetni(sayi) : deger_;
  }

  QString ad_;
  ZipArsiv zip_;
  QStringList metinler_;
  QList<bool> tarihler_;
  QXmlStreamReader r_;
  bool bitti_ = false;
  // Starts at -1 so a first row without an r attribute is numbered 0.
  int satirNo_ = -1;
  bool satirda_ = false;
  bool hucrede_ = false;
  bool satirIci_ = false;
  bool topla_ = false;
  // Nesting depth of rPh elements; t text is gathered only at depth 0.
  int fonetik_ = 0;
  QString tur_;
  bool tarih_ = false;
  int kolon_ = 0;
  QString deger_;
};

QList<QStringList> xlsxOku(const QString &dosyaAdi, int enCokSatir)
{
  XlsxSatirlari sayfa(dosyaAdi);
  QList<QStringList> satirlar;
  int no = 0;
  QStringList hucreler;
  // Each row is placed at its number, with empty rows for skipped numbers: rows numbered 0 and 2
  // give [row0, [], row2]. Reading stops at the first row numbered enCokSatir or more.
  while (sayfa.sonraki(no, hucreler) && no < enCokSatir) {
    while (satirlar.size() < no)
      satirlar.append(QStringList());
    satirlar.append(hucreler);
  }
  return satirlar;
}

// ---- Excel 97-2003 ----

QList<QStringList> xlsOku(const QString &dosyaAdi, int enCokSatir)
{
  const void *kitap = nullptr;
  // A handle that was set despite a failed open is closed before throwing.
  if (freexl_open(QFile::encodeName(dosyaAdi).constData(), &kitap) != FREEXL_OK) {
    if (kitap)
      freexl_close(kitap);
    hata(QStringLiteral("%1 bir Excel 97-2003 (.xls) dosyası değil.").arg(QFileInfo(dosyaAdi).fileName()));
  }
  // Closes the workbook on every exit after this point, including the throws below.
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
  // The row count is FreeXL's dimension for sheet 0, capped by enCokSatir; blank rows are kept, so
  // list positions stay row numbers.
  for (unsigned int s = 0; s < satirSayisi && int(s) < enCokSatir; ++s) {
    QStringList satir;
    for (unsigned short k = 0; k < kolonSayisi; ++k) {
      FreeXL_CellValue hucre{};
      QString metin;
      // A cell FreeXL cannot read, or one of another type, stays an empty text.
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
          // The first ten characters of the cell text are parsed as an ISO date and printed as
          // dd.MM.yyyy; an invalid date gives an empty text.
          metin = QDate::fromString(QString::fromUtf8(hucre.value.text_value).left(10), Qt::ISODate)
                      .toString(QStringLiteral("dd.MM.yyyy"));
          break;
        case FREEXL_CELL_TIME:
          metin = QString::fromUtf8(hucre.value.text_value);
          break;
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

QList<QStringList> ayrilmisDegerler(CsvReader &okuyucu, int enCokSatir)
{
  QList<QStringList> satirlar;
  // The count is checked before next(), so no row past the cap is read; blank rows are kept.
  while (satirlar.size() < enCokSatir && okuyucu.next()) {
    QStringList satir = okuyucu.texts();
    sondakiBoslariAt(satir);
    satirlar.append(satir);
  }
  return satirlar;
}

// An .xlsx sheet read as it is handed out; its messages become ReadErrors.
class XlsxKaynak final : public RowSource {
public:
  explicit XlsxKaynak(const QString &dosyaAdi) : ad_(QFileInfo(dosyaAdi).fileName())
  {
    try {
      sayfa_ = std::make_unique<XlsxSatirlari>(dosyaAdi);
    } catch (const std::runtime_error &e) {
      throw ReadError(ad_, 0, QString::fromStdString(e.what()));
    }
  }
  bool next() override
  {
    try {
      if (!sayfa_->sonraki(no_, hucreler_))
        return false;
    } catch (const std::runtime_error &e) {
      throw ReadError(ad_, no_ + 2, QString::fromStdString(e.what()));
    }
    // A row numbered at or past the worksheet bound stops reading with an error instead of being
    // handed out.
    if (no_ >= kEnCokSatir)
      throw ReadError(ad_, no_ + 1,
                      QStringLiteral("a row past the last row a worksheet has (%1)").arg(kEnCokSatir));
    return true;
  }
  int line() const override { return no_ + 1; }
  qsizetype size() const override { return hucreler_.size(); }
  QString text(qsizetype i) const override { return hucreler_.value(i); }
  QString name() const override { return ad_; }

private:
  QString ad_;
  std::unique_ptr<XlsxSatirlari> sayfa_;
  int no_ = -1;
  QStringList hucreler_;
};

// A sheet read whole, handed out row by row.
class CalismaSayfasi final : public RowSource {
public:
  CalismaSayfasi(QString ad, QList<QStringList> satirlar) : ad_(std::move(ad)), satirlar_(std::move(satirlar))
  {
  }
  // Starts before the first row; size() and text() are valid only after next() returned true.
  bool next() override { return ++satir_ < satirlar_.size(); }
  int line() const override { return int(satir_) + 1; }
  qsizetype size() const override { return satirlar_.at(satir_).size(); }
  // value() gives an empty text past the row's end.
  QString text(qsizetype i) const override { return satirlar_.at(satir_).value(i); }
  QString name() const override { return ad_; }

private:
  QString ad_;
  QList<QStringList> satirlar_;
  qsizetype satir_ = -1;
};

} // namespace

QList<QStringList> AyrilmisDegerleriOku(const QString &metin, int enCokSatir)
{
  CsvReader::Options secenekler;
  secenekler.encoding = Encoding::Utf8;
  secenekler.lenient = true;
  // The text goes back to UTF-8 bytes with the encoding stated as UTF-8 and no file name.
  const auto okuyucu = CsvReader::fromBytes(metin.toUtf8(), QString(), secenekler);
  return ayrilmisDegerler(*okuyucu, enCokSatir);
}

std::unique_ptr<RowSource> openWorkbook(const QString &dosyaAdi)
{
  const QString ad = QFileInfo(dosyaAdi).fileName();
  QFile dosya(dosyaAdi);
  if (!dosya.open(QIODevice::ReadOnly))
    throw ReadError(ad, 0, QStringLiteral("cannot be opened: %1").arg(dosya.errorString()));
  // Only the first four bytes decide: the zip signature means a streamed .xlsx; anything else is
  // read whole as .xls, up to kEnCokSatir rows.
  const bool zip = dosya.read(4) == QByteArrayLiteral("PK\x03\x04");
  dosya.close();
  if (zip)
    return std::make_unique<XlsxKaynak>(dosyaAdi);
  try {
    return std::make_unique<CalismaSayfasi>(ad, xlsOku(dosyaAdi, kEnCokSatir));
  } catch (const std::runtime_error &e) {
    throw ReadError(ad, 0, QString::fromStdString(e.what()));
  }
}

QList<QStringList> TabloDosyasiOku(const QString &dosyaAdi, int enCokSatir)
{
  const QFileInfo bilgi(dosyaAdi);
  QFile dosya(dosyaAdi);
  if (!dosya.open(QIODevice::ReadOnly))
    hata(QStringLiteral("%1 açılamadı.").arg(bilgi.fileName()));
  // The size limit is checked before the extension, so it holds for every format.
  if (dosya.size() > kEnBuyukDosya)
    hata(QStringLiteral("%1 çok büyük (en çok 32 MB).").arg(bilgi.fileName()));
  // The format is chosen by extension here, whereas openWorkbook looks at the content.
  const QString uzanti = bilgi.suffix().toLower();
  if (uzanti == QLatin1String("xlsx"))
    return xlsxOku(dosyaAdi, enCokSatir);
  if (uzanti == QLatin1String("xls"))
    return xlsOku(dosyaAdi, enCokSatir);
  const QByteArray veri = dosya.readAll();
  // Any NUL byte marks the file as binary, and it is refused before parsing.
  if (veri.contains('\0'))
    hata(QStringLiteral("%1 bir metin dosyası değil.").arg(bilgi.fileName()));
  // Text files: UTF-8, or Windows Turkish when not valid UTF-8.
  CsvReader::Options secenekler;
  secenekler.lenient = true;
  const auto okuyucu = CsvReader::fromBytes(veri, bilgi.fileName(), secenekler);
  return ayrilmisDegerler(*okuyucu, enCokSatir);
}

} // namespace sheets
