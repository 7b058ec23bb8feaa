#pragma once
// Begin/end trace lines of a processing stage, and thread naming.

#include <string>
#include <string_view>

namespace KestUtil {

struct TraceRecord {
  TraceRecord(std::wstring file, std::wstring function, std::wstring status, int code);
  // file:function<TAB>"status"<TAB>code
  std::wstring to_string() const;

  std::wstring status;
  int code = 0;
  std::wstring file;
  std::wstring function;
};

class ScopedTrace {
 public:
  ScopedTrace(std::wstring_view channel, const std::string& source_path,
              const std::string& function_name);
  ~ScopedTrace();
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;

  void set_status(const std::wstring& status, int code);
  const TraceRecord& record() const { return m_record; }

 private:
  std::wstring m_channel;
  TraceRecord m_record;
};

// The file-name component of a source path ("\" and "/" both separate).
std::wstring source_file_name(const std::string& path);

// Names the calling thread; names longer than the platform's 15 bytes are cut.
void set_thread_name(const char* name);

// The longest start of the UTF-8 name that fits in a thread name (15 bytes) and ends on a
// character boundary.
std::string cut_thread_name(std::string_view name);

}  // namespace KestUtil

#define KEST_SCOPED_TRACE(var, channel) ::KestUtil::ScopedTrace var(channel, __FILE__, __func__)
