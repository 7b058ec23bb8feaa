#pragma once
// The input of the part-mesh fuzz target: a small solid body decoded from bytes.
//
//   byte 0     vertex count - 1 (modulo 48)
//   byte 1     bit 0: coordinates as raw doubles, else one signed byte each in quarter
//              units; bits 1-2: surface count - 1
//   5 bytes    per surface: type (below 224 modulo 7, else the signed byte, as files may
//              carry unknown types), the axis as three signed bytes, the radius in eighths
//   vertices   three coordinates each
//   4 bytes    per triangle, to the end: three vertex indices (modulo the vertex count) and
//              a surface index (modulo the surface count)
// Bytes missing before the triangles read as zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"

namespace QuorlitexFuzz {

KestGeometry::SolidBody decode_soup(const std::uint8_t* data, std::size_t size);

// The bytes of a body with integer quarter-unit coordinates (each in -128..127), surfaces
// (type, axis in quarter units, radius in eighths) and triangles (three vertex indices and a
// surface index).
std::vector<std::uint8_t> encode_soup(const std::vector<std::array<int, 3>>& quarter_points,
                                      const std::vector<std::array<int, 5>>& surfaces,
                                      const std::vector<std::array<int, 4>>& triangles);

}  // namespace QuorlitexFuzz
