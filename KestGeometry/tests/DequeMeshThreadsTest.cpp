// Whole-mesh passes that share a large mesh out among threads: the copy, the validation, the
// search for half-edges outside their origin's ring, the removal of unreferenced elements,
// the consolidation (also of a mesh with nothing deleted), the clean-ups of spikes, orphan
// faces and two-edge faces, the preparation of a cylinder
// part, its surface checks, the face types of large sets, region passes, level cuts and tiny-triangle detachment give with four threads
// exactly what they give with one.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "KestGeometry/src/DequeMesh/Building/CombinationPreparation.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// Runs f with the given OpenMP thread count and restores the count before.
template <class F>
auto on_threads(int threads, F&& f) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  auto result = f();
  omp_set_num_threads(before);
  return result;
}

// A cylinder of 12000 triangles: enough half-edges for the passes to use threads.
void large_cylinder(DequeMesh& mesh) { build_deque_mesh(make_session_cylinder(12000), mesh); }

template <class E>
double id_of(const E* e) {
  return e != nullptr ? e->id : -1;
}

// Every id, link, position and set of the mesh in one list.
std::vector<double> layout(const DequeMesh& m) {
  std::vector<double> out;
  auto ids = [&](const auto& set) {
    out.push_back(static_cast<double>(set.size()));
    for (const int id : set) out.push_back(id);
  };
  for (const DequeVertex& v : m.m_vertices) {
    out.insert(out.end(),
               {double(v.id), v.position.x, v.position.y, v.position.z, id_of(v.halfedge)});
    ids(v.partners);
  }
  for (const DequeHalfedge& h : m.m_halfedges) {
    out.insert(out.end(), {double(h.id), double(h.generator), id_of(h.origin), id_of(h.twin),
                           id_of(h.next), id_of(h.prev), id_of(h.face)});
    ids(h.related);
  }
  for (const DequeFace& f : m.m_faces) {
    out.insert(out.end(), {double(f.id), id_of(f.first), f.normal.x, f.normal.y, f.normal.z,
                           double(f.surface), double(f.attribute), double(f.partner)});
    for (const DequeHalfedge* start : f.inner_loops) out.push_back(id_of(start));
  }
  for (const BrepSurfaceData& s : m.m_surfaces) {
    out.insert(out.end(), {double(s.index), double(s.local_index)});
    ids(s.faces);
  }
  for (const auto& outgoing : m.m_vertex_outgoing) ids(outgoing);
  ids(m.m_deleted_vertices);
  ids(m.m_deleted_halfedges);
  ids(m.m_deleted_faces);
  for (const auto& [index, frame] : m.m_surface_frames) {
    out.insert(out.end(),
               {double(index), frame.surface != nullptr ? double(frame.surface->index) : -1.0});
  }
  return out;
}

TEST(DequeMeshThreads, CopyOfALargeMeshIsTheSameOnEveryThreadCount) {
  DequeMesh source;
  large_cylinder(source);
  ASSERT_GE(source.m_halfedges.size(), std::size_t{1} << 15);
  // A hole start on one face, so that the inner-loop lists are copied too.
  source.m_faces[17].inner_loops.push_back(source.m_faces[4000].first);
  auto copy = [&](int threads) {
    return on_threads(threads, [&] {
      DequeMesh destination;
      DequeMesh::assign_copy(source, destination);
      // The links point into the destination.
      EXPECT_EQ(destination.m_halfedges[5].twin,
                &destination.m_halfedges[static_cast<std::size_t>(source.m_halfedges[5].twin->id)]);
      return layout(destination);
    });
  };
  const std::vector<double> alone = copy(1);
  EXPECT_TRUE(copy(4) == alone);
}

// A mesh without elements is made element by element in place; one that holds elements
// already keeps them and has them overwritten. Both give the same copy.
TEST(DequeMeshThreads, CopyIntoAnEmptyMeshIsTheCopyIntoAFilledOne) {
  DequeMesh source;
  large_cylinder(source);
  source.m_faces[17].inner_loops.push_back(source.m_faces[4000].first);
  source.m_deleted_faces.insert(3);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    on_threads(threads, [&] {
      DequeMesh empty;
      DequeMesh::assign_copy(source, empty);
      DequeMesh filled;
      filled.m_vertices.resize(source.m_vertices.size());
      filled.m_halfedges.resize(source.m_halfedges.size());
      filled.m_faces.resize(source.m_faces.size());
      DequeMesh::assign_copy(source, filled);
      EXPECT_TRUE(layout(empty) == layout(filled));
      EXPECT_EQ(empty.m_faces[17].inner_loops.at(0),
                &empty.m_halfedges[static_cast<std::size_t>(source.m_faces[4000].first->id)]);
      EXPECT_TRUE(empty.m_deleted_faces.empty());
      return 0;
    });
  }
}

// A half-edge of face `id` whose twin starts no face loop.
DequeHalfedge* not_a_loop_start(DequeMesh& m, int id) {
  DequeHalfedge* h = m.m_faces[static_cast<std::size_t>(id)].first;
  while (h->twin->face->first == h->twin) h = h->next;
  return h;
}

struct Damage {
  const char* name;
  std::function<void(DequeMesh&)> apply;
  int code;
};

TEST(DequeMeshThreads, ValidationOfALargeMeshGivesTheCodeOfTheFirstFailedCheck) {
  auto other_surface_face = [](const DequeMesh& m) {
    for (const DequeFace& f : m.m_faces) {
      if (f.surface != 0) return f.id;
    }
    return -1;
  };
  const std::vector<Damage> damages = {
      {"undamaged", [](DequeMesh&) {}, 0},
      {"live face without first", [](DequeMesh& m) { m.m_faces[5000].first = nullptr; }, 1},
      {"face deleted, its half-edges not", [](DequeMesh& m) { m.m_deleted_faces.insert(7000); },
       15532},
      {"twin deleted",
       [](DequeMesh& m) { m.m_deleted_halfedges.insert(not_a_loop_start(m, 9000)->twin->id); }, 55},
      {"position not a number", [](DequeMesh& m) { m.m_vertices[3000].position.y = std::nan(""); },
       -1},
      {"face on two surfaces",
       [&](DequeMesh& m) { m.m_surfaces[0].faces.insert(other_surface_face(m)); }, -1},
      // The faces are checked first, whichever element comes first in the deques.
      {"early bad vertex, late face without first",
       [](DequeMesh& m) {
         m.m_vertices[1].position.x = std::nan("");
         m.m_faces[11000].first = nullptr;
       },
       1},
      {"late deleted face, early bad vertex",
       [](DequeMesh& m) {
         m.m_vertices[2].position.z = std::nan("");
         m.m_deleted_faces.insert(11500);
       },
       15532},
      // Rings are walked once per vertex on several threads: a half-edge its origin's ring
      // does not hold, or a vertex starting in a ring that is not its own.
      {"half-edge handed to a far vertex",
       [](DequeMesh& m) { m.m_halfedges[100].origin = m.m_halfedges[20000].origin; }, 56},
      {"vertex starting in a neighbour's ring",
       [](DequeMesh& m) { m.m_vertices[4000].halfedge = m.m_vertices[4000].halfedge->twin; }, 56},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    DequeMesh mesh;
    large_cylinder(mesh);
    d.apply(mesh);
    EXPECT_EQ(on_threads(1, [&] { return mesh.validate(); }), d.code);
    EXPECT_EQ(on_threads(4, [&] { return mesh.validate(); }), d.code);
  }
}

TEST(DequeMeshThreads, HalfedgesOutsideTheirRingAreFoundOnEveryThreadCount) {
  DequeMesh mesh;
  large_cylinder(mesh);
  // Two half-edges handed to vertices whose rings do not hold them.
  DequeHalfedge& a = mesh.m_halfedges[100];
  DequeHalfedge& b = mesh.m_halfedges[30000];
  DequeVertex* far_a = mesh.m_halfedges[20000].origin;
  DequeVertex* far_b = mesh.m_halfedges[200].origin;
  a.origin = far_a;
  b.origin = far_b;
  const std::map<int, std::set<int>> expected = {{far_a->id, {100}}, {far_b->id, {30000}}};
  EXPECT_EQ(on_threads(1, [&] { return mesh.outgoing_outside_ring(); }), expected);
  EXPECT_EQ(on_threads(4, [&] { return mesh.outgoing_outside_ring(); }), expected);
}

// The rings walked once per vertex answer as the walk from every half-edge: past the walk's
// step cap around a fanned cap's centre, at a broken ring, and where the walks fall back.
TEST(DequeMeshThreads, RingsWalkedOncePerVertexAnswerAsEveryHalfedgeWalkingItsOwn) {
  struct Case {
    const char* name;
    bool fanned;  // a cylinder of 3000 segments with fanned caps, else the strip-capped one
    std::function<void(DequeMesh&)> edit;
    std::size_t at_least;  // stray half-edges expected
  };
  const std::vector<Case> cases = {
      // The centre of each cap has about 3000 half-edges; the walk stops after 1001.
      {"fanned caps", true, [](DequeMesh&) {}, 2 * 1900},
      {"twin missing", false, [](DequeMesh& m) { m.m_halfedges[9000].twin = nullptr; }, 1},
      // An early vertex starts its ring on a late vertex's ring: the rings meet, and the
      // late vertex's own half-edges stay in its ring.
      {"two rings through one half-edge", false,
       [](DequeMesh& m) {
         m.m_halfedges[500].origin->halfedge = &m.m_halfedges[20000];
         m.m_halfedges[300].origin = m.m_halfedges[500].origin;
       },
       1},
      {"half-edge id outside the deque", false,
       [](DequeMesh& m) {
         m.m_halfedges[700].id = 1 << 22;
         m.m_halfedges[800].origin = m.m_halfedges[25000].origin;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    if (c.fanned) {
      build_deque_mesh(make_cylinder(1.0, 2.0, 3000), mesh);
    } else {
      large_cylinder(mesh);
    }
    ASSERT_GE(mesh.m_halfedges.size(), std::size_t{1} << 15);
    c.edit(mesh);
    const auto alone = on_threads(1, [&] { return mesh.outgoing_outside_ring(); });
    const auto shared = on_threads(4, [&] { return mesh.outgoing_outside_ring(); });
    EXPECT_EQ(shared, alone);
    std::size_t stray = 0;
    for (const auto& [vertex, ids] : alone) stray += ids.size();
    EXPECT_GE(stray, c.at_least);
  }
}

TEST(DequeMeshThreads, ConsolidationOfALargeMeshIsTheSameOnEveryThreadCount) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> edit;
    int code;
    // Enough for the half-edges to be numbered on all threads; 70000 for every deque.
    int triangles = 12000;
  };
  // Five edges spread over the mesh collapse: vertices, half-edges and faces are deleted
  // early, in the middle and late, so that every numbering has gaps.
  auto collapse_spread = [](DequeMesh& m) {
    for (const std::size_t i : {std::size_t{300}, std::size_t{40000}, std::size_t{100001},
                                std::size_t{150002}, std::size_t{209000}}) {
      DequeHalfedge* h = &m.m_halfedges[i];
      ASSERT_TRUE(m.collapse_edge(h, h->origin, true));
    }
  };
  const std::vector<Case> cases = {
      {"collapsed edges",
       [](DequeMesh& m) {
         for (const std::size_t i : {std::size_t{3000}, std::size_t{12000}, std::size_t{27000}}) {
           DequeHalfedge* h = &m.m_halfedges[i];
           ASSERT_TRUE(m.collapse_edge(h, h->origin, true));
         }
       },
       0},
      // A vertex deleted under its live half-edges, late in the mesh: the outgoing sets stay
      // filled up to its first half-edge, as in one pass in order.
      {"live half-edges of a deleted vertex",
       [](DequeMesh& m) { m.m_deleted_vertices.insert(5000); }, -1},
      // A hole start that went with a collapsed edge: the consolidation fails.
      {"hole starting at a deleted half-edge",
       [](DequeMesh& m) {
         DequeHalfedge* h = &m.m_halfedges[6000];
         ASSERT_TRUE(m.collapse_edge(h, h->origin, true));
         m.m_faces[20].inner_loops.push_back(&m.m_halfedges[6000]);
       },
       -1},
      {"gaps in every deque", collapse_spread, 0, 70000},
      // Nothing deleted, one link of a half-edge missing: the consolidation fails.
      {"half-edge without twin", [](DequeMesh& m) { m.m_halfedges[9000].twin = nullptr; }, -1},
      {"half-edge without next", [](DequeMesh& m) { m.m_halfedges[9001].next = nullptr; }, -1},
      {"half-edge without prev", [](DequeMesh& m) { m.m_halfedges[9002].prev = nullptr; }, -1},
      // More surfaces than are compacted on one thread, every third cylinder one framed.
      {"a surface of its own for every face",
       [](DequeMesh& m) {
         for (DequeFace& f : m.m_faces) {
           const int old = f.surface;
           const int t = m.add_surface_copy(m.m_surfaces[static_cast<std::size_t>(old)]);
           m.m_surfaces[static_cast<std::size_t>(old)].faces.erase(f.id);
           m.m_surfaces[static_cast<std::size_t>(t)].faces.insert(f.id);
           f.surface = t;
           if (m.m_surfaces[static_cast<std::size_t>(t)].type == Cylinder && t % 3 == 0) {
             ASSERT_TRUE(m.add_surface_frame(t));
           }
         }
         for (const std::size_t i : {std::size_t{3000}, std::size_t{27000}}) {
           DequeHalfedge* h = &m.m_halfedges[i];
           ASSERT_TRUE(m.collapse_edge(h, h->origin, true));
         }
       },
       0},
      // Elements whose ids are not their places are numbered one after another, as in a
      // pass in order: a face late in the deque or a vertex carries the id of the next live
      // one (the mesh then fails its validation), or the id of a deleted one.
      {"face carrying the next face's id",
       [&](DequeMesh& m) {
         collapse_spread(m);
         m.m_faces[60000].id = 60001;
       },
       4123, 70000},
      {"vertex carrying the next vertex's id",
       [&](DequeMesh& m) {
         collapse_spread(m);
         m.m_vertices[20000].id = 20001;
       },
       4123, 70000},
      {"face and vertex carrying deleted ones' ids",
       [&](DequeMesh& m) {
         collapse_spread(m);
         m.m_faces[60000].id = *m.m_deleted_faces.begin();
         m.m_vertices[10].id = *m.m_deleted_vertices.rbegin();
       },
       -1, 70000},
  };
  // Each size is built once; every run edits a copy.
  std::map<int, DequeMesh> built;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (built.count(c.triangles) == 0) {
      build_deque_mesh(make_session_cylinder(c.triangles), built[c.triangles]);
    }
    auto consolidate = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        DequeMesh::assign_copy(built[c.triangles], mesh);
        c.edit(mesh);
        const int code = mesh.internal_consolidation(1, 1);
        return std::pair{code, layout(mesh)};
      });
    };
    const auto alone = consolidate(1);
    const auto shared = consolidate(4);
    EXPECT_EQ(alone.first, c.code);
    EXPECT_EQ(shared.first, c.code);
    EXPECT_TRUE(shared.second == alone.second);
  }
}

// The preparation of a large cylinder part for combination, from the working copy's clean-up
// on: the cylinder check splits the mantle into more surfaces than are framed one after
// another, so the frames, the face normals and the face-set check of the consolidation are
// worked out on all threads; every element, every frame and the result are those of one
// thread.
TEST(DequeMeshThreads, PreparationOfALargeCylinderPartIsTheSameOnEveryThreadCount) {
  auto prepare = [](int threads) {
    return on_threads(threads, [] {
      DequeMesh mesh;
      large_cylinder(mesh);
      mesh.remove_dangling_spikes();
      mesh.classify_face_surfaces();
      mesh.remove_sliver_faces();
      const bool fits = mesh.validate_faces_against_surfaces();
      const int code = prepare_for_combination(mesh);
      std::vector<double> frames;
      for (const auto& [index, frame] : mesh.m_surface_frames) {
        frames.insert(frames.end(), {double(index), double(frame.status()), frame.x_axis.x,
                                     frame.x_axis.y, frame.x_axis.z, frame.y_axis.x,
                                     frame.y_axis.y, frame.y_axis.z, frame.axis.x, frame.axis.y,
                                     frame.axis.z, frame.origin.x, frame.origin.y, frame.origin.z,
                                     frame.mesh == &mesh ? 1.0 : 0.0});
        for (std::size_t r = 0; r < 4; ++r)
          for (std::size_t c = 0; c < 4; ++c) frames.push_back(frame.transform(r, c));
      }
      return std::tuple{fits, code, mesh.m_surface_frames.size(), layout(mesh), frames};
    });
  };
  const auto alone = prepare(1);
  const auto shared = prepare(4);
  EXPECT_TRUE(std::get<0>(alone));
  EXPECT_EQ(std::get<1>(alone), 0);
  EXPECT_GT(std::get<2>(alone), std::size_t{1024});
  EXPECT_EQ(std::get<1>(shared), std::get<1>(alone));
  EXPECT_TRUE(std::get<3>(shared) == std::get<3>(alone));
  EXPECT_TRUE(std::get<4>(shared) == std::get<4>(alone));
}

// The large cylinder as its preparation hands it to the surface checks.
void before_surface_checks(DequeMesh& mesh) {
  large_cylinder(mesh);
  mesh.remove_dangling_spikes();
  mesh.classify_face_surfaces();
  mesh.remove_sliver_faces();
  ASSERT_TRUE(mesh.validate_faces_against_surfaces());
  mesh.delete_orphan_faces();
  ASSERT_TRUE(mesh.collapse_short_edges());
  mesh.demote_marked_cylinders();
}

// The large cylinder as its preparation hands it to the region passes: checked and framed,
// its mantle split into thousands of small surfaces.
void before_region_passes(DequeMesh& mesh) {
  before_surface_checks(mesh);
  ASSERT_TRUE(mesh.check_cylinder_surfaces());
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (mesh.m_surfaces[i].type == Cylinder) mesh.add_surface_frame_marked(static_cast<int>(i));
  }
}

// The same through the first region pass, as the level cuts get it.
void before_level_cuts(DequeMesh& mesh) {
  before_region_passes(mesh);
  ASSERT_TRUE(mesh.process_cylinder_regions());
}

// The surface and face kinds, the frames and the demoted cylinders of the mesh.
std::vector<double> kinds(const DequeMesh& mesh) {
  std::vector<double> out;
  for (const BrepSurfaceData& s : mesh.m_surfaces) out.push_back(s.type);
  for (const DequeFace& f : mesh.m_faces) out.push_back(f.surface_type);
  for (const auto& [index, frame] : mesh.m_surface_frames) {
    out.insert(out.end(), {double(index), double(frame.status()), frame.axis.x, frame.axis.y,
                           frame.axis.z, frame.x_axis.x});
  }
  for (const int s : mesh.m_demoted_cylinders) out.push_back(s);
  return out;
}

// Whether the two faces of surface S are joined across a generator.
bool joined_pair(const DequeMesh& mesh, const BrepSurfaceData& S) {
  const int second = *S.faces.rbegin();
  const DequeHalfedge* h = mesh.m_faces[static_cast<std::size_t>(*S.faces.begin())].first;
  for (int k = 0; k < 3; ++k, h = h->next) {
    if (h->generator && h->twin != nullptr && h->twin->face != nullptr &&
        h->twin->face->id == second) {
      return true;
    }
  }
  return false;
}

// The first cylinder surface of two faces (joined across a generator when asked) from
// `fraction` of the surfaces on.
int two_face_surface(const DequeMesh& mesh, double fraction, bool joined = false) {
  for (auto i = static_cast<std::size_t>(fraction * double(mesh.m_surfaces.size()));
       i < mesh.m_surfaces.size(); ++i) {
    const BrepSurfaceData& S = mesh.m_surfaces[i];
    if (S.type == Cylinder && S.faces.size() == 2 && (!joined || joined_pair(mesh, S))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The first live cylinder face from `fraction` of the faces on.
DequeFace* cylinder_face(DequeMesh& mesh, double fraction) {
  for (auto k = static_cast<std::size_t>(fraction * double(mesh.m_faces.size()));
       k < mesh.m_faces.size(); ++k) {
    DequeFace& f = mesh.m_faces[k];
    if (f.surface_type == Cylinder && !mesh.is_face_deleted(&f)) return &f;
  }
  return nullptr;
}

// The checks of the many small surfaces that the mantle's check splits off are told on all
// threads whether they would change anything; whatever a check on the way changes (a face
// detached, flags set, a vertex snapped), every element, surface and face set comes out as
// on one thread.
TEST(DequeMeshThreads, ChecksOfManySmallSurfacesAreTheSameOnEveryThreadCount) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> change;
  };
  const std::vector<Case> cases = {
      {"AsBuilt", [](DequeMesh&) {}},
      // Off the cylinder by 1e-3: the vertex is snapped back halfway through the checks.
      {"VertexOffTheSurfaceHalfway",
       [](DequeMesh& mesh) {
         DequeFace* f = cylinder_face(mesh, 0.5);
         ASSERT_NE(f, nullptr);
         const BrepSurfaceData& S = mesh.m_surfaces[static_cast<std::size_t>(f->surface)];
         Vec3& p = f->first->origin->position;
         const Vec3 a = S.axis / S.axis.length();
         Vec3 radial = (p - S.origin) - a * Vec3::dot(p - S.origin, a);
         radial = radial / radial.length();
         p = p + radial * 1e-3;
       }},
      // A corner drawn onto the one before: its faces hold an edge of no length.
      {"EdgeOfNoLengthEarlyOn",
       [](DequeMesh& mesh) {
         DequeFace* f = cylinder_face(mesh, 0.3);
         ASSERT_NE(f, nullptr);
         f->first->next->origin->position = f->first->origin->position;
       }},
      {"FaceWithoutGeneratorsLateOn",
       [](DequeMesh& mesh) {
         DequeFace* f = cylinder_face(mesh, 0.7);
         ASSERT_NE(f, nullptr);
         DequeHalfedge* h = f->first;
         for (int k = 0; k < 3; ++k, h = h->next) {
           h->generator = false;
           if (h->twin != nullptr) h->twin->generator = false;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto check = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        before_surface_checks(mesh);
        c.change(mesh);
        const bool checked = mesh.check_cylinder_surfaces();
        std::vector<double> normals;
        for (const DequeFace& f : mesh.m_faces) {
          normals.insert(normals.end(), {f.normal.x, f.normal.y, f.normal.z});
        }
        return std::tuple{checked, mesh.m_surfaces.size(), layout(mesh), kinds(mesh), normals};
      });
    };
    const auto alone = check(1);
    const auto shared = check(4);
    EXPECT_TRUE(std::get<0>(alone));
    EXPECT_GT(std::get<1>(alone), std::size_t{1024});
    EXPECT_EQ(std::get<0>(shared), std::get<0>(alone));
    EXPECT_EQ(std::get<1>(shared), std::get<1>(alone));
    EXPECT_TRUE(std::get<2>(shared) == std::get<2>(alone));
    EXPECT_TRUE(std::get<3>(shared) == std::get<3>(alone));
    EXPECT_TRUE(std::get<4>(shared) == std::get<4>(alone));
  }
}

// The level cuts of all cylinder surfaces tell most surfaces' outcome on all threads before
// they start; whatever a surface on the way changes, every surface, face, frame and element
// comes out as on one thread.
TEST(DequeMeshThreads, LevelCutsOfManySmallSurfacesAreTheSameOnEveryThreadCount) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> change;
  };
  auto faces_of = [](DequeMesh& mesh, double fraction, bool joined = false) {
    std::vector<DequeFace*> faces;
    const int s = two_face_surface(mesh, fraction, joined);
    if (s < 0) return faces;
    for (const int id : mesh.m_surfaces[static_cast<std::size_t>(s)].faces) {
      faces.push_back(&mesh.m_faces[static_cast<std::size_t>(id)]);
    }
    return faces;
  };
  const std::vector<Case> cases = {
      {"AsPrepared", [](DequeMesh&) {}},
      // A side vertex halfway up a generator: its level line is cut round the cylinder
      // through the surfaces after it.
      {"SideVertexEarlyOn",
       [&](DequeMesh& mesh) {
         for (DequeFace* f : faces_of(mesh, 0.25)) {
           DequeHalfedge* h = f->first;
           for (int k = 0; k < 3 && !h->generator; ++k) h = h->next;
           if (!h->generator) continue;
           const Vec3 mid = (h->origin->position + h->target_vertex()->position) * 0.5;
           mesh.insert_vertex_on_edge(h, mesh.add_vertex(mid.x, mid.y, mid.z));
           return;
         }
         FAIL() << "no generator";
       }},
      // A partner face on another surface makes a generator a band border.
      {"PartnerOnAnotherSurface",
       [&](DequeMesh& mesh) {
         const std::vector<DequeFace*> faces = faces_of(mesh, 0.5, true);
         const std::vector<DequeFace*> far = faces_of(mesh, 0.9);
         ASSERT_EQ(faces.size(), 2u);
         ASSERT_FALSE(far.empty());
         faces[0]->partner = far[0]->id;
         far[0]->partner = faces[0]->id;
       }},
      {"FaceWithoutGenerators",
       [&](DequeMesh& mesh) {
         const std::vector<DequeFace*> faces = faces_of(mesh, 0.3);
         ASSERT_FALSE(faces.empty());
         DequeHalfedge* h = faces[0]->first;
         for (int k = 0; k < 3; ++k, h = h->next) h->generator = false;
       }},
      {"SurfaceWithoutFrame",
       [&](DequeMesh& mesh) { mesh.m_surface_frames.erase(two_face_surface(mesh, 0.2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cut = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        before_level_cuts(mesh);
        c.change(mesh);
        const std::size_t surfaces = mesh.m_surfaces.size();
        const bool cut = mesh.cut_all_cylinder_levels();
        return std::tuple{cut, surfaces, mesh.m_surfaces.size(), layout(mesh), kinds(mesh)};
      });
    };
    const auto alone = cut(1);
    const auto shared = cut(4);
    EXPECT_TRUE(std::get<0>(alone));
    // Enough surfaces to be told ahead, and bands split off on the way.
    EXPECT_GT(std::get<1>(alone), std::size_t{1024});
    EXPECT_GT(std::get<2>(alone), std::get<1>(alone));
    EXPECT_EQ(std::get<0>(shared), std::get<0>(alone));
    EXPECT_EQ(std::get<2>(shared), std::get<2>(alone));
    EXPECT_TRUE(std::get<3>(shared) == std::get<3>(alone));
    EXPECT_TRUE(std::get<4>(shared) == std::get<4>(alone));
  }
}

// The region pass over many small cylinder surfaces finds the faces it would leave alone on
// all threads first; a face it works on, or one it cannot find, gives the same mesh and the
// same answer as on one thread.
TEST(DequeMeshThreads, RegionPassOverManySmallSurfacesIsTheSameOnEveryThreadCount) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> change;
    bool passes;
  };
  auto first_face = [](DequeMesh& mesh, double fraction) -> DequeFace& {
    const int s = two_face_surface(mesh, fraction);
    return mesh.m_faces[static_cast<std::size_t>(
        *mesh.m_surfaces[static_cast<std::size_t>(std::max(s, 0))].faces.begin())];
  };
  const std::vector<Case> cases = {
      {"AsChecked", [](DequeMesh&) {}, true},
      // Three curved edges: the face is regularised, and its neighbours with it.
      {"TriangleWithoutGeneratorsEarlyOn",
       [&](DequeMesh& mesh) {
         DequeHalfedge* h = first_face(mesh, 0.2).first;
         for (int k = 0; k < 3; ++k, h = h->next) {
           h->generator = false;
           if (h->twin != nullptr) h->twin->generator = false;
         }
       },
       true},
      {"FaceIdBeyondTheMesh",
       [&](DequeMesh& mesh) {
         const int s = two_face_surface(mesh, 0.6);
         mesh.m_surfaces[static_cast<std::size_t>(s)].faces.insert(
             static_cast<int>(mesh.m_faces.size()) + 5);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pass = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        before_region_passes(mesh);
        c.change(mesh);
        const bool passed = mesh.process_cylinder_regions();
        return std::tuple{passed, mesh.m_surfaces.size(), layout(mesh), kinds(mesh)};
      });
    };
    const auto alone = pass(1);
    const auto shared = pass(4);
    EXPECT_EQ(std::get<0>(alone), c.passes);
    EXPECT_GT(std::get<1>(alone), std::size_t{1024});
    EXPECT_EQ(std::get<0>(shared), std::get<0>(alone));
    EXPECT_TRUE(std::get<2>(shared) == std::get<2>(alone));
    EXPECT_TRUE(std::get<3>(shared) == std::get<3>(alone));
  }
}

// Tiny cylinder triangles are told on all threads before the first is detached, and tested
// in turn after it: the detached faces, and every element, are those of one thread.
TEST(DequeMeshThreads, TinyTrianglesOfALargeCylinderGoAlikeOnEveryThreadCount) {
  struct Case {
    std::string name;
    std::vector<double> at;  // where along the faces a triangle is shrunk
    std::size_t detached;    // at least
  };
  const std::vector<Case> cases = {
      {"NoneTiny", {}, 0},
      {"OneTiny", {0.5}, 1},
      {"SeveralTiny", {0.1, 0.4, 0.8}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto detach = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        before_level_cuts(mesh);
        EXPECT_TRUE(mesh.cut_all_cylinder_levels());
        for (const double fraction : c.at) {
          // The two far corners of a cylinder triangle are drawn to within 1e-4 of its first.
          for (auto k = static_cast<std::size_t>(fraction * double(mesh.m_faces.size()));
               k < mesh.m_faces.size(); ++k) {
            DequeFace& f = mesh.m_faces[k];
            if (f.surface_type != Cylinder || mesh.is_face_deleted(&f) || f.loop_length() != 3) {
              continue;
            }
            const Vec3 p = f.first->origin->position;
            f.first->next->origin->position = p + Vec3(0, 0, 1e-4);
            f.first->prev->origin->position = p + Vec3(0, 0, -1e-4);
            break;
          }
        }
        std::size_t cylinder_faces = 0;
        for (const DequeFace& f : mesh.m_faces) cylinder_faces += f.surface_type == Cylinder;
        EXPECT_TRUE(mesh.detach_tiny_cylinder_triangles());
        for (const DequeFace& f : mesh.m_faces) cylinder_faces -= f.surface_type == Cylinder;
        return std::tuple{cylinder_faces, mesh.m_faces.size(), layout(mesh), kinds(mesh)};
      });
    };
    const auto alone = detach(1);
    const auto shared = detach(4);
    EXPECT_GE(std::get<0>(alone), c.detached);
    if (c.at.empty()) {
      EXPECT_EQ(std::get<0>(alone), 0u);
    }
    EXPECT_GT(std::get<1>(alone), std::size_t{4096});
    EXPECT_EQ(std::get<0>(shared), std::get<0>(alone));
    EXPECT_TRUE(std::get<2>(shared) == std::get<2>(alone));
    EXPECT_TRUE(std::get<3>(shared) == std::get<3>(alone));
  }
}

// A mesh with nothing deleted keeps every element in its place: the consolidation still gives
// faces without an attribute the part's own, drops one-sided relations, refills the surfaces'
// face sets and starts every vertex at the last half-edge leaving it.
TEST(DequeMeshThreads, ConsolidationWithNothingDeletedKeepsEveryElementInPlace) {
  auto consolidate = [](int threads) {
    return on_threads(threads, [&] {
      DequeMesh mesh;
      large_cylinder(mesh);
      mesh.m_default_attribute = 7;
      mesh.m_faces[100].attribute = -1;
      mesh.m_faces[200].partner = 300;
      mesh.m_halfedges[50].related.insert(51);
      mesh.m_halfedges[60].related.insert(9000);
      mesh.m_halfedges[9000].related.insert(60);
      const int surface = mesh.m_faces[10].surface;
      mesh.m_surfaces[static_cast<std::size_t>(surface)].faces.erase(10);
      std::vector<std::vector<double>> links;
      for (const DequeHalfedge& h : mesh.m_halfedges) {
        links.push_back({id_of(h.origin), id_of(h.twin), id_of(h.next), id_of(h.prev),
                         id_of(h.face)});
      }
      const int code = mesh.internal_consolidation(1, 1);
      EXPECT_EQ(code, 0);
      EXPECT_EQ(mesh.m_halfedges.size(), links.size());
      std::size_t moved = 0;
      for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
        const DequeHalfedge& h = mesh.m_halfedges[i];
        const std::vector<double> now = {id_of(h.origin), id_of(h.twin), id_of(h.next),
                                         id_of(h.prev), id_of(h.face)};
        if (h.id != static_cast<int>(i) || now != links[i]) ++moved;
      }
      EXPECT_EQ(moved, 0u);
      EXPECT_EQ(mesh.m_faces[100].attribute, 7);
      EXPECT_EQ(mesh.m_faces[200].partner, 300);
      EXPECT_TRUE(mesh.m_halfedges[50].related.empty());
      EXPECT_EQ(mesh.m_halfedges[60].related, (std::set<int>{9000}));
      EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(surface)].faces.count(10), 1u);
      // The last half-edge leaving each vertex, as a pass over the half-edges leaves it.
      std::vector<const DequeHalfedge*> last(mesh.m_vertices.size(), nullptr);
      for (const DequeHalfedge& h : mesh.m_halfedges) {
        last[static_cast<std::size_t>(h.origin->id)] = &h;
      }
      std::size_t other_start = 0;
      for (const DequeVertex& v : mesh.m_vertices) {
        const DequeHalfedge* expected = last[static_cast<std::size_t>(v.id)];
        if (expected != nullptr && v.halfedge != expected) ++other_start;
      }
      EXPECT_EQ(other_start, 0u);
      return layout(mesh);
    });
  };
  const std::vector<double> alone = consolidate(1);
  EXPECT_TRUE(consolidate(4) == alone);
}

// With nothing deleted the links are checked where they stand and the half-edges are left
// alone unless one would change, and the surfaces' face sets are kept when they already hold
// their faces; the result is the one of the renumbering that moves elements, taken when a
// deleted vertex or face is added behind all others (it is dropped, nothing else moves).
TEST(DequeMeshThreads, ConsolidationInPlaceIsTheRenumberingPastADeletedElement) {
  DequeMesh elsewhere;
  large_cylinder(elsewhere);
  const std::vector<Damage> edits = {
      {"clean", [](DequeMesh&) {}, 0},
      {"relations, a partner and a face without attribute",
       [](DequeMesh& m) {
         m.m_default_attribute = 3;
         m.m_faces[40].attribute = -1;
         m.m_halfedges[70].related = {9100, 75};
         m.m_halfedges[9100].related = {70};
         m.m_vertices[12].partners = {13};
       },
       0},
      // A link into another mesh is taken back into this one through its id.
      {"previous half-edge of another mesh",
       [&](DequeMesh& m) {
         DequeHalfedge& h = m.m_halfedges[5001];
         h.prev = &elsewhere.m_halfedges[static_cast<std::size_t>(h.prev->id)];
       },
       0},
      {"face of another mesh",
       [&](DequeMesh& m) { m.m_halfedges[30001].face = &elsewhere.m_faces[10000]; }, 0},
      // Face sets that do not hold their faces exactly are filled anew.
      {"face missing from its surface's set",
       [](DequeMesh& m) {
         m.m_surfaces[static_cast<std::size_t>(m.m_faces[10].surface)].faces.erase(10);
       },
       0},
      {"face listed on another surface as well",
       [](DequeMesh& m) {
         const int other = m.m_faces[0].surface == 0 ? 1 : 0;
         m.m_surfaces[static_cast<std::size_t>(other)].faces.insert(0);
       },
       0},
      {"face id beyond the faces in a set",
       [](DequeMesh& m) { m.m_surfaces[0].faces.insert(1 << 20); }, 0},
      {"face on no surface, listed nowhere",
       [](DequeMesh& m) {
         m.m_surfaces[static_cast<std::size_t>(m.m_faces[77].surface)].faces.erase(77);
         m.m_faces[77].surface = -1;
       },
       0},
      // The compacted mesh fails its validation alike.
      {"position not a number",
       [](DequeMesh& m) { m.m_vertices[2500].position.x = std::nan(""); }, 4123},
      {"a face loop that runs into a cycle",
       [](DequeMesh& m) { m.m_faces[900].first->prev->next = m.m_faces[900].first->next; }, -1},
  };
  for (const int threads : {1, 4}) {
    for (const Damage& e : edits) {
      SCOPED_TRACE(std::string(e.name) + (threads == 1 ? ", one thread" : ", four threads"));
      enum Spare { kNone, kVertex, kFace };
      auto consolidate = [&](Spare spare) {
        return on_threads(threads, [&] {
          DequeMesh mesh;
          large_cylinder(mesh);
          e.apply(mesh);
          if (spare == kVertex) mesh.m_deleted_vertices.insert(mesh.add_vertex(1, 2, 3)->id);
          if (spare == kFace) mesh.m_deleted_faces.insert(mesh.add_face(-1, 0, 0, 0, 0)->id);
          const int code = mesh.internal_consolidation(1, 1);
          // A refused mesh keeps its elements (and the added vertex).
          if (code == -1) return std::pair{code, std::vector<double>()};
          std::size_t foreign = 0;
          for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
            const DequeHalfedge& h = mesh.m_halfedges[i];
            foreign += h.prev != &mesh.m_halfedges[static_cast<std::size_t>(h.prev->id)] ||
                       h.face != &mesh.m_faces[static_cast<std::size_t>(h.face->id)];
          }
          EXPECT_EQ(foreign, 0u);
          std::vector<double> out = layout(mesh);
          for (double& x : out) x = std::isnan(x) ? -1e300 : x;  // comparable
          return std::pair{code, out};
        });
      };
      const auto in_place = consolidate(kNone);
      for (const Spare spare : {kVertex, kFace}) {
        const auto moved = consolidate(spare);
        EXPECT_EQ(in_place.first, e.code);
        EXPECT_EQ(moved.first, e.code);
        EXPECT_TRUE(in_place.second == moved.second) << (spare == kVertex ? "vertex" : "face");
      }
    }
  }
}

// Elements behind deleted ones move down: each takes its own relations, partners, hole starts
// and partner face along under the new ids, and a moved vertex starts with the scratch values
// of a new one; an element in its place keeps its relations under the new ids too.
TEST(DequeMeshThreads, ConsolidationCarriesTheSetsOfMovedElements) {
  // Elements are found again by their positions.
  using Key = std::vector<double>;
  auto key_of_vertex = [](const DequeVertex& v) {
    return Key{v.position.x, v.position.y, v.position.z};
  };
  auto key_of_halfedge = [&](const DequeHalfedge& h) {
    Key k = key_of_vertex(*h.origin);
    const Key end = key_of_vertex(*h.next->origin);
    k.insert(k.end(), end.begin(), end.end());
    return k;
  };
  auto key_of_face = [&](const DequeFace& f) { return key_of_halfedge(*f.first); };
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    on_threads(threads, [&] {
      DequeMesh mesh;
      large_cylinder(mesh);
      DequeHalfedge* collapsed = &mesh.m_halfedges[3000];
      EXPECT_TRUE(mesh.collapse_edge(collapsed, collapsed->origin, true));
      const std::size_t middle = mesh.m_faces.size() / 2;
      // Behind the deleted elements, with live elements behind them that move into their
      // places: a relation pair, one of them also related to a
      // half-edge that keeps its place, a vertex with a partner and scratch values, a face
      // with a partner face and a hole start.
      DequeHalfedge& a = *mesh.m_faces[middle].first;
      DequeHalfedge& b = *mesh.m_faces[middle + 1].first;
      DequeHalfedge& kept = mesh.m_halfedges[10];
      a.related = {b.id, kept.id};
      b.related = {a.id};
      kept.related = {a.id};
      DequeVertex& v = *mesh.m_faces[middle + 2].first->origin;
      DequeVertex& w = *mesh.m_faces[middle + 3].first->next->origin;
      v.partners = {w.id};
      v.mark = 5;
      v.u = 1.5;
      v.v = 2.5;
      DequeFace& f = mesh.m_faces[middle + 4];
      DequeFace& g = mesh.m_faces[middle + 5];
      f.partner = g.id;
      f.inner_loops.push_back(mesh.m_faces[middle + 6].first);
      const Key ka = key_of_halfedge(a), kb = key_of_halfedge(b), kk = key_of_halfedge(kept);
      const Key kv = key_of_vertex(v), kw = key_of_vertex(w);
      const Key kf = key_of_face(f), kg = key_of_face(g);
      const Key khole = key_of_halfedge(*f.inner_loops[0]);
      const int kept_id = kept.id;
      // The hole start lies on another face's loop: the closing validation refuses it, after
      // the elements have moved.
      mesh.internal_consolidation(1, 1);
      EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
      std::map<Key, const DequeHalfedge*> halfedges;
      for (const DequeHalfedge& h : mesh.m_halfedges) halfedges[key_of_halfedge(h)] = &h;
      std::map<Key, const DequeVertex*> vertices;
      for (const DequeVertex& x : mesh.m_vertices) vertices[key_of_vertex(x)] = &x;
      std::map<Key, const DequeFace*> faces;
      for (const DequeFace& x : mesh.m_faces) faces[key_of_face(x)] = &x;
      const DequeHalfedge* na = halfedges.at(ka);
      const DequeHalfedge* nb = halfedges.at(kb);
      const DequeHalfedge* nk = halfedges.at(kk);
      EXPECT_LT(na->id, static_cast<int>(middle) * 3);
      EXPECT_EQ(nk->id, kept_id);
      EXPECT_EQ(na->related, (std::set<int>{nk->id, nb->id}));
      EXPECT_EQ(nb->related, (std::set<int>{na->id}));
      EXPECT_EQ(nk->related, (std::set<int>{na->id}));
      const DequeVertex* nv = vertices.at(kv);
      EXPECT_EQ(nv->partners, (std::set<int>{vertices.at(kw)->id}));
      EXPECT_EQ(nv->mark, -1);
      EXPECT_EQ(nv->u, 0.0);
      EXPECT_EQ(nv->v, 0.0);
      const DequeFace* nf = faces.at(kf);
      EXPECT_EQ(nf->partner, faces.at(kg)->id);
      EXPECT_EQ(nf->inner_loops.size(), 1u);
      if (!nf->inner_loops.empty()) {
        EXPECT_EQ(nf->inner_loops[0], halfedges.at(khole));
      }
      // No element keeps a relation or partner of an element that moved into its place.
      std::size_t related = 0, partnered = 0, holes = 0;
      for (const DequeHalfedge& h : mesh.m_halfedges) related += h.related.size();
      for (const DequeVertex& x : mesh.m_vertices) partnered += x.partners.size();
      for (const DequeFace& x : mesh.m_faces) holes += x.inner_loops.size();
      EXPECT_EQ(related, 4u);
      EXPECT_EQ(partnered, 1u);
      EXPECT_EQ(holes, 1u);
      return 0;
    });
  }
}

TEST(DequeMeshThreads, UnreferencedElementsAreRemovedAlikeOnEveryThreadCount) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> edit;
    bool result;
  };
  const std::vector<Case> cases = {
      {"clean mesh", [](DequeMesh&) {}, true},
      {"vertex without half-edges", [](DequeMesh& m) { m.add_vertex(5, 5, 5); }, true},
      {"half-edge on no loop",
       [](DequeMesh& m) {
         DequeHalfedge* h = m.add_halfedge();
         h->origin = &m.m_vertices[7];
       },
       true},
      {"loop half-edge naming another face",
       [](DequeMesh& m) { m.m_faces[900].first->next->face = &m.m_faces[901]; }, true},
      {"twin whose twin is deleted",
       [](DequeMesh& m) {
         DequeHalfedge* spare = m.add_halfedge();
         spare->origin = &m.m_vertices[3];
         m.m_deleted_halfedges.insert(spare->id);
         m.m_halfedges[4000].twin->twin = spare;
       },
       true},
      {"half-edge without origin", [](DequeMesh& m) { m.m_halfedges[8000].origin = nullptr; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clean_up = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        large_cylinder(mesh);
        c.edit(mesh);
        const bool result = mesh.delete_unreferenced_stuff();
        return std::pair{result, layout(mesh)};
      });
    };
    const auto alone = clean_up(1);
    const auto shared = clean_up(4);
    EXPECT_EQ(alone.first, c.result);
    EXPECT_EQ(shared.first, c.result);
    EXPECT_TRUE(shared.second == alone.second);
  }
}

// The faces of a large set take its type straight from the set; a face listed on two surfaces
// takes the later one's, a deleted face and an id past the faces are passed over, and every
// thread count gives the same.
TEST(DequeMeshThreads, FaceTypesOfLargeSetsAreTheSameOnEveryThreadCount) {
  // The largest surface of the cylinder, which is shared out, and its middle face.
  auto largest = [](DequeMesh& m) -> BrepSurfaceData& {
    return *std::max_element(m.m_surfaces.begin(), m.m_surfaces.end(),
                             [](const BrepSurfaceData& a, const BrepSurfaceData& b) {
                               return a.faces.size() < b.faces.size();
                             });
  };
  auto middle = [](const BrepSurfaceData& S) {
    auto it = S.faces.begin();
    std::advance(it, S.faces.size() / 2);
    return *it;
  };
  // A surface after S (a new one) or before it.
  auto other_surface = [](DequeMesh& m, const BrepSurfaceData& S, bool later) -> BrepSurfaceData& {
    if (later) return m.m_surfaces[static_cast<std::size_t>(m.add_surface_copy(S))];
    EXPECT_GT(S.index, 0);
    return m.m_surfaces[static_cast<std::size_t>(S.index) - 1];
  };
  struct Case {
    const char* name;
    std::function<int(DequeMesh&)> edit;  // the face to look at
    int expected;                         // its type afterwards (-2: its largest set's type)
  };
  const std::vector<Case> cases = {
      {"as built", [&](DequeMesh& m) { return middle(largest(m)); }, -2},
      {"face listed on a later surface too",
       [&](DequeMesh& m) {
         BrepSurfaceData& S = largest(m);
         BrepSurfaceData& T = other_surface(m, S, true);
         T.type = Sphere;
         T.faces.insert(middle(S));
         return middle(S);
       },
       Sphere},
      {"face of an earlier surface listed on the large one too",
       [&](DequeMesh& m) {
         BrepSurfaceData& S = largest(m);
         BrepSurfaceData& T = other_surface(m, S, false);
         T.type = Sphere;
         const int id = *T.faces.begin();
         S.faces.insert(id);
         return id;
       },
       -2},
      {"deleted face in the set",
       [&](DequeMesh& m) {
         const int id = middle(largest(m));
         m.m_deleted_faces.insert(id);
         return id;
       },
       -1},
      {"id past the faces in the set",
       [&](DequeMesh& m) {
         largest(m).faces.insert(static_cast<int>(m.m_faces.size()) + 5);
         return middle(largest(m));
       },
       -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto classify = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        large_cylinder(mesh);
        for (DequeFace& f : mesh.m_faces) f.surface_type = -1;
        const int face = c.edit(mesh);
        const int type = largest(mesh).type;
        EXPECT_GE(largest(mesh).faces.size(), std::size_t{4096});
        mesh.classify_face_surfaces();
        const int got = mesh.m_faces[static_cast<std::size_t>(face)].surface_type;
        EXPECT_EQ(got, c.expected == -2 ? type : c.expected);
        return std::pair{kinds(mesh), layout(mesh)};
      });
    };
    const auto alone = classify(1);
    const auto shared = classify(4);
    EXPECT_TRUE(shared.first == alone.first);
    EXPECT_TRUE(shared.second == alone.second);
  }
}

// The large cylinder as loops, with a spike face at each of `places` (fractions of the face
// list): a face a -> b -> c runs a -> a -> b -> c instead, and the spike a -> P -> a put before
// it closes on its zero-length edge.
void spiked_cylinder(DequeMesh& mesh, const std::vector<double>& places) {
  LoopSolid body = to_loop_solid(make_session_cylinder(12000));
  std::vector<std::size_t> at;
  for (const double place : places) {
    at.push_back(static_cast<std::size_t>(place * static_cast<double>(body.faces.size())));
  }
  // From the back, so that the places in front stay where they are.
  std::sort(at.rbegin(), at.rend());
  for (const std::size_t k : at) {
    LoopFace& face = body.faces[k];
    const int a = face.loop[0];
    face.loop.insert(face.loop.begin(), a);
    body.points.push_back(body.points[static_cast<std::size_t>(a)] + Vec3(0, 0, 0.01));
    const int tip = static_cast<int>(body.points.size()) - 1;
    body.faces.insert(body.faces.begin() + static_cast<std::ptrdiff_t>(k),
                      LoopFace{{a, tip, a}, {}, face.surface});
    for (std::array<int, 4>& twin : body.twins) {
      for (const int i : {0, 2}) twin[i] += twin[i] >= static_cast<int>(k) ? 1 : 0;
    }
    body.twins.push_back({static_cast<int>(k), 2, static_cast<int>(k) + 1, 0});
  }
  build_loop_mesh(body, mesh, {0, 0, 2, true});
}

// Face `id` loses the third half-edge of its loop: its first two run into each other.
void make_two_edge(DequeMesh& m, int id) {
  DequeHalfedge* h = m.m_faces[static_cast<std::size_t>(id)].first;
  h->next->next = h;
}

// Every half-edge of face `id`'s loop is deleted, so that no live one names the face.
void orphan(DequeMesh& m, int id) {
  DequeHalfedge* h = m.m_faces[static_cast<std::size_t>(id)].first;
  for (int k = 0; k < 3; ++k, h = h->next) m.m_deleted_halfedges.insert(h->id);
}

TEST(DequeMeshThreads, CleanUpsOfALargeMeshAreTheSameOnEveryThreadCount) {
  const std::function<void(DequeMesh&)> spikes = [](DequeMesh& m) { m.remove_dangling_spikes(); };
  const std::function<void(DequeMesh&)> orphans = [](DequeMesh& m) { m.delete_orphan_faces(); };
  const std::function<void(DequeMesh&)> two_edge = [](DequeMesh& m) { remove_two_edge_faces(m); };
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> build;
    const std::function<void(DequeMesh&)>& pass;
    std::size_t deleted_faces;
  };
  const std::vector<Case> cases = {
      {"no spike", [](DequeMesh& m) { spiked_cylinder(m, {}); }, spikes, 0},
      {"spike in the middle", [](DequeMesh& m) { spiked_cylinder(m, {0.5}); }, spikes, 1},
      {"spikes early, in the middle and last",
       [](DequeMesh& m) { spiked_cylinder(m, {0.01, 0.5, 0.9999}); }, spikes, 3},
      {"no orphan face", large_cylinder, orphans, 0},
      {"orphan faces early and late",
       [](DequeMesh& m) {
         large_cylinder(m);
         orphan(m, 3);
         orphan(m, 11000);
       },
       orphans, 2},
      // A half-edge naming a face by an id past the deque: the faces are marked in turn.
      {"face id past the deque beside an orphan",
       [](DequeMesh& m) {
         large_cylinder(m);
         m.m_faces[500].id = static_cast<int>(m.m_faces.size()) + 5;
         orphan(m, 9000);
       },
       orphans, 1},
      {"no two-edge face", large_cylinder, two_edge, 0},
      {"two-edge faces early, in the middle and last",
       [](DequeMesh& m) {
         large_cylinder(m);
         for (const int id : {2, 6000, static_cast<int>(m.m_faces.size()) - 1}) make_two_edge(m, id);
       },
       two_edge, 3},
      // The second removal joins twins that the first joined already.
      {"two-edge faces side by side",
       [](DequeMesh& m) {
         large_cylinder(m);
         const int next = m.m_faces[7000].first->twin->face->id;
         make_two_edge(m, 7000);
         make_two_edge(m, next);
       },
       two_edge, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clean_up = [&](int threads) {
      return on_threads(threads, [&] {
        DequeMesh mesh;
        c.build(mesh);
        EXPECT_GE(mesh.m_halfedges.size(), std::size_t{1} << 15);
        const std::size_t before = mesh.m_deleted_faces.size();
        c.pass(mesh);
        EXPECT_EQ(mesh.m_deleted_faces.size() - before, c.deleted_faces);
        return layout(mesh);
      });
    };
    const std::vector<double> alone = clean_up(1);
    EXPECT_TRUE(clean_up(4) == alone);
  }
}

}  // namespace
}  // namespace KestGeometryTest
