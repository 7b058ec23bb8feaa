/*
 * Checks what the electrics code logs when Embree raises an error and when a triangle names a
 * vertex that does not exist. The fixture installs a Recorder as the logger before each test and
 * removes it afterwards. The Recorder appends each message with its severity to the fixture's
 * lines, and the tests count and inspect those entries.
 */
#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "foundation/logging/Logger.h"

namespace {

using KestGeometry::Vec3;

struct LogLine {
  KestUtil::Logger::Severity severity;
  std::wstring text;
};

// Records what reaches the channel "KestElectrics" while a test runs.
class ElectricsLog : public ::testing::Test {
 protected:
  void SetUp() override { KestUtil::set_logger(std::make_unique<Recorder>(lines)); }
  // The Recorder holds a reference to lines, so it has to be gone before the fixture destroys that
  // vector.
  void TearDown() override { KestUtil::set_logger(nullptr); }

  std::vector<LogLine> lines;

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<LogLine>& out)
        : Logger({Trace, Debug, Info, Warning, Message, Error}, {L"KestElectrics"}), m_out(out) {}
    void write_trace(const std::wstring& m) override { m_out.push_back({Trace, m}); }
    void write_debug(const std::wstring& m, bool) override { m_out.push_back({Debug, m}); }
    void write_info(const std::wstring& m) override { m_out.push_back({Info, m}); }
    void write_warning(const std::wstring& m) override { m_out.push_back({Warning, m}); }
    void write_message(const std::wstring& m) override { m_out.push_back({Message, m}); }
    void write_error(const std::wstring& m) override { m_out.push_back({Error, m}); }

   private:
    std::vector<LogLine>& m_out;
  };
};

TEST_F(ElectricsLog, EmbreeErrorsReachTheChannel) {
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  KestElectrics::MeshRayScene scene;
  scene.build(mesh, true);
  // A sound mesh builds without a message, so the single line counted below can only come from the
  // bad Embree call.
  ASSERT_TRUE(lines.empty());
  RTCDevice device = rtcGetSceneDevice(scene.native_scene());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(rtcNewGeometry(device, static_cast<RTCGeometryType>(999)), nullptr);
  // Reading the error code also resets it on the device.
  rtcGetDeviceError(device);
  rtcReleaseDevice(device);  // rtcGetSceneDevice took a reference
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, KestUtil::Logger::Error);
  EXPECT_EQ(lines[0].text.rfind(L"Embree error", 0), 0u);
}

TEST_F(ElectricsLog, BadInputIsReportedAsAWarning) {
  struct Case {
    const char* name;
    void (*run)();
  };
  const std::vector<Case> cases = {
      {"virtual-net triangle naming a missing vertex",
       [] {
         KestElectrics::VirtualNetMesh mesh;
         // Three vertices allow the indices 0 to 2, so 3 is one past the end.
         mesh.build({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {{0, 1, 3}}, {0}, {});
       }},
      {"mesh triangle naming a missing vertex",
       [] {
         KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
         // One corner of a triangle of face 4 now names vertex 8, which the box does not have.
         mesh.m_faces[4].triangles[0][0] = 8;
         KestElectrics::MeshRayScene scene;
         scene.build(mesh, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has to log exactly one line of its own, so the lines of the case before are
    // dropped.
    lines.clear();
    c.run();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, KestUtil::Logger::Warning);
  }
}

}  // namespace
