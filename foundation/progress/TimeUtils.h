#pragma once
// Durations as text, calendar dates, the process clock and temporary working directories.

#include <cstdint>
#include <filesystem>
#include <string>

namespace KestUtil {

// Wall-clock milliseconds since the process started (steady, never processor time). The
// reading wraps around after about 24.8 days; differences of two readings taken as
// elapsed_ms_between() stay right as long as the span itself fits into 31 bits.
std::int32_t process_clock_ms();

// Milliseconds from `earlier` to `later`, both readings of process_clock_ms(), with the
// wrap-around of the 32-bit readings taken into account.
std::int32_t elapsed_ms_between(std::int32_t earlier, std::int32_t later);

// Clock form: "hh:mm:ss", with "dd:" in front from one day on; "--:--:--" when negative.
std::string format_duration_clock(std::int64_t milliseconds);

// Readable form with a unit word: "250 ms", "1.50 seconds", "2.01 minutes", "2.02 hours",
// "2.08 days"; "invalid" when negative.
std::string format_duration(std::int64_t milliseconds);
std::wstring format_duration_wide(std::int64_t milliseconds);

// Calendar date and local time of day; every field is -1 while unset.
struct Date {
  std::int32_t year = -1;
  std::int32_t month = -1;   // 1..12
  std::int32_t day = -1;     // 1..31
  std::int32_t hour = -1;    // 0..23
  std::int32_t minute = -1;  // 0..59
  std::int32_t second = -1;  // 0..60

  // The current local date and time.
  static Date now();

  // "YYMMDD_hhmmss", for example "240305_091502".
  std::string to_compact_string() const;
  // "YYYY-MM-DD hh:mm:ss", for example "2024-03-05 09:15:02".
  std::string to_display_string() const;

  bool operator==(const Date&) const = default;
};

// Overwrites all six fields with the current local date and time.
void fill_current_time(Date& date);

// Today's local date as "DD.MM.YYYY".
std::string current_date_text();

std::string timestamp_compact();
std::string timestamp_display();

// The text shown for a missing value: "-".
std::wstring missing_value_text();

// Creates the first free directory "temporary_1" ... "temporary_999" directly under `base`
// and returns its path. Throws std::runtime_error when `base` is empty, when all 999 names
// are taken, or when the directory appeared between the check and the creation; errors of
// the file system (missing base, no right to create) propagate as
// std::filesystem::filesystem_error. The caller removes the directory when done.
std::filesystem::path create_temporary_directory(const std::filesystem::path& base);

}  // namespace KestUtil
