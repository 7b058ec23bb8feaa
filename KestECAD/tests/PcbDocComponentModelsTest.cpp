// Component models of ASCII PcbDoc files: components, embedded bodies, their placement
// relative to the component and the records refused.

#include <gtest/gtest.h>

#include "KestECAD/src/ModelMatching/PcbDocComponentModels.h"
#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"

using namespace KestECAD;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;
using KestMath::Vec3d;

namespace {

// Writes small ASCII PcbDoc texts to a file, reads them through the import into a matching table,
// and checks which pattern got which model, with what placement, or which error text came out. The
// record builders for components and bodies put the same decimal id on both sides, and that id is
// the link the reader joins on. The tests are tables of cases covering placement, entries kept or
// dropped, patterns with conflicting models, and refusals. Cases share no state: each builds its
// own text and its own file fixture.
std::string pcb_component(int id, const std::string& fields) {
  return "|RECORD=Component|ID=" + std::to_string(id) + "|" + fields + "\n";
}

// The body is linked by COMPONENT to the ID of a component record. MODEL.EMBED is written as
// upper-case TRUE because a body with True is skipped, as one case of EntriesTable shows.
std::string pcb_body(int id, const std::string& fields) {
  return "|RECORD=ComponentBody|MODEL.EMBED=TRUE|COMPONENT=" + std::to_string(id) + "|" + fields + "\n";
}

const std::string pcb_placed_body =
    "MODEL.NAME=res.step|MODEL.2D.X=1100mil|MODEL.2D.Y=2000mil|MODEL.3D.DZ=10mil|"
    "MODEL.3D.ROTX=0|MODEL.3D.ROTY=0|MODEL.3D.ROTZ=0";

EdaNameMatchings read_models_text(const RuleFiles& files, const std::string& text) {
  return read_pcb_doc_component_models(make_pcb_doc_import(files.write("b.PcbDoc", text)));
}

// A failed ASSERT_TRUE returns from this helper only, so an absent vector is never dereferenced,
// but the calling test goes on to its next check.
void expect_near_vec(const std::optional<Vec3d>& actual, const Vec3d& expected) {
  ASSERT_TRUE(actual);
  EXPECT_NEAR(actual->x, expected.x, 1e-12);
  EXPECT_NEAR(actual->y, expected.y, 1e-12);
  EXPECT_NEAR(actual->z, expected.z, 1e-12);
}

}  // namespace

// Expected offsets are in millimetres, relative to the component and turned back by its rotation.
// On top, the body's (2.54, 0) under a component turned by 90 becomes (0, -2.54) and the angle 0 -
// 90 wraps to 270. On the bottom the same records give +2.54 and 90. The last case wraps -90 to
// 270, 720.5 to 0.5 and 360 to 0.
TEST(PcbDocComponentModelsTest, PlacementTable) {
  struct Case {
    const char* name;
    std::string component_fields, body_fields;
    Vec3d offset, rotation;
  } cases[] = {
      {"top side", "LAYER=TOP|PATTERN=R1|X=1000mil|Y=2000mil|ROTATION=9.00000000000000E+0001",
       pcb_placed_body, {0, -2.54, 0.254}, {0, 0, 270}},
      {"bottom side", "LAYER=BOTTOM|PATTERN=R1|X=1000mil|Y=2000mil|ROTATION=90", pcb_placed_body,
       {0, 2.54, 0.254}, {0, 0, 90}},
      {"no rotation, angles wrapped", "LAYER=TOP|PATTERN=R1|X=0mil|Y=0mil|ROTATION=0",
       "MODEL.NAME=res.step|MODEL.2D.X=10mil|MODEL.2D.Y=20mil|MODEL.3D.DZ=0mil|MODEL.3D.ROTX=-90|"
       "MODEL.3D.ROTY=720.5|MODEL.3D.ROTZ=360",
       {0.254, 0.508, 0}, {270, 0.5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    const EdaNameMatchings m = read_models_text(files, pcb_component(7, c.component_fields) + pcb_body(7, c.body_fields));
    // The entry is stored under part name "*", so asking for an arbitrary name such as ANY must
    // still find it.
    const EdaNameMatching* found = m.find(L"R1", L"ANY");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->part_name, L"*");
    EXPECT_EQ(found->model_file, L"res.step");
    expect_near_vec(found->offset, c.offset);
    expect_near_vec(found->rotation, c.rotation);
  }
}

// The first case gives two components the id 1, yet no duplicate is reported, because the one on
// TOPSOLDER is dropped before its id counts. In the last case the Board record passes with an X
// that has no unit, while the Component with ID=x makes the whole read fail.
TEST(PcbDocComponentModelsTest, EntriesTable) {
  // Holds no coordinates, so entries made from it carry no offset.
  const std::string body = "MODEL.NAME=m.step";
  struct Case {
    const char* name;
    std::string text;
    std::wstring expected;  // "package=model[+placed]" sorted, or "" for none
  } cases[] = {
      {"solder layers are skipped and no duplicate",
       pcb_component(1, "LAYER=TOPSOLDER|PATTERN=P") + pcb_component(1, "LAYER=TOP|PATTERN=Q") + pcb_body(1, body),
       L"Q=m.step;"},
      {"X and Y without ROTATION and without LAYER", pcb_component(1, "PATTERN=P|X=1mil|Y=1mil") + pcb_body(1, body),
       L"P=m.step;"},
      {"blanks in the pattern", pcb_component(1, "PATTERN=SO 8 W") + pcb_body(1, body), L"SO_8_W=m.step;"},
      {"embedding in another case is skipped",
       pcb_component(1, "PATTERN=P") + "|RECORD=ComponentBody|MODEL.EMBED=True|COMPONENT=1|MODEL.NAME=x\n", L""},
      {"body without parsable component", pcb_component(1, "PATTERN=P") + "|RECORD=ComponentBody|MODEL.EMBED=TRUE|COMPONENT=abc\n" +
           "|RECORD=ComponentBody|MODEL.EMBED=TRUE|COMPONENT=01|MODEL.NAME=x\n",
       L""},
      {"empty model name is skipped", pcb_component(1, "PATTERN=P") + pcb_body(1, "MODEL.NAME= "), L""},
      {"two different bodies remove the model",
       pcb_component(1, "PATTERN=P") + pcb_body(1, "MODEL.NAME=a") + pcb_body(1, "MODEL.NAME=b") +
           pcb_body(1, "MODEL.NAME=a"),
       L""},
      {"two equal bodies count once", pcb_component(1, "PATTERN=P") + pcb_body(1, body) + pcb_body(1, body),
       L"P=m.step;"},
      {"a coordinate with a blank before mil leaves no placement",
       pcb_component(1, "LAYER=TOP|PATTERN=P|X=1 mil|Y=1mil|ROTATION=0") +
           pcb_body(1, "MODEL.NAME=m.step|MODEL.2D.X=1mil|MODEL.2D.Y=1mil|MODEL.3D.DZ=1mil|MODEL.3D.ROTX=0|"
                       "MODEL.3D.ROTY=0|MODEL.3D.ROTZ=0"),
       L"P=m.step;"},
      {"a body coordinate in mm leaves no placement",
       pcb_component(1, "LAYER=TOP|PATTERN=P|X=1mil|Y=1mil|ROTATION=0") +
           pcb_body(1, "MODEL.NAME=m.step|MODEL.2D.X=1mm|MODEL.2D.Y=1mil|MODEL.3D.DZ=1mil|MODEL.3D.ROTX=0|"
                       "MODEL.3D.ROTY=0|MODEL.3D.ROTZ=0"),
       L"P=m.step;"},
      {"components without body give nothing", pcb_component(1, "PATTERN=P"), L""},
      {"bodies only", pcb_body(1, body), L""},
      {"other records are not read", "|RECORD=Board|X=1\n|RECORD=Component|ID=x\n" + pcb_component(2, "PATTERN=P"),
       L"FAIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    std::wstring out;
    // A refused file replaces whatever was collected so far by FAIL, which lets one table hold
    // both results and refusals.
    try {
      for (const EdaNameMatching& e : read_models_text(files, c.text).sorted_entries())
        out += e.package_name + L"=" + e.model_file + (e.offset ? L"+placed" : L"") + L";";
    } catch (const std::runtime_error&) {
      out = L"FAIL";
    }
    // No expected text holds "+placed". A coordinate that cannot be read, such as "1 mil" or
    // "1mm", must cost the entry its whole placement but not its model.
    EXPECT_EQ(out, c.expected);
  }
}

// Components 1 and 2 give pattern P the models a and b, which conflict. Components 3 and 4 give Q
// the same model twice, which does not.
TEST(PcbDocComponentModelsTest, AmbiguousPatterns) {
  RuleFiles files;
  const EdaNameMatchings m = read_models_text(
      files, pcb_component(1, "PATTERN=P") + pcb_body(1, "MODEL.NAME=a") + pcb_component(2, "PATTERN=P") +
                 pcb_body(2, "MODEL.NAME=b") + pcb_component(3, "PATTERN=Q") + pcb_body(3, "MODEL.NAME=q") +
                 pcb_component(4, "PATTERN=Q") + pcb_body(4, "MODEL.NAME=q"));
  // One pattern is counted as invalid, not the two components that disagree about it.
  EXPECT_EQ(m.invalid_count(), 1u);
  EXPECT_EQ(m.find(L"P", L"X"), nullptr);
  ASSERT_NE(m.find(L"Q", L"X"), nullptr);
}

TEST(PcbDocComponentModelsTest, FailuresTable) {
  struct Case {
    const char* name;
    // Two cases differ narrowly from accepted ones in EntriesTable. A component without LAYER
    // passes while ROTATION is absent, but fails once X, Y and ROTATION are all given. A blank
    // MODEL.NAME only skips the body, whereas an absent one is an error, even when no component
    // has the body's id.
    std::string text;
    std::string expected;
  } cases[] = {
      {"missing ID", "\n|RECORD=Component|PATTERN=P\n", "missing ID in line 2"},
      {"ID with a sign", "|RECORD=Component|ID=+1|PATTERN=P\n", "missing ID in line 1"},
      {"invalid layer", "|RECORD=Component|ID=1|LAYER=top|PATTERN=P\n", "invalid layer top in line 1"},
      {"missing PATTERN", "|RECORD=Component|ID=1|LAYER=TOP\n", "missing PATTERN in line 1"},
      {"duplicate ID", pcb_component(5, "PATTERN=P") + pcb_component(5, "PATTERN=Q"),
       "duplicate component id 5 in line 2"},
      {"missing layer with placement", pcb_component(1, "PATTERN=P|X=1mil|Y=1mil|ROTATION=0"), "missing layer in line 1"},
      {"missing MODEL.NAME", pcb_body(3, "MODEL.X=1"), "missing MODEL.NAME in line 1"},
      {"compound document", "\xD0\xCF\x11\xE0", "only PcbDoc files in ASCII representation can be used!"},
      {"keyless assignment", "|RECORD=Component|=1\n", "Invalid assignment '=1' in line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    EXPECT_EQ(runtime_error_of([&] { read_models_text(files, c.text); }),
              "Failed to parse Altium PcbDoc file: " + c.expected);
  }
  RuleFiles files;
  // A path that was never written fails with the same prefix as a parse error, so callers see one
  // form of message.
  EXPECT_EQ(runtime_error_of([&] { read_pcb_doc_component_models(make_pcb_doc_import(files.missing("x"))); }),
            "Failed to parse Altium PcbDoc file: file does not exist");
}
