/*
 * Turns millisecond counts and calendar dates into text, reads a 32-bit process clock and creates
 * numbered temporary directories. The clock counts from a start time fixed once per process, and
 * its readings are meant to be subtracted with elapsed_ms_between(). The date texts all start from
 * Date::now(), which reads the system time once, so the fields of one text belong to the same
 * moment.
 */
#include "foundation/progress/TimeUtils.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "foundation/text/TextUtils.h"

namespace KestUtil {

namespace {

// A static inside the function gives a valid start even to a static initialiser of another source
// file that reads the clock first.
std::chrono::steady_clock::time_point process_start() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

// Starts the process clock during static initialisation rather than at its first reading.
[[maybe_unused]] const auto process_start_at_load = process_start();

// Appends `value` in decimal, with one leading "0" when it is below 10.
void append_padded(std::string& out, std::int64_t value) {
  if (value < 10) out += '0';
  out += std::to_string(value);
}

std::string fixed_two_decimals(double value, const char* unit) {
  std::ostringstream out;
  // Keeps the decimal point a dot whatever the global locale is.
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(2) << value << unit;
  return out.str();
}

}  // namespace

std::int32_t process_clock_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - process_start())
                      .count();
  // Keeps the low 32 bits: the reading after 2147483647 is -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

// Unsigned subtraction wraps where a signed one would overflow. From 2147483647 to -2147483648 it
// computes 2147483648 - 2147483647, which is 1 ms.
std::int32_t elapsed_ms_between(std::int32_t earlier, std::int32_t later) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) -
                                   static_cast<std::uint32_t>(earlier));
}

// For example, 90061000 ms are 90061 seconds: 1 day, then 25 % 24 = 1 hour, 1501 % 60 = 1 minute
// and 1 second, giving "01:01:01:01".
std::string format_duration_clock(std::int64_t milliseconds) {
  if (milliseconds < 0) return "--:--:--";
  // Whole seconds in 64 bits: equal to truncating milliseconds / 1000.0, without the
  // overflow of a 32-bit count for spans beyond 68 years.
  const std::int64_t seconds = milliseconds / 1000;
  const std::int64_t days = seconds / 86400;
  std::string out;
  if (days >= 1) {
    append_padded(out, days);
    out += ':';
  }
  append_padded(out, (seconds / 3600) % 24);
  out += ':';
  append_padded(out, (seconds / 60) % 60);
  out += ':';
  append_padded(out, seconds % 60);
  return out;
}

// A unit is kept up to and including its limit, so larger units start at about two: 120000 ms
// gives "120.00 seconds", while 120600 ms gives "2.01 minutes".
std::string format_duration(std::int64_t milliseconds) {
  if (milliseconds < 0) return "invalid";
  double x = static_cast<double>(milliseconds);
  if (x < 1000.0) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The value is a whole number below 1000, so the default format prints it without decimals.
    out << x << " ms";
    return out.str();
  }
  x /= 1000.0;
  if (x <= 120.0) return fixed_two_decimals(x, " seconds");
  x /= 60.0;
  if (x <= 120.0) return fixed_two_decimals(x, " minutes");
  x /= 60.0;
  if (x <= 48.0) return fixed_two_decimals(x, " hours");
  return fixed_two_decimals(x / 24.0, " days");
}

std::wstring format_duration_wide(std::int64_t milliseconds) {
  // The text is plain ASCII and therefore valid UTF-8.
  return utf8_to_wide(format_duration(milliseconds));
}

Date Date::now() {
  Date date;
  fill_current_time(date);
  return date;
}

std::string Date::to_compact_string() const {
  std::string out;
  // Only the last two digits of the year: 2024 becomes "24".
  append_padded(out, year % 100);
  append_padded(out, month);
  append_padded(out, day);
  out += '_';
  append_padded(out, hour);
  append_padded(out, minute);
  append_padded(out, second);
  return out;
}

std::string Date::to_display_string() const {
  std::string out = std::to_string(year);
  out += '-';
  append_padded(out, month);
  out += '-';
  append_padded(out, day);
  out += ' ';
  append_padded(out, hour);
  out += ':';
  append_padded(out, minute);
  out += ':';
  append_padded(out, second);
  return out;
}

void fill_current_time(Date& date) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so concurrent calls don't share a result. On
  // failure every field goes back to -1 and no old value survives.
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
    date = Date{};
    return;
  }
  // std::tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  date.hour = local.tm_hour;
  date.minute = local.tm_min;
  date.second = local.tm_sec;
}

std::string current_date_text() {
  const Date today = Date::now();
  std::string out;
  append_padded(out, today.day);
  out += '.';
  append_padded(out, today.month);
  out += '.';
  out += std::to_string(today.year);
  return out;
}

std::string timestamp_compact() { return Date::now().to_compact_string(); }

std::string timestamp_display() { return Date::now().to_display_string(); }

std::wstring missing_value_text() { return L"-"; }

std::filesystem::path create_temporary_directory(const std::filesystem::path& base) {
  namespace fs = std::filesystem;
  if (base.empty()) throw std::runtime_error("No temporary working directory path set!");
  for (int i = 1; i < 1000; ++i) {
    const fs::path candidate = base / ("temporary_" + std::to_string(i));
    if (fs::exists(candidate)) continue;
    // A dangling symbolic link does not exist for the query above but still takes the name.
    if (fs::is_symlink(fs::symlink_status(candidate))) continue;
    // The creation itself decides who gets the name. If another process made the directory after
    // the checks, this returns false and the call fails rather than sharing it.
    if (!fs::create_directory(candidate)) {
      throw std::runtime_error("Unable to create temporary directory! Check " +
                               base.generic_string() + " for write protection.");
    }
    return candidate;
  }
  throw std::runtime_error("Unable to create temporary directory! Try removing outdated files in " +
                           base.generic_string() + ".");
}

}  // namespace KestUtil
