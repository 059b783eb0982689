// The baseline of bench_startup: a bare Qt Widgets dialog of about the login
// window's size and content, ended by the same start-up probe the program
// uses the moment it is on screen.

#include "../client/platform/startupprobe.h"

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

int main(int argc, char *argv[])
{
  QApplication app(argc, argv);
  StartupProbe::installIfAsked(app);
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Giriş"));
  auto *layout = new QFormLayout(&dialog);
  layout->addRow(QStringLiteral("Kullanıcı Adı"), new QLineEdit);
  layout->addRow(QStringLiteral("Şifre"), new QLineEdit);
  layout->addRow(new QPushButton(QStringLiteral("Giriş")));
  dialog.show();
  return app.exec();
}
