/*
 * Exercises the wire layer from bytes to values. FrameReader splits a byte stream into
 * length-prefixed payloads. decodeMessage and decodeCall turn payloads into maps or call fields,
 * and firstRowsOf and operationKeyOf read optional call keys. compressFrame and expandPayload are
 * checked as a round trip, and the hand-written encoders are compared byte for byte with
 * QCborValue::toCbor. Each _data slot feeds rows to the test slot of the same name, and several
 * rows start from an encodeRequest frame stripped of its four-byte header with mid(4), then
 * damaged on purpose.
 */
#include <wire/cborout.h>
#include <wire/compression.h>
#include <wire/frame.h>
#include <wire/value.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QUuid>
#include <QtEndian>
#include <QtTest>

#include <limits>

using wire::FrameReader;

class TestFrames : public QObject {
  Q_OBJECT

private:
  // Builds the four-byte big-endian length prefix that FrameReader reads ahead of each payload;
  // for example, length 5 gives the bytes 00 00 00 05.
  static QByteArray header(quint32 length)
  {
    // Uninitialized is enough because qToBigEndian writes all four bytes.
    QByteArray h(4, Qt::Uninitialized);
    qToBigEndian(length, h.data());
    return h;
  }

private slots:
  // Feeding one byte at a time splits every header and payload at every possible point, so the
  // reader must carry partial headers and partial payloads across feed calls.
  void splitsAStreamFedByteByByte()
  {
    QCborMap a;
    a.insert(QStringLiteral("id"), 1);
    a.insert(QStringLiteral("call"), QStringLiteral("TServerMethods1.EchoString"));
    QCborMap b;
    // The non-ASCII text makes multi-byte UTF-8 characters arrive split across feeds.
    b.insert(QStringLiteral("text"), QStringLiteral("çğıöşü İ"));
    const QByteArray stream = wire::encodeFrame(a) + wire::encodeFrame(b);

    FrameReader reader;
    QList<QCborMap> got;
    for (char byte : stream) {
      reader.feed(&byte, 1);
      QByteArray payload;
      // Drains every frame the latest byte completed before feeding the next one.
      while (reader.next(&payload) == FrameReader::Result::Frame) {
        QString error;
        auto message = wire::decodeMessage(payload, &error);
        QVERIFY2(message, qPrintable(error));
        got.append(*message);
      }
    }
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0], a);
    QCOMPARE(got[1], b);
    // Nothing may stay buffered once both frames have been taken.
    QCOMPARE(reader.buffered(), 0);
  }

  void refusesBadLengths_data()
  {
    QTest::addColumn<quint32>("length");
    // The rows are a zero length, one byte past kMaxFrameSize, and the largest quint32.
    QTest::newRow("zero") << 0u;
    QTest::newRow("one over the limit") << wire::kMaxFrameSize + 1;
    QTest::newRow("4 GiB") << 0xFFFFFFFFu;
  }
  void refusesBadLengths()
  {
    QFETCH(quint32, length);
    FrameReader reader;
    // Sixteen payload bytes follow the header, so the refusal comes from the announced length
    // itself. Without this check a zero length would yield an empty frame and a huge one would
    // only ask for more data.
    reader.feed(header(length) + QByteArray(16, 'x'));
    QByteArray payload;
    QCOMPARE(reader.next(&payload), FrameReader::Result::Error);
    QVERIFY(!reader.error().isEmpty());
  }

  void waitsForALargeFrameWithoutReservingIt()
  {
    // A header announcing the largest allowed frame, followed by a few bytes:
    // the reader holds only what arrived and asks for the rest.
    FrameReader reader;
    reader.feed(header(wire::kMaxFrameSize) + QByteArray(100, 'x'));
    QByteArray payload;
    QCOMPARE(reader.next(&payload), FrameReader::Result::NeedMore);
    // 4 header bytes plus 100 payload bytes make 104 buffered bytes.
    QCOMPARE(reader.buffered(), 104);
    // pendingBytes counts the payload bytes still missing, here kMaxFrameSize less the 100 that
    // arrived.
    QCOMPARE(reader.pendingBytes(), qsizetype(wire::kMaxFrameSize) - 100);
  }

  void decodeRefusesWhatIsNotOneMap_data()
  {
    QTest::addColumn<QByteArray>("payload");
    QCborMap ok;
    ok.insert(QStringLiteral("a"), 1);
    const QByteArray okBytes = ok.toCborValue().toCbor();
    QCborMap intKey;
    intKey.insert(7, 1);
    QTest::newRow("empty") << QByteArray();
    // The explicit size of 10 keeps the embedded NUL and the bytes after it in the array.
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x00garbage", 10);
    QTest::newRow("array") << QCborValue(QCborArray{1, 2}).toCbor();
    QTest::newRow("text") << QCborValue(QStringLiteral("hello")).toCbor();
    // Dropping the last byte leaves the map's final value incomplete.
    QTest::newRow("truncated map") << okBytes.left(okBytes.size() - 1);
    // Two complete maps back to back: only a single map with nothing after it is accepted.
    QTest::newRow("trailing bytes") << okBytes + okBytes;
    QTest::newRow("integer key") << intKey.toCborValue().toCbor();
    // A map announcing a text of 2^32 bytes with none of them present.
    QTest::newRow("huge string length") << QByteArray("\xa1\x61"
                                                      "a"
                                                      "\x7a\xff\xff\xff\xff",
                                                      8);
    // Calls in the client's shape, with a fault.
    const QByteArray request =
        wire::encodeRequest(7, QStringLiteral("TServerMethods1.EchoString"), QCborArray{QStringLiteral("x")})
            .mid(4);
    // Overwriting the first byte of the method name leaves every length intact but makes the text
    // invalid UTF-8.
    QByteArray notUtf8 = request;
    notUtf8[notUtf8.indexOf("TServer")] = char(0xff);
    QTest::newRow("a call not UTF-8") << notUtf8;
    // A complete call followed by one extra byte.
    QTest::newRow("bytes after the parameters") << request + '\x01';
    QTest::newRow("parameters cut short") << request.left(request.size() - 1);
    // Cutting three bytes into the method name makes the text's announced length run past the end
    // of the payload.
    QTest::newRow("a call longer than the frame") << request.left(request.indexOf("TServer") + 3);
  }
  // Every row must be refused by both decoders, and decodeMessage must also say why.
  void decodeRefusesWhatIsNotOneMap()
  {
    QFETCH(QByteArray, payload);
    QString error;
    QVERIFY(!wire::decodeMessage(payload, &error));
    QVERIFY(!error.isEmpty());
    qint64 id = 0;
    QString call;
    QCborArray array;
    QVERIFY(!wire::decodeCall(payload, &id, &call, &array));
  }

  // Calls and answers in their usual shape are read without their map, to
  // the same values; every other shape is left to decodeMessage.
  void theUsualCallIsReadWithoutItsMap_data()
  {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("usual");
    // Worked from the rows: "first" values of 1, 1000 and 10000 are accepted as they are; 0,
    // 10001, -5, 2.5 and "1000" all give -1.
    QTest::addColumn<qint64>("firstRows"); // of a usual call: 0 without; -1 an unusual "first"
    // QCborMap keeps insertion order, so each row's key order in the bytes follows its list.
    auto call = [](std::initializer_list<std::pair<QString, QCborValue>> entries) {
      QCborMap m;
      for (const auto &[k, v] : entries)
        m.insert(k, v);
      return m.toCborValue().toCbor();
    };
    const QCborValue echo(QStringLiteral("TServerMethods1.EchoString"));
    const QCborValue params(QCborArray{QStringLiteral("çağrı"), 2, 1.5, QCborValue(QCborValue::Null)});
    const QCborValue type(QStringLiteral("DataSnap.ServerMethod"));
    QTest::newRow("as the client writes it")
        << call({{"id", 7}, {"type", type}, {"call", echo}, {"params", params}}) << true << qint64(0);
    // Shows that decodeCall accepts the keys in any order and with no "type".
    QTest::newRow("without a type, another order")
        << call({{"params", params}, {"call", echo}, {"id", 0}}) << true << qint64(0);
    QTest::newRow("another type") << call({{"id", 7}, {"type", "X"}, {"call", echo}, {"params", params}})
                                  << false << qint64(0);
    QTest::newRow("a type not text") << call({{"id", 7}, {"type", 1}, {"call", echo}, {"params", params}})
                                     << false << qint64(0);
    // The same call framed by encodeRequest, with its header removed.
    const QByteArray request = wire::encodeRequest(7, echo.toString(), params.toArray()).mid(4);
    QTest::newRow("as encodeRequest writes it") << request << true << qint64(0);
    QByteArray longId = request;
    // The single byte at offset 4 becomes a nine-byte integer head. decodeCall must read this
    // longer form to the same id that decodeMessage finds.
    longId.replace(4, 1, QByteArray("\x1b\x00\x00\x00\x00\x00\x00\x00\x07", 9));
    QTest::newRow("the client's shape, an id in a longer head") << longId << true << qint64(0);
    QByteArray hugeId = request;
    // An id too large for qint64 is refused by decodeCall, yet decodeMessage must still read the
    // map.
    hugeId.replace(4, 1, QByteArray("\x1b\x80\x00\x00\x00\x00\x00\x00\x00", 9));
    QTest::newRow("the client's shape, an id past 2^63 - 1") << hugeId << false << qint64(0);
    QTest::newRow("a negative id") << call({{"id", -1}, {"call", echo}, {"params", params}}) << false
                                   << qint64(0);
    QTest::newRow("an id not whole") << call({{"id", 1.5}, {"call", echo}, {"params", params}}) << false
                                     << qint64(0);
    QTest::newRow("a call not text") << call({{"id", 1}, {"call", 5}, {"params", params}}) << false
                                     << qint64(0);
    QTest::newRow("parameters not a list")
        << call({{"id", 1}, {"call", echo}, {"params", "x"}}) << false << qint64(0);
    QTest::newRow("no parameters") << call({{"id", 1}, {"call", echo}}) << false << qint64(0);
    QTest::newRow("another key") << call({{"id", 1}, {"call", echo}, {"params", params}, {"x", 1}}) << false
                                 << qint64(0);
    // A map of the same key twice: decodeMessage keeps the first.
    QByteArray twice = call({{"id", 1}, {"call", echo}, {"params", params}});
    // Rewrites the map's head to count four pairs, so the pair appended next is read as part of
    // the same map.
    twice[0] = char(0xa4);
    twice += QCborValue(QStringLiteral("id")).toCbor() + QCborValue(2).toCbor();
    QTest::newRow("a key twice") << twice << false << qint64(0);
    // A call that asks for a long table's first rows ahead of its answer.
    QTest::newRow("first rows, as encodeRequest writes them")
        << wire::encodeRequest(7, echo.toString(), params.toArray(), 1000).mid(4) << true << qint64(1000);
    // 10000 is the largest accepted count; the 10001 row below is refused.
    QTest::newRow("first rows, the most")
        << call({{"id", 1}, {"call", echo}, {"params", params}, {"first", 10000}}) << true << qint64(10000);
    QTest::newRow("first rows, one") << call({{"id", 1}, {"call", echo}, {"params", params}, {"first", 1}})
                                     << true << qint64(1);
    // A zero count is refused and gives -1, unlike an absent key, which gives 0.
    QTest::newRow("first rows, none")
        << call({{"id", 1}, {"call", echo}, {"params", params}, {"first", 0}}) << false << qint64(-1);
    QTest::newRow("first rows, too many")
        << call({{"id", 1}, {"call", echo}, {"params", params}, {"first", 10001}}) << false << qint64(-1);
    QTest::newRow("first rows, negative")
        << call({{"id", 1}, {"call", echo}, {"params", params}, {"first", -5}}) << false << qint64(-1);
    QTest::newRow("first rows, not whole")
        << call({{"id", 1}, {"call", echo}, {"params", params}, {"first", 2.5}}) << false << qint64(-1);
    QTest::newRow("first rows, text")
        << call({{"id", 1}, {"call", echo}, {"params", params}, {"first", "1000"}}) << false << qint64(-1);
  }
  // decodeCall's verdict must match the row's `usual`, and decodeMessage must read every row. For
  // usual calls, each field decodeCall returns must equal the map's value, so the fast path and
  // the map path never disagree.
  void theUsualCallIsReadWithoutItsMap()
  {
    QFETCH(QByteArray, payload);
    QFETCH(bool, usual);
    QFETCH(qint64, firstRows);
    // id and first start at values no usual row expects, so an output left unwritten fails the
    // comparisons.
    qint64 id = -1, first = -2;
    QString call;
    QCborArray params;
    QCOMPARE(wire::decodeCall(payload, &id, &call, &params, &first), usual);
    QString error;
    const auto message = wire::decodeMessage(payload, &error);
    QVERIFY2(message, qPrintable(error));
    // The server reads an unusual call's "first" from its map, alike.
    QCOMPARE(wire::firstRowsOf(*message), firstRows);
    if (usual) {
      QCOMPARE(first, firstRows);
      QCOMPARE(id, message->value(QStringLiteral("id")).toInteger());
      QCOMPARE(call, message->value(QStringLiteral("call")).toString());
      QCOMPARE(params, message->value(QStringLiteral("params")).toArray());
    }
  }

  // A writing call's operation key is taken only in its one form; anything
  // else makes the call unusual, and its map's key invalid (nullopt).
  void operationKeys_data()
  {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("usual");
    QTest::addColumn<QString>("key"); // "-" for an invalid one
    const QString add = QStringLiteral("TServerMethods1.SepetSecimGuncelle");
    const QCborArray params{1, 1};
    auto call = [&](const QCborValue &key) {
      QCborMap m{
          {QStringLiteral("id"), 3}, {QStringLiteral("call"), add}, {QStringLiteral("params"), params}};
      m.insert(QStringLiteral("key"), key);
      return m.toCborValue().toCbor();
    };
    // 32 characters mixing lower- and upper-case hex digits.
    const QString hex = QStringLiteral("0123456789abcdef0123456789ABCDEF");
    QTest::newRow("as encodeRequest writes it")
        << wire::encodeRequest(3, add, params, 0, hex).mid(4) << true << hex;
    QTest::newRow("with first rows too")
        << wire::encodeRequest(3, add, params, 10, hex).mid(4) << true << hex;
    QTest::newRow("without") << wire::encodeRequest(3, add, params).mid(4) << true << QString();
    // 16 characters is the shortest accepted key; the 15-character row is refused.
    QTest::newRow("shortest") << call(QString(16, u'a')) << true << QString(16, u'a');
    // "a-_" repeated 21 times is 63 characters; with the 'z' that makes 64, the longest accepted.
    // 65 is refused.
    QTest::newRow("longest, - and _") << call(QStringLiteral("a-_").repeated(21) + u'z') << true
                                      << QStringLiteral("a-_").repeated(21) + u'z';
    QTest::newRow("too short") << call(QString(15, u'a')) << false << QStringLiteral("-");
    QTest::newRow("too long") << call(QString(65, u'a')) << false << QStringLiteral("-");
    // 17 characters, within the length range, so only the blank refuses it.
    QTest::newRow("a blank") << call(QStringLiteral("0123456789 abcdef")) << false << QStringLiteral("-");
    // Exactly 16 characters, so only the non-ASCII letter refuses it.
    QTest::newRow("a Turkish letter")
        << call(QStringLiteral("0123456789abcdeğ")) << false << QStringLiteral("-");
    QTest::newRow("a number") << call(qint64(1234567890123456789)) << false << QStringLiteral("-");
  }
  void operationKeys()
  {
    QFETCH(QByteArray, payload);
    QFETCH(bool, usual);
    QFETCH(QString, key);
    qint64 id = -1;
    // got starts as "unset", so a usual call without a key must overwrite it with an empty string
    // to match the "without" row.
    QString call, got = QStringLiteral("unset");
    QCborArray params;
    QCOMPARE(wire::decodeCall(payload, &id, &call, &params, nullptr, &got), usual);
    if (usual)
      QCOMPARE(got, key);
    QString error;
    const auto message = wire::decodeMessage(payload, &error);
    QVERIFY2(message, qPrintable(error));
    const std::optional<QString> fromMap = wire::operationKeyOf(*message);
    // An invalid key becomes "-" through value_or, matching the row's marker. The "without" row
    // needs an empty string rather than nullopt.
    QCOMPARE(fromMap.value_or(QStringLiteral("-")), key);
  }

  // A large frame is sent compressed and read back as it was; a small one,
  // or one that does not shrink, goes as it is.
  void compressedFramesReadBackWhole()
  {
    QCborArray rows;
    // The texts repeat every 50 rows, which gives the compressor something to shrink.
    for (int i = 0; i < 2000; ++i)
      rows.append(QCborArray{i, QStringLiteral("FİLTRE YAĞ %1").arg(i % 50), 12.5 * i});
    const QByteArray frame =
        wire::encodeFrame(QCborMap{{QStringLiteral("id"), 1}, {QStringLiteral("out"), rows}});
    const QByteArray compressed = wire::compressFrame(frame);
    // Compression must at least halve the frame; on failure the message shows the compressed size.
    QVERIFY2(compressed.size() * 2 < frame.size(), qPrintable(QString::number(compressed.size())));
    // expandPayload works on a payload without its four-byte header and replaces it in place with
    // the expanded bytes.
    QByteArray payload = compressed.mid(4);
    QString error;
    QVERIFY2(wire::expandPayload(&payload, wire::kMaxFrameSize, &error), qPrintable(error));
    QCOMPARE(payload, frame.mid(4));
    // Too large to expand under a smaller bound: refused, not expanded.
    payload = compressed.mid(4);
    // The bound frame.size() - 5 is one byte less than the expanded payload (frame.size() - 4), so
    // expansion must be refused.
    QVERIFY(!wire::expandPayload(&payload, quint32(frame.size() - 5), &error));

    const QByteArray small = wire::encodeFrame(QCborMap{{QStringLiteral("id"), 1}});
    // A frame this small comes back from compressFrame unchanged.
    QCOMPARE(wire::compressFrame(small), small);
    QByteArray plain = small.mid(4);
    // An uncompressed payload passes through expandPayload unchanged.
    QVERIFY(wire::expandPayload(&plain, wire::kMaxFrameSize, &error));
    QCOMPARE(plain, small.mid(4));
  }

  void badCompressedFramesAreRefused_data()
  {
    QTest::addColumn<QByteArray>("payload");
    QCborArray rows;
    for (int i = 0; i < 500; ++i)
      rows.append(QStringLiteral("satır %1").arg(i % 7));
    const QByteArray good =
        wire::compressFrame(wire::encodeFrame(QCborMap{{QStringLiteral("out"), rows}})).mid(4);
    QTest::newRow("cut short") << good.left(good.size() - 3);
    QTest::newRow("a byte after it") << good + 'x';
    // A "zstd" key holding text where bytes are expected.
    QTest::newRow("text, not bytes")
        << QCborMap{{QStringLiteral("zstd"), QStringLiteral("abc")}}.toCborValue().toCbor();
    // Bytes that are not a Zstandard stream.
    QTest::newRow("not Zstandard")
        << QCborMap{{QStringLiteral("zstd"), QByteArray(64, 'a')}}.toCborValue().toCbor();
    QTest::newRow("no data") << QByteArray("\xa1\x64zstd", 6);
    QByteArray garbled = good;
    // XOR with 0x5a changes one byte ten from the end of a valid compressed payload.
    garbled[garbled.size() - 10] = char(garbled.at(garbled.size() - 10) ^ 0x5a);
    QTest::newRow("garbled") << garbled;
  }
  void badCompressedFramesAreRefused()
  {
    QFETCH(QByteArray, payload);
    QString error;
    // Each row is checked against kMaxFrameSize, so only the damage itself can cause the refusal.
    QVERIFY(!wire::expandPayload(&payload, wire::kMaxFrameSize, &error));
    QVERIFY(!error.isEmpty());
  }

  // The encoders written by hand write what QCborValue::toCbor writes for the
  // map, whatever the values.
  void framesAreEncodedAsTheirMaps_data()
  {
    // Each row's values serve both as a call's "params" and as an answer's "out".
    QTest::addColumn<QCborArray>("values");
    QTest::newRow("text") << QCborArray{QStringLiteral("Çok uzun bir metin ") +
                                            QString(300, QLatin1Char('x')),
                                        QString(), QStringLiteral("şğüİı 😀"), QString(24, QLatin1Char('a'))};
    // The integers sit on both sides of each point where CBOR moves to a longer integer head:
    // 23/24, 255/256, 65535/65536, 4294967295/4294967296, and -24/-25 for negatives, plus both
    // qint64 extremes.
    QTest::newRow("integers") << QCborArray{0,
                                            23,
                                            24,
                                            255,
                                            256,
                                            65535,
                                            65536,
                                            -1,
                                            -24,
                                            -25,
                                            -257,
                                            70000,
                                            4294967295ll,
                                            4294967296ll,
                                            std::numeric_limits<qint64>::max(),
                                            std::numeric_limits<qint64>::min()};
    // Signed zero, infinity and NaN check that special doubles are encoded exactly as toCbor
    // writes them.
    QTest::newRow("doubles") << QCborArray{0.0,
                                           -0.0,
                                           1.5,
                                           2.0,
                                           1e300,
                                           -3.25,
                                           std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()};
    // Includes undefined (a default QCborValue) and the unassigned simple type 99.
    QTest::newRow("simple values") << QCborArray{true, false, QCborValue(QCborValue::Null), QCborValue(),
                                                 QCborValue(QCborSimpleType(99))};
    QTest::newRow("bytes") << QCborArray{QByteArray("PDF"), QByteArray(), QByteArray(300, '\xff')};
    // Nested and tagged values, a map with an integer key, and a UUID, which QCborValue writes as
    // a tagged byte string.
    QTest::newRow("tags and containers") << QCborArray{
        wire::embedJson(R"({"a":"ç"})"), QCborValue(QCborTag(1234567), QCborArray{1, QStringLiteral("x")}),
        QCborArray{QCborArray{}, QCborMap{{QStringLiteral("k"), 1}, {2, QStringLiteral("v")}}},
        QCborValue(QUuid::fromString(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")))};
  }
  void framesAreEncodedAsTheirMaps()
  {
    QFETCH(QCborArray, values);
    // The reference frame: toCbor's bytes preceded by their length as four big-endian bytes.
    auto frame = [](const QCborMap &map) {
      const QByteArray cbor = QCborValue(map).toCbor();
      QByteArray frame(4, Qt::Uninitialized);
      qToBigEndian<quint32>(quint32(cbor.size()), frame.data());
      return frame + cbor;
    };
    QCborMap request;
    request.insert(QStringLiteral("id"), 70000);
    request.insert(QStringLiteral("type"), QStringLiteral("DataSnap.ServerMethod"));
    request.insert(QStringLiteral("call"), QStringLiteral("TServerMethods1.SepetEkle2"));
    request.insert(QStringLiteral("params"), values);
    // encodeRequest must match a map whose keys were inserted in the order id, type, call, params,
    // byte for byte.
    QCOMPARE(wire::encodeRequest(70000, QStringLiteral("TServerMethods1.SepetEkle2"), values),
             frame(request));
    QCOMPARE(wire::encodeFrame(request), frame(request));
    QCborMap answer;
    answer.insert(QStringLiteral("id"), 5);
    answer.insert(QStringLiteral("out"), values);
    // encodeAnswer must match a map holding id, then out.
    QCOMPARE(wire::encodeAnswer(5, values), frame(answer));
    QCOMPARE(wire::encodeAnswerFrame(answer), frame(answer));
  }
};

// Runs the test slots without creating an application object.
QTEST_APPLESS_MAIN(TestFrames)
#include "tst_frames.moc"
