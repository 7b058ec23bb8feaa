/*
 * Supplies the ray tracer with materials and virtual net triangles, and measures the box of the
 * geometry shown. A GeometryId ties the parts together: the scene creators stamp it on their
 * triangles, the material selector decodes it at a hit, and the box functions pass it to the
 * filter. Its number is a global surface id or a net index, so the electric flag has to be read
 * first. Fixed materials are set up in the constructor, while custom colours join the same table
 * on demand under a mutex.
 */
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ScreenshotScene.h"

#include <QString>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

using KestMath::Vec3d;
using KestRaytracing::Color;

constexpr float kTransparency = 0.8f;

// The triple (-1, -1, -1) marks a colour that was not given. One differing channel is enough to
// count as set, so (-1, 0, 0) is a colour here.
bool is_set(const Vec3d& c) { return c.x != -1.0 || c.y != -1.0 || c.z != -1.0; }

// Product a times b; applied to a point, b acts first and a second.
KestMath::Matrix4x4 multiply(const KestMath::Matrix4x4& a, const KestMath::Matrix4x4& b) {
  KestMath::Matrix4x4 r;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < 4; ++k) s += a(i, k) * b(k, j);
      r(i, j) = s;
    }
  return r;
}

}  // namespace

// Affine only: the fourth row is ignored and nothing is divided by it. The translation is added,
// so this suits positions and not directions or normals.
Vec3d TransformPoint(const KestMath::Matrix4x4& m, const Vec3d& p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
          m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
          m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

// The component's own matrix acts first, then that of its assembly. One assembly is applied,
// without walking up to further parents; a parent_assembly that finds no entry leaves the
// component's matrix alone.
KestMath::Matrix4x4 ComponentWorldMatrix(const KestGeometry::KestMesh& mesh, const KestGeometry::KestComponent& component) {
  if (const auto* assembly = KestUtil::element_at(mesh.m_assemblies, component.parent_assembly))
    return multiply(assembly->transformation(), component.transformation);
  return component.transformation;
}

// The lookup captures the options by reference, which is enough because the delegated constructor
// calls it during construction and does not store it. Alpha is forced to 1; transparency comes
// from the odd material of each pair.
ScreenshotMaterialSelector::ScreenshotMaterialSelector(const KestGeometry::KestMesh& mesh, const Options& options,
                                                       bool use_custom_colours)
    : ScreenshotMaterialSelector(
          mesh,
          [&options](const char* key) {
            const KestUtil::Color c = options.getColor(QString::fromLatin1(key));
            return Color(c.r, c.g, c.b, 1.0f);
          },
          use_custom_colours) {}

// Colours are read once here, so later option changes do not reach the table. The mesh is kept by
// reference and must outlive the selector.
ScreenshotMaterialSelector::ScreenshotMaterialSelector(const KestGeometry::KestMesh& mesh, const ColorOption& options,
                                                       bool use_custom_colours)
    : m_mesh(mesh), m_use_custom_colours(use_custom_colours) {
  // The even index is opaque and the next odd one transparent; SelectMaterial relies on this when
  // it adds t to a base index.
  const auto pair = [&](unsigned index, const Color& colour) {
    m_material_table.set_material(index, KestRaytracing::make_diffuse_material(colour));
    m_material_table.set_material(index + 1, KestRaytracing::make_transparent_material(colour, kTransparency));
  };
  pair(0, options("ColorUnassigned"));
  pair(4, options("ColorInsulatorFrontface"));
  pair(2, options("ColorConductor"));
  pair(6, Color::green);
  pair(8, options("ColorSpecialPartType"));
}

unsigned ScreenshotMaterialSelector::SelectMaterial(const KestRaytracing::UserId& user_id, bool highlighted,
                                                    bool transparent) {
  const unsigned t = transparent ? 1u : 0u;
  // Highlighting wins over everything and returns before the id is decoded. After this point an id
  // holding anything but a GeometryId makes any_cast throw.
  if (highlighted) return 6 + t;
  const auto id = std::any_cast<GeometryId>(user_id);
  // Has to come before the surface lookup: for a virtual net the id is a net index, which would
  // pick an unrelated surface or throw.
  if (id.is_electric_entity) return 2 + t;

  // The table turns a global surface id into a component and the surface's index within that
  // component's part. An id of -1 becomes a huge unsigned value, so at() throws.
  const auto& [component_index, surface_index] = m_mesh.m_global_surfaces.at(static_cast<std::size_t>(id.id));
  const KestGeometry::KestComponent& component = m_mesh.m_components.at(static_cast<std::size_t>(component_index));
  const KestGeometry::KestPart& part = m_mesh.m_parts.at(static_cast<std::size_t>(component.part_index));
  const KestGeometry::BrepSurfaceData* surface = KestUtil::element_at(part.mesh.m_surfaces, surface_index);
  // A session read from a file may hold the surfaces only in the combined mesh's table.
  if (!surface) surface = KestUtil::element_at(m_mesh.m_surfaces, id.id);

  if (!m_use_custom_colours) {
    // The surface's attribute comes first and the part's tag fills in for -1. For an ordinary
    // part, attribute -1 with tag 0 gives conductor 2 (3 when transparent), and attribute 3 gives
    // insulator 4 (5).
    int m = surface ? surface->attribute : -1;
    if (m == -1) m = part.tag;
    if (m == -1) return 0 + t;
    // Tested after the unassigned case, so a special part without any value still shows as
    // unassigned, while one with value 0 shows as special and not as conductor.
    if (part.is_special_part()) return 8 + t;
    return m != 0 ? 4 + t : 2 + t;
  }

  // The surface's own colour beats the component's; grey remains when neither is set.
  Vec3d rgb(0.4, 0.4, 0.4);
  if (surface && is_set(surface->reference)) rgb = surface->reference;
  else if (is_set(component.aux_vector)) rgb = component.aux_vector;
  const Color colour(static_cast<float>(rgb.x), static_cast<float>(rgb.y), static_cast<float>(rgb.z), 1.0f);
  const int key = 2 * static_cast<int>(t);
  // The lock spans the search, the new index and the table entry, so two threads meeting the same
  // new colour end up with one index.
  const std::lock_guard<std::mutex> lock(m_cache_mutex);
  // Nearly equal colours share the first index made for them. Opaque and transparent are separate
  // entries numbered in order of request: an opaque red may get 10 and the next colour 11, so odd
  // no longer means transparent from 10 on.
  for (const CachedColour& cached : m_colour_cache)
    if (cached.transparency_key == key && cached.colour.approx_equal(colour)) return cached.index;
  const unsigned index = m_next_material_index++;
  m_colour_cache.push_back({key, colour, index});
  m_material_table.set_material(index, t ? KestRaytracing::make_transparent_material(colour, kTransparency)
                                         : KestRaytracing::make_diffuse_material(colour));
  return index;
}

// Built on the first call and shared afterwards. Vertex 0 is the pole at y = 1, the rings follow
// from top to bottom, and the other pole is last. Triangles are wound counter-clockwise seen from
// outside.
const UnitSphere& BuildUnitSphere() {
  static const UnitSphere sphere = [] {
    UnitSphere s;
    constexpr int kRings = 31, kSegments = 64;
    s.vertices.push_back({0, 1, 0});
    for (int i = 1; i <= kRings; ++i) {
      // Steps of pi/32 from 1 to 31 leave out both poles, which would otherwise collapse to 64
      // equal points each.
      const double theta = i * std::numbers::pi / 32;
      for (int j = 0; j < kSegments; ++j) {
        const double phi = j * std::numbers::pi / 32;
        s.vertices.push_back({std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
      }
    }
    s.vertices.push_back({0, -1, 0});
    // Rings count from 1 and segments from 0, after the pole: ring(1, 0) is 1, ring(2, 0) is 65
    // and ring(31, 63) is 1984.
    const auto ring = [](int k, int j) { return 1 + 64 * (k - 1) + j; };
    // The modulo closes the seam: j = 64 gives the triangle 0, 1, 64.
    for (int j = 1; j <= kSegments; ++j) s.triangles.push_back({0, j % kSegments + 1, j});
    // Each quad between ring k - 1 and ring k is split along one diagonal, giving 30 * 64 * 2 =
    // 3840 triangles besides the two caps of 64.
    for (int k = 2; k <= kRings; ++k) {
      for (int j = 1; j <= kSegments; ++j) {
        s.triangles.push_back({ring(k - 1, j - 1), ring(k, j % kSegments), ring(k, j - 1)});
        s.triangles.push_back({ring(k - 1, j - 1), ring(k - 1, j % kSegments), ring(k, j % kSegments)});
      }
    }
    const int last = static_cast<int>(s.vertices.size()) - 1;
    for (int j = 1; j <= kSegments; ++j)
      s.triangles.push_back({last, ring(kRings, j - 1), ring(kRings, j % kSegments)});
    return s;
  }();
  return sphere;
}

KestRaytracing::Scene PointVirtualNetSceneObjectCreator::create(int net_index,
                                                                const KestElectrics::ElectricNetVirtualNet& net) const {
  KestRaytracing::Scene scene;
  const Vec3d c = KestElectrics::point_position(net);
  const UnitSphere& sphere = BuildUnitSphere();
  const KestRaytracing::UserId id = GeometryId{net_index, true};
  for (const auto& t : sphere.triangles) {
    // On a unit sphere the vertex is also its normal, so the unscaled vector shades the ball
    // smoothly.
    const auto vertex = [&](int i) {
      const Vec3d& v = sphere.vertices[static_cast<std::size_t>(i)];
      return KestRaytracing::SceneVertex{c + v * 0.4, v};
    };
    scene.add_triangle(id, vertex(t[0]), vertex(t[1]), vertex(t[2]));
  }
  return scene;
}

// Builds side walls, bottom and top; four corners give 8 + 2 + 2 = 12 triangles. The thickness
// holds for a direction of unit length, and the wall normals point outwards when the corners run
// counter-clockwise around it.
KestRaytracing::Scene PlaneVirtualNetSceneObjectCreator::create(int net_index,
                                                                const KestElectrics::ElectricNetVirtualNet& net) const {
  KestRaytracing::Scene scene;
  const KestRaytracing::UserId id = GeometryId{net_index, true};
  const std::vector<Vec3d>& p = net.polygon;
  const std::size_t n = p.size();
  const Vec3d normal = net.direction;
  const Vec3d d = normal * 0.1;
  for (std::size_t k = 0; k < n; ++k) {
    // Pairs each corner with the one before it. Adding n first keeps the unsigned index from
    // wrapping: with n = 4, k = 0 gives 3.
    const Vec3d& a = p[(k + n - 1) % n];
    const Vec3d& b = p[k];
    const Vec3d w = Vec3d::cross(b - a, normal).normalized();
    scene.add_triangle(id, {a, w}, {b, w}, {b + d, w});
    scene.add_triangle(id, {a, w}, {b + d, w}, {a + d, w});
  }
  const Vec3d down = normal * -1.0;
  // The bottom fan runs in the opposite order to the top one, so that its winding faces down.
  for (std::size_t k = 2; k < n; ++k) scene.add_triangle(id, {p[0], down}, {p[k], down}, {p[k - 1], down});
  for (std::size_t k = 2; k < n; ++k)
    scene.add_triangle(id, {p[0] + d, normal}, {p[k - 1] + d, normal}, {p[k] + d, normal});
  return scene;
}

KestRaytracing::Scene SurfaceVirtualNetSceneObjectCreator::create(int net_index,
                                                                  const KestElectrics::ElectricNetVirtualNet& net) const {
  KestRaytracing::Scene scene;
  const KestRaytracing::UserId id = GeometryId{net_index, true};
  for (const auto& t : net.triangles) {
    const Vec3d& a = net.points.at(static_cast<std::size_t>(t[0]));
    const Vec3d& b = net.points.at(static_cast<std::size_t>(t[1]));
    const Vec3d& c = net.points.at(static_cast<std::size_t>(t[2]));
    // The normal follows the winding and is shared by the three corners, which leaves the edges
    // between triangles sharp.
    const Vec3d normal = Vec3d::cross(b - a, c - a).normalized();
    scene.add_triangle(id, {a, normal}, {b, normal}, {c, normal});
  }
  return scene;
}

std::unique_ptr<VirtualNetSceneObjectCreator> CreateVirtualNetSceneObjectCreator(int type) {
  switch (type) {
    case 1: return std::make_unique<PointVirtualNetSceneObjectCreator>();
    case 2: return std::make_unique<PlaneVirtualNetSceneObjectCreator>();
    case 3:
    case 4: return std::make_unique<SurfaceVirtualNetSceneObjectCreator>();
    default: throw std::invalid_argument("Unknown virtual net type");
  }
}

// Measures in world space from the corners of the faces that the filter keeps. When none is left,
// the box is returned as it was constructed.
KestMath::BoundingBox ComponentBoundingBox(const KestGeometry::KestMesh& mesh, const ScreenshotFilter& filter,
                                           int component_index) {
  KestMath::BoundingBox box;
  const KestGeometry::KestComponent& component = mesh.m_components.at(static_cast<std::size_t>(component_index));
  const KestGeometry::KestPart& part = mesh.m_parts.at(static_cast<std::size_t>(component.part_index));
  const KestMath::Matrix4x4 world = ComponentWorldMatrix(mesh, component);
  for (const KestGeometry::DequeFace& face : part.mesh.m_faces) {
    if (part.mesh.is_face_deleted(&face) || !face.first) continue;
    // A face stores its surface as an index within the part; surface_ids turns it into the global
    // id the filter expects. An index without an entry is passed on as -1.
    const int surface = KestUtil::in_range(face.surface, component.surface_ids.size())
                            ? component.surface_ids[static_cast<std::size_t>(face.surface)]
                            : -1;
    if (filter && filter(KestRaytracing::UserId(GeometryId{surface, false}))) continue;
    const KestGeometry::DequeHalfedge* h = face.first;
    std::size_t steps = 0;
    // The first halfedge is taken before the comparison, since it equals the end condition. The
    // cap ends a loop whose links never return to the start.
    do {
      if (h->origin) box.extend(TransformPoint(world, h->origin->position));
      h = h->next;
    } while (h && h != face.first && ++steps < KestGeometry::DequeFace::kLoopWalkCap);
  }
  return box;
}

KestMath::BoundingBox SceneBoundingBox(const KestGeometry::KestMesh& mesh, const KestElectrics::DomainElectricNets& nets,
                                       const ScreenshotFilter& filter) {
  KestMath::BoundingBox box;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c)
    box.merge(ComponentBoundingBox(mesh, filter, static_cast<int>(c)));
  const std::vector<KestElectrics::ElectricNet>& list = nets.nets();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].has_virtual_nets()) continue;
    // The id names the whole net, so one answer covers all its virtual nets.
    if (filter && filter(KestRaytracing::UserId(GeometryId{static_cast<int>(i), true}))) continue;
    for (const KestElectrics::ElectricNetVirtualNet& net : list[i].virtual_nets()) {
      switch (net.type) {
        case KestElectrics::VirtualNetType::Point: {
          const Vec3d p = KestElectrics::point_position(net);
          // Two opposite corners span the ball that the point creator draws, so 0.4 must stay
          // equal to its radius. A point at (1, 2, 3) adds (0.6, 1.6, 2.6) to (1.4, 2.4, 3.4).
          box.extend(p + Vec3d(0.4, 0.4, 0.4));
          box.extend(p - Vec3d(0.4, 0.4, 0.4));
          break;
        }
        case KestElectrics::VirtualNetType::Plane:
          for (const Vec3d& corner : net.polygon) box.extend(corner);
          break;
        case KestElectrics::VirtualNetType::SurfaceCover:
        case KestElectrics::VirtualNetType::Object:
          for (const Vec3d& v : net.points) box.extend(v);
          break;
        default:
          break;
      }
    }
  }
  return box;
}

}  // namespace quorlitex
