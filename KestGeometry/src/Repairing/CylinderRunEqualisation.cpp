// Even vertex spacing along the circumferential runs of a cylinder region's boundary loops.

#include <cmath>
#include <iostream>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"

namespace KestGeometry {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Run = CylinderOptimizer::Run;

// Absolute angle between the two ends of h, taken the short way round, for angles in [0, 2 pi).
// When the raw difference exceeds pi the edge crosses the zero direction, so both angles are
// turned by half a circle and reduced again, which moves the seam away from the edge. For 6.2 and
// 0.1 the raw difference is 6.1; after the turn they are about 3.058 and 3.242, and the step is
// 0.183.
double angle_step(const SurfaceFrame& frame, const DequeHalfedge& h) {
  double a0 = frame.polar_angle(h.origin->position);
  double a1 = frame.polar_angle(h.target_vertex()->position);
  if (std::fabs(a1 - a0) > kPi) {
    a0 += kPi;
    a1 += kPi;
    if (a0 >= 2.0 * kPi) a0 -= 2.0 * kPi;
    if (a1 >= 2.0 * kPi) a1 -= 2.0 * kPi;
  }
  return std::fabs(a1 - a0);
}

// A point of edge e brought onto the cylinder (through the surface of e's face).
Vec3 onto_cylinder(const SurfaceFrame& frame, const DequeHalfedge& e, const Vec3& p) {
  const BrepSurfaceData* S = frame.mesh->surface_of(e.face);
  // The comparison relies on the order of the surface type values: types up to Cylinder go to the
  // pair projection, while later types and a missing surface use the cylinder alone.
  if (S != nullptr && S->type <= Cylinder) {
    return DequeMesh::project_onto_surface_pair(p, *frame.surface, *S);
  }
  return frame.surface->project_point(p);
}

// Clear means that nothing stood in the way or that the collapse was requested; Blocked makes
// equalize_run insert a new vertex instead of moving one; CountFailed ends the whole equalisation.
enum class Sliver { Clear, Blocked, CountFailed };

// Before a vertex moves by `reach` along the edge: a short edge N running on in the same
// direction from it is collapsed (keeping `keep_origin` ? N's origin : N's end) unless the
// vertex at `count_at` lies on two or more surfaces.
Sliver clear_sliver(DequeMesh& mesh, const DequeHalfedge& e, DequeHalfedge* N, double reach,
                    const DequeVertex& count_at, bool keep_origin) {
  // N matters only when it runs within about 18 degrees of e and is shorter than the move. With N
  // 0.02 long and a reach of 0.05, the moving vertex would pass N's far end by about 0.03 and turn
  // N round.
  if (N == nullptr || !(Vec3::dot(e.direction(), N->direction()) > 0.95) ||
      !(reach > N->length())) {
    return Sliver::Clear;
  }
  // Both callers pass the far end of N, the vertex that the collapse removes. If it lies on
  // several surfaces it also shapes their common boundary and has to stay.
  const int count = count_at.adjacent_surface_count();
  if (count < 0) return Sliver::CountFailed;
  if (count > 1) return Sliver::Blocked;
  mesh.collapse_edge(N, keep_origin ? N->origin : N->target_vertex(), true);
  return Sliver::Clear;
}

// Inserts a new vertex at P on e; e keeps its origin. False when the face across must be
// split and that fails.
bool insert_on_edge(SurfaceFrame& frame, DequeHalfedge* e, const Vec3& P, std::set<int>& free,
                    std::set<int>& moved, std::set<int>& loop_ids) {
  DequeMesh& mesh = *frame.mesh;
  DequeVertex* v = mesh.add_vertex(P.x, P.y, P.z);
  mesh.insert_vertex_on_edge(e, v);
  free.insert(v->id);
  moved.insert(v->id);
  v->update_cylinder_coordinates(frame.transform);
  // e now ends at v and e->next covers the rest, so the new half-edge must join the ids from which
  // equalize_runs rebuilds the loop list.
  loop_ids.insert(e->next->id);
  // The face across now has a corner at v; it is cut from there.
  const DequeFace* across = e->next->face_across();
  if (across != nullptr && across->surface_type > Cylinder &&
      mesh.split_quad(e->next->twin) != 0) {
    return false;
  }
  return true;
}

// Gives one run evenly spaced vertices. False on failure.
bool equalize_run(SurfaceFrame& frame, Run& run, std::set<int>& free, std::set<int>& moved,
                  std::set<int>& loop_ids) {
  DequeMesh& mesh = *frame.mesh;
  const std::size_t n = run.size();
  // A single edge has no inner vertex to place, and the ends of a run never move.
  if (n < 2) return true;
  const double L = run.back().length;
  // The targets are the n - 1 inner multiples of a, measured along the old polyline. Cumulative
  // lengths 1 and 4 give a = 2: the target 2 lies on the second edge with u = 1 and v = 2, so that
  // edge's origin moves from 1 to 2.
  const double a = L / static_cast<double>(n);
  std::size_t i = 0;
  std::size_t t = 0;
  bool last = false;
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const double T = a * static_cast<double>(j + 1);
    // Advances i to the edge that contains T. The recorded lengths are those from before any move,
    // so i can only go forward as T grows.
    while (T > run[i].length && i + 1 < n) {
      ++i;
      if (i == n - 1) {
        last = true;
        t = i;
        break;
      }
    }
    if (i == n - 1 && !last) {
      last = true;
      t = i;
    }
    const double before = i > 0 ? run[i - 1].length : 0.0;
    const double u = T - before;
    const double v = run[i].length - T;
    DequeHalfedge* e = run[i].halfedge;
    const double f = u / (u + v);
    const Vec3 P = onto_cylinder(
        frame, *e, e->origin->position * (1.0 - f) + e->target_vertex()->position * f);

    bool placed = false;
    // An existing vertex is reused when it is near enough. The origin of e is taken if T is nearer
    // to it than to the end and no earlier target has claimed it; i > 0 protects the first vertex
    // of the run.
    if (i > 0 && moved.count(e->origin->id) == 0 && u < v) {
      DequeHalfedge* N = e->twin != nullptr ? e->twin->next : nullptr;
      const Sliver s = clear_sliver(mesh, *e, N, (e->origin->position - P).length(),
                                    N != nullptr ? *N->target_vertex() : *e->origin, true);
      if (s == Sliver::CountFailed) return false;
      if (s == Sliver::Clear) {
        mesh.move_vertex(*e->origin, P);
        e->origin->update_cylinder_coordinates(frame.transform);
        moved.insert(e->origin->id);
        placed = true;
      }
    } else if (!last && v < (T + a) - run[i].length) {
      DequeHalfedge* J = e->twin != nullptr ? e->twin->prev : nullptr;
      DequeVertex& end = *e->target_vertex();
      const Sliver s = clear_sliver(mesh, *e, J, (end.position - P).length(),
                                    J != nullptr ? *J->origin : end, false);
      if (s == Sliver::CountFailed) return false;
      if (s == Sliver::Clear) {
        mesh.move_vertex(end, P);
        end.update_cylinder_coordinates(frame.transform);
        moved.insert(end.id);
        // The end of this edge now sits on the target, so the search for the next target starts at
        // the following edge.
        ++i;
        placed = true;
      }
    }
    if (!placed) {
      if (!insert_on_edge(frame, e, P, free, moved, loop_ids)) return false;
      run[i].halfedge = e->next;
    }
    // Edges t to i - 2 are collapsed into their origins, which removes surplus vertices passed
    // since the previous target. With t = 0 and i = 3, edges 0 and 1 go and edge 2 stays. The ids
    // leave the sets first, while h and its end vertex can still be read.
    for (std::size_t k = t; k + 2 <= i; ++k) {
      DequeHalfedge* h = run[k].halfedge;
      loop_ids.erase(h->id);
      free.erase(h->target_vertex()->id);
      if (!mesh.collapse_short_edge_chain(h, h->origin)) {
        std::cout << " ERROR. Could not collapse edge " << h->id
                  << " in optimization of cylinder " << frame.surface->index << std::endl;
        return false;
      }
    }
    // On the final edge the vertices still due are all inserted here, each one cutting the piece
    // left after the one before, and the run is finished without another pass of the outer loop.
    if (last) {
      DequeHalfedge* r = run.back().halfedge;
      double b = run[n - 2].length;
      for (std::size_t k = j + 1; k + 1 < n; ++k) {
        const double Tk = a * static_cast<double>(k + 1);
        const double fk = (Tk - b) / r->length();
        const Vec3 Pk = frame.surface->project_point(r->origin->position * (1.0 - fk) +
                                                     r->target_vertex()->position * fk);
        if (!insert_on_edge(frame, r, Pk, free, moved, loop_ids)) return false;
        b += r->length();
        r = r->next;
      }
      return true;
    }
    t = i;
  }
  return true;
}

}  // namespace

std::optional<std::pair<Run, Run>> CylinderOptimizer::split_run(const SurfaceFrame& frame,
                                                                const Run& run) {
  if (run.empty()) return std::nullopt;
  const Vec3 A = run.front().halfedge->origin->position;
  const Vec3 B = run.back().halfedge->target_vertex()->position;
  Vec3 c = B - A;
  const double length = c.length();
  // A run that closes on itself has no chord, and the test keeps its zero length out of the
  // division.
  c = length > 0.0 ? c / length : Vec3();
  std::size_t worst = 0;
  double largest = 0.0099999999;
  // The origin of element 0 is A itself, so the search starts at 1 and worst == 0 can stand for no
  // split. It also means that neither piece is ever empty.
  for (std::size_t k = 1; k < run.size(); ++k) {
    const Vec3 g = run[k].halfedge->origin->position;
    const Vec3 r = surface_normal(frame, g);
    // Offset of g from the plane through A spanned by the chord and the surface normal at g. For a
    // unit normal at right angles to the chord this is the plain distance.
    const double d = std::fabs(Vec3::dot(Vec3::cross(r, c), g - A));
    if (d > largest) {
      largest = d;
      worst = k;
    }
  }
  if (worst == 0) return std::nullopt;
  Run first(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(worst));
  Run second(run.begin() + static_cast<std::ptrdiff_t>(worst), run.end());
  const RunElement& cut = run[worst - 1];
  // The second piece must count from its own start, because equalize_run reads the last length as
  // the total. Lengths 1, 3, 6 cut after the first edge leave 2 and 5.
  for (RunElement& e : second) {
    e.length -= cut.length;
    e.angle -= cut.angle;
  }
  return std::make_pair(std::move(first), std::move(second));
}

bool CylinderOptimizer::equalize_runs(SurfaceFrame& frame, std::set<int>& fixed,
                                      std::set<int>& free, std::vector<DequeHalfedge*>& loops) {
  DequeMesh& mesh = *frame.mesh;
  const std::size_t cap = mesh.m_halfedges.size();
  std::set<int> visited;
  std::set<int> loop_ids;
  for (const DequeHalfedge* h : loops) loop_ids.insert(h->id);
  std::vector<Run> final_runs;
  for (DequeHalfedge* s : loops) {
    // Loops of three edges are left alone.
    if (visited.count(s->id) != 0 || s == s->next->next->next) continue;
    DequeHalfedge* q = s;
    // Starts at a fixed vertex so that no run begins in the middle of a free stretch. A loop
    // without one starts at s and can form a single closed run.
    for (std::size_t k = 0; fixed.count(q->origin->id) == 0; ++k) {
      q = q->next;
      if (q == s || k > cap) {
        q = s;
        break;
      }
    }
    std::size_t count = 0;
    DequeHalfedge* t = q;
    do {
      if (visited.count(t->id) != 0) break;
      if (++count > cap) return false;
      // Generator edges separate runs and belong to none of them.
      if (t->generator) {
        visited.insert(t->id);
        t = t->next;
        continue;
      }
      Run run;
      const DequeVertex* first_vertex = t->origin;
      double length = 0.0;
      double angle = 0.0;
      DequeHalfedge* H = t;
      for (;;) {
        length += H->length();
        angle += angle_step(frame, *H);
        // A run ends at a fixed vertex, before a generator or back at its own first vertex; the
        // size test stops a chain that never does so. The edge that ends it is added after the
        // loop.
        if (fixed.count(H->target_vertex()->id) != 0 || H->next->generator ||
            H->target_vertex() == first_vertex || run.size() > cap) {
          break;
        }
        run.push_back({H, length, angle});
        visited.insert(H->id);
        H = H->next;
      }
      run.push_back({H, length, angle});
      visited.insert(H->id);
      if (std::isnan(length) || std::isnan(angle)) return false;
      std::vector<Run> stack;
      if (auto pieces = split_run(frame, run)) {
        stack.push_back(std::move(pieces->first));
        stack.push_back(std::move(pieces->second));
        // Pieces are split until each is flat enough. Every split gives shorter runs and a single
        // edge is never split, so this ends.
        while (!stack.empty()) {
          Run top = std::move(stack.back());
          stack.pop_back();
          if (auto more = split_run(frame, top)) {
            stack.push_back(std::move(more->first));
            stack.push_back(std::move(more->second));
          } else {
            final_runs.push_back(std::move(top));
          }
        }
      } else {
        final_runs.push_back(std::move(run));
      }
      t = H->next;
    } while (t != q);
  }
  std::set<int> moved;
  // Vertices move only after all runs have been measured and split, so no recorded length or split
  // depends on an earlier change.
  for (Run& run : final_runs) {
    if (!equalize_run(frame, run, free, moved, loop_ids)) return false;
  }
  loops.clear();
  // Ids are looked up again because collapses may have deleted half-edges. The rebuilt list is in
  // id order, not in order along the loops.
  for (int id : loop_ids) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr || mesh.is_halfedge_deleted(h)) continue;
    // Makes each boundary vertex name its outgoing loop half-edge.
    h->origin->halfedge = h;
    loops.push_back(h);
  }
  return true;
}

}  // namespace KestGeometry
