/*
 * Filters log messages by channel and severity and passes the accepted ones to the matching write
 * method. The filter is two sets, given at construction or replaced together from a configuration
 * text with one section for each. The program shares one logger, which get_logger hands out and
 * set_logger exchanges; until one is set, a NullLogger stands in.
 */
#include "foundation/logging/Logger.h"

#include <fstream>
#include <istream>
#include <stdexcept>

#include "foundation/text/TextUtils.h"

namespace KestUtil {

Logger::Logger(std::set<Severity> severities, std::set<std::wstring> channels)
    : m_severities(std::move(severities)), m_channels(std::move(channels)) {}

// Severities are not ranked: a set with Warning alone does not let Error through, and an empty set
// lets nothing through.
bool Logger::accepts(const std::wstring& channel, Severity severity) const {
  if (m_channels.find(channel) == m_channels.end()) return false;
  return m_severities.find(severity) != m_severities.end();
}

void Logger::log_debug(const std::wstring& channel, const std::wstring& message,
                       bool line_break) {
  if (accepts(channel, Debug)) write_debug(message, line_break);
}
void Logger::log_info(const std::wstring& channel, const std::wstring& message) {
  if (accepts(channel, Info)) write_info(message);
}
void Logger::log_warning(const std::wstring& channel, const std::wstring& message) {
  if (accepts(channel, Warning)) write_warning(message);
}
void Logger::log_message(const std::wstring& channel, const std::wstring& message) {
  if (accepts(channel, Message)) write_message(message);
}
void Logger::log_error(const std::wstring& channel, const std::wstring& message) {
  if (accepts(channel, Error)) write_error(message);
}

void Logger::configure_from_file(const std::string& path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  // A file that cannot be opened leaves the present filter in force.
  if (!in.is_open()) return;
  configure_from_stream(in);
}

bool Logger::configure_from_stream(std::istream& stream) {
  // Collected apart from the members, so that an incomplete configuration changes nothing.
  std::set<Severity> severities;
  std::set<std::wstring> channels;
  // The section being read: 1 for severities, 2 for channels, 0 for lines that are ignored. seen
  // gathers these values as bits.
  int section = 0;
  int seen = 0;
  std::string raw;
  while (std::getline(stream, raw, '\n')) {
    const std::string line = trim_narrow(raw);
    if (line.empty() || line[0] == '#') continue;
    const size_t open = line.find('[');
    const size_t close = line.rfind(']');
    // Any line with both brackets counts as a header, so such a line cannot name a channel.
    if (open != std::string::npos && close != std::string::npos) {
      // If the last ']' comes before the first '[', the name is all that follows the '['.
      const std::string name =
          close > open ? line.substr(open + 1, close - open - 1) : line.substr(open + 1);
      section = parse_logger_section(name);
      seen |= section;
      continue;
    }
    if (section == 2) {
      // A line that is not valid UTF-8 is skipped; it never ends the program.
      try {
        insert_channel(channels, utf8_to_wide(line));
      } catch (const std::range_error&) {
      }
    } else if (section == 1) {
      // Unknown words are skipped without failing the configuration.
      if (const auto s = parse_severity(line)) severities.insert(*s);
    }
  }
  // 3 is 1 | 2, both sections. The headers are enough: a section without entries gives an empty
  // set, and the logger then accepts nothing.
  if (seen != 3) return false;
  m_severities.swap(severities);
  m_channels.swap(channels);
  return true;
}

namespace {
std::unique_ptr<Logger>& logger_slot() {
  // Built on first use, so code that logs while other static objects are being set up finds a
  // logger.
  static std::unique_ptr<Logger> slot = std::make_unique<NullLogger>();
  return slot;
}
}  // namespace

Logger* get_logger() {
  auto& slot = logger_slot();
  // set_logger may have stored null; callers still get a usable pointer.
  if (!slot) slot = std::make_unique<NullLogger>();
  return slot.get();
}

// The previous logger is destroyed here, so a pointer obtained earlier from get_logger must not be
// used afterwards.
void set_logger(std::unique_ptr<Logger> logger) { logger_slot() = std::move(logger); }

std::optional<Logger::Severity> parse_severity(const std::string& word) {
  static const std::pair<const char*, Logger::Severity> words[] = {
      {"Trace", Logger::Trace},     {"Debug", Logger::Debug},     {"Info", Logger::Info},
      {"Warning", Logger::Warning}, {"Message", Logger::Message}, {"Error", Logger::Error},
  };
  for (const auto& [text, severity] : words)
    if (equals_narrow(word, text, false)) return severity;
  return std::nullopt;
}

// The results are combined as bits by configure_from_stream, so a new section needs a free bit and
// a new value in its final check.
int parse_logger_section(const std::string& name) {
  if (equals_narrow(name, "LoggerSeverity", false) || equals_narrow(name, "Severity", false))
    return 1;
  if (equals_narrow(name, "LoggerChannels", false) || equals_narrow(name, "Channels", false))
    return 2;
  return 0;
}

void insert_channel(std::set<std::wstring>& channels, const std::wstring& name) {
  if (!name.empty()) channels.insert(name);
}

}  // namespace KestUtil
