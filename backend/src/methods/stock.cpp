// The parts catalogue's methods: search, new items, campaign items, pictures.

#include "catalog/stocksearch.h"
#include "documents/pictures.h"
#include "methods/common.h"

#include <wire/cborout.h>

#include <QSqlQuery>

namespace backend {

// A JPEG of the item for the picture service: the imported picture when it
// has one, else drawn from the item's data (a placeholder).
QByteArray stockPicture(ServerContext &context, int stokno)
{
  // The left join still returns an item that has no imported picture, with a null jpeg.
  QSqlQuery q =
      exec(context.storage.db(),
           QStringLiteral("SELECT s.name, s.brand, s.code, s.has_picture, p.jpeg FROM stock_items s "
                          "LEFT JOIN stock_pictures p ON p.stokno = s.stokno WHERE s.stokno = ?"),
           {stokno});
  const RowReader in(q);
  // An unknown stock number gives an empty array, which ResimVer5 sends as size 0.
  if (!q.next())
    return {};
  if (const QByteArray jpeg = in.value("jpeg").toByteArray(); !jpeg.isEmpty())
    return jpeg;
  // Only items flagged has_picture = 1 get a drawn picture; others get an empty answer.
  if (in.toInt("has_picture") != 1)
    return {};
  return renderStockPicture(stokno, in.toString("name"), in.toString("brand"), in.toString("code"));
}

void addStockMethods(MethodRegistry &registry, ServerContext &context)
{
  registry.add(QStringLiteral("StokAraGetirTarvesa"), [&context](Session &session, const CallParams &params) {
    const auto record = loginRecordParam(params[u"bilgi"]);
    const Account account = requireAccount(context, session);
    // Staff search on behalf of the dealer named in their login record, while a dealer account
    // always uses its own carino. A carino of 0 shows campaign items.
    const int carino = account.isStaff() ? record->CARINO() : account.carino;
    const bool campaigns = carino == 0 || dealerGetsCampaigns(context, carino);
    return QCborArray{wire::preEncoded(searchStockAnswer(context, params.text(u"kod"), campaigns, 10000,
                                                         session.firstRows, session.sendFirstRows))};
  });

  registry.add(QStringLiteral("YenilerVer2"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"carino"));
    return QCborArray{wire::preEncoded(newItemsAnswer(context, dealerGetsCampaigns(context, carino),
                                                      session.firstRows, session.sendFirstRows))};
  });

  registry.add(QStringLiteral("KampanyaliVer2"), [&context](Session &session, const CallParams &params) {
    const int carino = authorizeDealer(context, session, params.int32(u"cario"));
    const int userType = params.int32(u"satici");
    // A satici value of 4 turns campaign items off, whatever the dealer's setting.
    const bool campaigns = userType != 4 && dealerGetsCampaigns(context, carino);
    return QCborArray{
        wire::preEncoded(campaignItemsAnswer(context, campaigns, session.firstRows, session.sendFirstRows))};
  });

  // This method checks no session or account. The answer is the byte count followed by the JPEG,
  // which is empty when stockPicture finds nothing.
  registry.add(QStringLiteral("ResimVer5"), [&context](Session &, const CallParams &params) {
    const QByteArray jpeg = stockPicture(context, params.int32(u"stokno"));
    return QCborArray{qint64(jpeg.size()), jpeg};
  });
}

} // namespace backend
