/*
 * Builds a plate, its pins and its blocks as one solid with shared points, adds boxes, rods and
 * standing blocks as solids of their own, and turns them all into one compact mesh. Each face of
 * the mesh then gets an attribute and a net key, by part number for the separate bodies and by
 * centroid for the plate's body. PlateRun hands the mesh and the number of nets to MeshRun, which
 * gathers the faces by those keys. The order of the solids, the keys and the net count must
 * therefore agree.
 */
#include "electrics/tests/support/PlateFixtures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"

namespace KestElectricsTest {

using KestGeometry::Vec3;
using namespace KestElectrics;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Footprint of a boss counter-clockwise seen from above.
std::vector<Vec3> footprint(const PlateSpec::Pin& pin, double z) {
  std::vector<Vec3> ring;
  for (int i = 0; i < pin.segments; ++i) {
    const double a = kTwoPi * i / pin.segments;
    ring.emplace_back(pin.x + pin.radius * std::cos(a), pin.y + pin.radius * std::sin(a), z);
  }
  return ring;
}

std::vector<Vec3> footprint(const PlateSpec::Block& b, double z) {
  return {Vec3(b.x0, b.y0, z), Vec3(b.x1, b.y0, z), Vec3(b.x1, b.y1, z), Vec3(b.x0, b.y1, z)};
}

// The index is the position in body.surfaces, so surfaces may only be appended once faces refer to
// them.
int add_surface(KestGeometryTest::TestSolid& body, KestGeometry::AnalyticalSurfaceData s) {
  s.index = static_cast<int>(body.surfaces.size());
  s.local_index = s.index;
  body.surfaces.push_back(s);
  return s.index;
}

int add_plane(KestGeometryTest::TestSolid& body, const Vec3& origin, const Vec3& normal) {
  KestGeometry::AnalyticalSurfaceData s;
  s.set_plane(origin, normal);
  return add_surface(body, s);
}

int add_point(KestGeometryTest::TestSolid& body, const Vec3& p) {
  body.points.push_back(p);
  return static_cast<int>(body.points.size()) - 1;
}

// A faceted cylinder lying along +y: make_cylinder turned a quarter turn about x.
KestGeometryTest::TestSolid rod_solid(const PlateSpec::Rod& rod) {
  KestGeometryTest::TestSolid body =
      KestGeometryTest::make_cylinder(rod.radius, rod.y1 - rod.y0, rod.segments);
  const auto turn = [](const Vec3& v) { return Vec3(v.x, -v.z, v.y); };
  const Vec3 shift(rod.x, rod.y1, rod.z);
  // The turn is a pure rotation, so the faces keep their winding. A point at height h lands at y =
  // y1 - h, which is why the shift uses y1 and not y0.
  for (Vec3& p : body.points) p = turn(p) + shift;
  for (KestGeometry::AnalyticalSurfaceData& s : body.surfaces) {
    s.origin = turn(s.origin) + shift;
    // The axis is a direction: it turns but takes no shift.
    s.axis = turn(s.axis);
  }
  return body;
}

}  // namespace

KestGeometry::KestMesh make_plate_with_bosses(const PlateSpec& spec) {
  const double w = spec.width;
  const double d = spec.depth;
  const double t = spec.thickness;
  KestGeometryTest::HoledTestSolid solid;
  KestGeometryTest::TestSolid& body = solid.body;
  body.name = "plate";
  const Vec3 corners[8] = {Vec3(0, 0, 0), Vec3(w, 0, 0), Vec3(w, d, 0), Vec3(0, d, 0),
                           Vec3(0, 0, t), Vec3(w, 0, t), Vec3(w, d, t), Vec3(0, d, t)};
  for (const Vec3& c : corners) add_point(body, c);
  // Corners 0 to 3 are the bottom and 4 to 7 the top. Each loop runs counter-clockwise seen from
  // outside, matching the outward normal beside it.
  body.faces.push_back({{3, 2, 1, 0}, add_plane(body, corners[0], Vec3(0, 0, -1))});
  body.faces.push_back({{0, 1, 5, 4}, add_plane(body, corners[0], Vec3(0, -1, 0))});
  body.faces.push_back({{1, 2, 6, 5}, add_plane(body, corners[1], Vec3(1, 0, 0))});
  body.faces.push_back({{2, 3, 7, 6}, add_plane(body, corners[2], Vec3(0, 1, 0))});
  body.faces.push_back({{3, 0, 4, 7}, add_plane(body, corners[0], Vec3(-1, 0, 0))});
  const int top = static_cast<int>(body.faces.size());
  body.faces.push_back({{4, 5, 6, 7}, add_plane(body, corners[4], Vec3(0, 0, 1))});

  // A boss on a footprint: its points at the top face and at its cap, sides and cap faces,
  // and the footprint as a hole of the plate's top.
  // A boss on a footprint in face `base`: its points there and at its cap (the cap's points
  // on the footprint's lowest x moved by -lean), sides and cap faces, and the footprint as a
  // hole of the base face. Sides without a surface given lie on planes of their own. Returns
  // the cap's face index.
  const auto add_boss = [&](const std::vector<Vec3>& ring, double height,
                            const std::vector<int>& side_surfaces, int base, double lean) {
    const int n = static_cast<int>(ring.size());
    double x_min = ring.front().x;
    for (const Vec3& p : ring) x_min = std::min(x_min, p.x);
    std::vector<int> low, high;
    for (const Vec3& p : ring) low.push_back(add_point(body, p));
    for (const Vec3& p : ring) {
      // The exact comparison holds because x_min is a copy of one of these values. With x0 = 4 and
      // lean = 1, both cap points over x = 4 move to x = 3.
      high.push_back(add_point(body, p + Vec3(p.x == x_min ? -lean : 0.0, 0, height)));
    }
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      // This reference stays valid because add_plane grows only the surfaces; adding a point while
      // it is in use could move the array.
      const Vec3& a = body.points[static_cast<std::size_t>(low[i])];
      // Foot edge times rising edge points outward for a counter-clockwise ring: along +x and then
      // up gives -y, the outside of the y0 side.
      const Vec3 normal = Vec3::cross(body.points[static_cast<std::size_t>(low[j])] - a,
                                      body.points[static_cast<std::size_t>(high[i])] - a)
                              .normalized();
      const int surface = side_surfaces.empty() ? add_plane(body, a, normal)
                                                : side_surfaces[static_cast<std::size_t>(i)];
      body.faces.push_back({{low[i], low[j], high[j], high[i]}, surface});
    }
    body.faces.push_back({high, add_plane(body, body.points[static_cast<std::size_t>(high.front())],
                                          Vec3(0, 0, 1))});
    // Reversed, the hole runs each foot edge against the direction of the side standing on it, as
    // neighbouring faces must.
    solid.holes[base].push_back(std::vector<int>(low.rbegin(), low.rend()));
    return static_cast<int>(body.faces.size()) - 1;
  };
  // Caps are indexed like spec.blocks. Blocks come before pins because a pin on a block cuts its
  // hole into that block's cap face.
  std::vector<int> caps;
  for (const PlateSpec::Block& b : spec.blocks) {
    caps.push_back(add_boss(footprint(b, t), b.height, {}, top, b.lean));
  }
  const auto base_of = [&](const PlateSpec::Pin& pin) {
    return pin.block < 0 ? t : t + spec.blocks[static_cast<std::size_t>(pin.block)].height;
  };
  for (const PlateSpec::Pin& pin : spec.pins) {
    KestGeometry::AnalyticalSurfaceData mantle;
    mantle.type = KestGeometry::Cylinder;
    mantle.origin = Vec3(pin.x, pin.y, 0.0);
    mantle.axis = Vec3(0, 0, 1);
    mantle.radius = pin.radius;
    mantle.reversed = true;
    const int s = add_surface(body, mantle);
    // Each facet of the pin gets the same surface index, so the whole mantle counts as one
    // cylinder.
    add_boss(footprint(pin, base_of(pin)), pin.height,
             std::vector<int>(static_cast<std::size_t>(pin.segments), s),
             pin.block < 0 ? top : caps[static_cast<std::size_t>(pin.block)], 0.0);
  }
  for (const PlateSpec::Block& b : spec.standing) {
    std::vector<int> loop;
    for (const Vec3& p : footprint(b, t)) loop.push_back(add_point(body, p));
    // The imprint fills the hole cut on the next line and shares the top's plane. It belongs to
    // the plate, while the block above is a solid of its own.
    body.faces.push_back({loop, body.faces[static_cast<std::size_t>(top)].surface});
    solid.holes[top].push_back(std::vector<int>(loop.rbegin(), loop.rend()));
  }
  // The plate is copied here, so its faces and holes must be complete. The order of the solids
  // added below sets the net keys of the separate bodies.
  std::vector<KestGeometryTest::HoledTestSolid> solids{solid};
  for (const PlateSpec::Box& b : spec.boxes) {
    solids.emplace_back(KestGeometryTest::make_box(b.low, b.high));
  }
  for (const PlateSpec::Rod& rod : spec.rods) solids.emplace_back(rod_solid(rod));
  for (const PlateSpec::Block& b : spec.standing) {
    solids.emplace_back(
        KestGeometryTest::make_box(Vec3(b.x0, b.y0, t), Vec3(b.x1, b.y1, t + b.height)));
  }
  KestGeometry::KestMesh mesh =
      KestGeometryTest::make_compact_mesh(solids, KestGeometryTest::CompactMeshOptions{});
  // Faces above the plate belong to the boss whose footprint holds them; the faces of the
  // other bodies to their body.
  const std::size_t bosses = spec.pins.size() + spec.blocks.size();
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    f.attribute = 1;
    f.partner_key = -1;
    if (f.part > 0) {
      const std::size_t box = static_cast<std::size_t>(f.part - 1);
      if (box < spec.boxes.size() && !spec.boxes[box].conductive) continue;
      f.attribute = 0;
      // Part 0 is the plate. With two pins, one block, one box and one rod, bosses is 3, so the
      // box (part 1) gets key 3 and the rod (part 2) key 4.
      f.partner_key = static_cast<int>(bosses) + f.part - 1;
      continue;
    }
    Vec3 c(0, 0, 0);
    int n = 0;
    const KestGeometry::kest_Halfedge* h = f.halfedge;
    do {
      c = c + h->origin->position;
      ++n;
      h = h->next;
    } while (h != f.halfedge && n < 1000);
    c = c * (1.0 / n);
    // The plate's underside, sides and top and the imprints have their centroid no higher than t
    // and stay insulating.
    if (c.z < t + 1e-9) continue;
    // A pin wins over the block it stands on.
    int net = static_cast<int>(spec.pins.size());
    for (const PlateSpec::Block& b : spec.blocks) {
      if (b.conductive && c.x >= b.x0 - 1e-9 && c.x <= b.x1 + 1e-9 && c.y >= b.y0 - 1e-9 &&
          c.y <= b.y1 + 1e-9) {
        f.attribute = 0;
        f.partner_key = net;
      }
      // Insulating blocks use up a key too, so the later nets keep their numbers.
      ++net;
    }
    net = 0;
    for (const PlateSpec::Pin& pin : spec.pins) {
      // A facet's centroid lies slightly inside the radius, so the mantle passes. The height test
      // keeps out the cap of the block below, whose centroid may lie right under the pin.
      if (std::hypot(c.x - pin.x, c.y - pin.y) <= pin.radius + 1e-9 && c.z > base_of(pin) + 1e-9) {
        f.attribute = 0;
        f.partner_key = net;
      }
      ++net;
    }
  }
  return mesh;
}

PlateSpec hovering_box() {
  PlateSpec s;
  s.pins = {{6.0, 5.0, 0.5}};
  // With the default thickness of 1.6 the box spans z = 2.1 to 3.1, beside a pin reaching 3.6. The
  // pin is net 0 and the box net 1.
  s.boxes = {{Vec3(9, 4, s.thickness + 0.5), Vec3(11, 6, s.thickness + 1.5)}};
  return s;
}

PlateSpec rod_across() {
  PlateSpec s;
  s.pins = {{6.0, 5.0, 0.5}};
  // The axis is at z = 2.6 and the rod's near side at x = 9.5, 3.0 from the pin's rim.
  s.rods = {{10.0, s.thickness + 1.0, 2.0, 8.0, 0.5, 24}};
  return s;
}

// The count includes insulating blocks and boxes, whose nets get empty face sets; a smaller count
// would drop the faces with the highest keys.
PlateRun::PlateRun(const PlateSpec& spec, double resolution)
    : MeshRun(make_plate_with_bosses(spec),
              spec.pins.size() + spec.blocks.size() + spec.boxes.size() + spec.rods.size() +
                  spec.standing.size(),
              resolution) {}

double shortest_distance(const ComputationResult& result) {
  double best = std::numeric_limits<double>::max();
  for (const ContextPath& p : result.paths) best = std::min(best, p.length);
  return best;
}

}  // namespace KestElectricsTest
