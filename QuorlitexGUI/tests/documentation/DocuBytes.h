#pragma once
// Hand-made layout streams for the documentation tests.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorlitex::testing {

class DocuBytes {
 public:
  DocuBytes& u8(std::uint8_t v) {
    bytes.push_back(static_cast<char>(v));
    return *this;
  }
  DocuBytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  DocuBytes& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  DocuBytes& raw(std::string_view s) {
    bytes.append(s);
    return *this;
  }
  DocuBytes& str(std::u16string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) u8(static_cast<std::uint8_t>(c & 0xFF)).u8(static_cast<std::uint8_t>(c >> 8));
    return *this;
  }
  // Presence 1, "QXD", version 1 and the chapter count.
  DocuBytes& envelope(std::uint64_t chapters) { return u32(1).raw("QXD").u32(1).u64(chapters); }
  // Kind tag, name, role tag and the nine flags: shown, the seven locks (only "no tools
  // menu" set, as for a new element) and included.
  DocuBytes& element_part(std::uint8_t kind_tag, std::u16string_view name, std::uint8_t role_tag) {
    u8(kind_tag).str(name).u8(role_tag).u8(1);
    for (int i = 0; i < 7; ++i) u8(i == 5 ? 1 : 0);
    return u8(1);
  }
  // Chapter tag, section kind 1 and the child count; the children follow.
  DocuBytes& chapter_head(std::uint64_t children) { return u8(1).u8(1).u64(children); }
  // Fixed flag, name and included flag.
  DocuBytes& chapter_tail(std::u16string_view name) { return u8(0).str(name).u8(1); }
  DocuBytes& text(std::u16string_view name, std::uint8_t role_tag, std::u16string_view text) {
    u8(11).element_part(11, name, role_tag);
    return str(text);
  }

  std::string bytes;
};

}  // namespace quorlitex::testing
