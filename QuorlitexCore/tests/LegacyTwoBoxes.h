#pragma once
// The analysis plate as an old processed session file: the insulating plate with the two 5 mm
// cubes 4.0 mm apart (see TwoBoxesPlateSession.h), one conductive element and one net per
// cube ("Box A", "Box B", 230 V each), one configuration with stored pair values (5.0 mm
// clearance and creepage, groove width 0.5), one
// clearance path between the facing cube sides and one creepage path over the plate, each
// 4.0 mm long with one comment.
//
//   QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
//   std::string bytes = QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes;

#include <memory>
#include <set>
#include <string>

#include "LegacyProcessedSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace QuorlitexCoreTest {

struct LegacyTwoBoxes {
  std::unique_ptr<QuorlitexCore::Session> model;
  LegacyProcessedSession file;
  int face_a = -1;      // side of box A facing box B (x = 18)
  int face_b = -1;      // side of box B facing box A (x = 22)
  int plate_top = -1;   // a face of the plate's top (z = 2)
  // The configuration's two paths (clearance, creepage), as written.
  LegacyResultSpec clearance, creepage;
};

inline const char* kLegacyClearanceComment = "checked by hand";
inline const char* kLegacyCreepageComment = "over the plate";

inline LegacyTwoBoxes make_legacy_two_boxes(int version = 55) {
  LegacyTwoBoxes b;
  b.model = make_two_boxes_plate_session(false);
  const KestGeometry::KestMesh& m = b.model->m_model;
  for (const KestGeometry::kest_Face& f : m.m_faces) {
    if (f.net_index() == 0 && f.normal.x > 0.99 && b.face_a < 0) b.face_a = f.id;
    if (f.net_index() == 1 && f.normal.x < -0.99 && b.face_b < 0) b.face_b = f.id;
    if (f.net_index() < 0 && f.normal.z > 0.99 && b.plate_top < 0) b.plate_top = f.id;
  }
  const int face_a = static_cast<int>(KestElectrics::face_primitive(m, b.face_a));
  const int face_b = static_cast<int>(KestElectrics::face_primitive(m, b.face_b));
  const int plate = static_cast<int>(KestElectrics::face_primitive(m, b.plate_top));

  LegacyProcessedSession& s = b.file;
  s.header.version = version;
  s.header.name = "Two boxes";
  s.model = &m;
  for (const KestElectrics::ConductiveElement& e : b.model->m_conductive_element_data.elements)
    s.elements.elements.push_back({std::vector<int>(e.faces().begin(), e.faces().end()), {}, {}});

  LegacyDomain global;
  global.name = "Global Domain";
  global.region = {0, 0, 0, 1e6, 1e12, -1e6, -1e6, -1e6, 1e6, 1e6, 1e6};
  global.current_nets = {{"Box A", 0, 1, 0, 23000, 0, -1, {0}, {}, {}, -1},
                         {"Box B", 0, 1, 0, 23000, 0, -1, {1}, {}, {}, -1}};
  global.initial_nets = global.current_nets;
  s.domains = {global};

  b.clearance.distance = 4.0;
  b.clearance.state = 0;
  b.clearance.comments = {L"checked by hand"};
  b.clearance.segments = {{18, 10, 4.5, 22, 10, 4.5}};
  b.clearance.references = {{face_a, face_b}};
  b.clearance.paths = {};
  b.creepage.distance = 99.0;  // replaced by the length of the segments
  b.creepage.state = 0;
  b.creepage.comments = {L"over the plate"};
  b.creepage.segments = {{18, 10, 2, 20, 10, 2}, {20, 10, 2, 22, 10, 2}};
  b.creepage.references = {{face_a, plate}, {plate, face_b}};
  b.creepage.paths = {};

  LegacyConfigurationSpec c;
  c.name = L"Old Configuration";
  c.uses_standard_table = false;
  c.n = 2;
  c.matrix = {-1, 0, 0, -1};
  c.cell_comments = {"note"};
  c.cell_values = {5.0, 5.0, 0.5};  // both paths are 1.0 mm short
  c.galop = {};
  c.clearance = {{b.clearance}};
  c.creepage = {{b.creepage}};
  c.named_sets = {};
  s.configurations = {{c}};
  return b;
}

}  // namespace QuorlitexCoreTest
