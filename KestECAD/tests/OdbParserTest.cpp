// The job parser's passes: step choice, step and layer selection, placements and the
// reading order over written jobs.

#include <gtest/gtest.h>

#include <functional>

#include "KestECAD/src/OdbImport/OdbCommon.h"
#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "foundation/text/TextUtils.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

// Builds a job in memory, without files, for the functions that need just the step list. The
// header path is filled in because failures about a step's repeats are reported against it.
OdbJob odb_job_with_steps(std::vector<std::wstring> names) {
  OdbJob job;
  for (auto& name : names) {
    auto& step = job.steps.emplace_back();
    step.directory = L"/steps/" + name;
    // The name is moved from here, so the directory has to be built from it first.
    step.name = std::move(name);
    step.header.path = step.directory + L"/stephdr";
  }
  return job;
}

// A single repeat, one by one, whose line is the one a failure is expected to report.
OdbStepRepeat odb_repeat(const std::wstring& name, std::int32_t line) {
  OdbStepRepeat repeat;
  repeat.name = name;
  repeat.line = line;
  repeat.nx = 1;
  repeat.ny = 1;
  return repeat;
}

// Runs the whole parser over a written job. Without a callback of its own a test gets one that
// answers 0, so a job with several steps is read from its first.
OdbParseResult odb_parse_written(const OdbJobWriter& writer, StepCallback callback = {}) {
  if (!callback) callback = [](OdbImportOptions&) { return std::optional<std::uint32_t>(0); };
  OdbParser parser(std::make_unique<OdbFactory>(std::make_shared<PassThroughOdbUnzipper>()),
                   std::make_unique<KestUtil::DirectoryIterator>(), std::move(callback));
  return parser.parse(writer.root());
}

}  // namespace

// With exactly one step the callback is not asked, so its answer of 5 does no harm. With no steps
// or several it is asked, and the answer has to be an index into the offered names: for two steps
// 1 passes and 2 fails. The largest 32-bit value is in the table because adding 1 to it would wrap
// to 0. The job name, if there is one, becomes the board name in place of PCB.
TEST(OdbStepChoiceTest, CaseTable) {
  struct Case {
    const char* name;
    std::vector<std::wstring> steps;
    std::wstring job_name;
    std::optional<std::uint32_t> answer;
    bool asked;
    bool fails;
    std::uint32_t selected;
    std::wstring pcb_name;
  } cases[] = {
      {"one step", {L"pcb"}, L"", 5, false, false, 0, L"PCB"},
      {"one step with a job name", {L"pcb"}, L"board", 5, false, false, 0, L"board"},
      {"two steps, answer 1", {L"pcb", L"panel"}, L"", 1, true, false, 1, L"PCB"},
      {"two steps, no answer", {L"pcb", L"panel"}, L"", std::nullopt, true, true, 0, L"PCB"},
      {"two steps, answer outside the names", {L"pcb", L"panel"}, L"", 2, true, true, 0, L"PCB"},
      {"two steps, huge answer", {L"pcb", L"panel"}, L"", 4294967295u, true, true, 0, L"PCB"},
      {"no steps", {}, L"", 0, true, true, 0, L"PCB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJob job = odb_job_with_steps(c.steps);
    job.job_name = c.job_name;
    OdbImportOptions options;
    std::vector<std::wstring> offered;
    bool asked = false;
    const auto failure = odb_failure_of([&] {
      choose_step(
          [&](OdbImportOptions& o) {
            asked = true;
            offered = o.step_names;
            return c.answer;
          },
          job, options);
    });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(failure.has_value(), c.fails);
    if (failure) {
      // A wrong or missing answer is not tied to a file, so the failure carries neither path nor
      // line.
      EXPECT_EQ(failure->file, L"");
      EXPECT_EQ(failure->line, 0);
    }
    if (asked) {
      EXPECT_EQ(offered, c.steps);
    }
    // This is also checked after a failure, where the selection must still be 0.
    EXPECT_EQ(options.selected_step, c.selected);
    EXPECT_EQ(options.pcb_name, c.pcb_name);
  }
}

// The result holds the starting step itself plus the steps it repeats. Names are matched without
// regard to case, so a repeat of pcb is ambiguous when both pcb and PCB exist, and that is an
// error rather than a choice of the first.
TEST(OdbStepChoiceTest, ReferencedStepsTable) {
  struct Case {
    const char* name;
    std::vector<std::wstring> steps;
    std::vector<std::wstring> repeats;  // of step 0
    std::set<std::uint32_t> expected;
    bool fails;
  } cases[] = {
      {"no repeats", {L"panel", L"pcb"}, {}, {0}, false},
      {"repeat in another case", {L"panel", L"pcb"}, {L"PCB"}, {0, 1}, false},
      {"repeat of a missing step", {L"panel", L"pcb"}, {L"coupon"}, {}, true},
      {"two steps differing in case", {L"panel", L"pcb", L"PCB"}, {L"pcb"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJob job = odb_job_with_steps(c.steps);
    std::int32_t line = 3;
    for (const auto& name : c.repeats) job.steps[0].header.step_repeats.push_back(odb_repeat(name, line++));
    // With this repeat, panel and pcb can refer to each other, and the search must still end. In
    // the row without repeats it also shows that being repeated by pcb does not matter: the result
    // there is step 0 alone.
    if (job.steps.size() > 1) job.steps[1].header.step_repeats.push_back(odb_repeat(L"panel", 9));  // not followed
    // A new recorder for each row keeps the warnings apart, so exactly one is expected per
    // failure.
    OdbWarningRecorder recorder;
    std::set<std::uint32_t> found;
    const auto failure = odb_failure_of([&] { found = referenced_steps(job.steps, 0); });
    ASSERT_EQ(failure.has_value(), c.fails);
    if (failure) {
      EXPECT_EQ(failure->file, L"/steps/panel/stephdr");
      EXPECT_EQ(failure->line, 3);
      ASSERT_EQ(recorder.warnings().size(), 1u);
      EXPECT_EQ(recorder.warnings()[0], L"'/steps/panel/stephdr' could not be loaded: error in line 3");
      continue;
    }
    EXPECT_EQ(found, c.expected);
  }
}

TEST(OdbLayerSelectorTest, PanelPlacements) {
  OdbJobWriter writer;
  write_whole_job(writer);
  // The panel step: inch, origin x 1, repeating pcb twice 2 inch apart; pcb itself repeats
  // panel, which is not followed.
  std::string matrix = odb_whole_job_matrix(false);
  // The panel step put in front takes column 1, and two steps may not share a column, so pcb moves
  // to 2.
  matrix.replace(matrix.find("COL=1"), 5, "COL=2");
  writer.write_file("/matrix/matrix", "STEP {\nCOL=1\nNAME=panel\n}\n" + matrix);
  // Placements are in millimetres and relative to the panel's origin. The origin of 1 inch puts
  // the first copy at 0 - 1 inch, or -25.4, and the second at 2 - 1 inch, or 25.4. The repeat says
  // PCB while the step is called pcb, which must match all the same.
  writer.write_stephdr("panel", "UNITS=INCH\nX_ORIGIN=1\nY_ORIGIN=0\n"
                                "STEP-REPEAT {\nNAME=PCB\nX=0\nY=0\nDX=2\nDY=0\nNX=2\nNY=1\nANGLE=90\nMIRROR=NO\nFLIP=YES\n}\n");
  // The panel needs a profile of its own, since a step without one makes the parse fail.
  writer.write_step_profile("panel", "S P 0\nOB 0 0 I\nOS 0 1\nOS 1 1\nOS 0 0\nOE\nSE\n");
  const OdbParseResult result = odb_parse_written(writer);
  ASSERT_EQ(result.job.error, L"");
  EXPECT_EQ(result.options.step_names, (std::vector<std::wstring>{L"panel", L"pcb"}));
  const OdbLayer& top = result.job.layers.at(2);
  ASSERT_EQ(top.step_layers.size(), 2u);
  // The step layer of the chosen step comes first with a single placement, shifted by the origin;
  // the repeated step follows with one placement per copy.
  const auto& chosen = top.step_layers[0];
  EXPECT_EQ(chosen.step_index, 0);
  EXPECT_EQ(chosen.directory, L"/steps/panel/layers/top");
  ASSERT_EQ(chosen.placements.size(), 1u);
  EXPECT_NEAR(chosen.placements[0].x, -25.4, 1e-9);
  EXPECT_TRUE(chosen.features.features.empty());  // the panel has no layer folders
  const auto& repeated = top.step_layers[1];
  EXPECT_EQ(repeated.step_index, 1);
  ASSERT_EQ(repeated.placements.size(), 2u);
  EXPECT_NEAR(repeated.placements[0].x, -25.4, 1e-9);
  EXPECT_NEAR(repeated.placements[1].x, 25.4, 1e-9);
  // The file gives the angle as 90 degrees.
  EXPECT_NEAR(repeated.placements[1].angle, 3.141592653589793 / 2, 1e-12);  // radians
  EXPECT_TRUE(repeated.placements[1].flip);
  // The features are held once for the repeated step, however many placements it has.
  EXPECT_EQ(repeated.features.features.size(), 3u);
  // The eda/data of a step that is merely repeated is read too.
  EXPECT_EQ(result.job.steps[1].eda_data.nets.size(), 2u);
}

// Two layers are added behind the five of the whole job, so they have the indices 5 and 6. Which
// files are read depends on the context and type of each layer.
TEST(OdbLayerSelectorTest, FilesReadPerLayerType) {
  OdbJobWriter writer;
  write_whole_job(writer);
  writer.write_file("/matrix/matrix", odb_whole_job_matrix(false) +
                                          "LAYER {\nROW=6\nCONTEXT=MISC\nTYPE=SIGNAL\nNAME=misc_top\nPOLARITY=POSITIVE\n}\n"
                                          "LAYER {\nROW=7\nCONTEXT=BOARD\nTYPE=DOCUMENT\nNAME=doc\nPOLARITY=POSITIVE\n}\n");
  writer.write_file("/steps/pcb/layers/doc/attrlist", "UNITS=MM\n.layer_note=x\n");
  // This text is no valid features file. The parse succeeding with no features shows that a
  // document layer's features are left alone while its attrlist is read.
  writer.write_file("/steps/pcb/layers/doc/features", "this is not read\n");
  writer.write_file("/steps/pcb/layers/drill/attrlist", "UNITS=MM\n");
  const OdbParseResult result = odb_parse_written(writer);
  ASSERT_EQ(result.job.error, L"");
  const auto& layers = result.job.layers;
  ASSERT_EQ(layers.size(), 7u);
  EXPECT_TRUE(layers[5].step_layers.empty());  // misc layers get no step layers
  // The leading dot of .layer_note marks a system attribute and is not part of the stored key.
  EXPECT_EQ(layers[6].step_layers.at(0).attributes.system_attributes.count(L"layer_note"), 1u);
  EXPECT_TRUE(layers[6].step_layers.at(0).features.features.empty());
  EXPECT_EQ(layers[4].step_layers.at(0).tools.tools.size(), 1u);
  EXPECT_EQ(layers[4].step_layers.at(0).attributes.path, L"/steps/pcb/layers/drill/attrlist");
  EXPECT_EQ(layers[2].step_layers.at(0).profile.features.size(), 1u);
  EXPECT_EQ(layers[0].step_layers.at(0).components.components.size(), 1u);
  // For a components layer the components file takes the place of the features.
  EXPECT_TRUE(layers[0].step_layers.at(0).features.features.empty());
}

// Each row changes one thing in a complete job that otherwise reads without error. The message
// ends with a line when the fault lies at a known place in a file, and with the bare path when the
// file is missing or a folder name is refused. An empty text means success.
TEST(OdbParserTest, FailureTable) {
  struct Case {
    const char* name;
    std::function<void(OdbJobWriter&)> change;
    std::wstring error;
  } cases[] = {
      {"components layer COMP_+_MID",
       [](OdbJobWriter& w) {
         auto m = odb_whole_job_matrix(false);
         m.replace(m.find("comp_+_top"), 10, "COMP_+_MID");
         w.write_file("/matrix/matrix", m);
       },
       L"Error parsing ODB++ file: /matrix/matrix:5"},
      {"missing features file",
       [](OdbJobWriter& w) { std::filesystem::remove(KestUtil::to_path(w.root() + L"/steps/pcb/layers/top/features")); },
       L"Error parsing ODB++ file: /steps/pcb/layers/top/features"},
      {"missing components file",
       [](OdbJobWriter& w) {
         std::filesystem::remove(KestUtil::to_path(w.root() + L"/steps/pcb/layers/comp_+_top/components"));
       },
       L"Error parsing ODB++ file: /steps/pcb/layers/comp_+_top/components"},
      {"missing step profile",
       [](OdbJobWriter& w) { std::filesystem::remove(KestUtil::to_path(w.root() + L"/steps/pcb/profile")); },
       L"Error parsing ODB++ file: /steps/pcb/profile"},
      {"missing step attrlist and eda/data",
       [](OdbJobWriter& w) {
         // These two files are optional, in contrast to the step profile in the row before.
         std::filesystem::remove(KestUtil::to_path(w.root() + L"/steps/pcb/attrlist"));
         std::filesystem::remove(KestUtil::to_path(w.root() + L"/steps/pcb/eda/data"));
       },
       L""},
      {"no fonts or symbols folder",
       [](OdbJobWriter& w) {
         std::filesystem::remove_all(KestUtil::to_path(w.root() + L"/fonts"));
         std::filesystem::remove_all(KestUtil::to_path(w.root() + L"/symbols"));
         // The bottom layer is rewritten to use nothing but the standard symbol r5, so that it
         // does not depend on the removed folders.
         w.write_layer_features("pcb", "bottom", "UNITS=MM\n$0 r5\nP 10 10 0 P 0 0\n");
       },
       L""},
      {"symbol named like a standard symbol",
       [](OdbJobWriter& w) { w.write_file("/symbols/r10/features", "P 0 0 0 P 0 0\n"); },
       L"Error parsing ODB++ file: /symbols/r10"},
      {"broken font", [](OdbJobWriter& w) { w.write_font("zz", "XSIZE 0\nYSIZE 1\nOFFSET 0\n"); },
       L"Error parsing ODB++ file: /fonts/zz:1"},
      {"no misc/info", [](OdbJobWriter& w) { std::filesystem::remove(KestUtil::to_path(w.root() + L"/misc/info")); }, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJobWriter writer;
    write_whole_job(writer);
    // The change has to come after the whole job is written, or the job would overwrite it, and
    // before the parse. The writer is new for each row, so removed files do not affect the next
    // one.
    c.change(writer);
    const OdbParseResult result = odb_parse_written(writer);
    EXPECT_EQ(result.job.error, c.error);
  }
}

TEST(OdbParserTest, DefaultsAndReadingOrder) {
  OdbJobWriter writer;
  write_whole_job(writer);
  // Without misc/info the parser has to fall back on its defaults, checked below as 8.1 and
  // inches.
  std::filesystem::remove(KestUtil::to_path(writer.root() + L"/misc/info"));
  // Written in the reverse of the expected order, so the result cannot come from the order of
  // writing. The third font belongs to the whole job.
  writer.write_font("b_font", "XSIZE 0.3\nYSIZE 0.3\nOFFSET 0\n");
  writer.write_font("a_font", "XSIZE 0.3\nYSIZE 0.3\nOFFSET 0\n");
  const OdbParseResult result = odb_parse_written(writer);
  ASSERT_EQ(result.job.error, L"");
  EXPECT_EQ(result.job.version, OdbVersion(8, 1));
  EXPECT_EQ(result.job.units, OdbUnits::Inch);
  EXPECT_EQ(result.options.pcb_name, L"PCB");
  ASSERT_EQ(result.job.fonts.size(), 3u);
  EXPECT_EQ(result.job.fonts[0].path, L"/fonts/a_font");  // sorted by name
  EXPECT_EQ(result.job.fonts[1].path, L"/fonts/b_font");
  EXPECT_EQ(result.job.fonts[2].path, L"/fonts/standard");
  // The values below are what a caller gets without setting anything, so a changed default shows
  // up here.
  const OdbImportOptions defaults;
  EXPECT_EQ(result.job.options.curve_error, 0.03);
  EXPECT_EQ(defaults.solder_paste_thickness, 150u);
  EXPECT_EQ(defaults.max_layer_thickness, 254.0);
  EXPECT_FLOAT_EQ(defaults.layer_color.green, 115.0f / 255.0f);
  EXPECT_EQ(result.job.path, writer.root());
}

// The numbers are cast to the enum, which ties each value to its name: moving or inserting an
// enumerator breaks the table. Drill and rout are the types that have both features and tools.
TEST(OdbLayerTypeTest, DisplayNamesAndFiles) {
  struct Case {
    int value;
    const wchar_t* name;
    bool features, tools;
  } cases[] = {{0, L"Signal", true, false},      {1, L"Dielectric", false, false}, {2, L"Components", false, false},
               {3, L"Silk Screen", true, false}, {4, L"Solder Paste", true, false}, {5, L"Solder Mask", true, false},
               {6, L"Drill", true, true},        {7, L"Rout", true, true},          {8, L"Other", false, false},
               {9, L"Undefined", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto type = static_cast<OdbLayerType>(c.value);
    EXPECT_EQ(layer_type_display_name(type), c.name);
    EXPECT_EQ(layer_type_has_features(type), c.features);
    EXPECT_EQ(layer_type_has_tools(type), c.tools);
  }
  OdbLayer layer;
  // The entry sits at position 0 but belongs to step 3. Finding it by 3 and failing for 0 shows
  // that the lookup goes by step index and not by position.
  layer.step_layers.emplace_back().step_index = 3;
  // Comparing addresses makes sure that the function returns the element itself and not a copy.
  EXPECT_EQ(&find_layer_step(layer, 3), &layer.step_layers[0]);
  EXPECT_TRUE(odb_failure_of([&] { find_layer_step(layer, 0); }));
  OdbLayer components;
  components.type = OdbLayerType::Components;
  // Component layers are told apart by name without regard to case: COMP_+_BOT is accepted like
  // comp_+_top, while COMP_+_MID is not.
  for (const auto& [name, unsupported] : std::vector<std::pair<std::wstring, bool>>{
           {L"comp_+_top", false}, {L"COMP_+_BOT", false}, {L"COMP_+_MID", true}}) {
    components.name = name;
    EXPECT_EQ(is_unsupported_component_layer(components), unsupported);
  }
}

// Nothing is written into the job, so every file asked for is absent. The table fixes which of
// them a job may lack; for the profile this depends on the last argument, with 0 making it
// required and 2 optional.
TEST(OdbFactoryTest, AbsentFileTable) {
  OdbJobWriter writer;
  OdbJob job = odb_result_for(writer);
  OdbFactory factory(std::make_shared<PassThroughOdbUnzipper>());
  // The interpreters get pointers to these targets, so they are declared ahead of the table and
  // outlive each interpreter. Rows may share them because just the presence of a failure is
  // checked.
  OdbAttributeList attributes;
  OdbStepHeader header;
  Features features;
  LayerComponents components;
  OdbTools tools;
  EdaData eda;
  struct Case {
    const char* name;
    // A function instead of a finished interpreter delays the creation until the row is run.
    std::function<std::unique_ptr<Interpreter>()> create;
    bool absent_fails;
  } cases[] = {
      {"attribute list", [&] { return factory.create_attribute_list_interpreter(&attributes, &job, L"/misc/attrlist"); }, false},
      {"font", [&] { return factory.create_font_interpreter(&job, L"/fonts/standard"); }, true},
      {"step header", [&] { return factory.create_step_header_interpreter(&header, &job, L"/steps/pcb/stephdr"); }, false},
      {"info", [&] { return factory.create_info_interpreter(&job); }, false},
      {"matrix", [&] { return factory.create_matrix_interpreter(&job); }, true},
      {"features", [&] { return factory.create_feature_interpreter(&features, &job, L"/steps/pcb/layers/top/features"); }, true},
      {"profile, mode 0", [&] { return factory.create_profile_interpreter(&features, &job, L"/steps/pcb/profile", 0); }, true},
      {"profile, mode 2", [&] { return factory.create_profile_interpreter(&features, &job, L"/steps/pcb/profile", 2); }, false},
      {"components", [&] { return factory.create_components_interpreter(&components, &job, L"/steps/pcb/layers/c/components"); }, true},
      {"tools", [&] { return factory.create_tools_interpreter(&tools, &job, L"/steps/pcb/layers/d/tools"); }, false},
      {"eda/data", [&] { return factory.create_eda_data_interpreter(&eda, &job, L"/steps/pcb/eda/data"); }, false},
      {"symbol", [&] { return factory.create_symbol_interpreter(&job, L"/symbols/my_pad"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Creation stands outside the check on purpose: it must succeed even for an absent file, and
    // the failure may come from interpret() alone.
    auto interpreter = c.create();
    EXPECT_EQ(odb_failure_of([&] { interpreter->interpret(); }).has_value(), c.absent_fails);
  }
}
