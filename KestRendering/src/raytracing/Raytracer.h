#pragma once
// CPU ray tracer over Embree 3: triangle scenes whose triangles carry the caller's ids,
// visibility filters and material selectors applied at query time, highlight spheres,
// and the materials that give hits their colour.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "KestRendering/src/raytracing/Sampler.h"
#include "foundation/math/Vector.h"

namespace KestRaytracing {

using Vec3d = KestMath::Vec3Prototype<double>;

class Color {
 public:
  Color() = default;
  Color(float r, float g, float b, float a = 1.0f) : m_r(r), m_g(g), m_b(b), m_a(a) {}

  static const Color black;
  static const Color white;
  static const Color red;
  static const Color green;
  static const Color grey;
  static const Color light_grey;

  Color operator*(float factor) const { return {m_r * factor, m_g * factor, m_b * factor, m_a}; }
  Color operator+(const Color& o) const { return {m_r + o.m_r, m_g + o.m_g, m_b + o.m_b, m_a}; }
  void multiply(const Color& o) {
    m_r *= o.m_r;
    m_g *= o.m_g;
    m_b *= o.m_b;
  }
  void scale(float factor) {
    m_r *= factor;
    m_g *= factor;
    m_b *= factor;
  }
  void add(const Color& o) {
    m_r += o.m_r;
    m_g += o.m_g;
    m_b += o.m_b;
  }
  void divide(float factor) {
    m_r /= factor;
    m_g /= factor;
    m_b /= factor;
  }
  float r() const { return m_r; }
  float g() const { return m_g; }
  float b() const { return m_b; }
  float a() const { return m_a; }
  void set_r(float v) { m_r = v; }
  void set_g(float v) { m_g = v; }
  void set_b(float v) { m_b = v; }
  void set_alpha(float v) { m_a = v; }
  // Every component within 0.001 relative of the other's.
  bool approx_equal(const Color& o) const;

 private:
  float m_r = 0.0f;
  float m_g = 0.0f;
  float m_b = 0.0f;
  float m_a = 1.0f;
};

// What a triangle belongs to, as the caller chose; never looked into.
using UserId = std::any;

struct SceneVertex {
  Vec3d position;
  Vec3d normal;
};

// Unshared triangles: triangle k is vertices 3k, 3k + 1, 3k + 2 and user id k.
struct Scene {
  std::vector<Vec3d> positions;
  std::vector<Vec3d> normals;
  std::vector<UserId> user_ids;
  int triangle_count = 0;

  void add_triangle(UserId id, const SceneVertex& a, const SceneVertex& b, const SceneVertex& c);
};

struct HighlightSphere {
  Vec3d centre;
  double radius = 0.0;
};

inline constexpr unsigned kInvalidId = 0xFFFFFFFFu;

struct Hit {
  Vec3d position;
  Vec3d normal;  // interpolated vertex normals, not normalised
  Vec3d direction;
  float distance = 0.0f;
  unsigned geometry_id = kInvalidId;
  unsigned primitive_id = kInvalidId;
  UserId user_id;
  unsigned material_id = kInvalidId;
  bool in_highlight = false;
  bool valid = false;
};

using VisibilityFilter = std::function<bool(const UserId&)>;  // true hides
using MaterialSelector = std::function<unsigned(const UserId&)>;

// Fill with add_mesh, commit once, then query (queries may run on several threads at once;
// the filter and the selector are then called concurrently).
class Raytracer {
 public:
  virtual ~Raytracer() = default;
  virtual unsigned add_mesh(const Scene& scene) = 0;
  virtual void commit() = 0;
  // Nearest hit; the visibility filter does not apply.
  virtual Hit intersect(const Vec3d& origin, const Vec3d& direction, float max_distance) const = 0;
  // Every hit the visibility filter keeps, nearest first.
  virtual std::vector<Hit> intersect_all(const Vec3d& origin, const Vec3d& direction, float max_distance) const = 0;
  virtual bool occluded(const Vec3d& origin, const Vec3d& direction, float max_distance) const = 0;
  virtual void set_visibility_filter(VisibilityFilter filter) = 0;
  virtual void set_material_selector(MaterialSelector selector) = 0;
  virtual void add_highlight_sphere(const HighlightSphere& sphere) = 0;
  virtual void clear_highlight_spheres() = 0;
};

std::unique_ptr<Raytracer> make_raytracer();

enum MaterialKind : int { Diffuse = 0, Scattering = 1, Transparent = 2 };

class Material {
 public:
  virtual ~Material() = default;
  // The colour; writes the outgoing direction.
  virtual Color scatter(const Vec3d& normal, const Vec3d& direction, Vec3d& outgoing) = 0;
  virtual Color color(const Vec3d& normal, const Vec3d& direction) const = 0;
  virtual int kind() const = 0;
  virtual std::unique_ptr<Material> clone() const = 0;
};

// Scatters cosine-weighted into the hemisphere of the normal.
class DiffuseMaterial final : public Material {
 public:
  DiffuseMaterial(const Color& color, std::unique_ptr<Sampler> sampler)
      : m_color(color), m_sampler(std::move(sampler)) {}
  Color scatter(const Vec3d& normal, const Vec3d& direction, Vec3d& outgoing) override;
  Color color(const Vec3d&, const Vec3d&) const override { return m_color; }
  int kind() const override { return Diffuse; }
  std::unique_ptr<Material> clone() const override;

 private:
  Color m_color;
  std::unique_ptr<Sampler> m_sampler;
};

class TransparentMaterial final : public Material {
 public:
  explicit TransparentMaterial(const Color& color) : m_color(color) {}
  Color scatter(const Vec3d&, const Vec3d& direction, Vec3d& outgoing) override {
    outgoing = direction;
    return m_color;
  }
  Color color(const Vec3d&, const Vec3d&) const override { return m_color; }
  int kind() const override { return Transparent; }
  std::unique_ptr<Material> clone() const override { return std::make_unique<TransparentMaterial>(m_color); }

 private:
  Color m_color;
};

std::unique_ptr<Material> make_diffuse_material(const Color& color);
// Alpha becomes 1 - transparency.
std::unique_ptr<Material> make_transparent_material(const Color& color, float transparency);

class MaterialTable {
 public:
  MaterialTable();
  void set_material(unsigned id, std::unique_ptr<Material> material);
  // The stored material, else the black diffuse default.
  Material& material(unsigned id) const;

 private:
  std::unique_ptr<Material> m_default;
  std::map<unsigned, std::unique_ptr<Material>> m_materials;
};

}  // namespace KestRaytracing
