#pragma once
// Placement of part-mesh vertices on the points their planes and cylinders define: the
// working record of one run and the intersection helpers it uses.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/memory/RecyclingAllocator.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

using SurfaceList = std::vector<const BrepSurfaceData*>;

// A plane (point and normal), a line (point and unit direction) or a point. intersect_planes
// also answers 0 (no plane) and 5 (no intersection) in `kind`.
struct SurfaceHit {
  static constexpr int kNone = 0;
  static constexpr int kPlane = 1;
  static constexpr int kLine = 2;
  static constexpr int kPoint = 3;
  static constexpr int kFailed = 5;

  int kind = kNone;
  Vec3 point;
  Vec3 direction;  // zero for a point

  // A plane (normal n) or a line becomes the point where it meets the first cylinder of the
  // list not lying in the plane's directions; unchanged when none is met.
  void complete_with_cylinders(const Vec3& n, const SurfaceList& cylinders);
};

// Where the planes meet, near P: one plane gives P's projection (kind 1, direction its
// normal), two their line (kind 2), three or more the point with the first further plane
// transverse to the line (kind 3); further planes along the line are ignored.
SurfaceHit intersect_planes(const Vec3& P, const SurfaceList& planes);
// Index of the cylinder whose radial direction at P is most nearly along L (above 1e-10),
// the first on ties; -1 when none.
int most_transverse_cylinder(const Vec3& P, const Vec3& L, const SurfaceList& cylinders);
// Where the line (X, unit L) meets the cylinder, the crossing nearer to Q; none when the line
// runs along the axis or misses.
std::optional<Vec3> line_cylinder_hit_near(const Vec3& Q, const Vec3& X, const Vec3& L,
                                           const AnalyticalSurfaceData& cylinder);
// V moved in the plane (normal n) across the axis onto the cylinder, the nearer crossing; V
// itself when it lies on the cylinder or the plane holds no direction across the axis; none
// when the move misses the cylinder.
std::optional<Vec3> move_in_plane_onto_cylinder(const Vec3& V, const Vec3& n,
                                                const AnalyticalSurfaceData& cylinder);
// The point near V where the plane (X, n) meets the cylinders of the list; V when they do not
// define one.
Vec3 plane_cylinder_point_near(const Vec3& V, const Vec3& X, const Vec3& n,
                               const SurfaceList& cylinders);

class VertexPlacer {
 public:
  // A generator end to slide along the cylinder's axis onto the plane after the main loop.
  struct Slide {
    DequeVertex* vertex = nullptr;
    int cylinder = -1;
    int plane = -1;
  };

  explicit VertexPlacer(DequeMesh& mesh);

  // Meshes with fewer vertices work out every target in turn.
  static constexpr std::size_t kPlannedVertices = 4096;

  // Works out, on all threads, the targets of every vertex whose target reads nothing that
  // placing other vertices changes (its own position, its ring's surfaces), with their
  // projections onto the surfaces around them; nothing for meshes of fewer than
  // `min_vertices`. For each planned vertex the move check and the slides of its tilted
  // generators are worked out too, once with every vertex where it stands and once with the
  // earlier vertices of its ring at their planned targets: place_vertex takes the one whose
  // positions its ring has in V's turn, bit for bit, until drop_plans.
  void plan_targets(std::size_t min_vertices = kPlannedVertices);
  // From now on every target is worked out in turn (a face has been released).
  void drop_plans() {
    m_plans.clear();
    m_ahead.clear();
  }

  // Moves V to its target when the mesh allows it; notes the slides its generators need.
  bool place_vertex(DequeVertex& V);
  // V's target from the planes and cylinders around its partner group; none when it cannot
  // be placed. A vertex nearer the plane than the cylinder of a plane-cylinder pair is
  // deferred to the slides and keeps its position.
  std::optional<Vec3> target_position(DequeVertex& V);
  // The slides in the order they were found. With `side_by_side` the slides whose reads are
  // settled are worked out on all threads first: those that read no vertex an earlier slide
  // moves, then those whose earlier slides of the vertices they read were worked out so; the
  // result is the same.
  void apply_slides(bool side_by_side = false);

  bool is_handled(int vertex_id) const;
  const KestUtil::RecycledVector<Slide>& slides() const { return m_slides; }

 private:
  // The rest of place_vertex for a planned vertex, worked out ahead of its turn: the move
  // check passed and the slides of its tilted generators.
  static constexpr std::size_t kAheadRing = 8;
  static constexpr std::size_t kAheadSlides = 2;
  struct Worked {
    bool ready = false;  // the move is allowed and everything fits below
    std::uint8_t slide_count = 0;
    Slide slides[kAheadSlides];  // of the tilted generators, in order
  };
  struct Ahead {
    bool ring_closed = false;  // `ring` lists every vertex V's ring ends at
    // An earlier vertex of the ring reaches V along a generator: `still` is worked out once
    // the others' is, and not when one of those hands V to the slides.
    bool still_later = false;
    std::uint8_t ring_size = 0;
    // Bit k: `after_moves` has ring[k] at its planned target, not where it stood.
    std::uint8_t assumed_moves = 0;
    int ring[kAheadRing] = {};  // the ids of the vertices V's ring ends at
    // With every vertex where it stood: valid in V's turn while none of `ring` has moved.
    Worked still;
    // With the ring's earlier vertices at the targets they plan (those of `assumed_moves`):
    // valid in V's turn while exactly those stand there and the others have not moved.
    Worked after_moves;
  };
  // Entries in storage that growing leaves unwritten: every entry is written (put), possibly
  // on all threads, before it is read.
  template <class T>
  class UnwrittenTable {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

   public:
    void clear() { m_slots.clear(); }
    void make_room(std::size_t count) { m_slots.resize(count); }
    std::size_t size() const { return m_slots.size(); }
    T& put(std::size_t k, const T& value) {
      return *::new (static_cast<void*>(m_slots[k].bytes)) T(value);
    }
    T& operator[](std::size_t k) { return *std::launder(reinterpret_cast<T*>(m_slots[k].bytes)); }
    const T& operator[](std::size_t k) const {
      return *std::launder(reinterpret_cast<const T*>(m_slots[k].bytes));
    }

   private:
    struct Slot {
      alignas(T) unsigned char bytes[sizeof(T)];
    };
    KestUtil::UnclearedRecycledVector<Slot> m_slots;
  };
  // Positions of some vertices (by id) as a piece of work assumes them; every other vertex
  // where it stands.
  struct AssumedPositions {
    const int* ids = nullptr;
    const Vec3* positions = nullptr;
    std::size_t size = 0;
    const Vec3& of(const DequeVertex& W) const;
  };
  // What target_position answers, without its side effects.
  struct Plan {
    enum Kind : std::uint8_t {
      kUnplanned,   // worked out in turn
      kDefer,       // deferred to a slide onto `plane` along `cylinder`, keeping its place
      kTarget,      // moves to `point`
      kNeighbours,  // cylinder_meeting_point, which reads the neighbours: in turn
    };
    Kind kind = kUnplanned;
    // Planned up front: `point` is projected onto the surfaces around the vertex already, and
    // `far` tells whether it stayed farther than 1e-4 from them.
    bool far = false;
    int cylinder = -1;
    int plane = -1;
    Vec3 point;
  };
  // The plan of V from the planes and cylinders around it (filled into the lists given);
  // `partnered` as DequeMesh::plane_and_cylinder_surfaces_around sets it.
  Plan plan_target(DequeVertex& V, SurfaceList& planes, SurfaceList& cylinders,
                   bool* partnered = nullptr) const;
  // Carries out a plan of V: the defer it names, or the meeting point of the cylinders that
  // plan_target last listed.
  std::optional<Vec3> take_plan(DequeVertex& V, const Plan& plan);
  // V's plan from plan_targets; null when V is worked out in turn.
  const Plan* planned(const DequeVertex& V) const;
  void defer(DequeVertex& V, int cylinder, int plane);
  // Where `slide` moves its vertex with each vertex W at position_of (W); none when it stays.
  // `known` is false when position_of answers null for a vertex the slide reads.
  template <class PositionOf>
  std::optional<Vec3> slide_target(const Slide& slide, PositionOf&& position_of,
                                   bool& known) const;
  // Rounds of apply_slides that work out on all threads the slides whose reads the rounds
  // before have settled.
  static constexpr int kSlideRounds = 4;
  // The tilted generators at V after its move: their far ends are deferred when they sit
  // between exactly one plane and one cylinder.
  void defer_tilted_generators(DequeVertex& V, const Vec3& P);
  // The slides defer_tilted_generators notes for V at P, into `slides` (its generator
  // half-edges into `generators`); both are buffers kept between calls. The generators' far
  // ends are taken at `assumed`.
  void tilted_generator_slides(DequeVertex& V, const Vec3& P, const AssumedPositions& assumed,
                               std::vector<DequeHalfedge*>& generators,
                               std::vector<Slide>& slides) const;
  // Fills `ahead.ring` and `ahead.still` for the planned vertex V; left not ready when V's
  // move needs more than its own ring or does not fit. `still` is left to later when
  // `ahead.still_later` is set. `partnered`: DequeMesh::has_partnered_face_around (V).
  void work_ahead(DequeVertex& V, const Plan& plan, bool partnered,
                  std::vector<DequeHalfedge*>& generators, std::vector<Slide>& slides,
                  Ahead& ahead) const;
  // Whether the `still` work of an earlier vertex of V's ring, worked out already, hands V to
  // the slides.
  bool handed_by_earlier_still(const DequeVertex& V, const Ahead& ahead) const;
  // Fills `ahead.after_moves` once every plan is made, when an earlier vertex of V's ring
  // plans a move and none hands V to the slides in its `still` work.
  void work_ahead_after_moves(DequeVertex& V, const Plan& plan,
                              std::vector<DequeHalfedge*>& generators, std::vector<Slide>& slides,
                              Ahead& ahead) const;
  // The move check and slides of V at its plan with the ring at `assumed`, into `worked`.
  void work_out(DequeVertex& V, const Plan& plan, const AssumedPositions& assumed,
                std::vector<DequeHalfedge*>& generators, std::vector<Slide>& slides,
                Worked& worked) const;
  // V's work from plan_targets that holds for the positions its ring has now; null when none.
  const Worked* ahead_of(const DequeVertex& V) const;
  // Notes that V has moved from `from`, for the work ahead of its neighbours.
  void note_move(const DequeVertex& V, const Vec3& from);

  DequeMesh& m_mesh;
  KestUtil::RecycledVector<Slide> m_slides;
  // 1 for every vertex id deferred to a slide.
  KestUtil::RecycledVector<char> m_handled;
  bool m_deferred_now = false;
  // The planes and cylinders around the vertex being placed and its generator half-edges
  // (buffers kept between vertices).
  SurfaceList m_planes;
  SurfaceList m_cylinders;
  std::vector<DequeHalfedge*> m_generators;
  std::vector<Slide> m_tilted;
  // By vertex id, from plan_targets (which writes every entry); empty when none are planned.
  UnwrittenTable<Plan> m_plans;
  // By vertex id, from plan_targets (which writes every entry); empty when none are planned.
  UnwrittenTable<Ahead> m_ahead;
  // 1 for every vertex id whose position the placement has changed.
  KestUtil::RecycledVector<char> m_moved;
};

// DequeMesh::place_vertices_on_intersections, with the targets planned up front in meshes of
// `min_planned_vertices` vertices or more (VertexPlacer::plan_targets).
void place_vertices_on_intersections(DequeMesh& mesh, std::size_t min_planned_vertices);

}  // namespace KestGeometry
