// The rows that show and change the two asset directories.
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryFile>
#include <QToolButton>
#include <QUrl>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

struct AssetRow {
  const char* key;
  const char* label;
};

// Also the validity check for a type: a value outside the enum leaves the switch and gives
// nullopt, on which the callers stop.
std::optional<AssetRow> asset_row(Options::AssetDirectoryType type) {
  switch (type) {
    case Options::Source: return AssetRow{"AssetSourceDirectory", "Source"};
    case Options::Components: return AssetRow{"AssetComponentsDirectory", "Components"};
  }
  return std::nullopt;
}

// Takes anything but Source as Components, so callers check the type first. The getters may create
// a missing directory below the root.
QString asset_directory(Options& options, Options::AssetDirectoryType type) {
  return type == Options::Source ? options.getAssetSourceDirectory() : options.getAssetComponentsDirectory();
}

void connect_open(Options& options, QToolButton* openButton, Options::AssetDirectoryType type) {
  openButton->setProperty("innerTool", true);
  // The path is looked up at click time, so a directory chosen later opens without new wiring.
  // Passing options as the context object ends the connection when it is destroyed, which keeps
  // the captured reference valid.
  QObject::connect(openButton, &QToolButton::clicked, &options, [&options, type] {
    const QString directory = asset_directory(options, type);
    if (QFileInfo::exists(directory)) QDesktopServices::openUrl(QUrl::fromLocalFile(directory));
  });
}

}  // namespace

std::function<void()> Options::registerAssetDirectoryAndReturnUpdateFunction(
    QLineEdit* edit, QToolButton* openButton, QPushButton* chooseButton, QLabel* rightsLabel,
    AssetDirectoryType type, std::function<void()> onChanged, FileDialog& fileDialog) {
  // Tested before the first connect, so an unknown type leaves the widgets untouched.
  if (!asset_row(type)) return {};
  connect_open(*this, openButton, type);
  QObject::connect(chooseButton, &QPushButton::clicked, this,
                   [this, edit, openButton, rightsLabel, type, onChanged, &fileDialog] {
                     chooseAssetDirectory(edit, openButton, rightsLabel, type, onChanged, fileDialog);
                   });
  // Holds plain pointers to the dialog and the widgets, so the returned function must not be
  // called after they are gone.
  auto update = [this, edit, openButton, rightsLabel, type] {
    checkDirectoryRights(edit, openButton, rightsLabel, asset_directory(*this, type), type);
  };
  update();
  return update;
}

void Options::registerAssetDirectoryOpen(QToolButton* openButton, AssetDirectoryType type) {
  if (type == Components) connect_open(*this, openButton, type);
}

void Options::checkDirectoryRights(QLineEdit* edit, QToolButton* openButton, QLabel* rightsLabel,
                                   const QString& directory, AssetDirectoryType type) {
  edit->setText(directory);
  const QFileInfo info(directory);
  if (info.exists() && info.isDir()) {
    // Creating a real file tests the rights more surely than reading permission bits. The
    // directory must end in '/': "/data/" probes inside it, while "/data" would probe "/datatmp"
    // next to it. Qt adds a random suffix, so an existing file "tmp" is not touched.
    QTemporaryFile probe(directory + QStringLiteral("tmp"));
    const bool writable = probe.open();
    if (writable) probe.remove();
    if (writable) {
      rightsLabel->setText(QStringLiteral("Reading and Writing Rights"));
      rightsLabel->setStyleSheet(QStringLiteral("color:rgb(140,140,140)"));
    } else if (type == Source) {
      // Source files only need to be read, so this stays in the neutral grey; the components row
      // below turns orange because files are created there.
      rightsLabel->setText(QStringLiteral("Reading Rights Only"));
      rightsLabel->setStyleSheet(QStringLiteral("color:rgb(140,140,140)"));
    } else {
      rightsLabel->setText(QStringLiteral("Reading Rights Only - choose another location to create files"));
      rightsLabel->setStyleSheet(QStringLiteral("color:rgb(230,128,0)"));
    }
    // Leaves the result on the label, where it can be read without another probe.
    rightsLabel->setProperty("WriteRights", writable);
    openButton->setEnabled(true);
    return;
  }
  if (type == Components) {
    rightsLabel->setText(QStringLiteral("Directory not found - choose another location to use or create files"));
    rightsLabel->setStyleSheet(QStringLiteral("color:rgb(195,0,66)"));
  } else {
    rightsLabel->setText(QStringLiteral("Directory not found - choose another location to create files"));
    rightsLabel->setStyleSheet(QStringLiteral("color:rgb(230,128,0)"));
  }
  rightsLabel->setProperty("WriteRights", false);
  openButton->setEnabled(false);
}

void Options::chooseAssetDirectory(QLineEdit* edit, QToolButton* openButton, QLabel* rightsLabel,
                                   AssetDirectoryType type, const std::function<void()>& onChanged,
                                   FileDialog& fileDialog) {
  const std::optional<AssetRow> row = asset_row(type);
  if (!row) return;
  QWidget* parent = Base::exists() ? Base::instance()->main_window() : nullptr;
  const std::optional<QString> chosen = fileDialog.getExistingDirectory(
      QStringLiteral("Choose ") + QString::fromLatin1(row->label) + QStringLiteral(" Directory"),
      FileDialog::Kind::AssetDirectories, parent);
  // On cancel nothing is stored and onChanged is not called.
  if (!chosen) return;
  if (!QDir(*chosen).exists()) {
    const std::wstring text = L"The selected directory does not exist!";
    KestUtil::get_logger()->log_info(L"Quorlitex", text);
    // The message box needs a StandaloneLog; with another logger the text only goes to the log.
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->queue_message_box_w(this, text);
    return;
  }
  const QString stored = *chosen + QStringLiteral("/");
  if (type == Source)
    setAssetSourceDirectory(stored);
  else
    setAssetComponentsDirectory(stored);
  // writeSettings() leaves the two directory keys out, so the choice has to be saved here. Without
  // a Base it lasts only as long as this object.
  if (Base::exists()) {
    QSettings& settings = Base::instance()->settings();
    settings.beginGroup(QStringLiteral("Options"));
    settings.setValue(QString::fromLatin1(row->key), stored);
    settings.endGroup();
  }
  // Reads the path back through the getter, so the row shows what other callers will get.
  // onChanged runs last, when member, settings and row agree.
  checkDirectoryRights(edit, openButton, rightsLabel, asset_directory(*this, type), type);
  if (onChanged) onChanged();
}

}  // namespace quorlitex
