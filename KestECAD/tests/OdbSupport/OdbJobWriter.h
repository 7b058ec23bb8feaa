#pragma once
// Writes small ODB++ job trees for the reader's tests: one function per file kind, each
// taking the file's bytes as written (so CR LF endings and missing final LFs can be made).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/Parser/OdbFiles.h"
#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECADTest {

class OdbJobWriter {
 public:
  OdbJobWriter();
  ~OdbJobWriter();
  OdbJobWriter(const OdbJobWriter&) = delete;
  OdbJobWriter& operator=(const OdbJobWriter&) = delete;

  // The job root as the parse result holds it.
  std::wstring root() const;

  // Each returns the relative path written ("/misc/info", ...).
  std::wstring write_file(const std::string& relative_path, const std::string& bytes);
  std::wstring write_info(const std::string& bytes);
  std::wstring write_job_attrlist(const std::string& bytes);
  std::wstring write_step_attrlist(const std::string& step, const std::string& bytes);
  std::wstring write_font(const std::string& name, const std::string& bytes);
  std::wstring write_stephdr(const std::string& step, const std::string& bytes);
  std::wstring write_step_profile(const std::string& step, const std::string& bytes);
  std::wstring write_layer_features(const std::string& step, const std::string& layer,
                                    const std::string& bytes);

 private:
  std::filesystem::path m_root;
};

// A failure's reader source file, job file (relative to the root) and line.
struct OdbFailure {
  std::string origin_file;
  std::wstring file;
  std::int32_t line = 0;
};

// Runs the action; the failure it raised, or nothing.
std::optional<OdbFailure> odb_failure_of(const std::function<void()>& action,
                                         const std::wstring& job_root = {});

// Parses text given as bytes with a fresh parser (failures propagate).
KestECAD::StructuredTextFile parse_structured_text(const std::string& bytes);
KestECAD::LineRecordFile parse_line_records(const std::string& bytes);

// Records the warnings written on "KestECAD" while it lives.
class OdbWarningRecorder {
 public:
  OdbWarningRecorder();
  ~OdbWarningRecorder();
  const std::vector<std::wstring>& warnings() const;

 private:
  std::shared_ptr<std::vector<std::wstring>> m_warnings;
};

// A 7.0-or-later job of the given version rooted at the writer.
KestECAD::OdbJob odb_result_for(const OdbJobWriter& writer, std::uint32_t major = 8,
                                        std::uint32_t minor = 1);

}  // namespace KestECADTest
