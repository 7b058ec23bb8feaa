/*
 * Lets rendering code hold textures, render buffers, frame buffers, vertex arrays and buffer
 * textures without OpenGL headers: names and targets appear as plain 32-bit integers. Callers take
 * objects from the factories and hand textures and render buffers to a frame buffer by shared
 * pointer; resizing it then brings its own size and that of its attachments into line. Operations
 * may leave their object bound, so code that depends on a binding sets it itself. Regions to read
 * back are given as fractions, which pixel_region turns into pixels.
 */
#pragma once
// OpenGL objects behind small interfaces, each with one OpenGL implementation and a factory.
// Every operation needs a current context; none reads OpenGL errors (see check_gl_errors).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"

namespace KestRendering {

// The values 0 and 4 name no format, so a value-initialised TextureFormat gets no storage.
enum class TextureFormat : std::int32_t { RGB32F = 1, RGBA32F = 2, RGBA32UI = 3, Depth32F = 5 };
enum class TextureFilter : std::int32_t { Default = 0, Nearest = 1 };
enum class TextureWrap : std::int32_t { Default = 0, ClampToEdge = 1 };

using UIntTexel = std::array<std::uint32_t, 4>;

class Texture {
 public:
  virtual ~Texture() = default;
  virtual void bind(unsigned unit) = 0;
  virtual void unbind() = 0;
  virtual std::uint32_t id() const = 0;
  virtual std::vector<UIntTexel> read_uint_rgba() = 0;
  virtual std::vector<KestMath::Vec4f> read_float_rgba() = 0;
  // Converts to floats and goes through upload_float_rgba, so its length rule holds here: at least
  // width x height colours.
  virtual void upload_colors(const std::vector<KestUtil::Color>& colors);
  virtual void upload_float_rgba(const std::vector<KestMath::Vec4f>& texels) = 0;
  virtual void upload_float_rgb(const std::vector<KestMath::Vec3f>& texels) = 0;
  virtual void upload_uint_rgba(const std::vector<UIntTexel>& texels) = 0;
  virtual void copy_to(Texture& target) = 0;
  virtual void reallocate() = 0;

  // Writing a size or the format changes no OpenGL storage until reallocate is called. In between,
  // reads and uploads would work with a size the storage does not have.
  std::int32_t width = 0;
  std::int32_t height = 0;
  TextureFormat format{};
  // Filter and wrap record what was set at creation; assigning them later does not reach OpenGL.
  TextureFilter filter{};
  TextureWrap wrap{};
};

class RenderBuffer {
 public:
  virtual ~RenderBuffer() = default;
  virtual void bind() = 0;
  virtual void unbind() = 0;
  virtual std::uint32_t id() const = 0;
  virtual void reallocate() = 0;

  std::int32_t width = 0;
  std::int32_t height = 0;
};

using FrameBufferAttachment =
    std::variant<std::shared_ptr<Texture>, std::shared_ptr<RenderBuffer>>;

enum class FrameBufferTarget { Read = 0, Draw = 1, ReadDraw = 2 };

// Texels of a read-back region, lowest row first.
struct UIntImage {
  // Rows follow each other without gaps: with a width of 50, column 3 of row 2 is texels[2 * 50 +
  // 3], that is 103.
  std::vector<UIntTexel> texels;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// x, y: first pixel as fractions of width - 1 and height - 1 (y from the top); width,
// height: extent as fractions of the width and height.
struct NormalizedRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// The pixel region a rectangle selects on a frame buffer of size w x h (rows from the bottom).
struct PixelRegion {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelRegion&) const = default;
};
PixelRegion pixel_region(std::uint32_t w, std::uint32_t h, const NormalizedRect& rect);

class FrameBuffer {
 public:
  virtual ~FrameBuffer() = default;
  virtual void bind(FrameBufferTarget target) = 0;
  virtual void unbind() = 0;
  virtual std::uint32_t id() const = 0;
  // Also resizes and reallocates the attachments, discarding their contents, and sets the size
  // that read_pixels works from.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual void attach_color_render_buffer(std::shared_ptr<RenderBuffer> buffer) = 0;
  virtual void attach_color_texture(std::shared_ptr<Texture> texture) = 0;
  virtual void set_depth_render_buffer(std::shared_ptr<RenderBuffer> buffer) = 0;
  virtual void set_depth_texture(std::shared_ptr<Texture> texture) = 0;
  virtual Texture& color_attachment_texture(std::size_t index) = 0;
  // Call it after attaching colours and before drawing or clearing, because it also selects the
  // colour attachments as draw outputs.
  virtual bool check_complete() = 0;
  virtual void bind_color_textures() = 0;
  virtual void unbind_color_textures() = 0;
  virtual void clear_color_uint(std::size_t index, const std::array<std::uint32_t, 4>& values) = 0;
  virtual void clear_color_float(std::size_t index, const std::array<float, 4>& values) = 0;
  virtual void clear_depth_uint(const std::array<std::uint32_t, 4>& values) = 0;
  virtual void clear_depth_float(float value) = 0;
  virtual void clear(const std::array<float, 4>& color, float depth) = 0;
  virtual void detach_all() = 0;
  virtual std::uint64_t color_attachment_count() const = 0;
  // Replaces the whole image, and leaves it without texels when the region is empty. The
  // attachment must hold unsigned integers.
  virtual void read_pixels(std::size_t index, UIntImage& image, const NormalizedRect& rect) = 0;
  virtual void read_all_pixels(std::size_t index, UIntImage& image) = 0;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
};

class VertexArrayObject {
 public:
  virtual ~VertexArrayObject() = default;
  virtual void bind() = 0;
};

// A buffer object; move-only (a moved-from buffer has id 0 and is deleted without effect).
class GLBufferObject {
 public:
  explicit GLBufferObject(std::uint32_t target);
  GLBufferObject(GLBufferObject&& other) noexcept;
  GLBufferObject& operator=(GLBufferObject&&) = delete;
  GLBufferObject(const GLBufferObject&) = delete;
  ~GLBufferObject();

  void bind();
  // Call once, after bind and with a size above 0; the storage cannot be resized.
  void allocate(std::size_t size);
  // Writes to whatever buffer is bound to target, so bind first; offset + size must stay within
  // the allocated size.
  void upload(std::size_t offset, std::size_t size, const void* data);

  std::uint32_t id = 0;
  std::uint32_t target = 0;
};

template <class T>
class BufferTexture {
 public:
  virtual ~BufferTexture() = default;
  virtual void bind(unsigned unit) = 0;
  virtual void unbind() = 0;
  // Counts elements, not bytes: 10 vectors of 12 bytes give 10.
  virtual std::uint64_t size() const = 0;
};

std::unique_ptr<Texture> make_gl_texture_2d(std::int32_t width, std::int32_t height,
                                            TextureFormat format);
std::unique_ptr<FrameBuffer> make_gl_frame_buffer();
std::unique_ptr<RenderBuffer> make_gl_render_buffer(std::int32_t width, std::int32_t height,
                                                    std::uint32_t internal_format);
// An empty list leaves out its attribute or the index buffer. The new vertex array stays bound;
// unbind_vertex_array releases it.
std::unique_ptr<VertexArrayObject> make_gl_vertex_array_object(
    const std::vector<KestMath::Vec4f>& positions, const std::vector<KestMath::Vec4f>& normals,
    const std::vector<KestMath::Vec2f>& texture_coordinates,
    const std::vector<std::uint32_t>& indices);
std::unique_ptr<BufferTexture<KestMath::Vec3f>> make_gl_buffer_texture(
    const std::vector<KestMath::Vec3f>& values);
void unbind_vertex_array();

}  // namespace KestRendering
