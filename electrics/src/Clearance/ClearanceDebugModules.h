#pragma once
// The clearance engine's diagnostic modules: a statistics factory whose objects each stage
// feeds with events and texts, a distance-field module that takes the geometry of the last
// distribution for display, a slot-selection module that keeps a copy of the distribution
// state, and a voxelization module that takes the voxel grid. The modules this system creates
// are inert: every query answers no, every event is ignored and every text producer is
// dropped without being called. A diagnostic derives from them and reports itself active.
//
// Statistics objects of the conductor-to-slots stage and `conductorConnection` are called
// from OpenMP worker threads; a module that records them must be thread-safe.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "electrics/src/Primitives/PathSegment.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class ClearanceConfigAdapter;
class ClearanceVoxels;
struct ClearanceGraph;
struct ClearancePathRecord;

// A text built only when the receiver calls it; the receiver owns it.
using TextProducer = std::function<std::wstring()>;

// A sink for a stage's description text.
class ClearanceStatisticOutput {
 public:
  virtual ~ClearanceStatisticOutput() = default;
  virtual void write(TextProducer text) { (void)text; }
};

// Events of the conductor-to-slots pre-computation.
class ClearanceConductorToSlotsStatistic {
 public:
  virtual ~ClearanceConductorToSlotsStatistic() = default;
  virtual void conductorStarted() {}
  virtual void edgeGroupOutsideReach() {}
  // `count` more groups outside reach, told at once; a statistic that counts the groups outside
  // reach overrides both.
  virtual void edgeGroupsOutsideReach(std::size_t count) { (void)count; }
  virtual void edgeGroupWithinReach() {}
  virtual void edgeGroupRejectedByVoxels() {}
  virtual void edgeGroupAccepted() {}
  virtual void entryComputed() {}
  virtual void conductorFound(bool found) { (void)found; }
  virtual void conductorFinished(std::uint32_t conductor, std::size_t conductorNodes) {
    (void)conductor;
    (void)conductorNodes;
  }
  virtual void summary(std::size_t edgeGroups, std::size_t slotNodes, std::size_t vertexNodes) {
    (void)edgeGroups;
    (void)slotNodes;
    (void)vertexNodes;
  }
};

// Events of the insulator initialisation.
class ClearanceInsulatorStatistic {
 public:
  virtual ~ClearanceInsulatorStatistic() = default;
  // The insulator edge of this half-edge lies beyond every conductor's reach.
  virtual void edgeDropped(std::size_t halfedge) { (void)halfedge; }
  // A slot found no conductor within reach among `examined` conductor nodes.
  virtual void sampleRejected(std::size_t examined) { (void)examined; }
  virtual void summary(std::size_t edgeGroups, std::size_t slotNodes, std::size_t vertexNodes) {
    (void)edgeGroups;
    (void)slotNodes;
    (void)vertexNodes;
  }
};

// Events of the path selection of one source.
class ClearanceRefinementStatistic {
 public:
  virtual ~ClearanceRefinementStatistic() = default;
  virtual void startCandidate() {}
  virtual void reportRefinement(TextProducer text) { (void)text; }
  virtual void finishCandidate() {}
  virtual void reportGrain(TextProducer text) { (void)text; }
};

// The statistics factory; each created object belongs to the caller for one stage.
class ClearanceDebugStatistics {
 public:
  virtual ~ClearanceDebugStatistics() = default;
  virtual bool isActive() const { return false; }
  virtual void conductorPrecomputationCount(std::size_t count) { (void)count; }
  // A pair's new shortest connection, from the lower-index entity to the higher; a default
  // segment when the pair is reset. Called from parallel loops.
  virtual void conductorConnection(std::size_t pair, const PathSegment& connection) {
    (void)pair;
    (void)connection;
  }
  virtual std::unique_ptr<ClearanceConductorToSlotsStatistic> createConductorToSlotsStatistic();
  virtual std::unique_ptr<ClearanceInsulatorStatistic> createInsulatorStatistic();
  virtual std::unique_ptr<ClearanceStatisticOutput> createConductorVoxelsOutput();
  virtual std::unique_ptr<ClearanceStatisticOutput> createVoxelsOutput();
  virtual std::unique_ptr<ClearanceRefinementStatistic> createRefinementStatistic();
};

// A module that the 3D view drives.
class ClearanceDebugModule {
 public:
  virtual ~ClearanceDebugModule() = default;
  virtual void initializeView() {}
  virtual void resetData() {}
  virtual void releaseResources() {}
  virtual void createResources() {}
  virtual void resizeView(unsigned width, unsigned height) {
    (void)width;
    (void)height;
  }
  virtual bool hasViewData() const { return false; }
  virtual void updateView() {}
  virtual bool isActive() const { return false; }
};

// Single-precision geometry for display.
using DebugPoint = std::array<float, 3>;
struct DebugSegment {
  DebugPoint start{};
  DebugPoint end{};
  friend bool operator==(const DebugSegment&, const DebugSegment&) = default;
};
struct DebugNodePoint {
  std::int32_t kind = 0;  // 1 slot, 0 vertex node, 2 conductor node
  DebugPoint position{};
  std::int32_t generation = 0;
  DebugPoint predecessor{};
  bool hasPredecessor = false;
};

// The geometry of the last distribution.
class ClearanceDebugDistanceField : public ClearanceDebugModule {
 public:
  // Node id to its position; nothing for -1 or a node without one.
  using PredecessorPosition = std::function<std::optional<KestGeometry::Vec3>(std::int32_t)>;

  virtual void publishGeometry() {}

  // Fills the lists from the graph and the collected paths (one list per conductor node) when
  // active, then publishes them; `predecessor` is dropped before returning either way.
  void collect(const KestGeometry::KestMesh& mesh, const ClearanceConfigAdapter& entities,
               PredecessorPosition predecessor, const ClearanceGraph& graph,
               const std::vector<std::vector<ClearancePathRecord>>& paths);

  std::vector<DebugSegment> edgeSegments;                  // one per edge group
  std::vector<DebugNodePoint> nodePoints;                  // slots, vertex nodes, conductors
  std::vector<DebugSegment> pairSegments;                  // one per pair record
  std::vector<std::vector<DebugSegment>> secondarySegments;  // per pair record
  std::vector<std::vector<DebugSegment>> reachSegments;    // per conductor node
  std::vector<DebugSegment> pathSegments;
};

// A copy of the distribution state for inspection.
struct ClearanceDebugSnapshot;

class ClearanceDebugSlotSelection {
 public:
  ClearanceDebugSlotSelection();
  virtual ~ClearanceDebugSlotSelection();
  virtual bool isActive() const { return false; }
  virtual void updateSelection() {}

  // When active, replaces the snapshot by a deep copy of the graph (the old one stays when the
  // copy fails).
  void takeSnapshot(const KestGeometry::KestMesh& mesh, const ClearanceConfigAdapter& entities,
                    const ClearanceGraph& graph);
  void clearSnapshot();
  const ClearanceDebugSnapshot* snapshot() const { return m_snapshot.get(); }

 private:
  std::unique_ptr<ClearanceDebugSnapshot> m_snapshot;
};

// The voxel grid of the last pre-computation.
class ClearanceDebugVoxelization : public ClearanceDebugModule {
 public:
  virtual void updateVoxels(const ClearanceVoxels& voxels) { (void)voxels; }
};

// The module set, owned by the caller; the engine keeps a reference. A set built without
// modules holds inert ones, which is what a computation without diagnostics passes.
class ClearanceDebugModules {
 public:
  ClearanceDebugModules();
  ClearanceDebugModules(std::unique_ptr<ClearanceDebugStatistics> statistics,
                        std::unique_ptr<ClearanceDebugDistanceField> distance_field,
                        std::unique_ptr<ClearanceDebugSlotSelection> slot_selection,
                        std::unique_ptr<ClearanceDebugVoxelization> voxelization);
  ClearanceDebugModules(const ClearanceDebugModules&) = delete;
  ClearanceDebugModules& operator=(const ClearanceDebugModules&) = delete;
  // Destroys the modules in reverse order: voxelization first, statistics last.
  ~ClearanceDebugModules();

  ClearanceDebugStatistics& statistics() const { return *m_statistics; }
  ClearanceDebugDistanceField& distance_field() const { return *m_distance_field; }
  ClearanceDebugSlotSelection& slot_selection() const { return *m_slot_selection; }
  ClearanceDebugVoxelization& voxelization() const { return *m_voxelization; }

  // Statistics, distance field, slot selection, voxelization, stopping at the first yes.
  bool anyActive() const;
  // Distance field and voxelization drop their data, the slot selection its snapshot; the
  // statistics keep theirs.
  void reset();
  // The 3D view's calls, forwarded to the distance field and then the voxelization.
  void initializeView();
  void resizeView(unsigned width, unsigned height);
  void createResources();
  void releaseResources();

 private:
  std::unique_ptr<ClearanceDebugStatistics> m_statistics;
  std::unique_ptr<ClearanceDebugDistanceField> m_distance_field;
  std::unique_ptr<ClearanceDebugSlotSelection> m_slot_selection;
  std::unique_ptr<ClearanceDebugVoxelization> m_voxelization;
};

// A new set of inert modules (voxelization, slot selection, distance field, statistics are
// made in this order).
std::unique_ptr<ClearanceDebugModules> create_debug_modules();

}  // namespace KestElectrics
