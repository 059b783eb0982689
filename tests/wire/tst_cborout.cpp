// CBOR written by hand: the same bytes as QCborValue for every head size,
// number and text; the UTF-8 check; pre-encoded items spliced into a frame.

#include <wire/cborout.h>
#include <wire/frame.h>

#include <QCborArray>
#include <QCborMap>
#include <QtTest>

#include <cmath>
#include <limits>

// Checks wire::CborOut, a hand-written CBOR encoder, against Qt: each row of sameBytesAsQt is
// written with the matching CborOut call and must give exactly the bytes QCborValue::toCbor gives.
// patchedDouble checks that a double written earlier can be overwritten where it stands. utf8
// checks wire::isUtf8 on valid and malformed sequences. preEncodedItemsAreSpliced checks that
// wire::encodeAnswerFrame copies the bytes of a wire::preEncoded item as they are.
class TestCborOut : public QObject {
  Q_OBJECT

private slots:
  void sameBytesAsQt_data()
  {
    QTest::addColumn<QCborValue>("value");
    // The values sit on each side of every CBOR head size (23/24, 255/256, 65535/65536,
    // 4294967295/4294967296, and -24/-25 for negatives), plus the qint64 extremes.
    for (const qint64 n :
         {qint64(0), qint64(23), qint64(24), qint64(255), qint64(256), qint64(65535), qint64(65536),
          qint64(4294967295), qint64(4294967296), qint64(-1), qint64(-24), qint64(-25), qint64(-257),
          std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()})
      QTest::addRow("integer %lld", qlonglong(n)) << QCborValue(n);
    for (const double d : {0.0, -0.0, 1.0, 0.1, -2.5, 1e300, std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity()})
      QTest::addRow("double %g", d) << QCborValue(d);
    QTest::newRow("empty text") << QCborValue(QString());
    QTest::newRow("Turkish text") << QCborValue(QStringLiteral("ÖN AMORTİSÖR  ŞIĞÜÇ"));
    // 24 is the first length that needs a byte after the head.
    QTest::newRow("text of 24 bytes") << QCborValue(QString(24, QLatin1Char('x')));
    // U+0130 takes two bytes in UTF-8, so 150 of them make 300 bytes.
    QTest::newRow("text of 300 bytes") << QCborValue(QString(150, QChar(0x130)));
    // Past 65535 bytes, the length needs four bytes.
    QTest::newRow("text of 70000 bytes") << QCborValue(QString(70000, QLatin1Char('y')));
    for (const int size : {0, 30, 300}) {
      QCborArray items;
      for (int i = 0; i < size; ++i)
        items.append(i);
      QTest::addRow("array of %d", size) << QCborValue(items);
    }
  }
  void sameBytesAsQt()
  {
    QFETCH(QCborValue, value);
    QByteArray written;
    wire::CborOut out(&written);
    if (value.isInteger()) {
      out.integer(value.toInteger());
    } else if (value.isDouble()) {
      out.real(value.toDouble());
    } else if (value.isString()) {
      const QByteArray utf8 = value.toString().toUtf8();
      // The UTF-8 produced by Qt must pass isUtf8 before CborOut writes it.
      QVERIFY(wire::isUtf8({utf8.constData(), size_t(utf8.size())}));
      out.text({utf8.constData(), size_t(utf8.size())});
    } else {
      const QCborArray items = value.toArray();
      out.arrayHead(quint64(items.size()));
      for (const QCborValue &item : items)
        out.integer(item.toInteger());
    }
    // Hex on both sides makes a mismatch show which bytes differ.
    QCOMPARE(written.toHex(), value.toCbor().toHex());
  }

  void patchedDouble()
  {
    QByteArray written;
    wire::CborOut out(&written);
    out.arrayHead(2);
    // The offset where the placeholder double starts, taken before it is written.
    const qsizetype cell = out.size();
    out.real(0);
    out.text("x");
    // The text written after the placeholder must survive the patch, so the result matches only if
    // the new double takes the same bytes as the placeholder.
    out.patchReal(cell, 12.5);
    QCOMPARE(written, QCborValue(QCborArray{12.5, QStringLiteral("x")}).toCbor());
  }

  void utf8_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("FREN BALATASI") << true;
    QTest::newRow("Turkish") << QStringLiteral("İĞŞÜÖÇığşüöç").toUtf8() << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("cut short") << QByteArray("AB\xc4") << false;
    QTest::newRow("lone continuation") << QByteArray("A\x80") << false;
    // Each invalid row breaks one UTF-8 rule: an overlong form, a surrogate, a code point past
    // U+10FFFF, or a lead byte with no continuation.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("Latin-1 byte") << QByteArray("\xdd") << false;
  }
  void utf8()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(wire::isUtf8({bytes.constData(), size_t(bytes.size())}), valid);
  }

  // A pre-encoded item in the answer's output is written as it is: the
  // frame is the one its decoded value gives.
  void preEncodedItemsAreSpliced()
  {
    const QCborMap table{{QStringLiteral("columns"), QCborArray{}},
                         {QStringLiteral("rows"), QCborArray{QCborArray{1, QStringLiteral("İ")}}}};
    const QCborMap plain{{QStringLiteral("id"), 7}, {QStringLiteral("out"), QCborArray{table, 3}}};
    const QCborMap spliced{
        {QStringLiteral("id"), 7},
        {QStringLiteral("out"), QCborArray{wire::preEncoded(table.toCborValue().toCbor()), 3}}};
    QCOMPARE(wire::encodeAnswerFrame(spliced), wire::encodeFrame(plain));
    // Messages without pre-encoded items, including an error answer without "out", must come out
    // as plain encodeFrame output.
    QCOMPARE(wire::encodeAnswerFrame(plain), wire::encodeFrame(plain));
    const QCborMap error{{QStringLiteral("id"), 8}, {QStringLiteral("error"), QStringLiteral("yok")}};
    QCOMPARE(wire::encodeAnswerFrame(error), wire::encodeFrame(error));
  }
};

QTEST_MAIN(TestCborOut)
#include "tst_cborout.moc"
