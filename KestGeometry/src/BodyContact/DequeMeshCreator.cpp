// Simple closed solids written into an empty part mesh: a body of revolution of a closed
// profile, a prism over a polygon with holes and a flat double-sided polygon.

#include <array>
#include <cmath>
#include <map>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

using KestMath::Vec2d;
using KestMath::Vec3d;

namespace {

// A full turn is cut into this many steps, so neighbouring ring points lie 22.5 degrees apart. The
// loops below wrap their indices modulo this number.
constexpr int kRing = 16;
constexpr double kTwoPi = 6.283185307179586;
// Single-precision thresholds, widened.
constexpr double kOnAxis = static_cast<double>(0.01f);
// Compared with the components of a normalized profile segment. It is about the sine of one
// degree, so a segment tilted less than that from the radial or axial direction counts as parallel
// to it.
constexpr double kSmallComponent = 0.017452405765652657;

using Ring = std::array<DequeHalfedge*, kRing>;  // ring half-edges in increasing angle

// The id is read from the size before insertion and so equals the position in the container. The
// builders keep pointers to earlier elements while adding more, so the mesh containers must not
// move what they hold.
DequeVertex& new_vertex(DequeMesh& mesh, const Vec3d& p) {
  DequeVertex& v = mesh.m_vertices.emplace_back(p, static_cast<int>(mesh.m_vertices.size()));
  return v;
}

// Sets neither twin, links nor face; the caller has to supply them before check_created_mesh runs.
DequeHalfedge& new_halfedge(DequeMesh& mesh, DequeVertex* origin, bool generator) {
  DequeHalfedge& h = mesh.m_halfedges.emplace_back(static_cast<int>(mesh.m_halfedges.size()));
  h.origin = origin;
  h.generator = generator;
  return h;
}

void link(DequeHalfedge* a, DequeHalfedge* b) {
  a->next = b;
  b->prev = a;
}

// Overwrites both twin pointers but leaves former partners pointing here, so code that re-pairs
// edges must give those partners new twins too.
void pair_twins(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

// The index is taken after the record was appended, hence the minus one. For cones `angle` is in
// degrees and is stored in second_radius.
int new_surface(DequeMesh& mesh, SurfaceType type, const Vec3d& origin, const Vec3d& axis,
                double radius, double angle, bool reversed) {
  BrepSurfaceData& s = mesh.m_surfaces.emplace_back();
  s.type = type;
  s.origin = origin;
  s.axis = axis;
  s.radius = radius;
  s.second_radius = angle;
  s.reversed = reversed;
  s.index = static_cast<int>(mesh.m_surfaces.size()) - 1;
  return s.index;
}

// The surface must exist already, since its type is copied and the face id is entered in its set.
// The half-edges do not learn their face here; that is left to claim_loop or the caller.
DequeFace& new_face(DequeMesh& mesh, int surface, DequeHalfedge* first) {
  DequeFace& f = mesh.m_faces.emplace_back();
  f.id = static_cast<int>(mesh.m_faces.size()) - 1;
  f.surface = surface;
  BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(surface)];
  f.surface_type = s.type;
  s.faces.insert(f.id);
  f.first = first;
  return f;
}

// Sets `face` on every half-edge of the loop from `start`.
void claim_loop(DequeHalfedge* start, DequeFace* face) {
  DequeHalfedge* h = start;
  // The start is claimed before the test, so the walk does not stop at once on it; an unclosed
  // chain ends at its null next.
  do {
    h->face = face;
    h = h->next;
  } while (h != nullptr && h != start);
}

// Turns single profile segments into faces. P and Q are the rings at a segment's start and end:
// the segment arriving at a ring takes its ring half-edges, the one leaving it takes the twins,
// which is how neighbouring faces come to share edges. The frame u, v, axis should be right-handed
// and orthonormal, or loop directions and surface normals disagree.
struct BodyBuilder {
  DequeMesh& mesh;
  Vec3d origin, axis, u, v;

  // q.x is the radius and q.y the height along the axis. With q = (2, 5) and a quarter turn the
  // point is origin + 5 axis + 2 v.
  Vec3d place(const Vec2d& q, double angle) const {
    return origin + axis * q.y + u * (q.x * std::cos(angle)) + v * (q.x * std::sin(angle));
  }

  // The ring of q: vertices with their ring half-edges (increasing angle), then the twins.
  Ring make_ring(const Vec2d& q) {
    std::array<DequeVertex*, kRing> vertices{};
    Ring ring{};
    for (int k = 0; k < kRing; ++k) {
      vertices[k] = &new_vertex(mesh, place(q, k * kTwoPi / kRing));
      ring[k] = &new_halfedge(mesh, vertices[k], false);
      vertices[k]->halfedge = ring[k];
    }
    // This closed cycle serves a cap directly; a band or cone that takes the ring relinks the same
    // half-edges into its own small loops.
    for (int k = 0; k < kRing; ++k) link(ring[k], ring[(k + 1) % kRing]);
    // A twin starts at the next vertex and runs back. Its next and prev stay unset until the
    // segment leaving this ring links them.
    for (int k = 0; k < kRing; ++k) {
      pair_twins(ring[k], &new_halfedge(mesh, vertices[(k + 1) % kRing], false));
    }
    return ring;
  }

  // The twins of the ring linked into a cycle against the ring direction.
  static void link_twin_cycle(const Ring& ring) {
    // Twin k runs from vertex k+1 to k, so twin k-1 follows it. Adding kRing - 1 instead of
    // subtracting one keeps the index non-negative: for k = 0 it gives 15.
    for (int k = 0; k < kRing; ++k) link(ring[k]->twin, ring[(k + kRing - 1) % kRing]->twin);
  }

  // Flat face across the axis for classes 1 to 4. Where the radius grows along the segment (1 and
  // 3) it faces along the axis and is bounded by Q; where it shrinks it faces the other way and is
  // bounded by the twins of P.
  void cap(int cls, const Vec2d& p, const Ring* P, const Ring* Q) {
    const Vec3d normal = (cls == 1 || cls == 3) ? axis : -axis;
    const int s = new_surface(mesh, Plane, origin + axis * p.y, normal, 0.0, 0.0, true);
    DequeHalfedge* outer = (cls == 1 || cls == 3) ? (*Q)[0] : (*P)[0]->twin;
    DequeFace& f = new_face(mesh, s, outer);
    f.surface_type = Plane;
    claim_loop(outer, &f);
    // A segment that stays off the axis leaves an annulus. Its smaller ring becomes the inner loop
    // and runs against the outer one, because one of the two is a ring and the other a twin cycle.
    if (cls == 3 || cls == 4) {
      DequeHalfedge* hole = cls == 3 ? (*P)[0]->twin : (*Q)[0];
      f.inner_loops.push_back(hole);
      claim_loop(hole, &f);
    }
  }

  // Side wall of 16 quads between two rings: a cylinder for class 5, a cone piece for class 8. All
  // quads share one surface record.
  void band(int cls, const Vec2d& p, double dr, double dh, const Ring& P, const Ring& Q) {
    int s = -1;
    if (cls == 5) {
      s = new_surface(mesh, Cylinder, origin, axis, p.x, 0.0, dh < 0);
    } else {
      // Height at which the extended profile line meets the axis, which is the cone's apex. From p
      // = (4, 0) towards (2, 2) the slope dh/dr is -1, so m = 0 + 4 = 4. Class 8 excludes a small
      // dr, so the division is defined.
      const double m = p.y - p.x * dh / dr;
      const double angle = Vec2d(-dh, std::fabs(dr)).polar_angle() * 180.0 / 3.141592653589793;
      // The axis handed over points from the apex towards the open side: along the body axis when
      // the radius grows with height, against it otherwise.
      s = new_surface(mesh, Cone, origin + axis * m, dr * dh > 0 ? axis : -axis, 0.0, angle,
                      dh <= 0);
    }
    std::array<DequeHalfedge*, kRing> up{};    // P_i -> Q_i
    std::array<DequeHalfedge*, kRing> down{};  // Q_i+1 -> P_i+1
    for (int i = 0; i < kRing; ++i) {
      const int j = (i + 1) % kRing;
      DequeHalfedge* q_edge = Q[i];
      DequeHalfedge* p_edge = P[i]->twin;  // P_i+1 -> P_i
      // The straight sides carry the generator flag and the ring edges do not, so the ring edges
      // are the rungs by which a CylinderStripWalker crosses these quads.
      up[i] = &new_halfedge(mesh, P[i]->origin, true);
      down[i] = &new_halfedge(mesh, Q[j]->origin, true);
      link(up[i], q_edge);
      link(q_edge, down[i]);
      link(down[i], p_edge);
      link(p_edge, up[i]);
      DequeFace& f = new_face(mesh, s, q_edge);
      claim_loop(q_edge, &f);
    }
    // down[i] and up[i+1] join the same two vertices in opposite directions. Pairing waits for the
    // first loop to finish because quad 15 closes against up[0].
    for (int i = 0; i < kRing; ++i) pair_twins(down[i], up[(i + 1) % kRing]);
  }

  // Fan of 16 triangles around one shared apex vertex. Class 6 leaves the apex and uses the ring
  // half-edges, class 7 ends in it and uses the twins, so the triangles wind oppositely around the
  // axis.
  void apex_cone(int cls, const Vec2d& apex_point, double dr, double dh, const Ring& ring) {
    DequeVertex& apex = new_vertex(mesh, origin + axis * apex_point.y);
    const double angle = Vec2d(-dh, std::fabs(dr)).polar_angle() * 180.0 / 3.141592653589793;
    const int s = new_surface(mesh, Cone, apex.position, cls == 6 ? -axis : axis, 0.0, angle, true);
    std::array<DequeHalfedge*, kRing> from_apex{};
    std::array<DequeHalfedge*, kRing> to_apex{};
    for (int i = 0; i < kRing; ++i) {
      const int j = (i + 1) % kRing;
      if (cls == 6) {
        // A -> Q_i -> Q_i+1 -> A
        DequeHalfedge* e = ring[i];
        from_apex[i] = &new_halfedge(mesh, &apex, false);
        to_apex[i] = &new_halfedge(mesh, ring[j]->origin, false);
        link(from_apex[i], e);
        link(e, to_apex[i]);
        link(to_apex[i], from_apex[i]);
        DequeFace& f = new_face(mesh, s, e);
        claim_loop(e, &f);
      } else {
        // P_i+1 -> P_i -> A -> P_i+1
        DequeHalfedge* e = ring[i]->twin;
        to_apex[i] = &new_halfedge(mesh, ring[i]->origin, false);
        from_apex[i] = &new_halfedge(mesh, &apex, false);
        link(e, to_apex[i]);
        link(to_apex[i], from_apex[i]);
        link(from_apex[i], e);
        DequeFace& f = new_face(mesh, s, e);
        claim_loop(e, &f);
      }
    }
    for (int i = 0; i < kRing; ++i) {
      if (cls == 6) {
        // to_apex[i] starts at ring vertex i+1 here, and the edge from the apex to that vertex
        // belongs to triangle i+1.
        pair_twins(to_apex[i], from_apex[(i + 1) % kRing]);
      } else {
        // to_apex[i] starts at ring vertex i in this case, and triangle i-1 holds the edge from
        // the apex to it.
        pair_twins(to_apex[i], from_apex[(i + kRing - 1) % kRing]);
      }
    }
    // make_ring gives ring vertices their outgoing half-edge; the apex belongs to no ring and gets
    // its own here.
    apex.halfedge = from_apex[0];
  }
};

// Every element numbered and linked, and the vertices span a volume.
bool check_created_mesh(const DequeMesh& mesh) {
  if (mesh.m_vertices.empty() || mesh.m_halfedges.empty() || mesh.m_faces.empty() ||
      mesh.m_surfaces.empty()) {
    return false;
  }
  KestMath::BoundingBox box;
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    const DequeVertex& v = mesh.m_vertices[i];
    if (v.id != static_cast<int>(i) || v.halfedge == nullptr) return false;
    box.extend(v.position);
  }
  // A zero extent along x, y or z makes the product zero, so a body that is flat in a coordinate
  // direction is rejected.
  if ((box.xmax - box.xmin) * (box.ymax - box.ymin) * (box.zmax - box.zmin) == 0.0) return false;
  // This also catches profile segments that were given no face, since the half-edges of their
  // rings stay unlinked.
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[i];
    if (h.id != static_cast<int>(i) || h.next == nullptr || h.prev == nullptr ||
        h.twin == nullptr || h.face == nullptr || h.origin == nullptr) {
      return false;
    }
  }
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    if (mesh.m_faces[i].id != static_cast<int>(i) || mesh.m_faces[i].first == nullptr) return false;
  }
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (mesh.m_surfaces[i].index != static_cast<int>(i)) return false;
  }
  return true;
}

// Outgoing lists by vertex id, for meshes whose state keeps them.
void fill_outgoing_lists(DequeMesh& mesh) {
  // The lists are built only for a state of zero or below; otherwise the mesh is left as it is.
  if (mesh.m_state > 0) return;
  mesh.m_vertex_outgoing.assign(mesh.m_vertices.size(), {});
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin != nullptr && KestUtil::in_range(h.origin->id, mesh.m_vertex_outgoing.size())) {
      mesh.m_vertex_outgoing[static_cast<std::size_t>(h.origin->id)].insert(h.id);
    }
  }
}

}  // namespace

DequeMeshCreator::~DequeMeshCreator() = default;

// Walks the closed profile once, adding one surface per segment that is off the axis. The solid
// lies to the right of the direction of travel in the (radius, height) plane: (0,10), (5,10),
// (5,0), (0,0) gives a cylinder with a top disk, 16 side quads and a bottom disk. Fewer than two
// points fail before the mesh is touched; a later false does not undo what was written.
bool DequeMeshCreator::create_body_of_revolution(const std::vector<Vec2d>& profile,
                                                 const Vec3d& origin, const Vec3d& axis,
                                                 const Vec3d& u, const Vec3d& v, int part_id,
                                                 DequeMesh& mesh) {
  const std::size_t n = profile.size();
  if (n < 2) return false;
  BodyBuilder builder{mesh, origin, axis, u, v};
  Ring first_ring{};
  bool have_first_ring = false;
  Ring previous{};
  bool have_previous = false;
  // Step 0 only prepares the ring of the first point. Steps 1 to n build the segment from point
  // step-1 to point step, and step n returns to point 0.
  for (std::size_t step = 0; step <= n; ++step) {
    const Vec2d& p = profile[(step + n - 1) % n];
    const Vec2d& q = profile[step % n];
    const bool final_step = step == n;
    const bool p_on = p.x < kOnAxis;
    const bool q_on = q.x < kOnAxis;
    Vec2d d = q - p;
    d = d.normalized();
    const bool dh_small = std::fabs(d.y) < kSmallComponent;
    const bool dr_small = std::fabs(d.x) < kSmallComponent;
    // Segment classes: 1 disk starting on the axis, 2 disk ending there, 3 annulus with growing
    // radius, 4 with shrinking radius, 5 cylinder, 6 cone starting at its apex, 7 cone ending at
    // its apex, 8 cone piece between two rings, 9 along the axis. The radial test comes first, so
    // a nearly horizontal segment is a cap even if it touches the axis.
    int cls = 0;
    if (dh_small) {
      if (p_on) {
        cls = 1;
      } else if (q_on) {
        cls = 2;
      } else {
        cls = p.x < q.x ? 3 : 4;
      }
    } else if (dr_small && p_on && q_on) {
      cls = 9;
    } else if (dr_small) {
      cls = 5;
    } else if (p_on) {
      cls = 6;
    } else if (q_on) {
      cls = 7;
    } else {
      cls = 8;
    }
    // A piece of the axis sweeps no area. Skipping it also leaves `previous` as it was.
    if (cls == 9) continue;

    Ring ring{};
    bool have_ring = false;
    if (final_step) {
      // The last segment must end on the ring made in step 0; a second ring there would leave the
      // body open along a seam.
      if (have_first_ring) {
        ring = first_ring;
        have_ring = true;
      }
    } else if (!(cls == 2 || cls == 7)) {
      ring = builder.make_ring(q);
      have_ring = true;
      if (step == 0) {
        first_ring = ring;
        have_first_ring = true;
      }
    }

    if (step != 0) {
      // A class needs a ring at each end that lies off the axis; apex cones and full disks have
      // just one.
      const bool needs_p = cls == 2 || cls == 3 || cls == 4 || cls == 5 || cls == 7 || cls == 8;
      const bool needs_q = cls == 1 || cls == 3 || cls == 4 || cls == 5 || cls == 6 || cls == 8;
      // A profile whose rings do not line up (a point counted on the axis on one side only)
      // gets no face here; the check below then fails.
      if ((!needs_p || have_previous) && (!needs_q || have_ring)) {
        // Caps use the start ring's twins as one closed loop. Bands and apex cones link those
        // twins into quads and triangles instead, so they are left out here.
        if (cls == 2 || cls == 3 || cls == 4) BodyBuilder::link_twin_cycle(previous);
        switch (cls) {
          case 1:
          case 2:
          case 3:
          case 4:
            builder.cap(cls, p, &previous, &ring);
            break;
          case 5:
          case 8:
            builder.band(cls, p, d.x, d.y, previous, ring);
            break;
          case 6:
            builder.apex_cone(6, p, d.x, d.y, ring);
            break;
          case 7:
            // The apex is the segment's end here, so q is passed with the previous ring, whereas
            // class 6 passes p with the new one.
            builder.apex_cone(7, q, d.x, d.y, previous);
            break;
          default:
            break;
        }
      }
    }
    previous = ring;
    have_previous = have_ring;
  }

  // Finish: ids by position, attributes, face normals from their first corner.
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i)
    mesh.m_vertices[i].id = static_cast<int>(i);
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    mesh.m_halfedges[i].id = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    BrepSurfaceData& s = mesh.m_surfaces[i];
    s.index = static_cast<int>(i);
    s.attribute = -1;
    s.part = part_id;
  }
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    DequeFace& f = mesh.m_faces[i];
    f.id = static_cast<int>(i);
    f.part = part_id;
    f.attribute = -1;
    f.component = 0;
    // The first loop of a face is its outer one and convex, so its first three corners give a
    // normal with the right sign, annuli included.
    if (f.first != nullptr && f.first->next != nullptr && f.first->prev != nullptr) {
      const Vec3d a = f.first->origin->position;
      const Vec3d b = f.first->next->origin->position;
      const Vec3d c = f.first->next->next->origin->position;
      f.normal = Vec3d::cross(b - a, c - a).normalized();
    }
  }
  // Has to follow the renumbering, because the lists are indexed by vertex id and hold half-edge
  // ids.
  fill_outgoing_lists(mesh);
  return check_created_mesh(mesh);
}

namespace {

// top[e] and bottom[e] start as twins over the same polygon edge, so one index finds both sides.
// With welding, `vertices` may name a vertex more than once.
struct LoopHalfedges {
  std::vector<DequeHalfedge*> top;     // 2e: vertex e -> e+1
  std::vector<DequeHalfedge*> bottom;  // 2e+1: e+1 -> e
  std::vector<DequeVertex*> vertices;  // per point
};

// One loop of the flat polygon; `weld` reuses a vertex of the same loop within 0.00099999999.
LoopHalfedges add_flat_loop(DequeMesh& mesh, const std::vector<Vec2d>& points, double z,
                            bool weld) {
  LoopHalfedges loop;
  const std::size_t k = points.size();
  for (std::size_t e = 0; e < k; ++e) {
    DequeVertex* reuse = nullptr;
    if (weld) {
      // Earlier points are searched in order and the first one close enough supplies its vertex,
      // so the welded point takes over that vertex's position.
      for (std::size_t j = 0; j < e; ++j) {
        if (points[j].distance(points[e]) < 0.00099999999) {
          reuse = loop.vertices[j];
          break;
        }
      }
    }
    loop.vertices.push_back(
        reuse != nullptr ? reuse : &new_vertex(mesh, Vec3d(points[e].x, points[e].y, z)));
  }
  for (std::size_t e = 0; e < k; ++e) {
    DequeHalfedge* t = &new_halfedge(mesh, loop.vertices[e], false);
    DequeHalfedge* b = &new_halfedge(mesh, loop.vertices[(e + 1) % k], false);
    pair_twins(t, b);
    loop.top.push_back(t);
    loop.bottom.push_back(b);
    // For a welded vertex the last edge leaving it wins.
    loop.vertices[e]->halfedge = t;
  }
  // Top follows the order of the points and bottom runs against it: bottom[e+1] ends at point e+1,
  // where bottom[e] starts.
  for (std::size_t e = 0; e < k; ++e) {
    link(loop.top[e], loop.top[(e + 1) % k]);
    link(loop.bottom[(e + 1) % k], loop.bottom[e]);
  }
  return loop;
}

struct FlatPolygon {
  DequeFace* top = nullptr;
  DequeFace* bottom = nullptr;
  std::vector<LoopHalfedges> loops;  // outer first
};

// Builds two faces back to back over the same vertices, joined along every edge. The top faces +z,
// so the outer points should run counter-clockwise and the holes clockwise. Attribute, group and
// reference are set on the surface records as well as on the faces where these have them.
FlatPolygon build_flat_polygon(const std::vector<Vec2d>& outer,
                               const std::vector<std::vector<Vec2d>>& holes, double z_top,
                               double z_bottom, int cti, int group, DequeMesh& mesh, bool weld,
                               const Vec3d& top_reference, const Vec3d& bottom_reference) {
  FlatPolygon result;
  const int top_surface = new_surface(mesh, Plane, Vec3d(0, 0, z_top), Vec3d(0, 0, 1), 0, 0, false);
  const int bottom_surface =
      new_surface(mesh, Plane, Vec3d(0, 0, z_bottom), Vec3d(0, 0, -1), 0, 0, false);
  for (int s : {top_surface, bottom_surface}) {
    BrepSurfaceData& record = mesh.m_surfaces[static_cast<std::size_t>(s)];
    record.attribute = cti;
    record.component = group;
    record.part = group;
    record.reference = s == top_surface ? top_reference : bottom_reference;
  }
  // Both sides start out on vertices at z_bottom, even if the top surface lies at z_top;
  // create_prism moves the top loops up afterwards.
  result.loops.push_back(add_flat_loop(mesh, outer, z_bottom, weld));
  for (const std::vector<Vec2d>& hole : holes) {
    result.loops.push_back(add_flat_loop(mesh, hole, z_bottom, weld));
  }
  DequeFace& top =
      new_face(mesh, top_surface, result.loops[0].top.empty() ? nullptr : result.loops[0].top[0]);
  DequeFace& bottom = new_face(
      mesh, bottom_surface, result.loops[0].bottom.empty() ? nullptr : result.loops[0].bottom[0]);
  for (DequeFace* f : {&top, &bottom}) {
    f->attribute = cti;
    f->component = group;
    f->part = group;
    f->surface_type = Plane;
    f->normal = mesh.m_surfaces[static_cast<std::size_t>(f->surface)].axis;
  }
  for (std::size_t l = 0; l < result.loops.size(); ++l) {
    const LoopHalfedges& loop = result.loops[l];
    // A loop without points has no first half-edge to register, so it is skipped.
    if (loop.top.empty()) continue;
    // Loop 0 is already held as the first loop of both faces; the others are holes.
    if (l > 0) {
      top.inner_loops.push_back(loop.top[0]);
      bottom.inner_loops.push_back(loop.bottom[0]);
    }
    for (DequeHalfedge* h : loop.top) h->face = &top;
    for (DequeHalfedge* h : loop.bottom) h->face = &bottom;
  }
  result.top = &top;
  result.bottom = &bottom;
  return result;
}

// One above the largest component in use: 0 for a mesh without faces, 4 when components 0 and 3
// exist.
int next_group(const DequeMesh& mesh) {
  int largest = -1;
  for (const DequeFace& f : mesh.m_faces) largest = std::max(largest, f.component);
  return largest + 1;
}

}  // namespace

// Both surfaces get the same height, so the result is a sheet without walls whose two faces are
// twins along each edge. Points are not welded.
std::pair<DequeFace*, DequeFace*> DequeMeshCreator::create_flat_polygon(
    const std::vector<Vec2d>& outer, const std::vector<std::vector<Vec2d>>& holes,
    double base_height, int cti_value, DequeMesh& mesh) {
  const int group = next_group(mesh);
  FlatPolygon flat = build_flat_polygon(outer, holes, base_height, base_height, cti_value, group,
                                        mesh, false, Vec3d(0, 1, 1), Vec3d(1, 1, 0));
  return {flat.top, flat.bottom};
}

// Starts from the flat double-sided polygon, lifts its top loops by the thickness and sets a wall
// quad into the gap along each edge. The thickness should be positive, otherwise the wall face
// normals do not agree with their surfaces. pair_faces welds coinciding points within a loop and
// separates the walls that meet there.
std::pair<DequeFace*, DequeFace*> DequeMeshCreator::create_prism(
    const std::vector<Vec2d>& outer, const std::vector<std::vector<Vec2d>>& holes,
    double base_height, double thickness, int cti_value, DequeMesh& mesh, bool pair_faces) {
  const int group = next_group(mesh);
  const double top_z = base_height + thickness;
  FlatPolygon flat = build_flat_polygon(outer, holes, top_z, base_height, cti_value, group, mesh,
                                        pair_faces, Vec3d(0, 1, 1), Vec3d(1, 1, 0));
  for (LoopHalfedges& loop : flat.loops) {
    const std::size_t k = loop.top.size();
    if (k == 0) continue;
    // Raised copies of the loop's vertices, one per distinct vertex.
    std::map<int, DequeVertex*> raised;
    for (DequeVertex* old : loop.vertices) {
      // A welded vertex appears more than once in the list; a second copy would break the top
      // apart where the bottom is joined.
      if (raised.count(old->id) != 0) continue;
      raised[old->id] = &new_vertex(mesh, old->position + Vec3d(0, 0, thickness));
    }
    // The lookup uses the id of the low vertex, so it must come before the origin is replaced. The
    // whole loop is lifted before the walls are built, because a wall also reads the origin of the
    // next top edge.
    for (DequeHalfedge* s : loop.top) {
      DequeVertex* up = raised[s->origin->id];
      s->origin = up;
      up->halfedge = s;
    }
    // Walls: B -> A (twin of s), A -> A', A' -> B' (twin of s'), B' -> B.
    std::vector<DequeHalfedge*> down(k);  // A -> A'
    std::vector<DequeHalfedge*> rise(k);  // B' -> B
    std::vector<DequeVertex*> down_at(k);
    for (std::size_t e = 0; e < k; ++e) {
      DequeHalfedge* s = loop.top[e];
      DequeHalfedge* s_low = loop.bottom[e];  // B' -> A'
      DequeVertex* A = s->origin;
      DequeVertex* B = s->next->origin;
      // The low half-edge runs from B' to A', so A' is found as the origin of its successor.
      DequeVertex* A_low = s_low->next->origin;
      DequeVertex* B_low = s_low->origin;
      const Vec3d d = (B->position - A->position).normalized();
      // Turning the edge direction clockwise gives the outward normal: an edge along +x of a
      // counter-clockwise outline yields (0, -1, 0). A clockwise hole yields a normal pointing
      // into the hole.
      const int surface =
          new_surface(mesh, Plane, A->position, Vec3d(d.y, -d.x, 0).normalized(), 0, 0, false);
      BrepSurfaceData& record = mesh.m_surfaces[static_cast<std::size_t>(surface)];
      record.reference = Vec3d(0, 0, 1);
      record.attribute = cti_value;
      record.component = group;
      record.part = group;
      DequeHalfedge* ba = &new_halfedge(mesh, B, false);
      DequeHalfedge* aa = &new_halfedge(mesh, A, false);
      DequeHalfedge* ab = &new_halfedge(mesh, A_low, false);
      DequeHalfedge* bb = &new_halfedge(mesh, B_low, false);
      // s and s' leave their old twins for the wall.
      pair_twins(ba, s);
      pair_twins(ab, s_low);
      link(ba, aa);
      link(aa, ab);
      link(ab, bb);
      link(bb, ba);
      DequeFace& f = new_face(mesh, surface, ba);
      f.attribute = cti_value;
      f.component = group;
      f.part = group;
      f.surface_type = Plane;
      f.normal = Vec3d::cross(ba->direction(), aa->direction()).normalized();
      claim_loop(ba, &f);
      // The low vertex still referred to a top half-edge, which now starts at the raised vertex,
      // so it needs an outgoing edge at its own level.
      A_low->halfedge = ab;
      down[e] = aa;
      rise[e] = bb;
      down_at[e] = A_low;
    }
    // Separate from the loop above because the last wall closes against the first.
    for (std::size_t e = 0; e < k; ++e) {
      pair_twins(rise[e], down[(e + 1) % k]);  // B' -> B against the next wall's A -> A'
    }
    if (pair_faces) {
      // A vertex passed twice: swap the pairing of its two downward and two upward edges.
      std::map<int, std::vector<std::size_t>> by_vertex;
      // Keyed by the low vertex at which a wall starts, so a vertex passed twice collects two wall
      // indices.
      for (std::size_t e = 0; e < k; ++e) by_vertex[down_at[e]->id].push_back(e);
      for (const auto& [id, walls] : by_vertex) {
        // Vertices passed once need no change, and those passed more than twice keep the pairing
        // along the outline.
        if (walls.size() != 2) continue;
        DequeHalfedge* d0 = down[walls[0]];
        DequeHalfedge* d1 = down[walls[1]];
        // Both upward edges are fetched before pairing, since pair_twins overwrites the twins they
        // are read from. With six points where 0 and 3 coincide, down[0] was paired with rise[5]
        // and down[3] with rise[2]; after the swap walls 0 to 2 close into one ring and walls 3 to
        // 5 into another.
        DequeHalfedge* u0 = d0->twin;
        DequeHalfedge* u1 = d1->twin;
        pair_twins(d0, u1);
        pair_twins(d1, u0);
      }
    }
  }
  // Comes last, because raising the top loops changed half-edge origins and the walls added new
  // half-edges.
  fill_outgoing_lists(mesh);
  return {flat.top, flat.bottom};
}

}  // namespace KestGeometry
