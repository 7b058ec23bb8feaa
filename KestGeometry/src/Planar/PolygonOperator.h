#pragma once
// Planar area of one board layer as regions (outer loop with holes), with the edge graph, the
// uniform edge grid and the crossing search used when further polygons are merged into it.
// Loops run with the area on the left: outer loops counter-clockwise, holes clockwise.

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KestGeometry/src/Planar/PlanarRecords.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {
class DequeMesh;
struct DequeFace;
struct DequeHalfedge;
}  // namespace KestGeometry

namespace KestECAD {

// The input segment a sheet half-edge came from: kind, tag, index and edge index of its
// source, ordered by tag, index, edge index, then kind.
struct SegmentKey {
  std::int16_t kind = 0;
  int tag = -1;
  int index = -1;
  int edge_index = -1;
  bool operator<(const SegmentKey& o) const {
    if (tag != o.tag) return tag < o.tag;
    if (index != o.index) return index < o.index;
    if (edge_index != o.edge_index) return edge_index < o.edge_index;
    return kind < o.kind;
  }
};

// A sheet half-edge with the distances of its two ends from its segment's start point, in
// units of 1e-5 mm. Equal and ordered by start.
struct SegmentSpan {
  KestGeometry::DequeHalfedge* halfedge = nullptr;
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool operator<(const SegmentSpan& o) const { return start < o.start; }
  bool operator==(const SegmentSpan& o) const { return start == o.start && end == o.end; }
};

struct SpanEntry {
  SegmentKey key;
  KestMath::Vec2d segment_start{0.0, 0.0};
  std::set<SegmentSpan> first;   // bottom half-edges
  std::set<SegmentSpan> second;  // top half-edges
};
using SpanMap = std::map<SegmentKey, SpanEntry>;

// Side-wall surface geometry per input segment: kind-0 and kind-1 tables, and for kind 2 one
// table per source tag.
struct SideWallTables {
  const std::vector<SurfaceGeometry>* kind0 = nullptr;
  const std::vector<SurfaceGeometry>* kind1 = nullptr;
  const std::vector<std::vector<SurfaceGeometry>>* kind2 = nullptr;
};

class PolygonOperator {
 public:
  using Vec2 = KestMath::Vec2d;

  struct Vertex {
    Vec2 position{0.0, 0.0};
    int id = -1;
  };

  // Where a polygon came from: kind (0 outline, 1 feature, 2 cut-out), the caller's list
  // (tag) and the polygon's position in it (index).
  struct LoopSource {
    std::int16_t kind = 0;
    int tag = -1;
    int index = -1;
    int edge_index = -1;
    Vec2 start{0.0, 0.0};

    LoopSource() = default;
    LoopSource(std::int16_t kind_, int list_index, int position)
        : kind(kind_), tag(list_index), index(position) {}
  };

  struct Edge {
    Edge* next = nullptr;
    Edge* prev = nullptr;
    Vertex* origin = nullptr;
    int id = -1;
    bool negative = false;
    std::uint32_t contour_tag = 0xFFFFFFFFu;
    int segment_tag = -1;
    LoopSource source;
    std::uint32_t contour_tag2 = 0xFFFFFFFFu;
    bool consumed = false;

    const Vec2& start_point() const { return origin->position; }
    const Vec2& end_point() const { return next->origin->position; }
    Vec2 direction() const { return (end_point() - start_point()).normalized(); }
    double length() const { return (end_point() - start_point()).length(); }
    Vec2 midpoint() const { return (start_point() + end_point()) * 0.5; }
    Vec2 point_at(double t) const { return start_point() + (end_point() - start_point()) * t; }
    double distance_to(const Vec2& p) const;
    double corner_cross() const;
    bool loop_clear_of(const Vec2& p, double d) const;
  };

  class RegionIndex;

  struct HoleRef {
    Edge* loop = nullptr;
    KestMath::BoundingBox2D box;
  };

  struct Region {
    Edge* outer = nullptr;
    std::list<HoleRef> holes;
    KestMath::BoundingBox2D box;
    int edge_count = 0;

    Region() = default;
    // Takes a traced loop as the outer loop: clears negative and consumed on its edges.
    explicit Region(Edge* loop);
    void add_hole(Edge* loop);
    int tag() const { return tag_; }
    void set_tag(int t) { tag_ = t; }

   private:
    friend class RegionIndex;
    int tag_ = -1;
    // Place in the region index: storing order and the cells its box covers.
    std::uint64_t serial_ = 0;
    std::int32_t cells_[4] = {0, 0, -1, -1};
    bool large_ = false;
  };
  using RegionIt = std::list<Region>::iterator;
  using HoleIt = std::list<HoleRef>::iterator;

  // The holes of one region with many, hashed into square cells by their reach (the box of
  // the loop as last measured), with each hole's area and length then: a merge visits the
  // holes near its polygon and takes the sums for the others. Entries follow the region's
  // hole order. Kept only while one batch of merges runs, so that nothing else changes the
  // loops behind its back.
  class HoleIndex {
   public:
    struct Entry {
      HoleIt hole;
      KestMath::BoundingBox2D reach;
      double area = 0.0;
      double length = 0.0;
      long edges = 0;
      bool alive = false;
    };
    explicit HoleIndex(Region& region);
    // A hole appended to the region's list.
    void add(HoleIt hole);
    // Forgets the hole of that loop; false when it has none.
    bool remove(const Edge* loop);
    // Measures the entry's loop again.
    void refresh(std::uint32_t entry);
    // Live entries whose reach meets the box (touching counts), in hole order.
    void near(const KestMath::BoundingBox2D& box, std::vector<std::uint32_t>& out) const;
    // Live entries whose reach comes within margin of the ray from p along the unit vector d,
    // and those too long to be skipped, in hole order.
    void along_ray(const Vec2& p, const Vec2& d, double margin,
                   std::vector<std::uint32_t>& out) const;
    const Entry& entry(std::uint32_t i) const { return entries_[i]; }
    double area_sum() const { return area_sum_; }
    double length_sum() const { return length_sum_; }

   private:
    void measure(Entry& e);
    void place(std::uint32_t i);
    void unplace(std::uint32_t i);
    void cells_of(const KestMath::BoundingBox2D& box, std::int64_t c[4]) const;
    void gather_cell(std::int64_t x, std::int64_t y, std::vector<std::uint32_t>& out) const;
    double cell_ = 1.0;
    std::vector<Entry> entries_;
    std::unordered_map<const Edge*, std::uint32_t> by_loop_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> large_;
    KestMath::BoundingBox2D extent_;  // every reach placed so far
    double area_sum_ = 0.0;
    double length_sum_ = 0.0;
  };

  // Region boxes hashed into square cells, so that a merge visits only the regions near its
  // polygon. Answers come in storing order, which is the order of the region list.
  class RegionIndex {
   public:
    // Boxes apart in x or y by any positive amount do not meet.
    static bool meets(const KestMath::BoundingBox2D& a, const KestMath::BoundingBox2D& b) {
      return !(a.xmax < b.xmin || b.xmax < a.xmin || a.ymax < b.ymin || b.ymax < a.ymin);
    }
    std::size_t size() const { return count_; }
    void clear();
    // Cell size for boxes like `box`, unless one was chosen before.
    void choose_cell(const KestMath::BoundingBox2D& box, double cell);
    // A fresh region is stored last; otherwise it keeps its place (after its box changed).
    void insert(RegionIt r, bool fresh = true);
    void remove(RegionIt r);
    // Regions whose box meets `box` (touching counts), in storing order.
    void query(const KestMath::BoundingBox2D& box, std::vector<RegionIt>& out) const;

   private:
    void cover(const KestMath::BoundingBox2D& box, std::int32_t c[4]) const;
    double cell_ = 0.0;
    std::uint64_t next_serial_ = 1;
    std::size_t count_ = 0;
    std::unordered_map<std::uint64_t, std::vector<RegionIt>> cells_;
    std::vector<RegionIt> large_;
  };

  struct GridEntry {
    Edge* edge = nullptr;
    int group = -1;
  };
  struct EntryById {
    bool operator()(const GridEntry& a, const GridEntry& b) const { return a.edge->id < b.edge->id; }
  };
  using EntrySet = std::set<GridEntry, EntryById>;

  class EdgeGrid {
   public:
    double x0, y0, ix, iy, cx, cy;
    std::uint32_t nx, ny;
    double tolerance;
    std::map<int, std::set<std::pair<std::uint32_t, std::uint32_t>>> group_cells;
    // The occupied cells only, by column << 32 | row: a grid costs what it holds, not what
    // it covers.
    std::unordered_map<std::uint64_t, EntrySet> cells;
    bool laid = false;
    // Entries held and cells holding at least one.
    std::size_t entry_count = 0;
    std::size_t occupied_cells = 0;

    EdgeGrid() { reset(); }
    void init(const Vec2& min, const Vec2& max, double tol);
    void reset();
    // True when the occupied cells hold so many entries on average that a finer grid pays.
    bool crowded() const;
    // Halves the cell size over the same extent and enters every held edge again along its
    // present extent, under its group.
    void refine();
    void insert(Edge* edge, int group);
    bool remove_loop(Edge* edge);
    // Takes the edge out of the cells along its present extent; false when none held it.
    bool take_out(Edge* edge, int& group);
    bool resplit(Edge* edge);
    void query(const Edge* edge, EntrySet& result) const;
    // The same entries appended in cell order, an edge once per cell it lies in.
    void query(const Edge* edge, std::vector<GridEntry>& result) const;
    static std::uint64_t key(std::uint32_t c, std::uint32_t r) {
      return (static_cast<std::uint64_t>(c) << 32) | r;
    }
    // Cells crossed by the segment a-b, in order along it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> walk(const Vec2& a, const Vec2& b) const;
  };

  struct Split {
    Vertex* vertex = nullptr;
    double t = 0.0;
    bool from_new = false;
  };
  struct SplitByDecreasingT {
    bool operator()(const Split& a, const Split& b) const { return a.t > b.t; }
  };
  struct Crossing {
    Edge* in = nullptr;
    Edge* out = nullptr;
    bool from_new = false;
  };
  struct EdgeById {
    bool operator()(const Edge* a, const Edge* b) const { return a->id < b->id; }
  };
  struct VertexById {
    bool operator()(const Vertex* a, const Vertex* b) const { return a->id < b->id; }
  };
  struct CrossingMap {
    std::map<Edge*, std::set<Split, SplitByDecreasingT>, EdgeById> splits;
    std::map<Vertex*, std::vector<Crossing>, VertexById> nodes;
    // Set when the crossing search gave up on a loop that never closes.
    bool abandoned = false;

    void add_crossing(Vertex* node, const Crossing& c);
    void add_split(Edge* e, const Split& s) { splits[e].insert(s); }
    bool is_node(Vertex* v) const { return nodes.count(v) != 0; }
  };

  using CandidateSet = std::set<Edge*, EdgeById>;
  // Per hole loop edge id: side of the hole against the new polygon's outer loop, and of the
  // hole loop against the new loops; a missing entry reads as (0, 0).
  using HoleSides = std::map<int, std::pair<int, int>>;

  // Traces the candidate loops of one merge and sorts them into outer loops and holes.
  class LoopExtractor {
   public:
    PolygonOperator* op = nullptr;
    std::vector<Edge*> outers;
    std::list<Edge*> holes;
    std::vector<Edge*> orphans;
    int dead_regions = 0;

    virtual ~LoopExtractor() = default;
    // Index into outers of a loop that does not become a region; -1 for none.
    virtual int skipped_outer() const = 0;
    virtual void take_new_holes(const Region& added, bool negative) = 0;
    // Drops the regions whose outer loop was consumed and sorts out their holes; always true.
    bool reconcile_regions(const Region& added, bool negative, bool nothing_new,
                           const HoleSides& sides);

   protected:
    // Marks every traced edge consumed; returns the index in outers of the outer loop with the
    // smallest box, -1 when there is none.
    int trace(PolygonOperator* owner, const CandidateSet& candidates);
  };
  class StandardLoopExtractor : public LoopExtractor {
   public:
    StandardLoopExtractor(PolygonOperator* owner, const CandidateSet& candidates);
    int skipped_outer() const override { return -1; }
    void take_new_holes(const Region& added, bool negative) override;
  };
  class RouteModeLoopExtractor : public LoopExtractor {
   public:
    int smallest = -1;
    RouteModeLoopExtractor(PolygonOperator* owner, const CandidateSet& candidates);
    int skipped_outer() const override;
    void take_new_holes(const Region&, bool) override {}
  };
  class LoopExtractorFactory {
   public:
    virtual ~LoopExtractorFactory() = default;
    virtual std::unique_ptr<LoopExtractor> create(PolygonOperator* owner,
                                                  const CandidateSet& candidates) const = 0;
  };
  class StandardLoopExtractorFactory : public LoopExtractorFactory {
   public:
    std::unique_ptr<LoopExtractor> create(PolygonOperator* owner,
                                          const CandidateSet& candidates) const override;
  };
  class RouteModeLoopExtractorFactory : public LoopExtractorFactory {
   public:
    std::unique_ptr<LoopExtractor> create(PolygonOperator* owner,
                                          const CandidateSet& candidates) const override;
  };

  // Sheet half-edge id -> the operator edge that made it; valid while the operator lives.
  using AttributeMap = std::map<int, const Edge*>;

  struct SheetParams {
    double z = 0.0;
    std::int32_t top_tag = 0;
    std::int32_t bottom_tag = 0;
    std::int32_t attr_a = 0;
    std::int32_t attr_b = 0;
    AttributeMap* attributes = nullptr;
    KestGeometry::DequeMesh* mesh = nullptr;
  };
  struct SheetHalfedges {
    std::map<int, KestGeometry::DequeHalfedge*> top;
    std::map<int, KestGeometry::DequeHalfedge*> bottom;
  };
  struct FaceOutput {
    int top_surface = -1;
    int bottom_surface = -1;
    bool ok = false;
  };

  static constexpr double kSnapDistance = 0.0014142135;
  static constexpr double kHardSnapDistance = 1e-6;
  static constexpr double kOnEdgeDistance = 0.00099999999;
  static constexpr double kParallelCross = 1e-10;
  static constexpr long kStepLimit = 1000000;

  std::list<Region> regions;
  std::deque<Vertex> vertices;
  std::deque<Edge> edges;
  EdgeGrid grid;
  RegionIndex region_index;
  std::uint32_t tag_ = 0;
  std::uint32_t tag2_ = 0;
  bool has_content = false;
  int next_group = 0;
  bool use_grid = false;
  bool route_mode_off = false;

  PolygonOperator() = default;
  explicit PolygonOperator(const KestMath::BoundingBox2D& box);
  PolygonOperator(const KestMath::BoundingBox2D& box, std::uint32_t tag, std::uint32_t tag2);
  PolygonOperator(const PolygonOperator&) = delete;
  PolygonOperator& operator=(const PolygonOperator&) = delete;
  PolygonOperator(PolygonOperator&&) = default;
  PolygonOperator& operator=(PolygonOperator&&) = default;

  void set_tags(std::uint32_t tag, std::uint32_t tag2);
  std::uint32_t tag() const { return tag_; }
  std::uint32_t tag2() const { return tag2_; }
  void disable_route_mode() { route_mode_off = true; }

  Vertex* new_vertex(const Vec2& p);
  Edge* new_edge();
  // Merges the polygons in order (polygon i with source {kind, tag, i}); returns the first
  // non-zero merge result, 0 when all succeeded.
  int add_polygons(const std::vector<PolygonRecord>& polygons, int tag, std::int16_t kind);
  int add_polygons_standard(const std::vector<PolygonRecord>& polygons, int tag,
                            std::int16_t kind);
  int add_polygon(const PolygonRecord& polygon, const LoopSource& source);
  // Unites (positive) or subtracts (negative) one polygon; 0 on success, -1 on failure.
  int merge_polygon(const PolygonRecord& polygon, const LoopSource& source,
                    const LoopExtractorFactory& factory);

  // Appends one closed contour as a loop and returns its first new edge.
  Edge* make_edges(const ContourRecord& contour, const LoopSource& source, bool negative,
                   KestMath::BoundingBox2D* box = nullptr);
  void merge_collinear_edges();
  // Stores one polygon as a new region without merging it with the others.
  void insert_polygon(const PolygonRecord& polygon, const LoopSource& source, int region_tag);
  void register_loop(Edge* first);
  // Appends a region to the list and the region index.
  RegionIt store_region(Region&& region);
  RegionIt drop_region(RegionIt r);
  // The regions whose box meets `box`, in list order. Rebuilds the index first when the
  // region list was changed from outside.
  std::vector<RegionIt> regions_near(const KestMath::BoundingBox2D& box);
  void reindex_regions();

  bool find_crossings_grid(const Region& added, CrossingMap& map);
  bool find_crossings_region(const Region& existing, const Region& added, CrossingMap& map);
  bool intersect_edges(Edge* p, Edge* q, CrossingMap& map);
  // Whether f's start lies within `tolerance` of e and nearer to e than to the rest of e's loop,
  // with the parameter of its foot along e (read only when it does).
  static std::pair<bool, double> touches(const Edge* e, const Edge* f, double tolerance);
  void apply_splits(CrossingMap& map);

  // Sides: +1 inside the area (left of the loops), -1 outside, 0 on the boundary, -2 ambiguous,
  // -666 when no ray decides.
  static int corner_side(const Edge* in, const Edge* out, const Vertex* p);
  static const Crossing* first_open_corner(const Vertex* p, const std::vector<Crossing>& crossings);
  static int cast_ray(const std::vector<Edge*>& loops, const Vec2& p, double angle,
                      bool outside_is_in, bool invert);
  static int point_in_loop(Edge* loop, const KestMath::BoundingBox2D& box, const Vec2& p,
                           bool outside_is_in, bool invert);
  static int classify_loop(const CrossingMap& map, Edge* loop, const std::vector<Edge*>& loops,
                           bool outside_is_in);
  // The same with the ray cast given: (point, angle) -> side.
  static int classify_loop(const CrossingMap& map, Edge* loop,
                           const std::function<int(const Vec2&, double)>& cast);
  // cast_ray over loops[0, n), with the side of a ray that hits nothing given by whether the
  // last loop of the whole list is negative.
  static int cast_ray_over(const Edge* const* loops, std::size_t n, const Vec2& p, double angle,
                           bool outside_is_in, bool invert, bool last_negative);
  static void drop_nested_holes(Region& region);

  // Relinks and marks the loops at every crossing node: +1 when every node was trivial, 0 when
  // loops changed (or there is no node), -1 on failure.
  int resolve_crossings(CrossingMap& map, CandidateSet& candidates, bool negative);
  // Reduces a node of three or more passes to two: (changed, ok).
  static std::pair<bool, bool> reduce_crossings(std::vector<Crossing>& list);
  // The new polygon's pass (the last one marked new) and the other passes; false when no pass
  // is new.
  static bool split_crossings(const std::vector<Crossing>& list, Crossing& added,
                              std::vector<Crossing>& others);
  // Continuing and dropped edge at the start (incoming edges) or end (outgoing edges) of a
  // shared run through a node of three or more passes; false when no pass matches.
  static bool choose_run_edges(const std::vector<Crossing>& list, bool negative, bool at_end,
                               Edge*& first, Edge*& second);
  // False when a run end cannot be decided.
  bool resolve_shared_runs(const std::vector<std::pair<int, int>>& runs, const CrossingMap& map,
                           CandidateSet& candidates, bool negative);
  // Marks consumed every loop all of whose edges were collected.
  void drop_collected_loops(std::set<int>& collected);

  // ---- sheet and mesh output ----
  // One region as a top and a bottom face over shared vertices, twinned edge by edge.
  SheetHalfedges make_sheet(const SheetParams& params, const Region& region);
  KestGeometry::DequeFace* sheet_for_layer(KestGeometry::DequeMesh& mesh, const Region& region,
                                           const BoardLayerRecord& layer,
                                           AttributeMap* attributes);
  KestGeometry::DequeFace* sheet_with_tags(KestGeometry::DequeMesh& mesh, const Region& region,
                                           std::int32_t top_tag, std::int32_t bottom_tag,
                                           AttributeMap* attributes);
  KestGeometry::DequeFace* sheet_with_spans(KestGeometry::DequeMesh& mesh, const Region& region,
                                            const BoardLayerRecord& layer,
                                            AttributeMap* attributes, SpanMap* top_spans,
                                            SpanMap* bottom_spans, double z);
  // side: 1 top (second span set), 0 bottom (first span set).
  static void register_span(const Edge* edge, SpanMap& spans,
                            const std::map<int, KestGeometry::DequeHalfedge*>& halfedges,
                            int side);
  // Every region as a sheet on one top and one bottom surface, with side walls when the layer
  // is thicker than 0.001.
  FaceOutput extract_faces_into(KestGeometry::DequeMesh& mesh, const BoardLayerRecord& layer,
                                SpanMap* top_spans, SpanMap* bottom_spans,
                                AttributeMap* attributes, const SideWallTables& tables,
                                double z);
  // Every region as a sheet on surfaces of its own, with side walls; z shifted afterwards.
  bool extract_region_faces(KestGeometry::DequeMesh& mesh, const BoardLayerRecord& layer,
                            const std::vector<SurfaceGeometry>* kind0_table, double shift);
  std::pair<KestGeometry::DequeFace*, KestGeometry::DequeFace*> double_sheet(
      const Region& region, KestGeometry::DequeMesh& mesh, std::int32_t tag,
      AttributeMap* attributes);
  static void relate_sheets(const Region& region, const SheetHalfedges& a,
                            const SheetHalfedges& b);
  // The flat single-sided mesh of all regions, for inspection when a merge failed.
  KestGeometry::DequeMesh build_mesh() const;

  // Removes every candidate whose loop does not come back to it within limit steps.
  static void drop_overlong_loops(CandidateSet& candidates, long limit);
  // Adds the loop as a hole of the smallest region around it; false when none holds it.
  bool assign_hole(Edge* loop);
  // Appends a hole to a region, and to its hole index when it has one.
  void add_region_hole(Region& region, Edge* loop);

  // ---- hole indexes (during add_polygons) ----
  static constexpr std::size_t kIndexedHoles = 32;
  // A merge reaches no hole whose loop keeps this far from its polygon's box: it moves
  // corners by less than the snap distance.
  static constexpr double kHoleReach = 0.01;
  // A ray cast counts no edge that keeps this far from the ray.
  static constexpr double kRayReach = 0.001;
  // The region's hole index: made during a batch when the region holds many holes; null
  // otherwise.
  HoleIndex* hole_index(Region& region);
  HoleIndex* existing_hole_index(const Region& region);
  void drop_hole_index(const Region& region) { hole_indexes_.erase(&region); }

 private:
  std::unordered_map<const Region*, std::unique_ptr<HoleIndex>> hole_indexes_;
  bool batch_ = false;
  // Runs merge(i) for i in [0, n) as one batch: hole indexes live until it ends.
  int run_batch(std::size_t n, const std::function<int(std::size_t)>& merge);
};

}  // namespace KestECAD
