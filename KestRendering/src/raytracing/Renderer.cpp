/*
 * Turns a camera and a traced scene into an image: a pixel averages jittered rays, and an
 * integrator gives each ray a colour from its hits. Renderer::render hands the sorted hits to
 * shade, which picks a path by the front hit's material kind or its highlight flag. The shading
 * functions multiply into a colour that starts as white, so white means unchanged. Scattering
 * surfaces call back into the tracer for bounce rays. Integrators keep references to the tracer
 * and the material table, so both must outlive them.
 */
#include "KestRendering/src/raytracing/Renderer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace KestRaytracing {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;

Color clamped(Color c) {
  c.set_r(std::clamp(c.r(), 0.0f, 1.0f));
  c.set_g(std::clamp(c.g(), 0.0f, 1.0f));
  c.set_b(std::clamp(c.b(), 0.0f, 1.0f));
  c.set_alpha(std::clamp(c.a(), 0.0f, 1.0f));
  return c;
}

}  // namespace

// Mixes colours that are not premultiplied, hence the division by the combined alpha e. Red at
// alpha 0.5 over opaque blue gives e = 1 and half red, half blue. The early return avoids dividing
// by zero.
Color blend_over(const Color& f, const Color& b) {
  const float e = f.a() + b.a() * (1.0f - f.a());
  if (e <= 0.0f) return b;
  const auto mix = [&](float x, float y) { return (x * f.a() + y * b.a() * (1.0f - f.a())) / e; };
  return {mix(f.r(), b.r()), mix(f.g(), b.g()), mix(f.b(), b.b()), e};
}

// An id without a stored material counts as the table's diffuse default.
int DirectLightingIntegrator::kind_of(const Hit& hit) const { return m_materials.material(hit.material_id).kind(); }

// Multiplies the lit surface colour into c, so the caller chooses the starting colour.
void DirectLightingIntegrator::shade_direct(Color& c, const Hit& hit) const {
  const Color base = m_materials.material(hit.material_id).color(hit.normal, hit.direction);
  Vec3d n = hit.normal;
  // Turns the normal towards the viewer, so both sides of a triangle are lit alike whatever its
  // winding.
  if (Vec3d::dot(hit.direction, n) > 0.0) n = n * -1.0;
  const Vec3d to_light = m_light - hit.position;
  const auto d2 = static_cast<float>(Vec3d::dot(to_light, to_light));
  // Cosine term with a gentle falloff: at distance 1000, d2 is 1e6 and the light is halved. A
  // surface facing away from the light gets zero and keeps just the ambient share.
  const float f = std::max(0.0f, static_cast<float>(Vec3d::dot(to_light.normalized(), n.normalized()))) /
                  (1.0f + d2 * 1e-6f);
  // Ambient and direct light can reach 1.2 times the base colour, so the sum is clamped. Alpha
  // stays that of the base, because Color's operators leave it alone.
  Color s = base * 0.2f + base * f;
  s = clamped(s);
  c.multiply(s);
  c.set_alpha(c.a() * s.a());
}

// Depths 0, 1 and 2 each trace up to four rays, so one call from depth 0 costs at most 4 + 16 + 64
// = 84. At depth 3 the colour is left as it came in.
void DirectLightingIntegrator::shade_scattering(Color& c, const Hit& hit, int depth) const {
  if (depth >= 3) return;
  shade_direct(c, hit);
  Color sum(0, 0, 0, 1);
  for (int i = 0; i < 4; ++i) {
    Vec3d outgoing;
    m_materials.material(hit.material_id).scatter(hit.normal, hit.direction, outgoing);
    const Hit next = m_raytracer.intersect(hit.position, outgoing, kLargestFloat);
    if (!next.valid) {
      // Sky gradient by height: straight up gives w = 1 and light grey, straight down w = 0 and
      // grey, and a level ray the middle, 0.75.
      const double w = (outgoing.normalized().y + 1.0) * 0.5;
      const Color sky = Color::light_grey * static_cast<float>(w) + Color::grey * static_cast<float>(1.0 - w);
      c.multiply(sky);
      return;
    }
    Color shaded = Color::white;
    switch (kind_of(next)) {
      case Diffuse:
      case Transparent: shade_direct(shaded, next); break;
      case Scattering: shade_scattering(shaded, next, depth + 1); break;
      default: shaded = Color::black; break;
    }
    sum.add(shaded);
  }
  sum.divide(4.0f);
  c.multiply(sum);
}

Color DirectLightingIntegrator::composite_transparent(const std::vector<Hit>& hits) const {
  // Relies on the hits being sorted: p is the nearest surface that is not transparent, and what
  // lies behind it is ignored.
  const auto p = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return kind_of(h) != Transparent; });
  Color acc = Color::white;
  if (!hits.empty()) shade_direct(acc, hits.front());
  float w = 1.0f;
  for (auto q = hits.begin(); q != p; ++q) {
    Color c = Color::white;
    shade_direct(c, *q);
    c.scale(w);
    c.set_alpha(c.a() * w);
    const float e = acc.a() + c.a() * (1.0f - acc.a());
    if (e > 0.0f) {
      const auto mix = [&](float x, float y) { return (x * acc.a() + y * c.a() * (1.0f - acc.a())) / e; };
      acc = Color(mix(acc.r(), c.r()), mix(acc.g(), c.g()), mix(acc.b(), c.b()), e);
    }
    w *= 1.0f - c.a();
  }
  // With no such surface the white background stands behind the layers.
  const Color back = p == hits.end() ? Color::white : shade_hit(*p);
  return blend_over(acc, back);
}

// Hits behind the front one matter only when that one is transparent.
Color DirectLightingIntegrator::shade(const std::vector<Hit>& hits) const {
  if (hits.empty()) return Color::white;
  Color c = Color::white;
  switch (kind_of(hits.front())) {
    case Diffuse: shade_direct(c, hits.front()); return c;
    case Scattering: shade_scattering(c, hits.front(), 0); return c;
    case Transparent: return composite_transparent(hits);
    default: return Color::black;
  }
}

// For a single hit with no list behind it, so a transparent surface is lit directly and nothing is
// composited behind it.
Color DirectLightingIntegrator::shade_hit(const Hit& hit) const {
  if (!hit.valid) return Color::white;
  Color c = Color::white;
  switch (kind_of(hit)) {
    case Diffuse:
    case Transparent: shade_direct(c, hit); return c;
    case Scattering: shade_scattering(c, hit, 0); return c;
    default: return Color::black;
  }
}

// Testing the front hit is enough, since the tracer computes the flag from the ray alone.
Color TransparencyHighlightIntegrator::shade(const std::vector<Hit>& hits) const {
  if (hits.empty()) return Color::white;
  if (hits.front().in_highlight) return m_direct.composite_transparent(hits);
  return shade_hit(hits.front());
}

Color TransparencyHighlightIntegrator::shade_hit(const Hit& hit) const {
  return hit.valid ? m_direct.shade_hit(hit) : Color::white;
}

std::unique_ptr<Integrator> make_direct_lighting_integrator(const Raytracer& raytracer, const MaterialTable& materials,
                                                            const Vec3d& light) {
  return std::make_unique<DirectLightingIntegrator>(raytracer, materials, light);
}

std::unique_ptr<Integrator> make_transparency_highlight_integrator(const Raytracer& raytracer,
                                                                   const MaterialTable& materials, const Vec3d& light) {
  return std::make_unique<TransparencyHighlightIntegrator>(raytracer, materials, light);
}

std::unique_ptr<Sampler> make_pixel_sampler(int seed) {
  return std::make_unique<JitteredGridSampler>(std::make_unique<RandomSampler>(seed, -0.25f, 0.25f));
}

Renderer::Renderer(const Raytracer& raytracer, std::unique_ptr<Integrator> integrator, const Camera& camera)
    : m_setup{raytracer, std::move(integrator), camera, make_pixel_sampler()} {}

Image Renderer::render(int width, int height, std::uint64_t samples_per_pixel) {
  Image image;
  image.width = static_cast<std::uint64_t>(std::max(width, 0));
  image.height = static_cast<std::uint64_t>(std::max(height, 0));
  image.pixels.assign(image.width * image.height, Pixel{});
  // Counted before the size check, so an empty render also shifts the seeds of the next one.
  const std::uint64_t render_index = m_renders++;
  if (height < 1 || width < 1) return image;

  const Camera& camera = m_setup.camera;
  const Integrator& integrator = *m_setup.integrator;
  const Raytracer& tracer = m_setup.raytracer;
  // Half the height of an image plane at distance 1 along forward; 45 degrees gives about 0.414.
  const double h = std::tan(static_cast<double>(camera.field_of_view) * 0.5 * std::numbers::pi / 180.0);
  const double aspect = camera.aspect_ratio;
  // At least one sample, which also keeps the division below from being by zero.
  const std::uint64_t n = std::max<std::uint64_t>(samples_per_pixel, 1);

  // An exception of a filter, selector or integrator ends the render after the loop; it
  // never leaves the parallel region.
  std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 10)
  for (int i = 0; i < height; ++i) {
    try {
      // At a constant height, renders use separate seed ranges: with 100 rows the first takes 4648
      // to 4747 and the second starts at 4748.
      const auto seed = static_cast<int>(4648u + static_cast<unsigned>(i) +
                                         static_cast<unsigned>(render_index * static_cast<std::uint64_t>(height)));
      const std::unique_ptr<Sampler> sampler = make_pixel_sampler(seed);
      for (int k = 0; k < width; ++k) {
        Pixel& pixel = image.pixels[static_cast<std::size_t>(i) * image.width + static_cast<std::size_t>(k)];
        Color sum(0, 0, 0, 1);
        for (std::uint64_t s = 0; s < n; ++s) {
          const double t = sampler->next();
          const double u = sampler->next();
          // A pixel is two units wide here, so the centres are odd numbers: for width 4 they are
          // -3, -1, 1 and 3, before jitter and scaling.
          const double x = h * aspect / width * (2.0 * k + 1.0 - width + t);
          const double y = h / height * (2.0 * i + 1.0 - height + u);
          const Vec3d direction = (camera.right * x + camera.forward + camera.up * y).normalized();
          const std::vector<Hit> hits = tracer.intersect_all(camera.origin, direction, kLargestFloat);
          sum.add(integrator.shade(hits));
          // Overwritten by each sample, so the last one decides the status while the colour is an
          // average.
          pixel.status = hits.empty() ? Background : (hits.front().in_highlight ? HighlightedSurface : Surface);
        }
        sum.divide(static_cast<float>(n));
        sum.set_alpha(1.0f);
        pixel.color = sum;
      }
    } catch (...) {
#pragma omp critical(kest_render_failure)
      // Several rows can fail at once, so the shared pointer is guarded and one exception is kept.
      // The failing row stops, the others still run.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return image;
}

}  // namespace KestRaytracing
