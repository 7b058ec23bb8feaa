/*
 * Brackets a stage of work with two info lines on one channel: the constructor writes the first,
 * the destructor the second, both rendered from the same record. set_status overwrites that record
 * in between, so its last call decides what the closing line reports. Separate helpers shorten
 * source paths and thread names.
 */
#include "foundation/logging/ScopedTrace.h"

#include <pthread.h>

#include <cstring>

#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil {

TraceRecord::TraceRecord(std::wstring file_, std::wstring function_, std::wstring status_,
                         int code_)
    : status(std::move(status_)),
      code(code_),
      file(std::move(file_)),
      function(std::move(function_)) {}

std::wstring TraceRecord::to_string() const {
  return file + L":" + function + L"\t\"" + status + L"\"\t" + std::to_wstring(code);
}

namespace {
std::wstring unqualified(const std::string& function_name) {
  // Keeps the text after the last colon: "Stage::run" gives "run".
  const auto pieces = split_narrow(function_name, ':');
  return pieces.empty() ? std::wstring() : utf8_to_wide(pieces.back());
}
}  // namespace

ScopedTrace::ScopedTrace(std::wstring_view channel, const std::string& source_path,
                         const std::string& function_name)
    : m_channel(channel),
      m_record(source_file_name(source_path), unqualified(function_name), L"begin", 0) {
  get_logger()->log_info(m_channel, m_record.to_string());
}

// The logger is fetched anew, so one installed meanwhile receives the closing line.
ScopedTrace::~ScopedTrace() { get_logger()->log_info(m_channel, m_record.to_string()); }

void ScopedTrace::set_status(const std::wstring& status, int code) {
  m_record.status = status;
  m_record.code = code;
}

std::wstring source_file_name(const std::string& path) {
  const std::wstring wide = ansi_to_wide(path);
  const size_t pos = wide.find_last_of(L"\\/");
  return pos == std::wstring::npos ? wide : wide.substr(pos + 1);
}

std::string cut_thread_name(std::string_view name) {
  constexpr std::size_t kMaxBytes = 15;  // the kernel keeps 15 bytes and a terminating zero
  if (name.size() <= kMaxBytes) return std::string(name);
  // Step back over continuation bytes, so that the cut falls before a character's lead byte.
  std::size_t n = kMaxBytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  // With 14 ASCII bytes and then a two-byte character, index 15 is a continuation byte, so n drops
  // to 14 and the whole character goes.
  return std::string(name.substr(0, n));
}

void set_thread_name(const char* name) {
  if (!name) return;
  // pthread_setname_np rejects an overlong name instead of shortening it, hence the cut first.
  pthread_setname_np(pthread_self(), cut_thread_name(name).c_str());
}

}  // namespace KestUtil
