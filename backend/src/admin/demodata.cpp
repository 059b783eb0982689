/*
 * Fills an empty database with a demo site: salespeople, dealers and their accounts, the delivery
 * and cargo choices, a generated parts catalogue with its search keys, opening screens and
 * banners, a year of orders, invoices, collections and returns, and a credit limit for every
 * dealer. Each generator draws from its own fixed-seed Random, so a given build writes the same
 * values on every run except the times, which count back from today. fillDemoDataIfEmpty runs
 * every step in one transaction, in an order the later steps rely on, because the history reads
 * the accounts, cargo firms and stock rows written before it.
 */
#include "admin/demodata.h"

#include "base/textfold.h"
#include "catalog/pricing.h"
#include "documents/pictures.h"
#include "security/passwords.h"
#include "storage/stocklist.h"
#include "storage/storage.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>

#include <array>
#include <cmath>

namespace backend {

// One account for each user type 1 to 4, plus an inactive type 3. Each has its own computer id,
// written to the account's computer_id. insertPeopleAndDealers decides which dealer each account
// belongs to.
const DemoAccount kDemoAccounts[5] = {
    {"SATICI", "SATIS1", 1, "DEMO-SATIS-1"}, {"YONETICI", "SATIS2", 2, "DEMO-SATIS-2"},
    {"BAYI", "BAYI3", 3, "DEMO-BAYI-3"},     {"BAYIDORT", "BAYI4", 4, "DEMO-BAYI-4"},
    {"PASIF", "PASIF", 3, "DEMO-PASIF"},
};

// The password depends only on the dealer number. insertPeopleAndDealers hashes it for the
// generated accounts from dealer 4 on, and any caller can recompute it from the number alone.
QString demoDealerPassword(int carino)
{
  return QStringLiteral("S%1").arg(1000 + carino * 7);
}

namespace {

// splitmix64: the same sequence on every platform and compiler.
class Random {
public:
  explicit Random(quint64 seed) : state_(seed) {}
  // Each call advances the state by a fixed step and mixes it, so the values depend only on the
  // seed and on how many draws came before. Adding, removing or moving one draw changes every
  // later value from the same generator.
  quint64 next()
  {
    quint64 z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uses the remainder, so `n` must be positive.
  int below(int n) { return int(next() % quint64(n)); }
  // Both ends are included: between(6, 14) is 6 + below(9), which gives 6..14.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  // chance(40) is true for the 40 draws 0..39 out of 0..99.
  bool chance(int percent) { return below(100) < percent; }
  template <class T, size_t N> const T &pick(const std::array<T, N> &items)
  {
    return items[size_t(below(int(N)))];
  }
  // The digits may start with 0, which is why they are kept as text.
  QString digits(int count)
  {
    QString s;
    for (int i = 0; i < count; ++i)
      s += QChar(u'0' + below(10));
    return s;
  }

private:
  quint64 state_;
};

// The index chosen here also sets the unit: every index divisible by 7 sells as "TAKIM". It also
// gives the optional other name "<kind> (MUADİL)".
const std::array<const char *, 44> kPartKinds = {
    "FREN BALATASI",
    "FREN DİSKİ",
    "FREN KAMPANASI",
    "YAĞ FİLTRESİ",
    "HAVA FİLTRESİ",
    "POLEN FİLTRESİ",
    "YAKIT FİLTRESİ",
    "AMORTİSÖR",
    "AMORTİSÖR TAKOZU",
    "ROTİL",
    "ROT BAŞI",
    "ROT MİLİ",
    "SALINCAK",
    "SALINCAK BURCU",
    "TRİGER SETİ",
    "TRİGER KAYIŞI",
    "DEVİRDAİM POMPASI",
    "V KAYIŞI",
    "ALTERNATÖR KAYIŞI",
    "BUJİ",
    "ATEŞLEME BOBİNİ",
    "DEBRİYAJ SETİ",
    "DEBRİYAJ BASKISI",
    "RADYATÖR",
    "TERMOSTAT",
    "MOTOR TAKOZU",
    "AKS KÖRÜĞÜ",
    "AKS KAFASI",
    "TEKER RULMANI",
    "SİLECEK SÜPÜRGESİ",
    "FAR AMPULÜ",
    "STOP LAMBASI",
    "EGZOZ SUSTURUCU",
    "KRANK KEÇESİ",
    "SİLİNDİR KAPAK CONTASI",
    "YAĞ POMPASI",
    "MARŞ MOTORU",
    "ŞARJ DİNAMOSU",
    "KLİMA KOMPRESÖRÜ",
    "YAKIT POMPASI",
    "ENJEKTÖR",
    "TURBO HORTUMU",
    "STABİLİZATÖR ÇUBUĞU",
    "KALORİFER RADYATÖRÜ",
};
// The empty first entry gives names with no position; insertStock adds the separating space only
// when a position is chosen.
const std::array<const char *, 10> kPositions = {"",       "ÖN",     "ARKA",     "SAĞ",      "SOL",
                                                 "ÖN SAĞ", "ÖN SOL", "ARKA SAĞ", "ARKA SOL", "ÜST"};
struct Vehicle {
  const char *make;
  const char *model;
};
const std::array<Vehicle, 26> kVehicles = {{
    {"FIAT", "DOBLO 1.3 MJET"},
    {"FIAT", "EGEA 1.4 FIRE"},
    {"FIAT", "LINEA 1.3 MJET"},
    {"TOFAŞ", "ŞAHİN 1.6"},
    {"RENAULT", "CLIO IV 1.5 DCI"},
    {"RENAULT", "MEGANE III 1.5 DCI"},
    {"RENAULT", "FLUENCE 1.6"},
    {"DACIA", "DUSTER 1.5 DCI"},
    {"FORD", "FOCUS III 1.6 TDCI"},
    {"FORD", "TRANSIT CUSTOM 2.2"},
    {"FORD", "FIESTA 1.4"},
    {"VOLKSWAGEN", "PASSAT B6 2.0 TDI"},
    {"VOLKSWAGEN", "GOLF VII 1.6 TDI"},
    {"VOLKSWAGEN", "CADDY 1.6 TDI"},
    {"TOYOTA", "COROLLA 1.6"},
    {"TOYOTA", "AURIS 1.4 D-4D"},
    {"HYUNDAI", "ACCENT ERA 1.5 CRDI"},
    {"HYUNDAI", "I20 1.4"},
    {"OPEL", "ASTRA J 1.4"},
    {"OPEL", "CORSA D 1.3 CDTI"},
    {"PEUGEOT", "301 1.6 HDI"},
    {"CITROEN", "C-ELYSEE 1.6 HDI"},
    {"MERCEDES", "SPRINTER 313 CDI"},
    {"BMW", "3 F30 320D"},
    {"HONDA", "CIVIC FD6 1.6"},
    {"SKODA", "OCTAVIA III 1.6 TDI"},
}};
const std::array<const char *, 22> kBrands = {
    "BOSCH",         "MANN-FILTER", "VALEO",        "SACHS",           "LEMFÖRDER", "TRW",
    "FEBI BILSTEIN", "MAHLE",       "NGK",          "GATES",           "CONTITECH", "SKF",
    "MONROE",        "BREMBO",      "ATE",          "HELLA",           "DELPHI",    "MOOG",
    "KYB",           "ORJİNAL",     "YERLİ ÜRETİM", "MAGNETI MARELLI",
};
const std::array<const char *, 9> kGroups = {"FREN",     "FİLTRE",  "SÜSPANSİYON", "MOTOR", "ŞANZIMAN",
                                             "ELEKTRİK", "SOĞUTMA", "AYDINLATMA",  "EGZOZ"};
const std::array<const char *, 20> kCities = {"İSTANBUL", "ANKARA",    "İZMİR",      "BURSA",     "KONYA",
                                              "ANTALYA",  "ADANA",     "KAYSERİ",    "ESKİŞEHİR", "SAMSUN",
                                              "TRABZON",  "GAZİANTEP", "DİYARBAKIR", "MERSİN",    "KOCAELİ",
                                              "SAKARYA",  "DENİZLİ",   "MALATYA",    "ERZURUM",   "ÇORUM"};
const std::array<const char *, 16> kFirmWords = {
    "ÖZGÜR",   "YILDIZ", "ANADOLU", "KARDEŞLER", "GÜVEN",   "ÇELİK", "DOĞAN",   "ŞAHİN",
    "ERDOĞAN", "AKIN",   "TUNA",    "KARADENİZ", "MARMARA", "EGE",   "BAŞKENT", "ATLAS",
};
const std::array<const char *, 6> kFirmKinds = {"OTO YEDEK PARÇA", "OTOMOTİV",        "OTO SANAYİ",
                                                "YEDEK PARÇA",     "MOTORLU ARAÇLAR", "OTO PARÇA"};

// For example, stokno 1 gives the twelve digits 869000000001. With weights 1 and 3 the sum is 8 +
// 18 + 9 + 3 = 38, so the check digit is (10 − 8) % 10 = 2 and the code is 8690000000012. A sum
// that is already a multiple of 10 gives check digit 0. Only the low nine digits of stokno are
// used.
QString barcodeFor(int stokno)
{
  // EAN-13 with the Turkish prefix 869 and a proper check digit.
  const QString code = QStringLiteral("869%1").arg(stokno % 1000000000, 9, 10, QLatin1Char('0'));
  int sum = 0;
  for (int i = 0; i < 12; ++i)
    sum += (code[i].unicode() - u'0') * (i % 2 ? 3 : 1);
  return code + QChar(u'0' + (10 - sum % 10) % 10);
}

// Rounds to whole cents: 12.3456 becomes 1234.56, then 1235, then 12.35.
double money(double value)
{
  return std::round(value * 100.0) / 100.0;
}

// Local time without a zone, in the same shape as the order times that insertHistory writes.
QString nowText()
{
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Rows go in as multi-row inserts of one prepared statement.
class RowWriter {
public:
  // `head` must end just before the value tuples, for example "... VALUES ". A failed prepare
  // throws StorageError. The writer keeps a reference to `db`, so `db` must outlive it.
  RowWriter(QSqlDatabase &db, const char *head, int columns, int rowsPerInsert)
      : db_(db), head_(QString::fromLatin1(head)), columns_(columns), rowsPerInsert_(rowsPerInsert), full_(db)
  {
    if (!full_.prepare(statement(rowsPerInsert_)))
      throw StorageError(full_.lastError().text().toStdString());
    pending_.reserve(rowsPerInsert_ * columns_);
  }
  // Each call must carry exactly `columns` values. Rows collect until a full batch (100 stock rows
  // are 3400 values), which runs through the statement prepared once in the constructor.
  void add(const QVariantList &values)
  {
    pending_ += values;
    if (pending_.size() >= rowsPerInsert_ * columns_) {
      bindAll(full_, pending_);
      if (!full_.exec())
        throw StorageError(full_.lastError().text().toStdString());
      pending_.clear();
    }
  }
  // Writes the leftover rows with a statement built for their count. For example, 250 items give
  // two full batches of 100, and finish writes the last 50. Without this call the last partial
  // batch would never reach the database.
  void finish()
  {
    if (!pending_.isEmpty())
      exec(db_, statement(int(pending_.size() / columns_)), pending_);
    pending_.clear();
  }

private:
  // With 2 columns and 3 rows this gives head + "(?,?),(?,?),(?,?)".
  QString statement(int rows) const
  {
    QString row = QStringLiteral("(?");
    for (int i = 1; i < columns_; ++i)
      row += QStringLiteral(",?");
    row += QLatin1Char(')');
    QString sql = head_;
    for (int i = 0; i < rows; ++i)
      sql += i ? QLatin1Char(',') + row : row;
    return sql;
  }
  QSqlDatabase &db_;
  const QString head_;
  const int columns_;
  const int rowsPerInsert_;
  QSqlQuery full_;
  QVariantList pending_;
};

void insertStock(QSqlDatabase &db, const DemoOptions &options)
{
  Random random(20261210);
  // 34 columns, matching the 34 entries of `values` below, in the same order.
  RowWriter items(
      db,
      "INSERT INTO stock_items (stokno, code, name, other_name, barcode, barcode_no, oem_no, oem1, "
      "oem2, oem3, oem4, manufacturer_code, finish_code, brand, model, main_group, sub_group, "
      "special_code, unit, list_price, campaign_price, disc1, disc2, disc3, disc4, vat_rate, status1, "
      "status2, on_hand, on_order, has_picture, is_new, is_campaign, search_text) VALUES ",
      34, 100);
  // The item's keys (see rebuildStockKeys) are written as the item is.
  RowWriter keys(db, "INSERT INTO stock_keys (key, stokno, kind) VALUES ", 3, 300);
  static const std::array<int, 9> disc1Steps = {0, 5, 10, 15, 20, 25, 30, 35, 40};
  // The weights are spent in turn from one draw in 0..99, as the loop below does.
  static const std::array<int, 6> statusWeights = {8, 60, 10, 10, 6, 6}; // DURUM 0..5
  // Items are numbered 1..options.items. The number also serves as the item's barcode_no and
  // builds its code and barcode.
  for (int stokno = 1; stokno <= options.items; ++stokno) {
    const int kind = random.below(int(kPartKinds.size()));
    const Vehicle &vehicle = random.pick(kVehicles);
    const QString brand = QString::fromUtf8(random.pick(kBrands));
    const QString position = QString::fromUtf8(random.pick(kPositions));
    QString name = QString::fromUtf8(kPartKinds[size_t(kind)]);
    if (!position.isEmpty())
      name += QLatin1Char(' ') + position;
    name += QStringLiteral(" %1 %2").arg(QString::fromUtf8(vehicle.make), QString::fromUtf8(vehicle.model));
    // The first three letters of the brand in upper case, with any space removed. The code is this
    // prefix after foldForSearch, then 100000 + stokno, so item 7 ends in "-100007" and no two
    // items share a code.
    const QString prefix = brand.left(3).toUpper().remove(QLatin1Char(' '));
    const QString code = QStringLiteral("%1-%2").arg(foldForSearch(prefix)).arg(100000 + stokno);
    // The first arg call fills %1 to %3 and the second fills %4, giving a shape such as "3K7 123
    // 456 AB": digit, letter, digit, then two groups of three digits and two letters.
    const QString oem = QStringLiteral("%1 %2 %3 %4")
                            .arg(random.digits(1) + QChar(u'A' + random.below(26)) + random.digits(1),
                                 random.digits(3), random.digits(3))
                            .arg(QString(QChar(u'A' + random.below(26))) + QChar(u'A' + random.below(26)));
    const QString oem1 = random.digits(10);
    const QString oem2 = random.chance(50) ? random.digits(8) : QString();
    const QString oem3 = random.chance(25) ? random.digits(7) : QString();
    const QString manufacturer = QStringLiteral("%1%2").arg(foldForSearch(prefix)).arg(random.digits(6));
    const QString finish = random.chance(40) ? QStringLiteral("F%1").arg(random.digits(5)) : QString();
    // The power 2.5 pulls most prices toward the low end. A draw of 500 gives 0.5^2.5 ≈ 0.1768,
    // which is about 1060.66 + 25 = 1085.66. Prices run from 25 up to just under 6025.
    const double listPrice = money(25.0 + std::pow(double(random.below(1000)) / 1000.0, 2.5) * 6000.0);
    const bool campaign = random.chance(6);
    // A campaign price lies between 70 % and 89 % of the list price, rounded to cents.
    const double campaignPrice = campaign ? money(listPrice * (0.70 + random.below(20) / 100.0)) : 0.0;
    // The draw picks the status: 0..7 gives 0, 8..67 gives 1, 68..77 gives 2, 78..87 gives 3,
    // 88..93 gives 4, and the loop stops at 5 for 94..99.
    int weight = random.below(100);
    int status = 0;
    for (; status < 5 && weight >= statusWeights[size_t(status)]; ++status)
      weight -= statusWeights[size_t(status)];
    const QString barcode = barcodeFor(stokno);
    const QString group = QString::fromUtf8(random.pick(kGroups));
    const QString compactOem = compactForSearch(oem);
    const QString compactCode = compactForSearch(code);
    const QString searchText =
        stockSearchText({code, name, oem, oem1, oem2, oem3, barcode, brand, manufacturer, finish});
    // Each non-empty key becomes one stock_keys row of key, stokno and the kind as a number.
    // Optional codes that were not drawn (oem2 half the time, oem3 and finish often) are empty and
    // are skipped.
    const std::pair<StockKeyKind, QString> itemKeys[] = {
        {StockKeyKind::Code, compactCode},
        {StockKeyKind::Barcode, compactForSearch(barcode)},
        {StockKeyKind::OemNo, compactOem},
        {StockKeyKind::Oem1, compactForSearch(oem1)},
        {StockKeyKind::Oem2, compactForSearch(oem2)},
        {StockKeyKind::Oem3, compactForSearch(oem3)},
        {StockKeyKind::FinishCode, compactForSearch(finish)},
        {StockKeyKind::ManufacturerCode, compactForSearch(manufacturer)},
    };
    for (const auto &[kind, key] : itemKeys)
      if (!key.isEmpty())
        keys.add({key, stokno, int(kind)});
    // The braced list is evaluated left to right, so the random draws inside it happen in this
    // order. on_hand is set only for status 1 (1..400) and on_order only for status 3 (10..200).
    // The oem4 column stays empty.
    const QVariantList values{stokno,
                              code,
                              name,
                              random.chance(20)
                                  ? QString::fromUtf8(kPartKinds[size_t(kind)]) + QStringLiteral(" (MUADİL)")
                                  : QString(),
                              barcode,
                              stokno,
                              oem,
                              oem1,
                              oem2,
                              oem3,
                              QString(),
                              manufacturer,
                              finish,
                              brand,
                              QString::fromUtf8(vehicle.model),
                              group,
                              QString::fromUtf8(vehicle.make),
                              random.chance(10) ? QStringLiteral("HIZLI") : QString(),
                              kind % 7 == 0 ? QStringLiteral("TAKIM") : QStringLiteral("ADET"),
                              listPrice,
                              campaignPrice,
                              double(disc1Steps[size_t(random.below(int(disc1Steps.size())))]),
                              random.chance(40) ? double(5 * random.between(1, 2)) : 0.0,
                              random.chance(15) ? double(random.between(2, 3)) : 0.0,
                              random.chance(3) ? 2.0 : 0.0,
                              random.chance(8) ? 10.0 : 20.0,
                              status,
                              random.chance(55) ? 1 : 0,
                              double(status == 1 ? random.between(1, 400) : 0),
                              double(status == 3 ? 10 * random.between(1, 20) : 0),
                              random.chance(70) ? 1 : 0,
                              random.chance(5) ? 1 : 0,
                              campaign ? 1 : 0,
                              searchText};
    items.add(values);
  }
  items.finish();
  keys.finish();
}

// The generator here has its own seed, so changing options.items does not change the people or
// dealers. Beyond the five demo accounts, each dealer from 4 on gets an account CARI004, CARI005
// and so on, with its own computer id. That account is type 4 when the dealer number divides by 9
// and type 3 otherwise.
void insertPeopleAndDealers(QSqlDatabase &db, const DemoOptions &options)
{
  Random random(4242);
  const QStringList salespeople{QStringLiteral("Mehmet Yılmaz"), QStringLiteral("Ayşe Demir"),
                                QStringLiteral("Hakan Öztürk"), QStringLiteral("Zeynep Kaya")};
  for (int i = 0; i < salespeople.size(); ++i) {
    // The mail is the folded first name in lower case, followed by the fixed domain.
    const QString mail = foldForSearch(salespeople[i].section(QLatin1Char(' '), 0, 0)).toLower() +
                         QStringLiteral("@tarvesa.com.tr");
    exec(db, QStringLiteral("INSERT INTO salespeople (id, name, email, phone) VALUES (?,?,?,?)"),
         {i + 1, salespeople[i], mail,
          QStringLiteral("0532 4%1 %2 %3").arg(random.digits(2), random.digits(2), random.digits(2))});
  }
  // Dealer 5 gets the code "120.01.005". Salespeople are assigned in turn: 1 + (5 − 1) % 4 = 1, so
  // dealer 6 gets 2. Thirty percent of dealers get 60 payment days. fax1 repeats phone1, and
  // sub_group holds the city.
  for (int carino = 1; carino <= options.dealers; ++carino) {
    const QString city = QString::fromUtf8(random.pick(kCities));
    QString name = QStringLiteral("%1 %2").arg(QString::fromUtf8(random.pick(kFirmWords)),
                                               QString::fromUtf8(random.pick(kFirmKinds)));
    if (random.chance(40))
      name += QStringLiteral(" LTD. ŞTİ.");
    else if (random.chance(30))
      name += QStringLiteral(" A.Ş.");
    const QString code = QStringLiteral("120.01.%1").arg(carino, 3, 10, QLatin1Char('0'));
    const QString phone = QStringLiteral("0%1 %2 %3 %4")
                              .arg(random.between(212, 488))
                              .arg(random.digits(3), random.digits(2), random.digits(2));
    exec(db,
         QStringLiteral(
             "INSERT INTO dealers (carino, code, name, address1, address2, district, city, phone1, phone2, "
             "gsm, fax1, email, tax_office, tax_number, contact, main_group, sub_group, special_code, "
             "salesperson_id, payment_days, search_text) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
         {carino,
          code,
          name,
          QStringLiteral("Sanayi Sitesi %1. Blok No: %2")
              .arg(random.between(1, 12))
              .arg(random.between(1, 80)),
          QString(),
          QStringLiteral("Merkez"),
          city,
          phone,
          QString(),
          QStringLiteral("05%1 %2 %3 %4")
              .arg(random.between(30, 55))
              .arg(random.digits(3), random.digits(2), random.digits(2)),
          phone,
          QStringLiteral("info@bayi%1.com.tr").arg(carino),
          city + QStringLiteral(" VD"),
          random.digits(10),
          QStringLiteral("Yetkili %1").arg(carino),
          QStringLiteral("BAYİ"),
          city,
          QString(),
          1 + (carino - 1) % int(salespeople.size()),
          random.chance(30) ? 60 : 30,
          foldForSearch(code + QLatin1Char(' ') + name + QLatin1Char(' ') + city)});
  }

  // The demo accounts: sales staff work for every dealer; the two demo dealers
  // are dealers 1 and 2; the inactive one belongs to dealer 3.
  for (const DemoAccount &a : kDemoAccounts) {
    const bool staff = a.userType <= 2;
    // Staff accounts (types 1 and 2) get a NULL dealer and use their type as salesperson_id. Type
    // 3 goes to dealer 1, except PASIF, which goes to dealer 3. Type 4 goes to dealer 2.
    const int carino = staff ? 0 : (a.userType == 3 ? (QByteArray(a.username) == "PASIF" ? 3 : 1) : 2);
    // QVariant(QMetaType::fromType<int>()) binds a NULL of integer type where a column is left
    // empty.
    exec(db,
         QStringLiteral(
             "INSERT INTO accounts (username, password, user_type, active, carino, salesperson_id, email, "
             "computer_id) VALUES (?,?,?,?,?,?,?,?)"),
         {QString::fromLatin1(a.username), hashPassword(QString::fromLatin1(a.password), demoPasswordCost()),
          a.userType, QByteArray(a.username) == "PASIF" ? 0 : 1,
          carino ? QVariant(carino) : QVariant(QMetaType::fromType<int>()),
          staff ? QVariant(a.userType) : QVariant(QMetaType::fromType<int>()),
          QStringLiteral("%1@example.com").arg(QString::fromLatin1(a.username).toLower()),
          QString::fromLatin1(a.computerId)});
  }
  // One account for every other dealer, on a computer of its own.
  for (int carino = 4; carino <= options.dealers; ++carino)
    exec(db,
         QStringLiteral(
             "INSERT INTO accounts (username, password, user_type, active, carino, email, computer_id) "
             "VALUES (?,?,?,?,?,?,?)"),
         {QStringLiteral("CARI%1").arg(carino, 3, 10, QLatin1Char('0')),
          hashPassword(demoDealerPassword(carino), demoPasswordCost()), carino % 9 == 0 ? 4 : 3, 1, carino,
          QStringLiteral("bayi%1@example.com").arg(carino), QStringLiteral("PC-BAYI-%1").arg(carino)});

  // The client version and the news line are read back as the settings named here.
  exec(db, QStringLiteral("INSERT INTO settings (name, value) VALUES ('client_version', '5')"));
  exec(db, QStringLiteral("INSERT INTO settings (name, value) VALUES ('news_line', ?)"),
       {QStringLiteral(
           "Tarvesa Otomotiv B2B'ye hoş geldiniz. Aralık kampanyasında seçili fren ve filtre ürünlerinde "
           "%15'e varan indirim! Siparişleriniz 16:00'ya kadar aynı gün kargoda.")});
}

// The ids and the cargo firm numbers start at 1 in list order. Firms 1 to 3 are of kind 1, firms 4
// and 5 of kind 2, and firm 6 of kind 3. insertHistory draws a firm from 1..6 and reads its
// kind_id, so it relies on these six rows.
void insertKinds(QSqlDatabase &db)
{
  const QStringList deliveries{QStringLiteral("Gel Al"), QStringLiteral("Kargo ile Gönder"),
                               QStringLiteral("Servis Aracı ile"), QStringLiteral("Ambar ile Gönder")};
  for (int i = 0; i < deliveries.size(); ++i)
    exec(db, QStringLiteral("INSERT INTO delivery_kinds (id, name) VALUES (?,?)"), {i + 1, deliveries[i]});
  const QStringList cargoKinds{QStringLiteral("Alıcı Ödemeli"), QStringLiteral("Gönderici Ödemeli"),
                               QStringLiteral("Anlaşmalı Kargo")};
  for (int i = 0; i < cargoKinds.size(); ++i)
    exec(db, QStringLiteral("INSERT INTO cargo_kinds (id, name) VALUES (?,?)"), {i + 1, cargoKinds[i]});
  struct Firm {
    int kind;
    const char *name;
    const char *note;
  };
  const Firm firms[] = {
      {1, "Yurtiçi Kargo", "Alıcı ödemeli gönderilerde teslimatta ödeme yapılır."},
      {1, "Aras Kargo", "Saat 16:00'dan sonraki siparişler ertesi gün çıkar."},
      {1, "MNG Kargo", ""},
      {2, "Sürat Kargo", "Gönderici ödemeli: kargo ücreti faturaya eklenir."},
      {2, "PTT Kargo", ""},
      {3, "Tarvesa Anlaşmalı Kargo", "Anlaşmalı kargo ile 2.000 TL üzeri siparişlerde kargo ücretsizdir."},
  };
  int sirano = 1;
  for (const Firm &f : firms)
    exec(db, QStringLiteral("INSERT INTO cargo_firms (sirano, kind_id, name, note) VALUES (?,?,?,?)"),
         {sirano++, f.kind, QString::fromUtf8(f.name), QString::fromUtf8(f.note)});
}

// The screens get positions 1 to 4 and the banners slots 1 to 3. Their pictures come from
// demoScreenPicture and demoBanner by that number.
void insertContent(QSqlDatabase &db)
{
  struct Screen {
    const char *title;
    const char *search;
  };
  const Screen screens[] = {
      {"Aralık Kampanyası: seçili ürünlerde %15 indirim", "#KAMPANYA#"},
      {"Yeni gelen ürünler", "#YENİ#"},
      {"Fren balatalarında yeni stok", "FREN BALATASI"},
      {"Filtre setleri", "FILTRESI"},
  };
  int position = 1;
  for (const Screen &s : screens) {
    const QString title = QString::fromUtf8(s.title);
    exec(db,
         QStringLiteral(
             "INSERT INTO opening_screens (position, title, search, picture, created_at) VALUES (?,?,?,?,?)"),
         {position, title, QString::fromUtf8(s.search), demoScreenPicture(position, title), nowText()});
    ++position;
  }
  for (int slot = 1; slot <= 3; ++slot)
    exec(db, QStringLiteral("INSERT INTO banners (slot, picture) VALUES (?,?)"), {slot, demoBanner(slot)});
}

// A year of business for every dealer: orders in every status with their
// lines, invoices for the delivered goods, collections and online payments.
void insertHistory(QSqlDatabase &db, const DemoOptions &options)
{
  Random random(77);
  const QDate today = QDate::currentDate();
  const int items = options.items;
  int orderNo = 0;
  int invoiceNo = 0;
  for (int carino = 1; carino <= options.dealers; ++carino) {
    // Each order, and each of its lines, is put down to the dealer's account with the lowest
    // sirano.
    const int giver =
        scalar(db, QStringLiteral("SELECT sirano FROM accounts WHERE carino = ? ORDER BY sirano LIMIT 1"),
               {carino})
            .toInt();
    const int paymentDays =
        scalar(db, QStringLiteral("SELECT payment_days FROM dealers WHERE carino = ?"), {carino}).toInt();
    const int orders = random.between(6, 14);
    double invoiced = 0;

    for (int n = 0; n < orders; ++n) {
      // Older orders are finished; the last few are still on their way.
      const int age = (orders - n) * 365 / orders - random.below(10);
      const QDate date = today.addDays(-qMax(0, age));
      const QString created = QDateTime(date, QTime(8 + random.below(10), random.below(60), random.below(60)))
                                  .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
      int status = 6;
      if (age < 45)
        status = 1 + random.below(6);
      // Dealers 1 to 6 get status 1 to 6 on their last order: dealer 3 gets 3.
      if (n == orders - 1 && carino <= 6)
        status = 1 + (carino - 1) % 6; // every status appears among the first dealers
      // The delivery and the firm are drawn within the four delivery kinds and six cargo firms
      // that insertKinds wrote.
      const int delivery = 1 + random.below(4);
      const int cargoFirm = 1 + random.below(6);
      const int cargoKind =
          scalar(db, QStringLiteral("SELECT kind_id FROM cargo_firms WHERE sirano = ?"), {cargoFirm}).toInt();
      // Order numbers run on across all dealers and are written as explicit ids.
      const int order = ++orderNo;
      exec(db,
           QStringLiteral(
               "INSERT INTO orders (sirano, carino, created_at, status, delivery_id, cargo_kind_id, "
               "cargo_firm_id, message, giver_id, our_message, salesperson_note) VALUES "
               "(?,?,?,?,?,?,?,?,?,?,?)"),
           {order, carino, created, status, delivery, cargoKind, cargoFirm,
            random.chance(40) ? QStringLiteral("Acil gönderim rica ederiz.") : QString(), giver,
            status >= 2 ? QStringLiteral("Siparişiniz işleme alındı.") : QString(),
            random.chance(20) ? QStringLiteral("Müşteri ile görüşüldü.") : QString()});
      const int lines = random.between(1, 6);
      QList<std::array<double, 5>> invoiceLines; // stokno, quantity, price, discount, vat
      for (int l = 0; l < lines; ++l) {
        // Needs options.items ≥ 1 and the stock written first. The same item may be drawn twice
        // for one order.
        const int stokno = 1 + random.below(items);
        QSqlQuery item =
            exec(db,
                 QStringLiteral("SELECT barcode, name, list_price, disc1, vat_rate FROM stock_items "
                                "WHERE stokno = ?"),
                 {stokno});
        item.next();
        const double quantity = random.between(1, 12);
        // Status 6 and 5 lines count as fully delivered and status 4 as half, rounded down: 7
        // ordered gives 3. Any other status counts nothing.
        const double delivered = status == 6   ? quantity
                                 : status == 4 ? std::floor(quantity / 2)
                                 : status == 5 ? quantity
                                               : 0;
        exec(db,
             QStringLiteral(
                 "INSERT INTO order_lines (order_id, stokno, barcode, stock_name, quantity, delivered, "
                 "first_price, unit_price, disc1, vat_rate, giver_id, basket_line, created_at) "
                 "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {order, stokno, item.value(0).toString(), item.value(1).toString(), quantity, delivered,
              item.value(2).toDouble(), item.value(2).toDouble(), item.value(3).toDouble(),
              item.value(4).toDouble(), giver, order * 10 + l, created});
        // Only delivered lines of finished orders (status 6) are invoiced.
        if (status == 6 && delivered > 0)
          invoiceLines.append({double(stokno), delivered, item.value(2).toDouble(), item.value(3).toDouble(),
                               item.value(4).toDouble()});
      }
      if (invoiceLines.isEmpty())
        continue;

      // The shipped goods are invoiced a day later.
      const QDate invoiceDate = date.addDays(1);
      double total = 0;
      for (const auto &l : invoiceLines) {
        // Only the first discount is applied. The total is rounded to cents after each line is
        // added.
        const LineAmounts a = lineAmounts(l[1], l[2], {l[3], 0, 0, 0}, l[4]);
        total = round2(total + a.net + a.vat);
      }
      // The first invoice of the whole run is "TRV2026000001". The counter is shared by all
      // dealers.
      const QString docNo = QStringLiteral("TRV%1").arg(2026000000 + ++invoiceNo);
      // The invoice is a kind 1 movement on the debit side. It falls due after the dealer's
      // payment days, 30 or 60. Its id ties the invoice lines to it.
      const int movement =
          scalar(db,
                 QStringLiteral("INSERT INTO account_movements (carino, doc_date, due_date, kind, "
                                "doc_no, description, debit, credit) VALUES (?,?,?,1,?,?,?,0) RETURNING id"),
                 {carino, invoiceDate.toString(Qt::ISODate),
                  invoiceDate.addDays(paymentDays).toString(Qt::ISODate), docNo,
                  QStringLiteral("Sipariş %1 faturası").arg(order), total})
              .toInt();
      for (const auto &l : invoiceLines) {
        QSqlQuery item =
            exec(db, QStringLiteral("SELECT barcode, name FROM stock_items WHERE stokno = ?"), {int(l[0])});
        item.next();
        exec(db,
             QStringLiteral("INSERT INTO invoice_lines (movement_id, stokno, barcode, stock_name, quantity, "
                            "unit_price, discount_rate, vat_rate) VALUES (?,?,?,?,?,?,?,?)"),
             {movement, int(l[0]), item.value(0).toString(), item.value(1).toString(), l[1], l[2], l[3],
              l[4]});
      }
      invoiced += total;
    }
    // Collections: most of what was invoiced is paid, some of it by card on
    // the payment page; a few dealers fall behind.
    const double share = carino % 7 == 0 ? 0.4 : 0.85;
    double toCollect = round2(invoiced * share);
    int collection = 0;
    // For example, 3000 invoiced at 85 % leaves 2550 to collect. Each step takes at most 3000 / 3
    // + 100 = 1100, so the payments are 1100, 1100 and 350. A remainder of 1 or less is never
    // collected, and a dealer with no invoices gets no collections.
    while (toCollect > 1) {
      const double amount = round2(qMin(toCollect, invoiced / 3 + 100));
      toCollect = round2(toCollect - amount);
      // Collection dates are drawn within the last year and are not tied to the invoice dates.
      const QDate date = today.addDays(-random.between(5, 330));
      // Every other dealer pays its first collection by card, so that the
      // online payments show among the first dealers whatever the chances.
      const bool online = random.chance(35) || (collection == 0 && carino % 2 == 1);
      // Collections are kind 2 movements on the credit side, numbered TAH<dealer>-1, -2 and so on.
      const int movement =
          scalar(db,
                 QStringLiteral("INSERT INTO account_movements (carino, doc_date, due_date, kind, "
                                "doc_no, description, debit, credit) VALUES (?,?,?,2,?,?,0,?) RETURNING id"),
                 {carino, date.toString(Qt::ISODate), date.toString(Qt::ISODate),
                  QStringLiteral("TAH%1-%2").arg(carino).arg(++collection),
                  online ? QStringLiteral("Sanal pos ödemesi") : QStringLiteral("Tahsilat"), amount})
              .toInt();
      // A card payment is marked as card. Otherwise it is bank transfer or cash, half and half;
      // the bank is filled for card and transfer only.
      const QString method = online
                                 ? QStringLiteral("Kredi Kartı")
                                 : (random.chance(50) ? QStringLiteral("Havale") : QStringLiteral("Nakit"));
      exec(db,
           QStringLiteral("INSERT INTO collections (movement_id, method, bank, reference) VALUES (?,?,?,?)"),
           {movement, method,
            online || method == QLatin1String("Havale") ? QStringLiteral("Ziraat Bankası") : QString(),
            QStringLiteral("REF%1").arg(random.digits(8))});
      // Only card payments also get an online payment row, for the same movement and amount.
      if (online)
        exec(db,
             QStringLiteral(
                 "INSERT INTO online_payments (movement_id, carino, amount, card_holder, card_masked, "
                 "installments, created_at) VALUES (?,?,?,?,?,?,?)"),
             {movement, carino, amount, QStringLiteral("YETKILI %1").arg(carino),
              QStringLiteral("5400 01** **** %1").arg(random.digits(4)), random.chance(30) ? 3 : 1,
              QDateTime(date, QTime(14, 30)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))});
    }
  }
  // A returned part for every dealer, credited on a return invoice, and for
  // every third dealer a payment back to the dealer.
  for (int carino = 1; carino <= options.dealers; ++carino) {
    // The dealer's earliest invoice line is returned. Dealers without invoices get no return.
    QSqlQuery line = exec(db,
                          QStringLiteral("SELECT l.stokno, l.unit_price, l.discount_rate, l.vat_rate, "
                                         "m.doc_date, l.barcode, l.stock_name FROM invoice_lines l JOIN "
                                         "account_movements m ON m.id = l.movement_id WHERE m.carino = ? "
                                         "ORDER BY l.id LIMIT 1"),
                          {carino});
    if (line.next()) {
      // Ten days after that invoice, but never later than today.
      const QDate date = qMin(today, QDate::fromString(line.value(4).toString(), Qt::ISODate).addDays(10));
      const LineAmounts a = lineAmounts(1, line.value(1).toDouble(), {line.value(2).toDouble(), 0, 0, 0},
                                        line.value(3).toDouble());
      const double total = round2(a.net + a.vat);
      // A return is a kind 4 credit of one piece at the line's price, discount and VAT, rounded to
      // cents.
      const int movement =
          scalar(db,
                 QStringLiteral("INSERT INTO account_movements (carino, doc_date, due_date, kind, "
                                "doc_no, description, debit, credit) VALUES (?,?,?,4,?,?,0,?) RETURNING id"),
                 {carino, date.toString(Qt::ISODate), date.toString(Qt::ISODate),
                  QStringLiteral("IAD%1").arg(2026000000 + carino), QStringLiteral("Hasarlı parça iadesi"),
                  total})
              .toInt();
      exec(db,
           QStringLiteral("INSERT INTO invoice_lines (movement_id, stokno, barcode, stock_name, quantity, "
                          "unit_price, discount_rate, vat_rate) VALUES (?,?,?,?,?,?,?,?)"),
           {movement, line.value(0).toInt(), line.value(5).toString(), line.value(6).toString(), 1.0,
            line.value(1).toDouble(), line.value(2).toDouble(), line.value(3).toDouble()});
    }
    // Dealers 1, 4, 7 and so on get a kind 3 debit of 250, paid back by transfer.
    if (carino % 3 == 1) {
      const QDate date = today.addDays(-20);
      const int movement =
          scalar(db,
                 QStringLiteral("INSERT INTO account_movements (carino, doc_date, due_date, kind, "
                                "doc_no, description, debit, credit) VALUES (?,?,?,3,?,?,?,0) RETURNING id"),
                 {carino, date.toString(Qt::ISODate), date.toString(Qt::ISODate),
                  QStringLiteral("TED%1-1").arg(carino), QStringLiteral("Fazla ödeme iadesi"), 250.0})
              .toInt();
      exec(db,
           QStringLiteral("INSERT INTO collections (movement_id, method, bank, reference) VALUES (?,?,?,?)"),
           {movement, QStringLiteral("Havale"), QStringLiteral("Ziraat Bankası"),
            QStringLiteral("TED%1").arg(carino)});
    }
  }

  // A basket with a few lines for the demo dealers.
  for (int carino : {1, 2}) {
    // Three lines each for dealers 1 and 2, put down to the same lowest-sirano account as the
    // orders. A line may repeat an item.
    for (int i = 0; i < 3; ++i) {
      const int stokno = 1 + random.below(items);
      QSqlQuery item =
          exec(db,
               QStringLiteral("SELECT barcode, name, list_price, disc1, disc2, vat_rate FROM stock_items "
                              "WHERE stokno = ?"),
               {stokno});
      item.next();
      exec(db,
           QStringLiteral(
               "INSERT INTO basket_lines (carino, stokno, barcode, stock_name, quantity, vat_rate, "
               "unit_price, disc1, disc2, giver_id, sec, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,1,?)"),
           {carino, stokno, item.value(0).toString(), item.value(1).toString(), double(random.between(1, 5)),
            item.value(5).toDouble(), item.value(2).toDouble(), item.value(3).toDouble(),
            item.value(4).toDouble(),
            scalar(db, QStringLiteral("SELECT sirano FROM accounts WHERE carino = ? ORDER BY sirano LIMIT 1"),
                   {carino}),
            nowText()});
    }
  }
}

// Every dealer's card gets a credit limit: its balance and open orders
// (counted without their discounts) rounded up to ten thousand lira, plus
// thirty thousand, so that an everyday order fits and a large one passes it.
void insertCreditLimits(QSqlDatabase &db)
{
  // The exposure is the balance (debit − credit) plus the open orders (status below 6). Those
  // orders count their quantity not yet delivered or cancelled, at the unit price with VAT added.
  QSqlQuery q = exec(
      db, QStringLiteral(
              "SELECT d.carino, COALESCE((SELECT SUM(m.debit - m.credit) FROM account_movements m "
              "WHERE m.carino = d.carino), 0) + COALESCE((SELECT SUM((l.quantity - l.delivered - "
              "l.cancelled) * l.unit_price * (1 + l.vat_rate / 100)) FROM order_lines l JOIN orders o "
              "ON o.sirano = l.order_id WHERE o.carino = d.carino AND o.status < 6), 0) FROM dealers d"));
  QList<std::pair<int, double>> limits;
  // For example, 23,400 rounds up to 30,000 and then gains 30,000, giving 60,000. A negative or
  // zero exposure gives 30,000.
  while (q.next())
    limits.append({q.value(0).toInt(), (std::ceil(qMax(0.0, q.value(1).toDouble()) / 10000) + 3) * 10000});
  // All limits are read and the query ended before any UPDATE on dealers runs.
  q.finish();
  for (const auto &[carino, limit] : limits)
    exec(db, QStringLiteral("UPDATE dealers SET credit_limit = ? WHERE carino = ?"), {limit, carino});
}

} // namespace

// The kinds are written only when all three tables are empty; if any of them holds a row, none is
// written. An error text goes to `error` and the return is false.
bool fillOrderChoicesIfEmpty(Storage &storage, QString *error)
{
  try {
    QSqlDatabase db = storage.db();
    inTransaction(db, [&] {
      if (scalar(db, QStringLiteral("SELECT (SELECT COUNT(*) FROM delivery_kinds) + (SELECT COUNT(*) FROM "
                                    "cargo_kinds) + (SELECT COUNT(*) FROM cargo_firms)"))
              .toInt() == 0)
        insertKinds(db);
    });
    // Without this, PostgreSQL's identity sequences would still hand out ids already taken by the
    // explicit ones. GREATEST with 1 keeps setval away from NULL when a table is empty.
    if (storage.isPostgres())
      for (const char *table : {"delivery_kinds:id", "cargo_kinds:id", "cargo_firms:sirano"}) {
        const QString t = QString::fromLatin1(table);
        const QString name = t.section(QLatin1Char(':'), 0, 0);
        const QString column = t.section(QLatin1Char(':'), 1);
        exec(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), GREATEST((SELECT "
                                "MAX(%2) FROM %1), 1))")
                     .arg(name, column));
      }
    return true;
  } catch (const std::exception &e) {
    *error = QString::fromUtf8(e.what());
    return false;
  }
}

// Returns true at once, changing nothing, when any dealer exists. Otherwise a failure rolls back
// every demo row and returns false with the error text when `error` is given.
bool fillDemoDataIfEmpty(Storage &storage, const DemoOptions &options, QString *error)
{
  try {
    QSqlDatabase db = storage.db();
    if (scalar(db, QStringLiteral("SELECT COUNT(*) FROM dealers")).toInt() > 0)
      return true;
    // The order matters. Dealers and accounts come before the history, which looks up each
    // dealer's account. The kinds and the stock also come before it, since it reads cargo firms
    // and items. The credit limits come last, because they sum the movements and open orders.
    inTransaction(db, [&] {
      insertPeopleAndDealers(db, options);
      insertKinds(db);
      // The catalogue is loaded with its indexes and triggers set aside;
      // its keys and indexes are built once after, and its search list from
      // the whole of it.
      withIndexesAside(db, {QStringLiteral("stock_items"), QStringLiteral("stock_keys")}, [&] {
        insertStock(db, options);
        // Raises the catalogue version inside the same transaction as the catalogue rows.
        exec(db, QStringLiteral("UPDATE catalogue_state SET version = version + 1 WHERE id = 1"));
      });
      rebuildStockList(db);
      insertContent(db);
      insertHistory(db, options);
      insertCreditLimits(db);
    });
    // Runs after the transaction has committed, once every explicit id is in the tables.
    if (storage.isPostgres()) {
      // Explicit ids were inserted: move the identity sequences past them.
      for (const char *table :
           {"salespeople:id", "dealers:carino", "accounts:sirano", "stock_items:stokno", "delivery_kinds:id",
            "cargo_kinds:id", "cargo_firms:sirano", "orders:sirano"}) {
        const QString t = QString::fromLatin1(table);
        const QString name = t.section(QLatin1Char(':'), 0, 0);
        const QString column = t.section(QLatin1Char(':'), 1, 1);
        exec(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), (SELECT MAX(%2) FROM %1))")
                     .arg(name, column));
      }
    }
    // Fold the large first write into the database file.
    if (!storage.isPostgres())
      exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  } catch (const std::exception &e) {
    if (error)
      *error = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

} // namespace backend
