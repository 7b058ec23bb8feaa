#pragma once
// The creepage engine: built by create_creepage, run through the Computation interface. A
// run groups the requests by source entity and groove width and propagates each group once
// for its targets and, for GALOP targets it missed, once more up to the GALOP distance.
//
//   ComputationPtr engine = create_creepage(mesh, scene, domain, std::move(filter), nets,
//                                           options, progress, nullptr, classes);
//   ComputationResult result = engine->run(requests, factors);

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Engine/SourceGroups.h"
#include "electrics/src/Creepage/Engine/TargetBestPaths.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Points/PathPointsGarbageCollector.h"

namespace KestUtil {
class ProgressObserver;
}

namespace KestGeometry {
class BrepSurfaceData;
}

namespace KestElectrics {

struct BridgeArrival;
struct BridgeEnd;
struct ConeFace;
struct EdgeLanding;
using DirectionCone = std::vector<ConeFace>;

class CreepageImpl : public Computation {
 public:
  static constexpr int kPropagationSwitches = 9;

  CreepageImpl(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene, const Domain& domain,
               const DomainElectricNets& nets, std::unique_ptr<GalopPathFilter> filter,
               std::unique_ptr<CreepageConfigurationAdapter> adapter,
               const CreepageOptions& options, KestUtil::ProgressObserver& progress,
               void* debug_record, const FactorClasses& classes);
  ~CreepageImpl() override;

  ComputationResult run(const std::vector<ComputationRequest>& requests,
                        const DistanceFactors& distance_factors) override;

  const CreepageParameters& parameters() const { return m_parameters; }
  const CreepageState& state() const { return m_state; }
  const TargetBestPaths& reached_targets() const { return m_reached_targets; }
  const CreepageOptions& options() const { return m_options; }
  const CreepageConfigurationAdapter& adapter() const { return *m_adapter; }
  bool galop_pass() const { return m_galop_pass; }
  const std::set<int>& facet_half_edges() const { return m_facet_half_edges; }
  const std::set<int>& concave_facet_faces() const { return m_concave_facet_faces; }
  bool track_galop() const { return m_track_galop; }
  const PrimitiveVoxelGrid& voxel_grid() const { return m_voxel_grid; }
  const std::set<int>& settled_entities() const { return m_settled_entities; }
  std::int32_t current_entity() const { return m_current_entity; }
  // Fronts and windows dropped since the last collection of path points.
  std::uint64_t released_paths() const { return m_garbage_collector->count(); }
  double current_distance() const { return m_current_distance; }

  // An electric entity reached at `distance` along `path`, touched at `point`; `extra_point`
  // (may be null) is appended to the path first. Dropped for a negative or settled entity, a
  // point outside the domain, or a distance beyond the entity's limit (the pass's maximum
  // for pass-through entities and in the GALOP pass) plus the creepage error. A pass-through
  // entity reached earlier than before is expanded from the earlier arrival; in the GALOP
  // pass the maximum distance drops to the longest best path once every target has one.
  void register_arrival(int entity, double distance, const PathPoint* path,
                        const SurfacePoint& point, const SurfacePoint* extra_point);

 protected:
  // --- stages of a pass ---
  // Once per run, before the groups: the facet creases of faceted cylinders (see
  // find_facet_creases), which the rim groove check passes over.
  virtual void initialize_surfaces();
  // One propagation over the insulating surfaces from the current sources up to the maximum
  // distance; false when cancelled (the state is reset then). Every event goes to
  // process_event.
  virtual bool propagate();
  // Hands an event to its handler: edge samples continue their windows, vertex events turn
  // the front, landings fan from the edge, groove events (kinds 4 to 6) within the maximum
  // distance go to sweep_edge, fan_edge and cross_cap.
  virtual void process_event(const CreepageEvent& event);
  // A launch: the front traced across its face from a new path point at its origin.
  void process_launch(const LaunchEvent& launch);
  // Entity seed event: the entity is settled and expanded; false when cancelled.
  virtual bool expand_entity(int entity, double distance);
  // Corners of the entity where its plane faces meet its cylinder faces jump down onto
  // conductive faces within the groove width (vertex_gap_bridges).
  void corner_gap_bridges(int entity, double distance);
  // From the corner straight down (along -normal) onto each conductive face of another
  // entity within the groove width: an arrival at the face's net; a face through the corner
  // is reached without a jump.
  // Insulating planes and cylinders in front of the corner (none parallel to a face of its
  // ring) get a ring of fronts; conductor edges of other entities within the groove width
  // are reached square to their line.
  void vertex_gap_bridges(CreepageVertex& vertex, double distance);
  // How jumps from a point onto free edges are screened: a corner of a conductor (end
  // vertices on the sphere count, jumps must stay out of bodies and off the flat rims of the
  // corner) or a point net (`on_face`: no jump below its face of normal `normal`).
  struct JumpRules {
    bool corner = false;
    bool on_face = false;
    KestGeometry::Vec3 normal;
    std::vector<KestGeometry::Vec3> flat_rims;
    std::vector<const KestGeometry::kest_Face*> ring_faces;
  };
  // Jumps from p (factor class `from_class`) within the groove width onto the free edge:
  // samples between where the sphere of the groove width cuts the edge seed windows on the
  // faces they enter (with a landing event for a jump of more than 0.9 groove widths); the
  // edge's end vertices inside the sphere become saddle candidates {length, direction}.
  void free_edge_jumps(const KestGeometry::Vec3& p, std::uint32_t from_class, CreepageEdge& edge,
                       double distance, const PathPoint* path, const JumpRules& rules,
                       std::map<int, std::pair<double, KestGeometry::Vec3>>& candidates);
  // Candidate saddle vertices (total angle above 2 pi + 0.01) in view are reached straight.
  void saddle_jumps(const KestGeometry::Vec3& p, std::uint32_t from_class,
                    const std::map<int, std::pair<double, KestGeometry::Vec3>>& candidates,
                    double distance, const PathPoint* path, const JumpRules& rules);
  // --- gap bridges from conductive cylinders ---
  // The cylinder surface of a face; none for another face or surface kind.
  const KestGeometry::BrepSurfaceData* cylinder_surface(const KestGeometry::kest_Face& face) const;
  // Every conductive cylinder face of the entity bridges (one pair set per expansion).
  void cylinder_gap_bridges_of(int entity, double distance);
  // From the cylinder face: to faces facing it (bridge_face_pair, each plane once per
  // expansion), straight onto conductor corners in front of it, and onto free edges near it.
  void cylinder_gap_bridges(CreepageFace& face, double distance,
                            std::set<std::pair<int, int>>& pairs);
  // Samples of the free edge within the groove width of the cylinder seed windows on the
  // faces the jumps enter, with a landing event for a jump of more than 0.9 groove widths.
  void cylinder_to_free_edge(const CreepageFace& face, const KestGeometry::BrepSurfaceData& cyl,
                             CreepageEdge& edge, double distance);
  // A convex cylinder lying along the face `other` within the groove width: sampled along its
  // axis, landings on an insulating face, a drop onto a conductive one.
  void bridge_face_pair(CreepageFace& face, CreepageFace& other, double distance,
                        std::set<std::pair<int, int>>& pairs);
  // From axis point q: the two points of the face exactly a groove width from the cylinder,
  // across the axis, when they lie in the face.
  void bridge_cylinder_to_face(const KestGeometry::Vec3& q, const KestGeometry::BrepSurfaceData& cyl,
                               double distance, const CreepageFace& face);
  // A front on the face at t along u, when the cylinder is what the jump back from t meets
  // first; the jump costs the groove width.
  void land_from_cylinder(const KestGeometry::Vec3& q, const KestGeometry::Vec3& t,
                          const KestGeometry::Vec3& u, const KestGeometry::BrepSurfaceData& cyl,
                          double distance, const CreepageFace& face);
  struct SurfaceFoot {
    KestGeometry::Vec3 direction;  // unit, from the point toward the surface
    KestGeometry::Vec3 foot;
    double distance = 0.0;
  };
  // The foot of p on the face's surface: its plane, or its cylinder (none from inside a
  // convex cylinder).
  std::optional<SurfaceFoot> surface_foot(const CreepageFace& face,
                                          const KestGeometry::Vec3& p) const;
  // From p, `covered` of the way already run inside surface `surface` (a cylinder's axis to
  // its radius), straight on to the target conductor face within the groove width (1e-5 of
  // slack), when the jump leaves from that surface: an arrival at the face's net.
  bool surface_drop_bridge(const KestGeometry::Vec3& p, double covered, int surface,
                           double distance, const CreepageFace& target);
  // From vertex `from` straight to vertex `to` (at most the groove width, both ends in free
  // space, clear): arrivals at every net of `to`.
  void vertex_bridge(int from, int to, double distance);
  // Fronts at `distance` from the circle where the sphere of the groove width about the
  // corner cuts the face's plane, each running outward from the circle's centre, where the
  // jump meets the face first and does not leave along a conductor edge of the corner.
  void bridge_vertex_to_face(CreepageVertex& vertex, const KestGeometry::kest_Face& face,
                             const PathPoint* path, double distance);
  // The point virtual nets of the entity start fronts (expand_point_net).
  void expand_virtual_nets(int entity);
  // From a point virtual net: a full fan over its face when the point lies on it (line
  // parameter below 0.001), arrivals at conductor edges whose line passes within the groove
  // width, square to the edge, and rings of fronts on insulating faces in front of it where
  // the groove width lands. Distances count from 0.
  void expand_point_net(const VirtualNetTargets::TargetPoint& element);
  // Straight bridges shorter than the groove width from a reached entity (its seed edges,
  // its conductive faces, then its seed vertices) to conductor edges, vertices and faces of
  // other entities: arrivals there; from the seed edges also landings on insulating rims
  // and arrivals at plane virtual nets.
  void rim_bridges(int entity, double distance);
  void bridges_from_edge(std::vector<BridgeArrival>& result, const CreepageEdge& edge,
                         double distance);
  void bridges_from_vertex(std::vector<BridgeArrival>& result, CreepageVertex& vertex,
                           double distance);
  // From a conductive face of the entity straight up to conductor corners of other entities
  // in front of it within the groove width.
  void bridges_from_face(std::vector<BridgeArrival>& result, CreepageFace& face,
                         double distance);
  // From samples along the source edge beside a nearly parallel insulating convex edge
  // within the groove width (but not touching it): fronts from the far edge into each of its
  // faces that the bridge runs along or onto (both when the bridge is the full groove width),
  // pointing away from the source; the bridge's length is added.
  void parallel_edge_landings(const CreepageEdge& edge, const DirectionCone& cone,
                              const CreepageEdge& target, double distance);
  // The bridge from `start` to `target`, shorter than the groove width, leaving and entering
  // within their cones, free of bodies: arrivals at `entities` (appended to `result`).
  void straight_bridge(std::vector<BridgeArrival>& result, BridgeEnd& start,
                       const BridgeEnd& target, const std::vector<int>& entities,
                       double distance);
  // --- landings of bridges on insulating edges and vertices ---
  // The bridge from `start` onto the edge at the landing, at most a groove width (plus 0.001)
  // long, leaving within its start's cone (or the front side of its face), crossing the edge
  // into a side that accepts it, free of bodies: fronts from the landing point over the
  // accepting sides, fanned for a full-width bridge, at the bridge's factored length.
  void edge_landing(BridgeEnd& start, const EdgeLanding& landing, double distance);
  // The same onto an insulating vertex entered from free space: fronts into its ring's
  // sectors.
  void vertex_landing(BridgeEnd& start, CreepageVertex& vertex, double distance);
  // A face start: a bridge to `to` leaves on the front side of its face.
  bool bridge_leaves(const BridgeEnd& start, const KestGeometry::Vec3& q, double tolerance) const;
  // Not occluded and not in a body; from a face start, the face must be met first seen from
  // `to`.
  bool bridge_is_clear(const BridgeEnd& start, const KestGeometry::Vec3& to) const;
  // The ray from `from` (from `to` backwards when `reverse`) meets `face` first within the
  // segment's length plus 0.1, and the segment (shrunk by 1e-4) does not run inside a body.
  bool face_visible(const KestGeometry::Vec3& from, const KestGeometry::Vec3& to, int face,
                    bool reverse) const;
  // Every front queued at `distance` from the start's path point (made on first need).
  void push_bridge_fronts(BridgeEnd& start, const std::vector<CreepageFront>& fronts,
                          double distance);
  // --- sampling of bridges between a source element and an insulating edge ---
  // Landings where the source edge is a groove width from the target edge's line and between
  // those points (nearly parallel edges: parallel_edge_landings).
  void edge_to_edge_bridges(const CreepageEdge& edge, const DirectionCone& cone,
                            const CreepageEdge& target, double distance);
  // Landings where the sphere of the groove width about the vertex cuts the edge's line, and
  // between.
  void vertex_to_edge_bridges(BridgeEnd& start, const CreepageEdge& target, double distance);
  // Landings from the face's plane onto an edge in front of it within the groove width.
  void face_to_edge_bridges(const CreepageFace& face, const CreepageEdge& target,
                            double distance);
  // --- bridges onto insulating faces ---
  // The insulating faces near a source to sample: none on a surface that carries a face of
  // a source entity nearby, nor (when `conductor_surfaces_block`) on a plane or cylinder
  // carrying a conductive face nearby.
  std::vector<int> bridge_target_faces(const VoxelQueryResult& near, bool conductor_surfaces_block);
  void push_face_front(BridgeEnd& start, const CreepageFace& face, const KestGeometry::Vec3& at,
                       const KestGeometry::Vec3& direction, double distance);
  // A bridge from an edge start to x in the face (within its plane box), meeting the face
  // first: a front on at x along `direction`.
  void edge_to_face_landing(BridgeEnd& start, const KestGeometry::Vec3& x,
                            const KestGeometry::Vec3& direction, const CreepageFace& face,
                            double distance);
  // Fronts on the face where it lies a groove width from the edge (both sides of a parallel
  // edge; along the ellipse of an oblique one), and from where the edge pierces it.
  void edge_to_face_bridges(const CreepageEdge& edge, const DirectionCone& cone,
                            const CreepageFace& face, double distance);
  // Fronts on the target along the line where it lies a groove width in front of the
  // source face (for facing faces) or meets the source's plane (for faces at an angle).
  void face_to_face_bridges(CreepageFace& source, CreepageFace& target, double distance);
  // Fronts on the face's circle at the groove width from the vertex, except on the arcs the
  // vertex's conductor edges cut off.
  void vertex_to_face_bridges(BridgeEnd& start, const CreepageVertex& vertex,
                              const CreepageFace& face, double distance);
  void append_bridge_arrivals(std::vector<BridgeArrival>& result, BridgeEnd& start,
                              const SurfacePoint& end, double length,
                              const std::vector<int>& entities, double distance);
  // From an edge of the expanding entity, square across to every plane virtual net parallel
  // to it within the groove width: an arrival at the first sample (one per creepage error
  // along the edge) whose foot lies in the polygon with a free straight view.
  void plane_net_bridges(const CreepageEdge& edge, double distance);
  // The foot lies in the plane's polygon (1e-5 of slack), the segment to it is not occluded
  // (from 0.01 long on) and does not run inside a body.
  bool plane_net_reachable(const VirtualNetTargets::TargetPlane& plane,
                           const KestGeometry::Vec3& origin, const KestGeometry::Vec3& target,
                           const KestGeometry::Vec3& direction, double length) const;
  // Edge-sample event: every window of the sample continues into the edge's face.
  void continue_edge_sample(int halfedge, int sample);

  // --- handlers of fronts, edges and vertices ---
  // Fronts leaving an expanded entity's rim: every seed half-edge emits, corners fan, pins
  // emit radially, and open edges, corners and faces bridge the air within the groove width.
  virtual void launch_entity_fronts(int entity, double distance);
  // Fronts perpendicular into the insulating face of the edge, one per 0.3 resolution, each
  // from an anchor on the conductor side; nothing when no target is within reach.
  void emit_from_conductor_edge(const CreepageEdge& edge, double distance);
  // An arc of a pin's rim (the edge's twin on a cylinder standing square on the edge's face):
  // fronts radially away from the axis from points of the true circle between the arc's ends,
  // the fan-step count of the arc's angle. False for any other edge.
  bool emit_from_pin_rim(const CreepageEdge& edge, double distance);
  // One front from each rim vertex of the entity's pins, radially away from the axis.
  void emit_from_pin_vertices(int entity, double distance);
  // Bridges through the air, within the groove width, from the entity's open edges and
  // corners onto insulating faces (landings at the groove width, fronts on away from the
  // conductor) and onto insulating convex edges beside them; nothing for a groove width of 0.
  void emit_bridges_from_conductor(int entity, double distance);
  void bridge_from_conductor_edge(CreepageEdge& edge, double distance);
  void bridge_from_conductor_vertex(CreepageVertex& vertex, double distance);
  void bridge_from_conductor_face(CreepageFace& face, double distance);
  // The entity's conductive faces, in the net's order.
  std::vector<int> conductive_faces_of(int entity) const;
  // A bridge from `from` on the source conductor to `to` on another entity: its arrival at
  // `cost` when the way is free; the anchor at `start` is made on first use.
  void bridge_arrival(int entity, const KestGeometry::Vec3& from, const KestGeometry::Vec3& to,
                      double cost, const PathPoint*& anchor, const SurfacePoint& start,
                      const SurfacePoint& end);
  // A bridge from `from` landing at `landing` on a face counting for `face`, a front on
  // along `direction` queued at `cost`; the anchor at `start` is made on first use. False
  // when the way is blocked or the landing is not open insulation.
  bool land_bridge(const KestGeometry::Vec3& from, const KestGeometry::Vec3& landing,
                   const KestGeometry::Vec3& direction, const KestGeometry::kest_Face& face,
                   double cost, const PathPoint*& anchor, const SurfacePoint& start);
  // A bridge from `from` to `foot` on the insulating edge: arrivals on the edge's open sides
  // that the bridge enters.
  bool wrap_bridge(const KestGeometry::Vec3& from, CreepageEdge& target, double cost,
                   const PathPoint*& anchor, const SurfacePoint& start,
                   const KestGeometry::Vec3& foot);
  // A front leaving its face through an edge of conductors: arrivals at every net of the edge
  // when the front meets it nearly square (|cosine| below 0.5 within 0.015 of the origin,
  // else below 0.1) and before `cap`; a front along the axis of its cylinder face arrives at
  // the exit point's radial foot on the cylinder instead, when the way there is within `cap`
  // and mainly radial. True when the edge touches any net (the front ends).
  bool exit_edge_arrivals(const CreepageEdge& edge, const KestGeometry::Vec3& exit_point,
                          const CreepageFront& front, double travel, double cap, double distance,
                          double cosine, const PathPoint* path);
  // A front traced across its face: after a convex rim it may jump the groove beyond it;
  // virtual nets covering the face are reached at its origin; then it is carried to its exit.
  virtual void trace_front(const CreepageFront& front, double distance, const PathPoint* path);
  // Where the front leaves its face: point virtual nets on the way, the face sweep up to
  // `travel`, then arrivals on a conductor edge there, else (within reach and the domain, not
  // dominated on the edge) windows on coincident edges and on the twin, from which the queue
  // continues the front into the next face. A run along an edge goes on at its end vertex.
  virtual void carry_front_to_exit(const CreepageFront& front, double distance,
                                   const PathPoint* path);
  // The face sweep of a front over `travel` toward `exit_edge`, on a free face with more than
  // a groove width of the budget left: its targets become arrivals. 1 when a source
  // dominates the front (nothing registered, the front ends), else 0.
  int cross_face_arrivals(const CreepageFront& front, const CreepageEdge& exit_edge,
                          double distance, double travel, const PathPoint* path);
  // The front runs along the edge to its end vertex (`extra` already spent past it): the
  // vertex takes the arrival when it improves it; conductors there are reached, else a turn
  // around the vertex is queued and a deep concave vertex bridges to conductor edges. A
  // convex edge is also bridged to the rims across its groove. False when the vertex did not
  // improve (or both faces are excluded).
  bool advance_along_edge(CreepageEdge& edge, double extra, const PathPoint* path, double distance);
  // A front passing vertex c of half-edge p (x: cosine of p to the front, a: cosine of the
  // front to the vertex direction, b: extra distance, s: distance at c) turns around a
  // saddle vertex; false when the vertex refuses the pass.
  bool continue_past_vertex(const KestGeometry::kest_Vertex& c,
                            const KestGeometry::kest_Halfedge& p, double x, double a, double b,
                            double s, const PathPoint* path);
  // A front leaving its face within reach of a vertex of the exit edge: passes it when the
  // vertex is visible and ahead; conductors at the vertex are reached; `cap` becomes the
  // distance to the vertex. 1 when a source bridges to a conductor edge from the (deep
  // concave) vertex for less than the front took: the front ends; else 0.
  int pass_vertex(const KestGeometry::kest_Vertex& vertex, const CreepageFront& front,
                  const KestGeometry::kest_Halfedge& exit_edge, double exit_cosine,
                  const KestGeometry::Vec3& exit_point, double distance, const PathPoint* path,
                  double& cap);
  // Fronts around the vertex over `extent` from angle x of the ring, the fan-step count of
  // the distance; ring edges within 0.2 of the fan are run along.
  void fan_from_vertex(CreepageVertex& vertex, const VertexRing& ring, double x, double extent,
                       const PathPoint* predecessor, double distance);
  // Vertex event: unless an edge of the ring dominates the vertex, the front turns around it,
  // and on over the rings of other bodies meeting there.
  virtual void turn_around_vertex(const VertexPayload& payload);
  // A bridge landing on the edge at the payload's point: a fan of fronts into the edge's face
  // over the angle between the bridge and the edge (half a turn for a square landing), the
  // fan-step count of the distance plus one.
  virtual void land_on_edge(const CreepageEdge& edge, const Kind3Payload& payload);
  // A front that has just crossed the convex edge `rim` at x, travelling unit v at cosine
  // `cosine` to the rim's tangent there: unless the rim is a facet crease of a convex
  // cylinder or covered, the expansion from that edge point reaches targets within the
  // groove width straight through the air (registered as arrivals) and sends fronts on round
  // the edge. 1 when a source dominates the point (the front goes no further), else 0.
  int bridge_groove_at_crossing(CreepageEdge& rim, const KestGeometry::Vec3& tangent,
                                const KestGeometry::Vec3& v, const KestGeometry::Vec3& x,
                                double cosine, double distance, const PathPoint* path);
  // From samples every half resolution along the convex rim (distance at its start), the
  // front jumps to other convex rims at exactly the groove width (the bridge counts as one
  // groove width): windows on the far rim's faces the bridge enters and a landing there. A
  // wall facing back along the rim queues a cap crossing half a groove diagonal before it.
  void bridge_groove_along_rim(CreepageEdge& rim, double distance, const PathPoint* path);
  // From a deep concave vertex (total angle 2 pi + 0.25 or more), reached over a face of
  // normal r from `origin`, bridges within the groove width to conductor edges: arrivals at
  // their nets; 1 when a source's direct bridge is shorter than the front (stop it), else 0.
  int concave_vertex_bridges(CreepageVertex& vertex, const KestGeometry::Vec3& r,
                             const KestGeometry::Vec3& origin, double distance,
                             const PathPoint* path);
  // Point virtual nets of the face that the front passes within twice the resolution of its
  // line, ahead of its origin and within its travel, with a straight view from the origin.
  void point_net_arrivals(CreepageFace& face, const CreepageFront& front, double distance,
                          double travel, const PathPoint* path);
  // Vertex event at a vertex where other bodies meet: the front turns on over their rings.
  void turn_onto_other_bodies(CreepageVertex& vertex, const VertexRing& primary,
                              const VertexPayload& payload);
  // Groove events. sweep_edge: from a stopped front point, bridges to samples along the edge
  // within the groove width. fan_edge: across a V-shaped groove where its width equals the
  // groove width. cross_cap: from an edge point down onto a parallel plane within the groove
  // width.
  virtual void sweep_edge(const EventKey& key, const Kind4Payload& payload);
  virtual void fan_edge(const EventKey& key, const Kind5Payload& payload);
  virtual void cross_cap(const EventKey& key, const Kind6Payload& payload);
  // The straight segment a-b is free: not occluded over its length less `trim` (hits within
  // `tolerance` of the ends ignored) and not inside a body.
  bool segment_is_free(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b,
                       double trim = 0.0, double tolerance = 0.01) const;
  // The segment a-b runs inside a body.
  bool segment_in_body(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b) const;
  // Factor of the higher of two classes (none counts lowest; 1.0 when both have none).
  double pair_factor(std::uint32_t a, std::uint32_t b) const;
  std::uint32_t face_class(int face) const;
  std::uint32_t halfedge_class(int halfedge) const;
  std::uint32_t vertex_class(int vertex) const;
  // Paths of the ordinary pass just finished, per source, then target, then record.
  virtual std::vector<ClearancePathRecord> pass_results();

  // Every record with segments becomes a ContextPath with the group's groove width.
  void append_context_paths(std::vector<ClearancePathRecord>&& records,
                            std::vector<ContextPath>& out) const;
  void set_maximum_distance(double distance);
  bool cancelled() const;

  KestUtil::ProgressObserver& progress() const { return *m_progress; }
  CreepageState& mutable_state() { return m_state; }
  CreepageParameters& mutable_parameters() { return m_parameters; }
  TargetBestPaths& mutable_reached_targets() { return m_reached_targets; }

 private:
  CreepageState m_state;
  std::unique_ptr<PathPointsGarbageCollector> m_garbage_collector;
  const MeshRayScene* m_scene;
  const Domain* m_domain;
  const DomainElectricNets* m_nets;
  TargetBestPaths m_reached_targets;
  PrimitiveVoxelGrid m_voxel_grid;
  KestMath::BoundingBox m_mesh_box;  // of the mesh's vertices and the terminals, per run
  VirtualNetRanges m_virtual_net_ranges;
  KestUtil::ProgressObserver* m_progress;
  std::unique_ptr<CreepageConfigurationAdapter> m_adapter;
  CreepageOptions m_options;
  std::array<bool, kPropagationSwitches> m_propagation_switches;
  CreepageParameters m_parameters;
  std::int32_t m_current_entity = -1;
  double m_current_distance = 0.0;
  std::set<int> m_settled_entities;
  bool m_galop_pass = false;
  bool m_track_galop = false;
  bool m_kernel_flag = false;
  bool m_prune_reached = true;
  std::set<int> m_facet_half_edges;
  std::set<int> m_concave_facet_faces;
};

// Distance factor of a mesh face; 1.0 without a class.
double face_distance_factor(const CreepageParameters& parameters, int face);
// Rays of a straight emission along an edge: ceil(length / (0.3 resolution)), at least 1 and
// at most 100000; 0 for an edge without length.
int emission_ray_count(double length, double resolution);
// A face touching a conductive body is not crept over; in board mode neither is a face where
// two board-derived parts (types 5 and 7) touch.
bool is_excluded_from_creepage(const KestGeometry::KestMesh& mesh,
                               const KestGeometry::kest_Face& face, bool board_mode);

// Where a front arriving along h turns around h's vertex: half a turn past the ring sector of
// h (or of its twin); none when neither is in the ring.
std::optional<double> turn_start_angle(const VertexRing& ring,
                                       const KestGeometry::kest_Halfedge& h);
// Parameters (lengths from its start) of the points of edge g at exactly `radius` from q, in
// ascending order; none when the sphere misses the edge.
std::vector<double> groove_landing_parameters(const KestGeometry::Vec3& q, const CreepageEdge& g,
                                              double radius);
// Where a V-shaped groove between the face of normal n and the opposite face, crossed from
// `point` in direction u, starts along the edge direction v: the length of the first step,
// 0 when u runs in the face, -1 when the groove cannot be crossed from that face.
double groove_start_offset(double groove_width, const KestGeometry::Vec3& point,
                           const KestGeometry::Vec3& u, const KestGeometry::Vec3& v,
                           const KestGeometry::kest_Face& face);
// Cosine between the direction v of a front crossing the rim at x and the rim there: along
// the rim's direction, or, between a plane and a cylinder, along the tangent of the section
// at x (with the rim's sense).
double rim_crossing_cosine(const CreepageEdge& rim, const KestGeometry::KestMesh& mesh,
                           const KestGeometry::Vec3& x, const KestGeometry::Vec3& v);
// How far the face sweep of a front looks ahead: the front travels w (at factor f, from
// `distance`) to a point of its exit edge that an earlier front reached at `best`; the two
// meet halfway, so the sweep covers min(((best - distance) / f + w) / 2, w). Infinite `best`
// (nothing reached there yet) gives w; at or below 0 nothing is left to sweep.
double sweep_travel(double best, double distance, double f, double w);
// acos and sqrt of arguments pushed out of their range by rounding: clamped, never NaN.
double clamped_acos(double x);
double clamped_sqrt(double x);

// Builds the creepage engine. The mesh, scene, domain, nets and progress observer are
// borrowed for the engine's lifetime; the filter is taken over; options and classes are
// copied; `debug_record` is not used.
ComputationPtr create_creepage(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                               const Domain& domain, std::unique_ptr<GalopPathFilter> filter,
                               const DomainElectricNets& nets, const CreepageOptions& options,
                               KestUtil::ProgressObserver& progress, void* debug_record,
                               const FactorClasses& classes);

}  // namespace KestElectrics
