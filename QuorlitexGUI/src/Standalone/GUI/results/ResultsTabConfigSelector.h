#pragma once
// The top row of the results tab: the configurations with results and the export menu.

#include <QFrame>

#include <memory>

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
  virtual bool export_paths_to_step() = 0;
  virtual bool export_paths_to_urf() = 0;
  virtual bool export_violations() = 0;
  virtual bool can_export_urf() const = 0;
};

// This build writes no export files: every export logs "... is not available in this build"
// and fails; the URF export is never offered.
class ResultsExportImpl final : public ResultsExport {
 public:
  bool export_paths_to_step() override;
  bool export_paths_to_urf() override;
  bool export_violations() override;
  bool can_export_urf() const override { return false; }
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

 private:
  std::unique_ptr<AvailableConfigsModel> m_model;
  QComboBox* m_combo;
  QToolButton* m_export_button;
  std::unique_ptr<ResultsExport> m_exporter;
};

}  // namespace quorlitex
