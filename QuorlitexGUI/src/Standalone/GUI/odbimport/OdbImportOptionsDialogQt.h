#pragma once
// The board import options dialog: the form with its six sections bound to the caller's
// options, "Import", "Set Default" and "Cancel"; and the factory that makes it and the step
// question for the reader.

#include <QDialog>

#include <memory>
#include <string>

#include "KestECAD/src/OdbImport/OdbImportDialogs.h"
#include "ui_OdbImportOptionsUI.h"

class QSettings;

namespace KestECAD {
class OdbNameMatching;
}

namespace quorlitex {

class FileDialog;
class Options;
class QtFactory;
class QtResources;
class OdbImportOptionsDialogQtFolding;
class OdbImportOptionsDialogQtNameSection;
class OdbImportOptionsDialogQtLayerSection;
class OdbImportOptionsDialogQtComponentSection;
class OdbImportOptionsDialogQtThresholdSection;
class OdbImportOptionsDialogQtMaterialSection;
class OdbImportOptionsDialogQtColorSection;

class OdbImportOptionsDialogQt final : public KestECAD::OdbImportOptionsDialog, public QDialog {
 public:
  OdbImportOptionsDialogQt(Options* option_store, QtFactory& factory, FileDialog& files, const QtResources& resources,
                           std::unique_ptr<KestECAD::OdbNameMatching> matching, KestECAD::OdbImportOptions& options);
  ~OdbImportOptionsDialogQt() override;

  // Modal; true when "Import" closed it.
  bool run() override;

  Ui_OdbImportOptionsUI& ui() { return form; }
  OdbImportOptionsDialogQtColorSection& color_section() { return *colors; }
  OdbImportOptionsDialogQtComponentSection& component_section() { return *components; }
  OdbImportOptionsDialogQtLayerSection& layer_section() { return *layers; }

 private:
  void refresh_all();

  Ui_OdbImportOptionsUI form;
  QtFactory& factory;
  const QtResources& resources;
  bool accepted = false;
  KestECAD::OdbImportOptions opening_options;
  std::unique_ptr<OdbImportOptionsDialogQtFolding> folding;
  std::unique_ptr<OdbImportOptionsDialogQtNameSection> names;
  std::unique_ptr<OdbImportOptionsDialogQtLayerSection> layers;
  std::unique_ptr<OdbImportOptionsDialogQtComponentSection> components;
  std::unique_ptr<OdbImportOptionsDialogQtThresholdSection> thresholds;
  std::unique_ptr<OdbImportOptionsDialogQtMaterialSection> materials;
  std::unique_ptr<OdbImportOptionsDialogQtColorSection> colors;
};

class OdbImportOptionsDialogFactoryQt final : public KestECAD::OdbImportOptionsDialogFactory {
 public:
  // `file_type_pattern`: the expression over component source file names that the name
  // matching uses.
  OdbImportOptionsDialogFactoryQt(Options& options, QtFactory& factory, FileDialog& files,
                                  const QtResources& resources, QSettings& settings, std::wstring file_type_pattern);

  std::unique_ptr<KestECAD::OdbImportOptionsStepDialog> create_step_dialog(
      const std::vector<std::wstring>& step_names) override;
  std::unique_ptr<KestECAD::OdbImportOptionsDialog> create_options_dialog(KestECAD::OdbImportOptions& options) override;

 private:
  Options& options;
  QtFactory& factory;
  FileDialog& files;
  const QtResources& resources;
  QSettings& settings;
  std::wstring file_type_pattern;
};

}  // namespace quorlitex
