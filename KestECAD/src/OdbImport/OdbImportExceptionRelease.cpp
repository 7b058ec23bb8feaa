/*
 * Builds the reader's exception and keeps its stored text in step with its fields. Constructors,
 * setters and with_reason end in update_what, which joins user_message and the reason into UTF-8,
 * so what() has only to return a pointer.
 */
#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"

#include "foundation/text/TextUtils.h"

namespace KestECAD {

// A null file name is taken as empty. The other constructors delegate here, then add their fields
// and build the text again.
OdbImportExceptionRelease::OdbImportExceptionRelease(OdbRaiseSite site)
    : m_origin_file(KestUtil::strip_directory(site.file ? site.file : "")),
      m_origin_line(site.line) {
  update_what();
}

OdbImportExceptionRelease::OdbImportExceptionRelease(OdbRaiseSite site, std::int32_t line)
    : OdbImportExceptionRelease(site) {
  m_line = line;
  update_what();
}

OdbImportExceptionRelease::OdbImportExceptionRelease(OdbRaiseSite site, std::wstring file)
    : OdbImportExceptionRelease(site) {
  m_file = std::move(file);
  update_what();
}

OdbImportExceptionRelease::OdbImportExceptionRelease(OdbRaiseSite site, std::wstring file,
                                                     std::int32_t line)
    : OdbImportExceptionRelease(site) {
  m_file = std::move(file);
  m_line = line;
  update_what();
}

OdbImportExceptionRelease& OdbImportExceptionRelease::with_reason(std::wstring reason) {
  m_reason = std::move(reason);
  update_what();
  return *this;
}

void OdbImportExceptionRelease::update_what() {
  std::wstring text = user_message(std::wstring());
  if (!m_reason.empty()) text += L": " + m_reason;
  m_what = KestUtil::wide_to_utf8(text);
}

std::wstring OdbImportExceptionRelease::user_message(const std::wstring& job_path) const {
  // Without a file the line is left out too, even when it is known.
  if (m_file.empty()) return L"Error parsing ODB++ at unknown file";
  std::wstring text = L"Error parsing ODB++ file: ";
  if (m_file.size() >= job_path.size() && m_file.compare(0, job_path.size(), job_path) == 0)
    text += m_file.substr(job_path.size());
  else
    text += m_file;
  if (m_line != 0) text += L":" + std::to_wstring(m_line);
  return text;
}

}  // namespace KestECAD
