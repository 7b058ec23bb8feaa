// Building a part mesh from the part's imported triangles, and compacting a mesh after
// editing into dense ids.

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/EdgeHeight.h"
#include "KestGeometry/src/DequeMesh/Elements/EdgeKey.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Edge keys by vertex pair; within one pair by half-edge id, so that the pairing of fold
// groups and the order of their records do not depend on the sort.
bool key_before(const EdgeKey& a, const EdgeKey& b) {
  if (a != b) return a < b;
  return a.halfedge_id < b.halfedge_id;
}

// Old id -> new id of the live elements, numbered in ascending old id.
class IdMap {
 public:
  explicit IdMap(std::size_t old_count) : m_new(old_count, -1) {}
  void add(int old_id) {
    if (!in_range(old_id, m_new.size())) return;
    m_new[static_cast<std::size_t>(old_id)] = static_cast<int>(m_old.size());
    m_old.push_back(old_id);
  }
  // -1 for an id that was not numbered.
  int operator()(int old_id) const {
    return in_range(old_id, m_new.size()) ? m_new[static_cast<std::size_t>(old_id)] : -1;
  }
  bool contains(int old_id) const { return (*this)(old_id) >= 0; }
  std::size_t size() const { return m_old.size(); }
  // Old ids in the order of their new ids.
  const std::vector<int>& old_ids() const { return m_old; }

 private:
  std::vector<int> m_new;
  std::vector<int> m_old;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Build from the source triangles

int DequeMesh::initialize_from_body(const PartSourceMesh& source, MeshDoctor& doctor,
                                    int default_attribute) {
  clear();
  m_initialized = false;
  m_default_attribute = default_attribute;

  m_surfaces.clear();
  for (const AnalyticalSurfaceData& s : source.surfaces) m_surfaces.emplace_back(s);
  m_surface_frames.clear();

  const std::size_t n = source.points.size();
  m_vertex_outgoing.assign(n, std::set<int>());
  m_vertices.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    m_vertices[i].id = static_cast<int>(i);
    m_vertices[i].position = source.points[i];
  }

  const std::size_t triangle_count = source.triangles.size();
  m_faces.resize(triangle_count);
  m_halfedges.resize(3 * triangle_count);
  std::vector<EdgeKey> keys;
  keys.reserve(3 * triangle_count);
  std::vector<bool> used(n, false);

  for (std::size_t t = 0; t < triangle_count; ++t) {
    const SourceTriangle& triangle = source.triangles[t];
    DequeFace& face = m_faces[t];
    face.id = static_cast<int>(t);
    face.normal = triangle.normal;
    face.surface = triangle.surface;
    face.part = triangle.part;
    face.surface_type = triangle.type;
    face.attribute = triangle.tag < 0 ? default_attribute : triangle.tag;
    face.component = -1;

    for (int k = 0; k < 3; ++k) {
      const int v = triangle.vertices[static_cast<std::size_t>(k)];
      if (!in_range(v, n)) return -1;
      const int w = triangle.vertices[static_cast<std::size_t>((k + 1) % 3)];
      const std::size_t h = 3 * t + static_cast<std::size_t>(k);
      DequeHalfedge& edge = m_halfedges[h];
      edge.id = static_cast<int>(h);
      edge.face = &face;
      edge.generator = false;
      edge.origin = &m_vertices[static_cast<std::size_t>(v)];
      edge.next = &m_halfedges[3 * t + static_cast<std::size_t>((k + 1) % 3)];
      edge.prev = &m_halfedges[3 * t + static_cast<std::size_t>((k + 2) % 3)];
      m_vertex_outgoing[static_cast<std::size_t>(v)].insert(edge.id);
      m_vertices[static_cast<std::size_t>(v)].halfedge = &edge;
      used[static_cast<std::size_t>(v)] = true;

      // The far corner is checked when its own turn comes; an index outside the points
      // stops the build there.
      EdgeKey key(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(w));
      key.halfedge_id = edge.id;
      key.face_attribute = face.part;
      key.face_index = static_cast<int>(t);
      keys.push_back(key);
    }
    face.first = &m_halfedges[3 * t];
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (!used[i]) m_deleted_vertices.insert(static_cast<int>(i));
  }

  EdgeZipper& zipper = doctor.m_edge_zipper;
  MultiFoldEdgeResolver& resolver = doctor.m_multi_fold_resolver;
  zipper.clear();
  resolver.clear();

  std::sort(keys.begin(), keys.end(), key_before);
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] != keys[i - 1]) continue;
    DequeHalfedge::link_twin(m_halfedges[static_cast<std::size_t>(keys[i].halfedge_id)],
                             m_halfedges[static_cast<std::size_t>(keys[i - 1].halfedge_id)]);
  }

  std::set<int>& handled = resolver.m_unpaired_halfedges;
  for (std::size_t begin = 0; begin < keys.size();) {
    std::size_t end = begin + 1;
    while (end < keys.size() && keys[end] == keys[begin]) ++end;
    const std::size_t g = end - begin;
    auto halfedge_at = [&](std::size_t i) -> DequeHalfedge& {
      return m_halfedges[static_cast<std::size_t>(keys[i].halfedge_id)];
    };
    if (g == 1) {
      DequeHalfedge& h = halfedge_at(begin);
      h.twin = nullptr;
      zipper.m_open_edges.insert(h.id);
      handled.insert(h.id);
      zipper.m_open_vertices.insert(static_cast<int>(keys[begin].vertex_lo));
      zipper.m_open_vertices.insert(static_cast<int>(keys[begin].vertex_hi));
    } else if (g >= 3) {
      FoldFan fan;
      for (std::size_t i = begin; i < end; ++i) {
        DequeHalfedge& h = halfedge_at(i);
        fan.insert(make_edge_height(h));
        handled.insert(h.id);
      }
      if (g <= 4) {
        for (std::size_t i = begin; i < end; ++i) halfedge_at(i).twin = nullptr;
        (g == 3 ? resolver.m_three_fold_edges : resolver.m_four_fold_edges).push_back(fan);
      } else {
        resolver.m_high_fold_edges.push_back(fan);
      }
    }
    begin = end;
  }

  for (DequeHalfedge& h : m_halfedges) {
    if (handled.count(h.id) != 0 || h.twin == nullptr) continue;
    if (h.twin->origin == h.origin) {
      handled.insert(h.id);
      handled.insert(h.twin->id);
      resolver.m_two_fold_pairs.emplace_back(h.id, h.twin->id);
    }
  }

  for (std::size_t j = 0; j < m_surfaces.size(); ++j) {
    BrepSurfaceData& surface = m_surfaces[j];
    // The face with the smallest id that names a face of this mesh.
    const auto first_face = std::find_if(surface.faces.begin(), surface.faces.end(),
                                         [&](int id) { return in_range(id, m_faces.size()); });
    if (first_face == surface.faces.end()) continue;
    const DequeFace& face = m_faces[static_cast<std::size_t>(*first_face)];
    surface.local_index = surface.index;
    surface.part = face.part;
    surface.component = face.component;
    if (surface.type == Cylinder) add_surface_frame(static_cast<int>(j));
  }

  orient_outward();
  m_initialized = true;
  m_state = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Internal consolidation

namespace {

// Numbers the live vertices and faces, and notes the surfaces the live faces lie on.
void number_live_vertices_and_faces(const DequeMesh& mesh, IdMap& vertex_map, IdMap& face_map,
                                    std::set<int>& used_surfaces) {
  for (const DequeVertex& v : mesh.m_vertices) {
    if (!mesh.is_vertex_id_deleted(v.id)) vertex_map.add(v.id);
  }
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_id_deleted(f.id)) continue;
    face_map.add(f.id);
    used_surfaces.insert(f.surface);
  }
}

// Numbers the live half-edges; false when one has a dead link or is not met in the ring of
// its origin (twin-next from the origin's outgoing half-edge, at most 10000 steps).
bool number_live_halfedges(const DequeMesh& mesh, IdMap& halfedge_map) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_id_deleted(h.id)) continue;
    halfedge_map.add(h.id);
    if (!mesh.links_are_live(h) || h.origin == nullptr || h.origin->halfedge == nullptr) {
      return false;
    }
    const DequeHalfedge* start = h.origin->halfedge;
    const DequeHalfedge* q = start;
    for (int steps = 0;; ++steps) {
      if (q->id == h.id) break;
      if (steps >= 10000 || q->twin == nullptr || q->twin->next == nullptr) return false;
      q = q->twin->next;
      if (q == start) break;
    }
  }
  return true;
}

// Relations that are one-sided or point at deleted half-edges go.
void drop_one_sided_relations(DequeMesh& mesh) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_id_deleted(h.id)) continue;
    for (auto it = h.related.begin(); it != h.related.end();) {
      const int id = *it;
      const bool keep = in_range(id, mesh.m_halfedges.size()) && !mesh.is_halfedge_id_deleted(id) &&
                        mesh.m_halfedges[static_cast<std::size_t>(id)].related.count(h.id) != 0;
      it = keep ? std::next(it) : h.related.erase(it);
    }
  }
}

// Copies the live vertices into their new places with their partners and outgoing
// half-edges; 0, or 2 (no or unnumbered outgoing half-edge), 3 (outside the new half-edges),
// 4 (a deleted outgoing half-edge).
int renumber_vertices(const DequeMesh& mesh, const IdMap& vertex_map, const IdMap& halfedge_map,
                      std::deque<DequeVertex>& vertices, std::deque<DequeHalfedge>& halfedges) {
  for (std::size_t n = 0; n < vertex_map.size(); ++n) {
    const int old_id = vertex_map.old_ids()[n];
    const int new_id = static_cast<int>(n);
    const DequeVertex& from = mesh.m_vertices[static_cast<std::size_t>(old_id)];
    DequeVertex& to = vertices[static_cast<std::size_t>(new_id)];
    to.id = new_id;
    to.position = from.position;
    for (int id : from.partners) {
      if (vertex_map.contains(id)) to.partners.insert(vertex_map(id));
    }
    if (from.halfedge == nullptr) return 2;
    if (mesh.is_halfedge_deleted(from.halfedge)) return 4;
    const int outgoing = halfedge_map(from.halfedge->id);
    if (outgoing < 0) return 2;
    if (static_cast<std::size_t>(outgoing) >= halfedges.size()) return 3;
    to.halfedge = &halfedges[static_cast<std::size_t>(outgoing)];
  }
  return 0;
}

// Surfaces are compacted in place, in ascending index: the faceless ones go unless kept. Old
// index -> new index into `surface_map`; with `keep_frames`, the cylinder frames under their
// new indices into `frames`.
void compact_surfaces(DequeMesh& mesh, int keep_frames, int keep_faceless_surfaces,
                      const std::set<int>& used_surfaces, std::map<int, int>& surface_map,
                      std::map<int, SurfaceFrame>& frames) {
  std::size_t kept = 0;
  for (std::size_t j = 0; j < mesh.m_surfaces.size(); ++j) {
    const int old_index = static_cast<int>(j);
    if (keep_faceless_surfaces == 0 && used_surfaces.count(old_index) == 0) continue;
    const std::size_t p = kept++;
    if (p != j) mesh.m_surfaces[p].assign(mesh.m_surfaces[j]);
    BrepSurfaceData& surface = mesh.m_surfaces[p];
    surface.index = static_cast<int>(p);
    surface.faces.clear();
    surface_map.emplace(old_index, static_cast<int>(p));
    if (keep_frames != 0 && surface.type == Cylinder) {
      const auto frame = mesh.m_surface_frames.find(old_index);
      if (frame != mesh.m_surface_frames.end()) {
        SurfaceFrame copy = frame->second;
        copy.surface = &surface;
        copy.mesh = &mesh;
        frames.emplace(static_cast<int>(p), copy);
      }
    }
  }
  if (keep_faceless_surfaces == 0) mesh.m_surfaces.resize(kept);
}

// Copies the live faces into their new places, each entered in its surface's face set; false
// when a face's first half-edge or an inner loop's was not numbered.
bool renumber_faces(DequeMesh& mesh, const IdMap& face_map, const IdMap& halfedge_map,
                    const std::map<int, int>& surface_map, std::deque<DequeFace>& faces,
                    std::deque<DequeHalfedge>& halfedges) {
  for (std::size_t n = 0; n < face_map.size(); ++n) {
    const int old_id = face_map.old_ids()[n];
    const int new_id = static_cast<int>(n);
    const DequeFace& from = mesh.m_faces[static_cast<std::size_t>(old_id)];
    DequeFace& to = faces[static_cast<std::size_t>(new_id)];
    to.id = new_id;
    to.normal = from.normal;
    to.component = from.component;
    to.part = from.part;
    to.surface_type = from.surface_type;
    to.partner = from.partner >= 0 ? face_map(from.partner) : -1;
    const auto surface = surface_map.find(from.surface);
    to.surface = surface != surface_map.end() ? surface->second : -1;
    const int first = from.first != nullptr ? halfedge_map(from.first->id) : -1;
    if (first < 0) return false;
    to.first = &halfedges[static_cast<std::size_t>(first)];
    for (const DequeHalfedge* start : from.inner_loops) {
      const int mapped = start != nullptr ? halfedge_map(start->id) : -1;
      if (mapped < 0) return false;
      to.inner_loops.push_back(&halfedges[static_cast<std::size_t>(mapped)]);
    }
    to.attribute = from.attribute < 0 ? mesh.m_default_attribute : from.attribute;
    if (in_range(to.surface, mesh.m_surfaces.size())) {
      mesh.m_surfaces[static_cast<std::size_t>(to.surface)].faces.insert(new_id);
    }
  }
  return true;
}

// The border records follow their half-edges; records of dropped half-edges go.
void renumber_special_edges(DequeMesh& mesh, const IdMap& halfedge_map) {
  std::set<SpecialElectricEdge> special_edges;
  for (const SpecialElectricEdge& edge : mesh.m_special_electric_edges) {
    const int mapped = halfedge_map(edge.halfedge_id);
    if (mapped >= 0) {
      special_edges.emplace(mapped, edge.component_index, edge.surface_tag);
    }
  }
  mesh.m_special_electric_edges.swap(special_edges);
}

}  // namespace

int DequeMesh::internal_consolidation(int keep_frames, int keep_faceless_surfaces) {
  if (m_faces.empty()) return 0;
  if (m_deleted_faces.size() >= m_faces.size()) {
    clear();
    return 0;
  }
  if (!delete_unreferenced_stuff() || !fix_vertex_singularities()) return -1;

  IdMap vertex_map(m_vertices.size());
  IdMap face_map(m_faces.size());
  std::set<int> used_surfaces;
  number_live_vertices_and_faces(*this, vertex_map, face_map, used_surfaces);
  IdMap halfedge_map(m_halfedges.size());
  if (!number_live_halfedges(*this, halfedge_map)) return -1;
  drop_one_sided_relations(*this);

  m_vertex_outgoing.assign(vertex_map.size(), std::set<int>());

  std::deque<DequeVertex> vertices(vertex_map.size());
  std::deque<DequeHalfedge> halfedges(halfedge_map.size());
  std::deque<DequeFace> faces(face_map.size());

  // Every link is looked up in its map; an element that was not numbered is a failure, never
  // element 0.
  for (std::size_t n = 0; n < halfedge_map.size(); ++n) {
    const int old_id = halfedge_map.old_ids()[n];
    const int new_id = static_cast<int>(n);
    const DequeHalfedge& from = m_halfedges[static_cast<std::size_t>(old_id)];
    DequeHalfedge& to = halfedges[static_cast<std::size_t>(new_id)];
    to.id = new_id;
    const int next = halfedge_map(from.next->id);
    const int prev = halfedge_map(from.prev->id);
    const int twin = halfedge_map(from.twin->id);
    const int origin = vertex_map(from.origin->id);
    if (next < 0 || prev < 0 || twin < 0 || origin < 0) return -1;
    to.next = &halfedges[static_cast<std::size_t>(next)];
    to.prev = &halfedges[static_cast<std::size_t>(prev)];
    to.twin = &halfedges[static_cast<std::size_t>(twin)];
    to.origin = &vertices[static_cast<std::size_t>(origin)];
    const int face = from.face != nullptr ? face_map(from.face->id) : -1;
    if (face < 0) return 2351;
    to.face = &faces[static_cast<std::size_t>(face)];
    to.generator = from.generator;
    for (int id : from.related) to.related.insert(halfedge_map(id));
    m_vertex_outgoing[static_cast<std::size_t>(origin)].insert(new_id);
  }

  const int vertex_code = renumber_vertices(*this, vertex_map, halfedge_map, vertices, halfedges);
  if (vertex_code != 0) return vertex_code;

  std::map<int, int> surface_map;
  std::map<int, SurfaceFrame> frames;
  compact_surfaces(*this, keep_frames, keep_faceless_surfaces, used_surfaces, surface_map, frames);
  if (!renumber_faces(*this, face_map, halfedge_map, surface_map, faces, halfedges)) return -1;
  renumber_special_edges(*this, halfedge_map);

  m_vertices.swap(vertices);
  m_halfedges.swap(halfedges);
  m_faces.swap(faces);
  m_deleted_vertices.clear();
  m_deleted_halfedges.clear();
  m_deleted_faces.clear();
  if (keep_frames != 0) {
    m_surface_frames.swap(frames);
  } else {
    // The frames stay under their old indices; they must not point past the surfaces.
    rebind_surface_frames();
  }

  for (DequeHalfedge& h : m_halfedges) h.origin->halfedge = &h;

  return validate() != 0 ? 4123 : 0;
}

}  // namespace KestGeometry
