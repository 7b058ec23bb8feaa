// Features files and profiles: feature records, orientations, attribute suffixes, symbol
// tables and surfaces with their contours.

#include <gtest/gtest.h>

#include <cmath>

#include "KestECAD/src/OdbImport/Parser/FeatureInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/OdbParserCommon.h"
#include "KestECAD/src/OdbImport/Parser/SurfaceContours.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

// The constructor does the whole run: it writes the text into a job of its own, interprets it into
// target and keeps a thrown import error in failure. Tests must therefore check failure before
// they look at target. The interpreter gets raw pointers to target and result, which is sound
// because it is local to the constructor and both members outlive it.
struct OdbFeaturesRun {
  OdbJobWriter writer;
  OdbJob result;
  Features target;
  std::optional<OdbFailure> failure;

  OdbFeaturesRun(const std::string& text, FeatureInterpreter::Mode mode = FeatureInterpreter::FeaturesFile,
                 OdbVersion version = {8, 1}, std::vector<OdbFont> fonts = {}) {
    // The mode decides where the text is written as well as how it is read, so the path handed to
    // the interpreter fits the mode: /steps/pcb/layers/top/features or /steps/pcb/profile.
    const auto relative = mode == FeatureInterpreter::FeaturesFile
                              ? writer.write_layer_features("pcb", "top", text)
                              : writer.write_step_profile("pcb", text);
    // The fonts go in after this assignment, which would overwrite them, and before interpret(),
    // because T records look their font up in the job.
    result = odb_result_for(writer, version.major, version.minor);
    result.fonts = std::move(fonts);
    FeatureInterpreter interpreter(&target, mode, &result, relative,
                                   std::make_unique<LineRecordParser>(0, std::make_shared<PassThroughOdbUnzipper>()));
    // Passing the job root makes the failure's file relative to the job, which is the form the
    // tables below compare with.
    failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
  }
  template <class T>
  const T& feature(size_t i) const {
    // A wrong index throws std::out_of_range and a wrong feature kind throws std::bad_cast, so a
    // mistaken expectation ends the test instead of reading an unrelated object.
    return dynamic_cast<const T&>(*target.features.at(i));
  }
};

const char* const odb_symbols = "$3 r10\n$4 rect2x1 M\n";

std::vector<OdbFont> odb_fonts_with(const wchar_t* name, const std::string& stroked) {
  OdbFont font;
  font.name = name;
  // Characters are stored from the blank on, so 'A' (65) gets slot 33. One default entry is enough
  // to count as strokes. The characters passed in must not lie below 32, since the difference
  // would wrap to a huge index.
  for (char c : stroked) font.characters[static_cast<size_t>(c - 32)].push_back({});
  return {font};
}

// "begin(x,y,I)" / "seg(x,y)" / "arc(x,y,dir)" per element, "|" between polygons.
std::string describe_polygons(const std::vector<FeaturesPolygon>& polygons) {
  std::string out;
  for (const auto& polygon : polygons) {
    // The bar is written once there is output, so an empty polygon at the front would leave no
    // mark in the description.
    if (!out.empty()) out += "|";
    for (const auto& e : polygon) {
      // The printed point of each element comes from the same helper, whatever its kind. With %g
      // it has six significant digits, so 0.00009 appears as 9e-05 in the expected strings.
      const auto [x, y] = contour_element_point(*e);
      char buf[64];
      // The kind tag is what makes the static_casts valid. Anything that is neither Begin nor
      // Segment is cast to an arc, so a new element kind would need its own branch here.
      if (e->kind == FeaturesSurfaceElement::Begin)
        std::snprintf(buf, sizeof buf, "b(%g,%g,%c)", x, y,
                      static_cast<const FeaturesSurfaceBeginElement&>(*e).hole ? 'H' : 'I');
      else if (e->kind == FeaturesSurfaceElement::Segment)
        std::snprintf(buf, sizeof buf, "s(%g,%g)", x, y);
      else
        std::snprintf(buf, sizeof buf, "a(%g,%g,%d)", x, y,
                      static_cast<const FeaturesSurfaceArcElement&>(*e).direction);
      out += buf;
    }
  }
  return out;
}

}  // namespace

TEST(OdbFeatureInterpreterTest, ReadsEveryFeatureKind) {
  OdbFeaturesRun run(std::string("UNITS=MM\nID=42\nF 9\n") + odb_symbols +
                         "@0 .smd\n#@1 .pad\n&0 a  b\n&1\n"
                         "L 0 0 1 1 3 P 5;0,1=x;ID=7\n"
                         "P 1 2 -1 3 0.5 P 0 0\n"
                         "P 1 2 3 N 7 9 45\n"
                         "A 0 0 2 0 1 0 4 N 1 Y\n"
                         "B whatever\n"
                         "T 1 1 standard P 0 0.1 0.2 1 'AB C' 1\n"
                         "T 1 1 STANDARD P 5 0.1 0.2 1 '' 0;3\n",
                     FeatureInterpreter::FeaturesFile, {8, 1}, odb_fonts_with(L"Standard", "ABC"));
  ASSERT_FALSE(run.failure) << run.failure->line;
  const Features& f = run.target;
  EXPECT_EQ(f.file_name, L"/steps/pcb/layers/top/features");
  EXPECT_EQ(f.units, 1);
  EXPECT_EQ(f.id, 42u);
  // The F count is stored as written and not compared with the records: the file says 9, has seven
  // feature records and yields six features.
  EXPECT_EQ(f.feature_count, 9u);
  ASSERT_EQ(f.symbols.size(), 2u);
  EXPECT_EQ(f.symbols.at(3).name, L"r10");
  EXPECT_EQ(f.symbols.at(3).units, 1);  // the header's units
  EXPECT_EQ(f.symbols.at(4).line, 5);
  ASSERT_EQ(f.attribute_names.size(), 2u);
  EXPECT_EQ(f.attribute_names[1].serial, 1u);
  // The name written as #@1 is read just like one written as @1; the leading # does not turn it
  // into a comment.
  EXPECT_EQ(f.attribute_names[1].text, L".pad");
  ASSERT_EQ(f.attribute_texts.size(), 2u);
  // The two blanks between a and b come out as one, because the line is split into fields at
  // blanks before the text is put together again.
  EXPECT_EQ(f.attribute_texts[0].text, L"a b");
  EXPECT_EQ(f.attribute_texts[1].text, L"");
  ASSERT_EQ(f.features.size(), 6u);  // the barcode leaves no trace

  const auto& line = run.feature<FeaturesLine>(0);
  EXPECT_EQ(line.line, 10);
  EXPECT_EQ(line.end_x, 1.0);
  EXPECT_EQ(line.symbol, 3);
  EXPECT_EQ(line.dcode, 5u);
  // No field of this L record supplies a net, and the member then holds the largest signed 32-bit
  // value, not 0 or -1.
  EXPECT_EQ(line.net, 2147483647);
  // The suffix ;0,1=x;ID=7 is split at its commas into "0" and "1=x". An assignment stays raw
  // text, with or without a value, and the ID goes to its own member.
  EXPECT_EQ(line.attributes.assignments, (std::vector<std::wstring>{L"0", L"1=x"}));
  EXPECT_EQ(line.attributes.id, 7);

  // A symbol field of -1 says that the real symbol and a resize factor follow. In "P 1 2 -1 3 0.5
  // P 0 0" the symbol is thus 3 and the factor 0.5, and polarity, dcode and orientation each move
  // two fields to the right.
  const auto& resized = run.feature<FeaturesPad>(1);
  EXPECT_EQ(resized.centre_x, 1.0);
  EXPECT_EQ(resized.centre_y, 2.0);
  EXPECT_EQ(resized.symbol, 3);
  EXPECT_EQ(resized.resize_factor, 0.5);
  EXPECT_EQ(resized.polarity, 0);
  EXPECT_EQ(resized.rotation, 0.0);
  EXPECT_FALSE(resized.mirror);

  // "P 1 2 3 N 7 9 45" has the short form, so the factor is 1. N gives polarity 1, 7 is the dcode,
  // and orientation 9 takes the next field as an angle: 45 degrees, mirrored.
  const auto& rotated = run.feature<FeaturesPad>(2);
  EXPECT_EQ(rotated.resize_factor, 1.0);
  EXPECT_EQ(rotated.polarity, 1);
  EXPECT_EQ(rotated.dcode, 7u);
  EXPECT_TRUE(rotated.mirror);
  EXPECT_DOUBLE_EQ(rotated.rotation, M_PI / 4);

  // The arc's fields are start, end and centre, so 1 0 is the centre and 4 the symbol. The closing
  // Y gives direction 0.
  const auto& arc = run.feature<FeaturesArc>(3);
  EXPECT_EQ(arc.centre_x, 1.0);
  EXPECT_EQ(arc.symbol, 4);
  EXPECT_EQ(arc.direction, 0);

  const auto& text = run.feature<FeaturesText>(4);
  // The font is kept as its index in the job's font list. Both "standard" and "STANDARD" find the
  // font named "Standard", so the lookup ignores case.
  EXPECT_EQ(text.font, 0);
  // The quotes are removed and the blank inside them is kept. The test font has no strokes for the
  // blank, yet the text is accepted; a letter without strokes is refused, as TextTable shows.
  EXPECT_EQ(text.text, L"AB C");
  EXPECT_EQ(text.version, 1u);
  EXPECT_EQ(text.x_size, 0.1);
  EXPECT_EQ(text.width_factor, 1.0);
  const auto& empty_text = run.feature<FeaturesText>(5);
  EXPECT_EQ(empty_text.text, L"");
  EXPECT_TRUE(empty_text.mirror);
  // Orientation 5 is 4 + 1: mirrored, with one quarter turn.
  EXPECT_DOUBLE_EQ(empty_text.rotation, M_PI / 2);
  EXPECT_EQ(empty_text.attributes.assignments, std::vector<std::wstring>{L"3"});
}

// Codes 0 to 3 are that many quarter turns and 4 to 7 the same turns mirrored: 7 is 4 + 3, so 3 *
// pi/2 = 4.712 with mirror. Codes 8 and 9 read an angle in degrees from the next field, 9
// mirrored. They are accepted in 7.0 and refused in 6.9. The angle may reach 360 either way and is
// not reduced, so 360 stays 2 pi.
TEST(OdbFeatureInterpreterTest, OrientationTable) {
  struct Case {
    std::string code;
    OdbVersion version;
    double rotation;
    bool mirror;
    bool fails;
  } cases[] = {
      {"0", {8, 1}, 0.0, false, false},
      {"1", {6, 0}, 1.5707963267948966, false, false},
      {"2", {8, 1}, 3.141592653589793, false, false},
      {"3", {8, 1}, 4.71238898038469, false, false},
      {"4", {8, 1}, 0.0, true, false},
      {"7", {8, 1}, 4.71238898038469, true, false},
      {"8 45", {7, 0}, M_PI / 4, false, false},
      {"9 45", {7, 0}, M_PI / 4, true, false},
      {"8 360", {8, 1}, 2 * M_PI, false, false},
      {"8 -360", {8, 1}, -2 * M_PI, false, false},
      {"8 360.5", {8, 1}, 0, false, true},
      {"9 45", {6, 9}, 0, false, true},
      {"8 x", {8, 1}, 0, false, true},
      {"8", {8, 1}, 0, false, true},
      {"10", {8, 1}, 0, false, true},
      {"a", {8, 1}, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string text = odb_symbols;
    // The code comes last in the record, so "8" without an angle still has enough fields for the
    // general length check and is refused later, when the angle is read. That is why its origin is
    // FeatureInterpreter.cpp and not KeyCheckers.cpp.
    text.append("P 0 0 3 P 0 ").append(c.code).append("\n");
    OdbFeaturesRun run(text, FeatureInterpreter::FeaturesFile, c.version);
    if (c.fails) {
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(run.failure->line, 3);
      EXPECT_EQ(run.failure->origin_file, "FeatureInterpreter.cpp");
    } else {
      ASSERT_FALSE(run.failure);
      const auto& pad = run.feature<FeaturesPad>(0);
      EXPECT_DOUBLE_EQ(pad.rotation, c.rotation);
      EXPECT_EQ(pad.mirror, c.mirror);
    }
  }
}

// One surface of `islands` island contours, then `holes` hole contours (four lines each,
// the first from line 2), then its end.
static std::string odb_surface_of(int islands, int holes) {
  std::string text = "S P 0\n";
  for (int k = 0; k < islands + holes; ++k) text += k < islands ? "OB 0 0 I\nOS 1 0\nOS 0 0\nOE\n" : "OB 0 0 H\nOS 1 0\nOS 0 0\nOE\n";
  return text + "SE\n";
}

// Each case pins the line and the source file that refuses it, so a text refused for another
// reason does not pass by accident. KeyCheckers.cpp covers unexpected keys, record order and too
// few fields, OdbParserCommon.cpp suffixes and units, SurfaceContours.cpp contours, and
// FeatureInterpreter.cpp the field values and the records a profile may not hold.
TEST(OdbFeatureInterpreterTest, FailureTable) {
  struct Case {
    const char* name;
    std::string text;
    FeatureInterpreter::Mode mode;
    // Lines count from 1. A missing end is reported one past the last record: the surface without
    // SE has five lines and fails at 6. Contour length and closure are judged at OE, so those
    // cases expect the line of OE and not of the element that is off.
    std::int32_t line;
    const char* origin;
  } cases[] = {
      {"resized pad missing its last field", std::string(odb_symbols) + "P 1 2 -1 3 0.5 P 0\n", FeatureInterpreter::FeaturesFile, 3, "FeatureInterpreter.cpp"},
      {"pad symbol without $ record", std::string(odb_symbols) + "P 1 2 5 P 0 0\n", FeatureInterpreter::FeaturesFile, 3, "FeatureInterpreter.cpp"},
      {"line symbol without $ record", std::string(odb_symbols) + "L 0 0 1 1 9 P 0\n", FeatureInterpreter::FeaturesFile, 3, "FeatureInterpreter.cpp"},
      {"line polarity", std::string(odb_symbols) + "L 0 0 1 1 3 X 0\n", FeatureInterpreter::FeaturesFile, 3, "FeatureInterpreter.cpp"},
      {"line dcode negative", std::string(odb_symbols) + "L 0 0 1 1 3 P -1\n", FeatureInterpreter::FeaturesFile, 3, "FeatureInterpreter.cpp"},
      {"arc flag", std::string(odb_symbols) + "A 0 0 2 0 1 0 3 P 0 X\n", FeatureInterpreter::FeaturesFile, 3, "FeatureInterpreter.cpp"},
      {"$ third field", "$1 r1 K\n", FeatureInterpreter::FeaturesFile, 1, "FeatureInterpreter.cpp"},
      {"$ serial", "$x r1\n", FeatureInterpreter::FeaturesFile, 1, "FeatureInterpreter.cpp"},
      {"F not a number", "F x\n", FeatureInterpreter::FeaturesFile, 1, "FeatureInterpreter.cpp"},
      {"suffix not starting with ;", std::string(odb_symbols) + "P 1 2 3 P 0 0 x\n", FeatureInterpreter::FeaturesFile, 3, "OdbParserCommon.cpp"},
      {"suffix with a field after ID", std::string(odb_symbols) + "P 1 2 3 P 0 0;1=0.5;ID=12 x\n", FeatureInterpreter::FeaturesFile, 3, "OdbParserCommon.cpp"},
      {"suffix ID without ID=", std::string(odb_symbols) + "P 1 2 3 P 0 0;1=0.5;12\n", FeatureInterpreter::FeaturesFile, 3, "OdbParserCommon.cpp"},
      {"UNITS=CM", "UNITS=CM\n", FeatureInterpreter::FeaturesFile, 1, "OdbParserCommon.cpp"},
      {"records out of order", std::string(odb_symbols) + "P 0 0 3 P 0 0\n$5 r1\n", FeatureInterpreter::FeaturesFile, 4, "KeyCheckers.cpp"},
      {"pad with six fields", std::string(odb_symbols) + "P 0 0 3 P 0\n", FeatureInterpreter::FeaturesFile, 3, "KeyCheckers.cpp"},
      {"second surface in a profile", "S P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE\nS P 0\nSE\n", FeatureInterpreter::ProfileFile, 7, "FeatureInterpreter.cpp"},
      {"$ in a profile", "$1 r1\n", FeatureInterpreter::ProfileFile, 1, "FeatureInterpreter.cpp"},
      {"@ in a profile", "@1 .x\n", FeatureInterpreter::ProfileFile, 1, "FeatureInterpreter.cpp"},
      {"& in a profile", "&1 x\n", FeatureInterpreter::ProfileFile, 1, "FeatureInterpreter.cpp"},
      {"L in a profile", "L 0 0 1 1 3 P 0\n", FeatureInterpreter::ProfileFile, 1, "KeyCheckers.cpp"},
      {"surface without SE", "S P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\n", FeatureInterpreter::FeaturesFile, 6, "KeyCheckers.cpp"},
      {"contour of two elements", "S P 0\nOB 0 0 I\nOS 1 0\nOE\nSE\n", FeatureInterpreter::FeaturesFile, 4, "SurfaceContours.cpp"},
      {"contour not closed", "S P 0\nOB 0 0 I\nOS 1 0\nOS 1 1\nOE\nSE\n", FeatureInterpreter::FeaturesFile, 5, "SurfaceContours.cpp"},
      {"contour end 0.00011 off", "S P 0\nOB 0 0 I\nOS 1 0\nOS 0.00011 0\nOE\nSE\n", FeatureInterpreter::FeaturesFile, 5, "SurfaceContours.cpp"},
      {"OS with X", "S P 0\nOB 0 0 I\nOS 1 0 X\n", FeatureInterpreter::FeaturesFile, 3, "SurfaceContours.cpp"},
      {"OB with Q", "S P 0\nOB 0 0 Q\n", FeatureInterpreter::FeaturesFile, 2, "SurfaceContours.cpp"},
      {"OC direction", "S P 0\nOB 0 0 I\nOC 0 0 1 0 Z\n", FeatureInterpreter::FeaturesFile, 3, "SurfaceContours.cpp"},
      {"OS outside a contour", "S P 0\nOS 1 0\n", FeatureInterpreter::FeaturesFile, 2, "KeyCheckers.cpp"},
      {"surface polarity", "S Q 0\nSE\n", FeatureInterpreter::FeaturesFile, 1, "FeatureInterpreter.cpp"},
      // Every island takes a copy of the holes after it: 2,000 of each would be 12 million
      // elements, refused at the surface's end before any copy.
      {"islands times holes", odb_surface_of(2000, 2000), FeatureInterpreter::FeaturesFile, 16002, "SurfaceContours.cpp"},
      {"contours of one surface", odb_surface_of(100001, 0), FeatureInterpreter::FeaturesFile, 400002, "SurfaceContours.cpp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbFeaturesRun run(c.text, c.mode);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->line, c.line);
    EXPECT_EQ(run.failure->origin_file, c.origin);
    // The file is expected relative to the job, with a leading slash, and it differs by mode
    // because the run writes each mode's text to a different place.
    EXPECT_EQ(run.failure->file, c.mode == FeatureInterpreter::FeaturesFile
                                     ? L"/steps/pcb/layers/top/features"
                                     : L"/steps/pcb/profile");
  }
}

// Versions 0 and 1 are accepted elsewhere in these tests and 2 is refused here. The case with free
// rotation has 11 fields, as many as a complete record with orientation 0, but the angle 30 uses
// one of them. The last field, the version, is then missing, so the count must allow for the
// orientation.
TEST(OdbFeatureInterpreterTest, TextTable) {
  struct Case {
    const char* name;
    std::string record;
    bool fails;
    std::wstring text;
  } cases[] = {
      {"font named in other case", "T 0 0 standard P 0 1 1 1 'AB C' 1", false, L"AB C"},
      {"version 2", "T 0 0 standard P 0 1 1 1 'AB' 2", true, L""},
      {"character without strokes", "T 0 0 standard P 0 1 1 1 'ABD' 0", true, L""},
      {"unknown font", "T 0 0 other P 0 1 1 1 'A' 0", true, L""},
      {"too few fields after free rotation", "T 0 0 standard P 8 30 1 1 1 'A'", true, L""},
      {"size not a number", "T 0 0 standard P 0 x 1 1 'A' 0", true, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbFeaturesRun run(c.record + "\n", FeatureInterpreter::FeaturesFile, {8, 1},
                       odb_fonts_with(L"Standard", "ABC"));
    if (c.fails) {
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(run.failure->line, 1);
    } else {
      ASSERT_FALSE(run.failure);
      EXPECT_EQ(run.feature<FeaturesText>(0).text, c.text);
    }
  }
}

TEST(OdbFeatureInterpreterTest, SymbolTableUnitsAndOverwrite) {
  // The first and third records share serial 1 to show that the later one replaces the earlier,
  // name and line included. The lower-case m shows that the units letter is read in either case.
  OdbFeaturesRun run("$1 r1\n$2 r2 m\n$1 s5 I\n", FeatureInterpreter::FeaturesFile);
  ASSERT_FALSE(run.failure);
  // Without a units record the file's units stay 0. Symbol 2 still gets 1, because its own letter
  // outranks the file's units.
  EXPECT_EQ(run.target.units, 0);
  EXPECT_EQ(run.target.symbols.at(1).name, L"s5");
  EXPECT_EQ(run.target.symbols.at(1).line, 3);
  EXPECT_EQ(run.target.symbols.at(2).units, 1);
  // Before 8.0 only the legacy U record is known.
  OdbFeaturesRun legacy("U MM\n$1 r1\n", FeatureInterpreter::FeaturesFile, {7, 0});
  ASSERT_FALSE(legacy.failure);
  EXPECT_EQ(legacy.target.symbols.at(1).units, 1);
  // UNITS= is refused as a key and not as a value, hence KeyCheckers.cpp here, while UNITS=CM in
  // an 8.1 job fails in OdbParserCommon.cpp.
  OdbFeaturesRun new_units_in_old_job("UNITS=MM\n", FeatureInterpreter::FeaturesFile, {7, 0});
  ASSERT_TRUE(new_units_in_old_job.failure);
  EXPECT_EQ(new_units_in_old_job.failure->origin_file, "KeyCheckers.cpp");
}

// With two or more islands, each is followed by the holes that come after it in the file, up to
// the end of the surface. Islands A and B with holes a and b, read as A a B b, become A a b B b. A
// hole before the first island then belongs to none and is dropped. With a single island nothing
// is regrouped, so a hole may stay in front. The full circle turns one OC into two arcs, which
// gives the contour its three elements.
TEST(OdbFeatureInterpreterTest, SurfaceContourTable) {
  struct Case {
    const char* name;
    std::string contours;
    std::string expected;
  } cases[] = {
      {"square island", "OB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 0\nOE\n", "b(0,0,I)s(1,0)s(1,1)s(0,0)"},
      {"full circle", "OB 0 0 I\nOC 0 0 1 0 Y\nOE\n", "b(0,0,I)a(1,0,0)a(0,0,0)"},
      {"end 0.00009 off is closed", "OB 0 0 I\nOS 1 0\nOS 0.00009 0\nOE\n", "b(0,0,I)s(1,0)s(9e-05,0)"},
      {"OS with H", "OB 0 0 i\nOS 1 0 H\nOS 0 0\nOE\n", "b(0,0,I)s(1,0)s(0,0)"},
      {"A a B b regroups", "OB 0 0 I\nOS 9 0\nOS 0 0\nOE\nOB 1 0 H\nOS 2 0\nOS 1 0\nOE\n"
                           "OB 5 0 I\nOS 9 0\nOS 5 0\nOE\nOB 6 0 H\nOS 7 0\nOS 6 0\nOE\n",
       "b(0,0,I)s(9,0)s(0,0)|b(1,0,H)s(2,0)s(1,0)|b(6,0,H)s(7,0)s(6,0)|"
       "b(5,0,I)s(9,0)s(5,0)|b(6,0,H)s(7,0)s(6,0)"},
      {"one island keeps the order", "OB 1 0 H\nOS 2 0\nOS 1 0\nOE\nOB 0 0 I\nOS 9 0\nOS 0 0\nOE\n",
       "b(1,0,H)s(2,0)s(1,0)|b(0,0,I)s(9,0)s(0,0)"},
      {"hole before the first island dropped",
       "OB 1 0 H\nOS 2 0\nOS 1 0\nOE\nOB 0 0 I\nOS 9 0\nOS 0 0\nOE\nOB 5 0 I\nOS 9 0\nOS 5 0\nOE\n",
       "b(0,0,I)s(9,0)s(0,0)|b(5,0,I)s(9,0)s(5,0)"},
      {"two islands no hole", "OB 0 0 I\nOS 9 0\nOS 0 0\nOE\nOB 5 0 I\nOS 9 0\nOS 5 0\nOE\n",
       "b(0,0,I)s(9,0)s(0,0)|b(5,0,I)s(9,0)s(5,0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both modes must give the same polygons, so a change to contour reading has to hold for layer
    // features and for profiles.
    for (auto mode : {FeatureInterpreter::FeaturesFile, FeatureInterpreter::ProfileFile}) {
      OdbFeaturesRun run("S P 0\n" + c.contours + "SE\n", mode);
      ASSERT_FALSE(run.failure) << run.failure->line;
      ASSERT_EQ(run.target.features.size(), 1u);
      EXPECT_EQ(describe_polygons(run.feature<FeaturesSurface>(0).polygons), c.expected);
    }
  }
}

TEST(OdbFeatureInterpreterTest, RegroupedHolesShareElementsAndCopiesShare) {
  OdbFeaturesRun run("S P 0\nOB 0 0 I\nOS 9 0\nOS 0 0\nOE\nOB 1 0 H\nOS 2 0\nOS 1 0\nOE\n"
                     "OB 5 0 I\nOS 9 0\nOS 5 0\nOE\nOB 6 0 H\nOS 7 0\nOS 6 0\nOE\nSE\n");
  ASSERT_FALSE(run.failure);
  const auto& surface = run.feature<FeaturesSurface>(0);
  ASSERT_EQ(surface.polygons.size(), 5u);
  // Polygons 2 and 4 are the same hole, once behind each island. They hold the same element
  // objects, so changing an element through one polygon would change the other too.
  EXPECT_EQ(surface.polygons[2][0].get(), surface.polygons[4][0].get());
  FeaturesSurface copy = surface;
  // Copying a surface copies the pointers and not the elements. Code that wants to alter a copy on
  // its own must first replace the elements.
  EXPECT_EQ(copy.polygons[0][0].get(), surface.polygons[0][0].get());
  EXPECT_EQ(copy.line, surface.line);
}

TEST(OdbFeatureInterpreterTest, AbsentOptionalProfileLeavesTarget) {
  OdbJobWriter writer;
  OdbJob result = odb_result_for(writer);
  Features target;
  // The parser gets 1 here, which lets the file be absent, where OdbFeaturesRun passes 0. No
  // profile has been written to this job.
  FeatureInterpreter interpreter(&target, FeatureInterpreter::ProfileFile, &result, L"/steps/pcb/profile",
                                 std::make_unique<LineRecordParser>(1, std::make_shared<PassThroughOdbUnzipper>()));
  interpreter.interpret();
  EXPECT_TRUE(target.file_name.empty());
  // Since nothing was read, the target keeps its initial values; an id of 0xFFFFFFFF is what a
  // Features object has before an ID record sets it.
  EXPECT_EQ(target.id, 0xFFFFFFFFu);
  EXPECT_TRUE(target.features.empty());
}

// A suffix is a semicolon, a comma-separated list, and optionally a second semicolon with ID=.
// Either part may be empty: ";;ID=5" has no assignments and the ID 5. Because ID=-1 is refused, an
// id of -1 can stand for no ID.
TEST(OdbParserCommonTest, RecordAttributeSuffixTable) {
  struct Case {
    std::string record;
    // This is the index of the field where the suffix may start. "P 1 2" has fields 0 to 2, so 3
    // is already past the end, which means no attributes and is no error; "P 1 2 x" has a field
    // there that is not a semicolon and fails.
    size_t first;
    std::vector<std::wstring> assignments;
    std::int32_t id;
    bool fails;
  } cases[] = {
      {"P 1 2", 3, {}, -1, false},
      {"P 1 2;", 3, {}, -1, false},
      {"P 1 2;;ID=5", 3, {}, 5, false},
      {"P 1 2;1=0.5,3;ID=12", 3, {L"1=0.5", L"3"}, 12, false},
      {"P 1 2;1=0.5;id=7", 3, {L"1=0.5"}, 7, false},
      {"P 1 2;1=0.5;", 3, {L"1=0.5"}, -1, false},
      {"P 1 2;1=0.5;ID=12 x", 3, {}, -1, true},
      {"P 1 2;1=0.5;12", 3, {}, -1, true},
      {"P 1 2;1=0.5;ID=-1", 3, {}, -1, true},
      {"P 1 2 x", 3, {}, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto file = parse_line_records(c.record + "\n");
    RecordAttributes attributes;
    const auto failure = odb_failure_of([&] { attributes = read_record_attributes(file.records[0], c.first); });
    if (c.fails) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->line, 1);
    } else {
      ASSERT_FALSE(failure);
      EXPECT_EQ(attributes.assignments, c.assignments);
      EXPECT_EQ(attributes.id, c.id);
    }
  }
}

TEST(OdbParserCommonTest, LookupAndHeaderReaders) {
  const auto file = parse_line_records("@12 .smd\n&3 one  two\n&3\n#@4 .pad\nUNITS=mm\nU INCH\nID=9\n@x y\n");
  const auto& r = file.records;
  auto name = read_attribute_name(r[0]);
  EXPECT_EQ(name.serial, 12u);
  EXPECT_EQ(name.text, L".smd");
  auto text = read_attribute_text(r[1]);
  EXPECT_EQ(text.serial, 3u);
  EXPECT_EQ(text.text, L"one two");
  EXPECT_EQ(read_attribute_text(r[2]).text, L"");
  EXPECT_EQ(read_attribute_name(r[3]).serial, 4u);
  EXPECT_EQ(read_units_record(r[4]), OdbUnits::Millimetre);
  EXPECT_EQ(read_legacy_units_record(r[5]), OdbUnits::Inch);
  EXPECT_EQ(read_id_record(r[6]), 9u);
  const auto bad = odb_failure_of([&] { read_attribute_name(r[7]); });
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->line, 8);
  // The condition states what must not hold: true throws and false passes.
  EXPECT_TRUE(odb_failure_of([] { require_not(true, 4); }));
  EXPECT_FALSE(odb_failure_of([] { require_not(false, 4); }));
}
