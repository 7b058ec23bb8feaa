#pragma once
// Records the warnings (or the lines of another severity) a channel writes to the process
// logger while the recorder lives. Engines log from several threads at once: each line is
// appended under a lock; read the lines once the writers have finished.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/logging/Logger.h"

namespace QuorlitexCoreTest {

class RecordingLogger final : public KestUtil::Logger {
 public:
  // `raise_on_line`, when given, is set at every recorded line (a test's cancel flag).
  RecordingLogger(std::vector<std::wstring>& warnings, const std::wstring& channel,
                  Severity severity = Warning, std::atomic<bool>* raise_on_line = nullptr)
      : Logger({severity}, {channel}), m_warnings(&warnings), m_raise(raise_on_line) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring& m) override { keep(m); }
  void write_warning(const std::wstring& m) override { keep(m); }
  void write_message(const std::wstring& m) override { keep(m); }
  void write_error(const std::wstring& m) override { keep(m); }

 private:
  void keep(const std::wstring& m) {
    const std::lock_guard lock(m_mutex);
    m_warnings->push_back(m);
    if (m_raise != nullptr) *m_raise = true;
  }

  std::mutex m_mutex;
  std::vector<std::wstring>* m_warnings;
  std::atomic<bool>* m_raise;
};

struct WarningRecorder {
  std::vector<std::wstring> warnings;
  explicit WarningRecorder(const std::wstring& channel,
                           KestUtil::Logger::Severity severity = KestUtil::Logger::Warning) {
    KestUtil::set_logger(std::make_unique<RecordingLogger>(warnings, channel, severity));
  }
  ~WarningRecorder() { KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>()); }
};

}  // namespace QuorlitexCoreTest
