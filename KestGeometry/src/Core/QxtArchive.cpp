/*
 * Turns the three header characters into a format number: "1.3" gives '3' - '0' + 1 = 4.
 */
#include "KestGeometry/src/Core/QxtArchive.h"

#include <stdexcept>

namespace KestGeometry {

int read_version_from_header(const std::array<char, 3>& header) {
  if (header[0] == '1' && header[1] == '.' && header[2] >= '0' && header[2] <= '5')
    return header[2] - '0' + 1;
  throw std::logic_error("Invalid readVersion");
}

}  // namespace KestGeometry
