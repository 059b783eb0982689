/*
 * Builds a fresh balance orders window each time the tab is shown, and frees it on hide or
 * destruction. Show gives the window the page's connection and dealer before choosing columns,
 * embeds it in the layout and loads it last.
 */
#include "ui/account/balancespage.h"

#include "server/async.h"
#include "ui/account/bakiyeler.h"
#include "ui/account/bakiyesiparisler.h"

#include <wire/baglantiu.h>

#include <QVBoxLayout>

BalancesPage::BalancesPage(const MainWindowContext &context) : MainPage(context, "sTabbakiyeler")
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

BalancesPage::~BalancesPage()
{
  sTabbakiyelerHide();
}

void BalancesPage::sTabbakiyelerShow()
{
  // Frees any window from an earlier show, so at most one exists at a time.
  sTabbakiyelerHide();
  auto *window = new Tbakiyesiparisler(this);
  benimbakiyesiparisler = window;
  window->bagim = &bagc();
  window->bilgi = &sbilgi();
  window->KolonlariUygula(BakiyeAcilisi::Sekme, sbilgi().MusteriTipi());
  window->Gom(); // inside the tab, without a border
  layout()->addWidget(window);
  window->show();
  // A failed load leaves the window empty; the error says why.
  RunGuarded([window] { window->BakiyeAlalim(); });
}

void BalancesPage::sTabbakiyelerHide()
{
  // Deleting null does nothing, so hiding twice frees nothing more.
  delete benimbakiyesiparisler;
  benimbakiyesiparisler = nullptr;
}
