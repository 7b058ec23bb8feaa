#pragma once
// A compact mesh with conductor nets over chosen faces and a clearance engine over it, built
// as an engine class derived from ClearanceImpl:
//
//   ClearanceNetsModel<MyEngine> m(mesh);
//   m.add_net(0, faces_of_net_0, Potential);
//   m.finish();
//   MyEngine& e = m.make_engine();

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceConfigAdapter.h"
#include "electrics/src/Clearance/ClearanceResultsAdapter.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/SilentObserver.h"

namespace KestElectricsTest {

template <class Engine>
struct ClearanceNetsModel {
  explicit ClearanceNetsModel(KestGeometry::KestMesh model) : mesh(std::move(model)) {}

  // A net over `faces`, which take the partner key k, with the type flag.
  void add_net(int k, const std::vector<int>& faces, std::uint8_t flag) {
    for (const int f : faces) mesh.m_faces[std::size_t(f)].partner_key = k;
    elements.emplace_back(std::set<int>(faces.begin(), faces.end()), std::set<int>{});
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{elements.back()});
    nets.nets().back().set_type_flag(flag);
  }
  // Entities and ray scene, once the nets are in place.
  void finish() {
    nets.rebuild_entities();
    scene.build(mesh, true);
  }
  Engine& make_engine() {
    engine = std::make_unique<Engine>(
        mesh, scene, domain, true,
        std::make_unique<KestElectrics::ClearanceConfigAdapterRevised>(nets, options),
        std::make_unique<KestElectrics::ClearanceResultsAdapterRevised>(options.handed_paths), options, observer,
        debug);
    return *engine;
  }

  KestGeometry::KestMesh mesh;
  std::vector<KestElectrics::ConductiveElement> elements;
  KestElectrics::DomainElectricNets nets{mesh};
  KestElectrics::Domain domain{mesh};
  KestElectrics::MeshRayScene scene;
  KestElectrics::ClearanceOptions options;
  KestElectrics::ClearanceDebugModules debug;
  ClearanceObserver observer;
  std::unique_ptr<Engine> engine;
};

}  // namespace KestElectricsTest
