#include "electrics/src/Primitives/MeshElementQueries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

namespace {

using FaceSet = std::set<const kest_Face*>;

// Calls visit(face, twin face) for h, then for each half-edge of h's fan in fan order; the
// visitor returns true to stop. Missing twins or faces are passed as null.
template <class Visit>
bool visit_edge_face_pairs(const KestMesh& mesh, const kest_Halfedge& h, Visit&& visit) {
  const auto pair_of = [](const kest_Halfedge& g) {
    return std::array<const kest_Face*, 2>{g.face,
                                           g.twin != nullptr ? g.twin->face : nullptr};
  };
  const auto first = pair_of(h);
  if (visit(first[0], first[1])) return true;
  if (h.edge_fan == -1) return false;
  const KestGeometry::EdgeFan* fan = mesh.edge_fan(h.edge_fan);
  if (fan == nullptr) return false;
  for (const kest_Halfedge* g : *fan) {
    if (g == nullptr) continue;
    const auto pair = pair_of(*g);
    if (visit(pair[0], pair[1])) return true;
  }
  return false;
}

// Every face at the edge, in order; the visitor returns true to stop.
template <class Visit>
bool visit_faces_at_edge(const KestMesh& mesh, const kest_Halfedge& h, Visit&& visit) {
  return visit_edge_face_pairs(mesh, h, [&](const kest_Face* f, const kest_Face* g) {
    return (f != nullptr && visit(f)) || (g != nullptr && visit(g));
  });
}

// One vertex ring; returns true when the visitor stopped the walk.
template <class Visit>
bool visit_ring(const kest_Vertex& w, std::size_t step_limit, Visit& visit) {
  const kest_Halfedge* start = w.halfedge;
  if (start == nullptr) return false;
  const kest_Halfedge* h = start;
  for (std::size_t step = 0; step < step_limit; ++step) {
    if (h->face != nullptr && visit(h->face)) return true;
    if (h->twin == nullptr || h->twin->next == nullptr) return false;
    h = h->twin->next;
    if (h == start) return false;
  }
  return false;
}

// Every face around the vertex and its related vertices, in order; stops when the visitor
// returns true.
template <class Visit>
bool visit_faces_around_vertex(const KestMesh& mesh, const kest_Vertex& v, Visit&& visit) {
  const std::size_t step_limit = mesh.m_halfedges.size();
  if (visit_ring(v, step_limit, visit)) return true;
  if (!v.has_related_vertices()) return false;
  const auto it = mesh.m_related_vertices.find(v.id);
  if (it == mesh.m_related_vertices.end()) return false;
  for (const kest_Vertex* w : it->second) {
    if (w != nullptr && visit_ring(*w, step_limit, visit)) return true;
  }
  return false;
}

FaceSet faces_at_edge(const KestMesh& mesh, const kest_Halfedge& h) {
  FaceSet set;
  visit_faces_at_edge(mesh, h, [&](const kest_Face* f) {
    set.insert(f);
    return false;
  });
  return set;
}

const kest_Face* twin_face(const kest_Halfedge& h) {
  return h.twin != nullptr ? h.twin->face : nullptr;
}

}  // namespace

const kest_Face* common_face_of_face_and_edge(const KestMesh& mesh, const kest_Face& face,
                                              const kest_Halfedge& h) {
  const bool found = visit_faces_at_edge(mesh, h, [&](const kest_Face* f) { return f == &face; });
  return found ? &face : nullptr;
}

const kest_Face* common_face_of_edge_and_face(const KestMesh& mesh, const kest_Halfedge& h,
                                              const kest_Face& face) {
  return common_face_of_face_and_edge(mesh, face, h);
}

const kest_Face* common_face_of_face_and_vertex(const KestMesh& mesh, const kest_Face& face,
                                                const kest_Vertex& v) {
  const bool found =
      visit_faces_around_vertex(mesh, v, [&](const kest_Face* f) { return f == &face; });
  return found ? &face : nullptr;
}

const kest_Face* common_face_of_vertex_and_face(const KestMesh& mesh, const kest_Vertex& v,
                                                const kest_Face& face) {
  return common_face_of_face_and_vertex(mesh, face, v);
}

const kest_Face* common_face_of_edges(const KestMesh& mesh, const kest_Halfedge& p,
                                      const kest_Halfedge& q) {
  const kest_Face* q_face = q.face;
  const kest_Face* q_twin_face = twin_face(q);
  if (p.face != nullptr && (p.face == q_face || p.face == q_twin_face)) return p.face;
  const kest_Face* p_twin_face = twin_face(p);
  if (p_twin_face != nullptr && (p_twin_face == q_face || p_twin_face == q_twin_face)) {
    return p_twin_face;
  }
  if (p.edge_fan == -1 && q.edge_fan == -1) return nullptr;
  const FaceSet at_p = faces_at_edge(mesh, p);
  const kest_Face* result = nullptr;
  visit_faces_at_edge(mesh, q, [&](const kest_Face* f) {
    if (at_p.count(f) == 0) return false;
    result = f;
    return true;
  });
  return result;
}

const kest_Face* common_face_of_vertex_and_edge(const KestMesh& mesh, const kest_Vertex& v,
                                                const kest_Halfedge& h) {
  const FaceSet at_h = faces_at_edge(mesh, h);
  const kest_Face* result = nullptr;
  visit_faces_around_vertex(mesh, v, [&](const kest_Face* f) {
    if (at_h.count(f) == 0) return false;
    result = f;
    return true;
  });
  return result;
}

const kest_Face* common_face_of_edge_and_vertex(const KestMesh& mesh, const kest_Halfedge& h,
                                                const kest_Vertex& v) {
  return common_face_of_vertex_and_edge(mesh, v, h);
}

const kest_Face* common_face_of_vertices(const KestMesh& mesh, const kest_Vertex& s,
                                         const kest_Vertex& w) {
  FaceSet around_s;
  visit_faces_around_vertex(mesh, s, [&](const kest_Face* f) {
    around_s.insert(f);
    return false;
  });
  const kest_Face* result = nullptr;
  visit_faces_around_vertex(mesh, w, [&](const kest_Face* f) {
    if (around_s.count(f) == 0) return false;
    result = f;
    return true;
  });
  return result;
}

Vec3 point_on_edge(const kest_Halfedge& h, double t) {
  const Vec3& start = h.origin->position;
  // On an open border, where there is no twin, the next half-edge starts at the end.
  const Vec3& end = h.twin != nullptr ? h.twin->origin->position : h.next->origin->position;
  return start + t * (end - start);
}

bool edge_is_convex_or_flat(const kest_Halfedge& h) {
  const Vec3 e = h.next->origin->position - h.origin->position;
  if (e.squared_length() < 1.0000000000000002e-10) return false;
  if (h.twin == nullptr || h.twin->face == nullptr) return false;  // an open border
  const Vec3& nf = h.face->normal;
  const Vec3& ng = h.twin->face->normal;
  const Vec3 across = Vec3::cross(nf, e);
  const double across_length = across.length();
  // A normal along the edge leaves no in-plane direction to compare with.
  if (!(across_length > 0.0) || !std::isfinite(across_length)) return false;
  const double t = Vec3::dot(ng, across / across_length);
  if (t <= 0.0) return true;
  if (t > 0.01) return false;
  if (!(t > 0.0)) return false;  // not a number
  return Vec3::dot(ng, nf) >= 0.0;
}

int net_at_face(const KestMesh& mesh, const kest_Face& face, int preferred) {
  const int own = face.net_index();
  if (own == preferred) return preferred;
  if (face.partner == -1) return own;
  if (face.partner < 0 || static_cast<std::size_t>(face.partner) >= mesh.m_faces.size()) {
    return own;
  }
  const int partner = mesh.m_faces[static_cast<std::size_t>(face.partner)].net_index();
  if (partner == preferred) return preferred;
  return own != -1 ? own : partner;
}

int net_at_edge(const KestMesh& mesh, const kest_Halfedge& h, int preferred) {
  int result = -1;
  bool first = true;
  const bool found = visit_edge_face_pairs(mesh, h, [&](const kest_Face* f, const kest_Face* g) {
    const int face_net = f != nullptr ? f->net_index() : -1;
    const int twin_net = g != nullptr ? g->net_index() : -1;
    if ((f != nullptr && face_net == preferred) || (g != nullptr && twin_net == preferred)) {
      return true;
    }
    if (first) {
      result = twin_net != -1 ? twin_net : face_net;
      first = false;
    } else if (twin_net != -1) {
      result = twin_net;
    } else if (face_net != -1) {
      result = face_net;
    }
    return false;
  });
  return found ? preferred : result;
}

int net_at_vertex(const KestMesh& mesh, const kest_Vertex& v, int preferred) {
  int last = -1;
  const bool found = visit_faces_around_vertex(mesh, v, [&](const kest_Face* f) {
    const int net = f->net_index();
    if (net == preferred) return true;
    if (net != -1) last = net;
    return false;
  });
  return found ? preferred : last;
}

namespace {

// `cast` (origin, direction) gives the face index of the first hit, or none. `order` (origin,
// four directions) gives the order in which to cast them; the answer of a sample depends only
// on how many rays of each kind it has, so any order gives the same answer. With `settle` the
// casts stop as soon as the answer is known.
template <class Cast, class Order>
bool inside_body(const KestMesh& mesh, const Cast& cast, const Order& order, bool settle,
                 const Vec3& a, const Vec3& b) {
  const Vec3 d = b - a;
  const double length = d.length();
  if (length < 1e-5) return false;
  const Vec3 u = d / length;

  std::array<Vec3, 3> samples{a + 0.5 * d, a + 0.1 * u, b - 0.1 * u};
  const std::size_t sample_count = length < 1.0 ? 1 : 3;

  const Vec3 p1 = std::fabs(u.x) > 0.9 ? Vec3::cross(u, Vec3(0.0, 1.0, 0.0))
                                        : Vec3::cross(u, Vec3(1.0, 0.0, 0.0));
  const Vec3 p2 = Vec3::cross(u, p1);
  const std::array<Vec3, 4> primary{p1, p2, -p1, -p2};
  // The turned directions, made when a sample first needs them.
  std::array<Vec3, 4> diagonal;
  bool turned = false;

  // 1 back hit, 2 uncertain hit, 0 otherwise.
  const auto classify = [&](const Vec3& origin, const Vec3& direction) {
    const std::optional<int> hit = cast(origin, direction);
    if (!hit || *hit < 0 || static_cast<std::size_t>(*hit) >= mesh.m_faces.size()) return 0;
    const kest_Face& face = mesh.m_faces[static_cast<std::size_t>(*hit)];
    if (face.has_partner() || Vec3::dot(direction, face.normal) > 0.0) return 1;
    if (face.type != KestGeometry::Plane && face.type != KestGeometry::Cylinder) return 2;
    return 0;
  };

  for (std::size_t s = 0; s < sample_count; ++s) {
    const std::array<std::size_t, 4> rays = order(samples[s], primary);
    int back = 0;
    int uncertain = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
      // Stop once the rays left can no longer make two back hits, nor one back hit with two
      // uncertain ones: the sample then decides nothing.
      const int left = int(rays.size() - r);
      const bool twoBack = back + left >= 2;
      const bool oneBackTwoUncertain = back <= 1 && uncertain + left - (1 - back) >= 2;
      if (!twoBack && !oneBackTwoUncertain) break;
      if (settle && back >= 2) return true;
      const int kind = classify(samples[s], primary[rays[r]]);
      back += kind == 1;
      uncertain += kind == 2;
    }
    if (back >= 2) return true;
    if (back == 1 && uncertain >= 2) {
      if (!turned) {
        diagonal = {(p1 + p2).normalized(), (p2 - p1).normalized(), (-p1 - p2).normalized(),
                    (p1 - p2).normalized()};
        turned = true;
      }
      const std::array<std::size_t, 4> turns = order(samples[s], diagonal);
      int diagonal_back = 0;
      for (std::size_t r = 0; r < turns.size(); ++r) {
        if (settle && (diagonal_back >= 2 || diagonal_back + int(turns.size() - r) < 2)) break;
        diagonal_back += classify(samples[s], diagonal[turns[r]]) == 1;
      }
      if (diagonal_back >= 2) return true;
    }
  }
  return false;
}

std::array<std::size_t, 4> as_given(const Vec3&, const std::array<Vec3, 4>&) { return {0, 1, 2, 3}; }

}  // namespace

bool segment_inside_body(const KestMesh& mesh, const FirstHitCast& cast, const Vec3& a,
                         const Vec3& b) {
  return inside_body(mesh, cast, as_given, false, a, b);
}

bool segment_inside_body(const KestMesh& mesh, const MeshRayScene& scene, const Vec3& a,
                         const Vec3& b) {
  const auto cast = [&scene](const Vec3& origin, const Vec3& direction) -> std::optional<int> {
    const std::optional<RayHit> hit =
        scene.intersect(origin, direction, 0.0f, std::numeric_limits<float>::infinity());
    if (!hit) return std::nullopt;
    return hit->face;
  };
  // The rays that run the shortest way through the scene's box first: a sample without a back
  // hit is settled by three of its four rays, and the longest is the one left out. The
  // directions come as p, q, -p, -q: two lines through the origin.
  const auto shortest_first = [&scene](const Vec3& origin, const std::array<Vec3, 4>& directions) {
    std::array<double, 4> lengths{};
    for (std::size_t r = 0; r < 2; ++r) {
      const auto [enter, leave] = scene.line_through_bounds(origin, directions[r]);
      lengths[r] = std::max(0.0, leave - std::max(0.0, enter));
      lengths[r + 2] = std::max(0.0, -enter - std::max(0.0, -leave));
    }
    std::array<std::size_t, 4> rays{0, 1, 2, 3};
    for (std::size_t i = 1; i < 4; ++i) {
      for (std::size_t j = i; j > 0 && lengths[rays[j]] < lengths[rays[j - 1]]; --j) {
        std::swap(rays[j], rays[j - 1]);
      }
    }
    return rays;
  };
  return inside_body(mesh, cast, shortest_first, true, a, b);
}

}  // namespace KestElectrics
