/*
 * Splits the horizontal faces of one interface side along other faces, using a planar face builder
 * seeded with that side's face ids. The caller imprints the copper sheets, then the contact faces,
 * and ends with finish, which flushes the holes. Each batch stops at its first failure and revives
 * the used vertices only after a complete run.
 */
#include "KestECAD/src/Board/Builder/FaceImprint.h"

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/LayerFaceMerge.h"

namespace KestECAD {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;

InterfaceImprint::InterfaceImprint(DequeMesh& mesh, const std::set<int>& face_ids, int material,
                                   int side)
    : m_mesh(&mesh), m_builder(mesh) {
  m_builder.options.side = 1;
  m_builder.options.union_mode = 0;
  m_builder.options.layer_key = 0;
  if (face_ids.empty()) return;
  m_builder.options.layer_key = material;
  m_builder.options.side = static_cast<std::uint8_t>(side);
  m_builder.seed_from_faces(face_ids);
}

namespace {

// Half-edges of the face's loops that no longer lie in their origin's ring get an origin of
// their own.
void release_free_edges(DequeMesh& mesh, DequeFace& face) {
  std::vector<DequeHalfedge*> starts{face.first};
  starts.insert(starts.end(), face.inner_loops.begin(), face.inner_loops.end());
  for (DequeHalfedge* start : starts) {
    if (start == nullptr) continue;
    // Loose half-edges are collected first and get new origins after the walk, so each ring test
    // sees the loop before any origin is duplicated.
    std::vector<DequeHalfedge*> loose;
    DequeHalfedge* h = start;
    std::size_t steps = 0;
    do {
      if (!h->is_in_origin_ring()) loose.push_back(h);
      h = h->next;
    } while (h != nullptr && h != start && ++steps < DequeFace::kLoopWalkCap);
    for (DequeHalfedge* e : loose) e->duplicate_origin(mesh);
  }
}

}  // namespace

int InterfaceImprint::imprint_face(const FaceWithBox& record) {
  DequeFace* f = record.face;
  if (f == nullptr || f->first == nullptr || f->first->twin == nullptr) return -1;
  // The merge takes the face across the first half-edge, not the recorded face itself, so a record
  // without a twin face counts as a failure.
  DequeFace* g = f->first->twin->face;
  if (g == nullptr) return -1;
  // This has to precede the merge, which then works on a face whose loose half-edges have origins
  // of their own.
  release_free_edges(*m_mesh, *g);
  return KestGeometry::merge_polygon_into_side(m_builder, *g) ? 0 : -1;
}

int InterfaceImprint::imprint_face_map(const SheetMap& sheets) {
  m_list_mode = false;
  for (const auto& [area, record] : sheets) {
    if (imprint_face(record) != 0) return -1;
  }
  m_builder.revive_used_vertices();
  return 0;
}

bool InterfaceImprint::imprint_face_list(const std::vector<FaceWithBox>& faces) {
  m_list_mode = true;
  for (const FaceWithBox& record : faces) {
    if (imprint_face(record) != 0) return false;
  }
  m_builder.revive_used_vertices();
  return true;
}

void InterfaceImprint::finish() { m_builder.flush_holes(); }

}  // namespace KestECAD
