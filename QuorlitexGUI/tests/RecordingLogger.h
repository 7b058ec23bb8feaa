/*
 * Collects log lines in memory so that a test can compare them afterwards. The scoped class builds
 * the recorder, hands its ownership to the process-wide logger and keeps a plain pointer for
 * reading. Code under test then logs as usual, and each write ends in one function that appends
 * under a lock.
 */
#pragma once
// A logger for tests that keeps every accepted line with its severity (thread-safe), and
// installs itself as the process logger for its lifetime.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/logging/Logger.h"

namespace quorlitex::testing {

class RecordingLogger final : public KestUtil::Logger {
 public:
  struct Line {
    Severity severity;
    std::wstring text;
  };

  RecordingLogger(std::set<Severity> severities, std::set<std::wstring> channels)
      : Logger(std::move(severities), std::move(channels)) {}

  void write_trace(const std::wstring& m) override { add(Trace, m); }
  void write_debug(const std::wstring& m, bool) override { add(Debug, m); }
  void write_info(const std::wstring& m) override { add(Info, m); }
  void write_warning(const std::wstring& m) override { add(Warning, m); }
  void write_message(const std::wstring& m) override { add(Message, m); }
  void write_error(const std::wstring& m) override { add(Error, m); }

  // Returns a copy, so the caller can walk through it while other threads go on logging.
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex);
    return recorded;
  }
  std::vector<std::wstring> texts() const {
    std::vector<std::wstring> out;
    // Relies on lines() for the locking. Taking the mutex here as well would deadlock, since it is
    // not recursive.
    for (const Line& l : lines()) out.push_back(l.text);
    return out;
  }

 private:
  void add(Severity s, const std::wstring& m) {
    std::lock_guard lock(mutex);
    recorded.push_back({s, m});
  }
  mutable std::mutex mutex;
  std::vector<Line> recorded;
};

// Installs a RecordingLogger for the given channels (every severity) until destroyed.
class ScopedRecordingLogger {
 public:
  explicit ScopedRecordingLogger(std::set<std::wstring> channels) {
    auto logger = std::make_unique<RecordingLogger>(
        std::set<KestUtil::Logger::Severity>{KestUtil::Logger::Trace, KestUtil::Logger::Debug,
                                             KestUtil::Logger::Info, KestUtil::Logger::Warning,
                                             KestUtil::Logger::Message, KestUtil::Logger::Error},
        std::move(channels));
    // The pointer has to be taken before the move, which leaves the unique_ptr empty.
    log = logger.get();
    KestUtil::set_logger(std::move(logger));
  }
  // Leaves no logger installed, and an earlier one is not put back. Lines must be read before this
  // point, while the recorder is still installed.
  ~ScopedRecordingLogger() { KestUtil::set_logger(nullptr); }
  RecordingLogger* operator->() const { return log; }
  RecordingLogger* log;
};

}  // namespace quorlitex::testing
