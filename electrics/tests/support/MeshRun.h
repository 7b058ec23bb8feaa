#pragma once
// A creepage engine over any mesh whose faces already carry their attribute (0 conductive)
// and net (partner_key); one net per face set, in order, or one net per key 0..count-1.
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

// The conductive faces (attribute 0) of each net key 0..count-1.
inline std::vector<std::set<int>> faces_by_net_key(const KestGeometry::KestMesh& mesh,
                                                   std::size_t count) {
  std::vector<std::set<int>> faces(count);
  for (const KestGeometry::kest_Face& f : mesh.m_faces) {
    if (f.attribute == 0 && f.partner_key >= 0 && static_cast<std::size_t>(f.partner_key) < count) {
      faces[static_cast<std::size_t>(f.partner_key)].insert(f.id);
    }
  }
  return faces;
}

struct MeshRun {
  MeshRun(KestGeometry::KestMesh mesh_, const std::vector<std::set<int>>& net_faces,
          double resolution = 0.4)
      : mesh(std::move(mesh_)) {
    build(net_faces, resolution);
  }
  // One net per key 0..count-1, made of the conductive faces carrying it.
  MeshRun(KestGeometry::KestMesh mesh_, std::size_t count, double resolution)
      : mesh(std::move(mesh_)) {
    build(faces_by_net_key(mesh, count), resolution);
  }
  MeshRun(const MeshRun&) = delete;
  MeshRun& operator=(const MeshRun&) = delete;

  KestElectrics::ComputationPtr engine() {
    return KestElectrics::create_creepage(mesh, scene, *domain, nullptr, *nets, options, progress,
                                          nullptr, classes);
  }
  // Creepage from net `source` to net `target` with the groove width, up to `limit`, on `on`
  // when given.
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

 private:
  void build(const std::vector<std::set<int>>& net_faces, double resolution) {
    scene.build(mesh, true);
    domain = std::make_unique<KestElectrics::Domain>(mesh);
    nets = std::make_unique<KestElectrics::DomainElectricNets>(mesh);
    elements.reserve(net_faces.size());
    for (const std::set<int>& f : net_faces) elements.emplace_back(f, std::set<int>{});
    for (const KestElectrics::ConductiveElement& e : elements) {
      nets->nets().emplace_back(KestElectrics::ConductiveElementList{std::cref(e)}).set_type_flag(2);
    }
    options.creepage_error = resolution;
  }
};

}  // namespace KestElectricsTest
