#pragma once
// The computed paths in the 3D view: the entity "Paths" holds the listed paths that are not
// selected, "SelectedPaths" the selected ones (brighter, usually wider, optionally circled).
// Picks on their lines change the session's selected paths.

#include <memory>
#include <optional>
#include <vector>

#include "KestRendering/src/scene/RenderComponents.h"
#include "KestRendering/src/scene/SceneGraph.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/math/BoundingBox.h"

namespace QuorlitexCore {
class ActiveSession;
}

namespace QuorlitexCore::View3D {

struct PathSceneSettings {
  bool show_unselected_paths = false;
  bool highlight_selected_path = false;
  bool show_paths = false;
  float selected_path_width = 10.0f;
  float unselected_path_width = 5.0f;
};

// A line primitive of a path entity: the path and the index of its segment.
struct PathPrimitive {
  const PathResult* path = nullptr;
  int segment = 0;
};

class PathScene {
 public:
  // Creates the entities "Paths" and "SelectedPaths" (no components yet).
  PathScene(ActiveSession& session, KestRendering::SceneGraph& scene);
  PathScene(const PathScene&) = delete;
  PathScene& operator=(const PathScene&) = delete;
  ~PathScene();

  // Rebuilds both entities from the session's path list and selection; needs a current GL
  // context when there is a path to draw (the colour textures).
  void update(const PathSceneSettings& settings);
  // Circles around the connected runs of the selected paths, or none.
  void set_highlight_selected_path(bool value);
  // Refills the colour textures from the options.
  void update_colors();
  // The box of every segment end of the selected paths; empty while paths are hidden.
  KestMath::BoundingBox selected_paths_bounding_box() const;

  // Pick callbacks of "Paths" and "SelectedPaths": with a hit they record its path and return
  // !take_all; the closing call (no hit) of "Paths" commits the recorded paths.
  bool pick_unselected(std::optional<KestRendering::PickInfo> hit, bool take_all, bool keep_selection);
  bool pick_selected(std::optional<KestRendering::PickInfo> hit, bool take_all, bool keep_selection);

  KestRendering::EntityHandle paths_entity() const { return *m_paths; }
  KestRendering::EntityHandle selected_paths_entity() const { return *m_selected; }
  const PathSceneSettings& settings() const { return m_settings; }
  const std::vector<const PathResult*>& picked_paths() const { return m_picked; }
  KestRendering::Texture* path_color_texture() const { return m_colors.get(); }
  KestRendering::Texture* highlight_texture() const { return m_highlight.get(); }
  // The listed paths of the selected domain and configuration: clearance-like list first.
  std::vector<const PathResult*> current_paths() const;

 private:
  void remove_components(KestRendering::EntityHandle entity);
  void build(KestRendering::EntityHandle entity, const std::vector<const PathResult*>& paths, float v,
             float width, bool selected);
  void build_highlight(bool value, float width);
  void commit_picked_paths(bool take_all, bool keep_selection);
  void record_pick(const std::vector<PathPrimitive>& map, const KestRendering::PickInfo& hit);

  ActiveSession& m_session;
  std::vector<const PathResult*> m_picked;
  PathSceneSettings m_settings;
  std::unique_ptr<KestRendering::Texture> m_colors;
  std::unique_ptr<KestRendering::Texture> m_highlight;
  std::unique_ptr<KestRendering::EntityHandle> m_paths;
  std::unique_ptr<KestRendering::EntityHandle> m_selected;
};

// The texture coordinate u of a path type (Clearance 0.125, Creepage 0.375, Inner 0.625, Outer
// 0.875); none for other types.
std::optional<float> path_texture_u(PathContext context);

}  // namespace QuorlitexCore::View3D
