// The components and eda/data readers: file text in, records or the failing line out.

#include <gtest/gtest.h>

#include <cmath>

#include "KestECAD/src/OdbImport/Parser/ComponentsInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/EdaDataInterpreter.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

// CMP records state their rotation in degrees and the reader stores radians, so the expected
// angles are multiples of this constant.
constexpr double odb_pi = 3.141592653589793;

// Result of one read. An empty failure means that the interpreter ran through without throwing;
// tests check it before they look at the target.
struct ComponentsRun {
  LayerComponents target;
  std::optional<OdbFailure> failure;
};

// Writes the text into a job folder and runs the components reader over it. Major version 8 is
// read as 8.1 and others as x.0, which decides whether UNITS is allowed. With write set to false
// the file is absent, which this reader reports as a failure.
ComponentsRun odb_read_components(const std::string& text, std::uint32_t major = 8, bool write = true) {
  OdbJobWriter writer;
  const std::wstring relative = L"/steps/pcb/layers/comp_+_top/components";
  if (write) writer.write_file("/steps/pcb/layers/comp_+_top/components", text);
  OdbJob job = odb_result_for(writer, major, major == 8 ? 1 : 0);
  // Used for files that state no units themselves; LayoutTable checks this with a version 7 file.
  job.units = OdbUnits::Millimetre;
  ComponentsRun run;
  // The interpreter receives pointers to the target and the job, so both must live until interpret
  // has returned.
  ComponentsInterpreter interpreter(&run.target, &job, relative,
                                    std::make_unique<LineRecordParser>(0, std::make_shared<PassThroughOdbUnzipper>()));
  // The root of the job folder is passed along, and the tests then expect failure paths that begin
  // at /steps.
  run.failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
  return run;
}

struct EdaRun {
  EdaData target;
  std::optional<OdbFailure> failure;
};

// The counterpart for eda/data. It always writes the file, so the test for an absent one has to
// build its interpreter by hand.
EdaRun odb_read_eda(const std::string& text, std::uint32_t major = 8) {
  OdbJobWriter writer;
  writer.write_file("/steps/pcb/eda/data", text);
  OdbJob job = odb_result_for(writer, major, major == 8 ? 1 : 0);
  EdaRun run;
  EdaDataInterpreter interpreter(&run.target, &job, L"/steps/pcb/eda/data",
                                 std::make_unique<LineRecordParser>(2, std::make_shared<PassThroughOdbUnzipper>()));
  run.failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
  return run;
}

// Takes one point from each element of the first polygon. For a circle the middle element is an
// arc step whose point is the centre: CR 1 1 0.5 gives (1, 1.5), (1, 1), (1, 1.5). A surface
// without polygons throws at the .at(0).
std::vector<std::pair<double, double>> odb_outline_points(const FeaturesSurface& surface) {
  std::vector<std::pair<double, double>> points;
  for (const auto& element : surface.polygons.at(0)) points.push_back(contour_element_point(*element));
  return points;
}

}  // namespace

// Rotations from -360 to 360 are accepted with both ends included and keep their sign; 360.5 is
// refused. Fields between the part name and the ";" are dropped. Attributes follow the ";", and a
// component without an ID there keeps -1.
TEST(OdbComponentsInterpreterTest, ComponentTable) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t fail_line;  // -1: passes
    double rotation;
    std::wstring part_name;
    std::vector<std::wstring> assignments;
    std::int32_t id;
  } cases[] = {
      {"plain", "CMP 0 1.5 2.5 90 N R1 RES\n", -1, odb_pi / 2, L"RES", {}, -1},
      {"-360", "CMP 0 0 0 -360 N R1 P\n", -1, -2 * odb_pi, L"P", {}, -1},
      {"360", "CMP 0 0 0 360 n R1 P\n", -1, 2 * odb_pi, L"P", {}, -1},
      {"360.5", "CMP 0 0 0 360.5 N R1 P\n", 1, 0, L"", {}, -1},
      {"part name ending in two ;", "CMP 0 0 0 0 N R1 PART;; ;0=1;ID=7\n", -1, 0, L"PART;;", {L"0=1"}, 7},
      {"only ; ends the line", "CMP 0 0 0 0 N R1 PART ;\n", -1, 0, L"PART;", {}, -1},
      {"fields before ; ignored", "CMP 0 0 0 0 N R1 PART extra ;0=1\n", -1, 0, L"PART", {L"0=1"}, -1},
      {"package negative", "CMP -1 0 0 0 N R1 P\n", 1, 0, L"", {}, -1},
      {"x not a number", "CMP 0 x 0 0 N R1 P\n", 1, 0, L"", {}, -1},
      {"mirror letter", "CMP 0 0 0 0 Y R1 P\n", 1, 0, L"", {}, -1},
      {"seven fields", "CMP 0 0 0 0 N R1\n", 1, 0, L"", {}, -1},
      {"TOP before CMP", "TOP 0 0 0 0 N 0 0 1\n", 1, 0, L"", {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = odb_read_components(c.text);
    if (c.fail_line >= 0) {
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(run.failure->line, c.fail_line);
      EXPECT_EQ(run.failure->file, L"/steps/pcb/layers/comp_+_top/components");
      continue;
    }
    ASSERT_FALSE(run.failure);
    ASSERT_EQ(run.target.components.size(), 1u);
    const auto& component = run.target.components[0];
    EXPECT_EQ(component.line, 1);
    // Converting degrees to radians rounds, hence the tolerance; the coordinates further down are
    // compared exactly.
    EXPECT_NEAR(component.rotation, c.rotation, 1e-12);
    EXPECT_EQ(component.part_name, c.part_name);
    // ID is taken out of the attribute list: ";0=1;ID=7" leaves the single assignment 0=1 and sets
    // the id to 7.
    EXPECT_EQ(component.attributes.assignments, c.assignments);
    EXPECT_EQ(component.attributes.id, c.id);
  }
  // Covers the fields that the table leaves out, and a lower case "m" for mirrored.
  const auto plain = odb_read_components("CMP 0 1.5 2.5 90 m R1 RES\n");
  ASSERT_FALSE(plain.failure);
  EXPECT_EQ(plain.target.components[0].package, 0);
  EXPECT_EQ(plain.target.components[0].x, 1.5);
  EXPECT_EQ(plain.target.components[0].y, 2.5);
  EXPECT_TRUE(plain.target.components[0].mirrored);
  EXPECT_EQ(plain.target.components[0].name, L"R1");
}

// PRP and TOP records belong to the CMP record last read. Each of the two components has its own
// TOP, so one attached to the wrong component would show.
TEST(OdbComponentsInterpreterTest, RecordsAttachedToTheirComponent) {
  const auto run = odb_read_components(
      "UNITS=INCH\nID=12\n@0 .comp_height\n&0 tall one\n"
      "CMP 1 0 0 0 N R1 P\nPRP VALUE 'abc' 1 2.5\nTOP 3 1 2 400 n -1 4 pin_a\n"
      "CMP 0 0 0 0 N R2 Q\nTOP 0 0 0 0 M 2 0 b\n");
  ASSERT_FALSE(run.failure);
  // The file's own UNITS line wins over the millimetres that the helper sets on the job.
  EXPECT_EQ(run.target.units, OdbUnits::Inch);
  EXPECT_EQ(run.target.id, 12u);
  EXPECT_EQ(run.target.file, L"/steps/pcb/layers/comp_+_top/components");
  ASSERT_EQ(run.target.attribute_names.size(), 1u);
  EXPECT_EQ(run.target.attribute_texts.at(0).text, L"tall one");
  ASSERT_EQ(run.target.components.size(), 2u);
  const auto& first = run.target.components[0];
  ASSERT_EQ(first.properties.size(), 1u);
  EXPECT_EQ(first.properties[0].value, L"'abc'");  // quotes kept in components files
  EXPECT_EQ(first.properties[0].numbers, (std::vector<double>{1, 2.5}));
  ASSERT_EQ(first.toeprints.size(), 1u);
  const auto& t = first.toeprints[0];
  EXPECT_EQ(t.line, 7);
  EXPECT_EQ(t.pin, 3);
  EXPECT_EQ(t.rotation, 400.0);  // degrees, unchecked
  EXPECT_EQ(t.net, -1);
  EXPECT_EQ(t.subnet, 4);
  EXPECT_EQ(t.name, L"pin_a");
  // No field of the TOP record supplies this value, so it still holds the largest 32-bit signed
  // integer after reading.
  EXPECT_EQ(t.assigned_net, 2147483647);
  EXPECT_TRUE(run.target.components[1].toeprints[0].mirrored);
}

// A part block may lack records and may repeat DSC, but a second PKG or VND within one block is an
// error on the repeated line. A new CPN starts a new block, which is why PKG may appear again
// after it.
TEST(OdbComponentsInterpreterTest, LayoutTable) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t major;
    std::int32_t fail_line;  // -1 passes
  } cases[] = {
      {"bill of materials complete", "CMP 0 0 0 0 N R1 P\nCPN x\nPKG a\nIPN b\nVPL_VND c\nVPL_MPN d\nVND e\nMPN f\nDSC g\nDSC h\n", 8, -1},
      // Blocks with only some of their records read with the missing ones empty.
      {"CPN without PKG before CMP", "CPN x\nIPN b\nVPL_VND c\nVPL_MPN d\nVND e\nMPN f\nCMP 0 0 0 0 N R1 P\n", 8, -1},
      {"CPN without PKG at the end", "CPN x\nIPN b\nVPL_VND c\nVPL_MPN d\nVND e\nMPN f\n", 8, -1},
      {"CPN with PKG and IPN only", "CMP 0 0 0 0 N R1 P\nCPN x\nPKG a\nIPN b\nCPN y\nPKG c\nIPN d\n", 8, -1},
      {"CPN alone", "CPN x\nCMP 0 0 0 0 N R1 P\n", 8, -1},
      {"second PKG", "CPN x\nPKG a\nPKG a2\nIPN b\n", 8, 3},
      {"second VND", "CPN x\nPKG a\nIPN b\nVPL_VND c\nVPL_MPN d\nVND e\nVND e2\nMPN f\n", 8, 7},
      {"UNITS in 7.0", "UNITS=MM\nCMP 0 0 0 0 N R1 P\n", 7, 1},
      {"TOP with eight fields", "CMP 0 0 0 0 N R1 P\nTOP 0 0 0 0 N 0 0\n", 8, 2},
      {"TOP net not a number", "CMP 0 0 0 0 N R1 P\nTOP 0 0 0 0 N x 0 a\n", 8, 2},
      {"PRP number not a number", "CMP 0 0 0 0 N R1 P\nPRP A 'b' x\n", 8, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = odb_read_components(c.text, c.major);
    if (c.fail_line < 0) {
      EXPECT_FALSE(run.failure);
      continue;
    }
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->line, c.fail_line);
  }
  const auto legacy = odb_read_components("CMP 0 0 0 0 N R1 P\n", 7);
  ASSERT_FALSE(legacy.failure);
  EXPECT_EQ(legacy.target.units, OdbUnits::Millimetre);  // the job's units
  // A missing components file is an error, raised while opening it, whereas the eda/data reader
  // accepts a missing file.
  const auto absent = odb_read_components("", 8, false);
  ASSERT_TRUE(absent.failure);
  EXPECT_EQ(absent.failure->origin_file, "FileParser.cpp");
}

// Mostly single faults, each reported on the record that carries it. UNITS belongs to 8.x and U to
// 7.0, and each is refused in the other version. A FID needs a subnet to attach to, so it fails
// directly after NET, and a header record may not follow the nets.
TEST(OdbEdaDataInterpreterTest, HeaderNetsAndGroupsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t major;
    std::int32_t fail_line;  // -1 passes; 0 fails without a line
  } cases[] = {
      {"NET ;ID=3", "NET ;ID=3\n", 8, 1},
      {"SNT VIA with three fields", "NET A\nSNT VIA 1\n", 8, 2},
      {"SNT PLN fill size o", "NET A\nSNT PLN S C o\n", 8, 2},
      {"SNT TOP side X", "NET A\nSNT TOP X 0 0\n", 8, 2},
      {"SNT TOP component -2", "NET A\nSNT TOP T -2 0\n", 8, 2},
      {"SNT unknown type", "NET A\nSNT PAD\n", 8, 2},
      {"FID after NET", "NET A\nFID C 0 0\n", 8, 2},
      {"FID type X", "NET A\nSNT TRC\nFID X 0 0\n", 8, 3},
      {"PRP unquoted", "PRP NAME value\n", 8, 1},
      {"FGR type", "FGR NOTE\n", 8, 1},
      {"UNITS in 7.0", "UNITS=MM\n", 7, 1},
      {"U in 8.1", "U MM\n", 8, 1},
      {"U in 7.0", "U MM\n", 7, -1},
      {"record order", "NET A\nHDR late\n", 8, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = odb_read_eda(c.text, c.major);
    if (c.fail_line < 0) {
      EXPECT_FALSE(run.failure);
      continue;
    }
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->line, c.fail_line);
    EXPECT_EQ(run.failure->file, L"/steps/pcb/eda/data");
  }

  // One text covers records that depend on what came before them. The last NET name is split into
  // two literals because "C" is a hexadecimal digit and would otherwise be read as part of the
  // \x7f escape.
  const auto run = odb_read_eda(
      "HDR  CAM   export\nUNITS=MM\nLYR top bottom\nPRP NAME '' 1 2.5\n"
      "NET GND\nNET A B ;;ID=3\nPRP X 'y'\nSNT TOP T -1 -1\nSNT top b 4 0\nFID c 1 7\n"
      "SNT via\nSNT PLN S C O\nSNT PLN o e 0.25\nNET \x01V\x7f" "CC\n"
      "FGR TEXT\nPRP A 'x'\nFID C 2 17\nPRP B 'y'\n");
  ASSERT_FALSE(run.failure);
  const EdaData& d = run.target;
  // Runs of blanks in the header text shrink to one.
  EXPECT_EQ(d.source, L"CAM export");
  EXPECT_EQ(d.units, OdbUnits::Millimetre);
  EXPECT_EQ(d.layer_names, (std::vector<std::wstring>{L"top", L"bottom"}));
  // Quotes are removed here, unlike in components files, so '' gives an empty value. The property
  // stands before the first NET and therefore belongs to the file as a whole.
  EXPECT_EQ(d.properties.at(0).value, L"");
  EXPECT_EQ(d.properties.at(0).numbers, (std::vector<double>{1, 2.5}));
  ASSERT_EQ(d.nets.size(), 3u);
  EXPECT_EQ(d.nets[0].name, L"GND");
  EXPECT_EQ(d.nets[0].attributes.id, -1);
  // Blanks inside a net name are dropped, joining "A B" to "AB".
  EXPECT_EQ(d.nets[1].name, L"AB");
  EXPECT_EQ(d.nets[1].attributes.id, 3);
  // The control characters 0x01 and 0x7F are removed from the name.
  EXPECT_EQ(d.nets[2].name, L"VCC");
  const auto& subnets = d.nets[1].subnets;
  ASSERT_EQ(subnets.size(), 5u);
  // The casts rely on the order of the SNT lines in the text: two TOP, one VIA, two PLN.
  // Reordering those lines without changing the casts would read an object as the wrong type.
  const auto& first = static_cast<const EdaNetToeprintSubnet&>(*subnets[0]);
  EXPECT_EQ(first.kind, EdaNetSubnet::Toeprint);
  EXPECT_EQ(first.side, 0);
  // -1 is accepted for component and toeprint, while the table above shows that -2 is not.
  EXPECT_EQ(first.component, -1);
  EXPECT_EQ(first.toeprint, -1);
  const auto& second = static_cast<const EdaNetToeprintSubnet&>(*subnets[1]);
  EXPECT_EQ(second.side, 1);
  EXPECT_EQ(second.component, 4);
  EXPECT_EQ(second.toeprint, 0);
  // The FID line comes after the second SNT, so it is attached to that one and not to the net.
  ASSERT_EQ(second.fids.size(), 1u);
  EXPECT_EQ(second.fids[0].layer, 1);
  EXPECT_EQ(second.fids[0].feature, 7);
  EXPECT_EQ(subnets[2]->kind, EdaNetSubnet::Via);
  const auto& solid = static_cast<const EdaNetPlaneSubnet&>(*subnets[3]);
  // A capital O in the size field is read as 0. The lower case letter is refused there, although
  // the type and side letters accept both cases.
  EXPECT_EQ(solid.fill_size, 0.0);
  const auto& outline = static_cast<const EdaNetPlaneSubnet&>(*subnets[4]);
  EXPECT_EQ(outline.fill_type, 1);
  EXPECT_EQ(outline.cutout_type, 3);
  EXPECT_EQ(outline.fill_size, 0.25);
  ASSERT_EQ(d.feature_groups.size(), 1u);
  const auto& group = d.feature_groups[0];
  // Before the first FID a property goes to the group, after it to the FID. A and B in the text
  // lie on either side of that border.
  ASSERT_EQ(group.properties.size(), 1u);
  EXPECT_EQ(group.properties[0].name, L"A");
  ASSERT_EQ(group.fids.size(), 1u);
  EXPECT_EQ(group.fids[0].type, 0);
  EXPECT_EQ(group.fids[0].layer, 2);
  EXPECT_EQ(group.fids[0].feature, 17);
  ASSERT_EQ(group.fids[0].properties.size(), 1u);
  EXPECT_EQ(group.fids[0].properties[0].name, L"B");
}

// Electrical and mount type may be left out and then read as 2 and 7. An ID may follow the mount
// letter directly or after a ";", but "ID=12 ;" and a bare number are errors.
TEST(OdbEdaDataInterpreterTest, PinTable) {
  struct Case {
    const char* pin;
    bool passes;
    std::uint8_t type, electrical, mount;
    std::int32_t id;
  } cases[] = {
      {"PIN 1 S 0.5 0.2 0", true, 2, 2, 7, -1},
      {"PIN 1 t 0 0 0 e s ID=12", true, 0, 0, 0, 12},
      {"PIN 1 T 0 0 0 E S ; ID=12", true, 0, 0, 0, 12},
      {"PIN 1 T 0 0 0 E", true, 0, 0, 7, -1},
      {"PIN 1 U 0 0 0 M h", true, 3, 1, 6, -1},
      {"PIN 1 T 0 0 0 E S ID=12 ;", false, 0, 0, 0, 0},
      {"PIN 1 T 0 0 0 E S 12", false, 0, 0, 0, 0},
      {"PIN 1 X 0 0 0", false, 0, 0, 0, 0},
      {"PIN 1 T 0 0 0 Q", false, 0, 0, 0, 0},
      {"PIN 1 T 0 0 0 E Q", false, 0, 0, 0, 0},
      {"PIN ; T 0 0 0", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    const auto run = odb_read_eda(std::string("PKG QFP 0.5 -1 -1 1 1\n") + c.pin + "\nRC 0 0 1 1\n");
    if (!c.passes) {
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(run.failure->line, 2);
      continue;
    }
    ASSERT_FALSE(run.failure);
    const auto& pin = run.target.packages.at(0).pins.at(0);
    EXPECT_EQ(pin.line, 2);
    EXPECT_EQ(pin.type, c.type);
    EXPECT_EQ(pin.electrical_type, c.electrical);
    EXPECT_EQ(pin.mount_type, c.mount);
    EXPECT_EQ(pin.id, c.id);
    EXPECT_EQ(pin.reserved, 2147483647);
  }
}

TEST(OdbEdaDataInterpreterTest, OutlineTable) {
  using Points = std::vector<std::pair<double, double>>;
  struct Case {
    const char* record;
    std::int32_t fail_line;
    Points points;
  } cases[] = {
      {"RC 0 0 2 1", -1, {{0, 0}, {0, 1}, {2, 1}, {2, 0}, {0, 0}}},
      {"RC 0 0 -2 1", 2, {}},
      {"RC 0 0 0 0", -1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"CR 1 1 0.5", -1, {{1, 1.5}, {1, 1}, {1, 1.5}}},
      {"CR 1 1 -0.5", 2, {}},
      {"SQ 0 0 1", -1, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {-1, -1}}},
      {"CT\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nCE", -1, {{0, 0}, {1, 0}, {0, 0}}},
      {"CT\nCE", 3, {}},
      {"CT\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE", 7, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto run = odb_read_eda(std::string("PKG P 0.5 -1 -1 1 1\n") + c.record + "\n");
    if (c.fail_line >= 0) {
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(run.failure->line, c.fail_line);
      continue;
    }
    ASSERT_FALSE(run.failure);
    const auto& outlines = run.target.packages.at(0).outlines;
    // No PIN precedes the record, so the outline goes to the package itself.
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0].kind, FeaturesElement::Surface);
    // A contour block is recorded under the line of its CT and not of its closing CE.
    EXPECT_EQ(outlines[0].line, 2);
    EXPECT_EQ(outlines[0].net, 2147483647);
    EXPECT_EQ(odb_outline_points(outlines[0]), c.points);
  }
  // The points alone do not show whether a step is straight or curved, so the circle is read again
  // to check the kind of its middle element.
  const auto circle = odb_read_eda("PKG P 0.5 -1 -1 1 1\nCR 1 1 0.5\n");
  const auto& polygon = circle.target.packages.at(0).outlines.at(0).polygons.at(0);
  EXPECT_EQ(polygon[1]->kind, FeaturesSurfaceElement::ArcStep);
  EXPECT_EQ(static_cast<const FeaturesSurfaceArcElement&>(*polygon[1]).direction, 0);
}

TEST(OdbEdaDataInterpreterTest, PackagesPinsAndWarnings) {
  // Must exist before the read, because the warnings are raised while the file is being
  // interpreted.
  OdbWarningRecorder recorder;
  const auto run = odb_read_eda(
      "PKG QFP 0.5 -1 -1 1 1\nPIN 1 S 0 0 0\nRC 0 0 1 1\nPRP X 'y'\n"
      "PKG TWO 0.5 -1 -1 1 1 ;0=1;ID=4\nPIN 1 S 0 0 0\nPIN 2 S 0 0 0\n"
      "PKG NONE 0.5 -1 -1 1 1\n");
  ASSERT_FALSE(run.failure);
  const auto& packages = run.target.packages;
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_EQ(packages[0].pins.at(0).outlines.size(), 1u);  // the rectangle is the pin's
  EXPECT_TRUE(packages[0].outlines.empty());
  EXPECT_EQ(packages[0].properties.size(), 1u);            // the property the package's
  EXPECT_EQ(packages[1].attributes.id, 4);
  EXPECT_EQ(packages[2].attributes.id, -1);
  // One warning for each package concerned, not for each pin: TWO has two pins without an outline
  // and is reported once. NONE has no pins and gives no warning.
  ASSERT_EQ(recorder.warnings().size(), 1u);
  EXPECT_NE(recorder.warnings()[0].find(L"Footprint 'TWO' has a pin without an outline"), std::wstring::npos);
}

// Nothing is written into the job folder, so eda/data does not exist. The reader must return
// without throwing and leave the target as it was, down to its empty file name.
TEST(OdbEdaDataInterpreterTest, AbsentFileKeepsTarget) {
  OdbJobWriter writer;
  OdbJob job = odb_result_for(writer);
  EdaData data;
  EdaDataInterpreter interpreter(&data, &job, L"/steps/pcb/eda/data",
                                 std::make_unique<LineRecordParser>(2, std::make_shared<PassThroughOdbUnzipper>()));
  interpreter.interpret();
  EXPECT_TRUE(data.nets.empty());
  EXPECT_TRUE(data.file.empty());
}
