// The part pre-processing run on its own, as after a session was loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Warnings of "KestGeometry"; sets the cancel flag, when given, at the first one.
class Recorder final : public KestUtil::Logger {
 public:
  Recorder(std::vector<std::wstring>& lines, std::atomic<bool>* cancel_at_first)
      : Logger({Warning}, {L"KestGeometry"}), m_lines(lines), m_cancel(cancel_at_first) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring& m) override {
    m_lines.push_back(m);
    if (m_cancel != nullptr) *m_cancel = true;
  }
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}

 private:
  std::vector<std::wstring>& m_lines;
  std::atomic<bool>* m_cancel;
};

// A unit cube and two cubes far below the short-edge length, which collapse.
KestMesh cube_and_two_specks() {
  KestMesh mesh(80);
  add_test_part(mesh, make_cube(1.0, FaceStyle::Polygons), "cube");
  add_test_part(mesh, make_cube(0.0001, FaceStyle::Polygons), "speck");
  add_test_part(mesh, make_cube(0.0001, FaceStyle::Polygons), "dust");
  for (KestPart& p : mesh.m_parts) p.mesh.m_state = 2;
  mesh.set_current_state(2);
  return mesh;
}

TEST(KestMeshPreprocessParts, FailingPartsAreExcludedAndReported) {
  struct Case {
    std::string name;
    bool cancel_at_first_warning;
    bool result;
    std::set<int> invalid;
    std::vector<std::wstring> lines;
  };
  const std::wstring speck = L"Part speck becomes invalid after pre-processing and will be excluded!";
  const std::wstring dust = L"Part dust becomes invalid after pre-processing and will be excluded!";
  const Case cases[] = {
      {"Whole",
       false,
       true,
       {1, 2},
       {speck, dust,
        L"Could not pre-process part 1: 'speck'.<br />\nCould not pre-process part 2: 'dust'."}},
      // Cancelled while the first speck is given up: the next part is not touched and
      // nothing is reported.
      {"Cancelled", true, false, {1}, {speck}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancel{false};
    std::vector<std::wstring> lines;
    KestUtil::set_logger(
        std::make_unique<Recorder>(lines, c.cancel_at_first_warning ? &cancel : nullptr));
    KestMesh mesh = cube_and_two_specks();
    EXPECT_EQ(mesh.preprocess_parts(&cancel, 0), c.result);
    KestUtil::set_logger(nullptr);
    EXPECT_EQ(mesh.m_invalid_parts, c.invalid);
    EXPECT_EQ(mesh.m_excluded_components, c.invalid);
    EXPECT_EQ(lines, c.lines);
    // The parts' own meshes are left as they were.
    EXPECT_EQ(mesh.m_parts[0].mesh.m_faces.size(), 6u);
    EXPECT_EQ(mesh.m_parts[1].mesh.m_faces.size(), 6u);
    EXPECT_EQ(mesh.current_state(), 2);
  }
}

}  // namespace
