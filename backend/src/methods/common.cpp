/*
 * Resolves a session's token to its account row and builds the permission checks on top of it.
 * sessionAccount caches the account in the session for one second. requireAccount refuses a
 * missing or inactive account, and authorizeDealer limits non-staff accounts to their own dealer.
 * addAllMethods installs the registry's guard, channel hello check, once-per-key runner and
 * session recheck, then registers the method groups. Also holds helpers for reading the login
 * record parameter, wrapping result objects and formatting the current time, plus the shared
 * dictionary that line columns are typed from.
 */
#include "methods/common.h"

#include "security/sessiontokens.h"
#include "storage/operationkeys.h"

#include <wire/jsonform.h>
#include <wire/value.h>

#include <QDateTime>
#include <QSqlQuery>
#include <chrono>

namespace backend {

namespace {

// How long a session's account, once looked up, is taken without asking the
// database again.
constexpr qint64 kAccountRecheckMs = 1000;

// Uses the steady clock, so changes to the wall clock do not shorten or stretch the recheck
// interval.
qint64 steadyMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

const Account *sessionAccount(ServerContext &context, Session &session)
{
  const qint64 now = steadyMs();
  // Reloads when nothing is loaded yet or at least 1000 ms have passed. Example: checked at 5000,
  // a call at 5999 uses the cache and one at 6000 reloads. The cached account is reset first, so a
  // token that no longer checks out leaves no account, and that result is then cached for the next
  // second too.
  if (!session.accountLoaded || now - session.accountCheckedMs >= kAccountRecheckMs) {
    session.accountLoaded = true;
    session.accountCheckedMs = now;
    session.account.reset();
    // checkSessionToken is given the session's computer and the configured idle limit. An empty
    // result, or an account row that is missing, leaves the session with no account.
    const std::optional<int> sirano = checkSessionToken(context.storage, session.token, session.computer,
                                                        context.security->options.sessionIdleSeconds);
    if (sirano) {
      QSqlQuery q = exec(context.storage.db(),
                         QStringLiteral("SELECT sirano, username, user_type, active, carino, "
                                        "salesperson_id, email, computer_id FROM accounts WHERE sirano = ?"),
                         {*sirano});
      if (q.next()) {
        const RowReader in(q);
        Account a;
        a.sirano = in.toInt("sirano");
        a.username = in.toString("username");
        a.userType = in.toInt("user_type");
        a.active = in.toInt("active") == 1;
        a.carino = in.toInt("carino");
        a.salespersonId = in.toInt("salesperson_id");
        a.email = in.toString("email");
        a.computerId = in.toString("computer_id");
        session.account = a;
      }
    }
  }
  // The pointer points into the session. It stays valid only until the next reload resets
  // session.account.
  return session.account ? &*session.account : nullptr;
}

void failAuth(const QString &text)
{
  throw MethodError(QStringLiteral("auth"),
                    text.isEmpty() ? QStringLiteral("Bu işlem için yetkiniz yok.") : text);
}

Account requireAccount(ServerContext &context, Session &session)
{
  const Account *account = sessionAccount(context, session);
  // The message depends on whether a token was sent at all: with none, the user is told to log in;
  // with one, that the session has ended.
  if (!account)
    failAuth(session.token.isEmpty()
                 ? QStringLiteral("Önce kullanıcı adı ve şifre ile giriş yapmalısınız.")
                 : QStringLiteral("Oturumunuz sona erdi. Lütfen programı yeniden başlatıp giriş yapınız."));
  if (!account->active)
    failAuth(QStringLiteral("Hesabınız aktif değil."));
  return *account;
}

int authorizeDealer(ServerContext &context, Session &session, int carino)
{
  const Account account = requireAccount(context, session);
  // Staff may act for any dealer that exists. Any other account may act only for its own carino.
  // Both paths return the carino unchanged.
  if (account.isStaff()) {
    if (scalar(context.storage.db(), QStringLiteral("SELECT COUNT(*) FROM dealers WHERE carino = ?"),
               {carino})
            .toInt() == 0)
      throw MethodError(QStringLiteral("server"), QStringLiteral("Cari bulunamadı: %1").arg(carino));
    return carino;
  }
  if (carino != account.carino)
    failAuth(QStringLiteral("Başka bir carinin bilgilerine erişemezsiniz."));
  return carino;
}

// Reads the login record that the client embeds as JSON. Missing JSON and unreadable JSON both
// throw a params error. When the parser gives no error text, the "missing" message is used.
std::unique_ptr<TSonucBilgisi> loginRecordParam(const QCborValue &value)
{
  QByteArray json;
  if (!wire::extractJson(value, &json))
    throw MethodError(QStringLiteral("params"), QStringLiteral("Oturum bilgisi eksik."));
  QString error;
  auto record = wire::fromJson<TSonucBilgisi>(json, &error);
  if (!record)
    throw MethodError(QStringLiteral("params"),
                      error.isEmpty() ? QStringLiteral("Oturum bilgisi eksik.")
                                      : QStringLiteral("Oturum bilgisi okunamadı: %1").arg(error));
  return record;
}

QCborValue objectResult(const wire::TransferObject *object)
{
  // A null object becomes a CBOR null; anything else is sent as embedded JSON.
  if (!object)
    return QCborValue(QCborValue::Null);
  return wire::embedJson(wire::toJson(object));
}

QString nowText()
{
  return storedNow();
}
QString todayText()
{
  return QDate::currentDate().toString(Qt::ISODate);
}

void addAllMethods(MethodRegistry &registry, ServerContext &context)
{
  // Without a proven login a session reaches only the methods declared
  // open (the login with the version check, the new-user request); an
  // inactive account only those.
  registry.setGuard([&context](Session &session, const QString &) { requireAccount(context, session); });
  // A notification channel needs the token of a proven login.
  registry.setHelloCheck([&context](Session &session, QString *refusal) {
    // Only sessions whose role is "channel" are checked at hello. Every other role passes at once.
    if (session.role != QLatin1String("channel"))
      return true;
    if (sessionAccount(context, session))
      return true;
    *refusal = QStringLiteral("Bildirim kanalı için geçerli bir oturum gerekir.");
    return false;
  });
  // A writing call that carries an operation key runs once per key: the key
  // belongs to the account (or, before a login, to the computer).
  registry.setOnceRunner(
      [&context](Session &session, const QString &name, const std::function<QCborArray()> &work) {
        // The key's owner is the account when the session resolves to one, otherwise the computer.
        // Example: account sirano 42 owns it as "account:42". runOnce stores the answer as CBOR
        // bytes, and those bytes are decoded back into the array that is returned.
        const Account *account = sessionAccount(context, session);
        const OperationKey operation{session.operationKey,
                                     account ? QStringLiteral("account:%1").arg(account->sirano)
                                             : QStringLiteral("computer:") + session.computer,
                                     name};
        try {
          const QByteArray answer =
              runOnce(context.storage.db(), operation, [&] { return QCborValue(work()).toCbor(); });
          return QCborValue::fromCbor(answer).toArray();
        } catch (const OperationKeyTaken &) {
          throw MethodError(QStringLiteral("params"),
                            QStringLiteral("%1: bu işlem anahtarı başka bir işlemde kullanılmış.").arg(name));
        }
      });
  // An open channel closes once its token ends, its account is disabled or
  // its computer bound elsewhere.
  registry.setSessionsCheck([&context](const std::vector<const Session *> &sessions) {
    // Pairs each session's token with its computer, in the order the sessions arrive.
    // sessionsStillHold's answer is returned as it is.
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(sessions.size());
    for (const Session *s : sessions)
      pairs.emplace_back(s->token, s->computer);
    return sessionsStillHold(context.storage, pairs);
  });
  // Every call gets the time budget set in the security options.
  registry.setCallBudgetMs(context.security->options.callBudgetMs);
  addBasicMethods(registry);
  addLoginMethods(registry, context);
  addStockMethods(registry, context);
  addBasketMethods(registry, context);
  addQuickOrderMethods(registry, context);
  addOrderMethods(registry, context);
  addAccountMethods(registry, context);
  addSalesMethods(registry, context);
  addContentMethods(registry, context);
}

// Builds columns in the order the names are given, taking the type and text size of each from the
// dictionary below. The dictionary is built once, on the first call.
QList<wire::Column> lineColumnsNamed(std::initializer_list<const char *> names)
{
  using wire::ColumnType;
  struct Kind {
    ColumnType type;
    int size = 0;
  };
  static const QHash<QString, Kind> dictionary = {
      {"STOKHAR_NO", Kind{ColumnType::Int32}},
      {"SIRANO", Kind{ColumnType::Int32}},
      {"SIPARISNO", Kind{ColumnType::Int32}},
      {"IDNO", Kind{ColumnType::Int32}},
      {"STOKNO", Kind{ColumnType::Int32}},
      {"STOK_STOKNO", Kind{ColumnType::Int32}},
      {"BARKOD", Kind{ColumnType::Text, 30}},
      {"STOKADI", Kind{ColumnType::Text, 150}},
      {"ACIKLAMA", Kind{ColumnType::Text, 150}},
      {"MARKA", Kind{ColumnType::Text, 50}},
      {"MODEL", Kind{ColumnType::Text, 50}},
      {"FINISHKOD", Kind{ColumnType::Text, 30}},
      {"OEMNO", Kind{ColumnType::Text, 30}},
      {"MIKTAR", Kind{ColumnType::Double}},
      {"TESLIMEDILEN", Kind{ColumnType::Double}},
      {"KALAN", Kind{ColumnType::Double}},
      {"ILKFIYAT", Kind{ColumnType::Double}},
      {"BIRIMFIYAT", Kind{ColumnType::Double}},
      {"KDV", Kind{ColumnType::Double}},
      {"INDIRIMORANI1", Kind{ColumnType::Double}},
      {"INDIRIMORANI2", Kind{ColumnType::Double}},
      {"INDIRIMORANI3", Kind{ColumnType::Double}},
      {"INDIRIMORANI4", Kind{ColumnType::Double}},
      {"INDIRIMYAZI", Kind{ColumnType::Text, 30}},
      {"NETBIRIMFIYAT", Kind{ColumnType::Double}},
      {"TUTAR", Kind{ColumnType::Double}},
      {"INDIRIMTUTAR", Kind{ColumnType::Double}},
      {"VERGITUTARI", Kind{ColumnType::Double}},
      {"NETTUTAR", Kind{ColumnType::Double}},
      {"VERILISTARIHI", Kind{ColumnType::DateTime}},
      {"TARIH", Kind{ColumnType::Date}},
      {"SAAT", Kind{ColumnType::Text, 8}},
      {"VEREN", Kind{ColumnType::Text, 50}},
      {"VERENIDNO", Kind{ColumnType::Int32}},
      {"VERENSIRANO", Kind{ColumnType::Int32}},
      {"DURUM", Kind{ColumnType::Int32}},
      {"ELDEKI", Kind{ColumnType::Double}},
      {"ALINANSIPARIS", Kind{ColumnType::Double}},
      {"VERILENSIPARIS", Kind{ColumnType::Double}},
      {"TESLIM", Kind{ColumnType::Text, 50}},
      {"KARGO", Kind{ColumnType::Text, 50}},
      {"TESLIMID", Kind{ColumnType::Int32}},
      {"KARGOID", Kind{ColumnType::Int32}},
      {"KUR", Kind{ColumnType::Text, 5}},
      {"KURTL", Kind{ColumnType::Double}},
      {"AKTAR", Kind{ColumnType::Int32}},
      {"CARINO", Kind{ColumnType::Int32}},
      {"CARIKOD", Kind{ColumnType::Text, 30}},
      {"CARIADI", Kind{ColumnType::Text, 100}},
      {"OEM1", Kind{ColumnType::Text, 30}},
      {"OEM2", Kind{ColumnType::Text, 30}},
      {"OEM3", Kind{ColumnType::Text, 30}},
      {"OEM4", Kind{ColumnType::Text, 30}},
      {"DIGERADI", Kind{ColumnType::Text, 150}},
      {"DPKOD", Kind{ColumnType::Text, 30}},
      {"PKOD", Kind{ColumnType::Text, 30}},
      {"ANAGRUP", Kind{ColumnType::Text, 30}},
      {"OZELKOD", Kind{ColumnType::Text, 30}},
      {"URETICIKODU", Kind{ColumnType::Text, 30}},
      {"SEC", Kind{ColumnType::Int32}},
      {"KDVLITUTAR", Kind{ColumnType::Double}},
  };
  QList<wire::Column> columns;
  for (const char *name : names) {
    const auto it = dictionary.constFind(QString::fromLatin1(name));
    // An unknown name throws std::logic_error. This is a mistake in the calling code, not a client
    // error.
    if (it == dictionary.cend())
      throw std::logic_error(std::string("no line column ") + name);
    // Columns that are not text take a size of 0 from Kind's default.
    columns.append({QString::fromLatin1(name), it->type, it->size});
  }
  return columns;
}

} // namespace backend
