#pragma once
// The clearance engine: owns the graph and path lists of one computation and drives its
// passes. A computation runs one context pass for the base context and one per ECAD group;
// each pass pre-computes once for all its sources, distributes each source in turn, hands
// the source's paths to the results adapter and, where GALOP pairs lack a path, repeats with
// the GALOP pass. Progress goes to level 1 as "Clearance"; a recorded finish state of the
// observer cancels, and the run returns what was handed in until then.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "electrics/src/Clearance/BoxBuckets.h"
#include "electrics/src/Clearance/ClearanceConfigAdapter.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Clearance/ClearanceResultsAdapter.h"
#include "electrics/src/Clearance/ClearanceVoxels.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Clearance/ConductorBoolVoxels.h"
#include "electrics/src/Clearance/EcadContextSelector.h"
#include "electrics/src/Clearance/GroupsAroundMemo.h"
#include "electrics/src/Clearance/LineOfSight.h"
#include "electrics/src/Clearance/NearestBoxTree.h"
#include "electrics/src/Clearance/NodeSightCache.h"
#include "electrics/src/Clearance/SecondaryTally.h"
#include "foundation/math/SpinLock.h"
#include "foundation/progress/ProgressObserver.h"

namespace KestElectrics {

class ElectricEntityAccess;
enum class VirtualNetType : int;

// This thread alone in OpenMP regions for the scope while the ray scene of `options` is still
// being built: the build has the processors, and a team would wait at its barriers for threads
// the build keeps from running. The thread count is restored at the end.
class AloneWhileSceneBuilds {
 public:
  explicit AloneWhileSceneBuilds(const ClearanceOptions& options);
  ~AloneWhileSceneBuilds();
  AloneWhileSceneBuilds(const AloneWhileSceneBuilds&) = delete;
  AloneWhileSceneBuilds& operator=(const AloneWhileSceneBuilds&) = delete;

 private:
  bool m_building;
  int m_threads;
};

class ClearanceImpl : public Clearance, public Computation {
 public:
  ClearanceImpl(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene, const Domain& domain,
                bool global_domain, std::unique_ptr<ClearanceConfigAdapter> config,
                std::unique_ptr<ClearanceResultsAdapter> results, const ClearanceOptions& options,
                KestUtil::ProgressObserver& progress, ClearanceDebugModules& debug_modules);
  ~ClearanceImpl() override;

  // Computation: an empty request list computes nothing and returns two empty vectors.
  // The distance factors are not read.
  ComputationResult run(const std::vector<ComputationRequest>& requests,
                        const DistanceFactors& distance_factors) override;
  // Clearance: the paths stay in the results adapter.
  void compute_source(std::uint32_t source) override;
  void compute_all() override;

  // --- queries of the stages ---
  bool is_cancelled() const { return progress.is_finished(); }
  bool keeps_secondary() const { return options.collect_secondary && !galopPass; }
  bool is_source_capable(std::uint32_t i) const;
  bool is_target_capable(std::uint32_t i) const;
  bool is_floating(std::uint32_t i) const;
  bool is_grounded(std::uint32_t i) const;
  // 0 for d <= 0, else 1.1 d + 0.5 mm.
  static double search_radius(double d) { return d <= 0.0 ? 0.0 : 1.1 * d + 0.5; }
  // The distance up to which pair (i, j) needs a path; none when it needs none.
  std::optional<double> pair_distance_limit(std::uint32_t i, std::uint32_t j, bool galop) const;

  // The virtual-net element k of entity e: the virtual-net primitive of its one member net;
  // invalid for an entity of several nets (or none).
  EncodedPrimitive virtualElementPrimitive(std::uint32_t e, int k) const;
  // A graph node's position against this engine's mesh and virtual-net ranges.
  bool nodePosition(std::int32_t id, KestGeometry::Vec3& out) const;

  // With more than one thread, the ordinary pass distributes several sources side by side
  // (off until set; the factory sets it).
  void set_sources_side_by_side(bool on) { sourcesSideBySide = on; }
  // The most sight answers a thread's memo keeps of each kind in the conductor-to-conductor
  // pass (a few thousand at most); the memo starts afresh when full, so that its memory stays
  // bounded whatever the entity's size (answers are asked again, alike).
  void set_sight_memo_limit(std::size_t limit) { sightMemoLimit = limit; }
  static constexpr std::size_t kSightMemoLimit = (std::size_t(1) << 18) - 1;
  // The conductor-to-conductor pass skips, for each edge, the partners whose edges all lie
  // farther than this times the reach (1, exact; infinity measures every partner).
  void set_edge_partner_bound(double factor) { edgePartnerBound = factor; }
  // Runs of edges, and the partners of a run, are passed over beyond this times that bound
  // (1, exact: each edge of the run lies beyond it too; less drops connections).
  void set_edge_run_bound(double factor) { edgeRunBound = factor; }
  // Whether the conductor-to-conductor pass passes over the connections of a run of partner
  // edges that the run's box shows blocked and that change nothing (true, exact; false tests
  // each).
  void set_blind_partner_runs(bool on) { blindPartnerRuns = on; }
  // While sources run side by side, the first loop this source offers from its own thread
  // waits until every other source has finished and another thread has taken one of its
  // items (-1, none: the tests use it to have the items surely shared out).
  void set_shared_hold_source(int source) { sharedHoldSource = source; }
  // Whether the slot-to-slot pass leaves out offers above the maximum distance, which reach
  // no kept path (on unless set: the tests compare with every offer walked).
  void set_reach_bound(bool on) { reachBound = on; }
  // Whether the conductor-to-slot pass leaves out the entries of nodes farther than the
  // largest maximum distance from every other conductor, which no kept path uses (on unless
  // set), and the factor on that distance (1; the tests plant a smaller one).
  void set_region_cut(bool on, double factor = 1.0) {
    regionCut = on;
    regionFactor = factor;
  }
  // Whether a conductor whose answers may leave its corners' box (points moved onto its
  // cylinders) gets its hull and floors from its elements' boxes, so that the refinement
  // leaves out the searches that cannot win (on unless set), and the factor on those floors
  // (1; the tests plant a larger one).
  void set_box_floors(bool on, double factor = 1.0) {
    boxFloors = on;
    boxFloorFactor = factor;
  }
  // Whether a search reverses the elements it collected in no order (off unless set: the
  // tests take them against the order they come in).
  void set_collected_reversed(bool on) { collectedReversed = on; }
  // Whether the refinement searches a sample's closest conductor point only as far as the
  // sample could still win (on unless set), and the factor on that reach (1; the tests plant
  // a smaller one).
  void set_narrowed_searches(bool on, double factor = 1.0) {
    narrowedSearches = on;
    narrowFactor = factor;
  }
  // The number of searches narrowed so.
  std::size_t narrowedSearchCount() const { return narrowedMade.load(std::memory_order_relaxed); }
  // Whether the refinement takes a point's closest conductor point, where the search covers
  // part of the conductor's elements, from the pass's earlier searches for that point (on
  // unless set).
  void set_kept_part_answers(bool on) { keptPartAnswers = on; }
  // The number of searches so answered.
  std::size_t keptPartAnswerCount() const { return keptPartTaken.load(std::memory_order_relaxed); }
  // The number of groups from which the slot-to-slot pass keeps them by grid cells, and the
  // number of the pass's walks that would test every group from which it does (1 unless set).
  void set_group_cells_from(int groups, int walks = 1) {
    groupCellsFrom = groups;
    groupCellsFromWalks = walks;
  }
  // Whether the slot-to-slot walks pass over the nodes their listing found out of every
  // source's reach (on unless set: the tests compare with every node of a target visited).
  void set_listed_nodes(bool on) { listedNodes = on; }
  // Whether the sight answers of a graph serve the next pre-computation with nodes laid out
  // alike (on unless set).
  void set_kept_sights(bool on) { keptSights = on; }
  // The most memory the kept sight answers (with their layout) may hold: more are dropped.
  void set_kept_sight_limit(std::size_t bytes) { keptSightLimit = bytes; }
  // How long a thread looking ahead at a slot-to-slot walk waits before each sight test it
  // makes (none unless set: the tests let the walks find it still in their groups, and the
  // walks then do not wait for it at all).
  void set_look_ahead_pause(std::chrono::microseconds pause) { lookAheadPause = pause; }
  static constexpr std::size_t kKeptSightLimit = std::size_t(48) << 20;
  // The number of walk listings that left out a node the box bound alone keeps.
  std::size_t nodesListedOut() const { return listedOut.load(std::memory_order_relaxed); }
  // Whether a group pass takes the crossings of the base pass of the same computation when
  // its overlap stage starts from the same nodes, records, grid and partners (on unless set:
  // the tests compare with the stage run again).
  void set_overlap_handover(bool on) { overlapHandoverOn = on; }
  // The number of overlap stages that took the base pass's crossings.
  std::size_t overlapsHandedOver() const { return handedOver; }
  // Whether the overlap stage leaves out the edges whose every crossing point lies beyond the
  // surface test's margin of every partner face (on unless set), and the factor on that margin
  // (1; the tests plant a smaller one).
  void set_overlap_skip(bool on, double factor = 1.0) {
    overlapSkip = on;
    overlapSkipFactor = factor;
  }
  // The number of edges the overlap stages left out so far.
  std::size_t overlapEdgesLeftOut() const { return overlapEdgesSkipped; }
  // The connections the conductor-to-conductor pass passed over as blind so far.
  std::size_t blindConnectionsLeftOut() const { return blindConnectionsSkipped; }

  const ClearanceConfigAdapter& configuration() const { return *config; }
  const ClearanceResultsAdapter& results_adapter() const { return *results; }
  const EcadContextSelector& ecad_context() const { return ecadContext; }
  const ClearanceGraph& graph() const { return m_graph; }
  const std::set<std::uint32_t>& source_set() const { return sources; }
  bool is_galop_pass() const { return galopPass; }
  bool has_several_sources() const { return severalSources; }
  int current_source() const { return m_graph.currentSource; }

 protected:
  // Every context pass: the base context, then each ECAD group.
  void compute(bool all, std::optional<std::uint32_t> source);
  void compute_context(bool all, std::optional<std::uint32_t> source);
  // Back to an empty graph; progressCount, the results and the ECAD selection stay.
  void reset();
  // The diagnostics step after a context's computation (one source only, some module active):
  // the distance field collects the graph and paths, the slot selection takes a snapshot, the
  // voxelization takes the voxel grid.
  void createDebugging() const;
  // Sends progressCount on level 1, then counts it up.
  void report_progress();

  // --- stages ---
  // The pre-computation of a context pass, stage by stage with a timing line each on
  // "ClearanceTiming": conductor nodes and pair table, voxel grids, conductor-pair
  // connections, reach, proximity grids, insulator edge groups with their slots and vertex
  // nodes, conductor-to-slot points. A cancellation ends it between stages.
  virtual void precompute();
  // Takes the thread count the caller holds in options.thread_count, outside parallel regions.
  void adoptThreadCount();
  // Waits for a scene still being built (options.scene_ready) and checks its mode; only the
  // first call waits.
  void awaitScene();
  // The distribution of the current source: source connection, generations of relaxation
  // until nothing improves, then hand_in_paths and the memory report.
  virtual void distribute();
  // The region the voxel grid covers: the domain's box or sphere grown by 10 % and 1 mm a
  // side, or without a region the box of the mesh and the virtual nets.
  KestMath::BoundingBox workBox() const;
  void writeMemoryReport() const;
  // Whether the GALOP pass has pairs to search, for the current source or, with -1, for any
  // source-capable entity.
  virtual bool galop_needed() const;

  // --- GALOP pass ---
  // What the ordinary pass learnt, kept across the GALOP pre-computation: the slot entries
  // by (node element, position in its edge group: -1 origin vertex, slots, slot count the
  // far vertex) and the conductors it pre-computed.
  struct GalopSnapshot {
    std::map<std::pair<std::uint32_t, int>, std::vector<SlotPrecomputation>> slots;
    std::vector<bool> bits;
  };
  // Keeps the ordinary pass's slot entries, makes every conductor search only beyond what
  // that pass covered, and empties the insulator records for the rebuild.
  GalopSnapshot save_galop_state();
  // Restores the saved entries into the rebuilt nodes; entries found nothing for a conductor
  // that now reaches further are computed again.
  void reconstructGalopSlots(const GalopSnapshot& snapshot);
  // Narrows maximumDistance to the search radius of the farthest open GALOP target once all
  // of them are reached.
  void shrink_galop_radius();
  // --- end of GALOP pass ---

  // Hands the current source's Paths to the results adapter as records, one list per
  // target. A failure marks the progress observer failed before it propagates.
  void hand_in_paths(std::uint32_t source);
  // The same, where only the lists of `targets` (ascending) may hold paths.
  void hand_in_paths(std::uint32_t source, const std::vector<std::uint32_t>& targets);
  // The distribution's hand-off: hand_in_paths, or, while the sources run side by side, the
  // records kept until every earlier source has handed in.
  void hand_in_current(std::uint32_t source);
  // Debug lines of the clearance channels; while the sources run side by side each source's
  // lines are kept and written in source order.
  void log_line(const std::wstring& channel, const std::wstring& text) const;

  // --- conductor nodes and pair table ---
  // Every entity's node with its vertices, edges, faces and box, and one pair record per
  // entity pair, active when the two boxes lie within maximumDistance; conductorsToPrecompute
  // marks the entities of active pairs. With `ecad` the element lists are refilled for the
  // current ECAD context and the pairs stay. In the GALOP pass only the pairs are revisited.
  void initializeConductorNodes(bool ecad);
  // initializeConductorNode for the first `count` nodes, side by side.
  void buildConductorNodes(int count, bool ecad);
  void initializeConductorNode(std::uint32_t i, bool ecad);
  // The pair still needs its GALOP search: it has a GALOP distance and no path yet.
  bool galop_pair_open(std::uint32_t i, std::uint32_t j) const;
  // The entities' faces, edges and components: the adapter's, else the domain's.
  const ElectricEntityAccess& entity_access() const;
  // --- end of conductor nodes and pair table ---

  // --- maximum distances and reach ---
  // The padded largest pair limit from the sources (the current source when single).
  double computeMaximumDistance() const;
  double sourceMaximumDistance() const;
  // The same for source s.
  double maximumDistanceOf(std::uint32_t s) const;
  // d[j]: the unobstructed distance from k, relaxed through floating entities; a: k's
  // padded largest limit.
  void shortestConductorDistances(std::uint32_t k, std::vector<double>& d, double& a) const;
  // The same with the floating entities given (ascending, as floatingEntities answers), for
  // callers that ask for many k.
  void shortestConductorDistances(std::uint32_t k, const std::vector<std::uint32_t>& floating,
                                  std::vector<double>& d, double& a) const;
  // As above into d, which holds the entity count of kLargestDistance entries on entry.
  void shortestConductorDistancesFromUnset(std::uint32_t k, const std::vector<std::uint32_t>& floating,
                                           std::vector<double>& d, double& a) const;
  // The floating entities that have a row in the pair table, ascending.
  std::vector<std::uint32_t> floatingEntities() const;
  // Drops pair records that found nothing within maximumDistance and sets every node's reach
  // and generation.
  void precomputeMaximumDistances();
  // --- end of maximum distances and reach ---

  // --- conductor-to-conductor connections ---
  // Edges of one conductor piercing faces of another: distance 0 at the piercing point.
  void precomputeConductorToConductorOverlaps();
  // The shortest straight, the shortest visible and every visible connection of each active
  // pair of conductors without virtual nets, then moved onto cylinders.
  void precomputeConductorToConductorDistances();
  // Sorts each record's secondaries and drops near repeats; with `tallies` (one per record)
  // every counted copy takes part. `settled` (one per record): with tallies, marks the records
  // whose list another thinning would leave as it is; without, those records are passed over.
  void dedupeSecondaries(const std::vector<SecondaryTally>* tallies = nullptr,
                         std::vector<char>* settled = nullptr);
  // Moves the two ends of a connection onto the cylinders they lie on.
  bool refineOnCylinders(EncodedPrimitive a, KestGeometry::Vec3& pa, EncodedPrimitive b,
                         KestGeometry::Vec3& pb, double& d) const;
  std::optional<int> cylinderOfPrimitive(EncodedPrimitive element) const;
  std::optional<int> cylinderOfEdge(const KestGeometry::kest_Halfedge& h) const {
    if (h.face == nullptr || h.twin == nullptr || h.twin->face == nullptr) return std::nullopt;
    const KestGeometry::kest_Face& a = *h.face;
    const KestGeometry::kest_Face& b = *h.twin->face;
    using KestGeometry::Cylinder;
    using KestGeometry::Plane;
    int index = -1;
    if (a.type == Cylinder && b.type == Plane) {
      index = a.surface;
    } else if (a.type == Cylinder && b.type == Cylinder && a.surface == b.surface) {
      index = a.surface;
    } else if (a.type == Plane && b.type == Cylinder) {
      index = b.surface;
    }
    if (index < 0) return std::nullopt;
    return index;
  }
  static bool sameSecondary(const ConductorSecondary& r, const ConductorSecondary& s);
  // --- end of conductor-to-conductor connections ---

  // --- virtual-net connections ---
  // Point virtual nets to the faces and edges of conductors around them.
  void precompute_virtual_net_to_conductor();
  // Point virtual nets to the virtual nets of other entities; two points once, from the lower
  // index.
  void precompute_point_virtual_net_to_virtual_net();
  // Conductor entities to plane virtual nets: crossings touch (distance 0), polygon edges and
  // corners to conductor edges and faces, conductor vertices onto the polygon.
  void precompute_conductor_to_plane_virtual_net();
  // Conductor entities to surface covers and objects, one conductor after the other: its edges
  // piercing net faces touch (distance 0), its vertices to the net faces in front of them, its
  // edges to the net edges.
  void precompute_conductor_to_object_virtual_net();
  // A virtual net meets a conductor at x: distance 0 with x as both ends.
  void recordTouching(std::vector<KestUtil::SpinLock>& locks, std::uint32_t a, EncodedPrimitive ea,
                      std::uint32_t b, EncodedPrimitive eb, const KestGeometry::Vec3& x);
  // Some entity has a virtual net of the type.
  bool anyVirtualNetOfType(VirtualNetType type) const;
  // The pair record of (a, b) is dropped or not computed.
  bool pairSkipped(std::uint32_t a, std::uint32_t b) const;
  // Records one candidate under the pair's lock: the unobstructed minimum, then, when not
  // blocked, a secondary (with `secondaries`, when kept) and the pair's best connection, ends
  // in entity order.
  void recordCandidate(std::vector<KestUtil::SpinLock>& locks, std::uint32_t a,
                       const KestGeometry::Vec3& pa, EncodedPrimitive ea, std::uint32_t b,
                       const KestGeometry::Vec3& pb, EncodedPrimitive eb, double c, bool blocked,
                       bool secondaries);
  // Virtual net `net` at p to conductor face F of b, D from F's plane and in the pair's range:
  // the foot on F (on its cylinder where F has one), recorded with a secondary when on the
  // face and inside the domain.
  void recordFaceCandidate(std::vector<KestUtil::SpinLock>& locks, const ElectricNetVirtualNet& net,
                           std::uint32_t a, const KestGeometry::Vec3& p, EncodedPrimitive ea,
                           std::uint32_t b, const KestGeometry::kest_Face& F, double D);
  // Virtual net `net` at p to q (primitive eb) on conductor edge E of b, D apart and in the
  // pair's range: q moved onto the edge's cylinder where it has one, recorded when inside the
  // domain.
  void recordEdgeCandidate(std::vector<KestUtil::SpinLock>& locks, const ElectricNetVirtualNet& net,
                           std::uint32_t a, const KestGeometry::Vec3& p, EncodedPrimitive ea,
                           std::uint32_t b, const KestGeometry::kest_Halfedge& E, KestGeometry::Vec3 q,
                           EncodedPrimitive eb, double D, bool secondaries);
  // --- end of virtual-net connections ---

  // --- insulator edge groups, slots and vertex nodes ---
  // Edge groups on insulator edges within the reach of an active source or floating
  // conductor, slots spaced at the sampling distance, vertex nodes at their ends, and one
  // not-computed entry per conductor whose proximity grid holds the node.
  void initializeInsulators();
  // How a node's lookup ended: beyond every reach, inside some conductor's grid, or within a
  // reach yet in no grid (the statistic's rejected sample).
  enum class Lookup : std::uint8_t { Far, Found, Rejected };
  // Fills the node's entries; the node becomes inactive (generation 0) unless Found.
  // `reachBoxes` holds the boxes, grown by their reach, of the active conductors that are not
  // pure targets. Reads shared state only: lookups of different nodes may run side by side.
  template <class Node>
  Lookup lookupConductors(Node& node, const KestGeometry::Vec3& p, const BoxBuckets& reachBoxes) const;
  // Calls f(node id, node, position, half-edge or null, vertex or null) for the nodes of
  // group g: its origin vertex node, its slots, its other vertex node; the vertex nodes only
  // when g owns them, unless `allVertices`.
  template <class F>
  void forEachNodeOfGroup(int g, bool allVertices, F&& f);
  // The closest point of conductor k visible from P (a slot on h or the vertex v) with a
  // squared distance within [a^2, b^2] up to small biases. `whole`: the caller knows that the
  // voxels within b around P hold all of k's elements, which are then taken without asking.
  // `collected`: the caller collected k's faces and edges within b around P already (as the voxels
  // answer them, first the faces, then the edges).
  bool closestConductorPoint(std::uint32_t k, const KestGeometry::Vec3& P,
                             const KestGeometry::kest_Halfedge* h, const KestGeometry::kest_Vertex* v,
                             double a, double b, double& distance, KestGeometry::Vec3& Q,
                             EncodedPrimitive& x, bool whole = false,
                             const std::pair<const std::vector<int>*, const std::vector<int>*>& collected = {}) const;
  void precomputeConductorToSlots();
  // An entry of a node still to be filled with its closest point on a conductor.
  struct PendingEntry {
    SlotPrecomputation* entry;
    KestGeometry::Vec3 position;
    const KestGeometry::kest_Halfedge* edge;
    const KestGeometry::kest_Vertex* vertex;
    double budget;  // the search's reach
  };
  // Fills the entries of group g's nodes for conductor a; with `pending`, lists them there
  // instead, in node order, for the caller to fill.
  // Where the conductors' entries can answer, for leaving out the entries of nodes beyond
  // every other conductor's reach (defined with the pass).
  struct SlotRegion;
  std::unique_ptr<SlotRegion> regionOfSlots() const;
  // Boxes (ordered by their place in `list`) holding every point a search on conductor c can
  // answer, by element; false when some answer may lie outside them.
  bool answerBoxesOf(std::uint32_t c, std::vector<NearestBoxTree::Box>& list) const;
  // Conductor c's answer boxes and their tree, taken from the slot region while one is set:
  // false, with the list left as it is, when they are not all boxed or none.
  bool answerTreeOf(std::uint32_t c, std::vector<NearestBoxTree::Box>& list, NearestBoxTree& tree) const;
  // The slot region of the running conductor-to-slots stage (its boxes are made once).
  const SlotRegion* stageRegion = nullptr;
  // The budgets of conductor a's entries at the points with this pass's region (reach
  // without one).
  std::vector<double> entryBudgets(std::uint32_t a, const std::vector<KestGeometry::Vec3>& points, double reach) const;
  void precomputeEdgeGroupToConductor(int g, std::uint32_t a, ClearanceConductorToSlotsStatistic& statistic,
                                      std::vector<PendingEntry>* pending = nullptr,
                                      const SlotRegion* region = nullptr);
  void fillPendingEntry(const PendingEntry& p, std::uint32_t a, ClearanceConductorToSlotsStatistic& statistic) const;
  // --- end of insulator edge groups, slots and vertex nodes ---

  // --- distribution steps ---
  // What the distributions since the last pre-computation wrote, so that the walks of one
  // source visit only the records it reached. Off until a pre-computation finishes (every
  // walk then covers all records, as it must for records set up by other means).
  // The walks' indices over the pre-computed graph: fixed until the next pre-computation, so
  // the sources side by side share them.
  struct DistributionIndex {
    std::vector<std::int32_t> groupOfSlot;
    std::vector<std::vector<int>> groupsOfVertex;     // the groups that visit the vertex node
    std::vector<std::vector<int>> groupsOfConductor;  // ascending: owned active nodes list it
    // Beside each entry of groupsOfConductor: the conductor's proximity grid meets the
    // group's edge.
    std::vector<std::vector<std::uint8_t>> conductorMeetsGroup;
    std::vector<std::uint8_t> groupHasNodes;
    std::vector<KestGeometry::Vec3> slotPosition;  // each slot's point on its group's edge
  };
  struct DistributionTrace {
    bool on = false;
    bool fullCleanup = true;  // the next cleanupSlots walks every record once
    std::vector<std::int32_t> conductors, slots, vertices, groups;  // touched, unordered
    std::vector<std::uint8_t> conductorMark, slotMark, vertexMark, groupMark;
    std::shared_ptr<const DistributionIndex> index;  // set while on
    // The flagging that last computed a group's fields; groups it did not compute hold
    // every node at the largest distance.
    std::vector<std::uint32_t> groupFlagged;
    std::uint32_t flagging = 0;
    // The generation (0 none), maximum distance and updated groups of the slot-to-conductor
    // pass's flagging, kept until a slot or vertex node is written: the slot-to-slot pass of
    // that generation flags the same.
    std::uint32_t flaggedGeneration = 0;
    double flaggedMaximum = 0.0;
    std::vector<int> flaggedUpdated;
    // The slot-to-slot pass's voxel searches for the groups around each edge group, by
    // radius; shared by the distributions running side by side (set while on).
    std::shared_ptr<GroupsAroundMemo> around;
    // Entry states for the memory report, kept as entries are filled.
    std::int64_t none = 0, found = 0, notComputedTotal = 0;
    std::vector<std::int64_t> notComputed;  // per conductor
    std::uint64_t entries = 0, nodes = 0, smallest = 2147483647, largest = 0;
    // Guards the touched lists; each distribution running side by side has its own trace.
    KestUtil::SpinLock lock;
  };
  // Builds the trace's indices over the pre-computed graph and switches it on.
  void prepareDistributionTrace();
  // Records that the distribution wrote the node (thread-safe).
  void touchConductor(std::uint32_t i);
  void touchSlot(std::int32_t i);
  void touchVertex(std::int32_t i);
  // Touches the slot or vertex node with this node id.
  void touchNode(std::int32_t id);
  // The group's highest distance as the last flagging left it; a group no node of which the
  // current source reached holds every node at the largest distance.
  float groupHighest(int g) const;
  void cleanupSlots();
  void connectSourceToConductor();
  void connectSourceToSlot();
  void flagUpdatedEdgeGroups(int g, std::uint32_t u);
  // flagUpdatedEdgeGroups for every group (the groups the source reached, with the trace on),
  // in parallel only when there are many; answers the updated groups, ascending.
  std::vector<int> flagAllEdgeGroups(std::uint32_t u);
  // Loops over fewer edge groups than this run on the calling thread: their bodies are too
  // short to pay for a parallel region.
  static constexpr int kParallelGroups = 256;
  // Flagging a group reads a few nodes: a region pays only over very many groups.
  static constexpr int kParallelFlagGroups = 16384;
  // The passes of one generation work on the groups and conductors one source reached: a
  // team is woken only for this many of them (fewer take microseconds on one thread).
  static constexpr int kParallelPassItems = 32;
  // A slot-to-slot walk shares its targets out from this many on, and the pass keeps a team
  // for its walks when they have this many targets together.
  static constexpr int kParallelWalkTargets = 64;
  static constexpr int kParallelTeamTargets = 256;
  // A slot-to-slot pass over this many groups keeps them by grid cells for the walks that
  // would test every group, when it has this many such walks.
  static constexpr int kGroupCellsFrom = 512;
  static constexpr int kGroupCellsFromWalks = 24;
  // The team's other threads look this many groups per thread ahead of the walking one.
  static constexpr int kForeseenGroupsPerThread = 16;
  // The same for the element loops of one closest-point search.
  static constexpr int kParallelElements = 256;
  // Loops over pair records or sources: each item is short, a team pays only over many.
  static constexpr int kParallelRecords = 256;
  // The insulator set-up's passes over every edge or vertex cost a few nanoseconds an item:
  // below this many items a team costs more than it gives.
  static constexpr std::size_t kInsulatorTeamFloor = 64 * std::size_t(kParallelRecords);
  // --- several sources side by side ---
  // The ordinary pass of several sources with more than one thread: each thread distributes
  // whole sources on its own copy of the path records (nodes, groups, links, trace, bound,
  // paths); the pair records, entries and grids are shared and read-only. Results are handed
  // in, progress reported and log lines written in source order, as one after another would.
  void distributeSideBySide(bool base);
  // Fills every entry not computed yet of the active nodes for the active conductors, as the
  // passes would on demand, so that the copies never need to.
  void fillEntriesAhead();
  // body(i) for every i in [0, n) on the calling thread's records. While sources run side by
  // side, the items are offered to the threads that have no source left, each item taken on
  // this source's work copy, and the call returns when all have run; otherwise as
  // KestUtil::dynamic_for(n, 1, wanted, body). The body must not depend on which thread runs
  // an item or in which order; the exception of the lowest failing item leaves after the loop.
  void sharedFor(int n, bool wanted, const std::function<void(int)>& body) const;
  // Whether sharedFor offers the calling thread's items to other threads.
  bool sharesOut() const;
  // Items of shared loops that threads other than their source's took, since construction.
  std::size_t helpedItems() const { return helped.load(std::memory_order_relaxed); }
  // Targets of slot-to-slot walks shared out over threads, since construction.
  std::size_t sharedWalkTargets() const { return sharedWalk.load(std::memory_order_relaxed); }
  // Slot-to-slot walks whose sight answers other threads worked out ahead, since construction.
  std::size_t foreseenWalks() const { return foreseenWalk.load(std::memory_order_relaxed); }
  // Slot-to-slot walks that found a thread still looking ahead at their group and read its
  // sight answers under the group's lock, since construction.
  std::size_t lockedTableWalks() const { return lockedTableWalk.load(std::memory_order_relaxed); }
  struct Helpers;
  // The entries of a slot or vertex node by node id, from the engine's own graph: the copies
  // that sources side by side work on leave them out, as a distribution only reads them.
  std::vector<SlotPrecomputation>& entriesOf(std::int32_t id) const {
    return const_cast<ClearanceGraph&>(m_graph).entriesOf(id);
  }
  struct SourceWork;
  // The records the calling thread distributes on: its source work's while the sources run
  // side by side, else the engine's own.
  struct EntityPointMemo;
  struct Live {
    ClearanceGraph& graph;
    DistributionTrace& trace;
    double& maximumDistance;
    ClearancePathLists& paths;
    std::vector<std::uint32_t>& pathTargets;
    std::shared_ptr<EntityPointMemo>& entityPoints;
    std::uint32_t& lastGeneration;
  };
  Live live() const;
  // Whether the ordinary pass may distribute several sources side by side (the stages are
  // this class's own).
  bool sourcesSideBySide = false;
  mutable std::atomic<std::size_t> helped{0};
  std::atomic<std::size_t> sharedWalk{0};
  std::atomic<std::size_t> foreseenWalk{0};
  std::atomic<std::size_t> lockedTableWalk{0};
  std::chrono::microseconds lookAheadPause{0};
  int sharedHoldSource = -1;
  bool reachBound = true;
  bool regionCut = true;
  std::size_t insulatorTeamFloor = kInsulatorTeamFloor;
  double regionFactor = 1.0;
  bool collectedReversed = false;
  bool boxFloors = true;
  double boxFloorFactor = 1.0;
  bool narrowedSearches = true;
  double narrowFactor = 1.0;
  mutable std::atomic<std::size_t> narrowedMade{0};
  bool keptPartAnswers = true;
  mutable std::atomic<std::size_t> keptPartTaken{0};
  int groupCellsFrom = kGroupCellsFrom;
  int groupCellsFromWalks = kGroupCellsFromWalks;
  bool listedNodes = true;
  bool keptSights = true;
  std::size_t keptSightLimit = kKeptSightLimit;
  std::atomic<std::size_t> listedOut{0};
  std::size_t sightMemoLimit = kSightMemoLimit;
  double edgePartnerBound = 1.0;
  double edgeRunBound = 1.0;
  bool blindPartnerRuns = true;
  // What the base pass's overlap stage read and the records it changed, for the group passes.
  struct OverlapHandover;
  std::shared_ptr<OverlapHandover> overlapHandover;
  bool overlapHandoverOn = true;
  std::size_t handedOver = 0;
  bool overlapSkip = true;
  double overlapSkipFactor = 1.0;
  std::size_t overlapEdgesSkipped = 0;
  std::size_t blindConnectionsSkipped = 0;
  // --- end of several sources side by side ---

  bool connectSlotToConductor(std::uint32_t u);
  bool connectConductorToSlot(std::uint32_t u);
  bool connectConductorToConductor(std::uint32_t u);
  bool DistributeSlotToSlot(std::uint32_t u);
  bool StopOutdatedPaths();
  // Fills a not-computed entry of a node for conductor b now (minimum 0, maximum b's reach).
  void fillOnDemand(SlotPrecomputation& e, std::uint32_t b, const KestGeometry::Vec3& p,
                    const KestGeometry::kest_Halfedge* h, const KestGeometry::kest_Vertex* v) const;
  // --- end of distribution steps ---

  // --- path construction and selection ---
  // One vertex of the fine-path layer graph: a whole entity (kind 4, its point chosen by the
  // solver) or a fixed sample point (kind 1).
  struct RefinementPoint {
    static constexpr std::int32_t kEntity = 4;
    static constexpr std::int32_t kPoint = 1;
    std::int32_t kind = kPoint;
    KestGeometry::Vec3 position = kUnsetPoint;
    EncodedPrimitive primitive = kInvalidPrimitive;
    std::int32_t entity = -1;  // kind 4
    double parameter = 0.0;    // kind 1: edge parameter of the sample
    std::int32_t secondary = -1;
    double distance = kLargestDistance;
    std::int32_t successor = -1;
    KestGeometry::Vec3 connection_point = kUnsetPoint;
    EncodedPrimitive connection_primitive = kInvalidPrimitive;
    bool pending = false;  // distance not measured yet; `bound` is at most what it will be
    bool rough = false;    // `bound` holds the entity's hull only; its elements may raise it
    double bound = 0.0;
  };
  using PathPointLayer = std::vector<RefinementPoint>;
  using AcceptedPathKey = std::pair<std::uint32_t, std::uint32_t>;  // (arrival entity, element)
  using AcceptedPaths = std::map<AcceptedPathKey, RefinedPath>;

  // The path along the predecessor chain through the stored node points. 0 built, 1 the
  // chain reaches a link of the target, negative failure.
  int computeGrainPath(std::uint32_t target, const PathCandidate& candidate, RefinedPath& path) const;
  // The shortest unobstructed polyline through sample layers around the chain's nodes.
  // 0 built, 1 a zero-length last segment between touching elements, negative failure.
  int computeFinePath(std::uint32_t target, const PathCandidate& candidate, RefinedPath& path) const;
  // Best distances of `layer` from the solved layer `next` (towards the source).
  // `further`: the layer behind `next`, from which samples of `next` left open are settled.
  // `defer`: `next` is one entity and the layer asking for `layer` next is walked on this
  // thread; the samples then keep a lower bound until it asks.
  void relaxLayer(int& error, PathPointLayer& layer, PathPointLayer& next, PathPointLayer* further,
                  bool defer) const;
  // The best distance of one point of a layer from the solved layer `next`.
  void relaxPoint(int& error, RefinementPoint& q, PathPointLayer& next, PathPointLayer* further) const;
  // A box around every point a search on conductor k can answer (its corners and its faces'
  // partners', widened by the surface tolerance); false when there is none to rely on.
  bool entityHull(std::uint32_t k, KestGeometry::Vec3& low, KestGeometry::Vec3& high) const;
  // Conductor k's hull and the elements a search on it can answer from (defined with the
  // refinement).
  struct ConductorBounds;
  // Conductor k's bounds, computed now.
  void boundsOf(std::uint32_t k, ConductorBounds& bounds) const;
  // Conductor k's bounds as the pass keeps them, or computed into `local` while another thread
  // is keeping them; null without a pass or for no such conductor.
  const ConductorBounds* boundsFor(std::uint32_t k, ConductorBounds& local) const;
  // Starts the pass's kept bounds and answers for n conductors unless they exist: once the
  // conductor nodes are final, before the pass's searches.
  void keepPassBounds(std::size_t n);
  // Conductor k's bounds as the pass keeps them, kept now when no other thread is keeping
  // them; null without them.
  const ConductorBounds* keptBounds(std::uint32_t k) const;
  // Whether the hull of `bounds` lies so far from P that no point of it comes within the band
  // of a search within b (its top b * b + 0.03 less the lesser bias).
  static bool hullBeyondBand(const ConductorBounds& bounds, const KestGeometry::Vec3& P, double b);
  // Whether W lies off the box of face i of the `faces` faces the bounds were kept from and
  // its partner's: the face cannot take W as on its surface.
  static bool offFace(const ConductorBounds& bounds, std::size_t faces, std::size_t i, const KestGeometry::Vec3& W);
  // A convex conductor edge off any cylinder: its index in the node's edge list and its box.
  struct EdgeBox {
    int index;
    KestGeometry::Vec3 low, high;
  };
  // The convex edges of the bounds' conductor off cylinders with their boxes and, into
  // `onCylinders`, those on a cylinder, both ascending by index; null when not kept.
  static const std::vector<EdgeBox>* convexEdgeBoxes(const ConductorBounds& bounds,
                                                      const std::vector<int>*& onCylinders);
  // Beside each edge of `onCylinders`: a box holding every point a search answers on it
  // (unbounded when unknown); null when not kept.
  static const std::vector<EdgeBox>* cylinderEdgeBoxes(const ConductorBounds& bounds);
  // That box for edge h on cylinder surface `cylinder`, named `index`.
  EdgeBox cylinderEdgeBox(int index, const KestGeometry::kest_Halfedge& h, int cylinder) const;
  // The same boxes in a tree walked nearest first; null when not kept.
  static const NearestBoxTree* convexEdgeTree(const ConductorBounds& bounds);
  // The boxes of cylinderEdgeBoxes in a tree by their place in that list, and into `unboxed`
  // the places of those without finite corners; null when not kept.
  static const NearestBoxTree* cylinderEdgeTree(const ConductorBounds& bounds, const std::vector<int>*& unboxed);
  // The plane faces of the bounds' conductor (of `faces` faces) by their boxes in a tree, the
  // other faces' indices into `offPlanes` and the longest plane face normal; null when not kept.
  static const NearestBoxTree* planeFaceTree(const ConductorBounds& bounds, std::size_t faces,
                                             const std::vector<int>*& offPlanes, double& longestNormal);
  // At most the distance of any point pointToEntity can answer on conductor k for P (0 when
  // nothing is known).
  double entityFloor(std::uint32_t k, const KestGeometry::Vec3& P) const;
  // The visible point of entity k closest to P on a vertex or edge `primitive`, within budget.
  // Answers are kept for the current source's refinement (the same samples recur for every
  // target reached through the same nodes).
  bool pointToEntity(const KestGeometry::Vec3& P, EncodedPrimitive primitive, std::uint32_t k,
                     double budget, double& distance, KestGeometry::Vec3& Q,
                     EncodedPrimitive& x) const;
  // pointToEntity's answer within budget where it lies within `reach` (at most the budget),
  // searched only that far; false, with nothing kept, when no point comes that near.
  bool pointToEntityWithin(const KestGeometry::Vec3& P, EncodedPrimitive primitive, std::uint32_t k,
                           double budget, double reach, double& distance, KestGeometry::Vec3& Q,
                           EncodedPrimitive& x) const;
  // Whether the path may bend at slot or vertex node `id` towards the target point of `entry`.
  bool isValidSlotBend(std::int32_t id, const SlotPrecomputation& entry) const;
  // Drops segments shorter than 1e-5, moving their ends onto the neighbouring segment.
  static void removeDegenerateSegments(std::vector<PathSegment>& segments);
  // The last bend wraps around the solid and does not touch the target itself.
  bool isValidLastBend(const RefinedPath& path, std::uint32_t target) const;
  // The last bend is an insulator vertex whose edges already carry an accepted path.
  bool isCoveredByAcceptedPath(const RefinedPath& path, const AcceptedPaths& accepted) const;
  // An accepted path of the same arrival runs beside this one: as many segments, each parallel
  // to its counterpart with the same length, their ends on the same elements or on one surface
  // (the equal corner-to-corner links between two facing faces count once).
  bool isParallelToAcceptedPath(const RefinedPath& path, const AcceptedPaths& accepted) const;
  // A direct link (one segment) that gets shorter when one of its ends slides along the
  // planar faces around it: not a local shortest connection (such as a link from inside a
  // flat face that leaves it obliquely).
  bool isShortenedBySliding(const RefinedPath& path) const;
  // The source's departure element of the chain from node `id`; -1 when it does not end there.
  std::int32_t sourceElementOf(std::int32_t id) const;
  // The chain from `id` passes the target (or ends anywhere but at the source).
  bool chainPassesTarget(std::int32_t id, std::uint32_t target) const;
  // The entity of the first link on the chain from `id`; -1 none.
  std::int32_t arrivalEntityOf(std::int32_t id) const;
  // Selects, refines and stores the current source's paths per target in Paths.
  void computePaths();
  // --- end of path construction and selection ---

  const KestGeometry::KestMesh& mesh;
  const MeshRayScene& scene;
  const Domain& domain;
  bool isGlobalDomain;
  std::unique_ptr<ClearanceConfigAdapter> config;    // destroyed after the results adapter
  std::unique_ptr<ClearanceResultsAdapter> results;
  EcadContextSelector ecadContext;
  KestUtil::ProgressObserver& progress;
  ClearanceOptions options;
  ClearanceDebugModules& debugModules;
  bool galopPass = false;
  bool severalSources = false;
  double maximumDistance = 0.0;
  double galopFloor = 0.0;  // the ordinary pass's maximumDistance, kept for the GALOP pass
  int progressCount = 0;
  std::set<std::uint32_t> sources;
  // Whether a source of `sources` has a GALOP partner, asked once a pass (the set and the
  // requirements stay the same through it); -1 until asked.
  mutable std::int8_t sourcesGalop = -1;
  bool sourcesHaveGalop() const {
    if (sourcesGalop < 0) sourcesGalop = config->sources_have_galop(sources) ? 1 : 0;
    return sourcesGalop != 0;
  }
  ClearanceGraph m_graph;
  std::vector<bool> conductorsToPrecompute;
  ClearancePathLists Paths;  // refined paths of the current source, by target
  // The targets whose Paths list computePaths may have filled, ascending: the others are
  // empty, and the hand-in and the next computePaths walk only these.
  std::vector<std::uint32_t> pathTargets;
  LineOfSight lineOfSight;
  ClearanceVoxels voxels;
  ConductorBoolVoxels conductorVoxels;
  std::uint32_t lastGeneration = 3;  // the generation counter when the last distribution ended
  // Mutable: the on-demand entry fill, a const search, keeps the entry counts.
  mutable DistributionTrace trace;
  std::shared_ptr<EntityPointMemo> entityPoints;  // the refinement's pointToEntity answers
  // The refinement's widest closest-point searches, for every source since the conductor
  // nodes were built.
  std::shared_ptr<EntityPointMemo> passEntityPoints;
  // Slot-to-slot sight answers of the graph of the last pre-computation; none until one
  // finishes.
  std::unique_ptr<NodeSightCache> nodeSights;
  // During the conductor-to-slot pass, for each of its conductors of many edges: every edge by
  // its index in the node's list, with its ends' box and whether it lies on a cylinder, so that
  // a search over many collected edges reads one block; empty otherwise.
  struct SlotEdgeLead {
    KestGeometry::Vec3 low, high;
    const KestGeometry::kest_Halfedge* edge = nullptr;  // null: not convex, never measured
    bool onCylinder = false;
  };
  std::vector<std::vector<SlotEdgeLead>> slotEdgeLeads;
  // What every node id of that graph stands for (the groups' edges and end nodes, the
  // slots' elements and places, the vertex nodes' elements), as nodeLayout lists it.
  std::vector<std::uint64_t> nodeSightLayout;
  // The answers of an earlier graph of the same computation, kept while a later
  // pre-computation builds its graph: they serve it when its nodes are laid out alike (the
  // mesh and its sight tests stay), as in the contexts of one board.
  std::unique_ptr<NodeSightCache> keptNodeSights;
  std::vector<std::uint64_t> keptNodeSightLayout;
  // The boxes and element lists of the first whole build of this computation's conductor
  // nodes: every later whole build of its contexts gives the same. Held by the graph while
  // `wholeNodesInGraph`, moved aside here when a context ends or refills its lists.
  std::vector<ConductorNode> keptWholeNodes;
  bool wholeNodesInGraph = false;
  // Moves the graph's whole lists aside, where they are whole and nothing holds them yet.
  void keepWholeNodes();
  std::vector<std::uint64_t> nodeLayout() const;
  // Moves the sight answers aside for the next graph of this computation.
  void keepNodeSights();

 private:
  // The parallel bodies. The overlap recording holds one lock per pair record and the place
  // (entity, edge) of the crossing each record holds: the earliest place stays, as if the
  // edges ran one after another.
  struct OverlapRecording;
  void edgeThroughFaceOverlaps(std::uint32_t q, std::uint32_t edge, const std::set<int>& partners,
                               bool allPartners, OverlapRecording& recording);
  // The pair records' locks, and for each record the place in the entity, element and
  // candidate order of the connection it holds: of equal distances the earlier one stays, as
  // if the entities ran one after another.
  struct PairRecording;
  // One thread's pass over an entity's vertices: the partners whose records take part, and
  // the surface-test answers of the feet (vertices in line along a face's normal share their
  // foot on it).
  struct VertexMemo;
  void vertexToFaceDistances(std::uint32_t p, std::uint32_t vertex, PairRecording& recording,
                             VertexMemo& memo);
  // Line-of-sight answers of one entity's edge connections that end at a vertex: neighbouring
  // edges meet the same connection again.
  struct SightMemo;
  void edgeToEdgeDistances(std::uint32_t p, std::uint32_t edge, PairRecording& recording,
                           SightMemo& memo);
};

}  // namespace KestElectrics
