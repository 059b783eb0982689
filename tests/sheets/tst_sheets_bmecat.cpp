// BMEcat catalogues read as rows: both transactions, the 1.2 names,
// prices and VAT, and refusal of malformed XML, DTDs and entities.

#include <sheets/bmecat.h>
#include <sheets/error.h>
#include <sheets/table.h>

#include <QtTest>

#include "bmecat_samples.h"

using sheets::BmecatReader;

namespace {

// Maps header names to the current record's non-empty texts only, so a row's size counts just its
// filled columns.
QHash<QString, QString> row(const BmecatReader &r, const QStringList &header)
{
  QHash<QString, QString> out;
  for (qsizetype i = 0; i < header.size(); ++i)
    if (!r.text(i).isEmpty())
      out.insert(header[i], r.text(i));
  return out;
}

void expectError(const QByteArray &xml, int line, const QString &message)
{
  // The reader is drained because an error can surface at any record, not only on opening; a line
  // of 0 skips the line check.
  try {
    const auto r = BmecatReader::fromBytes(xml, QStringLiteral("katalog.xml"));
    while (r->next()) {
    }
    QFAIL("no error");
  } catch (const sheets::ReadError &e) {
    QVERIFY2(e.message().contains(message), e.what());
    if (line > 0)
      QCOMPARE(e.line(), line);
  }
}

} // namespace

class TestBmecat : public QObject {
  Q_OBJECT

private slots:
  void newCatalog()
  {
    const auto r = BmecatReader::fromBytes(kCatalogue, QStringLiteral("katalog.xml"));
    QVERIFY(r->next());
    QCOMPARE(r->transaction(), BmecatReader::Transaction::NewCatalog);
    const QStringList header = r->texts();
    QCOMPARE(header, BmecatReader::catalogueColumns());
    QCOMPARE(r->line(), 7);

    QVERIFY(r->next());
    QCOMPARE(r->line(), 8);
    const QHash<QString, QString> first = row(*r, header);
    QCOMPARE(first.value("KOD"), QString("FR-1001"));
    QCOMPARE(first.value("ADI"), QString("Fren Diski Ön"));
    QCOMPARE(first.value("ACIKLAMA"), QString("Havalandırmalı & delikli"));
    // Several barcodes of one product are joined with "|".
    QCOMPARE(first.value("BARKOD"), QString("8690000000011|8690000000028"));
    QCOMPARE(first.value("OEMNO"), QString("1K0615301AA"));
    QCOMPARE(first.value("OEM1"), QString("5Q0615301F"));
    QCOMPARE(first.value("URETICIKODU"), QString("0986479A01"));
    QCOMPARE(first.value("MARKA"), QString("BOSCH"));
    QCOMPARE(first.value("MODEL"), QString("Golf VII"));
    QCOMPARE(first.value("BIRIM"), QString("C62"));
    QCOMPARE(first.value("LISTEFIYAT"), QString("1234,5")); // the scale's step from 10 is not the price
    QCOMPARE(first.value("TAVSIYEFIYAT"), QString("1500"));
    QCOMPARE(first.value("PARABIRIMI"), QString("TRY"));
    QCOMPARE(first.value("KDV"), QString("20"));
    // Fourteen columns of this product are filled; all others are empty.
    QCOMPARE(first.size(), 14);

    QVERIFY(r->next());
    const QHash<QString, QString> second = row(*r, header);
    QCOMPARE(second.value("ADI"), QString("Yağ Filtresi"));
    QCOMPARE(second.value("NETFIYAT"), QString("85,5"));
    QCOMPARE(second.value("KDV"), QString("8,5"));
    QCOMPARE(second.value("PARABIRIMI"), QString("TRY")); // the header's currency
    // Once the end is reached, next keeps returning false.
    QVERIFY(!r->next());
    QVERIFY(!r->next());
  }

  // Price updates through a Table, as an import reads them; 1.2 names.
  void updatePricesAsATable()
  {
    const QByteArray &xml = kUpdatePrices12;
    // KOD is marked required; columns the reader gives but the table was not asked for are listed
    // in unknownColumns.
    sheets::Table table(BmecatReader::fromBytes(xml, QStringLiteral("fiyat.xml")),
                        {{"KOD", true}, {"LISTEFIYAT"}, {"PARABIRIMI"}, {"KDV"}});
    QCOMPARE(table.unknownColumns(), (QStringList{"NETFIYAT", "TAVSIYEFIYAT"}));
    QVERIFY(table.next());
    QCOMPARE(table.line(), 5);
    QCOMPARE(table.text(u"KOD"), QString("FR-1001"));
    // LISTEFIYAT converted to minor units with two decimals gives 9990.
    QCOMPARE(*table.numbers().minorUnits(table.text(u"LISTEFIYAT"), 2, table.line()).value, qint64(9990));
    QCOMPARE(table.text(u"PARABIRIMI"), QString("EUR"));
    // A row without VAT gives an empty text, not an error.
    QCOMPARE(table.text(u"KDV"), QString());
    QVERIFY(table.next());
    QCOMPARE(table.text(u"LISTEFIYAT"), QString("-0,5"));
    QCOMPARE(table.text(u"PARABIRIMI"), QString("TRY"));
    QVERIFY(!table.next());
  }

  void errors_data()
  {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("line"); // 0: not checked
    QTest::addColumn<QString>("message");
    QTest::newRow("malformed: tags cross")
        << QByteArray("<BMECAT>\n<T_NEW_CATALOG>\n<PRODUCT><SUPPLIER_PID>A</PRODUCT>\n") << 3 << "malformed";
    QTest::newRow("cut short") << QByteArray(
                                      "<BMECAT>\n<T_NEW_CATALOG>\n<PRODUCT><SUPPLIER_PID>A</SUPPLIER_PID>\n")
                               << 0 << "malformed";
    QTest::newRow("not a catalogue") << QByteArray("<?xml version=\"1.0\"?>\n<ORDER/>") << 2
                                     << "not a BMEcat";
    QTest::newRow("no transaction") << QByteArray("<BMECAT><HEADER/></BMECAT>") << 0 << "no T_NEW_CATALOG";
    QTest::newRow("another transaction")
        << QByteArray("<BMECAT>\n<T_UPDATE_PRODUCTS/></BMECAT>") << 2 << "T_UPDATE_PRODUCTS is not read";
    QTest::newRow("a price that is no number")
        << QByteArray(
               "<BMECAT><T_UPDATE_PRICES>\n<PRODUCT><SUPPLIER_PID>A</SUPPLIER_PID>\n<PRODUCT_PRICE_DETAILS>\n"
               "<PRODUCT_PRICE price_type=\"net_list\"><PRICE_AMOUNT>12,50</PRICE_AMOUNT></PRODUCT_PRICE>"
               "</PRODUCT_PRICE_DETAILS></PRODUCT></T_UPDATE_PRICES></BMECAT>")
        << 4 << "PRICE_AMOUNT \"12,50\" is not a number";
    QTest::newRow("a VAT that is no fraction")
        << QByteArray(
               "<BMECAT><T_UPDATE_PRICES>\n<PRODUCT><SUPPLIER_PID>A</SUPPLIER_PID><PRODUCT_PRICE_DETAILS>"
               "<PRODUCT_PRICE price_type=\"net_list\"><PRICE_AMOUNT>1</PRICE_AMOUNT><TAX>20</TAX>"
               "</PRODUCT_PRICE></PRODUCT_PRICE_DETAILS></PRODUCT></T_UPDATE_PRICES></BMECAT>")
        << 2 << "TAX \"20\"";
    // Six oem INTERNATIONAL_PIDs in one product are refused, with their count in the message.
    QByteArray six = "<BMECAT><T_NEW_CATALOG>\n<PRODUCT><SUPPLIER_PID>A</SUPPLIER_PID><PRODUCT_DETAILS>";
    for (int i = 0; i < 6; ++i)
      six += "<INTERNATIONAL_PID type=\"oem\">O" + QByteArray::number(i) + "</INTERNATIONAL_PID>";
    six += "</PRODUCT_DETAILS></PRODUCT></T_NEW_CATALOG></BMECAT>";
    QTest::newRow("six OEM numbers") << six << 2 << "6 OEM numbers";
  }
  void errors()
  {
    QFETCH(QByteArray, xml);
    QFETCH(int, line);
    QFETCH(QString, message);
    expectError(xml, line, message);
  }

  // No DTD is accepted: not an entity bomb, not an external entity, not
  // even a harmless one; nothing of them reaches a row.
  void entitiesAreRefused_data()
  {
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("billion laughs") << kBillionLaughs;
    QTest::newRow("external entity") << kExternalEntity;
    QTest::newRow("external DTD") << kExternalDtd;
  }
  void entitiesAreRefused()
  {
    QFETCH(QByteArray, xml);
    // Each sample must fail with "DTD" in the message; no line is checked.
    expectError(xml, 0, QStringLiteral("DTD"));
  }

  // An entity that no DTD declared is an XML error.
  void undeclaredEntity()
  {
    expectError("<BMECAT><T_NEW_CATALOG>\n<PRODUCT><SUPPLIER_PID>&x;</SUPPLIER_PID></PRODUCT></"
                "T_NEW_CATALOG></BMECAT>",
                2, QStringLiteral("malformed"));
  }
};

QTEST_GUILESS_MAIN(TestBmecat)
#include "tst_sheets_bmecat.moc"
