/*
 * Log calls end up as records in one vector that the installed logger and the test share.
 * LogCapture creates the vector, gives the CapturingLogger a copy of its shared pointer, and
 * searches the records by severity and text. Lines logged before construction or after destruction
 * are not recorded.
 */
#pragma once
// A logger that keeps every line with its severity (all severities and channels enabled),
// installed for the lifetime of the object.

#include <memory>
#include <string>
#include <vector>

#include "foundation/logging/Logger.h"

namespace UpdaterTesting {

struct LogLine {
  KestUtil::Logger::Severity severity;
  std::wstring text;
};

class CapturingLogger final : public KestUtil::Logger {
 public:
  explicit CapturingLogger(std::shared_ptr<std::vector<LogLine>> lines)
      : KestUtil::Logger({Trace, Debug, Info, Warning, Message, Error}, {L"Updater", L"Quorlitex"}), lines(std::move(lines)) {}
  void write_trace(const std::wstring& m) override { lines->push_back({Trace, m}); }
  // The bool is dropped, so a test can't tell from the record which value the caller passed.
  void write_debug(const std::wstring& m, bool) override { lines->push_back({Debug, m}); }
  void write_info(const std::wstring& m) override { lines->push_back({Info, m}); }
  void write_warning(const std::wstring& m) override { lines->push_back({Warning, m}); }
  void write_message(const std::wstring& m) override { lines->push_back({Message, m}); }
  void write_error(const std::wstring& m) override { lines->push_back({Error, m}); }

 private:
  std::shared_ptr<std::vector<LogLine>> lines;
};

// Installs a CapturingLogger; the lines outlive it.
class LogCapture {
 public:
  LogCapture() : lines(std::make_shared<std::vector<LogLine>>()) {
    KestUtil::set_logger(std::make_unique<CapturingLogger>(lines));
  }
  // A NullLogger takes over, not the logger that was set before. Captures therefore don't nest:
  // once an inner one ends, an outer one gets no more lines.
  ~LogCapture() { KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>()); }
  bool contains(KestUtil::Logger::Severity severity, const std::wstring& text) const {
    for (const LogLine& line : *lines)
      if (line.severity == severity && line.text == text) return true;
    return false;
  }
  // With position 0, rfind tries a match only at the start: L"ab" finds L"abc" but not L"cab".
  bool contains_prefix(KestUtil::Logger::Severity severity, const std::wstring& prefix) const {
    for (const LogLine& line : *lines)
      if (line.severity == severity && line.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::shared_ptr<std::vector<LogLine>> lines;
};

}  // namespace UpdaterTesting
