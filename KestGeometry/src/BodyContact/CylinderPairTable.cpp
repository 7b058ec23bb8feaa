/*
 * Pairs coinciding cylinders of opposite orientation in one mesh and keeps the pairing current
 * while faces change surface. The constructor files each cylinder under the position of its axis,
 * so a new one is compared only with earlier ones that could share its axis line. Coinciding
 * cylinders share one frame, which makes their axial ranges comparable numbers. Later changes
 * arrive through add_sibling_surface and refresh_surface, while a consumer alternates pop_pair
 * with erase_pair. unify_groups writes one common set of parameters back to the mesh surfaces.
 */
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"

#include <cmath>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/BodyContact/CellGrid2D.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// For a unit axis this admits directions within about 0.26 degrees of a coordinate axis.
constexpr double kAxisAligned = 0.99999;

// Distance of p from the line through `origin` along the unit `axis`.
double distance_from_axis(const Vec3& p, const Vec3& origin, const Vec3& axis) {
  // Subtracting the axial part leaves the perpendicular offset, which holds only for a unit axis.
  // With the origin at zero and the axis along z, p = (3, 4, 7) leaves (3, 4, 0), so the distance
  // is 5.
  const Vec3 d = p - origin;
  return (d - axis * Vec3::dot(d, axis)).length();
}

// The grid (0: cylinders along x, 1: y, 2: z) and the 2D position of the axis in it; -1 for
// an oblique axis.
int grid_of(const AnalyticalSurfaceData& s, KestMath::Vec2d& at) {
  // The coordinate along the axis is dropped because a cylinder's origin may sit anywhere on its
  // axis line: (2, 3, 50) and (2, 3, -10) along z both give (2, 3). The absolute value puts
  // opposite axis directions into the same grid.
  if (std::fabs(s.axis.x) > kAxisAligned) {
    at = KestMath::Vec2d(s.origin.y, s.origin.z);
    return 0;
  }
  if (std::fabs(s.axis.y) > kAxisAligned) {
    at = KestMath::Vec2d(s.origin.x, s.origin.z);
    return 1;
  }
  if (std::fabs(s.axis.z) > kAxisAligned) {
    at = KestMath::Vec2d(s.origin.x, s.origin.y);
    return 2;
  }
  return -1;
}

}  // namespace

double CylinderPairTable::Entry::axial_coordinate(const Vec3& p) const {
  // Column 3 is added before the rotation row is applied, so it must hold the plain -origin; an
  // ordinary matrix-point product would rotate first and give another value.
  const Vec3 q(p.x + frame(0, 3), p.y + frame(1, 3), p.z + frame(2, 3));
  return frame(2, 0) * q.x + frame(2, 1) * q.y + frame(2, 2) * q.z;
}

KestMath::Matrix4x4 CylinderPairTable::frame_from_axis(const AnalyticalSurfaceData& surface) {
  // The helper direction must not be parallel to the axis. With |x| at most 0.9, a unit axis
  // leaves the x direction a perpendicular part of at least 0.43; above that, y is used.
  const Vec3 direction = std::fabs(surface.axis.x) > 0.9 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  return AngularEdgeFan::derived_frame(surface, surface.origin + direction);
}

int CylinderPairTable::digit_count(double x) {
  double c = x;
  // 0.25 becomes 2.5, then 25, and returns 2; 3 returns 1; a third never loses its fraction and
  // ends at 15.
  for (int n = 1; n < 15; ++n) {
    c *= 10.0;
    if (!(c - std::trunc(c) > 1e-7)) return n;
  }
  return 15;
}

int CylinderPairTable::digit_count(const Vec3& p) {
  return digit_count(p.x) + digit_count(p.y) + digit_count(p.z);
}

bool CylinderPairTable::cylinders_coincide(const AnalyticalSurfaceData& x,
                                           const AnalyticalSurfaceData& y) {
  // The absolute dot product accepts opposite axis directions. Orientation is not part of this
  // test; the constructor compares the reversed flags itself.
  return std::fabs(x.radius - y.radius) <= 0.00099999999 &&
         std::fabs(Vec3::dot(x.axis, y.axis)) >= 0.9999999999 &&
         distance_from_axis(y.origin, x.origin, x.axis) <= 0.00099999999;
}

bool CylinderPairTable::cylinders_may_touch(const AnalyticalSurfaceData& a,
                                            const AnalyticalSurfaceData& b, const DequeMesh& mesh,
                                            const NonContactPairs& separated) {
  if (a.type != Cylinder || b.type != Cylinder || a.index == b.index) return false;
  if (a.component == b.component) return false;
  for (const AnalyticalSurfaceData* s : {&a, &b}) {
    if (s->faces.empty()) return false;
    const int first = *s->faces.begin();
    if (first < 0 || static_cast<std::size_t>(first) >= mesh.m_faces.size()) return false;
    if (mesh.m_faces[static_cast<std::size_t>(first)].partner >= 0) return false;
  }
  const auto failed = mesh.m_excluded_surface_pairs.find(a.index);
  if (failed != mesh.m_excluded_surface_pairs.end() && failed->second.count(b.index) != 0) {
    return false;
  }
  return !separated.contains(a.component, b.component);
}

void CylinderPairTable::compute_axial_range(Entry& entry) const {
  // The inverted start lets the first vertex set both ends. A surface without live vertices stays
  // inverted, and overlaps() then rejects it against every range.
  entry.axial_min = 1.7976931348623157e308;
  entry.axial_max = -1.7976931348623157e308;
  for (int id : entry.surface->faces) {
    if (m_mesh->is_face_id_deleted(id)) continue;
    if (id < 0 || static_cast<std::size_t>(id) >= m_mesh->m_faces.size()) continue;
    const DequeHalfedge* first = m_mesh->m_faces[static_cast<std::size_t>(id)].first;
    const DequeHalfedge* h = first;
    // The cap ends the walk on a loop whose next links never return to the first half-edge.
    for (std::size_t step = 0; h != nullptr && step < DequeFace::kLoopWalkCap; ++step) {
      if (h->origin != nullptr) {
        const double s = entry.axial_coordinate(h->origin->position);
        if (s < entry.axial_min) entry.axial_min = s;
        if (s > entry.axial_max) entry.axial_max = s;
      }
      h = h->next;
      if (h == first) break;
    }
  }
}

CylinderPairTable::CylinderPairTable(DequeMesh& mesh) : m_mesh(&mesh) {
  const KestMath::BoundingBox box = mesh.bounding_box();
  auto planar = [](double u0, double v0, double u1, double v1) {
    PlanarBox b;
    b.extend(u0, v0);
    b.extend(u1, v1);
    return b;
  };
  std::vector<CellGrid2D> grids;
  grids.reserve(3);
  // The order must match the numbers returned by grid_of: 0 holds (y, z), 1 holds (x, z), 2 holds
  // (x, y).
  grids.emplace_back(planar(box.ymin, box.zmin, box.ymax, box.zmax), 0.1);
  grids.emplace_back(planar(box.xmin, box.zmin, box.xmax, box.zmax), 0.1);
  grids.emplace_back(planar(box.xmin, box.ymin, box.xmax, box.ymax), 0.1);
  std::vector<int> oblique;

  for (BrepSurfaceData& surface : mesh.m_surfaces) {
    if (surface.type != Cylinder || surface.faces.empty()) continue;
    const int id = surface.index;
    KestMath::Vec2d at;
    const int grid = grid_of(surface, at);
    // Oblique axes have no grid, so such a cylinder is compared with all earlier oblique ones.
    const std::vector<int> candidates =
        grid >= 0 ? grids[static_cast<std::size_t>(grid)].bucket_at(at) : oblique;
    Entry* self = nullptr;
    for (int c : candidates) {
      Entry* other = find_entry(c);
      if (other == nullptr || !cylinders_coincide(surface, *other->surface)) continue;
      // The first coinciding entry lends its frame. With a frame of its own, an oppositely
      // directed axis would flip the sign of the coordinates and the ranges could not be compared.
      if (self == nullptr) {
        const KestMath::Matrix4x4 frame = other->frame;
        self = &add_entry_with_frame(surface, frame);
        other = find_entry(c);
      }
      if (surface.reversed != other->surface->reversed && other->overlaps(*self)) {
        self->partners.insert(c);
        other->partners.insert(id);
      }
    }
    if (self == nullptr) add_entry_with_frame(surface, frame_from_axis(surface));
    // Filing happens after the search, so a surface never meets itself and each pair is tested
    // once.
    if (grid >= 0) {
      grids[static_cast<std::size_t>(grid)].insert_point(id, at, 1e-5);
    } else {
      oblique.push_back(id);
    }
  }
  // Entries without partners had to stay until now, because later surfaces could still pair with
  // them or take over their frame.
  std::erase_if(m_entries, [](const auto& item) { return item.second.partners.empty(); });
}

CylinderPairTable::Entry* CylinderPairTable::find_entry(int surface_id) {
  const auto it = m_entries.find(surface_id);
  return it != m_entries.end() ? &it->second : nullptr;
}

const CylinderPairTable::Entry* CylinderPairTable::find_entry(int surface_id) const {
  const auto it = m_entries.find(surface_id);
  return it != m_entries.end() ? &it->second : nullptr;
}

CylinderPairTable::Entry& CylinderPairTable::add_entry_with_frame(
    BrepSurfaceData& surface, const KestMath::Matrix4x4& frame) {
  const auto [it, added] = m_entries.try_emplace(surface.index);
  if (!added) return it->second;
  Entry& entry = it->second;
  // Surface and frame must be set before compute_axial_range, which reads both.
  entry.surface = &surface;
  entry.frame = frame;
  entry.mesh = m_mesh;
  compute_axial_range(entry);
  return entry;
}

void CylinderPairTable::erase_pair(int a, int b) {
  if (Entry* e = find_entry(a)) e->partners.erase(b);
  if (Entry* e = find_entry(b)) e->partners.erase(a);
}

std::optional<std::pair<int, int>> CylinderPairTable::pop_pair() {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.partners.empty()) {
      it = m_entries.erase(it);
      continue;
    }
    // The pair stays in the table. A caller that does not remove it, for instance with erase_pair,
    // gets the same pair again.
    return std::make_pair(it->first, *it->second.partners.begin());
  }
  return std::nullopt;
}

void CylinderPairTable::add_sibling_surface(const AnalyticalSurfaceData& surface,
                                            int existing_id) {
  const Entry* existing = find_entry(existing_id);
  BrepSurfaceData* record = m_mesh->surface_at(surface.index);
  if (existing == nullptr || record == nullptr) return;
  const KestMath::Matrix4x4 frame = existing->frame;
  const std::set<int> partners = existing->partners;
  // Only the existing entry's partners are candidates, and the shared frame makes the ranges
  // comparable. The existing entry keeps its old range until refresh_surface runs on it.
  Entry& sibling = add_entry_with_frame(*record, frame);
  for (int c : partners) {
    Entry* other = find_entry(c);
    if (other == nullptr || !sibling.overlaps(*other)) continue;
    sibling.partners.insert(c);
    other->partners.insert(surface.index);
  }
}

void CylinderPairTable::detach_surface(const AnalyticalSurfaceData& surface) {
  Entry* entry = find_entry(surface.index);
  if (entry == nullptr) return;
  // A copy is walked because the loop erases from the original set. Partners that have an entry
  // stay in this surface's own set; refresh_surface drops them next, since the range is then
  // empty.
  const std::set<int> partners = entry->partners;
  for (int b : partners) {
    if (Entry* other = find_entry(b)) {
      other->partners.erase(surface.index);
    } else {
      entry->partners.erase(b);
    }
  }
}

void CylinderPairTable::refresh_surface(const AnalyticalSurfaceData& surface) {
  const int id = surface.index;
  if (surface.faces.empty()) detach_surface(surface);
  Entry* entry = find_entry(id);
  if (entry == nullptr) return;
  compute_axial_range(*entry);
  const std::set<int> partners = entry->partners;
  for (int d : partners) {
    Entry* other = find_entry(d);
    if (other == nullptr) {
      entry->partners.erase(d);
      continue;
    }
    // With a range shrunk to [0, 4], a partner starting at 4.0005 stays within the 0.001
    // tolerance, while one starting at 5 is dropped.
    if (entry->overlaps(*other)) continue;
    entry->partners.erase(d);
    other->partners.erase(id);
    const bool drop_self = entry->partners.empty();
    if (other->partners.empty()) m_entries.erase(d);
    // Erasing this entry ends the lifetime of `entry`, so the loop must stop here.
    if (drop_self) {
      m_entries.erase(id);
      return;
    }
  }
}

void CylinderPairTable::collect_group(int id, std::set<int>& group, Vec3& origin, Vec3& axis,
                                      double& radius) const {
  std::vector<int> stack{id};
  while (!stack.empty()) {
    const int top = stack.back();
    stack.pop_back();
    group.insert(top);
    const Entry* entry = find_entry(top);
    if (entry == nullptr) continue;
    const AnalyticalSurfaceData& s = *entry->surface;
    // Origin, axis and radius are chosen independently and may come from different members; on a
    // tie the earlier value stays. A radius of 5 counts 1 and beats 5.0005, which needs at least
    // 4.
    if (digit_count(s.origin) < digit_count(origin)) origin = s.origin;
    if (digit_count(s.axis) < digit_count(axis)) axis = s.axis;
    if (digit_count(s.radius) < digit_count(radius)) radius = s.radius;
    for (int p : entry->partners) {
      if (group.count(p) == 0) stack.push_back(p);
    }
  }
}

bool CylinderPairTable::unify_groups() {
  std::set<int> visited;
  std::vector<int> changed;
  for (const auto& [id, entry] : m_entries) {
    if (visited.count(id) != 0) continue;
    Vec3 origin = entry.surface->origin;
    Vec3 axis = entry.surface->axis;
    double radius = entry.surface->radius;
    std::set<int> group;
    collect_group(id, group, origin, axis, radius);
    for (int member : group) {
      visited.insert(member);
      BrepSurfaceData* s = m_mesh->surface_at(member);
      if (s == nullptr) continue;
      // A member that already agrees is left alone and not checked again. An origin elsewhere on
      // the same axis line, or an opposite axis direction, is no difference.
      if (std::fabs(s->radius - radius) <= 1e-10 &&
          std::fabs(Vec3::dot(s->axis, axis)) >= 0.9999999999 &&
          distance_from_axis(origin, s->origin, s->axis) <= 1e-10) {
        continue;
      }
      s->radius = radius;
      s->origin = origin;
      s->axis = axis;
      changed.push_back(member);
    }
  }
  // The check receives this table and could add or erase entries through it, so it waits until the
  // loop over m_entries is done.
  for (int id : changed) m_mesh->check_cylinder_surface(id, this);
  return true;
}

}  // namespace KestGeometry
