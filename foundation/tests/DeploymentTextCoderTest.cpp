#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <random>

#include "foundation/deployment/FileTextCoder.h"
#include "foundation/tests/DeploymentTest.h"

using namespace QuorlitexDeployment;
using namespace DeploymentTest;

namespace {

// Standard Base64 with the case of the letters swapped: the system's alphabet puts the
// lower-case letters first. An independent reference for the coder.
std::string reference_coding(const std::string& bytes) {
  std::string text =
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DeploymentTextCoder, AlphabetHas64DistinctSymbols) {
  const std::string alphabet = coder_alphabet;
  ASSERT_EQ(alphabet.size(), 64u);
  EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), 64u);
  EXPECT_EQ(alphabet.find(coder_pad), std::string::npos);
}

TEST(DeploymentTextCoder, CodesFilesInPlaceAndBack) {
  TempDir dir;
  using namespace std::string_literals;
  const struct {
    std::string plain;
    std::string coded;
  } cases[] = {
      {"", ""},
      {"M", "tq=="},
      {"Ma", "twe="},
      {"Man", "twfU"},
      {"hello", "AgvSBg8="},
      {"\0\0\0"s, "aaaa"},
      {"\xff\xff\xff", "////"},
      {"\xfb\xef\xbe", "++++"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coded);
    write_file(dir / "f", c.plain);
    ASSERT_TRUE(encode_file(dir / "f"));
    EXPECT_EQ(read_file(dir / "f"), c.coded);
    ASSERT_TRUE(decode_file(dir / "f"));
    EXPECT_EQ(read_file(dir / "f"), c.plain);
  }
  EXPECT_EQ(entries_of(dir.path()), std::vector<fs::path>{"f"});  // nothing left behind
}

TEST(DeploymentTextCoder, RoundTripGivesBackEveryByte) {
  TempDir dir;
  std::mt19937 random(7);
  std::vector<std::string> contents;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t length = 0; length <= 7; ++length) contents.push_back(all.substr(250, length));
  contents.push_back(all);
  std::string large(100001, '\0');
  for (char& c : large) c = static_cast<char>(random());
  contents.push_back(large);
  for (const std::string& plain : contents) {
    SCOPED_TRACE(plain.size());
    write_file(dir / "f", plain);
    ASSERT_TRUE(encode_file(dir / "f"));
    const std::string coded = read_file(dir / "f");
    EXPECT_EQ(coded, reference_coding(plain));
    EXPECT_EQ(coded.size(), (plain.size() + 2) / 3 * 4);
    ASSERT_TRUE(decode_file(dir / "f"));
    EXPECT_EQ(read_file(dir / "f"), plain);
  }
}

// Decoding takes anything made of symbols and "=" as coded; anything else stays as it is.
TEST(DeploymentTextCoder, DecodingEdgeCases) {
  TempDir dir;
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"line break added", "twfU\n", "twfU\n"},
      {"blank", "twfU twfU", "twfU twfU"},
      {"non-ASCII", "twfU\xc3\xa4", "twfU\xc3\xa4"},
      // 13 symbols: three whole groups, the lone last symbol gives nothing.
      {"plain letters and digits", "Quorlitex2024",
       "\xa9"
       "C\x91,\x84\xc4_m6"},
      {"'=' in the middle ends it", "twfU=twfU", "Man"},
      {"trailing single symbol", "twfUt", "Man"},
      {"missing padding", "twe", "Ma"},
      {"only padding", "==", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "f", c.before);
    ASSERT_TRUE(decode_file(dir / "f"));
    EXPECT_EQ(read_file(dir / "f"), c.after);
  }
}

TEST(DeploymentTextCoder, FailsWithoutARegularFile) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  for (const char* name : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(encode_file(dir / name));
    EXPECT_FALSE(decode_file(dir / name));
  }
  EXPECT_EQ(entries_of(dir.path()), (std::vector<fs::path>{"fifo", "folder"}));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

TEST(DeploymentTextCoder, ReadOnlyFileStaysUnchanged) {
  if (running_as_root()) GTEST_SKIP() << "root may write read-only files";
  TempDir dir;
  write_file(dir / "f", "Man");
  fs::permissions(dir / "f", fs::perms(0444));
  EXPECT_FALSE(encode_file(dir / "f"));
  EXPECT_EQ(read_file(dir / "f"), "Man");
}

// A file that cannot be opened for writing, shown where the read-only test cannot run: a
// running program is such a file for every user (root included) on kernels that refuse
// writes to it. Renaming over it would be allowed; the coder must not do that either.
TEST(DeploymentTextCoder, FileThatCannotBeWrittenStaysUnchanged) {
  const fs::path program = "/bin/sleep";
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed";
  TempDir dir;
  fs::copy_file(program, dir / "busy");
  fs::permissions(dir / "busy", fs::perms(0755));
  const std::string before = read_file(dir / "busy");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl((dir / "busy").c_str(), "busy", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};
  // Wait until the child runs the copy.
  const fs::path exe = "/proc/" + std::to_string(child) + "/exe";
  bool running = false;
  for (int i = 0; i < 500 && !running; ++i) {
    std::error_code ec;
    running = fs::read_symlink(exe, ec) == dir / "busy";
    if (!running) ::usleep(10000);
  }
  ASSERT_TRUE(running);
  const int fd = ::open((dir / "busy").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "this kernel lets a running program be written";
  }
  ASSERT_EQ(errno, ETXTBSY);

  EXPECT_FALSE(encode_file(dir / "busy"));
  EXPECT_TRUE(read_file(dir / "busy") == before);
  EXPECT_EQ(entries_of(dir.path()), std::vector<fs::path>{"busy"});
}

// A link is followed: its target is rewritten, the link stays, the mode is kept.
TEST(DeploymentTextCoder, RewritesTheTargetOfALinkAndKeepsItsMode) {
  TempDir dir;
  write_file(dir / "f", "Man");
  fs::permissions(dir / "f", fs::perms(0640));
  fs::create_symlink("f", dir / "link");
  ASSERT_TRUE(encode_file(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "f"), "twfU");
  EXPECT_EQ(fs::status(dir / "f").permissions(), fs::perms(0640));
  ASSERT_TRUE(decode_file(dir / "link"));
  EXPECT_EQ(read_file(dir / "f"), "Man");
}

// A write that fails halfway (here the file-size limit of the process) is reported, and
// the file keeps its old contents.
TEST(DeploymentTextCoder, FailedWriteLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string plain(3000, 'p');
  write_file(dir / "f", plain);
  write_file(dir / "g", reference_coding(std::string(6000, 'q')));

  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 2048;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool encoded = encode_file(dir / "f");  // 4000 bytes to write
  const std::string g_before = read_file(dir / "g");
  limit.rlim_cur = 5999;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool decoded = decode_file(dir / "g");  // 6000 bytes to write
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(encoded);
  EXPECT_TRUE(read_file(dir / "f") == plain);
  EXPECT_FALSE(decoded);
  EXPECT_TRUE(read_file(dir / "g") == g_before);
  EXPECT_EQ(entries_of(dir.path()), (std::vector<fs::path>{"f", "g"}));
}

// Sizes are checked before anything is read (sparse files: nothing is written to disk).
TEST(DeploymentTextCoder, RefusesFilesTooLargeToCode) {
  TempDir dir;
  const struct {
    const char* what;
    std::uint64_t size;
    bool (*code)(const fs::path&);
  } cases[] = {
      {"decode 2 GiB", coder_size_limit, decode_file},
      {"encode 2 GiB", coder_size_limit, encode_file},
      {"encode: coded form would reach 2 GiB", coder_size_limit / 4 * 3 - 2, encode_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "big", "");
    fs::resize_file(dir / "big", c.size);
    EXPECT_FALSE(c.code(dir / "big"));
    EXPECT_EQ(fs::file_size(dir / "big"), c.size);
  }
}
