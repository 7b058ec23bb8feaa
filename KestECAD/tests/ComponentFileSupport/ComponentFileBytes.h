#pragma once
// Component files (.qxe) built byte by byte for the tests: every field is logged with the
// failure code the reader gives when that field cannot be read, so a file's truncation
// table and the place of any field come from the same description.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/math/Matrix.h"

namespace ComponentFileTest {

class FieldBytes {
 public:
  struct Field {
    std::size_t begin;
    std::size_t end;
    int code;
  };

  template <class T>
  void put(T value, int code) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    add(std::string(raw, sizeof(T)), code);
  }
  void i32(std::int32_t v, int code) { put(v, code); }
  void f64(double v, int code) { put(v, code); }
  void byte(std::uint8_t v, int code) { put(v, code); }
  void vec3(double x, double y, double z, int cx, int cy, int cz) {
    f64(x, cx);
    f64(y, cy);
    f64(z, cz);
  }
  void matrix(const KestMath::Matrix4x4& m, int code) {
    for (double e : m.elements()) f64(e, code);
  }
  // Count, then 2 bytes per unit; the text's code is the count's + 11.
  void wide(const std::u16string& text, int count_code) {
    i32(static_cast<std::int32_t>(text.size()), count_code);
    for (char16_t u : text) put(static_cast<std::uint16_t>(u), count_code + 11);
  }
  void narrow(const std::string& text, int count_code, int text_code) {
    i32(static_cast<std::int32_t>(text.size()), count_code);
    if (!text.empty()) add(text, text_code);
  }
  void raw(const std::string& bytes, int code) { add(bytes, code); }

  // The code of the field that holds byte `at`.
  int code_at(std::size_t at) const {
    for (const Field& f : fields) {
      if (at >= f.begin && at < f.end) return f.code;
    }
    throw std::out_of_range("no field holds the byte");
  }
  // Start of the n-th field (from 0) with the code.
  std::size_t offset_of(int code, int n = 0) const {
    for (const Field& f : fields) {
      if (f.code == code && n-- == 0) return f.begin;
    }
    throw std::out_of_range("no such field");
  }
  // A copy with the int32 at `at` replaced.
  std::string with_i32(std::size_t at, std::int32_t value) const {
    std::string copy = out;
    std::memcpy(copy.data() + at, &value, 4);
    return copy;
  }

  std::string out;
  std::vector<Field> fields;

 private:
  void add(const std::string& bytes, int code) {
    fields.push_back({out.size(), out.size() + bytes.size(), code});
    out += bytes;
  }
};

// A version 5 file with one of everything: one attribute, one table component and part with
// one surface pair, one instance and one part mesh of one vertex, half-edge, face and surface,
// each list holding one reference. Values are chosen to be told apart.
inline FieldBytes single_element_file() {
  FieldBytes b;
  b.raw("qxe", 419);
  b.i32(5, 431);
  b.wide(u"src/part.step", 442);
  b.put(std::int64_t{1700000000}, 462);
  b.narrow("0123456789abcdef0123456789abcdef", 470, 483);
  b.wide(u"", 496);
  b.i32(12, 520);  // z
  b.f64(0.25, 537);
  b.i32(100, 542);
  b.i32(1, 549);
  b.wide(u"SOIC8", 557);
  KestMath::Matrix4x4 alignment;
  alignment(0, 3) = 7.0;
  b.matrix(alignment, 581);
  // Tables.
  b.i32(1, 607);
  b.byte(1, 617);
  b.i32(0, 622);
  b.matrix(KestMath::Matrix4x4(), 627);
  b.i32(1, 634);
  b.narrow("body", 644, 655);
  b.byte(1, 665);
  b.i32(600, 678);
  b.i32(6, 684);
  b.i32(1, 691);
  b.i32(1, 702);
  b.i32(-1, 708);
  // Geometry.
  b.wide(u"Chip", 722);
  b.i32(1, 744);
  b.vec3(1.5, 2.5, 3.5, 753, 753, 753);
  b.i32(0, 758);
  KestMath::Matrix4x4 placement;
  placement(1, 3) = 2.0;
  b.matrix(placement, 763);
  b.i32(1, 771);
  b.i32(1, 787);
  b.i32(1, 792);
  b.i32(1, 797);
  b.i32(1, 802);
  b.i32(600, 807);
  // Vertex.
  b.vec3(0.5, -0.5, 1.0, 822, 827, 832);
  b.i32(0, 838);
  b.i32(1, 844);
  b.i32(0, 851);
  // Half-edge.
  b.i32(0, 864);
  b.i32(0, 869);
  b.i32(0, 874);
  b.byte(1, 879);
  b.i32(0, 884);
  b.i32(-1, 889);
  b.i32(1, 895);
  b.i32(0, 902);
  // Face.
  b.i32(0, 915);
  b.i32(-1, 920);
  b.i32(7, 925);
  b.vec3(0.0, 0.0, 1.0, 930, 935, 940);
  b.i32(0, 945);
  b.i32(1, 950);
  b.i32(1, 956);
  b.i32(0, 963);
  // Surface.
  b.vec3(0.0, 0.0, 1.0, 976, 981, 986);
  b.vec3(0.0, 0.0, 0.5, 991, 996, 1001);
  b.f64(2.0, 1006);
  b.f64(3.0, 1011);
  b.byte(1, 1016);
  b.i32(1, 1021);
  b.vec3(-1.0, -2.0, -3.0, 1027, 1032, 1037);
  b.i32(175, 1042);
  b.i32(1, 1048);
  b.i32(0, 1055);
  return b;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write the test file");
}

}  // namespace ComponentFileTest
