// Moving faces off their analytic surface: onto a free-form surface or onto a plane of their
// own, keeping each face's surface index, its type copy and the surfaces' face sets in step.

#include <cstddef>
#include <iterator>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Surfaces/FreeFormSurfaces.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

int add_free_form_surface(DequeMesh& mesh, const AnalyticalSurfaceData& source) {
  const int id = static_cast<int>(mesh.m_surfaces.size());
  mesh.m_surfaces.emplace_back(AnalyticalSurfaceData(id, source, Freeform));
  return id;
}

void clear_face_partner(DequeFace& face, DequeMesh& mesh) {
  const int partner = face.partner;
  if (partner < 0) return;
  face.partner = -1;
  if (static_cast<std::size_t>(partner) < mesh.m_faces.size()) {
    mesh.m_faces[static_cast<std::size_t>(partner)].partner = -1;
  }
}

void DequeFace::detach_to_free_form_surface(DequeMesh& mesh) {
  clear_face_partner(*this, mesh);
  if (!inner_loops.empty()) return;
  BrepSurfaceData* own = mesh.surface_at(surface);
  if (own == nullptr) return;
  if (own->faces.size() == 1 && own->faces.count(id) != 0) {
    own->type = Freeform;
    surface_type = Freeform;
    return;
  }
  // Appending to a deque keeps references to its elements valid.
  const int added_index = add_free_form_surface(mesh, *own);
  BrepSurfaceData& added = mesh.m_surfaces[static_cast<std::size_t>(added_index)];
  move_to_surface(*own, added);
  surface_type = Freeform;
}

void DequeMesh::move_faces_to_free_form_surface(std::vector<DequeFace*>& faces) {
  if (faces.empty()) return;
  const int source_index = faces.front() != nullptr ? faces.front()->surface : -1;
  BrepSurfaceData* source = surface_at(source_index);
  if (source == nullptr) {
    faces.clear();
    return;
  }
  // Distinct listed faces; the whole surface goes only when they are exactly its faces.
  std::set<int> listed;
  bool all_on_source = true;
  for (const DequeFace* f : faces) {
    if (f == nullptr) continue;
    listed.insert(f->id);
    if (f->surface != source_index) all_on_source = false;
  }
  if (all_on_source && listed == source->faces) {
    source->type = Freeform;
    for (DequeFace* f : faces) {
      if (f != nullptr) f->surface_type = Freeform;
    }
    faces.clear();
    return;
  }
  const int added_index = add_free_form_surface(*this, *source);
  BrepSurfaceData& added = m_surfaces[static_cast<std::size_t>(added_index)];
  for (DequeFace* f : faces) {
    if (f == nullptr) continue;
    // A face listed by mistake from another surface leaves its own surface's set.
    if (BrepSurfaceData* own = surface_at(f->surface)) own->faces.erase(f->id);
    added.faces.insert(f->id);
    f->surface = added.index;
    f->surface_type = Freeform;
  }
  faces.clear();
}

void DequeFace::move_to_new_plane(DequeMesh& mesh) {
  update_normal();
  surface_type = Plane;
  const Vec3 origin = first != nullptr && first->origin != nullptr ? first->origin->position
                                                                     : Vec3();
  BrepSurfaceData* own = mesh.surface_at(surface);
  if (own == nullptr) {
    // No record to retype or inherit from: a plane of the face's own bookkeeping.
    const int id = static_cast<int>(mesh.m_surfaces.size());
    BrepSurfaceData& added = mesh.m_surfaces.emplace_back();
    added.index = id;
    added.attribute = attribute;
    added.component = component;
    added.part = part;
    added.set_plane(origin, normal);
    added.faces.insert(this->id);
    surface = id;
    return;
  }
  if (own->faces.size() == 1 && own->faces.count(id) != 0) {
    own->set_plane(origin, normal);
    return;
  }
  own->faces.erase(id);
  const int id_new = static_cast<int>(mesh.m_surfaces.size());
  AnalyticalSurfaceData plane(id_new, *own, Plane);
  plane.reference = own->reference;
  plane.source_ids.clear();
  plane.set_plane(origin, normal);
  plane.faces.insert(id);
  mesh.m_surfaces.emplace_back(plane);
  surface = id_new;
}

void AnalyticalSurfaceData::prune_face_set(const DequeMesh& mesh) {
  for (auto it = faces.begin(); it != faces.end();) {
    const int f = *it;
    const bool stale = !in_range(f, mesh.m_faces.size()) ||
                       mesh.is_face_id_deleted(f) ||
                       mesh.m_faces[static_cast<std::size_t>(f)].surface != index;
    it = stale ? faces.erase(it) : std::next(it);
  }
}

}  // namespace KestGeometry
