/*
 * Takes one pair of cylinder surfaces from a first region check to finished seams. The pair is
 * screened for faces, clean strips and buildable fans, and then the overlap pieces are computed,
 * aligned and tested for sides that still overlap. Only pieces that pass reach the stitching,
 * after which the levels of both surfaces and their neighbours are cut. A pair screened out
 * returns true and the caller moves on to erase it, while a failed overlap, alignment or finishing
 * step returns false and the caller excludes the pair. The same pair table goes through the region
 * steps, the fans and the level cuts.
 */
#include "KestGeometry/src/BodyContact/CylinderContactImprint.h"

#include <algorithm>
#include <set>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/BodyContact/ImprintRegions.h"
#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/BodyContact/ImprintSegmentAlignment.h"
#include "KestGeometry/src/BodyContact/ImprintStitching.h"
#include "KestGeometry/src/BodyContact/OverlapPieces.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Mode byte of the cylinder region step and of the piece alignment.
constexpr std::uint8_t kRegionStepMode = 0;
constexpr int kAlignMode = 0;

bool has_cylinder_faces(const BrepSurfaceData& s) {
  return s.type == Cylinder && !s.faces.empty();
}

// Walks the loop once from its first halfedge and accepts the face only when the walk gets back
// there. A chain that ends in null, or one still open after kLoopWalkCap steps, counts as not
// clean, so damaged loops cannot hang the test.
bool is_clean_strip_face(const DequeFace* face, const DequeMesh& mesh) {
  if (face == nullptr || mesh.is_face_deleted(face) || face->surface_type != Cylinder) {
    return false;
  }
  if (face->first == nullptr || face->first->loop_all_long_generators()) return false;
  if (face->has_many_curved_edges()) return false;
  const DequeHalfedge* h = face->first;
  for (std::size_t i = 0; i < DequeFace::kLoopWalkCap; ++i) {
    // Only generators are measured, and the limit is inclusive: an arc of exactly 0.001 passes and
    // 0.002 rejects the face.
    if (h->generator && mesh.edge_arc_length_on_cylinder(*h) > 0.001) return false;
    h = h->next;
    if (h == nullptr) return false;
    if (h == face->first) return true;
  }
  return false;
}

// The surfaces across the pieces' rungs that need their regions rebuilt (first) and the
// faces across rungs that are no generators (second).
CylinderMarkSets collect_seam_targets(const std::vector<ImprintSegment>& pieces) {
  // Up to four halfedges are looked up per piece, two sides with two slots each. The sets hold
  // ids, so a face met from several pieces is handled once later.
  CylinderMarkSets targets;
  for (const ImprintSegment& piece : pieces) {
    for (int side = 0; side < 2; ++side) {
      for (int slot = 0; slot < 2; ++slot) {
        const DequeHalfedge* h = piece.halfedge(side, slot);
        if (h == nullptr || h->twin == nullptr) continue;
        const DequeFace* across = h->twin->face;
        if (across == nullptr || across->surface_type != Cylinder) continue;
        // The two tests are independent: one face can put its surface in the first set and its own
        // id in the second.
        if (!across->is_simple_cylinder_patch()) targets.first.insert(across->surface);
        if (!h->twin->generator) targets.second.insert(across->id);
      }
    }
  }
  return targets;
}

}  // namespace

// A surface without faces passes, since all_of is true on an empty set. The imprint therefore
// tests has_cylinder_faces first.
bool is_clean_cylinder_strip(const BrepSurfaceData& surface, const DequeMesh& mesh) {
  return std::all_of(surface.faces.begin(), surface.faces.end(),
                     [&mesh](int id) { return is_clean_strip_face(mesh.face_at(id), mesh); });
}

bool imprint_cylinder_pair(BrepSurfaceData& a, BrepSurfaceData& b, bool keep_partner_faces,
                           DequeMesh& mesh, SeamEdgeSet& seams, CylinderPairTable& table) {
  // The region check runs before the face test because it can leave a surface without faces. In
  // that case both table entries are refreshed, even if only one side is affected.
  mesh.check_cylinder_surface(a.index, &table, kRegionStepMode);
  mesh.check_cylinder_surface(b.index, &table, kRegionStepMode);
  if (!has_cylinder_faces(a) || !has_cylinder_faces(b)) {
    table.refresh_surface(a);
    table.refresh_surface(b);
    return true;
  }
  if (!is_clean_cylinder_strip(a, mesh) || !is_clean_cylinder_strip(b, mesh)) return true;
  AngularEdgeFan fan_a(&a, &mesh, &table);
  if (!fan_a.is_valid()) return true;
  // The second fan takes over the frame of the first, so both describe angles in the same system.
  // The first fan must be valid before its frame is handed on.
  AngularEdgeFan fan_b(&b, &mesh, &table, fan_a.frame());
  if (!fan_b.build()) return true;
  fan_a.refresh();

  OverlapPieces overlap = compute_overlap_pieces(fan_a, fan_b, mesh, table);
  return imprint_overlap_pieces(overlap, keep_partner_faces, a.index, b.index, mesh, seams,
                                table);
}

bool imprint_overlap_pieces(OverlapPieces& overlap, bool keep_partner_faces, int surface_a,
                            int surface_b, DequeMesh& mesh, SeamEdgeSet& seams,
                            CylinderPairTable& table) {
  if (!overlap.ok) return false;
  std::vector<ImprintSegment>& pieces = overlap.pieces;
  if (pieces.empty()) return true;
  for (ImprintSegment& piece : pieces) piece.refresh_spans();
  if (!align_imprint_segments(pieces, mesh, kAlignMode)) return false;

  // Relating the touching spans is done on a copy, so the aligned pieces in `overlap` keep their
  // spans.
  std::vector<ImprintSegment> linked = pieces;
  for (ImprintSegment& piece : linked) piece.relate_touching_spans();
  // One overlapping piece is enough to send the whole list on, including pieces whose own sides no
  // longer overlap.
  const bool open = std::any_of(linked.begin(), linked.end(),
                                [](const ImprintSegment& piece) { return piece.sides_overlap(); });
  if (!open) return true;
  return finish_cylinder_seams(linked, seams, keep_partner_faces, surface_a, surface_b, table);
}

bool finish_cylinder_seams(std::vector<ImprintSegment>& pieces, SeamEdgeSet& seams,
                           bool keep_partner_faces, int surface_a, int surface_b,
                           CylinderPairTable& table) {
  // Collected before stitching, while the twins still show what lies across each rung.
  CylinderMarkSets targets = collect_seam_targets(pieces);
  const bool imprinted = keep_partner_faces
                             ? partner_imprint_segments(pieces, targets)
                             : join_imprint_segments(pieces, targets, seams.ids());
  if (!imprinted) return false;
  DequeMesh& mesh = seams.mesh();
  // Zero means success here, unlike the bool results around it. The two paired surfaces are cut
  // before the others.
  if (mesh.cut_cylinder_levels(surface_a, &table) != 0) return false;
  if (mesh.cut_cylinder_levels(surface_b, &table) != 0) return false;
  for (int id : targets.first) {
    if (mesh.cut_cylinder_levels(id, &table) != 0) return false;
  }
  for (int id : targets.second) {
    if (!mesh.process_connected_faces(id, true)) return false;
  }
  return true;
}

}  // namespace KestGeometry
