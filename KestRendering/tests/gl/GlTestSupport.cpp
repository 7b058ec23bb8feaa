/*
 * Builds the off-screen target the tests draw into and read back. The order of attachment fixes
 * the numbers used elsewhere: colour is 0 and picking is 1, in clear() and in the tests' reads.
 */
#include "KestRendering/tests/gl/GlTestSupport.h"

#include <GL/glew.h>

namespace GlTest {

using namespace KestRendering;

GBuffer::GBuffer(int width, int height) {
  color = make_gl_texture_2d(width, height, TextureFormat::RGBA32F);
  picking = make_gl_texture_2d(width, height, TextureFormat::RGBA32UI);
  depth = make_gl_texture_2d(width, height, TextureFormat::Depth32F);
  frame = make_gl_frame_buffer();
  frame->resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  frame->attach_color_texture(color);
  frame->attach_color_texture(picking);
  frame->set_depth_texture(depth);
  complete = frame->check_complete();
}

void GBuffer::clear() {
  frame->clear_color_float(0, {0.0f, 0.0f, 0.0f, 0.0f});
  frame->clear_color_uint(1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  frame->clear_depth_float(1.0f);
  frame->bind(FrameBufferTarget::ReadDraw);
}

CameraData identity_camera() { return CameraData{}; }

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  // The search goes on one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

}  // namespace GlTest
