// The single steps of the zip walk along a crack: splitting the longer side of a pair where
// the shorter ends and combining a pair of equal length.

#include <cmath>
#include <cstddef>
#include <iostream>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

KestUtil::SmallIdSet* outgoing_list(DequeMesh& mesh, const DequeVertex* v) {
  if (v == nullptr || v->id < 0 ||
      static_cast<std::size_t>(v->id) >= mesh.m_vertex_outgoing.size()) {
    return nullptr;
  }
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)];
}

void register_at_origin(DequeMesh& mesh, const DequeHalfedge* h) {
  if (KestUtil::SmallIdSet* list = outgoing_list(mesh, h->origin)) list->insert(h->id);
}

void twin_pair(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

// The -1 for a missing face fails the tests `> 2` and `>= 3`, so such a half-edge is not treated
// as free-form.
int face_type(const DequeHalfedge* h) { return h->face != nullptr ? h->face->surface_type : -1; }

// Open half-edges ending at (incoming) or leaving the vertex, other than `exclude`.
std::vector<DequeHalfedge*> open_at(DequeMesh& mesh, const DequeVertex* v,
                                    const DequeHalfedge* exclude, bool incoming) {
  // Arriving half-edges are found as predecessors of the registered outgoing ones, so `incoming`
  // depends on the register at the vertex being up to date.
  std::vector<DequeHalfedge*> found;
  const KestUtil::SmallIdSet* list = outgoing_list(mesh, v);
  if (list == nullptr) return found;
  for (int id : *list) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr) continue;
    DequeHalfedge* c = incoming ? h->prev : h;
    if (c == nullptr || c->twin != nullptr || c == exclude || c->next == nullptr) continue;
    found.push_back(c);
  }
  return found;
}

// The candidate with the largest -(dir(c) . d); a value must beat -1 strictly.
DequeHalfedge* most_against(const std::vector<DequeHalfedge*>& candidates, const Vec3& d) {
  double best = -1.0;
  DequeHalfedge* chosen = nullptr;
  for (DequeHalfedge* c : candidates) {
    const double value = -Vec3::dot(c->direction(), d);
    if (value > best) {
      best = value;
      chosen = c;
    }
  }
  return chosen;
}

// Moves the vertex to `to`; when `neighbour` then turns away from its former direction
// (dot product below 0.9), `moved_end` of it follows by the same displacement.
void move_dragging(DequeVertex* vertex, const Vec3& to, const DequeHalfedge* neighbour,
                   DequeVertex* moved_end) {
  // Has to be read before the move, because the vertex is an end of the neighbour. The limit 0.9
  // allows a turn of about 26 degrees.
  const Vec3 before = neighbour->direction();
  const Vec3 shift = to - vertex->position;
  vertex->position = to;
  if (Vec3::dot(neighbour->direction(), before) < 0.9) moved_end->position += shift;
}

}  // namespace

// Cuts the longer h at the far end of t. The copy p takes the stretch from the old start to the
// cut and stays open, while h keeps the stretch next to the common vertex and becomes the twin of
// t. On success the walk continues with p and the half-edge that follows t.
bool EdgeZipper::split_h(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped) {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || t->next == nullptr) return false;
  DequeMesh& mesh = *m_mesh;
  DequeVertex* cut = t->target_vertex();
  DequeHalfedge* nt = nullptr;
  // Looked up before the first change, so a false result leaves the mesh and `zipped` as they
  // were. The search direction continues the line of h beyond the cut.
  if (!find_next_t(t->id, cut->id, -h->direction(), nt)) return false;
  zipped.insert(t->id);
  zipped.insert(h->id);

  const int h_id = h->id;
  DequeHalfedge* p = mesh.copy_halfedge(h_id);
  h = mesh.halfedge_at(h_id);  // the deque may have grown
  DequeVertex* start = h->origin;
  // h no longer leaves `start`, so both the vertex's own pointer and its register entry have to
  // pass to p.
  if (start->halfedge == h) start->halfedge = p;
  if (KestUtil::SmallIdSet* list = outgoing_list(mesh, start)) list->erase(h->id);
  h->origin = cut;
  // The copy is the part still to be zipped, so it must not carry a twin.
  p->twin = nullptr;
  register_at_origin(mesh, p);
  register_at_origin(mesh, h);
  twin_pair(h, t);

  DequeHalfedge* before = h->prev;
  p->prev = before;
  p->next = h;
  if (before != nullptr) before->next = p;
  h->prev = p;
  h = p;
  // The running zip_pass loops over a list made beforehand, so p is reached in this pass by the
  // walk, not by that loop.
  m_open_edges.insert(p->id);

  // The cut gives the face one more corner. The diagonal from the cut to the start of `p->prev`
  // turns the four corners of a former triangle into two triangles again.
  if (face_type(p) > 2 && p->prev != nullptr && p->prev->origin != nullptr) {
    mesh.add_diagonal(p->target_vertex(), p, p->prev->origin, p->prev);
  }
  t = nt;
  return true;
}

// The mirror case: t is longer and is cut at the start of h. t keeps the stretch next to the
// common vertex and becomes the twin of h, and the copy s takes the rest up to the old far end.
bool EdgeZipper::split_t(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped) {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || t->next == nullptr) return false;
  DequeMesh& mesh = *m_mesh;
  DequeHalfedge* nh = nullptr;
  // As in split_h, the continuation is found before anything changes.
  if (!find_next_h(h->id, h->origin->id, t->direction(), nh)) return false;
  zipped.insert(t->id);
  zipped.insert(h->id);

  const int t_id = t->id;
  DequeHalfedge* s = mesh.copy_halfedge(t_id);
  t = mesh.halfedge_at(t_id);
  s->origin = h->origin;
  s->twin = nullptr;
  // Only s needs registering: t still leaves the same vertex as before.
  register_at_origin(mesh, s);
  twin_pair(h, t);

  DequeHalfedge* after = t->next;
  s->next = after;
  s->prev = t;
  if (after != nullptr) after->prev = s;
  t->next = s;
  t = s;
  m_open_edges.insert(s->id);

  // This false comes after the cut. h and t are already twins by then, t stands on s, and h has
  // not moved on.
  if (face_type(s) >= 3 && mesh.split_quad(s->prev) != 0) return false;
  h = nh;
  return true;
}

// Joins two sides whose far ends count as one point. 0 means joined, with h and t on the next
// pair; 1 means that the pair needs a split instead; -1 means that neither side continues or that
// the input was incomplete. Both ids are in `zipped` even for the result 1.
int EdgeZipper::combine(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped) {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || t->next == nullptr) return -1;
  DequeMesh& mesh = *m_mesh;
  zipped.insert(h->id);
  zipped.insert(t->id);
  DequeVertex* a = h->origin;
  DequeVertex* b = t->target_vertex();
  const std::vector<DequeHalfedge*> hs = open_at(mesh, a, h, true);
  const std::vector<DequeHalfedge*> ts = open_at(mesh, b, t, false);

  DequeHalfedge* h2 = nullptr;
  DequeHalfedge* t2 = nullptr;
  // A single candidate on one side is certain, so it picks its counterpart among the several on
  // the other side. Otherwise, which includes one candidate on each side, both are chosen by the
  // direction of h.
  if (hs.size() == 1 && ts.size() > 1) {
    h2 = hs.front();
    t2 = most_against(ts, h2->direction());
  } else if (ts.size() == 1 && hs.size() > 1) {
    t2 = ts.front();
    h2 = most_against(hs, t2->direction());
  } else {
    // h2 is the half-edge that best continues h in its own direction, and t2 the one that runs
    // most directly against it.
    find_next_h(h->id, a->id, -h->direction(), h2);
    t2 = most_against(ts, h->direction());
  }
  if (h2 == nullptr && t2 == nullptr) return -1;
  // Merging a and b would shrink h2 or t2 to nothing if it already spans the two, so such a pair
  // is handed back for splitting.
  if (h2 == nullptr || t2 == nullptr || b == h2->origin || a == t2->target_vertex()) return 1;

  // Neither side has a plane or cylinder to respect, so both far ends move to the middle.
  // Neighbours turned too far by this take their other end along.
  if (face_type(h) > 2 && face_type(t) > 2) {
    const Vec3 middle = (a->position + b->position) * 0.5;
    move_dragging(b, middle, t2, t2->target_vertex());
    move_dragging(a, middle, h2, h2->origin);
  }

  DequeVertex* keep = a;
  DequeVertex* gone = b;
  if (surface_deviation(a, b->position) > surface_deviation(b, a->position)) {
    keep = b;
    gone = a;
  }
  twin_pair(h, t);
  h = h2;
  t = t2;
  merge_vertex_into(gone, keep);
  return 0;
}

namespace {

constexpr int kZipIterationLimit = 1000000;
// Offset for results that name a surface: surface 7 gives 100000007. Being positive, such a code
// does not stop zip_pass.
constexpr int kSurfaceCodeBase = 100000000;

bool is_open(const DequeHalfedge* h) {
  return h != nullptr && h->twin == nullptr && h->next != nullptr;
}

Vec3 normal_of(const DequeHalfedge* h) {
  return h->face != nullptr ? h->face->normal : Vec3{0.0, 0.0, 0.0};
}

// Without a surface record the deviation is 0, so the limits tested against it are met.
double deviation(const Vec3& p, const BrepSurfaceData* surface) {
  return surface != nullptr ? distance_to_surface(p, *surface) : 0.0;
}

// Longer over shorter of two lengths; 1000 when one is 0.
double length_ratio(double a, double b) {
  // The value 1000 also keeps a zero length from passing the ratio limit of 3 used in step 9, and
  // avoids a division by zero.
  if (a == 0.0 || b == 0.0) return 1000.0;
  return a > b ? a / b : b / a;
}

// Drops from a candidate set of two or more every member y across whose far end another
// member's face loop holds an open half-edge running back along y.
void thin_candidates(std::vector<DequeHalfedge*>& set, bool incoming, std::size_t limit) {
  if (set.size() < 2) return;
  // Members are dropped from `kept` only, and a dropped one no longer counts against the others.
  // If two exclude each other, the first goes and the second stays.
  std::vector<DequeHalfedge*> kept = set;
  for (DequeHalfedge* y : set) {
    bool dropped = false;
    // Loops over a copy because the erase below changes `kept` while the loop is running.
    for (DequeHalfedge* z : std::vector<DequeHalfedge*>(kept)) {
      if (z == y || dropped) continue;
      std::size_t steps = 0;
      for (DequeHalfedge* w = z->next; w != nullptr && w != z && ++steps <= limit; w = w->next) {
        const bool joins =
            incoming ? w->origin == y->target_vertex() : w->target_vertex() == y->origin;
        if (is_open(w) && joins && Vec3::dot(y->direction(), w->direction()) < -0.99) {
          std::erase(kept, y);
          dropped = true;
          break;
        }
      }
    }
  }
  set.swap(kept);
}

// Does the second half of move_dragging for callers that move the vertex themselves; they must
// record `before` ahead of the move.
void drag_if_turned(const DequeHalfedge* neighbour, const Vec3& before, DequeVertex* end,
                    const Vec3& shift) {
  if (neighbour != nullptr && Vec3::dot(neighbour->direction(), before) < 0.9) {
    end->position += shift;
  }
}

}  // namespace

// Walks along the crack from the common vertex, where h ends and t starts. Each round joins the
// pair, cuts the longer side, or stops. 0 covers both a closed crack and a regular stop, 1 a split
// that did not go through, and a negative code makes zip_pass give up.
int EdgeZipper::zip(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped) {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || h->next == nullptr ||
      t->next == nullptr) {
    return -1;
  }
  DequeMesh& mesh = *m_mesh;
  const std::size_t loop_limit = mesh.m_halfedges.size();
  auto close_pair = [&]() {
    twin_pair(h, t);
    zipped.insert(h->id);
    zipped.insert(t->id);
  };
  // Both far ends are already the same vertex, so the two sides only need to become twins.
  if (t->target_vertex() == h->origin) {
    close_pair();
    return 0;
  }
  // Half-edges this walk has stood on; step 5 consults them so that it does not fold back over a
  // side already handled.
  std::set<int> visited;
  for (int iteration = 0;; ++iteration) {
    if (iteration > kZipIterationLimit) return -1;
    // 1. Geometry of the pair.
    DequeVertex* v = t->origin;
    const Vec3 a_pos = h->origin->position;
    const Vec3 b_pos = t->target_vertex()->position;
    const double gap = (a_pos - b_pos).length();
    const Vec3 dh = h->direction();
    const Vec3 dt = t->direction();
    // x is the cosine of the opening between the sides: 1 when they lie on each other, 0 at a
    // right angle. dp and dv are the distances of each far end from the line of the other side.
    const double x = -Vec3::dot(dh, dt);
    const double dp = KestMath::point_line_distance(v->position, -dh, b_pos);
    const double dv = KestMath::point_line_distance(v->position, dt, a_pos);
    const int th = face_type(h);
    const int tt = face_type(t);
    const BrepSurfaceData* sh = mesh.surface_of(h->face);
    const BrepSurfaceData* st = mesh.surface_of(t->face);

    // 2. The sides part.
    if ((x < 0.1 && th > 2 && tt > 2) || x < -0.1 ||
        (x < 0.5 && dp > 0.099999999 && dv > 0.099999999)) {
      // Reached when the opening is too wide for the surfaces involved, or when it exceeds 60
      // degrees with both far ends more than about 0.1 off the other line. The crack ends here,
      // and what was zipped before stays zipped.
      register_at_origin(mesh, t);
      return 0;
    }
    // 3. Lengths and the openings at the far ends.
    const double angle = x > 0.9999 ? 0.0 : std::acos(std::min(x, 1.0));
    const double lh = h->length();
    const double lt = t->length();
    // Arc length as a measure of the gap at the far end: a side of length 5 with an angle of 0.02
    // opens by 0.1.
    double wh = lh * angle;
    double wt = lt * angle;
    // A difference up to about 0.002 counts as equal: 4.999 against 5 does not make t shorter.
    bool t_shorter = lt < lh - 0.00199999998;
    visited.insert(h->id);
    visited.insert(t->id);

    // 4. A bridge edge already joins the far ends.
    if (DequeHalfedge* e = find_bridge_edge(h->origin, t->target_vertex());
        e != nullptr && e->twin != nullptr) {
      // The far end of the shorter side is the one to keep; with equal lengths it is that of t.
      DequeVertex* keep = lh < lt ? h->origin : t->target_vertex();
      close_pair();
      return collapse_bridge_edge(e, keep);
    }

    enum class Next { Split, EndTest, Neighbours };
    // Steps 11 to 13 run for Neighbours, steps 14 and 15 for Split, and EndTest goes straight to
    // step 16. Step 12 can change the value again.
    Next next = Next::Split;
    bool fold_handled = false;
    // 5. A face folded back onto the other side.
    if ((th > 2 || tt > 2) && Vec3::dot(normal_of(h), normal_of(t)) < -0.8) {
      DequeHalfedge* hn = h->next;
      DequeHalfedge* tp = t->prev;
      // The flap hangs on the rest only through hn: `h->prev` is open, and the face across hn
      // faces the other way.
      if (is_open(h->prev) && hn->twin != nullptr && visited.count(hn->id) == 0 &&
          Vec3::dot(normal_of(h), normal_of(hn->twin)) < -0.8) {
        DequeHalfedge* m = hn->twin;
        DequeHalfedge* hp = h->prev;
        mesh.remove_face(h->face);
        m_doctor->remove_halfedge(hp);
        m_doctor->remove_halfedge(h);
        m_doctor->remove_halfedge(hn);
        // The shared vertex must not keep pointing to the removed hn; `m->next` leaves the same
        // vertex.
        if (hn->origin->halfedge == hn) hn->origin->halfedge = m->next;
        m->twin = nullptr;
        m_open_edges.erase(h->id);
        m_open_edges.erase(hp->id);
        if (!mesh.is_halfedge_deleted(m)) m_open_edges.insert(m->id);
        // m arrives at the common vertex just as h did, so it can take its place in the pair once
        // its twin is cleared.
        h = m;
        fold_handled = true;
      } else if (tp->twin != nullptr && is_open(t->next) && visited.count(tp->id) == 0 &&
                 Vec3::dot(normal_of(t), normal_of(tp->twin)) < -0.8) {
        // The same for a flap on the other side: m leaves the common vertex and replaces t.
        DequeHalfedge* m = tp->twin;
        DequeHalfedge* tnx = t->next;
        mesh.remove_face(t->face);
        m_doctor->remove_halfedge(t);
        m_doctor->remove_halfedge(tp);
        m_doctor->remove_halfedge(tnx);
        if (tp->origin->halfedge == tp) tp->origin->halfedge = m->next;
        m->twin = nullptr;
        m_open_edges.erase(t->id);
        m_open_edges.erase(tnx->id);
        if (!mesh.is_halfedge_deleted(m)) m_open_edges.insert(m->id);
        t = m;
        fold_handled = true;
      }
    }

    DequeHalfedge* hn = nullptr;
    DequeHalfedge* tn = nullptr;
    bool h_shorter = false;
    bool snapped = false;
    int result = 0;
    // The lengths, types and openings above belong to the replaced half-edge, so this round ends
    // here and the next one measures again.
    if (fold_handled) {
      next = Next::EndTest;
    } else {
      // 6. Length classes; free-form far ends that nearly match meet half way.
      auto meet_half_way = [&]() {
        const Vec3 middle = (h->origin->position + t->target_vertex()->position) * 0.5;
        h->origin->position = middle;
        t->target_vertex()->position = middle;
        snapped = true;
        // Together with `snapped`, this takes the pair past the split of step 10 and the opening
        // test of step 12.
        wh = 0.0;
      };
      if (t_shorter && tt == Cylinder && th > 2) {
        // A cylinder against a free-form side gets a wider tolerance: 4.995 against 5 is shorter
        // by the 0.002 rule but is still treated as equal here.
        if (lt > lh - 0.0099999999) t_shorter = false;
      } else if (lh < lt - 0.00199999998 && th == Cylinder && tt > 2 && lh > lt - 0.0099999999) {
        h_shorter = false;
      } else {
        h_shorter = lh < lt - 0.00199999998;
        if (th >= 3 && tt >= 3) {
          DequeHalfedge* c = nullptr;
          if (lh > lt && t_shorter) {
            // Applies when the edge following t reaches more than about 0.002 beyond the far end
            // of h, measured along h. The test on c's target keeps out an edge that already ends
            // at h's start.
            if (find_next_t(t->id, t->target_vertex()->id, dt, c) &&
                c->target_vertex() != h->origin &&
                Vec3::dot(c->target_vertex()->position - v->position, -dh) > lh + 0.00199999998) {
              meet_half_way();
            }
          } else if (lh < lt - 0.00199999998) {
            if (find_next_h(h->id, h->origin->id, -dh, c) && c->origin != t->target_vertex() &&
                Vec3::dot(c->origin->position - v->position, dt) > lt + 0.00199999998) {
              meet_half_way();
            }
          }
        }
      }

      // 7. Candidates at the far ends.
      std::vector<DequeHalfedge*> hs;
      std::vector<DequeHalfedge*> ts;
      if (const KestUtil::SmallIdSet* at = outgoing_list(mesh, h->origin)) {
        for (int id : *at) {
          DequeHalfedge* r = mesh.halfedge_at(id);
          if (r != nullptr && is_open(r->prev) && r->prev != h) hs.push_back(r->prev);
        }
      }
      if (const KestUtil::SmallIdSet* at = outgoing_list(mesh, t->target_vertex())) {
        for (int id : *at) {
          DequeHalfedge* r = mesh.halfedge_at(id);
          if (r != nullptr && r != t && r->next != nullptr && m_open_edges.count(id) != 0) {
            ts.push_back(r);
          }
        }
      }
      // Thinning comes before the size tests, since it can bring several candidates down to the
      // single one that sets hn or tn.
      thin_candidates(hs, true, loop_limit);
      thin_candidates(ts, false, loop_limit);
      // hn and tn stay null when there is no candidate or more than one, and the steps that need a
      // certain neighbour are then skipped.
      if (hs.size() == 1) hn = hs.front();
      if (ts.size() == 1) tn = ts.front();

      // 8. The far ends are joined by one open edge: close the sliver triangle.
      if (hn != nullptr && hn == tn) {
        if (hn == h->prev && Vec3::dot(h->prev->direction(), dh) < 0.0 &&
            h->next->twin != nullptr) {
          // Read before the collapse, while `h->next` still has its place in the triangle. Once
          // the far ends coincide, the half-edge across it faces t directly.
          DequeHalfedge* m = h->next->twin;
          collapse_triangle_edge_to(h->prev, h->prev->origin);
          twin_pair(m, t);
          zipped.insert(m->id);
          zipped.insert(t->id);
          return 0;
        }
        if (hn == t->next && Vec3::dot(t->next->direction(), dt) < 0.0 &&
            t->prev->twin != nullptr) {
          // The mirror case: the triangle lies on t's side, so the half-edge across `t->prev`
          // becomes the twin of h.
          DequeHalfedge* m = t->prev->twin;
          collapse_triangle_edge_to(t->next, t->prev->origin);
          twin_pair(m, h);
          zipped.insert(m->id);
          zipped.insert(h->id);
          return 0;
        }
      }

      // 9. Far ends that match the next pair.
      bool skip_to_neighbours = false;
      bool conflict_split = false;
      if (lh < 2.0 * lt && lt < 2.0 * lh) {
        // Measured anew instead of reusing `gap`, because step 6 may have moved both far ends.
        const double g = (h->origin->position - t->target_vertex()->position).length();
        const double la = hn != nullptr ? hn->length() : 0.0;
        const double lb = tn != nullptr ? tn->length() : 0.0;
        const double mean = (lh + lt) / 2.0;
        const double mean_next = (la + lb) / 2.0;
        // Both this pair and the next must be nearly parallel, differ in length by less than a
        // tenth and be long against the gap. Lengths 2 and 1.95, then 3 and 3.1, with a gap of
        // 0.05 meet this.
        if (g < 0.099999999 && hn != nullptr && tn != nullptr && tn != hn && x > 0.999 &&
            -Vec3::dot(hn->direction(), tn->direction()) > 0.999 && lt > 1e-5 &&
            std::fabs(1.0 - lh / lt) < 0.1 && lb > 1e-5 && std::fabs(1.0 - la / lb) < 0.1 &&
            mean > 1e-5 && g / mean < 0.1 && mean_next > 1e-5 && g / mean_next < 0.1) {
          const double sa = m_doctor->shortest_edge_at_vertex(h->origin->id);
          const double sb = m_doctor->shortest_edge_at_vertex(t->target_vertex()->id);
          // The gap must also be small against the shortest edge at either end; a gap of 0.05
          // needs edges longer than about 0.17.
          if (sa > 1e-5 && sb > 1e-5 && g / sa < 0.3 && g / sb < 0.3) snapped = true;
        }
        if (!snapped && hn != nullptr && hn != tn) {
          // h's side turns a corner of roughly 46 to 127 degrees. If an edge at t's far end turns
          // the same way with a comparable length, the two ends are taken as the same corner,
          // unless a spike lies beside the longer side.
          const double k = Vec3::dot(dh, hn->direction());
          DequeHalfedge* c = nullptr;
          if (k > -0.6 && k < 0.7 &&
              find_next_t(t->id, t->target_vertex()->id, -hn->direction(), c) &&
              Vec3::dot(c->direction(), -hn->direction()) > 0.8 &&
              length_ratio(c->length(), la) < 3.0 && !spike_beside_longer_edge(h, t)) {
            snapped = true;
          }
        }
        if (!snapped && tn != nullptr && tn != hn) {
          // The same corner test, starting from the neighbour of t.
          const double k = Vec3::dot(tn->direction(), dt);
          DequeHalfedge* c = nullptr;
          if (k > -0.6 && k < 0.7 && find_next_h(h->id, h->origin->id, tn->direction(), c) &&
              Vec3::dot(c->direction(), tn->direction()) < -0.8 &&
              length_ratio(lb, c->length()) < 3.0 && !spike_beside_longer_edge(h, t)) {
            snapped = true;
          }
        }
        if (!snapped && hn != nullptr && tn != nullptr) {
          const double ca = Vec3::dot(dh, hn->direction());
          const double cb = Vec3::dot(tn->direction(), dt);
          // The side that doubles back more sharply gives way: its far end moves onto the other
          // one, provided the gap is under a fifth of the two lengths that meet there.
          if (ca < -0.6 && ca < cb && tn->target_vertex() != h->origin && g < 0.099999999 &&
              g < 0.2 * lh && g < 0.2 * la) {
            h->origin->position = t->target_vertex()->position;
            // Unlike `snapped`, this flag also bypasses the search for a second crack below.
            skip_to_neighbours = true;
          } else if (cb < -0.6 && ca > cb && hn->origin != tn->origin && g < 0.099999999 &&
                     g < 0.2 * lt && g < 0.2 * lb) {
            t->target_vertex()->position = h->origin->position;
            snapped = true;
          }
        }
        if (snapped || skip_to_neighbours) {
          wh = 0.0;
          wt = 0.0;
        }
        if (!skip_to_neighbours) {
          // A second crack between the same far ends.
          bool conflict = false;
          for (const DequeHalfedge* y : hs) {
            for (const DequeHalfedge* z : ts) {
              if (y != hn && z != tn && Vec3::dot(y->direction(), z->direction()) < -0.9) {
                conflict = true;
              }
            }
          }
          if (conflict) {
            // With equal lengths there is nothing to cut, so the walk stops. Otherwise the split
            // goes ahead even if the ends were snapped.
            if (!t_shorter && !h_shorter) return 0;
            conflict_split = true;
          }
        }
      }
      // 10. The shorter side decides the split.
      if (conflict_split || (!snapped && !skip_to_neighbours && (t_shorter || h_shorter))) {
        next = Next::Split;
      } else {
        next = Next::Neighbours;
      }
    }

    if (next == Next::Neighbours) {
      // 11. A far end lies next to the other side's next vertex: merge them.
      if (hn != nullptr && tn != nullptr && Vec3::dot(hn->direction(), tn->direction()) > -0.1) {
        // The next edges do not run against each other, so the crack does not continue regularly.
        // a_pos, b_pos and `gap` are the values from the start of the round, before the moves of
        // steps 6 and 9.
        const double to_a = (tn->target_vertex()->position - a_pos).length();
        const double to_b = (hn->origin->position - b_pos).length();
        if (to_a < gap && hn->length() > 0.0099999999) {
          // The walk stops here in either case; the merge is made only for vertices closer than
          // about 0.01.
          if (to_a < 0.0099999999 && tn->target_vertex() != h->origin) {
            merge_vertex_into(tn->target_vertex(), h->origin);
          }
          return 0;
        }
        if (to_b < gap && tn->length() > 0.0099999999) {
          if (to_b < 0.0099999999 && hn->origin != t->target_vertex()) {
            merge_vertex_into(hn->origin, t->target_vertex());
          }
          return 0;
        }
      }
      // 12. Combine, unless a wide opening leaves a surface.
      bool may_combine = wh < 0.00099999999;
      if (!may_combine) {
        double w = wh;
        if (th == Cylinder && (tt == Plane || tt == Cylinder)) {
          if (deviation(a_pos, st) > 0.0099999999) return 0;
        } else if (tt == Cylinder && th != Cylinder) {
          if (th == Plane && deviation(b_pos, sh) > 0.0099999999) return 0;
          w = wt;
        } else if (th == Plane && tt == Plane) {
          if (deviation(a_pos, st) > 0.0099999999) return 0;
        } else if (th != Plane && th != Cylinder && tt == Plane) {
          w = wt;
        }
        // w is the opening on the side picked above. A gap of 0.1 or more is still accepted when
        // the sides diverge by less than about 8 degrees.
        if (!(w < 0.099999999) && !(x > 0.99)) return 0;
      }
      result = combine(h, t, zipped);
      if (result == -1) return -1;
      next = result == 0 ? Next::EndTest : Next::Split;
      if (result == 1) {
        // 13. Not combinable: split the longer.
        t_shorter = lt < lh;
        h_shorter = !t_shorter;
      }
    }

    if (next == Next::Split) {
      // Plane and cylinder tests need the surface records.
      if (((th == Plane || th == Cylinder) && sh == nullptr) ||
          ((tt == Plane || tt == Cylinder) && st == nullptr)) {
        // The branches below read axis, origin and radius-based projections from these records, so
        // a plane or cylinder side without one ends the walk.
        return 0;
      }
      const bool narrow_h = wt < 0.099999999 || x > 0.99;
      const bool narrow_t = wh < 0.099999999 || x > 0.99;
      if (t_shorter) {
        // 14. Split h where t ends.
        const Vec3 q = v->position - dh * lt;
        DequeVertex* end = t->target_vertex();
        if (wt < 0.00099999999) {
          end->position = q;
        } else if (tt == Cylinder) {
          if (th == Plane && !(deviation(b_pos, sh) < 0.0099999999)) return 0;
          const double across = th == Plane ? Vec3::dot(sh->axis, st->axis) : 0.0;
          // Sliding along the axis keeps the vertex on the cylinder while bringing it into the
          // plane. Being 0.006 above the plane with `across` 0.5 gives a shift of -0.012. An axis
          // nearly parallel to the plane would make the quotient huge, so the vertex then stays
          // put.
          if (th == Plane && std::fabs(across) > 0.1) {
            end->position = b_pos + st->axis * (Vec3::dot(sh->origin - b_pos, sh->axis) / across);
          } else if (!narrow_h) {
            return 0;
          }
        } else if (th == Cylinder) {
          // A point on the straight edge h is generally off the cylinder, so the cut is projected
          // onto it first and then checked against t's plane.
          const Vec3 q2 = sh->project_point(q);
          if (tt == Plane && deviation(q2, st) > 0.0099999999) return 0;
          if (!narrow_h && x < 0.4) return 0;
          end->position = q2;
        } else if (tt == Plane) {
          if (th == Plane && deviation(b_pos, sh) > 0.0099999999) return 0;
          if (!narrow_h) return 0;
        } else if (th == Plane) {
          // The vertex preferably goes straight down into h's face; if it would land outside, the
          // point on h itself is used, but only for a small gap.
          if (!project_into_face(end, h)) {
            if (!(wt < 0.099999999)) return 0;
            end->position = q;
          }
        } else {
          if (!(wt < 0.099999999)) return 0;
          // Neither side has a plane or cylinder, so the vertex goes half of the way to its foot
          // on h. The cut of h through that point shares the error between both sides.
          const Vec3 foot = v->position - dh * Vec3::dot(end->position - v->position, -dh);
          const Vec3 shift = (foot - end->position) * 0.5;
          const Vec3 before = tn != nullptr ? tn->direction() : Vec3{};
          end->position += shift;
          if (tn != nullptr) drag_if_turned(tn, before, tn->target_vertex(), shift);
          const double l = (end->position - v->position).length();
          if (l > lh || l < 0.00099999999) {
            std::cout << "WARNING! Strange thing in extension 1910217 at zipping h = " << h->id
                      << '\n';
          } else {
            const Vec3 u = (end->position - v->position) / l;
            if (-Vec3::dot(dh, u) < 0.9) {
              // If the cut would bend h by more than about 26 degrees, the start of h swings onto
              // the new ray at its old distance lh, so that both pieces stay in line.
              const Vec3 to = v->position + u * lh;
              const Vec3 move = to - h->origin->position;
              const Vec3 before_h = hn != nullptr ? hn->direction() : Vec3{};
              h->origin->position = to;
              if (hn != nullptr) drag_if_turned(hn, before_h, hn->origin, move);
            }
          }
        }
        // The vertex moves above are kept even when the split does not go through.
        if (!split_h(h, t, zipped)) return 1;
      } else {
        // 15. Split t where h starts.
        const Vec3 p = v->position + dt * lh;
        DequeVertex* start = h->origin;
        if (wh < 0.00099999999) {
          start->position = p;
        } else if (th == Cylinder) {
          if (tt == Plane && !(deviation(a_pos, st) < 0.0099999999)) return 0;
          const double across = tt == Plane ? Vec3::dot(sh->axis, st->axis) : 0.0;
          // As in step 14 with the roles exchanged: the start of h slides along its cylinder axis
          // into t's plane.
          if (tt == Plane && std::fabs(across) > 0.1) {
            start->position = a_pos + sh->axis * (Vec3::dot(st->origin - a_pos, st->axis) / across);
          } else if (!narrow_t) {
            return 0;
          }
        } else if (tt == Cylinder) {
          const Vec3 p2 = st->project_point(p);
          if (th == Plane && deviation(p2, sh) > 0.0099999999) return 0;
          if (!narrow_t && x < 0.4) return 0;
          start->position = p2;
        } else if (th == Plane) {
          if (tt == Plane && deviation(a_pos, st) > 0.0099999999) return 0;
          if (!narrow_t) return 0;
        } else if (tt == Plane) {
          if (!project_into_face(start, t)) {
            // The fallback is wider than in step 14, since a narrow angle is enough even when the
            // gap exceeds 0.1.
            if (!narrow_t) return 0;
            start->position = p;
          }
        } else {
          if (!narrow_t) return 0;
          const Vec3 foot = v->position + dt * Vec3::dot(start->position - v->position, dt);
          const Vec3 shift = (foot - start->position) * 0.5;
          const Vec3 before = hn != nullptr ? hn->direction() : Vec3{};
          start->position += shift;
          if (hn != nullptr) drag_if_turned(hn, before, hn->origin, shift);
          const double l = (start->position - v->position).length();
          // A cut beyond the end of t or almost at the common vertex is refused, and the code
          // returned names t's surface.
          if (l > lt || l < 0.00099999999) {
            return kSurfaceCodeBase + (t->face != nullptr ? t->face->surface : 0);
          }
          const Vec3 u = (start->position - v->position) / l;
          if (Vec3::dot(u, dt) < 0.9) {
            DequeVertex* end = t->target_vertex();
            // Swings the far end of t onto the new ray at its old distance lt, the counterpart of
            // the move of h in step 14.
            const Vec3 to = v->position + u * lt;
            const Vec3 move = to - end->position;
            const Vec3 before_t = tn != nullptr ? tn->direction() : Vec3{};
            end->position = to;
            if (tn != nullptr) drag_if_turned(tn, before_t, tn->target_vertex(), move);
          }
        }
        if (!split_t(h, t, zipped)) return 1;
      }
    }

    // 16. End test.
    if (t->target_vertex() == h->origin) {
      // The last cut or join brought the sides to a common far end, so this pair closes the crack.
      close_pair();
      return 0;
    }
  }
}

// Starts one walk per open edge that has a partner, with `zipped` shared so that later walks leave
// joined edges alone. Codes of 0 and above let the pass go on.
int EdgeZipper::zip_pass() {
  if (m_mesh == nullptr) return -1;
  std::set<int> zipped;
  for (int id : order_open_edges()) {
    // Checked again for each id, because earlier walks may have zipped or deleted edges of the
    // list made at the start.
    if (zipped.count(id) != 0 || m_mesh->is_halfedge_id_deleted(id)) continue;
    DequeHalfedge* h = m_mesh->halfedge_at(id);
    if (h == nullptr) continue;
    if (h->twin != nullptr) {
      m_open_edges.erase(id);
      continue;
    }
    bool overflow = false;
    DequeHalfedge* t = zip_partner(h, zipped, overflow);
    if (overflow) return -1;
    if (t == nullptr) continue;
    const int code = zip(h, t, zipped);
    if (code < 0) return code;
  }
  // The joined ids leave m_open_edges only after the last walk; a pass that ends early with a
  // negative code does not get here.
  for (int id : zipped) m_open_edges.erase(id);
  return 0;
}

}  // namespace KestGeometry
