/*
 * Turns the state of a clearance computation into data for debug views and owns the modules that
 * hold it. The distance field flattens the graph and the found paths into float points and
 * segments and then publishes them, while the slot selection keeps a snapshot of the graph for
 * later use. Both do nothing unless they are active. ClearanceDebugModules holds one module of
 * each of four kinds, never null after construction, and forwards view, resource and reset calls
 * to those concerned.
 */
#include "electrics/src/Clearance/ClearanceDebugModules.h"

#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceConfigAdapter.h"
#include "electrics/src/Clearance/ClearanceDebugSnapshot.h"
#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Kernels/DistanceKernels.h"

namespace KestElectrics {

namespace {

// The casts are explicit because brace initialization rejects an implicit narrowing to float. The
// result is for display and has only float precision.
DebugPoint narrow(const KestGeometry::Vec3& p) { return {float(p.x), float(p.y), float(p.z)}; }

DebugSegment segment(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b) { return {narrow(a), narrow(b)}; }

}  // namespace

// --- statistics ---

std::unique_ptr<ClearanceConductorToSlotsStatistic> ClearanceDebugStatistics::createConductorToSlotsStatistic() {
  return std::make_unique<ClearanceConductorToSlotsStatistic>();
}

std::unique_ptr<ClearanceInsulatorStatistic> ClearanceDebugStatistics::createInsulatorStatistic() {
  return std::make_unique<ClearanceInsulatorStatistic>();
}

// Gives the same type as createVoxelsOutput; only the factory called tells the two outputs apart.
// Each call makes a new object that the caller owns.
std::unique_ptr<ClearanceStatisticOutput> ClearanceDebugStatistics::createConductorVoxelsOutput() {
  return std::make_unique<ClearanceStatisticOutput>();
}

std::unique_ptr<ClearanceStatisticOutput> ClearanceDebugStatistics::createVoxelsOutput() {
  return std::make_unique<ClearanceStatisticOutput>();
}

std::unique_ptr<ClearanceRefinementStatistic> ClearanceDebugStatistics::createRefinementStatistic() {
  return std::make_unique<ClearanceRefinementStatistic>();
}

// --- distance field ---

void ClearanceDebugDistanceField::collect(const KestGeometry::KestMesh& mesh,
                                          const ClearanceConfigAdapter& entities,
                                          PredecessorPosition predecessor, const ClearanceGraph& graph,
                                          const std::vector<std::vector<ClearancePathRecord>>& paths) {
  // When inactive, the lists of an earlier collect stay as they are and nothing is published.
  if (!isActive()) return;
  const VirtualNetRanges& nets = entities.virtual_net_ranges();
  edgeSegments.clear();
  edgeSegments.reserve(graph.EdgeGroups.size());
  for (const EdgeGroup& g : graph.EdgeGroups) {
    // Groups without an edge are skipped, so an index into edgeSegments need not match the index
    // in EdgeGroups.
    if (g.edge != nullptr) edgeSegments.push_back(segment(g.edge->origin->position, end_vertex(*g.edge).position));
  }

  // Starts from the origin, so a node for which nodePosition writes no position is shown at (0, 0,
  // 0).
  const auto position = [&](std::int32_t id) {
    KestGeometry::Vec3 p(0, 0, 0);
    graph.nodePosition(id, mesh, nets, p);
    return p;
  };
  // Adds one node to nodePoints. `before` is the predecessor's id, which the callback turns into a
  // position.
  const auto point = [&](std::int32_t kind, const KestGeometry::Vec3& at, std::uint32_t generation,
                         std::int32_t before) {
    DebugNodePoint n;
    n.kind = kind;
    n.position = narrow(at);
    n.generation = std::int32_t(generation);
    // The callback itself may be empty, and it may have no position for the id. In both cases the
    // predecessor fields keep their defaults.
    if (const std::optional<KestGeometry::Vec3> p = predecessor ? predecessor(before) : std::nullopt) {
      n.predecessor = narrow(*p);
      n.hasPredecessor = true;
    }
    nodePoints.push_back(n);
  };
  // Points are stored by kind: slots (1), then vertices (0), then conductors (2). With 2 slot, 3
  // vertex and 1 conductor nodes, entries 0-1 are slots, 2-4 vertices and 5 the conductor.
  nodePoints.clear();
  nodePoints.reserve(graph.SlotNodes.size() + graph.VertexNodes.size() + graph.ConductorNodes.size());
  for (std::size_t i = 0; i < graph.SlotNodes.size(); ++i) {
    const SlotNode& s = graph.SlotNodes[i];
    point(1, position(graph.slotNodeId(std::int32_t(i))), s.generation, s.predecessor);
  }
  for (std::size_t i = 0; i < graph.VertexNodes.size(); ++i) {
    const VertexNode& v = graph.VertexNodes[i];
    point(0, position(graph.vertexNodeId(std::int32_t(i))), v.generation, v.predecessor);
  }
  // Conductor nodes carry their own reach_point, so no lookup by node id is needed.
  for (const ConductorNode& c : graph.ConductorNodes) point(2, c.reach_point, c.generation, c.predecessor);

  pairSegments.clear();
  secondarySegments.clear();
  pairSegments.reserve(graph.ConductorPrecomputations.size());
  secondarySegments.reserve(graph.ConductorPrecomputations.size());
  // pairSegments and secondarySegments grow together: entry k of both comes from precomputation k,
  // and a pair without secondaries still gets an empty list.
  for (const ConductorPrecomputation& r : graph.ConductorPrecomputations) {
    pairSegments.push_back(segment(r.first_point, r.second_point));
    std::vector<DebugSegment>& list = secondarySegments.emplace_back();
    list.reserve(r.secondaries.size());
    for (const ConductorSecondary& s : r.secondaries) list.push_back(segment(s.first_point, s.second_point));
  }

  // Grouped by the conductor reached, not by the node the segment starts from. The lists must
  // exist before reach() indexes them.
  reachSegments.assign(graph.ConductorNodes.size(), {});
  // `node` is generic because slot nodes and vertex nodes both carry precomputations.
  const auto reach = [&](std::int32_t id, const auto& node) {
    const KestGeometry::Vec3 at = position(id);
    for (const SlotPrecomputation& e : node.precomputations) {
      // An entry whose conductor index lies outside the conductor nodes is dropped rather than
      // written past the end.
      if (e.conductor() < reachSegments.size()) reachSegments[e.conductor()].push_back(segment(at, e.point));
    }
  };
  for (std::size_t i = 0; i < graph.SlotNodes.size(); ++i) reach(graph.slotNodeId(std::int32_t(i)), graph.SlotNodes[i]);
  for (std::size_t i = 0; i < graph.VertexNodes.size(); ++i) {
    reach(graph.vertexNodeId(std::int32_t(i)), graph.VertexNodes[i]);
  }

  pathSegments.clear();
  for (const auto& list : paths) {
    for (const ClearancePathRecord& p : list) {
      // Segments of all paths go into one flat list, so the borders between paths are not kept.
      for (const PathSegment& s : p.segments) pathSegments.push_back(segment(s.start, s.end));
    }
  }
  // Comes last, so that what is published has every list from the same graph.
  publishGeometry();
}

// --- slot selection ---

ClearanceDebugSlotSelection::ClearanceDebugSlotSelection() = default;
// Defined here because destroying the snapshot needs its complete type, which this source
// includes.
ClearanceDebugSlotSelection::~ClearanceDebugSlotSelection() = default;

// The graph is copied, so later changes to it do not show in the snapshot. The mesh and the
// adapter are kept by address only and must stay alive for as long as the snapshot is used.
void ClearanceDebugSlotSelection::takeSnapshot(const KestGeometry::KestMesh& mesh,
                                               const ClearanceConfigAdapter& entities,
                                               const ClearanceGraph& graph) {
  if (!isActive()) return;
  auto copy = std::make_unique<ClearanceDebugSnapshot>();
  copy->mesh = &mesh;
  copy->entities = &entities;
  copy->graph = graph;
  // Replaces the old snapshot only once the new one is complete; if copying the graph throws, the
  // old one stays.
  m_snapshot = std::move(copy);
}

// Does not ask isActive(), so a snapshot can be dropped after the module has been switched off.
void ClearanceDebugSlotSelection::clearSnapshot() { m_snapshot.reset(); }

// --- module set ---

ClearanceDebugModules::ClearanceDebugModules()
    : ClearanceDebugModules(std::make_unique<ClearanceDebugStatistics>(),
                            std::make_unique<ClearanceDebugDistanceField>(),
                            std::make_unique<ClearanceDebugSlotSelection>(),
                            std::make_unique<ClearanceDebugVoxelization>()) {}

// A null argument is replaced by a default module. The other methods rely on this and use the four
// pointers without a check, so a caller can supply just the modules it wants to replace.
ClearanceDebugModules::ClearanceDebugModules(std::unique_ptr<ClearanceDebugStatistics> statistics,
                                             std::unique_ptr<ClearanceDebugDistanceField> distance_field,
                                             std::unique_ptr<ClearanceDebugSlotSelection> slot_selection,
                                             std::unique_ptr<ClearanceDebugVoxelization> voxelization)
    : m_statistics(statistics ? std::move(statistics) : std::make_unique<ClearanceDebugStatistics>()),
      m_distance_field(distance_field ? std::move(distance_field)
                                      : std::make_unique<ClearanceDebugDistanceField>()),
      m_slot_selection(slot_selection ? std::move(slot_selection)
                                      : std::make_unique<ClearanceDebugSlotSelection>()),
      m_voxelization(voxelization ? std::move(voxelization) : std::make_unique<ClearanceDebugVoxelization>()) {}

// The explicit resets fix the order of destruction, voxelization first and statistics last,
// whatever order the members are declared in.
ClearanceDebugModules::~ClearanceDebugModules() {
  m_voxelization.reset();
  m_slot_selection.reset();
  m_distance_field.reset();
  m_statistics.reset();
}

// True as soon as one module is active; the modules are asked in turn and the rest are not asked
// after the first yes.
bool ClearanceDebugModules::anyActive() const {
  return m_statistics->isActive() || m_distance_field->isActive() || m_slot_selection->isActive() ||
         m_voxelization->isActive();
}

// Drops collected data but keeps the module objects, so pointers to them stay valid. The
// statistics module is not touched.
void ClearanceDebugModules::reset() {
  m_distance_field->resetData();
  m_slot_selection->clearSnapshot();
  m_voxelization->resetData();
}

// Only the distance field and the voxelization take part in the view and resource calls, here and
// in the three methods below.
void ClearanceDebugModules::initializeView() {
  m_distance_field->initializeView();
  m_voxelization->initializeView();
}

void ClearanceDebugModules::resizeView(unsigned width, unsigned height) {
  m_distance_field->resizeView(width, height);
  m_voxelization->resizeView(width, height);
}

void ClearanceDebugModules::createResources() {
  m_distance_field->createResources();
  m_voxelization->createResources();
}

void ClearanceDebugModules::releaseResources() {
  m_distance_field->releaseResources();
  m_voxelization->releaseResources();
}

// Gives the same set as the default constructor: four default modules, owned by the returned
// object.
std::unique_ptr<ClearanceDebugModules> create_debug_modules() {
  auto voxelization = std::make_unique<ClearanceDebugVoxelization>();
  auto slotSelection = std::make_unique<ClearanceDebugSlotSelection>();
  auto distanceField = std::make_unique<ClearanceDebugDistanceField>();
  auto statistics = std::make_unique<ClearanceDebugStatistics>();
  return std::make_unique<ClearanceDebugModules>(std::move(statistics), std::move(distanceField),
                                                 std::move(slotSelection), std::move(voxelization));
}

}  // namespace KestElectrics
