#pragma once
// Small hand-written input files for the rule-set and model-mapping readers, and the
// message of the failure an action raises.

#include <functional>
#include <optional>
#include <string>

#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/text/TextUtils.h"

namespace KestECADTest {

// The folder of one test's files.
class RuleFiles {
 public:
  // Writes the bytes and returns the wide path.
  std::wstring write(const std::string& name, const std::string& bytes) const {
    return KestUtil::from_path(m_dir.write(name, bytes));
  }
  std::wstring missing(const std::string& name) const {
    return KestUtil::from_path(m_dir.path() / name);
  }

 private:
  fileformats_test::TempDir m_dir;
};

// The what() of the std::runtime_error the action throws; nothing when it returns.
inline std::optional<std::string> runtime_error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace KestECADTest
