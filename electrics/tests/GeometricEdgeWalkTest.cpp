/*
 * Checks listInsulatingEdges, run with one and with four threads, against a plain sequential
 * reference on random meshes. makeWalkMesh builds a mesh from a WalkShape and a seed, walkOneByOne
 * lists its edges by calling walkGeometricEdge in half-edge order, and the test compares both
 * outputs element by element. Both use one layout: an edge names the half-edge its walk started
 * from and a range from firstMember up to endMember in one flat list of member ids. Order is part
 * of the result, so the right edges in another order fail.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/GeometricEdgeWalk.h"

namespace {

using KestElectrics::InsulatingEdge;
using KestGeometry::kest_Halfedge;
using KestGeometry::KestMesh;

// The walk taken one half-edge after another, with its marks of the half-edges met.
void walkOneByOne(const KestMesh& mesh, std::vector<InsulatingEdge>& edges, std::vector<int>& memberIds) {
  edges.clear();
  memberIds.clear();
  std::vector<bool> open(mesh.m_halfedges.size(), true);
  std::vector<const kest_Halfedge*> members, stack;
  std::vector<int> seen;
  for (std::size_t e = 0; e < mesh.m_halfedges.size(); ++e) {
    if (!open[e]) continue;
    const kest_Halfedge& he = mesh.m_halfedges[e];
    members.clear();
    const bool insulating =
        KestElectrics::walkGeometricEdge(mesh, he, stack, seen, [&](const kest_Halfedge& m) { members.push_back(&m); });
    // Members are closed before the insulating check, so an edge that is rejected is not walked
    // again from another of its half-edges.
    for (const kest_Halfedge* m : members) open[std::size_t(m->id)] = false;
    if (!insulating || he.twin == nullptr) continue;
    const std::size_t first = memberIds.size();
    for (const kest_Halfedge* m : members) memberIds.push_back(m->id);
    edges.push_back({e, first, memberIds.size()});
  }
}

struct WalkShape {
  const char* name;
  int halfedges;
  double fans;      // share of half-edges gathered into edge fans of 3 or 4
  double open;      // share left without a twin
  double oneSided;  // share whose twin points on to another half-edge
  double conductor; // share of faces with attribute 0
};

// Half-edges paired at random (twins far apart in the order), then some gathered into fans
// (some of a fan's members not pointing back to it), some left open, some with one-sided twins.
void makeWalkMesh(const WalkShape& shape, unsigned seed, KestMesh& mesh) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = shape.halfedges;
  // Faces and half-edges get their final size before addresses are taken, since growing either
  // later would leave face and twin pointers dangling. The extra face covers the remainder: 20000
  // half-edges give 6667 faces, and half-edge 19999 uses face 6666.
  mesh.m_faces.resize(std::size_t(n / 3 + 1));
  for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
    mesh.m_faces[f].id = int(f);
    mesh.m_faces[f].attribute = unit(random) < shape.conductor ? 0 : 1;
  }
  mesh.m_halfedges.resize(std::size_t(n));
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    kest_Halfedge& h = mesh.m_halfedges[std::size_t(i)];
    h.id = i;
    h.face = unit(random) < 0.01 ? nullptr : &mesh.m_faces[std::size_t(i / 3)];
    order[std::size_t(i)] = i;
  }
  std::shuffle(order.begin(), order.end(), random);
  const auto at = [&](int i) { return &mesh.m_halfedges[std::size_t(i)]; };
  // With k + 1 in the bound, an odd count such as 30001 leaves the last entry unpaired, and an
  // empty order makes no step.
  for (std::size_t k = 0; k + 1 < order.size(); k += 2) {
    at(order[k])->twin = at(order[k + 1]);
    at(order[k + 1])->twin = at(order[k]);
  }
  for (int i = 0; i < n; ++i) {
    const double r = unit(random);
    if (r < shape.open) {
      at(i)->twin = nullptr;
    } else if (r < shape.open + shape.oneSided) {
      at(i)->twin = unit(random) < 0.1 ? at(i) : at(int(random() % unsigned(n)));
    }
  }
  // 3.5 is the mean of the sizes 3 and 4: a share of 0.05 of 20000 gives 285 fans. Without
  // half-edges there are no fans, so the modulo by n below never divides by zero.
  const int fans = int(shape.fans * n / 3.5);
  for (int f = 0; f < fans; ++f) {
    KestGeometry::EdgeFan fan;
    const int size = 3 + int(random() % 2);
    fan.resize(std::uint16_t(size));
    for (int k = 0; k < size; ++k) {
      // Draws may repeat, so a half-edge can sit in several fans while its edge_fan names only the
      // last one written. The number f is the fan's index because one fan is pushed per round onto
      // a list that starts empty.
      kest_Halfedge* h = at(int(random() % unsigned(n)));
      fan[std::size_t(k)] = h;
      if (k + 1 < size) h->edge_fan = f;  // the last member does not point back
    }
    mesh.m_edge_fans.push_back(std::move(fan));
  }
}

TEST(GeometricEdgeWalk, ListsTheEdgesOfTheWalkOneByOneAtAnyThreadCount) {
  const WalkShape shapes[] = {
      {"plain pairs", 20000, 0.0, 0.0, 0.0, 0.1},
      {"fans", 20000, 0.05, 0.0, 0.0, 0.1},
      {"open edges and one-sided twins", 20000, 0.0, 0.03, 0.03, 0.1},
      {"everything", 30001, 0.04, 0.02, 0.02, 0.3},
      {"within one block", 1001, 0.05, 0.02, 0.02, 0.1},
      {"no half-edges", 0, 0.0, 0.0, 0.0, 0.0},
  };
  const int before = omp_get_max_threads();
  for (const WalkShape& shape : shapes) {
    for (const unsigned seed : {1u, 2u}) {
      KestMesh mesh(0);
      makeWalkMesh(shape, seed, mesh);
      std::vector<InsulatingEdge> expected;
      std::vector<int> expectedIds;
      walkOneByOne(mesh, expected, expectedIds);
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed) + ", " +
                     std::to_string(threads) + " threads");
        omp_set_num_threads(threads);
        std::vector<InsulatingEdge> edges;
        std::vector<int> ids;
        KestElectrics::listInsulatingEdges(mesh, true, [] { return false; }, edges, ids);
        // This has to end the test on a mismatch, because the loop below indexes expected by the
        // size of edges.
        ASSERT_EQ(edges.size(), expected.size());
        for (std::size_t k = 0; k < edges.size(); ++k) {
          ASSERT_EQ(edges[k].halfedge, expected[k].halfedge) << "edge " << k;
          ASSERT_EQ(edges[k].firstMember, expected[k].firstMember) << "edge " << k;
          ASSERT_EQ(edges[k].endMember, expected[k].endMember) << "edge " << k;
        }
        EXPECT_EQ(ids, expectedIds);
      }
    }
  }
  omp_set_num_threads(before);
}

}  // namespace
