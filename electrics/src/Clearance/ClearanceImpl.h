#pragma once
// The clearance engine: owns the graph and path lists of one computation and drives its
// passes. A computation runs one context pass for the base context and one per ECAD group;
// each pass pre-computes once for all its sources, distributes each source in turn, hands
// the source's paths to the results adapter and, where GALOP pairs lack a path, repeats with
// the GALOP pass. Progress goes to level 1 as "Clearance"; a recorded finish state of the
// observer cancels, and the run returns what was handed in until then.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "electrics/src/Clearance/ClearanceConfigAdapter.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Clearance/ClearanceResultsAdapter.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Clearance/EcadContextSelector.h"

namespace KestElectrics {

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
  bool is_cancelled() const;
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
  bool nodePosition(std::int32_t id, KestGeometry::Vec3& out) const {
    return m_graph.nodePosition(id, mesh, config->virtual_net_ranges(), out);
  }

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
  void createDebugging() const;
  // Sends progressCount on level 1, then counts it up.
  void report_progress();

  // --- stages ---
  // The pre-computation of a context pass: conductor nodes and pair table, voxel grids,
  // conductor-pair and virtual-net connections, reach, insulator edge groups with their slots
  // and vertex nodes, conductor-to-slot points. Those stages are not built yet; this accounts
  // the pass's two progress steps (several sources, base context) and builds nothing.
  virtual void precompute();
  // The distribution of the current source (all sources with -1): source connection,
  // generations of relaxation, path selection, then hand_in_paths. Not built yet: it finds
  // no paths and hands in nothing.
  virtual void distribute();
  // Whether the GALOP pass has pairs to search, for the current source or, with -1, for any
  // source. Not built yet: no pass is needed.
  virtual bool galop_needed() const;

  // Hands the current source's Paths to the results adapter as records, one list per
  // target. A failure marks the progress observer failed before it propagates.
  void hand_in_paths(std::uint32_t source);

  // The line-of-sight tests, the clearance voxel grid and the conductor proximity grids join
  // these members with the pre-computation stages that build them.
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
  int progressCount = 0;
  std::set<std::uint32_t> sources;
  ClearanceGraph m_graph;
  std::vector<bool> conductorsToPrecompute;
  ClearancePathLists Paths;  // refined paths of the current source, by target
};

}  // namespace KestElectrics
