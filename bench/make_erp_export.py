#!/usr/bin/env python3
"""Writes an ERP export as a Turkish wholesaler's ERP writes it, for the
exchange's scenario test and benchmarks: Windows-1254, ';' between fields,
CRLF, decimal commas with dot thousands ("1.234,56"), dates as dd.MM.yyyy.

  make_erp_export.py OUT_DIR [--parts N] [--dealers N] [--seed N]

OUT_DIR gets:

  salespeople.csv    SATICI;ADI;EPOSTA;TELEFON
  dealers.csv        CARIKOD;ADI;SATICI;LIMIT;VADE;ADRES1;ILCE;IL;TELEFON;EPOSTA;VERGIDAIRESI;VERGINO
  accounts.csv       KULLANICI;TIP;CARIKOD;SATICI;EPOSTA;AKTIF (one per dealer, one per salesperson)
  parts.csv          the catalogue: 30 columns, the stock list's field names
  parts-bad.csv      every price a kuruş higher and one bad row deep inside (a price that is no number)
  prices.csv         a daily price file: every part, 5 % of them with another price
  stock.csv          KOD;KALAN;VERILENSIPARIS;DURUM for every part, 5 % changed
  ledger.csv         a year of every dealer's movements: invoices, returns, collections, payments
  invoice-lines.csv  the lines of the invoices and returns (their sums are the movements' amounts)
  expected.json      what the files hold, to check an import against: sample parts
                     (prices and discounts in kuruş and hundredths of a percent), every
                     dealer's debit and credit in kuruş, the bad row's line, the row counts

The same seed writes the same files. 400,000 parts take about 10 s.
"""
import argparse
import csv
import datetime
import json
import os
import random

WORDS = ["FREN DİSKİ", "FREN BALATASI", "AMORTİSÖR", "YAĞ FİLTRESİ", "HAVA FİLTRESİ", "POLEN FİLTRESİ",
         "YAKIT FİLTRESİ", "BUJİ", "TRİGER SETİ", "DEVİRDAİM POMPASI", "RADYATÖR", "SİLECEK SÜPÜRGESİ",
         "AKÜ", "DEBRİYAJ SETİ", "ROTİL", "ROT BAŞI", "SALINCAK", "AKS KÖRÜĞÜ", "TERMOSTAT",
         "ŞANZIMAN TAKOZU", "MOTOR TAKOZU", "ÇAMURLUK DAVLUMBAZI", "DİKİZ AYNASI", "FAR AMPULÜ",
         "EGZOZ SUSTURUCUSU", "KÜLBÜTÖR KAPAK CONTASI", "GÖSTERGE PANELİ", "ÖN TAMPON", "KAPI KOLU",
         "CAM KRİKOSU", "ŞARJ DİNAMOSU", "MARŞ MOTORU", "İLERİ VİTES DİŞLİSİ", "DİREKSİYON KUTUSU"]
PLACES = ["ÖN", "ARKA", "SAĞ", "SOL", "ÖN SAĞ", "ÖN SOL", "ARKA SAĞ", "ARKA SOL", "ÜST", "ALT", ""]
BRANDS = ["BOSCH", "MANN", "BİLSTEİN", "VALEO", "SACHS", "GATES", "FEBİ", "LEMFÖRDER", "MAHLE", "NGK",
          "VARTA", "ORİJİNAL", "OTOKAR", "DOĞAN YEDEK", "ŞAHİN OTO"]
MODELS = ["GOLF VII", "PASSAT B8", "CLİO IV", "MEGANE III", "FOCUS", "CORSA D", "EGEA", "LİNEA",
          "DOBLO", "ŞAHİN", "DOĞAN", "KARTAL", "TOLEDO", "İ20", "ACCENT ERA", ""]
GROUPS = [("FREN", "DİSK"), ("FREN", "BALATA"), ("FİLTRE", "YAĞ"), ("FİLTRE", "HAVA"),
          ("SÜSPANSİYON", "AMORTİSÖR"), ("MOTOR", "TRİGER"), ("ELEKTRİK", "AKÜ"), ("SOĞUTMA", "RADYATÖR"),
          ("KAPORTA", "ÇAMURLUK"), ("AYDINLATMA", "FAR"), ("ŞANZIMAN", "DİŞLİ")]
UNITS = ["ADET", "ADET", "ADET", "TAKIM", "SET", "LT", "MT"]
CITIES = [("İSTANBUL", "ÜMRANİYE"), ("İZMİR", "BORNOVA"), ("ANKARA", "ÇANKAYA"), ("BURSA", "NİLÜFER"),
          ("ŞANLIURFA", "EYYÜBİYE"), ("MUĞLA", "FETHİYE"), ("ÇORUM", "MERKEZ"), ("DİYARBAKIR", "BAĞLAR")]
FIRST = ["AYŞE", "MEHMET", "ŞÜKRÜ", "GÜLŞEN", "İSMAİL", "ÖZLEM", "ÇAĞRI", "ÜMİT", "HÜLYA", "OĞUZ"]
LAST = ["YILMAZ", "ÖZTÜRK", "ŞAHİN", "ÇELİK", "DOĞAN", "KILIÇ", "AYDIN", "ÖZDEMİR", "GÜNEŞ", "ERDOĞAN"]
HEADER = ["KOD", "ADI", "BARKOD", "OEMNO", "OEM1", "OEM2", "OEM3", "OEM4", "URETICIKODU", "DIGERADI",
          "MARKA", "MODEL", "FINISHKOD", "ANAGRUP", "ALTGRUP", "OZELKOD", "BIRIM", "LISTEFIYAT", "KAMPFIYAT",
          "ISK1", "ISK2", "ISK3", "ISK4", "KDV", "KALAN", "ALINANSIPARIS", "VERILENSIPARIS", "DURUM", "YENI",
          "KAMPANYA", "SATISTA"]


def money(kurus):
    """1234,56 with dot thousands: 123456 -> "1.234,56"."""
    sign = "-" if kurus < 0 else ""
    kurus = abs(kurus)
    return "%s%s,%02d" % (sign, "{:,}".format(kurus // 100).replace(",", "."), kurus % 100)


def percent(hundredths):
    """A rate in hundredths of a percent: 1250 -> "12,5", 1000 -> "10"."""
    whole, frac = divmod(hundredths, 100)
    return str(whole) if frac == 0 else ("%d,%02d" % (whole, frac)).rstrip("0")


def whole(n):
    return "{:,}".format(n).replace(",", ".")


def ean13(rng):
    digits = [8, 6, 9] + [rng.randrange(10) for _ in range(9)]
    check = (10 - sum(d * (3 if i % 2 else 1) for i, d in enumerate(digits)) % 10) % 10
    return "".join(map(str, digits)) + str(check)


def oem(rng):
    letters = "ABCDEFGHJKLMNPRSTUVWXYZ"
    return "%d%s%d%s" % (rng.randrange(1, 9), rng.choice(letters), rng.randrange(100000, 999999),
                         "".join(rng.choice(letters) for _ in range(rng.randrange(0, 3))))


def writer(path):
    f = open(path, "w", encoding="cp1254", newline="")
    return f, csv.writer(f, delimiter=";", lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL)


def make_parts(rng, count):
    """Rows of the catalogue and, per part, what the test checks of it."""
    rows = []
    for i in range(1, count + 1):
        brand = rng.choice(BRANDS)
        code = "%s-%06d" % ("".join(c for c in brand if c.isascii())[:3] or "TRV", i)
        name = "%s %s %s" % (rng.choice(WORDS), rng.choice(PLACES), rng.choice(MODELS))
        name = " ".join(name.split())
        if i % 997 == 0:
            name += '; 2"LİK'  # a separator and a quote inside: quoted by the file
        if i % 4999 == 0:
            name += "\nUZUN ÖMÜRLÜ"  # a line break inside quotes
        barcodes = [ean13(rng)] + ([ean13(rng)] if i % 5 == 0 else [])
        oems = [oem(rng) for _ in range(rng.randrange(1, 6))] + [""] * 5
        group = rng.choice(GROUPS)
        price = rng.randrange(500, 2_500_000)  # kuruş: 5,00 to 25.000,00
        campaign = price * rng.randrange(70, 95) // 100 if i % 10 == 0 else 0
        disc = [rng.choice([0, 500, 1000, 1250, 1500, 2000]), rng.choice([0, 0, 500, 250]),
                rng.choice([0, 0, 0, 300]), rng.choice([0, 0, 0, 0, 150])]
        vat = rng.choice([20, 20, 20, 10, 1])
        on_hand = rng.choice([0, rng.randrange(1, 50), rng.randrange(50, 5000)])
        rows.append({
            "KOD": code, "ADI": name, "BARKOD": "|".join(barcodes), "OEMNO": oems[0], "OEM1": oems[1],
            "OEM2": oems[2], "OEM3": oems[3], "OEM4": oems[4], "URETICIKODU": "%s%07d" % (brand[:1], i),
            "DIGERADI": "%s %s" % (group[1], brand) if i % 3 == 0 else "",
            "MARKA": brand, "MODEL": rng.choice(MODELS), "FINISHKOD": "FN%05d" % (i % 50000) if i % 7 == 0 else "",
            "ANAGRUP": group[0], "ALTGRUP": group[1], "OZELKOD": "Ö%d" % (i % 10), "BIRIM": rng.choice(UNITS),
            "price": price, "campaign": campaign, "disc": disc, "vat": vat, "onHand": on_hand,
            "onOrder": rng.choice([0, 0, rng.randrange(1, 200)]), "status": rng.randrange(0, 6),
            "new": int(i % 50 == 0), "isCampaign": int(campaign > 0), "sold": 0 if i % 500 == 0 else 1,
        })
    return rows


def part_line(p):
    return [p["KOD"], p["ADI"], p["BARKOD"], p["OEMNO"], p["OEM1"], p["OEM2"], p["OEM3"], p["OEM4"],
            p["URETICIKODU"], p["DIGERADI"], p["MARKA"], p["MODEL"], p["FINISHKOD"], p["ANAGRUP"],
            p["ALTGRUP"], p["OZELKOD"], p["BIRIM"], money(p["price"]), money(p["campaign"]) if p["campaign"] else "",
            percent(p["disc"][0]), percent(p["disc"][1]), percent(p["disc"][2]), percent(p["disc"][3]),
            str(p["vat"]), whole(p["onHand"]), "0", whole(p["onOrder"]), str(p["status"]),
            "E" if p["new"] else "H", "E" if p["isCampaign"] else "H", str(p["sold"])]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--parts", type=int, default=400_000)
    ap.add_argument("--dealers", type=int, default=300)
    ap.add_argument("--salespeople", type=int, default=0, help="default: one per 20 dealers, at least 2")
    ap.add_argument("--seed", type=int, default=27)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(a.out, exist_ok=True)
    out = lambda name: os.path.join(a.out, name)
    nsales = a.salespeople or max(2, a.dealers // 20)

    # Salespeople, dealers, accounts.
    salespeople = ["S%02d" % i for i in range(1, nsales + 1)]
    f, w = writer(out("salespeople.csv"))
    w.writerow(["SATICI", "ADI", "EPOSTA", "TELEFON"])
    for i, s in enumerate(salespeople):
        w.writerow([s, "%s %s" % (FIRST[i % 10], LAST[(i * 3) % 10]), "satis%d@toptanci.com.tr" % (i + 1),
                    "0212 555 %02d %02d" % (i // 100, i % 100)])
    f.close()
    dealers = ["120.%04d" % i for i in range(1, a.dealers + 1)]
    f, w = writer(out("dealers.csv"))
    w.writerow(["CARIKOD", "ADI", "SATICI", "LIMIT", "VADE", "ADRES1", "ILCE", "IL", "TELEFON", "EPOSTA",
                "VERGIDAIRESI", "VERGINO"])
    for i, d in enumerate(dealers):
        city, district = CITIES[i % len(CITIES)]
        w.writerow([d, "%s OTO YEDEK PARÇA LTD. ŞTİ." % LAST[i % 10] + (" %d" % i if i >= 10 else ""),
                    salespeople[i % nsales], money(rng.randrange(50_000, 5_000_000) * 100), str(rng.choice([30, 45, 60, 90])),
                    "SANAYİ SİTESİ %d. BLOK NO:%d" % (i % 20 + 1, i + 1), district, city,
                    "0%d 444 %02d %02d" % (212 + i % 300, i // 100, i % 100), "bayi%d@ornek.com.tr" % (i + 1),
                    "%s V.D." % district, "%010d" % (1_000_000_000 + i)])
    f.close()
    f, w = writer(out("accounts.csv"))
    w.writerow(["KULLANICI", "TIP", "CARIKOD", "SATICI", "EPOSTA", "AKTIF"])
    for i, d in enumerate(dealers):
        w.writerow(["BAYI%04d" % (i + 1), "3", d, "", "bayi%d@ornek.com.tr" % (i + 1), "E"])
    for i, s in enumerate(salespeople):
        w.writerow(["SATICI%02d" % (i + 1), "2", "", s, "satis%d@toptanci.com.tr" % (i + 1), "E"])
    f.close()

    # The catalogue, a bad copy of it, a daily price file and a stock file.
    parts = make_parts(rng, a.parts)
    f, w = writer(out("parts.csv"))
    w.writerow(HEADER)
    line = 1
    bad_line = 0
    bad_at = len(parts) * 3 // 4
    f2, w2 = writer(out("parts-bad.csv"))
    w2.writerow(HEADER)
    for n, p in enumerate(parts):
        row = part_line(p)
        w.writerow(row)
        # The bad copy has every other price a kuruş higher, so that a part
        # of it applied would show.
        bad = list(row)
        bad[HEADER.index("LISTEFIYAT")] = "12,3X" if n == bad_at else money(p["price"] + 1)
        if n == bad_at:
            bad_line = line + 1
        w2.writerow(bad)
        line += 1 + p["ADI"].count("\n")
    f.close()
    f2.close()

    changed_prices = {}
    f, w = writer(out("prices.csv"))
    w.writerow(["KOD", "LISTEFIYAT", "ISK1", "ISK2", "KDV"])
    for n, p in enumerate(parts):
        price = p["price"]
        if n % 20 == 7:  # 5 %
            price = price * 105 // 100 + 1
            changed_prices[p["KOD"]] = price
        w.writerow([p["KOD"], money(price), percent(p["disc"][0]), percent(p["disc"][1]), str(p["vat"])])
    f.close()
    f, w = writer(out("stock.csv"))
    w.writerow(["KOD", "KALAN", "VERILENSIPARIS", "DURUM"])
    for n, p in enumerate(parts):
        on_hand = p["onHand"] + (3 if n % 20 == 11 else 0)
        w.writerow([p["KOD"], whole(on_hand), whole(p["onOrder"]), str(p["status"])])
    f.close()

    # A year of movements: weekly invoices with their lines, a return now and
    # then, collections and a payment; per dealer the debit and credit.
    sold = [p for p in parts if p["sold"]]
    start = datetime.date(2026, 1, 2)
    totals = {d: [0, 0] for d in dealers}
    f, w = writer(out("ledger.csv"))
    fl, wl = writer(out("invoice-lines.csv"))
    w.writerow(["CARIKOD", "BELGENO", "TUR", "TARIH", "VADE", "BORC", "ALACAK", "ACIKLAMA"])
    wl.writerow(["BELGENO", "SATIR", "KOD", "MIKTAR", "BIRIMFIYAT", "ISKONTO", "KDV"])
    invoice_no = collection_no = movements = lines = 0
    for d in dealers:
        due_days = 60
        for week in range(52):
            day = start + datetime.timedelta(days=7 * week + rng.randrange(0, 5))
            kinds = [1] if rng.random() < 0.8 else []
            if week % 13 == 5:
                kinds.append(4)
            if week % 2 == 1:
                kinds.append(2)
            if week == 30:
                kinds.append(3)
            for kind in kinds:
                movements += 1
                if kind in (1, 4):
                    invoice_no += 1
                    doc = ("F" if kind == 1 else "I") + "2026%07d" % invoice_no
                    total = 0
                    for s in range(1, rng.randrange(1, 7) + 1):
                        p = rng.choice(sold)
                        qty = rng.randrange(1, 10)
                        unit = p["price"]
                        disc = p["disc"][0]
                        net = (qty * unit * (10000 - disc) + 5000) // 10000
                        total += net + (net * p["vat"] + 50) // 100
                        wl.writerow([doc, str(s), p["KOD"], str(qty), money(unit), percent(disc), str(p["vat"])])
                        lines += 1
                    debit, credit = (total, 0) if kind == 1 else (0, total)
                    text = "SATIŞ FATURASI" if kind == 1 else "İADE FATURASI"
                else:
                    collection_no += 1
                    doc = ("T" if kind == 2 else "O") + "2026%07d" % collection_no
                    amount = rng.randrange(100_000, 5_000_000)
                    debit, credit = (0, amount) if kind == 2 else (amount, 0)
                    text = "TAHSİLAT; HAVALE" if kind == 2 else "TEDİYE"
                totals[d][0] += debit
                totals[d][1] += credit
                w.writerow([d, doc, str(kind), day.strftime("%d.%m.%Y"),
                            (day + datetime.timedelta(days=due_days)).strftime("%d.%m.%Y"),
                            money(debit), money(credit), text])
    f.close()
    fl.close()

    samples = []
    for p in rng.sample(parts, min(25, len(parts))):
        samples.append({"code": p["KOD"], "maker": p["URETICIKODU"], "name": p["ADI"],
                        "barcodes": p["BARKOD"].split("|"),
                        "oem": p["OEMNO"], "price": changed_prices.get(p["KOD"], p["price"]),
                        "importedPrice": p["price"], "campaign": p["campaign"],
                        "discounts": [x for x in p["disc"]], "vat": p["vat"], "onHand": p["onHand"],
                        "sold": p["sold"]})
    expected = {
        "parts": len(parts), "dealers": dealers, "salespeople": salespeople,
        "dealerAccounts": ["BAYI%04d" % (i + 1) for i in range(len(dealers))],
        "badLine": bad_line, "badCode": parts[bad_at]["KOD"], "pricesChanged": len(changed_prices),
        "stockChanged": sum(1 for n in range(len(parts)) if n % 20 == 11),
        "movements": movements, "invoiceLines": lines,
        "ledger": {d: {"debit": t[0], "credit": t[1]} for d, t in totals.items()},
        "samples": samples,
        # Parts without a campaign price for the orders: code, maker's code,
        # price after the daily prices, discounts, VAT.
        "orderParts": [{"code": p["KOD"], "maker": p["URETICIKODU"], "price": changed_prices.get(p["KOD"], p["price"]),
                        "discounts": p["disc"], "vat": p["vat"]} for p in sold if not p["campaign"]][:9],
    }
    with open(out("expected.json"), "w", encoding="utf-8") as f:
        json.dump(expected, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
