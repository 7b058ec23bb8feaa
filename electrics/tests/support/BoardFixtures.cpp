/*
 * Builds test boards as meshes from a BoardSpec. The board's outline in x and z is worked out
 * first, then drawn out along y into points and faces, and lids are added as solids of their own.
 * The combined mesh is made from these solids, and only then are its top faces marked with the
 * patch they belong to. This works because the top is split at the patch borders beforehand, in x
 * by the outline and in y by the breaks.
 */
#include "electrics/tests/support/BoardFixtures.h"

#include <algorithm>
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
  bool top = false;  // on a level of the top
};

// The profile counter-clockwise in (x, z): the bottom left to right, then the top right to
// left with its patch borders, slot notches and steps.
std::vector<ProfilePoint> board_profile(const BoardSpec& spec) {
  std::vector<ProfilePoint> p{{0.0, 0.0, false}, {spec.width, 0.0, false},
                              {spec.width, spec.top_at(spec.width), true}};
  // What the top passes from right to left: 0 a patch border, 1 a slot (by its right wall),
  // 2 a step; at one x a border comes before a slot.
  struct Feature {
    double x;
    int kind;
    std::size_t index;
  };
  std::vector<Feature> features;
  for (const BoardSpec::Patch& patch : spec.patches) {
    features.push_back({patch.x0, 0, 0});
    features.push_back({patch.x1, 0, 0});
  }
  for (std::size_t i = 0; i < spec.slots.size(); ++i) features.push_back({spec.slots[i].x1, 1, i});
  for (std::size_t i = 0; i < spec.steps.size(); ++i) features.push_back({spec.steps[i].x, 2, i});
  // The walk goes towards smaller x, so larger x comes first. The stable sort keeps features of
  // equal x and kind in the order they were added.
  std::stable_sort(features.begin(), features.end(), [](const Feature& a, const Feature& b) {
    return a.x != b.x ? a.x > b.x : a.kind < b.kind;
  });
  // A patch may end where a slot begins: the shared corner is kept once.
  const auto push_top = [&](double x, double z) {
    // Only the last point is compared, so equal corners must come directly after one another,
    // which the sort provides. A repeated point would give make_board an edge of zero length.
    if (p.back().x != x || p.back().z != z) p.push_back({x, z, true});
  };
  for (const Feature& f : features) {
    if (f.kind == 0) {
      if (f.x > 0.0 && f.x < spec.width) push_top(f.x, spec.top_at(f.x));
    } else if (f.kind == 1) {
      const BoardSpec::Slot& slot = spec.slots[f.index];
      const double level = spec.top_at(slot.x1);
      push_top(slot.x1, level);
      if (slot.v_shaped) {
        // A slot from 4 to 6 with depth 1 in a top at 2 gives (6, 2), (5, 1), (4, 2) when
        // V-shaped, and (6, 2), (6, 1), (4, 1), (4, 2) otherwise.
        p.push_back({0.5 * (slot.x0 + slot.x1), level - slot.depth, false});
      } else {
        p.push_back({slot.x1, level - slot.depth, false});
        p.push_back({slot.x0, level - slot.depth, false});
      }
      p.push_back({slot.x0, spec.top_at(slot.x0), true});
    } else {
      const BoardSpec::Step& step = spec.steps[f.index];
      // A step inside a slot only makes its walls unequal.
      const bool in_slot = std::any_of(spec.slots.begin(), spec.slots.end(),
                                       [&](const BoardSpec::Slot& s) {
                                         return s.x0 < step.x && step.x < s.x1;
                                       });
      if (in_slot) continue;
      // top_at does not count a step at its own x, so this is the level on the left. With
      // thickness 2 and a drop of 0.5, the walk passes z = 1.5 first and then 2.
      const double high = spec.top_at(step.x);
      push_top(step.x, high - step.drop);
      push_top(step.x, high);
    }
  }
  push_top(0.0, spec.top_at(0.0));
  return p;
}

}  // namespace

// Subtracts the drops of the steps strictly left of x, in whatever order they are listed.
double BoardSpec::top_at(double x) const {
  double z = thickness;
  for (const Step& s : steps) {
    if (s.x < x) z -= s.drop;
  }
  return z;
}

namespace {

// Averages the corners of the face's loop, which for a rectangle is its middle. The limit of 1000
// ends the walk if the loop never returns to its start.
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

// A lid box on the top at level z, its bottom edges along y broken at every y of `ys`.
KestGeometryTest::TestSolid make_lid(const BoardSpec::Lid& lid, double z,
                                     const std::vector<double>& ys) {
  KestGeometryTest::TestSolid body;
  body.name = "lid";
  const double z1 = z + lid.height;
  // Bottom points: along x0 (index k) and along x1 (index n + k), ys ascending.
  const int n = static_cast<int>(ys.size());
  for (const double y : ys) body.points.emplace_back(lid.x0, y, z);
  for (const double y : ys) body.points.emplace_back(lid.x1, y, z);
  const int top = static_cast<int>(body.points.size());
  body.points.emplace_back(lid.x0, ys.front(), z1);
  body.points.emplace_back(lid.x1, ys.front(), z1);
  body.points.emplace_back(lid.x1, ys.back(), z1);
  body.points.emplace_back(lid.x0, ys.back(), z1);
  auto add = [&](std::vector<int> loop, const Vec3& normal) {
    KestGeometry::AnalyticalSurfaceData s;
    s.set_plane(body.points[static_cast<std::size_t>(loop.front())], normal);
    s.index = static_cast<int>(body.surfaces.size());
    s.local_index = s.index;
    body.surfaces.push_back(s);
    body.faces.push_back({std::move(loop), s.index});
  };
  // Counter-clockwise seen from outside.
  std::vector<int> bottom;
  // With three values in ys the bottom loop is 0, 1, 2, 5, 4, 3. The left and right faces list the
  // same break points, so neighbouring faces share each piece of an edge.
  for (int k = 0; k < n; ++k) bottom.push_back(k);
  for (int k = n - 1; k >= 0; --k) bottom.push_back(n + k);
  add(bottom, Vec3(0, 0, -1));
  add({top, top + 1, top + 2, top + 3}, Vec3(0, 0, 1));
  add({0, n, top + 1, top}, Vec3(0, -1, 0));
  add({n - 1, top + 3, top + 2, 2 * n - 1}, Vec3(0, 1, 0));
  std::vector<int> left{top, top + 3};
  for (int k = n - 1; k >= 0; --k) left.push_back(k);
  add(left, Vec3(-1, 0, 0));
  std::vector<int> right;
  for (int k = 0; k < n; ++k) right.push_back(n + k);
  right.push_back(top + 2);
  right.push_back(top + 1);
  add(right, Vec3(1, 0, 0));
  return body;
}

}  // namespace

KestGeometry::KestMesh make_board(const BoardSpec& spec) {
  const std::vector<ProfilePoint> profile = board_profile(spec);
  const int n = static_cast<int>(profile.size());
  // The set sorts the breaks and drops equal ones. Patches must lie within 0 to depth in y,
  // because the first and last break are taken as the ends of the board.
  std::set<double> y_breaks{0.0, spec.depth};
  for (const BoardSpec::Patch& patch : spec.patches) {
    y_breaks.insert(patch.y0);
    y_breaks.insert(patch.y1);
  }
  const std::vector<double> ys(y_breaks.begin(), y_breaks.end());
  const auto on_top = [&](int i) { return profile[static_cast<std::size_t>(i)].top; };

  KestGeometryTest::TestSolid body;
  body.name = "board";
  // rung[i]: the points of profile point i along y, ascending (every break on the top, else
  // the two ends).
  std::vector<std::vector<int>> rung(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const ProfilePoint& p = profile[static_cast<std::size_t>(i)];
    for (const double y : ys) {
      if (!on_top(i) && y != ys.front() && y != ys.back()) continue;
      rung[static_cast<std::size_t>(i)].push_back(static_cast<int>(body.points.size()));
      body.points.emplace_back(p.x, y, p.z);
    }
  }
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
    const std::vector<int>& a = rung[static_cast<std::size_t>(i)];
    const std::vector<int>& b = rung[static_cast<std::size_t>(j)];
    const double dx =
        profile[static_cast<std::size_t>(j)].x - profile[static_cast<std::size_t>(i)].x;
    const double dz =
        profile[static_cast<std::size_t>(j)].z - profile[static_cast<std::size_t>(i)].z;
    // Turning the edge direction by a quarter gives the outward normal: the bottom runs towards +x
    // and gets (0, 0, -1), the top runs towards -x and gets (0, 0, 1). The length must not be
    // zero.
    const double len = std::hypot(dx, dz);
    const int surface =
        add_plane(body.points[static_cast<std::size_t>(a.front())], Vec3(dz / len, 0.0, -dx / len));
    // Both rungs hold a point for each break, so the strip splits into one face per interval, all
    // on one surface. This includes the upright face of a step.
    if (on_top(i) && on_top(j)) {
      for (std::size_t k = 0; k + 1 < a.size(); ++k) {
        body.faces.push_back({{a[k], a[k + 1], b[k + 1], b[k]}, surface});
      }
      continue;
    }
    // Up one rung and back down the other. A slot wall has all breaks on its top edge but only two
    // points on its floor edge, so it stays a single polygon.
    std::vector<int> loop(a.begin(), a.end());
    loop.insert(loop.end(), b.rbegin(), b.rend());
    body.faces.push_back({loop, surface});
  }
  // The outline runs counter-clockwise seen from the front, so the back has to list it in reverse
  // to face outwards.
  std::vector<int> front, back;
  for (int i = 0; i < n; ++i) front.push_back(rung[static_cast<std::size_t>(i)].front());
  for (int i = n - 1; i >= 0; --i) back.push_back(rung[static_cast<std::size_t>(i)].back());
  body.faces.push_back({front, add_plane(Vec3(0, 0, 0), Vec3(0, -1, 0))});
  body.faces.push_back({back, add_plane(Vec3(0, spec.depth, 0), Vec3(0, 1, 0))});

  std::vector<KestGeometryTest::HoledTestSolid> solids{KestGeometryTest::HoledTestSolid(body)};
  for (const BoardSpec::Lid& lid : spec.lids) {
    solids.emplace_back(make_lid(lid, spec.top_at(lid.x0), ys));
  }
  KestGeometry::KestMesh mesh =
      KestGeometryTest::make_compact_mesh(solids, KestGeometryTest::CompactMeshOptions{});
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    f.attribute = 1;
    f.partner_key = -1;
    const Vec3 c = face_centre(f);
    // Slot floors lie below the top level, lid tops above it, and lid bottoms face down, so these
    // keep attribute 1 and key -1.
    if (std::fabs(c.z - spec.top_at(c.x)) > 1e-9 || f.normal.z < 0.999) continue;
    for (std::size_t k = 0; k < spec.patches.size(); ++k) {
      const BoardSpec::Patch& patch = spec.patches[k];
      // The centre can stand for the whole face because the top is split at the patch borders.
      // Where patches overlap, the later one wins.
      if (c.x > patch.x0 && c.x < patch.x1 && c.y > patch.y0 && c.y < patch.y1) {
        f.attribute = 0;
        f.partner_key = static_cast<int>(k);
      }
    }
  }
  return mesh;
}

// The number of patches passed on matches the partner keys, which run from 0 to one less than it.
BoardRun::BoardRun(const BoardSpec& spec, double resolution)
    : MeshRun(make_board(spec), spec.patches.size(), resolution) {}

}  // namespace KestElectricsTest
