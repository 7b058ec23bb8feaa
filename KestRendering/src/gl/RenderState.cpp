/*
 * Turns plain state records into OpenGL calls and skips those calls when a record equals the one
 * applied last. Tables indexed by enumerator value supply the GL constants, the apply methods send
 * a whole record, and the RenderState setters decide whether apply runs. The cache knows only what
 * passes through the setters, so a direct GL call or a direct write to its members leaves it out
 * of step with the context. Applying, drawing and checking need a current OpenGL context. Errors
 * are polled rather than pushed, and a report goes to both standard output and the logger.
 */
#include "KestRendering/src/gl/RenderState.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>

#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestRendering {

std::uint32_t gl_primitive_mode(ShaderProgramPrimitivType type) {
  switch (type) {
    case ShaderProgramPrimitivType::Triangles: return GL_TRIANGLES;
    case ShaderProgramPrimitivType::Lines: return GL_LINES;
    case ShaderProgramPrimitivType::Points: return GL_POINTS;
    case ShaderProgramPrimitivType::LineStrip: return GL_LINE_STRIP;
    case ShaderProgramPrimitivType::LinesAdjacency: return GL_LINES_ADJACENCY;
    case ShaderProgramPrimitivType::LineStripAdjacency: return GL_LINE_STRIP_ADJACENCY;
    case ShaderProgramPrimitivType::LineLoop: return GL_LINE_LOOP;
    case ShaderProgramPrimitivType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case ShaderProgramPrimitivType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  // Reached only by a value outside the enumeration. GL_POINTS is 0, the same fallback that the
  // table lookups give.
  return GL_POINTS;
}

namespace {

// Bounds-checked read; the table length N is deduced from the array. A negative value or one past
// the end gives 0: with the three entries in gl_face, 2 reads GL_FRONT_AND_BACK and 3 gives 0.
template <std::size_t N>
std::uint32_t lookup(const std::uint32_t (&table)[N], int value) {
  return value >= 0 && static_cast<std::size_t>(value) < N ? table[value] : 0u;
}

void enable(GLenum cap, bool on) {
  if (on) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

}  // namespace

std::uint32_t gl_compare_function(CompareFunction f) {
  // Entries follow the order of CompareFunction, where Always comes second, not the numeric order
  // of the GL constants. A new enumerator needs its entry at the same position.
  static const std::uint32_t t[] = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL,
                                    GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL};
  return lookup(t, static_cast<int>(f));
}
std::uint32_t gl_stencil_operation(StencilOperation op) {
  static const std::uint32_t t[] = {GL_KEEP, GL_INVERT, GL_ZERO, GL_REPLACE,
                                    GL_INCR, GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP};
  return lookup(t, static_cast<int>(op));
}
std::uint32_t gl_face(FaceSelection face) {
  static const std::uint32_t t[] = {GL_BACK, GL_FRONT, GL_FRONT_AND_BACK};
  return lookup(t, static_cast<int>(face));
}
std::uint32_t gl_blend_equation(BlendEquation e) {
  static const std::uint32_t t[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                    GL_MIN, GL_MAX};
  return lookup(t, static_cast<int>(e));
}
std::uint32_t gl_blend_factor(BlendFactor f) {
  static const std::uint32_t t[] = {
      GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
      GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
      GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA,
      GL_ONE_MINUS_CONSTANT_ALPHA, GL_SRC_ALPHA_SATURATE, GL_SRC1_COLOR,
      GL_ONE_MINUS_SRC1_COLOR, GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA};
  return lookup(t, static_cast<int>(f));
}

void RasterState::apply() const {
  static const std::uint32_t origins[] = {GL_UPPER_LEFT, GL_LOWER_LEFT};
  static const std::uint32_t fronts[] = {GL_CCW, GL_CW};
  static const std::uint32_t modes[] = {GL_POINT, GL_LINE, GL_FILL};
  enable(GL_RASTERIZER_DISCARD, rasterizer_discard);
  glPointSize(point_size);
  glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, point_fade_threshold);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN,
                    static_cast<GLint>(lookup(origins, static_cast<int>(point_sprite_origin))));
  glLineWidth(line_width);
  enable(GL_LINE_SMOOTH, line_smooth);
  enable(GL_CULL_FACE, cull_face);
  // Face and winding reach GL only while culling is on; otherwise GL keeps the earlier ones.
  // Turning culling on changes the record, so the setter runs apply again and sends both.
  if (cull_face) {
    glCullFace(gl_face(cull_mode));
    glFrontFace(lookup(fronts, static_cast<int>(front_face)));
  }
  enable(GL_POLYGON_SMOOTH, polygon_smooth);
  glPolygonMode(GL_FRONT_AND_BACK, lookup(modes, static_cast<int>(polygon_mode)));
  glPolygonOffset(polygon_offset_factor, polygon_offset_units);
  enable(GL_POLYGON_OFFSET_POINT, polygon_offset_point);
  enable(GL_POLYGON_OFFSET_LINE, polygon_offset_line);
  enable(GL_POLYGON_OFFSET_FILL, polygon_offset_fill);
}

void DepthStencilState::apply() const {
  enable(GL_DEPTH_TEST, depth_test);
  // With the test off, GL keeps its earlier function and range; a record that turns the test on
  // differs from the cached one and sends them.
  if (depth_test) {
    glDepthFunc(gl_compare_function(depth_func));
    glDepthRange(static_cast<double>(depth_near), static_cast<double>(depth_far));
    enable(GL_DEPTH_CLAMP, depth_clamp);
  }
  enable(GL_STENCIL_TEST, stencil_test);
  // One record holds the settings of one face selection. With Back or Front, the other face keeps
  // what an earlier record gave it.
  if (stencil_test) {
    glStencilFuncSeparate(gl_face(stencil_face), gl_compare_function(stencil_func), stencil_ref,
                          stencil_mask);
    glStencilOpSeparate(gl_face(stencil_face), gl_stencil_operation(stencil_fail),
                        gl_stencil_operation(depth_fail), gl_stencil_operation(depth_pass));
  }
}

bool BlendState::uses_constant_factor() const {
  auto constant = [](BlendFactor f) {
    const int v = static_cast<int>(f);
    // By position in BlendFactor, 10 to 13 are ConstantColor, OneMinusConstantColor, ConstantAlpha
    // and OneMinusConstantAlpha. Inserting a factor before them shifts this range.
    return v >= 10 && v <= 13;
  };
  for (const auto& t : targets) {
    if (constant(t.src_color) || constant(t.src_alpha) || constant(t.dst_color) ||
        constant(t.dst_alpha)) {
      return true;
    }
  }
  return false;
}

void BlendState::apply() const {
  // Switches blending off for all draw buffers first, so that a buffer listed in the previous
  // record but missing from this one stops blending. An empty target list therefore means no
  // blending.
  glDisable(GL_BLEND);
  for (const auto& t : targets) {
    glEnablei(GL_BLEND, t.draw_buffer);
    glBlendEquationi(t.draw_buffer, gl_blend_equation(t.equation));
    glBlendFuncSeparatei(t.draw_buffer, gl_blend_factor(t.src_color), gl_blend_factor(t.dst_color),
                         gl_blend_factor(t.src_alpha), gl_blend_factor(t.dst_alpha));
  }
  // Sent only if some factor reads it; otherwise GL keeps the old colour, which no listed target
  // uses.
  if (uses_constant_factor()) {
    glBlendColor(constant_color[0], constant_color[1], constant_color[2], constant_color[3]);
  }
}

// Sends the defaults without comparing, since the context may hold other values. The zero viewport
// equals the default Viewport member, so cache and GL agree from the start.
RenderState::RenderState() {
  glViewport(0, 0, 0, 0);
  raster.apply();
  depth_stencil.apply();
  blend.apply();
}

void RenderState::set_viewport(const Viewport& v) {
  if (v == viewport) return;
  viewport = v;
  glViewport(v.x, v.y, v.width, v.height);
}

// Defaulted comparisons use float ==, so a record holding a NaN is applied every time.
void RenderState::set_raster_state(const RasterState& state) {
  // The comparison covers the whole record: one changed field sends the whole group again.
  if (state == raster) return;
  state.apply();
  raster = state;
}
void RenderState::set_depth_stencil_state(const DepthStencilState& state) {
  if (state == depth_stencil) return;
  state.apply();
  depth_stencil = state;
}
void RenderState::set_blend_state(const BlendState& state) {
  if (state == blend) return;
  state.apply();
  blend = state;
}

std::string gl_error_text(std::uint32_t error) {
  switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
  }
  return "undefined error";
}

std::string gl_framebuffer_status_text(std::uint32_t status) {
  switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS:
      return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
  }
  return "undefined error";
}

namespace {

void report(const std::source_location& where, const std::string& text) {
  std::string message = "file: ";
  message += where.file_name();
  message += " (" + std::to_string(where.line()) + ": " + std::to_string(where.column()) + ") `";
  message += where.function_name();
  message += "`: " + text + "\n";
  // Written by length, not as a format string, so a percent sign is printed as it is. The message
  // already ends in a newline, so the next call adds a blank line between reports.
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  KestUtil::get_logger()->log_error(L"KestRendering", KestUtil::utf8_to_wide(message));
}

}  // namespace

void check_gl_errors(std::source_location where) {
  // glGetError returns one flag and clears it, so a call reports at most one error, which may stem
  // from an earlier GL call than the one just before the check.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) report(where, gl_error_text(error));
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) report(where, gl_framebuffer_status_text(status));
}

void draw_elements(ShaderProgramPrimitivType type, std::uint64_t count, std::uint64_t first) {
  // The last argument is a byte offset into the bound element buffer, not an address: indices are
  // 32 bits wide, so first = 6 gives 24. The count must fit a GLsizei.
  glDrawElements(gl_primitive_mode(type), static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first * 4)));
  // Called without an argument, so a report from here names draw_elements as its position, not the
  // pass that called it.
  check_gl_errors();
}

}  // namespace KestRendering
