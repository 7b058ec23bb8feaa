/*
 * Builds solids with open sides, unsplit quads, degenerate loops or slivers, and edits the links
 * of half-edge meshes. The functions returning a TestSolid describe points, faces and surfaces;
 * half-edges exist once build_deque_mesh has run, and the twin and deletion helpers work on that
 * mesh. TraceCapture installs its own logger, so it has to be created before the code whose Info
 * lines a test wants to read.
 */
#include "KestGeometry/tests/support/RepairFixtures.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/logging/Logger.h"

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {

void link(DequeMesh& mesh, int a, int b) {
  DequeHalfedge& ha = mesh.m_halfedges.at(static_cast<std::size_t>(a));
  DequeHalfedge& hb = mesh.m_halfedges.at(static_cast<std::size_t>(b));
  ha.twin = &hb;
  hb.twin = &ha;
}

// The logger is handed over to KestUtil, so the lines live in a vector shared with the
// TraceCapture, which can read them without holding the logger. Info messages are stored; the
// other levels are dropped.
class CapturingLogger final : public KestUtil::Logger {
 public:
  explicit CapturingLogger(std::shared_ptr<std::vector<std::wstring>> lines)
      : Logger({Info}, {L"MeshRepairChannel"}), m_lines(std::move(lines)) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring& message) override { m_lines->push_back(message); }
  void write_warning(const std::wstring&) override {}
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}

 private:
  std::shared_ptr<std::vector<std::wstring>> m_lines;
};

}  // namespace

TestSolid without_faces(const TestSolid& body, const std::vector<int>& face_positions) {
  // The set makes repeated positions harmless, and a position past the end matches no face. Points
  // stay too, so vertex indices in the kept faces remain valid.
  const std::set<int> drop(face_positions.begin(), face_positions.end());
  TestSolid result = body;
  result.faces.clear();
  for (std::size_t i = 0; i < body.faces.size(); ++i) {
    if (drop.count(static_cast<int>(i)) == 0) result.faces.push_back(body.faces[i]);
  }
  return result;
}

TestSolid make_open_tetrahedron() {
  TestSolid body = without_faces(make_tetrahedron(), {3});
  body.name = "open tetrahedron";
  return body;
}

TestSolid make_cube_with_quad_side() {
  const TestSolid sides = make_cube(1.0, FaceStyle::Polygons);
  TestSolid body = sides;
  body.name = "cube with a quad side";
  body.faces.clear();
  for (std::size_t i = 0; i < sides.faces.size(); ++i) {
    const TestFace& f = sides.faces[i];
    if (i == 0) {
      body.faces.push_back(f);
      continue;
    }
    // Fans the polygon from its first vertex, keeping its winding: {a, b, c, d} gives {a, b, c}
    // for k = 1 and {a, c, d} for k = 2.
    for (std::size_t k = 1; k + 1 < f.loop.size(); ++k) {
      body.faces.push_back({{f.loop[0], f.loop[k], f.loop[k + 1]}, f.surface});
    }
  }
  return body;
}

TestSolid make_fan_disc(int segments, double radius) {
  TestSolid body;
  body.name = "fan disc";
  body.points.emplace_back(0, 0, 0);
  const double kTwoPi = 6.283185307179586;
  for (int i = 0; i < segments; ++i) {
    const double a = kTwoPi * i / segments;
    body.points.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0);
  }
  for (int i = 0; i < segments; ++i) {
    // Ring vertices start at 1 because 0 is the centre. The modulo closes the fan: with 4 segments
    // the last triangle is {0, 4, 1}.
    body.faces.push_back({{0, 1 + i, 1 + (i + 1) % segments}, 0});
  }
  body.surfaces.push_back(plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1)));
  number_surfaces(body);
  return body;
}

TestSolid make_loop_solid(const std::vector<Vec3>& points,
                          const std::vector<std::vector<int>>& loops) {
  TestSolid body;
  body.name = "loops";
  body.points = points;
  for (const std::vector<int>& loop : loops) {
    // The surface count is read before this loop's plane is appended, so face i lands on surface
    // i. Each loop needs at least one point, since its first one anchors the plane.
    body.faces.push_back({loop, static_cast<int>(body.surfaces.size())});
    // A degenerate loop still gets a plane, facing +z.
    Vec3 normal = newell_normal(points, loop);
    if (normal.squared_length() == 0.0) normal = Vec3(0, 0, 1);
    body.surfaces.push_back(
        plane_through(points.at(static_cast<std::size_t>(loop.front())), normal));
  }
  number_surfaces(body);
  return body;
}

void build_tetrahedron_with_sliver_pair(DequeMesh& mesh) {
  TestSolid body = make_tetrahedron();
  body.name = "tetrahedron with slivers";
  // Faces {0, 2, 1} (half-edge 2 runs 1->0) and {0, 1, 3} (half-edge 3 runs 0->1) meet at the
  // edge 0-1; the slivers go between them on the second face's plane.
  body.faces.push_back({{0, 0, 1}, 1});  // half-edges 12: 0->0, 13: 0->1, 14: 1->0
  body.faces.push_back({{1, 0, 0}, 1});  // half-edges 15: 1->0, 16: 0->0, 17: 0->1
  build_deque_mesh(body, mesh, BuildOptions{0, 0, 0, false});
  // Three half-edges run 0->1 (3, 13, 17) and three 1->0 (2, 14, 15), so pairing by unique ends
  // cannot settle this edge. The explicit links below chain the faces across it: 3-14 enters the
  // first sliver, 13-15 crosses to the second and 17-2 leaves it.
  link_unique_twins(mesh);
  link(mesh, 3, 14);
  link(mesh, 13, 15);
  link(mesh, 17, 2);
  // Both half-edges run from vertex 0 to itself, which link_unique_twins skips.
  link(mesh, 12, 16);
}

DequeHalfedge* cut_twin(DequeMesh& mesh, int from, int to) {
  DequeHalfedge* h = find_halfedge(mesh, from, to);
  if (h != nullptr) h->twin = nullptr;
  return h;
}

int link_unique_twins(DequeMesh& mesh) {
  // All candidates are grouped by their end vertices before any twin is set, so the result does
  // not depend on the order of the half-edges.
  std::map<std::pair<int, int>, std::vector<DequeHalfedge*>> by_ends;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.twin != nullptr || mesh.is_halfedge_deleted(&h) || h.origin == nullptr ||
        h.next == nullptr || h.next->origin == nullptr || h.origin == h.next->origin) {
      continue;
    }
    by_ends[{h.origin->id, h.next->origin->id}].push_back(&h);
  }
  int pairs = 0;
  for (auto& [ends, list] : by_ends) {
    // Each edge is handled from its lower vertex id, so a pair is counted once. Two or more
    // half-edges in either direction leave the whole edge untwinned.
    if (ends.first > ends.second || list.size() != 1) continue;
    const auto opposite = by_ends.find({ends.second, ends.first});
    if (opposite == by_ends.end() || opposite->second.size() != 1) continue;
    list.front()->twin = opposite->second.front();
    opposite->second.front()->twin = list.front();
    ++pairs;
  }
  return pairs;
}

void mark_face_deleted(DequeMesh& mesh, int face_id) {
  DequeFace& face = mesh.m_faces.at(static_cast<std::size_t>(face_id));
  mesh.m_deleted_faces.insert(face_id);
  if (face.surface >= 0 && static_cast<std::size_t>(face.surface) < mesh.m_surfaces.size()) {
    mesh.m_surfaces[static_cast<std::size_t>(face.surface)].faces.erase(face_id);
  }
  DequeHalfedge* h = face.first;
  // The step limit ends the walk on a chain that never returns to the first half-edge; a null next
  // ends it as well.
  for (std::size_t steps = 0; h != nullptr && steps < mesh.m_halfedges.size(); ++steps) {
    mesh.m_deleted_halfedges.insert(h->id);
    h = h->next;
    if (h == face.first) break;
  }
}

TraceCapture::TraceCapture() : m_lines(std::make_shared<std::vector<std::wstring>>()) {
  KestUtil::set_logger(std::make_unique<CapturingLogger>(m_lines));
}

// Installs a NullLogger instead of bringing back the logger that was active before the capture.
TraceCapture::~TraceCapture() { KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>()); }

const std::vector<std::wstring>& TraceCapture::lines() const { return *m_lines; }

std::wstring TraceCapture::last_line() const {
  return m_lines->empty() ? std::wstring() : m_lines->back();
}

}  // namespace KestGeometryTest
