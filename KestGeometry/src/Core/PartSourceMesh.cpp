/*
 * Turns an imported solid body into the points, triangles and surface records from which a part's
 * mesh is built. Surfaces are converted first, because each triangle then looks up its record,
 * takes its type and normal from there and adds itself to the record's faces. Those face lists
 * drive a last pass, which gives planes without a usable axis a normal computed from their
 * triangles.
 */
#include "KestGeometry/src/Core/PartSourceMesh.h"

#include <cstddef>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Unit vector of `v`, or the zero vector for a vector too short to give a direction.
Vec3 unit_or_zero(const Vec3& v) {
  // The limit applies to the squared length, so it corresponds to a length of 1e-10.
  if (v.squared_length() < 1e-20) return Vec3();
  return v.normalized();
}

}  // namespace

bool convert_body_to_part_source(const SolidBody& body, int part_index, int part_tag,
                                 PartSourceMesh& out) {
  if (body.surfaces.empty()) return false;

  // Triangles keep the body's own vertex numbers, which match these points only if `out.points`
  // was empty before.
  out.points.insert(out.points.end(), body.vertices.begin(), body.vertices.end());

  const std::size_t first_record = out.surfaces.size();
  std::vector<std::size_t> degenerate_planes;
  for (std::size_t j = 0; j < body.surfaces.size(); ++j) {
    const Surface& s = body.surfaces[j];
    AnalyticalSurfaceData r;
    r.type = s.type;
    r.origin = s.origin;
    r.axis = s.axis;
    r.radius = s.radius;
    r.second_radius = s.second_parameter;
    r.reversed = s.flag;
    r.index = static_cast<int>(j);
    r.reference = s.aux_vector;
    r.component = -1;
    r.source_ids.insert(s.source_id);
    r.attribute = s.tag >= 0 ? s.tag : -1;
    // A proper axis has length 1, so anything under 0.1 is taken as missing.
    if (r.type == Plane && r.axis.length() < 0.1) degenerate_planes.push_back(first_record + j);
    out.surfaces.push_back(std::move(r));
  }
  const std::size_t record_count = out.surfaces.size() - first_record;

  for (const BodyTriangle& t : body.triangles) {
    if (!in_range(t.surface, body.surfaces.size())) return false;
    const Surface& s = body.surfaces[static_cast<std::size_t>(t.surface)];
    // The lookup takes two steps: the triangle gives a position in body.surfaces, and that
    // surface's id selects the record. A triangle on surface 2 with id 0 joins record 0.
    if (!in_range(s.id, record_count)) return false;
    for (int v : t.vertices) {
      if (!in_range(v, body.vertices.size())) return false;
    }
    AnalyticalSurfaceData& r = out.surfaces[first_record + static_cast<std::size_t>(s.id)];

    const Vec3& p0 = body.vertices[static_cast<std::size_t>(t.vertices[0])];
    const Vec3& p1 = body.vertices[static_cast<std::size_t>(t.vertices[1])];
    const Vec3& p2 = body.vertices[static_cast<std::size_t>(t.vertices[2])];
    const Vec3 cross = Vec3::cross(p1 - p0, p2 - p0);

    SourceTriangle st;
    st.vertices = t.vertices;
    st.area = 0.5 * cross.length();
    st.tag = s.tag >= 0 ? s.tag : part_tag;
    st.reserved = -1;
    st.zero = 0;
    st.part = part_index;
    st.surface = s.id;
    st.type = r.type;
    st.normal = r.type == Plane ? r.axis : unit_or_zero(cross);
    // Must come before the push_back, while the list size is still this triangle's index.
    r.faces.insert(static_cast<int>(out.triangles.size()));
    out.triangles.push_back(st);
  }

  // Planes stored without a usable normal take the area-weighted mean of their triangles.
  for (std::size_t index : degenerate_planes) {
    AnalyticalSurfaceData& r = out.surfaces[index];
    if (r.faces.empty()) continue;
    Vec3 sum;
    for (int f : r.faces) {
      const SourceTriangle& st = out.triangles[static_cast<std::size_t>(f)];
      const Vec3& p0 = body.vertices[static_cast<std::size_t>(st.vertices[0])];
      const Vec3& p1 = body.vertices[static_cast<std::size_t>(st.vertices[1])];
      const Vec3& p2 = body.vertices[static_cast<std::size_t>(st.vertices[2])];
      // Left unnormalized, since the length is twice the area: triangles of area 4 and 1 weigh 8
      // and 2.
      sum += Vec3::cross(p1 - p0, p2 - p0);
    }
    // Opposed triangles can cancel out; the plane then keeps its stored axis and origin.
    if (sum.squared_length() < 1e-20) continue;  // no direction to take
    const Vec3 normal = sum.normalized();
    r.axis = normal;
    for (int f : r.faces) out.triangles[static_cast<std::size_t>(f)].normal = normal;
    const SourceTriangle& lowest = out.triangles[static_cast<std::size_t>(*r.faces.begin())];
    r.origin = body.vertices[static_cast<std::size_t>(lowest.vertices[1])];
  }
  return true;
}

}  // namespace KestGeometry
