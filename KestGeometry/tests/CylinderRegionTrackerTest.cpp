// The cylinder surface passes with their faces tracked in groups give, face for face, the
// surfaces, flags, surface records and observer calls of the plain passes, kept here as the
// reference: every split walks the faces still joined and moves them one by one.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/Cylinders/CylinderRegionTracker.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// ---------------------------------------------------------------------------------------
// The plain passes: face by face, with the face sets kept in step at every split.

std::vector<DequeHalfedge*> plain_outer_loop(const DequeFace& f) {
  std::vector<DequeHalfedge*> loop;
  walk_loop(f.first, 100000, [&](DequeHalfedge& h) { loop.push_back(&h); });
  return loop;
}

std::pair<DequeHalfedge*, DequeHalfedge*> plain_generator_sides(
    const std::vector<DequeHalfedge*>& loop) {
  const std::size_t n = loop.size();
  std::size_t i1 = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (loop[i]->generator) {
      i1 = i;
      break;
    }
  }
  if (i1 == n) return {nullptr, nullptr};
  for (std::size_t i2 = i1 + 1; i2 < n; ++i2) {
    if (!loop[i2]->generator) continue;
    bool between = false;
    for (std::size_t k = i1 + 1; k < i2 && !between; ++k) between = !loop[k]->generator;
    bool around = false;
    for (std::size_t k = i2 + 1; k < n + i1 && !around; ++k) around = !loop[k % n]->generator;
    if (between && around) return {loop[i1], loop[i2]};
  }
  return {nullptr, nullptr};
}

void plain_split(DequeMesh& m, DequeHalfedge* h, int a, ContactSurfaceContext* context) {
  if (h == nullptr || h->face == nullptr || a < 0 ||
      static_cast<std::size_t>(a) >= m.m_surfaces.size()) {
    return;
  }
  const int t = static_cast<int>(m.m_surfaces.size());
  std::set<int> region;
  std::vector<DequeFace*> stack{h->face};
  std::set<int> expanded;
  while (!stack.empty()) {
    DequeFace* f = stack.back();
    stack.pop_back();
    if (!expanded.insert(f->id).second) continue;
    if (f->surface == a) {
      region.insert(f->id);
      f->surface = t;
      m.m_surfaces[static_cast<std::size_t>(a)].faces.erase(f->id);
    }
    for (DequeHalfedge* e : plain_outer_loop(*f)) {
      if (!e->generator || e->twin == nullptr || e->twin->face == nullptr) continue;
      if (e->twin->face->surface == a) stack.push_back(e->twin->face);
    }
  }
  if (region.empty()) return;
  const int copy = m.add_surface_copy(m.m_surfaces[static_cast<std::size_t>(a)]);
  BrepSurfaceData& T = m.m_surfaces[static_cast<std::size_t>(copy)];
  T.faces = region;
  if (context != nullptr) {
    context->note_surface_split(T, a);
    context->note_surface_done(m.m_surfaces[static_cast<std::size_t>(a)]);
  }
}

void plain_reconcile(DequeMesh& m, int surface, ContactSurfaceContext* context) {
  const std::set<int> ids = m.m_surfaces.at(static_cast<std::size_t>(surface)).faces;
  auto valid = [&m](int s) { return s >= 0 && static_cast<std::size_t>(s) < m.m_surfaces.size(); };
  for (const int id : ids) {
    if (static_cast<std::size_t>(id) >= m.m_faces.size() || m.is_face_id_deleted(id)) continue;
    for (DequeHalfedge* c : plain_outer_loop(m.m_faces[static_cast<std::size_t>(id)])) {
      const double d = m.edge_arc_length_on_cylinder(*c);
      if (d < 1e-10) {
        c->generator = true;
        continue;
      }
      if (!c->generator) continue;
      const Vec3 dc = c->direction();
      auto runs_back = [&](const DequeHalfedge* n) {
        return has_ends(n) && n->generator && d > m.edge_arc_length_on_cylinder(*n) &&
               Vec3::dot(dc, n->direction()) < 0;
      };
      if (runs_back(c->next) || runs_back(c->prev)) {
        c->generator = false;
        const DequeFace* across = c->face_across();
        if (across != nullptr && c->face != nullptr && across->surface == c->face->surface) {
          c->twin->generator = false;
          plain_split(m, c->twin, across->surface, context);
        }
      }
      const DequeFace* across = c->face_across();
      if (d > 1e-5 && is_cylinder_face(across) && c->face != nullptr &&
          across->surface != c->face->surface && valid(across->surface) &&
          valid(c->face->surface) && m.edge_arc_length_on_cylinder(*c->twin) <= 1e-5) {
        const Vec3& own = m.m_surfaces[static_cast<std::size_t>(c->face->surface)].axis;
        const Vec3& other = m.m_surfaces[static_cast<std::size_t>(across->surface)].axis;
        if (std::fabs(Vec3::dot(own, other)) >= 0.95) c->generator = false;
      }
    }
  }
}

void plain_detach(DequeMesh& m, const std::vector<DequeFace*>& faces,
                  ContactSurfaceContext* context) {
  for (DequeFace* F : faces) {
    if (F == nullptr) continue;
    const int a = F->surface;
    const auto [g1, g2] = plain_generator_sides(plain_outer_loop(*F));
    F->detach_to_free_form_surface(m);
    if (g2 == nullptr) continue;
    const DequeFace* beyond1 = g1->face_across();
    const DequeFace* beyond2 = g2->face_across();
    if (beyond1 != nullptr && beyond2 != nullptr && beyond1->surface == a &&
        beyond2->surface == a) {
      plain_split(m, g2->twin, a, context);
    }
  }
}

void plain_snap(DequeMesh& m, int surface, ContactSurfaceContext* context) {
  const BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(surface)];
  std::vector<DequeFace*> off;
  const std::vector<int> ids(S.faces.begin(), S.faces.end());
  for (const int id : ids) {
    DequeFace& F = m.m_faces[static_cast<std::size_t>(id)];
    for (DequeHalfedge* h : plain_outer_loop(F)) {
      if (h->origin == nullptr) continue;
      m.snap_vertex_to_surface(*h->origin, S);
      if (distance_to_surface(h->origin->position, S) > 1e-5) off.push_back(&F);
    }
  }
  plain_detach(m, off, context);
}

void plain_check_surface(DequeMesh& m, int surface, ContactSurfaceContext* context) {
  const BrepSurfaceData& S = m.m_surfaces[static_cast<std::size_t>(surface)];
  if (S.faces.empty() || S.type != Cylinder) return;
  m.prune_cylinder_face_set(surface);
  plain_reconcile(m, surface, context);
  plain_detach(m, m.collect_bad_cylinder_faces(surface), context);
  if (!S.faces.empty() && S.type == Cylinder) plain_snap(m, surface, context);
}

void plain_check_surfaces(DequeMesh& m) {
  for (std::size_t k = 0; k < m.m_surfaces.size(); ++k) {
    plain_check_surface(m, static_cast<int>(k), nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// What the passes leave behind, compared field by field.

std::string mesh_difference(const DequeMesh& a, const DequeMesh& b) {
  std::ostringstream out;
  if (a.m_surfaces.size() != b.m_surfaces.size()) {
    out << "surface count " << a.m_surfaces.size() << " vs " << b.m_surfaces.size() << "; ";
  }
  for (std::size_t k = 0; k < std::min(a.m_surfaces.size(), b.m_surfaces.size()); ++k) {
    const BrepSurfaceData& s = a.m_surfaces[k];
    const BrepSurfaceData& t = b.m_surfaces[k];
    if (s.faces != t.faces) out << "faces of surface " << k << "; ";
    if (s.type != t.type || s.index != t.index || s.radius != t.radius ||
        s.reversed != t.reversed || s.attribute != t.attribute || s.part != t.part ||
        s.component != t.component || s.local_index != t.local_index || s.net != t.net ||
        s.source_ids != t.source_ids || s.origin.x != t.origin.x || s.origin.y != t.origin.y ||
        s.origin.z != t.origin.z || s.axis.x != t.axis.x || s.axis.y != t.axis.y ||
        s.axis.z != t.axis.z || s.reference.x != t.reference.x || s.reference.y != t.reference.y ||
        s.reference.z != t.reference.z) {
      out << "record of surface " << k << "; ";
    }
  }
  for (std::size_t f = 0; f < a.m_faces.size(); ++f) {
    const DequeFace& F = a.m_faces[f];
    const DequeFace& G = b.m_faces[f];
    if (F.surface != G.surface) {
      out << "face " << f << " on " << F.surface << " vs " << G.surface << "; ";
    }
    if (F.surface_type != G.surface_type || F.partner != G.partner) {
      out << "type or partner of face " << f << "; ";
    }
  }
  for (std::size_t h = 0; h < a.m_halfedges.size(); ++h) {
    if (a.m_halfedges[h].generator != b.m_halfedges[h].generator) {
      out << "flag of half-edge " << h << "; ";
    }
  }
  for (std::size_t v = 0; v < a.m_vertices.size(); ++v) {
    const Vec3& p = a.m_vertices[v].position;
    const Vec3& q = b.m_vertices[v].position;
    if (p.x != q.x || p.y != q.y || p.z != q.z) out << "vertex " << v << "; ";
  }
  return out.str();
}

// ---------------------------------------------------------------------------------------
// Fixtures: faceted cylinders of `segments` quads per gap between flat rings, as quads or
// with every quad cut into two triangles along the diagonal from ring k vertex i to ring
// k + 1 vertex i + 1.

struct Ring {
  int segments = 16;
  int gaps = 1;
  bool triangles = true;
};

std::vector<double> ring_heights(int gaps) {
  std::vector<double> heights;
  for (int k = 0; k <= gaps; ++k) heights.push_back(static_cast<double>(k));
  return heights;
}

void build_faceted(DequeMesh& mesh, const Ring& r) {
  const int n = r.segments;
  std::vector<std::vector<int>> mantle;
  for (int k = 0; k < r.gaps; ++k) {
    for (int i = 0; i < n; ++i) {
      const int b0 = ring_vertex(k, i, n), b1 = ring_vertex(k, i + 1, n);
      const int t0 = ring_vertex(k + 1, i, n), t1 = ring_vertex(k + 1, i + 1, n);
      if (r.triangles) {
        mantle.push_back({b0, b1, t1});
        mantle.push_back({b0, t1, t0});
      } else {
        mantle.push_back({b0, b1, t1, t0});
      }
    }
  }
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings(ring_heights(r.gaps), n), n, mantle), mesh);
}

// Both half-edges of every diagonal: first the lower triangle's (up the diagonal), then the
// upper triangle's.
std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>> diagonals(DequeMesh& mesh, const Ring& r) {
  std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>> out;
  if (!r.triangles) return out;
  const int n = r.segments;
  for (int k = 0; k < r.gaps; ++k) {
    for (int i = 0; i < n; ++i) {
      DequeHalfedge* up = find_edge(mesh, ring_vertex(k, i, n), ring_vertex(k + 1, i + 1, n));
      out.emplace_back(up, up->twin);
    }
  }
  return out;
}

// The half-edges of the mantle's faces.
std::vector<DequeHalfedge*> mantle_edges(DequeMesh& mesh) {
  std::vector<DequeHalfedge*> out;
  for (DequeFace& f : mesh.m_faces) {
    if (f.surface_type != Cylinder) continue;
    for (DequeHalfedge* h : plain_outer_loop(f)) out.push_back(h);
  }
  return out;
}

// Flag settings applied after building.
struct FlagPattern {
  std::string name;
  std::function<void(DequeMesh&, const Ring&)> apply;
};

std::vector<FlagPattern> flag_patterns() {
  auto each_diagonal = [](std::function<void(int, DequeHalfedge*, DequeHalfedge*)> set) {
    return [set](DequeMesh& m, const Ring& r) {
      int i = 0;
      for (auto [lower, upper] : diagonals(m, r)) set(i++, lower, upper);
    };
  };
  return {
      {"as built", [](DequeMesh&, const Ring&) {}},
      {"diagonals flagged on both sides",
       each_diagonal([](int, DequeHalfedge* lo, DequeHalfedge* up) {
         lo->generator = true;
         up->generator = true;
       })},
      {"diagonals flagged on the lower side",
       each_diagonal([](int, DequeHalfedge* lo, DequeHalfedge*) { lo->generator = true; })},
      {"diagonals flagged on the upper side",
       each_diagonal([](int, DequeHalfedge*, DequeHalfedge* up) { up->generator = true; })},
      {"every third diagonal flagged",
       each_diagonal([](int i, DequeHalfedge* lo, DequeHalfedge* up) {
         lo->generator = i % 3 == 0;
         up->generator = i % 3 == 0;
       })},
      {"generators unflagged, diagonals flagged",
       [](DequeMesh& m, const Ring& r) {
         for (DequeHalfedge* h : mantle_edges(m)) h->generator = false;
         for (auto [lower, upper] : diagonals(m, r)) {
           lower->generator = true;
           upper->generator = true;
         }
       }},
      {"generators flagged on one side, diagonals flagged",
       [](DequeMesh& m, const Ring& r) {
         for (DequeHalfedge* h : mantle_edges(m)) {
           if (h->generator && h->twin != nullptr && h->twin->generator) h->twin->generator = false;
         }
         for (auto [lower, upper] : diagonals(m, r)) {
           lower->generator = true;
           upper->generator = true;
         }
       }},
      {"generators and diagonals flagged on both sides",
       [](DequeMesh& m, const Ring& r) {
         for (DequeHalfedge* h : mantle_edges(m)) {
           if (h->twin != nullptr && m.edge_arc_length_on_cylinder(*h) < 1e-10) {
             h->generator = true;
             h->twin->generator = true;
           }
         }
         for (auto [lower, upper] : diagonals(m, r)) {
           lower->generator = true;
           upper->generator = true;
         }
       }},
      {"every mantle flag drawn at random",
       [](DequeMesh& m, const Ring&) {
         std::mt19937 draw(71);
         for (DequeHalfedge* h : mantle_edges(m)) h->generator = (draw() & 1u) != 0;
       }},
  };
}

// The mantle before the passes: the whole ring, or a partial ring (some faces already
// free-form).
struct Layout {
  std::string name;
  Ring ring;
  std::vector<int> free_form;
};

std::vector<Layout> layouts() {
  return {
      {"12 quads", {12, 1, false}, {}},
      {"16 triangulated quads", {16, 1, true}, {}},
      {"17 triangulated quads", {17, 1, true}, {}},
      {"64 triangulated quads", {64, 1, true}, {}},
      {"two bands of 24 triangulated quads", {24, 2, true}, {}},
      {"40 quads", {40, 1, false}, {}},
      {"partial ring of 40 triangulated quads", {40, 1, true}, {0, 1}},
      {"ring of 40 triangulated quads with three gaps", {40, 1, true}, {10, 41, 70}},
      {"two bands of 20 quads with gaps", {20, 2, false}, {3, 24, 25}},
      // Enough half-edges for the comparisons to be made up front on all threads.
      {"800 triangulated quads", {800, 1, true}, {}},
  };
}

void build_layout(DequeMesh& mesh, const Layout& l, const FlagPattern& flags) {
  build_faceted(mesh, l.ring);
  for (const int f : l.free_form) face(mesh, f).detach_to_free_form_surface(mesh);
  flags.apply(mesh, l.ring);
}

TEST(CylinderRegionTracker, SurfaceChecksEqualThePlainPasses) {
  int split_cases = 0;
  for (const Layout& l : layouts()) {
    for (const FlagPattern& flags : flag_patterns()) {
      const std::string name = l.name + ", " + flags.name;
      DequeMesh tracked;
      DequeMesh plain;
      build_layout(tracked, l, flags);
      build_layout(plain, l, flags);
      // One mantle vertex on the axis: the snap cannot bring it back, its faces are detached.
      if (l.ring.segments > 30) {
        vertex(tracked, 5).position = Vec3(0, 0, 0);
        vertex(plain, 5).position = Vec3(0, 0, 0);
      }
      EXPECT_TRUE(tracked.check_cylinder_surfaces()) << name;
      plain_check_surfaces(plain);
      EXPECT_EQ(mesh_difference(tracked, plain), "") << name;
      if (tracked.m_surfaces.size() > 3 + l.free_form.size()) ++split_cases;
    }
  }
  EXPECT_GE(split_cases, 40);
}

// A ring large enough for the faces' orientations to be worked out ahead on all threads once
// the flags split the mantle, some of its faces folded over by vertices slid round the axis
// (they stay on the cylinder, so the snap moves nothing): the faces found turned are the plain
// passes' faces, whichever surface the split moved them to.
TEST(CylinderRegionTracker, LargeRingWithFoldedFacesEqualsThePlainPasses) {
  const Ring ring{2100, 1, true};
  struct Case {
    std::string name;
    std::string flags;      // one of flag_patterns()
    std::vector<int> slid;  // top-ring indices slid one and a half segments round the axis
  };
  std::vector<int> spread;
  for (int i = 7; i < ring.segments; i += 150) spread.push_back(i);
  const Case cases[] = {
      {"as built", "as built", {}},
      {"as built, folded faces", "as built", spread},
      {"split at every third diagonal", "every third diagonal flagged", {}},
      {"split at every third diagonal, folded faces", "every third diagonal flagged", spread},
      {"random flags, folded faces", "every mantle flag drawn at random", spread},
      // The first cut leaves the ring joined round the other way: the second triangle of that
      // quad finds its diagonal cleared from across and nothing left to cut.
      {"cut at every diagonal of a joined ring", "generators and diagonals flagged on both sides",
       {}},
  };
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  for (const Case& c : cases) {
    FlagPattern flags;
    for (const FlagPattern& f : flag_patterns()) {
      if (f.name == c.flags) flags = f;
    }
    ASSERT_TRUE(flags.apply) << c.name;
    DequeMesh checked;
    DequeMesh plain;
    for (DequeMesh* m : {&checked, &plain}) {
      build_faceted(*m, ring);
      flags.apply(*m, ring);
      for (const int i : c.slid) {
        Vec3& p = vertex(*m, ring_vertex(1, i, ring.segments)).position;
        const double r = std::hypot(p.x, p.y);
        const double angle = std::atan2(p.y, p.x) + 3.0 * M_PI / ring.segments;
        p = Vec3(r * std::cos(angle), r * std::sin(angle), p.z);
      }
    }
    EXPECT_TRUE(checked.check_cylinder_surfaces()) << c.name;
    plain_check_surfaces(plain);
    EXPECT_EQ(mesh_difference(checked, plain), "") << c.name;
    int free_form = 0;
    for (const DequeFace& f : checked.m_faces) free_form += f.surface_type == Freeform ? 1 : 0;
    if (c.slid.empty()) {
      EXPECT_EQ(free_form, 0) << c.name;
    } else {
      EXPECT_GE(free_form, static_cast<int>(c.slid.size())) << c.name;
    }
  }
  omp_set_num_threads(threads);
}

// Face normals that differ in any bit.
std::string normal_difference(const DequeMesh& a, const DequeMesh& b) {
  std::ostringstream out;
  for (std::size_t f = 0; f < std::min(a.m_faces.size(), b.m_faces.size()); ++f) {
    const Vec3& n = a.m_faces[f].normal;
    const Vec3& o = b.m_faces[f].normal;
    if (n.x != o.x || n.y != o.y || n.z != o.z) out << "normal of face " << f << "; ";
  }
  return out.str();
}

// The mesh-wide check keeps what the check of a surface found out (normals, arc comparisons)
// for the surfaces split off it later: with several cylinder surfaces, alike or not, and with
// vertices that the snap moves on the way, it leaves what the plain passes leave.
TEST(CylinderRegionTracker, MeshWideCheckEqualsThePlainPassesOnSeveralCylinders) {
  // Mantle faces [from, to) move to a new copy of the mantle surface, changed by `change`.
  struct Move {
    int from = 0;
    int to = 0;
    std::function<void(BrepSurfaceData&)> change;
  };
  struct Case {
    std::string name;
    Ring ring;
    std::vector<Move> moves;
    std::vector<int> pushed;  // mantle vertices pushed 1e-4 off the mantle: the snap moves them
  };
  auto every = [](int step, int count) {
    std::vector<int> ids;
    for (int v = 1; v < count; v += step) ids.push_back(v);
    return ids;
  };
  auto alike = [](BrepSurfaceData&) {};
  auto wider = [](double by) { return [by](BrepSurfaceData& S) { S.radius += by; }; };
  auto shifted = [](BrepSurfaceData& S) { S.origin.z += 1e-9; };
  const Case cases[] = {
      {"one cylinder, a vertex pushed off", {40, 1, true}, {}, {5}},
      {"one cylinder, vertices pushed off in both bands", {24, 2, true}, {}, {5, 30, 52}},
      {"one cylinder, every third vertex pushed off", {40, 1, true}, {}, every(3, 80)},
      {"one cylinder, every vertex pushed off", {16, 1, true}, {}, every(1, 32)},
      {"quads, every other vertex pushed off", {20, 2, false}, {}, every(2, 60)},
      {"two halves alike", {40, 1, true}, {{40, 80, alike}}, {}},
      {"two halves of different radius", {40, 1, true}, {{40, 80, wider(1e-9)}}, {}},
      {"two halves of different radius, a vertex pushed off",
       {40, 1, true},
       {{40, 80, wider(1e-9)}},
       {5}},
      {"five surfaces, four geometries",
       {48, 1, true},
       {{10, 30, wider(1e-9)}, {30, 50, shifted}, {50, 70, wider(2e-9)}, {70, 96, alike}},
       {}},
      {"five surfaces, four geometries, vertices pushed off",
       {48, 1, true},
       {{10, 30, wider(1e-9)}, {30, 50, shifted}, {50, 70, wider(2e-9)}, {70, 96, alike}},
       every(4, 96)},
      {"quads in two bands of different radius", {20, 2, false}, {{20, 40, wider(1e-9)}}, {7}},
  };
  int moved_cases = 0;
  for (const Case& c : cases) {
    for (const FlagPattern& flags : flag_patterns()) {
      const std::string name = c.name + ", " + flags.name;
      DequeMesh checked;
      DequeMesh plain;
      for (DequeMesh* m : {&checked, &plain}) {
        build_faceted(*m, c.ring);
        flags.apply(*m, c.ring);
        for (const Move& move : c.moves) {
          const int t = m->add_surface_copy(m->m_surfaces[kRingMantle]);
          BrepSurfaceData& T = m->m_surfaces[static_cast<std::size_t>(t)];
          T.faces.clear();
          move.change(T);
          for (int f = move.from; f < move.to; ++f) {
            DequeFace& F = face(*m, f);
            if (F.surface != kRingMantle) continue;
            m->m_surfaces[kRingMantle].faces.erase(F.id);
            F.surface = t;
            T.faces.insert(F.id);
          }
        }
        for (const int v : c.pushed) {
          Vec3& p = vertex(*m, v).position;
          p = Vec3(p.x * 1.0001, p.y * 1.0001, p.z);
        }
      }
      const std::vector<Vec3> before = [&checked] {
        std::vector<Vec3> positions;
        for (const DequeVertex& v : checked.m_vertices) positions.push_back(v.position);
        return positions;
      }();
      EXPECT_TRUE(checked.check_cylinder_surfaces()) << name;
      plain_check_surfaces(plain);
      EXPECT_EQ(mesh_difference(checked, plain), "") << name;
      EXPECT_EQ(normal_difference(checked, plain), "") << name;
      for (std::size_t v = 0; v < before.size(); ++v) {
        const Vec3& p = checked.m_vertices[v].position;
        if (p.x != before[v].x || p.y != before[v].y) {
          ++moved_cases;
          break;
        }
      }
    }
  }
  // The snap moved vertices in every case that pushed some off.
  EXPECT_GE(moved_cases, 5 * static_cast<int>(flag_patterns().size()));
}

TEST(CylinderRegionTracker, FlagPassAloneEqualsThePlainPass) {
  for (const Layout& l : layouts()) {
    for (const FlagPattern& flags : flag_patterns()) {
      const std::string name = l.name + ", " + flags.name;
      DequeMesh tracked;
      DequeMesh plain;
      build_layout(tracked, l, flags);
      build_layout(plain, l, flags);
      tracked.reconcile_generator_flags(kRingMantle, nullptr);
      plain_reconcile(plain, kRingMantle, nullptr);
      EXPECT_EQ(mesh_difference(tracked, plain), "") << name;
    }
  }
}

// Faces detached in turn: each may split off what lies beyond its second generator side, from
// whatever the earlier detaches left.
TEST(CylinderRegionTracker, DetachedFacesEqualThePlainPass) {
  struct Case {
    std::string name;
    Ring ring;
    std::function<std::vector<int>(int faces)> list;
  };
  const Case cases[] = {
      {"every third quad",
       {48, 1, false},
       [](int n) {
         std::vector<int> ids;
         for (int f = 0; f < n; f += 3) ids.push_back(f);
         return ids;
       }},
      {"every quad, last first",
       {20, 1, false},
       [](int n) {
         std::vector<int> ids;
         for (int f = n - 1; f >= 0; --f) ids.push_back(f);
         return ids;
       }},
      {"quads in both bands, some twice",
       {24, 2, false},
       [](int) { return std::vector<int>{5, 30, 5, 17, 40, 41, 0, 47, 30}; }},
      {"neighbouring quads",
       {32, 1, false},
       [](int) {
         return std::vector<int>{7, 8, 9, 20, 21};
       }},
      {"triangles",
       {20, 1, true},
       [](int) {
         return std::vector<int>{0, 1, 7, 22, 39};
       }},
  };
  for (const Case& c : cases) {
    for (const bool one_sided : {false, true}) {
      const std::string name = c.name + (one_sided ? ", one-sided generators" : "");
      DequeMesh tracked;
      DequeMesh plain;
      build_faceted(tracked, c.ring);
      build_faceted(plain, c.ring);
      const int mantle = c.ring.segments * c.ring.gaps * (c.ring.triangles ? 2 : 1);
      std::vector<DequeFace*> tracked_list;
      std::vector<DequeFace*> plain_list;
      for (const int f : c.list(mantle)) {
        tracked_list.push_back(&face(tracked, f));
        plain_list.push_back(&face(plain, f));
      }
      if (one_sided) {
        for (DequeMesh* m : {&tracked, &plain}) {
          for (DequeHalfedge* h : mantle_edges(*m)) {
            if (h->origin->id % 4 == 1 && h->twin != nullptr) h->twin->generator = false;
          }
        }
      }
      tracked.detach_cylinder_faces(tracked_list, nullptr);
      plain_detach(plain, plain_list, nullptr);
      EXPECT_EQ(mesh_difference(tracked, plain), "") << name;
      EXPECT_GT(tracked.m_surfaces.size(), 4u) << name;
    }
  }
}

// With an observer the passes act face by face; the observer hears the same splits.
TEST(CylinderRegionTracker, ObservedChecksTellTheSameSplits) {
  Layout l{"64 triangulated quads", {64, 1, true}, {}};
  const FlagPattern flags = flag_patterns()[1];
  DequeMesh tracked;
  DequeMesh plain;
  build_layout(tracked, l, flags);
  build_layout(plain, l, flags);
  RecordingContext heard;
  RecordingContext expected;
  tracked.check_cylinder_surface(kRingMantle, &heard, 0);
  plain_check_surface(plain, kRingMantle, &expected);
  EXPECT_EQ(mesh_difference(tracked, plain), "");
  EXPECT_EQ(heard.splits, expected.splits);
  EXPECT_EQ(heard.done, expected.done);
  EXPECT_EQ(heard.splits.size(), 64u);
}

// The groups stand in only where they can keep the plain passes' result, on a ring small
// enough for one thread and on one whose links are worked out on all threads.
TEST(CylinderRegionTracker, TracksOnlyFaceSetsItCanKeepExact) {
  struct Case {
    std::string name;
    Ring ring;
    std::function<void(DequeMesh&, int caps)> edit;  // caps: the first cap's face id
    bool with_context;
    bool tracked;
  };
  auto none = [](DequeMesh&, int) {};
  const Case cases[] = {
      {"fewer faces than the threshold", {15, 1, false}, none, false, false},
      {"observed", {16, 1, true}, none, true, false},
  };
  const Case on_both[] = {
      {"ring of triangulated quads", {}, none, false, true},
      {"a cap on the mantle outside its face set",
       {},
       [](DequeMesh& m, int caps) { face(m, caps).surface = kRingMantle; },
       false,
       false},
      {"a face of the set on another surface",
       {},
       [](DequeMesh& m, int) { face(m, 3).surface = kRingTop; },
       false,
       false},
      {"the last face of the set on another surface",
       {},
       [](DequeMesh& m, int caps) { face(m, caps - 1).surface = kRingTop; },
       false,
       false},
      {"a face with a hole",
       {},
       [](DequeMesh& m, int caps) { face(m, 3).inner_loops.push_back(face(m, caps + 1).first); },
       false,
       false},
      {"a loop that does not close",
       {},
       [](DequeMesh& m, int) { face(m, 4).first->next = nullptr; },
       false,
       false},
      {"a deleted face in the set",
       {},
       [](DequeMesh& m, int caps) { m.m_deleted_faces.insert({caps / 2 + 1}); },
       false,
       false},
      {"deleted faces after the set's, none in it",
       {},
       [](DequeMesh& m, int caps) {
         m.m_deleted_faces.insert({caps, caps + 1});
       },
       false,
       true},
      {"two half-edges of one id",
       {},
       [](DequeMesh& m, int caps) { face(m, caps / 3).first->id = face(m, 5).first->next->id; },
       false,
       false},
      {"a twin that does not point back",
       {},
       [](DequeMesh& m, int caps) {
         // The side shared with the next triangulated quad.
         DequeHalfedge* h = face(m, caps / 2).first->next;
         h->twin->twin = h->twin->next;
       },
       false,
       false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // 2,100 segments give 4,200 mantle faces and 12,600 outer-loop half-edges, enough for both
  // to be shared out.
  for (const int segments : {16, 2100}) {
    for (Case c : on_both) {
      c.name += " of " + std::to_string(segments) + " segments";
      c.ring.segments = segments;
      all.push_back(c);
    }
  }
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  for (const Case& c : all) {
    // Made from the face set itself and from its ids as the pruning lists them.
    for (const bool from_ids : {false, true}) {
      DequeMesh mesh;
      build_faceted(mesh, c.ring);
      c.edit(mesh, c.ring.segments * (c.ring.triangles ? 2 : 1));
      const std::set<int>& set = mesh.m_surfaces[kRingMantle].faces;
      const KestUtil::RecycledVector<int> ids(set.begin(), set.end());
      RecordingContext context;
      CylinderRegionTracker tracker(mesh, kRingMantle, c.with_context ? &context : nullptr, nullptr,
                                    from_ids ? &ids : nullptr);
      EXPECT_EQ(tracker.tracking(), c.tracked) << c.name << (from_ids ? ", from ids" : "");
    }
  }
  omp_set_num_threads(threads);
  // A listed face off the surface.
  DequeMesh mesh;
  build_faceted(mesh, {16, 1, true});
  const std::vector<DequeFace*> listed{&face(mesh, 0), &face(mesh, 32)};
  CylinderRegionTracker tracker(mesh, kRingMantle, nullptr, &listed);
  EXPECT_FALSE(tracker.tracking());
}

// The tracker lists each face's outer loop as the face has it, and keeps the lists after it
// has written the face sets back; a surface left whole gets its face set back unchanged. The
// larger ring's loops are listed on all threads.
TEST(CylinderRegionTracker, ListsOuterLoopsAndWritesFaceSetsBack) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  for (const int segments : {16, 2100}) {
    DequeMesh mesh;
    build_faceted(mesh, {segments, 1, true});
    const std::set<int> before = mesh.m_surfaces[kRingMantle].faces;
    CylinderRegionTracker tracker(mesh, kRingMantle, nullptr);
    ASSERT_TRUE(tracker.tracking()) << segments;
    tracker.finish();
    EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, before);
    ASSERT_EQ(tracker.faces().size(), before.size());
    for (std::size_t s = 0; s < tracker.faces().size(); ++s) {
      const std::span<DequeHalfedge* const> listed = tracker.outer_loop(s);
      ASSERT_EQ(std::vector<DequeHalfedge*>(listed.begin(), listed.end()),
                plain_outer_loop(*tracker.faces()[s]))
          << "face " << tracker.faces()[s]->id << " of " << segments << " segments";
    }
  }
  omp_set_num_threads(threads);
}

// A long ring cut at every diagonal, the case that made the plain passes slow: every cut
// takes the smaller side off, and the result is still the plain one.
TEST(CylinderRegionTracker, RingCutAtEveryDiagonalEqualsThePlainPass) {
  const Ring r{300, 1, true};
  DequeMesh tracked;
  DequeMesh plain;
  for (DequeMesh* m : {&tracked, &plain}) {
    build_faceted(*m, r);
    for (auto [lower, upper] : diagonals(*m, r)) {
      lower->generator = true;
      upper->generator = true;
    }
  }
  tracked.reconcile_generator_flags(kRingMantle, nullptr);
  plain_reconcile(plain, kRingMantle, nullptr);
  EXPECT_EQ(mesh_difference(tracked, plain), "");
  EXPECT_GT(tracked.m_surfaces.size(), 250u);
  const std::vector<std::string> problems = check_deque_mesh(tracked);
  EXPECT_TRUE(problems.empty()) << describe(problems);
}

// A flag set on one side of a link joins two groups; a cut made before its twin is reached
// must find the faces joined through it from either side. In a ring of quads whose flags are
// cleared on two generators, one side of the first is flagged through the tracker, then a
// cut inside one arc splits off what it no longer holds: from which face the cut is made,
// and whether the search meets the new link from its flagged side or from its twin, the
// result is the plain one.
TEST(CylinderRegionTracker, OneSidedFlagJoinsGroupsForLaterCuts) {
  const int n = 16;
  const Ring r{n, 1, false};
  // The generator at ring index i: from quad i - 1 (up) and from quad i (down, its twin).
  auto generator = [n](DequeMesh& m, int i, bool up) {
    const int b = ring_vertex(0, i % n, n);
    const int t = ring_vertex(1, i % n, n);
    return up ? find_edge(m, b, t) : find_edge(m, t, b);
  };
  struct Case {
    std::string name;
    int joined;    // the generator flagged on one side
    bool up;       // which side
    int cut;       // the generator whose flags the cut clears
    bool cut_up;   // from which side the split starts
  };
  const Case cases[] = {
      {"flagged up, cut beyond its twin", 4, true, 7, true},
      {"flagged up, cut beyond its twin, split from the other side", 4, true, 7, false},
      {"flagged down, cut before it", 4, false, 2, true},
      {"flagged down, cut beyond it", 4, false, 7, false},
      {"flagged up, cut before it", 4, true, 1, false},
  };
  for (const Case& c : cases) {
    DequeMesh tracked;
    DequeMesh plain;
    for (DequeMesh* m : {&tracked, &plain}) {
      build_faceted(*m, r);
      for (const int g : {c.joined, 10}) {
        generator(*m, g, true)->generator = false;
        generator(*m, g, false)->generator = false;
      }
    }
    {
      CylinderRegionTracker regions(tracked, kRingMantle, nullptr);
      ASSERT_TRUE(regions.tracking()) << c.name;
      DequeHalfedge* joined = generator(tracked, c.joined, c.up);
      bool found = false;
      for (std::size_t s = 0; s < regions.faces().size() && !found; ++s) {
        const std::span<DequeHalfedge* const> loop = regions.outer_loop(s);
        for (std::size_t k = 0; k < loop.size(); ++k) {
          if (loop[k] != joined) continue;
          regions.set_listed_generator(s, regions.loop_start(s) + k);
          found = true;
        }
      }
      ASSERT_TRUE(found) << c.name;
      DequeHalfedge* cut = generator(tracked, c.cut, c.cut_up);
      regions.clear_generator_pair(cut);
      regions.split(cut->twin, kRingMantle);
      regions.finish();
    }
    generator(plain, c.joined, c.up)->generator = true;
    DequeHalfedge* cut = generator(plain, c.cut, c.cut_up);
    cut->generator = false;
    cut->twin->generator = false;
    plain_split(plain, cut->twin, kRingMantle, nullptr);
    EXPECT_EQ(mesh_difference(tracked, plain), "") << c.name;
  }
}

}  // namespace
