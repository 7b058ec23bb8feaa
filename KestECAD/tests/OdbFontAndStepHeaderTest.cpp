// Stroke fonts and step headers read from written job trees.

#include <gtest/gtest.h>

#include <cmath>

#include "KestECAD/src/OdbImport/Parser/FontInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/StepHeaderInterpreter.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

const char* const odb_font_head = "XSIZE 0.5\nYSIZE 1\nOFFSET 0.1\n";

// The constructor does the whole run: it writes the text as a font, reads it back and keeps either
// the filled job or the failure, so a test only has to look at the members afterwards.
struct OdbFontRun {
  OdbJobWriter writer;
  OdbJob result;
  std::optional<OdbFailure> failure;

  explicit OdbFontRun(const std::string& text) {
    const auto relative = writer.write_font("standard", text);
    result = odb_result_for(writer);
    // The interpreter fills `result` through the pointer, which is how strokes read before a
    // failure, and the font itself, can still be examined after it.
    FontInterpreter interpreter(&result, relative,
                                std::make_unique<LineRecordParser>(0, std::make_shared<PassThroughOdbUnzipper>()));
    // The root is passed along so that the failure names its file relative to the job, as in
    // /fonts/standard, whatever directory the writer uses. The optional stays empty when nothing
    // is thrown.
    failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
  }
  const std::vector<OdbFontStroke>& strokes(char c) const {
    // The table starts at the blank, code 32, so 'A' (65) is entry 33 and 'B' entry 34. Callers
    // must pass 32 or above, since a smaller code would turn into a huge index in the cast.
    return result.fonts.at(0).characters[static_cast<size_t>(c - 32)];
  }
};

}  // namespace

TEST(OdbFontInterpreterTest, StrokesAreNormalised) {
  // Sizes 0.5 and 1 differ on purpose of the check: swapping the two axes would change the
  // expected coordinates. The second stroke has no length but still has to be kept, and the
  // lower-case n and s must be accepted.
  OdbFontRun run(std::string(odb_font_head) +
                 "CHAR A\nLINE 0 0 0.25 0.5 n s 0.012\nLINE 0 0 0 0 P R 0.1\nECHAR\nCHAR B\nECHAR\n");
  ASSERT_FALSE(run.failure);
  const OdbFont& font = run.result.fonts.at(0);
  EXPECT_EQ(font.path, L"/fonts/standard");
  EXPECT_EQ(font.name, L"standard");
  EXPECT_EQ(font.x_size, 0.5);
  EXPECT_EQ(font.offset, 0.1);
  ASSERT_EQ(run.strokes('A').size(), 2u);
  const auto& s = run.strokes('A')[0];
  // Coordinates are divided by the character size and moved by one half. The end x of 0.25 gives
  // 0.25 / 0.5 + 0.5 = 1.0, the end y of 0.5 gives 0.5 / 1 + 0.5 = 1.0, and the zero start lands
  // on 0.5. The OFFSET of 0.1 does not enter.
  EXPECT_DOUBLE_EQ(s.start_x, 0.5);
  EXPECT_DOUBLE_EQ(s.start_y, 0.5);
  EXPECT_DOUBLE_EQ(s.end_x, 1.0);
  EXPECT_DOUBLE_EQ(s.end_y, 1.0);
  EXPECT_EQ(s.polarity, 1);
  EXPECT_EQ(s.shape, 1);
  // The width is kept as written, not divided by the size like the coordinates, so an exact
  // comparison is right here.
  EXPECT_EQ(s.width, 0.012);
  // A block without strokes and a character that has no block at all both read back as an empty
  // list.
  EXPECT_TRUE(run.strokes('B').empty());
  EXPECT_TRUE(run.strokes(' ').empty());
}

TEST(OdbFontInterpreterTest, CaseTable) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t fail_line;  // -1 passes
    // The source file that raised the failure tells two kinds of refusal apart that may share a
    // line: record layout comes from KeyCheckers.cpp, unusable values from FontInterpreter.cpp.
    const char* origin;
  } cases[] = {
      {"empty file", "", -1, ""},
      {"two records only", "XSIZE 0\nYSIZE x\n", -1, ""},
      {"XSIZE 0 is refused at its record", "XSIZE 0\nYSIZE 1\nOFFSET 0\n", 1, "FontInterpreter.cpp"},
      {"YSIZE 0 is refused at its record", "XSIZE 1\nYSIZE 0\nOFFSET 0\n", 2, "FontInterpreter.cpp"},
      {"size not a number", "XSIZE 1\nYSIZE 1\nOFFSET o\n", 3, "FontInterpreter.cpp"},
      {"LINE with seven fields", std::string(odb_font_head) + "CHAR A\nLINE 0 0 1 1 P R\nECHAR\n", 5, "KeyCheckers.cpp"},
      {"character defined twice", std::string(odb_font_head) +
           "CHAR A\nLINE 0 0 1 1 P R 0.1\nECHAR\nCHAR A\nECHAR\n", 7, "FontInterpreter.cpp"},
      {"empty block does not count", std::string(odb_font_head) + "CHAR A\nECHAR\nCHAR A\nECHAR\n", -1, ""},
      {"block without ECHAR", std::string(odb_font_head) + "CHAR A\nCHAR B\nECHAR\n", 5, "KeyCheckers.cpp"},
      {"CHAR of two characters", std::string(odb_font_head) + "CHAR AB\nECHAR\n", 4, "FontInterpreter.cpp"},
      {"CHAR non-ASCII", std::string(odb_font_head) + "CHAR \xE9\nECHAR\n", 4, "FontInterpreter.cpp"},
      {"bad polarity", std::string(odb_font_head) + "CHAR A\nLINE 0 0 1 1 X R 0.1\nECHAR\n", 5, "FontInterpreter.cpp"},
      {"bad shape", std::string(odb_font_head) + "CHAR A\nLINE 0 0 1 1 P Q 0.1\nECHAR\n", 5, "FontInterpreter.cpp"},
      {"bad coordinate", std::string(odb_font_head) + "CHAR A\nLINE 0 y 1 1 P R 0.1\nECHAR\n", 5, "FontInterpreter.cpp"},
      {"bad width", std::string(odb_font_head) + "CHAR A\nLINE 0 0 1 1 P R w\nECHAR\n", 5, "FontInterpreter.cpp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbFontRun run(c.text);
    ASSERT_EQ(run.result.fonts.size(), 1u);  // the font stays in the list, also on failure
    if (c.fail_line < 0) {
      EXPECT_FALSE(run.failure);
    } else {
      // This must stop the test on an empty optional, because the next lines dereference it. It
      // leaves the whole test, so the cases after it do not run either.
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(run.failure->file, L"/fonts/standard");
      EXPECT_EQ(run.failure->line, c.fail_line);
      EXPECT_EQ(run.failure->origin_file, c.origin);
    }
  }
}

namespace {

std::string odb_repeat_block(const std::string& extra, const std::string& angle = "0",
                             bool with_nx = true) {
  return "STEP-REPEAT {\nNAME=pcb\nX=1\nY=2\nDX=3\nDY=4\n" + std::string(with_nx ? "NX=2\n" : "") +
         "NY=-1\nANGLE=" + angle + "\nMIRROR=NO\n" + extra + "}\n";
}

struct OdbHeaderRun {
  OdbJobWriter writer;
  OdbJob result;
  OdbStepHeader header;
  std::optional<OdbFailure> failure;

  // The version is put into the job before the header is read, because the accepted keys depend on
  // it: UNITS, for example, is refused in 7.x and read in 8.x.
  OdbHeaderRun(const std::string& text, std::uint32_t major, std::uint32_t minor = 0) {
    const auto relative = writer.write_stephdr("pcb", text);
    result = odb_result_for(writer, major, minor);
    StepHeaderInterpreter interpreter(
        &header, &result, relative,
        std::make_unique<StructuredTextParser>(1, std::make_shared<PassThroughOdbUnzipper>()));
    failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
  }
};

}  // namespace

TEST(OdbStepHeaderInterpreterTest, ReadsHeaderAndRepeats) {
  OdbHeaderRun run("X_DATUM=1.5\nY_ORIGIN=-2\nONLINE_DRC_MODE=x\n" +
                       odb_repeat_block("FLIP=yes\n", "360") + "step-repeat {\nNAME=b\nX=0\nY=0\nDX=0\nDY=0\n"
                       "NX=0\nNY=0\nANGLE=-360\nMIRROR=YES\nUNITS=INCH\n}\nUNITS=MM\n",
                   8, 1);
  ASSERT_FALSE(run.failure);
  const auto& h = run.header;
  EXPECT_EQ(h.path, L"/steps/pcb/stephdr");
  EXPECT_EQ(h.units, OdbUnits::Millimetre);
  EXPECT_EQ(h.datum_x, 1.5);
  EXPECT_EQ(h.origin_y, -2.0);
  ASSERT_EQ(h.step_repeats.size(), 2u);
  const auto& a = h.step_repeats[0];
  EXPECT_EQ(a.line, 4);
  EXPECT_EQ(a.name, L"pcb");
  EXPECT_EQ(a.nx, 2);
  // Negative counts are kept with their sign, and the second block shows that zero counts are
  // accepted too.
  EXPECT_EQ(a.ny, -1);
  // Degrees become radians, and a full turn is kept as 2π, not folded to 0. Both 360 and -360 are
  // still in range, while the failure table refuses 360.5.
  EXPECT_DOUBLE_EQ(a.angle, 2 * M_PI);
  EXPECT_TRUE(a.flip);
  EXPECT_FALSE(a.mirror);
  EXPECT_EQ(a.units, OdbUnits::Millimetre);  // UNITS after the blocks still counts
  const auto& b = h.step_repeats[1];
  EXPECT_DOUBLE_EQ(b.angle, -2 * M_PI);
  EXPECT_TRUE(b.mirror);
  EXPECT_FALSE(b.flip);
  // A block's own UNITS wins over the header's MM.
  EXPECT_EQ(b.units, OdbUnits::Inch);
}

TEST(OdbStepHeaderInterpreterTest, FailureTable) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t major;
    std::int32_t fail_line;
    const char* origin;
  } cases[] = {
      {"ANGLE 360.5", odb_repeat_block("", "360.5"), 8, 9, "StepHeaderInterpreter.cpp"},
      {"ANGLE not a number", odb_repeat_block("", "x"), 8, 9, "StepHeaderInterpreter.cpp"},
      {"NX missing", odb_repeat_block("", "0", false), 8, 1, "KeyCheckers.cpp"},
      {"block named STEP", "STEP {\nNAME=a\n}\n", 8, 1, "StepHeaderInterpreter.cpp"},
      {"DRC_MODE", "DRC_MODE=1\n", 8, 1, "StepHeaderInterpreter.cpp"},
      {"FLIP NO in 6.x", odb_repeat_block("FLIP=NO\n"), 6, 11, "StepHeaderInterpreter.cpp"},
      {"FLIP maybe", odb_repeat_block("FLIP=MAYBE\n"), 8, 11, "StepHeaderInterpreter.cpp"},
      {"block UNITS in 7.x", odb_repeat_block("UNITS=MM\n"), 7, 11, "StepHeaderInterpreter.cpp"},
      {"top UNITS in 7.x", "UNITS=MM\n", 7, 1, "StepHeaderInterpreter.cpp"},
      {"top UNITS unknown", "UNITS=FT\n", 8, 1, "StepHeaderInterpreter.cpp"},
      {"NX not an integer", "STEP-REPEAT {\nNX=1.5\n}\n", 8, 2, "StepHeaderInterpreter.cpp"},
      {"MIRROR Y", "STEP-REPEAT {\nMIRROR=Y\n}\n", 8, 2, "StepHeaderInterpreter.cpp"},
      {"unlisted key in a block", "STEP-REPEAT {\nCOLOR=1\n}\n", 8, 2, "KeyCheckers.cpp"},
      {"ID not unsigned", "ID=-4\n", 8, 1, "StepHeaderInterpreter.cpp"},
      {"datum not a number", "X_DATUM=a\n", 8, 1, "StepHeaderInterpreter.cpp"},
      // A step placed 10,000 x 10,000 times, or more copies than allowed over several blocks,
      // is refused at the block before any copy is made.
      {"10,000 x 10,000 copies", "STEP-REPEAT {\nNAME=pcb\nX=0\nY=0\nDX=1\nDY=1\nNX=10000\nNY=10000\nANGLE=0\n"
       "MIRROR=NO\n}\n", 8, 1, "StepHeaderInterpreter.cpp"},
      {"copies over two blocks", "STEP-REPEAT {\nNAME=pcb\nX=0\nY=0\nDX=1\nDY=1\nNX=500\nNY=100\nANGLE=0\n"
       "MIRROR=NO\n}\nSTEP-REPEAT {\nNAME=pcb\nX=0\nY=0\nDX=1\nDY=1\nNX=100\nNY=501\nANGLE=0\nMIRROR=NO\n}\n",
       8, 12, "StepHeaderInterpreter.cpp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbHeaderRun run(c.text, c.major);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->file, L"/steps/pcb/stephdr");
    EXPECT_EQ(run.failure->line, c.fail_line);
    EXPECT_EQ(run.failure->origin_file, c.origin);
  }
}

TEST(OdbStepHeaderInterpreterTest, AcceptedOddities) {
  // An empty FLIP passes in 6.x although FLIP=NO is refused there, so it is the value and not the
  // key alone that is judged.
  OdbHeaderRun empty_flip(odb_repeat_block("FLIP=\n"), 6);
  EXPECT_FALSE(empty_flip.failure);
  OdbHeaderRun angle_message(odb_repeat_block("", "360.5"), 8);
  ASSERT_TRUE(angle_message.failure);
  // The recorded file is relative to the job, so the root is put back in front before the
  // exception is built; the message is then expected to drop it again.
  OdbImportExceptionRelease e(KEST_ODB_SITE, angle_message.writer.root() + angle_message.failure->file,
                              angle_message.failure->line);
  EXPECT_EQ(e.user_message(angle_message.writer.root()),
            L"Error parsing ODB++ file: /steps/pcb/stephdr:9");

  // An absent header leaves the step's header untouched.
  OdbJobWriter writer;
  OdbJob result = odb_result_for(writer);
  OdbStepHeader header;
  // A value that differs from a fresh header, so that a reset by the interpreter would show.
  header.datum_x = 7.0;
  StepHeaderInterpreter absent(&header, &result, L"/steps/pcb/stephdr",
                               std::make_unique<StructuredTextParser>(1, std::make_shared<PassThroughOdbUnzipper>()));
  // Called without the failure helper, so an exception for the absent file would fail the test.
  absent.interpret();
  EXPECT_EQ(header.datum_x, 7.0);
  EXPECT_TRUE(header.path.empty());
}
