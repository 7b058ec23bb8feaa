#include "electrics/tests/support/BoardFixtures.h"

#include <cmath>
#include <set>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"

namespace KestElectricsTest {

using KestGeometry::Vec3;
using namespace KestElectrics;

namespace {

struct ProfilePoint {
  double x;
  double z;
};

// The profile counter-clockwise in (x, z): the bottom left to right, then the top right to
// left with its patch borders and slot notches.
std::vector<ProfilePoint> board_profile(const BoardSpec& spec) {
  const double t = spec.thickness;
  std::vector<ProfilePoint> p{{0.0, 0.0}, {spec.width, 0.0}, {spec.width, t}};
  std::set<double> breaks;
  for (const auto& [a, b] : spec.patches) {
    breaks.insert(a);
    breaks.insert(b);
  }
  std::vector<double> xs(breaks.rbegin(), breaks.rend());
  std::vector<BoardSpec::Slot> slots(spec.slots.rbegin(), spec.slots.rend());
  std::size_t s = 0;
  for (const double x : xs) {
    while (s < slots.size() && slots[s].x1 > x) {
      const BoardSpec::Slot& slot = slots[s++];
      p.push_back({slot.x1, t});
      p.push_back({slot.x1, t - slot.depth});
      p.push_back({slot.x0, t - slot.depth});
      p.push_back({slot.x0, t});
    }
    if (x > 0.0 && x < spec.width) p.push_back({x, t});
  }
  for (; s < slots.size(); ++s) {
    p.push_back({slots[s].x1, t});
    p.push_back({slots[s].x1, t - slots[s].depth});
    p.push_back({slots[s].x0, t - slots[s].depth});
    p.push_back({slots[s].x0, t});
  }
  p.push_back({0.0, t});
  return p;
}

Vec3 face_centre(const KestGeometry::kest_Face& f) {
  Vec3 sum(0, 0, 0);
  int n = 0;
  const KestGeometry::kest_Halfedge* h = f.halfedge;
  do {
    sum = sum + h->origin->position;
    ++n;
    h = h->next;
  } while (h != f.halfedge && n < 1000);
  return sum * (1.0 / n);
}

}  // namespace

KestGeometry::KestMesh make_board(const BoardSpec& spec) {
  const std::vector<ProfilePoint> profile = board_profile(spec);
  const int n = static_cast<int>(profile.size());
  KestGeometryTest::TestSolid body;
  body.name = "board";
  for (const ProfilePoint& p : profile) body.points.emplace_back(p.x, 0.0, p.z);
  for (const ProfilePoint& p : profile) body.points.emplace_back(p.x, spec.depth, p.z);
  auto add_plane = [&](const Vec3& origin, const Vec3& normal) {
    KestGeometry::AnalyticalSurfaceData s;
    s.set_plane(origin, normal);
    s.index = static_cast<int>(body.surfaces.size());
    s.local_index = s.index;
    body.surfaces.push_back(s);
    return s.index;
  };
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double dx = profile[j].x - profile[i].x;
    const double dz = profile[j].z - profile[i].z;
    const double len = std::hypot(dx, dz);
    const int surface =
        add_plane(body.points[static_cast<std::size_t>(i)], Vec3(dz / len, 0.0, -dx / len));
    body.faces.push_back({{i, i + n, j + n, j}, surface});
  }
  std::vector<int> front, back;
  for (int i = 0; i < n; ++i) front.push_back(i);
  for (int i = n - 1; i >= 0; --i) back.push_back(i + n);
  body.faces.push_back({front, add_plane(Vec3(0, 0, 0), Vec3(0, -1, 0))});
  body.faces.push_back({back, add_plane(Vec3(0, spec.depth, 0), Vec3(0, 1, 0))});

  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::HoledTestSolid(body)}, KestGeometryTest::CompactMeshOptions{});
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    f.attribute = 1;
    f.partner_key = -1;
    const Vec3 c = face_centre(f);
    if (std::fabs(c.z - spec.thickness) > 1e-9 || f.normal.z < 0.999) continue;
    for (std::size_t k = 0; k < spec.patches.size(); ++k) {
      if (c.x > spec.patches[k].first && c.x < spec.patches[k].second) {
        f.attribute = 0;
        f.partner_key = static_cast<int>(k);
      }
    }
  }
  return mesh;
}

BoardRun::BoardRun(const BoardSpec& spec, double resolution) : mesh(make_board(spec)) {
  scene.build(mesh, true);
  domain = std::make_unique<Domain>(mesh);
  nets = std::make_unique<DomainElectricNets>(mesh);
  elements.reserve(spec.patches.size());
  for (std::size_t k = 0; k < spec.patches.size(); ++k) {
    std::set<int> faces;
    for (const KestGeometry::kest_Face& f : mesh.m_faces) {
      if (f.attribute == 0 && f.partner_key == static_cast<int>(k)) faces.insert(f.id);
    }
    elements.emplace_back(faces, std::set<int>{});
  }
  for (const ConductiveElement& e : elements) {
    nets->nets().emplace_back(ConductiveElementList{std::cref(e)}).set_type_flag(2);
  }
  options.creepage_error = resolution;
}

ComputationResult BoardRun::run(int source, int target, double groove, double limit) {
  ComputationRequest r;
  r.pair = {source, target};
  r.groove_width = groove;
  r.limit = limit;
  r.required = limit;
  ComputationPtr engine =
      create_creepage(mesh, scene, *domain, nullptr, *nets, options, progress, nullptr, classes);
  return engine->run({r}, DistanceFactors{1, 1, 1, 1, 1, 1});
}

}  // namespace KestElectricsTest
