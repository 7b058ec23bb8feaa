/*
 * Builds a small board session in memory, exports its creepage and clearance paths as URF text and
 * compares the result with exact strings. FourLayerBoard sets up the mesh, then the nets, then the
 * entity list and last the context that refers to those entities; through_path adds paths on top
 * of that. A ListFetcher hands these paths to write_urf_file by pair of net ids, and read_all
 * brings the written file back for comparison. The remaining tests cover the text helpers, the
 * decision whether a session can be exported, the path limits and switches, and failing files.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Export/UrfExport.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"
#include "QuorlitexCore/tests/ExportTestSupport.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/text/TextUtils.h"

namespace {

using namespace QuorlitexCore;
using KestGeometry::Vec3;
using QuorlitexCoreTest::face_of;

using QuorlitexCoreTest::FixedRequirement;
using QuorlitexCoreTest::ListFetcher;

// Four stacked board layer bodies, top body first: [0,10]^2 x [3,4], [2,3], [1,2], [0,1].
// Nets: 0 "A" the x = 0 sides, 1 "B" the x = 10 sides, 2 "Ä\"C" the y = 0 side of the top body.
struct FourLayerBoard {
  std::unique_ptr<Session> session = create_session();
  std::deque<KestElectrics::ConductiveElement> elements;
  KestElectrics::Domain* domain = nullptr;
  KestElectrics::Config* config = nullptr;
  // A deque, because through_path returns pointers to its elements and later calls append more. A
  // vector would move the elements when it grows and leave the earlier pointers dangling.
  std::deque<PathResult> results;

  FourLayerBoard() {
    using KestGeometryTest::FaceStyle;
    std::vector<KestGeometryTest::TestSolid> solids;
    // The height falls as k rises, so part 0 is the top body at z 3 to 4 and part 3 the bottom one
    // at z 0 to 1. The face_of calls below select bodies by this order.
    for (int k = 0; k < 4; ++k)
      solids.push_back(KestGeometryTest::make_plate(Vec3(0, 0, 3 - k), 10, 10, 1, FaceStyle::Polygons));
    session->m_model = KestGeometryTest::make_compact_mesh(solids);
    KestGeometry::KestMesh& m = session->m_model;
    for (auto& part : m.m_parts) part.type = KestGeometry::KestPartType::Ecad;
    EXPECT_EQ(m.m_assemblies.size(), 1u);  // the fixture's root assembly

    session->reset_domains();
    domain = &session->current_domain();
    auto& nets = domain->electric_nets();
    // Each inner list is one net, its faces picked by body number and outward normal. Nets A and B
    // touch the four bodies, the third net only the top one.
    const std::vector<std::vector<int>> net_faces = {
        {face_of(m, 0, {-1, 0, 0}), face_of(m, 1, {-1, 0, 0}), face_of(m, 2, {-1, 0, 0}), face_of(m, 3, {-1, 0, 0})},
        {face_of(m, 0, {1, 0, 0}), face_of(m, 1, {1, 0, 0}), face_of(m, 2, {1, 0, 0}), face_of(m, 3, {1, 0, 0})},
        {face_of(m, 0, {0, -1, 0})},
    };
    // The third name holds an umlaut and a quotation mark, so the exported file shows how both are
    // rewritten: it appears there as AEC.
    const wchar_t* names[] = {L"A", L"B", L"\u00C4\"C"};
    for (std::size_t i = 0; i < net_faces.size(); ++i) {
      auto& element = elements.emplace_back(std::set<int>(net_faces[i].begin(), net_faces[i].end()), std::set<int>{});
      for (const int face : net_faces[i]) m.m_faces[static_cast<std::size_t>(face)].attribute = 0;
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{element});
      nets.nets().back().set_name(names[i]);
    }
    // The entities are rebuilt once the nets exist and have their names, because the context below
    // is made from entity(0) to entity(2).
    nets.rebuild_entities();
    config = &domain->configs().emplace_back(L"Configuration");
    KestElectrics::Context standard(L"Standard", KestElectrics::Context::StandardTable);
    std::vector<KestElectrics::EntityRef> sources{nets.entity(0), nets.entity(1)};
    standard.set_entities(sources, {nets.entity(2)});
    config->add_context(std::move(standard));
  }

  const KestElectrics::DomainElectricNets& nets() const { return domain->electric_nets_const(); }

  // From the top face of the top body to the bottom face of the bottom body.
  const PathResult* through_path(int a, int b, double length) {
    // The first segment runs across the top at z = 4, the second goes from there to z = 0. Seen
    // from above the path covers x 1 to 5 and y 2 to 6, which gives the zoom area in the golden
    // file.
    KestGeometry::KestMesh& m = session->m_model;
    PathResult& r = results.emplace_back();
    r.first_entity = a;
    r.second_entity = b;
    r.path.length = length;
    // Shows up in the file as 0.12500, and only under the Creepage case, the one with a Groove
    // Width field.
    r.path.groove_width = 0.125;
    r.path.segments = {{Vec3(1, 2, 4), Vec3(3, 4, 4), KestElectrics::face_primitive(m, face_of(m, 0, {0, 0, 1})),
                        KestElectrics::face_primitive(m, face_of(m, 0, {0, 0, 1}))},
                       {Vec3(3, 4, 4), Vec3(5, 6, 0), KestElectrics::face_primitive(m, face_of(m, 0, {0, 0, 1})),
                        KestElectrics::face_primitive(m, face_of(m, 3, {0, 0, -1}))}};
    return &r;
  }

  Computation::ResultsExportConfiguration configuration() const {
    Computation::ResultsExportConfiguration c;
    c.name = L"Group \u00D6";
    c.sources = {&nets().entity(0), &nets().entity(1)};
    // Sources and targets overlap on purpose for the pairing: two sources times three targets make
    // six combinations, of which A-A and B-B join a net to itself and B-A repeats A-B, so A-B, A-C
    // and B-C remain.
    c.targets = {&nets().entity(0), &nets().entity(1), &nets().entity(2)};
    // With three clearance paths for A-B in the golden test, this limit keeps the first two and
    // drops the one of length 2.0.
    c.max_paths_per_pair = 2;
    return c;
  }
};

// std::tm counts years from 1900 and months from 0, so 125 and 2 stand for March 2025.
std::tm march_7_2025() {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  return t;
}

// Opened in binary mode so that the \r\n line ends reach the comparison unchanged on platforms
// that would translate them.
std::string read_all(const std::wstring& path) {
  std::ifstream in(KestUtil::to_path(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name is put in quotes, umlauts become two letters in the matching case, and an inner quotation
// mark or a character such as U+4E2D is dropped. Numbers get five decimals.
TEST(UrfExport, TextHelpers) {
  EXPECT_EQ(urf_name_text(L"\u00C4\"net"), "\"AEnet\"");
  EXPECT_EQ(urf_name_text(L"n\u00F6 \u4e2d"), "\"noe \"");
  EXPECT_EQ(urf_number_text(0.125), "0.12500");
  EXPECT_EQ(urf_number_text(-3), "-3.00000");
  EXPECT_EQ(urf_date_text(march_7_2025()), "\"2025/03/07 09:05:03\"");
  EXPECT_EQ(urf_zoom_area_line({}), "");
  const std::vector<KestElectrics::PathSegment> segments = {{Vec3(1, 2, 0), Vec3(3, -4, 0), 0, 0}};
  // The zoom area is the extent of the segment ends widened by 10 on each side: x from 1 to 3
  // gives -9 and 13, y from -4 to 2 gives -14 and 12. Without segments there is no line at all.
  EXPECT_EQ(urf_zoom_area_line(segments), "        zoomarea,0,-9.00000,-14.00000,13.00000,12.00000\r\n");
  EXPECT_EQ(urf_arrow_lines(segments), "        symbol,\"arrow\",1.00000,2.00000,3.00000,-4.00000,0\r\n");

  Computation::PathLayers layers;
  layers.bottom_layer = 5;
  struct Case {
    std::set<int> conductive;
    bool resist_a, resist_b;
    std::string side;
  };
  // With the bottom layer at 5, layer 1 counts as A, layer 5 as B and layer 3 between them as I. A
  // resist flag yields its letter even when no conductive layer is touched, and a dash stands for
  // nothing found.
  const std::vector<Case> cases = {{{}, false, false, "\"-\""}, {{1, 5}, false, false, "\"AB\""},
                                   {{3}, false, false, "\"I\""},  {{1, 3, 5}, false, false, "\"AIB\""},
                                   {{}, true, false, "\"A\""},    {{}, false, true, "\"B\""}};
  for (const Case& c : cases) {
    layers.conductive_layers = c.conductive;
    layers.resist_a = c.resist_a;
    layers.resist_b = c.resist_b;
    EXPECT_EQ(layers.side(), c.side);
  }
}

TEST(UrfExport, CanExportTable) {
  FourLayerBoard board;
  EXPECT_TRUE(can_export_urf(*board.session));
  KestGeometry::KestMesh& m = board.session->m_model;
  // Gives the four bodies the listed types from top to bottom, asks once and then puts Ecad back,
  // so that one row cannot influence the next. The list needs at least four entries.
  const auto with_types = [&](std::vector<int> types) {
    for (std::size_t i = 0; i < 4; ++i) m.m_parts[i].type = static_cast<KestGeometry::KestPartType>(types[i]);
    const bool result = can_export_urf(*board.session);
    for (auto& p : m.m_parts) p.type = KestGeometry::KestPartType::Ecad;
    return result;
  };
  EXPECT_TRUE(with_types({6, 7, 5, 7}));
  EXPECT_TRUE(with_types({7, 5, 5, 6}));
  EXPECT_FALSE(with_types({5, 6, 5, 5}));  // 5, 6, 5
  EXPECT_FALSE(with_types({6, 7, 7, 6}));  // no layer body
  EXPECT_FALSE(with_types({7, 7, 5, 5}));
  EXPECT_FALSE(with_types({5, 5, 5, 0}));  // a mechanical part

  // An entry of 0.02 in the second body's transformation prevents the export and 0.005 does not,
  // so the tolerance lies between the two.
  m.m_components[1].transformation[3] = 0.02;
  EXPECT_FALSE(can_export_urf(*board.session));
  m.m_components[1].transformation[3] = 0.005;
  EXPECT_TRUE(can_export_urf(*board.session));
  // The transformation stays at the accepted 0.005, so the refusals from here on come from the
  // number of assemblies alone, first two and then none.
  m.m_assemblies.push_back(m.m_assemblies.front());  // two PCBs
  EXPECT_FALSE(can_export_urf(*board.session));
  m.m_assemblies.clear();
  EXPECT_FALSE(can_export_urf(*board.session));
}

TEST(UrfExport, GoldenFileOfFourLayerBoard) {
  FourLayerBoard board;
  auto fetcher = std::make_unique<ListFetcher>();
  std::vector<ListFetcher::Pair> asked;  // the export destroys its fetcher
  fetcher->record = &asked;
  const PathResult* ab1 = board.through_path(0, 1, 1.5);
  const PathResult* ab2 = board.through_path(0, 1, 1.75);
  const PathResult* ab3 = board.through_path(0, 1, 2.0);
  const PathResult* bc = board.through_path(1, 2, 0.5);
  // The first list holds the clearance paths and the second the creepage paths, so A-B yields two
  // results under Clearance after the limit and one under Creepage. Pair A-C has no entry and adds
  // nothing to the file.
  fetcher->lists[{0, 1}] = {{{ab1, kViolationMajor}, {ab2, 0}, {ab3, 0}}, {{ab1, kViolationMinor}}, 0, 0};
  fetcher->lists[{1, 2}] = {{{bc, 0}}, {}, 0, 0};

  QuorlitexCoreTest::ScratchFolder dir;
  const std::wstring file = dir.file("board.urf");
  const std::vector<KestElectrics::Context>& contexts = board.config->contexts();
  ASSERT_TRUE(write_urf_file(file, board.configuration(), *board.session, contexts, board.nets(),
                             std::move(fetcher), std::make_unique<FixedRequirement>(), L"3.016", march_7_2025()));
  // Sources A, B and targets A, B, C: the pairs A-B, A-C, B-C, twice (Clearance, Creepage).
  const std::vector<std::pair<int, int>> pairs = {{0, 1}, {0, 2}, {1, 2}};
  ASSERT_EQ(asked.size(), 6u);
  // Only the order of the first round of three is compared; the count of six covers the second
  // round.
  EXPECT_EQ((std::vector<std::pair<int, int>>(asked.begin(), asked.begin() + 3)), pairs);

  // These fields open the four cases alike. Creepage puts its Groove Width field between them and
  // the point fields, so the two strings are kept apart.
  const std::string fields =
      "    field,\"Net A\",\"RAW\"\r\n    field,\"Group A\",\"RAW\"\r\n    field,\"Net B\",\"RAW\"\r\n"
      "    field,\"Group B\",\"RAW\"\r\n    field,\"Side\",\"RAW\"\r\n    field,\"Distance\",\"UNIT\"\r\n"
      "    field,\"Violation Distance\",\"UNIT\"\r\n";
  const std::string points =
      "    field,\"Start Point X\",\"UNIT\"\r\n    field,\"Start Point Y\",\"UNIT\"\r\n"
      "    field,\"End Point X\",\"UNIT\"\r\n    field,\"End Point Y\",\"UNIT\"\r\n";
  // One expected result. The points are the start of the first segment and the end of the last,
  // 2.50000 fills the Violation Distance column, and the zoom area is again the extent plus 10,
  // here 1 - 10 = -9 up to 6 + 10 = 16. Four stacked bodies have five boundary planes, so a path
  // from the top face to the bottom face lists layers 1 and 5.
  const auto result = [](const char* nets, const char* length, const char* groove) {
    return std::string("      result,E,\"\",\"\",,\r\n        param,") + nets + ",\"AB\",\"" + length + "\",\"2.50000\"" +
           groove +
           ",\"1.00000\",\"2.00000\",\"5.00000\",\"6.00000\"\r\n"
           "        zoomarea,0,-9.00000,-8.00000,15.00000,16.00000\r\n"
           "        layer,\"cond\",\"1\",\"\"\r\n        layer,\"cond\",\"5\",\"\"\r\n"
           "        symbol,\"arrow\",1.00000,2.00000,3.00000,4.00000,0\r\n"
           "        symbol,\"arrow\",3.00000,4.00000,5.00000,6.00000,0\r\n";
  };
  const std::string date = "\"DATE\"";
  const std::string expected =
      "version,5.001\r\ndate," + date + "\r\nrsttype,\"urf\"\r\nencoding,\"UTF-8\"\r\nunit,\"mm\"\r\n" +
      "begingroup,\"Group OE\"\r\n" +
      "  case,\"Clearance\"," + date + ",3.016\r\n" + fields + points +
      result("\"A\",\"-\",\"B\",\"-\"", "1.50000", "") + result("\"A\",\"-\",\"B\",\"-\"", "1.75000", "") +
      result("\"B\",\"-\",\"AEC\",\"-\"", "0.50000", "") +
      "  case,\"Creepage\"," + date + ",3.016\r\n" + fields + "    field,\"Groove Width\",\"UNIT\"\r\n" + points +
      result("\"A\",\"-\",\"B\",\"-\"", "1.50000", ",\"0.12500\"") +
      "  case,\"Inner\"," + date + ",3.016\r\n" + fields + points +
      "  case,\"Outer\"," + date + ",3.016\r\n" + fields + points + "endgroup\r\n";
  std::string text = read_all(file);
  EXPECT_NE(text.find("\"2025/03/07 09:05:03\""), std::string::npos);
  // Every date is replaced by a fixed word before the comparison; the line above has already
  // checked that the given time was written in full.
  text = std::regex_replace(text, std::regex("\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\""), date);
  EXPECT_EQ(text, expected);
}

TEST(UrfExport, SwitchesLimitsAndFailures) {
  FourLayerBoard board;
  const PathResult* ab = board.through_path(0, 1, 1.5);
  const PathResult* tagged = board.through_path(0, 1, 1.6);
  // Tags the path that through_path has just appended, which is the last one in the deque; this
  // has to happen before another path is added.
  board.results.back().user_tag = kTagViolation;
  // The writer takes ownership of its fetcher, so each run makes a new one. It offers two
  // clearance paths for A-B and none for creepage, hence at most two results.
  const auto run = [&](Computation::ResultsExportConfiguration c, const std::wstring& path) {
    auto fetcher = std::make_unique<ListFetcher>();
    fetcher->lists[{0, 1}] = {{{ab, kViolationMajor}, {tagged, kViolationMinor}}, {}, 0, 0};
    return write_urf_file(path, std::move(c), *board.session, board.config->contexts(), board.nets(),
                          std::move(fetcher), std::make_unique<FixedRequirement>(), L"3.016");
  };
  QuorlitexCoreTest::ScratchFolder dir;
  const auto count_results = [&](Computation::ResultsExportConfiguration c) {
    // The runs share one file name, so the counts also show that an export replaces the earlier
    // content instead of appending to it.
    const std::wstring file = dir.file("count.urf");
    EXPECT_TRUE(run(std::move(c), file));
    const std::string text = read_all(file);
    std::size_t n = 0;
    for (std::size_t at = text.find("result,E"); at != std::string::npos; at = text.find("result,E", at + 1)) ++n;
    return n;
  };
  Computation::ResultsExportConfiguration c = board.configuration();
  EXPECT_EQ(count_results(c), 2u);
  c.max_paths_per_pair = 0;
  EXPECT_EQ(count_results(c), 0u);
  c = board.configuration();
  // Each switch on its own brings the count from two down to one.
  c.first_path_switch = true;
  EXPECT_EQ(count_results(c), 1u);
  c = board.configuration();
  c.second_path_switch = true;
  EXPECT_EQ(count_results(c), 1u);

  // A file that cannot be opened, and a write that fails.
  EXPECT_FALSE(run(board.configuration(), dir.file("missing/dir/x.urf")));
  // On Linux /dev/full can be opened but refuses the written data, so this reaches the failure
  // after opening. Systems without that device skip the check.
  if (std::filesystem::exists("/dev/full")) EXPECT_FALSE(run(board.configuration(), L"/dev/full"));
}

}  // namespace
