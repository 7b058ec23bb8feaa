#pragma once
// Helpers of the OpenGL tests: a recording logger, a geometry buffer like the 3D view's, and
// an identity camera.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/scene/RenderComponents.h"
#include "foundation/logging/Logger.h"

namespace GlTest {

// Records error and info entries while installed; puts a silent logger back afterwards.
class RecordingLogger final : public KestUtil::Logger {
 public:
  RecordingLogger()
      : Logger({Debug, Info, Error}, {L"KestRendering"}) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring& m, bool) override { debug.push_back(m); }
  void write_info(const std::wstring& m) override { info.push_back(m); }
  void write_warning(const std::wstring&) override {}
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring& m) override { errors.push_back(m); }

  std::vector<std::wstring> debug, info, errors;
};

struct ScopedRecorder {
  RecordingLogger* log;
  ScopedRecorder() {
    auto owned = std::make_unique<RecordingLogger>();
    log = owned.get();
    KestUtil::set_logger(std::move(owned));
  }
  ~ScopedRecorder() { KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>()); }
};

// Colour (RGBA32F), picking (RGBA32UI) and depth (Depth32F), as the 3D view builds it.
struct GBuffer {
  std::shared_ptr<KestRendering::Texture> color;
  std::shared_ptr<KestRendering::Texture> picking;
  std::shared_ptr<KestRendering::Texture> depth;
  std::unique_ptr<KestRendering::FrameBuffer> frame;
  bool complete = false;

  GBuffer(int width, int height);
  // Clears colour to black, picking to "no entity" and depth to 1, and binds for drawing.
  void clear();
};

KestRendering::CameraData identity_camera();

// Standard output written while `f` runs.
template <class F>
std::string captured_stdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

std::size_t count_of(const std::string& text, const std::string& word);

}  // namespace GlTest
