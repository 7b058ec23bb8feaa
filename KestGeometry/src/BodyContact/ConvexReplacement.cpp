// Convex parts: the geometry is replaced by the convex hull of the part's vertices, built by
// randomised incremental insertion with conflict lists, with coplanar hull triangles merged
// into one polygon per plane. Up to six attempts with different insertion orders.

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <random>
#include <set>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

using KestMath::Vec3d;

namespace {

// Grows a closed hull from four starting points by adding one outside point at a time: the faces
// it sees are cut away and the hole is closed with triangles that meet at the point. Vertices,
// half-edges and faces live in growing arrays and refer to each other by index; a removed face is
// just marked in deleted_ and has to be skipped. A waiting point carries the set of faces it sees,
// which each insertion must bring up to date. At the end flat neighbours are joined and the
// surviving elements are renumbered into the target mesh. A failed or cancelled attempt returns
// false, and the caller starts again with a fresh builder. Loop walks stop after kStepCap steps,
// so damaged links cannot hang them.
constexpr std::size_t kStepCap = 1000000;

// The field out is one half-edge that leaves the vertex. It has to be moved whenever that
// half-edge drops out of the hull, because the target vertex takes its half-edge from it.
struct HullVertex {
  Vec3d position;
  int out = -1;
};

// The fields are indices, with -1 for not set. The end vertex is not stored: it is the origin of
// next, so next must be linked before end_of is asked.
struct HullEdge {
  int origin = -1;
  int twin = -1;
  int next = -1;
  int prev = -1;
  int face = -1;
};

// The normal points out of the hull, and the loop from first runs counter-clockwise about it.
struct HullFace {
  int first = -1;
  Vec3d normal;
};

// Thrown inside an attempt to end it; caught by the attempt.
struct AttemptFailed {};

// One builder serves one attempt, since run() adds to its arrays without clearing them first.
class ConvexHullBuilder {
 public:
  ConvexHullBuilder(const KestPart& part, DequeMesh& target, std::function<bool()> cancel)
      : part_(part), target_(target), cancel_(std::move(cancel)) {}

  // The order is fixed: the conflict sets need the four first faces, and points lying on those
  // faces are dropped before the insertion so that they do not become vertices. Other exceptions
  // than AttemptFailed pass through.
  bool run(int shuffles, std::mt19937& random) {
    try {
      collect_points();
      if (!choose_tetrahedron()) return false;
      build_tetrahedron();
      prepare_insertion(shuffles, random);
      ask();
      drop_coplanar_points(0, -1);
      ask();
      insert_points();
      return merge_coplanar_faces() && write_target();
    } catch (const AttemptFailed&) {
      return false;
    }
  }

 private:
  // A cancel ends the attempt in the same way as a failure. An empty function means that there is
  // no cancelling.
  void ask() const {
    if (cancel_ && cancel_()) throw AttemptFailed{};
  }
  static void fail() { throw AttemptFailed{}; }

  int end_of(int e) const {
    return edges_[static_cast<std::size_t>(edges_[static_cast<std::size_t>(e)].next)].origin;
  }
  HullEdge& edge(int e) { return edges_[static_cast<std::size_t>(e)]; }
  const HullEdge& edge(int e) const { return edges_[static_cast<std::size_t>(e)]; }
  HullFace& face(int f) { return faces_[static_cast<std::size_t>(f)]; }
  const Vec3d& position(int v) const { return vertices_[static_cast<std::size_t>(v)].position; }

  void collect_points() {
    const DequeMesh& mesh = part_.mesh;
    // Taking the vertices from the face loops leaves out those no live face uses. The set removes
    // repeats and puts the ids in ascending order, so the same part gives the same list of points.
    std::set<int> marked;
    for (const DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_deleted(&f) || f.first == nullptr) continue;
      const DequeHalfedge* h = f.first;
      std::size_t steps = 0;
      do {
        if (h->origin != nullptr) marked.insert(h->origin->id);
        h = h->next;
      } while (h != nullptr && h != f.first && ++steps < kStepCap);
    }
    for (int id : marked) {
      if (const DequeVertex* v = KestUtil::element_at(mesh.m_vertices, id)) {
        points_.push_back(v->position);
      }
    }
  }

  bool choose_tetrahedron() {
    if (points_.size() < 4) return false;
    KestMath::BoundingBox box;
    for (const Vec3d& p : points_) box.extend(p);
    // These are four corners of the box no two of which share an edge. The points nearest to them
    // lie far apart, which gives a roomy start.
    const std::array<Vec3d, 4> corners = {
        Vec3d(box.xmin, box.ymin, box.zmax), Vec3d(box.xmax, box.ymin, box.zmin),
        Vec3d(box.xmin, box.ymax, box.zmin), Vec3d(box.xmax, box.ymax, box.zmax)};
    for (int c = 0; c < 4; ++c) {
      double best = 0.0;
      int index = -1;
      for (std::size_t i = 0; i < points_.size(); ++i) {
        const double d = (points_[i] - corners[static_cast<std::size_t>(c)]).squared_length();
        // The first point is taken unconditionally, and on a tie the earlier one stays.
        if (index < 0 || d < best) {
          best = d;
          index = static_cast<int>(i);
        }
      }
      initial_[static_cast<std::size_t>(c)] = index;
    }
    // One point can be nearest to two corners, and then there are not four different points to
    // start from.
    for (int a = 0; a < 4; ++a) {
      for (int b = a + 1; b < 4; ++b) {
        if (initial_[static_cast<std::size_t>(a)] == initial_[static_cast<std::size_t>(b)])
          return false;
      }
    }
    // Corner points that span no volume (all in one plane, as on a flat-bottomed ring) are
    // no start: the fourth point becomes the one farthest from the plane of the first three.
    const Vec3d& p0 = point(initial_[0]);
    const Vec3d n = Vec3d::cross(point(initial_[1]) - p0, point(initial_[2]) - p0);
    const double n_length = n.length();
    // A zero length means that the first three points lie on one line. The negated form also stops
    // a NaN.
    if (!(n_length > 0.0)) return false;
    const Vec3d unit = n / n_length;
    const double extent =
        Vec3d(box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin).length();
    // The limit is relative to the diagonal of the box: for a diagonal of 100 the fourth point
    // must be more than 1e-7 off the plane.
    if (!(std::fabs(Vec3d::dot(unit, point(initial_[3]) - p0)) > 1e-9 * extent)) {
      double farthest = 0.0;
      for (std::size_t i = 0; i < points_.size(); ++i) {
        const double d = std::fabs(Vec3d::dot(unit, points_[i] - p0));
        if (d > farthest) {
          farthest = d;
          initial_[3] = static_cast<int>(i);
        }
      }
      // Even the farthest point lies in the plane, so the part is flat and has no hull with a
      // volume.
      if (!(farthest > 1e-9 * extent)) return false;
    }
    // The faces must face outwards: the fourth point lies behind the face (V1, V0, V2).
    const Vec3d& p1 = point(initial_[1]);
    // With V0 (0,0,0), V1 (1,0,0), V2 (0,1,0) and V3 (0,0,1) the cross product is (0,0,-1) and the
    // dot product -1, so nothing is swapped. A positive value means that the faces would look
    // inwards, and swapping V1 and V2 turns all four.
    const Vec3d back = Vec3d::cross(point(initial_[0]) - p1, point(initial_[2]) - p1);
    if (Vec3d::dot(back, point(initial_[3]) - p1) > 0) std::swap(initial_[1], initial_[2]);
    return true;
  }

  const Vec3d& point(int index) const { return points_[static_cast<std::size_t>(index)]; }

  int add_vertex(const Vec3d& p) {
    vertices_.push_back({p, -1});
    return static_cast<int>(vertices_.size()) - 1;
  }

  int add_edge(int origin) {
    HullEdge e;
    e.origin = origin;
    edges_.push_back(e);
    return static_cast<int>(edges_.size()) - 1;
  }

  // Uses the first corner and its two neighbours. The sides are brought to unit length before the
  // cross product, so the size of the triangle does not matter. A triangle without area has no
  // usable normal, which insert_points looks for as NaN.
  void update_normal(int f) {
    const int a = face(f).first;
    const Vec3d A = position(edge(a).origin);
    const Vec3d B = position(edge(edge(a).next).origin);
    const Vec3d C = position(edge(edge(a).prev).origin);
    face(f).normal = Vec3d::cross((B - A).normalized(), (C - A).normalized()).normalized();
  }

  // A face over the three edges, in order, with `first` its first half-edge.
  int add_face_over(int e0, int e1, int e2) {
    // The half-edges may be new or already in use. A reused one leaves its old face here but keeps
    // its twin, and that is how a new triangle stays joined to the rest of the hull.
    faces_.push_back({e0, Vec3d()});
    const int f = static_cast<int>(faces_.size()) - 1;
    const std::array<int, 3> loop = {e0, e1, e2};
    for (int k = 0; k < 3; ++k) {
      edge(loop[static_cast<std::size_t>(k)]).next = loop[static_cast<std::size_t>((k + 1) % 3)];
      // For k = 0 the next is e1 and the previous e2.
      edge(loop[static_cast<std::size_t>(k)]).prev = loop[static_cast<std::size_t>((k + 2) % 3)];
      edge(loop[static_cast<std::size_t>(k)]).face = f;
    }
    update_normal(f);
    return f;
  }

  void build_tetrahedron() {
    std::array<int, 4> V{};
    for (int k = 0; k < 4; ++k)
      V[static_cast<std::size_t>(k)] =
          add_vertex(points_[static_cast<std::size_t>(initial_[static_cast<std::size_t>(k)])]);
    // Each of the six edges occurs twice in these loops, once in either direction, so the search
    // below finds a twin for each half-edge.
    const std::array<std::array<int, 3>, 4> loops = {
        {{V[0], V[3], V[2]}, {V[0], V[1], V[3]}, {V[1], V[2], V[3]}, {V[1], V[0], V[2]}}};
    for (const std::array<int, 3>& loop : loops) {
      const int e0 = add_edge(loop[0]);
      const int e1 = add_edge(loop[1]);
      const int e2 = add_edge(loop[2]);
      add_face_over(e0, e1, e2);
    }
    // Twins: the half-edge running the other way between the same vertices.
    for (std::size_t a = 0; a < edges_.size(); ++a) {
      for (std::size_t b = 0; b < edges_.size(); ++b) {
        if (edges_[a].origin == end_of(static_cast<int>(b)) &&
            end_of(static_cast<int>(a)) == edges_[b].origin) {
          edges_[a].twin = static_cast<int>(b);
        }
      }
    }
    for (std::size_t e = 0; e < edges_.size(); ++e) {
      HullVertex& v = vertices_[static_cast<std::size_t>(edges_[e].origin)];
      // V0 -> V3, V1 -> V3, V2 -> V0, V3 -> V2.
      const int target = end_of(static_cast<int>(e));
      const std::array<int, 4> leave_to = {V[3], V[3], V[0], V[2]};
      // The table can be indexed by the origin because the four vertices are the first ones added
      // and have the numbers 0 to 3.
      if (target == leave_to[static_cast<std::size_t>(edges_[e].origin)])
        v.out = static_cast<int>(e);
    }
  }

  // A point exactly in the plane is not seen. With a NaN normal the comparison is false too, so a
  // triangle without area enters no conflict set.
  bool sees(const Vec3d& p, int f) const {
    const HullFace& hf = faces_[static_cast<std::size_t>(f)];
    const Vec3d& A = position(edge(hf.first).origin);
    return Vec3d::dot((p - A).normalized(), hf.normal) > 0;
  }

  void prepare_insertion(int shuffles, std::mt19937& random) {
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (std::find(initial_.begin(), initial_.end(), static_cast<int>(i)) == initial_.end()) {
        list_.push_back(static_cast<int>(i));
      }
    }
    // The shuffles come before the conflict sets are filled, since conflicts_[j] belongs to
    // list_[j]. With 0 shuffles the points stay in ascending order.
    for (int s = 0; s < shuffles; ++s) std::shuffle(list_.begin(), list_.end(), random);
    conflicts_.assign(list_.size(), {});
    for (std::size_t j = 0; j < list_.size(); ++j) {
      for (int f = 0; f < 4; ++f) {
        if (sees(points_[static_cast<std::size_t>(list_[j])], f)) conflicts_[j].insert(f);
      }
    }
  }

  // The point lies in the face's plane, inside or on its loop or within 1e-6 of an edge.
  bool lies_on_face(const Vec3d& p, int f) const {
    const HullFace& hf = faces_[static_cast<std::size_t>(f)];
    const Vec3d& A = position(edge(hf.first).origin);
    // This limit is on the sine of the angle to the plane, not on a distance, so it allows more
    // height farther from the corner A.
    if (!(std::fabs(Vec3d::dot((p - A).normalized(), hf.normal)) <= 1e-6)) return false;
    bool inside = true;
    bool near_edge = false;
    int e = hf.first;
    std::size_t steps = 0;
    do {
      const Vec3d a = position(edge(e).origin);
      const Vec3d b = position(end_of(e));
      // The loop runs counter-clockwise about the normal, so a point on the right of one side is
      // outside.
      if (Vec3d::dot(Vec3d::cross(b - a, p - a), hf.normal) < 0) inside = false;
      const Vec3d ab = b - a;
      const double len2 = ab.squared_length();
      // Finds the nearest point of the side itself, not of its line. For a side from (0,0,0) to
      // (4,0,0) and p at (5,0,0), t is cut from 1.25 to 1 and the distance is 1. A side without
      // length gives t = 0.
      const double t = len2 > 0 ? std::clamp(Vec3d::dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
      if ((a + ab * t - p).length() < 1e-6) near_edge = true;
      e = edge(e).next;
    } while (e != hf.first && ++steps < kStepCap);
    return inside || near_edge;
  }

  // Tests the points after the given position against the faces from first_face on; -1 takes in
  // the whole list. Older faces need no new test, as it was made when they were added.
  void drop_coplanar_points(int first_face, int position) {
    for (std::size_t j = static_cast<std::size_t>(position + 1); j < list_.size(); ++j) {
      if (list_[j] < 0) continue;
      for (std::size_t f = static_cast<std::size_t>(first_face); f < faces_.size(); ++f) {
        if (deleted_.count(static_cast<int>(f)) != 0) continue;
        if (lies_on_face(points_[static_cast<std::size_t>(list_[j])], static_cast<int>(f))) {
          // The entry is marked instead of erased, so the places in list_ and conflicts_ still
          // match.
          list_[j] = -1;
          break;
        }
      }
    }
  }

  // Orders `edges` into a cycle: from each edge the next one is found by turning about its
  // end vertex until an edge of the set is met.
  std::vector<int> order_cycle(const std::set<int>& edges) const {
    // Starting from the smallest id makes the result independent of the order in which the edges
    // were found.
    std::vector<int> cycle = {*edges.begin()};
    std::size_t steps = 0;
    for (;;) {
      const int h = cycle.back();
      int e = edge(h).next;
      while (edges.count(e) == 0) {
        ask();
        // The twin comes back to the end vertex of h and its next leaves that vertex again, so
        // this turns to the neighbouring half-edge there. Arriving at the twin of h means a full
        // turn without an edge of the set.
        e = edge(edge(e).twin).next;
        if (e == edge(h).twin || ++steps > kStepCap) fail();
      }
      if (e == cycle.front()) break;
      cycle.push_back(e);
      if (cycle.size() > edges.size()) fail();
    }
    // A shorter cycle means that the edges form more than one ring, which one fan of triangles
    // cannot close.
    if (cycle.size() != edges.size()) fail();
    for (std::size_t k = 0; k < cycle.size(); ++k) {
      if (end_of(cycle[k]) != edge(cycle[(k + 1) % cycle.size()]).origin) fail();
    }
    return cycle;
  }

  void insert_points() {
    for (std::size_t j = 0; j < list_.size(); ++j) {
      // A point that was dropped or sees no face lies in or on the hull already and adds nothing.
      if (list_[j] < 0 || conflicts_[j].empty()) continue;
      const Vec3d P = points_[static_cast<std::size_t>(list_[j])];
      std::set<int>& conflict = conflicts_[j];
      int best = -1;
      double best_dot = 0.0;
      for (int f : conflict) {
        const Vec3d& A = position(edge(face(f).first).origin);
        const double d = Vec3d::dot((P - A).normalized(), face(f).normal);
        // The flood starts from the face seen most steeply, the one least likely to be judged
        // visible by rounding alone.
        if (best < 0 || d > best_dot) {
          best = f;
          best_dot = d;
        }
      }
      // Flood the visible region; edges towards unseen faces form the horizon.
      std::set<int> visited = {best};
      std::vector<int> stack = {best};
      std::set<int> horizon;
      while (!stack.empty()) {
        ask();
        const int f = stack.back();
        stack.pop_back();
        int w = face(f).first;
        std::size_t steps = 0;
        do {
          ask();
          // Looks across the edge. If the neighbour is not seen, w itself goes into the horizon:
          // it belongs to the visible side and will carry a new triangle.
          const int g = edge(edge(w).twin).face;
          if (conflict.count(g) == 0) {
            horizon.insert(w);
          } else if (visited.insert(g).second) {
            stack.push_back(g);
          }
          w = edge(w).next;
        } while (w != face(f).first && ++steps < kStepCap);
      }
      // No horizon means that the point sees the whole hull, so there is no edge to build on.
      if (horizon.empty()) fail();
      const std::vector<int> cycle = order_cycle(horizon);
      // Visible faces the flood did not reach stay in the hull.
      for (auto it = conflict.begin(); it != conflict.end();) {
        it = visited.count(*it) == 0 ? conflict.erase(it) : std::next(it);
      }

      const int N = add_vertex(P);
      // One face is added for each edge of the cycle, in order, so the triangle over cycle[k] gets
      // this number plus k.
      const int face_count_before = static_cast<int>(faces_.size());
      std::vector<int> from_new;  // N -> origin(e) per new face
      std::vector<int> to_new;    // end(e) -> N per new face
      for (int e : cycle) {
        // Both ends are read before add_face_over, which relinks the next of e.
        const int A = edge(e).origin;
        const int B = end_of(e);
        const int a = add_edge(N);
        const int b = add_edge(B);
        // The triangle runs from N to A, along e to B and back to N. Reusing e keeps its twin in
        // the unseen neighbour.
        const int f = add_face_over(a, e, b);
        // The old outgoing half-edges may belong to a face about to be removed, so both ends get
        // one from the new triangle.
        vertices_[static_cast<std::size_t>(A)].out = e;
        vertices_[static_cast<std::size_t>(B)].out = b;
        from_new.push_back(a);
        to_new.push_back(b);
        // The new face is tested against the points still waiting. Those already inserted or
        // dropped need no conflict sets.
        for (std::size_t later = j + 1; later < list_.size(); ++later) {
          if (list_[later] < 0) continue;
          if (sees(points_[static_cast<std::size_t>(list_[later])], f)) conflicts_[later].insert(f);
        }
      }
      const std::size_t k_count = cycle.size();
      for (std::size_t k = 0; k < k_count; ++k) {
        const int a = from_new[k];
        // The edge from N to the start of cycle[k] is the reverse of the closing edge of the
        // triangle before. With 4 triangles, k = 0 is joined to number 3.
        const int b = to_new[(k + k_count - 1) % k_count];
        edge(a).twin = b;
        edge(b).twin = a;
      }
      vertices_[static_cast<std::size_t>(N)].out = from_new[0];
      for (std::size_t k = 0; k < k_count; ++k) {
        const int f = face_count_before + static_cast<int>(k);
        const Vec3d& n = face(f).normal;
        if (!(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z))) continue;
        // The twins between the new triangles must be linked before this, because the merge
        // reaches the neighbour through them.
        merge_into_neighbour(f);
      }
      for (int f : conflict) deleted_.insert(f);
      // Removed faces also have to leave the sets of the waiting points, or a later flood could
      // start on a face that is gone.
      for (std::size_t later = j + 1; later < list_.size(); ++later) {
        for (int f : conflict) conflicts_[later].erase(f);
      }
      drop_coplanar_points(face_count_before, static_cast<int>(j));
    }
  }

  // A face of three collinear corners joins the face across its first half-edge.
  void merge_into_neighbour(int f) {
    // Takes out the edge shared with the neighbour and puts the other two sides of the triangle in
    // its place. The loop of g then runs g_prev, e, b, g_next, and g keeps its normal.
    const int a = face(f).first;      // N -> A
    const int across = edge(a).twin;  // A -> N on the neighbour
    const int g = edge(across).face;
    // A face that borders on itself cannot be merged into a neighbour.
    if (g == f) fail();
    const int e = edge(a).next;
    const int b = edge(a).prev;
    const int g_prev = edge(across).prev;
    const int g_next = edge(across).next;
    edge(g_prev).next = e;
    edge(e).prev = g_prev;
    edge(b).next = g_next;
    edge(g_next).prev = b;
    edge(e).face = g;
    edge(b).face = g;
    // The edge taken out may be the start of the neighbour's loop or the outgoing edge of one of
    // its two ends. All three are moved to edges that stay.
    if (face(g).first == across) face(g).first = g_next;
    HullVertex& n = vertices_[static_cast<std::size_t>(edge(a).origin)];
    if (n.out == a) n.out = g_next;
    HullVertex& corner = vertices_[static_cast<std::size_t>(edge(across).origin)];
    if (corner.out == across) corner.out = e;
    deleted_.insert(f);
  }

  bool merge_coplanar_faces() {
    const std::size_t count = faces_.size();
    for (std::size_t c = 0; c < count; ++c) {
      ask();
      const int fc = static_cast<int>(c);
      if (deleted_.count(fc) != 0) continue;
      std::set<int> group = {fc};
      std::set<int> boundary;
      std::vector<int> stack = {fc};
      while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        int w = face(v).first;
        std::size_t steps = 0;
        do {
          const int g = edge(edge(w).twin).face;
          // For unit normals the limit is an angle of about 1.4e-4 radians. Neighbours are
          // compared with each other and not with the first face of the group, so the normal can
          // drift a little across a group.
          if (1.0 - Vec3d::dot(face(g).normal, face(v).normal) < 1e-8) {
            if (group.insert(g).second) stack.push_back(g);
          } else {
            boundary.insert(w);
          }
          w = edge(w).next;
        } while (w != face(v).first && ++steps < kStepCap);
      }
      // A triangle without flat neighbours keeps its loop as it is.
      if (group.size() == 1) continue;
      // Without a boundary the whole hull would be one plane, which is no solid.
      if (boundary.empty()) return false;
      std::vector<int> cycle;
      // order_cycle throws when the boundary is not a single ring, or on a cancel; both end the
      // attempt.
      try {
        cycle = order_cycle(boundary);
      } catch (const AttemptFailed&) {
        return false;
      }
      // The face that began the group takes over the outline and keeps its own normal.
      face(fc).first = cycle.front();
      for (std::size_t k = 0; k < cycle.size(); ++k) {
        const int e = cycle[k];
        const int n = cycle[(k + 1) % cycle.size()];
        edge(e).next = n;
        edge(n).prev = e;
        edge(e).face = fc;
        // Edges inside the group are dropped, so the corners must leave along the outline. A
        // vertex wholly inside the group is then used by no loop and is not written out.
        vertices_[static_cast<std::size_t>(edge(e).origin)].out = e;
      }
      for (int g : group) {
        if (g != fc) deleted_.insert(g);
      }
    }
    return true;
  }

  bool write_target() {
    // The target is emptied first, so after a failure from here on it does not hold its former
    // geometry.
    target_.m_vertices.clear();
    target_.m_halfedges.clear();
    target_.m_faces.clear();
    target_.m_surfaces.clear();
    target_.m_deleted_vertices.clear();
    target_.m_deleted_halfedges.clear();
    target_.m_deleted_faces.clear();
    target_.m_surface_frames.clear();

    // Marks go from the surviving faces to their half-edges and on to their origins. Just the
    // marked elements get a new id, counted up without gaps, and -1 in a map means that an element
    // is not written.
    std::vector<char> edge_marked(edges_.size(), 0);
    std::vector<char> vertex_marked(vertices_.size(), 0);
    std::vector<int> face_map(faces_.size(), -1);
    std::vector<int> edge_map(edges_.size(), -1);
    std::vector<int> vertex_map(vertices_.size(), -1);
    const int cti = part_.mesh.m_default_attribute;
    for (std::size_t f = 0; f < faces_.size(); ++f) {
      if (deleted_.count(static_cast<int>(f)) != 0) continue;
      int e = faces_[f].first;
      std::size_t steps = 0;
      do {
        ask();
        edge_marked[static_cast<std::size_t>(e)] = 1;
        e = edge(e).next;
      } while (e != faces_[f].first && ++steps < kStepCap);
      DequeFace& out = target_.m_faces.emplace_back();
      out.id = static_cast<int>(target_.m_faces.size()) - 1;
      out.part = part_.id;
      out.attribute = cti;
      out.component = 0;
      out.surface_type = Plane;
      out.partner = -1;
      out.normal = faces_[f].normal;
      face_map[f] = out.id;
    }
    for (std::size_t e = 0; e < edges_.size(); ++e) {
      if (!edge_marked[e]) continue;
      DequeHalfedge& out =
          target_.m_halfedges.emplace_back(static_cast<int>(target_.m_halfedges.size()));
      edge_map[e] = out.id;
      vertex_marked[static_cast<std::size_t>(edges_[e].origin)] = 1;
    }
    for (std::size_t v = 0; v < vertices_.size(); ++v) {
      if (!vertex_marked[v]) continue;
      DequeVertex& out = target_.m_vertices.emplace_back(
          vertices_[v].position, static_cast<int>(target_.m_vertices.size()));
      vertex_map[v] = out.id;
    }
    // Pointers are taken from here on, after the elements of the three arrays have been added, so
    // that later additions cannot move what they point to.
    auto mapped_edge = [&](int e) -> DequeHalfedge* {
      if (e < 0 || edge_map[static_cast<std::size_t>(e)] < 0) return nullptr;
      return &target_.m_halfedges[static_cast<std::size_t>(edge_map[static_cast<std::size_t>(e)])];
    };
    for (std::size_t f = 0; f < faces_.size(); ++f) {
      if (face_map[f] < 0) continue;
      target_.m_faces[static_cast<std::size_t>(face_map[f])].first = mapped_edge(faces_[f].first);
    }
    for (std::size_t e = 0; e < edges_.size(); ++e) {
      DequeHalfedge* out = mapped_edge(static_cast<int>(e));
      if (out == nullptr) continue;
      const HullEdge& in = edges_[e];
      const int origin = vertex_map[static_cast<std::size_t>(in.origin)];
      const int face_index = in.face >= 0 ? face_map[static_cast<std::size_t>(in.face)] : -1;
      out->next = mapped_edge(in.next);
      out->prev = mapped_edge(in.prev);
      out->twin = mapped_edge(in.twin);
      // A link to something that was not written means that the hull does not close, and the
      // attempt is given up.
      if (origin < 0 || face_index < 0 || out->next == nullptr || out->prev == nullptr ||
          out->twin == nullptr) {
        return false;
      }
      out->origin = &target_.m_vertices[static_cast<std::size_t>(origin)];
      out->face = &target_.m_faces[static_cast<std::size_t>(face_index)];
    }
    for (std::size_t v = 0; v < vertices_.size(); ++v) {
      if (vertex_map[v] < 0) continue;
      target_.m_vertices[static_cast<std::size_t>(vertex_map[v])].halfedge =
          mapped_edge(vertices_[v].out);
    }
    // Mean of the part's surface reference vectors that are set.
    Vec3d reference(-1.0, -1.0, -1.0);
    Vec3d sum;
    int count = 0;
    for (const BrepSurfaceData& s : part_.mesh.m_surfaces) {
      // A negative x marks a reference that is not set. The vectors (0.2, 0.4, 0.6) and (0.4, 0.4,
      // 0.2) give the mean (0.3, 0.4, 0.4); with none set, (-1, -1, -1) stays.
      if (s.reference.x < 0) continue;
      sum += s.reference;
      ++count;
    }
    if (count > 0) reference = sum / static_cast<double>(count);
    // A face gets a plane surface of its own. Both arrays were emptied and are filled in the same
    // order, so the surface index equals the face id.
    for (DequeFace& f : target_.m_faces) {
      BrepSurfaceData& s = target_.m_surfaces.emplace_back();
      s.index = static_cast<int>(target_.m_surfaces.size()) - 1;
      s.faces.insert(f.id);
      s.attribute = cti;
      s.component = 0;
      s.part = part_.id;
      s.reference = reference;
      s.set_plane(
          f.first != nullptr && f.first->origin != nullptr ? f.first->origin->position : Vec3d(),
          f.normal);
      f.surface = s.index;
    }
    // The table of outgoing half-edges is filled before the mesh is validated, and just for a mesh
    // whose state is not positive.
    if (target_.m_state <= 0) {
      target_.m_vertex_outgoing.assign(target_.m_vertices.size(), {});
      for (const DequeHalfedge& h : target_.m_halfedges) {
        target_.m_vertex_outgoing[static_cast<std::size_t>(h.origin->id)].insert(h.id);
      }
    }
    return target_.validate() == 0;
  }

  const KestPart& part_;
  DequeMesh& target_;
  std::function<bool()> cancel_;
  std::deque<Vec3d> points_;
  // Indices into points_, in the order V0 to V3.
  std::array<int, 4> initial_ = {-1, -1, -1, -1};
  // Indices into points_ of the points still to insert, with -1 for one that was dropped.
  std::vector<int> list_;
  // Runs in step with list_: entry j holds the live faces that point j sees.
  std::vector<std::set<int>> conflicts_;
  std::deque<HullVertex> vertices_;
  std::deque<HullEdge> edges_;
  std::deque<HullFace> faces_;
  // Removed faces stay in faces_ so that the indices of the others do not change.
  std::set<int> deleted_;
};

// Consolidates the mesh just when it has deleted elements to clear out.
void compact(DequeMesh& mesh) {
  if (mesh.m_deleted_vertices.empty() && mesh.m_deleted_halfedges.empty() &&
      mesh.m_deleted_faces.empty()) {
    return;
  }
  mesh.internal_consolidation(1, 1);
}

}  // namespace

// Tries up to six insertion orders and stops at the first that gives a valid mesh. False means
// that none did, and the target may then be empty or incomplete.
bool replace_convex_geometry_seeded(const KestPart& part, DequeMesh& target,
                                    const std::function<bool()>& cancel,
                                    std::optional<uint32_t> seed) {
  // The second attempt takes the points in ascending order; the others shuffle once.
  const std::array<int, 6> shuffles = {1, 0, 1, 1, 1, 1};
  for (std::size_t attempt = 0; attempt < shuffles.size(); ++attempt) {
    compact(target);
    // With a seed each attempt has its own fixed generator, so seed 7 uses 7 to 12 and the result
    // can be repeated. Without one, the order differs from run to run.
    std::mt19937 random(seed ? *seed + static_cast<uint32_t>(attempt) : std::random_device{}());
    ConvexHullBuilder builder(part, target, cancel);
    if (builder.run(shuffles[attempt], random)) return true;
  }
  return false;
}

bool replace_convex_geometry(const KestPart& part, DequeMesh& target,
                             const std::function<bool()>& cancel) {
  return replace_convex_geometry_seeded(part, target, cancel, std::nullopt);
}

}  // namespace KestGeometry
