/*
 * Implements the texture, buffer, frame buffer and vertex array interfaces on OpenGL, with most
 * concrete classes local to an unnamed namespace and reached through the make_gl functions.
 * Objects own their OpenGL names and mostly work by binding, so calls change the context's binding
 * state, and destruction needs the context too. Sizes live in public fields of textures and render
 * buffers: a frame buffer resize writes them, then has each attachment allocate its storage anew
 * under the same name. Frame buffers share ownership of their attachments, and vertex arrays of
 * their buffers.
 */
#include "KestRendering/src/gl/GLResources.h"

#include <GL/glew.h>

#include <stdexcept>
#include <utility>

namespace KestRendering {

namespace {

struct FormatInfo {
  GLenum internal_format;
  GLenum pixel_format;
  GLenum pixel_type;
};

// The integer format is paired with GL_RGBA_INTEGER because OpenGL rejects a plain GL_RGBA
// transfer for an unsigned integer texture. A value outside the enum, such as a zero-initialised
// TextureFormat, yields nullopt.
std::optional<FormatInfo> format_info(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGB32F: return FormatInfo{GL_RGB32F, GL_RGB, GL_FLOAT};
    case TextureFormat::RGBA32F: return FormatInfo{GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TextureFormat::RGBA32UI: return FormatInfo{GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT};
    case TextureFormat::Depth32F: return FormatInfo{GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
  }
  return std::nullopt;
}

// Texel count of a width x height image; negative sizes count as empty.
std::size_t texel_count(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  // The factors are 64-bit here, so 50000 x 50000 gives 2500000000 instead of overflowing a 32-bit
  // product.
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Surplus texels are accepted and ignored: a 4 x 3 texture takes 12 or more and throws on 11.
template <class T>
void require_texels(const std::vector<T>& texels, std::int32_t width, std::int32_t height) {
  // A short list would let OpenGL read past its end.
  if (texels.size() < texel_count(width, height)) {
    throw std::invalid_argument("texture upload: fewer texels than width x height");
  }
}

// unit_ remembers the unit of the latest bind, and unbind clears that one. Reads, uploads and
// reallocation go through unit 0, so afterwards unit_ is GL_TEXTURE0 and that unit has no 2D
// texture bound.
class GLTexture2D final : public Texture {
 public:
  GLTexture2D(std::int32_t w, std::int32_t h, TextureFormat f) {
    width = w;
    height = h;
    format = f;
    filter = TextureFilter::Nearest;
    wrap = TextureWrap::ClampToEdge;
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    allocate_storage();
    // The default minifying filter expects mipmaps, and with only level 0 allocated the texture
    // would count as incomplete. Integer textures cannot be sampled with linear filtering either.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ~GLTexture2D() override { glDeleteTextures(1, &name_); }

  void bind(unsigned unit) override {
    unit_ = GL_TEXTURE0 + unit;
    glActiveTexture(unit_);
    glBindTexture(GL_TEXTURE_2D, name_);
  }
  void unbind() override {
    glActiveTexture(unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  std::uint32_t id() const override { return name_; }

  std::vector<UIntTexel> read_uint_rgba() override {
    // The list is sized from the width and height fields, but glGetTexImage writes as many texels
    // as the storage holds, so the two must agree. The integer transfer needs an RGBA32UI texture.
    std::vector<UIntTexel> texels(texel_count(width, height));
    bind(0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, texels.data());
    unbind();
    return texels;
  }
  std::vector<KestMath::Vec4f> read_float_rgba() override {
    std::vector<KestMath::Vec4f> texels(texel_count(width, height));
    bind(0);
    // A format without alpha, such as RGB32F, comes back with alpha 1.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    unbind();
    return texels;
  }
  void upload_float_rgba(const std::vector<KestMath::Vec4f>& texels) override {
    upload(texels, GL_RGBA, GL_FLOAT);
  }
  void upload_float_rgb(const std::vector<KestMath::Vec3f>& texels) override {
    upload(texels, GL_RGB, GL_FLOAT);
  }
  void upload_uint_rgba(const std::vector<UIntTexel>& texels) override {
    upload(texels, GL_RGBA_INTEGER, GL_UNSIGNED_INT);
  }
  void copy_to(Texture& target) override {
    // Copies level 0 without binding either texture. The region is this texture's size, so the
    // target must be at least as large and its format compatible; RGBA32F and RGBA32UI are, both
    // having 128 bits per texel.
    glCopyImageSubData(name_, GL_TEXTURE_2D, 0, 0, 0, 0, target.id(), GL_TEXTURE_2D, 0, 0, 0, 0,
                       width, height, 1);
  }
  // Works from the current width, height and format fields, so a caller changes those first. The
  // texture keeps its name, and with it its frame buffer attachments, but loses its texels.
  void reallocate() override {
    bind(0);
    allocate_storage();
    unbind();
  }

 private:
  void allocate_storage() {
    if (auto info = format_info(format)) {
      glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info->internal_format), width, height, 0,
                   info->pixel_format, info->pixel_type, nullptr);
    }
  }
  // The length check comes before any OpenGL call, so a throw leaves texels and bindings
  // unchanged. The pixel format describes the list, not the texture: OpenGL refuses float data for
  // an integer texture and the reverse.
  template <class T>
  void upload(const std::vector<T>& texels, GLenum pixel_format, GLenum pixel_type) {
    require_texels(texels, width, height);
    bind(0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, pixel_format, pixel_type,
                    texels.data());
    unbind();
  }

  GLuint name_ = 0;
  GLenum unit_ = GL_TEXTURE0;
};

class GLRenderBuffer final : public RenderBuffer {
 public:
  GLRenderBuffer(std::int32_t w, std::int32_t h, GLenum internal_format)
      : internal_format_(internal_format) {
    // The size has to be set before reallocate, which reads it from these fields. internal_format_
    // is kept for the same reason: each later reallocation needs it again.
    width = w;
    height = h;
    glGenRenderbuffers(1, &name_);
    reallocate();
  }
  ~GLRenderBuffer() override { glDeleteRenderbuffers(1, &name_); }
  void bind() override { glBindRenderbuffer(GL_RENDERBUFFER, name_); }
  void unbind() override { glBindRenderbuffer(GL_RENDERBUFFER, 0); }
  std::uint32_t id() const override { return name_; }
  void reallocate() override {
    bind();
    glRenderbufferStorage(GL_RENDERBUFFER, internal_format_, width, height);
    unbind();
  }

 private:
  GLuint name_ = 0;
  GLenum internal_format_;
};

GLenum frame_buffer_target(FrameBufferTarget target) {
  switch (target) {
    case FrameBufferTarget::Read: return GL_READ_FRAMEBUFFER;
    case FrameBufferTarget::Draw: return GL_DRAW_FRAMEBUFFER;
    // GL_FRAMEBUFFER binds the read and the draw target at once, which is what ReadDraw asks for.
    default: return GL_FRAMEBUFFER;
  }
}

// An attachment's position in colors_ is its attachment number, and clears and reads take that
// same index. The size comes from resize alone: before the first call width_ and height_ are 0,
// and read_pixels gives an empty image whatever is attached.
class GLFrameBuffer final : public FrameBuffer {
 public:
  GLFrameBuffer() { glGenFramebuffers(1, &name_); }
  ~GLFrameBuffer() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &name_);
  }

  void bind(FrameBufferTarget target) override {
    glBindFramebuffer(frame_buffer_target(target), name_);
  }
  void unbind() override { glBindFramebuffer(GL_FRAMEBUFFER, 0); }
  std::uint32_t id() const override { return name_; }

  void resize(std::uint32_t w, std::uint32_t h) override {
    bind(FrameBufferTarget::ReadDraw);
    // Contents are lost, while names and attachment points stay valid. An attachment shared with
    // another frame buffer changes size there too. An empty pointer throws before width_ and
    // height_ are updated.
    auto resize_one = [&](FrameBufferAttachment& a) {
      std::visit(
          [&](auto& object) {
            if (!object) throw std::bad_variant_access();
            object->width = static_cast<std::int32_t>(w);
            object->height = static_cast<std::int32_t>(h);
            object->reallocate();
          },
          a);
    };
    for (auto& a : colors_) resize_one(a);
    if (depth_) resize_one(*depth_);
    unbind();
    width_ = w;
    height_ = h;
  }

  void attach_color_render_buffer(std::shared_ptr<RenderBuffer> buffer) override {
    // The count before insertion is the new attachment number: the first buffer goes to
    // GL_COLOR_ATTACHMENT0, the third to GL_COLOR_ATTACHMENT0 + 2. Attaching must come before the
    // move, which empties the pointer.
    attach_render_buffer(*buffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(colors_.size()));
    colors_.emplace_back(std::move(buffer));
  }
  void attach_color_texture(std::shared_ptr<Texture> texture) override {
    attach_texture(texture->id(), GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(colors_.size()));
    colors_.emplace_back(std::move(texture));
  }
  void set_depth_render_buffer(std::shared_ptr<RenderBuffer> buffer) override {
    attach_render_buffer(*buffer, GL_DEPTH_ATTACHMENT);
    depth_ = FrameBufferAttachment(std::move(buffer));
  }
  void set_depth_texture(std::shared_ptr<Texture> texture) override {
    attach_texture(texture->id(), GL_DEPTH_ATTACHMENT);
    depth_ = FrameBufferAttachment(std::move(texture));
  }
  Texture& color_attachment_texture(std::size_t index) override {
    // Throws std::out_of_range for an index past the list and std::bad_variant_access when a
    // render buffer sits there.
    return *std::get<0>(colors_.at(index));
  }

  // Does more than check: it also sets the draw buffers, which OpenGL keeps per frame buffer. A
  // new frame buffer draws to attachment 0 only, so drawing and clears reach attachments 1 and up
  // only after this has run, and it must run again when more are attached. With no colour
  // attachments the empty list turns colour output off, which suits depth-only rendering.
  bool check_complete() override {
    bind(FrameBufferTarget::ReadDraw);
    std::vector<GLenum> buffers;
    for (std::size_t i = 0; i < colors_.size(); ++i) {
      buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    unbind();
    return status == GL_FRAMEBUFFER_COMPLETE;
  }

  // Units are counted over textures alone: with a texture, a render buffer and a texture attached,
  // the textures land on units 0 and 1. Shader samplers have to follow that numbering.
  void bind_color_textures() override {
    unsigned unit = 0;
    for (auto& a : colors_) {
      if (a.index() == 0) std::get<0>(a)->bind(unit++);
    }
  }
  void unbind_color_textures() override {
    for (auto& a : colors_) {
      if (a.index() == 0) std::get<0>(a)->unbind();
    }
  }

  void clear_color_uint(std::size_t index, const std::array<std::uint32_t, 4>& values) override {
    // The index names a draw buffer, which check_complete maps one to one to the colour
    // attachments. The frame buffer stays bound to the draw target afterwards, as with the other
    // clears.
    bind(FrameBufferTarget::Draw);
    glClearBufferuiv(GL_COLOR, static_cast<GLint>(index), values.data());
  }
  void clear_color_float(std::size_t index, const std::array<float, 4>& values) override {
    bind(FrameBufferTarget::Draw);
    glClearBufferfv(GL_COLOR, static_cast<GLint>(index), values.data());
  }
  // OpenGL clears depth only from floats: the first value is taken as the depth.
  void clear_depth_uint(const std::array<std::uint32_t, 4>& values) override {
    clear_depth_float(static_cast<float>(values[0]));
  }
  void clear_depth_float(float value) override {
    bind(FrameBufferTarget::Draw);
    glClearBufferfv(GL_DEPTH, 0, &value);
  }
  void clear(const std::array<float, 4>& color, float depth) override {
    bind(FrameBufferTarget::Draw);
    for (std::size_t i = 0; i < colors_.size(); ++i) {
      // Meant for float attachments; for integer ones OpenGL leaves the result of a float clear
      // undefined, and clear_color_uint is the call to use.
      glClearBufferfv(GL_COLOR, static_cast<GLint>(i), color.data());
    }
    if (depth_) glClearBufferfv(GL_DEPTH, 0, &depth);
  }

  void detach_all() override {
    bind(FrameBufferTarget::ReadDraw);
    // Attaching name 0 empties an attachment point. This has to happen while colors_ and depth_
    // are still filled, since they tell which points are in use and of which kind; clearing them
    // then drops this object's share of ownership.
    auto detach = [](const FrameBufferAttachment& a, GLenum point) {
      if (a.index() == 1) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
      } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
      }
    };
    for (std::size_t i = 0; i < colors_.size(); ++i) {
      detach(colors_[i], GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    if (depth_) detach(*depth_, GL_DEPTH_ATTACHMENT);
    unbind();
    colors_.clear();
    depth_.reset();
  }

  std::uint64_t color_attachment_count() const override { return colors_.size(); }

  void read_pixels(std::size_t index, UIntImage& image, const NormalizedRect& rect) override {
    const PixelRegion r = pixel_region(width_, height_, rect);
    image.width = r.width;
    image.height = r.height;
    image.texels.assign(texel_count(r.width, r.height), UIntTexel{});
    bind(FrameBufferTarget::Read);
    // The read buffer is state of this frame buffer, so each read selects its attachment and
    // resets it to none. The transfer is an integer one and needs an unsigned integer attachment.
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index));
    if (!image.texels.empty()) {
      glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                   image.texels.data());
    }
    glReadBuffer(GL_NONE);
  }
  void read_all_pixels(std::size_t index, UIntImage& image) override {
    read_pixels(index, image, {0.0, 0.0, 1.0, 1.0});
  }
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }

 private:
  void attach_render_buffer(RenderBuffer& buffer, GLenum point) {
    bind(FrameBufferTarget::ReadDraw);
    buffer.bind();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, buffer.id());
    buffer.unbind();
    unbind();
  }
  void attach_texture(GLuint texture, GLenum point) {
    bind(FrameBufferTarget::ReadDraw);
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texture, 0);
    unbind();
  }

  std::vector<FrameBufferAttachment> colors_;
  std::optional<FrameBufferAttachment> depth_;
  GLuint name_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// The shared pointers keep the buffers alive for as long as the vertex array refers to them.
class GLVertexArrayObject final : public VertexArrayObject {
 public:
  GLVertexArrayObject() { glGenVertexArrays(1, &name_); }
  ~GLVertexArrayObject() override { glDeleteVertexArrays(1, &name_); }
  void bind() override { glBindVertexArray(name_); }

  void set_attribute_buffer(std::shared_ptr<GLBufferObject> buffer, GLuint location,
                            GLint components, GLsizei stride, GLenum type) {
    // This vertex array must be bound already. glVertexAttribPointer records whichever buffer is
    // bound to GL_ARRAY_BUFFER at that moment, so the bind comes first. Locations 0 to 4 are
    // accepted; at() throws on others.
    buffer->bind();
    attributes_.at(location) = std::move(buffer);
    glVertexAttribPointer(location, components, type, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(location);
  }
  void set_index_buffer(std::shared_ptr<GLBufferObject> buffer) {
    // The element buffer binding belongs to the bound vertex array, so binding alone records it
    // there; no pointer call is needed.
    buffer->bind();
    index_ = std::move(buffer);
  }

 private:
  std::array<std::shared_ptr<GLBufferObject>, 5> attributes_;
  std::shared_ptr<GLBufferObject> index_;
  GLuint name_ = 0;
};

// The buffer stays bound after return, and for index data that binding goes into the current
// vertex array. The list must not be empty, because glBufferStorage rejects a size of 0; the
// factory below tests for that.
template <class T>
std::shared_ptr<GLBufferObject> filled_buffer(GLenum target, const std::vector<T>& values) {
  GLBufferObject buffer(target);
  buffer.bind();
  const std::size_t bytes = values.size() * sizeof(T);
  buffer.allocate(bytes);
  buffer.upload(0, bytes, values.data());
  return std::make_shared<GLBufferObject>(std::move(buffer));
}

// The values live in buffer_, and texture_ is a view of them that shaders fetch by index, 12 bytes
// per RGB32F texel. Construction leaves the texture bound on unit 0.
class GlBufferTexture final : public BufferTexture<KestMath::Vec3f> {
 public:
  explicit GlBufferTexture(const std::vector<KestMath::Vec3f>& values) : count_(values.size()) {
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_TEXTURE_BUFFER, buffer_);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(values.size() * sizeof(KestMath::Vec3f)),
                 values.data(), GL_STATIC_DRAW);
    glGenTextures(1, &texture_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, texture_);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGB32F, buffer_);
  }
  ~GlBufferTexture() override {
    glDeleteTextures(1, &texture_);
    glDeleteBuffers(1, &buffer_);
  }
  void bind(unsigned unit) override {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_BUFFER, texture_);
  }
  // The texture stays on its unit until another buffer texture replaces it. GL_TEXTURE_BUFFER is a
  // separate target, so a 2D texture on the same unit is not displaced.
  void unbind() override {}
  std::uint64_t size() const override { return count_; }

 private:
  std::uint64_t count_ = 0;
  GLuint texture_ = 0;
  GLuint buffer_ = 0;
};

}  // namespace

// Lists of these types go to OpenGL as raw bytes, and the strides 16 and 8 below are written as
// numbers, so any padding would shift the elements after the first.
static_assert(sizeof(KestMath::Vec3f) == 12 && sizeof(KestMath::Vec4f) == 16 &&
              sizeof(KestMath::Vec2f) == 8 && sizeof(UIntTexel) == 16);

// Flips y, as the rectangle counts from the top and OpenGL from the bottom, and truncates
// fractions. On 100 x 50, the rectangle x 0.25, y 0.5, width 0.5, height 0.25 gives width 50,
// height 12 (from 12.5), x 24 (from 99 * 0.25 = 24.75) and y 12 (from 0.25 * 49 = 12.25).
PixelRegion pixel_region(std::uint32_t w, std::uint32_t h, const NormalizedRect& rect) {
  PixelRegion r;
  r.width = static_cast<std::int32_t>(static_cast<double>(w) * rect.width);
  r.height = static_cast<std::int32_t>(static_cast<double>(h) * rect.height);
  r.x = static_cast<std::int32_t>((static_cast<double>(w) - 1.0) * rect.x);
  r.y = static_cast<std::int32_t>((1.0 - rect.y - rect.height) * (static_cast<double>(h) - 1.0));
  // A negative extent reads nothing rather than asking for a huge list.
  if (r.width < 0) r.width = 0;
  if (r.height < 0) r.height = 0;
  return r;
}

void Texture::upload_colors(const std::vector<KestUtil::Color>& colors) {
  std::vector<KestMath::Vec4f> texels;
  texels.reserve(colors.size());
  for (const auto& c : colors) texels.emplace_back(c.r, c.g, c.b, c.a);
  upload_float_rgba(texels);
}

GLBufferObject::GLBufferObject(std::uint32_t t) : target(t) { glGenBuffers(1, &id); }
GLBufferObject::GLBufferObject(GLBufferObject&& other) noexcept : id(other.id), target(other.target) {
  // Without this the source's destructor would delete the buffer the new object now owns, as when
  // filled_buffer moves its local into the shared object.
  other.id = 0;
  other.target = GL_INVALID_ENUM;
}
GLBufferObject::~GLBufferObject() {
  if (id != 0) glDeleteBuffers(1, &id);
  id = 0;
}
void GLBufferObject::bind() { glBindBuffer(target, id); }
void GLBufferObject::allocate(std::size_t size) {
  // Immutable storage: the size is fixed, and a second allocation of the same buffer fails.
  // GL_DYNAMIC_STORAGE_BIT is what lets upload write to it later. Both act on the buffer bound to
  // target, not on id.
  glBufferStorage(target, static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_STORAGE_BIT);
}
void GLBufferObject::upload(std::size_t offset, std::size_t size, const void* data) {
  glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
}

std::unique_ptr<Texture> make_gl_texture_2d(std::int32_t width, std::int32_t height,
                                            TextureFormat format) {
  return std::make_unique<GLTexture2D>(width, height, format);
}

std::unique_ptr<FrameBuffer> make_gl_frame_buffer() { return std::make_unique<GLFrameBuffer>(); }

std::unique_ptr<RenderBuffer> make_gl_render_buffer(std::int32_t width, std::int32_t height,
                                                    std::uint32_t internal_format) {
  return std::make_unique<GLRenderBuffer>(width, height, internal_format);
}

std::unique_ptr<VertexArrayObject> make_gl_vertex_array_object(
    const std::vector<KestMath::Vec4f>& positions, const std::vector<KestMath::Vec4f>& normals,
    const std::vector<KestMath::Vec2f>& texture_coordinates,
    const std::vector<std::uint32_t>& indices) {
  auto vao = std::make_unique<GLVertexArrayObject>();
  // Has to come before the buffers are made, since attribute and index bindings are recorded in
  // the bound vertex array. It is still bound on return.
  vao->bind();
  if (!positions.empty()) {
    // Positions use location 0, normals 1 and texture coordinates 2, and shaders must match. The
    // stride is one element: 4 floats of 4 bytes make 16. An empty list leaves its location
    // disabled.
    vao->set_attribute_buffer(filled_buffer(GL_ARRAY_BUFFER, positions), 0, 4, 16, GL_FLOAT);
  }
  if (!normals.empty()) {
    vao->set_attribute_buffer(filled_buffer(GL_ARRAY_BUFFER, normals), 1, 4, 16, GL_FLOAT);
  }
  if (!texture_coordinates.empty()) {
    vao->set_attribute_buffer(filled_buffer(GL_ARRAY_BUFFER, texture_coordinates), 2, 2, 8,
                              GL_FLOAT);
  }
  if (!indices.empty()) vao->set_index_buffer(filled_buffer(GL_ELEMENT_ARRAY_BUFFER, indices));
  return vao;
}

std::unique_ptr<BufferTexture<KestMath::Vec3f>> make_gl_buffer_texture(
    const std::vector<KestMath::Vec3f>& values) {
  return std::make_unique<GlBufferTexture>(values);
}

// Keeps later element buffer binds from changing the vertex array that was bound last.
void unbind_vertex_array() { glBindVertexArray(0); }

}  // namespace KestRendering
