/*
 * Turns a session's geometry into one ray-tracing scene and renders pictures of it on request.
 * Construction adds the triangles of every component and the shapes of the virtual nets, tagged
 * with a GeometryId by which the filters and the palette recognise them, and then commits the
 * scene. For each picture, the requested kind sets the material selector and visibility filter,
 * the renderer traces the scene, and the pixels are converted, optionally cropped and scaled to
 * the final size. These settings live in the shared raytracer, so one Screenshot must not make two
 * pictures at the same time.
 */
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/Screenshot.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestRendering/src/raytracing/Renderer.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ImageCrop.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {
namespace {

using KestMath::Vec3d;
using KestRaytracing::UserId;

// Throws std::bad_any_cast for another content type, so whatever enters the scene has to carry a
// GeometryId.
GeometryId geometry_of(const UserId& id) { return std::any_cast<GeometryId>(id); }

// Uses the upper 3x3 part only, so a translation does not affect directions. A scaling matrix
// changes the length, which is why the scene builder normalises the result.
Vec3d rotate(const KestMath::Matrix4x4& m, const Vec3d& v) {
  return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z, m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
          m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

// A zero vector comes back unchanged instead of being divided by zero.
Vec3d normalised(const Vec3d& v) {
  const double length = v.length();
  return length > 0.0 ? v * (1.0 / length) : v;
}

Vec3d vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

// The component owning a global brep; -1 when the table has no such entry.
int owner_of(const KestGeometry::KestMesh& mesh, int brep) {
  const auto* entry = KestUtil::element_at(mesh.m_global_surfaces, brep);
  return entry != nullptr ? entry->first : -1;
}

std::set<int> breps_of_components(const KestGeometry::KestMesh& mesh, const std::set<int>& components) {
  std::set<int> breps;
  for (int c : components) {
    // The checked access throws for an index outside the component list, a negative one included
    // since the cast makes it huge. Screenshot::picture turns that into a null image.
    const KestGeometry::KestComponent& component = mesh.m_components.at(static_cast<std::size_t>(c));
    breps.insert(component.surface_ids.begin(), component.surface_ids.end());
  }
  return breps;
}

}  // namespace

bool ComponentFilter::operator()(const UserId& id) const { return !breps.contains(geometry_of(id).id); }

bool GlobalBrepFilter::operator()(const UserId& id) const { return !breps.contains(geometry_of(id).id); }

bool ElectricEntityFilter::operator()(const UserId& id) const {
  const GeometryId g = geometry_of(id);
  // Net and brep numbers overlap, so the flag decides which set is asked: 5 may be both a net and
  // an unrelated brep.
  return g.is_electric_entity ? !entities.contains(g.id) : !breps.contains(g.id);
}

bool TransparencyFilter::operator()(const UserId& id) const {
  const GeometryId g = geometry_of(id);
  if (g.is_electric_entity) return state->is_virtual_net_transparent(g.id);
  return state->is_component_transparent(static_cast<std::size_t>(owner_of(*mesh, g.id)));
}

bool VisibilityFilter::operator()(const UserId& id) const {
  const GeometryId g = geometry_of(id);
  if (g.is_electric_entity) return !state->is_virtual_net_visible(g.id);
  return !state->is_component_visible(static_cast<std::size_t>(owner_of(*mesh, g.id)));
}

Vec3d vertex_normal(const KestGeometry::DequeMesh& mesh, const KestGeometry::DequeFace& face,
                    const KestGeometry::DequeVertex& vertex, const KestMath::Matrix4x4& rotation) {
  // A planar face has the same normal at each of its vertices, so no neighbours are needed.
  if (face.surface_type == 1) return rotate(rotation, face.normal);
  if (face.surface_type == 2) {
    if (const auto* surface = KestUtil::element_at(mesh.m_surfaces, face.surface)) {
      const Vec3d& a = surface->origin;
      const Vec3d& d = surface->axis;
      const Vec3d& p = vertex.position;
      // The foot of the perpendicular from the vertex to the axis, which must have unit length.
      // With the origin at zero, axis (0, 0, 1) and vertex (3, 4, 7), the foot is (0, 0, 7) and p
      // - foot normalises to (0.6, 0.8, 0), the radial direction.
      const Vec3d foot = a + d * Vec3d::dot(p - a, d);
      return rotate(rotation, normalised(surface->reversed ? p - foot : foot - p));
    }
    // Without a surface record there is no axis to work from, so the flat face normal has to do.
    return rotate(rotation, face.normal);
  }
  // Around the vertex: a nearly parallel planar neighbour wins; otherwise the faces of the
  // same surface are averaged, unless the ring is open.
  const KestGeometry::DequeHalfedge* start = vertex.halfedge;
  Vec3d sum(0, 0, 0);
  const KestGeometry::DequeHalfedge* h = start;
  bool closed = false;
  // Walks the faces around the vertex through twin and next. The step limit ends the walk on a
  // damaged ring that never comes back to its start.
  for (std::size_t steps = 0; h != nullptr && steps < 100000; ++steps) {
    if (const KestGeometry::DequeFace* g = h->face) {
      // For unit normals, 0.95 means within about 18 degrees. Taking over the plane's normal lets
      // the shading run on without a seam where a curved face meets it.
      if (g->surface_type == 1 && Vec3d::dot(face.normal, g->normal) > 0.95) return rotate(rotation, g->normal);
      if (g->surface == face.surface) sum = sum + rotate(rotation, g->normal);
    }
    // No twin means the mesh ends here. The sum then covers only part of the ring, so closed stays
    // false and the face normal is used.
    if (h->twin == nullptr) break;
    h = h->twin->next;
    if (h == start) {
      closed = true;
      break;
    }
  }
  // Normals that cancel out give a zero sum without a direction, which also falls back to the face
  // normal.
  if (closed && sum.length() > 0.0) return normalised(sum);
  return rotate(rotation, face.normal);
}

QSize screenshot_render_size(const ScreenshotParameter& p) {
  return {static_cast<int>(p.width * p.scale), static_cast<int>(p.height * p.scale)};
}

QImage finish_pixels(const KestRaytracing::Image& image, int kind) {
  // Guards the unchecked pixel indexing in the loops below.
  if (image.pixels.size() < image.width * image.height) throw std::invalid_argument("render buffer too small");
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  QImage out(w, h, QImage::Format_ARGB32);
  const bool rim = kind == ComponentsHighlighted || kind == GlobalBrepsHighlighted || kind == ElectricEntitiesHighlighted;
  // The square root is the gamma step: 0.25 becomes 0.5 and then 127. Negative values give 0 and
  // values above 1 are held at 255.
  auto channel = [](float v) { return std::clamp(static_cast<int>(std::sqrt(std::max(v, 0.0f)) * 255.0f), 0, 255); };
  // A failed row ends the picture after the loop; nothing is thrown out of the region.
  std::exception_ptr failure;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    try {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(h - 1 - y));
      for (int x = 0; x < w; ++x) {
        const KestRaytracing::Pixel& pixel = image.pixels[static_cast<std::size_t>(y) * image.width + x];
        KestRaytracing::Color c = pixel.color;
        if (rim && pixel.status == KestRaytracing::HighlightedSurface) {
          bool edge = false;
          // Looks up to two pixels away in each direction, so the red rim lies inside the
          // highlighted area. Only a neighbour with status Surface makes an edge; background does
          // not. The test reads the render buffer, not the output, so pixels already coloured have
          // no influence.
          for (int dy = -2; dy <= 2 && !edge; ++dy)
            for (int dx = -2; dx <= 2 && !edge; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
              edge = image.pixels[static_cast<std::size_t>(ny) * image.width + nx].status == KestRaytracing::Surface;
            }
          if (edge) c = KestRaytracing::Color(1, 0, 0, 1);
        }
        // Alpha is fixed at 255, which the cropping relies on: it takes only opaque white for
        // background.
        line[x] = qRgba(channel(c.r()), channel(c.g()), channel(c.b()), 255);
      }
    } catch (...) {
#pragma omp critical(screenshot_pixels_failure)
      // Several threads may fail at once; the first stored exception is kept and rethrown after
      // the loop.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return out;
}

struct Screenshot::Impl {
  const QuorlitexCore::Session* session;
  std::unique_ptr<KestRaytracing::Raytracer> raytracer;
  ScreenshotMaterialSelector palette;

  Impl(const QuorlitexCore::Session& s, const ScreenshotMaterialSelector::ColorOption& colours, bool custom)
      : session(&s), raytracer(KestRaytracing::make_raytracer()), palette(s.m_model, colours, custom) {
    add_component_meshes();
    add_virtual_net_meshes();
    raytracer->commit();
  }

  const KestGeometry::KestMesh& mesh() const { return session->m_model; }
  const KestElectrics::DomainElectricNets& nets() const { return session->current_domain().electric_nets_const(); }

  // Components can share a part, so its mesh is added once per component with that component's
  // matrix and brep numbers.
  void add_component_meshes() {
    const KestGeometry::KestMesh& m = mesh();
    std::vector<std::array<int, 3>> triangles;
    for (const KestGeometry::KestComponent& component : m.m_components) {
      KestRaytracing::Scene scene;
      const KestGeometry::KestPart* part = KestUtil::element_at(m.m_parts, component.part_index);
      const KestMath::Matrix4x4 world = ComponentWorldMatrix(m, component);
      if (part != nullptr) {
        const KestGeometry::DequeMesh& pm = part->mesh;
        for (const KestGeometry::DequeFace& face : pm.m_faces) {
          if (pm.is_face_deleted(&face)) continue;
          // A face that cannot be triangulated is left out, and the rest of the component is still
          // added.
          if (pm.triangulate_cylinder_face(face.id, triangles) != 0 || triangles.empty()) continue;
          // The face stores a surface number local to its part, and the component maps it to a
          // global brep: surface 2 with surface_ids {10, 11, 12} gives 12. Outside the list the
          // triangles are tagged -1.
          const int brep = KestUtil::in_range(face.surface, component.surface_ids.size())
                               ? component.surface_ids[static_cast<std::size_t>(face.surface)]
                               : -1;
          const UserId id(GeometryId{brep, false});
          palette.SelectMaterial(id, false, false);  // made before rendering starts
          for (const auto& t : triangles) {
            KestRaytracing::SceneVertex corners[3];
            bool complete = true;
            for (int k = 0; k < 3; ++k) {
              const KestGeometry::DequeVertex* v = KestUtil::element_at(pm.m_vertices, t[static_cast<std::size_t>(k)]);
              if (v == nullptr) {
                complete = false;
                break;
              }
              corners[k] = {TransformPoint(world, v->position), normalised(vertex_normal(pm, face, *v, world))};
            }
            // A triangle with a missing vertex is dropped whole, as its remaining corners would be
            // default values.
            if (complete) scene.add_triangle(id, corners[0], corners[1], corners[2]);
          }
        }
      }
      raytracer->add_mesh(scene);
    }
  }

  void add_virtual_net_meshes() {
    const std::vector<KestElectrics::ElectricNet>& list = nets().nets();
    for (std::size_t n = 0; n < list.size(); ++n) {
      if (!list[n].has_virtual_nets()) continue;
      for (const KestElectrics::ElectricNetVirtualNet& net : list[n].virtual_nets()) {
        // Caught per virtual net, so one failure does not cost the net its other shapes.
        try {
          const auto creator = CreateVirtualNetSceneObjectCreator(static_cast<int>(net.type));
          raytracer->add_mesh(creator->create(static_cast<int>(n), net));
        } catch (const std::exception&) {
          // a virtual net without a shape is left out
        }
      }
    }
  }

  void update_materials(const ScreenshotFilter& transparency, const ScreenshotFilter& highlight) {
    // The filters are copied into the selector because it stays in the raytracer after this call,
    // while the arguments may be temporaries. It also keeps this, so the Impl must not change its
    // address; moving a Screenshot moves only the pointer to it. The visibility state inside a
    // filter is not copied and has to live until the render ends.
    raytracer->set_material_selector([this, transparency, highlight](const UserId& id) {
      const bool transparent = transparency(id);
      return palette.SelectMaterial(id, highlight(id), transparent);
    });
  }

  std::unique_ptr<KestRaytracing::Integrator> direct(const ScreenshotParameter& p) {
    return KestRaytracing::make_direct_lighting_integrator(*raytracer, palette.GetMaterialTable(),
                                                           vec(p.camera_position));
  }

  static bool never(const UserId&) { return false; }

  std::unique_ptr<KestRaytracing::Integrator> prepare_transparency_highlight_screenshot(
      const ScreenshotParameter& p, const ScreenshotFilter& transparency, const ScreenshotFilter& highlight,
      VisibilityFilter visibility, ScreenshotFilter further, const KestMath::BoundingBox& box) {
    // The raytracer keeps spheres between pictures, so those of an earlier highlight have to go
    // first.
    raytracer->clear_highlight_spheres();
    update_materials(transparency, highlight);
    // Half the diagonal is enough to enclose the box, with a floor of a tenth of the model's. In a
    // model with half diagonal 50, a box with 2 gets radius 5 and one with 12 gets 12.
    const double radius = std::max(0.1 * mesh().bounding_box().half_diagonal(), box.half_diagonal());
    raytracer->add_highlight_sphere({box.center(), radius});
    // Geometry is hidden when either filter says so, so a highlight does not bring back what the
    // visibility state hides.
    raytracer->set_visibility_filter(
        [visibility, further](const UserId& id) { return visibility(id) || further(id); });
    return KestRaytracing::make_transparency_highlight_integrator(*raytracer, palette.GetMaterialTable(),
                                                                  vec(p.camera_position));
  }

  // The keep filter is true for geometry outside the selection. Used directly it marks what
  // becomes transparent, and negated what is highlighted, so each piece is exactly one of the two.
  std::unique_ptr<KestRaytracing::Integrator> highlight_tail(const ScreenshotParameter& p,
                                                             const QuorlitexCore::VisibilityState& state,
                                                             const ScreenshotFilter& keep, ScreenshotFilter further,
                                                             const KestMath::BoundingBox& box) {
    return prepare_transparency_highlight_screenshot(p, keep, NegateFilter{keep}, VisibilityFilter{&mesh(), &state},
                                                     std::move(further), box);
  }

  ElectricEntityFilter entity_filter(const std::set<int>& ids) const {
    ElectricEntityFilter filter;
    filter.entities = ids;
    const KestElectrics::DomainElectricNets& n = nets();
    for (int id : ids)
      for (int brep : n.GlobalBreps(n.entity(id))) filter.breps.insert(brep);
    return filter;
  }

  // The entity filter widened to the entities' own geometry, whichever they have: besides
  // their global B-reps, the B-reps of their faces in the combined mesh (a session whose
  // elements list faces only) and of their components.
  ElectricEntityFilter own_geometry_filter(const std::set<int>& ids) const {
    ElectricEntityFilter filter = entity_filter(ids);
    const KestGeometry::KestMesh& m = mesh();
    const KestElectrics::DomainElectricNets& n = nets();
    for (int id : ids) {
      const KestElectrics::ElectricEntity* entity = nullptr;
      try {
        entity = &n.entity(id);
      } catch (const std::out_of_range&) {
        continue;
      }
      for (const int f : n.KestFaces(*entity)) {
        const auto* face = KestUtil::element_at(m.m_faces, f);
        if (face == nullptr) continue;
        const auto* owner = KestUtil::element_at(m.m_global_surfaces, face->surface);
        // A face counts only if the table names the face's own component as owner of its surface;
        // otherwise a brep of another component could be shown.
        if (owner != nullptr && owner->first == face->component) filter.breps.insert(face->surface);
      }
      std::set<int> components;
      // Indices outside the model are dropped here, because breps_of_components would throw for
      // them.
      for (const unsigned c : n.Components(*entity))
        if (c < m.m_components.size()) components.insert(static_cast<int>(c));
      const std::set<int> breps = breps_of_components(m, components);
      filter.breps.insert(breps.begin(), breps.end());
    }
    return filter;
  }

  // Each known kind sets both the material selector and the visibility filter, since the raytracer
  // still holds those of the previous picture. A new kind has to do the same.
  std::unique_ptr<KestRaytracing::Integrator> prepare_integrator(const ScreenshotParameter& p,
                                                                 const QuorlitexCore::VisibilityState& state) {
    const KestGeometry::KestMesh& m = mesh();
    switch (p.kind) {
      case CurrentVisibility:
        update_materials(TransparencyFilter{&m, &state}, never);
        raytracer->set_visibility_filter(VisibilityFilter{&m, &state});
        return direct(p);
      case ComponentsOnly:
        // The two "only" kinds do not consult the visibility state: the selected geometry is shown
        // opaque even if the view hides it or makes it transparent.
        update_materials(never, never);
        raytracer->set_visibility_filter(ComponentFilter{breps_of_components(m, p.ids)});
        return direct(p);
      case ComponentsHighlighted: {
        KestMath::BoundingBox box;
        for (int c : p.ids) box.merge(m.component_bounding_box(c));
        return highlight_tail(p, state, ComponentFilter{breps_of_components(m, p.ids)}, never, box);
      }
      case GlobalBrepsHighlighted:
        return highlight_tail(p, state, GlobalBrepFilter{p.ids}, never, m.global_surfaces_bounding_box(p.ids));
      case ElectricEntitiesOnly:
        update_materials(never, never);
        raytracer->set_visibility_filter(own_geometry_filter(p.ids));
        return direct(p);
      case ElectricEntitiesHighlighted: {
        const ElectricEntityFilter keep = entity_filter(p.ids);
        const std::set<int> ids = p.ids;
        // Virtual nets of other entities are hidden altogether, whereas other breps stay in the
        // picture as transparent surroundings.
        const ScreenshotFilter other_virtual_nets = [ids](const UserId& id) {
          const GeometryId g = geometry_of(id);
          return g.is_electric_entity && !ids.contains(g.id);
        };
        return highlight_tail(p, state, keep, other_virtual_nets, SceneBoundingBox(m, nets(), keep));
      }
      default:
        // An unknown kind leads to a null picture, not to an exception.
        return nullptr;
    }
  }

  QImage render(int w, int h, std::unique_ptr<KestRaytracing::Integrator> integrator, const ScreenshotParameter& p) {
    KestRaytracing::Camera camera;
    camera.origin = vec(p.camera_position);
    camera.up = vec(p.camera_up);
    camera.right = vec(p.camera_right);
    camera.forward = vec(p.camera_direction);
    camera.field_of_view = p.field_of_view;
    // Taken from the parameter and not derived from w and h, so a caller who changes the picture's
    // proportions has to set the aspect ratio to match.
    camera.aspect_ratio = p.aspect_ratio;
    KestRaytracing::Renderer renderer(*raytracer, std::move(integrator), camera);
    const KestRaytracing::Image image = renderer.render(w, h, 1);
    return finish_pixels(image, p.kind);
  }

  QImage picture(const ScreenshotParameter& p, const QuorlitexCore::VisibilityState& state) {
    const QSize size = screenshot_render_size(p);
    const int w = size.width(), h = size.height();
    // A small scale can truncate to nothing: width 100 with scale 0.005 gives 0, and the result is
    // a null image.
    if (w < 1 || h < 1 || p.width < 1 || p.height < 1) return {};
    std::unique_ptr<KestRaytracing::Integrator> integrator = prepare_integrator(p, state);
    if (!integrator) return {};
    QImage image = render(w, h, std::move(integrator), p);
    // Cropping comes before the final scaling, so the margin of 5 counts render pixels, and the
    // cut-out is enlarged from the full render resolution.
    if (p.crop_to_content) CropImageToContent(image, 5);
    // Forces the exact requested size. Truncation can shift the render's proportions slightly:
    // 1001 x 0.5 renders 500 columns, which are stretched back to 1001.
    return image.scaled(p.width, p.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
};

Screenshot::Screenshot(const QuorlitexCore::Session& session, const ScreenshotMaterialSelector::ColorOption& colours,
                       bool use_custom_colours)
    : impl(std::make_unique<Impl>(session, colours, use_custom_colours)) {}

// Adapts the options to the colour callback of the other constructor; alpha is set to 1, so option
// colours arrive opaque.
Screenshot::Screenshot(const QuorlitexCore::Session& session, const Options& options, bool use_custom_colours)
    : Screenshot(
          session,
          [&options](const char* key) {
            const KestUtil::Color c = options.getColor(QString::fromLatin1(key));
            return KestRaytracing::Color(c.r, c.g, c.b, 1.0f);
          },
          use_custom_colours) {}

// Defined here because deleting the unique_ptr's target needs the complete Impl, which the header
// only declares.
Screenshot::~Screenshot() = default;
// The moved-from object has no Impl left; it may only be destroyed or assigned to, as picture
// would dereference null.
Screenshot::Screenshot(Screenshot&&) noexcept = default;
Screenshot& Screenshot::operator=(Screenshot&&) noexcept = default;

QImage Screenshot::picture(const ScreenshotParameter& parameter, const QuorlitexCore::VisibilityState& state) {
  // Failures from any stage end here, from a bad component index to a render buffer that is too
  // small, so callers test for a null image and need no handler.
  try {
    return impl->picture(parameter, state);
  } catch (...) {
    return {};  // a failed render or post-processing step: no picture
  }
}

bool Screenshot::save(const ScreenshotParameter& parameter, const QuorlitexCore::VisibilityState& state) {
  const QImage image = picture(parameter, state);
  // A null image is never written, so a failed render leaves an existing file at that path
  // untouched.
  return !image.isNull() && image.save(QString::fromStdWString(parameter.file_path));
}

}  // namespace quorlitex
