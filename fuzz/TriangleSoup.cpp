/*
 * Decodes any byte string into a small solid body and encodes chosen bodies into such bytes.
 * decode_soup draws everything from one ByteReader, so header, surfaces, vertices and triangles
 * must be read in exactly the order encode_soup writes them. Counts and indices are reduced to
 * their ranges rather than refused.
 */
#include "fuzz/TriangleSoup.h"

#include <cstring>

namespace QuorlitexFuzz {

namespace {

inline constexpr std::size_t kMaxVertices = 48;

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
  // Byte 254 is -2 as a signed byte and gives -0.5; the range is -32 to 31.75.
  double small() { return static_cast<std::int8_t>(byte()) / 4.0; }
  // Takes eight bytes in the host's byte order; any bit pattern can result, including NaN and
  // infinities.
  double raw() {
    std::uint8_t bytes[8];
    for (auto& b : bytes) b = byte();
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  std::size_t remaining() const { return m_position < m_size ? m_size - m_position : 0; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_position = 0;
};

}  // namespace

KestGeometry::SolidBody decode_soup(const std::uint8_t* data, std::size_t size) {
  using KestGeometry::Vec3;
  ByteReader in(data, size);
  KestGeometry::SolidBody body;
  body.id = 0;
  body.name = "fuzz";
  const std::size_t vertex_count = 1 + in.byte() % kMaxVertices;
  const std::uint8_t flags = in.byte();
  const bool raw = (flags & 1) != 0;
  // Flags 5 (binary 101) mean raw coordinates and 1 + 2 = 3 surfaces.
  const std::size_t surface_count = 1 + ((flags >> 1) & 3);

  for (std::size_t j = 0; j < surface_count; ++j) {
    KestGeometry::Surface s;
    s.id = static_cast<int>(j);
    s.tag = -1;
    const std::uint8_t type = in.byte();
    // Type byte 10 gives 3, while 254 gives -2, so the upper 32 byte values yield types -32 to -1.
    s.type = static_cast<KestGeometry::SurfaceType>(type < 224 ? type % 7
                                                               : static_cast<std::int8_t>(type));
    // Separate variables fix the reading order, which constructor arguments would leave
    // unspecified.
    const double x = in.small(), y = in.small(), z = in.small();
    s.axis = Vec3(x, y, z);
    s.radius = in.byte() / 8.0;
    body.surfaces.push_back(s);
  }
  for (std::size_t i = 0; i < vertex_count; ++i) {
    const double x = raw ? in.raw() : in.small();
    const double y = raw ? in.raw() : in.small();
    const double z = raw ? in.raw() : in.small();
    body.vertices.emplace_back(x, y, z);
  }
  // Each pass uses at least one byte, so the loop ends. One to three leftover bytes still make a
  // triangle, its missing indices read as zero.
  while (in.remaining() > 0) {
    KestGeometry::BodyTriangle t;
    for (int& v : t.vertices) v = static_cast<int>(in.byte() % vertex_count);
    t.surface = static_cast<int>(in.byte() % surface_count);
    body.triangles.push_back(t);
  }
  return body;
}

std::vector<std::uint8_t> encode_soup(const std::vector<std::array<int, 3>>& quarter_points,
                                      const std::vector<std::array<int, 5>>& surfaces,
                                      const std::vector<std::array<int, 4>>& triangles) {
  const auto byte = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
  std::vector<std::uint8_t> out;
  // Expects 1 to 48 points: 3 points store 2, which decodes as 1 + 2.
  out.push_back(byte(static_cast<int>(quarter_points.size()) - 1));
  // Expects 1 to 4 surfaces. The shift leaves bit 0 clear, so decoding takes coordinates as single
  // signed bytes.
  out.push_back(byte((static_cast<int>(surfaces.size()) - 1) << 1));
  for (const auto& surface : surfaces) {
    for (int c : surface) out.push_back(byte(c));
  }
  for (const auto& p : quarter_points) {
    for (int c : p) out.push_back(byte(c));
  }
  for (const auto& t : triangles) {
    for (int v : t) out.push_back(byte(v));
  }
  return out;
}

}  // namespace QuorlitexFuzz
