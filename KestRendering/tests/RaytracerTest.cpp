/*
 * Checks ray queries and image rendering against small scenes whose distances and colours can be
 * worked out by hand. Each scene is filled with boxes or squares, given to a tracer through
 * add_mesh and committed before rays are cast; materials are then chosen through user ids. The
 * first tests query the tracer directly, the later ones shade its hits through integrators or
 * render whole images. The last ones cover pixels that mix hits and misses, agreement between
 * thread counts, and exceptions thrown from callbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <omp.h>

#include "KestRendering/src/raytracing/Raytracer.h"
#include "KestRendering/src/raytracing/Renderer.h"

namespace {

using namespace KestRaytracing;

// A closed axis-aligned box of 12 triangles with outward normals, all with one user id.
void add_box(Scene& scene, const Vec3d& lo, const Vec3d& hi, const UserId& id) {
  // The corners must go round the face, because it is split along the diagonal from a to c. In the
  // six calls below their order also turns so that the cross product of (b - a) and (c - a) points
  // along the given normal.
  const auto quad = [&](Vec3d a, Vec3d b, Vec3d c, Vec3d d, Vec3d n) {
    scene.add_triangle(id, {a, n}, {b, n}, {c, n});
    scene.add_triangle(id, {a, n}, {c, n}, {d, n});
  };
  const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0, 0, -1});
  quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
  quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0});
  quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {0, 1, 0});
  quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0});
  quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0});
}

// A square in the plane z = z0 facing +z, [-s, s]^2.
void add_square(Scene& scene, double z0, double s, const UserId& id) {
  // The two triangles share the diagonal x = y, where a ray could meet both of them. Tests that
  // count hits therefore start their rays off that line.
  const Vec3d n(0, 0, 1);
  scene.add_triangle(id, {{-s, -s, z0}, n}, {{s, -s, z0}, n}, {{s, s, z0}, n});
  scene.add_triangle(id, {{-s, -s, z0}, n}, {{s, s, z0}, n}, {{-s, s, z0}, n});
}

// Distance limit for rays that a test does not want to cut short.
constexpr float kFar = 3.4028235e38f;

TEST(Raytracer, EmptySceneAndColours) {
  auto tracer = make_raytracer();
  tracer->commit();
  // A miss has distance 0, which could also be read as a very near hit, so valid is the field to
  // test.
  const Hit hit = tracer->intersect({0, 0, 0}, {0, 0, 1}, kFar);
  EXPECT_FALSE(hit.valid);
  EXPECT_FALSE(hit.in_highlight);
  EXPECT_EQ(hit.geometry_id, kInvalidId);
  EXPECT_EQ(hit.distance, 0.0f);
  EXPECT_FALSE(hit.user_id.has_value());
  EXPECT_TRUE(tracer->intersect_all({0, 0, 0}, {0, 0, 1}, kFar).empty());
  EXPECT_FALSE(tracer->occluded({0, 0, 0}, {0, 0, 1}, kFar));

  // The two checks bracket the tolerance: a difference of 0.0009 still counts as equal, 0.002 does
  // not.
  EXPECT_TRUE(Color(1, 1, 1, 1).approx_equal(Color(1.0009f, 1, 1, 1)));
  EXPECT_FALSE(Color(1, 1, 1, 1).approx_equal(Color(1.002f, 1, 1, 1)));
  // The second argument is transparency, not alpha: 0.25 gives an alpha of 1 - 0.25 = 0.75.
  const auto transparent = make_transparent_material(Color::red, 0.25f);
  EXPECT_TRUE(transparent->color({}, {}).approx_equal(Color(1, 0, 0, 0.75f)));
  EXPECT_EQ(transparent->kind(), Transparent);
  // An index that was never set yields a black diffuse material instead of failing.
  const MaterialTable table;
  EXPECT_EQ(table.material(42).kind(), Diffuse);
  EXPECT_TRUE(table.material(42).color({}, {}).approx_equal(Color::black));
  // Red goes 0.5 * 2 = 1, + 0.5 = 1.5, / 2 = 0.75. Alpha stays at 0.5 through all three steps,
  // although the multiplier has alpha 0.
  Color c(0.5f, 0.25f, 1, 0.5f);
  c.multiply(Color(2, 2, 0.5f, 0));
  c.add(Color(0.5f, 0, 0));
  c.divide(2);
  EXPECT_TRUE(c.approx_equal(Color(0.75f, 0.25f, 0.25f, 0.5f)));
}

TEST(Raytracer, IntersectAllThroughTwoBoxesAndHiding) {
  Scene scene;
  add_box(scene, {-1, -1, 2}, {1, 1, 4}, UserId(std::string("front")));
  add_box(scene, {-1, -1, 6}, {1, 1, 8}, UserId(std::string("back")));
  auto tracer = make_raytracer();
  const unsigned geometry = tracer->add_mesh(scene);
  tracer->commit();
  // With x = 0.1 and y = 0.2 the ray avoids the diagonals of the box faces, so it crosses each
  // face in one triangle. It enters and leaves both boxes, which makes four hits, at 2, 4, 6 and
  // 8.
  const Vec3d origin(0.1, 0.2, 0), direction(0, 0, 1);
  std::vector<Hit> hits = tracer->intersect_all(origin, direction, kFar);
  ASSERT_EQ(hits.size(), 4u);
  const float want[] = {2, 4, 6, 8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(hits[i].distance, want[i], 1e-5) << i;
    EXPECT_EQ(hits[i].geometry_id, geometry);
    EXPECT_EQ(hits[i].material_id, 0u);
    EXPECT_NEAR(hits[i].position.z, want[i], 1e-5);
    // The sign is dropped because the outward normals point to -z where the ray enters a box and
    // to +z where it leaves.
    EXPECT_NEAR(std::fabs(hits[i].normal.z), 1.0, 1e-6);
  }
  EXPECT_EQ(std::any_cast<std::string>(hits[0].user_id), "front");
  EXPECT_EQ(std::any_cast<std::string>(hits[3].user_id), "back");

  // The filter returns true for what is to be hidden, so the front box disappears and the hits at
  // 6 and 8 remain. Both callbacks take effect without another commit.
  tracer->set_visibility_filter([](const UserId& id) { return std::any_cast<std::string>(id) == "front"; });
  tracer->set_material_selector([](const UserId& id) { return std::any_cast<std::string>(id) == "back" ? 5u : 1u; });
  hits = tracer->intersect_all(origin, direction, kFar);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_NEAR(hits[0].distance, 6, 1e-5);
  EXPECT_EQ(hits[0].material_id, 5u);
  // intersect ignores the filter.
  const Hit nearest = tracer->intersect(origin, direction, kFar);
  EXPECT_NEAR(nearest.distance, 2, 1e-5);
  EXPECT_EQ(nearest.material_id, 1u);
  EXPECT_TRUE(tracer->occluded(origin, direction, kFar));
  // The limit of 1.5 ends the ray before the first face at 2.
  EXPECT_FALSE(tracer->occluded(origin, direction, 1.5f));
  // A ray starting on a surface does not hit it again.
  EXPECT_NEAR(tracer->intersect({0.1, 0.2, 2}, direction, kFar).distance, 2, 1e-5);

  // Highlight spheres flag the line of the ray, also behind its origin.
  EXPECT_FALSE(nearest.in_highlight);
  tracer->add_highlight_sphere({{0, 0, -50}, 0.5});
  // The ray's line passes the sphere centre at sqrt(0.01 + 0.04), about 0.22, inside the radius of
  // 0.5. The next ray, at (0.9, 0.9), passes at about 1.27 and is not flagged.
  EXPECT_TRUE(tracer->intersect(origin, direction, kFar).in_highlight);
  EXPECT_FALSE(tracer->intersect({0.9, 0.9, 0}, direction, kFar).in_highlight);
  tracer->clear_highlight_spheres();
  EXPECT_FALSE(tracer->intersect(origin, direction, kFar).in_highlight);
}

Camera looking_down_z() {
  Camera camera;
  camera.origin = {0, 0, 0};
  camera.up = {0, 1, 0};
  camera.right = {1, 0, 0};
  camera.forward = {0, 0, 1};
  // The sample range that the square-edge test below relies on depends on this angle, so changing
  // it means moving that edge.
  camera.field_of_view = 10.0f;
  camera.aspect_ratio = 1.0f;
  return camera;
}

TEST(Renderer, EmptySceneSizesAndBackground) {
  auto tracer = make_raytracer();
  tracer->commit();
  MaterialTable table;
  Renderer renderer(*tracer, make_direct_lighting_integrator(*tracer, table, {0, 0, 0}), looking_down_z());
  const Image image = renderer.render(8, 5, 2);
  ASSERT_EQ(image.pixels.size(), 40u);
  for (const Pixel& p : image.pixels) {
    EXPECT_EQ(p.status, Background);
    EXPECT_TRUE(p.color.approx_equal(Color::white));
  }
  // A zero height or width gives an empty image rather than an error.
  const Image flat = renderer.render(4, 0, 1);
  EXPECT_TRUE(flat.pixels.empty());
  const Image narrow = renderer.render(0, 3, 1);
  EXPECT_TRUE(narrow.pixels.empty());
}

TEST(Renderer, DirectLightingTable) {
  // A square facing the camera at distance d, light at the camera.
  struct Case {
    const char* name;
    double distance;
    Color colour;
    Color expected;
  };
  // Both rows fit colour * (0.2 + 1 / (1 + (d / 1000)^2)), cut off at 1. At 1000 the factor is 0.2
  // + 0.5 = 0.7, so red is 0.5 * 0.7 = 0.35. At 10 it is about 1.2, which takes blue above 1 and
  // so to the limit.
  const std::vector<Case> cases = {
      {"distance 1000", 1000, Color(0.5f, 0.2f, 1.0f), Color(0.35f, 0.14f, 0.7f)},
      {"distance 10 clamped", 10, Color(0.5f, 0.2f, 1.0f),
       Color(0.5f * (0.2f + 1 / 1.0001f), 0.2f * (0.2f + 1 / 1.0001f), 1.0f)},
  };
  for (const Case& c : cases) {
    for (const bool back_side : {false, true}) {
      Scene scene;
      // The square's normal is +z in both cases, so it points away from the camera when the square
      // lies ahead on +z and towards it on -z. The same colour is expected both times, so shading
      // must not depend on which side is seen. The half size equals the distance, which fills the
      // view.
      add_square(scene, back_side ? -c.distance : c.distance, c.distance, UserId(1));
      auto tracer = make_raytracer();
      tracer->add_mesh(scene);
      tracer->commit();
      MaterialTable table;
      table.set_material(0, make_diffuse_material(c.colour));
      Camera camera = looking_down_z();
      if (back_side) camera.forward = {0, 0, -1};
      Renderer renderer(*tracer, make_direct_lighting_integrator(*tracer, table, camera.origin), camera);
      const Image image = renderer.render(3, 3, 1);
      const Pixel& centre = image.at(1, 1);
      EXPECT_EQ(centre.status, Surface) << c.name;
      EXPECT_TRUE(centre.color.approx_equal(c.expected))
          << c.name << " back " << back_side << ": " << centre.color.r() << " " << centre.color.g() << " "
          << centre.color.b();
    }
  }
}

// Hits at two layers in front of the camera: a transparent one at 10 and an opaque one at 20.
struct LayeredScene {
  std::unique_ptr<Raytracer> tracer = make_raytracer();
  MaterialTable table;
  // back_material picks the material of the square at 20: 2 is opaque blue, 3 is green with alpha
  // 0, and 1 repeats the transparent red of the front. Other numbers need a material set by the
  // test.
  LayeredScene(float alpha, int back_material) {
    Scene scene;
    add_square(scene, 10, 50, UserId(1));
    add_square(scene, 20, 50, UserId(2));
    tracer->add_mesh(scene);
    tracer->commit();
    // Captured by value, because the tracer calls this long after the constructor's parameters are
    // gone.
    tracer->set_material_selector([=](const UserId& id) {
      return std::any_cast<int>(id) == 1 ? 1u : static_cast<unsigned>(back_material);
    });
    table.set_material(1, make_transparent_material(Color(1, 0, 0), 1.0f - alpha));
    table.set_material(2, make_diffuse_material(Color(0, 0, 1)));
    table.set_material(3, std::make_unique<TransparentMaterial>(Color(0, 1, 0, 0)));
  }
};

// A material whose kind is neither of the two used elsewhere in these tests. It answers white
// everywhere, so the black result expected for it must come from the integrator.
class OddKind final : public Material {
 public:
  Color scatter(const Vec3d&, const Vec3d& d, Vec3d& out) override {
    out = d;
    return Color::white;
  }
  Color color(const Vec3d&, const Vec3d&) const override { return Color::white; }
  int kind() const override { return 7; }
  std::unique_ptr<Material> clone() const override { return std::make_unique<OddKind>(); }
};

TEST(Renderer, CompositingAndHighlight) {
  const Vec3d eye(0.3, 0.1, 0), ahead(0, 0, 1);  // off the squares' diagonals
  {
    LayeredScene s(0.5f, 2);
    DirectLightingIntegrator direct(*s.tracer, s.table, eye);
    const std::vector<Hit> hits = s.tracer->intersect_all(eye, ahead, kFar);
    ASSERT_EQ(hits.size(), 2u);
    Color front = Color::white, back = Color::white;
    direct.shade_direct(front, hits[0]);
    direct.shade_direct(back, hits[1]);
    const Color result = direct.shade(hits);
    // The weights are those of a layer F with alpha 0.5 laid twice over the back B: 0.5F +
    // 0.5(0.5F + 0.5B) = 0.75F + 0.25B. A single blend would give 0.5 and 0.5 and fail here.
    EXPECT_NEAR(result.r(), 0.75f * front.r() + 0.25f * back.r(), 1e-6);
    EXPECT_NEAR(result.b(), 0.75f * front.b() + 0.25f * back.b(), 1e-6);
    EXPECT_NEAR(result.a(), 1.0f, 1e-6);

    // Without a highlight sphere the transparent layer is drawn as if opaque; with one the
    // ray sees through it.
    TransparencyHighlightIntegrator highlight(*s.tracer, s.table, eye);
    EXPECT_TRUE(highlight.shade(hits).approx_equal(direct.shade_hit(hits[0])));
    s.tracer->add_highlight_sphere({{0, 0, 30}, 1});
    // The rays are traced again because the highlight flag is stored in the hits, and the earlier
    // ones were made before the sphere existed. The ray passes the sphere centre at about 0.32,
    // within its radius of 1.
    const std::vector<Hit> highlighted = s.tracer->intersect_all(eye, ahead, kFar);
    EXPECT_TRUE(highlight.shade(highlighted).approx_equal(result));
  }
  {
    // Only transparent surfaces: composited over white.
    LayeredScene s(0.5f, 1);
    s.tracer->add_highlight_sphere({{0, 0, 30}, 1});
    TransparencyHighlightIntegrator highlight(*s.tracer, s.table, eye);
    const Color c = highlight.shade(s.tracer->intersect_all(eye, ahead, kFar));
    // Both layers are pure red, so equal green and blue above zero can only come from the white
    // behind them.
    EXPECT_NEAR(c.g(), c.b(), 1e-6);
    EXPECT_GT(c.g(), 0.0f);
    EXPECT_NEAR(c.a(), 1.0f, 1e-6);
  }
  {
    // Fully transparent layers: no NaN, the back colour stays.
    LayeredScene s(0.0f, 3);
    DirectLightingIntegrator direct(*s.tracer, s.table, eye);
    const Color c = direct.shade(s.tracer->intersect_all(eye, ahead, kFar));
    EXPECT_FALSE(std::isnan(c.r()) || std::isnan(c.a()));
    EXPECT_TRUE(c.approx_equal(Color::white));
    // With both alphas at 0, dividing by the combined alpha would be 0 / 0; the second argument
    // has to come back unchanged.
    EXPECT_TRUE(blend_over(Color(1, 0, 0, 0), Color(0, 1, 0, 0)).approx_equal(Color(0, 1, 0, 0)));
  }
  {
    LayeredScene s(0.5f, 4);
    s.table.set_material(4, std::make_unique<OddKind>());
    // The constructor's selector would send only the back square to material 4; this one sends
    // both there.
    s.tracer->set_material_selector([](const UserId&) { return 4u; });
    DirectLightingIntegrator direct(*s.tracer, s.table, eye);
    EXPECT_TRUE(direct.shade(s.tracer->intersect_all(eye, ahead, kFar)).approx_equal(Color::black));
  }
}

TEST(Renderer, LastSampleDecidesStatusAndThreadsAgree) {
  // The edge of a square passes through the pixel: some samples hit, some miss.
  Scene scene;
  const Vec3d n(0, 0, 1);
  // Samples fall between 2.2 and 6.6 right of the axis at distance 100; the edge is at 4.4.
  scene.add_triangle(UserId(1), {{4.4, -100, 100}, n}, {{100, -100, 100}, n}, {{100, 100, 100}, n});
  scene.add_triangle(UserId(1), {{4.4, -100, 100}, n}, {{100, 100, 100}, n}, {{4.4, 100, 100}, n});
  auto tracer = make_raytracer();
  tracer->add_mesh(scene);
  tracer->commit();
  MaterialTable table;
  // Black surface samples count 0 and background samples 1, so the pixel's red is the share of
  // misses. A value strictly between 0 and 1 proves that both kinds occurred; 16 misses out of 64
  // would give 0.25.
  table.set_material(0, make_diffuse_material(Color(0, 0, 0)));
  Camera camera = looking_down_z();
  Renderer renderer(*tracer, make_direct_lighting_integrator(*tracer, table, camera.origin), camera);
  const Image image = renderer.render(1, 1, 64);
  const Pixel& p = image.at(0, 0);
  EXPECT_GT(p.color.r(), 0.0f);
  EXPECT_LT(p.color.r(), 1.0f);
  EXPECT_TRUE(p.status == Background || p.status == Surface);
  EXPECT_EQ(p.color.a(), 1.0f);

  // Several rows on several threads give the picture of one thread.
  Renderer a(*tracer, make_direct_lighting_integrator(*tracer, table, camera.origin), camera);
  Renderer b(*tracer, make_direct_lighting_integrator(*tracer, table, camera.origin), camera);
  const Image many = a.render(16, 40, 2);
  // The thread count is global to OpenMP, so it is saved here and put back after the second render
  // to leave later tests unaffected.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const Image one = b.render(16, 40, 2);
  omp_set_num_threads(threads);
  for (std::size_t i = 0; i < many.pixels.size(); ++i) {
    // Compared exactly, not within a tolerance: samples and their summing order must not depend on
    // which thread takes a row.
    EXPECT_EQ(many.pixels[i].color.r(), one.pixels[i].color.r()) << i;
    EXPECT_EQ(many.pixels[i].status, one.pixels[i].status) << i;
  }
}

}  // namespace

// A callback that throws on the workers ends the render with that exception after the loop,
// instead of ending the program.
TEST(Renderer, ExceptionsOfTheCallbacksLeaveTheRenderNotTheProgram) {
  Scene scene;
  add_square(scene, 5.0, 1.0, UserId(42));
  auto tracer = make_raytracer();
  tracer->add_mesh(scene);
  tracer->commit();
  // The square's user id holds an int, so this cast to string throws as soon as the filter is
  // asked about a hit.
  tracer->set_visibility_filter([](const UserId& id) { return std::any_cast<std::string>(id).empty(); });
  const MaterialTable table;
  Renderer renderer(*tracer, make_direct_lighting_integrator(*tracer, table, {0, 0, 0}), looking_down_z());
  EXPECT_THROW(renderer.render(40, 30, 1), std::bad_any_cast);
  // The same renderer must work again after the failed render and deliver all 40 * 30 = 1200
  // pixels.
  tracer->set_visibility_filter([](const UserId&) { return false; });
  EXPECT_EQ(renderer.render(40, 30, 1).pixels.size(), 1200u);
}
