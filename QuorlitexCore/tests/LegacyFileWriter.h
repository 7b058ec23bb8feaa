#pragma once
// Writes old session files field by field, for the tests of the old-format reader. Every
// field end is recorded so that a test can cut the file after each field.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QuorlitexCoreTest {

class LegacyBytes {
 public:
  std::string bytes;
  std::vector<std::size_t> field_ends;

  template <class T>
  LegacyBytes& put(T v) {
    char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    bytes.append(raw, sizeof(T));
    return mark();
  }
  LegacyBytes& i32(std::int32_t v) { return put(v); }
  LegacyBytes& i64(std::int64_t v) { return put(v); }
  LegacyBytes& u8(std::uint8_t v) { return put(v); }
  LegacyBytes& f64(double v) { return put(v); }
  LegacyBytes& flag(bool v) { return i32(v ? 1 : 0); }
  LegacyBytes& raw(const std::string& text) {
    bytes += text;
    return mark();
  }
  LegacyBytes& narrow(const std::string& text) {
    put(static_cast<std::int32_t>(text.size()));
    return raw(text);
  }
  LegacyBytes& wide(const std::wstring& text) {
    put(static_cast<std::int32_t>(text.size()));
    for (wchar_t c : text) put(static_cast<std::uint16_t>(c));
    return *this;
  }
  LegacyBytes& append(const LegacyBytes& other) {
    const std::size_t base = bytes.size();
    bytes += other.bytes;
    for (std::size_t end : other.field_ends) field_ends.push_back(base + end);
    return *this;
  }

 private:
  LegacyBytes& mark() {
    field_ends.push_back(bytes.size());
    return *this;
  }
};

// Format version and the version text that names it: the table text, or the text of the
// band with an explicit version from 18 on.
inline const char* legacy_text_for(int version) {
  static const char* const kTexts[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "2.0", "2.1", "2.2",
                                       "2.3", "2.4", "2.5", "2.6", "2.7", "2.8", "2.9", "3.0", "3.1"};
  if (version < 18) return kTexts[version];
  if (version < 24) return "3.2";
  if (version < 32) return "3.3";
  if (version < 42) return "3.4";
  return "3.5";
}

struct LegacyHeader {
  std::string magic = "QXS";
  int version = 55;
  std::string text;  // empty: the text of `version`
  int data_version = 7;
  int mesh_state = 2;
  std::string name = "Old Session";
  LegacyBytes meta;           // empty: block version 0
  LegacyBytes documentation;  // empty: no layout
  bool empty_sections = true;  // an empty mesh (when present) and no parts follow
};

// The geometry sections of a session without geometry: the compact mesh and surfaces when
// the state is above 2 or the version below 6, then no parts, components or assemblies.
inline void write_legacy_empty_sections(LegacyBytes& out, int version, int state) {
  if (state > 2 || version < 6) {
    out.i32(0).i32(0).i32(0);
    for (int i = 0; i < 6; ++i) out.f64(0);
    if (state > 2 && version >= 6) out.i32(0);  // related half-edges
    if (state > 2 && version >= 6) out.i32(0);  // related vertices
    out.i32(0);                                 // surfaces
    if (version >= 2 && version <= 5) out.i32(0);
    if (version >= 4 && version <= 5) out.i32(0);
  }
  out.i32(0);  // parts
  if (version >= 6 || (version == 5 && state < 3)) out.i32(0);  // components
  if (version >= 14) out.i32(0);                                 // assemblies
  if (version < 6) out.i32(0);                                   // old volumes
}

inline LegacyBytes write_legacy_header(const LegacyHeader& h) {
  LegacyBytes out;
  out.raw(h.magic);
  const std::string text = h.text.empty() ? legacy_text_for(h.version) : h.text;
  out.raw(text);
  if (text >= "3.2" && text <= "3.5" && text.size() == 3) out.i32(h.version);
  if (h.version >= 21) out.u8(0x5a);
  if (h.version >= 6) out.i32(h.data_version);
  out.i32(h.mesh_state);
  if (h.version >= 12) out.narrow(h.name);
  if (h.version >= 16) {
    if (h.meta.bytes.empty())
      out.i32(0);
    else
      out.append(h.meta);
  }
  if (h.version >= 17) {
    if (h.documentation.bytes.empty())
      out.i32(0);
    else
      out.append(h.documentation);
  }
  if (h.empty_sections) write_legacy_empty_sections(out, h.version, h.mesh_state);
  return out;
}

}  // namespace QuorlitexCoreTest
