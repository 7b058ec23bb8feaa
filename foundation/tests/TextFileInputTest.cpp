/*
 * Checks how text files are opened and read, how directories are listed, and which errors come out
 * of both. The stream tests write raw bytes into a temporary directory, open the file by its path
 * and compare the lines read with wide strings holding one element per byte. The directory tests
 * share a fixture that builds a small tree of files, directories and links before each test.
 * Failures arrive in two ways: a missing path throws, while a path that exists but cannot be read
 * as a file gives a failed stream.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/fileformats/DirectoryIterator.h"
#include "foundation/fileformats/FileIO.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;
using fileformats_test::TempDir;

namespace {

// Reads until std::getline fails, which leaves the stream failed. A last line without LF still
// counts and a final LF adds no empty line, so "a\nb" and "a\nb\n" both give two lines. A stream
// that has already failed gives none.
std::vector<std::wstring> read_lines(std::wistream& stream) {
  std::vector<std::wstring> lines;
  std::wstring line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(TextFileException, MessagesAndLines) {
  struct Case {
    FileInputException exception;
    std::string message;
    std::uint32_t line;
  };
  const Case cases[] = {
      {FileInputException("error", 17), "error in line 17", 17},
      {FileInputException(17), "error in line 17", 17},
      {FileInputException(0), "error in line 0", 0},
      {FileInputException(4294967295u), "error in line 4294967295", 4294967295u},
      {FileInputException("bad value", 3), "bad value in line 3", 3},
      {FileInputException(std::string("finished message")), "finished message", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(c.exception.what()), c.message);
    EXPECT_EQ(c.exception.message(), c.message);
    EXPECT_EQ(c.exception.line(), c.line);
    // The qualified call bypasses the virtual what(), so this checks the text stored in the
    // runtime_error base itself.
    const std::runtime_error& base = c.exception;
    EXPECT_EQ(std::string(base.std::runtime_error::what()), c.message);
  }
  const FileInputException original("x", 9);
  const FileInputException copy = original;
  EXPECT_EQ(copy.line(), 9u);
  EXPECT_STREQ(copy.what(), "x in line 9");
}

TEST(TextFileInput, ReadsOneCharacterPerByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
  };
  // The expected lines in inner braces are single strings given by element: the two bytes of
  // "\xC3\xA4" give one line of two elements. 0xFF must not be mistaken for end of file, nor 0x1A
  // end the text.
  const Case cases[] = {
      {"UTF-8 bytes stay bytes", "\xC3\xA4", {{0xC3, 0xA4}}},
      {"byte-order mark is text", "\xEF\xBB\xBFx\n", {{0xEF, 0xBB, 0xBF, L'x'}}},
      {"CR LF read as LF", "a\r\nb\r\n", {L"a", L"b"}},
      {"lone CR kept", "a\rb\n", {L"a\rb"}},
      {"last line without LF", "a\nb", {L"a", L"b"}},
      {"empty lines", "\n\nx\n", {L"", L"", L"x"}},
      {"high bytes", "\x80\xFF\x1A", {{0x80, 0xFF, 0x1A}}},
      {"empty file", "", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse one file name, so each write has to replace the contents left by the case
    // before.
    const auto file = dir.write("f.txt", c.bytes);
    auto io = FileIO::create(from_path(file));
    std::wistream& stream = io->open();
    // Checked before reading, because read_lines leaves even a good stream failed at its end.
    EXPECT_FALSE(stream.fail());
    EXPECT_EQ(read_lines(stream), c.lines);
  }
}

TEST(TextFileInput, OpenFailures) {
  TempDir dir;
  // create never touches the file system; open reports the missing file.
  auto missing = FileIO::create(from_path(dir.path() / "missing.txt"));
  try {
    missing->open();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "file does not exist");
  }

  // A directory exists but gives a failed stream, without exception.
  auto directory = FileIO::create(from_path(dir.path()));
  std::wistream& failed = directory->open();
  EXPECT_TRUE(failed.fail());
  EXPECT_TRUE(read_lines(failed).empty());

  // A second open leaves the stream failed.
  auto twice = FileIO::create(from_path(dir.write("t.txt", "a\nb\n")));
  std::wistream& first = twice->open();
  std::wstring line;
  // Reading one line proves that the first open worked, so the failure seen below comes from the
  // second.
  ASSERT_TRUE(std::getline(first, line));
  EXPECT_EQ(line, L"a");
  std::wistream& second = twice->open();
  // Both calls return the same stream object, so a caller still holding the first reference sees
  // the failure too.
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(second.fail());

  if (geteuid() != 0) {  // root reads anything
    const auto locked = dir.write("locked.txt", "a\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    auto io = FileIO::create(from_path(locked));
    EXPECT_TRUE(io->open().fail());
  }
}

// googletest makes a new fixture object for each test, so entries that one test adds do not show
// up in another.
class TextFileDirectories : public ::testing::Test {
 protected:
  // files a.txt, b.dat, a link to a.txt, a dangling link; directories sub (holding
  // inner.txt) and a link to sub.
  void SetUp() override {
    dir.write("a.txt", "a");
    dir.write("b.dat", "b");
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/inner.txt", "i");
    std::filesystem::create_symlink(dir.path() / "a.txt", dir.path() / "file-link");
    // The target "gone" is not created, so the link is a directory entry that resolves to nothing.
    std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "dir-link");
  }

  using Visit = void (DirectoryIterator::*)(const std::filesystem::path&,
                                            const DirectoryIterator::Callback&);

  // Takes the member function to call, so that files and directories go through the same
  // collecting code. The names are sorted because the file system gives entries in no fixed order.
  std::vector<std::string> names(Visit visit, const std::filesystem::path& directory) {
    std::vector<std::string> out;
    DirectoryIterator iterator;
    (iterator.*visit)(directory,
                      [&](const std::filesystem::path& name) { out.push_back(name.string()); });
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir;
};

TEST_F(TextFileDirectories, FilesAndDirectoriesByName) {
  // Links are sorted by what they point to: file-link counts as a file, dir-link as a directory,
  // and the dangling link as neither. The listing does not descend, so inner.txt is missing here.
  EXPECT_EQ(names(&DirectoryIterator::for_each_file, dir.path()),
            (std::vector<std::string>{"a.txt", "b.dat", "file-link"}));
  EXPECT_EQ(names(&DirectoryIterator::for_each_directory, dir.path()),
            (std::vector<std::string>{"dir-link", "sub"}));
  EXPECT_EQ(names(&DirectoryIterator::for_each_file, dir.path() / "sub"),
            (std::vector<std::string>{"inner.txt"}));
  EXPECT_TRUE(names(&DirectoryIterator::for_each_directory, dir.path() / "sub").empty());

  std::filesystem::create_directory(dir.path() / "empty");
  EXPECT_TRUE(names(&DirectoryIterator::for_each_file, dir.path() / "empty").empty());
  EXPECT_TRUE(names(&DirectoryIterator::for_each_directory, dir.path() / "empty").empty());
}

TEST_F(TextFileDirectories, Failures) {
  DirectoryIterator iterator;
  const auto ignore = [](const std::filesystem::path&) {};
  const auto missing = dir.path() / "missing";
  for (Visit visit : {&DirectoryIterator::for_each_file, &DirectoryIterator::for_each_directory}) {
    try {
      (iterator.*visit)(missing, ignore);
      ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& e) {
      // filesystem_error derives from runtime_error, so this handler must stand first; otherwise
      // the next one would catch it and the wrong type would go unnoticed.
      ADD_FAILURE() << "unexpected " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "directory " + missing.string() + " does not exist");
    }
    // A regular file cannot be iterated.
    EXPECT_THROW((iterator.*visit)(dir.path() / "a.txt", ignore),
                 std::filesystem::filesystem_error);
    // An empty callback fails when an entry is to be passed on.
    EXPECT_THROW((iterator.*visit)(dir.path(), DirectoryIterator::Callback()),
                 std::bad_function_call);
  }

  // A throwing callback stops the iteration.
  int calls = 0;
  EXPECT_THROW(iterator.for_each_file(dir.path(),
                                      [&](const std::filesystem::path&) {
                                        ++calls;
                                        throw std::logic_error("stop");
                                      }),
               std::logic_error);
  // Three entries of the tree qualify as files, so a count of one shows that nothing was visited
  // after the throw.
  EXPECT_EQ(calls, 1);
}
