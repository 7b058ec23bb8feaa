#pragma once
// Conversion of the paths stored in old configurations into current results: per pair of
// old nets its clearance and creepage paths, with their user tags, comments and saved views.
// Before that, creepage path ends that the old program left on an insulating face exactly at
// a point virtual net are put back on that virtual net.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/LegacySession.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace KestElectrics {
class ElectricNet;
}

namespace QuorlitexCore::IO {

// The meaning of the members of an old stored path view (`QXS2_PathRecord`), which the old
// reader carries under neutral names. This is the one place that maps them:
//
//   label               name (UTF-8)
//   geometry[0..11]     camera position, direction, up and right, three doubles each
//   value_a             view value (the projection)
//   flag_a/b/c          the three view bytes after it (macro mode, axes, highlight)
//   value_d             flags: bit 0 hide every component but the visibility list,
//                       bit 1 every component transparent but the transparency list
//   list_a, list_b      visibility and transparency lists: n >= 0 component n, n < 0 the
//                       virtual net with id -n - 1
//   value_e             cutting axis (CuttingAxis code 0 to 6)
//   value_f             cutting position in units of 1/100000
//   flag_e/f/g          the three trailing view bytes
//   value_g             view number (the path window zoom)
//   value_b, value_c, flag_d   not used by the conversion
struct LegacyPathView {
  std::string name;
  std::array<KestMath::Vec3Prototype<double>, 4> camera{};
  std::uint32_t view_value = 0;
  std::array<bool, 3> view_bytes{};
  std::int32_t flags = 0;
  std::vector<int> visibility;
  std::vector<int> transparency;
  std::int32_t cutting_axis = 0;
  std::int32_t cutting_position = 0;
  std::array<bool, 3> trailing_bytes{};
  std::int32_t view_number = 0;
};

LegacyPathView legacy_path_view(const QXS2_PathRecord& record);

inline constexpr const char* kLegacyAssemblyViewName = "Default: Assembly View";
inline constexpr const char* kLegacyPathViewName = "Default: Path View";
// Product version given to every converted path.
inline constexpr std::int32_t kLegacyProductVersion = 3012;

// User-tag bits of an old tag: 1 0x100, 2 0x80, 3 0x40; 0 and any other value none.
ViolationIndicator legacy_user_tag(int tag);

// A saved view of the current model from an old view record; `automatic` is the old
// session's automatic visibility state -1. Listed items that name no component are skipped.
View3D::PathView convert_qxs2_path_view(const LegacyPathView& view, const VisibilityState& automatic);

// Appends the results of one old path list: every path with segments, with the groove width
// given; its comments join `results`' comment list under consecutive ids.
void convert_qxs2_paths(const Session& legacy, std::vector<PathResult>& out, ComputationResults& results,
                        const std::vector<QXS2_PairResult>& list, double groove_width);

// The results of every old configuration with results, domain by domain, stored in the
// target's results of the converted configurations; then the old documentation bytes. A
// domain without its configuration record, or a pair the configuration's matrix does not
// hold, throws std::out_of_range.
void convert_qxs2_results(QXS2_Session& legacy, Session& target);

// Re-anchors one path end: on an insulating face (no net), the first point virtual net of
// `nets` on that face within a squared distance of 1e-8 of `point` takes the end.
void anchor_on_point_virtual_net(const Session& legacy, const std::vector<KestElectrics::ElectricNet>& nets,
                                 KestElectrics::EncodedPrimitive& primitive, const KestGeometry::Vec3& point);

// Both ends of every creepage path with segments in the old configurations.
void restore_path_anchors(QXS2_Session& legacy);

}  // namespace QuorlitexCore::IO
