#pragma once
// Off-screen rendering targets of the 3D view: 2D textures and frame buffers with owned colour
// textures and a depth texture that several frame buffers may share. Every object belongs to
// the context current at its construction.

#include <QOpenGLExtraFunctions>

#include <memory>
#include <vector>

namespace quorlitex {

class Texture : protected QOpenGLExtraFunctions {
 public:
  Texture(int width, int height, GLenum internal_format, GLenum format, GLenum type);
  Texture(int width, int height, GLenum internal_format, GLenum format, GLenum type,
          GLenum mag_filter, GLenum min_filter, GLenum wrap_s, GLenum wrap_t);
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  void Allocate(const void* data);
  void BindToUnit(int unit);
  void Unbind();
  GLuint GetId() const { return id; }
  int GetUnit() const { return unit; }
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  // New storage of the size; the content is lost.
  void Resize(int width, int height);
  // How many times storage was made for the texture.
  int GetAllocationCount() const { return allocations; }

 private:
  GLuint id = 0;
  int unit = 0;
  int allocations = 0;
  int width, height;
  GLenum internalFormat, format, type;
  GLenum magFilter = GL_LINEAR, minFilter = GL_LINEAR;
  GLenum wrapS = GL_REPEAT, wrapT = GL_REPEAT;
};

class FrameBufferObject : protected QOpenGLExtraFunctions {
 public:
  FrameBufferObject(int width, int height);
  FrameBufferObject(const FrameBufferObject&) = delete;
  FrameBufferObject& operator=(const FrameBufferObject&) = delete;
  ~FrameBufferObject();

  void AddColorTexture(GLenum internal_format, GLenum format, GLenum type);
  void SetDepthTexture(GLenum internal_format, GLenum format, GLenum type);
  std::shared_ptr<Texture> GetSharedDepthTexture() const { return depthTexture; }
  void ShareDepthTexture(std::shared_ptr<Texture> texture);
  // Attaches the textures and sets the draw buffers; errors go to the logger's GL check.
  void Create();
  void Bind();
  // Binds frame buffer 0, then makes the 3D view current again.
  void Release();
  // Throws std::out_of_range for an index outside the colour textures.
  Texture& GetColorTexture(unsigned index) { return *colorTextures.at(index); }
  std::size_t GetColorTextureCount() const { return colorTextures.size(); }
  Texture* GetDepthTexture() const { return depthTexture.get(); }
  GLuint GetName() const { return frameBuffer; }
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  void Resize(int width, int height);

 private:
  int width, height;
  GLuint frameBuffer = 0;
  std::vector<std::unique_ptr<Texture>> colorTextures;
  std::shared_ptr<Texture> depthTexture;
};

}  // namespace quorlitex
