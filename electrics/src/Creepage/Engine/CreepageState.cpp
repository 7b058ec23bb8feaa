/*
 * Holds the working data of a propagation: records for mesh faces, edges and vertices sit in
 * deques and are found through one slot per mesh element, filled on first access. For each run the
 * nets are turned into the electric-edge map, terminals, virtual targets and intermediates; the
 * map comes first, because building terminals already creates vertex records that are handed it.
 * For each source group, reset() returns the records handed out since the last reset to their
 * fresh state, and the queries then combine sources, targets and terminal boxes. Accepted edge
 * arrivals feed the event queue.
 */
#include "electrics/src/Creepage/Engine/CreepageState.h"

#include <algorithm>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Points/PathPointsGarbageCollector.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

template <class View>
std::vector<int> to_vector(const View& view) {
  std::vector<int> out;
  for (const int i : view) out.push_back(i);
  return out;
}

// The record at the element's slot, built and appended on first use.
template <class Record, class Touched, class Make>
Record& lazy_record(std::vector<std::int32_t>& slots, std::deque<Record>& records,
                    Touched& touched, int index, Make&& make) {
  // A slot of -1 means that no record exists yet; otherwise it is the record's position in the
  // deque. Appending to a deque leaves references to its elements valid, so callers may hold one
  // record while asking for another.
  std::int32_t& slot = slots[static_cast<std::size_t>(index)];
  if (slot >= 0) {
    // An existing record is noted as well, since the caller gets a mutable reference and may
    // change it; reset() would otherwise leave that change in place.
    touched.note(slot);
    return records[static_cast<std::size_t>(slot)];
  }
  // The size is read before make() appends, so it is the position that the new record will take.
  const auto position = static_cast<std::int32_t>(records.size());
  make();  // a failing constructor leaves the slot unset
  slot = position;
  touched.note(position);
  return records.back();
}

}  // namespace

// The slot tables get their size from the mesh here and are not resized later. The mesh is held by
// pointer, so it must outlive the state and keep its element counts.
CreepageState::CreepageState(const KestGeometry::KestMesh& mesh, const FactorClasses& factor_tables,
                             double front_resolution)
    : m_front_resolution(front_resolution),
      m_mesh(&mesh),
      m_factor_tables(factor_tables),
      m_face_slots(mesh.m_faces.size(), -1),
      m_vertex_slots(mesh.m_vertices.size(), -1),
      m_halfedge_slots(mesh.m_halfedges.size(), -1) {}

// --- per run ---

void CreepageState::map_electric_edges(const std::vector<ElectricNet>& nets) {
  for (std::size_t n = 0; n < nets.size(); ++n) {
    for (const int h : nets[n].ElectricEdges()) {
      if (h < 0 || static_cast<std::size_t>(h) >= m_mesh->m_halfedges.size()) continue;
      const kest_Halfedge& half = m_mesh->m_halfedges[static_cast<std::size_t>(h)];
      m_electric_edge_nets[h] = static_cast<int>(n);
      if (half.twin != nullptr) m_electric_edge_nets[half.twin->id] = static_cast<int>(n);
    }
  }
}

void CreepageState::build_terminals(const std::vector<ElectricNet>& nets) {
  // A second run of the engine builds them anew: terminal index must stay the net index.
  m_terminals.clear();
  // Face records survive from one run to the next and hold indices into the virtual target points.
  // Emptying that list therefore goes together with clearing the indices in each face record
  // below.
  m_virtual_targets = VirtualNetTargets();
  m_intermediates.clear();
  for (CreepageFace& f : m_faces) f.point_elements().clear();
  m_terminals.reserve(nets.size());
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const ElectricNet& net = nets[i];
    const int index = static_cast<int>(i);
    CreepageTerminal& terminal = m_terminals.emplace_back(index, -1, net.type_flag());
    // A net with virtual nets gets its targets and box from them alone: the continue skips the
    // mesh seeds and also the test that would make it an intermediate.
    if (net.has_virtual_nets()) {
      register_virtual_nets(index, net, terminal);
      continue;
    }
    const std::set<int> face_vertices =
        terminal.collect_face_seeds(*m_mesh, to_vector(net.KestFaces()));
    const std::set<int> edge_vertices =
        terminal.collect_edge_seeds(*m_mesh, to_vector(net.ElectricEdges()));
    for (const int v : face_vertices) {
      terminal.add_vertex_seeds(*m_mesh, vertex(v));
      const KestGeometry::kest_Vertex& mesh_vertex =
          m_mesh->m_vertices[static_cast<std::size_t>(v)];
      // Other mesh vertices related to this one get a seed too, so the terminal is also present on
      // their side of the surface graph. The list may hold the vertex itself or null, and both are
      // skipped.
      if (!mesh_vertex.has_related_vertices()) continue;
      const auto related = m_mesh->m_related_vertices.find(v);
      if (related == m_mesh->m_related_vertices.end()) continue;
      for (const KestGeometry::kest_Vertex* c : related->second) {
        if (c != nullptr && c->id != v) terminal.add_coincident_vertex_seed(vertex(c->id));
      }
    }
    // Runs after the face vertices on purpose: a vertex already seeded from a face keeps that
    // range, and only the remaining edge vertices get the full range from 0 to their total angle.
    for (const int v : edge_vertices) {
      if (terminal.seed_vertices().count(v) == 0) {
        terminal.add_seed_vertex(v, SeedRange{-1, -1, 0.0, vertex(v).total_angle()});
      }
    }
    // Tests the single bit of value 4, whatever other bits are set: a flag of 6 passes, as 6 & 4
    // is 4, while a flag of 3 does not.
    if ((net.type_flag() & 4) != 0) m_intermediates.insert(index);
  }
}

void CreepageState::register_virtual_nets(int entity, const ElectricNet& net,
                                          CreepageTerminal& terminal) {
  const std::vector<ElectricNetVirtualNet>& list = net.virtual_net_list();
  for (std::size_t k = 0; k < list.size(); ++k) {
    const ElectricNetVirtualNet& vn = list[k];
    switch (vn.type) {
      case VirtualNetType::Point: {
        if (vn.face < 0 || static_cast<std::size_t>(vn.face) >= m_mesh->m_faces.size()) break;
        CreepageFace& record = face(vn.face);
        // The offset runs along the direction as given, without normalising: origin (1, 0, 0),
        // direction (0, 0, 1) and offset 2.5 give (1, 0, 2.5).
        const Vec3 point = vn.origin + vn.offset * vn.direction;
        // The current size is the index the point gets from the push_back that follows, so the
        // insertion must stay ahead of it.
        record.point_elements().insert(static_cast<int>(m_virtual_targets.points.size()));
        m_virtual_targets.points.push_back(
            {entity, record.face(), point, static_cast<int>(k), vn.offset});
        terminal.bounding_box().extend(point);
        break;
      }
      case VirtualNetType::Plane: {
        VirtualNetTargets::TargetPlane plane;
        plane.entity = entity;
        plane.normal = vn.direction.normalized();
        // Without a polygon the plane passes through the origin of the virtual net; the boundary
        // then stays empty and the terminal's box is not extended.
        plane.point = vn.polygon.empty() ? vn.origin : vn.polygon.front();
        const std::size_t n = vn.polygon.size();
        for (std::size_t c = 0; c < n; ++c) {
          const Vec3& a = vn.polygon[c];
          const Vec3& b = vn.polygon[(c + 1) % n];
          // Points into the polygon when its corners run counter-clockwise as seen from the tip of
          // the normal. With normal (0, 0, 1) and a side from (0, 0, 0) to (2, 0, 0), the cross
          // product is (0, 2, 0), normalised to (0, 1, 0). The modulo above closes the last side.
          Vec3 inward = Vec3::cross(plane.normal, b - a);
          inward.normalize_safe();
          plane.boundary.emplace_back(a, inward);
          terminal.bounding_box().extend(a);
        }
        m_virtual_targets.planes.push_back(std::move(plane));
        break;
      }
      case VirtualNetType::SurfaceCover: {
        // Several entities may cover one mesh surface, hence a list per surface. The box below
        // grows by the points even when the face index is out of range.
        if (vn.face >= 0 && static_cast<std::size_t>(vn.face) < m_mesh->m_faces.size()) {
          const int surface = m_mesh->m_faces[static_cast<std::size_t>(vn.face)].surface;
          m_virtual_targets.surfaces[surface].push_back(entity);
        }
        for (const Vec3& p : vn.points) terminal.bounding_box().extend(p);
        break;
      }
      case VirtualNetType::Object:
        // Only points used by a triangle extend the box; an index outside the point list is passed
        // over.
        for (const KestGeometry::kest_Triangle& t : vn.triangles) {
          for (const int v : t) {
            if (v >= 0 && static_cast<std::size_t>(v) < vn.points.size()) {
              terminal.bounding_box().extend(vn.points[static_cast<std::size_t>(v)]);
            }
          }
        }
        break;
      default:
        break;
    }
  }
}

// --- per source group ---

void CreepageState::reset() {
  // Records not handed out since the last reset are still in their fresh state.
  m_touched_edges.drain([&](std::int32_t p) { m_edges[static_cast<std::size_t>(p)].reset(); });
  m_touched_vertices.drain(
      [&](std::int32_t p) { m_vertices[static_cast<std::size_t>(p)].reset(); });
  m_touched_faces.drain([&](std::int32_t p) { m_faces[static_cast<std::size_t>(p)].reset(); });
  // Terminals are not tracked by use, so each one is reset. The queue and the path-point pool are
  // emptied in the same call, so a path point obtained before a reset must not be used after it.
  for (CreepageTerminal& t : m_terminals) t.reset();
  m_events.clear();
  m_path_points.reset();
}

void CreepageState::set_targets(const std::map<int, double>& targets) {
  // targets() hands out this very map, so a caller may pass it back; there is nothing to copy
  // then.
  if (&targets == &m_targets) return;
  m_targets = targets;
}

double CreepageState::largest_target_limit() const {
  // No target has no limit: 0 lets the engine skip the propagation.
  if (m_targets.empty()) return 0.0;
  // Starting from the first entry instead of 0 makes the result one of the stored limits, even if
  // they were all negative.
  double largest = m_targets.begin()->second;
  for (const auto& [entity, limit] : m_targets) {
    if (limit > largest) largest = limit;
  }
  return largest;
}

// --- graph access ---

CreepageFace& CreepageState::face(int index) {
  return lazy_record(m_face_slots, m_faces, m_touched_faces, index,
                     [&] { m_faces.emplace_back(*m_mesh, index); });
}

CreepageEdge& CreepageState::edge(int halfedge) {
  return lazy_record(m_halfedge_slots, m_edges, m_touched_edges, halfedge, [&] {
    m_edges.emplace_back(*m_mesh, halfedge, m_front_resolution, m_electric_edge_nets);
  });
}

CreepageVertex& CreepageState::vertex(int index) {
  return lazy_record(m_vertex_slots, m_vertices, m_touched_vertices, index,
                     [&] { m_vertices.emplace_back(*m_mesh, index, m_electric_edge_nets); });
}

// --- queries ---

std::int32_t CreepageState::first_source(const std::vector<int>& entities) const {
  for (const int e : entities) {
    if (is_source(e)) return e;
  }
  return -1;
}

std::optional<double> CreepageState::target_limit(int entity) const {
  const auto it = m_targets.find(entity);
  if (it == m_targets.end()) return std::nullopt;
  return it->second;
}

int CreepageState::classify_arrival(int entity, double start, double distance,
                                    const EntityOffset& offset) const {
  double reference = 0.0;
  // Being a source takes precedence over the offset record. With start 2 and a source, distance
  // 2.02 gives 1 and 2.005 gives 2; for the offset entity with offset 1.5 the reference becomes
  // 3.5.
  if (is_source(entity)) {
    reference = start;
  } else if (entity == offset.entity) {
    reference = start + offset.offset;
  } else {
    return 0;
  }
  return distance > reference + 0.01 ? 1 : 2;
}

template <class F>
bool CreepageState::any_reachable_box(F&& f) const {
  // An entity without a terminal yields null and is passed over, so targets may name entities
  // outside the terminal list.
  const auto box_of = [&](int entity) -> const KestMath::BoundingBox* {
    if (entity < 0 || static_cast<std::size_t>(entity) >= m_terminals.size()) return nullptr;
    return &m_terminals[static_cast<std::size_t>(entity)].bounding_box();
  };
  for (const auto& [entity, limit] : m_targets) {
    const KestMath::BoundingBox* box = box_of(entity);
    if (box != nullptr && f(*box)) return true;
  }
  for (const int entity : m_intermediates) {
    const KestMath::BoundingBox* box = box_of(entity);
    if (box != nullptr && f(*box)) return true;
  }
  return false;
}

bool CreepageState::near_reachable_entity(const Vec3& p, double remaining, double margin) const {
  // The box is grown by m on each side, which lets in a little more than the true distance would:
  // with a box from 0 to 1 on each axis and m = 0.5, the point (1.4, 1.4, 1.4) passes although it
  // is about 0.69 away.
  const double m = remaining + margin;
  return any_reachable_box([&](const KestMath::BoundingBox& b) {
    return b.xmin - m <= p.x && p.x <= b.xmax + m && b.ymin - m <= p.y && p.y <= b.ymax + m &&
           b.zmin - m <= p.z && p.z <= b.zmax + m;
  });
}

bool CreepageState::segment_near_reachable_entity(const Vec3& a, const Vec3& b, double remaining,
                                                  double margin) const {
  const double m = remaining + margin;
  return any_reachable_box(
      [&](const KestMath::BoundingBox& box) { return box.intersects_segment(a, b, m); });
}

bool CreepageState::is_electric_halfedge(const kest_Halfedge& h) const {
  // A half-edge counts as electric if the face on either side belongs to a net, or if a net lists
  // the edge itself. A missing twin is allowed.
  if (h.face->net_index() >= 0) return true;
  if (h.twin != nullptr && h.twin->face->net_index() >= 0) return true;
  return m_electric_edge_nets.count(h.id) != 0;
}

bool CreepageState::same_surface(const kest_Face& a, const kest_Face& b) const {
  // Equal indices suffice, also when both are negative. Different indices match only for two
  // cylinders with equal data, so a cylinder split into several surfaces is still treated as one.
  if (a.surface == b.surface) return true;
  const auto& surfaces = m_mesh->m_surfaces;
  const auto valid = [&](int s) { return s >= 0 && static_cast<std::size_t>(s) < surfaces.size(); };
  if (!valid(a.surface) || !valid(b.surface)) return false;
  const KestGeometry::BrepSurfaceData& sa = surfaces[static_cast<std::size_t>(a.surface)];
  const KestGeometry::BrepSurfaceData& sb = surfaces[static_cast<std::size_t>(b.surface)];
  return sa.type == KestGeometry::Cylinder && sb.type == KestGeometry::Cylinder && sa.equals(sb);
}

bool CreepageState::halfedge_surface_usable(const kest_Halfedge& h) const {
  const int s = h.face->surface;
  // A face without a valid surface entry is usable; only a cylinder marked as reversed is refused.
  if (s < 0 || static_cast<std::size_t>(s) >= m_mesh->m_surfaces.size()) return true;
  const KestGeometry::BrepSurfaceData& surface = m_mesh->m_surfaces[static_cast<std::size_t>(s)];
  return !(surface.type == KestGeometry::Cylinder && surface.reversed);
}

std::pair<double, double> CreepageState::face_set_extent(const FaceSetRecord& record) const {
  // With no faces the result stays at {kMax, -kMax}, a low above the high, which callers can tell
  // from a real extent.
  double low = kMax;
  double high = -kMax;
  const std::size_t limit = m_mesh->m_halfedges.size();
  for (const int f : record.faces) {
    const kest_Halfedge* start = m_mesh->m_faces[static_cast<std::size_t>(f)].halfedge;
    const kest_Halfedge* h = start;
    // The loop normally ends on returning to its first half-edge. The step limit ends it as well
    // if the next links never lead back there, and a null link stops it at once.
    for (std::size_t step = 0; h != nullptr && step < limit; ++step) {
      const double x = Vec3::dot(h->origin->position - record.origin, record.direction);
      low = std::min(low, x);
      high = std::max(high, x);
      h = h->next;
      if (h == start) break;
    }
  }
  return {low, high};
}

std::vector<int> CreepageState::entities_of_primitive(EncodedPrimitive primitive,
                                                      const VirtualNetRanges& virtual_nets) {
  // Not const because the vertex and edge cases go through the lazy accessors, which may build a
  // record and mark it as touched.
  const DecodedPrimitive decoded = primitive_kind(primitive, *m_mesh, virtual_nets);
  const int index = static_cast<int>(decoded.index);
  switch (decoded.kind) {
    case PrimitiveKind::Vertex:
      return vertex(index).adjacent_nets();
    case PrimitiveKind::Edge:
      return edge(index).adjacent_nets();
    case PrimitiveKind::Face:
      return {m_mesh->m_faces[static_cast<std::size_t>(index)].net_index()};
    case PrimitiveKind::VirtualNet:
      return {index};
    default:
      return {};
  }
}

std::set<int> CreepageState::intermediates_among(const std::vector<int>& sorted_entities) const {
  std::set<int> result;
  // Both ranges must ascend for the intersection to work; the set does by itself, the list is the
  // caller's duty. {1, 3, 5} against intermediates {3, 4, 5} gives {3, 5}.
  std::set_intersection(sorted_entities.begin(), sorted_entities.end(), m_intermediates.begin(),
                        m_intermediates.end(), std::inserter(result, result.end()));
  return result;
}

// --- edge arrivals ---

int CreepageState::offer_edge_arrival(CreepageEdge& edge, double parameter, double distance,
                                      const PathPoint* path_point,
                                      const CreepageParameters& parameters,
                                      GarbageCollector* collector) {
  // A negative sample means that no segment took the arrival, and nothing is queued. Otherwise the
  // event carries the distance, the sample and the half-edge id.
  const int sample = edge.add_window(parameter, distance, path_point, parameters, collector);
  if (sample >= 0) m_events.push_sample_event(distance, sample, edge.half_edge()->id);
  return sample;
}

int CreepageState::offer_front_arrival(const CreepageFront& front, double distance,
                                       const PathPoint* path_point,
                                       const CreepageParameters& parameters,
                                       GarbageCollector* collector) {
  if (front.halfedge < 0) return -1;
  return offer_edge_arrival(edge(front.halfedge), front.edge_parameter, distance, path_point,
                            parameters, collector);
}

bool CreepageState::offer_mirrored(CreepageEdge& e, double parameter, double distance,
                                   const CreepageParameters& parameters) {
  // Fetching the twin may append a record to the edge deque, but `e` stays valid because a deque
  // keeps its references on push_back. The edge must have a twin.
  CreepageEdge& twin = edge(e.half_edge()->twin->id);
  return e.record_arrival(twin, parameter, distance, parameters);
}

}  // namespace KestElectrics
