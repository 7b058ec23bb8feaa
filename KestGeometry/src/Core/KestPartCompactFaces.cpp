// The final build of a part mesh (state 1 to 2): surfaces made one connected region with one
// description each, planes cleaned and partitioned, cylinders optimised, structure checked.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/NewRepairing/MeshRepair.h"
#include "foundation/logging/ScopedTrace.h"

namespace KestGeometry {

namespace {

const char* const kPartSource = "KestGeometry/src/Core/KestPart";

// Faces around v by prev-twin, stopping at a broken ring or after `cap` steps.
std::vector<DequeFace*> faces_at_vertex(const DequeVertex& v, std::size_t cap) {
  std::vector<DequeFace*> faces;
  DequeHalfedge* start = v.halfedge;
  DequeHalfedge* h = start;
  std::size_t steps = 0;
  // prev ends at v, so its twin leaves v again and belongs to the next face of the ring. A missing
  // twin ends the walk, which leaves out the faces beyond the gap; the cap ends a ring that never
  // returns to its start.
  while (h != nullptr) {
    if (h->face != nullptr) faces.push_back(h->face);
    if (h->prev == nullptr || ++steps > cap) break;
    h = h->prev->twin;
    if (h == start) break;
  }
  return faces;
}

// Area of the largest side of the box, used as a size for planes: a flat 4 x 3 x 0 box gives 12.
// An inverted x range counts as an empty box and gives 0.
double largest_face_of_box(const KestMath::BoundingBox& box) {
  if (box.xmin > box.xmax) return 0.0;
  const double x = box.xmax - box.xmin;
  const double y = box.ymax - box.ymin;
  const double z = box.zmax - box.zmin;
  return std::max({x * y, y * z, x * z});
}

}  // namespace

std::vector<PlaneGroup> KestPart::plane_groups_at_vertex(const DequeVertex& vertex) const {
  std::vector<PlaneGroup> groups;
  const std::optional<std::set<int>> ids = vertex.adjacent_surface_ids();
  if (!ids) return groups;
  for (int s : *ids) {
    const BrepSurfaceData* surface = mesh.surface_at(s);
    if (surface == nullptr || surface->type != Plane) continue;
    auto found = std::find_if(groups.begin(), groups.end(), [&](const PlaneGroup& g) {
      return Vec3::dot(g.normal, surface->axis) >= 0.99999999;
    });
    if (found == groups.end()) {
      groups.push_back({surface->axis, {s}});
    } else {
      found->planes.push_back(s);
    }
  }
  return groups;
}

// Returns the group without its largest plane. Equal sizes keep the plane listed first, since only
// a strictly larger one replaces it. When every box measures 0 no plane is chosen and the whole
// group is returned.
std::set<int> KestPart::minor_plane_ids(const PlaneGroup& group) const {
  std::set<int> ids(group.planes.begin(), group.planes.end());
  int best = -1;
  double best_measure = 0.0;
  for (int s : group.planes) {
    const double measure = largest_face_of_box(mesh.surface_bounding_box(mesh.m_surfaces[s]));
    if (measure > best_measure) {
      best_measure = measure;
      best = s;
    }
  }
  if (best >= 0) ids.erase(best);
  return ids;
}

void KestPart::detach_stacked_plane_faces() {
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  for (DequeVertex& v : mesh.m_vertices) {
    if (v.halfedge == nullptr || mesh.m_deleted_vertices.count(v.id) != 0) continue;
    for (const PlaneGroup& group : plane_groups_at_vertex(v)) {
      if (group.planes.size() < 2) continue;
      const BrepSurfaceData& first = mesh.m_surfaces[group.planes.front()];
      // The first plane is the reference at offset 0, so both limits start there. Offsets of 0.002
      // and -0.001 give a spread of 0.003, which is above 1e-5 and counts as stacked.
      double low = 0.0;
      double high = 0.0;
      for (std::size_t k = 1; k < group.planes.size(); ++k) {
        const double offset =
            Vec3::dot(mesh.m_surfaces[group.planes[k]].origin - first.origin, first.axis);
        low = std::min(low, offset);
        high = std::max(high, offset);
      }
      if (!(high - low > 1e-5)) continue;
      const std::set<int> minor = minor_plane_ids(group);
      // The faces are gathered before the first detach, so reassigning them cannot disturb the
      // walk around the vertex.
      for (DequeFace* face : faces_at_vertex(v, cap)) {
        if (minor.count(face->surface) != 0) face->detach_to_free_form_surface(mesh);
      }
    }
  }
}

// Flood fill from the seed across twins, pulling every face it reaches into the seed's surface.
// Membership in `faces` is the visited mark, so the caller must pass a set without the faces still
// to be reached. The caller also sets seed.surface beforehand, because that index selects the
// target.
void KestPart::grow_surface_region(DequeFace& seed, std::set<int>& faces,
                                   std::set<int>& source_ids) {
  const int k = seed.surface;
  BrepSurfaceData& target = mesh.m_surfaces[k];
  std::set<int> absorbed;
  std::vector<DequeFace*> stack{&seed};
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  while (!stack.empty()) {
    DequeFace* f = stack.back();
    stack.pop_back();
    faces.insert(f->id);
    // A face from another surface changes owner here: the old surface's attribute and source ids
    // are collected before its face set gives up the face.
    if (f->surface != k) {
      if (BrepSurfaceData* other = mesh.surface_at(f->surface)) {
        absorbed.insert(other->attribute);
        source_ids.insert(other->source_ids.begin(), other->source_ids.end());
        other->faces.erase(f->id);
      }
      target.faces.insert(f->id);
      f->surface = k;
    }
    DequeHalfedge* h = f->first;
    std::size_t steps = 0;
    while (h != nullptr) {
      DequeFace* g = h->twin != nullptr ? h->twin->face : nullptr;
      if (g != nullptr && faces.count(g->id) == 0 && !mesh.is_face_deleted(g)) {
        BrepSurfaceData* across = mesh.surface_at(g->surface);
        // The neighbour is compared with the target rather than with the face just left, so the
        // region cannot creep along a chain of surfaces that differ a little each time.
        if (g->surface == k || (across != nullptr && across->equals(target))) {
          // Taking the face out of its owner now keeps it from being listed twice. When the owner
          // is the target this removes nothing, as the face is not in the set yet. A face may be
          // stacked twice; its second visit finds the surface index already changed.
          if (across != nullptr) across->faces.erase(g->id);
          stack.push_back(g);
        }
      }
      h = h->next;
      if (h == f->first || ++steps > cap) break;
    }
  }
  // Two or more different absorbed attributes force a choice: 0 if it is among them, else the
  // largest. So {3, 7} gives 7 and {0, 7} gives 0. With fewer the target keeps its own.
  if (absorbed.size() >= 2) target.attribute = absorbed.count(0) != 0 ? 0 : *absorbed.rbegin();
}

void KestPart::merge_and_split_curved_surfaces() {
  // Surfaces appended below are already connected regions, so the count is fixed before the loop
  // and they are not visited again.
  const std::size_t count = mesh.m_surfaces.size();
  for (std::size_t i = 0; i < count; ++i) {
    const SurfaceType type = mesh.m_surfaces[i].type;
    if (type < Cylinder || type > Torus || mesh.m_surfaces[i].faces.empty()) continue;
    // The face set moves into a queue and is emptied, because grow_surface_region treats the faces
    // in it as visited. Left filled, it would stop the fill at the surface's own faces.
    std::set<int> queue = mesh.m_surfaces[i].faces;
    mesh.m_surfaces[i].faces.clear();
    DequeFace* seed = mesh.face_at(*queue.begin());
    if (seed == nullptr) continue;
    grow_surface_region(*seed, mesh.m_surfaces[i].faces, mesh.m_surfaces[i].source_ids);
    for (int f : mesh.m_surfaces[i].faces) queue.erase(f);
    // Faces still queued were not reached from the first seed. Each round gives one further region
    // a copy of the surface: with faces {0, 1, 2, 7, 8} in two patches, 0 to 2 stay and 7 and 8
    // move to a new index.
    while (!queue.empty()) {
      DequeFace* next = mesh.face_at(*queue.begin());
      if (next == nullptr) {
        queue.erase(queue.begin());
        continue;
      }
      BrepSurfaceData copy;
      copy.assign(mesh.m_surfaces[i]);
      // The index is the size before the push, which keeps index and position equal.
      copy.index = static_cast<int>(mesh.m_surfaces.size());
      mesh.m_surfaces.push_back(std::move(copy));
      BrepSurfaceData& added = mesh.m_surfaces.back();
      next->surface = added.index;
      grow_surface_region(*next, added.faces, added.source_ids);
      mesh.add_surface_frame(added.index);
      for (int f : added.faces) queue.erase(f);
    }
  }
}

// Applies to planes and free-form surfaces too, and unlike the merge above it never joins
// different surfaces. The first group keeps index i; each later group gets an appended copy.
void KestPart::split_disconnected_surfaces() {
  const std::size_t count = mesh.m_surfaces.size();
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (mesh.m_surfaces[i].faces.empty()) continue;
    std::set<int> queue = mesh.m_surfaces[i].faces;
    int a = static_cast<int>(i);
    for (;;) {
      std::set<int> group;
      std::vector<int> stack{*queue.begin()};
      while (!stack.empty()) {
        const int t = stack.back();
        stack.pop_back();
        queue.erase(t);
        DequeFace* face = mesh.face_at(t);
        if (face == nullptr || mesh.is_face_deleted(face)) continue;
        group.insert(t);
        face->surface = a;
        DequeHalfedge* h = face->first;
        std::size_t steps = 0;
        while (h != nullptr) {
          if (++steps > cap) return;  // a loop that does not close: leave the rest as it is
          const DequeFace* g = h->twin != nullptr ? h->twin->face : nullptr;
          // Only faces still carrying the original index and still queued are followed, so a face
          // already given to a group is not claimed by another.
          if (g != nullptr && g->surface == static_cast<int>(i) && queue.count(g->id) != 0) {
            stack.push_back(g->id);
          }
          h = h->next;
          if (h == face->first) break;
        }
      }
      mesh.m_surfaces[a].faces = std::move(group);
      if (queue.empty()) break;
      BrepSurfaceData copy;
      copy.assign(mesh.m_surfaces[i]);
      copy.index = static_cast<int>(mesh.m_surfaces.size());
      mesh.m_surfaces.push_back(std::move(copy));
      a = mesh.m_surfaces.back().index;
      if (mesh.m_surfaces[a].type == Cylinder) mesh.add_surface_frame(a);
    }
  }
}

// Averages each distinct vertex once, however many faces share it, and sums the face normals
// without weighting them by area here. On a false return centroid and normal are not written,
// while `vertices` may be partly filled.
bool KestPart::fit_plane(const BrepSurfaceData& surface, std::set<int>& vertices, Vec3& centroid,
                         Vec3& normal) const {
  vertices.clear();
  Vec3 normal_sum;
  Vec3 position_sum;
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  for (int f : surface.faces) {
    const DequeFace* face = mesh.face_at(f);
    if (face == nullptr || face->first == nullptr) continue;
    const Vec3& n = face->normal;
    // One NaN normal would turn the whole sum into NaN, so such a face adds only its vertices.
    if (!std::isnan(n.x) && !std::isnan(n.y) && !std::isnan(n.z)) normal_sum = normal_sum + n;
    const DequeHalfedge* h = face->first;
    std::size_t steps = 0;
    do {
      if (vertices.insert(h->origin->id).second) {
        position_sum = position_sum + h->origin->position;
        if (h->next == nullptr || h->length() < 0.00099999999) return false;
      }
      h = h->next;
    } while (h != nullptr && h != face->first && ++steps < cap);
  }
  if (vertices.empty()) return false;
  centroid = position_sum / static_cast<double>(vertices.size());
  normal = normal_sum.normalized();
  return true;
}

void KestPart::planarize_flat_surfaces() {
  const std::size_t count = mesh.m_surfaces.size();
  std::set<int> vertices;
  for (std::size_t i = 0; i < count; ++i) {
    BrepSurfaceData& surface = mesh.m_surfaces[i];
    if (surface.type == Plane || surface.faces.empty()) continue;
    Vec3 centroid;
    Vec3 normal;
    if (!fit_plane(surface, vertices, centroid, normal)) continue;
    const bool flat = std::all_of(vertices.begin(), vertices.end(), [&](int v) {
      return std::abs(Vec3::dot(mesh.m_vertices[v].position - centroid, normal)) < 1e-10;
    });
    if (!flat) continue;
    // The plane has to be set before the vertices are projected, since the projection works from
    // the surface's description.
    surface.set_plane(centroid, normal);
    for (int f : surface.faces) {
      if (DequeFace* face = mesh.face_at(f)) {
        face->surface_type = Plane;
        face->normal = normal;
      }
    }
    for (int v : vertices) mesh.project_vertex_to_surface(mesh.m_vertices[v], surface);
  }
}

void KestPart::detach_off_axis_cylinder_faces() {
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  for (DequeFace& face : mesh.m_faces) {
    if (face.surface_type != Cylinder || face.first == nullptr || mesh.is_face_deleted(&face)) {
      continue;
    }
    const BrepSurfaceData* s = mesh.surface_at(face.surface);
    if (s == nullptr) continue;
    const DequeHalfedge* longest = nullptr;
    double longest_length = 0.0;
    bool along_axis = false;
    const DequeHalfedge* h = face.first;
    std::size_t steps = 0;
    do {
      if (h->next == nullptr) break;
      const auto [direction, length] =
          (h->next->origin->position - h->origin->position).direction_and_length();
      if (longest == nullptr || length > longest_length) {
        longest = h;
        longest_length = length;
      }
      // The limit 0.001 is the cosine to the axis for a unit axis, so an edge tilted more than
      // about 0.06 degrees out of the cross-section towards the axis counts as running along it.
      // Edges up to 1e-5 long are ignored because their direction is unreliable.
      if (length > 1e-5 && Vec3::dot(direction, s->axis) > 0.001) {
        along_axis = true;
        break;
      }
      h = h->next;
    } while (h != face.first && ++steps < cap);
    if (along_axis) continue;
    // An open edge counts as a border to another surface.
    const DequeFace* across =
        longest != nullptr && longest->twin != nullptr ? longest->twin->face : nullptr;
    // A longest edge shared with a face of the same cylinder keeps this face on it.
    if (across != nullptr && across->surface == face.surface) continue;
    face.detach_to_free_form_surface(mesh);
  }
}

// Runs the steps in a fixed order and stops at the first failure. A failed run keeps state 1 but
// does not undo the changes made so far, so a later call starts from the mesh as it was left.
int KestPart::build_compact_faces() {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", kPartSource,
                              "KestGeometry::KestPart::build_compact_faces");
  const auto done = [&trace](const wchar_t* status, int code) {
    trace.set_status(status, code);
    return code;
  };
  if (mesh.m_state != 1) return done(L"mesh.m_state != 1", 0);
  doctor.set_mesh(&mesh);

  // Merging follows the plane detachment, and splitting then separates surfaces whose faces no
  // longer touch. Flat surfaces are turned into planes last, so faces just sent to free-form
  // surfaces can still qualify and then pass through the plane clean-up below.
  detach_stacked_plane_faces();
  merge_and_split_curved_surfaces();
  split_disconnected_surfaces();
  detach_off_axis_cylinder_faces();
  planarize_flat_surfaces();
  if (mesh.internal_consolidation(1, 0) != 0) return done(L"prepare_compact_faces()", 30099);

  mesh.demote_marked_cylinders();
  const std::size_t surfaces = mesh.m_surfaces.size();
  for (std::size_t j = 0; j < surfaces; ++j) {
    BrepSurfaceData& surface = mesh.m_surfaces[j];
    if (surface.faces.empty() || surface.type != Plane) continue;
    surface.detach_degenerate_fans(mesh);
    // Looked up again by index, so the call does not depend on the reference above should the
    // surface list have grown.
    mesh.m_surfaces[j].repair_flipped_triangles(mesh);
    if (mesh.preprocess_planar_surface(static_cast<int>(j)) != 0) {
      return done(L"preprocess_planar_surface()", 30100);
    }
  }
  mesh.convert_faceted_strips();
  if (const int c = mesh.preprocess_cylinders(); c != 0) {
    // The endless-loop code is passed on unchanged so that callers can tell it from the general
    // cylinder failure 30310.
    if (c == -1234) return done(L"preprocess_cylinders() - endlessloop", -1234);
    return done(L"preprocess_cylinders()", 30310);
  }
  if (!doctor.correct_all_plane_cylinder_connections(true)) {
    return done(L"correct_all_plane_cylinder_connections()", 30101);
  }
  doctor.remove_faces_with_deleted_edges();
  if (!MeshRepair::validate_state1(mesh, false, false)) {
    return done(L"preprocess_cylinders() - invalidMesh", -123456789);
  }
  mesh.simplify_face_loops();
  if (const int p = doctor.remove_planar_overfoldings(); p != 0) {
    // Values below -10000000 carry a cylinder index: -10000012 puts 12 into m_demoted_cylinders.
    // The run still ends, with the same 30310 as a cylinder failure, and the mark stays on the
    // mesh for the next call.
    if (p >= -10000000) return done(L"remove_planar_overfoldings", 30500);
    mesh.m_demoted_cylinders.insert(std::abs(p + 10000000));
    return done(L"remove_planar_overfoldings(plover_res < -10000000)", 30310);
  }
  if (!mesh.fix_vertex_singularities()) return done(L"fix_vertex_singularities", 30601);
  if (!doctor.remove_degeneracies()) return done(L"remove_degeneracies()", 30602);
  if (!doctor.remove_all_thin_triangles()) return done(L"remove_all_thin_triangles()", 30603);
  if (!MeshRepair::validate_state1(mesh, false, false)) {
    return done(L"before decomposeFace - invalidMesh", -123456789);
  }
  // The count is fixed first, so faces appended by the partitioning are not partitioned again.
  const std::size_t face_count = mesh.m_faces.size();
  for (std::size_t f = 0; f < face_count; ++f) {
    const DequeFace& face = mesh.m_faces[f];
    if (face.surface_type != Plane || mesh.is_face_deleted(&face)) continue;
    if (partition_face(static_cast<int>(f), mesh, 50, 0) != 0) {
      return done(L"decomposeFace()", -1);
    }
  }
  if (!mesh.delete_unreferenced_stuff()) return done(L"delete_unreferenced_stuff()", -1);
  if (mesh.validate() != 0) {
    std::cout << " PART " << id << " is not valid after building compact faces!" << std::endl;
    return done(L"validate()", -1);
  }
  if (const int r = mesh.internal_consolidation(1, 0); r != 0) {
    return done(L"internal_consolidation()", r);
  }
  // The state advances only after validation and consolidation have succeeded. The surface frames
  // and the repair record serve the build alone and are dropped here.
  mesh.m_state = 2;
  mesh.m_surface_frames.clear();
  doctor.reset();
  return done(L"", 0);
}

}  // namespace KestGeometry
