// The updater's file helpers on small trees.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "updater/src/FileHelpers.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace QuorlitexUpdater;
using namespace UpdaterTesting;

namespace {

// Runs the updater's file helpers on small trees in a temporary folder, checking what they return
// and then what is really on disk. The helpers report a refusal through false or an empty
// optional, and the tests make sure that a refusal leaves existing files as they were. Each test
// gets its own root, so none depends on what another left behind.
class FileHelpers : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  fs::path root = fs::path(dir.path().toStdString());
};

}  // namespace

TEST_F(FileHelpers, RecreateDirectoryEmptiesMakesOrRefuses) {
  // The helper takes a bare name and resolves it against the current directory, so that must be
  // root before the first call. The path it hands back is absolute and no longer depends on the
  // current directory.
  CurrentDirectory here(root);
  write_file(root / "Backup/a.txt", "a");
  write_file(root / "Backup/sub/b.txt", "b");
  const std::optional<fs::path> backup = recreate_directory("Backup");
  ASSERT_TRUE(backup);
  EXPECT_EQ(*backup, root / "Backup");
  EXPECT_TRUE(backup->is_absolute());
  EXPECT_TRUE(fs::is_empty(*backup));

  const std::optional<fs::path> fresh = recreate_directory("Updates");
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fs::is_directory(root / "Updates"));

  // A plain file under the wanted name is refused, not deleted to make room.
  write_file(root / "Download", "a file in the way");
  EXPECT_FALSE(recreate_directory("Download"));
  EXPECT_EQ(read_file(root / "Download"), "a file in the way");
}

TEST_F(FileHelpers, CopyEntryCases) {
  const fs::path source = root / "src", target = root / "dst";
  write_file(source / "a/b/c.dll", "new");
  write_file(source / "tree/x.txt", "x");
  write_file(source / "tree/deep/y.txt", "y");
  write_file(source / "same.txt", "new");
  write_file(target / "same.txt", "old");
  write_file(source / "taken/z.txt", "z");
  write_file(target / "taken/keep.txt", "keep");
  fs::create_directories(target);

  EXPECT_TRUE(copy_entry(source, target, L"a/b/c.dll"));
  EXPECT_EQ(read_file(target / "a/b/c.dll"), "new");
  EXPECT_TRUE(copy_entry(source, target, L"a\\b\\c.dll") == false);  // exists now: never overwritten

  EXPECT_FALSE(copy_entry(source, target, L"same.txt"));
  EXPECT_EQ(read_file(target / "same.txt"), "old");

  // An existing target folder is not merged into: "taken" is refused as a whole, so z.txt is not
  // copied although no file of that name is in the way.
  EXPECT_FALSE(copy_entry(source, target, L"taken"));
  EXPECT_FALSE(fs::exists(target / "taken/z.txt"));

  EXPECT_TRUE(copy_entry(source, target, L"tree"));
  EXPECT_EQ(read_file(target / "tree/deep/y.txt"), "y");
  EXPECT_EQ(read_file(target / "tree/x.txt"), "x");

  // The missing parents of the target are made even when the source turns out to be absent, so a
  // failed copy can leave empty folders behind.
  EXPECT_FALSE(copy_entry(source, target, L"p/q/missing.dll"));
  EXPECT_TRUE(fs::is_directory(target / "p/q"));
}

TEST_F(FileHelpers, RemoveAndExistence) {
  write_file(root / "t/a/b.txt", "b");
  write_file(root / "f.txt", "f");
  // Removing something that is not there counts as false, unlike a removal that did its work.
  EXPECT_FALSE(remove_path(root / "missing"));
  EXPECT_TRUE(remove_path(root / "f.txt"));
  EXPECT_FALSE(fs::exists(root / "f.txt"));
  EXPECT_TRUE(remove_path(root / "t"));
  EXPECT_FALSE(fs::exists(root / "t"));

  write_file(root / "one", "1");
  write_file(root / "dir/two", "2");
  // An empty list has nothing missing and so counts as complete.
  EXPECT_TRUE(all_entries_exist({}, root));
  EXPECT_TRUE(all_entries_exist({L"one", L"dir/two", L"dir"}, root));
  EXPECT_FALSE(all_entries_exist({L"one", L"nope", L"dir/two"}, root));
  EXPECT_FALSE(all_entries_exist({L"one/below"}, root));  // a file as parent is absence
}

TEST(FileHelpersEntries, ContainedEntries) {
  struct Case { const wchar_t* entry; bool contained; };
  // An entry needs a non-empty name between separators, and both kinds of slash count as one.
  // "a/.." is refused although it would end at the root itself, as "..", "." and empty components
  // are not resolved but rejected. Leading slashes and a drive prefix are refused too.
  for (const Case& c : {Case{L"a.dll", true}, Case{L"plugins/x.so", true}, Case{L"plugins\\x.so", true},
                        Case{L"../outside.txt", false}, Case{L"a/../../b", false}, Case{L"a/..", false},
                        Case{L"/abs", false}, Case{L"\\abs", false}, Case{L"C:/x", false}, Case{L"", false},
                        Case{L"a//b", false}, Case{L"./a", false}, Case{L"a/", false}})
    EXPECT_EQ(is_contained_entry(c.entry), c.contained) << std::string(c.entry, c.entry + std::wcslen(c.entry));
}
