/*
 * Validates the program's resource files and, when that fails, shows a small window asking the
 * user to install again. The overload without arguments builds the validation over the application
 * directory and passes it on; the other one validates and runs the window. The failure path spins
 * its own event loop, so a QApplication must exist and its main loop must not be running yet.
 */
#include "QuorlitexGUI/src/Standalone/GUI/application/InstallationCheck.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "foundation/deployment/ResourceFileValidation.h"

namespace quorlitex {

namespace {

const char* const kMaker = "Quorlitex";

QString corrupt_installation_text() {
  return QStringLiteral("<p style=\"font-weight:bold;\">") + QStringLiteral("Quorlitex Viewer") +
         QStringLiteral(" 3.016 (April 16, 2025)</p>A failed update may have broken your "
                        "installation.<br />") +
         QStringLiteral("Please try to re-install ") + QStringLiteral("Quorlitex Viewer") +
         QStringLiteral(" or contact ") + QString::fromLatin1(kMaker) + QStringLiteral(".<br />") +
         QStringLiteral("We apologize for the inconvenience.");
}

}  // namespace

bool check_installation() {
  auto validation = QuorlitexDeployment::ResourceFileValidation::create(
      QuorlitexDeployment::application_directory());
  return check_installation(*validation);
}

bool check_installation(QuorlitexDeployment::ResourceFileValidation& validation) {
  // A successful check returns before a widget is created or an event loop is started.
  if (validation.validate_all()) return true;

  // There is no parent to delete this window, so it is deleted by hand after the loop. The flags
  // leave a title and a close button.
  auto* window = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                          Qt::MSWindowsFixedSizeDialogHint);
  window->setObjectName(QStringLiteral("CorruptInstallation"));
  window->setWindowTitle(QStringLiteral("Corrupt Installation!"));
  auto* layout = new QVBoxLayout(window);
  auto* label = new QLabel(corrupt_installation_text(), window);
  label->setOpenExternalLinks(true);
  label->setMinimumWidth(175);
  layout->addWidget(label);
  layout->addItem(new QSpacerItem(0, 5, QSizePolicy::Fixed, QSizePolicy::Fixed));
  auto* row = new QHBoxLayout();
  // This expanding spacer and its twin after the button share the spare width equally, which
  // centres the button.
  row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* ok = new QPushButton(QStringLiteral("Ok"), window);
  ok->setDefault(true);
  ok->setFixedWidth(100);
  // Closing a visible QDialog rejects it and emits finished, so the button and the title bar's
  // close button end the loop in the same way.
  QObject::connect(ok, &QPushButton::clicked, window, &QDialog::close);
  row->addWidget(ok);
  row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addLayout(row);
  // Ties the window to the layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The window is the only one: the loop ends when it closes.
  QObject::connect(window, &QDialog::finished, qApp, &QCoreApplication::quit);
  window->show();
  QApplication::exec();
  // Safe to delete directly because exec has returned; labels, button and layouts go with it as
  // children.
  delete window;
  return false;
}

}  // namespace quorlitex
