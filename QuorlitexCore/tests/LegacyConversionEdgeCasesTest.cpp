// Edge cases of old sessions, each written as a whole processed plate session by the test
// writer, read back and converted as a load converts it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "LegacyTwoBoxes.h"
#include "QuorlitexCore/src/IO/LegacyResultsConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyTwoBoxes;

namespace {

// Holds both sides of one load: the old session as read and the new session converted from it.
// Each side owns a separate Session, so a check can tell a reading error from a conversion error.
// The accessors return references into these sessions, valid only while the EdgeLoaded lives.
struct EdgeLoaded {
  std::unique_ptr<QXS2_Session> legacy = std::make_unique<QXS2_Session>(create_session());
  std::unique_ptr<Session> session = create_session();
  int result = 0;

  const QXS2_Configuration& old_configuration() const {
    return legacy->domain_configurations.at(0).configurations.at(0);
  }
  const KestElectrics::Domain& domain() const { return session->get_domains().at(0); }
  const ComputationResults& results() const {
    EXPECT_EQ(session->m_computation_results.size(), 1u);
    return session->m_computation_results.begin()->second;
  }
  // Finds the first converted path of the wanted kind. Clearance paths are recognised by an
  // infinite groove width, creepage paths by a finite one, so the lookup does not depend on the
  // order in which the conversion stored them. It throws if the kind is absent.
  const PathResult& path(bool clearance) const {
    for (const PathResult& p : results().paths)
      if (std::isinf(p.path.groove_width) == clearance) return p;
    throw std::out_of_range("no such path");
  }
};

// Runs the load in its required order: read, restore the anchors, reset the domains of the new
// session, convert. The outcome of the read stays in the result field, and the caller has to test
// it before using either session.
void load_edge_case(const std::string& bytes, EdgeLoaded& l) {
  std::istringstream in(bytes);
  int state = 0, version = 0;
  // The last argument is the checkpoint callback; returning false at each call lets the read run
  // to its end.
  l.result = read_from_session_file(in, *l.legacy, nullptr, state, version,
                                    [](const std::string&, int) { return false; });
  // After a failed read nothing is converted, so the new session stays as it was created.
  if (l.result != kLegacyReadSuccess) return;
  // Anchors are restored on the old session before the conversion, so that the converted paths
  // carry the restored primitives too. The two rows on a point virtual net near a path end depend
  // on this step.
  restore_path_anchors(*l.legacy);
  l.session->reset_domains();
  KestUtil::ProgressObserver::CancelState cancel;
  convert_qxs2_session(*l.legacy, *l.session, nullptr, cancel);
}

const std::string kEdgeTag = "Permanent Voltage: Requirements multiplied by ";

// Three nets, the first a live "_PermanentVoltage" net, with the pair comments given.
void edge_three_nets(LegacyTwoBoxes& b, const std::string& c01, const std::string& c02) {
  auto& nets = b.file.domains[0].current_nets;
  nets[0].name = "Live_PermanentVoltage";
  // Copied by value before the push_back below, which may reallocate the vector and invalidate
  // references to its elements.
  QuorlitexCoreTest::LegacyNetRecord third = nets[1];
  third.name = "N";
  // The copy would otherwise list the same conductive elements as net 1.
  third.elements = {};
  nets.push_back(third);
  b.file.domains[0].initial_nets = nets;
  auto& c = b.file.configurations[0][0];
  c.n = 3;
  // Row-major 3 x 3 table from a pair of nets to its cell: (0, 1) is cell 0, (0, 2) is cell 1 and
  // (1, 2) is cell 2. It is symmetric, with -1 on the diagonal because a net has no pair with
  // itself. The comments and result lists below follow the same cell order.
  c.matrix = {-1, 0, 1, 0, -1, 2, 1, 2, -1};
  c.cell_comments = {c01, c02, "plain"};
  // One list per cell, so three are needed even though only the pair (0, 1) has results.
  c.clearance = {{b.clearance}, {}, {}};
  c.creepage = {{b.creepage}, {}, {}};
}

}  // namespace

TEST(LegacyConversionEdgeCases, WrittenReadAndConverted) {
  // One edge case: setup edits the plate session before it is written in the format of the given
  // version, and check compares what was read and converted. To add a case, add a row; the loop at
  // the end does the rest.
  struct Row {
    const char* name;
    int version;
    std::function<void(LegacyTwoBoxes&)> setup;
    std::function<void(const LegacyTwoBoxes&, const EdgeLoaded&)> check;
  };
  const Row rows[] = {
      {"a V 11 net of 230 gets 23000", 11,
       [](LegacyTwoBoxes& b) { b.file.domains[0].current_nets[0].old_voltage = 230; },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         // Voltages of this age are scaled by 100 on reading: 230 * 100 = 23000. The next row
         // shows that version 9 is not scaled.
         EXPECT_EQ(l.domain().electric_nets_const().nets()[0].rated_voltage_raw(), 23000);
       }},
      {"a V 9 net of 230 keeps 230", 9,
       [](LegacyTwoBoxes& b) { b.file.domains[0].current_nets[0].old_voltage = 230; },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         EXPECT_EQ(l.domain().electric_nets_const().nets()[0].rated_voltage_raw(), 230);
       }},
      {"a V 28 net with face 5 gets a point virtual net 0.001 mm inside it", 28,
       [](LegacyTwoBoxes& b) {
         // Versions before 29 store one point and one face per net in place of a list of virtual
         // nets.
         b.file.domains[0].current_nets[0].old_point = {1.0, 2.0, 3.0};
         b.file.domains[0].current_nets[0].old_face = 5;
       },
       [](const LegacyTwoBoxes& b, const EdgeLoaded& l) {
         const auto& v = l.domain().electric_nets_const().nets()[0].virtual_net_list();
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].type, KestElectrics::VirtualNetType::Point);
         EXPECT_EQ(v[0].face, 5);
         const KestGeometry::Vec3 normal = b.model->m_model.m_faces[5].normal;
         EXPECT_EQ(v[0].direction, normal);
         // The vector from the virtual net back to the stored point. Its length and its projection
         // on the normal are both 0.001, which for a unit normal is only possible if the shift
         // runs exactly along the normal, with the virtual net on the inner side.
         const KestGeometry::Vec3 d = KestGeometry::Vec3(1.0, 2.0, 3.0) - v[0].origin;
         EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.001, 1e-12);
         EXPECT_NEAR(d.x * normal.x + d.y * normal.y + d.z * normal.z, 0.001, 1e-12);
       }},
      {"a pair (5, 2) is stored under (2, 5)", 55,
       [](LegacyTwoBoxes& b) { b.file.configurations[0][0].clearance_overrides = {{5, 2, 1.5}}; },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         const auto& map = l.old_configuration().individual_clearance;
         ASSERT_EQ(map.size(), 1u);
         // The smaller index comes first in the key, so a lookup needs to try only one order of
         // the pair. The value 1.5 is untouched by the swap.
         EXPECT_EQ(map.begin()->first, (std::pair<int, int>{2, 5}));
         EXPECT_EQ(map.begin()->second, 1.5);
       }},
      {"n = 3 before V 8 builds the pair rows", 7,
       [](LegacyTwoBoxes& b) { b.file.configurations[0][0].old_n = 3; },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         // The old format gives only the number of nets, so the reader numbers the pairs itself,
         // row by row above the diagonal, and mirrors them below it: (0, 1) is 0, (0, 2) is 1, (1,
         // 2) is 2.
         EXPECT_EQ(l.old_configuration().cell_index,
                   (std::vector<std::vector<int>>{{-1, 0, 1}, {0, -1, 2}, {1, 2, -1}}));
       }},
      {"a creepage result with segments 1.5 and 2.5 has distance 4.0", 55,
       [](LegacyTwoBoxes& b) {
         auto& r = b.file.configurations[0][0].creepage[0][0];
         // Both segments run along x: 19.5 - 18 = 1.5 and 22 - 19.5 = 2.5. These values are exact
         // in binary, which is why the checks can compare with EXPECT_EQ.
         r.segments = {{18, 10, 2, 19.5, 10, 2}, {19.5, 10, 2, 22, 10, 2}};
         // Deliberately contradicts the segments: the expected 4.0 shows that the distance is
         // recomputed from them and the stored number is dropped.
         r.distance = 7.0;
       },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         EXPECT_EQ(l.old_configuration().creepage_results[0][0].distance, 4.0);
         EXPECT_EQ(l.old_configuration().clearance_results[0][0].distance, 4.0);
         EXPECT_EQ(l.path(false).path.length, 4.0);
       }},
      {"a V 24 file has one Default Configuration per domain", 24,
       [](LegacyTwoBoxes& b) {
         b.file.domains.push_back(b.file.domains[0]);
         b.file.domains[1].name = "Second";
         // The configurations are kept in a list parallel to the domains, so a second domain needs
         // a second entry here.
         b.file.configurations.push_back(b.file.configurations[0]);
       },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         ASSERT_EQ(l.session->get_domains().size(), 2u);
         for (const KestElectrics::Domain& d : l.session->get_domains()) {
           ASSERT_EQ(d.configs_const().size(), 1u) << d.name();
           EXPECT_EQ(d.configs_const().front().name(), L"Default Configuration");
         }
       }},
      {"below V 22 a clearance voltage 230 becomes 23000", 21,
       [](LegacyTwoBoxes& b) {
         b.file.configurations[0][0].uses_standard_table = true;
         b.file.configurations[0][0].clearance_volts = 230;
       },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         // The single stored voltage turns into a table with one interval, whose limit is the
         // value times 100: 230 becomes 23000.
         const auto& table = l.old_configuration().standard_table;
         ASSERT_EQ(table.clearance_intervals.size(), 1u);
         EXPECT_EQ(table.clearance_intervals[0].max_voltage_difference, 23000);
       }},
      {"Live_PermanentVoltage becomes Live with the flag and the tagged factor", 55,
       [](LegacyTwoBoxes& b) { edge_three_nets(b, "note\n" + kEdgeTag + "1.6", ""); },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         // The suffix is cut from the name and survives only as the flag.
         const auto& net = l.domain().electric_nets_const().nets()[0];
         EXPECT_EQ(net.name(), L"Live");
         EXPECT_TRUE(net.is_permanent_voltage());
         const KestElectrics::Context& context = l.domain().configs_const().front().contexts_const().front();
         EXPECT_DOUBLE_EQ(context.permanent_voltage_factor(), 1.6);
         // The tagged line is taken out together with the line break before it, so the user's own
         // text remains unchanged.
         EXPECT_EQ(context.comment(0, 1), L"note");
       }},
      {"factors 1.6 and 2 give none", 55,
       [](LegacyTwoBoxes& b) { edge_three_nets(b, kEdgeTag + "1.6", kEdgeTag + "2"); },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         const KestElectrics::Context& context = l.domain().configs_const().front().contexts_const().front();
         // Two different tagged factors for one context cannot both hold, so the neutral factor
         // 1.0 is used. The tags are removed from the comments all the same.
         EXPECT_DOUBLE_EQ(context.permanent_voltage_factor(), 1.0);
         EXPECT_EQ(context.comment(0, 1), L"");
       }},
      {"tag 2 gives user tag 0x80, tag 0 none", 55,
       [](LegacyTwoBoxes& b) { b.file.configurations[0][0].clearance[0][0].state = 2; },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         // Only the clearance result was given a state, so the creepage path shows that the tag
         // stays with its own result.
         EXPECT_EQ(l.path(true).user_tag, 0x80);
         EXPECT_EQ(l.path(false).user_tag, 0);
       }},
      {"default views set the report flags", 55,
       [](LegacyTwoBoxes& b) {
         QuorlitexCoreTest::LegacyPathRecordSpec assembly, path;
         assembly.label = kLegacyAssemblyViewName;
         path.label = kLegacyPathViewName;
         b.file.configurations[0][0].clearance[0][0].paths = {assembly};
         b.file.configurations[0][0].creepage[0][0].paths = {path};
       },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         // The two default views are known by their labels and become report flags. Neither is
         // kept as a view of its own, hence the empty list further down.
         EXPECT_TRUE(l.path(true).views.report_global_view);
         EXPECT_FALSE(l.path(true).views.report_local_view);
         EXPECT_FALSE(l.path(false).views.report_global_view);
         EXPECT_TRUE(l.path(false).views.report_local_view);
         EXPECT_TRUE(l.path(true).views.views.empty());
       }},
      {"axis 4 at 250000 gives Cutting Plane 0 at 1.5 facing -x", 55,
       [](LegacyTwoBoxes& b) {
         QuorlitexCoreTest::LegacyPathRecordSpec view;
         view.label = "Section";
         view.value_e = 4;
         view.value_f = 250000;
         b.file.configurations[0][0].clearance[0][0].paths = {view};
       },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         ASSERT_EQ(l.path(true).views.views.size(), 1u);
         const View3D::PathView& view = l.path(true).views.views[0];
         EXPECT_EQ(view.name, L"Section");
         ASSERT_EQ(view.visibility.cutting_planes.planes.size(), 1u);
         // One stored axis and value become a full plane with a generated name, a normal and a
         // position.
         const View3D::CuttingPlane& plane = view.visibility.cutting_planes.planes[0];
         EXPECT_EQ(plane.name, "Cutting Plane 0");
         EXPECT_EQ(plane.normal, (KestMath::Vec3Prototype<double>{-1, 0, 0}));
         EXPECT_DOUBLE_EQ(plane.position, 1.5);
         EXPECT_EQ(view.visibility.components.size(), 3u);  // the old session's components
       }},
      {"comment ids run consecutively across the lists", 55,
       [](LegacyTwoBoxes& b) {
         b.file.configurations[0][0].clearance[0][0].comments = {L"one", L"two"};
         b.file.configurations[0][0].creepage[0][0].comments = {L"three"};
       },
       [](const LegacyTwoBoxes&, const EdgeLoaded& l) {
         // Numbering starts with the clearance comments, 0 and 1, and goes on with the creepage
         // comment as 2. The ids index the shared comment list of the results, so restarting at 0
         // for the second list would attach the wrong text.
         EXPECT_EQ(l.path(true).comment_ids, (std::vector<std::uint32_t>{0, 1}));
         EXPECT_EQ(l.path(false).comment_ids, (std::vector<std::uint32_t>{2}));
         ASSERT_EQ(l.results().comments.size(), 3u);
         EXPECT_EQ(l.results().comments[2].text, L"three");
         EXPECT_EQ(l.results().comments[0].author, L"Me");
       }},
      {"an end exactly on a point virtual net is re-anchored", 55,
       [](LegacyTwoBoxes& b) {
         QuorlitexCoreTest::LegacyVirtualNet point;
         // The same coordinates as the end of the creepage path, so the distance between the two
         // is zero.
         point.origin = {22.0, 10.0, 2.0};
         point.face = b.plate_top;
         b.file.domains[0].current_nets[1].virtual_nets = {point};
         const int plate = static_cast<int>(KestElectrics::face_primitive(b.model->m_model, b.plate_top));
         // Index 1 of the last segment's references is its end. The file therefore names the plate
         // face, and only the restore step can move the end to the virtual net.
         b.file.configurations[0][0].creepage[0][0].references.back()[1] = plate;
       },
       [](const LegacyTwoBoxes& b, const EdgeLoaded& l) {
         const Session& old = *l.legacy->session;
         // Virtual nets are numbered per net, so their primitives are found through the ranges of
         // all nets. The last two arguments below are net 1 and its virtual net 0.
         const auto ranges = KestElectrics::VirtualNetRanges::of_nets(old.get_domains()[0].electric_nets_const().nets());
         EXPECT_EQ(l.old_configuration().creepage_results[0][0].segments.back().end_primitive,
                   KestElectrics::virtual_net_primitive(old.m_model, ranges, 1, 0));
         // The expected primitive is worked out again with the new session's own model, as the
         // conversion must leave the anchor valid there.
         EXPECT_EQ(l.path(false).path.segments.back().end_primitive,
                   KestElectrics::virtual_net_primitive(l.session->m_model, ranges, 1, 0));
         (void)b;
       }},
      {"0.0002 mm away it stays on the face", 55,
       [](LegacyTwoBoxes& b) {
         QuorlitexCoreTest::LegacyVirtualNet point;
         // Off by 0.0002 in y only: close, but beyond the tolerance of the anchor search, so the
         // stored face must survive.
         point.origin = {22.0, 10.0002, 2.0};
         point.face = b.plate_top;
         b.file.domains[0].current_nets[1].virtual_nets = {point};
         const int plate = static_cast<int>(KestElectrics::face_primitive(b.model->m_model, b.plate_top));
         b.file.configurations[0][0].creepage[0][0].references.back()[1] = plate;
       },
       [](const LegacyTwoBoxes& b, const EdgeLoaded& l) {
         EXPECT_EQ(l.old_configuration().creepage_results[0][0].segments.back().end_primitive,
                   KestElectrics::face_primitive(b.model->m_model, b.plate_top));
       }},
  };
  // Each row gets fresh boxes and fresh sessions, so the edits of one case cannot reach another.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes(row.version);
    row.setup(boxes);
    EdgeLoaded loaded;
    load_edge_case(QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes, loaded);
    // A failed ASSERT here ends the whole test, since the accessors need a converted session. One
    // inside a check ends only that lambda, and the later rows still run.
    ASSERT_EQ(loaded.result, kLegacyReadSuccess);
    row.check(boxes, loaded);
  }
}
