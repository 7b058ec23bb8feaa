#pragma once
// A creepage engine over any mesh whose faces already carry their attribute (0 conductive)
// and net (partner_key); one net per face set, in order.
//
//   MeshRun run(std::move(mesh), {pin_faces, plate_faces});
//   ComputationResult r = run.run(0, 1, 0.3);

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/SilentObserver.h"

namespace KestElectricsTest {

struct MeshRun {
  MeshRun(KestGeometry::KestMesh mesh_, const std::vector<std::set<int>>& net_faces)
      : mesh(std::move(mesh_)) {
    scene.build(mesh, true);
    domain = std::make_unique<KestElectrics::Domain>(mesh);
    nets = std::make_unique<KestElectrics::DomainElectricNets>(mesh);
    elements.reserve(net_faces.size());
    for (const std::set<int>& f : net_faces) elements.emplace_back(f, std::set<int>{});
    for (const KestElectrics::ConductiveElement& e : elements) {
      nets->nets().emplace_back(KestElectrics::ConductiveElementList{std::cref(e)}).set_type_flag(2);
    }
    options.creepage_error = 0.4;
  }
  MeshRun(const MeshRun&) = delete;
  MeshRun& operator=(const MeshRun&) = delete;

  KestElectrics::ComputationPtr engine() {
    return KestElectrics::create_creepage(mesh, scene, *domain, nullptr, *nets, options, progress,
                                          nullptr, classes);
  }
  // Creepage from net `source` to net `target` up to `limit`, on `engine` when given.
  KestElectrics::ComputationResult run(int source, int target, double groove,
                                       double limit = 5.0,
                                       KestElectrics::Computation* on = nullptr) {
    KestElectrics::ComputationRequest r;
    r.pair = {source, target};
    r.groove_width = groove;
    r.limit = r.required = limit;
    KestElectrics::ComputationPtr own;
    if (on == nullptr) {
      own = engine();
      on = own.get();
    }
    return on->run({r}, KestElectrics::DistanceFactors{1, 1, 1, 1, 1, 1});
  }

  KestGeometry::KestMesh mesh;
  KestElectrics::MeshRayScene scene;
  std::unique_ptr<KestElectrics::Domain> domain;
  std::unique_ptr<KestElectrics::DomainElectricNets> nets;
  std::vector<KestElectrics::ConductiveElement> elements;
  KestElectrics::FactorClasses classes;
  KestElectrics::CreepageOptions options;
  SilentObserver progress;
};

}  // namespace KestElectricsTest
