/*
 * Bounds every decoded method parameter by its name before a handler sees it. checkParamLimits
 * walks the declared inputs beside the received values and, by each input's kind, asks textLimit
 * or numberLimit for the bounds, or compares an object's JSON size with kMaxObjectBytes. The first
 * value out of bounds throws MethodError with code "params", so later parameters are not checked.
 * Both tables are built once, on first use, and only read after that.
 */
#include "paramlimits.h"

#include "methodregistry.h"

#include <wire/catalogue.h>
#include <wire/value.h>

#include <QHash>

#include <cmath>
#include <limits>

namespace backend {

namespace {

// The largest amount a price may have: ten million lira.
constexpr double kMaxAmount = 10'000'000;
// Day numbers up to 9999-12-31.
constexpr double kMaxDay = 2'958'465;

// Whole values print with no decimals and others with two: 10000000 gives "10000000", 2.5 gives
// "2.50".
QString numberText(double value)
{
  return QString::number(value, 'f', value == std::floor(value) ? 0 : 2);
}

} // namespace

// Length is counted in QString code units. A name without an entry gets kDefaultTextChars (255).
TextLimit textLimit(const QString &param)
{
  // kodlar allows 2000 * 101 = 202000 characters and satirlar 2000 * 24 = 48000.
  static const QHash<QString, qsizetype> limits{
      // Identities, names and codes.
      {QStringLiteral("idsi"), 64},
      {QStringLiteral("_idsi"), 64},
      {QStringLiteral("adi"), 50},
      {QStringLiteral("sifre"), 128},
      {QStringLiteral("kullaniciadi"), 50},
      {QStringLiteral("barkod"), 50},
      {QStringLiteral("stokadi"), 200},
      {QStringLiteral("saticiadi"), 100},
      // Searches.
      {QStringLiteral("kod"), 100},
      {QStringLiteral("aranan"), 100},
      // Quick orders: up to 2,000 lines of a code, or of a stock number and
      // a quantity.
      {QStringLiteral("kodlar"), 2000 * 101},
      {QStringLiteral("satirlar"), 2000 * 24},
      // Notes and messages.
      {QStringLiteral("aciklamam"), 500},
      {QStringLiteral("_aciklama"), 1000},
      {QStringLiteral("baslik"), 200},
      {QStringLiteral("konu"), 20000},
      // The card fields of the forms.
      {QStringLiteral("firmaadi"), 200},
      {QStringLiteral("adres1"), 200},
      {QStringLiteral("adres2"), 200},
      {QStringLiteral("ilce"), 100},
      {QStringLiteral("sehir"), 100},
      {QStringLiteral("telefon"), 50},
      {QStringLiteral("fax"), 50},
      {QStringLiteral("vd"), 100},
      {QStringLiteral("vn"), 50},
      {QStringLiteral("yetkili"), 100},
      {QStringLiteral("mail"), 200},
      {QStringLiteral("kargoambar"), 200},
      // The echo methods.
      {QStringLiteral("Value"), 64 * 1024},
  };
  return {limits.value(param, kDefaultTextChars)};
}

// With miktar at {1, 10000}, a 0 is refused and the message shows "1" and "10000".
NumberLimit numberLimit(const QString &param)
{
  static const QHash<QString, NumberLimit> limits{
      {QStringLiteral("miktar"), {1, 10000}},   {QStringLiteral("Adet"), {0, 10000}},
      {QStringLiteral("Bakiye"), {0, 10000}},   {QStringLiteral("fiyat"), {0, kMaxAmount}},
      {QStringLiteral("kdv"), {0, 100}},        {QStringLiteral("ind"), {0, 100}},
      {QStringLiteral("ind1"), {0, 100}},       {QStringLiteral("ind2"), {0, 100}},
      {QStringLiteral("ind3"), {0, 100}},       {QStringLiteral("ind4"), {0, 100}},
      {QStringLiteral("tarih1"), {0, kMaxDay}}, {QStringLiteral("tarih2"), {0, kMaxDay}},
  };
  // A double without an entry must still be finite.
  return limits.value(param, {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()});
}

// Only the first min(inputs, params) positions are checked; extra values or missing ones are not
// looked at here.
void checkParamLimits(const QString &method, const QList<wire::MethodParam> &inputs, const QCborArray &params)
{
  // MethodError is thrown, so control never returns to the loop after a refusal.
  auto refuse = [&](const QString &text) {
    throw MethodError(QStringLiteral("params"), method + QStringLiteral(": ") + text);
  };
  for (qsizetype i = 0; i < inputs.size() && i < params.size(); ++i) {
    const wire::MethodParam &p = inputs[i];
    const QCborValue &v = params.at(i);
    switch (p.kind) {
    case wire::ValueKind::Text: {
      const TextLimit limit = textLimit(p.name);
      // A value over the limit is refused; the message carries the parameter name and its
      // maxChars.
      if (v.toString().size() > limit.maxChars)
        refuse(QStringLiteral("\"%1\" en çok %2 karakter olabilir.").arg(p.name).arg(limit.maxChars));
      break;
    }
    case wire::ValueKind::Double: {
      // A CBOR integer is converted as well, so an integer sent for a double is still range
      // checked.
      const double value = v.isInteger() ? double(v.toInteger()) : v.toDouble();
      const NumberLimit limit = numberLimit(p.name);
      // The finiteness test must come first: a NaN fails both comparisons below, so without it NaN
      // would pass the range check. For names without an entry this test is the only effective
      // check.
      if (!std::isfinite(value))
        refuse(QStringLiteral("\"%1\" geçerli bir sayı değil.").arg(p.name));
      if (value < limit.min || value > limit.max)
        refuse(QStringLiteral("\"%1\" %2 ile %3 arasında olmalı.")
                   .arg(p.name, numberText(limit.min), numberText(limit.max)));
      break;
    }
    case wire::ValueKind::Object: {
      QByteArray json;
      // Only an object whose JSON can be extracted is measured, in bytes, against 64 * 1024 =
      // 65536.
      if (wire::extractJson(v, &json) && json.size() > kMaxObjectBytes)
        refuse(QStringLiteral("\"%1\" çok büyük.").arg(p.name));
      break;
    }
    // Other kinds carry no bounds.
    default:
      break;
    }
  }
}

} // namespace backend
