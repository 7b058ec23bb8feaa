#pragma once
// Cache of the fixed-function OpenGL state, the error report and the indexed draw call of
// the scene passes.

#include <array>
#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

namespace KestRendering {

enum class ShaderProgramPrimitivType : std::int32_t {
  Triangles = 0,
  Lines = 1,
  Points = 2,
  LineStrip = 3,
  LinesAdjacency = 4,
  LineStripAdjacency = 5,
  LineLoop = 6,
  TriangleStrip = 7,
  TriangleFan = 8,
};

enum class CompareFunction : std::uint8_t { Never, Always, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
enum class StencilOperation : std::uint8_t { Keep, Invert, Zero, Replace, Increment, IncrementWrap, Decrement, DecrementWrap };
enum class FaceSelection : std::uint8_t { Back, Front, FrontAndBack };
enum class FrontFace : std::uint8_t { CounterClockwise, Clockwise };
enum class PolygonMode : std::uint8_t { Point, Line, Fill };
enum class PointSpriteOrigin : std::uint8_t { UpperLeft, LowerLeft };
enum class BlendEquation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class BlendFactor : std::int32_t {
  Zero, One, SrcColor, OneMinusSrcColor, DstColor, OneMinusDstColor, SrcAlpha, OneMinusSrcAlpha,
  DstAlpha, OneMinusDstAlpha, ConstantColor, OneMinusConstantColor, ConstantAlpha,
  OneMinusConstantAlpha, SrcAlphaSaturate, Src1Color, OneMinusSrc1Color, Src1Alpha,
  OneMinusSrc1Alpha,
};

// OpenGL values of the enumerations; a value outside an enumeration's range gives 0.
std::uint32_t gl_primitive_mode(ShaderProgramPrimitivType type);
std::uint32_t gl_compare_function(CompareFunction f);
std::uint32_t gl_stencil_operation(StencilOperation op);
std::uint32_t gl_face(FaceSelection face);
std::uint32_t gl_blend_factor(BlendFactor factor);
std::uint32_t gl_blend_equation(BlendEquation equation);

struct Viewport {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Viewport&) const = default;
};

struct RasterState {
  bool rasterizer_discard = false;
  float point_size = 1.0f;
  float point_fade_threshold = 1.0f;
  PointSpriteOrigin point_sprite_origin = PointSpriteOrigin::UpperLeft;
  bool line_smooth = false;
  float line_width = 1.0f;
  bool cull_face = false;
  FaceSelection cull_mode = FaceSelection::Back;
  FrontFace front_face = FrontFace::CounterClockwise;
  bool polygon_smooth = false;
  PolygonMode polygon_mode = PolygonMode::Fill;
  float polygon_offset_factor = 0.0f;
  float polygon_offset_units = 0.0f;
  bool polygon_offset_point = false;
  bool polygon_offset_line = false;
  bool polygon_offset_fill = false;

  void apply() const;
  bool operator==(const RasterState&) const = default;
};

struct DepthStencilState {
  bool depth_test = false;
  bool depth_clamp = false;
  bool stencil_test = false;
  CompareFunction depth_func = CompareFunction::Less;
  float depth_near = 0.0f;
  float depth_far = 1.0f;
  FaceSelection stencil_face = FaceSelection::FrontAndBack;
  CompareFunction stencil_func = CompareFunction::Always;
  std::int32_t stencil_ref = 0;
  std::uint32_t stencil_mask = 0xFFFFFFFFu;
  StencilOperation stencil_fail = StencilOperation::Keep;
  StencilOperation depth_fail = StencilOperation::Keep;
  StencilOperation depth_pass = StencilOperation::Keep;

  void apply() const;
  bool operator==(const DepthStencilState&) const = default;
};

struct BlendTarget {
  std::uint32_t draw_buffer = 0;
  BlendEquation equation = BlendEquation::Add;
  BlendFactor src_color = BlendFactor::One;
  BlendFactor src_alpha = BlendFactor::One;
  BlendFactor dst_color = BlendFactor::Zero;
  BlendFactor dst_alpha = BlendFactor::Zero;
  bool operator==(const BlendTarget&) const = default;
};

struct BlendState {
  std::array<float, 4> constant_color{0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<BlendTarget> targets;

  void apply() const;
  bool uses_constant_factor() const;
  bool operator==(const BlendState&) const = default;
};

// Per-frame cache: a record reaches OpenGL only when it differs from the last one applied.
class RenderState {
 public:
  // Applies the defaults and a (0, 0, 0, 0) viewport unconditionally.
  RenderState();

  void set_viewport(const Viewport& viewport);
  void set_raster_state(const RasterState& state);
  void set_depth_stencil_state(const DepthStencilState& state);
  void set_blend_state(const BlendState& state);

  Viewport viewport;
  RasterState raster;
  DepthStencilState depth_stencil;
  BlendState blend;
};

// The messages of one check, without the call-site prefix: the pending error, then the
// draw frame buffer's status.
std::string gl_error_text(std::uint32_t error);
std::string gl_framebuffer_status_text(std::uint32_t status);

// Reports the pending OpenGL error and an incomplete draw frame buffer, with the caller's
// source position, on standard output (UTF-8) and on channel "KestRendering".
void check_gl_errors(std::source_location where = std::source_location::current());

// One indexed draw of `count` indices starting at index `first` of the bound element buffer.
void draw_elements(ShaderProgramPrimitivType type, std::uint64_t count, std::uint64_t first);

}  // namespace KestRendering
