/*
 * Runs an archive unpacker against real files, using the external 7za program and archives built
 * on the spot. Each test writes an archive into the sources folder, unpacks it below the Temporary
 * folder, and checks the returned path, the files on disk and the message boxes. A refused archive
 * gives an empty result and a box, which the fixture collects through a hook in the global logger.
 * That logger has to be installed before unpacking and replaced before the fixture goes away.
 * Folders are numbered from quorlitex_archive upwards and are cleared when the unpacker is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Unzipper7Zip.h"
#include "foundation/deployment/FileTextCoder.h"
#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/tests/LimitedChild.h"
#include "foundation/tests/TarTestArchive.h"
#include "foundation/text/TextUtils.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

namespace fs = std::filesystem;
using TarTestArchive::Member;

// Replaces earlier content, which lets a test reuse one archive path for several archives.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists direct children only. A folder that is missing or unreadable also gives an empty set, so
// an empty result does not prove that the folder exists.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
    names.insert(it->path().filename().string());
  return names;
}

// The gzip form of bytes without a stored name (as "tar -czf" writes it), through the system's gzip.
std::string gzipped(const fs::path& scratch, const std::string& bytes) {
  // The scratch file is removed again below, so the sources folder keeps only the archives
  // themselves.
  write_bytes(scratch, bytes);
  const auto outcome = QuorlitexDeployment::run_process_and_read("/usr/bin/gzip", {"-c", "-n", "--", scratch.string()},
                                                                 scratch.parent_path(), 1u << 24);
  fs::remove(scratch);
  // A gzip that cannot run or exits with an error yields an empty string, which callers see as an
  // empty archive.
  return outcome && outcome->exit_code == 0 ? outcome->standard_output : std::string();
}

// A temporary directory with the archives beside it, the program's logger recording the
// message boxes, and archive suffixes "tgz" and "tar".
class Unzipper7ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs and must cope with a
    // half-prepared fixture.
    if (!fs::exists(QuorlitexDeployment::seven_zip_location)) GTEST_SKIP() << "needs 7za (p7zip-full)";
    root = fs::path(dir.path().toStdString());
    temporary = root / "Temporary";
    sources = root / "sources";
    fs::create_directories(temporary);
    fs::create_directories(sources);
    types.extensions = {L"tgz", L"tar"};
    auto log = std::make_unique<StandaloneLog>(std::set<KestUtil::Logger::Severity>{KestUtil::Logger::Info},
                                               std::set<std::wstring>{L"Quorlitex"});
    // The hook has to be set before the logger is handed over on the next line, since ownership
    // moves there. It captures this fixture.
    log->show_box = [this](QWidget*, const QString& text) { boxes.push_back(text.toStdWString()); };
    KestUtil::set_logger(std::move(log));
  }
  // The global logger would otherwise keep a hook pointing to a destroyed fixture.
  void TearDown() override { KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>()); }

  fs::path tar(const std::string& name, const std::vector<Member>& members) {
    const fs::path path = sources / name;
    write_bytes(path, TarTestArchive::build(members));
    return path;
  }

  // Tests that change the types do so before calling this; limits are set afterwards on the
  // returned object.
  std::unique_ptr<Unzipper7Zip> make() {
    return std::make_unique<Unzipper7Zip>(KestUtil::from_path(temporary), types, nullptr);
  }

  // Declared first, so it is destroyed last among these members and deletes the whole tree with
  // it.
  QTemporaryDir dir;
  fs::path root, temporary, sources;
  QuorlitexCore::SupportedFileTypes types;
  std::vector<std::wstring> boxes;
};

TEST_F(Unzipper7ZipTest, FoldersAreNumberedAndASingleFolderIsTheResult) {
  auto unzipper = make();
  // Type '5' marks a tar directory entry. With job/ as the sole top-level entry, the result is
  // that folder rather than the numbered one around it.
  const fs::path one = tar("one.tar", {{"job/", "", '5'}, {"job/matrix", "m"}});
  const fs::path two = tar("two.tar", {{"a", "1"}, {"b", "2"}});
  const auto first = unzipper->unzip(one);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, fs::canonical(temporary / "quorlitex_archive" / "job"));
  EXPECT_EQ(read_bytes(*first / "matrix"), "m");
  // Several top-level entries: the archive folder itself.
  const auto second = unzipper->unzip(two);
  ASSERT_TRUE(second.has_value());
  // The first folder still exists while the unpacker lives, so the second archive gets the suffix
  // _1.
  EXPECT_EQ(*second, temporary / "quorlitex_archive_1");
  EXPECT_EQ(names_in(*second), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Unzipper7ZipTest, NestedArchiveIsUnpackedTwiceAndRemoved) {
  auto unzipper = make();
  // A .tgz holds one .tar, which holds one folder.
  const std::string inner = TarTestArchive::build({{"board/", "", '5'}, {"board/steps", "s"}});
  const fs::path archive = sources / "job.tgz";
  write_bytes(archive, gzipped(sources / "scratch", inner));
  const auto result = unzipper->unzip(archive);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, fs::canonical(temporary / "quorlitex_archive" / "board"));
  // Only the folder is left: the intermediate tar was deleted after its own unpacking.
  EXPECT_EQ(names_in(temporary / "quorlitex_archive"), (std::set<std::string>{"board"}));
  EXPECT_EQ(read_bytes(*result / "steps"), "s");

  // The cap counts what each archive adds: a 12000-byte job in a tar of about 13 kB fits
  // under 20000 bytes, although the two together do not.
  unzipper->limits.max_total_bytes = 20000;
  const std::string job = TarTestArchive::build({{"job/", "", '5'}, {"job/steps", std::string(12000, 's')}});
  write_bytes(archive, gzipped(sources / "scratch", job));
  const auto fitted = unzipper->unzip(archive);
  ASSERT_TRUE(fitted.has_value());
  EXPECT_EQ(*fitted, fs::canonical(temporary / "quorlitex_archive_1" / "job"));
  EXPECT_EQ(fs::file_size(*fitted / "steps"), 12000u);
  EXPECT_TRUE(boxes.empty());
}

// The program's table lists no import extensions: a board archive nested in a .tgz (or a
// .tar.gz) is unpacked all the same, and a refusal's reason follows the failure text.
TEST_F(Unzipper7ZipTest, BoardArchivesNestWithoutListedTypesAndRefusalsGiveTheirReason) {
  // Cleared before the unpacker is made, so that it is built from the empty list.
  types.extensions.clear();
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  auto unzipper = make();
  const std::string inner = TarTestArchive::build({{"board/", "", '5'}, {"board/steps", "s"}});
  for (const char* name : {"job.tgz", "job.tar.gz"}) {
    SCOPED_TRACE(name);
    const fs::path archive = sources / name;
    write_bytes(archive, gzipped(sources / "scratch", inner));
    const auto result = unzipper->unzip(archive);
    ASSERT_TRUE(result.has_value());
    // Only the last path component is compared because the two rounds unpack into differently
    // numbered folders.
    EXPECT_EQ(result->filename(), "board");
    EXPECT_EQ(read_bytes(*result / "steps"), "s");
  }
  // At most 3 members and 10 bytes in total. The archive below has 4 members of one byte each, so
  // the count refuses it although its 4 bytes would fit.
  unzipper->limits = {3, 10};
  const fs::path many = tar("many.tar", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  const fs::path missing = sources / "missing.zip";
  EXPECT_FALSE(unzipper->unzip(many).has_value());
  EXPECT_FALSE(unzipper->unzip(missing).has_value());
  std::vector<std::wstring> lines;
  for (const auto& line : log->lines()) lines.push_back(line.text);
  // The failure text and its reason are separate, adjacent log lines. Both iterators are checked
  // against the end before being read, as the text could be missing or be the last line.
  const auto at = std::find(lines.begin(), lines.end(), unpack_error_text(many));
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ((at + 1)->rfind(L"Reason: ", 0), 0u);
  // The prefix "Reason: " is 8 characters long, so a longer line carries an actual reason.
  EXPECT_GT((at + 1)->size(), 8u);
  const auto gone = std::find(lines.begin(), lines.end(), unpack_error_text(missing));
  ASSERT_NE(gone, lines.end());
  ASSERT_NE(gone + 1, lines.end());
  EXPECT_EQ(*(gone + 1), L"Reason: The archive is not a readable file.");
}

// Outside input: every hostile member refuses the whole archive before anything is written.
TEST_F(Unzipper7ZipTest, HostileArchivesAreRefusedAndLeaveNothingOutside) {
  struct Case {
    const char* what;
    std::vector<Member> members;
  };
  // Besides the climbing and absolute paths, the type characters select links ('1' hard, '2'
  // symbolic) and a character device ('3'). The last row has no content but gives a size of 5 GiB.
  // Rows with an "ok" member show that a harmless entry is not unpacked either when another one is
  // refused.
  const std::vector<Case> cases = {
      {"../x", {{"ok", "fine"}, {"../x", "escaped"}}},
      {"/x", {{"/x", "escaped"}}},
      {"a/../../x", {{"a/../../x", "escaped"}}},
      {"symbolic link", {{"x", "", '2', "/etc/passwd"}}},
      {"hard link", {{"ok", "fine"}, {"x", "", '1', "ok"}}},
      {"device", {{"x", "", '3'}}},
      {"5 GiB", {{"x", "", '0', "", std::uint64_t{5} << 30}}},
  };
  auto unzipper = make();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    const fs::path archive = tar("hostile" + std::to_string(index) + ".tar", c.members);
    // Mirrors the numbering: index 0 expects quorlitex_archive, index 3 expects
    // quorlitex_archive_3. The emptiness check below holds whether that folder is empty or absent.
    const std::string folder = index == 0 ? "quorlitex_archive" : "quorlitex_archive_" + std::to_string(index);
    ++index;
    EXPECT_FALSE(unzipper->unzip(archive).has_value());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], unpack_error_text(archive));
    EXPECT_TRUE(names_in(temporary / folder).empty());
    // From Temporary/quorlitex_archive, both "../x" and "a/../../x" would land in Temporary/x. The
    // check on root covers one level further up.
    EXPECT_FALSE(fs::exists(temporary / "x"));
    EXPECT_FALSE(fs::exists(root / "x"));
  }
  EXPECT_EQ(names_in(root), (std::set<std::string>{"Temporary", "sources"}));
}

// A .tgz whose gzip trailer claims 1000 bytes for a tar of 64 MiB passes the listing; the
// bytes 7za writes are counted while it runs, it is stopped, and no folder stays behind.
TEST_F(Unzipper7ZipTest, ALyingSizeIsCaughtWhileUnpackingAndTheFolderIsRemoved) {
  auto unzipper = make();
  // 4 MiB, far below the 64 MiB that really come out but well above the 1000 bytes claimed.
  unzipper->limits.max_total_bytes = std::uint64_t{4} << 20;
  const std::string inner = TarTestArchive::build({{"job/", "", '5'}, {"job/features", std::string(64u << 20, '\0')}});
  std::string packed = gzipped(sources / "scratch", inner);
  // Guards the index arithmetic below, and stops the test if gzip failed and returned nothing.
  ASSERT_GT(packed.size(), 8u);
  const std::uint32_t claimed = 1000;
  // A gzip stream ends with the uncompressed size in four little-endian bytes. 1000 is 0x3E8, so
  // the bytes become E8 03 00 00.
  for (int i = 0; i < 4; ++i) packed[packed.size() - 4 + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
  const fs::path archive = sources / "lying.tgz";
  write_bytes(archive, packed);
  // Unpacked in a child under 1 GiB of address space (7za inherits the limit).
  const std::string answer = limited_child::result_within_one_gib([&] {
    // The child's changes to boxes do not reach the parent, so the outcome and the box texts
    // travel back in one string. Comparing it whole also proves that exactly one box was shown.
    const bool unpacked = unzipper->unzip(archive).has_value();
    std::string text = unpacked ? "unpacked" : "refused";
    for (const std::wstring& box : boxes) text += ": " + KestUtil::wide_to_utf8(box);
    return text;
  });
  EXPECT_EQ(answer, "refused: " + KestUtil::wide_to_utf8(unpack_error_text(archive)));
  // The parent's unpacker is still alive here, so its destructor has not done this clearing.
  EXPECT_TRUE(names_in(temporary).empty());
  EXPECT_EQ(names_in(root), (std::set<std::string>{"Temporary", "sources"}));
}

TEST_F(Unzipper7ZipTest, MemberCountAndTotalAreCappedInOnePlace) {
  auto unzipper = make();
  // Each archive probes one limit: many has 4 members against 3, three sits exactly on the member
  // limit and passes, and large has a single member of 11 bytes against 10.
  unzipper->limits = {3, 10};
  const fs::path many = tar("many.tar", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  const fs::path three = tar("three.tar", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  const fs::path large = tar("large.tar", {{"a", "12345678901"}});
  EXPECT_FALSE(unzipper->unzip(many).has_value());
  EXPECT_TRUE(unzipper->unzip(three).has_value());
  EXPECT_FALSE(unzipper->unzip(large).has_value());
  // Two entries in this order also show that the accepted archive raised no box.
  EXPECT_EQ(boxes, (std::vector<std::wstring>{unpack_error_text(many), unpack_error_text(large)}));
}

TEST_F(Unzipper7ZipTest, CompressMembersGoThroughGzipUnderTheSameCap) {
  auto unzipper = make();
  const fs::path member = sources / "features.Z";
  // The explicit length of 5 keeps the final zero byte, which a plain C string would lose.
  write_bytes(member, std::string("\x1f\x9d\x90\x61\x00", 5));
  const auto folder = unzipper->unzip(member);
  ASSERT_TRUE(folder.has_value());
  // The output takes the member's name without its .Z suffix. As it is a file and not a folder,
  // the numbered folder itself is the result.
  EXPECT_EQ(names_in(*folder), (std::set<std::string>{"features"}));
  EXPECT_EQ(read_bytes(*folder / "features"), "a");
  // With a cap of zero, even the one byte of output is too much.
  unzipper->limits.max_total_bytes = 0;
  EXPECT_FALSE(unzipper->unzip(member).has_value());
  EXPECT_TRUE(names_in(temporary / "quorlitex_archive_1").empty());
  EXPECT_EQ(boxes, std::vector<std::wstring>{unpack_error_text(member)});
}

TEST_F(Unzipper7ZipTest, UnpackErrorQuotesThePath) {
  EXPECT_EQ(unpack_error_text("/tmp/a b/job.tgz"), L"Failed to unpack archive '\"/tmp/a b/job.tgz\"'!");
  // Quotes and backslashes inside the path are escaped with a backslash: q"x\y becomes q\"x\\y
  // between the outer quotes.
  EXPECT_EQ(unpack_error_text("/tmp/q\"x\\y.tgz"), L"Failed to unpack archive '\"/tmp/q\\\"x\\\\y.tgz\"'!");
  auto unzipper = make();
  EXPECT_FALSE(unzipper->unzip(sources / "missing.tar").has_value());
  EXPECT_EQ(boxes, std::vector<std::wstring>{unpack_error_text(sources / "missing.tar")});
}

TEST_F(Unzipper7ZipTest, MissingTemporaryDirectoryShowsOneBox) {
  // Covers both no directory at all and a path that does not exist. The sole box names the folder
  // problem; no unpack failure is added to it.
  for (const std::optional<std::wstring>& directory :
       {std::optional<std::wstring>(), std::optional<std::wstring>(KestUtil::from_path(root / "absent"))}) {
    boxes.clear();
    Unzipper7Zip unzipper(directory, types, nullptr);
    EXPECT_FALSE(unzipper.unzip(tar("a.tar", {{"a", "1"}})).has_value());
    EXPECT_EQ(boxes, std::vector<std::wstring>{
                         L"Unable to create temporary folder: please check the working directory!"});
  }
}

TEST_F(Unzipper7ZipTest, AllFolderNamesTakenIsAFolderError) {
  fs::create_directory(temporary / "quorlitex_archive");
  // Together with the unnumbered folder this takes 1001 names, through suffix 1000, and the
  // unpacker gives up instead of searching on or reusing one.
  for (int i = 1; i <= 1000; ++i) fs::create_directory(temporary / ("quorlitex_archive_" + std::to_string(i)));
  auto unzipper = make();
  EXPECT_FALSE(unzipper->unzip(tar("a.tar", {{"a", "1"}})).has_value());
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Unzipper7ZipTest, DestructionRemovesOnlyMatchingFoldersAndFollowsNoLink) {
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  write_bytes(outside / "keep", "k");
  // Only the plain name, _7 and _999 disappear, each with its inner folder. Suffix 1000 has too
  // many digits, x and 12a are not numbers, and a file or a link stays even when its name fits.
  for (const char* name : {"quorlitex_archive", "quorlitex_archive_7", "quorlitex_archive_999",
                           "quorlitex_archive_1000", "quorlitex_archive_x", "quorlitex_archive_12a", "other"})
    fs::create_directories(temporary / name / "inner");
  write_bytes(temporary / "quorlitex_archive_5", "a file");
  fs::create_directory_symlink(outside, temporary / "quorlitex_archive_6");
  // Creating and destroying an unpacker that never unpacked anything is enough, so the cleanup
  // goes by name and not by which folders it made itself.
  make().reset();
  EXPECT_EQ(names_in(temporary), (std::set<std::string>{"quorlitex_archive_1000", "quorlitex_archive_x",
                                                        "quorlitex_archive_12a", "other", "quorlitex_archive_5",
                                                        "quorlitex_archive_6"}));
  EXPECT_EQ(read_bytes(outside / "keep"), "k");
}

TEST_F(Unzipper7ZipTest, DecodeFirstKeepsABackupAndUnpacksTheDecodedArchive) {
  auto unzipper = make();
  const fs::path archive = tar("coded.tar", {{"a", "1"}, {"b", "2"}});
  const std::string plain = read_bytes(archive);
  // Encodes the archive in place, so the plain bytes have to be read before and the coded ones
  // after this call.
  ASSERT_TRUE(QuorlitexDeployment::encode_file(archive));
  const std::string coded = read_bytes(archive);
  fs::create_directories(root / "out");
  const auto result = unzipper->unzip_to(archive, root / "out", std::nullopt, true);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, root / "out");
  EXPECT_EQ(names_in(root / "out"), (std::set<std::string>{"a", "b"}));
  // Decoding overwrites the archive with its plain form, and the coded original survives only
  // under the _backup name.
  EXPECT_EQ(read_bytes(sources / "coded_backup.tar"), coded);
  EXPECT_EQ(read_bytes(archive), plain);
  // A second run finds the backup: the file-system error reaches the caller.
  EXPECT_THROW(unzipper->unzip_to(archive, root / "out2", std::nullopt, true), fs::filesystem_error);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace quorlitex
