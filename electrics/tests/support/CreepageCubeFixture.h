#pragma once
// A compact cube with nets without geometry and a creepage engine over it, built as a probe
// class derived from CreepageImpl:
//
//   KestElectricsTest::CubeNetsFixture fx(10.0, 4);
//   std::unique_ptr<MyProbe> engine = fx.engine<MyProbe>();

#include <memory>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace KestElectricsTest {

struct AcceptAllPaths : KestElectrics::GalopPathFilter {
  bool accepts(const KestElectrics::ClearancePathRecord&) override { return true; }
};

struct CubeNetsFixture {
  // A cube of edge `size` and `count` conductor nets (type flag 2) without geometry.
  CubeNetsFixture(double size, int count)
      : mesh(KestGeometryTest::make_compact_mesh({KestGeometryTest::make_cube(size)})) {
    for (int i = 0; i < count; ++i) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{}).set_type_flag(2);
    }
  }

  template <class Probe>
  std::unique_ptr<Probe> engine() {
    return std::make_unique<Probe>(
        mesh, scene, domain, nets, std::make_unique<AcceptAllPaths>(),
        std::make_unique<KestElectrics::CreepageConfigAdapterDummy>(&nets.nets()), options,
        progress, nullptr, classes);
  }

  KestGeometry::KestMesh mesh;
  KestElectrics::MeshRayScene scene;
  KestElectrics::Domain domain{mesh};
  KestElectrics::DomainElectricNets nets{mesh};
  KestElectrics::FactorClasses classes;
  KestElectrics::CreepageOptions options;
  SilentObserver progress;
};

}  // namespace KestElectricsTest
