#pragma once
// What the application controller keeps of the results tab: the factory, the current hub and
// the controller-side slots the hub's signals reach.

#include <functional>
#include <memory>

#include "foundation/events/Signal.h"

namespace QuorlitexCore {
class ActiveSession;
class ComputationController;
namespace View3D {
class View3DController;
}
}  // namespace QuorlitexCore

namespace quorlitex {

class ComputationUI;
class ComputationUIFactory;

class ResultsTab {
 public:
  struct Services {
    QuorlitexCore::ActiveSession* session = nullptr;
    QuorlitexCore::View3D::View3DController* view = nullptr;
    QuorlitexCore::ComputationController* computation = nullptr;
    std::function<void()> update_selection_view;  // the 3D selection highlight
  };

  ResultsTab(std::unique_ptr<ComputationUIFactory> factory, Services services);
  ~ResultsTab();

  // Creates the tab when the current domain and configuration have results and none exists;
  // deletes it when they have none. The member is emptied before the tab goes. A tab made
  // asks for a notification to fill its frames, unless `fill_now` is false: then the next
  // notification of the session fills them.
  void update(bool fill_now = true);
  bool exists() const { return m_hub != nullptr; }
  ComputationUI* hub() const { return m_hub.get(); }

  // Marks the similar paths at the level and lists the paths anew.
  void mark_similar_paths(std::uint64_t level);

 private:
  void create(bool fill_now);
  bool has_results() const;

  std::unique_ptr<ComputationUIFactory> m_factory;
  Services m_services;
  std::unique_ptr<ComputationUI> m_hub;
  KestEventSystem::Slot<void(bool)> m_show_selected_only;
  KestEventSystem::Slot<void(std::size_t)> m_mark_similar;
  KestEventSystem::Slot<void(const int&)> m_entity_activated;
  KestEventSystem::Slot<bool()> m_selected_only_query;
};

}  // namespace quorlitex
