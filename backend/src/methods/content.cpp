// Content of the main window: tab counters, news line, banners, opening
// screens and advertisements.

#include "methods/common.h"

#include <wire/mobilstokunit.h>

#include <QSqlQuery>

namespace backend {

namespace {

using wire::ColumnType;

// Builds one opening screen from the row the query stands on, so the caller must have moved it
// there with next(). The query must select the columns of kScreenSelect. In the picture's
// hexadecimal text, the bytes 0x0A 0xFF 0x01 become "0AFF01".
std::shared_ptr<TAcilisEkran> screenFrom(QSqlQuery &q)
{
  const RowReader in(q);
  auto screen = std::make_shared<TAcilisEkran>();
  screen->SetSiraNo(in.toInt("position"));
  screen->SetBaslik(in.toString("title"));
  screen->SetArama(in.toString("search"));
  // Pictures travel as hexadecimal text, two digits per byte.
  screen->SetResim(QString::fromLatin1(in.value("picture").toByteArray().toHex().toUpper()));
  return screen;
}

// Ends in a space so that callers can append their ORDER BY clause straight after it.
const char *const kScreenSelect = "SELECT position, title, search, picture FROM opening_screens ";

// Answers the picture's size in bytes followed by its bytes. A slot whose picture is empty answers
// 0 and an empty byte string.
QCborArray banner(ServerContext &context, int slot)
{
  const QByteArray picture =
      scalar(context.storage.db(), QStringLiteral("SELECT picture FROM banners WHERE slot = ?"), {slot})
          .toByteArray();
  return QCborArray{qint64(picture.size()), picture};
}

} // namespace

void addContentMethods(MethodRegistry &registry, ServerContext &context)
{
  // The tab counters of the dealer in the record: basket lines, new items,
  // campaign items, announcements, open balance lines.
  registry.add(QStringLiteral("BalonGetir"), [&context](Session &session, const CallParams &params) {
    const auto record = loginRecordParam(params[u"bil"]);
    const Account account = requireAccount(context, session);
    // Sales staff count for the dealer named in the record. A dealer always counts for itself,
    // whatever CARINO the record carries.
    const int carino = account.isStaff() ? record->CARINO() : account.carino;
    // Carino 0, which is staff with no dealer in the record, skips the dealer check. The basket
    // and balance counts then run with 0.
    if (carino != 0)
      authorizeDealer(context, session, carino);
    // With no dealer there is nothing to withhold, so campaign items are counted.
    const bool campaigns = carino == 0 || dealerGetsCampaigns(context, carino);
    // One statement; new and campaign items are counted on their partial
    // indexes, not by a pass over the catalogue.
    QSqlQuery q = exec(
        context.storage.db(),
        QStringLiteral("SELECT (SELECT COUNT(*) FROM basket_lines WHERE carino = ?) AS basket, "
                       "(SELECT COUNT(*) FROM stock_items WHERE is_new = 1) AS fresh, "
                       "(SELECT COUNT(*) FROM stock_items WHERE campaign_price > 0) AS campaign, "
                       "(SELECT COUNT(*) FROM opening_screens) AS screens, "
                       "(SELECT COUNT(*) FROM order_lines l JOIN orders o ON o.sirano = l.order_id "
                       "WHERE o.carino = ? AND o.status < 6 AND l.quantity - l.delivered - l.cancelled > 0) "
                       "AS balances"),
        {carino, carino});
    // Every column is a scalar subquery, so the statement yields exactly one row.
    q.next();
    const RowReader in(q);
    const int basket = in.toInt("basket");
    const int fresh = in.toInt("fresh");
    // A dealer without campaigns sees 0 here even when 12 items carry a campaign price.
    const int campaign = campaigns ? in.toInt("campaign") : 0;
    const int screens = in.toInt("screens");
    const double balances = in.toDouble("balances");
    wire::TableMap table;
    // Names and types must stay in the same order as the values of the row appended below.
    table.columns = {{"SEPET", ColumnType::Int32},
                     {"YENI", ColumnType::Int32},
                     {"KAMPANYA", ColumnType::Int32},
                     {"DUYURU", ColumnType::Int32},
                     {"BAKIYE", ColumnType::Double}};
    table.rows.append(wire::Row{basket, fresh, campaign, screens, balances});
    return QCborArray{table.toCbor()};
  });

  registry.add(QStringLiteral("KayanYaziGetir"), [&context](Session &, const CallParams &) {
    return QCborArray{
        scalar(context.storage.db(), QStringLiteral("SELECT value FROM settings WHERE name = 'news_line'"))
            .toString()};
  });

  registry.add(QStringLiteral("BannerResimVer"),
               [&context](Session &, const CallParams &) { return banner(context, 1); });
  registry.add(QStringLiteral("BannerResimVer2"),
               [&context](Session &, const CallParams &) { return banner(context, 2); });
  registry.add(QStringLiteral("BannerResimVer3"),
               [&context](Session &, const CallParams &) { return banner(context, 3); });

  // Gives the bound for AcilisREklamVer: with 3 screens, the valid values of sira are 0, 1 and 2.
  registry.add(QStringLiteral("AcilisReklamAdet"), [&context](Session &, const CallParams &) {
    return QCborArray{
        scalar(context.storage.db(), QStringLiteral("SELECT COUNT(*) FROM opening_screens")).toInt()};
  });

  // One advertisement by its position (1 = the first).
  registry.add(QStringLiteral("AcilisREklamVer"), [&context](Session &, const CallParams &params) {
    // `sira` counts from 0 over the screens in their order, whatever
    // numbers their positions carry.
    const qint64 sira = params.int64(u"sira");
    // A negative sira answers null instead of reaching the statement as a negative OFFSET.
    if (sira < 0)
      return QCborArray{QCborValue(QCborValue::Null)};
    // With screens at positions 3, 7 and 9, sira 1 skips one row and answers the screen at
    // position 7.
    QSqlQuery q = exec(
        context.storage.db(),
        QString::fromLatin1(kScreenSelect) + QStringLiteral("ORDER BY position LIMIT 1 OFFSET ?"), {sira});
    // A sira at or past the screen count finds no row and answers null.
    if (!q.next())
      return QCborArray{QCborValue(QCborValue::Null)};
    const auto screen = screenFrom(q);
    return QCborArray{objectResult(screen.get())};
  });

  registry.add(QStringLiteral("AcilisEkranlarVer2"), [&context](Session &, const CallParams &) {
    QSqlQuery q =
        exec(context.storage.db(), QString::fromLatin1(kScreenSelect) + QStringLiteral("ORDER BY position"));
    // All screens in position order, wrapped in one object. With no screens the array is empty.
    TAcilisEkranlariki all;
    wire::ObjectArray<TAcilisEkran> screens;
    while (q.next())
      screens.items.push_back(screenFrom(q));
    all.SetEkranlar(screens);
    return QCborArray{objectResult(&all)};
  });
}

} // namespace backend
