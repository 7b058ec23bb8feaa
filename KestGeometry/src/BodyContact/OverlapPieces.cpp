/*
 * Merges two angular edge fans into a list of imprint segments. The fans are first resolved
 * against each other and their near-coincident entries paired, then both are refreshed, aligned
 * and rotated to a common kind of start. merge_fans then walks them together, moving on whichever
 * fan lies behind, or both at a coincident pair, and collects pieces until both have wrapped
 * round. Failures in the later stages are reported through ok or a false return.
 */
#include "KestGeometry/src/BodyContact/OverlapPieces.h"

#include <cmath>
#include <cstddef>

#include "KestGeometry/src/BodyContact/CoaxialFanMerger.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

using Node = AngularEdgeFan::Node;

// Resolver mode of the close-entry resolution between the two fans.
constexpr std::uint8_t kResolveMode = 0;

bool is_deleted(const DequeMesh& mesh, const DequeHalfedge* h) {
  return h != nullptr && mesh.is_halfedge_deleted(h);
}

}  // namespace

OverlapPieces compute_overlap_pieces(const AngularEdgeFan& first, const AngularEdgeFan& second,
                                     DequeMesh& mesh, CylinderPairTable& table) {
  OverlapPieces result;
  CoaxialFanMerger merge(first, second, mesh, &table);
  if (!merge.is_valid()) return result;
  AngularEdgeFan& a = merge.fan(0);
  AngularEdgeFan& b = merge.fan(1);
  // The second fan is resolved just when the first succeeded. Stopping here leaves the result
  // without pieces and with ok as it was constructed.
  if (!a.resolve_against(b, mesh, kResolveMode) || !b.resolve_against(a, mesh, kResolveMode)) {
    return result;
  }
  if (!merge.resolve_near_coincident()) {
    result.ok = false;
    return result;
  }
  // The refresh drops entries whose half-edges went; a pair naming one of them is dropped
  // before its positions dangle.
  std::vector<std::pair<Node, Node>> pairs;
  for (const auto& [x, y] : merge.coincident_pairs()) {
    if (!is_deleted(mesh, x->halfedge()) && !is_deleted(mesh, y->halfedge())) {
      pairs.emplace_back(x, y);
    }
  }
  a.refresh();
  b.refresh();
  // Both entries of a surviving pair get the same raw angle, the second fan's, before the fans are
  // rotated and compared.
  for (const auto& [x, y] : pairs) x->set_raw_angle(y->raw_angle());
  a.rotate_to_smallest();
  b.rotate_to_smallest();
  if (!merge_fans(merge, result.pieces)) {
    // The merge may have added pieces before it failed, so the partial list is thrown away.
    result.pieces.clear();
    result.ok = false;
  }
  return result;
}

bool merge_fans(CoaxialFanMerger& merge, std::vector<ImprintSegment>& pieces) {
  AngularEdgeFan& a = merge.fan(0);
  AngularEdgeFan& b = merge.fan(1);
  if (a.entries().empty() || b.entries().empty()) return true;
  Node ia = a.entries().begin();
  Node ib = b.entries().begin();
  bool first = true;
  // Bounds the walk in case the fans do not both wrap. With 3 and 4 entries the limit is 9, and
  // the walk fails when it comes back here with 10 steps taken.
  const std::size_t limit = a.entries().size() + b.entries().size() + 2;
  for (std::size_t steps = 0;;) {
    if (ia->is_wrapped() && ib->is_wrapped()) return true;
    if (steps > limit) return false;
    const EntryPairClass c = classify_entry_pair(merge, ia, ib);
    // A pair that cannot be classified ends the merge as a success, and the pieces gathered so far
    // are kept.
    if (!c.ok) return true;
    ++steps;
    if (c.kind != EntryPairKind::SamePosition) {
      if (c.kind == EntryPairKind::AdvanceFirst) {
        advance_entry(a, ia);
      } else {
        advance_entry(b, ib);
      }
      if (!merge.handle_first_step(ia, ib, pieces, first)) return false;
      continue;
    }
    // Nothing is emitted while first is set; a pair at the very start gets its turn below, when
    // both iterators are back at the beginning.
    if (!ia->is_marked() && !ib->is_marked() && !first) merge.emit_coincident(pieces, ia, ib);
    advance_entry(a, ia);
    advance_entry(b, ib);
    if (ia->is_wrapped() && ib->is_wrapped()) {
      const bool at_start = ia == a.entries().begin() && ib == b.entries().begin();
      if (at_start && ia->is_marked() && ib->is_marked()) return true;
      // Away from the start a wrapped, unmarked pair is emitted directly. At the start it must
      // also be the nearest tie.
      if (!ia->is_marked() && !ib->is_marked() && (!at_start || is_nearest_tie(a, ia, b, ib))) {
        merge.emit_coincident(pieces, ia, ib);
        return true;
      }
    }
    if (!merge.handle_step(ia, ib, pieces)) return false;
    first = false;
  }
}

EntryPairClass classify_entry_pair(CoaxialFanMerger& merge, Node ia, Node ib) {
  switch (merge.classify_step(ia, ib)) {
    case CoaxialFanMerger::StepKind::FirstAhead:
      return {EntryPairKind::AdvanceSecond, true};
    case CoaxialFanMerger::StepKind::SecondAhead:
      return {EntryPairKind::AdvanceFirst, true};
    case CoaxialFanMerger::StepKind::Coincident:
      return {EntryPairKind::SamePosition, true};
    case CoaxialFanMerger::StepKind::None:
      break;
  }
  // The kind is a mere filler here; callers have to look at ok first.
  return {EntryPairKind::SamePosition, false};
}

bool is_nearest_tie(AngularEdgeFan& first, Node ia, AngularEdgeFan& second, Node ib) {
  const double x = ia->angle();
  const double y = ib->angle();
  const double gap = std::fabs(x - y);
  if (gap > 1e-5) return false;
  if (x > y) return gap < std::fabs(next_angle(second, ib) - x);
  return gap < std::fabs(next_angle(first, ia) - y);
}

bool split_piece_at(CoaxialFanMerger& merge, Node e, int side, std::vector<ImprintSegment>& pieces) {
  return merge.split_segment_at(e, side, pieces);
}

}  // namespace KestGeometry
