/*
 * Exercises opening, saving, importing and classifying session files through an IO controller, and
 * calls the integrity check and the index repair directly on sessions built in memory. The fixture
 * gives each test an empty temporary folder, a capturing logger and a controller with injected
 * block readers and writers, so the decoded session comes from TestFormat and not from file bytes.
 * Tests write a file, open it, then judge the outcome by exception type, captured log lines, the
 * shared table list and the session itself. The logger is installed globally before the controller
 * is built and must be removed after each test.
 */
#include "QuorlitexCore/src/IO/IOControllerImpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "SessionFileBuilder.h"
#include "foundation/logging/Logger.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/text/TextUtils.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "LegacyTwoBoxes.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "electrics/src/Configurations/Config.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using namespace QuorlitexCoreTest;
namespace fs = std::filesystem;

// One captured line; the severity holds the logger's Warning or Message value, and the position in
// the vector gives the order of logging.
struct LogLine {
  int severity;
  std::wstring text;
};

// Warnings and messages are stored and the other severities are dropped, so a test that counts
// lines counts just these two. The vector is held by reference and must outlive the logger.
class CapturingLogger final : public KestUtil::Logger {
 public:
  explicit CapturingLogger(std::vector<LogLine>& lines)
      : Logger({Warning, Message}, {kIOLogChannel}), m_lines(lines) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring& m) override { m_lines.push_back({Warning, m}); }
  void write_message(const std::wstring& m) override { m_lines.push_back({Message, m}); }
  void write_error(const std::wstring&) override {}

 private:
  std::vector<LogLine>& m_lines;
};

// Logs the type number when a save begins and 0 when the returned guard ends, so {3, 0} means one
// save that was opened and closed. The guard captures this object and the log is a reference, so
// both must outlive the guard.
class RecordingAutoSaver final : public AutoSaver {
 public:
  explicit RecordingAutoSaver(std::vector<int>& log) : m_log(log) {}
  KestUtil::ScopeGuard auto_save(AutoSaveType type) override {
    m_log.push_back(static_cast<int>(type));
    return KestUtil::ScopeGuard([this] { m_log.push_back(0); });
  }

 private:
  std::vector<int>& m_log;
};

// Overrides nothing, so options are answered by the defaults of the base class.
class NoOptions final : public OptionsAccess {};

// A board of three parts: 0 board (type 5) with four surfaces, 1 plain part (type 0),
// 2 ECAD component (type 6) with two surfaces; components 0, 1, 2 place them in order.
void make_board(Session& s) {
  auto& mesh = s.m_model;
  for (int type : {5, 0, 6}) {
    auto& part = mesh.m_parts.emplace_back();
    part.type = static_cast<KestGeometry::KestPartType>(type);
    // Part index 99 is wrong on purpose, since the board has just three parts: tests can then see
    // that surfaces were renumbered to 0, 1 or 2.
    for (int k = 0; k < (type == 5 ? 4 : 2); ++k) part.mesh.m_surfaces.emplace_back().part = 99;
  }
  // Component index and part index are equal here, so a net pair {2, 1} ends at surface 1 of part
  // 2.
  for (int i = 0; i < 3; ++i) mesh.m_components.emplace_back().part_index = i;
}

// Block contents for the controller: block 0 builds the board and names net 1 on surface 3
// of component 0; block 2 stores two equal standard tables; block 1 asks for a cancel when
// the flag is given.
struct TestFormat {
  // Null means no cancel. The reader looks at this pointer when it runs, so a test may set it
  // after the controller was built.
  std::atomic<bool>* cancel_in_block1 = nullptr;
  // Adds a net pair on component 1, which places the plain part; that makes the session
  // unrepairable.
  bool broken = false;
  SessionBlockReaders readers;

  // The lambdas capture this object, so it must stay at its address: copied readers would still
  // look up the flags here.
  TestFormat() {
    // Every slot gets a callable first, so blocks without a special reader below still count as
    // readable.
    for (auto& r : readers) r = [](Session&, BlockInputArchive&) {};
    readers[0] = [this](Session& s, BlockInputArchive&) {
      make_board(s);
      s.m_eda_mesh_data.nets.resize(2);
      // Pairs are {component, surface}. {0, 3} should mark the last board surface with net 1,
      // while {2, 1} points at the ECAD part, whose surface must stay at -1.
      s.m_eda_mesh_data.nets[1].pairs = {{0, 3}, {2, 1}};
      if (broken) s.m_eda_mesh_data.nets[0].pairs = {{1, 0}};
      // A negative net other than -1, which opening is expected to turn into -1.
      s.m_model.m_surfaces.emplace_back().net = -7;
    };
    readers[1] = [this](Session&, BlockInputArchive&) {
      if (cancel_in_block1) *cancel_in_block1 = true;
    };
    readers[2] = [](Session& s, BlockInputArchive&) {
      StandardTables::V2::File table;
      table.name = L"T";
      // Equal tables under two different keys, so listing one entry requires comparing contents
      // and not keys.
      s.m_standard_tables[1] = table;
      s.m_standard_tables[2] = table;
    };
  }
};

// Callables that write nothing; a slot set to null afterwards stands for a block that cannot be
// written.
SessionBlockWriters empty_writers() {
  SessionBlockWriters w;
  for (auto& f : w) f = [](const Session&, BlockOutputArchive&) {};
  return w;
}

class IOControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs and neighbouring tests out of each other's
    // folder.
    folder = fs::temp_directory_path() /
             ("ioc-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes leftovers of an aborted run that had the same id; tests that count folder entries
    // rely on an empty start.
    fs::remove_all(folder);
    fs::create_directories(folder);
    KestUtil::set_logger(std::make_unique<CapturingLogger>(log));
    controller = make_io_controller(
        std::make_unique<SessionFactoryImpl>(), std::make_unique<RecordingAutoSaver>(saves), nullptr, nullptr,
        SupportedFileTypes(), nullptr, nullptr, format.readers, writers);
  }
  void TearDown() override {
    // The logger refers to the log member, so it has to be replaced before the fixture is
    // destroyed.
    KestUtil::set_logger(nullptr);
    fs::remove_all(folder);
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = folder / name;
    // Binary mode keeps the bytes unchanged, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // The five blocks come from the same empty input because TestFormat's readers supply the
  // content. Version 80 opens; 81 is refused as newer.
  static std::string empty_blocks_file(std::int32_t version = 80) {
    std::array<std::string, 5> blocks;
    for (auto& b : blocks) b = block_bytes({{}});
    return session_file(version, 3016, blocks);
  }
  // The table list and observer are shared by the opens of one test, so tables from an earlier
  // open and a cancel that was set both carry over.
  std::unique_ptr<Session> open(const fs::path& p) {
    return controller->open_session(p, tables, observer, options);
  }

  fs::path folder;
  std::vector<LogLine> log;
  std::vector<int> saves;
  TestFormat format;
  SessionBlockWriters writers = empty_writers();
  // Declared after the log, format and writers it works with: members are destroyed in reverse
  // order, so the controller goes first.
  std::unique_ptr<IOControllerImpl> controller;
  StandardTableList tables;
  QuorlitexCoreTest::InlineObserver observer;
  NoOptions options;
};

TEST_F(IOControllerFixture, OpenFailuresAreCoreErrors) {
  EXPECT_THROW(open(folder / "missing.qxs3"), CoreOperationError);
  // A missing session file throws without a log line, unlike the legacy open, which logs one.
  EXPECT_TRUE(log.empty());

  std::string legacy = empty_blocks_file();
  // Overwriting the first three bytes is enough for the reader to take the file for an old
  // version.
  legacy.replace(0, 3, "QXS");
  // The quotes in the name check the escaping: the log must show them with a backslash in front.
  const fs::path old = write("old \"1\".qxs3", legacy);
  EXPECT_THROW(open(old), CoreOperationError);
  // The failure, then the reader's reason.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].severity, KestUtil::Logger::Message);
  EXPECT_EQ(log[0].text, L"Loading of \"" + KestUtil::utf8_to_wide(folder.string()) +
                             L"/old \\\"1\\\".qxs3\"failed.");
  EXPECT_EQ(log[1].severity, KestUtil::Logger::Message);
  EXPECT_EQ(log[1].text, L"Reason: session from old version");

  log.clear();
  EXPECT_THROW(open(write("new.qxs3", empty_blocks_file(81))), CoreOperationError);
  // A newer version gets its own single message, without the "Loading of" and "Reason" pair.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text,
            L"This session was created with a newer version of Quorlitex and cannot be opened in "
            L"this version.");

  // The program's own block tables are still empty: never an empty session shown as loaded.
  auto product = make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, nullptr, nullptr, {},
                                    nullptr, nullptr);
  EXPECT_THROW(product->open_session(write("a.qxs3", empty_blocks_file()), tables, observer, options),
               CoreOperationError);
  // The list stays empty after each of the failed opens above.
  EXPECT_TRUE(tables.entries.empty());
}

TEST_F(IOControllerFixture, OpenChecksRepairsAndListsTables) {
  auto session = open(write("ok.qxs3", empty_blocks_file()));
  ASSERT_TRUE(session);
  const auto& parts = session->m_model.m_parts;
  // Surfaces were created with part 99, so a match proves that opening rewrote the index.
  for (std::size_t i = 0; i < parts.size(); ++i)
    for (const auto& s : parts[i].mesh.m_surfaces) EXPECT_EQ(s.part, static_cast<int>(i));
  EXPECT_EQ(parts[0].mesh.m_surfaces[3].net, 1);
  EXPECT_EQ(parts[2].mesh.m_surfaces[1].net, -1);  // ECAD component parts keep theirs
  EXPECT_EQ(session->m_model.m_surfaces[0].net, -1);
  EXPECT_EQ(session->get_domains().size(), 1u);
  // The visibility states know every component after the refresh.
  EXPECT_EQ(session->m_session_view.get_visibility_state().components.size(), 3u);
  ASSERT_EQ(tables.entries.size(), 1u);  // two equal tables, listed once
  EXPECT_TRUE(tables.entries[0].session_only);

  // An equal table already listed keeps its flag.
  tables.entries[0].session_only = false;
  open(write("ok2.qxs3", empty_blocks_file()));
  ASSERT_EQ(tables.entries.size(), 1u);
  EXPECT_FALSE(tables.entries[0].session_only);

  // The reader checks the flag while running, so the controller already built now yields a session
  // with the pair {1, 0} on the plain part.
  format.broken = true;
  log.clear();
  EXPECT_THROW(open(write("broken.qxs3", empty_blocks_file())), CoreOperationError);
  // Unrepairable data gives one warning, where other failures give messages.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].severity, KestUtil::Logger::Warning);
  EXPECT_EQ(log[0].text,
            L"The session contains invalid data that cannot be repaired. Please contact "
            L"u-fendrale. Sorry for the inconvenience.");
}

TEST_F(IOControllerFixture, CancelledOpenLeavesTheTablesAlone) {
  // The flag is set from inside a block reader, so the cancel arrives in the middle of the load
  // and not before it starts.
  format.cancel_in_block1 = &observer.cancel_state().cancelled;
  EXPECT_THROW(open(write("c.qxs3", empty_blocks_file())), CoreOperationCancelled);
  EXPECT_TRUE(tables.entries.empty());
}

TEST_F(IOControllerFixture, SaveCreateAndAutoSave) {
  const fs::path target = folder / "s.qxs3";
  auto session = controller->create_session();
  ASSERT_TRUE(session);
  controller->save_session(target, *session, options);
  EXPECT_TRUE(fs::exists(target));
  // One entry means that the save left no helper file beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  // The parent folder does not exist; saving must fail and not create it.
  EXPECT_THROW(controller->save_session(folder / "none" / "s.qxs3", *session, options),
               CoreOperationError);

  // This takes effect only because the controller works with the fixture's array and not with a
  // copy taken in SetUp.
  writers[4] = nullptr;  // a block that cannot be written
  const auto before = fs::file_size(target);
  EXPECT_THROW(controller->save_session(target, *session, options), CoreOperationError);
  // An unchanged size stands for the earlier file having survived the failed save.
  EXPECT_EQ(fs::file_size(target), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  {
    // The guard lives until the inner scope ends, so the log holds just 3 inside it and gains the
    // closing 0 afterwards.
    KestUtil::ScopeGuard guard = controller->auto_save_slot.callback(AutoSaveType::Compute);
    EXPECT_EQ(saves, std::vector<int>{3});
  }
  EXPECT_EQ(saves, (std::vector<int>{3, 0}));
  EXPECT_EQ(controller->get_file_type(target, options), FileKind::SessionFile);
}

// STEP files are read as STEP only when the options ask for the STEP variant; every other
// kind is the same with either answer.
TEST_F(IOControllerFixture, FileTypeFollowsTheStepVariant) {
  struct StepOptions final : OptionsAccess {
    bool variant = false;
    bool step_import_variant() const override { return variant; }
  };
  struct Case {
    const char* name;
    FileKind plain;
    FileKind with_variant;
  };
  // Apart from ".", these paths are never created, so the kind has to follow from the extension,
  // with case ignored as "part.STP" shows. The "." entry names the existing folder itself, and a
  // folder counts as a PCB job.
  const Case cases[] = {
      {"part.step", FileKind::MeshFile, FileKind::StepFile},
      {"part.STP", FileKind::MeshFile, FileKind::StepFile},
      {"part.stl", FileKind::MeshFile, FileKind::MeshFile},
      {"old.qxs", FileKind::LegacySessionFile, FileKind::LegacySessionFile},
      {"new.qxs3", FileKind::SessionFile, FileKind::SessionFile},
      {"parts.qxt", FileKind::AssemblyFile, FileKind::AssemblyFile},
      {"component.qxe", FileKind::EcadComponentFile, FileKind::EcadComponentFile},
      {".", FileKind::PcbJob, FileKind::PcbJob},
  };
  StepOptions step_options;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One options object is switched between the two calls, so the answer must be read from it at
    // each call.
    step_options.variant = false;
    EXPECT_EQ(controller->get_file_type(folder / c.name, step_options), c.plain);
    step_options.variant = true;
    EXPECT_EQ(controller->get_file_type(folder / c.name, step_options), c.with_variant);
  }
}

TEST_F(IOControllerFixture, MissingFilesFailOrWarn) {
  EXPECT_THROW(controller->open_legacy_session(folder / "x.qxs", tables, observer, options),
               CoreOperationError);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, L"Loading of \"" + KestUtil::utf8_to_wide((folder / "x.qxs").string()) +
                             L"\"failed.");
  EXPECT_TRUE(tables.entries.empty());
  // Here the filesystem error reaches the caller as it is, not turned into a core error.
  EXPECT_THROW(controller->import_assembly_file(folder / "x.qxt"), std::filesystem::filesystem_error);
  // Without a table reader an existing table file fails with a warning, never as loaded.
  log.clear();
  EXPECT_FALSE(controller->read_standard_table(write("x.qxtbl", "table")));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].severity, KestUtil::Logger::Warning);
  EXPECT_FALSE(controller->write_standard_table(folder / "y.qxtbl", {}));
  log.clear();
  controller->load_registered_standard_tables(tables);
  // Loading the registered tables adds nothing and stays silent in this setup.
  EXPECT_TRUE(tables.entries.empty());
  EXPECT_TRUE(log.empty());
}

// Each case damages a fresh board. Net pairs must lead through an existing component to an
// existing part that is not plain, and state faces and surfaces must name such parts too. With
// three components, index 3 is the first one outside.
TEST(SessionIntegrity, BrokenIndicesAreFoundWithoutReadingOutside) {
  struct Case {
    const char* name;
    std::function<void(Session&)> damage;
    bool intact;
  };
  const std::vector<Case> cases = {
      {"board net on a board part", [](Session& s) { s.m_eda_mesh_data.nets[0].pairs = {{0, 1}}; }, true},
      {"component index = count", [](Session& s) { s.m_eda_mesh_data.nets[0].pairs = {{3, 0}}; }, false},
      {"negative component", [](Session& s) { s.m_eda_mesh_data.nets[0].pairs = {{-1, 0}}; }, false},
      {"component of a plain part", [](Session& s) { s.m_eda_mesh_data.nets[0].pairs = {{1, 0}}; }, false},
      {"component with no part",
       [](Session& s) {
         // The component itself is valid but its part index 7 is past the three parts, so both
         // steps of the lookup need a range check.
         s.m_model.m_components[0].part_index = 7;
         s.m_eda_mesh_data.nets[0].pairs = {{0, 0}};
       },
       false},
      {"state face of a board part", [](Session& s) { s.m_model.m_state3_meshes[0].faces.emplace_back().part = 2; }, true},
      {"state face of a plain part", [](Session& s) { s.m_model.m_state3_meshes[0].faces.emplace_back().part = 1; }, false},
      {"state surface beyond the parts", [](Session& s) { s.m_model.m_state3_meshes[0].surfaces.emplace_back().part = 3; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = create_session();
    make_board(*s);
    // The damage functions write to net 0, so it must exist before they run.
    s->m_eda_mesh_data.nets.resize(1);
    c.damage(*s);
    EXPECT_EQ(check_session_integrity(*s), c.intact);
  }
}

TEST(SessionRepair, IndicesNetsFiltersAndPaths) {
  auto s = create_session();
  make_board(*s);
  s->m_eda_mesh_data.nets.resize(3);
  // Of these pairs on net 2 just {0, 2} may set a net. Surfaces 40 and -1 lie outside the four
  // board surfaces, component 9 does not exist, and component 2 places the ECAD part, which keeps
  // -1.
  s->m_eda_mesh_data.nets[2].pairs = {{0, 2}, {0, 40}, {0, -1}, {9, 0}, {2, 0}};
  s->m_model.m_state3_meshes[0].surfaces.emplace_back().net = -7;
  // Past the three nets 0 to 2, yet expected to stay: the repair resets the negative value -7 but
  // does not limit large ones.
  s->m_model.m_state3_meshes[0].surfaces.emplace_back().net = 4;
  const DomainConfigKey with_list{1, 1}, without_list{1, 2};
  // An empty list that exists differs from no list: the first stays empty, the second receives the
  // default filter.
  s->m_path_filter_states[with_list] = {};
  for (const DomainConfigKey& key : {with_list, without_list}) {
    auto& paths = s->m_computation_results[key].paths;
    paths.resize(3);
    paths[0].evaluation_ids = {1, 2};
    // Equal ids at both ends mark the path to be dropped. {1, 2} and {2, 1} both stay, so a
    // reversed pair is not treated as a duplicate.
    paths[1].evaluation_ids = {5, 5};
    paths[2].evaluation_ids = {2, 1};
  }
  repair_session_indices(*s);

  EXPECT_EQ(s->m_model.m_parts[0].mesh.m_surfaces[2].net, 2);
  EXPECT_EQ(s->m_model.m_parts[2].mesh.m_surfaces[0].net, -1);
  EXPECT_EQ(s->m_model.m_parts[1].mesh.m_surfaces[0].part, 1);
  EXPECT_EQ(s->m_model.m_state3_meshes[0].surfaces[0].net, -1);
  EXPECT_EQ(s->m_model.m_state3_meshes[0].surfaces[1].net, 4);
  EXPECT_TRUE(s->m_path_filter_states[with_list].empty());
  // If the repair had added no list, this lookup would produce an empty one and the size check
  // would still fail.
  ASSERT_EQ(s->m_path_filter_states[without_list].size(), 1u);
  EXPECT_EQ(s->m_path_filter_states[without_list][0].name, L"Default Path Filter");
  for (const DomainConfigKey& key : {with_list, without_list}) {
    const auto& paths = s->m_computation_results[key].paths;
    ASSERT_EQ(paths.size(), 2u);
    // First ids 1 and 2 show that the middle path was removed and the order of the others kept.
    EXPECT_EQ(paths[0].evaluation_ids[0], 1);
    EXPECT_EQ(paths[1].evaluation_ids[0], 2);
  }
}

}  // namespace

// An old processed session opened by the controller: read, anchors restored, converted into a
// new session with its results listed and its ray scene built.
TEST_F(IOControllerFixture, OldSessionIsConvertedWithItsResults) {
  QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
  const fs::path path = write("v55_results.qxs", QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes);
  std::unique_ptr<Session> session = controller->open_legacy_session(path, tables, observer, options);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(session->m_product_version.value, 3012);
  EXPECT_EQ(session->m_model.m_faces.size(), boxes.model->m_model.m_faces.size());
  // Must stop the test on failure, because the next line dereferences begin().
  ASSERT_EQ(session->m_computation_results.size(), 1u);
  EXPECT_EQ(session->m_computation_results.begin()->second.paths.size(), 2u);
  // Both paths are shorter than the 5.0 mm required: listed for the selected configuration.
  EXPECT_EQ(session->m_session_view.get_config_selection().config,
            session->current_domain().configs().front().uid());
  EXPECT_EQ(session->m_session_view.get_paths().size(), 2u);
  EXPECT_TRUE(session->m_ray_scene.is_built());
}

TEST_F(IOControllerFixture, OldSessionFailuresAndCancel) {
  QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
  // Taken before the file description is altered below, so these bytes still hold the intact
  // session for the cancel check.
  const std::string bytes = QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes;
  // A cut file: the reader fails, the failure is logged with the quoted path.
  const fs::path cut = write("cut \\ \"x\".qxs", bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(controller->open_legacy_session(cut, tables, observer, options), CoreOperationError);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].severity, KestUtil::Logger::Message);
  // A backslash in the name is doubled and a quote gets one in front, so the logged path stays
  // unambiguous.
  EXPECT_EQ(log[0].text, L"Loading of \"" + KestUtil::utf8_to_wide(folder.string()) +
                             L"/cut \\\\ \\\"x\\\".qxs\"failed.");
  // A pair the configuration's matrix does not hold ends the load as a core error.
  log.clear();
  boxes.file.configurations[0][0].n = 1;
  // One entry is too few for the pairs stored in the file, so the lookup during conversion has to
  // fail cleanly and not read past the matrix.
  boxes.file.configurations[0][0].matrix = {-1};
  const fs::path short_matrix = write("matrix.qxs", QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes);
  EXPECT_THROW(controller->open_legacy_session(short_matrix, tables, observer, options), CoreOperationError);
  ASSERT_EQ(log.size(), 2u);
  // Searching backwards from position 0 tests the prefix alone; the wording of the reason is left
  // open.
  EXPECT_EQ(log[1].text.rfind(L"Reason: ", 0), 0u);
  // Cancelled: a cancel, never a session.
  log.clear();
  const fs::path whole = write("whole.qxs", bytes);
  // Set before the call and on an intact file, so the cancel is the one cause for the throw.
  // Nothing resets it, so this check has to come last.
  observer.cancel_state().set_cancelled();
  EXPECT_THROW(controller->open_legacy_session(whole, tables, observer, options), CoreOperationCancelled);
}
