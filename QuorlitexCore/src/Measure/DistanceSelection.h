#pragma once
// What the measuring tool picks: the selection modes with their prompts, the selections
// themselves (ordered by kind) and the texts the tool shows.

#include <cstdint>
#include <string>
#include <variant>

#include "foundation/math/Vector.h"

namespace QuorlitexCore {

enum class DistanceSelectionMode : std::int32_t {
  Point = 0,
  Edge = 1,
  Line = 2,
  Plane = 3,
  Surface = 4,
  Component = 5,
  ElectricNet = 6,
  Polyline = 7,
};

// The prompt of a mode value; empty for a value outside the table.
std::string distance_mode_prompt(int mode);

namespace distance_selection {
using Vec3 = KestMath::Vec3Prototype<double>;
struct None {};
struct SelectedPoint {
  Vec3 position;
};
struct SelectedEdge {
  Vec3 start;
  Vec3 end;
};
struct SelectedLine {
  Vec3 point_a;
  Vec3 point_b;
};
struct SelectedPlane {
  std::int32_t global_brep = -1;
  Vec3 origin;
  Vec3 normal;
};
struct SelectedSurface {
  std::int32_t global_brep = -1;
};
struct SelectedComponent {
  std::int32_t component = -1;
};
struct SelectedElectricNet {
  std::int32_t net = -1;
};
}  // namespace distance_selection

using distance_selection::SelectedComponent;
using distance_selection::SelectedEdge;
using distance_selection::SelectedElectricNet;
using distance_selection::SelectedLine;
using distance_selection::SelectedPlane;
using distance_selection::SelectedPoint;
using distance_selection::SelectedSurface;

// The alternative's index is the selection's kind.
using DistanceSelection =
    std::variant<distance_selection::None, SelectedPoint, SelectedEdge, SelectedLine, SelectedPlane,
                 SelectedSurface, SelectedComponent, SelectedElectricNet>;

inline int selection_kind(const DistanceSelection& s) { return static_cast<int>(s.index()); }
inline bool is_selected(const DistanceSelection& s) { return s.index() != 0; }

// Same kind and, for points, edges, lines and planes, every coordinate within 1e-5 (stored
// order; a plane's brep is not compared); equal indices for the others.
bool same_selection(const DistanceSelection& a, const DistanceSelection& b);

struct DistanceToolTexts {
  std::string distance_text;
  std::string prompt_text;
};

}  // namespace QuorlitexCore
