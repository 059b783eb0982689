#pragma once
// The account statement's rules that need no window: the column tables of
// the statement, the invoice lines and the collection lines, the running
// balance, which document window a movement opens, the invoice totals and the
// receipt's file.

#include "widgets/datagrid.h"

class ClientDataSet;
class QString;

// The statement ("Cari Ekstre"): every cell a left-aligned label, sums of
// "Borç" and "Alacak" in the footer.
QList<GridColumn> EkstreKolonlari();
// The invoice lines of "Evrak Ayrıntısı".
QList<GridColumn> FaturaKolonlari();
// The collection lines of "Evrak Ayrıntı"; the headers are the field names.
QList<GridColumn> TahsilatKolonlari();

// Writes the running balance into BAKIYE and its side into D over every row,
// in the dataset's order: "B" while the balance is a debit, "A" while it is a
// credit, a single blank at zero. The balance is rounded to two decimals
// before its sign is read, so cents that cancel out leave no letter. An
// empty BORC or ALACAK counts as zero. The cursor ends on the first row.
void BakiyeHesapla(ClientDataSet &ekstre);

// The window a movement opens, by its type name (case-sensitive): "Tediye"
// and "Tahsilat" the collection window, any name containing "Fatura" the
// invoice window, anything else none.
enum class EvrakPenceresi { Yok, Tahsilat, Fatura };
EvrakPenceresi EvrakPenceresiBul(const QString &turAdi);

// The five totals of an invoice from the first row of FaturaAltGetir's
// answer; all zero without a row.
struct FaturaToplami {
  double toplam = 0;  // TOPLAM
  double indirim = 0; // TOPLAMINDIRIM
  double matrah = 0;  // MATRAH
  double kdv = 0;     // KDVTUTAR
  double genel = 0;   // KDVDAHIL
};
FaturaToplami FaturaToplamiOku(ClientDataSet &alt);

// Where the receipt of online payment `sirano` is saved: the documents
// folder, "sanalposodeme" + the number + ".pdf".
QString MakbuzDosyasi(int sirano);
