/*
 * Imports of assembly, STEP, mesh, ECAD component and PCB files are run through the IO controller
 * with its readers, unzipper and ODB importer replaced by fakes. The tests check what each fake is
 * asked for, what the controller returns, and whether a failure ends as an error, a cancellation
 * or an exception passed on unchanged. The fixture gives every test its own folder and a logger
 * that collects warnings, and keeps handles to fakes the controller uses. An import takes the fake
 * importer's prepared result away, so a test has to refill it before the next successful one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/src/Core/QxtSerializers.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
namespace fs = std::filesystem;

// Collects warnings and messages into a vector owned by the caller, which must outlive the logger.
// The other levels are dropped, so tests can compare the whole list exactly.
class WarningLog final : public KestUtil::Logger {
 public:
  explicit WarningLog(std::vector<std::wstring>& lines) : Logger({Warning, Message}, {kIOLogChannel}), m_lines(lines) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring& m) override { m_lines.push_back(m); }
  // The prefix keeps messages apart from warnings in the same list, so a line logged at the wrong
  // level fails the comparison.
  void write_message(const std::wstring& m) override { m_lines.push_back(L"message: " + m); }
  void write_error(const std::wstring&) override {}

 private:
  std::vector<std::wstring>& m_lines;
};

// A progress observer without a user interface. The tests use it mainly for its cancel state,
// which stays set once it is set, so table tests create a new one for each case.
class Observer final : public KestUtil::ProgressObserver {
 public:
  Observer() : ProgressObserver(0, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  // Runs the task at once in the calling thread; otherwise a caller waiting for its effect would
  // get nothing.
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

// Returns fixed values that the mesh reader test looks for in the request it receives.
class MeshOptions final : public OptionsAccess {
 public:
  std::vector<std::wstring> get_mesh_import_list() const override { return {L"a", L"b"}; }
  std::wstring get_mesh_import_text() const override { return L"import"; }
};

// Unpacks any archive by copying a prepared tree into a new folder.
class CopyingUnzipper final : public KestUtil::Unzipper {
 public:
  CopyingUnzipper(fs::path tree, fs::path target) : m_tree(std::move(tree)), m_target(std::move(target)) {}
  // The call is recorded first, so refused archives count too. Then answer_nothing wins over
  // answer, and only without either is the tree copied.
  std::optional<fs::path> unzip(const fs::path& archive) override {
    archives.push_back(archive);
    if (answer_nothing) return std::nullopt;
    if (answer) return *answer;
    // The archive was already added, so the first folder is "unpacked1". Clearing archives starts
    // the numbering again.
    const fs::path folder = m_target / ("unpacked" + std::to_string(archives.size()));
    fs::create_directories(folder);
    // Links are copied as links and not followed, which the test for unpacked links depends on.
    fs::copy(m_tree, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return folder;
  }
  std::vector<fs::path> archives;
  bool answer_nothing = false;
  // When set, this path is returned as it is and nothing is copied, for example to name a file
  // where a folder is expected.
  std::optional<fs::path> answer;

 private:
  fs::path m_tree;
  fs::path m_target;
};

// Hands back a prepared result and records the sources it was asked for.
class FakeOdbImporter final : public ODBImporter {
 public:
  KestECAD::OdbLoaderResult import(const std::wstring& source, const OptionsAccess&, long& time,
                                   KestUtil::Unzipper&, KestUtil::ProgressObserver& observer) override {
    sources.push_back(source);
    time_in = time;
    // Sets the cancel during the import but still returns the result, as if the user had cancelled
    // while the importer was finishing.
    if (cancel) observer.cancel_state().set_cancelled();
    // Moves the prepared result out, so a second import without refilling would not get a complete
    // one.
    return std::move(result);
  }
  // Fills mesh, net data, part records and names, the parts that tests then remove or spoil one at
  // a time. The net GND lets a test see that the data arrives at the caller.
  static KestECAD::OdbLoaderResult complete() {
    KestECAD::OdbLoaderResult r;
    r.mesh.emplace(80);
    r.eda_mesh_data.emplace();
    r.eda_mesh_data->nets.emplace_back(L"GND", -1, KestECAD::ComponentSurfaceSet{});
    r.part_records.emplace();
    r.names.emplace();
    return r;
  }
  std::vector<std::wstring> sources;
  // Starts at -1, so that the 0 expected later can only come from the controller.
  long time_in = -1;
  bool cancel = false;
  KestECAD::OdbLoaderResult result = complete();
};

// read_fn must be set before the reader is used, as calling an empty std::function throws.
class StepFake final : public StepReader {
 public:
  std::function<bool(const std::string&, KestGeometry::CAD_Assembly&)> read_fn;
  bool read(const std::string& path, KestGeometry::CAD_Assembly& a) override { return read_fn(path, a); }
};

class MeshFake final : public MeshReader {
 public:
  std::function<bool(MeshImportRequest&)> read_fn;
  bool read(MeshImportRequest& request) override { return read_fn(request); }
};

// An assembly file whose component list is empty (the program's writer always adds one).
void write_parts_only_file(const KestGeometry::CAD_Assembly& a, const fs::path& path) {
  using Archive = KestGeometry::ArchiveWithVersion<QuorlitexCore::IO::VectorOutputStream>;
  using KestGeometry::qxt_detail::transfer;
  QuorlitexCore::IO::VectorOutputStream out;
  {
    Archive archive(out, KestGeometry::kQxtNewestVersion, KestUtil::never_cancel);
    KestUtil::detail::TransferScope<Archive> scope(archive);
    transfer(KestGeometry::kQxtNewestHeader, archive);
    transfer(a.info, archive);
    transfer(a.name, archive);
    // The lists go through a second archive on the same stream, so their bytes follow directly
    // after the header, info and name.
    Archive inner(*archive.stream, KestGeometry::kQxtNewestVersion, KestUtil::never_cancel);
    transfer(a.nodes, inner);
    // The empty list is still written in its place between nodes and parts. Leaving it out would
    // shift the parts and make the file unreadable instead of merely without components.
    const std::vector<KestGeometry::CAD_Component> none;
    transfer(none, inner);
    transfer(a.parts, inner);
  }
  // The temporary stream closes at the end of the statement, so the file is complete on disk when
  // the caller opens it.
  std::ofstream(path, std::ios::binary).write(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size()));
}

struct ImportFixture : ::testing::Test {
  // Process id and test name make the folder unique, so tests running in parallel processes do not
  // delete each other's files.
  fs::path folder = fs::temp_directory_path() /
                    ("element-imports-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::wstring> log;
  // Points to the unzipper owned by the controller and is valid only as long as that controller
  // lives.
  CopyingUnzipper* unzipper = nullptr;
  std::shared_ptr<FakeOdbImporter> importer = std::make_shared<FakeOdbImporter>();
  std::unique_ptr<IOControllerImpl> controller;
  Observer observer;
  MeshOptions options;

  // Sets up a controller whose unzipper and importer are the fakes, while its element readers stay
  // the ones it is created with until a test replaces them.
  void SetUp() override {
    // Removes what an aborted earlier run with the same folder name may have left.
    fs::remove_all(folder);
    fs::create_directories(folder / "tree");
    KestUtil::set_logger(std::make_unique<WarningLog>(log));
    auto zip = std::make_unique<CopyingUnzipper>(folder / "tree", folder);
    // The raw pointer is taken before the move below hands over ownership; afterwards zip is null.
    unzipper = zip.get();
    SupportedFileTypes types;
    types.extensions = {L"tgz"};
    controller = make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, std::move(zip), importer,
                                    types, nullptr, nullptr);
  }
  void TearDown() override {
    // The logger refers to the log member, so it has to go before the fixture is destroyed.
    KestUtil::set_logger(nullptr);
    fs::remove_all(folder);
  }
  // Creates the file with a single character, enough for tests that need an existing path but no
  // valid content. Missing parent folders are made too, so names such as "tree/x.txt" work.
  fs::path file(const std::string& name) {
    const fs::path p = folder / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  // Replaces all three readers at once; those a test does not need are passed as null.
  void set_readers(std::unique_ptr<StepReader> step, std::unique_ptr<MeshReader> mesh,
                   ElementReaders::ComponentLoader component) {
    controller->set_element_readers({std::move(step), std::move(mesh), std::move(component)});
  }
};

// A file with parts but no placed component is refused with the controller's own error, while one
// with a component is returned.
TEST_F(ImportFixture, AssemblyFileNeedsComponents) {
  using KestGeometryTest::make_cube;
  const auto part = KestGeometryTest::to_single_part("A", {make_cube(1.0)});
  KestGeometry::ExportQXT(KestGeometryTest::to_assembly("Placed", {part}, {{"A"}}), folder / "placed.qxt");
  write_parts_only_file(KestGeometryTest::to_assembly("Parts", {part}, {}), folder / "parts.qxt");
  // Shows first that the file is readable and holds its part, so the refusal below can only be due
  // to the empty component list.
  ASSERT_EQ(KestGeometry::ImportQXT(folder / "parts.qxt").parts.size(), 1u);

  const auto assembly = controller->import_assembly_file(folder / "placed.qxt");
  EXPECT_EQ(assembly->components.size(), 1u);
  EXPECT_EQ(assembly->name, "Placed");
  EXPECT_THROW(controller->import_assembly_file(folder / "parts.qxt"), CoreOperationError);
  // The reader's own failures pass unchanged.
  EXPECT_THROW(controller->import_assembly_file(folder / "missing.qxt"), fs::filesystem_error);
}

// No reader is set here, so the controller's initial ones are used. They must end in an error and
// leave no warning.
TEST_F(ImportFixture, StepAndMeshReadersOfThisBuildFailQuietly) {
  const fs::path step = file("a.step");
  EXPECT_THROW(controller->import_step(step, observer), CoreOperationError);
  EXPECT_THROW(controller->import_meshes(file("a.stl"), options), CoreOperationError);
  EXPECT_TRUE(log.empty());
}

TEST_F(ImportFixture, StepReaderOutcomes) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&, KestGeometry::CAD_Assembly&)> read;
    bool cancel;
    // A cancel counts only after a successful read. The case "nothing read" has a cancel pending
    // and still ends as an error.
    int outcome;  // 0 assembly, 1 cancelled, 2 error
    std::vector<std::wstring> log;
  };
  const Case cases[] = {
      {"read", [](const std::string&, KestGeometry::CAD_Assembly& a) { a.name = "S"; return true; }, false, 0, {}},
      {"read but cancelled", [](const std::string&, KestGeometry::CAD_Assembly&) { return true; }, true, 1, {}},
      {"nothing read", [](const std::string&, KestGeometry::CAD_Assembly&) { return false; }, true, 2, {}},
      {"standard exception",
       [](const std::string&, KestGeometry::CAD_Assembly&) -> bool { throw std::runtime_error("bad header"); }, false,
       2, {L"STEP reader exception: bad header"}},
      {"any other exception", [](const std::string&, KestGeometry::CAD_Assembly&) -> bool { throw 7; }, false, 2,
       {L"STEP reader exception!"}},
  };
  // A name outside ASCII shows that the path reaches the reader in the same narrow form as
  // path.string().
  const fs::path path = file("ü.stp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is shared by all cases, and each compares it as a whole.
    log.clear();
    Observer fresh;
    if (c.cancel) fresh.cancel_state().set_cancelled();
    std::string seen;
    auto reader = std::make_unique<StepFake>();
    // Captures locals of this pass by reference, so the reader may be called only within it. The
    // next pass installs a new one before importing.
    reader->read_fn = [&](const std::string& p, KestGeometry::CAD_Assembly& a) {
      seen = p;
      return c.read(p, a);
    };
    set_readers(std::move(reader), nullptr, nullptr);
    switch (c.outcome) {
      case 0:
        EXPECT_EQ(controller->import_step(path, fresh)->name, "S");
        break;
      case 1:
        EXPECT_THROW(controller->import_step(path, fresh), CoreOperationCancelled);
        break;
      default:
        EXPECT_THROW(controller->import_step(path, fresh), CoreOperationError);
    }
    // Checked after every outcome, so even the failing cases prove that the reader was really
    // called.
    EXPECT_EQ(seen, path.string());
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(ImportFixture, MeshReaderRequestAndFailures) {
  const fs::path path = file("model.stl");
  auto reader = std::make_unique<MeshFake>();
  // Kept so that the behaviour can be changed after the reader has moved into the controller,
  // which owns it from then on.
  MeshFake* fake = reader.get();
  set_readers(nullptr, std::move(reader), nullptr);

  // Acts as the reader: checks that name and list come from the options, then fills the assembly
  // and records that the controller has to hand back.
  fake->read_fn = [&](MeshImportRequest& r) {
    EXPECT_EQ(r.name, L"import");
    EXPECT_EQ(r.list, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(r.path, path);
    r.assembly.name = "M";
    r.records.push_back({L"first", {1}});
    r.records.push_back({L"second", {2, 3}});
    return true;
  };
  auto [assembly, records] = controller->import_meshes(path, options);
  EXPECT_EQ(assembly->name, "M");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].name, L"second");
  EXPECT_TRUE(log.empty());

  // A KIOException is logged with its own text and becomes a CoreOperationError.
  fake->read_fn = [](MeshImportRequest&) -> bool { throw KestMCAD::KIOException("cannot read facets"); };
  EXPECT_THROW(controller->import_meshes(path, options), CoreOperationError);
  EXPECT_EQ(log, (std::vector<std::wstring>{L"cannot read facets"}));
  // Any other exception passes through with its type unchanged, unlike in the STEP import, where
  // it is logged and becomes an error.
  fake->read_fn = [](MeshImportRequest&) -> bool { throw std::logic_error("other"); };
  EXPECT_THROW(controller->import_meshes(path, options), std::logic_error);
}

// Every failure ends as a CoreOperationError, even with a cancel pending, in contrast to the STEP
// and PCB imports, which can end as cancelled.
TEST_F(ImportFixture, EcadComponentOutcomes) {
  struct Case {
    const char* what;
    bool loads;
    bool breaks_setup;  // the loader leaves the mesh in a state the set-up refuses
    bool cancel;
    int outcome;  // 0 mesh, 2 error (a cancel pending stops the set-up, so it is an error)
  };
  const Case cases[] = {
      {"loaded", true, false, false, 0},
      {"unreadable", false, false, false, 2},
      {"unreadable while cancelled", false, false, true, 2},
      {"set-up fails while cancelled", true, true, true, 2},
      {"cancel pending: the set-up stops", true, false, true, 2},
  };
  const fs::path path = file("part.qxe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observer fresh;
    if (c.cancel) fresh.cancel_state().set_cancelled();
    std::wstring seen;
    bool flag = false;
    // The third argument must be true for this kind of import, so it is stored and checked after
    // each case, as is the path in its wide form.
    set_readers(nullptr, nullptr, [&](KestGeometry::KestMesh& mesh, const std::wstring& p, bool element) {
      seen = p;
      flag = element;
      // State 2 is the one a mesh has after its set-up, so a mesh that is already there is
      // refused.
      if (c.breaks_setup) mesh.set_current_state(2);
      return c.loads;
    });
    if (c.outcome == 0) {
      const auto mesh = controller->import_ecad_component(path, fresh);
      EXPECT_EQ(mesh->current_state(), 2);
      EXPECT_EQ(mesh->m_format_version, 80);
    } else {
      EXPECT_THROW(controller->import_ecad_component(path, fresh), CoreOperationError);
    }
    EXPECT_EQ(seen, KestUtil::from_path(path));
    EXPECT_TRUE(flag);
  }
  // The reader of this build refuses a file that is no component file.
  controller->set_element_readers(default_element_readers());
  // The file holds just "x", so the real reader has to reject it.
  EXPECT_THROW(controller->import_ecad_component(path, observer), CoreOperationError);
}

// A component file written from a placed cube opens as a new element: one part named after
// the component, placed by its stored alignment, set up with a root assembly.
TEST_F(ImportFixture, EcadComponentFileOpensAsNewElement) {
  KestGeometry::KestMesh source(80);
  KestGeometryTest::add_test_part(source, KestGeometryTest::make_cube(), "body");
  // An arbitrary tag that must come back unchanged after writing and reading.
  source.m_parts[0].tag = 400;
  const fs::path path = folder / "Relay K1.qxe";
  ASSERT_TRUE(quorlitex::write_precomputed_component(
      source, {0}, KestUtil::from_path(path), L"Relay K1", L"relay.step", 0, "", L"",
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2, 0.5, 100, {}));
  controller->set_element_readers(default_element_readers());
  const auto mesh = controller->import_ecad_component(path, observer);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->current_state(), 2);
  EXPECT_EQ(mesh->m_name, "Relay K1");
  ASSERT_EQ(mesh->m_parts.size(), 1u);
  // The part was added as "body" and now carries the name of the component.
  EXPECT_EQ(mesh->m_parts[0].name, "Relay K1");
  EXPECT_EQ(mesh->m_parts[0].tag, 400);
  EXPECT_EQ(mesh->m_parts[0].mesh.m_vertices.size(), source.m_parts[0].mesh.m_vertices.size());
  ASSERT_EQ(mesh->m_components.size(), 1u);
  // Row 2, column 3 is the shift along z. The stored offset is subtracted, so 0.5 becomes -0.5.
  EXPECT_EQ(mesh->m_components[0].transformation(2, 3), -0.5);  // up axis z, offset 0.5
  ASSERT_EQ(mesh->m_assemblies.size(), 1u);
  EXPECT_TRUE(mesh->m_assemblies[0].is_root());

  // One byte more and the file no longer opens.
  std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
  // The append closed its stream within the statement, so the longer file is on disk. Data left
  // over at the end makes the reader fail.
  EXPECT_THROW(controller->import_ecad_component(path, observer), CoreOperationError);
}

// A single top-level folder is taken as the board, even with files beside it. With two folders or
// none the unpacked folder itself is the source.
TEST_F(ImportFixture, PcbSourceIsTheDirectoryOrWhatTheArchiveUnpacksTo) {
  struct Case {
    const char* what;
    std::vector<std::string> tree;  // folders end in '/'
    std::string source;             // relative to the unpack folder
  };
  const Case cases[] = {
      {"one top-level folder", {"job/", "job/matrix/", "readme.txt"}, "job"},
      {"two folders", {"a/", "b/"}, ""},
      {"files only", {"x.txt", "y.txt"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tree is emptied for each case, or folders of an earlier one would change the number of
    // top-level folders.
    fs::remove_all(folder / "tree");
    fs::create_directories(folder / "tree");
    for (const std::string& entry : c.tree) {
      if (entry.back() == '/')
        fs::create_directories(folder / "tree" / entry);
      else
        file("tree/" + entry);
    }
    // The previous import moved the result out, so it is filled again.
    importer->result = FakeOdbImporter::complete();
    const fs::path archive = file("board" + std::to_string(n) + ".tgz");
    auto [mesh, data] = controller->import_pcb(archive, options, observer);
    // Counted up before the folder name is built, because the unzipper numbers its folders from 1.
    ++n;
    // The source is passed on in canonical form, which can differ from the temporary path if that
    // contains a link.
    const fs::path unpacked = fs::canonical(folder / ("unpacked" + std::to_string(n)));
    // The empty source is handled apart, since appending an empty path would add a trailing
    // separator and the text would no longer match.
    EXPECT_EQ(importer->sources.back(), KestUtil::from_path(c.source.empty() ? unpacked : unpacked / c.source));
    EXPECT_EQ(unzipper->archives.back(), archive);
    EXPECT_EQ(mesh->current_state(), 2);
    ASSERT_EQ(data->nets.size(), 1u);
    EXPECT_EQ(data->nets[0].name, L"GND");
  }
  EXPECT_EQ(importer->time_in, 0);

  // A directory is read in place, without unpacking.
  fs::create_directories(folder / "job dir" / "steps");
  importer->result = FakeOdbImporter::complete();
  // The detour through ".." must disappear, as the importer gets the canonical path.
  controller->import_pcb(folder / "job dir" / ".." / "job dir", options, observer);
  EXPECT_EQ(importer->sources.back(), KestUtil::from_path(fs::canonical(folder / "job dir")));
  // Still the three archives of the table, so the directory did not go through the unzipper.
  EXPECT_EQ(unzipper->archives.size(), 3u);
}

// Each case spoils one step of the import and checks both the kind of failure and how far the
// import got.
TEST_F(ImportFixture, PcbFailures) {
  const fs::path archive = file("board.tgz");
  struct Case {
    const char* what;
    std::function<void(ImportFixture&)> arrange;
    fs::path path;
    bool cancelled;  // else an error
    // Number of archives the unzipper was asked for. It is 0 for the .qxt file, which is refused
    // before any unpacking.
    std::size_t unpacked;
  };
  const Case cases[] = {
      {"a session element file is no board", [](ImportFixture&) {}, file("assembly.qxt"), false, 0},
      {"nothing unpacked", [](ImportFixture& f) { f.unzipper->answer_nothing = true; }, archive, false, 1},
      {"unpacked into a file", [&](ImportFixture& f) { f.unzipper->answer = archive; }, archive, false, 1},
      {"incomplete result", [](ImportFixture& f) { f.importer->result.names.reset(); }, archive, false, 1},
      {"no result at all", [](ImportFixture& f) { f.importer->result = {}; }, archive, false, 1},
      {"set-up fails", [](ImportFixture& f) { f.importer->result.mesh->set_current_state(2); }, archive, false, 1},
      {"set-up fails when cancelled",
       [](ImportFixture& f) {
         // A mesh already in state 2 makes the set-up fail. With the cancel as well, the outcome
         // is a cancellation and not an error, unlike for an ECAD component.
         f.importer->result.mesh->set_current_state(2);
         f.importer->cancel = true;
       },
       archive, true, 1},
      {"cancelled during the import", [](ImportFixture& f) { f.importer->cancel = true; }, archive, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observer fresh;
    importer->result = FakeOdbImporter::complete();
    importer->cancel = false;
    unzipper->archives.clear();
    unzipper->answer_nothing = false;
    unzipper->answer.reset();
    // Comes after the resets above, which would otherwise undo what the case arranges.
    c.arrange(*this);
    if (c.cancelled)
      EXPECT_THROW(controller->import_pcb(c.path, options, fresh), CoreOperationCancelled);
    else
      EXPECT_THROW(controller->import_pcb(c.path, options, fresh), CoreOperationError);
    EXPECT_EQ(unzipper->archives.size(), c.unpacked);
  }
}

TEST_F(ImportFixture, PcbWithoutUnzipperOrImporterFails) {
  fs::create_directories(folder / "job");
  // A controller with neither unzipper nor importer: a directory needs no unpacking, so the import
  // fails for want of an importer.
  auto bare = make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, nullptr, nullptr, {}, nullptr,
                                 nullptr);
  EXPECT_THROW(bare->import_pcb(folder / "job", options, observer), CoreOperationError);
  // Without an unzipper an archive has no source, which is reported as an empty optional and not
  // as an exception.
  EXPECT_EQ(locate_pcb_source(file("a.tgz"), nullptr), std::nullopt);
  // The importer of this build delivers no board.
  auto plain = make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, nullptr,
                                  std::make_shared<ODBImporter>(), {}, nullptr, nullptr);
  EXPECT_THROW(plain->import_pcb(folder / "job", options, observer), CoreOperationError);
}

TEST_F(ImportFixture, UnpackedLinksAreRefused) {
  fs::create_directories(folder / "outside");
  fs::create_directories(folder / "tree");
  // The only top-level entry is a link to a folder outside the unpacked tree, so following it
  // would read files that were not in the archive.
  fs::create_directory_symlink(folder / "outside", folder / "tree" / "job");
  EXPECT_THROW(controller->import_pcb(file("board.tgz"), options, observer), CoreOperationError);
  // The refusal comes before the importer is called.
  EXPECT_TRUE(importer->sources.empty());

  // Removes the link itself and leaves the folder it points to.
  fs::remove(folder / "tree" / "job");
  fs::create_directories(folder / "tree" / "job");
  // Now the board folder is a real one and the link lies beside it. It is refused all the same, so
  // links count even where they would not be chosen as the source.
  fs::create_symlink(folder / "outside", folder / "tree" / "link");
  EXPECT_THROW(locate_pcb_source(file("other.tgz"), unzipper), CoreOperationError);
}

}  // namespace
