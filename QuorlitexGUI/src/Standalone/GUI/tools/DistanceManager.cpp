/*
 * Measures the distance between two elements picked in the 3D view, or the length of a picked
 * polyline. ToggleMode enters and leaves the mode, blocking undo and taking over the picking
 * selection meanwhile. Pick then runs for hovering and clicking alike: it resolves the hit into
 * the first or second element, and computeDistance highlights and measures the result. The live
 * measurement is m, while saved holds the copy that a cancelled pick falls back to; state,
 * current_point and edit_mode say what the next pick changes. The id helpers and snapping read the
 * session unchecked and rely on Pick having tested it.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"

#include <QGuiApplication>
#include <QMatrix4x4>
#include <QMenu>
#include <QStandardItemModel>
#include <QVector4D>

#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Measure/SelectionMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"
#include "foundation/progress/ProgressObserver.h"

namespace quorlitex {

using QuorlitexCore::DistanceElement;
using QuorlitexCore::kMeasureNoDistance;
using DmVec3 = KestMath::Vec3Prototype<double>;

namespace {

// These go through set_selection, which casts them to SelectionMode, so they must match the values
// of that enum.
constexpr int kDmModeComponent = 3;
constexpr int kDmModeSurface = 4;
constexpr int kDmModeNet = 5;

// Kinds shown by selecting geometry in HighlightElements; points, edges and lines are drawn by
// DrawMarkers instead.
bool dm_is_mesh_kind(QuorlitexCore::DistanceElementKind k) {
  using K = QuorlitexCore::DistanceElementKind;
  return k == K::Surface || k == K::Component || k == K::ElectricNet;
}

// The id of a picked electric net is an index into this list.
const std::vector<KestElectrics::ElectricNet>& dm_nets(const QuorlitexCore::Session& s) {
  return s.current_domain().electric_nets_const().nets();
}

// The part a component places, when both exist.
const KestGeometry::KestPart* dm_part_of(const KestGeometry::KestMesh& mesh, int component) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return nullptr;
  const int p = mesh.m_components[static_cast<std::size_t>(component)].part_index;
  if (!KestUtil::in_range(p, mesh.m_parts.size())) return nullptr;
  return &mesh.m_parts[static_cast<std::size_t>(p)];
}

bool dm_part_pickable(const KestGeometry::KestMesh& mesh, int component) {
  const KestGeometry::KestPart* part = dm_part_of(mesh, component);
  if (part == nullptr) return false;
  // Read without a range check because dm_part_of has already validated both the component and its
  // part index.
  const int p = mesh.m_components[static_cast<std::size_t>(component)].part_index;
  return !mesh.IsPartInvalid(p) && !mesh.IsSheetPart(p);
}

// The part surface of a combined-mesh face (its surface record's index in the part).
int dm_face_part_surface(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& face) {
  if (!KestUtil::in_range(face.surface, mesh.m_surfaces.size())) return -1;
  return mesh.m_surfaces[static_cast<std::size_t>(face.surface)].local_index;
}

// Nearest vertex and nearest edge of the loops searched by SnapElement.
struct DmSnapSearch {
  // Start value for the squared distances, so the first candidate wins. It stays in place when no
  // edge was visited, and then the snap tolerances are not met.
  static constexpr double kFar = std::numeric_limits<double>::max();
  bool point_mode = true;
  DmVec3 p;
  double dv2 = kFar;
  DmVec3 vertex;
  double de2 = kFar;
  DmVec3 edge_point;
  DmVec3 edge_v, edge_w;

  // Takes one directed edge from v to w. Testing v alone as a vertex is enough, since in a closed
  // loop every vertex starts one of the edges.
  void visit(const DmVec3& v, const DmVec3& w) {
    if (point_mode) {
      const double d = (v - p).squared_length();
      if (d < dv2) {
        dv2 = d;
        vertex = v;
      }
    }
    const DmVec3 e = w - v;
    const double len2 = e.squared_length();
    // Position of the foot of the perpendicular along the edge. For v = (0,0,0), w = (4,0,0) and p
    // = (1,2,0) the dot product is 4 and len2 is 16, so k = 0.25, q = (1,0,0) and the squared
    // distance is 4. A zero-length edge gets k = 0 and falls through to the endpoint choice, which
    // avoids a division by zero.
    const double k = len2 > 0.0 ? DmVec3::dot(p - v, e) / len2 : 0.0;
    DmVec3 q;
    if (k > 0.0 && k < 1.0) {
      q = v + e * k;
    } else {
      // The foot lies at or beyond an end of the edge, so the nearer endpoint is the closest
      // point.
      const double to_v = (v - p).squared_length();
      const double to_w = (w - p).squared_length();
      q = to_v < to_w ? v : w;
    }
    const double d = (q - p).squared_length();
    // The strict comparison keeps the first edge found on a tie, for instance when two
    // neighbouring faces visit the same edge.
    if (d < de2) {
      de2 = d;
      edge_point = q;
      edge_v = v;
      edge_w = w;
    }
  }
};

// Calls visit for the edges of the outer loop and of the inner loops, which are looked up by face
// id. A loop with a missing link ends there, and the step cap ends one that does not lead back to
// its start.
template <class Visit>
void dm_walk_compact_loops(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& face, Visit visit) {
  auto walk = [&](const KestGeometry::kest_Halfedge* start) {
    const KestGeometry::kest_Halfedge* h = start;
    std::size_t steps = 0;
    do {
      if (h->next == nullptr || h->origin == nullptr || h->next->origin == nullptr) return;
      visit(h->origin->position, h->next->origin->position);
      h = h->next;
    } while (h != start && ++steps < 100000);
  };
  if (face.halfedge != nullptr) walk(face.halfedge);
  if (face.has_inner_loops()) {
    const auto it = mesh.m_related_halfedges_2.find(face.id);
    if (it != mesh.m_related_halfedges_2.end())
      for (const KestGeometry::kest_Halfedge* inner : it->second)
        if (inner != nullptr) walk(inner);
  }
}

// A world point taken back into the part coordinates of a component (assembly, then
// component, each inverted through its transposed rotation).
DmVec3 dm_to_part(const KestGeometry::KestMesh& mesh, int component, const DmVec3& p) {
  // The index is used unchecked; snap_element calls this after dm_part_of has accepted the
  // component.
  const KestGeometry::KestComponent& c = mesh.m_components[static_cast<std::size_t>(component)];
  auto invert = [](const KestMath::Transformation& t, const DmVec3& x) {
    // Subtracts the translation, then multiplies by the transposed rotation, which is the inverse
    // for a pure rotation but would not undo a scale. With a quarter turn about z and a
    // translation of (1,0,0), the point (1,2,0) gives d = (0,2,0) and the result (2,0,0).
    const DmVec3 d{x.x - t(0, 3), x.y - t(1, 3), x.z - t(2, 3)};
    return DmVec3{t(0, 0) * d.x + t(1, 0) * d.y + t(2, 0) * d.z, t(0, 1) * d.x + t(1, 1) * d.y + t(2, 1) * d.z,
                  t(0, 2) * d.x + t(1, 2) * d.y + t(2, 2) * d.z};
  };
  DmVec3 q = p;
  if (KestUtil::in_range(c.parent_assembly, mesh.m_assemblies.size()))
    q = invert(mesh.m_assemblies[static_cast<std::size_t>(c.parent_assembly)].transformation(), q);
  return invert(c.transformation, q);
}

}  // namespace

DistanceManager::DistanceManager(Ui::Window* form_, std::shared_ptr<UndoManager> undo_,
                                 std::shared_ptr<KestUtil::ProgressObserverFactory> progress_)
    : form(form_), undo(std::move(undo_)), progress(std::move(progress_)) {
  empty_saved();
}

DistanceManager::~DistanceManager() = default;

void DistanceManager::empty_saved() {
  saved = QuorlitexCore::DistanceMeasurement{};
}

void DistanceManager::save_current() { saved = m; }

// Takes back these four fields and leaves saved filled; callers that are done with it call
// empty_saved afterwards.
void DistanceManager::restore_saved() {
  m.first = saved.first;
  m.second = saved.second;
  m.polyline = saved.polyline;
  m.distance = saved.distance;
}

// Decides what a picked id means throughout this class: an index into m_faces when true, an index
// into m_global_surfaces when false. Without the hook it is false.
bool DistanceManager::face_ids() const { return hooks.uses_face_ids && hooks.uses_face_ids(); }

// Without a hook the step is -1, which ToggleMode treats like the steps below 3.
int DistanceManager::workflow() const { return hooks.workflow_step ? hooks.workflow_step() : -1; }

void DistanceManager::set_selection(int mode, const std::set<int>& ids, int policy) {
  if (hooks.picking != nullptr) hooks.picking->SetSelection(static_cast<SelectionMode>(mode), ids, policy);
}

// ---- mode ----

void DistanceManager::ToggleMode() {
  const bool entering = state == DistanceSelectionState::Inactive;
  // Undo is blocked before anything is changed on entry and released near the end on exit, so the
  // block covers the whole time the mode is active.
  if (entering && undo) undo->SetBlocked(true);
  // Electric nets are not kept as a kind before step 3, so such an element goes back to the
  // default kind.
  if (workflow() < 3) {
    if (m.first.kind == Kind::ElectricNet) m.first = DistanceElement{};
    if (m.second.kind == Kind::ElectricNet) m.second = DistanceElement{};
  }
  m.first.clear();
  m.second.clear();
  m.polyline.clear();
  current_point = -1;
  edit_mode = PolylineEditMode::None;
  m.distance = kMeasureNoDistance;
  empty_saved();
  if (!entering) {
    state = DistanceSelectionState::Inactive;
    set_selection(saved_selection_mode, {}, 0);
    saved_selection_mode = 0;
  } else {
    state = DistanceSelectionState::Idle;
    // Must be read before the next call replaces the mode with surface selection; it is what
    // leaving the mode or Reset hands back.
    saved_selection_mode = hooks.picking != nullptr ? static_cast<int>(hooks.picking->GetMode()) : 0;
    set_selection(kDmModeSurface, {}, 0);
  }
  if (hooks.halt_camera) hooks.halt_camera();
  // Runs in both directions: with the elements just cleared it also takes away the highlight of
  // the previous measurement.
  computeDistance(false);
  UpdatePanel();
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
  if (state == DistanceSelectionState::Inactive && undo) undo->SetBlocked(false);
  if (hooks.mode_changed) hooks.mode_changed();
}

// Undoes one level and reports which: 0 when the mode was not active, 2 when an idle mode was
// left, 1 when a running selection was cancelled and the mode stays on.
int DistanceManager::StepBack() {
  if (state == DistanceSelectionState::Inactive) return 0;
  if (state == DistanceSelectionState::Idle) {
    ToggleMode();
    return 2;
  }
  // While appending, the last entry is the point still following the cursor. Dropping just that
  // one keeps the points already clicked: A, B and the cursor point become A, B. Other selections
  // go back to the saved measurement as a whole.
  if (m.first.kind == Kind::Polyline && edit_mode == PolylineEditMode::Append) {
    if (!m.polyline.empty()) m.polyline.pop_back();
    computeDistance(false);
  } else {
    restore_saved();
  }
  empty_saved();
  edit_mode = PolylineEditMode::None;
  current_point = -1;
  state = DistanceSelectionState::Idle;
  if (m.first.kind == Kind::Polyline) RebuildPointList();
  UpdatePanel();
  return 1;
}

// Leaves the mode from whichever state it is in and, unlike ToggleMode, also resets the element
// kinds. Activity and selection mode are copied first because the lines below overwrite them; when
// the mode was inactive, no hook is called.
void DistanceManager::Reset() {
  const bool was_active = state != DistanceSelectionState::Inactive;
  const int mode_before = saved_selection_mode;
  state = DistanceSelectionState::Inactive;
  m = QuorlitexCore::DistanceMeasurement{};
  current_point = -1;
  edit_mode = PolylineEditMode::None;
  saved_selection_mode = 0;
  empty_saved();
  // The mode's undo block and selection mode must not outlive it.
  if (was_active) {
    if (undo) undo->SetBlocked(false);
    set_selection(mode_before, {}, 3);
    UpdatePanel();
    if (hooks.mode_changed) hooks.mode_changed();
  }
}

// Turns a picked id into a global surface id, or -1 when it cannot be resolved. In face mode the
// route is face, component, local surface, global id: a face with local surface 1 on a component
// whose surface_ids are {7, 8, 9} gives 8. Otherwise the id is already global and is just tested
// for a pickable part.
int DistanceManager::global_surface_of(int id) const {
  const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
  if (face_ids()) {
    if (!KestUtil::in_range(id, mesh.m_faces.size())) return -1;
    const KestGeometry::kest_Face& face = mesh.m_faces[static_cast<std::size_t>(id)];
    if (!KestUtil::in_range(face.component, mesh.m_components.size())) return -1;
    const auto& ids = mesh.m_components[static_cast<std::size_t>(face.component)].surface_ids;
    const int local = dm_face_part_surface(mesh, face);
    return KestUtil::in_range(local, ids.size()) ? ids[static_cast<std::size_t>(local)] : -1;
  }
  if (!KestUtil::in_range(id, mesh.m_global_surfaces.size())) return -1;
  return dm_part_pickable(mesh, mesh.m_global_surfaces[static_cast<std::size_t>(id)].first) ? id : -1;
}

int DistanceManager::component_of(int id) const {
  const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
  if (face_ids()) {
    if (!KestUtil::in_range(id, mesh.m_faces.size())) return -1;
    return mesh.m_faces[static_cast<std::size_t>(id)].component;
  }
  if (!KestUtil::in_range(id, mesh.m_global_surfaces.size())) return -1;
  // A global surface entry is a pair of component index and local surface index.
  const int c = mesh.m_global_surfaces[static_cast<std::size_t>(id)].first;
  return dm_part_pickable(mesh, c) ? c : -1;
}

// Hovering calls this with click false and updates the measurement as a preview; a click also ends
// the selection, except while a polyline is being appended to. An id of -1 means that nothing was
// hit.
void DistanceManager::Pick(const std::set<int>& candidates, int id, const Vec3& point, bool click) {
  if (!IsSelecting() || hooks.session == nullptr) return;
  DistanceElement& target = state == DistanceSelectionState::SelectingFirst ? m.first : m.second;
  switch (target.kind) {
    case Kind::Point:
    case Kind::Edge:
    case Kind::Line: snap_element(target, candidates, id, point); break;
    case Kind::Surface:
      target.clear();
      if (id != -1) target.id = global_surface_of(id);
      break;
    case Kind::Component:
      target.clear();
      if (id != -1) target.id = component_of(id);
      break;
    case Kind::ElectricNet: pick_electric_net(target, candidates, id); break;
    default: break;
  }
  bool continues = false;
  if (m.first.kind == Kind::Polyline) {
    // The point being placed is written straight into the polyline so that the preview shows it. A
    // miss stores kUnset coordinates, which DrawMarkers skips.
    if (KestUtil::in_range(current_point, m.polyline.size()))
      m.polyline[static_cast<std::size_t>(current_point)] =
          target.id != -1 ? target.point : Vec3{DistanceElement::kUnset, DistanceElement::kUnset, DistanceElement::kUnset};
    if (click) {
      const bool placeholder = target.id == -1;
      // A click on nothing while inserting or editing a point cancels the change, so the saved
      // polyline comes back.
      if (placeholder && (edit_mode == PolylineEditMode::Insert || edit_mode == PolylineEditMode::Edit)) {
        m.polyline = saved.polyline;
        m.distance = saved.distance;
      }
      // The placed point stays and a new unset one is added to follow the cursor. Clicking B when
      // the polyline is A and the cursor point leaves A, B, unset with current_point 2. Because
      // continues is set, the selection goes on and saved is kept; a click on nothing ends it
      // instead.
      if (!placeholder && edit_mode == PolylineEditMode::Append) {
        m.polyline.push_back({DistanceElement::kUnset, DistanceElement::kUnset, DistanceElement::kUnset});
        current_point = static_cast<int>(m.polyline.size()) - 1;
        continues = true;
      }
      m.second.clear();
      RebuildPointList();
    }
  }
  if (click && !continues) {
    state = DistanceSelectionState::Idle;
    empty_saved();
    current_point = -1;
    edit_mode = PolylineEditMode::None;
  }
  // The click flag is passed on as heavy, so hovering asks for the measurement without it.
  computeDistance(click);
  UpdatePanel();
}

// Tells how far the normalized y coordinate on screen moves when p is shifted by the camera's up
// vector. Dividing a screen tolerance by this gives a world tolerance at the depth of p. It
// returns 0 when the camera hooks are missing, which snap_element turns into a zero tolerance.
double DistanceManager::tolerance_scale(const Vec3& p) const {
  if (!hooks.view_projection || !hooks.camera_up) return 0.0;
  const QMatrix4x4 vp = hooks.view_projection();
  const Vec3 up = hooks.camera_up();
  auto ndc_y = [&](const Vec3& x) {
    const QVector4D c = vp * QVector4D(static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z), 1.0f);
    return c.y() / c.w();
  };
  const float delta = ndc_y(p + up) - ndc_y(p);
  return static_cast<double>(delta);
}

void DistanceManager::snap_element(DistanceElement& target, const std::set<int>& candidates, int id,
                                   const Vec3& point) {
  const bool alt = hooks.alt_held && hooks.alt_held();
  // Holding alt takes the hit point as it is, without snapping; a miss leaves the point unpicked.
  if (target.kind == Kind::Point && (id == -1 || alt)) {
    target.clear();
    if (id != -1) {
      // For points, edges and lines the id merely tells picked (1) from not picked (-1); for the
      // other kinds it is an index.
      target.id = 1;
      target.point = point;
    }
    return;
  }
  // Points with no hit have returned above, so this concerns edges and lines. Without alt they
  // still search the candidates when the cursor itself hit nothing.
  if (id == -1 && alt) {
    target.clear();
    return;
  }
  DmSnapSearch search;
  search.point_mode = target.kind == Kind::Point;
  search.p = point;
  const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
  auto visit = [&](const Vec3& v, const Vec3& w) { search.visit(v, w); };
  // With combined faces present, their loops are compared with the world point directly. Otherwise
  // the loops come from the part meshes, which are in part coordinates.
  if (!mesh.m_faces.empty()) {
    if (face_ids()) {
      for (int f : candidates)
        if (KestUtil::in_range(f, mesh.m_faces.size()))
          dm_walk_compact_loops(mesh, mesh.m_faces[static_cast<std::size_t>(f)], visit);
    } else {
      // A global surface can consist of several combined faces, so the whole face list is searched
      // for those with the same component and local surface.
      for (int g : candidates) {
        if (!KestUtil::in_range(g, mesh.m_global_surfaces.size())) continue;
        const auto [c, local] = mesh.m_global_surfaces[static_cast<std::size_t>(g)];
        for (const KestGeometry::kest_Face& face : mesh.m_faces)
          if (face.component == c && dm_face_part_surface(mesh, face) == local) dm_walk_compact_loops(mesh, face, visit);
      }
    }
  } else {
    for (int g : candidates) {
      if (!KestUtil::in_range(g, mesh.m_global_surfaces.size())) continue;
      const auto [c, local] = mesh.m_global_surfaces[static_cast<std::size_t>(g)];
      const KestGeometry::KestPart* part = dm_part_of(mesh, c);
      if (part == nullptr || !KestUtil::in_range(local, part->mesh.m_surfaces.size())) continue;
      // Each candidate gets its own search in part coordinates. This way one point is converted in
      // and just the winners are converted back, not every vertex of the loops.
      DmSnapSearch local_search;
      local_search.point_mode = search.point_mode;
      local_search.p = dm_to_part(mesh, c, point);
      for (int fid : part->mesh.m_surfaces[static_cast<std::size_t>(local)].faces) {
        if (!KestUtil::in_range(fid, part->mesh.m_faces.size())) continue;
        const KestGeometry::DequeFace& f = part->mesh.m_faces[static_cast<std::size_t>(fid)];
        auto walk = [&](const KestGeometry::DequeHalfedge* start) {
          const KestGeometry::DequeHalfedge* h = start;
          std::size_t steps = 0;
          do {
            if (h->next == nullptr || h->origin == nullptr || h->next->origin == nullptr) return;
            local_search.visit(h->origin->position, h->next->origin->position);
            h = h->next;
          } while (h != start && ++steps < KestGeometry::DequeFace::kLoopWalkCap);
        };
        if (f.first != nullptr) walk(f.first);
        for (const KestGeometry::DequeHalfedge* inner : f.inner_loops)
          if (inner != nullptr) walk(inner);
      }
      // Back into world coordinates; distances are kept as found (rigid placements).
      auto world = [&](const Vec3& x) { return QuorlitexCore::component_world_point(mesh, c, x); };
      // In edge and line mode no vertex was searched, so both values are still kFar and this is
      // skipped.
      if (local_search.dv2 < search.dv2) {
        search.dv2 = local_search.dv2;
        search.vertex = world(local_search.vertex);
      }
      if (local_search.de2 < search.de2) {
        search.de2 = local_search.de2;
        search.edge_point = world(local_search.edge_point);
        search.edge_v = world(local_search.edge_v);
        search.edge_w = world(local_search.edge_w);
      }
    }
  }
  const double delta = tolerance_scale(point);
  const double ndc = target.kind == Kind::Point ? 0.05 : 0.1;
  // If shifting by the up vector moves the point by 0.02 on screen, a point snaps within 0.05 /
  // 0.02 = 2.5 world units and an edge within 0.1 / 0.02 = 5. A zero scale gives tolerance 0, so
  // nothing snaps. The sign of delta drops out when tol is squared.
  const double tol = delta != 0.0 ? ndc / delta : 0.0;
  const double tol2 = tol * tol;
  if (target.kind == Kind::Point) {
    const double dv2 = search.dv2, de2 = search.de2;
    // Chooses between vertex and edge. With tol = 1, a vertex at 0.4 wins outright because 0.16 <
    // 0.18. At distance 1 it wins if the edge is 0.5 away, as atan(0.5) = 0.46 exceeds 0.314, but
    // not if the edge is 0.2 away, where atan gives 0.197 and the edge point is taken. A vertex
    // distance of 0 passes the middle test, so the division is not reached.
    if (dv2 < 2.0 * tol2 && (dv2 < 0.09 * 2.0 * tol2 || std::atan(std::sqrt(de2 / dv2)) > 0.3141592653589793)) {
      target.id = 1;
      target.point = search.vertex;
    } else if (de2 < tol2) {
      target.id = 1;
      target.point = search.edge_point;
    } else if (id != -1) {
      target.id = 1;
      target.point = point;
    } else {
      target.clear();
    }
    return;
  }
  // The distance is measured to the edge segment, also for lines, but the whole edge is stored as
  // start and end.
  if (search.de2 < tol2) {
    target.clear();
    target.id = 1;
    target.start = search.edge_v;
    target.end = search.edge_w;
  } else {
    target.clear();
  }
}

void DistanceManager::pick_electric_net(DistanceElement& target, const std::set<int>& candidates, int id) {
  target.clear();
  if (id == -1) return;
  const QuorlitexCore::Session& s = hooks.session->read();
  const KestGeometry::KestMesh& mesh = s.m_model;
  const auto& nets = dm_nets(s);
  auto net_of = [&](int x) {
    if (face_ids()) {
      if (!KestUtil::in_range(x, mesh.m_faces.size())) return -1;
      const int n = mesh.m_faces[static_cast<std::size_t>(x)].net_index();
      return n >= 0 ? n : -1;
    }
    // The first net containing the surface wins if several list it.
    for (std::size_t n = 0; n < nets.size(); ++n)
      if (nets[n].global_breps().count(x) != 0) return static_cast<int>(n);
    return -1;
  };
  target.id = net_of(id);
  // The hit itself has priority; if it belongs to no net, the candidates are tried in ascending id
  // order until one does.
  for (auto it = candidates.begin(); target.id == -1 && it != candidates.end(); ++it) target.id = net_of(*it);
}

void DistanceManager::HighlightElements() {
  if (hooks.session == nullptr) return;
  const bool both = m.first.id != -1 && m.second.id != -1;
  // Picking takes one selection mode at a time. Two components 3 and 5 can be selected as
  // components, but a component and a net have no common mode, so both are broken down into their
  // surfaces.
  const bool whole = !(both && m.first.kind != m.second.kind && dm_is_mesh_kind(m.first.kind) &&
                       dm_is_mesh_kind(m.second.kind));
  const QuorlitexCore::Session& s = hooks.session->read();
  const KestGeometry::KestMesh& mesh = s.m_model;
  const auto& nets = dm_nets(s);
  const bool faces = face_ids();
  std::set<int> ids;
  int mode = 0;
  for (const DistanceElement* e : {&m.first, &m.second}) {
    if (e->id == -1) continue;
    switch (e->kind) {
      case Kind::Surface:
        if (faces) {
          if (KestUtil::in_range(e->id, mesh.m_global_surfaces.size())) {
            const auto [c, local] = mesh.m_global_surfaces[static_cast<std::size_t>(e->id)];
            // In face mode a surface selection uses indices of m_surfaces records, so the global
            // id is translated into the records with the same component and local index.
            for (std::size_t r = 0; r < mesh.m_surfaces.size(); ++r)
              if (mesh.m_surfaces[r].component == c && mesh.m_surfaces[r].local_index == local)
                ids.insert(static_cast<int>(r));
          }
        } else {
          ids.insert(e->id);
        }
        mode = kDmModeSurface;
        break;
      case Kind::Component:
        if (whole) {
          ids.insert(e->id);
          mode = kDmModeComponent;
        } else {
          if (faces) {
            // Faces sharing a surface record insert the same id, which the set keeps once.
            for (const KestGeometry::kest_Face& f : mesh.m_faces)
              if (f.component == e->id) ids.insert(f.surface);
          } else if (KestUtil::in_range(e->id, mesh.m_components.size())) {
            for (int g : mesh.m_components[static_cast<std::size_t>(e->id)].surface_ids) ids.insert(g);
          }
          mode = kDmModeSurface;
        }
        break;
      case Kind::ElectricNet:
        if (whole) {
          ids.insert(e->id);
          mode = kDmModeNet;
        } else {
          if (KestUtil::in_range(e->id, nets.size())) {
            const KestElectrics::ElectricNet& net = nets[static_cast<std::size_t>(e->id)];
            if (faces) {
              for (int f : net.KestFaces())
                if (KestUtil::in_range(f, mesh.m_faces.size())) ids.insert(mesh.m_faces[static_cast<std::size_t>(f)].surface);
            } else {
              ids.insert(net.global_breps().begin(), net.global_breps().end());
            }
          }
          mode = kDmModeSurface;
        }
        break;
      default: break;
    }
  }
  set_selection(ids.empty() ? 0 : mode, ids, 3);
}

// Refreshes the highlight, then measures m again. The distance is cleared first, so an early
// return does not leave an old value.
void DistanceManager::computeDistance(bool heavy) {
  HighlightElements();
  m.distance = kMeasureNoDistance;
  if (hooks.session == nullptr) {
    // The polyline length needs nothing but its points, so it is available without a session.
    if (m.first.kind == Kind::Polyline) m.distance = QuorlitexCore::polyline_length(m.polyline);
    return;
  }
  std::optional<QuorlitexCore::MeasureMeshPair> pair;
  {
    const QuorlitexCore::Session& s = hooks.session->read();
    pair = QuorlitexCore::measure_distance(m, {s.m_model, dm_nets(s)}, heavy);
  }
  // Without a returned pair there is no mesh job left to run.
  if (!pair || !progress) return;
  // The job works on this pair through a pointer. The pair is declared before the observer and so
  // outlives it and its execution.
  QuorlitexCore::MeasureMeshPair* job_pair = &*pair;
  auto job = [job_pair](KestUtil::ProgressObserver& observer) {
    QuorlitexCore::run_measure_job(*job_pair, &observer.cancel_state());
    observer.finish(KestUtil::FinishState::Ok);
  };
  std::unique_ptr<KestUtil::ProgressObserver> observer =
      progress->create(L"Computing Distance", 1, 1, true, job, {});
  // A cancelled or failed job leaves no distance instead of an unfinished one.
  if (observer == nullptr || observer->execute() != KestUtil::FinishState::Ok) m.distance = kMeasureNoDistance;
}

void DistanceManager::DrawMarkers(QOpenGLShaderProgram& program) {
  if (state == DistanceSelectionState::Inactive || hooks.picking == nullptr) return;
  Picking& p = *hooks.picking;
  if (m.first.kind == Kind::Polyline) {
    const Vec3* previous = nullptr;
    for (const Vec3& x : m.polyline) {
      // Unset points are skipped without touching previous, so the line closes the gap: A, unset,
      // C is drawn as A to C.
      if (x.x == DistanceElement::kUnset) continue;
      p.DrawPointMarker(program, 1, x);
      if (previous != nullptr) p.DrawMarker(program, 1, *previous, x, false);
      previous = &x;
    }
    if (m.second.point.x != DistanceElement::kUnset) p.DrawPointMarker(program, 0, m.second.point);
    return;
  }
  for (const DistanceElement* e : {&m.first, &m.second}) {
    if (e->id == -1) continue;
    switch (e->kind) {
      case Kind::Point: p.DrawPointMarker(program, 0, e->point); break;
      case Kind::Edge: p.DrawMarker(program, 0, e->start, e->end, false); break;
      case Kind::Line: p.DrawMarker(program, 0, e->start, e->end, true); break;
      default: break;
    }
  }
  // Joins the two point members whatever the kinds are, and is left out while there is no
  // distance.
  if (m.distance != kMeasureNoDistance) p.DrawMarker(program, 1, m.first.point, m.second.point, false);
}

// Appends at most one title and none while inactive. A polyline is recognised by the first
// element's kind, even when the second element is being selected.
void DistanceManager::GetModeTitle(QStringList& titles) const {
  if (state == DistanceSelectionState::Inactive) return;
  if (state == DistanceSelectionState::Idle) {
    titles << QStringLiteral("Distance Mode");
    return;
  }
  if (m.first.kind == Kind::Polyline) {
    titles << QStringLiteral("Distance Mode: Select Polyline");
    return;
  }
  const Kind k = state == DistanceSelectionState::SelectingFirst ? m.first.kind : m.second.kind;
  switch (k) {
    case Kind::Point: titles << QStringLiteral("Distance Mode: Select Point"); break;
    case Kind::Edge: titles << QStringLiteral("Distance Mode: Select Edge"); break;
    case Kind::Line: titles << QStringLiteral("Distance Mode: Select Line"); break;
    case Kind::Surface: titles << QStringLiteral("Distance Mode: Select Surface"); break;
    case Kind::Component: titles << QStringLiteral("Distance Mode: Select Component"); break;
    case Kind::ElectricNet: titles << QStringLiteral("Distance Mode: Select Electric Net"); break;
    default: titles << QStringLiteral("Distance Mode"); break;
  }
}

}  // namespace quorlitex
