/*
 * Checks the KestUtil time helpers: durations as text, a millisecond clock kept in 32 bits, dates
 * with two text forms, and the creation of numbered temporary directories. Table-driven tests put
 * the failing input into the message through SCOPED_TRACE. The directory tests share a fixture
 * that makes a fresh folder below the system's temporary path before a test and removes it
 * afterwards. Where the real clock is read, a test allows slack, compares only the shape of the
 * text, or repeats when the second changes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/progress/TimeUtils.h"

using namespace KestUtil;
namespace fs = std::filesystem;

TEST(TimeDurationTest, ClockForm) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // Milliseconds are cut off, not rounded, so 59'999 still shows 59 seconds. The day field appears
  // from 86'400'000 ms on and has at least two digits: 90'061'000 ms are 90'061 s, one day plus
  // 3'661 s, which gives 01:01:01:01.
  const Case cases[] = {
      {-1, "--:--:--"},
      {std::numeric_limits<std::int64_t>::min(), "--:--:--"},
      {0, "00:00:00"},
      {999, "00:00:00"},
      {59'999, "00:00:59"},
      {3'723'000, "01:02:03"},
      {86'399'999, "23:59:59"},
      {86'400'000, "01:00:00:00"},
      {90'061'000, "01:01:01:01"},
      {864'000'000, "10:00:00:00"},
      {100LL * 86'400'000 + 45'296'000, "100:12:34:56"},
      // Beyond a 32-bit count of seconds the days still come out whole.
      {30'000LL * 86'400'000, "30000:00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(format_duration_clock(c.ms), c.text);
  }
}

TEST(TimeDurationTest, ReadableFormWithUnitWord) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // A limit still belongs to the smaller unit: 120'000 ms are seconds and 120'001 ms are minutes;
  // the same holds at 120 minutes and at 48 hours. Values are rounded to two places: 7'260'000 /
  // 3'600'000 = 2.0167 gives 2.02.
  const Case cases[] = {
      {-5, "invalid"},
      {0, "0 ms"},
      {250, "250 ms"},
      {999, "999 ms"},
      {1'000, "1.00 seconds"},
      {1'500, "1.50 seconds"},
      {120'000, "120.00 seconds"},
      {120'001, "2.00 minutes"},
      {120'500, "2.01 minutes"},
      {7'200'000, "120.00 minutes"},
      {7'260'000, "2.02 hours"},
      {172'800'000, "48.00 hours"},
      {180'000'000, "2.08 days"},
      {86'400'000LL * 5000, "5000.00 days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(format_duration(c.ms), c.text);
    // Widening char by char is enough for the comparison because the expected texts are plain
    // ASCII.
    EXPECT_EQ(format_duration_wide(c.ms), std::wstring(c.text, c.text + std::strlen(c.text)));
  }
}

TEST(TimeDurationTest, ProcessClockAdvancesAndDifferencesSurviveWrapAround) {
  const std::int32_t before = process_clock_ms();
  EXPECT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int32_t elapsed = elapsed_ms_between(before, process_clock_ms());
  // One millisecond less than the sleep is tolerated, and the upper bound is wide so that a busy
  // machine does not fail the test.
  EXPECT_GE(elapsed, 19);
  EXPECT_LT(elapsed, 5000);

  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  // From max - 5 it takes 5 steps to max, one more to wrap to min and 4 to min + 4, so 10 in all.
  // A plain signed subtraction would overflow here, which is undefined behaviour.
  EXPECT_EQ(elapsed_ms_between(max - 5, min + 4), 10);
  EXPECT_EQ(elapsed_ms_between(-20, 30), 50);
  EXPECT_EQ(elapsed_ms_between(1000, 1000), 0);
}

TEST(TimeDateTest, DefaultDateIsUnset) {
  const Date date;
  for (const std::int32_t field :
       {date.year, date.month, date.day, date.hour, date.minute, date.second}) {
    // Zero would not do as the unset mark, since it is a real hour, minute and second.
    EXPECT_EQ(field, -1);
  }
}

TEST(TimeDateTest, CompactAndDisplayForms) {
  struct Case {
    Date date;
    const char* compact;
    const char* display;
  };
  // The compact form keeps only the last two digits of the year, so 812 and 2012 both start with
  // 12. The display form writes the year without padding. A leap second of 60 passes through
  // unchanged.
  const Case cases[] = {
      {{2024, 3, 5, 9, 15, 2}, "240305_091502", "2024-03-05 09:15:02"},
      {{2024, 12, 31, 23, 59, 60}, "241231_235960", "2024-12-31 23:59:60"},
      {{2005, 1, 1, 0, 0, 0}, "050101_000000", "2005-01-01 00:00:00"},
      {{1999, 10, 10, 10, 10, 10}, "991010_101010", "1999-10-10 10:10:10"},
      {{812, 7, 4, 1, 2, 3}, "120704_010203", "812-07-04 01:02:03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.date.to_compact_string(), c.compact);
    EXPECT_EQ(c.date.to_display_string(), c.display);
  }
}

TEST(TimeDateTest, NowIsTheLocalTime) {
  // Retried when the second changes between the two readings.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const Date now = Date::now();
    // The old values show whether fill_current_time really overwrites the fields.
    Date filled{1, 2, 3, 4, 5, 6};
    fill_current_time(filled);
    const std::string today = current_date_text();
    const std::string compact = timestamp_compact();
    const std::string display = timestamp_display();
    // If the second is the same before and after, all five readings in between belong to it and
    // can be compared exactly.
    if (std::time(nullptr) != before) continue;

    std::tm local{};
    ASSERT_NE(localtime_r(&before, &local), nullptr);
    // std::tm counts years from 1900 and months from 0.
    const Date expected{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,     local.tm_sec};
    EXPECT_EQ(now, expected);
    EXPECT_EQ(filled, expected);
    EXPECT_EQ(compact, expected.to_compact_string());
    EXPECT_EQ(display, expected.to_display_string());
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%d.%m.%Y", &local);
    EXPECT_EQ(today, buffer);
    return;
  }
  FAIL() << "the clock kept changing seconds";
}

TEST(TimeDateTest, TimestampShapes) {
  EXPECT_TRUE(std::regex_match(timestamp_compact(), std::regex(R"(\d{6}_\d{6})")));
  EXPECT_TRUE(
      std::regex_match(timestamp_display(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_TRUE(std::regex_match(current_date_text(), std::regex(R"(\d{2}\.\d{2}\.\d{4})")));
}

TEST(TimeDateTest, MissingValueIsOneHyphenMinus) { EXPECT_EQ(missing_value_text(), L"-"); }

namespace {

// Process id and steady-clock stamp in the folder name keep parallel test runs, and repeated SetUp
// calls within one test, apart.
class TimeTemporaryDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    base_ = fs::temp_directory_path() /
            ("quorlitex_tmpdir_test_" + std::to_string(::getpid()) + "_" + std::to_string(stamp));
    fs::create_directories(base_);
  }
  void TearDown() override {
    // With an error_code remove_all reports failure without throwing, so a cleanup that fails does
    // not fail the test.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  void make_dir(const std::string& name) { fs::create_directory(base_ / name); }
  // The unnamed stream is closed at the end of the statement, so the file is complete when the
  // method returns.
  void make_file(const std::string& name) { std::ofstream(base_ / name) << "x"; }

  fs::path base_;
};

}  // namespace

TEST_F(TimeTemporaryDirectoryTest, TakesTheFirstFreeName) {
  struct Case {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    std::vector<std::string> dangling_links;
    const char* expected;
  };
  // The search starts at 1 and takes the lowest free number, so a gap is filled before the end is
  // extended. Only the exact name counts: temporary_01 does not block temporary_1.
  const Case cases[] = {
      {"empty folder", {}, {}, {}, "temporary_1"},
      {"gap between taken names", {"temporary_1", "temporary_3"}, {}, {}, "temporary_2"},
      {"a file takes the name", {}, {"temporary_1"}, {}, "temporary_2"},
      {"a dangling link takes the name", {}, {}, {"temporary_1"}, "temporary_2"},
      {"unrelated names do not count",
       {"temporary_0", "temporary_01", "temp_1"},
       {},
       {},
       "temporary_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty base, so the fixture's hooks are called by hand between cases.
    TearDown();
    SetUp();
    for (const auto& d : c.dirs) make_dir(d);
    for (const auto& f : c.files) make_file(f);
    // The target is never created. A check that follows links would call this name free, although
    // a directory cannot be made there.
    for (const auto& l : c.dangling_links) fs::create_symlink(base_ / "gone", base_ / l);
    const fs::path made = create_temporary_directory(base_);
    EXPECT_EQ(made, base_ / c.expected);
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_TRUE(fs::is_empty(made));
  }
}

TEST_F(TimeTemporaryDirectoryTest, RepeatedCallsCreateSuccessiveDirectories) {
  EXPECT_EQ(create_temporary_directory(base_), base_ / "temporary_1");
  EXPECT_EQ(create_temporary_directory(base_), base_ / "temporary_2");
  // A base with a trailing separator gets no second one.
  const fs::path with_separator = base_.string() + "/";
  // Compared as strings, because comparing paths goes by their elements and would not notice a
  // doubled separator.
  EXPECT_EQ(create_temporary_directory(with_separator).string(), base_.string() + "/temporary_3");
}

TEST_F(TimeTemporaryDirectoryTest, GivesUpAfter999Names) {
  for (int i = 1; i <= 999; ++i) make_dir("temporary_" + std::to_string(i));
  try {
    create_temporary_directory(base_);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to create temporary directory! Try removing outdated files in " +
                  base_.generic_string() + ".");
  }
  // The search ends at 999 instead of going on to four digits.
  EXPECT_FALSE(fs::exists(base_ / "temporary_1000"));
}

TEST_F(TimeTemporaryDirectoryTest, ReportsUnusableBases) {
  try {
    create_temporary_directory(fs::path());
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    // The text is checked because filesystem_error is a runtime_error too and would land in the
    // same handler.
    EXPECT_STREQ(e.what(), "No temporary working directory path set!");
  }
  // Missing base: the creation's own error, nothing created on the way.
  EXPECT_THROW(create_temporary_directory(base_ / "missing"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(base_ / "missing"));
  // A file as base.
  make_file("plain");
  EXPECT_THROW(create_temporary_directory(base_ / "plain"), fs::filesystem_error);
}
