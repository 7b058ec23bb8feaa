/*
 * Gathers the places on a conductor's border where creepage paths start, and stores the paths that
 * arrive there. The collect functions walk face loops or take single edges, fill the half-edge
 * sets and the box, and return the ids of the vertices they met. The vertex functions read the
 * ring of sectors around one vertex and derive seed, pin and apex entries from where the surface
 * changes kind. The reached paths are separate state: add_reached_path fills it, best_path reads
 * it, and reset clears it without touching the seeds.
 */
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"
#include <algorithm>
#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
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
  // Faces at a right angle give d = 0 and are open only if the edge is convex; a concave bend of
  // 30 degrees gives 0.87 and still counts as open.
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
        // When both faces belong to the net, the walk meets this edge from either side. Taking the
        // smaller id makes that one entry: 12 and 40 are stored as 12 both times.
        m_conductor_edges.insert(std::min(k->id, t->id));
      }
    } else {
      // The twin is the seed because it lies on the insulating face, where a front has to run; the
      // conductor edge keeps the conductor's own side.
      m_seed_halfedges.insert(t->id);
      if (is_open_edge(*k)) m_conductor_edges.insert(k->id);
    }
    if (k->flag != 0) {
      const auto related = mesh.m_related_halfedges.find(k->id);
      if (related != mesh.m_related_halfedges.end()) {
        for (const kest_Halfedge* r : related->second) {
          // The null test must come first, since the other conditions read r->face. Faces with a
          // partner or with attribute 0 give no seeds.
          if (r == nullptr || r->face->has_partner() || r->face->attribute == 0) continue;
          m_seed_halfedges.insert(r->id);
          if (is_open_edge(*r)) m_conductor_edges.insert(r->id);
        }
      }
    }
    // The origin alone is enough, since the far end of this half-edge is the origin of the next
    // one.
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
    // Following next from the outer loop does not lead to the inner ones, so each needs its own
    // start; without this, borders around holes would give no seeds.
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

void CreepageTerminal::add_vertex_seeds(const KestGeometry::KestMesh& mesh,
                                        const CreepageVertex& vertex) {
  struct Transition {
    bool found = false;
    double angle = 0.0;
    int conductor_type = 0;  // surface kind of the conductive face
    int conductor_surface = -1;
    int insulating_face = -1;
  };
  Transition conductor_begins;
  Transition insulation_begins;
  const VertexRing ring = vertex.primary_ring();
  // Looks across each sector's edge for a change between conductor and insulation. A later change
  // of the same kind overwrites an earlier one, so the last in ring order counts.
  for (const RingSector& s : ring.sectors) {
    const KestGeometry::kest_Face& a = *s.half_edge->face;
    const KestGeometry::kest_Face& b = *s.half_edge->twin->face;
    const bool a_conductive = a.attribute <= 0;
    const bool b_conductive = b.attribute <= 0;
    if (a_conductive && !b_conductive) {
      conductor_begins = {true, s.start_angle, a.type, a.surface, b.id};
    } else if (!a_conductive && b_conductive) {
      insulation_begins = {true, s.start_angle, b.type, b.surface, a.id};
    }
  }
  const int id = vertex.vertex()->id;

  bool pin = false;
  // A pin needs both changes to lie between the same cylinder and the same insulating face.
  if (insulation_begins.found && insulation_begins.conductor_type == KestGeometry::Cylinder &&
      conductor_begins.found && conductor_begins.conductor_type == KestGeometry::Cylinder &&
      conductor_begins.conductor_surface == insulation_begins.conductor_surface &&
      conductor_begins.insulating_face == insulation_begins.insulating_face) {
    const auto surface = static_cast<std::size_t>(insulation_begins.conductor_surface);
    const auto face = static_cast<std::size_t>(insulation_begins.insulating_face);
    // An unset surface of -1 becomes a huge index in the cast, so this test rejects it as well.
    if (surface < mesh.m_surfaces.size()) {
      const double c = KestMath::Vec3Prototype<double>::dot(mesh.m_faces[face].normal,
                                                            mesh.m_surfaces[surface].axis);
      // The limit of 0.99 allows about 8 degrees between the cylinder's axis and the face normal,
      // so the cylinder must stand nearly upright on the face.
      pin = std::fabs(c) > 0.99;
    }
  }
  if (pin) {
    m_pin_vertices.emplace(id, SeedRange{insulation_begins.conductor_surface,
                                         insulation_begins.insulating_face, 0.0, 0.0});
  } else if (insulation_begins.found && insulation_begins.conductor_type > 0) {
    // The range covers the insulating side, from where insulation begins to where the conductor
    // begins, and may wrap past the full turn: with insulation from 1.57 and conductor from 0,
    // from_angle is the larger one.
    m_seed_vertices.emplace(id, SeedRange{-1, -1, insulation_begins.angle, conductor_begins.angle});
  }

  if (!vertex.is_convex()) return;
  // Three right angles add up to 4.71, well under 6.28, so such a convex corner is an apex without
  // a look at its edges. The margin of 0.001 keeps rounding from making a full corner look sharp.
  if (vertex.total_angle() + 0.001 < 2.0 * 3.141592653589793) {
    m_apex_vertices.emplace(id, SeedRange{-1, -1, 0.0, 0.0});
    return;
  }
  // A full corner is an apex when every border edge between conductor and insulation is open.
  bool border = false;
  for (const RingSector& s : ring.sectors) {
    const kest_Halfedge& k = *s.half_edge;
    if ((k.face->attribute <= 0) == (k.twin->face->attribute <= 0)) continue;
    if (!is_open_edge(k)) return;
    border = true;
  }
  // A ring without a border edge, all conductor or all insulation, gets no entry.
  if (border) m_apex_vertices.emplace(id, SeedRange{-1, -1, 0.0, 0.0});
}

void CreepageTerminal::add_coincident_vertex_seed(const CreepageVertex& vertex) {
  double lo = 0.0;
  double hi = 0.0;
  int d = -1;  // surface kind of the face with partner where the free faces begin
  int e = -1;  // surface kind of the face with partner where they end
  const VertexRing ring = vertex.primary_ring();
  for (const RingSector& s : ring.sectors) {
    const KestGeometry::kest_Face& a = *s.half_edge->face;
    const KestGeometry::kest_Face& b = *s.half_edge->twin->face;
    if (!b.has_partner() && a.has_partner()) {
      hi = s.start_angle;
      e = a.type;
    } else if (b.has_partner() && !a.has_partner()) {
      lo = s.start_angle;
      d = b.type;
    }
  }
  // A value of -1 means that change was not found. A ring with sectors then gives no seed, nor
  // does one with cylinders at both changes, while an empty ring still gets an entry with the
  // range 0 to 0.
  if (!ring.sectors.empty() &&
      (d < 0 || e < 0 || (d == KestGeometry::Cylinder && e == KestGeometry::Cylinder))) {
    return;
  }
  // An entry the vertex already has stays as it is, because emplace does not overwrite.
  m_seed_vertices.emplace(vertex.vertex()->id, SeedRange{-1, -1, lo, hi});
}

void CreepageTerminal::add_reached_path(const PathPoint* link, const SurfacePoint& point,
                                        double distance) {
  // The index is taken before the append, so it is that of the new record. Equal distances keep
  // the earlier path.
  if (m_best_distance > distance) {
    m_best_distance = distance;
    m_best_index = m_reached.size();
  }
  m_reached.push_back(PathPoint::linked(point, link));
}

const PathPoint* CreepageTerminal::best_path() const {
  // kNoBest is the largest 64-bit value, so a terminal without a best path ends here too.
  if (m_best_index >= m_reached.size()) return nullptr;
  return &m_reached[static_cast<std::size_t>(m_best_index)];
}

void CreepageTerminal::reset() {
  // A terminal nothing reached is as fresh as a reset makes it.
  if (m_reached.empty() && m_best_distance == 1.7976931348623157e308 && m_best_index == kNoBest) {
    return;
  }
  // The swap destroys the old records, so no PathPoint that links to one of them may be followed
  // after this.
  std::deque<PathPoint>().swap(m_reached);
  m_best_distance = 1.7976931348623157e308;
  m_best_index = kNoBest;
}

}  // namespace KestElectrics
