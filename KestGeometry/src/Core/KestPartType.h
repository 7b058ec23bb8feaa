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

namespace KestGeometry {

// --- part type values ---
// Range tests are made on the value as unsigned, so negative values are never in range.

// The stored part type as the session readers take it: 7 and 8 trade places; values outside
// 0..9 become 0 (Default).
int translate_part_type(int type);
inline KestPartType translate_part_type(KestPartType type) {
  return static_cast<KestPartType>(translate_part_type(static_cast<int>(type)));
}
// The same mapping, for the part views and the component file writer.
int translate_part_type_for_view(int type);
// 5..9: board-derived parts and placed board components.
bool is_ecad_related_part_type(int type);
// 5, 7, 8 and 9 (not the placed component 6).
bool is_ecad_part_type(int type);
// The name the part views show: "Default", "Rivet", "Screw", "Spring", "Convex", "ECAD",
// "ECAD Component", else "Unknown".
const char* part_type_name(int type);
// --- end of part type values ---

}  // namespace KestGeometry
