// The ODB++ import driver on written jobs, with dialogs answered by a script and an observer
// that runs its interruptions in place; and the problem reports it gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestECAD/src/OdbImport/OdbImportDialogs.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/FakeView3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBImporterImpl.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AccessAdapters.h"
#include "QuorlitexGUI/tests/InlineObserver.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/text/TextUtils.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
namespace {

using Severity = KestUtil::Logger::Severity;

// The tests compare this text whole, both with the queued box and with the line logged as
// information, so the markup in it has to match the importer's wording character for character.
const wchar_t* const kNotLoaded =
    L"The odb++ file could not be loaded.<br />Please help to improve the importer and report this problem.";

// Keeps the queued texts in the order they came instead of showing them, so a test can check both
// what was said and that nothing was said.
struct Boxes final : OdbImportMessages {
  void queue_message_box(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

// Answers from a script after holding each dialog open for a while; counts what it made.
class ScriptedFactory final : public KestECAD::OdbImportOptionsDialogFactory {
 public:
  // One script serves as both input and record: a test sets the answers before the import and
  // reads the counters after it. The factory and its dialogs hold it by reference, so it has to
  // outlive the importer. The defaults let an import run through: a step is chosen and the options
  // are accepted.
  struct Script {
    // The answer counts from zero: with "panel" in the first column and "pcb" in the second, 1
    // picks "pcb". An empty value stands for a cancelled step dialog.
    std::optional<std::uint32_t> step = 1;
    bool accept = true;
    std::chrono::milliseconds open_for{0};
    int steps_asked = 0;
    int options_asked = 0;
    // Goes up in the dialogs' constructors and down in their destructors, so 0 after an import
    // shows that no dialog was left behind.
    int alive = 0;
  };
  explicit ScriptedFactory(Script& script) : script(script) {}

  // Making a dialog does not count as asking; steps_asked and options_asked rise in run(), so a
  // dialog that is built but never run shows up as a difference.
  std::unique_ptr<KestECAD::OdbImportOptionsStepDialog> create_step_dialog(
      const std::vector<std::wstring>& names) override {
    return std::make_unique<Step>(script, names);
  }
  std::unique_ptr<KestECAD::OdbImportOptionsDialog> create_options_dialog(KestECAD::OdbImportOptions& options) override {
    return std::make_unique<Options>(script, options);
  }

 private:
  struct Step final : KestECAD::OdbImportOptionsStepDialog {
    Step(Script& s, const std::vector<std::wstring>& names) : OdbImportOptionsStepDialog(names), s(s) { ++s.alive; }
    ~Step() override { --s.alive; }
    std::optional<std::uint32_t> run() override {
      ++s.steps_asked;
      // The wait lies inside run(), the span the importer has to measure, so the time added to the
      // caller's counter has a known lower bound.
      std::this_thread::sleep_for(s.open_for);
      return s.step;
    }
    Script& s;
  };
  struct Options final : KestECAD::OdbImportOptionsDialog {
    Options(Script& s, KestECAD::OdbImportOptions& o) : OdbImportOptionsDialog(o), s(s) { ++s.alive; }
    ~Options() override { --s.alive; }
    bool run() override {
      ++s.options_asked;
      std::this_thread::sleep_for(s.open_for);
      // Every layer taken, the solder masks too.
      for (auto& layer : options.layer_options) layer.include = true;
      // The layers are switched on before the answer is given, so an accepted dialog leaves the
      // import with all layers included, whatever their preset was.
      return s.accept;
    }
    Script& s;
  };
  Script& script;
};

// Fails for whatever archive it is given, which suits the tests that import a job folder directly:
// an import that tried to unpack something would get no folder back.
class NoUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<std::filesystem::path> unzip(const std::filesystem::path&) override { return std::nullopt; }
};

// Answers the stack-up question with no and counts how often it is asked. The counter is mutable
// because the getter is const.
struct AskedOptions final : QuorlitexCore::OptionsAccess {
  bool get_odb_stackup_flag() const override {
    ++asked;
    return false;
  }
  mutable int asked = 0;
};

// The whole job of the reader's tests, with a second step "panel" before "pcb" when asked.
void write_job(KestECADTest::OdbJobWriter& writer, bool two_steps) {
  // The complete job comes first and the two-step variant then writes its own matrix, so the
  // one-step and two-step jobs share all other files of "pcb".
  KestECADTest::write_whole_job(writer);
  if (!two_steps) return;
  std::string matrix = KestECADTest::odb_whole_job_matrix(false);
  // Moves "pcb" to the second column to make room for "panel" in the first. Should the matrix text
  // lose its "COL=1", find gives npos and replace throws, so the helper cannot quietly write an
  // unchanged matrix.
  matrix.replace(matrix.find("COL=1"), 5, "COL=2");
  writer.write_file("/matrix/matrix", "STEP {\nCOL=1\nNAME=panel\n}\n" + matrix);
  writer.write_stephdr("panel", "UNITS=MM\nX_ORIGIN=0\nY_ORIGIN=0\n");
  // The panel's outline is a triangle with corners (0, 0), (0, 50) and (50, 50), unlike the 40 x
  // 30 mm of "pcb". Importing the wrong step would therefore show in the board's extent, 50
  // instead of 40 in x.
  writer.write_step_profile("panel", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 0 50\nOS 50 50\nOS 0 0\nOE\nSE\n");
}

struct Imported {
  KestECAD::OdbLoaderResult result;
  bool cancelled = false;
};

// Runs one import with a fresh importer and observer. Both are gone when it returns, so the checks
// on script.alive see the state after the importer's destruction. The boxes pointer is set before
// the import starts and ticks is handed through untouched, which lets callers start it at a value
// of their own.
Imported import_job(const std::wstring& root, ScriptedFactory::Script& script, Boxes*& boxes, long& ticks,
               AskedOptions& options) {
  auto messages = std::make_shared<Boxes>();
  boxes = messages.get();
  // The list grows for the life of the test process. It may move its shared pointers when it
  // grows, but the Boxes they own stay where they are, so pointers given out earlier remain valid.
  static std::vector<std::shared_ptr<Boxes>> kept;  // the boxes outlive the importer for the checks
  kept.push_back(messages);
  ODBImporterImpl importer(std::make_unique<ScriptedFactory>(script), messages);
  NoUnzipper unzipper;
  Imported run;
  testing::InlineObserver observer([](KestUtil::ProgressObserver&) {}, nullptr);
  run.result = importer.import(root, options, ticks, unzipper, observer);
  // Whether the user cancelled is read from the observer, since a failed result alone does not
  // tell a cancelled import from a broken job.
  run.cancelled = observer.cancel_state().is_cancelled();
  return run;
}

// Calls the report function directly, without a job. The errors and features arrive as sets, so
// they come out sorted whatever order they were given in: "b failed", "a failed" is logged as a,
// then b. When the board did not load, the box carries the general text and the features found are
// not listed.
TEST(OdbImportReport, ProblemsGoToTheLogAndToBoxes) {
  const struct {
    const char* label;
    bool loaded;
    std::set<QString> errors;
    std::set<QString> features;
    std::vector<std::wstring> warnings;
    const wchar_t* box;  // also logged as information
  } cases[] = {
      {"loaded cleanly", true, {}, {}, {}, nullptr},
      {"errors of a good load are only logged", true, {"b failed", "a failed"}, {}, {L"a failed", L"b failed"}, nullptr},
      {"unimplemented features listed in order",
       true,
       {"e"},
       {"text", "barcode"},
       {L"e"},
       L"Unimplemented odb++ features were found:<ul style=\"margin:0px;padding:0px;\">"
       L"<li style=\"margin:0px;padding:0px;\">barcode</li><li style=\"margin:0px;padding:0px;\">text</li></ul>"
       L"Please help to improve the importer and report this problem."},
      {"not loaded", false, {"Error parsing ODB++ at unknown file"}, {"text"}, {L"Error parsing ODB++ at unknown file"},
       kNotLoaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new recorder for each case keeps the lines of one case out of the next one's expectations.
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    Boxes boxes;
    report_odb_import_problems(c.loaded, c.errors, c.features, boxes);
    std::vector<std::wstring> warnings, infos;
    // Whatever is not a warning lands in infos, so a line of some other severity would also break
    // the comparison below.
    for (const auto& line : log->lines())
      (line.severity == Severity::Warning ? warnings : infos).push_back(line.text);
    EXPECT_EQ(warnings, c.warnings);
    // A case without a box must also log nothing as information; a case with one must give the
    // same text both ways. The box interface takes narrow strings, hence the conversion through
    // QString.
    if (c.box) {
      EXPECT_EQ(infos, std::vector<std::wstring>{c.box});
      EXPECT_EQ(boxes.shown, std::vector<std::string>{QString::fromWCharArray(c.box).toStdString()});
    } else {
      EXPECT_TRUE(infos.empty());
      EXPECT_TRUE(boxes.shown.empty());
    }
  }
}

// Cancelling a dialog: the step dialog fails the parse with a report, the options dialog
// ends the import silently; the dialogs' open time is added to the caller's counter.
TEST(OdbImportDriver, CancelledDialogsGiveAFailedResult) {
  // Both rows use the two-step job, so the step dialog comes up in each. Cancelling there means
  // the options dialog is never reached; in the second row step 1 is chosen and the options are
  // refused.
  const struct {
    const char* label;
    std::optional<std::uint32_t> step;
    bool accept;
    int options_asked;
    std::vector<std::wstring> warnings;
    bool box;
  } cases[] = {
      {"step cancelled", std::nullopt, true, 0, {L"Error parsing ODB++ at unknown file"}, true},
      {"options cancelled", 1, false, 1, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    KestECADTest::OdbJobWriter writer;
    write_job(writer, true);
    ScriptedFactory::Script script;
    script.step = c.step;
    script.accept = c.accept;
    script.open_for = std::chrono::milliseconds(25);
    // Starting from a value other than 0 tells adding from overwriting: an importer that stored
    // its own total would end near 25 or 50 and miss the lower bound below.
    long ticks = 1000;  // added to, never reset
    Boxes* boxes = nullptr;
    AskedOptions options;
    const Imported run = import_job(writer.root(), script, boxes, ticks, options);
    EXPECT_FALSE(run.result.is_complete());
    // A cancelled import must not hand over half a board, so none of the four parts of the result
    // may be set.
    EXPECT_FALSE(run.result.mesh || run.result.eda_mesh_data || run.result.part_records || run.result.names);
    // Both ways out count as cancelled for the observer, even the step dialog's, which is also
    // reported as a parse error.
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(script.steps_asked, 1);
    EXPECT_EQ(script.options_asked, c.options_asked);
    EXPECT_EQ(script.alive, 0);
    // The time is counted in milliseconds: one dialog of 25 ms gives at least 1025, two give at
    // least 1050. The upper bound is loose enough for a slow machine, yet a count in microseconds,
    // at least 25000 more, would exceed it.
    EXPECT_GE(ticks, 1000 + 25 * (1 + c.options_asked));
    EXPECT_LT(ticks, 1000 + 5000);
    // The stack-up flag is read exactly once per import, also when the step dialog is cancelled.
    EXPECT_EQ(options.asked, 1);
    std::vector<std::wstring> warnings;
    for (const auto& line : log->lines())
      if (line.severity == Severity::Warning) warnings.push_back(line.text);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(boxes->shown.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes->shown[0], QString::fromWCharArray(kNotLoaded).toStdString());
    }
  }
}

// Declared ahead because the next test needs it before its definition further down.
std::vector<std::wstring> lines_of(const testing::RecordingLogger& log, Severity severity);

// A path without a job ends before any dialog is made, so both counters and the time stay at 0.
// The user still gets the general box, and the log says what was missing.
TEST(OdbImportDriver, AMissingJobIsReported) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  ScriptedFactory::Script script;
  long ticks = 0;
  Boxes* boxes = nullptr;
  AskedOptions options;
  const Imported run = import_job(L"/nonexistent/odb/job", script, boxes, ticks, options);
  EXPECT_FALSE(run.result.is_complete());
  EXPECT_EQ(script.steps_asked + script.options_asked, 0);
  EXPECT_EQ(ticks, 0);
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown[0], QString::fromWCharArray(kNotLoaded).toStdString());
  // The scoped logger behaves like a pointer; calling its arrow operator and dereferencing the
  // result gives the recorder that lines_of takes by reference.
  const std::vector<std::wstring> warnings = lines_of(*log.operator->(), Severity::Warning);
  // Fixes the number of warnings before the first is indexed; the text of the second is left open
  // here.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], L"No ODB++ job was found in '/nonexistent/odb/job': it holds no matrix/matrix file");
}

// Deleted vertices stay in m_vertices and are merely marked, so they have to be skipped or they
// would stretch the box. A mesh without live vertices gives the box back as constructed, which
// board_box recognises by xmin being above xmax.
KestMath::BoundingBox vertex_box(const KestGeometry::DequeMesh& mesh) {
  KestMath::BoundingBox box;
  for (const auto& v : mesh.m_vertices)
    if (!mesh.is_vertex_id_deleted(v.id)) box.extend(v.position);
  return box;
}

// Returns pointers into mesh.m_parts in the order of the parts. They are valid as long as the mesh
// lives and its parts are not changed, so the import result has to be kept while they are used.
std::vector<const KestGeometry::KestPart*> parts_of(const KestGeometry::KestMesh& mesh, KestGeometry::KestPartType type) {
  std::vector<const KestGeometry::KestPart*> out;
  for (const auto& p : mesh.m_parts)
    if (p.type == type) out.push_back(&p);
  return out;
}

// The written job of the reader's tests becomes a complete board; a step is asked for only
// when the job has two. Its via drill is tried as written (no plating attribute: an
// insulating bore), plated in net GND (the bore joins GND) and plated without a net (a
// drill record).
TEST(OdbImportDriver, TheWrittenJobBecomesACompleteBoard) {
  enum Via { AsWritten, PlatedInNet, PlatedWithoutNet };
  const struct {
    const char* label;
    bool two_steps;
    Via via;
  } cases[] = {
      {"one step", false, AsWritten},
      {"two steps", true, AsWritten},
      {"plated via of GND", false, PlatedInNet},
      {"plated via without net", false, PlatedWithoutNet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    KestECADTest::OdbJobWriter writer;
    write_job(writer, c.two_steps);
    // Without the top layer's own profile the step's 40 x 30 mm outline is the board's.
    std::filesystem::remove(std::filesystem::path(writer.root()) / "steps/pcb/layers/top/profile");
    // Replaces the drill file by one whose pad carries a value for the .drill attribute, which
    // makes the bore plated. Symbol r300 at (11, 10) is the 0.3 mm hole that the bore checks below
    // search for by its radius, 0.15.
    if (c.via != AsWritten)
      writer.write_layer_features("pcb", "drill", "UNITS=MM\n$0 r300\n@0 .drill\nP 11 10 0 P 0 0;0=2\n");
    if (c.via == PlatedWithoutNet) {
      std::string eda = KestECADTest::odb_whole_job_eda_data();
      // Cuts the two records that tie the drill hole to its net. The 18 is the length of the
      // searched text with both line ends, 8 for "SNT VIA" and 10 for "FID H 4 0"; it has to
      // follow any change of that text.
      eda.erase(eda.find("SNT VIA\nFID H 4 0\n"), 18);
      writer.write_file("/steps/pcb/eda/data", eda);
    }
    ScriptedFactory::Script script;
    long ticks = 0;
    Boxes* boxes = nullptr;
    AskedOptions options;
    Imported run = import_job(writer.root(), script, boxes, ticks, options);
    EXPECT_EQ(script.steps_asked, c.two_steps ? 1 : 0);
    EXPECT_EQ(script.options_asked, 1);
    EXPECT_FALSE(run.cancelled);
    // The mesh, the net data, the records and the names are dereferenced from here on, so an
    // incomplete result has to stop the test at this point, with the job's own error as the
    // message.
    ASSERT_TRUE(run.result.is_complete()) << KestUtil::wide_to_utf8(run.result.job.error);
    EXPECT_EQ(run.result.job.job_name, L"whole_job");
    EXPECT_TRUE(run.result.names->empty());
    EXPECT_TRUE(boxes->shown.empty());
    const KestGeometry::KestMesh& mesh = *run.result.mesh;
    EXPECT_EQ(mesh.m_name, "whole_job");
    ASSERT_FALSE(run.result.part_records->empty());
    EXPECT_EQ(run.result.part_records->front().name, "whole_job");

    // The slab is the one part of type Ecad; solder masks and components have types of their own
    // and are checked further down.
    const auto slabs = parts_of(mesh, KestGeometry::KestPartType::Ecad);
    ASSERT_EQ(slabs.size(), 1u);
    const KestGeometry::KestPart& slab = *slabs[0];
    const KestMath::BoundingBox box = vertex_box(slab.mesh);
    EXPECT_NEAR(box.xmin, 0, 1e-9);
    EXPECT_NEAR(box.xmax, 40, 1e-9);
    EXPECT_NEAR(box.ymin, 0, 1e-9);
    EXPECT_NEAR(box.ymax, 30, 1e-9);
    EXPECT_NEAR(box.zmin, 0, 1e-9);
    EXPECT_NEAR(box.zmax, 1.6, 1e-9);
    EXPECT_EQ(slab.mesh.m_state, 2);
    // Copper (conductive faces) on the slab's top face.
    std::size_t copper = 0;
    for (const auto& f : slab.mesh.m_faces) {
      // Passes over deleted faces, faces without an edge loop and those that do not point upwards.
      // The limit 0.9 on the normal's z drops the side walls and the bottom, whose normals have z
      // near 0 and -1.
      if (slab.mesh.is_face_id_deleted(f.id) || f.first == nullptr || f.normal.z < 0.9) continue;
      const auto* surface = slab.mesh.surface_at(f.surface);
      // A face's own attribute wins; -1 there means it has none and the surface's attribute
      // applies. With face -1 and surface 0 the result is 0, conductive; with neither set it stays
      // -1 and the face is not counted.
      const int cti = f.attribute != -1 ? f.attribute : surface ? surface->attribute : -1;
      if (cti == 0 && std::fabs(f.first->origin->position.z - 1.6) < 1e-9) ++copper;
    }
    EXPECT_GT(copper, 0u);
    const auto& eda = *run.result.eda_mesh_data;
    // The order matters as well as the count: the checks below take net 0 for GND and net 1 for
    // VCC.
    ASSERT_EQ(eda.nets.size(), 2u);
    EXPECT_EQ(eda.nets[0].name, L"GND");
    EXPECT_EQ(eda.nets[1].name, L"VCC");
    // The via's bore, 0.3 mm across, through the slab at (11, 10).
    KestECAD::ComponentSurfaceSet bore;
    // Nets and drills refer to faces by pairs of component and surface index. The slab's first
    // component index together with a position in m_surfaces forms such a pair, so the bore can be
    // compared with the board data directly.
    const int slab_component = slab.component_indices.at(0);
    for (std::size_t k = 0; k < slab.mesh.m_surfaces.size(); ++k) {
      const auto& s = slab.mesh.m_surfaces[k];
      // The bore may consist of several cylinder surfaces, so all of this radius are collected
      // rather than the first one found.
      if (s.type != KestGeometry::Cylinder || std::fabs(s.radius - 0.15) > 1e-6) continue;
      EXPECT_NEAR(s.origin.x, 11, 1e-6);
      EXPECT_NEAR(s.origin.y, 10, 1e-6);
      // The surface itself must carry the net too: 0 for the via plated in GND, and -1, no net,
      // for the insulating bore and for the plated one without a net.
      EXPECT_EQ(s.net, c.via == PlatedInNet ? 0 : -1);
      bore.insert({slab_component, static_cast<int>(k)});
    }
    // Without this check a missing bore would pass the next comparison, as the sum and the size
    // would both be 0.
    ASSERT_FALSE(bore.empty());
    std::size_t bore_in_gnd = 0;
    // Each bore surface found in GND adds one, so the sum reaches bore.size() when the whole bore
    // belongs to the net. In the other cases it must be 0: a bore that joined GND in part would
    // fail either way.
    for (const auto& pair : bore) bore_in_gnd += eda.nets[0].pairs.count(pair);
    EXPECT_EQ(bore_in_gnd, c.via == PlatedInNet ? bore.size() : 0u);
    if (c.via == PlatedWithoutNet) {
      ASSERT_EQ(eda.drills.size(), 1u);
      EXPECT_EQ(eda.drills[0].pairs, bore);
    } else {
      EXPECT_TRUE(eda.drills.empty());
    }
    // The solder mask on top, one component part for R1 whose pads joined their nets.
    const auto masks = parts_of(mesh, KestGeometry::KestPartType::Ecad7);
    ASSERT_EQ(masks.size(), 1u);
    // The mask lies on the board's top, so its lowest point is the slab's upper height, 1.6, and
    // not 0.
    EXPECT_NEAR(vertex_box(masks[0]->mesh).zmin, 1.6, 1e-9);
    const auto components = parts_of(mesh, KestGeometry::KestPartType::EcadComponent);
    ASSERT_EQ(components.size(), 1u);
    const int r1 = components[0]->component_indices.at(0);
    // R1 bridges the two nets, so its component index has to occur among the pairs of both GND and
    // VCC. One pair per net is enough, as the number of surfaces of a pad is not fixed here.
    for (int net : {0, 1}) {
      bool pad = false;
      for (const auto& [component, surface] : eda.nets[static_cast<std::size_t>(net)].pairs) pad |= component == r1;
      EXPECT_TRUE(pad) << net;
    }
    // A good job imports in silence: any line in the log, whatever its severity, fails the case
    // and is printed.
    for (const auto& line : log->lines()) ADD_FAILURE() << KestUtil::wide_to_utf8(line.text);
  }
}

// Keeps the order in which the lines were logged, on which the tests that index the first and
// second warning rely.
std::vector<std::wstring> lines_of(const testing::RecordingLogger& log, Severity severity) {
  std::vector<std::wstring> out;
  for (const auto& line : log.lines())
    if (line.severity == severity) out.push_back(line.text);
  return out;
}

// Looks for the part anywhere in a line, so tests can name a layer or a phrase without fixing the
// whole sentence.
bool has_line_with(const std::vector<std::wstring>& lines, const std::wstring& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.find(part) != std::wstring::npos; });
}

// The path starts at the source tree, so the fixtures are found whatever directory the tests are
// run from.
std::filesystem::path odb_fixture(const char* name) {
  return std::filesystem::path(quorlitex_source_dir()) / "QuorlitexGUI/tests/fixtures/odb" / name;
}

// The box of the conductive faces of a mesh that lie at height z.
KestMath::BoundingBox copper_box_at(const KestGeometry::DequeMesh& mesh, double z) {
  KestMath::BoundingBox box;
  for (const auto& f : mesh.m_faces) {
    // Unlike the copper count of the whole-board test, this takes the absolute value of the
    // normal's z, so faces looking down count as well. That is what allows the bottom copper to be
    // asked for with z = 0.
    if (mesh.is_face_id_deleted(f.id) || f.first == nullptr || std::fabs(f.normal.z) < 0.9) continue;
    const auto* surface = mesh.surface_at(f.surface);
    const int cti = f.attribute != -1 ? f.attribute : surface ? surface->attribute : -1;
    if (cti != 0 || std::fabs(f.first->origin->position.z - z) > 1e-9) continue;
    const KestGeometry::DequeHalfedge* h = f.first;
    // Follows the face's edge loop from f.first until it comes round again, with a guard for a
    // loop that is not closed. Each step adds the origin of a half-edge, so the loop's corners all
    // enter the box.
    do {
      box.extend(h->origin->position);
      h = h->next;
    } while (h != nullptr && h != f.first);
  }
  return box;
}

// A job whose top copper holds a trace corner 10 mm beyond the board edge imports whole.
TEST(OdbImportRealJobs, CopperOutsideTheOutlineDoesNotFailTheBoard) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  ScriptedFactory::Script script;
  long ticks = 0;
  Boxes* boxes = nullptr;
  AskedOptions options;
  ::testing::internal::CaptureStderr();
  Imported run = import_job(odb_fixture("corner_outside").wstring(), script, boxes, ticks, options);
  // The captured output is fetched before the first assertion: a failing ASSERT leaves the test at
  // once, and the capture would otherwise still be running.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.result.is_complete()) << KestUtil::wide_to_utf8(run.result.job.error);
  // A refused polygon merge is announced on the error stream and not in the result, so a complete
  // board alone would not prove that the merges went through.
  EXPECT_EQ(err.find("POLYGON MERGE"), std::string::npos) << err;
  EXPECT_TRUE(boxes->shown.empty());
  const auto slabs = parts_of(*run.result.mesh, KestGeometry::KestPartType::Ecad);
  ASSERT_EQ(slabs.size(), 1u);
  const KestMath::BoundingBox board = vertex_box(slabs[0]->mesh);
  EXPECT_NEAR(board.xmax, 40, 1e-9);
  EXPECT_NEAR(board.ymax, 30, 1e-9);
  // The pad on the board is copper of the top face.
  const KestMath::BoundingBox top = copper_box_at(slabs[0]->mesh, 1.6);
  // The pad spans 0.3 mm around x = 10, from 9.85 to 10.15. The bounds are one-sided because other
  // copper of the top face may reach further out on either side.
  EXPECT_LE(top.xmin, 9.85 + 1e-6);
  EXPECT_GE(top.xmax, 10.15 - 1e-6);
  const std::vector<std::wstring> warnings = lines_of(*log.operator->(), Severity::Warning);
  EXPECT_TRUE(has_line_with(warnings, L"outside the board outline")) << warnings.size();
  EXPECT_TRUE(has_line_with(warnings, L"'top'"));
}

// The box of every live vertex of every part of the board.
KestMath::BoundingBox board_box(const KestGeometry::KestMesh& mesh) {
  KestMath::BoundingBox box;
  for (const auto& part : mesh.m_parts) {
    const KestMath::BoundingBox b = vertex_box(part.mesh);
    // A part without live vertices has an inverted box; extending by its two corners would spoil
    // the union, so such a part is left out.
    if (b.xmin <= b.xmax) {
      box.extend(KestMath::Vec3d(b.xmin, b.ymin, b.zmin));
      box.extend(KestMath::Vec3d(b.xmax, b.ymax, b.zmax));
    }
  }
  return box;
}

// Stray trace corners (0.2 mm wide, two segments at a right angle) at several distances beyond
// the 40 x 30 mm outline, on one or both copper layers: the board and all its copper import,
// each feature outside is named with its layer and line, no merge is refused, and the copper
// beyond the board is left out.
TEST(OdbImportRealJobs, StrayCopperAtSeveralDistancesAndLayers) {
  const std::string top_head = "UNITS=MM\nF 5\n$0 r200\n$1 rect600x600\nP 10.5 10 1 P 0 0\nP 11.5 10 1 P 0 0\n"
                               "L 5 5 20 5 0 P 0\n";  // features end at line 7
  const std::string bottom_head = "UNITS=MM\n$0 my_pad\n$1 r300\nP 10 10 0 P 0 0\n";  // line 4
  // The strays go from barely outside to far away. In the first row the corner's lines start at x
  // = 40.2 with a half width of 0.1, so their copper begins at 40.1, a tenth of a millimetre past
  // the edge, and still counts as outside. The last row puts a mask opening over a stray pad, to
  // see that the mask does not grow beyond the board either.
  const struct {
    const char* label;
    std::string top_extra;
    std::string bottom_extra;
    std::vector<std::wstring> named;  // beginnings of the warnings
    std::string mask_extra = {};      // more openings of the top solder mask
  } cases[] = {
      {"top, 0.5 mm beyond the right edge", "L 40.2 10 40.5 10 0 P 0\nL 40.5 12 40.5 10 0 P 0\n", "",
       {L"Layer 'top': the feature in line 8 of", L"Layer 'top': the feature in line 9 of"}},
      {"top, 10 mm beyond the right edge", "L 50 10 51 10 0 P 0\nL 51 12 51 10 0 P 0\n", "",
       {L"Layer 'top': the feature in line 8 of", L"Layer 'top': the feature in line 9 of"}},
      {"bottom, 100 mm beyond", "", "L 140 10 141 10 1 P 0\nL 141 12 141 10 1 P 0\n",
       {L"Layer 'bottom': the feature in line 5 of", L"Layer 'bottom': the feature in line 6 of"}},
      {"both layers, below and beyond", "L 10 -5 11 -5 0 P 0\nL 11 -3 11 -5 0 P 0\n",
       "L 140 10 141 10 1 P 0\n",
       {L"Layer 'top': the feature in line 8 of", L"Layer 'top': the feature in line 9 of",
        L"Layer 'bottom': the feature in line 5 of"}},
      {"a pad 15 mm beyond with its mask opening", "P 55 10 1 P 0 0\n", "",
       {L"Layer 'top': the feature in line 8 of"}, "P 55 10 0 P 0 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    KestECADTest::OdbJobWriter writer;
    write_job(writer, false);
    std::filesystem::remove(std::filesystem::path(writer.root()) / "steps/pcb/layers/top/profile");
    std::string top = top_head + c.top_extra;
    // The F record declares five features, the head's three and two strays. With nothing added on
    // top it has to say three, or the declared count would not agree with the lines that follow.
    if (c.top_extra.empty()) top.replace(top.find("F 5"), 3, "F 3");
    writer.write_layer_features("pcb", "top", top);
    writer.write_layer_features("pcb", "bottom", bottom_head + c.bottom_extra);
    writer.write_layer_features("pcb", "smt",
                                "UNITS=MM\n$0 rect700x700\nP 10.5 10 0 P 0 0\nP 11.5 10 0 P 0 0\n" + c.mask_extra);
    ScriptedFactory::Script script;
    long ticks = 0;
    Boxes* boxes = nullptr;
    AskedOptions options;
    ::testing::internal::CaptureStderr();
    Imported run = import_job(writer.root(), script, boxes, ticks, options);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Collected up front so that a failed import prints the whole log beside the captured error
    // stream.
    std::string logged;
    for (const auto& line : log->lines()) logged += KestUtil::wide_to_utf8(line.text) + "\n";
    ASSERT_TRUE(run.result.is_complete()) << logged << err;
    EXPECT_EQ(err.find("POLYGON MERGE"), std::string::npos) << err;
    EXPECT_TRUE(boxes->shown.empty());
    const auto slabs = parts_of(*run.result.mesh, KestGeometry::KestPartType::Ecad);
    ASSERT_EQ(slabs.size(), 1u);
    const KestMath::BoundingBox board = vertex_box(slabs[0]->mesh);
    EXPECT_NEAR(board.xmin, 0, 1e-9);
    EXPECT_NEAR(board.xmax, 40, 1e-9);
    EXPECT_NEAR(board.ymax, 30, 1e-9);
    // Covers masks and components as well as the slab, so the mask opening at x = 55 would be
    // noticed here even though the slab's own box is right.
    const KestMath::BoundingBox all = board_box(*run.result.mesh);
    EXPECT_LE(all.xmax, 40 + 1e-6);
    // The copper on the board stays: the pads and the trace on top, the pad below.
    const KestMath::BoundingBox top_copper = copper_box_at(slabs[0]->mesh, 1.6);
    // The trace runs from x = 5 to 20 and is drawn with r200, whose radius of 0.1 mm adds a round
    // end on both sides: 5 - 0.1 = 4.9 and 20 + 0.1 = 20.1. Stray copper left in the face would
    // push the upper value past 40.
    EXPECT_NEAR(top_copper.xmin, 4.9, 1e-3);
    EXPECT_NEAR(top_copper.xmax, 20.1, 1e-3);
    EXPECT_LE(copper_box_at(slabs[0]->mesh, 0).xmin, 10);
    const std::vector<std::wstring> warnings = lines_of(*log.operator->(), Severity::Warning);
    // The equal count means that nothing else was warned about; in the last row the pad is named
    // but its mask opening is not.
    EXPECT_EQ(warnings.size(), c.named.size());
    for (const std::wstring& named : c.named) EXPECT_TRUE(has_line_with(warnings, named)) << KestUtil::wide_to_utf8(named);
  }
}

// Jobs that a check after parsing refuses: the user gets the parse error text, a line with
// the check's reason, and the "could not be loaded" box; the result is a failed one.
TEST(OdbImportRealJobs, RefusalsAfterParsingNameTheirCheck) {
  // Builds one layer block for the matrix file, so that a case can slip extra layers between those
  // of the written job.
  const auto layer = [](int row, const char* type, const char* name) {
    return "LAYER {\nROW=" + std::to_string(row) + "\nCONTEXT=BOARD\nTYPE=" + type + "\nNAME=" + name +
           "\nPOLARITY=POSITIVE\n}\n";
  };
  const struct {
    const char* label;
    // Runs on the finished job and spoils a single aspect of it, so the refusal can be traced to
    // that change. The searched texts must occur in the written files; otherwise replace throws
    // instead of leaving a good job.
    std::function<void(KestECADTest::OdbJobWriter&)> change;
    std::wstring reason;  // the beginning of the reason line
  } cases[] = {
      {"a feature claimed by two nets",
       [](KestECADTest::OdbJobWriter& w) {
         std::string eda = KestECADTest::odb_whole_job_eda_data();
         // Turns the reference to feature 1 of the top layer into a second reference to feature 0,
         // which the other net already holds. The nets check then finds one feature in both GND
         // and VCC.
         eda.replace(eda.find("FID C 2 1"), 9, "FID C 2 0");
         w.write_file("/steps/pcb/eda/data", eda);
       },
       L"The nets check found feature 0 of layer 'top' in two nets, 'GND' and 'VCC' (/steps/pcb/eda/data:"},
      {"an EDA layer the matrix lacks",
       [](KestECADTest::OdbJobWriter& w) {
         std::string eda = KestECADTest::odb_whole_job_eda_data();
         eda.replace(eda.find("LYR comp_+_top"), 14, "LYR comp_+_tap");
         w.write_file("/steps/pcb/eda/data", eda);
       },
       L"The nets check found no single matrix layer named 'comp_+_tap'"},
      {"a signal layer after the bottom solder mask",
       [&](KestECADTest::OdbJobWriter& w) {
         std::string matrix = KestECADTest::odb_whole_job_matrix(false);
         // A replacement of length 0 inserts the two new blocks in front of the old row 5, which
         // is the drill layer.
         matrix.replace(matrix.find("LAYER {\nROW=5"), 0, layer(5, "SOLDER_MASK", "smb") + layer(6, "SIGNAL", "extra"));
         // Two blocks now say ROW=5, the new mask first. Searching up to TYPE=DRILL makes sure
         // that the drill layer is the one moved to row 7.
         matrix.replace(matrix.find("ROW=5\nCONTEXT=BOARD\nTYPE=DRILL"), 5, "ROW=7");
         w.write_file("/matrix/matrix", matrix);
       },
       L"The layer stack-up check refused layer 'extra' (/matrix/matrix:"},
      {"a coverlay mask between the signal layers",
       [&](KestECADTest::OdbJobWriter& w) {
         std::string matrix = KestECADTest::odb_whole_job_matrix(false);
         // The rows are renumbered from the highest down. Moving 4 to 5 first would leave two
         // blocks with ROW=5, and the next search would hit the one just renamed.
         matrix.replace(matrix.find("ROW=5"), 5, "ROW=6");
         matrix.replace(matrix.find("ROW=4"), 5, "ROW=5");
         // Inserts the mask as row 4 ahead of the block that has just become row 5, so the rows
         // stay in rising order in the file.
         matrix.replace(matrix.find("LAYER {\nROW=5"), 0, layer(4, "SOLDER_MASK", "coverlay"));
         w.write_file("/matrix/matrix", matrix);
       },
       L"The layer stack-up check refused layer 'bottom' (/matrix/matrix:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    KestECADTest::OdbJobWriter writer;
    write_job(writer, false);
    c.change(writer);
    ScriptedFactory::Script script;
    long ticks = 0;
    Boxes* boxes = nullptr;
    AskedOptions options;
    const Imported run = import_job(writer.root(), script, boxes, ticks, options);
    EXPECT_FALSE(run.result.is_complete());
    EXPECT_FALSE(run.result.mesh || run.result.eda_mesh_data);
    // The checks refuse the job before the options dialog is made, so the user is not asked to set
    // up layers for an import that cannot succeed.
    EXPECT_EQ(script.options_asked, 0);
    const std::vector<std::wstring> warnings = lines_of(*log.operator->(), Severity::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], L"Error parsing ODB++ at unknown file");
    // The reason is compared by its beginning, which leaves the line number after the file name
    // open; editing the job text above the fault does not break the test.
    EXPECT_EQ(warnings[1].substr(0, c.reason.size()), c.reason) << KestUtil::wide_to_utf8(warnings[1]);
    EXPECT_EQ(boxes->shown, std::vector<std::string>{QString::fromWCharArray(kNotLoaded).toStdString()});
    // The bare type name of an exception would tell the user nothing, so it must not turn up in
    // any line of any severity.
    for (const auto& line : log->lines()) EXPECT_EQ(line.text.find(L"std::exception"), std::wstring::npos);
  }
}

// The hand-written job whose EDA data names a top feature that its features file lacks.
TEST(OdbImportRealJobs, AnEdaReferenceToAMissingFeatureIsRefusedInWords) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  ScriptedFactory::Script script;
  long ticks = 0;
  Boxes* boxes = nullptr;
  AskedOptions options;
  const Imported run = import_job(odb_fixture("eda_ref_gap").wstring(), script, boxes, ticks, options);
  EXPECT_FALSE(run.result.is_complete());
  const std::vector<std::wstring> warnings = lines_of(*log.operator->(), Severity::Warning);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], L"Error parsing ODB++ at unknown file");
  EXPECT_EQ(warnings[1],
            L"The nets check found a reference to feature 2 of layer 'top', whose features file holds 2 "
            L"(/steps/pcb/eda/data:10)");
  EXPECT_EQ(boxes->shown.size(), 1u);
}

// The user interface's options never ask the reader for the stack-up check.
TEST(OdbImportDriver, TheProgramsOptionsAnswerNoStackupCheck) {
  // The object is built on a null pointer, so the answer has to come without consulting what
  // normally stands behind it.
  EXPECT_FALSE(OptionsAccessImpl(nullptr).get_odb_stackup_flag());
}

// The program's core imports the job folder through the importer: the board joins the session
// with its board data.
TEST(OdbImportDriver, CoreImportsTheJobFolderIntoTheSession) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  KestECADTest::OdbJobWriter writer;
  write_job(writer, false);
  std::filesystem::remove(std::filesystem::path(writer.root()) / "steps/pcb/layers/top/profile");
  ScriptedFactory::Script script;
  auto boxes = std::make_shared<Boxes>();
  // Handed to the IO controller below, so here the importer is reached through the core and not
  // called by the test. The script has to be declared before it, as its factory keeps a reference.
  auto importer = std::make_shared<ODBImporterImpl>(std::make_unique<ScriptedFactory>(script), boxes);
  namespace QC = QuorlitexCore;
  const QC::SupportedFileTypes types;
  QC::ActiveSession active{QC::create_session(), std::make_unique<AskedOptions>()};
  auto io = QC::IO::make_io_controller(std::make_unique<QC::SessionFactoryImpl>(), nullptr,
                                       std::make_unique<NoUnzipper>(), importer, types, nullptr, nullptr);
  // The folder must be recognised as a board job for the import to take this road. It is asked
  // here because io is moved into the core right after.
  ASSERT_EQ(io->get_file_type(writer.root(), active.get_options()), QC::FileKind::PcbJob);
  QC::Core core(active, std::make_unique<QuorlitexCoreTest::NullView3DController>(), std::move(io),
                QC::Meta::make_meta_controller(nullptr, nullptr), QC::make_config_controller(),
                QC::make_computation_controller());
  testing::InlineObserver observer([](KestUtil::ProgressObserver&) {}, nullptr);
  core.import_file(writer.root(), observer);
  EXPECT_EQ(observer.finish_state(), std::optional(KestUtil::FinishState::Ok));
  EXPECT_EQ(script.options_asked, 1);
  EXPECT_TRUE(boxes->shown.empty());
  // The core was built on the same active session, so this shows what the import stored there.
  const QC::Session& session = active.read();
  EXPECT_EQ(parts_of(session.m_model, KestGeometry::KestPartType::Ecad).size(), 1u);
  std::vector<std::wstring> nets;
  for (const auto& net : session.m_eda_mesh_data.nets) nets.push_back(net.name);
  EXPECT_NE(std::find(nets.begin(), nets.end(), L"GND"), nets.end());
  EXPECT_NE(std::find(nets.begin(), nets.end(), L"VCC"), nets.end());
}

// Unpacks any archive by copying one job folder into a fresh folder, as an archive of the job
// would unpack.
class CopyingUnzipper final : public KestUtil::Unzipper {
 public:
  explicit CopyingUnzipper(std::filesystem::path job) : m_job(std::move(job)) {}
  std::optional<std::filesystem::path> unzip(const std::filesystem::path& archive) override {
    // Recorded before the folder is named, so the first call unpacks into "unpacked1" and repeated
    // calls do not mix their files.
    archives.push_back(archive);
    const std::filesystem::path folder = m_folder.path() / ("unpacked" + std::to_string(archives.size()));
    std::filesystem::create_directories(folder);
    // The job lands in a subfolder "job" of the folder returned, so the importer has to find it
    // one level down, as with an archive that holds the job's folder.
    std::filesystem::copy(m_job, folder / "job", std::filesystem::copy_options::recursive);
    return folder;
  }
  std::vector<std::filesystem::path> archives;

 private:
  std::filesystem::path m_job;
  // Owns the place for the unpacked jobs and removes it together with the unzipper, so the copies
  // last as long as an import may read them. The process id keeps parallel test runs apart and the
  // counter separates unzippers within one run. The directory itself is first created by unzip().
  struct Folder {
    Folder() : path_(std::filesystem::temp_directory_path() / ("qx_unzip_" + std::to_string(::getpid()) + "_" +
                                                               std::to_string(counter()++))) {}
    ~Folder() {
      // The error code keeps remove_all from throwing out of the destructor; it also covers a
      // failed removal or a folder that was never made.
      std::error_code error;
      std::filesystem::remove_all(path_, error);
    }
    static int& counter() {
      static int n = 0;
      return n;
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path path_;
  } m_folder;
};

// A job of the shape real layout tools write: bill-of-materials blocks with only some of their
// records, a component of height 0 and a test point, which are left out and listed.
void write_partial_bom_job(KestECADTest::OdbJobWriter& writer) {
  write_job(writer, false);
  std::filesystem::remove(std::filesystem::path(writer.root()) / "steps/pcb/layers/top/profile");
  // The three components differ in what their blocks lack: R1 has no description, C7 has just the
  // part name and package, and TP1 has no package. C7 sets attribute 0, .comp_height, to 0 and TP1
  // is a test point, so R1 alone should be placed.
  writer.write_file("/steps/pcb/layers/comp_+_top/components",
                    "UNITS=MM\nID=1\n@0 .comp_height\n"
                    "CMP 0 11 10 0 N R1 RES_10K\nPRP VALUE '10k'\n"
                    "TOP 0 10.5 10 0 N 0 0 1\nTOP 1 11.5 10 0 N 1 0 2\n"
                    "CPN RES_10K\nPKG RES0603\nIPN 10k-0603\n"
                    "CMP 0 20 20 0 N C7 CAP_100N;0=0\n"
                    "CPN CAP_100N\nPKG RES0603\n"
                    "CMP 0 25 20 0 N TP1 TESTPOINT\n"
                    "CPN TESTPOINT\nIPN tp\nDSC test point\n");
}

// The core's import road (the hidden Import PCB action): a board archive is a board job even
// though the import types list no archive extension, and what goes wrong on the way is told in
// words.
TEST(OdbImportRealJobs, CoreImportsBoardArchives) {
  // Declared outside the loop because two cases copy from its folder, which has to stay in place
  // until the last of them is done.
  KestECADTest::OdbJobWriter partial;
  write_partial_bom_job(partial);
  // The rows cover three archive endings, one of them in capitals, as the ending alone has to mark
  // the file as a board job. The refused job shows that the reason found by the checks survives
  // the longer way through the core.
  const struct {
    const char* label;
    std::filesystem::path job;
    const char* archive;
    KestUtil::FinishState state;
    std::vector<std::wstring> warnings;
    std::vector<std::wstring> infos;
  } cases[] = {
      {"partial bill of materials as .tgz", std::filesystem::path(partial.root()), "board.tgz",
       KestUtil::FinishState::Ok, {},
       {L"2 components were left out (zero height, test point, fiducial or without reference): C7, TP1"}},
      {"the same as .zip", std::filesystem::path(partial.root()), "Board.ZIP", KestUtil::FinishState::Ok, {},
       {L"2 components were left out (zero height, test point, fiducial or without reference): C7, TP1"}},
      {"a refused job as .tar.gz", odb_fixture("eda_ref_gap"), "gap.tar.gz", KestUtil::FinishState::Failed,
       {L"Error parsing ODB++ at unknown file",
        L"The nets check found a reference to feature 2 of layer 'top', whose features file holds 2 "
        L"(/steps/pcb/eda/data:10)"},
       {kNotLoaded}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    ScriptedFactory::Script script;
    auto boxes = std::make_shared<Boxes>();
    auto importer = std::make_shared<ODBImporterImpl>(std::make_unique<ScriptedFactory>(script), boxes);
    namespace QC = QuorlitexCore;
    const QC::SupportedFileTypes types;  // the program's table: no import extensions
    auto unzipper = std::make_unique<CopyingUnzipper>(c.job);
    // Ownership goes to the IO controller and then to the core; this plain pointer stays usable
    // for the check on the archives as long as the core lives.
    CopyingUnzipper* unzipped = unzipper.get();
    QC::ActiveSession active{QC::create_session(), std::make_unique<AskedOptions>()};
    auto io = QC::IO::make_io_controller(std::make_unique<QC::SessionFactoryImpl>(), nullptr, std::move(unzipper),
                                         importer, types, nullptr, nullptr);
    // Just a name: the test puts no file there. The type has to be told from the ending, and
    // CopyingUnzipper never opens the archive.
    const std::filesystem::path archive = std::filesystem::temp_directory_path() / c.archive;
    ASSERT_EQ(io->get_file_type(archive, active.get_options()), QC::FileKind::PcbJob);
    QC::Core core(active, std::make_unique<QuorlitexCoreTest::NullView3DController>(), std::move(io),
                  QC::Meta::make_meta_controller(nullptr, nullptr), QC::make_config_controller(),
                  QC::make_computation_controller());
    testing::InlineObserver observer([](KestUtil::ProgressObserver&) {}, nullptr);
    core.import_file(archive, observer);
    EXPECT_EQ(observer.finish_state(), std::optional(c.state));
    // The archive is unpacked exactly once and under the path the user gave. A second attempt, for
    // instance to find out the type, would add an entry.
    EXPECT_EQ(unzipped->archives, std::vector<std::filesystem::path>{archive});
    EXPECT_EQ(lines_of(*log.operator->(), Severity::Warning), c.warnings);
    // The left-out components are told as one information line with their names, without a warning
    // or a box, since the import as such succeeded.
    EXPECT_EQ(lines_of(*log.operator->(), Severity::Info), c.infos);
    for (const auto& line : log->lines()) {
      EXPECT_EQ(line.text.find(L"std::exception"), std::wstring::npos);
      EXPECT_EQ(line.text.find(L"Exception"), std::wstring::npos);
    }
    const QC::Session& session = active.read();
    if (c.state == KestUtil::FinishState::Ok) {
      EXPECT_EQ(parts_of(session.m_model, KestGeometry::KestPartType::Ecad).size(), 1u);
      // R1 is placed; the capacitor of height 0 and the test point are not.
      EXPECT_EQ(parts_of(session.m_model, KestGeometry::KestPartType::EcadComponent).size(), 1u);
      EXPECT_TRUE(boxes->shown.empty());
    } else {
      // A refused job must leave the session without a board, not with one that was built in part.
      EXPECT_TRUE(parts_of(session.m_model, KestGeometry::KestPartType::Ecad).empty());
    }
  }
}

}  // namespace
}  // namespace quorlitex
