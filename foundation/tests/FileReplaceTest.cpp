/*
 * Exercises write_file_replacing against a real folder and checks three things after a call: the
 * result's failure code, the target's bytes or mode, and the names left in the folder. The folder
 * listing is what reveals a leftover temporary file, which the target's contents alone would not
 * show. Each test gets its own fixture with a fresh folder, so a test's steps build on one another
 * but not on another test. Within a test the order matters, because later steps replace or refuse
 * the file that earlier ones left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/fileformats/FileReplace.h"
#include "foundation/tests/FileFormatsTestSupport.h"

using namespace KestUtil;
using fileformats_test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& file) {
  // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
  // proves that the file exists.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no specified order, so the names are sorted to compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& file) {
  // Zeroed first, so a failed stat yields mode 0 instead of stray bits; the mask below drops the
  // file type and keeps the permission bits.
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_mode & 07777;
}

class FileReplace : public ::testing::Test {
 protected:
  // Must stay declared before target, whose initializer calls dir.path(); members are initialized
  // in declaration order.
  TempDir dir;
  fs::path target = dir.path() / "t.dat";
};

}  // namespace

TEST_F(FileReplace, WritesNewAndReplacesOldFiles) {
  // umask can be read only by setting it, so the second call puts the old value back at once. With
  // a mask of 022, a new file gets 0666 & ~022 = 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(write_file_replacing(target, "first"));
  EXPECT_EQ(contents(target), "first");
  EXPECT_EQ(mode_of(target), 0666 & ~mask) << "created like any new file";

  // Streamed in several writes.
  ASSERT_TRUE(write_file_replacing(target, [](ReplacementFile& file) {
    // The writer's return value decides success, so the empty last write has to report true as
    // well.
    return file.write("a") && file.write(std::string(100000, 'b')) && file.write("");
  }));
  EXPECT_EQ(contents(target), "a" + std::string(100000, 'b'));

  // Written by path, as a library that opens the file itself does.
  ASSERT_TRUE(write_file_replacing(target, [](ReplacementFile& file) {
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    out << "by path";
    // Flushing before returning brings errors of buffered bytes into the stream state, which
    // becomes the writer's result.
    return static_cast<bool>(out.flush());
  }));
  EXPECT_EQ(contents(target), "by path");

  // The mode of the replaced file stays only when asked for.
  fs::permissions(target, fs::perms(0640));
  ReplaceOptions keep;
  keep.keep_mode = true;
  ASSERT_TRUE(write_file_replacing(target, "kept", keep));
  EXPECT_EQ(mode_of(target), 0640u);
  ASSERT_TRUE(write_file_replacing(target, "fresh"));
  EXPECT_EQ(mode_of(target), 0666 & ~mask);

  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"t.dat"}) << "no temporary file left";
}

TEST_F(FileReplace, FailuresLeaveTheTargetAndNoTemporaryFile) {
  dir.write("t.dat", "old");
  // The write itself goes through; the false returned afterwards is what makes the call fail.
  const ReplaceResult result =
      write_file_replacing(target, [](ReplacementFile& file) { return file.write("x") && false; });
  EXPECT_EQ(result.failure, ReplaceFailure::WriteFailed);
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"t.dat"});

  // An exception of the writer passes on; the temporary file goes.
  EXPECT_THROW(write_file_replacing(target,
                                    [](ReplacementFile& file) -> bool {
                                      file.write("partial");
                                      throw std::runtime_error("writer failed");
                                    }),
               std::runtime_error);
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"t.dat"});

  // No folder for the temporary file.
  EXPECT_EQ(write_file_replacing(dir.path() / "no" / "t.dat", "x").failure,
            ReplaceFailure::CannotCreate);

  // A folder with content is not replaced.
  fs::create_directories(dir.path() / "folder" / "inside");
  EXPECT_EQ(write_file_replacing(dir.path() / "folder", "x").failure, ReplaceFailure::RenameFailed);
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "t.dat"}));
}

TEST_F(FileReplace, RefusingAnExistingTarget) {
  ReplaceOptions refuse;
  refuse.refuse_existing = true;

  ASSERT_TRUE(write_file_replacing(target, "new", refuse));
  EXPECT_EQ(contents(target), "new");

  const ReplaceResult again = write_file_replacing(target, "other", refuse);
  EXPECT_EQ(again.failure, ReplaceFailure::TargetExists);
  EXPECT_EQ(contents(target), "new");

  // The link exists but its destination does not, so a check that follows links would find nothing
  // there. The refusal has to count the link itself, and nothing may be created at its
  // destination.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_EQ(write_file_replacing(dir.path() / "dangling", "x", refuse).failure,
            ReplaceFailure::TargetExists);
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  // A file that appears while the new one is written stays.
  const fs::path late = dir.path() / "late.dat";
  const ReplaceResult raced = write_file_replacing(
      late,
      [&](ReplacementFile& file) {
        // The temporary stream closes at the end of this statement, so the rival file is complete
        // before the writer returns. A check made only before writing would miss it.
        std::ofstream(late) << "appeared";
        return file.write("mine");
      },
      refuse);
  EXPECT_EQ(raced.failure, ReplaceFailure::TargetExists);
  EXPECT_EQ(contents(late), "appeared");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"dangling", "late.dat", "t.dat"}));
}

TEST_F(FileReplace, LinksAreFollowedAndSpecialFilesWrittenInPlace) {
  dir.write("real.dat", "old");
  // A relative link is resolved from the folder that holds it, not from the working directory.
  fs::create_symlink("real.dat", target);
  ASSERT_TRUE(write_file_replacing(target, "through the link"));
  EXPECT_TRUE(fs::is_symlink(target)) << "the link stays";
  EXPECT_EQ(contents(dir.path() / "real.dat"), "through the link");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"real.dat", "t.dat"}));

  // A device cannot be replaced: it is written, and its failure reported.
  if (fs::exists("/dev/full")) {
    const ReplaceResult full = write_file_replacing("/dev/full", std::string(70000, 'x'));
    EXPECT_EQ(full.failure, ReplaceFailure::WriteFailed);
    EXPECT_EQ(full.error, std::errc::no_space_on_device);
    // Still a character device, so no regular file was renamed over it.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  if (fs::exists("/dev/null")) {
    EXPECT_TRUE(write_file_replacing("/dev/null", "gone"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
}
