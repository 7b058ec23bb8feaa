#pragma once
// The interface through which the computation controller runs a distance engine, the records
// that cross it, and the clearance engine's options and factory (the diagnostic modules it
// feeds are in ClearanceDebugModules.h).
//
//   auto engine = create_clearance(mesh, scene, domain, global, nets, options, progress, debug);
//   ComputationResult result = engine->run(requests, factors);  // paths + requests back

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "electrics/src/Clearance/ClearanceDebugModules.h"
#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Requirements/ContextPath.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestUtil {
class ProgressObserver;
}

namespace KestElectrics {

class Domain;
class DomainElectricNets;
class HandedPaths;
class MeshRayScene;

// One entity pair to check: first the source, second the target.
struct ComputationRequest {
  ElectricEntityKey pair;
  double groove_width = std::numeric_limits<double>::infinity();  // +infinity: clearance
  double required = 0.0;
  double galop_distance = 0.0;  // 0 or less: the pair is not GALOP-tagged
  double limit = 0.0;           // required distance plus the violation tolerance

  bool is_clearance() const { return groove_width == std::numeric_limits<double>::infinity(); }
  friend bool operator==(const ComputationRequest&, const ComputationRequest&) = default;
};

struct ComputationResult {
  std::vector<ContextPath> paths;
  std::vector<ComputationRequest> requests;  // the requests given to run, unchanged
};

// Per factor class 0..5 (board inner, board outer, material groups I..IIIb).
using DistanceFactors = std::array<double, 6>;

class Computation {
 public:
  virtual ~Computation() = default;
  virtual ComputationResult run(const std::vector<ComputationRequest>& requests,
                                const DistanceFactors& distance_factors) = 0;
};

class Clearance {
 public:
  virtual ~Clearance() = default;
  // Computes for the sources the configuration lists for `source` (none: nothing happens).
  virtual void compute_source(std::uint32_t source) = 0;
  virtual void compute_all() = 0;
};

struct ClearanceOptions {
  double sampling_distance = 0.4;  // "ClearanceError"
  bool collect_secondary = true;
  bool ecad_contexts = true;
  // When valid, the ray scene is still being built as the engine starts: the engine waits for
  // it before it first asks the scene (or checks its mode) and fails with the build's failure.
  std::shared_future<void> scene_ready;
  // When set, the engine takes the count it holds as its OpenMP thread count before each
  // stage (a count below 1 is passed over): a caller can hand it more processors while it
  // runs. Results do not depend on the count.
  std::shared_ptr<const std::atomic<int>> thread_count;
  // When set, copies of the paths go there as they are handed in (HandedPaths.h); the run
  // does not close it.
  std::shared_ptr<HandedPaths> handed_paths;
};

struct ComputationDeleter {
  void operator()(Computation* computation) const;
};
using ComputationPtr = std::unique_ptr<Computation, ComputationDeleter>;

// Deletes a non-null engine through its virtual destructor.
void destroy_computation(Computation* computation);
void destroy_computation_2(Computation* computation);

// Builds the clearance engine with its configuration and results adapters. The mesh, scene,
// domain, nets, progress observer and diagnostics record are borrowed: the caller keeps them
// alive and unchanged until the engine is destroyed (the scene from the moment
// `options.scene_ready` is ready, when given). `global_domain` is kept, not read.
ComputationPtr create_clearance(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                                const Domain& domain, bool global_domain,
                                const DomainElectricNets& nets, const ClearanceOptions& options,
                                KestUtil::ProgressObserver& progress,
                                ClearanceDebugModules& debug_modules);

}  // namespace KestElectrics
