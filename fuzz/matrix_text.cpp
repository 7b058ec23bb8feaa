// Transformation-matrix text files of the positioning tool, read as the tool reads them
// (UTF-8 text into the matrix parser).
//
// Checks: any text is refused or accepted without a crash; an accepted matrix is finite,
// has unit columns and a last row of 0 0 0 1.

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>

#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  KestMath::Matrix4x4 m;
  if (!quorlitex::parse_transformation_matrix(text, m)) return 0;
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) require(std::isfinite(m(r, c)), "an accepted matrix holds a value that is not finite");
  for (std::size_t c = 0; c < 3; ++c) {
    const double length = std::sqrt(m(0, c) * m(0, c) + m(1, c) * m(1, c) + m(2, c) * m(2, c));
    require(std::fabs(length - 1.0) < 1e-9, "an accepted matrix has a column that is not of unit length");
  }
  require(m(3, 0) == 0.0 && m(3, 1) == 0.0 && m(3, 2) == 0.0 && m(3, 3) == 1.0,
          "an accepted matrix has another last row");
  return 0;
}
