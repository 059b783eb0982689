// A wholesaler goes live: an ERP export it has never seen (written by
// bench/make_erp_export.py: Windows-1254, ';', decimal commas) goes into a
// fresh tarvesa-server without the demo through its commands, and then the
// dealers find the parts at the file's prices over the wire, a dealer's
// statement sums to the file's movements to the kuruş, the same files again
// change nothing, a bad row deep inside changes nothing, three orders sent
// over the wire come out once as openTRANS, and the ERP's answer reaches
// the dealer's balances.
//
// A few thousand parts by default; TARVESA_ERP_PARTS and TARVESA_ERP_DEALERS
// make it the full size (400000 and 300), TARVESA_ERP_DIR takes files
// written before, TARVESA_ERP_PG_URL runs on a PostgreSQL database it may
// empty. Every step prints its time and the server's peak memory.

#include "peakmemory.h"
#include "testtls.h"

#include "server/serverconnection.h"
#include "server/servermethods.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Turns an amount into whole hundredths by rounding to the nearest value, halves away from zero,
// so binary fraction noise drops out before an exact compare: 19.99 * 100 is 1998.9999999999998
// and becomes 1999.
qint64 kurus(double amount)
{
  return std::llround(amount * 100);
}

// Looks up the column by its name on every call and reads the value at that row as a double, so
// the code reads the same field whatever the column order of the returned table.
double cell(const wire::TableMap &table, int row, const char *column)
{
  return table.rows.at(row).at(table.columnIndex(QLatin1String(column))).toDouble();
}

// Same lookup as cell, reading the value as text.
QString text(const wire::TableMap &table, int row, const char *column)
{
  return table.rows.at(row).at(table.columnIndex(QLatin1String(column))).toString();
}

// An empty reader handle gives an empty table, so loops over its rows run zero times and the
// caller's row-count check fails rather than dereferencing nothing.
wire::TableMap readAll(const ClientRef<DBXReader> &reader)
{
  return reader ? reader->table() : wire::TableMap();
}

// The parts of one openTRANS order that the export test compares. The three lists fill in document
// order, one entry per matching item element, so index i of each list refers to the same line only
// while every item carries all three elements.
struct Order {
  QString id;
  QStringList codes;
  QList<double> quantities, lineAmounts;
  // Stays -1 when no summary total is found, so a missing total cannot equal the sum of three
  // positive line amounts.
  double totalAmount = -1;
};

// An openTRANS order as an ERP's XML parser reads it.
Order parseOrder(const QByteArray &xml, QString *error)
{
  Order order;
  QXmlStreamReader r(xml);
  // Holds the local names of the open elements from the root down. Joined with '/', they give an
  // absolute path such as ORDER/ORDER_HEADER/ORDER_INFO/ORDER_ID, so a same-named element
  // elsewhere in the tree is not taken. name() is the local name, so a namespace prefix does not
  // change the match.
  QStringList path;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      path.append(r.name().toString());
      const QString p = path.join(QLatin1Char('/'));
      // readElementText consumes the element through its end tag, so the loop never sees that
      // EndElement; take pops the name itself to keep path in step.
      auto take = [&] {
        const QString value = r.readElementText();
        path.removeLast();
        return value;
      };
      if (p == QLatin1String("ORDER/ORDER_HEADER/ORDER_INFO/ORDER_ID"))
        order.id = take();
      else if (p == QLatin1String("ORDER/ORDER_ITEM_LIST/ORDER_ITEM/PRODUCT_ID/SUPPLIER_PID"))
        order.codes << take();
      else if (p == QLatin1String("ORDER/ORDER_ITEM_LIST/ORDER_ITEM/QUANTITY"))
        order.quantities << take().toDouble();
      else if (p == QLatin1String("ORDER/ORDER_ITEM_LIST/ORDER_ITEM/PRICE_LINE_AMOUNT"))
        order.lineAmounts << take().toDouble();
      else if (p == QLatin1String("ORDER/ORDER_SUMMARY/TOTAL_AMOUNT"))
        order.totalAmount = take().toDouble();
    } else if (r.isEndElement()) {
      // Pops each start element that take did not consume when its end tag arrives.
      path.removeLast();
    }
  }
  // On malformed XML the reader stops with an error and the partly filled order is still returned;
  // error must point somewhere, and the caller decides by checking it.
  if (r.hasError())
    *error = r.errorString();
  return order;
}

} // namespace

class TestExchangeErp : public QObject {
  Q_OBJECT

  QTemporaryDir work_;
  // program_ is the server binary and files_ the export directory; database_ is the data
  // directory, used only when pgUrl_ is empty.
  QString program_, files_, database_, pgUrl_;
  // The generator's expected.json, the source of every count, sample and sum the slots compare.
  QJsonObject expected_;
  // The long-running serve process, started by theSiteServes and stopped in cleanupTestCase.
  QProcess serve_;
  // Stays 0 until the serve output names its methods port; dealerConnection connects there.
  quint16 port_ = 0;
  QString password_; // of the first dealer's account
  // Order ids read back from the exported files by threeOrdersGoOutOnce and used by
  // orderResponsesReachTheDealer. QtTest runs private slots in declaration order, so these slots
  // depend on that order.
  QList<int> orders_;
  QHash<QString, int> stoknoOf_; // of the ordered parts, by code

  // exitCode stays -1 when the process did not start, was killed after its timeout, or crashed.
  struct Run {
    int exitCode = -1;
    QString out;
  };

  // One command of the server program on the site's database, timed.
  Run server(const QStringList &args, int timeoutMs = 30 * 60 * 1000)
  {
    // Each command gets an empty config and no demo data, so only the imported files fill the
    // site; a PostgreSQL URL replaces the data directory.
    QStringList all{QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--no-demo")};
    all << (pgUrl_.isEmpty() ? QStringList{QStringLiteral("--data-dir"), database_}
                             : QStringList{QStringLiteral("--database"), pgUrl_});
    all << args;
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(program_, all);
    Run run;
    if (!p.waitForStarted())
      return run;
    // Polls every 50 ms until the process ends or the timeout, 30 minutes by default, passes on
    // the clock started before launch, keeping the largest peakKib sample for the child's pid.
    qint64 peak = 0;
    while (!p.waitForFinished(50) && clock.elapsed() < timeoutMs)
      peak = qMax(peak, peakKib(p.processId()));
    // A process still running after the timeout is killed and waited for; Qt then reports a crash
    // exit, so exitCode becomes -1.
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished();
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    // The last output line is the summary that the import slots compare. The log shows the first
    // three arguments (command, kind, file), the milliseconds and the peak KiB divided down to
    // whole MiB.
    const QString last = run.out.trimmed().section(QLatin1Char('\n'), -1);
    qInfo("%-60s %8lld ms  peak %5lld MiB  %s", qPrintable(args.mid(0, 3).join(QLatin1Char(' '))),
          clock.elapsed(), peak / 1024, qPrintable(last));
    // Exit codes 0 and 1 are expected, since a rejected import exits with 1; any other code also
    // prints standard error.
    if (run.exitCode != 0 && run.exitCode != 1)
      qWarning("%s", p.readAllStandardError().constData());
    return run;
  }

  QString file(const QString &name) const { return QDir(files_).filePath(name); }

  Run import(const QString &kind, const QString &name, const QStringList &more = {})
  {
    return server(QStringList{QStringLiteral("import"), kind, file(name)} + more);
  }

  // A missing key yields 0, which initTestCase catches for "parts".
  int number(const char *key) const { return expected_.value(QLatin1String(key)).toInt(); }

  // Logs in on a clone of the configured connection to get a session token as BAYI0001 with the
  // password taken in everyKindComesIn, then opens the original connection with that token. Any
  // failure returns null, so callers QVERIFY the result. PC-ERP-1 must already be bound to that
  // user, which theSiteServes does before it starts serving.
  std::unique_ptr<ServerConnection> dealerConnection()
  {
    auto c = std::make_unique<ServerConnection>();
    c->setParam("HostName", "127.0.0.1");
    c->setParam("Port", QString::number(port_));
    c->setParam("ComputerId", "PC-ERP-1");
    auto login = c->clone();
    if (!login->open())
      return nullptr;
    QString token;
    TServerMethods1Client client(*login);
    if (!client.GirisKontrol("PC-ERP-1", "BAYI0001", password_, token) || token.isEmpty())
      return nullptr;
    c->setParam("SessionToken", token);
    return c->open() ? std::move(c) : nullptr;
  }

  // The client calls take the record as a unique_ptr, so each call gets its own copy of the record
  // fetched once with BuyukGetir.
  static std::unique_ptr<TSonucBilgisi> copyOf(const TSonucBilgisi &record)
  {
    auto copy = std::make_unique<TSonucBilgisi>();
    copy->Kopyala(record);
    return copy;
  }

  // The search's rows of the part with this maker's code (unique in the
  // generated catalogue), or -1.
  static int rowOf(const wire::TableMap &rows, const QString &maker)
  {
    // Linear scan that returns the first match.
    for (int r = 0; r < rows.rows.size(); ++r)
      if (text(rows, r, "URETICIKODU") == maker)
        return r;
    return -1;
  }

private slots:
  void initTestCase()
  {
    program_ = qEnvironmentVariable("TARVESA_SERVER_BIN");
    // Without a server binary the whole case is skipped, not failed.
    if (program_.isEmpty())
      QSKIP("TARVESA_SERVER_BIN is not set");
    pgUrl_ = qEnvironmentVariable("TARVESA_ERP_PG_URL");
    database_ = work_.filePath("site");
    // Files written before are used as they are; otherwise python writes them into the temporary
    // directory, by default 3000 parts and 12 dealers.
    files_ = qEnvironmentVariable("TARVESA_ERP_DIR");
    if (files_.isEmpty()) {
      files_ = work_.filePath("erp");
      QProcess generator;
      QElapsedTimer clock;
      clock.start();
      generator.start(QStringLiteral("python3"),
                      {QStringLiteral(TARVESA_SOURCE_DIR "/bench/make_erp_export.py"), files_,
                       QStringLiteral("--parts"), qEnvironmentVariable("TARVESA_ERP_PARTS", "3000"),
                       QStringLiteral("--dealers"), qEnvironmentVariable("TARVESA_ERP_DEALERS", "12")});
      // Only a python3 that cannot start skips the case; a generator that runs past ten minutes or
      // exits non-zero fails it.
      if (!generator.waitForStarted())
        QSKIP("python3 is needed to write the ERP export");
      QVERIFY(generator.waitForFinished(10 * 60 * 1000));
      QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());
      qInfo("generated the export in %lld ms", clock.elapsed());
    }
    QFile json(file("expected.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    expected_ = QJsonDocument::fromJson(json.readAll()).object();
    // Guards against an empty or unreadable expected.json, where number returns 0.
    QVERIFY(number("parts") > 0);
    if (!pgUrl_.isEmpty()) {
      // A database of its own, emptied: the site starts from nothing.
      QProcess psql;
      psql.start(QStringLiteral("psql"),
                 {pgUrl_, QStringLiteral("-qc"),
                  QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public")});
      QVERIFY(psql.waitForFinished(60000) && psql.exitCode() == 0);
    }
    TrustTestServer();
  }

  void everyKindComesIn()
  {
    const int parts = number("parts");
    // Counts come from the lengths of the expected arrays, one added row per dealer and per
    // salesperson; accounts are one per dealer plus one per salesperson.
    const int dealers = int(expected_.value("dealers").toArray().size());
    const int salespeople = int(expected_.value("salespeople").toArray().size());
    const struct {
      const char *kind;
      QString summary;
      QStringList more;
    } steps[] = {
        {"salespeople", QStringLiteral("added %1, changed 0, unchanged 0, withdrawn 0").arg(salespeople), {}},
        {"dealers", QStringLiteral("added %1, changed 0, unchanged 0, withdrawn 0").arg(dealers), {}},
        {"accounts",
         QStringLiteral("added %1, changed 0, unchanged 0, withdrawn 0").arg(dealers + salespeople),
         {QStringLiteral("--passwords-out"), work_.filePath("passwords")}},
        {"parts", QStringLiteral("added %1, changed 0, unchanged 0, withdrawn 0").arg(parts), {}},
        {"ledger",
         QStringLiteral("added %1, changed 0, unchanged 0, withdrawn 0").arg(number("movements")),
         {}},
        {"invoice-lines",
         QStringLiteral("added %1, changed 0, unchanged 0, withdrawn 0").arg(number("invoiceLines")),
         {}},
    };
    // The imports run in this order into a site that starts empty, so every row of each file must
    // count as added and none as changed or withdrawn.
    for (const auto &step : steps) {
      const QString kind = QString::fromLatin1(step.kind);
      const Run run = import(kind, kind + QStringLiteral(".csv"), step.more);
      QVERIFY2(run.exitCode == 0, qPrintable(run.out));
      QCOMPARE(run.out.trimmed().section(QLatin1Char('\n'), -1), step.summary);
    }
    QFile passwords(work_.filePath("passwords"));
    QVERIFY(passwords.open(QIODevice::ReadOnly));
    // The passwords file must be readable by its owner only: group and other read bits both clear.
    QCOMPARE(passwords.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Lines are "code;password"; "BAYI0001;" is 9 bytes, so mid(9) is the password.
    for (const QByteArray &line : passwords.readAll().split('\n'))
      if (line.startsWith("BAYI0001;"))
        password_ = QString::fromUtf8(line.mid(9));
    QVERIFY(!password_.isEmpty());
    const Run runs = server({QStringLiteral("imports")});
    // Expects one output line for each of the six imports run so far.
    QCOMPARE(runs.out.count(QLatin1Char('\n')), int(std::size(steps)));
  }

  void theSameFilesAgainChangeNothing()
  {
    // Re-imports four of the same files: each must report "nothing to change" followed by a
    // summary with 0 added and 0 changed. The unchanged count is not checked, and a failure prints
    // only the last 300 characters.
    for (const char *kind : {"parts", "ledger", "invoice-lines", "dealers"}) {
      const Run run = import(QString::fromLatin1(kind), QString::fromLatin1(kind) + QStringLiteral(".csv"));
      QVERIFY2(run.exitCode == 0, qPrintable(run.out));
      QVERIFY2(run.out.contains(QStringLiteral("nothing to change\nadded 0, changed 0, unchanged ")),
               qPrintable(run.out.right(300)));
    }
  }

  void aBadRowDeepInsideChangesNothing()
  {
    const Run run = import(QStringLiteral("parts"), QStringLiteral("parts-bad.csv"));
    // The bad file exits with 1 and exactly two lines: the file, the line number given as badLine
    // and the column LISTEFIYAT first, then "nothing was changed".
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.out.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(
        lines[0].startsWith(QStringLiteral("parts-bad.csv:%1: column LISTEFIYAT: ").arg(number("badLine"))),
        qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("nothing was changed"));
    // The catalogue is still the first file's.
    const Run check =
        import(QStringLiteral("parts"), QStringLiteral("parts.csv"), {QStringLiteral("--dry-run")});
    QCOMPARE(check.out.trimmed().section(QLatin1Char('\n'), -1),
             QStringLiteral("dry run: added 0, changed 0, unchanged %1, withdrawn 0").arg(number("parts")));
  }

  // The daily files: every part named, a twentieth of them changed.
  void dailyPricesAndStockChangeTheirShare()
  {
    for (const char *kind : {"prices", "stock"}) {
      // The whole output must be the one summary line; with 3000 parts and 150 changed it reads
      // "changed 150, unchanged 2850".
      const int changed = number(qstrcmp(kind, "prices") == 0 ? "pricesChanged" : "stockChanged");
      const Run run = import(QString::fromLatin1(kind), QString::fromLatin1(kind) + QStringLiteral(".csv"));
      QVERIFY2(run.exitCode == 0, qPrintable(run.out));
      QCOMPARE(run.out.trimmed(), QStringLiteral("added 0, changed %1, unchanged %2, withdrawn 0")
                                      .arg(changed)
                                      .arg(number("parts") - changed));
    }
  }

  void theSiteServes()
  {
    // Binds the dealer's computer before serving, so the login in dealerConnection is accepted.
    const Run bind = server({QStringLiteral("bind"), QStringLiteral("--computer"), QStringLiteral("PC-ERP-1"),
                             QStringLiteral("--user"), QStringLiteral("BAYI0001")});
    QCOMPARE(bind.exitCode, 0);
    const TestTls &tls = TestCertificate();
    QStringList args{QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--no-demo")};
    args << (pgUrl_.isEmpty() ? QStringList{QStringLiteral("--data-dir"), database_}
                              : QStringList{QStringLiteral("--database"), pgUrl_});
    // Port 0 for both listeners lets the system pick free ports; the chosen methods port is then
    // read from the output.
    args << QStringList{"--port",         "0",         "--http-port", "0",
                        "--admin-listen", "off",       "--tls-cert",  tls.certificateFile,
                        "--tls-key",      tls.keyFile, "serve"};
    // Merged channels let the port line be found whichever stream the server writes it to.
    serve_.setProcessChannelMode(QProcess::MergedChannels);
    serve_.start(program_, args);
    QVERIFY(serve_.waitForStarted());
    static const QRegularExpression serving(QStringLiteral("serving methods on port (\\d+)"));
    QString output;
    QElapsedTimer clock;
    clock.start();
    // Output accumulates across reads, because the line can arrive in pieces. Waits up to 60 s and
    // stops early if the server exits.
    while (port_ == 0 && clock.elapsed() < 60000 && serve_.state() == QProcess::Running) {
      serve_.waitForReadyRead(200);
      output += QString::fromUtf8(serve_.readAll());
      if (const auto match = serving.match(output); match.hasMatch())
        port_ = quint16(match.captured(1).toUInt());
    }
    QVERIFY2(port_ != 0, qPrintable(output));
  }

  // By code, barcode, OEM number and name: the part at the file's price and
  // discounts (after the daily prices).
  void searchesFindTheFilesPrices()
  {
    auto connection = dealerConnection();
    QVERIFY(connection);
    TServerMethods1Client client(*connection);
    auto record = std::make_unique<TSonucBilgisi>();
    record->Kopyala(*client.BuyukGetir("PC-ERP-1"));
    int checked = 0;
    for (const QJsonValue &value : expected_.value("samples").toArray()) {
      const QJsonObject part = value.toObject();
      // Only samples with a nonzero sold and a zero campaign are checked.
      if (part.value("sold").toInt() == 0 || part.value("campaign").toInt() != 0)
        continue;
      const QString maker = part.value("maker").toString();
      const QString name = part.value("name").toString().section(QLatin1Char('\n'), 0, 0);
      // The last of the part's barcodes is searched.
      QStringList searches{part.value("code").toString(), part.value("barcodes").toArray().last().toString()};
      if (!part.value("oem").toString().isEmpty())
        searches << part.value("oem").toString();
      searches << name + QLatin1Char(' ') + maker; // the name narrowed to this part
      for (const QString &search : searches) {
        QElapsedTimer clock;
        clock.start();
        const wire::TableMap rows = client.StokAraGetirTarvesa(search, copyOf(*record));
        const int r = rowOf(rows, maker);
        QVERIFY2(r >= 0, qPrintable(search + QStringLiteral(" does not find ") + maker));
        // Expected prices are whole kuruş, so 1234.50 in the table must be 123450 in the file.
        QCOMPARE(kurus(cell(rows, r, "FIYAT")), qint64(part.value("price").toInteger()));
        const QJsonArray discounts = part.value("discounts").toArray();
        // IND1 to IND4 are compared in hundredths, the unit of the expected discounts: 12.5 must
        // be 1250.
        for (int i = 0; i < 4; ++i)
          QCOMPARE(
              std::llround(cell(rows, r, QByteArray("IND" + QByteArray::number(i + 1)).constData()) * 100),
              qint64(discounts[i].toInteger()));
        QCOMPARE(cell(rows, r, "KDV"), part.value("vat").toDouble());
        ++checked;
      }
      // A name alone finds parts whose names hold it.
      const wire::TableMap byName = client.StokAraGetirTarvesa(name, copyOf(*record));
      QVERIFY(!byName.rows.isEmpty());
    }
    // At least eight searches must have run, so a sample set with too few eligible parts fails
    // rather than passing empty.
    QVERIFY(checked >= 8);
  }

  void aDealersStatementSumsToTheFile()
  {
    auto connection = dealerConnection();
    QVERIFY(connection);
    TServerMethods1Client client(*connection);
    auto record = std::make_unique<TSonucBilgisi>();
    record->Kopyala(*client.BuyukGetir("PC-ERP-1"));
    // Each row is rounded to kuruş before it is added, so float error cannot build up over many
    // movements.
    const wire::TableMap statement = readAll(client.CariEkstreVer(record->CARINO()));
    const QString dealer = expected_.value("dealers").toArray().first().toString();
    const QJsonObject sums = expected_.value("ledger").toObject().value(dealer).toObject();
    qint64 debit = 0, credit = 0;
    for (int r = 0; r < statement.rows.size(); ++r) {
      debit += kurus(cell(statement, r, "BORC"));
      credit += kurus(cell(statement, r, "ALACAK"));
    }
    // More than ten rows keeps a nearly empty statement from passing on small sums.
    QVERIFY(statement.rows.size() > 10);
    QCOMPARE(debit, qint64(sums.value("debit").toInteger()));
    QCOMPARE(credit, qint64(sums.value("credit").toInteger()));
  }

  // Three orders sent over the wire go out as three openTRANS files with
  // their lines and totals; a second export writes nothing.
  void threeOrdersGoOutOnce()
  {
    auto connection = dealerConnection();
    QVERIFY(connection);
    TServerMethods1Client client(*connection);
    auto record = std::make_unique<TSonucBilgisi>();
    record->Kopyala(*client.BuyukGetir("PC-ERP-1"));
    const int carino = record->CARINO();
    const QJsonArray parts = expected_.value("orderParts").toArray();
    // Order o uses parts[o*3+line] with quantity 1+o+line, so order 0 takes 1, 2 and 3 pieces and
    // order 2 takes 3, 4 and 5.
    QVERIFY(parts.size() >= 9);
    QHash<QString, double> netOf; // code -> net amount of its line
    for (int order = 0; order < 3; ++order) {
      for (int line = 0; line < 3; ++line) {
        const QJsonObject part = parts[order * 3 + line].toObject();
        const wire::TableMap found =
            client.StokAraGetirTarvesa(part.value("code").toString(), copyOf(*record));
        const int r = rowOf(found, part.value("maker").toString());
        QVERIFY(r >= 0);
        stoknoOf_.insert(part.value("code").toString(),
                         found.rows[r].at(found.columnIndex("STOK_STOKNO")).toInt());
        const double quantity = 1 + order + line;
        // The basket add must return 1 for each line; the price, VAT and four discounts go in as
        // the search returned them.
        QCOMPARE(client.SepetEkle2(
                     copyOf(*record), carino, found.rows[r].at(found.columnIndex("STOK_STOKNO")).toInt(),
                     text(found, r, "BARKOD"), text(found, r, "ADI"), quantity, cell(found, r, "KDV"),
                     cell(found, r, "FIYAT"), cell(found, r, "IND1"), record->Sirano(), 0,
                     cell(found, r, "IND2"), cell(found, r, "IND3"), cell(found, r, "IND4")),
                 1);
        // The expected net divides the kuruş price by 100 and applies the discounts one after
        // another, in hundredths of a percent: 2 × 100.00 with 1000 and then 500 gives 200 → 180 →
        // 171.
        double net = quantity * part.value("price").toDouble() / 100;
        for (const QJsonValue d : part.value("discounts").toArray())
          net -= net * d.toDouble() / 10000;
        netOf.insert(part.value("code").toString(), net);
      }
      // Saves the current basket as one order, so each order holds exactly the three lines added
      // just before.
      QVERIFY(client.SiparisKaydet(copyOf(*record), carino, 1, 1, QStringLiteral("Sipariş %1").arg(order + 1),
                                   record->Sirano(), 1));
    }
    const QString out = work_.filePath("orders");
    const Run first =
        server({QStringLiteral("export"), QStringLiteral("orders"), QStringLiteral("--to"), out});
    QCOMPARE(first.exitCode, 0);
    // Sorted by name, and exactly one XML file per order is expected.
    const QStringList files = QDir(out).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 3);
    for (const QString &name : files) {
      QFile f(QDir(out).filePath(name));
      QVERIFY(f.open(QIODevice::ReadOnly));
      QString error;
      const Order order = parseOrder(f.readAll(), &error);
      QVERIFY2(error.isEmpty(), qPrintable(error));
      QCOMPARE(order.codes.size(), 3);
      QCOMPARE(order.lineAmounts.size(), 3);
      double total = 0;
      for (int i = 0; i < 3; ++i) {
        QVERIFY2(netOf.contains(order.codes[i]), qPrintable(order.codes[i]));
        // The 0.0051 tolerance allows the file's amount to round to the kuruş, plus float error.
        QVERIFY2(qAbs(order.lineAmounts[i] - netOf.value(order.codes[i])) < 0.0051,
                 qPrintable(QStringLiteral("%1: %2 for %3")
                                .arg(order.codes[i])
                                .arg(order.lineAmounts[i])
                                .arg(netOf.value(order.codes[i]))));
        total += order.lineAmounts[i];
      }
      QVERIFY(qAbs(order.totalAmount - total) < 0.001);
      // A non-numeric order id would become 0 here.
      orders_ << order.id.toInt();
    }
    const Run second =
        server({QStringLiteral("export"), QStringLiteral("orders"), QStringLiteral("--to"), out});
    QCOMPARE(second.exitCode, 0);
    // The second export must leave the directory at three files, and its output must contain a
    // "0".
    QCOMPARE(QDir(out).entryList({QStringLiteral("*.xml")}, QDir::Files).size(), 3);
    QVERIFY2(second.out.contains(QLatin1String("0")), qPrintable(second.out));
  }

  // The ERP's answer for one order: the dealer sees its state, its note and
  // what is delivered and what remains on the balances tab.
  void orderResponsesReachTheDealer()
  {
    QVERIFY(!orders_.isEmpty());
    // Index 2 is the third line of the first order, which threeOrdersGoOutOnce saved with quantity
    // 3.
    const QJsonObject part =
        expected_.value("orderParts").toArray().at(2).toObject(); // first order, 3 pieces
    QFile responses(work_.filePath("order-responses.csv"));
    QVERIFY(responses.open(QIODevice::WriteOnly));
    // The smallest exported id is taken as the first order saved.
    const int order = *std::min_element(orders_.cbegin(), orders_.cend());
    // Windows-1254: "Parçalı Hazırlandı", "Kalanı yarın"
    responses.write(QByteArray("SIPARISNO;KOD;TESLIMEDILEN;DURUM;ALANNOTU\r\n") + QByteArray::number(order) +
                    ';' + part.value("code").toString().toLatin1() +
                    ";2;Par\xE7"
                    "al\xFD Haz\xFDrland\xFD;Kalan\xFD yar\xFDn\r\n");
    responses.close();
    const Run run =
        server({QStringLiteral("import"), QStringLiteral("order-responses"), responses.fileName()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    // Exactly one order line changes.
    QCOMPARE(run.out.trimmed().section(QLatin1Char('\n'), -1),
             QStringLiteral("added 0, changed 1, unchanged 0, withdrawn 0"));

    auto connection = dealerConnection();
    QVERIFY(connection);
    TServerMethods1Client client(*connection);
    auto record = std::make_unique<TSonucBilgisi>();
    record->Kopyala(*client.BuyukGetir("PC-ERP-1"));
    const wire::TableMap balances = readAll(client.BakiyelerVer2(record->CARINO()));
    bool seen = false;
    // Looks for the row of this order and this part's stock number: 3 ordered, 2 delivered, 1
    // remaining.
    for (int r = 0; r < balances.rows.size(); ++r) {
      if (int(cell(balances, r, "IDNO")) != order ||
          int(cell(balances, r, "STOK_STOKNO")) != stoknoOf_.value(part.value("code").toString()))
        continue;
      seen = true;
      QCOMPARE(cell(balances, r, "MIKTAR"), 3.0);
      QCOMPARE(cell(balances, r, "TESLIMEDILEN"), 2.0);
      QCOMPARE(cell(balances, r, "KALAN"), 1.0);
    }
    QVERIFY(seen);
    // The order footer must show the state and the note as the same text the file carried in
    // Windows-1254.
    auto footer = client.SiparisAytintisiDip(record->CARINO(), order);
    QVERIFY(footer);
    QCOMPARE(footer->Durumu(), QStringLiteral("Parçalı Hazırlandı"));
    QCOMPARE(footer->BizimMesaj(), QStringLiteral("Kalanı yarın"));
  }

  void cleanupTestCase()
  {
    // Asks the server to stop, and kills it if it has not exited within 10 s.
    if (serve_.state() == QProcess::Running) {
      serve_.terminate();
      if (!serve_.waitForFinished(10000))
        serve_.kill();
    }
  }
};

// Runs the private slots in declaration order, which the shared fields need.
QTEST_MAIN(TestExchangeErp)
#include "tst_exchange_erp.moc"
