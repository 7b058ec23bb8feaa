// The job info and attribute list interpreters over written job trees.

#include <gtest/gtest.h>

#include "KestECAD/src/OdbImport/Parser/JobInterpreters.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

// The requirement 1 lets the file be absent, which the tests on absent files rely on. A new parser
// is made per call because an interpreter takes ownership of its own.
std::unique_ptr<StructuredTextParser> odb_optional_text_parser() {
  return std::make_unique<StructuredTextParser>(1, std::make_shared<PassThroughOdbUnzipper>());
}

const char* const odb_info_81 = "ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\n";
const char* const odb_info_70 = "ODB_VERSION_MAJOR=7\nODB_VERSION_MINOR=0\n";

}  // namespace

// UNITS is judged by the version even when it stands before it, so the version must be known
// before the units are checked. Keys are matched without regard to case. Of several job names the
// last one that is not empty wins, whereas a repeated SAVE_APP is refused at its second line: 3
// for the first, 4 for the repeat.
TEST(OdbInfoInterpreterTest, CaseTable) {
  struct Case {
    const char* name;
    std::string text;
    // Compared on success only, like the units and the job name; in the failing cases these are
    // just fillers.
    std::uint32_t major, minor;
    OdbUnits units;
    std::wstring job_name;
    std::int32_t fail_line;  // -1 passes, 0 fails without a line
    const char* fail_origin;
  } cases[] = {
      {"units MM in 8.1", std::string(odb_info_81) + "UNITS=MM\n", 8, 1, OdbUnits::Millimetre, L"", -1, ""},
      {"units before the version", "UNITS=mm\n" + std::string(odb_info_81), 8, 1, OdbUnits::Millimetre, L"", -1, ""},
      {"units MM in 7.0", std::string(odb_info_70) + "UNITS=MM\n", 0, 0, OdbUnits::Inch, L"", 3, "JobInterpreters.cpp"},
      {"units word unknown", std::string(odb_info_81) + "UNITS=MIL\n", 0, 0, OdbUnits::Inch, L"", 3, "JobInterpreters.cpp"},
      {"lower-case keys", "odb_version_major=8\nOdb_Version_Minor=2\njob_name=Board_1\n", 8, 2, OdbUnits::Inch, L"Board_1", -1, ""},
      {"later name wins", std::string(odb_info_81) + "JOB_NAME=a\nPRODUCT_MODEL_NAME=b\n", 8, 1, OdbUnits::Inch, L"b", -1, ""},
      {"empty JOB_NAME is passed over", std::string(odb_info_81) + "JOB_NAME=\n", 8, 1, OdbUnits::Inch, L"", -1, ""},
      {"64-character job name", std::string(odb_info_81) + "JOB_NAME=" + std::string(64, 'j') + "\n", 8, 1, OdbUnits::Inch, std::wstring(64, L'j'), -1, ""},
      {"65-character job name", std::string(odb_info_81) + "JOB_NAME=" + std::string(65, 'j') + "\n", 0, 0, OdbUnits::Inch, L"", 3, "JobInterpreters.cpp"},
      {"job name with blank", std::string(odb_info_81) + "JOB_NAME=a b\n", 0, 0, OdbUnits::Inch, L"", 3, "JobInterpreters.cpp"},
      {"vendor key fails in the second pass", std::string(odb_info_81) + "VENDOR=1\n", 0, 0, OdbUnits::Inch, L"", 3, "KeyCheckers.cpp"},
      {"minor missing", "ODB_VERSION_MAJOR=8\n", 0, 0, OdbUnits::Inch, L"", 0, "KeyCheckers.cpp"},
      {"major not a number", "ODB_VERSION_MAJOR=x\nODB_VERSION_MINOR=1\n", 0, 0, OdbUnits::Inch, L"", 1, "JobInterpreters.cpp"},
      {"MAX_UID in 8.1", std::string(odb_info_81) + "MAX_UID=17\n", 8, 1, OdbUnits::Inch, L"", -1, ""},
      {"MAX_UID in 7.0", std::string(odb_info_70) + "MAX_UID=17\n", 0, 0, OdbUnits::Inch, L"", 3, "JobInterpreters.cpp"},
      {"MAX_UID negative", std::string(odb_info_81) + "MAX_UID=-1\n", 0, 0, OdbUnits::Inch, L"", 3, "JobInterpreters.cpp"},
      {"listed key twice", std::string(odb_info_81) + "SAVE_APP=a\nSAVE_APP=b\n", 0, 0, OdbUnits::Inch, L"", 4, "KeyCheckers.cpp"},
      {"named block", std::string(odb_info_81) + "B {\n}\n", 0, 0, OdbUnits::Inch, L"", 3, "FileParser.cpp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJobWriter writer;
    writer.write_info(c.text);
    OdbJob result = odb_result_for(writer);
    // Starting from the other unit makes the reset to inch visible; a job already in inch would
    // pass even if nothing were set.
    result.units = OdbUnits::Millimetre;  // a file without UNITS sets inch
    InfoInterpreter interpreter(&result, odb_optional_text_parser());
    const auto failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
    if (c.fail_line < 0) {
      ASSERT_FALSE(failure);
      EXPECT_EQ(result.version, OdbVersion(c.major, c.minor));
      EXPECT_EQ(result.units, c.units);
      EXPECT_EQ(result.job_name, c.job_name);
    } else {
      // Has to end the test on an empty optional, as the checks below dereference it.
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->file, L"/misc/info");
      EXPECT_EQ(failure->line, c.fail_line);
      EXPECT_EQ(failure->origin_file, c.fail_origin);
    }
  }
}

// The job is built directly here, so the values checked are its own defaults of version 8.1, inch
// and no name.
TEST(OdbInfoInterpreterTest, AbsentFileKeepsDefaults) {
  OdbJobWriter writer;
  OdbJob result;
  // The interpreter is given no path of its own, so the job's root must be set before it runs.
  result.path = writer.root();
  InfoInterpreter interpreter(&result, odb_optional_text_parser());
  interpreter.interpret();
  EXPECT_EQ(result.version, OdbVersion(8, 1));
  EXPECT_EQ(result.units, OdbUnits::Inch);
  EXPECT_TRUE(result.job_name.empty());
}

// Version 6.2 is read on with one warning, while 7.0 gives none, so the boundary for the warning
// lies between these two.
TEST(OdbInfoInterpreterTest, OldVersionWarns) {
  struct Case {
    std::string text;
    std::vector<std::wstring> warnings;
  } cases[] = {
      {"ODB_VERSION_MAJOR=6\nODB_VERSION_MINOR=2\nJOB_NAME=old\n",
       {L"Unsupported ODB++ Version 6.2 found: correct behavior not guaranteed!"}},
      {odb_info_70, {}},
  };
  for (const auto& c : cases) {
    // Made before the interpreter runs so that it catches the warning, and anew per case so that
    // one case's warnings do not reach the next.
    OdbWarningRecorder recorder;
    OdbJobWriter writer;
    writer.write_info(c.text);
    OdbJob result = odb_result_for(writer);
    InfoInterpreter interpreter(&result, odb_optional_text_parser());
    ASSERT_NO_THROW(interpreter.interpret());
    EXPECT_EQ(recorder.warnings(), c.warnings);
  }
}

// Attribute names keep their case, so A and a are two entries, and a repeated name keeps its first
// value: A=1 then A=2 leaves 1. UNITS follows other rules: it is matched in any case, refused at
// its second occurrence and stored as a unit, not as an attribute.
TEST(OdbAttributeListInterpreterTest, CaseTable) {
  using Map = std::map<std::wstring, std::wstring>;
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t major;
    OdbUnits units;
    // A leading dot sends an attribute to the system map and is cut off: .board_thickness is
    // stored as board_thickness. A dot alone therefore leaves an empty name, which is still
    // stored, as is an empty value.
    Map system, user;
    std::int32_t fail_line;
    const char* fail_origin;
  } cases[] = {
      {"system attribute", ".board_thickness=1.6\n", 8, OdbUnits::Inch, {{L"board_thickness", L"1.6"}}, {}, -1, ""},
      {"empty UNITS keeps job units", "UNITS=\n", 8, OdbUnits::Inch, {}, {}, -1, ""},
      {"UNITS MM", "units=mm\nA=1\n", 8, OdbUnits::Millimetre, {}, {{L"A", L"1"}}, -1, ""},
      {"UNITS MM in 7.0", "UNITS=MM\n", 7, OdbUnits::Inch, {}, {}, 1, "JobInterpreters.cpp"},
      {"UNITS word unknown", "UNITS=FOOT\n", 8, OdbUnits::Inch, {}, {}, 1, "JobInterpreters.cpp"},
      {"UNITS twice", "UNITS=MM\nUnits=INCH\n", 8, OdbUnits::Inch, {}, {}, 2, "KeyCheckers.cpp"},
      {"first value wins, case separates", "A=1\nA=2\na=3\n", 8, OdbUnits::Inch, {}, {{L"A", L"1"}, {L"a", L"3"}}, -1, ""},
      {"dot alone and empty value", ".=x\nB=\n", 8, OdbUnits::Inch, {{L"", L"x"}}, {{L"B", L""}}, -1, ""},
      {"named block", "A=1\nBLK {\n}\n", 8, OdbUnits::Inch, {}, {}, 2, "FileParser.cpp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJobWriter writer;
    const auto relative = writer.write_step_attrlist("pcb", c.text);
    // The major version comes from the case, since UNITS is accepted in 8.0 but refused in 7.0.
    OdbJob result = odb_result_for(writer, c.major, 0);
    OdbAttributeList target;
    AttributeListInterpreter interpreter(&target, &result, relative, odb_optional_text_parser());
    const auto failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
    if (c.fail_line < 0) {
      ASSERT_FALSE(failure);
      // The target learns its path from the read itself; it is not set by the test.
      EXPECT_EQ(target.path, L"/steps/pcb/attrlist");
      EXPECT_EQ(target.units, c.units);
      EXPECT_EQ(target.system_attributes, c.system);
      EXPECT_EQ(target.user_attributes, c.user);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->file, L"/steps/pcb/attrlist");
      EXPECT_EQ(failure->line, c.fail_line);
      EXPECT_EQ(failure->origin_file, c.fail_origin);
    }
  }
}

TEST(OdbAttributeListInterpreterTest, AbsentFileLeavesTargetUntouched) {
  OdbJobWriter writer;
  OdbJob result = odb_result_for(writer);
  // The job is set to millimetre while the fresh list is in inch, so copying the job's units into
  // the list would be noticed below.
  result.units = OdbUnits::Millimetre;
  OdbAttributeList target;
  // Path and attribute are filled beforehand because an empty target could not show whether the
  // interpreter cleared it.
  target.path = L"/before";
  target.user_attributes[L"k"] = L"v";
  AttributeListInterpreter interpreter(&target, &result, L"/misc/attrlist", odb_optional_text_parser());
  interpreter.interpret();
  EXPECT_EQ(target.path, L"/before");
  // The list does not even take over the job's units when there is no file to read.
  EXPECT_EQ(target.units, OdbUnits::Inch);
  EXPECT_EQ(target.user_attributes.size(), 1u);
}

#include "KestECAD/src/OdbImport/Parser/FeatureInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/FontInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/StepHeaderInterpreter.h"
#include "KestECAD/tests/OdbSupport/OdbSampleFiles.h"

// The sample files (the fuzz seeds are made from them) read without failure, in file order.
TEST(OdbSampleFilesTest, WholeSampleJobReads) {
  OdbJobWriter writer;
  writer.write_info(odb_sample_info());
  const auto attrlist = writer.write_job_attrlist(odb_sample_attrlist());
  const auto font_path = writer.write_font("standard", odb_sample_font());
  const auto stephdr = writer.write_stephdr("pcb", odb_sample_stephdr());
  const auto profile = writer.write_step_profile("pcb", odb_sample_profile());
  const auto features_path = writer.write_layer_features("pcb", "top", odb_sample_features());
  OdbJob result;
  result.path = writer.root();
  // Shared by the parsers made below, which each hold a reference count on it.
  auto unzipper = std::make_shared<PassThroughOdbUnzipper>();
  // Makes a fresh parser for each interpreter, with the requirement chosen per file. The capture
  // is by reference, so these helpers must not be used beyond this test.
  auto text = [&](int requirement) { return std::make_unique<StructuredTextParser>(requirement, unzipper); };
  auto records = [&](int requirement) { return std::make_unique<LineRecordParser>(requirement, unzipper); };

  // Read first, because it sets the job's version and units, and the readers after it take the
  // same job and check their keys against that version. The interpreters are temporaries: what
  // they read stays in the job or in the target passed in.
  InfoInterpreter(&result, text(1)).interpret();
  EXPECT_EQ(result.job_name, L"sample_job");
  EXPECT_EQ(result.units, OdbUnits::Millimetre);
  AttributeListInterpreter(&result.attributes, &result, attrlist, text(1)).interpret();
  // The sample's attribute is looked up without its leading dot; `at` throws if it is absent,
  // which also fails the test.
  EXPECT_EQ(result.attributes.system_attributes.at(L"board_thickness"), L"1.6");
  FontInterpreter(&result, font_path, records(0)).interpret();
  ASSERT_EQ(result.fonts.size(), 1u);
  // Header, profile and layer are separate targets, not parts of the job, so the counts below come
  // from one file apiece.
  OdbStepHeader header;
  StepHeaderInterpreter(&header, &result, stephdr, text(1)).interpret();
  ASSERT_EQ(header.step_repeats.size(), 1u);
  Features step_profile;
  // The same interpreter reads profiles and layer features; the kind passed here tells it which
  // one it has.
  FeatureInterpreter(&step_profile, FeatureInterpreter::ProfileFile, &result, profile, records(1)).interpret();
  ASSERT_EQ(step_profile.features.size(), 1u);
  Features layer;
  FeatureInterpreter(&layer, FeatureInterpreter::FeaturesFile, &result, features_path, records(0)).interpret();
  // These counts belong to the sample text and have to be changed together with it.
  EXPECT_EQ(layer.features.size(), 6u);
  EXPECT_EQ(layer.symbols.size(), 3u);
}
