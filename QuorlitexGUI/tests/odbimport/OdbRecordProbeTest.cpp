// Whole written jobs through the reader and the record conversion: the converted records
// hold what the job writer wrote, counted, and what the reader made of it, field for field
// where the conversion changes the form.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbRecordConversion.h"
#include "foundation/fileformats/Unzipper.h"

namespace quorlitex {
namespace {

using KestECADTest::OdbJobWriter;

// The two tests write a job to disk with OdbJobWriter, load it by step name, pass the prepared job
// to import_records and inspect the ODBInternal that comes out. Expected values come from two
// sides: the counts stated by the job writer, and the reader's records inside the same prepared
// job, which are compared index by index. The first test loads a single step, the second a panel
// step that repeats it. The unzipper here yields nothing, so the jobs have to load from the plain
// directory at writer.root().
class OdbProbeNoUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<std::filesystem::path> unzip(const std::filesystem::path&) override { return std::nullopt; }
};

// The first callback answers the step question by name and the second accepts the import options
// unchanged, so a load runs without a user. Failures are not checked here: the caller has to test
// job.error and is_complete() before it converts the result.
KestECAD::PreparedOdbJob odb_probe_load(const OdbJobWriter& writer, const std::wstring& step) {
  OdbProbeNoUnzipper unzipper;
  return KestECAD::load_odb_job(
      writer.root(),
      [step](KestECAD::OdbImportOptions& options) -> std::optional<std::uint32_t> {
        // The answer is an index into step_names, found by exact comparison. A name that is not in
        // the list gives nullopt rather than index 0, so a misspelt step cannot load another one
        // by accident.
        for (std::uint32_t i = 0; i < options.step_names.size(); ++i)
          if (options.step_names[i] == step) return i;
        return std::nullopt;
      },
      [](KestECAD::OdbImportOptions&) { return true; }, KestECAD::make_odb_unzipper(unzipper), false);
}

// Returns a reference into state.layers, so the state must outlive it. A missing name throws,
// which ends the test with a message instead of handing back something to dereference.
const MatrixLayer& odb_probe_layer(const ODBInternal& state, const char* name) {
  for (const auto& layer : state.layers)
    if (layer.name == QString::fromLatin1(name)) return layer;
  throw std::runtime_error(std::string("no layer ") + name);
}

// The counts and kinds that the conversion must keep from the reader.
void expect_same_features(const KestECAD::Features& reader, const FeaturesFile& converted) {
  // The size check is an ASSERT because the loop below indexes both lists with the same i. Inside
  // this helper it leaves the helper alone; the calling test carries on with its next layer.
  ASSERT_EQ(converted.features.size(), reader.features.size());
  EXPECT_EQ(converted.symbols.size(), reader.symbols.size());
  EXPECT_EQ(converted.declared_count, static_cast<std::int32_t>(reader.feature_count));
  for (std::size_t i = 0; i < reader.features.size(); ++i) {
    SCOPED_TRACE(i);
    // The kinds are compared as plain integers, so the enumerators of FeatureKind must keep the
    // same numbers as the reader's kind field. Reordering the enum breaks this line.
    EXPECT_EQ(static_cast<int>(converted.features[i]->type), reader.features[i]->kind);
    EXPECT_EQ(converted.features[i]->line, reader.features[i]->line);
    EXPECT_EQ(converted.features[i]->net, reader.features[i]->net);
  }
}

TEST(OdbRecordProbe, TheWrittenJobConvertsWithTheWritersCounts) {
  OdbJobWriter writer;
  KestECADTest::write_whole_job(writer);
  const KestECADTest::OdbWholeJobCounts counts = KestECADTest::odb_whole_job_counts();
  const KestECAD::PreparedOdbJob prepared = odb_probe_load(writer, L"pcb");
  // Both checks stop the test, as the conversion and all later expectations rest on a complete
  // job.
  ASSERT_EQ(prepared.job.error, L"");
  ASSERT_TRUE(prepared.is_complete());

  ODBInternal state(nullptr, nullptr);
  import_records(prepared, state);

  EXPECT_EQ(state.job_name, QStringLiteral("whole_job"));
  EXPECT_EQ(state.version_major, 8);
  EXPECT_EQ(state.version_minor, 1);
  EXPECT_FALSE(state.inch);
  EXPECT_TRUE(state.problems.empty());
  EXPECT_EQ(state.job_attributes.system_attributes.at(QStringLiteral("board_thickness")), QStringLiteral("1.6"));
  EXPECT_EQ(static_cast<int>(state.fonts.size()), counts.fonts);
  EXPECT_EQ(static_cast<int>(state.steps.size()), counts.steps);
  // Stops the test on a mismatch because the next line dereferences symbols.begin(), which is not
  // allowed on an empty map.
  ASSERT_EQ(static_cast<int>(state.symbols.size()), counts.symbols);
  EXPECT_EQ(static_cast<int>(state.symbols.begin()->second.features.size()), counts.symbol_features);

  // The preparation inserts the dielectric between the signal layers (line -1).
  ASSERT_EQ(state.layers.size(), prepared.job.layers.size());
  int written_layers = 0;
  // Leaves out layers with line -1, so the sum can be compared with the number of layers the
  // writer put in the matrix.
  for (const auto& layer : state.layers) written_layers += layer.line != -1 ? 1 : 0;
  EXPECT_EQ(written_layers, counts.matrix_layers);

  // The layer names and counts.features run in parallel: entry i of one belongs to entry i of the
  // other, so a layer added to one needs its count at the same position in the other.
  for (std::size_t i = 0; i < std::size(KestECADTest::odb_whole_job_layers); ++i) {
    const char* name = KestECADTest::odb_whole_job_layers[i];
    SCOPED_TRACE(name);
    const MatrixLayer& layer = odb_probe_layer(state, name);
    // One step without repeats gives one step entry per layer, with one placement. The ASSERT
    // protects the steps[0] accesses that follow.
    ASSERT_EQ(layer.steps.size(), 1u);
    EXPECT_EQ(static_cast<int>(layer.steps[0].features.features.size()), counts.features[i]);
    EXPECT_EQ(layer.steps[0].placements.size(), 1u);
  }
  for (std::size_t i = 0; i < state.layers.size(); ++i) {
    SCOPED_TRACE(i);
    // Conversion keeps the layer order, inserted layers included, so the same index addresses the
    // reader's layer and the converted one.
    const KestECAD::OdbLayer& reader = prepared.job.layers[i];
    EXPECT_EQ(state.layers[i].include, reader.include);
    EXPECT_EQ(state.layers[i].import_name, QString::fromStdWString(reader.import_name));
    ASSERT_EQ(state.layers[i].steps.size(), reader.step_layers.size());
    for (std::size_t s = 0; s < reader.step_layers.size(); ++s)
      expect_same_features(reader.step_layers[s].features, state.layers[i].steps[s].features);
  }

  const OdbStep& step = state.steps[0];
  EXPECT_EQ(step.name, QStringLiteral("pcb"));
  ASSERT_EQ(static_cast<int>(step.profile.features.size()), counts.profile_surfaces);
  // The kind must be known before the static_cast below; casting a feature of another kind to
  // FeaturesSurface would be undefined behaviour.
  ASSERT_EQ(step.profile.features[0]->type, FeatureKind::Surface);
  EXPECT_EQ(static_cast<int>(static_cast<const FeaturesSurface&>(*step.profile.features[0]).contours.size()),
            counts.profile_contours);
  EXPECT_EQ(static_cast<int>(step.eda_data.nets.size()), counts.nets);
  ASSERT_EQ(static_cast<int>(step.eda_data.footprints.size()), counts.packages);
  EXPECT_EQ(static_cast<int>(step.eda_data.footprints[0].pins.size()), counts.pins);
  EXPECT_EQ(step.eda_data.footprints[0].pins[0].mount_type, QChar('S'));
  EXPECT_EQ(step.eda_data.footprints[0].pins[0].electrical_type, QChar('E'));
  EXPECT_EQ(step.eda_data.nets[0].subnets[0].type, QStringLiteral("TOP"));
  EXPECT_TRUE(step.eda_data.nets[0].subnets[0].top);
  EXPECT_EQ(step.eda_data.nets[0].subnets[1].type, QStringLiteral("VIA"));
  // The subnet's feature id keeps the letter H for a hole, which ties this VIA subnet to the drill
  // feature checked further down.
  EXPECT_EQ(step.eda_data.nets[0].subnets[1].feature_ids.at(0).type, QChar('H'));

  const LayerStepData& components = odb_probe_layer(state, "comp_+_top").steps[0];
  ASSERT_EQ(static_cast<int>(components.components.components.size()), counts.components);
  EXPECT_EQ(static_cast<int>(components.components.components[0].toeprints.size()), counts.toeprints);
  EXPECT_EQ(components.components.components[0].toeprints[1].assigned_net, 1);
  EXPECT_EQ(static_cast<int>(odb_probe_layer(state, "drill").steps[0].tools.tools.size()), counts.tools);

  // Nets: the drill feature that a hole subnet names has a negative net of its own.
  const FeatureList& top = odb_probe_layer(state, "top").steps[0].features.features;
  EXPECT_EQ(top[0]->net, 0);
  EXPECT_EQ(top[2]->net, INT_MAX);
  // The value -2 is a key, not a net index: drill_nets leads from it to the real net. The panel
  // test spells out such an entry, -2 to 0.
  EXPECT_EQ(odb_probe_layer(state, "drill").steps[0].features.features[0]->net, -2);
  EXPECT_EQ(state.drill_nets, prepared.job.drill_nets);
  EXPECT_EQ(state.import_options.pcb_name, L"whole_job");
  EXPECT_EQ(state.import_options.layer_options.size(), prepared.job.options.layer_options.size());
}

// The whole job placed twice, mirrored, in a panel step; its bottom layer has a surface with
// an island, an arc and a hole, and its drill layer a hole that no net names.
struct OdbPanelCounts {
  int steps = 2;
  int placements_of_pcb = 2;  // NX * NY
  // Same order as odb_whole_job_layers, with which it is indexed. The last two entries that
  // write_panel_job sets itself are 2 for bottom, a pad and a surface, and 2 for drill, two pads.
  int features[5] = {0, 2, 3, 2, 2};
  int surface_contours = 2;
  int island_points = 5;  // OB, OS, OC (two points), OS
  // One OB and three OS records: 1 + 3 = 4, the last point repeating the first.
  int hole_points = 4;
};

// Starts from the whole job, then writes the panel's files and this test's own matrix, bottom and
// drill content. The order matters, since the later writes must be the ones that remain.
OdbPanelCounts write_panel_job(OdbJobWriter& writer) {
  KestECADTest::write_whole_job(writer);
  // Puts two STEP blocks in place of one by cutting the known one-step text off the front by its
  // length. This holds as long as odb_whole_job_matrix starts with exactly that text; a change
  // there must be repeated here.
  writer.write_file("/matrix/matrix", "STEP {\nCOL=1\nNAME=pcb\n}\nSTEP {\nCOL=2\nNAME=panel\n}\n" +
                                          KestECADTest::odb_whole_job_matrix(false).substr(
                                              std::string("STEP {\nCOL=1\nNAME=pcb\n}\n").size()));
  writer.write_stephdr("panel",
                       "UNITS=MM\nX_DATUM=0\nY_DATUM=0\nX_ORIGIN=0\nY_ORIGIN=0\n"
                       "STEP-REPEAT {\nNAME=pcb\nX=5\nY=5\nDX=45\nDY=0\nNX=2\nNY=1\nANGLE=0\nMIRROR=YES\nFLIP=NO\n}\n");
  writer.write_step_profile("panel", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 0 40\nOS 100 40\nOS 100 0\nOS 0 0\nOE\nSE\n");
  writer.write_step_attrlist("panel", "UNITS=MM\n");
  writer.write_file("/steps/panel/eda/data", "HDR panel\nUNITS=MM\n");
  // The island runs from (0, 0) to (10, 0), then along an arc about (5, 5) to (0, 10) and back.
  // The H contour is a triangle inside it.
  writer.write_layer_features("pcb", "bottom",
                              "UNITS=MM\n$0 my_pad\nP 10 10 0 P 0 0\n"
                              "S P 0\nOB 0 0 I\nOS 10 0\nOC 0 10 5 5 Y\nOS 0 0\nOE\n"
                              "OB 2 2 H\nOS 3 2\nOS 3 3\nOS 2 2\nOE\nSE\n");
  writer.write_layer_features("pcb", "drill", "UNITS=MM\n$0 r300\nP 11 10 0 P 0 0\nP 20 20 0 P 0 0\n");
  return {};
}

TEST(OdbRecordProbe, ATwoStepJobWithAMirroredRepeatConverts) {
  OdbJobWriter writer;
  const OdbPanelCounts counts = write_panel_job(writer);
  const KestECAD::PreparedOdbJob prepared = odb_probe_load(writer, L"panel");
  ASSERT_EQ(prepared.job.error, L"");
  ASSERT_TRUE(prepared.is_complete());

  ODBInternal state(nullptr, nullptr);
  import_records(prepared, state);
  // Loading the panel brings in the repeated step too, so both steps are present although one was
  // chosen.
  ASSERT_EQ(static_cast<int>(state.steps.size()), counts.steps);
  EXPECT_EQ(state.steps[0].name, QStringLiteral("pcb"));
  EXPECT_EQ(state.steps[1].name, QStringLiteral("panel"));
  const auto& repeats = state.steps[1].header.step_repeats;
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].name, QStringLiteral("pcb"));
  EXPECT_TRUE(repeats[0].mirror);
  EXPECT_FALSE(repeats[0].flip);
  EXPECT_FALSE(repeats[0].inch);
  EXPECT_EQ(repeats[0].nx, 2);
  EXPECT_EQ(repeats[0].spacing.x, 45.0);

  for (std::size_t i = 0; i < std::size(KestECADTest::odb_whole_job_layers); ++i) {
    const char* name = KestECADTest::odb_whole_job_layers[i];
    SCOPED_TRACE(name);
    const MatrixLayer& layer = odb_probe_layer(state, name);
    ASSERT_EQ(layer.steps.size(), 2u);  // the panel's own copy, then the repeated step's
    const LayerStepData& panel = layer.steps[0];
    const LayerStepData& pcb = layer.steps[1];
    // The step field is an index into state.steps: 1 is panel and 0 is pcb, as the names checked
    // above show.
    EXPECT_EQ(panel.step, 1);
    EXPECT_EQ(pcb.step, 0);
    // No layer features were written for the panel, yet it still has its own entry with one
    // unmirrored placement.
    EXPECT_TRUE(panel.features.features.empty());
    EXPECT_EQ(static_cast<int>(pcb.features.features.size()), counts.features[i]);
    ASSERT_EQ(panel.placements.size(), 1u);
    EXPECT_FALSE(panel.placements[0].mirror);
    ASSERT_EQ(static_cast<int>(pcb.placements.size()), counts.placements_of_pcb);
    for (int p = 0; p < counts.placements_of_pcb; ++p) {
      EXPECT_TRUE(pcb.placements[p].mirror);
      EXPECT_FALSE(pcb.placements[p].flip);
      // With X=5 and DX=45 the offsets are 5 for p = 0 and 50 for p = 1. These whole numbers are
      // exact in a double, so plain equality is enough.
      EXPECT_EQ(pcb.placements[p].offset.x, 5.0 + 45.0 * p);
      EXPECT_EQ(pcb.placements[p].offset.y, 5.0);
    }
  }

  // The surface: island and hole flags, an OC as two kind-2 points, centre then end.
  const FeatureList& bottom = odb_probe_layer(state, "bottom").steps[1].features.features;
  ASSERT_EQ(bottom.size(), 2u);
  ASSERT_EQ(bottom[1]->type, FeatureKind::Surface);
  const auto& contours = static_cast<const FeaturesSurface&>(*bottom[1]).contours;
  ASSERT_EQ(static_cast<int>(contours.size()), counts.surface_contours);
  ASSERT_EQ(static_cast<int>(contours[0].size()), counts.island_points);
  ASSERT_EQ(static_cast<int>(contours[1].size()), counts.hole_points);
  EXPECT_TRUE(contours[0][0].flag);
  EXPECT_FALSE(contours[1][0].flag);
  EXPECT_EQ(contours[0][2].kind, 2);
  EXPECT_EQ(contours[0][2].point.x, 5.0);
  EXPECT_EQ(contours[0][2].point.y, 5.0);
  EXPECT_TRUE(contours[0][2].flag);
  EXPECT_EQ(contours[0][3].kind, 2);
  EXPECT_EQ(contours[0][3].point.x, 0.0);
  EXPECT_EQ(contours[0][3].point.y, 10.0);
  EXPECT_TRUE(contours[0][3].flag);
  // Both points come from the same OC record and therefore share its line number.
  EXPECT_EQ(contours[0][2].line, contours[0][3].line);
  // The closing OS is a straight segment, so the kind goes back to 1 after the arc.
  EXPECT_EQ(contours[0][4].kind, 1);
  EXPECT_TRUE(bottom[1]->positive);

  // The named drill hole keeps its net through the map; the other gets the next negative
  // number and no map entry.
  const FeatureList& drill = odb_probe_layer(state, "drill").steps[1].features.features;
  ASSERT_EQ(drill.size(), 2u);
  EXPECT_EQ(drill[0]->net, -2);
  EXPECT_EQ(drill[1]->net, -3);
  EXPECT_EQ(state.drill_nets, (std::map<std::int32_t, std::int32_t>{{-2, 0}}));

  // Runs over both entries of a layer, so the panel's empty feature lists are compared as well as
  // the filled ones of pcb.
  for (std::size_t i = 0; i < state.layers.size(); ++i)
    for (std::size_t s = 0; s < state.layers[i].steps.size(); ++s)
      expect_same_features(prepared.job.layers[i].step_layers[s].features, state.layers[i].steps[s].features);
}

}  // namespace
}  // namespace quorlitex
