// Snapping of the positioning target: an item element of the target placed parallel to,
// onto or at a distance from an anchor element of another body.

#include <QAction>
#include <QDoubleSpinBox>
#include <QMatrix4x4>
#include <QMenu>
#include <QToolButton>
#include <QVector4D>

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/PointTransform.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

// Moves the target so that an item element picked on it meets an anchor element. StartSnapping
// blocks undo and enters a mode, OnHover fills whichever element pick_state names (1 none being
// picked, 2 item, 3 anchor), and IsSnappingValid decides whether the pair can be applied.
// snappingApply then computes the new placement, records it as one step and ends the mode. The
// mesh keeps its old transformation during the calculation, so item_placement carries the rotated
// placement to the measurements that follow. EndSnapping has to close each started mode, since it
// restores the selection mode and unblocks undo.
const KestGeometry::DequeMesh* part_mesh_of(const KestGeometry::KestMesh& mesh, int component) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return nullptr;
  const int part = mesh.m_components[static_cast<std::size_t>(component)].part_index;
  if (!KestUtil::in_range(part, mesh.m_parts.size())) return nullptr;
  return &mesh.m_parts[static_cast<std::size_t>(part)].mesh;
}

// For directions only, since the translation is not applied. The copy is needed because
// RotateVector changes its argument in place.
PVec3 rotate(const KestMath::Matrix4x4& m, const PVec3& v) {
  PVec3 r = v;
  m.RotateVector(r);
  return r;
}

// Visits every loop half-edge of the faces of a part surface.
template <class F>
void for_each_surface_halfedge(const KestGeometry::DequeMesh& part, int surface, F&& f) {
  // An invalid surface visits nothing, which callers notice as a box that was never extended.
  if (!KestUtil::in_range(surface, part.m_surfaces.size())) return;
  // Deleted faces can still be listed by their surface, so they are skipped; the flag saves the
  // lookup when nothing has been deleted.
  const bool any_deleted = !part.m_deleted_faces.empty();
  // Follows next until the loop closes. A null link ends it as well, and the counter stops a chain
  // that never returns to its start.
  auto walk = [&f](const KestGeometry::DequeHalfedge* start) {
    const KestGeometry::DequeHalfedge* h = start;
    int guard = 0;
    do {
      // The callback reads both end points of the half-edge, so it is called only when both exist.
      if (h->origin && h->next && h->next->origin) f(*h);
      h = h->next;
    } while (h && h != start && ++guard < 100000);
  };
  for (int id : part.m_surfaces[static_cast<std::size_t>(surface)].faces) {
    if (!KestUtil::in_range(id, part.m_faces.size()) || (any_deleted && part.m_deleted_faces.count(id))) continue;
    const KestGeometry::DequeFace& face = part.m_faces[static_cast<std::size_t>(id)];
    if (face.first) walk(face.first);
    for (const auto* inner : face.inner_loops)
      if (inner) walk(inner);
  }
}

}  // namespace

// Decides how picked ids are read throughout: as indices into m_faces if true, otherwise into
// m_global_surfaces. Without the hook the answer is false.
bool Positioning::face_ids() const { return hooks.uses_face_ids && hooks.uses_face_ids(); }

// Gives the component's world transformation, or with a placement the one it would have there: the
// placement times the component's own transformation. It reads the session directly, so callers
// must have one.
KestMath::Matrix4x4 Positioning::world_of(int component, const KestMath::Matrix4x4* placement) const {
  const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
  if (!placement) return mesh.component_world_transformation(component);
  if (!KestUtil::in_range(component, mesh.m_components.size())) return *placement;
  return *placement * mesh.m_components[static_cast<std::size_t>(component)].transformation;
}

// Returns type, origin and unit axis of a part surface in world coordinates. On failure the
// outputs are left untouched.
bool Positioning::surface_of(int component, int surface, int& type, PVec3& origin, PVec3& axis) const {
  if (!hooks.session) return false;
  const KestGeometry::DequeMesh* part = part_mesh_of(hooks.session->read().m_model, component);
  if (!part || !KestUtil::in_range(surface, part->m_surfaces.size())) return false;
  const auto& s = part->m_surfaces[static_cast<std::size_t>(surface)];
  // Once compute_parallel has run, the item's body is measured in its new placement although the
  // mesh still holds the old one. Other bodies use the mesh.
  const KestMath::Matrix4x4 w = world_of(component, component == item.body && item_placement ? &*item_placement : nullptr);
  type = s.type;
  origin = KestMath::transform_point(w, s.origin);
  axis = rotate(w, s.axis).normalized_or_zero();
  return true;
}

// Takes the centre of the axis-aligned world box around the surface's vertices, which for a curved
// or tilted face need not lie on the face itself.
bool Positioning::surface_box_center(int component, int surface, const KestMath::Matrix4x4* placement,
                                     PVec3& center) const {
  const KestGeometry::DequeMesh* part = part_mesh_of(hooks.session->read().m_model, component);
  if (!part) return false;
  const KestMath::Matrix4x4 w = world_of(component, placement);
  KestMath::BoundingBox box;
  for_each_surface_halfedge(*part, surface, [&](const KestGeometry::DequeHalfedge& h) {
    box.extend(KestMath::transform_point(w, h.origin->position));
  });
  // A box that no vertex has extended still has its limits reversed, so this catches surfaces
  // without usable loops.
  if (box.xmin > box.xmax) return false;
  center = box.center();
  return true;
}

// Measures how far a surface reaches along n, counted from point a; n has to be a unit vector for
// the results to be lengths. With a at the origin and n along z, vertices from z 2 to 7 give low
// 2, high 7 and centre 4.5.
bool Positioning::axial_range(int component, int surface, const PVec3& a, const PVec3& n,
                              const KestMath::Matrix4x4* placement, double& low, double& high, double& centre) const {
  const KestGeometry::DequeMesh* part = part_mesh_of(hooks.session->read().m_model, component);
  if (!part) return false;
  const KestMath::Matrix4x4 w = world_of(component, placement);
  KestMath::BoundingBox box;
  // Starting with the limits reversed lets the first vertex set both of them.
  low = std::numeric_limits<double>::max();
  high = -low;
  for_each_surface_halfedge(*part, surface, [&](const KestGeometry::DequeHalfedge& h) {
    const PVec3 p = KestMath::transform_point(w, h.origin->position);
    box.extend(p);
    const double t = PVec3::dot(p - a, n);
    low = std::min(low, t);
    high = std::max(high, t);
  });
  if (box.xmin > box.xmax) return false;
  centre = PVec3::dot(box.center() - a, n);
  return true;
}

// ---- the snapping mode ----

void Positioning::StartSnapping(int m) {
  // Undo stays blocked for the whole mode, so selection changes made while picking do not become
  // steps; EndSnapping lifts the block.
  undo->SetBlocked(true);
  for (SnapElement* e : {&item, &anchor, &saved_item, &saved_anchor}) {
    e->kind = SnapElement::None;
    e->clear();
  }
  item_placement.reset();
  snapping_mode = m;
  pick_state = 1;
  // Has to be read before the selection is switched to surfaces in the next statement, or
  // EndSnapping would restore the wrong mode.
  saved_selection_mode = hooks.selection_mode ? hooks.selection_mode() : 0;
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::Surface, {}, 2);
  for (QMenu* menu : element_menus) {
    if (!menu) continue;
    const QList<QAction*> a = menu->actions();
    // The first entry, Vertex, is hidden for the parallel mode because a point has no direction to
    // align.
    for (int i = 0; i < a.size(); ++i) a[i]->setVisible(i == 0 ? (m == 2 || m == 3) : true);
  }
  item.kind = anchor.kind = m == 1 ? SnapElement::Plane : SnapElement::Vertex;
  if (form) form->positioningSnappingValue->setValue(0);
  // Sets the OK button by whether the placement changed; UpdateSnappingPanel must follow to
  // replace that with the validity of the two elements.
  UpdatePanel();
  if (hooks.halt_camera) hooks.halt_camera();
  UpdateSnappingPanel();
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
}

void Positioning::EndSnapping() {
  item.clear();
  anchor.clear();
  for (SnapElement* e : {&saved_item, &saved_anchor}) {
    e->kind = SnapElement::None;
    e->clear();
  }
  item_placement.reset();
  // Mode and pick state are reset before UpdatePanel, which shows the normal tools only when
  // snapping_mode is 0.
  snapping_mode = 0;
  pick_state = 0;
  if (hooks.picking) hooks.picking->SetSelection(static_cast<SelectionMode>(saved_selection_mode), {}, 2);
  saved_selection_mode = 0;
  UpdatePanel();
  if (hooks.halt_camera) hooks.halt_camera();
  UpdateSnappingPanel();
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
  // Unblocked last, after the selection has been restored, so that this cleanup leaves no undo
  // step.
  undo->SetBlocked(false);
}

// Goes back one level and reports it: 0 when snapping is off, 1 when a running pick was dropped
// and the elements restored, 2 when no pick was running and the whole mode ended.
int Positioning::CancelSnappingStep() {
  if (pick_state == 0) return 0;
  if (pick_state == 1) {
    EndSnapping();
    return 2;
  }
  item = saved_item;
  anchor = saved_anchor;
  for (SnapElement* e : {&saved_item, &saved_anchor}) {
    e->kind = SnapElement::None;
    e->clear();
  }
  pick_state = 1;
  UpdateSnappingPanel();
  return 1;
}

// Starts a pick for element e, 2 or 3, and keeps copies for cancelling. Pressing the button of the
// element being picked cancels that pick instead.
void Positioning::OnSnappingElementClicked(int e) {
  if (pick_state == e) {
    CancelSnappingStep();
    return;
  }
  if (pick_state == 0) return;
  saved_item = item;
  saved_anchor = anchor;
  (e == 2 ? item : anchor).clear();
  pick_state = e;
  UpdateSnappingPanel();
}

void Positioning::OnSnappingElementChosen(int e, QAction* entry) {
  QMenu* menu = ElementMenu(e);
  QToolButton* button = form ? (e == 2 ? form->positioningSnappingElement1 : form->positioningSnappingElement2) : nullptr;
  if (menu) {
    for (QAction* a : menu->actions()) a->setChecked(a == entry);
    if (button && entry) button->setIcon(entry->icon());
  }
  // A pick in progress may have left a merely hovered element behind. The copies are put back
  // first, so that hover is not saved as if it had been chosen.
  if (pick_state != 1) {
    item = saved_item;
    anchor = saved_anchor;
  }
  saved_item = item;
  saved_anchor = anchor;
  SnapElement& el = e == 2 ? item : anchor;
  const int d = entry ? entry->data().toInt() : 0;
  el.kind = d >= 0 && d <= 4 ? d : 0;
  // An element found for the old kind does not fit the new one. clear drops the find but leaves
  // the kind, which the following hovers rely on.
  el.clear();
  pick_state = e;
  UpdateSnappingPanel();
}

// Sends a hover or click to whatever is waiting for it, in this order: the axis surface, the
// rotation centre, then the snapping element. With none waiting, the call has no effect.
void Positioning::OnHover(const std::set<int>& ids, int id, const PVec3& point, bool clicked) {
  if (!hooks.session) return;
  if (target.orientation == 2) {
    PickSurface(id == -1 ? -1 : id, clicked);
    return;
  }
  if (target.center_kind == 3) {
    // A temporary element is used, so searching for the centre leaves item and anchor alone. A hit
    // inside a face counts too: FindSnapElement then returns the hit point.
    SnapElement e;
    e.kind = SnapElement::VertexOrEdge;
    FindSnapElement(e, ids, id, point);
    if (e.primitive == -1 && e.body == -1) {
      target.center_offset = PVec3(kPositioningUnset, kPositioningUnset, kPositioningUnset);
    } else {
      // The centre is stored relative to the translation: point (5,0,0) with translation (2,0,0)
      // gives (3,0,0). Hovering already shows it, and the click fixes it as kind 4.
      target.center_offset = e.point - target.translation;
      if (clicked) {
        target.center_moves = is_on_target ? is_on_target(id) : true;
        target.center_kind = 4;
        UpdatePanel();
      }
    }
    return;
  }
  if (pick_state != 2 && pick_state != 3) return;
  SnapElement& el = pick_state == 2 ? item : anchor;
  if (el.kind == SnapElement::Vertex || el.kind == SnapElement::Edge) {
    FindSnapElement(el, ids, id, point);
  } else if (el.kind == SnapElement::Plane || el.kind == SnapElement::Cylinder) {
    el.clear();
    if (id != -1) {
      const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
      if (face_ids()) {
        if (KestUtil::in_range(id, mesh.m_faces.size())) {
          el.body = mesh.m_faces[static_cast<std::size_t>(id)].component;
          el.primitive = mesh.m_faces[static_cast<std::size_t>(id)].surface;
        }
      } else if (KestUtil::in_range(id, mesh.m_global_surfaces.size())) {
        el.body = mesh.m_global_surfaces[static_cast<std::size_t>(id)].first;
        el.primitive = mesh.m_global_surfaces[static_cast<std::size_t>(id)].second;
      }
      el.point = point;
    }
  }
  // An element that does not qualify is emptied before the click is handled, so clicking on one
  // ends the pick with nothing selected.
  if (!IsSnappingValid(pick_state == 2 ? 0 : 1)) el.clear();
  if (clicked) {
    pick_state = 1;
    // The click makes the choice final, so the copies kept for cancelling are no longer needed.
    for (SnapElement* e : {&saved_item, &saved_anchor}) {
      e->kind = SnapElement::None;
      e->clear();
    }
  }
  UpdateSnappingPanel();
}

// Finds the nearest vertex and the nearest edge point among the hovered faces or surfaces, then
// accepts one of them by the element's kind and a tolerance that follows the zoom. Results are in
// world coordinates.
void Positioning::FindSnapElement(SnapElement& el, const std::set<int>& ids, int id, const PVec3& p) {
  if (el.kind != SnapElement::Vertex && el.kind != SnapElement::Edge && el.kind != SnapElement::VertexOrEdge) return;
  if (hooks.alt_held && hooks.alt_held() && id == -1) {
    el.clear();
    return;
  }
  const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
  // Squared distances: g to the nearest vertex and f to the nearest edge point. The maximum means
  // nothing has been found yet.
  double g = std::numeric_limits<double>::max(), f = g;
  int vertex = -1, edge = -1, vertex_body = -1, edge_body = -1;
  PVec3 vertex_point, edge_point, edge_first, edge_second;
  if (face_ids()) {
    for (int face : ids) {
      if (!KestUtil::in_range(face, mesh.m_faces.size())) continue;
      const KestGeometry::kest_Face& kf = mesh.m_faces[static_cast<std::size_t>(face)];
      const KestGeometry::kest_Halfedge* start = kf.halfedge;
      const KestGeometry::kest_Halfedge* h = start;
      int guard = 0;
      while (h && h->origin && h->next && h->next->origin && guard++ < 100000) {
        const PVec3 s = h->origin->position, e = h->next->origin->position;
        const double dv = (p - s).squared_length();
        if (dv < g) g = dv, vertex = h->origin->id, vertex_point = s, vertex_body = kf.component;
        PVec3 q;
        // Projects p onto the edge as a fraction of its length; the lower bound avoids dividing by
        // zero on an edge without length. For an edge from (0,0,0) to (4,0,0) and p (1,2,0), t is
        // 0.25 and the nearest point is (1,0,0). Outside 0 to 1 the nearer end is taken.
        const double t = PVec3::dot(p - s, e - s) / std::max((e - s).squared_length(), 1e-300);
        q = t > 0 && t < 1 ? s + (e - s) * t : ((p - s).squared_length() <= (p - e).squared_length() ? s : e);
        const double de = (p - q).squared_length();
        if (de < f) f = de, edge = h->id, edge_point = q, edge_first = s, edge_second = e, edge_body = kf.component;
        h = h->next;
        if (h == start) break;
      }
    }
  } else {
    for (int gid : ids) {
      if (!KestUtil::in_range(gid, mesh.m_global_surfaces.size())) continue;
      const auto [component, surface] = mesh.m_global_surfaces[static_cast<std::size_t>(gid)];
      const KestGeometry::DequeMesh* part = part_mesh_of(mesh, component);
      if (!part) continue;
      const KestMath::Matrix4x4 w = world_of(component, nullptr);
      // The pointer is brought into part coordinates once instead of transforming each vertex. The
      // placement is rigid, so distances compare equally there, and only the winners are converted
      // back.
      const PVec3 lp = KestMath::transform_point(w.rigid_inverse(), p);
      for_each_surface_halfedge(*part, surface, [&](const KestGeometry::DequeHalfedge& h) {
        const PVec3 s = h.origin->position, e = h.next->origin->position;
        const double dv = (lp - s).squared_length();
        if (dv < g) g = dv, vertex = h.origin->id, vertex_point = KestMath::transform_point(w, s), vertex_body = component;
        const double t = PVec3::dot(lp - s, e - s) / std::max((e - s).squared_length(), 1e-300);
        const PVec3 q = t > 0 && t < 1 ? s + (e - s) * t : ((lp - s).squared_length() <= (lp - e).squared_length() ? s : e);
        const double de = (lp - q).squared_length();
        if (de < f)
          f = de, edge = h.id, edge_point = KestMath::transform_point(w, q), edge_first = KestMath::transform_point(w, s),
          edge_second = KestMath::transform_point(w, e), edge_body = component;
      });
    }
  }
  double u = 0.0;
  if (hooks.camera) {
    const QMatrix4x4 vp = hooks.camera->GetViewProjection();
    auto ndc_y = [&](const PVec3& x) {
      const QVector4D c = vp * QVector4D(float(x.x), float(x.y), float(x.z), 1.0f);
      return static_cast<double>(c.y() / c.w());
    };
    // Measures how far one camera up vector at p reaches in normalised screen height. Dividing a
    // screen tolerance by u turns it into a world length, so the catch radius looks the same at
    // any zoom.
    u = ndc_y(p + hooks.camera->GetUp()) - ndc_y(p);
  }
  // Without a camera, or when the projection gives no usable number, the tolerances count as world
  // units.
  if (u == 0.0 || !std::isfinite(u)) u = 1.0;
  auto take_vertex = [&] {
    el.clear();
    el.primitive = vertex;
    el.body = vertex_body;
    el.point = vertex_point;
  };
  auto take_edge = [&] {
    el.clear();
    el.primitive = edge;
    el.body = edge_body;
    el.point = edge_point;
    el.first = edge_first;
    el.second = edge_second;
  };
  if (el.kind == SnapElement::Edge) {
    // Squared because f is squared. With u 0.5 an edge is caught within 0.2 world units, so t is
    // 0.04.
    const double t = (0.1 / u) * (0.1 / u);
    if (edge != -1 && f < t) take_edge(); else el.clear();
  } else if (el.kind == SnapElement::Vertex) {
    const double t = (0.05 / u) * (0.05 / u);
    if (vertex != -1 && g < 2 * t) take_vertex(); else el.clear();
  } else {
    const double t = (0.05 / u) * (0.05 / u);
    // A vertex wins when it is very close, or when it is in reach and the pointer is not almost on
    // an edge, meaning an angle above 18 degrees. With u 1 and a vertex 0.04 away, an edge 0.02
    // away gives 26.6 degrees and the vertex, while an edge 0.004 away gives 5.7 and the edge. A
    // distance of zero passes the first test, so f / g is not evaluated.
    if (vertex != -1 && g < 2 * t && (g < 0.18 * t || std::atan(std::sqrt(f / g)) > 0.1 * 3.14159265358979323846)) {
      take_vertex();
    } else if (edge != -1 && f < t) {
      take_edge();
    } else if (id != -1) {
      el.clear();
      // Inside a face the hit point itself is used. Setting primitive and body tells OnHover that
      // something was found.
      el.primitive = id;
      el.body = 0;
      el.point = p;
    } else {
      el.clear();
    }
  }
}

// Checks the item (0), the anchor (1) or the complete pair (2). The validate_snapping callback is
// asked last, after the built-in rules have passed. With face ids, or without that callback, the
// answer is no.
bool Positioning::IsSnappingValid(int which) {
  if (face_ids() || !validate_snapping || !hooks.session) return false;
  auto valid = [&](const SnapElement& e) {
    if (e.body < 0 || e.primitive < 0) return false;
    if (e.kind == SnapElement::Plane || e.kind == SnapElement::Cylinder) {
      int type = 0;
      PVec3 o, a;
      if (!surface_of(e.body, e.primitive, type, o, a)) return false;
      // The chosen kind must match the real surface: type 1 for a plane and type 2 for a cylinder.
      return type == (e.kind == SnapElement::Plane ? 1 : 2);
    }
    return true;
  };
  if ((which == 0 || which == 2) && !valid(item)) return false;
  if ((which == 1 || which == 2) && !valid(anchor)) return false;
  if (which == 2) {
    auto norm = [](int k) { return k >= 0 && k <= 4 ? k : 0; };
    // Sorting the two kinds lets most rules ignore which element is item and which is anchor.
    const int k1 = std::min(norm(item.kind), norm(anchor.kind)), k2 = std::max(norm(item.kind), norm(anchor.kind));
    if (snapping_mode == 1) {
      if (k1 == SnapElement::Vertex) return false;
      // This rule depends on the direction: a plane cannot be aligned to an edge, whereas an edge
      // item may be aligned to a plane, which compute_parallel handles through the edge's face
      // normals.
      if (item.kind == SnapElement::Plane && anchor.kind == SnapElement::Edge) return false;
      if (k2 == SnapElement::Cylinder && k1 != SnapElement::Plane && k1 != SnapElement::Cylinder) return false;
    } else {
      if (k2 == SnapElement::Cylinder && k1 != SnapElement::Plane && k1 != SnapElement::Cylinder) return false;
      // For coincident and distance, an edge and a plane are refused in either order, matching
      // ComputeSnapping, which has no case for them.
      if (k1 == SnapElement::Edge && k2 == SnapElement::Plane) return false;
    }
  }
  return validate_snapping(SnappingRequest{snapping_mode, &item, &anchor, which});
}

void Positioning::UpdateSnappingPanel() {
  if (form) {
    QToolButton* buttons[2] = {form->positioningSnappingElement1, form->positioningSnappingElement2};
    const SnapElement* els[2] = {&item, &anchor};
    for (int e = 0; e < 2; ++e) {
      const int index = els[e]->kind >= 0 && els[e]->kind <= 4 ? els[e]->kind : 0;
      if (QMenu* menu = element_menus[e]) {
        const QList<QAction*> a = menu->actions();
        for (int i = 0; i < a.size(); ++i) a[i]->setChecked(i == index);
        // Kind 4 lies beyond the four menu entries, so no entry is checked then and the icon
        // stays.
        if (index < a.size()) buttons[e]->setIcon(a[index]->icon());
      }
    }
    buttons[0]->setChecked(pick_state == 2);
    buttons[1]->setChecked(pick_state == 3);
    // Evaluated only between picks. While an element is being chosen, the OK button keeps its
    // previous state.
    if (pick_state == 1) form->positioningOk->setEnabled(IsSnappingValid(2));
  }
  HighlightSurfaces();
}

// Shows the chosen planes and cylinders, or the surface hovered for the axis, by making them the
// current selection. Vertices and edges add nothing to the set.
void Positioning::HighlightSurfaces() {
  if (!hooks.picking || !hooks.session) return;
  std::set<int> ids;
  const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
  auto add_surface = [&](int component, int surface) {
    if (face_ids()) {
      for (const KestGeometry::kest_Face& f : mesh.m_faces)
        if (f.component == component && f.surface == surface) ids.insert(f.id);
    } else if (KestUtil::in_range(component, mesh.m_components.size())) {
      const auto& s = mesh.m_components[static_cast<std::size_t>(component)].surface_ids;
      if (KestUtil::in_range(surface, s.size())) ids.insert(s[static_cast<std::size_t>(surface)]);
    }
  };
  if (pick_state != 0)
    for (const SnapElement* e : {&item, &anchor})
      if ((e->kind == SnapElement::Plane || e->kind == SnapElement::Cylinder) && e->primitive != -1)
        add_surface(e->body, e->primitive);
  if (target.orientation == 2 && target.hovered_surface != -1) {
    if (face_ids()) {
      for (const KestGeometry::kest_Face& f : mesh.m_faces)
        if (f.surface == target.hovered_surface) ids.insert(f.id);
    } else {
      ids.insert(target.hovered_surface);
    }
  }
  // SetRotationCenter calls this on each recalculation, so outside a pick the selection must be
  // left as it is.
  if (pick_state == 0 && target.orientation != 2) return;
  // The previous state is kept because snapping has undo blocked already; unblocking
  // unconditionally here would end that block too early.
  const bool blocked = undo->IsBlocked();
  undo->SetBlocked(true);
  hooks.picking->SetSelection(ids.empty() ? SelectionMode::None : SelectionMode::Surface, ids, 2);
  undo->SetBlocked(blocked);
}

// Ends the snapping mode in each case and applies the pair first if asked to and if it is valid.
// An exception is passed on after the cleanup.
void Positioning::snappingApply(bool apply) {
  try {
    if (apply && IsSnappingValid(2)) apply_snapping();
  } catch (...) {
    // The step is dropped and snapping ends, so the undo manager is not left blocked.
    pending.reset();
    if (snapping_mode != 0) EndSnapping();
    throw;
  }
  EndSnapping();
}

void Positioning::apply_snapping() {
  {
    begin_step();
    const double d = form ? form->positioningSnappingValue->value() : 0.0;
    const bool ok = ComputeSnapping(snapping_mode, d);
    // begin_step has opened pending before the move; the state after it is added here, so IsChange
    // can compare the two.
    pending->after = CurrentState();
    if (ok && pending->IsChange()) {
      // Undo is opened just for recording this step and blocked again, because EndSnapping still
      // changes the selection afterwards.
      undo->SetBlocked(false);
      record(std::move(pending));
      undo->SetBlocked(true);
      SetValue(0, -3, 0);
      SetValue(1, -3, 0);
      NotifyChanged(true, true);
    }
    pending.reset();
  }
}

// Gives the unit direction used for alignment: along the edge, or the axis of a plane or cylinder.
// For an edge, face_normal also receives the mean normal of its adjacent faces; for surfaces it is
// left as passed in.
bool Positioning::element_direction(const SnapElement& e, bool item_side, PVec3& direction, PVec3& face_normal) const {
  const KestMath::Matrix4x4 w = world_of(e.body, item_side && item_placement ? &*item_placement : nullptr);
  if (e.kind == SnapElement::Edge) {
    direction = (e.first - e.second).normalized_or_zero();
    if (item_side && item_placement) {
      // The end points were picked in the old placement: take them through the new one.
      const KestMath::Matrix4x4 old = world_of(e.body, nullptr);
      const PVec3 a = KestMath::transform_point(w, KestMath::transform_point(old.rigid_inverse(), e.first));
      const PVec3 b = KestMath::transform_point(w, KestMath::transform_point(old.rigid_inverse(), e.second));
      direction = (a - b).normalized_or_zero();
    }
    face_normal = PVec3();
    const KestGeometry::DequeMesh* part = part_mesh_of(hooks.session->read().m_model, e.body);
    if (part && KestUtil::in_range(e.primitive, part->m_halfedges.size())) {
      const KestGeometry::DequeHalfedge& h = part->m_halfedges[static_cast<std::size_t>(e.primitive)];
      // A missing neighbour simply adds nothing. Face normals (0,0,1) and (1,0,0) give about
      // (0.71,0,0.71) after normalising.
      PVec3 n;
      if (h.face) n += h.face->normal;
      if (h.twin && h.twin->face) n += h.twin->face->normal;
      face_normal = rotate(w, n * 0.5).normalized_or_zero();
    }
    // An edge without length has no direction and is reported as a failure.
    return direction.squared_length() > 0;
  }
  int type = 0;
  PVec3 origin, axis;
  const KestGeometry::DequeMesh* part = part_mesh_of(hooks.session->read().m_model, e.body);
  if (!part || !KestUtil::in_range(e.primitive, part->m_surfaces.size())) return false;
  const auto& s = part->m_surfaces[static_cast<std::size_t>(e.primitive)];
  type = s.type;
  if ((e.kind == SnapElement::Plane && type != 1) || (e.kind == SnapElement::Cylinder && type != 2)) return false;
  if (e.kind != SnapElement::Plane && e.kind != SnapElement::Cylinder) return false;
  direction = rotate(w, s.axis).normalized_or_zero();
  return direction.squared_length() > 0;
}

// Turns the target about the centre of the item until both directions are parallel, and leaves the
// result in target and item_placement. The centre stays in place, so the later steps only have to
// shift.
bool Positioning::compute_parallel(bool& moved) {
  moved = false;
  PVec3 di, ni, da, na;
  if (!element_direction(item, true, di, ni) || !element_direction(anchor, false, da, na)) return false;
  // Centre of the item, in world and target coordinates.
  std::optional<PVec3> centre_world;
  if (item.kind == SnapElement::Edge) {
    centre_world = (item.first + item.second) * 0.5;
  } else {
    PVec3 c;
    if (!surface_box_center(item.body, item.primitive, item_placement ? &*item_placement : nullptr, c)) return false;
    centre_world = c;
  }
  const KestMath::Matrix4x4 before = euler_transform(target.translation, target.rotation);
  // Fixes the centre in target coordinates using the placement before the turn; afterwards the
  // same material point can be found again.
  const PVec3 centre_target = KestMath::transform_point(before.rigid_inverse(), *centre_world);
  PVec3 from = di, to = da;
  // To lay an edge parallel to a plane, its mean face normal is aligned with the plane's normal.
  // Aligning the edge itself would set it upright on the plane.
  if (item.kind == SnapElement::Edge && anchor.kind == SnapElement::Plane) from = ni;
  // Rounding can push the dot product slightly past 1, where acos gives no number, hence the
  // clamp.
  double angle = std::acos(std::clamp(PVec3::dot(from, to), -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
  // Parallel may also mean opposite directions, so the shorter turn is taken: 170 degrees becomes
  // -10, while 30 stays.
  if (angle > 89.9) angle -= 180.0;
  const PVec3 axis = KestMath::rotation_axis(from, to);
  const KestMath::Matrix3x3 q = KestMath::rotation_matrix_degrees(axis, angle);
  // The extra turn is multiplied on the left because its axis is given in world coordinates.
  target.rotation = matrix_to_euler_xyz(KestMath::multiply3x3(q, euler_rotation(target.rotation))).second;
  UpdateMatrix();
  const KestMath::Matrix4x4 m = euler_transform(target.translation, target.rotation);
  // Puts the centre back: if the turn took it from (5,0,0) to (4,1,0), the translation grows by
  // (1,-1,0).
  target.translation += *centre_world - KestMath::transform_point(m, centre_target);
  UpdateMatrix();
  // From here on surface_of and the box measurements can see the item as turned, which the mesh
  // does not show yet.
  item_placement = euler_transform(target.translation, target.rotation);
  moved = true;
  return true;
}

// Dispatches on the kinds of item and anchor and changes target directly. Parallel only turns,
// coincident is the distance case with 0, and surface pairs are first made parallel and then
// shifted.
bool Positioning::ComputeSnapping(int m, double d) {
  if (!hooks.session) return false;
  if (face_ids()) return true;
  item_placement.reset();
  if (m == 1) {
    bool moved = false;
    return compute_parallel(moved);
  }
  if (m == 2) d = 0.0;
  const int ki = item.kind, ka = anchor.kind;
  PVec3 p, a;
  // Brings the item point onto the anchor point, then backs off by d towards the side it came
  // from. An item at (5,0,0), an anchor at the origin and d 2 shift by -5 and +2, so it ends at
  // (2,0,0). Points closer than 1e-4 give no direction, and the distance is left out.
  auto move = [&](const PVec3& item_point, const PVec3& anchor_point) {
    target.translation += anchor_point - item_point;
    const PVec3 sep = item_point - anchor_point;
    if (d > 0 && sep.length() > 1e-4) target.translation += sep * (d / sep.length());
    return true;
  };
  auto is = [&](int x, int y) { return ki == x && ka == y; };
  if (is(SnapElement::Vertex, SnapElement::Vertex)) return move(item.point, anchor.point);
  if (is(SnapElement::Vertex, SnapElement::Edge)) {
    KestElectrics::point_segment_closest_point(item.point, anchor.first, anchor.second, a);
    return move(item.point, a);
  }
  if (is(SnapElement::Edge, SnapElement::Vertex)) {
    KestElectrics::point_segment_closest_point(anchor.point, item.first, item.second, p);
    return move(p, anchor.point);
  }
  if (is(SnapElement::Edge, SnapElement::Edge)) {
    KestElectrics::segment_segment_closest_points(item.first, item.second, anchor.first, anchor.second, p, a);
    return move(p, a);
  }
  if (is(SnapElement::Vertex, SnapElement::Plane)) {
    // The vertex goes to the centre of the face's box, not to the nearest point of the plane.
    if (!surface_box_center(anchor.body, anchor.primitive, nullptr, a)) return false;
    return move(item.point, a);
  }
  if (is(SnapElement::Plane, SnapElement::Vertex)) {
    if (!surface_box_center(item.body, item.primitive, nullptr, p)) return false;
    return move(p, anchor.point);
  }
  if (is(SnapElement::Plane, SnapElement::Plane)) {
    bool moved = false;
    // Must come first, since the origins and normals read below have to be those of the turned
    // item.
    if (!compute_parallel(moved)) return false;
    int type = 0;
    PVec3 io, in, ao, an;
    if (!surface_of(item.body, item.primitive, type, io, in) || !surface_of(anchor.body, anchor.primitive, type, ao, an))
      return false;
    // The goal is the item's origin projected onto the anchor plane, so it moves only along the
    // normal and keeps its sideways position. Origin (1,2,5) above the plane z 0 goes to (1,2,0),
    // or to z 3 with d 3.
    return move(io, io + in * PVec3::dot(ao - io, in));
  }
  if (is(SnapElement::Cylinder, SnapElement::Cylinder)) {
    bool moved = false;
    if (!compute_parallel(moved)) return false;
    int type = 0;
    PVec3 io, in, ao, an;
    if (!surface_of(item.body, item.primitive, type, io, in) || !surface_of(anchor.body, anchor.primitive, type, ao, an))
      return false;
    const PVec3 n = an;
    double il, ih, ic, al, ah, ac;
    if (!axial_range(item.body, item.primitive, ao, n, &*item_placement, il, ih, ic) ||
        !axial_range(anchor.body, anchor.primitive, ao, n, nullptr, al, ah, ac))
      return false;
    const double q = PVec3::dot(io - ao, n);
    // The sideways part that brings the item's axis onto the anchor's; it is taken at the item's
    // own height, so it adds no movement along n.
    const PVec3 radial = ao + n * q - io;
    double shift;
    // Sets the cylinders end to end on the side where the item already is. An item from 2 to 4 and
    // an anchor from 10 to 20 with d 1 shift by 10 - 1 - 4 = 5, so the item ends at 7 to 9.
    if (ac > ic)
      shift = (al - d) - ih;
    else
      shift = (ah + d) - il;
    target.translation += n * shift + radial;
    return true;
  }
  if (is(SnapElement::Plane, SnapElement::Cylinder) || is(SnapElement::Cylinder, SnapElement::Plane)) {
    bool moved = false;
    if (!compute_parallel(moved)) return false;
    const bool plane_item = ki == SnapElement::Plane;
    // Both orders share one calculation, written as the movement of the plane. Only the element
    // belonging to the item is measured in the new placement.
    const SnapElement& plane = plane_item ? item : anchor;
    const SnapElement& cyl = plane_item ? anchor : item;
    const KestMath::Matrix4x4* plane_placement = plane_item ? &*item_placement : nullptr;
    const KestMath::Matrix4x4* cyl_placement = plane_item ? nullptr : &*item_placement;
    PVec3 c;
    if (!surface_box_center(plane.body, plane.primitive, plane_placement, c)) return false;
    int type = 0;
    PVec3 ao, n;
    if (!surface_of(cyl.body, cyl.primitive, type, ao, n)) return false;
    double low, high, centre;
    if (!axial_range(cyl.body, cyl.primitive, ao, n, cyl_placement, low, high, centre)) return false;
    const double q = PVec3::dot(c - ao, n);
    // Picks the cylinder end on the plane's side of its middle. For a cylinder from 0 to 10, a
    // plane at 2 and d 1, e is -1 and the plane moves by -3 along the axis, plus the shift onto
    // the axis.
    const double e = centre > q ? low - d : high + d;
    const PVec3 v = n * (e - q) + (ao + n * q - c);
    // When the cylinder is the item, it takes the opposite movement, which gives the same relative
    // position.
    if (plane_item)
      target.translation += v;
    else
      target.translation -= v;
    return true;
  }
  // Combinations without a case above, such as an edge with a plane, are reported as not computed,
  // and apply_snapping then records no step.
  return false;
}

}  // namespace quorlitex
