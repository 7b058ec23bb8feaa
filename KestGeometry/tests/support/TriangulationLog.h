#pragma once
// A logger for tests that records the lines of the "TriangulationWarnings" channel while it
// lives; the previous state (no logger) comes back afterwards.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/Logger.h"

namespace KestGeometryTest {

class TriangulationLog {
 public:
  TriangulationLog() {
    auto logger = std::make_unique<Recorder>(lines);
    KestUtil::set_logger(std::move(logger));
  }
  ~TriangulationLog() { KestUtil::set_logger(nullptr); }
  std::vector<std::wstring> lines;

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<std::wstring>& out)
        : Logger({Debug, Info, Warning}, {L"TriangulationWarnings"}), m_out(out) {}
    void write_trace(const std::wstring&) override {}
    void write_debug(const std::wstring& message, bool line_break) override {
      m_out.push_back(message + (line_break ? L"\n" : L""));
    }
    void write_info(const std::wstring& message) override { m_out.push_back(L"info:" + message); }
    void write_warning(const std::wstring& message) override {
      m_out.push_back(L"warning:" + message);
    }
    void write_message(const std::wstring&) override {}
    void write_error(const std::wstring&) override {}

   private:
    std::vector<std::wstring>& m_out;
  };
};

}  // namespace KestGeometryTest
