#!/usr/bin/env python3
"""Writes the sample files of the parts kind beside this script:

  parts-cp1254-semicolon.csv  Windows-1254, ';', CRLF, decimal commas with dot thousands
  parts-utf8-bom-comma.csv    UTF-8 with a byte order mark, ',', LF, decimal points
  parts-bmecat.xml            BMEcat 2005, T_NEW_CATALOG
  prices-bmecat.xml           BMEcat 2005, T_UPDATE_PRICES
  accounts-cp1254.csv         accounts: Windows-1254, ';', CRLF
  invoice-lines-cp1254.csv    invoice lines: Windows-1254, ';', CRLF, decimal commas
  pictures/                   pictures named by the parts' codes (PNG, drawn here)

Run it again after changing the rows; the files are kept in the repository.
"""
import csv
import io
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

HEADER = ["KOD", "ADI", "BARKOD", "OEMNO", "OEM1", "URETICIKODU", "MARKA", "MODEL", "ANAGRUP",
          "ALTGRUP", "BIRIM", "LISTEFIYAT", "KAMPFIYAT", "ISK1", "ISK2", "KDV", "KALAN", "DURUM",
          "YENI", "KAMPANYA", "SATISTA"]

# price and campaign price in kuruş
PARTS = [
    ("FR-1001", "FREN DİSKİ ÖN HAVALANDIRMALI", ["8690000000011"], "1K0615301AA", "5Q0615301F",
     "0986479A01", "BOSCH", "GOLF VII", "FREN", "DİSK", "ADET", 123450, 0, 10, 5, 20, 14, 1, 0, 0, 1),
    ("FR-1002", "FREN BALATASI ARKA", ["8690000000028", "4047024000011"], "5Q0698451", "",
     "0986494614", "BOSCH", "PASSAT B8", "FREN", "BALATA", "TAKIM", 89990, 79990, 10, 0, 20, 40, 1, 1, 1, 1),
    ("AM-2001", "AMORTİSÖR ÖN SAĞ", ["8690000000035"], "1K0413031BQ", "", "22-183705",
     "BİLSTEİN", "GOLF VI", "SÜSPANSİYON", "AMORTİSÖR", "ADET", 245000, 0, 12, 0, 20, 6, 2, 0, 0, 1),
    ("AM-2002", "AMORTİSÖR ARKA \"GAZLI\"", ["8690000000042"], "1K0513029", "", "19-029214",
     "BİLSTEİN", "GOLF VI", "SÜSPANSİYON", "AMORTİSÖR", "ADET", 185075, 0, 12, 0, 20, 0, 3, 0, 0, 1),
    ("YF-3001", "YAĞ FİLTRESİ", ["8690000000059"], "03L115562", "", "W712/95", "MANN", "",
     "FİLTRE", "YAĞ", "ADET", 32050, 29900, 15, 5, 20, 250, 1, 0, 1, 1),
    ("HF-3002", "HAVA FİLTRESİ; UZUN ÖMÜRLÜ", ["8690000000066"], "1K0129620D", "", "C 14 130",
     "MANN", "", "FİLTRE", "HAVA", "ADET", 41000, 0, 15, 0, 20, 120, 1, 1, 0, 1),
    ("BJ-4001", "BUJİ", ["8690000000073"], "101905601F", "", "0242236562", "BOSCH", "", "ATEŞLEME",
     "BUJİ", "ADET", 9990, 0, 10, 0, 20, 1500, 1, 0, 0, 1),
    ("TR-5001", "TRİGER SETİ\nDEVİRDAİM DAHİL", ["8690000000080"], "03L198119", "", "KP15598XS",
     "GATES", "", "MOTOR", "TRİGER", "SET", 1250000, 0, 8, 0, 20, 3, 2, 0, 0, 1),
    ("SL-6001", "SİLECEK SÜPÜRGESİ 600 MM", ["8690000000097"], "", "", "3397118907", "BOSCH", "",
     "AKSESUAR", "SİLECEK", "ADET", 27500, 0, 20, 0, 20, 80, 1, 0, 0, 1),
    ("AK-7001", "AKÜ 72 AH", ["8690000000103"], "", "", "5744020683", "VARTA", "", "ELEKTRİK",
     "AKÜ", "ADET", 420000, 399000, 5, 0, 20, 12, 1, 0, 1, 1),
    ("RD-8001", "RADYATÖR ÇIKIŞ HORTUMU", ["8690000000110"], "5Q0122101", "", "", "ORİJİNAL", "",
     "SOĞUTMA", "HORTUM", "ADET", 64025, 0, 0, 0, 20, 9, 4, 0, 0, 1),
    ("ES-9001", "ESKİ KATALOG PARÇASI", [], "", "", "", "BOSCH", "", "FREN", "DİSK", "ADET", 1000, 0,
     0, 0, 20, 0, 5, 0, 0, 0),
]


def money(kurus, decimal_comma):
    whole, frac = divmod(kurus, 100)
    if decimal_comma:
        grouped = f"{whole:,}".replace(",", ".")
        return f"{grouped},{frac:02d}"
    return f"{whole}.{frac:02d}"


def rows(decimal_comma):
    for p in PARTS:
        (kod, adi, barkod, oem, oem1, uretici, marka, model, ana, alt, birim, liste, kamp,
         isk1, isk2, kdv, kalan, durum, yeni, kampanya, satista) = p
        yield [kod, adi, "|".join(barkod), oem, oem1, uretici, marka, model, ana, alt, birim,
               money(liste, decimal_comma), money(kamp, decimal_comma) if kamp else "0",
               str(isk1), str(isk2), str(kdv), str(kalan), str(durum), str(yeni), str(kampanya),
               str(satista)]


def write_csv(name, encoding, delimiter, line_end, decimal_comma, bom=False):
    out = io.StringIO()
    w = csv.writer(out, delimiter=delimiter, lineterminator=line_end, quoting=csv.QUOTE_MINIMAL)
    w.writerow(HEADER)
    for r in rows(decimal_comma):
        w.writerow(r)
    data = out.getvalue().encode(encoding)
    if bom:
        data = b"\xef\xbb\xbf" + data
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def bmecat_header(lines):
    lines += ['<?xml version="1.0" encoding="UTF-8"?>',
              '<BMECAT version="2005" xmlns="http://www.bmecat.org/bmecat/2005">',
              "  <HEADER>",
              "    <CATALOG>",
              "      <LANGUAGE>tur</LANGUAGE>",
              "      <CATALOG_ID>TARVESA-ORNEK</CATALOG_ID>",
              "      <CATALOG_VERSION>1.0</CATALOG_VERSION>",
              "      <CURRENCY>TRY</CURRENCY>",
              "    </CATALOG>",
              "    <SUPPLIER><SUPPLIER_NAME>Örnek Toptan Otomotiv</SUPPLIER_NAME></SUPPLIER>",
              "  </HEADER>"]


def price_lines(liste, kamp, kdv, indent):
    out = [indent + "<PRODUCT_PRICE_DETAILS>"]
    out.append(indent + '  <PRODUCT_PRICE price_type="net_list">'
               f"<PRICE_AMOUNT>{money(liste, False)}</PRICE_AMOUNT>"
               f"<PRICE_CURRENCY>TRY</PRICE_CURRENCY><TAX>{kdv / 100:.2f}</TAX></PRODUCT_PRICE>")
    if kamp:
        out.append(indent + '  <PRODUCT_PRICE price_type="net_customer">'
                   f"<PRICE_AMOUNT>{money(kamp, False)}</PRICE_AMOUNT>"
                   f"<PRICE_CURRENCY>TRY</PRICE_CURRENCY><TAX>{kdv / 100:.2f}</TAX></PRODUCT_PRICE>")
    out.append(indent + "</PRODUCT_PRICE_DETAILS>")
    return out


def write_bmecat():
    lines = []
    bmecat_header(lines)
    lines.append("  <T_NEW_CATALOG>")
    for p in PARTS:
        (kod, adi, barkod, oem, oem1, uretici, marka, model, ana, alt, birim, liste, kamp,
         isk1, isk2, kdv, kalan, durum, yeni, kampanya, satista) = p
        lines.append('    <PRODUCT mode="new">')
        lines.append(f"      <SUPPLIER_PID>{esc(kod)}</SUPPLIER_PID>")
        lines.append("      <PRODUCT_DETAILS>")
        lines.append(f'        <DESCRIPTION_SHORT lang="tur">{esc(adi.splitlines()[0])}</DESCRIPTION_SHORT>')
        if "\n" in adi:
            lines.append(f"        <DESCRIPTION_LONG>{esc(adi)}</DESCRIPTION_LONG>")
        for b in barkod:
            lines.append(f'        <INTERNATIONAL_PID type="gtin">{b}</INTERNATIONAL_PID>')
        for o in (oem, oem1):
            if o:
                lines.append(f'        <INTERNATIONAL_PID type="oem">{esc(o)}</INTERNATIONAL_PID>')
        if uretici:
            lines.append(f"        <MANUFACTURER_PID>{esc(uretici)}</MANUFACTURER_PID>")
        lines.append(f"        <MANUFACTURER_NAME>{esc(marka)}</MANUFACTURER_NAME>")
        if model:
            lines.append(f"        <MANUFACTURER_TYPE_DESCR>{esc(model)}</MANUFACTURER_TYPE_DESCR>")
        lines.append("      </PRODUCT_DETAILS>")
        unit = {"ADET": "C62", "TAKIM": "SET", "SET": "SET"}[birim]
        lines.append(f"      <PRODUCT_ORDER_DETAILS><ORDER_UNIT>{unit}</ORDER_UNIT></PRODUCT_ORDER_DETAILS>")
        lines += price_lines(liste, kamp, kdv, "      ")
        lines.append("    </PRODUCT>")
    lines += ["  </T_NEW_CATALOG>", "</BMECAT>", ""]
    with open(os.path.join(HERE, "parts-bmecat.xml"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))

    lines = []
    bmecat_header(lines)
    lines.append('  <T_UPDATE_PRICES prev_version="1">')
    for p in PARTS[:4]:
        kod, liste, kamp, kdv = p[0], p[11] + 1000, p[12], p[15]
        lines.append('    <PRODUCT mode="update">')
        lines.append(f"      <SUPPLIER_PID>{esc(kod)}</SUPPLIER_PID>")
        lines += price_lines(liste, kamp, kdv, "      ")
        lines.append("    </PRODUCT>")
    lines += ["  </T_UPDATE_PRICES>", "</BMECAT>", ""]
    with open(os.path.join(HERE, "prices-bmecat.xml"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


def write_rows(name, header, rows_):
    out = io.StringIO()
    w = csv.writer(out, delimiter=";", lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL)
    w.writerow(header)
    for r in rows_:
        w.writerow(r)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out.getvalue().encode("cp1254"))


# Staff (TIP 1, 2) name their salesperson, dealers' accounts (3, 4) their
# dealer; AKTIF 0 stops a login. No passwords: see --passwords-out.
ACCOUNTS = [
    ("AYSE.YILMAZ", "1", "", "S01", "ayse.yilmaz@ornektoptan.com.tr", "1"),
    ("MEHMET.ŞAHİN", "2", "", "S02", "mehmet.sahin@ornektoptan.com.tr", "1"),
    ("OZOTO", "3", "C-1001", "", "siparis@ozoto.com.tr", "1"),
    ("OZOTO.MUHASEBE", "4", "C-1001", "", "muhasebe@ozoto.com.tr", "1"),
    ("ESKİBAYİ", "3", "C-1002", "", "", "0"),
]

# The lines of sales invoice FTR2026000123 and return invoice IAD2026000007
# (BELGENO as in the ledger); a line without KOD is a service.
INVOICE_LINES = [
    ("FTR2026000123", "1", "FR-1001", "8690000000011", "FREN DİSKİ ÖN HAVALANDIRMALI", "2", "1.234,50", "10", "20"),
    ("FTR2026000123", "2", "YF-3001", "8690000000059", "YAĞ FİLTRESİ", "4", "320,50", "15", "20"),
    ("FTR2026000123", "3", "", "", "NAKLİYE", "1", "150,00", "0", "20"),
    ("IAD2026000007", "1", "YF-3001", "8690000000059", "YAĞ FİLTRESİ", "1", "320,50", "15", "20"),
]


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_pictures():
    folder = os.path.join(HERE, "pictures")
    os.makedirs(folder, exist_ok=True)
    for code, rgb in (("FR-1001", (180, 40, 40)), ("YF-3001", (40, 90, 160))):
        with open(os.path.join(folder, code + ".png"), "wb") as f:
            f.write(png(64, 48, rgb))


write_csv("parts-cp1254-semicolon.csv", "cp1254", ";", "\r\n", True)
write_csv("parts-utf8-bom-comma.csv", "utf-8", ",", "\n", False, bom=True)
write_bmecat()
write_rows("accounts-cp1254.csv", ["KULLANICI", "TIP", "CARIKOD", "SATICI", "EPOSTA", "AKTIF"], ACCOUNTS)
write_rows("invoice-lines-cp1254.csv",
           ["BELGENO", "SATIR", "KOD", "BARKOD", "ADI", "MIKTAR", "BIRIMFIYAT", "ISKONTO", "KDV"], INVOICE_LINES)
write_pictures()
