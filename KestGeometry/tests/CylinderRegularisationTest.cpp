#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kPi = 3.141592653589793;
constexpr double kRadius = 5.0;
constexpr double kHeight = 10.0;

double rad(double degrees) { return degrees * kPi / 180.0; }
double deg(double radians) { return radians * 180.0 / kPi; }

// Appends `other` to `into` with its point and surface indices shifted; returns the shift of
// the surface indices.
int append_loop_solid(LoopSolid& into, const LoopSolid& other) {
  const int offset = static_cast<int>(into.points.size());
  const int surface_offset = static_cast<int>(into.surfaces.size());
  for (const Vec3& p : other.points) into.points.push_back(p);
  for (LoopFace f : other.faces) {
    for (int& v : f.loop) v += offset;
    f.surface += surface_offset;
    into.faces.push_back(f);
  }
  for (AnalyticalSurfaceData s : other.surfaces) {
    s.index += surface_offset;
    s.local_index = s.index;
    into.surfaces.push_back(s);
  }
  return surface_offset;
}

// A rim vertex: its angle about the z axis in degrees and its height.
struct RimPoint {
  double degrees;
  double z;
};

std::vector<RimPoint> level(const std::vector<double>& degrees, double z) {
  std::vector<RimPoint> rim;
  for (double d : degrees) rim.push_back({d, z});
  return rim;
}

// Surfaces of a wedge.
constexpr int kBottom = 0;
constexpr int kTop = 1;
constexpr int kSideStart = 2;
constexpr int kSideEnd = 3;
constexpr int kMantle = 4;

// A wedge of the cylinder of radius 5 about the z axis, from the angle 0 to the angle of the
// last rim vertex, cut by the given rims (lowest first; a rim's vertices from the angle 0 on).
// Between two rims lies one mantle face on the cylinder (faces 0, 1, ... from the bottom); the
// lowest rim borders the bottom cap, the highest the top cap, and two radial side planes
// through the axis close the wedge. Rim points that coincide are one vertex, so rims may
// share their last vertex.
struct Wedge {
  LoopSolid solid;
  std::vector<std::vector<int>> rims;  // vertex ids per rim
  int bottom_cap = -1;
  int top_cap = -1;
};

Wedge make_wedge(const std::vector<std::vector<RimPoint>>& rims) {
  Wedge w;
  LoopSolid& s = w.solid;
  s.name = "cylinder wedge";
  std::map<std::pair<double, double>, int> ids;
  auto point = [&](double degrees, double z) {
    const auto key = std::make_pair(degrees, z);
    const auto found = ids.find(key);
    if (found != ids.end()) return found->second;
    const int id = static_cast<int>(s.points.size());
    s.points.push_back(Vec3(kRadius * std::cos(rad(degrees)), kRadius * std::sin(rad(degrees)), z));
    ids[key] = id;
    return id;
  };
  for (const std::vector<RimPoint>& rim : rims) {
    std::vector<int> vs;
    for (const RimPoint& p : rim) vs.push_back(point(p.degrees, p.z));
    w.rims.push_back(vs);
  }
  const int c0 = static_cast<int>(s.points.size());
  s.points.push_back(Vec3(0, 0, rims.front().front().z));
  const int c1 = static_cast<int>(s.points.size());
  s.points.push_back(Vec3(0, 0, rims.back().front().z));

  // Mantle faces: the lower rim forward, the upper rim back.
  for (std::size_t i = 0; i + 1 < w.rims.size(); ++i) {
    std::vector<int> loop = w.rims[i];
    const std::vector<int>& upper = w.rims[i + 1];
    for (auto it = upper.rbegin(); it != upper.rend(); ++it) {
      if (*it != loop.back() && *it != loop.front()) loop.push_back(*it);
    }
    s.faces.push_back({loop, {}, kMantle});
  }
  std::vector<int> bottom{c0};
  for (auto it = w.rims.front().rbegin(); it != w.rims.front().rend(); ++it) bottom.push_back(*it);
  w.bottom_cap = static_cast<int>(s.faces.size());
  s.faces.push_back({bottom, {}, kBottom});
  std::vector<int> top{c1};
  for (int v : w.rims.back()) top.push_back(v);
  w.top_cap = static_cast<int>(s.faces.size());
  s.faces.push_back({top, {}, kTop});
  auto without_repeats = [](const std::vector<int>& loop) {
    std::vector<int> out;
    for (int v : loop) {
      if (out.empty() || out.back() != v) out.push_back(v);
    }
    return out;
  };
  std::vector<int> start{c0};
  for (const std::vector<int>& rim : w.rims) start.push_back(rim.front());
  start.push_back(c1);
  s.faces.push_back({without_repeats(start), {}, kSideStart});
  std::vector<int> end{c0, c1};
  for (auto it = w.rims.rbegin(); it != w.rims.rend(); ++it) end.push_back(it->back());
  s.faces.push_back({without_repeats(end), {}, kSideEnd});

  const double theta = rad(rims.front().back().degrees);
  std::vector<AnalyticalSurfaceData> surfaces = {
      plane_through(Vec3(0, 0, rims.front().front().z), Vec3(0, 0, -1)),
      plane_through(s.points[static_cast<std::size_t>(c1)], newell_normal(s.points, top)),
      plane_through(Vec3(0, 0, 0), Vec3(0, -1, 0)),
      plane_through(Vec3(0, 0, 0), Vec3(-std::sin(theta), std::cos(theta), 0)),
      cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), kRadius, true)};
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    surfaces[i].index = static_cast<int>(i);
    surfaces[i].local_index = static_cast<int>(i);
  }
  s.surfaces = surfaces;
  return w;
}

// One band between a bottom rim at z = 0 and a top rim at z = 10.
Wedge band(const std::vector<double>& bottom, const std::vector<double>& top) {
  return make_wedge({level(bottom, 0.0), level(top, kHeight)});
}

DequeMesh built(const LoopSolid& body, int state = 1) {
  DequeMesh mesh;
  build_loop_mesh(body, mesh, {0, 0, state, true});
  return mesh;
}

double angle_of(const Vec3& p) {
  double a = deg(std::atan2(p.y, p.x));
  if (a < -1e-9) a += 360.0;
  return a;
}

// Live faces on the mantle surface.
std::vector<DequeFace*> mantle_faces(DequeMesh& mesh) {
  std::vector<DequeFace*> faces;
  for (DequeFace& f : mesh.m_faces) {
    if (!mesh.is_face_deleted(&f) && f.surface == kMantle) faces.push_back(&f);
  }
  return faces;
}

// Angles (degrees, rounded to 1e-6) of the live mantle vertices at height z.
std::set<double> rim_angles(DequeMesh& mesh, double z) {
  std::set<double> angles;
  for (DequeFace* f : mantle_faces(mesh)) {
    DequeHalfedge* h = f->first;
    do {
      if (std::fabs(h->origin->position.z - z) < 1e-9) {
        angles.insert(std::round(angle_of(h->origin->position) * 1e6) / 1e6);
      }
      h = h->next;
    } while (h != f->first);
  }
  return angles;
}

std::set<double> rounded(const std::vector<double>& degrees) {
  std::set<double> out;
  for (double d : degrees) out.insert(std::round(d * 1e6) / 1e6);
  return out;
}

// Every mantle face is a four-edge face with two generators or a triangle with one, and every
// generator runs along the axis (its ends at most 0.001 apart round it).
std::string regularity_problems(DequeMesh& mesh) {
  std::string problems;
  for (DequeFace* f : mantle_faces(mesh)) {
    if (!f->is_simple_cylinder_patch()) {
      problems += "face " + std::to_string(f->id) + " has " + std::to_string(f->loop_length()) +
                  " edges and " + std::to_string(f->generator_edge_count()) + " generators; ";
    }
    DequeHalfedge* h = f->first;
    do {
      const Vec3 d = h->edge_vector();
      if (h->generator && std::hypot(d.x, d.y) > 0.001 + 1e-12) {
        problems += "generator " + std::to_string(h->id) + " is not axial; ";
      }
      h = h->next;
    } while (h != f->first);
  }
  return problems;
}

// ---------------------------------------------------------------------------------------
// Band start

TEST(CylinderBandStart, FindsTheRimsAfterTheLastGenerator) {
  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  DequeMesh mesh = built(w.solid);
  const AnalyticalSurfaceData& S = mesh.m_surfaces[kMantle];
  DequeHalfedge* forward = nullptr;
  DequeHalfedge* backward = nullptr;
  ASSERT_TRUE(face(mesh, 0).find_band_start(S, forward, backward));
  // The loop starts on the bottom rim; its last generator runs down at the angle 0.
  const std::vector<int>& b = w.rims[0];
  const std::vector<int>& t = w.rims[1];
  EXPECT_EQ(forward, find_edge(mesh, b[0], b[1]));
  EXPECT_EQ(backward, find_edge(mesh, t[1], t[0]));

  // Started after the other generator, the rims are taken from the far side.
  face(mesh, 0).first = find_edge(mesh, t[3], t[2]);
  forward = backward = nullptr;
  ASSERT_TRUE(face(mesh, 0).find_band_start(S, forward, backward));
  EXPECT_EQ(forward, find_edge(mesh, t[3], t[2]));
  EXPECT_EQ(backward, find_edge(mesh, b[1], b[2]));
}

TEST(CylinderBandStart, RegularFacesAndLoopsWithoutGenerators) {
  const AnalyticalSurfaceData S = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), kRadius, true);
  DequeHalfedge marker;
  const struct {
    const char* name;
    Wedge wedge;
    bool clear_generators;
    bool found;
    bool outputs_set;
  } cases[] = {
      {"regular quadrilateral", band({0, 90}, {0, 90}), false, true, false},
      {"quadrilateral without generators", band({0, 90}, {0, 90}), true, false, false},
      {"band without generators", band({0, 40, 90}, {0, 20, 90}), true, false, false},
      // The rims meet at 90 degrees: the loop turns round the axis there.
      {"lens without generators",
       make_wedge({level({0, 45, 90}, 0.0), {{0, kHeight}, {45, 4.0}, {90, 0.0}}}), true, true,
       true},
      {"band with generators", band({0, 40, 90}, {0, 20, 90}), false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = built(c.wedge.solid);
    if (c.clear_generators) {
      for (DequeHalfedge& h : mesh.m_halfedges) h.generator = false;
    }
    DequeHalfedge* forward = &marker;
    DequeHalfedge* backward = &marker;
    EXPECT_EQ(face(mesh, 0).find_band_start(S, forward, backward), c.found);
    EXPECT_EQ(forward != &marker, c.outputs_set);
    EXPECT_EQ(backward != &marker, c.outputs_set);
  }
}

TEST(CylinderBandStart, LoopOfGeneratorsOnlyHasNoRims) {
  const Wedge w = band({0, 40, 90}, {0, 20, 90});
  DequeMesh mesh = built(w.solid);
  for (DequeHalfedge& h : mesh.m_halfedges) h.generator = true;
  DequeHalfedge* forward = nullptr;
  DequeHalfedge* backward = nullptr;
  EXPECT_FALSE(face(mesh, 0).find_band_start(mesh.m_surfaces[kMantle], forward, backward));
  EXPECT_EQ(forward, nullptr);
  EXPECT_EQ(backward, nullptr);
}

TEST(CylinderBandStart, TurningVertexGivesBothRims) {
  const Wedge w = make_wedge({level({0, 45, 90}, 0.0), {{0, kHeight}, {45, 4.0}, {90, 0.0}}});
  DequeMesh mesh = built(w.solid);
  for (DequeHalfedge& h : mesh.m_halfedges) h.generator = false;
  DequeHalfedge* forward = nullptr;
  DequeHalfedge* backward = nullptr;
  ASSERT_TRUE(face(mesh, 0).find_band_start(mesh.m_surfaces[kMantle], forward, backward));
  const int v = w.rims[0][2];  // shared by both rims
  EXPECT_EQ(backward, find_edge(mesh, w.rims[0][1], v));
  EXPECT_EQ(forward, find_edge(mesh, v, w.rims[1][1]));
}

TEST(CylinderBandStart, TriangleWithAGeneratorIsLeftAlone) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(kRadius, kHeight, 8), mesh, {0, 0, 1, true});
  int checked = 0;
  for (DequeFace& f : mesh.m_faces) {
    if (f.surface_type != Cylinder) continue;
    ASSERT_EQ(f.loop_length(), 3);
    ASSERT_EQ(f.generator_edge_count(), 1);
    DequeHalfedge* forward = nullptr;
    DequeHalfedge* backward = nullptr;
    EXPECT_TRUE(f.find_band_start(mesh.m_surfaces[static_cast<std::size_t>(f.surface)], forward,
                                  backward));
    EXPECT_EQ(forward, nullptr);
    EXPECT_EQ(backward, nullptr);
    ++checked;
  }
  EXPECT_EQ(checked, 16);
}

// ---------------------------------------------------------------------------------------
// Region step

TEST(CylinderRegularisation, CutsBandsIntoRegularPatches) {
  const double level_arc = deg(0.0005 / kRadius);  // angles within 0.001 of arc length
  const double apart_arc = deg(0.002 / kRadius);
  const struct {
    const char* name;
    std::vector<double> bottom;
    std::vector<double> top;
    bool start_on_top;  // the loop starts after the generator at the far end
    int new_vertices;
    int faces;
    std::vector<double> angles;  // of both rims afterwards
  } cases[] = {
      {"unequal rims", {0, 40, 90}, {0, 20, 60, 90}, false, 3, 4, {0, 20, 40, 60, 90}},
      {"walked from the other generator", {0, 40, 90}, {0, 20, 60, 90}, true, 3, 4,
       {0, 20, 40, 60, 90}},
      {"one rim without inner vertices", {0, 30, 60, 90}, {0, 90}, false, 2, 3, {0, 30, 60, 90}},
      {"matching vertices joined directly", {0, 40, 90}, {0, 40 + level_arc, 90}, false, 0, 2,
       {}},
      {"vertices 0.002 apart get partners", {0, 40, 90}, {0, 40 + apart_arc, 90}, false, 2, 3,
       {0, 40, 40 + apart_arc, 90}},
      {"mixed", {0, 10, 50, 80, 90}, {0, 10, 30, 90}, false, 3, 5, {0, 10, 30, 50, 80, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Wedge w = band(c.bottom, c.top);
    DequeMesh mesh = built(w.solid);
    if (c.start_on_top) {
      face(mesh, 0).first = find_edge(mesh, w.rims[1].back(), w.rims[1][w.rims[1].size() - 2]);
    }
    const std::size_t vertices = mesh.m_vertices.size();
    std::set<int> touched;
    EXPECT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
    EXPECT_TRUE(touched.empty());  // no cylinder face lies beyond the rims
    EXPECT_EQ(mesh.m_vertices.size() - vertices, static_cast<std::size_t>(c.new_vertices));
    EXPECT_EQ(mantle_faces(mesh).size(), static_cast<std::size_t>(c.faces));
    EXPECT_EQ(regularity_problems(mesh), "");
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    EXPECT_EQ(face(mesh, 0).surface_type, Cylinder);
    if (!c.angles.empty()) {
      EXPECT_EQ(rim_angles(mesh, 0.0), rounded(c.angles));
      EXPECT_EQ(rim_angles(mesh, kHeight), rounded(c.angles));
    }
    // New vertices lie on the cylinder and on their rim's plane.
    for (std::size_t i = vertices; i < mesh.m_vertices.size(); ++i) {
      const Vec3& p = mesh.m_vertices[i].position;
      EXPECT_NEAR(std::hypot(p.x, p.y), kRadius, 1e-9);
      EXPECT_TRUE(std::fabs(p.z) < 1e-9 || std::fabs(p.z - kHeight) < 1e-9) << p.z;
    }
  }
}

TEST(CylinderRegularisation, NormalsFollowInTheFinalState) {
  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  DequeMesh mesh = built(w.solid, 2);
  std::set<int> touched;
  ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
  for (DequeFace* f : mantle_faces(mesh)) {
    const Vec3 n = loop_normal(*f->first);
    EXPECT_NEAR(Vec3::dot(n, f->normal), 1.0, 1e-9) << "face " << f->id;
  }
}

TEST(CylinderRegularisation, RegularAndDeletedFacesAreLeftAsTheyAre) {
  DequeMesh stacked = built(make_stacked_cylinder(kRadius, kHeight, 6, 2));
  const LiveCounts before = live_counts(stacked);
  for (DequeFace& f : stacked.m_faces) {
    std::set<int> touched;
    if (f.surface_type == Cylinder) {
      EXPECT_TRUE(stacked.regularize_cylinder_face(f, touched, true));
    }
    EXPECT_TRUE(stacked.process_connected_faces(f.id, true));
    EXPECT_TRUE(touched.empty());
  }
  EXPECT_EQ(live_counts(stacked), before);

  DequeMesh triangles;
  build_deque_mesh(make_cylinder(kRadius, kHeight, 8), triangles, {0, 0, 1, true});
  const LiveCounts triangle_counts = live_counts(triangles);
  for (const DequeFace& f : triangles.m_faces) EXPECT_TRUE(triangles.process_connected_faces(f.id, true));
  EXPECT_EQ(live_counts(triangles), triangle_counts);

  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  DequeMesh mesh = built(w.solid);
  mesh.remove_face(&face(mesh, 0));
  const LiveCounts wedge_counts = live_counts(mesh);
  EXPECT_TRUE(mesh.process_connected_faces(0, true));
  std::set<int> touched;
  EXPECT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
  EXPECT_EQ(live_counts(mesh), wedge_counts);
  EXPECT_EQ(face(mesh, 0).loop_length(), 7);
}

TEST(CylinderRegularisation, PinnedRimVertexStaysAndPinsItsPartner) {
  // The top rim vertex at 20 degrees lies 0.01 above its cap: the snap puts it back on the
  // cap unless it is pinned.
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "pinned" : "free");
    const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
    DequeMesh mesh = built(w.solid);
    DequeVertex& raised = vertex(mesh, w.rims[1][1]);
    raised.position.z = kHeight + 0.01;
    const Vec3 start = raised.position;
    if (pinned) mesh.m_pinned_vertices.insert(raised.id);
    const std::size_t vertices = mesh.m_vertices.size();
    std::set<int> touched;
    ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
    if (pinned) {
      EXPECT_EQ(raised.position, start);
    } else {
      EXPECT_NEAR(raised.position.z, kHeight, 1e-12);
    }
    // The vertex made below it on the bottom rim is pinned exactly when it is.
    int partner = -1;
    for (std::size_t i = vertices; i < mesh.m_vertices.size(); ++i) {
      const Vec3& p = mesh.m_vertices[i].position;
      if (std::fabs(p.z) < 1e-9 && std::fabs(angle_of(p) - 20.0) < 1e-6) partner = static_cast<int>(i);
    }
    ASSERT_NE(partner, -1);
    EXPECT_EQ(mesh.m_pinned_vertices.count(partner) != 0, pinned);
    EXPECT_EQ(mesh.m_pinned_vertices.size(), pinned ? 2u : 0u);
    EXPECT_EQ(regularity_problems(mesh), "");
  }
}

// The rims meet at 90 degrees, and at 89 degrees the top rim comes down to the given height:
// joining the two vertices there makes a generator of that length next to a triangle.
Wedge converging_band(double low_height) {
  return make_wedge({level({0, 89, 90}, 0.0), {{0, kHeight}, {89, low_height}, {90, 0.0}}});
}

TEST(CylinderRegularisation, ShortGeneratorsNextToTrianglesAreCollapsed) {
  const struct {
    double height;
    bool collapsed;
  } cases[] = {{0.0004, true}, {0.001, true}, {0.0011, false}, {0.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const Wedge w = converging_band(c.height);
    DequeMesh mesh = built(w.solid);
    const int low = w.rims[1][1];
    const int kept = w.rims[0][1];
    std::set<int> touched;
    ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
    EXPECT_EQ(mesh.is_vertex_id_deleted(low), c.collapsed);
    EXPECT_FALSE(mesh.is_vertex_id_deleted(kept));
    EXPECT_EQ(mantle_faces(mesh).size(), c.collapsed ? 1u : 2u);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
}

// The wedge with a bore face of a second body lying on its first mantle face, running the
// other way (open): new vertices offset, offset + 1, ... repeat the mantle loop backwards, and
// the bore face on its own cylinder surface 5 is the last face.
struct Bored {
  LoopSolid solid;
  int offset = 0;
  int face = 0;
};

Bored with_bore(const Wedge& w) {
  Bored b;
  b.solid = w.solid;
  b.offset = static_cast<int>(b.solid.points.size());
  const std::vector<int>& mantle_loop = w.solid.faces[0].loop;
  std::vector<int> reversed_loop;
  for (auto it = mantle_loop.rbegin(); it != mantle_loop.rend(); ++it) {
    reversed_loop.push_back(static_cast<int>(b.solid.points.size()));
    b.solid.points.push_back(w.solid.points[static_cast<std::size_t>(*it)]);
  }
  AnalyticalSurfaceData bore = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), kRadius, false);
  bore.index = 5;
  bore.local_index = 5;
  b.solid.surfaces.push_back(bore);
  b.face = static_cast<int>(b.solid.faces.size());
  b.solid.faces.push_back({reversed_loop, {}, 5});
  return b;
}

TEST(CylinderRegularisation, PartnerFaceIsCutAlike) {
  const Bored bored = with_bore(band({0, 40, 90}, {0, 20, 60, 90}));
  const LoopSolid& both = bored.solid;
  const int bore_face = bored.face;
  DequeMesh mesh = built(both);
  partner_faces(mesh, 0, bore_face);

  std::set<int> touched;
  ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
  EXPECT_EQ(regularity_problems(mesh), "");
  int bore_faces = 0;
  for (DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.surface != 5) continue;
    ++bore_faces;
    EXPECT_TRUE(f.is_simple_cylinder_patch()) << "bore face " << f.id;
    ASSERT_GE(f.partner, 0) << "bore face " << f.id;
    EXPECT_EQ(face(mesh, f.partner).partner, f.id);
    EXPECT_EQ(face(mesh, f.partner).surface, kMantle);
  }
  EXPECT_EQ(bore_faces, 4);
  // Every new generator of the mantle has a related generator on the bore.
  for (DequeFace* f : mantle_faces(mesh)) {
    DequeHalfedge* h = f->first;
    do {
      if (h->generator) {
        for (int r : mesh.related_halfedge_ids(*h)) EXPECT_TRUE(halfedge(mesh, r).generator);
      }
      h = h->next;
    } while (h != f->first);
  }
}

TEST(CylinderRegularisation, NonAnalyticFaceBeyondACutIsSplitAgain) {
  // The bottom cap is a triangle; the cuts put vertices on its rim edge. A free-form cap is
  // split again from each new vertex to its opposite corner, the cap's centre, even where the
  // new vertex lies on the line of the old rim edge (the narrow wedge).
  const struct {
    const char* name;
    std::vector<double> bottom;
    std::vector<double> top;
    SurfaceType cap;
    int cap_faces;
  } cases[] = {
      {"plane cap keeps one face", {0, 90}, {0, 30, 60, 90}, Plane, 1},
      {"free-form cap is re-split", {0, 90}, {0, 30, 60, 90}, Freeform, 3},
      {"free-form cap of a narrow wedge", {0, 0.2}, {0, 0.1, 0.2}, Freeform, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Wedge w = band(c.bottom, c.top);
    const int centre = static_cast<int>(w.solid.points.size()) - 2;
    DequeMesh mesh = built(w.solid);
    mesh.m_surfaces[kBottom].type = c.cap;
    face(mesh, w.bottom_cap).surface_type = c.cap;
    std::set<int> touched;
    ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
    EXPECT_EQ(regularity_problems(mesh), "");
    EXPECT_EQ(rim_angles(mesh, 0.0), rounded(c.top));
    int cap_faces = 0;
    for (DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_deleted(&f) || f.surface != kBottom) continue;
      ++cap_faces;
      if (c.cap != Freeform) continue;
      EXPECT_EQ(f.loop_length(), 3) << "cap face " << f.id;
      bool holds_centre = false;
      DequeHalfedge* h = f.first;
      do {
        holds_centre = holds_centre || h->origin->id == centre;
        h = h->next;
      } while (h != f.first);
      EXPECT_TRUE(holds_centre) << "cap face " << f.id;
    }
    EXPECT_EQ(cap_faces, c.cap_faces);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
}

TEST(CylinderRegularisation, FailedReSplitOfANonAnalyticFaceFails) {
  // In a narrow wedge the new bottom vertex at 0.1 degrees lies on the free-form cap's side
  // from the rim vertex at 0 degrees to the cap's centre, which is moved onto the line of the
  // rim edge beyond 0.2 degrees; that side has no face across, so the re-split fails.
  const Wedge w = band({0, 0.2}, {0, 0.1, 0.2});
  LoopSolid body = w.solid;
  const int centre = static_cast<int>(body.points.size()) - 2;
  const Vec3 b0 = body.points[static_cast<std::size_t>(w.rims[0][0])];
  const Vec3 b1 = body.points[static_cast<std::size_t>(w.rims[0][1])];
  const Vec3 side = Vec3::cross(Vec3(0, 0, 1), (b1 - b0).normalized());
  body.points[static_cast<std::size_t>(centre)] = b0 + (b1 - b0) * 2.0 + side * 2e-5;
  for (const bool open_side : {false, true}) {
    SCOPED_TRACE(open_side ? "side without twin" : "side with twin");
    DequeMesh mesh = built(body);
    mesh.m_surfaces[kBottom].type = Freeform;
    face(mesh, w.bottom_cap).surface_type = Freeform;
    DequeHalfedge* e = find_edge(mesh, w.rims[0][0], centre);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->face->id, w.bottom_cap);
    if (open_side) {
      e->twin->twin = nullptr;
      e->twin = nullptr;
    }
    EXPECT_EQ(mesh.process_connected_faces(0, true), !open_side);
  }
}

TEST(CylinderRegularisation, ShortGeneratorsGoShortestFirst) {
  // The rims meet at 90 degrees and have vertices at 88 and 89 degrees, the top ones at the
  // given heights. Both joins are short, but only the one at 89 borders a triangle at first;
  // once it is gone, the face between 88 and 89 is a triangle too. So the join at 88 goes as
  // well only when it comes second, that is when it is the longer one.
  const struct {
    double at88;
    double at89;
    bool both;
  } cases[] = {{0.0008, 0.0004, true}, {0.0004, 0.0008, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at88) + " / " + std::to_string(c.at89));
    const Wedge w = make_wedge(
        {level({0, 88, 89, 90}, 0.0), {{0, kHeight}, {88, c.at88}, {89, c.at89}, {90, 0.0}}});
    DequeMesh mesh = built(w.solid);
    std::set<int> touched;
    ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
    EXPECT_TRUE(mesh.is_vertex_id_deleted(w.rims[1][2]));
    EXPECT_EQ(mesh.is_vertex_id_deleted(w.rims[1][1]), c.both);
    EXPECT_EQ(mantle_faces(mesh).size(), c.both ? 1u : 2u);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
}

TEST(CylinderRegularisation, ShortPartnerGeneratorKeepsTheRimVertex) {
  // The top rim comes down to 0.0005 at 89 degrees, where the bottom rim has no vertex: the
  // cut from the new bottom vertex up to it is short and goes, with its copy on the bore, onto
  // the top rim vertex.
  const Wedge w = make_wedge({level({0, 90}, 0.0), {{0, kHeight}, {89, 0.0005}, {90, 0.0}}});
  const Bored bored = with_bore(w);
  DequeMesh mesh = built(bored.solid);
  partner_faces(mesh, 0, bored.face);
  const int first_new = static_cast<int>(mesh.m_vertices.size());
  std::set<int> touched;
  ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
  // The mantle loop is B0 V T1 T0, so the bore holds T0 T1 V B0 from the offset on.
  const int low = w.rims[1][1];
  const int bore_low = bored.offset + 1;
  ASSERT_EQ(mesh.m_vertices.size(), static_cast<std::size_t>(first_new + 2));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(first_new));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(first_new + 1));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(low));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(bore_low));
  EXPECT_NEAR(vertex(mesh, low).position.z, 0.0005, 1e-12);
  EXPECT_NEAR(vertex(mesh, bore_low).position.z, 0.0005, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Faces that do not fit two rims go onto a free-form surface

TEST(CylinderRegularisation, FacesOutsideTheBandModelBecomeFreeForm) {
  const struct {
    const char* name;
    Wedge wedge;
    std::vector<int> raised_generators;  // from these bottom rim positions to the top rim's end
    bool clear_generators;
  } cases[] = {
      {"no generator", band({0, 40, 90}, {0, 20, 60, 90}), {}, true},
      {"rims running opposite ways", band({0, 40, 90}, {0, -10, 90}), {}, false},
      // The top rim reaches a generator at 30 degrees while the bottom rim goes on to 90.
      {"one front meets a generator first", band({0, 60, 90}, {0, 30}), {2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = built(c.wedge.solid);
    if (c.clear_generators) {
      for (DequeHalfedge& h : mesh.m_halfedges) h.generator = false;
    }
    for (const int position : c.raised_generators) {
      DequeHalfedge* h = find_edge(mesh, c.wedge.rims[0][static_cast<std::size_t>(position)],
                                   c.wedge.rims[1].back());
      ASSERT_NE(h, nullptr);
      h->generator = true;
      h->twin->generator = true;
    }
    const LiveCounts before = live_counts(mesh);
    std::set<int> touched;
    EXPECT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
    EXPECT_EQ(face(mesh, 0).surface_type, Freeform);
    EXPECT_EQ(live_counts(mesh), before);
  }
}

TEST(CylinderRegularisation, BackwardRimWithoutArcBecomesFreeForm) {
  // The top rim's first edge runs straight in towards the axis at the angle 0: the backward
  // front does not advance round the axis.
  const Wedge w = band({0, 40, 90}, {0, 20, 90});
  DequeMesh mesh = built(w.solid);
  vertex(mesh, w.rims[1][1]).position = Vec3(kRadius - 1.0, 0, kHeight);
  std::set<int> touched;
  EXPECT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
  EXPECT_EQ(face(mesh, 0).surface_type, Freeform);
}

// A band whose rims both border one neighbour face: the mantle B0 B1 B2 T2 T1 T0 and the
// neighbour B1 B0 T0 T1, on the given surface (open mesh).
LoopSolid band_with_one_neighbour(const AnalyticalSurfaceData& neighbour) {
  LoopSolid s;
  s.name = "band beside one face";
  for (double d : {0.0, 40.0, 90.0}) s.points.push_back(Vec3(kRadius * std::cos(rad(d)), kRadius * std::sin(rad(d)), 0));
  for (double d : {0.0, 40.0, 90.0}) s.points.push_back(Vec3(kRadius * std::cos(rad(d)), kRadius * std::sin(rad(d)), kHeight));
  s.faces = {{{0, 1, 2, 5, 4, 3}, {}, 0}, {{1, 0, 3, 4}, {}, 1}};
  AnalyticalSurfaceData mantle = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), kRadius, true);
  mantle.index = 0;
  AnalyticalSurfaceData other = neighbour;
  other.index = 1;
  s.surfaces = {mantle, other};
  return s;
}

TEST(CylinderRegularisation, FrontsAgainstOneFaceNeedACoaxialCylinder) {
  const struct {
    const char* name;
    AnalyticalSurfaceData neighbour;
    int mantle_type;
    int mantle_faces;
  } cases[] = {
      {"plane", plane_record(Vec3(0, 0, 0), Vec3(1, 1, 0).normalized()), Freeform, 1},
      {"coaxial cylinder", cylinder_record(Vec3(0, 0, 3), Vec3(0, 0, -1), kRadius, false),
       Cylinder, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = built(band_with_one_neighbour(c.neighbour));
    std::set<int> touched;
    EXPECT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
    EXPECT_EQ(face(mesh, 0).surface_type, c.mantle_type);
    int on_surface = 0;
    for (const DequeFace& f : mesh.m_faces) {
      if (!mesh.is_face_deleted(&f) && f.surface == 0) ++on_surface;
    }
    EXPECT_EQ(on_surface, c.mantle_faces);
  }
}

// ---------------------------------------------------------------------------------------
// Failures

// Bottom rim 0, 40 degrees, then an edge along the binormal of the first rim edge (no
// generatrix point can be found on it), then 90 degrees; top rim 0, 41, 90 (open mesh).
LoopSolid band_with_a_binormal_step() {
  LoopSolid s;
  s.name = "band with a step along the binormal";
  auto on_cylinder = [](double d, double z) {
    return Vec3(kRadius * std::cos(rad(d)), kRadius * std::sin(rad(d)), z);
  };
  const Vec3 b0 = on_cylinder(0, 0);
  const Vec3 b1 = on_cylinder(40, 0);
  const Vec3 y = Vec3::cross(Vec3(0, 0, 1), (b1 - b0).normalized()).normalized();
  const Vec3 step = b1 + y * 0.5;
  s.points = {b0, b1, step, on_cylinder(90, 0), on_cylinder(0, kHeight), on_cylinder(41, kHeight),
              on_cylinder(90, kHeight)};
  s.faces = {{{0, 1, 2, 3, 6, 5, 4}, {}, 0}};
  AnalyticalSurfaceData mantle = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), kRadius, true);
  mantle.index = 0;
  s.surfaces = {mantle};
  return s;
}

TEST(CylinderRegularisation, MissingGeneratrixPointFails) {
  const LoopSolid body = band_with_a_binormal_step();
  ASSERT_GT(angle_of(body.points[2]), 41.5);  // the step reaches past the top rim's vertex
  DequeMesh mesh = built(body);
  std::set<int> touched;
  EXPECT_FALSE(mesh.regularize_cylinder_face(face(mesh, 0), touched, true));
  DequeMesh again = built(body);
  EXPECT_FALSE(again.process_connected_faces(0, true));
  DequeMesh third = built(body);
  EXPECT_FALSE(third.process_connected_face_sets({0}));
}

// ---------------------------------------------------------------------------------------
// Connected faces

TEST(CylinderConnectedFaces, CutsReachTheNeighbouringBand) {
  // Two bands on one cylinder share the middle rim; cutting the lower band puts vertices on
  // the middle rim, which the upper band then has to match.
  const struct {
    const char* name;
    bool collect;
    bool frame;
    bool upper_regular;
  } cases[] = {
      {"collecting", true, false, true},
      {"not collecting, no frame", false, false, false},
      {"not collecting, with a frame", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Wedge w = make_wedge({level({0, 40, 90}, 0.0), level({0, 20, 60, 90}, kHeight),
                                level({0, 90}, 2 * kHeight)});
    DequeMesh mesh = built(w.solid);
    if (c.frame) {
      ASSERT_TRUE(mesh.add_surface_frame_marked(kMantle));
    }
    EXPECT_TRUE(mesh.process_connected_faces(0, c.collect));
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    EXPECT_EQ(rim_angles(mesh, 0.0), rounded({0, 20, 40, 60, 90}));
    EXPECT_EQ(rim_angles(mesh, 2 * kHeight),
              c.upper_regular ? rounded({0, 20, 40, 60, 90}) : rounded({0, 90}));
    EXPECT_EQ(regularity_problems(mesh) == "", c.upper_regular);
  }
}

TEST(CylinderConnectedFaces, FaceSetsRunInOrderAndStopAtAFailure) {
  const Wedge w = make_wedge({level({0, 40, 90}, 0.0), level({0, 20, 60, 90}, kHeight),
                              level({0, 90}, 2 * kHeight)});
  DequeMesh mesh = built(w.solid);
  mesh.remove_face(&face(mesh, 1));  // the upper band
  EXPECT_TRUE(mesh.process_connected_face_sets({1, 0, w.bottom_cap}));
  EXPECT_EQ(rim_angles(mesh, 0.0), rounded({0, 20, 40, 60, 90}));

  // An id that names no face is a failure.
  EXPECT_FALSE(mesh.process_connected_faces(static_cast<int>(mesh.m_faces.size()), true));
  EXPECT_FALSE(mesh.process_connected_face_sets({-1}));

  DequeMesh failing = built(band_with_a_binormal_step());
  EXPECT_TRUE(failing.process_connected_face_sets({}));
  EXPECT_FALSE(failing.process_connected_face_sets({0}));
}

TEST(CylinderConnectedFaces, NotCollectingReachesTheCylinderBeyondAPartnerFace) {
  // A second wedge stands on the first; the first's top cap is the partner of the second's
  // bottom cap. The cuts of the lower band split its top rim edge, whose face across (the cap)
  // is a plane: only through the partner cap is the upper mantle reached, and only when its
  // surface has a frame.
  const Wedge lower = band({0, 30, 60, 90}, {0, 90});
  const Wedge upper = make_wedge({level({0, 90}, kHeight), level({0, 90}, 2 * kHeight)});
  LoopSolid both = lower.solid;
  const int surface_offset = append_loop_solid(both, upper.solid);
  const int upper_mantle = static_cast<int>(lower.solid.faces.size());
  const int upper_bottom = upper_mantle + upper.bottom_cap;
  const struct {
    const char* name;
    bool partnered;
    bool frame;
    std::set<int> touched;
  } cases[] = {
      {"partner cap, frame", true, true, {upper_mantle}},
      {"partner cap, no frame", true, false, {}},
      {"no partner, frame", false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = built(both);
    if (c.partnered) partner_faces(mesh, lower.top_cap, upper_bottom);
    if (c.frame) {
      ASSERT_TRUE(mesh.add_surface_frame_marked(surface_offset + kMantle));
    }
    std::set<int> touched;
    ASSERT_TRUE(mesh.regularize_cylinder_face(face(mesh, 0), touched, false));
    EXPECT_EQ(rim_angles(mesh, kHeight), rounded({0, 30, 60, 90}));
    EXPECT_EQ(touched, c.touched);
  }
}

// ---------------------------------------------------------------------------------------
// Pinched quadrilaterals

TEST(CylinderPinchedQuad, OppositeCornersOnOnePointAreMerged) {
  for (const bool through_connected_faces : {false, true}) {
    SCOPED_TRACE(through_connected_faces ? "connected faces" : "direct");
    DequeMesh mesh = built(make_collapsed_corner_quad());
    if (through_connected_faces) {
      EXPECT_TRUE(mesh.process_connected_faces(0, true));
    } else {
      EXPECT_TRUE(mesh.collapse_pinched_quad(0));
    }
    EXPECT_TRUE(mesh.is_face_id_deleted(0));
    EXPECT_TRUE(mesh.is_vertex_id_deleted(4));
    EXPECT_EQ(live_counts(mesh), (LiveCounts{4, 10, 3}));
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    EXPECT_EQ(face(mesh, 1).loop_length(), 4);
  }
}

TEST(CylinderPinchedQuad, OtherFacesAreKept) {
  DequeMesh cube = built(to_loop_solid(make_cube(1.0, FaceStyle::Polygons)));
  DequeMesh tetra = built(to_loop_solid(make_tetrahedron()));
  DequeMesh pinched = built(make_collapsed_corner_quad());
  pinched.remove_face(&face(pinched, 0));
  const struct {
    const char* name;
    DequeMesh* mesh;
    int face;
  } cases[] = {{"square", &cube, 0},        {"triangle", &tetra, 0},
               {"deleted", &pinched, 0},    {"outside the faces", &cube, 6},
               {"negative id", &cube, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LiveCounts before = live_counts(*c.mesh);
    EXPECT_FALSE(c.mesh->collapse_pinched_quad(c.face));
    EXPECT_EQ(live_counts(*c.mesh), before);
  }
}

TEST(CylinderPinchedQuad, MissingOuterTwinKeepsTheFace) {
  DequeMesh mesh;
  build_loop_mesh(make_collapsed_corner_quad(), mesh, {0, 0, 1, true});
  halfedge(mesh, face(mesh, 0).first->next->twin->id).twin = nullptr;
  face(mesh, 0).first->next->twin = nullptr;
  const LiveCounts before = live_counts(mesh);
  EXPECT_FALSE(mesh.collapse_pinched_quad(0));
  EXPECT_EQ(live_counts(mesh), before);
  EXPECT_FALSE(mesh.is_vertex_id_deleted(4));
}

TEST(CylinderPinchedQuad, OppositeCornersOnOneVertexStay) {
  // The loop 0 -> 2 -> 1 -> 4 is changed to pass vertex 2 twice: merging the corner into
  // itself would delete a vertex that stays in use.
  DequeMesh mesh = built(make_collapsed_corner_quad());
  DequeHalfedge* h = find_edge(mesh, 4, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->face->id, 0);
  h->origin = &vertex(mesh, 2);
  const LiveCounts before = live_counts(mesh);
  EXPECT_FALSE(mesh.collapse_pinched_quad(0));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(2));
  EXPECT_FALSE(mesh.is_face_id_deleted(0));
  EXPECT_EQ(live_counts(mesh), before);
}

TEST(CylinderPinchedQuad, CornersJustApartStay) {
  LoopSolid body = make_collapsed_corner_quad();
  body.points[4] = Vec3(0, 1.00002, 0);  // 2e-5 from vertex 2
  DequeMesh mesh = built(body);
  EXPECT_FALSE(mesh.collapse_pinched_quad(0));
  body.points[4] = Vec3(0, 1.000005, 0);  // 5e-6
  DequeMesh close = built(body);
  EXPECT_TRUE(close.collapse_pinched_quad(0));
}

// ---------------------------------------------------------------------------------------
// Rim queries

TEST(CylinderRimQueries, RimSurfacesAcrossTheCorner) {
  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  DequeMesh mesh = built(w.solid);
  const std::vector<int>& b = w.rims[0];
  const std::vector<int>& t = w.rims[1];
  const struct {
    const char* name;
    int from;
    int to;
    std::set<int> surfaces;
  } cases[] = {
      {"first bottom edge", b[0], b[1], {kBottom, kSideStart}},
      {"inner bottom edge", b[1], b[2], {kBottom}},
      {"last top edge", t[3], t[2], {kTop, kSideEnd}},
      {"generator", b[2], t[3], {kSideEnd, kBottom}},
      // Around a cap edge the mantle (another surface) is a cylinder, the side plane a plane.
      {"cap edge", b[1], b[0], {kMantle}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeHalfedge* h = find_edge(mesh, c.from, c.to);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mesh.rim_surfaces(*h), c.surfaces);
  }
  // Free-form neighbours are left out.
  face(mesh, w.bottom_cap).surface_type = Freeform;
  mesh.m_surfaces[kBottom].type = Freeform;
  EXPECT_EQ(mesh.rim_surfaces(*find_edge(mesh, b[0], b[1])), (std::set<int>{kSideStart}));
}

TEST(CylinderRimQueries, RimSurfacesOnThePartnerFace) {
  // Two wedges standing on each other: the top cap of the lower one is the partner of the
  // bottom cap of the upper one.
  const Wedge lower = band({0, 90}, {0, 90});
  DequeMesh mesh;
  LoopSolid both = lower.solid;
  const Wedge upper = make_wedge({level({0, 90}, kHeight), level({0, 90}, 2 * kHeight)});
  const int surface_offset = append_loop_solid(both, upper.solid);
  build_loop_mesh(both, mesh, {0, 0, 1, true});
  const int lower_top = lower.top_cap;
  const int upper_bottom = static_cast<int>(lower.solid.faces.size()) + upper.bottom_cap;
  // Along the lower wedge's top rim on its top cap (C1 T0 T1).
  DequeHalfedge* cap_edge = find_edge(mesh, lower.rims[1][0], lower.rims[1][1]);
  ASSERT_NE(cap_edge, nullptr);
  ASSERT_EQ(cap_edge->face->id, lower_top);
  const std::set<int> alone = mesh.rim_surfaces(*cap_edge);
  partner_faces(mesh, lower_top, upper_bottom);
  const std::set<int> with_partner = mesh.rim_surfaces(*cap_edge);
  // Alone: the lower mantle across the edge and the lower start side across the one before.
  EXPECT_EQ(alone, (std::set<int>{kMantle, kSideStart}));
  // The partner's corner adds the upper wedge's mantle and start side.
  EXPECT_EQ(with_partner, (std::set<int>{kMantle, kSideStart, surface_offset + kMantle,
                                         surface_offset + kSideStart}));
}

TEST(CylinderRimQueries, SnapPutsTheRimVertexOnItsSurfaces) {
  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  const AnalyticalSurfaceData S = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), kRadius, true);
  const struct {
    const char* name;
    Vec3 offset;    // of the top rim vertex at 20 degrees
    bool on_mantle; // afterwards on the cylinder as well
  } cases[] = {
      {"above its cap", Vec3(0, 0, 0.3), true},
      {"below its cap", Vec3(0, 0, -0.02), true},
      // Across the top rim lies the cap, a plane: the snap keeps the vertex on that plane and
      // moves it along the axis only, so a radial offset stays.
      {"off the cylinder", Vec3(0.01, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = built(w.solid);
    DequeVertex& v = vertex(mesh, w.rims[1][1]);
    const Vec3 start = v.position;
    v.position = start + c.offset;
    DequeHalfedge* e = find_edge(mesh, w.rims[1][1], w.rims[1][0]);
    mesh.snap_rim_vertex(*e, S);
    EXPECT_NEAR(v.position.z, kHeight, 1e-12);
    EXPECT_EQ(std::fabs(std::hypot(v.position.x, v.position.y) - kRadius) < 1e-12, c.on_mantle);
  }
  // Across the middle rim of two bands lies the cylinder itself: the vertex goes back onto it
  // radially and keeps its height.
  {
    const Wedge two = make_wedge({level({0, 40, 90}, 0.0), level({0, 20, 60, 90}, kHeight),
                                  level({0, 90}, 2 * kHeight)});
    DequeMesh mesh = built(two.solid);
    DequeVertex& middle = vertex(mesh, two.rims[1][1]);
    middle.position = Vec3(middle.position.x * 1.002, middle.position.y * 1.002, kHeight);
    mesh.snap_rim_vertex(*find_edge(mesh, two.rims[1][1], two.rims[1][0]), S);
    EXPECT_NEAR(std::hypot(middle.position.x, middle.position.y), kRadius, 1e-9);
    EXPECT_NEAR(middle.position.z, kHeight, 1e-12);
    EXPECT_NEAR(angle_of(middle.position), 20.0, 1e-9);
  }
  // Without a face across, the vertex is projected onto the cylinder.
  DequeMesh open;
  build_loop_mesh(w.solid, open, {0, 0, 1, false});
  DequeVertex& v = vertex(open, w.rims[1][1]);
  v.position = v.position * 1.01;
  open.snap_rim_vertex(*loop_edge(open, 0, 5), S);
  EXPECT_NEAR(std::hypot(v.position.x, v.position.y), kRadius, 1e-12);
}

TEST(CylinderRimQueries, SnapOntoACrossingCylinder) {
  // The top cap lies on a cylinder of radius 100 across the mantle (axis along x, 100 below
  // the top rim): the rim vertex at 20 degrees, 0.0146 off that cylinder, goes onto both.
  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  DequeMesh mesh = built(w.solid);
  AnalyticalSurfaceData& cap = mesh.m_surfaces[kTop];
  cap.type = Cylinder;
  cap.origin = Vec3(0, 0, kHeight - 100.0);
  cap.axis = Vec3(1, 0, 0);
  cap.radius = 100.0;
  face(mesh, w.top_cap).surface_type = Cylinder;
  DequeVertex& v = vertex(mesh, w.rims[1][1]);
  auto off_cap = [&] { return std::hypot(v.position.y, v.position.z - cap.origin.z) - 100.0; };
  ASSERT_GT(std::fabs(off_cap()), 0.01);
  mesh.snap_rim_vertex(*find_edge(mesh, w.rims[1][1], w.rims[1][0]), mesh.m_surfaces[kMantle]);
  EXPECT_NEAR(off_cap(), 0.0, 1e-9);
  EXPECT_NEAR(std::hypot(v.position.x, v.position.y), kRadius, 1e-9);
}

TEST(CylinderRimQueries, SnapSlidesAlongTheAxisOntoTheMostTransverseSurface) {
  // The top cap's plane is tilted (score 0.8) and the side plane at 90 degrees is replaced by
  // a cylinder across the axis (score 1): the top rim vertex at 90 degrees goes onto the
  // tilted plane, then along the axis onto that cylinder when it is hit within its radius.
  const struct {
    double radius;
    double z;  // of the vertex afterwards
  } cases[] = {{0.5, kHeight - 2.5}, {0.05, kHeight - 2.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
    DequeMesh mesh = built(w.solid);
    mesh.m_surfaces[kTop].set_plane(Vec3(0, 0, kHeight), Vec3(0, 0.6, 0.8));
    AnalyticalSurfaceData& side = mesh.m_surfaces[kSideEnd];
    side.type = Cylinder;
    side.origin = Vec3(0, 3.2, kHeight - 3.0);
    side.axis = Vec3(1, 0, 0);
    side.radius = c.radius;
    for (DequeFace& f : mesh.m_faces) {
      if (f.surface == kSideEnd) f.surface_type = Cylinder;
    }
    DequeVertex& v = vertex(mesh, w.rims[1][3]);
    v.position = Vec3(0, kRadius, kHeight);
    mesh.snap_rim_vertex(*find_edge(mesh, w.rims[1][3], w.rims[1][2]), mesh.m_surfaces[kMantle]);
    EXPECT_NEAR(v.position.x, 0.0, 1e-12);
    EXPECT_NEAR(v.position.y, 3.2, 1e-12);
    EXPECT_NEAR(v.position.z, c.z, 1e-12);
  }
}

TEST(CylinderRimQueries, GeneratrixPointOnARimEdge) {
  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  DequeMesh mesh = built(w.solid);
  const AnalyticalSurfaceData& S = mesh.m_surfaces[kMantle];
  DequeHalfedge* A = find_edge(mesh, w.rims[0][0], w.rims[0][1]);
  const Vec3 Y = Vec3::cross(S.axis, A->direction()).normalized();
  const DequeVertex& top = vertex(mesh, w.rims[1][1]);
  const std::optional<Vec3> P = mesh.generatrix_point_on_edge(top, *A, S, Y);
  ASSERT_TRUE(P.has_value());
  EXPECT_NEAR(P->x, top.position.x, 1e-12);
  EXPECT_NEAR(P->y, top.position.y, 1e-12);
  EXPECT_NEAR(P->z, 0.0, 1e-12);
  // A binormal in the plane of the axis and the edge gives no point.
  const Vec3 along = A->direction();
  EXPECT_FALSE(mesh.generatrix_point_on_edge(top, *A, S, along).has_value());
  // Nor does a binormal that could not be normalised.
  const Vec3 undefined = Vec3::cross(S.axis, S.axis).normalized();
  EXPECT_FALSE(mesh.generatrix_point_on_edge(top, *A, S, undefined).has_value());
  // Nor does an edge along the axis.
  DequeHalfedge* up = find_edge(mesh, w.rims[0][2], w.rims[1][3]);
  EXPECT_FALSE(mesh.generatrix_point_on_edge(top, *up, S, Y).has_value());
}

TEST(CylinderRimQueries, PartnerNeighbourFace) {
  const Wedge w = band({0, 40, 90}, {0, 20, 60, 90});
  DequeMesh mesh = built(w.solid);
  const DequeHalfedge& e = *find_edge(mesh, w.rims[0][0], w.rims[0][1]);
  const DequeHalfedge& cap = *find_edge(mesh, w.rims[0][1], w.rims[0][0]);
  const struct {
    const char* name;
    int face;
    const DequeHalfedge* edge;
    bool frame;
    std::set<int> touched;
  } cases[] = {
      {"mantle across the nearest edge", w.bottom_cap, &e, true, {0}},
      {"the twin's segment matches too", w.bottom_cap, &cap, true, {0}},
      {"no frame", w.bottom_cap, &e, false, {}},
      {"no face", -1, &e, true, {}},
      {"beyond the faces", static_cast<int>(mesh.m_faces.size()), &e, true, {}},
      {"nearest edge borders a plane", 0, &e, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh copy = mesh;
    if (c.frame) {
      ASSERT_TRUE(copy.add_surface_frame_marked(kMantle));
    }
    const DequeHalfedge& edge = halfedge(copy, c.edge->id);
    std::set<int> touched;
    copy.add_partner_neighbour_face(c.face, edge, touched);
    EXPECT_EQ(touched, c.touched);
  }
}

}  // namespace
