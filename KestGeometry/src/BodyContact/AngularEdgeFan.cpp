// Angular edge fans: entry list, frame angles and refresh after mesh edits.

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"

#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Measures positions about a cylinder's axis and keeps a circular list of edge entries in step
// with them. derived_frame supplies the axes, point_angle and axial_coordinate read points in
// them, and halfedge_angles turns an edge into the angle an entry stores. After mesh edits,
// refresh drops entries of deleted half-edges, re-reads the other angles and has
// rotate_to_smallest restore the order when one crossed angle 0, because nearest_entry scans in
// ascending order.
constexpr double kPi = 3.141592653589793;

Vec3 row_of(const KestMath::Matrix4x4& m, std::size_t row) {
  return Vec3(m(row, 0), m(row, 1), m(row, 2));
}

Vec3 offset_of(const KestMath::Matrix4x4& m) { return Vec3(m(0, 3), m(1, 3), m(2, 3)); }

}  // namespace

AngularEdgeFan::Entry::Entry(DequeHalfedge* h, double raw_angle)
    : m_halfedge(h),
      m_raw_angle(raw_angle),
      m_surface_id(h != nullptr && h->face != nullptr ? h->face->surface : -1) {}

KestMath::Matrix4x4 AngularEdgeFan::derived_frame(const AnalyticalSurfaceData& surface,
                                                  const Vec3& reference) {
  const Vec3& O = surface.origin;
  const Vec3& A = surface.axis;
  // Gives the foot of the reference on the axis only for an axis of unit length. With O = (1,0,0),
  // A = (0,0,1) and reference (3,0,5), s is 5, R becomes (1,0,0) and S (0,1,0).
  const double s = Vec3::dot(reference - O, A);
  Vec3 R = reference - (O + A * s);
  const double len = R.length();
  // A reference on the axis has no direction; R and S then stay zero rather than being divided by
  // zero.
  R = len > 0.0 ? R * (1.0 / len) : Vec3();
  const Vec3 S = Vec3::cross(A, R);
  // The offset is stored unrotated, so it must be added to a point before the rows are applied, as
  // point_angle and axial_coordinate do.
  const Vec3 t = O * -1.0;
  return KestMath::Matrix4x4(R.x, R.y, R.z, t.x, S.x, S.y, S.z, t.y, A.x, A.y, A.z, t.z, 0.0,
                             0.0, 0.0, 1.0);
}

AngularEdgeFan::AngularEdgeFan(BrepSurfaceData* surface, DequeMesh* mesh,
                               ContactSurfaceContext* pair_table, const KestMath::Matrix4x4& frame)
    : m_mesh(mesh), m_frame(frame), m_surface(surface), m_pair_table(pair_table) {}

double AngularEdgeFan::point_angle(const Vec3& p) const {
  const Vec3 q = p + offset_of(m_frame);
  const KestMath::Vec2d local(Vec3::dot(row_of(m_frame, 0), q), Vec3::dot(row_of(m_frame, 1), q));
  return local.polar_angle();
}

double AngularEdgeFan::axial_coordinate(const Vec3& p) const {
  return Vec3::dot(row_of(m_frame, 2), p + offset_of(m_frame));
}

AngularEdgeFan::Node AngularEdgeFan::next_entry(Node node) {
  ++node;
  return node == m_entries.end() ? m_entries.begin() : node;
}

AngularEdgeFan::Node AngularEdgeFan::nearest_entry(double x) {
  Node p = m_entries.begin();
  while (p != m_entries.end() && x > p->angle()) ++p;
  Node first = m_entries.begin();
  Node last = std::prev(m_entries.end());
  // Beyond the last entry the way to the first leads through the seam. With entries at 0.2 and
  // 6.0, x = 6.2 is 0.2 from the last and about 0.28 from the first, so the last wins.
  if (p == m_entries.end()) {
    return x - last->angle() < first->angle() + kTwoPi - x ? last : first;
  }
  if (p == first) {
    return x + kTwoPi - last->angle() <= p->angle() - x ? last : p;
  }
  Node before = std::prev(p);
  return x - before->angle() <= p->angle() - x ? before : p;
}

bool AngularEdgeFan::on_surface(const DequeHalfedge* h) const {
  return h != nullptr && h->face != nullptr && m_surface != nullptr &&
         h->face->surface == m_surface->index;
}

std::pair<double, double> AngularEdgeFan::halfedge_angles(const DequeHalfedge& e) const {
  const DequeVertex* far = e.target_vertex();
  if (e.origin == nullptr || far == nullptr || m_surface == nullptr) return {0.0, 0.0};
  const double a1 = point_angle(e.origin->position);
  // The other end of the generator line is looked up on the edge itself, then on the generator
  // that ends at its origin, then on its twin. Without one of these both angles stay that of the
  // origin.
  double a2 = a1;
  if (e.generator && on_surface(&e)) {
    a2 = point_angle(far->position);
  } else if (e.prev != nullptr && e.prev->generator && e.prev->origin != nullptr &&
             on_surface(&e)) {
    a2 = point_angle(e.prev->origin->position);
  } else if (e.twin != nullptr && e.twin->generator && on_surface(e.twin)) {
    a2 = point_angle(e.twin->origin != nullptr ? e.twin->origin->position : far->position);
  }
  // Two ends of one generator line should have nearly equal angles, so a difference above half a
  // turn means they lie on either side of the seam, such as 0.001 and 6.282. Both are then set to
  // 0, so the edge cannot sort to opposite ends of the list.
  if (std::fabs(a1 - a2) > kPi || (kTwoPi - a1) * m_surface->radius < 1e-5) return {0.0, 0.0};
  const DequeFace* face = nullptr;
  if (e.generator && on_surface(&e)) {
    face = e.face;
  } else if (e.twin != nullptr && e.twin->generator && on_surface(e.twin)) {
    face = e.twin->face;
  }
  if (face == nullptr || m_mesh == nullptr) return {a1, a2};
  double d_origin = 2.0;
  double d_far = 2.0;
  const bool origin_touches =
      m_mesh->touches_crossing_cylinder(*e.origin, m_surface->axis, face->normal, d_origin);
  const bool far_touches =
      m_mesh->touches_crossing_cylinder(*far, m_surface->axis, face->normal, d_far);
  // The first angle of the pair is the one stored, so the swap makes the far end decisive when it
  // alone touches or when the origin's measure is not the smaller one.
  if ((far_touches && !origin_touches) || (far_touches && origin_touches && d_origin >= d_far)) {
    return {a2, a1};
  }
  return {a1, a2};
}

void AngularEdgeFan::refresh() {
  bool turned = false;
  for (Node node = m_entries.begin(); node != m_entries.end();) {
    DequeHalfedge* h = node->halfedge();
    if (h != nullptr && m_mesh != nullptr && m_mesh->is_halfedge_deleted(h)) {
      // Read before the erase, which destroys the entry. The mark has to move on, or the uncovered
      // arc would count as surface; after the last entry it goes to the front.
      const bool marked = node->is_marked();
      node = m_entries.erase(node);
      if (marked && !m_entries.empty()) {
        if (node == m_entries.end()) {
          m_entries.front().mark();
          break;
        }
        node->mark();
      }
      continue;
    }
    if (h != nullptr) {
      const double fresh = halfedge_angles(*h).first;
      // A jump above half a turn, such as 6.28 to 0.01, is a small move through the seam that
      // leaves the list out of order.
      if (std::fabs(node->angle() - fresh) > kPi) turned = true;
      node->set_raw_angle(fresh);
    }
    ++node;
  }
  if (turned) rotate_to_smallest();
}

// Angles 5, 6, 0.5, 2 become 6, 0.5, 2, 5 and then 0.5, 2, 5, 6, where the front no longer exceeds
// the back. Splicing keeps iterators to the moved entries valid.
void AngularEdgeFan::rotate_to_smallest() {
  // Each move takes one entry round; a full round without order means equal angles.
  for (std::size_t n = m_entries.size(); n > 0 && m_entries.size() >= 2; --n) {
    if (!(m_entries.front().angle() > m_entries.back().angle())) break;
    m_entries.splice(m_entries.end(), m_entries, m_entries.begin());
  }
}

}  // namespace KestGeometry
