/*
 * Drives the altitude corrections director against in-memory settings and files and checks after
 * each operation that the loaded tables, the registry listing and the change count agree. The
 * fixture puts a registry, a fake file layer and a validator into one store, then builds the
 * director on it. Tests act mostly through the director but read the store and the settings
 * directly, so a mismatch between list and registry shows up. Failures are provoked through the
 * path sets the fake file layer consults.
 */
#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "QuorlitexCore/tests/RegistryTestSupport.h"

namespace {

using namespace QuorlitexCore;
using QuorlitexCoreTest::MemoryRegistry;
using KestElectrics::Altitude;
using KestElectrics::AltitudeCorrection;

// Tables by path; reading a path under `unreadable`, or writing one under `read_only`, throws.
struct Files {
  std::map<std::wstring, AltitudeCorrection> tables;
  std::set<std::wstring> unreadable;
  std::set<std::wstring> read_only;
};

// Works on the caller's Files through a plain pointer, so a test can change tables or failures
// after the director is built. The Files object must outlive it.
class FakeIO final : public WorkingDirectoryIO<AltitudeCorrection> {
 public:
  explicit FakeIO(Files& files) : m_files(&files) {}
  void write(const AltitudeCorrection& t) override {
    // Checked before the table is stored, so a refused write leaves the old content in place.
    if (m_files->read_only.count(t.name())) throw WorkingDirectoryException(L"read only");
    m_files->tables[t.name()] = t;
  }
  AltitudeCorrection read(const std::wstring& path, WorkingDirectoryValidator<AltitudeCorrection>&) override {
    // A path with no table fails like an unreadable one, which is how loading "/alt/none.qxa"
    // comes to throw.
    if (m_files->unreadable.count(path) || !m_files->tables.count(path)) throw WorkingDirectoryException(L"unreadable");
    return m_files->tables.at(path);
  }

 private:
  Files* m_files;
};

class FakeDialog final : public WorkingDirectoryDialog<AltitudeCorrection> {
 public:
  std::wstring show(bool, const std::wstring& preselected, bool) override { return L"picked " + preselected; }
};

struct Library : ::testing::Test {
  MemoryRegistry settings;
  // Declared before the store, whose FakeIO points here: members are destroyed in reverse order,
  // so the files go last.
  Files files;
  AltitudeCorrectionStore store;
  std::unique_ptr<AltitudeCorrectionsDirector> director;
  int changes = 0;

  Library() {
    store.registry = std::make_unique<WorkingDirectoryRegistry>(&settings, "AltitudeCorrection");
    store.io = std::make_unique<FakeIO>(files);
    store.validator = std::make_unique<AlwaysValidValidator<AltitudeCorrection>>();
    store.type_name = L"altitude correction";
    director = make_altitude_corrections_director(std::make_unique<FakeDialog>(), store);
    director->changed.connect([this] { ++changes; });
  }
  // Puts a one-row table into the fake files without loading it. The row lets has_rows() tell a
  // table that was read from an empty placeholder.
  AltitudeCorrection table(const std::wstring& path, double factor) {
    AltitudeCorrection t(path, {Altitude(2000, factor)});
    files.tables[path] = t;
    return t;
  }
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> out;
    for (const auto& t : store.items) out.push_back(t.name());
    return out;
  }
  // Entries count from 1 while store.items counts from 0: items a, c give "Count=2;1=a;2=c".
  std::wstring listing() const { return settings.listing("AltitudeCorrection"); }
};

TEST_F(Library, LoadingTwiceIsRefused) {
  table(L"/alt/a.qxa", 1.1);
  EXPECT_EQ(director->load(L"/alt/a.qxa"), 0);
  try {
    director->load(L"/alt/a.qxa");
    FAIL() << "loaded twice";
  } catch (const WorkingDirectoryException& e) {
    EXPECT_EQ(e.message(), L"The altitude correction '/alt/a.qxa' is already loaded.");
  }
  EXPECT_EQ(names(), std::vector<std::wstring>{L"/alt/a.qxa"});
  EXPECT_EQ(listing(), L"Count=1;1=/alt/a.qxa");
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(director->load(L"/alt/none.qxa"), WorkingDirectoryException);
  EXPECT_EQ(store.items.size(), 1u);
}

TEST_F(Library, UnreadableFilesAtStartUpKeepTheirPlaces) {
  struct Case {
    int unreadable;
    std::wstring message;
  };
  // The message names at most five paths: with seven failures it lists 1 to 5 and ends in "...".
  const std::vector<Case> cases = {
      {0, L""},
      {2, L"Some altitude corrections could not be loaded:\n  /alt/1\n  /alt/2"},
      {7, L"Some altitude corrections could not be loaded:\n  /alt/1\n  /alt/2\n  /alt/3\n  /alt/4\n  /alt/5\n  ..."},
  };
  for (const Case& c : cases) {
    settings.values.clear();
    store.items.clear();
    // Assigned in place, so the pointer held by FakeIO stays valid.
    files = {};
    changes = 0;
    table(L"/alt/ok", 1.2);
    // Registered directly rather than loaded, as if left by an earlier run. Being first, it takes
    // index 0, so failing path i lands at index i.
    store.registry->add(L"/alt/ok");
    for (int i = 1; i <= c.unreadable; ++i) {
      files.unreadable.insert(L"/alt/" + std::to_wstring(i));
      store.registry->add(L"/alt/" + std::to_wstring(i));
    }
    std::wstring message;
    try {
      director->load_all();
    } catch (const WorkingDirectoryException& e) {
      message = e.message();
    }
    EXPECT_EQ(message, c.message) << c.unreadable;
    // Stops the test on a mismatch, because the lines below index the items up to c.unreadable.
    ASSERT_EQ(store.items.size(), std::size_t(c.unreadable + 1)) << c.unreadable;
    EXPECT_TRUE(store.items[0].has_rows());
    for (int i = 1; i <= c.unreadable; ++i) {
      EXPECT_EQ(store.items[std::size_t(i)].name(), L"/alt/" + std::to_wstring(i));
      EXPECT_TRUE(store.items[std::size_t(i)].valid());
      EXPECT_FALSE(store.items[std::size_t(i)].has_rows());
    }
    // When load_all throws, no change is signalled even though the placeholders are in the list.
    EXPECT_EQ(changes, c.unreadable ? 0 : 1) << c.unreadable;
    EXPECT_EQ(store.registry->count(), c.unreadable + 1);
  }
}

TEST_F(Library, RemovingSwappingAndSaving) {
  for (const wchar_t* p : {L"a", L"b", L"c"}) director->load(table(p, 1.0).name());
  changes = 0;
  // Indices out of range leave the list alone but still signal a change, hence 2 here. The valid
  // remove, the valid swap and the swap with 5 bring it to 5.
  director->remove(-1);
  director->remove(3);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(changes, 2);
  director->remove(1);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"a", L"c"}));
  EXPECT_EQ(listing(), L"Count=2;1=a;2=c");
  director->swap(0, 1);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"c", L"a"}));
  EXPECT_EQ(listing(), L"Count=2;1=c;2=a");
  director->swap(0, 5);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"c", L"a"}));
  EXPECT_EQ(changes, 5);

  AltitudeCorrection edited(L"c", {Altitude(3000, 1.3)});
  director->save(edited);  // replaces in place
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"c", L"a"}));
  EXPECT_EQ(director->item(0).factor_at(0), 1.3);
  EXPECT_EQ(files.tables[L"c"].factor_at(0), 1.3);
  EXPECT_EQ(director->add_new(L"d"), 2);
  EXPECT_FALSE(director->item(2).has_rows());
  EXPECT_EQ(listing(), L"Count=3;1=c;2=a;3=d");

  files.read_only.insert(L"e");
  // The failed write must leave both list and registry at three entries, without "e".
  EXPECT_THROW(director->save(AltitudeCorrection(L"e", {})), WorkingDirectoryException);
  EXPECT_EQ(director->items().size(), 3u);
  EXPECT_EQ(listing(), L"Count=3;1=c;2=a;3=d");
  EXPECT_EQ(director->show_dialog(true, L"a", false), L"picked a");
  // Checked last so that it also covers the save that threw.
  EXPECT_EQ(settings.open_groups, 0);
}

}  // namespace
