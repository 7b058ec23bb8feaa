/*
 * Checks how files on disk are held against a table of name, MD5 digest and size, from one row
 * through whole tables to the table the build generates. The fixture builds a validator over its
 * temporary folder from rows given by the test, and the log shows where a check failed, since a
 * failed row writes one Debug line and a matching row none. The remaining tests cover the digest,
 * which is read in pieces, the agreement between the table and the 7za runner, and the folder of
 * the running program.
 */
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QString>

#include "QuorlitexTestPaths.h"
#include "foundation/deployment/ResourceFileValidation.h"
#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/tests/DeploymentTest.h"
#include "foundation/text/TextUtils.h"

using namespace QuorlitexDeployment;
using namespace DeploymentTest;

namespace {

const std::string kAbc = "900150983cd24fb0d6963f7d28e17f72";  // MD5 of "abc"
const std::string kAbd = "4911e516e5aa21d327512e0c8b197616";  // MD5 of "abd"
// MD5 of no bytes at all. An empty file has this digest in its row, while a missing one is
// described by an empty text.
const std::string kEmpty = "d41d8cd98f00b204e9800998ecf8427e";

// Builds the C++ statement a failed row is expected to log: for name x and size 3, two tabs, then
// resource_files.emplace_back with "x", the digest in quotes and a bare 3.
std::wstring table_line(const std::wstring& name, const std::wstring& md5, const char* size) {
  return L"\t\tresource_files.emplace_back(\"" + name + L"\", \"" + md5 + L"\", " +
         KestUtil::utf8_to_wide(size) + L");";
}

class DeploymentValidation : public testing::Test {
 protected:
  std::unique_ptr<ResourceFileValidation> validator(std::vector<ResourceFile> rows) {
    return ResourceFileValidation::create(dir.path(), std::move(rows));
  }
  TempDir dir;
  InstalledLogger log;
};

}  // namespace

// One row against what lies at its place: the digest is compared first, then the size, and
// a failed row logs the table line that would describe the file as it is now.
TEST_F(DeploymentValidation, RowMatchesOnlyTheRecordedFile) {
  struct Case {
    const char* what;
    void (*place)(const fs::path& at);
    ResourceFile row;
    bool matches;
    std::wstring logged;  // empty: nothing logged
  };
  // Digest and size must both match: in the fourth case the digest of abc is right, yet 3 bytes
  // against the recorded 4 fail the row. Digests are compared as text, so a row must hold
  // lower-case hex. A link is judged by its target. A missing file, a directory and a dangling
  // link are logged with no digest and size 0, which sets them apart from an empty file with its
  // real digest.
  const Case cases[] = {
      {"recorded file", [](const fs::path& at) { write_file(at, "abc"); },
       ResourceFile("x", kAbc, 3), true, L""},
      {"empty file", [](const fs::path& at) { write_file(at, ""); }, ResourceFile("x", kEmpty, 0),
       true, L""},
      {"same size, other bytes", [](const fs::path& at) { write_file(at, "abd"); },
       ResourceFile("x", kAbc, 3), false, table_line(L"x", KestUtil::utf8_to_wide(kAbd), "3")},
      {"right digest, other size", [](const fs::path& at) { write_file(at, "abc"); },
       ResourceFile("x", kAbc, 4), false, table_line(L"x", KestUtil::utf8_to_wide(kAbc), "3")},
      {"upper-case digest in the row", [](const fs::path& at) { write_file(at, "abc"); },
       ResourceFile("x", "900150983CD24FB0D6963F7D28E17F72", 3), false,
       table_line(L"x", KestUtil::utf8_to_wide(kAbc), "3")},
      {"missing", [](const fs::path&) {}, ResourceFile("x", kAbc, 3), false,
       table_line(L"x", L"", "0")},
      {"directory in its place", [](const fs::path& at) { fs::create_directory(at); },
       ResourceFile("x", kAbc, 3), false, table_line(L"x", L"", "0")},
      {"link to the recorded file",
       [](const fs::path& at) {
         write_file(at.parent_path() / "real", "abc");
         fs::create_symlink("real", at);
       },
       ResourceFile("x", kAbc, 3), true, L""},
      {"dangling link", [](const fs::path& at) { fs::create_symlink("nowhere", at); },
       ResourceFile("x", kAbc, 3), false, table_line(L"x", L"", "0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir place;
    log->lines.clear();
    c.place(place / "x");
    EXPECT_EQ(c.row.matches(place.path()), c.matches);
    const auto debug = log->of(KestUtil::Logger::Debug);
    EXPECT_EQ(debug,
              c.logged.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.logged});
    EXPECT_EQ(log->lines.size(), debug.size());
  }
}

TEST_F(DeploymentValidation, InspectDescribesTheFileAsItIs) {
  write_file(dir / "x", "abc");
  fs::create_directory(dir / "d");
  EXPECT_EQ(inspect_resource_file(dir.path(), "x"), ResourceFile("x", kAbc, 3));
  EXPECT_EQ(inspect_resource_file(dir.path(), "d"), ResourceFile("d", "", 0));
  EXPECT_EQ(inspect_resource_file(dir.path(), "none"), ResourceFile("none", "", 0));
  // A name this long is rejected by the file system and counts as missing; a loop of links, tested
  // further down, is thrown as an error instead.
  EXPECT_EQ(inspect_resource_file(dir.path(), std::string(5000, 'n')),
            ResourceFile(fs::path(std::string(5000, 'n')), "", 0));  // invalid name: missing
}

TEST_F(DeploymentValidation, ValidateAllStopsAtTheFirstFailure) {
  write_file(dir / "a", "abc");
  write_file(dir / "b", "abd");
  // A table without rows is valid.
  EXPECT_TRUE(validator({})->validate_all());
  EXPECT_TRUE(validator({{"a", kAbc, 3}, {"b", kAbd, 3}})->validate_all());
  EXPECT_TRUE(log->lines.empty());

  // "b" fails; "c" behind it would log too if it were checked.
  EXPECT_FALSE(validator({{"a", kAbc, 3}, {"b", kAbc, 3}, {"c", kAbc, 3}})->validate_all());
  EXPECT_EQ(log->of(KestUtil::Logger::Debug),
            std::vector<std::wstring>{table_line(L"b", KestUtil::utf8_to_wide(kAbd), "3")});
}

TEST_F(DeploymentValidation, ValidateFileLooksUpTheFirstRowOfThatName) {
  write_file(dir / "a", "abc");
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "a", "abc");
  auto v = validator({{"a", kAbc, 3}, {"twice", kAbd, 3}, {"twice", kAbc, 3}});
  // Written after the validator was made and still seen: files are read when a check is asked for.
  // The content fits only the second row of this name, so the result false shows that the first
  // one decides.
  write_file(dir / "twice", "abc");
  // Names are compared as written: other case, a folder in front or a slash behind finds no row,
  // although sub/a exists. A name without a row is refused silently; only a row that was checked
  // and failed logs.
  const struct {
    const char* name;
    bool valid;
    size_t logged;
  } cases[] = {
      {"a", true, 0},     {"A", false, 0},     {"sub/a", false, 0}, {"a/", false, 0},
      {"none", false, 0}, {"twice", false, 1},  // the first row of the name is checked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->lines.clear();
    EXPECT_EQ(v->validate_file(c.name), c.valid);
    EXPECT_EQ(log->lines.size(), c.logged);
  }
}

TEST_F(DeploymentValidation, FileSystemErrorsAreThrown) {
  // The links point at each other, so neither leads to a file nor counts as missing. Such an error
  // leaves the call as an exception, where a plain mismatch returns false.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  auto v = validator({{"loop1", kAbc, 3}});
  EXPECT_THROW(v->validate_file("loop1"), fs::filesystem_error);
  EXPECT_THROW(v->validate_all(), fs::filesystem_error);
  EXPECT_THROW(inspect_resource_file(dir.path(), "loop1"), fs::filesystem_error);
}

// Programs of the system are looked for at their own location and checked for presence
// and the executable bit only.
TEST_F(DeploymentValidation, SystemProgramNeedsToBeAnExecutableFile) {
  write_file(dir / "tool", "#!/bin/sh\n");
  fs::permissions(dir / "tool", fs::perms(0755));
  write_file(dir / "plain", "data");
  fs::permissions(dir / "plain", fs::perms(0644));
  // A folder normally has execute bits as well, so it shows that the bit alone is not enough.
  fs::create_directory(dir / "folder");
  const struct {
    const char* location;
    bool valid;
  } cases[] = {{"tool", true}, {"plain", false}, {"folder", false}, {"none", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    log->lines.clear();
    TempDir elsewhere;  // the validator's own directory plays no part
    auto v = ResourceFileValidation::create(
        elsewhere.path(), {ResourceFile::system_program("7za", dir / c.location)});
    EXPECT_EQ(v->validate_file("7za"), c.valid);
    EXPECT_EQ(log->of(KestUtil::Logger::Debug).size(), c.valid ? 0u : 1u);
    if (!c.valid) {
      EXPECT_TRUE(log->any_contains(L"\"7za\""));
    }
  }
}

// The table generated by the build for this test program (see foundation/CMakeLists.txt).
TEST_F(DeploymentValidation, GeneratedTableDescribesTheShippedFiles) {
  const fs::path shipped = fs::path(quorlitex_test_data_dir()) / "deployment" / "shipped";
  std::vector<ResourceFile> table;
  fill_resource_table(table);
  // The order counts too: the program comes first, then the files in the order listed, so that
  // back() below is empty.dat.
  std::vector<ResourceFile> expected{ResourceFile::system_program("7za", "/usr/bin/7za")};
  for (const char* name : {"alpha.bin", "beta.txt", "empty.dat"})
    expected.emplace_back(name, md5_hex_of_file(KestUtil::from_path(shipped / name)),
                          fs::file_size(shipped / name));
  EXPECT_EQ(table, expected);
  EXPECT_EQ(table.back().md5, kEmpty);

  auto v = ResourceFileValidation::create(shipped);
  EXPECT_TRUE(v->validate_file("alpha.bin"));
  EXPECT_FALSE(v->validate_file("gamma.bin"));
  // Skipped only from here on: validate_all also checks the row of 7za, which the lines above do
  // not need.
  if (!fs::exists("/usr/bin/7za")) GTEST_SKIP() << "/usr/bin/7za is not installed";
  EXPECT_TRUE(v->validate_all());
  EXPECT_TRUE(log->lines.empty());
}

// The program the deployment code runs is the one the table checks.
TEST(DeploymentSevenZipRow, TableRowAndRunnerNameTheSameProgram) {
  std::vector<ResourceFile> table;
  fill_resource_table(table);
  const auto row = std::find_if(table.begin(), table.end(), [](const ResourceFile& file) {
    return file.name == seven_zip_name;
  });
  ASSERT_NE(row, table.end());
  EXPECT_TRUE(row->is_system_program());
  EXPECT_EQ(row->system_location, fs::path(seven_zip_location));
  // A relative location would depend on the working directory.
  EXPECT_TRUE(fs::path(seven_zip_location).is_absolute());
}

TEST(DeploymentMd5, MatchesKnownDigestsAcrossReadPieces) {
  TempDir dir;
  const struct {
    std::string content;
    std::string md5;
  } known[] = {
      {"", kEmpty},
      {"abc", kAbc},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& k : known) {
    write_file(dir / "f", k.content);
    EXPECT_EQ(md5_hex_of_file(KestUtil::from_path(dir / "f")), k.md5) << k.content.size();
  }
  // Sizes around the 8192-byte pieces, against the digest of the bytes in memory.
  for (size_t size : {8191u, 8192u, 8193u, 16384u, 20000u}) {
    std::string content(size, '\0');
    // The first term alone repeats every 256 bytes, so all full 8192-byte pieces would be the same
    // and a piece read twice or out of order would go unnoticed. Adding i / 251 makes the pieces
    // differ.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    write_file(dir / "f", content);
    const QByteArray expected = QCryptographicHash::hash(
        QByteArray(content.data(), static_cast<qsizetype>(size)), QCryptographicHash::Md5);
    const auto raw = md5_of_file(QString::fromStdString((dir / "f").string()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raw.data()), 16), expected) << size;
    EXPECT_EQ(md5_hex_of_file(KestUtil::from_path(dir / "f")), expected.toHex().toStdString());
  }
  // A file that cannot be opened gives the digest of empty input.
  EXPECT_EQ(md5_hex_of_file(KestUtil::from_path(dir / "none")), kEmpty);
}

TEST(DeploymentApplicationDirectory, IsTheFolderOfTheRunningProgram) {
  const std::wstring expected =
      KestUtil::from_path(fs::read_symlink("/proc/self/exe").parent_path());
  // Asked once without and once with a QCoreApplication, as the answer must not depend on Qt
  // having been started.
  EXPECT_EQ(application_directory(), expected);
  EXPECT_NE(expected.back(), L'/');
  int argc = 1;
  char name[] = "foundation_tests";
  // QCoreApplication keeps referring to argc and argv, so both are declared before it and outlive
  // it.
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  EXPECT_EQ(application_directory(), expected);
}
