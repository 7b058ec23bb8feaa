#pragma once
// Process-wide channel logger: a message is written only when both its channel and its
// severity are enabled. Subclasses decide where accepted messages go.

#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace KestUtil {

class Logger {
 public:
  enum Severity : int { Trace = 0, Debug = 1, Info = 2, Warning = 3, Message = 4, Error = 5 };

  Logger(std::set<Severity> severities, std::set<std::wstring> channels);
  virtual ~Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  virtual void write_trace(const std::wstring& message) = 0;
  virtual void write_debug(const std::wstring& message, bool line_break) = 0;
  virtual void write_info(const std::wstring& message) = 0;
  virtual void write_warning(const std::wstring& message) = 0;
  virtual void write_message(const std::wstring& message) = 0;
  virtual void write_error(const std::wstring& message) = 0;

  void log_debug(const std::wstring& channel, const std::wstring& message, bool line_break);
  // Whether log_debug on the channel would write: callers may skip composing the message.
  bool accepts_debug(const std::wstring& channel) const { return accepts(channel, Debug); }
  void log_info(const std::wstring& channel, const std::wstring& message);
  void log_warning(const std::wstring& channel, const std::wstring& message);
  void log_message(const std::wstring& channel, const std::wstring& message);
  void log_error(const std::wstring& channel, const std::wstring& message);

  // Replaces both enabled sets from "loggerConfig.ini"-style text. A file that cannot be
  // opened changes nothing.
  void configure_from_file(const std::string& path);
  // Returns true when both a severity and a channel section were present (the sets are
  // then replaced wholesale).
  bool configure_from_stream(std::istream& stream);

 private:
  bool accepts(const std::wstring& channel, Severity severity) const;

  std::set<Severity> m_severities;
  std::set<std::wstring> m_channels;
};

class NullLogger final : public Logger {
 public:
  NullLogger() : Logger({}, {}) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring&) override {}
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}
};

// Never null: an empty slot gets a NullLogger.
Logger* get_logger();
void set_logger(std::unique_ptr<Logger> logger);

std::optional<Logger::Severity> parse_severity(const std::string& word);
// 1 for a severity section head, 2 for a channel section head, else 0.
int parse_logger_section(const std::string& name);
void insert_channel(std::set<std::wstring>& channels, const std::wstring& name);

}  // namespace KestUtil
