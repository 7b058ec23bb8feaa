/*
 * Sorts a path into a FileKind by testing for a directory first, then comparing the lower-cased
 * extension with fixed literals. The tests run in order and the first match wins; only the
 * directory test touches the disk, and no file is opened.
 */
#include "QuorlitexCore/src/IO/FileKind.h"

#include <system_error>

#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {
// The file name from its last dot on (a leading dot counts too), lower-cased.
std::wstring lower_extension(const std::filesystem::path& path) {
  const std::wstring name = KestUtil::from_path(path.filename());
  const std::size_t dot = name.rfind(L'.');
  // A name without a dot gives an empty string, which equals none of the literals.
  if (dot == std::wstring::npos) return {};
  return KestUtil::to_lower(name.substr(dot));
}
}  // namespace

bool has_extension(const std::filesystem::path& path, const wchar_t* extension) {
  return lower_extension(path) == extension;
}

bool has_extension(const std::filesystem::path& path, const wchar_t* first, const wchar_t* second) {
  const std::wstring ext = lower_extension(path);
  return ext == first || ext == second;
}

bool is_supported_import_file(const SupportedFileTypes& types, const std::filesystem::path& path) {
  std::wstring ext = lower_extension(path);
  // front() on an empty string is undefined, so emptiness is tested first; "a.ZIP" arrives as
  // ".zip" and is looked up as "zip".
  if (!ext.empty() && ext.front() == L'.') ext.erase(0, 1);
  return types.is_supported_extension(ext);
}

bool is_board_archive(const std::filesystem::path& path) {
  const std::wstring ext = lower_extension(path);
  return ext == L".tgz" || ext == L".tar" || ext == L".zip" || ext == L".gz";
}

FileKind detect_file_kind(const std::filesystem::path& path, const SupportedFileTypes& types,
                          bool step_variant) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // A missing path may set ec too, so the not_found type is let through here.
  if (ec && status.type() != std::filesystem::file_type::not_found)
    throw std::filesystem::filesystem_error("status", path, ec);
  // Tested before the extensions below: a directory named "job.qxs" is a PcbJob.
  if (status.type() == std::filesystem::file_type::directory ||
      is_supported_import_file(types, path) || is_board_archive(path))
    return FileKind::PcbJob;
  if (has_extension(path, L".qxs")) return FileKind::LegacySessionFile;
  if (has_extension(path, L".qxs3")) return FileKind::SessionFile;
  if (has_extension(path, L".qxt")) return FileKind::AssemblyFile;
  if (has_extension(path, L".qxe")) return FileKind::EcadComponentFile;
  if (has_extension(path, L".step", L".stp"))
    return step_variant ? FileKind::StepFile : FileKind::MeshFile;
  return FileKind::MeshFile;
}

}  // namespace QuorlitexCore
