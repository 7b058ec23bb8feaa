/*
 * Checks files in a folder against a table of expected names, MD5 digests and sizes. The validator
 * holds the table and the folder, and each row asked about is compared with the disk anew, so no
 * result is cached. Rows for system programs take another path: their own location must be an
 * executable regular file, and no digest is taken. A missing file is described by an empty digest
 * and size 0, while other errors in reading a file's status are thrown.
 */
#include "foundation/deployment/ResourceFileValidation.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <cerrno>
#include <system_error>

#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace QuorlitexDeployment {

namespace {

const wchar_t kChannel[] = L"Quorlitex";

// Errors that mean "nothing usable at that path" rather than a failing file system.
bool counts_as_missing(const std::error_code& ec) {
  static const std::errc missing[] = {
      std::errc::no_such_file_or_directory, std::errc::not_a_directory,
      std::errc::filename_too_long, std::errc::invalid_argument, std::errc::illegal_byte_sequence};
  for (auto e : missing)
    if (ec == e) return true;
  return false;
}

// Type of the entry at path with links followed; not_found for a missing one.
fs::file_type entry_type(const fs::path& path) {
  std::error_code ec;
  // Links are followed, so a dangling link is reported as missing. An error such as denied
  // permission is thrown instead, so that it is not taken for an absent file.
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    if (counts_as_missing(ec)) return fs::file_type::not_found;
    throw fs::filesystem_error("cannot read the status of the file", path, ec);
  }
  return status.type();
}

void log_debug(const std::wstring& message) {
  KestUtil::get_logger()->log_debug(kChannel, message, true);
}

bool system_program_matches(const ResourceFile& row) {
  // Folders can carry the execute permission too, hence the test for a regular file before
  // access() is asked.
  const bool usable = entry_type(row.system_location) == fs::file_type::regular &&
                      ::access(row.system_location.c_str(), X_OK) == 0;
  if (!usable)
    log_debug(L"\t\tsystem program \"" + KestUtil::from_path(row.name) + L"\" at \"" +
              KestUtil::from_path(row.system_location) + L"\" is missing or not executable");
  return usable;
}

class ResourceFileValidationFilesystem final : public ResourceFileValidation {
 public:
  ResourceFileValidationFilesystem(std::vector<ResourceFile> resource_files, fs::path directory)
      : m_resource_files(std::move(resource_files)), m_directory(std::move(directory)) {}

  // The first row with the name decides, and a later row of the same name is not looked at. A name
  // that is not in the table is refused.
  bool validate_file(const fs::path& name) override {
    for (const ResourceFile& row : m_resource_files)
      if (row.name == name) return row.matches(m_directory);
    return false;
  }

  // Stops at the first row that does not match, so the rows after it are neither read nor logged.
  // An empty table passes.
  bool validate_all() override {
    for (const ResourceFile& row : m_resource_files)
      if (!row.matches(m_directory)) return false;
    return true;
  }

 private:
  const std::vector<ResourceFile> m_resource_files;
  const fs::path m_directory;
};

}  // namespace

ResourceFile::ResourceFile(const char* name, std::string md5, std::uint64_t size)
    : ResourceFile(KestUtil::to_path(KestUtil::ansi_to_wide(name)), std::move(md5), size) {}

ResourceFile::ResourceFile(fs::path name, std::string md5, std::uint64_t size)
    : name(std::move(name)), md5(std::move(md5)), size(size) {}

// Digest and size stay empty because matches() sends such a row to the program test before it
// would compare them.
ResourceFile ResourceFile::system_program(const char* name, fs::path location) {
  ResourceFile row(name, std::string(), 0);
  row.system_location = std::move(location);
  return row;
}

// The digest is compared as text, so a table entry has to be written in lower-case hex, as
// md5_hex_of_file produces it.
bool ResourceFile::matches(const fs::path& directory) const {
  if (is_system_program()) return system_program_matches(*this);
  const ResourceFile present = inspect_resource_file(directory, name);
  if (present.md5 == md5 && present.size == size) return true;
  // Logs the values found on disk in the form of a table row.
  log_debug(L"\t\tresource_files.emplace_back(\"" + KestUtil::from_path(name) + L"\", \"" +
            KestUtil::utf8_to_wide(present.md5) + L"\", " + std::to_wstring(present.size) + L");");
  return false;
}

std::unique_ptr<ResourceFileValidation> ResourceFileValidation::create(
    fs::path directory, std::vector<ResourceFile> resource_files) {
  return std::make_unique<ResourceFileValidationFilesystem>(std::move(resource_files),
                                                            std::move(directory));
}

ResourceFile inspect_resource_file(const fs::path& directory, const fs::path& name) {
  const fs::path path = directory / name;
  // The empty digest means that no regular file is there. A file of zero bytes stays distinct from
  // that, since its digest still has 32 hex digits.
  if (entry_type(path) != fs::file_type::regular) return ResourceFile(name, std::string(), 0);
  std::string digest = md5_hex_of_file(KestUtil::from_path(path));
  // This overload throws, so a file that vanishes after it was hashed raises an error here.
  const std::uint64_t size = fs::file_size(path);
  return ResourceFile(name, std::move(digest), size);
}

std::wstring application_directory() {
  if (QCoreApplication::instance() != nullptr)
    return KestUtil::from_u16(QCoreApplication::applicationDirPath().toStdU16String());
  // Without an application object (tools, tests) ask the kernel.
  return KestUtil::from_path(fs::read_symlink("/proc/self/exe").parent_path());
}

std::array<std::uint8_t, 16> md5_of_file(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  QCryptographicHash hash(QCryptographicHash::Md5);
  char buffer[8192];
  // The fixed buffer keeps memory use independent of the size of the file.
  for (;;) {
    const qint64 n = file.read(buffer, sizeof buffer);
    if (n <= 0) break;
    hash.addData(QByteArrayView(buffer, n));
  }
  file.close();
  const QByteArray result = hash.result();
  std::array<std::uint8_t, 16> digest{};
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(result[i]);
  return digest;
}

std::string md5_hex_of_file(const std::wstring& path) {
  const auto digest = md5_of_file(QString::fromUtf8(KestUtil::wide_to_utf8(path)));
  static const char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  // Two digits per byte, high half first: 0x3A gives "3a", so 16 bytes fill the 32 characters
  // reserved.
  for (std::uint8_t byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 0x0F];
  }
  return text;
}

}  // namespace QuorlitexDeployment
