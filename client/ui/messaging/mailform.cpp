/*
 * Lets the user mail a subject and a text to the server, together with the details on this
 * computer's card. VirgulluMetin turns the text's lines into one comma-separated string.
 * Button2Click checks both boxes, disables the send button, then runs the card lookup and the send
 * in a worker. The completion shows the result and enables the button again. The disabled button
 * doubles as the busy flag: Gonderiliyor reads it, and Button1Click and reject refuse to close the
 * form while it is set.
 */
#include "ui/messaging/mailform.h"

#include "platform/identity.h"
#include "server/async.h"
#include "server/callpatterns.h"
#include "ui/common/mesajgoster.h"

#include <wire/mobilstokunit.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Quotes a line only when it holds a character up to space (blanks and control characters), a
// comma or a double quote, and doubles any inner quotes. So ab, c,d and x"y give ab,"c,d","x""y".
// An empty line stays empty, so a followed by an empty line gives "a,".
QString VirgulluMetin(const QStringList &satirlar)
{
  QStringList parts;
  parts.reserve(satirlar.size());
  for (const QString &line : satirlar) {
    bool quote = false;
    for (const QChar c : line)
      if (c.unicode() <= u' ' || c == u',' || c == u'"') {
        quote = true;
        break;
      }
    if (quote) {
      QString inner = line;
      inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      parts.append(QLatin1Char('"') + inner + QLatin1Char('"'));
    } else {
      parts.append(line);
    }
  }
  return parts.join(QLatin1Char(','));
}

Tmailform::Tmailform(QWidget *AOwner, const ServerConnection &_c, const TSonucBilgisi &_b)
    : QDialog(AOwner), con(_c.clone()), idsi_(BilgisayarIdAl())
{
  setObjectName(QStringLiteral("Tmailform"));
  setWindowTitle(QStringLiteral("Mail Gönder"));
  Bilgim.Kopyala(_b);
  resize(671, 451);

  baslik = new QLineEdit;
  baslik->setObjectName(QStringLiteral("baslik"));
  baslik->setFixedWidth(560);
  konu = new QPlainTextEdit;
  konu->setObjectName(QStringLiteral("konu"));
  konu->setMinimumSize(560, 324);
  konu->setLineWrapMode(QPlainTextEdit::NoWrap); // both scroll bars
  Button2 = new QPushButton(QStringLiteral("Gönder"));
  Button1 = new QPushButton(QStringLiteral("Kapat"));
  for (QPushButton *b : {Button1, Button2}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(110);
  }

  auto *fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Konu:")), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  fields->addWidget(baslik, 0, 1);
  fields->addWidget(new QLabel(QStringLiteral("Mail:")), 1, 0, Qt::AlignRight | Qt::AlignTop);
  fields->addWidget(konu, 1, 1);
  fields->setColumnStretch(1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(Button2);
  buttons->addStretch();
  buttons->addWidget(Button1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->addLayout(fields, 1);
  layout->addLayout(buttons);

  connect(Button2, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button2Click(); }); });
  connect(Button1, &QPushButton::clicked, this, &Tmailform::Button1Click);
  baslik->setFocus();
}

Tmailform::~Tmailform() = default;

bool Tmailform::Gonderiliyor() const
{
  // A disabled send button means a send is running. Only Button2Click disables it, and only its
  // completion enables it again.
  return !Button2->isEnabled();
}

void Tmailform::Button2Click()
{
  // A second click while a send is running does nothing.
  if (Gonderiliyor())
    return;
  if (baslik->text().trimmed().isEmpty()) {
    baslik->selectAll();
    baslik->setFocus();
    MesajGoster(QStringLiteral("Lütfen Başlık Giriniz !"), mtWarning, msgButtons({mbOK}), 0, mbOK);
    return;
  }
  if (konu->toPlainText().trimmed().isEmpty()) {
    konu->selectAll();
    konu->setFocus();
    MesajGoster(QStringLiteral("Lütfen Konu Giriniz !"), mtWarning, msgButtons({mbOK}), 0, mbOK);
    return;
  }
  Button2->setEnabled(false);
  enum class Sonuc { Gonderildi, Hata, BaglantiYok };
  // The result starts as Hata, so a worker that finds no card, or that throws, reports an error.
  auto sonuc = std::make_shared<Sonuc>(Sonuc::Hata);
  const QString konuBasligi = baslik->text();
  // The text is split on line feeds first, so each line becomes one comma-separated value.
  const QString metin = VirgulluMetin(konu->toPlainText().split(QLatin1Char('\n')));
  ServerConnection *c = con.get(); // the form stays open while the send runs
  // The id is copied into the worker's capture rather than read through `this`.
  const QString idsi = idsi_;
  Async([c, idsi, konuBasligi, metin, sonuc] {
    try {
      const bool connected = CallOnMainConnection(*c, [&](TServerMethods1Client &client) {
        ClientRef<TMobilCariBilgisi> kart = client.MobilCariBilgisiGetir(0, idsi);
        if (!kart)
          return;
        // A second client object on the same connection sends the mail.
        TServerMethods1Client gonderen(*c);
        // The card carries the user's password; a mail is no place for it.
        gonderen.MailGonserCariNormal(idsi, konuBasligi, kart->CARIADI(), kart->ADRES1(), kart->ADRES2(),
                                      kart->ILCE(), kart->SEHIR(), kart->TEL1(), kart->FAX1(),
                                      kart->VERGIDAIRESI(), kart->VERGINO(), kart->YETKILI(),
                                      kart->KULLANICIADI(), QString(), kart->MAIL(), QString(), metin);
        *sonuc = Sonuc::Gonderildi;
      });
      // No connection sets BaglantiYok, and the completion shows no message of its own for it.
      if (!connected)
        *sonuc = Sonuc::BaglantiYok;
    } catch (...) {
      *sonuc = Sonuc::Hata;
    }
  })->Await([this, sonuc] {
    // Shows the message matching the result, then enables the send button again in every case.
    if (*sonuc == Sonuc::Gonderildi)
      MesajGoster(QStringLiteral("Mail Gönderildi !"), mtInformation, msgButtons({mbOK}), 0, mbOK);
    else if (*sonuc == Sonuc::Hata)
      MesajGoster(QStringLiteral("Mail Göndermede Hata\r\nLütfen Tekrar Deneyin !"), mtError,
                  msgButtons({mbOK}), 0, mbOK);
    Button2->setEnabled(true);
  });
}

void Tmailform::Button1Click()
{
  // Closing is refused while a send runs, because the worker still uses the connection that the
  // form owns.
  if (!Gonderiliyor())
    QDialog::reject();
}

void Tmailform::reject()
{
  // Escape and the window's close button reach reject, so they pass through the same busy check.
  Button1Click();
}
