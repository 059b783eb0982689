// The login: the account-by-computer answer (without its password), the
// proof of name and password that opens a session, its end; the dealer card
// and the request mails of the forms.

#include "base/logging.h"
#include "base/metrics.h"
#include "methods/common.h"
#include "security/passwords.h"
#include "security/sessiontokens.h"
#include "storage/audit.h"
#include "storage/notifications.h"

#include <wire/mobilstokunit.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cmath>

namespace backend {

namespace {

int expectedVersion(ServerContext &context, const QVariant &accountOverride)
{
  if (!accountOverride.isNull())
    return accountOverride.toInt();
  const QVariant v = scalar(context.storage.db(),
                            QStringLiteral("SELECT value FROM settings WHERE name = 'client_version'"));
  return v.isNull() ? 5 : v.toInt();
}

TSonucBilgisi accountRecord(ServerContext &context, const QString &computer)
{
  TSonucBilgisi record;
  record.SetBILGISAYARID(computer);
  QSqlQuery q =
      exec(context.storage.db(),
           QStringLiteral("SELECT a.sirano, a.username, a.user_type, a.active, a.email, a.expected_version, "
                          "d.carino, d.code AS dealer_code, d.name AS dealer_name, s.id AS salesperson, "
                          "s.name AS salesperson_name, s.email AS salesperson_email, "
                          "s.phone AS salesperson_phone FROM accounts a "
                          "LEFT JOIN dealers d ON d.carino = a.carino "
                          "LEFT JOIN salespeople s ON s.id = COALESCE(a.salesperson_id, d.salesperson_id) "
                          "WHERE a.computer_id = ?"),
           {computer});
  if (!q.next()) {
    record.SetVarmi(false);
    record.SetVersion(expectedVersion(context, QVariant()));
    return record;
  }
  record.SetVarmi(true);
  const RowReader in(q);
  record.SetSirano(in.toInt("sirano"));
  record.SetADI(in.toString("username"));
  // The password never leaves the server: the client asks GirisKontrol.
  record.SetMusteriTipi(in.toInt("user_type"));
  record.SetAKTIF(in.toInt("active"));
  record.SetKullanicimail(in.toString("email"));
  record.SetVersion(expectedVersion(context, in.value("expected_version")));
  record.SetCARINO(in.toInt("carino"));
  record.Setcarikod(in.toString("dealer_code"));
  record.SetCariAdi(in.toString("dealer_name"));
  record.SetSaticiNo(in.toInt("salesperson"));
  record.SetSaticiAdi(in.toString("salesperson_name"));
  record.SetSaticiMail(in.toString("salesperson_email"));
  record.SetSaticiTelefon(in.toString("salesperson_phone"));
  return record;
}

QString requestBody(const CallParams &params, const QStringList &names)
{
  QJsonObject body;
  for (const QString &name : names)
    body.insert(name, params.text(name));
  return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

const QStringList kMailFields{"idsi",         "baslik",  "firmaadi", "adres1",     "adres2", "ilce",
                              "sehir",        "telefon", "fax",      "vd",         "vn",     "yetkili",
                              "kullaniciadi", "sifre",   "mail",     "kargoambar", "konu"};

// Refuses the attempt while the identity or the address has to wait after
// failed attempts.
void checkThrottle(ServerContext &context, Session &session, const QString &identity)
{
  Security &security = *context.security;
  const QString address = session.address();
  const qint64 wait = qMax(security.identities.waitMs(identity), security.addresses.waitMs(address));
  if (wait <= 0)
    return;
  if (security.identities.locked(identity) || security.addresses.locked(address))
    failAuth(QStringLiteral("Çok fazla hatalı giriş denemesi. Giriş %1 dakika kilitlendi.")
                 .arg((wait + 59999) / 60000));
  failAuth(QStringLiteral("Çok fazla hatalı giriş denemesi. Lütfen %1 saniye sonra tekrar deneyiniz.")
               .arg((wait + 999) / 1000));
}

// A password check about to run: refused while the identity or the address
// has to wait, else counted as failed before the slow check, so that
// attempts sent side by side cannot pass the limits together. The caller
// forgives it when the password was right.
void beginAttempt(ServerContext &context, Session &session, const QString &identity)
{
  Security &security = *context.security;
  const QString address = session.address();
  qint64 wait = security.identities.attempt(identity);
  if (wait <= 0) {
    wait = security.addresses.attempt(address);
    if (wait > 0)
      security.identities.forgive(identity);
  }
  if (wait <= 0)
    return;
  if (security.identities.locked(identity) || security.addresses.locked(address))
    failAuth(QStringLiteral("Çok fazla hatalı giriş denemesi. Giriş %1 dakika kilitlendi.")
                 .arg((wait + 59999) / 60000));
  failAuth(QStringLiteral("Çok fazla hatalı giriş denemesi. Lütfen %1 saniye sonra tekrar deneyiniz.")
               .arg((wait + 999) / 1000));
}

void countFailure(ServerContext &context, Session &session, const QString &identity)
{
  context.security->identities.failed(identity);
  context.security->addresses.failed(session.address());
}

} // namespace

void addLoginMethods(MethodRegistry &registry, ServerContext &context)
{
  // The account of a computer, without its password. A session may only ask
  // for its own computer; an unknown identity counts as a failed attempt.
  registry.add(QStringLiteral("BuyukGetir"), [&context](Session &session, const CallParams &params) {
    const QString idsi = params.text(u"idsi");
    if (idsi != session.computer)
      failAuth(QStringLiteral("Yalnızca bu bilgisayarın hesabı sorgulanabilir."));
    checkThrottle(context, session, idsi);
    const TSonucBilgisi record = accountRecord(context, idsi);
    if (!record.Varmi())
      countFailure(context, session, idsi);
    return QCborArray{objectResult(&record)};
  });

  // The proof of a login: the typed name and password against the account
  // bound to the computer. Yes with a session token for an active account
  // (yes without one for an inactive account: the client then says so), no
  // for anything else.
  registry.add(QStringLiteral("GirisKontrol"), [&context](Session &session, const CallParams &params) {
    const QString idsi = params.text(u"idsi");
    const QString adi = params.text(u"adi");
    const QString sifre = params.text(u"sifre");
    if (idsi != session.computer)
      failAuth(QStringLiteral("Yalnızca bu bilgisayarın hesabı ile giriş yapılabilir."));
    beginAttempt(context, session, idsi);
    QSqlQuery q = exec(context.storage.db(),
                       QStringLiteral("SELECT sirano, username, password, active FROM accounts "
                                      "WHERE computer_id = ?"),
                       {idsi});
    const bool known = q.next() && !idsi.trimmed().isEmpty();
    const RowReader in(q);
    const int sirano = known ? in.toInt("sirano") : 0;
    const bool active = known && in.toInt("active") == 1;
    const bool match =
        known && in.toString("username") == adi && verifyPassword(in.toString("password"), sifre);
    q.finish();
    if (!match) {
      // Counted by beginAttempt; recorded for the administrator (never the
      // password typed).
      const QString reason =
          known ? QStringLiteral("wrong name or password") : QStringLiteral("unknown computer");
      metrics::server().loginsRefused.add();
      qCInfo(lcMethods, "login refused: %s, name %s, computer %s, address %s", qPrintable(reason),
             qPrintable(adi), qPrintable(idsi), qPrintable(session.address()));
      try {
        recordAudit(context.storage.db(), {QString(), adi, session.address(), QStringLiteral("login.refused"),
                                           idsi, QString(), reason});
      } catch (const std::exception &e) {
        qCWarning(lcMethods, "cannot record a refused login: %s", e.what());
      }
      return QCborArray{QString(), false};
    }
    context.security->identities.succeeded(idsi);
    context.security->addresses.forgive(session.address());
    QString token;
    if (active) {
      token = newSessionToken(context.storage, sirano, idsi, context.security->options.sessionIdleSeconds,
                              session.address());
      // This connection is the logged-in session from now on.
      session.token = token;
      session.accountLoaded = false;
    }
    return QCborArray{token, true};
  });

  // The end of the session (the client quits): its token is no longer valid.
  // The channels open with it close at once, on every server.
  registry.add(QStringLiteral("OturumKapat"), [&context](Session &session, const CallParams &) {
    endSessionToken(context.storage, session.token);
    postSessionsEnded(context.storage);
    session.token.clear();
    session.accountLoaded = false;
    return QCborArray{};
  });

  // The dealer card of an account: by the computer identity when `sirano`
  // is 0 (the forms ask so), else by the account's number. The card carries
  // the account's password, so only the session's own computer, its own
  // account, or sales staff may ask.
  registry.add(QStringLiteral("MobilCariBilgisiGetir"), [&context](Session &session,
                                                                   const CallParams &params) {
    const int sirano = params.int32(u"sirano");
    const QString computer = params.text(u"_idsi");
    TMobilCariBilgisi card;
    card.SetBILGISAYARID(computer);
    const Account *own = sessionAccount(context, session);
    QString where;
    QVariant key;
    if (sirano == 0) {
      if (computer != session.computer)
        failAuth(QStringLiteral("Yalnızca bu bilgisayarın kartı sorgulanabilir."));
      where = QStringLiteral("a.computer_id = ?");
      key = computer;
    } else {
      if (!own || (!own->isStaff() && own->sirano != sirano))
        failAuth();
      where = QStringLiteral("a.sirano = ?");
      key = sirano;
    }
    QSqlQuery q = exec(
        context.storage.db(),
        QStringLiteral(
            "SELECT COALESCE(d.carino, 0) AS CARINO, COALESCE(d.code, '') AS CARIKOD, "
            "COALESCE(d.name, '') AS CARIADI, COALESCE(d.address1, '') AS ADRES1, "
            "COALESCE(d.address2, '') AS ADRES2, COALESCE(d.district, '') AS ILCE, "
            "COALESCE(d.city, '') AS SEHIR, COALESCE(d.country, '') AS ULKE, "
            "COALESCE(d.phone1, '') AS TEL1, COALESCE(d.phone2, '') AS TEL2, COALESCE(d.gsm, '') AS GSM, "
            "COALESCE(d.fax1, '') AS FAX1, COALESCE(d.fax2, '') AS FAX2, COALESCE(d.email, '') AS MAIL, "
            "COALESCE(d.tax_office, '') AS VERGIDAIRESI, COALESCE(d.tax_number, '') AS VERGINO, "
            "COALESCE(d.contact, '') AS YETKILI, COALESCE(d.main_group, '') AS ANAGRUP, "
            "COALESCE(d.sub_group, '') AS ALTGRUP, COALESCE(d.special_code, '') AS OZELKOD, "
            "COALESCE(s.name, '') AS SATICIADI, COALESCE(s.email, '') AS SATICIMAIL, "
            "COALESCE(s.phone, '') AS SATICITELEFON, "
            "(SELECT COALESCE(SUM(debit), 0) FROM account_movements m WHERE m.carino = d.carino) AS debit, "
            "(SELECT COALESCE(SUM(credit), 0) FROM account_movements m WHERE m.carino = d.carino) AS credit, "
            "a.username AS KULLANICIADI, a.email AS EMAIL FROM accounts a "
            "LEFT JOIN dealers d ON d.carino = a.carino "
            "LEFT JOIN salespeople s ON s.id = COALESCE(a.salesperson_id, d.salesperson_id) WHERE ") +
            where,
        {key});
    if (!q.next())
      return QCborArray{sirano == 0 ? objectResult(&card) : QCborValue(QCborValue::Null)};
    const RowReader in(q);
    card.SetCARINO(in.toInt("CARINO"));
    card.SetCARIKOD(in.toString("CARIKOD"));
    card.SetCARIADI(in.toString("CARIADI"));
    card.SetADRES1(in.toString("ADRES1"));
    card.SetADRES2(in.toString("ADRES2"));
    card.SetILCE(in.toString("ILCE"));
    card.SetSEHIR(in.toString("SEHIR"));
    card.SetULKE(in.toString("ULKE"));
    card.SetTEL1(in.toString("TEL1"));
    card.SetTEL2(in.toString("TEL2"));
    card.SetGSM(in.toString("GSM"));
    card.SetFAX1(in.toString("FAX1"));
    card.SetFAX2(in.toString("FAX2"));
    card.SetMAIL(in.toString("MAIL"));
    card.SetVERGIDAIRESI(in.toString("VERGIDAIRESI"));
    card.SetVERGINO(in.toString("VERGINO"));
    card.SetYETKILI(in.toString("YETKILI"));
    card.SetAnaGrup(in.toString("ANAGRUP"));
    card.SetAltGrup(in.toString("ALTGRUP"));
    card.SetOzelKod(in.toString("OZELKOD"));
    card.SetSATICIADI(in.toString("SATICIADI"));
    card.SetSATICIMAIL(in.toString("SATICIMAIL"));
    card.SetSATICITELEFON(in.toString("SATICITELEFON"));
    const double debit = in.toDouble("debit");
    const double credit = in.toDouble("credit");
    card.SetTLBORC(round2(debit));
    card.SetTLALACAK(round2(credit));
    card.SetTLBAKIYE(round2(debit - credit));
    card.SetKULLANICIADI(in.toString("KULLANICIADI"));
    card.SetEMAIL(in.toString("EMAIL"));
    return QCborArray{objectResult(&card)};
  });

  // Request mails (new user, password change) and mails with a subject go to
  // the outbox; a mail system outside this server delivers them.
  // Requests and mails speak only for this session: the computer identity
  // must be the session's own, and the outbox records the account of a
  // proven login (none for a request sent before any login).
  auto mail = [&context](const QString &kind, int fieldCount) {
    return [&context, kind, fieldCount](Session &session, const CallParams &params) {
      if (params.text(u"idsi") != session.computer)
        failAuth(QStringLiteral("Yalnızca bu bilgisayarın adına istek gönderilebilir."));
      const QString subject = params.text(u"baslik");
      if (subject.trimmed().isEmpty())
        throw MethodError(QStringLiteral("params"), QStringLiteral("Konu boş olamaz."));
      const Account *account = sessionAccount(context, session);
      if (!context.security->allowRequest(session.computer, session.address(), account != nullptr))
        throw MethodError(QStringLiteral("auth"),
                          QStringLiteral("Çok fazla istek gönderildi. Lütfen daha sonra tekrar deneyiniz."));
      exec(context.storage.db(),
           QStringLiteral("INSERT INTO outbox (created_at, kind, computer_id, subject, body, account_sirano) "
                          "VALUES (?,?,?,?,?,?)"),
           {nowText(), kind, session.computer, subject, requestBody(params, kMailFields.mid(0, fieldCount)),
            account ? QVariant(account->sirano) : QVariant(QMetaType::fromType<int>())});
      return QCborArray{1};
    };
  };
  registry.add(QStringLiteral("MailGonserCari"), mail(QStringLiteral("request"), 16));
  registry.add(QStringLiteral("MailGonserCariNormal"), mail(QStringLiteral("mail"), 17));
}

} // namespace backend
