/*
 * Turns the triangle lists of the mesh's faces into one Embree scene and answers whether a short
 * ray along a face's normal meets that face first. build flattens vertices and triangles into
 * plain arrays, and intersect translates the primitive Embree reports back to its face through the
 * map filled alongside.
 */
#include "electrics/src/VirtualNets/VirtualNetRayTracer.h"

#include <cstdint>

#include "electrics/src/RayScene/EmbreeTriangleScene.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"

namespace KestElectrics {

VirtualNetRayTracer::~VirtualNetRayTracer() {
  release();
  std::vector<int>().swap(m_triangle_map);
}

void VirtualNetRayTracer::build(const VirtualNetMesh& mesh) {
  release();
  embree::set_denormal_flags();
  std::vector<float> vertices;
  vertices.reserve(mesh.vertices.size() * 4);
  for (const KestGeometry::kest_Vertex& v : mesh.vertices) {
    vertices.insert(vertices.end(),
                    {static_cast<float>(v.position.x), static_cast<float>(v.position.y),
                     static_cast<float>(v.position.z), 0.0f});
  }
  std::vector<std::uint32_t> indices;
  std::vector<int> map;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    for (const KestGeometry::kest_Triangle& t : mesh.faces[f].triangles) {
      for (int i : t) indices.push_back(static_cast<std::uint32_t>(i));
      // Pushed once per triangle, in step with its three indices, so entry k belongs to triangle
      // k: faces with 2 and 1 triangles give 0, 0, 1.
      map.push_back(static_cast<int>(f));
    }
  }
  embree::SceneHandles handles;
  // After a failure the tracer stays unbuilt, because release has already reset the members, and
  // intersect then answers false.
  if (!embree::build_triangle_scene(vertices, indices, handles)) return;
  m_device = handles.device;
  m_scene = handles.scene;
  m_triangle_map = std::move(map);
  m_built = true;
}

bool VirtualNetRayTracer::intersect(const KestGeometry::Vec3& point,
                                    const KestGeometry::kest_Face& face, double h) const {
  if (!m_built) return false;
  const KestGeometry::Vec3& n = face.normal;
  if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) return false;
  RTCRayHit r;
  embree::init_ray(r, point - h * n, n, 0.0f, static_cast<float>(2.0 * h));
  if (!embree::intersect(m_scene, r)) return false;
  // The map holds positions in mesh.faces, so the comparison relies on a face's id being its
  // position there.
  return r.hit.primID < m_triangle_map.size() && m_triangle_map[r.hit.primID] == face.id;
}

void VirtualNetRayTracer::release() {
  if (m_built || m_device != nullptr) {
    embree::SceneHandles handles{m_device, m_scene};
    embree::release(handles);
    m_device = nullptr;
    m_scene = nullptr;
    m_triangle_map.clear();
  }
  m_built = false;
}

}  // namespace KestElectrics
