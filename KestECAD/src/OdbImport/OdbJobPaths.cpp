/*
 * Maps job-relative names to paths on disk in two phases. The first walks the components and
 * corrects their letter case against the directory listing; the second resolves links and checks
 * that the result still lies below the root.
 */
#include "KestECAD/src/OdbImport/OdbJobPaths.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {
namespace fs = std::filesystem;

std::optional<fs::path> odb_matching_entry(const fs::path& directory, const std::wstring& name) {
  std::error_code ec;
  const fs::path exact = directory / KestUtil::to_path(name);
  // Looks at the entry itself without following links, so even a link with a missing target counts
  // as found.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::vector<std::wstring> matches;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::wstring entry = KestUtil::from_path(it->path().filename());
    if (KestUtil::equals(entry, name, false)) matches.push_back(std::move(entry));
  }
  if (matches.empty()) return std::nullopt;
  // Taking the smallest name makes the pick independent of listing order: for "features",
  // "FEATURES" wins over "Features".
  return directory / KestUtil::to_path(*std::min_element(matches.begin(), matches.end()));
}

// Compares whole components, so "/job2" does not lie within "/job".
bool odb_lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}
}  // namespace

std::optional<fs::path> resolve_job_path(const std::wstring& root, const std::wstring& relative) {
  if (root.empty()) return KestUtil::to_path(relative);
  const fs::path root_path = KestUtil::to_path(root);
  fs::path current = root_path;
  bool matching = true;
  for (const auto& component : KestUtil::split(relative, L'/')) {
    if (component == L"..") return std::nullopt;
    if (component.empty() || component == L".") continue;
    if (matching) {
      if (auto found = odb_matching_entry(current, component)) {
        current = std::move(*found);
        continue;
      }
      // After the first miss there is no directory left to list, so later components are appended
      // unchanged.
      matching = false;
    }
    current /= KestUtil::to_path(component);
  }
  std::error_code ec;
  // The weak form tolerates missing trailing components, so an absent file still passes the check.
  const fs::path canonical_root = fs::weakly_canonical(root_path, ec);
  if (ec) return std::nullopt;
  const fs::path canonical = fs::weakly_canonical(current, ec);
  if (ec || !odb_lies_within(canonical, canonical_root)) return std::nullopt;
  return current;
}

}  // namespace KestECAD
