#include "electrics/src/Clearance/Computation.h"

#include <utility>

#include "electrics/src/Clearance/ClearanceImpl.h"

namespace KestElectrics {

ClearanceDebugModules::ClearanceDebugModules()
    : ClearanceDebugModules(std::make_unique<ClearanceDebugStatistics>(),
                            std::make_unique<ClearanceDebugDistanceField>(),
                            std::make_unique<ClearanceDebugSlotSelection>(),
                            std::make_unique<ClearanceDebugVoxelization>()) {}

ClearanceDebugModules::ClearanceDebugModules(
    std::unique_ptr<ClearanceDebugStatistics> statistics,
    std::unique_ptr<ClearanceDebugDistanceField> distance_field,
    std::unique_ptr<ClearanceDebugSlotSelection> slot_selection,
    std::unique_ptr<ClearanceDebugVoxelization> voxelization)
    : m_statistics(statistics ? std::move(statistics) : std::make_unique<ClearanceDebugStatistics>()),
      m_distance_field(distance_field ? std::move(distance_field)
                                      : std::make_unique<ClearanceDebugDistanceField>()),
      m_slot_selection(slot_selection ? std::move(slot_selection)
                                      : std::make_unique<ClearanceDebugSlotSelection>()),
      m_voxelization(voxelization ? std::move(voxelization)
                                  : std::make_unique<ClearanceDebugVoxelization>()) {}

ClearanceDebugModules::~ClearanceDebugModules() {
  m_voxelization.reset();
  m_slot_selection.reset();
  m_distance_field.reset();
  m_statistics.reset();
}

bool ClearanceDebugModules::any_enabled() const {
  return m_statistics->is_enabled() || m_distance_field->is_enabled() ||
         m_slot_selection->is_enabled() || m_voxelization->is_enabled();
}

void ClearanceDebugModules::reset_all() {
  m_distance_field->reset();
  m_slot_selection->reset();
  m_voxelization->reset();
}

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
  auto config = std::make_unique<ClearanceConfigAdapterRevised>(nets, options);
  auto results = std::make_unique<ClearanceResultsAdapterRevised>();
  return ComputationPtr(new ClearanceImpl(mesh, scene, domain, global_domain, std::move(config),
                                          std::move(results), options, progress, debug_modules));
}

}  // namespace KestElectrics
