/*
 * Checks the wrappers around OpenGL frame buffers, textures, vertex arrays and buffers against a
 * live context. The tests create small objects, push known values through uploads, clears or
 * copies, and read them back or query the bindings. They also pin down the edge cases: missing
 * attachments, short or empty lists, formats without storage and moved-from buffers. Most end with
 * glGetError, so a wrapper that gives the right answer but leaves an error behind still fails.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/tests/gl/GlTestSupport.h"

using namespace KestRendering;

TEST(GlFrameBuffer, SceneAttachmentsAreCompleteAndIncompleteOnesAreNot) {
  GlTest::GBuffer g(64, 32);
  EXPECT_TRUE(g.complete);
  EXPECT_EQ(g.frame->color_attachment_count(), 2u);
  EXPECT_EQ(g.frame->width(), 64u);

  // A frame buffer with no attachment at all is incomplete in OpenGL.
  auto empty = make_gl_frame_buffer();
  EXPECT_FALSE(empty->check_complete());
  // A depth texture as colour attachment is not colour-renderable.
  auto wrong = make_gl_frame_buffer();
  wrong->attach_color_texture(std::shared_ptr<Texture>(make_gl_texture_2d(8, 8, TextureFormat::Depth32F)));
  EXPECT_FALSE(wrong->check_complete());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlFrameBuffer, ReadPixelsTakesTheRegionFromSizeMinusOne) {
  GlTest::GBuffer g(100, 50);
  ASSERT_TRUE(g.complete);
  g.frame->clear_color_uint(1, {0, 0, 0, 0});
  // Mark texel (49, 39) and its neighbour (48, 39) through an upload of the whole image.
  std::vector<UIntTexel> texels(100 * 50, UIntTexel{0, 0, 0, 0});
  // Each texel stores its own column and row, so a shifted, flipped or transposed read shows up
  // directly in the values.
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) texels[static_cast<std::size_t>(y * 100 + x)] = {std::uint32_t(x), std::uint32_t(y), 7, 9};
  }
  g.picking->upload_uint_rgba(texels);

  UIntImage all;
  g.frame->read_all_pixels(1, all);
  EXPECT_EQ(all.width, 100);
  EXPECT_EQ(all.height, 50);
  EXPECT_EQ(all.texels, texels);

  UIntImage part;
  // The origin is column 0.5 * 99 = 49 (rounded down) and row 0.8 * 49 = 39, and the extent is 10
  // by 10, so the last texel read is (58, 48).
  g.frame->read_pixels(1, part, {0.5, 0.0, 0.1, 0.2});
  ASSERT_EQ(part.width, 10);
  ASSERT_EQ(part.height, 10);
  EXPECT_EQ(part.texels.front(), (UIntTexel{49, 39, 7, 9}));
  EXPECT_EQ(part.texels.back(), (UIntTexel{58, 48, 7, 9}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlFrameBuffer, ResizeReallocatesClearAndBindColourTextures) {
  GlTest::GBuffer g(16, 16);
  // Resizing the frame buffer has to resize all of its attachments together, or it would no longer
  // match the sizes checked below.
  g.frame->resize(40, 20);
  EXPECT_EQ(g.color->width, 40);
  EXPECT_EQ(g.picking->height, 20);
  EXPECT_EQ(g.depth->width, 40);
  EXPECT_TRUE(g.frame->check_complete());

  g.frame->clear({0.25f, 0.5f, 0.75f, 1.0f}, 1.0f);
  const auto colors = g.color->read_float_rgba();
  ASSERT_EQ(colors.size(), 800u);
  // These components are exact in binary floating point, so the comparison needs no tolerance. The
  // index is an arbitrary inner texel of the 40 by 20 image.
  EXPECT_EQ(colors[123], (KestMath::Vec4f{0.25f, 0.5f, 0.75f, 1.0f}));

  // Textures bind to units 0, 1, ... in attachment order, render buffers use no unit.
  auto fb = make_gl_frame_buffer();
  std::shared_ptr<Texture> t0 = make_gl_texture_2d(4, 4, TextureFormat::RGBA32F);
  std::shared_ptr<Texture> t1 = make_gl_texture_2d(4, 4, TextureFormat::RGBA32F);
  fb->attach_color_texture(t0);
  // Placed between the two textures on purpose: t1 is attachment 2 but must still land on unit 1.
  fb->attach_color_render_buffer(make_gl_render_buffer(4, 4, GL_RGBA8));
  fb->attach_color_texture(t1);
  EXPECT_TRUE(fb->check_complete());
  // An attachment holds either a texture or a render buffer, and asking for the wrong one throws.
  EXPECT_THROW(fb->color_attachment_texture(1), std::bad_variant_access);
  fb->bind_color_textures();
  GLint bound = 0;
  // GL_TEXTURE_BINDING_2D reports the active unit only, so the unit is selected before each query.
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), t1->id());
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), t0->id());
  fb->unbind_color_textures();
  fb->detach_all();
  EXPECT_EQ(fb->color_attachment_count(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlTexture, UploadsReadBackAndCopy) {
  auto rgb = make_gl_texture_2d(2, 1, TextureFormat::RGB32F);
  rgb->upload_float_rgb({{1, 0, 0}, {0, 0.5f, 1}});
  const auto back = rgb->read_float_rgba();
  ASSERT_EQ(back.size(), 2u);
  // The format has no alpha, and reading it as four components fills in 1.
  EXPECT_EQ(back[1], (KestMath::Vec4f{0, 0.5f, 1, 1}));

  auto rgba = make_gl_texture_2d(2, 1, TextureFormat::RGBA32F);
  rgba->upload_colors({KestUtil::Color(0.1f, 0.2f, 0.3f, 0.4f), KestUtil::Color(1, 1, 1, 1)});
  auto copy = make_gl_texture_2d(2, 1, TextureFormat::RGBA32F);
  // Both textures have the same size and a 32-bit float format, so the copied values compare
  // exactly.
  rgba->copy_to(*copy);
  EXPECT_EQ(copy->read_float_rgba()[0], (KestMath::Vec4f{0.1f, 0.2f, 0.3f, 0.4f}));

  // A list shorter than the image is refused instead of read past its end.
  EXPECT_THROW(rgba->upload_float_rgba({{0, 0, 0, 0}}), std::invalid_argument);
  // A format without storage makes a name but no image.
  auto none = make_gl_texture_2d(4, 4, static_cast<TextureFormat>(4));
  EXPECT_NE(none->id(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlVertexArray, EmptyListsMakeNoBuffersAndBufferTexturesKeepTheirSize) {
  auto empty = make_gl_vertex_array_object({}, {}, {}, {});
  empty->bind();
  // Starts at 1 so that the expected 0 can only come from the query; the element binding below
  // does the same.
  GLint enabled = 1;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 0);
  GLint elements = 1;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
  EXPECT_EQ(elements, 0);

  // Positions, texture coordinates and three indices are given but no normals, so attribute 0 is
  // on and attribute 1 off. The queries that follow have no bind of their own and rely on creation
  // leaving the new array bound.
  auto full = make_gl_vertex_array_object({{0, 0, 0, 1}}, {}, {{0, 0}}, {0, 0, 0});
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 1);
  glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
  EXPECT_NE(elements, 0);
  // The element buffer is immutable storage of exactly the data size.
  GLint immutable = 0, size = 0;
  glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
  glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(immutable, GL_TRUE);
  // Three 32-bit indices take 12 bytes.
  EXPECT_EQ(size, 12);
  unbind_vertex_array();

  EXPECT_EQ(make_gl_buffer_texture({})->size(), 0u);
  // The size counts three-component entries, 2 here, not the 6 floats.
  EXPECT_EQ(make_gl_buffer_texture({{1, 2, 3}, {4, 5, 6}})->size(), 2u);

  GLBufferObject moved_from(GL_ARRAY_BUFFER);
  // The move leaves the source with the name 0, which glDeleteBuffers ignores, so the real name
  // has a single owner.
  GLBufferObject owner(std::move(moved_from));
  EXPECT_EQ(moved_from.id, 0u);
  EXPECT_EQ(moved_from.target, static_cast<std::uint32_t>(GL_INVALID_ENUM));
  EXPECT_NE(owner.id, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
