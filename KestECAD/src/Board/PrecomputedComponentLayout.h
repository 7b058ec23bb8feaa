#pragma once
// Shared by the reader and the writer of component files: the up-axis codes and the rigid
// matrices of the up-axis table.

#include <algorithm>
#include <cstdint>

#include "foundation/math/Matrix.h"

namespace quorlitex::qxe {

// The header stores the up axis + 10; very old files stored 0 for y and 1 for z. Codes
// below the smallest int + 10 (no axis either way) give the smallest int.
inline std::int32_t axis_from_code(std::int32_t code) {
  if (code == 0) return 1;
  if (code == 1) return 2;
  return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{code} - 10, INT32_MIN));
}
inline std::int32_t code_from_axis(std::int32_t axis) { return axis + 10; }

// [R | t]: R turns the chosen model axis into +z, t moves the offset plane onto z = 0.
KestMath::Matrix4x4 up_axis_matrix(std::int32_t axis, double offset);

// The alignment that files before version 4 imply: rows (row i of R transposed, -t_i).
KestMath::Matrix4x4 derived_alignment(std::int32_t axis, double offset);

}  // namespace quorlitex::qxe
