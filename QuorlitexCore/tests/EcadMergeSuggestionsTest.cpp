/*
 * Suggestions about ECAD nets are built from merged elements, their records and the distances
 * between them, and then applied to the sets of never and always connected pairs. The fixture's
 * merger has to run before suggestions for nets are built, because they rely on the kinds it
 * records. Applying reads the merge flag of each suggestion and replaces both sets, so a user's
 * changed decision simply needs another call. A separate test compares the brep index for nets
 * with the plain walk over all nets.
 */
#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"

#include <gtest/gtest.h>

#include "QuorlitexCore/tests/BoardBoxesFixture.h"

namespace {

using QuorlitexCore::Meta::ConductiveElementData;
using QuorlitexCore::Meta::ConductiveElementPair;
using QuorlitexCore::Meta::ConductiveElementPairSet;
using QuorlitexCore::Meta::EcadMergeSuggestion;
using QuorlitexCore::Meta::EcadMergeSuggestionType;
using QuorlitexCoreTest::BoardBoxes;
using QuorlitexCoreTest::board_box_at;
using Type = EcadMergeSuggestionType;
using PT = KestGeometry::KestPartType;

// Boxes 0 and 1 carry a net each on the boards `board0` and `board1`; box 2 is a 3D part
// touching `touching` of them (distance 0; -1 for an overlap).
struct Case {
  const char* name;
  std::wstring net0, net1;
  int board0, board1;
  // Each entry becomes a pair distance to box 2. Zero or less counts as touching, and a negative
  // value also sets contains_overlap.
  std::vector<std::pair<int, double>> touching;  // (box, distance to box 2)
  Type type;
  // Different names are joined in sorted order, so nets B and A still give "A/B". The labels below
  // keep element order and add the board name to each net.
  std::wstring merged;
  std::vector<std::wstring> labels;
  bool merge;
  bool overlap;
  // Only the touching pairs are expected here. Boxes 0 and 1 meet through box 2, so their own pair
  // is not listed.
  ConductiveElementPairSet pairs;
  // Filled only where the suggestion is not to merge: then the touching pairs must be kept apart
  // explicitly. A suggested merge needs no entry, as touching pairs are connected already.
  ConductiveElementPairSet never_connected;  // after applying as suggested
};

// The type follows from names and boards: one name on two boards is valid, two names on two boards
// are questionable, and two names on one board are invalid and the only case not merged by
// default.
TEST(EcadMergeSuggestionsTest, SuggestionsFromTouchingNets) {
  const ConductiveElementPair p02(0, 2);
  const ConductiveElementPair p12(1, 2);
  const Case cases[] = {
      {"one name on two boards", L"A", L"A", 0, 1, {{0, 0.0}, {1, 0.0}}, Type::ValidConnection, L"A",
       {L"A (B0)", L"A (B1)"}, true, false, {p02, p12}, {}},
      {"two names on two boards", L"B", L"A", 0, 1, {{0, 0.0}, {1, -1.0}}, Type::QuestionableConnection,
       L"A/B", {L"B (B0)", L"A (B1)"}, true, true, {p02, p12}, {}},
      {"two names on one board", L"A", L"B", 0, 0, {{0, 0.0}, {1, 0.0}}, Type::InvalidConnection, L"A/B",
       {L"A (B0)", L"B (B0)"}, false, false, {p02, p12}, {p02, p12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The boxes are 5 apart, so the merger keeps three elements and element numbers equal box
    // numbers. Box 2 has part type Default and carries no net; it only bridges the other two.
    BoardBoxes b({board_box_at(0), board_box_at(5), board_box_at(10)}, {c.board0, c.board1, 2}, PT::Ecad,
                 {PT::Ecad, PT::Ecad, PT::Default});
    b.add_net(0, -1, c.net0);
    b.add_net(1, -1, c.net1);
    // Must come before the suggestions are built, as they take both the elements and the records
    // that run leaves behind.
    b.merger.run({});
    ConductiveElementData data;
    for (const auto& [box, d] : c.touching) data.pair_distances[ConductiveElementPair(box, 2)].value = d;
    // This pair must not show up in element_pairs, which proves that a positive distance does not
    // count as contact.
    data.pair_distances[ConductiveElementPair(0, 1)].value = 0.5;  // near, not touching
    const std::vector<EcadMergeSuggestion> s = QuorlitexCore::Meta::build_ecad_merge_suggestions(
        b.mesh, b.eda, b.elements, b.merger.element_records(), data.pair_distances);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type, c.type);
    EXPECT_EQ(s[0].merged_net_name, c.merged);
    EXPECT_EQ(s[0].involved_ecad_nets, c.labels);
    EXPECT_EQ(s[0].suggested_merge, c.merge);
    // The decision starts out equal to the suggestion, so applying an untouched list does what was
    // suggested.
    EXPECT_EQ(s[0].merge, c.merge);
    EXPECT_EQ(s[0].contains_overlap, c.overlap);
    EXPECT_EQ(s[0].element_pairs, c.pairs);
    EXPECT_EQ(s[0].involved_components, (std::set<std::int32_t>{0, 1, 2}));
    // All breps of the group are listed, the bridging part included: 3 boxes with 6 each make 18.
    EXPECT_EQ(s[0].breps.size(), 18u);
    EXPECT_EQ(s[0].user_tag, 0);
    QuorlitexCore::Meta::apply_ecad_merge_suggestions(s, data);
    EXPECT_EQ(data.never_connected, c.never_connected);
    // A connection through contact is never written down as always connected, in any of the three
    // cases.
    EXPECT_TRUE(data.always_connected.empty());
  }
}

// Two nets of one name on different boards with no contact between them give a suggestion too, but
// merging is off until the user accepts it.
TEST(EcadMergeSuggestionsTest, MissingConnectionBetweenBoards) {
  BoardBoxes b({board_box_at(0), board_box_at(5)}, {0, 1});
  b.add_net(0, -1, L"GND");
  b.add_net(1, -1, L"GND");
  b.merger.run({});
  // No distances are filled in, so the suggestion can come only from the equal names.
  ConductiveElementData data;
  auto s = QuorlitexCore::Meta::build_ecad_merge_suggestions(b.mesh, b.eda, b.elements,
                                                             b.merger.element_records(), data.pair_distances);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].type, Type::MissingConnection);
  EXPECT_EQ(s[0].merged_net_name, L"GND");
  EXPECT_EQ(s[0].involved_ecad_nets, (std::vector<std::wstring>{L"GND (B0)", L"GND (B1)"}));
  EXPECT_FALSE(s[0].merge);
  EXPECT_FALSE(s[0].suggested_merge);
  // For a missing connection the pairs are the cross pairs between the boards, here the single
  // element of each.
  EXPECT_EQ(s[0].element_pairs, ConductiveElementPairSet{ConductiveElementPair(0, 1)});
  // Declined as suggested: nothing changes.
  QuorlitexCore::Meta::apply_ecad_merge_suggestions(s, data);
  EXPECT_TRUE(data.always_connected.empty());
  EXPECT_TRUE(data.never_connected.empty());
  // Accepted: the cross pairs count as connected.
  s[0].merge = true;
  // Applying the same list a second time replaces the earlier outcome, so a decision can be
  // changed after a first apply.
  QuorlitexCore::Meta::apply_ecad_merge_suggestions(s, data);
  EXPECT_EQ(data.always_connected, ConductiveElementPairSet{ConductiveElementPair(0, 1)});
  EXPECT_TRUE(data.never_connected.empty());
}

TEST(EcadMergeSuggestionsTest, EmptyListClearsEarlierDecisions) {
  ConductiveElementData data;
  // Both sets start with an entry, since an empty list has to remove old decisions and not just
  // add none.
  data.never_connected = {ConductiveElementPair(0, 1)};
  data.always_connected = {ConductiveElementPair(2, 3)};
  QuorlitexCore::Meta::apply_ecad_merge_suggestions({}, data);
  EXPECT_TRUE(data.never_connected.empty());
  EXPECT_TRUE(data.always_connected.empty());
  // Elements without net info give no suggestion even when they touch.
  BoardBoxes b({board_box_at(0), board_box_at(5)}, {0, 0});
  // Distance 0 counts as contact, so the empty result is due to the lack of nets alone.
  data.pair_distances[ConductiveElementPair(0, 1)].value = 0.0;
  EXPECT_TRUE(QuorlitexCore::Meta::build_ecad_merge_suggestions(b.mesh, b.eda, b.elements,
                                                                b.merger.element_records(), data.pair_distances)
                  .empty());
}

// The element's net looked up by brep is the first net with a feature on one of its breps, as
// the walk over every net finds it.
TEST(EcadMergeSuggestionsTest, NetsByBrepFindTheFirstNetOfEachElement) {
  using Pairs = KestECAD::ComponentSurfaceSet;
  // With three boxes of six surfaces, valid pairs are components 0 to 2 with surfaces 0 to 5. The
  // pairs (-1, 0), (7, 0), (0, -1) and (0, 6) must be skipped, so element 0 goes to net 1 through
  // (0, 5).
  struct NetCase {
    const char* name;
    std::vector<Pairs> nets;
    // The first net wins for each element separately. In the third case net 0 takes element 1
    // through (1, 3), net 1 then gets only element 0, and net 2 gets nothing.
    std::vector<int> expected;  // net index per element, -1 none
  };
  const NetCase cases[] = {
      {"one net per box", {{{0, 0}}, {{1, 0}}, {{2, 0}}}, {0, 1, -1}},
      {"a brep of two nets goes to the first", {{{0, 3}}, {{0, 3}}}, {0, -1, -1}},
      {"an earlier net keeps its element", {{{1, 3}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {0, 2}}},
       {1, 0, -1}},
      {"pairs naming nothing are skipped", {{{-1, 0}, {7, 0}, {0, -1}, {0, 6}}, {{0, 5}}}, {1, -1, -1}},
      {"one net over two elements", {{{1, 1}, {0, 4}}, {{0, 1}}}, {0, 0, -1}},
      {"off the board parts", {{{2, 0}, {2, 5}}}, {-1, -1, -1}},
      {"no nets", {}, {-1, -1, -1}},
  };
  for (const NetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Element 2 belongs to a part of type Default, which is why a net naming its surfaces still
    // leaves it without a net.
    BoardBoxes b({board_box_at(0), board_box_at(5), board_box_at(10)}, {0, 1, 2}, PT::Ecad,
                 {PT::Ecad, PT::Ecad, PT::Default});
    // All nets share the name N, so results can be told apart only by their position in the list.
    for (const Pairs& pairs : c.nets) b.eda.nets.emplace_back(L"N", -1, Pairs(pairs));
    // Built once the net list is complete. The index answers with pointers into that vector, and
    // adding a net later could move its contents.
    const QuorlitexCore::Meta::EcadNetsByBrep index(b.mesh, b.eda.nets);
    ASSERT_EQ(b.elements.size(), c.expected.size());
    for (std::size_t e = 0; e < b.elements.size(); ++e) {
      const KestECAD::EdaNet* net = index.net_of(b.elements[e]);
      // Compares addresses, so both lookups must find the same net and not just one that looks
      // equal.
      EXPECT_EQ(net, QuorlitexCore::Meta::find_ecad_net_of_element(b.elements[e], b.mesh, b.eda.nets));
      // The distance from the start of the vector is the net's index. It is meaningful only
      // because the pointer refers into this very vector.
      const int at = net != nullptr ? static_cast<int>(net - b.eda.nets.data()) : -1;
      EXPECT_EQ(at, c.expected[e]) << "element " << e;
    }
  }
}

// Pins the exact wording shown to the user. EXPECT_STREQ compares the characters, where a plain
// comparison would compare the pointers.
TEST(EcadMergeSuggestionsTest, DialogTexts) {
  EXPECT_STREQ(QuorlitexCore::Meta::ecad_merge_suggestion_text(Type::InvalidConnection),
               L"Invalid Connection: different ECAD nets on the same PCB are connected");
  EXPECT_STREQ(QuorlitexCore::Meta::ecad_merge_suggestion_text(Type::MissingConnection),
               L"Missing Connection: unconnected ECAD nets with the same name on different PCBs "
               L"(connection might be missing)");
}

}  // namespace
