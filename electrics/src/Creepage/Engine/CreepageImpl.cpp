/*
 * Finds creepage paths over a mesh by spreading fronts from source nets. run groups the requests
 * and, for each group, loads sources and limits into m_state before propagate drains one queue of
 * launches, entity seeds and events. Launches and edge samples become fronts in trace_front, which
 * go on to carry_front_to_exit; events go to the handler for their kind, and nets that are met end
 * in register_arrival. That method stores the path and can reschedule a pass-through entity or
 * shorten the search. Edges, terminals, path points and the queue are shared through m_state, so
 * run must build the terminals and set groove width, targets and maximum distance before it calls
 * propagate.
 */
#include "electrics/src/Creepage/Engine/CreepageImpl.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/RegionOfInterest.h"
#include "electrics/src/Creepage/Graph/CylinderCreases.h"
#include "electrics/src/Creepage/Sweep/FaceSweep.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/progress/ProgressObserver.h"

namespace KestElectrics {

namespace {

const std::wstring kProgressText = L"Creepage";

}  // namespace

// The mesh, scene, domain, nets and observer are kept by address or reference, while filter and
// adapter are moved in. The collector's callback captures this, so it is valid only while the
// engine stays at its address.
CreepageImpl::CreepageImpl(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                           const Domain& domain, const DomainElectricNets& nets,
                           std::unique_ptr<GalopPathFilter> filter,
                           std::unique_ptr<CreepageConfigurationAdapter> adapter,
                           const CreepageOptions& options, KestUtil::ProgressObserver& progress,
                           void* /*debug_record*/, const FactorClasses& classes)
    : m_state(mesh, classes, options.creepage_error),
      m_scene(&scene),
      m_domain(&domain),
      m_nets(&nets),
      m_reached_targets(std::move(filter)),
      m_progress(&progress),
      m_adapter(std::move(adapter)),
      m_options(options) {
  // Every path point still referred to by edge windows, queued work or terminals.
  m_garbage_collector = std::make_unique<PathPointsGarbageCollector>(
      m_state.path_points(), [this](const PathPointVisitor& visit) {
        const PathPointWalk edge_arrivals = [this](const PathPointVisitor& v) {
          for (const CreepageEdge& e : m_state.edges()) {
            for (const EdgeSegment& s : e.segments()) {
              for (const EdgeWindow& w : s.windows()) v(w.path_point);
            }
          }
        };
        m_state.events().for_each_path_point(edge_arrivals, m_state.terminals(), visit);
      });
  m_propagation_switches.fill(true);
  // Points into m_state, so the parameters always see the engine's own factor tables and need no
  // copy; the pointer must not outlive this object.
  m_parameters.factor_classes = &m_state.factor_tables();
  m_parameters.creepage_error = options.creepage_error;
}

CreepageImpl::~CreepageImpl() = default;

// The observer's finished state doubles as the cancel signal. It is polled, once per queue item in
// propagate and between the steps of expand_entity, so a long single step delays the reaction.
bool CreepageImpl::cancelled() const { return m_progress->is_finished(); }

// The fan steps are recomputed together with the limit, so change the limit through this method
// and do not write the field directly. register_arrival also calls it in the middle of a pass.
void CreepageImpl::set_maximum_distance(double distance) {
  m_parameters.maximum_distance = distance;
  m_parameters.compute_fan_angle_steps();
}

void CreepageImpl::initialize_surfaces() {
  find_facet_creases(m_state.mesh(), m_facet_half_edges, m_concave_facet_faces);
}

// Needs sources, targets, groove width and maximum distance in place. The budget is copied up
// front because register_arrival may lower the maximum during the pass; the grid keeps the size of
// the starting budget, which covers any smaller one.
bool CreepageImpl::propagate() {
  m_voxel_grid.reset();
  // The grooves and bridges of the whole search distance need their primitives in the grid.
  const double budget = m_parameters.maximum_distance;
  KestMath::BoundingBox region =
      region_of_interest(m_state.terminals(), m_state.sources(), m_state.intermediates(), budget,
                         m_domain->box_min(), m_domain->box_max());
  // Voxels beyond the box of the mesh and the terminals stay empty. A budget of up to 100 mm
  // keeps the grid it has always had, which reaches past that box by the budget; a longer
  // search keeps to the box, so as not to spread the grid over empty space.
  if (m_mesh_box.xmin <= m_mesh_box.xmax) {
    // With a budget of 80 the clip box reaches 80 past the mesh box on every side; with 100.5 the
    // margin drops to 0 and the region ends at the mesh box.
    const double margin = budget <= 100.0 ? budget : 0.0;
    const KestGeometry::Vec3 low(m_mesh_box.xmin, m_mesh_box.ymin, m_mesh_box.zmin);
    const KestGeometry::Vec3 high(m_mesh_box.xmax, m_mesh_box.ymax, m_mesh_box.zmax);
    region.clip_to_corners(low - KestGeometry::Vec3(margin, margin, margin),
                           high + KestGeometry::Vec3(margin, margin, margin));
  }
  m_voxel_grid.build(m_state.mesh(), region, m_parameters.groove_width, *m_scene);
  m_settled_entities.clear();
  m_reached_targets.clear();
  // An entity of -1 at distance 0 means that nothing has been expanded yet. The pair is handed to
  // the face sweep as the entity the front belongs to, so a value left from the last pass would
  // mislead it.
  m_current_entity = -1;
  m_current_distance = 0.0;
  CreepageEventQueue& queue = m_state.events();
  queue.start(m_state.sources());
  while (queue.has_work()) {
    if (cancelled()) {
      m_state.reset();
      return false;
    }
    // A launch that is due first is copied and removed before it is traced, because tracing can
    // queue new work and the removed entry can no longer be read.
    if (queue.launch_first()) {
      const auto first = queue.first_launch();
      const LaunchEvent launch = *first;
      queue.pop_launch(first);
      process_launch(launch);
      continue;
    }
    const CreepageEvent event = queue.pop_event();
    if (event.kind == EventKind::kEntitySeed) {
      if (!expand_entity(event.primary(), event.distance)) {
        m_state.reset();
        return false;
      }
    } else {
      process_event(event);
    }
    // Collection is offered between events, when no handler on the stack still holds a path
    // pointer that the collector's walk does not report. Launches skip it through the continue
    // above.
    m_garbage_collector->collect_if_due();
  }
  return true;
}

void CreepageImpl::process_launch(const LaunchEvent& launch) {
  const PathPoint* origin =
      m_state.path_points().make_linked(launch.front.origin_point(m_state.mesh()), launch.path);
  trace_front(launch.front, launch.distance, origin);
}

bool CreepageImpl::expand_entity(int entity, double distance) {
  // Settling comes before any front leaves, so a front that runs back to this entity is refused by
  // register_arrival and does not add a path to the entity's own start.
  m_settled_entities.insert(entity);
  m_current_entity = entity;
  m_current_distance = distance;
  launch_entity_fronts(entity, distance);
  if (!cancelled()) rim_bridges(entity, distance);
  if (!cancelled()) expand_virtual_nets(entity);
  if (!cancelled()) corner_gap_bridges(entity, distance);
  if (!cancelled()) cylinder_gap_bridges_of(entity, distance);
  return !cancelled();
}

void CreepageImpl::continue_edge_sample(int halfedge, int sample) {
  CreepageEdge& edge = m_state.edge(halfedge);
  // An index outside the edge's current segments is ignored, which also covers an edge without
  // segments.
  if (sample < 0 || static_cast<std::size_t>(sample) >= edge.segments().size()) return;
  EdgeSegment& segment = edge.segments()[static_cast<std::size_t>(sample)];
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  for (const EdgeWindow& w : segment.windows()) {
    const KestGeometry::Vec3 origin = edge.point_at_parameter(w.parameter);
    const CreepageFront front = CreepageFront::make(*h.face, h.id, w.parameter, origin,
                                                    w.unfolded_direction(edge, m_state.mesh()));
    // Each window gets its own path point on the edge, linked to the point the window came from,
    // so the finished path can be followed back across this edge.
    const PathPoint* start = m_state.path_points().make_linked(
        SurfacePoint::on_edge(m_state.mesh(), h.id, origin), w.path_point);
    trace_front(front, w.distance, start);
  }
  // Cleared after the loop because the loop reads the windows by reference. A further event for
  // this sample then finds only windows added since.
  segment.clear_windows();
}

void CreepageImpl::process_event(const CreepageEvent& event) {
  CreepageEventQueue& queue = m_state.events();
  // The comparison is strict: with a maximum of 10, an event at exactly 10 is out of reach. Only
  // kinds 3 to 6 are held to it here; edge samples and vertices are handled at any distance.
  const bool in_reach = m_parameters.maximum_distance > event.distance;
  switch (event.kind) {
    case EventKind::kEdgeSample:
      continue_edge_sample(event.key.primary, event.key.secondary);
      break;
    case EventKind::kVertex:
      if (const VertexPayload* p = queue.find_vertex(event.primary())) {
        const VertexPayload payload = *p;
        turn_around_vertex(payload);
      }
      // The vertex entry is erased after the turn, the reverse of the order used for kinds 4 to 6.
      // The copy above keeps the handler's data independent of changes to the queue.
      queue.erase_vertex(event.primary());
      break;
    case EventKind::kKind3: {
      const Kind3Payload* p = queue.find_kind3(event.key);
      if (p == nullptr || !in_reach) break;
      const Kind3Payload payload = *p;
      CreepageEdge& edge = m_state.edge(event.key.primary);
      CreepageEdge& twin = m_state.edge(edge.half_edge()->twin->id);
      // The arrival is recorded for both half-edges together, and a refusal ends the event before
      // any fan is made.
      if (!edge.record_arrival(twin, payload.edge_parameter, payload.distance, m_parameters)) break;
      const auto [own_inward, twin_inward] = edge.inward_normals();
      // A bridge enters a side when it has a positive part along that side's inward normal. With
      // normals (1,0,0) and (0,0,-1), direction (0.6,0,-0.8) gives 0.6 and 0.8 and lands on both
      // sides; (0.6,0,0.8) gives 0.6 and -0.8 and lands on the first only. A product of 0 enters
      // neither.
      if (KestGeometry::Vec3::dot(own_inward, payload.direction) > 0.0) land_on_edge(edge, payload);
      if (KestGeometry::Vec3::dot(twin_inward, payload.direction) > 0.0)
        land_on_edge(twin, payload);
      break;
    }
    case EventKind::kKind4:
      if (const Kind4Payload* p = queue.find_kind4(event.key); p != nullptr) {
        // Copied and released first: the handler may queue a new offer under the same key.
        const Kind4Payload payload = *p;
        // The offer is used up even when it is out of reach, so it does not stay behind under its
        // key.
        queue.erase_kind4(event.key);
        if (in_reach) sweep_edge(event.key, payload);
      }
      break;
    case EventKind::kKind5:
      if (const Kind5Payload* p = queue.find_kind5(event.key); p != nullptr) {
        // Copied and released first: the handler may queue a new offer under the same key.
        const Kind5Payload payload = *p;
        queue.erase_kind5(event.key);
        if (in_reach) fan_edge(event.key, payload);
      }
      break;
    case EventKind::kKind6:
      if (const Kind6Payload* p = queue.find_kind6(event.key); p != nullptr) {
        // Copied and released first: the handler may queue a new offer under the same key.
        const Kind6Payload payload = *p;
        queue.erase_kind6(event.key);
        if (in_reach) cross_cap(event.key, payload);
      }
      break;
    default:
      break;
  }
}

void CreepageImpl::trace_front(const CreepageFront& front, double distance, const PathPoint* path) {
  if (front.face == nullptr || distance < 0.0 || front.face->attribute < 1) return;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  if (is_excluded_from_creepage(mesh, *front.face, m_options.board_mode)) return;
  // A front that has just come over a convex rim may jump the groove beyond it.
  if (front.halfedge >= 0 && path != nullptr && path->link != nullptr && !path->is_anchor) {
    const KestGeometry::kest_Halfedge& start =
        mesh.m_halfedges[static_cast<std::size_t>(front.halfedge)];
    // The front starts on the half-edge of the face it enters, so the twin is the rim as seen from
    // the face it left.
    CreepageEdge& rim = m_state.edge(start.twin->id);
    if (rim.is_convex() && m_facet_half_edges.count(rim.half_edge()->id) == 0 &&
        m_parameters.groove_width >= 1e-20) {
      // The travel direction is the chord from the previous path point to the origin, which is why
      // a linked path is required. Lengths below 1e-5 are not divided by, and steps shorter than
      // about 0.001 are then passed over as too short to give a direction.
      KestGeometry::Vec3 v = front.origin - path->link->position();
      const double length = v.length();
      v = length < 1e-5 ? KestGeometry::Vec3(0, 0, 0) : v * (1.0 / length);
      if (length >= 0.00099999999) {
        KestGeometry::Vec3 tangent = rim.direction();
        double cosine = KestGeometry::Vec3::dot(tangent, v);
        const bool section = plane_cylinder_edge_tangent(tangent, mesh, *rim.half_edge(),
                                                         front.origin);
        // On a rim between a plane and a cylinder the tangent now holds the direction at the
        // front's origin, not the edge's chord, so the cosine has to be taken again.
        if (section) cosine = KestGeometry::Vec3::dot(tangent, v);
        // On such a section a front running exactly along the tangent does not cross the rim and
        // is left out. A result of 1 ends the front here, before it registers any virtual net.
        if ((!section || std::fabs(cosine) < 1.0) &&
            bridge_groove_at_crossing(rim, tangent, v, front.origin, cosine, distance, path) ==
                1) {
          return;
        }
      }
    }
  }
  // Virtual nets covering the face's surface are reached where the front starts on it.
  const auto covers = m_state.target_surfaces().find(front.face->surface);
  if (covers != m_state.target_surfaces().end()) {
    // The list is copied so that the loop does not depend on the map while register_arrival
    // changes the state.
    const std::vector<int> entities = covers->second;
    for (const int entity : entities) {
      const SurfacePoint at = SurfacePoint::with_primitive(
          front.origin, virtual_net_primitive(mesh, m_virtual_net_ranges, entity));
      register_arrival(entity, distance, path, at, nullptr);
    }
  }
  carry_front_to_exit(front, distance, path);
}

int CreepageImpl::cross_face_arrivals(const CreepageFront& front, const CreepageEdge& exit_edge,
                                      double distance, double travel, const PathPoint* path) {
  const double remaining = m_parameters.maximum_distance - distance;
  // Conductors across the face are looked for only on a free face, with room for a groove.
  if (!(travel >= 1e-5) || front.face->partner >= 0 ||
      remaining - m_parameters.groove_width < 1e-5) {
    return 0;
  }
  std::vector<TargetCandidate> found;
  const SweepContext context{m_state,
                             *m_scene,
                             m_voxel_grid,
                             m_parameters,
                             m_virtual_net_ranges,
                             m_domain,
                             {m_current_entity, m_current_distance},
                             &exit_edge,
                             m_garbage_collector.get()};
  if (sweep_face(found, context, front, path, {distance, remaining, travel}) == 1) return 1;
  for (TargetCandidate& c : found) {
    // The maximum is read again for each candidate because registering the one before may have
    // lowered it.
    if (c.points.empty() || !(c.distance < m_parameters.maximum_distance + 1e-10)) continue;
    const PathPoint* tail = path;
    // All points but the last become linked path points, and the last is passed on as the touching
    // point. Three points give two links; a single point leaves the path as it was.
    for (std::size_t i = 0; i + 1 < c.points.size(); ++i) {
      tail = m_state.path_points().make_linked(c.points[i], tail);
    }
    register_arrival(c.entity, c.distance, tail, c.points.back(), nullptr);
  }
  return 0;
}

void CreepageImpl::register_arrival(int entity, double distance, const PathPoint* path,
                                    const SurfacePoint& point, const SurfacePoint* extra_point) {
  if (entity < 0 || static_cast<std::size_t>(entity) >= m_state.terminals().size()) return;
  if (m_settled_entities.count(entity) != 0) return;
  if (!m_domain->contains_point(point.position)) return;
  CreepageTerminal& terminal = m_state.terminal(entity);
  const double tolerance = m_parameters.creepage_error;
  if (terminal.is_intermediate() || m_galop_pass) {
    if (distance > m_parameters.maximum_distance + tolerance) return;
  } else {
    // An entity without a limit is no target of this group and is dropped. With a limit of 8 and
    // an error of 0.1, an arrival at 8.05 is kept and one at 8.2 is not.
    const std::optional<double> limit = m_state.target_limit(entity);
    if (!limit || distance > *limit + tolerance) return;
  }
  // Linked only after every check has passed, so refused arrivals create no path point.
  if (extra_point != nullptr) path = m_state.path_points().make_linked(*extra_point, path);
  // Read before the path is added, because rescheduling needs the old distance as well as the new
  // one. An arrival that only equals the best moves nothing in the queue.
  const double old_best = terminal.best_distance();
  terminal.add_reached_path(path, point, distance);
  const double new_best = terminal.best_distance();
  if (old_best > new_best && terminal.is_intermediate()) {
    m_state.events().reschedule_entity(entity, old_best, new_best);
  }
  if (m_track_galop) {
    // The index relies on add_reached_path having just appended at the end, so nothing may be
    // added to the terminal in between.
    m_reached_targets.record_target_arrival(terminal, terminal.reached_paths().size() - 1, m_state,
                                            m_virtual_net_ranges);
  }
  if (m_galop_pass) {
    // With a maximum of 20 and best paths of 12 and 15 for the two targets, the search shrinks to
    // 15; if the second later improves to 13, it shrinks to 13. It is never raised here.
    const double farthest = m_reached_targets.largest_best_length(m_state.targets());
    if (farthest < m_parameters.maximum_distance) set_maximum_distance(farthest);
  }
}

std::vector<ClearancePathRecord> CreepageImpl::pass_results() {
  // Unreached pairs would give records without segments, which no path keeps.
  return reached_source_records(m_state, m_virtual_net_ranges);
}

void CreepageImpl::append_context_paths(std::vector<ClearancePathRecord>&& records,
                                        std::vector<ContextPath>& out) const {
  for (ClearancePathRecord& r : records) {
    if (r.segments.empty()) continue;
    // The groove width is read from the parameters at this moment, so a group's records must be
    // appended before the next group sets its own width.
    out.push_back(ContextPath{r.distance, m_parameters.groove_width, std::move(r.segments)});
  }
}

ComputationResult CreepageImpl::run(const std::vector<ComputationRequest>& requests,
                                    const DistanceFactors& distance_factors) {
  for (std::size_t i = 0; i < distance_factors.size(); ++i) {
    m_parameters.distance_factors[i] = distance_factors[i];
  }
  const std::vector<SourceGroup> groups = build_source_groups(requests, *m_nets);
  if (groups.empty()) return {};

  progress().start_level(kProgressText, 0);
  initialize_surfaces();
  m_voxel_grid.catalog(m_state.mesh());
  m_state.map_electric_edges(m_nets->nets());
  m_state.build_terminals(m_nets->nets());
  m_mesh_box = KestMath::BoundingBox();
  for (const KestGeometry::kest_Vertex& v : m_state.mesh().m_vertices) m_mesh_box.extend(v.position);
  // Terminal boxes are merged in so that the clipping in propagate cannot cut off a terminal lying
  // outside the mesh's vertices. This needs the terminals to be built already.
  for (const CreepageTerminal& t : m_state.terminals()) m_mesh_box.merge(t.bounding_box());
  m_virtual_net_ranges = VirtualNetRanges::of_nets(m_nets->nets());
  progress().start_level(kProgressText, static_cast<std::int32_t>(groups.size()));

  ComputationResult result;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const SourceGroup& group = groups[i];
    progress().set_progress(static_cast<std::int32_t>(i));
    m_state.clear_sources();
    for (const int s : group.source_nets) m_state.add_source(s);
    m_parameters.set_groove_width(group.groove_width);
    // The reset stands between adding the sources and setting the targets: propagate still reads
    // the sources afterwards, so reset has to leave them in place.
    m_state.reset();
    m_state.set_targets(group.target_limits);
    // Nothing reached yet in this group: the previous group's record must not answer for it.
    m_reached_targets.clear();
    m_galop_pass = false;
    m_track_galop = !group.galop_targets.empty();
    // A group without targets has no limit to propagate to: both passes are skipped.
    if (group.target_limits.empty()) continue;
    // One pass serves all targets of the group. With limits of 4 and 9 it runs to 9, and
    // register_arrival drops an arrival at 6 for the first target.
    set_maximum_distance(m_state.largest_target_limit());

    if (m_parameters.maximum_distance > 0.0) {
      // Cancelling returns an empty result, so paths collected from earlier groups are dropped as
      // well.
      if (!propagate()) return {};
      append_context_paths(pass_results(), result.paths);
    }

    std::map<int, double> galop;
    for (const int t : group.galop_targets) galop.emplace(t, 0.0);
    // Must be asked before the second pass, since propagate clears this record. If the ordinary
    // pass was skipped for a maximum of 0, the record is empty and every GALOP target counts as
    // missed.
    const std::map<std::int32_t, double> missed = m_reached_targets.unreached(galop);
    // A second pass is worthwhile only if it searches farther: after a pass to 8, a GALOP distance
    // of 8 adds nothing and 12 does.
    if (!missed.empty() && m_parameters.maximum_distance < group.galop_distance) {
      m_state.reset();
      // Only the missed targets are kept. While m_galop_pass is set, register_arrival screens by
      // the maximum distance and does not consult the limits stored here.
      m_state.set_targets(std::map<int, double>(missed.begin(), missed.end()));
      m_galop_pass = true;
      m_track_galop = true;
      set_maximum_distance(group.galop_distance);
      if (!propagate()) return {};
      append_context_paths(m_reached_targets.target_results(m_state.targets()), result.paths);
    }
  }
  progress().complete_level();
  result.requests = requests;
  return result;
}

ComputationPtr create_creepage(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                               const Domain& domain, std::unique_ptr<GalopPathFilter> filter,
                               const DomainElectricNets& nets, const CreepageOptions& options,
                               KestUtil::ProgressObserver& progress, void* debug_record,
                               const FactorClasses& classes) {
  require_combined_mesh_scene(scene);
  // The adapter and the filter are owned by unique pointers until the engine takes them, so
  // a failing construction releases both.
  auto adapter = std::make_unique<CreepageConfigAdapterDummy>(&nets.nets());
  return ComputationPtr(new CreepageImpl(mesh, scene, domain, nets, std::move(filter),
                                         std::move(adapter), options, progress, debug_record,
                                         classes));
}

}  // namespace KestElectrics
