/*
 * Feeds 7za listings, written by hand or produced by the tool, to the parser and passes the
 * resulting members to refuse_archive_members, which returns a text when the archive is refused
 * and nothing when it is accepted. Names, link fields, file types, member count and total size all
 * take part in that decision. refuse_unpacked_folder makes a similar decision about a folder on
 * disk, and gunzip_to_file limits the output while unpacking. Tests that run 7za or gzip are
 * skipped where the tool is not installed.
 */
#include <optional>
#include <string>
#include <vector>

#include "foundation/deployment/ArchiveListing.h"
#include "foundation/deployment/GzipUnpack.h"
#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/tests/DeploymentTest.h"
#include "foundation/tests/TarTestArchive.h"
#include "foundation/text/TextUtils.h"

using namespace QuorlitexDeployment;
using namespace DeploymentTest;

namespace {

// Accepts "7za" only.
class SevenZipOnly final : public ResourceFileValidation {
 public:
  // Compares the whole path, so "bin/7za" would not pass.
  bool validate_file(const fs::path& name) override { return name == "7za"; }
  bool validate_all() override { return true; }
};

// Builds a regular file without links, which is acceptable by itself, so that a case needs to
// change only the property it is about.
ArchiveMember file(std::string path, std::uint64_t size = 1) {
  ArchiveMember member;
  member.path = std::move(path);
  member.size = size;
  member.mode = "-rw-r--r--";
  return member;
}

}  // namespace

TEST(ArchiveListing, ParsesTheMembersAfterTheArchiveBlock) {
  // Members begin after the long dashed line; the block after "--" describes the archive, so
  // job.tar is not among them. A line is split at its first " = ", which keeps "job/a = b.txt"
  // whole, and a carriage return at its end is dropped. The closing "Errors: 1" adds no seventh
  // member.
  const std::string listing =
      "7-Zip [64] 16.02\n\nListing archive: job.tar\n\n--\nPath = job.tar\nType = tar\n"
      "Physical Size = 3072\n\n----------\n"
      "Path = job\nFolder = +\nSize = 0\nMode = drwxr-xr-x\nSymbolic Link = \nHard Link = \n\n"
      "Path = job/a = b.txt\nFolder = -\nSize = 12\nMode = -rw-r--r--\nSymbolic Link = \n\n"
      "Path = job/l\nFolder = -\nSize = 0\nMode = lrwxrwxrwx\nSymbolic Link = /etc/passwd\n\n"
      "Path = d/z\r\nSize = 11\r\nAttributes =  lrwxrwxrwx\r\n\r\n"
      "Path = d\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
      "Path = w.txt\nSize = 99999999999999999999999\nAttributes = A\n\n\nErrors: 1\n";
  const std::vector<ArchiveMember> members = parse_7zip_listing(listing);
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(members[0].path, "job");
  EXPECT_TRUE(members[0].folder);
  EXPECT_EQ(members[1].path, "job/a = b.txt");
  EXPECT_EQ(members[1].size, 12u);
  EXPECT_FALSE(members[1].folder);
  EXPECT_EQ(members[2].symbolic_link, "/etc/passwd");
  EXPECT_EQ(members[2].mode, "lrwxrwxrwx");
  EXPECT_EQ(members[3].path, "d/z");
  EXPECT_EQ(members[3].mode, "lrwxrwxrwx");
  // This block has no Folder line; the attributes alone mark it as a folder.
  EXPECT_TRUE(members[4].folder);
  EXPECT_EQ(members[4].mode, "drwxr-xr-x");
  // The 23-digit size does not fit in 64 bits and becomes the largest value. Wrapped to a small
  // number, it could slip under the limit on the total size.
  EXPECT_EQ(members[5].size, UINT64_MAX);
  for (const ArchiveMember& member : members) EXPECT_FALSE(member.unreadable) << member.path;
}

// Zip attributes as 7za shows them: the raw value may stand before the Unix mode, and a
// mode of permission bits only (type 0, as common zip writers store it) is a regular file.
TEST(ArchiveListing, ZipAttributesGiveTheUnixModeOfTheirLastWord) {
  struct Case {
    const char* attributes;
    const char* mode;
    bool folder;
    bool refused;
  };
  // The last word counts as a mode only if it looks like one: "A" alone gives an empty mode, and
  // the member is still accepted. In "0rw-r--r--" the leading 0 is replaced by "-", the letter of
  // a regular file.
  const Case cases[] = {
      {"V 01A40000 0rw-r--r--", "-rw-r--r--", false, false},
      {" -rw-r--r--", "-rw-r--r--", false, false},
      {"A_ -rwxr-xr-x", "-rwxr-xr-x", false, false},
      {"D drwxr-xr-x", "drwxr-xr-x", true, false},
      {"DV 41ED0000 drwxr-xr-x", "drwxr-xr-x", true, false},
      {"A", "", false, false},
      {" lrwxrwxrwx", "lrwxrwxrwx", false, true},
      {"V A1FF0000 lrwxrwxrwx", "lrwxrwxrwx", false, true},
      {"V 21A40000 crw-r--r--", "crw-r--r--", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto members =
        parse_7zip_listing(std::string("----------\nPath = job/matrix\nSize = 1\nAttributes = ") + c.attributes + "\n\n");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].mode, c.mode);
    EXPECT_EQ(members[0].folder, c.folder);
    // Name and size are acceptable under the default limits, so a refusal here can come only from
    // the file type in the mode.
    EXPECT_EQ(refuse_archive_members(members, {}).has_value(), c.refused);
  }
}

// A refused member whose name is no UTF-8 is named in the refusal, never an exception.
TEST(ArchiveListing, RefusalOfANameThatIsNoUtf8IsText) {
  const auto members =
      parse_7zip_listing("----------\nPath = job\xfd\xb9/x\nSize = 0\nAttributes = V A1FF0000 lrwxrwxrwx\n\n");
  ASSERT_EQ(members.size(), 1u);
  std::optional<std::wstring> refusal;
  ASSERT_NO_THROW(refusal = refuse_archive_members(members, {}));
  ASSERT_TRUE(refusal.has_value());
  // The two invalid bytes are replaced one by one, hence two U+FFFD, while the rest of the name
  // stays readable.
  EXPECT_NE(refusal->find(L"job\uFFFD\uFFFD/x"), std::wstring::npos) << KestUtil::wide_to_utf8(*refusal);
}

TEST(ArchiveListing, ANameWithLineFeedsMakesAMemberUnreadable) {
  // A link named "x\n\nPath = y": its own lines would otherwise describe nothing.
  const std::string listing =
      "----------\nPath = x\n\nPath = y\nSize = 0\nMode = lrwxrwxrwx\n\n"
      "Path = a\nb\nSize = 1\n\n";
  // The blank line inside the first name splits it into two members, x and y. In the last block
  // the bare line "b" has no " = ", so that member can't be trusted to be complete and is marked
  // unreadable.
  const std::vector<ArchiveMember> members = parse_7zip_listing(listing);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_TRUE(members[2].unreadable);
  EXPECT_TRUE(refuse_archive_members(members, {}).has_value());
  // Here the link's lines form a block without a Path. They must still lead to a refusal and not
  // be dropped, or the link would go unnoticed.
  const std::string hidden = "----------\nPath = x\n\n\nSize = 0\nMode = lrwxrwxrwx\nSymbolic Link = /\n\n";
  EXPECT_TRUE(refuse_archive_members(parse_7zip_listing(hidden), {}).has_value());
}

TEST(ArchiveListing, MemberNamesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    bool unsafe;
  };
  // Slash and backslash both separate components, and only a component that is exactly ".." is
  // refused: "a..b", "..a/b" and "..." pass. Names are not resolved, so "a/.." is refused although
  // it leads back to the folder itself. A drive letter is refused even without a separator after
  // it, as in "c:x".
  const Case cases[] = {
      {"../x", true},      {"/x", true},         {"a/../../x", true}, {"a/..", true},
      {"..", true},        {"\\x", true},        {"a\\..\\x", true},  {"C:\\x", true},
      {"c:x", true},       {"a..b", false},      {"..a/b", false},    {"a/b..", false},
      {"job/a.txt", false}, {"./job/a", false},  {"", false},         {"...", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unsafe_member_name(c.name), c.unsafe) << c.name;
}

TEST(ArchiveListing, RefusesLinksDevicesAndWhatExceedsTheLimits) {
  // Three members and 100 bytes in total. Both limits are inclusive: the first case meets both
  // exactly and passes, while a fourth member or a 101st byte is refused.
  const ArchiveLimits limits{3, 100};
  // Takes the member by value, so the change is made to a copy that is then returned for the case
  // list.
  auto with = [](ArchiveMember member, auto change) {
    change(member);
    return member;
  };
  struct Case {
    const char* what;
    std::vector<ArchiveMember> members;
    bool refused;
  };
  // A link is refused even if its target is a plain name within the archive. Links, devices and
  // pipes are also known by the first letter of the mode alone, with no target given. For the
  // sizes 1 and UINT64_MAX a plain 64-bit sum would wrap to 0 and pass the limit of 100, so the
  // total has to be checked without overflowing.
  const std::vector<Case> cases = {
      {"plain files and a folder", {file("d/a", 40), file("d/b", 60), with(file("d", 0), [](auto& m) { m.mode = "drwxr-xr-x"; })}, false},
      {"no mode (7z)", {with(file("a", 100), [](auto& m) { m.mode.clear(); })}, false},
      {"parent component", {file("../x")}, true},
      {"absolute name", {file("/x")}, true},
      {"symbolic link", {with(file("l", 0), [](auto& m) { m.symbolic_link = "a"; })}, true},
      {"hard link", {with(file("h", 0), [](auto& m) { m.hard_link = "a"; })}, true},
      {"link by its mode", {with(file("l"), [](auto& m) { m.mode = "lrwxrwxrwx"; })}, true},
      {"character device", {with(file("c", 0), [](auto& m) { m.mode = "crw-r--r--"; })}, true},
      {"block device", {with(file("b", 0), [](auto& m) { m.mode = "brw-r--r--"; })}, true},
      {"pipe", {with(file("p", 0), [](auto& m) { m.mode = "prw-r--r--"; })}, true},
      {"total one byte over", {file("a", 50), file("b", 51)}, true},
      {"total at the cap", {file("a", 50), file("b", 50)}, false},
      {"size that would wrap", {file("a", 1), file("b", UINT64_MAX)}, true},
      {"four members", {file("a"), file("b"), file("c"), file("d")}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(refuse_archive_members(c.members, limits).has_value(), c.refused) << c.what;
}

TEST(ArchiveListing, DefaultLimitsAreOneHundredThousandMembersAndFourGiB) {
  // 4294967296 is 4 times 2^30, one more than 32 bits can hold, so the field for the total must be
  // wider than that.
  const ArchiveLimits limits;
  EXPECT_EQ(limits.max_members, 100000u);
  EXPECT_EQ(limits.max_total_bytes, 4294967296u);
}

// Hand-built tar archives listed by the system's 7za.
TEST(ArchiveListing, ListsHandBuiltTarHeadersAndRefusesTheHostileOnes) {
  if (!fs::exists(seven_zip_location)) GTEST_SKIP() << "needs 7za (p7zip-full)";
  InstalledLogger log;
  TempDir dir;
  using TarTestArchive::Member;
  struct Case {
    const char* what;
    std::vector<Member> members;
    bool refused;
  };
  // The character after the contents is the tar type flag: '5' is a folder, '2' a symbolic link,
  // '1' a hard link and '3' a character device. The last case declares 5 << 30 = 5368709120 bytes
  // but is given no contents; the declared size alone exceeds the default limit of 4294967296. The
  // shift is done in 64 bits because it would overflow an int.
  const std::vector<Case> cases = {
      {"a folder with a file", {{"job/", "", '5'}, {"job/a", "hello"}}, false},
      {"../x", {{"../x", "x"}}, true},
      {"/x", {{"/x", "x"}}, true},
      {"symbolic link", {{"a", "x"}, {"l", "", '2', "/etc/passwd"}}, true},
      {"hard link", {{"a", "x"}, {"h", "", '1', "a"}}, true},
      {"device", {{"dev", "", '3'}}, true},
      {"declares 5 GiB", {{"big", "", '0', "", std::uint64_t{5} << 30}}, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path archive = dir / ("case" + std::to_string(index++) + ".tar");
    write_file(archive, TarTestArchive::build(c.members));
    const auto members = list_7zip_members(std::make_unique<SevenZipOnly>(), archive, std::nullopt, {});
    // An archive that ends early may not list at all: refused as well.
    const bool refused = !members || refuse_archive_members(*members, {}).has_value();
    EXPECT_EQ(refused, c.refused) << c.what;
    if (!c.refused && members) {
      // The accepted case holds a folder and a file, so the folder entry is listed as a member
      // too.
      EXPECT_EQ(members->size(), 2u);
    }
  }
  // case0.tar is the archive accepted in the loop above, so the absent validation is the only
  // reason for having no list. The loop must have written it first.
  EXPECT_FALSE(list_7zip_members(nullptr, dir / "case0.tar", std::nullopt, {}).has_value());
  EXPECT_FALSE(list_7zip_members(std::make_unique<SevenZipOnly>(), dir / "missing.tar", std::nullopt, {}).has_value());
}

TEST(ArchiveListing, UnpackedFolderWithLinksOrTooMuchIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "ok/sub");
  write_file(dir / "ok/sub/a", std::string(60, 'a'));
  write_file(dir / "ok/b", std::string(40, 'b'));
  // The files hold 60 + 40 = 100 bytes, which just meets the limit; 99 is one too few. A limit of
  // two entries fails as well, because the folder "sub" counts beside the files a and b.
  EXPECT_FALSE(refuse_unpacked_folder(dir / "ok", {10, 100}).has_value());
  EXPECT_TRUE(refuse_unpacked_folder(dir / "ok", {10, 99}).has_value());
  EXPECT_TRUE(refuse_unpacked_folder(dir / "ok", {2, 100}).has_value());
  fs::create_directories(dir / "linked");
  // The target has just been accepted under tighter limits than the defaults used here, so the
  // link itself is what gets refused.
  fs::create_directory_symlink(dir / "ok", dir / "linked/l");
  EXPECT_TRUE(refuse_unpacked_folder(dir / "linked", {}).has_value());
}

TEST(GzipUnpack, UnpacksCompressDataWithinTheCap) {
  if (!fs::exists(gzip_location)) GTEST_SKIP() << "needs gzip";
  InstalledLogger log;
  TempDir dir;
  // compress(1) of "a": magic, 16-bit block mode, the 9-bit code of 'a'.
  write_file(dir / "a.Z", std::string("\x1f\x9d\x90\x61\x00", 5));
  write_file(dir / "bad.Z", "not compressed at all");
  struct Case {
    const char* source;
    const char* target;
    std::uint64_t cap;
    GunzipResult result;
    const char* contents;  // nullptr: no target left
  };
  // The output is one byte, so a cap of 1 is just enough and a cap of 0 is too small. Each case
  // has its own target, since an existing one makes the call fail. After a failure no target may
  // be left behind, not even an empty one.
  const Case cases[] = {
      {"a.Z", "a", 1, GunzipResult::Done, "a"},
      {"a.Z", "a0", 0, GunzipResult::TooLarge, nullptr},
      {"bad.Z", "bad", 100, GunzipResult::Failed, nullptr},
      {"missing.Z", "missing", 100, GunzipResult::Failed, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gunzip_to_file(dir / c.source, dir / c.target, c.cap), c.result) << c.source << " " << c.cap;
    if (c.contents) {
      EXPECT_EQ(read_file(dir / c.target), c.contents);
    } else {
      EXPECT_FALSE(fs::exists(dir / c.target)) << c.target;
    }
  }
  // An existing target is never overwritten.
  write_file(dir / "taken", "mine");
  // The source and the cap are good, as the first case shows, so the failure comes from the
  // existing target alone.
  EXPECT_EQ(gunzip_to_file(dir / "a.Z", dir / "taken", 100), GunzipResult::Failed);
  EXPECT_EQ(read_file(dir / "taken"), "mine");
}

TEST(GzipUnpack, OutputAboveTheCapIsCutOffAndRemoved) {
  if (!fs::exists(gzip_location)) GTEST_SKIP() << "needs gzip";
  InstalledLogger log;
  TempDir dir;
  // 8 MiB of zeros compress to a few KiB.
  write_file(dir / "zeros", std::string(8u << 20, '\0'));
  // With "-c" gzip writes to standard output and leaves the source in place; "--" ends the
  // options.
  const auto packed = run_process_and_read(gzip_location, {"-c", "--", (dir / "zeros").string()}, dir.path(), 1u << 20);
  ASSERT_TRUE(packed.has_value());
  ASSERT_EQ(packed->exit_code, 0);
  write_file(dir / "zeros.Z", packed->standard_output);
  // The output would be 8388608 bytes against a cap of 1048576, so unpacking has to stop midway
  // and remove what it has written.
  EXPECT_EQ(gunzip_to_file(dir / "zeros.Z", dir / "out", 1u << 20), GunzipResult::TooLarge);
  EXPECT_FALSE(fs::exists(dir / "out"));
  // Uses the same target again, which works only because the cut-off file is gone. The cap now
  // equals the output size exactly.
  EXPECT_EQ(gunzip_to_file(dir / "zeros.Z", dir / "out", 8u << 20), GunzipResult::Done);
  EXPECT_EQ(fs::file_size(dir / "out"), 8u << 20);
}
