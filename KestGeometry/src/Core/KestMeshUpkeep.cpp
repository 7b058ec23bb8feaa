/*
 * Keeps the data derived from the combined mesh in step with it, and removes that mesh when only
 * the parts are to remain. Edge fans gather the half-edges of touching bodies that lie along one
 * common edge; a half-edge's edge_fan is an index into m_edge_fans, so the two are always reset
 * together. group_edge_fans can stop halfway, and rebuild_edge_fans is the entry that cleans up
 * after it. The remaining code moves points onto the curved or flat surface beside an edge and
 * numbers repeated names.
 */
#include <cstddef>
#include <limits>
#include <map>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::is_index_of;

namespace {

// Larger squared end-point distance of segment (a, b) to segment (p, q) under the better of
// the two end-point pairings.
double segment_mismatch(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b) {
  // Trying both pairings makes the result independent of direction, as touching faces may run
  // along their common edge in opposite ways. For p=(0,0,0), q=(1,0,0), a=(1,0,0), b=(0,0,0) the
  // crossed pairing gives 0 and the straight one 1, so the result is 0.
  const double pb = (p - b).squared_length();
  const double qa = (q - a).squared_length();
  const double qb = (q - b).squared_length();
  const double pa = (p - a).squared_length();
  return std::min(std::max(pb, qa), std::max(qb, pa));
}

// Keeps the bytes 32..126 of a name.
std::string printable_base(const std::string& name) {
  // Bytes of non-ASCII characters are dropped, so names that differ only in those share a base and
  // get numbered.
  std::string base;
  base.reserve(name.size());
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u <= 126) base.push_back(c);
  }
  return base;
}

// Renames every element whose printable base name occurs more than once to
// "<base>_<counter>", counting per base name in element order.
template <class Elements, class NameOf>
void number_repeated(Elements& elements, NameOf name_of) {
  // The bases are collected before anything is renamed, because the second pass overwrites the
  // names they come from. "Bolt", "Nut", "Bolt" become "Bolt_0", "Nut", "Bolt_1"; a name whose
  // base occurs once is left as it was, unprintable bytes included.
  std::vector<std::string> bases;
  bases.reserve(elements.size());
  std::map<std::string, int> occurrences;
  for (auto& e : elements) {
    bases.push_back(printable_base(name_of(e)));
    ++occurrences[bases.back()];
  }
  std::map<std::string, int> counters;
  std::size_t i = 0;
  for (auto& e : elements) {
    const std::string& base = bases[i++];
    if (occurrences[base] < 2) continue;
    name_of(e) = base + "_" + std::to_string(counters[base]++);
  }
}

}  // namespace

// Relies on each half-edge's id being its position in m_halfedges and each face's id its position
// in m_faces. A false result may leave some fans already built.
bool KestMesh::group_edge_fans(CancelFlag cancel) {
  m_edge_fans.clear();
  for (kest_Halfedge& h : m_halfedges) h.edge_fan = -1;
  if (m_halfedges.empty()) return true;

  // A partner index that names no face counts as no partner.
  auto partnered = [this](const kest_Face* f) {
    return f != nullptr && f->has_partner() && is_index_of(f->partner, m_faces);
  };
  // No loop can hold more half-edges than the whole mesh, which bounds the walk on damaged links.
  const std::size_t loop_cap = m_halfedges.size();
  for (kest_Halfedge& s : m_halfedges) {
    if (is_cancelled(cancel)) return false;
    // Each edge is started from its half-edge with the lower id, and not at all once that
    // half-edge is in a fan.
    if (s.edge_fan != -1 || s.twin == nullptr || s.id > s.twin->id) continue;
    const kest_Face* f = s.face;
    const kest_Face* g = s.twin->face;
    if (f == nullptr || g == nullptr || s.origin == nullptr || s.twin->origin == nullptr) continue;
    if (!partnered(f) && !partnered(g)) continue;
    if (f->partner == g->id) continue;

    const Vec3 p = s.origin->position;
    const Vec3 q = s.twin->origin->position;
    std::map<int, kest_Halfedge*> group;  // ordered by position in m_halfedges
    std::vector<kest_Halfedge*> stack;
    auto add = [&](kest_Halfedge* h) {
      if (group.emplace(h->id, h).second) stack.push_back(h);
    };
    add(&s);
    add(s.twin);

    // Spreads from body to body: a half-edge's face leads to its partner face, the matching
    // half-edge there is added with its twin, and the twin's face may have a partner in turn. Four
    // blocks meeting along one edge, each with two half-edges on it, end as a group of 8. The
    // group refuses duplicates, so the search ends even when the bodies form a ring.
    while (!stack.empty()) {
      const kest_Halfedge* l = stack.back();
      stack.pop_back();
      const kest_Face* h = l->face;
      if (!partnered(h)) continue;
      const kest_Face& k = m_faces[static_cast<std::size_t>(h->partner)];
      if (k.halfedge == nullptr) continue;

      std::vector<kest_Halfedge*> starts{k.halfedge};
      // The face's own half-edge reaches just one loop; the starts of its further loops are kept
      // in this map under the face's id.
      if (k.flag != 0) {
        const auto inner = m_related_halfedges_2.find(k.id);
        if (inner != m_related_halfedges_2.end()) {
          starts.insert(starts.end(), inner->second.begin(), inner->second.end());
        }
      }
      kest_Halfedge* nearest = nullptr;
      double best = std::numeric_limits<double>::max();
      bool found_exact = false;
      for (kest_Halfedge* start : starts) {
        if (start == nullptr) continue;
        const WalkEnd end = walk_loop(start, loop_cap, [&](kest_Halfedge& w) {
          if (w.origin == nullptr || w.twin == nullptr || w.twin->origin == nullptr) return true;
          // Measured against the edge the search began with, not the last one added, so small
          // offsets do not add up from body to body.
          const double d = segment_mismatch(p, q, w.origin->position, w.twin->origin->position);
          if (d < best) {
            best = d;
            nearest = &w;
          }
          // The distance is squared, so this means end points within 1e-5. Such a match ends the
          // search through the other loops; without one, the closest half-edge is used.
          if (d < 1e-10) {
            found_exact = true;
            return false;
          }
          return true;
        });
        if (end == WalkEnd::Broken) return false;  // a loop that does not close
        if (found_exact) break;
      }
      if (nearest == nullptr) continue;
      add(nearest);
      if (nearest->twin != nullptr) add(nearest->twin);
    }

    std::vector<kest_Halfedge*> fresh;
    for (const auto& [id, h] : group) {
      // Half-edges that an earlier fan already holds stay there, so none belongs to two fans.
      if (h->edge_fan == -1) fresh.push_back(h);
    }
    if (fresh.empty()) continue;
    // Checked before the count is narrowed to 16 bits in the resize below.
    if (fresh.size() > EdgeFan::kMaxSize) {
      KestUtil::get_logger()->log_warning(
          L"KestGeometry", L"Edge fan of " + std::to_wstring(fresh.size()) +
                               L" half-edges exceeds the fan size limit; no fans built");
      return false;
    }
    const int k = static_cast<int>(m_edge_fans.size());
    EdgeFan& fan = m_edge_fans.emplace_back();
    fan.resize(static_cast<std::uint16_t>(fresh.size()));
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      fan[i] = fresh[i];
      fresh[i]->edge_fan = k;
    }
  }
  return true;
}

void KestMesh::rebuild_edge_fans(CancelFlag cancel) {
  // On failure or cancellation every index is reset along with the list, so that no half-edge
  // points to a fan that is gone.
  if (group_edge_fans(cancel)) return;
  for (kest_Halfedge& h : m_halfedges) h.edge_fan = -1;
  std::vector<EdgeFan>().swap(m_edge_fans);
}

void KestMesh::refresh_bounds_and_edge_fans(CancelFlag cancel) {
  recompute_bounding_box();
  apply_surface_attributes();
  rebuild_edge_fans(cancel);
}

void KestMesh::clear_compact_mesh() {
  // Swapping with a temporary gives the memory back, which clear() would not do for a vector.
  std::vector<kest_Vertex>().swap(m_vertices);
  std::vector<kest_Face>().swap(m_faces);
  std::vector<kest_Halfedge>().swap(m_halfedges);
  std::vector<BrepSurfaceData>().swap(m_surfaces);
  m_related_halfedges.clear();
  m_related_vertices.clear();
  m_related_halfedges_2.clear();
  std::vector<EdgeFan>().swap(m_edge_fans);
  m_special_electric_edges.clear();
}

bool KestMesh::drop_compact_mesh() {
  // Without an initialized first part nothing is changed.
  if (m_parts.empty() || !m_parts.front().initialized) return false;
  // These ids refer to the combined mesh, so they must not outlive it.
  for (KestComponent& c : m_components) {
    c.related_ids.clear();
    c.related_components.clear();
  }
  clear_compact_mesh();
  m_current_state = 2;
  reset_part_index_lists();
  return true;
}

// A cylinder face of `h` takes precedence over that of its twin. The surface record's own type
// then decides how the point is moved.
void KestMesh::snap_point_to_edge_surface(Vec3& point, const kest_Halfedge& h) const {
  const BrepSurfaceData* s = nullptr;
  const kest_Face* f = h.face;
  if (f != nullptr && f->type == Cylinder && is_index_of(f->surface, m_surfaces)) {
    s = &m_surfaces[static_cast<std::size_t>(f->surface)];
  }
  const kest_Face* t = h.twin != nullptr ? h.twin->face : nullptr;
  if (t != nullptr && t->type == Cylinder) {
    if (s == nullptr) {
      if (is_index_of(t->surface, m_surfaces))
        s = &m_surfaces[static_cast<std::size_t>(t->surface)];
    } else if (t->surface == f->surface) {
      return;  // the edge runs inside one cylindrical surface
    }
  }
  if (s == nullptr) return;

  if (s->type == Cylinder) {
    // Both projections need an axis of unit length. With the axis along z through the origin and
    // radius 5, the point (0,4,7) has its foot at (0,0,7) and moves to (0,5,7).
    const double along = Vec3::dot(point - s->origin, s->axis);
    const Vec3 foot = s->origin + s->axis * along;
    const Vec3 radial = point - foot;
    if (radial.squared_length() < 1e-20) return;  // on the axis: no direction to move in
    point = foot + radial.normalized() * s->radius;
  } else if (s->type == Plane) {
    point -= s->axis * Vec3::dot(point - s->origin, s->axis);
  }
}

void KestMesh::make_names_unique() {
  // Assemblies and parts are counted separately, so an assembly and a part may still share a name.
  number_repeated(m_assemblies, [](KestAssembly& a) -> std::string& { return a.m_name; });
  number_repeated(m_parts, [](KestPart& p) -> std::string& { return p.name; });
}

}  // namespace KestGeometry
