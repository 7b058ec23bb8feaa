#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"
#include <algorithm>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/ElectricEntityAccess.h"

namespace KestElectrics {

namespace {
using KestGeometry::kest_Halfedge;

// Insulation number: 0 on conductive faces, 1 or more on insulating ones.
bool is_conductive(const KestGeometry::kest_Face& f) { return f.attribute < 1; }

template <class View>
std::vector<int> to_vector(const View& view) {
  std::vector<int> out;
  for (const int i : view) out.push_back(i);
  return out;
}
}  // namespace

bool is_open_edge(const kest_Halfedge& k) {
  const double d = KestMath::Vec3Prototype<double>::dot(k.face->normal, k.twin->face->normal);
  return (k.is_convex_edge() || d > 0.0) && d >= -0.999999;
}

void CreepageTerminal::walk_face_loop(const KestGeometry::KestMesh& mesh, const kest_Halfedge* start,
                                      std::set<int>& vertices) {
  // A loop that does not close ends after as many steps as the mesh has half-edges.
  const std::size_t limit = mesh.m_halfedges.size();
  const kest_Halfedge* k = start;
  for (std::size_t step = 0; k != nullptr && step < limit; ++step) {
    const kest_Halfedge* t = k->twin;
    const KestGeometry::kest_Face& n = *t->face;
    if (is_conductive(n)) {
      if (k->face->net_index() != n.net_index()) {
        m_net_contacts.insert(k->id);
      } else if (is_open_edge(*k)) {
        m_conductor_edges.insert(std::min(k->id, t->id));
      }
    } else {
      m_seed_halfedges.insert(t->id);
      if (is_open_edge(*k)) m_conductor_edges.insert(k->id);
    }
    if (k->flag != 0) {
      const auto related = mesh.m_related_halfedges.find(k->id);
      if (related != mesh.m_related_halfedges.end()) {
        for (const kest_Halfedge* r : related->second) {
          if (r == nullptr || r->face->has_partner() || r->face->attribute == 0) continue;
          m_seed_halfedges.insert(r->id);
          if (is_open_edge(*r)) m_conductor_edges.insert(r->id);
        }
      }
    }
    m_box.extend(k->origin->position);
    vertices.insert(k->origin->id);
    k = k->next;
    if (k == start) break;
  }
}

std::set<int> CreepageTerminal::collect_face_seeds(const KestGeometry::KestMesh& mesh,
                                                   const std::vector<int>& faces) {
  std::set<int> vertices;
  for (const int f : faces) {
    const KestGeometry::kest_Face& face = mesh.m_faces[static_cast<std::size_t>(f)];
    walk_face_loop(mesh, face.halfedge, vertices);
    if (!face.has_inner_loops()) continue;
    const auto inner = mesh.m_related_halfedges_2.find(face.id);
    if (inner == mesh.m_related_halfedges_2.end()) continue;
    for (const kest_Halfedge* start : inner->second) walk_face_loop(mesh, start, vertices);
  }
  return vertices;
}

std::set<int> CreepageTerminal::collect_face_seeds(const KestGeometry::KestMesh& mesh,
                                                   const ElectricEntityAccess& access,
                                                   const ElectricEntity& net) {
  return collect_face_seeds(mesh, to_vector(access.KestFaces(net)));
}

std::set<int> CreepageTerminal::collect_edge_seeds(const KestGeometry::KestMesh& mesh,
                                                   const std::vector<int>& edges) {
  std::set<int> vertices;
  for (const int e : edges) {
    const kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(e)];
    m_seed_halfedges.insert(h.id);
    m_seed_halfedges.insert(h.twin->id);
    const KestGeometry::kest_Vertex* a = h.origin;
    const KestGeometry::kest_Vertex* b = h.next->origin;
    vertices.insert(a->id);
    vertices.insert(b->id);
    m_box.extend(a->position);
    m_box.extend(b->position);
  }
  return vertices;
}

std::set<int> CreepageTerminal::collect_edge_seeds(const KestGeometry::KestMesh& mesh,
                                                   const ElectricEntityAccess& access,
                                                   const ElectricEntity& net) {
  return collect_edge_seeds(mesh, to_vector(access.ElectricEdges(net)));
}

void CreepageTerminal::add_reached_path(const PathPoint* link, const SurfacePoint& point,
                                        double distance) {
  if (m_best_distance > distance) {
    m_best_distance = distance;
    m_best_index = m_reached.size();
  }
  m_reached.push_back(PathPoint::linked(point, link));
}

const PathPoint* CreepageTerminal::best_path() const {
  if (m_best_index >= m_reached.size()) return nullptr;
  return &m_reached[static_cast<std::size_t>(m_best_index)];
}

void CreepageTerminal::reset() {
  std::deque<PathPoint>().swap(m_reached);
  m_best_distance = 1.7976931348623157e308;
  m_best_index = kNoBest;
}

}  // namespace KestElectrics
