/*
 * Checks logging from filter to output: a logger subclass stores each writer call as a line, log
 * calls are sent through it, and the stored lines are compared. The same recorder serves for
 * settings read from a stream or a file and for scoped traces, which reach it through the global
 * logger slot. The thread-name tests rename threads of their own and read the name back, so the
 * test program's thread keeps its name.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/logging/Logger.h"
#include "foundation/logging/ScopedTrace.h"

using namespace KestUtil;

namespace {

// Records every writer call as "<severity>:<message>".
class RecordingLogger : public Logger {
 public:
  RecordingLogger(std::set<Severity> s, std::set<std::wstring> c)
      : Logger(std::move(s), std::move(c)) {}
  void write_trace(const std::wstring& m) override { lines.push_back(L"T:" + m); }
  // The prefix keeps the flag, "D+:" for true and "D:" for false, so a test can see that it came
  // through.
  void write_debug(const std::wstring& m, bool lb) override {
    lines.push_back(std::wstring(lb ? L"D+:" : L"D:") + m);
  }
  void write_info(const std::wstring& m) override { lines.push_back(L"I:" + m); }
  void write_warning(const std::wstring& m) override { lines.push_back(L"W:" + m); }
  void write_message(const std::wstring& m) override { lines.push_back(L"M:" + m); }
  void write_error(const std::wstring& m) override { lines.push_back(L"E:" + m); }
  std::vector<std::wstring> lines;
};

// Sends one entry per severity except Trace in a fixed order, so expected lists keep the order D,
// I, W, M, E with the disabled ones left out. Debug goes out with the flag set and is therefore
// recorded as "D+:d".
void log_all(Logger& l, const std::wstring& channel) {
  l.log_debug(channel, L"d", true);
  l.log_info(channel, L"i");
  l.log_warning(channel, L"w");
  l.log_message(channel, L"m");
  l.log_error(channel, L"e");
}

// Installs a recording logger for the test and restores a null logger afterwards.
struct InstalledLogger {
  explicit InstalledLogger(std::set<Logger::Severity> s, std::set<std::wstring> c) {
    auto l = std::make_unique<RecordingLogger>(std::move(s), std::move(c));
    // Taken before the move, because l gives up the recorder there; the slot owns it from then on
    // and this pointer only borrows it.
    logger = l.get();
    set_logger(std::move(l));
  }
  ~InstalledLogger() { set_logger(std::make_unique<NullLogger>()); }
  RecordingLogger* logger;
};

using V = std::vector<std::wstring>;

}  // namespace

TEST(Logger, FiltersByChannelAndSeverity) {
  // Channel and severity must both match: of the fifteen calls below, only info and error on
  // "Quorlitex" are recorded.
  RecordingLogger l({Logger::Info, Logger::Error}, {L"Quorlitex"});
  log_all(l, L"Quorlitex");
  log_all(l, L"quorlitex");  // channels are case-sensitive
  log_all(l, L"KestGeometry");
  EXPECT_EQ(l.lines, (V{L"I:i", L"E:e"}));
}

TEST(Logger, DebugPassesLineBreakFlag) {
  RecordingLogger l({Logger::Debug}, {L"c"});
  l.log_debug(L"c", L"x", false);
  l.log_debug(L"c", L"y", true);
  EXPECT_EQ(l.lines, (V{L"D:x", L"D+:y"}));
}

TEST(Logger, GlobalSlot) {
  // ASSERT stops the test here on null, since the next line dereferences the pointer.
  ASSERT_NE(get_logger(), nullptr);
  get_logger()->log_debug(L"any", L"dropped", true);  // null logger: nothing happens
  auto l = std::make_unique<RecordingLogger>(std::set<Logger::Severity>{},
                                             std::set<std::wstring>{});
  Logger* raw = l.get();
  set_logger(std::move(l));
  EXPECT_EQ(get_logger(), raw);
  // raw is only compared from here on, not dereferenced. The null logger is built while the slot
  // still holds the recorder, so the two cannot share an address.
  set_logger(std::make_unique<NullLogger>());
  EXPECT_NE(get_logger(), raw);

  // An emptied slot gets a fresh null logger on the next request.
  set_logger(nullptr);
  Logger* fresh = get_logger();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(dynamic_cast<NullLogger*>(fresh), nullptr);
  // A second request returns the same object, so the null logger made on demand stays in the slot.
  EXPECT_EQ(get_logger(), fresh);
}

TEST(Logger, ParseHelpers) {
  // Names match without regard to case but only as a whole: text after a valid name gives nullopt,
  // not a default severity.
  EXPECT_EQ(parse_severity("warning"), Logger::Warning);
  EXPECT_EQ(parse_severity("TRACE"), Logger::Trace);
  EXPECT_EQ(parse_severity("Info # comment"), std::nullopt);
  EXPECT_EQ(parse_severity("Fatal"), std::nullopt);
  // 1 marks a severity section, 2 a channel section and 0 neither. Case is ignored but blanks are
  // not, so " Channels" gives 0.
  const std::pair<std::string, int> heads[] = {
      {"LoggerSeverity", 1}, {"severity", 1},  {"LoggerChannels", 2}, {"CHANNELS", 2},
      {" Channels", 0},      {"Channels ", 0}, {"Other", 0},
  };
  for (const auto& [name, expected] : heads) EXPECT_EQ(parse_logger_section(name), expected);
  std::set<std::wstring> set;
  // An empty name is not inserted, and a repeated one changes nothing.
  insert_channel(set, L"");
  insert_channel(set, L"a");
  insert_channel(set, L"a");
  EXPECT_EQ(set, (std::set<std::wstring>{L"a"}));
}

// The rows fix what counts as a section head: a line with both brackets, even with text around
// them or with ']' ahead of '['. With '[' alone the line is an entry, so in that row "[Severity"
// and "Info" fall under the channels, and only Error is enabled later.
TEST(LoggerConfig, ParsesSectionsAndEntries) {
  struct Case {
    const char* name;
    std::string text;
    // The expected return value. It is true only when both kinds of section occur, even if they
    // are empty; with just one of them the logger keeps its starting filter, Error on "Quorlitex".
    bool replaced;
    V expected_on_quorlitex;  // what log_all on "Quorlitex" writes afterwards
    V expected_on_geometry;
  };
  // The logger starts with Error on "Quorlitex" only.
  const Case cases[] = {
      {"plain", "[LoggerSeverity]\nInfo\nWarning\nError\n[LoggerChannels]\nQuorlitex\nKestGeometry\n",
       true, V{L"I:i", L"W:w", L"E:e"}, V{L"I:i", L"W:w", L"E:e"}},
      {"crlf, comments, case", "# c\r\n[severity]\r\ndebug\r\n[channels]\r\nQuorlitex\r\n", true,
       V{L"D+:d"}, V{}},
      {"head with junk around", "x [LoggerSeverity] y\nMessage\nz[LoggerChannels]\nKestGeometry\n",
       true, V{}, V{L"M:m"}},
      {"blank inside brackets", "[ LoggerSeverity]\nInfo\n[LoggerSeverity]\nError\n[Channels]\nQuorlitex\n",
       true, V{L"E:e"}, V{}},
      {"entry with trailing comment", "[Severity]\nInfo # x\nError\n[Channels]\nQuorlitex\n", true,
       V{L"E:e"}, V{}},
      {"lines before first head", "Info\nQuorlitex\n[Severity]\nWarning\n[Channels]\nKestGeometry\n",
       true, V{}, V{L"W:w"}},
      {"empty sections disable all", "[Severity]\n[Channels]\n", true, V{}, V{}},
      {"channel case matters", "[Severity]\nError\n[Channels]\nquorlitex\n", true, V{}, V{}},
      {"only channels", "[Channels]\nKestGeometry\n", false, V{L"E:e"}, V{}},
      {"only severities", "[Severity]\nInfo\n", false, V{L"E:e"}, V{}},
      {"duplicates and repeated sections",
       "[Severity]\nInfo\n[Channels]\nQuorlitex\n[Severity]\nInfo\n[Channels]\nQuorlitex\n", true,
       V{L"I:i"}, V{}},
      {"invalid utf-8 channel skipped", "[Severity]\nError\n[Channels]\n\xFF\xFE\nQuorlitex\n", true,
       V{L"E:e"}, V{}},
      {"close bracket before open bracket", "]x[LoggerSeverity\nWarning\n] [Channels\nQuorlitex\n",
       true, V{L"W:w"}, V{}},
      {"open bracket alone is an entry",
       "[Channels]\nQuorlitex\n[Severity\nInfo\n[Severity]\nError\n", true, V{L"E:e"}, V{}},
      {"C white space trimmed, high bytes are not white space",
       "[Severity]\n \tWarning\v\f \nInfo\xA0\n\xA0" "Error\n[Channels]\n\tQuorlitex \n", true,
       V{L"W:w"}, V{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh logger, because configuring one replaces its filter.
    RecordingLogger l({Logger::Error}, {L"Quorlitex"});
    std::istringstream in(c.text);
    EXPECT_EQ(l.configure_from_stream(in), c.replaced);
    log_all(l, L"Quorlitex");
    EXPECT_EQ(l.lines, c.expected_on_quorlitex);
    // The recorder only appends, so the first channel's lines must go before the second channel is
    // compared.
    l.lines.clear();
    log_all(l, L"KestGeometry");
    EXPECT_EQ(l.lines, c.expected_on_geometry);
  }
}

TEST(LoggerConfig, FromFile) {
  // The process id keeps test programs running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("logger_cfg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "loggerConfig.ini";
  {
    std::ofstream out(file, std::ios::binary);
    out << "[LoggerSeverity]\nWarning\n[LoggerChannels]\nKestECAD\nK\xC3\xA4se\n";
  }
  RecordingLogger l({Logger::Error}, {L"Quorlitex"});
  // A missing file leaves the filter alone, so the error after it is recorded. After the real file
  // is read the same error is dropped, which is why "E:e" is expected once.
  l.configure_from_file((dir / "missing.ini").string());  // nothing happens
  l.log_error(L"Quorlitex", L"e");
  l.configure_from_file(file.string());
  l.log_error(L"Quorlitex", L"e");
  l.log_warning(L"KestECAD", L"w");
  l.log_warning(L"K\u00E4se", L"u");  // channel lines are UTF-8
  // These two characters are what the bytes C3 A4 would become if read as Latin-1. No such channel
  // may exist, so the line is dropped.
  l.log_warning(L"K\u00C3\u00A4se", L"latin-1");
  EXPECT_EQ(l.lines, (V{L"E:e", L"W:w", L"W:u"}));
  std::filesystem::remove_all(dir);
}

TEST(ScopedTrace, WritesBeginAndEndLines) {
  // Each trace below sits in its own block, because its second line is written when the object is
  // destroyed, and that must happen before the lines are compared.
  InstalledLogger installed({Logger::Info}, {L"MeshRepairChannel"});
  {
    // Without a status the end line repeats "begin" and 0. The path is cut to its last part, and
    // the function name to what follows the last "::".
    ScopedTrace t(L"MeshRepairChannel", "src/Core/Repairing/Repair.cpp",
                  "KestGeometry::MeshRepair::run");
  }
  {
    ScopedTrace t(L"MeshRepairChannel", "c:\\x\\Part.cpp", "validate");
    // Changes what the end line carries; the begin line is already written, so it still shows
    // "begin" and 0.
    t.set_status(L"IsPartInvalid", -1);
  }
  {
    ScopedTrace t(L"Disabled", "a.cpp", "f");  // disabled channel: nothing written
  }
  EXPECT_EQ(installed.logger->lines,
            (V{L"I:Repair.cpp:run\t\"begin\"\t0", L"I:Repair.cpp:run\t\"begin\"\t0",
               L"I:Part.cpp:validate\t\"begin\"\t0", L"I:Part.cpp:validate\t\"IsPartInvalid\"\t-1"}));
}

TEST(ScopedTrace, RecordPieces) {
  // Both slash kinds separate directories whatever the platform, and a name with neither comes
  // back whole.
  EXPECT_EQ(source_file_name("a/b\\c.cpp"), L"c.cpp");
  EXPECT_EQ(source_file_name("c.cpp"), L"c.cpp");
  TraceRecord r(L"f.cpp", L"g", L"s", 12);
  EXPECT_EQ(r.to_string(), L"f.cpp:g\t\"s\"\t12");
  ScopedTrace t(L"off", "f.cpp", "");  // empty function name is safe
  EXPECT_EQ(t.record().function, L"");
}

TEST(ThreadName, NamesCallingThreadCutTo15Bytes) {
  std::string seen_short, seen_long;
  // join finishes before the captured strings are read, so the two threads do not race on them.
  std::thread([&] {
    set_thread_name("ProgressObserverWorker");
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen_long = buf;
    set_thread_name("Worker");
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen_short = buf;
  }).join();
  EXPECT_EQ(seen_long, "ProgressObserve");
  EXPECT_EQ(seen_short, "Worker");
}

TEST(ThreadName, CutEndsOnACharacterBoundary) {
  // The cut keeps at most 15 bytes and steps back to the start of a character it would split. With
  // fourteen digits and then C3 A4, byte 15 is C3, so keeping it would leave half a character and
  // the result has 14 bytes. A run of continuation bytes offers no start to stop at and gives an
  // empty name.
  const struct {
    const char* what;
    std::string name;
    std::string cut;
  } cases[] = {
      {"short", "Worker", "Worker"},
      {"exactly 15 bytes", "123456789012345", "123456789012345"},
      {"ASCII cut at 15", "ProgressObserverWorker", "ProgressObserve"},
      {"two-byte character across byte 15", "12345678901234\xC3\xA4x", "12345678901234"},
      {"two-byte character ending at byte 15", "1234567890123\xC3\xA4x", "1234567890123\xC3\xA4"},
      {"three-byte character across byte 15", "1234567890123\xE2\x82\xAC", "1234567890123"},
      {"four-byte character across byte 15", "123456789012\xF0\x9F\x98\x80", "123456789012"},
      {"only continuation bytes", std::string(20, '\x80'), ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_thread_name(c.name), c.cut) << c.what;
    // Linux takes at most 15 bytes plus the terminating null and rejects a longer thread name
    // outright, so exceeding this would leave the thread unnamed.
    EXPECT_LE(cut_thread_name(c.name).size(), 15u) << c.what;
  }

  // The name the thread gets is the cut one.
  std::string seen;
  std::thread([&] {
    set_thread_name("Fortschrittsbe\xC3\xA4ugler");  // "ä" straddles byte 15
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen = buf;
  }).join();
  EXPECT_EQ(seen, "Fortschrittsbe");
}
