// The last pass over a loaded board: new parts marked, names prefixed, component surfaces tied
// to the board's nets through their pins or the drilled holes they sit in, the board's hole
// surfaces registered, and the geometry turned to a y-up axis when asked.

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ImportFinalize.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/PointTransform.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

using KestGeometry::BrepSurfaceData;
using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;
using KestGeometry::KestPart;
using KestMath::BoundingBox;

// An index outside the net list, -1 included, matches nothing, not even the same index. Two
// different nets match only through a shared class, and class -1 counts as having none: nets 3 and
// 5 both in class 2 match, both with -1 do not.
bool same_net_or_class(std::int32_t a, std::int32_t b, const std::vector<KestECAD::EdaNet>& nets) {
  if (!KestUtil::in_range(a, nets.size()) || !KestUtil::in_range(b, nets.size())) return false;
  if (a == b) return true;
  const std::int32_t net_class = nets[static_cast<std::size_t>(a)].net_class;
  return net_class != -1 && net_class == nets[static_cast<std::size_t>(b)].net_class;
}

namespace {

const std::wstring kChannel = L"Quorlitex";
// Stored as radius and axis point of a hole whose surfaces do not form one cylinder.
constexpr double kLargest = std::numeric_limits<double>::max();
// Half height of the band at a detailed component's base that its pads reach into.
constexpr double kBaseBand = 0.01;
// Widening of the hole boxes in z, and how far the axis points of one hole's cylinders may lie
// apart.
constexpr double kHoleTolerance = 0.001;

// Equal limits are not empty, so the flat box of a planar surface still takes part in the
// matching.
bool box_is_empty(const BoundingBox& box) {
  return box.xmin > box.xmax || box.ymin > box.ymax || box.zmin > box.zmax;
}

// The intervals are closed: 0 to 1 and 1 to 2 overlap.
bool ranges_overlap(double a_min, double a_max, double b_min, double b_max) {
  return a_min <= b_max && b_min <= a_max;
}

void extend_by_loop(DequeHalfedge* start, BoundingBox& box) {
  KestGeometry::walk_loop(start, DequeFace::kLoopWalkCap, [&box](DequeHalfedge& h) {
    if (h.origin != nullptr) box.extend(h.origin->position);
  });
}

// The box of the vertices of the surface's live faces.
BoundingBox surface_box(const DequeMesh& mesh, const BrepSurfaceData& surface) {
  // Without a live face the box is returned as constructed, which is why callers test it with
  // box_is_empty before using it.
  BoundingBox box;
  for (int id : surface.faces) {
    const DequeFace* face = mesh.face_at(id);
    if (face == nullptr || mesh.is_face_id_deleted(id)) continue;
    extend_by_loop(face->first, box);
    for (DequeHalfedge* inner : face->inner_loops) extend_by_loop(inner, box);
  }
  return box;
}

// A surface insulates when its own CTI is positive, or when it takes the part's and that is.
bool is_conductive(const BrepSurfaceData& surface, int part_cti) {
  // An own value of 0 conducts whatever the part says; only -1 falls back to the part. In a part
  // with CTI 600, a surface with 0 conducts and one with -1 insulates.
  if (surface.attribute > 0) return false;
  return !(surface.attribute == -1 && part_cti > 0);
}

struct Region {
  std::int32_t net = -1;
  std::vector<int> surfaces;  // ascending
};

// Connected groups of conductive surfaces across shared edges. With `by_id` a surface joins a
// region only when the region's net, or its own id, is -1, or both are equal; the first id
// met names the region's net.
std::vector<Region> flood_regions(const DequeMesh& mesh, const std::vector<char>& conductive, bool by_id) {
  // Breadth-first flood from each conductive surface not yet taken, so every conductive surface
  // ends in exactly one region. The by_id result depends on surface order: with neighbours 0, 1, 2
  // carrying ids 4, -1, 7, seed 0 names the region 4 and takes surface 1, surface 2 is refused and
  // seeds its own region 7.
  const std::size_t count = mesh.m_surfaces.size();
  std::vector<char> taken(count, 0);
  std::vector<Region> regions;
  for (std::size_t seed = 0; seed < count; ++seed) {
    if (!conductive[seed] || taken[seed]) continue;
    Region region;
    auto joins = [&](std::size_t s) {
      const std::int32_t id = mesh.m_surfaces[s].net;
      if (!by_id) return true;
      return region.net == -1 || id == -1 || id == region.net;
    };
    // A surface is marked when it is queued, not when it is processed, so one reached over several
    // edges enters the region once. Without by_id the region's net stays -1.
    auto take = [&](std::size_t s) {
      taken[s] = 1;
      region.surfaces.push_back(static_cast<int>(s));
      if (by_id && region.net == -1) region.net = mesh.m_surfaces[s].net;
    };
    std::deque<std::size_t> queue{seed};
    take(seed);
    while (!queue.empty()) {
      const std::size_t s = queue.front();
      queue.pop_front();
      auto visit = [&](DequeHalfedge& h) {
        // The flood stops at edges with no live face across. Edges inside a surface lead back to
        // the surface itself, which is already taken.
        const DequeFace* across = h.face_across();
        if (across == nullptr || mesh.is_face_id_deleted(across->id)) return;
        const int t = across->surface;
        if (!KestUtil::in_range(t, count)) return;
        const auto n = static_cast<std::size_t>(t);
        if (!conductive[n] || taken[n] || !joins(n)) return;
        take(n);
        queue.push_back(n);
      };
      for (int id : mesh.m_surfaces[s].faces) {
        const DequeFace* face = mesh.face_at(id);
        if (face == nullptr || mesh.is_face_id_deleted(id)) continue;
        KestGeometry::walk_loop(face->first, DequeFace::kLoopWalkCap, visit);
        for (DequeHalfedge* inner : face->inner_loops) KestGeometry::walk_loop(inner, DequeFace::kLoopWalkCap, visit);
      }
    }
    // The flood collects surfaces in the order it reaches them; sorting restores the ascending
    // order that Region promises.
    std::sort(region.surfaces.begin(), region.surfaces.end());
    regions.push_back(std::move(region));
  }
  return regions;
}

// Quarter turn about the x axis, so handedness is kept: (1, 2, 3) becomes (1, 3, -2). The old y is
// saved because the first assignment overwrites it.
void turn_vector(KestGeometry::Vec3& v) {
  const double y = v.y;
  v.y = v.z;
  v.z = -y;
}

// Runs the final pass once over one import state. With no ECAD data in the state, eda refers to
// the scratch member, so the steps need no null checks and what they record is dropped with this
// object.
class Finalizer {
 public:
  explicit Finalizer(ODBInternal& state) : state(state), eda(state.eda != nullptr ? *state.eda : scratch) {}

  // The order matters. The hole map and the component passes read the hole and pin numbers in the
  // surface ids, which register_board_holes then replaces. The turn comes last because the
  // matching takes z as the direction through the board. Missing geometry stops none of the steps;
  // it only gives a warning and a false result.
  bool run() {
    const bool has_geometry = mark_new_parts();
    apply_prefix();
    build_hole_map();
    for (const ComponentInstance& instance : state.plain_instances) connect_plain_component(instance);
    for (const ComponentInstance& instance : state.file_instances) connect_detailed_component(instance);
    if (!eda.net_classes.empty() && pin_warnings > kPinWarningLimit)
      KestUtil::get_logger()->log_warning(kChannel, L"... another " + std::to_wstring(pin_warnings - kPinWarningLimit) +
                                                        L" pins of detailed components connect different nets.");
    register_board_holes();
    if (state.import_options.up_axis == 0) turn_to_y_up();
    if (!has_geometry) KestUtil::get_logger()->log_warning(kChannel, L"No geometry found!");
    return has_geometry;
  }

 private:
  std::deque<KestPart>& parts() { return state.mesh.m_parts; }

  bool mark_new_parts() {
    bool has_geometry = false;
    for (std::size_t i = state.first_new_part; i < parts().size(); ++i) {
      KestPart& part = parts()[i];
      part.initialized = true;
      part.mesh.m_initialized = true;
      part.mesh.m_state = 2;
      // Deleted vertices stay in the vertex list, so a part has geometry only when the list is
      // longer than the set of deleted ones.
      if (part.mesh.m_vertices.size() > part.mesh.m_deleted_vertices.size()) has_geometry = true;
    }
    return has_geometry;
  }

  // With the prefix "A" a part "top" becomes "A_top". Parts, nets and classes start at the first
  // new index, so those of earlier imports keep their names, and the mesh name is prefixed for
  // board number 0 only. The first assembly node also gets the bare prefix as its second name.
  void apply_prefix() {
    const std::wstring& prefix = state.import_options.pcb_prefix;
    if (prefix.empty()) return;
    const std::string narrow = KestUtil::wide_to_utf8(prefix);
    if (state.board_number == 0) state.mesh.m_name = narrow + "_" + state.mesh.m_name;
    if (!state.assembly_nodes.empty()) state.assembly_nodes.front().second_name = narrow;
    for (KestGeometry::AssemblyNode& node : state.assembly_nodes) node.name = narrow + "_" + node.name;
    for (std::size_t i = state.first_new_part; i < parts().size(); ++i)
      parts()[i].name = narrow + "_" + parts()[i].name;
    for (std::size_t i = state.first_new_net; i < eda.nets.size(); ++i)
      eda.nets[i].name = prefix + L"_" + eda.nets[i].name;
    for (std::size_t i = state.first_new_class; i < eda.net_classes.size(); ++i)
      eda.net_classes[i].name = prefix + L"_" + eda.net_classes[i].name;
  }

  // The extent of the upright surfaces of the board parts per id.
  void build_hole_map() {
    for (std::size_t i = state.first_new_part; i < parts().size(); ++i) {
      const KestPart& part = parts()[i];
      if (!KestGeometry::is_ecad_part_type(static_cast<int>(part.type))) continue;
      for (const BrepSurfaceData& surface : part.mesh.m_surfaces) {
        // Holes are keyed by the surface id, which is either a net index (0 or more) or a drilled
        // hole's number (below -1); -1 means no id and is left out.
        if (surface.net == -1) continue;
        // For a unit normal this drops planes whose normal lies within 60 degrees of the z axis,
        // such as the top and bottom of a copper area, and leaves the walls.
        if (surface.type == KestGeometry::Plane && std::fabs(surface.axis.z) > 0.5) continue;
        const BoundingBox box = surface_box(part.mesh, surface);
        const bool cylinder = surface.type == KestGeometry::Cylinder;
        // The first surface of an id sets the reference radius and axis point; later ones, also
        // from other parts, enlarge the box and are compared with that reference.
        auto [entry, inserted] = holes.try_emplace(surface.net);
        ODBInternal::CylinderBounding& hole = entry->second;
        if (inserted) {
          hole.set = true;
          hole.box = box;
          if (cylinder) {
            hole.radius = surface.radius;
            hole.axis_point = {surface.origin.x, surface.origin.y, surface.origin.z};
          }
          continue;
        }
        hole.box.merge(box);
        const bool same_cylinder = cylinder && surface.radius == hole.radius &&
                                   std::fabs(surface.origin.x - hole.axis_point[0]) <= kHoleTolerance &&
                                   std::fabs(surface.origin.y - hole.axis_point[1]) <= kHoleTolerance &&
                                   std::fabs(surface.origin.z - hole.axis_point[2]) <= kHoleTolerance;
        // One surface that differs in kind, radius or axis point ends the treatment as a cylinder
        // for good, since no real radius equals the stored maximum afterwards. Matching then rests
        // on the box.
        if (!same_cylinder) {
          hole.radius = kLargest;
          hole.axis_point = {kLargest, kLargest, kLargest};
        }
      }
    }
    // Done after all parts are merged, so each box is widened once. A hole from z 0 to 1.6 then
    // still meets a component surface that starts at 1.6005.
    for (auto& [id, hole] : holes) {
      hole.box.zmin -= kHoleTolerance;
      hole.box.zmax += kHoleTolerance;
    }
  }

  // Null when the instance has no valid mesh component; both connect methods then skip the
  // instance.
  KestPart* part_of(const ComponentInstance& instance) {
    const auto& components = state.mesh.m_components;
    if (!KestUtil::in_range(instance.mesh_component, components.size())) return nullptr;
    const int part = components[static_cast<std::size_t>(instance.mesh_component)].part_index;
    return KestUtil::element_at(parts(), part);
  }

  // The instance stores indices, not pointers: a matrix layer, then a step copy within that layer.
  // Either one out of range gives null, which record_of and package_of pass on.
  const LayerStepData* step_copy_of(const ComponentInstance& instance) const {
    if (instance.layer >= state.layers.size()) return nullptr;
    const MatrixLayer& layer = state.layers[instance.layer];
    if (instance.step_copy >= layer.steps.size()) return nullptr;
    return &layer.steps[instance.step_copy];
  }

  const ComponentRecord* record_of(const ComponentInstance& instance) const {
    const LayerStepData* copy = step_copy_of(instance);
    if (copy == nullptr || instance.component >= copy->components.components.size()) return nullptr;
    return &copy->components.components[instance.component];
  }

  // Footprints belong to the step and not to the layer's copy of it, so the lookup goes from the
  // copy to its step and then to the record's package index.
  const EdaFootprint* package_of(const ComponentInstance& instance, const ComponentRecord& record) const {
    const LayerStepData* copy = step_copy_of(instance);
    if (copy == nullptr || !KestUtil::in_range(copy->step, state.steps.size())) return nullptr;
    const auto& footprints = state.steps[static_cast<std::size_t>(copy->step)].eda_data.footprints;
    return KestUtil::in_range(record.package, footprints.size()) ? &footprints[static_cast<std::size_t>(record.package)]
                                                                 : nullptr;
  }

  // Leaves out toeprints without an assigned net or without a pin, which cannot tie a surface to
  // anything.
  static bool toeprint_counts(const ComponentToeprint& toeprint) {
    return toeprint.assigned_net != no_feature_net && toeprint.pin != -1;
  }

  // One flag per surface, in the order of m_surfaces, because flood_regions indexes both with the
  // same number. The part's tag serves as the CTI for surfaces that have none of their own.
  std::vector<char> conductive_surfaces(const KestPart& part) const {
    std::vector<char> conductive;
    conductive.reserve(part.mesh.m_surfaces.size());
    for (const BrepSurfaceData& surface : part.mesh.m_surfaces)
      conductive.push_back(is_conductive(surface, part.tag) ? 1 : 0);
    return conductive;
  }

  // A negative component or a net outside the list is dropped silently, so callers can pass
  // unchecked indices.
  void add_to_net(std::int32_t net, int component, int surface) {
    if (component < 0 || !KestUtil::in_range(net, eda.nets.size())) return;
    eda.nets[static_cast<std::size_t>(net)].pairs.insert({component, surface});
  }

  void add_to_drill(std::int32_t id, int component, int surface) {
    if (component < 0) return;
    // The size before the append is the index of the record about to be added. With three records
    // present a new id gets index 3, and later calls with that id reuse it, so the board's hole
    // walls and the component surfaces in them share one record. The component is checked first so
    // that no empty record is left behind.
    auto [entry, inserted] = drill_records.try_emplace(id, eda.drills.size());
    if (inserted) eda.drills.emplace_back();
    eda.drills[entry->second].pairs.insert({component, surface});
  }

  // The net a drilled hole had before the reader numbered it, when that names a net.
  std::optional<std::int32_t> drill_net(std::int32_t id) const {
    const auto found = state.drill_nets.find(id);
    if (found == state.drill_nets.end() || !KestUtil::in_range(found->second, eda.nets.size())) return std::nullopt;
    return found->second;
  }

  // A component surface that lies in exactly one of the board's holes joins that hole: its
  // net when the hole carries one, else its drill record.
  void assign_through_hole(const ComponentInstance& instance, const DequeMesh& mesh, int surface_index) {
    const BrepSurfaceData& surface = mesh.m_surfaces[static_cast<std::size_t>(surface_index)];
    ODBInternal::CylinderBounding query;
    query.set = true;
    const BoundingBox local = surface_box(mesh, surface);
    // A surface without live vertices leaves the query box unextended, and match_hole answers an
    // empty box with -1.
    if (!box_is_empty(local)) {
      query.box.extend(KestMath::transform_point(instance.matrix, {local.xmin, local.ymin, local.zmin}));
      query.box.extend(KestMath::transform_point(instance.matrix, {local.xmax, local.ymax, local.zmax}));
    }
    // Only a cylinder gets a radius and an axis point, which let match_hole go beyond the box
    // overlap. The axis point is moved to board coordinates like the box.
    if (surface.type == KestGeometry::Cylinder) {
      query.radius = surface.radius;
      const KestMath::Vec3d axis = KestMath::transform_point(instance.matrix, surface.origin);
      query.axis_point = {axis.x, axis.y, axis.z};
    }
    const std::int32_t id = ODBInternal::match_hole(holes, query);
    if (id == -1) return;
    // An id of 0 or more is itself the net. A lower one is a drilled hole's number, first looked
    // up for the net it had and otherwise kept as a drill record.
    if (id >= 0) {
      add_to_net(id, instance.mesh_component, surface_index);
    } else if (const auto net = drill_net(id)) {
      add_to_net(*net, instance.mesh_component, surface_index);
    } else {
      add_to_drill(id, instance.mesh_component, surface_index);
    }
  }

  // Here the surface ids are placed-pin numbers, so regions are built by id and pins are found by
  // number instead of position. Without a record or package the pin map stays empty and every
  // conductive surface is tried against the holes.
  void connect_plain_component(const ComponentInstance& instance) {
    KestPart* part = part_of(instance);
    if (part == nullptr) return;
    const std::vector<Region> regions = flood_regions(part->mesh, conductive_surfaces(*part), true);
    // Placed-pin number (the id of the pin's surfaces) -> the net its toeprint joins.
    std::map<std::int32_t, std::int32_t> pin_nets;
    if (const ComponentRecord* record = record_of(instance)) {
      if (const EdaFootprint* package = package_of(instance, *record)) {
        for (const ComponentToeprint& toeprint : record->toeprints) {
          if (!toeprint_counts(toeprint) || !KestUtil::in_range(toeprint.pin, package->pins.size())) continue;
          // Example: a toeprint on pin 2 with assigned net 12, where package pin 2 has placed
          // number 7, sends every region with id 7 to net 12. INT_MAX marks a pin without a usable
          // number. If two toeprints lead to the same number, the later one wins.
          const std::int32_t placed = package->pins[static_cast<std::size_t>(toeprint.pin)].trailing;
          if (placed != INT_MAX) pin_nets[placed] = toeprint.assigned_net;
        }
      }
    }
    for (const Region& region : regions) {
      // A region without an id must not be looked up. Its surfaces, like those of regions with an
      // unknown id, are matched to holes one by one.
      const auto pin = region.net != -1 ? pin_nets.find(region.net) : pin_nets.end();
      for (int s : region.surfaces) {
        if (pin != pin_nets.end())
          add_to_net(pin->second, instance.mesh_component, s);
        else
          assign_through_hole(instance, part->mesh, s);
      }
    }
  }

  std::wstring net_name(std::int32_t net) const {
    return KestUtil::in_range(net, eda.nets.size()) ? eda.nets[static_cast<std::size_t>(net)].name : std::wstring();
  }

  // Pins are found by position: a region belongs to a toeprint when its box meets the pin's box in
  // plan and reaches the component's base. Both are compared in the part's own coordinates,
  // without the instance matrix. Regions ignore surface ids, so everything conductively joined
  // goes to one net or to none.
  void connect_detailed_component(const ComponentInstance& instance) {
    KestPart* part = part_of(instance);
    if (part == nullptr) return;
    const DequeMesh& mesh = part->mesh;
    const std::vector<Region> regions = flood_regions(mesh, conductive_surfaces(*part), false);
    std::vector<BoundingBox> boxes;
    for (const Region& region : regions) {
      BoundingBox box;
      for (int s : region.surfaces) box.merge(surface_box(mesh, mesh.m_surfaces[static_cast<std::size_t>(s)]));
      boxes.push_back(box);
    }
    // For each region, the index of the first toeprint that reached it, or -1. Later toeprints are
    // compared with this one and never replace it.
    std::vector<int> claims(regions.size(), -1);  // claiming toeprint
    std::vector<char> excluded(regions.size(), 0);
    const ComponentRecord* record = record_of(instance);
    if (record != nullptr) {
      const auto& toeprints = record->toeprints;
      for (std::size_t t = 0; t < toeprints.size(); ++t) {
        const ComponentToeprint& toeprint = toeprints[t];
        if (!toeprint_counts(toeprint) || !KestUtil::in_range(toeprint.pin, instance.pin_boxes.size())) continue;
        const std::array<double, 4>& pin = instance.pin_boxes[static_cast<std::size_t>(toeprint.pin)];
        for (std::size_t r = 0; r < regions.size(); ++r) {
          const BoundingBox& box = boxes[r];
          // An excluded region is not tested again, so it gives at most one warning.
          if (excluded[r] || box_is_empty(box)) continue;
          // The pin box is ordered x min, y min, x max, y max.
          if (!ranges_overlap(box.xmin, box.xmax, pin[0], pin[2]) || !ranges_overlap(box.ymin, box.ymax, pin[1], pin[3]))
            continue;
          // The region must reach the band from -0.01 to 0.01: one spanning z 0.005 to 1 does, one
          // that starts at 0.02 does not.
          if (box.zmin > kBaseBand || box.zmax < -kBaseBand) continue;
          if (claims[r] == -1) {
            claims[r] = static_cast<int>(t);
            continue;
          }
          const ComponentToeprint& claiming = toeprints[static_cast<std::size_t>(claims[r])];
          // Touching several pins is fine within one net or net class; the region then stays with
          // the first toeprint's net.
          if (same_net_or_class(claiming.assigned_net, toeprint.assigned_net, eda.nets)) continue;
          // Set before the net class test, so a region that joins different nets loses its claim
          // even when no warning is given.
          excluded[r] = 1;
          if (eda.net_classes.empty()) continue;
          if (pin_warnings < kPinWarningLimit)
            KestUtil::get_logger()->log_warning(
                kChannel, L"A pin of the detailed component '" + KestUtil::from_qstring(record->name) +
                              L"' connects the nets '" + net_name(claiming.assigned_net) + L"' and '" +
                              net_name(toeprint.assigned_net) + L"'!");
          // Counts on beyond the limit, across all detailed components, so that run can report how
          // many warnings were held back.
          ++pin_warnings;
        }
      }
    }
    for (std::size_t r = 0; r < regions.size(); ++r) {
      for (int s : regions[r].surfaces) {
        // A claim exists only when a record was found, so record is not null here. Unclaimed and
        // excluded regions fall back to the holes, surface by surface.
        if (claims[r] != -1 && !excluded[r])
          add_to_net(record->toeprints[static_cast<std::size_t>(claims[r])].assigned_net, instance.mesh_component, s);
        else
          assign_through_hole(instance, mesh, s);
      }
    }
  }

  // The hole surfaces of the board layers go to the net the hole had, else to its drill
  // record; the numbers of holes and pins leave every surface id.
  void register_board_holes() {
    for (std::size_t i = state.first_new_part; i < parts().size(); ++i) {
      KestPart& part = parts()[i];
      const bool board = part.type == KestGeometry::KestPartType::Ecad;
      const int component = part.component_indices.empty() ? -1 : part.component_indices.front();
      for (std::size_t k = 0; k < part.mesh.m_surfaces.size(); ++k) {
        BrepSurfaceData& surface = part.mesh.m_surfaces[k];
        // Net indices and -1 are final already; only the numbers below -1 need resolving.
        if (surface.net >= -1) continue;
        if (!board) {
          // Outside the board layers these numbers served only the matching, which is finished by
          // now.
          surface.net = -1;
        } else if (const auto net = drill_net(surface.net)) {
          // If the part has no component, add_to_net drops the pair, but the surface still gets
          // its net.
          add_to_net(*net, component, static_cast<int>(k));
          surface.net = *net;
        } else {
          add_to_drill(surface.net, component, static_cast<int>(k));
          surface.net = -1;
        }
      }
    }
  }

  // (x, y, z) -> (x, z, -y) for the placements and the board's compact geometry.
  void turn_to_y_up() {
    // Exchanging rows applies the turn after the existing placement, so part meshes keep their own
    // coordinates. All four columns are handled so that the translation turns too: (10, 20, 1.6)
    // becomes (10, 1.6, -20).
    auto& components = state.mesh.m_components;
    for (std::size_t i = state.first_new_component; i < components.size(); ++i) {
      KestMath::Transformation& t = components[i].transformation;
      for (std::size_t c = 0; c < 4; ++c) {
        const double row_1 = t(1, c);
        t(1, c) = t(2, c);
        t(2, c) = -row_1;
      }
    }
    // These meshes hold their coordinates directly, so normals, surface origins and axes have to
    // turn together with the vertices.
    for (auto& [root, board] : state.mesh.m_state3_meshes) {
      for (auto& vertex : board.vertices) turn_vector(vertex.position);
      for (auto& face : board.faces) turn_vector(face.normal);
      for (auto& surface : board.surfaces) {
        turn_vector(surface.origin);
        turn_vector(surface.axis);
      }
    }
  }

  ODBInternal& state;
  KestECAD::EdaMeshData scratch;  // stands in for missing ECAD data
  KestECAD::EdaMeshData& eda;
  // Surface id to hole extent, filled by build_hole_map before any component is connected and only
  // read afterwards.
  ODBInternal::HoleMap holes;
  std::map<std::int32_t, std::size_t> drill_records;  // hole id -> its drill record
  unsigned pin_warnings = 0;
};

}  // namespace

// Returns the id of the single hole the query meets, or -1 for none or several; -1 is free for
// this because build_hole_map never uses it as a key. Box overlap is required first, then refined
// when either side is a cylinder.
std::int32_t ODBInternal::match_hole(const HoleMap& holes, const CylinderBounding& query) {
  const BoundingBox& q = query.box;
  if (box_is_empty(q)) return -1;
  std::int32_t found = -1;
  int matches = 0;
  for (const auto& [id, hole] : holes) {
    const BoundingBox& h = hole.box;
    if (!ranges_overlap(h.xmin, h.xmax, q.xmin, q.xmax) || !ranges_overlap(h.ymin, h.ymax, q.ymin, q.ymax) ||
        !ranges_overlap(h.zmin, h.zmax, q.zmin, q.zmax))
      continue;
    bool match = true;
    if (hole.is_cylinder() && query.is_cylinder()) {
      const double dx = hole.axis_point[0] - query.axis_point[0];
      const double dy = hole.axis_point[1] - query.axis_point[1];
      // In plan the two circles must touch or overlap: with radii 0.5 and 0.4, axes 0.8 apart
      // match and 1.0 apart do not.
      match = std::sqrt(dx * dx + dy * dy) <= hole.radius + query.radius;
    } else if (query.is_cylinder()) {
      // With one cylinder only, its vertical axis over its own box height, thickened by the
      // radius, is tested against the other side's box. When neither is a cylinder, the box
      // overlap decides.
      const KestMath::Vec3d low{query.axis_point[0], query.axis_point[1], q.zmin};
      const KestMath::Vec3d high{query.axis_point[0], query.axis_point[1], q.zmax};
      match = h.intersects_segment(low, high, query.radius);
    } else if (hole.is_cylinder()) {
      const KestMath::Vec3d low{hole.axis_point[0], hole.axis_point[1], h.zmin};
      const KestMath::Vec3d high{hole.axis_point[0], hole.axis_point[1], h.zmax};
      match = q.intersects_segment(low, high, hole.radius);
    }
    if (!match) continue;
    // A surface that meets two holes, such as a large pad, cannot be assigned to either, so the
    // search ends without a result.
    if (++matches > 1) return -1;
    found = id;
  }
  return found;
}

bool ODBInternal::finalize() { return Finalizer(*this).run(); }

}  // namespace quorlitex
