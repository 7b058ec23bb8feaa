// Loading whole written jobs: parse, preparation and the loader's results; the unzipper
// adapter and the job-relative path resolution.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "KestECAD/src/OdbImport/OdbJobPaths.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "foundation/text/TextUtils.h"

using namespace KestECAD;
using namespace KestECADTest;
namespace fs = std::filesystem;

namespace {

// Unpacks an archive into a fresh folder holding the entries listed for it, each a copy
// of the archive's bytes (a name ending in "/" makes a folder).
class OdbListedUnzipper final : public KestUtil::Unzipper {
 public:
  explicit OdbListedUnzipper(std::vector<std::string> entries) : m_entries(std::move(entries)) {}
  ~OdbListedUnzipper() override {
    // The unpacked folders stay on disk until the unzipper is destroyed, so a path it returned can
    // be read while the object is still in scope and no longer than that.
    for (const auto& folder : m_folders) fs::remove_all(folder);
  }
  std::optional<fs::path> unzip(const fs::path& archive) override {
    ++calls;
    // The name joins the process id, the number of folders made so far and the address of this
    // object, so parallel test runs, repeated calls and several unzippers alive together get
    // separate folders.
    const fs::path folder = fs::temp_directory_path() /
                            ("odbunz_" + std::to_string(::getpid()) + "_" + std::to_string(m_folders.size()) +
                             "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // An id and address can recur after a run that ended early; a leftover file would make
    // copy_file throw, since it refuses an existing target.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Recorded before the copying starts, so the destructor still removes the folder if copy_file
    // throws.
    m_folders.push_back(folder);
    for (const auto& entry : m_entries) {
      // The empty check comes first because back() on an empty string is undefined. "features/"
      // loses its slash and becomes the folder "features".
      if (!entry.empty() && entry.back() == '/')
        fs::create_directories(folder / entry.substr(0, entry.size() - 1));
      else
        fs::copy_file(archive, folder / entry);
    }
    return folder;
  }
  int calls = 0;

 private:
  std::vector<std::string> m_entries;
  std::vector<fs::path> m_folders;
};

class OdbNoUnzipper final : public KestUtil::Unzipper {
 public:
  // Stands for an unzipper that unpacks nothing, so a job that loads with it was read from its
  // plain files.
  std::optional<fs::path> unzip(const fs::path&) override { return std::nullopt; }
};

// Runs the loader on a written job without any user choice: the first callback answers 0, the
// second counts its calls and returns go_on. A go_on of false plays a user who cancels;
// layer_calls may be null when the count is of no interest.
PreparedOdbJob odb_load_written(const OdbJobWriter& writer, KestUtil::Unzipper& unzipper, bool go_on,
                                int* layer_calls = nullptr) {
  return load_odb_job(
      writer.root(), [](OdbImportOptions&) { return std::optional<std::uint32_t>(0); },
      [go_on, layer_calls](OdbImportOptions&) {
        if (layer_calls) ++*layer_calls;
        return go_on;
      },
      make_odb_unzipper(unzipper), false);
}

// Looks at the layer's first step entry; both at() calls throw on a missing entry, which fails the
// test instead of reading past the end.
std::int32_t odb_feature_net(const OdbLayer& layer, size_t feature) {
  return layer.step_layers.at(0).features.features.at(feature)->net;
}

// Returns a reference into job.layers, so the job must outlive it and its layers must not be moved
// meanwhile. A missing name throws, as there is no layer to refer to.
const OdbLayer& odb_layer_named(const OdbJob& job, const std::wstring& name) {
  for (const auto& layer : job.layers)
    if (KestUtil::equals(layer.name, name, false)) return layer;
  throw std::runtime_error("no such layer");
}

}  // namespace

TEST(OdbJobLoadTest, WholeJobLoadsComplete) {
  OdbJobWriter writer;
  write_whole_job(writer);
  OdbNoUnzipper unzipper;
  PreparedOdbJob prepared = odb_load_written(writer, unzipper, true);
  // Asserted before anything else, because the checks below dereference optional parts that a
  // failed load leaves empty.
  ASSERT_EQ(prepared.job.error, L"");
  ASSERT_TRUE(prepared.is_complete());
  const OdbJob& job = prepared.job;

  ASSERT_EQ(prepared.eda_mesh_data->nets.size(), 2u);
  EXPECT_EQ(prepared.eda_mesh_data->nets[0].name, L"GND");
  // A net_class of -1 goes with the empty net_classes list: there is no class it could be an index
  // of.
  EXPECT_EQ(prepared.eda_mesh_data->nets[0].net_class, -1);
  EXPECT_EQ(prepared.eda_mesh_data->nets[1].name, L"VCC");
  EXPECT_EQ(prepared.eda_mesh_data->nets[1].net_class, -1);
  EXPECT_TRUE(prepared.eda_mesh_data->net_classes.empty());

  const OdbLayer& top = odb_layer_named(job, L"top");
  // A feature's net is an index into the nets checked above, so 0 is GND and 1 is VCC. The third
  // feature holds the largest 32-bit value, far outside the two nets.
  EXPECT_EQ(odb_feature_net(top, 0), 0);
  EXPECT_EQ(odb_feature_net(top, 1), 1);
  EXPECT_EQ(odb_feature_net(top, 2), 2147483647);
  // The drill feature holds a negative number that is no index itself but a key of drill_nets: -2
  // leads to 0, and nets[0] is GND.
  EXPECT_EQ(odb_feature_net(odb_layer_named(job, L"drill"), 0), -2);
  EXPECT_EQ(*prepared.drill_nets, (std::map<std::int32_t, std::int32_t>{{-2, 0}}));
  EXPECT_EQ(job.drill_nets, *prepared.drill_nets);

  const auto& toeprints = odb_layer_named(job, L"comp_+_top").step_layers.at(0).components.components.at(0).toeprints;
  ASSERT_EQ(toeprints.size(), 2u);
  // Toeprints use the same net indexes as the features, so the component's two pads sit on GND and
  // VCC.
  EXPECT_EQ(toeprints[0].assigned_net, 0);
  EXPECT_EQ(toeprints[1].assigned_net, 1);

  // The rows follow the order of job.layers, since the loop compares by position. The dielectric
  // has its place between the two signal layers it separates.
  struct Expected {
    const wchar_t* name;
    OdbLayerType type;
    double thickness;
  } expected[] = {
      {L"comp_+_top", OdbLayerType::Components, 1.6}, {L"smt", OdbLayerType::SolderMask, 0.01},
      {L"top", OdbLayerType::Signal, 0.001},          {L"top-bottom", OdbLayerType::Dielectric, 1.6},
      {L"bottom", OdbLayerType::Signal, 0.001},       {L"drill", OdbLayerType::Drill, 0.0},
  };
  ASSERT_EQ(job.layers.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(job.layers[i].name, expected[i].name);
    EXPECT_EQ(job.layers[i].type, expected[i].type);
    // A small tolerance lets rounding in the thickness arithmetic pass while a wrong unit or layer
    // would still show.
    EXPECT_NEAR(job.layers[i].thickness, expected[i].thickness, 1e-12);
  }
  // Index 3 is the "top-bottom" row of the table; the size assertion above keeps it in range.
  const OdbLayer& dielectric = job.layers[3];
  const OdbLayerChoice& choice = prepared.layer_choices->choice(dielectric);
  EXPECT_EQ(choice.include, 1);
  // The offered name is built from the neighbours, upper_name and lower_name joined by " / ",
  // while the layer's own name stays "top-bottom".
  EXPECT_EQ(choice.name, L"top / bottom");
  EXPECT_EQ(dielectric.import_name, L"top / bottom");
  EXPECT_TRUE(dielectric.include);
  EXPECT_EQ(dielectric.upper_name, L"top");
  EXPECT_EQ(dielectric.lower_name, L"bottom");
  EXPECT_FALSE(job.layers[1].include);  // solder masks start excluded
  // Excluded layers have a choice too, so the count matches all layers and not just the included
  // ones.
  EXPECT_EQ(prepared.layer_choices->choices().size(), job.layers.size());

  EXPECT_EQ(job.job_name, L"whole_job");
  EXPECT_EQ(prepared.options->pcb_name, L"whole_job");
  EXPECT_EQ(job.options.pcb_name, L"whole_job");
  // The board thickness equals the dielectric's 1.6; adding the mask and both signal layers would
  // give 1.612. Comparing with an optional also fails cleanly when no thickness was set.
  EXPECT_EQ(prepared.options->board_thickness, std::optional<double>(1.6));
  ASSERT_EQ(prepared.options->component_matchings.size(), 1u);
  EXPECT_EQ(prepared.options->component_matchings[0].footprint_name, L"RES0603");
  EXPECT_EQ(prepared.options->component_matchings[0].part_name, L"RES_10K");
  EXPECT_EQ(job.symbols.size(), 1u);
  EXPECT_EQ(job.fonts.size(), 1u);
  const auto& tools = odb_layer_named(job, L"drill").step_layers.at(0).tools;
  ASSERT_EQ(tools.tools.size(), 1u);
  EXPECT_EQ(tools.tools[0].drill_size, 300.0);
  EXPECT_EQ(job.steps.at(0).eda_data.packages.at(0).pins.size(), 2u);

  // This has to stay the last step: prepared is moved from, so job, top and the other references
  // taken above must not be read afterwards. The failed result still carries all six layers.
  const OdbLoaderResult failed = make_failed_loader_result(std::move(prepared));
  EXPECT_FALSE(failed.is_complete());
  EXPECT_EQ(failed.job.layers.size(), std::size(expected));
}

TEST(OdbJobLoadTest, UpperCaseMatrixNamesOverLowerCaseFoldersLoadAlike) {
  OdbJobWriter lower_writer, upper_writer;
  write_whole_job(lower_writer);
  write_whole_job(upper_writer, {true, true});
  OdbNoUnzipper unzipper;
  PreparedOdbJob lower = odb_load_written(lower_writer, unzipper, true);
  PreparedOdbJob upper = odb_load_written(upper_writer, unzipper, true);
  ASSERT_EQ(upper.job.error, L"");
  ASSERT_TRUE(upper.is_complete());
  // The nets and drill nets must be equal as a whole, so the case of the matrix names may not leak
  // into them or change their order.
  EXPECT_EQ(*upper.eda_mesh_data, *lower.eda_mesh_data);
  EXPECT_EQ(*upper.drill_nets, *lower.drill_nets);
  ASSERT_EQ(upper.job.layers.size(), lower.job.layers.size());
  for (size_t i = 0; i < lower.job.layers.size(); ++i) {
    SCOPED_TRACE(i);
    // Layer names keep the case the matrix gives them, even though the folders they were found in
    // are lower-case.
    EXPECT_EQ(upper.job.layers[i].name, KestUtil::to_upper(lower.job.layers[i].name));
    const auto& a = upper.job.layers[i].step_layers;
    const auto& b = lower.job.layers[i].step_layers;
    ASSERT_EQ(a.size(), b.size());
    // Layers without step data have no element 0 to compare; the sizes were matched just before,
    // so both sides are empty here.
    if (a.empty()) continue;
    EXPECT_EQ(a[0].features.features.size(), b[0].features.features.size());
    EXPECT_EQ(a[0].components.components.size(), b[0].components.components.size());
  }
  // The derived dielectric name takes over the upper case of the two layer names it is built from.
  EXPECT_EQ(upper.job.layers[3].import_name, L"TOP / BOTTOM");
}

TEST(OdbJobLoadTest, FailuresAndCancellation) {
  {
    SCOPED_TRACE("no matrix");
    OdbJobWriter writer;
    write_whole_job(writer, {false, false});
    OdbNoUnzipper unzipper;
    int calls = 0;
    PreparedOdbJob prepared = odb_load_written(writer, unzipper, true, &calls);
    EXPECT_EQ(prepared.job.error, L"Error parsing ODB++ file: /matrix/matrix");
    EXPECT_FALSE(prepared.is_complete());
    EXPECT_FALSE(prepared.options);
    // The matrix is parsed before the layer callback is reached, so a failure there must not
    // bother the user with a question.
    EXPECT_EQ(calls, 0);
  }
  {
    SCOPED_TRACE("callback declines");
    OdbJobWriter writer;
    write_whole_job(writer);
    OdbNoUnzipper unzipper;
    int calls = 0;
    PreparedOdbJob prepared = odb_load_written(writer, unzipper, false, &calls);
    EXPECT_EQ(calls, 1);
    // Cancelling leaves the error text empty although the result is incomplete; that is how a
    // caller tells it from a failed parse, which sets the text.
    EXPECT_EQ(prepared.job.error, L"");
    EXPECT_FALSE(prepared.is_complete());
    EXPECT_FALSE(prepared.options || prepared.layer_choices || prepared.eda_mesh_data || prepared.drill_nets);
    EXPECT_TRUE(prepared.job.options.layer_options.empty());  // the working options stay out
    EXPECT_TRUE(prepared.job.drill_nets.empty());
  }
}

TEST(OdbJobLoadTest, LoaderResultIsCompleteOnlyWithAllFourParts) {
  // Each bit of mask fills one part, so the 16 values cover every combination. Mask 7, for
  // instance, has all but the names and must count as incomplete; 15 has all four.
  for (int mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE(mask);
    OdbLoaderResult result;
    if (mask & 1) result.eda_mesh_data.emplace();
    if (mask & 2) result.mesh.emplace(80);
    if (mask & 4) result.part_records.emplace();
    if (mask & 8) result.names.emplace();
    EXPECT_EQ(result.is_complete(), mask == 15);
  }
}

TEST(OdbUnzipperTest, CompressedCopyTable) {
  // The adapter is asked for the plain path. The rows show that an existing plain file wins, and
  // that a copy is accepted when it unpacks to exactly one file whose name matches, case included.
  struct Case {
    const char* name;
    bool plain_present;
    bool compressed_present;
    std::vector<std::string> entries;
    bool readable;
    bool from_copy;
  } cases[] = {
      {"plain file beside its copy is read as is", true, true, {"features"}, true, false},
      {"copy of the same name", false, true, {"features"}, true, true},
      {"copy unpacking to another case", false, true, {"Features"}, false, false},
      {"copy unpacking to another name", false, true, {"profile"}, false, false},
      {"copy unpacking to two files", false, true, {"features", "other"}, false, false},
      {"copy unpacking to a folder", false, true, {"features/"}, false, false},
      {"copy unpacking to nothing", false, true, {}, false, false},
      {"neither", false, false, {"features"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJobWriter writer;
    if (c.plain_present) writer.write_file("/steps/pcb/layers/top/features", "plain");
    // The two files differ in content, and the test unzipper copies bytes unchanged, so the text
    // read later tells which of them was used.
    if (c.compressed_present) writer.write_file("/steps/pcb/layers/top/features.Z", "packed");
    OdbListedUnzipper unzipper(c.entries);
    auto adapter = make_odb_unzipper(unzipper);
    const fs::path wanted = KestUtil::to_path(writer.root() + L"/steps/pcb/layers/top/features");
    const auto found = adapter->unzip(wanted);
    ASSERT_EQ(found.has_value(), c.readable);
    if (!found) continue;
    std::ifstream in(*found);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, c.from_copy ? "packed" : "plain");
    // A plain file must be found without unpacking anything, so its count stays 0.
    EXPECT_EQ(unzipper.calls, c.from_copy ? 1 : 0);
  }
}

TEST(OdbUnzipperTest, CompressedLayerFileIsReadThroughTheJob) {
  OdbJobWriter writer;
  write_whole_job(writer);
  const fs::path features = KestUtil::to_path(writer.root() + L"/steps/pcb/layers/top/features");
  // Renaming, not copying, removes the plain file; otherwise it would be preferred and the copy
  // left unread.
  fs::rename(features, fs::path(features.string() + ".Z"));
  OdbListedUnzipper unzipper({"features"});
  PreparedOdbJob prepared = odb_load_written(writer, unzipper, true);
  ASSERT_EQ(prepared.job.error, L"");
  ASSERT_TRUE(prepared.is_complete());
  EXPECT_EQ(odb_layer_named(prepared.job, L"top").step_layers.at(0).features.features.size(), 3u);
  // One compressed file in the job means one unpacking during the whole load, and its three
  // features arrive as in the plain job.
  EXPECT_EQ(unzipper.calls, 1);
}

TEST(OdbJobPathTest, ResolutionTable) {
  OdbJobWriter writer;
  writer.write_file("/steps/pcb/layers/top/features", "x");
  // These two names differ in case alone, so a request for "attrlist" equals neither. The
  // upper-case one is expected because 'A' sorts before 'a', whichever was written first.
  writer.write_file("/misc/ATTRLIST", "x");
  writer.write_file("/misc/attrList", "x");
  const fs::path root = KestUtil::to_path(writer.root());
  const fs::path outside = fs::temp_directory_path() / ("odb_outside_" + std::to_string(::getpid()));
  fs::create_directories(outside);
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // looked up.
  std::ofstream(outside / "features") << "x";
  // Both links lead to existing folders that hold a features file; they differ in whether the
  // target lies inside the job, which is what decides between the alias and escape rows.
  fs::create_directory_symlink(outside, root / "steps" / "pcb" / "layers" / "escape");
  fs::create_directory_symlink(root / "steps" / "pcb" / "layers" / "top", root / "steps" / "pcb" / "layers" / "alias");

  // Parts that exist take their case from the disk, and from the first missing part on the text is
  // kept as asked: TOP/Missing/Deeper becomes top/Missing/Deeper. The row with "../.." would climb
  // just to the root and is refused all the same.
  struct Case {
    const wchar_t* relative;
    const char* expected;  // relative to the root; null: outside the job
  } cases[] = {
      {L"/steps/pcb/layers/top/features", "steps/pcb/layers/top/features"},
      {L"/STEPS/PCB/Layers/TOP/FEATURES", "steps/pcb/layers/top/features"},
      {L"/misc/attrlist", "misc/ATTRLIST"},  // the first match by name
      {L"/steps/pcb/layers/top/missing", "steps/pcb/layers/top/missing"},
      {L"/steps/pcb/layers/TOP/Missing/Deeper", "steps/pcb/layers/top/Missing/Deeper"},
      {L"/steps/pcb/layers/alias/features", "steps/pcb/layers/alias/features"},
      {L"/steps/pcb/layers/escape/features", nullptr},
      {L"/steps/pcb/../../features", nullptr},
      {L"/../outside", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KestUtil::wide_to_utf8(c.relative));
    const auto resolved = resolve_job_path(writer.root(), c.relative);
    if (!c.expected) {
      EXPECT_FALSE(resolved);
      continue;
    }
    ASSERT_TRUE(resolved);
    // For the alias row the path still holds the link's name: the target is checked, but not put
    // in its place.
    EXPECT_EQ(*resolved, root / c.expected);
  }
  // The folder lies beyond the writer's root, so the test removes it itself.
  fs::remove_all(outside);
}

TEST(OdbJobPathTest, LinkOutOfTheJobReadsAsAbsent) {
  OdbJobWriter writer;
  write_whole_job(writer);
  const fs::path root = KestUtil::to_path(writer.root());
  const fs::path outside = fs::temp_directory_path() / ("odb_outside_matrix_" + std::to_string(::getpid()));
  fs::create_directories(outside);
  fs::rename(root / "matrix" / "matrix", outside / "matrix");
  // The matrix stays intact and reachable through the link, so its place outside the job is the
  // one reason left for the load to fail with the same message as a missing matrix.
  fs::create_symlink(outside / "matrix", root / "matrix" / "matrix");
  OdbNoUnzipper unzipper;
  PreparedOdbJob prepared = odb_load_written(writer, unzipper, true);
  EXPECT_EQ(prepared.job.error, L"Error parsing ODB++ file: /matrix/matrix");
  fs::remove_all(outside);
}
