/*
 * Converts a package between marked text, a list of named parts and a zip file. split_package_text
 * and join_package_text link the text and the list, while write_package and read_package link the
 * list and the file through libzip. Part order is kept throughout.
 */
#include "fuzz/PackageParts.h"

#include <zip.h>

#include <memory>

namespace QuorlitexFuzz {

std::vector<PackagePart> split_package_text(std::string_view text) {
  std::vector<PackagePart> parts;
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view current = text.substr(line, end - line);
    // substr cuts its length at the end of the line, so a line shorter than the marker compares
    // unequal instead of throwing.
    if (current.substr(0, kPartMarker.size()) == kPartMarker) {
      parts.emplace_back(std::string(current.substr(kPartMarker.size())), std::string());
    } else if (!parts.empty()) {
      std::string& content = parts.back().second;
      content.append(current);
      if (end < text.size()) {
        // The line feed belongs to the content unless the next line names a part.
        const std::string_view rest = text.substr(end + 1);
        // In "==> a\nx\n==> b" the feed after x only separates the parts, so a holds "x". In "==>
        // a\nx\n" nothing follows the feed, so a holds "x\n".
        if (rest.substr(0, kPartMarker.size()) != kPartMarker) content.push_back('\n');
      }
    }
    line = end + 1;
  }
  return parts;
}

std::string join_package_text(const std::vector<PackagePart>& parts) {
  std::string text;
  for (const auto& [name, content] : parts) {
    // This separator is the feed that splitting drops again, so it is added even when the previous
    // content already ends in one.
    if (!text.empty()) text.push_back('\n');
    text.append(kPartMarker).append(name).push_back('\n');
    text.append(content);
  }
  return text;
}

bool write_package(const std::filesystem::path& file, const std::vector<PackagePart>& parts) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const auto& [name, content] : parts) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
    // the parts must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (source == nullptr) {
      zip_discard(archive);
      return false;
    }
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when adding succeeds; after a failure it must be
      // freed here.
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    return false;
  }
  return true;
}

std::vector<PackagePart> read_package(const std::filesystem::path& file) {
  std::vector<PackagePart> parts;
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return parts;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    const auto index = static_cast<zip_uint64_t>(i);
    // Entries whose details or data cannot be read are skipped, so the list can be shorter than
    // the archive.
    if (zip_stat_index(archive, index, 0, &stat) != 0) continue;
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (entry == nullptr) continue;
    std::string content(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t n = zip_fread(entry, content.data(), content.size());
    zip_fclose(entry);
    if (n < 0) continue;
    // Cuts the zero padding when fewer bytes arrive than the entry's recorded size.
    content.resize(static_cast<std::size_t>(n));
    parts.emplace_back(stat.name, std::move(content));
  }
  zip_discard(archive);
  return parts;
}

}  // namespace QuorlitexFuzz
