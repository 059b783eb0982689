// The quick order's lines without a window: pasted text split into codes and
// quantities, the columns of a file found, the server's matching applied, the
// basket request; and the spreadsheets the client writes read back as lists
// (the reader's own tests are in tests/sheets).

#include "ui/basket/hizlisatirlar.h"
#include "ui/common/excelyaz.h"

#include <sheets/exceloku.h>
#include <wire/tablemap.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

// "kod|miktar|gecerli" for each line, "|baslik?" after a header candidate,
// to compare in one go.
QStringList ozet(const QList<HizliSatir> &satirlar)
{
  QStringList out;
  for (const HizliSatir &s : satirlar)
    out << QStringLiteral("%1|%2|%3%4")
               .arg(s.kod)
               .arg(s.adet)
               .arg(s.gecerli ? 1 : 0)
               .arg(s.baslikOlabilir ? QStringLiteral("|baslik?") : QString());
  return out;
}

// A matching answer: one row per (line index, stokno, code, discontinued).
wire::TableMap cevap(const QList<std::tuple<int, int, QString, int>> &adaylar)
{
  using wire::ColumnType;
  wire::TableMap t;
  t.columns = {{"SATIR", ColumnType::Int32},   {"ADAY", ColumnType::Int32},    {"STOKNO", ColumnType::Int32},
               {"STOKKODU", ColumnType::Text}, {"BARKOD", ColumnType::Text},   {"STOKADI", ColumnType::Text},
               {"MARKA", ColumnType::Text},    {"OEMNO", ColumnType::Text},    {"FINISHKOD", ColumnType::Text},
               {"KDV", ColumnType::Double},    {"FIYAT", ColumnType::Double},  {"INDIRIMYAZI", ColumnType::Text},
               {"NETFIYAT", ColumnType::Double}, {"KAMPANYA", ColumnType::Int32}, {"DURUM", ColumnType::Int32},
               {"SATISDISI", ColumnType::Int32}};
  QHash<int, int> sayilar;
  for (const auto &a : adaylar)
    ++sayilar[std::get<0>(a)];
  for (const auto &[satir, stokno, kod, kalkti] : adaylar)
    t.rows.append(wire::Row{satir, sayilar.value(satir), stokno, kod, QString(), QStringLiteral("Parça %1").arg(stokno),
                            QString(), QString(), QString(), 20.0, 10.0, QStringLiteral("0"), 12.5, 0, 1, kalkti});
  return t;
}

} // namespace

class TestHizliSatirlar : public QObject {
  Q_OBJECT

private slots:
  void quantities_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value"); // -1: no number
    QTest::newRow("whole") << "3" << 3.0;
    QTest::newRow("Turkish thousands") << "1.000" << 1000.0;
    QTest::newRow("Turkish decimal") << "2,5" << 2.5;
    QTest::newRow("decimal point") << "2.0" << 2.0;
    QTest::newRow("grouped with decimals") << "12.500,5" << 12500.5;
    QTest::newRow("blanks around") << "  7 " << 7.0;
    QTest::newRow("a word") << "adet" << -1.0;
    QTest::newRow("negative") << "-2" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
  }
  void quantities()
  {
    QFETCH(QString, text);
    QFETCH(double, value);
    const std::optional<double> read = MiktarOku(text);
    QCOMPARE(read.value_or(-1), value);
  }

  void pastedLines_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("tab from a spreadsheet") << "1K0615301\t2\nW712/75\t10" << QStringList{"1K0615301|2|1", "W712/75|10|1"};
    QTest::newRow("semicolon with a header") << "Kod;Miktar\nABC-1;3\r\nABC-2;1.000"
                                             << QStringList{"Kod|0|0|baslik?", "ABC-1|3|1", "ABC-2|1000|1"};
    QTest::newRow("a first line of a code and words may be a header")
        << "MAN-117370;2 adet\nMAN-117370;2 adet" << QStringList{"MAN-117370|0|0|baslik?", "MAN-117370|0|0"};
    QTest::newRow("blanks, last word the quantity") << "1K0 615 301 4" << QStringList{"1K0 615 301|4|1"};
    QTest::newRow("comma without blanks") << "ABC-12,3" << QStringList{"ABC-12|3|1"};
    QTest::newRow("comma and blank") << "ABC-12, 3" << QStringList{"ABC-12|3|1"};
    QTest::newRow("scanner: codes alone order one") << "8690000000011\n\n8690000000028\n"
                                                    << QStringList{"8690000000011|1|1", "8690000000028|1|1"};
    QTest::newRow("a name of words orders one") << "FREN DİSKİ" << QStringList{"FREN DİSKİ|1|1"};
    QTest::newRow("a fraction is no quantity") << "ABC 2.5" << QStringList{"ABC|2.5|0"};
    // After a blank the quantity is read whole, its comma never split off:
    // "FEB-106891 2" ordered five times would be another part.
    QTest::newRow("blank, decimal comma") << "FEB-106891 2,5" << QStringList{"FEB-106891|2.5|0"};
    QTest::newRow("tab, decimal comma") << "FEB-106891\t2,5" << QStringList{"FEB-106891|2.5|0"};
    QTest::newRow("blank, thousands") << "FEB-106891 1.000" << QStringList{"FEB-106891|1000|1"};
    QTest::newRow("blank, whole with decimals") << "FEB-106891 2,0" << QStringList{"FEB-106891|2|1"};
    QTest::newRow("a code with blanks and a comma") << "con 1004,5" << QStringList{"con|1004.5|0"};
    QTest::newRow("a comma after a code with blanks") << "1K0 615 301, 2" << QStringList{"1K0 615 301|2|1"};
    QTest::newRow("a comma before the number after a blank") << "ABC-12 ,3" << QStringList{"ABC-12|3|1"};
    QTest::newRow("zero and too many") << "A;0\nB;10001\nC;10000" << QStringList{"A|0|0", "B|10001|0", "C|10000|1"};
    QTest::newRow("a word as quantity after the first line") << "A;1\nB;çok" << QStringList{"A|1|1", "B|0|0"};
    QTest::newRow("only blanks") << "  \n\t\n" << QStringList{};
  }
  void pastedLines()
  {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(ozet(HizliSatirlariAyir(text)), lines);
  }

  void fileColumns_data()
  {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("headers in another order")
        << QList<QStringList>{{"Açıklama", "Adet", "Stok Kodu"}, {"Disk", "2", "ABC-1"}, {"", "", ""}, {"x", "1", "ABC-2"}}
        << QStringList{"ABC-1|2|1", "ABC-2|1|1"};
    QTest::newRow("no header: code and quantity") << QList<QStringList>{{"ABC-1", "4"}, {"ABC-2"}}
                                                  << QStringList{"ABC-1|4|1", "ABC-2|1|1"};
    QTest::newRow("a barcode column without quantity")
        << QList<QStringList>{{"BARKOD"}, {"8690000000011"}} << QStringList{"8690000000011|1|1"};
    QTest::newRow("headers of other names: the matching tells")
        << QList<QStringList>{{"Parça", "Sayı"}, {"ABC-1", "4"}}
        << QStringList{"Parça|0|0|baslik?", "ABC-1|4|1"};
  }
  void fileColumns()
  {
    QFETCH(QList<QStringList>, rows);
    QFETCH(QStringList, lines);
    QCOMPARE(ozet(HizliSatirlariTablodan(rows)), lines);
  }

  // The server's answer sorts each line: one part, several, none, or a part
  // no longer sold; only the first goes to the basket, with its quantity.
  void matchingSortsTheLines()
  {
    HizliSiparisListesi liste;
    liste.ekle(HizliSatirlariAyir("A 2\nB 1\nC 5\nD 1\nE 0"));
    const QList<int> bekleyen = liste.bekleyenler();
    QCOMPARE(bekleyen.size(), 5);
    QCOMPARE(liste.eslesmeIstegi(bekleyen), QString("A\nB\nC\nD\nE\n"));
    liste.eslesmeleriUygula(bekleyen, cevap({{0, 11, "A", 0}, {1, 21, "B-1", 0}, {1, 22, "B-2", 0}, {3, 41, "D", 1},
                                             {4, 51, "E", 0}}));
    QCOMPARE(liste.at(0).sonuc, EslesmeSonucu::Bulundu);
    QCOMPARE(liste.at(1).sonuc, EslesmeSonucu::Secilecek);
    QCOMPARE(liste.at(1).adaySayisi, 2);
    QCOMPARE(liste.at(2).sonuc, EslesmeSonucu::Bulunamadi);
    QCOMPARE(liste.at(3).sonuc, EslesmeSonucu::SatistaDegil);
    QVERIFY(!liste.at(4).girdi.gecerli);
    QCOMPARE(liste.hazirlar(), (QList<int>{0}));
    QCOMPARE(liste.sepetIstegi(liste.hazirlar()), QString("11\t2\n"));
    QCOMPARE(liste.ozet(), QString("Satır: 5   Bulunan: 1   Seçilecek: 1   Bulunamayan: 2   Hatalı miktar: 1"));

    // The dealer picks the second part of B and corrects E's quantity.
    liste.adaySec(1, 1);
    liste.miktarDegistir(4, "3");
    QCOMPARE(liste.hazirlar(), (QList<int>{0, 1, 4}));
    QCOMPARE(liste.sepetIstegi(liste.hazirlar()), QString("11\t2\n22\t1\n51\t3\n"));

    // A corrected code waits for the server again; the others keep theirs.
    liste.kodDegistir(2, "C-1");
    QCOMPARE(liste.bekleyenler(), (QList<int>{2}));
    liste.eslesmeleriUygula({2}, cevap({{0, 31, "C-1", 0}}));
    QCOMPARE(liste.at(2).parca()->stokno, 31);

    const wire::TableMap tablo = liste.tablo();
    QCOMPARE(tablo.rows.size(), 5);
    // The line amount as the basket computes it: 2 x 10.00, no discount.
    QCOMPARE(tablo.rows.at(0).at(tablo.columnIndex("NETTUTAR")).toDouble(), 20.0);
    QCOMPARE(tablo.rows.at(3).at(tablo.columnIndex("SONUC")).toString(), QString("Satıştan kalktı"));

    liste.kaldir(liste.hazirlar());
    QCOMPARE(liste.size(), 1);
    QCOMPARE(liste.at(0).girdi.kod, QString("D"));
  }

  // A first line of words is a header only when its code names nothing: it
  // is dropped then, and the summary says so; a part's code stays, its
  // quantity reported as wrong.
  void aHeaderIsWhatMatchesNothing_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("a header") << "Kod;Miktar\nA;2" << false;
    QTest::newRow("a part with words for its quantity") << "MAN-117370;2 adet\nA;2" << true;
  }
  void aHeaderIsWhatMatchesNothing()
  {
    QFETCH(QString, text);
    QFETCH(bool, matches);
    HizliSiparisListesi liste;
    liste.ekle(HizliSatirlariAyir(text));
    const QList<int> bekleyen = liste.bekleyenler();
    QCOMPARE(bekleyen.size(), 2);
    QList<std::tuple<int, int, QString, int>> adaylar{{1, 11, "A", 0}};
    if (matches)
      adaylar.append({0, 12, "MAN-117370", 0});
    QCOMPARE(liste.eslesmeleriUygula(bekleyen, cevap(adaylar)), !matches);
    QCOMPARE(liste.size(), matches ? 2 : 1);
    QCOMPARE(liste.ozet().contains(kBaslikNotu), !matches);
    QCOMPARE(kBaslikNotu, QString("İlk satır başlık olarak alındı."));
    if (matches) {
      QCOMPARE(liste.tablo().rows.at(0).at(liste.tablo().columnIndex("SONUC")).toString(),
               QString("Miktar hatalı"));
    }
    QCOMPARE(liste.hazirlar().size(), 1);
    // Matched once, the line is no header any more: a later match keeps it.
    liste.kodDegistir(0, matches ? "NONE" : "A");
    liste.eslesmeleriUygula(liste.bekleyenler(), cevap({}));
    QCOMPARE(liste.size(), matches ? 2 : 1);
    // The next lines added start without the note.
    liste.ekle(HizliSatirlariAyir("B;1"));
    QVERIFY(!liste.ozet().contains(kBaslikNotu));
  }

  void listHasALimit()
  {
    HizliSiparisListesi liste;
    QList<HizliSatir> cok(HizliSiparisListesi::kEnCokSatir + 5, HizliSatirYap("X", "1"));
    QCOMPARE(liste.ekle(cok), 5);
    QCOMPARE(liste.size(), HizliSiparisListesi::kEnCokSatir);
  }

  // The spreadsheet writers' files read back as the dealer typed them:
  // barcodes stay digits, quantities are whole numbers, Turkish text stays.
  void spreadsheetsReadBack_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("xlsx") << "liste.xlsx";
    QTest::newRow("xls") << "liste.xls";
  }
  void spreadsheetsReadBack()
  {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    ExcelTablo tablo;
    tablo.kolonlar = {{"Stok Kodu", {}}, {"Açıklama", {}}, {"Miktar", {}}};
    tablo.satirlar = {{QStringLiteral("ÇĞİ-ÖŞÜ 1"), QStringLiteral("Fren diski"), 2},
                      {8690000000011LL, QString(), 1000},
                      {QStringLiteral("X"), QString(), 2.5}};
    ExcelDosyasiYaz(path, tablo);
    const QList<QStringList> rows = sheets::TabloDosyasiOku(path);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0), (QStringList{"Stok Kodu", "Açıklama", "Miktar"}));
    QCOMPARE(rows.at(1), (QStringList{"ÇĞİ-ÖŞÜ 1", "Fren diski", "2"}));
    QCOMPARE(rows.at(2), (QStringList{"8690000000011", "", "1000"}));
    QCOMPARE(rows.at(3), (QStringList{"X", "", "2,5"}));
    QCOMPARE(ozet(HizliSatirlariTablodan(rows)),
             (QStringList{"ÇĞİ-ÖŞÜ 1|2|1", "8690000000011|1000|1", "X|2.5|0"}));
  }
};

QTEST_GUILESS_MAIN(TestHizliSatirlar)
#include "tst_hizlisatirlar.moc"
