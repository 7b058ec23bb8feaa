#include "QuorlitexCore/src/IO/DocumentationImporterDummy.h"

#include <cstring>

namespace QuorlitexCore::IO {
namespace {

// Sections nest through group elements; a damaged block must not run the stack out.
constexpr int kDocuMaxDepth = 256;

template <class T>
bool docu_read(std::istream& s, T& v) {
  char raw[sizeof(T)];
  if (!s.read(raw, sizeof(T))) return false;
  std::memcpy(&v, raw, sizeof(T));
  return true;
}


bool docu_skip_bytes(std::istream& s, std::int64_t n) {
  if (n < 0) return false;
  if (n == 0) return true;
  s.ignore(static_cast<std::streamsize>(n));
  return s.gcount() == n && !s.bad();
}

bool docu_byte(std::istream& s) {
  std::uint8_t b;
  return docu_read(s, b);
}

bool docu_i32(std::istream& s, std::int32_t& v) { return docu_read(s, v); }

bool docu_string(std::istream& s) {
  std::int32_t n;
  return docu_i32(s, n) && docu_skip_bytes(s, static_cast<std::int64_t>(n) * 2);
}

bool docu_strings(std::istream& s, std::int64_t m) {
  if (m < 0) return false;
  for (std::int64_t i = 0; i < m; ++i)
    if (!docu_string(s)) return false;
  return true;
}

bool docu_ints(std::istream& s, int n) {
  std::int32_t v;
  for (int i = 0; i < n; ++i)
    if (!docu_i32(s, v)) return false;
  return true;
}

bool docu_raw_block(std::istream& s) {
  std::int32_t b;
  return docu_i32(s, b) && docu_skip_bytes(s, b);
}

bool docu_section(std::istream& s, int depth);

bool docu_element(std::istream& s, int kind, int depth) {
  std::int64_t m;
  switch (kind) {
    case 2:
      return skip_docu_element_header(s) && docu_section(s, depth + 1);
    case 3:
      return skip_docu_table(s);
    case 4:
      return skip_docu_element_header(s) && docu_string(s);
    case 5:
      return skip_docu_image(s);
    case 6:
      return skip_docu_element_header(s) && docu_string(s) && docu_byte(s);
    case 7:
    case 9:
      return skip_docu_element_header(s) && docu_read(s, m) && docu_strings(s, m) && docu_ints(s, 1);
    case 8:
    case 11:
      return skip_docu_element_header(s);
    case 10:
      return skip_docu_pdf(s);
    default:
      return false;
  }
}

bool docu_section(std::istream& s, int depth) {
  if (depth > kDocuMaxDepth) return false;
  std::int64_t children;
  if (!docu_byte(s) || !docu_read(s, children) || children < 0) return false;
  for (std::int64_t i = 0; i < children; ++i) {
    std::uint8_t tag;
    if (!docu_read(s, tag) || !docu_element(s, docu_kind_from_tag(tag), depth)) return false;
  }
  return docu_byte(s);
}

bool docu_cell(std::istream& s, int kind) {
  switch (kind) {
    case 12:
      return skip_docu_cell_header(s) && docu_string(s);
    case 13:
      return skip_docu_image_cell(s);
    case 14:
      return skip_docu_images_cell(s);
    case 15:
      return skip_docu_cell_header(s);
    default:
      return false;
  }
}

}  // namespace

int docu_kind_from_tag(std::uint8_t tag) {
  static constexpr std::uint8_t kTags[] = {1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 50, 51, 59, 52};
  for (int i = 0; i < 15; ++i)
    if (kTags[i] == tag) return i + 1;
  return 0;
}

bool skip_docu_section(std::istream& s) { return docu_section(s, 0); }

bool skip_docu_element_header(std::istream& s) {
  return docu_byte(s) && docu_string(s) && docu_byte(s) && docu_skip_bytes(s, 9);
}

bool skip_docu_image(std::istream& s) {
  return skip_docu_element_header(s) && docu_byte(s) && docu_string(s) && docu_ints(s, 3) &&
         docu_raw_block(s) && docu_ints(s, 1);
}

bool skip_docu_pdf(std::istream& s) {
  return skip_docu_element_header(s) && docu_string(s) && docu_string(s) && docu_raw_block(s);
}

bool skip_docu_table(std::istream& s) {
  std::int64_t rows;
  std::uint8_t b;
  if (!skip_docu_element_header(s) || !docu_ints(s, 1) || !docu_read(s, b) || !docu_ints(s, 2) ||
      !docu_read(s, rows) || rows < 0)
    return false;
  for (std::int64_t r = 0; r < rows; ++r) {
    std::int64_t cells;
    if (!docu_read(s, cells) || cells < 0) return false;
    for (std::int64_t c = 0; c < cells; ++c) {
      std::uint8_t tag;
      if (!docu_read(s, tag) || !docu_cell(s, docu_kind_from_tag(tag))) return false;
    }
  }
  return true;
}

bool skip_docu_cell_header(std::istream& s) { return docu_string(s) && docu_byte(s); }

bool skip_docu_image_cell(std::istream& s) {
  std::int64_t m;
  return skip_docu_cell_header(s) && docu_ints(s, 1) && docu_byte(s) && docu_read(s, m) &&
         docu_strings(s, m) && docu_ints(s, 1) && docu_byte(s) && docu_string(s);
}

bool skip_docu_images_cell(std::istream& s) {
  std::int64_t k;
  if (!skip_docu_cell_header(s) || !docu_read(s, k) || k < 0 || !docu_ints(s, 1)) return false;
  if (!docu_strings(s, k) || !docu_strings(s, k)) return false;
  for (std::int64_t i = 0; i < k; ++i)
    if (!docu_ints(s, 1)) return false;
  return true;
}

std::ostream& DocumentationImporterDummy::write_layout(std::ostream& stream) {
  const std::int32_t none = 0;
  return stream.write(reinterpret_cast<const char*>(&none), sizeof none);
}

bool DocumentationImporterDummy::skip_layout(std::istream& s, bool& present) {
  std::int32_t flag;
  present = false;
  if (!docu_i32(s, flag)) return false;
  present = flag != 0;
  if (!present) return true;
  char magic[3];
  std::int32_t version;
  std::int64_t chapters;
  if (!s.read(magic, 3) || std::memcmp(magic, "QXD", 3) != 0) return false;
  if (!docu_i32(s, version) || version != 1) return false;
  if (!docu_read(s, chapters) || chapters < 0) return false;
  for (std::int64_t i = 0; i < chapters; ++i) {
    std::uint8_t tag;
    if (!docu_read(s, tag) || docu_kind_from_tag(tag) != 1) return false;
    if (!skip_docu_section(s) || !docu_string(s) || !docu_byte(s)) return false;
  }
  return true;
}

}  // namespace QuorlitexCore::IO
