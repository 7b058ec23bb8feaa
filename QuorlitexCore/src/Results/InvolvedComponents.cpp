/*
 * Works out which mesh components a path of segments depends on. The segments become a list of
 * nodes, each with the faces around its point and the faces shared along the segment to the next
 * node. One pass over the nodes picks a component at each outward bend, another gives a set of
 * alternatives per segment or lone contact point, and choose_involved_components then looks for
 * the smallest set that satisfies them. The lowest face attribute counts as the worst throughout.
 */
#include "QuorlitexCore/src/Results/InvolvedComponents.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace QuorlitexCore {

namespace {

using Faces = std::vector<const KestGeometry::kest_Face*>;
using KestGeometry::Vec3;

// An absolute limit per axis, close to exact equality: from magnitude 2 upwards neighbouring
// doubles are already further apart than this, so any difference counts.
constexpr double kPointTolerance = 0x1p-52;
// Compared with the dot product of a normal and a unit direction. A face that the direction runs
// along gives about 0, and this keeps rounding noise from counting as a bend.
constexpr double kBendTolerance = 1e-4;

bool differs(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) > kPointTolerance || std::fabs(a.y - b.y) > kPointTolerance ||
         std::fabs(a.z - b.z) > kPointTolerance;
}

bool by_id(const KestGeometry::kest_Face* a, const KestGeometry::kest_Face* b) { return a->id < b->id; }

// The pointers lead into the mesh's face list, so they and every node built from them hold only
// while that list is unchanged.
Faces faces_around(KestElectrics::EncodedPrimitive primitive, const KestGeometry::KestMesh& mesh,
                   const KestElectrics::VirtualNetRanges& nets) {
  Faces faces;
  for (const int id : get_all_face_ids(primitive, mesh, nets)) faces.push_back(&mesh.m_faces[static_cast<std::size_t>(id)]);
  return faces;
}

// Both lists must be ascending by id, as set_intersection requires; faces_around keeps the order
// in which get_all_face_ids gives the ids.
Faces common(const Faces& a, const Faces& b) {
  Faces out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), by_id);
  return out;
}

bool is_zero(const Vec3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// Faces whose normal points along d (normalised) by more than the tolerance.
void collect_facing(const Faces& faces, const Vec3& d, Faces& out) {
  const Vec3 n = d.normalized();
  for (const auto* f : faces) {
    if (Vec3::dot(f->normal, n) > kBendTolerance) out.push_back(f);
  }
}

}  // namespace

// Segments A-B, B-C, D-E give A run start, B inner, C run end, D run start, E run end. A node's
// faces_along belongs to the segment that starts there, so it stays empty on a run end.
std::vector<PathNode> build_path_nodes(const std::vector<KestElectrics::PathSegment>& segments,
                                       const Session& session, const std::vector<KestElectrics::ElectricNet>& nets) {
  std::vector<PathNode> nodes;
  if (segments.empty()) return nodes;
  const KestGeometry::KestMesh& mesh = session.m_model;
  const auto virtual_nets = KestElectrics::VirtualNetRanges::of_nets(nets);
  const KestElectrics::PathSegment& first = segments.front();
  nodes.push_back({first.start, faces_around(first.start_primitive, mesh, virtual_nets), PathNode::kRunStart, {}});
  for (const KestElectrics::PathSegment& segment : segments) {
    // A jump between one segment's end and the next one's start closes the run and opens a new
    // one, so no segment is assumed between the two nodes.
    if (differs(nodes.back().position, segment.start)) {
      nodes.back().kind = PathNode::kRunEnd;
      nodes.push_back({segment.start, faces_around(segment.start_primitive, mesh, virtual_nets), PathNode::kRunStart, {}});
    }
    Faces end_faces = faces_around(segment.end_primitive, mesh, virtual_nets);
    // Has to be done before the push below, while the back node is still the segment's start and
    // end_faces has not been moved away.
    nodes.back().faces_along = common(nodes.back().faces_at, end_faces);
    nodes.push_back({segment.end, std::move(end_faces), PathNode::kInner, {}});
  }
  nodes.back().kind = PathNode::kRunEnd;
  return nodes;
}

// Ties are all kept: attributes 3, 1, 1 on components 5, 8, 9 give {8, 9}.
std::set<int> components_of_worst_cti_faces(const Faces& faces) {
  std::set<int> out;
  if (faces.empty()) return out;
  int worst = INT_MAX;
  for (const auto* f : faces) worst = std::min(worst, f->attribute);
  for (const auto* f : faces) {
    if (f->attribute == worst) out.insert(f->component);
  }
  return out;
}

// Finds where the path goes over an outward edge. Travelling along +x on a top face and then down
// a side with normal +x, the side faces the incoming direction and the top faces back from the
// next node, so both are collected. At an inward corner the wall's normal is -x, the dot product
// is negative and nothing is collected.
std::set<int> get_involved_component_ids_bending_the_path_with_worst_cti(const std::vector<PathNode>& nodes) {
  std::set<int> result;
  for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
    const PathNode& node = nodes[i];
    if (node.kind != PathNode::kInner) continue;
    const PathNode& previous = nodes[i - 1];
    const PathNode& next = nodes[i + 1];
    Faces collected;
    const Vec3 d1 = node.position - previous.position;
    // A segment of zero length has no direction to normalise, so it adds no faces.
    if (!is_zero(d1)) collect_facing(node.faces_along, d1, collected);
    const Vec3 d2 = node.position - next.position;
    if (!is_zero(d2)) collect_facing(previous.faces_along, d2, collected);
    if (collected.empty()) continue;
    const std::set<int> worst = components_of_worst_cti_faces(collected);
    // One component per bend; with equal worst attributes the lowest index is taken.
    if (!worst.empty()) result.insert(*worst.begin());
  }
  return result;
}

std::vector<std::set<int>> get_involved_component_ids_of_worst_cti_per_segment(const std::vector<PathNode>& nodes) {
  std::vector<std::set<int>> sets;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const PathNode& node = nodes[i];
    if (!node.faces_along.empty()) sets.push_back(components_of_worst_cti_faces(node.faces_along));
    if (node.faces_at.empty()) continue;
    const bool run_end = node.kind == PathNode::kRunStart || node.kind == PathNode::kRunEnd;
    // An inner node whose segments on both sides share no face along them: the point's own faces
    // are then the only trace of the contact.
    const bool bare_inner = node.kind == PathNode::kInner && i > 0 && i + 1 < nodes.size() &&
                            nodes[i - 1].faces_along.empty() && node.faces_along.empty();
    if (run_end || bare_inner) sets.push_back(components_of_worst_cti_faces(node.faces_at));
  }
  return sets;
}

// Finds a smallest set that contains `bending` and at least one member of each non-empty set. A
// candidate that already meets a set is kept, otherwise it branches once per member. From {4} with
// {1,2} and {2,3}: first {1,4} and {2,4}, then {1,2,4}, {1,3,4} and the unchanged {2,4}, which
// wins.
std::set<int> choose_involved_components(const std::set<int>& bending, const std::vector<std::set<int>>& per_segment) {
  std::vector<std::set<int>> candidates{bending};
  for (const std::set<int>& s : per_segment) {
    if (s.empty()) continue;
    std::vector<std::set<int>> next;
    std::set<std::set<int>> seen;  // equal candidates lead to equal results: keep the first
    const auto add = [&](std::set<int> c) {
      if (seen.insert(c).second) next.push_back(std::move(c));
    };
    for (const std::set<int>& c : candidates) {
      const bool hit = std::any_of(s.begin(), s.end(), [&](int x) { return c.contains(x); });
      if (hit) {
        add(c);
        continue;
      }
      for (const int x : s) {
        std::set<int> grown = c;
        grown.insert(x);
        add(std::move(grown));
      }
    }
    candidates = std::move(next);
  }
  const std::set<int>* best = nullptr;
  for (const std::set<int>& c : candidates) {
    // Among equal sizes the one with the higher lowest index wins, so {2,3} beats {1,5}; if that
    // ties too, the earlier candidate stays.
    if (!best || c.size() < best->size() ||
        (c.size() == best->size() && !c.empty() && *c.begin() > *best->begin())) {
      best = &c;
    }
  }
  return best ? *best : std::set<int>{};
}

std::set<int> get_involved_component_ids(const std::vector<PathNode>& nodes) {
  return choose_involved_components(get_involved_component_ids_bending_the_path_with_worst_cti(nodes),
                                    get_involved_component_ids_of_worst_cti_per_segment(nodes));
}

// Maps each involved component to its lowest attribute among the faces along the segments. One
// that is involved only through the faces at a point has no such face and gets -1.
std::map<int, int> get_involved_component_ids_optimized_for_bend_with_material(const std::vector<PathNode>& nodes) {
  std::map<int, int> values;
  for (const int c : get_involved_component_ids(nodes)) values[c] = INT_MAX;
  for (const PathNode& node : nodes) {
    for (const auto* f : node.faces_along) {
      const auto it = values.find(f->component);
      if (it != values.end()) it->second = std::min(it->second, f->attribute);
    }
  }
  for (auto& [component, value] : values) {
    if (value == INT_MAX) value = -1;
  }
  return values;
}

std::set<int> intermediate_conductor_components(const std::vector<PathNode>& nodes,
                                                const std::vector<KestElectrics::ElectricNet>& nets) {
  std::set<int> passed;
  // The path's first and last nodes are skipped, so the run starts and ends seen here are those on
  // either side of a jump. All components of a net met there are added, not just the one touched.
  for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
    if (nodes[i].kind != PathNode::kRunStart && nodes[i].kind != PathNode::kRunEnd) continue;
    for (const auto* f : nodes[i].faces_at) {
      if (f->net_index() >= 0) passed.insert(f->net_index());
    }
  }
  std::set<int> components;
  for (const int net : passed) {
    if (static_cast<std::size_t>(net) >= nets.size()) continue;
    for (const unsigned c : nets[static_cast<std::size_t>(net)].components()) components.insert(static_cast<int>(c));
  }
  return components;
}

std::set<int> touched_virtual_net_nets(const std::vector<KestElectrics::PathSegment>& segments, const Session& session,
                                       const std::vector<KestElectrics::ElectricNet>& nets) {
  std::set<int> touched;
  const auto virtual_nets = KestElectrics::VirtualNetRanges::of_nets(nets);
  for (const KestElectrics::PathSegment& segment : segments) {
    for (const auto primitive : {segment.start_primitive, segment.end_primitive}) {
      const KestElectrics::DecodedPrimitive decoded =
          KestElectrics::primitive_kind(primitive, session.m_model, virtual_nets);
      if (decoded.kind == KestElectrics::PrimitiveKind::VirtualNet) touched.insert(static_cast<int>(decoded.index));
    }
  }
  return touched;
}

PathComponentDetails build_path_details(const std::vector<KestElectrics::PathSegment>& segments,
                                        const Session& session, const std::vector<KestElectrics::ElectricNet>& nets) {
  const std::vector<PathNode> nodes = build_path_nodes(segments, session, nets);
  return {get_involved_component_ids_optimized_for_bend_with_material(nodes),
          touched_virtual_net_nets(segments, session, nets)};
}

std::pair<std::set<int>, std::set<int>> get_involved_component_sets(
    const std::vector<KestElectrics::PathSegment>& segments, const Session& session,
    const std::vector<KestElectrics::ElectricNet>& nets) {
  const std::vector<PathNode> nodes = build_path_nodes(segments, session, nets);
  std::set<int> components = get_involved_component_ids(nodes);
  // merge leaves duplicates behind in the temporary, so a component found both ways appears once.
  components.merge(intermediate_conductor_components(nodes, nets));
  return {std::move(components), touched_virtual_net_nets(segments, session, nets)};
}

// The second set is always empty here; get_involved_component_sets is the variant that returns the
// touched virtual nets.
std::pair<std::set<int>, std::set<int>> get_involved_components(const std::vector<KestElectrics::PathSegment>& segments,
                                                                const Session& session,
                                                                const std::vector<KestElectrics::ElectricNet>& nets) {
  return {get_involved_component_sets(segments, session, nets).first, {}};
}

}  // namespace QuorlitexCore
