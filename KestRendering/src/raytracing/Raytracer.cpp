/*
 * Builds an Embree scene from unshared triangles, answers ray queries with hits that carry the
 * caller's triangle ids, and supplies the materials that shading looks up by the id in a hit.
 * add_mesh copies a Scene into Embree buffers and files its user ids under the geometry id Embree
 * returns; after commit, make_hit maps Embree's geometry and primitive numbers back to those ids.
 * The selector and the highlight spheres are read when a hit is made, so changing them needs no
 * new commit. Only intersect_all consults the visibility filter, from inside an Embree callback.
 */
#include "KestRendering/src/raytracing/Raytracer.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "foundation/math/Geometry.h"
#include "foundation/math/Matrix.h"

namespace KestRaytracing {

const Color Color::black{0, 0, 0, 1};
const Color Color::white{1, 1, 1, 1};
const Color Color::red{1, 0, 0, 1};
const Color Color::green{0, 1, 0, 1};
const Color Color::grey{0.6f, 0.6f, 0.6f, 1};
const Color Color::light_grey{0.9f, 0.9f, 0.9f, 1};

bool Color::approx_equal(const Color& o) const {
  const auto close = [](float x, float y) { return std::fabs(x - y) <= 0.001f * std::max(std::fabs(x), std::fabs(y)); };
  return close(m_r, o.m_r) && close(m_g, o.m_g) && close(m_b, o.m_b) && close(m_a, o.m_a);
}

// Grows the three arrays and the counter together, which keeps triangle k at vertices 3k to 3k +
// 2; add_mesh relies on that layout when it numbers the indices.
void Scene::add_triangle(UserId id, const SceneVertex& a, const SceneVertex& b, const SceneVertex& c) {
  positions.insert(positions.end(), {a.position, b.position, c.position});
  normals.insert(normals.end(), {a.normal, b.normal, c.normal});
  user_ids.push_back(std::move(id));
  ++triangle_count;
}

namespace {

// Prints and returns, so a failed Embree call does not throw and the code after it carries on. The
// flush gets the message out even if the process dies right afterwards.
void report_error(void*, RTCError code, const char* text) {
  std::printf("%d  %s\n", static_cast<int>(code), text ? text : "");
  std::fflush(stdout);
}

// user_ids[k] belongs to Embree primitive k; make_hit needs the handle to interpolate normals.
struct Geometry {
  RTCGeometry handle = nullptr;  // held by the scene
  std::vector<UserId> user_ids;
};

class RaytracerImpl final : public Raytracer {
 public:
  RaytracerImpl() {
    m_device = rtcNewDevice(nullptr);
    rtcSetDeviceErrorFunction(m_device, report_error, nullptr);
    m_scene = rtcNewScene(m_device);
    // The context filter flag makes Embree call the filter that intersect_all puts into its query
    // context; without it collect_hit would not run and the list would stay empty. Robust mode
    // gives up some speed so that rays do not slip through edges shared by triangles.
    rtcSetSceneFlags(m_scene, static_cast<RTCSceneFlags>(RTC_SCENE_FLAG_COMPACT | RTC_SCENE_FLAG_ROBUST |
                                                         RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION));
    rtcSetSceneBuildQuality(m_scene, RTC_BUILD_QUALITY_HIGH);
  }
  ~RaytracerImpl() override {
    rtcReleaseScene(m_scene);
    rtcReleaseDevice(m_device);
  }
  // A copy would release the same Embree handles a second time.
  RaytracerImpl(const RaytracerImpl&) = delete;
  RaytracerImpl& operator=(const RaytracerImpl&) = delete;

  // The returned id is the geometry_id of later hits on this mesh. Queries see the mesh only after
  // the next commit.
  unsigned add_mesh(const Scene& scene) override {
    const auto vertices = scene.positions.size();
    const auto triangles = static_cast<std::size_t>(std::max(scene.triangle_count, 0));
    RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Three floats at a stride of 16 bytes: the fourth is padding, since Embree may load 16 bytes
    // per vertex. If the allocation fails the pointer is null and the fill loop is skipped.
    auto* positions = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, vertices));
    for (std::size_t i = 0; positions && i < vertices; ++i) {
      positions[4 * i] = static_cast<float>(scene.positions[i].x);
      positions[4 * i + 1] = static_cast<float>(scene.positions[i].y);
      positions[4 * i + 2] = static_cast<float>(scene.positions[i].z);
      positions[4 * i + 3] = 0.0f;
    }
    // The attribute slot has to be declared before its buffer is set; make_hit reads the normals
    // back from slot 0.
    rtcSetGeometryVertexAttributeCount(geometry, 1);
    auto* normals = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0,
                                                                RTC_FORMAT_FLOAT3, 16, scene.normals.size()));
    for (std::size_t i = 0; normals && i < scene.normals.size(); ++i) {
      normals[4 * i] = static_cast<float>(scene.normals[i].x);
      normals[4 * i + 1] = static_cast<float>(scene.normals[i].y);
      normals[4 * i + 2] = static_cast<float>(scene.normals[i].z);
      normals[4 * i + 3] = 0.0f;
    }
    auto* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles));
    for (std::size_t k = 0; indices && k < triangles; ++k) {
      // No vertex is shared, so the indices simply count up: triangle 2 uses 6, 7 and 8.
      indices[3 * k] = static_cast<unsigned>(3 * k);
      indices[3 * k + 1] = static_cast<unsigned>(3 * k + 1);
      indices[3 * k + 2] = static_cast<unsigned>(3 * k + 2);
    }
    rtcCommitGeometry(geometry);
    const unsigned id = rtcAttachGeometry(m_scene, geometry);
    m_geometries[id] = Geometry{geometry, scene.user_ids};
    // Embree counts references. Attaching gave the scene its own, so dropping this one leaves the
    // stored handle valid while the scene lives.
    rtcReleaseGeometry(geometry);
    return id;
  }

  void commit() override { rtcCommitScene(m_scene); }

  // make_hit runs after Embree has returned, so an exception from the selector can go straight to
  // the caller here, unlike in intersect_all.
  Hit intersect(const Vec3d& origin, const Vec3d& direction, float max_distance) const override {
    RTCRayHit rayhit = make_ray(origin, direction, max_distance);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(m_scene, &context, &rayhit);
    return make_hit(rayhit.ray, rayhit.hit);
  }

  // Uses a nearest-hit query to enumerate: collect_hit rejects each candidate after looking at it,
  // so Embree never shortens the ray and searches on to max_distance. Candidates come in traversal
  // order, not by distance, hence the sort.
  std::vector<Hit> intersect_all(const Vec3d& origin, const Vec3d& direction, float max_distance) const override {
    CollectingContext context;
    rtcInitIntersectContext(&context.embree);
    context.embree.filter = collect_hit;
    context.tracer = this;
    RTCRayHit rayhit = make_ray(origin, direction, max_distance);
    rtcIntersect1(m_scene, &context.embree, &rayhit);
    if (context.failure) std::rethrow_exception(context.failure);
    std::sort(context.hits.begin(), context.hits.end(),
              [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
    return std::move(context.hits);
  }

  bool occluded(const Vec3d& origin, const Vec3d& direction, float max_distance) const override {
    RTCRay ray = make_ray(origin, direction, max_distance).ray;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcOccluded1(m_scene, &context, &ray);
    // Embree sets tfar to minus infinity when something blocks the ray and otherwise leaves it
    // alone, so a hugely negative value means blocked.
    return ray.tfar < -1e10f;
  }

  void set_visibility_filter(VisibilityFilter filter) override { m_filter = std::move(filter); }
  void set_material_selector(MaterialSelector selector) override { m_selector = std::move(selector); }
  void add_highlight_sphere(const HighlightSphere& sphere) override { m_spheres.push_back(sphere); }
  void clear_highlight_spheres() override { m_spheres.clear(); }

 private:
  struct CollectingContext {
    RTCIntersectContext embree;  // first: Embree hands this address to the filter
    const RaytracerImpl* tracer = nullptr;
    std::vector<Hit> hits;
    std::exception_ptr failure;  // of the caller's filter or selector, rethrown after the query
  };

  static RTCRayHit make_ray(const Vec3d& origin, const Vec3d& direction, float max_distance) {
    RTCRayHit rayhit{};
    rayhit.ray.org_x = static_cast<float>(origin.x);
    rayhit.ray.org_y = static_cast<float>(origin.y);
    rayhit.ray.org_z = static_cast<float>(origin.z);
    rayhit.ray.dir_x = static_cast<float>(direction.x);
    rayhit.ray.dir_y = static_cast<float>(direction.y);
    rayhit.ray.dir_z = static_cast<float>(direction.z);
    // Keeps a ray that starts on a surface, such as a bounce from an earlier hit, from hitting
    // that same surface at distance zero.
    rayhit.ray.tnear = 0.001f;
    rayhit.ray.tfar = max_distance;
    rayhit.ray.time = 0.0f;
    rayhit.ray.mask = 0xFFFFFFFFu;
    rayhit.ray.id = 0;
    rayhit.ray.flags = 0;
    // The miss marker: Embree overwrites it only on an accepted hit, and make_hit tests it.
    rayhit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rayhit.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rayhit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return rayhit;
  }

  // Runs once per candidate triangle during intersect_all. After the first failure later
  // candidates are still rejected, but the caller's functions are not called again.
  static void collect_hit(const RTCFilterFunctionNArguments* args) {
    if (args->valid[0] == 0) return;
    auto* context = reinterpret_cast<CollectingContext*>(args->context);
    // These casts hold because the query traces a single ray; packet queries lay out their rays
    // and hits differently.
    const RTCRay& ray = *reinterpret_cast<const RTCRay*>(args->ray);
    const RTCHit& hit = *reinterpret_cast<const RTCHit*>(args->hit);
    const RaytracerImpl& self = *context->tracer;
    args->valid[0] = 0;  // keep looking behind
    if (context->failure) return;
    // No exception may pass through the ray tracer's own code.
    try {
      const Geometry& geometry = self.m_geometries.at(hit.geomID);
      // The filter is asked before make_hit, so a hidden triangle costs no interpolation and no
      // selector call.
      if (!self.m_filter(geometry.user_ids.at(hit.primID))) context->hits.push_back(self.make_hit(ray, hit));
    } catch (...) {
      context->failure = std::current_exception();
    }
  }

  // Also called from within the filter, where tfar already holds the candidate's distance. A miss
  // returns a default Hit, with valid false.
  Hit make_hit(const RTCRay& ray, const RTCHit& hit) const {
    Hit h;
    if (hit.geomID == RTC_INVALID_GEOMETRY_ID) return h;
    const Geometry& geometry = m_geometries.at(hit.geomID);
    h.valid = true;
    // Measured in lengths of the direction vector: with a direction of length 2 and tfar 3, the
    // position lies 6 units from the origin.
    h.distance = ray.tfar;
    h.geometry_id = hit.geomID;
    h.primitive_id = hit.primID;
    h.user_id = geometry.user_ids.at(hit.primID);
    const Vec3d origin(ray.org_x, ray.org_y, ray.org_z);
    const Vec3d direction(ray.dir_x, ray.dir_y, ray.dir_z);
    h.position = origin + direction * static_cast<double>(h.distance);
    float normal[3] = {0, 0, 0};
    RTCInterpolateArguments args{};
    args.geometry = geometry.handle;
    args.primID = hit.primID;
    args.u = hit.u;
    args.v = hit.v;
    args.bufferType = RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE;
    args.bufferSlot = 0;
    args.P = normal;
    args.valueCount = 3;
    rtcInterpolate(&args);
    h.normal = Vec3d(normal[0], normal[1], normal[2]);
    h.direction = direction;
    h.material_id = m_selector(h.user_id);
    // Only the ray and the sphere are passed, not the hit distance, so the flag describes the
    // whole ray and not the point that was hit.
    h.in_highlight = std::any_of(m_spheres.begin(), m_spheres.end(), [&](const HighlightSphere& s) {
      return KestMath::ray_hits_sphere(origin, direction, s.centre, s.radius);
    });
    return h;
  }

  RTCDevice m_device = nullptr;
  RTCScene m_scene = nullptr;
  std::unordered_map<unsigned, Geometry> m_geometries;
  // Until the caller sets its own functions, nothing is hidden and each hit gets material 0.
  VisibilityFilter m_filter = [](const UserId&) { return false; };
  MaterialSelector m_selector = [](const UserId&) { return 0u; };
  std::vector<HighlightSphere> m_spheres;
};

}  // namespace

std::unique_ptr<Raytracer> make_raytracer() { return std::make_unique<RaytracerImpl>(); }

// Taking the square root of 1 - u1 for the height is what weights directions by the cosine; r then
// equals the square root of u1. For u1 = 0.36, z is 0.8 and r is 0.6. The frame turns this local
// direction, whose z axis is the normal, into world space.
Color DiffuseMaterial::scatter(const Vec3d& normal, const Vec3d&, Vec3d& outgoing) {
  const double u1 = m_sampler->next();
  const double u2 = m_sampler->next();
  const double z = std::sqrt(1.0 - u1);
  const double r = std::sqrt(1.0 - z * z);
  const double phi = 2.0 * std::numbers::pi * u2;
  const Vec3d local = Vec3d(r * std::cos(phi), r * std::sin(phi), z).normalized();
  const KestMath::OrthonormalFrame frame(normal);
  outgoing = frame.to_world(local.x, local.y, local.z);
  return m_color;
}

std::unique_ptr<Material> DiffuseMaterial::clone() const {
  return std::make_unique<DiffuseMaterial>(m_color, m_sampler->clone());
}

// The seed is fixed, so runs repeat, and materials made here start from the same random sequence.
std::unique_ptr<Material> make_diffuse_material(const Color& color) {
  return std::make_unique<DiffuseMaterial>(color, std::make_unique<RandomSampler>(4587, 0.0f, 1.0f));
}

std::unique_ptr<Material> make_transparent_material(const Color& color, float transparency) {
  Color c = color;
  c.set_alpha(1.0f - transparency);
  return std::make_unique<TransparentMaterial>(c);
}

MaterialTable::MaterialTable() : m_default(make_diffuse_material(Color(0, 0, 0, 1))) {}

void MaterialTable::set_material(unsigned id, std::unique_ptr<Material> material) {
  m_materials[id] = std::move(material);
}

// An id stored with a null material gets the default as well, so callers can use the reference
// without a check.
Material& MaterialTable::material(unsigned id) const {
  const auto it = m_materials.find(id);
  return it == m_materials.end() || !it->second ? *m_default : *it->second;
}

}  // namespace KestRaytracing
