// Passes that bring every cylinder surface of a part mesh into regular patches: generator
// flags reconciled with arc lengths, faces that cannot be patches moved to free-form
// surfaces, vertices snapped onto the cylinder, contradicting generators resolved, and
// regions that no longer connect through generator edges split into surfaces of their own.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/Cylinders/ArcBounds.h"
#include "KestGeometry/src/DequeMesh/Cylinders/CylinderRegionTracker.h"
#include "KestGeometry/src/DequeMesh/Cylinders/IdSnapshot.h"
#include "KestGeometry/src/DequeMesh/Cylinders/ReusedBuffer.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/BlockWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Loops of cylinder faces are short; a longer walk means a broken loop.
constexpr std::size_t kFaceLoopCap = 100000;

// Room for the loops of a pass's faces, so that most passes allocate their buffer once.
constexpr std::size_t kLoopRoom = 8;

// The outer loop's half-edges into `loop` (emptied first), so that a pass reuses one buffer.
void outer_loop(const DequeFace& f, std::vector<DequeHalfedge*>& loop) {
  loop.clear();
  walk_loop(f.first, kFaceLoopCap, [&](DequeHalfedge& h) { loop.push_back(&h); });
}


// The two generator sides of a face: g1 the first generator from the loop start, g2 the
// first later generator with a non-generator half-edge on both stretches of the loop between
// them. Both null when there is none.
struct GeneratorSides {
  DequeHalfedge* g1 = nullptr;
  DequeHalfedge* g2 = nullptr;
};

GeneratorSides generator_sides(std::span<DequeHalfedge* const> loop) {
  const std::size_t n = loop.size();
  std::size_t i1 = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (loop[i]->generator) {
      i1 = i;
      break;
    }
  }
  if (i1 == n) return {};
  for (std::size_t i2 = i1 + 1; i2 < n; ++i2) {
    if (!loop[i2]->generator) continue;
    bool between = false;  // i1 < k < i2
    for (std::size_t k = i1 + 1; k < i2 && !between; ++k) between = !loop[k]->generator;
    bool around = false;  // i2 < k < n, 0 <= k < i1
    for (std::size_t k = i2 + 1; k < n + i1 && !around; ++k) around = !loop[k % n]->generator;
    if (between && around) return {loop[i1], loop[i2]};
  }
  return {};
}

// What the check of a cylinder surface found out about its faces and edges, kept for the rest
// of a mesh-wide check: a surface split off is checked again later, with the same faces. It
// keeps which face normals are up to date and, per half-edge, the outcomes of the arc
// comparisons with 1e-10 that the flag pass made, and the arc measured for them. Both hang on
// vertex positions only (the passes change no loop) and the arcs on the geometry of the
// surface they are measured on; the first vertex that the snap may move ends the memo.
class CheckMemo {
 public:
  // Outcomes of one half-edge's comparisons, each known true or known false.
  static constexpr std::uint8_t kAbove = 1;  // its lower bound is above 1e-10
  static constexpr std::uint8_t kNotAbove = 2;
  static constexpr std::uint8_t kBelow = 4;  // its upper bound is below 1e-10
  static constexpr std::uint8_t kNotBelow = 8;
  static constexpr std::uint8_t kArcBelow = 16;  // its measured arc is below 1e-10
  static constexpr std::uint8_t kArcNotBelow = 32;

  explicit CheckMemo(const DequeMesh& mesh)
      : m_mesh(mesh),
        m_edges(mesh.m_halfedges.size(), Entry{}),
        m_normals(mesh.m_faces.size(), Entry{}),
        m_orientations(mesh.m_faces.size(), Entry{}) {
    m_arcs.resize(m_edges.size());
  }

  bool active() const { return m_active; }
  void end() { m_active = false; }
  // Whether work_out_all made the comparisons of every half-edge.
  bool worked_out() const { return m_worked_out; }

  // Normals worked out during the run; the memo is active.
  bool normal_fresh(const DequeFace& f) const {
    const auto k = static_cast<std::size_t>(static_cast<unsigned>(f.id));
    return k < m_normals.size() && m_normals[k] != Entry{};
  }
  void note_normal(const DequeFace& f) {
    const auto k = static_cast<std::size_t>(static_cast<unsigned>(f.id));
    if (k < m_normals.size()) m_normals[k] = Entry{1};
  }

  // Whether a cylinder face is oriented like a cylinder of class `cls` (not 0), for the faces
  // whose orientation was worked out ahead; nothing for the others. The answer hangs on the
  // face's loop, its positions and its normal, which is then up to date; the memo is active.
  std::optional<bool> oriented(const DequeFace& f, int cls) const {
    const auto k = static_cast<std::size_t>(static_cast<unsigned>(f.id));
    if (k >= m_orientations.size() || f.surface_type != Cylinder) return std::nullopt;
    const auto entry = static_cast<std::uint8_t>(m_orientations[k]);
    if ((entry & kOrientationKnown) == 0 || (entry >> kOrientationBits) != cls) return std::nullopt;
    return (entry & kOrientedLike) != 0;
  }
  // Works out on all threads, for the cylinder faces among `faces` whose normals are up to
  // date, whether each is oriented like `surface` of class `cls` (not 0). Each face writes its
  // own entry only. Nothing is worked out for few faces or without a team.
  void work_out_orientations(std::span<DequeFace* const> faces, const BrepSurfaceData& surface,
                             int cls) {
    if (faces.size() < kWorkedOutFaces || !KestUtil::parallel_region_has_team()) return;
    KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(faces.size()), 2048, true,
                          [&](std::ptrdiff_t i) {
                            const DequeFace& f = *faces[static_cast<std::size_t>(i)];
                            if (f.surface_type != Cylinder || !normal_fresh(f)) return;
                            const bool like = f.is_oriented_like_surface(surface);
                            m_orientations[static_cast<std::size_t>(static_cast<unsigned>(f.id))] =
                                static_cast<Entry>((cls << kOrientationBits) | kOrientationKnown |
                                                   (like ? kOrientedLike : 0));
                          });
  }

  // 1 to kClasses for the first cylinder geometries met (type, origin, axis, radius and
  // orientation alike), 0 for any other surface: its arcs are not kept. The class of a
  // surface holds until its type changes. The memo is active.
  int geometry_class(int surface) {
    if (!in_range(surface, m_mesh.m_surfaces.size())) return 0;
    const BrepSurfaceData& S = m_mesh.m_surfaces[static_cast<std::size_t>(surface)];
    // A surface turns free-form on the way; nothing else of its geometry changes.
    if (S.type != Cylinder) return 0;
    if (m_class_of.size() <= static_cast<std::size_t>(surface)) {
      m_class_of.resize(m_mesh.m_surfaces.size(), kUnknown);
    }
    std::uint8_t& cls = m_class_of[static_cast<std::size_t>(surface)];
    if (cls == kUnknown) cls = classify(S);
    return cls;
  }
  // geometry_class (surface) when it was asked for already or its geometry is one of those
  // met, else 0. Reads only.
  int known_class(int surface) const {
    if (!in_range(surface, m_mesh.m_surfaces.size())) return 0;
    const BrepSurfaceData& S = m_mesh.m_surfaces[static_cast<std::size_t>(surface)];
    if (S.type != Cylinder) return 0;
    if (in_range(surface, m_class_of.size())) {
      const std::uint8_t cls = m_class_of[static_cast<std::size_t>(surface)];
      if (cls != kUnknown) return cls;
    }
    return class_met(S);
  }
  // The outcomes known for h measured in geometry class `cls` (not 0); the memo is active.
  std::uint8_t facts(const DequeHalfedge& h, int cls) const {
    const auto k = static_cast<std::size_t>(static_cast<unsigned>(h.id));
    if (k >= m_edges.size()) return 0;
    const auto entry = static_cast<std::uint8_t>(m_edges[k]);
    return (entry >> kFactBits) == cls ? entry & kFactMask : 0;
  }
  void keep(const DequeHalfedge& h, int cls, std::uint8_t facts) {
    const auto k = static_cast<std::size_t>(static_cast<unsigned>(h.id));
    if (k < m_edges.size()) m_edges[k] = static_cast<Entry>((cls << kFactBits) | facts);
  }
  // The arc of h measured in class `cls`: it goes with the arc facts kept for h in that class
  // and is kept whenever they are.
  void keep_arc(const DequeHalfedge& h, double arc) {
    const auto k = static_cast<std::size_t>(static_cast<unsigned>(h.id));
    if (k < m_arcs.size()) m_arcs[k] = arc;
  }
  // The arc measured for h when its arc facts are known in class `cls` (not 0).
  std::optional<double> arc(const DequeHalfedge& h, int cls) const {
    if ((facts(h, cls) & (kArcBelow | kArcNotBelow)) == 0) return std::nullopt;
    return m_arcs[static_cast<std::size_t>(static_cast<unsigned>(h.id))];
  }

  // Makes, on all threads, the comparisons of every half-edge measured on a cylinder of a
  // class that the flag pass would make, so that it finds them kept. Each half-edge writes
  // its own entry only. Nothing is made ahead for small meshes or without a team: the pass
  // then makes only the comparisons it needs.
  void work_out_all() {
    const auto n = static_cast<std::ptrdiff_t>(m_mesh.m_halfedges.size());
    if (n < kWorkedOutEdges || !KestUtil::parallel_region_has_team()) return;
    m_worked_out = true;
    for (std::size_t s = 0; s < m_mesh.m_surfaces.size(); ++s) geometry_class(static_cast<int>(s));
#pragma omp parallel for schedule(static, 2048)
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const DequeHalfedge& h = m_mesh.m_halfedges[static_cast<std::size_t>(k)];
      if (h.id != k) continue;
      const int surface = arc_surface_index(h);
      if (!in_range(surface, m_class_of.size())) continue;
      const std::uint8_t cls = m_class_of[static_cast<std::size_t>(surface)];
      if (cls == 0 || cls == kUnknown) continue;
      const EdgeArcBounds bounds = edge_arc_bounds(m_mesh, h);
      const double arc = m_mesh.edge_arc_length_on_cylinder(h);
      const auto facts = static_cast<std::uint8_t>(
          (bounds.above(1e-10) ? kAbove : kNotAbove) | (bounds.below(1e-10) ? kBelow : kNotBelow) |
          (arc < 1e-10 ? kArcBelow : kArcNotBelow));
      keep(h, cls, facts);
      keep_arc(h, arc);
    }
  }

 private:
  // Fewer half-edges are left to the flag pass.
  static constexpr std::ptrdiff_t kWorkedOutEdges = 4096;
  // Fewer faces are left to the checks of their surfaces.
  static constexpr std::size_t kWorkedOutFaces = 4096;
  static constexpr std::uint8_t kOrientationKnown = 1;
  static constexpr std::uint8_t kOrientedLike = 2;
  static constexpr int kOrientationBits = 2;
  static constexpr int kFactBits = 6;
  static constexpr std::uint8_t kFactMask = (1u << kFactBits) - 1;
  static constexpr std::size_t kClasses = 3;  // what fits above the fact bits
  static constexpr std::uint8_t kUnknown = 0xff;
  // Kept bytes are no character type, so that storing one does not make the compiler read
  // everything else again.
  enum class Entry : std::uint8_t {};

  // What the arcs and their bounds read of a cylinder surface besides its type.
  struct Geometry {
    Vec3 origin;
    Vec3 axis;
    double radius = 0.0;
    bool reversed = false;
  };

  // The class of the geometry of S among those met, 0 for none.
  std::uint8_t class_met(const BrepSurfaceData& S) const {
    auto same = [&S](const Geometry& T) {
      return S.origin.x == T.origin.x && S.origin.y == T.origin.y && S.origin.z == T.origin.z &&
             S.axis.x == T.axis.x && S.axis.y == T.axis.y && S.axis.z == T.axis.z &&
             S.radius == T.radius && S.reversed == T.reversed;
    };
    for (std::size_t k = 0; k < m_geometries.size(); ++k) {
      if (same(m_geometries[k])) return static_cast<std::uint8_t>(k + 1);
    }
    return 0;
  }

  std::uint8_t classify(const BrepSurfaceData& S) {
    if (const std::uint8_t cls = class_met(S); cls != 0) return cls;
    if (m_geometries.size() == kClasses) return 0;
    m_geometries.push_back({S.origin, S.axis, S.radius, S.reversed});
    return static_cast<std::uint8_t>(m_geometries.size());
  }

  const DequeMesh& m_mesh;
  bool m_active = true;
  bool m_worked_out = false;
  // Kept for the next check when large (RecyclingAllocator.h).
  KestUtil::RecycledVector<Entry> m_edges;    // by half-edge id: class << kFactBits | facts
  KestUtil::RecycledVector<Entry> m_normals;  // by face id: 1 when the normal is up to date
  // By face id: class << kOrientationBits | kOrientedLike when like | kOrientationKnown.
  KestUtil::RecycledVector<Entry> m_orientations;
  // By half-edge id, read only where the arc facts are known (written before they are).
  KestUtil::UnclearedRecycledVector<double> m_arcs;
  std::vector<std::uint8_t> m_class_of;       // by surface index
  std::vector<Geometry> m_geometries;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Edges

bool DequeMesh::is_consistent_cylinder_edge(const DequeHalfedge& h) const {
  if (!is_cylinder_face(h.face)) return true;
  if (!h.generator && edge_arc_surely_above(h, 1e-10)) return true;
  if (h.generator && edge_arc_surely_below(*this, h, 1e-5)) return true;
  const double d = edge_arc_length_on_cylinder(h);
  return h.generator ? d <= 1e-5 : d >= 1e-10;
}

bool DequeHalfedge::loop_all_long_generators() const {
  bool all = true;
  const WalkEnd end = walk_loop(this, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    all = h.generator && has_ends(&h) && h.length() >= 1e-5;
    return all;
  });
  return all && end == WalkEnd::Closed;
}

// ---------------------------------------------------------------------------------------
// Surface checks

namespace {

// Face sets from this size on have their normals worked out on all threads.
constexpr std::size_t kNormalsSideBySide = 4096;

// From this many surfaces ahead of a mesh-wide check on, their checks are told on all threads.
constexpr std::size_t kChecksSideBySide = 1024;

// `kept`, when given, gets the ids left in the face set, in its order, for a set large
// enough to be tracked.
void prune_face_set(DequeMesh& m, int surface_index, CheckMemo* memo,
                    KestUtil::RecycledVector<int>* kept = nullptr) {
  if (!in_range(surface_index, m.m_surfaces.size())) return;
  BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(surface_index)];
  CheckMemo* const live = memo != nullptr && memo->active() ? memo : nullptr;
  // A face's normal reads its own loop's positions alone: for a large set the faces are
  // listed on the way and their normals worked out after, on all threads.
  const bool side_by_side =
      S.faces.size() >= kNormalsSideBySide && KestUtil::parallel_region_has_team();
  // Kept for the next large set (RecyclingAllocator.h).
  KestUtil::RecycledVector<DequeFace*> stale;
  if (side_by_side) stale.reserve(S.faces.size());
  if (kept != nullptr) {
    kept->clear();
    if (S.faces.size() >= CylinderRegionTracker::kMinTrackedFaces) {
      kept->reserve(S.faces.size());
    } else {
      kept = nullptr;
    }
  }
  // Both sets ascend: the deleted faces are passed in step.
  AscendingIdWalk deleted(m.m_deleted_faces);
  // Nothing below touches the face set but the erasures, so it is walked in place.
  for (auto it = S.faces.begin(); it != S.faces.end();) {
    const int id = *it;
    if (!in_range(id, m.m_faces.size()) || deleted.contains(id)) {
      it = S.faces.erase(it);
      continue;
    }
    DequeFace& f = m.m_faces[static_cast<std::size_t>(id)];
    if (f.surface_type != Cylinder) {
      it = S.faces.erase(it);
    } else {
      if (kept != nullptr) kept->push_back(id);
      ++it;
    }
    // A normal worked out earlier in the run from the same positions comes out the same.
    if (live != nullptr && live->normal_fresh(f)) continue;
    if (side_by_side) {
      stale.push_back(&f);
      continue;
    }
    f.update_normal();
    if (live != nullptr) live->note_normal(f);
  }
  // Each face writes its own normal and its own entry of the memo.
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(stale.size()), 1024, true,
                        [&](std::ptrdiff_t k) {
                          DequeFace& f = *stale[static_cast<std::size_t>(k)];
                          f.update_normal();
                          if (live != nullptr) live->note_normal(f);
                        });
}

// `set_ids`, when given, are the ids of the surface's face set, in its order.
void reconcile_flags(DequeMesh& m, int surface_index, ContactSurfaceContext* context,
                     CheckMemo* memo, const KestUtil::RecycledVector<int>* set_ids = nullptr) {
  if (!in_range(surface_index, m.m_surfaces.size())) return;
  static thread_local std::vector<int> kept_ids;
  static thread_local std::vector<DequeHalfedge*> kept_loop;
  ReusedBuffer<int> id_buffer(kept_ids);
  ReusedBuffer<DequeHalfedge*> loop_buffer(kept_loop);
  // Surface indices of the faces come from the tracker until it is finished.
  CylinderRegionTracker regions(m, surface_index, context, nullptr, set_ids);
  // The face set as it is now, with the outer loops; a tracker lists both already. Nothing
  // below changes a loop or deletes a face: flags and surface indices only.
  const bool tracked = regions.tracking();
  std::vector<int>& ids = *id_buffer;
  if (!tracked) snapshot_ids(m.m_surfaces[static_cast<std::size_t>(surface_index)].faces, ids);
  std::vector<DequeHalfedge*>& walked = *loop_buffer;
  walked.reserve(kLoopRoom);
  // The bounds hang on positions and the surface's axis only; neither changes below (a
  // split moves faces to copies of their surface). They are worked out for a loop when an
  // edge of it needs them.
  LoopArcBounds bounds;
  // Nothing below ends the memo or changes a surface's type: the class of the last surface
  // asked for is kept.
  CheckMemo* const live = memo != nullptr && memo->active() ? memo : nullptr;
  int last_surface = -1;
  int last_class = 0;
  auto class_of = [&](int surface) {
    if (surface != last_surface) {
      last_class = live->geometry_class(surface);
      last_surface = surface;
    }
    return last_class;
  };
  // The arc of h, from the memo when it was measured there in class cls (0: none).
  auto arc_of = [&](const DequeHalfedge& h, int cls) {
    if (cls != 0) {
      if (const std::optional<double> kept = live->arc(h, cls)) return *kept;
    }
    return m.edge_arc_length_on_cylinder(h);
  };
  const std::size_t count = tracked ? regions.faces().size() : ids.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::span<DequeHalfedge* const> loop;
    if (tracked) {
      if (m.is_face_id_deleted(regions.faces()[i]->id)) continue;
      loop = regions.outer_loop(i);
    } else {
      const int id = ids[i];
      if (!in_range(id, m.m_faces.size()) || m.is_face_id_deleted(id)) continue;
      outer_loop(m.m_faces[static_cast<std::size_t>(id)], walked);
      loop = walked;
    }
    // A listed half-edge's flag is set through its place in the tracker's lists.
    auto set_flag = [&](std::size_t k) {
      if (tracked) {
        regions.set_listed_generator(i, regions.loop_start(i) + k);
      } else {
        regions.set_generator(loop[k]);
      }
    };
    bool measured = false;
    auto measure = [&] {
      if (!measured) bounds.measure(m, loop);
      measured = true;
    };
    // The comparisons with 1e-10 below come from the memo when an earlier check made them
    // on the same geometry; those made here are kept for later checks. The edges of a
    // cylinder face are measured on its surface.
    const DequeFace* face = loop.empty() ? nullptr : loop[0]->face;
    const int face_class = live != nullptr && is_cylinder_face(face) ? class_of(face->surface) : 0;
    for (std::size_t k = 0; k < loop.size(); ++k) {
      DequeHalfedge* c = loop[k];
      int cls = 0;
      if (live != nullptr) cls = c->face == face ? face_class : class_of(arc_surface_index(*c));
      std::uint8_t known = cls != 0 ? live->facts(*c, cls) : 0;
      const std::uint8_t was_known = known;
      auto outcome = [&known](std::uint8_t yes, std::uint8_t no, auto&& work_out) {
        if ((known & yes) != 0) return true;
        if ((known & no) != 0) return false;
        const bool v = work_out();
        known |= v ? yes : no;
        return v;
      };
      auto keep = [&] {
        if (cls != 0 && known != was_known) live->keep(*c, cls, known);
      };
      if (!c->generator) {
        // Neither bound nor measure sets the flag: whatever the lower bound says, the edge
        // keeps its clear flag.
        if ((known & CheckMemo::kNotBelow) != 0 && (known & CheckMemo::kArcNotBelow) != 0) {
          continue;
        }
        // An edge that is no generator and spans an arc keeps its flag clear.
        if (outcome(CheckMemo::kAbove, CheckMemo::kNotAbove, [&] {
              measure();
              return bounds.above(k, 1e-10);
            })) {
          keep();
          continue;
        }
      }
      // An edge that surely spans no arc is a generator; the flag is all that changes.
      if (outcome(CheckMemo::kBelow, CheckMemo::kNotBelow, [&] {
            measure();
            return bounds.below(k, 1e-10);
          })) {
        keep();
        set_flag(k);
        continue;
      }
      // The arc itself is needed only by a generator that spans one.
      double d = 0.0;
      bool have_d = false;
      const bool arc_below = outcome(CheckMemo::kArcBelow, CheckMemo::kArcNotBelow, [&] {
        d = m.edge_arc_length_on_cylinder(*c);
        have_d = true;
        return d < 1e-10;
      });
      if (have_d && cls != 0) live->keep_arc(*c, d);
      keep();
      if (arc_below) {
        set_flag(k);
        continue;
      }
      if (!c->generator) continue;
      // An arc outcome taken from the memo comes with the arc it was measured from.
      if (!have_d) d = arc_of(*c, cls);
      measure();
      const Vec3 dc = c->direction();
      // n is loop[j] when the loop is intact; its sure bound then settles most comparisons
      // with d without measuring n's arc. The tests are free of side effects, so the cheap
      // ones go first.
      auto runs_back = [&](const DequeHalfedge* n, std::size_t j) {
        if (!has_ends(n) || !n->generator || !(Vec3::dot(dc, n->direction()) < 0)) return false;
        if (loop[j] == n && bounds.below(j, d)) return true;
        return d > arc_of(*n, n->face == face ? face_class : 0);
      };
      const std::size_t after = k + 1 < loop.size() ? k + 1 : 0;
      const std::size_t before = k > 0 ? k - 1 : loop.size() - 1;
      if (runs_back(c->next, after) || runs_back(c->prev, before)) {
        const DequeFace* across = c->face_across();
        const bool both = across != nullptr && c->face != nullptr;
        const int a = both ? regions.surface_of(across) : -1;
        if (both && a == regions.surface_of(c->face)) {
          if (tracked) {
            regions.clear_listed_generator_pair(i, regions.loop_start(i) + k);
          } else {
            regions.clear_generator_pair(c);
          }
          regions.split(c->twin, a);
        } else {
          regions.clear_generator(c);
        }
      }
      // All the test below can do is clear the flag: a flag cleared already needs no test.
      const DequeFace* across = c->face_across();
      if (c->generator && d > 1e-5 && is_cylinder_face(across) && c->face != nullptr) {
        const int own = regions.surface_of(c->face);
        const int other = regions.surface_of(across);
        if (own != other && in_range(other, m.m_surfaces.size()) &&
            in_range(own, m.m_surfaces.size()) && m.edge_arc_length_on_cylinder(*c->twin) <= 1e-5) {
          const Vec3& own_axis = m.m_surfaces[static_cast<std::size_t>(own)].axis;
          const Vec3& other_axis = m.m_surfaces[static_cast<std::size_t>(other)].axis;
          if (std::fabs(Vec3::dot(own_axis, other_axis)) >= 0.95) regions.clear_generator(c);
        }
      }
    }
  }
  regions.finish();
  // The faces of a large surface are checked for their orientation next, on the surfaces the
  // flags split them onto (copies of its geometry): worked out ahead while the normals that
  // the pruning made hold.
  if (tracked && live != nullptr) {
    const int cls = live->geometry_class(surface_index);
    if (cls != 0) {
      live->work_out_orientations(regions.faces(),
                                  m.m_surfaces[static_cast<std::size_t>(surface_index)], cls);
    }
  }
}

// Whether DequeMesh::collect_bad_cylinder_faces lists face F of S; orientations worked out
// ahead come from `memo` in class `cls` (0: none). Reads only.
bool is_bad_face(const DequeFace& F, const BrepSurfaceData& S, const CheckMemo* memo, int cls) {
  // Eleven half-edges are enough to tell; a loop that does not close is not a patch.
  constexpr std::size_t kTold = 11;
  DequeHalfedge* walked[kTold];
  std::size_t count = 0;
  const WalkEnd end = walk_loop(F.first, kTold, [&](DequeHalfedge& h) { walked[count++] = &h; });
  const std::span<DequeHalfedge* const> loop(walked, count);
  if (end != WalkEnd::Closed || loop.size() > 10) return true;
  bool any_generator = false;
  for (const DequeHalfedge* h : loop) {
    if (!has_ends(h) || h->length() < 1e-10) return true;
    if (h->generator) any_generator = true;
  }
  if (!any_generator) return true;
  const GeneratorSides sides = generator_sides(loop);
  if (sides.g2 != nullptr && Vec3::dot(sides.g2->direction(), sides.g1->direction()) > 0) {
    return true;
  }
  const std::optional<bool> kept = cls != 0 ? memo->oriented(F, cls) : std::nullopt;
  return !(kept ? *kept : F.is_oriented_like_surface(S));
}

// DequeMesh::collect_bad_cylinder_faces; orientations worked out ahead come from `memo`.
std::vector<DequeFace*> collect_bad_faces(DequeMesh& m, int surface_index, CheckMemo* memo) {
  std::vector<DequeFace*> bad;
  if (!in_range(surface_index, m.m_surfaces.size())) return bad;
  const BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(surface_index)];
  const int cls = memo != nullptr && memo->active() ? memo->geometry_class(surface_index) : 0;
  for (const int id : S.faces) {
    if (!in_range(id, m.m_faces.size())) continue;
    DequeFace& F = m.m_faces[static_cast<std::size_t>(id)];
    if (is_bad_face(F, S, memo, cls)) bad.push_back(&F);
  }
  return bad;
}

void snap_vertices(DequeMesh& m, int surface_index, ContactSurfaceContext* context,
                   CheckMemo* memo) {
  if (!in_range(surface_index, m.m_surfaces.size())) return;
  const BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(surface_index)];
  static thread_local std::vector<DequeFace*> kept_off;
  static thread_local std::vector<int> kept_ids;
  static thread_local std::vector<DequeHalfedge*> kept_loop;
  ReusedBuffer<DequeFace*> off_buffer(kept_off);
  ReusedBuffer<int> id_buffer(kept_ids);
  ReusedBuffer<DequeHalfedge*> loop_buffer(kept_loop);
  std::vector<DequeFace*>& off = *off_buffer;
  std::vector<int>& ids = *id_buffer;
  snapshot_ids(S.faces, ids);
  std::vector<DequeHalfedge*>& loop = *loop_buffer;
  loop.reserve(kLoopRoom);
  for (const int id : ids) {
    if (!in_range(id, m.m_faces.size())) continue;
    DequeFace& F = m.m_faces[static_cast<std::size_t>(id)];
    outer_loop(F, loop);
    for (DequeHalfedge* h : loop) {
      if (h->origin == nullptr) continue;
      // A vertex within reach is left where it is, and measured again it stays within reach.
      if (!(distance_to_surface(h->origin->position, S) > 1e-5)) continue;
      // The snap may move vertices (with their partners): nothing kept holds any more.
      if (memo != nullptr) memo->end();
      m.snap_vertex_to_surface(*h->origin, S);
      // Measured again: a vertex may report a snap that left it where it was (on the axis).
      if (distance_to_surface(h->origin->position, S) > 1e-5) off.push_back(&F);
    }
  }
  m.detach_cylinder_faces(off, context);
}

// Whether reconcile_flags leaves the outer loop of a face as it is, on a surface too small to
// be tracked: the same tests in the same order, reading only. `across_read` is set when the
// answer read the face across an edge. A loop whose edges are not all on the face is not
// told.
bool flags_stay(const DequeMesh& m, std::span<DequeHalfedge* const> loop, const CheckMemo& memo,
                LoopArcBounds& bounds, bool& across_read) {
  const DequeFace* face = loop.empty() ? nullptr : loop[0]->face;
  if (face == nullptr) return false;
  for (const DequeHalfedge* c : loop) {
    if (c->face != face) return false;
  }
  const int face_class = is_cylinder_face(face) ? memo.known_class(face->surface) : 0;
  bool measured = false;
  auto measure = [&] {
    if (!measured) bounds.measure(m, loop);
    measured = true;
  };
  auto arc_of = [&](const DequeHalfedge& h, int cls) {
    if (cls != 0) {
      if (const std::optional<double> kept = memo.arc(h, cls)) return *kept;
    }
    return m.edge_arc_length_on_cylinder(h);
  };
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const DequeHalfedge* c = loop[k];
    const int cls = face_class;
    std::uint8_t known = cls != 0 ? memo.facts(*c, cls) : 0;
    auto outcome = [&known](std::uint8_t yes, std::uint8_t no, auto&& work_out) {
      if ((known & yes) != 0) return true;
      if ((known & no) != 0) return false;
      const bool v = work_out();
      known |= v ? yes : no;
      return v;
    };
    if (!c->generator) {
      if ((known & CheckMemo::kNotBelow) != 0 && (known & CheckMemo::kArcNotBelow) != 0) continue;
      if (outcome(CheckMemo::kAbove, CheckMemo::kNotAbove, [&] {
            measure();
            return bounds.above(k, 1e-10);
          })) {
        continue;
      }
    }
    // Flagging an edge flagged already changes nothing.
    if (outcome(CheckMemo::kBelow, CheckMemo::kNotBelow, [&] {
          measure();
          return bounds.below(k, 1e-10);
        })) {
      if (!c->generator) return false;
      continue;
    }
    double d = 0.0;
    bool have_d = false;
    const bool arc_below = outcome(CheckMemo::kArcBelow, CheckMemo::kArcNotBelow, [&] {
      d = m.edge_arc_length_on_cylinder(*c);
      have_d = true;
      return d < 1e-10;
    });
    if (arc_below) {
      if (!c->generator) return false;
      continue;
    }
    if (!c->generator) continue;
    if (!have_d) d = arc_of(*c, cls);
    measure();
    const Vec3 dc = c->direction();
    auto runs_back = [&](const DequeHalfedge* n, std::size_t j) {
      if (!has_ends(n) || !n->generator || !(Vec3::dot(dc, n->direction()) < 0)) return false;
      if (loop[j] == n && bounds.below(j, d)) return true;
      return d > arc_of(*n, n->face == face ? face_class : 0);
    };
    const std::size_t after = k + 1 < loop.size() ? k + 1 : 0;
    const std::size_t before = k > 0 ? k - 1 : loop.size() - 1;
    if (runs_back(c->next, after) || runs_back(c->prev, before)) return false;
    const DequeFace* across = c->face_across();
    if (d > 1e-5 && is_cylinder_face(across)) {
      across_read = true;
      const int own = c->face->surface;
      const int other = across->surface;
      if (own != other && in_range(other, m.m_surfaces.size()) &&
          in_range(own, m.m_surfaces.size()) && m.edge_arc_length_on_cylinder(*c->twin) <= 1e-5) {
        const Vec3& own_axis = m.m_surfaces[static_cast<std::size_t>(own)].axis;
        const Vec3& other_axis = m.m_surfaces[static_cast<std::size_t>(other)].axis;
        if (std::fabs(Vec3::dot(own_axis, other_axis)) >= 0.95) return false;
      }
    }
  }
  return true;
}

// Many small cylinder surfaces ahead of a mesh-wide check are told on all threads whether
// their check would change anything: a surface whose pruning, flags, bad faces and snap all
// leave it as it is. The check of a surface changes only its own faces, the faces it moves
// to surfaces it adds, and their partners; those faces are marked as the checks run. An
// answer is used while the vertices stand where they stood (no vertex was snapped) and none
// of the faces it read is marked: the surface's own and, where it read them, those across
// its edges.
class CheckOutlooks {
 public:
  CheckOutlooks(DequeMesh& mesh, CheckMemo& memo) : m_mesh(mesh), m_memo(memo) {}

  // Whether the check of surface s is known to change nothing.
  bool stays(int s) {
    if (!m_memo.active()) return false;
    if (s >= m_end && s >= m_next_tell) tell(s);
    if (s < m_begin || s >= m_end) return false;
    const auto k = static_cast<std::size_t>(s - m_begin);
    const std::uint8_t outlook = m_outlooks[k];
    if (outlook == kChanges) return false;
    auto clean = [&](int id) {
      return in_range(id, m_dirty.size()) && m_dirty[static_cast<std::size_t>(id)] == 0;
    };
    if (outlook == kStaysListed) {
      return clean(m_listed[2 * k]) && (m_listed[2 * k + 1] < 0 || clean(m_listed[2 * k + 1]));
    }
    for (const int id : m_mesh.m_surfaces[static_cast<std::size_t>(s)].faces) {
      if (!clean(id)) return false;
      if (outlook != kStaysReadingAcross) continue;
      bool all = true;
      walk_loop(m_mesh.m_faces[static_cast<std::size_t>(id)].first, kFaceLoopCap,
                [&](const DequeHalfedge& h) {
                  const DequeFace* across = h.face_across();
                  all = across == nullptr || clean(across->id);
                  return all;
                });
      if (!all) return false;
    }
    return true;
  }

  // Runs the check of surface s, marking the faces it may change.
  template <class Check>
  void check(int s, Check&& run) {
    const bool marking = s >= m_begin && s < m_end && m_memo.active();
    if (marking) mark_faces_of(s, true);
    const std::size_t surfaces = m_mesh.m_surfaces.size();
    run();
    if (!marking) return;
    mark_faces_of(s, false);
    for (std::size_t k = surfaces; k < m_mesh.m_surfaces.size(); ++k) {
      mark_faces_of(static_cast<int>(k), false);
    }
  }

 private:
  static constexpr std::uint8_t kChanges = 0;
  static constexpr std::uint8_t kStays = 1;
  static constexpr std::uint8_t kStaysReadingAcross = 2;
  static constexpr std::uint8_t kStaysListed = 3;  // kStays, with its faces listed

  void mark_faces_of(int s, bool with_partners) {
    if (!in_range(s, m_mesh.m_surfaces.size())) return;
    for (const int id : m_mesh.m_surfaces[static_cast<std::size_t>(s)].faces) {
      if (!in_range(id, m_dirty.size())) continue;
      m_dirty[static_cast<std::size_t>(id)] = 1;
      const int partner = m_mesh.m_faces[static_cast<std::size_t>(id)].partner;
      if (with_partners && in_range(partner, m_dirty.size())) {
        m_dirty[static_cast<std::size_t>(partner)] = 1;
      }
    }
  }

  // Tells the surfaces from s on, when there are many.
  void tell(int s) {
    m_begin = m_end = 0;
    const std::size_t count = m_mesh.m_surfaces.size();
    // Surfaces told nothing are tried again only once surfaces were added after them.
    m_next_tell = static_cast<int>(count);
    if (!m_memo.worked_out() || count - static_cast<std::size_t>(s) < kChecksSideBySide ||
        !KestUtil::parallel_region_has_team()) {
      return;
    }
    // Many of them cylinders with faces: surfaces added free-form are passed over at once.
    std::size_t cylinders = 0;
    for (std::size_t k = static_cast<std::size_t>(s); k < count && cylinders < kChecksSideBySide;
         ++k) {
      const BrepSurfaceData& S = m_mesh.m_surfaces[k];
      cylinders += S.type == Cylinder && !S.faces.empty() ? 1 : 0;
    }
    if (cylinders < kChecksSideBySide) return;
    m_begin = s;
    m_end = static_cast<int>(count);
    m_dirty.assign(m_mesh.m_faces.size(), 0);
    const std::size_t n = count - static_cast<std::size_t>(s);
    m_outlooks.assign(n, kChanges);
    m_listed.resize(2 * n);
    const DequeMesh& mesh = m_mesh;
    const CheckMemo& memo = m_memo;
    // A surface of one or two faces whose answer read no other face gets them listed, so
    // that the loop reads them instead of the surface's set.
    KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 256, true, [&](std::ptrdiff_t k) {
      const auto i = static_cast<std::size_t>(k);
      const int surface = s + static_cast<int>(k);
      std::uint8_t told = outlook(mesh, surface, memo);
      const std::set<int>& faces = mesh.m_surfaces[static_cast<std::size_t>(surface)].faces;
      if (told == kStays && faces.size() <= 2) {
        told = kStaysListed;
        m_listed[2 * i] = *faces.begin();
        m_listed[2 * i + 1] = faces.size() == 2 ? *faces.rbegin() : -1;
      }
      m_outlooks[i] = told;
    });
  }

  static std::uint8_t outlook(const DequeMesh& m, int s, const CheckMemo& memo) {
    const BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(s)];
    if (S.type != Cylinder || S.faces.empty() ||
        S.faces.size() >= CylinderRegionTracker::kMinTrackedFaces) {
      return kChanges;
    }
    static thread_local std::vector<DequeHalfedge*> loop;
    LoopArcBounds bounds;
    bool across_read = false;
    const int cls = memo.known_class(s);
    for (const int id : S.faces) {
      // The pruning keeps the face and works out no normal.
      if (!in_range(id, m.m_faces.size()) || m.is_face_id_deleted(id)) return kChanges;
      const DequeFace& F = m.m_faces[static_cast<std::size_t>(id)];
      if (F.surface_type != Cylinder || F.surface != s || !memo.normal_fresh(F)) return kChanges;
      outer_loop(F, loop);
      // Every face keeps its flags before any is found bad, and is no bad face: nothing is
      // detached.
      if (!flags_stay(m, loop, memo, bounds, across_read)) return kChanges;
      if (is_bad_face(F, S, &memo, cls)) return kChanges;
      // No vertex is snapped; the faces read across are marked by id.
      for (const DequeHalfedge* h : loop) {
        if (h->origin != nullptr && distance_to_surface(h->origin->position, S) > 1e-5) {
          return kChanges;
        }
        const DequeFace* across = h->face_across();
        if (across != nullptr && (!in_range(across->id, m.m_faces.size()) ||
                                  &m.m_faces[static_cast<std::size_t>(across->id)] != across)) {
          return kChanges;
        }
      }
    }
    if (!across_read) return kStays;
    return kStaysReadingAcross;
  }

  DequeMesh& m_mesh;
  CheckMemo& m_memo;
  int m_begin = 0;
  int m_end = 0;
  int m_next_tell = 0;
  // Kept for the next check when large (RecyclingAllocator.h).
  KestUtil::RecycledVector<std::uint8_t> m_outlooks;  // by surface from m_begin
  // By surface from m_begin, two entries: the faces of a kStaysListed surface (-1: none).
  KestUtil::UnclearedRecycledVector<int> m_listed;
  KestUtil::RecycledVector<std::uint8_t> m_dirty;     // by face id: 1 once a check may change it
};

void check_surface(DequeMesh& m, int surface_index, ContactSurfaceContext* context,
                   CheckMemo* memo) {
  if (!in_range(surface_index, m.m_surfaces.size())) return;
  const BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(surface_index)];
  if (S.faces.empty() || S.type != Cylinder) return;
  // The pruned set's ids, handed to the flag pass so that a large set is walked once. Small
  // sets leave it empty; a large one's storage is kept for the next (RecyclingAllocator.h).
  KestUtil::RecycledVector<int> pruned;
  prune_face_set(m, surface_index, memo, &pruned);
  reconcile_flags(m, surface_index, context, memo, pruned.empty() ? nullptr : &pruned);
  m.detach_cylinder_faces(collect_bad_faces(m, surface_index, memo), context);
  if (!S.faces.empty() && S.type == Cylinder) snap_vertices(m, surface_index, context, memo);
}

}  // namespace

bool DequeMesh::check_cylinder_surfaces() {
  // Surfaces split off on the way are checked in their turn, with what the checks before
  // them found out about their faces.
  CheckMemo memo(*this);
  memo.work_out_all();
  CheckOutlooks ahead(*this, memo);
  for (std::size_t k = 0; k < m_surfaces.size(); ++k) {
    const int s = static_cast<int>(k);
    if (ahead.stays(s)) continue;
    ahead.check(s, [&] { check_surface(*this, s, nullptr, &memo); });
  }
  return true;
}

bool DequeMesh::check_cylinder_surface(int surface_index, ContactSurfaceContext* context,
                                       std::uint8_t /*mode*/) {
  check_surface(*this, surface_index, context, nullptr);
  return true;
}

void DequeMesh::prune_cylinder_face_set(int surface_index) {
  prune_face_set(*this, surface_index, nullptr);
}

void DequeMesh::reconcile_generator_flags(int surface_index, ContactSurfaceContext* context) {
  reconcile_flags(*this, surface_index, context, nullptr);
}

std::vector<DequeFace*> DequeMesh::collect_bad_cylinder_faces(int surface_index) {
  return collect_bad_faces(*this, surface_index, nullptr);
}

void DequeMesh::detach_cylinder_faces(const std::vector<DequeFace*>& faces,
                                      ContactSurfaceContext* context) {
  const auto listed = std::find_if(faces.begin(), faces.end(),
                                   [](const DequeFace* f) { return f != nullptr; });
  if (listed == faces.end()) return;
  CylinderRegionTracker regions(*this, (*listed)->surface, context, &faces);
  static thread_local std::vector<DequeHalfedge*> kept_loop;
  ReusedBuffer<DequeHalfedge*> loop_buffer(kept_loop);
  std::vector<DequeHalfedge*>& loop = *loop_buffer;
  loop.reserve(kLoopRoom);
  for (DequeFace* F : faces) {
    if (F == nullptr) continue;
    const int a = regions.surface_of(F);
    outer_loop(*F, loop);
    const GeneratorSides sides = generator_sides(loop);
    regions.detach(*F);
    if (sides.g2 == nullptr) continue;
    const DequeFace* beyond1 = sides.g1->face_across();
    const DequeFace* beyond2 = sides.g2->face_across();
    if (beyond1 != nullptr && beyond2 != nullptr && regions.surface_of(beyond1) == a &&
        regions.surface_of(beyond2) == a) {
      regions.split(sides.g2->twin, a);
    }
  }
  regions.finish();
}

void DequeMesh::snap_cylinder_vertices(int surface_index, ContactSurfaceContext* context) {
  snap_vertices(*this, surface_index, context, nullptr);
}

// ---------------------------------------------------------------------------------------
// Regions

namespace {

// Meshes of fewer faces take every region pass one face after another.
constexpr std::size_t kSettledFacesSideBySide = 8192;

// Which surfaces (by index) the region pass would leave as they are: all but cylinders, and
// the cylinders whose faces are all settled. Worked out on all threads; empty for a small
// mesh or without a team. Kept for the next pass (RecyclingAllocator.h).
void settled_regions(const DequeMesh& m, KestUtil::RecycledVector<std::uint8_t>& surfaces) {
  surfaces.clear();
  if (m.m_faces.size() < kSettledFacesSideBySide || !KestUtil::parallel_region_has_team()) {
    return;
  }
  surfaces.assign(m.m_surfaces.size(), 0);
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(surfaces.size()), 1024, true,
                        [&](std::ptrdiff_t k) {
                          const BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(k)];
                          bool all = true;
                          if (S.type == Cylinder) {
                            for (const int id : S.faces) {
                              all = m.connected_faces_settled(id);
                              if (!all) break;
                            }
                          }
                          surfaces[static_cast<std::size_t>(k)] = all ? 1 : 0;
                        });
}

}  // namespace

bool DequeMesh::process_cylinder_regions() {
  // Surfaces found settled are passed over while nothing has changed: from the first surface
  // with a face to work on, every surface is processed.
  KestUtil::RecycledVector<std::uint8_t> settled;
  settled_regions(*this, settled);
  bool told = !settled.empty();
  std::vector<int> faces;
  for (std::size_t k = 0; k < m_surfaces.size(); ++k) {
    if (told && k < settled.size() && settled[k] != 0) continue;
    const BrepSurfaceData& S = m_surfaces[k];
    if (S.type != Cylinder) continue;
    told = false;
    // The face set changes on the way; its ids are taken first, in order.
    snapshot_ids(S.faces, faces);
    for (const int id : faces) {
      if (!process_connected_faces(id, true)) return false;
    }
  }
  return true;
}

void DequeMesh::split_cylinder_region(DequeHalfedge* h, int a, ContactSurfaceContext* context) {
  if (h == nullptr || h->face == nullptr || !in_range(a, m_surfaces.size())) return;
  const int t = static_cast<int>(m_surfaces.size());
  std::vector<int> region;
  DequeFace* const start = h->face;
  std::vector<DequeFace*> stack{start};
  // Every face is expanded once: a face leaves surface a when it is first reached, so a
  // popped face off surface a was expanded before; the start face is expanded whatever its
  // surface, and is pushed again only while it is on a.
  bool first = true;
  while (!stack.empty()) {
    DequeFace* f = stack.back();
    stack.pop_back();
    if (f->surface == a) {
      region.push_back(f->id);
      f->surface = t;
    } else if (!first) {
      continue;
    }
    first = false;
    walk_loop(f->first, kFaceLoopCap, [&](DequeHalfedge& e) {
      if (e.generator && e.twin != nullptr && e.twin->face != nullptr &&
          e.twin->face->surface == a) {
        stack.push_back(e.twin->face);
      }
    });
  }
  if (region.empty()) return;
  std::sort(region.begin(), region.end());
  std::set<int>& source = m_surfaces[static_cast<std::size_t>(a)].faces;
  if (region.size() * 4 >= source.size()) {
    // Most of the surface leaves: keep what stays in one ordered pass.
    std::set<int> kept;
    auto r = region.begin();
    for (const int id : source) {
      while (r != region.end() && *r < id) ++r;
      if (r == region.end() || *r != id) kept.insert(kept.end(), id);
    }
    source.swap(kept);
  } else {
    for (const int id : region) source.erase(id);
  }
  const int copy = add_surface_copy(m_surfaces[static_cast<std::size_t>(a)]);
  BrepSurfaceData& T = m_surfaces[static_cast<std::size_t>(copy)];
  T.faces = std::set<int>(region.begin(), region.end());
  if (context != nullptr) {
    context->note_surface_split(T, a);
    context->note_surface_done(m_surfaces[static_cast<std::size_t>(a)]);
  }
}

void split_cylinder_region_from_ring(const std::vector<DequeHalfedge*>& ring, int a,
                                     DequeMesh& mesh, ContactSurfaceContext* context,
                                     std::uint8_t /*mode*/) {
  for (DequeHalfedge* h : ring) {
    if (h != nullptr && h->face != nullptr && h->face->surface == a) {
      mesh.split_cylinder_region(h, a, context);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Inconsistent generators

bool DequeHalfedge::resolve_generator(DequeMesh& mesh, ContactSurfaceContext* context,
                                      std::uint8_t mode) {
  if (!generator || mesh.is_consistent_cylinder_edge(*this)) return true;
  const CylinderEdgeResolution r = resolve_cylinder_edge(this, mesh, mode);
  if (!r.ok) return false;
  if (!r.kept) give_up_generator(mesh, context);
  return true;
}

bool DequeVertex::resolve_generators_around(DequeMesh& mesh, ContactSurfaceContext* context,
                                            std::uint8_t mode) {
  // The resolutions edit the mesh: the ring is taken first.
  std::vector<DequeHalfedge*> ring;
  walk_ring(halfedge, kLoneRingStepCap, [&](DequeHalfedge& p) { ring.push_back(&p); });
  for (DequeHalfedge* p : ring) {
    if (mesh.is_halfedge_deleted(p)) continue;
    if (!p->generator || mesh.is_consistent_cylinder_edge(*p)) {
      DequeHalfedge* t = p->twin;
      if (t != nullptr && t->generator && !mesh.is_consistent_cylinder_edge(*t) &&
          !t->resolve_generator(mesh, context, mode)) {
        return false;
      }
    } else if (!p->resolve_generator(mesh, context, mode)) {
      return false;
    }
  }
  return true;
}

void DequeHalfedge::give_up_generator(DequeMesh& mesh, ContactSurfaceContext* context) {
  if (face == nullptr) return;
  const int a = face->surface;
  const bool lone = (prev == nullptr || !prev->generator) && (next == nullptr || !next->generator);
  if (mesh.edge_arc_length_on_cylinder(*this) >= 0.00099999999 && lone) {
    face->detach_to_free_form_surface(mesh);
    return;
  }
  face->detach_to_free_form_surface(mesh);
  if (twin != nullptr && twin->face != nullptr && twin->face->surface == a) {
    twin->face->detach_to_free_form_surface(mesh);
    mesh.split_cylinder_region(twin, a, context);
  }
}

namespace {

// Which half-edges of [0, count) need no resolution for the mesh as it stands: those without
// the generator flag, and live generators that are consistent cylinder edges. The tests only
// read the mesh, so they are shared out among threads.
std::vector<std::uint8_t> settled_half_edges(const DequeMesh& mesh, std::size_t count) {
  std::vector<std::uint8_t> settled(count, 0);
  const auto n = static_cast<std::int64_t>(count);
#pragma omp parallel for schedule(dynamic, 1024) if (n > 4096)
  for (std::int64_t k = 0; k < n; ++k) {
    const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(k)];
    if (!h.generator ||
        (!mesh.is_halfedge_deleted(&h) && mesh.is_consistent_cylinder_edge(h))) {
      settled[static_cast<std::size_t>(k)] = 1;
    }
  }
  return settled;
}

}  // namespace

bool DequeMesh::resolve_inconsistent_generators(ContactSurfaceContext* context) {
  // Until a generator is resolved or given up the mesh stays as it is, so the consistency of
  // every generator is found once up front; from the first change on it is tested in turn.
  const std::size_t count = m_halfedges.size();
  const std::vector<std::uint8_t> settled = settled_half_edges(*this, count);
  bool changed = false;
  for (std::size_t k = 0; k < m_halfedges.size(); ++k) {
    // A settled half-edge is no generator, or a live consistent one: skipped below as well.
    if (!changed && k < count && settled[k] != 0) continue;
    DequeHalfedge& h = m_halfedges[k];
    if (!h.generator || !is_cylinder_face(h.face) || is_halfedge_deleted(&h)) continue;
    changed = true;
    if (!h.resolve_generator(*this, context, 0)) return false;
  }
  // Unchanged, every live generator was found consistent (one off a cylinder face is): the
  // second walk would give none up.
  if (!changed) return true;
  for (std::size_t k = 0; k < m_halfedges.size(); ++k) {
    DequeHalfedge& h = m_halfedges[k];
    if (!h.generator || is_halfedge_deleted(&h)) continue;
    if (!changed && k < count ? settled[k] != 0 : is_consistent_cylinder_edge(h)) continue;
    changed = true;
    h.give_up_generator(*this, context);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Final touches

namespace {

// A live cylinder triangle all of whose edges span an arc of at most 0.001. Reads only.
bool is_tiny_cylinder_triangle(const DequeMesh& m, const DequeFace& f) {
  if (f.surface_type != Cylinder || m.is_face_deleted(&f)) return false;
  const DequeHalfedge* loop[3];
  std::size_t count = 0;
  if (walk_loop(f.first, 4, [&](DequeHalfedge& h) {
        if (count < 3) loop[count] = &h;
        ++count;
      }) != WalkEnd::Closed ||
      count != 3) {
    return false;
  }
  // The cheap bounds rule out most triangles, and settle most edges, before any arc is
  // measured. Edges without the generator flag, the likelier to span an arc, go first.
  bool tiny = true;
  for (const bool generators : {false, true}) {
    for (const DequeHalfedge* h : loop) {
      if (h->generator == generators) tiny = tiny && !m.edge_arc_surely_above(*h, 0.001);
    }
  }
  for (const DequeHalfedge* h : loop) {
    tiny = tiny && (edge_arc_surely_below(m, *h, 0.001) ||
                    m.edge_arc_length_on_cylinder(*h) <= 0.001);
  }
  return tiny;
}

}  // namespace

bool DequeMesh::detach_tiny_cylinder_triangles() {
  // Until the first triangle is detached the mesh stays as it is, so a large mesh's triangles
  // are told on all threads up front; from the first detachment on they are tested in turn.
  KestUtil::RecycledVector<std::uint8_t> tiny;
  if (m_faces.size() >= kNormalsSideBySide && KestUtil::parallel_region_has_team()) {
    tiny.assign(m_faces.size(), 0);
    KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(tiny.size()), 4096, true,
                          [&](std::ptrdiff_t k) {
                            const DequeFace& f = m_faces[static_cast<std::size_t>(k)];
                            tiny[static_cast<std::size_t>(k)] =
                                is_tiny_cylinder_triangle(*this, f) ? 1 : 0;
                          });
  }
  bool told = !tiny.empty();
  std::size_t k = 0;
  for_each_in_blocks(m_faces, [&](DequeFace& f) {
    const bool detach =
        told && k < tiny.size() ? tiny[k] != 0 : is_tiny_cylinder_triangle(*this, f);
    ++k;
    if (!detach) return;
    told = false;
    f.detach_to_free_form_surface(*this);
  });
  return true;
}

void DequeMesh::update_cylinder_face_normals() {
  // Each face's normal reads its own loop alone: a large mesh shares the faces out.
  const auto count = static_cast<std::ptrdiff_t>(m_faces.size());
  KestUtil::dynamic_for(count, 2048, m_faces.size() >= kNormalsSideBySide, [&](std::ptrdiff_t k) {
    DequeFace& f = m_faces[static_cast<std::size_t>(k)];
    if (f.surface_type == Cylinder && !is_face_deleted(&f)) f.update_normal();
  });
}

}  // namespace KestGeometry
