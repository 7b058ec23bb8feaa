#pragma once
// Creases between the planar strips of faceted cylinders: a pin or a fillet modelled as narrow
// rectangles turns by small angles from strip to strip, and those edges are no grooves.
//
//   std::set<int> facets, concave;
//   find_facet_creases(mesh, facets, concave);

#include <set>

namespace KestGeometry {
class KestMesh;
struct kest_Face;
struct kest_Halfedge;
}  // namespace KestGeometry

namespace KestElectrics {

// A face whose outer loop has exactly four half-edges, each square to the next (|cos| below
// 0.001); at most five steps are walked.
bool is_rectangle(const KestGeometry::kest_Face& face);
// A rectangle with no side longer than `size`.
bool is_small_rectangle(const KestGeometry::kest_Face& face, double size);
// (n_f x d) . n_g of half-edge h (face f, direction d) and its twin's face g: negative for a
// convex crease, positive for a concave one; its size is the sine of the turn.
double crease_value(const KestGeometry::kest_Halfedge& h);

// Floods from every small planar rectangle with a shallow crease (|value| below 0.45) to a
// planar neighbouring rectangle: over convex creases of any sharpness, listing both
// half-edges of each crease crossed in `facet_half_edges`; over shallow concave creases,
// listing the faces reached in `concave_facet_faces` (they seed no search of their own).
// Adds to both sets; a second run over the same mesh adds nothing.
void find_facet_creases(const KestGeometry::KestMesh& mesh, std::set<int>& facet_half_edges,
                        std::set<int>& concave_facet_faces);

}  // namespace KestElectrics
