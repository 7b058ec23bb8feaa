/*
 * Tests the links of half-edge meshes and supplies small measures of their shape. The two check
 * functions go through the elements by position and collect a line of text per problem instead of
 * stopping, so an empty result means that none was found; `describe` joins the lines for a failure
 * message. Both test that a link leads into the mesh before using the element behind it, and both
 * record the half-edges met on face loops to find those that no face reaches. The remaining
 * helpers compare loops, check twins, count shells and compute the Euler characteristic, or
 * prepare a vertex with a deleted outgoing half-edge.
 */
#include "KestGeometry/tests/support/MeshChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <sstream>

#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {

class Report {
 public:
  // Streams all parts in order into one line, so text and numbers can be mixed freely.
  template <class... Args>
  void add(const Args&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    lines.push_back(out.str());
  }
  std::vector<std::string> lines;
};

// True when `p` is the address of an element of `elements` (at the position of its id).
template <class Container, class T>
bool points_into(const Container& elements, const T* p) {
  // Reads the id through the pointer, so `p` must be null or point to an existing object. The
  // range test guards the indexing, and the address test rejects an element of another mesh that
  // happens to have a valid id.
  return p != nullptr && p->id >= 0 && static_cast<std::size_t>(p->id) < elements.size() &&
         &elements[static_cast<std::size_t>(p->id)] == p;
}

}  // namespace

// Deleted elements keep their slots, so their ids are still compared with their positions before
// they are skipped. Within each element the tests go from pointer to content: a later test relies
// on the earlier ones having passed.
std::vector<std::string> check_deque_mesh(const DequeMesh& mesh, const DequeCheckOptions& options) {
  Report r;
  // One more than the number of half-edges, so even a loop through all of them fits, while a walk
  // that never returns to its start is cut off.
  const std::size_t cap = mesh.m_halfedges.size() + 1;

  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    const DequeVertex& v = mesh.m_vertices[i];
    if (v.id != static_cast<int>(i)) r.add("vertex at ", i, " has id ", v.id);
    if (mesh.is_vertex_id_deleted(static_cast<int>(i))) continue;
    if (v.halfedge != nullptr) {
      if (!points_into(mesh.m_halfedges, v.halfedge)) {
        r.add("vertex ", i, ": outgoing half-edge outside the mesh");
      } else if (mesh.is_halfedge_deleted(v.halfedge)) {
        r.add("vertex ", i, ": outgoing half-edge ", v.halfedge->id, " is deleted");
      } else if (v.halfedge->origin != &v) {
        r.add("vertex ", i, ": outgoing half-edge ", v.halfedge->id, " starts elsewhere");
      }
    }
    for (int p : v.partners) {
      if (p < 0 || static_cast<std::size_t>(p) >= mesh.m_vertices.size()) {
        r.add("vertex ", i, ": partner ", p, " outside the mesh");
      } else if (mesh.m_vertices[static_cast<std::size_t>(p)].partners.count(v.id) == 0) {
        // Partners are ids and have to go both ways: if vertex 3 lists 7, then 7 must list 3.
        r.add("vertex ", i, ": partner ", p, " not mutual");
      }
    }
  }

  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[i];
    if (h.id != static_cast<int>(i)) r.add("half-edge at ", i, " has id ", h.id);
    if (mesh.is_halfedge_id_deleted(static_cast<int>(i))) continue;
    if (!points_into(mesh.m_vertices, h.origin)) {
      r.add("half-edge ", i, ": origin missing or outside the mesh");
    } else if (mesh.is_vertex_id_deleted(h.origin->id)) {
      r.add("half-edge ", i, ": origin ", h.origin->id, " is deleted");
    }
    if (!points_into(mesh.m_faces, h.face)) {
      r.add("half-edge ", i, ": face missing or outside the mesh");
    } else if (mesh.is_face_deleted(h.face)) {
      r.add("half-edge ", i, ": face ", h.face->id, " is deleted");
    }
    if (!points_into(mesh.m_halfedges, h.next) || !points_into(mesh.m_halfedges, h.prev)) {
      r.add("half-edge ", i, ": next or prev missing or outside the mesh");
      // Skips the twin and related tests of this half-edge too, since the lines below follow next
      // and prev.
      continue;
    }
    if (mesh.is_halfedge_deleted(h.next) || mesh.is_halfedge_deleted(h.prev)) {
      r.add("half-edge ", i, ": next or prev is deleted");
    }
    if (h.next->prev != &h) r.add("half-edge ", i, ": next's prev is not the half-edge");
    if (h.prev->next != &h) r.add("half-edge ", i, ": prev's next is not the half-edge");
    if (h.next->face != h.face) r.add("half-edge ", i, ": next lies in another face");
    if (h.twin == nullptr) {
      if (options.require_twins) r.add("half-edge ", i, ": no twin");
    } else if (!points_into(mesh.m_halfedges, h.twin)) {
      r.add("half-edge ", i, ": twin outside the mesh");
    } else {
      if (mesh.is_halfedge_deleted(h.twin))
        r.add("half-edge ", i, ": twin ", h.twin->id, " is deleted");
      if (h.twin->twin != &h) r.add("half-edge ", i, ": twin ", h.twin->id, " is not mutual");
      // A half-edge ends where its next one starts, so the twin of 2 -> 5 must start at vertex 5.
      if (h.twin->origin != h.next->origin) {
        r.add("half-edge ", i, ": twin ", h.twin->id, " does not start at its end");
      }
    }
    for (int g : h.related) {
      if (g < 0 || static_cast<std::size_t>(g) >= mesh.m_halfedges.size()) {
        r.add("half-edge ", i, ": related ", g, " outside the mesh");
      } else if (mesh.m_halfedges[static_cast<std::size_t>(g)].related.count(h.id) == 0) {
        r.add("half-edge ", i, ": related ", g, " not mutual");
      }
    }
  }

  // Filled by the walks from the face side and compared with all live half-edges afterwards. This
  // catches a ring that is closed and names a face, but is missing from that face's outer and
  // inner loops.
  std::set<int> on_loops;
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    const DequeFace& f = mesh.m_faces[i];
    if (f.id != static_cast<int>(i)) r.add("face at ", i, " has id ", f.id);
    if (mesh.is_face_id_deleted(static_cast<int>(i))) continue;
    // The outer loop is put in even when it is null, so a live face without one is reported below.
    std::vector<const DequeHalfedge*> starts{f.first};
    starts.insert(starts.end(), f.inner_loops.begin(), f.inner_loops.end());
    for (const DequeHalfedge* start : starts) {
      if (!points_into(mesh.m_halfedges, start)) {
        r.add("face ", i, ": loop start missing or outside the mesh");
        continue;
      }
      const WalkEnd end = walk_loop(start, cap, [&](const DequeHalfedge& h) {
        on_loops.insert(h.id);
        if (mesh.is_halfedge_deleted(&h))
          r.add("face ", i, ": loop holds deleted half-edge ", h.id);
        if (h.face != &f) r.add("face ", i, ": loop half-edge ", h.id, " names another face");
        // The result tells the walk whether `next` leads into the mesh, so that it does not go on
        // along a stray pointer.
        return points_into(mesh.m_halfedges, h.next);
      });
      if (end != WalkEnd::Closed) r.add("face ", i, ": loop from ", start->id, " does not close");
    }
    // The surface tests must stay last in this loop, because this line skips whatever follows.
    if (!options.check_surfaces) continue;
    if (f.surface < 0 || static_cast<std::size_t>(f.surface) >= mesh.m_surfaces.size()) {
      r.add("face ", i, ": surface ", f.surface, " outside the mesh");
      continue;
    }
    const BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(f.surface)];
    // Face and surface refer to each other. This is the direction from the face; the loop over the
    // surfaces below tests the other one.
    if (s.faces.count(f.id) == 0) r.add("face ", i, ": not listed by surface ", f.surface);
    if (f.surface_type != s.type) r.add("face ", i, ": type differs from surface ", f.surface);
  }
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    if (mesh.is_halfedge_id_deleted(static_cast<int>(i))) continue;
    if (on_loops.count(static_cast<int>(i)) == 0)
      r.add("half-edge ", i, ": on no loop of its face");
  }

  if (options.check_surfaces) {
    for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
      const BrepSurfaceData& s = mesh.m_surfaces[i];
      if (s.index != static_cast<int>(i)) r.add("surface at ", i, " has index ", s.index);
      for (int f : s.faces) {
        if (f < 0 || static_cast<std::size_t>(f) >= mesh.m_faces.size()) {
          r.add("surface ", i, ": face ", f, " outside the mesh");
        } else if (!mesh.is_face_id_deleted(f) &&
                   mesh.m_faces[static_cast<std::size_t>(f)].surface != static_cast<int>(i)) {
          r.add("surface ", i, ": lists face ", f, " of another surface");
        }
      }
    }
  }
  return r.lines;
}

// Stricter than the deque check: there are no deletion marks here, so every element is tested, and
// a missing twin is a problem in every case.
std::vector<std::string> check_compact_mesh(const KestMesh& mesh) {
  Report r;
  const std::size_t cap = mesh.m_halfedges.size() + 1;

  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    const kest_Vertex& v = mesh.m_vertices[i];
    if (v.id != static_cast<int>(i)) r.add("vertex at ", i, " has id ", v.id);
    if (v.halfedge != nullptr &&
        (!points_into(mesh.m_halfedges, v.halfedge) || v.halfedge->origin != &v)) {
      r.add("vertex ", i, ": outgoing half-edge outside the mesh or starting elsewhere");
    }
  }
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const kest_Halfedge& h = mesh.m_halfedges[i];
    if (h.id != static_cast<int>(i)) r.add("half-edge at ", i, " has id ", h.id);
    if (!points_into(mesh.m_vertices, h.origin))
      r.add("half-edge ", i, ": origin outside the mesh");
    if (!points_into(mesh.m_faces, h.face)) r.add("half-edge ", i, ": face outside the mesh");
    if (!points_into(mesh.m_halfedges, h.next) || !points_into(mesh.m_halfedges, h.prev) ||
        !points_into(mesh.m_halfedges, h.twin)) {
      r.add("half-edge ", i, ": next, prev or twin missing or outside the mesh");
      // The tests below follow all three links, so they are left out when one of them is bad.
      continue;
    }
    if (h.next->prev != &h || h.prev->next != &h) r.add("half-edge ", i, ": next/prev not inverse");
    if (h.twin->twin != &h) r.add("half-edge ", i, ": twin ", h.twin->id, " is not mutual");
    if (h.twin->origin != h.next->origin)
      r.add("half-edge ", i, ": twin does not start at its end");
    // A value of -1 means the half-edge is in no fan. Otherwise the fan must hold this very
    // half-edge, compared by address; the loop over the fans below tests that each member names
    // its fan.
    if (h.edge_fan != -1) {
      const EdgeFan* fan = mesh.edge_fan(h.edge_fan);
      bool member = false;
      if (fan != nullptr) {
        for (const kest_Halfedge* m : *fan) member = member || m == &h;
      }
      if (!member) r.add("half-edge ", i, ": not a member of its fan ", h.edge_fan);
    }
  }
  std::set<int> on_loops;
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    const kest_Face& f = mesh.m_faces[i];
    if (f.id != static_cast<int>(i)) r.add("face at ", i, " has id ", f.id);
    std::vector<const kest_Halfedge*> starts{f.halfedge};
    // A nonzero flag promises an entry of inner loops under the face's id. An entry of an
    // unflagged face is not walked, so its half-edges show up later as being on no face loop.
    if (f.flag != 0) {
      const auto inner = mesh.m_related_halfedges_2.find(f.id);
      if (inner == mesh.m_related_halfedges_2.end()) {
        r.add("face ", i, ": flagged without inner loops");
      } else {
        starts.insert(starts.end(), inner->second.begin(), inner->second.end());
      }
    }
    for (const kest_Halfedge* start : starts) {
      if (!points_into(mesh.m_halfedges, start)) {
        r.add("face ", i, ": loop start missing or outside the mesh");
        continue;
      }
      const WalkEnd end = walk_loop(start, cap, [&](const kest_Halfedge& h) {
        on_loops.insert(h.id);
        if (h.face != &f) r.add("face ", i, ": loop half-edge ", h.id, " names another face");
        return points_into(mesh.m_halfedges, h.next);
      });
      if (end != WalkEnd::Closed) r.add("face ", i, ": loop from ", start->id, " does not close");
    }
    // Both -1 and the face's own id count as having no other partner.
    if (f.partner != -1 && f.partner != f.id) {
      if (f.partner < 0 || static_cast<std::size_t>(f.partner) >= mesh.m_faces.size()) {
        r.add("face ", i, ": partner ", f.partner, " outside the mesh");
      } else if (mesh.m_faces[static_cast<std::size_t>(f.partner)].partner != f.id) {
        r.add("face ", i, ": partner ", f.partner, " not mutual");
      }
    }
    if (f.surface < 0 || static_cast<std::size_t>(f.surface) >= mesh.m_surfaces.size()) {
      r.add("face ", i, ": surface ", f.surface, " outside the mesh");
    }
  }
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    if (on_loops.count(static_cast<int>(i)) == 0) r.add("half-edge ", i, ": on no face loop");
  }
  for (std::size_t k = 0; k < mesh.m_edge_fans.size(); ++k) {
    const EdgeFan& fan = mesh.m_edge_fans[k];
    if (fan.empty()) r.add("fan ", k, " is empty");
    // Starts below the smallest valid id, so a fan may begin with half-edge 0.
    int last = -1;
    for (const kest_Halfedge* h : fan) {
      if (!points_into(mesh.m_halfedges, h)) {
        r.add("fan ", k, ": member outside the mesh");
        continue;
      }
      if (h->edge_fan != static_cast<int>(k))
        r.add("fan ", k, ": member ", h->id, " names fan ", h->edge_fan);
      // Equal ids are reported as well, so a half-edge listed twice in a row is caught: 4, 9, 9
      // fails at the second 9.
      if (h->id <= last) r.add("fan ", k, ": members not in ascending order");
      last = h->id;
    }
  }
  // Generic, because the three maps hold pointers to different element types. Only the entries are
  // tested; the key just names the place in the message.
  auto check_map = [&](const auto& map, const auto& elements, const char* what) {
    for (const auto& [key, list] : map) {
      for (const auto* p : list) {
        if (!points_into(elements, p)) r.add(what, " ", key, ": entry outside the mesh");
      }
    }
  };
  check_map(mesh.m_related_halfedges, mesh.m_halfedges, "related half-edges of");
  check_map(mesh.m_related_vertices, mesh.m_vertices, "related vertices of");
  check_map(mesh.m_related_halfedges_2, mesh.m_halfedges, "inner loops of face");
  return r.lines;
}

// Ends each problem with a line break; no problems give an empty text.
std::string describe(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& line : problems) text += line + "\n";
  return text;
}

// Gives the vertex an outgoing half-edge that is marked deleted but still has the links of the
// live one. The live neighbours are not relinked, so a walk can leave the copy into the ring but
// never returns to it. The vertex must have an outgoing half-edge beforehand.
void seat_vertex_on_deleted_copy(DequeMesh& mesh, int id) {
  DequeVertex& v = mesh.m_vertices.at(static_cast<std::size_t>(id));
  // This reference is read after add_halfedge, so half-edges must keep their addresses while the
  // mesh grows.
  const DequeHalfedge& g = *v.halfedge;
  DequeHalfedge* copy = mesh.add_halfedge();
  copy->origin = g.origin;
  copy->face = g.face;
  copy->next = g.next;
  copy->prev = g.prev;
  copy->twin = g.twin;
  mesh.m_deleted_halfedges.insert(copy->id);
  v.halfedge = copy;
}

// Turns the ids so that the smallest comes first while keeping the direction: 5, 2, 7 becomes 2,
// 7, 5. Loops can then be compared whatever half-edge they start from, provided the smallest id
// occurs once. At most 100 ids are collected.
std::vector<int> loop_ids(const DequeHalfedge* start) {
  std::vector<int> ids;
  const DequeHalfedge* e = start;
  do {
    ids.push_back(e->origin->id);
    e = e->next;
  } while (e != start && ids.size() < 100);
  std::rotate(ids.begin(), std::min_element(ids.begin(), ids.end()), ids.end());
  return ids;
}

void expect_twinned(const DequeMesh& mesh, TwinChecks checks) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    // Has to be an ASSERT, since the lines below follow the twin. It leaves only this function, so
    // the calling test goes on.
    ASSERT_NE(h.twin, nullptr) << h.id;
    EXPECT_EQ(h.twin->twin, &h) << h.id;
    if (checks.twin_live) EXPECT_FALSE(mesh.is_halfedge_deleted(h.twin)) << h.id;
    if (checks.twin_reversed) EXPECT_EQ(h.twin->origin, h.target_vertex()) << h.id;
  }
}

// Flood fill across twins: each live face not seen yet starts a new shell, and everything
// reachable from it over edges is marked. Two cubes that share only a corner therefore count as 2.
int shell_count(const DequeMesh& mesh) {
  std::set<int> seen;
  int shells = 0;
  for (const DequeFace& start : mesh.m_faces) {
    if (mesh.is_face_deleted(&start) || seen.count(start.id) != 0) continue;
    ++shells;
    std::vector<const DequeFace*> stack{&start};
    seen.insert(start.id);
    while (!stack.empty()) {
      const DequeFace* f = stack.back();
      stack.pop_back();
      std::vector<const DequeHalfedge*> loops{f->first};
      // Inner loops lead on as well. Without them the walls of a through hole would count as a
      // shell of their own, because they join the rest of a plate only along the holes of its top
      // and bottom.
      for (const DequeHalfedge* h : f->inner_loops) loops.push_back(h);
      for (const DequeHalfedge* first : loops) {
        const DequeHalfedge* h = first;
        // The limit and the null test end the walk on a loop that is broken or does not return to
        // its start.
        for (int i = 0; i < 10000 && h != nullptr; ++i) {
          const DequeFace* g = h->twin != nullptr ? h->twin->face : nullptr;
          // Faces are marked when pushed and not when popped, so each enters the stack once.
          if (g != nullptr && !mesh.is_face_deleted(g) && seen.insert(g->id).second) {
            stack.push_back(g);
          }
          h = h->next;
          if (h == first) break;
        }
      }
    }
  }
  return shells;
}

// Computes V - E + F - R, with R the number of inner loops. A plate with a square through hole
// gives 16 - 24 + 10 - 2 = 0, as expected for one handle, and a plain cube gives 8 - 12 + 6 = 2.
int euler_characteristic(const DequeMesh& mesh) {
  std::set<int> vertices;
  int halfedges = 0;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.face == nullptr) continue;
    ++halfedges;
    // Vertices are counted through the half-edges that start at them, so deleted or isolated ones
    // do not distort the result.
    vertices.insert(h.origin->id);
  }
  int faces = 0;
  int rings = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f)) continue;
    ++faces;
    rings += static_cast<int>(f.inner_loops.size());
  }
  // Halving the half-edges gives the number of edges only when every one of them has a twin, so
  // the mesh should be closed.
  return static_cast<int>(vertices.size()) - halfedges / 2 + faces - rings;
}

}  // namespace KestGeometryTest
