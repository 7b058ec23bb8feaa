// Path classification over the mesh: net element index, faces around primitives, segment
// tests, path types, contexts, CTI values, conductors, and the ECAD path discard filter.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>

#include "QuorlitexCore/src/Computation/DiscardEcadPaths.h"
#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Clearance/Computation.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

// Keeps the conductors in path order, so a test can compare a whole path with one list of net
// numbers. An end that lies on no net shows up as -1.
std::vector<int> nets_of(const std::vector<PathConductor>& conductors) {
  std::vector<int> out;
  for (const auto& c : conductors) out.push_back(c.entity);
  return out;
}

// Classification has two outputs: the returned result, and the groove width it may overwrite on
// the path it was given. Both are kept here, so tests can check them together.
struct Classified {
  PathClassification result;
  double groove_width;
};

// Takes the path by value, so the groove width is changed on a copy and the caller's path can be
// classified again. The classifier is built anew on every call, so changes a test makes to the
// mesh or the configuration in between are taken into account.
Classified classify(BoardPathFixture& f, KestElectrics::ContextPath path) {
  const PathClassifier classifier(*f.session, *f.config, f.domain->electric_nets_const().nets());
  PathClassification c = classify_path(path, classifier);
  // The width is read from the local path after the call, since classify_path writes it there and
  // does not return it.
  return {std::move(c), path.groove_width};
}

// What classification gives each path, with the groove width it leaves on the path.
std::vector<std::tuple<int, std::int64_t, std::optional<std::int32_t>, std::vector<int>, double>> details(
    const std::vector<PathResult>& paths) {
  // Tuples compare as a whole, so two runs over the same paths can be checked with one EXPECT_EQ.
  // The conductors go in as net numbers only; their layer labels are not compared.
  std::vector<std::tuple<int, std::int64_t, std::optional<std::int32_t>, std::vector<int>, double>> out;
  for (const PathResult& p : paths)
    out.emplace_back(p.details.context, p.details.value, p.details.optional_value, nets_of(p.details.conductors),
                     p.path.groove_width);
  return out;
}

}  // namespace

TEST(PathClassification, NetsAtPrimitives) {
  BoardPathFixture f;
  const NetElementIndex index(f.mesh(), f.domain->electric_nets_const().nets());
  EXPECT_EQ(index.nets_at(f.edge(f.b_top, {0, 5, 2})), (std::vector<int>{0}));
  EXPECT_EQ(index.nets_at(f.edge(f.a_top, {0, 5, 1})), (std::vector<int>{0}));
  // Nets are found at edges and vertices here. A face primitive gives none, even though the edges
  // around the same face do, and an invalid primitive gives an empty list as well.
  EXPECT_TRUE(index.nets_at(f.face(f.b_top)).empty());
  EXPECT_TRUE(index.nets_at(KestElectrics::kInvalidPrimitive).empty());
  // The corner of B's top at (0, 0) touches the x = 0 side (net 0) and the y = 0 side (net 2).
  const auto& corner = f.mesh().m_halfedges[static_cast<std::size_t>(edge_through(f.mesh(), f.b_top, {0, 5, 2}))];
  // The edge runs along y at x = 0, and which end is its origin depends on the halfedge's
  // direction. If the origin has y below 5 it is the wanted corner; otherwise the next halfedge
  // starts there.
  const auto vertex = corner.origin->position.y < 5 ? corner.origin : corner.next->origin;
  // A vertex collects the nets of the sides that meet in it, in ascending order and without
  // repeats.
  EXPECT_EQ(index.nets_at(KestElectrics::vertex_primitive(f.mesh(), vertex->id)), (std::vector<int>{0, 2}));

  // The edge has net 0 alone and the corner has nets 0 and 2, so the net they share is chosen.
  EXPECT_EQ(index.net_between(f.edge(f.b_top, {0, 5, 2}), KestElectrics::vertex_primitive(f.mesh(), vertex->id)), 0);
  // The face has no net of its own, so the net of the edge at x = 10 decides, whichever argument
  // it is.
  EXPECT_EQ(index.net_between(f.face(f.b_top), f.edge(f.b_top, {10, 5, 2})), 1);
  // No net at either end: no net, and nothing indexes with it.
  EXPECT_EQ(index.net_between(f.face(f.box_top), f.face(f.box_side)), -1);
}

TEST(PathClassification, LinkSortingEqualsPairSort) {
  using Links = NetElementIndex::Links;
  // The fixed seed makes each run draw the same links with a given standard library. The drawn
  // values themselves don't matter, because the expected list is computed from the same links.
  std::mt19937 random(7);
  // Makes count links of an element number in [low, high] and a net in [0, nets - 1], both ends
  // included.
  const auto scattered = [&](std::size_t count, int low, int high, int nets) {
    Links links;
    for (std::size_t i = 0; i < count; ++i) {
      links.emplace_back(std::uniform_int_distribution<int>(low, high)(random),
                         std::uniform_int_distribution<int>(0, nets - 1)(random));
    }
    return links;
  };
  struct Case {
    const char* name;
    Links links;
  };
  // The cases vary the ratio of links to number range. "Many repeats" draws 20000 links from 1001
  // * 3 = 3003 possible pairs, so most are duplicates; "few repeats" draws 5000 from 20001 * 50 =
  // 1000050. "Wide" spreads 300 links over two billion numbers. In "extremes" the distance between
  // the elements doesn't fit in an int, so a range computed in int would overflow.
  const std::vector<Case> cases{
      {"empty", {}},
      {"one", {{5, 1}}},
      {"one element, nets repeated", {{3, 2}, {3, 0}, {3, 2}, {3, 1}, {3, 0}}},
      {"below zero", {{-1, 4}, {2, 0}, {-3, 1}, {-1, 4}, {0, 0}}},
      {"narrow, many repeats", scattered(20000, 100, 1100, 3)},
      {"narrow, few repeats", scattered(5000, 0, 20000, 50)},
      {"wide: plain sort", scattered(300, -5, 2000000000, 4)},
      {"extremes", {{std::numeric_limits<int>::max(), 1}, {std::numeric_limits<int>::min(), 0},
                    {std::numeric_limits<int>::max(), 1}}},
  };
  for (const Case& c : cases) {
    // The reference result orders by element and then by net. std::unique removes only
    // neighbouring repeats, so it has to follow the sort.
    Links expected = c.links;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    // sort_unique works in place and the cases are const, so it gets a copy.
    Links links = c.links;
    NetElementIndex::sort_unique(links);
    EXPECT_EQ(links, expected) << c.name;
  }
}

TEST(PathClassification, FacesAroundPrimitives) {
  BoardPathFixture f;
  const auto nets = f.virtual_nets();
  // For a face primitive the result is the face itself and the face of the other board lying
  // against it. The list is ascending, and min and max spare the test from knowing which of the
  // two ids is smaller.
  EXPECT_EQ(get_all_face_ids(f.face(f.a_top), f.mesh(), nets), (std::vector<int>{std::min(f.a_top, f.b_bottom),
                                                                                   std::max(f.a_top, f.b_bottom)}));
  // An edge gives the two faces that meet in it. The top of B has no partner on another board, so
  // no third face joins them.
  const auto around_edge = get_all_face_ids(f.edge(f.b_top, {0, 5, 2}), f.mesh(), nets);
  EXPECT_EQ(around_edge.size(), 2u);
  EXPECT_TRUE(std::is_sorted(around_edge.begin(), around_edge.end()));
  EXPECT_TRUE(get_all_face_ids(KestElectrics::kInvalidPrimitive, f.mesh(), nets).empty());
}

TEST(PathClassification, SegmentLeavesFace) {
  using KestGeometryTest::FaceStyle;
  // Plate [0, 10] x [0, 6] x [0, 1] with the slot [3, 7] x [2, 4] through its top.
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_slotted_plate(FaceStyle::Polygons);
  // The ranges stay empty, so only the geometry of the plate decides in this test.
  const KestElectrics::VirtualNetRanges nets;
  const int top = face_of(mesh, 0, {0, 0, 1});
  // Finds the edge of the top face that passes through the point. This works for the outer
  // boundary and for the rim of the slot alike.
  const auto edge = [&](const Vec3& p) { return KestElectrics::edge_primitive(mesh, edge_through(mesh, top, p)); };
  const auto& face = mesh.m_faces[static_cast<std::size_t>(top)];
  struct Case {
    const char* name;
    Vec3 a, b;
    bool leaves;
  };
  // The segments at x = 5 meet the slot, which spans y = 2 to 4. Ending at y = 2 only touches its
  // near rim and stays on the face, while ending at y = 4 crosses the opening. The segment at x =
  // 1 passes beside the slot, which begins at x = 3.
  const Case cases[] = {
      {"outer edge to outer edge", {1, 0, 1}, {1, 6, 1}, false},
      {"outer edge to the near side of the hole", {5, 0, 1}, {5, 2, 1}, false},
      {"outer edge across the hole", {5, 0, 1}, {5, 4, 1}, true},
      {"along one edge", {1, 0, 1}, {2, 0, 1}, false},
  };
  for (const Case& c : cases) {
    const KestElectrics::PathSegment s(c.a, c.b, edge(c.a), edge(c.b));
    EXPECT_EQ(segment_leaves_face(mesh, nets, s, face), c.leaves) << c.name;
  }
  // Vertex ends: from the corner (0, 0) into the face and out of it along the edge's line.
  const auto& h = mesh.m_halfedges[static_cast<std::size_t>(edge_through(mesh, top, {5, 0, 1}))];
  // The edge along y = 0 runs from x = 0 to x = 10, so the end with x below 5 is the corner at the
  // origin, whichever way the halfedge points.
  const KestGeometry::kest_Vertex* corner = h.origin->position.x < 5 ? h.origin : h.next->origin;
  const auto corner_primitive = KestElectrics::vertex_primitive(mesh, corner->id);
  const Vec3 p = corner->position;
  // A vertex belongs to several edges, so the end primitive alone doesn't tell which edge the
  // segment starts from. Both directions are tried, with the corner as first and as second end.
  EXPECT_FALSE(segment_leaves_face(mesh, nets, KestElectrics::PathSegment(p, Vec3(1, 6, 1), corner_primitive, edge({1, 6, 1})), face));
  EXPECT_FALSE(segment_leaves_face(mesh, nets, KestElectrics::PathSegment(Vec3(5, 0, 1), p, edge({5, 0, 1}), corner_primitive), face));
}

TEST(PathClassification, SegmentKinds) {
  BoardPathFixture f;
  // The table gathers the standard context and the context of each board, so that segment_kind can
  // look them up by board number.
  const EcadContextTable table = EcadContextTable::of(*f.config);
  EXPECT_EQ(table.standard, f.standard);
  const auto& faces = f.mesh().m_faces;
  const auto kind = [&](int face) { return segment_kind(&faces[static_cast<std::size_t>(face)], f.mesh(), table); };
  // The top of B has no partner face, which makes it Outer with the context of its own board. A
  // face with a partner is Inner and takes the context of the partner's board, not its own.
  EXPECT_EQ(kind(f.b_top), (PathKindAndContext{kPathOuter, f.board_b}));
  EXPECT_EQ(kind(f.a_top), (PathKindAndContext{kPathInner, f.board_b}));     // partner on board 1
  EXPECT_EQ(kind(f.b_bottom), (PathKindAndContext{kPathInner, f.board_a}));  // partner on board 0
  // The box is no board, so its faces fall back to Creepage with the standard context, as does a
  // missing face.
  EXPECT_EQ(kind(f.box_top), (PathKindAndContext{kPathCreepage, f.standard}));
  EXPECT_EQ(segment_kind(nullptr, f.mesh(), table), (PathKindAndContext{kPathCreepage, f.standard}));
  // A board without ECAD-rules context: creepage.
  EcadContextTable only_a = table;
  // Works on a copy of the table, so the full one stays as it was.
  only_a.boards.erase(1);
  EXPECT_EQ(segment_kind(&faces[static_cast<std::size_t>(f.b_top)], f.mesh(), only_a),
            (PathKindAndContext{kPathCreepage, f.standard}));
  // With the complete table this face was Inner with the context of B. Once the partner's board
  // has no context, the partner no longer counts and the face is Outer with the context of its own
  // board A.
  EXPECT_EQ(segment_kind(&faces[static_cast<std::size_t>(f.a_top)], f.mesh(), only_a),
            (PathKindAndContext{kPathOuter, f.board_a}));
}

TEST(PathClassification, PathsOnTheBoard) {
  BoardPathFixture f;
  {
    SCOPED_TRACE("one layer body, all conductors targets: Outer, groove width 0");
    const Classified c = classify(f, f.outer_path());
    EXPECT_EQ(c.result.kind, kPathOuter);
    EXPECT_EQ(c.result.context, f.board_b);
    EXPECT_EQ(c.result.cti, 600);
    EXPECT_EQ(nets_of(c.result.conductors), (std::vector<int>{0, 1}));
    EXPECT_EQ(c.groove_width, 0.0);
  }
  {
    SCOPED_TRACE("one conductor not a target: Creepage with the standard context");
    // Runs over the same face as the Outer path above, but ends on the y = 0 side, which is net 2.
    // That one conductor is enough to turn the whole path into Creepage.
    const Classified c = classify(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {5, 0, 2})}));
    EXPECT_EQ(c.result.kind, kPathCreepage);
    EXPECT_EQ(c.result.context, f.standard);
    EXPECT_EQ(nets_of(c.result.conductors), (std::vector<int>{0, 2}));
    // The width is not set to 0 here, unlike on Outer and Inner paths.
    EXPECT_EQ(c.groove_width, 1.0);
  }
  {
    SCOPED_TRACE("between two layer bodies: Inner with the partner's board context");
    const Classified c = classify(f, f.path({f.on_face(f.a_top, {0, 5, 1}, {10, 5, 1})}));
    EXPECT_EQ(c.result.kind, kPathInner);
    EXPECT_EQ(c.result.context, f.board_b);
    EXPECT_EQ(c.result.cti, 175);
    EXPECT_EQ(c.groove_width, 0.0);
  }
  {
    SCOPED_TRACE("a gap adds two passage conductors of one net");
    // The first segment ends at (3, 10) and the second starts at (6, 10), both on the y = 10 side,
    // which is net 3. The conductors are therefore the start 0, net 3 where the path arrives, net
    // 3 again where it goes on, and the end 1.
    const Classified c = classify(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {3, 10, 2}),
                                             f.on_face(f.b_top, {6, 10, 2}, {10, 5, 2})}));
    EXPECT_EQ(nets_of(c.result.conductors), (std::vector<int>{0, 3, 3, 1}));
    EXPECT_EQ(c.result.kind, kPathOuter);
  }
  {
    SCOPED_TRACE("an end without net is never a target");
    // The segment starts in the middle of the face, so its first end is a face primitive. That has
    // no net and is reported as -1, which rules out Outer although the other end is net 1.
    const Classified c = classify(f, f.path({KestElectrics::PathSegment(Vec3(5, 5, 2), Vec3(10, 5, 2), f.face(f.b_top), f.edge(f.b_top, {10, 5, 2}))}));
    EXPECT_EQ(nets_of(c.result.conductors), (std::vector<int>{-1, 1}));
    EXPECT_EQ(c.result.kind, kPathCreepage);
    EXPECT_EQ(c.result.context, f.standard);
  }
}

TEST(PathClassification, CtiClearanceAndEmptyPaths) {
  BoardPathFixture f;
  // Neither end of the component path lies on a net, so both conductors are -1.
  const Classified worst = classify(f, f.component_path());
  EXPECT_EQ(worst.result.kind, kPathCreepage);
  EXPECT_EQ(worst.result.context, f.standard);
  EXPECT_EQ(worst.result.cti, 175);
  EXPECT_EQ(nets_of(worst.result.conductors), (std::vector<int>{-1, -1}));

  // Without its attribute this side face has no CTI value. The path then has none at all, instead
  // of keeping the 175 found before.
  f.mesh().m_faces[static_cast<std::size_t>(f.box_side)].attribute = -1;
  EXPECT_EQ(classify(f, f.component_path()).result.cti, std::nullopt);

  // An infinite groove width marks a clearance path. The same segment with a finite width would be
  // Outer with a CTI of 600; here the kind is Clearance and the CTI stays unset, while the
  // conductors are still found.
  const Classified clearance = classify(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {10, 5, 2})}, kInf));
  EXPECT_EQ(clearance.result.kind, kPathClearance);
  EXPECT_EQ(clearance.result.cti, std::nullopt);
  EXPECT_EQ(nets_of(clearance.result.conductors), (std::vector<int>{0, 1}));
  // A clearance path of several segments still gets the conductors it passes between them.
  const Classified passage = classify(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {3, 10, 2}),
                                                 f.on_face(f.b_top, {6, 10, 2}, {10, 5, 2})},
                                                kInf));
  EXPECT_EQ(passage.result.kind, kPathClearance);
  EXPECT_EQ(passage.result.cti, std::nullopt);
  EXPECT_EQ(nets_of(passage.result.conductors), (std::vector<int>{0, 3, 3, 1}));

  // The infinite width decides even when there are no segments. An empty path with a finite width
  // is Creepage and has no conductors.
  EXPECT_EQ(classify(f, f.path({}, kInf)).result.kind, kPathClearance);
  const Classified empty = classify(f, f.path({}));
  EXPECT_EQ(empty.result.kind, kPathCreepage);
  EXPECT_TRUE(empty.result.conductors.empty());
}

TEST(PathClassification, WithoutStandardTableContextTheContextStaysUnset) {
  BoardPathFixture f;
  auto& contexts = f.config->contexts();
  // Relies on the fixture adding the standard table first.
  contexts.erase(contexts.begin());  // "Standard"
  std::vector<PathResult> paths(2);
  paths[0].path = f.component_path();
  paths[1].path = f.outer_path();
  // Writes the details into the paths in place. The kind goes into context and the context's id
  // into value.
  classify_paths(paths, *f.session, f.selection());
  EXPECT_EQ(paths[0].details.context, kPathCreepage);
  // An unset context is stored as -1. The kind is still Creepage, so a missing context doesn't
  // stop the classification.
  EXPECT_EQ(paths[0].details.value, -1);
  EXPECT_EQ(paths[1].details.context, kPathOuter);
  // The board path takes its context from the board, so it doesn't miss the standard table.
  EXPECT_EQ(paths[1].details.value, f.board_b);
}

// Enough paths of mixed kinds for the classification to run on several threads: every path
// gets the same details as when it is classified alone, in its own place.
TEST(PathClassification, ManyPathsKeepTheirOwnDetails) {
  BoardPathFixture f;
  const std::vector<KestElectrics::ContextPath> kinds{
      f.component_path(), f.outer_path(), f.path({f.on_face(f.b_top, {0, 5, 2}, {10, 5, 2})}, kInf), f.path({})};
  // The thread count outlives this test, so it is remembered here and put back right after
  // classify_paths. Asking for 4 threads makes a parallel run possible even where the default is
  // one.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  std::vector<PathResult> paths(300);
  // The i / 5 term shifts the pattern every five paths, so the kinds don't simply repeat with
  // period four: the first indices are 0, 3, 2, 1, 0, then 0, 3. A result written to the wrong
  // place is then likely to meet a path of another kind.
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i].path = kinds[(i * 7 + i / 5) % kinds.size()];
  classify_paths(paths, *f.session, f.selection());
  omp_set_num_threads(threads);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Classified alone = classify(f, kinds[(i * 7 + i / 5) % kinds.size()]);
    SCOPED_TRACE(i);
    EXPECT_EQ(paths[i].details.context, alone.result.kind);
    // The classification holds an optional context while the stored details use -1 for none, so
    // the two are brought to the same form.
    EXPECT_EQ(paths[i].details.value, alone.result.context.value_or(-1));
    EXPECT_EQ(paths[i].details.optional_value, alone.result.cti);
    EXPECT_EQ(nets_of(paths[i].details.conductors), nets_of(alone.result.conductors));
    EXPECT_EQ(paths[i].path.groove_width, alone.groove_width);
  }
}

// A classifier made ahead for the selection classifies as classify_paths does; it serves only
// the configuration it was made for: paths stored under another get that one's details.
TEST(PathClassification, PreparedClassifierServesOnlyItsOwnConfiguration) {
  BoardPathFixture f;
  KestElectrics::Config& first = *f.config;
  // A second configuration with the standard table alone: no board contexts.
  KestElectrics::Config& plain = f.domain->configs().emplace_back(L"Plain");
  // The fixture's add_context and selection work on the configuration f.config points to. It is
  // switched to the second one just long enough to fill it and take its selection, then set back.
  f.config = &plain;
  f.add_context(L"Standard", KestElectrics::Context::StandardTable, {0, 1, 2, 3}, std::nullopt);
  const WorkflowSelection plainSelection = f.selection();
  f.config = &first;
  // Classifying writes into the paths, so every run starts from a new, unclassified pair.
  const auto fresh = [&] {
    std::vector<PathResult> paths(2);
    paths[0].path = f.component_path();
    paths[1].path = f.outer_path();
    return paths;
  };
  PreparedClassifier prepared;
  prepared.prepare(*f.session, f.selection());
  ASSERT_TRUE(prepared.prepared());
  // The classifier was prepared for the first configuration only. The second round asks for the
  // other one and must give that one's details, not those it was prepared with.
  for (const WorkflowSelection& selection : {f.selection(), plainSelection}) {
    std::vector<PathResult> expected = fresh();
    classify_paths(expected, *f.session, selection);
    std::vector<PathResult> paths = fresh();
    prepared.classify(paths, *f.session, f.session->resolve_selection(selection));
    EXPECT_EQ(details(paths), details(expected));
  }
  // The two configurations tell the board path apart.
  std::vector<PathResult> underFirst = fresh(), underPlain = fresh();
  classify_paths(underFirst, *f.session, f.selection());
  classify_paths(underPlain, *f.session, plainSelection);
  EXPECT_EQ(underFirst[1].details.context, kPathOuter);
  EXPECT_NE(details(underFirst), details(underPlain));
  // Without a configuration nothing is prepared, and nothing classified.
  PreparedClassifier none;
  none.prepare(*f.session, WorkflowSelection{});
  EXPECT_FALSE(none.prepared());
  std::vector<PathResult> paths = fresh();
  // With no configuration resolved, the paths must keep the details of a default-constructed
  // PathResult.
  none.classify(paths, *f.session, f.session->resolve_selection(WorkflowSelection{}));
  EXPECT_EQ(paths[0].details.context, PathResult{}.details.context);
}

// Paths classified ahead, in batches by place in any order, give the leading paths the details
// classify_paths gives them: as far as they are the same paths in the same order; the paths
// after a differing one, and those never handed, are classified then.
TEST(PathClassification, PathsClassifiedAheadGiveTheDetailsOfClassifyPaths) {
  BoardPathFixture f;
  // Same segments as the board path, but with an infinite width, so the list holds neighbours that
  // differ in the width alone.
  KestElectrics::ContextPath clearance = f.outer_path();
  clearance.groove_width = kInf;
  const std::vector<KestElectrics::ContextPath> handed = {f.component_path(), f.outer_path(), clearance,
                                                          f.outer_path()};
  // The paths are rebuilt for each run, because classification changes their groove width and
  // would otherwise alter what the next run compares.
  const auto fresh = [&] {
    std::vector<PathResult> paths(handed.size());
    for (std::size_t i = 0; i < handed.size(); ++i) paths[i].path = handed[i];
    return paths;
  };
  // Stands for any index outside the handed list, such as the 9 used in the cases below.
  KestElectrics::ContextPath other = f.component_path();
  other.length += 1.0;
  using Batches = std::vector<std::vector<KestElectrics::HandedBatch>>;  // one list per call
  // The place only orders the batches among each other; it is not the index of the first path.
  // Places 3 and 7 with two paths each still cover indices 0 to 3.
  const auto batch = [&](std::uint64_t place, std::vector<std::size_t> of) {
    KestElectrics::HandedBatch b{place, {}};
    for (const std::size_t i : of) b.paths.push_back(i < handed.size() ? handed[i] : other);
    return b;
  };
  struct Case {
    const char* what;
    Batches calls;
    std::size_t taken;  // paths that take the classification made ahead
  };
  // In "a gap" the batches in place order give paths 0, 2, 3. Index 0 matches, but index 1 meets
  // path 2 instead of path 1, so taking stops at 1 even though later paths were handed. The unused
  // place number 2 isn't the cause, as "batches out of place order" also skips numbers. In the
  // last case the fifth handed path has no counterpart and is ignored.
  const std::vector<Case> cases = {
      {"none", {}, 0},
      {"all in one batch", {{batch(0, {0, 1, 2, 3})}}, 4},
      {"batches out of place order", {{batch(7, {2, 3}), batch(3, {0, 1})}}, 4},
      {"over several calls", {{batch(9, {3})}, {batch(2, {0}), batch(4, {1, 2})}}, 4},
      {"the leading ones", {{batch(1, {0, 1})}}, 2},
      {"a gap", {{batch(1, {0}), batch(3, {2, 3})}}, 1},
      {"a differing path", {{batch(0, {0, 9, 2, 3})}}, 1},
      {"more than there are", {{batch(0, {0, 1, 2, 3, 9})}}, 4},
  };
  std::vector<PathResult> expected = fresh();
  classify_paths(expected, *f.session, f.selection());
  ASSERT_EQ(expected[1].path.groove_width, 0.0);  // the board path's groove width is set
  for (const Case& c : cases) {
    PreparedClassifier prepared;
    prepared.prepare(*f.session, f.selection());
    // Copies each call's batches, since classify_ahead takes them by move and the cases are const.
    for (Batches::value_type call : c.calls) prepared.classify_ahead(std::move(call));
    std::vector<PathResult> paths = fresh();
    // The return value counts the leading paths that took a ready classification. The details must
    // be the same however many that were, including the groove width.
    EXPECT_EQ(prepared.classify(paths, *f.session, f.session->resolve_selection(f.selection())), c.taken) << c.what;
    EXPECT_EQ(details(paths), details(expected)) << c.what;
    // Used once: the next paths are classified afresh.
    std::vector<PathResult> again = fresh();
    // The call above used up what was classified ahead, so nothing is left to take, even though
    // the paths are the same.
    EXPECT_EQ(prepared.classify(again, *f.session, f.session->resolve_selection(f.selection())), 0u) << c.what;
    EXPECT_EQ(details(again), details(expected)) << c.what;
  }
}

TEST(PathClassification, StoredPathsAreClassified) {
  BoardPathFixture f;
  std::vector<KestElectrics::ContextPath> creepage{f.outer_path()};
  // Storing classifies the paths as well; the test never calls classify_paths itself.
  store_computation_results(*f.session, f.selection(), {}, {}, {}, std::move(creepage));
  const ComputationResults* results = f.session->find_computation_results({f.domain->uid(), f.config->uid()});
  ASSERT_TRUE(results);
  ASSERT_EQ(results->paths.size(), 1u);
  const PathResult& stored = results->paths.front();
  EXPECT_EQ(stored.details.context, kPathOuter);
  EXPECT_EQ(stored.details.value, f.board_b);
  EXPECT_EQ(stored.details.optional_value, 600);
  EXPECT_EQ(nets_of(stored.details.conductors), (std::vector<int>{0, 1}));
  // The two entities agree with the nets of the first and last conductor.
  EXPECT_EQ(stored.first_entity, 0);
  EXPECT_EQ(stored.second_entity, 1);
  EXPECT_EQ(stored.path.groove_width, 0.0);
}

TEST(PathClassification, EcadPathFilter) {
  BoardPathFixture f;
  // The second argument is the groove width. The infinite one below turns the same segments into
  // Clearance with the standard context.
  EXPECT_EQ(evaluate_ecad_path_filter(f.outer_path().segments, 0.0, *f.session),
            (PathKindAndContext{kPathOuter, f.board_b}));
  EXPECT_EQ(evaluate_ecad_path_filter(f.outer_path().segments, kInf, *f.session),
            (PathKindAndContext{kPathClearance, f.standard}));
  EXPECT_EQ(evaluate_ecad_path_filter({}, 0.0, *f.session), (PathKindAndContext{kPathCreepage, f.standard}));

  // filter and accepts answer in opposite senses: filter returns true for a path that is to be
  // dropped, accepts returns true for one that is kept. The board path passes, while the component
  // path and an empty one are dropped.
  DiscardEcadPaths filter(*f.session);
  EXPECT_FALSE(filter.filter(f.outer_path().segments));
  EXPECT_TRUE(filter.filter(f.component_path().segments));
  EXPECT_TRUE(filter.filter({}));  // no ECAD record: creepage
  KestElectrics::ClearancePathRecord candidate;
  candidate.segments = f.outer_path().segments;
  EXPECT_TRUE(filter.accepts(candidate));
  candidate.segments = f.component_path().segments;
  EXPECT_FALSE(filter.accepts(candidate));
}

TEST(PathClassification, ConductorsCarryBoardFaceLabels) {
  BoardPathFixture f;
  // A label joins the layer's face name and the assembly's name, as in "B top on Stack". Each
  // layer entry names a component and its top and bottom.
  f.mesh().m_assemblies.at(0).set_name("Stack");
  f.session->m_eda_mesh_data.layers.emplace_back(0u, L"A top", L"A bottom");
  f.session->m_eda_mesh_data.layers.emplace_back(1u, L"B top", L"B bottom");
  const Classified gap = classify(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {3, 10, 2}),
                                             f.on_face(f.b_top, {6, 10, 2}, {10, 5, 2})}));
  ASSERT_EQ(gap.result.conductors.size(), 4u);
  // The two conductors at the gap get the label too, not just the ends of the path.
  for (const PathConductor& c : gap.result.conductors) EXPECT_EQ(c.pcb_layer, std::wstring(L"B top on Stack"));
  const Classified straight = classify(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {10, 5, 2})}, kInf));
  ASSERT_EQ(straight.result.conductors.size(), 2u);
  for (const PathConductor& c : straight.result.conductors) EXPECT_EQ(c.pcb_layer, std::wstring(L"B top on Stack"));

  // A face whose component names none carries no label.
  for (auto& face : f.mesh().m_faces) {
    // The layer entries name components 0 and 1, so 99 matches neither.
    if (face.part == 2) face.component = 99;
  }
  const Classified component = classify(f, f.component_path());
  // The CTI is still 175, so the changed component number affects the label only.
  EXPECT_EQ(component.result.cti, 175);
  for (const PathConductor& c : component.result.conductors) EXPECT_EQ(c.pcb_layer, std::nullopt);
}
