/*
 * Turns the session's paths into two sets of line geometry, one for unselected and one for
 * selected paths, and turns mouse picks on those lines back into a new selection. A rebuild strips
 * both entities, sorts the paths into the two groups and gives each line a colour by pointing its
 * vertices at one texel of a small shared texture. A new selection is not drawn here until update
 * runs again. Hits from both entities collect in one list, which the closing pick call of the
 * unselected entity commits and clears.
 */
#include "QuorlitexGUI/src/Standalone/GUI/View3D/PathScene.h"

#include <algorithm>
#include <cmath>

#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore::View3D {

namespace {

using KestRendering::EntityHandle;

// Absolute limit per coordinate for two segment ends to count as touching. From magnitude 2
// upwards neighbouring floats lie further apart than this, so there only equal coordinates pass.
constexpr float kPathTolerance = 1.1920929e-7f;

}  // namespace

// The values are the texel centres of a texture four wide, (i + 0.5) / 4, so a line samples one
// colour without blending into its neighbour. The column order must match the colour array in
// update_colors.
std::optional<float> path_texture_u(PathContext context) {
  switch (context) {
    case kPathClearance: return 0.125f;
    case kPathCreepage: return 0.375f;
    case kPathInner: return 0.625f;
    case kPathOuter: return 0.875f;
    default: return std::nullopt;
  }
}

PathScene::PathScene(ActiveSession& session, KestRendering::SceneGraph& scene)
    : m_session(session),
      m_paths(std::make_unique<EntityHandle>(scene.create_entity("Paths"))),
      m_selected(std::make_unique<EntityHandle>(scene.create_entity("SelectedPaths"))) {}

PathScene::~PathScene() = default;

void PathScene::remove_components(EntityHandle entity) {
  entity.ecs->remove_component<KestRendering::RenderGeometry>(entity.id);
  entity.ecs->remove_component<KestRendering::LineRenderComponent<0>>(entity.id);
  entity.ecs->remove_component<KestRendering::Interactable>(entity.id);
}

// Without both a domain and a configuration the list is empty. The evaluated list is local; only
// its path pointers leave this method, and they are not owned.
std::vector<const PathResult*> PathScene::current_paths() const {
  const Session& session = m_session.read();
  const SessionView& view = session.m_session_view;
  const WorkflowSelection selection = view.get_config_selection();
  if (!selection.domain || !selection.config) return {};
  const std::vector<EvaluatedPathResult> list = view.get_paths();
  const ResolvedSelection resolved = session.resolve_selection(selection);
  const Computation::PathLists lists = split_paths_by_context_type(list, resolved.context);
  std::vector<const PathResult*> out;
  out.reserve(lists.first.size() + lists.second.size());
  for (const auto& e : lists.first) out.push_back(e.path);
  for (const auto& e : lists.second) out.push_back(e.path);
  return out;
}

void PathScene::update(const PathSceneSettings& settings) {
  // Everything is stripped first because the line and circle components hold raw pointers to the
  // textures that may be replaced below. It also leaves both entities bare when paths are hidden.
  remove_components(*m_paths);
  remove_components(*m_selected);
  m_selected->ecs->remove_component<KestRendering::CircularHighlightComponent>(m_selected->id);
  if (settings.show_paths) {
    const auto& selected_set = m_session.read().m_session_view.get_selected_paths();
    const std::vector<const PathResult*> selected(selected_set.begin(), selected_set.end());
    std::vector<const PathResult*> unselected = current_paths();
    // A selected path is taken out of the other group so that it is not drawn and picked twice.
    // The selected group itself is not checked against the current list.
    std::erase_if(unselected, [&](const PathResult* p) { return selected_set.count(p) != 0; });
    if (!selected.empty() || !unselected.empty()) {
      m_colors = KestRendering::make_gl_texture_2d(4, 2, KestRendering::TextureFormat::RGB32F);
      m_highlight = KestRendering::make_gl_texture_2d(1, 1, KestRendering::TextureFormat::RGB32F);
      update_colors();
    }
    // The v values are the centres of the two texture rows: 0.25 is the dimmed row, 0.75 the
    // full-brightness one.
    if (settings.show_unselected_paths) build(*m_paths, unselected, 0.25f, settings.unselected_path_width, false);
    build(*m_selected, selected, 0.75f, settings.selected_path_width, true);
    // Must follow the build of the selected entity, since the circles are computed from its
    // geometry.
    if (settings.highlight_selected_path && selected.size() == 1) build_highlight(true, settings.selected_path_width);
  }
  m_settings = settings;
}

void PathScene::build(EntityHandle entity, const std::vector<const PathResult*>& paths, float v, float width,
                      bool selected) {
  // An empty group gets no components at all; build_highlight and pick_selected test for exactly
  // that.
  if (paths.empty()) return;
  KestRendering::RenderGeometry geometry;
  std::vector<PathPrimitive> map;
  std::uint32_t vertex = 0;
  for (const PathResult* path : paths) {
    const std::optional<float> u = path_texture_u(path->details.context);
    const KestMath::Vec2f uv = u ? KestMath::Vec2f(*u, v) : KestMath::Vec2f(0.0f, 0.0f);
    int k = 0;
    // Each segment adds two vertices and one map entry, so primitive n owns vertices 2n and 2n + 1
    // and map[n] names its path. The map runs across all paths while k restarts per path: with
    // paths of 2 and 3 segments, primitive 3 is segment 1 of the second path.
    for (const auto& s : path->path.segments) {
      for (const auto& p : {s.start, s.end}) {
        geometry.positions.emplace_back(float(p.x), float(p.y), float(p.z), 1.0f);
        geometry.normals.emplace_back(0.0f, 1.0f, 0.0f, 0.0f);
        geometry.texture_coordinates.push_back(uv);
        geometry.indices.push_back(vertex++);
      }
      map.push_back({path, k++});
    }
    // Cumulative count of line primitives, not of vertices: paths of 2 and 3 segments give the
    // ends 2 and 5.
    geometry.part_ends.push_back(geometry.indices.size() / 2);
  }
  entity.add_render_geometry(std::move(geometry));
  KestRendering::LineRenderComponent<0> lines;
  lines.visible = true;
  lines.depth_test = true;
  lines.line_width_pixels = width;
  lines.texture = m_colors.get();
  entity.add_line_render_component(lines);
  KestRendering::Interactable interactable;
  if (selected)
    interactable.on_pick = [this, map](std::optional<KestRendering::PickInfo> hit, bool take_all, bool keep) {
      if (hit) {
        record_pick(map, *hit);
        return !take_all;
      }
      return pick_selected(std::nullopt, take_all, keep);
    };
  else
    interactable.on_pick = [this, map](std::optional<KestRendering::PickInfo> hit, bool take_all, bool keep) {
      if (hit) {
        record_pick(map, *hit);
        return !take_all;
      }
      return pick_unselected(std::nullopt, take_all, keep);
    };
  interactable.on_hover = [](std::optional<KestRendering::PickResult>, const KestRendering::MouseEventData&,
                             const void*) { return false; };
  interactable.enabled = true;
  interactable.layer = 4;
  interactable.priority = 1000;
  entity.add_interactable(std::move(interactable));
}

void PathScene::record_pick(const std::vector<PathPrimitive>& map, const KestRendering::PickInfo& hit) {
  // An id beyond the map is ignored. A path hit on several segments can be recorded more than
  // once.
  if (hit.primitive_id < map.size()) m_picked.push_back(map[hit.primitive_id].path);
}

void PathScene::set_highlight_selected_path(bool value) {
  m_settings.highlight_selected_path = value;
  build_highlight(value, m_settings.selected_path_width);
}

void PathScene::build_highlight(bool value, float width) {
  // Removing the old circles first lets this run repeatedly, and makes a false value or missing
  // geometry end with no circles.
  m_selected->ecs->remove_component<KestRendering::CircularHighlightComponent>(m_selected->id);
  if (!value) return;
  const KestRendering::RenderGeometry* geometry = m_selected->render_geometry();
  if (!geometry) return;
  KestRendering::CircularHighlightComponent highlight;
  KestMath::BoundingBox box;
  const auto empty = [&] { return box.xmin == std::numeric_limits<double>::max(); };
  const auto circle = [&](float radius) {
    const KestMath::Vec3d c = box.center();
    highlight.circles.push_back({float(c.x), float(c.y), float(c.z), radius});
  };
  const auto& pos = geometry->positions;
  // Consecutive segments grow one box until a start differs from the previous end, which closes
  // the run with a circle. Along x, segments 0-1, 1-3 and 5-6 break at the third one: the first
  // circle has centre 1.5 and radius 1.5, the last centre 5.5 and radius 0.5.
  for (std::size_t i = 0; 2 * i + 1 < pos.size(); ++i) {
    if (i > 0) {
      const auto& a = pos[2 * i - 1];
      const auto& b = pos[2 * i];
      const bool gap = std::abs(a.x - b.x) > kPathTolerance || std::abs(a.y - b.y) > kPathTolerance ||
                       std::abs(a.z - b.z) > kPathTolerance || std::abs(a.w - b.w) > kPathTolerance;
      if (gap && !empty()) {
        circle(float(box.half_diagonal()));
        box = KestMath::BoundingBox();
      }
    }
    for (const auto& p : {pos[2 * i], pos[2 * i + 1]}) box.extend({double(p.x), double(p.y), double(p.z)});
  }
  if (!empty()) circle(float(std::max(0.5, box.half_diagonal())));
  highlight.line_width_pixels = 1.5f * width;
  highlight.depth_test = false;
  // Selected geometry exists only after update has created this texture, so the pointer is set
  // here.
  highlight.texture = m_highlight.get();
  highlight.alpha = 0.55f;
  m_selected->add_circular_highlight(std::move(highlight));
}

void PathScene::update_colors() {
  const OptionsAccess& options = m_session.get_options();
  const KestUtil::Color colors[] = {options.get_clearance_color(), options.get_creepage_color(),
                                    options.get_inner_color(), options.get_outer_color()};
  std::vector<KestMath::Vec3f> texels;
  // Texels go row by row: four dimmed colours for unselected paths, then the same four at full
  // strength, eight in all for the 4 by 2 texture.
  for (const auto& c : colors) texels.emplace_back(c.r * 0.7f, c.g * 0.7f, c.b * 0.7f);
  for (const auto& c : colors) texels.emplace_back(c.r, c.g, c.b);
  // Both textures are null until update has had a path to draw, and the options can change before
  // that.
  if (m_colors) m_colors->upload_float_rgb(texels);
  if (m_highlight) m_highlight->upload_float_rgb({KestMath::Vec3f(1.0f, 0.2f, 0.2f)});
}

KestMath::BoundingBox PathScene::selected_paths_bounding_box() const {
  KestMath::BoundingBox box;
  if (!m_settings.show_paths) return box;
  for (const PathResult* p : m_session.read().m_session_view.get_selected_paths())
    for (const auto& s : p->path.segments) {
      box.extend(s.start);
      box.extend(s.end);
    }
  return box;
}

bool PathScene::pick_unselected(std::optional<KestRendering::PickInfo> hit, bool take_all, bool keep_selection) {
  if (hit) return !take_all;  // hits are recorded by the entity's callback with its primitive map
  const bool any = !m_picked.empty();
  // The commit also runs with nothing picked: unless the selection is to be kept, a pick that
  // meets no path clears it. The list is emptied afterwards so the next pick starts fresh.
  commit_picked_paths(take_all, keep_selection);
  m_picked.clear();
  return any;
}

bool PathScene::pick_selected(std::optional<KestRendering::PickInfo> hit, bool take_all, bool) {
  if (hit) return !take_all;
  // Without "Paths" taking part no commit closes this pick: its hits must not linger into a
  // later one.
  if (!m_paths->interactable()) m_picked.clear();
  return false;
}

void PathScene::commit_picked_paths(bool take_all, bool keep_selection) {
  const SessionView::SelectedPaths& current = m_session.read().m_session_view.get_selected_paths();
  SessionView::SelectedPaths next;
  // Picks only add to the kept set, they never toggle. With A selected and B, C picked, keeping
  // gives A, B, C when all are taken and A, B otherwise; without keeping, taking one gives just B.
  if (keep_selection) next = current;
  if (take_all) next.insert(m_picked.begin(), m_picked.end());
  else if (!m_picked.empty()) next.insert(m_picked.front());
  // An unchanged selection returns before a write handle is taken.
  if (next == current) return;
  auto handle = m_session.write();
  handle->m_session_view.set_selected_paths(std::move(next));
}

}  // namespace QuorlitexCore::View3D
