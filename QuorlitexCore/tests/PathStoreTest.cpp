// The stored path order, merging without duplicates, storing a computation's paths and the
// record of covered requests.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Computation/SimilarPaths.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "electrics/src/Clearance/Computation.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

// The length is set apart from the segments, so a case can vary one sort key without the
// coordinates having to agree. An empty cti means that the path has no CTI value.
PathResult geometric(int first, int second, double groove, PathContext type, std::optional<int> cti,
                     double length, std::vector<KestElectrics::PathSegment> segments) {
  PathResult p = stored_path(first, second, length, type, 0, groove);
  p.details.optional_value = cti;
  p.path.segments = std::move(segments);
  return p;
}

}  // namespace

TEST(ComparePaths, OrderOfKeys) {
  const auto seg = straight(1.0);
  struct Case {
    const char* what;
    PathResult a, b;
    int expected;
  };
  // Several cases give the path that must come first a length of 9 against 1, which proves that
  // the tested key outranks length. In the case of the first unequal coordinate, y differs by
  // 0.002 and decides, although z, at 5 against 0, would point the other way.
  const Case cases[] = {
      {"first end in entity order", geometric(-2, 5, 1, 4, {}, 9, seg), geometric(0, 1, 1, 4, {}, 1, seg), -1},
      {"-1 before -2", geometric(-1, 5, 1, 4, {}, 9, seg), geometric(-2, 5, 1, 4, {}, 1, seg), -1},
      {"second end", geometric(0, 3, 1, 4, {}, 1, seg), geometric(0, 2, 1, 4, {}, 1, seg), 1},
      {"groove width", geometric(0, 2, 0.5, 4, {}, 9, seg), geometric(0, 2, 1, 4, {}, 1, seg), -1},
      {"path type", geometric(0, 2, 1, 8, {}, 1, seg), geometric(0, 2, 1, 4, {}, 1, seg), 1},
      {"no CTI before a CTI", geometric(0, 2, 1, 4, {}, 9, seg), geometric(0, 2, 1, 4, 100, 1, seg), -1},
      {"CTI values", geometric(0, 2, 1, 4, 600, 1, seg), geometric(0, 2, 1, 4, 100, 1, seg), 1},
      {"length", geometric(0, 2, 1, 4, {}, 1, seg), geometric(0, 2, 1, 4, {}, 2, seg), -1},
      {"fewer segments", geometric(0, 2, 1, 4, {}, 1, seg), geometric(0, 2, 1, 4, {}, 1, {seg[0], seg[0]}), -1},
      {"coordinates within 0.001 are equal", geometric(0, 2, 1, 4, {}, 1, {segment(0, 0, 0, 1, 1, 1)}),
       geometric(0, 2, 1, 4, {}, 1, {segment(0.001, -0.001, 0, 1, 1.0009, 1)}), 0},
      {"first unequal coordinate decides", geometric(0, 2, 1, 4, {}, 1, {segment(0, 0, 5, 1, 1, 1)}),
       geometric(0, 2, 1, 4, {}, 1, {segment(0, 0.002, 0, 1, 1, 1)}), -1},
      {"end point after start point", geometric(0, 2, 1, 4, {}, 1, {segment(0, 0, 0, 1, 1, 1.01)}),
       geometric(0, 2, 1, 4, {}, 1, {segment(0, 0, 0, 1, 1, 1)}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compare_paths(c.a, c.b), c.expected);
    // Swapping the arguments must flip the sign; a comparison that broke this rule could not be
    // used for sorting.
    EXPECT_EQ(compare_paths(c.b, c.a), -c.expected);
  }
}

// path_less sorts by geometry and then puts records with user information ahead of plain ones.
// same_path_result decides whether two records are duplicates, and user information alone is
// enough to make them differ.
TEST(PathLess, UserInformationFirstAmongEqualPaths) {
  const PathResult plain = stored_path(0, 2, 1.0, kPathCreepage, 0);
  PathResult tagged = plain;
  tagged.user_tag = kTagViolation;
  PathResult commented = plain;
  commented.comment_ids = {4};
  PathResult viewed = plain;
  viewed.views.views.emplace_back();
  PathResult shorter = plain;
  shorter.path.length = 0.5;

  EXPECT_TRUE(path_less(tagged, plain));
  EXPECT_TRUE(path_less(commented, plain));
  EXPECT_TRUE(path_less(viewed, plain));
  EXPECT_TRUE(path_less(tagged, commented));  // tag bits before comments
  EXPECT_TRUE(path_less(shorter, tagged));    // geometry first
  // A record is not less than itself, as a strict order requires.
  EXPECT_FALSE(path_less(plain, plain));

  // The copy sits at another address, so the contents are what is compared.
  EXPECT_TRUE(same_path_result(plain, PathResult(plain)));
  EXPECT_FALSE(same_path_result(plain, tagged));
  EXPECT_FALSE(same_path_result(plain, commented));
  EXPECT_FALSE(same_path_result(plain, viewed));
}

// The merge drops a record only when same_path_result would call it equal to one already there.
// User data on the stored record breaks that equality, so a recomputed path is added beside it.
TEST(MergePaths, DuplicatesDroppedAnnotatedKept) {
  ResultsFixture f;
  SessionView& view = f.session->m_session_view;
  std::vector<PathResult> stored;
  const PathResult p = stored_path(0, 2, 1.0, kPathCreepage, 0);

  merge_path_results({p, p}, stored, view);
  ASSERT_EQ(stored.size(), 1u);  // identical duplicates in one batch
  merge_path_results({p}, stored, view);
  EXPECT_EQ(stored.size(), 1u);  // computed again without user data

  // Tagged in place. The next merge finds no equal record for the plain path and stores it as a
  // second one, sorted after the tagged one.
  stored.front().user_tag = kTagOk;
  merge_path_results({p}, stored, view);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].user_tag, kTagOk);  // the annotated one first
  EXPECT_EQ(stored[1].user_tag, 0);

  // Entity -2 comes before 0 in entity order, so this path moves to the front despite its greater
  // length.
  const PathResult other = stored_path(-2, 0, 3.0, kPathCreepage, 0);
  merge_path_results({other}, stored, view);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.front().first_entity, -2);
}

// The view holds raw pointers to records. A merge into a filled vector can move them, so selection
// and path list must be emptied; a merge into an empty vector has no earlier records to move.
TEST(MergePaths, LaterMergesClearSelectionAndPathList) {
  ResultsFixture f;
  SessionView& view = f.session->m_session_view;
  std::vector<PathResult> stored;
  PathResult kept = stored_path(5, 6, 1.0, kPathCreepage, 0);
  // These records live outside the stored vector, which lets the view hold entries before the
  // first merge.
  std::vector<PathResult> unrelated{kept};
  view.set_paths({{&unrelated[0], kViolationMajor}});
  view.set_selected_paths({&unrelated[0]});

  merge_path_results({stored_path(0, 2, 1.0, kPathCreepage, 0)}, stored, view);
  EXPECT_EQ(view.get_selected_paths().size(), 1u);  // first results keep the selection
  EXPECT_EQ(view.get_paths().size(), 1u);

  view.set_paths({{&stored[0], kViolationMajor}});
  view.set_selected_paths({&stored[0]});
  // The path from 0 to 1 sorts before the one from 0 to 2, so the record the view points at has to
  // give up its place.
  merge_path_results({stored_path(0, 1, 1.0, kPathCreepage, 0)}, stored, view);
  EXPECT_TRUE(view.get_selected_paths().empty());
  EXPECT_TRUE(view.get_paths().empty());  // no entry may point at a moved record
}

namespace {

// The analysis stand-in: the conductors of path i are conductors[i].
PathAnalysis fill_conductors(std::vector<std::vector<int>> conductors, int context_uid) {
  // The lists are captured by value because the returned function outlives this call. Paths beyond
  // the end of the list get no conductors, which the tests use to have a path dropped.
  return [conductors, context_uid](const Session&, const ResolvedSelection&, std::vector<PathResult>& paths) {
    for (std::size_t i = 0; i < paths.size() && i < conductors.size(); ++i) {
      // The type follows from the groove width, the same rule by which an infinite width means
      // clearance.
      paths[i].details.context = paths[i].path.groove_width == kInf ? kPathClearance : kPathCreepage;
      paths[i].details.value = context_uid;
      for (int id : conductors[i]) paths[i].details.conductors.push_back({id, std::nullopt});
    }
  };
}

// The path runs from (0, y, 0) over (1, y, 0) to (length, y, 1). The stored length is the number
// passed in, not the sum of the segments, and y keeps two paths of one computation apart.
KestElectrics::ContextPath engine_path(double length, double groove, double y = 0.0) {
  KestElectrics::ContextPath p;
  p.length = length;
  p.groove_width = groove;
  p.segments = {segment(0, y, 0, 1, y, 0), segment(1, y, 0, length, y, 1)};
  return p;
}

}  // namespace

TEST(StoreResults, EndsOrientedNumberedAndMerged) {
  ResultsFixture f;
  const auto selection = f.selection(NetGroupMode::AsDefined);
  std::vector<KestElectrics::ContextPath> creepage{engine_path(2.0, 1.0), engine_path(3.0, 1.0, 1.0)};
  // The third and fifth arguments are the clearance and creepage requests, and the fourth and
  // sixth are the paths found for them. Conductors 5, 7, 2 and 0, -2 both run against entity
  // order, so both paths have to be turned round.
  store_computation_results(*f.session, selection, {}, {}, {}, std::move(creepage),
                            fill_conductors({{5, 7, 2}, {0, -2}}, f.context_uid));
  auto& paths = f.results().paths;
  ASSERT_EQ(paths.size(), 2u);
  // Sorted: the path starting at the net group first.
  const PathResult& group_path = paths[0];
  EXPECT_EQ(group_path.first_entity, -2);
  EXPECT_EQ(group_path.second_entity, 0);
  EXPECT_EQ(group_path.details.conductors.front().entity, -2);
  // The engine path ended at x = 3; turned round, it starts there. Conductors and segments must be
  // reversed together, or the ends would no longer match the geometry.
  EXPECT_EQ(group_path.path.segments.front().start[0], 3.0);  // reversed
  // The evaluation ids read 0, -2 while the entities read -2, 0, so the two pairs must not be
  // matched up by position.
  EXPECT_EQ(group_path.evaluation_ids, (std::array<int, 2>{0, -2}));

  const PathResult& net_path = paths[1];
  EXPECT_EQ(net_path.first_entity, 2);
  EXPECT_EQ(net_path.second_entity, 5);
  ASSERT_EQ(net_path.details.conductors.size(), 3u);
  EXPECT_EQ(net_path.details.conductors[0].entity, 2);
  EXPECT_EQ(net_path.details.conductors[2].entity, 5);
  ASSERT_EQ(net_path.path.segments.size(), 2u);
  // The first segment is now the engine's second one with its ends swapped, from (2, 0, 1) to (1,
  // 0, 0).
  EXPECT_EQ(net_path.path.segments[0].start, (KestGeometry::Vec3{2.0, 0.0, 1.0}));
  EXPECT_EQ(net_path.path.segments[1].end, (KestGeometry::Vec3{0.0, 0.0, 0.0}));
  // Ids follow the order in which the engine delivered the paths, not the sorted order: the first
  // path delivered keeps 0 although it is stored second.
  EXPECT_EQ(net_path.path_id, 0u);
  EXPECT_EQ(group_path.path_id, 1u);

  // A second computation continues the numbering; the path without conductors is dropped.
  std::vector<KestElectrics::ContextPath> more{engine_path(4.0, 1.0), engine_path(5.0, 1.0)};
  store_computation_results(*f.session, selection, {}, std::move(more), {}, {},
                            fill_conductors({{0, 1}}, f.context_uid));
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[1].first_entity, 0);
  EXPECT_EQ(paths[1].path_id, 2u);
  // Three paths were kept in two computations, and the dropped one used up no number.
  EXPECT_EQ(f.results().next_path_id, 3);
}

TEST(StoreResults, NothingWithoutCompleteSelection) {
  ResultsFixture f;
  // Only the domain is set. The function must return before it touches the results map, which
  // stays without even an empty entry.
  WorkflowSelection selection;
  selection.domain = f.domain->uid();
  std::vector<KestElectrics::ContextPath> creepage{engine_path(2.0, 1.0)};
  store_computation_results(*f.session, selection, {}, {}, {}, std::move(creepage),
                            fill_conductors({{0, 1}}, f.context_uid));
  EXPECT_TRUE(f.session->m_computation_results.empty());
}

TEST(StoreResults, SimilarPathsLeaveTheSelection) {
  ResultsFixture f;
  const auto selection = f.selection(NetGroupMode::AsDefined);
  std::vector<KestElectrics::ContextPath> first{engine_path(2.0, 1.0)};
  store_computation_results(*f.session, selection, {}, {}, {}, std::move(first),
                            fill_conductors({{0, 1}}, f.context_uid));
  // Select the stored path, then store a slightly different one that sorts before it.
  f.session->m_session_view.set_selected_paths({&f.results().paths[0]});
  // At 1.9 against 2.0 the paths are too far apart to be duplicates, so both are stored. The
  // shorter one sorts first and stays unmarked, and the longer one becomes the similar one.
  std::vector<KestElectrics::ContextPath> second{engine_path(1.9, 1.0)};
  store_computation_results(*f.session, selection, {}, {}, {}, std::move(second),
                            fill_conductors({{0, 1}}, f.context_uid));
  ASSERT_EQ(f.results().paths.size(), 2u);
  EXPECT_FALSE(f.results().paths[0].similar);
  EXPECT_TRUE(f.results().paths[1].similar);
  // This also holds for an empty selection; what counts is that no path marked as similar is still
  // selected.
  for (const PathResult* p : f.session->m_session_view.get_selected_paths()) EXPECT_FALSE(p->similar);

  // Selecting the similar one by hand and marking again removes it from the selection.
  f.session->m_session_view.set_selected_paths({&f.results().paths[0], &f.results().paths[1]});
  mark_similar_paths_of_selection(*f.session, 3);
  EXPECT_EQ(f.session->m_session_view.get_selected_paths().size(), 1u);
}

TEST(StoreResults, RequestsRecordedAsCovered) {
  ResultsFixture f;
  const auto selection = f.selection(NetGroupMode::AsDefined);
  // The last number, 2.2, is what gets recorded as the limit. The fourth is the GALOP distance; at
  // 0 it leaves the extended limit equal to the limit.
  const PairRequest clearance{{0, 1}, kInf, 2.0, 0.0, 2.2};
  // The pair is given as 1, 0 and found below as 0, 1. The GALOP distance of 3.0 exceeds the limit
  // of 2.5 and so becomes the extended limit.
  const PairRequest creepage{{1, 0}, 1.0, 2.5, 3.0, 2.5};
  // No paths are passed, so there is nothing to analyse and an empty analysis will do.
  store_computation_results(*f.session, selection, {clearance}, {}, {creepage}, {}, {});
  const auto& storage = f.results().parameter_storage;
  const auto c = storage.lookup(0, 1, kInf);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->limit, 2.2);
  EXPECT_EQ(c->extended_limit, 2.2);
  const auto g = storage.lookup(0, 1, 1.0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->limit, 2.5);
  EXPECT_EQ(g->extended_limit, 3.0);
  EXPECT_FALSE(storage.lookup(0, 1, 0.5));  // exact groove width only
}

TEST(ParameterStorage, WideningKeepsEntriesWithTheirPairs) {
  ComputedSourceTargetParameterStorage storage;
  storage.add({PairRequest{{0, 1}, 1.0, 2.0, 0.0, 2.0}, PairRequest{{1, 2}, kInf, 1.0, 0.0, 1.5}});
  EXPECT_EQ(storage.index.first_id, 0);
  EXPECT_EQ(storage.index.id_count, 3u);
  EXPECT_EQ(storage.map_count, 3u);

  // The range grows from 0..2 to -3..4, that is 8 ids and 8 * 7 / 2 = 28 positions. Pair (0, 1)
  // moves from position 0 to 18 and pair (1, 2) from 2 to 22; entries left at their old positions
  // would answer for other pairs.
  storage.add({PairRequest{{-3, 4}, 1.0, 1.0, 0.0, 1.0}});
  EXPECT_EQ(storage.index.first_id, -3);
  EXPECT_EQ(storage.index.id_count, 8u);
  EXPECT_EQ(storage.map_count, 28u);
  ASSERT_TRUE(storage.lookup(1, 0, 1.0));
  EXPECT_EQ(storage.lookup(1, 0, 1.0)->limit, 2.0);
  ASSERT_TRUE(storage.lookup(2, 1, kInf));
  EXPECT_EQ(storage.lookup(2, 1, kInf)->limit, 1.5);
  EXPECT_TRUE(storage.lookup(-3, 4, 1.0));
  EXPECT_FALSE(storage.lookup(0, 2, 1.0));

  // Limits only grow; a positive GALOP distance raises the extended limit.
  storage.add({PairRequest{{0, 1}, 1.0, 1.0, 0.0, 1.0}});
  EXPECT_EQ(storage.lookup(0, 1, 1.0)->limit, 2.0);
  storage.add({PairRequest{{0, 1}, 1.0, 1.0, 4.0, 1.0}});
  EXPECT_EQ(storage.lookup(0, 1, 1.0)->extended_limit, 4.0);
  // A limit of 5.0 passes the extended limit of 4.0 and pulls it up, so the extended limit is not
  // left below the limit.
  storage.add({PairRequest{{0, 1}, 1.0, 5.0, 0.0, 5.0}});
  EXPECT_EQ(storage.lookup(0, 1, 1.0)->limit, 5.0);
  EXPECT_EQ(storage.lookup(0, 1, 1.0)->extended_limit, 5.0);
}

// Only the pairs with entries are held; every position still answers as in a complete table:
// checked against a plain model of the pairs after each batch of requests.
TEST(ParameterStorage, SparseStorageAnswersForEveryPosition) {
  using Entry = ComputedSourceTargetParameterStorage::StorageEntry;
  // Keyed by the pair with the lower id first, then by groove width, so the model needs no
  // positions and cannot share a numbering error with the storage.
  std::map<std::pair<int, int>, std::map<double, Entry>> model;
  const auto record = [&](const PairRequest& r) {
    // An id paired with itself has no position and leaves no entry.
    if (r.pair.first == r.pair.second) return;
    Entry& e = model[std::minmax(r.pair.first, r.pair.second)][r.groove_width];
    e.limit = std::max(e.limit, r.limit);
    // Runs after the limit has been raised, so that the extended limit starts from the new value.
    // With limit 0.5 and distance 4.0 on an entry of 1.0 and 1.0, the result is 1.0 and 4.0.
    e.extended_limit = std::max(e.limit, e.extended_limit);
    if (r.galop_distance > 0.0) e.extended_limit = std::max(e.extended_limit, r.galop_distance);
  };
  struct Batch {
    const char* what;
    std::vector<PairRequest> requests;
    std::int32_t first_id;
    std::uint64_t id_count;
  };
  // Each batch builds on the state left by those before it, so their order matters. The pairs held
  // number 1, 3, 4, 4 and 4, since the last two batches add no new pair.
  const Batch batches[] = {
      {"first pairs", {{{2, 3}, kInf, 1.0, 0.0, 1.2}, {{3, 2}, 0.5, 1.0, 2.0, 1.1}}, 2, 2},
      {"highest pair of a wider range", {{{9, 8}, kInf, 1.0, 0.0, 1.0}, {{2, 4}, 1.0, 1.0, 0.0, 1.0}}, 2, 8},
      {"grown below, earlier pairs move", {{{-3, 9}, kInf, 2.0, 3.0, 2.5}, {{2, 3}, kInf, 1.0, 0.0, 1.5}}, -3, 13},
      {"same range, raised and new keys", {{{8, 9}, kInf, 1.0, 4.0, 0.5}, {{4, 2}, 2.0, 1.0, 0.0, 1.0}}, -3, 13},
      {"a pair of one id with itself", {{{5, 5}, kInf, 1.0, 0.0, 1.0}}, -3, 13},
  };
  ComputedSourceTargetParameterStorage storage;
  for (const Batch& batch : batches) {
    SCOPED_TRACE(batch.what);
    storage.add(batch.requests);
    for (const PairRequest& r : batch.requests) record(r);
    ASSERT_EQ(storage.index.first_id, batch.first_id);
    ASSERT_EQ(storage.index.id_count, batch.id_count);
    const std::uint64_t n = batch.id_count;
    // For 2, 8 and 13 ids this gives 1, 28 and 78 positions, of which at most four have entries.
    EXPECT_EQ(storage.map_count, n * (n - 1) / 2);
    EXPECT_EQ(storage.entries.size(), model.size());  // nothing held for pairs without entries

    // Counts along with the two loops, which visit the pairs in the order of their positions. It
    // has to advance with the inner loop alone.
    std::uint64_t at = 0;
    for (std::uint64_t lo = 0; lo < n; ++lo) {
      for (std::uint64_t hi = lo + 1; hi < n; ++hi, ++at) {
        const int a = batch.first_id + int(lo);
        const int b = batch.first_id + int(hi);
        SCOPED_TRACE(testing::Message() << "pair " << a << "," << b);
        // Asked with the higher id first, to show that the order of the two ids does not matter.
        EXPECT_EQ(storage.position(b, a), at);
        const auto found = model.find({a, b});
        const std::map<double, Entry> expected = found == model.end() ? std::map<double, Entry>{} : found->second;
        EXPECT_EQ(storage.at_position(at), expected);
        // These are the widths that occur in the batches, so an entry stored under a wrong pair or
        // width shows up here.
        for (const double width : {kInf, 0.5, 1.0, 2.0}) {
          const auto it = expected.find(width);
          EXPECT_EQ(storage.lookup(a, b, width),
                    it == expected.end() ? std::nullopt : std::optional<Entry>(it->second));
        }
      }
    }
    // One past the last position answers with an empty map instead of failing.
    EXPECT_TRUE(storage.at_position(storage.map_count).empty());
    const int beyond = batch.first_id + int(n);
    EXPECT_FALSE(storage.lookup(batch.first_id, beyond, kInf));
    EXPECT_FALSE(storage.lookup(batch.first_id - 1, batch.first_id, kInf));
  }
  // The highest position holds the last pair.
  ASSERT_TRUE(storage.lookup(9, 8, kInf));
  // Ids 8 and 9 are the two highest of the range -3..9, so their pair sits at position 77 of 78.
  EXPECT_EQ(storage.position(8, 9), storage.map_count - 1);
  EXPECT_EQ(*storage.lookup(8, 9, kInf), (Entry{1.0, 4.0}));

  // A map kept without entries equals none; a different map count does not.
  ComputedSourceTargetParameterStorage same = storage;
  // Position 1 belongs to the pair (-3, -1), which no batch requested; the subscript alone creates
  // its empty map.
  same.entries[1];
  EXPECT_EQ(same, storage);
  same.map_count += 1;
  EXPECT_NE(same, storage);
}

TEST(RemoveResults, ClearSelectionAndPathList) {
  struct Case {
    const char* what;
    void (*remove)(Session&);
    std::size_t left;  // entries of the results map afterwards
  };
  // The results map starts with three entries: the current one, one for another configuration of
  // the same domain, and one for another domain. Each function removes a wider group, which leaves
  // 2, 1 and 0.
  const Case cases[] = {
      {"current", &remove_current_results, 2},
      {"current domain", &remove_current_domain_results, 1},
      {"all", &remove_all_results, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResultsFixture f;
    f.results().paths.push_back(stored_path(0, 1, 1.0, kPathCreepage, f.context_uid));
    f.session->m_computation_results[{f.domain->uid(), f.config->uid() + 100}];
    f.session->m_computation_results[{f.domain->uid() + 100, 1}];
    SessionView& view = f.session->m_session_view;
    // The view points at the record about to be removed; after the removal these pointers would
    // dangle, so both lists must be empty.
    view.set_paths({{&f.results().paths[0], kViolationMajor}});
    view.set_selected_paths({&f.results().paths[0]});
    c.remove(*f.session);
    EXPECT_EQ(f.session->m_computation_results.size(), c.left);
    EXPECT_TRUE(view.get_selected_paths().empty());
    EXPECT_TRUE(view.get_paths().empty());
  }
}

TEST(FindResult, OnlyAddressesOfStoredRecords) {
  ComputationResults results;
  // Has the same default contents as the records added below, so only its address can tell it
  // apart from them.
  const PathResult outside;
  EXPECT_EQ(results.find_result(&outside), nullptr);
  results.paths.resize(3);
  EXPECT_EQ(results.find_result(&results.paths[2]), &results.paths[2]);
  EXPECT_EQ(results.find_result(&results.paths[0]), &results.paths[0]);
  EXPECT_EQ(results.find_result(&outside), nullptr);
  EXPECT_EQ(results.find_result(nullptr), nullptr);
}
