#pragma once
// The creepage engine: built by create_creepage, run through the Computation interface. A
// run groups the requests by source entity and groove width and propagates each group once
// for its targets and, for GALOP targets it missed, once more up to the GALOP distance.
//
//   ComputationPtr engine = create_creepage(mesh, scene, domain, std::move(filter), nets,
//                                           options, progress, nullptr, classes);
//   ComputationResult result = engine->run(requests, factors);

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Engine/SourceGroups.h"
#include "electrics/src/Creepage/Engine/TargetBestPaths.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Points/PathPointsGarbageCollector.h"

namespace KestUtil {
class ProgressObserver;
}

namespace KestElectrics {

class CreepageImpl : public Computation {
 public:
  static constexpr int kPropagationSwitches = 9;

  CreepageImpl(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene, const Domain& domain,
               const DomainElectricNets& nets, std::unique_ptr<GalopPathFilter> filter,
               std::unique_ptr<CreepageConfigurationAdapter> adapter,
               const CreepageOptions& options, KestUtil::ProgressObserver& progress,
               void* debug_record, const FactorClasses& classes);
  ~CreepageImpl() override;

  ComputationResult run(const std::vector<ComputationRequest>& requests,
                        const DistanceFactors& distance_factors) override;

  const CreepageParameters& parameters() const { return m_parameters; }
  const CreepageState& state() const { return m_state; }
  const TargetBestPaths& reached_targets() const { return m_reached_targets; }
  const CreepageOptions& options() const { return m_options; }
  const CreepageConfigurationAdapter& adapter() const { return *m_adapter; }
  bool galop_pass() const { return m_galop_pass; }
  bool track_galop() const { return m_track_galop; }
  const PrimitiveVoxelGrid& voxel_grid() const { return m_voxel_grid; }
  const std::set<int>& settled_entities() const { return m_settled_entities; }
  std::int32_t current_entity() const { return m_current_entity; }
  double current_distance() const { return m_current_distance; }

  // An electric entity reached at `distance` along `path`, touched at `point`; `extra_point`
  // (may be null) is appended to the path first. Dropped for a negative or settled entity, a
  // point outside the domain, or a distance beyond the entity's limit (the pass's maximum
  // for pass-through entities and in the GALOP pass) plus the creepage error. A pass-through
  // entity reached earlier than before is expanded from the earlier arrival; in the GALOP
  // pass the maximum distance drops to the longest best path once every target has one.
  void register_arrival(int entity, double distance, const PathPoint* path,
                        const SurfacePoint& point, const SurfacePoint* extra_point);

 protected:
  // --- stages of a pass ---
  // Once per run, before the groups: the facet creases of faceted cylinders. Finds none yet.
  virtual void initialize_surfaces();
  // One propagation over the insulating surfaces from the current sources up to the maximum
  // distance; false when cancelled (the state is reset then). Every event goes to
  // process_event.
  virtual bool propagate();
  // The handlers of the propagation's events (entity expansion, fronts across faces, edge
  // and vertex events, groove bridges, arrivals at targets) are not built yet: an event
  // reaches nothing, so a pass finds no paths.
  virtual void process_event(const CreepageEvent& event);
  // A launch: the front traced across its face from a new path point at its origin.
  void process_launch(const LaunchEvent& launch);
  // Entity seed event: the entity is settled and expanded; false when cancelled.
  virtual bool expand_entity(int entity, double distance);
  // Edge-sample event: every window of the sample continues into the edge's face.
  void continue_edge_sample(int halfedge, int sample);

  // --- handlers to come: they reach nothing yet ---
  // Fronts leaving an expanded entity's rim and groove bridges from it.
  virtual void launch_entity_fronts(int entity, double distance);
  // A front traced across its face: the face sweep's targets become arrivals, then the front
  // is carried to its exit.
  virtual void trace_front(const CreepageFront& front, double distance, const PathPoint* path);
  // The front's continuation from its face exit onto the next face.
  virtual void carry_front_to_exit(const CreepageFront& front, double distance,
                                   const PathPoint* path, double reach);
  virtual void turn_around_vertex(const VertexPayload& payload);
  virtual void land_on_edge(const CreepageEdge& edge, const Kind3Payload& payload);
  virtual void sweep_edge(const Kind4Payload& payload);
  virtual void fan_edge(const Kind5Payload& payload);
  virtual void cross_cap(const Kind6Payload& payload);
  // Paths of the ordinary pass just finished, per source, then target, then record.
  virtual std::vector<ClearancePathRecord> pass_results();

  // Every record with segments becomes a ContextPath with the group's groove width.
  void append_context_paths(std::vector<ClearancePathRecord>&& records,
                            std::vector<ContextPath>& out) const;
  void set_maximum_distance(double distance);
  bool cancelled() const;

  KestUtil::ProgressObserver& progress() const { return *m_progress; }
  CreepageState& mutable_state() { return m_state; }
  TargetBestPaths& mutable_reached_targets() { return m_reached_targets; }

 private:
  CreepageState m_state;
  std::unique_ptr<PathPointsGarbageCollector> m_garbage_collector;
  const MeshRayScene* m_scene;
  const Domain* m_domain;
  const DomainElectricNets* m_nets;
  TargetBestPaths m_reached_targets;
  PrimitiveVoxelGrid m_voxel_grid;
  VirtualNetRanges m_virtual_net_ranges;
  KestUtil::ProgressObserver* m_progress;
  std::unique_ptr<CreepageConfigurationAdapter> m_adapter;
  CreepageOptions m_options;
  std::array<bool, kPropagationSwitches> m_propagation_switches;
  CreepageParameters m_parameters;
  std::int32_t m_current_entity = -1;
  double m_current_distance = 0.0;
  std::set<int> m_settled_entities;
  bool m_galop_pass = false;
  bool m_track_galop = false;
  bool m_kernel_flag = false;
  bool m_prune_reached = true;
  std::set<int> m_facet_half_edges;
  std::set<int> m_concave_facet_faces;
};

// Builds the creepage engine. The mesh, scene, domain, nets and progress observer are
// borrowed for the engine's lifetime; the filter is taken over; options and classes are
// copied; `debug_record` is not used.
ComputationPtr create_creepage(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                               const Domain& domain, std::unique_ptr<GalopPathFilter> filter,
                               const DomainElectricNets& nets, const CreepageOptions& options,
                               KestUtil::ProgressObserver& progress, void* debug_record,
                               const FactorClasses& classes);

}  // namespace KestElectrics
