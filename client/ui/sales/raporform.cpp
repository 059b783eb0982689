/*
 * Shows two server-computed reports for a chosen date range in tabs: received orders grouped per
 * salesperson in a tree, and sold stock items in a data grid. Göster asks the server for whichever
 * tab is current and loads the answer into that tab's dataset, siparis or stok. For orders,
 * SaticiGruplari buckets the rows by salesperson, and siparisleriGoster turns the buckets into
 * pairs of top-level items, a group row followed by its footer row. grupSatiri and grupAltBilgisi
 * depend on that strict pairing. The stock grid reads stok directly and is detached from it in the
 * destructor.
 */
#include "ui/sales/raporform.h"

#include "data/formats.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/common/fielddictionary.h"
#include "ui/common/listloader.h"
#include "widgets/columnfooter.h"
#include "widgets/datagrid.h"

#include <wire/baglantiu.h>
#include <wire/value.h>

#include <QCollator>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The order tree's columns in display order; a name's position is its column number, so
// kTarihKolonu and kTutarKolonu must stay the positions of TARIH and TUTAR in this list.
const char *const kSiparisKolonlari[] = {"TARIH", "VERGI",   "NETTUTAR", "TUTAR", "KARGO",   "TESLIM",
                                         "VEREN", "CARIKOD", "CARIADI",  "DURUM", "KARGOADI"};
constexpr int kTarihKolonu = 0;
constexpr int kTutarKolonu = 3;
const QColor kAltBilgiRengi(232, 235, 239);

// Finds a field's column by linear search over kSiparisKolonlari; "TUTAR" gives 3, while a name
// not listed, such as "SATICIADI", gives -1.
int kolonNo(const QString &alan)
{
  for (int c = 0; c < int(std::size(kSiparisKolonlari)); ++c)
    if (alan == QLatin1String(kSiparisKolonlari[c]))
      return c;
  return -1;
}

} // namespace

QList<SaticiGrubu> SaticiGruplari(const ClientDataSet &siparis)
{
  QList<SaticiGrubu> gruplar;
  const Field *satici = siparis.FindField(QStringLiteral("SATICIADI"));
  const Field *tutar = siparis.FindField(QStringLiteral("TUTAR"));
  QHash<QString, qsizetype> sira;
  for (int row = 0; row < siparis.RecordCount(); ++row) {
    const QString name = satici ? siparis.CellText(row, satici->Index()) : QString();
    auto found = sira.constFind(name);
    if (found == sira.cend()) {
      found = sira.insert(name, gruplar.size());
      gruplar.append({.satici = name});
    }
    SaticiGrubu &grup = gruplar[found.value()];
    grup.satirlar.append(row);
    // The running sum is passed through IkiHaneYuvarla after each row, not once at the end.
    grup.tutar = IkiHaneYuvarla(grup.tutar + (tutar ? siparis.CellValue(row, tutar->Index()).toDouble() : 0));
  }
  // Sorting happens after grouping, so each group's rows stay in dataset order; stable_sort also
  // keeps first-seen order among names the collator ranks equal, such as names differing only in
  // case.
  QCollator turkce(QLocale(QLocale::Turkish, QLocale::Turkey));
  turkce.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(gruplar.begin(), gruplar.end(), [&turkce](const SaticiGrubu &a, const SaticiGrubu &b) {
    return turkce.compare(a.satici, b.satici) < 0;
  });
  return gruplar;
}

// The dialog clones its own connection but keeps only a reference to sbilgi, so the caller's
// record must outlive the dialog.
Traporform::Traporform(QWidget *owner, const ServerConnection &bagc, const TSonucBilgisi &sbilgi_)
    : QDialog(owner), bag(bagc.clone()), sbilgi(sbilgi_)
{
  setObjectName(QStringLiteral("Traporform"));
  setWindowTitle(QStringLiteral("Raporlar"));
  const QDateTime now = QDateTime::currentDateTime();
  tarih1 = new QDateTimeEdit(now);
  tarih2 = new QDateTimeEdit(now);
  for (QDateTimeEdit *t : {tarih1, tarih2}) {
    t->setCalendarPopup(true);
    t->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  }
  Button1 = new QPushButton(QStringLiteral("Göster"));
  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Tarihler")));
  top->addWidget(tarih1);
  top->addWidget(tarih2);
  top->addWidget(Button1);
  top->addStretch();

  cxGrid1 = new QTreeWidget;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  QStringList headers;
  for (const char *field : kSiparisKolonlari)
    headers << QString::fromLatin1(field);
  cxGrid1->setHeaderLabels(headers);
  cxGrid1->setAlternatingRowColors(true);
  cxGrid1->setUniformRowHeights(true);
  // The footer is laid against the tree's header so its texts sit under the same columns as the
  // tree's cells.
  siparisToplam = new ColumnFooter(cxGrid1, cxGrid1->header());
  siparisToplam->setObjectName(QStringLiteral("siparisToplam"));
  tabsiparis = new QWidget;
  auto *siparisLayout = new QVBoxLayout(tabsiparis);
  siparisLayout->addWidget(cxGrid1, 1);
  siparisLayout->addWidget(siparisToplam);

  cxGrid2 = new DataGrid;
  using K = CellKind;
  const QList<GridColumn> columns = {
      Kolon("BARKOD", {.caption = "", .weight = 1}),
      Kolon("KOD", {.caption = "", .weight = 1}),
      Kolon("ADI", {.caption = "", .weight = 1, .kind = K::Text}),
      Kolon("DEPARTMAN"),
      Kolon("MIKTAR", {.caption = "", .kind = K::Money, .footer = FooterKind::Sum}),
      Kolon("NETTUTAR", {.caption = "", .footer = FooterKind::Sum}),
      Kolon("TLVERGI", {.footer = FooterKind::Sum}),
      Kolon("TUTAR", {.caption = "", .footer = FooterKind::Sum}),
  };
  cxGrid2->setColumns(columns);
  // The grid reads stok directly; the destructor must clear this pointer again.
  cxGrid2->setDataSet(&stok);
  tabstok = new QWidget;
  auto *stokLayout = new QVBoxLayout(tabstok);
  stokLayout->addWidget(cxGrid2);

  sayfalar = new QTabWidget;
  sayfalar->addTab(tabsiparis, QStringLiteral("Alınan Siparişler"));
  sayfalar->addTab(tabstok, QStringLiteral("Satılan Stoklar"));
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(sayfalar, 1);
  resize(1000, 700);
}

Traporform::~Traporform()
{
  // Members such as stok are destroyed right after this body, while the grid, a child widget, is
  // deleted only later by QDialog's destructor; detaching it first keeps the grid from referring
  // to a destroyed dataset.
  cxGrid2->setDataSet(nullptr);
}

void Traporform::Button1Click()
{
  // The tab shown at click time decides which report is requested and which dataset is refilled;
  // the other tab keeps its earlier data.
  const bool siparisler = sayfalar->currentWidget() == tabsiparis;
  // Each click builds a fresh copy of sbilgi, whose ownership is moved into the server method.
  auto bilgi = std::make_unique<TSonucBilgisi>();
  bilgi->Kopyala(sbilgi);
  // Whole day numbers: only the date of each picker counts.
  const double gun1 = wire::toOleDate(tarih1->date().startOfDay());
  const double gun2 = wire::toOleDate(tarih2->date().startOfDay());
  ClientDataSet &ds = siparisler ? siparis : stok;
  const bool baglandi = CallOnMainConnection(
      *bag,
      [&](TServerMethods1Client &client) {
        // Only the stock grid is handed to the loader; the order tree is rebuilt afterwards by
        // siparisleriGoster, outside the load.
        ListLoader(this, siparisler ? nullptr : cxGrid2, nullptr).loadHere([&] {
          ClientRef<DBXReader> reader = siparisler
                                            ? client.RaporAlinanSiparisler(std::move(bilgi), gun1, gun2)
                                            : client.RaporEnCokSatilanStoklar(std::move(bilgi), gun1, gun2);
          // Controls stay off while the data is replaced. A null reader loads an empty table, not
          // the previous report.
          const ControlsOff controlsOff(ds);
          ds.SetData(reader ? wire::TableMap(reader->table()) : wire::TableMap{});
          ParaBicimiUygula(ds);
          if (!siparisler)
            ds.First();
        });
      },
      0);
  // When the connection call does not succeed, neither view is rebuilt or resized.
  if (!baglandi)
    return;
  if (siparisler)
    siparisleriGoster();
  else
    cxGrid2->bestFit();
}

void Traporform::siparisleriGoster()
{
  // Per salesperson a collapsed group row, then its footer, which stays in
  // sight when the group is collapsed: the count of orders under TARIH and
  // the sum of TUTAR under TUTAR.
  cxGrid1->clear();
  // One dataset field index per order column, or -1 for a column the answer lacks; such a column
  // then shows empty cells.
  QList<int> fields;
  for (const char *name : kSiparisKolonlari) {
    const Field *f = siparis.FindField(QString::fromLatin1(name));
    fields.append(f ? f->Index() : -1);
  }
  auto sagaYasla = [](QTreeWidgetItem *item, int from, int to) {
    for (int c = from; c <= to; ++c)
      item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  };
  double toplam = 0;
  for (const SaticiGrubu &grup : SaticiGruplari(siparis)) {
    // The group row shows the name and its order count, e.g. "ALİ  (3)", spanning all columns. The
    // name is also stored under UserRole so grupSatiri can find the row.
    auto *group =
        new QTreeWidgetItem({QStringLiteral("%1  (%2)").arg(grup.satici).arg(grup.satirlar.size())});
    group->setData(0, Qt::UserRole, grup.satici);
    group->setFirstColumnSpanned(true);
    QFont bold = group->font(0);
    bold.setBold(true);
    group->setFont(0, bold);
    for (int row : grup.satirlar) {
      QStringList cells;
      for (int field : fields)
        cells << (field < 0 ? QString() : siparis.CellText(row, field));
      auto *item = new QTreeWidgetItem(cells);
      // Columns 1 to 3 are VERGI, NETTUTAR and TUTAR, right-aligned as amounts.
      sagaYasla(item, 1, 3);
      group->addChild(item);
    }
    auto *footer = new QTreeWidgetItem;
    // With only the enabled flag, the footer row cannot be selected.
    footer->setFlags(Qt::ItemIsEnabled);
    footer->setData(0, Qt::UserRole, grup.satici);
    footer->setText(kTarihKolonu, QString::number(grup.satirlar.size()));
    footer->setText(kTutarKolonu, FormatFloat(kParaBicimi, grup.tutar));
    sagaYasla(footer, 0, 3);
    for (int c = 0; c < cxGrid1->columnCount(); ++c) {
      footer->setBackground(c, kAltBilgiRengi);
      footer->setFont(c, bold);
    }
    // Group and footer are added back to back, so groups sit at even top-level indices, which
    // grupSatiri relies on.
    cxGrid1->addTopLevelItem(group);
    cxGrid1->addTopLevelItem(footer);
    // The grand total is the sum of the group sums, passed through IkiHaneYuvarla at each step as
    // they were.
    toplam = IkiHaneYuvarla(toplam + grup.tutar);
  }
  // Widths from every row, not only the group rows in sight: no amount or
  // code is cut when a group opens.
  cxGrid1->expandAll();
  for (int c = 0; c < cxGrid1->columnCount(); ++c)
    cxGrid1->resizeColumnToContents(c);
  cxGrid1->collapseAll();
  // The overall count is the dataset's record count; it equals the sum of the group counts, since
  // SaticiGruplari puts every row into exactly one group.
  siparisToplam->setTexts({{kTarihKolonu, QString::number(siparis.RecordCount())},
                           {kTutarKolonu, FormatFloat(kParaBicimi, toplam)}});
  // A total is never cut: a column narrower than its total widens.
  const QFontMetrics metrics(siparisToplam->textFont());
  for (auto it = siparisToplam->texts().cbegin(); it != siparisToplam->texts().cend(); ++it) {
    // E.g. a total whose text is 80 wide needs a section of at least 96; sections already that
    // wide are left as they are.
    const int needed = metrics.horizontalAdvance(it.value()) + 16;
    if (cxGrid1->header()->sectionSize(it.key()) < needed)
      cxGrid1->header()->resizeSection(it.key(), needed);
  }
}

// Checks only the even top-level indices, which hold the group rows; i + 1 < count also requires a
// footer after each one. Returns the first group whose stored name matches, or null.
QTreeWidgetItem *Traporform::grupSatiri(const QString &satici) const
{
  for (int i = 0; i + 1 < cxGrid1->topLevelItemCount(); i += 2)
    if (cxGrid1->topLevelItem(i)->data(0, Qt::UserRole).toString() == satici)
      return cxGrid1->topLevelItem(i);
  return nullptr;
}

QTreeWidgetItem *Traporform::grupAltBilgisi(const QString &satici) const
{
  QTreeWidgetItem *group = grupSatiri(satici);
  // The footer is the item directly after its group.
  return group ? cxGrid1->topLevelItem(cxGrid1->indexOfTopLevelItem(group) + 1) : nullptr;
}

QString Traporform::toplamMetni(const QString &alan) const
{
  // A field outside the order columns is looked up as column -1.
  return siparisToplam->texts().value(kolonNo(alan));
}
