#pragma once
// Which components matter for a path: those whose insulating faces it runs over or bends
// around, reduced to the fewest that cover every part of it, with the worst CTI of each, and
// the conductors it passes.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Primitives/PathSegment.h"

namespace KestElectrics {
class ElectricNet;
}

namespace QuorlitexCore {

class Session;

// One vertex of a path seen as runs of connected segments. Face lists are sorted by id.
struct PathNode {
  static constexpr int kRunStart = 0;
  static constexpr int kRunEnd = 1;
  static constexpr int kInner = 2;

  KestGeometry::Vec3 position;
  std::vector<const KestGeometry::kest_Face*> faces_at;     // around the node's primitive
  int kind = kInner;
  std::vector<const KestGeometry::kest_Face*> faces_along;  // shared with the next node
};

struct PathComponentDetails {
  std::map<int, int> component_worst_cti;  // component -> smallest CTI along the path, -1 none
  std::set<int> touched_virtual_net_nets;
};

std::vector<PathNode> build_path_nodes(const std::vector<KestElectrics::PathSegment>& segments,
                                       const Session& session, const std::vector<KestElectrics::ElectricNet>& nets);

// The components of the faces with the smallest CTI; empty for no faces.
std::set<int> components_of_worst_cti_faces(const std::vector<const KestGeometry::kest_Face*>& faces);
std::set<int> get_involved_component_ids_bending_the_path_with_worst_cti(const std::vector<PathNode>& nodes);
std::vector<std::set<int>> get_involved_component_ids_of_worst_cti_per_segment(const std::vector<PathNode>& nodes);
// The smallest set holding the bending set and one element of every per-segment set.
std::set<int> choose_involved_components(const std::set<int>& bending, const std::vector<std::set<int>>& per_segment);
std::set<int> get_involved_component_ids(const std::vector<PathNode>& nodes);
std::map<int, int> get_involved_component_ids_optimized_for_bend_with_material(const std::vector<PathNode>& nodes);
std::set<int> intermediate_conductor_components(const std::vector<PathNode>& nodes,
                                                const std::vector<KestElectrics::ElectricNet>& nets);
std::set<int> touched_virtual_net_nets(const std::vector<KestElectrics::PathSegment>& segments, const Session& session,
                                       const std::vector<KestElectrics::ElectricNet>& nets);

PathComponentDetails build_path_details(const std::vector<KestElectrics::PathSegment>& segments,
                                        const Session& session, const std::vector<KestElectrics::ElectricNet>& nets);
// (chosen components with the passed conductors' components, touched virtual-net nets).
std::pair<std::set<int>, std::set<int>> get_involved_component_sets(
    const std::vector<KestElectrics::PathSegment>& segments, const Session& session,
    const std::vector<KestElectrics::ElectricNet>& nets);
// As above with an empty second set.
std::pair<std::set<int>, std::set<int>> get_involved_components(const std::vector<KestElectrics::PathSegment>& segments,
                                                                const Session& session,
                                                                const std::vector<KestElectrics::ElectricNet>& nets);

}  // namespace QuorlitexCore
