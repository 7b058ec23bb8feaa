// The planar contact search with the faces of a plane filed by their boxes: it meets only the
// faces near the popped one, passes over the rest exactly where the full walk would only have
// counted a call, and ends with the mesh the full walk makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/BodyContactDetection.h"
#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/FacingCandidates.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/PlanarFaceQueue.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/BodyContact/SyncedFaceLoops.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

struct Search {
  DequeMesh mesh;
  KestMesh session{80};

  explicit Search(const std::vector<ContactBody>& bodies) {
    build_contact_mesh(bodies, mesh);
    session.m_components.resize(bodies.size());
  }

  int detect(PlanarContactChecks& checks) {
    const ContactPairTable table(mesh, session);
    SeamEdgeSet seams(mesh);
    return detect_planar_face_contacts(mesh, seams, nullptr, table, {}, &session.m_components,
                                       &checks);
  }

  // Every live face with its surface, normal, partner and loops, every vertex position, and
  // the related components.
  std::string fingerprint() const {
    std::ostringstream out;
    out.precision(17);
    for (const DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_deleted(&f)) continue;
      out << 'f' << f.id << ' ' << f.surface_type << ' ' << f.surface << ' ' << f.partner << ' '
          << f.normal.x << ' ' << f.normal.y << ' ' << f.normal.z << ':';
      for (const int h : loop_ids(f.first)) out << ' ' << h;
      for (const DequeHalfedge* hole : f.inner_loops) {
        out << " |";
        for (const int h : loop_ids(hole)) out << ' ' << h;
      }
      out << '\n';
    }
    for (const DequeVertex& v : mesh.m_vertices) {
      out << 'v' << v.position.x << ' ' << v.position.y << ' ' << v.position.z << '\n';
    }
    for (const KestComponent& c : session.m_components) {
      out << 'c';
      for (const int r : c.related_components) out << ' ' << r;
      out << '\n';
    }
    return out.str();
  }
};

// An insulating plate with a grid of copper pads on it and parts standing on the pads; with
// `parts_first` the parts are built (and met) before the pads.
std::vector<ContactBody> pads_and_parts(int n, bool wide_parts, bool parts_first = false) {
  std::vector<ContactBody> bodies;
  const double size = 2.0 * n + 2.0;
  bodies.push_back({make_polygon_box(Vec3(0, 0, 0), Vec3(size, size, 1)), 100});
  std::vector<ContactBody> pads;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = 1.5 + 2.0 * i;
      const double y = 1.5 + 2.0 * j;
      pads.push_back({make_polygon_box(Vec3(x, y, 1), Vec3(x + 1, y + 1, 1.1)), 0});
    }
  }
  if (!parts_first) bodies.insert(bodies.end(), pads.begin(), pads.end());
  for (int i = 0; i + 1 < n; i += 2) {
    for (int j = 0; j < n; j += wide_parts ? n : 3) {
      // A part over two pads, or one over a whole row of them; every third overhangs a pad.
      const double x0 = 1.7 + 2.0 * i;
      const double y0 = 1.7 + 2.0 * j + ((i + j) % 3 == 0 ? -0.5 : 0.0);
      const double y1 = wide_parts ? 2.0 * n : y0 + 0.6;
      bodies.push_back({make_polygon_box(Vec3(x0, y0, 1.1), Vec3(x0 + 2.6, y1, 1.8)), 100});
    }
  }
  if (parts_first) bodies.insert(bodies.end(), pads.begin(), pads.end());
  return bodies;
}

// A part whose bottom covers a 5 x 5 block of a 10 x 10 grid of pads, met before the pads:
// its bottom gains a hole per pad and keeps its loops from the sixteenth on.
std::vector<ContactBody> part_over_many_pads() {
  std::vector<ContactBody> bodies;
  bodies.push_back({make_polygon_box(Vec3(0, 0, 0), Vec3(22, 22, 1)), 100});
  bodies.push_back({make_polygon_box(Vec3(1.2, 1.2, 1.1), Vec3(11.0, 11.0, 2.0)), 100});
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const double x = 1.5 + 2.0 * i;
      const double y = 1.5 + 2.0 * j;
      bodies.push_back({make_polygon_box(Vec3(x, y, 1), Vec3(x + 1, y + 1, 1.1)), 0});
    }
  }
  return bodies;
}

// A plate with boxes on both sides, boxes on boxes and boxes beside it; every fifth body a
// conductor, some corners within snapping reach of another's.
std::vector<ContactBody> stacked_boxes() {
  std::vector<ContactBody> bodies;
  bodies.push_back({make_polygon_box(Vec3(-6, -6, 0), Vec3(6, 6, 1)), 100});
  bodies.push_back({make_polygon_box(Vec3(5, 3.9996, 1), Vec3(6.0004, 5, 2)), 100});
  bodies.push_back({make_polygon_box(Vec3(6, -2, 0), Vec3(7, 2, 1)), 100});
  auto add = [&](const Vec3& low, const Vec3& high) {
    const int cti = bodies.size() % 5 == 0 ? 0 : 100;
    bodies.push_back({make_polygon_box(low, high), cti});
  };
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const double x = -5.8 + 2.3 * i + (j == 0 ? 0.4 : 0.0);
      const double y = -5.8 + 2.3 * j;
      add(Vec3(x, y, 1), Vec3(x + 1.5, y + 1.5, 2));
      if ((i + j) % 2 == 0) add(Vec3(x + 0.2, y + 0.2, 2), Vec3(x + 1.0, y + 1.0, 2.5));
    }
  }
  for (int i = 0; i < 4; ++i) add(Vec3(-5.5 + 3.0 * i, -3, -1), Vec3(-3.5 + 3.0 * i, 3, 0));
  return bodies;
}

TEST(FacingCandidates, TheFiledSearchEndsWithTheMeshOfTheFullWalk) {
  struct Case {
    const char* name;
    std::function<std::vector<ContactBody>()> bodies;
  };
  const std::vector<Case> cases = {
      {"parts on two pads each", [] { return pads_and_parts(8, false); }},
      {"parts over rows of pads", [] { return pads_and_parts(8, true); }},
      {"parts met before the pads", [] { return pads_and_parts(8, false, true); }},
      {"wide parts met before the pads", [] { return pads_and_parts(8, true, true); }},
      {"boxes on both sides and stacked", [] { return stacked_boxes(); }},
      {"a part over many pads", [] { return part_over_many_pads(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Search full(c.bodies());
    PlanarContactChecks walk_all;
    walk_all.file_candidates = false;
    ASSERT_EQ(full.detect(walk_all), 0);

    Search filed(c.bodies());
    PlanarContactChecks checked;
    checked.file_from = 1;
    checked.check_passed_over = true;
    checked.check_kept_loops = true;
    ASSERT_EQ(filed.detect(checked), 0);
    EXPECT_EQ(checked.passed_wrongly, 0u);
    // The index's word on the edits it looked at left the kept loops as measured ones.
    EXPECT_EQ(checked.differences, 0u);
    EXPECT_GT(checked.passed_over, 0u);
    EXPECT_LT(checked.visits, walk_all.visits);
    EXPECT_EQ(filed.fingerprint(), full.fingerprint());
    EXPECT_TRUE(check_deque_mesh(filed.mesh).empty()) << describe(check_deque_mesh(filed.mesh));
    // The contacts were made.
    EXPECT_FALSE(filed.session.m_components[1].related_components.empty());
  }
}

TEST(FacingCandidates, FiledFromTheDefaultSizeTheSearchMeetsFewFaces) {
  // 144 pads on one plane: the parts' bottoms meet the pads under them and a few more.
  Search full(pads_and_parts(12, false, true));
  PlanarContactChecks walk_all;
  walk_all.file_candidates = false;
  ASSERT_EQ(full.detect(walk_all), 0);
  Search filed(pads_and_parts(12, false, true));
  PlanarContactChecks checked;
  checked.check_passed_over = true;
  ASSERT_EQ(filed.detect(checked), 0);
  EXPECT_EQ(checked.passed_wrongly, 0u);
  EXPECT_LT(4 * checked.visits, walk_all.visits);
  EXPECT_EQ(filed.fingerprint(), full.fingerprint());
}

// Moves every vertex of the body whose faces start at `first` by `by`.
void move_body(DequeMesh& mesh, int first, const Vec3& by) {
  std::set<DequeVertex*> moved;
  for (int k = first; k < first + 6; ++k) {
    DequeHalfedge* h = mesh.m_faces[static_cast<std::size_t>(k)].first;
    DequeHalfedge* start = h;
    do {
      if (moved.insert(h->origin).second) h->origin->position = h->origin->position + by;
      h = h->next;
    } while (h != start);
  }
}

// The index over the tops of a row of 40 small boxes (z = 5), met by the bottom of a box over
// the first three of them, and of one more box 0.005 beside that bottom: within the apart
// test's reach.
struct FiledRow {
  DequeMesh mesh;
  std::vector<int> first;  // first face of each body
  std::unique_ptr<PlanarFaceQueue> queue;
  LoopCrossingCache crossings;
  std::unique_ptr<FacingCandidates> index;
  DequeFace* f = nullptr;
  int bucket = -1;

  FiledRow() {
    std::vector<ContactBody> bodies;
    bodies.push_back({make_polygon_box(Vec3(0, 0, 5), Vec3(5.5, 1, 6)), 100});
    for (int i = 0; i < 40; ++i) {
      bodies.push_back({make_polygon_box(Vec3(2.0 * i, 0, 4), Vec3(2.0 * i + 1, 1, 5)), 100});
    }
    bodies.push_back({make_polygon_box(Vec3(5.505, 0, 4), Vec3(5.8, 1, 5)), 100});
    first = build_contact_mesh(bodies, mesh);
    queue = std::make_unique<PlanarFaceQueue>(mesh);
    crossings.outer_loops = std::make_unique<OuterLoopCache>(crossings.edits);
    index = std::make_unique<FacingCandidates>(mesh, *queue, crossings);
    const PlanarFaceQueue::PoppedFace popped = queue->pop(true);  // the big box's bottom
    f = popped.face;
    bucket = popped.bucket;
  }

  int top(int i) const { return first[static_cast<std::size_t>(i + 1)] + kTopFace; }
  static constexpr int kTopFace = 1;

  std::vector<int> near() {
    std::vector<int> out;
    const OuterLoopCache::Loop a = crossings.outer_loops->outer_loop(*f);
    index->near(bucket, a.low, a.high, mesh.surface_of(f)->axis,
                static_cast<int>(mesh.m_faces.size()), out);
    return out;
  }

  // Faces of the bucket the index did not give that the imprint would do more with than
  // count a call.
  std::vector<int> wrongly_left_out(const std::vector<int>& out) {
    std::vector<int> wrong;
    for (const int c : queue->bucket_faces(bucket)) {
      if (std::binary_search(out.begin(), out.end(), c)) continue;
      const DequeFace& g = mesh.m_faces[static_cast<std::size_t>(c)];
      if (mesh.is_face_id_deleted(c)) continue;
      const bool reversed =
          !(Vec3::dot(crossings.outer_loops->outer_loop(g).normal, g.normal) >= 0.0);
      if (reversed || !imprint_counts_only(*f, g, mesh, crossings)) wrong.push_back(c);
    }
    return wrong;
  }
};

TEST(FacingCandidates, GivesEveryFaceItCannotVouchForAfterTheChangesItIsTold) {
  enum class Change { None, MovedLogged, MovedEverywhere, Turned, Renewed, Added, Popped };
  struct Case {
    const char* name;
    Change change;
  };
  const std::vector<Case> cases = {
      {"as built", Change::None},
      {"a far box moved under the face, its edit logged", Change::MovedLogged},
      {"a far box moved, an edit logged everywhere", Change::MovedEverywhere},
      {"a far top turned against its loop, its surface logged", Change::Turned},
      {"a far top become a kept second face, renewed", Change::Renewed},
      {"a face added to the bucket", Change::Added},
      {"the near tops popped up to the second", Change::Popped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FiledRow row;
    ASSERT_NE(row.f, nullptr);
    ASSERT_GE(row.bucket, 0);
    const std::vector<int> before = row.near();
    // The tops under the face and the one just beside it, and none of the far ones.
    EXPECT_EQ(before, (std::vector<int>{row.top(0), row.top(1), row.top(2), row.top(40)}));
    EXPECT_TRUE(row.wrongly_left_out(before).empty());
    const int far = row.top(30);
    int expected = -1;
    switch (c.change) {
      case Change::None:
        break;
      case Change::MovedLogged:
      case Change::MovedEverywhere:
        move_body(row.mesh, row.first[31], Vec3(-58.5, 0, 0));  // to x in [1.5, 2.5]
        if (c.change == Change::MovedLogged) {
          row.crossings.edits.add(Vec3(1.5, 0, 4), Vec3(61, 1, 5));
        } else {
          row.crossings.edits.add_everywhere();
        }
        expected = far;
        break;
      case Change::Turned: {
        DequeFace& g = row.mesh.m_faces[static_cast<std::size_t>(far)];
        BrepSurfaceData* s = row.mesh.surface_at(g.surface);
        s->axis = -s->axis;
        g.normal = s->axis;
        row.crossings.turned_surfaces.push_back(g.surface);
        expected = far;
        break;
      }
      case Change::Renewed:
        row.crossings.second_faces[far];
        row.index->renew(far);
        expected = far;
        break;
      case Change::Added: {
        const int id = static_cast<int>(row.mesh.m_faces.size());
        DequeFace copy = row.mesh.m_faces[static_cast<std::size_t>(row.top(1))];
        copy.id = id;
        row.mesh.m_faces.push_back(copy);
        row.queue->record_split(row.f->id, row.top(1), id, id + 1);
        expected = id;
        break;
      }
      case Change::Popped: {
        PlanarFaceQueue::PoppedFace p;
        do {
          p = row.queue->pop(true);
        } while (p.face != nullptr && p.face->id != row.top(1));
        ASSERT_NE(p.face, nullptr);
        break;
      }
    }
    const std::vector<int> after = row.near();
    EXPECT_TRUE(row.wrongly_left_out(after).empty());
    if (expected >= 0) {
      EXPECT_TRUE(std::binary_search(after.begin(), after.end(), expected));
    }
    if (c.change == Change::Popped) {
      // The faces popped up to top(1) left the bucket.
      EXPECT_EQ(after, (std::vector<int>{row.top(2), row.top(40)}));
    } else {
      // The near ones stay given.
      EXPECT_TRUE(std::binary_search(after.begin(), after.end(), row.top(0)));
    }
  }
}

// The apart test of the index against one outer-loop box, in the frame of a plane along x, y:
// the slack grows with the largest coordinate of either box, along w as well.
TEST(SurelyApartFrom, KeepsBoxesWithinTheSlackOfEitherSize) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    const char* name;
    Vec3 flo, fhi, low, high;
    bool apart;
  };
  const Case cases[] = {
      {"ApartAlongU", {0, 0, 0}, {1, 1, 0}, {1.02, 0, 0}, {2, 1, 0}, true},
      {"ApartAlongV", {0, 0, 0}, {1, 1, 0}, {0, -2, 0}, {1, -0.02, 0}, true},
      {"WithinTheSlack", {0, 0, 0}, {1, 1, 0}, {1.005, 0, 0}, {2, 1, 0}, false},
      {"OverlappingInThePlaneFarAlongW", {0, 0, 0}, {1, 1, 0}, {0.5, 0.5, 50}, {2, 2, 60}, false},
      {"SlackOfTheOtherBoxSize", {0, 0, 0}, {1, 1, 0}, {1.015, 0, 1e7}, {2, 1, 1e7}, false},
      {"SlackOfTheOwnBoxSize", {0, 0, 1e7}, {1, 1, 1e7}, {1.015, 0, 0}, {2, 1, 0}, false},
      {"SmallBoxesBeyondTheSlack", {0, 0, 0}, {1, 1, 0}, {1.015, 0, 0}, {2, 1, 0}, true},
      {"NotANumberIsNeverApart", {0, 0, 0}, {1, 1, 0}, {nan, 0, 0}, {2, 1, 0}, false},
      {"InfiniteIsNeverApart", {0, 0, 0}, {1, 1, 0}, {5, 0, 0}, {inf, 1, 0}, false},
  };
  const PairFrame frame;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SurelyApartFrom(c.flo, c.fhi, frame)(c.low, c.high), c.apart);
    EXPECT_EQ(boxes_within_surely_apart(c.flo, c.fhi, c.low, c.high, frame), c.apart);
  }
}

TEST(OuterLoopCache, AVouchedEntryReadsOnOnlyForItsOwnStartAndBox) {
  enum class Vouch { Matching, OtherBox, OtherStart, UpToTheFarEdit, BeyondTheLog };
  struct Case {
    const char* name;
    Vouch vouch;
    bool measured_again;  // the edit over the loop is still seen
  };
  // Misused on purpose: the vouch reaches past an edit over the loop, so that a vouch taken
  // shows as a loop kept where it should have been measured again.
  const std::vector<Case> cases = {
      {"matching start and box", Vouch::Matching, false},
      {"another box", Vouch::OtherBox, true},
      {"another start", Vouch::OtherStart, true},
      {"up to the far edit only", Vouch::UpToTheFarEdit, true},
      {"beyond the log: a later edit over the loop is still read", Vouch::BeyondTheLog, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(2, 2, 1))}}, mesh);
    const DequeFace& top = mesh.m_faces[1];
    TouchLog edits;
    OuterLoopCache cache(edits);
    const OuterLoopCache::Loop* kept = cache.kept_outer_loop(top);
    ASSERT_NE(kept, nullptr);
    const Vec3 low = kept->low;
    Vec3 high = kept->high;
    EXPECT_EQ(cache.measured, 1u);
    edits.add(Vec3(-5, -5, -5), Vec3(-4, -4, -4));  // far off
    edits.add(Vec3(1, 1, 1), Vec3(1, 1, 1));        // over the loop
    switch (c.vouch) {
      case Vouch::Matching:
        cache.vouch(top, top.first, low, high, edits.boxes().size());
        break;
      case Vouch::OtherBox:
        high.x = std::nextafter(high.x, 10.0);
        cache.vouch(top, top.first, low, high, edits.boxes().size());
        break;
      case Vouch::OtherStart:
        cache.vouch(top, top.first->next, low, high, edits.boxes().size());
        break;
      case Vouch::UpToTheFarEdit:
        cache.vouch(top, top.first, low, high, 1);
        break;
      case Vouch::BeyondTheLog:
        cache.vouch(top, top.first, low, high, 100);
        edits.add(Vec3(1, 1, 1), Vec3(1, 1, 1));
        break;
    }
    cache.outer_loop(top);
    EXPECT_EQ(cache.measured, c.measured_again ? 2u : 1u);
  }
}

TEST(PlanarFaceQueue, PoppedByBucketGivesTheBucketOfTheCandidates) {
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(-3, -3, 0), Vec3(3, 3, 5))},
                      {make_polygon_box(Vec3(-2, -2, 5), Vec3(-1, -1, 7))},
                      {make_polygon_box(Vec3(1, 1, 5), Vec3(2, 2, 8))}},
                     mesh);
  PlanarFaceQueue by_list(mesh);
  PlanarFaceQueue by_bucket(mesh);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const PlanarFaceQueue::PoppedFace a = by_list.pop();
    const PlanarFaceQueue::PoppedFace b = by_bucket.pop(true);
    ASSERT_NE(a.face, nullptr);
    ASSERT_EQ(a.face, b.face);
    EXPECT_EQ(a.bucket, -1);
    EXPECT_TRUE(b.left_buckets);
    EXPECT_EQ(by_bucket.buckets_holding(b.face->id), 0);
    if (b.bucket >= 0) {
      EXPECT_TRUE(b.candidates.empty());
      const std::set<int>& faces = by_bucket.bucket_faces(b.bucket);
      EXPECT_EQ(std::vector<int>(faces.begin(), faces.end()), a.candidates);
    } else {
      EXPECT_TRUE(a.candidates.empty());
    }
  }
  // The top of the big box (face 1) meets the bottoms at z = 5 (faces 6 and 12).
  const PlanarFaceQueue::PoppedFace top = [&] {
    PlanarFaceQueue queue(mesh);
    queue.pop(true);
    return queue.pop(true);
  }();
  EXPECT_EQ(top.face->id, 1);
  EXPECT_GE(top.bucket, 0);
  // Faces an imprint makes enter their bucket and are listed as come after the start.
  PlanarFaceQueue queue(mesh);
  const PlanarFaceQueue::PoppedFace first = queue.pop(true);
  ASSERT_EQ(first.face->id, 0);
  const int before = static_cast<int>(mesh.m_faces.size());
  DequeFace copy = mesh.m_faces[6];
  copy.id = before;
  mesh.m_faces.push_back(copy);
  queue.record_split(1, 6, before, before + 1);
  const std::set<int>* bucket = queue.bucket(PlaneKey{5, 5.0});
  ASSERT_NE(bucket, nullptr);
  EXPECT_EQ(bucket->count(before), 1u);
  EXPECT_EQ(queue.buckets_holding(before), 1);
  bool listed = false;
  for (int n = 0; n < static_cast<int>(queue.bucket_count()) && !listed; ++n) {
    if (&queue.bucket_faces(n) == bucket) {
      listed = true;
      EXPECT_EQ(queue.bucket_additions(n), (std::vector<int>{before}));
    }
  }
  EXPECT_TRUE(listed);
}

}  // namespace
