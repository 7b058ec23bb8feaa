#pragma once
// The hub of the results tab: the event-system signals through which its frames reach the 3D
// view, the computation and the application controller, the page's layout and the foldable
// boxes whose stretch follows their folding.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/View/View3DController.h"
#include "electrics/src/Entities/ElectricEntityId.h"
#include "foundation/events/Signal.h"

class QBoxLayout;
class QWidget;

namespace quorlitex {

class CollapsableGroupBox;

class ComputationUI : public QObject {
 public:
  // Takes the results page's layout over.
  explicit ComputationUI(QBoxLayout* layout);
  // Deletes every frame in the layout, then the layout.
  ~ComputationUI() override;

  KestEventSystem::Signal<void()> refresh;
  KestEventSystem::Signal<void(const KestElectrics::ElectricEntityId&)> entity_activated;
  KestEventSystem::Signal<void(bool)> show_selected_paths_only_changed;
  KestEventSystem::Signal<void(std::size_t)> similarity_level_changed;
  KestEventSystem::Signal<void()> path_scene_changed;
  KestEventSystem::Signal<void(const std::vector<KestElectrics::ElectricEntityId>&)> entities_selected;
  KestEventSystem::Signal<void()> go_to_path_start;
  KestEventSystem::Signal<void()> go_to_path_end;
  KestEventSystem::Signal<void(bool)> highlight_path_changed;
  KestEventSystem::Signal<void(bool)> show_involved_only_changed;
  KestEventSystem::Signal<void(bool)> path_window_changed;
  KestEventSystem::Signal<void(float)> zoom_changed;
  KestEventSystem::Signal<void(QuorlitexCore::View3D::PathViewType, std::optional<int>)> path_view_selected;
  KestEventSystem::Signal<void(const std::wstring&)> path_view_added;
  KestEventSystem::Signal<void(int)> path_view_overwritten;
  KestEventSystem::Signal<bool()> is_show_selected_paths_only;
  KestEventSystem::Signal<bool()> is_show_involved_only;
  KestEventSystem::Signal<bool()> is_path_window;
  KestEventSystem::Signal<float()> current_zoom;
  KestEventSystem::Signal<bool()> is_path_highlighted;
  KestEventSystem::Signal<void()> documentation_requested;

  QBoxLayout* layout() const { return m_layout; }
  // The box's stretch in the layout becomes 0 while it is folded and `stretch` otherwise.
  void add_collapsible_group_box(CollapsableGroupBox* box, int stretch);
  void onCollapsedStateChanged();

 private:
  QBoxLayout* m_layout;
  std::vector<std::pair<CollapsableGroupBox*, int>> m_collapsables;
};

}  // namespace quorlitex
