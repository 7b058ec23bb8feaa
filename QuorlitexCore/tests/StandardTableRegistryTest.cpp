/*
 * Drives the IO controller through registering, loading and saving standard tables, with an
 * in-memory registry and a fake table reader and writer in place of real ones. The registry keeps
 * a count and numbered path entries under one group, and the fixture compares them as a single
 * text. Failures are injected per path, so a test decides which exception the controller meets.
 * Loading one table lets exceptions other than format errors through, whereas the start-up load
 * must survive them and list the path as unloadable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/ODBImporter.h"
#include "QuorlitexCore/src/IO/StandardTableIO.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/tests/RegistryTestSupport.h"
#include "QuorlitexCore/tests/StandardTableTestSupport.h"
#include "QuorlitexCore/tests/WarningRecorder.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/text/TextUtils.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using namespace QuorlitexCoreTest;
namespace fs = std::filesystem;
using File = StandardTables::V2::File;

// Tables by path; a path listed under `failures` throws what is given there.
struct TableFiles {
  std::map<fs::path, File> files;
  std::map<fs::path, std::function<void()>> failures;
  std::vector<fs::path> written;
};

// Serves tables from a TableFiles that the fixture owns, so a test can change tables and failures
// after the controller has taken the fake over.
class FakeTableIO final : public StandardTableIO {
 public:
  explicit FakeTableIO(TableFiles& files) : m_files(&files) {}
  void write(const fs::path& path, const File& table) override {
    // Failing before the store leaves neither a table nor a `written` entry behind for a path that
    // cannot be saved.
    fail(path);
    m_files->files[path] = table;
    m_files->written.push_back(path);
  }
  File read(const fs::path& path) override {
    fail(path);
    // A path without a table makes at() throw std::out_of_range, which the start-up test uses as
    // an unexpected kind of error.
    return m_files->files.at(path);
  }

 private:
  void fail(const fs::path& path) {
    const auto f = m_files->failures.find(path);
    // The stored function throws the exception itself, so its concrete type reaches the
    // controller; one that returns normally would let the access go on.
    if (f != m_files->failures.end()) f->second();
  }
  TableFiles* m_files;
};

class NoUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<fs::path> unzip(const fs::path&) override { return std::nullopt; }
};
class NoOdbImporter final : public ODBImporter {};

class TableRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's folder.
    folder = fs::temp_directory_path() /
             ("table-registry-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    controller = make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, std::make_unique<NoUnzipper>(),
                                    std::make_shared<NoOdbImporter>(), SupportedFileTypes(), &registry,
                                    std::make_unique<FakeTableIO>(files));
  }
  void TearDown() override { fs::remove_all(folder); }

  // Puts an empty-purpose file on disk and the table itself into the fake under the same path.
  // Both are needed: the controller turns a path without a file away quietly, and the fake knows
  // only the tables in its map.
  fs::path existing(const std::string& name, const File& table) {
    const fs::path p = folder / name;
    std::ofstream(p) << "table";
    files.files[p] = table;
    return p;
  }
  std::wstring listing() const { return registry.listing("StandardTables"); }
  void register_all(const std::vector<std::wstring>& paths) {
    for (const auto& p : paths) controller->register_standard_table(fs::path(KestUtil::wide_to_utf8(p)));
  }

  fs::path folder;
  // The controller keeps a pointer to the registry, and its table IO one to `files`; both are
  // declared before it and so outlive it when members are destroyed in reverse order.
  MemoryRegistry registry;
  TableFiles files;
  std::unique_ptr<IOControllerImpl> controller;
  StandardTableList list;
};

// Entries are numbered from 1 without gaps. Removing b from a, b, c moves c from entry 3 to entry
// 2 and lowers the count to 2; removing the unknown x changes nothing.
TEST_F(TableRegistry, RegisteringAppendsOnceAndUnregisteringCloses) {
  struct Case {
    const wchar_t* removed;
    const wchar_t* left;
  };
  const std::vector<Case> cases = {
      {L"b", L"Count=2;1=a;2=c"},
      {L"c", L"Count=2;1=a;2=b"},
      {L"a", L"Count=2;1=b;2=c"},
      {L"x", L"Count=3;1=a;2=b;3=c"},
  };
  for (const Case& c : cases) {
    registry.values.clear();
    // The second b must not add a fourth entry.
    register_all({L"a", L"b", L"c", L"b"});
    EXPECT_EQ(listing(), L"Count=3;1=a;2=b;3=c");
    controller->unregister_standard_table(fs::path(KestUtil::wide_to_utf8(c.removed)));
    EXPECT_EQ(listing(), c.left) << c.removed;
  }
  register_all({L"./dir/../a"});  // not the same path as "a": std::filesystem compares the text
  // The last case removed nothing, so three entries are left and the new spelling becomes the
  // fourth.
  EXPECT_EQ(registry.values.count("StandardTables/Table 4"), 1u);
  EXPECT_EQ(registry.open_groups, 0);
}

// Count is an upper bound for the scan, not a promise that each entry exists: with entries 2 and 4
// absent, the paths are still a and c.
TEST_F(TableRegistry, MissingKeysAreSkipped) {
  registry.values["StandardTables/Count"] = 4;
  registry.values["StandardTables/Table 1"] = std::wstring(L"a");
  registry.values["StandardTables/Table 3"] = std::wstring(L"c");
  WorkingDirectoryRegistry reg(&registry, "StandardTables");
  EXPECT_EQ(reg.paths(), (std::vector<std::wstring>{L"a", L"c"}));
  // The result is the entry's own number, 3, not its position among the paths found.
  EXPECT_EQ(reg.find("c"), 3);
  // Without a registry, adding does nothing and lookups come back empty, with no crash.
  WorkingDirectoryRegistry none(nullptr, "StandardTables");
  none.add(L"a");
  EXPECT_TRUE(none.paths().empty());
  EXPECT_FALSE(none.find("a"));
}

TEST_F(TableRegistry, LoadingAndSaving) {
  WarningRecorder warnings(kIOLogChannel);
  // No file exists at this path, so the fake must not be asked: its out_of_range is a logic_error,
  // which would escape as the one further down does.
  EXPECT_FALSE(controller->read_standard_table(folder / "missing.xlsx"));
  EXPECT_TRUE(warnings.warnings.empty());

  const fs::path good = existing("good.xlsx", small_table(L"Good"));
  ASSERT_TRUE(controller->read_standard_table(good));
  EXPECT_EQ(controller->read_standard_table(good)->name, L"Good");
  EXPECT_EQ(listing(), L"Count=-");  // reading alone registers nothing

  const fs::path bad = existing("bad.xlsx", small_table());
  files.failures[bad] = [] { throw StandardTableIOError("not a table"); };
  EXPECT_FALSE(controller->read_standard_table(bad));
  ASSERT_EQ(warnings.warnings.size(), 1u);
  EXPECT_EQ(warnings.warnings[0],
            L"Could not load standard table \"" + KestUtil::utf8_to_wide(bad.string()) + L"\": not a table");
  files.failures[bad] = [] { throw std::logic_error("other"); };
  EXPECT_THROW(controller->read_standard_table(bad), std::logic_error);  // only format errors are caught

  warnings.warnings.clear();
  EXPECT_TRUE(controller->write_standard_table(folder / "saved.xlsx", small_table()));
  // Saving, unlike reading, registers the path.
  EXPECT_EQ(listing(), L"Count=1;1=" + KestUtil::utf8_to_wide((folder / "saved.xlsx").string()));
  files.failures[folder / "locked.xlsx"] = [] { throw StandardTableIOError(""); };
  EXPECT_FALSE(controller->write_standard_table(folder / "locked.xlsx", small_table()));
  ASSERT_EQ(warnings.warnings.size(), 1u);
  // An exception with an empty message is reported as "Unknown exception", so the warning does not
  // end in nothing.
  EXPECT_EQ(warnings.warnings[0], L"Could not save standard table \"" +
                                      KestUtil::utf8_to_wide((folder / "locked.xlsx").string()) +
                                      L"\": Unknown exception");
  // The failed save must not register its path; entry 1 is still the only one.
  EXPECT_EQ(registry.values.count("StandardTables/Table 2"), 0u);
}

TEST_F(TableRegistry, StartUpListsUnloadableFilesAndGoesOn) {
  const fs::path a = existing("a.xlsx", small_table(L"A"));
  const fs::path b = existing("b.xlsx", small_table(L"B"));
  const fs::path c = existing("c.xlsx", small_table(L"C"));
  const fs::path d = existing("d.xlsx", small_table(L"D"));
  files.failures[b] = [] { throw StandardTableIOError("broken"); };
  files.failures[c] = [] { throw std::runtime_error("disk gone"); };  // not a format error
  // The file on disk stays, so the controller does get as far as reading it.
  files.files.erase(d);                                                // read throws out_of_range
  for (const fs::path& p : {a, b, c, d}) controller->register_standard_table(p);

  // Recording starts after the registrations, so the three warnings counted below come from the
  // load alone.
  WarningRecorder warnings(kIOLogChannel);
  ASSERT_NO_THROW(controller->load_registered_standard_tables(list));
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].file.name, L"A");
  EXPECT_FALSE(list.entries[0].session_only);
  // Unloadable paths keep the order of registration, whatever kind of exception each one raised.
  EXPECT_EQ(list.unloadable_paths, (std::vector<fs::path>{b, c, d}));
  ASSERT_EQ(warnings.warnings.size(), 3u);
  EXPECT_EQ(warnings.warnings[0],
            L"Could not load standard table \"" + KestUtil::utf8_to_wide(b.string()) + L"\" anymore: broken");
  EXPECT_EQ(registry.get_int("StandardTables/Count"), 4);  // every path stays registered
}

}  // namespace
