// Cemented component pairs and plane faces under rivet heads.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Decides which pairs of faces are exempt from contact, from two sets filled once by the
// ContactPairTable constructor: cemented component pairs and the surfaces of plane faces covered
// by a rivet. The constructor reduces a rivet component to a radius and an axial range about the
// axis of its cylinders, then tests the plane faces of the combined mesh against those records. A
// grid keyed by cell narrows the rivets to test for a face, using the face's first outer vertex.
// The query is_exempt reads the finished sets and does no geometry.
struct CommonAxis {
  const BrepSurfaceData* surface = nullptr;
  Vec3 reference_point;
};

// The axis shared by every cylindrical surface of the component; none when its cylinders
// are not parallel (|cos| < 0.99) or it has none. Faces are taken in ascending id.
std::optional<CommonAxis> rivet_axis(const DequeMesh& mesh, const std::vector<int>& face_ids) {
  // Several faces can lie on one surface, so a surface already met is skipped and compared just
  // once.
  std::set<int> seen;
  const BrepSurfaceData* reference = nullptr;
  for (int id : face_ids) {
    const DequeFace* face = mesh.face_at(id);
    if (face == nullptr || face->surface_type != Cylinder) continue;
    if (!seen.insert(face->surface).second) continue;
    const BrepSurfaceData* surface = mesh.surface_at(face->surface);
    if (surface == nullptr) continue;
    // The first cylinder sets the direction and later ones are compared with it, not with each
    // other. The absolute value lets axes that point opposite ways count as parallel; for unit
    // axes 0.99 allows about 8 degrees.
    if (reference == nullptr) {
      reference = surface;
    } else if (std::fabs(Vec3::dot(surface->axis, reference->axis)) < 0.99) {
      return std::nullopt;
    }
  }
  if (reference == nullptr || reference->faces.empty()) return std::nullopt;
  const DequeFace* first = mesh.face_at(*reference->faces.begin());
  if (first == nullptr || first->first == nullptr || first->first->origin == nullptr) {
    return std::nullopt;
  }
  return CommonAxis{reference, first->first->origin->position};
}

// The bounds start inverted, so the first vertex measured sets both of them. A radius still at 0
// afterwards means that no vertex was found off the axis.
struct RivetRecord {
  double radius = 0.0;
  Vec3 axis;
  Vec3 origin;
  double axial_min = DBL_MAX;
  double axial_max = -DBL_MAX;

  // Radial distance from the axis and axial coordinate from the cylinder's origin.
  std::pair<double, double> measure(const Vec3& p) const {
    // The part of d along the axis gives z and the remainder is square to it, which holds for a
    // unit axis. With origin (0,0,0), axis (0,0,1) and p (3,4,10) the result is {5, 10}.
    const Vec3 d = p - origin;
    const double z = Vec3::dot(d, axis);
    return {(d - axis * z).length(), z};
  }
};

// Walks the loop from face.first and skips half-edges without an origin. The walk ends at a null
// next, back at the start, or at the step cap, so a loop that does not close still ends.
template <class F>
void for_each_outer_vertex(const DequeFace& face, F&& f) {
  const DequeHalfedge* h = face.first;
  if (h == nullptr) return;
  std::size_t steps = 0;
  do {
    if (h->origin != nullptr) f(*h->origin);
    h = h->next;
  } while (h != nullptr && h != face.first && ++steps < DequeFace::kLoopWalkCap);
}

// The first outer-loop vertex the walk visits; null when it visits none.
const DequeVertex* first_outer_vertex(const DequeFace& face) {
  // Follows the same walk as for_each_outer_vertex, so the vertex returned is one that the
  // coverage test also measures. The grid filter depends on this: a rivet whose box misses that
  // vertex cannot cover the face.
  const DequeHalfedge* h = face.first;
  if (h == nullptr) return nullptr;
  std::size_t steps = 0;
  do {
    if (h->origin != nullptr) return h->origin;
    h = h->next;
  } while (h != nullptr && h != face.first && ++steps < DequeFace::kLoopWalkCap);
  return nullptr;
}

// Rivets by the box around their radius and axial range. A face is covered only when every
// outer vertex lies in that range, so only the rivets whose box holds its first vertex need
// the full test. Rivets with a box too large or not finite are offered to every face.
class RivetGrid {
 public:
  explicit RivetGrid(const std::vector<RivetRecord>& rivets) {
    std::vector<std::array<double, 6>> boxes(rivets.size());
    std::vector<double> extents;
    std::vector<bool> boxed(rivets.size(), false);
    for (std::size_t k = 0; k < rivets.size(); ++k) {
      boxed[k] = box_of(rivets[k], boxes[k]);
      if (!boxed[k]) continue;
      const std::array<double, 6>& b = boxes[k];
      extents.push_back(std::max({b[3] - b[0], b[4] - b[1], b[5] - b[2]}));
    }
    if (!extents.empty()) {
      // The median of the largest box sides becomes the cell size, so a few huge rivets do not
      // coarsen the grid. Sides 1, 2, 3 and 40 give index 2, which is 3.
      std::nth_element(extents.begin(), extents.begin() + extents.size() / 2, extents.end());
      m_cell = extents[extents.size() / 2];
    }
    // The negated comparison also catches NaN. With no boxed rivet the size is still 0 and would
    // be a divisor in cell().
    if (!(m_cell > 0.0) || !std::isfinite(m_cell)) m_cell = 1.0;
    for (std::size_t k = 0; k < rivets.size(); ++k) {
      const int id = static_cast<int>(k);
      std::array<std::int64_t, 3> lo{}, hi{};
      bool fits = boxed[k];
      for (int i = 0; i < 3 && fits; ++i) {
        const std::optional<std::int64_t> a = cell(boxes[k][static_cast<std::size_t>(i)]);
        const std::optional<std::int64_t> b = cell(boxes[k][static_cast<std::size_t>(i) + 3]);
        // A box may touch at most 8 cells along an axis: cells 2 to 9 pass, 2 to 10 do not. This
        // keeps one rivet to 512 cells at most.
        fits = a && b && *b - *a < kMaxSpan;
        if (fits) {
          lo[static_cast<std::size_t>(i)] = *a;
          hi[static_cast<std::size_t>(i)] = *b;
        }
      }
      // A rivet goes either here or into the cells, not both, so candidates() yields no
      // duplicates.
      if (!fits) {
        m_everywhere.push_back(id);
        continue;
      }
      // The rivet is entered in every cell its box touches, so a query has to look at just the one
      // cell that holds its point.
      for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
          for (std::int64_t z = lo[2]; z <= hi[2]; ++z) m_cells[key(x, y, z)].push_back(id);
        }
      }
    }
  }

  // The rivets that may cover a face whose first outer vertex is p, ascending.
  void candidates(const Vec3& p, std::vector<int>& out) const {
    // Replaces the old content of out. A point outside the cell range gets these rivets alone,
    // which is enough because the boxed rivets lie wholly within the range.
    out = m_everywhere;
    const std::optional<std::int64_t> x = cell(p.x);
    const std::optional<std::int64_t> y = cell(p.y);
    const std::optional<std::int64_t> z = cell(p.z);
    if (x && y && z) {
      const auto it = m_cells.find(key(*x, *y, *z));
      if (it != m_cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    std::sort(out.begin(), out.end());
  }

 private:
  static constexpr std::int64_t kRange = std::int64_t{1} << 20;  // cells either side of 0
  static constexpr std::int64_t kMaxSpan = 8;                      // cells along one axis

  // The box with a margin well above the rounding of the radial and axial measures.
  static bool box_of(const RivetRecord& r, std::array<double, 6>& box) {
    // Takes the two ends of the axis segment and widens them by the radius along x, y and z. A
    // rivet on the z axis with radius 2 and range 0 to 5 gives -2..2, -2..2 and -2..7 before the
    // margin.
    const double a[3] = {r.axis.x, r.axis.y, r.axis.z};
    const double o[3] = {r.origin.x, r.origin.y, r.origin.z};
    double scale = r.radius;
    for (int i = 0; i < 3; ++i) {
      // A negative axis component swaps the two ends, hence the min and max below.
      const double u = a[i] * r.axial_min;
      const double v = a[i] * r.axial_max;
      box[static_cast<std::size_t>(i)] = o[i] + std::min(u, v) - r.radius;
      box[static_cast<std::size_t>(i) + 3] = o[i] + std::max(u, v) + r.radius;
      scale = std::max({scale, std::fabs(box[static_cast<std::size_t>(i)]),
                        std::fabs(box[static_cast<std::size_t>(i) + 3])});
    }
    // The margin grows with the largest coordinate: at 100 it is about 1e-6. Without it a vertex
    // on the rim could round into a cell where the rivet is not listed.
    const double margin = 1e-8 * scale + 1e-12;
    for (int i = 0; i < 3; ++i) {
      box[static_cast<std::size_t>(i)] -= margin;
      box[static_cast<std::size_t>(i) + 3] += margin;
    }
    for (const double x : box) {
      if (!std::isfinite(x)) return false;
    }
    return true;
  }

  std::optional<std::int64_t> cell(double x) const {
    // Rounding down rather than towards zero keeps cells equally wide across 0, so -0.5 of a cell
    // falls in cell -1. The negated range test also turns NaN away before the cast, which would be
    // undefined for it.
    const double c = std::floor(x / m_cell);
    if (!(c >= -double(kRange) && c < double(kRange))) return std::nullopt;
    return static_cast<std::int64_t>(c);
  }

  // Shifting by kRange maps a cell number to 0 .. 2^21 - 1, which fits 21 bits, so the three parts
  // do not overlap and different cells get different keys.
  static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z) {
    const auto part = [](std::int64_t c) { return static_cast<std::uint64_t>(c + kRange); };
    return (part(x) << 42) | (part(y) << 21) | part(z);
  }

  double m_cell = 0.0;
  std::unordered_map<std::uint64_t, std::vector<int>> m_cells;
  std::vector<int> m_everywhere;
};

}  // namespace

ContactPairTable::ContactPairTable(const DequeMesh& combined, const KestMesh& mesh) {
  // Both directions are stored, so is_exempt needs one look-up whichever face comes first.
  for (const auto& [a, b] : mesh.m_cemented_components) {
    cemented[a].insert(b);
    cemented[b].insert(a);
  }

  std::vector<bool> is_rivet(mesh.m_components.size(), false);
  bool any_rivet = false;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
    const int part = mesh.m_components[c].part_index;
    // A component without a valid part index stays marked as no rivet.
    if (part < 0 || static_cast<std::size_t>(part) >= mesh.m_parts.size()) continue;
    is_rivet[c] = mesh.m_parts[static_cast<std::size_t>(part)].type == KestPartType::Rivet;
    any_rivet = any_rivet || is_rivet[c];
  }
  // The cemented pairs are already in place here, and the set of rivet head surfaces stays empty.
  if (!any_rivet) return;

  // Faces of each rivet component of the combined mesh, ascending.
  std::map<int, std::vector<int>> component_faces;
  for (const DequeFace& face : combined.m_faces) {
    if (face.component >= 0 && static_cast<std::size_t>(face.component) < is_rivet.size() &&
        is_rivet[static_cast<std::size_t>(face.component)]) {
      component_faces[face.component].push_back(face.id);
    }
  }

  std::vector<RivetRecord> rivets;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
    if (!is_rivet[c]) continue;
    RivetRecord rivet;
    // A rivet component without faces gets an empty list, so it finds no axis, keeps radius 0 and
    // is dropped below.
    const std::vector<int>& faces = component_faces[static_cast<int>(c)];
    if (std::optional<CommonAxis> axis = rivet_axis(combined, faces)) {
      rivet.axis = axis->surface->axis;
      rivet.origin = axis->surface->origin;
      for (int id : faces) {
        for_each_outer_vertex(*combined.face_at(id), [&](const DequeVertex& v) {
          const auto [r, z] = rivet.measure(v.position);
          if (r > rivet.radius) rivet.radius = r;
          if (z < rivet.axial_min) rivet.axial_min = z;
          if (z > rivet.axial_max) rivet.axial_max = z;
        });
      }
    }
    if (rivet.radius > 0.0) rivets.push_back(rivet);
  }
  if (rivets.empty()) return;

  const RivetGrid grid(rivets);
  std::vector<int> all(rivets.size());
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
  std::vector<int> near;
  for (const DequeFace& face : combined.m_faces) {
    if (face.surface_type != Plane) continue;
    // A face whose walk visits no vertex is covered by every rivet it is parallel to.
    const DequeVertex* first = first_outer_vertex(face);
    if (first != nullptr) grid.candidates(first->position, near);
    for (const int k : first != nullptr ? near : all) {
      const RivetRecord& rivet = rivets[static_cast<std::size_t>(k)];
      // The normal may point either way along the rivet axis.
      if (std::fabs(Vec3::dot(rivet.axis, face.normal)) < 0.99) continue;
      bool covered = true;
      for_each_outer_vertex(face, [&](const DequeVertex& v) {
        const auto [r, z] = rivet.measure(v.position);
        // Written as a negation so that a NaN measure counts as not covered. The rivet's own end
        // faces pass too, since their vertices helped to set the radius and range.
        if (!(r <= rivet.radius && z >= rivet.axial_min && z <= rivet.axial_max)) covered = false;
      });
      // The surface is recorded, not the face, so other faces on the same surface become exempt
      // with it.
      if (covered) rivet_head_surfaces.insert(face.surface);
    }
  }
}

bool ContactPairTable::is_exempt(const DequeFace& a, const DequeFace& b) const {
  // Cementing is a matter of the two components together, while one face on a recorded surface is
  // enough to exempt the pair.
  auto it = cemented.find(a.component);
  if (it != cemented.end() && it->second.count(b.component) != 0) return true;
  return rivet_head_surfaces.count(a.surface) != 0 || rivet_head_surfaces.count(b.surface) != 0;
}

}  // namespace KestGeometry
