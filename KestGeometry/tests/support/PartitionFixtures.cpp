/*
 * Describes solids as points, surfaces and faces with optional holes, turns them into linked
 * half-edge meshes, and measures or relates the faces of such meshes. The solid builders only fill
 * index lists; build_holed_mesh then makes the elements and pairs the half-edges by their end
 * points. That pairing relies on neighbouring faces running a shared edge in opposite directions,
 * so hole loops are wound against their outer loop. The same winding lets face_area subtract holes
 * without treating them separately.
 */
#include "KestGeometry/tests/support/PartitionFixtures.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {


// The surface number is left for the caller to set. An empty loop is not allowed, since front()
// needs an element.
AnalyticalSurfaceData plane_through(const std::vector<Vec3>& points, const std::vector<int>& loop) {
  AnalyticalSurfaceData s;
  s.set_plane(points.at(static_cast<std::size_t>(loop.front())), newell_normal(points, loop));
  return s;
}

// Half-edges of one loop, linked by next and prev, on `face`.
std::vector<DequeHalfedge*> make_loop(DequeMesh& mesh, const std::vector<int>& loop,
                                      DequeFace* face) {
  std::vector<DequeHalfedge*> halfedges;
  for (int v : loop) {
    DequeHalfedge* h = mesh.add_halfedge();
    h->origin = &mesh.m_vertices.at(static_cast<std::size_t>(v));
    h->face = face;
    halfedges.push_back(h);
  }
  for (std::size_t i = 0; i < halfedges.size(); ++i) {
    halfedges[i]->next = halfedges[(i + 1) % halfedges.size()];
    // Adding the size first keeps the unsigned index from wrapping below zero: for i = 0 in a
    // triangle this gives (0 + 3 - 1) % 3 = 2.
    halfedges[i]->prev = halfedges[(i + halfedges.size() - 1) % halfedges.size()];
  }
  return halfedges;
}

}  // namespace

// The mesh should start empty, because the solid's point and surface numbers are used directly as
// positions in it. Surfaces and vertices therefore go in before the faces that refer to them.
void build_holed_mesh(const HoledSolid& solid, DequeMesh& mesh, int state) {
  mesh.m_state = state;
  mesh.m_initialized = true;
  for (const AnalyticalSurfaceData& s : solid.surfaces) mesh.add_surface_copy(BrepSurfaceData(s));
  for (const Vec3& p : solid.points) mesh.add_vertex(p.x, p.y, p.z);

  std::map<std::pair<int, int>, DequeHalfedge*> by_ends;
  for (const HoledFace& hf : solid.faces) {
    DequeFace* face = mesh.add_face_on_surface(hf.surface);
    if (face->surface_type != Plane) face->normal = newell_normal(solid.points, hf.outer);
    std::vector<const std::vector<int>*> loops{&hf.outer};
    for (const std::vector<int>& hole : hf.holes) loops.push_back(&hole);
    for (const std::vector<int>* loop : loops) {
      const std::vector<DequeHalfedge*> halfedges = make_loop(mesh, *loop, face);
      for (std::size_t i = 0; i < halfedges.size(); ++i) {
        DequeHalfedge* h = halfedges[i];
        // The first half-edge made at a vertex becomes its outgoing one; later ones leave it
        // alone.
        if (h->origin->halfedge == nullptr) h->origin->halfedge = h;
        // The outgoing sets are filled only for states of zero or below.
        if (mesh.m_state <= 0) {
          mesh.m_vertex_outgoing.at(static_cast<std::size_t>(h->origin->id)).insert(h->id);
        }
        // The key is the directed edge. If two half-edges share both ends in the same direction,
        // the later one replaces the earlier in the map, so a solid should use each directed edge
        // once.
        by_ends[{(*loop)[i], (*loop)[(i + 1) % loop->size()]}] = h;
      }
      if (loop == &hf.outer) {
        face->first = halfedges.front();
      } else {
        face->inner_loops.push_back(halfedges.front());
      }
    }
  }
  // Twins wait until all faces exist, since the opposite half-edge may belong to a later face.
  // Each side finds the other on its own turn, and an edge with no opposite gets no twin here.
  for (auto& [ends, h] : by_ends) {
    const auto opposite = by_ends.find({ends.second, ends.first});
    if (opposite != by_ends.end()) h->twin = opposite->second;
  }
}

HoledSolid make_holed_plate(double width, double depth, double thickness,
                            const std::vector<Rect>& holes) {
  HoledSolid solid;
  auto corners = [&](double x0, double y0, double x1, double y1) {
    // Each rectangle adds four points at z = 0 and then the same four at the top, so a top point
    // is its bottom point plus 4.
    for (double z : {0.0, thickness}) {
      solid.points.emplace_back(x0, y0, z);
      solid.points.emplace_back(x1, y0, z);
      solid.points.emplace_back(x1, y1, z);
      solid.points.emplace_back(x0, y1, z);
    }
  };
  corners(0.0, 0.0, width, depth);
  for (const Rect& r : holes) corners(r.x0, r.y0, r.x1, r.y1);

  auto add_face = [&](std::vector<int> outer, std::vector<std::vector<int>> inner) {
    // The plane is computed before outer is moved into the face, and the surface just added is the
    // one the face refers to.
    solid.surfaces.push_back(plane_through(solid.points, outer));
    solid.faces.push_back(
        {std::move(outer), std::move(inner), static_cast<int>(solid.surfaces.size()) - 1});
  };
  std::vector<std::vector<int>> top_holes;
  std::vector<std::vector<int>> bottom_holes;
  for (std::size_t k = 0; k < holes.size(); ++k) {
    // The plate itself uses points 0 to 7, so hole 0 starts at 8 and hole 1 at 16.
    const int b = 8 + 8 * static_cast<int>(k);
    // Seen from above, the top outline runs counterclockwise and its holes clockwise. The bottom
    // face is the mirror case, with its outline reversed and its holes in point order.
    top_holes.push_back({b + 4, b + 7, b + 6, b + 5});
    bottom_holes.push_back({b, b + 1, b + 2, b + 3});
  }
  add_face({4, 5, 6, 7}, top_holes);
  add_face({0, 3, 2, 1}, bottom_holes);
  // For i = 3 the side is 3, 0, 4, 7: it runs 3 to 0 against the bottom's 0 to 3, and 4 to 7
  // against the top's 7 to 4.
  for (int i = 0; i < 4; ++i) add_face({i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i}, {});
  for (std::size_t k = 0; k < holes.size(); ++k) {
    const int b = 8 + 8 * static_cast<int>(k);
    // Hole walls begin on their top edge, unlike the outer sides, which makes their normals point
    // into the opening, away from the material.
    for (int i = 0; i < 4; ++i)
      add_face({b + 4 + i, b + 4 + (i + 1) % 4, b + (i + 1) % 4, b + i}, {});
  }
  for (std::size_t i = 0; i < solid.surfaces.size(); ++i) {
    solid.surfaces[i].index = static_cast<int>(i);
  }
  return solid;
}

HoledSolid make_polyhedron(const std::vector<Vec3>& points,
                           const std::vector<std::vector<int>>& faces) {
  HoledSolid solid;
  solid.points = points;
  for (const std::vector<int>& loop : faces) {
    // Every face gets a plane of its own, even when two faces are coplanar.
    AnalyticalSurfaceData s = plane_through(points, loop);
    s.index = static_cast<int>(solid.surfaces.size());
    solid.surfaces.push_back(s);
    solid.faces.push_back({loop, {}, s.index});
  }
  return solid;
}

std::vector<Rect> hole_grid(double width, double depth, int count, int columns, double side) {
  std::vector<Rect> holes;
  // Rounds up so that a partly filled last row still gets its space: 5 holes in 2 columns need 3
  // rows. The column count must not be zero.
  const int rows = (count + columns - 1) / columns;
  const double cell_w = width / columns;
  const double cell_h = depth / rows;
  for (int k = 0; k < count; ++k) {
    const double cx = (k % columns + 0.5) * cell_w;
    // The integer division picks the row: with 2 columns, k = 3 lands in column 1, row 1, centred
    // at 1.5 cells both ways. Nothing checks that side fits within a cell.
    const double cy = (k / columns + 0.5) * cell_h;
    holes.push_back({cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2});
  }
  return holes;
}

HoledSolid make_flat_face(const std::vector<Vec2d>& outer,
                          const std::vector<std::vector<Vec2d>>& holes) {
  HoledSolid solid;
  HoledFace face;
  for (const Vec2d& p : outer) {
    face.outer.push_back(static_cast<int>(solid.points.size()));
    solid.points.emplace_back(p.x, p.y, 0.0);
  }
  for (const std::vector<Vec2d>& hole : holes) {
    std::vector<int>& loop = face.holes.emplace_back();
    for (const Vec2d& p : hole) {
      loop.push_back(static_cast<int>(solid.points.size()));
      solid.points.emplace_back(p.x, p.y, 0.0);
    }
  }
  AnalyticalSurfaceData s;
  // The plane faces +z whatever the winding of outer, unlike plane_through, which follows the
  // loop.
  s.set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
  s.index = 0;
  solid.surfaces.push_back(s);
  solid.faces.push_back(face);
  return solid;
}

std::vector<DequeHalfedge*> add_segments(DequeMesh& mesh,
                                         const std::vector<std::pair<Vec2d, Vec2d>>& segments) {
  std::vector<DequeHalfedge*> result;
  for (const auto& [a, b] : segments) {
    DequeVertex* va = mesh.add_vertex(a.x, a.y, 0.0);
    DequeVertex* vb = mesh.add_vertex(b.x, b.y, 0.0);
    DequeHalfedge* h = mesh.add_halfedge();
    DequeHalfedge* t = mesh.add_halfedge();
    h->origin = va;
    t->origin = vb;
    h->twin = t;
    t->twin = h;
    // The two half-edges form a closed loop of their own, so each is the other's next, prev and
    // twin. Segments that touch still get separate vertices.
    h->next = h->prev = t;
    t->next = t->prev = h;
    va->halfedge = h;
    vb->halfedge = t;
    result.push_back(h);
  }
  return result;
}

void append_solid(HoledSolid& into, const HoledSolid& other, const Vec3& offset) {
  // Both offsets must be read before anything is appended, or the shifted indices would miss their
  // targets.
  const int point_base = static_cast<int>(into.points.size());
  const int surface_base = static_cast<int>(into.surfaces.size());
  for (const Vec3& p : other.points) into.points.push_back(p + offset);
  for (AnalyticalSurfaceData s : other.surfaces) {
    // A shift moves only the surface's origin; directions stay as they are.
    s.origin += offset;
    s.index += surface_base;
    into.surfaces.push_back(s);
  }
  for (HoledFace f : other.faces) {
    for (int& v : f.outer) v += point_base;
    for (std::vector<int>& hole : f.holes) {
      for (int& v : hole) v += point_base;
    }
    f.surface += surface_base;
    into.faces.push_back(f);
  }
}

// Links two faces lying against each other and returns how many half-edge pairs matched. Holes
// take part as well, because the inner loops are collected after the outer one.
int relate_coincident_faces(DequeMesh& mesh, int a, int b) {
  auto loops_of = [&](int face_id) {
    const DequeFace& f = mesh.m_faces.at(static_cast<std::size_t>(face_id));
    std::vector<DequeHalfedge*> halfedges;
    std::vector<DequeHalfedge*> starts{f.first};
    starts.insert(starts.end(), f.inner_loops.begin(), f.inner_loops.end());
    for (DequeHalfedge* start : starts) {
      walk_loop(start, 1000000, [&](DequeHalfedge& h) { halfedges.push_back(&h); });
    }
    return halfedges;
  };
  auto same = [](const Vec3& p, const Vec3& q) { return p.distance(q) < 1e-9; };
  mesh.m_faces.at(static_cast<std::size_t>(a)).partner = b;
  mesh.m_faces.at(static_cast<std::size_t>(b)).partner = a;
  int pairs = 0;
  const std::vector<DequeHalfedge*> in_b = loops_of(b);
  for (DequeHalfedge* ha : loops_of(a)) {
    for (DequeHalfedge* hb : in_b) {
      const Vec3& a0 = ha->origin->position;
      const Vec3& a1 = ha->next->origin->position;
      // Touching faces run a common edge in opposite directions, so the start of one must meet the
      // end of the other: (0,0,0) to (1,0,0) matches (1,0,0) to (0,0,0).
      if (same(a0, hb->next->origin->position) && same(a1, hb->origin->position)) {
        ha->related.insert(hb->id);
        hb->related.insert(ha->id);
        ++pairs;
      }
      // Vertices are linked wherever they coincide, even if no edge there finds a match.
      if (same(a0, hb->origin->position)) {
        ha->origin->partners.insert(hb->origin->id);
        hb->origin->partners.insert(ha->origin->id);
      }
    }
  }
  return pairs;
}

double face_area(const DequeFace& face) {
  Vec3 sum;
  std::vector<const DequeHalfedge*> starts{face.first};
  starts.insert(starts.end(), face.inner_loops.begin(), face.inner_loops.end());
  for (const DequeHalfedge* start : starts) {
    walk_loop(start, 1000000, [&](const DequeHalfedge& h) {
      // The cross products add up to twice the area vector. A counterclockwise unit square at z =
      // 0 sums to (0, 0, 2), giving area 1 with a unit +z normal; a normal facing the other way
      // makes it negative.
      sum += Vec3::cross(h.origin->position, h.next->origin->position);
    });
  }
  return 0.5 * Vec3::dot(sum, face.normal);
}

double surface_area(const DequeMesh& mesh, int surface) {
  double area = 0.0;
  for (int f : mesh.m_surfaces.at(static_cast<std::size_t>(surface)).faces) {
    // A surface's face list may still name deleted faces, so those are left out of the sum.
    if (!mesh.is_face_id_deleted(f))
      area += face_area(mesh.m_faces.at(static_cast<std::size_t>(f)));
  }
  return area;
}

int loop_size(const DequeHalfedge* start, int cap) {
  int n = 0;
  const WalkEnd end =
      walk_loop(start, static_cast<std::size_t>(cap), [&](const DequeHalfedge&) { ++n; });
  // A walk that ends in any way other than closing returns 0, so a partial count is not taken for
  // a loop size.
  return end == WalkEnd::Closed ? n : 0;
}

}  // namespace KestGeometryTest
