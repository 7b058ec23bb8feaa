// Cylinder pair imprint of a pin in its bore: stitched or kept as partner faces, the skips
// (surface without faces, strips that are not clean) and the outcomes of the overlap list.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderContactImprint.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/BodyContact/OverlapPieces.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// A pin (r = 1, z 0..10) through a bore (r = 1, z 2..8) with the table and seam set of one
// detection attempt.
struct ImprintRig {
  DequeMesh mesh;
  PinInBore ids;
  std::unique_ptr<CylinderPairTable> table;
  std::unique_ptr<SeamEdgeSet> seams;

  // `turn` rotates the block about z; `bent_arc` moves the pin's top corner at angle 0 round
  // the cylinder by that arc.
  explicit ImprintRig(int pin_facets = 16, int bore_facets = 16, double turn = 0.0,
                      double bent_arc = 0.0, double pin_z1 = 10.0, double bore_z0 = 2.0) {
    LoopSolid pin = make_pin(pin_facets, 1.0, 0.0, pin_z1);
    for (Vec3& p : pin.points) {
      if (bent_arc > 0.0 && std::fabs(p.z - pin_z1) < 1e-9 && std::fabs(p.y) < 1e-9 && p.x > 0.0) {
        p = Vec3(std::cos(bent_arc), std::sin(bent_arc), pin_z1);
      }
    }
    LoopSolid block = make_bored_block(bore_facets, 1.0, bore_z0, bore_z0 + 6.0);
    for (Vec3& p : block.points) {
      p = Vec3(p.x * std::cos(turn) - p.y * std::sin(turn),
               p.x * std::sin(turn) + p.y * std::cos(turn), p.z);
    }
    ids = build_pin_in_bore(pin, block, mesh);
    table = std::make_unique<CylinderPairTable>(mesh);
    seams = std::make_unique<SeamEdgeSet>(mesh);
  }
  BrepSurfaceData& pin() { return mesh.m_surfaces[static_cast<std::size_t>(ids.pin_mantle)]; }
  BrepSurfaceData& bore() { return mesh.m_surfaces[static_cast<std::size_t>(ids.bore)]; }
  bool imprint(bool keep_partner_faces) {
    return imprint_cylinder_pair(pin(), bore(), keep_partner_faces, mesh, *seams, *table);
  }
};

// Element counts and deleted sets: equal when nothing was imprinted.
struct MeshCounts {
  std::size_t vertices, halfedges, faces, deleted_halfedges, deleted_faces;
  explicit MeshCounts(const DequeMesh& m)
      : vertices(m.m_vertices.size()),
        halfedges(m.m_halfedges.size()),
        faces(m.m_faces.size()),
        deleted_halfedges(m.m_deleted_halfedges.size()),
        deleted_faces(m.m_deleted_faces.size()) {}
  bool operator==(const MeshCounts& o) const {
    return vertices == o.vertices && halfedges == o.halfedges && faces == o.faces &&
           deleted_halfedges == o.deleted_halfedges && deleted_faces == o.deleted_faces;
  }
};

// Vertices whose live outgoing half-edges lie on faces of more than one component.
int vertices_shared_by_components(const DequeMesh& mesh) {
  std::map<int, std::set<int>> components;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.face == nullptr) continue;
    components[h.origin->id].insert(h.face->component);
  }
  int shared = 0;
  for (const auto& entry : components) shared += entry.second.size() > 1 ? 1 : 0;
  return shared;
}

// Live faces with a partner, each pair counted once; -1 when a partner link is one-sided or
// joins faces of one component.
int partner_pairs(const DequeMesh& mesh) {
  int pairs = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.partner < 0) continue;
    const DequeFace* g = mesh.face_at(f.partner);
    if (g == nullptr || g->partner != f.id || g->component == f.component) return -1;
    if (f.id < g->id) ++pairs;
  }
  return pairs;
}

TEST(ImprintCylinderPair, StitchesThePinIntoItsBoreOrKeepsPartnerFaces) {
  struct Case {
    std::string name;
    int pin_facets;
    double turn;  // of the bore about z, radians
    bool keep_partner_faces;
  };
  const std::vector<Case> cases = {
      {"16 in 16, stitched", 16, 0.0, false},
      {"16 in 16, partner faces", 16, 0.0, true},
      {"12 in 16 turned by 7 degrees, stitched", 12, 0.122173, false},
      {"12 in 16 turned by 7 degrees, partner faces", 12, 0.122173, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImprintRig rig(c.pin_facets, 16, c.turn);
    ASSERT_EQ(shell_count(rig.mesh), 2);
    // A pin (a sphere) and a bored block (a torus).
    ASSERT_EQ(euler_characteristic(rig.mesh), 2);
    ASSERT_TRUE(rig.imprint(c.keep_partner_faces));
    EXPECT_EQ(describe(check_deque_mesh(rig.mesh)), "");
    EXPECT_EQ(rig.mesh.validate(), 0);
    if (c.keep_partner_faces) {
      // Two bodies that face each other with partner faces along the bore.
      EXPECT_EQ(shell_count(rig.mesh), 2);
      EXPECT_EQ(euler_characteristic(rig.mesh), 2);
      EXPECT_GT(partner_pairs(rig.mesh), 0);
      EXPECT_EQ(vertices_shared_by_components(rig.mesh), 0);
      EXPECT_TRUE(rig.seams->empty());
    } else {
      // One body, stitched along the seam: a sphere again.
      EXPECT_EQ(shell_count(rig.mesh), 1);
      EXPECT_EQ(euler_characteristic(rig.mesh), 2);
      EXPECT_EQ(partner_pairs(rig.mesh), 0);
      EXPECT_FALSE(rig.seams->empty());
    }
  }
}

TEST(ImprintCylinderPair, SurfaceThatLostItsFacesRefreshesBothTableEntries) {
  ImprintRig rig;
  ASSERT_NE(rig.table->find_entry(rig.ids.pin_mantle), nullptr);
  ASSERT_NE(rig.table->find_entry(rig.ids.bore), nullptr);
  // The region step prunes the deleted faces: the pin's mantle is left without faces.
  for (int id : rig.pin().faces) rig.mesh.m_deleted_faces.insert(id);
  const MeshCounts before(rig.mesh);
  EXPECT_TRUE(rig.imprint(false));
  EXPECT_TRUE(rig.pin().faces.empty());
  EXPECT_TRUE(MeshCounts(rig.mesh) == before);
  // Neither surface has a partner left: both entries are gone.
  EXPECT_EQ(rig.table->find_entry(rig.ids.pin_mantle), nullptr);
  EXPECT_EQ(rig.table->find_entry(rig.ids.bore), nullptr);
  EXPECT_TRUE(rig.seams->empty());
}

TEST(ImprintCylinderPair, BentGeneratorSkipsThePairWithoutConflict) {
  struct Case {
    std::string name;
    double arc;  // the pin's top corner at angle 0 moved round the cylinder by this arc
    bool imprinted;
  };
  const std::vector<Case> cases = {
      {"straight", 0.0, true},
      {"bent by 0.0005", 0.0005, true},
      {"bent by 0.002", 0.002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImprintRig rig(16, 16, 0.0, c.arc);
    EXPECT_EQ(is_clean_cylinder_strip(rig.pin(), rig.mesh), c.imprinted);
    const MeshCounts before(rig.mesh);
    EXPECT_TRUE(rig.imprint(false));
    EXPECT_EQ(shell_count(rig.mesh), c.imprinted ? 1 : 2);
    EXPECT_EQ(MeshCounts(rig.mesh) == before, !c.imprinted);
  }
}

TEST(IsCleanCylinderStrip, EveryFaceALiveCylinderPatchWithStraightGenerators) {
  struct Case {
    std::string name;
    std::function<void(ImprintRig&)> edit;
    bool clean;
  };
  const auto first_face = [](ImprintRig& rig) -> DequeFace& {
    return face(rig.mesh, *rig.pin().faces.begin());
  };
  const std::vector<Case> cases = {
      {"pin as built", [](ImprintRig&) {}, true},
      {"a deleted face", [&](ImprintRig& rig) { rig.mesh.m_deleted_faces.insert(first_face(rig).id); },
       false},
      {"a face of another type", [&](ImprintRig& rig) { first_face(rig).surface_type = Plane; },
       false},
      {"a face of generators only",
       [&](ImprintRig& rig) {
         DequeHalfedge* h = first_face(rig).first;
         for (int i = 0; i < 4; ++i, h = h->next) h->generator = true;
       },
       false},
      {"a face with three curved edges",
       [&](ImprintRig& rig) {
         DequeHalfedge* h = first_face(rig).first;
         for (int i = 0; i < 4; ++i, h = h->next) h->generator = false;
       },
       false},
      {"a face id without a face", [](ImprintRig& rig) { rig.pin().faces.insert(100000); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImprintRig rig;
    c.edit(rig);
    EXPECT_EQ(is_clean_cylinder_strip(rig.pin(), rig.mesh), c.clean);
  }
}

TEST(ImprintOverlapPieces, NoListIsAConflictAndPiecesWithoutOverlapNeedNoImprint) {
  struct Case {
    std::string name;
    bool ok;
    int pieces;  // 0: none; 1: the pieces of a pin ending where the bore begins
    bool answer;
  };
  const std::vector<Case> cases = {
      {"no list", false, 0, false},
      {"empty list", true, 0, true},
      {"pieces without an open overlap", true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pin (z 0..2) ends 0.0005 below the bore (z 2.0005..8.0005).
    ImprintRig rig(16, 16, 0.0, 0.0, 2.0, 2.0005);
    OverlapPieces overlap;
    overlap.ok = c.ok;
    if (c.pieces != 0) {
      AngularEdgeFan pin(&rig.pin(), &rig.mesh, rig.table.get());
      AngularEdgeFan bore(&rig.bore(), &rig.mesh, rig.table.get(), pin.frame());
      ASSERT_TRUE(bore.build());
      overlap = compute_overlap_pieces(pin, bore, rig.mesh, *rig.table);
      ASSERT_TRUE(overlap.ok);
      ASSERT_FALSE(overlap.pieces.empty());
    }
    const MeshCounts before(rig.mesh);
    EXPECT_EQ(imprint_overlap_pieces(overlap, false, rig.ids.pin_mantle, rig.ids.bore, rig.mesh,
                                     *rig.seams, *rig.table),
              c.answer);
    EXPECT_TRUE(MeshCounts(rig.mesh) == before);
    EXPECT_TRUE(rig.seams->empty());
    EXPECT_EQ(shell_count(rig.mesh), 2);
  }
}

}  // namespace
