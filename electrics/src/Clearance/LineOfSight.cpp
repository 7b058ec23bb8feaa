/*
 * Decides whether the straight connection between two mesh elements or virtual-net points is
 * blocked. The constructor tabulates polygons, ring faces and copies per vertex, a convexity flag
 * per half-edge and a box per face; the const queries read these tables. The blocked_ queries
 * first let very short connections pass, then leave a connection along a shared face to sliding(),
 * then test the directions at the ends, cast a ray and last ask whether the connection lies inside
 * the body. The _toward and _blind_ queries answer the direction tests for whole boxes of end
 * points at once.
 */
#include "electrics/src/Clearance/LineOfSight.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/Primitives/PathSegment.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "foundation/math/Geometry.h"
#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

namespace {

// Shorter connections have no dependable direction, and dividing by their length would magnify
// rounding errors. The blocked_ queries call them open.
constexpr double kZeroLength = 1e-5;
// Least dot product of a unit direction with a face normal for the direction to count as in front.
// It is the sine of about 0.1 degrees, so a direction within the face's plane is not in front.
constexpr double kFront = 0.00175;
constexpr double kLeave = -0.01;

// Lets one face of a partnered pair through, so the pair counts once: with 4 and 9 partnered, 4
// passes and 9 does not.
bool partner_rule(const kest_Face& f) { return f.partner == -1 || f.id < f.partner; }

// The fan of h's edge; null for an edge without one (a negative index), without a call.
const KestGeometry::EdgeFan* fan_of(const KestGeometry::KestMesh& mesh, const kest_Halfedge& h) {
  return h.edge_fan < 0 ? nullptr : mesh.edge_fan(h.edge_fan);
}
// f(half-edge) for h, its twin, each fan member and its twin; f returning true stops.
template <class F>
bool any_edge_side(const KestGeometry::KestMesh& mesh, const kest_Halfedge& h, F&& f) {
  if (f(h)) return true;
  if (h.twin != nullptr && f(*h.twin)) return true;
  // Repeats are not filtered: a half-edge that is also listed in the fan reaches f twice, so
  // callers must bear duplicates.
  if (const KestGeometry::EdgeFan* fan = fan_of(mesh, h)) {
    for (const kest_Halfedge* g : *fan) {
      if (g == nullptr) continue;
      if (f(*g)) return true;
      if (g->twin != nullptr && f(*g->twin)) return true;
    }
  }
  return false;
}

// The inner function answers false so that the walk goes through all sides of the edge. A face can
// be handed over more than once.
template <class F>
void faces_of_edge(const KestGeometry::KestMesh& mesh, const kest_Halfedge& h, F&& f) {
  any_edge_side(mesh, h, [&](const kest_Halfedge& g) {
    if (g.face != nullptr) f(*g.face);
    return false;
  });
}

// f(half-edge) for the ring of v's outgoing half-edges; true stops.
template <class F>
bool any_in_ring(const kest_Vertex& v, std::size_t limit, F&& f) {
  const kest_Halfedge* start = v.halfedge;
  const kest_Halfedge* h = start;
  // The twin's next is the following outgoing half-edge of the same vertex. An open ring is walked
  // in this one direction until a twin is missing; the limit stops a ring that does not lead back
  // to its start.
  for (std::size_t step = 0; h != nullptr && step < limit; ++step) {
    if (f(*h)) return true;
    if (h->twin == nullptr) return false;
    h = h->twin->next;
    if (h == start) return false;
  }
  return false;
}

// v first, then its copies.
template <class F>
bool any_copy(const KestGeometry::KestMesh& mesh, const kest_Vertex& v, F&& f) {
  if (f(v)) return true;
  // The flag spares vertices without copies the lookup in the map.
  if (!v.has_related_vertices()) return false;
  const auto it = mesh.m_related_vertices.find(v.id);
  if (it == mesh.m_related_vertices.end()) return false;
  for (const kest_Vertex* w : it->second) {
    if (w != nullptr && f(*w)) return true;
  }
  return false;
}

// The order depends on the mesh alone. The constructor relies on this: it counts with one walk and
// fills the counted places with a second, so both must offer the same faces. A closed ring cannot
// be longer than the number of half-edges, which gives the limit.
template <class F>
void faces_of_vertex(const KestGeometry::KestMesh& mesh, const kest_Vertex& v, F&& f) {
  const std::size_t limit = mesh.m_halfedges.size() + 1;
  any_copy(mesh, v, [&](const kest_Vertex& w) {
    any_in_ring(w, limit, [&](const kest_Halfedge& h) {
      if (h.face != nullptr) f(*h.face);
      return false;
    });
    return false;
  });
}

// The vertex has copies and every face of its own ring is partnered.
bool ring_all_partnered(const KestGeometry::KestMesh& mesh, const kest_Vertex& v) {
  if (!v.has_related_vertices()) return false;
  bool all = true;
  // Stops at the first face without a partner. The rings of the copies are not looked at.
  any_in_ring(v, mesh.m_halfedges.size() + 1, [&](const kest_Halfedge& h) {
    if (h.face != nullptr && h.face->partner == -1) all = false;
    return !all;
  });
  return all;
}

// Face ids gathered around an element or two: a handful as a rule, kept on the stack.
class FaceIds {
 public:
  // The ids move to m_more only once the inline ones are all taken, so m_n stays at kInline
  // from then on.
  void push(int id) {
    if (m_n < kInline) {
      m_inline[m_n++] = id;
      return;
    }
    spill(id);
  }
  bool contains(int id) const { return std::find(begin(), end(), id) != end(); }
  // Ascending, each once: what a std::set of them iterates.
  void sort_unique() {
    // The inline ids count only while m_more is empty; after a spill they are a stale copy of its
    // first entries.
    if (m_more.empty()) {
      std::sort(m_inline, m_inline + m_n);
      m_n = std::size_t(std::unique(m_inline, m_inline + m_n) - m_inline);
      return;
    }
    std::sort(m_more.begin(), m_more.end());
    m_more.erase(std::unique(m_more.begin(), m_more.end()), m_more.end());
  }
  const int* begin() const { return m_more.empty() ? m_inline : m_more.data(); }
  const int* end() const { return m_more.empty() ? m_inline + m_n : m_more.data() + m_more.size(); }

 private:
  [[gnu::noinline]] void spill(int id) {
    // The first spill takes the inline ids along, so that begin() and end() span one contiguous
    // list: the 33rd id leaves 33 entries in m_more.
    if (m_more.empty()) m_more.assign(m_inline, m_inline + m_n);
    m_more.push_back(id);
  }
  static constexpr std::size_t kInline = 32;
  // Left uninitialised, since no more than the first m_n entries are read.
  int m_inline[kInline];
  std::size_t m_n = 0;
  std::vector<int> m_more;
};

// The faces that `second` offers and `first` offered too, a partnered face only from its
// lower-id side; ascending, each once.
template <class First, class Second>
void common_face_ids(First&& first, Second&& second, FaceIds& out) {
  // Holds what `first` offers without the partner rule. Asking the rule on the second side is
  // enough, because a shared id passes or fails it the same way on both.
  FaceIds seen;
  first([&](const kest_Face& f) { seen.push(f.id); });
  second([&](const kest_Face& f) {
    if (partner_rule(f) && seen.contains(f.id)) out.push(f.id);
  });
  out.sort_unique();
}

// common_face_ids of two edges, straight from their four half-edge faces when neither edge
// has a fan; false (nothing written) when one has.
bool common_faces_of_plain_edges(const KestGeometry::KestMesh& mesh, const kest_Halfedge& a,
                                 const kest_Halfedge& b, FaceIds& out) {
  if (fan_of(mesh, a) != nullptr || fan_of(mesh, b) != nullptr) return false;
  const kest_Face* fa = a.face;
  const kest_Face* ga = a.twin != nullptr ? a.twin->face : nullptr;
  const auto offered = [&](const kest_Face* g) {
    return g != nullptr && partner_rule(*g) &&
           ((fa != nullptr && fa->id == g->id) || (ga != nullptr && ga->id == g->id));
  };
  const kest_Face* fb = b.face;
  const kest_Face* gb = b.twin != nullptr ? b.twin->face : nullptr;
  const bool first = offered(fb);
  const bool second = offered(gb);
  // Both faces of b can be shared, for instance when a and b are the same edge. They are written
  // ascending and once, as sort_unique() would leave them: faces 7 and 3 give 3, 7. This holds
  // only if `out` comes in empty.
  if (first && second) {
    const int x = std::min(fb->id, gb->id);
    const int y = std::max(fb->id, gb->id);
    out.push(x);
    if (y != x) out.push(y);
  } else if (first) {
    out.push(fb->id);
  } else if (second) {
    out.push(gb->id);
  }
  return true;
}

}  // namespace

LineOfSight::LineOfSight(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene, VertexLists lists,
                         std::function<bool()> alone)
    : m_mesh(mesh), m_scene(scene) {
  // Every item writes its own places: the tables are the same on any number of threads.
  const auto forEach = [&](auto n, int chunk, bool wanted, const auto& body) {
    if (alone) {
      KestUtil::dynamic_for_once_not_alone(n, chunk, wanted, alone, body);
    } else {
      KestUtil::dynamic_for(n, chunk, wanted, body);
    }
  };
  // Each vertex's polygon, faces and copies on its own: built side by side into their places,
  // the lists counted first.
  const int count = int(mesh.m_vertices.size());
  m_polygons.resize(std::size_t(count));
  // One entry more than there are vertices: the entries of vertex i run from start[i] up to
  // start[i + 1], so the last vertex needs no special case.
  m_faceStart.assign(std::size_t(count) + 1, 0);
  m_copyStart.assign(std::size_t(count) + 1, 0);
  // Copies whose id is outside the vertex table are left out, so enters_body_at_vertex() can index
  // m_polygons with the listed ids unchecked. The vertex itself comes first in its own list.
  const auto copiesOf = [&](const kest_Vertex& v, auto&& f) {
    any_copy(mesh, v, [&](const kest_Vertex& w) {
      if (w.id >= 0 && w.id < count) f(w.id);
      return false;
    });
  };
  forEach(count, 256, count >= 4096, [&](int i) {
    const kest_Vertex& v = mesh.m_vertices[std::size_t(i)];
    m_polygons[std::size_t(i)] = FacePolygon(v);
    std::uint32_t faces = 0, copies = 0;
    faces_of_vertex(mesh, v, [&](const kest_Face&) { ++faces; });
    copiesOf(v, [&](int) { ++copies; });
    // Counts are stored one place to the right, so that the running sum below turns them into
    // starts: counts 3, 5, 2 become 0, 3, 8, 10. Each item still writes a place of its own.
    m_faceStart[std::size_t(i) + 1] = faces;
    m_copyStart[std::size_t(i) + 1] = copies;
  });
  for (std::size_t i = 1; i < m_faceStart.size(); ++i) {
    m_faceStart[i] += m_faceStart[i - 1];
    m_copyStart[i] += m_copyStart[i - 1];
  }
  m_ringFaces.resize(m_faceStart.back());
  m_copies.resize(m_copyStart.back());
  const bool compact = lists == VertexLists::Compact;
  if (compact) m_vertexCheck.assign(std::size_t(count), 0);
  std::atomic<bool> byIndex{compact};
  forEach(count, 256, count >= 4096, [&](int i) {
    const kest_Vertex& v = mesh.m_vertices[std::size_t(i)];
    std::uint32_t at = m_faceStart[std::size_t(i)];
    faces_of_vertex(mesh, v, [&](const kest_Face& f) {
      // An id can replace the pointer only if the mesh holds this very face at that index. One
      // face that fails keeps the pointers for the whole table. Relaxed order is enough, as the
      // flag only goes from true to false and is read after the loop.
      if (f.id < 0 || std::size_t(f.id) >= mesh.m_faces.size() || &mesh.m_faces[std::size_t(f.id)] != &f)
        byIndex.store(false, std::memory_order_relaxed);
      m_ringFaces[at++] = &f;
    });
    at = m_copyStart[std::size_t(i)];
    copiesOf(v, [&](int id) { m_copies[at++] = id; });
    if (compact) m_vertexCheck[std::size_t(i)] = ring_all_partnered(mesh, v) ? 1 : 0;
  });
  if (byIndex.load()) {
    m_ringIds.resize(m_ringFaces.size());
    const std::ptrdiff_t ringEntries = std::ptrdiff_t(m_ringFaces.size());
    forEach(ringEntries, 4096, ringEntries >= 16384, [&](std::ptrdiff_t k) {
      const kest_Face& f = *m_ringFaces[std::size_t(k)];
      // The sign carries the partner rule: face 5 is stored as 5 when it passes and as ~5 = -6
      // when not. The complement is used because a minus sign could not mark face 0.
      m_ringIds[std::size_t(k)] = partner_rule(f) ? f.id : ~f.id;
    });
    // The pointers are given up once the ids stand. From here on a filled m_ringIds tells the
    // queries which table to read.
    std::vector<const Face*>().swap(m_ringFaces);
  }
  const std::ptrdiff_t halfedges = std::ptrdiff_t(mesh.m_halfedges.size());
  m_convexOrFlat.resize(std::size_t(halfedges));
  forEach(halfedges, 4096, halfedges >= 16384, [&](std::ptrdiff_t i) {
    const kest_Halfedge& h = mesh.m_halfedges[std::size_t(i)];
    // Convexity is asked only where the half-edge has a next and a face on both sides; other
    // half-edges get 0.
    const bool usable = h.face != nullptr && h.twin != nullptr && h.twin->face != nullptr && h.next != nullptr;
    m_convexOrFlat[std::size_t(i)] = usable && edge_is_convex_or_flat(h) ? 1 : 0;
  });
  const int faceCount = int(mesh.m_faces.size());
  m_faceBoxes.resize(std::size_t(faceCount));
  m_faceBoxKnown.assign(std::size_t(faceCount), 0);
  forEach(faceCount, 256, faceCount >= 4096, [&](int i) {
    const kest_Face& f = mesh.m_faces[std::size_t(i)];
    // Starts inverted, from plus to minus infinity, so that the first corner sets both bounds.
    Vec3 lo(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity());
    Vec3 hi = -lo;
    bool known = f.halfedge != nullptr;
    const auto loop = [&](const kest_Halfedge& first) {
      const kest_Halfedge* h = &first;
      for (int step = 0;; ++step) {
        // A broken or overlong loop makes the box unknown. A box that misses a corner would be
        // worse than none, because the blind tests conclude from boxes lying apart that no corner
        // is shared.
        if (h == nullptr || h->origin == nullptr || step >= KestGeometry::kCompactLoopStepLimit) {
          known = false;
          return;
        }
        const Vec3& p = h->origin->position;
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        h = h->next;
        if (h == &first) return;
      }
    };
    if (known) loop(*f.halfedge);
    if (known && f.has_inner_loops()) {
      const auto it = mesh.m_related_halfedges_2.find(f.id);
      // The face claims inner loops but none are listed, so the box could miss some of its
      // corners.
      if (it == mesh.m_related_halfedges_2.end()) {
        known = false;
      } else {
        for (const kest_Halfedge* h : it->second) {
          if (h == nullptr) {
            known = false;
          } else if (known) {
            loop(*h);
          }
        }
      }
    }
    // One infinite or NaN bound spoils the sum, so a single test covers all six.
    known = known && std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z);
    m_faceBoxes[std::size_t(i)] = {lo, hi};
    m_faceBoxKnown[std::size_t(i)] = known ? 1 : 0;
  });
}

// The row of v in the vertex tables, or -1 when v is not the mesh's own element at that index. The
// address is compared because a vertex held elsewhere can carry the same id; for such a vertex the
// callers walk the mesh instead.
[[gnu::always_inline]] inline std::ptrdiff_t LineOfSight::vertex_index(const Vertex& v) const {
  if (v.id < 0 || std::size_t(v.id) >= m_mesh.m_vertices.size() || &m_mesh.m_vertices[std::size_t(v.id)] != &v)
    return -1;
  return v.id;
}

// Offers the same faces in the same order as faces_of_vertex(), repeats included, from whichever
// table the constructor kept. A negative entry is turned back into its id, -6 into 5.
template <class F>
void LineOfSight::vertex_faces(const Vertex& v, F&& f) const {
  const std::ptrdiff_t i = vertex_index(v);
  if (i < 0) return faces_of_vertex(m_mesh, v, f);
  if (m_ringIds.empty()) {
    const Face* const* at = m_ringFaces.data() + m_faceStart[std::size_t(i)];
    const Face* const* end = m_ringFaces.data() + m_faceStart[std::size_t(i) + 1];
    for (; at != end; ++at) f(**at);
    return;
  }
  const std::int32_t* at = m_ringIds.data() + m_faceStart[std::size_t(i)];
  const std::int32_t* end = m_ringIds.data() + m_faceStart[std::size_t(i) + 1];
  for (; at != end; ++at) f(m_mesh.m_faces[std::size_t(*at < 0 ? ~*at : *at)]);
}

// Like vertex_faces(), but hands over the id and the partner rule's answer. With the signed ids at
// hand no face has to be loaded for this.
template <class F>
void LineOfSight::vertex_face_ids(const Vertex& v, F&& f) const {
  const std::ptrdiff_t i = vertex_index(v);
  if (i < 0 || m_ringIds.empty()) {
    vertex_faces(v, [&](const kest_Face& g) { f(g.id, partner_rule(g)); });
    return;
  }
  const std::int32_t* at = m_ringIds.data() + m_faceStart[std::size_t(i)];
  const std::int32_t* end = m_ringIds.data() + m_faceStart[std::size_t(i) + 1];
  for (; at != end; ++at) {
    if (*at < 0) {
      f(~*at, false);
    } else {
      f(*at, true);
    }
  }
}

// Reads the flag only when h is the mesh's own half-edge at its index; another one is computed on
// the spot.
[[gnu::always_inline]] inline bool LineOfSight::convex_or_flat(const Halfedge& h) const {
  if (h.id >= 0 && std::size_t(h.id) < m_convexOrFlat.size() && &m_mesh.m_halfedges[std::size_t(h.id)] == &h)
    return m_convexOrFlat[std::size_t(h.id)] != 0;
  return edge_is_convex_or_flat(h);
}

// Surfaces within the 0.01 margin of the start are missed, so the blocked_ queries test the
// directions at mesh elements separately before they cast.
bool LineOfSight::occluded(const Point& origin, const Point& d, double length) const {
  return m_scene.occluded(origin, d, length, 0.01);
}

// Needed after a ray that met nothing: a connection lying wholly inside the body crosses no
// surface.
bool LineOfSight::inside(const Point& a, const Point& b) const {
  return segment_inside_body(m_mesh, m_scene, a, b);
}

// Tests a connection that runs along f. A ray in the face's own plane would graze the surface, so
// the casts are lifted off it by 1e-4, and one hit among them blocks.
bool LineOfSight::sliding(const Face& f, const Point& p, const Point& d, double length) const {
  const Vec3& n = f.normal;
  if (f.partner == -1) {
    if (occluded(p + 1e-4 * n, d, length)) return true;
    // Two more rays run beside the first, shifted to either side of the connection as well as
    // upwards, and catch what the middle one just passes.
    const Vec3 s = KestMath::rotation_axis(d, n);
    if (occluded(p + 1e-4 * (n + s).normalized(), d, length)) return true;
    return occluded(p + 1e-4 * (n - s).normalized(), d, length);
  }
  // A partnered face is tested on both of its sides, and a hit on either one blocks.
  return occluded(p + 1e-4 * n, d, length) || occluded(p - 1e-4 * n, d, length);
}

// True for a vertex with copies whose own ring consists of partnered faces; the callers then
// report it as blocked without a cast. The table exists only with compact lists, otherwise the
// ring is walked on each call.
bool LineOfSight::vertex_check(const Vertex& v) const {
  if (!v.has_related_vertices()) return false;
  if (const std::ptrdiff_t i = vertex_index(v); i >= 0 && !m_vertexCheck.empty())
    return m_vertexCheck[std::size_t(i)] != 0;
  return ring_all_partnered(m_mesh, v);
}

// A point net with an offset below 0.01 is treated as a point of its face, so that the face's
// normal and sliding() apply to it. The negated comparison also turns a NaN offset away.
const kest_Face* LineOfSight::face_of_point_net(const Net& n) const {
  if (n.type != VirtualNetType::Point || !(n.offset < 0.01)) return nullptr;
  if (n.face < 0 || std::size_t(n.face) >= m_mesh.m_faces.size()) return nullptr;
  return &m_mesh.m_faces[std::size_t(n.face)];
}

// --- common faces ---

void LineOfSight::common_faces_of_edges(std::set<int>& out, const Halfedge& a,
                                        const Halfedge& b) const {
  // Ids already in `out` stay, since the result is only added to it.
  FaceIds ids;
  if (!common_faces_of_plain_edges(m_mesh, a, b, ids)) {
    common_face_ids([&](auto&& f) { faces_of_edge(m_mesh, a, f); },
                    [&](auto&& f) { faces_of_edge(m_mesh, b, f); }, ids);
  }
  out.insert(ids.begin(), ids.end());
}

void LineOfSight::common_faces_of_vertices(std::set<int>& out, const Vertex& v,
                                           const Vertex& w) const {
  FaceIds ids;
  common_face_ids([&](auto&& f) { vertex_faces(v, f); },
                  [&](auto&& f) { vertex_faces(w, f); }, ids);
  out.insert(ids.begin(), ids.end());
}

void LineOfSight::common_faces_of_vertex_and_edge(std::set<int>& out, const Vertex& v,
                                                  const Halfedge& a) const {
  FaceIds ids;
  common_face_ids([&](auto&& f) { faces_of_edge(m_mesh, a, f); },
                  [&](auto&& f) { vertex_faces(v, f); }, ids);
  out.insert(ids.begin(), ids.end());
}

// --- directions ---

bool LineOfSight::enters_body_at_edge(const Halfedge& a, const Point& d) const {
  const auto test = [&](const kest_Halfedge& h) {
    // Without a face on both sides there is no wedge to test, and this side does not block.
    if (h.face == nullptr || h.twin == nullptr || h.twin->face == nullptr) return false;
    const bool s = convex_or_flat(h);
    const double ta = Vec3::dot(h.face->normal, d);
    const double tb = Vec3::dot(h.twin->face->normal, d);
    // At a convex edge the body lies behind both faces, so a direction enters only if it is in
    // front of neither; at a reflex edge one face is enough. With normals (0,0,1) and (1,0,0), d =
    // (0.8,0,-0.6) gives -0.6 and 0.8: open at a convex edge, blocked at a reflex one.
    return s ? (ta < kFront && tb < kFront) : (ta < kFront || tb < kFront);
  };
  if (test(a)) return true;
  if (const KestGeometry::EdgeFan* fan = fan_of(m_mesh, a)) {
    for (const kest_Halfedge* g : *fan) {
      if (g != nullptr && test(*g)) return true;
    }
  }
  return false;
}

// One polygon, of v or of a copy, that does not have d in front is enough to block. A vertex
// without a table row has its copies looked up in the mesh, and copies without a polygon are
// passed over.
bool LineOfSight::enters_body_at_vertex(const Vertex& v, const Point& d) const {
  const std::ptrdiff_t i = vertex_index(v);
  if (i < 0) {
    return any_copy(m_mesh, v, [&](const kest_Vertex& w) {
      if (w.id < 0 || std::size_t(w.id) >= m_polygons.size()) return false;
      return m_polygons[std::size_t(w.id)].contains_direction(d, 0.001) != FacePolygon::kInFront;
    });
  }
  for (std::uint32_t k = m_copyStart[std::size_t(i)]; k < m_copyStart[std::size_t(i) + 1]; ++k) {
    if (m_polygons[std::size_t(m_copies[k])].contains_direction(d, 0.001) != FacePolygon::kInFront) return true;
  }
  return false;
}

// Answers enters_body_at_edge() for all connections from one box to the other at once. True means
// that each of them enters the body; false means only that this could not be shown.
bool LineOfSight::enters_body_at_edge_toward(const Halfedge& a, const Point& from_low, const Point& from_high,
                                             const Point& to_low, const Point& to_high) const {
  // The distance between two intervals, 0 where they overlap: from 0..2 to 5..6 it is 5 - 2 = 3,
  // while the other difference, 0 - 6, is negative and drops out.
  const auto gap = [](double fl, double fh, double tl, double th) { return std::max({tl - fh, fl - th, 0.0}); };
  const double gx = gap(from_low.x, from_high.x, to_low.x, to_high.x);
  const double gy = gap(from_low.y, from_high.y, to_low.y, to_high.y);
  const double gz = gap(from_low.z, from_high.z, to_low.z, to_high.z);
  // Below every distance between the boxes' points, as a length is computed.
  const double nearest = std::sqrt(gx * gx + gy * gy + gz * gz) * (1.0 - 1e-9);
  // Boxes that overlap or nearly touch allow connections short enough for the exact queries to
  // call open, so nothing can be said for all of them. The negated comparison also turns NaN away.
  if (!(nearest > 2.0 * kZeroLength)) return false;
  // n . d < kFront for the unit direction d of every connection: the largest n . (q - p) over
  // the boxes is taken at their corners, and a connection is at least `nearest` long.
  const auto below = [&](const Vec3& n) __attribute__((always_inline)) {
    // `most` adds up the largest product on each axis, `size` the magnitudes, which scale the
    // rounding allowance. With c = -1, from 0..1 and to 3..4, x is -4 and y is -2: `most` grows by
    // -2 and `size` by 4.
    double most = 0.0, size = 0.0;
    const auto axis = [&](double c, double fl, double fh, double tl, double th) {
      const double x = c * (th - fl), y = c * (tl - fh);
      most += std::max(x, y);
      size += std::max(std::fabs(x), std::fabs(y));
    };
    axis(n.x, from_low.x, from_high.x, to_low.x, to_high.x);
    axis(n.y, from_low.y, from_high.y, to_low.y, to_high.y);
    axis(n.z, from_low.z, from_high.z, to_low.z, to_high.z);
    const double top = most + 1e-9 * (size + 1.0);
    // With a top of 0 or less the dot product is not positive at any length. A positive top is
    // largest relative to the shortest connection, so it is held against that one: with `nearest`
    // 10 it must stay just under 0.0175.
    return top <= 0.0 || top < kFront * nearest * (1.0 - 1e-6);
  };
  const auto test = [&](const kest_Halfedge& h) {
    if (h.face == nullptr || h.twin == nullptr || h.twin->face == nullptr) return false;
    // Both faces bound a convex (or flat) edge's directions, either one a reflex edge's: the
    // second is asked only when the first leaves the answer open.
    const bool ta = below(h.face->normal);
    // Convex and not below gives false, reflex and below gives true; in the other two cases the
    // second face decides.
    if (convex_or_flat(h) != ta) return ta;
    return below(h.twin->face->normal);
  };
  if (test(a)) return true;
  if (const KestGeometry::EdgeFan* fan = fan_of(m_mesh, a)) {
    for (const kest_Halfedge* g : *fan) {
      if (g != nullptr && test(*g)) return true;
    }
  }
  return false;
}

// True when no face around a lies around b or around either end of b. Then the two edges have no
// common face, and the exact query cannot take its sliding() branch. A b without both ends gives
// false, the cautious answer.
bool LineOfSight::edge_apart_from(const Halfedge& a, const Halfedge& b) const {
  if (b.twin == nullptr || b.origin == nullptr || b.twin->origin == nullptr) return false;
  FaceIds own;
  faces_of_edge(m_mesh, a, [&](const kest_Face& f) { own.push(f.id); });
  return none_at_edge(own, b);
}

// Looks at the edge's own faces first and at the rings of its ends only while nothing is shared.
// The partner rule's answer is ignored here: any shared id ends it.
template <typename Ids>
bool LineOfSight::none_at_edge(const Ids& own, const Halfedge& b) const {
  bool apart = true;
  const auto check = [&](int id, bool) { apart = apart && !own.contains(id); };
  faces_of_edge(m_mesh, b, [&](const kest_Face& f) { check(f.id, true); });
  if (apart) vertex_face_ids(*b.origin, check);
  if (apart) vertex_face_ids(*b.twin->origin, check);
  return apart;
}

bool LineOfSight::enters_body_at_vertex_toward(const Vertex& v, const Point& from_low, const Point& from_high,
                                               const Point& to_low, const Point& to_high) const {
  // Stands for all directions from the one box to the other. If two polygons each rule out only a
  // part of them, that does not add up to a true.
  const BoxDirections directions(from_low, from_high, to_low, to_high);
  if (!(directions.nearest() > 2.0 * kZeroLength)) return false;
  // One polygon answering for every direction is enough; the test asks each in turn.
  const std::ptrdiff_t i = vertex_index(v);
  if (i < 0) {
    return any_copy(m_mesh, v, [&](const kest_Vertex& w) {
      if (w.id < 0 || std::size_t(w.id) >= m_polygons.size()) return false;
      return m_polygons[std::size_t(w.id)].none_in_front(directions, 0.001);
    });
  }
  for (std::uint32_t k = m_copyStart[std::size_t(i)]; k < m_copyStart[std::size_t(i) + 1]; ++k) {
    if (m_polygons[std::size_t(m_copies[k])].none_in_front(directions, 0.001)) return true;
  }
  return false;
}

// The counterpart of edge_apart_from() with the faces around v and its copies.
bool LineOfSight::vertex_apart_from(const Vertex& v, const Halfedge& b) const {
  if (b.twin == nullptr || b.origin == nullptr || b.twin->origin == nullptr) return false;
  FaceIds own;
  vertex_face_ids(v, [&](int id, bool) { own.push(id); });
  return none_at_edge(own, b);
}

// The vertex serves as a start box without size. The direction test alone would not do: with a
// face in common, blocked_vertex_edge() can leave the answer to sliding(), whatever the directions
// at the ends say.
bool LineOfSight::vertex_blind_toward(const Vertex& v, const Halfedge& b, const Point& to_low,
                                      const Point& to_high) const {
  return enters_body_at_vertex_toward(v, v.position, v.position, to_low, to_high) && vertex_apart_from(v, b);
}

// Appends the face's box, somewhat widened. False when the face has no dependable box; the
// caller's list is then incomplete and proves nothing.
bool LineOfSight::take_face_box(const Face& f, std::vector<std::pair<Point, Point>>& out) const {
  if (f.id < 0 || std::size_t(f.id) >= m_faceBoxes.size() || &m_mesh.m_faces[std::size_t(f.id)] != &f ||
      m_faceBoxKnown[std::size_t(f.id)] == 0)
    return false;
  // A vertex's copies and a coincident edge's ends stand within far less of each other.
  const auto& [lo, hi] = m_faceBoxes[std::size_t(f.id)];
  const double scale = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x),
                                 std::fabs(hi.y), std::fabs(hi.z)});
  // The room grows with the coordinates to cover rounding: at 1e6 it is 1e-3 + 1e-3 = 2e-3.
  const double room = 1e-3 + 1e-9 * scale;
  out.emplace_back(Vec3(lo.x - room, lo.y - room, lo.z - room), Vec3(hi.x + room, hi.y + room, hi.z + room));
  return true;
}

// Boxes that merely touch count as meeting. An empty list meets nothing, so a list from a failed
// gathering must not be passed in.
bool LineOfSight::meets_any(const std::vector<std::pair<Point, Point>>& boxes, const Point& to_low,
                            const Point& to_high) {
  for (const auto& [lo, hi] : boxes) {
    if (!(to_high.x < lo.x || to_low.x > hi.x || to_high.y < lo.y || to_low.y > hi.y || to_high.z < lo.z ||
          to_low.z > hi.z))
      return true;
  }
  return false;
}

// After the first face without a box nothing more is added, and `out` covers a part of the ring
// only. The result must be checked before the boxes are used.
bool LineOfSight::ring_face_boxes(const Vertex& v, std::vector<std::pair<Point, Point>>& out) const {
  out.clear();
  bool known = true;
  vertex_faces(v, [&](const kest_Face& f) { known = known && take_face_box(f, out); });
  return known;
}

// Does the work of vertex_blind_toward() with boxes in place of face ids. `ring` must be a
// complete result of ring_face_boxes() for v, and the target box must enclose the edges it stands
// for; then boxes that stay apart rule out a common face.
bool LineOfSight::vertex_blind_toward_box(const Vertex& v, const std::vector<std::pair<Point, Point>>& ring,
                                          const Point& to_low, const Point& to_high) const {
  // An edge with a face in common with v's ring, or an end at a corner of one of its faces,
  // has a corner inside one of the ring's boxes.
  if (meets_any(ring, to_low, to_high)) return false;
  return enters_body_at_vertex_toward(v, v.position, v.position, to_low, to_high);
}

// Gathers the boxes for edge_blind_toward_box(), under the same condition as ring_face_boxes():
// they count only when the answer is true.
bool LineOfSight::edge_face_boxes(const Halfedge& a, std::vector<std::pair<Point, Point>>& out) const {
  out.clear();
  bool known = true;
  faces_of_edge(m_mesh, a, [&](const kest_Face& f) { known = known && take_face_box(f, out); });
  return known;
}

bool LineOfSight::edge_blind_toward_box(const Halfedge& a, const Point& p,
                                        const std::vector<std::pair<Point, Point>>& faces, const Point& to_low,
                                        const Point& to_high) const {
  return edge_blind_toward_box(a, p, p, faces, to_low, to_high);
}

// `faces` must be the complete boxes of a's own faces. The start box can cover a stretch of the
// edge, so that one answer holds for all points in it.
bool LineOfSight::edge_blind_toward_box(const Halfedge& a, const Point& from_low, const Point& from_high,
                                        const std::vector<std::pair<Point, Point>>& faces, const Point& to_low,
                                        const Point& to_high) const {
  // An edge sharing one of a's faces, or with an end at a corner of one, has a corner inside
  // one of their boxes.
  if (meets_any(faces, to_low, to_high)) return false;
  return enters_body_at_edge_toward(a, from_low, from_high, to_low, to_high);
}

bool LineOfSight::leaves_face_across_edge(const Halfedge& a, const Point& d, const Face& f) const {
  const kest_Halfedge* found = nullptr;
  // The side is matched by address, so a partner of f does not count as f. If the edge does not
  // bound f, the answer is false.
  any_edge_side(m_mesh, a, [&](const kest_Halfedge& h) {
    if (h.face == &f) found = &h;
    return found != nullptr;
  });
  if (found == nullptr || found->twin == nullptr) return false;
  const Vec3 e = (found->twin->origin->position - found->origin->position).normalized();
  // The cross product points into the face from its edge. With normal (0,0,1) and e = (1,0,0) it
  // is (0,1,0): d = (0,-1,0) gives -1 and leaves, d = (1,0,0) gives 0 and stays.
  return Vec3::dot(Vec3::cross(f.normal, e), d) < kLeave;
}

bool LineOfSight::leaves_face_at_corner(const Vertex& v, const Point& d, const Face& f) const {
  const kest_Halfedge* q = nullptr;
  const std::size_t limit = m_mesh.m_halfedges.size() + 1;
  // Searches the rings of the copies too, since f may meet the corner at a copy of v instead of v
  // itself.
  any_copy(m_mesh, v, [&](const kest_Vertex& w) {
    return any_in_ring(w, limit, [&](const kest_Halfedge& h) {
      if (h.face == &f) q = &h;
      return q != nullptr;
    });
  });
  if (q == nullptr || q->prev == nullptr) return false;
  // The edge that arrives at the corner and the one that departs from it, both in the direction of
  // the loop.
  const Vec3 a = q->prev->direction();
  const Vec3 b = q->direction();
  const Vec3& n = f.normal;
  const bool ra = Vec3::dot(Vec3::cross(n, a), d) < kLeave;
  const bool rb = Vec3::dot(Vec3::cross(n, b), d) < kLeave;
  // The loop runs almost straight on here, so the sign of the cross product below would be noise;
  // one edge speaks for both.
  if (Vec3::dot(a, b) > 0.999999) return ra;
  // At a convex corner crossing either edge leaves the face, at a reflex one the direction must
  // lie outside both. With normal (0,0,1), a = (1,0,0) and b = (0,1,0) the corner is convex; d =
  // (0.6,0.8,0) gives 0.8 and -0.6, so it leaves across b.
  if (Vec3::dot(Vec3::cross(a, b), n) > 0.0) return ra || rb;
  return ra && rb;
}

// --- mesh element pairs ---

bool LineOfSight::blocked_edge_edge(const Halfedge& a, const Point& pa, const Halfedge& b,
                                    const Point& pb) const {
  FaceIds common;
  if (!common_faces_of_plain_edges(m_mesh, a, b, common)) {
    common_face_ids([&](auto&& f) { faces_of_edge(m_mesh, a, f); },
                    [&](auto&& f) { faces_of_edge(m_mesh, b, f); }, common);
  }
  Vec3 d = pb - pa;
  const double length = d.length();
  // Must come before the division. Coinciding points count as seeing each other.
  if (length < kZeroLength) return false;
  d = d / length;
  for (const int id : common) {
    const kest_Face& f = m_mesh.m_faces[std::size_t(id)];
    // Between two points of a convex face the connection stays on it; on another face it must set
    // out and arrive within the face, which is asked from both ends. sliding() then has the last
    // word, because the tests below would reject such a connection: its dot product with the face
    // normal is about 0, less than kFront.
    if (f.is_convex() || (!leaves_face_across_edge(a, d, f) && !leaves_face_across_edge(b, -d, f))) {
      return sliding(f, pa, d, length);
    }
  }
  // The direction tests need no cast, so they come first. The far end is asked with -d, the
  // direction as seen from there.
  if (enters_body_at_edge(a, d) || enters_body_at_edge(b, -d) || occluded(pa, d, length)) {
    return true;
  }
  return inside(pa, pb);
}

// Works like blocked_edge_edge() with d pointing from the vertex to the edge: the corner is asked
// with d and the edge with -d.
bool LineOfSight::blocked_vertex_edge(const Vertex& v, const Halfedge& a, const Point& pa) const {
  FaceIds seen, common;
  faces_of_edge(m_mesh, a, [&](const kest_Face& f) { seen.push(f.id); });
  vertex_face_ids(v, [&](int id, bool kept) {
    // `seen` holds the edge's faces without the partner rule; the rule is applied here, on the
    // vertex's side.
    if (kept && seen.contains(id)) common.push(id);
  });
  common.sort_unique();
  const Vec3& pv = v.position;
  Vec3 d = pa - pv;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  for (const int id : common) {
    const kest_Face& f = m_mesh.m_faces[std::size_t(id)];
    if (f.is_convex() || (!leaves_face_at_corner(v, d, f) && !leaves_face_across_edge(a, -d, f))) {
      return sliding(f, pv, d, length);
    }
  }
  // Stands after the shared faces, so a connection along a common face is still judged by
  // sliding() even at such a vertex.
  if (vertex_check(v)) return true;
  // The edge's two faces before the vertex's fan, the cheaper answer first.
  if (enters_body_at_edge(a, -d) || enters_body_at_vertex(v, d) || occluded(pv, d, length)) {
    return true;
  }
  return inside(pv, pa);
}

// Goes through the vertex-first form, so both orders of the pair cast the same ray and agree.
bool LineOfSight::blocked_edge_vertex(const Halfedge& a, const Point& pa, const Vertex& v) const {
  return blocked_vertex_edge(v, a, pa);
}

// Looks for a shared face that the connection stays on at both corners, and hands everything else
// to blocked_vertex_vertex_across().
bool LineOfSight::blocked_vertex_vertex(const Vertex& v, const Vertex& w) const {
  FaceIds seen, common;
  vertex_face_ids(v, [&](int id, bool) { seen.push(id); });
  vertex_face_ids(w, [&](int id, bool kept) {
    if (kept && seen.contains(id)) common.push(id);
  });
  common.sort_unique();
  const Vec3& pv = v.position;
  Vec3 d = w.position - pv;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  for (const int id : common) {
    const kest_Face& f = m_mesh.m_faces[std::size_t(id)];
    if (f.is_convex() || (!leaves_face_at_corner(v, d, f) && !leaves_face_at_corner(w, -d, f))) {
      return sliding(f, pv, d, length);
    }
  }
  return blocked_vertex_vertex_across(v, w, d, length);
}

// Skips the search for shared faces, so it equals blocked_vertex_vertex() only for vertices that
// have none. With a shared face, the direction tests could report a connection blocked that
// sliding() would let pass.
bool LineOfSight::blocked_vertex_vertex_apart(const Vertex& v, const Vertex& w) const {
  const Vec3& pv = v.position;
  Vec3 d = w.position - pv;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  return blocked_vertex_vertex_across(v, w, d, length);
}

// d must be the unit direction from v to w and `length` their distance; the two callers have
// already dealt with connections that are too short.
bool LineOfSight::blocked_vertex_vertex_across(const Vertex& v, const Vertex& w, const Point& d,
                                               double length) const {
  const Vec3& pv = v.position;
  if (vertex_check(v) || vertex_check(w)) return true;
  if (enters_body_at_vertex(v, d) || enters_body_at_vertex(w, -d) || occluded(pv, d, length)) {
    return true;
  }
  return inside(pv, w.position);
}

bool LineOfSight::blocked_edge_face(const Halfedge& a, const Point& pa, const Face& f,
                                    const Point& pf) const {
  bool common = false;
  // Asks for f itself, by address and without the partner rule, so the higher-id face of a pair is
  // recognised as well.
  faces_of_edge(m_mesh, a, [&](const kest_Face& g) { common = common || &g == &f; });
  Vec3 d = pf - pa;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  if (common && (f.is_convex() || !leaves_face_across_edge(a, d, f))) {
    return sliding(f, pa, d, length);
  }
  // The face is reached only from its front, so the way back must rise from it by at least kFront.
  // The chain stops at the first failure, before the casts where possible.
  const bool free = !enters_body_at_edge(a, d) && Vec3::dot(-d, f.normal) >= kFront &&
                    !occluded(pa, d, length) && !inside(pa, pf);
  return !free;
}

bool LineOfSight::blocked_vertex_face(const Vertex& v, const Face& f, const Point& pf) const {
  bool common = false;
  vertex_faces(v, [&](const kest_Face& g) { common = common || &g == &f; });
  const Vec3& pv = v.position;
  Vec3 d = pf - pv;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  // Only the vertex's corner is asked whether the connection leaves the face, since the other end
  // is a point of the face.
  if (common && (f.is_convex() || !leaves_face_at_corner(v, d, f))) {
    return sliding(f, pv, d, length);
  }
  if (vertex_check(v)) return true;
  const bool free = !enters_body_at_vertex(v, d) && Vec3::dot(-d, f.normal) >= kFront &&
                    !occluded(pv, d, length) && !inside(pv, pf);
  return !free;
}

bool LineOfSight::blocked_face_face(const Face& f, const Point& pf, const Face& g,
                                    const Point& pg) const {
  // Two points on one face, or on a face and its partner, go to sliding() without a question about
  // the face's shape.
  const bool common = &g == &f || g.partner == f.id;
  Vec3 d = pg - pf;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  if (common) return sliding(f, pf, d, length);
  // Each point must lie in front of the other one's face, otherwise the connection starts or ends
  // in the body.
  if (Vec3::dot(f.normal, d) < kFront || Vec3::dot(-d, g.normal) < kFront ||
      occluded(pf, d, length)) {
    return true;
  }
  return inside(pf, pg);
}

// --- virtual-net points ---

bool LineOfSight::blocked_edge_virtual_net(const Halfedge& a, const Point& pa, const Net& n,
                                           const Point& pn) const {
  // A net close to its face has a surface to respect at its end, so the face query takes over.
  // Other nets are free points, and only the edge's end gets a direction test.
  if (const kest_Face* f = face_of_point_net(n)) return blocked_edge_face(a, pa, *f, pn);
  Vec3 d = pn - pa;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  if (enters_body_at_edge(a, d) || occluded(pa, d, length)) return true;
  return inside(pa, pn);
}

bool LineOfSight::blocked_virtual_net_edge(const Net& n, const Point& pn, const Halfedge& a,
                                           const Point& pa) const {
  return blocked_edge_virtual_net(a, pa, n, pn);
}

bool LineOfSight::blocked_vertex_virtual_net(const Vertex& v, const Net& n, const Point& pn) const {
  if (const kest_Face* f = face_of_point_net(n)) return blocked_vertex_face(v, *f, pn);
  const Vec3& pv = v.position;
  Vec3 d = pn - pv;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  // Asked only for free points; for a net on a face, blocked_vertex_face() looks for a shared face
  // first.
  if (vertex_check(v)) return true;
  if (enters_body_at_vertex(v, d) || occluded(pv, d, length)) return true;
  return inside(pv, pn);
}

bool LineOfSight::blocked_virtual_net_vertex(const Net& n, const Point& pn, const Vertex& v) const {
  return blocked_vertex_virtual_net(v, n, pn);
}

bool LineOfSight::blocked_face_virtual_net(const Face& f, const Point& pf, const Net& n,
                                           const Point& pn) const {
  if (const kest_Face* g = face_of_point_net(n)) return blocked_face_face(f, pf, *g, pn);
  Vec3 d = pn - pf;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  const double front = Vec3::dot(f.normal, d);
  // `front` is the dot product with the normal and picks one of three cases: 0.5 casts straight
  // from the face, -0.5 is blocked without a cast, and 0.001 runs almost along the face and is
  // cast from just above it.
  if (front >= kFront) {
    if (occluded(pf, d, length)) return true;
    return inside(pf, pn);
  }
  // Into the face: the body behind it blocks. The ray cast 1e-4 above the face would meet
  // the face within the cast's 0.01 margin and miss it.
  if (front <= -kFront) return true;
  return occluded(pf + 1e-4 * f.normal, d, length);
}

bool LineOfSight::blocked_virtual_net_face(const Net& n, const Point& pn, const Face& f,
                                           const Point& pf) const {
  return blocked_face_virtual_net(f, pf, n, pn);
}

bool LineOfSight::blocked_virtual_net_virtual_net(const Net& n, const Point& pn, const Net& m,
                                                  const Point& pm) const {
  const kest_Face* fn = face_of_point_net(n);
  const kest_Face* fm = face_of_point_net(m);
  if (fn != nullptr) {
    if (fm != nullptr) return blocked_face_face(*fn, pn, *fm, pm);
    return blocked_face_virtual_net(*fn, pn, m, pm);
  }
  // The query wants the face first, so the ends are swapped and the ray starts at pm.
  if (fm != nullptr) return blocked_face_virtual_net(*fm, pm, n, pn);
  Vec3 d = pm - pn;
  const double length = d.length();
  if (length < kZeroLength) return false;
  d = d / length;
  // Neither end lies on a face, so there is no direction to test and the cast and the inside test
  // decide alone.
  if (occluded(pn, d, length)) return true;
  return inside(pn, pm);
}

// --- adjacency of two path ends ---

bool primitives_touch(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                      const PathSegment& segment) {
  // A segment that starts and ends on the same primitive does not count as touching.
  if (segment.start_primitive == segment.end_primitive) return false;
  const DecodedPrimitive a = primitive_kind(segment.start_primitive, mesh, nets);
  const DecodedPrimitive b = primitive_kind(segment.end_primitive, mesh, nets);
  const auto valid = [](const DecodedPrimitive& p) {
    return p.kind == PrimitiveKind::Vertex || p.kind == PrimitiveKind::Edge ||
           p.kind == PrimitiveKind::Face;
  };
  // Other kinds, such as virtual-net points, have no mesh element to compare and do not touch
  // anything here.
  if (!valid(a) || !valid(b)) return false;
  const auto vertex = [&](std::uint32_t i) -> const kest_Vertex& { return mesh.m_vertices[i]; };
  const auto edge = [&](std::uint32_t i) -> const kest_Halfedge& { return mesh.m_halfedges[i]; };
  const auto face = [&](std::uint32_t i) -> const kest_Face& { return mesh.m_faces[i]; };
  using K = PrimitiveKind;
  const K ka = a.kind;
  const K kb = b.kind;
  // The remaining lines pick the lookup for each pair of kinds; the elements touch when it finds a
  // common face. Two faces fall through to the last return, where one must be the other or its
  // partner.
  if (ka == K::Vertex && kb == K::Vertex)
    return common_face_of_vertices(mesh, vertex(a.index), vertex(b.index)) != nullptr;
  if (ka == K::Vertex && kb == K::Edge)
    return common_face_of_vertex_and_edge(mesh, vertex(a.index), edge(b.index)) != nullptr;
  if (ka == K::Vertex && kb == K::Face)
    return common_face_of_vertex_and_face(mesh, vertex(a.index), face(b.index)) != nullptr;
  if (ka == K::Edge && kb == K::Vertex)
    return common_face_of_edge_and_vertex(mesh, edge(a.index), vertex(b.index)) != nullptr;
  if (ka == K::Edge && kb == K::Edge)
    return common_face_of_edges(mesh, edge(a.index), edge(b.index)) != nullptr;
  if (ka == K::Edge && kb == K::Face)
    return common_face_of_edge_and_face(mesh, edge(a.index), face(b.index)) != nullptr;
  if (ka == K::Face && kb == K::Vertex)
    return common_face_of_face_and_vertex(mesh, face(a.index), vertex(b.index)) != nullptr;
  if (ka == K::Face && kb == K::Edge)
    return common_face_of_face_and_edge(mesh, face(a.index), edge(b.index)) != nullptr;
  return face_or_partner(mesh, face(a.index), face(b.index)) != nullptr;
}

}  // namespace KestElectrics
