#pragma once
// Overlap pieces of two coaxial cylinder surfaces: the fans of both surfaces are walked side
// by side in angle order and every angular stretch where the two regions face each other
// becomes an imprint segment bounded on both surfaces.

#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/BodyContact/ImprintSegment.h"

namespace KestGeometry {

class CoaxialFanMerger;
class CylinderPairTable;
class DequeMesh;

// One edge measured along the axis: low and high coordinate, the reversed flag and the
// half-edge; refresh re-measures it.
using AxialEdgeInterval = EdgeSpan;

// a comes first: lower start, or on starts within 1e-10 the lower end.
inline bool axial_interval_before(const AxialEdgeInterval& a, const AxialEdgeInterval& b) {
  return EdgeSpan::before(a, b);
}

struct OverlapPieces {
  std::vector<ImprintSegment> pieces;
  bool ok = true;  // false: no list (the fans could not be aligned or the walk failed)
};

// How the walk moves on from ia (first fan) and ib (second fan).
enum class EntryPairKind { SamePosition = 0, AdvanceSecond = 1, AdvanceFirst = 2 };
struct EntryPairClass {
  EntryPairKind kind = EntryPairKind::SamePosition;
  bool ok = true;  // false: the pair joins by a rung and cannot be classified
};

// Copies both fans into a merge, resolves their close entries against each other, lines up
// nearly coincident generators and walks the fans. Fans whose axial ranges do not meet
// within 0.001, or whose close entries cannot be resolved, give an empty list.
OverlapPieces compute_overlap_pieces(const AngularEdgeFan& first, const AngularEdgeFan& second,
                                     DequeMesh& mesh, CylinderPairTable& table);

// The walk over the merge's two fans, appending pieces. False when it takes more than the
// two entry counts plus two steps or a step fails. Empty fans give true without pieces.
bool merge_fans(CoaxialFanMerger& merge, std::vector<ImprintSegment>& pieces);

EntryPairClass classify_entry_pair(CoaxialFanMerger& merge, AngularEdgeFan::Node ia,
                                   AngularEdgeFan::Node ib);

// ia and ib lie within 1e-5 rad of each other and nearer than the entry after the lower one
// lies to the higher one.
bool is_nearest_tie(AngularEdgeFan& first, AngularEdgeFan::Node ia, AngularEdgeFan& second,
                    AngularEdgeFan::Node ib);

// Splits the first piece whose side touches e's face at e (an entry of fan `side`) and its
// counterpart on the other fan. True when no piece touches it; false when the counterpart
// cannot be made.
bool split_piece_at(CoaxialFanMerger& merge, AngularEdgeFan::Node e, int side,
                    std::vector<ImprintSegment>& pieces);

}  // namespace KestGeometry
