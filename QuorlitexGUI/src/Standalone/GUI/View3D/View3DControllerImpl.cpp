/*
 * Coordinates what the 3D view shows around the selected path: line display flags, component
 * visibility, the path window and the camera. Setters store a flag and then pass its effect on, to
 * the path scene through push_settings, to the session's visibility state, or to listeners through
 * signals. The raw flags survive hiding the paths, while the public queries combine them with the
 * paths being shown. Restoring or choosing a view runs these same setters in a fixed order,
 * because some of them overwrite visibility that a later step must have the last word on.
 */
#include "QuorlitexGUI/src/Standalone/GUI/View3D/View3DControllerImpl.h"

#include "QuorlitexGUI/src/Standalone/GUI/View3D/DistanceToolScene.h"

#include "QuorlitexCore/src/Results/PathComments.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/CameraPlacement.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneRotationMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneScene.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "foundation/logging/Logger.h"

namespace QuorlitexCore::View3D {

namespace {

constexpr int kDefaultVisibilityState = -1;
constexpr int kInvolvedComponentsState = -4;

void log_info(const std::wstring& text) { KestUtil::get_logger()->log_info(L"QuorlitexCore_View3D", text); }

// Entity order of path ends: both negative, the greater first; otherwise the smaller first.
bool precedes(KestElectrics::ElectricEntityId a, KestElectrics::ElectricEntityId b) {
  if (a < 0 && b < 0) return a > b;
  return a < b;
}

// "Show Involved Components": only the components whose faces the path's segment ends touch
// are visible (excluded components stay hidden); virtual nets as in the default state.
VisibilityState involved_components_state(const Session& session, const PathResult& path) {
  // Starting from the default state keeps its other settings; only the component flags are cleared
  // here and then set again one by one.
  VisibilityState state = get_visibility_state(session, kDefaultVisibilityState);
  state.name = L"Show Involved Components";
  state.type = kInvolvedComponentsState;
  for (auto& c : state.components) c.visible = false;
  const auto& mesh = session.m_model;
  const auto nets = KestElectrics::VirtualNetRanges::of_nets(session.current_domain().electric_nets_const().nets());
  const auto show = [&](const KestGeometry::kest_Face* face) {
    // Faces without a component and excluded components are passed over, so an excluded one stays
    // hidden even if the path touches it.
    if (!face || face->component < 0 || mesh.m_excluded_components.count(face->component)) return;
    for (auto& c : state.components)
      if (c.index == face->component) c.visible = true;
  };
  for (const auto& s : path.path.segments)
    for (const auto primitive : {s.start_primitive, s.end_primitive}) {
      // The net ranges let a primitive id be told apart from a virtual net. Ends that are no face,
      // edge or vertex of the mesh make nothing visible.
      const auto d = KestElectrics::primitive_kind(primitive, mesh, nets);
      if (d.kind == KestElectrics::PrimitiveKind::Face && d.index < mesh.m_faces.size()) {
        show(&mesh.m_faces[d.index]);
      } else if (d.kind == KestElectrics::PrimitiveKind::Edge && d.index < mesh.m_halfedges.size()) {
        const auto& h = mesh.m_halfedges[d.index];
        show(h.face);
        // An edge can lie between two faces, possibly of different components, so both sides are
        // shown. The twin may be null.
        if (h.twin) show(h.twin->face);
      } else if (d.kind == KestElectrics::PrimitiveKind::Vertex && d.index < mesh.m_vertices.size()) {
        // One adjacent face stands for the vertex; a vertex without a halfedge adds nothing.
        const auto* h = mesh.m_vertices[d.index].halfedge;
        if (h) show(h->face);
      }
    }
  return state;
}

}  // namespace

// The initialisers rely on the member order in the class: the scene graph exists before the path
// scene creates entities in it, and the camera member before the measuring tool takes a reference
// to it. The camera parameter is already moved from at that point, hence the use of the member.
View3DControllerImpl::View3DControllerImpl(std::unique_ptr<CuttingPlaneController> cutting_planes,
                                           ActiveSession& session, std::unique_ptr<LegacyCameraAccess> camera)
    : m_session(session),
      m_path_scene(session, m_scene),
      m_camera(std::move(camera)),
      m_cutting_planes(std::move(cutting_planes)),
      m_distance_tool(std::make_unique<DistanceTool>(session, *m_camera, [this](DistanceTool& tool) {
        return std::make_unique<DistanceToolScene>(tool, m_scene);
      })) {
  m_cutting_planes->create_scene_entities(m_scene);
  // The cutting planes and the tool ask for the scene's extent and the camera through these
  // signals, so they need no pointer to the controller.
  m_cutting_planes->bounding_box_request.connect(GetBoundingBox_slot);
  m_cutting_planes->camera_state_request.connect(GetCameraState_slot);
  m_distance_tool->bounding_box_request.connect(GetBoundingBox_slot);
}

View3DControllerImpl::~View3DControllerImpl() {
  m_saved_visibility_state.reset();
  // The tool goes before the camera it refers to. The path scene and the scene graph are destroyed
  // after this body, as members.
  m_distance_tool.reset();
  m_cutting_planes.reset();
  m_camera.reset();
}

void View3DControllerImpl::SynchronizeCuttingPlanes() {
  auto handle = m_session.write();
  m_cutting_planes->synchronize_with_session(*handle);
}

// Without a visibility state every component counts. Virtual nets are added whatever the state
// says.
KestMath::BoundingBox View3DControllerImpl::GetBoundingBox(const std::optional<VisibilityState>& visibility) const {
  const Session& session = m_session.read();
  KestMath::BoundingBox box;
  const auto& model = session.m_model;
  for (std::size_t i = 0; i < model.m_components.size(); ++i) {
    // A component the state does not list counts as visible.
    const bool visible = !visibility || i >= visibility->components.size() || visibility->is_component_visible(i);
    if (visible) box.merge(model.component_bounding_box(static_cast<int>(i)));
  }
  for (const auto& net : session.current_domain().electric_nets_const().nets())
    if (net.has_virtual_nets()) box.merge(net.bounding_box());
  // The box still has its initial value, so there was nothing to enclose. A cube from -1 to 1
  // gives callers a usable extent instead of an inverted one.
  if (box.xmin == std::numeric_limits<double>::max()) {
    box.extend({1, 1, 1});
    box.extend({-1, -1, -1});
  }
  return box;
}

// With several paths selected, the camera and view methods work on the first one in the set's
// order.
const PathResult* View3DControllerImpl::selected_path() const {
  const auto& selected = m_session.read().m_session_view.get_selected_paths();
  return selected.empty() ? nullptr : *selected.begin();
}

std::vector<KestMath::Vec3Prototype<double>> View3DControllerImpl::selected_path_end_points() const {
  const PathResult* path = selected_path();
  if (!path || path->path.segments.empty()) return {};
  std::vector<KestMath::Vec3Prototype<double>> ends{path->path.segments.front().start, path->path.segments.back().end};
  // Start and end follow the entity order, not the direction in which the segments are stored.
  // With first entity 7 and second entity 3 the points are swapped, so the start is the stored
  // end. The result holds either two points or none, which is what the callers check.
  if (precedes(path->second_entity, path->first_entity)) std::swap(ends[0], ends[1]);
  return ends;
}

void View3DControllerImpl::AnimateCameraToSelectedPathStart() {
  log_info(L"AnimateCameraToSelectedPathStart");
  const auto ends = selected_path_end_points();
  if (ends.size() == 2) m_camera->look_at(ends[0]);
}

void View3DControllerImpl::AnimateCameraToSelectedPathEnd() {
  log_info(L"AnimateCameraToSelectedPathEnd");
  const auto ends = selected_path_end_points();
  if (ends.size() == 2) m_camera->look_at(ends[1]);
}

// Hands the complete set of flags and widths to the path scene, which rebuilds both entities.
// Callers therefore change their members first and call this once.
void View3DControllerImpl::push_settings() {
  PathSceneSettings s;
  s.show_unselected_paths = m_show_unselected_paths;
  s.highlight_selected_path = m_highlight_selected_path;
  s.show_paths = m_show_paths;
  s.selected_path_width = m_selected_path_width;
  s.unselected_path_width = m_unselected_path_width;
  m_path_scene.update(s);
}

void View3DControllerImpl::apply_involved_components_state() {
  const std::size_t selected = m_session.read().m_session_view.get_selected_paths().size();
  // Three outcomes: exactly one selected path with the mode on shows its components; otherwise a
  // saved state is put back; without a saved state visibility is left alone. The saved copy is
  // kept, so going from one selected path to two and back switches between the two states.
  if (AreInvolvedComponentsShown() && selected == 1) {
    VisibilityState state = involved_components_state(m_session.read(), *selected_path());
    auto handle = m_session.write();
    handle->m_session_view.set_visibility_state(std::move(state));
  } else if (m_saved_visibility_state) {
    VisibilityState state = *m_saved_visibility_state;
    auto handle = m_session.write();
    handle->m_session_view.set_visibility_state(std::move(state));
  }
}

void View3DControllerImpl::publish_path_window() {
  const auto& selected = m_session.read().m_session_view.get_selected_paths();
  // Anything but one selected path with an active window publishes an empty list, which replaces
  // the segments sent before.
  if (IsPathWindowActive() && selected.size() == 1) {
    const std::vector<KestElectrics::PathSegment> segments = (*selected.begin())->path.segments;
    path_window_changed.emit(segments);
  } else {
    path_window_changed.emit({});
  }
}

// Has to run after the selection changed, as visibility, window and lines all depend on which
// paths are selected.
void View3DControllerImpl::UpdatePathScene() {
  apply_involved_components_state();
  publish_path_window();
  push_settings();
}

void View3DControllerImpl::ShowUnselectedPaths(bool value) {
  if (value == m_show_unselected_paths) return;
  // The flag is cleared first so that the next call takes its restoring branch, and the saved
  // state is dropped only after it has been put back.
  m_show_involved_components = false;
  apply_involved_components_state();
  m_saved_visibility_state.reset();
  m_show_unselected_paths = value;
  push_settings();
}

void View3DControllerImpl::SetPathWidths(float selected, float unselected) {
  if (selected == m_selected_path_width && unselected == m_unselected_path_width) return;
  m_selected_path_width = selected;
  m_unselected_path_width = unselected;
  push_settings();
}

void View3DControllerImpl::HighlightSelectedPath(bool value) {
  if (value == m_highlight_selected_path) return;
  log_info(std::wstring(L"HighlightSelectedPath ") + (value ? L"1" : L"0"));
  m_highlight_selected_path = value;
  // Only the circles change, so the lines are not rebuilt. The flag stored above carries the
  // choice into the next full rebuild.
  m_path_scene.set_highlight_selected_path(value);
}

void View3DControllerImpl::ShowInvolvedComponents(bool value) {
  if (value == m_show_involved_components) return;
  m_show_involved_components = value;
  if (value) {
    // Must be saved before the next call replaces it, otherwise switching off would restore the
    // reduced state.
    m_saved_visibility_state = m_session.read().m_session_view.get_visibility_state();
    apply_involved_components_state();
    // Other paths are hidden while the mode is on. If they were shown, the true is remembered and
    // the lines are rebuilt; switching off finds true against false, puts it back and rebuilds
    // again.
    m_saved_show_unselected_paths = m_show_unselected_paths;
    m_show_unselected_paths = false;
    if (m_saved_show_unselected_paths) push_settings();
  } else {
    apply_involved_components_state();
    m_saved_visibility_state.reset();
    if (m_saved_show_unselected_paths != m_show_unselected_paths) {
      m_show_unselected_paths = m_saved_show_unselected_paths;
      push_settings();
    }
  }
}

void View3DControllerImpl::ActivatePathWindow(bool value) {
  log_info(std::wstring(L"ActivatePathWindow ") + (value ? L"1" : L"0"));
  m_path_window = value;
  // There is no early return for an unchanged value, so a repeated call publishes the segments
  // again.
  publish_path_window();
}

void View3DControllerImpl::ShowPaths(bool value) {
  if (value == m_show_paths) return;
  m_show_paths = value;
  push_settings();
  // The window and the involved components depend on the paths being shown. Hiding them publishes
  // an empty window and restores the saved visibility; showing them again brings both back, since
  // their own flags were not touched.
  publish_path_window();
  apply_involved_components_state();
}

ViewState View3DControllerImpl::GetViewState() {
  ViewState s;
  s.camera = m_camera->get_camera_state();
  s.visibility = m_session.read().m_session_view.get_visibility_state();
  // These are the effective values: while paths are hidden, all three are stored as false even if
  // their flags are set.
  s.features.highlight_selected_path = IsSelectedPathHighlighted();
  s.features.focus_selected_path = AreInvolvedComponentsShown();
  s.features.path_window = IsPathWindowActive();
  // The zoom is stored as 0 for an inactive window. apply_view_state reads it only for an active
  // one, so that 0 does not replace the current zoom.
  s.features.path_window_zoom = s.features.path_window ? GetWindowZoom() : 0.0f;
  s.features.view_features = view_features_requested.emit();
  return s;
}

// Order matters: switching the involved components on or off writes its own visibility state, so
// the stored visibility is set after it and wins. The camera comes last.
void View3DControllerImpl::apply_view_state(const ViewState& state) {
  HighlightSelectedPath(state.features.highlight_selected_path);
  ActivatePathWindow(state.features.path_window);
  if (state.features.path_window) SetWindowZoom(state.features.path_window_zoom);
  ShowInvolvedComponents(state.features.focus_selected_path);
  view_features_changed.emit(state.features.view_features);
  VisibilityState visibility = state.visibility;
  m_session.write()->m_session_view.set_visibility_state(std::move(visibility));
  m_camera->set_camera_state(state.camera.position, state.camera.direction, state.camera.up, state.camera.right);
}

void View3DControllerImpl::SetViewState(const ViewState& state) {
  // Held until the end so that the write handles taken by the single steps lie inside this one.
  auto handle = m_session.write();
  apply_view_state(state);
}

PathView View3DControllerImpl::current_path_view() {
  const ViewState state = GetViewState();
  PathView view;
  view.camera = state.camera;
  view.visibility = state.visibility;
  view.features = state.features;
  view.include_in_report = true;
  // The active cutting plane and its offset are left out of the stored view. Only this copy is
  // changed, not the session's state.
  view.visibility.cutting_planes.active_plane_offset.reset();
  view.visibility.cutting_planes.active_plane.reset();
  return view;
}

void View3DControllerImpl::AddPathView(const std::wstring& name) {
  if (!selected_path()) return;
  // The view is read from the session before the write handle is taken. Without a selected path
  // nothing is added.
  PathView view = current_path_view();
  view.name = name;
  auto handle = m_session.write();
  add_path_view(*handle, std::move(view));
}

void View3DControllerImpl::OverwritePathView(int index) {
  // An index that names no view of the selected path leaves everything as it was.
  if (!get_selected_path_view(m_session.read(), index)) return;
  PathView view = current_path_view();
  auto handle = m_session.write();
  overwrite_path_view(*handle, index, std::move(view));
}

void View3DControllerImpl::SetPathView(PathViewType type, std::optional<int> index) {
  const PathResult* path = selected_path();
  if (!path) return;
  if (type == PathViewType::Global || type == PathViewType::Local) {
    auto handle = m_session.write();
    ViewFeatures features;
    // The current projection is kept, as the placement below depends on it; the other display
    // features get fixed values.
    features.projection = view_features_requested.emit().projection;
    features.macro_mode = false;
    features.coordinate_axis = false;
    features.highlight = true;
    view_features_changed.emit(features);
    const int projection = static_cast<int>(features.projection);
    if (type == PathViewType::Global) {
      // The placement is computed before any flag changes, so it sees the camera and session as
      // they were.
      const PathCameraPlacement p = place_camera_global(*m_camera, projection, *path, m_session.read());
      HighlightSelectedPath(true);
      ShowInvolvedComponents(false);
      ActivatePathWindow(p.occluded);
      // Has to follow ShowInvolvedComponents(false), which may switch the other paths on again
      // when it restores the remembered flag.
      m_show_unselected_paths = false;
      push_settings();
      if (p.occluded) SetWindowZoom(35.0f);
      // An occluded path is seen through the path window with the default components shown; a free
      // one needs only the components it touches. The mode is off and no saved state is left, so a
      // later UpdatePathScene does not undo this.
      VisibilityState state = p.occluded ? get_visibility_state(m_session.read(), kDefaultVisibilityState)
                                         : involved_components_state(m_session.read(), *path);
      handle->m_session_view.set_visibility_state(std::move(state));
      m_camera->set_camera_state(p.position, p.direction, p.up, p.right);
    } else {
      const PathCameraPlacement p = place_camera_local(*m_camera, projection, *path, m_session.read());
      HighlightSelectedPath(false);
      ActivatePathWindow(p.occluded);
      // Here the mode itself is switched on, so the previous visibility is saved and comes back
      // when it is switched off. The zoom stays as it is.
      ShowInvolvedComponents(true);
      m_camera->set_camera_state(p.position, p.direction, p.up, p.right);
    }
  } else if (type == PathViewType::Custom) {
    if (!index) return;
    const PathView* stored = get_selected_path_view(m_session.read(), *index);
    if (!stored) return;
    const PathView view = *stored;  // the steps below write the session
    auto handle = m_session.write();
    apply_view_state({view.camera, view.visibility, view.features});
  }
}

// New colours need no rebuild: the lines refer to texels of textures that are refilled in place.
void View3DControllerImpl::ApplyOptions(const Option::OptionValues&) { m_path_scene.update_colors(); }

void View3DControllerImpl::RefreshPaths() {
  push_settings();
  m_cutting_planes->refresh();
}

std::unique_ptr<View3DController> make_view3d_controller(ActiveSession& session,
                                                         std::unique_ptr<LegacyCameraAccess> camera) {
  auto cutting_planes = std::make_unique<QuorlitexCore::CuttingPlaneController>(session);
  auto scene = std::make_unique<quorlitex::CuttingPlaneScene>(*cutting_planes);
  // The reference remains valid after the pointer is moved, since the object itself does not move.
  // The scene holding the callback is handed to this same controller.
  QuorlitexCore::CuttingPlaneController& planes = *cutting_planes;
  // A right press on a ring opens the rotation menu; a failure there puts the planes back.
  scene->open_ring_menu = [&planes](const KestRendering::MouseEventData& event, int ring_kind) {
    quorlitex::ShowCuttingPlaneRotationMenu(planes, event, ring_kind);
  };
  // The scene is installed before the view controller is built, whose constructor asks the cutting
  // planes to create their scene entities.
  cutting_planes->set_scene(std::move(scene));
  return std::make_unique<View3DControllerImpl>(std::move(cutting_planes), session, std::move(camera));
}

}  // namespace QuorlitexCore::View3D
