#pragma once

namespace KestGeometry {

// Kind of a part; stored as a 32-bit int. 5, 7, 8 and 9 are board-derived parts, 6 a placed
// board component. Stored values outside 0..9 can occur in files and are kept as read.
enum class KestPartType : int {
  Default = 0,
  Rivet = 1,
  Screw = 2,
  Spring = 3,
  Convex = 4,
  Ecad = 5,
  EcadComponent = 6,
  Ecad7 = 7,
  Ecad8 = 8,
  Ecad9 = 9,
};

}  // namespace KestGeometry
