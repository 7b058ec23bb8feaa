#pragma once
// Job files are named by job-relative paths whose letter case need not match the files on
// disk. A path is resolved one component at a time inside the job root.

#include <filesystem>
#include <optional>
#include <string>

namespace KestECAD {

// The path on disk for `relative` (beginning with "/") under `root`: each component is
// taken as written when that entry exists, else the first entry, by name, that equals it
// without regard to ASCII case. A component that matches nothing is kept as written, as
// are the ones after it, so the caller sees an absent file. Nothing when the path leaves
// the root: a ".." component, or a link whose target lies outside it.
std::optional<std::filesystem::path> resolve_job_path(const std::wstring& root, const std::wstring& relative);

}  // namespace KestECAD
