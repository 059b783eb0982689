/*
 * Builds and opens the collection detail window. TahsilatAyrintisiAc creates the dialog on the
 * stack, loads the collection's lines into TAH and asks for the online payment number inside the
 * same connection callback, then applies the money format and shows the dialog modally. The grid
 * reads TAH directly, so the destructor detaches it before TAH goes. The payment number decides
 * whether "PDF Al" is visible, and belgeyazClick uses it with the connection kept in bagc to fetch
 * the receipt into a file and open that file with the shell.
 */
#include "ui/account/ayrinti_tahsilat.h"

#include "platform/kabuk.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/account/ekstre.h"
#include "ui/common/excelkaydet.h"
#include "ui/common/gridsetup.h"
#include "ui/common/listloader.h"
#include "ui/common/streamsave.h"
#include "widgets/datagrid.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

std::function<int(Tayrinti_tahsilat &)> Tayrinti_tahsilat::ExecHook;

Tayrinti_tahsilat::Tayrinti_tahsilat(QWidget *owner, ServerConnection &connection)
    : QDialog(owner), bagc(connection)
{
  setObjectName(QStringLiteral("Tayrinti_tahsilat"));
  setWindowTitle(QStringLiteral("Evrak Ayrıntı"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);

  cxGrid1 = new DataGrid;
  cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
  cxGrid1->setColumns(TahsilatKolonlari());
  cxGrid1->setDataSet(&TAH);
  SetUpListGrid(*cxGrid1);
  // Widths follow the column weights on every resize, over the grid's own width rather than the
  // screen's width used by the order windows.
  connect(cxGrid1, &DataGrid::resized, this, [this] { cxGrid1->applyWeightedWidths(cxGrid1->width()); });

  belgeyaz = new QPushButton(QIcon(QStringLiteral(":/icons/pdf.svg")), QStringLiteral("PDF Al"));
  Kapat = new QPushButton(QIcon(QStringLiteral(":/icons/hayir.svg")), QStringLiteral("Kapat"));
  excelKaydet = new QPushButton(QIcon(QStringLiteral(":/icons/excel.svg")), QStringLiteral("Excel Kaydet"));
  belgeyaz->setObjectName(QStringLiteral("belgeyaz"));
  Kapat->setObjectName(QStringLiteral("Kapat"));
  excelKaydet->setObjectName(QStringLiteral("excelKaydet"));
  for (QPushButton *b : {belgeyaz, excelKaydet, Kapat}) {
    b->setFixedSize(150, 52);
    b->setIconSize(QSize(24, 24));
    b->setAutoDefault(false);
  }
  // Stays hidden until TahsilatAyrintisiAc learns that an online payment stands behind the
  // collection.
  belgeyaz->hide();
  connect(belgeyaz, &QPushButton::clicked, this, [this] { RunGuarded([this] { belgeyazClick(); }); });
  connect(excelKaydet, &QPushButton::clicked, this, [this] { ExcelKaydetClick(); });
  connect(Kapat, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 4, 4, 4);
  buttons->addStretch();
  buttons->addWidget(belgeyaz);
  buttons->addWidget(excelKaydet);
  buttons->addWidget(Kapat);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(cxGrid1, 1);
  layout->addLayout(buttons);
  resize(1064, 529);
}

// The lines go before the grid does: the grid lets go of them first.
Tayrinti_tahsilat::~Tayrinti_tahsilat()
{
  cxGrid1->setDataSet(nullptr);
}

void Tayrinti_tahsilat::EnIyile()
{
  ParaBicimiUygula(TAH);
}

void Tayrinti_tahsilat::belgeyazClick()
{
  const QString path = MakbuzDosyasi(sirano);
  // An older receipt file is removed first, so the existence check below only finds a file written
  // by this fetch.
  QFile::remove(path);
  CallOnMainConnectionNoRetry(bagc, [&](TServerMethods1Client &client) {
    // Errors while fetching or saving are caught here, so a failed fetch is not reported and, with
    // no file left, nothing is opened.
    try {
      qint64 boy = 0;
      ClientRef<MemoryStream> stream = client.SAnalPosPdfVer(sirano, boy);
      AkisiKaydet(stream.get(), boy, path);
    } catch (const std::exception &) {
      // A receipt that cannot be fetched is simply not opened.
    }
  });
  if (QFile::exists(path))
    KabuktaAc(path);
}

void Tayrinti_tahsilat::ExcelKaydetClick()
{
  ExcelKaydet(this, *cxGrid1);
}

void TahsilatAyrintisiAc(QWidget *owner, ServerConnection &bagc, qint32 idno)
{
  Tayrinti_tahsilat window(owner, bagc);
  // Stays 0 when the server cannot be reached, which keeps "PDF Al" hidden.
  int sirano = 0;
  ListLoader(&window, window.cxGrid1, nullptr).loadHere([&] {
    CallOnMainConnection(bagc, [&](TServerMethods1Client &client) {
      ClientRef<DBXReader> reader = client.Tahsilat(idno);
      sirano = client.SanalposSiranoVer(idno);
      const ControlsOff controlsOff(window.TAH);
      if (reader)
        window.TAH.CopyFromTable(reader->table());
    });
  });
  // Runs even when nothing was loaded; the format applies to whatever fields TAH has.
  window.EnIyile();
  // Only a positive payment number shows "PDF Al"; the number is kept for belgeyazClick.
  window.belgeyaz->setVisible(sirano > 0);
  window.sirano = sirano;
  if (Tayrinti_tahsilat::ExecHook)
    Tayrinti_tahsilat::ExecHook(window);
  else
    window.exec();
}
