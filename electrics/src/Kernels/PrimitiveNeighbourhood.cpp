/*
 * Turns an encoded vertex, edge, face or virtual net into ids of nearby half-edges or surfaces,
 * and finds a surface that two primitives share. Both collecting functions first decode the
 * primitive with primitive_kind, which yields a kind and an index, and then branch on the kind.
 * Around a vertex they rotate through the outgoing half-edges with visit_outgoing; for an edge
 * they look at the half-edge and its twin. primitive_neighbour_ids fills a surface list and a
 * half-edge list side by side and returns one of them at the end, while common_surface intersects
 * two sorted lists from conductor_surfaces_of_primitive.
 */
#include "electrics/src/Kernels/PrimitiveNeighbourhood.h"

#include <algorithm>
#include <iterator>

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::KestMesh;

namespace {

bool on_board_part(const KestMesh& mesh, const kest_Face& face) {
  // A face with a missing or out-of-range part index counts as not on a board, so one such face is
  // enough to switch a neighbour list from half-edges to surfaces.
  if (face.part < 0 || static_cast<std::size_t>(face.part) >= mesh.m_parts.size()) return false;
  return mesh.m_parts[static_cast<std::size_t>(face.part)].is_ecad();
}

// The outgoing half-edges of v, each step to the twin of the previous half-edge; stops at a
// missing link and once the walk is back.
template <class Visit>
void visit_outgoing(const KestGeometry::kest_Vertex& v, std::size_t step_limit, Visit&& visit) {
  const kest_Halfedge* start = v.halfedge;
  const kest_Halfedge* g = start;
  // The step limit ends the walk when damaged links lead into a loop that never returns to the
  // start; callers pass the mesh's half-edge count, which no proper round can exceed.
  for (std::size_t step = 0; g != nullptr && step < step_limit; ++step) {
    visit(*g);
    // The half-edge has been visited by now, so the last one before a gap still counts. The walk
    // turns one way only and does not resume from the far side of the gap.
    if (g->prev == nullptr) return;
    g = g->prev->twin;
    if (g == start) return;
  }
}

const kest_Face* twin_face_of(const kest_Halfedge& h) {
  return h.twin != nullptr ? h.twin->face : nullptr;
}

void sort_unique(std::vector<int>& values) {
  // Sorting has to come first because std::unique drops only adjacent duplicates: 7, 3, 7 becomes
  // 3, 7.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

void special_edge_lookup(const KestMesh& mesh, int e, std::vector<int>& values,
                         std::vector<int>& edges) {
  const auto& specials = mesh.m_special_electric_edges;
  auto it = specials.find(KestGeometry::SpecialElectricEdge(e, -1, -1));
  // The range check guards the array access for the twin only; an e outside the mesh can still
  // match an entry stored under e itself.
  if (it == specials.end() && e >= 0 && static_cast<std::size_t>(e) < mesh.m_halfedges.size()) {
    const kest_Halfedge* twin = mesh.m_halfedges[static_cast<std::size_t>(e)].twin;
    if (twin != nullptr) it = specials.find(KestGeometry::SpecialElectricEdge(twin->id, -1, -1));
  }
  if (it == specials.end()) return;
  values.push_back(it->surface_tag);
  // The caller's e is recorded even when the entry was found under the twin, so the edge keeps the
  // side it was asked from. Both lists grow by one together.
  edges.push_back(e);
}

NeighbourList primitive_neighbour_ids(const KestMesh& mesh, const VirtualNetRanges& nets,
                                      EncodedPrimitive primitive) {
  const DecodedPrimitive decoded = primitive_kind(primitive, mesh, nets);
  NeighbourList result;
  // S collects surfaces and special-edge tags, E collects half-edge ids. Both are filled whatever
  // the parts are, because all_board is settled only after the last face has been looked at.
  // Neither list is sorted or freed of duplicates.
  std::vector<int> S;
  std::vector<int> E;
  bool all_board = true;
  switch (decoded.kind) {
    case PrimitiveKind::Invalid:
      return result;
    case PrimitiveKind::VirtualNet:
      result.kind = NeighbourList::kVirtualNet;
      result.ids.push_back(static_cast<int>(decoded.index));
      return result;
    case PrimitiveKind::Face: {
      const kest_Face& face = mesh.m_faces.at(decoded.index);
      // An insulating face gives an empty list that is still of the surfaces kind.
      if (face.attribute == 0) result.ids.push_back(face.surface);
      result.kind = NeighbourList::kSurfaces;
      return result;
    }
    case PrimitiveKind::Vertex: {
      const KestGeometry::kest_Vertex& v = mesh.m_vertices.at(decoded.index);
      visit_outgoing(v, mesh.m_halfedges.size(), [&](const kest_Halfedge& g) {
        if (g.face == nullptr) return;
        if (!on_board_part(mesh, *g.face)) all_board = false;
        // On an open border there is no face across the edge.
        const kest_Face* twin_face = twin_face_of(g);
        // From an insulating face, an edge matters when it is a special edge or has a conductive
        // face across. In the second case the twin's id is stored, so E names the conductive side
        // of the boundary.
        if (g.face->attribute != 0) {
          if (twin_face == nullptr) return;
          if (twin_face->attribute != 0) {
            special_edge_lookup(mesh, g.id, S, E);
          } else {
            E.push_back(g.twin->id);
          }
        } else {
          // The surface is added for each conductive face met, so two faces of surface 4 at the
          // vertex put 4 in S twice. The half-edge is added only where an insulating face lies
          // across; edges between two conductive faces stay out of E.
          S.push_back(g.face->surface);
          if (twin_face != nullptr && twin_face->attribute > 0) E.push_back(g.id);
        }
      });
      break;
    }
    case PrimitiveKind::Edge: {
      const kest_Halfedge& h = mesh.m_halfedges.at(decoded.index);
      const kest_Face& face = *h.face;
      const kest_Face* twin_face = twin_face_of(h);
      if (!on_board_part(mesh, face) || (twin_face != nullptr && !on_board_part(mesh, *twin_face))) {
        all_board = false;
      }
      if (face.attribute != 0) {
        if (twin_face == nullptr) {
          // an open border: nothing across
        } else if (twin_face->attribute != 0) {
          special_edge_lookup(mesh, h.id, S, E);
        } else {
          // Unlike the vertex case, which adds surfaces from the conductive faces as it meets
          // them, an edge has no further visit to rely on, so the surface across is added here
          // together with its half-edge.
          S.push_back(twin_face->surface);
          E.push_back(h.twin->id);
        }
      } else {
        S.push_back(face.surface);
        E.push_back(h.id);
      }
      // Related half-edges add their conductive sides to both lists but leave all_board alone:
      // only the edge's own two faces decide which list is returned.
      if (h.flag != 0) {
        const auto it = mesh.m_related_halfedges.find(h.id);
        if (it != mesh.m_related_halfedges.end()) {
          for (const kest_Halfedge* f : it->second) {
            if (f == nullptr) continue;
            // The cast gives both entries of the braced list the same pointer type, which the
            // deduction of its element type requires.
            for (const kest_Halfedge* g : {f, static_cast<const kest_Halfedge*>(f->twin)}) {
              if (g == nullptr || g->face == nullptr || g->face->attribute != 0) continue;
              S.push_back(g->face->surface);
              E.push_back(g->id);
            }
          }
        }
      }
      break;
    }
  }
  // all_board starts out true, so a vertex without half-edges ends here with an empty half-edge
  // list.
  if (all_board) {
    result.ids = std::move(E);
    result.kind = NeighbourList::kHalfedges;
  } else {
    result.ids = std::move(S);
    result.kind = NeighbourList::kSurfaces;
  }
  return result;
}

std::vector<int> conductor_surfaces_of_primitive(const KestMesh& mesh,
                                                 const VirtualNetRanges& nets,
                                                 EncodedPrimitive primitive) {
  const DecodedPrimitive decoded = primitive_kind(primitive, mesh, nets);
  std::vector<int> surfaces;
  // Accepts a null face, so open borders need no check at the call sites, and keeps insulating
  // faces only, the opposite choice to the surfaces gathered in primitive_neighbour_ids.
  const auto take = [&](const kest_Face* face) {
    if (face != nullptr && face->attribute > 0) surfaces.push_back(face->surface);
  };
  switch (decoded.kind) {
    case PrimitiveKind::Vertex:
      visit_outgoing(mesh.m_vertices.at(decoded.index), mesh.m_halfedges.size(),
                     [&](const kest_Halfedge& g) { take(g.face); });
      break;
    case PrimitiveKind::Edge: {
      const kest_Halfedge& h = mesh.m_halfedges.at(decoded.index);
      take(h.face);
      if (h.twin != nullptr) take(h.twin->face);
      break;
    }
    case PrimitiveKind::Face:
      take(&mesh.m_faces.at(decoded.index));
      break;
    case PrimitiveKind::Invalid:
    case PrimitiveKind::VirtualNet:
      break;
  }
  // common_surface relies on this order: its set intersection and binary search need sorted input.
  sort_unique(surfaces);
  return surfaces;
}

CommonSurface common_surface(const KestMesh& mesh, const VirtualNetRanges& nets,
                             EncodedPrimitive p, int preferred, EncodedPrimitive q) {
  const std::vector<int> at_p = conductor_surfaces_of_primitive(mesh, nets, p);
  const std::vector<int> at_q = conductor_surfaces_of_primitive(mesh, nets, q);
  std::vector<int> both;
  std::set_intersection(at_p.begin(), at_p.end(), at_q.begin(), at_q.end(),
                        std::back_inserter(both));
  if (both.empty()) return {};
  // The intersection is sorted too, so front() is the smallest. With {2, 5, 9} and {5, 9}, a
  // preferred 9 is returned as it is, while a preferred 2 is not shared and gives 5.
  if (std::binary_search(both.begin(), both.end(), preferred)) return {preferred, true};
  return {both.front(), true};
}

}  // namespace KestElectrics
