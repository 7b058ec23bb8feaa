#pragma once
// The configuration row of the analysis panel: a combo box over the configurations of the
// selected domain and the buttons to add, remove, rename and import configurations.

#include <QAbstractListModel>
#include <QFrame>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/events/Signal.h"

class QComboBox;
class QMenu;
class QToolButton;

namespace KestElectrics {
class Config;
}
namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class ConfigNamePrompt;
class FileDialog;
class QtFactory;

class AvailableConfigsModel : public QAbstractListModel {
 public:
  // Mode 0 lists every configuration of the selected domain; any other mode only those with
  // computation results. `on_switched` (may be empty) runs after each switch.
  AvailableConfigsModel(QuorlitexCore::ActiveSession& session, int mode, std::function<void()> on_switched);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void refresh();
  std::optional<int> current_row() const;
  // Rows out of range are ignored.
  void switch_config(int row);
  void add_configuration(const std::wstring& name, const std::optional<std::wstring>& copy_from);
  void remove_configuration(int row);
  void rename_configuration(int row, const std::wstring& name);
  QuorlitexCore::ActiveSession& session() const { return m_session; }

 private:
  void rebuild();
  void announce();

  QuorlitexCore::ActiveSession& m_session;
  std::vector<const KestElectrics::Config*> m_configs;
  int m_mode;
  std::function<void()> m_on_switched;
};

// Import and export of configurations and rule sets.
class ConfigIO {
 public:
  virtual ~ConfigIO() = default;
  virtual void fill_configuration_menu(QMenu& menu) = 0;
  virtual void fill_mcad_rule_set_menu(QMenu& menu) = 0;
  virtual void fill_ecad_rule_set_menu(QMenu& menu) = 0;
  // False when nothing was applied.
  virtual bool apply_configuration_from_session() = 0;
};

// With the session, the widget factory and the file dialog, every entry applies or exports
// configurations and rule sets (sessions, spreadsheets, rule files of PCB design tools). Without
// them every entry is listed disabled and applying logs that it is not available.
class ConfigIOImpl final : public ConfigIO {
 public:
  ConfigIOImpl() = default;
  ConfigIOImpl(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog)
      : m_session(&session), m_factory(&factory), m_file_dialog(&file_dialog) {}
  void fill_configuration_menu(QMenu& menu) override;
  void fill_mcad_rule_set_menu(QMenu& menu) override;
  void fill_ecad_rule_set_menu(QMenu& menu) override;
  bool apply_configuration_from_session() override;

 private:
  bool available() const { return m_session && m_factory && m_file_dialog; }
  // An entry running `action` when the services are there, else disabled.
  void add_entry(QMenu& menu, const char* text, void (*action)(ConfigIOImpl&));

  QuorlitexCore::ActiveSession* m_session = nullptr;
  QtFactory* m_factory = nullptr;
  FileDialog* m_file_dialog = nullptr;
};

class ConfigSelector : public QFrame {
 public:
  ConfigSelector(std::unique_ptr<AvailableConfigsModel> model, QComboBox* combo, QToolButton* add,
                 QToolButton* remove, QToolButton* edit, QToolButton* import,
                 std::unique_ptr<ConfigNamePrompt> prompt, std::unique_ptr<ConfigIO> config_io,
                 QWidget* parent = nullptr);
  ~ConfigSelector() override;

  KestEventSystem::Signal<void()> changed;
  KestEventSystem::Slot<void()> session_slot;

  void refresh();
  AvailableConfigsModel& model() const { return *m_model; }
  QComboBox* combo_box() const { return m_combo; }
  QToolButton* add_button() const { return m_add; }
  QToolButton* remove_button() const { return m_remove; }
  QToolButton* edit_button() const { return m_edit; }
  QToolButton* import_button() const { return m_import; }

 private:
  void add_clicked();
  void remove_clicked();
  void edit_clicked();
  void import_clicked();
  bool selected_config_has_ecad_context() const;

  std::unique_ptr<AvailableConfigsModel> m_model;
  QComboBox* m_combo;
  QToolButton* m_add;
  QToolButton* m_remove;
  QToolButton* m_edit;
  QToolButton* m_import;
  std::unique_ptr<ConfigNamePrompt> m_prompt;
  std::unique_ptr<ConfigIO> m_config_io;
};

// The row as the panel shows it: label, combo box and the four tool buttons (hidden in this
// build); the session's notifier drives the refresh.
// With a file dialog the import menu's session and spreadsheet entries work.
ConfigSelector* create_config_selector(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                       FileDialog* file_dialog = nullptr);

}  // namespace quorlitex
