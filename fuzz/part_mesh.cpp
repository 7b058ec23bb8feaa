// The part-mesh build from a triangle soup (see TriangleSoup.h for the input), through the
// conversion the import uses, checked with the mesh's own consistency check.
//
// Checks: a body whose indices are all in range converts and builds; the build makes one
// face and three half-edges per triangle, closed three-edge loops, an outgoing-edge table
// that matches the half-edges, and twins exactly where an edge is shared by two triangles
// running opposite ways; the consistency check runs to an answer; a closed surface (every
// edge on two triangles running opposite ways, no corner repeated, finite corners)
// consolidates into a mesh that passes the check.

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/TriangleSoup.h"

using namespace KestGeometry;
using QuorlitexFuzz::require;

namespace {

void check_loops_and_outgoing(const DequeMesh& mesh) {
  std::vector<std::set<int>> outgoing(mesh.m_vertices.size());
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[i];
    require(h.id == static_cast<int>(i), "a half-edge id is not its position");
    require(h.face == &mesh.m_faces[i / 3], "a half-edge is not on its triangle's face");
    require(h.next != nullptr && h.prev != nullptr && h.origin != nullptr,
            "a half-edge without next, prev or origin");
    require(h.next->prev == &h && h.prev->next == &h, "next and prev do not match");
    require(h.next->next->next == &h, "a face loop is not three half-edges");
    outgoing[static_cast<std::size_t>(h.origin->id)].insert(h.id);
  }
  require(mesh.m_vertex_outgoing.size() == outgoing.size(), "outgoing table of the wrong size");
  for (std::size_t v = 0; v < outgoing.size(); ++v) {
    require(mesh.m_vertex_outgoing[v] == outgoing[v], "outgoing table differs from the edges");
    if (!outgoing[v].empty()) {
      const DequeHalfedge* start = mesh.m_vertices[v].halfedge;
      require(start != nullptr && start->origin == &mesh.m_vertices[v],
              "a used vertex's half-edge does not start at it");
    }
  }
}

// Twins where an edge is shared by exactly two triangles running opposite ways; none where
// it lies on one triangle or three or four. True when every edge is such a pair and no
// triangle repeats a corner (a closed surface, possibly with singular vertices).
bool check_twins(const DequeMesh& mesh) {
  bool closed = true;
  std::map<std::pair<int, int>, std::vector<const DequeHalfedge*>> by_edge;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    const int a = h.origin->id;
    const int b = h.next->origin->id;
    if (a == b) {
      closed = false;
      continue;
    }
    by_edge[{std::min(a, b), std::max(a, b)}].push_back(&h);
  }
  for (const auto& [edge, halfedges] : by_edge) {
    const std::size_t g = halfedges.size();
    if (g == 2 && halfedges[0]->origin != halfedges[1]->origin) {
      require(halfedges[0]->twin == halfedges[1] && halfedges[1]->twin == halfedges[0],
              "two opposite half-edges of one edge are not twins");
      continue;
    }
    closed = false;
    if (g == 1 || g == 3 || g == 4) {
      for (const DequeHalfedge* h : halfedges)
        require(h->twin == nullptr, "an open or three- or four-fold edge has a twin");
    }
  }
  return closed;
}

bool finite(const SolidBody& body) {
  for (const Vec3& p : body.vertices) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const SolidBody body = QuorlitexFuzz::decode_soup(data, size);
  PartSourceMesh source;
  require(convert_body_to_part_source(body, 0, -1, source), "a body in range did not convert");
  require(source.triangles.size() == body.triangles.size(), "triangles lost in the conversion");

  DequeMesh mesh;
  MeshDoctor doctor;
  require(mesh.initialize_from_body(source, doctor, -1) == 0, "a source in range did not build");
  require(mesh.m_faces.size() == body.triangles.size() &&
              mesh.m_halfedges.size() == 3 * body.triangles.size(),
          "not one face and three half-edges per triangle");
  check_loops_and_outgoing(mesh);
  const bool closed = check_twins(mesh);
  (void)mesh.validate();
  // A closed surface with finite corners consolidates (singular vertices split) into a mesh
  // that passes the check.
  if (closed && finite(body) && !body.triangles.empty()) {
    require(mesh.internal_consolidation(1, 0) == 0, "a closed surface did not consolidate");
    require(mesh.validate() == 0, "a consolidated closed surface is not valid");
  }
  return 0;
}
