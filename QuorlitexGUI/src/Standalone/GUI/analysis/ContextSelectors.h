#pragma once
// The context, standard-table and source rows of the analysis panel. Each writes the user's
// choice into the session through its model and re-reads the session on every notification.

#include <QFrame>
#include <QGroupBox>

#include <cstdint>
#include <memory>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "foundation/events/Signal.h"
#include "foundation/math/Color.h"

class QBoxLayout;
class QComboBox;
class QTabWidget;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
class OptionsAccess;
}  // namespace QuorlitexCore

namespace quorlitex {

class AppliedStandardTablesModel;
class AvailableContextsModel;
class AvailableSourcesModel;
class ConfigIO;
class FileDialog;
class QtFactory;

class ContextSelector : public QFrame {
  Q_OBJECT

 public:
  ContextSelector(QTabWidget* tabs, std::unique_ptr<AvailableContextsModel> model, QToolButton* previous,
                  QComboBox* combo, QToolButton* next);
  ContextSelector(QTabWidget* tabs, std::unique_ptr<AvailableContextsModel> model, QToolButton* previous,
                  QComboBox* combo, QToolButton* import, QToolButton* next, std::unique_ptr<ConfigIO> config_io);
  ~ContextSelector() override;

  KestEventSystem::Slot<void()> session_slot;

  // Runs only while the analysis tab (index 2) is shown.
  void refresh();
  // The rule-set import menu for the current context, unshown.
  void fill_import_menu(class QMenu& menu);

 private:
  void import_clicked();

  QTabWidget* m_tabs;
  std::unique_ptr<AvailableContextsModel> m_model;
  QToolButton* m_previous;
  QComboBox* m_combo;
  QToolButton* m_import = nullptr;
  QToolButton* m_next;
  std::unique_ptr<ConfigIO> m_config_io;
};

class StandardTableSelector : public QFrame {
  Q_OBJECT

 public:
  StandardTableSelector(std::unique_ptr<AppliedStandardTablesModel> model, QComboBox* combo, QToolButton* editor);
  ~StandardTableSelector() override;

  // The editor button was clicked.
  KestEventSystem::Signal<void()> editor_requested;
  KestEventSystem::Slot<void()> session_slot;

  void refresh();

 private:
  std::unique_ptr<AppliedStandardTablesModel> m_model;
  QComboBox* m_combo;
  QToolButton* m_editor;
};

class SourceSelector : public QGroupBox {
  Q_OBJECT

 public:
  SourceSelector(QTabWidget* tabs, std::unique_ptr<AvailableSourcesModel> model, QFrame* swatch, QComboBox* combo,
                 const QuorlitexCore::OptionsAccess& options, std::uint64_t order);
  ~SourceSelector() override;

  KestEventSystem::Signal<void(const KestElectrics::ElectricEntityId&)> source_changed;
  KestEventSystem::Slot<void()> session_slot;

  // Runs only while the analysis tab (index 2) is shown; std::invalid_argument for a source
  // colour out of range.
  void refresh();
  void update_style();
  const KestUtil::Color& source_color() const { return m_color; }

 private:
  QTabWidget* m_tabs;
  std::unique_ptr<AvailableSourcesModel> m_model;
  QFrame* m_swatch;
  QComboBox* m_combo;
  const QuorlitexCore::OptionsAccess& m_options;
  KestUtil::Color m_color;
};

// The rows as the panel builds them. The context row's import button is hidden and the
// standard table combo box disabled in this build. Given `into`, a row is put there before it
// is filled, so that its widgets move once, into their final place.
ContextSelector* create_context_selector(QTabWidget& tabs, QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                         FileDialog* file_dialog = nullptr, QBoxLayout* into = nullptr);
StandardTableSelector* create_standard_table_selector(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                                      QBoxLayout* into = nullptr);
SourceSelector* create_source_selector(QTabWidget& tabs, QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                       std::uint64_t order, QBoxLayout* into = nullptr);

}  // namespace quorlitex
