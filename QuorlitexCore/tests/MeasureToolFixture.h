/*
 * Lets tests drive the distance tool with made-up mouse events and read back, as plain text, what
 * it asked of its scene. The fixture creates the session, the camera and the tool; the tool
 * obtains its recording scene through a factory, which also gives the fixture a pointer to it. A
 * test installs a model first, then moves or presses at points with a B-rep index and looks
 * through the recorded calls.
 */
#pragma once
// An active session holding a measuring model, a camera whose vertical screen scale is a
// plain zoom factor, and a scene that records what the distance tool asks of it.

#include <memory>
#include <string>
#include <vector>

#include "KestRendering/src/scene/RenderComponents.h"
#include "QuorlitexCore/src/Measure/DistanceTool.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/LegacyCameraAccess.h"
#include "QuorlitexCore/tests/MeasureModelFixture.h"

namespace QuorlitexCoreTest {

// ndc_y(X) = zoom * X.y; the up vector is +y.
class MeasureZoomCamera final : public QuorlitexCore::LegacyCameraAccess {
 public:
  double get_field_of_view() const override { return 45.0; }
  double get_aspect_ratio() const override { return 1.0; }
  double get_view_size() const override { return 1.0; }
  double get_scene_extent() const override { return 100.0; }
  Vec3 get_pivot() const override { return {}; }
  void look_at(const Vec3&) override {}
  void set_camera_state(const Vec3&, const Vec3&, const Vec3&, const Vec3&) override {}
  QuorlitexCore::CameraState get_camera_state() const override {
    // The camera stands at z = 100 and looks along -z with +y up and +x to the right. Zooming does
    // not change this state.
    return {Vec3(0, 0, 100), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0)};
  }
  KestMath::Matrix4x4 get_view_projection() const override {
    KestMath::Matrix4x4 m;
    // Built anew on each call, so a test can change zoom between two events. With zoom 2, a point
    // at y = 0.25 lands at 0.5 on the screen.
    m(0, 0) = zoom;
    m(1, 1) = zoom;
    return m;
  }
  void convert_position_for_projection(Vec3&, const Vec3&, const Vec3&, double, int, int) const override {}
  double zoom = 1.0;
};

class RecordingDistanceScene final : public QuorlitexCore::DistanceToolSceneAccess {
 public:
  void create_colour_textures() override { calls.push_back("textures"); }
  void reset() override { calls.push_back("reset"); }
  void show_selection(const QuorlitexCore::DistanceSelection& s, bool as_hover) override {
    // Gives texts such as "hover 2" or "fixed 0"; the number is the selection's index().
    calls.push_back(std::string(as_hover ? "hover " : "fixed ") + std::to_string(s.index()));
  }
  void hide_tracking() override { calls.push_back("hide tracking"); }
  void hide_first() override { calls.push_back("hide first"); }
  void hide_second() override { calls.push_back("hide second"); }
  void show_distance_line(const Vec3&, const Vec3&) override { calls.push_back("line"); }
  void hide_distance_line() override { calls.push_back("hide line"); }
  void set_selections_pickable(bool v) override { calls.push_back(v ? "selections pickable" : "selections fixed"); }
  void set_polyline_pickable(bool v) override { calls.push_back(v ? "points pickable" : "points fixed"); }
  void add_polyline_point(const Vec3&) override { calls.push_back("add point"); }
  void remove_last_polyline_point() override { calls.push_back("remove point"); }
  void move_polyline_point(const Vec3&, std::uint32_t i, bool keep) override {
    // Gives "move point 3" or, with keep set, "move point 3 kept".
    calls.push_back("move point " + std::to_string(i) + (keep ? " kept" : ""));
  }
  // Looks for the whole text among the calls recorded so far, whatever their order. Clear `calls`
  // first to ask about a single step.
  bool called(const std::string& what) const {
    for (const auto& c : calls)
      if (c == what) return true;
    return false;
  }
  std::vector<std::string> calls;
};

class MeasureOptions final : public QuorlitexCore::OptionsAccess {};

struct MeasureToolFixture {
  // The tool is made in the body, when the members are already initialised: it needs active and
  // camera, and a factory call at this point is not undone by the null initialiser of scene.
  MeasureToolFixture() : active(QuorlitexCore::create_session(), std::make_unique<MeasureOptions>()) {
    tool = std::make_unique<QuorlitexCore::DistanceTool>(active, camera, [this](QuorlitexCore::DistanceTool&) {
      auto s = std::make_unique<RecordingDistanceScene>();
      // The tool owns the scene; this plain pointer is valid only as long as the tool keeps it,
      // and it is null until the factory has run.
      scene = s.get();
      return s;
    });
    tool->bounding_box_request.connect(box_slot);
  }
  // Installs the model into the session.
  void install(MeasureModel& model) { active.write()->m_model = std::move(model.mesh); }
  KestGeometry::KestMesh& mesh() { return active.write()->m_model; }

  static KestRendering::MouseEventData event(int kind, int modifiers = 0) {
    KestRendering::MouseEventData e;
    e.kind = static_cast<std::uint8_t>(kind);
    e.modifiers = static_cast<std::uint8_t>(modifiers);
    e.button = 1;
    return e;
  }
  // A move is an event of kind 0 and a press one of kind 1; both go through the tool's select().
  void move(const KestGeometry::Vec3& p, int brep, int modifiers = 0) { tool->select(p, brep, event(0, modifiers)); }
  void press(const KestGeometry::Vec3& p, int brep, int modifiers = 0) { tool->select(p, brep, event(1, modifiers)); }

  MeasureZoomCamera camera;
  QuorlitexCore::ActiveSession active;
  RecordingDistanceScene* scene = nullptr;
  // Declared after camera and active, so it is destroyed before them.
  std::unique_ptr<QuorlitexCore::DistanceTool> tool;
  // Answers the tool's request with a cube from 0 to 10, whatever visibility state is passed and
  // whatever model is installed.
  KestEventSystem::Slot<KestMath::BoundingBox(const std::optional<QuorlitexCore::VisibilityState>&)> box_slot{
      [](const std::optional<QuorlitexCore::VisibilityState>&) {
        KestMath::BoundingBox b;
        b.xmin = b.ymin = b.zmin = 0;
        b.xmax = b.ymax = b.zmax = 10;
        return b;
      }};
};

}  // namespace QuorlitexCoreTest
