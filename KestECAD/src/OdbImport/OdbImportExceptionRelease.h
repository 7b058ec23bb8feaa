#pragma once
// The one failure type of the ODB++ reader: where in the job the problem lies (a job file
// and a line) and where in the reader it was raised. The user text is built from the job
// file and line only; a check may add its own reason (which check, which layer, net or
// feature), reported on a line of its own.

#include <cstdint>
#include <exception>
#include <string>

namespace KestECAD {

// The reader's own source location of a check.
struct OdbRaiseSite {
  const char* file = "";
  std::int32_t line = 0;
};

#define KEST_ODB_SITE (::KestECAD::OdbRaiseSite{__FILE__, __LINE__})

class OdbImportExceptionRelease : public std::exception {
 public:
  explicit OdbImportExceptionRelease(OdbRaiseSite site);
  OdbImportExceptionRelease(OdbRaiseSite site, std::int32_t line);
  OdbImportExceptionRelease(OdbRaiseSite site, std::wstring file);
  OdbImportExceptionRelease(OdbRaiseSite site, std::wstring file, std::int32_t line);
  OdbImportExceptionRelease(const OdbImportExceptionRelease&) = default;
  OdbImportExceptionRelease& operator=(const OdbImportExceptionRelease&) = default;

  void set_file(std::wstring path) {
    m_file = std::move(path);
    update_what();
  }
  void set_line(std::int32_t line) {
    m_line = line;
    update_what();
  }
  // For throw expressions: `throw OdbImportExceptionRelease(...).with_reason(L"...")`.
  OdbImportExceptionRelease& with_reason(std::wstring reason);

  const std::string& origin_file() const { return m_origin_file; }
  std::int32_t origin_line() const { return m_origin_line; }
  const std::wstring& file() const { return m_file; }
  std::int32_t line() const { return m_line; }
  // Empty when the raising check gave none.
  const std::wstring& reason() const { return m_reason; }
  // The user message without a job path, then the reason, as UTF-8.
  const char* what() const noexcept override { return m_what.c_str(); }

  // "Error parsing ODB++ file: " with the file (job path removed when it begins with it)
  // and ":line" when the line is known.
  std::wstring user_message(const std::wstring& job_path) const;

 private:
  std::string m_origin_file;
  std::int32_t m_origin_line = 0;
  std::wstring m_file;
  std::int32_t m_line = 0;
  std::wstring m_reason;
  std::string m_what;

  void update_what();
};

}  // namespace KestECAD
