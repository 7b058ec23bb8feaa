#pragma once
// The top row of the results tab: the configurations with results and the export menu.

#include <QFrame>

#include <memory>
#include <optional>

#include "QuorlitexCore/src/Computation/PathsFetcher.h"
#include "foundation/events/Signal.h"

class QComboBox;
class QMenu;
class QToolButton;

namespace quorlitex {

class AvailableConfigsModel;

// The exports of the results tab. Each returns whether it did its work.
class ResultsExport {
 public:
  virtual ~ResultsExport() = default;
  virtual bool export_violations() = 0;
  virtual bool export_paths_to_step() = 0;
  virtual bool can_export_urf() const = 0;
  virtual bool export_paths_to_urf() = 0;

 private:
  // The settings dialog; none when cancelled.
  virtual std::optional<QuorlitexCore::Computation::ResultsExportConfiguration> get_export_paths_configuration() = 0;
};

class ResultsTabConfigSelector : public QFrame {
 public:
  ResultsTabConfigSelector(std::unique_ptr<AvailableConfigsModel> model, QComboBox* combo, QToolButton* export_button,
                           std::unique_ptr<ResultsExport> exporter, QWidget* parent = nullptr);
  ~ResultsTabConfigSelector() override;

  // Connected to the session's change signal by the factory.
  KestEventSystem::Slot<void()> refresh_slot;

  // Reloads the list and shows the current configuration without switching.
  void refresh();
  // Fills the export menu (the entries of show_export_menu).
  void fill_export_menu(QMenu& menu);
  void show_export_menu();
  QToolButton* export_button() const { return m_export_button; }

 private:
  std::unique_ptr<AvailableConfigsModel> m_model;
  QComboBox* m_combo;
  QToolButton* m_export_button;
  std::unique_ptr<ResultsExport> m_exporter;
};

}  // namespace quorlitex
