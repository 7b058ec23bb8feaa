#pragma once
// Two angular edge fans of touching coaxial cylinder regions walked side by side: the steps
// that pair their entries into imprint segments or cut a missing generator into the other
// surface, and the pre-pass that makes nearly coincident generators of the two coincide.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/BodyContact/ImprintSegment.h"

namespace KestGeometry {

// --- fan entry steps ---
// The generator along `axis` an entry stands for: its half-edge, or for a corner entry the
// first half-edge (or twin) around the corner that runs along the axis and is a cylinder
// generator; null when there is none.
DequeHalfedge* parallel_generator(const AngularEdgeFan::Entry& entry, const Vec3& axis);
// Angle of the entry after s: after the last entry the first one's angle plus 2 pi.
double next_angle(AngularEdgeFan& fan, AngularEdgeFan::Node s);
// Moves s on by one entry (stepping over an entry at the same vertex); passing the end wraps
// to the first entry and sets its wrapped flag, which then passes on with every step.
void advance_entry(AngularEdgeFan& fan, AngularEdgeFan::Node& s);
// Ordered angles of h's two ends in the fan's frame; (0, 0) when they lie more than pi apart
// or the start lies within 1e-5 of arc below a full turn.
std::pair<double, double> angle_interval(const AngularEdgeFan& fan, const DequeHalfedge& h);
// An entry for h before the entry e with e.prev.prev.twin = h (at the end of the list when e
// is the first); the list's end when there is no such entry.
AngularEdgeFan::Node insert_entry_for_halfedge(AngularEdgeFan& fan, DequeHalfedge* h);

// --- vertex moves of the pre-pass ---
// Moves I's ends onto the line of `reference`; undone (false) when a surface is left.
bool align_to(DequeMesh& mesh, const DequeHalfedge& reference, DequeHalfedge& moved);
// Every edge around v keeps its surfaces after v moved away from `old_position`.
bool vertex_move_keeps_surfaces(DequeMesh& mesh, DequeVertex& v, const Vec3& old_position);
// Faces of short inconsistent generators at v that lead towards the reference half-edge go to
// free-form surfaces of their own. Always true.
bool detach_drifted_generators(DequeMesh& mesh, DequeVertex& v, const DequeHalfedge& moved,
                               int reference_id);
// a and b are joined at an end by a non-generator edge of a cylinder face (a rung).
bool shares_rung_with(const DequeHalfedge& a, const DequeHalfedge& b);
// Moves h's origin to the projection of p onto `surface` when that stays within h's length
// and the move is allowed within 1e-5.
bool move_origin_onto_surface(DequeMesh& mesh, DequeHalfedge& h, const Vec3& p,
                              const AnalyticalSurfaceData& surface);

class CoaxialFanMerger {
 public:
  using Node = AngularEdgeFan::Node;
  enum class StepKind { None, Coincident, FirstAhead, SecondAhead };
  struct PairOutcome {
    bool handled = false;
    bool ok = true;
  };

  // Copies both fans. Valid when both have entries and their axial ranges overlap within
  // 0.001. The arc scale is the first radius plus half the second.
  CoaxialFanMerger(const AngularEdgeFan& first, const AngularEdgeFan& second, DequeMesh& mesh,
                   ContactSurfaceContext* context);

  bool is_valid() const { return m_valid; }
  // Throws std::out_of_range for k other than 0 and 1.
  AngularEdgeFan& fan(int k) { return m_fans.at(static_cast<std::size_t>(k)); }
  DequeMesh& mesh() const { return *m_mesh; }
  const Vec3& axis() const { return m_axis; }
  double arc_scale() const { return m_arc_scale; }
  const KestMath::Matrix4x4& frame() const { return m_frame; }
  std::set<int>& touched_faces() { return m_touched_faces; }
  const std::vector<std::pair<Node, Node>>& coincident_pairs() const { return m_pairs; }

  // How the walk moves on from p (fan 0) and q (fan 1).
  StepKind classify_step(Node p, Node q);
  // The entry of fan k at the angle of p (an entry of fan 1 - k), inserted before the first
  // entry not below that angle (the first entry when all lie below); none when no edge can
  // be made there.
  std::optional<Node> entry_at_angle(Node p, int k);
  // An entry for a parallel half-edge made from index `first_index` on; fan index -1 (with
  // fan 0's list end) when there is none.
  std::pair<Node, int> find_parallel_new_generator(DequeHalfedge* h, int first_index);
  // A segment for p and q when they lie on their fans' surfaces at the same angle (0.001).
  void emit_coincident(std::vector<ImprintSegment>& segments, Node p, Node q);
  // Cuts a generator into surface k at q's angle before p; the segment follows unless q is
  // marked or this is the first step.
  bool project_entry(int k, Node p, Node q, std::vector<ImprintSegment>& segments, bool first);
  // Splits the first segment whose side k touches e's face at e and its counterpart.
  bool split_segment_at(Node e, int k, std::vector<ImprintSegment>& segments);
  bool handle_step(Node p, Node q, std::vector<ImprintSegment>& segments);
  bool handle_first_step(Node p, Node q, std::vector<ImprintSegment>& segments, bool& first);
  // Makes mutually nearest generators of the two fans coincide; false when a pairing fails.
  bool resolve_near_coincident();
  PairOutcome pair_coincident_generators(Node x, Node y);

 private:
  void set_side(ImprintSegment& segment, const AngularEdgeFan::Entry& entry, int side);
  bool on_fan_surface(const DequeHalfedge* h, int k);
  bool is_last(int k, Node n) { return std::next(n) == fan(k).entries().end(); }

  DequeMesh* m_mesh;
  Vec3 m_axis;
  double m_arc_scale = 0.0;
  KestMath::Matrix4x4 m_frame;
  std::vector<AngularEdgeFan> m_fans;
  ContactSurfaceContext* m_context;
  std::set<int> m_touched_faces;
  std::vector<std::pair<Node, Node>> m_pairs;
  bool m_valid = false;
  std::uint8_t m_insert_switch = 0;  // handed to the fan edge insertion, never set
};

}  // namespace KestGeometry
