// Angular edge fans: resolution of entries against another fan and of entries that lie too
// close together.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Removes generator edges that lie too close to an entry of another fan or to their neighbour, by
// handing the edge across the gap to a resolver that may edit the mesh. resolve_against asks
// match_entry whether a gap meets the other fan, while merge_close_entries goes by the arc length
// of the gap itself. The resolver's code decides which of the two entries leaves the list. As
// edits can delete half-edges that entries still hold, both paths then replace or erase such
// entries.
constexpr double kPi = 3.141592653589793;
// Compared with arc lengths in match_entry, that is with angles already multiplied by the radius.
constexpr double kTol = 0.00099999999;

// angle(x) - angle(y), taken the short way round.
double wrapped_difference(const AngularEdgeFan::Entry& x, const AngularEdgeFan::Entry& y) {
  // 0.1 minus 6.2 is -6.1 and becomes about 0.18, so neighbours across the seam count as close.
  double d = x.angle() - y.angle();
  if (d > kPi) d -= AngularEdgeFan::kTwoPi;
  if (d < -kPi) d += AngularEdgeFan::kTwoPi;
  return d;
}

bool is_deleted(const DequeMesh& mesh, const DequeHalfedge* h) {
  return h != nullptr && mesh.is_halfedge_deleted(h);
}

// The half-edge that took the place of a deleted one.
DequeHalfedge* replacement_of(DequeHalfedge* h) {
  return h->twin != nullptr && h->twin->twin != nullptr ? h->twin->twin : h;
}

bool on_triangle(const AngularEdgeFan::Entry& e) {
  const DequeHalfedge* h = e.halfedge();
  return h != nullptr && h->face != nullptr && h->face->is_triangle();
}

double radius_of(const AngularEdgeFan& fan) {
  return fan.surface() != nullptr ? fan.surface()->radius : 0.0;
}

std::pair<int, bool> resolve_with_strip(DequeHalfedge* h, DequeMesh& mesh, int variant,
                                        std::uint8_t mode) {
  const StripCollapseResult r = resolve_fan_edge(h, mesh, variant, mode);
  return {r.side, r.ok};
}

// Erases the run of entries from `node` whose half-edges are deleted; the first one kept.
AngularEdgeFan::Node erase_deleted_run(AngularEdgeFan::List& list, AngularEdgeFan::Node node,
                                       const DequeMesh& mesh) {
  while (node != list.end() && is_deleted(mesh, node->halfedge())) node = list.erase(node);
  return node;
}

}  // namespace

void AngularEdgeFan::drop_deleted_entries(const DequeMesh& mesh) {
  if (m_entries.empty()) return;
  // The list is circular, so the first entry is compared with the last one's half-edge. From then
  // on p holds the replaced value, which reduces a run with the same replacement to one entry.
  DequeHalfedge* p = m_entries.back().halfedge();
  for (Node node = m_entries.begin(); node != m_entries.end();) {
    DequeHalfedge* h = node->halfedge();
    if (is_deleted(mesh, h)) {
      DequeHalfedge* replacement = replacement_of(h);
      if (replacement == p) {
        node = m_entries.erase(node);
        continue;
      }
      node->set_halfedge(replacement);
    }
    p = node->halfedge();
    ++node;
  }
}

int AngularEdgeFan::match_entry(Node e, AngularEdgeFan& other) {
  if (other.m_entries.empty() || m_entries.empty()) return 0;
  const Node f = next_entry(e);
  const Node m = other.nearest_entry(e->angle());
  const Node m2 = other.nearest_entry(f->angle());
  // When the ends of the gap are nearest to different entries, no single entry of the other fan
  // can be matched to it.
  if (m != m2) return 0;
  const double rho = radius_of(*this);
  // The other surface ends at m, so the gap matters only if its far end f does not pass m. With
  // radius 1 and m at 1.2, f = 1.0 gives 1, f = 1.2 gives 3 and f = 1.3 gives 0.
  if (other.next_entry(m)->is_marked()) {
    const double a = wrapped_difference(*f, *m) * rho;
    if (std::fabs(a) < kTol) return 3;
    return a < kTol ? 1 : 0;
  }
  // The mirrored case, where the other surface begins at m: e must not lie before it.
  if (m->is_marked()) {
    const double a = wrapped_difference(*m, *e) * rho;
    if (std::fabs(a) < kTol) return 4;
    return a < kTol ? 2 : 0;
  }
  // 1 means that e is nearer to m than f is; a tie gives 2. For e = 1.0, f = 1.3 and m = 1.05 the
  // distances are 0.05 and 0.25, hence 1.
  return std::fabs(wrapped_difference(*m, *f)) > std::fabs(wrapped_difference(*m, *e)) ? 1 : 2;
}

bool AngularEdgeFan::resolve_against(AngularEdgeFan& other, DequeMesh& mesh, std::uint8_t mode) {
  return resolve_against(other, mesh, mode, resolve_with_strip);
}

bool AngularEdgeFan::resolve_against(AngularEdgeFan& other, DequeMesh& mesh, std::uint8_t mode,
                                     const EdgeResolver& resolve) {
  if (!m_entries.empty()) {
    Node r = m_entries.begin();
    Node s = std::next(r);
    while (s != m_entries.end()) {
      // A gap before a marked entry is no surface, and one next to an apex or on a triangle has no
      // quad to resolve.
      if (s->is_marked() || r->third_flag() || s->halfedge() == nullptr ||
          s->halfedge()->next == nullptr || on_triangle(*s)) {
        r = s++;
        continue;
      }
      const int c = match_entry(r, other);
      if (c == 0) {
        r = s++;
        continue;
      }
      // In a fan built by the strip walk, the side after the generator of s runs across the gap
      // towards r. Codes 1 and 4 ask for variant 1, codes 2 and 3 for variant 0.
      const auto [code, ok] = resolve(s->halfedge()->next, mesh, c == 4 || c == 1 ? 1 : 0, mode);
      if (!ok) return false;
      if (code == 0) {
        // r may have been the start of a covered arc; s takes over that role before r is erased.
        if (r->is_marked()) s->mark();
        m_entries.erase(r);
        r = s++;
      } else if (code == 1) {
        m_entries.erase(s);
        // r stays, so the wider gap to the next entry is tested in the following round.
        s = std::next(r);
      } else {
        r = s++;
      }
    }
  }
  drop_deleted_entries(mesh);
  other.drop_deleted_entries(mesh);
  return true;
}

bool AngularEdgeFan::merge_close_entries(DequeMesh& mesh, std::uint8_t mode) {
  return merge_close_entries(mesh, mode, resolve_with_strip);
}

bool AngularEdgeFan::merge_close_entries(DequeMesh& mesh, std::uint8_t mode,
                                         const EdgeResolver& resolve) {
  if (m_entries.empty()) return true;
  const double rho = radius_of(*this);
  // A radius of 1 gives 0.02 and a radius of 0.1 gives 0.01. Without a surface the radius is 0, no
  // gap is below the limit and nothing is merged.
  const double gap_limit = std::min(0.1 * rho, 0.02);
  Node r = m_entries.begin();
  Node s = std::next(r);
  // d is the arc before r. Nothing precedes the first entry in the list, so it starts at the
  // largest value.
  double d = DBL_MAX;
  while (s != m_entries.end()) {
    if (is_deleted(mesh, r->halfedge())) r->set_halfedge(replacement_of(r->halfedge()));
    const double f = (s->angle() - r->angle()) * rho;
    const bool candidate = !s->is_marked() && !r->third_flag() && !on_triangle(*s) && f < gap_limit;
    if (candidate && s->halfedge() != nullptr && s->halfedge()->next != nullptr) {
      const Node after = std::next(s);
      double b = 0.0;
      if (after == m_entries.end()) {
        const Entry& first = m_entries.front();
        // The gap after the last entry closes through the seam, one turn on. If the first entry is
        // marked, there is no surface after s and the gap counts as unlimited.
        b = first.is_marked() ? DBL_MAX : (first.angle() + kTwoPi - s->angle()) * rho;
      } else {
        b = (after->angle() - s->angle()) * rho;
      }
      // The variant depends on which neighbouring gap is narrower: with 0.5 before r and 0.3 after
      // s, b <= d holds and 1 is passed.
      const auto [code, ok] = resolve(s->halfedge()->next, mesh, b <= d ? 1 : 0, mode);
      if (!ok) return false;
      if (code == 0) {
        if (r->is_marked()) s->mark();
        // The mesh decides which entry survives: r stays if its half-edge still exists, otherwise
        // s takes its place.
        if (!is_deleted(mesh, r->halfedge())) {
          if (s->halfedge() == nullptr) return false;
          m_entries.erase(s);
          s = std::next(r);
        } else {
          m_entries.erase(r);
          r = s++;
        }
        // The merged gap now belongs to the arc before the next gap, so later choices of variant
        // see the full width.
        d += f;
        s = erase_deleted_run(m_entries, s, mesh);
        continue;
      }
      if (code == 1) {
        m_entries.erase(s);
        s = erase_deleted_run(m_entries, std::next(r), mesh);
        continue;
      }
    }
    // The resolver may also have deleted half-edges further on; s itself is kept, as it becomes
    // the next r.
    erase_deleted_run(m_entries, std::next(s), mesh);
    r = s++;
    d = f;
  }
  // No round of the loop erases a deleted run at the front, so the first entry is checked here,
  // before the remaining ones get their replacements.
  if (!m_entries.empty() && is_deleted(mesh, m_entries.front().halfedge())) {
    m_entries.pop_front();
  }
  for (Entry& e : m_entries) {
    if (is_deleted(mesh, e.halfedge())) e.set_halfedge(replacement_of(e.halfedge()));
  }
  return true;
}

}  // namespace KestGeometry
