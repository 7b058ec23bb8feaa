#pragma once
// The name matching of the board import's component section: its ten options in the settings
// group "PCBMatchingOptions", the scan of the components folder for component files, their
// names and attributes, and the "Matching Options" dialog.

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "KestECAD/src/ModelMatching/OdbNameMatching.h"

class QCheckBox;
class QDialog;
class QPushButton;
class QSettings;

namespace quorlitex {

class Options;
class QtFactory;
class QtResources;

class OdbNameMatchingQt final : public KestECAD::OdbNameMatching {
 public:
  // The dialog of the options with its ten check boxes in the order of the settings keys.
  struct OptionsDialog {
    std::unique_ptr<QDialog> dialog;
    std::array<QCheckBox*, 10> boxes{};
    QPushButton* restore = nullptr;
  };

  OdbNameMatchingQt(Options& options, QtFactory& factory, const QtResources& resources,
                    QSettings& settings, std::wstring file_type_pattern,
                    std::vector<KestECAD::ComponentMatching>* entries);

  void load_settings() override;
  void save_settings() override;
  // Rebuilds the file names and the attribute map from the components folder; an empty
  // folder setting changes nothing.
  void scan_component_files() override;
  // Runs the dialog modally; however it closes, the flags take the check states and are saved.
  void edit_options() override;

  // The dialog with the current flags, not yet shown.
  OptionsDialog create_options_dialog();
  // The flags from the dialog's check boxes, saved.
  void take_options(const OptionsDialog& dialog);

  // The settings keys, in the order of the check boxes.
  static const std::array<const char*, 10>& keys();

 private:
  std::array<bool*, 10> flags();

  Options& m_options;
  QtFactory& m_factory;
  const QtResources& m_resources;
  QSettings& m_settings;
};

}  // namespace quorlitex
