/*
 * Lists every announcement as a picture item that can be double-clicked. Each time the tab is
 * shown, sTabSheetduyuruShow loads the whole list through ListLoader. The worker fetches the list,
 * decodes the pictures and scales them to 605x400. The user-interface thread then replaces the
 * items. A double-click emits searchTextChosen with the item's search text, and a failed load
 * shows an error box.
 */
#include "ui/main/announcementspage.h"

#include "server/async.h"
#include "server/servermethods.h"
#include "ui/common/listloader.h"
#include "ui/common/mesajgoster.h"
#include "ui/content/resimmetni.h"

#include <wire/mobilstokunit.h>

#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
struct Duyuru {
  QImage resim;
  QString baslik;
  QString arama;
};
} // namespace

AnnouncementsPage::AnnouncementsPage(const MainWindowContext &context) : MainPage(context, "sTabSheetduyuru")
{
  cxGridduyuru = new QListWidget;
  cxGridduyuru->setObjectName(QStringLiteral("cxGridduyuru"));
  // The icon size matches the worker's 605x400 scaling; the item size hint of 615x405 leaves a
  // margin around it.
  cxGridduyuru->setIconSize(QSize(605, 400));
  cxGridduyuru->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  cxGridduyuru->setSelectionMode(QAbstractItemView::SingleSelection);
  cxGridduyuru->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cxGridduyuru->setSpacing(2);
  connect(cxGridduyuru, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem *item) { emit searchTextChosen(item->data(Qt::UserRole + 1).toString()); });
  loader_ = new ListLoader(this, nullptr, busyIndicator());
  // The list is disabled while a load runs.
  loader_->setAlsoDisabled({cxGridduyuru});
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cxGridduyuru);
}

bool AnnouncementsPage::isLoading() const
{
  return loader_->isLoading();
}

void AnnouncementsPage::sTabSheetduyuruShow()
{
  // Showing the tab again during a load starts no second load.
  if (loader_->isLoading())
    return;
  // The pictures are decoded on the worker; only the list items are made
  // on the user-interface thread.
  loader_->load<QList<Duyuru>>(
      bagc(),
      [](TServerMethods1Client &client) {
        ClientRef<TAcilisEkranlariki> hepsi = client.AcilisEkranlarVer2();
        QList<Duyuru> list;
        // A missing list gives an empty result, which clears the grid.
        if (hepsi)
          for (const auto &ekran : hepsi->Ekranlar().items) {
            Duyuru d;
            // A null entry is kept as an empty item. A picture that fails to decode leaves a null
            // image, so that item gets no icon.
            if (ekran && !ekran->Resim().isEmpty())
              d.resim = QImage::fromData(ResimMetniCoz(ekran->Resim()))
                            .scaled(605, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (ekran) {
              d.baslik = ekran->Baslik();
              d.arama = ekran->Arama();
            }
            list.append(d);
          }
        return list;
      },
      [this](QList<Duyuru> &&duyurular) {
        // Each load replaces the previous items, so the list holds only the last answer.
        cxGridduyuru->clear();
        for (const Duyuru &d : duyurular) {
          auto *item = new QListWidgetItem;
          if (!d.resim.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(d.resim)));
          item->setSizeHint(QSize(615, 405));
          item->setToolTip(d.baslik);
          item->setData(Qt::UserRole, d.baslik);
          item->setData(Qt::UserRole + 1, d.arama);
          cxGridduyuru->addItem(item);
        }
      },
      [](const ListLoader::Outcome &outcome) {
        if (!outcome.ok)
          MesajGoster(ListLoader::message(outcome), mtError, msgButtons({mbOK}), 0, mbOK);
      });
}
