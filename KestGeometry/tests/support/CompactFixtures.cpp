/*
 * Turns test solids, given as points, surfaces and point-index loops, into one half-edge mesh and
 * converts that into a compact mesh. append_solid copies one solid and pairs twins inside it;
 * link_touching_solids then joins coincident elements of different solids, working from vertices
 * to half-edges to faces because each stage reads the one before. make_compact_mesh runs the
 * solids through append_solid twice, once into a part mesh of their own and once into the combined
 * mesh that is converted. The plate builder supplies solids whose top carries a slot or an
 * imprinted rectangle.
 */
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {


void require(bool condition, const std::string& what) {
  if (!condition) throw std::invalid_argument(what);
}

// Appends solid `index` to `mesh`: its surfaces (part and component = index), its points as
// vertices, its faces with their loops, twins between the solid's own half-edges and
// generator flags on mantle edges parallel to a cylinder axis.
void append_solid(const HoledTestSolid& solid, int index, DequeMesh& mesh) {
  const TestSolid& body = solid.body;
  // Both bases are read before anything is added, so they shift the solid's own indices past what
  // the mesh already holds: after a cube with 8 points, point 3 of the next solid becomes vertex
  // 11.
  const int surface_base = static_cast<int>(mesh.m_surfaces.size());
  const std::size_t vertex_base = mesh.m_vertices.size();
  for (std::size_t j = 0; j < body.surfaces.size(); ++j) {
    BrepSurfaceData copy(body.surfaces[j]);
    copy.part = index;
    copy.component = index;
    copy.local_index = static_cast<int>(j);
    mesh.add_surface_copy(copy);
  }
  for (const Vec3& p : body.points) mesh.add_vertex(p.x, p.y, p.z);

  // Keyed by the solid's own point indices and local to this call, so twins pair up only within
  // one solid, even where two solids touch.
  std::map<std::pair<int, int>, DequeHalfedge*> by_ends;
  for (std::size_t k = 0; k < body.faces.size(); ++k) {
    const TestFace& tf = body.faces[k];
    require(tf.surface >= 0 && static_cast<std::size_t>(tf.surface) < body.surfaces.size(),
            body.name + ": a face names no surface");
    DequeFace* face = mesh.add_face_on_surface(surface_base + tf.surface);
    const BrepSurfaceData& surface = mesh.m_surfaces[static_cast<std::size_t>(face->surface)];
    // Newell's normal sums over the whole loop, so a polygon on a curved surface gets one usable
    // normal even if its corners are not exactly coplanar.
    if (surface.type != Plane) face->normal = newell_normal(body.points, tf.loop);

    auto add_loop = [&](const std::vector<int>& loop) {
      require(!loop.empty(), body.name + ": an empty loop");
      std::vector<DequeHalfedge*> halfedges;
      for (const int v : loop) {
        require(v >= 0 && static_cast<std::size_t>(v) < body.points.size(),
                body.name + ": a loop names no point");
        DequeHalfedge* h = mesh.add_halfedge();
        // The points were added before the first face, so the origin can point straight at its
        // vertex. The first half-edge made at a vertex becomes the vertex's own entry.
        h->origin = &mesh.m_vertices[vertex_base + static_cast<std::size_t>(v)];
        h->face = face;
        if (h->origin->halfedge == nullptr) h->origin->halfedge = h;
        halfedges.push_back(h);
      }
      const std::size_t n = halfedges.size();
      for (std::size_t i = 0; i < n; ++i) {
        DequeHalfedge* h = halfedges[i];
        // The modulo closes the loop: with n = 4, half-edge 0 gets next 1 and prev 3, and
        // half-edge 3 gets next 0. Adding n before subtracting keeps the unsigned index from
        // wrapping below zero.
        h->next = halfedges[(i + 1) % n];
        h->prev = halfedges[(i + n - 1) % n];
        const int from = loop[i];
        const int to = loop[(i + 1) % n];
        // A directed edge may occur once per solid, hole loops included. A second use would leave
        // two candidates for one twin, so it throws; neighbouring faces must run along their
        // shared edge in opposite directions.
        require(by_ends.emplace(std::make_pair(from, to), h).second,
                body.name + ": an edge is used twice in the same direction");
        if (surface.type == Cylinder) {
          const Vec3 d = body.points[static_cast<std::size_t>(to)] -
                         body.points[static_cast<std::size_t>(from)];
          // The length test comes first so that a zero-length edge is never normalized. The
          // absolute value accepts both directions along the axis, and for a unit axis the limit
          // allows a tilt of about 0.08 degrees.
          h->generator = d.squared_length() > 0 &&
                         std::fabs(Vec3::dot(d.normalized(), surface.axis)) > 0.999999;
        }
      }
      return halfedges.front();
    };
    face->first = add_loop(tf.loop);
    // Holes are looked up by the face's position in body.faces and built by the same lambda as the
    // outline, so their half-edges join by_ends and find twins on the walls of the hole.
    const auto holes = solid.holes.find(static_cast<int>(k));
    if (holes != solid.holes.end()) {
      for (const std::vector<int>& hole : holes->second)
        face->inner_loops.push_back(add_loop(hole));
    }
  }
  // Runs after the last face, when both directions of a shared edge are in the map: 3 -> 5 finds 5
  // -> 3. An edge with no opposite gets no twin here, which leaves the solid open there.
  for (const auto& [ends, h] : by_ends) {
    const auto opposite = by_ends.find({ends.second, ends.first});
    if (opposite != by_ends.end()) h->twin = opposite->second;
  }
}

// Links the elements of different solids that coincide, as the contact imprint does.
void link_touching_solids(DequeMesh& mesh, const std::vector<int>& solid_of_vertex) {
  const std::size_t n = mesh.m_vertices.size();
  // Compares each vertex pair once and needs an entry in solid_of_vertex for every vertex. The
  // cost grows with the square of the vertex count, which suits small fixtures. Where three solids
  // meet at a corner, all three pairs are linked.
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (solid_of_vertex[a] == solid_of_vertex[b]) continue;
      if ((mesh.m_vertices[a].position - mesh.m_vertices[b].position).length() > 1e-9) continue;
      DequeVertex::link_related(mesh.m_vertices[a], mesh.m_vertices[b]);
    }
  }

  std::map<std::pair<int, int>, DequeHalfedge*> by_ends;
  // Keys are now mesh-wide vertex ids, so equal point indices of different solids no longer
  // collide.
  for (DequeHalfedge& h : mesh.m_halfedges) by_ends[{h.origin->id, h.next->origin->id}] = &h;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    const DequeVertex& from = *h.origin;
    const DequeVertex& to = *h.next->origin;
    // Looks for the coincident half-edge running the other way, hence the swapped order of the
    // partners. If 4 and 12 are partners and 5 and 13 are too, 4 -> 5 looks up 13 -> 12. The same
    // pair turns up again when the loop reaches 13 -> 12.
    for (const int to_partner : to.partners) {
      for (const int from_partner : from.partners) {
        const auto g = by_ends.find({to_partner, from_partner});
        if (g != by_ends.end()) DequeHalfedge::link_related(h, *g->second);
      }
    }
  }

  // Faces of different solids over the same partner groups become partners.
  auto group_of = [&](const DequeVertex& v) {
    // The smallest id among a vertex and its partners stands for the whole group: with 4 and 12 as
    // partners, both give 4. A vertex without partners stands for itself.
    int smallest = v.id;
    for (const int p : v.partners) smallest = std::min(smallest, p);
    return smallest;
  };
  std::map<std::vector<int>, std::vector<DequeFace*>> by_corners;
  for (DequeFace& f : mesh.m_faces) {
    std::vector<int> corners;
    std::vector<DequeHalfedge*> starts{f.first};
    // Hole corners belong to the key, so a ring face does not match a face that fills its outline.
    starts.insert(starts.end(), f.inner_loops.begin(), f.inner_loops.end());
    for (DequeHalfedge* start : starts) {
      DequeHalfedge* h = start;
      do {
        corners.push_back(group_of(*h->origin));
        h = h->next;
      } while (h != start);
    }
    // Touching faces run in opposite directions and may start at different corners. Sorting
    // removes both differences: 4, 5, 6, 7 and 7, 6, 5, 4 give the same key.
    std::sort(corners.begin(), corners.end());
    by_corners[corners].push_back(&f);
  }
  for (auto& [corners, faces] : by_corners) {
    for (DequeFace* f : faces) {
      for (DequeFace* g : faces) {
        // A partner of -1 means none yet, so a face takes at most one partner, the first match in
        // mesh order. The part test also keeps a face from being paired with itself.
        if (f->partner != -1 || g->partner != -1 || f->part == g->part) continue;
        f->partner = g->id;
        g->partner = f->id;
      }
    }
  }
}

// A plate from `corner` whose top has the x-y rectangle [inner_low, inner_high] either cut
// through (a slot) or as a face of its own (an imprint).
HoledTestSolid plate_with_rectangle(const Vec3& corner, double width, double depth, double thickness,
                                const Vec3& inner_low, const Vec3& inner_high, bool through,
                                FaceStyle style) {
  const double x0 = corner.x, x1 = corner.x + width;
  const double y0 = corner.y, y1 = corner.y + depth;
  const double z0 = corner.z, z1 = corner.z + thickness;
  // The comparisons are strict because a rectangle reaching the outline would leave no ring around
  // it. Only x and y of the inner corners count; their z is ignored.
  require(inner_low.x > x0 && inner_high.x < x1 && inner_low.y > y0 && inner_high.y < y1 &&
              inner_low.x < inner_high.x && inner_low.y < inner_high.y,
          "the rectangle must lie strictly inside the top");

  TestSolid body;
  body.name = through ? "slotted plate" : "imprinted plate";
  // Corners counter-clockwise about +z from the low corner: outer bottom 0..3, outer top
  // 4..7, inner top 8..11 and, for a slot, inner bottom 12..15.
  const std::array<std::array<double, 2>, 4> outer_xy = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  const std::array<std::array<double, 2>, 4> inner_xy = {{{inner_low.x, inner_low.y},
                                                          {inner_high.x, inner_low.y},
                                                          {inner_high.x, inner_high.y},
                                                          {inner_low.x, inner_high.y}}};
  for (const auto& p : outer_xy) body.points.emplace_back(p[0], p[1], z0);
  for (const auto& p : outer_xy) body.points.emplace_back(p[0], p[1], z1);
  for (const auto& p : inner_xy) body.points.emplace_back(p[0], p[1], z1);
  if (through) {
    for (const auto& p : inner_xy) body.points.emplace_back(p[0], p[1], z0);
  }
  // The modulo lets callers pass k + 1 for the next corner: outer(4, true) is 4 again. inner with
  // top false yields 12..15, points that exist only for a slot.
  auto outer = [](int k, bool top) { return (k % 4) + (top ? 4 : 0); };
  auto inner = [](int k, bool top) { return (k % 4) + (top ? 8 : 12); };
  auto add_plane = [&](const Vec3& origin, const Vec3& normal) {
    AnalyticalSurfaceData s;
    s.set_plane(origin, normal);
    s.index = static_cast<int>(body.surfaces.size());
    s.local_index = s.index;
    body.surfaces.push_back(s);
    return s.index;
  };

  HoledTestSolid result;
  // A ring face between an outer and an inner loop, both given counter-clockwise about the
  // face normal with corresponding corners: one face with a hole, or four quads.
  auto add_ring = [&](const std::array<int, 4>& o, const std::array<int, 4>& i, int surface) {
    if (style == FaceStyle::Polygons) {
      // The key is the index the face is about to receive, so it must be taken before push_back.
      // The inner corners are reversed because a hole runs against its outline: the top's hole is
      // 11, 10, 9, 8.
      result.holes[static_cast<int>(body.faces.size())] = {{i[3], i[2], i[1], i[0]}};
      body.faces.push_back({{o[0], o[1], o[2], o[3]}, surface});
      return;
    }
    for (int k = 0; k < 4; ++k) {
      // Quad k spans side k of both loops; for the top, k = 0 gives 4, 5, 9, 8 and k = 3 wraps to
      // 7, 4, 8, 11. Neighbouring quads run along their common spoke in opposite directions, as
      // twins require.
      const int m = (k + 1) % 4;
      body.faces.push_back({{o[k], o[m], i[m], i[k]}, surface});
    }
  };

  // The order of these calls fixes the surface numbers: bottom 0, top 1, outer sides 2..5 and, for
  // a slot, its walls 6..9.
  const int bottom = add_plane(Vec3(x0, y0, z0), Vec3(0, 0, -1));
  const int top = add_plane(Vec3(x0, y0, z1), Vec3(0, 0, 1));
  // Bottom: counter-clockwise about -z is 0, 3, 2, 1.
  if (through) {
    add_ring({outer(0, false), outer(3, false), outer(2, false), outer(1, false)},
             {inner(0, false), inner(3, false), inner(2, false), inner(1, false)}, bottom);
  } else {
    body.faces.push_back(
        {{outer(0, false), outer(3, false), outer(2, false), outer(1, false)}, bottom});
  }
  add_ring({outer(0, true), outer(1, true), outer(2, true), outer(3, true)},
           {inner(0, true), inner(1, true), inner(2, true), inner(3, true)}, top);
  if (!through) {
    // The imprint shares the top's surface but is a separate face. It runs 8 -> 9 where the ring
    // around it runs 9 -> 8, so the two become twins.
    body.faces.push_back({{inner(0, true), inner(1, true), inner(2, true), inner(3, true)}, top});
  }
  // Outer sides: -y, +x, +y, -x; each runs down from the top edge it shares.
  const std::array<Vec3, 4> side_normals = {Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0),
                                            Vec3(-1, 0, 0)};
  for (int k = 0; k < 4; ++k) {
    const int s = add_plane(body.points[static_cast<std::size_t>(outer(k, true))], side_normals[k]);
    // Side 0 is 5, 4, 0, 1: it runs 5 -> 4 against the top's 4 -> 5 and 0 -> 1 against the
    // bottom's 1 -> 0.
    body.faces.push_back(
        {{outer(k + 1, true), outer(k, true), outer(k, false), outer(k + 1, false)}, s});
  }
  if (through) {
    // Slot walls face into the slot: +y, -x, -y, +x.
    for (int k = 0; k < 4; ++k) {
      // The wall lies on the far side of the material from the outer side with the same k, so its
      // normal is the negated one. Wall 0 is 8, 9, 13, 12, running against the hole loops of top
      // and bottom.
      const int s =
          add_plane(body.points[static_cast<std::size_t>(inner(k, true))], -side_normals[k]);
      body.faces.push_back(
          {{inner(k, true), inner(k + 1, true), inner(k + 1, false), inner(k, false)}, s});
    }
  }
  if (style == FaceStyle::Triangles) {
    // Hole keys are face indices, which triangulation changes. Nothing is lost, since add_ring
    // built quads instead of holes for this style.
    result.holes.clear();
    body = body.triangulated();
  }
  result.body = std::move(body);
  return result;
}

}  // namespace

void build_combined_deque_mesh(const std::vector<HoledTestSolid>& solids, DequeMesh& mesh,
                               bool link_touching) {
  mesh.m_state = 2;
  mesh.m_initialized = true;
  std::vector<int> solid_of_vertex;
  for (std::size_t i = 0; i < solids.size(); ++i) {
    append_solid(solids[i], static_cast<int>(i), mesh);
    // resize fills only the new entries, so earlier vertices keep their solid: two cubes give 0
    // for vertices 0..7 and 1 for 8..15. This counts on an empty mesh at the start; vertices
    // already there would pass as solid 0.
    solid_of_vertex.resize(mesh.m_vertices.size(), static_cast<int>(i));
  }
  if (link_touching) link_touching_solids(mesh, solid_of_vertex);
}

KestMesh make_compact_mesh(const std::vector<TestSolid>& solids,
                           const CompactMeshOptions& options) {
  std::vector<HoledTestSolid> holed;
  for (const TestSolid& s : solids) holed.emplace_back(s);
  return make_compact_mesh(holed, options);
}

KestMesh make_compact_mesh(const std::vector<HoledTestSolid>& solids,
                           const CompactMeshOptions& options) {
  KestMesh mesh(80);
  mesh.m_name = "fixture";
  if (options.parts) {
    for (std::size_t i = 0; i < solids.size(); ++i) {
      const int index = static_cast<int>(i);
      KestPart& part = mesh.m_parts.emplace_back();
      part.id = index;
      part.name = solids[i].body.name;
      part.initialized = true;
      part.mesh.m_state = 2;
      part.mesh.m_initialized = true;
      // The part mesh holds this solid alone, so its vertices and surfaces count from 0 and no
      // links to touching solids are made in it.
      append_solid(solids[i], index, part.mesh);
      part.component_indices.push_back(index);
      KestComponent& component = mesh.m_components.emplace_back();
      component.part_index = index;
      component.parent_assembly = 0;
    }
    // Each component's global surface indices, as an import numbers them: the surfaces of
    // the solids one after another, which is also how the combined mesh numbers them.
    mesh.reset_part_index_lists();
    mesh.ensure_root_assembly(mesh.m_name);
  }

  DequeMesh combined;
  // Solids are appended in the same order as the parts above, so the part and component numbers on
  // the combined surfaces match the entries in mesh.
  build_combined_deque_mesh(solids, combined, options.link_touching);
  DequeMesh::CompactConversionReport report;
  const int result = combined.triangulate_into_mesh(mesh, &report);
  if (result != DequeMesh::kConversionDone) {
    throw std::runtime_error("fixture conversion failed: result " + std::to_string(result) + ", " +
                             std::to_string(report.broken_links) + " broken links, " +
                             std::to_string(report.untriangulated_faces.size()) +
                             " faces without triangles");
  }
  if (options.edge_fans) mesh.refresh_bounds_and_edge_fans(nullptr);
  return mesh;
}

HoledTestSolid make_slotted_plate(const Vec3& corner, double width, double depth, double thickness,
                              const Vec3& inner_low, const Vec3& inner_high, FaceStyle style) {
  return plate_with_rectangle(corner, width, depth, thickness, inner_low, inner_high, true, style);
}

HoledTestSolid make_imprinted_plate(const Vec3& corner, double width, double depth, double thickness,
                                const Vec3& inner_low, const Vec3& inner_high, FaceStyle style) {
  return plate_with_rectangle(corner, width, depth, thickness, inner_low, inner_high, false, style);
}

KestMesh compact_box() { return make_compact_mesh({make_cube(1.0)}); }

KestMesh compact_two_boxes_apart() {
  return make_compact_mesh({make_cube(1.0), make_box(Vec3(3, 0, 0), Vec3(4, 1, 1))});
}

KestMesh compact_slotted_plate(FaceStyle style) {
  return make_compact_mesh(
      {make_slotted_plate(Vec3(0, 0, 0), 10, 6, 1, Vec3(3, 2, 0), Vec3(7, 4, 0), style)});
}

KestMesh compact_box_on_plate(FaceStyle style) {
  // The box bottom at z = 1 covers the imprinted rectangle corner for corner, which is what links
  // the two solids. Both take the same style, since a quad and a triangle never have equal corner
  // keys.
  return make_compact_mesh(
      {make_imprinted_plate(Vec3(0, 0, 0), 10, 10, 1, Vec3(3, 3, 0), Vec3(6, 6, 0), style),
       HoledTestSolid(make_box(Vec3(3, 3, 1), Vec3(6, 6, 4), style))});
}

KestMesh compact_faceted_cylinder(int segments, FaceStyle style) {
  return make_compact_mesh({make_cylinder(5.0, 10.0, segments, style)});
}

}  // namespace KestGeometryTest
