/*
 * Checks packing and unpacking through 7za from the pieces up: the command line, the passwords
 * accepted, the start of a process and the size check on an archive need no 7za, while the
 * fixture's tests use the real program and are skipped where it is not installed. Those tests read
 * the outcome from the returned bool, the files on disk and the recorded log. An Info line stands
 * for one start of 7za, so the log tells a refusal before the start from a failure of the program
 * itself.
 */
#include <algorithm>
#include <functional>
#include <set>

#include "foundation/deployment/SevenZipPack.h"
#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/tests/DeploymentTest.h"
#include "foundation/text/TextUtils.h"

using namespace QuorlitexDeployment;
using namespace DeploymentTest;
using Severity = KestUtil::Logger::Severity;

namespace {

bool have_7za() { return fs::exists(seven_zip_location); }

// Counts its destruction; accepts "7za" or refuses everything.
class FakeValidation final : public ResourceFileValidation {
 public:
  FakeValidation(bool accept, int& destroyed) : m_accept(accept), m_destroyed(destroyed) {}
  ~FakeValidation() override { ++m_destroyed; }
  bool validate_file(const fs::path& name) override { return m_accept && name == "7za"; }
  bool validate_all() override { return m_accept; }

 private:
  bool m_accept;
  // Refers to the test's counter, so the count can still be read once the object is gone; the int
  // must outlive the validator.
  int& m_destroyed;
};

std::wstring quoted(const fs::path& path) { return L"\"" + KestUtil::from_path(path) + L"\""; }

// Names and contents of the regular files under folder, relative to it.
std::set<std::pair<std::string, std::string>> files_under(const fs::path& folder) {
  // A set, because directory iteration has no fixed order and the comparison must not depend on
  // it.
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      out.insert({fs::relative(entry.path(), folder).string(), read_file(entry.path())});
  return out;
}

class DeploymentSevenZip : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_7za()) GTEST_SKIP() << seven_zip_location << " is not installed";
  }
  // The validator callers hand over: 7za is the system's.
  std::unique_ptr<ResourceFileValidation> validator() {
    // Built anew on each call, because packing and unpacking take the validator over; one object
    // cannot serve two calls.
    return ResourceFileValidation::create(
        dir.path(), {ResourceFile::system_program(seven_zip_name, seven_zip_location)});
  }
  // Info lines recorded since the last clear. A start of 7za writes one, with its command line, so
  // 0 means that nothing was run.
  size_t runs() const { return log->of(KestUtil::Logger::Info).size(); }

  TempDir dir;
  InstalledLogger log;
};

}  // namespace

TEST(DeploymentSevenZipCommandLine, StartsWithTheQuotedNameAndKeepsArgumentsUnchanged) {
  // A blank goes in front of each argument and nothing is quoted or dropped: two empty arguments
  // leave two blanks behind the name. Quoting a path is therefore up to the caller, as in the
  // second case.
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring line;
  } cases[] = {
      {{}, L"\"7za\""},
      {{L"a", L"-mx9", L"\"/t/a b.7z\""}, L"\"7za\" a -mx9 \"/t/a b.7z\""},
      {{L"x", L""}, L"\"7za\" x "},
      {{L"", L""}, L"\"7za\"  "},
  };
  for (const auto& c : cases) EXPECT_EQ(build_7zip_command_line(c.arguments), c.line);
}

TEST(DeploymentSevenZipPassword, RefusesWhatCannotBePassedIntact) {
  using namespace std::string_literals;
  // The surrogates are given as separate units because wchar_t has 32 bits on Linux, where a
  // literal would hold the character as one unit. The suffix s keeps the zero character in the
  // sixth password; without it the string would end there and leave the acceptable password "a".
  // Each half of a pair is refused alone, and so are the two in the wrong order.
  const struct {
    std::wstring password;
    bool safe;
  } cases[] = {
      {L"s3cret", true},
      {L"with blank and \"quotes\"", true},
      {L"p\u00e4ssw\u00f6rd", true},
      {std::wstring{0xD83D, 0xDE00}, true},  // a surrogate pair
      {L"", false},                          // 7za would ask for one
      {L"a\0b"s, false},
      {L"a\nb", false},
      {L"a\rb", false},
      {std::wstring{L'a', 0xD800}, false},  // lone high surrogate
      {std::wstring{0xDC00, L'a'}, false},  // lone low surrogate
      {std::wstring{0xDE00, 0xD83D}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_safe_7zip_password(c.password), c.safe) << c.password.size();
}

TEST(DeploymentProcess, RunsWithoutShellAndReportsTheExitCode) {
  TempDir dir;
  // An empty exit_code stands for no outcome at all. The scripts write to standard error because
  // that is the stream the outcome carries. After -c and the script, sh takes the next argument as
  // $0, so the text to be passed intact arrives as $1; a further shell in between would expand
  // $HOME and the star. For cat, exit code 0 means that it met the end of its input instead of
  // waiting for some.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<int> exit_code;
    std::string error_output;
  } cases[] = {
      {"exit code", {"-c", "exit 3"}, 3, ""},
      {"standard input is closed", {"-c", "cat"}, 0, ""},
      {"arguments verbatim",
       {"-c", "printf %s \"$1\" >&2", "sh", "a \"b\" $HOME *"},
       0,
       "a \"b\" $HOME *"},
      {"working directory", {"-c", "pwd >&2"}, 0, dir.path().string() + "\n"},
      {"UTF-8 locale", {"-c", "printf %s \"$LC_ALL\" >&2"}, 0, "C.UTF-8"},
      {"killed", {"-c", "kill -9 $$"}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = run_process_and_wait("/bin/sh", c.arguments, dir.path());
    ASSERT_EQ(outcome.has_value(), c.exit_code.has_value());
    if (!outcome) continue;
    EXPECT_EQ(outcome->exit_code, *c.exit_code);
    EXPECT_EQ(outcome->error_output, c.error_output);
  }
  // A program that cannot be started gives no outcome either, rather than the 127 a shell would
  // report.
  EXPECT_FALSE(run_process_and_wait(dir / "no-such-program", {}, dir.path()));
}

TEST(DeploymentArchiveContent, MoreThan32Bytes) {
  TempDir dir;
  // Only the size counts, as the bytes are no archive: 32 is still empty, 33 is content. A missing
  // file is an error, not an empty archive.
  for (const auto& [size, content] :
       std::vector<std::pair<size_t, bool>>{{0, false}, {32, false}, {33, true}}) {
    write_file(dir / "a.7z", std::string(size, 'x'));
    EXPECT_EQ(archive_has_content(dir / "a.7z"), content) << size;
  }
  EXPECT_THROW(archive_has_content(dir / "none.7z"), fs::filesystem_error);
}

// Packs two files (an empty and a missing path left out) and unpacks them into a folder
// whose name holds blanks, with and without a password; the password shows in no log line.
TEST_F(DeploymentSevenZip, PacksAndUnpacksARealArchive) {
  write_file(dir / "a.txt", "first file\n");
  write_file(dir / "b c.txt", std::string(5000, 'b'));
  const std::wstring secret = L"p\u00e4ss w\"rd";
  for (const std::optional<std::wstring>& password :
       {std::optional<std::wstring>(), std::optional<std::wstring>(secret)}) {
    SCOPED_TRACE(password ? "with password" : "without password");
    log->lines.clear();
    const fs::path archive = dir / (password ? "locked.qxu" : "open.qxu");
    ASSERT_TRUE(pack_with_7zip(
        validator(), archive, {dir / "a.txt", "", dir / "missing.txt", dir / "b c.txt"}, password));
    const fs::path out = dir / (password ? "out locked \u00fc" : "out open");
    ASSERT_TRUE(unpack_with_7zip(validator(), archive, out, password));
    EXPECT_EQ(files_under(out),
              (std::set<std::pair<std::string, std::string>>{{"a.txt", "first file\n"},
                                                             {"b c.txt", std::string(5000, 'b')}}));

    const auto commands = log->of(KestUtil::Logger::Info);
    ASSERT_EQ(commands.size(), 2u);
    const std::wstring quoted_archive = quoted(archive);
    // The empty and the missing path are absent from the expected command. With a password the
    // mask -p**** stands between -mx9 and the quoted archive here, but at the very end, behind -r,
    // when unpacking.
    std::vector<std::wstring> pack{L"a", L"-mx9"};
    if (password) pack.push_back(L"-p****");
    pack.insert(pack.end(), {quoted_archive, quoted(dir / "a.txt"), quoted(dir / "b c.txt")});
    EXPECT_EQ(commands[0], L"7-Zip: " + build_7zip_command_line(pack));
    std::vector<std::wstring> unpack{L"x", quoted_archive, L"-o" + quoted(out), L"-r"};
    if (password) unpack.push_back(L"-p****");
    EXPECT_EQ(commands[1], L"7-Zip: " + build_7zip_command_line(unpack));
    EXPECT_FALSE(log->any_contains(secret));
    // The part before the blank is searched for too, as the whole password would not be found if
    // it were logged with its quote escaped or cut at the blank.
    EXPECT_FALSE(log->any_contains(L"p\u00e4ss"));
  }
}

// Each of these makes 7za fail; the failure is reported and logged (without the password).
TEST_F(DeploymentSevenZip, UnpackReportsWhat7zaCannotDo) {
  write_file(dir / "a.txt", "content to protect\n");
  ASSERT_TRUE(pack_with_7zip(validator(), dir / "locked.7z", {dir / "a.txt"}, L"right"));
  ASSERT_TRUE(pack_with_7zip(validator(), dir / "open.7z", {dir / "a.txt"}, std::nullopt));
  std::string corrupt = read_file(dir / "open.7z");
  corrupt.resize(corrupt.size() / 2);
  write_file(dir / "corrupt.7z", corrupt);
  write_file(dir / "garbage.7z", std::string(100, 'g'));

  const struct {
    const char* what;
    const char* archive;
    std::optional<std::wstring> password;
  } cases[] = {
      {"wrong password", "locked.7z", L"wrong"},
      {"no password for a locked archive", "locked.7z", std::nullopt},
      {"truncated archive", "corrupt.7z", std::nullopt},
      {"not an archive", "garbage.7z", std::nullopt},
  };
  // Numbers the target folders out0 to out3, so that no file of an earlier case can be the cause
  // of a failure.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log->lines.clear();
    EXPECT_FALSE(unpack_with_7zip(validator(), dir / c.archive, dir / ("out" + std::to_string(n++)),
                                  c.password));
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(log->of(KestUtil::Logger::Error).size(), 1u);
    EXPECT_FALSE(log->any_contains(L"wrong"));
  }
  // Unpacking over files that are already there: 7za's question is answered by the closed
  // input, not left waiting.
  ASSERT_TRUE(unpack_with_7zip(validator(), dir / "open.7z", dir / "again", std::nullopt));
  EXPECT_FALSE(unpack_with_7zip(validator(), dir / "open.7z", dir / "again", std::nullopt));
}

TEST_F(DeploymentSevenZip, PackReportsWhat7zaCannotDo) {
  write_file(dir / "a.txt", "x");
  write_file(dir / "garbage.7z", std::string(100, 'g'));
  // The first archive lies in a folder that does not exist. The second is there already, and since
  // the command "a" adds to an existing archive, 7za has to read it and fails.
  for (const char* archive : {"no-folder/a.7z", "garbage.7z"}) {
    SCOPED_TRACE(archive);
    log->lines.clear();
    EXPECT_FALSE(pack_with_7zip(validator(), dir / archive, {dir / "a.txt"}, std::nullopt));
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(log->of(KestUtil::Logger::Error).size(), 1u);
  }
}

// Nothing is started when the validator, the password, a path or the file list is refused.
TEST_F(DeploymentSevenZip, RefusesBeforeStarting7za) {
  write_file(dir / "a.txt", "x");
  // A good archive, so that unpacking it in the cases below fails for the stated reason alone.
  ASSERT_TRUE(pack_with_7zip(validator(), dir / "ok.7z", {dir / "a.txt"}, std::nullopt));
  write_file(dir / "w*ld.txt", "x");
  write_file(dir / "\xff.txt", "x");  // a name that is not UTF-8
  using Validator = std::unique_ptr<ResourceFileValidation>;
  const auto elsewhere = [&] {  // 7za looked for where it is not
    return ResourceFileValidation::create(
        dir.path(), {ResourceFile::system_program(seven_zip_name, dir / "7za")});
  };
  const auto without_row = [&] { return ResourceFileValidation::create(dir.path(), {}); };
  const struct {
    const char* what;
    // A function, as each case needs two validators: one for packing, one for unpacking.
    std::function<Validator()> make_validator;
    std::vector<fs::path> files;
    std::optional<std::wstring> password;
    const char* archive_to_unpack;
    // Debug lines per call. Only a row that is found and fails its check writes one, so "7za
    // refused" yields 2 in all and a table without the row none.
    size_t debug_lines;
  } cases[] = {
      {"no validator", [] { return Validator(); }, {dir / "a.txt"}, std::nullopt, "ok.7z", 0},
      {"7za refused", elsewhere, {dir / "a.txt"}, std::nullopt, "ok.7z", 1},
      {"7za not in the table", without_row, {dir / "a.txt"}, std::nullopt, "ok.7z", 0},
      {"unsafe password", [&] { return validator(); }, {dir / "a.txt"}, L"a\nb", "ok.7z", 0},
      {"no file to pack",
       [&] { return validator(); },
       {"", dir / "missing"},
       std::nullopt,
       "missing.7z",
       0},
      {"wildcard in a path",
       [&] { return validator(); },
       {dir / "w*ld.txt"},
       std::nullopt,
       "w*ld.txt",
       0},
      {"path not valid UTF-8",
       [&] { return validator(); },
       {dir / "a.txt", dir / "\xff.txt"},
       std::nullopt,
       "\xff.txt",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log->lines.clear();
    EXPECT_FALSE(pack_with_7zip(c.make_validator(), dir / "new.7z", c.files, c.password));
    EXPECT_FALSE(fs::exists(dir / "new.7z"));
    EXPECT_FALSE(
        unpack_with_7zip(c.make_validator(), dir / c.archive_to_unpack, dir / "new", c.password));
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(runs(), 0u);
    EXPECT_EQ(log->of(KestUtil::Logger::Debug).size(), 2 * c.debug_lines);
  }
}

TEST_F(DeploymentSevenZip, ValidatorIsDestroyedOnEveryPath) {
  write_file(dir / "a.txt", "x");
  const struct {
    const char* what;
    bool accept;
    const char* archive;
  } cases[] = {
      {"refused", false, "a.7z"},
      {"archive missing", true, "missing.7z"},
      {"run", true, "a.7z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int destroyed = 0;
    // The results are left unread, since only the count matters: it must be 1 once packing has
    // returned and 2 after unpacking, so each call destroys its validator exactly once, whether it
    // refused or ran.
    pack_with_7zip(std::make_unique<FakeValidation>(c.accept, destroyed), dir / c.archive,
                   {dir / "a.txt"}, std::nullopt);
    EXPECT_EQ(destroyed, 1);
    unpack_with_7zip(std::make_unique<FakeValidation>(c.accept, destroyed), dir / c.archive,
                     dir / "out", std::nullopt);
    EXPECT_EQ(destroyed, 2);
  }
  // Also when a file-system error leaves the call.
  fs::create_symlink("loop2", dir / "loop1");
  // The two links point at each other. Resolving either gives a file-system error, which is not
  // the same as a missing file, so the calls below throw instead of returning false.
  fs::create_symlink("loop1", dir / "loop2");
  int destroyed = 0;
  EXPECT_THROW(pack_with_7zip(std::make_unique<FakeValidation>(true, destroyed), dir / "b.7z",
                              {dir / "loop1"}, std::nullopt),
               fs::filesystem_error);
  EXPECT_EQ(destroyed, 1);
  EXPECT_THROW(unpack_with_7zip(std::make_unique<FakeValidation>(true, destroyed), dir / "loop1",
                                dir / "out", std::nullopt),
               fs::filesystem_error);
  EXPECT_EQ(destroyed, 2);
}

// Exit code 1 is a warning: the readable files are packed, the unreadable one is reported.
TEST_F(DeploymentSevenZip, WarningStillPacks) {
  if (running_as_root()) GTEST_SKIP() << "root reads every file";
  write_file(dir / "a.txt", "readable");
  write_file(dir / "secret.txt", "unreadable");
  // 7za can no longer open the file, but TempDir can still delete it: that takes rights on the
  // folder, not on the file.
  fs::permissions(dir / "secret.txt", fs::perms::none);
  EXPECT_TRUE(
      pack_with_7zip(validator(), dir / "a.7z", {dir / "a.txt", dir / "secret.txt"}, std::nullopt));
  EXPECT_EQ(log->of(KestUtil::Logger::Warning).size(), 1u);
  ASSERT_TRUE(unpack_with_7zip(validator(), dir / "a.7z", dir / "out", std::nullopt));
  EXPECT_EQ(files_under(dir / "out"),
            (std::set<std::pair<std::string, std::string>>{{"a.txt", "readable"}}));
}
