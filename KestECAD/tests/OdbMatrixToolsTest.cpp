// The matrix, tools and symbol readers.

#include <gtest/gtest.h>

#include "KestECAD/src/OdbImport/OdbFactory.h"
#include "KestECAD/src/OdbImport/Parser/MatrixInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/SymbolToolsInterpreters.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"
#include "foundation/text/TextUtils.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

std::string odb_step_record(int col, const std::string& name) {
  return "STEP {\nCOL=" + std::to_string(col) + "\nNAME=" + name + "\n}\n";
}

std::string odb_layer_record(int row, const std::string& type, const std::string& name, const std::string& extra = "",
                             const std::string& polarity = "POSITIVE") {
  return "LAYER {\nROW=" + std::to_string(row) + "\nCONTEXT=BOARD\nTYPE=" + type + "\n" + extra + "NAME=" + name +
         "\nPOLARITY=" + polarity + "\n}\n";
}

// Holds the job next to the failure, so that a test can check both the records that were filled in
// and the place where reading stopped.
struct MatrixRun {
  OdbJob job;
  std::optional<OdbFailure> failure;
};

// Writes the text as the matrix of a fresh job folder and reads it back through the real parser,
// so each call starts without steps or layers from an earlier one.
MatrixRun odb_read_matrix(const std::string& text) {
  OdbJobWriter writer;
  writer.write_file("/matrix/matrix", text);
  MatrixRun run;
  run.job = odb_result_for(writer);
  // The interpreter fills run.job through a raw pointer, so run must exist before it and stay in
  // place until interpret() has returned.
  MatrixInterpreter interpreter(&run.job, std::make_unique<StructuredTextParser>(0, std::make_shared<PassThroughOdbUnzipper>()));
  run.failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
  return run;
}

}  // namespace

// Key order matters in a layer record: CU_TOP is refused before TYPE and accepted after a
// dielectric TYPE, since whether the key fits depends on a type already read. Record names and key
// words are matched without regard to case, but layer names are not, so TOP and top may stand side
// by side while a second top fails.
TEST(OdbMatrixInterpreterTest, CaseTable) {
  const std::string step = odb_step_record(1, "pcb");
  const std::string signal = odb_layer_record(1, "SIGNAL", "top");
  struct Case {
    const char* name;
    std::string text;
    std::int32_t fail_line;  // -1 passes; 0 fails without a line
  } cases[] = {
      {"only steps", step, 0},
      {"only layers", signal, 0},
      {"lower-case record names", "step {\nCOL=1\nNAME=pcb\n}\nLayer {\nROW=1\nCONTEXT=board\nTYPE=signal\nNAME=top\nPOLARITY=positive\n}\n", -1},
      {"record STEPS", step + signal + "STEPS {\nCOL=2\nNAME=x\n}\n", 12},
      {"top-level line", "A=1\n" + step + signal, 1},
      {"two steps with COL 1", step + odb_step_record(1, "panel") + signal, 6},
      {"two steps named alike", step + odb_step_record(2, "pcb") + signal, 7},
      {"two layers with ROW 1", step + signal + odb_layer_record(1, "SIGNAL", "bottom"), 13},
      {"TOP and top", step + signal + odb_layer_record(2, "SIGNAL", "TOP"), -1},
      {"layer named twice", step + signal + odb_layer_record(2, "SIGNAL", "top"), 16},
      {"invalid step name", odb_step_record(1, "-pcb") + signal, 3},
      {"type unknown", step + odb_layer_record(1, "COPPER", "top"), 8},
      {"CU_TOP before TYPE", step + "LAYER {\nROW=1\nCU_TOP=x\nTYPE=DIELECTRIC\nCONTEXT=BOARD\nNAME=d\nPOLARITY=POSITIVE\n}\n", 7},
      {"CU_TOP after TYPE", step + odb_layer_record(2, "DIELECTRIC", "d", "CU_TOP=anything\n") + signal, -1},
      {"DIELECTRIC_TYPE on a signal layer", step + odb_layer_record(1, "SIGNAL", "top", "DIELECTRIC_TYPE=CORE\n"), 9},
      {"DIELECTRIC_TYPE word", step + odb_layer_record(1, "DIELECTRIC", "d", "DIELECTRIC_TYPE=GLASS\n"), 9},
      {"MICRO_VIA on signal", step + odb_layer_record(1, "SIGNAL", "top", "ADD_TYPE=MICRO_VIA\n"), -1},
      {"PUNCH on drill", step + odb_layer_record(1, "DRILL", "d", "ADD_TYPE=PUNCH\n"), 9},
      {"ADD_TYPE unknown", step + odb_layer_record(1, "SIGNAL", "top", "ADD_TYPE=WHATEVER\n"), 9},
      {"negative signal", step + odb_layer_record(1, "SIGNAL", "top", "", "NEGATIVE"), -1},
      {"negative silk screen", step + odb_layer_record(1, "SILK_SCREEN", "ss", "", "NEGATIVE"), 5},
      {"negative drill", step + odb_layer_record(1, "DRILL", "d", "", "NEGATIVE"), 5},
      {"COLOR letters", step + odb_layer_record(1, "SIGNAL", "top", "COLOR=FF0000\n"), 9},
      {"START_NAME on signal", step + odb_layer_record(1, "SIGNAL", "top", "START_NAME=a\n"), 9},
      {"ignored keys", step + odb_layer_record(2, "DIELECTRIC", "d", "OLD_NAME=x y\nDIELECTRIC_NAME=?\nREF=1\nFORM=\n") + signal, -1},
      {"FORM word", step + odb_layer_record(1, "SIGNAL", "top", "FORM=SOFT\n"), 9},
      {"POLARITY missing", step + "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\n}\n", 5},
      {"CONTEXT word", step + "LAYER {\nROW=1\nCONTEXT=PANEL\nTYPE=SIGNAL\nNAME=top\nPOLARITY=POSITIVE\n}\n", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = odb_read_matrix(c.text);
    if (c.fail_line < 0) {
      EXPECT_FALSE(run.failure);
      continue;
    }
    // The assertion leaves the test when there is no failure, which keeps the lines below from
    // dereferencing an empty optional. It also means that the remaining rows are not run.
    ASSERT_TRUE(run.failure);
    // The expected path is the one inside the job, not the full path on disk.
    EXPECT_EQ(run.failure->file, L"/matrix/matrix");
    EXPECT_EQ(run.failure->line, c.fail_line);
  }
}

// Checks how words are turned into values. Power_Ground becomes a signal layer, and the dielectric
// record in the MISC context comes out as Other.
TEST(OdbMatrixInterpreterTest, RecordsFillStepsAndLayers) {
  const auto run = odb_read_matrix(
      odb_step_record(3, "pcb") +
      "LAYER {\nROW=1\nCONTEXT=MISC\nTYPE=dielectric\nNAME=core\nPOLARITY=POSITIVE\nCOLOR=990000\n}\n" +
      odb_layer_record(2, "Power_Ground", "gnd", "COLOR=0\n") +
      odb_layer_record(3, "DRILL", "drill", "START_NAME=top\nEND_NAME=gnd\n"));
  ASSERT_FALSE(run.failure);
  ASSERT_EQ(run.job.steps.size(), 1u);
  EXPECT_EQ(run.job.steps[0].line, 1);
  EXPECT_EQ(run.job.steps[0].directory, L"/steps/pcb");
  ASSERT_EQ(run.job.layers.size(), 3u);
  const auto& core = run.job.layers[0];
  EXPECT_EQ(core.line, 5);
  EXPECT_EQ(core.context, OdbLayerContext::Misc);
  EXPECT_EQ(core.type, OdbLayerType::Other);
  EXPECT_TRUE(core.color.present);
  // The colour 990000 gives a red of 1.0, so each pair of digits is decimal with 99 as full
  // strength. Read as hexadecimal, 99 would give 0.6. This fits the case table, where FF0000 is
  // refused.
  EXPECT_FLOAT_EQ(core.color.red, 1.0f);
  EXPECT_EQ(run.job.layers[1].type, OdbLayerType::Signal);
  // COLOR=0 is accepted but counts as no colour.
  EXPECT_FALSE(run.job.layers[1].color.present);
  // The start and end names are taken over for a drill layer; on a signal layer the same key is an
  // error in the case table.
  EXPECT_EQ(run.job.layers[2].start_name, L"top");
  EXPECT_EQ(run.job.layers[2].end_name, L"gnd");
  EXPECT_EQ(run.job.layers[2].thickness, 0.0);
}

namespace {

struct ToolsRun {
  OdbTools target;
  std::optional<OdbFailure> failure;
};

// Reads one tools file into a fresh target. The job passed to the interpreter is local, so reading
// has to finish before the function returns; only the target and the failure go out.
ToolsRun odb_read_tools(const std::string& text) {
  OdbJobWriter writer;
  writer.write_file("/steps/pcb/layers/drill/tools", text);
  OdbJob job = odb_result_for(writer);
  // The units are set before reading because a tools file without a UNITS line takes those of the
  // job. The empty file row expects millimetres for this reason, while UNITS=INCH overrides them.
  job.units = OdbUnits::Millimetre;
  ToolsRun run;
  ToolsInterpreter interpreter(&run.target, &job, L"/steps/pcb/layers/drill/tools",
                               std::make_unique<StructuredTextParser>(1, std::make_shared<PassThroughOdbUnzipper>()));
  run.failure = odb_failure_of([&] { interpreter.interpret(); }, writer.root());
  return run;
}

const char* const odb_tool_keys = "NUM=1\nTYPE=PLATED\nMIN_TOL=0\nMAX_TOL=0\n";

}  // namespace

// The drill size follows a fixed choice: a DRILL_SIZE of 7 wins over a FINISH_SIZE of 6, a
// FINISH_SIZE of 12 steps in when no drill size is given, and with neither usable the result is
// -1. A DRILL_SIZE of 0 counts as not given. The tool type is checked without regard to case but
// stored as written, so plated stays in small letters.
TEST(OdbToolsInterpreterTest, CaseTable) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t fail_line;
    OdbUnits units;
    size_t tools;
    double drill_size;
    std::wstring type;
  } cases[] = {
      {"units only", "UNITS=INCH\n", -1, OdbUnits::Inch, 0, 0, L""},
      {"empty file", "", -1, OdbUnits::Millimetre, 0, 0, L""},
      {"finish size only", std::string("TOOLS {\n") + odb_tool_keys + "FINISH_SIZE=12\n}\n", -1, OdbUnits::Millimetre, 1, 12, L"PLATED"},
      {"drill size zero, no finish", std::string("TOOLS {\n") + odb_tool_keys + "DRILL_SIZE=0\n}\n", -1, OdbUnits::Millimetre, 1, -1, L"PLATED"},
      {"drill size kept", std::string("TOOLS {\n") + odb_tool_keys + "DRILL_SIZE=7\nFINISH_SIZE=6\n}\n", -1, OdbUnits::Millimetre, 1, 7, L"PLATED"},
      {"type as written", "TOOLS {\nNUM=1\nTYPE=plated\nMIN_TOL=0\nMAX_TOL=0\n}\n", -1, OdbUnits::Millimetre, 1, -1, L"plated"},
      {"type BLIND", "TOOLS {\nNUM=1\nTYPE=BLIND\nMIN_TOL=0\nMAX_TOL=0\n}\n", 3, OdbUnits::Millimetre, 0, 0, L""},
      {"record TOOL", std::string("TOOL {\n") + odb_tool_keys + "}\n", 1, OdbUnits::Millimetre, 0, 0, L""},
      {"top-level UNIT", "UNIT=MM\n", 1, OdbUnits::Millimetre, 0, 0, L""},
      {"MAX_TOL missing", "TOOLS {\nNUM=1\nTYPE=VIA\nMIN_TOL=0\n}\n", 1, OdbUnits::Millimetre, 0, 0, L""},
      {"TYPE2 LASER", std::string("TOOLS {\n") + odb_tool_keys + "TYPE2=laser\n}\n", -1, OdbUnits::Millimetre, 1, -1, L"PLATED"},
      {"TYPE2 unknown", std::string("TOOLS {\n") + odb_tool_keys + "TYPE2=ROUND\n}\n", 6, OdbUnits::Millimetre, 0, 0, L""},
      {"THICKNESS word", "THICKNESS=thick\n", 1, OdbUnits::Millimetre, 0, 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = odb_read_tools(c.text);
    if (c.fail_line >= 0) {
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(run.failure->line, c.fail_line);
      EXPECT_EQ(run.failure->file, L"/steps/pcb/layers/drill/tools");
      // For failing rows the units, tool count, size and type in the table are fillers and are not
      // compared.
      continue;
    }
    ASSERT_FALSE(run.failure);
    EXPECT_EQ(run.target.units, c.units);
    ASSERT_EQ(run.target.tools.size(), c.tools);
    // The rows without a TOOLS record end here, because there is no first tool to index.
    if (c.tools == 0) continue;
    EXPECT_EQ(run.target.tools[0].drill_size, c.drill_size);
    EXPECT_EQ(run.target.tools[0].type, c.type);
  }
}

// Names of standard symbols such as r10 and rect20x10 are refused for a symbol folder, as is the
// invalid name -pad.
TEST(OdbSymbolInterpreterTest, DirectoryTable) {
  struct Case {
    const char* name;
    bool passes;
  } cases[] = {{"r10", false}, {"my_pad", true}, {"-pad", false}, {"rect20x10", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJobWriter writer;
    // The features text is the same valid one for every row, so the folder name alone decides the
    // result.
    writer.write_file(std::string("/symbols/") + c.name + "/features", "UNITS=MM\n$0 r10\nP 0 0 0 P 0 0\n");
    OdbJob job = odb_result_for(writer);
    OdbFactory factory(std::make_shared<PassThroughOdbUnzipper>());
    const std::wstring relative = L"/symbols/" + KestUtil::utf8_to_wide(c.name);
    // Creating and interpreting both happen inside the lambda, so a failure from either step is
    // caught.
    const auto failure = odb_failure_of([&] { factory.create_symbol_interpreter(&job, relative)->interpret(); }, writer.root());
    if (!c.passes) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->file, relative);
      EXPECT_EQ(failure->line, 0);
      continue;
    }
    ASSERT_FALSE(failure);
    // The symbol was stored as my_pad and is found as MY_PAD, so the map compares its keys without
    // regard to case.
    ASSERT_EQ(job.symbols.count(L"MY_PAD"), 1u);
    EXPECT_EQ(job.symbols.at(L"my_pad").features.size(), 1u);
  }
}

TEST(OdbSymbolInterpreterTest, NamesDifferingInCaseKeepTheFirst) {
  OdbJobWriter writer;
  writer.write_file("/symbols/Pad1/features", "$0 r5\nP 0 0 0 P 0 0\n");
  // This symbol has two features and the other one, so the count at the end tells which of them
  // was kept.
  writer.write_file("/symbols/PAD1/features", "$0 r5\nP 0 0 0 P 0 0\nP 1 1 0 P 0 0\n");
  OdbJob job = odb_result_for(writer);
  OdbFactory factory(std::make_shared<PassThroughOdbUnzipper>());
  factory.create_symbol_interpreter(&job, L"/symbols/Pad1")->interpret();
  factory.create_symbol_interpreter(&job, L"/symbols/PAD1")->interpret();
  ASSERT_EQ(job.symbols.size(), 1u);
  EXPECT_EQ(job.symbols.begin()->first, L"Pad1");
  EXPECT_EQ(job.symbols.begin()->second.features.size(), 1u);
}

#include "KestECAD/src/OdbImport/Parser/ComponentsInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/EdaDataInterpreter.h"
#include "KestECAD/tests/OdbSupport/OdbSampleFiles.h"

// The sample files of the newer readers (fuzz seeds are made from them) read in full.
TEST(OdbSampleFilesTest, JobRecordSamplesRead) {
  OdbJobWriter writer;
  const auto components_path = writer.write_file("/steps/pcb/layers/comp_+_top/components", odb_sample_components());
  const auto eda_path = writer.write_file("/steps/pcb/eda/data", odb_sample_eda_data());
  writer.write_file("/matrix/matrix", odb_sample_matrix());
  const auto tools_path = writer.write_file("/steps/pcb/layers/drill/tools", odb_sample_tools());
  OdbJob job = odb_result_for(writer);
  auto unzipper = std::make_shared<PassThroughOdbUnzipper>();
  // The recorder is set up before the first read, so that it is in place for warnings raised by
  // the components and eda/data readers.
  OdbWarningRecorder recorder;

  LayerComponents components;
  // The components and eda/data are read before the matrix has filled in steps and layers, so
  // these readers must get along without them.
  ComponentsInterpreter(&components, &job, components_path, std::make_unique<LineRecordParser>(0, unzipper)).interpret();
  ASSERT_EQ(components.components.size(), 1u);
  EXPECT_EQ(components.components[0].toeprints.size(), 2u);
  EXPECT_EQ(components.components[0].attributes.id, 5);

  EdaData eda;
  EdaDataInterpreter(&eda, &job, eda_path, std::make_unique<LineRecordParser>(0, unzipper)).interpret();
  ASSERT_EQ(eda.nets.size(), 2u);
  EXPECT_EQ(eda.nets[0].subnets.size(), 4u);
  ASSERT_EQ(eda.packages.size(), 1u);
  EXPECT_EQ(eda.packages[0].pins.size(), 2u);
  EXPECT_EQ(eda.packages[0].pins[1].outlines.size(), 2u);  // SQ and CT
  EXPECT_EQ(eda.feature_groups.size(), 1u);
  EXPECT_TRUE(recorder.warnings().empty());

  MatrixInterpreter(&job, std::make_unique<StructuredTextParser>(0, unzipper)).interpret();
  EXPECT_EQ(job.steps.size(), 1u);
  EXPECT_EQ(job.layers.size(), 4u);

  OdbTools tools;
  ToolsInterpreter(&tools, &job, tools_path, std::make_unique<StructuredTextParser>(1, unzipper)).interpret();
  ASSERT_EQ(tools.tools.size(), 2u);
  EXPECT_EQ(tools.thickness, 1.6);
  EXPECT_EQ(tools.tools[1].drill_size, 200.0);
}
