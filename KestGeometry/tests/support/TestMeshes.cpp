/*
 * Builds small bodies as point, face and surface lists and converts them into the structures the
 * geometry tests work on. A body starts as polygon loops; the triangle style splits those loops
 * afterwards, so both styles share points and surfaces. From there it becomes a solid body inside
 * a part and assembly, a deque mesh linked while it is filled, or an addition to compact arrays
 * whose links are gathered as ids and turned into pointers last. Both mesh builders find twins by
 * directed edge, relying on neighbouring outward loops running along their common edge in opposite
 * directions.
 */
#include "KestGeometry/tests/support/TestMeshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace KestGeometryTest {

using namespace KestGeometry;

// Sums over the loop's edges, closing it with the modulo, so the result does not hang on one
// corner and also works for slightly uneven loops. The sum is twice the area long: (0,0,0),
// (1,0,0), (0,1,0) gives (0,0,1) for an area of 0.5. An index outside `points` throws through
// at().
Vec3 newell_normal(const std::vector<Vec3>& points, const std::vector<int>& loop) {
  Vec3 n;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec3& a = points.at(static_cast<std::size_t>(loop[i]));
    const Vec3& b = points.at(static_cast<std::size_t>(loop[(i + 1) % loop.size()]));
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  // The limit is on the squared length, so a sum shorter than 1e-10 counts as degenerate; this
  // also keeps normalize from dividing by almost nothing.
  if (n.squared_length() < 1e-20) return Vec3();
  return n.normalized();
}

AnalyticalSurfaceData plane_through(const Vec3& origin, const Vec3& normal) {
  AnalyticalSurfaceData s;
  s.set_plane(origin, normal);
  return s;
}

// Call this after the last surface has been pushed. Faces refer to surfaces by position, so the
// numbers agree with TestFace::surface only while the order stays as it is.
void number_surfaces(TestSolid& body) {
  for (std::size_t i = 0; i < body.surfaces.size(); ++i) {
    body.surfaces[i].index = static_cast<int>(i);
    body.surfaces[i].local_index = static_cast<int>(i);
  }
}

void add_surfaces_and_points(const std::vector<AnalyticalSurfaceData>& surfaces,
                             const std::vector<Vec3>& points, DequeMesh& mesh,
                             const BuildOptions& options) {
  // build_deque_mesh reads m_state again to decide whether to fill the outgoing lists, so it has
  // to be set before the faces are built. A negative state leaves the mesh marked as not
  // initialized.
  mesh.m_state = options.state;
  mesh.m_initialized = options.state >= 0;
  for (const AnalyticalSurfaceData& s : surfaces) {
    // Part and component are set on a copy, so the caller's body stays reusable for other parts.
    // The order must be kept, because faces later look up their surface by its position in the
    // body.
    BrepSurfaceData copy(s);
    copy.part = options.part;
    copy.component = options.component;
    mesh.add_surface_copy(copy);
  }
  for (const Vec3& p : points) mesh.add_vertex(p.x, p.y, p.z);
}

namespace {

// A loop of n corners gives n - 2 triangles with the loop's winding: {0,1,2,3} becomes {0,1,2} and
// {0,2,3}. Fewer than three corners give none. The triangles cover the polygon without overlap
// only if it is convex or at least fully visible from its first corner.
std::vector<std::vector<int>> fan(const std::vector<int>& loop) {
  std::vector<std::vector<int>> triangles;
  for (std::size_t i = 1; i + 1 < loop.size(); ++i)
    triangles.push_back({loop[0], loop[i], loop[i + 1]});
  return triangles;
}

// Triangles taken alternately from both ends of the loop towards its middle, so that no
// corner gathers more than four of their edges.
std::vector<std::vector<int>> zigzag_strip(const std::vector<int>& loop) {
  // The loop must not be empty, since `hi` starts at its size minus one. Six corners 0 to 5 give
  // (0,1,5), (1,4,5), (1,2,4) and (2,3,4). Corners are listed in ascending loop position in both
  // branches, which keeps the winding of the loop.
  std::vector<std::vector<int>> triangles;
  std::size_t lo = 0, hi = loop.size() - 1;
  // Each step cuts off one corner, so the open range shrinks by one; at a distance of one only an
  // edge is left and the strip is complete.
  for (bool from_low = true; hi - lo >= 2; from_low = !from_low) {
    if (from_low) {
      triangles.push_back({loop[lo], loop[lo + 1], loop[hi]});
      ++lo;
    } else {
      triangles.push_back({loop[lo], loop[hi - 1], loop[hi]});
      --hi;
    }
  }
  return triangles;
}

}  // namespace

// Points and surfaces are kept, so indices stay valid and the triangles inherit the surface of
// their polygon. A face that is already a triangle comes out unchanged, which lets to_solid_body
// call this on either style.
TestSolid TestSolid::triangulated() const {
  TestSolid result = *this;
  result.faces.clear();
  for (const TestFace& f : faces) {
    for (std::vector<int>& t : fan(f.loop)) result.faces.push_back({std::move(t), f.surface});
  }
  return result;
}

// Surface origins have to move with the points, or the faces would no longer lie on their
// surfaces; axes are directions and stay.
TestSolid TestSolid::translated(const Vec3& offset) const {
  TestSolid result = *this;
  for (Vec3& p : result.points) p += offset;
  for (AnalyticalSurfaceData& s : result.surfaces) s.origin += offset;
  return result;
}

// Counts what fan would produce without building it: an eight-sided cylinder with polygon faces
// has 2 * 6 + 8 * 2 = 28. Loops need at least three corners, as the unsigned subtraction would
// wrap around below two.
std::size_t TestSolid::triangle_count() const {
  std::size_t n = 0;
  for (const TestFace& f : faces) n += f.loop.size() - 2;
  return n;
}

// Expects `low` below `high` in all three coordinates: the loops and normals are fixed, so
// swapping one coordinate would turn the faces inward.
TestSolid make_box(const Vec3& low, const Vec3& high, FaceStyle style) {
  TestSolid body;
  body.name = "box";
  for (int iz = 0; iz < 2; ++iz) {
    for (int iy = 0; iy < 2; ++iy) {
      for (int ix = 0; ix < 2; ++ix) {
        body.points.emplace_back(ix ? high.x : low.x, iy ? high.y : low.y, iz ? high.z : low.z);
      }
    }
  }
  // Matches the nesting of the loops above, where x runs fastest: c(1, 0, 1) is 5, the point
  // (high.x, low.y, high.z). Changing one means changing the other.
  auto c = [](int ix, int iy, int iz) { return ix + 2 * iy + 4 * iz; };
  const std::vector<std::pair<std::vector<int>, Vec3>> sides = {
      {{c(0, 0, 0), c(0, 1, 0), c(1, 1, 0), c(1, 0, 0)}, Vec3(0, 0, -1)},
      {{c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)}, Vec3(0, 0, 1)},
      {{c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)}, Vec3(0, -1, 0)},
      {{c(0, 1, 0), c(0, 1, 1), c(1, 1, 1), c(1, 1, 0)}, Vec3(0, 1, 0)},
      {{c(0, 0, 0), c(0, 0, 1), c(0, 1, 1), c(0, 1, 0)}, Vec3(-1, 0, 0)},
      {{c(1, 0, 0), c(1, 1, 0), c(1, 1, 1), c(1, 0, 1)}, Vec3(1, 0, 0)},
  };
  for (const auto& [loop, normal] : sides) {
    // The face takes the number of surfaces before its own is pushed, so side i lies on surface i.
    // The order of these two statements matters.
    body.faces.push_back({loop, static_cast<int>(body.surfaces.size())});
    body.surfaces.push_back(plane_through(body.points[static_cast<std::size_t>(loop[0])], normal));
  }
  number_surfaces(body);
  return style == FaceStyle::Triangles ? body.triangulated() : body;
}

TestSolid make_cube(double size, FaceStyle style) {
  TestSolid body = make_box(Vec3(0, 0, 0), Vec3(size, size, size), style);
  body.name = "cube";
  return body;
}

TestSolid make_tetrahedron() {
  TestSolid body;
  body.name = "tetrahedron";
  body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  const std::vector<std::vector<int>> loops = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  // Plane normals are computed from the loops, so the winding alone decides which way they face:
  // {0, 2, 1} gives (0,0,-1), and {1, 2, 3} gives the slanted normal with three equal positive
  // components.
  for (const std::vector<int>& loop : loops) {
    body.faces.push_back({loop, static_cast<int>(body.surfaces.size())});
    body.surfaces.push_back(plane_through(body.points[static_cast<std::size_t>(loop[0])],
                                          newell_normal(body.points, loop)));
  }
  number_surfaces(body);
  return body;
}

TestSolid make_plate(const Vec3& corner, double width, double depth, double thickness,
                     FaceStyle style) {
  TestSolid body = make_box(corner, corner + Vec3(width, depth, thickness), style);
  body.name = "plate";
  return body;
}

// The ring corners lie on the cylinder itself, while the flat facets between them run inside it.
// Fewer than three segments cannot enclose a volume and throw.
TestSolid make_cylinder(double radius, double height, int segments, FaceStyle style) {
  if (segments < 3) throw std::invalid_argument("a cylinder needs at least three segments");
  TestSolid body;
  body.name = "cylinder";
  const double kTwoPi = 6.283185307179586;
  for (int level = 0; level < 2; ++level) {
    for (int i = 0; i < segments; ++i) {
      // Computed afresh from i instead of adding up a step, so rounding errors do not grow around
      // the ring.
      const double angle = kTwoPi * i / segments;
      body.points.emplace_back(radius * std::cos(angle), radius * std::sin(angle),
                               level ? height : 0.0);
    }
  }
  auto bottom = [](int i) { return i; };
  auto top = [segments](int i) { return segments + i; };

  // The push order fixes the surface indices used by the faces below: 0 for the bottom, 1 for the
  // top, 2 for the mantle.
  body.surfaces.push_back(plane_through(Vec3(0, 0, 0), Vec3(0, 0, -1)));
  body.surfaces.push_back(plane_through(Vec3(0, 0, height), Vec3(0, 0, 1)));
  AnalyticalSurfaceData mantle;
  mantle.type = Cylinder;
  mantle.origin = Vec3(0, 0, 0);
  mantle.axis = Vec3(0, 0, 1);
  mantle.radius = radius;
  mantle.reversed = true;
  body.surfaces.push_back(mantle);
  number_surfaces(body);

  TestFace bottom_cap{{}, 0};
  // Runs backwards so that the bottom cap's normal points down, out of the body, and its edges run
  // against those of the mantle facets.
  for (int i = segments - 1; i >= 0; --i) bottom_cap.loop.push_back(bottom(i));
  TestFace top_cap{{}, 1};
  for (int i = 0; i < segments; ++i) top_cap.loop.push_back(top(i));
  body.faces.push_back(bottom_cap);
  body.faces.push_back(top_cap);
  for (int i = 0; i < segments; ++i) {
    // The last facet closes the ring: with eight segments, facet 7 is {7, 0, 8, 15}.
    const int j = (i + 1) % segments;
    body.faces.push_back({{bottom(i), bottom(j), top(j), top(i)}, 2});
  }
  return style == FaceStyle::Triangles ? body.triangulated() : body;
}


// Triangulates first because a BodyTriangle holds exactly three corners. Surface ids are the
// positions in the list, not the records' own `index`, so the triangles' surface numbers match
// them even if the body was never numbered.
SolidBody to_solid_body(const TestSolid& body, int id, int tag) {
  const TestSolid triangles = body.triangulated();
  SolidBody solid;
  solid.id = id;
  solid.name = body.name;
  solid.tag = tag;
  solid.vertices = triangles.points;
  for (std::size_t j = 0; j < triangles.surfaces.size(); ++j) {
    const AnalyticalSurfaceData& r = triangles.surfaces[j];
    Surface s;
    s.id = static_cast<int>(j);
    s.tag = -1;
    s.type = r.type;
    s.origin = r.origin;
    s.axis = r.axis;
    s.radius = r.radius;
    s.second_parameter = r.second_radius;
    s.flag = r.reversed;
    solid.surfaces.push_back(s);
  }
  for (const TestFace& f : triangles.faces) {
    BodyTriangle t;
    t.vertices = {f.loop[0], f.loop[1], f.loop[2]};
    t.surface = f.surface;
    solid.triangles.push_back(t);
  }
  return solid;
}

// `tag` goes to the part only; its bodies get -1.
SinglePart to_single_part(const std::string& name, const std::vector<TestSolid>& bodies, int tag) {
  SinglePart part;
  part.name = name;
  part.tag = tag;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    part.bodies.push_back(to_solid_body(bodies[i], static_cast<int>(i), -1));
  }
  return part;
}

// Components are created with part index -1 and the part's name; resolve_part_indices then has to
// run after both parts and components are in place. Child c of the root stands for placement c.
CAD_Assembly to_assembly(const std::string& name, const std::vector<SinglePart>& parts,
                         const std::vector<TestPlacement>& placements) {
  CAD_Assembly assembly;
  assembly.name = name;
  assembly.parts = parts;
  AssemblyNode root;
  root.name = name;
  for (std::size_t c = 0; c < placements.size(); ++c) {
    const TestPlacement& p = placements[c];
    assembly.components.emplace_back(-1, p.part, p.transformation, p.aux_vector);
    root.children.emplace_back(static_cast<int>(c), false);
  }
  assembly.nodes = {root};
  assembly.resolve_part_indices();
  return assembly;
}

// Half-edge pointers are kept while more elements are added, so this depends on the mesh's
// containers leaving existing elements where they are. Body indices are used directly as mesh
// positions, hence the need for an empty mesh.
void build_deque_mesh(const TestSolid& body, DequeMesh& mesh, const BuildOptions& options) {
  add_surfaces_and_points(body.surfaces, body.points, mesh, options);

  std::map<std::pair<int, int>, DequeHalfedge*> by_ends;
  for (const TestFace& tf : body.faces) {
    DequeFace* face = mesh.add_face_on_surface(tf.surface);
    const BrepSurfaceData& surface = mesh.m_surfaces.at(static_cast<std::size_t>(tf.surface));
    if (surface.type != Plane) face->normal = newell_normal(body.points, tf.loop);

    std::vector<DequeHalfedge*> loop;
    for (int v : tf.loop) {
      DequeHalfedge* h = mesh.add_halfedge();
      h->origin = &mesh.m_vertices.at(static_cast<std::size_t>(v));
      h->face = face;
      loop.push_back(h);
    }
    for (std::size_t i = 0; i < loop.size(); ++i) {
      DequeHalfedge* h = loop[i];
      h->next = loop[(i + 1) % loop.size()];
      h->prev = loop[(i + loop.size() - 1) % loop.size()];
      // The first half-edge to leave a vertex becomes its entry; later ones leave it alone.
      if (h->origin->halfedge == nullptr) h->origin->halfedge = h;
      if (mesh.m_state <= 0) {
        mesh.m_vertex_outgoing.at(static_cast<std::size_t>(h->origin->id)).insert(h->id);
      }
      const int from = tf.loop[i];
      const int to = tf.loop[(i + 1) % loop.size()];
      // Keyed by direction, so the two sides of an edge get separate entries. If two faces run
      // along an edge in the same direction, the later half-edge replaces the earlier one and only
      // it is paired.
      by_ends[{from, to}] = h;
      if (surface.type == Cylinder) {
        const Vec3 d =
            body.points[static_cast<std::size_t>(to)] - body.points[static_cast<std::size_t>(from)];
        // The absolute value accepts edges running up or down the axis, and the limit allows about
        // 0.08 degrees of tilt. Ring edges give 0; a facet's diagonal fails too unless the facet
        // is extremely narrow for its height. The length test keeps a zero-length edge from being
        // normalized.
        h->generator =
            d.squared_length() > 0 && std::fabs(Vec3::dot(d.normalized(), surface.axis)) > 0.999999;
      }
    }
    face->first = loop.front();
  }
  if (!options.twins) return;
  // Runs after all faces, since an edge's other side may come from a later one. Both directions
  // are visited, so twins point at each other; an edge with one face finds no opposite and is left
  // as it is.
  for (auto& [ends, h] : by_ends) {
    const auto opposite = by_ends.find({ends.second, ends.first});
    if (opposite != by_ends.end()) h->twin = opposite->second;
  }
}

int append_compact_body(const TestSolid& body, KestMesh& mesh, int part, int component) {
  // Appending may move the vectors: then every link is taken as an id first and all pointers
  // are set again at the end. The vectors grow geometrically, so that most appends keep the
  // elements where they are and link only the new ones.
  struct HalfedgeLinks {
    int origin = -1, twin = -1, next = -1, prev = -1, face = -1;
  };
  // Stands in -1 for null, which the *_at lookups below turn back into null. Ids are used there as
  // positions, so existing elements must have an id equal to their place in the array.
  auto id_of = [](const auto* p) { return p ? p->id : -1; };
  std::size_t loop_halfedges = 0;
  for (const TestFace& tf : body.faces) loop_halfedges += tf.loop.size();
  const std::size_t vertices_after = mesh.m_vertices.size() + body.points.size();
  const std::size_t halfedges_after = mesh.m_halfedges.size() + loop_halfedges;
  const std::size_t faces_after = mesh.m_faces.size() + body.faces.size();
  const auto grow = [](auto& v, std::size_t n) {
    // With room for 48, a request for 72 reserves 96, so another body of 24 then fits without
    // moving anything.
    if (n > v.capacity()) v.reserve(std::max(n, 2 * v.capacity()));
  };
  // One array moving is enough to relink all three, because their elements point into each other.
  const bool moves = vertices_after > mesh.m_vertices.capacity() ||
                     halfedges_after > mesh.m_halfedges.capacity() ||
                     faces_after > mesh.m_faces.capacity();
  // The first elements whose links are set at the end.
  const std::size_t first_vertex = moves ? 0 : mesh.m_vertices.size();
  const std::size_t first_halfedge = moves ? 0 : mesh.m_halfedges.size();
  const std::size_t first_face = moves ? 0 : mesh.m_faces.size();
  // Links by id, indexed from those first elements.
  std::vector<int> vertex_out;
  vertex_out.reserve(vertices_after - first_vertex);
  std::vector<HalfedgeLinks> links;
  links.reserve(halfedges_after - first_halfedge);
  std::vector<int> face_first;
  face_first.reserve(faces_after - first_face);
  // Ids must be read before grow: reserving releases the old storage, and the stored pointers
  // would then lead into freed memory.
  if (moves) {
    for (const kest_Vertex& v : mesh.m_vertices) vertex_out.push_back(id_of(v.halfedge));
    for (const kest_Halfedge& h : mesh.m_halfedges) {
      links.push_back({id_of(h.origin), id_of(h.twin), id_of(h.next), id_of(h.prev), id_of(h.face)});
    }
    for (const kest_Face& f : mesh.m_faces) face_first.push_back(id_of(f.halfedge));
    grow(mesh.m_vertices, vertices_after);
    grow(mesh.m_halfedges, halfedges_after);
    grow(mesh.m_faces, faces_after);
  }

  const int vertex_base = static_cast<int>(mesh.m_vertices.size());
  const int face_base = static_cast<int>(mesh.m_faces.size());
  const int surface_base = static_cast<int>(mesh.m_surfaces.size());

  for (const AnalyticalSurfaceData& s : body.surfaces) {
    BrepSurfaceData copy(s);
    // Surfaces need no relinking when their vector moves, since faces hold a surface index and not
    // a pointer.
    copy.index = static_cast<int>(mesh.m_surfaces.size());
    copy.part = part;
    copy.component = component;
    mesh.m_surfaces.push_back(copy);
  }
  for (const Vec3& p : body.points) {
    kest_Vertex v;
    v.id = static_cast<int>(mesh.m_vertices.size());
    v.position = p;
    mesh.m_vertices.push_back(v);
    vertex_out.push_back(-1);
  }
  std::map<std::pair<int, int>, int> by_ends;
  for (const TestFace& tf : body.faces) {
    kest_Face f;
    f.id = static_cast<int>(mesh.m_faces.size());
    f.normal = newell_normal(body.points, tf.loop);
    f.surface = surface_base + tf.surface;
    f.type = body.surfaces.at(static_cast<std::size_t>(tf.surface)).type;
    f.part = part;
    f.component = component;
    for (const std::vector<int>& t : fan(tf.loop)) {
      f.triangles.push_back({vertex_base + t[0], vertex_base + t[1], vertex_base + t[2]});
    }
    // Id of the face's first half-edge, in both cases: with 24 half-edges already there, it starts
    // at 0 + 24 if they were taken over into `links` and at 24 + 0 if not.
    const int first = static_cast<int>(first_halfedge + links.size());
    const int n = static_cast<int>(tf.loop.size());
    for (int i = 0; i < n; ++i) {
      const int from = tf.loop[static_cast<std::size_t>(i)];
      const int to = tf.loop[static_cast<std::size_t>((i + 1) % n)];
      links.push_back({vertex_base + from, -1, first + (i + 1) % n, first + (i + n - 1) % n, f.id});
      by_ends[{from, to}] = first + i;
      int& out = vertex_out[static_cast<std::size_t>(vertex_base + from) - first_vertex];
      if (out == -1) out = first + i;
    }
    face_first.push_back(first);
    mesh.m_faces.push_back(std::move(f));
  }
  // The keys are the body's own point indices, so twins are found within this body and never
  // across to one appended earlier.
  for (const auto& [ends, id] : by_ends) {
    const auto opposite = by_ends.find({ends.second, ends.first});
    if (opposite != by_ends.end())
      links[static_cast<std::size_t>(id) - first_halfedge].twin = opposite->second;
  }
  // Brings the array up to one element per link, with id equal to position. The space is already
  // reserved, so addresses taken from here on stay valid.
  while (mesh.m_halfedges.size() < first_halfedge + links.size()) {
    kest_Halfedge h;
    h.id = static_cast<int>(mesh.m_halfedges.size());
    mesh.m_halfedges.push_back(h);
  }

  auto vertex_at = [&](int id) {
    return id < 0 ? nullptr : &mesh.m_vertices[static_cast<std::size_t>(id)];
  };
  auto halfedge_at = [&](int id) {
    return id < 0 ? nullptr : &mesh.m_halfedges[static_cast<std::size_t>(id)];
  };
  auto face_at = [&](int id) {
    return id < 0 ? nullptr : &mesh.m_faces[static_cast<std::size_t>(id)];
  };
  for (std::size_t i = first_vertex; i < mesh.m_vertices.size(); ++i) {
    mesh.m_vertices[i].halfedge = halfedge_at(vertex_out[i - first_vertex]);
  }
  for (std::size_t i = first_halfedge; i < mesh.m_halfedges.size(); ++i) {
    kest_Halfedge& h = mesh.m_halfedges[i];
    const HalfedgeLinks& l = links[i - first_halfedge];
    h.origin = vertex_at(l.origin);
    h.twin = halfedge_at(l.twin);
    h.next = halfedge_at(l.next);
    h.prev = halfedge_at(l.prev);
    h.face = face_at(l.face);
  }
  for (std::size_t i = first_face; i < mesh.m_faces.size(); ++i) {
    mesh.m_faces[i].halfedge = halfedge_at(face_first[i - first_face]);
  }
  return face_base;
}

// Positions are compared as stored, without any component's placement. A face is linked to the
// first match among unpaired faces of other parts and then skipped, so it has at most one partner.
int pair_coincident_faces(KestMesh& mesh) {
  auto corners = [](const kest_Face& f) {
    std::vector<Vec3> points;
    // Follows `next` until it is back at the start, so the face needs a half-edge and a closed
    // loop.
    const kest_Halfedge* h = f.halfedge;
    do {
      points.push_back(h->origin->position);
      h = h->next;
    } while (h != f.halfedge);
    return points;
  };
  // Ignores order and starting corner, because faces touching from opposite sides run through
  // their common corners in opposite directions.
  auto same_corners = [](const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    if (a.size() != b.size()) return false;
    for (const Vec3& p : a) {
      bool found = false;
      for (const Vec3& q : b) found = found || (p - q).length() <= 1e-9;
      if (!found) return false;
    }
    return true;
  };
  int pairs = 0;
  for (kest_Face& f : mesh.m_faces) {
    if (f.partner != -1) continue;
    const std::vector<Vec3> own = corners(f);
    for (kest_Face& g : mesh.m_faces) {
      if (g.part == f.part || g.partner != -1 || !same_corners(own, corners(g))) continue;
      f.partner = g.id;
      g.partner = f.id;
      ++pairs;
      break;
    }
  }
  return pairs;
}

// The placement is stored on the component only; the part mesh keeps the body's own coordinates.
// State 0 makes build_deque_mesh fill the outgoing lists as well.
int add_test_part(KestMesh& mesh, const TestSolid& body, const std::string& name,
                  const KestMath::Transformation& placement) {
  const int part_index = static_cast<int>(mesh.m_parts.size());
  const int component_index = static_cast<int>(mesh.m_components.size());
  KestPart& part = mesh.m_parts.emplace_back();
  part.id = part_index;
  part.name = name;
  part.initialized = true;
  build_deque_mesh(body, part.mesh, {part_index, component_index, 0, true});
  part.component_indices.push_back(component_index);
  KestComponent& component = mesh.m_components.emplace_back();
  component.part_index = part_index;
  component.transformation = placement;
  return part_index;
}



// Starts from polygon faces because the strip needs each cap's whole loop. A ring vertex has at
// most four edges in its cap, plus one upright and one diagonal on the mantle, hence six. Fans
// would give the first corner of a 32-sided cap 33.
TestSolid make_strip_capped_cylinder(double radius, double height, int segments) {
  const TestSolid polygons = make_cylinder(radius, height, segments, FaceStyle::Polygons);
  TestSolid body = polygons;
  body.faces.clear();
  for (const TestFace& f : polygons.faces) {
    const bool cap = polygons.surfaces[static_cast<std::size_t>(f.surface)].type != Cylinder;
    for (std::vector<int>& t : cap ? zigzag_strip(f.loop) : fan(f.loop))
      body.faces.push_back({std::move(t), f.surface});
  }
  return body;
}

}  // namespace KestGeometryTest
