#pragma once
// The user's options: the applied and edited values, their settings store, the process
// settings they drive, and the program's data directories.

#include <QDialog>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QVector3D>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Session/OptionValues.h"
#include "foundation/events/Signal.h"
#include "foundation/math/Color.h"

class QCloseEvent;
class QColor;
class QSettings;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quorlitex {

struct Ui_OptionsUI;

// Entry colour to QColor: each component x 255, truncated.
QColor to_qcolor(const float (&color)[4]);
// QColor components / 255 into the entry colour; a component above 255 throws
// std::invalid_argument.
void from_rgba(int r, int g, int b, int a, float (&color)[4]);
void from_qcolor(const QColor& c, float (&color)[4]);

// The current user's login name (password database, then $USER).
std::wstring current_user_name();

class FileDialog;

class Options : public QDialog {
 public:
  using OptionValues = QuorlitexCore::Option::OptionValues;
  enum AssetDirectoryType { Source = 0, Components = 1 };
  static constexpr int current_version = 3016;

  explicit Options(QWidget* parent = nullptr);
  ~Options() override;

  KestEventSystem::Signal<void(const OptionValues&)> valuesApplied;

  void load();
  void readSettings();
  void writeSettings();
  void apply();
  void restoreDefaultValues();

  // The dialog: opens it modally on a fresh copy of the applied values.
  void exec_dialog();
  // Puts the edited values into the form.
  void updateForm();
  // Lets the user choose the colour of ColorLegend entry `index`.
  void chooseColor(int index);
  // Buttons, change handlers, colour rows and style properties of the form (once, by load).
  void prepareForm();
  // Escape: asks "Save changes?" when something changed.
  void reject() override;

  Ui_OptionsUI& form() { return *ui; }
  bool isChanged() const { return changed; }
  // Row of the colours form per ColorLegend entry, -1 for none.
  const std::vector<int>& colorRowsOfLegend() const { return colorRows; }

  void setImportPreferBodyNames(bool value) { applied.ImportPreferBodyNames = value; }
  void setViolationEqual(bool value) { applied.ViolationEqual = value; }

  bool getImportPreferBodyNames() const { return applied.ImportPreferBodyNames; }
  bool getStepImportVariant() const { return applied.StepImportVariant; }
  bool getExtensionTouchableNets() const { return applied.ExtensionTouchableNets; }
  bool getExtensionRecommendedUpdates() const { return applied.ExtensionRecommendedUpdates; }
  double getGammaCorrection() const { return applied.GammaCorrection; }
  QLocale getLocale() const;
  int getRenderQuality() const { return applied.RenderQuality; }
  double getScreenshotScale() const;
  QSize getScreenshotSize() const;
  int getShading() const { return applied.Shading; }
  double getShininess() const { return applied.Shininess; }
  int getToolboxCameraMode() const { return applied.ToolboxCameraMode; }
  int getToolboxCameraProjection() const { return applied.ToolboxCameraProjection; }
  int getToolboxColorMode() const { return applied.ToolboxColorMode; }
  bool getUsabilityImprovedTransparency() const { return applied.UsabilityImprovedTransparency; }
  double getUsabilityGoto() const { return applied.UsabilityGoto; }
  QString getUsername() const;
  bool getViolationEqual() const { return applied.ViolationEqual; }
  std::uint32_t getPerformanceCores() const { return applied.PerformanceCores; }
  double getClearanceError() const { return applied.ClearanceError; }
  double getCreepageError() const { return applied.CreepageError; }

  KestUtil::Color getColor(const QString& key) const;
  QVector3D getColorVector(const QString& key) const;

  const OptionValues& appliedValues() const { return applied; }
  OptionValues& editedValues() { return edited; }
  std::uint32_t getProcessorCount() const { return processorCount; }

  // Data directories: '/' separated with a trailing '/'. The getters may run on any thread;
  // missing directories are created under a lock.
  void initializeDirectories();
  QString getRootDirectory();
  QString getSubDirectory(const QString& name);
  QString getAutoSaveDirectory() { return getSubDirectory("AutoSave/"); }
  QString getTemporaryDirectory() { return getSubDirectory("Temporary/"); }
  QString getTrailDirectory() { return getSubDirectory("Trail Files/"); }
  std::optional<std::wstring> getReportDirectory();
  std::optional<std::wstring> getUpdaterDirectory();
  std::optional<std::wstring> findTemporaryDirectory();
  QString getAssetSourceDirectory();
  QString getAssetComponentsDirectory();
  // Stored with a trailing '/'.
  void setAssetSourceDirectory(const QString& path);
  void setAssetComponentsDirectory(const QString& path);

  // A row of four widgets showing an asset directory: its path, an open button, a choose
  // button and the rights label (property "WriteRights"). Returns the function that shows the
  // row again; an unknown type wires nothing and returns an empty function.
  std::function<void()> registerAssetDirectoryAndReturnUpdateFunction(
      QLineEdit* edit, QToolButton* openButton, QPushButton* chooseButton, QLabel* rightsLabel,
      AssetDirectoryType type, std::function<void()> onChanged, FileDialog& fileDialog);
  // Components: the button opens the components directory; any other type: nothing.
  void registerAssetDirectoryOpen(QToolButton* openButton, AssetDirectoryType type);
  // Shows `directory` and whether a file can be created in it.
  static void checkDirectoryRights(QLineEdit* edit, QToolButton* openButton, QLabel* rightsLabel,
                                   const QString& directory, AssetDirectoryType type);
  // The choose button of a row: a chosen existing directory is stored at once (member and
  // settings, not subject to the dialog's Save or Cancel).
  void chooseAssetDirectory(QLineEdit* edit, QToolButton* openButton, QLabel* rightsLabel,
                            AssetDirectoryType type, const std::function<void()>& onChanged,
                            FileDialog& fileDialog);

  // Legacy settings of older versions, read with group "Options" open.
  void migrateTrailDirectory(QSettings& settings);
  void migrateWorkingDirectory(QSettings& settings, QString& source, QString& components);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Asks "Save changes?" when the edits may differ; true when the dialog may close.
  bool confirmClose();
  std::optional<std::wstring> optionalSubDirectory(const QString& name);
  QString assetDirectory(QString& member);
  QString computeRoot() const;

  std::unique_ptr<Ui_OptionsUI> ui;
  bool formPrepared = false;
  bool changed = false;
  std::uint32_t processorCount;
  OptionValues applied;
  OptionValues edited;
  std::vector<int> colorRows;

  mutable std::mutex directoryMutex;  // guards the three strings and directory creation
  QString rootDirectory;
  QString assetSourceDirectory;
  QString assetComponentsDirectory;
};

}  // namespace quorlitex
