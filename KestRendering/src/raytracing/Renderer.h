#pragma once
// Images of a committed ray tracer: a pinhole camera, integrators that turn the hits along a
// ray into a colour, and a renderer that runs the rows on the parallel workers.

#include <cstdint>
#include <memory>
#include <vector>

#include "KestRendering/src/raytracing/Raytracer.h"

namespace KestRaytracing {

struct Camera {
  Vec3d origin;
  Vec3d up;
  Vec3d right;
  Vec3d forward;
  float field_of_view = 45.0f;  // vertical, degrees
  float aspect_ratio = 1.0f;
};

enum PixelStatus : int { NotRendered = 0, Background = 1, Surface = 2, HighlightedSurface = 3 };

struct Pixel {
  Color color{0, 0, 0, 1};
  int status = NotRendered;
};

// Row 0 is the bottom row, column 0 the left column.
struct Image {
  std::vector<Pixel> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  const Pixel& at(std::uint64_t column, std::uint64_t row) const { return pixels.at(row * width + column); }
};

class Integrator {
 public:
  virtual ~Integrator() = default;
  // Hits sorted nearest first.
  virtual Color shade(const std::vector<Hit>& hits) const = 0;
  virtual Color shade_hit(const Hit& hit) const = 0;
};

// Front over back; when both are fully transparent the back colour stays.
Color blend_over(const Color& front, const Color& back);

// Ambient share 0.2 and one white point light, never occluded; transparent surfaces are
// composited over the first opaque one; the background is white.
class DirectLightingIntegrator final : public Integrator {
 public:
  DirectLightingIntegrator(const Raytracer& raytracer, const MaterialTable& materials, const Vec3d& light)
      : m_raytracer(raytracer), m_materials(materials), m_light(light) {}
  Color shade(const std::vector<Hit>& hits) const override;
  Color shade_hit(const Hit& hit) const override;

  void shade_direct(Color& c, const Hit& hit) const;
  void shade_scattering(Color& c, const Hit& hit, int depth) const;
  Color composite_transparent(const std::vector<Hit>& hits) const;
  int kind_of(const Hit& hit) const;

 private:
  const Raytracer& m_raytracer;
  const MaterialTable& m_materials;
  Vec3d m_light;
};

// Shades by the first surface, except rays through a highlight sphere, which see through
// the transparent surfaces in front of the first opaque one.
class TransparencyHighlightIntegrator final : public Integrator {
 public:
  TransparencyHighlightIntegrator(const Raytracer& raytracer, const MaterialTable& materials, const Vec3d& light)
      : m_direct(raytracer, materials, light) {}
  Color shade(const std::vector<Hit>& hits) const override;
  Color shade_hit(const Hit& hit) const override;

 private:
  DirectLightingIntegrator m_direct;
};

std::unique_ptr<Integrator> make_direct_lighting_integrator(const Raytracer& raytracer, const MaterialTable& materials,
                                                            const Vec3d& light);
std::unique_ptr<Integrator> make_transparency_highlight_integrator(const Raytracer& raytracer,
                                                                   const MaterialTable& materials, const Vec3d& light);

struct RenderSetup {
  const Raytracer& raytracer;
  std::unique_ptr<Integrator> integrator;
  Camera camera;
  std::unique_ptr<Sampler> pixel_sampler;
};

class Renderer {
 public:
  Renderer(const Raytracer& raytracer, std::unique_ptr<Integrator> integrator, const Camera& camera);
  // Rows run on the OpenMP workers in chunks of 10; every row draws its jitter from its own
  // sampler, seeded from the row and the number of earlier renders, so the picture does not
  // depend on the thread count. An exception of the scene's callbacks or the integrator is
  // rethrown after all rows have ended.
  Image render(int width, int height, std::uint64_t samples_per_pixel);

 private:
  RenderSetup m_setup;
  std::uint64_t m_renders = 0;
};

// The pixel sampler of a render set-up: a grid jittered in [-0.25, 0.25).
std::unique_ptr<Sampler> make_pixel_sampler(int seed = 4648);

}  // namespace KestRaytracing
