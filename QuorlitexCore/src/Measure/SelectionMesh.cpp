/*
 * Builds stand-alone half-edge meshes in world space from part geometry, by two routes. Face
 * groups and nets go through a copier that walks the loops of each face and creates vertices and
 * half-edges when first met, so neighbouring faces end up joined along shared edges. A whole
 * component is copied slot by slot instead, with its links translated by id. Both routes place
 * points and normals through the same two functions. Links are raw pointers into the output's own
 * deques, so the copier depends on appending not moving earlier elements.
 */
#include "QuorlitexCore/src/Measure/SelectionMesh.h"

#include <map>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/math/IndexRange.h"

namespace QuorlitexCore {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeVertex;
using KestGeometry::Vec3;

namespace {

// Column 3 is the translation; the bottom row is not read, so there is no perspective divide. With
// an identity rotation block and m(0, 3) = 5, x = 1 becomes 6.
Vec3 selmesh_affine(const KestMath::Transformation& m, const Vec3& p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
          m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
          m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

// Leaves out column 3, since a direction must not shift with the placement. The block is applied
// as it is, not as an inverse transpose, so the result stays perpendicular to the face as long as
// the block holds only rotation and uniform scale.
Vec3 selmesh_rotate(const KestMath::Transformation& m, const Vec3& n) {
  return {m(0, 0) * n.x + m(0, 1) * n.y + m(0, 2) * n.z, m(1, 0) * n.x + m(1, 1) * n.y + m(1, 2) * n.z,
          m(2, 0) * n.x + m(2, 1) * n.y + m(2, 2) * n.z};
}

// Null means that the component names no assembly in the table; the callers then stop after the
// component's own transformation.
const KestMath::Transformation* selmesh_assembly_transform(const KestGeometry::KestMesh& mesh,
                                                           const KestGeometry::KestComponent& c) {
  if (!KestUtil::in_range(c.parent_assembly, mesh.m_assemblies.size())) return nullptr;
  return &mesh.m_assemblies[static_cast<std::size_t>(c.parent_assembly)].transformation();
}

const KestGeometry::KestPart* selmesh_part(const KestGeometry::KestMesh& mesh, int component) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return nullptr;
  const int p = mesh.m_components[static_cast<std::size_t>(component)].part_index;
  return KestUtil::in_range(p, mesh.m_parts.size()) ? &mesh.m_parts[static_cast<std::size_t>(p)] : nullptr;
}

template <class Elements>
void selmesh_renumber(Elements& elements) {
  int i = 0;
  for (auto& e : elements) e.id = i++;
}

// Repeats the ids the copier has already given, but component_mesh depends on it: the elements it
// creates by resizing get their ids nowhere else.
void selmesh_renumber_all(SelectionMesh& out) {
  selmesh_renumber(out.vertices);
  selmesh_renumber(out.halfedges);
  selmesh_renumber(out.faces);
}

// Copies face loops of one or more components into one mesh. Part elements are keyed by
// (component, element), so a part placed twice gives two copies.
class SelectionLoopCopier {
 public:
  // Keeps references to both meshes, and its maps hold pointers into `out`, so one copier belongs
  // to one output mesh.
  SelectionLoopCopier(const KestGeometry::KestMesh& mesh, SelectionMesh& out) : mesh_(mesh), out_(out) {}

  // Copies the faces of one face group, in ascending face id.
  void copy_brep(int global_brep) {
    if (!KestUtil::in_range(global_brep, mesh_.m_global_surfaces.size())) return;
    // The second value is a position in the part's own m_surfaces, not a global index, so it is
    // checked against that part.
    const auto [component, brep] = mesh_.m_global_surfaces[static_cast<std::size_t>(global_brep)];
    const KestGeometry::KestPart* part = selmesh_part(mesh_, component);
    if (part == nullptr || !KestUtil::in_range(brep, part->mesh.m_surfaces.size())) return;
    for (int face_id : part->mesh.m_surfaces[static_cast<std::size_t>(brep)].faces) {
      if (!KestUtil::in_range(face_id, part->mesh.m_faces.size())) continue;
      copy_face(component, part->mesh.m_faces[static_cast<std::size_t>(face_id)]);
    }
  }

  void copy_face(int component, const DequeFace& source) {
    // A face without an outer loop is left out, so the output can hold fewer faces than the group
    // lists.
    if (source.first == nullptr) return;
    DequeFace& f = out_.faces.emplace_back();
    f.id = static_cast<int>(out_.faces.size()) - 1;
    // Copies made loop by loop carry no face group index, whereas component_mesh keeps the part's.
    f.surface = -1;
    f.surface_type = source.surface_type;
    f.attribute = source.attribute;
    f.normal = component_world_normal(mesh_, component, source.normal);
    copy_face_loop(component, f, source.first, true);
    for (const DequeHalfedge* inner : source.inner_loops)
      if (inner != nullptr) copy_face_loop(component, f, inner, false);
  }

  // Walks one loop from `start` along next and links the copies (see the header of the
  // class); the boundary twins get reverse links where nothing else set them.
  void copy_face_loop(int component, DequeFace& face, const DequeHalfedge* start, bool outer) {
    DequeHalfedge* first_copy = nullptr;
    DequeHalfedge* previous = nullptr;
    const DequeHalfedge* h = start;
    // Bounds the walk on a damaged chain that circles without coming back to `start`. With a cap
    // of 3, three half-edges would be visited.
    std::size_t steps = 0;
    do {
      if (h->origin == nullptr) return;
      DequeVertex* v = vertex_copy(component, h->origin);
      DequeHalfedge* copy = halfedge_copy(component, h);
      // The twin is made even if the face on its other side is not selected. Its face pointer is
      // set only when its own loop is walked, which tells a selection border from an inner edge.
      DequeHalfedge* twin = twin_copy(component, h);
      // Overwritten on each visit, so a shared vertex ends up with the last copied half-edge that
      // leaves it.
      v->halfedge = copy;
      copy->origin = v;
      copy->twin = twin;
      twin->twin = copy;
      copy->face = &face;
      // Must come after the origin and twin of `copy` are set, because link reads both.
      if (previous != nullptr) link(previous, copy);
      if (first_copy == nullptr) first_copy = copy;
      previous = copy;
      h = h->next;
    } while (h != nullptr && h != start && ++steps < DequeFace::kLoopWalkCap);
    if (first_copy == nullptr) return;
    // Closes the ring from the last copy to the first, also when the walk ended at a null next or
    // at the cap.
    link(previous, first_copy);
    if (outer)
      face.first = first_copy;
    else
      face.inner_loops.push_back(first_copy);
  }

 private:
  using Key = std::pair<int, const void*>;

  // previous.next = current, and the reverse link of their twins where not yet set.
  static void link(DequeHalfedge* previous, DequeHalfedge* current) {
    previous->next = current;
    current->prev = previous;
    DequeHalfedge* previous_twin = previous->twin;
    DequeHalfedge* current_twin = current->twin;
    // Twins run the other way: if A leads to B, then twin(B) leads to twin(A), and twin(A) starts
    // where B starts. This is how a twin whose own face is never walked still gets an origin.
    previous_twin->origin = current->origin;
    // Fills gaps only. A twin whose own face was walked earlier already has its true neighbours,
    // which must stay; if that face is walked later, the unconditional writes above replace what
    // is guessed here.
    if (previous_twin->prev == nullptr) previous_twin->prev = current_twin;
    if (current_twin->next == nullptr) current_twin->next = previous_twin;
  }

  DequeVertex* vertex_copy(int component, const DequeVertex* source) {
    // The null is a placeholder, filled at once below on first insertion; later visits find the
    // same copy, which is what makes faces share vertices.
    auto [it, inserted] = vertices_.try_emplace(Key{component, source}, nullptr);
    if (inserted) {
      DequeVertex& v = out_.vertices.emplace_back();
      v.id = static_cast<int>(out_.vertices.size()) - 1;
      it->second = &v;
    }
    it->second->position = component_world_point(mesh_, component, source->position);
    return it->second;
  }

  DequeHalfedge* new_halfedge() {
    DequeHalfedge& h = out_.halfedges.emplace_back();
    h.id = static_cast<int>(out_.halfedges.size()) - 1;
    return &h;
  }

  // One map serves both directions: a half-edge first created as somebody's twin is found again
  // when its own face is walked, and that joins the two faces along the edge.
  DequeHalfedge* halfedge_copy(int component, const DequeHalfedge* source) {
    auto [it, inserted] = halfedges_.try_emplace(Key{component, source}, nullptr);
    if (inserted) it->second = new_halfedge();
    return it->second;
  }

  // The copy of the source's twin; a source on an open border gets a twin of its own.
  DequeHalfedge* twin_copy(int component, const DequeHalfedge* source) {
    if (source->twin != nullptr) return halfedge_copy(component, source->twin);
    // Keyed by the source itself, as there is no twin to name. It needs a separate map because the
    // same key in halfedges_ already stands for the copy of the source.
    auto [it, inserted] = border_twins_.try_emplace(Key{component, source}, nullptr);
    if (inserted) it->second = new_halfedge();
    return it->second;
  }

  const KestGeometry::KestMesh& mesh_;
  SelectionMesh& out_;
  std::map<Key, DequeVertex*> vertices_;
  std::map<Key, DequeHalfedge*> halfedges_;
  std::map<Key, DequeHalfedge*> border_twins_;
};

}  // namespace

// The order matters: with a component shift of 10 along x and an assembly turn of 90 degrees about
// z, the origin goes to (10, 0, 0) and then to (0, 10, 0); the reverse order would leave it at
// (10, 0, 0). A component outside the table returns the point unchanged.
Vec3 component_world_point(const KestGeometry::KestMesh& mesh, int component, const Vec3& p) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return p;
  const KestGeometry::KestComponent& c = mesh.m_components[static_cast<std::size_t>(component)];
  const Vec3 placed = selmesh_affine(c.transformation, p);
  const KestMath::Transformation* a = selmesh_assembly_transform(mesh, c);
  return a != nullptr ? selmesh_affine(*a, placed) : placed;
}

Vec3 component_world_normal(const KestGeometry::KestMesh& mesh, int component, const Vec3& n) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return n;
  const KestGeometry::KestComponent& c = mesh.m_components[static_cast<std::size_t>(component)];
  const Vec3 turned = selmesh_rotate(c.transformation, n);
  const KestMath::Transformation* a = selmesh_assembly_transform(mesh, c);
  return a != nullptr ? selmesh_rotate(*a, turned) : turned;
}

// The mesh leaves by move or in place. A member-wise copy would keep links into the source's
// deques, which is why the type forbids copying.
SelectionMesh surface_mesh(const KestGeometry::KestMesh& mesh, int global_brep) {
  SelectionMesh out;
  SelectionLoopCopier copier(mesh, out);
  copier.copy_brep(global_brep);
  selmesh_renumber_all(out);
  return out;
}

// One copier serves the whole set, so groups of the same component that meet at an edge share its
// vertices and half-edges. A copier for each group would leave them as separate sheets.
SelectionMesh electric_net_mesh(const KestGeometry::KestMesh& mesh, const std::set<int>& global_breps) {
  SelectionMesh out;
  SelectionLoopCopier copier(mesh, out);
  for (int g : global_breps) copier.copy_brep(g);
  selmesh_renumber_all(out);
  return out;
}

SelectionMesh component_mesh(const KestGeometry::KestMesh& mesh, int component) {
  SelectionMesh out;
  const KestGeometry::KestPart* part = selmesh_part(mesh, component);
  if (part == nullptr) return out;
  const KestGeometry::DequeMesh& pm = part->mesh;
  // All three deques get their final size before any link is made, so a link may point forward to
  // an element that is not filled in yet. Sizes match the part's, so no twins are added at open
  // borders, unlike in the copier.
  out.vertices.resize(pm.m_vertices.size());
  out.halfedges.resize(pm.m_halfedges.size());
  out.faces.resize(pm.m_faces.size());
  // Links by position; a link whose id names nothing stays null.
  auto vertex_at = [&](const DequeVertex* v) { return KestUtil::same_id_in(out.vertices, v); };
  auto halfedge_at = [&](const DequeHalfedge* h) { return KestUtil::same_id_in(out.halfedges, h); };
  auto face_at = [&](const DequeFace* f) { return KestUtil::same_id_in(out.faces, f); };
  for (std::size_t i = 0; i < pm.m_vertices.size(); ++i) {
    const DequeVertex& s = pm.m_vertices[i];
    DequeVertex& v = out.vertices[i];
    v.position = component_world_point(mesh, component, s.position);
    v.halfedge = halfedge_at(s.halfedge);
  }
  for (std::size_t i = 0; i < pm.m_halfedges.size(); ++i) {
    const DequeHalfedge& s = pm.m_halfedges[i];
    DequeHalfedge& h = out.halfedges[i];
    h.origin = vertex_at(s.origin);
    h.twin = halfedge_at(s.twin);
    h.next = halfedge_at(s.next);
    h.prev = halfedge_at(s.prev);
    h.face = face_at(s.face);
  }
  for (std::size_t i = 0; i < pm.m_faces.size(); ++i) {
    const DequeFace& s = pm.m_faces[i];
    DequeFace& f = out.faces[i];
    f.surface = s.surface;
    f.surface_type = s.surface_type;
    f.attribute = s.attribute;
    f.normal = component_world_normal(mesh, component, s.normal);
    f.first = halfedge_at(s.first);
    // An inner loop whose start cannot be resolved is dropped, so the list holds no null entries.
    for (const DequeHalfedge* inner : s.inner_loops)
      if (DequeHalfedge* copy = halfedge_at(inner)) f.inner_loops.push_back(copy);
  }
  selmesh_renumber_all(out);
  return out;
}

SelectionMesh surface_mesh(const ActiveSession& session, int global_brep) {
  return surface_mesh(session.read().m_model, global_brep);
}

SelectionMesh component_mesh(const ActiveSession& session, int component) {
  return component_mesh(session.read().m_model, component);
}

SelectionMesh electric_net_mesh(const ActiveSession& session, int net) {
  const Session& s = session.read();
  const auto& nets = s.current_domain().electric_nets_const().nets();
  if (!KestUtil::in_range(net, nets.size())) return {};
  // The net comes from the current domain, but its face groups are looked up in the session's
  // model.
  return electric_net_mesh(s.m_model, nets[static_cast<std::size_t>(net)].global_breps());
}

}  // namespace QuorlitexCore
