// The one declaration of each server method: its notation, the registry that
// pairs it with a handler, parameters by name, the lane and session rules
// that follow from it, the method list of the docs, and every method run on
// the demo data with its answer's columns bound by name.

#include "admin/demodata.h"
#include "methods/common.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <wire/baglantiu.h>
#include <wire/catalogue.h>
#include <wire/jsonform.h>
#include <wire/value.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The method index of docs/server-methods.md as the declarations give it.
QString methodIndex()
{
  // Collects every catalogue name and sorts it before building any rows, so the table comes out in
  // alphabetical order whatever order the declarations are in. docsListTheDeclaredMethods requires
  // this whole string to appear verbatim in the docs, so any change to the header, spacing or cell
  // words here must also be made there.
  QStringList names;
  for (const wire::MethodSignature &m : wire::methodCatalogue())
    names.append(m.name);
  // Ignoring case lets a name that starts in lower case fall among its capitalised neighbours,
  // instead of after all of them as a plain sort would place it.
  names.sort(Qt::CaseInsensitive);
  QString table = QStringLiteral("| Method | Lane | Login | Writes |\n|---|---|---|---|\n");
  for (const QString &name : names) {
    // The name came from the catalogue a moment ago, so this lookup is expected to find it.
    const wire::MethodSignature *m = wire::findMethod(name);
    // Only Inline and Slow are tested for, so every other lane value is written as "quick".
    const char *lane = m->lane == wire::MethodLane::Inline ? "inline" : m->lane == wire::MethodLane::Slow ? "slow"
                                                                                                         : "quick";
    // The Login cell is the inverse of the open flag: an open method is one that answers a session
    // with no login, as sessionRuleFollowsTheDeclarations checks.
    table += QStringLiteral("| `%1` | %2 | %3 | %4 |\n")
                 .arg(name, QLatin1String(lane), m->open ? QStringLiteral("no") : QStringLiteral("yes"),
                      m->writes ? QStringLiteral("yes") : QStringLiteral("no"));
  }
  return table;
}

} // namespace

// Builds one SQLite store in a temporary directory, fills it with demo data once in initTestCase
// and registers every handler on it, with an optional PostgreSQL twin. Every slot shares that
// data, so slots that change accounts set the state they need first.
class TstDeclarations : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // Declared after dir_ and before context_, so on destruction the context goes first, then the
  // storage, and the temporary directory last.
  std::unique_ptr<backend::Storage> storage_;
  std::unique_ptr<backend::ServerContext> context_;
  // Filled by addAllMethods against context_; most slots dispatch through this registry.
  backend::MethodRegistry registry_;
  // The same on PostgreSQL, when the tests have one.
  std::unique_ptr<backend::Storage> pgStorage_;
  // These stay null and empty unless TARVESA_TEST_PG_URL is set; everyMethodRunsOnTheDemoData
  // skips its postgres row in that case.
  std::unique_ptr<backend::ServerContext> pgContext_;
  backend::MethodRegistry pgRegistry_;

  // A session logged in as `user` on `computer`, through the login method.
  backend::Session login(const QString &computer, const QString &user, const QString &password)
  {
    // Always logs in against the SQLite registry; loginOn takes the registry as a parameter so the
    // PostgreSQL run can use it too.
    return loginOn(registry_, computer, user, password);
  }
  static backend::Session loginOn(backend::MethodRegistry &registry, const QString &computer, const QString &user,
                                  const QString &password)
  {
    backend::Session session;
    session.peer = QStringLiteral("127.0.0.1:1");
    session.computer = computer;
    session.role = QStringLiteral("methods");
    // The login method takes computer, user and password in that order, and the first cell of its
    // answer is kept as the session token; everyMethodRunsOnTheDemoData checks that this token is
    // not empty.
    const QCborArray out =
        registry.dispatch(session, wire::kCommandPrefix + QStringLiteral("GirisKontrol"),
                          QCborArray{computer, user, password});
    session.token = out.at(0).toString();
    session.accountLoaded = false;
    return session;
  }

private slots:
  void initTestCase()
  {
    // The first field of StorageOptions is a directory and the second is a URL, as the PostgreSQL
    // calls below show; this store lives only in the temporary directory.
    storage_ = std::make_unique<backend::Storage>(backend::StorageOptions{dir_.path(), {}});
    QString error;
    QVERIFY2(storage_->open(&error), qPrintable(error));
    backend::DemoOptions demo;
    // Sized so that the computers used later exist in the demo data, such as DEMO-BAYI-3 among the
    // dealers and DEMO-SATIS-1 and -2.
    demo.items = 300;
    demo.dealers = 4;
    QVERIFY2(backend::fillDemoDataIfEmpty(*storage_, demo, &error), qPrintable(error));
    context_ = std::make_unique<backend::ServerContext>(*storage_);
    backend::addAllMethods(registry_, *context_);

    const QString url = qEnvironmentVariable("TARVESA_TEST_PG_URL");
    if (url.startsWith(QLatin1String("postgresql://"))) {
      {
        backend::Storage wipe({{}, url});
        QSqlDatabase db = wipe.db();
        backend::exec(db, "DROP SCHEMA public CASCADE");
        backend::exec(db, "CREATE SCHEMA public");
      }
      pgStorage_ = std::make_unique<backend::Storage>(backend::StorageOptions{{}, url});
      QVERIFY2(pgStorage_->open(&error), qPrintable(error));
      QVERIFY2(backend::fillDemoDataIfEmpty(*pgStorage_, demo, &error), qPrintable(error));
      pgContext_ = std::make_unique<backend::ServerContext>(*pgStorage_);
      backend::addAllMethods(pgRegistry_, *pgContext_);
    }
  }

  // Each row pairs a declaration line with whether parsing it should succeed. The rows show one
  // lane from inline, slow or quick being required, open and writes as extra flags, and bounds
  // accepted only on text and double. A zero text length, a range given high to low such as 9..1,
  // a repeated parameter name, a missing kind and a missing result are each refused.
  void notation_data()
  {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "A(x:int32) -> text [quick]" << true;
    QTest::newRow("bounds") << "A(t:text(50), d:double(1..10000), out n:int64) -> none [slow, open, writes]"
                            << true;
    // A kind that is not one of the built-in names, here TSonucBilgisi, is accepted as a record.
    QTest::newRow("object") << "A(k:TSonucBilgisi) -> recordset [inline]" << true;
    QTest::newRow("no lane") << "A(x:int32) -> text [open]" << false;
    QTest::newRow("two lanes") << "A(x:int32) -> text [quick, slow]" << false;
    QTest::newRow("unknown flag") << "A(x:int32) -> text [quick, fast]" << false;
    QTest::newRow("no flags") << "A(x:int32) -> text" << false;
    QTest::newRow("bounds on int") << "A(x:int32(5)) -> text [quick]" << false;
    QTest::newRow("bad range") << "A(d:double(9..1)) -> text [quick]" << false;
    QTest::newRow("bad length") << "A(t:text(0)) -> text [quick]" << false;
    QTest::newRow("twice") << "A(x:int32, x:text) -> text [quick]" << false;
    QTest::newRow("no kind") << "A(x) -> text [quick]" << false;
    QTest::newRow("no result") << "A(x:int32) -> [quick]" << false;
  }
  // A parse failure must be signalled by std::logic_error; any other exception escapes the catch
  // and fails the test.
  void notation()
  {
    QFETCH(QString, line);
    QFETCH(bool, valid);
    bool parsed = true;
    wire::MethodSignature m;
    try {
      m = wire::parseMethodDeclaration(line);
    } catch (const std::logic_error &) {
      parsed = false;
    }
    QCOMPARE(parsed, valid);
    // Only the "bounds" row contains text(50). There t is input 0 with a 50-character limit and d
    // is input 1 with range 1..10000. n is declared out, so inputs() leaves it out and inputIndex
    // gives -1 for it.
    if (valid && line.contains(QLatin1String("text(50)"))) {
      QCOMPARE(m.inputs().at(0).maxChars, 50);
      QCOMPARE(m.inputs().at(1).min, 1.0);
      QCOMPARE(m.inputs().at(1).max, 10000.0);
      QCOMPARE(m.inputIndex(u"d"), 1);
      QCOMPARE(m.inputIndex(u"n"), -1); // an output is no input
      QVERIFY(m.open && m.writes && m.lane == wire::MethodLane::Slow);
    }
  }

  // Every declared method has its handler, and no handler is undeclared
  // (add() refuses a name the catalogue lacks).
  void everyDeclarationHasItsHandler()
  {
    // Both lists are sorted before comparing, so the check is set equality both ways and ignores
    // order. A missing handler, an extra handler or a duplicate each shows as a mismatch.
    QStringList declared;
    for (const wire::MethodSignature &m : wire::methodCatalogue())
      declared.append(m.name);
    QStringList registered = registry_.names();
    declared.sort();
    registered.sort();
    QCOMPARE(registered, declared);
    // A fresh, empty registry shows that add() rejects an undeclared name even when it is given an
    // empty handler.
    backend::MethodRegistry other;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, other.add(QStringLiteral("NoSuchMethod"), {}));
  }

  void lanesFollowTheDeclarations()
  {
    // Each lane matches the method's declaration, while an unknown name falls back to Quick
    // instead of throwing.
    QCOMPARE(registry_.lane(u"EchoString"), backend::CallLane::Inline);
    QCOMPARE(registry_.lane(u"StokAraGetirTarvesa"), backend::CallLane::Slow);
    QCOMPARE(registry_.lane(u"SepetVer2"), backend::CallLane::Quick);
    QCOMPARE(registry_.lane(u"NoSuchMethod"), backend::CallLane::Quick);
  }

  // The docs list the methods the declarations hold, with their rules.
  void docsListTheDeclaredMethods()
  {
    // The docs are read from the source tree, so an edit to the markdown is picked up without a
    // rebuild of the data.
    QFile file(QStringLiteral(TARVESA_SOURCE_DIR "/docs/server-methods.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString docs = QString::fromUtf8(file.readAll());
    const QString expected = methodIndex();
    QVERIFY2(docs.contains(expected),
             qPrintable(QStringLiteral("docs/server-methods.md must hold this method index:\n") + expected));
    // Every method has its section.
    for (const wire::MethodSignature &m : wire::methodCatalogue())
      if (m.lane != wire::MethodLane::Inline)
        QVERIFY2(QRegularExpression(QStringLiteral("\n##+ %1\n").arg(m.name)).match(docs).hasMatch(),
                 qPrintable(m.name));
  }

  // A method not declared open refuses a session without a login; an open
  // one answers it.
  void sessionRuleFollowsTheDeclarations()
  {
    // This session has a computer but no token. SepetVer2 must be refused with code "auth", while
    // BuyukGetir, declared open, answers with a single cell.
    backend::Session anonymous;
    anonymous.computer = QStringLiteral("DEMO-BAYI-3");
    try {
      registry_.dispatch(anonymous, wire::kCommandPrefix + QStringLiteral("SepetVer2"), QCborArray{1});
      QFAIL("a method that needs a session ran without one");
    } catch (const backend::MethodError &e) {
      QCOMPARE(e.code, QStringLiteral("auth"));
    }
    const QCborArray out = registry_.dispatch(anonymous, wire::kCommandPrefix + QStringLiteral("BuyukGetir"),
                                              QCborArray{QStringLiteral("DEMO-BAYI-3")});
    QCOMPARE(out.size(), 1);
  }

  // A handler that asks for a parameter its method does not declare fails as
  // the server's own fault, never with another parameter's value.
  void unknownParameterNameIsAFault()
  {
    // A private registry keeps this broken handler out of registry_. The handler asks for
    // "carino_typo", which CariDurumVer does not declare, and the call must end with code "server"
    // rather than returning some other parameter's value.
    backend::MethodRegistry registry;
    registry.add(QStringLiteral("CariDurumVer"), [](backend::Session &, const backend::CallParams &params) {
      return QCborArray{params.text(u"carino_typo")};
    });
    backend::Session session;
    try {
      registry.dispatch(session, wire::kCommandPrefix + QStringLiteral("CariDurumVer"), QCborArray{1});
      QFAIL("the unknown name was answered");
    } catch (const backend::MethodError &e) {
      QCOMPARE(e.code, QStringLiteral("server"));
    }
  }

  // The EchoString rows mark the exact edge: 65536 characters pass and 65537 are refused.
  // MailGonserCari is given 16 cells, and 65 characters in its first cell exceed that field's
  // declared bound.
  void boundsFollowTheDeclarations_data()
  {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QCborArray>("params");
    QTest::addColumn<bool>("refused");
    QTest::newRow("text at its bound") << "EchoString" << QCborArray{QString(65536, QLatin1Char('x'))} << false;
    QTest::newRow("text past its bound") << "EchoString" << QCborArray{QString(65537, QLatin1Char('x'))} << true;
    QTest::newRow("mail field past its bound")
        << "MailGonserCari"
        << QCborArray{QString(65, QLatin1Char('x')), "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}
        << true;
  }
  void boundsFollowTheDeclarations()
  {
    QFETCH(QString, method);
    QFETCH(QCborArray, params);
    QFETCH(bool, refused);
    backend::Session session;
    bool wasRefused = false;
    try {
      registry_.dispatch(session, wire::kCommandPrefix + method, params);
    } catch (const backend::MethodError &e) {
      // Only code "params" counts as a refusal. Any other MethodError is caught and treated as not
      // refused, so a row expecting a refusal fails if the call is stopped for another reason.
      wasRefused = e.code == QLatin1String("params");
    }
    QCOMPARE(wasRefused, refused);
  }

  // Every method runs on the demo data as sales staff with price rights,
  // on both engines: no answer is built from a column its query does not
  // have.
  void everyMethodRunsOnTheDemoData_data()
  {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  void everyMethodRunsOnTheDemoData()
  {
    QFETCH(bool, postgres);
    // The postgres row runs only when initTestCase built the PostgreSQL store.
    if (postgres && !pgStorage_)
      QSKIP("PostgreSQL is not available: set TARVESA_TEST_PG_URL");
    backend::MethodRegistry &registry = postgres ? pgRegistry_ : registry_;
    backend::Storage &storage = postgres ? *pgStorage_ : *storage_;
    // Logs in as YONETICI on DEMO-SATIS-2, the sales account with price rights named in the
    // comment above.
    backend::Session session =
        loginOn(registry, QStringLiteral("DEMO-SATIS-2"), QStringLiteral("YONETICI"), QStringLiteral("SATIS2"));
    QVERIFY(!session.token.isEmpty());
    QSqlDatabase db = storage.db();
    // Reads one number from a query. A NULL result, such as MIN over an empty table, converts to
    // 0.
    auto first = [&](const char *sql) { return backend::scalar(db, QString::fromLatin1(sql)).toInt(); };
    const int carino = first("SELECT MIN(carino) FROM orders");
    const int order = first("SELECT MIN(sirano) FROM orders");
    const int line = first("SELECT MIN(sirano) FROM order_lines");
    // Rows of kind 1 supply the id for FaturaGetir, FaturaAltGetir and Tahsilat, whose id
    // parameter names a different record than an order.
    const int invoice = first("SELECT MIN(id) FROM account_movements WHERE kind = 1");
    const int stokno = first("SELECT MIN(stokno) FROM stock_items");
    // A record holding the first customer number, turned into JSON and embedded as one value; it
    // is sent for every record-kind parameter.
    TSonucBilgisi record;
    record.SetCARINO(carino);
    const QCborValue recordValue = wire::embedJson(wire::toJson(&record));
    // Values are keyed by parameter name and matched exactly, case included, so "Adet" and "Value"
    // only fill parameters spelled that way in every method.
    const QHash<QString, QCborValue> values{
        {"carino", carino},        {"_carino", carino},     {"cario", carino},   {"idnosu", order},
        {"siranosu", order},       {"stokno", stokno},      {"siparissirano", line},
        {"sirano", 1},             {"satici", 3},           {"n", 1},            {"gn", 1},
        {"raporno", 6},            {"kod", "FİLTRE"},       {"aranan", "a"},     {"kodlar", "X1\nX2"},
        {"Value", "abc"},          {"tarih1", 40000.0},     {"tarih2", 60000.0}, {"miktar", 1.0},
        {"Adet", 1.0},             {"Bakiye", 1.0},         {"kdv", 20.0},
    };
    // Methods whose id parameter is another kind of record than an order.
    const QHash<QString, QHash<QString, QCborValue>> byMethod{
        {"FaturaGetir", {{"idnosu", invoice}}},
        {"FaturaAltGetir", {{"idnosu", invoice}}},
        {"Tahsilat", {{"idnosu", invoice}}},
    };
    // Writes, mails and the session's end are left to their own tests.
    const QSet<QString> skipped{"GirisKontrol", "OturumKapat", "MailGonserCari", "MailGonserCariNormal"};
    for (const wire::MethodSignature &m : wire::methodCatalogue()) {
      if (skipped.contains(m.name))
        continue;
      QCborArray params;
      for (const wire::MethodParam &p : m.inputs()) {
        // The lookup tries the method's own override first, then the shared value, and otherwise
        // yields an undefined value. For example, idnosu gets invoice for FaturaGetir but order
        // for every method not listed in byMethod.
        QCborValue v = byMethod.value(m.name).value(p.name, values.value(p.name));
        // A record parameter always gets recordValue, even if its name also appears in values.
        if (p.kind == wire::ValueKind::Object)
          v = recordValue;
        else if (v.isUndefined())
          v = p.kind == wire::ValueKind::Text     ? QCborValue(QString())
              : p.kind == wire::ValueKind::Double ? QCborValue(0.0)
                                                  : QCborValue(0);
        params.append(v);
      }
      // Refusals such as "auth" or "params" are accepted. Only "server" fails the test, the code a
      // handler fault ends with, as unknownParameterNameIsAFault shows.
      try {
        registry.dispatch(session, wire::kCommandPrefix + m.name, params);
      } catch (const backend::MethodError &e) {
        QVERIFY2(e.code != QLatin1String("server"), qPrintable(m.name + QStringLiteral(": ") + e.message));
      }
    }
  }

  // Anonymous request forms naming a dealer's computer do not use up that
  // dealer's own mails.
  void anonymousFormsDoNotUseUpADealersMails()
  {
    // Makes BAYI active and bound to DEMO-BAYI-3 first, since anEndedSessionStopsOpenConnections
    // disables and moves this account.
    backend::exec(storage_->db(),
                  QStringLiteral("UPDATE accounts SET active = 1, computer_id = 'DEMO-BAYI-3' WHERE username = 'BAYI'"));
    backend::Session anonymous;
    anonymous.peer = QStringLiteral("10.1.1.1:5");
    anonymous.computer = QStringLiteral("DEMO-BAYI-3");
    // The form has the computer, a text, then fourteen "x" cells: 16 cells in all, the same count
    // as the MailGonserCari row in the bounds test.
    QCborArray form{QStringLiteral("DEMO-BAYI-3"), QStringLiteral("Yeni kullanıcı")};
    for (int i = 0; i < 14; ++i)
      form.append(QStringLiteral("x"));
    int refused = 0;
    // Runs two calls past requestsPerComputer and expects exactly two refusals. For example, with
    // a limit of 5, the first 5 of 7 calls pass and the last 2 are refused. Any MethodError counts
    // here, whatever its code.
    for (int i = 0; i < context_->security->options.requestsPerComputer + 2; ++i) {
      try {
        registry_.dispatch(anonymous, wire::kCommandPrefix + QStringLiteral("MailGonserCari"), form);
      } catch (const backend::MethodError &) {
        ++refused;
      }
    }
    QCOMPARE(refused, 2);
    // With the anonymous allowance used up on DEMO-BAYI-3, the dealer logged in on that same
    // computer still sends MailGonserCariNormal. That call takes the form plus a 17th subject cell
    // and must answer 1.
    backend::Session dealer = login(QStringLiteral("DEMO-BAYI-3"), QStringLiteral("BAYI"), QStringLiteral("BAYI3"));
    QCborArray mail = form;
    mail.append(QStringLiteral("Sipariş hakkında"));
    const QCborArray out = registry_.dispatch(dealer, wire::kCommandPrefix + QStringLiteral("MailGonserCariNormal"), mail);
    QCOMPARE(out.at(0).toInteger(), 1);
  }

  // A sales representative without price rights is told what it lacks.
  void aRepresentativeWithoutPriceRightsIsToldSo()
  {
    // SATICI on DEMO-SATIS-1 is the representative without price rights, unlike the account used
    // for the demo-data run.
    backend::Session session =
        login(QStringLiteral("DEMO-SATIS-1"), QStringLiteral("SATICI"), QStringLiteral("SATIS1"));
    TSonucBilgisi record;
    record.SetCARINO(1);
    try {
      registry_.dispatch(session, wire::kCommandPrefix + QStringLiteral("BakiyeFiyatDegistir"),
                         QCborArray{wire::embedJson(wire::toJson(&record)), 0, 0, 1, 1.0, 1.0, QString(), 10.0, 0.0});
      QFAIL("a price change without price rights went through");
    } catch (const backend::MethodError &e) {
      // The refusal must carry code "auth" and a message containing the rights phrase, not just a
      // generic denial.
      QCOMPARE(e.code, QStringLiteral("auth"));
      QVERIFY2(e.message.contains(QStringLiteral("fiyat yetkiniz yok")), qPrintable(e.message));
    }
  }

  // An ended token, a disabled account or a moved binding stops the next
  // call of a session that is already open, within a second.
  void anEndedSessionStopsOpenConnections_data()
  {
    // Each row applies one change to the database behind a session that is already open.
    QTest::addColumn<QString>("change");
    QTest::newRow("token ended") << "DELETE FROM sessions";
    QTest::newRow("account disabled") << "UPDATE accounts SET active = 0 WHERE username = 'BAYI'";
    QTest::newRow("binding moved") << "UPDATE accounts SET computer_id = 'ELSEWHERE' WHERE username = 'BAYI'";
  }
  void anEndedSessionStopsOpenConnections()
  {
    QFETCH(QString, change);
    QSqlDatabase db = storage_->db();
    // Restores the account first, because the previous row may have left it disabled or moved.
    backend::exec(db, QStringLiteral("UPDATE accounts SET active = 1, computer_id = 'DEMO-BAYI-3' WHERE username = 'BAYI'"));
    backend::Session session = login(QStringLiteral("DEMO-BAYI-3"), QStringLiteral("BAYI"), QStringLiteral("BAYI3"));
    const int carino = backend::scalar(db, QStringLiteral("SELECT carino FROM accounts WHERE username = 'BAYI'")).toInt();
    const QString call = wire::kCommandPrefix + QStringLiteral("SepetVer2");
    // This first call must succeed, which shows the session worked before the change.
    registry_.dispatch(session, call, QCborArray{carino});
    backend::exec(db, change);
    // Waits just over the one second the comment above allows for the change to take effect.
    QTest::qWait(1100);
    try {
      registry_.dispatch(session, call, QCborArray{carino});
      QFAIL("the open session went on");
    } catch (const backend::MethodError &e) {
      QCOMPARE(e.code, QStringLiteral("auth"));
    }
    // Puts the account back so later rows and slots start from an active, bound BAYI.
    backend::exec(db, QStringLiteral("UPDATE accounts SET active = 1, computer_id = 'DEMO-BAYI-3' WHERE username = 'BAYI'"));
  }

  // Rows by name: a column moved in the query keeps its cell; a declared
  // column neither selected nor set, or an unknown name, is an error.
  void rowsAreBoundByName()
  {
    QSqlDatabase db = storage_->db();
    const QList<wire::Column> columns{{"A", wire::ColumnType::Int32},
                                      {"B", wire::ColumnType::Text, 10},
                                      {"C", wire::ColumnType::Double},
                                      {"D", wire::ColumnType::Date}};
    // The selected order D, b, a, half differs from the declared A, B, C, D, and two names differ
    // in case. The cells still land by name: A is 7, B is "x", and D stays null. C is not
    // selected, so the callback sets it from half: 2 / 4 = 0.5. The extra column half is not an
    // error.
    QSqlQuery q = backend::exec(db, QStringLiteral("SELECT NULL AS D, 'x' AS b, 7 AS a, 2 AS half"));
    const wire::TableMap table =
        backend::bindTable(q, columns, [](const backend::RowReader &in, backend::RowCells &out) {
          out.set("C", in.toDouble("half") / 4);
        });
    QCOMPARE(table.rows.size(), 1);
    QCOMPARE(table.rows[0].at(0).toInt(), 7);
    QCOMPARE(table.rows[0].at(1).toString(), QStringLiteral("x"));
    QCOMPARE(table.rows[0].at(2).toDouble(), 0.5);
    QVERIFY(table.rows[0].at(3).isNull());

    // Releases the first query's result before the next statements run on the same connection.
    q.finish();
    QSqlQuery missing = backend::exec(db, QStringLiteral("SELECT 7 AS a, 'x' AS b, NULL AS d"));
    // C is neither selected nor set by a callback, so binding fails.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, backend::bindTable(missing, columns));
    QSqlQuery unknown = backend::exec(db, QStringLiteral("SELECT 7 AS a, 'x' AS b, 1.5 AS c, NULL AS d"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             backend::bindTable(unknown, columns, [](const backend::RowReader &in, backend::RowCells &) {
                               // Reading a column the query lacks throws instead of returning a
                               // default.
                               in.toInt("no_such_column");
                             }));
    QSqlQuery unset = backend::exec(db, QStringLiteral("SELECT 7 AS a, 'x' AS b, 1.5 AS c, NULL AS d"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             backend::bindTable(unset, columns, [](const backend::RowReader &, backend::RowCells &out) {
                               // Setting a cell that is not among the declared columns throws as
                               // well.
                               out.set("E", 1);
                             }));
  }
};

// The class is declared in this .cpp file with Q_OBJECT, so the moc output for it is included at
// the end.
QTEST_MAIN(TstDeclarations)
#include "tst_declarations.moc"
