#pragma once
// Shared pieces of the method handlers: access to storage and the session's
// account, the authorisation checks, parameter decoding and result tables.

#include "catalog/pricing.h"
#include "catalog/stocksearch.h"
#include "methods/methodregistry.h"
#include "net/session.h"
#include "security/security.h"
#include "storage/rows.h"
#include "storage/storage.h"

#include <wire/baglantiu.h>
#include <wire/tablemap.h>

#include <QCborArray>
#include <QCborValue>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace backend {

struct ServerContext : CatalogContext {
  explicit ServerContext(Storage &storage) : CatalogContext{storage} {}
  std::shared_ptr<Security> security = std::make_shared<Security>();
};

// The account of the session's token, or null without a valid token.
const Account *sessionAccount(ServerContext &context, Session &session);
Account requireAccount(ServerContext &context, Session &session);

// The dealer a call may act for: a dealer only for itself, sales staff for any
// existing dealer. Raises MethodError("auth") otherwise.
int authorizeDealer(ServerContext &context, Session &session, int carino);

// Decodes a login record parameter; raises MethodError("params") when it is
// missing or malformed.
std::unique_ptr<TSonucBilgisi> loginRecordParam(const QCborValue &value);

// Result helpers.
QCborValue objectResult(const wire::TransferObject *object);

QString nowText();   // server wall-clock time, YYYY-MM-DDTHH:MM:SS
QString todayText(); // YYYY-MM-DD

[[noreturn]] void failAuth(const QString &text = {});

QByteArray stockPicture(ServerContext &context, int stokno); // empty when the item has none

QString orderStatusText(int status);

// A price sales staff give a basket line instead of the catalogue's.
struct GivenPrice {
  double price = 0; // 0: the catalogue's price
  std::array<double, 4> discounts{};
};
// Adds `quantity` of item `stokno` to the basket of dealer `carino`, merging
// with the item's line when there is one. Runs inside the caller's
// transaction; raises MethodError for an unknown or discontinued item or a
// quantity out of 1..10000 (with the line's quantity).
void addBasketItem(ServerContext &context, const Account &account, int carino, int stokno, double quantity,
                   const std::optional<GivenPrice> &given = std::nullopt);

// Sums of the lines of the orders that `where` (a condition on orders o) selects.
struct OrderSums {
  double gross = 0, net = 0, vat = 0;
};
QHash<int, OrderSums> orderSums(ServerContext &context, const QString &where, const QVariantList &binds);
QString movementKindName(int kind);
double dealerBalance(ServerContext &context, int carino); // debit - credit
QString overdueWarning(ServerContext &context, int carino);
QByteArray paymentReceipt(ServerContext &context, Session &session, int sirano); // PDF; empty when none

// Registration entry points, one per area.
void addLoginMethods(MethodRegistry &registry, ServerContext &context);
void addStockMethods(MethodRegistry &registry, ServerContext &context);
void addBasketMethods(MethodRegistry &registry, ServerContext &context);
void addOrderMethods(MethodRegistry &registry, ServerContext &context);
void addAccountMethods(MethodRegistry &registry, ServerContext &context);
void addSalesMethods(MethodRegistry &registry, ServerContext &context);
void addContentMethods(MethodRegistry &registry, ServerContext &context);
void addQuickOrderMethods(MethodRegistry &registry, ServerContext &context);

// Everything at once.
void addAllMethods(MethodRegistry &registry, ServerContext &context);

// The columns of an order or basket line as the wire carries them: one
// dictionary (name → type and size) that the basket and the order lists pick
// from, in the order each list fills its rows. An unknown name is a fault of
// the caller and raises.
QList<wire::Column> lineColumnsNamed(std::initializer_list<const char *> names);

} // namespace backend
