#pragma once
// Test writer of a processed old session (stored state 3) with real geometry: the combined
// mesh, global surfaces, parts (with empty part meshes, or their own with `part_meshes`),
// components and one root assembly of a current model, then conductive elements, domains and configurations as given. Formats 6 to
// 55: from 52 on with stored half-edge indices and twins, below that with the loop encodings
// whose twins the reader rebuilds (half-edges are then numbered in reading order, and the
// coincident half-edges are left out).
//
//   QuorlitexCoreTest::LegacyProcessedSession s;
//   s.model = &session->m_model;
//   s.elements.elements = {{{faces of box A}, {}, {}}, ...};
//   LegacyBytes bytes = write_legacy_processed_session(s);

#include <algorithm>
#include <map>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "LegacyFileWriter.h"

namespace QuorlitexCoreTest {

struct LegacyProcessedSession {
  LegacyHeader header;  // the version must be 6 or later; the state is written as 3
  const KestGeometry::KestMesh* model = nullptr;
  LegacyElements elements;
  std::vector<LegacyDomain> domains;
  std::vector<std::vector<LegacyConfigurationSpec>> configurations;  // per domain
  std::vector<LegacyVisibility> visibility;                        // mesh data, format 47 on
  bool part_meshes = false;  // write each part's own mesh instead of an empty one
};

// The related-primitive map in key order: count, then per key its list (u16 count).
template <class Map, class List>
void write_legacy_related(LegacyBytes& out, const Map& map, const List& list) {
  std::map<int, std::vector<int>> sorted;
  for (const auto& [key, entries] : map) {
    std::vector<int>& ids = sorted[key];
    for (const auto* e : entries) ids.push_back(static_cast<int>(e - list.data()));
  }
  out.i32(static_cast<std::int32_t>(sorted.size()));
  for (const auto& [key, ids] : sorted) {
    out.i32(key).put(static_cast<std::uint16_t>(ids.size()));
    for (int id : ids) out.i32(id);
  }
}

inline void write_legacy_loop(LegacyBytes& out, int version, const KestGeometry::KestMesh& m,
                              const KestGeometry::kest_Halfedge* start) {
  std::vector<const KestGeometry::kest_Halfedge*> loop;
  const KestGeometry::kest_Halfedge* h = start;
  do {
    loop.push_back(h);
    h = h->next;
  } while (h != nullptr && h != start);
  auto vertex = [&m](const KestGeometry::kest_Halfedge* e) {
    return static_cast<std::int32_t>(e->origin - m.m_vertices.data());
  };
  if (version < 35) {  // the vertices, closed by the first one again
    for (const KestGeometry::kest_Halfedge* e : loop) out.i32(vertex(e));
    out.i32(vertex(loop.front()));
    return;
  }
  out.i32(static_cast<std::int32_t>(loop.size()));
  for (const KestGeometry::kest_Halfedge* e : loop) {
    out.i32(vertex(e));
    if (version < 52) continue;
    out.i32(static_cast<std::int32_t>(e - m.m_halfedges.data()));
    out.i32(static_cast<std::int32_t>(e->twin - m.m_halfedges.data()));
  }
}

// A part mesh: counts, vertices, half-edges, faces with their inner loops, B-rep surfaces.
// Links are written as positions in their containers, -1 for none.
inline void write_legacy_deque_mesh(LegacyBytes& out, int version, const KestGeometry::DequeMesh& m) {
  std::map<const void*, int> at;
  auto number = [&at](const auto& deque) {
    int i = 0;
    for (const auto& e : deque) at[&e] = i++;
  };
  number(m.m_vertices);
  number(m.m_halfedges);
  number(m.m_faces);
  auto index = [&at](const void* p) { return p == nullptr ? -1 : at.at(p); };
  out.i32(static_cast<std::int32_t>(m.m_vertices.size()))
      .i32(static_cast<std::int32_t>(m.m_halfedges.size()))
      .i32(static_cast<std::int32_t>(m.m_faces.size()))
      .i32(static_cast<std::int32_t>(m.m_surfaces.size()));
  for (const KestGeometry::DequeVertex& v : m.m_vertices)
    out.i32(v.id).f64(v.position.x).f64(v.position.y).f64(v.position.z).i32(index(v.halfedge));
  for (const KestGeometry::DequeHalfedge& h : m.m_halfedges) {
    out.i32(h.id).i32(index(h.origin)).i32(index(h.twin)).i32(index(h.next)).i32(index(h.prev));
    out.i32(index(h.face)).u8(h.generator ? 1 : 0);
    if (version < 6) out.i32(0);
  }
  for (const KestGeometry::DequeFace& f : m.m_faces) {
    out.i32(f.id).i32(index(f.first)).f64(f.normal.x).f64(f.normal.y).f64(f.normal.z);
    out.i32(f.surface).i32(f.attribute).i32(f.part).i32(f.surface_type);
    out.i32(static_cast<std::int32_t>(f.inner_loops.size()));
    for (const KestGeometry::DequeHalfedge* h : f.inner_loops) out.i32(index(h));
  }
  for (const KestGeometry::BrepSurfaceData& s : m.m_surfaces) {
    out.i32(s.index).i32(s.attribute).i32(s.component).i32(s.local_index);
    if (version >= 39) out.i32(s.net);
    out.f64(s.reference.x).f64(s.reference.y).f64(s.reference.z);
    if (version >= 27) write_legacy_list(out, std::vector<int>(s.source_ids.begin(), s.source_ids.end()));
    out.i32(static_cast<int>(s.type)).f64(s.origin.x).f64(s.origin.y).f64(s.origin.z);
    out.f64(s.axis.x).f64(s.axis.y).f64(s.axis.z).f64(s.radius).f64(s.second_radius);
    out.i32(s.reversed ? 1 : 0);
    write_legacy_list(out, std::vector<int>(s.faces.begin(), s.faces.end()));
  }
}

// The combined compact mesh for stored state 3.
inline void write_legacy_combined_mesh(LegacyBytes& out, int version, const KestGeometry::KestMesh& m) {
  out.i32(static_cast<std::int32_t>(m.m_faces.size()))
      .i32(static_cast<std::int32_t>(m.m_halfedges.size()))
      .i32(static_cast<std::int32_t>(m.m_vertices.size()));
  const KestMath::BoundingBox& b = m.bounding_box();
  out.f64(b.xmin).f64(b.xmax).f64(b.ymin).f64(b.ymax).f64(b.zmin).f64(b.zmax);
  for (const KestGeometry::kest_Face& f : m.m_faces) {
    out.f64(f.normal.x).f64(f.normal.y).f64(f.normal.z);
    out.i32(f.surface).i32(f.attribute).i32(f.component).i32(f.part).i32(static_cast<int>(f.type));
    out.i32(f.partner);
    if (version >= 14) out.i32(0);
    out.i32(f.partner_key).i32(0);
    write_legacy_loop(out, version, m, f.halfedge);
    const auto inner = m.m_related_halfedges_2.find(f.id);
    if (f.flag == 0 || inner == m.m_related_halfedges_2.end()) {
      out.put(static_cast<std::uint16_t>(0));
      continue;
    }
    out.put(static_cast<std::uint16_t>(inner->second.size()));
    for (const KestGeometry::kest_Halfedge* start : inner->second) write_legacy_loop(out, version, m, start);
  }
  if (version >= 52)
    write_legacy_related(out, m.m_related_halfedges, m.m_halfedges);
  else
    out.i32(0);
  for (const KestGeometry::kest_Vertex& v : m.m_vertices) {
    out.f64(v.position.x).f64(v.position.y).f64(v.position.z);
    if (version < 52) out.i32(-1);
    out.u8(version >= 52 ? v.flag : 0);
  }
  if (version >= 52)
    write_legacy_related(out, m.m_related_vertices, m.m_vertices);
  else
    out.i32(0);
}

inline void write_legacy_global_surfaces(LegacyBytes& out, int version, const KestGeometry::KestMesh& m) {
  out.i32(static_cast<std::int32_t>(m.m_surfaces.size()));
  for (const KestGeometry::BrepSurfaceData& s : m.m_surfaces) {
    out.i32(s.index).i32(s.attribute).i32(s.component).i32(s.local_index);
    if (version >= 39) out.i32(s.net);
    out.f64(s.reference.x).f64(s.reference.y).f64(s.reference.z);
    if (version >= 27) write_legacy_list(out, std::vector<int>(s.source_ids.begin(), s.source_ids.end()));
    out.i32(static_cast<int>(s.type));
    out.f64(s.origin.x).f64(s.origin.y).f64(s.origin.z).f64(s.axis.x).f64(s.axis.y).f64(s.axis.z);
    out.f64(s.radius).f64(s.second_radius).flag(s.reversed);
    write_legacy_list(out, std::vector<int>(s.faces.begin(), s.faces.end()));
  }
}

inline LegacyBytes write_legacy_processed_session(const LegacyProcessedSession& s) {
  LegacyHeader h = s.header;
  h.mesh_state = 3;
  h.empty_sections = false;
  LegacyBytes out = write_legacy_header(h);
  const int version = h.version;
  const KestGeometry::KestMesh& m = *s.model;
  write_legacy_combined_mesh(out, version, m);
  write_legacy_global_surfaces(out, version, m);
  // Parts with empty part meshes unless asked: their flag byte is the model's own, so a model
  // whose parts were not built from their sources (the display then draws the combined mesh)
  // says so.
  out.i32(static_cast<std::int32_t>(m.m_parts.size()));
  for (const KestGeometry::KestPart& part : m.m_parts) {
    out.narrow(part.name);
    if (version >= 14) out.i32(0);
    out.i32(part.tag).i32(static_cast<int>(part.type));
    out.u8(part.initialized ? 1 : 0);
    if (version >= 32) out.i32(0);
    if (version >= 39) out.u8(0);
    if (s.part_meshes)
      write_legacy_deque_mesh(out, version, part.mesh);
    else
      out.i32(0).i32(0).i32(0).i32(0);
  }
  out.i32(static_cast<std::int32_t>(m.m_components.size()));
  for (const KestGeometry::KestComponent& c : m.m_components) {
    out.i32(c.part_index);
    if (version >= 14) out.i32(0);
    out.f64(c.aux_vector.x).f64(c.aux_vector.y).f64(c.aux_vector.z);
    for (double d : c.transformation.elements()) out.f64(d);
    write_legacy_list(out, c.surface_ids);
    if (version >= 26) write_legacy_list(out, std::vector<int>(c.related_ids.begin(), c.related_ids.end()));
    const KestMath::BoundingBox& b = c.bounding_box;
    out.f64(b.xmin).f64(b.xmax).f64(b.ymin).f64(b.ymax).f64(b.zmin).f64(b.zmax);
  }
  // One root assembly holding every component (format 14 on).
  if (version >= 14) {
    out.i32(1).narrow("Assembly");
    write_legacy_transformation(out, 0);
    if (version >= 34) out.i32(0);
    if (version >= 20) {
      out.i32(1);
      if (version >= 46) out.narrow("Assembly");
      out.i32(static_cast<std::int32_t>(m.m_components.size()));
      std::vector<int> parts, components;
      for (std::size_t c = 0; c < m.m_components.size(); ++c) {
        out.i32(static_cast<int>(c)).i32(0);
        components.push_back(static_cast<int>(c));
        parts.push_back(m.m_components[c].part_index);
      }
      std::sort(parts.begin(), parts.end());
      parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
      write_legacy_list(out, parts);
      write_legacy_list(out, components);
    }
  }
  LegacyMeshData data;
  data.visibility = s.visibility;
  write_legacy_mesh_data(out, version, data);
  write_legacy_conductive_elements(out, version, s.elements);
  write_legacy_domains(out, version, s.domains);
  write_legacy_configurations(out, version, s.configurations);
  return out;
}

}  // namespace QuorlitexCoreTest
