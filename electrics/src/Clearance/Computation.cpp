/*
 * Builds the clearance engine behind the Computation interface and provides its deletion.
 * create_clearance checks a scene that is already built, makes the configuration and results
 * adapters and moves both into the engine. The returned pointer's deleter calls
 * destroy_computation, so deletion runs through the virtual destructor.
 */
#include "electrics/src/Clearance/Computation.h"

#include <memory>
#include <utility>

#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

void destroy_computation(Computation* computation) { delete computation; }

void destroy_computation_2(Computation* computation) { destroy_computation(computation); }

void ComputationDeleter::operator()(Computation* computation) const {
  destroy_computation(computation);
}

ComputationPtr create_clearance(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                                const Domain& domain, bool global_domain,
                                const DomainElectricNets& nets, const ClearanceOptions& options,
                                KestUtil::ProgressObserver& progress,
                                ClearanceDebugModules& debug_modules) {
  // A scene still being built is checked by the engine once it is ready.
  if (!options.scene_ready.valid()) require_combined_mesh_scene(scene);
  auto config = std::make_unique<ClearanceConfigAdapterRevised>(nets, options);
  auto results = std::make_unique<ClearanceResultsAdapterRevised>(options.handed_paths);
  auto engine = std::make_unique<ClearanceImpl>(mesh, scene, domain, global_domain, std::move(config),
                                                std::move(results), options, progress, debug_modules);
  engine->set_sources_side_by_side(true);
  // The release hands ownership over to ComputationDeleter; up to here the local pointer frees the
  // engine if a step throws.
  return ComputationPtr(engine.release());
}

}  // namespace KestElectrics
