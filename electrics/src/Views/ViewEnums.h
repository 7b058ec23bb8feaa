#pragma once
// View values that the session and its files carry.

#include <cstdint>

namespace KestElectrics {

// The direction a cutting plane faces; 0: no axis (an empty preview plane).
enum CuttingAxis : std::int32_t {
  NoAxis = 0,
  PlusX = 1,
  PlusY = 2,
  PlusZ = 3,
  MinusX = 4,
  MinusY = 5,
  MinusZ = 6,
};

enum ProjectionType : std::int32_t { Perspective = 0, Orthographic = 1 };

}  // namespace KestElectrics
