#pragma once
// The context menu of the rules editor, its prompts and the GALOP maximum distance frame.

#include <QFrame>
#include <QModelIndexList>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/events/Signal.h"

class QAction;
class QDoubleSpinBox;
class QMenu;

namespace quorlitex {

class QtFactory;

class ContextDistanceRulesPrompt {
 public:
  struct GalopPromptResult {
    KestElectrics::GalopDistance distance;
    bool all_pairs = false;
  };

  virtual ~ContextDistanceRulesPrompt() = default;
  // The comment as accepted; the current one when cancelled.
  virtual std::wstring PromptForComment(const std::wstring& current) = 0;
  virtual std::optional<GalopPromptResult> PromptForGalop(bool all_pairs) = 0;
  virtual std::optional<double> PromptForValue() = 0;
  // An empty map when cancelled.
  virtual std::optional<std::unordered_map<KestElectrics::CtiClass, double>> PromptForCreepageValues(
      const std::set<KestElectrics::CtiClass>& classes) = 0;
  virtual std::optional<EcadDistance> PromptForEcadValues() = 0;
};

// Runs a user action: an exception ends here, logged as an error on channel "Quorlitex".
// True when the action completed.
bool run_user_action(const char* name, const std::function<void()>& action);

class ContextDistanceRulesMenu {
 public:
  virtual ~ContextDistanceRulesMenu() = default;
  // `indexes` are of the rules model.
  virtual void show(const QPoint& global_position, const QModelIndexList& indexes) = 0;
};

class ContextDistanceRulesMenuImpl final : public ContextDistanceRulesMenu {
 public:
  ContextDistanceRulesMenuImpl(std::unique_ptr<QMenu> menu, ContextDistanceRulesModel& model,
                               std::unique_ptr<ContextDistanceRulesPrompt> prompt);
  ~ContextDistanceRulesMenuImpl() override;

  // Only "Comment" is ever shown: for Target cells that share one comment.
  void show(const QPoint& global_position, const QModelIndexList& indexes) override;
  QMenu& menu() const { return *m_menu; }
  // The nine actions in menu order.
  const std::vector<QAction*>& actions() const { return m_actions; }

 private:
  void comment();
  void add_galop_tags(bool for_all);
  void set_value();
  std::map<int, double> column_map() const;

  std::unique_ptr<QMenu> m_menu;
  std::unique_ptr<ContextDistanceRulesPrompt> m_prompt;
  ContextDistanceRulesModel& m_model;
  std::vector<QAction*> m_actions;
  QModelIndexList m_indexes;
};

class GalopFrame : public QFrame {
  Q_OBJECT

 public:
  GalopFrame(QDoubleSpinBox* clearance, QDoubleSpinBox* creepage, QuorlitexCore::ActiveSession& session);

  KestEventSystem::Signal<void()> galop_distance_changed;
  KestEventSystem::Slot<void()> refresh_slot;

  // Visible while the selected context has GALOP tags; the boxes show its distances.
  void refresh();

 private:
  void store(bool clearance, double value);

  QDoubleSpinBox* m_clearance;
  QDoubleSpinBox* m_creepage;
  QuorlitexCore::ActiveSession& m_session;
};

}  // namespace quorlitex
