// The operator's regions written into an editable mesh: two-sided sheets with span maps, the
// layer faces with side walls, and the flat inspection mesh.

#include <cmath>
#include <map>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "KestGeometry/src/Planar/SideWalls.h"

namespace KestECAD {

namespace {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;
using KestGeometry::DequeVertex;
using Edge = PolygonOperator::Edge;
using Region = PolygonOperator::Region;

// Bounds a walk whose next links never come back to the first edge: at most 1000001 edges are
// visited, then the walk ends without reporting it.
constexpr long kLoopCap = 1000001;

// Visits the first edge before testing for the end, so a loop of one edge is visited once. The end
// is found by id, and next is read after the visit, so a visitor must leave the next links intact.
template <class Visit>
void for_each_edge(const Edge* first, Visit visit) {
  const Edge* e = first;
  long steps = 0;
  do {
    visit(e);
    e = e->next;
  } while (e->id != first->id && ++steps < kLoopCap);
}

template <class Visit>
void for_each_region_edge(const Region& region, Visit visit) {
  for_each_edge(region.outer, visit);
  for (const PolygonOperator::HoleRef& h : region.holes) for_each_edge(h.loop, visit);
}

// Builds the top and bottom half-edges of one loop; returns the top half-edge of its first
// edge.
DequeHalfedge* build_sheet_loop(const Edge* first, DequeMesh& mesh, double z, DequeFace* top,
                                DequeFace* bottom, std::map<int, DequeVertex*>& vertex_of,
                                PolygonOperator::SheetHalfedges& out,
                                PolygonOperator::AttributeMap* attributes) {
  // The first pass creates every vertex and half-edge of the loop, because the second links each
  // edge to its successor's half-edges, which must exist by then. The map by vertex id gives a
  // corner met again, in this loop or another of the region, the same mesh vertex.
  for_each_edge(first, [&](const Edge* e) {
    if (!vertex_of.count(e->origin->id)) {
      const auto& p = e->origin->position;
      DequeVertex* v = mesh.add_vertex(p.x, p.y, z);
      v->u = p.x;
      v->v = p.y;
      vertex_of[e->origin->id] = v;
    }
    // Each operator edge becomes a twin pair: the top half-edge runs along it, the bottom one runs
    // back.
    DequeHalfedge* t = mesh.add_halfedge();
    DequeHalfedge* b = mesh.add_halfedge();
    t->twin = b;
    b->twin = t;
    out.top[e->id] = t;
    out.bottom[e->id] = b;
  });
  // For a triangle A, B, C, the top half-edge of edge AB starts at A and leads to that of BC. The
  // bottom one starts at B, follows the one running C to B and leads to the one running A to C, so
  // the bottom loop has the opposite sense.
  for_each_edge(first, [&](const Edge* e) {
    const Edge* n = e->next;
    DequeHalfedge* t = out.top[e->id];
    DequeHalfedge* b = out.bottom[e->id];
    DequeVertex* v = vertex_of[e->origin->id];
    t->origin = v;
    // A corner shared by several edges keeps the top half-edge written last.
    v->halfedge = t;
    b->origin = vertex_of[n->origin->id];
    t->next = out.top[n->id];
    out.top[n->id]->prev = t;
    b->prev = out.bottom[n->id];
    out.bottom[n->id]->next = b;
    t->face = top;
    b->face = bottom;
    // Both sides of an edge lead back to the same operator edge, keyed by half-edge id.
    if (attributes) {
      (*attributes)[t->id] = e;
      (*attributes)[b->id] = e;
    }
  });
  return out.top[first->id];
}

}  // namespace

// Builds both faces at the same z, without thickness. The faces start with surface -1; callers
// that add surfaces set the index afterwards.
PolygonOperator::SheetHalfedges PolygonOperator::make_sheet(const SheetParams& params,
                                                            const Region& region) {
  SheetHalfedges out;
  DequeMesh& mesh = *params.mesh;
  DequeFace* top = mesh.add_face(-1, params.attr_b, params.attr_a, 1, params.top_tag);
  DequeFace* bottom = mesh.add_face(-1, params.attr_b, params.attr_a, 1, params.bottom_tag);
  top->normal = {0.0, 0.0, 1.0};
  bottom->normal = {0.0, 0.0, -1.0};
  // Shared by the outer loop and the holes of this call only, so two calls for one region give
  // sheets with no common vertex.
  std::map<int, DequeVertex*> vertex_of;
  DequeHalfedge* first =
      build_sheet_loop(region.outer, mesh, params.z, top, bottom, vertex_of, out,
                       params.attributes);
  top->first = first;
  // Top and bottom start on twins, which is how callers get from the returned top face to the
  // bottom one.
  bottom->first = first->twin;
  for (const HoleRef& h : region.holes) {
    DequeHalfedge* t =
        build_sheet_loop(h.loop, mesh, params.z, top, bottom, vertex_of, out, params.attributes);
    top->inner_loops.push_back(t);
    bottom->inner_loops.push_back(t->twin);
  }
  return out;
}

DequeFace* PolygonOperator::sheet_for_layer(DequeMesh& mesh, const Region& region,
                                            const BoardLayerRecord& layer,
                                            AttributeMap* attributes) {
  return sheet_with_spans(mesh, region, layer, attributes, nullptr, nullptr, 0.0);
}

// For callers without a layer record: the sheet lies at z 0 and both layer attributes are -1.
// Returns the top face.
DequeFace* PolygonOperator::sheet_with_tags(DequeMesh& mesh, const Region& region,
                                            std::int32_t top_tag, std::int32_t bottom_tag,
                                            AttributeMap* attributes) {
  const SheetHalfedges sheet =
      make_sheet({0.0, top_tag, bottom_tag, -1, -1, attributes, &mesh}, region);
  return sheet.top.at(region.outer->id)->face;
}

// Either span map may be null, and that side is then not recorded. The layer's thickness plays no
// part here: both faces lie at z.
DequeFace* PolygonOperator::sheet_with_spans(DequeMesh& mesh, const Region& region,
                                             const BoardLayerRecord& layer,
                                             AttributeMap* attributes, SpanMap* top_spans,
                                             SpanMap* bottom_spans, double z) {
  const SheetHalfedges sheet = make_sheet(
      {z, layer.top_tag, layer.bottom_tag, layer.attr_a, layer.attr_b, attributes, &mesh},
      region);
  for_each_region_edge(region, [&](const Edge* e) {
    if (top_spans) register_span(e, *top_spans, sheet.top, 1);
    if (bottom_spans) register_span(e, *bottom_spans, sheet.bottom, 0);
  });
  return sheet.top.at(region.outer->id)->face;
}

// Files one half-edge under the input segment its edge was cut from, so that all pieces of a
// segment gather in one entry. Side 1 goes to the entry's second set, side 0 to its first.
void PolygonOperator::register_span(const Edge* edge, SpanMap& spans,
                                    const std::map<int, DequeHalfedge*>& halfedges, int side) {
  const Vec2 s = edge->source.start;
  SegmentSpan span;
  span.halfedge = halfedges.at(edge->id);
  // Positions are distances from the segment's start in steps of 1e-5. On a segment starting at
  // (0, 0), the piece from (1, 0) to (2.5, 0) gets 100000 and 250000. The 32-bit result holds
  // distances up to about 21474.
  span.start = static_cast<std::int32_t>(std::lround((edge->start_point() - s).length() * 1e5));
  span.end = static_cast<std::int32_t>(std::lround((edge->end_point() - s).length() * 1e5));
  const SegmentKey key{edge->source.kind, edge->source.tag, edge->source.index,
                       edge->source.edge_index};
  auto it = spans.find(key);
  if (it == spans.end()) {
    SpanEntry entry;
    entry.key = key;
    entry.segment_start = s;
    it = spans.emplace(key, std::move(entry)).first;
  }
  (side == 1 ? it->second.second : it->second.first).insert(span);
}

// All regions share one top and one bottom surface, which are added even when there are no
// regions. If a side wall fails, the result returns without ok set, and what was already written
// stays in the mesh.
PolygonOperator::FaceOutput PolygonOperator::extract_faces_into(
    DequeMesh& mesh, const BoardLayerRecord& layer, SpanMap* top_spans, SpanMap* bottom_spans,
    AttributeMap* attributes, const SideWallTables& tables, double z) {
  FaceOutput out;
  const auto& tv = layer.top_vector;
  const auto& bv = layer.bottom_vector;
  out.top_surface = mesh.add_surface(0.0, 0.0, z, 0.0, 0.0, 1.0, tv.x, tv.y, tv.z, layer.top_tag,
                                     layer.attr_a, layer.attr_b);
  // The bottom surface lies one thickness below z: with z 1.5 and thickness 0.5 its origin is at
  // 1.0.
  out.bottom_surface =
      mesh.add_surface(0.0, 0.0, z - layer.thickness, 0.0, 0.0, -1.0, bv.x, bv.y, bv.z,
                       layer.bottom_tag, layer.attr_a, layer.attr_b);
  for (const Region& region : regions) {
    DequeFace* top =
        sheet_with_spans(mesh, region, layer, attributes, top_spans, bottom_spans, z);
    DequeFace* bottom = top->first->twin->face;
    top->surface = out.top_surface;
    bottom->surface = out.bottom_surface;
    mesh.m_surfaces[static_cast<std::size_t>(out.top_surface)].faces.insert(top->id);
    mesh.m_surfaces[static_cast<std::size_t>(out.bottom_surface)].faces.insert(bottom->id);
    // A layer of thickness 0.001 or less gets no side walls and keeps its flat two-sided sheet.
    if (layer.thickness > 0.001 &&
        !KestGeometry::build_side_walls(mesh, bottom, layer, attributes, tables))
      return out;
  }
  out.ok = true;
  return out;
}

// Unlike extract_faces_into, gives each region its own pair of surfaces and asks for side walls at
// any thickness. Everything is built with the top at z 0 and moved by shift at the end.
bool PolygonOperator::extract_region_faces(DequeMesh& mesh, const BoardLayerRecord& layer,
                                           const std::vector<SurfaceGeometry>* kind0_table,
                                           double shift) {
  // The counts taken here mark where this call's additions begin, so the final shift leaves
  // earlier content of the mesh in place.
  const std::size_t vertex_count = mesh.m_vertices.size();
  const std::size_t surface_count = mesh.m_surfaces.size();
  AttributeMap attributes;
  SideWallTables tables;
  tables.kind0 = kind0_table;
  bool ok = true;
  const auto& tv = layer.top_vector;
  const auto& bv = layer.bottom_vector;
  for (const Region& region : regions) {
    DequeFace* top = sheet_for_layer(mesh, region, layer, &attributes);
    DequeFace* bottom = top->first->twin->face;
    const int ts = mesh.add_surface(0.0, 0.0, 0.0, 0.0, 0.0, 1.0, tv.x, tv.y, tv.z,
                                    layer.top_tag, layer.attr_a, layer.attr_b);
    const int bs = mesh.add_surface(0.0, 0.0, -layer.thickness, 0.0, 0.0, -1.0, bv.x, bv.y, bv.z,
                                    layer.bottom_tag, layer.attr_a, layer.attr_b);
    top->surface = ts;
    bottom->surface = bs;
    // Taken after both surfaces are added, so neither addition can invalidate these references.
    auto& top_surface = mesh.m_surfaces[static_cast<std::size_t>(ts)];
    auto& bottom_surface = mesh.m_surfaces[static_cast<std::size_t>(bs)];
    top_surface.faces.insert(top->id);
    bottom_surface.faces.insert(bottom->id);
    // tag2_ comes from the outer contour of the first polygon merged into the operator.
    if (tag2_ == 0) {
      // The region tag is the surfaces' net; the local index stays the B-rep index.
      top_surface.net = region.tag();
      bottom_surface.net = region.tag();
    }
    // A failure stops the loop but does not return, so what was built so far is still shifted.
    if (!KestGeometry::build_side_walls(mesh, bottom, layer, &attributes, tables)) {
      ok = false;
      break;
    }
  }
  // With thickness 0.5 and shift 2, the top surface moves from 0 to 2 and the bottom one from -0.5
  // to 1.5.
  if (shift != 0.0) {
    for (std::size_t i = vertex_count; i < mesh.m_vertices.size(); ++i)
      mesh.m_vertices[i].position.z += shift;
    for (std::size_t i = surface_count; i < mesh.m_surfaces.size(); ++i)
      mesh.m_surfaces[i].origin.z += shift;
  }
  return ok;
}

// Two separate sheets on the same outline at z 0. Returns the top of the first and the bottom of
// the second; the other two faces are reached through the twins.
std::pair<DequeFace*, DequeFace*> PolygonOperator::double_sheet(const Region& region,
                                                                DequeMesh& mesh,
                                                                std::int32_t tag,
                                                                AttributeMap* attributes) {
  const SheetParams params{0.0, tag, tag, -1, -1, attributes, &mesh};
  const SheetHalfedges a = make_sheet(params, region);
  const SheetHalfedges b = make_sheet(params, region);
  relate_sheets(region, a, b);
  return {a.top.at(region.outer->id)->face, b.bottom.at(region.outer->id)->face};
}

void PolygonOperator::relate_sheets(const Region& region, const SheetHalfedges& a,
                                    const SheetHalfedges& b) {
  for_each_region_edge(region, [&](const Edge* e) {
    DequeHalfedge* at = a.top.at(e->id);
    // The attribute of the first sheet's top face picks the faces to relate: the returned pair
    // when it is nonzero, otherwise the two remaining ones. Either way a top half-edge is linked
    // to a bottom one of the same edge.
    if (at->face->attribute != 0)
      DequeHalfedge::link_related(*at, *b.bottom.at(e->id));
    else
      DequeHalfedge::link_related(*a.bottom.at(e->id), *b.top.at(e->id));
  });
}

DequeMesh PolygonOperator::build_mesh() const {
  DequeMesh mesh;
  const int surface = mesh.add_surface(0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 100, 0, 0);
  // Sized once up front, so slots can be pointed at before they are filled. Ids serve as indexes,
  // so each operator vertex or edge must have its position as its id.
  mesh.m_vertices.resize(vertices.size());
  mesh.m_halfedges.resize(edges.size());
  const auto write_loop = [&](const Edge* first, DequeFace* face) {
    for_each_edge(first, [&](const Edge* e) {
      DequeVertex& v = mesh.m_vertices[static_cast<std::size_t>(e->origin->id)];
      const Vec2& p = e->origin->position;
      v.id = e->origin->id;
      v.position = {p.x, p.y, 0.0};
      v.u = p.x;
      v.v = p.y;
      DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(e->id)];
      h.id = e->id;
      h.origin = &v;
      v.halfedge = &h;
      h.next = &mesh.m_halfedges[static_cast<std::size_t>(e->next->id)];
      h.prev = &mesh.m_halfedges[static_cast<std::size_t>(e->prev->id)];
      // There is one half-edge per operator edge, so twin holds the next half-edge here and does
      // not lead to an opposite side.
      h.twin = h.next;
      h.face = face;
    });
    return &mesh.m_halfedges[static_cast<std::size_t>(first->id)];
  };
  for (const Region& region : regions) {
    DequeFace* face = mesh.add_face(surface, -1, -1, 1, 100);
    face->first = write_loop(region.outer, face);
    for (const HoleRef& h : region.holes) face->inner_loops.push_back(write_loop(h.loop, face));
  }
  DequeFace* first_face = mesh.m_faces.empty() ? nullptr : &mesh.m_faces.front();
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    DequeVertex& v = mesh.m_vertices[i];
    // An id still at -1 means no region loop reached the vertex. It keeps its slot, so that ids go
    // on matching indexes, and is listed as deleted.
    if (v.id != -1) continue;
    const Vec2& p = vertices[i].position;
    v.id = static_cast<int>(i);
    v.position = {p.x, p.y, 0.0};
    v.u = p.x;
    v.v = p.y;
    // Just some existing half-edge; it need not start at this vertex.
    v.halfedge = mesh.m_halfedges.empty() ? nullptr : &mesh.m_halfedges.front();
    mesh.m_deleted_vertices.insert(v.id);
  }
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    DequeHalfedge& h = mesh.m_halfedges[i];
    // Edges outside the region loops are handled likewise. Their links may be null, the twin is
    // the half-edge itself, and the face is the first one, or null when there are no regions.
    if (h.id != -1) continue;
    const Edge& e = edges[i];
    h.id = static_cast<int>(i);
    h.next = e.next ? &mesh.m_halfedges[static_cast<std::size_t>(e.next->id)] : nullptr;
    h.prev = e.prev ? &mesh.m_halfedges[static_cast<std::size_t>(e.prev->id)] : nullptr;
    h.origin = e.origin ? &mesh.m_vertices[static_cast<std::size_t>(e.origin->id)] : nullptr;
    h.twin = &h;
    h.face = first_face;
    mesh.m_deleted_halfedges.insert(h.id);
  }
  mesh.m_initialized = true;
  mesh.m_state = 2;
  return mesh;
}

}  // namespace KestECAD
