/*
 * Writes vectors and index triples as bracketed text, slashes for the vector types and commas for
 * loose integers, returning the stream so calls can be chained.
 */
#include "foundation/math/Vector.h"

#include <ostream>

namespace KestMath {

std::wostream& write_vec3(std::wostream& out, const Vec3d& v) {
  out << L"(" << v.x << L"/" << v.y << L"/" << v.z << L")";
  return out;
}

std::wostream& write_vec3i(std::wostream& out, const Vec3i& v) {
  out << L"(" << v.i << L"/" << v.j << L"/" << v.k << L")";
  return out;
}

std::wostream& write_uint3(std::wostream& out, uint32_t a, uint32_t b, uint32_t c) {
  out << L"(" << a << L", " << b << L", " << c << L")";
  return out;
}

}  // namespace KestMath
