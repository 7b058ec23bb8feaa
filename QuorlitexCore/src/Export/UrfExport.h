#pragma once
// Zuken URF result files: the paths of one printed circuit board with their nets, board
// side, conductive layers, distances and arrows, for the board design tools.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlitexCore/src/Computation/PathsFetcher.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "electrics/src/Primitives/PathSegment.h"

namespace KestElectrics {
class DomainElectricNets;
}
namespace KestGeometry {
class KestMesh;
}

namespace QuorlitexCore {

class Session;

enum class UrfGroup : int { Inner = 1, Outer = 2, Creepage = 4, Clearance = 8 };

namespace Computation {

// The board stack of a session: solder resists, board layer bodies and mounted components
// in component order.
struct OdbLayersForPathBuilder {
  std::optional<int> top_resist;
  std::optional<int> bottom_resist;
  std::map<int, int> layer_bases;  // component index -> ordinal among the layer bodies
  std::set<int> components_above;
  std::set<int> components_below;
  int bottom_layer = 1;

  explicit OdbLayersForPathBuilder(const KestGeometry::KestMesh& mesh);
};

struct PathLayers {
  int bottom_layer = 1;
  std::set<int> conductive_layers;
  std::set<int> above;
  std::set<int> below;
  bool resist_a = false;
  bool resist_b = false;

  // "A", "I", "B" in that order as they apply, quoted; "\"-\"" for none.
  std::string side() const;
};

// (component index, facing: 1 up, -1 down, 0 none) of the faces holding the primitive.
std::set<std::pair<int, int>> touching_components_for_primitive(KestElectrics::EncodedPrimitive primitive,
                                                                 const KestGeometry::KestMesh& mesh,
                                                                 const KestElectrics::VirtualNetRanges& nets);
PathLayers layers_for_path(const std::vector<KestElectrics::PathSegment>& segments, const OdbLayersForPathBuilder& model,
                           const KestGeometry::KestMesh& mesh, const KestElectrics::VirtualNetRanges& nets);

}  // namespace Computation

// Quoted ASCII: umlauts as two letters, other characters outside 32..126 and every double
// quote dropped.
std::string urf_name_text(const std::wstring& name);
// Fixed notation, 5 decimals, decimal point.
std::string urf_number_text(double value);
// "\"YYYY/MM/DD hh:mm:ss\"".
std::string urf_date_text(const std::tm& local_time);
std::string urf_zoom_area_line(const std::vector<KestElectrics::PathSegment>& segments);
std::string urf_arrow_lines(const std::vector<KestElectrics::PathSegment>& segments);

// Only printed circuit boards with one root assembly, untransformed layer bodies and the
// component order above / resist / layers / resist / below.
bool can_export_urf(const Session& session);

// Writes the file (CR LF line ends). False when the file cannot be opened or written.
// `export_time` is the local time written into the file; none: now.
bool write_urf_file(const std::wstring& path, Computation::ResultsExportConfiguration configuration,
                    const Session& session, const std::vector<KestElectrics::Context>& contexts,
                    const KestElectrics::DomainElectricNets& nets,
                    std::unique_ptr<Computation::PathsFetcher> paths,
                    std::unique_ptr<Computation::RequirementsFetcher> requirements, std::wstring_view version,
                    std::optional<std::tm> export_time = std::nullopt);

}  // namespace QuorlitexCore
