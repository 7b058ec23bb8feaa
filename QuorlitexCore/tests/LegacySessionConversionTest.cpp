/*
 * Builds sessions of the old file format in memory, reads them back and checks what the conversion
 * makes of them. Most tests start from a small fixture with a plate and two boxes, adjust its file
 * description, write it to bytes and parse these into an old session object. The parsed data is
 * then inspected directly or converted into a fresh current session. Order matters on that path:
 * the read must have succeeded, path anchors are restored on the old session, and the target's
 * domains are reset before the conversion fills them. A few tests skip the bytes and hand records
 * straight to a single conversion function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "LegacyTwoBoxes.h"
#include "QuorlitexCore/src/IO/LegacyResultsConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyBytes;
using QuorlitexCoreTest::LegacyPathRecordSpec;
using QuorlitexCoreTest::LegacyResultSpec;

namespace {

// Outcome of one read. The old session wraps a session of the current type, which holds the model
// and the domains, while old records such as `domain_configurations` sit beside it. The tests look
// only at `result` and the old session.
struct ConversionRead {
  std::unique_ptr<QXS2_Session> legacy = std::make_unique<QXS2_Session>(create_session());
  int result = 0;
  int state = -100;
  int version = -100;
};

// Does not check the outcome itself, so a caller has to compare `result` with `kLegacyReadSuccess`
// before relying on the content of `legacy`. The callback answers false whenever the reader asks.
std::unique_ptr<ConversionRead> read_for_conversion(const std::string& bytes) {
  auto r = std::make_unique<ConversionRead>();
  std::istringstream in(bytes);
  r->result = read_from_session_file(in, *r->legacy, nullptr, r->state, r->version,
                                     [](const std::string&, int) { return false; });
  return r;
}

// Read and converted as the IO controller does it, without the file.
struct ConvertedSession {
  // Kept after the conversion so that a test can compare ids, names and the product version with
  // their source.
  std::unique_ptr<ConversionRead> read;
  std::unique_ptr<Session> session = create_session();
};

// On a failed read the target stays as `create_session` made it, with neither the domain reset nor
// the conversion run.
ConvertedSession read_and_convert(const std::string& bytes, bool anchors = true) {
  ConvertedSession c;
  c.read = read_for_conversion(bytes);
  // A fatal gtest assertion needs a function returning void, so this one only records the failure.
  // That is why the early return follows and why callers assert the result once more.
  EXPECT_EQ(c.read->result, kLegacyReadSuccess);
  if (c.read->result != kLegacyReadSuccess) return c;
  // Has to come before the conversion: it changes the end primitives in the old segments, and the
  // conversion copies these into the new paths.
  if (anchors) restore_path_anchors(*c.read->legacy);
  // Leaves the target with a domain at index 0 for the conversion to fill; further old domains are
  // appended behind it.
  c.session->reset_domains();
  // Never set to cancelled here, so the conversion runs to its end.
  KestUtil::ProgressObserver::CancelState cancel;
  convert_qxs2_session(*c.read->legacy, *c.session, nullptr, cancel);
  return c;
}

// Null for no results as well as for more than one set, so a test has to assert the pointer first.
// It points into the session's own map and is valid only while that entry exists.
const ComputationResults* only_results(const Session& s) {
  return s.m_computation_results.size() == 1 ? &s.m_computation_results.begin()->second : nullptr;
}

// Adds up the straight segments without looking at the stored `path.length`, so the two can be
// checked against each other. A path without segments gives 0.
double path_length_of(const PathResult& p) {
  double sum = 0;
  for (const auto& s : p.path.segments)
    sum += std::hypot(s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z);
  return sum;
}

}  // namespace

// The members of a stored path view are read back with the meaning the conversion gives
// them, at the formats where their layout changes.
TEST(LegacyResultsConversion, PathViewRecordsKeepEveryWrittenValue) {
  // The same record is written for each format, so the expectations below hold for all four
  // rounds.
  for (int version : {23, 33, 39, 55}) {
    SCOPED_TRACE(version);
    QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes(version);
    LegacyPathRecordSpec p;
    p.label = "Side view";
    // Gives -1.0, -0.5 and so on up to 4.5. All twelve values differ, so a shifted or swapped
    // coordinate shows, and all are exact in binary, so they can be compared without a tolerance.
    for (int i = 0; i < 12; ++i) p.geometry[i] = 0.5 * i - 1.0;
    p.value_a = 1;
    p.value_c = 0;
    p.flag_a = true;
    p.flag_b = false;
    p.flag_c = true;
    p.value_d = 3;
    p.list_a = {2, -3};
    p.list_b = {1};
    p.flags_efg = {false, true, true};
    p.value_e = 4;
    p.value_f = 250000;
    p.value_g = 6;
    // Domain 0, configuration 0, first entry of the first clearance list; the same indices lead to
    // the record again after the read.
    boxes.file.configurations[0][0].clearance[0][0].paths = {p};
    const auto r = read_for_conversion(QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes);
    ASSERT_EQ(r->result, kLegacyReadSuccess);
    const auto& configuration = r->legacy->domain_configurations.at(0).configurations.at(0);
    const LegacyPathView view = legacy_path_view(configuration.clearance_results.at(0).at(0).paths.at(0));
    EXPECT_EQ(view.name, "Side view");
    // The twelve numbers are four vectors of three. For k = 2, x is `geometry[6]` = 2.0 and z is
    // `geometry[8]` = 3.0.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(view.camera[k].x, p.geometry[3 * k]) << k;
      EXPECT_EQ(view.camera[k].z, p.geometry[3 * k + 2]) << k;
    }
    EXPECT_EQ(view.view_value, 1u);
    // The third byte is expected only from format 23 on. Every format in the list has it; an older
    // one added there would expect false.
    EXPECT_EQ(view.view_bytes, (std::array<bool, 3>{true, false, version >= 23}));
    EXPECT_EQ(view.flags, 3);
    EXPECT_EQ(view.visibility, (std::vector<int>{2, -3}));
    EXPECT_EQ(view.transparency, (std::vector<int>{1}));
    // `value_e`, `value_f` and `value_g` return as cutting axis, cutting position and view number.
    // They are still raw file numbers at this stage; `convert_qxs2_path_view` turns them into a
    // plane and a zoom.
    EXPECT_EQ(view.cutting_axis, 4);
    EXPECT_EQ(view.cutting_position, 250000);
    EXPECT_EQ(view.trailing_bytes, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(view.view_number, 6);
  }
}

// Part meshes stored with a processed session come back element for element, with their
// links, so the parts have their real boxes.
TEST(LegacySessionReader, PartMeshesOfAProcessedSessionAreReadBack) {
  // The surface records of a part mesh grow with the format: the source ids are written from 27 on
  // and the net from 39 on. Format 23 therefore has neither, 39 and 55 have both.
  for (int version : {23, 39, 55}) {
    SCOPED_TRACE(version);
    QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes(version);
    // Without this the writer puts four zero counts for each part, and the size checks below would
    // fail.
    boxes.file.part_meshes = true;
    const auto r = read_for_conversion(QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes);
    ASSERT_EQ(r->result, kLegacyReadSuccess);
    const KestGeometry::KestMesh& written = boxes.model->m_model;
    const KestGeometry::KestMesh& read = r->legacy->session->m_model;
    // Fatal, because the loop indexes both part lists with the same number. The size checks inside
    // the loop are fatal for the same reason.
    ASSERT_EQ(read.m_parts.size(), written.m_parts.size());
    for (std::size_t p = 0; p < read.m_parts.size(); ++p) {
      const KestGeometry::DequeMesh& a = written.m_parts[p].mesh;
      const KestGeometry::DequeMesh& b = read.m_parts[p].mesh;
      // Makes sure the source part has real geometry; two empty meshes would pass every comparison
      // that follows.
      ASSERT_GT(a.m_vertices.size(), 5u) << p;
      ASSERT_EQ(b.m_vertices.size(), a.m_vertices.size()) << p;
      ASSERT_EQ(b.m_halfedges.size(), a.m_halfedges.size()) << p;
      ASSERT_EQ(b.m_faces.size(), a.m_faces.size()) << p;
      ASSERT_EQ(b.m_surfaces.size(), a.m_surfaces.size()) << p;
      for (std::size_t v = 0; v < a.m_vertices.size(); ++v) {
        // Compared exactly, as the coordinates are written as 64-bit floating point values and
        // need no rounding.
        const KestGeometry::Vec3 &x = a.m_vertices[v].position, &y = b.m_vertices[v].position;
        EXPECT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z) << p << " vertex " << v;
      }
      for (std::size_t f = 0; f < a.m_faces.size(); ++f) {
        // The file stores links as positions, with -1 for none, so a null here means the link was
        // not restored. It must be fatal because the next line follows the pointer.
        ASSERT_NE(b.m_faces[f].first, nullptr) << p << " face " << f;
        // Compares ids and not pointers, since each mesh owns its own half-edges.
        EXPECT_EQ(b.m_faces[f].first->id, a.m_faces[f].first->id) << p << " face " << f;
        EXPECT_EQ(b.m_faces[f].inner_loops.size(), a.m_faces[f].inner_loops.size()) << p << " face " << f;
      }
      for (std::size_t s = 0; s < a.m_surfaces.size(); ++s)
        EXPECT_EQ(b.m_surfaces[s].faces, a.m_surfaces[s].faces) << p << " surface " << s;
    }
  }
}

// Tags 1, 2 and 3 map to single bits, 0x100, 0x80 and 0x40. Tag 0 and values outside that range,
// here 7 and -1, give no bit at all instead of an error.
TEST(LegacyResultsConversion, UserTagsOfTheFourOldTags) {
  const std::pair<int, ViolationIndicator> rows[] = {{0, 0}, {1, 0x100}, {2, 0x80}, {3, 0x40}, {7, 0}, {-1, 0}};
  for (const auto& [tag, bits] : rows) EXPECT_EQ(legacy_user_tag(tag), bits) << tag;
}

// One path view converted: camera, features, cutting plane, and the listed exceptions.
TEST(LegacyResultsConversion, PathViewFromAnOldView) {
  // The state the conversion starts from, with four components and three virtual nets. Virtual
  // nets that the old view does not list keep what is set here, which is why net 0 is still
  // expected to be visible below.
  VisibilityState automatic;
  automatic.name = L"Default Visibility State";
  for (int c = 0; c < 4; ++c) automatic.components.push_back({c, true, false});
  for (int v = 0; v < 3; ++v) automatic.virtual_nets.push_back({v, true, false});

  LegacyPathView old;
  old.name = "Detail";
  old.camera = {{{1, 2, 3}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  old.view_value = 1;
  old.view_bytes = {true, false, true};
  old.flags = 1;
  // One list holds both kinds of id: 2 is a component, and the negative -3 is the virtual net with
  // id 2, one less than its absolute value. An id without a component must be skipped without
  // disturbing the others.
  old.visibility = {2, -3, 17};  // 17 names no component
  old.transparency = {1};
  old.cutting_axis = 4;
  old.cutting_position = 250000;
  old.trailing_bytes = {true, false, true};
  old.view_number = 3;
  const View3D::PathView view = convert_qxs2_path_view(old, automatic);

  EXPECT_EQ(view.name, L"Detail");
  EXPECT_TRUE(view.include_in_report);
  EXPECT_EQ(view.camera.position, (KestMath::Vec3Prototype<double>{1, 2, 3}));
  EXPECT_EQ(view.camera.right, (KestMath::Vec3Prototype<double>{1, 0, 0}));
  EXPECT_EQ(view.features.view_features.projection, KestElectrics::Orthographic);
  EXPECT_TRUE(view.features.view_features.macro_mode);
  EXPECT_FALSE(view.features.view_features.coordinate_axis);
  EXPECT_TRUE(view.features.view_features.highlight);
  EXPECT_TRUE(view.features.path_window);            // first trailing byte
  EXPECT_FALSE(view.features.highlight_selected_path);  // second
  EXPECT_TRUE(view.features.focus_selected_path);       // third
  EXPECT_EQ(view.features.path_window_zoom, 3.0f);

  // Bit 0 with {2, -3}: component 2 and the virtual net with id 2 shown, all else hidden.
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(view.visibility.is_component_visible(c), c == 2) << c;
  EXPECT_TRUE(view.visibility.is_virtual_net_visible(2));
  EXPECT_TRUE(view.visibility.is_virtual_net_visible(0));  // listed nets only change
  // Bit 1 clear: only the listed component 1 transparent.
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(view.visibility.is_component_transparent(c), c == 1) << c;

  // The cutting plane is stored inside the visibility state of the view, so it is reached from
  // there and not from the features.
  const CuttingPlaneSnapshot& planes = view.visibility.cutting_planes;
  ASSERT_EQ(planes.planes.size(), 1u);
  EXPECT_EQ(planes.planes[0].name, "Cutting Plane 0");
  // The old axis number 4 becomes the negative x direction, and the plane's normal has to agree
  // with it.
  EXPECT_EQ(planes.planes[0].axis, KestElectrics::MinusX);
  EXPECT_EQ(planes.planes[0].normal, (KestMath::Vec3Prototype<double>{-1, 0, 0}));
  // Derived from the old position 250000 by arithmetic, so the comparison allows the few
  // last-place units of `EXPECT_DOUBLE_EQ`.
  EXPECT_DOUBLE_EQ(planes.planes[0].position, 1.5);
  // The plane names its coordinate system by number, so the snapshot has to bring that system
  // along; the next check asserts that there is exactly one.
  EXPECT_EQ(planes.planes[0].coordinate_system, 0);
  ASSERT_EQ(planes.coordinate_systems.size(), 1u);
  EXPECT_EQ(planes.coordinate_systems[0].third, (KestMath::Vec3Prototype<double>{0, 0, -1}));

  // Bit 1 set: everything transparent but the listed component.
  old.flags = 2;
  // Only `flags` changes, from 1 to 2, which flips both bits at once. The same two lists must now
  // give the opposite picture: components 0, 2 and 3 transparent, and 0, 1 and 3 visible.
  const View3D::PathView transparent = convert_qxs2_path_view(old, automatic);
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(transparent.visibility.is_component_transparent(c), c != 1) << c;
  // Bit 0 clear: the listed component 2 is the one hidden.
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(transparent.visibility.is_component_visible(c), c != 2) << c;
}

// Paths of two lists: empty paths vanish with their comments and views, tags and views become
// bits and flags, comments get consecutive ids across the lists.
TEST(LegacyResultsConversion, PathListsWithCommentsViewsAndTags) {
  Session legacy(kSessionFormatVersion, kProductVersion);
  legacy.reset_domains();
  // Builds one old pair result: a single straight segment along x with the given length, from
  // primitive 5 to primitive 6. With `segments` false the path is empty but keeps its length,
  // comments and views, which is the case that must vanish.
  auto path = [](double length, int tag, std::vector<std::wstring> comments, std::vector<std::string> views,
                 bool segments = true) {
    QXS2_PairResult r;
    r.distance = length;
    r.state = tag;
    for (const auto& text : comments) r.comments.emplace_back(L"Author", KestUtil::Date{2012, 1, 2, 3, 4, 5}, text);
    for (const auto& name : views) {
      QXS2_PathRecord& record = r.paths.emplace_back();
      record.label = name;
      record.value_e = 3;
    }
    if (segments) r.segments.emplace_back(KestGeometry::Vec3(0, 0, 0), KestGeometry::Vec3(length, 0, 0), 5, 6);
    return r;
  };
  // The second entry is the empty path. Its tag, comment and view must leave no trace in the
  // output, not even a used comment id.
  const std::vector<QXS2_PairResult> clearance = {
      path(1.0, 2, {L"first", L"second"}, {kLegacyAssemblyViewName, "Mine"}),
      path(9.0, 1, {L"lost"}, {"lost view"}, false),
  };
  const std::vector<QXS2_PairResult> creepage = {
      path(2.0, 0, {L"third"}, {kLegacyPathViewName}),
      path(3.0, 3, {}, {}),
  };
  ComputationResults results;
  // Starts as if ten ids had already been given out, while the comment list is empty. New ids must
  // therefore follow this counter and not the size of the list.
  results.next_comment_id = 10;
  std::vector<PathResult> out;
  // The last argument becomes the groove width of every path in the list. Infinity marks clearance
  // paths; creepage paths carry a finite width. Both calls append to the same `out` and `results`,
  // so the clearance path comes first.
  convert_qxs2_paths(legacy, out, results, clearance, std::numeric_limits<double>::infinity());
  convert_qxs2_paths(legacy, out, results, creepage, 0.25);

  // Four paths went in and the empty one is dropped, so `out` holds the lengths 1.0, 2.0 and 3.0
  // in that order.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].user_tag, 0x80);
  EXPECT_EQ(out[1].user_tag, 0);
  EXPECT_EQ(out[2].user_tag, 0x40);
  EXPECT_EQ(out[0].path.length, 1.0);
  EXPECT_TRUE(std::isinf(out[0].path.groove_width));
  EXPECT_EQ(out[1].path.groove_width, 0.25);
  EXPECT_EQ(out[0].product_version.value, 3012);
  EXPECT_EQ(out[0].path.segments.size(), 1u);
  EXPECT_EQ(out[0].path.segments[0].end_primitive, 6u);

  // Traced from the counter: "first" gets 10, "second" 11, the dropped "lost" none, and "third"
  // 12, which leaves 13 as the next id. Had "lost" been numbered, "third" would be 13.
  EXPECT_EQ(out[0].comment_ids, (std::vector<std::uint32_t>{10, 11}));
  EXPECT_EQ(out[1].comment_ids, (std::vector<std::uint32_t>{12}));
  EXPECT_TRUE(out[2].comment_ids.empty());
  ASSERT_EQ(results.comments.size(), 3u);
  EXPECT_EQ(results.next_comment_id, 13);
  // Index 2 is the position in the list, not the comment's id, which is 12 here.
  EXPECT_EQ(results.comments[2].text, L"third");
  EXPECT_EQ(results.comments[2].author, L"Author");
  EXPECT_EQ(results.comments[2].created, (KestUtil::Date{2012, 1, 2, 3, 4, 5}));
  EXPECT_EQ(results.comments[2].use_count, 1u);
  EXPECT_FALSE(results.comments[2].editor.has_value());
  EXPECT_FALSE(results.comments[2].edited.has_value());

  // A view with one of the two reserved names is not kept as a view; it only sets a report flag.
  // The assembly name sets the global flag and the path name the local one, while any other name,
  // like "Mine", stays in the list.
  EXPECT_TRUE(out[0].views.report_global_view);
  EXPECT_FALSE(out[0].views.report_local_view);
  ASSERT_EQ(out[0].views.views.size(), 1u);
  EXPECT_EQ(out[0].views.views[0].name, L"Mine");
  EXPECT_FALSE(out[1].views.report_global_view);
  EXPECT_TRUE(out[1].views.report_local_view);
  EXPECT_TRUE(out[1].views.views.empty());
  EXPECT_FALSE(out[2].views.report_global_view);
  EXPECT_FALSE(out[2].views.report_local_view);
}

// A creepage end on the insulating plate exactly at a point virtual net moves onto it;
// 0.0002 mm away, or on a clearance path, it stays on the face.
TEST(LegacyResultsConversion, PathAnchorsOnPointVirtualNets) {
  struct Row {
    const char* what;
    double offset;  // of the virtual net from the path's end, along y
    bool creepage;
    bool anchored;
  };
  // The two creepage rows differ only in the offset, so together they show that a gap of 0.0002 mm
  // is already too far. The third row repeats the exact hit and changes only the kind of path.
  const Row rows[] = {{"exactly at the end", 0.0, true, true},
                      {"0.0002 mm away", 0.0002, true, false},
                      {"clearance path", 0.0, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
    const KestGeometry::KestMesh& m = boxes.model->m_model;
    QuorlitexCoreTest::LegacyVirtualNet point;
    point.type = 1;
    // The path ends at (20, 10, 2), so with offset 0 the virtual net lies exactly on that end, and
    // the row's offset moves it along y within the plate's top face.
    point.origin = {20.0, 10.0 + row.offset, 2.0};
    point.face = boxes.plate_top;
    point.normal = {0, 0, 1};
    point.offset = 0.0;
    // Belongs to the second net as its only virtual net, hence the indices 1 and 0 in the expected
    // primitive below.
    boxes.file.domains[0].current_nets[1].virtual_nets = {point};
    const int plate = static_cast<int>(KestElectrics::face_primitive(m, boxes.plate_top));
    LegacyResultSpec& end_on_plate = row.creepage ? boxes.file.configurations[0][0].creepage[0][0]
                                                  : boxes.file.configurations[0][0].clearance[0][0];
    end_on_plate.segments = {{18, 10, 2, 20, 10, 2}};
    // Both ends refer to the plate face in the file, so an end with another primitive can only
    // come from `restore_path_anchors`.
    end_on_plate.references = {{plate, plate}};
    const auto r = read_for_conversion(QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes);
    ASSERT_EQ(r->result, kLegacyReadSuccess);
    // Called directly, without a conversion, so that the check sees the change in the old segment
    // itself.
    restore_path_anchors(*r->legacy);
    const auto& configuration = r->legacy->domain_configurations.at(0).configurations.at(0);
    const auto& results = row.creepage ? configuration.creepage_results : configuration.clearance_results;
    const QXS2_Segment& segment = results.at(0).at(0).segments.at(0);
    const Session& session = *r->legacy->session;
    // The number of a virtual net's primitive depends on the model and on the ranges built over
    // the domain's nets. The expected value is therefore computed from the session that was read
    // and not written as a constant.
    const auto ranges = KestElectrics::VirtualNetRanges::of_nets(session.get_domains()[0].electric_nets_const().nets());
    const KestElectrics::EncodedPrimitive expected =
        row.anchored ? KestElectrics::virtual_net_primitive(session.m_model, ranges, 1, 0)
                     : static_cast<KestElectrics::EncodedPrimitive>(plate);
    EXPECT_EQ(segment.end_primitive, expected);
    // The start lies 2 mm from the virtual net: it stays.
    EXPECT_EQ(segment.start_primitive, static_cast<KestElectrics::EncodedPrimitive>(plate));
  }
}

// The whole plate session: elements, domain, nets, configuration with its context, results
// with lengths, comments and ends, and the view's selection.
TEST(LegacySessionConversion, PlateSessionWithResults) {
  QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
  // The two suffixes differ only in case. The exact spelling is cut off the name and becomes the
  // permanent voltage flag; the lower-case one is ordinary text and stays in the name.
  boxes.file.domains[0].current_nets[0].name = "Box A_PermanentVoltage";
  boxes.file.domains[0].current_nets[1].name = "Box B_permanentvoltage";
  boxes.file.visibility = {{L"Boxes only", false, true, {1, 2}, {}}, {L"Plate glass", true, false, {}, {0}}};
  const ConvertedSession c = read_and_convert(QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes);
  ASSERT_EQ(c.read->result, kLegacyReadSuccess);
  const Session& s = *c.session;

  EXPECT_EQ(s.m_product_version, c.read->legacy->session->m_product_version);
  EXPECT_EQ(s.m_model.m_faces.size(), boxes.model->m_model.m_faces.size());
  ASSERT_EQ(s.m_conductive_element_data.elements.size(), 2u);
  ASSERT_EQ(s.get_domains().size(), 1u);
  const KestElectrics::Domain& domain = s.get_domains()[0];
  EXPECT_EQ(domain.uid(), c.read->legacy->session->get_domains()[0].uid());
  const auto& nets = domain.electric_nets_const().nets();
  ASSERT_EQ(nets.size(), 2u);
  EXPECT_EQ(nets[0].name(), L"Box A");
  EXPECT_TRUE(nets[0].is_permanent_voltage());
  EXPECT_EQ(nets[1].name(), L"Box B_permanentvoltage");
  EXPECT_FALSE(nets[1].is_permanent_voltage());
  // Elements are the target's own.
  ASSERT_EQ(nets[0].conductive_elements().size(), 1u);
  // Compares addresses: a net refers to elements and does not own them. A reference left pointing
  // into the old session would dangle once that session is destroyed.
  EXPECT_EQ(&nets[0].conductive_elements()[0].get(), &s.m_conductive_element_data.elements[0]);
  EXPECT_EQ(&nets[1].conductive_elements()[0].get(), &s.m_conductive_element_data.elements[1]);

  ASSERT_EQ(domain.configs_const().size(), 1u);
  const KestElectrics::Config& config = domain.configs_const().front();
  EXPECT_EQ(config.name(), L"Old Configuration");
  // Fatal, because `front()` on an empty list is undefined.
  ASSERT_FALSE(config.contexts_const().empty());
  const KestElectrics::Context& context = config.contexts_const().front();
  EXPECT_DOUBLE_EQ(context.value(KestElectrics::Context::Clearance, 0, 1), 5.0);  // the stored pair value
  EXPECT_EQ(context.comment(0, 1), L"note");

  const ComputationResults* results = only_results(s);
  ASSERT_NE(results, nullptr);
  ASSERT_EQ(results->paths.size(), 2u);
  // Results are keyed by the ids of domain and configuration together, and the path filters
  // further down use the same key.
  EXPECT_EQ(s.m_computation_results.begin()->first, (DomainConfigKey{domain.uid(), config.uid()}));
  int clearance = 0, creepage = 0;
  for (const PathResult& p : results->paths) {
    EXPECT_EQ(p.first_entity, 0);
    EXPECT_EQ(p.second_entity, 1);
    EXPECT_NEAR(p.path.length, 4.0, 1e-12);
    // The length summed from the segments has to match the stored one, so a path whose geometry
    // was lost or altered fails even if its number is right.
    EXPECT_NEAR(path_length_of(p), 4.0, 1e-12);
    ASSERT_EQ(p.comment_ids.size(), 1u);
    const std::wstring& text = results->comments.at(p.comment_ids[0]).text;
    // The groove width tells the two kinds apart, so the test does not depend on the order of the
    // paths. The counts after the loop make sure that each kind occurs once.
    if (std::isinf(p.path.groove_width)) {
      ++clearance;
      EXPECT_EQ(text, L"checked by hand");
    } else {
      ++creepage;
      EXPECT_EQ(p.path.groove_width, 0.5);
      EXPECT_EQ(text, L"over the plate");
    }
    EXPECT_FALSE(p.views.report_global_view);
    EXPECT_NE(p.path_id, PathResult::kNoPathId);
  }
  EXPECT_EQ(clearance, 1);
  EXPECT_EQ(creepage, 1);
  EXPECT_EQ(results->comments.size(), 2u);
  // Numbering starts at 0 in a fresh session, so the two comments have ids 0 and 1. Here ids and
  // list positions coincide, which is why the loop could look up the text by id.
  EXPECT_EQ(results->next_comment_id, 2);
  const auto filters = s.m_path_filter_states.find(DomainConfigKey{domain.uid(), config.uid()});
  ASSERT_NE(filters, s.m_path_filter_states.end());
  ASSERT_EQ(filters->second.size(), 1u);
  EXPECT_EQ(filters->second[0].name, L"Default Path Filter");

  // Selection: the domain, its first configuration and that configuration's first context.
  const WorkflowSelection selection = s.m_session_view.get_config_selection();
  EXPECT_EQ(selection.domain, domain.uid());
  EXPECT_EQ(selection.config, config.uid());
  EXPECT_EQ(s.m_session_view.get_workflow_selection().context, context.uid());

  // Visibility records: the listed components are the exceptions.
  ASSERT_EQ(s.get_visibility_states().size(), 2u);
  const VisibilityState& boxes_only = s.get_visibility_states()[0];
  EXPECT_EQ(boxes_only.name, L"Boxes only");
  EXPECT_EQ(boxes_only.type, 0);
  ASSERT_EQ(boxes_only.components.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(boxes_only.is_component_visible(k), k != 0) << k;
  const VisibilityState& glass = s.get_visibility_states()[1];
  EXPECT_EQ(glass.type, 1);
  // The list {0} names the exception: component 0 stays opaque and the other two turn transparent,
  // while nothing is hidden.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(glass.is_component_visible(k)) << k;
    EXPECT_EQ(glass.is_component_transparent(k), k != 0) << k;
  }
}

// Three domains: two more appended with the old names, shapes and ids; a domain without valid
// nets keeps nets and groups but gets no configuration and no results.
TEST(LegacySessionConversion, DomainsAndInvalidNets) {
  QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
  QuorlitexCoreTest::LegacyDomain second = boxes.file.domains[0];
  second.name = "Left";
  // The first three numbers are the sphere's centre, the fourth its radius, and the last three the
  // upper corner of the box. The distinct values reveal a mix-up when they are checked below.
  second.region = {1, 2, 3, 4, 16, 0, 0, 0, 5, 6, 7};
  QuorlitexCoreTest::LegacyDomain third = second;
  third.name = "Invalid";
  third.valid = false;
  boxes.file.domains = {boxes.file.domains[0], second, third};
  // One configuration record for each domain, including the invalid one. That the invalid domain
  // ends up without a configuration is thus decided by its nets and not by an absent record.
  boxes.file.configurations = {boxes.file.configurations[0], boxes.file.configurations[0],
                               boxes.file.configurations[0]};
  const ConvertedSession c = read_and_convert(QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes);
  ASSERT_EQ(c.read->result, kLegacyReadSuccess);
  const Session& s = *c.session;
  ASSERT_EQ(s.get_domains().size(), 3u);
  const auto& old = c.read->legacy->session->get_domains();
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(s.get_domains()[j].uid(), old[j].uid()) << j;
    EXPECT_EQ(s.get_domains()[j].name(), old[j].name()) << j;
  }
  EXPECT_EQ(s.get_domains()[1].sphere_center(), KestGeometry::Vec3(1, 2, 3));
  EXPECT_EQ(s.get_domains()[1].sphere_radius(), 4.0);
  EXPECT_EQ(s.get_domains()[1].box_max(), KestGeometry::Vec3(5, 6, 7));
  const KestElectrics::Domain& invalid = s.get_domains()[2];
  EXPECT_FALSE(invalid.has_valid_nets());
  EXPECT_EQ(invalid.electric_nets_const().nets().size(), 2u);
  EXPECT_TRUE(invalid.configs_const().empty());
  // Three sets of results were in the file, so a count of 3 would mean that the invalid domain's
  // set was carried over.
  EXPECT_EQ(s.m_computation_results.size(), 2u);  // the two valid domains only
  for (const auto& [key, results] : s.m_computation_results) {
    EXPECT_NE(key.domain, invalid.uid());
    EXPECT_EQ(results.paths.size(), 2u);
  }
}

// Failures: a domain without its configuration record and a pair the matrix does not hold
// are out-of-range errors; a cancel before the conversion leaves the target at its mesh.
TEST(LegacySessionConversion, MissingRecordsAndCancel) {
  QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
  const std::string bytes = QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes;
  {
    auto r = read_for_conversion(bytes);
    ASSERT_EQ(r->result, kLegacyReadSuccess);
    // Removed only after a successful read, so the file itself is well formed and the error must
    // come from the conversion. Each block reads the bytes anew, which keeps this damage out of
    // the other cases.
    r->legacy->domain_configurations.clear();
    auto target = create_session();
    target->reset_domains();
    KestUtil::ProgressObserver::CancelState cancel;
    EXPECT_THROW(convert_qxs2_session(*r->legacy, *target, nullptr, cancel), std::out_of_range);
  }
  {
    auto r = read_for_conversion(bytes);
    ASSERT_EQ(r->result, kLegacyReadSuccess);
    // A single -1 replaces the index table, so the net pair no longer leads to a cell with its
    // value.
    r->legacy->domain_configurations[0].configurations[0].cell_index = {{-1}};
    auto target = create_session();
    target->reset_domains();
    KestUtil::ProgressObserver::CancelState cancel;
    EXPECT_THROW(convert_qxs2_session(*r->legacy, *target, nullptr, cancel), std::out_of_range);
  }
  {
    auto r = read_for_conversion(bytes);
    ASSERT_EQ(r->result, kLegacyReadSuccess);
    auto target = create_session();
    target->reset_domains();
    KestUtil::ProgressObserver::CancelState cancel;
    // Set before the call, so the conversion stops at its first check after the mesh. It returns
    // normally and does not throw, and elements, nets and results stay empty.
    cancel.set_cancelled();
    convert_qxs2_session(*r->legacy, *target, nullptr, cancel);
    EXPECT_EQ(target->m_model.m_faces.size(), boxes.model->m_model.m_faces.size());
    EXPECT_TRUE(target->m_conductive_element_data.elements.empty());
    // This domain comes from `reset_domains` above, so index 0 exists although no domain was
    // converted.
    EXPECT_TRUE(target->get_domains()[0].electric_nets_const().nets().empty());
    EXPECT_TRUE(target->m_computation_results.empty());
  }
}
