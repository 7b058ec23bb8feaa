#pragma once
// The configuration side panel on the analysis tab: the factory builds every row of it; the
// bundle it returns carries the signals through which the panel talks to the controller.

#include <QObject>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/events/Signal.h"

class QBoxLayout;
class QTabWidget;
class QWidget;

namespace QuorlitexCore {
class ActiveSession;
template <class T>
class WorkingDirectoryMediator;
}  // namespace QuorlitexCore

namespace quorlitex {

class FileDialog;
class QtFactory;
class QtResources;

class ConfigUI : public QObject {
  Q_OBJECT

 public:
  // Takes the top layout over.
  ConfigUI(QWidget* analysis_page, QBoxLayout* top_layout);
  // Deletes every widget of the panel, then the layout; the signals then disconnect.
  ~ConfigUI() override;

  KestEventSystem::Signal<void()> compute_requested;
  KestEventSystem::Signal<void()> config_changed;
  // Exactly one slot: the altitude correction editor; true for a session-only correction.
  KestEventSystem::Signal<std::wstring(const KestElectrics::AltitudeCorrection&, bool)> altitude_correction_requested;
  KestEventSystem::Signal<void()> standard_tables_requested;
  KestEventSystem::Signal<void(const KestElectrics::ElectricEntityId&)> source_changed;
  KestEventSystem::Signal<void(const std::unordered_set<KestElectrics::ElectricEntityId>&)> view_selection_changed;
  KestEventSystem::Signal<void()> altitude_corrections_changed;
  KestEventSystem::Signal<void(const std::vector<KestElectrics::ElectricEntityId>&)> select_entities_requested;

  QBoxLayout* top_layout() const { return m_top_layout; }

 private:
  QBoxLayout* m_top_layout;
};

class ConfigUIFactory {
 public:
  ConfigUIFactory(QTabWidget& tabs, QWidget& analysis_page, QtFactory& factory, const QtResources& resources,
                  QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>& mediator,
                  QuorlitexCore::ActiveSession& session, FileDialog& file_dialog);
  ConfigUIFactory(const ConfigUIFactory&) = delete;
  ConfigUIFactory& operator=(const ConfigUIFactory&) = delete;

  // A complete new panel on the analysis page. The previous panel must be gone, the current
  // domain must have valid nets and a configuration must be selected.
  std::unique_ptr<ConfigUI> create();
  // The bundle under construction; none outside create.
  ConfigUI* building() const { return m_config_ui; }

 private:
  // Each of these puts its frame into `into` first and fills it there: a subtree moved into a
  // new parent is restyled whole, so every widget moves once, into its final place.
  QWidget* build_context_frame(QBoxLayout& into);
  QWidget* build_rules_box(QBoxLayout& into);
  QWidget* build_rules_view();
  QWidget* build_galop_frame(QBoxLayout& into);

  QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>& m_mediator;
  QTabWidget& m_tabs;
  QWidget& m_page;
  QtFactory& m_factory;
  const QtResources& m_resources;
  ConfigUI* m_config_ui = nullptr;
  QuorlitexCore::ActiveSession& m_session;
  FileDialog& m_file_dialog;
};

}  // namespace quorlitex
