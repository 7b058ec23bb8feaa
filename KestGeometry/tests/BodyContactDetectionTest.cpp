// Body contact detection over boxes standing on boxes and a pin in a bore: both phases, the
// orientation check, cancellation, recorded failures and the driver's failure handling.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/BodyContactDetection.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kBigTop = 1;       // top face of the lower box (component 0)
constexpr int kSmallBottom = 6;  // bottom face of the box standing on it (component 1)

// A 2 x 2 x 1 box with a 1 x 1 x 1 box centred on it, each its own component.
struct StackedBoxes {
  DequeMesh mesh;
  KestMesh session{80};

  explicit StackedBoxes(int lower_cti = 100, int upper_cti = 100) {
    session.m_components.resize(2);
    build(lower_cti, upper_cti);
  }
  void build(int lower_cti = 100, int upper_cti = 100) {
    build_contact_mesh({{make_polygon_box(Vec3(-1, -1, 0), Vec3(1, 1, 1)), lower_cti},
                        {make_polygon_box(Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2)), upper_cti}},
                       mesh);
  }
  int detect(CancelFlag cancel = nullptr, const NonContactPairs& separated = {}) {
    const ContactPairTable table(mesh, session);
    return detect_body_contacts(cancel, mesh, table, separated, &session.m_components);
  }
  std::set<int> related(int c) const {
    return session.m_components[static_cast<std::size_t>(c)].related_components;
  }
  bool live(int id) const { return !mesh.is_face_id_deleted(id); }
};

// Every face of the mesh on a free-form surface: nothing for either phase.
void make_free_form(DequeMesh& mesh) {
  for (BrepSurfaceData& s : mesh.m_surfaces) s.type = Freeform;
  for (DequeFace& f : mesh.m_faces) f.surface_type = Freeform;
}

// Keeps the error lines of the channel "KestGeometry" for the test's life.
class ErrorCapture {
 public:
  ErrorCapture() { KestUtil::set_logger(std::make_unique<Recorder>(m_lines)); }
  ~ErrorCapture() { KestUtil::set_logger(nullptr); }
  const std::vector<std::wstring>& lines() const { return m_lines; }

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<std::wstring>& lines)
        : Logger({Error}, {L"KestGeometry"}), m_lines(lines) {}
    void write_trace(const std::wstring&) override {}
    void write_debug(const std::wstring&, bool) override {}
    void write_info(const std::wstring&) override {}
    void write_warning(const std::wstring&) override {}
    void write_message(const std::wstring&) override {}
    void write_error(const std::wstring& m) override { m_lines.push_back(m); }

   private:
    std::vector<std::wstring>& m_lines;
  };
  std::vector<std::wstring> m_lines;
};

// ---------------------------------------------------------------------------------------
// Face phase outcomes

TEST(DetectBodyContacts, StackedBoxes) {
  enum class Joint { Partners, Stitched, None };
  struct Case {
    std::string name;
    int upper_cti;
    bool cemented;
    bool separated;
    Joint joint;
  };
  const Case cases[] = {
      {"InsulatingKeepPartnerFaces", 100, false, false, Joint::Partners},
      {"ConductorIsStitched", 0, false, false, Joint::Stitched},
      // Cemented insulators join like a conductor but still touch.
      {"CementedInsulatorsAreStitched", 100, true, false, Joint::Stitched},
      {"SeparatedComponentsAreNotTested", 100, false, true, Joint::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StackedBoxes t(100, c.upper_cti);
    if (c.cemented) t.session.m_cemented_components.emplace_back(1, 0);
    NonContactPairs separated;
    if (c.separated) separated.mark(0, 1);
    ASSERT_EQ(t.detect(nullptr, separated), 0);
    EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
    const DequeFace& small = t.mesh.m_faces[kSmallBottom];
    const DequeFace& big = t.mesh.m_faces[kBigTop];
    switch (c.joint) {
      case Joint::Partners:
        ASSERT_GE(small.partner, 0);
        EXPECT_EQ(t.mesh.m_faces[static_cast<std::size_t>(small.partner)].partner, kSmallBottom);
        EXPECT_EQ(big.inner_loops.size(), 1u);
        break;
      case Joint::Stitched:
        EXPECT_FALSE(t.live(kSmallBottom));
        for (const DequeFace& f : t.mesh.m_faces) {
          if (t.live(f.id)) {
            EXPECT_LT(f.partner, 0) << f.id;
          }
        }
        break;
      case Joint::None:
        EXPECT_LT(small.partner, 0);
        EXPECT_TRUE(big.inner_loops.empty());
        break;
    }
    const bool touching = c.joint != Joint::None;
    EXPECT_EQ(t.related(0), touching ? std::set<int>{1} : std::set<int>{});
    EXPECT_EQ(t.related(1), touching ? std::set<int>{0} : std::set<int>{});
    EXPECT_TRUE(t.mesh.m_excluded_face_pairs.empty());
  }
}

TEST(DetectBodyContacts, WithoutComponentsRecordsNothingElse) {
  StackedBoxes t;
  const ContactPairTable table(t.mesh, t.session);
  EXPECT_EQ(detect_body_contacts(nullptr, t.mesh, table, {}, nullptr), 0);
  EXPECT_GE(t.mesh.m_faces[kSmallBottom].partner, 0);
}

// Without planar faces nothing is imprinted, but the seam finishing still clears faces
// whose loop is gone.
TEST(DetectBodyContacts, NothingToTestStillFinishesSeams) {
  StackedBoxes t;
  make_free_form(t.mesh);
  DequeFace& orphan = t.mesh.m_faces[3];
  t.mesh.m_deleted_halfedges.insert(orphan.first->id);
  EXPECT_EQ(t.detect(), 0);
  EXPECT_FALSE(t.live(3));
  EXPECT_LT(t.mesh.m_faces[kSmallBottom].partner, 0);
  EXPECT_TRUE(t.related(0).empty());
}

// A cancel is noticed inside the loops: the first queued face answers 2; with nothing queued
// the call finishes.
TEST(DetectBodyContacts, CancelSetBeforeTheCall) {
  const std::atomic<bool> cancel{true};
  StackedBoxes queued;
  EXPECT_EQ(queued.detect(&cancel), 2);
  EXPECT_LT(queued.mesh.m_faces[kSmallBottom].partner, 0);
  EXPECT_TRUE(queued.related(0).empty());

  StackedBoxes empty;
  make_free_form(empty.mesh);
  EXPECT_EQ(empty.detect(&cancel), 0);
}

// ---------------------------------------------------------------------------------------
// Recorded failures

// A corner ring of the small bottom face that never comes back makes the pair (big top,
// small bottom) fail: 1, and the pair is recorded in that direction.
void break_small_bottom_corner(DequeMesh& mesh) {
  DequeVertex* corner = mesh.m_faces[kSmallBottom].first->origin;
  DequeHalfedge* a = corner->halfedge;
  DequeHalfedge* b = a->prev->twin;
  DequeHalfedge* c = b->prev->twin;
  c->prev->twin = b;
}

TEST(DetectBodyContacts, FailedPairIsRecordedAndRefusedAfterTheRebuild) {
  StackedBoxes t;
  break_small_bottom_corner(t.mesh);
  ASSERT_EQ(t.detect(), 1);
  EXPECT_EQ(t.mesh.m_excluded_face_pairs,
            (std::map<int, std::set<int>>{{kBigTop, {kSmallBottom}}}));

  // The rebuild into the same object keeps the record; the pair is refused.
  t.mesh.release_editing_data();
  t.build();
  EXPECT_EQ(t.detect(), 0);
  EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
  EXPECT_LT(t.mesh.m_faces[kSmallBottom].partner, 0);
  EXPECT_TRUE(t.mesh.m_faces[kBigTop].inner_loops.empty());
  EXPECT_TRUE(t.related(1).empty());
}

// A record refuses only its own direction: the same two faces met the other way round are
// still tested.
TEST(DetectBodyContacts, RecordedDirectionOnly) {
  struct Case {
    std::string name;
    int first;
    int second;
    bool imprinted;
  };
  const Case cases[] = {
      {"AsRecorded", kBigTop, kSmallBottom, false},
      {"Reversed", kSmallBottom, kBigTop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StackedBoxes t;
    t.mesh.m_excluded_face_pairs[c.first].insert(c.second);
    ASSERT_EQ(t.detect(), 0);
    EXPECT_EQ(t.mesh.m_faces[kSmallBottom].partner >= 0, c.imprinted);
    EXPECT_EQ(t.related(0).count(1) != 0, c.imprinted);
  }
}

// ---------------------------------------------------------------------------------------
// Orientation check

// Mirroring the upper box's points in the plane x = y (the box is symmetric in it) turns
// every loop of it against its stored normal.
void mirror_upper_box(DequeMesh& mesh) {
  for (DequeVertex& v : mesh.m_vertices) {
    if (v.position.z > 1.5 || (v.position.z > 0.5 && std::fabs(v.position.x) < 0.75)) {
      std::swap(v.position.x, v.position.y);
    }
  }
}

TEST(IsLoopOrientationReversed, MovesAReversedFaceToFreeForm) {
  StackedBoxes t;
  mirror_upper_box(t.mesh);
  EXPECT_FALSE(is_loop_orientation_reversed(t.mesh.m_faces[kBigTop], t.mesh));
  EXPECT_EQ(t.mesh.m_faces[kBigTop].surface_type, Plane);
  EXPECT_TRUE(is_loop_orientation_reversed(t.mesh.m_faces[kSmallBottom], t.mesh));
  EXPECT_EQ(t.mesh.m_faces[kSmallBottom].surface_type, Freeform);
  EXPECT_EQ(t.mesh.surface_of(&t.mesh.m_faces[kSmallBottom])->type, Freeform);
}

TEST(DetectBodyContacts, ReversedFaceIsNeverImprinted) {
  StackedBoxes t;
  mirror_upper_box(t.mesh);
  ASSERT_EQ(t.detect(), 0);
  const DequeFace& small = t.mesh.m_faces[kSmallBottom];
  EXPECT_EQ(small.surface_type, Freeform);
  EXPECT_LT(small.partner, 0);
  EXPECT_TRUE(t.mesh.m_faces[kBigTop].inner_loops.empty());
  EXPECT_TRUE(t.related(0).empty());
}

// ---------------------------------------------------------------------------------------
// Surface phase

// A pin (r = 1, z 0..10, component 0) through the bore (r = 1, z 2..8) of a block
// (component 1).
struct PinThroughBlock {
  DequeMesh mesh;
  KestMesh session{80};
  PinInBore ids;

  explicit PinThroughBlock(int pin_cti) {
    ids = build_pin_in_bore(make_pin(16, 1.0, 0.0, 10.0), make_bored_block(16, 1.0, 2.0, 8.0),
                            mesh);
    for (DequeFace& f : mesh.m_faces) {
      if (f.component == 0) f.attribute = pin_cti;
    }
    session.m_components.resize(2);
  }
  int detect(CancelFlag cancel = nullptr, const NonContactPairs& separated = {}) {
    const ContactPairTable table(mesh, session);
    return detect_body_contacts(cancel, mesh, table, separated, &session.m_components);
  }
  std::set<int> related(int c) const {
    return session.m_components[static_cast<std::size_t>(c)].related_components;
  }
  // Live faces of the pin with a partner on the block, and live half-edges whose twin lies
  // on the other body (a stitched seam).
  int partnered() const {
    int n = 0;
    for (const DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_deleted(&f) || f.component != 0 || f.partner < 0) continue;
      const DequeFace* g = mesh.face_at(f.partner);
      if (g != nullptr && g->component == 1 && g->partner == f.id) ++n;
    }
    return n;
  }
  int stitched() const {
    int n = 0;
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (mesh.is_halfedge_deleted(&h) || h.face == nullptr || h.twin == nullptr ||
          h.twin->face == nullptr) {
        continue;
      }
      if (h.face->component != h.twin->face->component) ++n;
    }
    return n;
  }
};

TEST(DetectBodyContacts, PinThroughABore) {
  enum class Joint { Partners, Stitched, None };
  struct Case {
    std::string name;
    int pin_cti;
    bool one_component;
    bool separated;
    Joint joint;
  };
  const Case cases[] = {
      {"InsulatingPinKeepsPartnerFaces", 100, false, false, Joint::Partners},
      {"ConductingPinIsStitched", 0, false, false, Joint::Stitched},
      {"CylindersOfOneComponentAreNotImprinted", 0, true, false, Joint::None},
      {"SeparatedComponentsAreNotImprinted", 0, false, true, Joint::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinThroughBlock t(c.pin_cti);
    if (c.one_component) {
      for (DequeFace& f : t.mesh.m_faces) f.component = 0;
      for (BrepSurfaceData& s : t.mesh.m_surfaces) s.component = 0;
    }
    NonContactPairs separated;
    if (c.separated) separated.mark(0, 1);
    ASSERT_EQ(t.detect(nullptr, separated), 0);
    EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
    EXPECT_EQ(t.partnered() > 0, c.joint == Joint::Partners);
    EXPECT_EQ(t.stitched() > 0, c.joint == Joint::Stitched);
    EXPECT_TRUE(t.mesh.m_excluded_surface_pairs.empty());
    // Cylinder contacts add no touching components.
    EXPECT_TRUE(t.related(0).empty());
    EXPECT_TRUE(t.related(1).empty());
  }
}

TEST(DetectBodyContacts, CancelSetBeforeTheCallStopsAtTheFirstCylinderPair) {
  const std::atomic<bool> cancel{true};
  PinThroughBlock t(100);
  EXPECT_EQ(t.detect(&cancel), 2);
  EXPECT_EQ(t.partnered(), 0);
  EXPECT_EQ(t.stitched(), 0);
}

// An insulating pin of 12 facets in a bore of 16 turned by 7 degrees: every generator angle
// of either surface reaches the other within the contact, generators stay straight and the
// partner links are symmetric.
TEST(DetectBodyContacts, TurnedPinInABoreSharesEveryGenerator) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kTurn = 7.0 * kPi / 180.0;
  LoopSolid block = make_bored_block(16, 1.0, 2.0, 8.0);
  for (Vec3& p : block.points) {
    p = Vec3(p.x * std::cos(kTurn) - p.y * std::sin(kTurn),
             p.x * std::sin(kTurn) + p.y * std::cos(kTurn), p.z);
  }
  DequeMesh mesh;
  build_pin_in_bore(make_pin(12, 1.0, 0.0, 10.0), block, mesh);
  KestMesh session(80);
  session.m_components.resize(2);
  const ContactPairTable table(mesh, session);
  ASSERT_EQ(detect_body_contacts(nullptr, mesh, table, {}, &session.m_components), 0);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  EXPECT_EQ(mesh.validate(), 0);

  // Generator angles (rounded to 1e-6 rad) inside the contact per component, and the widest
  // arc a generator spans.
  std::set<long long> angles[2];
  double widest_arc = 0.0;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.face == nullptr || h.next == nullptr) continue;
    if (h.face->surface_type != Cylinder || !h.generator) continue;
    const Vec3& a = h.origin->position;
    const Vec3& b = h.next->origin->position;
    const double arc = std::fabs(std::atan2(b.y, b.x) - std::atan2(a.y, a.x));
    widest_arc = std::max(widest_arc, std::min(arc, 2.0 * kPi - arc));
    if (std::min(a.z, b.z) < 2.0 - 1e-9 || std::max(a.z, b.z) > 8.0 + 1e-9) continue;
    double angle = std::atan2(a.y, a.x);
    if (angle < -kPi + 1e-9) angle += 2.0 * kPi;  // -pi and pi are one angle
    angles[h.face->component].insert(std::llround(angle * 1e6));
  }
  EXPECT_EQ(angles[0].size(), 28u);
  EXPECT_EQ(angles[0], angles[1]);
  EXPECT_LT(widest_arc, 1e-5);

  int partners = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.partner < 0) continue;
    const DequeFace* g = mesh.face_at(f.partner);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->partner, f.id);
    EXPECT_NE(g->component, f.component);
    ++partners;
  }
  EXPECT_GT(partners, 0);
}

// A tessellated pin of 12 facets (r = 1) in a tessellated bore of 16 turned by 7 degrees
// (block z 2..8), every mantle quad split by a diagonal: the rim vertices end generators
// beside a diagonal and so are the cylinders' boundary points. Four rim angles of the pin
// lie 0.5 degrees (0.0087) from rim angles of the bore.
struct TurnedPinNearTheBoreEnds {
  static constexpr double kPi = 3.14159265358979323846;

  DequeMesh mesh;
  KestMesh session{80};

  // `overhang`: how far each pin end lies beyond the bore's end along the axis (negative:
  // inside the bore).
  TurnedPinNearTheBoreEnds(double overhang, int pin_cti) {
    LoopSolid pin = make_pin(12, 1.0, 2.0 - overhang, 8.0 + overhang);
    split_quads(pin, kRingMantle);
    LoopSolid block = make_bored_block(16, 1.0, 2.0, 8.0);
    split_quads(block, static_cast<int>(block.surfaces.size()) - 1);
    const double turn = 7.0 * kPi / 180.0;
    for (Vec3& p : block.points) {
      p = Vec3(p.x * std::cos(turn) - p.y * std::sin(turn),
               p.x * std::sin(turn) + p.y * std::cos(turn), p.z);
    }
    build_pin_in_bore(pin, block, mesh);
    for (DequeFace& f : mesh.m_faces) {
      if (f.component == 0) f.attribute = pin_cti;
    }
    session.m_components.resize(2);
  }
  int detect() {
    const ContactPairTable table(mesh, session);
    return detect_body_contacts(nullptr, mesh, table, {}, &session.m_components);
  }
  // Live vertices on the faces of `component`.
  std::set<const DequeVertex*> vertices_of(int component) const {
    std::set<const DequeVertex*> out;
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (mesh.is_halfedge_deleted(&h) || h.face == nullptr) continue;
      if (h.face->component == component) out.insert(h.origin);
    }
    return out;
  }
};

TEST(DetectBodyContacts, TurnedTessellatedPinWithEndsAtTheBoreEnds) {
  constexpr double kPi = TurnedPinNearTheBoreEnds::kPi;
  struct Case {
    std::string name;
    double overhang;
    std::size_t aligned_entries;  // m_aligned_vertex_pairs holds both directions
    std::size_t angles;           // generator angles shared by pin and bore
  };
  const Case cases[] = {
      // Flush ends: the four close pairs of the bottom rims are joined and each moved
      // generator carries its top end along, so the top rims meet too: 12 + 16 - 4 angles.
      {"FlushEndsAreJoined", 0.0, 8, 24},
      // 0.004 apart along the axis: joining would lift a rim vertex 0.004 off its flat end
      // face (beyond the 0.001 a move may leave a surface), so nothing is joined; the imprint
      // carries the nearer end onto the other body at every angle of both.
      {"EndsInsideTheBore", -0.004, 0, 28},
      {"EndsBeyondTheBore", 0.004, 0, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("insulating pin");
      TurnedPinNearTheBoreEnds t(c.overhang, 100);
      ASSERT_EQ(t.detect(), 0);
      const DequeMesh& mesh = t.mesh;
      EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
      EXPECT_TRUE(mesh.m_excluded_surface_pairs.empty());

      // Joined rim vertices coincide; every pin vertex either coincides with a block vertex
      // or keeps clear of all of them (no sliver is left between the contact's ends).
      EXPECT_EQ(mesh.m_aligned_vertex_pairs.size(), c.aligned_entries);
      for (const auto& [p, q] : mesh.m_aligned_vertex_pairs) {
        const Vec3 d = mesh.m_vertices[static_cast<std::size_t>(p)].position -
                       mesh.m_vertices[static_cast<std::size_t>(q)].position;
        EXPECT_LT(d.length(), 1e-10) << p << " " << q;
      }
      {
        const auto block_vertices = t.vertices_of(1);
        int met = 0;
        for (const DequeVertex* v : t.vertices_of(0)) {
          for (const DequeVertex* w : block_vertices) {
            const double d = (v->position - w->position).length();
            if (d < 1e-10) ++met;
            EXPECT_TRUE(d < 1e-10 || d > 0.003) << v->id << " " << w->id << " " << d;
          }
        }
        // Both ends of the contact at every shared generator angle.
        EXPECT_EQ(met, 2 * static_cast<int>(c.angles));
      }

      // Generator angles (rounded to 1e-6 rad) per component within the contact's axial
      // span, and the widest arc a generator spans.
      std::set<long long> angles[2];
      double widest_arc = 0.0;
      for (const DequeHalfedge& h : mesh.m_halfedges) {
        if (mesh.is_halfedge_deleted(&h) || h.face == nullptr || h.next == nullptr) continue;
        if (h.face->surface_type != Cylinder || !h.generator) continue;
        const Vec3& a = h.origin->position;
        const Vec3& b = h.next->origin->position;
        const double arc = std::fabs(std::atan2(b.y, b.x) - std::atan2(a.y, a.x));
        widest_arc = std::max(widest_arc, std::min(arc, 2.0 * kPi - arc));
        if (std::min(a.z, b.z) < 2.0 - 0.005 || std::max(a.z, b.z) > 8.0 + 0.005) continue;
        double angle = std::atan2(a.y, a.x);
        if (angle < -kPi + 1e-9) angle += 2.0 * kPi;  // -pi and pi are one angle
        angles[h.face->component].insert(std::llround(angle * 1e6));
      }
      EXPECT_EQ(angles[0].size(), c.angles);
      EXPECT_EQ(angles[0], angles[1]);
      EXPECT_LT(widest_arc, 1e-5);

      int partners = 0;
      for (const DequeFace& f : mesh.m_faces) {
        if (mesh.is_face_deleted(&f) || f.partner < 0) continue;
        const DequeFace* g = mesh.face_at(f.partner);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->partner, f.id);
        EXPECT_NE(g->component, f.component);
        ++partners;
      }
      EXPECT_GT(partners, 0);
    }
    {
      SCOPED_TRACE("conducting pin");
      TurnedPinNearTheBoreEnds t(c.overhang, 0);
      ASSERT_EQ(t.detect(), 0);
      EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
      EXPECT_TRUE(t.mesh.m_excluded_surface_pairs.empty());
      EXPECT_EQ(shell_count(t.mesh), 1);
      EXPECT_EQ(euler_characteristic(t.mesh), 2);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Failure handling

// A touching pair of a component outside the vector ends the call with 2 and a logged
// reason instead of an exception.
TEST(DetectBodyContacts, ComponentOutsideTheVectorAnswers2) {
  ErrorCapture log;
  StackedBoxes t;
  t.session.m_components.resize(1);
  EXPECT_EQ(t.detect(), 2);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind(L"Body contact detection stopped: ", 0), 0u);
}

}  // namespace
