/*
 * Splices an imprinted edge into a face as the twin half-edges s and t. choose_corners finds the
 * face corners at both ends, classify decides which ends of t can be linked at once, and splice
 * rewires the loops. They must run in that order, because classify and splice dereference the
 * stored corners. An end that is put off goes into a link map keyed by vertex id.
 */
#include "KestGeometry/src/BodyContact/SpliceRecords.h"

#include "KestGeometry/src/BodyContact/ImprintRegions.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// The corner of `record` that belongs to `face`: (incoming, outgoing), or nulls when the
// record does not hold it.
std::pair<DequeHalfedge*, DequeHalfedge*> corner_on(const RegionRecord& record,
                                                    const DequeFace* face) {
  if (record.first.empty() || record.second.size() != record.first.size()) return {};
  // first and second run in parallel, so one index selects both halves of the corner.
  const std::size_t i = record.first[0] != nullptr && record.first[0]->face == face ? 0 : 1;
  if (i >= record.first.size()) return {};
  return {record.first[i], record.second[i]};
}

}  // namespace

bool SpliceRecord::choose_corners(const RegionRecord& at_origin, const RegionRecord& at_target) {
  const auto [in, out] = corner_on(at_origin, m_face);
  m_origin_in = in;
  m_origin_out = out;
  DequeVertex* target = m_edge->target_vertex();
  if (in == nullptr || out == nullptr || target == nullptr) return false;
  // The target must lie strictly inside the origin corner; a result of 0 is refused too.
  if (in->point_side_at_corner(*out, target->position) < 1) return false;
  const auto [t_in, t_out] = corner_on(at_target, m_face);
  if (t_in == nullptr || t_out == nullptr) return false;
  m_target_in = t_in;
  m_target_out = t_out;
  return true;
}

void SpliceRecord::classify() {
  const DequeHalfedge* before = m_edge->prev;
  const DequeHalfedge* after = m_edge->next;
  const int a = before != nullptr && before->origin != nullptr
                    ? m_origin_in->point_side_at_corner(*m_origin_out, before->origin->position)
                    : 0;
  const DequeVertex* far = after != nullptr ? after->target_vertex() : nullptr;
  const int b =
      far != nullptr ? m_target_in->point_side_at_corner(*m_target_out, far->position) : 0;
  // A positive side means the neighbouring path edge enters the same corner, so t cannot simply
  // join the face's loop there. A missing neighbour counts as 0. If both sides are positive, the
  // origin is the one deferred.
  if (a > 0) {
    m_kind = kOriginDeferred;
  } else if (b <= 0) {
    m_kind = kBothEnds;
  } else {
    m_kind = kTargetDeferred;
  }
}

bool SpliceRecord::is_degenerate() const {
  // Here an existing half-edge already joins the two corners, and splicing would close a two-edge
  // loop, for example s -> m_origin_in -> s.
  return m_target_out == m_origin_in || m_target_in == m_origin_out;
}

void SpliceRecord::splice(DequeHalfedge* s, DequeHalfedge* t, std::set<std::pair<int, int>>& pairs,
                          SpliceLinkMap& links) {
  s->face = m_face;
  t->face = m_face;
  DequeHalfedge::link_twin(*s, *t);
  // This replaces m_origin_in's successor; the old one stays reachable through m_origin_out, which
  // was stored beforehand.
  DequeHalfedge::link_next(*m_origin_in, *s);
  DequeHalfedge::link_next(*s, *m_target_out);
  if (m_kind == kBothEnds) {
    DequeHalfedge::link_next(*m_target_in, *t);
    DequeHalfedge::link_next(*t, *m_origin_out);
  } else if (m_kind == kOriginDeferred) {
    // t ends at the origin, so it is the incoming side at that vertex. A preceding edge deferred
    // at its target uses the same key and supplies the outgoing side.
    SpliceLink& entry = links[m_edge->origin->id];
    entry.incoming = t;
    entry.fallback_successor = m_target_in->prev;
    DequeHalfedge::link_next(*m_target_in, *t);
  } else {
    SpliceLink& entry = links[m_edge->target_vertex()->id];
    entry.outgoing = t;
    entry.fallback_predecessor = m_origin_out->next;
    DequeHalfedge::link_next(*t, *m_origin_out);
  }
  pairs.emplace(m_edge->id, t->id);
}

}  // namespace KestGeometry
