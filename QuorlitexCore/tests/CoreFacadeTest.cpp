/*
 * Exercises the Core facade with fakes for the view, the file access and the computation, while
 * the meta and configuration controllers come from their regular factories in the shared fixture.
 * The fakes write into one Calls object, and the tests compare those counts with the state of the
 * ActiveSession after a facade call. How an operation ended is read from the observer handed to
 * it, and warnings from a recorder on the IO channel. Calls must outlive the fakes and the active
 * session must outlive the Core, so both are declared before it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/IOController.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/tests/FakeView3DController.h"
#include "QuorlitexCore/tests/WarningRecorder.h"
#include "electrics/src/Configurations/Config.h"
#include "foundation/logging/Logger.h"

using namespace QuorlitexCore;
using Table = IO::StandardTables::V2::File;

namespace {

// The facade operations get this observer directly and report their end through it; the tests then
// read finish_state(). Its own execute() has no work to run.
class Observer final : public KestUtil::ProgressObserver {
 public:
  Observer() : ProgressObserver(3, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  // Runs the task in place, so the work is done when the call returns and no event loop or 3D view
  // is needed.
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

class Options final : public OptionsAccess {};

// Warnings of the QuorlitexCore_IO channel.
struct ChannelWarnings : QuorlitexCoreTest::WarningRecorder {
  ChannelWarnings() : WarningRecorder(L"QuorlitexCore_IO") {}
};

// One tally shared by all fakes, which hold a pointer to it. A test can therefore check effects
// across view, IO and computation after the Core has taken ownership of the fakes.
struct Calls {
  int view_changes = 0;
  int refits = 0;
  int replaced = 0;
  int auto_saves = 0;
  int registered_loads = 0;
  std::vector<std::filesystem::path> registered;
  std::vector<std::filesystem::path> unregistered;
  int results_removed = 0;
  int computes = 0;
};

class FakeView final : public QuorlitexCoreTest::NullView3DController {
 public:
  explicit FakeView(Calls& calls) : m_calls(&calls) {
    // Replacement of the session arrives as a signal rather than a virtual call, so it is counted
    // through a connected slot. The lambda captures this, which is why the slot is owned by the
    // view itself.
    m_replaced_slot = std::make_unique<KestEventSystem::Slot<void()>>([this] { ++m_calls->replaced; });
    session_replaced.connect(*m_replaced_slot);
  }
  void session_changed() override { ++m_calls->view_changes; }
  void refit_cutting_planes() override { ++m_calls->refits; }

 private:
  Calls* m_calls;
  std::unique_ptr<KestEventSystem::Slot<void()>> m_replaced_slot;
};

// Kinds by name; session readers give a new session or throw what a test asks for; standard
// tables live in a map of files.
class FakeIO final : public IO::IOController {
 public:
  explicit FakeIO(Calls& calls) : m_calls(&calls) {}
  // Also covers the other ways of ending: 1 is a cancellation, 2 an error, and empty means
  // success.
  std::optional<int> reader_throws;  // a CoreOperationException code; 3: no session at all
  std::map<std::filesystem::path, Table> files;
  bool write_result = true;
  std::optional<int> save_throws;

  // The guard does nothing when it ends; only the request for an auto-save is counted.
  KestUtil::ScopeGuard auto_save(IO::AutoSaveType) override {
    ++m_calls->auto_saves;
    return KestUtil::ScopeGuard([] {});
  }
  FileKind get_file_type(const std::filesystem::path& path, const OptionsAccess&) override {
    // Uses the real detection with the default file types, so the extension in a test's path
    // decides which branch of the facade runs.
    return detect_file_kind(path, SupportedFileTypes(), false);
  }
  // Shared by both session readers, so the current and the legacy format behave alike here.
  std::unique_ptr<Session> read() {
    if (reader_throws == 1) throw CoreOperationCancelled();
    if (reader_throws == 2) throw CoreOperationError();
    if (reader_throws == 3) return nullptr;
    return create_session();
  }
  // Called with the list a session reader is given, before it reads.
  std::function<void(StandardTableList&)> on_open;
  std::unique_ptr<Session> open_legacy_session(const std::filesystem::path&, StandardTableList& tables,
                                               KestUtil::ProgressObserver&, const OptionsAccess&) override {
    // Runs before read(), so a test sees the list even when the reader then throws or gives no
    // session.
    if (on_open) on_open(tables);
    return read();
  }
  std::unique_ptr<Session> open_session(const std::filesystem::path&, StandardTableList& tables,
                                        KestUtil::ProgressObserver&, const OptionsAccess&) override {
    if (on_open) on_open(tables);
    return read();
  }
  std::unique_ptr<KestGeometry::CAD_Assembly> import_assembly_file(const std::filesystem::path&) override {
    // An empty assembly is enough, because the import test is about what the facade does with the
    // result, not about geometry.
    return std::make_unique<KestGeometry::CAD_Assembly>();
  }
  std::unique_ptr<KestGeometry::KestMesh> import_ecad_component(const std::filesystem::path&,
                                                                KestUtil::ProgressObserver&) override {
    return std::make_unique<KestGeometry::KestMesh>(-1);
  }
  std::unique_ptr<KestGeometry::CAD_Assembly> import_step(const std::filesystem::path&,
                                                          KestUtil::ProgressObserver&) override {
    throw CoreOperationError();
  }
  std::pair<std::unique_ptr<KestGeometry::CAD_Assembly>, std::vector<MeshImportRecord>> import_meshes(
      const std::filesystem::path&, const OptionsAccess&) override {
    // Gives the import test its failing reader: the exception must end as a finish code, not
    // escape from import_file.
    throw CoreOperationError();
  }
  std::pair<std::unique_ptr<KestGeometry::KestMesh>, std::unique_ptr<KestECAD::EdaMeshData>> import_pcb(
      const std::filesystem::path&, const OptionsAccess&, KestUtil::ProgressObserver&) override {
    throw CoreOperationError();
  }
  std::unique_ptr<Session> create_session() override { return QuorlitexCore::create_session(); }
  void save_session(const std::filesystem::path&, const Session&, const OptionsAccess&) override {
    if (save_throws == 1) throw CoreOperationCancelled();
    if (save_throws == 2) throw CoreOperationError();
  }
  std::optional<Table> read_standard_table(const std::filesystem::path& path) override {
    const auto found = files.find(path);
    // An unknown path yields no table instead of an exception, which is how the tests play a
    // missing file.
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  bool write_standard_table(const std::filesystem::path& path, const Table& table) override {
    // A failed write leaves the map as it was, as if the file had never been created.
    if (write_result) files[path] = table;
    return write_result;
  }
  void register_standard_table(const std::filesystem::path& path) override { m_calls->registered.push_back(path); }
  void unregister_standard_table(const std::filesystem::path& path) override {
    m_calls->unregistered.push_back(path);
  }
  // Adds nothing to the list, so each test starts with only the tables it puts there itself.
  void load_registered_standard_tables(StandardTableList&) override { ++m_calls->registered_loads; }

 private:
  Calls* m_calls;
};

class FakeComputation final : public ComputationController {
 public:
  explicit FakeComputation(Calls& calls) : m_calls(&calls) {}
  void compute(Session&, KestUtil::ProgressObserver& observer, const KestElectrics::ClearanceDebugModules*,
               const ComputationRequest&) override {
    ++m_calls->computes;
    // Finishes the observer as a real run would; the compute test reads this Ok back.
    observer.finish(KestUtil::FinishState::Ok);
  }
  void remove_current_results(Session&) override {}
  void remove_current_domain_results(Session&) override { ++m_calls->results_removed; }
  void remove_all_results(Session& session) override {
    ++m_calls->results_removed;
    // Really empties the map, unlike the domain variant above, because a test checks the session's
    // results and not just the count.
    session.m_computation_results.clear();
  }
  void apply_options(const ComputationSettings&) override {}
  void mark_similar_paths(Session&, std::uint64_t) override {}

 private:
  Calls* m_calls;
};

// Tests that load, save or remove a table by path pass the same text as location, so the facade
// can match the listed table to that path.
Table table_at(const std::wstring& location, const wchar_t* name) {
  Table t;
  t.name = name;
  t.location = location;
  return t;
}

// Merging appends one component; nothing else is needed by the facade.
struct AppendingEditing final : Meta::ModelEditing {
  // Reports success with 0 after the new component is in the mesh, so the caller can find it
  // behind the ones that were there before.
  int merge_mesh(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag, const KestGeometry::KestMesh&,
                 int) override {
    mesh.m_components.emplace_back();
    return 0;
  }
  int add_assembly(KestGeometry::KestMesh&, KestGeometry::CancelFlag, const KestGeometry::CAD_Assembly&,
                   bool) override {
    return 2;
  }
  bool remove_elements(KestGeometry::KestMesh&, const std::set<int>&, const std::set<int>&,
                       const std::set<int>&, const std::vector<int>&) override {
    return false;
  }
  bool can_place_replacement() const override { return false; }
  bool place_replacement(Session&, Meta::AssemblyElement, const Meta::ReplacementExtents&) override {
    return false;
  }
  int build_combined_mesh(KestGeometry::KestMesh&, KestGeometry::CancelFlag) override { return -1; }
};

// Members are destroyed in reverse order: the Core with its fakes goes first, then the active
// session it refers to, and the tally last.
struct CoreFixture {
  Calls calls;
  ActiveSession active{create_session(), std::make_unique<Options>()};
  FakeIO* io = nullptr;
  std::unique_ptr<Core> core;
  Observer observer;

  CoreFixture() {
    auto fake_io = std::make_unique<FakeIO>(calls);
    // The plain pointer is taken before ownership moves to the Core. It stays valid as long as
    // core does and lets a test change the fake's behaviour afterwards.
    io = fake_io.get();
    core = std::make_unique<Core>(active, std::make_unique<FakeView>(calls), std::move(fake_io),
                                  Meta::make_meta_controller(nullptr, nullptr), make_config_controller(),
                                  std::make_unique<FakeComputation>(calls));
  }
};

// Checks the wiring done by the constructor alone: the registered tables are loaded once, a
// notification reaches the view, and the auto-save signals of both controllers end up at the IO
// fake.
TEST(CoreFacade, ConstructionConnectsViewAndAutoSaveAndListsTables) {
  CoreFixture f;
  EXPECT_EQ(f.calls.registered_loads, 1);
  f.active.notify();
  EXPECT_EQ(f.calls.view_changes, 1);
  { KestUtil::ScopeGuard guard = f.core->meta_controller->auto_save_signal.emit(IO::AutoSaveType::AddAssembly); }
  { KestUtil::ScopeGuard guard = f.core->computation_controller->auto_save_signal.emit(IO::AutoSaveType::Compute); }
  // One from each signal. Each guard is closed in its own block, so the two auto-saves do not
  // overlap.
  EXPECT_EQ(f.calls.auto_saves, 2);
}

// The second load has to stop before any side effect: it returns nothing, warns, and neither
// registers the file, lists it nor notifies the view again.
TEST(CoreFacade, LoadingOneTableFileTwiceWarnsOnceAndListsItOnce) {
  CoreFixture f;
  ChannelWarnings recorder;
  const std::filesystem::path path = "/tables/iec.qxst";
  f.io->files[path] = table_at(L"/tables/iec.qxst", L"IEC");
  const auto first = f.core->load_standard_table(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, L"IEC");
  EXPECT_FALSE(f.core->load_standard_table(path).has_value());
  EXPECT_EQ(recorder.warnings,
            (std::vector<std::wstring>{L"Standard table \"/tables/iec.qxst\" is already loaded"}));
  EXPECT_EQ(f.active.get_standard_tables().entries.size(), 1u);
  EXPECT_FALSE(f.active.get_standard_tables().entries[0].session_only);
  EXPECT_EQ(f.calls.registered.size(), 1u);
  EXPECT_EQ(f.calls.view_changes, 1);  // notified for the first load only

  // A file that cannot be read also returns nothing, but adds no warning of the facade's own, so
  // the count stays at the one from the duplicate.
  EXPECT_FALSE(f.core->load_standard_table("/tables/missing.qxst").has_value());
  EXPECT_EQ(recorder.warnings.size(), 1u);
}

// Uses a failing writer to separate the two results of saving: the return value reports the
// failure, while the table is listed regardless.
TEST(CoreFacade, SavingAndRemovingTables) {
  CoreFixture f;
  const std::filesystem::path path = "/tables/own.qxst";
  f.io->write_result = false;
  EXPECT_FALSE(f.core->save_standard_table(path, table_at(L"/tables/own.qxst", L"Own")));
  ASSERT_EQ(f.active.get_standard_tables().entries.size(), 1u);  // listed whatever the writer said
  f.core->remove_standard_table(path);
  EXPECT_TRUE(f.active.get_standard_tables().entries.empty());
  EXPECT_EQ(f.calls.unregistered, (std::vector<std::filesystem::path>{path}));
  // One change from saving and one from removing.
  EXPECT_EQ(f.calls.view_changes, 2);
}

// The session_only flag decides: true entries leave with the old session, false ones stay because
// they came from files.
TEST(CoreFacade, ResetDropsTheTablesThatCameWithTheSession) {
  CoreFixture f;
  f.active.get_standard_tables().add(table_at(L"a", L"From session"), true);
  f.active.get_standard_tables().add(table_at(L"b", L"From file"), false);
  // Kept only to compare addresses; it must not be dereferenced once the session has been reset.
  const Session* before = &f.active.read();
  f.core->reset_session();
  EXPECT_NE(&f.active.read(), before);
  ASSERT_EQ(f.active.get_standard_tables().entries.size(), 1u);
  EXPECT_EQ(f.active.get_standard_tables().entries[0].file.name, L"From file");
}

// Each row gives a path, the reader's ending and the expected finish code. A cancelled reader
// finishes with 1, while an error and a missing session both finish with 2. A file of another kind
// also finishes with 2 but is the only case that warns.
TEST(CoreFacade, OpenReplacesTheSessionOnlyForSessionFiles) {
  struct Case {
    const char* path;
    std::optional<int> reader_throws;
    int finish;
    bool replaced;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"/s/model.qxs3", std::nullopt, 0, true, 0},
      {"/s/model.qxs", std::nullopt, 0, true, 0},
      {"/s/model.qxs3", 1, 1, false, 0},
      {"/s/model.qxs3", 2, 2, false, 0},
      {"/s/model.qxs3", 3, 2, false, 0},
      {"/s/model.qxt", std::nullopt, 2, false, 1},
      {"/s/model.stl", std::nullopt, 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CoreFixture f;
    ChannelWarnings recorder;
    f.io->reader_throws = c.reader_throws;
    const Session* before = &f.active.read();
    f.core->open(c.path, f.observer);
    EXPECT_EQ(f.observer.finish_state(), static_cast<KestUtil::FinishState>(c.finish));
    EXPECT_EQ(&f.active.read() != before, c.replaced);
    // The replaced signal and the refit of the cutting planes belong together: both happen once
    // with a new session and not at all when the old one stays.
    EXPECT_EQ(f.calls.replaced, c.replaced ? 1 : 0);
    EXPECT_EQ(f.calls.refits, c.replaced ? 1 : 0);
    // Stops this case on a wrong count, before the first warning is read below.
    ASSERT_EQ(recorder.warnings.size(), c.warnings);
    if (c.warnings)
      EXPECT_NE(recorder.warnings[0].find(L"is no session file"), std::wstring::npos) << recorder.warnings[0];
  }
}

// The reader of an opened session lists its tables in a list of its own, which replaces the
// program's once it is done, however it ended: the window reads the program's list meanwhile.
TEST(CoreFacade, OpenListsTheSessionsTablesOnceTheReaderIsDone) {
  // A normal end, a cancellation, an error and a missing session, in the codes of reader_throws.
  const std::optional<int> endings[] = {std::nullopt, 1, 2, 3};
  for (const std::optional<int>& ending : endings) {
    SCOPED_TRACE(ending.value_or(0));
    CoreFixture f;
    f.active.get_standard_tables().add(table_at(L"/tables/own.qxst", L"Own"), false);
    f.io->reader_throws = ending;
    // Both start with values the checks below reject, so the test also fails if the reader is
    // never called.
    bool live_list_given = true;
    std::size_t listed_while_reading = 0;
    f.io->on_open = [&](StandardTableList& tables) {
      live_list_given = &tables == &f.active.get_standard_tables();
      // The reader's list is not empty: it starts with the tables already listed, so the later
      // replacement loses none of them.
      EXPECT_TRUE(tables.contains(table_at(L"/tables/own.qxst", L"Own")));
      tables.add(table_at(L"", L"From the session"), true);
      listed_while_reading = f.active.get_standard_tables().entries.size();
    };
    f.core->open("/s/model.qxs3", f.observer);
    EXPECT_FALSE(live_list_given);
    // The reader has just added a table to its own list, yet the program's list still holds only
    // the one from before.
    EXPECT_EQ(listed_while_reading, 1u);
    const auto& entries = f.active.get_standard_tables().entries;
    // The entry from the session arrives even when the reader was cancelled or failed.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].file.name, L"From the session");
    EXPECT_TRUE(entries[1].session_only);
  }
}

// Every import finishes its observer and notifies the view once, also when it fails; only the
// refit depends on success.
TEST(CoreFacade, ImportsFinishTheObserverAndNotifyRefittingOnlyAfterSuccess) {
  struct Case {
    const char* path;
    int finish;
    int refits;
  };
  const Case cases[] = {
      {"/m/a.qxt", 2, 0},   // the assembly cannot be inserted yet
      {"/m/a.qxe", 0, 1},   // the component mesh is merged
      {"/m/a.stl", 2, 0},   // the mesh reader fails
      {"/m/a.qxs3", 0, 1},  // the session is merged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CoreFixture f;
    // The fakes hand over empty geometry, so the number of parts must be the same before and
    // after, even for a successful merge.
    const std::size_t parts = f.active.read().m_model.m_parts.size();
    f.core->import_file(c.path, f.observer);
    EXPECT_EQ(f.observer.finish_state(), static_cast<KestUtil::FinishState>(c.finish));
    EXPECT_EQ(f.calls.view_changes, 1);
    EXPECT_EQ(f.calls.refits, c.refits);
    EXPECT_EQ(f.active.read().m_model.m_parts.size(), parts);
  }
}

// Needs an editing fake that really adds a component, since the shared fixture merges an empty
// mesh and leaves nothing to show.
TEST(CoreFacade, SuccessfulImportShowsTheNewComponentsAndRefitsThePlanes) {
  Calls calls;
  ActiveSession active{create_session(), std::make_unique<Options>()};
  Core core(active, std::make_unique<FakeView>(calls), std::make_unique<FakeIO>(calls),
            std::make_unique<Meta::MetaControllerImpl>(nullptr, nullptr, std::make_unique<AppendingEditing>()),
            make_config_controller(), std::make_unique<FakeComputation>(calls));
  Observer observer;
  core.import_file("/m/part.qxe", observer);
  EXPECT_EQ(observer.finish_state(), KestUtil::FinishState::Ok);
  EXPECT_EQ(calls.refits, 1);
  EXPECT_EQ(calls.view_changes, 1);
  // The merged component must be entered in the visibility state as well; adding it to the mesh
  // alone does not do that.
  EXPECT_EQ(active.read().m_session_view.get_visibility_state().components.size(), 1u);
}

TEST(CoreFacade, SelectedPathsAreSetUnderAWriteHandle) {
  CoreFixture f;
  PathResult path;
  // The view keeps pointers to path results, so a local result is enough for the test as long as
  // it is in scope.
  f.core->set_selected_paths({&path});
  EXPECT_EQ(f.active.read().m_session_view.get_selected_paths().size(), 1u);
  // The single notification is the visible effect of the write handle being released.
  EXPECT_EQ(f.calls.view_changes, 1);
}

TEST(CoreFacade, ComputeRunsUnderAWriteHandle) {
  CoreFixture f;
  // The null debug modules and the default request are simply passed through; the fake looks at
  // neither.
  f.core->compute(f.observer, nullptr, ComputationRequest{});
  EXPECT_EQ(f.calls.computes, 1);
  EXPECT_EQ(f.calls.view_changes, 1);
  EXPECT_EQ(f.observer.finish_state(), KestUtil::FinishState::Ok);
}

TEST(CoreFacade, SaveReturnsTheFailureCode) {
  for (std::optional<int> code : {std::optional<int>(), std::optional<int>(1), std::optional<int>(2)}) {
    CoreFixture f;
    f.io->save_throws = code;
    // The facade turns the exceptions of the writer into codes: 0 for success, 1 for a
    // cancellation and 2 for an error.
    EXPECT_EQ(f.core->save_session("/s/x.qxs3"), code.value_or(0));
  }
}

TEST(CoreFacade, RemovingComputationsAndDomainsLeavesNoConfigurations) {
  CoreFixture f;
  {
    // The block ends the write handle before the facade is called, which needs to write to the
    // session itself.
    WritableSession session = f.active.write();
    session->reset_domains();
    session->current_domain().configs().emplace_back(L"C");
    // Indexing the map inserts an empty result, which is enough to see whether the results are
    // cleared.
    session->m_computation_results[{session->current_domain().uid(), 1}];
    // Any name other than the default will do; it shows that the filter state is reset along with
    // the results.
    session->m_path_filter_state.name = L"Saved";
  }
  f.core->remove_computations_and_domains();
  const Session& session = f.active.read();
  EXPECT_EQ(f.calls.results_removed, 1);
  EXPECT_TRUE(session.m_computation_results.empty());
  // Goes through whatever domains exist afterwards, because the point is that none of them carries
  // a configuration.
  for (const auto& domain : session.get_domains()) EXPECT_TRUE(domain.configs_const().empty());
  EXPECT_EQ(session.m_path_filter_state.name, L"Default Path Filter");
}

// The order matters: default configurations are built over the net entities, so these must be
// rebuilt first.
TEST(CoreFacade, ApplyingNetsRebuildsTheEntitiesThenCreatesDefaultConfigurations) {
  CoreFixture f;
  {
    WritableSession session = f.active.write();
    session->reset_domains();
    auto& nets = session->current_domain().electric_nets();
    // The entities are deliberately not rebuilt here, so the two entities found at the end must
    // come from apply_nets().
    for (int i = 0; i < 2; ++i) nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets()[0].set_kind_potential();
    // 23000 hundredths are 230 V, against the grounded second net.
    nets.nets()[0].set_rated_voltage_raw(23000);
    nets.nets()[1].set_kind_grounded();
  }
  EXPECT_TRUE(f.core->is_apply_nets_valid().is_valid());
  f.core->apply_nets();
  const Session& session = f.active.read();
  const auto& domain = session.get_domains().front();
  EXPECT_TRUE(domain.has_valid_nets());
  EXPECT_EQ(domain.electric_nets_const().entities().size(), 2u);
  EXPECT_FALSE(domain.configs_const().empty());
}

// A session without a selected domain has no nets to rebuild: the run fails after the
// auto-save and changes nothing.
TEST(CoreFacade, MetaApplyAutoSavesAndReturnsTheControllersState) {
  CoreFixture f;
  // Taken as a baseline, so the check counts only the auto-save made by this call.
  const int saves = f.calls.auto_saves;
  EXPECT_EQ(f.core->meta_apply(f.observer), KestUtil::FinishState::Failed);
  EXPECT_EQ(f.calls.auto_saves, saves + 1);
  EXPECT_EQ(f.active.read().m_model.current_state(), -1);
}

}  // namespace
